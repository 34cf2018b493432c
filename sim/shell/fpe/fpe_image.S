@ The floating-point emulator that the monitor loads at 0x2000 and hooks into
@ the undefined-instruction vector (the monitor replaces the word at 0x004 by a
@ branch to `entry` and keeps the vector's previous instruction at 0x2184).
@
@ Layout the monitor relies on:
@   0x0184          `saved_vector`: the previous undefined-instruction vector
@   up to 0x5200    zeros
@   0x5200          the address of `entry`
@   0x5204          the end marker 0xffffffff
@   0x5208-0x52ff   the message blocks (error number, text), zero padding
@   size 0x5300     (21248 bytes)
@ The text behind the marker is byte-swapped word by word on big-endian
@ targets; words with the top bit set (the error numbers) are left alone.
@
@ The emulator does not emulate any instruction yet: every undefined
@ instruction is passed on to the saved vector, exactly as if that
@ instruction had been executed at address 4, with all registers (R14 of the
@ exception mode included) and the status flags unchanged. Only instructions
@ that set no flags are used, so the code also serves 26-bit processors.

        .syntax unified
        .arm
        .text

        .global entry
image_start:
entry:
        sub     sp, sp, #12
        stmia   sp, {r0, r1}            @ scratch; the third slot takes the target
        ldr     r0, saved_vector
        mov     r1, r0, lsr #24
        and     r1, r1, #15
        ldr     pc, [pc, r1, lsl #2]    @ dispatch on bits 27-24, no flags
        mov     r0, r0
        .word   via_load, via_load, via_load, via_load
        .word   via_load, via_load, via_load, via_load
        .word   via_load, via_load, via_branch, via_branch
        .word   via_load, via_load, via_load, via_load

via_branch:                             @ B at address 4: 4 + 8 + offset x 4
        mov     r0, r0, lsl #8
        mov     r0, r0, asr #6
        add     r0, r0, #12
        b       pass_on

via_load:                               @ LDR pc, [pc, #+-imm12] at address 4
        mov     r1, r0, lsl #8
        mov     r1, r1, asr #31         @ -1 when the offset is added (U set)
        mvn     r1, r1                  @ 0 to add, -1 to subtract
        mov     r0, r0, lsl #20
        mov     r0, r0, lsr #20         @ imm12
        eor     r0, r0, r1
        sub     r0, r0, r1              @ +-imm12
        ldr     r0, [r0, #12]

pass_on:
        str     r0, [sp, #8]
        ldmia   sp!, {r0, r1, pc}

        .org    0x184
saved_vector:
        .word   0

        .org    0x200                   @ the code must stay below the tail

@ The tail is linked at 0x7200 (image offset 0x5200), in a data section so
@ that alignment pads with zeros.
        .section .fpe_tail, "a"
        .word   entry
        .word   0xffffffff

        .macro  message number, text
        .word   \number
        .asciz  "\text"
        .balign 4, 0
        .endm

        message 0x80000200, "Floating Point Exception: Invalid Operation"
        message 0x80000201, "Floating Point Exception: Overflow"
        message 0x80000202, "Floating Point Exception: Divide By Zero"
        message 0x80000203, "Floating Point Exception: Underflow"
        message 0x80000204, "Floating Point Exception: Inexact Operation"

        .org    0x100
