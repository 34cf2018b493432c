/* ARMv6 exclusives and UMAAL as a program uses them: an LDREX/STREX
   increment loop, STREX outcomes, clang's sequentially consistent atomics
   (LDREX/STREX loops between barrier operations of the system coprocessor),
   and UMAAL on a table of operands whose results the test computes on the
   host. Prints "umaal" lines, then "PASS" or each failing check. */
#include <stdint.h>  /* before stdatomic.h, which newlib's needs */
#include <stdatomic.h>
#include <stdio.h>

static int failures;

static void check(const char *name, unsigned got, unsigned expected)
{
    if (got != expected) {
        printf("FAIL %s: %#x, expected %#x\n", name, got, expected);
        failures++;
    }
}

/* Adds `amount` to *word with an LDREX/STREX loop; answers the number of
   failed STREX attempts. */
static unsigned exclusive_add(volatile uint32_t *word, uint32_t amount)
{
    unsigned retries = 0;
    for (;;) {
        uint32_t value, status;
        __asm__ volatile("ldrex %0, [%1]" : "=&r"(value) : "r"(word) : "memory");
        value += amount;
        __asm__ volatile("strex %0, %2, [%1]" : "=&r"(status) : "r"(word), "r"(value) : "memory");
        if (status == 0)
            return retries;
        retries++;
    }
}

static uint32_t store_exclusive(volatile uint32_t *word, uint32_t value)
{
    uint32_t status;
    __asm__ volatile("strex %0, %2, [%1]" : "=&r"(status) : "r"(word), "r"(value) : "memory");
    return status;
}

static uint32_t load_exclusive(volatile uint32_t *word)
{
    uint32_t value;
    __asm__ volatile("ldrex %0, [%1]" : "=r"(value) : "r"(word) : "memory");
    return value;
}

static void exclusives(void)
{
    static volatile uint32_t counter, other;
    unsigned retries = 0;
    for (uint32_t i = 1; i <= 1000; i++)
        retries += exclusive_add(&counter, i);
    check("loop sum", counter, 500500);
    check("loop retries", retries, 0);

    other = 5;
    check("strex unmarked", store_exclusive(&other, 6), 1);
    check("strex unmarked stores nothing", other, 5);
    (void)load_exclusive(&counter);
    check("strex elsewhere", store_exclusive(&other, 6), 1);
    check("strex after the failure", store_exclusive(&counter, 6), 1);
    check("counter kept", counter, 500500);
}

static void atomics(void)
{
    static _Atomic int value;
    static _Atomic unsigned flags;
    atomic_store(&value, 10);
    check("fetch_add", (unsigned)atomic_fetch_add(&value, 5), 10);
    check("fetch_sub", (unsigned)atomic_fetch_sub(&value, 3), 15);
    check("exchange", (unsigned)atomic_exchange(&value, 100), 12);
    int expected = 99;
    check("cas fails", atomic_compare_exchange_strong(&value, &expected, 1), 0);
    check("cas answers the value", (unsigned)expected, 100);
    check("cas succeeds", atomic_compare_exchange_strong(&value, &expected, 7), 1);
    check("after cas", (unsigned)atomic_load(&value), 7);
    atomic_store(&flags, 0xf0);
    check("fetch_or", atomic_fetch_or(&flags, 0x0f), 0xf0);
    check("fetch_and", atomic_fetch_and(&flags, 0x3c), 0xff);
    check("fetch_xor", atomic_fetch_xor(&flags, 0xff), 0x3c);
    check("flags", atomic_load(&flags), 0xc3);
    atomic_thread_fence(memory_order_seq_cst);
    __asm__ volatile("mcr p15, 0, %0, c7, c10, 4" : : "r"(0) : "memory");
    __asm__ volatile("mcr p15, 0, %0, c7, c5, 4" : : "r"(0) : "memory");
    for (int i = 0; i < 100; i++)
        atomic_fetch_add_explicit(&value, 2, memory_order_relaxed);
    check("relaxed adds", (unsigned)atomic_load(&value), 207);
}

/* UMAAL on operand words (a * b + c + d); the test checks the lines. */
static void umaal(void)
{
    static const uint32_t operands[][4] = {
        {0, 0, 0, 0},
        {2, 3, 5, 7},
        {0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff},
        {0x80000000, 2, 0x80000000, 0x80000000},
        {0x12345678, 0x9abcdef0, 0xdeadbeef, 0xfeedface},
        {0xffffffff, 1, 1, 0},
        {0x0001ffff, 0x00010001, 0xfffffffe, 3},
    };
    for (unsigned i = 0; i < sizeof operands / sizeof operands[0]; i++) {
        uint32_t lo = operands[i][2], hi = operands[i][3];
        __asm__("umaal %0, %1, %2, %3" : "+r"(lo), "+r"(hi) : "r"(operands[i][0]), "r"(operands[i][1]));
        printf("umaal %08x %08x %08x %08x -> %08x%08x\n", (unsigned)operands[i][0], (unsigned)operands[i][1],
               (unsigned)operands[i][2], (unsigned)operands[i][3], (unsigned)hi, (unsigned)lo);
    }
}

int main(void)
{
    exclusives();
    atomics();
    umaal();
    printf(failures == 0 ? "PASS\n" : "FAILED %d\n", failures);
    return 0;
}
