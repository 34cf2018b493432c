// LDM and STM: four addressing modes, write-back, the user-bank forms and
// the status restore of LDM with R15 and S.
#ifndef SIM_ARM_EXEC_BLOCK_H
#define SIM_ARM_EXEC_BLOCK_H

#include "sim/arm/exec_common.h"

namespace arm_exec {

// After every access: an external abort is recorded once.
ARM_EXEC_INLINE void block_abort_rule(cpu_state *st, uint32_t address)
{
    if (st->abort_line && !st->aborted) [[unlikely]] {
        xscale_set_fault(st, 1, address);
        st->aborted = ABORT_DATA;
    }
}

// Non-zero while a block at `start` of `count` words (count > 0) can be
// moved straight through its page: no XScale check, no abort line, no
// abort so far, all in one page, clear of the SWI vector word that stores
// record.
ARM_EXEC_INLINE bool block_in_one_page(const cpu_state *st, uint32_t start, uint32_t count)
{
    return (st->access_check_active | st->abort_line | st->aborted) == 0 &&
           (start >> 16) == ((start + 4 * (count - 1)) >> 16) && start > 8;
}

// Counted loads in place of refused stores.
inline void block_dummy_loads(cpu_state *st, uint32_t list, uint32_t address)
{
    bool first = true;
    for (; list; list &= list - 1, address += 4) {
        if (first)
            load_word_n(st, address);
        else
            load_word_s(st, address);
        first = false;
    }
}

// STM; with `User` the S form, which stores the user-bank registers.
template <bool R26, bool User>
inline void store_multiple(cpu_state *st, uint32_t insn, uint32_t start, uint32_t wb_value)
{
    const uint32_t list = field::register_list(insn), rn = field::rn(insn);
    const bool write_back = field::write_back(insn) && rn != 15;
    if (User || !st->thumb)
        advance_pc_before_store(st);
    const bool refused = store_refused<R26>(st, start);
    const bool switched = User && st->cur_bank != BANK_USER;
    if (switched)
        switch_mode(st, st->cur_mode, MODE_USER26);
    auto switch_back = [&] {
        if (User && st->cur_mode != MODE_USER26 && st->cur_mode != MODE_USER)
            switch_mode(st, MODE_USER26, st->cur_mode);
    };

    if (refused) {
        block_dummy_loads(st, list, start);
        switch_back();
        if (write_back)
            st->regs[rn] = wb_value;
        take_transfer_abort(st);
        return;
    }

    uint32_t address = start;
    bool first = true;
    const uint32_t count = static_cast<uint32_t>(__builtin_popcount(list));
    if (!User && list != 0 && block_in_one_page(st, start, count)) {
        // The accesses below without their per-word checks, which cannot fire.
        uint32_t *words = page_of(st, start, PAGE_EXIT_WRITE) + ((start & 0xffff) >> 2);
        st->nonseq_cycles++;
        st->seq_cycles += count - 1;
        for (uint32_t rest = list; rest; rest &= rest - 1) {
            const uint32_t r = static_cast<uint32_t>(__builtin_ctz(rest));
            *words++ = r == 15 ? with_status<R26>(st, st->regs[15]) : st->regs[r];
            if (first && write_back)
                st->regs[rn] = wb_value;
            first = false;
        }
        return;
    }
    for (uint32_t rest = list; rest; rest &= rest - 1, address += 4) {
        const uint32_t r = static_cast<uint32_t>(__builtin_ctz(rest));
        const uint32_t value = r == 15 ? with_status<R26>(st, st->regs[15]) : st->regs[r];
        if (first) {
            store_word_n(st, address, value);
            block_abort_rule(st, address);
            // The base is written back after the lowest register is stored.
            if (!User && write_back)
                st->regs[rn] = wb_value;
            first = false;
        } else {
            store_word_s(st, address, value);
            block_abort_rule(st, address);
        }
    }
    if (User) {
        switch_back();
        if (write_back)
            st->regs[rn] = wb_value;
    } else if (list == 0 && write_back) {
        st->regs[rn] = wb_value;
    }
    if (st->aborted) [[unlikely]]
        take_transfer_abort(st);
}

// LDM; with `User` the S form: user-bank registers, or with R15 in the list
// the status restore.
template <bool R26, bool User>
inline void load_multiple(cpu_state *st, uint32_t insn, uint32_t start, uint32_t wb_value)
{
    const uint32_t list = field::register_list(insn), rn = field::rn(insn);
    const bool write_back = field::write_back(insn) && rn != 15;
    const bool loads_pc = list & 0x8000;
    advance_pc_before_load(st);
    check_load_address<R26>(st, start);
    if (write_back)
        st->regs[rn] = wb_value;
    const bool user_bank = User && !loads_pc;
    if (user_bank && st->cur_bank != BANK_USER)
        switch_mode(st, st->cur_mode, MODE_USER26);

    uint32_t address = start, pc_value = 0;
    bool first = true;
    const uint32_t count = static_cast<uint32_t>(__builtin_popcount(list));
    if (!user_bank && list != 0 && block_in_one_page(st, start, count)) {
        // The accesses below without their per-word checks, which cannot fire.
        const uint32_t *words = read_page(st, start) + ((start & 0xffff) >> 2);
        st->nonseq_cycles++;
        st->seq_cycles += count - 1;
        for (uint32_t rest = list; rest; rest &= rest - 1) {
            const uint32_t r = static_cast<uint32_t>(__builtin_ctz(rest));
            const uint32_t value = *words++;
            if (r == 15)
                pc_value = value;
            else
                st->regs[r] = value;
        }
    } else {
        for (uint32_t rest = list; rest; rest &= rest - 1, address += 4) {
            const uint32_t r = static_cast<uint32_t>(__builtin_ctz(rest));
            const uint32_t value = first ? load_word_n(st, address) : load_word_s(st, address);
            first = false;
            block_abort_rule(st, address);
            if (st->aborted) [[unlikely]]
                continue;
            if (r == 15)
                pc_value = value;
            else
                st->regs[r] = value;
        }
    }
    if (user_bank && st->cur_mode != MODE_USER26 && st->cur_mode != MODE_USER)
        switch_mode(st, MODE_USER26, st->cur_mode);

    if (loads_pc && !st->aborted) {
        const bool user_mode = st->cur_mode == MODE_USER || st->cur_mode == MODE_USER26;
        if (R26) {
            if (!User) {
                st->thumb = 0;
                st->regs[15] = pc_value & PC_MASK_26;
            } else if (!user_mode) {
                st->regs[15] = pc_value;
                r15_changed(st);
            } else {
                st->regs[15] = pc_value;
                set_flags_from_word(st, pc_value);
            }
            st->next_action |= NEXT_REFILL;
        } else if (!User) {
            write_pc_interworking(st, pc_value);
        } else {
            if (!user_mode)
                set_cpsr(st, get_spsr(st, st->cur_mode));
            write_pc(st, pc_value);
        }
    }
    add_internal_cycles(st, 1);
    if (st->aborted) [[unlikely]] {
        if (write_back)
            st->regs[rn] = wb_value;
        take_transfer_abort(st);
    }
}

// Bits 27-20 = 0x80-0x9f: start address and write-back value from Rn
// (R15 not masked) and the register count.
template <bool R26, unsigned Row>
inline void block_transfer(cpu_state *st, uint32_t insn)
{
    constexpr bool pre = Row & 0x10, up = Row & 8, s_bit = Row & 4, load = Row & 1;
    const uint32_t list = field::register_list(insn);
    const uint32_t n = register_count_table[list & 0xff] + register_count_table[list >> 8];
    const uint32_t base = st->regs[field::rn(insn)];
    uint32_t start, wb_value;
    if (up) {
        start = pre ? base + 4 : base;
        wb_value = base + n;
    } else {
        wb_value = base - n;
        start = pre ? wb_value : wb_value + 4;
    }
    if (load)
        load_multiple<R26, s_bit>(st, insn, start, wb_value);
    else
        store_multiple<R26, s_bit>(st, insn, start, wb_value);
}

}  // namespace arm_exec

#endif
