@ XScale process-ID relocation: with PID 0x06000000 every address below
@ 0x2000000 (fetches included) is moved into the process's slot, so the code
@ goes on from its copy there, which the test provides.
#include "snippet.inc"
        .arm
        .text
        .global start
start:  ldr     r0, =0x06000000
        ldr     r1, =value
        ldr     r2, =0x1234
        mcr     p15, 0, r0, c13, c0, 0  @ PID
        str     r2, [r1]                @ lands at 0x06000000 + value
        ldr     r3, [r1]
        ldr     r4, =0x02000000
        str     r2, [r4]                @ at or above 0x2000000: not moved
        mov     r0, #0
        mcr     p15, 0, r0, c13, c0, 0
        ldr     r5, [r1]                @ the unrelocated word again
        SNIPPET_END
        .ltorg

        .data
        .global value
        .balign 4
value:  .word   0xaaaa
