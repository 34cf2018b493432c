// What the iWMMXt transfer, decode and operation code share: register
// access, instruction fields, lanes and flag fields, and the operation
// handlers that the decode table names.
#ifndef SIM_ARM_IWMMXT_INTERNAL_H
#define SIM_ARM_IWMMXT_INTERNAL_H

#include <cstdint>

#include "sim/arm/core.h"
#include "sim/arm/fields.h"
#include "sim/arm/iwmmxt/iwmmxt.h"

namespace iwmmxt {

// Register fields are field::crd, field::crn and field::crm for wR and wC
// registers (unless an operation says otherwise) and field::rd, field::rn
// and field::rm for ARM registers (fields.h).
// Lane size code in bits 23-22: 0 bytes, 1 halfwords, 2 words, 3 doubleword.
inline uint32_t size_code(uint32_t instruction) { return (instruction >> 22) & 3; }
inline unsigned lane_bits(uint32_t code) { return 8u << code; }
using field::bit;

inline uint64_t get_data(uint32_t n)
{
    const uint32_t *words = iwmmxt_registers.data[n & 15];
    return uint64_t{words[1]} << 32 | words[0];
}

inline void set_data(uint32_t n, uint64_t value)
{
    uint32_t *words = iwmmxt_registers.data[n & 15];
    words[0] = static_cast<uint32_t>(value);
    words[1] = static_cast<uint32_t>(value >> 32);
}

inline uint32_t &control(uint32_t n) { return iwmmxt_registers.control[n & 15]; }

// wCon update bits: a data register written, and control flags as well.
inline void mark_data_written() { control(IWMMXT_WCON) |= 2; }
inline void mark_flags_written() { control(IWMMXT_WCON) |= 3; }

// The coprocessor-access register must open both coprocessors 0 and 1.
inline bool access_allowed() { return (xscale_cp15_read(15, 0, 1) & 3) == 3; }
// Alignment checking: bit 1 of the system control register.
inline bool alignment_checking() { return (xscale_cp15_read(1, 0, 0) & 2) != 0; }

// An ARM register as a source: R15 with its two low bits cleared.
inline uint32_t arm_source(const cpu_state *state, uint32_t n)
{
    return n == 15 ? state->regs[15] & ~3u : state->regs[n];
}

// Lanes of a 64-bit value: lane i of `bits` bits (8, 16, 32 or 64).
inline uint64_t lane_mask(unsigned bits) { return bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1; }
inline unsigned lane_count(unsigned bits) { return 64 / bits; }
inline uint64_t get_lane(uint64_t value, unsigned bits, unsigned i) { return (value >> (i * bits)) & lane_mask(bits); }
inline int64_t get_signed_lane(uint64_t value, unsigned bits, unsigned i)
{
    uint64_t lane = get_lane(value, bits, i);
    uint64_t sign = uint64_t{1} << (bits - 1);
    return static_cast<int64_t>((lane ^ sign) - sign);
}
inline uint64_t put_lane(uint64_t value, unsigned bits, unsigned i, uint64_t lane)
{
    uint64_t mask = lane_mask(bits) << (i * bits);
    return (value & ~mask) | ((lane << (i * bits)) & mask);
}

// The wCASF field (and wCSSF bit) of lane i: that of its most significant byte.
inline unsigned flag_field(unsigned bits, unsigned i) { return (i + 1) * (bits / 8) - 1; }
inline constexpr uint32_t FLAG_N = 8, FLAG_Z = 4, FLAG_C = 2, FLAG_V = 1;

// N and Z of every lane, in a whole wCASF word.
uint32_t nz_flags(uint64_t value, unsigned bits);

// Operation handlers: an IWMMXT_* status. They check their own fields and
// answer IWMMXT_REFUSED before changing anything.
using operation = uint32_t (*)(cpu_state *state, uint32_t instruction);

uint32_t op_logical(cpu_state *, uint32_t);
uint32_t op_align_immediate(cpu_state *, uint32_t);
uint32_t op_align_register(cpu_state *, uint32_t);
uint32_t op_average(cpu_state *, uint32_t);
uint32_t op_shift(cpu_state *, uint32_t);
uint32_t op_compare(cpu_state *, uint32_t);
uint32_t op_pack(cpu_state *, uint32_t);
uint32_t op_unpack_extend(cpu_state *, uint32_t);
uint32_t op_unpack_interleave(cpu_state *, uint32_t);
uint32_t op_multiply(cpu_state *, uint32_t);
uint32_t op_multiply_accumulate(cpu_state *, uint32_t);
uint32_t op_multiply_add(cpu_state *, uint32_t);
uint32_t op_sum_absolute_differences(cpu_state *, uint32_t);
uint32_t op_min_max(cpu_state *, uint32_t);
uint32_t op_add_subtract(cpu_state *, uint32_t);
uint32_t op_accumulate(cpu_state *, uint32_t);
uint32_t op_shuffle(cpu_state *, uint32_t);
uint32_t op_move_mask(cpu_state *, uint32_t);
uint32_t op_extract(cpu_state *, uint32_t);
uint32_t op_broadcast(cpu_state *, uint32_t);
uint32_t op_insert(cpu_state *, uint32_t);
uint32_t op_multiply_accumulate_arm(cpu_state *, uint32_t);
uint32_t op_control_from_arm(cpu_state *, uint32_t);
uint32_t op_control_to_arm(cpu_state *, uint32_t);
uint32_t op_flags_to_cpsr(cpu_state *, uint32_t);

// TMIA family: bits 19-16 name one of the six variants, else the
// instruction is no iWMMXt instruction.
bool multiply_accumulate_variant_known(uint32_t instruction);

}  // namespace iwmmxt

#endif
