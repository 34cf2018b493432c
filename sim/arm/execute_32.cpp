// The 32-bit program-counter build of the executor.
#include "sim/arm/executor.h"

poll_hook_fn poll_hook = nullptr;

uint32_t execute_instructions_32(cpu_state *st)
{
    return arm_exec::execute_instructions<false>(st);
}
