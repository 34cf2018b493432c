// Stand-ins for the units that the core calls but that are built elsewhere.
// Each one goes when its real unit lands; the answers are those of a system
// without them: the monitor declines every call.
#include "sim/arm/external.h"

uint32_t monitor_handle_swi(cpu_state *, uint32_t) { return 0; }
uint32_t monitor_exception_hook(cpu_state *, uint32_t, uint32_t) { return 0; }
void console_print(cpu_state *, const char *, ...) {}
uint32_t debug_hook(cpu_state *, uint32_t, uint32_t) { return 0; }

uint32_t iwmmxt_execute(cpu_state *, uint32_t) { return 0; }
