#include "sim/arm/thumb.h"

#include <cstdio>

#include "sim/arm/condition.h"
#include "sim/arm/core.h"

// Forms: 0 d -> Rn and Rd, s -> Rm; 1 d -> Rd and Rm, s -> Rs (shift by
// register); 2 s -> Rn, d -> Rd; 3 d -> Rd (bits 19-16) and Rs, s -> Rm.
const thumb_alu_row thumb_alu_table[16] = {
    {0xe0100000, 0},  // AND  -> ANDS
    {0xe0300000, 0},  // EOR  -> EORS
    {0xe1b00010, 1},  // LSL  -> MOVS Rd, Rd, LSL Rs
    {0xe1b00030, 1},  // LSR
    {0xe1b00050, 1},  // ASR
    {0xe0b00000, 0},  // ADC  -> ADCS
    {0xe0d00000, 0},  // SBC  -> SBCS
    {0xe1b00070, 1},  // ROR
    {0xe1100000, 0},  // TST
    {0xe2700000, 2},  // NEG  -> RSBS Rd, Rs, #0
    {0xe1500000, 0},  // CMP
    {0xe1700000, 0},  // CMN
    {0xe1900000, 0},  // ORR  -> ORRS
    {0xe0100090, 3},  // MUL  -> MULS
    {0xe1d00000, 0},  // BIC  -> BICS
    {0xe1f00000, 0},  // MVN  -> MVNS
};

namespace {

// Operations of the miscellaneous space (thumb_field::misc_op); the others
// are undefined here.
enum misc_operation : uint32_t {
    MISC_ADJUST_SP = 0x0,  // ADD/SUB SP, #imm
    MISC_EXTEND = 0x2,     // SXTH, SXTB, UXTH, UXTB (ARMv6)
    MISC_PUSH = 0x4,
    MISC_PUSH_LR = 0x5,
    MISC_POP = 0xc,
    MISC_POP_PC = 0xd,
    MISC_BKPT = 0xe,       // ARMv5
};

// The ARMv6 extends (thumb_field::extend_op).
enum extend_operation : uint32_t { EXTEND_SXTH, EXTEND_SXTB, EXTEND_UXTH, EXTEND_UXTB };

uint32_t sign_extend(uint32_t value, unsigned bits)
{
    const uint32_t sign = 1u << (bits - 1);
    value &= (sign << 1) - 1;
    return (value ^ sign) - sign;
}

uint32_t alu_word(uint32_t h)
{
    const thumb_alu_row &row = thumb_alu_table[thumb_field::alu_op(h)];
    const uint32_t d = thumb_field::reg0(h), s = thumb_field::reg3(h);
    switch (row.form) {
    case 0: return row.arm_template | d << 16 | d << 12 | s;
    case 1: return row.arm_template | d << 12 | d | s << 8;
    case 2: return row.arm_template | s << 16 | d << 12;
    default: return row.arm_template | d << 16 | d << 8 | s;
    }
}

// R15 written by a branch: the executor refills its pipeline.
uint32_t branch_to(cpu_state *st, uint32_t target)
{
    thumb_take_branch(st, target);
    return THUMB_EXECUTED;
}

uint32_t delegate_v6(cpu_state *st, uint32_t h)
{
    uint32_t result = THUMB_UNDEFINED;
    translate_thumb_v6(st, h, &result);
    return result;
}

// 0x4400-0x47ff: operations on high registers and BX/BLX; 0 for the
// encodings left to the ARMv6 step.
uint32_t high_register_word(const cpu_state *st, uint32_t h)
{
    const uint32_t rd = thumb_field::high_rd(h);
    const uint32_t rm = thumb_field::high_rm(h);
    const uint32_t op = thumb_field::alu_op(h);
    // ARMv6 defines ADD and MOV of two low registers (compilers emit them);
    // CMP of two low registers stays unknown.
    const bool low_pair_defined = st->arch_v6 && (op == 0 || op == 8);
    switch (op) {
    case 0:
    case 1:
    case 2:
    case 3:
        if (op == 0 && !low_pair_defined)
            return 0;
        // ADD PC, Rm reads the PC unaligned (address + 4): as the first
        // operand the ARM word would clear its bit 1, so the PC goes second.
        if (rd == 15)
            return 0xe0800000 | rm << 16 | rd << 12 | rd;
        return 0xe0800000 | rd << 16 | rd << 12 | rm;
    case 5:
    case 6:
    case 7: return 0xe1500000 | rd << 16 | rd << 12 | rm;
    case 8:
    case 9:
    case 10:
    case 11:
        if (op == 8 && !low_pair_defined)
            return 0;
        return 0xe1a00000 | rd << 16 | rd << 12 | rm;
    case 12:
    case 13: return 0xe12fff10 | rm;
    case 14:
    case 15: return st->arch_v5 ? 0xe12fff30 | rm : 0;
    default: return 0;
    }
}

}  // namespace

uint32_t thumb_arm_word(const cpu_state *st, uint32_t h)
{
    using namespace thumb_field;
    switch (format(h)) {
    case 0x00:
    case 0x01:
    case 0x02:  // LSL, LSR, ASR by immediate
        return 0xe1b00000 | reg0(h) << 12 | reg3(h) | (format(h) & 3) << 5 | imm5(h) << 7;
    case 0x03: {  // ADD/SUB, register or 3-bit immediate
        static const uint32_t templates[4] = {0xe0900000, 0xe0500000, 0xe2900000, 0xe2500000};
        return templates[add_sub_op(h)] | reg3(h) << 16 | reg0(h) << 12 | reg6(h);
    }
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x07: {  // MOV, CMP, ADD, SUB with 8-bit immediate
        static const uint32_t templates[4] = {0xe3b00000, 0xe3500000, 0xe2900000, 0xe2500000};
        const uint32_t rd = reg8(h);
        return templates[format(h) & 3] | rd << 16 | rd << 12 | imm8(h);
    }
    case 0x08:
        if (h & 0x400)
            return high_register_word(st, h);
        return alu_word(h);
    case 0x09:  // LDR Rd, [PC, #imm]
        return 0xe59f0000 | reg8(h) << 12 | imm8(h) << 2;
    case 0x0a:
    case 0x0b: {  // register-offset transfers
        static const uint32_t templates[8] = {
            0xe7800000,  // STR
            0xe18000b0,  // STRH
            0xe7c00000,  // STRB
            0xe19000d0,  // LDRSB
            0xe7900000,  // LDR
            0xe19000b0,  // LDRH
            0xe7d00000,  // LDRB
            0xe19000f0,  // LDRSH
        };
        return templates[register_offset_op(h)] | reg3(h) << 16 | reg0(h) << 12 | reg6(h);
    }
    case 0x0c:
    case 0x0d:
    case 0x0e:
    case 0x0f: {  // STR, LDR, STRB, LDRB with 5-bit immediate
        static const uint32_t templates[4] = {0xe5800000, 0xe5900000, 0xe5c00000, 0xe5d00000};
        const uint32_t op = format(h) & 3;
        const uint32_t offset = imm5(h) << (op < 2 ? 2 : 0);
        return templates[op] | reg3(h) << 16 | reg0(h) << 12 | offset;
    }
    case 0x10:
    case 0x11: {  // STRH, LDRH with 5-bit immediate
        const uint32_t offset = imm5(h) << 1;
        return ((h & 0x800) ? 0xe1d000b0u : 0xe1c000b0u) | reg3(h) << 16 | reg0(h) << 12 | (offset & 0xf0) << 4 |
               (offset & 15);
    }
    case 0x12:
    case 0x13:  // STR, LDR relative to SP
        return ((h & 0x800) ? 0xe59d0000u : 0xe58d0000u) | reg8(h) << 12 | imm8(h) << 2;
    case 0x14:
    case 0x15:  // ADD Rd, PC or SP, #imm (immediate rotated to give x4)
        return ((h & 0x800) ? 0xe28d0f00u : 0xe28f0f00u) | reg8(h) << 12 | imm8(h);
    case 0x16:
    case 0x17:  // miscellaneous
        switch (misc_op(h)) {
        case MISC_ADJUST_SP: return (sub_sp(h) ? 0xe24ddf00u : 0xe28ddf00u) | imm7(h);
        case MISC_PUSH: return 0xe92d0000 | register_list(h);
        case MISC_PUSH_LR: return 0xe92d4000 | register_list(h);
        case MISC_POP: return 0xe8bd0000 | register_list(h);
        case MISC_POP_PC: return 0xe8bd8000 | register_list(h);
        case MISC_BKPT:  // the ARM BKPT splits its immediate: bits 11-8 and 3-0
            return st->arch_v5 ? 0xe1200070 | (imm8(h) & 0xf0) << 4 | (imm8(h) & 15) : 0;
        default: return 0;
        }
    case 0x18:
    case 0x19:  // STMIA, LDMIA (always with write-back)
        return ((h & 0x800) ? 0xe8b00000u : 0xe8a00000u) | reg8(h) << 16 | register_list(h);
    case 0x1a:
    case 0x1b:
        if (cond(h) == 15) {  // SWI; two numbers are the monitor's breakpoint
            const uint32_t number = imm8(h);
            return (number == 0x18 || number == 0xfe) ? 0xef180000u : 0xef000000u | number;
        }
        return 0;
    default: return 0;
    }
}

namespace {

// The direct form of a halfword whose ARM word is `word` (0 when it has
// none), or 0.
uint32_t direct_form(uint32_t h, uint32_t word)
{
    if (word == 0) {
        if (thumb_field::format(h) == 0x1c)
            return THUMB_B;
        if (thumb_conditional_branch(h))
            return THUMB_B_COND;
        return 0;
    }
    using namespace thumb_field;
    switch (format(h)) {
    case 0x00: return imm5(h) != 0 ? THUMB_LSL_IMM : THUMB_MOVS_LOW;
    case 0x01:
    case 0x02:  // by 0 means by 32: left to the ARM word
        return imm5(h) != 0 ? THUMB_LSR_IMM + (format(h) - 1) : 0;
    case 0x03: return THUMB_ADD_REG + add_sub_op(h);
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x07: return THUMB_MOV_IMM8 + (format(h) & 3);
    case 0x08:
        if (h & 0x400) {
            const uint32_t rd = high_rd(h), rm = high_rm(h);
            if (rd == 15 || rm == 15)
                return 0;
            switch (high_op(h)) {
            case 0: return THUMB_ADD_HIGH;
            case 1: return THUMB_CMP_HIGH;
            case 2: return THUMB_MOV_HIGH;
            default: return 0;  // BX, BLX
            }
        } else {
            static const uint8_t forms[16] = {
                THUMB_AND, THUMB_EOR, 0,         0,         0,         THUMB_ADC, THUMB_SBC, 0,
                THUMB_TST, THUMB_NEG, THUMB_CMP, THUMB_CMN, THUMB_ORR, 0,         THUMB_BIC, THUMB_MVN,
            };
            return forms[alu_op(h)];
        }
    case 0x09: return THUMB_LDR_PC;
    case 0x0a:
    case 0x0b: return THUMB_STR_REG + register_offset_op(h);
    case 0x0c:
    case 0x0d:
    case 0x0e:
    case 0x0f: return THUMB_STR_IMM + (format(h) & 3);
    case 0x10:
    case 0x11: return THUMB_STRH_IMM + (format(h) & 1);
    case 0x12:
    case 0x13: return THUMB_STR_SP + (format(h) & 1);
    case 0x14:
    case 0x15: return THUMB_ADD_PC + (format(h) & 1);
    case 0x16:
    case 0x17: return misc_op(h) == MISC_ADJUST_SP ? THUMB_ADJUST_SP : 0;
    default: return 0;
    }
}

}  // namespace

uint32_t thumb_table_entry(const cpu_state *st, uint32_t h)
{
    const uint32_t word = thumb_arm_word(st, h);
    if (const uint32_t form = direct_form(h, word))
        return form;
    return word != 0 ? word : THUMB_ENTRY_TRANSLATOR;
}

uint32_t translate_thumb(cpu_state *st, uint32_t pc, uint32_t fetched, uint32_t *out)
{
    const uint32_t h = st->big_endian ? fetched >> 16 : fetched & 0xffff;
    if (const uint32_t word = thumb_arm_word(st, h)) {
        *out = word;
        return THUMB_TRANSLATED;
    }
    return thumb_execute(st, pc, fetched);
}

uint32_t thumb_execute(cpu_state *st, uint32_t pc, uint32_t fetched)
{
    uint32_t h, next;
    if (st->big_endian) {
        h = fetched >> 16;
        next = fetched & 0xffff;
    } else {
        h = fetched & 0xffff;
        next = fetched >> 16;
    }
    if (thumb_plain_branch(st, pc, h))
        return THUMB_EXECUTED;
    switch (thumb_field::format(h)) {
    case 0x1d:  // lone BLX suffix
        if (!st->arch_v5 || (h & 1))
            return delegate_v6(st, h);
        st->thumb = 0;
        {
            const uint32_t target = (st->regs[14] + (thumb_field::imm11(h) << 1)) & ~3u;
            st->regs[14] = (pc + 2) | 1;
            return branch_to(st, target);
        }
    case 0x1e: {  // BL/BLX prefix, executed together with a suffix that follows
        st->regs[14] = st->regs[15] + (sign_extend(h, 11) << 12);
        if (next >= 0xf800) {
            const uint32_t target = st->regs[14] + (thumb_field::imm11(next) << 1);
            st->regs[14] = (pc + 4) | 1;
            return branch_to(st, target);
        }
        if (thumb_field::format(next) == 0x1d) {
            const uint32_t target = (st->regs[14] + ((next & 0x7fe) << 1)) & ~3u;
            st->thumb = 0;
            st->regs[14] = (pc + 4) | 1;
            return branch_to(st, target);
        }
        return THUMB_EXECUTED;
    }
    case 0x1f: {  // lone BL suffix
        const uint32_t target = st->regs[14] + (thumb_field::imm11(h) << 1);
        st->regs[14] = (pc + 2) | 1;
        return branch_to(st, target);
    }
    default:  // what has no ARM word: the ARMv6 step decides
        return delegate_v6(st, h);
    }
}

void translate_thumb_v6(cpu_state *st, uint32_t halfword, uint32_t *out)
{
    if (!st->arch_v6) {
        *out = THUMB_UNDEFINED;
        return;
    }
    using namespace thumb_field;
    if (format(halfword) != 0x16 || misc_op(halfword) != MISC_EXTEND) {
        std::printf("Unhandled v6 thumb insn: %04x\n", static_cast<unsigned>(halfword));
        *out = THUMB_UNDEFINED;
        return;
    }
    const uint32_t rd = reg0(halfword);
    const uint32_t rm = st->regs[reg3(halfword)];
    switch (extend_op(halfword)) {
    case EXTEND_SXTH:
        st->regs[rd] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(rm & 0xffff)));
        break;
    case EXTEND_SXTB: st->regs[rd] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(rm & 0xff))); break;
    case EXTEND_UXTH: st->regs[rd] = rm & 0xffff; break;
    default: st->regs[rd] = rm & 0xff; break;  // EXTEND_UXTB
    }
    *out = THUMB_EXECUTED;
}
