@ XScale alignment checking through real transfers: byte accesses and
@ halfwords on even addresses pass; a misaligned word load and an odd
@ halfword store each enter the data abort once, leave the loaded register
@ alone, and the handler returns to the next instruction.
#include "snippet.inc"
        .arm
        .section .vectors, "ax"
        .word   0, 0, 0, 0
        b       abort_handler
        .text
        .global start
start:  ldr     r0, =0x7a
        mcr     p15, 0, r0, c1, c0, 0   @ control: alignment checking on
        ldr     r1, =buffer
        mov     r10, #0                 @ aborts seen
        mov     r2, #0x55
        ldrb    r3, [r1, #3]
        strb    r2, [r1, #1]
        ldrh    r3, [r1, #2]
        strh    r2, [r1, #6]
        mov     r4, #0x77
        ldr     r4, [r1, #2]            @ aborts: r4 keeps 0x77
        strh    r2, [r1, #9]            @ aborts once (a read and a write inside)
        mov     r0, #0x78
        mcr     p15, 0, r0, c1, c0, 0
        SNIPPET_END

abort_handler:
        add     r10, r10, #1
        mrc     p15, 0, r11, c5, c0, 0  @ fault status
        mrc     p15, 0, r12, c6, c0, 0  @ fault address
        mrs     r9, spsr                @ the interrupted mode's status
        subs    pc, lr, #4
        .ltorg

        .data
        .global buffer
        .balign 4
buffer: .space  16
