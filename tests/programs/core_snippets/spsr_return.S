@ MSR to the SPSR, then an exception return (MOVS pc, lr) into user mode:
@ the CPSR comes back from the SPSR, flags and mode included.
#include "snippet.inc"
        .arm
        .text
        .global start
start:  ldr     r0, =0x60000010         @ Z C, user mode, interrupts enabled
        msr     spsr_fsxc, r0
        mrs     r1, spsr
        ldr     lr, =user_code
        movs    pc, lr
        .global user_code
user_code:
        mrs     r2, cpsr
        mov     r3, sp                  @ the user R13, not supervisor's
        SNIPPET_END
        .ltorg
