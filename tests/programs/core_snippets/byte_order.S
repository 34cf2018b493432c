@ Word, halfword and byte stores and loads; assembled for both byte orders.
#include "snippet.inc"
        .arm
        .text
        .global start
start:  ldr     r0, =data
        ldr     r1, =0x11223344
        str     r1, [r0]
        ldrb    r2, [r0]                @ lowest address
        ldrh    r3, [r0, #2]
        mov     r4, #0xaa
        strb    r4, [r0, #7]
        ldr     r5, [r0, #4]
        SNIPPET_END
        .ltorg
        .data
        .global data
data:   .word   0, 0
