// The Maverick unit through the core's coprocessor dispatch: loads and
// stores in both byte orders, moves, shifts and comparisons, the data
// operations, and the "not implemented" exit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "sim/arm/maverick/maverick.h"
#include "support/copro_harness.h"

namespace {

// Feeds hand-built instruction words to copro_ldc, copro_stc, copro_mcr, copro_mrc and copro_cdp
// and checks the register images, memory or returned values that result. Small encoders build the
// words, tables pair them with register contents, and the parameterised tests load the operand
// registers, issue one instruction and compare. The register file is the global
// maverick_registers, not a part of the machine object, so a test has to set whatever register
// contents it relies on. One test runs a short program through the core to see the condition
// flags, and the cases that end the program run in a child process.
constexpr uint32_t ep9312 = VARIANT_V4 | VARIANT_MAVERICK;

struct maverick_machine : copro_machine {
    explicit maverick_machine(bool big_endian = false) : copro_machine(ep9312, big_endian) {}

    // Joins the two words with words[0] as the high half: {0x12345678, 0x87654321} reads as
    // 0x1234567887654321. Static, like set, because the registers are global and not held by the
    // machine.
    static uint64_t get(uint32_t n)
    {
        // The widening to 64 bits must come before the shift; shifting a 32-bit value by 32 is
        // undefined.
        return uint64_t{maverick_registers[n].words[0]} << 32 | maverick_registers[n].words[1];
    }
    static void set(uint32_t n, uint64_t value)
    {
        maverick_registers[n].words[0] = static_cast<uint32_t>(value >> 32);
        maverick_registers[n].words[1] = static_cast<uint32_t>(value);
    }
};

// Register images: a single in the first word, a double across both.
uint64_t single(float value, uint32_t second = 0) { return uint64_t{std::bit_cast<uint32_t>(value)} << 32 | second; }
// The sign and exponent are in the high half, so set() puts them in words[0]: dbl(2.0) is
// 0x4000000000000000, which gives the words 0x40000000 and 0.
uint64_t dbl(double value) { return std::bit_cast<uint64_t>(value); }

// Instruction words (the ARM register field is r0; LDC/STC address [r1]).
constexpr uint32_t cdp(uint32_t cp, uint32_t opc1, uint32_t opc2, uint32_t crd, uint32_t crn, uint32_t crm)
{
    // Bit 4 stays clear, which separates a data operation from a register transfer. For example
    // cdp(4, 1, 2, 0, 1, 2) gives 0xee110442, the word quoted in an expected message further down.
    return 0xee000000u | opc1 << 20 | crn << 16 | crd << 12 | cp << 8 | opc2 << 5 | crm;
}
constexpr uint32_t mcr(uint32_t cp, uint32_t opc2, uint32_t crn, uint32_t crm = 0)
{
    // Bit 4 set marks a register transfer and bit 20 clear sends it to the coprocessor. mcr(6, 6,
    // 1) is 0xee000010 with 0x10000, 0x600 and 0xc0 added, so 0xee0106d0.
    return 0xee000010u | crn << 16 | cp << 8 | opc2 << 5 | crm;
}
constexpr uint32_t mrc(uint32_t cp, uint32_t opc2, uint32_t crn, uint32_t crm = 0, uint32_t rd = 0)
{
    // Bit 20 set turns the transfer round, from the coprocessor to the ARM. Passing 15 as rd asks
    // for the condition flags instead of a general register.
    return 0xee100010u | crn << 16 | rd << 12 | cp << 8 | opc2 << 5 | crm;
}
constexpr uint32_t ldc(uint32_t cp, uint32_t crd, bool two_words)
{
    // Bit 22 selects the two-word form. The tests hand the address to copro_ldc themselves, so r1
    // is never loaded and the base register field does not decide where the data comes from.
    return 0xed910000u | (two_words ? 1u << 22 : 0) | crd << 12 | cp << 8;
}
constexpr uint32_t stc(uint32_t cp, uint32_t crd, bool two_words)
{
    // Differs from ldc() only in bit 20, the load bit, which is clear here.
    return 0xed810000u | (two_words ? 1u << 22 : 0) | crd << 12 | cp << 8;
}

constexpr uint32_t buffer = 0x4000;

TEST(MaverickTransfers, SingleWordForms)
{
    maverick_machine m;
    m.write_words(buffer, {0x3fc00000, 0xffffffff});

    // A single load replaces only the first word; its store gives it back.
    m.set(1, 0x1111111122222222);
    // The two register halves start out different, so the check shows both that words[0] was
    // replaced and that words[1] survived.
    copro_ldc(m.state(), ldc(4, 1, false), buffer);
    EXPECT_EQ(m.get(1), 0x3fc0000022222222u);
    copro_stc(m.state(), stc(4, 1, false), buffer + 8);
    EXPECT_EQ(m.word(buffer + 8), 0x3fc00000u);

    // A 32-bit integer load zero-extends to 64 bits; its store sends the
    // second word.
    m.set(2, 0x1111111122222222);
    // The word loaded is 0xffffffff on purpose: with its top bit set, a sign-extending load would
    // give 0xffffffffffffffff and fail the check.
    copro_ldc(m.state(), ldc(5, 2, false), buffer + 4);
    EXPECT_EQ(m.get(2), 0x00000000ffffffffu);
    m.set(2, 0xaaaaaaaa55555555);
    copro_stc(m.state(), stc(5, 2, false), buffer + 12);
    EXPECT_EQ(m.word(buffer + 12), 0x55555555u);
    EXPECT_FALSE(m.undefined());
}

// The parameter is the big_endian flag handed to the machine.
class MaverickTwoWords : public testing::TestWithParam<bool> {};

// Doubles and 64-bit integers lie in memory in the target's byte order:
// low half first on little-endian targets, high half first on big-endian.
TEST_P(MaverickTwoWords, FollowTheTargetByteOrder)
{
    const bool big = GetParam();
    for (uint32_t cp : {4u, 5u}) {
        maverick_machine m(big);
        m.write_words(buffer, {0x11112222, 0x33334444});
        copro_ldc(m.state(), ldc(cp, 3, true), buffer);
        // On a little-endian target the first memory word, 0x11112222, is the low half and lands
        // in words[1]; on a big-endian one it is the high half and lands in words[0]. Both
        // coprocessors must agree on this.
        EXPECT_EQ(m.get(3), big ? 0x1111222233334444u : 0x3333444411112222u) << "cp" << cp;

        m.set(4, 0xaaaabbbbccccdddd);
        copro_stc(m.state(), stc(cp, 4, true), buffer + 16);
        EXPECT_EQ(m.word(buffer + 16), big ? 0xaaaabbbbu : 0xccccddddu) << "cp" << cp;
        EXPECT_EQ(m.word(buffer + 20), big ? 0xccccddddu : 0xaaaabbbbu) << "cp" << cp;

        // A second transfer starts again with the first half.
        copro_stc(m.state(), stc(cp, 4, true), buffer + 32);
        // The transfer moves one word at a time, so a position left over from the previous store
        // would send the other half first. Comparing the first word of both stores is enough to
        // notice that.
        EXPECT_EQ(m.word(buffer + 32), m.word(buffer + 16)) << "cp" << cp;
    }
}

INSTANTIATE_TEST_SUITE_P(Order, MaverickTwoWords, testing::Values(false, true),
                         [](const auto &info) { return info.param ? "big_endian" : "little_endian"; });

// MCR moves and shifts: {instruction, CRn and CRm before, ARM value} ->
// {register written, its value}.
struct move_case {
    // Becomes part of the test's name, so it has to be unique within its table and hold only
    // letters, digits and underscores.
    const char *name;
    uint32_t instruction;
    // Loaded into registers 1 and 2, which is why the encoders in the table are called with CRn 1
    // and CRm 2.
    uint64_t crn, crm;
    // The word to store for a move, or the signed shift count for a shift.
    uint32_t value;
    // Moves write CRn, register 1; shifts write CRm, register 2, and leave CRn as their source.
    uint32_t written;
    // The whole 64-bit image, so a half that should have been left alone is checked too.
    uint64_t expected;
};

class MaverickMcr : public testing::TestWithParam<move_case> {};

TEST_P(MaverickMcr, WritesTheRegister)
{
    const move_case &c = GetParam();
    maverick_machine m;
    m.set(1, c.crn);
    m.set(2, c.crm);
    copro_mcr(m.state(), c.instruction, c.value);
    EXPECT_EQ(m.get(c.written), c.expected);
    EXPECT_FALSE(m.undefined());
}

// No digit sits at the same place in both halves, so a result built from the wrong half cannot
// pass.
constexpr uint64_t filled = 0x1234567887654321;

// A positive count shifts left, a negative one shifts right and copies the sign bit. Whole
// multiples of the width drop out: a 32-bit shift by 33 acts as a shift by 1 and turns 1 into 2,
// and a 64-bit shift by 64 leaves 3 as it is. The count 0xffffffc1 is -63, which spreads the sign
// of 0x8000000000000000 over all 64 bits. The most negative count, 0x80000000, leaves a 32-bit
// value unchanged. In shl32_by_4 the upper half 0x12345678 of the result is what CRm held before.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaverickMcr,
    testing::Values(move_case{"cp4_int32", mcr(4, 0, 1), filled, 0, 0xdeadbeef, 1, 0x12345678deadbeef},
                    move_case{"cp4_first", mcr(4, 1, 1), filled, 0, 0xdeadbeef, 1, 0xdeadbeef87654321},
                    move_case{"cp4_high", mcr(4, 2, 1), filled, 0, 0xdeadbeef, 1, 0xdeadbeef87654321},
                    move_case{"cp5_int32", mcr(5, 0, 1), filled, 0, 7, 1, 0x1234567800000007},
                    move_case{"cp5_first", mcr(5, 1, 1), filled, 0, 7, 1, 0x0000000787654321},
                    // 32-bit shift of CRn into CRm's second word.
                    move_case{"shl32_by_4", mcr(5, 2, 1, 2), 0x12345678, filled, 4, 2, 0x1234567823456780},
                    move_case{"shl32_by_33", mcr(5, 2, 1, 2), 1, 0, 33, 2, 2},
                    move_case{"sar32_by_1", mcr(5, 2, 1, 2), 0x80000000, 0, 0xffffffff, 2, 0xc0000000},
                    move_case{"sar32_by_0", mcr(5, 2, 1, 2), 0x80000000, 0, 0, 2, 0x80000000},
                    move_case{"sar32_by_min", mcr(5, 2, 1, 2), 0x80000000, 0, 0x80000000, 2, 0x80000000},
                    // 64-bit shift of CRn into CRm.
                    move_case{"sar64_by_1", mcr(5, 3, 1, 2), 0x8000000000000000, 0, 0xffffffff, 2, 0xc000000000000000},
                    move_case{"shl64_by_32", mcr(5, 3, 1, 2), 1, 0, 32, 2, 0x100000000},
                    move_case{"shl64_by_63", mcr(5, 3, 1, 2), 3, 0, 63, 2, 0x8000000000000000},
                    move_case{"shl64_by_64", mcr(5, 3, 1, 2), 3, 0, 64, 2, 3},
                    move_case{"sar64_by_63", mcr(5, 3, 1, 2), 0x8000000000000000, 0, 0xffffffc1, 2,
                              0xffffffffffffffff}),
    [](const auto &info) { return std::string(info.param.name); });

// MRC reads and comparisons: {instruction, CRn, CRm} -> ARM value.
struct read_case {
    const char *name;
    uint32_t instruction;
    // Loaded into registers 1 and 2; plain reads use only the first, and comparisons compare the
    // first with the second.
    uint64_t crn, crm;
    uint32_t expected;
};

class MaverickMrc : public testing::TestWithParam<read_case> {};

TEST_P(MaverickMrc, AnswersTheValue)
{
    const read_case &c = GetParam();
    maverick_machine m;
    m.set(1, c.crn);
    m.set(2, c.crm);
    // The answer is the function's return value here; writing it to an ARM register or to the
    // flags is not part of this test.
    EXPECT_EQ(copro_mrc(m.state(), c.instruction), c.expected);
    EXPECT_FALSE(m.undefined());
}

// Compares as neither below, equal nor above, so a comparison with it must answer with no flag
// set.
constexpr float quiet_nan = std::numeric_limits<float>::quiet_NaN();

// Floating comparisons answer with one flag: N for below, Z for equal, C for above, and none for
// unordered. -0.0 equals 0.0 although the bits differ, and the 9 in the second word of
// single_above must not matter. double_below differs only in the lowest fraction bit, so both
// words have to be compared. Integer comparisons follow a subtraction: 0x80000000 - 1 is
// 0x7fffffff, with no borrow (C) and a signed overflow (V), hence 0x30000000. int32_equal has a
// differing upper half that the 32-bit form ignores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaverickMrc,
    testing::Values(read_case{"cp4_int32", mrc(4, 0, 1), filled, 0, 0x87654321},
                    read_case{"cp4_first", mrc(4, 1, 1), filled, 0, 0x12345678},
                    read_case{"cp4_high", mrc(4, 2, 1), filled, 0, 0x12345678},
                    read_case{"cp5_int32", mrc(5, 0, 1), filled, 0, 0x87654321},
                    read_case{"cp5_first", mrc(5, 1, 1), filled, 0, 0x12345678},
                    read_case{"single_below", mrc(4, 4, 1, 2), single(1.0f), single(2.0f), 0x80000000},
                    read_case{"single_equal", mrc(4, 4, 1, 2), single(-0.0f), single(0.0f), 0x40000000},
                    read_case{"single_above", mrc(4, 4, 1, 2), single(2.0f, 9), single(1.0f), 0x20000000},
                    read_case{"single_unordered", mrc(4, 4, 1, 2), single(quiet_nan), single(1.0f), 0},
                    read_case{"double_below", mrc(4, 5, 1, 2), dbl(1.0), dbl(1.0 + 0x1p-52), 0x80000000},
                    read_case{"double_unordered", mrc(4, 5, 1, 2), dbl(2.0), dbl(std::nan("")), 0},
                    // int32 compares as ARM CMP: N Z C V in bits 31-28.
                    read_case{"int32_0_vs_1", mrc(5, 4, 1, 2), 0, 1, 0x80000000},
                    read_case{"int32_min_vs_1", mrc(5, 4, 1, 2), 0x80000000, 1, 0x30000000},
                    read_case{"int32_equal", mrc(5, 4, 1, 2), 0xffff00000000005, 5, 0x60000000},
                    // int64 compares use all 64 bits.
                    read_case{"int64_high_differs", mrc(5, 5, 1, 2), 0x100000005, 5, 0x20000000},
                    read_case{"int64_min_vs_1", mrc(5, 5, 1, 2), 0x8000000000000000, 1, 0x30000000},
                    read_case{"int64_minus1_vs_0", mrc(5, 5, 1, 2), ~uint64_t{0}, 0, 0xa0000000}),
    [](const auto &info) { return std::string(info.param.name); });

// A comparison read into R15 sets the four condition flags and nothing else.
TEST(MaverickMrcToPc, SetsOnlyTheConditionFlags)
{
    maverick_machine m;
    m.set(1, single(1.0f));
    m.set(2, single(2.0f));
    // The mov after the comparison shows that R15 as destination does not act as a jump: the
    // program has to go on to the next word and reach the end marker.
    m.write_words(0x8000, {mrc(4, 4, 1, 2, 15), 0xe3a00007 /* mov r0, #7 */, SNIPPET_END_WORD});
    // Starts with flags that the comparison of 1.0 with 2.0 must clear, since its answer is N
    // alone.
    m.start(0x8000, MODE_SVC | 0x60000000 /* Z and C set */);
    auto run = m.run();
    ASSERT_NE(run.executed, 0u);
    ASSERT_TRUE(m.stopped_at_end());
    // Compares the whole status register: N set, Z and C gone, and the mode bits as they were at
    // the start.
    EXPECT_EQ(m.cpsr(), 0x80000000u | MODE_SVC);
    EXPECT_EQ(m.reg(0), 7u);
}

// CDP: {instruction, CRd, CRn, CRm before} -> CRd after (registers 0, 1, 2).
struct operation_case {
    const char *name;
    uint32_t instruction;
    // crd is loaded as well because many operations keep half of the destination, and mac32 and
    // msc32 take it as an input.
    uint64_t crd, crn, crm;
    uint64_t expected;
};

class MaverickCdp : public testing::TestWithParam<operation_case> {};

// Loads registers 0, 1 and 2, issues one data operation and compares all of register 0. The
// operand order matches fop(), iop() and ishift(), which fix CRd 0 and CRn 1.
TEST_P(MaverickCdp, ComputesTheResult)
{
    const operation_case &c = GetParam();
    maverick_machine m;
    m.set(0, c.crd);
    m.set(1, c.crn);
    m.set(2, c.crm);
    copro_cdp(m.state(), c.instruction);
    // The extra output repeats the actual value in hexadecimal, because the comparison itself
    // prints a 64-bit integer in decimal.
    EXPECT_EQ(m.get(0), c.expected) << std::hex << m.get(0);
    EXPECT_FALSE(m.undefined());
}

// Fixes the registers to CRd 0, CRn 1 and CRm 2, so the tables only have to choose the operation.
constexpr uint32_t fop(uint32_t opc1, uint32_t opc2) { return cdp(4, opc1, opc2, 0, 1, 2); }
constexpr uint32_t iop(uint32_t opc1, uint32_t opc2) { return cdp(5, opc1, opc2, 0, 1, 2); }
// Integer shift by the signed 7-bit immediate opc2:CRm.
constexpr uint32_t ishift(uint32_t opc1, int32_t count)
{
    // Keeps the low seven bits of the two's complement value, which covers -64 to 63. -33 becomes
    // 0x5f, split into opc2 5 and CRm 15; -64 becomes 0x40, split into 4 and 0.
    auto field = static_cast<uint32_t>(count) & 0x7f;
    return cdp(5, opc1, field >> 4, 0, 1, field & 15);
}

// What the destination holds beforehand. Its halves are 0x5a5a5a5a and 0xa5a5a5a5, so an expected
// value shows at once which half an operation has to leave alone.
constexpr uint64_t junk = 0x5a5a5a5aa5a5a5a5;

// Single results replace only the first word, so 0xa5a5a5a5 stays in the second; double results
// replace both. Results round to the target format: 0x7fffffffffffffff becomes 2^63 as a single,
// and 1 - 2^-30 becomes 1. Widening is exact, so 0.1f gives the double equal to that single and
// not 0.1. The absolute value leaves -0.0 and a NaN with its sign bit set as they are, while
// negation turns 0.0 into -0.0, which a subtraction from zero would not do.
INSTANTIATE_TEST_SUITE_P(
    Floating, MaverickCdp,
    testing::Values(
        operation_case{"copy_single", fop(0, 0), junk, 0x4040000011111111, 0, 0x40400000a5a5a5a5},
        operation_case{"copy_double", fop(0, 1), junk, 0x4040000011111111, 0, 0x4040000011111111},
        operation_case{"double_to_single", fop(0, 2), junk, dbl(1.0 / 3.0), 0, single(1.0f / 3.0f, 0xa5a5a5a5)},
        operation_case{"double_to_single_overflows", fop(0, 2), junk, dbl(-1e300), 0, single(-INFINITY, 0xa5a5a5a5)},
        operation_case{"single_to_double", fop(0, 3), junk, single(0.1f), 0, dbl(double{0.1f})},
        operation_case{"int32_to_single", fop(0, 4), junk, 0xfffffffd, 0, single(-3.0f, 0xa5a5a5a5)},
        operation_case{"int32_to_double", fop(0, 5), junk, 0xfffffffd, 0, dbl(-3.0)},
        operation_case{"int64_to_single", fop(0, 6), junk, 0x7fffffffffffffff, 0, single(0x1p63f, 0xa5a5a5a5)},
        operation_case{"int64_to_double", fop(0, 7), junk, 0xffffffff00000000, 0, dbl(-0x1p32)},
        operation_case{"mul_single", fop(1, 0), junk, single(1.5f), single(-4.0f), single(-6.0f, 0xa5a5a5a5)},
        operation_case{"mul_double", fop(1, 1), junk, dbl(1e200), dbl(1e200), dbl(INFINITY)},
        operation_case{"abs_single", fop(3, 0), junk, single(-2.5f), 0, single(2.5f, 0xa5a5a5a5)},
        operation_case{"abs_single_minus_zero", fop(3, 0), junk, single(-0.0f), 0, single(-0.0f, 0xa5a5a5a5)},
        operation_case{"abs_double_nan", fop(3, 1), junk, 0xfff8000000000001, 0, 0xfff8000000000001},
        operation_case{"neg_single", fop(3, 2), junk, single(0.0f), 0, single(-0.0f, 0xa5a5a5a5)},
        operation_case{"neg_double", fop(3, 3), junk, dbl(2.0), 0, dbl(-2.0)},
        operation_case{"add_single", fop(3, 4), junk, single(1.5f), single(2.25f), single(3.75f, 0xa5a5a5a5)},
        operation_case{"add_double", fop(3, 5), junk, dbl(0.1), dbl(0.2), dbl(0.1 + 0.2)},
        operation_case{"sub_single", fop(3, 6), junk, single(1.0f), single(0x1p-30f),
                       single(1.0f - 0x1p-30f, 0xa5a5a5a5)},
        operation_case{"sub_double", fop(3, 7), junk, dbl(1.0), dbl(1.0), dbl(0.0)}),
    [](const auto &info) { return std::string(info.param.name); });

// 32-bit results go to the second word and leave 0x5a5a5a5a in the first. Conversions cut towards
// zero, so 2.9 gives 2 and -2.9 gives -2. A NaN or a value out of range gives 0x80000000, even for
// a large positive one such as 3e9; -2147483648.9 is still in range because it is cut first.
// Arithmetic wraps: 0x10000 * 0x10001 is 0x100010000 and keeps 0x00010000, and the absolute value
// of the smallest integer is itself. mac32 gives 5 + 2 * 3 = 11, msc32 5 - 6 = -1.
INSTANTIATE_TEST_SUITE_P(
    Integer, MaverickCdp,
    testing::Values(operation_case{"shl32_by_31", ishift(0, 31), junk, 1, 0, 0x5a5a5a5a80000000},
                    operation_case{"sar32_by_1", ishift(0, -1), junk, 0x80000000, 0, 0x5a5a5a5ac0000000},
                    operation_case{"sar32_by_64", ishift(0, -64), junk, 0x80000000, 0, 0x5a5a5a5a80000000},
                    operation_case{"shl32_by_32", ishift(0, 32), junk, 3, 0, 0x5a5a5a5a00000003},
                    operation_case{"shl64_by_63", ishift(2, 63), junk, 1, 0, 0x8000000000000000},
                    operation_case{"sar64_by_33", ishift(2, -33), junk, 0x8000000000000000, 0, 0xffffffffc0000000},
                    operation_case{"sar64_by_64", ishift(2, -64), junk, 0x8000000000000000, 0, 0x8000000000000000},
                    operation_case{"mul32", iop(1, 0), junk, 0x10000, 0x10001, 0x5a5a5a5a00010000},
                    operation_case{"mul64_wraps", iop(1, 1), junk, 0x100000000, 0x100000000, 0},
                    operation_case{"mul64_signed", iop(1, 1), junk, ~uint64_t{2}, 5, ~uint64_t{14}},
                    operation_case{"mac32", iop(1, 2), 5, 2, 3, 11},
                    operation_case{"msc32", iop(1, 3), 5, 2, 3, 0xffffffff},
                    operation_case{"single_to_int", iop(1, 4), junk, single(2.9f), 0, 0x5a5a5a5a00000002},
                    operation_case{"single_to_int_negative", iop(1, 6), junk, single(-2.9f), 0, 0x5a5a5a5afffffffe},
                    operation_case{"single_to_int_too_big", iop(1, 4), junk, single(3e9f), 0, 0x5a5a5a5a80000000},
                    operation_case{"single_to_int_nan", iop(1, 4), junk, single(quiet_nan), 0, 0x5a5a5a5a80000000},
                    operation_case{"double_to_int", iop(1, 5), junk, dbl(-3.0), 0, 0x5a5a5a5afffffffd},
                    operation_case{"double_to_int_max", iop(1, 7), junk, dbl(2147483647.9), 0, 0x5a5a5a5a7fffffff},
                    operation_case{"double_to_int_min", iop(1, 5), junk, dbl(-2147483648.9), 0, 0x5a5a5a5a80000000},
                    operation_case{"double_to_int_too_small", iop(1, 5), junk, dbl(-2147483649.0), 0,
                                   0x5a5a5a5a80000000},
                    operation_case{"abs32_min", iop(3, 0), junk, 0x80000000, 0, 0x5a5a5a5a80000000},
                    operation_case{"abs32", iop(3, 0), junk, 0xfffffffb, 0, 0x5a5a5a5a00000005},
                    operation_case{"abs64", iop(3, 1), junk, ~uint64_t{4}, 0, 5},
                    operation_case{"abs64_min", iop(3, 1), junk, 0x8000000000000000, 0, 0x8000000000000000},
                    operation_case{"neg32", iop(3, 2), junk, 1, 0, 0x5a5a5a5affffffff},
                    operation_case{"neg64", iop(3, 3), junk, 1, 0, ~uint64_t{0}},
                    operation_case{"add32_wraps", iop(3, 4), junk, 0x7fffffff, 1, 0x5a5a5a5a80000000},
                    operation_case{"add64", iop(3, 5), junk, 0xffffffff, 1, 0x100000000},
                    operation_case{"sub32", iop(3, 6), junk, 0x80000000, 1, 0x5a5a5a5a7fffffff},
                    operation_case{"sub64", iop(3, 7), junk, 0, 1, ~uint64_t{0}}),
    [](const auto &info) { return std::string(info.param.name); });

// Round trip of an integer through a double and back.
TEST(MaverickCdpChain, IntToDoubleAndBack)
{
    maverick_machine m;
    // This is -3 as a 32-bit integer with a zero upper half; read as a 64-bit integer it would be
    // 4294967293, so the conversion has to take the low word as signed.
    m.set(1, 0xfffffffd);
    copro_cdp(m.state(), cdp(4, 0, 5, 3, 1, 0));  // CRd 3 = double(CRn 1)
    copro_cdp(m.state(), cdp(5, 1, 5, 4, 3, 0));  // CRd 4 = int(CRn 3)
    // Only the low word is compared: the conversion to an integer leaves the other half of
    // register 4 alone, and this test never sets it.
    EXPECT_EQ(m.get(4) & 0xffffffff, 0xfffffffdu);
}

TEST(MaverickRegisters, InterfaceCopiesBothWordsInHostOrder)
{
    maverick_machine m;
    m.set(15, 0x0102030405060708);
    uint8_t bytes[8];
    // The return value is the number of bytes copied, 8 for a register that exists.
    EXPECT_EQ(maverick_fetch_register(15, bytes), 8u);
    uint32_t words[2];
    // Copies the bytes out instead of casting the pointer, as a byte array need not be aligned for
    // 32-bit access.
    std::memcpy(words, bytes, sizeof words);
    EXPECT_EQ(words[0], 0x01020304u);
    EXPECT_EQ(words[1], 0x05060708u);

    // Only the first word changes, so the store into register 0 must combine the new 0xcafef00d
    // with the 0x05060708 fetched from register 15.
    words[0] = 0xcafef00d;
    std::memcpy(bytes, words, sizeof words);
    EXPECT_EQ(maverick_store_register(0, bytes), 8u);
    EXPECT_EQ(m.get(0), 0xcafef00d05060708u);
    // The registers run from 0 to 15; 16 is the first number past them and is answered with 0
    // bytes.
    EXPECT_EQ(maverick_fetch_register(16, bytes), 0u);
}

// Everything the unit does not implement ends the program with status 1
// after its messages.
struct exit_case {
    const char *name;
    uint32_t instruction;
    // A regular expression searched for in the child's error output. Only patterns with ^ or $ fix
    // where the text begins or ends.
    const char *message;
};

class MaverickNotImplemented : public testing::TestWithParam<exit_case> {};

TEST_P(MaverickNotImplemented, EndsTheProgram)
{
    const exit_case &c = GetParam();
    // The statement runs in a child process, so the exit does not take the test runner with it; a
    // call that returned normally would fail the test. Bit 4 of the instruction separates register
    // transfers from data operations, and for transfers bit 20 gives the direction: 0xee110470 has
    // both set and goes to copro_mrc, while 0xee110442 has bit 4 clear and goes to copro_cdp.
    EXPECT_EXIT(
        {
            maverick_machine m;
            uint32_t kind = (c.instruction >> 4) & 1 ? (c.instruction >> 20) & 1 : 2;
            if (kind == 1)
                copro_mrc(m.state(), c.instruction);
            else if (kind == 0)
                copro_mcr(m.state(), c.instruction, 0);
            else
                copro_cdp(m.state(), c.instruction);
        },
        testing::ExitedWithCode(1), c.message);
}

// A known but unsupported instruction is reported by name. An unknown one first prints its decoder
// and the full instruction word, then the same report with 'unknown' as the name. In coprocessor
// 4, opc1 1 multiplies with opc2 0 or 1, so opc2 2 is the first unknown one.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaverickNotImplemented,
    testing::Values(
        exit_case{"cfmadd32", cdp(6, 0, 0, 0, 1, 2), "^Cirrus instruction 'cfmadd32' not implemented.\naborting!\n$"},
        exit_case{"cfmsuba32", cdp(6, 3, 0, 0, 1, 2), "'cfmsuba32' not implemented"},
        exit_case{"cfmv32al", mcr(6, 0, 1), "'cfmv32al' not implemented"},
        exit_case{"cfmv32sc", mcr(6, 5, 1), "'cfmv32sc' not implemented"},
        exit_case{"cfmval32", mrc(6, 0, 1), "'cfmval32' not implemented"},
        exit_case{"cfmvsc32", mrc(6, 5, 1), "'cfmvsc32' not implemented"},
        exit_case{"mcr6_unknown", mcr(6, 6, 1),
                  "^unknown opcode in DSPMCR6 0xee0106d0\nCirrus instruction 'unknown' not implemented.\naborting!\n$"},
        exit_case{"mrc6_unknown", mrc(6, 7, 1), "unknown opcode in DSPMRC6 0xee1106f0\n"},
        exit_case{"mcr4_unknown", mcr(4, 3, 1), "unknown opcode in DSPMCR4 0xee010470\n"},
        exit_case{"mcr5_unknown", mcr(5, 4, 1), "unknown opcode in DSPMCR5 0xee010590\n"},
        exit_case{"mrc4_unknown", mrc(4, 3, 1), "unknown opcode in DSPMRC4 0xee110470\n"},
        exit_case{"mrc5_unknown", mrc(5, 2, 1), "unknown opcode in DSPMRC5 0xee110550\n"},
        exit_case{"cdp4_opc1_1", cdp(4, 1, 2, 0, 1, 2), "unknown opcode in DSPCDP4 0xee110442\n"},
        exit_case{"cdp4_opc1_2", cdp(4, 2, 0, 0, 1, 2), "unknown opcode in DSPCDP4 0xee210402\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// Coprocessor 6 has no loads or stores: they are undefined instructions.
TEST(MaverickTransfers, Coprocessor6LoadsAreUndefined)
{
    maverick_machine m;
    // Unlike the data operations of coprocessor 6, which end the program, this call has to return
    // and leave the undefined state for the next line to see.
    copro_ldc(m.state(), ldc(6, 0, false), buffer);
    EXPECT_TRUE(m.undefined());
}

}  // namespace
