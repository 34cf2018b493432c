// The cycle-count event wheel.
#include <gtest/gtest.h>

#include <string>

#include "support/core_harness.h"

namespace {

// Drives the event wheel by setting the cycle counters by hand, queuing handlers with
// schedule_event and letting poll_events run those whose slots have been passed. The handlers
// share the string below, so its contents show which events ran and in what order; tests that
// queue events clear it first. A slot number is the cycle total modulo 1024.
std::string fired;  // handlers append their letter

void event_a(cpu_state *) { fired += 'a'; }
void event_b(cpu_state *) { fired += 'b'; }
void event_c(cpu_state *) { fired += 'c'; }

// Queues another event into the slot that is being fired.
void event_requeue(cpu_state *state)
{
    fired += 'r';
    schedule_event(state, 0, event_a);
}

void set_total(cpu_state *state, uint32_t total)
{
    // One counter carries the whole total and the other four are zeroed, so cycle_total gives
    // exactly this value whatever was counted before.
    state->seq_cycles = total;
    state->nonseq_cycles = state->internal_cycles = state->copro_cycles = state->fast_cycles = 0;
}

}  // namespace

TEST(Events, FiresWhenTheCycleCountReachesTheSlot)
{
    core_machine m;
    fired.clear();
    set_total(m.state(), 5000);
    // 5000 % 1024 is 904, and 904 + 200 = 1104 wraps to slot 80.
    schedule_event(m.state(), 200, event_a);
    EXPECT_EQ(m->event_now, 5000u % 1024);
    EXPECT_NE(m->event_wheel[80], nullptr);
    for (uint32_t total = 5001; total < 5200; total += 37) {
        set_total(m.state(), total);
        poll_events(m.state());
    }
    EXPECT_EQ(fired, "");
    set_total(m.state(), 5200);
    poll_events(m.state());
    EXPECT_EQ(fired, "a");
    EXPECT_EQ(m->event_count, 0u);
    EXPECT_EQ(m->event_wheel[80], nullptr);
}

TEST(Events, OrderWithinAndAcrossSlots)
{
    core_machine m;
    fired.clear();
    set_total(m.state(), 1020);
    schedule_event(m.state(), 5, event_c);     // slot 1, after the wrap
    schedule_event(m.state(), 2, event_a);     // slot 1022
    schedule_event(m.state(), 2, event_b);     // slot 1022, newest first
    schedule_event(m.state(), 1100, event_a);  // 1100 wraps to 76: slot 72
    EXPECT_EQ(m->event_count, 4u);
    set_total(m.state(), 1024 + 3);  // position 3: 1020-1023, then 0-3
    poll_events(m.state());
    EXPECT_EQ(fired, "bac");
    EXPECT_EQ(m->event_count, 1u);
    // The wheel keeps no count of whole turns, so the delay of 1100 is due at 1096, 76 cycles
    // after queuing, not at 2120.
    set_total(m.state(), 1024 + 72);
    poll_events(m.state());
    EXPECT_EQ(fired, "baca");
}

TEST(Events, ZeroDelayRunsAtTheNextPollThatMoves)
{
    core_machine m;
    fired.clear();
    set_total(m.state(), 10);
    schedule_event(m.state(), 0, event_a);
    poll_events(m.state());  // position unchanged
    EXPECT_EQ(fired, "");
    set_total(m.state(), 11);
    poll_events(m.state());  // the previous position is fired again
    EXPECT_EQ(fired, "a");
}

TEST(Events, EntryQueuedWhileItsSlotFiresIsKept)
{
    core_machine m;
    fired.clear();
    set_total(m.state(), 0);
    schedule_event(m.state(), 4, event_requeue);
    set_total(m.state(), 4);
    // The requeued event lands in slot 4 again with delay 0, yet it waits for the next poll
    // instead of running in this one.
    poll_events(m.state());
    EXPECT_EQ(fired, "r");
    EXPECT_EQ(m->event_count, 1u);
    set_total(m.state(), 5);
    poll_events(m.state());  // slot 4 is the previous position: fired again
    EXPECT_EQ(fired, "ra");
    EXPECT_EQ(m->event_count, 0u);
}

TEST(Events, CycleTotalWrapsLikeTheCounters)
{
    core_machine m;
    m->seq_cycles = 0xffffffff;
    m->nonseq_cycles = 2;
    m->fast_cycles = 3;
    // 0xffffffff + 2 + 3 wraps to 4 in 32 bits.
    EXPECT_EQ(cycle_total(m.state()), 4u);
}
