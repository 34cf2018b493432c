/*
 * Executes the sign and zero extends of the ARMv6 media space and reports the other encodings on
 * standard output as unhandled. execute_media_v6 chooses by decode row: four rows first try
 * extend, which writes the destination register and leads to the answer 1. Whatever is not an
 * extend changes no register and ends in one or two diagnostic lines and the answer 0.
 */
#include "sim/arm/media_v6.h"

#include <cstdio>

#include "sim/arm/cpu_state.h"
#include "sim/arm/fields.h"

namespace {

void report(const char *group) { std::printf("Unhandled v6 insn: %s\n", group); }

void report_unknown(uint32_t insn) { std::printf("Unhandled v6 insn: UNKNOWN: %08x\n", static_cast<unsigned>(insn)); }

// Sign and zero extends (SXTB, SXTH, UXTB, UXTH and their accumulating
// forms): bits 9-4 000111 under the rotation; false when the encoding is
// not one.
bool extend(cpu_state *st, uint32_t row, uint32_t insn)
{
    if (field::bits(insn, 9, 4) != 0x07)
        return false;
    const uint32_t rotation = field::extend_rotation(insn);
    const uint32_t rm = st->regs[field::rm(insn)];
    // A zero rotation is kept apart because a shift by 32 is undefined in C++. With rm 0x12348056
    // and rotation 8 the value is 0x56123480, from which row 0x6a makes 0xffffff80 and row 0x6e
    // makes 0x80.
    const uint32_t value = rotation ? (rm >> rotation) | (rm << (32 - rotation)) : rm;
    uint32_t result;
    switch (row) {
    case 0x6a: result = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(value & 0xff))); break;
    case 0x6b: result = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(value & 0xffff))); break;
    case 0x6e: result = value & 0xff; break;
    // The caller passes four rows, so this is 0x6f.
    default: result = value & 0xffff; break;
    }
    const uint32_t rn = field::rn(insn);
    // Register number 15 marks the form without an addend. The sum wraps, and rn is read before rd
    // is written, so both may be the same register.
    if (rn != 15)
        result += st->regs[rn];
    st->regs[field::rd(insn)] = result;
    return true;
}

// Saturate groups share one test.
bool saturate_form(uint32_t insn)
{
    const uint32_t low = field::bits(insn, 11, 4);
    return low == 0x01 || low == 0xf3 || (low & 7) == 7;
}

}  // namespace

uint32_t execute_media_v6(cpu_state *st, uint32_t insn)
{
    const uint32_t row = field::decode_row(insn);
    const char *group = nullptr;
    switch (row) {
    case 0x61: group = "sadd/ssub"; break;
    case 0x62: group = "qadd/qsub"; break;
    case 0x63: group = "shadd/shsub"; break;
    case 0x65: group = "uadd/usub"; break;
    case 0x66: group = "uqadd/uqsub"; break;
    case 0x67: group = "uhadd/uhsub"; break;
    case 0x68: group = "pkh/sxtab/selsxtb"; break;
    case 0x6c: group = "uxtb16/uxtab16"; break;
    case 0x70: group = "smuad/smusd/smlad/smlsd"; break;
    case 0x74: group = "smlald/smlsld"; break;
    case 0x75: group = "smmla/smmls/smmul"; break;
    case 0x78: group = "usad/usada8"; break;
    case 0x7a: group = "usbfx"; break;
    case 0x7c: group = "bfc/bfi"; break;
    case 0x6a:
    case 0x6e:
        // extend has to come first: its encodings also pass saturate_form, whose outcome merely
        // selects the message.
        if (extend(st, row, insn))
            return 1;
        if (saturate_form(insn))
            report(row == 0x6a ? "ssat" : "usat");
        else
            report_unknown(insn);
        return 0;
    case 0x6b:
    case 0x6f:
        if (extend(st, row, insn))
            return 1;
        if (field::bits(insn, 11, 4) == 0xfb)  // bits 11-4 of REV, REVSH
            report(row == 0x6b ? "rev" : "revsh");
        else
            report_unknown(insn);
        return 0;
    default: report_unknown(insn); return 0;
    }
    // Just the rows that set a group name get here; they print the group and then the instruction
    // word.
    report(group);
    report_unknown(insn);
    return 0;
}
