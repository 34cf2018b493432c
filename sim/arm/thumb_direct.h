// The commonest Thumb forms run directly from the halfword (the form chosen
// once per halfword by thumb_table_entry), with the registers, flags, cycles
// and memory accesses of the ARM words they translate into: the same flag
// and transfer routines, without the ARM word's condition test, row dispatch
// and operand decode. Every operand here is a low register, SP or a high
// register other than R15, so the 26-bit build's R15 rules never apply
// except through read_base for the PC-relative forms.
#ifndef SIM_ARM_THUMB_DIRECT_H
#define SIM_ARM_THUMB_DIRECT_H

#include "sim/arm/exec_data.h"
#include "sim/arm/exec_transfer.h"
#include "sim/arm/thumb.h"

namespace arm_exec {

// A flag-setting operation (numbered as in exec_data.h) of Rn and the
// second operand, as data_processing computes it with S; the result goes
// to Rd unless the operation is a test.
template <unsigned Op>
ARM_EXEC_INLINE void thumb_operation(cpu_state *st, uint32_t rd, uint32_t rn, uint32_t op2)
{
    const uint32_t result = alu_result<Op>(st, rn, op2);
    alu_flags<Op>(st, rn, op2, result);
    if constexpr (!op_is_test(Op))
        st->regs[rd] = result;
}

// LSL, LSR, ASR (Type 0-2) by 1-31 with the shifter's carry.
template <unsigned Type>
ARM_EXEC_INLINE void thumb_shift_immediate(cpu_state *st, uint32_t h)
{
    const uint32_t rm = st->regs[thumb_field::reg3(h)], amount = thumb_field::imm5(h);
    uint32_t result;
    if constexpr (Type == 0) {
        st->flag_c = (rm >> (32 - amount)) & 1;
        result = rm << amount;
    } else {
        st->flag_c = (rm >> (amount - 1)) & 1;
        result = Type == 1 ? rm >> amount : asr(rm, amount);
    }
    set_nz_flags(st, result);
    st->regs[thumb_field::reg0(h)] = result;
}

// The register-offset and immediate-offset transfers (THUMB_STR_REG ...
// THUMB_LDR_SP): pre-indexed without write-back, as single_transfer and
// halfword_transfer make them, Rd a low register; what they move and where.
struct thumb_transfer_form {
    width w;
    bool load, is_signed;
};

constexpr thumb_transfer_form thumb_transfer_of(uint32_t form)
{
    switch (form) {
    case THUMB_STR_REG: return {width::word, false, false};
    case THUMB_STRH_REG: return {width::half, false, false};
    case THUMB_STRB_REG: return {width::byte, false, false};
    case THUMB_LDRSB_REG: return {width::byte, true, true};
    case THUMB_LDR_REG: return {width::word, true, false};
    case THUMB_LDRH_REG: return {width::half, true, false};
    case THUMB_LDRB_REG: return {width::byte, true, false};
    case THUMB_LDRSH_REG: return {width::half, true, true};
    case THUMB_STR_IMM:
    case THUMB_STR_SP: return {width::word, false, false};
    case THUMB_LDR_IMM:
    case THUMB_LDR_SP: return {width::word, true, false};
    case THUMB_STRB_IMM: return {width::byte, false, false};
    case THUMB_LDRB_IMM: return {width::byte, true, false};
    case THUMB_STRH_IMM: return {width::half, false, false};
    default: return {width::half, true, false};  // THUMB_LDRH_IMM
    }
}

template <uint32_t Form>
ARM_EXEC_INLINE uint32_t thumb_transfer_address(const cpu_state *st, uint32_t h)
{
    using namespace thumb_field;
    const uint32_t *const r = st->regs;
    if constexpr (Form < THUMB_STR_IMM)
        return r[reg3(h)] + r[reg6(h)];
    else if constexpr (Form >= THUMB_STR_SP)
        return r[13] + (imm8(h) << 2);
    else if constexpr (thumb_transfer_of(Form).w == width::word)
        return r[reg3(h)] + imm5_words(h);
    else if constexpr (thumb_transfer_of(Form).w == width::byte)
        return r[reg3(h)] + imm5(h);
    else
        return r[reg3(h)] + imm5_halves(h);
}

template <uint32_t Form>
ARM_EXEC_INLINE uint32_t thumb_transfer_rd(uint32_t h)
{
    return Form >= THUMB_STR_SP ? thumb_field::reg8(h) : thumb_field::reg0(h);
}

// A transfer form as load_op and store_op make it on ARMv4 and later where
// the access cannot abort (the 32-bit build without the XScale checks, into
// a page that exists for a store): the load's internal cycle; a store asks
// for the non-sequential fetch, which the caller counts.
template <uint32_t Form>
ARM_EXEC_INLINE void thumb_quick_transfer(cpu_state *st, uint32_t h, uint32_t address)
{
    constexpr thumb_transfer_form f = thumb_transfer_of(Form);
    const uint32_t rd = thumb_transfer_rd<Form>(h);
    if constexpr (f.load) {
        st->regs[rd] = loaded_value<f.w, f.is_signed>(st, address, counted_load<f.w>(st, address));
        add_internal_cycles(st, 1);
    } else {
        counted_store<f.w>(st, address, st->regs[rd]);
    }
}

// A transfer form as load_op and store_op make it (`settle` before an
// abort).
template <bool R26, uint32_t Form, typename Settle>
ARM_EXEC_INLINE void thumb_transfer(cpu_state *st, uint32_t h, Settle settle)
{
    constexpr thumb_transfer_form f = thumb_transfer_of(Form);
    const uint32_t address = thumb_transfer_address<Form>(st, h);
    if constexpr (f.load)
        load_op<R26, f.w, f.is_signed>(st, thumb_transfer_rd<Form>(h) << 12, address, settle);
    else
        store_op<R26, f.w>(st, thumb_transfer_rd<Form>(h) << 12, address, settle);
}

// Runs the halfword `h` at `pc` of form `form` (THUMB_LSL_IMM ...).
// `settle` brings R15 and the counts up to date where the form reads R15
// or takes an abort (the Thumb chain lets them lag).
template <bool R26, typename Settle = counts_current>
ARM_EXEC_INLINE void thumb_direct(cpu_state *st, uint32_t pc, uint32_t h, uint32_t form, Settle settle = {})
{
    uint32_t *const r = st->regs;
    using namespace thumb_field;
    const uint32_t lo0 = reg0(h), lo3 = reg3(h), lo6 = reg6(h), hi8 = reg8(h);
    const uint32_t imm = imm8(h), hd = high_rd(h), hm = high_rm(h);
    switch (form) {
    case THUMB_LSL_IMM: return thumb_shift_immediate<0>(st, h);
    case THUMB_LSR_IMM: return thumb_shift_immediate<1>(st, h);
    case THUMB_ASR_IMM: return thumb_shift_immediate<2>(st, h);
    case THUMB_MOVS_LOW: return thumb_operation<OP_MOV>(st, lo0, 0, r[lo3]);
    case THUMB_ADD_REG: return thumb_operation<OP_ADD>(st, lo0, r[lo3], r[lo6]);
    case THUMB_SUB_REG: return thumb_operation<OP_SUB>(st, lo0, r[lo3], r[lo6]);
    case THUMB_ADD_IMM3: return thumb_operation<OP_ADD>(st, lo0, r[lo3], lo6);
    case THUMB_SUB_IMM3: return thumb_operation<OP_SUB>(st, lo0, r[lo3], lo6);
    case THUMB_MOV_IMM8: return thumb_operation<OP_MOV>(st, hi8, 0, imm);
    case THUMB_CMP_IMM8: return thumb_operation<OP_CMP>(st, hi8, r[hi8], imm);
    case THUMB_ADD_IMM8: return thumb_operation<OP_ADD>(st, hi8, r[hi8], imm);
    case THUMB_SUB_IMM8: return thumb_operation<OP_SUB>(st, hi8, r[hi8], imm);
    case THUMB_AND: return thumb_operation<OP_AND>(st, lo0, r[lo0], r[lo3]);
    case THUMB_EOR: return thumb_operation<OP_EOR>(st, lo0, r[lo0], r[lo3]);
    case THUMB_ADC: return thumb_operation<OP_ADC>(st, lo0, r[lo0], r[lo3]);
    case THUMB_SBC: return thumb_operation<OP_SBC>(st, lo0, r[lo0], r[lo3]);
    case THUMB_TST: return thumb_operation<OP_TST>(st, lo0, r[lo0], r[lo3]);
    case THUMB_NEG: return thumb_operation<OP_RSB>(st, lo0, r[lo3], 0);
    case THUMB_CMP: return thumb_operation<OP_CMP>(st, lo0, r[lo0], r[lo3]);
    case THUMB_CMN: return thumb_operation<OP_CMN>(st, lo0, r[lo0], r[lo3]);
    case THUMB_ORR: return thumb_operation<OP_ORR>(st, lo0, r[lo0], r[lo3]);
    case THUMB_BIC: return thumb_operation<OP_BIC>(st, lo0, r[lo0], r[lo3]);
    case THUMB_MVN: return thumb_operation<OP_MVN>(st, lo0, r[lo0], r[lo3]);
    case THUMB_ADD_HIGH: r[hd] += r[hm]; return;
    case THUMB_CMP_HIGH: return thumb_operation<OP_CMP>(st, hd, r[hd], r[hm]);
    case THUMB_MOV_HIGH: r[hd] = r[hm]; return;
    case THUMB_LDR_PC:
        settle();
        load_op<R26, width::word, false>(st, hi8 << 12, read_base<R26>(st, 15) + (imm << 2), settle);
        return;
    case THUMB_STR_REG: return thumb_transfer<R26, THUMB_STR_REG>(st, h, settle);
    case THUMB_STRH_REG: return thumb_transfer<R26, THUMB_STRH_REG>(st, h, settle);
    case THUMB_STRB_REG: return thumb_transfer<R26, THUMB_STRB_REG>(st, h, settle);
    case THUMB_LDRSB_REG: return thumb_transfer<R26, THUMB_LDRSB_REG>(st, h, settle);
    case THUMB_LDR_REG: return thumb_transfer<R26, THUMB_LDR_REG>(st, h, settle);
    case THUMB_LDRH_REG: return thumb_transfer<R26, THUMB_LDRH_REG>(st, h, settle);
    case THUMB_LDRB_REG: return thumb_transfer<R26, THUMB_LDRB_REG>(st, h, settle);
    case THUMB_LDRSH_REG: return thumb_transfer<R26, THUMB_LDRSH_REG>(st, h, settle);
    case THUMB_STR_IMM: return thumb_transfer<R26, THUMB_STR_IMM>(st, h, settle);
    case THUMB_LDR_IMM: return thumb_transfer<R26, THUMB_LDR_IMM>(st, h, settle);
    case THUMB_STRB_IMM: return thumb_transfer<R26, THUMB_STRB_IMM>(st, h, settle);
    case THUMB_LDRB_IMM: return thumb_transfer<R26, THUMB_LDRB_IMM>(st, h, settle);
    case THUMB_STRH_IMM: return thumb_transfer<R26, THUMB_STRH_IMM>(st, h, settle);
    case THUMB_LDRH_IMM: return thumb_transfer<R26, THUMB_LDRH_IMM>(st, h, settle);
    case THUMB_STR_SP: return thumb_transfer<R26, THUMB_STR_SP>(st, h, settle);
    case THUMB_LDR_SP: return thumb_transfer<R26, THUMB_LDR_SP>(st, h, settle);
    case THUMB_ADD_PC:
        settle();
        r[hi8] = read_base<R26>(st, 15) + (imm << 2);
        return;
    case THUMB_ADD_SP: r[hi8] = r[13] + (imm << 2); return;
    case THUMB_ADJUST_SP: r[13] = sub_sp(h) ? r[13] - (imm7(h) << 2) : r[13] + (imm7(h) << 2); return;
    case THUMB_B: settle(); return thumb_take_branch(st, thumb_branch_target(pc, h));
    default:  // THUMB_B_COND
        if (arm_condition::test(st, cond(h))) {
            settle();
            thumb_take_branch(st, thumb_conditional_target(pc, h));
        }
        return;
    }
}

}  // namespace arm_exec

#endif
