@ XScale clock counter against the cycle total that the timer coprocessor
@ reads: a loop with the counter enabled, then the same loop divided by 64.
#include "snippet.inc"
        .arm
        .text
        .global start
start:  ldr     r0, =0x2030
        mcr     p15, 0, r0, c15, c1, 0  @ CPAR: CP4, CP5, CP13
        mov     r0, #5
        cdp     p5, 5, c0, c0, c1, 0    @ timer register 1 := cycle total
        mcr     p14, 0, r0, c0, c0, 0   @ enable and reset the clock counter
        ldr     r2, =1000
1:      subs    r2, r2, #1
        bne     1b
        mrc     p14, 0, r6, c1, c0, 0   @ clock count
        cdp     p5, 5, c0, c0, c2, 0    @ timer register 2 := cycle total
        mrc     p5, 0, r7, c1, c0, 0
        mrc     p5, 0, r8, c2, c0, 0

        mov     r0, #13                 @ enable, reset, divide by 64
        mcr     p14, 0, r0, c0, c0, 0
        ldr     r2, =1000
1:      subs    r2, r2, #1
        bne     1b
        mrc     p14, 0, r9, c1, c0, 0
        SNIPPET_END
        .ltorg
