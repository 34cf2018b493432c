@ Timer interrupts delivered to installed handlers: an IRQ 1500 cycles
@ ahead (more than one turn of the event wheel), and an FIQ requested for
@ at once with F set, whose handler returns after the requesting CDP.
#include "snippet.inc"
        .arm
        .section .vectors, "ax"
        .word   0, 0, 0, 0, 0, 0
        b       irq_handler
        b       fiq_handler
        .text
        .global start
start:  ldr     r0, =0x2030
        mcr     p15, 0, r0, c15, c1, 0  @ CPAR: CP4, CP5, CP13
        mov     r0, #3
        mcr     p13, 0, r0, c0, c0, 0   @ controller: FIQ and IRQ enabled
        mov     r5, #0                  @ IRQs taken
        mov     r6, #0                  @ FIQs taken
        ldr     r0, =1500
        mcr     p4, 0, r0, c2, c0, 0
        cdp     p5, 5, c0, c0, c1, 0    @ register 1 := cycle total
        cdp     p5, 2, c0, c0, c2, 0    @ IRQ in 1500 cycles
        ldr     r4, =100000
1:      cmp     r5, #0
        bne     2f
        subs    r4, r4, #1
        bne     1b
2:      mrc     p5, 0, r1, c1, c0, 0
        mrc     p5, 0, r2, c3, c0, 0    @ the handler's cycle total
        sub     r7, r2, r1              @ cycles until the IRQ

        msr     cpsr_c, #0xd3           @ supervisor, I and F set
        mov     r0, #0
        mcr     p4, 0, r0, c0, c0, 0
        cdp     p5, 1, c0, c0, c0, 0    @ FIQ at once
        add     r6, r6, #0x100          @ runs once, after the handler
        SNIPPET_END

irq_handler:
        cdp     p5, 5, c0, c0, c3, 0    @ register 3 := cycle total
        add     r5, r5, #1
        cdp     p5, 4, c0, c0, c0, 0    @ release the IRQ line
        subs    pc, lr, #4

fiq_handler:
        add     r6, r6, #1
        cdp     p5, 3, c0, c0, c0, 0
        subs    pc, lr, #4
        .ltorg
