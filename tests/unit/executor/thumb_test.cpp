// Thumb: translation of every format into its ARM word, the forms run
// directly from the halfword, the branches the translator executes itself,
// the ARMv6 extends and unknown encodings.
#include "sim/arm/thumb.h"

#include <tuple>
#include <vector>

#include "exec_support.h"

namespace {

// Expected ARM words: the equivalent ARM instruction as the assembler
// encodes it, or (where the translation fixes fields the assembler would
// leave zero or encode otherwise) as the translation templates give it.
const struct {
    uint16_t thumb;
    uint32_t arm;
    const char *text;
} translations[] = {
    {0x00c8, 0xe1b00181, "lsls r0, r1, #3"},
    {0x0808, 0xe1b00021, "lsrs r0, r1, #32"},
    {0x105a, 0xe1b020c3, "asrs r2, r3, #1"},
    {0x1888, 0xe0910002, "adds r0, r1, r2"},
    {0x1ec8, 0xe2510003, "subs r0, r1, #3"},
    {0x23c8, 0xe3b330c8, "movs r3, #200"},
    {0x2bc8, 0xe35330c8, "cmp r3, #200"},
    {0x33c8, 0xe29330c8, "adds r3, #200"},
    {0x3b01, 0xe2533001, "subs r3, #1"},
    {0x4008, 0xe0100001, "ands r0, r1"},
    {0x4148, 0xe0b00001, "adcs r0, r1"},
    {0x4088, 0xe1b00110, "lsls r0, r1"},
    {0x41c8, 0xe1b00170, "rors r0, r1"},
    {0x4248, 0xe2710000, "negs r0, r1"},
    {0x428a, 0xe1522001, "cmp r2, r1"},
    {0x4348, 0xe0100091, "muls r0, r1, r0"},
    {0x43c8, 0xe1f00001, "mvns r0, r1"},
    {0x4388, 0xe1d00001, "bics r0, r1"},
    {0x4488, 0xe0888001, "add r8, r1"},
    {0x4588, 0xe1588001, "cmp r8, r1"},
    {0x4688, 0xe1a88001, "mov r8, r1"},
    {0x448f, 0xe081f00f, "add pc, r1: the PC as second operand"},
    {0x4408, 0xe0800001, "add r0, r1 of two low registers (ARMv6)"},
    {0x4606, 0xe1a66000, "mov r6, r0 of two low registers (ARMv6)"},
    {0x4708, 0xe12fff11, "bx r1"},
    {0x4788, 0xe12fff31, "blx r1"},
    {0x4802, 0xe59f0008, "ldr r0, [pc, #8]"},
    {0x5088, 0xe7810002, "str r0, [r1, r2]"},
    {0x5c88, 0xe7d10002, "ldrb r0, [r1, r2]"},
    {0x5e88, 0xe19100f2, "ldrsh r0, [r1, r2]"},
    {0x5288, 0xe18100b2, "strh r0, [r1, r2]"},
    {0x5688, 0xe19100d2, "ldrsb r0, [r1, r2]"},
    {0x6848, 0xe5910004, "ldr r0, [r1, #4]"},
    {0x7148, 0xe5c10005, "strb r0, [r1, #5]"},
    {0x88c8, 0xe1d100b6, "ldrh r0, [r1, #6]"},
    {0x87c8, 0xe1c103be, "strh r0, [r1, #62]"},
    {0x9002, 0xe58d0008, "str r0, [sp, #8]"},
    {0x98ff, 0xe59d03fc, "ldr r0, [sp, #1020]"},
    {0xa002, 0xe28f0f02, "add r0, pc, #8"},
    {0xa802, 0xe28d0f02, "add r0, sp, #8"},
    {0xb002, 0xe28ddf02, "add sp, #8"},
    {0xb082, 0xe24ddf02, "sub sp, #8"},
    {0xb501, 0xe92d4001, "push {r0, lr}"},
    {0xbd01, 0xe8bd8001, "pop {r0, pc}"},
    {0xb482, 0xe92d0082, "push {r1, r7}"},
    {0xc105, 0xe8a10005, "stmia r1!, {r0, r2}"},
    {0xc901, 0xe8b10001, "ldmia r1!, {r0}"},
    {0xdfab, 0xef0000ab, "svc #0xab"},
    {0xdf18, 0xef180000, "svc #0x18: the monitor's breakpoint"},
    {0xdffe, 0xef180000, "svc #0xfe: the monitor's breakpoint"},
    {0xbe12, 0xe1200172, "bkpt #0x12"},
};

TEST(Thumb, TranslationOfEveryFormat)
{
    for (bool big : {false, true}) {
        core_machine m(ARMV6, big);
        for (const auto &t : translations) {
            SCOPED_TRACE(testing::Message() << t.text << (big ? " (big-endian)" : ""));
            const uint32_t fetched = big ? uint32_t{t.thumb} << 16 : t.thumb;
            uint32_t out = 0;
            EXPECT_EQ(translate_thumb(m.state(), CODE, fetched, &out), uint32_t{THUMB_TRANSLATED});
            EXPECT_EQ(out, t.arm);
        }
    }
}

// Encodings that need a later architecture, and ones no variant knows.
TEST(Thumb, UndefinedByArchitecture)
{
    struct {
        uint16_t thumb;
        uint32_t variant;
        const char *output;
    } cases[] = {
        {0x4788, ARMV4, ""},                                      // blx r1 before ARMv5
        {0xbe12, ARMV4, ""},                                      // bkpt before ARMv5
        {0xb248, ARMV5TE, ""},                                    // sxtb before ARMv6
        {0x4408, ARMV5TE, ""},                                    // add of two low registers
        {0x4508, ARMV6, "Unhandled v6 thumb insn: 4508\n"},  // cmp of two low registers
        {0xb100, ARMV6, "Unhandled v6 thumb insn: b100\n"},
        {0xde00, ARMV6, "Unhandled v6 thumb insn: de00\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.thumb);
        core_machine m(c.variant);
        uint32_t out = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(translate_thumb(m.state(), CODE, c.thumb, &out), uint32_t{THUMB_UNDEFINED});
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    }
}

TEST(Thumb, ExtendsOnArmV6)
{
    struct {
        uint16_t thumb;
        uint32_t result;
    } cases[] = {{0xb248, 0xffffff80}, {0xb2c8, 0x80}, {0xb208, 0xffff8080}, {0xb288, 0x8080}};
    for (const auto &c : cases) {
        core_machine m(ARMV6);
        run_thumb(m, {c.thumb}, {{1, 0x12348080}});
        ASSERT_TRUE(m.stopped_at_end());
        EXPECT_EQ(m.reg(0), c.result) << std::hex << c.thumb;
    }
}

// The same halfword on one state after the variant changes: what the
// executor kept for it under the old variant goes with the change. ADD of
// two low registers runs as an ARM word on ARMv6 and is undefined before.
TEST(Thumb, AddOfLowRegistersFollowsAChangeOfVariant)
{
    core_machine m(ARMV6);
    for (const uint32_t variant : {ARMV6, ARMV5TE, ARMV6}) {
        SCOPED_TRACE(testing::Message() << std::hex << "variant " << variant);
        select_processor(m.state(), variant);
        for (int pass = 0; pass < 2; pass++) {
            run_thumb(m, {0x2505, 0x4408, 0x3d01, 0xd1fc}, {{0, 0}, {1, 3}});  // add r0, r1 five times
            if (variant == ARMV6) {
                ASSERT_TRUE(m.stopped_at_end());
                EXPECT_EQ(m.reg(0), 15u);
            } else {
                EXPECT_TRUE(m.undefined());
                EXPECT_EQ(m.end_address(), CODE + 2);
            }
        }
    }
}

TEST(Thumb, ConditionalAndUnconditionalBranches)
{
    // beq .+4 over "movs r0, #1"; b .+4 over the same
    for (auto [halves, z, r0] :
         {std::tuple{0xd000u, 1u, 0u}, std::tuple{0xd000u, 0u, 1u}, std::tuple{0xe000u, 0u, 0u}}) {
        core_machine m;
        run_thumb(m, {static_cast<uint16_t>(halves), 0x2001}, {{0, 0}}, MODE_SVC | 0x20 | z << 30);
        ASSERT_TRUE(m.stopped_at_end());
        EXPECT_EQ(m.reg(0), r0);
    }
}

// Every condition on every combination of flags, as the ARM condition
// decides it: "b<cond> over movs r0, #1" against "mov<cond> r0, #1".
TEST(Thumb, ConditionalBranchesDecideAsArmConditions)
{
    core_machine thumb, arm;
    for (uint32_t cond = 0; cond < 14; cond++) {
        for (uint32_t flags = 0; flags < 16; flags++) {
            run_thumb(thumb, {static_cast<uint16_t>(0xd000 | cond << 8), 0x2001}, {{0, 0}},
                      MODE_SVC | 0x20 | flags << 28);
            run_arm(arm, {cond << 28 | 0x03a00001}, {{0, 0}}, MODE_SVC | flags << 28);
            ASSERT_TRUE(thumb.stopped_at_end() && arm.stopped_at_end());
            EXPECT_EQ(thumb.reg(0), 1 - arm.reg(0)) << "condition " << cond << " flags " << flags;
        }
    }
}

// Straight from Thumb into ARM code whose first instruction is one the
// threaded steps leave to the loop (the unconditional space, here BLX back
// to Thumb): it runs as ARM.
TEST(Thumb, InterworkingIntoAnUnconditionalArmInstruction)
{
    core_machine m(ARMV5TE);
    m.write_words(CODE + 8, {0xfa000000, SNIPPET_END_WORD});   // blx CODE + 16
    m.write_halves(CODE + 16, {0x2007, SNIPPET_END_THUMB_HALF});  // movs r0, #7
    run_thumb(m, {0x2000, 0xf000, 0xe802});                       // movs r0, #0; blx CODE + 8
    ASSERT_TRUE(m.stopped_at_end());
    EXPECT_EQ(m.end_address(), CODE + 18);
    EXPECT_EQ(m.reg(0), 7u);
    EXPECT_EQ(m.reg(14), CODE + 12);
}

// ADD PC, Rm (as in compiled switch tables) adds to the unaligned
// address + 4; ADR and PC-relative loads use the word-aligned PC.
TEST(Thumb, AddToPcUsesTheUnalignedPc)
{
    core_machine m;
    // nop; add pc, r1; then three "adds r0, #1": only the last one runs
    run_thumb(m, {0x46c0, 0x448f, 0x3001, 0x3001, 0x3001}, {{0, 0}, {1, 2}});
    ASSERT_TRUE(m.stopped_at_end());
    EXPECT_EQ(m.reg(0), 1u);
}

// PC-relative loads use the word-aligned PC.
TEST(Thumb, PcRelativeLoadFromAnUnalignedAddress)
{
    core_machine m;
    m.write_words(CODE + 8, {0x12345678});
    run_thumb(m, {0x46c0, 0x4801}, {{0, 0}});  // nop; ldr r0, [pc, #4]
    ASSERT_TRUE(m.stopped_at_end());
    EXPECT_EQ(m.reg(0), 0x12345678u);
}

}  // namespace

// Stores into the two halfwords already fetched do not change what runs;
// one into the halfword after them does.
TEST(Thumb, StoresIntoThePipeline)
{
    for (bool big : {false, true}) {
        core_machine m(ARMV5TE, big);
        // strh r1, [r2]; strh r1, [r2, #4]; three "adds r0, #1", the first
        // and the last of them overwritten with "adds r0, #4"
        run_thumb(m, {0x8011, 0x8091, 0x3001, 0x3001, 0x3001}, {{0, 0}, {1, 0x3004}, {2, CODE + 4}});
        ASSERT_TRUE(m.stopped_at_end());
        EXPECT_EQ(m.reg(0), 6u) << (big ? "big-endian" : "little-endian");
    }
}

// The forms that run directly from the halfword against their ARM words:
// for a spread of halfwords of every such form (those that do not read the
// PC), run the halfword in Thumb state and its ARM word in ARM state from
// the same registers, flags and memory; the registers, flags, cycles and
// memory must come out the same.
TEST(Thumb, DirectFormsMatchTheirArmWords)
{
    constexpr uint32_t DATA = 0x20000, STACK = 0x30000;
    // Two register sets: operands for the flags (carries, overflows, zero,
    // shifts), and addresses in the data areas (unaligned ones too).
    const uint32_t operands[8] = {0, 1, 0x7fffffff, 0x80000000, 0xffffffff, 0x12345678, 0x80000001, 0xfffffffe};
    const uint32_t addresses[8] = {DATA, DATA + 1, DATA + 2, DATA + 3, DATA + 0x7e, 0x105, 0x122, DATA - 0x40};
    // The areas the transfers reach (sums of two addresses too), filled
    // with a pattern that has both signs in every byte and halfword lane.
    const std::pair<uint32_t, uint32_t> areas[] = {
        {0x100, 0x400}, {DATA - 0x100, DATA + 0x200}, {STACK, STACK + 0x400}, {2 * DATA - 0x100, 2 * DATA + 0x200}};
    auto memory_image = [&](core_machine &m) {
        std::vector<uint32_t> words;
        for (auto [from, to] : areas)
            for (uint32_t a = from; a < to; a += 4)
                words.push_back(m.word(a));
        return words;
    };
    struct outcome {
        std::vector<uint32_t> regs, memory;
        uint32_t flags, seq, nonseq, internal;
        bool operator==(const outcome &) const = default;
    };
    // One machine per state, run again for every case (the cycle counts as
    // differences).
    auto run = [&](core_machine &m, bool thumb, uint32_t word, const uint32_t *values, uint32_t flags) {
        for (auto [from, to] : areas)
            for (uint32_t a = from; a < to; a += 4)
                m.write_words(a, {(a & 4) ? 0x7f80ff00u ^ a : 0x80ff7f00u ^ a});
        const reg_values regs = {{0, values[0]},   {1, values[1]}, {2, values[2]},   {3, values[3]}, {4, values[4]},
                                 {5, values[5]},   {6, values[6]}, {7, values[7]},   {8, 0x11},      {9, 0x80000000},
                                 {10, 0xffffffff}, {11, 7},        {12, 0x7fffffff}, {13, STACK},    {14, 0x40}};
        const uint32_t cpsr = MODE_SVC | flags << 28 | (thumb ? 0x20 : 0);
        const cycle_counts before = cycles_of(m);
        if (thumb)
            run_thumb(m, {static_cast<uint16_t>(word)}, regs, cpsr);
        else
            run_arm(m, {word}, regs, cpsr);
        EXPECT_TRUE(m.stopped_at_end());
        const cycle_counts after = cycles_of(m);
        outcome o{{},
                  memory_image(m),
                  flags_of(m),
                  after.seq - before.seq,
                  after.nonseq - before.nonseq,
                  after.internal - before.internal};
        for (uint32_t r = 0; r < 15; r++)
            o.regs.push_back(m.reg(r));
        return o;
    };

    for (auto [variant, big] : {std::pair{ARMV5TE, false}, std::pair{XSCALE, true}}) {
        core_machine thumb_machine(variant, big), arm_machine(variant, big);
        int checked = 0;
        for (uint32_t h = 0; h < 0x10000; h += 61) {
            const uint32_t form = thumb_table_entry(thumb_machine.state(), h);
            if (form >= THUMB_FORM_END || form == THUMB_ENTRY_TRANSLATOR || form == THUMB_LDR_PC ||
                form == THUMB_ADD_PC || form >= THUMB_B)
                continue;
            const bool transfer = form >= THUMB_STR_REG && form <= THUMB_LDR_SP;
            const uint32_t flags = (h >> 5) & 15;
            SCOPED_TRACE(testing::Message() << std::hex << "halfword " << h << " variant " << variant);
            const uint32_t word = thumb_arm_word(thumb_machine.state(), h);
            const outcome thumb = run(thumb_machine, true, h, transfer ? addresses : operands, flags);
            const outcome arm = run(arm_machine, false, word, transfer ? addresses : operands, flags);
            EXPECT_EQ(thumb.regs, arm.regs);
            EXPECT_EQ(thumb.flags, arm.flags);
            EXPECT_TRUE(thumb.memory == arm.memory);
            EXPECT_EQ(std::tuple(thumb.seq, thumb.nonseq, thumb.internal),
                      std::tuple(arm.seq, arm.nonseq, arm.internal));
            checked++;
        }
        EXPECT_GT(checked, 500);
    }
}
