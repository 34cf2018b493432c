@ Functions whose unwind-index entries a link folds: two equal inline
@ entries in a row, two cannot-unwind entries in a row, an entry that
@ refers to its table in .ARM.extab after them (its offset moves with the
@ entries dropped before it), code without unwind data between two
@ functions that have some, and a last function whose inline entry the
@ table's end must close. Each function sits in a section of its own, in
@ this order in the output.
        .syntax unified
#ifdef __thumb__
        .thumb
#define FUNCTION(name) .global name; .type name, %function; .thumb_func; name:
#else
        .arm
#define FUNCTION(name) .global name; .type name, %function; name:
#endif

        .section .text.inl_a,"ax",%progbits
FUNCTION(inl_a)
        .fnstart
        .save {r4, lr}
        push {r4, lr}
        adds r0, r0, #1
        pop {r4, pc}
        .fnend

        .section .text.inl_b,"ax",%progbits
FUNCTION(inl_b)
        .fnstart
        .save {r4, lr}
        push {r4, lr}
        adds r0, r0, #2
        pop {r4, pc}
        .fnend

        .section .text.cant_a,"ax",%progbits
FUNCTION(cant_a)
        .fnstart
        .cantunwind
        adds r0, r0, #3
        bx lr
        .fnend

        .section .text.cant_b,"ax",%progbits
FUNCTION(cant_b)
        .fnstart
        .cantunwind
        adds r0, r0, #4
        bx lr
        .fnend

        .section .text.tab_a,"ax",%progbits
FUNCTION(tab_a)
        .fnstart
        .save {r4, r5, r6, r7, lr}
        push {r4, r5, r6, r7, lr}
        .pad #8
        sub sp, sp, #8
        adds r0, r0, #5
        add sp, sp, #8
        pop {r4, r5, r6, r7, pc}
        .handlerdata
        .word 0x12345678
        .text
        .fnend

        .section .text.no_info,"ax",%progbits
FUNCTION(no_info)
        adds r0, r0, #6
        bx lr

        .section .text.inl_c,"ax",%progbits
FUNCTION(inl_c)
        .fnstart
        .save {r4, r5, lr}
        push {r4, r5, lr}
        adds r0, r0, #7
        pop {r4, r5, pc}
        .fnend

@ The compact-model personality routine the inline entries name; never
@ called (nothing here unwinds).
        .section .text.zz_personality,"ax",%progbits
FUNCTION(__aeabi_unwind_cpp_pr0)
        bx lr
FUNCTION(__aeabi_unwind_cpp_pr1)
        bx lr
