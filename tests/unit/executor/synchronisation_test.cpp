// ARMv6 synchronisation on the single processor: LDREX and STREX (the
// exclusive monitor's outcomes, faults, cycles equal to those of LDR and
// STR) and the barrier operations of the system coprocessor.
#include "exec_support.h"

namespace {

constexpr uint32_t DATA = 0x10000;
constexpr uint32_t LDREX_R0_R1 = 0xe1910f9f;      // ldrex r0, [r1]
constexpr uint32_t STREX_R2_R3_R1 = 0xe1812f93;   // strex r2, r3, [r1]
constexpr uint32_t STREX_R2_R3_R4 = 0xe1842f93;   // strex r2, r3, [r4]
constexpr uint32_t LDR_R0_R1 = 0xe5910000;        // ldr r0, [r1]
constexpr uint32_t STR_R3_R1 = 0xe5813000;        // str r3, [r1]

TEST(Exclusives, MonitorOutcomes)
{
    struct {
        const char *text;
        std::vector<uint32_t> words;
        uint32_t status;  // r2 after
        uint32_t word;    // at DATA after
    } cases[] = {
        {"strex after a matching ldrex stores and answers 0", {LDREX_R0_R1, STREX_R2_R3_R1}, 0, 0xcafe},
        {"strex without ldrex answers 1 and stores nothing", {STREX_R2_R3_R1}, 1, 7},
        {"strex to another address fails", {LDREX_R0_R1, STREX_R2_R3_R4}, 1, 7},
        {"a second strex fails", {LDREX_R0_R1, STREX_R2_R3_R1, 0xe3a03005 /* mov r3, #5 */, STREX_R2_R3_R1}, 1, 0xcafe},
        {"a failed strex clears the mark", {LDREX_R0_R1, STREX_R2_R3_R4, STREX_R2_R3_R1}, 1, 7},
        {"a plain store leaves the mark", {LDREX_R0_R1, 0xe5845000 /* str r5, [r4] */, STREX_R2_R3_R1}, 0, 0xcafe},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        core_machine m(ARMV6);
        m.write_words(DATA, {7, 9});
        run_arm(m, c.words, {{1, DATA}, {2, 0x55}, {3, 0xcafe}, {4, DATA + 4}});
        ASSERT_TRUE(m.stopped_at_end());
        EXPECT_EQ(m.reg(0), c.words[0] == LDREX_R0_R1 ? 7u : 0u);
        EXPECT_EQ(m.reg(2), c.status);
        EXPECT_EQ(m.word(DATA), c.word);
    }
}

// A reset clears the mark: the STREX after it fails.
TEST(Exclusives, ResetClearsTheMark)
{
    core_machine m(ARMV6);
    m.write_words(DATA, {7});
    run_arm(m, {LDREX_R0_R1}, {{1, DATA}});
    ASSERT_TRUE(m.stopped_at_end());
    reset_cpu(m.state());
    run_arm(m, {STREX_R2_R3_R1}, {{1, DATA}, {3, 0xcafe}});
    ASSERT_TRUE(m.stopped_at_end());
    EXPECT_EQ(m.reg(2), 1u);
    EXPECT_EQ(m.word(DATA), 7u);
}

// Misaligned addresses abort; R15 in a register field is undefined; before
// ARMv6 the encodings stay what they were (no store happens).
TEST(Exclusives, FaultsAndOtherVariants)
{
    core_machine a(ARMV6);
    run_arm(a, {LDREX_R0_R1}, {{1, DATA + 2}});
    EXPECT_TRUE(a.aborted());
    core_machine b(ARMV6);
    run_arm(b, {LDREX_R0_R1, STREX_R2_R3_R1}, {{1, DATA}});
    ASSERT_TRUE(b.stopped_at_end());
    run_arm(b, {STREX_R2_R3_R1}, {{1, DATA + 1}});
    EXPECT_TRUE(b.aborted());
    core_machine c(ARMV6);
    run_arm(c, {0xe19f0f9f /* ldrex r0, [pc] */});
    EXPECT_TRUE(c.undefined());
    core_machine d(ARMV6);
    run_arm(d, {0xe181ff93 /* strex pc, r3, [r1] */}, {{1, DATA}});
    EXPECT_TRUE(d.undefined());
    core_machine e(ARMV5TE);
    e.write_words(DATA, {7});
    run_arm(e, {LDREX_R0_R1, STREX_R2_R3_R1}, {{1, DATA}, {3, 0xcafe}});
    ASSERT_TRUE(e.stopped_at_end());
    EXPECT_EQ(e.word(DATA), 7u);
}

// LDREX counts as LDR, STREX (either outcome) as STR.
TEST(Exclusives, CyclesOfLoadsAndStores)
{
    struct {
        const char *text;
        std::vector<uint32_t> exclusive, plain;
    } cases[] = {
        {"ldrex", {LDREX_R0_R1}, {LDR_R0_R1}},
        {"ldrex, strex", {LDREX_R0_R1, STREX_R2_R3_R1}, {LDR_R0_R1, STR_R3_R1}},
        {"failing strex", {STREX_R2_R3_R1}, {STR_R3_R1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        core_machine m(ARMV6);
        run_arm(m, c.exclusive, {{1, DATA}});
        ASSERT_TRUE(m.stopped_at_end());
        core_machine n(ARMV6);
        run_arm(n, c.plain, {{1, DATA}});
        ASSERT_TRUE(n.stopped_at_end());
        EXPECT_EQ(m->nonseq_cycles, n->nonseq_cycles);
        EXPECT_EQ(m->seq_cycles, n->seq_cycles);
        EXPECT_EQ(m->internal_cycles, n->internal_cycles);
    }
}

// The barriers are accepted in user mode too on the ARMv6 machines (with
// the XScale system coprocessor, as the shell's default, and without);
// before ARMv6 XScale refuses them in user mode, and other operations of
// register 7 stay refused there.
TEST(Barriers, AcceptedOnArmv6)
{
    constexpr uint32_t USER = MODE_USER;
    const uint32_t barriers[] = {0xee070fba /* c7, c10, 5 */, 0xee070f9a /* c7, c10, 4 */, 0xee070f95 /* c7, c5, 4 */};
    for (uint32_t variant : {ARMV6, ARMV6 | VARIANT_XSCALE}) {
        for (uint32_t insn : barriers) {
            SCOPED_TRACE(testing::Message() << std::hex << variant << " " << insn);
            core_machine m(variant);
            run_arm(m, {insn, 0xe3a00005 /* mov r0, #5 */}, {}, USER);
            ASSERT_TRUE(m.stopped_at_end());
            EXPECT_EQ(m.reg(0), 5u);
        }
    }
    core_machine x(XSCALE);
    run_arm(x, {barriers[0]}, {}, USER);
    EXPECT_TRUE(x.undefined());
    core_machine y(ARMV6 | VARIANT_XSCALE);
    run_arm(y, {0xee070f3a /* c7, c10, 1 */}, {}, USER);
    EXPECT_TRUE(y.undefined());
}

}  // namespace
