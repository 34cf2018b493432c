@ A timer IRQ requested `delay` cycles ahead (a word the test sets) while a
@ loop of ARM and Thumb instructions runs `rounds` times: data processing,
@ a multiply whose cycles depend on its operand, loads, stores, a block
@ load, a coprocessor register read, a failing condition, taken and untaken branches, interworking both
@ ways. The handler records where it was taken and the cycle total, so
@ that a test can compare every landing with the checked loop's. Words the
@ test sets: `xscale` 0 skips the XScale set-up (coprocessor access, the
@ interrupt controller) on other cores; `arm_only` 1 keeps the loop in ARM
@ state (for the 26-bit cores, which have no Thumb state).
#include "snippet.inc"
#include "timer_landing.inc"
        .arm
        LANDING_VECTORS
        .global start, loop, loop_end, delay, rounds, record, xscale, arm_only
start:  LANDING_XSCALE_SETUP
        mov     r1, #0
        mov     r2, #0
        ldr     r5, =0x12345
        mov     r6, #0
        mov     r9, #0                  @ IRQs taken
        ldr     r10, =record
        ldr     r12, =data
        ldr     r4, rounds
        ldr     r0, delay
        mcr     p4, 0, r0, c2, c0, 0
        cdp     p5, 2, c0, c0, c2, 0    @ IRQ in `delay` cycles
loop:   add     r1, r1, #1
        mul     r2, r1, r5
        ldr     r3, [r12]
        str     r2, [r12, #4]
        cmp     r1, #1000
        addgt   r6, r6, #1              @ never passes
        ldmia   r12, {r3, r7}
        mrc     p5, 0, r8, c3, c0, 0    @ a coprocessor cycle
        tst     r1, #1
        beq     1f                      @ taken every other round
        eor     r7, r7, r1
1:      ldr     r0, arm_only
        cmp     r0, #0
        bne     arm_back
        adr     r0, thumb_part + 1
        bx      r0
        .thumb
thumb_part:
        adds    r6, #3
        lsls    r7, r2, #2
        mov     r0, r12
        ldr     r3, [r0]
        str     r6, [r0, #8]
        muls    r7, r6
        cmp     r1, #1
        beq     2f
        subs    r7, #1
2:      LANDING_BACK_TO_ARM_AND_LOOP
        SNIPPET_END

        LANDING_HANDLER_AND_WORDS
