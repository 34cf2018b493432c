// Timer interrupts land on the same instruction and cycle whichever way the
// executor runs while one is pending: threaded with a cycle budget, or the
// checked loop that polls the event wheel before every instruction (which
// it takes whenever a poll hook is set).
#include <gtest/gtest.h>

#include <array>
#include <set>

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

// Poll hook of the reference runs: sets nothing, only keeps the checked loop.
void ignore_poll(int) {}

// A core to land on: the variant, the byte order, the snippet built for
// it, the mode to start in, and whether it has the XScale units and Thumb.
struct core_kind {
    const char *name;
    uint32_t variant;
    bool big_endian;
    const char *snippet;
    uint32_t mode;
    bool xscale, thumb;
    size_t instructions;  // in the loop: each is interrupted at least once
};

const core_kind cores[] = {
    {"XScale", XSCALE_VARIANT, false, "copro_timer_landing", MODE_SVC, true, true, 29},
    {"XScale big-endian", XSCALE_VARIANT, true, "copro_timer_landing_be", MODE_SVC, true, true, 29},
    {"plain ARMv4T", VARIANT_V4, false, "copro_timer_landing", MODE_SVC, false, true, 29},
    {"26-bit", VARIANT_26BIT_ONLY, false, "copro_timer_landing", MODE_SVC26, false, false, 16},
};

landing run_landing(const core_kind &core, uint32_t delay, uint32_t rounds, bool checked)
{
    core_machine m(core.variant, core.big_endian);
    m.load_snippet(core.snippet);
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

// Both executors (32-bit and 26-bit), both byte orders, with and without
// the XScale units.
TEST(TimerLanding, EveryInstructionOfALoopLandsAsInTheCheckedLoop)
{
    for (const core_kind &core : cores) {
        SCOPED_TRACE(core.name);
        core_machine probe(core.variant, core.big_endian);
        probe.load_snippet(core.snippet);
        const uint32_t loop = probe.symbol("loop"), loop_end = probe.symbol("loop_end");
        std::set<uint32_t> landed;  // return addresses inside the loop
        // One turn of the wheel and past it (the timer's hops): two rounds
        // of the loop cover every instruction at the short delays.
        for (uint32_t delay = 1; delay < 1200; delay += delay < 160 || delay > 1020 ? 1 : 37) {
            const uint32_t rounds = delay < 160 ? (core.thumb ? 3 : 6) : 60;
            const landing fast = run_landing(core, delay, rounds, false);
            const landing checked = run_landing(core, delay, rounds, true);
            EXPECT_EQ(fast, checked) << "delay " << delay;
            EXPECT_EQ(checked.regs[9], 1u) << "delay " << delay;  // the handler ran once
            // The 26-bit return address carries the status bits.
            const uint32_t taken_at = checked.taken_at & (core.mode == MODE_SVC26 ? 0x03fffffcu : ~0u);
            if (taken_at >= loop && taken_at <= loop_end + 8)
                landed.insert(taken_at);
        }
        EXPECT_GE(landed.size(), core.instructions);
    }
}

}  // namespace
