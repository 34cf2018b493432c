@ Frames under section garbage collection: kept_fn is reached, and its CIE's
@ personality routine and its FDE's LSDA are named by nothing but those
@ frames, so they stay with it; dropped_fn is reached by nothing, and its
@ personality routine and LSDA go with it (frames of removed code keep
@ nothing alive).
        .syntax unified
        .arm
        .cfi_sections .eh_frame

        .section .text.kept_fn,"ax",%progbits
        .global kept_fn
        .type kept_fn, %function
kept_fn:
        .cfi_startproc
        .cfi_personality 0x1b, kept_personality
        .cfi_lsda 0x1b, kept_lsda
        push {r4, lr}
        .cfi_def_cfa_offset 8
        .cfi_offset lr, -4
        .cfi_offset r4, -8
        add r0, r0, #1
        pop {r4, pc}
        .cfi_endproc
        .size kept_fn, .-kept_fn

        .section .text.dropped_fn,"ax",%progbits
        .global dropped_fn
        .type dropped_fn, %function
dropped_fn:
        .cfi_startproc
        .cfi_personality 0x1b, dropped_personality
        .cfi_lsda 0x1b, dropped_lsda
        push {r5, lr}
        .cfi_def_cfa_offset 8
        .cfi_offset lr, -4
        .cfi_offset r5, -8
        add r0, r0, #2
        pop {r5, pc}
        .cfi_endproc
        .size dropped_fn, .-dropped_fn

        .section .text.kept_personality,"ax",%progbits
        .type kept_personality, %function
kept_personality:
        .cfi_startproc
        mov r0, #0
        bx lr
        .cfi_endproc
        .size kept_personality, .-kept_personality

        .section .text.dropped_personality,"ax",%progbits
        .type dropped_personality, %function
dropped_personality:
        .cfi_startproc
        mov r0, #1
        bx lr
        .cfi_endproc
        .size dropped_personality, .-dropped_personality

        .section .rodata.kept_lsda,"a",%progbits
        .p2align 2
kept_lsda:
        .word 0x11111111

        .section .rodata.dropped_lsda,"a",%progbits
        .p2align 2
dropped_lsda:
        .word 0x22222222
