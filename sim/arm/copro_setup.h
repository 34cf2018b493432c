// Coprocessor framework: filling and emptying the sixteen rows of the
// coprocessor handler tables, the handlers of an empty row, and the
// installer that gives each processor variant its units.
#ifndef SIM_ARM_COPRO_SETUP_H
#define SIM_ARM_COPRO_SETUP_H

#include <cstdint>

#include "sim/arm/core.h"
#include "sim/arm/fields.h"
#include "sim/arm/iwmmxt/iwmmxt.h"
#include "sim/arm/maverick/maverick.h"

// Fields of a coprocessor instruction: field::crn and the rest (fields.h).

// The ARMv6 barrier operations of the system coprocessor (MCR p15, 0, Rd,
// c7, c10, 5 / c7, c10, 4 / c7, c5, 4), which user code issues too. A single
// in-order processor needs no barrier: on ARMv6 variants the system
// coprocessors accept them in every mode and do nothing.
inline bool cp15_v6_barrier(const cpu_state *state, uint32_t instruction)
{
    if (!state->arch_v6 || field::crn(instruction) != 7 || field::opc1(instruction) != 0)
        return false;
    const uint32_t crm = field::crm(instruction), opc2 = field::opc2(instruction);
    return (crm == 10 && (opc2 == 4 || opc2 == 5)) || (crm == 5 && opc2 == 4);
}

// Handlers of an empty row: every instruction is undefined.
uint32_t copro_absent_cdp(cpu_state *state, uint32_t phase, uint32_t instruction);
uint32_t copro_absent_in(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t value);
uint32_t copro_absent_out(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t *value);

// Stores each non-null handler into its slot of row `number`; null leaves
// the slot as it was.
void copro_attach(cpu_state *state, uint32_t number, copro_init_fn init, copro_exit_fn exit, copro_ldc_fn ldc,
                  copro_stc_fn stc, copro_mrc_fn mrc, copro_mcr_fn mcr, copro_cdp_fn cdp, copro_read_reg_fn read_reg,
                  copro_write_reg_fn write_reg);
// Empties row `number`: absent transfer handlers, no init, exit or register access.
void copro_detach(cpu_state *state, uint32_t number);
// Calls every exit handler in number order, then empties all rows.
void copro_exit_all(cpu_state *state);
// Empties all rows, attaches the units the variant calls for and
// initialises them. Answers 1.
uint32_t setup_coprocessors(cpu_state *state);

// The Maverick and iWMMXt handlers that setup_coprocessors attaches are
// declared with their units (included above).

#endif
