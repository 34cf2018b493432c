@ Call-frame information in ".eh_frame": a plain function, a COMDAT copy of
@ twice (the other copy is in frames_b.S) and the personality routine that
@ frames_b.S names.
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

        .text
FUNCTION(helper)
        .cfi_startproc
        push {r4, lr}
        .cfi_def_cfa_offset 8
        .cfi_offset lr, -4
        .cfi_offset r4, -8
        S(add) r4, r0, #3
        S(mov) r0, r4
        pop {r4, pc}
        .cfi_endproc
        .size helper, .-helper

        .section .text.twice,"axG",%progbits,twice,comdat
FUNCTION(twice)
        .cfi_startproc
        S(add) r0, r0, r0
        bx lr
        .cfi_endproc
        .size twice, .-twice

        .text
FUNCTION(frames_personality)
        .cfi_startproc
        S(mov) r0, #0
        bx lr
        .cfi_endproc
        .size frames_personality, .-frames_personality
