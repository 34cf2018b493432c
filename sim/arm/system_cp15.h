// Plain system-control coprocessor (coprocessor 15 on variants without
// XScale): eight registers, a fixed identification value, and the control
// register whose bits 4-7 switch 32-bit program space, 32-bit data space,
// the late-abort model and the byte order.
#ifndef SIM_ARM_SYSTEM_CP15_H
#define SIM_ARM_SYSTEM_CP15_H

#include <cstdint>

struct cpu_state;

uint32_t mmu_cp15_init(cpu_state *state);
uint32_t mmu_cp15_mrc(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t *value);
uint32_t mmu_cp15_mcr(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t value);
uint32_t mmu_cp15_read_reg(cpu_state *state, uint32_t reg, uint32_t *value);
uint32_t mmu_cp15_write_reg(cpu_state *state, uint32_t reg, uint32_t value);

#endif
