/* iWMMXt instructions that the unit refuses (undefined instruction) and
   misaligned transfers (data abort), each exception taken exactly once,
   with handlers installed by the program. Prints "PASS", or each failing
   case. */
#include <stdio.h>

#include "exception_handlers.h"
#include "media_iwmmxt.h"

static int failures;

#define CHECK(condition, ...)              \
    do {                                   \
        if (!(condition)) {                \
            printf("FAIL " __VA_ARGS__);   \
            failures++;                    \
        }                                  \
    } while (0)

/* Out of reach of the program's own data, in simulated memory that needs no
   set-up: 0x33221100 0x77665544 0xbbaa9988 from here on. */
#define DATA 0x100000u

/* The misaligned doubleword load, at a known place. */
void wldrd_from(unsigned address);
extern char wldrd_instruction[];
__asm__(".text\n.arm\n.global wldrd_from\n"
        "wldrd_from:\n"
        "wldrd_instruction:\n"
        "  ldcl p1, c3, [r0]\n"
        "  bx lr\n");

static void set_alignment_checking(int on)
{
    __asm__ volatile("mcr p15, 0, %0, c1, c0, 0" ::"r"(on ? 0x7au : 0x78u) : "memory");
}

static void refused_instructions(void)
{
    IW_SET(0, 0x1234);
    IW_ACCESS(1); /* coprocessor 1 closed */
    IW_OP(1, 0, 4, 0, 0, 0);
    IW_ACCESS(3);
    CHECK(undef_count == 1 && IW_GET(0) == 0x1234, "closed unit: %u undefined\n", undef_count);

    IW_OP(1, 12, 6, 0, 1, 0); /* wacc with the doubleword size */
    CHECK(undef_count == 2 && IW_GET(0) == 0x1234, "wacc doubleword: %u undefined\n", undef_count);

    __asm__ volatile(".inst 0xec40f000" ::: "memory"); /* tmcrr wR0, r15, r0 */
    CHECK(undef_count == 3 && IW_GET(0) == 0x1234, "tmcrr from r15: %u undefined\n", undef_count);
}

static void misaligned_doubleword(void)
{
    volatile unsigned *data = (volatile unsigned *)DATA;
    data[0] = 0x33221100;
    data[1] = 0x77665544;
    data[2] = 0xbbaa9988;
    const unsigned mode = current_cpsr() & 0x1f;

    wldrd_from(DATA + 4);
    CHECK(abort_count == 1, "wldrd: %u aborts\n", abort_count);
    CHECK(abort_link == (unsigned)wldrd_instruction + 8, "wldrd: link %08x\n", abort_link);
    CHECK((abort_spsr & 0x1f) == mode, "wldrd: saved mode %02x\n", abort_spsr & 0x1f);
    u64 loaded = IW_GET(3);
    CHECK(loaded == 0xbbaa998877665544ull, "wldrd: loaded %08x%08x\n", (unsigned)(loaded >> 32), (unsigned)loaded);

    /* With alignment checking a misaligned word load takes one abort, with
       the fault recorded, and still loads the word below. */
    set_alignment_checking(1);
    IW_LOAD(WW, 4, DATA + 2);
    set_alignment_checking(0);
    CHECK(abort_count == 2, "wldrw: %u aborts\n", abort_count);
    CHECK((abort_spsr & 0x1f) == mode, "wldrw: saved mode %02x\n", abort_spsr & 0x1f);
    CHECK(abort_fsr == 0x400 && abort_far == DATA + 2, "wldrw: fsr %x far %x\n", abort_fsr, abort_far);
    CHECK(IW_GET(4) == 0x33221100, "wldrw: loaded %08x\n", (unsigned)IW_GET(4));
}

int main(void)
{
    install_vector(0x04, undef_handler);
    install_vector(0x10, abort_handler);
    IW_ACCESS(3);
    refused_instructions();
    misaligned_doubleword();
    if (failures == 0)
        printf("PASS\n");
    return failures != 0;
}
