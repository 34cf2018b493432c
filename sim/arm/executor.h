// The ARM executor: one description, built twice (execute_26.cpp and
// execute_32.cpp) as execute_instructions_26 and execute_instructions_32.
// The checked loop (run_in_state) is the reference path: it makes every
// per-instruction check; from it, while none is due, the threaded chains
// (executor_chain.h) run the rows of the primary decode (executor_rows.h)
// one after the other.
#ifndef SIM_ARM_EXECUTOR_H
#define SIM_ARM_EXECUTOR_H

#include <cstdio>
#include <cstring>

#include "sim/arm/executor_records.h"
#include "sim/arm/executor_thumb.h"

namespace arm_exec {

inline constexpr int32_t POLL_HOOK_INTERVAL = 0x32000;

template <bool R26>
int32_t poll_countdown = POLL_HOOK_INTERVAL;

// Steps from the Thumb hand-off to the execution of one instruction. In ARM
// state the row is entered threaded and may run further instructions.
template <bool R26, bool XScale, bool Thumb>
ARM_EXEC_INLINE void execute_one(cpu_state *st, pipeline &p)
{
    const uint32_t pc = p.pc;
    uint32_t insn = p.insn;
    if constexpr (Thumb) {
        // As for ARM below, from a code window the chain can go on from.
        const bool chain_may_run = st->thumb_words != nullptr && thumb_window_holds(p.window, pc);
        if (chain_may_run && thumb_chain_checks_due(st) == 0 && thumb_routines_made<R26, XScale, false>(st)) {
            pipeline out = p;  // its own copy: `p` stays in registers
            out.count_base = pc;
            thumb_chain_target<R26, XScale, false>(st, insn)(st, pc, insn, p.decoded, p.fetched, &out);
            p = out;
            return;
        }
        if (chain_may_run && st->event_count != 0) {
            pipeline out = p;
            if (timed_chain_start<true>(st, out) && thumb_routines_made<R26, XScale, true>(st)) {
                out.count_base = pc;
                thumb_chain_target<R26, XScale, true>(st, insn)(st, pc, insn, p.decoded, p.fetched, &out);
                timed_chain_clock(st, out);
                p = out;
                return;
            }
        }
        insn = thumb_step<R26>(st, pc, insn);
        if (insn != 0)
            row_table<R26, XScale>[field::decode_row(insn)](st, pc, insn);
        return;
    }

    const uint32_t cond = field::cond(insn);
    if (cond != 14) [[unlikely]] {
        if (cond == 15) {
            if (!st->arch_v5) {
                if (xscale_step_checks)
                    xscale_pre_steps(st, pc);
                return;
            }
            if (BLX_IMMEDIATE.matches(insn)) {
                branch_link_exchange_immediate(st, pc, insn);
                return;
            }
            if (PLD.matches(insn))
                return;
            if (!LDC2_STC2_CP1.matches(insn)) {
                undefined_instruction(st, insn);
                if (xscale_step_checks)
                    xscale_pre_steps(st, pc);
                return;
            }
        } else {
            const bool passes = arm_condition::test(st, cond);
            if (xscale_step_checks)
                xscale_pre_steps(st, pc);
            if (!passes)
                return;
        }
    }
    // A chain runs only from a state where no check is due
    // (row_keeps_checks), or only events are queued and its budget keeps
    // them instruction-exact; and from a code window that it can go on
    // from.
    const bool window_holds = chain_window_holds(p, pc);
    if (chain_checks_due(st) != 0 || !window_holds) {
        if (st->event_count != 0 && window_holds) {
            pipeline out = p;
            if (timed_chain_start<false>(st, out)) {
                out.count_base = pc;
                chain_rows<R26, XScale, true>::table[field::decode_row(insn)](st, pc, insn, p.decoded, p.fetched, &out);
                timed_chain_clock(st, out);
                p = out;
                return;
            }
        }
        row_table<R26, XScale>[field::decode_row(insn)](st, pc, insn);
    } else {
        pipeline out = p;  // its own copy: `p` stays in registers
        out.count_base = pc;
        chain_rows<R26, XScale, false>::table[field::decode_row(insn)](st, pc, insn, p.decoded, p.fetched, &out);
        p = out;
    }
}

// Runs instructions in one state (ARM or Thumb) until the state changes
// (answers false) or the executor must return (true). The per-instruction
// checks that are rarely due (events, interrupt lines, debug hook, run mode,
// poll hook, stop request) cost one combined test at each end of the
// iteration; after anything that may change them the next iteration makes
// them all. The pipeline lives in locals meanwhile: no called routine sees
// it, so none of its moves goes through memory.
template <bool R26, bool XScale, bool Thumb>
ARM_EXEC_INLINE bool run_in_state(cpu_state *st, pipeline &state)
{
    constexpr uint32_t size = Thumb ? 2 : 4;
    instruction_size = size;
    pipeline p = state;
    for (;;) {
        if (!p.pending) {
            advance_pipeline<R26, size>(st, p.pc, p.insn, p.decoded, p.fetched, p.window);

            if (p.check_all | (loop_start_due(st) != 0)) [[unlikely]] {
                p.check_all = false;
                if (st->event_count)
                    poll_events(st);
                if (st->exception_pending && check_interrupts(st)) {
                    state = p;
                    return true;
                }
                if (st->debug_hook_on) {
                    p.insn = debug_hook(st, p.pc, p.insn);
                    if (st->trace_enabled)
                        std::fprintf(stderr, "sim: At %08lx Instr %08lx Mode %02lx\n", static_cast<unsigned long>(p.pc),
                                     static_cast<unsigned long>(p.insn), static_cast<unsigned long>(st->cur_mode));
                }
                if (st->run_mode < RUN_MODE_ONCE) {
                    st->next_action = NEXT_RESUME;
                    st->regs[15] = p.pc;
                    state = p;
                    return true;
                }
            }
            st->insn_count++;
        }
        p.pending = false;

        execute_one<R26, XScale, Thumb>(st, p);
        if (p.pending) {
            // A threaded run left its next instruction, counted and checked,
            // to this loop, or (having changed state) to the other one.
            if (st->thumb == Thumb)
                continue;
            state = p;
            return false;
        }

        // One test for all: none of these is due in the usual iteration.
        if (loop_end_due<Thumb>(st) != 0) [[unlikely]] {
            bool done = false;
            if (poll_hook == nullptr && st->run_mode == RUN_MODE_RUN && stop_requested == 0) {
                state = p;
                return false;  // only the state changed
            }
            p.check_all = true;
            if (poll_hook) {
                if (poll_countdown<R26> --< 0) {
                    poll_countdown<R26> = POLL_HOOK_INTERVAL;
                    poll_hook(0);
                }
            }
            switch (st->run_mode) {
            case RUN_MODE_RUN:
            case RUN_MODE_CHANGE_MODE: done = stop_requested != 0; break;
            case RUN_MODE_ONCE:
                st->run_mode = RUN_MODE_STOP;
                done = stop_requested != 0;
                break;
            default: done = true;
            }
            if (done || st->thumb != Thumb) {
                state = p;
                return done;
            }
        }
    }
}

template <bool R26, bool XScale>
inline uint32_t execute_with(cpu_state *st)
{
    pipeline p{};
    st->arm_record_build = 2 * R26 + XScale;
    if (st->next_action <= 3) {
        p.pc = st->resume_pc;
        p.decoded = st->resume_decoded;
        p.fetched = st->resume_fetched;
    }
    if (st->thumb_words != nullptr && st->thumb_words_variant != thumb_variant(st)) [[unlikely]] {
        std::memset(st->thumb_words, 0, 65536 * sizeof(uint32_t));
        for (arm_routine *&routines : st->thumb_routines) {
            std::free(routines);
            routines = nullptr;
        }
    }
    st->thumb_words_variant = thumb_variant(st);
    p.check_all = true;

    while (!(st->thumb ? run_in_state<R26, XScale, true>(st, p) : run_in_state<R26, XScale, false>(st, p))) {
    }
    st->resume_pc = p.pc;
    st->resume_decoded = p.decoded;
    st->resume_fetched = p.fetched;
    return p.pc;
}

template <bool R26>
inline uint32_t execute_instructions(cpu_state *st)
{
    return st->has_xscale ? execute_with<R26, true>(st) : execute_with<R26, false>(st);
}

}  // namespace arm_exec

#endif
