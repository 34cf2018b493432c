@ An unwind-index table that is not a whole number of entries (a trailing
@ word after its one entry): the link leaves it as it is, and reads and
@ writes nothing past it.
        .syntax unified
        .arm
        .section .text.odd,"ax",%progbits
        .global odd_fn
        .type odd_fn, %function
odd_fn:
        add r0, r0, #9
        bx lr
        .section .ARM.exidx.text.odd,"ao",%0x70000001,.text.odd
        .p2align 2
        .word odd_fn(PREL31)
        .word 1
        .word 0x12345678
