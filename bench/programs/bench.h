/* Benchmark kernels: plain C without a library, so that the same code runs
   under newlib (bench_main.c), freestanding in the core tests, and natively
   on the host as the reference. Each kernel does `scale` units of work in
   the work area and answers a checksum of everything it computed. */
#ifndef ARMSIM_BENCH_H
#define ARMSIM_BENCH_H

#include <stdint.h>

/* Work area every kernel may use (the newlib programs allocate it, the
   freestanding image has it static). */
enum { BENCH_WORK_BYTES = 256 * 1024 };

uint32_t kernel_checksum(uint32_t scale, void *work);
uint32_t kernel_sort(uint32_t scale, void *work);
uint32_t kernel_matrix(uint32_t scale, void *work);
uint32_t kernel_strings(uint32_t scale, void *work);
uint32_t kernel_interp(uint32_t scale, void *work);
uint32_t kernel_list(uint32_t scale, void *work);
uint32_t kernel_coremark(uint32_t scale, void *work);  /* newlib programs only */

/* xorshift32: never 0 once seeded with a non-zero value. */
static inline uint32_t bench_random(uint32_t *state)
{
    uint32_t x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return *state = x;
}

/* FNV-1a step over a word. */
static inline uint32_t bench_mix(uint32_t hash, uint32_t value)
{
    for (int i = 0; i < 4; i++) {
        hash ^= (value >> (8 * i)) & 0xff;
        hash *= 0x01000193u;
    }
    return hash;
}

#define BENCH_HASH_START 0x811c9dc5u

#endif
