// Stand-ins for the units that the core calls but that are built elsewhere.
// Each one goes when its real unit lands; the answers are those of a system
// without them: the monitor declines every call and the executors decline
// to run.
#include "sim/arm/external.h"
#include "sim/arm/modes.h"
#include "sim/arm/run.h"

uint32_t monitor_handle_swi(cpu_state *, uint32_t) { return 0; }
uint32_t monitor_exception_hook(cpu_state *, uint32_t, uint32_t) { return 0; }
void console_print(cpu_state *, const char *, ...) {}
uint32_t debug_hook(cpu_state *, uint32_t, uint32_t) { return 0; }

uint32_t iwmmxt_execute(cpu_state *, uint32_t) { return 0; }

// Executors that run nothing: they stop the run at once.
static uint32_t decline_to_run(cpu_state *state)
{
    state->run_mode = RUN_MODE_STOP;
    return get_pc(state);
}
uint32_t execute_instructions_26(cpu_state *state) { return decline_to_run(state); }
uint32_t execute_instructions_32(cpu_state *state) { return decline_to_run(state); }
