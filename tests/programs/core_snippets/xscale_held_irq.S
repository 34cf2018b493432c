@ XScale: a timer IRQ asserted while the interrupt controller (CP13
@ register 0) holds it off; the program runs on, then enables the IRQ at the
@ controller and takes it before the next instruction.
#include "snippet.inc"
        .arm
        .section .vectors, "ax"
        .word   0, 0, 0, 0, 0, 0        @ reset .. address exception: empty
        b       irq_handler
        .text
        .global start
start:  ldr     r0, =0x2020
        mcr     p15, 0, r0, c15, c1, 0  @ coprocessor access: CP5 and CP13
        ldr     r7, =log
        mov     r0, #10
        mcr     p5, 0, r0, c2, c0, 0
        cdp     p5, 2, c0, c0, c2, 0    @ IRQ in 10 cycles
        mov     r5, #0
loop:   add     r5, r5, #1              @ the IRQ is asserted meanwhile
        cmp     r5, #100
        blt     loop
        mov     r0, #'L'
        strb    r0, [r7], #1
        mov     r0, #2
        mcr     p13, 0, r0, c0, c0, 0   @ enable the IRQ at the controller
        mov     r0, #'E'
        strb    r0, [r7], #1
        SNIPPET_END

irq_handler:
        mov     r6, #'I'
        strb    r6, [r7], #1
        cdp     p5, 4, c0, c0, c0, 0    @ release the IRQ line
        subs    pc, lr, #4
        .ltorg

        .data
        .global log
log:    .space  16
