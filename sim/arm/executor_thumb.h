// The threaded Thumb chain, untimed and Timed, as executor_chain.h has it
// for ARM.
#ifndef SIM_ARM_EXECUTOR_THUMB_H
#define SIM_ARM_EXECUTOR_THUMB_H

#include "sim/arm/executor_chain.h"

namespace arm_exec {

// Threaded Thumb dispatch, as for ARM (executor_chain.h): each direct form (and one
// shared step each for the ARM words and the translator's instructions),
// once its instruction is done, moves the pipeline on and jumps straight to
// the next instruction's step. It runs in little-endian order only, where a
// fetch is one four-byte read of the code window; the table entry of every
// instruction it reaches is already known (an unknown one goes back to the
// loop, which finds it). The direct forms, like the rows of data processing
// and transfers, can make no check due but with a refill; the other steps
// test everything.
template <bool R26, bool XScale, bool Timed>
struct thumb_chain_steps {
    static const std::array<chain_fn, THUMB_FORM_END + 1> table;  // by table entry; ARM words last
};

template <bool R26, bool XScale, bool Timed>
ARM_EXEC_INLINE chain_fn thumb_chain_target(const cpu_state *st, uint32_t insn)
{
    const uint32_t entry = st->thumb_words[insn & 0xffff];
    return thumb_chain_steps<R26, XScale, Timed>::table[entry < THUMB_FORM_END ? entry : THUMB_FORM_END];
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
    [[clang::musttail]] return thumb_chain_target<R26, XScale, Timed>(st, insn)(st, pc, insn, decoded, fetched, out);
}

// Whether the `bytes` bytes from `address` lie in the code window.
ARM_EXEC_INLINE bool thumb_in_window(const code_window &window, uint32_t address, uint32_t bytes)
{
    return uint64_t{address} - (uint64_t{window.key} << 16) <= PAGE_BYTES - bytes;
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
    insn = thumb_window_fetch(window, target);
    decoded = thumb_window_fetch(window, target + 2);
    fetched = thumb_window_fetch(window, target + 4);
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
// back to the loop (THUMB_ENTRY_UNKNOWN). Every step starts with
// `next_action` 0; the direct forms other than transfers and branches leave
// it so.
template <bool R26, bool XScale, bool Timed, uint32_t Entry>
ARM_CHAIN_CALL void thumb_chain_step(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded, uint32_t fetched,
                                     pipeline *out)
{
    constexpr bool direct = Entry >= THUMB_LSL_IMM && Entry < THUMB_FORM_END;
    constexpr bool branch = Entry == THUMB_B || Entry == THUMB_B_COND;
    constexpr bool transfer = (Entry >= THUMB_LDR_PC && Entry <= THUMB_LDR_SP);
    const uint32_t h = insn & 0xffff;
    if constexpr (Entry == THUMB_ENTRY_UNKNOWN) {
        chain_settle<Timed, 2>(st, out, pc);
        return chain_hand_back(st, out, pc, insn, decoded, fetched, true);
    } else if constexpr (branch) {
        // Taken: the refill at once (a direct form can have made nothing due
        // but the run mode or the stop request), else by the general step.
        if (Entry == THUMB_B || arm_condition::test(st, thumb_field::cond(h))) {
            const uint32_t target = Entry == THUMB_B ? thumb_branch_target(pc, h) : thumb_conditional_target(pc, h);
            if (stop_due(st) == 0 && thumb_window_refill<Timed, false>(st, pc, target, insn, decoded, fetched, out))
                [[clang::musttail]]
                return thumb_chain_target<R26, XScale, Timed>(st, insn)(st, target, insn, decoded, fetched, out);
            chain_settle<Timed, 2>(st, out, pc);
            thumb_take_branch(st, target);
            [[clang::musttail]] return thumb_chain_general<R26, XScale, Timed>(st, pc, insn, decoded, fetched, out);
        }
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
    const uint32_t action = (direct && !transfer) ? 0 : st->next_action;
    const uint32_t fetch_address = pc + 6;
    // As for the ARM rows that keep the checks (row_keeps_checks), the run
    // mode and the stop request are tested at refills and skipped branches.
    const uintptr_t due = direct ? (Entry == THUMB_B_COND ? stop_due(st) : 0) : thumb_chain_checks_due<Timed>(st, out);
    if ((due | (action & ~NEXT_NONSEQ)) != 0 || !thumb_in_window(out->window, fetch_address, 4) ||
        !chain_within_budget<Timed, !direct>(st, out, 1)) [[unlikely]] {
        if (action == NEXT_REFILL) [[clang::musttail]]
            return thumb_chain_refill<R26, XScale, Timed>(st, pc, insn, decoded, fetched, out);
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

// Into the Thumb chain after an interworking branch from ARM with nothing
// else due: the refill as the Thumb loop would make it, while the three
// fetches lie in a page that exists; else back to the loop.
template <bool R26, bool XScale, bool Timed>
[[gnu::noinline]] ARM_CHAIN_CALL void thumb_chain_enter(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded,
                                                        uint32_t fetched, pipeline *out)
{
    const uint32_t target = st->regs[15] & (R26 ? PC_MASK_26 : ~0u);
    if (st->thumb_words != nullptr && (thumb_chain_checks_due<Timed>(st, out) | (st->next_action ^ NEXT_REFILL)) == 0 &&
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
