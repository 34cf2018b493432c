// The threaded ARM chain of the executor, untimed and Timed (while events
// are queued, moving on within a cycle budget up to the next one), and what
// decides that a check is due, for it and the Thumb chain (executor_thumb.h).
#ifndef SIM_ARM_EXECUTOR_CHAIN_H
#define SIM_ARM_EXECUTOR_CHAIN_H

#include <array>
#include <bit>
#include <utility>

#include "sim/arm/executor_pipeline.h"
#include "sim/arm/executor_rows.h"

// Called every 0x32000 instructions while set; nothing in the system sets it.
using poll_hook_fn = void (*)(int);
extern poll_hook_fn poll_hook;

namespace arm_exec {

// Threaded ARM dispatch: each row, once its instruction is done, moves the
// pipeline on and jumps straight to the next instruction's row, so every
// row has its own indirect jump (which the host predicts far better than a
// single shared call) and no call or return is paid per instruction. A row
// goes on only while none of the per-instruction checks after it and before
// the next can do anything (the same all-zero words the loop tests); else it
// returns the pipeline to the loop, which makes them. Each row carries only
// the usual case (nothing due, sequential fetch within the code window,
// condition test); the rest is shared (chain_general, chain_refill,
// chain_skip).

// The rows use a calling convention that keeps no register for the caller:
// the chain never returns into a row, so no row saves or restores any. The
// address sanitizer's stack handling cannot be built with it; that build
// keeps the usual convention (the same behaviour, slower).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ARM_CHAIN_CALL
#endif
#endif
#ifndef ARM_CHAIN_CALL
#define ARM_CHAIN_CALL __attribute__((preserve_none))
#endif
using chain_fn = ARM_CHAIN_CALL void (*)(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded, uint32_t fetched,
                                         pipeline *out);

template <bool R26, bool XScale, bool Timed>
struct chain_rows {
    static const std::array<chain_fn, 256> table;
};

// What makes a check due, in named parts. Each answers non-zero while its
// checks may have something to do.

// The run mode or a stop request (a signal) asks the run to stop.
ARM_EXEC_INLINE uint32_t stop_due(const cpu_state *st)
{
    return static_cast<uint32_t>(st->run_mode ^ RUN_MODE_RUN) | static_cast<uint32_t>(stop_requested);
}

// The checks the loop makes after an instruction: the poll hook, a stop,
// a change of state (`Thumb` is the loop's own).
template <bool Thumb>
ARM_EXEC_INLINE uintptr_t loop_end_due(const cpu_state *st)
{
    return reinterpret_cast<uintptr_t>(poll_hook) | stop_due(st) | (st->thumb ^ Thumb);
}

// Non-zero while an interrupt line is asserted that the CPSR does not mask
// (reset, FIQ with F clear, IRQ with I clear): only then can the check of
// the lines take an interrupt. A line held asserted but masked costs
// nothing until an instruction that can clear the mask (status-register
// writes, data processing with S into R15, LDM with ^; rows that make every
// check after them) has run. An XScale interrupt controller that holds a
// line off still counts here (check_interrupts answers for it).
ARM_EXEC_INLINE uint32_t interrupt_due(const cpu_state *st)
{
    if (st->exception_pending == 0) [[likely]]
        return 0;
    return static_cast<uint32_t>(st->reset_line == 0) | (st->fiq_line == 0 && (st->int_mask & 1) == 0) |
           (st->irq_line == 0 && (st->int_mask & 2) == 0);
}

// The checks the loop makes before an instruction: queued events (other
// than the `events_seen` a Timed chain's budget looks after), the interrupt
// lines, the debug hook.
ARM_EXEC_INLINE uint32_t loop_start_due(const cpu_state *st, uint32_t events_seen = 0)
{
    return (st->event_count ^ events_seen) | interrupt_due(st) | st->debug_hook_on;
}

// Non-zero while a check after this instruction or before the next may be
// due, or the next fetch needs the XScale check (whose order against them
// the loop keeps). A Timed chain leaves the event wheel to its cycle budget
// (chain_within_budget) and only sees a newly queued event.
template <bool Thumb = false, bool Timed = false>
ARM_EXEC_INLINE uintptr_t chain_checks_due(const cpu_state *st, const pipeline *out = nullptr)
{
    uint32_t events_seen = 0;
    if constexpr (Timed)
        events_seen = out->timer_events;
    return loop_end_due<Thumb>(st) | loop_start_due(st, events_seen) | st->access_check_active;
}

// The chains move on in sequence without touching R15 or the instruction
// count: every such step adds the instruction size (`Size`) to the first and
// one to the other, so the pc alone says how far they lag behind (chain_lag
// steps since `count_base`). The untimed chains let the sequential cycles
// lag the same way; a Timed chain counts them as it goes (its budget would
// otherwise add the lag at every step). chain_settle brings them up to
// date; done before anything reads them or sets them other than by adding
// (a row, an exception, a refill, the loop).
template <uint32_t Size = 4>
ARM_EXEC_INLINE uint32_t chain_lag(const pipeline *out, uint32_t pc)
{
    return (pc - out->count_base) / Size;
}

template <bool Timed, uint32_t Size = 4>
ARM_EXEC_INLINE void chain_settle(cpu_state *st, pipeline *out, uint32_t pc)
{
    const uint32_t lag = chain_lag<Size>(out, pc);
    st->regs[15] += Size * lag;
    if constexpr (!Timed)
        st->seq_cycles += lag;
    st->insn_count += lag;
    out->count_base = pc;
}

// Whether a Timed chain may move on to the next instruction, whose fetches
// add `added` cycles: the loop's poll there would fire nothing. It keeps
// how far the total has moved since the last poll (`timer_past`), which
// the wheel's clock follows (timed_chain_clock). An untimed chain always
// may.
// `Copro`: the instruction just run may have been a coprocessor's (which
// alone adds coprocessor cycles), so the origin is taken again.
template <bool Timed, bool Copro = true>
ARM_EXEC_INLINE bool chain_within_budget(cpu_state *st, pipeline *out, uint32_t added)
{
    if constexpr (Timed) {
        if constexpr (Copro)
            out->timer_origin = out->timer_base - (st->copro_cycles + st->fast_cycles);
        const uint32_t elapsed = st->seq_cycles + st->nonseq_cycles + st->internal_cycles + added - out->timer_origin;
        if (elapsed >= out->timer_span)
            return false;
        out->timer_past = elapsed - out->timer_span;
    }
    return true;
}

// The same for a step whose instruction added a known number of cycles, no
// coprocessor's: `cycles` with those of the next fetch. The budget then
// moves on by them without summing the counters.
template <bool Timed>
ARM_EXEC_INLINE bool chain_within_budget_by(pipeline *out, uint32_t cycles)
{
    if constexpr (Timed) {
        uint32_t past;
        if (__builtin_add_overflow(out->timer_past, cycles, &past))
            return false;
        out->timer_past = past;
    }
    return true;
}

// Sets the wheel's clock as the loop's poll before the current instruction
// of a Timed chain left it: the chain sets it only before what can queue an
// event (the coprocessor rows) and when it hands the pipeline back.
ARM_EXEC_INLINE void timed_chain_clock(cpu_state *st, const pipeline &out)
{
    st->event_now = (out.timer_base + out.timer_span + out.timer_past) % EVENT_WHEEL_SIZE;
}

// The cycles that advance_pipeline counts for `action`.
ARM_EXEC_INLINE uint32_t advance_cycles(uint32_t action) { return action <= 3 ? 1 : action == NEXT_RESUME ? 0 : 3; }

// Cycles from the wheel's clock (the total at the last poll) to the first
// cycle at which a poll fires a queued event; 0 when the next poll that
// sees the total move does (an event in the current slot). A poll fires
// the slots from its clock up to the total, so a chain that stays below
// this many cycles past the last poll skips only polls that fire nothing.
inline uint32_t event_wheel_span(const cpu_state *st)
{
    // The queued slots as a ring of bits, read from the clock's slot on.
    const uint32_t now = st->event_now % EVENT_WHEEL_SIZE;
    constexpr uint32_t words = EVENT_WHEEL_SIZE / 64;
    for (uint32_t i = 0; i <= words; i++) {
        const uint32_t word = (now / 64 + i) % words;
        uint64_t bits = st->event_queued[word];
        if (i == 0)
            bits &= ~uint64_t{0} << (now % 64);  // from the clock's slot
        else if (i == words)
            bits &= ~(~uint64_t{0} << (now % 64));  // up to it, after the turn
        if (bits != 0) {
            const uint32_t slot = word * 64 + static_cast<uint32_t>(std::countr_zero(bits));
            return (slot - now) % EVENT_WHEEL_SIZE;
        }
    }
    return 0;
}

// Gives the pipeline back to the loop. A chain can have changed the state
// more than once (Thumb, ARM, Thumb again) while the loop that entered it
// keeps running if the state is its own again, so the instruction size is
// set for the state the chain ends in, as the loop's iteration would.
ARM_EXEC_INLINE void chain_hand_back(const cpu_state *st, pipeline *out, uint32_t pc, uint32_t insn, uint32_t decoded,
                                     uint32_t fetched, bool pending)
{
    instruction_size = st->thumb ? 2 : 4;
    out->pc = pc;
    out->insn = insn;
    out->decoded = decoded;
    out->fetched = fetched;
    out->pending = pending;
}

template <bool R26, bool XScale, bool Timed>
ARM_CHAIN_CALL void chain_general(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded, uint32_t fetched,
                                  pipeline *out);
// From the ARM chain into the Thumb chain (executor_thumb.h).
template <bool R26, bool XScale, bool Timed>
ARM_CHAIN_CALL void thumb_chain_enter(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded, uint32_t fetched,
                                      pipeline *out);
template <bool R26, bool XScale, bool Timed>
ARM_CHAIN_CALL void chain_skip(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded, uint32_t fetched,
                               pipeline *out);

// The loop's condition step takes the instruction (the unconditional space
// and the XScale pre-steps).
template <bool Timed>
ARM_CHAIN_CALL void chain_pending(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded, uint32_t fetched,
                                  pipeline *out)
{
    chain_settle<Timed>(st, out, pc);
    chain_hand_back(st, out, pc, insn, decoded, fetched, true);
}

// The ARM words are decoded once (executor_records.h): a record names the
// routine a word runs as, an index into these tables. A conditional word of
// a row runs a routine that tests its condition first (a failed one goes to
// chain_skip); the specialised kinds come twice, without a condition (AL)
// and with one, and B and BL once per condition; the unconditional space
// goes back to the loop.
inline constexpr uint32_t RECORD_COND_ROW = 0;                 // + row: a conditional word of that row
inline constexpr uint32_t RECORD_ROW = 256;                    // + row: an unconditional word of that row
inline constexpr uint32_t RECORD_DATA_REGISTER = 512;          // + 4 * (2 * opcode + S) + shift form
inline constexpr uint32_t RECORD_DATA_IMMEDIATE = RECORD_DATA_REGISTER + 128;  // + 2 * opcode + S
inline constexpr uint32_t RECORD_SINGLE = RECORD_DATA_IMMEDIATE + 32;   // + row - 0x50, + 16 for 0x70-0x7f
inline constexpr uint32_t RECORD_HALFWORD = RECORD_SINGLE +
                                            32;  // + 8 * register offset + 4 * U + (load: 1-3 by bits 6-5)
inline constexpr uint32_t RECORD_MULTIPLY = RECORD_HALFWORD + 16;      // + row (0-3: MUL, MULS, MLA, MLAS)
inline constexpr uint32_t RECORD_SMLA_XY = RECORD_MULTIPLY + 4;
inline constexpr uint32_t RECORD_SPECIAL_KINDS = RECORD_SMLA_XY + 1 - RECORD_DATA_REGISTER;
// + a kind above less RECORD_DATA_REGISTER: the same with a condition other than AL
inline constexpr uint32_t RECORD_CONDITIONAL = RECORD_DATA_REGISTER + RECORD_SPECIAL_KINDS;
inline constexpr uint32_t RECORD_BRANCH = RECORD_CONDITIONAL + RECORD_SPECIAL_KINDS;  // + 2 * condition (0-14) + L
inline constexpr uint32_t RECORD_PENDING = RECORD_BRANCH + 30;  // the unconditional space
inline constexpr uint32_t RECORD_KINDS = RECORD_PENDING + 1;
static_assert(RECORD_KINDS <= 0x10000, "arm_record::kind is 16 bits");

template <bool R26, bool XScale, bool Timed>
struct record_handlers {
    static const std::array<chain_fn, RECORD_KINDS> table;
};

// Makes the record of the word at `pc` again and runs it (a record that
// does not hold the pipeline's word): a routine of its own, so that the
// routines that move on to the next record call nothing on their way.
template <bool R26, bool XScale, bool Timed>
ARM_CHAIN_CALL void chain_record_miss(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded, uint32_t fetched,
                                      pipeline *out);

// The record of the word at byte `offset` of the code window's page.
ARM_EXEC_INLINE arm_record *window_record(const cpu_state *st, size_t offset)
{
    return reinterpret_cast<arm_record *>(reinterpret_cast<char *>(st->arm_window_records) +
                                          sizeof(arm_record) / 4 * offset);
}

// Where an instruction that is counted and checked goes: the routine of its
// record `record` when that holds the word, else of a new one.
template <bool R26, bool XScale, bool Timed>
ARM_EXEC_INLINE chain_fn record_routine(const arm_record *record, uint32_t insn)
{
    if (record->word == insn) [[likely]] {
        return reinterpret_cast<chain_fn>(Timed ? record->timed_routine : record->routine);
    }
    return &chain_record_miss<R26, XScale, Timed>;
}

// The same for the instruction at `pc`; the code window holds it
// (chain_window_holds).
template <bool R26, bool XScale, bool Timed>
ARM_EXEC_INLINE chain_fn chain_target(cpu_state *st, uint32_t pc, uint32_t insn)
{
    return record_routine<R26, XScale, Timed>(window_record(st, pc & 0xfffc), insn);
}

// Whether the ARM chain may go on at `pc` from the code window: it holds
// `pc` and `pc` + 8. The chain keeps this while it moves on in sequence
// (chain_step) and makes it at its refills (chain_window); elsewhere it is
// tested.
ARM_EXEC_INLINE bool chain_window_holds(const pipeline &p, uint32_t pc)
{
    return (pc >> 16) == p.window.key && ((pc + 8) >> 16) == p.window.key;
}

// The counts of a chain's sequential step, `action` (0-3, no refill; 0 or
// 1 when not `PcAdvanced`) as the instruction left it, with what lags left
// lagging (chain_settle): the fetch's cycle, non-sequential when bit 0
// asks, and no advance of R15 when the instruction made it (bit 1).
template <bool Timed, uint32_t Size, bool PcAdvanced = true>
ARM_EXEC_INLINE void chain_step_counts(cpu_state *st, uint32_t action)
{
    if constexpr (Timed) {
        if (action == 0) {
            st->seq_cycles++;
            return;
        }
        st->seq_cycles += ~action & NEXT_NONSEQ;
        st->nonseq_cycles += action & NEXT_NONSEQ;
    } else {
        if (action == 0)
            return;
        if (!PcAdvanced || (action & NEXT_NONSEQ)) {
            st->seq_cycles--;
            st->nonseq_cycles++;
        }
    }
    if (PcAdvanced && (action & NEXT_PC_ADVANCED))
        st->regs[15] -= Size;
    st->next_action = 0;
}

// The code window for `address` while no XScale check is active (as
// fetch_through_window sets it); false when that page was never made.
ARM_EXEC_INLINE bool chain_window(cpu_state *st, uint32_t address, pipeline *out)
{
    if ((address >> 16) == out->window.key) [[likely]]
        return true;
    const uint32_t *page = st->page_dir[address >> 16];
    if (page == nullptr)
        return false;
    out->window.key = address >> 16;
    out->window.words = page;
    st->arm_window_records = arm_record_page(st, out->window.key);
    return true;
}

// The cycles of an instruction that only the counters tell (chain_step).
inline constexpr uint32_t CYCLES_UNKNOWN = ~0u;

// The budget test of chain_step.
template <bool Timed, bool Copro, uint32_t Cycles>
ARM_EXEC_INLINE bool chain_step_budget([[maybe_unused]] cpu_state *st, pipeline *out)
{
    if constexpr (Cycles == CYCLES_UNKNOWN)
        return chain_within_budget<Timed, Copro>(st, out, 1);
    else
        return chain_within_budget_by<Timed>(out, Cycles + 1);
}

// The usual ARM pipeline step after an instruction, inline: `action` asks
// for no refill and the next fetch lies in the code window. Answers the
// fetch's byte offset in the window's page (at least 8: the next
// instruction lies 8 bytes before it), or 0, having changed nothing,
// otherwise. `Cycles`: what the instruction added to the counters, when
// the routine knows it (a Timed chain's budget moves on by it).
template <bool Timed, bool Copro, uint32_t Cycles = CYCLES_UNKNOWN>
ARM_EXEC_INLINE size_t chain_step(cpu_state *st, uint32_t &pc, uint32_t &insn, uint32_t &decoded, uint32_t &fetched,
                                  pipeline *out, uint32_t action)
{
    static_assert(Cycles == CYCLES_UNKNOWN || !Copro);
    const uint32_t fetch_address = pc + 12;
    // The window holds `pc` + 8 (chain_window_holds); it holds the fetch
    // and the next instruction too unless the fetch is one of the first two
    // words of a page (then the general step moves the window).
    // (A size_t from here on: the record's address needs no widening.)
    const size_t fetch_offset = fetch_address & 0xfffc;
    const bool in_window = fetch_offset >= 8;
    if (action == 0) [[likely]] {
        if (!in_window || !chain_step_budget<Timed, Copro, Cycles>(st, out))
            return 0;
    } else if (action > 3 || !in_window || !chain_step_budget<Timed, Copro, Cycles>(st, out)) {
        return 0;
    }
    chain_step_counts<Timed, 4>(st, action);
    pc += 4;
    insn = decoded;
    decoded = fetched;
    fetched = *reinterpret_cast<const uint32_t *>(reinterpret_cast<const char *>(out->window.words) + fetch_offset);
    return fetch_offset;
}

// An instruction whose condition failed: it changed nothing. The routines
// of B and BL, which fail most often, have it inline.
#define ARM_CHAIN_SKIP(R26, XScale, Timed)                                                                             \
    if (stop_due(st) == 0)                                                                                             \
        if (const size_t next = chain_step<Timed, false, 0>(st, pc, insn, decoded, fetched, out, 0))                   \
            [[clang::musttail]]                                                                                        \
            return record_routine<R26, XScale, Timed>(window_record(st, next - 8), insn)(st, pc, insn, decoded,        \
                                                                                         fetched, out);                \
    [[clang::musttail]] return chain_general<R26, XScale, Timed>(st, pc, insn, decoded, fetched, out);

template <bool R26, bool XScale, bool Timed>
[[gnu::noinline]] ARM_CHAIN_CALL void chain_skip(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded,
                                                 uint32_t fetched, pipeline *out)
{
    ARM_CHAIN_SKIP(R26, XScale, Timed)
}

// After an instruction, in every case: the checks, the pipeline as
// `next_action` asks, the next instruction.
template <bool R26, bool XScale, bool Timed>
[[gnu::noinline]] ARM_CHAIN_CALL void chain_general(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded,
                                                    uint32_t fetched, pipeline *out)
{
    chain_settle<Timed>(st, out, pc);
    if (chain_checks_due<false, Timed>(st, out) != 0) {
        if (st->thumb != 0) [[clang::musttail]]
            return thumb_chain_enter<R26, XScale, Timed>(st, pc, insn, decoded, fetched, out);
        return chain_hand_back(st, out, pc, insn, decoded, fetched, false);
    }
    if (!chain_within_budget<Timed>(st, out, advance_cycles(st->next_action)))
        return chain_hand_back(st, out, pc, insn, decoded, fetched, false);
    advance_pipeline<R26, 4>(st, pc, insn, decoded, fetched, out->window);
    st->insn_count++;
    out->count_base = pc;
    if (!chain_window_holds(*out, pc))
        return chain_hand_back(st, out, pc, insn, decoded, fetched, true);
    [[clang::musttail]] return chain_target<R26, XScale, Timed>(st, pc, insn)(st, pc, insn, decoded, fetched, out);
}

// A chain's refill at `target` (the three fetches from the code window)
// after the instruction at `pc`: R15, the fetches' cycles, the count, with
// what the chain's steps left lagging (chain_settle).
template <uint32_t Size, bool Timed>
ARM_EXEC_INLINE void chain_refill_counts(cpu_state *st, pipeline *out, uint32_t pc, uint32_t target)
{
    st->aborted = 0;
    st->nonseq_cycles++;
    st->next_action = 0;
    // R15 and the count lag behind the target as if it had been reached in
    // sequence: `count_base` one step further back than the steps that
    // lagged. An untimed chain leaves one sequential fetch lagging with
    // them.
    const uint32_t base = target - (pc - out->count_base) - Size;
    st->regs[15] = base + 2 * Size;
    st->seq_cycles += Timed ? 2 : 1;
    out->count_base = base;
}

// A refill after a row that found no check due (row_keeps_checks: of the
// rest, only the state, the run mode and the stop request can have changed
// with it), inline while the three words lie in one page that exists.
// Answers false, having changed nothing, otherwise.
template <bool R26, bool Timed, bool Copro>
ARM_EXEC_INLINE bool chain_refill_step(cpu_state *st, uint32_t &pc, uint32_t &insn, uint32_t &decoded,
                                       uint32_t &fetched, pipeline *out)
{
    const uint32_t target = st->regs[15] & (R26 ? PC_MASK_26 : ~0u);
    if ((st->thumb | stop_due(st)) != 0 || ((target + 8) >> 16) != (target >> 16) || !chain_window(st, target, out) ||
        !chain_within_budget<Timed, Copro>(st, out, 3))
        return false;
    chain_refill_counts<4, Timed>(st, out, pc, target);
    const uint32_t *words = out->window.words + ((target & 0xffff) >> 2);
    pc = target;
    insn = words[0];
    decoded = words[1];
    fetched = words[2];
    return true;
}

template <bool R26, bool XScale, bool Timed>
[[gnu::noinline]] ARM_CHAIN_CALL void chain_refill(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded,
                                                   uint32_t fetched, pipeline *out)
{
    if (chain_refill_step<R26, Timed, true>(st, pc, insn, decoded, fetched, out)) [[clang::musttail]]
        return chain_target<R26, XScale, Timed>(st, pc, insn)(st, pc, insn, decoded, fetched, out);
    [[clang::musttail]] return chain_general<R26, XScale, Timed>(st, pc, insn, decoded, fetched, out);
}

// Rows whose instructions cannot make a per-instruction check due but with
// a refill (every path of theirs that enters an exception, stops the run or
// changes the state asks for one): data processing, multiplies, single,
// halfword, doubleword and block transfers, branches. Their rows test
// nothing else when the pipeline moves on in sequence; the run mode and the
// stop request, which otherwise change only asynchronously (a signal), are
// tested at the next refill or skipped instruction, a few instructions on
// at most. The other rows (status registers, BX and the miscellaneous rows,
// the undefined and media space of the register-offset transfers,
// coprocessors, SWI) test everything, as do the forms that can clear an
// interrupt mask: data processing with S into R15 (the exception returns,
// TEQP) and LDM/STM with ^.
template <unsigned Row>
ARM_EXEC_INLINE bool row_keeps_checks(uint32_t insn)
{
    if constexpr (Row == 0x10 || Row == 0x12 || Row == 0x14 || Row == 0x16 || Row == 0x32 || Row == 0x36 || Row >= 0xc0)
        return false;
    else if constexpr (Row < 0x40 && (Row & 1) != 0)
        return field::rd(insn) != 15;
    else if constexpr (Row >= 0x60 && Row < 0x80)
        return !MEDIA_SPACE.matches(insn);
    else if constexpr (Row >= 0x80 && Row < 0xa0)
        return (Row & 4) == 0;
    else
        return true;
}

// A row with the usual step after its instruction inline (chain_step). A
// refill goes to chain_refill, everything else to chain_general.
template <bool R26, bool XScale, bool Timed, unsigned Row>
ARM_CHAIN_CALL void chain_row(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded, uint32_t fetched,
                              pipeline *out)
{
    chain_settle<Timed>(st, out, pc);
    if constexpr (Timed && Row >= 0xc0)
        timed_chain_clock(st, *out);
    row_body<R26, XScale, Row>(st, pc, insn);
    const uint32_t action = st->next_action;
    const uintptr_t due = row_keeps_checks<Row>(insn) ? 0 : chain_checks_due<false, Timed>(st, out);
    if (due == 0) [[likely]] {
        if (const size_t next = chain_step<Timed, (Row >= 0xc0)>(st, pc, insn, decoded, fetched, out, action))
            [[likely]]
            [[clang::musttail]] return record_routine<R26, XScale, Timed>(window_record(st, next - 8),
                                                                          insn)(st, pc, insn, decoded, fetched, out);
        if (action == NEXT_REFILL) {
            // Branch rows refill in place: their own jump to the target's
            // row predicts better than one shared by every refill.
            if constexpr (Row >= 0xa0 && Row < 0xc0) {
                if (chain_refill_step<R26, Timed, false>(st, pc, insn, decoded, fetched, out)) [[likely]]
                    [[clang::musttail]] return chain_target<R26, XScale, Timed>(st, pc, insn)(st, pc, insn, decoded,
                                                                                              fetched, out);
            } else {
                [[clang::musttail]] return chain_refill<R26, XScale, Timed>(st, pc, insn, decoded, fetched, out);
            }
        }
    }
    [[clang::musttail]] return chain_general<R26, XScale, Timed>(st, pc, insn, decoded, fetched, out);
}

template <bool R26, bool XScale, bool Timed, size_t... Row>
constexpr std::array<chain_fn, 256> make_chain_table(std::index_sequence<Row...>)
{
    return {&chain_row<R26, XScale, Timed, Row>...};
}

template <bool R26, bool XScale, bool Timed>
const std::array<chain_fn, 256> chain_rows<R26, XScale, Timed>::table =
    make_chain_table<R26, XScale, Timed>(std::make_index_sequence<256>{});

// The checks of the Thumb chain (executor_thumb.h): those of the ARM chain,
// and the byte order (it runs in little-endian order only).
template <bool Timed = false>
ARM_EXEC_INLINE uintptr_t thumb_chain_checks_due(const cpu_state *st, const pipeline *out = nullptr)
{
    return chain_checks_due<true, Timed>(st, out) | st->big_endian;
}

// Sets up the budget of a Timed chain in `out` (a copy of the loop's
// pipeline, just after the loop's poll): answers false when none can run,
// as some other check is due, or the wheel's clock is not the total of that
// poll, or the next poll that sees the total move fires an event.
template <bool Thumb>
inline bool timed_chain_start(cpu_state *st, pipeline &out)
{
    out.timer_events = st->event_count;
    const uintptr_t due = Thumb ? thumb_chain_checks_due<true>(st, &out) : chain_checks_due<false, true>(st, &out);
    const uint32_t total = cycle_total(st);
    if (due != 0 || total % EVENT_WHEEL_SIZE != st->event_now)
        return false;
    out.timer_base = total;
    out.timer_origin = total - (st->copro_cycles + st->fast_cycles);
    out.timer_span = event_wheel_span(st);
    out.timer_past = 0 - out.timer_span;
    return out.timer_span != 0;
}

}  // namespace arm_exec

#endif
