@ An architecture note naming one machine; the name comes from the
@ assembler's --defsym MACHINE=n (1 to 13).
        .section .note.gnu.arm.ident,"a",%note
        .balign 4
        .word   8
        .word   2f - 1f
        .word   1
        .ascii  "arch: \0\0"
1:
        .if MACHINE == 1
        .asciz  "armv2"
        .elseif MACHINE == 2
        .asciz  "armv2a"
        .elseif MACHINE == 3
        .asciz  "armv3"
        .elseif MACHINE == 4
        .asciz  "armv3M"
        .elseif MACHINE == 5
        .asciz  "armv4"
        .elseif MACHINE == 6
        .asciz  "armv4t"
        .elseif MACHINE == 7
        .asciz  "armv5"
        .elseif MACHINE == 8
        .asciz  "armv5t"
        .elseif MACHINE == 9
        .asciz  "armv5te"
        .elseif MACHINE == 10
        .asciz  "XScale"
        .elseif MACHINE == 11
        .asciz  "ep9312"
        .elseif MACHINE == 12
        .asciz  "iWMMXt"
        .elseif MACHINE == 13
        .asciz  "iWMMXt2"
        .endif
2:
        .balign 4
        .text
        .globl  arch_note_code
arch_note_code:
        bx      lr
