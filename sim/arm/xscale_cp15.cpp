/*
 * Keeps the coprocessor 15 registers in static banks and moves values between them and the
 * simulated processor. MRC and MCR pass the access table in xscale_cp15_check first, then use the
 * plain read and write functions, which the register interface calls without that check. A write
 * masks and stores the value, and for most registers ends in xscale_refresh_checks, which reads
 * the new values back through xscale_cp15_read, so the store has to come first.
 */
#include "sim/arm/xscale_cp15.h"

#include <initializer_list>

#include "sim/arm/copro_setup.h"
#include "sim/arm/core.h"
#include "sim/arm/xscale_debug.h"

namespace {

// Bank A: accesses with opc2 0, indexed by CRn. Bank B: opc2 not 0.
uint32_t bank_a[16];
// Writes reach entry 1 alone; entry 0 is set by init and the others stay zero.
uint32_t bank_b[16];
// The further CRn 14 debug registers, chosen by CRm. Zero at program start
// and not reset by init.
uint32_t dbr1, dbcon, ibcr0, ibcr1;

constexpr uint32_t crn_control = 1;
constexpr uint32_t crn_pid = 13;
constexpr uint32_t crn_debug = 14;
constexpr uint32_t crn_access = 15;

// Allowed MRC/MCR accesses: for each CRn and opc2, a mask of allowed CRm
// (the value 1 allows CRm 0 alone).
constexpr uint16_t crm(std::initializer_list<int> list)
{
    uint16_t mask = 0;
    // For example, crm({5, 6, 7}) gives 0x20 | 0x40 | 0x80 = 0xe0.
    for (int n : list)
        mask = static_cast<uint16_t>(mask | (1u << n));
    return mask;
}

struct access_rule {
    uint16_t crm_by_opc2[8];
};

// Entries left out of a row are zero, so {{1}} allows opc2 0 with CRm 0 and refuses every other
// opc2.
constexpr access_rule access_rules[16] = {
    /* 0 ID, cache type */ {{1, 1, 1, 1, 1, 1, 1, 1}},
    /* 1 control, aux */ {{1, 1, 1, 1, 1, 1, 1, 1}},
    /* 2 TTB */ {{1}},
    /* 3 domains */ {{1}},
    /* 4 */ {{0}},
    /* 5 FSR */ {{1}},
    /* 6 FAR */ {{1}},
    /* 7 caches */ {{crm({5, 6, 7}), crm({5, 6, 10}), 0, 0, crm({10}), crm({2}), crm({5}), 0}},
    /* 8 TLBs */ {{crm({5, 6, 7}), crm({5, 6}), 0, 0, 0, 0, 0, 0}},
    /* 9 cache lock */ {{crm({1, 2}), crm({1, 2}), 0, 0, 0, 0, 0, 0}},
    /* 10 TLB lock */ {{crm({4, 8}), crm({4, 8}), 0, 0, 0, 0, 0, 0}},
    /* 11 */ {{0}},
    /* 12 */ {{0}},
    /* 13 PID */ {{1}},
    /* 14 debug */ {{crm({0, 3, 4, 8, 9}), 0, 0, 0, 0, 0, 0, 0}},
    /* 15 CPAR */ {{crm({1}), 0, 0, 0, 0, 0, 0, 0}},
};

} // namespace

uint32_t xscale_cp15_init(cpu_state *state)
{
    for (int i = 0; i < 16; i++)
        bank_a[i] = bank_b[i] = 0;
    bank_a[0] = 0x69052000;
    bank_a[crn_control] = 0x78;
    bank_b[0] = 0x0b1aa1aa;
    // Comes last because the summaries are computed from the values just set.
    xscale_refresh_checks(state);
    return 0;
}

uint32_t xscale_cp15_read(uint32_t crn, uint32_t opc2, uint32_t crm_value)
{
    crn &= 15;
    if (opc2 != 0)
        return bank_b[crn];
    if (crn == crn_access && crm_value != 1)
        return 0;
    if (crn == crn_debug) {
        switch (crm_value) {
        case 3: return dbr1;
        case 4: return dbcon;
        case 8: return ibcr0;
        case 9: return ibcr1;
        default: break;
        }
    }
    // CRn 14 with a CRm not listed above ends here too and reads the CRm 0 register.
    return bank_a[crn];
}

void xscale_cp15_write(cpu_state *state, uint32_t crn, uint32_t opc2, uint32_t crm_value, uint32_t value)
{
    crn &= 15;
    if (opc2 != 0) {
        if (crn == crn_control)
            bank_b[crn_control] = value & 0x33;
        // No refresh is needed, as the cached checks read only opc2 0 registers.
        return;
    }
    switch (crn) {
    case crn_control: {
        uint32_t old = bank_a[crn_control];
        // Bits 3-6 always read as one: writing 0 stores 0x78, and writing all ones stores 0x3bff.
        bank_a[crn_control] = (value & 0x3b87) | 0x78;
        if ((old ^ bank_a[crn_control]) & 0x80) {
            // The byte order changes at once; the executor returns so that
            // it is re-entered with the new lanes.
            state->big_endian = (bank_a[crn_control] >> 7) & 1;
            state->run_mode = RUN_MODE_CHANGE_MODE;
        }
        break;
    }
    case 2: bank_a[2] = value & 0xffffc000; break;
    case 3:
    case 6: bank_a[crn] = value; break;
    case 5: bank_a[5] = value & 0x6ff; break;
    case 9: bank_a[9] = value & 1; break;
    // Only the top seven bits are kept, so a process ID that is not zero is at least 0x2000000,
    // the value from which the refresh turns relocation on.
    case crn_pid: bank_a[crn_pid] = value & 0xfe000000; break;
    case crn_debug:
        switch (crm_value) {
        case 0: bank_a[crn_debug] = value; break;
        case 3: dbr1 = value; break;
        case 4: dbcon = value; break;
        case 8: ibcr0 = value; break;
        case 9: ibcr1 = value; break;
        default: return;
        }
        break;
    case crn_access:
        if (crm_value == 1)
            bank_a[crn_access] = value & 0x3fff;
        // Skips the refresh: no cached check depends on this register, and xscale_cp13_check reads
        // it afresh on each call.
        return;
    default:
        // 0 (read-only), 7 and 8 (cache and TLB operations), reserved.
        return;
    }
    xscale_refresh_checks(state);
}

uint32_t xscale_cp15_check(cpu_state *state, uint32_t crn, uint32_t crm_value, uint32_t opc1, uint32_t opc2)
{
    if (state->cur_mode == MODE_USER || state->cur_mode == MODE_USER26 || opc1 != 0)
        return CP_ACCESS_REFUSED;
    // CRn 7 with opc2 1 has the mask 0x460, so CRm 10 is allowed and CRm 7 refused. The rule is
    // the same for reads and writes.
    uint16_t allowed = access_rules[crn & 15].crm_by_opc2[opc2 & 7];
    return ((allowed >> (crm_value & 15)) & 1) ? CP_ACCESS_ALLOWED : CP_ACCESS_REFUSED;
}

uint32_t xscale_cp15_mrc(cpu_state *state, uint32_t, uint32_t instruction, uint32_t *value)
{
    uint32_t crn = field::crn(instruction), crm_value = field::crm(instruction);
    uint32_t opc1 = field::opc1(instruction), opc2 = field::opc2(instruction);
    if (xscale_cp15_check(state, crn, crm_value, opc1, opc2))
        return REPLY_CANNOT;
    if (value)
        *value = xscale_cp15_read(crn, opc2, crm_value);
    return REPLY_DONE;
}

uint32_t xscale_cp15_mcr(cpu_state *state, uint32_t, uint32_t instruction, uint32_t value)
{
    // Tested before the access rule, so an instruction taken as a barrier is done even where
    // xscale_cp15_check would refuse it.
    if (cp15_v6_barrier(state, instruction))
        return REPLY_DONE;
    uint32_t crn = field::crn(instruction), crm_value = field::crm(instruction);
    uint32_t opc1 = field::opc1(instruction), opc2 = field::opc2(instruction);
    if (xscale_cp15_check(state, crn, crm_value, opc1, opc2))
        return REPLY_CANNOT;
    xscale_cp15_write(state, crn, opc2, crm_value, value);
    return REPLY_DONE;
}

// Register interface: numbers outside 0-15 name no register.
uint32_t xscale_cp15_read_reg(cpu_state *, uint32_t reg, uint32_t *value)
{
    if (reg > 15)
        return 0;
    *value = xscale_cp15_read(reg, 0, 0);
    return 1;
}

uint32_t xscale_cp15_write_reg(cpu_state *state, uint32_t reg, uint32_t value)
{
    if (reg > 15)
        return 0;
    // Masks, the byte-order change and the refresh apply here as for MCR.
    xscale_cp15_write(state, reg, 0, 0, value);
    return 1;
}
