// Data-processing and status-register instructions. Each of the sixteen
// operations is specialised at compile time by opcode, S bit, operand form
// and build, so the hot path carries no tests that the encoding decides.
#ifndef SIM_ARM_EXEC_DATA_H
#define SIM_ARM_EXEC_DATA_H

#include "sim/arm/exec_common.h"

namespace arm_exec {

enum : unsigned {
    OP_AND,
    OP_EOR,
    OP_SUB,
    OP_RSB,
    OP_ADD,
    OP_ADC,
    OP_SBC,
    OP_RSC,
    OP_TST,
    OP_TEQ,
    OP_CMP,
    OP_CMN,
    OP_ORR,
    OP_MOV,
    OP_BIC,
    OP_MVN,
};

constexpr bool op_is_logical(unsigned op)
{
    return op == OP_AND || op == OP_EOR || op == OP_TST || op == OP_TEQ || op >= OP_ORR;
}
constexpr bool op_is_add(unsigned op) { return op == OP_ADD || op == OP_ADC || op == OP_CMN; }
constexpr bool op_is_sub(unsigned op)
{
    return op == OP_SUB || op == OP_RSB || op == OP_SBC || op == OP_RSC || op == OP_CMP;
}
constexpr bool op_is_test(unsigned op) { return op >= OP_TST && op <= OP_CMN; }
constexpr bool op_reads_rn(unsigned op) { return op != OP_MOV && op != OP_MVN; }

// Second operand from a register. `Carry` selects the routine that sets C to
// the shifter carry (the S forms of the logical operations).
template <bool R26, bool Carry>
inline uint32_t shifter_operand(cpu_state *st, uint32_t insn)
{
    const uint32_t type = field::shift_type(insn);
    if (field::shift_by_register(insn)) {
        // Shift by a register: R15 reads one instruction further on.
        st->regs[15] += instruction_size;
        st->next_action |= NEXT_PC_ADVANCED;
        add_internal_cycles(st, 1);
        const uint32_t rm = read_operand<R26>(st, field::rm(insn));
        const uint32_t amount = st->regs[field::rs(insn)] & 0xff;
        if (amount == 0)
            return rm;
        uint32_t carry, result;
        switch (type) {
        case field::SHIFT_LSL:
            if (amount < 32) {
                carry = (rm >> (32 - amount)) & 1;
                result = rm << amount;
            } else {
                carry = amount == 32 ? rm & 1 : 0;
                result = 0;
            }
            break;
        case field::SHIFT_LSR:
            if (amount < 32) {
                carry = (rm >> (amount - 1)) & 1;
                result = rm >> amount;
            } else {
                carry = amount == 32 ? rm >> 31 : 0;
                result = 0;
            }
            break;
        case field::SHIFT_ASR:
            if (amount < 32) {
                carry = (rm >> (amount - 1)) & 1;
                result = asr(rm, amount);
            } else {
                carry = rm >> 31;
                result = asr(rm, 31);
            }
            break;
        default: {  // SHIFT_ROR
            const uint32_t by = amount & 31;
            if (by == 0) {
                carry = rm >> 31;
                result = rm;
            } else {
                carry = (rm >> (by - 1)) & 1;
                result = rotr(rm, by);
            }
            break;
        }
        }
        if (Carry)
            st->flag_c = carry;
        return result;
    }

    const uint32_t rm = read_operand<R26>(st, field::rm(insn));
    const uint32_t amount = field::shift_amount(insn);
    switch (type) {
    case field::SHIFT_LSL:  // #0 leaves C alone
        if (amount == 0)
            return rm;
        if (Carry)
            st->flag_c = (rm >> (32 - amount)) & 1;
        return rm << amount;
    case field::SHIFT_LSR:  // #0 means #32
        if (amount == 0) {
            if (Carry)
                st->flag_c = rm >> 31;
            return 0;
        }
        if (Carry)
            st->flag_c = (rm >> (amount - 1)) & 1;
        return rm >> amount;
    case field::SHIFT_ASR:  // #0 means #32
        if (amount == 0) {
            if (Carry)
                st->flag_c = rm >> 31;
            return asr(rm, 31);
        }
        if (Carry)
            st->flag_c = (rm >> (amount - 1)) & 1;
        return asr(rm, amount);
    default:  // SHIFT_ROR; #0 is RRX
        if (amount == 0) {
            const uint32_t result = (rm >> 1) | (uint32_t{st->flag_c} << 31);
            if (Carry)
                st->flag_c = rm & 1;
            return result;
        }
        if (Carry)
            st->flag_c = (rm >> (amount - 1)) & 1;
        return rotr(rm, amount);
    }
}

template <bool R26, bool Carry>
ARM_EXEC_INLINE uint32_t register_operand(cpu_state *st, uint32_t insn)
{
    if (plain_register_operand<R26>(insn))
        return st->regs[field::rm(insn)];
    if (field::lsl_by_nonzero_immediate(insn)) {  // the common shift
        const uint32_t rm = read_operand<R26>(st, field::rm(insn));
        const uint32_t amount = field::shift_amount(insn);
        if (Carry)
            st->flag_c = (rm >> (32 - amount)) & 1;
        return rm << amount;
    }
    return shifter_operand<R26, Carry>(st, insn);
}

// Flags of an addition r = a + b (+ C when `CarryIn`), without branches on
// the operands: a data-dependent branch here costs more than the formulas.
template <bool CarryIn>
ARM_EXEC_INLINE void addition_flags(cpu_state *st, uint32_t a, uint32_t b, uint32_t r)
{
    st->flag_z = r == 0;
    st->flag_n = r >> 31;
    if constexpr (CarryIn) {
        set_add_carry(st, a, b, r);
        set_add_overflow(st, a, b, r);
    } else {
        int32_t ignored;
        st->flag_c = r < a;
        st->flag_v = __builtin_add_overflow(static_cast<int32_t>(a), static_cast<int32_t>(b), &ignored);
    }
}

// C and V of a subtraction r = a - b (- 1 + C when `CarryIn`).
template <bool CarryIn>
ARM_EXEC_INLINE void subtraction_cv(cpu_state *st, uint32_t a, uint32_t b, uint32_t r)
{
    if constexpr (CarryIn) {
        set_sub_carry(st, a, b, r);
        set_sub_overflow(st, a, b, r);
    } else {
        int32_t ignored;
        st->flag_c = a >= b;
        st->flag_v = __builtin_sub_overflow(static_cast<int32_t>(a), static_cast<int32_t>(b), &ignored);
    }
}

// R15 from a flag-setting data-processing write.
template <bool R26>
inline void set_pc_restore_psr(cpu_state *st, uint32_t value)
{
    if (R26) {
        if (st->cur_bank != BANK_USER)
            st->regs[15] = value;
        else
            st->regs[15] = (value & 0xf3fffffc) | (st->int_mask & 3) << 26 | (st->cur_mode & 3);
        r15_changed(st);
        st->next_action |= NEXT_REFILL;
    } else {
        if (st->cur_bank != BANK_USER)
            set_cpsr(st, get_spsr(st, st->cur_mode));
        write_pc(st, value);
    }
}

// TSTP, TEQP, CMPP, CMNP (a test operation with Rd = 15).
template <bool R26>
inline void test_psr_form(cpu_state *st, uint32_t result)
{
    if (!R26) {
        set_cpsr(st, get_spsr(st, st->cur_mode));
    } else if (st->cur_mode != MODE_USER26) {
        st->regs[15] = (st->regs[15] & PC_MASK_26) | (result & 0xfc000003);
        r15_changed(st);
    } else {
        set_flags_from_word(st, result);
    }
}

// The result of operation `Op` on Rn and the second operand.
template <unsigned Op>
ARM_EXEC_INLINE uint32_t alu_result(const cpu_state *st, uint32_t rn, uint32_t op2)
{
    switch (Op) {
    case OP_AND:
    case OP_TST: return rn & op2;
    case OP_EOR:
    case OP_TEQ: return rn ^ op2;
    case OP_SUB:
    case OP_CMP: return rn - op2;
    case OP_RSB: return op2 - rn;
    case OP_ADD:
    case OP_CMN: return rn + op2;
    case OP_ADC: return rn + op2 + st->flag_c;
    case OP_SBC: return rn - op2 - 1 + st->flag_c;
    case OP_RSC: return op2 - rn - 1 + st->flag_c;
    case OP_ORR: return rn | op2;
    case OP_MOV: return op2;
    case OP_BIC: return rn & ~op2;
    default: return ~op2;
    }
}

// The flags that operation `Op` with S sets from its operands and result
// (the shifter's carry of the logical operations is set with the operand).
template <unsigned Op>
ARM_EXEC_INLINE void alu_flags(cpu_state *st, uint32_t rn, uint32_t op2, uint32_t result)
{
    constexpr bool reversed = Op == OP_RSB || Op == OP_RSC;
    const uint32_t a = reversed ? op2 : rn, b = reversed ? rn : op2;
    if constexpr (op_is_add(Op)) {
        addition_flags<Op == OP_ADC>(st, a, b, result);
    } else if constexpr (op_is_sub(Op)) {
        subtraction_cv<Op == OP_SBC || Op == OP_RSC>(st, a, b, result);
        set_nz_flags(st, result);
    } else {
        set_nz_flags(st, result);
    }
}

template <bool R26, unsigned Op, bool S, bool Imm>
ARM_EXEC_INLINE void data_processing(cpu_state *st, uint32_t insn)
{
    constexpr bool carry_from_operand = S && op_is_logical(Op);
    // The flag-setting arithmetic forms read Rn before a register shift
    // advances R15; everything else reads it after.
    constexpr bool rn_first = S && (op_is_add(Op) || op_is_sub(Op));
    const uint32_t rd = field::rd(insn);

    uint32_t rn = 0;
    if constexpr (rn_first)
        rn = read_base<R26>(st, field::rn(insn));
    uint32_t op2;
    if constexpr (Imm) {
        op2 = decode_immediate_table[field::imm12(insn)];
        if constexpr (carry_from_operand)
            if (field::immediate_rotation(insn) != 0)
                st->flag_c = op2 >> 31;
    } else {
        op2 = register_operand<R26, carry_from_operand>(st, insn);
    }
    if constexpr (!rn_first && op_reads_rn(Op))
        rn = read_base<R26>(st, field::rn(insn));

    const uint32_t result = alu_result<Op>(st, rn, op2);
    constexpr bool reversed = Op == OP_RSB || Op == OP_RSC;
    const uint32_t a = reversed ? op2 : rn, b = reversed ? rn : op2;

    if constexpr (op_is_test(Op)) {
        if (rd == 15) {
            test_psr_form<R26>(st, result);
            return;
        }
    }
    if constexpr (S) {
        if (!op_is_test(Op) && rd == 15) {
            // Only part of the flags before the status word is restored.
            if constexpr (op_is_add(Op))
                addition_flags<Op == OP_ADC>(st, a, b, result);
            else if constexpr (op_is_sub(Op))
                subtraction_cv<Op == OP_SBC || Op == OP_RSC>(st, a, b, result);
            set_pc_restore_psr<R26>(st, result);
            return;
        }
        alu_flags<Op>(st, rn, op2, result);
    }
    if constexpr (!op_is_test(Op)) {
        if (rd == 15) [[unlikely]] {
            if (R26)
                set_pc_keep_psr_26(st, result);
            else
                write_pc(st, result);
            return;
        }
        st->regs[rd] = result;
    }
}

// MRS from the CPSR: T and bits 8-26 read as zero.
inline void mrs_cpsr(cpu_state *st, uint32_t insn)
{
    st->regs[field::rd(insn)] = flags_nzcv(st) << 28 | st->flag_q << 27 | (st->int_mask & 3) << 6 | st->cur_mode;
}

inline void mrs_spsr(cpu_state *st, uint32_t insn) { st->regs[field::rd(insn)] = get_spsr(st, st->cur_mode); }

// MSR with a register operand; the field mask is the instruction itself.
template <bool R26, bool Spsr>
inline void msr_register(cpu_state *st, uint32_t insn)
{
    const uint32_t value = register_operand<R26, false>(st, insn);
    if (Spsr)
        write_spsr_fields(st, insn, value);
    else
        write_cpsr_fields(st, insn, value & ~0x20u);
}

template <bool Spsr>
inline void msr_immediate(cpu_state *st, uint32_t insn)
{
    if (field::rd(insn) != 15)
        return;
    const uint32_t value = decode_immediate_table[field::imm12(insn)];
    if (Spsr)
        write_spsr_fields(st, insn, value);
    else
        write_cpsr_fields(st, insn, value);
}

}  // namespace arm_exec

#endif
