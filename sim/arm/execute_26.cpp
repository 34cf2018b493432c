// The 26-bit program-counter build of the executor.
#include "sim/arm/executor.h"

uint32_t execute_instructions_26(cpu_state *st) { return arm_exec::execute_instructions<true>(st); }
