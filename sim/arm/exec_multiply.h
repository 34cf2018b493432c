// Multiplies: MUL, MLA and the long forms, and the ARMv5E signed halfword
// multiplies and saturating arithmetic.
#ifndef SIM_ARM_EXEC_MULTIPLY_H
#define SIM_ARM_EXEC_MULTIPLY_H

#include <bit>
#include <cstdio>

#include "sim/arm/exec_common.h"

namespace arm_exec {

// Internal cycles by the position of the highest set bit of Rs.
inline constexpr uint32_t multiply_cycle_table[32] = {
    1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 16,
};

inline uint32_t multiply_cycles(uint32_t rs) { return multiply_cycle_table[rs == 0 ? 0 : 31 - std::countl_zero(rs)]; }

// MUL, MLA. With Rd = Rm, ARM code before ARMv6 gets the old fixed result
// (the form is unpredictable there and compilers avoid it); Thumb code,
// whose MUL always names its destination twice, and ARMv6 get the product.
template <bool S, bool Accumulate>
inline void multiply(cpu_state *st, uint32_t insn)
{
    const uint32_t rd = field::mul_rd(insn), rm = field::rm(insn);
    const uint32_t rs_value = st->regs[field::rs(insn)];
    const uint32_t acc = Accumulate ? st->regs[field::mul_rn(insn)] : 0;
    add_internal_cycles(st, multiply_cycles(rs_value));
    uint32_t result;
    if (rd == rm && !st->thumb && !st->arch_v6)
        result = acc;
    else
        result = st->regs[rm] * rs_value + acc;
    if (rd == 15)
        return;
    st->regs[rd] = result;
    if (S)
        set_nz_flags(st, result);
}

// Register combinations a long multiply refuses. Before ARMv6 a
// destination may not also be Rm; ARMv6 allows it.
inline bool long_multiply_invalid(const cpu_state *st, uint32_t insn)
{
    const uint32_t rd_hi = field::mul_rd(insn), rd_lo = field::mul_rn(insn);
    const uint32_t rs = field::rs(insn), rm = field::rm(insn);
    if (rd_hi == 15 || rd_lo == 15 || rs == 15 || rm == 15 || rd_hi == rd_lo)
        return true;
    return !st->arch_v6 && (rd_hi == rm || rd_lo == rm);
}

// Cycles of a long multiply by the magnitude of Rm.
template <bool Signed>
inline uint32_t long_multiply_cycles(uint32_t m)
{
    uint32_t magnitude = m;
    if (Signed && (m >> 31))
        magnitude = m == 0x80000000u ? 0x7fffffffu : 0u - m;
    if (magnitude < (1u << 8))
        return 3;
    if (magnitude < (1u << 16))
        return 4;
    if (magnitude < (1u << 24))
        return 5;
    return 6;
}

template <bool Signed>
inline uint64_t long_product(uint32_t m, uint32_t s)
{
    if (Signed)
        return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(m)) *
                                     static_cast<int64_t>(static_cast<int32_t>(s)));
    return static_cast<uint64_t>(m) * s;
}

// Long multiplies (UMULL, SMULL) and with `Accumulate` UMLAL, SMLAL; answer
// the internal cycle count. Invalid registers print the diagnostic, write
// nothing and count as a zero product (so an accumulation leaves the old
// value).
template <bool Signed, bool S, bool Accumulate>
inline uint32_t multiply_long(cpu_state *st, uint32_t insn)
{
    const uint32_t rd_hi = field::mul_rd(insn), rd_lo = field::mul_rn(insn);
    const uint32_t m = st->regs[field::rm(insn)], s = st->regs[field::rs(insn)];
    uint64_t value = Accumulate ? static_cast<uint64_t>(st->regs[rd_hi]) << 32 | st->regs[rd_lo] : 0;
    if (long_multiply_invalid(st, insn)) {
        std::fputs("sim: MULTIPLY64 - INVALID ARGUMENTS\n", stderr);
    } else {
        value += long_product<Signed>(m, s);
        st->regs[rd_lo] = static_cast<uint32_t>(value);
        st->regs[rd_hi] = static_cast<uint32_t>(value >> 32);
    }
    if (S) {
        st->flag_n = static_cast<uint32_t>(value >> 63);
        st->flag_z = value == 0;
    }
    return long_multiply_cycles<Signed>(m) + (Accumulate ? 1 : 0);
}

// ARMv6 UMAAL: RdHi:RdLo = Rm * Rs + RdHi + RdLo (never overflows 64
// bits), flags unchanged; the registers and cycles of UMLAL.
inline uint32_t multiply_accumulate_accumulate(cpu_state *st, uint32_t insn)
{
    const uint32_t rd_hi = field::mul_rd(insn), rd_lo = field::mul_rn(insn);
    const uint32_t m = st->regs[field::rm(insn)], s = st->regs[field::rs(insn)];
    if (long_multiply_invalid(st, insn)) {
        std::fputs("sim: MULTIPLY64 - INVALID ARGUMENTS\n", stderr);
    } else {
        const uint64_t value = static_cast<uint64_t>(m) * s + st->regs[rd_hi] + st->regs[rd_lo];
        st->regs[rd_lo] = static_cast<uint32_t>(value);
        st->regs[rd_hi] = static_cast<uint32_t>(value >> 32);
    }
    return long_multiply_cycles<false>(m) + 1;
}

// ARMv5E ------------------------------------------------------------------

inline uint32_t saturate_if(cpu_state *st, bool overflow, uint32_t r)
{
    if (!overflow)
        return r;
    st->flag_q = 1;
    return (r >> 31) ? 0x7fffffffu : 0x80000000u;
}

// QADD (0), QSUB (1), QDADD (2), QDSUB (3).
template <unsigned Kind>
inline void saturating_arithmetic(cpu_state *st, uint32_t insn)
{
    const uint32_t rm = st->regs[field::rm(insn)];
    uint32_t rn = st->regs[field::rn(insn)];
    if (Kind >= 2) {
        const uint32_t doubled = rn + rn;
        rn = saturate_if(st, add_overflows(rn, rn, doubled), doubled);
    }
    uint32_t r;
    if (Kind == 0 || Kind == 2) {
        r = rm + rn;
        r = saturate_if(st, add_overflows(rm, rn, r), r);
    } else {
        r = rm - rn;
        r = saturate_if(st, sub_overflows(rm, rn, r), r);
    }
    st->regs[field::rd(insn)] = r;
}

inline int32_t half_of(uint32_t value, bool top) { return static_cast<int16_t>(top ? value >> 16 : value & 0xffff); }

// Bits 47-16 of a 32 x 16 signed product.
inline uint32_t product_bits_47_16(uint32_t rm, int32_t half)
{
    const int64_t p = static_cast<int64_t>(static_cast<int32_t>(rm)) * half;
    return static_cast<uint32_t>(static_cast<uint64_t>(p) >> 16);
}

// SMLAxy (0x10).
inline void smla_xy(cpu_state *st, uint32_t insn)
{
    const uint32_t p = static_cast<uint32_t>(half_of(st->regs[field::rm(insn)], field::multiply_x_top(insn)) *
                                             half_of(st->regs[field::rs(insn)], field::multiply_y_top(insn)));
    const uint32_t acc = st->regs[field::mul_rn(insn)];
    const uint32_t r = p + acc;
    if (add_overflows(p, acc, r))
        st->flag_q = 1;
    st->regs[field::mul_rd(insn)] = r;
}

// SMLAWy and SMULWy (0x12); false when the encoding is neither.
inline bool smlaw_smulw(cpu_state *st, uint32_t insn)
{
    const uint32_t p =
        product_bits_47_16(st->regs[field::rm(insn)], half_of(st->regs[field::rs(insn)], field::multiply_y_top(insn)));
    if (!field::bit(insn, 5)) {  // SMLAWy; with bit 5 SMULWy
        const uint32_t acc = st->regs[field::mul_rn(insn)];
        const uint32_t r = p + acc;
        if (add_overflows(p, acc, r))
            st->flag_q = 1;
        st->regs[field::mul_rd(insn)] = r;
        return true;
    }
    if (field::mul_rn(insn) != 0)
        return false;
    st->regs[field::mul_rd(insn)] = p;
    return true;
}

// SMLALxy (0x14).
inline void smlal_xy(cpu_state *st, uint32_t insn)
{
    const int64_t p = static_cast<int64_t>(half_of(st->regs[field::rm(insn)], field::multiply_x_top(insn))) *
                      half_of(st->regs[field::rs(insn)], field::multiply_y_top(insn));
    const uint32_t hi = field::mul_rd(insn), lo = field::mul_rn(insn);
    const uint64_t sum = (static_cast<uint64_t>(st->regs[hi]) << 32 | st->regs[lo]) + static_cast<uint64_t>(p);
    st->regs[lo] = static_cast<uint32_t>(sum);
    st->regs[hi] = static_cast<uint32_t>(sum >> 32);
}

// SMULxy (0x16); false when bits 15-12 are not zero.
inline bool smul_xy(cpu_state *st, uint32_t insn)
{
    if (field::mul_rn(insn) != 0)
        return false;
    st->regs[field::mul_rd(insn)] =
        static_cast<uint32_t>(half_of(st->regs[field::rm(insn)], field::multiply_x_top(insn)) *
                              half_of(st->regs[field::rs(insn)], field::multiply_y_top(insn)));
    return true;
}

}  // namespace arm_exec

#endif
