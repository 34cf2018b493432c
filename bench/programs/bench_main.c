/* The benchmark program around one kernel (BENCH_KERNEL, named BENCH_NAME):
   reads the scale from the command line, runs the kernel once and prints
   its checksum. Built for ARM with newlib (Angel calls) and for the host;
   the ARM build with BENCH_TIMER first asks armsim's timer coprocessor for
   an interrupt 2^32 - 1 cycles ahead, so that the whole run has one
   pending (the pending-timer case of scripts/bench; armsim only). With
   BENCH_MASKED_IRQ it instead masks IRQs and has the timer assert its IRQ
   line at once, so that the whole run has one asserted but masked. */
#include <stdio.h>
#include <stdlib.h>

#include "bench.h"

#ifdef BENCH_TIMER
/* Coprocessor access for CP4 and CP5, timer register 2 := 2^32 - 1, an IRQ
   that many cycles ahead. */
__attribute__((target("arm"), noinline)) static void request_far_timer(void)
{
    __asm__ volatile("mcr p15, 0, %0, c15, c1, 0\n\t"
                     "mcr p4, 0, %1, c2, c0, 0\n\t"
                     "cdp p5, 2, c0, c0, c2, 0"
                     :
                     : "r"(0x30u), "r"(0xffffffffu));
}
#endif

#ifdef BENCH_MASKED_IRQ
/* I set in the CPSR, then the timer's IRQ one cycle ahead: the line stays
   asserted and masked to the end. */
__attribute__((target("arm"), noinline)) static void assert_masked_irq(void)
{
    unsigned cpsr;
    __asm__ volatile("mrs %0, cpsr\n\t"
                     "orr %0, %0, #0x80\n\t"
                     "msr cpsr_c, %0\n\t"
                     "mcr p15, 0, %1, c15, c1, 0\n\t"
                     "mcr p4, 0, %2, c2, c0, 0\n\t"
                     "cdp p5, 2, c0, c0, c2, 0"
                     : "=&r"(cpsr)
                     : "r"(0x30u), "r"(1u));
}
#endif

int main(int argc, char **argv)
{
#ifdef BENCH_TIMER
    request_far_timer();
#endif
#ifdef BENCH_MASKED_IRQ
    assert_masked_irq();
#endif
    if (argc < 2) {
        fprintf(stderr, "usage: %s SCALE\n", argc > 0 ? argv[0] : BENCH_NAME);
        return 2;
    }
    char *end;
    unsigned long scale = strtoul(argv[1], &end, 10);
    if (*end != '\0' || scale == 0 || scale > 0xffffffffUL) {
        fprintf(stderr, "%s: bad scale '%s'\n", BENCH_NAME, argv[1]);
        return 2;
    }
    void *work = calloc(1, BENCH_WORK_BYTES);
    if (work == NULL) {
        fprintf(stderr, "%s: no memory for the work area\n", BENCH_NAME);
        return 1;
    }
    uint32_t checksum = BENCH_KERNEL((uint32_t)scale, work);
    printf("%s %lu %08lx\n", BENCH_NAME, scale, (unsigned long)checksum);
    free(work);
    return 0;
}
