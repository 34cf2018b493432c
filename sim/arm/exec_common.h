// Helpers shared by the instruction classes of both executor builds. Every
// routine that differs between the builds takes the build as a template
// argument `R26` (true: 26-bit program-counter build), so that one
// description gives both executors and the 32-bit one carries none of the
// 26-bit masking.
#ifndef SIM_ARM_EXEC_COMMON_H
#define SIM_ARM_EXEC_COMMON_H

#include <cstdint>

#include "sim/arm/core.h"
#include "sim/arm/fields.h"
#include "sim/arm/transfer_rules.h"

#if defined(__GNUC__)
#define ARM_EXEC_INLINE inline __attribute__((always_inline))
#else
#define ARM_EXEC_INLINE inline
#endif

namespace arm_exec {

inline constexpr uint32_t PC_MASK_26 = 0x03fffffc;

inline uint32_t sign_extend(uint32_t value, unsigned bits)
{
    const uint32_t sign = 1u << (bits - 1);
    value &= (sign << 1) - 1;
    return (value ^ sign) - sign;
}

inline uint32_t asr(uint32_t value, uint32_t amount)  // amount 0-31
{
    return static_cast<uint32_t>(static_cast<int32_t>(value) >> amount);
}

inline uint32_t rotr(uint32_t value, uint32_t amount)  // amount 0-31
{
    return amount == 0 ? value : (value >> amount) | (value << (32 - amount));
}

// Rn as a first operand or base: R15 without its low bits (26-bit build:
// without the status bits either).
template <bool R26>
ARM_EXEC_INLINE uint32_t read_base(const cpu_state *st, uint32_t n)
{
    if (n == 15)
        return st->regs[15] & (R26 ? PC_MASK_26 : ~3u);
    return st->regs[n];
}

// Rm as a second operand: in the 26-bit build R15 carries the status image.
template <bool R26>
ARM_EXEC_INLINE uint32_t read_operand(const cpu_state *st, uint32_t n)
{
    if (R26 && n == 15)
        return psr_bits_26(st) | (st->regs[15] & PC_MASK_26);
    return st->regs[n];
}

// The value a return address or a stored R15 carries.
template <bool R26>
ARM_EXEC_INLINE uint32_t with_status(const cpu_state *st, uint32_t address)
{
    if (R26)
        return psr_bits_26(st) | (address & PC_MASK_26);
    return address;
}

// R15 written with a plain address (32-bit build): Thumb keeps bit 1.
ARM_EXEC_INLINE void write_pc(cpu_state *st, uint32_t value)
{
    st->regs[15] = value & (st->thumb ? ~1u : ~3u);
    st->next_action |= NEXT_REFILL;
}

// R15 written with an address that may switch state by its bit 0.
ARM_EXEC_INLINE void write_pc_interworking(cpu_state *st, uint32_t value)
{
    st->thumb = value & 1;
    write_pc(st, value);
}

// 26-bit build: R15 from a non-flag-setting write; the PC changes, the
// status stays.
inline void set_pc_keep_psr_26(cpu_state *st, uint32_t value)
{
    st->regs[15] = psr_bits_26(st) | (value & PC_MASK_26);
    r15_changed(st);
    st->next_action |= NEXT_REFILL;
}

// 26-bit build: N Z C V from bits 31-28 of a word (user-mode status writes).
inline void set_flags_from_word(cpu_state *st, uint32_t word)
{
    st->flag_n = word >> 31;
    st->flag_z = (word >> 30) & 1;
    st->flag_c = (word >> 29) & 1;
    st->flag_v = (word >> 28) & 1;
}

// The 26-bit build's address checks (transfer_rules.h); the 32-bit build
// makes none.
template <bool R26>
ARM_EXEC_INLINE bool store_refused(cpu_state *st, uint32_t address)
{
    return R26 && check_store_address_26(st, address);
}

template <bool R26>
ARM_EXEC_INLINE void check_load_address(cpu_state *st, uint32_t address)
{
    if (R26)
        check_load_address_26(st, address);
}

// Register operand or offset without a shift (data processing, word and
// byte transfers): the 26-bit build takes Rm directly only when it is not
// R15 (which carries the status image there).
template <bool R26>
ARM_EXEC_INLINE bool plain_register_operand(uint32_t insn)
{
    return R26 ? field::imm12(insn) <= 14 : field::bits(insn, 11, 4) == 0;  // no shift (bits 11-4 clear)
}

inline void restore_privilege(cpu_state *st) { st->privileged = (st->cur_mode & 3) != 0; }

}  // namespace arm_exec

#endif
