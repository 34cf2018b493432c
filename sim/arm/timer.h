// Timer coprocessors 4 and 5 (variants without the Maverick unit): sixteen
// shared registers, busy-wait delays counted in processor cycles, and FIQ or
// IRQ requests raised a number of cycles ahead through the event wheel.
#ifndef SIM_ARM_TIMER_H
#define SIM_ARM_TIMER_H

#include <cstdint>

struct cpu_state;

uint32_t timer_cp_ldc(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t word);
uint32_t timer_cp_stc(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t *word);
uint32_t timer_cp_mrc(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t *value);
uint32_t timer_cp_mcr(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t value);
uint32_t timer_cp4_cdp(cpu_state *state, uint32_t phase, uint32_t instruction);
uint32_t timer_cp5_cdp(cpu_state *state, uint32_t phase, uint32_t instruction);

// Event handlers: assert the FIQ or IRQ line.
void timer_fiq_event(cpu_state *state);
void timer_irq_event(cpu_state *state);

// Zeroes the process-wide registers and forgets pending long requests
// (tests that start a new processor state).
void timer_reset();

#endif
