/* The workloads of workload.h run as a mixture of ARM and Thumb functions
   that call each other directly and through pointers, with one function
   placed far from the rest. The results land in `results`; the program ends
   with the test harness's end marker (an undefined instruction). */
#include "workload.h"

#define ARM_CODE __attribute__((target("arm"), noinline))
#define THUMB_CODE __attribute__((target("thumb"), noinline))

volatile uint32_t results[WORKLOAD_RESULTS];

/* The compiler may call these for block copies. */
void *memcpy(void *dest, const void *src, unsigned n)
{
    unsigned char *d = dest;
    const unsigned char *s = src;
    while (n--)
        *d++ = *s++;
    return dest;
}

/* libgcc's divide-by-zero path refers to it. */
int raise(int signal)
{
    return signal;
}

void *memset(void *dest, int c, unsigned n)
{
    unsigned char *d = dest;
    while (n--)
        *d++ = (unsigned char)c;
    return dest;
}

ARM_CODE uint32_t arm_crc(uint32_t seed) { return wl_crc32(seed, 200); }
THUMB_CODE uint32_t thumb_sort(uint32_t seed) { return wl_sort(seed); }
ARM_CODE uint32_t arm_divide(uint32_t seed) { return wl_divide(seed); }
THUMB_CODE uint32_t thumb_divide(uint32_t seed) { return wl_divide(seed); }

#ifdef WORKLOAD_OWN_RUNTIME
/* The compiler's helper routines, for builds that cannot use the ARM
   libgcc.a (see CMakeLists.txt). */
uint32_t __aeabi_uidiv(uint32_t n, uint32_t d)
{
    uint32_t q = 0, r = 0;
    for (int bit = 31; bit >= 0; bit--) {
        r = (r << 1) | ((n >> bit) & 1);
        if (r >= d) {
            r -= d;
            q |= 1u << bit;
        }
    }
    return q;
}

uint64_t __aeabi_uidivmod(uint32_t n, uint32_t d)
{
    uint32_t q = __aeabi_uidiv(n, d);
    return q | (uint64_t)(n - q * d) << 32;
}

int32_t __aeabi_idiv(int32_t n, int32_t d)
{
    uint32_t q = __aeabi_uidiv(n < 0 ? 0u - (uint32_t)n : (uint32_t)n, d < 0 ? 0u - (uint32_t)d : (uint32_t)d);
    return (int32_t)((n < 0) != (d < 0) ? 0u - q : q);
}

uint64_t __aeabi_idivmod(int32_t n, int32_t d)
{
    int32_t q = __aeabi_idiv(n, d);
    return (uint32_t)q | (uint64_t)((uint32_t)n - (uint32_t)q * (uint32_t)d) << 32;
}

int __clzsi2(uint32_t x)
{
    int n = 0;
    if (!(x & 0xffff0000u)) { n += 16; x <<= 16; }
    if (!(x & 0xff000000u)) { n += 8; x <<= 8; }
    if (!(x & 0xf0000000u)) { n += 4; x <<= 4; }
    if (!(x & 0xc0000000u)) { n += 2; x <<= 2; }
    if (!(x & 0x80000000u)) { n += 1; x <<= 1; }
    return x ? n : 32;
}
#endif
ARM_CODE uint32_t arm_wide(uint32_t seed) { return wl_wide(seed); }
THUMB_CODE uint32_t thumb_narrow(uint32_t seed) { return wl_narrow(seed); }
ARM_CODE uint32_t arm_dispatch(uint32_t seed) { return wl_dispatch(seed); }
THUMB_CODE uint32_t thumb_bits(uint32_t seed) { return wl_bits(seed); }

/* Recursion that changes state on every call. Calls between the states go
   through pointers: the linker turns a direct BL into BLX, which ARMv4T
   does not have. */
typedef uint32_t (*workload_fn)(uint32_t);
THUMB_CODE uint32_t thumb_fib(uint32_t n);
ARM_CODE uint32_t arm_fib(uint32_t n);
static workload_fn volatile to_thumb_fib = thumb_fib, to_arm_fib = arm_fib;
ARM_CODE uint32_t arm_fib(uint32_t n) { return n < 2 ? n : to_thumb_fib(n - 1) + to_thumb_fib(n - 2); }
THUMB_CODE uint32_t thumb_fib(uint32_t n) { return n < 2 ? n : to_arm_fib(n - 1) + to_arm_fib(n - 2); }

/* Placed at its own address by the linker script. */
__attribute__((section(".far_text"))) THUMB_CODE uint32_t far_mix(uint32_t a, uint32_t b)
{
    return to_arm_fib(a) * 1000u + thumb_fib(b);
}

static workload_fn volatile const table[] = {arm_crc, thumb_sort, arm_divide, thumb_divide,
                                    arm_wide, thumb_narrow, arm_dispatch, thumb_bits};

THUMB_CODE void run_all(void)
{
    for (unsigned i = 0; i < sizeof table / sizeof table[0]; i++)
        results[i] = table[i](0x1234u + i * 0x101u);
    results[8] = to_arm_fib(13);
    results[9] = far_mix(9, 11);
}

__attribute__((naked, target("arm"), section(".text.start"))) void start(void)
{
    /* BX, not BL: ARMv4T has no BLX into Thumb code. */
    __asm__ volatile("ldr sp, =0x80000\n"
                     "ldr r0, =run_all\n"
                     "mov lr, pc\n"
                     "bx r0\n"
                     ".inst 0xe7f000f0\n"
                     ".ltorg\n");
}
