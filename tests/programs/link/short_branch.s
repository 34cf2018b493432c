@ A short Thumb branch (R_ARM_THM_JUMP11, +-2 KB) to a label in another
@ section that the link places far away: no stub serves such a branch.
        .syntax unified
        .thumb
        .section .text.start, "ax", %progbits
        .global _start
        .type _start, %function
_start:
        b.n far_target

        .section .far, "ax", %progbits
        .global far_target
        .type far_target, %function
far_target:
        bx lr
