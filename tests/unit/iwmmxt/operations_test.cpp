// iWMMXt data operations through iwmmxt_execute, one table per family:
// {instruction, wRn, wRm, wRd} -> {wRd, wCASF, wCSSF, wCon}, then the
// encodings each family refuses as undefined.
#include <cstring>

#include "tests/unit/iwmmxt/iwmmxt_machine.h"

namespace {

// Left in wCASF and wCSSF before each case: operations that do not set
// flags must leave them.
constexpr uint32_t keep_casf = 0xdeadbeef;
constexpr uint32_t keep_cssf = 0x5a;

// wCGR0-wCGR3 in every case: shift counts (low 8 bits) 17, 32, 245, 3 and
// alignment offsets (low 3 bits) 1, 0, 5, 3.
constexpr uint32_t general_registers[4] = {0x11, 0x120, 0xfffffff5, 3};

// The values n, m and d go into wR1, wR2 and wR0. The old destination d matters to the
// accumulating operations; elsewhere a nonzero d shows that the result replaces it. A case that
// leaves out casf and cssf claims that the operation does not touch those registers.
struct op_case {
    const char *name;
    uint32_t instruction;
    uint64_t n, m, d;
    uint64_t result;
    uint32_t casf = keep_casf;
    uint32_t cssf = keep_cssf;
};

class IwmmxtOperation : public testing::TestWithParam<op_case> {};

TEST_P(IwmmxtOperation, ComputesLanesAndFlags)
{
    const op_case &c = GetParam();
    iwmmxt_machine m;
    m.set_wr(1, c.n);
    m.set_wr(2, c.m);
    m.set_wr(0, c.d);
    // These writes go straight to the register file and not through an instruction, so the wCon
    // bits checked below come from the tested operation.
    m.wc(IWMMXT_WCASF) = keep_casf;
    m.wc(IWMMXT_WCSSF) = keep_cssf;
    for (uint32_t i = 0; i < 4; i++)
        m.wc(IWMMXT_WCGR0 + i) = general_registers[i];

    // The return value is 1 for a refused encoding too (see IsUndefinedAndChangesNothing), so
    // undefined() has to be checked separately.
    EXPECT_EQ(m.execute(c.instruction), 1u);
    EXPECT_FALSE(m.undefined());
    EXPECT_EQ(m.wr(0), c.result) << std::hex << m.wr(0);
    EXPECT_EQ(m.wc(IWMMXT_WCASF), c.casf) << std::hex << m.wc(IWMMXT_WCASF);
    EXPECT_EQ(m.wc(IWMMXT_WCSSF), c.cssf) << std::hex << m.wc(IWMMXT_WCSSF);
    // Writing wR0 alone leaves 2 in wCon; writing the flags as well makes it 3. Whether flags were
    // written is inferred from the expected casf, so a flag-setting case must not expect exactly
    // keep_casf, and a case that changes wCSSF must change wCASF too.
    EXPECT_EQ(m.wc(IWMMXT_WCON), c.casf == keep_casf ? 2u : 3u);
    EXPECT_EQ(m.wr(1), c.n);  // sources stay
}

// CDP-space operation wR0 := op(wR1, wR2).
constexpr uint32_t op(uint32_t opc1, uint32_t cp, uint32_t opc2) { return iw_cdp(opc1, cp, opc2, 0, 1, 2); }
// Shift by a wCGR register instead of wRm.
constexpr uint32_t op_g(uint32_t opc1, uint32_t general) { return iw_cdp(opc1, 1, 2, 0, 1, 8 + general); }

// Flags come in nibbles of N (8), Z (4), C (2) and V (1). A logical operation treats the register
// as one 64-bit lane and reports in the top nibble only: N is bit 63 of the result, Z means all 64
// bits are zero. The wand result has bit 63 clear and is not zero, so its flags are 0.
INSTANTIATE_TEST_SUITE_P(
    Logical, IwmmxtOperation,
    testing::Values(op_case{"wor", op(0, 0, 0), 0xf0f0f0f0f0f0f0f0, 0x0f0f0f0f0f0f0f0f, 0, ~uint64_t{0}, 0x80000000},
                    op_case{"wxor_zero", op(1, 0, 0), 0x123456789abcdef0, 0x123456789abcdef0, 7, 0, 0x40000000},
                    op_case{"wand", op(2, 0, 0), 0xff00ff00ff00ff00, 0x0ff00ff00ff00ff0, 0, 0x0f000f000f000f00, 0},
                    op_case{"wandn", op(3, 0, 0), ~uint64_t{0}, 0xffffffff, 0, 0xffffffff00000000, 0x80000000}),
    case_name());

// Each byte holds its own position in the 16-byte value wRm:wRn, so a result shows directly which
// bytes were taken.
constexpr uint64_t bytes_n = 0x0706050403020100, bytes_m = 0x0f0e0d0c0b0a0908;

// The result is the eight bytes starting at the offset, with wRn as the low half: offset 3 takes
// bytes 3 to 10. An opc1 of 0-7 is the offset itself; 8, 9 and 10 read it from the low three bits
// of wCGR0, wCGR1 and wCGR2, so 0xfffffff5 gives 5. No flags are set.
INSTANTIATE_TEST_SUITE_P(Align, IwmmxtOperation,
                         testing::Values(op_case{"waligni_0", op(0, 0, 1), bytes_n, bytes_m, 0, bytes_n},
                                         op_case{"waligni_3", op(3, 0, 1), bytes_n, bytes_m, 0, 0x0a09080706050403},
                                         op_case{"waligni_7", op(7, 0, 1), bytes_n, bytes_m, 0, 0x0e0d0c0b0a090807},
                                         op_case{"walignr_cgr0", op(8, 0, 1), bytes_n, bytes_m, 0, 0x0807060504030201},
                                         op_case{"walignr_cgr1", op(9, 0, 1), bytes_n, bytes_m, 0, bytes_n},
                                         op_case{"walignr_cgr2", op(10, 0, 1), bytes_n, bytes_m, 0,
                                                 0x0c0b0a0908070605}),
                         case_name());

// The sum needs one bit more than the lane: 0xff + 0x01 = 0x100 halves to 0x80. The next byte, 1 +
// 2, gives 1 truncated and 2 rounded. Only Z is reported, so the 0x80 byte gets no N. Byte lane i
// uses flag nibble i, while halfword lane i uses the upper nibble of flag byte i.
INSTANTIATE_TEST_SUITE_P(Average, IwmmxtOperation,
                         testing::Values(op_case{"bytes", op(8, 0, 0), 0x1ff, 0x201, 0, 0x0180, 0x44444400},
                                         op_case{"bytes_rounded", op(9, 0, 0), 0x1ff, 0x201, 0, 0x0280, 0x44444400},
                                         op_case{"halves", op(12, 0, 0), 0xffff, 0xffff, 0, 0xffff, 0x40404000},
                                         op_case{"halves_rounded", op(13, 0, 0), 0x0000000300000001, 0x0000000000000000,
                                                 0, 0x0000000200000001, 0x40004000}),
                         case_name());

// The count is the low byte of its source, so 0xffffff00 shifts by 0. Counts of the lane width or
// more are valid: logical shifts give zero, arithmetic ones fill with the sign, and rotates wrap,
// so a halfword rotated by 17 moves by 1 and 0x0003 becomes 0x8001. Word lanes report N and Z in
// bits 15-12 and 31-28. The op_g cases leave wR2 zero, so a count wrongly read from there would
// leave the value unshifted.
INSTANTIATE_TEST_SUITE_P(
    Shift, IwmmxtOperation,
    testing::Values(
        op_case{"wsrl_words_by_32", op(10, 0, 2), 0xffffffff12345678, 32, 0, 0, 0x40004000},
        op_case{"wsrl_words_by_31", op(10, 0, 2), 0x80000000ffffffff, 31, 0, 0x0000000100000001, 0},
        op_case{"wsrl_count_low_byte", op(10, 0, 2), 0x80000000ffffffff, 0xffffff00, 0, 0x80000000ffffffff, 0x80008000},
        op_case{"wsll_doubleword_by_63", op(13, 0, 2), 1, 63, 0, 0x8000000000000000, 0x80000000},
        op_case{"wsll_doubleword_by_64", op(13, 0, 2), 1, 64, 0, 0, 0x40000000},
        op_case{"wsll_halves_by_15", op(5, 0, 2), 0x0003000200010000, 15, 0, 0x8000000080000000, 0x80408040},
        op_case{"wsra_halves_by_200", op(4, 0, 2), 0x80007fff0001ffff, 200, 0, 0xffff00000000ffff, 0x80404080},
        op_case{"wsra_doubleword_by_63", op(12, 0, 2), 0x8000000000000000, 63, 0, ~uint64_t{0}, 0x80000000},
        op_case{"wsra_words_by_cgr3", op_g(8, 3), 0x8000000000000010, 0, 0, 0xf000000000000002, 0x80000000},
        op_case{"wror_halves_by_17", op(7, 0, 2), 0x0001000380000000, 17, 0, 0x8000800140000000, 0x80800040},
        op_case{"wror_halves_by_cgr0", op_g(7, 0), 0x0001000380000000, 0, 0, 0x8000800140000000, 0x80800040},
        op_case{"wror_doubleword_by_64", op(15, 0, 2), 0x8000000000000001, 64, 0, 0x8000000000000001, 0x80000000},
        op_case{"wsll_doubleword_by_cgr1", op_g(13, 1), 0x12345678, 0, 0, 0x1234567800000000, 0},
        op_case{"wsrl_words_by_cgr2", op_g(10, 2), 0xffffffffffffffff, 0, 0, 0, 0x40004000}),
    case_name());

// A true lane becomes all ones and reports N; a false one becomes zero and reports Z. The two
// halfword cases share operands to separate the signedness: 0x8000 against 1 is greater unsigned
// but less signed, so only the top lane and its flag nibble differ.
INSTANTIATE_TEST_SUITE_P(Compare, IwmmxtOperation,
                         testing::Values(op_case{"wcmpeq_bytes", op(0, 0, 3), 0x0102030405060708, 0x0102000405000708, 0,
                                                 0xffff00ffff00ffff, 0x88488488},
                                         op_case{"wcmpgtu_halves", op(5, 0, 3), 0x8000000100020003, 0x0001000100030002,
                                                 0, 0xffff00000000ffff, 0x80404080},
                                         op_case{"wcmpgts_halves", op(7, 0, 3), 0x8000000100020003, 0x0001000100030002,
                                                 0, 0x000000000000ffff, 0x40404080},
                                         op_case{"wcmpgts_words", op(11, 0, 3), 0xffffffff00000001, 0x00000000ffffffff,
                                                 0, 0x00000000ffffffff, 0x40008000}),
                         case_name());

// The lanes of wRn fill the low half of the result and those of wRm the high half. Sources are
// read as signed even for unsigned saturation: 0xfffffffb is -5 and clamps to 0. wCSSF has one bit
// per result byte, and a wider lane uses the bit of its top byte, so saturated halfwords 0, 1 and
// 3 set bits 1, 3 and 7, or 0x8a. A value that just fits, such as 0xff80 (-128) to a signed byte,
// sets no bit, and a pack without saturation clears the register.
INSTANTIATE_TEST_SUITE_P(Pack, IwmmxtOperation,
                         testing::Values(op_case{"words_to_halves_unsigned", op(9, 0, 4), 0xfffffffb00012345,
                                                 0x0001000000007fff, 0, 0xffff7fff0000ffff, 0x80004080, 0x8a},
                                         op_case{"halves_to_bytes_signed", op(7, 0, 4), 0xffff0001ff7f0080,
                                                 0x00000000ff80007f, 0, 0x0000807fff01807f, 0x44808080, 0x03},
                                         op_case{"doublewords_to_words_signed", op(15, 0, 4), 0x0000000100000000,
                                                 0xffffffff80000000, 0, 0x800000007fffffff, 0x80000000, 0x08},
                                         op_case{"halves_to_bytes_unsigned_exact", op(5, 0, 4), 0x00ff000000010080, 0,
                                                 0, 0x00000000ff000180, 0x44448408, 0x00}),
                         case_name());

// With opc2 7 the low half of the source is used, with 6 the high half. The wunpckel and wunpckeh
// forms widen the lanes of wRn alone, by zero or sign: byte 0x80 becomes 0x0080 or 0xff80. The
// wunpckil and wunpckih forms interleave, with wRn in the even lanes and wRm in the odd ones.
// Flags follow the lanes of the result, not of the source.
INSTANTIATE_TEST_SUITE_P(
    Unpack, IwmmxtOperation,
    testing::Values(
        op_case{"wunpckelub", op(0, 0, 7), 0x1122334480ff0001, 0, 0, 0x008000ff00000001, 0x00004000},
        op_case{"wunpckelsb", op(2, 0, 7), 0x1122334480ff0001, 0, 0, 0xff80ffff00000001, 0x80804000},
        op_case{"wunpckehsh", op(6, 0, 6), 0x8000000112345678, 0, 0, 0xffff800000000001, 0x80000000},
        op_case{"wunpckehuw", op(8, 0, 6), 0xfedcba9876543210, 0, 0, 0x00000000fedcba98, 0},
        op_case{"wunpckelsw", op(10, 0, 7), 0x12345678fedcba98, 0, 0, 0xfffffffffedcba98, 0x80000000},
        op_case{"wunpckilb", op(1, 0, 7), 0x03020100, 0x13121110, 0, 0x1303120211011000, 0x00000004},
        op_case{"wunpckihb", op(1, 0, 6), 0x8070605000000000, 0x0000000100000000, 0, 0x0080007000600150, 0x48404000},
        op_case{"wunpckihh", op(5, 0, 6), 0x4444333322221111, 0x8888777766665555, 0, 0x8888444477773333, 0x80000000},
        op_case{"wunpckihw", op(9, 0, 6), 0xaaaaaaaa11111111, 0xbbbbbbbb22222222, 0, 0xbbbbbbbbaaaaaaaa, 0x80008000},
        op_case{"wunpckilw", op(9, 0, 7), 0xaaaaaaaa11111111, 0xbbbbbbbb22222222, 0, 0x2222222211111111, 0}),
    case_name());

// From the low lane up the pairs are 0xffff * 0xffff, 2 * 3, 0x8000 * 2 and 3 * 0. The first and
// third have different high halves signed and unsigned, but equal low halves.
constexpr uint64_t halves_n = 0x000380000002ffff, halves_m = 0x000000020003ffff;

// Unsigned, 0xffff * 0xffff is 0xfffe0001; signed it is 1. The wmac cases add four products to all
// 64 bits of wR0, or to zero in the from_zero form: 1 + 2 + 3 - 1 = 5, plus the old 10 is 15.
// wmadd sums two products per word and drops the carry: 2 * 0xfffe0001 leaves 0xfffc0002 and the
// upper word stays 2 * 4 + 1 * 3 = 11. None of these set flags.
INSTANTIATE_TEST_SUITE_P(
    Multiply, IwmmxtOperation,
    testing::Values(
        op_case{"wmul_unsigned_low", op(0, 1, 0), halves_n, halves_m, 0, 0x0000000000060001},
        op_case{"wmul_unsigned_high", op(1, 1, 0), halves_n, halves_m, 0, 0x000000010000fffe},
        op_case{"wmul_signed_low", op(2, 1, 0), halves_n, halves_m, 0, 0x0000000000060001},
        op_case{"wmul_signed_high", op(3, 1, 0), halves_n, halves_m, 0, 0x0000ffff00000000},
        op_case{"wmac_unsigned", op(4, 1, 0), 0xffff000300020001, 0x0001000100010001, 10, 0x1000f},
        op_case{"wmac_signed", op(6, 1, 0), 0xffff000300020001, 0x0001000100010001, 10, 15},
        op_case{"wmac_signed_from_zero", op(7, 1, 0), 0xffff000300020001, 0x0001000100010001, 10, 5},
        op_case{"wmac_signed_negative", op(7, 1, 0), 0x8000800080008000, 0x7fff7fff7fff7fff, 0, 0xffffffff00020000},
        op_case{"wmac_wraps", op(4, 1, 0), 1, 1, ~uint64_t{0}, 0},
        op_case{"wmadd_unsigned", op(8, 1, 0), 0x00020001ffffffff, 0x00040003ffffffff, 0, 0x0000000bfffc0002},
        op_case{"wmadd_signed", op(10, 1, 0), 0x00020001ffffffff, 0x00040003ffffffff, 0, 0x0000000b00000002},
        op_case{"wmadd_signed_negative", op(10, 1, 0), 0x8000800000000000, 0x7fff7fff00000000, 0, 0x8001000000000000}),
    case_name());

// The byte differences are absolute: 255 + 255 + 15 = 0x20d. The accumulating form adds this to
// the low word of wR0 only, dropping the old high word, but keeps the carry: 0xfffffff0 + 0x20d =
// 0x1000001fd. The wacc cases sum the lanes of wRn and ignore the old 7 in wR0.
INSTANTIATE_TEST_SUITE_P(Sum, IwmmxtOperation,
                         testing::Values(op_case{"wsad_bytes_carries_into_high", op(0, 1, 1), 0x00ff000000000010,
                                                 0xff00000000000001, 0xfffffffffffffff0, 0x00000001000001fd},
                                         op_case{"wsad_bytes_from_zero", op(1, 1, 1), 0x00ff000000000010,
                                                 0xff00000000000001, 7, 0x20d},
                                         op_case{"wsad_halves", op(4, 1, 1), 0xffff, 1, 0x1234567800000002, 0x10000},
                                         op_case{"wacc_bytes", op(0, 1, 6), ~uint64_t{0}, 0, 7, 0x7f8},
                                         op_case{"wacc_halves", op(4, 1, 6), ~uint64_t{0}, 0, 7, 0x3fffc},
                                         op_case{"wacc_words", op(8, 1, 6), ~uint64_t{0}, 0, 7, 0x1fffffffe}),
                         case_name());

// Signed and unsigned cases share operands where only the reading differs: in the lowest byte 0xff
// beats 0x08 unsigned, but as -1 it loses to it signed. Flags are left alone.
INSTANTIATE_TEST_SUITE_P(
    MinMax, IwmmxtOperation,
    testing::Values(op_case{"wmaxub", op(0, 1, 3), 0x0102030405060708, 0x08070605040302ff, 0, 0x08070605050607ff},
                    op_case{"wmaxsb", op(2, 1, 3), 0x0102030405060708, 0x08070605040302ff, 0, 0x0807060505060708},
                    op_case{"wminsh", op(7, 1, 3), 0x80007fff0001ffff, 0x0000000000020000, 0, 0x800000000001ffff},
                    op_case{"wminuh", op(5, 1, 3), 0x80007fff0001ffff, 0x0000000000020000, 0, 0x0000000000010000},
                    op_case{"wminuw", op(9, 1, 3), 0xffffffff00000001, 0x0000000100000002, 0, 0x0000000100000001},
                    op_case{"wmaxsw", op(10, 1, 3), 0xffffffff00000001, 0x0000000180000000, 0, 0x0000000100000001}),
    case_name());

// C and V describe the plain sum or difference, but a lane that saturates reports neither: 0xf0 +
// 0x20 wraps to 0x10 with C, or saturates to 0xff with N alone. In subtraction C means no borrow,
// so an idle 0 - 0 lane reports Z and C (6). V is judged as signed even in an unsigned operation:
// 0x80 - 1 = 0x7f gives C and V (3) without saturating. The non-saturating forms also write wCSSF,
// clearing it.
INSTANTIATE_TEST_SUITE_P(
    AddSubtract, IwmmxtOperation,
    testing::Values(op_case{"waddb_wraps", op(0, 1, 4), 0xf0, 0x20, 0, 0x10, 0x44444442, 0},
                    op_case{"waddbus_saturates", op(1, 1, 4), 0xf0, 0x20, 0, 0xff, 0x44444448, 0x01},
                    op_case{"waddbss_no_overflow", op(3, 1, 4), 0xf0, 0x20, 0, 0x10, 0x44444442, 0},
                    op_case{"waddhss_saturates_both_ways", op(7, 1, 4), 0x7fff800000010000, 0x0001ffff00010000, 0,
                            0x7fff800000020000, 0x00800040, 0xa0},
                    op_case{"waddh_wraps_with_carry_and_overflow", op(4, 1, 4), 0x7fff800000010000, 0x0001ffff00010000,
                            0, 0x80007fff00020000, 0x90300040, 0},
                    op_case{"waddwus", op(9, 1, 4), 0x00000001fffffffe, 0x0000000100000001, 0, 0x00000002ffffffff,
                            0x00008000, 0},
                    op_case{"wsubhus_floors_at_zero", op(5, 1, 5), 1, 2, 0, 0, 0x60606040, 0x02},
                    op_case{"wsubh_wraps", op(4, 1, 5), 1, 2, 0, 0xffff, 0x60606080, 0},
                    op_case{"wsubwss_saturates", op(11, 1, 5), 0x0000000580000000, 0xffffffff00000001, 0,
                            0x0000000680000000, 0x00008000, 0x08},
                    op_case{"wsubbus_no_saturation_keeps_v", op(1, 1, 5), 0x80, 0x01, 0, 0x7f, 0x66666663, 0}),
    case_name());

// The selector has opc1 as its high nibble and the wRm field as its low one, two bits per result
// halfword from the lowest up. For "mixed" it is 0xc4, or 11 00 01 00, so the lanes from low to
// high take source halfwords 0, 1, 0 and 3. wR2 plays no part.
INSTANTIATE_TEST_SUITE_P(
    Shuffle, IwmmxtOperation,
    testing::Values(op_case{"reverse", iw_cdp(1, 1, 7, 0, 1, 0xb), 0x4444333322221111, 0, 0, 0x1111222233334444, 0},
                    op_case{"broadcast_half0", iw_cdp(0, 1, 7, 0, 1, 0), 0x4444333322220000, 0, 0, 0, 0x40404040},
                    op_case{"mixed", iw_cdp(0xc, 1, 7, 0, 1, 0x4), 0x8888333322221111, 0, 0, 0x8888111122221111,
                            0x80000000}),
    case_name());

TEST_P(IwmmxtRefused, IsUndefinedAndChangesNothing)
{
    iwmmxt_machine m;
    for (uint32_t r = 0; r < 16; r++)
        m.set_wr(r, 0x0101010101010101 * (r + 1));
    for (uint32_t r = 0; r < 15; r++)
        m->regs[r] = 0x4000 + 4 * r;
    // A nonzero value makes a wrongly cleared or recomputed flag register show up in the
    // comparison below, which spans the whole register file, data and control.
    m.wc(IWMMXT_WCASF) = 0x12345678;
    const iwmmxt_register_file before = iwmmxt_registers;
    const uint32_t cpsr = get_cpsr(m.state());

    EXPECT_EQ(m.execute(GetParam().instruction), 1u);
    EXPECT_TRUE(m.undefined());
    EXPECT_EQ(std::memcmp(&before, &iwmmxt_registers, sizeof before), 0);
    // Taking the undefined exception saves the earlier CPSR in the SPSR of undefined mode.
    EXPECT_EQ(get_spsr(m.state(), MODE_UNDEF), cpsr);
    // The exception has switched modes and r13 and r14 are banked, so the registers are read as
    // supervisor mode sees them.
    for (uint32_t r = 0; r < 15; r++)
        EXPECT_EQ(get_mode_reg(m.state(), MODE_SVC, r), 0x4000 + 4 * r) << "r" << r;
    // r0-r14 pointed at 0x4000 to 0x4038, so a store through one of them would leave its mark in
    // this range.
    for (uint32_t address = 0x4000; address < 0x4040; address += 4)
        EXPECT_EQ(m.word(address), 0u);
}

// In these encodings the upper two bits of opc1 give the lane width (0 bytes, 1 halfwords, 2
// words, 3 doublewords) and the lower two the variant. Each case uses a width or saturation mode
// its family lacks: shifts have no byte lanes, packs need a saturating mode. The two shift counts
// lie just outside the wCGR range, which is control registers 8 to 11.
INSTANTIATE_TEST_SUITE_P(
    Operations, IwmmxtRefused,
    testing::Values(refused_case{"shift_bytes", op(1, 0, 2)},
                    refused_case{"shift_count_from_wc7", iw_cdp(5, 1, 2, 0, 1, 7)},
                    refused_case{"shift_count_from_wc12", iw_cdp(5, 1, 2, 0, 1, 12)},
                    refused_case{"wcmpeq_doubleword", op(12, 0, 3)}, refused_case{"wcmpgt_doubleword", op(13, 0, 3)},
                    refused_case{"wpack_from_bytes", op(1, 0, 4)}, refused_case{"wpack_wrap", op(4, 0, 4)},
                    refused_case{"wpack_saturation_10", op(6, 0, 4)}, refused_case{"wunpckeh_doubleword", op(12, 0, 6)},
                    refused_case{"wunpckil_doubleword", op(13, 0, 7)}, refused_case{"wmax_doubleword", op(12, 1, 3)},
                    refused_case{"wadd_doubleword", op(12, 1, 4)}, refused_case{"wsub_saturation_10", op(2, 1, 5)},
                    refused_case{"wacc_doubleword", op(12, 1, 6)}),
    case_name());

}  // namespace
