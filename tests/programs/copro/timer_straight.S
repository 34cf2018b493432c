@ A timer IRQ requested `delay` cycles ahead while long straight-line runs
@ go by: ARM code that any core runs (data processing with shifts by a
@ register, multiplies whose cycles depend on their operands, byte and word
@ loads and stores, block transfers, failing and passing conditions, a
@ coprocessor read, R15 as an operand, and stores into the next instruction,
@ the one after it and one further on), then, unless `arm_only` is set,
@ ARMv4 code (halfword and signed loads, long multiplies) and a Thumb run
@ with the same kinds of instruction. An interrupt taken between a store
@ into the pipeline and the instruction it wrote makes that instruction run
@ its new word: the pipeline is refilled on the return. The handler records
@ where it was taken and the cycle total. Words the test sets as for
@ timer_landing.S: `delay`, `rounds`, `xscale`, `arm_only`.
#include "snippet.inc"
#include "timer_landing.inc"
        .arm
        LANDING_VECTORS
        .global start, loop, loop_end, delay, rounds, record, xscale, arm_only
        .global arm_run, arm_run_end, v4_run, v4_run_end, thumb_run, thumb_run_end
start:  LANDING_XSCALE_SETUP
        mov     r1, #0
        mov     r2, #0
        ldr     r5, =0x12345
        mov     r6, #0
        mov     r8, #0
        mov     r9, #0                  @ IRQs taken
        ldr     r10, =record
        ldr     r12, =data
        ldr     r13, =0xe2866040        @ add r6, r6, #0x40: the word stored into the code
        ldr     r4, rounds
        ldr     r0, delay
        mcr     p4, 0, r0, c2, c0, 0
        cdp     p5, 2, c0, c0, c2, 0    @ IRQ in `delay` cycles
loop:
arm_run:
        add     r1, r1, #1
        mul     r2, r1, r5
        mla     r3, r1, r2, r3          @ cycles by the multiplier r2
        mov     r7, r1, lsl r1
        ldr     r0, [r12]
        str     r2, [r12, #4]
        ldrb    r7, [r12, #5]
        strb    r1, [r12, #9]
        ldmia   r12, {r0, r3, r7}
        stmib   r12, {r1, r2}
        cmp     r1, #1000
        addgt   r6, r6, #1              @ never passes
        ldrgt   r0, [r12]
        teq     r1, r1
        moveq   r8, r2, ror #3
        add     r7, pc, r1
        mrc     p5, 0, r3, c3, c0, 0    @ a coprocessor cycle
        adr     r0, arm_next
        str     r13, [r0]               @ into the next instruction
arm_next:
        add     r6, r6, #4
        str     r13, [r0, #12]          @ into the one after the next
        add     r6, r6, #5
        add     r6, r6, #6
        str     r13, [r0, #32]          @ further on
        eor     r8, r8, r1
        sub     r7, r7, r2, asr #2
        orr     r3, r3, r1, lsl #8
        bic     r3, r3, #0xff
        add     r6, r6, #7
        rsb     r7, r6, r7
        movs    r0, r1, lsr #1
        addcs   r8, r8, #1
arm_run_end:
        adccc   r8, r8, #2
        ldr     r0, arm_only
        cmp     r0, #0
        bne     arm_back
v4_run:
        ldrh    r7, [r12, #2]
        strh    r1, [r12, #6]
        ldrsb   r0, [r12, #4]
        ldrsh   r3, [r12, #4]
        umull   r7, r0, r2, r5
        smlal   r7, r8, r1, r2
        mul     r0, r2, r2              @ a large multiplier
        ldrsh   r3, [r12, #6]
        adr     r0, thumb_run + 1
v4_run_end:
        bx      r0
        .thumb
thumb_run:
        adds    r6, #3
        lsls    r7, r2, #2
        lsrs    r7, r1
        mov     r0, r12
        ldr     r3, [r0]
        str     r6, [r0, #8]
        ldrh    r3, [r0, #2]
        strb    r1, [r0, #1]
        muls    r7, r6
        ldmia   r0!, {r3, r7}
        mov     r0, r12
        stmia   r0!, {r1, r2}
        add     r8, r1
        cmp     r1, #1
        ldr     r0, =thumb_next
        ldr     r3, =0x3640             @ adds r6, #0x40
        strh    r3, [r0]                @ into the next instruction
thumb_next:
        adds    r6, #4
        strh    r3, [r0, #6]            @ into the one after the next
        adds    r6, #5
        adds    r6, #6
        strh    r3, [r0, #16]           @ further on
        eors    r7, r1
        subs    r7, r2
        asrs    r3, r7, #3
        adds    r6, #7
        rors    r7, r1
        adcs    r7, r6
thumb_run_end:
        bics    r3, r7
        LANDING_BACK_TO_ARM_AND_LOOP
wait:   cmp     r9, #0                  @ a delay past the runs lands here
        beq     wait
        SNIPPET_END

        LANDING_HANDLER_AND_WORDS
