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

landing run_landing(uint32_t delay, uint32_t rounds, bool checked)
{
    core_machine m(XSCALE_VARIANT);
    m.load_snippet("copro_timer_landing");
    m.write_words(m.symbol("delay"), {delay});
    m.write_words(m.symbol("rounds"), {rounds});
    m.start(m.symbol("start"), MODE_SVC);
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

TEST(timer_landing, every_instruction_of_a_loop_lands_as_in_the_checked_loop)
{
    core_machine probe(XSCALE_VARIANT);
    probe.load_snippet("copro_timer_landing");
    const uint32_t loop = probe.symbol("loop"), loop_end = probe.symbol("loop_end");
    std::set<uint32_t> landed;  // return addresses inside the loop
    // One turn of the wheel and past it (the timer's hops): two rounds of
    // the loop cover every instruction at the short delays.
    for (uint32_t delay = 1; delay < 1200; delay += delay < 160 || delay > 1020 ? 1 : 37) {
        const uint32_t rounds = delay < 160 ? 3 : 60;
        const landing fast = run_landing(delay, rounds, false);
        const landing checked = run_landing(delay, rounds, true);
        EXPECT_EQ(fast, checked) << "delay " << delay;
        EXPECT_EQ(checked.regs[9], 1u) << "delay " << delay;  // the handler ran once
        if (checked.taken_at >= loop && checked.taken_at <= loop_end + 8)
            landed.insert(checked.taken_at);
    }
    // 12 ARM and 12 Thumb instructions (each interrupted at least once).
    EXPECT_GE(landed.size(), 24u);
}

}  // namespace
