// XScale coprocessors 13 (interrupt and bus controller) and 14 (performance
// monitor, clock counter, debug control), the fault-status recorder, the
// debug-entry test and the per-access check of the memory model.
#ifndef SIM_ARM_XSCALE_DEBUG_H
#define SIM_ARM_XSCALE_DEBUG_H

#include <cstdint>

struct cpu_state;

// What the memory model tells xscale_check_access about one access. A word
// load is 0 and a word store 1, so a plain write flag is a valid kind.
enum : uint32_t {
    XSCALE_ACCESS_WRITE = 1,  // a store; otherwise a load
    XSCALE_ACCESS_BYTE = 2,   // size: byte; neither size bit means a word
    XSCALE_ACCESS_HALF = 4,   // size: halfword
    // Only the process-ID relocation applies: instruction fetches, the read
    // half of a byte or halfword store, and the simulator's own accesses.
    XSCALE_ACCESS_RELOCATE_ONLY = 8,
};

// Cached summaries of the XScale registers, recomputed whenever one of those
// registers changes and zero off XScale. The access summary is also stored
// in `access_check_active` of the state, which the memory model tests before
// it calls xscale_check_access; the executors run the clock-counter and
// instruction-breakpoint steps only while the matching xscale_step_checks
// bit is set.
enum : uint32_t {
    XSCALE_CHECK_RELOCATE = 1,    // process ID of 0x2000000 or more
    XSCALE_CHECK_ALIGNMENT = 2,   // control register bit 1
    XSCALE_CHECK_DATA_BREAK = 4,  // global debug on and a data breakpoint enabled
};
enum : uint32_t {
    XSCALE_STEP_CLOCK = 1,        // clock counter enabled (PMNC bit 0)
    XSCALE_STEP_INSN_BREAK = 2,   // global debug on and an instruction breakpoint enabled
};
extern uint32_t xscale_access_checks;
extern uint32_t xscale_step_checks;

// Recomputes the cached summaries from the registers and the variant.
void xscale_refresh_checks(cpu_state *state);

// Coprocessor 13.
uint32_t xscale_cp13_init(cpu_state *state);
uint32_t xscale_cp13_check(cpu_state *state, uint32_t crn, uint32_t crm, uint32_t opc1, uint32_t opc2);
void xscale_cp13_write(uint32_t crn, uint32_t crm, uint32_t value);
uint32_t xscale_cp13_ldc(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t word);
uint32_t xscale_cp13_stc(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t *word);
uint32_t xscale_cp13_mrc(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t *value);
uint32_t xscale_cp13_mcr(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t value);
uint32_t xscale_cp13_read_reg(cpu_state *state, uint32_t reg, uint32_t *value);
uint32_t xscale_cp13_write_reg(cpu_state *state, uint32_t reg, uint32_t value);

// Coprocessor 14.
uint32_t xscale_cp14_init(cpu_state *state);
void xscale_cp14_write(cpu_state *state, uint32_t crn, uint32_t value);
uint32_t xscale_cp14_ldc(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t word);
uint32_t xscale_cp14_stc(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t *word);
uint32_t xscale_cp14_mrc(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t *value);
uint32_t xscale_cp14_mcr(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t value);
uint32_t xscale_cp14_read_reg(cpu_state *state, uint32_t reg, uint32_t *value);
uint32_t xscale_cp14_write_reg(cpu_state *state, uint32_t reg, uint32_t value);

// Records fault status and address while global debug is enabled.
void xscale_set_fault(cpu_state *state, uint32_t status, uint32_t address);
// Debug-entry test: 0 when global debug is off; otherwise records the method
// of entry (unless it is -1, a query) and answers 1. Always 1 off XScale.
uint32_t xscale_debug_entry(cpu_state *state, int32_t method);
// Per-access check: process-ID relocation of *address, alignment faults (the
// transfer takes the data abort through `aborted`) and data breakpoints.
uint32_t xscale_check_access(cpu_state *state, uint32_t *address, uint32_t kind);

#endif
