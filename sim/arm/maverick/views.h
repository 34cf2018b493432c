// The register views shared by the Maverick transfer and data-operation
// code, and the instruction fields they use (from fields.h).
#ifndef SIM_ARM_MAVERICK_VIEWS_H
#define SIM_ARM_MAVERICK_VIEWS_H

#include <cstdint>
#include <cstring>

#include "sim/arm/fields.h"
#include "sim/arm/maverick/maverick.h"

namespace maverick {

// Which word of a host double holds the high half (set by
// mv_compute_host_endianness); the other holds the low half.
extern unsigned double_high_index;

// The instruction fields: field::crd, field::crn, field::crm, field::opc2.
using field::crd;
using field::crm;
using field::crn;
using field::opc2;

inline maverick_register &reg(uint32_t number) { return maverick_registers[number & 15]; }

inline float get_single(uint32_t number)
{
    float value;
    std::memcpy(&value, &reg(number).words[0], sizeof value);
    return value;
}

inline void set_single(uint32_t number, float value) { std::memcpy(&reg(number).words[0], &value, sizeof value); }

inline double get_double(uint32_t number)
{
    uint32_t host[2];
    host[double_high_index] = reg(number).words[0];
    host[1 - double_high_index] = reg(number).words[1];
    double value;
    std::memcpy(&value, host, sizeof value);
    return value;
}

inline void set_double(uint32_t number, double value)
{
    uint32_t host[2];
    std::memcpy(host, &value, sizeof value);
    reg(number).words[0] = host[double_high_index];
    reg(number).words[1] = host[1 - double_high_index];
}

inline uint32_t get_int32(uint32_t number) { return reg(number).words[1]; }
inline void set_int32(uint32_t number, uint32_t value) { reg(number).words[1] = value; }

inline uint64_t get_int64(uint32_t number)
{
    return static_cast<uint64_t>(reg(number).words[0]) << 32 | reg(number).words[1];
}

inline void set_int64(uint32_t number, uint64_t value)
{
    reg(number).words[0] = static_cast<uint32_t>(value >> 32);
    reg(number).words[1] = static_cast<uint32_t>(value);
}

// Two's complement views of the unsigned words, without implementation-
// defined conversions.
inline int32_t as_signed(uint32_t value) { return static_cast<int32_t>(value); }
inline int64_t as_signed(uint64_t value) { return static_cast<int64_t>(value); }

// Reports an unknown opcode of the named handler, then ends the program.
[[noreturn]] void unknown_opcode(const char *handler, uint32_t instruction);

}  // namespace maverick

#endif
