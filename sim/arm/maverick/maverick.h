// Maverick floating-point and integer unit: coprocessors 4, 5 and 6 of the
// ep9312 variant. Sixteen process-wide 64-bit registers used as single or
// double floats and as 32- or 64-bit integers; loads and stores (LDC, STC),
// moves and comparisons (MCR, MRC) and data operations (CDP). The
// accumulator group of coprocessor 6 is not implemented: it ends the program.
#ifndef SIM_ARM_MAVERICK_MAVERICK_H
#define SIM_ARM_MAVERICK_MAVERICK_H

#include <cstdint>

struct cpu_state;

// One register as two words. words[0] holds a single float and the high half
// of a double or 64-bit integer; words[1] holds a 32-bit integer and the low
// half.
struct maverick_register {
    uint32_t words[2];
};

// The register file: zero at program start, never reset by the simulator.
extern maverick_register maverick_registers[16];

// Coprocessor slot handlers (attached by setup_coprocessors on Maverick
// variants). LDC and STC answer REPLY_MORE while a two-word transfer wants
// its second word; everything else answers REPLY_DONE or ends the program.
uint32_t DSPLDC4(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t word);
uint32_t DSPLDC5(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t word);
uint32_t DSPSTC4(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t *word);
uint32_t DSPSTC5(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t *word);
uint32_t DSPMCR4(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t value);
uint32_t DSPMCR5(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t value);
uint32_t DSPMCR6(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t value);
uint32_t DSPMRC4(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t *value);
uint32_t DSPMRC5(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t *value);
uint32_t DSPMRC6(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t *value);
uint32_t DSPCDP4(cpu_state *state, uint32_t phase, uint32_t instruction);
uint32_t DSPCDP5(cpu_state *state, uint32_t phase, uint32_t instruction);
uint32_t DSPCDP6(cpu_state *state, uint32_t phase, uint32_t instruction);

// Prints "Cirrus instruction '<name>' not implemented." and "aborting!" on
// standard error and ends the process with status 1.
[[noreturn]] void mv_not_implemented(const char *name);

// Finds which word of a host double holds its high half. Runs by itself at
// start-up, before the unit is first used.
void mv_compute_host_endianness();

// Simulator-interface access (its register numbers 26-41 are 0-15 here): the
// 8 bytes of the register, words[0] then words[1], each in host order.
// Answers 8, or 0 for a number above 15.
uint32_t maverick_fetch_register(uint32_t number, uint8_t *buffer);
uint32_t maverick_store_register(uint32_t number, const uint8_t *buffer);

// Zeroes the registers and the transfer counters (tests that start afresh).
void maverick_reset();

#endif
