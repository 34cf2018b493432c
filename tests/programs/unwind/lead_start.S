@ Start-up code without unwind data ahead of the first function that has
@ some: a linked table starts with a cannot-unwind entry for it, as
@ ld.lld's does. The first described function's own entry is inline, or
@ cannot-unwind with FIRST_CANTUNWIND (the leading entry then stands for
@ both).
        .syntax unified
        .arm
        .section .text.start,"ax",%progbits
        .global _start
        .type _start, %function
_start:
        ldr sp, =0x80000
        bl main
        b .

        .section .text.startup,"ax",%progbits
        .global lead_first
        .type lead_first, %function
lead_first:
        .fnstart
#ifdef FIRST_CANTUNWIND
        .cantunwind
#else
        .save {r4, lr}
#endif
        push {r4, lr}
        add r0, r0, #5
        pop {r4, pc}
        .fnend

@ The compact-model personality routine the inline entry names; never
@ called.
        .text
        .global __aeabi_unwind_cpp_pr0
        .type __aeabi_unwind_cpp_pr0, %function
__aeabi_unwind_cpp_pr0:
        bx lr
