@ The floating-point emulator that the monitor loads at 0x2000 and hooks into
@ the undefined-instruction vector (the monitor replaces the word at 0x004 by a
@ branch to `entry` and keeps the vector's previous instruction at 0x2184).
@
@ Layout the monitor relies on:
@   0x0184          `saved_vector`: the previous undefined-instruction vector
@   up to 0x5200    code, data and the emulator's own stack (the link fails
@                   when they do not fit)
@   0x5200          the address of `entry`
@   0x5204          the end marker 0xffffffff
@   0x5208-0x52ff   the message blocks (error number, text), zero padding
@   size 0x5300     (21248 bytes)
@ The text behind the marker is byte-swapped word by word on big-endian
@ targets; words with the top bit set (the error numbers) are left alone.
@
@ This file is the entry and exit: it saves the trapped program's registers
@ (those of the mode it ran in) in a frame, calls `fpe_emulate` (fpe.c) and
@ either writes the registers and flags back and returns behind the
@ instruction, or passes the instruction on to the saved vector exactly as if
@ it had been executed at address 4: all registers (R14 of the exception
@ mode included), the stack pointer and the status flags as at entry.
@ The emulator runs on its own stack inside the image, so it never touches
@ the program's stacks. Entered from a 32-bit processor it runs in undefined
@ mode (0x1b) with the caller's status in SPSR; on a 26-bit-only processor in
@ supervisor mode 3 with the caller's status in R14.

        .syntax unified
        .arm
        .text

        .equ    F_PSR, 64               @ frame: R0-R15 of the caller, then
        .equ    F_INSTR, 68             @ these (the first two shared with C)
        .equ    F_LR, 72                @ the emulator mode's R14 at entry
        .equ    F_BANK, 76              @ the mode whose R8-R14 were saved
        .equ    F_HSAVE, 80             @ the emulator mode's R8-R12 at entry
        .equ    F_SP, 100               @ the emulator mode's R13 at entry
        .equ    F_SIZE, 104

        .equ    IMAGE_START, 0x2000     @ where the monitor loads the image
        .equ    IMAGE_END, 0x7300

@ With R4 = our CPSR and R6 = the mode whose bank holds the caller's R8-R14:
@ R0 := the frame's R8 slot, then on to 3f when that is our own mode, to 4f
@ when it is the user bank, otherwise switched to that mode (R1 changed).
        .macro  to_caller_bank
        and     r3, r4, #0x1f
        add     r0, sp, #32
        cmp     r6, r3
        beq     3f
        cmp     r6, #0x10
        cmpne   r6, #0
        beq     4f
        bic     r1, r4, #0x1f
        orr     r1, r1, r6
        msr     cpsr_c, r1
        .endm

        .global entry
image_start:
entry:
        @ The frame: at the top of the emulator's stack, or, when the
        @ emulator is entered again from a handler that interrupted it (an
        @ FIQ, a data abort of its own transfer) and so R13 already lies in
        @ the image, below the current one. The flags are free here: the
        @ caller's are in SPSR or R14. An entry again before the first one
        @ has left the program's R13 finds that R13 and stores the same word.
        cmp     sp, #IMAGE_START
        blo     1f
        cmp     sp, #IMAGE_END
        blo     2f
1:      str     sp, outer_sp
        ldr     sp, frame_address
        stmia   sp, {r0-r12}
        ldr     r0, outer_sp
        b       3f
2:      sub     sp, sp, #F_SIZE
        stmia   sp, {r0-r12}
        add     r0, sp, #F_SIZE
3:      str     r0, [sp, #F_SP]
        add     r0, sp, #F_HSAVE
        stmia   r0, {r8-r12}
        str     lr, [sp, #F_LR]
        mrs     r4, cpsr                @ our own mode
        tst     r4, #0x10
        beq     1f
        mrs     r5, spsr                @ 32-bit: the caller's status
        mov     r7, lr                  @ instruction + 4
        b       2f
1:      and     r5, lr, #0xf0000000     @ 26-bit only: status bits in R14
        and     r6, lr, #0x0c000000
        orr     r5, r5, r6, lsr #20     @ I and F to bits 7 and 6
        and     r6, lr, #3
        orr     r5, r5, r6              @ the mode
        bic     r7, lr, #0xfc000003
2:      str     r5, [sp, #F_PSR]
        tst     r5, #0x20               @ Thumb (never FPA): no word read at
        movne   r6, #0                  @ a halfword address
        ldreq   r6, [r7, #-4]
        str     r6, [sp, #F_INSTR]
        add     r6, r7, #4
        str     r6, [sp, #60]           @ R15: instruction + 8
        @ The caller's R8-R14: its mode's bank (a 26-bit mode's bank is that
        @ of the 32-bit mode with the same low bits).
        and     r6, r5, #0x1f
        tst     r4, #0x10
        orrne   r6, r6, #0x10
        str     r6, [sp, #F_BANK]
        to_caller_bank
        stmia   r0, {r8-r14}
        msr     cpsr_c, r4
        b       5f
3:      ldr     r1, [sp, #F_SP]         @ our own mode: R13 as it was, R14
        str     r1, [sp, #52]           @ is lost to the exception entry
        b       5f
4:      stmia   r0, {r8-r14}^           @ user bank
        mov     r0, r0
5:      mov     r0, sp
        bl      fpe_emulate
        cmp     r0, #0
        bne     pass_on

        b       emulated

        .org    0x184
        .global saved_vector
saved_vector:
        .word   0

        @ Not emulated: everything as at entry, then on to the saved vector.
        @ (The target is the same for every entry, so one word serves.)
pass_on:
        str     r0, pass_target
        ldr     lr, [sp, #F_LR]
        ldr     r5, [sp, #F_PSR]
        tst     r4, #0x10
        msrne   spsr_fsxc, r5
        msr     cpsr_f, r5
        add     r0, sp, #F_HSAVE
        ldmia   r0, {r8-r12}
        ldmia   sp, {r0-r7}
        ldr     sp, [sp, #F_SP]
        ldr     pc, pass_target

        @ Emulated: the caller's registers back, then return behind the
        @ instruction with the frame's flags (and the whole SPSR, which an
        @ entry from a handler that interrupted the emulator has replaced).
emulated:
        ldr     r6, [sp, #F_BANK]
        to_caller_bank
        ldmia   r0, {r8-r14}
        msr     cpsr_c, r4
        and     r6, r6, #0x0f
        cmp     r6, #1                  @ FIQ: our own R8-R12 are not its
        addeq   r0, sp, #F_HSAVE
        ldmiaeq r0, {r8-r12}
        b       5f
3:      ldr     r1, [sp, #52]
        str     r1, [sp, #F_SP]
        ldmia   r0, {r8-r12}
        b       5f
4:      ldmia   r0, {r8-r14}^
        mov     r0, r0
5:      ldr     r5, [sp, #F_PSR]
        ldr     lr, [sp, #F_LR]
        tst     r4, #0x10
        beq     6f
        msr     spsr_fsxc, r5
        b       7f
6:      bic     lr, lr, #0xf0000000     @ 26-bit only: flags into R14
        and     r5, r5, #0xf0000000
        orr     lr, lr, r5
7:      ldmia   sp, {r0-r7}
        ldr     sp, [sp, #F_SP]
        movs    pc, lr

outer_sp:
        .word   0
pass_target:
        .word   0
frame_address:
        .word   stack_top - F_SIZE


@ fpe_report (text): writes the text and a newline through the Demon write
@ calls. Used only just before the run stops; should the monitor refuse the
@ calls, its default SWI vector continues at `report_resume` through the
@ block that R11 points to, in supervisor mode, and the mode is set back.
        .global fpe_report
fpe_report:
        stmfd   sp!, {r4, r11, lr}
        mrs     r4, cpsr
        adr     r11, report_chain
        svc     0x02
        mov     r0, #10
        svc     0x00
report_resume:
        msr     cpsr_c, r4
        ldmfd   sp!, {r4, r11, pc}
report_chain:
        .word   0, report_resume

@ The emulator's stack (its data follows from the C code's sections).
        .bss
        .balign 8
        .space  2048
stack_top:

@ The tail is linked at 0x7200 (image offset 0x5200), in a data section so
@ that alignment pads with zeros.
        .section .fpe_tail, "a"
        .word   entry
        .word   0xffffffff

        .macro  message name, number, text
        .global \name
\name:  .word   \number
        .asciz  "\text"
        .balign 4, 0
        .endm

        message message_invalid, 0x80000200, "Floating Point Exception : Invalid Operation"
        message message_overflow, 0x80000201, "Floating Point Exception : Overflow"
        message message_divide, 0x80000202, "Floating Point Exception : Divide By Zero"
        message message_underflow, 0x80000203, "Floating Point Exception : Underflow"
        message message_inexact, 0x80000204, "Floating Point Exception : Inexact Operation"

        .org    0x100
