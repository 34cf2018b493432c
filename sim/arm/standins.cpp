// Stand-ins for the units that the core calls but that are built elsewhere.
// Each one goes when its real unit lands; the answers are those of a system
// without them.
#include "sim/arm/external.h"

uint32_t iwmmxt_execute(cpu_state *, uint32_t) { return 0; }
