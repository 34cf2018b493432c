// The ARM executor: one description, built twice (execute_26.cpp and
// execute_32.cpp) as execute_instructions_26 and execute_instructions_32.
//
// Speed: the primary decode is one switch on bits 27-20 whose cases call
// routines specialised at compile time by everything those bits fix
// (opcode, S, operand form, P/U/B/W/L), so decoding is a single jump and no
// instruction needs an indirect call. The XScale and iWMMXt steps cost one
// test of `has_xscale` while that unit is absent; the events, interrupt
// lines and debug hook one test each. In ARM state the rows are threaded
// (chain_row): each runs its instruction and jumps on to the next one's
// row while no per-instruction check is due.
#ifndef SIM_ARM_EXECUTOR_H
#define SIM_ARM_EXECUTOR_H

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <utility>

#include "sim/arm/condition.h"
#include "sim/arm/events.h"
#include "sim/arm/exec_block.h"
#include "sim/arm/exec_control.h"
#include "sim/arm/exec_data.h"
#include "sim/arm/exec_multiply.h"
#include "sim/arm/exec_transfer.h"
#include "sim/arm/iwmmxt/iwmmxt.h"
#include "sim/arm/media_v6.h"
#include "sim/arm/thumb.h"
#include "sim/arm/thumb_direct.h"
#include "sim/arm/xscale_debug.h"

// Called every 0x32000 instructions while set; nothing in the system sets it.
using poll_hook_fn = void (*)(int);
extern poll_hook_fn poll_hook;

namespace arm_exec {

inline constexpr int32_t POLL_HOOK_INTERVAL = 0x32000;

// Rows 0x00-0x1f (other than the status-register rows 0x10, 0x12, 0x14,
// 0x16): the encodings with bits 7 and 4 set are multiplies (ARMv6: UMAAL
// in row 0x04), halfword or doubleword transfers and (ARMv6) LDREX and
// STREX in rows 0x19 and 0x18; everything else is data processing.
template <bool R26, unsigned Row>
inline bool extra_load_store_multiply(cpu_state *st, uint32_t insn)
{
    constexpr bool load = Row & 1, imm = Row & 4;
    constexpr bool doubleword_allowed = (Row & 0x10) || !(Row & 2);  // not post-indexed with W
    const uint32_t op = (insn >> 4) & 15;
    if constexpr (!load) {
        if (imm ? op == 0xb : (insn & 0xff0) == 0x0b0) {
            halfword_transfer<R26, Row>(st, insn);
            return true;
        }
        if constexpr (doubleword_allowed) {
            if (op == 0xd) {
                doubleword_transfer<R26, Row, true>(st, insn);
                return true;
            }
            if (op == 0xf) {
                doubleword_transfer<R26, Row, false>(st, insn);
                return true;
            }
        }
    } else {
        if ((op == 0xb || op == 0xd || op == 0xf) && (imm || (insn & 0xf00) == 0)) {
            halfword_transfer<R26, Row>(st, insn);
            return true;
        }
    }
    if constexpr (Row == 0x18 || Row == 0x19) {
        if (op == 9 && (insn & 0xf00) == 0xf00 && st->arch_v6) {
            if constexpr (load)
                load_exclusive<R26>(st, insn);
            else
                store_exclusive<R26>(st, insn);
            return true;
        }
    }
    if constexpr (Row < 0x10) {
        if (op == 9) {
            constexpr bool s = Row & 1;
            switch (Row >> 1) {
            case 0: multiply<s, false>(st, insn); return true;
            case 1: multiply<s, true>(st, insn); return true;
            case 2:
                if (!s && st->arch_v6) {
                    add_internal_cycles(st, multiply_accumulate_accumulate(st, insn));
                    return true;
                }
                break;
            case 4: add_internal_cycles(st, multiply_long<false, s, false>(st, insn)); return true;
            case 5: add_internal_cycles(st, multiply_long<false, s, true>(st, insn)); return true;
            case 6: add_internal_cycles(st, multiply_long<true, s, false>(st, insn)); return true;
            case 7: add_internal_cycles(st, multiply_long<true, s, true>(st, insn)); return true;
            default: break;
            }
        }
    }
    return false;
}

// Rows 0x10, 0x12, 0x14, 0x16: status-register transfers, BX, BLX, BKPT,
// CLZ, swaps and the ARMv5E instructions, in the order that decides
// between overlapping encodings.
template <bool R26, unsigned Row>
inline void miscellaneous(cpu_state *st, uint32_t pc, uint32_t insn)
{
    const uint32_t op = (insn >> 4) & 15;
    const bool halfword_multiply = (insn & 0x90) == 0x80;
    const bool saturating = (insn & 0xff0) == 0x050;
    if constexpr (Row == 0x10 || Row == 0x14) {
        constexpr bool spsr = Row == 0x14;  // also: SWPB, SMLALxy, QDADD
        if (st->arch_v5e) {
            if (halfword_multiply) return spsr ? smlal_xy(st, insn) : smla_xy(st, insn);
            if (saturating) return saturating_arithmetic<spsr ? 2 : 0>(st, insn);
        }
        if (extra_load_store_multiply<R26, Row>(st, insn)) return;
        if ((insn & 0xff0) == 0x090) return swap<R26, spsr>(st, insn);
        if ((insn & 0x000f0fff) == 0x000f0000) return spsr ? mrs_spsr(st, insn) : mrs_cpsr(st, insn);
    } else if constexpr (Row == 0x12) {
        if (st->arch_v5 && op == 3) return branch_link_exchange(st, pc, insn);
        if (st->arch_v5e) {
            if (halfword_multiply && smlaw_smulw(st, insn)) return;
            if (saturating) return saturating_arithmetic<1>(st, insn);
        }
        if ((insn & 0xff0) == 0x0b0) return halfword_transfer<R26, Row>(st, insn);
        if ((insn & 0x0ffffff0) == 0x012fff10) return branch_exchange(st, insn);
        if (op == 0xd) return doubleword_transfer<R26, Row, true>(st, insn);
        if (op == 0xf) return doubleword_transfer<R26, Row, false>(st, insn);
        if (st->arch_v5 && op == 7) return breakpoint(st, pc);
        if (field::rd(insn) == 15) return msr_register<R26, false>(st, insn);
    } else {
        if (st->arch_v5e) {
            if (halfword_multiply && smul_xy(st, insn)) return;
            if (saturating) return saturating_arithmetic<3>(st, insn);
        }
        if (st->arch_v5 && (insn & 0x000f0ff0) == 0x000f0f10) return count_leading_zeros(st, insn);
        if (extra_load_store_multiply<R26, Row>(st, insn)) return;
        if (field::rd(insn) == 15) return msr_register<R26, true>(st, insn);
    }
}

// Register-offset transfer space with bit 4 set.
template <bool R26, unsigned Row>
inline void register_transfer_bit4(cpu_state *st, uint32_t insn)
{
    if constexpr (!R26 && is_media_v6_row(Row)) {
        if (st->arch_v6) {
            if (!execute_media_v6(st, insn))
                undefined_instruction(st, insn);
            return;
        }
    }
    if constexpr (Row == 0x7f) {
        if ((insn & 0xfffff) == 0xfdefe) {
            breakpoint_pattern(st);
            return;
        }
    }
    undefined_instruction(st, insn);
}

// One row of the primary decode.
template <bool R26, unsigned Row>
ARM_EXEC_INLINE void execute_row(cpu_state *st, uint32_t pc, uint32_t insn)
{
    if constexpr (Row < 0x20) {
        if constexpr (Row == 0x10 || Row == 0x12 || Row == 0x14 || Row == 0x16) {
            miscellaneous<R26, Row>(st, pc, insn);
        } else {
            if ((insn & 0x90) == 0x90) [[unlikely]]
                if (extra_load_store_multiply<R26, Row>(st, insn))
                    return;
            data_processing<R26, (Row >> 1) & 15, (Row & 1) != 0, false>(st, insn);
        }
    } else if constexpr (Row < 0x40) {
        if constexpr (Row == 0x30 || Row == 0x34) {
            // TST and CMP without S: nothing
        } else if constexpr (Row == 0x32) {
            msr_immediate<false>(st, insn);
        } else if constexpr (Row == 0x36) {
            msr_immediate<true>(st, insn);
        } else {
            data_processing<R26, (Row >> 1) & 15, (Row & 1) != 0, true>(st, insn);
        }
    } else if constexpr (Row < 0x60) {
        single_transfer<R26, Row>(st, insn);
    } else if constexpr (Row < 0x80) {
        if (insn & 0x10) [[unlikely]]
            register_transfer_bit4<R26, Row>(st, insn);
        else
            single_transfer<R26, Row>(st, insn);
    } else if constexpr (Row < 0xa0) {
        block_transfer<R26, Row>(st, insn);
    } else if constexpr (Row < 0xc0) {
        branch<R26, (Row >= 0xb0)>(st, pc, insn);
    } else if constexpr (Row < 0xe0) {
        if constexpr (Row == 0xc4 || Row == 0xc5) {
            if (st->arch_v5) {  // MCRR and MRRC: no unit of this core takes them
                undefined_instruction(st, insn);
                return;
            }
        }
        coprocessor_transfer<R26, Row>(st, insn);
    } else if constexpr (Row < 0xf0) {
        coprocessor_register<R26>(st, insn);
    } else {
        software_interrupt(st, pc, insn);
    }
}

// One row of the primary decode as its own routine, with the XScale steps
// that can concern it: the doubleword transfers live in the even rows below
// 0x20 (bits 27-25 = 000, bit 20 clear), the iWMMXt unit's encodings in rows
// 0xc0-0xef; every other row goes straight to its class.
template <bool R26, bool XScale, unsigned Row>
ARM_EXEC_INLINE void row_body(cpu_state *st, uint32_t pc, uint32_t insn)
{
    if constexpr (XScale && Row < 0x20 && (Row & 1) == 0) {
        const uint32_t op = insn & 0xf0;
        if (op == 0xd0 || op == 0xf0) {
            xscale_doubleword<R26>(st, insn);
            return;
        }
    }
    if constexpr (XScale && Row >= 0xc0 && Row < 0xf0) {
        if ((insn & 0xe00) == 0 && iwmmxt_execute(st, insn) != 0)
            return;
    }
    execute_row<R26, Row>(st, pc, insn);
}

template <bool R26, bool XScale, unsigned Row>
void run_row(cpu_state *st, uint32_t pc, uint32_t insn)
{
    row_body<R26, XScale, Row>(st, pc, insn);
}

using row_fn = void (*)(cpu_state *st, uint32_t pc, uint32_t insn);

template <bool R26, bool XScale, size_t... Row>
constexpr std::array<row_fn, 256> make_row_table(std::index_sequence<Row...>)
{
    return {&run_row<R26, XScale, Row>...};
}

// The primary decode on bits 27-20: one indirect call.
template <bool R26, bool XScale>
inline constexpr std::array<row_fn, 256> row_table = make_row_table<R26, XScale>(std::make_index_sequence<256>{});

// XScale clock counter (CP14 registers 0 and 1) and instruction
// breakpoints, run before the condition decides for every condition but AL,
// and only while the XScale unit reports either of them enabled
// (xscale_step_checks).
inline void xscale_pre_steps(cpu_state *st, uint32_t pc)
{
    uint32_t control = 0;
    copro_read_reg_fn read14 = st->copro.read_reg[14];
    if (read14 && read14(st, 0, &control) && (control & 1)) {
        const uint32_t now = cycle_total(st);
        uint32_t delta = now - st->ccnt_last_total;
        st->ccnt_last_total = now;
        bool count = true;
        uint32_t increment = 0;
        if (control & 8) {
            if (st->ccnt_divide_rest != -1)
                delta += static_cast<uint32_t>(st->ccnt_divide_rest);
            st->ccnt_divide_rest = static_cast<int32_t>(delta);
            if (delta < 64) {
                count = false;
            } else {
                st->ccnt_divide_rest = static_cast<int32_t>(delta & 63);
                increment = ((delta - 64) >> 6) + 1;
            }
        } else {
            st->ccnt_divide_rest = -1;
            increment = delta;
        }
        copro_write_reg_fn write14 = st->copro.write_reg[14];
        if (count && write14) {
            write14(st, 0, control | 0x400);
            uint32_t clock = 0;
            read14(st, 1, &clock);
            const uint64_t sum = static_cast<uint64_t>(clock) + increment;
            write14(st, 1, static_cast<uint32_t>(sum));
            if ((sum >> 32) && (control & 0x40)) {
                uint32_t select = 0;
                copro_read_reg_fn read13 = st->copro.read_reg[13];
                const bool fiq = read13 && read13(st, 8, &select) && (select & 1);
                enter_exception(st, fiq ? VECTOR_FIQ : VECTOR_IRQ);
            }
        }
    }

    bool hit = (xscale_cp15_read(14, 0, 8) | 2) == (pc | 3);
    if (!hit)
        hit = (xscale_cp15_read(14, 0, 9) | 2) == (pc | 3);
    if (hit && xscale_debug_entry(st, 4))
        monitor_handle_swi(st, SWI_BREAKPOINT);
}

// The variant flags that Thumb translations depend on, never 0.
inline uint32_t thumb_variant(const cpu_state *st)
{
    return 1 + st->arch_v5 + 2 * st->arch_v6;
}

// Makes the table of Thumb translations, or answers null when the host has
// no memory for it (the executor then translates every time).
uint32_t *make_thumb_words(cpu_state *st);

// Thumb step: runs the instruction's direct form, or answers the ARM word
// that it runs as (always unconditional), or 0 when the instruction is
// finished (executed or refused here).
template <bool R26>
ARM_EXEC_INLINE uint32_t thumb_step(cpu_state *st, uint32_t pc, uint32_t insn)
{
    uint32_t *words = st->thumb_words;
    if (words == nullptr) [[unlikely]]
        words = make_thumb_words(st);
    const uint32_t h = st->big_endian ? insn >> 16 : insn & 0xffff;
    uint32_t entry = words != nullptr ? words[h] : THUMB_ENTRY_TRANSLATOR;
    if (entry == THUMB_ENTRY_UNKNOWN) [[unlikely]] {
        entry = thumb_table_entry(st, h);
        words[h] = entry;
    }
    if (entry - THUMB_LSL_IMM < THUMB_FORM_END - THUMB_LSL_IMM) [[likely]] {
        thumb_direct<R26>(st, pc, h, entry);
        return 0;
    }
    if (entry >= THUMB_FORM_END)
        return entry;
    if (words == nullptr) [[unlikely]] {
        uint32_t out = insn;
        switch (translate_thumb(st, pc, insn, &out)) {
        case THUMB_TRANSLATED: return out;
        case THUMB_EXECUTED: return 0;
        default: undefined_instruction(st, insn); return 0;
        }
    }
    if (thumb_execute(st, pc, insn) == THUMB_UNDEFINED)
        undefined_instruction(st, insn);
    return 0;
}

// The code page of the last fetch, kept while the executor runs: a page,
// once made, stays at its directory entry.
struct code_window {
    uint32_t key = PAGE_DIR_ENTRIES;  // address >> 16 of `words`; none yet
    const uint32_t *words = nullptr;
};

// The four bytes at `address` in the code window: both Thumb halfwords of a
// little-endian fetch (host-order words, little-endian host), aligned or not.
ARM_EXEC_INLINE uint32_t thumb_window_fetch(const code_window &window, uint32_t address)
{
    uint32_t both;
    std::memcpy(&both, reinterpret_cast<const uint8_t *>(window.words) + (address & 0xffff), sizeof both);
    return both;
}

// fetch_instr through the window; the caller counts the cycle.
uint32_t fetch_through_window(cpu_state *st, uint32_t address, uint32_t size, code_window &window);

template <uint32_t Size>
ARM_EXEC_INLINE uint32_t fetch_code(cpu_state *st, uint32_t address, code_window &window)
{
    constexpr uint32_t size = Size;
    if ((address >> 16) == window.key && !st->access_check_active) [[likely]] {
        const uint32_t i = (address & 0xffff) >> 2;
        if (size == 4)
            return window.words[i];
        if (!st->big_endian && (address & 0xffff) <= PAGE_BYTES - 4) [[likely]]
            return thumb_window_fetch(window, address);
        if ((address & 2) == 0)
            return window.words[i];
        if (i != PAGE_WORDS - 1) {
            const uint32_t first = window.words[i], second = window.words[i + 1];
            return st->big_endian ? (second >> 16) | (first << 16) : (first >> 16) | (second << 16);
        }
    }
    // The slow path gets its own copy of the window, so that the caller's
    // stays in registers.
    code_window copy = window;
    const uint32_t word = fetch_through_window(st, address, size, copy);
    window = copy;
    return word;
}

template <bool R26>
int32_t poll_countdown = POLL_HOOK_INTERVAL;

// The executor's pipeline and what it keeps between instructions.
struct pipeline {
    uint32_t pc, insn, decoded, fetched;
    code_window window;
    bool check_all;  // make every per-instruction check on the next iteration
    bool pending;    // `insn` is counted and checked but not yet executed
    // A chain that runs while events are queued (Timed) moves on only while
    // the cycle total less `timer_base` (the total at the last poll) stays
    // below `timer_span`, and while `event_count` stays `timer_events`.
    // `timer_rest` is the coprocessor and fast cycles of the total: only the
    // coprocessor rows change them, so the usual step sums three counters.
    uint32_t timer_base, timer_span, timer_events, timer_rest;
};

// A sequential move on, `action` (0-3) as the instruction left it: R15
// unless already advanced (bit 1), the fetch's cycle, non-sequential when
// bit 0 asks.
template <uint32_t Size>
ARM_EXEC_INLINE void step_counts(cpu_state *st, uint32_t action)
{
    if (action == 0) [[likely]] {
        st->regs[15] += Size;
        st->seq_cycles++;
    } else {
        if (!(action & NEXT_PC_ADVANCED))
            st->regs[15] += Size;
        st->seq_cycles += ~action & NEXT_NONSEQ;
        st->nonseq_cycles += action & NEXT_NONSEQ;
        st->next_action = 0;
    }
}

// Moves the pipeline on to the next instruction as `next_action` asks.
template <bool R26, uint32_t Size>
ARM_EXEC_INLINE void advance_pipeline(cpu_state *st, uint32_t &pc, uint32_t &insn, uint32_t &decoded,
                                      uint32_t &fetched, code_window &window)
{
    constexpr uint32_t size = Size;
    constexpr uint32_t size2 = 2 * size;
    const uint32_t action = st->next_action;
    if (action <= 3) [[likely]] {
        step_counts<size>(st, action);
        pc += size;
        insn = decoded;
        decoded = fetched;
        fetched = fetch_code<size>(st, pc + size2, window);
    } else {
        // Refill from R15; NEXT_RESUME refetches without counting cycles.
        const bool counted = action != NEXT_RESUME;
        pc = st->regs[15] & (R26 ? PC_MASK_26 : ~0u);
        st->aborted = 0;
        st->regs[15] = pc + size2;
        st->nonseq_cycles += counted;
        insn = fetch_code<size>(st, pc, window);
        st->seq_cycles += counted;
        decoded = fetch_code<size>(st, pc + size, window);
        st->seq_cycles += counted;
        fetched = fetch_code<size>(st, pc + size2, window);
        st->next_action = 0;
    }
}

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
using chain_fn = ARM_CHAIN_CALL void (*)(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded,
                                         uint32_t fetched, pipeline *out);

template <bool R26, bool XScale, bool Timed>
struct chain_rows {
    static const std::array<chain_fn, 256> table;
};

// Non-zero while a check after this instruction or before the next may be
// due, or the next fetch needs the XScale check (whose order against them
// the loop keeps). A Timed chain leaves the event wheel to its cycle budget
// (chain_within_budget) and only sees a newly queued event.
template <bool Thumb = false, bool Timed = false>
ARM_EXEC_INLINE uintptr_t chain_checks_due(const cpu_state *st, const pipeline *out = nullptr)
{
    uint32_t events = st->event_count;
    if constexpr (Timed)
        events ^= out->timer_events;
    return reinterpret_cast<uintptr_t>(poll_hook) | static_cast<uint32_t>(st->run_mode ^ RUN_MODE_RUN) |
           static_cast<uint32_t>(stop_requested) | (st->thumb ^ Thumb) | events | st->exception_pending |
           st->debug_hook_on | st->access_check_active;
}

// Whether a Timed chain may move on to the next instruction, whose fetches
// add `added` cycles: the loop's poll there would fire nothing. It then
// does what that poll would (the wheel's clock follows the total, so an
// event queued later lands in the same slot). An untimed chain always may.
// `Copro`: the instruction just run may have been a coprocessor's (which
// alone adds coprocessor cycles), so the total is summed in full.
template <bool Timed, bool Copro = true>
ARM_EXEC_INLINE bool chain_within_budget(cpu_state *st, pipeline *out, uint32_t added)
{
    if constexpr (Timed) {
        if constexpr (Copro)
            out->timer_rest = st->copro_cycles + st->fast_cycles;
        const uint32_t total = st->seq_cycles + st->nonseq_cycles + st->internal_cycles + out->timer_rest + added;
        if (total - out->timer_base >= out->timer_span)
            return false;
        st->event_now = total % EVENT_WHEEL_SIZE;
    }
    return true;
}

// The cycles that advance_pipeline counts for `action`.
ARM_EXEC_INLINE uint32_t advance_cycles(uint32_t action)
{
    return action <= 3 ? 1 : action == NEXT_RESUME ? 0 : 3;
}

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
ARM_EXEC_INLINE void chain_hand_back(const cpu_state *st, pipeline *out, uint32_t pc, uint32_t insn,
                                     uint32_t decoded, uint32_t fetched, bool pending)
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
// From the ARM chain into the Thumb chain (below).
template <bool R26, bool XScale, bool Timed>
ARM_CHAIN_CALL void thumb_chain_enter(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded, uint32_t fetched,
                                      pipeline *out);
template <bool R26, bool XScale, bool Timed>
ARM_CHAIN_CALL void chain_skip(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded, uint32_t fetched,
                               pipeline *out);

// The loop's condition step takes the instruction (the unconditional space
// and the XScale pre-steps).
ARM_CHAIN_CALL inline void chain_pending(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded, uint32_t fetched,
                                         pipeline *out)
{
    chain_hand_back(st, out, pc, insn, decoded, fetched, true);
}

// Where an instruction that is counted and checked goes: its row when its
// condition passes, chain_skip when it fails.
template <bool R26, bool XScale, bool Timed>
ARM_EXEC_INLINE chain_fn chain_target(const cpu_state *st, uint32_t insn)
{
    const uint32_t cond = insn >> 28;
    if (cond != 14) [[unlikely]] {
        if (cond == 15 || xscale_step_checks)
            return &chain_pending;
        if (!arm_condition::test(st, cond))
            return &chain_skip<R26, XScale, Timed>;
    }
    return chain_rows<R26, XScale, Timed>::table[(insn >> 20) & 0xff];
}

// The usual move of a chain onto the next instruction, `action` (0-3, no
// refill) as the instruction left it: R15 and the fetch's cycle
// (step_counts), the count.
template <uint32_t Size>
ARM_EXEC_INLINE void chain_step_on(cpu_state *st, uint32_t action)
{
    step_counts<Size>(st, action);
    st->insn_count++;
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
    return true;
}

// The usual ARM pipeline step after an instruction, inline: `action` asks
// for no refill and the next fetch lies in a page that exists. Answers
// false, having changed nothing, otherwise.
template <bool Timed, bool Copro>
ARM_EXEC_INLINE bool chain_step(cpu_state *st, uint32_t &pc, uint32_t &insn, uint32_t &decoded, uint32_t &fetched,
                                pipeline *out, uint32_t action)
{
    const uint32_t fetch_address = pc + 12;
    if (action > 3 || !chain_window(st, fetch_address, out) || !chain_within_budget<Timed, Copro>(st, out, 1))
        return false;
    chain_step_on<4>(st, action);
    pc += 4;
    insn = decoded;
    decoded = fetched;
    fetched = out->window.words[(fetch_address & 0xffff) >> 2];
    return true;
}

// The checks that only the run mode and the stop request can make due.
ARM_EXEC_INLINE uint32_t chain_stop_due(const cpu_state *st)
{
    return static_cast<uint32_t>(st->run_mode ^ RUN_MODE_RUN) | static_cast<uint32_t>(stop_requested);
}

// An instruction whose condition failed: it changed nothing.
template <bool R26, bool XScale, bool Timed>
[[gnu::noinline]] ARM_CHAIN_CALL void chain_skip(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded,
                                                 uint32_t fetched, pipeline *out)
{
    if (chain_stop_due(st) == 0 && chain_step<Timed, false>(st, pc, insn, decoded, fetched, out, 0))
        [[clang::musttail]] return chain_target<R26, XScale, Timed>(st, insn)(st, pc, insn, decoded, fetched, out);
    [[clang::musttail]] return chain_general<R26, XScale, Timed>(st, pc, insn, decoded, fetched, out);
}

// After an instruction, in every case: the checks, the pipeline as
// `next_action` asks, the next instruction.
template <bool R26, bool XScale, bool Timed>
[[gnu::noinline]] ARM_CHAIN_CALL void chain_general(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded,
                                                    uint32_t fetched, pipeline *out)
{
    if (chain_checks_due<false, Timed>(st, out) != 0) {
        if (st->thumb != 0)
            [[clang::musttail]] return thumb_chain_enter<R26, XScale, Timed>(st, pc, insn, decoded, fetched, out);
        return chain_hand_back(st, out, pc, insn, decoded, fetched, false);
    }
    if (!chain_within_budget<Timed>(st, out, advance_cycles(st->next_action)))
        return chain_hand_back(st, out, pc, insn, decoded, fetched, false);
    advance_pipeline<R26, 4>(st, pc, insn, decoded, fetched, out->window);
    st->insn_count++;
    [[clang::musttail]] return chain_target<R26, XScale, Timed>(st, insn)(st, pc, insn, decoded, fetched, out);
}

// A chain's refill at `target` (the three fetches from the code window):
// R15, the fetches' cycles, the count.
template <uint32_t Size>
ARM_EXEC_INLINE void chain_refill_counts(cpu_state *st, uint32_t target)
{
    st->aborted = 0;
    st->regs[15] = target + 2 * Size;
    st->nonseq_cycles++;
    st->seq_cycles += 2;
    st->next_action = 0;
    st->insn_count++;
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
    if ((st->thumb | chain_stop_due(st)) != 0 || ((target + 8) >> 16) != (target >> 16) ||
        !chain_window(st, target, out) || !chain_within_budget<Timed, Copro>(st, out, 3))
        return false;
    chain_refill_counts<4>(st, target);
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
    if (chain_refill_step<R26, Timed, true>(st, pc, insn, decoded, fetched, out))
        [[clang::musttail]] return chain_target<R26, XScale, Timed>(st, insn)(st, pc, insn, decoded, fetched, out);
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
// coprocessors, SWI) test everything.
template <unsigned Row>
ARM_EXEC_INLINE bool row_keeps_checks(uint32_t insn)
{
    if constexpr (Row == 0x10 || Row == 0x12 || Row == 0x14 || Row == 0x16 || Row == 0x32 || Row == 0x36 ||
                  Row >= 0xc0)
        return false;
    else if constexpr (Row >= 0x60 && Row < 0x80)
        return (insn & 0x10) == 0;
    else
        return true;
}

// A row with the usual step after its instruction inline (chain_step). A
// refill goes to chain_refill, everything else to chain_general.
template <bool R26, bool XScale, bool Timed, unsigned Row>
ARM_CHAIN_CALL void chain_row(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded, uint32_t fetched,
                              pipeline *out)
{
    row_body<R26, XScale, Row>(st, pc, insn);
    const uint32_t action = st->next_action;
    const uintptr_t due = row_keeps_checks<Row>(insn) ? 0 : chain_checks_due<false, Timed>(st, out);
    if (due == 0) [[likely]] {
        if (chain_step<Timed, (Row >= 0xc0)>(st, pc, insn, decoded, fetched, out, action)) [[likely]]
            [[clang::musttail]] return chain_target<R26, XScale, Timed>(st, insn)(st, pc, insn, decoded, fetched, out);
        if (action == NEXT_REFILL) {
            // Branch rows refill in place: their own jump to the target's
            // row predicts better than one shared by every refill.
            if constexpr (Row >= 0xa0 && Row < 0xc0) {
                if (chain_refill_step<R26, Timed, false>(st, pc, insn, decoded, fetched, out)) [[likely]]
                    [[clang::musttail]] return chain_target<R26, XScale, Timed>(st, insn)(st, pc, insn, decoded, fetched,
                                                                                    out);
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

// Threaded Thumb dispatch, as for ARM above: each direct form (and one
// shared step each for the ARM words and the translator's instructions),
// once its instruction is done, moves the pipeline on and jumps straight to
// the next instruction's step. It runs in little-endian order only, where a
// fetch is one four-byte read of the code window; the table entry of every
// instruction it reaches is already known (an unknown one goes back to the
// loop, which finds it). The direct forms, like the rows of data processing
// and transfers, can make no check due but with a refill; the other steps
// test everything.
template <bool Timed = false>
ARM_EXEC_INLINE uintptr_t thumb_chain_checks_due(const cpu_state *st, const pipeline *out = nullptr)
{
    return chain_checks_due<true, Timed>(st, out) | st->big_endian;
}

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
[[gnu::noinline]] ARM_CHAIN_CALL void thumb_chain_general(cpu_state *st, uint32_t pc, uint32_t insn,
                                                          uint32_t decoded, uint32_t fetched, pipeline *out)
{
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
    [[clang::musttail]] return thumb_chain_target<R26, XScale, Timed>(st, insn)(st, pc, insn, decoded, fetched, out);
}

// Whether the `bytes` bytes from `address` lie in the code window.
ARM_EXEC_INLINE bool thumb_in_window(const code_window &window, uint32_t address, uint32_t bytes)
{
    return uint64_t{address} - (uint64_t{window.key} << 16) <= PAGE_BYTES - bytes;
}

// A refill at `target` from the code window, counted; false (and nothing
// done) when the three fetches are not all in the window or the budget
// of a Timed chain ends before them.
template <bool Timed, bool Copro>
ARM_EXEC_INLINE bool thumb_window_refill(cpu_state *st, uint32_t target, uint32_t &insn, uint32_t &decoded,
                                         uint32_t &fetched, pipeline *out)
{
    const code_window &window = out->window;
    if ((target & 1) || !thumb_in_window(window, target, 8) || !chain_within_budget<Timed, Copro>(st, out, 3))
        return false;
    chain_refill_counts<2>(st, target);
    insn = thumb_window_fetch(window, target);
    decoded = thumb_window_fetch(window, target + 2);
    fetched = thumb_window_fetch(window, target + 4);
    return true;
}

// The refill after an instruction that asked for one.
template <bool R26, bool XScale, bool Timed>
[[gnu::noinline]] ARM_CHAIN_CALL void thumb_chain_refill(cpu_state *st, uint32_t pc, uint32_t insn,
                                                         uint32_t decoded, uint32_t fetched, pipeline *out)
{
    const uint32_t target = st->regs[15] & (R26 ? PC_MASK_26 : ~0u);
    if ((thumb_chain_checks_due<Timed>(st, out) | (st->next_action ^ NEXT_REFILL)) == 0 &&
        thumb_window_refill<Timed, true>(st, target, insn, decoded, fetched, out))
        [[clang::musttail]] return thumb_chain_target<R26, XScale, Timed>(st, insn)(st, target, insn, decoded, fetched,
                                                                             out);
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
        return chain_hand_back(st, out, pc, insn, decoded, fetched, true);
    } else if constexpr (branch) {
        // Taken: the refill at once (a direct form can have made nothing due
        // but the run mode or the stop request), else by the general step.
        if (Entry == THUMB_B || arm_condition::test(st, (h >> 8) & 15)) {
            const uint32_t target = Entry == THUMB_B ? thumb_branch_target(pc, h) : thumb_conditional_target(pc, h);
            if (chain_stop_due(st) == 0 && thumb_window_refill<Timed, false>(st, target, insn, decoded, fetched, out))
                [[clang::musttail]] return thumb_chain_target<R26, XScale, Timed>(st, insn)(st, target, insn, decoded,
                                                                                     fetched, out);
            thumb_take_branch(st, target);
            [[clang::musttail]] return thumb_chain_general<R26, XScale, Timed>(st, pc, insn, decoded, fetched, out);
        }
    } else if constexpr (direct) {
        thumb_direct<R26>(st, pc, h, Entry);
    } else if constexpr (Entry == THUMB_FORM_END) {
        const uint32_t word = st->thumb_words[h];
        row_table<R26, XScale>[(word >> 20) & 0xff](st, pc, word);
    } else if (thumb_execute(st, pc, insn) == THUMB_UNDEFINED) {
        undefined_instruction(st, insn);
    }
    const uint32_t action = (direct && !transfer) ? 0 : st->next_action;
    const uint32_t fetch_address = pc + 6;
    // As for the ARM rows that keep the checks (row_keeps_checks), the run
    // mode and the stop request are tested at refills and skipped branches.
    const uintptr_t due =
        direct ? (Entry == THUMB_B_COND ? chain_stop_due(st) : 0) : thumb_chain_checks_due<Timed>(st, out);
    if ((due | (action & ~NEXT_NONSEQ)) != 0 || !thumb_in_window(out->window, fetch_address, 4) ||
        !chain_within_budget<Timed, !direct>(st, out, 1)) [[unlikely]] {
        if (action == NEXT_REFILL)
            [[clang::musttail]] return thumb_chain_refill<R26, XScale, Timed>(st, pc, insn, decoded, fetched, out);
        [[clang::musttail]] return thumb_chain_general<R26, XScale, Timed>(st, pc, insn, decoded, fetched, out);
    }
    chain_step_on<2>(st, action);
    const uint32_t next = decoded;
    decoded = fetched;
    fetched = thumb_window_fetch(out->window, fetch_address);
    [[clang::musttail]] return thumb_chain_target<R26, XScale, Timed>(st, next)(st, pc + 2, next, decoded, fetched, out);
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
        chain_window(st, target, out) && thumb_window_refill<Timed, true>(st, target, insn, decoded, fetched, out)) {
        instruction_size = 2;
        [[clang::musttail]] return thumb_chain_target<R26, XScale, Timed>(st, insn)(st, target, insn, decoded, fetched,
                                                                             out);
    }
    return chain_hand_back(st, out, pc, insn, decoded, fetched, false);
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
    out.timer_rest = st->copro_cycles + st->fast_cycles;
    out.timer_span = event_wheel_span(st);
    return out.timer_span != 0;
}

// Steps from the Thumb hand-off to the execution of one instruction. In ARM
// state the row is entered threaded and may run further instructions.
template <bool R26, bool XScale, bool Thumb>
ARM_EXEC_INLINE void execute_one(cpu_state *st, pipeline &p)
{
    const uint32_t pc = p.pc;
    uint32_t insn = p.insn;
    if constexpr (Thumb) {
        uint32_t *const words = st->thumb_words;
        if (words != nullptr && thumb_chain_checks_due(st) == 0) {
            const uint32_t h = insn & 0xffff;
            if (words[h] == THUMB_ENTRY_UNKNOWN) [[unlikely]]
                words[h] = thumb_table_entry(st, h);
            pipeline out = p;  // its own copy: `p` stays in registers
            thumb_chain_target<R26, XScale, false>(st, insn)(st, pc, insn, p.decoded, p.fetched, &out);
            p = out;
            return;
        }
        if (words != nullptr && st->event_count != 0) {
            pipeline out = p;
            if (timed_chain_start<true>(st, out)) {
                const uint32_t h = insn & 0xffff;
                if (words[h] == THUMB_ENTRY_UNKNOWN) [[unlikely]]
                    words[h] = thumb_table_entry(st, h);
                thumb_chain_target<R26, XScale, true>(st, insn)(st, pc, insn, p.decoded, p.fetched, &out);
                p = out;
                return;
            }
        }
        insn = thumb_step<R26>(st, pc, insn);
        if (insn != 0)
            row_table<R26, XScale>[(insn >> 20) & 0xff](st, pc, insn);
        return;
    }

    const uint32_t cond = insn >> 28;
    if (cond != 14) [[unlikely]] {
        if (cond == 15) {
            if (!st->arch_v5) {
                if (xscale_step_checks)
                    xscale_pre_steps(st, pc);
                return;
            }
            if ((insn & 0x0e000000) == 0x0a000000) {
                branch_link_exchange_immediate(st, pc, insn);
                return;
            }
            if ((insn & 0xfc70f000) == 0xf450f000)
                return;  // PLD
            const uint32_t copro1 = insn & 0xfe500f00;
            if (copro1 != 0xfc000100 && copro1 != 0xfc100100) {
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
    if (chain_checks_due(st) != 0) {
        // A chain runs only from a state where no check is due
        // (row_keeps_checks), or only events are queued and its budget
        // keeps them instruction-exact.
        if (st->event_count != 0) {
            pipeline out = p;
            if (timed_chain_start<false>(st, out)) {
                chain_rows<R26, XScale, true>::table[(insn >> 20) & 0xff](st, pc, insn, p.decoded, p.fetched, &out);
                p = out;
                return;
            }
        }
        row_table<R26, XScale>[(insn >> 20) & 0xff](st, pc, insn);
    } else {
        pipeline out = p;  // its own copy: `p` stays in registers
        chain_rows<R26, XScale, false>::table[(insn >> 20) & 0xff](st, pc, insn, p.decoded, p.fetched, &out);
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

            if (p.check_all | ((st->event_count | st->exception_pending | st->debug_hook_on) != 0)) [[unlikely]] {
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
                        std::fprintf(stderr, "sim: At %08lx Instr %08lx Mode %02lx\n",
                                     static_cast<unsigned long>(p.pc), static_cast<unsigned long>(p.insn),
                                     static_cast<unsigned long>(st->cur_mode));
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
        if ((reinterpret_cast<uintptr_t>(poll_hook) | static_cast<uint32_t>(st->run_mode ^ RUN_MODE_RUN) |
             static_cast<uint32_t>(stop_requested) | (st->thumb ^ Thumb)) != 0) [[unlikely]] {
            bool done = false;
            if (poll_hook == nullptr && st->run_mode == RUN_MODE_RUN && stop_requested == 0) {
                state = p;
                return false;  // only the state changed
            }
            p.check_all = true;
            if (poll_hook) {
                if (poll_countdown<R26>-- < 0) {
                    poll_countdown<R26> = POLL_HOOK_INTERVAL;
                    poll_hook(0);
                }
            }
            switch (st->run_mode) {
            case RUN_MODE_RUN:
            case RUN_MODE_CHANGE_MODE:
                done = stop_requested != 0;
                break;
            case RUN_MODE_ONCE:
                st->run_mode = RUN_MODE_STOP;
                done = stop_requested != 0;
                break;
            default:
                done = true;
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
    if (st->next_action <= 3) {
        p.pc = st->resume_pc;
        p.decoded = st->resume_decoded;
        p.fetched = st->resume_fetched;
    }
    if (st->thumb_words != nullptr && st->thumb_words_variant != thumb_variant(st)) [[unlikely]]
        std::memset(st->thumb_words, 0, 65536 * sizeof(uint32_t));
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
