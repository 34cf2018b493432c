// An iWMMXt processor state (the coprocessor tests' machine) for driving the
// unit through iwmmxt_execute, and encoders for its instructions.
#ifndef ARMSIM_TESTS_UNIT_IWMMXT_MACHINE_H
#define ARMSIM_TESTS_UNIT_IWMMXT_MACHINE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sim/arm/iwmmxt/iwmmxt.h"
#include "sim/arm/xscale_cp15.h"
#include "support/copro_harness.h"

// The iWMMXt machine's variant: ARMv5TE, XScale and iWMMXt.
inline constexpr uint32_t IWMMXT_VARIANT = VARIANT_V5 | VARIANT_V5E | VARIANT_XSCALE | VARIANT_IWMMXT;

struct iwmmxt_machine : copro_machine {
    explicit iwmmxt_machine(bool big_endian = false, uint32_t properties = IWMMXT_VARIANT)
        : copro_machine(properties, big_endian)
    {
        set_access(3);
        // As while an ARM instruction at 0x8000 executes.
        state()->regs[15] = 0x8008;
    }

    // The coprocessor-access register (bits 0 and 1 open the unit).
    void set_access(uint32_t bits) { xscale_cp15_write(state(), 15, 0, 1, bits); }
    void set_alignment_checking(bool on) { xscale_cp15_write(state(), 1, 0, 0, on ? 0x7a : 0x78); }

    uint32_t execute(uint32_t instruction) { return iwmmxt_execute(state(), instruction); }

    static uint64_t wr(uint32_t n) { return uint64_t{iwmmxt_registers.data[n][1]} << 32 | iwmmxt_registers.data[n][0]; }
    static void set_wr(uint32_t n, uint64_t value)
    {
        iwmmxt_registers.data[n][0] = static_cast<uint32_t>(value);
        iwmmxt_registers.data[n][1] = static_cast<uint32_t>(value >> 32);
    }
    static uint32_t &wc(uint32_t n) { return iwmmxt_registers.control[n]; }
};

// Instruction words. CDP space: opc1 bits 23-20, coprocessor bits 11-8,
// opc2 bits 7-5; wRd 15-12, wRn 19-16, wRm 3-0.
constexpr uint32_t iw_cdp(uint32_t opc1, uint32_t cp, uint32_t opc2, uint32_t rd, uint32_t rn, uint32_t rm)
{
    return 0xee000000u | opc1 << 20 | rn << 16 | rd << 12 | cp << 8 | opc2 << 5 | rm;
}
// MCR/MRC space (bit 4 set); opc1 includes the direction bit 20.
constexpr uint32_t iw_transfer(uint32_t opc1, uint32_t cp, uint32_t opc2, uint32_t rd, uint32_t rn, uint32_t rm)
{
    return iw_cdp(opc1, cp, opc2, rd, rn, rm) | 0x10;
}
// TMCRR wRm, Rlo, Rhi and TMRRC Rlo, Rhi, wRm.
constexpr uint32_t tmcrr(uint32_t wr, uint32_t low, uint32_t high) { return 0xec400000u | high << 16 | low << 12 | wr; }
constexpr uint32_t tmrrc(uint32_t low, uint32_t high, uint32_t wr) { return 0xec500000u | high << 16 | low << 12 | wr; }
// TMCR wCn, Rd and TMRC Rd, wCn.
constexpr uint32_t tmcr(uint32_t wc, uint32_t rd) { return iw_transfer(0, 1, 0, rd, wc, 0); }
constexpr uint32_t tmrc(uint32_t rd, uint32_t wc) { return iw_transfer(1, 1, 0, rd, wc, 0); }

// Encodings refused as undefined (instantiated per family): nothing
// changes, neither registers nor memory.
struct refused_case {
    const char *name;
    uint32_t instruction;
};

class IwmmxtRefused : public testing::TestWithParam<refused_case> {};

#endif
