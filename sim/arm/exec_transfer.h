// Single word, byte, halfword and doubleword transfers, and the swaps.
#ifndef SIM_ARM_EXEC_TRANSFER_H
#define SIM_ARM_EXEC_TRANSFER_H

#include "sim/arm/exec_common.h"

namespace arm_exec {

enum class width { byte, half, word };

template <width W>
ARM_EXEC_INLINE uint32_t counted_load(cpu_state *st, uint32_t address)
{
    if (W == width::byte)
        return load_byte(st, address);
    if (W == width::half)
        return load_half(st, address);
    return load_word_n(st, address);
}

template <width W>
ARM_EXEC_INLINE void counted_store(cpu_state *st, uint32_t address, uint32_t value)
{
    if (W == width::byte)
        store_byte(st, address, value & 0xff);
    else if (W == width::half)
        store_half(st, address, value & 0xffff);
    else
        store_word_n(st, address, value);
}

// What a transfer calls before an abort's exception reads R15 and the
// counts: nothing here; a chain that lets them lag brings them up to date.
struct counts_current {
    void operator()() const {}
};

// A loaded value as the register receives it: a word from an unaligned
// address rotated into place, signed bytes and halfwords sign-extended.
template <width W, bool Signed>
ARM_EXEC_INLINE uint32_t loaded_value(cpu_state *st, uint32_t address, uint32_t value)
{
    if (W == width::word && (address & 3)) [[unlikely]]
        value = rotate_unaligned_word(st, address, value);
    if (Signed)
        value = sign_extend(value, W == width::byte ? 8 : 16);
    return value;
}

// STR, STRB, STRH: 1, or `late_abort` after an abort.
template <bool R26, width W, typename BeforeAbort = counts_current>
ARM_EXEC_INLINE uint32_t store_op(cpu_state *st, uint32_t insn, uint32_t address, BeforeAbort before_abort = {})
{
    advance_pc_before_store(st);
    const uint32_t rd = field::rd(insn);
    const uint32_t value = R26 ? read_operand<R26>(st, rd) : st->regs[rd];
    if (store_refused<R26>(st, address))
        counted_load<W>(st, address);
    else
        counted_store<W>(st, address, value);
    if (st->aborted) [[unlikely]] {
        before_abort();
        take_transfer_abort(st);
        return st->late_abort;
    }
    return 1;
}

// LDR, LDRB, LDRSB, LDRH, LDRSH: 1 when the base may be written back, 0
// when it was the destination, `late_abort` after an abort.
template <bool R26, width W, bool Signed, typename BeforeAbort = counts_current>
ARM_EXEC_INLINE uint32_t load_op(cpu_state *st, uint32_t insn, uint32_t address, BeforeAbort before_abort = {})
{
    advance_pc_before_load(st);
    check_load_address<R26>(st, address);
    uint32_t value = counted_load<W>(st, address);
    if (st->aborted) [[unlikely]] {
        before_abort();
        take_transfer_abort(st);
        return st->late_abort;
    }
    value = loaded_value<W, Signed>(st, address, value);
    const uint32_t rd = field::rd(insn);
    if (rd == 15) [[unlikely]] {
        if (W == width::word)
            write_pc_interworking(st, value);
        else if (R26)
            set_pc_keep_psr_26(st, value);
        else
            write_pc(st, value);
    } else {
        st->regs[rd] = value;
    }
    add_internal_cycles(st, 1);
    return rd != field::rn(insn);
}

// Register offset of word and byte transfers (shift by an immediate, no carry).
template <bool R26>
inline uint32_t scaled_register_offset(cpu_state *st, uint32_t insn)
{
    if (plain_register_operand<R26>(insn))
        return st->regs[field::rm(insn)];
    const uint32_t rm = read_operand<R26>(st, field::rm(insn));
    const uint32_t amount = field::shift_amount(insn);
    if (field::lsl_shift(insn)) [[likely]]  // the common scaling, without the switch's jump
        return rm << amount;
    switch (field::shift_type(insn)) {
    case field::SHIFT_LSL: return rm << amount;
    case field::SHIFT_LSR: return amount == 0 ? 0 : rm >> amount;
    case field::SHIFT_ASR: return asr(rm, amount == 0 ? 31 : amount);
    default: return amount == 0 ? (rm >> 1) | (uint32_t{st->flag_c} << 31) : rotr(rm, amount);
    }
}

// Word and byte transfers; `Row` is bits 27-20 (0x40-0x7f).
template <bool R26, unsigned Row>
ARM_EXEC_INLINE void single_transfer(cpu_state *st, uint32_t insn)
{
    constexpr bool reg_offset = Row & 0x20, pre = Row & 0x10, up = Row & 8;
    constexpr bool byte = Row & 4, wb_bit = Row & 2, load = Row & 1;
    constexpr bool user = !pre && wb_bit;
    constexpr width W = byte ? width::byte : width::word;

    const uint32_t rn = field::rn(insn);
    const uint32_t base = read_base<R26>(st, rn);
    uint32_t offset = 0;
    // Loads compute a register offset before the transfer, stores after it
    // (a pre-indexed store needs it for the address all the same).
    if (!reg_offset)
        offset = field::imm12(insn);
    else if (load || pre)
        offset = scaled_register_offset<R26>(st, insn);
    const uint32_t address = pre ? (up ? base + offset : base - offset) : base;

    if (user)
        st->privileged = 0;
    const uint32_t result = load ? load_op<R26, W, false>(st, insn, address) : store_op<R26, W>(st, insn, address);
    if (user)
        restore_privilege(st);

    if (!pre || wb_bit) {
        if (reg_offset && !load && !pre)
            offset = scaled_register_offset<R26>(st, insn);
        if (result)
            st->regs[rn] = up ? base + offset : base - offset;
    }
}

// Halfword and signed transfers; `Row` is bits 27-20 (0x00-0x1f). Post-
// indexed forms always write back.
template <bool R26, unsigned Row>
ARM_EXEC_INLINE void halfword_transfer(cpu_state *st, uint32_t insn)
{
    constexpr bool pre = Row & 0x10, up = Row & 8, imm = Row & 4, wb_bit = Row & 2, load = Row & 1;
    const uint32_t rn = field::rn(insn);
    const uint32_t base = read_base<R26>(st, rn);
    auto offset_value = [&] { return imm ? field::halfword_offset(insn) : read_operand<R26>(st, field::rm(insn)); };
    uint32_t offset = (load || pre) ? offset_value() : 0;
    const uint32_t address = pre ? (up ? base + offset : base - offset) : base;

    uint32_t result;
    if (!load) {
        result = store_op<R26, width::half>(st, insn, address);
    } else {
        switch (field::halfword_op(insn)) {
        case 1: result = load_op<R26, width::half, false>(st, insn, address); break;
        case 2: result = load_op<R26, width::byte, true>(st, insn, address); break;
        default: result = load_op<R26, width::half, true>(st, insn, address); break;
        }
    }
    if (!pre || wb_bit) {
        if (!load && !pre)
            offset = offset_value();
        if (result)
            st->regs[rn] = up ? base + offset : base - offset;
    }
}

// LDRD and STRD on processors without XScale.
template <bool R26, unsigned Row, bool Load>
inline void doubleword_transfer(cpu_state *st, uint32_t insn)
{
    constexpr bool pre = Row & 0x10, up = Row & 8, imm = Row & 4, wb_bit = Row & 2;
    advance_pc_before_load(st);
    const uint32_t rd = field::rd(insn), rn = field::rn(insn);
    if ((!pre && wb_bit) || (rd & 1) || (!Load && rn == 15) || (Load && rd == 14)) {
        undefined_instruction(st, insn);
        return;
    }
    const uint32_t offset = imm ? field::halfword_offset(insn) : st->regs[field::rm(insn)];
    const uint32_t base = read_base<R26>(st, rn);
    const uint32_t moved = up ? base + offset : base - offset;
    const uint32_t address = pre ? moved : base;
    const bool write_back = !pre || wb_bit;
    if ((address & 7) || (write_back && (rn == rd || rn == rd + 1))) {
        undefined_instruction(st, insn);
        return;
    }
    if (Load) {
        const uint32_t first = load_word_n(st, address);
        const uint32_t second = load_word_n(st, address + 4);
        if (st->aborted) {
            take_transfer_abort(st);
            return;
        }
        add_internal_cycles(st, 2);
        st->regs[rd] = first;
        st->regs[rd + 1] = second;
    } else {
        store_word_n(st, address, st->regs[rd]);
        store_word_n(st, address + 4, st->regs[rd + 1]);
        if (st->aborted) {
            take_transfer_abort(st);
            return;
        }
    }
    if (write_back)
        st->regs[rn] = moved;
}

// LDRD and STRD of XScale processors, ahead of the ordinary decode:
// misalignment is a data abort and there are no overlap checks.
template <bool R26>
inline void xscale_doubleword(cpu_state *st, uint32_t insn)
{
    const bool pre = field::pre_indexed(insn), up = field::up(insn), wb_bit = field::write_back(insn);
    const uint32_t offset = field::immediate_offset(insn) ? field::halfword_offset(insn)
                                                          : read_operand<R26>(st, field::rm(insn));
    const uint32_t rn = field::rn(insn), rd = field::rd(insn);
    const uint32_t base = read_base<R26>(st, rn);
    const uint32_t moved = up ? base + offset : base - offset;
    const uint32_t address = pre ? moved : base;
    if (rd & 1) {
        undefined_instruction(st, insn);
        return;
    }
    if (address & 7) {
        enter_exception(st, VECTOR_DATA_ABORT);
        return;
    }
    if (field::extra_op(insn) == 0xd) {  // LDRD; 0xf STRD
        st->regs[rd] = load_word_n(st, address);
        st->regs[rd + 1] = load_word_n(st, address + 4);
    } else {
        store_word_n(st, address, st->regs[rd]);
        store_word_n(st, address + 4, st->regs[rd + 1]);
    }
    if (!pre || wb_bit)
        st->regs[rn] = moved;
}

// ARMv6 LDREX and STREX (single processor: the exclusive monitor is the
// mark in the state). They time as LDR and STR; a STREX that fails (no
// matching LDREX) stores nothing and writes 1, and takes the store's cycle
// all the same. A misaligned address is a data abort, whatever the
// alignment setting; R15 in any register field is refused.
template <bool R26>
inline void load_exclusive(cpu_state *st, uint32_t insn)
{
    const uint32_t rn = field::rn(insn), rd = field::rd(insn);
    if (rn == 15 || rd == 15) {
        undefined_instruction(st, insn);
        return;
    }
    const uint32_t address = st->regs[rn];
    advance_pc_before_load(st);
    if (address & 3) {
        enter_exception(st, VECTOR_DATA_ABORT);
        return;
    }
    check_load_address<R26>(st, address);
    const uint32_t value = load_word_n(st, address);
    if (st->aborted) [[unlikely]] {
        take_transfer_abort(st);
        return;
    }
    st->regs[rd] = value;
    st->exclusive_address = address;
    st->exclusive_marked = 1;
    add_internal_cycles(st, 1);
}

template <bool R26>
inline void store_exclusive(cpu_state *st, uint32_t insn)
{
    const uint32_t rn = field::rn(insn), rd = field::rd(insn), rm = field::rm(insn);
    if (rn == 15 || rd == 15 || rm == 15) {
        undefined_instruction(st, insn);
        return;
    }
    const uint32_t address = st->regs[rn];
    advance_pc_before_store(st);
    if (address & 3) {
        enter_exception(st, VECTOR_DATA_ABORT);
        return;
    }
    const bool matched = st->exclusive_marked && st->exclusive_address == address;
    st->exclusive_marked = 0;
    if (!matched) {
        st->nonseq_cycles++;
        st->regs[rd] = 1;
        return;
    }
    if (store_refused<R26>(st, address))
        counted_load<width::word>(st, address);
    else
        store_word_n(st, address, st->regs[rm]);
    if (st->aborted) [[unlikely]] {
        take_transfer_abort(st);
        return;
    }
    st->regs[rd] = 0;
}

// SWP and SWPB. A 26-bit swap refused by the address checks loads twice
// instead and leaves Rd alone.
template <bool R26, bool Byte>
inline void swap(cpu_state *st, uint32_t insn)
{
    const uint32_t address = read_base<R26>(st, field::rn(insn));
    advance_pc_before_load(st);
    const uint32_t value = st->regs[field::rm(insn)];
    const bool refused = store_refused<R26>(st, address);
    const uint32_t rd = field::rd(insn);
    if (refused) {
        counted_load<Byte ? width::byte : width::word>(st, address);
        counted_load<Byte ? width::byte : width::word>(st, address);
    } else if (Byte) {
        st->regs[rd] = swap_byte(st, address, value & 0xff);
    } else {
        uint32_t old = swap_word(st, address, value);
        if (address & 3)
            old = rotate_unaligned_word(st, address, old);
        st->regs[rd] = old;
    }
    if (st->abort_line || st->aborted)
        take_transfer_abort(st);
}

}  // namespace arm_exec

#endif
