/* Every benchmark kernel once at a small scale, freestanding: the results
   land in `results` and the program ends at the core test harness's end
   marker (an undefined instruction). */
#include <stddef.h>

#include "bench.h"

enum { KERNELS = 6 };

uint32_t results[KERNELS];
static uint8_t work[BENCH_WORK_BYTES] __attribute__((aligned(8)));

/* The compiler may call these for block copies and clears. */
void *memset(void *destination, int value, size_t count)
{
    uint8_t *d = destination;
    while (count--) *d++ = (uint8_t)value;
    return destination;
}

void *memcpy(void *destination, const void *source, size_t count)
{
    uint8_t *d = destination;
    const uint8_t *s = source;
    while (count--) *d++ = *s++;
    return destination;
}

/* The library's division by zero raises a signal; none of the kernels
   divides by zero. */
int raise(int signal)
{
    (void)signal;
    return 0;
}

void run_kernels(void)
{
    results[0] = kernel_checksum(1, work);
    results[1] = kernel_sort(1, work);
    results[2] = kernel_matrix(1, work);
    results[3] = kernel_strings(1, work);
    results[4] = kernel_interp(1, work);
    results[5] = kernel_list(1, work);
}

__attribute__((naked, target("arm"), section(".text.start"))) void start(void)
{
    __asm__ volatile("ldr sp, =0x80000\n"
                     "ldr r0, =run_kernels\n"
                     "mov lr, pc\n"
                     "bx r0\n"
                     ".inst 0xe7f000f0\n"
                     ".ltorg\n");
}
