/* Workloads that the executor tests run as ARM and Thumb code compiled by
   clang, and compute again on the host for the expected results. Plain C
   without a library, so both sides build it. */
#ifndef TESTS_PROGRAMS_EXECUTOR_WORKLOAD_H
#define TESTS_PROGRAMS_EXECUTOR_WORKLOAD_H

#include <stdint.h>

enum { WORKLOAD_RESULTS = 10 };

static inline uint32_t wl_next(uint32_t *seed)
{
    *seed = *seed * 1103515245u + 12345u;
    return *seed >> 7;
}

static inline uint32_t wl_crc32(uint32_t seed, uint32_t length)
{
    uint32_t crc = 0xffffffffu;
    for (uint32_t i = 0; i < length; i++) {
        crc ^= (uint8_t)wl_next(&seed);
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

/* Insertion sort of signed values; a position-weighted sum of the result. */
static inline uint32_t wl_sort(uint32_t seed)
{
    int32_t a[40];
    for (int i = 0; i < 40; i++)
        a[i] = (int32_t)wl_next(&seed) - (1 << 23);
    for (int i = 1; i < 40; i++) {
        int32_t v = a[i];
        int j = i - 1;
        while (j >= 0 && a[j] > v) {
            a[j + 1] = a[j];
            j--;
        }
        a[j + 1] = v;
    }
    uint32_t sum = 0;
    for (int i = 0; i < 40; i++)
        sum = sum * 31u + (uint32_t)a[i];
    return sum;
}

/* Unsigned and signed division and remainder (library calls on these
   architectures). */
static inline uint32_t wl_divide(uint32_t seed)
{
    uint32_t acc = 0;
    for (int i = 0; i < 24; i++) {
        uint32_t x = wl_next(&seed) * 977u, y = (wl_next(&seed) & 0xfff) + 1;
        int32_t sx = (int32_t)(x ^ 0x80000000u), sy = (int32_t)(y * 3) - 2000;
        if (sy == 0)
            sy = 7;
        acc = acc * 7u + x / y + (x % y) * 3u;
        acc ^= (uint32_t)(sx / sy) + (uint32_t)(sx % sy);
    }
    return acc;
}

/* 64-bit arithmetic: long multiplies, carries and shifts. */
static inline uint32_t wl_wide(uint32_t seed)
{
    uint64_t acc = 0x0123456789abcdefull;
    int64_t sacc = -5;
    for (int i = 0; i < 20; i++) {
        uint32_t a = wl_next(&seed), b = wl_next(&seed) | 0x80000000u;
        acc += (uint64_t)a * b;
        acc ^= acc >> 17;
        sacc = (int64_t)((uint64_t)sacc + (uint64_t)((int64_t)(int32_t)a * (int32_t)b)) >> 1;
    }
    return (uint32_t)acc ^ (uint32_t)(acc >> 32) ^ (uint32_t)sacc ^ (uint32_t)((uint64_t)sacc >> 32);
}

/* Byte and halfword loads and stores, signed and unsigned. */
static inline uint32_t wl_narrow(uint32_t seed)
{
    int8_t bytes[32];
    int16_t halves[16];
    uint8_t ubytes[32];
    for (int i = 0; i < 32; i++) {
        bytes[i] = (int8_t)wl_next(&seed);
        ubytes[i] = (uint8_t)(bytes[i] * 3);
    }
    for (int i = 0; i < 16; i++)
        halves[i] = (int16_t)((bytes[2 * i] << 8) | ubytes[2 * i + 1]);
    uint32_t sum = 0;
    for (int i = 0; i < 32; i++)
        sum += (uint32_t)(bytes[i] * 5 - ubytes[i]);
    for (int i = 0; i < 16; i++)
        sum = sum * 3u + (uint32_t)halves[i];
    return sum;
}

/* A switch that compilers turn into a jump table. */
static inline uint32_t wl_dispatch(uint32_t seed)
{
    uint32_t acc = 1;
    for (int i = 0; i < 64; i++) {
        uint32_t v = wl_next(&seed);
        switch (v % 9) {
        case 0: acc += v; break;
        case 1: acc ^= v << 3; break;
        case 2: acc -= v >> 2; break;
        case 3: acc = acc * 3 + 1; break;
        case 4: acc = (acc << 7) | (acc >> 25); break;
        case 5: acc |= v & 0xf0f0; break;
        case 6: acc &= ~(v & 0x0f0f0f0fu); break;
        case 7: acc += (uint32_t)(-(int32_t)v >> 3); break;
        default: acc ^= 0x5a5a5a5au; break;
        }
    }
    return acc;
}

/* Counts of set bits and leading zeros, written out (no library calls). */
static inline uint32_t wl_bits(uint32_t seed)
{
    uint32_t acc = 0;
    for (int i = 0; i < 32; i++) {
        uint32_t v = wl_next(&seed) >> (i % 13);
        uint32_t ones = 0, zeros = 32;
        for (uint32_t w = v; w; w &= w - 1)
            ones++;
        for (uint32_t w = v; w; w >>= 1)
            zeros--;
        acc += ones * 7u + zeros;
    }
    return acc;
}

static inline uint32_t wl_fib(uint32_t n) { return n < 2 ? n : wl_fib(n - 1) + wl_fib(n - 2); }

#endif
