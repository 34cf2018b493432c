@ Thumb-2 branches placed on the last halfword of a 4 KB page (section
@ offsets 0x?ffe; the link puts the section at 0x8000), each after a
@ 32-bit instruction that is not a branch and aiming into its own page:
@ the Cortex-A8 erratum's conditions. One more follows a 16-bit instruction
@ and needs no fix.
        .syntax unified
        .thumb
        .text
        .global _start
        .type _start, %function
        .thumb_func
_start:
        bx lr
        .global near
        .type near, %function
        .thumb_func
near:   bx lr
        .space 0xffa - (. - _start)
        add.w r0, r0, #1        @ 0x0ffa: 32-bit, not a branch
        bl near                 @ 0x0ffe: BL (relocated): kind 15
back1:  nop
        .space 0x1ffa - (. - _start)
        add.w r0, r0, #1
        b.w back1               @ 0x1ffe: B.W to a label in the page: kind 14
back2:  nop
        .space 0x2ffa - (. - _start)
        add.w r0, r0, #1
        bne.w back2             @ 0x2ffe: conditional B.W: kind 13
back3:  nop
        .balign 4
        .type arm_page, %function
        .arm
arm_page:                       @ ARM code in the fourth page
        bx lr
        .thumb
        .space 0x3ffa - (. - _start)
        add.w r0, r0, #1
        blx arm_page            @ 0x3ffe: BLX to ARM code: kind 16
        .thumb_func
back4:  bx lr
        .space 0x4ffc - (. - _start)
        nop                     @ 16-bit
        bl back4                @ 0x4ffe: after a 16-bit instruction: no fix
        bx lr
        .balign 4
        .global arm_global
        .type arm_global, %function
        .arm
arm_global:                     @ ARM code in the sixth page
        bx lr
        .thumb
        .space 0x5ffa - (. - _start)
        add.w r0, r0, #1
        b.w arm_global          @ 0x5ffe: changes state through a long-branch stub: no fix
        bx lr
