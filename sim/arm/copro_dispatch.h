// Coprocessor dispatch: CDP, MRC, MCR, LDC and STC are handed to the unit of
// the coprocessor number in instruction bits 8-11 through the handler tables
// of `copro_interface` (cpu_state.h), with the phase/reply protocol there.
// A refusal, an access-check refusal or an address fault becomes an ARM
// exception of the simulated program.
#ifndef ARMSIM_SIM_ARM_COPRO_DISPATCH_H
#define ARMSIM_SIM_ARM_COPRO_DISPATCH_H

#include <cstdint>

#include "sim/arm/cpu_state.h"

void copro_cdp(cpu_state *state, uint32_t instruction);
// Answers the value for the destination register.
uint32_t copro_mrc(cpu_state *state, uint32_t instruction);
void copro_mcr(cpu_state *state, uint32_t instruction, uint32_t value);
// The executors compute the start address and `writeback_base` first.
void copro_ldc(cpu_state *state, uint32_t instruction, uint32_t address);
void copro_stc(cpu_state *state, uint32_t instruction, uint32_t address);

#endif
