@ Call-frame information in ".eh_frame": a plain function, a COMDAT copy of
@ twice (the other copy is in frames_b.S) and the personality routine that
@ frames_b.S names.
        .syntax unified
        .arm
        .cfi_sections .eh_frame

        .text
        .global helper
        .type helper, %function
helper:
        .cfi_startproc
        push {r4, lr}
        .cfi_def_cfa_offset 8
        .cfi_offset lr, -4
        .cfi_offset r4, -8
        add r4, r0, #3
        mov r0, r4
        pop {r4, pc}
        .cfi_endproc
        .size helper, .-helper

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
        .global frames_personality
        .type frames_personality, %function
frames_personality:
        .cfi_startproc
        mov r0, #0
        bx lr
        .cfi_endproc
        .size frames_personality, .-frames_personality
