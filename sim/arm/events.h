// Cycle-count event wheel: 1024 list heads indexed by the cycle total modulo
// 1024. Models queue a handler a number of cycles ahead; the executors poll
// the wheel before every instruction while `event_count` is non-zero.
#ifndef ARMSIM_SIM_ARM_EVENTS_H
#define ARMSIM_SIM_ARM_EVENTS_H

#include <cstdint>

#include "sim/arm/cpu_state.h"

inline constexpr uint32_t EVENT_WHEEL_SIZE = 1024;

using event_handler = void (*)(cpu_state *state);

static_assert(sizeof(cpu_state::event_queued) * 8 == EVENT_WHEEL_SIZE);

struct event_entry {
    event_handler handler;
    event_entry *next;
};

// Sum of the five cycle counters, modulo 2^32: the wheel's clock.
inline uint32_t cycle_total(const cpu_state *state)
{
    return state->seq_cycles + state->nonseq_cycles + state->internal_cycles + state->copro_cycles + state->fast_cycles;
}

// Queues the handler `delay` cycles ahead (only delay modulo 1024 counts).
// The entry belongs to the wheel and is released once it has fired, so the
// pointer answered is valid only until then.
event_entry *schedule_event(cpu_state *state, uint32_t delay, event_handler handler);
// Runs every handler whose slot the cycle total has passed since the last poll.
void poll_events(cpu_state *state);
// Runs and releases the handlers of slots first..last inclusive.
void fire_event_slots(cpu_state *state, uint32_t first, uint32_t last);

#endif
