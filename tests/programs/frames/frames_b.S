@ Call-frame information in ".eh_frame": a second copy of the COMDAT
@ function twice (discarded by the link, with its FDE), and a function
@ whose CIE names a personality routine and whose FDE an LSDA.
        .syntax unified
#ifdef __thumb__
        .thumb
#define FUNCTION(name) .global name; .type name, %function; .thumb_func; name:
#define S(op) op##s
#else
        .arm
#define FUNCTION(name) .global name; .type name, %function; name:
#define S(op) op
#endif
        .cfi_sections .eh_frame

        .section .text.twice,"axG",%progbits,twice,comdat
FUNCTION(twice)
        .cfi_startproc
        S(add) r0, r0, r0
        bx lr
        .cfi_endproc
        .size twice, .-twice

        .text
FUNCTION(with_personality)
        .cfi_startproc
        .cfi_personality 0x1b, frames_personality
        .cfi_lsda 0x1b, frames_lsda
#ifdef __thumb__
        push {r7, lr}
        .cfi_def_cfa_offset 8
        .cfi_offset lr, -4
        .cfi_offset r7, -8
        mov r7, sp
        .cfi_def_cfa_register r7
        lsls r1, r0, #1
        adds r0, r0, r1
        pop {r7, pc}
#else
        push {r11, lr}
        .cfi_def_cfa_offset 8
        .cfi_offset lr, -4
        .cfi_offset r11, -8
        mov r11, sp
        .cfi_def_cfa_register r11
        add r0, r0, r0, lsl #1
        pop {r11, pc}
#endif
        .cfi_endproc
        .size with_personality, .-with_personality

        .section .rodata
        .p2align 2
frames_lsda:
        .word 0x12345678
