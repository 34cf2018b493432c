@ An undefined instruction in user mode with the flags set: the handler at
@ vector 4 records what the entry left (link, SPSR, CPSR), empties its own
@ vector and ends the run at the end marker.
#include "snippet.inc"
        .arm
        .section .vectors, "ax"
        .word   0                       @ reset
        b       undef_handler
        .text
        .global start
start:  mov     r0, #0xf0000000         @ N Z C V all set
        msr     cpsr_f, r0
        .global undef_at
undef_at:
        .inst   0xe7f001f1              @ undefined, not the end marker
        mov     r1, #1                  @ never reached
        SNIPPET_END

undef_handler:
        mov     r4, lr
        mrs     r5, spsr
        mrs     r6, cpsr
        mov     r0, #0
        str     r0, [r0, #4]            @ the next undefined instruction stops
        SNIPPET_END
