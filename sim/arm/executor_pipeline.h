// The executor's pipeline: the three words in flight, the code window the
// fetches read through, and the usual move on to the next instruction.
#ifndef SIM_ARM_EXECUTOR_PIPELINE_H
#define SIM_ARM_EXECUTOR_PIPELINE_H

#include <cstring>

#include "sim/arm/exec_common.h"

namespace arm_exec {

// The code page of the last fetch, kept while the executor runs: a page,
// once made, stays at its directory entry.
struct code_window {
    uint32_t key = PAGE_DIR_ENTRIES;  // address >> 16 of `words`; none yet
    const uint32_t *words = nullptr;
};

// The ARM records of page `key` for the running executor build
// (cpu_state::arm_record_build), made on first use.
arm_record *make_arm_record_page(cpu_state *st, uint32_t key);
ARM_EXEC_INLINE arm_record *arm_record_page(cpu_state *st, uint32_t key)
{
    if (arm_record **pages = st->arm_record_pages[st->arm_record_build]) [[likely]]
        if (arm_record *page = pages[key]) [[likely]]
            return page;
    return make_arm_record_page(st, key);
}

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

// The executor's pipeline and what it keeps between instructions.
struct pipeline {
    uint32_t pc, insn, decoded, fetched;
    code_window window;
    bool check_all;  // make every per-instruction check on the next iteration
    bool pending;    // `insn` is counted and checked but not yet executed
    // A chain that runs while events are queued (Timed) moves on only while
    // the cycle total less `timer_base` (the total at the last poll) stays
    // below `timer_span`, and while `event_count` stays `timer_events`.
    // `timer_origin` is `timer_base` less the coprocessor and fast cycles of
    // the total: only the coprocessor rows change them, so the usual step
    // sums three counters. `timer_past`: the total less `timer_base` at
    // the current instruction's fetch, less `timer_span` (modulo 2^32: the
    // budget ends where adding to it carries).
    uint32_t timer_base, timer_span, timer_events, timer_origin, timer_past;
    // The chains' sequential steps leave R15 and the instruction count (and
    // in an untimed chain the sequential cycles) as they were at the pc
    // `count_base` (chain_settle brings them up to date).
    uint32_t count_base;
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
ARM_EXEC_INLINE void advance_pipeline(cpu_state *st, uint32_t &pc, uint32_t &insn, uint32_t &decoded, uint32_t &fetched,
                                      code_window &window)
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

}  // namespace arm_exec

#endif
