// Branches, software interrupts, breakpoints, coprocessor instructions and
// CLZ.
#ifndef SIM_ARM_EXEC_CONTROL_H
#define SIM_ARM_EXEC_CONTROL_H

#include <bit>

#include "sim/arm/exec_common.h"

namespace arm_exec {

inline constexpr uint32_t FAULT_DEBUG_EVENT = 0x400;

// B and BL; pc is the instruction's address.
template <bool R26, bool Link>
ARM_EXEC_INLINE void branch(cpu_state *st, uint32_t pc, uint32_t insn)
{
    if (Link)
        st->regs[14] = with_status<R26>(st, pc + 4);
    st->regs[15] = pc + 8 + (sign_extend(insn, 24) << 2);
    st->next_action |= NEXT_REFILL;
}

inline void branch_exchange(cpu_state *st, uint32_t insn) { write_pc_interworking(st, st->regs[field::rm(insn)]); }

inline void branch_link_exchange(cpu_state *st, uint32_t pc, uint32_t insn)
{
    const uint32_t target = st->regs[field::rm(insn)];
    const bool from_thumb = st->thumb;
    write_pc_interworking(st, target);
    st->regs[14] = from_thumb ? (pc + 2) | 1 : pc + 4;
}

// BLX with an immediate (unconditional space): always enters Thumb state.
inline void branch_link_exchange_immediate(cpu_state *st, uint32_t pc, uint32_t insn)
{
    st->regs[14] = pc + 4;
    const uint32_t target = pc + 8 + (sign_extend(insn, 24) << 2) + field::blx_halfword(insn);
    st->thumb = 1;
    st->regs[15] = target & ~1u;
    st->next_action |= NEXT_REFILL;
}

inline void software_interrupt(cpu_state *st, uint32_t pc, uint32_t insn)
{
    if (insn == 0xefffffff && pc == st->prefetch_abort_flag) [[unlikely]] {
        xscale_set_fault(st, FAULT_DEBUG_EVENT, pc);
        enter_exception(st, VECTOR_PREFETCH_ABORT);
        return;
    }
    if (!monitor_handle_swi(st, field::imm24(insn)))
        enter_exception(st, VECTOR_SWI);
}

// BKPT. Where the breakpoint lets the run go on, execution resumes with the
// instruction after the BKPT: the pipeline is refetched from there (R15
// otherwise points one instruction further on).
inline void breakpoint(cpu_state *st, uint32_t pc)
{
    bool resume;
    if (!vector8_written) {
        monitor_handle_swi(st, SWI_BREAKPOINT);
        resume = true;
    } else {
        xscale_set_fault(st, FAULT_DEBUG_EVENT, pc);
        resume = xscale_debug_entry(st, 12) != 0;
    }
    if (resume) {
        st->regs[15] = pc + instruction_size;
        st->next_action = NEXT_RESUME;
    }
}

// The word pattern 0xe7ffdefe and its conditional forms.
inline void breakpoint_pattern(cpu_state *st)
{
    if (!monitor_handle_swi(st, SWI_BREAKPOINT))
        enter_exception(st, VECTOR_SWI);
}

inline void count_leading_zeros(cpu_state *st, uint32_t insn)
{
    st->regs[field::rd(insn)] = static_cast<uint32_t>(std::countl_zero(st->regs[field::rm(insn)]));
}

// LDC and STC: `Row` is bits 27-20 (0xc0-0xdf).
template <bool R26, unsigned Row>
inline void coprocessor_transfer(cpu_state *st, uint32_t insn)
{
    constexpr bool pre = Row & 0x10, up = Row & 8, wb_bit = Row & 2, load = Row & 1;
    const uint32_t offset = 4 * field::imm8(insn);  // words
    const uint32_t base = read_base<R26>(st, field::rn(insn));
    const uint32_t moved = up ? base + offset : base - offset;
    if (wb_bit)
        st->writeback_base = moved;
    const uint32_t address = pre ? moved : base;
    if (load)
        copro_ldc(st, insn, address);
    else
        copro_stc(st, insn, address);
}

// CDP, MRC, MCR (0xe0-0xef). A refused MRC writes nothing: the exception
// entry has already banked R14, which Rd may name.
template <bool R26>
inline void coprocessor_register(cpu_state *st, uint32_t insn)
{
    if (!field::cp_register_transfer(insn)) {
        copro_cdp(st, insn);
        return;
    }
    const uint32_t rd = field::rd(insn);
    if (field::load(insn)) {  // MRC
        const bool refill_before = st->next_action & NEXT_REFILL;
        const uint32_t value = copro_mrc(st, insn);
        if (!refill_before && (st->next_action & NEXT_REFILL))
            return;  // an exception was entered instead
        if (rd == 15)
            set_flags_from_word(st, value);
        else
            st->regs[rd] = value;
        return;
    }
    uint32_t value = st->regs[rd];
    if (rd == 15)
        value = with_status<R26>(st, st->regs[15] + instruction_size);
    copro_mcr(st, insn, value);
}

}  // namespace arm_exec

#endif
