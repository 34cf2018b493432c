// Run entry points: one instruction, or a run until the program stops, on
// the executor that fits the mode width; and the two process-wide words that
// the executors share with the rest of the system.
#ifndef ARMSIM_SIM_ARM_RUN_H
#define ARMSIM_SIM_ARM_RUN_H

#include <csignal>
#include <cstdint>

#include "sim/arm/cpu_state.h"

// 2 in Thumb state, 4 in ARM state; the executors rewrite it before every
// instruction.
extern uint32_t instruction_size;

// Set (with run_mode 0) by the stop request, which may come from the
// interrupt signal handler; cleared when a run or step begins. The executors
// test it after every instruction.
extern volatile std::sig_atomic_t stop_requested;

// The two builds of the executor: they run until run_mode or the stop request
// tells them to return, and answer the PC of the next instruction.
uint32_t execute_instructions_26(cpu_state *state);
uint32_t execute_instructions_32(cpu_state *state);

using executor_fn = uint32_t (*)(cpu_state *state);

// The 32-bit executor while `prog32` is set and the mode is above 3, the
// 26-bit one otherwise.
executor_fn choose_executor(const cpu_state *state);

// One instruction (run_mode 2); answers the PC of the next instruction.
uint32_t step_instruction(cpu_state *state);
// Runs, re-entering the executor of the new width after every width change,
// until run_mode is 0 or a stop was requested; answers the PC then.
uint32_t run_until_stop(cpu_state *state);

#endif
