// XScale system-control coprocessor (coprocessor 15 on XScale variants):
// identification, control, translation registers, fault status and address,
// process ID, debug registers and the coprocessor-access register (CPAR).
// The register file is process-wide; xscale_cp15_init resets it.
#ifndef SIM_ARM_XSCALE_CP15_H
#define SIM_ARM_XSCALE_CP15_H

#include <cstdint>

struct cpu_state;

uint32_t xscale_cp15_init(cpu_state *state);

// Register value by CRn, opc2 and CRm, without any access rule.
uint32_t xscale_cp15_read(uint32_t crn, uint32_t opc2, uint32_t crm);
// Stores a register with its mask and side effects (byte order, cached checks).
void xscale_cp15_write(cpu_state *state, uint32_t crn, uint32_t opc2, uint32_t crm, uint32_t value);
// Answers of the XScale access checks (also xscale_cp13_check).
inline constexpr uint32_t CP_ACCESS_ALLOWED = 0;
inline constexpr uint32_t CP_ACCESS_REFUSED = 1;

// MRC/MCR access rule: CP_ACCESS_ALLOWED or CP_ACCESS_REFUSED.
uint32_t xscale_cp15_check(cpu_state *state, uint32_t crn, uint32_t crm, uint32_t opc1, uint32_t opc2);

uint32_t xscale_cp15_mrc(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t *value);
uint32_t xscale_cp15_mcr(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t value);
uint32_t xscale_cp15_read_reg(cpu_state *state, uint32_t reg, uint32_t *value);
uint32_t xscale_cp15_write_reg(cpu_state *state, uint32_t reg, uint32_t value);

#endif
