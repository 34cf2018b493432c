// Thumb state: each 16-bit instruction becomes one ARM word that the
// executors run as usual; branches and the ARMv6 extends are done here.
#ifndef SIM_ARM_THUMB_H
#define SIM_ARM_THUMB_H

#include <cstdint>

#include "sim/arm/condition.h"
#include "sim/arm/cpu_state.h"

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

// The conditional branch (condition 0-13) and the unconditional branch B,
// the commonest instructions without an ARM word: true when `h` is one of
// them, and then it was executed (R15 written and a refill asked for when
// taken).
inline bool thumb_plain_branch(cpu_state *st, uint32_t pc, uint32_t h)
{
    uint32_t offset;
    if ((h >> 11) == 0x1c) {
        offset = static_cast<uint32_t>(static_cast<int32_t>(h << 21) >> 20);
    } else if ((h >> 12) == 0xd && ((h >> 8) & 15) < 14) {
        if (!arm_condition::test(st, (h >> 8) & 15))
            return true;
        offset = static_cast<uint32_t>(static_cast<int32_t>(h << 24) >> 23);
    } else {
        return false;
    }
    st->regs[15] = pc + 4 + offset;
    st->next_action |= NEXT_REFILL;
    return true;
}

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
