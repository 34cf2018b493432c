// Calls of the processor core into the simulator shell (the monitor calls,
// sim/shell/monitor_calls.cpp, and the console) and into the coprocessor
// units that the core consults directly (XScale checks, iWMMXt).
#ifndef ARMSIM_SIM_ARM_EXTERNAL_H
#define ARMSIM_SIM_ARM_EXTERNAL_H

#include <cstdint>

#include "sim/arm/cpu_state.h"

// Monitor calls: 1 handled, 0 the executor takes the SWI exception. The
// number is the SWI's low 24 bits, or SWI_BREAKPOINT.
uint32_t monitor_handle_swi(cpu_state *state, uint32_t number);
// What a breakpoint (BKPT, or an XScale data or instruction breakpoint)
// hands to monitor_handle_swi: the run stops with STOP_CAUSE_BREAKPOINT.
inline constexpr uint32_t SWI_BREAKPOINT = 0x180000;
// Offered every exception first; non-zero claims it.
uint32_t monitor_exception_hook(cpu_state *state, uint32_t vector, uint32_t pc);
// Start-up banners; printed only while `verbose` is set.
void console_print(cpu_state *state, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Per-instruction hook while `debug_hook_on` is set; answers the instruction word to use.
uint32_t debug_hook(cpu_state *state, uint32_t pc, uint32_t instruction);

// Coprocessor framework: empties all sixteen numbers, attaches the units the
// variant flags call for and initialises them. Answers 1.
uint32_t setup_coprocessors(cpu_state *state);

// XScale units.
uint32_t xscale_check_access(cpu_state *state, uint32_t *address, uint32_t kind);  // XSCALE_ACCESS_*
uint32_t xscale_cp15_read(uint32_t crn, uint32_t opc2, uint32_t crm);
void xscale_set_fault(cpu_state *state, uint32_t status, uint32_t address);
uint32_t xscale_debug_entry(cpu_state *state, int32_t method);

// iWMMXt: 1 when the unit executed the instruction (an exception counts).
uint32_t iwmmxt_execute(cpu_state *state, uint32_t instruction);

#endif
