// Small ARM programs run through the run entries (see core_harness.h).
#include <gtest/gtest.h>

#include <string>

#include "support/core_harness.h"

// Runs short ARM and Thumb programs to a stop and compares the registers, modes and memory they
// leave with fixed values. A test loads a named snippet or writes the words itself, starts at an
// address with a chosen CPSR value, runs, and only then reads results, finding addresses through
// the snippet's symbols. The checks that something was executed and that the end was reached are
// fatal, because later comparisons would mean nothing after an early stop. The data abort test is
// the exception: its run is meant to stop elsewhere.
TEST(CoreSnippets, EveryModeKeepsItsBankedRegisters)
{
    core_machine m;
    m.load_snippet("banks");
    // 0xd3 is supervisor mode (0x13) with IRQ and FIQ both masked (0xc0).
    m.start(m.symbol("start"), 0xd3);
    core_run_result r = m.run();
    ASSERT_NE(r.executed, 0u);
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
    // The program stores one word per register it looks at, in the order of the table, so word 8
    // at results + 32 is the abort R13, 0x7d.
    for (uint32_t i = 0; i < std::size(expected); i++)
        EXPECT_EQ(m.word(results + 4 * i), expected[i]) << "word " << i;
    EXPECT_EQ(m.mode(), MODE_SYSTEM);
    EXPECT_EQ(m.reg(13), 0x1du);
    // The run ends in system mode, where R8 is the shared one, so the FIQ copy has to be read
    // through its bank.
    EXPECT_EQ(get_mode_reg(m.state(), MODE_FIQ, 8), 0x81u);
}

TEST(CoreSnippets, UndefinedInstructionEntryFromUserMode)
{
    core_machine m;
    m.load_snippet("undef_entry");
    m.start(m.symbol("start"), MODE_USER);
    core_run_result r = m.run();
    ASSERT_NE(r.executed, 0u);
    ASSERT_TRUE(m.stopped_at_end());
    uint32_t at = m.symbol("undef_at");
    EXPECT_EQ(m.mode(), MODE_UNDEF);
    EXPECT_EQ(m.reg(4), at + 4);                   // link
    EXPECT_EQ(m.reg(5), 0xf0000000u | MODE_USER);  // SPSR: the user CPSR
    // Entry keeps the four condition flags, sets the IRQ mask (0x80) and leaves the FIQ mask
    // (0x40) clear.
    EXPECT_EQ(m.reg(6), 0xf0000000u | 0x80 | MODE_UNDEF);
    EXPECT_EQ(m.reg(1), 0u);
}

TEST(CoreSnippets, WidthChangeContinuesInTheOtherExecutor)
{
    core_machine m;
    m.load_snippet("width_change");
    m.start(m.symbol("start"), MODE_SVC);
    core_run_result r = m.run();
    ASSERT_NE(r.executed, 0u);
    ASSERT_TRUE(m.stopped_at_end());
    EXPECT_EQ(m.end_address(), m.symbol("end_at"));
    EXPECT_EQ(m.mode(), MODE_SVC26);
    EXPECT_EQ(m.reg(0), 3u);
    // Five is the total for the whole run, on both sides of the width change.
    EXPECT_EQ(r.executed, 5u);
}

TEST(CoreSnippets, LoadsAndStoresInBothByteOrders)
{
    struct row {
        const char *snippet;
        bool big;
        uint32_t byte0, half2, word4;
    };
    // With 0x11223344 at data, byte 0 is 0x44 in little-endian order and 0x11 in big-endian. The
    // halfword at offset 2 is 0x1122 or 0x3344. The last column is a word whose byte at the
    // highest address is 0xaa: the top byte in one order, the bottom byte in the other.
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
        ASSERT_NE(r.executed, 0u);
        ASSERT_TRUE(m.stopped_at_end());
        EXPECT_EQ(m.word(m.symbol("data")), 0x11223344u);
        EXPECT_EQ(m.reg(2), t.byte0);
        EXPECT_EQ(m.reg(3), t.half2);
        EXPECT_EQ(m.reg(5), t.word4);
    }
}

TEST(CoreSnippets, TimerEventsInterruptInCycleOrder)
{
    core_machine m;
    m.load_snippet("timer_events");
    m.start(m.symbol("start"), MODE_SVC);  // interrupts enabled
    core_run_result r = m.run();
    ASSERT_NE(r.executed, 0u);
    ASSERT_TRUE(m.stopped_at_end());
    uint32_t log = m.symbol("log");
    EXPECT_EQ(peek_byte(m.state(), log), uint32_t{'F'});
    EXPECT_EQ(peek_byte(m.state(), log + 1), uint32_t{'I'});
    // A zero in third place shows that neither handler logged a second entry.
    EXPECT_EQ(peek_byte(m.state(), log + 2), 0u);
    EXPECT_EQ(m.reg(5), 500u);  // the loop went on around the interrupts
    EXPECT_EQ(m.mode(), MODE_SVC);
    EXPECT_EQ(m->event_count, 0u);
    EXPECT_EQ(m->exception_pending, 0u);
}

TEST(CoreSnippets, ExceptionReturnRestoresTheCpsrFromTheSpsr)
{
    core_machine m;
    m.load_snippet("spsr_return");
    m.start(m.symbol("start"), 0xd3);
    set_mode_reg(m.state(), MODE_USER, 13, 0x7000);
    // start has already entered supervisor mode, so this sets the supervisor R13, while the line
    // before reached the user one through its bank.
    m->regs[13] = 0x6000;
    core_run_result r = m.run();
    ASSERT_NE(r.executed, 0u);
    ASSERT_TRUE(m.stopped_at_end());
    EXPECT_EQ(m.mode(), MODE_USER);
    // Z and C set (0x60000000) with user mode (0x10).
    EXPECT_EQ(m.reg(1), 0x60000010u);
    EXPECT_EQ(m.reg(2), 0x60000010u);
    EXPECT_EQ(m.reg(3), 0x7000u);
    EXPECT_EQ(get_mode_reg(m.state(), MODE_SVC, 13), 0x6000u);
}

TEST(CoreSnippets, DataAbortAtAnEmptyVectorStopsTheRun)
{
    core_machine m;
    m.load_snippet("store_abort");
    m.start(m.symbol("start"), 0xd3);
    core_run_result r = m.run();
    ASSERT_NE(r.executed, 0u);
    EXPECT_EQ(r.stop_cause, 5u);
    EXPECT_EQ(m->run_mode, RUN_MODE_STOP);
    EXPECT_EQ(m->cur_mode, MODE_ABORT);
    // The link register of a data abort is the address of the faulting instruction plus 8.
    EXPECT_EQ(m->regs[14], m.symbol("store_at") + 8);
    // The run began in 32-bit supervisor mode, yet the saved mode is the 26-bit one: the program
    // changed width before the store that aborts.
    EXPECT_EQ(get_spsr(m.state(), MODE_ABORT) & 0x1f, MODE_SVC26);
    EXPECT_EQ(get_mode_reg(m.state(), MODE_SVC26, 2), 0u);
}

// Code and data that straddle the 64 KB page edge at 0x20000.
TEST(CoreSnippets, ProgramsRunAcrossAPageEdge)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        core_machine m(CORE_DEFAULT_VARIANT, big);
        // Thumb: movs r0,#1 | adds r0,#2 | (next page) adds r0,#3 | end
        m.write_halves(0x1fffc, {0x2001, 0x3002, 0x3003, SNIPPET_END_THUMB_HALF});
        // 0x20 is the Thumb bit; the second start below leaves it out to return the same machine
        // to ARM state.
        m.start(0x1fffc, 0x20 | MODE_SVC);
        core_run_result thumb = m.run();
        ASSERT_NE(thumb.executed, 0u);
        ASSERT_TRUE(m.stopped_at_end());
        EXPECT_EQ(m.reg(0), 6u);
        EXPECT_EQ(m.end_address(), 0x20002u);

        // ARM: a block load and a store across the edge.
        m.write_words(0x2fff8, {11, 22, 33, 44});
        // The ldr finds its literal at 0x8000 + 8 + 12 = 0x8014, the sixth word. The ldm then
        // loads 11 and 22 from below the edge at 0x30000 and 33 and 44 from above it, and the add
        // gives 11 + 44 = 55.
        m.write_words(0x8000, {
                                  0xe59f000c,  // ldr r0, [pc, #12]   (0x2fff8)
                                  0xe890001e,  // ldm r0, {r1-r4}
                                  0xe0815004,  // add r5, r1, r4
                                  0xe5805006,  // str r5, [r0, #6]    (0x2fffe: word at 0x2fffc)
                                  SNIPPET_END_WORD,
                                  0x0002fff8,
                              });
        m.start(0x8000, MODE_SVC);
        core_run_result arm = m.run();
        ASSERT_NE(arm.executed, 0u);
        ASSERT_TRUE(m.stopped_at_end());
        EXPECT_EQ(m.reg(2) + m.reg(3), 55u);
        EXPECT_EQ(m.word(0x2fffc), 55u);
        // The store to 0x2fffe is rounded down to 0x2fffc, so it replaces 22 and must not spill
        // into the next page.
        EXPECT_EQ(m.word(0x30000), 33u);
    }
}

TEST(CoreSnippets, XScaleInterruptHeldOffAtTheControllerLetsTheProgramRun)
{
    core_machine m(VARIANT_V5 | VARIANT_V5E | VARIANT_XSCALE);
    m.load_snippet("xscale_held_irq");
    m.start(m.symbol("start"), MODE_SVC);
    // If the held interrupt were taken again and again the program would not finish; the limit
    // turns that into a failure.
    m.set_time_limit(2000);
    core_run_result r = m.run();
    ASSERT_NE(r.executed, 0u);
    ASSERT_FALSE(r.timed_out);
    ASSERT_TRUE(m.stopped_at_end());
    uint32_t log = m.symbol("log");
    std::string seen;
    // Four bytes are looked at for three expected letters, so a surplus entry would show in the
    // comparison.
    for (uint32_t i = 0; i < 4 && peek_byte(m.state(), log + i) != 0; i++)
        seen += static_cast<char>(peek_byte(m.state(), log + i));
    EXPECT_EQ(seen, "LIE");
    EXPECT_EQ(m.reg(5), 100u);
}
