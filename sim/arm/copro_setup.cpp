/*
 * Fills the coprocessor handler tables in cpu_state that the dispatcher calls through, one row per
 * coprocessor number. Setup empties all the rows, attaches units according to the has_ flags,
 * refreshes the cached XScale checks and only then runs the init handlers. Emptying puts refusing
 * handlers in the five instruction slots, so a unit attached afterwards need only name the
 * instructions it supports. The has_ flags must therefore be set before setup runs, as
 * select_processor does.
 */
#include "sim/arm/copro_setup.h"

#include "sim/arm/system_cp15.h"
#include "sim/arm/timer.h"
#include "sim/arm/xscale_cp15.h"
#include "sim/arm/xscale_debug.h"

uint32_t copro_absent_cdp(cpu_state *, uint32_t, uint32_t) { return REPLY_CANNOT; }

// Serves both LDC and MCR, whose handlers share this signature; copro_absent_out does the same for
// STC and MRC and leaves the value unwritten.
uint32_t copro_absent_in(cpu_state *, uint32_t, uint32_t, uint32_t) { return REPLY_CANNOT; }

uint32_t copro_absent_out(cpu_state *, uint32_t, uint32_t, uint32_t *) { return REPLY_CANNOT; }

namespace {

template <typename Handler>
void set_slot(Handler (&slots)[16], uint32_t number, Handler handler)
{
    // Skipping null keeps the refusing handler that copro_detach stored, so an instruction the
    // unit lacks stays undefined.
    if (handler)
        slots[number] = handler;
}

} // namespace

void copro_attach(cpu_state *state, uint32_t number, copro_init_fn init, copro_exit_fn exit, copro_ldc_fn ldc,
                  copro_stc_fn stc, copro_mrc_fn mrc, copro_mcr_fn mcr, copro_cdp_fn cdp, copro_read_reg_fn read_reg,
                  copro_write_reg_fn write_reg)
{
    // Wraps the number into the table, so 17 addresses row 1.
    number &= 15;
    copro_interface &copro = state->copro;
    set_slot(copro.init, number, init);
    set_slot(copro.exit, number, exit);
    set_slot(copro.ldc, number, ldc);
    set_slot(copro.stc, number, stc);
    set_slot(copro.mrc, number, mrc);
    set_slot(copro.mcr, number, mcr);
    set_slot(copro.cdp, number, cdp);
    set_slot(copro.read_reg, number, read_reg);
    set_slot(copro.write_reg, number, write_reg);
}

void copro_detach(cpu_state *state, uint32_t number)
{
    number &= 15;
    copro_attach(state, number, nullptr, nullptr, copro_absent_in, copro_absent_out, copro_absent_out, copro_absent_in,
                 copro_absent_cdp, nullptr, nullptr);
    // These four have no absent handler, and copro_attach ignores null, so they are cleared
    // directly.
    copro_interface &copro = state->copro;
    copro.init[number] = nullptr;
    copro.exit[number] = nullptr;
    copro.read_reg[number] = nullptr;
    copro.write_reg[number] = nullptr;
}

void copro_exit_all(cpu_state *state)
{
    // All exit handlers run before any row is emptied, so each still finds the other units
    // attached.
    for (uint32_t number = 0; number < 16; number++)
        if (state->copro.exit[number])
            state->copro.exit[number](state);
    for (uint32_t number = 0; number < 16; number++)
        copro_detach(state, number);
}

uint32_t setup_coprocessors(cpu_state *state)
{
    // Without this, a change from Maverick to another variant would leave DSPLDC5 in row 5,
    // because the timer passes null for LDC there.
    for (uint32_t number = 0; number < 16; number++)
        copro_detach(state, number);

    // Both units claim rows 4 and 5, so only one is attached; row 6 stays empty without Maverick.
    if (state->has_maverick) {
        copro_attach(state, 4, nullptr, nullptr, DSPLDC4, DSPSTC4, DSPMRC4, DSPMCR4, DSPCDP4, nullptr, nullptr);
        copro_attach(state, 5, nullptr, nullptr, DSPLDC5, DSPSTC5, DSPMRC5, DSPMCR5, DSPCDP5, nullptr, nullptr);
        copro_attach(state, 6, nullptr, nullptr, nullptr, nullptr, DSPMRC6, DSPMCR6, DSPCDP6, nullptr, nullptr);
    } else {
        copro_attach(state, 4, nullptr, nullptr, timer_cp_ldc, timer_cp_stc, timer_cp_mrc, timer_cp_mcr, timer_cp4_cdp,
                     nullptr, nullptr);
        copro_attach(state, 5, nullptr, nullptr, nullptr, nullptr, timer_cp_mrc, timer_cp_mcr, timer_cp5_cdp, nullptr,
                     nullptr);
    }

    if (state->has_xscale) {
        copro_attach(state, 13, xscale_cp13_init, nullptr, xscale_cp13_ldc, xscale_cp13_stc, xscale_cp13_mrc,
                     xscale_cp13_mcr, nullptr, xscale_cp13_read_reg, xscale_cp13_write_reg);
        copro_attach(state, 14, xscale_cp14_init, nullptr, xscale_cp14_ldc, xscale_cp14_stc, xscale_cp14_mrc,
                     xscale_cp14_mcr, nullptr, xscale_cp14_read_reg, xscale_cp14_write_reg);
        copro_attach(state, 15, xscale_cp15_init, nullptr, nullptr, nullptr, xscale_cp15_mrc, xscale_cp15_mcr, nullptr,
                     xscale_cp15_read_reg, xscale_cp15_write_reg);
    } else {
        copro_attach(state, 15, mmu_cp15_init, nullptr, nullptr, nullptr, mmu_cp15_mrc, mmu_cp15_mcr, nullptr,
                     mmu_cp15_read_reg, mmu_cp15_write_reg);
    }
    // The cached XScale checks follow the variant: off unless attached.
    xscale_refresh_checks(state);

    // Row 0 takes the LDC and STC transfers, row 1 the MRC and MCR register moves, and CDP works
    // on both.
    if (state->has_iwmmxt) {
        copro_attach(state, 0, nullptr, nullptr, iwmmxt_ldc, iwmmxt_stc, nullptr, nullptr, iwmmxt_cdp, nullptr,
                     nullptr);
        copro_attach(state, 1, nullptr, nullptr, nullptr, nullptr, iwmmxt_mrc, iwmmxt_mcr, iwmmxt_cdp, nullptr,
                     nullptr);
    }

    // Runs in ascending number order, on XScale 13, 14, then 15, once every row is in place.
    for (uint32_t number = 0; number < 16; number++)
        if (state->copro.init[number])
            state->copro.init[number](state);
    return 1;
}
