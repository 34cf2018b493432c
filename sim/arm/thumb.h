// Thumb state. Every halfword has one entry in the executors' table
// (thumb_table_entry): one of the commonest forms, which the executors run
// directly from the halfword (thumb_direct.h); else the ARM word it
// translates into, which they run as an ARM instruction; else the
// translator's mark, for what is executed or refused here (the BL and BLX
// pairs and their lone halves, the ARMv6 extends, undefined encodings).
// B and the conditional branch have no ARM word: they are direct forms.
#ifndef SIM_ARM_THUMB_H
#define SIM_ARM_THUMB_H

#include <cstdint>

#include "sim/arm/condition.h"
#include "sim/arm/cpu_state.h"
#include "sim/arm/fields.h"

// Results of translate_thumb.
enum thumb_result : uint32_t {
    THUMB_UNDEFINED = 0,   // the executor takes the undefined-instruction exception
    THUMB_TRANSLATED = 1,  // the ARM word is in *out
    THUMB_EXECUTED = 2,    // done here; nothing more to execute
};

// pc is the Thumb instruction's address; fetched holds it and the halfword
// after it (order by cpu_state::big_endian).
uint32_t translate_thumb(cpu_state *st, uint32_t pc, uint32_t fetched, uint32_t *out);

// The ARM word that the halfword translates into, from the halfword and the
// variant flags alone (so the executors may keep it); 0 for the
// instructions that translate_thumb executes itself or refuses.
uint32_t thumb_arm_word(const cpu_state *st, uint32_t halfword);

// Targets of the conditional branch (condition 0-13) and of B; pc is the
// instruction's address.
inline uint32_t thumb_conditional_target(uint32_t pc, uint32_t h)
{
    return pc + 4 + static_cast<uint32_t>(static_cast<int32_t>(h << 24) >> 23);
}
inline uint32_t thumb_branch_target(uint32_t pc, uint32_t h)
{
    return pc + 4 + static_cast<uint32_t>(static_cast<int32_t>(h << 21) >> 20);
}

// A taken branch: R15 written and a refill asked for.
inline void thumb_take_branch(cpu_state *st, uint32_t target)
{
    st->regs[15] = target;
    st->next_action |= NEXT_REFILL;
}

// The conditional branch: bits 15-12 1101 and a condition other than 14
// (undefined) and 15 (SWI).
inline bool thumb_conditional_branch(uint32_t h) { return (h >> 12) == 0xd && thumb_field::cond(h) < 14; }

// The conditional branch and the unconditional branch B, the commonest
// instructions without an ARM word: true when `h` is one of them, and then
// it was executed.
inline bool thumb_plain_branch(cpu_state *st, uint32_t pc, uint32_t h)
{
    if (thumb_field::format(h) == 0x1c) {
        thumb_take_branch(st, thumb_branch_target(pc, h));
    } else if (thumb_conditional_branch(h)) {
        if (arm_condition::test(st, thumb_field::cond(h)))
            thumb_take_branch(st, thumb_conditional_target(pc, h));
    } else {
        return false;
    }
    return true;
}

// The commonest forms, which the executors run directly from the halfword
// (thumb_direct.h) with the registers, flags and cycles of their ARM words.
// The numbers share the executors' table of translations with the ARM words
// (all of which are above them) and its two markers.
enum thumb_form : uint32_t {
    THUMB_ENTRY_UNKNOWN = 0,     // not yet looked at
    THUMB_ENTRY_TRANSLATOR = 1,  // executed or refused by translate_thumb
    THUMB_LSL_IMM,               // by 1-31
    THUMB_LSR_IMM,               // by 1-31
    THUMB_ASR_IMM,               // by 1-31
    THUMB_MOVS_LOW,              // LSL #0
    THUMB_ADD_REG,
    THUMB_SUB_REG,
    THUMB_ADD_IMM3,
    THUMB_SUB_IMM3,
    THUMB_MOV_IMM8,
    THUMB_CMP_IMM8,
    THUMB_ADD_IMM8,
    THUMB_SUB_IMM8,
    // Operations on two low registers, in their encoding order; the shifts
    // and MUL keep their ARM words.
    THUMB_AND,
    THUMB_EOR,
    THUMB_ADC,
    THUMB_SBC,
    THUMB_TST,
    THUMB_NEG,
    THUMB_CMP,
    THUMB_CMN,
    THUMB_ORR,
    THUMB_BIC,
    THUMB_MVN,
    // ADD, CMP, MOV with a high register, neither of them R15.
    THUMB_ADD_HIGH,
    THUMB_CMP_HIGH,
    THUMB_MOV_HIGH,
    THUMB_LDR_PC,
    // Register-offset transfers, in their encoding order (bits 11-9).
    THUMB_STR_REG,
    THUMB_STRH_REG,
    THUMB_STRB_REG,
    THUMB_LDRSB_REG,
    THUMB_LDR_REG,
    THUMB_LDRH_REG,
    THUMB_LDRB_REG,
    THUMB_LDRSH_REG,
    // Immediate-offset transfers, in their encoding order (bits 12-11).
    THUMB_STR_IMM,
    THUMB_LDR_IMM,
    THUMB_STRB_IMM,
    THUMB_LDRB_IMM,
    THUMB_STRH_IMM,
    THUMB_LDRH_IMM,
    THUMB_STR_SP,
    THUMB_LDR_SP,
    THUMB_ADD_PC,
    THUMB_ADD_SP,
    THUMB_ADJUST_SP,
    THUMB_B,
    THUMB_B_COND,
    THUMB_FORM_END
};

// The executors' table entry of a halfword: its direct form, else its ARM
// word, else THUMB_ENTRY_TRANSLATOR.
uint32_t thumb_table_entry(const cpu_state *st, uint32_t halfword);

// translate_thumb of an instruction without an ARM word: THUMB_EXECUTED or
// THUMB_UNDEFINED.
uint32_t thumb_execute(cpu_state *st, uint32_t pc, uint32_t fetched);

// Writes THUMB_UNDEFINED or THUMB_EXECUTED into *out.
void translate_thumb_v6(cpu_state *st, uint32_t halfword, uint32_t *out);

// Row of the data-processing (format 4) table.
struct thumb_alu_row {
    uint32_t arm_template;
    uint32_t form;  // where the two Thumb registers go in the ARM word
};
extern const thumb_alu_row thumb_alu_table[16];

#endif
