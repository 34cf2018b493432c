@ XScale debug: an instruction breakpoint on a conditional instruction and
@ a data breakpoint on a load, with global debug enabled. Each stops the run
@ as a breakpoint where a monitor serves it; DCSR records how debug was
@ entered.
#include "snippet.inc"
        .arm
        .text
        .global start
start:  ldr     r0, =0x80000000
        mcr     p14, 0, r0, c10, c0, 0  @ DCSR: global debug enable
        ldr     r0, =watched
        mcr     p15, 0, r0, c14, c0, 0  @ DBR0
        mov     r0, #3
        mcr     p15, 0, r0, c14, c4, 0  @ DBCON: loads of DBR0
        ldr     r1, =watched
        str     r0, [r1]                @ a store does not hit
        mrc     p14, 0, r8, c10, c0, 0
        ldr     r2, [r1]                @ hits
        mrc     p14, 0, r9, c10, c0, 0
        mov     r0, #0
        mcr     p15, 0, r0, c14, c4, 0
        ldr     r0, =target + 1
        mcr     p15, 0, r0, c14, c8, 0  @ IBCR0: enabled at target
        cmp     r0, r0
        .global target
target: moveq   r3, #1
        mrc     p14, 0, r10, c10, c0, 0
        SNIPPET_END
        .ltorg

        .data
        .balign 4
watched: .word  0
