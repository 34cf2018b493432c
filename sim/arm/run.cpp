// Run entry points.
#include "sim/arm/run.h"

uint32_t instruction_size = 4;
volatile std::sig_atomic_t stop_requested;

executor_fn choose_executor(const cpu_state *state)
{
    return state->prog32 && state->cur_mode > 3 ? execute_instructions_32 : execute_instructions_26;
}

uint32_t step_instruction(cpu_state *state)
{
    state->run_mode = RUN_MODE_ONCE;
    return choose_executor(state)(state);
}

uint32_t run_until_stop(cpu_state *state)
{
    for (;;) {
        state->run_mode = RUN_MODE_RUN;
        uint32_t pc = choose_executor(state)(state);
        if (state->run_mode == RUN_MODE_STOP)
            return pc;
        // A stop request that arrived while run_mode was being set to run
        // would otherwise be overwritten here and the loop never end.
        if (stop_requested) {
            state->run_mode = RUN_MODE_STOP;
            return pc;
        }
    }
}
