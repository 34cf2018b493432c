// Modes, register banks and status words: turning the split fields of
// cpu_state back into architectural CPSR/SPSR words and registers, switching
// banks on a mode change, and the 26-bit form in which R15 carries the status
// bits. Every mode change goes through cpsr_changed (32-bit form) or
// r15_changed (26-bit form).
#ifndef ARMSIM_SIM_ARM_MODES_H
#define ARMSIM_SIM_ARM_MODES_H

#include <cstdint>

#include "sim/arm/cpu_state.h"

// Bank of each mode number 0-31; above 31 counts as BANK_INVALID.
extern const uint8_t mode_bank_table[32];

inline uint32_t mode_bank(uint32_t mode) { return mode < 32 ? mode_bank_table[mode] : BANK_INVALID; }
inline bool is_26bit_mode(uint32_t mode) { return mode <= 3; }

inline constexpr uint32_t R15_PC_MASK_26 = 0x03fffffc;
inline constexpr uint32_t R15_PSR_MASK_26 = 0xfc000003;

// The 26-bit R15 status bits (N Z C V I F and the mode) for the current state,
// without the program counter.
inline uint32_t psr_bits_26(const cpu_state *state)
{
    return flags_nzcv(state) << 28 | (state->int_mask & 3) << 26 | (state->cur_mode & 3);
}

// Register and PC access.
uint32_t get_mode_reg(cpu_state *state, uint32_t mode, uint32_t n);
void set_mode_reg(cpu_state *state, uint32_t mode, uint32_t n, uint32_t value);
uint32_t get_pc(cpu_state *state);
uint32_t get_next_pc(cpu_state *state);
void set_pc(cpu_state *state, uint32_t address);
uint32_t get_r15_psr(cpu_state *state);
void set_r15(cpu_state *state, uint32_t value);
void r15_changed(cpu_state *state);

// Status words.
uint32_t get_cpsr(cpu_state *state);
void set_cpsr(cpu_state *state, uint32_t word);
void cpsr_changed(cpu_state *state);
void write_cpsr_fields(cpu_state *state, uint32_t mask, uint32_t value);
uint32_t get_spsr(cpu_state *state, uint32_t mode);
void set_spsr(cpu_state *state, uint32_t mode, uint32_t word);
void write_spsr_fields(cpu_state *state, uint32_t mask, uint32_t value);
uint32_t switch_mode(cpu_state *state, uint32_t old_mode, uint32_t new_mode);

// Flag computation for additions and subtractions a - b with result r.
inline void set_nz_flags(cpu_state *state, uint32_t r)
{
    state->flag_n = r >> 31;
    state->flag_z = r == 0;
}
inline uint32_t add_overflows(uint32_t a, uint32_t b, uint32_t r) { return ((~(a ^ b) & (a ^ r)) >> 31) & 1; }
inline uint32_t sub_overflows(uint32_t a, uint32_t b, uint32_t r) { return (((a ^ b) & (a ^ r)) >> 31) & 1; }
inline void set_add_carry(cpu_state *state, uint32_t a, uint32_t b, uint32_t r)
{
    state->flag_c = (((a & b) | ((a | b) & ~r)) >> 31) & 1;
}
inline void set_sub_carry(cpu_state *state, uint32_t a, uint32_t b, uint32_t r)
{
    state->flag_c = (((a & ~b) | ((a | ~b) & ~r)) >> 31) & 1;
}
inline void set_add_overflow(cpu_state *state, uint32_t a, uint32_t b, uint32_t r)
{
    state->flag_v = add_overflows(a, b, r);
}
inline void set_sub_overflow(cpu_state *state, uint32_t a, uint32_t b, uint32_t r)
{
    state->flag_v = sub_overflows(a, b, r);
}
// Position of the (k+1)-th set bit counted from bit 0; 32 when there is none.
uint32_t nth_set_bit_position(uint32_t word, uint32_t k);

#endif
