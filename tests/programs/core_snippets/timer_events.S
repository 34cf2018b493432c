@ Two interrupts queued on the event wheel through the timer coprocessor:
@ the FIQ 20 cycles ahead, the IRQ 200 cycles ahead. Each handler logs its
@ letter, releases its line and returns; the main loop runs on meanwhile.
#include "snippet.inc"
        .arm
        .section .vectors, "ax"
        .word   0, 0, 0, 0, 0, 0        @ reset .. address exception: empty
        b       irq_handler
        b       fiq_handler
        .text
        .global start
start:  ldr     r7, =log               @ shared with both handlers
        mov     r0, #200
        mcr     p5, 0, r0, c2, c0, 0    @ timer register 2 := 200
        mov     r0, #20
        mcr     p5, 0, r0, c3, c0, 0    @ timer register 3 := 20
        cdp     p5, 2, c0, c0, c2, 0    @ IRQ in register 2's cycles
        cdp     p5, 1, c0, c0, c3, 0    @ FIQ in register 3's cycles
        mov     r5, #0
loop:   add     r5, r5, #1
        cmp     r5, #500
        blt     loop
        SNIPPET_END

irq_handler:
        mov     r6, #'I'
        strb    r6, [r7], #1
        cdp     p5, 4, c0, c0, c0, 0    @ release the IRQ line
        subs    pc, lr, #4

fiq_handler:
        mov     r9, #'F'                @ R9 is FIQ's own
        strb    r9, [r7], #1
        cdp     p5, 3, c0, c0, c0, 0    @ release the FIQ line
        subs    pc, lr, #4
        .ltorg

        .data
        .global log
log:    .space  16
