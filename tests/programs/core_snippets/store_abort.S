@ In 26-bit supervisor mode of a 32-bit processor a store below address 32
@ is a data abort; its vector is empty, so the run stops there.
#include "snippet.inc"
        .arm
        .text
        .global start
start:  mov     r1, #0x10
        msr     cpsr_c, #0xc3           @ 26-bit supervisor
        .global store_at
store_at:
        str     r1, [r1]
        mov     r2, #1                  @ never reached
        SNIPPET_END
