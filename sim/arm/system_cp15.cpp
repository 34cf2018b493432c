/*
 * Keeps the coprocessor's eight registers and serves them both to coprocessor instructions and to
 * callers that name a register by number. Both routes meet in read_register and write_register, so
 * a control write has the same effect on the processor state either way. The registers are
 * process-wide, not part of cpu_state, and mmu_cp15_init seeds the control register from the
 * state's current settings.
 */
#include "sim/arm/system_cp15.h"

#include "sim/arm/copro_setup.h"
#include "sim/arm/core.h"

namespace {

uint32_t registers[8];

constexpr uint32_t identification = 0x41440110;
constexpr uint32_t control = 1;

uint32_t control_image(const cpu_state *state)
{
    return (state->prog32 & 1) << 4 | (state->data32 & 1) << 5 | (state->late_abort & 1) << 6 |
           (state->big_endian & 1) << 7;
}

uint32_t read_register(uint32_t reg) { return reg == 0 ? identification : registers[reg]; }

void write_register(cpu_state *state, uint32_t reg, uint32_t value)
{
    // A write to register 0 is stored but never seen, as reads answer the fixed identification.
    registers[reg] = value;
    if (reg != control)
        return;
    // Only bits 4-7 count as a change: 0x10 to 0x90 makes the executor return, 0x10 to 0x11 does
    // not.
    uint32_t old = control_image(state);
    state->prog32 = (value >> 4) & 1;
    state->data32 = (value >> 5) & 1;
    state->late_abort = (value >> 6) & 1;
    state->big_endian = (value >> 7) & 1;
    // The executor that fits the new space and byte order takes over.
    if (control_image(state) != old)
        state->run_mode = RUN_MODE_CHANGE_MODE;
}

// Numbers above 7 wrap, so 9 reaches the control register.
uint32_t register_number(uint32_t instruction) { return field::crn(instruction) & 7; }

} // namespace

uint32_t mmu_cp15_init(cpu_state *state)
{
    registers[control] = control_image(state);
    console_print(state, ", MMU present");
    return 1;
}

uint32_t mmu_cp15_mrc(cpu_state *, uint32_t, uint32_t instruction, uint32_t *value)
{
    if (value)
        *value = read_register(register_number(instruction));
    return REPLY_DONE;
}

uint32_t mmu_cp15_mcr(cpu_state *state, uint32_t, uint32_t instruction, uint32_t value)
{
    // A barrier is finished here and must not also write a register.
    if (cp15_v6_barrier(state, instruction))
        return REPLY_DONE;
    write_register(state, register_number(instruction), value);
    return REPLY_DONE;
}

uint32_t mmu_cp15_read_reg(cpu_state *, uint32_t reg, uint32_t *value)
{
    // Larger numbers leave `*value` untouched.
    if (reg < 8)
        *value = read_register(reg);
    return 1;
}

uint32_t mmu_cp15_write_reg(cpu_state *state, uint32_t reg, uint32_t value)
{
    if (reg < 8)
        write_register(state, reg, value);
    return 1;
}
