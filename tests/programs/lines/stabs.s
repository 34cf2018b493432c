@ Code with hand-written stabs (no assembler here writes them): two units,
@ the first with a directory and a file, a function "main:F1" whose lines
@ are offsets from it and an included file from main+16 on, the second an
@ absolute file name with a function "helper:F1". Linked at 0x8000, main is
@ at 0x8000 and helper at 0x8018; the tests hold the lines these stabs give.
        .syntax unified
        .arm
        .text
        .globl _start
_start:
        .globl main
main:
        mov r0, #0              @ line 10
        mov r1, #1              @ line 11
        mov r2, #2
        add r0, r0, r1          @ line 13
        add r0, r0, r2          @ inc.h line 3
        bx lr                   @ inc.h line 4
        .globl helper
helper:
        mov r0, #5              @ line 7
        bx lr                   @ line 8
helper_end:

        .section .stabstr,"",%progbits
.Lstrings1:
        .asciz ""
.Ldir:  .asciz "/src/"
.Lfile: .asciz "prog.c"
.Lmain: .asciz "main:F1"
.Linc:  .asciz "inc.h"
.Lstrings1_end:
.Lstrings2:
        .asciz ""
.Lother: .asciz "/abs/other.c"
.Lhelper: .asciz "helper:F1"
.Lstrings2_end:

        .section .stab,"",%progbits
        .macro stab strx, type, desc, value
        .long \strx
        .byte \type, 0
        .short \desc
        .long \value
        .endm
        stab 0, 0x00, 11, .Lstrings1_end - .Lstrings1     @ unit header
        stab .Ldir - .Lstrings1, 0x64, 0, main            @ N_SO directory
        stab .Lfile - .Lstrings1, 0x64, 0, main           @ N_SO file
        stab .Lmain - .Lstrings1, 0x24, 0, main           @ N_FUN
        stab 0, 0x44, 10, 0                                @ N_SLINE
        stab 0, 0x44, 11, 4
        stab 0, 0x44, 13, 12
        stab .Linc - .Lstrings1, 0x84, 0, main + 16        @ N_SOL
        stab 0, 0x44, 3, 16
        stab 0, 0x44, 4, 20
        stab 0, 0x24, 0, 24                                @ end of function
        stab 0, 0x64, 0, helper                            @ end of file
        stab 0, 0x00, 6, .Lstrings2_end - .Lstrings2
        stab .Lother - .Lstrings2, 0x64, 0, helper
        stab .Lhelper - .Lstrings2, 0x24, 0, helper
        stab 0, 0x44, 7, 0
        stab 0, 0x44, 8, 4
        stab 0, 0x24, 0, 8
        stab 0, 0x64, 0, helper_end
