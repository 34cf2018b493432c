/*
 * Holds the registers of coprocessors 13 and 14 and turns the XScale settings into quick tests for
 * the rest of the simulator. Coprocessor instructions are checked for access, then read or write
 * the static banks. Writes to the performance monitor control or debug control register end in
 * xscale_refresh_checks, which condenses coprocessor 14 and 15 state into two bit masks.
 * xscale_check_access consults the access mask to relocate an address, record an alignment fault
 * and compare data breakpoints, and a breakpoint hit goes through xscale_debug_entry to the
 * monitor.
 */
#include "sim/arm/xscale_debug.h"

#include "sim/arm/copro_setup.h"
#include "sim/arm/core.h"
#include "sim/arm/xscale_cp15.h"

// Set only by xscale_refresh_checks; a register write that bypassed the refresh would leave both
// masks stale.
uint32_t xscale_access_checks;
uint32_t xscale_step_checks;

namespace {

// Coprocessor 13: bank 0 (CRm 0) and bank 1 (CRm 1), indexed by CRn.
uint32_t cp13[2][16];
// Coprocessor 14, indexed by CRn.
uint32_t cp14[16];

// CRn indexes into cp14.
constexpr uint32_t pmnc = 0, ccnt = 1, dcsr = 10;
constexpr uint32_t dcsr_global_enable = 0x80000000;
constexpr uint32_t cpar_cp13 = 1u << 13;

bool user_mode(const cpu_state *state) { return state->cur_mode == MODE_USER || state->cur_mode == MODE_USER26; }

// An access fits an enable value 1 (stores), 2 (loads and stores) or
// 3 (loads) of the data-breakpoint control.
bool fits(uint32_t enable, bool store) { return store ? (enable == 1 || enable == 2) : (enable == 2 || enable == 3); }

// Address 0x1002 is aligned for a halfword but not for a word, the size assumed when neither size
// bit is set.
bool aligned(uint32_t address, uint32_t kind)
{
    if (kind & XSCALE_ACCESS_BYTE)
        return true;
    if (kind & XSCALE_ACCESS_HALF)
        return (address & 1) == 0;
    return (address & 3) == 0;
}

void data_breakpoint_hit(cpu_state *state)
{
    // The 8 is already in place for bits 2-4 of the debug control register. The answer can be
    // ignored, since data breakpoints are compared only while global debug is on.
    xscale_debug_entry(state, 8);
    monitor_handle_swi(state, SWI_BREAKPOINT);
}

} // namespace

void xscale_refresh_checks(cpu_state *state)
{
    // Both start at zero, so off XScale all checks and steps are switched off.
    uint32_t access = 0, step = 0;
    if (state->has_xscale) {
        bool debug = (cp14[dcsr] & dcsr_global_enable) != 0;
        if (xscale_cp15_read(13, 0, 0) >= 0x2000000)
            access |= XSCALE_CHECK_RELOCATE;
        if (xscale_cp15_read(1, 0, 0) & 2)
            access |= XSCALE_CHECK_ALIGNMENT;
        // The low four bits hold two 2-bit enables, one for each breakpoint. The mode bit 0x100
        // alone enables nothing.
        if (debug && (xscale_cp15_read(14, 0, 4) & 0xf))
            access |= XSCALE_CHECK_DATA_BREAK;
        if (cp14[pmnc] & 1)
            step |= XSCALE_STEP_CLOCK;
        // Bit 0 of either instruction breakpoint register is enough to turn the step on.
        if (debug && ((xscale_cp15_read(14, 0, 8) | xscale_cp15_read(14, 0, 9)) & 1))
            step |= XSCALE_STEP_INSN_BREAK;
    }
    xscale_access_checks = access;
    // Must stay equal to the global mask, because the memory model tests this copy before it calls
    // xscale_check_access.
    state->access_check_active = access;
    xscale_step_checks = step;
}

// ---- Coprocessor 13 ----

uint32_t xscale_cp13_init(cpu_state *)
{
    for (auto &bank : cp13)
        for (uint32_t &word : bank)
            word = 0;
    return 0;
}

uint32_t xscale_cp13_check(cpu_state *state, uint32_t crn, uint32_t crm, uint32_t opc1, uint32_t opc2)
{
    if (user_mode(state) || opc1 != 0 || opc2 != 0)
        return CP_ACCESS_REFUSED;
    // The coprocessor-access register guards coprocessor 13 on XScale only; other variants skip
    // this test.
    if (state->has_xscale && !(xscale_cp15_read(15, 0, 1) & cpar_cp13))
        return CP_ACCESS_REFUSED;
    // As masks, CRm 0 allows 0x111 (CRn 0, 4 and 8) and CRm 1 allows 0x1f3 (CRn 0, 1 and 4 to 8).
    static constexpr uint16_t allowed[2] = {
        (1u << 0) | (1u << 4) | (1u << 8),
        (1u << 0) | (1u << 1) | (1u << 4) | (1u << 5) | (1u << 6) | (1u << 7) | (1u << 8),
    };
    // Also keeps the index into `allowed` in range, and the bank index that MRC uses after this
    // check.
    if (crm > 1)
        return CP_ACCESS_REFUSED;
    return ((allowed[crm] >> (crn & 15)) & 1) ? CP_ACCESS_ALLOWED : CP_ACCESS_REFUSED;
}

void xscale_cp13_write(uint32_t crn, uint32_t crm, uint32_t value)
{
    crn &= 15;
    // A register without a case here ignores the write, even where the access check allows it: CRn
    // 4 of bank 0 is one.
    if (crm == 0) {
        if (crn == 0)
            cp13[0][0] = value & 0xf;
        else if (crn == 8)
            cp13[0][8] = value & 3;
    } else if (crm == 1) {
        uint32_t &word = cp13[1][crn];
        // Bit 31 survives the write: 0x80000003 overwritten with 0x10000001 becomes 0x90000001.
        if (crn == 0)
            word = (value & 0x7000000f) | (word & 0x80000000);
        else if (crn == 1)
            word = (value & 1) | (word & ~1u);
        else if (crn == 8)
            word = value & 0xff;
    }
}

uint32_t xscale_cp13_ldc(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t word)
{
    uint32_t crd = field::crd(instruction);
    const uint32_t check = xscale_cp13_check(state, crd, 0, 0, 0);
    // Access is checked in every phase, so a refusal is reported whichever phase comes, but the
    // word is stored only in the data phase.
    if (check == CP_ACCESS_ALLOWED && phase == PHASE_DATA)
        xscale_cp13_write(crd, 0, word);
    return check == CP_ACCESS_ALLOWED ? REPLY_DONE : REPLY_CANNOT;
}

uint32_t xscale_cp13_stc(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t *word)
{
    uint32_t crd = field::crd(instruction);
    const uint32_t check = xscale_cp13_check(state, crd, 0, 0, 0);
    if (check == CP_ACCESS_ALLOWED && phase == PHASE_DATA && word)
        *word = cp13[0][crd];
    return check == CP_ACCESS_ALLOWED ? REPLY_DONE : REPLY_CANNOT;
}

uint32_t xscale_cp13_mrc(cpu_state *state, uint32_t, uint32_t instruction, uint32_t *value)
{
    uint32_t crn = field::crn(instruction), crm = field::crm(instruction);
    if (xscale_cp13_check(state, crn, crm, field::opc1(instruction), field::opc2(instruction)))
        return REPLY_CANNOT;
    if (value)
        *value = cp13[crm][crn];
    return REPLY_DONE;
}

uint32_t xscale_cp13_mcr(cpu_state *state, uint32_t, uint32_t instruction, uint32_t value)
{
    uint32_t crn = field::crn(instruction), crm = field::crm(instruction);
    if (xscale_cp13_check(state, crn, crm, field::opc1(instruction), field::opc2(instruction)))
        return REPLY_CANNOT;
    xscale_cp13_write(crn, crm, value);
    return REPLY_DONE;
}

uint32_t xscale_cp13_read_reg(cpu_state *, uint32_t reg, uint32_t *value)
{
    if (reg > 15)
        return 0;
    *value = cp13[0][reg];
    return 1;
}

uint32_t xscale_cp13_write_reg(cpu_state *, uint32_t reg, uint32_t value)
{
    if (reg > 15)
        return 0;
    // Bank 0 only, with the masks of xscale_cp13_write but no access check.
    xscale_cp13_write(reg, 0, value);
    return 1;
}

// ---- Coprocessor 14 ----

uint32_t xscale_cp14_init(cpu_state *state)
{
    for (uint32_t &word : cp14)
        word = 0;
    // The summaries may still carry clock and debug bits from the registers just cleared.
    xscale_refresh_checks(state);
    return 0;
}

void xscale_cp14_write(cpu_state *state, uint32_t crn, uint32_t value)
{
    crn &= 15;
    switch (crn) {
    case pmnc: {
        // Bit 2 resets the clock counter; it is an action, not a setting, so
        // it is not stored (kept, it would clear the count at every update).
        // Counting starts at the enable or the reset, not at the last update
        // the counter saw before it was switched off.
        bool enabling = (value & 1) && !(cp14[pmnc] & 1);
        if (value & 4)
            cp14[ccnt] = 0;
        if (enabling || (value & 4)) {
            state->ccnt_last_total = cycle_total(state);
            state->ccnt_divide_rest = -1;
        }
        // Stored after the tests above, which need the old enable bit. Writing 5 clears the count,
        // restarts the timing and stores 1.
        cp14[pmnc] = value & 0x0ffff77b;
        break;
    }
    case 4:
    case 5:
    case 7:
    // These always read as zero. They return without a refresh, as do the other registers the
    // summaries do not use.
    case 11: cp14[crn] = 0; return;
    case 6: cp14[6] = value & 0xf; return;
    // The mask keeps the global enable (bit 31) and the method of entry (bits 2-4), which
    // xscale_debug_entry writes through here.
    case dcsr: cp14[dcsr] = value & 0xc0df003f; break;
    case 14: cp14[14] = value & 0xc0000000; return;
    default: cp14[crn] = value; return;
    }
    xscale_refresh_checks(state);
}

namespace {

bool cp14_register_refused(const cpu_state *state, uint32_t crn) { return user_mode(state) || crn == 4 || crn == 5; }

bool cp14_move_refused(const cpu_state *state, uint32_t instruction)
{
    // Moves reach only the CRm 0, opc1 0, opc2 0 form of a register; LDC and STC name it by CRd
    // and need just the register test.
    return cp14_register_refused(state, field::crn(instruction)) || field::crm(instruction) != 0 ||
           field::opc1(instruction) != 0 || field::opc2(instruction) != 0;
}

} // namespace

uint32_t xscale_cp14_ldc(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t word)
{
    uint32_t crd = field::crd(instruction);
    if (cp14_register_refused(state, crd))
        return REPLY_CANNOT;
    if (phase == PHASE_DATA)
        xscale_cp14_write(state, crd, word);
    return REPLY_DONE;
}

uint32_t xscale_cp14_stc(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t *word)
{
    uint32_t crd = field::crd(instruction);
    if (cp14_register_refused(state, crd))
        return REPLY_CANNOT;
    if (phase == PHASE_DATA && word)
        *word = cp14[crd];
    return REPLY_DONE;
}

uint32_t xscale_cp14_mrc(cpu_state *state, uint32_t, uint32_t instruction, uint32_t *value)
{
    if (cp14_move_refused(state, instruction))
        return REPLY_CANNOT;
    if (value)
        *value = cp14[field::crn(instruction)];
    return REPLY_DONE;
}

uint32_t xscale_cp14_mcr(cpu_state *state, uint32_t, uint32_t instruction, uint32_t value)
{
    if (cp14_move_refused(state, instruction))
        return REPLY_CANNOT;
    // Goes through the common write, so setting the enable bit starts the clock counter and
    // refreshes the step mask.
    xscale_cp14_write(state, field::crn(instruction), value);
    return REPLY_DONE;
}

uint32_t xscale_cp14_read_reg(cpu_state *, uint32_t reg, uint32_t *value)
{
    if (reg > 15)
        return 0;
    *value = cp14[reg];
    return 1;
}

uint32_t xscale_cp14_write_reg(cpu_state *state, uint32_t reg, uint32_t value)
{
    if (reg > 15)
        return 0;
    // No access test applies here, but the masks and side effects are those of MCR.
    xscale_cp14_write(state, reg, value);
    return 1;
}

// ---- Debug ----

void xscale_set_fault(cpu_state *state, uint32_t status, uint32_t address)
{
    if (!state->has_xscale || !(cp14[dcsr] & dcsr_global_enable))
        return;
    // The status passes the coprocessor 15 mask, so only the bits in 0x6ff are kept.
    xscale_cp15_write(state, 5, 0, 0, status);
    xscale_cp15_write(state, 6, 0, 0, address);
}

uint32_t xscale_debug_entry(cpu_state *state, int32_t method)
{
    if (!state->has_xscale)
        return 1;
    if (!(cp14[dcsr] & dcsr_global_enable))
        return 0;
    // Replaces bits 2-4 and keeps the rest: method 8 turns 0x80000004 into 0x80000008. The method
    // must therefore come already shifted into place.
    if (method != -1)
        xscale_cp14_write(state, dcsr, static_cast<uint32_t>(method) | (cp14[dcsr] & ~0x1cu));
    return 1;
}

uint32_t xscale_check_access(cpu_state *state, uint32_t *address, uint32_t kind)
{
    if (!state->has_xscale)
        return 0;
    // With process ID 0x4000000, address 0x8000 becomes 0x4008000. Addresses from 0x2000000 up are
    // left as they are.
    if ((xscale_access_checks & XSCALE_CHECK_RELOCATE) && *address < 0x2000000)
        *address |= xscale_cp15_read(13, 0, 0);
    if (kind & XSCALE_ACCESS_RELOCATE_ONLY)
        return 0;
    // Taken after the relocation, so alignment and breakpoints see the relocated address, and so
    // does the recorded fault address.
    uint32_t addr = *address;

    // An alignment fault is recorded in `aborted`, and the transfer takes
    // the data abort once, after its accesses, without loading a register.
    // Only the first fault of a transfer records status and address.
    if ((xscale_access_checks & XSCALE_CHECK_ALIGNMENT) && !aligned(addr, kind) && state->aborted == 0) {
        // Written directly, since xscale_set_fault would record nothing while global debug is off.
        xscale_cp15_write(state, 5, 0, 0, 0x400);
        xscale_cp15_write(state, 6, 0, 0, addr);
        state->aborted = VECTOR_DATA_ABORT;
    }

    // An access with an alignment fault still gets here and can hit a breakpoint as well.
    if (!(xscale_access_checks & XSCALE_CHECK_DATA_BREAK))
        return 0;
    bool store = (kind & XSCALE_ACCESS_WRITE) != 0;
    uint32_t control = xscale_cp15_read(14, 0, 4);
    uint32_t dbr0 = xscale_cp15_read(14, 0, 0);
    uint32_t dbr1_value = xscale_cp15_read(14, 0, 3);
    // With DBR0 0x1000 and DBR1 0xff, an access from 0x1000 to 0x10ff hits. The return keeps DBR1
    // from also being compared as an address.
    if (control & 0x100) {
        // Mask mode: DBR1 masks the address bits that are not compared.
        if (fits(control & 3, store) && ((dbr0 ^ addr) & ~dbr1_value) == 0)
            data_breakpoint_hit(state);
        return 0;
    }
    // The low two address bits are ignored, so a byte access at 0x1002 hits a breakpoint set at
    // 0x1000.
    if (fits(control & 3, store) && ((dbr0 ^ addr) & ~3u) == 0)
        data_breakpoint_hit(state);
    // Bits 2-3 enable DBR1 on their own. If both registers match, the hit is handled twice for one
    // access.
    if (fits((control >> 2) & 3, store) && (dbr1_value >> 2) == (addr >> 2))
        data_breakpoint_hit(state);
    // The answer is 0 on every path; results travel through *address, `aborted` and the breakpoint
    // handler.
    return 0;
}
