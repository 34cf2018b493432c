@ Call-frame information in ".eh_frame": a second copy of the COMDAT
@ function twice (discarded by the link, with its FDE), and a function
@ whose CIE names a personality routine and whose FDE an LSDA.
        .syntax unified
        .arm
        .cfi_sections .eh_frame

        .section .text.twice,"axG",%progbits,twice,comdat
        .global twice
        .type twice, %function
twice:
        .cfi_startproc
        add r0, r0, r0
        bx lr
        .cfi_endproc
        .size twice, .-twice

        .text
        .global with_personality
        .type with_personality, %function
with_personality:
        .cfi_startproc
        .cfi_personality 0x1b, frames_personality
        .cfi_lsda 0x1b, frames_lsda
        push {r11, lr}
        .cfi_def_cfa_offset 8
        .cfi_offset lr, -4
        .cfi_offset r11, -8
        mov r11, sp
        .cfi_def_cfa_register r11
        add r0, r0, r0, lsl #1
        pop {r11, pc}
        .cfi_endproc
        .size with_personality, .-with_personality

        .section .rodata
        .p2align 2
frames_lsda:
        .word 0x12345678
