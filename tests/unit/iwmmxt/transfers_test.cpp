// iWMMXt loads and stores, addressing forms, misaligned transfers, the
// two-register and control-register transfers, flags to the CPSR, the
// multiply-accumulate from ARM registers, the access rule, what the unit
// declines, and the simulator-interface register access.
#include <cstring>

#include "tests/unit/iwmmxt/iwmmxt_machine.h"

namespace {

// LDC/STC-space word: P U N W L, Rn, wRd, coprocessor bit 8, 8-bit offset.
struct transfer_fields {
    // The defaults give a byte load of wR3 from the address in r1, with the always condition and
    // no write back. A test therefore puts the base in r1 and looks at wR3. The offset is the raw
    // instruction field and is not scaled here.
    bool load = true, pre = true, up = true, wide = false, write_back = false, word = false;
    uint32_t rd = 3, rn = 1, offset = 0, condition = 0xe;
};

constexpr uint32_t encode(transfer_fields f)
{
    // No field is masked, so an offset above 255 would spill into bit 8 and turn a byte form into
    // a word form. For byte_form(1) the terms combine to 0xed913001.
    return f.condition << 28 | 0x0c000000u | f.pre << 24 | f.up << 23 | f.wide << 22 | f.write_back << 21 |
           f.load << 20 | f.rn << 16 | f.rd << 12 | (f.word ? 0x100u : 0) | f.offset;
}

// Forms: byte, halfword (N), word (bit 8), doubleword (both).
constexpr transfer_fields byte_form(int32_t offset, bool load = true)
{
    transfer_fields f;
    f.load = load;
    // The sign goes into the U bit and the field takes the magnitude: -1 becomes U clear with
    // offset 1, and 0 counts as up.
    f.up = offset >= 0;
    f.offset = static_cast<uint32_t>(offset < 0 ? -offset : offset);
    return f;
}
constexpr transfer_fields half_form(int32_t offset, bool load = true)
{
    transfer_fields f = byte_form(offset, load);
    // The offset stays in bytes for a halfword, so half_form(2) from 0x4004 reads 0x4006.
    f.wide = true;
    return f;
}
// The offset counts words and goes into the field as it is; the unit multiplies it by 4.
// word_form(1) from 0x4004 reads 0x4008.
constexpr transfer_fields word_form(int32_t words, bool load = true)
{
    transfer_fields f = byte_form(words, load);
    f.word = true;
    return f;
}
constexpr transfer_fields doubleword_form(int32_t words, bool load = true)
{
    transfer_fields f = word_form(words, load);
    // Doubleword offsets count words too, not doublewords: doubleword_form(1) from 0x4004 starts
    // at 0x4008.
    f.wide = true;
    return f;
}
// Sets P, U and W outright, so the direction passed here overrides the one that the sign of the
// offset chose. Cases that go down pass word_form(1) with up false.
constexpr transfer_fields addressing(transfer_fields f, bool pre, bool up, bool write_back)
{
    f.pre = pre;
    f.up = up;
    f.write_back = write_back;
    return f;
}

// A multiple of 8, so 0x4000 and 0x4008 suit a doubleword while 0x4004 is aligned for a word only.
constexpr uint32_t data = 0x4000;

struct load_case {
    const char *name;
    uint32_t instruction;
    uint32_t base;
    uint64_t loaded;
    // Differs from base in the write-back cases only; the others check that r1 is left alone.
    uint32_t base_after;
};

class IwmmxtLoad : public testing::TestWithParam<load_case> {};

TEST_P(IwmmxtLoad, ReadsMemoryAndUpdatesTheBase)
{
    const load_case &c = GetParam();
    iwmmxt_machine m;
    // In little-endian order the byte at data + n is n times 0x11, so a loaded value shows its
    // address: 0x55 can only have come from 0x4005.
    m.write_words(data, {0x33221100, 0x77665544, 0xbbaa9988, 0xffeeddcc});
    m->regs[1] = c.base;
    // Old contents with no zero byte show whether a narrow load clears the bits above it. The
    // "byte" case must end with 0x55, not 0x5a5a5a5a5a5a5a55.
    m.set_wr(3, 0x5a5a5a5a5a5a5a5a);
    // A result of 1 means that the unit took the instruction; the decline tests further down
    // expect 0.
    EXPECT_EQ(m.execute(c.instruction), 1u);
    EXPECT_FALSE(m.undefined());
    EXPECT_FALSE(m.aborted());
    EXPECT_EQ(m.wr(3), c.loaded) << std::hex << m.wr(3);
    EXPECT_EQ(m->regs[1], c.base_after);
    // A write to a data register is recorded in bit 1 of wCon, which starts at 0.
    EXPECT_EQ(m.wc(IWMMXT_WCON), 2u);
}

// Offsets apply first and rounding follows: half_odd_rounds_down goes from 0x4004 to 0x4005 and
// reads the halfword at 0x4004, 0x5544. Rounding affects the access alone, so
// word_misaligned_rounds_down reads 0x4004 but leaves 0x4006 in r1. Pre-indexed forms read at the
// moved address, 0x4008 or 0x4000. Post-indexed forms read at 0x4004 whichever way r1 moves
// afterwards, and without write back r1 stays at 0x4004.
INSTANTIATE_TEST_SUITE_P(
    Cases, IwmmxtLoad,
    testing::Values(
        load_case{"byte", encode(byte_form(1)), 0x4004, 0x55, 0x4004},
        load_case{"byte_down", encode(byte_form(-1)), 0x4004, 0x33, 0x4004},
        load_case{"byte_offset_not_scaled", encode(byte_form(4)), 0x4004, 0x88, 0x4004},
        load_case{"half", encode(half_form(2)), 0x4004, 0x7766, 0x4004},
        load_case{"half_odd_rounds_down", encode(half_form(1)), 0x4004, 0x5544, 0x4004},
        load_case{"word_offset_scaled", encode(word_form(1)), 0x4004, 0xbbaa9988, 0x4004},
        load_case{"word_down", encode(word_form(-1)), 0x4004, 0x33221100, 0x4004},
        load_case{"word_misaligned_rounds_down", encode(word_form(0)), 0x4006, 0x77665544, 0x4006},
        load_case{"doubleword", encode(doubleword_form(1)), 0x4004, 0xffeeddccbbaa9988, 0x4004},
        load_case{"pre_write_back", encode(addressing(word_form(1), true, true, true)), 0x4004, 0xbbaa9988, 0x4008},
        load_case{"pre_write_back_down", encode(addressing(word_form(1), true, false, true)), 0x4004, 0x33221100,
                  0x4000},
        load_case{"post_write_back", encode(addressing(word_form(1), false, true, true)), 0x4004, 0x77665544, 0x4008},
        load_case{"post_write_back_down", encode(addressing(word_form(1), false, false, true)), 0x4004, 0x77665544,
                  0x4000},
        load_case{"post_unchanged_base", encode(addressing(word_form(1), false, true, false)), 0x4004, 0x77665544,
                  0x4004}),
    case_name());

// The word at 0x4000 becomes the upper half of wR3. A little-endian machine would load
// 0x7766554433221100 from the same two words.
TEST(IwmmxtLoad, DoublewordBigEndianPutsTheLowerAddressHigh)
{
    iwmmxt_machine m(true);
    m.write_words(data, {0x33221100, 0x77665544});
    m->regs[1] = data;
    m.execute(encode(doubleword_form(0)));
    EXPECT_EQ(m.wr(3), 0x3322110077665544u);
}

TEST(IwmmxtLoad, ControlRegisterWordForm)
{
    iwmmxt_machine m;
    m.write_words(data, {0x12345678});
    // The base lies one word below the data, so the value is found only if the offset of 1 is
    // scaled to 4 bytes.
    m->regs[1] = data - 4;
    transfer_fields f = word_form(1);
    // Condition 0xf turns the word form into a transfer of a control register, and the Rd field
    // then names a wC register instead of a wR register.
    f.condition = 0xf;
    f.rd = IWMMXT_WCGR0 + 1;
    EXPECT_EQ(m.execute(encode(f)), 1u);
    EXPECT_EQ(m.wc(IWMMXT_WCGR0 + 1), 0x12345678u);
    // This load is recorded in bit 1, as for a data register, whereas the TMCR cases below expect
    // bit 0.
    EXPECT_EQ(m.wc(IWMMXT_WCON), 2u);
}

struct store_case {
    const char *name;
    uint32_t instruction;
    bool big_endian;
    uint32_t word0, word1;  // at 0x5000 and 0x5004 afterwards
};

class IwmmxtStore : public testing::TestWithParam<store_case> {};

TEST_P(IwmmxtStore, WritesMemory)
{
    const store_case &c = GetParam();
    iwmmxt_machine m(c.big_endian);
    m->regs[1] = 0x5000;
    // The bytes all differ, with 0x11 the lowest, so the words read back show which part of wR3
    // was stored and in what order.
    m.set_wr(3, 0x8877665544332211);
    EXPECT_EQ(m.execute(c.instruction), 1u);
    EXPECT_FALSE(m.undefined());
    // The parts that a case does not store to must read as 0, which exposes a store that is too
    // wide or goes to the neighbouring word.
    EXPECT_EQ(m.word(0x5000), c.word0) << std::hex << m.word(0x5000);
    EXPECT_EQ(m.word(0x5004), c.word1) << std::hex << m.word(0x5004);
    // A store changes no register of the unit, so wCon stays clear.
    EXPECT_EQ(m.wc(IWMMXT_WCON), 0u);
}

// The byte at 0x5001 occupies bits 15-8 of a little-endian word, giving 0x00001100, and bits 23-16
// of a big-endian one, giving 0x00110000. The odd halfword address 0x5003 rounds down to 0x5002. A
// big-endian doubleword puts the upper half of wR3 at the lower address.
INSTANTIATE_TEST_SUITE_P(
    Cases, IwmmxtStore,
    testing::Values(store_case{"byte", encode(byte_form(1, false)), false, 0x00001100, 0},
                    store_case{"byte_big_endian", encode(byte_form(1, false)), true, 0x00110000, 0},
                    store_case{"half", encode(half_form(2, false)), false, 0x22110000, 0},
                    store_case{"half_odd_rounds_down", encode(half_form(3, false)), false, 0x22110000, 0},
                    store_case{"word", encode(word_form(1, false)), false, 0, 0x44332211},
                    store_case{"doubleword", encode(doubleword_form(0, false)), false, 0x44332211, 0x88776655},
                    store_case{"doubleword_big_endian", encode(doubleword_form(0, false)), true, 0x88776655,
                               0x44332211}),
    case_name());

TEST(IwmmxtStore, ControlRegisterWordForm)
{
    iwmmxt_machine m;
    m->regs[1] = 0x5000;
    transfer_fields f = word_form(0, false);
    // As for the load, condition 0xf makes the Rd field a control register number, here the
    // identification register with its fixed value.
    f.condition = 0xf;
    f.rd = IWMMXT_WCID;
    m.execute(encode(f));
    EXPECT_EQ(m.word(0x5000), IWMMXT_ID);
}

// A misaligned transfer enters the data abort once (the saved status is the
// supervisor mode's, the link is that of the transfer) and still transfers.
struct misaligned_case {
    const char *name;
    uint32_t instruction;
    uint32_t base;
    bool alignment_checking;
    bool aborts;
    // Compared for loads only; the store cases leave it at 0.
    uint64_t loaded;
    const char *message;
};

class IwmmxtMisaligned : public testing::TestWithParam<misaligned_case> {};

TEST_P(IwmmxtMisaligned, AbortsOnceAndTransfers)
{
    const misaligned_case &c = GetParam();
    iwmmxt_machine m;
    m.set_alignment_checking(c.alignment_checking);
    m.write_words(data, {0x33221100, 0x77665544, 0xbbaa9988});
    m->regs[1] = c.base;
    // Taken before the transfer, because entering the abort changes the mode and this is the value
    // that must turn up in the abort mode's saved status.
    const uint32_t cpsr = get_cpsr(m.state());
    // The capture spans the execution alone, and the text must match the expected message exactly,
    // its final newline included.
    testing::internal::CaptureStderr();
    EXPECT_EQ(m.execute(c.instruction), 1u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(m.aborted(), c.aborts);
    if (c.aborts) {
        EXPECT_EQ(m->cur_mode, MODE_ABORT);
        EXPECT_EQ(get_spsr(m.state(), MODE_ABORT), cpsr);
        // The instruction is at 0x8000, as the messages show, and a data abort leaves that address
        // plus 8 in the link register. The mode is already abort here, so regs[14] is that mode's
        // own link.
        EXPECT_EQ(m->regs[14], 0x8008u);
    }
    // Bit 20 is the L bit. A store leaves wR3 and wCon alone, so only a load has these results to
    // check.
    if (c.instruction & (1u << 20)) {
        EXPECT_EQ(m.wr(3), c.loaded) << std::hex << m.wr(3);
        EXPECT_EQ(m.wc(IWMMXT_WCON), 2u);
    }
}

// Words and halfwords abort only with alignment checking on, and bytes do not abort at all. A
// doubleword aborts at an address that is not a multiple of 8 whether checking is on or off, and
// it also prints a message. Its transfer then rounds down to a word, not to a doubleword: from
// 0x4006 it starts at 0x4004 and loads 0xbbaa998877665544.
INSTANTIATE_TEST_SUITE_P(
    Cases, IwmmxtMisaligned,
    testing::Values(misaligned_case{"word_unchecked", encode(word_form(0)), 0x4002, false, false, 0x33221100, ""},
                    misaligned_case{"word_checked", encode(word_form(0)), 0x4002, true, true, 0x33221100, ""},
                    misaligned_case{"half_checked", encode(half_form(0)), 0x4005, true, true, 0x5544, ""},
                    misaligned_case{"byte_checked_is_fine", encode(byte_form(0)), 0x4005, true, false, 0x55, ""},
                    misaligned_case{"doubleword_by_4", encode(doubleword_form(0)), 0x4004, false, true,
                                    0xbbaa998877665544,
                                    "iWMMXt: At addr 0x8000: Unaligned double word load from 0x4004\n"},
                    misaligned_case{"doubleword_by_2_checked", encode(doubleword_form(0)), 0x4006, true, true,
                                    0xbbaa998877665544,
                                    "iWMMXt: At addr 0x8000: Unaligned double word load from 0x4006\n"},
                    misaligned_case{"doubleword_store", encode(doubleword_form(0, false)), 0x4004, false, true, 0,
                                    "iWMMXt: At addr 0x8000: Unaligned double word store to 0x4004\n"},
                    misaligned_case{"word_store_checked", encode(word_form(0, false)), 0x4001, true, true, 0, ""}),
    case_name());

TEST(IwmmxtMisalignedStore, StillWritesBothWords)
{
    iwmmxt_machine m;
    m.set_alignment_checking(true);
    // Aligned to 4 but not to 8, so the doubleword store aborts and still has to reach both 0x5004
    // and 0x5008.
    m->regs[1] = 0x5004;
    m.set_wr(3, 0x8877665544332211);
    // The capture only keeps the message out of the test output; the doubleword_store case checks
    // its text.
    testing::internal::CaptureStderr();
    m.execute(encode(doubleword_form(0, false)));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(m.aborted());
    EXPECT_EQ(m.word(0x5004), 0x44332211u);
    EXPECT_EQ(m.word(0x5008), 0x88776655u);
}

// Two-register transfers and the other ARM-register transfers:
// {instruction, r1-r4 and wR5 before} -> {r1-r4, wR5 afterwards}.
struct arm_case {
    const char *name;
    uint32_t instruction;
    // Initialisers shorter than four leave the remaining registers at 0, so {0xa5} in r_after also
    // demands that r2 to r4 are 0.
    uint32_t r[4];
    uint64_t w5;
    uint32_t r_after[4];
    uint64_t w5_after;
    // It is 2 where the instruction writes wR5 and 0 where it only reads it.
    uint32_t wcon;
};

class IwmmxtArmTransfer : public testing::TestWithParam<arm_case> {};

TEST_P(IwmmxtArmTransfer, MovesTheValues)
{
    const arm_case &c = GetParam();
    iwmmxt_machine m;
    for (uint32_t i = 0; i < 4; i++)
        m->regs[1 + i] = c.r[i];
    m.set_wr(5, c.w5);
    EXPECT_EQ(m.execute(c.instruction), 1u);
    EXPECT_FALSE(m.undefined());
    // All four registers are compared, so a transfer that disturbs a neighbour of its target fails
    // as well.
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(m->regs[1 + i], c.r_after[i]) << "r" << 1 + i;
    EXPECT_EQ(m.wr(5), c.w5_after) << std::hex << m.wr(5);
    EXPECT_EQ(m.wc(IWMMXT_WCON), c.wcon);
}

// TMOVMSK / TEXTRM Rd(r1), wR5: opc1 ss01.
constexpr uint32_t tmovmsk(uint32_t size) { return iw_transfer(size << 2 | 1, 0, 1, 1, 5, 0); }
constexpr uint32_t textrm(uint32_t size, uint32_t lane, bool is_signed)
{
    // The lane number takes the low three bits and bit 3 asks for sign extension: textrm(0, 5,
    // true) passes 13.
    return iw_transfer(size << 2 | 1, 0, 3, 1, 5, lane | (is_signed ? 8 : 0));
}
// TBCST / TINSR wR5, r1: size in bits 7-6.
constexpr uint32_t tbcst(uint32_t size) { return iw_transfer(4, 0, size << 1, 1, 5, 0); }
// The lane goes into the low bits, as in TEXTRM, but there is no sign bit because the lane is
// written and not widened.
constexpr uint32_t tinsr(uint32_t size, uint32_t lane) { return iw_transfer(6, 0, size << 1, 1, 5, lane); }
// TMIA family: wR5 += r1 (Rm) x r2 (Rs) by variant bits 19-16.
constexpr uint32_t tmia(uint32_t variant, uint32_t rm = 1, uint32_t rs = 2)
{
    // Rs goes in from bit 12, the accumulator number from bit 5 and Rm from bit 0. tmia(0) with
    // its defaults is 0xee2020b1.
    return 0xee200010u | variant << 16 | rs << 12 | 5u << 5 | rm;
}

// The sign bits differ at each lane size. From the top the bytes are 80 00 ff 01 7f 80 00 81, so
// their sign bits form 10100101, or 0xa5. The halfwords 8000 ff01 7f80 0081 give 1100, or 0xc, and
// the two words give 10, or 2.
constexpr uint64_t mask_source = 0x8000ff017f800081;

// The products are signed: tmia computes -2 x 3 + 10 = 4. In the halfword variants r1 holds 2 over
// -2 and r2 holds 3 over 4. tmiaph adds both matching products, 6 - 8 + 10 = 8. For the others the
// first letter picks the half of r1 and the second the half of r2: tmiabt is -2 x 3 + 10 = 4 and
// tmiatb is 2 x 4 + 10 = 18. The sum wraps at 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, IwmmxtArmTransfer,
    testing::Values(
        arm_case{"tmcrr", tmcrr(5, 1, 2), {0x11111111, 0x22222222}, 0, {0x11111111, 0x22222222}, 0x2222222211111111, 2},
        arm_case{
            "tmrrc", tmrrc(3, 4, 5), {}, 0x8877665544332211, {0, 0, 0x44332211, 0x88776655}, 0x8877665544332211, 0},
        arm_case{"tmovmsk_bytes", tmovmsk(0), {}, mask_source, {0xa5}, mask_source, 0},
        arm_case{"tmovmsk_halves", tmovmsk(1), {}, mask_source, {0xc}, mask_source, 0},
        arm_case{"tmovmsk_words", tmovmsk(2), {}, mask_source, {2}, mask_source, 0},
        arm_case{"textrm_byte_unsigned", textrm(0, 5, false), {}, mask_source, {0xff}, mask_source, 0},
        arm_case{"textrm_byte_signed", textrm(0, 5, true), {}, mask_source, {0xffffffff}, mask_source, 0},
        arm_case{"textrm_half_signed", textrm(1, 3, true), {}, mask_source, {0xffff8000}, mask_source, 0},
        arm_case{"textrm_half_unsigned", textrm(1, 3, false), {}, mask_source, {0x8000}, mask_source, 0},
        arm_case{"textrm_word", textrm(2, 1, true), {}, mask_source, {0x8000ff01}, mask_source, 0},
        arm_case{"tbcst_byte", tbcst(0), {0x12345678}, 0, {0x12345678}, 0x7878787878787878, 2},
        arm_case{"tbcst_half", tbcst(1), {0x12345678}, 0, {0x12345678}, 0x5678567856785678, 2},
        arm_case{"tbcst_word", tbcst(2), {0x12345678}, 0, {0x12345678}, 0x1234567812345678, 2},
        arm_case{"tinsr_byte", tinsr(0, 6), {0xab}, 0x1111111111111111, {0xab}, 0x11ab111111111111, 2},
        arm_case{"tinsr_half", tinsr(1, 1), {0xffffabcd}, 0x1111111111111111, {0xffffabcd}, 0x11111111abcd1111, 2},
        arm_case{"tinsr_word", tinsr(2, 1), {0xdeadbeef}, 0x1111111111111111, {0xdeadbeef}, 0xdeadbeef11111111, 2},
        arm_case{"tmia", tmia(0), {0xfffffffe, 3}, 10, {0xfffffffe, 3}, 4, 2},
        arm_case{"tmia_wraps", tmia(0), {1, 1}, ~uint64_t{0}, {1, 1}, 0, 2},
        arm_case{
            "tmia_full_width", tmia(0), {0x80000000, 0x80000000}, 0, {0x80000000, 0x80000000}, 0x4000000000000000, 2},
        arm_case{"tmiaph", tmia(8), {0x0002fffe, 0x00030004}, 10, {0x0002fffe, 0x00030004}, 8, 2},
        arm_case{"tmiabb", tmia(12), {0x0002fffe, 0x00030004}, 10, {0x0002fffe, 0x00030004}, 2, 2},
        arm_case{"tmiabt", tmia(13), {0x0002fffe, 0x00030004}, 10, {0x0002fffe, 0x00030004}, 4, 2},
        arm_case{"tmiatb", tmia(14), {0x0002fffe, 0x00030004}, 10, {0x0002fffe, 0x00030004}, 18, 2},
        arm_case{"tmiatt", tmia(15), {0x0002fffe, 0x00030004}, 10, {0x0002fffe, 0x00030004}, 16, 2}),
    case_name());

TEST(IwmmxtArmTransfer, TmovmskIntoR15MovesThePc)
{
    iwmmxt_machine m;
    m.set_wr(5, 0x8080808080808080);
    // Cleared first, so that a refill request seen afterwards can only come from this instruction.
    m->next_action = 0;
    // All eight sign bits are set, so the mask is 0xff. It goes to r15 and acts as a jump, which
    // has to ask for a pipeline refill. TEXTRM into r15 is refused instead.
    m.execute(iw_transfer(1, 0, 1, 15, 5, 0));
    EXPECT_EQ(m->regs[15], 0xffu);
    EXPECT_NE(m->next_action & NEXT_REFILL, 0u);
}

// Control-register transfers.
TEST(IwmmxtControl, IdentificationReadsAndIgnoresWrites)
{
    iwmmxt_machine m;
    m.execute(tmrc(2, IWMMXT_WCID));
    EXPECT_EQ(m->regs[2], IWMMXT_ID);
    // A value unlike the identification, so that a write which did get through would be seen.
    m->regs[2] = 0;
    m.execute(tmcr(IWMMXT_WCID, 2));
    EXPECT_EQ(m.wc(IWMMXT_WCID), IWMMXT_ID);
    EXPECT_EQ(m.wc(IWMMXT_WCON), 0u);
}

struct control_case {
    const char *name;
    uint32_t target;
    uint32_t value;
    uint32_t stored;
    // Not looked at when the target is wCon itself, since stored already covers that register.
    uint32_t wcon_after;
};

class IwmmxtControlWrite : public testing::TestWithParam<control_case> {};

TEST_P(IwmmxtControlWrite, StoresByRegister)
{
    const control_case &c = GetParam();
    iwmmxt_machine m;
    // Bit 1 is set beforehand, so the wCon cases have something to clear and the others show that
    // bit 0 is added to it, giving 3.
    m.wc(IWMMXT_WCON) = 2;
    m->regs[4] = c.value;
    EXPECT_EQ(m.execute(tmcr(c.target, 4)), 1u);
    EXPECT_EQ(m.wc(c.target), c.stored);
    if (c.target != IWMMXT_WCON)
        EXPECT_EQ(m.wc(IWMMXT_WCON), c.wcon_after);
    // Reads the register back through the matching instruction and a different ARM register, so
    // both directions must agree on the stored value.
    m.execute(tmrc(6, c.target));
    EXPECT_EQ(m->regs[6], c.stored);
}

// Writing wCon clears the bits that are 1 in the value: 2 with 3 written becomes 0, and with 1
// written stays 2. wCSSF keeps eight bits, so 0x1ff is stored as 0xff.
INSTANTIATE_TEST_SUITE_P(Cases, IwmmxtControlWrite,
                         testing::Values(control_case{"wcon_clears_written_bits", IWMMXT_WCON, 3, 0, 0},
                                         control_case{"wcon_keeps_others", IWMMXT_WCON, 1, 2, 2},
                                         control_case{"wcssf_low_byte", IWMMXT_WCSSF, 0x1ff, 0xff, 3},
                                         control_case{"wcasf", IWMMXT_WCASF, 0x12345678, 0x12345678, 3},
                                         control_case{"wcgr3", IWMMXT_WCGR0 + 3, 0xffffffff, 0xffffffff, 3},
                                         control_case{"plain_wc15", 15, 7, 7, 3}),
                         case_name());

// The low two bits of r15 do not reach the control register: 0x800b is stored as 0x8008.
TEST(IwmmxtControl, R15SourceDropsItsLowBits)
{
    iwmmxt_machine m;
    m->regs[15] = 0x800b;
    m.execute(tmcr(IWMMXT_WCGR0, 15));
    EXPECT_EQ(m.wc(IWMMXT_WCGR0), 0x8008u);
}

// TEXTRC, TANDC, TORC: wCASF fields into the CPSR flags.
struct flags_case {
    const char *name;
    uint32_t instruction;
    uint32_t casf;
    uint32_t flags;
};

class IwmmxtFlagsToCpsr : public testing::TestWithParam<flags_case> {};

TEST_P(IwmmxtFlagsToCpsr, ReplacesOnlyTheConditionFlags)
{
    const flags_case &c = GetParam();
    iwmmxt_machine m;
    // Starts with Z and V set, so flags that were merged instead of replaced would show;
    // torc_words_none has to end with all four clear. The low byte 0xd3 must survive.
    set_cpsr(m.state(), 0x500000d3);
    m.wc(IWMMXT_WCASF) = c.casf;
    EXPECT_EQ(m.execute(c.instruction), 1u);
    EXPECT_EQ(get_cpsr(m.state()), c.flags << 28 | 0xd3);
    EXPECT_EQ(m.wc(IWMMXT_WCON), 0u);
}

constexpr uint32_t flags_op(uint32_t kind, uint32_t size, uint32_t low_bits = 0)
{
    // Rd must be 15 and the register field after it 3; the refused cases below change each of them
    // in turn.
    return iw_transfer(size << 2 | 1, 1, kind, 15, 3, low_bits);
}
constexpr uint32_t textrc = 3, tandc = 1, torc = 2;

// Each lane's flags are the top four bits of its part of wCASF. In 0x9abcdef0, byte lane 2 is the
// digit e, halfword lane 3 the 9 and word lane 0 the d. TANDC combines the lanes with AND: the
// bytes of 0xf7fe7fff include 7 and e, which leaves 6. TORC uses OR: the words of 0x80402010
// contribute 8 and 2, which makes a.
INSTANTIATE_TEST_SUITE_P(Cases, IwmmxtFlagsToCpsr,
                         testing::Values(flags_case{"textrc_half_3", flags_op(textrc, 1, 3), 0x9abcdef0, 0x9},
                                         flags_case{"textrc_byte_2", flags_op(textrc, 0, 2), 0x9abcdef0, 0xe},
                                         flags_case{"textrc_word_0", flags_op(textrc, 2, 0), 0x9abcdef0, 0xd},
                                         flags_case{"tandc_bytes", flags_op(tandc, 0), 0xf7fe7fff, 0x6},
                                         flags_case{"tandc_halves", flags_op(tandc, 1), 0xf7fe7fff, 0x7},
                                         flags_case{"tandc_words", flags_op(tandc, 2), 0xf7fe7fff, 0x7},
                                         flags_case{"torc_bytes", flags_op(torc, 0), 0x80402010, 0xf},
                                         flags_case{"torc_halves", flags_op(torc, 1), 0x80402010, 0xf},
                                         flags_case{"torc_words", flags_op(torc, 2), 0x80402010, 0xa},
                                         flags_case{"torc_words_none", flags_op(torc, 2), 0x0f000f00, 0x0}),
                         case_name());

// Most of these are encodings from above with one field put out of range: r15 as an operand, the
// doubleword size 3, or a bit set that must be 0. P, U and W all clear is refused too, although
// the post_unchanged_base load is accepted with U set.
INSTANTIATE_TEST_SUITE_P(
    Transfers, IwmmxtRefused,
    testing::Values(
        refused_case{"tmcrr_r15_low", tmcrr(5, 15, 2)}, refused_case{"tmcrr_r15_high", tmcrr(5, 1, 15)},
        refused_case{"tmrrc_r15", tmrrc(15, 2, 5)}, refused_case{"tmrrc_opcode_bits", tmrrc(1, 2, 5) | 0x10},
        refused_case{"mrrc_coprocessor_1", tmrrc(1, 2, 5) | 0x100},
        refused_case{"post_down_without_write_back", encode(addressing(word_form(1, false), false, false, false))},
        refused_case{"write_back_to_r15_pre",
                     [] {
                         transfer_fields f = addressing(word_form(1), true, true, true);
                         f.rn = 15;
                         return encode(f);
                     }()},
        refused_case{"write_back_to_r15_post",
                     [] {
                         transfer_fields f = addressing(word_form(1, false), false, true, true);
                         f.rn = 15;
                         return encode(f);
                     }()},
        refused_case{"tmovmsk_doubleword", tmovmsk(3)}, refused_case{"tmovmsk_low_bits", tmovmsk(0) | 1},
        refused_case{"textrm_doubleword", textrm(3, 0, false)},
        refused_case{"textrm_into_r15", iw_transfer(1, 0, 3, 15, 5, 0)}, refused_case{"tbcst_doubleword", tbcst(3)},
        refused_case{"tinsr_doubleword", tinsr(3, 0)}, refused_case{"tmia_r15", tmia(0, 15, 2)},
        refused_case{"tmiaph_r15", tmia(8, 1, 15)}, refused_case{"tmcr_low_bits", tmcr(IWMMXT_WCASF, 1) | 2},
        refused_case{"tmrc_into_r15", tmrc(15, IWMMXT_WCASF)}, refused_case{"tmrc_low_bits", tmrc(1, IWMMXT_WCASF) | 4},
        refused_case{"textrc_rd_not_15", iw_transfer(5, 1, 3, 14, 3, 0)},
        refused_case{"textrc_crn_not_3", iw_transfer(5, 1, 3, 15, 2, 0)},
        refused_case{"textrc_bit_3", flags_op(textrc, 1, 8)}, refused_case{"tandc_low_bits", flags_op(tandc, 1, 1)},
        refused_case{"torc_doubleword", flags_op(torc, 3)}),
    case_name());

// The access rule: both coprocessors must be open in the access register.
class IwmmxtAccess : public testing::TestWithParam<uint32_t> {};

TEST_P(IwmmxtAccess, ClosedUnitMakesItsInstructionsUndefined)
{
    // One instruction of each kind: a load, both two-register moves, a data operation, a
    // multiply-accumulate and a control write. Each gets a machine of its own, so no state carries
    // over.
    for (uint32_t instruction : {encode(byte_form(0)), tmcrr(5, 1, 2), tmrrc(1, 2, 5), iw_cdp(0, 1, 4, 0, 1, 2),
                                 tmia(0), tmcr(IWMMXT_WCGR0, 1)}) {
        iwmmxt_machine m;
        m.set_access(GetParam());
        m->regs[1] = 0x4000;
        // A closed unit still claims its instruction and raises the undefined exception itself, so
        // the result is 1 and not the 0 of a decline.
        EXPECT_EQ(m.execute(instruction), 1u) << std::hex << instruction;
        EXPECT_TRUE(m.undefined()) << std::hex << instruction;
        EXPECT_EQ(m.wc(IWMMXT_WCON), 0u) << std::hex << instruction;
        EXPECT_EQ(m.wr(3), 0u) << std::hex << instruction;
    }
}

// Bits 0 and 1 stand for the two coprocessors. One of them alone is not enough, and 0x3ffc opens
// other coprocessors but neither of these.
INSTANTIATE_TEST_SUITE_P(Cpar, IwmmxtAccess, testing::Values(0u, 1u, 2u, 0x3ffcu));

// Instructions that are not the unit's: declined, nothing changes, even with
// the unit closed.
TEST(IwmmxtDeclines, OtherCoprocessorsAndUnassignedEncodings)
{
    for (uint32_t instruction : {
             0xe0810002u,                             // add r0, r1, r2
             0xef123456u,                             // swi
             0xee010210u,                             // mcr p2
             0xee1f0f10u,                             // mrc p15
             0xed910200u,                             // ldc p2
             0xec510200u,                             // mrrc p2
             0xec410200u,                             // mcrr p2
             iw_cdp(4, 0, 0, 0, 1, 2),                // opc1 0100 with opc2 000: nothing
             iw_cdp(12, 0, 1, 0, 1, 2),               // opc1 11xx with opc2 001: nothing
             iw_cdp(0, 0, 5, 0, 1, 2),                // opc2 101 on coprocessor 0: nothing
             iw_transfer(0, 0, 0, 1, 5, 0),           // opc1 0000 bit 4 on coprocessor 0: nothing
             tmia(1), tmia(4), tmia(9),               // TMIA variants that do not exist
         }) {
        // With access 0 the result must still be 0, so whether a word belongs to the unit is
        // decided before access is checked.
        for (uint32_t access : {0u, 3u}) {
            iwmmxt_machine m;
            m.set_access(access);
            m->regs[1] = 0x4000;
            EXPECT_EQ(m.execute(instruction), 0u) << std::hex << instruction;
            EXPECT_EQ(m->stop_cause, 0u) << std::hex << instruction;
            EXPECT_EQ(m.wr(5), 0u);
        }
    }
}

// The executors' pre-test never turns away an instruction the unit would
// take: every word it rejects is declined.
TEST(IwmmxtDeclines, QuickTestAgreesWithTheUnit)
{
    iwmmxt_machine m;
    m.set_access(0);  // no work done for the words the unit does take
    uint32_t rejected = 0;
    for (uint32_t condition : {0xeu, 0xfu})
        for (uint32_t high = 0; high < 256; high++)
            for (uint32_t low = 0; low < 256; low++) {
                // The loops run through bits 27-20 and 11-4, which select the kind of instruction,
                // while the registers stay fixed at 1, 2 and 5. With two conditions that is 131072
                // words.
                uint32_t instruction = condition << 28 | high << 20 | 0x12000 | low << 4 | 5;
                // Agreement is needed in one direction only: the pre-test may let through words
                // that the unit then declines.
                if (iwmmxt_may_claim(instruction))
                    continue;
                rejected++;
                // An assertion, so the first disagreement ends the test instead of being reported
                // thousands of times. One machine serves for the whole loop because a declined
                // word changes nothing.
                ASSERT_EQ(m.execute(instruction), 0u) << std::hex << instruction;
            }
    // A pre-test that accepted everything would skip the whole loop, and the test would pass
    // without checking anything.
    EXPECT_GT(rejected, 0u);
}

TEST(IwmmxtRegisters, InterfaceNumbers0To31)
{
    iwmmxt_machine m;
    m.set_wr(15, 0x0123456789abcdef);
    uint8_t buffer[8];
    // Numbers 0 to 15 are the data registers and 16 to 31 the control registers. The result is the
    // number of bytes moved, 8 or 4, and the low word of a data register comes first.
    EXPECT_EQ(iwmmxt_fetch_register(15, buffer), 8u);
    uint32_t words[2];
    std::memcpy(words, buffer, sizeof words);
    EXPECT_EQ(words[0], 0x89abcdefu);
    EXPECT_EQ(words[1], 0x01234567u);

    EXPECT_EQ(iwmmxt_fetch_register(16, buffer), 4u);
    std::memcpy(words, buffer, 4);
    EXPECT_EQ(words[0], IWMMXT_ID);

    words[0] = 0x11111111;
    words[1] = 0x22222222;
    std::memcpy(buffer, words, sizeof words);
    EXPECT_EQ(iwmmxt_store_register(0, buffer), 8u);
    EXPECT_EQ(m.wr(0), 0x2222222211111111u);
    // Only the first four bytes of the buffer are used, so the control register gets 0x11111111.
    EXPECT_EQ(iwmmxt_store_register(16 + IWMMXT_WCGR0, buffer), 4u);
    EXPECT_EQ(m.wc(IWMMXT_WCGR0), 0x11111111u);
    // The first number past the end moves nothing and returns 0, for reading and writing alike.
    EXPECT_EQ(iwmmxt_fetch_register(32, buffer), 0u);
    EXPECT_EQ(iwmmxt_store_register(32, buffer), 0u);
}

}  // namespace
