// The cycle-count event wheel.
#include "sim/arm/events.h"

#include <cstdlib>

event_entry *schedule_event(cpu_state *state, uint32_t delay, event_handler handler)
{
    if (state->event_count == 0)
        state->event_now = cycle_total(state) % EVENT_WHEEL_SIZE;
    auto *entry = static_cast<event_entry *>(std::malloc(sizeof(event_entry)));
    if (entry == nullptr)
        host_memory_exhausted("OS Memory", 15);
    state->event_count++;
    uint32_t slot = (state->event_now + delay) % EVENT_WHEEL_SIZE;
    entry->handler = handler;
    entry->next = state->event_wheel[slot];
    state->event_wheel[slot] = entry;
    state->event_queued[slot / 64] |= uint64_t{1} << (slot % 64);
    return entry;
}

void poll_events(cpu_state *state)
{
    uint32_t now = cycle_total(state) % EVENT_WHEEL_SIZE;
    uint32_t old = state->event_now;
    state->event_now = now;
    if (old < now) {
        fire_event_slots(state, old, now);
    } else if (old > now) {
        fire_event_slots(state, old, EVENT_WHEEL_SIZE - 1);
        fire_event_slots(state, 0, state->event_now);
    }
}

void fire_event_slots(cpu_state *state, uint32_t first, uint32_t last)
{
    for (uint32_t slot = first; slot <= last && slot < EVENT_WHEEL_SIZE; slot++) {
        // The list is taken off the slot before it runs, so an entry that a
        // handler queues into this slot waits for the slot's next turn
        // instead of being dropped.
        event_entry *entry = state->event_wheel[slot];
        state->event_wheel[slot] = nullptr;
        state->event_queued[slot / 64] &= ~(uint64_t{1} << (slot % 64));
        while (entry != nullptr) {
            entry->handler(state);
            state->event_count--;
            event_entry *next = entry->next;
            std::free(entry);
            entry = next;
        }
    }
}
