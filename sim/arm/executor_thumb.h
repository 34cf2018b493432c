// The threaded Thumb chain, untimed and Timed, as executor_chain.h has it
// for ARM.
#ifndef SIM_ARM_EXECUTOR_THUMB_H
#define SIM_ARM_EXECUTOR_THUMB_H

#include <cstring>

#include "sim/arm/executor_chain.h"

namespace arm_exec {

// Threaded Thumb dispatch, as for ARM (executor_chain.h): each direct form
// (and one shared step each for the ARM words and the translator's
// instructions), once its instruction is done, moves the pipeline on and
// jumps straight to the next instruction's step. It runs in little-endian
// order only, where a fetch is one four-byte read of the code window. A
// halfword decides its step alone (with the variant, on whose change the
// executor drops the steps), so the steps are kept per halfword
// (cpu_state::thumb_routines): the next step is one load. The direct
// forms, like the rows of data processing and transfers, can make no check
// due but with a refill; the other steps test everything.
template <bool R26, bool XScale, bool Timed>
struct thumb_chain_steps {
    static const std::array<chain_fn, THUMB_FORM_END + 1> table;  // by table entry; ARM words last
};

// The conditional branch has a step per condition (0-13).
template <bool R26, bool XScale, bool Timed>
struct thumb_condition_steps {
    static const std::array<chain_fn, 14> table;
};

// Index of the steps of a build and kind of chain in cpu_state::thumb_routines.
template <bool R26, bool XScale, bool Timed>
inline constexpr uint32_t thumb_routine_build = 4 * Timed + 2 * R26 + XScale;

template <bool R26, bool XScale, bool Timed>
ARM_EXEC_INLINE chain_fn thumb_chain_target(const cpu_state *st, uint32_t insn)
{
    return reinterpret_cast<chain_fn>(st->thumb_routines[thumb_routine_build<R26, XScale, Timed>][insn & 0xffff]);
}

// The step of a halfword whose table entry is `entry`.
template <bool R26, bool XScale, bool Timed>
chain_fn thumb_step_of(uint32_t entry, uint32_t h)
{
    if (entry == THUMB_B_COND)
        return thumb_condition_steps<R26, XScale, Timed>::table[thumb_field::cond(h)];
    return thumb_chain_steps<R26, XScale, Timed>::table[entry < THUMB_FORM_END ? entry : THUMB_FORM_END];
}

// The step of every halfword not yet met: finds its step (and its table
// entry, if not yet known), keeps it and goes on with it.
template <bool R26, bool XScale, bool Timed>
[[gnu::noinline]] ARM_CHAIN_CALL void thumb_chain_resolve(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded,
                                                          uint32_t fetched, pipeline *out)
{
    const uint32_t h = insn & 0xffff;
    uint32_t &entry = st->thumb_words[h];
    if (entry == THUMB_ENTRY_UNKNOWN)
        entry = thumb_table_entry(st, h);
    const chain_fn step = thumb_step_of<R26, XScale, Timed>(entry, h);
    st->thumb_routines[thumb_routine_build<R26, XScale, Timed>][h] = reinterpret_cast<arm_routine>(step);
    [[clang::musttail]] return step(st, pc, insn, decoded, fetched, out);
}

// Makes the steps of build `build`, every one `resolve`; null when the host
// has no memory for them (the chain then does not run).
arm_routine *make_thumb_routines(cpu_state *st, uint32_t build, arm_routine resolve);

// Whether the steps of this build and kind of chain are there, made on
// first use. The table of translations must be.
template <bool R26, bool XScale, bool Timed>
ARM_EXEC_INLINE bool thumb_routines_made(cpu_state *st)
{
    constexpr uint32_t build = thumb_routine_build<R26, XScale, Timed>;
    if (st->thumb_routines[build] != nullptr) [[likely]]
        return true;
    return make_thumb_routines(st, build, reinterpret_cast<arm_routine>(&thumb_chain_resolve<R26, XScale, Timed>)) !=
           nullptr;
}

// Whether the Thumb chain may go on at `pc` from the code window: `pc` is
// even and the window holds the four bytes fetched at `pc` + 4. The chain
// keeps this while it moves on in sequence and makes it at its refills;
// elsewhere it is tested.
ARM_EXEC_INLINE bool thumb_window_holds(const code_window &window, uint32_t pc)
{
    return (pc & 1) == 0 && uint64_t{pc + 4} - (uint64_t{window.key} << 16) <= PAGE_BYTES - 4;
}

template <bool R26, bool XScale, bool Timed>
[[gnu::noinline]] ARM_CHAIN_CALL void thumb_chain_general(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded,
                                                          uint32_t fetched, pipeline *out)
{
    chain_settle<Timed, 2>(st, out, pc);
    if (thumb_chain_checks_due<Timed>(st, out) != 0) {
        // After an interworking branch with nothing else due the ARM chain
        // goes on from the refill, as the ARM loop would.
        if (st->thumb == 0 && (chain_checks_due<false, Timed>(st, out) | (st->next_action ^ NEXT_REFILL)) == 0) {
            instruction_size = 4;
            [[clang::musttail]] return chain_refill<R26, XScale, Timed>(st, pc, insn, decoded, fetched, out);
        }
        return chain_hand_back(st, out, pc, insn, decoded, fetched, false);
    }
    if (!chain_within_budget<Timed>(st, out, advance_cycles(st->next_action)))
        return chain_hand_back(st, out, pc, insn, decoded, fetched, false);
    advance_pipeline<R26, 2>(st, pc, insn, decoded, fetched, out->window);
    st->insn_count++;
    out->count_base = pc;
    if (!thumb_window_holds(out->window, pc))
        return chain_hand_back(st, out, pc, insn, decoded, fetched, true);
    [[clang::musttail]] return thumb_chain_target<R26, XScale, Timed>(st, insn)(st, pc, insn, decoded, fetched, out);
}

// Whether the `bytes` bytes from `address` lie in the code window.
ARM_EXEC_INLINE bool thumb_in_window(const code_window &window, uint32_t address, uint32_t bytes)
{
    return uint64_t{address} - (uint64_t{window.key} << 16) <= PAGE_BYTES - bytes;
}

// chain_within_budget after an instruction whose only cycle is the next
// fetch (the direct forms other than transfers): the total has moved by
// that cycle alone since the last test.
template <bool Timed>
ARM_EXEC_INLINE bool thumb_within_budget_plain(pipeline *out)
{
    return chain_within_budget_by<Timed>(out, 1);
}

// The three fetches of a refill at byte `offset` of the code window's page
// (at most PAGE_BYTES - 8): one eight-byte read.
ARM_EXEC_INLINE void thumb_window_fetches(const code_window &window, uint32_t offset, uint32_t &insn, uint32_t &decoded,
                                          uint32_t &fetched)
{
    uint64_t bytes;
    std::memcpy(&bytes, reinterpret_cast<const uint8_t *>(window.words) + offset, sizeof bytes);
    insn = static_cast<uint32_t>(bytes);
    decoded = static_cast<uint32_t>(bytes >> 16);
    fetched = static_cast<uint32_t>(bytes >> 32);
}

// A refill at `target` from the code window after the instruction at `pc`,
// counted; false (and nothing done) when the three fetches are not all in
// the window or the budget of a Timed chain ends before them.
template <bool Timed, bool Copro>
ARM_EXEC_INLINE bool thumb_window_refill(cpu_state *st, uint32_t pc, uint32_t target, uint32_t &insn, uint32_t &decoded,
                                         uint32_t &fetched, pipeline *out)
{
    const code_window &window = out->window;
    if ((target & 1) || !thumb_in_window(window, target, 8) || !chain_within_budget<Timed, Copro>(st, out, 3))
        return false;
    chain_refill_counts<2, Timed>(st, out, pc, target);
    thumb_window_fetches(window, target & 0xffff, insn, decoded, fetched);
    return true;
}

// The refill after an instruction that asked for one.
template <bool R26, bool XScale, bool Timed>
[[gnu::noinline]] ARM_CHAIN_CALL void thumb_chain_refill(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded,
                                                         uint32_t fetched, pipeline *out)
{
    const uint32_t target = st->regs[15] & (R26 ? PC_MASK_26 : ~0u);
    if ((thumb_chain_checks_due<Timed>(st, out) | (st->next_action ^ NEXT_REFILL)) == 0 &&
        thumb_window_refill<Timed, true>(st, pc, target, insn, decoded, fetched, out)) [[clang::musttail]]
        return thumb_chain_target<R26, XScale, Timed>(st, insn)(st, target, insn, decoded, fetched, out);
    [[clang::musttail]] return thumb_chain_general<R26, XScale, Timed>(st, pc, insn, decoded, fetched, out);
}

// The step of table entry `Entry`: a direct form, the translator's
// instructions (THUMB_ENTRY_TRANSLATOR), the ARM words (THUMB_FORM_END), or
// back to the loop (THUMB_ENTRY_UNKNOWN); `Cond`: the conditional branch's
// condition (16: read from the halfword). Every step starts with
// `next_action` 0; the direct forms other than transfers and branches leave
// it so.
template <bool R26, bool XScale, bool Timed, uint32_t Entry, uint32_t Cond = 16>
ARM_CHAIN_CALL void thumb_chain_step(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded, uint32_t fetched,
                                     pipeline *out)
{
    constexpr bool direct = Entry >= THUMB_LSL_IMM && Entry < THUMB_FORM_END;
    constexpr bool branch = Entry == THUMB_B || Entry == THUMB_B_COND;
    constexpr bool transfer = (Entry >= THUMB_LDR_PC && Entry <= THUMB_LDR_SP);
    // The 32-bit build's transfers other than LDR Rd,[PC] (which reads R15)
    // run without an abort's way where their access cannot abort
    // (transfer_to_row), asking for what the step knows.
    constexpr bool quick = !R26 && Entry >= THUMB_STR_REG && Entry <= THUMB_LDR_SP;
    const uint32_t h = insn & 0xffff;
    if constexpr (Entry == THUMB_ENTRY_UNKNOWN) {
        chain_settle<Timed, 2>(st, out, pc);
        return chain_hand_back(st, out, pc, insn, decoded, fetched, true);
    } else if constexpr (branch) {
        // Taken: the refill at once (a direct form can have made nothing due
        // but the run mode or the stop request), else by the general step.
        bool taken = true;
        if constexpr (Entry == THUMB_B_COND && Cond < 16)
            taken = arm_condition::test_fixed<Cond>(st);
        else if constexpr (Entry == THUMB_B_COND)
            taken = arm_condition::test(st, thumb_field::cond(h));
        if (taken) {
            const uint32_t target = Entry == THUMB_B ? thumb_branch_target(pc, h) : thumb_conditional_target(pc, h);
            // The window holds pc + 4 (thumb_window_holds), so the target's
            // offset in its page follows from that of pc + 4.
            const uint32_t offset = ((pc + 4) & 0xffff) + (target - (pc + 4));
            if (stop_due(st) == 0 && offset <= PAGE_BYTES - 8 && chain_within_budget<Timed, false>(st, out, 3)) {
                chain_refill_counts<2, Timed>(st, out, pc, target);
                thumb_window_fetches(out->window, offset, insn, decoded, fetched);
                [[clang::musttail]] return thumb_chain_target<R26, XScale, Timed>(st, insn)(st, target, insn, decoded,
                                                                                            fetched, out);
            }
            chain_settle<Timed, 2>(st, out, pc);
            thumb_take_branch(st, target);
            [[clang::musttail]] return thumb_chain_general<R26, XScale, Timed>(st, pc, insn, decoded, fetched, out);
        }
    } else if constexpr (quick) {
        const uint32_t address = thumb_transfer_address<Entry>(st, h);
        if (transfer_to_row<R26, thumb_transfer_of(Entry).load>(st, address)) [[unlikely]] {
            chain_settle<Timed, 2>(st, out, pc);
            thumb_direct<R26>(st, pc, h, Entry);
            [[clang::musttail]] return thumb_chain_general<R26, XScale, Timed>(st, pc, insn, decoded, fetched, out);
        }
        thumb_quick_transfer<Entry>(st, h, address);
    } else if constexpr (direct) {
        thumb_direct<R26>(st, pc, h, Entry,
                          [st, out, pc]() __attribute__((always_inline)) { chain_settle<Timed, 2>(st, out, pc); });
    } else if constexpr (Entry == THUMB_FORM_END) {
        chain_settle<Timed, 2>(st, out, pc);
        const uint32_t word = st->thumb_words[h];
        // MUL, the commonest of them, without the row's way through the
        // extra load/store space.
        if (MULS.matches(word))
            multiply<true, false>(st, word);
        else
            row_table<R26, XScale>[field::decode_row(word)](st, pc, word);
    } else {
        chain_settle<Timed, 2>(st, out, pc);
        if (thumb_execute(st, pc, insn) == THUMB_UNDEFINED)
            undefined_instruction(st, insn);
    }
    uint32_t action;
    if constexpr (quick)
        action = thumb_transfer_of(Entry).load ? 0 : NEXT_NONSEQ;
    else
        action = (direct && !transfer) ? 0 : st->next_action;
    const uint32_t fetch_address = pc + 6;
    // As for the ARM rows that keep the checks (row_keeps_checks), the run
    // mode and the stop request are tested at refills and skipped branches.
    const uintptr_t due = direct ? (Entry == THUMB_B_COND ? stop_due(st) : 0) : thumb_chain_checks_due<Timed>(st, out);
    // The window holds the four bytes at pc + 4 (thumb_window_holds), so
    // those at pc + 6 unless they cross the page's end.
    if ((due | (action & ~NEXT_NONSEQ)) != 0 || (fetch_address & 0xffff) > PAGE_BYTES - 4 ||
        !(direct && !transfer ? thumb_within_budget_plain<Timed>(out)
                              : chain_within_budget<Timed, !direct>(st, out, 1))) [[unlikely]] {
        if (action == NEXT_REFILL) [[clang::musttail]]
            return thumb_chain_refill<R26, XScale, Timed>(st, pc, insn, decoded, fetched, out);
        if constexpr (quick)
            st->next_action = action;
        [[clang::musttail]] return thumb_chain_general<R26, XScale, Timed>(st, pc, insn, decoded, fetched, out);
    }
    chain_step_counts<Timed, 2, false>(st, action);
    const uint32_t next = decoded;
    decoded = fetched;
    fetched = thumb_window_fetch(out->window, fetch_address);
    [[clang::musttail]] return thumb_chain_target<R26, XScale, Timed>(st, next)(st, pc + 2, next, decoded, fetched,
                                                                                out);
}

template <bool R26, bool XScale, bool Timed, size_t... Entry>
constexpr std::array<chain_fn, THUMB_FORM_END + 1> make_thumb_chain_table(std::index_sequence<Entry...>)
{
    return {&thumb_chain_step<R26, XScale, Timed, Entry>...};
}

template <bool R26, bool XScale, bool Timed>
const std::array<chain_fn, THUMB_FORM_END + 1> thumb_chain_steps<R26, XScale, Timed>::table =
    make_thumb_chain_table<R26, XScale, Timed>(std::make_index_sequence<THUMB_FORM_END + 1>{});

template <bool R26, bool XScale, bool Timed, size_t... Cond>
constexpr std::array<chain_fn, 14> make_thumb_condition_table(std::index_sequence<Cond...>)
{
    return {&thumb_chain_step<R26, XScale, Timed, THUMB_B_COND, Cond>...};
}

template <bool R26, bool XScale, bool Timed>
const std::array<chain_fn, 14> thumb_condition_steps<R26, XScale, Timed>::table =
    make_thumb_condition_table<R26, XScale, Timed>(std::make_index_sequence<14>{});

// Into the Thumb chain after an interworking branch from ARM with nothing
// else due: the refill as the Thumb loop would make it, while the three
// fetches lie in a page that exists; else back to the loop.
template <bool R26, bool XScale, bool Timed>
[[gnu::noinline]] ARM_CHAIN_CALL void thumb_chain_enter(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded,
                                                        uint32_t fetched, pipeline *out)
{
    const uint32_t target = st->regs[15] & (R26 ? PC_MASK_26 : ~0u);
    if (st->thumb_routines[thumb_routine_build<R26, XScale, Timed>] != nullptr &&
        (thumb_chain_checks_due<Timed>(st, out) | (st->next_action ^ NEXT_REFILL)) == 0 &&
        chain_window(st, target, out) &&
        thumb_window_refill<Timed, true>(st, pc, target, insn, decoded, fetched, out)) {
        instruction_size = 2;
        [[clang::musttail]] return thumb_chain_target<R26, XScale, Timed>(st, insn)(st, target, insn, decoded, fetched,
                                                                                    out);
    }
    return chain_hand_back(st, out, pc, insn, decoded, fetched, false);
}

}  // namespace arm_exec

#endif
