// Named fields of an ARM instruction word, shared by the executors and the
// coprocessor units so that each field is spelled once: `field::rn(insn)`
// rather than `(insn >> 16) & 15`.
#ifndef SIM_ARM_FIELDS_H
#define SIM_ARM_FIELDS_H

#include <cstdint>

namespace field {

// Bits high..low of the word, moved down to bit 0.
constexpr uint32_t bits(uint32_t insn, unsigned high, unsigned low)
{
    return (insn >> low) & ((2u << (high - low)) - 1);
}
constexpr bool bit(uint32_t insn, unsigned n) { return ((insn >> n) & 1) != 0; }

constexpr uint32_t cond(uint32_t insn) { return insn >> 28; }
// Bits 27-20: the row of the primary decode.
constexpr uint32_t decode_row(uint32_t insn) { return (insn >> 20) & 0xff; }
// Data processing: the operation (AND .. MVN) and S, from a row or a word.
constexpr uint32_t row_opcode(uint32_t row) { return (row >> 1) & 15; }
constexpr bool row_s(uint32_t row) { return (row & 1) != 0; }

// The P, U, W and L bits of the transfers (bit 22, B/S/I, differs by class).
constexpr bool pre_indexed(uint32_t insn) { return bit(insn, 24); }  // P
constexpr bool up(uint32_t insn) { return bit(insn, 23); }           // U: the offset is added
constexpr bool write_back(uint32_t insn) { return bit(insn, 21); }   // W
constexpr bool load(uint32_t insn) { return bit(insn, 20); }         // L; also MRC (to the ARM register)
// Halfword and doubleword transfers: I, the offset is the split immediate.
constexpr bool immediate_offset(uint32_t insn) { return bit(insn, 22); }

// Core registers.
constexpr uint32_t rn(uint32_t insn) { return (insn >> 16) & 15; }
constexpr uint32_t rd(uint32_t insn) { return (insn >> 12) & 15; }
constexpr uint32_t rs(uint32_t insn) { return (insn >> 8) & 15; }
constexpr uint32_t rm(uint32_t insn) { return insn & 15; }
// Multiplies have Rd (RdHi) in bits 19-16 and the accumulator Rn (RdLo) in
// bits 15-12; Rs and Rm are where they always are.
constexpr uint32_t mul_rd(uint32_t insn) { return (insn >> 16) & 15; }
constexpr uint32_t mul_rn(uint32_t insn) { return (insn >> 12) & 15; }

// The register operand of data processing and the register offset of word
// and byte transfers: Rm shifted by the type in bits 6-5 by the immediate
// in bits 11-7 or (data processing, bit 4 set) by Rs.
enum : uint32_t { SHIFT_LSL, SHIFT_LSR, SHIFT_ASR, SHIFT_ROR };
constexpr uint32_t shift_type(uint32_t insn) { return (insn >> 5) & 3; }
constexpr uint32_t shift_amount(uint32_t insn) { return (insn >> 7) & 31; }
constexpr bool shift_by_register(uint32_t insn) { return bit(insn, 4); }
// Bits 6-5 clear: LSL (the shift_type SHIFT_LSL, tested as one mask).
constexpr bool lsl_shift(uint32_t insn) { return (insn & 0x60) == 0; }
// Bits 6-4 clear: LSL by an immediate (Rm as it stands when the amount is 0).
constexpr bool lsl_immediate(uint32_t insn) { return (insn & 0x70) == 0; }
constexpr bool lsl_by_nonzero_immediate(uint32_t insn) { return (insn & 0x70) == 0 && (insn & 0xf80) != 0; }
// The rotation (in steps of two bits) of an immediate operand, bits 11-8.
constexpr uint32_t immediate_rotation(uint32_t insn) { return (insn >> 8) & 15; }

// Rows 0x00-0x1f with bits 7 and 4 set: the multiplies, swaps, exclusives
// and the halfword and doubleword transfers, told apart by bits 7-4 (1001
// multiply, swap or exclusive; 1011 halfword; 1101 LDRD or LDRSB; 1111 STRD
// or LDRSH) and, for the transfers, S and H in bits 6-5 (1 halfword, 2
// signed byte, 3 signed halfword).
constexpr bool multiply_or_extra_transfer(uint32_t insn) { return (insn & 0x90) == 0x90; }
constexpr uint32_t extra_op(uint32_t insn) { return (insn >> 4) & 15; }
constexpr uint32_t halfword_op(uint32_t insn) { return (insn >> 5) & 3; }

// Halfword multiplies (SMLAxy and kin): which half of Rm (x, bit 5) and of
// Rs (y, bit 6) takes part; set is the top half.
constexpr bool multiply_x_top(uint32_t insn) { return bit(insn, 5); }
constexpr bool multiply_y_top(uint32_t insn) { return bit(insn, 6); }

// Coprocessor instructions (CDP, MRC, MCR, LDC, STC).
constexpr uint32_t crn(uint32_t insn) { return (insn >> 16) & 15; }
constexpr uint32_t crd(uint32_t insn) { return (insn >> 12) & 15; }
constexpr uint32_t cp_num(uint32_t insn) { return (insn >> 8) & 15; }
constexpr uint32_t crm(uint32_t insn) { return insn & 15; }
constexpr uint32_t opc1(uint32_t insn) { return (insn >> 21) & 7; }       // MRC, MCR
constexpr uint32_t cdp_opc1(uint32_t insn) { return (insn >> 20) & 15; }  // CDP
constexpr uint32_t opc2(uint32_t insn) { return (insn >> 5) & 7; }
// Bit 4 tells MRC and MCR (set) from CDP.
constexpr bool cp_register_transfer(uint32_t insn) { return bit(insn, 4); }

// Immediates.
constexpr uint32_t imm8(uint32_t insn) { return insn & 0xff; }      // LDC/STC word offset, rotated immediate
constexpr uint32_t imm12(uint32_t insn) { return insn & 0xfff; }    // transfer offset, rotated-immediate index
constexpr uint32_t imm24(uint32_t insn) { return insn & 0xffffff; } // branch offset, SWI number
// BLX <label>: H (bit 24) as the halfword its Thumb target adds, 0 or 2.
constexpr uint32_t blx_halfword(uint32_t insn) { return (insn >> 23) & 2; }
// The split 8-bit offset of the halfword and doubleword transfers:
// bits 11-8 high nibble, bits 3-0 low nibble.
constexpr uint32_t halfword_offset(uint32_t insn) { return ((insn >> 4) & 0xf0) | (insn & 0xf); }
constexpr uint32_t register_list(uint32_t insn) { return insn & 0xffff; }
// ARMv6 extends: the rotation of Rm, 0, 8, 16 or 24 (bits 11-10 x 8).
constexpr uint32_t extend_rotation(uint32_t insn) { return ((insn >> 10) & 3) * 8; }

}  // namespace field

// Named fields of a Thumb halfword. Most formats keep their registers in
// the same places, whatever the role (Rd, Rn, Rm, Rb, Ro), so the low
// registers are named by the bits they occupy.
namespace thumb_field {

constexpr uint32_t format(uint32_t h) { return h >> 11; }  // bits 15-11: what thumb_arm_word switches on
constexpr uint32_t reg0(uint32_t h) { return h & 7; }      // low register in bits 2-0
constexpr uint32_t reg3(uint32_t h) { return (h >> 3) & 7; }  // bits 5-3
constexpr uint32_t reg6(uint32_t h) { return (h >> 6) & 7; }  // bits 8-6 (also the 3-bit immediate)
constexpr uint32_t reg8(uint32_t h) { return (h >> 8) & 7; }  // bits 10-8 (the 8-bit-immediate forms' Rd)
// Any register of the high-register operations: bits 2-0 with H1 (bit 7),
// bits 5-3 with H2 (bit 6).
constexpr uint32_t high_rd(uint32_t h) { return (h & 7) | ((h >> 4) & 8); }
constexpr uint32_t high_rm(uint32_t h) { return (h >> 3) & 15; }
constexpr uint32_t alu_op(uint32_t h) { return (h >> 6) & 15; }  // the two-register operations, bits 9-6
constexpr uint32_t high_op(uint32_t h) { return (h >> 8) & 3; }  // ADD, CMP, MOV, BX/BLX of high registers
constexpr uint32_t add_sub_op(uint32_t h) { return (h >> 9) & 3; }  // ADD, SUB, ADD #imm3, SUB #imm3
// STR, STRH, STRB, LDRSB, LDR, LDRH, LDRB, LDRSH with a register offset.
constexpr uint32_t register_offset_op(uint32_t h) { return (h >> 9) & 7; }
// The miscellaneous space (bits 15-12 1011): its operation in bits 11-8.
constexpr uint32_t misc_op(uint32_t h) { return (h >> 8) & 15; }
constexpr bool sub_sp(uint32_t h) { return (h & 0x80) != 0; }    // ADD/SUB SP: SUB
constexpr uint32_t extend_op(uint32_t h) { return (h >> 6) & 3; }  // SXTH, SXTB, UXTH, UXTB
constexpr uint32_t cond(uint32_t h) { return (h >> 8) & 15; }    // the conditional branch
constexpr uint32_t imm5(uint32_t h) { return (h >> 6) & 31; }    // shift amount, byte transfer offset
constexpr uint32_t imm5_words(uint32_t h) { return (h >> 4) & 0x7c; }  // imm5 x 4: word transfer offset
constexpr uint32_t imm5_halves(uint32_t h) { return (h >> 5) & 0x3e; }  // imm5 x 2: halfword transfer offset
constexpr uint32_t imm7(uint32_t h) { return h & 0x7f; }         // ADD/SUB SP words
constexpr uint32_t imm8(uint32_t h) { return h & 0xff; }
constexpr uint32_t imm11(uint32_t h) { return h & 0x7ff; }       // B, BL and BLX halves
constexpr uint32_t register_list(uint32_t h) { return h & 0xff; }  // PUSH, POP, LDMIA, STMIA

}  // namespace thumb_field

#endif
