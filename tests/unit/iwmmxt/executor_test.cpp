// The iWMMXt unit as the executors reach it: instructions in memory, run
// through the run entries, offered only when their condition passes and
// only on XScale variants.
#include "tests/unit/iwmmxt/iwmmxt_machine.h"

namespace {

constexpr uint32_t program = 0x8000;
constexpr uint32_t waddb_2_0_1 = iw_cdp(0, 1, 4, 2, 0, 1);

// r0-r3 as the program's inputs; answers whether the run reached the end.
bool run_program(iwmmxt_machine &m, std::initializer_list<uint32_t> words, uint32_t cpsr = MODE_SVC)
{
    m.write_words(program, words);
    m.start(program, cpsr);
    m->regs[0] = 0x04030201;
    m->regs[1] = 0x80ff7f00;
    m->regs[2] = 0x01010101;
    m->regs[3] = 0x01010101;
    core_run_result run = m.run();
    return run.executed != 0 && m.stopped_at_end();
}

TEST(IwmmxtExecutor, ProgramOpensTheUnitAndAddsBytes)
{
    iwmmxt_machine m;
    m.set_access(0);
    ASSERT_TRUE(run_program(m, {0xe3a08003,  // mov r8, #3
                                0xee0f8f11,  // mcr p15, 0, r8, c15, c1, 0 (coprocessor access)
                                tmcrr(0, 0, 1), tmcrr(1, 2, 3), waddb_2_0_1, tmrrc(4, 5, 2), SNIPPET_END_WORD}));
    EXPECT_EQ(m.reg(4), 0x05040302u);
    EXPECT_EQ(m.reg(5), 0x81008001u);
}

TEST(IwmmxtExecutor, FailingConditionSkipsTheInstruction)
{
    iwmmxt_machine m;
    m.set_wr(0, 0x1111111122222222);
    ASSERT_TRUE(run_program(
        m,
        {(tmcrr(0, 0, 1) & 0x0fffffff) | 0x10000000 /* NE */, tmrrc(4, 5, 0) & 0x0fffffff /* EQ */, SNIPPET_END_WORD},
        MODE_SVC | 0x40000000 /* Z */));
    EXPECT_EQ(m.reg(4), 0x22222222u);
    EXPECT_EQ(m.reg(5), 0x11111111u);
}

TEST(IwmmxtExecutor, ClosedUnitIsUndefinedAtTheInstruction)
{
    iwmmxt_machine m;
    m.set_access(1);
    EXPECT_FALSE(run_program(m, {0xe1a00000 /* nop */, tmcrr(0, 0, 1), SNIPPET_END_WORD}));
    EXPECT_EQ(m.state()->stop_cause, 1 + VECTOR_UNDEFINED / 4);
    EXPECT_EQ(m.end_address(), program + 4);
}

// TEXTRC sets the CPSR flags that the following conditional instructions use.
TEST(IwmmxtExecutor, FlagsFromTheUnitSteerConditions)
{
    iwmmxt_machine m;
    ASSERT_TRUE(run_program(m,
                            {tmcrr(0, 1, 1),                           // wR0 := 0x80ff7f00 twice
                             iw_cdp(0, 1, 4, 2, 0, 0),                 // wR2 := wR0 + wR0 (bytes)
                             iw_transfer(1, 1, 3, 15, 3, 2),           // textrc byte 2: 0xff + 0xff sets N and C
                             0x43a06001 /* movmi r6, #1 */, 0x03a07001 /* moveq r7, #1 */,
                             0x63a08001 /* movvs r8, #1 */, 0x23a09001 /* movcs r9, #1 */, SNIPPET_END_WORD},
                            MODE_SVC | 0x50000000 /* Z and V before */));
    EXPECT_EQ(m.reg(6), 1u);
    EXPECT_EQ(m.reg(7), 0u);
    EXPECT_EQ(m.reg(8), 0u);
    EXPECT_EQ(m.reg(9), 1u);
}

// Every XScale variant offers the instructions to the unit, with or
// without iWMMXt; other variants leave coprocessor 0 empty.
struct variant_case {
    const char *name;
    uint32_t properties;
    bool executes;
};

class IwmmxtVariant : public testing::TestWithParam<variant_case> {};

TEST_P(IwmmxtVariant, DecidesWhetherTheUnitRuns)
{
    const variant_case &c = GetParam();
    iwmmxt_machine m(false, c.properties);
    if (c.properties & VARIANT_XSCALE)
        m.set_access(3);
    bool ended = run_program(m, {tmcrr(0, 0, 1), tmrrc(4, 5, 0), SNIPPET_END_WORD});
    EXPECT_EQ(ended, c.executes);
    if (c.executes) {
        EXPECT_EQ(m.reg(4), 0x04030201u);
        EXPECT_EQ(m.reg(5), 0x80ff7f00u);
    } else {
        EXPECT_EQ(m.end_address(), program);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, IwmmxtVariant,
                         testing::Values(variant_case{"iwmmxt", IWMMXT_VARIANT, true},
                                         variant_case{"xscale_without_iwmmxt",
                                                      VARIANT_V5 | VARIANT_V5E | VARIANT_XSCALE | VARIANT_V6, true},
                                         variant_case{"armv5te", VARIANT_V5 | VARIANT_V5E, false}),
                         case_name());

}  // namespace
