/* Maverick operations run by the simulated ep9312 processor, checked
   against expected register images. Prints "PASS", or each failing case. */
#include <stdio.h>

#include "media_maverick.h"

/* Raised only by fail(), which returns to its caller, so later groups still run after a mismatch;
   main derives both the PASS line and the exit status from it. */
static int failures;

/* Checks that cover several results fold them into `got` by XOR or by shifting, so the printed
   value is then a hint and not a register image. */
static void fail(const char *name, u64 got)
{
    printf("FAIL %s: %08x%08x\n", name, (unsigned)(got >> 32), (unsigned)got);
    failures++;
}

/* mvd0 := op(mvd1, mvd2) with mvd0 holding `d` before. */
struct op_case {
    const char *name;
    void (*op)(void);
    /* All four are raw 64-bit register images. A single-precision number sits in the upper word
       and a 32-bit integer in the lower one, so 1.5f is written 0x3fc0000000000000. */
    u64 n, m, d, result;
};

/* The trailing 0, 1, 2 name the registers that run_operations fills and reads, so the generated
   functions need no arguments. */
#define OPERATION(name, cp, opc1, opc2) \
    static void name(void) { MV_OP(cp, opc1, opc2, 0, 1, 2); }

OPERATION(cfadds, 4, 3, 4)
OPERATION(cfsubd, 4, 3, 7)
OPERATION(cfmuld, 4, 1, 1)
OPERATION(cfabss, 4, 3, 0)
OPERATION(cfnegd, 4, 3, 3)
OPERATION(cfcvtds, 4, 0, 2)
OPERATION(cfcvtsd, 4, 0, 3)
OPERATION(cfcvt32d, 4, 0, 5)
OPERATION(cfcvt64s, 4, 0, 6)
OPERATION(cftruncs32, 5, 1, 6)
OPERATION(cftruncd32, 5, 1, 7)
OPERATION(cfmul32, 5, 1, 0)
OPERATION(cfmul64, 5, 1, 1)
OPERATION(cfmac32, 5, 1, 2)
OPERATION(cfmsc32, 5, 1, 3)
OPERATION(cfabs32, 5, 3, 0)
OPERATION(cfneg64, 5, 3, 3)
OPERATION(cfadd64, 5, 3, 5)
OPERATION(cfsub32, 5, 3, 6)
/* Shifts by an immediate (opc2:CRm, signed): mvd0 := mvd1 shifted. */
static void cfsh32_right_1(void) { MV_OP(5, 0, 7, 0, 1, 15); }
/* The signed seven-bit count has opc2 as its upper three bits and CRm as its lower four: 1 and 15
   make 0x1f, or 31, while 7 and 15 make 0x7f, or -1. */
static void cfsh32_left_31(void) { MV_OP(5, 0, 1, 0, 1, 15); }
/* 4 and 0 make 0x40, which is -64 in seven signed bits, the lowest count the field can hold. */
static void cfsh64_right_64(void) { MV_OP(5, 2, 4, 0, 1, 0); }
/* 2 and 8 make 0x28, a left shift by 40. */
static void cfsh64_left_40(void) { MV_OP(5, 2, 2, 0, 1, 8); }

/* The two halves differ, so a result shows which word an operation wrote: cfadds must keep the
   lower a5a5a5a5, and cfmul32 the upper 5a5a5a5a. */
#define JUNK 0x5a5a5a5aa5a5a5a5ull

/* Several rows sit at range limits. 3e9f does not fit a signed word and must give 0x80000000,
   cfabs32 of 0x80000000 stays as it is, and cfmul32 keeps the low word of 0x100010000. cfcvt64s
   rounds 2^63 - 1 up to 2^63. The multiply-accumulate rows use d = 5 instead of JUNK: 5 + 6 = 11
   and 5 - 6 = 0xffffffff, with the upper word left zero. */
static const struct op_case cases[] = {
    {"cfadds", cfadds, 0x3fc0000000000000, 0x4010000000000000, JUNK, 0x40700000a5a5a5a5},   /* 1.5 + 2.25 */
    {"cfsubd", cfsubd, 0x3ff0000000000000, 0x3ff0000000000000, JUNK, 0},                    /* 1.0 - 1.0 */
    {"cfmuld", cfmuld, 0x3ff8000000000000, 0xc010000000000000, JUNK, 0xc018000000000000},   /* 1.5 * -4 */
    {"cfabss", cfabss, 0xc020000000000000, 0, JUNK, 0x40200000a5a5a5a5},                    /* |-2.5f| */
    {"cfnegd", cfnegd, 0x4000000000000000, 0, JUNK, 0xc000000000000000},                    /* -(2.0) */
    {"cfcvtds", cfcvtds, 0x3fd5555555555555, 0, JUNK, 0x3eaaaaaba5a5a5a5},                  /* 1/3 */
    {"cfcvtsd", cfcvtsd, 0x3dcccccd00000000, 0, JUNK, 0x3fb99999a0000000},                  /* 0.1f */
    {"cfcvt32d", cfcvt32d, 0xfffffffd, 0, JUNK, 0xc008000000000000},                        /* -3 */
    {"cfcvt64s", cfcvt64s, 0x7fffffffffffffff, 0, JUNK, 0x5f000000a5a5a5a5},                /* 2^63 */
    {"cftruncs32", cftruncs32, 0x4039999a00000000, 0, JUNK, 0x5a5a5a5a00000002},            /* 2.9f */
    {"cftruncs32_negative", cftruncs32, 0xc039999a00000000, 0, JUNK, 0x5a5a5a5afffffffe},   /* -2.9f */
    {"cftruncs32_too_big", cftruncs32, 0x4f32d05e00000000, 0, JUNK, 0x5a5a5a5a80000000},    /* 3e9f */
    {"cftruncd32", cftruncd32, 0xc008000000000000, 0, JUNK, 0x5a5a5a5afffffffd},            /* -3.0 */
    {"cfmul32", cfmul32, 0x10000, 0x10001, JUNK, 0x5a5a5a5a00010000},
    {"cfmul64", cfmul64, 0x100000000, 0x100000000, JUNK, 0},
    {"cfmac32", cfmac32, 2, 3, 5, 11},
    {"cfmsc32", cfmsc32, 2, 3, 5, 0xffffffff},
    {"cfabs32", cfabs32, 0x80000000, 0, JUNK, 0x5a5a5a5a80000000},
    {"cfneg64", cfneg64, 1, 0, JUNK, 0xffffffffffffffff},
    {"cfadd64", cfadd64, 0xffffffff, 1, JUNK, 0x100000000},
    {"cfsub32", cfsub32, 0x80000000, 1, JUNK, 0x5a5a5a5a7fffffff},
    {"cfsh32_right_1", cfsh32_right_1, 0x80000000, 0, JUNK, 0x5a5a5a5ac0000000},
    {"cfsh32_left_31", cfsh32_left_31, 1, 0, JUNK, 0x5a5a5a5a80000000},
    {"cfsh64_right_64", cfsh64_right_64, 0x8000000000000000, 0, JUNK, 0x8000000000000000},
    {"cfsh64_left_40", cfsh64_left_40, 1, 0, JUNK, 0x0000010000000000},
};

static void run_operations(void)
{
    for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const struct op_case *c = &cases[i];
        MV_SET(1, c->n);
        MV_SET(2, c->m);
        /* mvd0 is loaded even for operations that do not read it, because single and 32-bit
           results replace only half of the register and the comparison covers all 64 bits. */
        MV_SET(0, c->d);
        c->op();
        u64 got = MV_GET(0);
        if (got != c->result)
            fail(c->name, got);
    }
}

/* The shift moves from an ARM register. */
static void run_shift_moves(void)
{
    MV_SET(1, 0x8000000000000000ull);
    /* A negative count shifts right and copies the sign bit, so the top bit becomes
       0xc000000000000000; the positive count below shifts left. */
    MV_SHIFT(3, 1, 2, -1);
    u64 right = MV_GET(2);
    MV_SET(1, 1);
    MV_SHIFT(3, 1, 2, 32);
    u64 left = MV_GET(2);
    MV_SET(3, 0x80000000);
    MV_SHIFT(2, 3, 4, -1);
    /* Only the low word belongs to the 32-bit result. The upper half of mvd4 was never set here,
       so it is masked off. */
    u64 word = MV_GET(4) & 0xffffffff;
    if (right != 0xc000000000000000ull || left != 0x100000000ull || word != 0xc0000000)
        fail("shift_moves", right ^ left ^ word);
}

/* Comparisons into the CPSR flags, and a condition that uses them. */
static void run_compares(void)
{
    MV_SET(1, 0x3f80000000000000ull); /* 1.0f */
    MV_SET(2, 0x4000000000000000ull); /* 2.0f */
    /* The result is the NZCV nibble: 1.0 is less than 2.0, so only N is set, 0x8. */
    unsigned singles = MV_COMPARE(4, 4, 1, 2);
    MV_SET(3, 0);
    MV_SET(4, 1);
    unsigned small = MV_COMPARE(5, 4, 3, 4);
    MV_SET(3, 0x80000000);
    /* As signed words, -2^31 minus 1 overflows to 0x7fffffff: N is clear while C and V are set,
       0x3. */
    unsigned overflow = MV_COMPARE(5, 4, 3, 4);
    MV_SET(3, 0x100000005ull);
    MV_SET(4, 5);
    /* The low words are equal, so a comparison that ignored the upper half would report Z; the
       64-bit one must give C alone, 0x2. */
    unsigned wide = MV_COMPARE(5, 5, 3, 4);
    if (singles != 0x8 || small != 0x8 || overflow != 0x3 || wide != 0x2)
        fail("compares", (u64)singles << 12 | small << 8 | overflow << 4 | wide);

    unsigned less;
    /* Repeats the first comparison, for which mvd1 and mvd2 must still hold 1.0f and 2.0f. The
       conditional moves stay in the same asm statement so that nothing can change the flags in
       between. */
    __asm__ volatile("mrc p4, 0, APSR_nzcv, c1, c2, 4\n\t"
                     "movmi %0, #1\n\t"
                     "movpl %0, #0"
                     : "=r"(less)::"cc");
    if (!less)
        fail("compare_condition", less);
}

/* Loads and stores keep the target's byte order for two-word values. */
static void run_transfers(void)
{
    static unsigned memory[2] = {0x11112222, 0x33334444};
    static unsigned out[4];
    /* The word at the lower address becomes the low half of the register, and the two-word store
       that follows must put both words back in the same order. */
    MV_TRANSFER("ldcl p4", 5, memory);
    u64 loaded = MV_GET(5);
    MV_TRANSFER("stcl p5", 5, out);
    MV_SET(6, 0xaaaaaaaabbbbbbbbull);
    /* A single-precision load replaces the upper word only, so the b digits seeded just before
       must survive in the lower one. */
    MV_TRANSFER("ldc p4", 6, &memory[1]);
    u64 single = MV_GET(6);
    MV_TRANSFER("stc p4", 6, &out[2]);
    /* Reads back the word just stored from the upper half of mvd6, this time as an integer, so it
       has to arrive in the lower half of mvd7. */
    MV_TRANSFER("ldc p5", 7, &out[2]);
    u64 word = MV_GET(7);
    if (loaded != 0x3333444411112222ull || out[0] != 0x11112222 || out[1] != 0x33334444 ||
        single != 0x33334444bbbbbbbbull || out[2] != 0x33334444 || word != 0x33334444)
        fail("transfers", loaded);
}

int main(void)
{
    /* The groups can run in any order, as each loads the registers it depends on. */
    run_operations();
    run_shift_moves();
    run_compares();
    run_transfers();
    if (failures == 0)
        printf("PASS\n");
    return failures != 0;
}
