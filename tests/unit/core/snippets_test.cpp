// Small ARM programs run through the run entries (see core_harness.h). They
// skip while no executor is built in.
#include <gtest/gtest.h>

#include "support/core_harness.h"

#define REQUIRE_EXECUTOR(result)                          \
    do {                                                  \
        if ((result).executed == 0)                       \
            GTEST_SKIP() << "no executor built in yet";   \
    } while (0)

TEST(CoreSnippets, EveryModeKeepsItsBankedRegisters)
{
    core_machine m;
    m.load_snippet("banks");
    m.start(m.symbol("start"), 0xd3);
    core_run_result r = m.run();
    REQUIRE_EXECUTOR(r);
    ASSERT_TRUE(m.stopped_at_end());
    const uint32_t expected[] = {
        0x81, 0x8c, 0x8d, 0x8e,  // FIQ: R8, R12, R13, R14 of its own
        0x08, 0x0c, 0x2d, 0x2e,  // IRQ: shared R8-R12, own R13, R14
        0x7d,                    // abort R13
        0xbd,                    // undefined R13
        0x08, 0x0c, 0x3d, 0x3e,  // supervisor
        0x08, 0x0c, 0x1d, 0x1e,  // system = user
    };
    uint32_t results = m.symbol("results");
    for (uint32_t i = 0; i < std::size(expected); i++)
        EXPECT_EQ(m.word(results + 4 * i), expected[i]) << "word " << i;
    EXPECT_EQ(m.mode(), MODE_SYSTEM);
    EXPECT_EQ(m.reg(13), 0x1du);
    EXPECT_EQ(get_mode_reg(m.state(), MODE_FIQ, 8), 0x81u);
}

TEST(CoreSnippets, UndefinedInstructionEntryFromUserMode)
{
    core_machine m;
    m.load_snippet("undef_entry");
    m.start(m.symbol("start"), MODE_USER);
    core_run_result r = m.run();
    REQUIRE_EXECUTOR(r);
    ASSERT_TRUE(m.stopped_at_end());
    uint32_t at = m.symbol("undef_at");
    EXPECT_EQ(m.mode(), MODE_UNDEF);
    EXPECT_EQ(m.reg(4), at + 4);                   // link
    EXPECT_EQ(m.reg(5), 0xf0000000u | MODE_USER);  // SPSR: the user CPSR
    EXPECT_EQ(m.reg(6), 0xf0000000u | 0x80 | MODE_UNDEF);
    EXPECT_EQ(m.reg(1), 0u);
}

TEST(CoreSnippets, WidthChangeContinuesInTheOtherExecutor)
{
    core_machine m;
    m.load_snippet("width_change");
    m.start(m.symbol("start"), MODE_SVC);
    core_run_result r = m.run();
    REQUIRE_EXECUTOR(r);
    ASSERT_TRUE(m.stopped_at_end());
    EXPECT_EQ(m.end_address(), m.symbol("end_at"));
    EXPECT_EQ(m.mode(), MODE_SVC26);
    EXPECT_EQ(m.reg(0), 3u);
    EXPECT_EQ(r.executed, 5u);
}

TEST(CoreSnippets, LoadsAndStoresInBothByteOrders)
{
    struct row {
        const char *snippet;
        bool big;
        uint32_t byte0, half2, word4;
    };
    const row rows[] = {
        {"byte_order_le", false, 0x44, 0x1122, 0xaa000000},
        {"byte_order_be", true, 0x11, 0x3344, 0x000000aa},
    };
    for (const row &t : rows) {
        SCOPED_TRACE(t.snippet);
        core_machine m(CORE_DEFAULT_VARIANT, t.big);
        m.load_snippet(t.snippet);
        m.start(m.symbol("start"));
        core_run_result r = m.run();
        REQUIRE_EXECUTOR(r);
        ASSERT_TRUE(m.stopped_at_end());
        EXPECT_EQ(m.word(m.symbol("data")), 0x11223344u);
        EXPECT_EQ(m.reg(2), t.byte0);
        EXPECT_EQ(m.reg(3), t.half2);
        EXPECT_EQ(m.reg(5), t.word4);
    }
}
