@ Gives every mode's banked registers their own values through MSR, then
@ reads them all back from system mode's point of view into `results`.
#include "snippet.inc"
        .arm
        .text
        .global start
start:  mov     r8, #0x08               @ user/system R8, shared with svc
        mov     r12, #0x0c
        msr     cpsr_c, #0xd1           @ FIQ: its own R8-R14
        mov     r8, #0x81
        mov     r12, #0x8c
        mov     r13, #0x8d
        mov     r14, #0x8e
        msr     cpsr_c, #0xd2           @ IRQ
        mov     r13, #0x2d
        mov     r14, #0x2e
        msr     cpsr_c, #0xd7           @ abort
        mov     r13, #0x7d
        msr     cpsr_c, #0xdb           @ undefined
        mov     r13, #0xbd
        msr     cpsr_c, #0xd3           @ supervisor
        mov     r13, #0x3d
        mov     r14, #0x3e
        msr     cpsr_c, #0xdf           @ system: the user registers
        mov     r13, #0x1d
        mov     r14, #0x1e

        ldr     r0, =results
        msr     cpsr_c, #0xd1
        stmia   r0!, {r8, r12, r13, r14}
        msr     cpsr_c, #0xd2
        stmia   r0!, {r8, r12, r13, r14}
        msr     cpsr_c, #0xd7
        str     r13, [r0], #4
        msr     cpsr_c, #0xdb
        str     r13, [r0], #4
        msr     cpsr_c, #0xd3
        stmia   r0!, {r8, r12, r13, r14}
        msr     cpsr_c, #0xdf
        stmia   r0!, {r8, r12, r13, r14}
        SNIPPET_END
        .ltorg

        .data
        .global results
results: .space 80
