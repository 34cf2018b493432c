#include "sim/arm/timer.h"

#include "sim/arm/copro_setup.h"
#include "sim/arm/core.h"

#include <vector>

namespace {

uint32_t registers[16];
uint32_t ldc_words, stc_words;

// A busy-wait delay: the cycles still to wait and the cycle total when they
// were last counted. Counting elapsed cycles keeps any delay exact, where a
// deadline compared against the wrapping cycle total would not.
struct delay {
    uint32_t remaining;
    uint32_t last_total;
};
delay cp4_delay, cp5_delay;

// Interrupt requests too far ahead for one turn of the event wheel: each
// waits out its cycles in hops of less than a turn.
struct long_request {
    uint32_t remaining;
    uint32_t last_total;
    bool fiq;
};
std::vector<long_request> long_requests;

constexpr uint32_t longest_hop = EVENT_WHEEL_SIZE - 1;

constexpr uint32_t long_form = 1u << 22;
constexpr int words_of_long_form = 5;

int delay_step(cpu_state *state, delay &wait, uint32_t phase, uint32_t instruction)
{
    if (phase == PHASE_FIRST) {
        wait.remaining = registers[field::crm(instruction)];
        wait.last_total = cycle_total(state);
    } else {
        uint32_t now = cycle_total(state);
        uint32_t elapsed = now - wait.last_total;
        wait.last_total = now;
        wait.remaining = elapsed >= wait.remaining ? 0 : wait.remaining - elapsed;
    }
    // Busy for exactly the cycles that remain.
    state->busy_rounds = wait.remaining;
    return wait.remaining ? REPLY_BUSY : REPLY_DONE;
}

// One word of an LDC or STC: the short form moves one word, the long form
// five, all to the same register.
int transfer_reply(uint32_t instruction, uint32_t &count)
{
    if (!(instruction & long_form))
        return REPLY_DONE;
    return ++count < words_of_long_form ? REPLY_MORE : REPLY_DONE;
}

// The lines are active low. exception_pending counts the lines held
// asserted, so a release without a request, or a second request before a
// release, cannot make it wrap or drift.
void assert_line(cpu_state *state, uint32_t &line)
{
    if (line == 0)
        return;
    line = 0;
    state->exception_pending += 1;
}

void release_line(cpu_state *state, uint32_t &line)
{
    if (line != 0)
        return;
    line = 1;
    state->exception_pending -= 1;
}

// Enters the interrupt at once, whatever the masks, as if it had arrived
// when the CDP completed: the handler's usual return (SUBS pc, lr, #4) goes
// on after the CDP instead of repeating it.
void interrupt_now(cpu_state *state, uint32_t vector)
{
    uint32_t old_mode = state->cur_mode;
    uint32_t low_bits = vector == VECTOR_FIQ ? 1 : 2;  // FIQ 0x11 or 1, IRQ 0x12 or 2
    if (enter_exception(state, vector) != 0 && state->cur_mode != old_mode && (state->cur_mode & 3) == low_bits)
        state->regs[14] += 4;
}

void long_request_hop(cpu_state *state);

void schedule_hop(cpu_state *state)
{
    uint32_t hop = longest_hop;
    for (const long_request &request : long_requests)
        hop = request.remaining < hop ? request.remaining : hop;
    schedule_event(state, hop, long_request_hop);
}

// Counts the cycles that have passed, asserts the lines whose requests are
// due and goes on hopping while any request waits: one chain of hops serves
// all requests, and it is running exactly while any request waits.
void long_request_hop(cpu_state *state)
{
    uint32_t now = cycle_total(state);
    for (size_t i = 0; i < long_requests.size();) {
        long_request &request = long_requests[i];
        uint32_t elapsed = now - request.last_total;
        request.last_total = now;
        request.remaining = elapsed >= request.remaining ? 0 : request.remaining - elapsed;
        if (request.remaining == 0) {
            if (request.fiq)
                timer_fiq_event(state);
            else
                timer_irq_event(state);
            long_requests.erase(long_requests.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            i++;
        }
    }
    if (!long_requests.empty())
        schedule_hop(state);
}

// Raises FIQ or IRQ `cycles` ahead (not 0).
void request_interrupt(cpu_state *state, uint32_t cycles, bool fiq)
{
    if (cycles < EVENT_WHEEL_SIZE) {
        schedule_event(state, cycles, fiq ? timer_fiq_event : timer_irq_event);
        return;
    }
    // A request is at least a turn ahead and a hop at most a turn, so a
    // running chain reaches its next hop before this request is due and then
    // shortens its hops to it. A chain per request would make every hop walk
    // every request: quadratic in their number.
    const bool chain_running = !long_requests.empty();
    long_requests.push_back({cycles, cycle_total(state), fiq});
    if (!chain_running)
        schedule_hop(state);
}

} // namespace

uint32_t timer_cp_ldc(cpu_state *, uint32_t phase, uint32_t instruction, uint32_t word)
{
    if (phase != PHASE_DATA) {
        ldc_words = 0;
        return REPLY_DONE;
    }
    registers[field::crd(instruction)] = word;
    return transfer_reply(instruction, ldc_words);
}

uint32_t timer_cp_stc(cpu_state *, uint32_t phase, uint32_t instruction, uint32_t *word)
{
    if (phase != PHASE_DATA) {
        stc_words = 0;
        return REPLY_DONE;
    }
    if (word)
        *word = registers[field::crd(instruction)];
    return transfer_reply(instruction, stc_words);
}

uint32_t timer_cp_mrc(cpu_state *, uint32_t, uint32_t instruction, uint32_t *value)
{
    if (value)
        *value = registers[field::crn(instruction)];
    return REPLY_DONE;
}

uint32_t timer_cp_mcr(cpu_state *, uint32_t, uint32_t instruction, uint32_t value)
{
    registers[field::crn(instruction)] = value;
    return REPLY_DONE;
}

uint32_t timer_cp4_cdp(cpu_state *state, uint32_t phase, uint32_t instruction)
{
    if (field::cdp_opc1(instruction) != 0)
        return REPLY_CANNOT;
    if (phase != PHASE_FIRST && phase != PHASE_BUSY)
        return REPLY_CANNOT;
    return delay_step(state, cp4_delay, phase, instruction);
}

uint32_t timer_cp5_cdp(cpu_state *state, uint32_t phase, uint32_t instruction)
{
    uint32_t n = registers[field::crm(instruction)];
    switch (field::cdp_opc1(instruction)) {
    case 0:
        if (phase != PHASE_FIRST && phase != PHASE_BUSY)
            return REPLY_DONE;
        return delay_step(state, cp5_delay, phase, instruction);
    case 1:
        if (n != 0)
            request_interrupt(state, n, true);
        else
            interrupt_now(state, VECTOR_FIQ);
        return REPLY_DONE;
    case 2:
        if (n != 0)
            request_interrupt(state, n, false);
        else
            interrupt_now(state, VECTOR_IRQ);
        return REPLY_DONE;
    case 3: release_line(state, state->fiq_line); return REPLY_DONE;
    case 4: release_line(state, state->irq_line); return REPLY_DONE;
    case 5: registers[field::crm(instruction)] = cycle_total(state); return REPLY_DONE;
    default: return REPLY_CANNOT;
    }
}

void timer_fiq_event(cpu_state *state) { assert_line(state, state->fiq_line); }

void timer_irq_event(cpu_state *state) { assert_line(state, state->irq_line); }

void timer_reset()
{
    for (uint32_t &word : registers)
        word = 0;
    ldc_words = stc_words = 0;
    cp4_delay = cp5_delay = {};
    long_requests.clear();
}
