// Timer interrupts land on the same instruction and cycle whichever way the
// executor runs while one is pending: threaded with a cycle budget, or the
// checked loop that polls the event wheel before every instruction (which
// it takes whenever a poll hook is set).
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <set>
#include <string>

#include "support/core_harness.h"
#include "support/copro_harness.h"

using poll_hook_fn = void (*)(int);
extern poll_hook_fn poll_hook;

namespace {

// Everything a landing can change.
struct landing {
    std::array<uint32_t, 16> regs;
    uint32_t cpsr, seq, nonseq, internal, copro, count, event_now, event_count, taken_at, taken_total;
    bool operator==(const landing &) const = default;
};

void PrintTo(const landing &l, std::ostream *out)
{
    *out << std::hex << "{regs";
    for (uint32_t r : l.regs)
        *out << " " << r;
    *out << " cpsr " << l.cpsr << std::dec << " counts " << l.seq << "/" << l.nonseq << "/" << l.internal << "/"
         << l.copro << " #" << l.count << " wheel " << l.event_now << "/" << l.event_count << " taken at " << std::hex
         << l.taken_at << std::dec << " cycle " << l.taken_total << "}";
}

// Poll hook of the reference runs: sets nothing, only keeps the checked loop.
void ignore_poll(int) {}

// A core to land on: the variant, the byte order (the snippets are built
// for each), the mode to start in, and whether it has the XScale units and
// Thumb.
struct core_kind {
    const char *name;  // of the test case
    uint32_t variant;
    bool big_endian;
    uint32_t mode;
    bool xscale, thumb;
};

void PrintTo(const core_kind &core, std::ostream *out) { *out << core.name; }

const core_kind cores[] = {
    {"XScale", XSCALE_VARIANT, false, MODE_SVC, true, true},
    {"XScaleBigEndian", XSCALE_VARIANT, true, MODE_SVC, true, true},
    {"PlainArmv4t", VARIANT_V4, false, MODE_SVC, false, true},
    {"PlainArmv5teBigEndian", VARIANT_V4 | VARIANT_V5 | VARIANT_V5E, true, MODE_SVC, false, true},
    {"Bits26", VARIANT_26BIT_ONLY, false, MODE_SVC26, false, false},
    {"Bits26BigEndian", VARIANT_26BIT_ONLY, true, MODE_SVC26, false, false},
    {"Armv4InA26BitMode", VARIANT_V4, false, MODE_SVC26, false, false},
};

// The snippet `stem` as built for the core's byte order.
std::string snippet_for(const core_kind &core, const std::string &stem)
{
    return core.big_endian ? stem + "_be" : stem;
}

landing run_landing(const core_kind &core, const std::string &snippet, uint32_t delay, uint32_t rounds, bool checked)
{
    copro_machine m(core.variant, core.big_endian);  // the timer's registers afresh
    m.load_snippet(snippet);
    m.write_words(m.symbol("delay"), {delay});
    m.write_words(m.symbol("rounds"), {rounds});
    m.write_words(m.symbol("xscale"), {core.xscale ? 1u : 0u});
    m.write_words(m.symbol("arm_only"), {core.thumb ? 0u : 1u});
    m.start(m.symbol("start"), core.mode);
    poll_hook = checked ? ignore_poll : nullptr;
    core_run_result r = m.run();
    poll_hook = nullptr;
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(m.stopped_at_end()) << "delay " << delay << " stop cause " << r.stop_cause;
    landing l{};
    for (uint32_t n = 0; n < 16; n++)
        l.regs[n] = m.reg(n);
    l.cpsr = m.cpsr();
    l.seq = m->seq_cycles;
    l.nonseq = m->nonseq_cycles;
    l.internal = m->internal_cycles;
    l.copro = m->copro_cycles;
    l.count = m->insn_count;
    l.event_now = m->event_now;
    l.event_count = m->event_count;
    l.taken_at = m.word(m.symbol("record"));
    l.taken_total = m.word(m.symbol("record") + 4);
    return l;
}

// The address of the instruction that the interrupt recorded by `l` kept
// from running (the 26-bit return address carries the status bits).
uint32_t landed_on(const core_kind &core, const landing &l)
{
    return (l.taken_at & (core.mode == MODE_SVC26 ? 0x03fffffcu : ~0u)) - 4;
}

// Both executors (32-bit and 26-bit, the latter also on a core with the
// 32-bit modes), both byte orders, with and without the XScale units.
class TimerLanding : public testing::TestWithParam<core_kind> {};

TEST_P(TimerLanding, EveryInstructionOfALoopLandsAsInTheCheckedLoop)
{
    const core_kind &core = GetParam();
    const std::string snippet = snippet_for(core, "copro_timer_landing");
    core_machine image(core.variant, core.big_endian);
    image.load_snippet(snippet);
    const uint32_t loop = image.symbol("loop"), loop_end = image.symbol("loop_end");
    std::set<uint32_t> landed;  // instructions inside the loop
    // One turn of the wheel and past it (the timer's hops): two rounds of
    // the loop cover every instruction at the short delays.
    for (uint32_t delay = 1; delay < 1200; delay += delay < 160 || delay > 1020 ? 1 : 37) {
        const uint32_t rounds = delay < 160 ? (core.thumb ? 3 : 6) : 60;
        const landing fast = run_landing(core, snippet, delay, rounds, false);
        const landing checked = run_landing(core, snippet, delay, rounds, true);
        EXPECT_EQ(fast, checked) << "delay " << delay;
        EXPECT_EQ(checked.regs[9], 1u) << "delay " << delay;  // the handler ran once
        const uint32_t at = landed_on(core, checked);
        if (at >= loop - 4 && at <= loop_end + 4)
            landed.insert(at);
    }
    EXPECT_GE(landed.size(), core.thumb ? 29u : 16u);
}

// Long straight-line runs (as a block of pre-summed counts would run them),
// one pass, the interrupt requested one cycle later in each round: it must
// land before every instruction of the runs, each time where the checked
// loop takes it, and stores into the pipeline that it separates from the
// instruction they wrote must give what the checked loop gives.
TEST_P(TimerLanding, EveryInstructionOfStraightRunsLandsAsInTheCheckedLoop)
{
    const core_kind &core = GetParam();
    const std::string snippet = snippet_for(core, "copro_timer_straight");
    core_machine image(core.variant, core.big_endian);
    image.load_snippet(snippet);
    std::set<uint32_t> wanted;
    const auto want = [&](const char *first, const char *last, uint32_t size) {
        for (uint32_t at = image.symbol(first); at <= image.symbol(last); at += size)
            wanted.insert(at);
    };
    want("arm_run", "arm_run_end", 4);
    if (core.thumb) {
        want("v4_run", "v4_run_end", 4);
        want("thumb_run", "thumb_run_end", 2);
    }
    const uint32_t past_the_runs = image.symbol("loop_end");
    std::set<uint32_t> landed;
    uint32_t delay = 1;
    for (; delay < 1000; delay++) {
        const landing fast = run_landing(core, snippet, delay, 1, false);
        const landing checked = run_landing(core, snippet, delay, 1, true);
        EXPECT_EQ(fast, checked) << "delay " << delay;
        EXPECT_EQ(checked.regs[9], 1u) << "delay " << delay;
        const uint32_t at = landed_on(core, checked);
        if (at >= past_the_runs)
            break;
        landed.insert(at);
    }
    EXPECT_LT(delay, 1000u) << "the interrupt never landed past the runs";
    for (uint32_t at : wanted)
        EXPECT_TRUE(landed.count(at)) << "never landed on 0x" << std::hex << at;
}

INSTANTIATE_TEST_SUITE_P(Cores, TimerLanding, testing::ValuesIn(cores), case_name{});

}  // namespace
