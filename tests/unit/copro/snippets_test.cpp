// The coprocessor units under real programs: snippets from
// tests/programs/copro/ run on the core test harness.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "sim/arm/xscale_cp15.h"
#include "sim/arm/xscale_debug.h"
#include "support/core_harness.h"
#include "support/copro_harness.h"

namespace {

// Runs a loaded snippet from `start` in supervisor mode to its end marker.
void run_to_end(core_machine &m)
{
    m.start(m.symbol("start"), MODE_SVC);
    core_run_result r = m.run();
    ASSERT_FALSE(r.timed_out);
    ASSERT_TRUE(m.stopped_at_end()) << "stop cause " << r.stop_cause << " at " << std::hex << r.pc;
}

TEST(CoproSnippets, AlignmentFaultsEnterTheAbortOncePerAccess)
{
    core_machine m(XSCALE_VARIANT);
    m.load_snippet("copro_alignment");
    run_to_end(m);
    EXPECT_EQ(m.reg(10), 2u);      // the word load and the odd halfword store
    EXPECT_EQ(m.reg(4), 0x77u);    // an aborted load writes no register
    EXPECT_EQ(m.reg(11), 0x400u);  // fault status
    EXPECT_EQ(m.reg(12), m.symbol("buffer") + 9);
    // Entered from supervisor mode, not a second time from abort mode.
    EXPECT_EQ(m.reg(9) & 0x1f, MODE_SVC);
    EXPECT_EQ(m.mode(), MODE_SVC);
    EXPECT_EQ(peek_byte(m.state(), m.symbol("buffer") + 1), 0x55u);
    EXPECT_EQ(peek_byte(m.state(), m.symbol("buffer") + 6), 0x55u);
}

TEST(CoproSnippets, ProcessIdMovesCodeAndDataIntoTheSlot)
{
    core_machine m(XSCALE_VARIANT);
    m.load_snippet("copro_process_id");
    std::ifstream file(std::string(ARM_PROGRAM_DIR) + "/core_snippets/copro_process_id.bin", std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(image.empty());
    m.load_bytes(0x06000000, image);
    uint32_t value = m.symbol("value");
    run_to_end(m);
    EXPECT_EQ(m.reg(3), 0x1234u);
    EXPECT_EQ(m.reg(5), 0xaaaau);
    EXPECT_EQ(m.word(0x06000000 + value), 0x1234u);
    EXPECT_EQ(m.word(value), 0xaaaau);
    EXPECT_EQ(m.word(0x02000000), 0x1234u);
}

TEST(CoproSnippets, ClockCounterFollowsTheCycleCount)
{
    core_machine m(XSCALE_VARIANT);
    m.load_snippet("copro_clock");
    run_to_end(m);
    uint32_t counted = m.reg(6), cycles = m.reg(8) - m.reg(7);
    // Counted from the enable up to the loop's last conditional branch.
    EXPECT_GE(counted, 2000u);
    EXPECT_LE(counted, cycles);
    EXPECT_GE(counted + 16, cycles);
    // Divided by 64: the same loop gives a sixty-fourth of the count.
    EXPECT_NEAR(static_cast<double>(m.reg(9)), counted / 64.0, 2.0);
}

TEST(CoproSnippets, TimerInterruptsReachTheInstalledHandlers)
{
    core_machine m(XSCALE_VARIANT);
    m.load_snippet("copro_timer_irq");
    run_to_end(m);
    EXPECT_EQ(m.reg(5), 1u);
    EXPECT_GE(m.reg(7), 1500u);  // beyond one turn of the event wheel
    EXPECT_LT(m.reg(7), 1600u);
    EXPECT_EQ(m.reg(6), 0x101u);  // the FIQ once, then the instruction after the CDP once
    EXPECT_EQ(m->exception_pending, 0u);
}

TEST(CoproSnippets, BreakpointsStopTheRun)
{
    core_machine m(XSCALE_VARIANT);
    m.load_snippet("copro_breakpoints");
    m.start(m.symbol("start"), MODE_SVC);
    uint32_t dcsr = 0;

    core_run_result r = m.run();  // the load from the watched word
    ASSERT_EQ(r.stop_cause, STOP_CAUSE_BREAKPOINT);
    EXPECT_EQ(m.reg(8) & 0x1c, 0u);  // the store before it did not hit
    m->copro.read_reg[14](m.state(), 10, &dcsr);
    EXPECT_EQ(dcsr, 0x80000008u);  // entered by a data breakpoint
    xscale_cp15_write(m.state(), 14, 0, 4, 0);

    r = m.run();  // the conditional instruction at target
    ASSERT_EQ(r.stop_cause, STOP_CAUSE_BREAKPOINT);
    EXPECT_EQ(r.pc, m.symbol("target"));
    m->copro.read_reg[14](m.state(), 10, &dcsr);
    EXPECT_EQ(dcsr, 0x80000004u);  // entered by an instruction breakpoint
    xscale_cp15_write(m.state(), 14, 0, 8, 0);

    r = m.run();
    EXPECT_TRUE(m.stopped_at_end());
    EXPECT_EQ(m.reg(3), 1u);
}

} // namespace
