/* iWMMXt operations run by the simulated iWMMXt processor, checked against
   expected lanes and flags. Prints "PASS", or each failing case. */
#include <stdio.h>
#include <string.h>

#include "media_iwmmxt.h"

/* Raised only by fail(), which lets the run go on, so one run lists each failing case; main turns
   a non-zero count into exit status 1. */
static int failures;

/* The 64-bit value is printed as two 32-bit halves, upper half first. The last two arguments need
   not be flags: run_transfers passes further stored or loaded values there, so read those columns
   according to the case name. */
static void fail(const char *name, u64 got, unsigned casf, unsigned cssf)
{
    printf("FAIL %s: %08x%08x wCASF %08x wCSSF %02x\n", name, (unsigned)(got >> 32), (unsigned)got, casf, cssf);
    failures++;
}

/* wR0 := op(wR1, wR2) with wR0 holding `d` before. */
struct op_case {
    const char *name;
    void (*op)(void);
    u64 n, m, d, result;
    /* casf has four bits (N, Z, C, V from the top) per byte lane. A halfword lane uses the upper
       nibble of its pair and a word lane the top nibble of its four, the others being zero. cssf
       has one saturation bit per byte lane, again the uppermost for wider lanes: halfword lanes 3
       and 2 saturating gives 0xa0. */
    unsigned casf, cssf;
};

/* In the casf column this is the literal value seeded into wCASF, so it demands that the operation
   leave the register alone. In the cssf column it is only a marker, which run_operations replaces
   by the seeded 0xff. */
#define KEEP 0xdeadbeefu

/* The trailing 0, 1, 2 fix the registers to wR0, wR1 and wR2, the ones run_operations loads and
   reads back. */
#define OPERATION(name, cp, opc1, opc2) \
    static void name(void) { IW_OP(cp, opc1, opc2, 0, 1, 2); }

OPERATION(waddbus, 1, 1, 4)
OPERATION(waddhss, 1, 7, 4)
OPERATION(wsubh, 1, 4, 5)
OPERATION(wsrlw, 0, 10, 2)
OPERATION(wsrah, 0, 4, 2)
OPERATION(wrorh, 0, 7, 2)
OPERATION(wpackwus, 0, 9, 4)
OPERATION(waligni3, 0, 3, 1)
OPERATION(wcmpgtsh, 0, 7, 3)
OPERATION(wunpckilb, 0, 1, 7)
OPERATION(wunpckelsb, 0, 2, 7)
OPERATION(wmulsh, 1, 3, 0)
OPERATION(wmacs, 1, 6, 0)
OPERATION(wmadds, 1, 10, 0)
OPERATION(wsadb, 1, 0, 1)
OPERATION(waccb, 1, 0, 6)
OPERATION(wavg2br, 0, 9, 0)
OPERATION(wminsh, 1, 7, 3)
OPERATION(wandn, 0, 3, 0)
static void wshufh_reverse(void) { IW_OP(1, 1, 7, 0, 1, 11); }

/* Operands are picked to tell near misses apart. wsadb sums differences of 255, 255 and 15 to
   0x20d and adds only the low word of d: 0xfffffff0 + 0x20d = 0x1000001fd, the carry landing in
   the upper word. waccb must ignore d = 7, since 8 * 255 is 0x7f8. wrorh by 17 acts as a rotation
   by 1, while wsrah by 200 fills each lane with its sign. */
static const struct op_case cases[] = {
    {"waddbus", waddbus, 0xf0, 0x20, 0, 0xff, 0x44444448, 0x01},
    {"waddhss", waddhss, 0x7fff800000010000, 0x0001ffff00010000, 0, 0x7fff800000020000, 0x00800040, 0xa0},
    {"wsubh", wsubh, 1, 2, 0, 0xffff, 0x60606080, 0},
    {"wsrlw_32", wsrlw, 0xffffffff12345678, 32, 0, 0, 0x40004000, KEEP},
    {"wsrah_200", wsrah, 0x80007fff0001ffff, 200, 0, 0xffff00000000ffff, 0x80404080, KEEP},
    {"wrorh_17", wrorh, 0x0001000380000000, 17, 0, 0x8000800140000000, 0x80800040, KEEP},
    {"wpackwus", wpackwus, 0xfffffffb00012345, 0x0001000000007fff, 0, 0xffff7fff0000ffff, 0x80004080, 0x8a},
    {"waligni_3", waligni3, 0x0706050403020100, 0x0f0e0d0c0b0a0908, 0, 0x0a09080706050403, KEEP, KEEP},
    {"wcmpgtsh", wcmpgtsh, 0x8000000100020003, 0x0001000100030002, 0, 0x000000000000ffff, 0x40404080, KEEP},
    {"wunpckilb", wunpckilb, 0x03020100, 0x13121110, 0, 0x1303120211011000, 0x00000004, KEEP},
    {"wunpckelsb", wunpckelsb, 0x1122334480ff0001, 0, 0, 0xff80ffff00000001, 0x80804000, KEEP},
    {"wmulsh", wmulsh, 0x000380000002ffff, 0x000000020003ffff, 0, 0x0000ffff00000000, KEEP, KEEP},
    {"wmacs", wmacs, 0xffff000300020001, 0x0001000100010001, 10, 15, KEEP, KEEP},
    {"wmadds", wmadds, 0x00020001ffffffff, 0x00040003ffffffff, 0, 0x0000000b00000002, KEEP, KEEP},
    {"wsadb", wsadb, 0x00ff000000000010, 0xff00000000000001, 0xfffffffffffffff0, 0x00000001000001fd, KEEP, KEEP},
    {"waccb", waccb, 0xffffffffffffffff, 0, 7, 0x7f8, KEEP, KEEP},
    {"wavg2br", wavg2br, 0x1ff, 0x201, 0, 0x0280, 0x44444400, KEEP},
    {"wminsh", wminsh, 0x80007fff0001ffff, 0x0000000000020000, 0, 0x800000000001ffff, KEEP, KEEP},
    {"wandn", wandn, 0xffffffffffffffff, 0xffffffff, 0, 0xffffffff00000000, 0x80000000, KEEP},
    {"wshufh_1b", wshufh_reverse, 0x4444333322221111, 0, 0, 0x1111222233334444, 0, KEEP},
};

static void run_operations(void)
{
    for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const struct op_case *c = &cases[i];
        IW_SET(1, c->n);
        IW_SET(2, c->m);
        /* wR0 is seeded as well because wmacs and wsadb accumulate into it: wmacs gives 10 + (1 +
           2 + 3 - 1) = 15. */
        IW_SET(0, c->d);
        /* Both flag registers get known non-zero contents before each operation, so a missing
           update shows up, as does an unwanted one, and nothing carries over from the previous
           case. */
        IW_SET_CONTROL(3, KEEP);
        IW_SET_CONTROL(2, 0xff);
        c->op();
        u64 got = IW_GET(0);
        unsigned casf = IW_GET_CONTROL(3), cssf = IW_GET_CONTROL(2);
        unsigned want_cssf = c->cssf == KEEP ? 0xff : c->cssf;
        if (got != c->result || casf != c->casf || cssf != want_cssf)
            fail(c->name, got, casf, cssf);
    }
}

/* Shift counts from the general registers wCGR0-wCGR3. */
static void run_general_register_shift(void)
{
    IW_SET_CONTROL(9, 32);             /* wCGR1 */
    IW_SET(1, 0x12345678);
    /* The last operand, 9, is a control register number here, not wR9; the count of 32 moves the
       low word into the upper half. */
    IW_OP(1, 13, 2, 0, 1, 9);          /* wsll wR0, wR1, wCGR1 (doubleword) */
    u64 got = IW_GET(0);
    if (got != 0x1234567800000000ull)
        fail("wsll_by_wcgr1", got, IW_GET_CONTROL(3), IW_GET_CONTROL(2));
}

/* Multiply-accumulate from ARM registers into wR3. */
static void run_tmia(void)
{
    IW_SET(3, 10);
    /* The three steps build on one another from 10: -2 * 3 leaves 4, then 2 * 3 + -2 * 4 leaves 2,
       then the top halves 2 * 3 leave 8. Only the final sum is checked. */
    IW_TMIA(0, 3, (unsigned)-2, 3);    /* tmia: -6 */
    IW_TMIA(8, 3, 0x0002fffe, 0x00030004); /* tmiaph: 6 - 8 */
    IW_TMIA(15, 3, 0x0002fffe, 0x00030004); /* tmiatt: 6 */
    u64 got = IW_GET(3);
    if (got != 8)
        fail("tmia_family", got, 0, 0);
}

/* wCASF fields into the CPSR flags, and conditions that use them. */
static void run_flags(void)
{
    IW_SET_CONTROL(3, 0x9abcdef0);
    /* Halfword lane 3 has its flags in the top nibble, 0x9; byte lane 3 would give 0xd instead. */
    unsigned textrc = IW_FLAGS(TEXTRC, 1, 3);
    IW_SET_CONTROL(3, 0xf7fe7fff);
    /* ANDs all eight nibbles: f, 7, f, e, 7, f, f and f have only 0x6 in common. */
    unsigned tandc = IW_FLAGS(TANDC, 0, 0);
    IW_SET_CONTROL(3, 0x80402010);
    /* The word form ORs just the nibbles of the two word lanes, 8 and 2, giving 0xa; taking in all
       eight nibbles would give 0xf. */
    unsigned torc = IW_FLAGS(TORC, 2, 0);
    if (textrc != 0x9 || tandc != 0x6 || torc != 0xa)
        fail("flags_to_cpsr", (u64)textrc << 8 | tandc << 4 | torc, 0, 0);

    /* wR0 - wR0 in halfwords: all lanes zero, TANDC of Z gives EQ. */
    unsigned eq;
    IW_SET(0, 0x1234);
    IW_OP(1, 4, 5, 0, 0, 0);
    /* The flag transfer and the conditional moves share one asm statement, since the compiler may
       place flag-changing code between separate statements. */
    __asm__ volatile("mrc p1, 2, APSR_nzcv, c3, c0, 1\n\t"
                     "moveq %0, #1\n\t"
                     "movne %0, #0"
                     : "=r"(eq)::"cc");
    if (!eq)
        fail("tandc_eq", eq, IW_GET_CONTROL(3), 0);
}

/* Loads and stores in every size, and the control-register forms. */
static void run_transfers(void)
{
    /* The doubleword transfers abort on a misaligned address, hence the eight-byte alignment;
       &memory[2] and &out[0] both satisfy it. */
    static unsigned memory[4] __attribute__((aligned(8))) = {0x33221100, 0x77665544, 0xbbaa9988, 0xffeeddcc};
    static unsigned out[4] __attribute__((aligned(8)));
    const unsigned char *bytes = (const unsigned char *)memory;

    IW_LOAD(WB, 4, bytes + 5);
    IW_LOAD(WH, 5, bytes + 6);
    IW_LOAD(WW, 6, &memory[2]);
    IW_LOAD(WD, 7, &memory[2]);
    /* Whole registers are compared, so the narrow loads must also clear the bits above the loaded
       byte, halfword or word. */
    u64 b = IW_GET(4), h = IW_GET(5), w = IW_GET(6), d = IW_GET(7);
    if (b != 0x55 || h != 0x7766 || w != 0xbbaa9988 || d != 0xffeeddccbbaa9988ull)
        fail("loads", d, (unsigned)b, (unsigned)(h ^ w));

    IW_SET(8, 0x8877665544332211ull);
    IW_STORE(SD, 8, out);
    IW_STORE(SW, 8, &out[2]);
    /* The halfword fills bytes 12 and 13 and the byte store fills byte 15. Byte 14 keeps its
       initial zero, which is why out[3] must read 0x11002211. */
    IW_STORE(SH, 8, (unsigned char *)out + 12);
    IW_STORE(SB, 8, (unsigned char *)out + 15);
    if (out[0] != 0x44332211 || out[1] != 0x88776655 || out[2] != 0x44332211 || out[3] != 0x11002211)
        fail("stores", (u64)out[1] << 32 | out[0], out[2], out[3]);

    IW_LOAD(WC, 10, &memory[1]);       /* wCGR2 */
    /* This reuses out[0], so it has to come after the check of the doubleword store. */
    IW_STORE(SC, 0, &out[0]);          /* wCID */
    if (IW_GET_CONTROL(10) != 0x77665544 || out[0] != 0x69051010)
        fail("control_transfers", IW_GET_CONTROL(10), out[0], 0);
}

int main(void)
{
    /* Must come before any other iWMMXt access: with the coprocessors closed, their instructions
       are undefined. */
    IW_ACCESS(3);
    if (IW_GET_CONTROL(0) != 0x69051010)
        fail("wcid", IW_GET_CONTROL(0), 0, 0);
    run_operations();
    run_general_register_shift();
    run_tmia();
    run_flags();
    run_transfers();
    if (failures == 0)
        printf("PASS\n");
    return failures != 0;
}
