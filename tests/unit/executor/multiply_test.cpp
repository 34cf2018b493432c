// Multiplies, ARMv5E halfword multiplies, saturating arithmetic and CLZ.
#include "exec_support.h"

namespace {

// Runs multiply, DSP and CLZ instructions on a fresh simulated core in each test or table row, and
// compares the outcome with fixed expected values. Two tables hold most cases: a row gives the
// instruction word, r0 to r3 before the run, and r0 and r1 after it. The first table also names
// the variant, because the same word can give another result from ARMv6 on.
struct multiply_case {
    const char *text;
    uint32_t variant;
    uint32_t insn;
    uint32_t r0, r1, r2, r3;
    // r0 and r1 afterwards. Long multiplies put the low word in r0 and the high word in r1:
    // 0xffffffff x 2 unsigned gives 0xfffffffe and 1.
    uint32_t out0, out1;
    uint32_t flags;  // NZCV after (in: 0)
    // Internal cycles of the run, which depend on the multiplier's value: 1 for Rs 0, 9 for 0xffff
    // and 16 for 0x80000000 in the mul rows.
    uint32_t internal;
};

// Refused long multiplies leave r0 and r1 as they were but still count cycles. UMAAL adds both old
// halves to the product: 2 x 3 + 5 + 7 = 18. With all ones the sum is exactly 2^64 - 1, so it
// cannot overflow.
const multiply_case multiply_cases[] = {
    {"mul, Rs 0: one cycle", ARMV5TE, 0xe0000291, 0, 3, 0, 0, 0, 3, 0, 1},
    {"muls, Rs 0x80000000: 16 cycles", ARMV5TE, 0xe0100291, 0, 1, 0x80000000, 0, 0x80000000, 1, 0x8, 16},
    {"mul, Rs 0xffff: 9 cycles", ARMV5TE, 0xe0000291, 0, 2, 0xffff, 0, 0x1fffe, 2, 0, 9},
    {"mla", ARMV5TE, 0xe0203291, 0, 3, 4, 5, 17, 3, 0, 2},
    {"muls r0, r0, r1 before ARMv6 gives 0", ARMV5TE, 0xe0100190, 7, 6, 0, 0, 0, 6, 0x4, 2},
    {"mul r0, r0, r1 on ARMv6 multiplies", ARMV6, 0xe0000190, 7, 6, 0, 0, 42, 6, 0, 2},
    {"mla r0, r0, r1, r2 before ARMv6 gives the accumulator", ARMV5TE, 0xe0202190, 7, 6, 9, 0, 9, 6, 0, 2},
    {"mla r0, r0, r1, r2 on ARMv6", ARMV6, 0xe0202190, 7, 6, 9, 0, 51, 6, 0, 2},
    {"umull -1 x 2", ARMV5TE, 0xe0810392, 0, 0, 0xffffffff, 2, 0xfffffffe, 1, 0, 6},
    {"smull -1 x 2", ARMV5TE, 0xe0c10392, 0, 0, 0xffffffff, 2, 0xfffffffe, 0xffffffff, 0, 3},
    {"smull 0x80000000 counts as 0x7fffffff", ARMV5TE, 0xe0c10392, 0, 0, 0x80000000, 1, 0x80000000, 0xffffffff, 0, 6},
    {"umull of 0x123456 takes 5 cycles", ARMV5TE, 0xe0810392, 0, 0, 0x123456, 1, 0x123456, 0, 0, 5},
    {"umlals summing to zero sets Z", ARMV5TE, 0xe0b10392, 0xfffffffe, 0xffffffff, 1, 2, 0, 0, 0x4, 4},
    {"smlal carries into the high word", ARMV5TE, 0xe0e10392, 0xffffffff, 0, 0xffffffff, 0xffffffff, 0, 1, 0, 4},
    {"umulls RdLo = RdHi is refused", ARMV5TE, 0xe0900291, 0xdeadbeef, 3, 4, 0, 0xdeadbeef, 3, 0x4, 3},
    {"umull RdLo = Rm is refused before ARMv6", ARMV5TE, 0xe0810290, 5, 1, 3, 0, 5, 1, 0, 3},
    {"umull RdLo = Rm multiplies on ARMv6", ARMV6, 0xe0810290, 5, 1, 3, 0, 15, 0, 0, 3},
    {"umaal r0, r1, r2, r3", ARMV6, 0xe0410392, 5, 7, 2, 3, 18, 0, 0, 4},
    {"umaal of all ones fills 64 bits, flags kept", ARMV6, 0xe0410392, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
     0xffffffff, 0xffffffff, 0, 7},
    {"umaal RdLo = RdHi is refused", ARMV6, 0xe0400392, 5, 7, 2, 3, 5, 7, 0, 4},
};

TEST(Multiply, ResultsFlagsAndCycles)
{
    for (const multiply_case &c : multiply_cases) {
        SCOPED_TRACE(c.text);
        core_machine m(c.variant);
        // Taken before the run, so that only the cycles added by it are compared.
        const uint32_t internal = m->internal_cycles;
        run_arm(m, {c.insn}, {{0, c.r0}, {1, c.r1}, {2, c.r2}, {3, c.r3}});
        ASSERT_TRUE(m.stopped_at_end());
        EXPECT_EQ(m.reg(0), c.out0);
        EXPECT_EQ(m.reg(1), c.out1);
        EXPECT_EQ(flags_of(m), c.flags);
        EXPECT_EQ(m->internal_cycles - internal, c.internal);
    }
}

// Thumb MUL names its destination twice, so Rd = Rm after translation: the
// product must still be computed.
TEST(Multiply, ThumbMulComputesTheProduct)
{
    core_machine m(ARMV4);
    run_thumb(m, {0x4340}, {{0, 7}});  // muls r0, r0
    ASSERT_TRUE(m.stopped_at_end());
    EXPECT_EQ(m.reg(0), 49u);
}

// The whole of stderr is compared, so a repeated message fails too.
TEST(Multiply, InvalidLongMultiplyReportsOnce)
{
    core_machine m(ARMV5TE);
    testing::internal::CaptureStderr();
    run_arm(m, {0xe0800291}, {{0, 1}});  // umull r0, r0, r1, r2
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "sim: MULTIPLY64 - INVALID ARGUMENTS\n");
}

struct dsp_case {
    const char *text;
    uint32_t insn;
    uint32_t r0, r1, r2, r3;
    uint32_t out0, out1;
    bool q;
};

TEST(Multiply, ArmV5eInstructions)
{
    // SMLATT wraps rather than saturates: 2 x 3 + 0x7fffffff gives 0x80000005 and sets Q. In the
    // QDADD row doubling 0x40000000 saturates to 0x7fffffff, which sets Q although adding -1 then
    // gives 0x7ffffffe without overflow.
    const dsp_case cases[] = {
        {"smlabb", 0xe1003281, 0, 0xffff, 3, 10, 7, 0xffff, false},
        {"smlatt overflows into Q", 0xe10032e1, 0, 0x20000, 0x30000, 0x7fffffff, 0x80000005, 0x20000, true},
        {"smlawb", 0xe1203281, 0, 0x10000, 2, 1, 3, 0x10000, false},
        {"smulwt", 0xe12002e1, 0, 0x80000000, 0x20000, 0, 0xffff0000, 0x80000000, false},
        {"smlalbt", 0xe14103c2, 3, 0, 0xffff, 0x50000, 0xfffffffe, 0xffffffff, false},
        {"smultb", 0xe16002a1, 0, 0x80000000, 0x8000, 0, 0x40000000, 0x80000000, false},
        {"qadd saturates high", 0xe1020051, 0, 0x7fffffff, 1, 0, 0x7fffffff, 0x7fffffff, true},
        {"qsub saturates low", 0xe1220051, 0, 0x80000000, 1, 0, 0x80000000, 0x80000000, true},
        {"qdadd saturates the doubling", 0xe1420051, 0, 0xffffffff, 0x40000000, 0, 0x7ffffffe, 0xffffffff, true},
        {"qdsub", 0xe1620051, 0, 0, 0x20, 0, 0xffffffc0, 0, false},
        {"clz of 1", 0xe16f0f11, 0, 1, 0, 0, 31, 1, false},
        {"clz of 0", 0xe16f0f11, 0, 0, 0, 0, 32, 0, false},
    };
    for (const dsp_case &c : cases) {
        SCOPED_TRACE(c.text);
        // Q is sticky, so a core shared between rows would carry it into the next one.
        core_machine m(ARMV5TE);
        run_arm(m, {c.insn}, {{0, c.r0}, {1, c.r1}, {2, c.r2}, {3, c.r3}});
        ASSERT_TRUE(m.stopped_at_end());
        EXPECT_EQ(m.reg(0), c.out0);
        EXPECT_EQ(m.reg(1), c.out1);
        EXPECT_EQ((m.cpsr() >> 27) & 1, c.q ? 1u : 0u);
    }
}

TEST(Multiply, ArmV5eEncodingsDoNothingOnArmV4)
{
    core_machine m(ARMV4);
    // On ARMv5TE the QADD would saturate and set Q, and CLZ would then overwrite r0 with 1.
    // Checking both r0 and Q therefore catches either instruction taking effect.
    run_arm(m, {0xe1020051, 0xe16f0f11}, {{0, 5}, {1, 0x7fffffff}, {2, 1}});  // qadd, clz
    ASSERT_TRUE(m.stopped_at_end());
    EXPECT_EQ(m.reg(0), 5u);
    EXPECT_EQ(m.cpsr() & (1u << 27), 0u);
}

}  // namespace
