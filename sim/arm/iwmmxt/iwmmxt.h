// iWMMXt media coprocessor (coprocessor numbers 0 and 1 of XScale
// processors). Its instructions do not go through the coprocessor dispatch:
// on XScale variants the executors offer every instruction whose condition
// passes to iwmmxt_execute first, which carries it out completely or
// declines it. The register files are process-wide.
#ifndef SIM_ARM_IWMMXT_IWMMXT_H
#define SIM_ARM_IWMMXT_IWMMXT_H

#include <cstdint>

struct cpu_state;

// Control register numbers.
inline constexpr uint32_t IWMMXT_WCID = 0;   // identification
inline constexpr uint32_t IWMMXT_WCON = 1;   // bit 0 control written, bit 1 data written
inline constexpr uint32_t IWMMXT_WCSSF = 2;  // saturation flags
inline constexpr uint32_t IWMMXT_WCASF = 3;  // arithmetic flags, a 4-bit N Z C V field per byte
inline constexpr uint32_t IWMMXT_WCGR0 = 8;  // general registers wCGR0-wCGR3: 8-11

inline constexpr uint32_t IWMMXT_ID = 0x69051010;

struct iwmmxt_register_file {
    uint32_t data[16][2];  // wR0-wR15, low word first
    uint32_t control[16];  // wC0-wC15
};

// Zero at program start except wCID; nothing in the simulator resets them.
extern iwmmxt_register_file iwmmxt_registers;

// 1 when the unit executed the instruction (an exception it entered
// counts), 0 when it is no iWMMXt instruction.
uint32_t iwmmxt_execute(cpu_state *state, uint32_t instruction);

// False for every instruction that iwmmxt_execute declines at once: all but
// coprocessor transfers and operations (bits 27-24 1100, 1101, 1110) for
// coprocessor numbers 0 and 1. The executors test this before the call, so
// that the offer costs them one test for all other instructions.
inline bool iwmmxt_may_claim(uint32_t instruction)
{
    return (instruction & 0xe00) == 0 && ((0x7000u >> ((instruction >> 24) & 15)) & 1) != 0;
}

// Status of iwmmxt_decode.
inline constexpr uint32_t IWMMXT_DONE = 0;
inline constexpr uint32_t IWMMXT_REFUSED = 1;   // the caller enters the undefined instruction
inline constexpr uint32_t IWMMXT_DECLINED = 2;  // not an iWMMXt encoding

// Data operations and register transfers (bits 27-24 = 1110).
uint32_t iwmmxt_decode(cpu_state *state, uint32_t instruction);

// Effective address of a load or store; writes the base register back when
// the form asks for it. Sets *refused (nothing may be transferred) for the
// forms that are undefined.
uint32_t iwmmxt_transfer_address(cpu_state *state, uint32_t instruction, bool *refused);
// Word transfers with the unit's alignment rule and abort handling.
uint32_t iwmmxt_load_word(cpu_state *state, uint32_t address);
void iwmmxt_store_word(cpu_state *state, uint32_t address, uint32_t word);

// Simulator-interface access (its numbers 43-74 are 0-31 here): 0-15 the
// data registers (8 bytes, low word first), 16-31 the control registers
// (4 bytes); words in host order. Answers the byte count, 0 above 31.
uint32_t iwmmxt_fetch_register(uint32_t number, uint8_t *buffer);
uint32_t iwmmxt_store_register(uint32_t number, const uint8_t *buffer);

// Coprocessor slot handlers for CP0 (ldc, stc, cdp) and CP1 (mrc, mcr, cdp)
// on iWMMXt variants: whatever reaches the dispatch is undefined.
uint32_t iwmmxt_ldc(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t word);
uint32_t iwmmxt_stc(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t *word);
uint32_t iwmmxt_mrc(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t *value);
uint32_t iwmmxt_mcr(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t value);
uint32_t iwmmxt_cdp(cpu_state *state, uint32_t phase, uint32_t instruction);

// Puts the registers back to their program-start values (tests).
void iwmmxt_reset();

#endif
