// Exception entry and the interrupt input lines.
#ifndef ARMSIM_SIM_ARM_EXCEPTIONS_H
#define ARMSIM_SIM_ARM_EXCEPTIONS_H

#include <cstdint>

#include "sim/arm/cpu_state.h"

// Takes the exception of the vector offset: saves the CPSR into the new
// mode's SPSR, switches mode, masks interrupts, sets R14 to the link value,
// moves the PC to the vector and requests a pipeline refill. Answers the
// non-zero word found at the vector, or 0 when the vector is empty: the run is
// then stopped (run_mode 0, stop_cause_of_vector of the vector).
//
// On XScale variants an IRQ or FIQ that the interrupt controller holds off
// (its enable bit in CP13 register 0 is clear) is not taken at all: nothing
// changes and the answer is 0 with the run going on.
uint32_t enter_exception(cpu_state *state, uint32_t vector);

// Samples the reset, FIQ and IRQ lines (in that priority) when
// `exception_pending` is non-zero and takes the first one that is asserted,
// not masked and not held off. Answers 1 exactly when an entry was made.
// The executors use it at the start of every instruction:
//     if (state->exception_pending && check_interrupts(state)) -> return
// so that a held-off interrupt lets the instruction in hand run.
uint32_t check_interrupts(cpu_state *state);

// The undefined-instruction exception (vector 0x04); the instruction word is
// not used.
uint32_t undefined_instruction(cpu_state *state, uint32_t instruction);

#endif
