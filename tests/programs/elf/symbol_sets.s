@ One section, .text.k, whose symbols vary with CASE: 0 and 1 define the same
@ set in different orders, 2 one symbol fewer, 3 a weak one, 4 a hidden
@ one, 5 a different name.
        .section .text.k,"ax",%progbits
        .if CASE == 1
        .globl second
second: bx lr
        .globl first
first:  bx lr
        .else
        .globl first
        .if CASE == 5
        .globl other
other:  bx lr
        .endif
first:  bx lr
        .if CASE == 3
        .weak second
        .elseif CASE == 4
        .globl second
        .hidden second
        .elseif CASE != 2 && CASE != 5
        .globl second
        .endif
        .if CASE != 2 && CASE != 5
second: bx lr
        .endif
        .endif
        .text
        .globl elsewhere
elsewhere: bx lr
