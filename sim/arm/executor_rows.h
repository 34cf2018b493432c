// The primary decode of the ARM executor: each row of bits 27-20 as a
// routine specialised at compile time by everything those bits fix (opcode,
// S, operand form, P/U/B/W/L), so decoding is a single jump and no
// instruction needs an indirect call; the XScale steps that can concern a
// row (one test of `has_xscale` while that unit is absent); the Thumb step
// of the checked loop.
#ifndef SIM_ARM_EXECUTOR_ROWS_H
#define SIM_ARM_EXECUTOR_ROWS_H

#include <array>
#include <utility>

#include "sim/arm/condition.h"
#include "sim/arm/events.h"
#include "sim/arm/exec_block.h"
#include "sim/arm/exec_control.h"
#include "sim/arm/exec_data.h"
#include "sim/arm/exec_multiply.h"
#include "sim/arm/exec_transfer.h"
#include "sim/arm/iwmmxt/iwmmxt.h"
#include "sim/arm/media_v6.h"
#include "sim/arm/thumb.h"
#include "sim/arm/thumb_direct.h"
#include "sim/arm/xscale_debug.h"

namespace arm_exec {

// An encoding the decode recognises by fixed bits: the word is one when
// (word & mask) == value. The name is the instruction's mnemonic, so that a
// search for it lands here.
struct pattern {
    uint32_t mask, value;
    constexpr bool matches(uint32_t insn) const { return (insn & mask) == value; }
};

// The unconditional space (condition 15) of ARMv5 and later; nothing else
// in it executes (the executor's loop takes the undefined instruction).
inline constexpr pattern BLX_IMMEDIATE{0x0e000000, 0x0a000000};  // BLX <label>: bits 27-25 = 101, H in bit 24
inline constexpr pattern PLD{0xfc70f000, 0xf450f000};             // PLD: a cache hint, nothing happens
// LDC2 and STC2 for coprocessor 1 without the N bit (bit 22; bit 20 is L):
// run from the primary decode as if their condition were AL.
inline constexpr pattern LDC2_STC2_CP1{0xfe400f00, 0xfc000100};

// The miscellaneous rows 0x10, 0x12, 0x14 and 0x16 (bits 27-23 = 00010,
// bit 20 clear), by bits 11-4 and the rows' other fields.
inline constexpr pattern SMLA_XY{0x90, 0x80};  // SMLAxy, SMLAWy, SMULWy, SMLALxy, SMULxy: bit 7 set, bit 4 clear
inline constexpr pattern QADD_QSUB{0xff0, 0x050};  // QADD, QSUB, QDADD, QDSUB
inline constexpr pattern SWP{0xff0, 0x090};  // SWP, SWPB
inline constexpr pattern MRS{0x000f0fff, 0x000f0000};  // MRS Rd, CPSR / SPSR
inline constexpr pattern BLX_REGISTER{0xf0, 0x30};  // BLX Rm
inline constexpr pattern STRH_REGISTER{0xff0, 0x0b0};  // STRH Rd, [Rn, -Rm]!
inline constexpr pattern BX{0x0ffffff0, 0x012fff10};  // BX Rm
inline constexpr pattern LDRD{0xf0, 0xd0};  // LDRD (bits 7-4 = 1101)
inline constexpr pattern STRD{0xf0, 0xf0};  // STRD (bits 7-4 = 1111)
inline constexpr pattern LDRD_STRD{0xd0, 0xd0};  // either (bits 7-4 = 11x1)
inline constexpr pattern BKPT{0xf0, 0x70};  // BKPT #imm16
inline constexpr pattern CLZ{0x000f0ff0, 0x000f0f10};  // CLZ Rd, Rm

// Rows 0x00-0x1f.
inline constexpr pattern MUL_MLA{0x0fc000f0, 0x00000090};  // MUL, MLA (with or without S)
inline constexpr pattern MULS{0x0ff000f0, 0x00100090};     // MULS: the word of Thumb's MUL
// The register forms of the halfword transfers: bits 11-8 zero.
inline constexpr pattern HALFWORD_REGISTER_FORM{0xf00, 0x000};
// ARMv6 LDREX and STREX (rows 0x19 and 0x18): bits 11-4 = 1111 1001.
inline constexpr pattern LDREX_STREX{0xff0, 0xf90};

// Rows 0x60-0x7f with bit 4 set: the ARMv6 media instructions, otherwise
// undefined; and in row 0x7f the breakpoint word 0xe7ffdefe of the debug
// monitors, under any condition.
inline constexpr pattern MEDIA_SPACE{0x10, 0x10};
inline constexpr pattern BREAKPOINT_WORD{0x000fffff, 0x000fdefe};

// Rows 0x00-0x1f (other than the status-register rows 0x10, 0x12, 0x14,
// 0x16): the encodings with bits 7 and 4 set are multiplies (ARMv6: UMAAL
// in row 0x04), halfword or doubleword transfers and (ARMv6) LDREX and
// STREX in rows 0x19 and 0x18; everything else is data processing.
template <bool R26, unsigned Row>
inline bool extra_load_store_multiply(cpu_state *st, uint32_t insn)
{
    constexpr bool load = Row & 1, imm = Row & 4;
    constexpr bool doubleword_allowed = (Row & 0x10) || !(Row & 2);  // not post-indexed with W
    const uint32_t op = field::extra_op(insn);
    if constexpr (!load) {
        if (imm ? op == 0xb : STRH_REGISTER.matches(insn)) {
            halfword_transfer<R26, Row>(st, insn);
            return true;
        }
        if constexpr (doubleword_allowed) {
            if (op == 0xd) {
                doubleword_transfer<R26, Row, true>(st, insn);
                return true;
            }
            if (op == 0xf) {
                doubleword_transfer<R26, Row, false>(st, insn);
                return true;
            }
        }
    } else {
        if ((op == 0xb || op == 0xd || op == 0xf) && (imm || HALFWORD_REGISTER_FORM.matches(insn))) {
            halfword_transfer<R26, Row>(st, insn);
            return true;
        }
    }
    if constexpr (Row == 0x18 || Row == 0x19) {
        if (LDREX_STREX.matches(insn) && st->arch_v6) {
            if constexpr (load)
                load_exclusive<R26>(st, insn);
            else
                store_exclusive<R26>(st, insn);
            return true;
        }
    }
    if constexpr (Row < 0x10) {
        if (op == 9) {
            constexpr bool s = Row & 1;
            switch (Row >> 1) {
            case 0: multiply<s, false>(st, insn); return true;
            case 1: multiply<s, true>(st, insn); return true;
            case 2:
                if (!s && st->arch_v6) {
                    add_internal_cycles(st, multiply_accumulate_accumulate(st, insn));
                    return true;
                }
                break;
            case 4: add_internal_cycles(st, multiply_long<false, s, false>(st, insn)); return true;
            case 5: add_internal_cycles(st, multiply_long<false, s, true>(st, insn)); return true;
            case 6: add_internal_cycles(st, multiply_long<true, s, false>(st, insn)); return true;
            case 7: add_internal_cycles(st, multiply_long<true, s, true>(st, insn)); return true;
            default: break;
            }
        }
    }
    return false;
}

// Rows 0x10, 0x12, 0x14, 0x16: status-register transfers, BX, BLX, BKPT,
// CLZ, swaps and the ARMv5E instructions. Their encodings overlap; the
// first that matches, in this order, is the instruction:
//   rows 0x10 and 0x14 (CPSR and SPSR forms):
//     1. ARMv5E: SMLAxy (0x10) or SMLALxy (0x14); QADD (0x10) or QDADD (0x14)
//     2. the row's halfword and doubleword transfers (extra_load_store_multiply)
//     3. SWP (0x10) or SWPB (0x14)
//     4. MRS
//   row 0x12:
//     1. ARMv5: BLX Rm
//     2. ARMv5E: SMLAWy, SMULWy; QSUB
//     3. STRH register form, BX, LDRD, STRD
//     4. ARMv5: BKPT
//     5. MSR CPSR, Rm (Rd field 15)
//   row 0x16:
//     1. ARMv5E: SMULxy; QDSUB
//     2. ARMv5: CLZ
//     3. the row's halfword and doubleword transfers
//     4. MSR SPSR, Rm (Rd field 15)
// Anything else does nothing.
template <bool R26, unsigned Row>
inline void miscellaneous(cpu_state *st, uint32_t pc, uint32_t insn)
{
    const bool halfword_multiply = SMLA_XY.matches(insn);
    const bool saturating = QADD_QSUB.matches(insn);
    if constexpr (Row == 0x10 || Row == 0x14) {
        constexpr bool spsr = Row == 0x14;  // also: SWPB, SMLALxy, QDADD
        if (st->arch_v5e) {
            if (halfword_multiply)
                return spsr ? smlal_xy(st, insn) : smla_xy(st, insn);
            if (saturating)
                return saturating_arithmetic<spsr ? 2 : 0>(st, insn);
        }
        if (extra_load_store_multiply<R26, Row>(st, insn))
            return;
        if (SWP.matches(insn))
            return swap<R26, spsr>(st, insn);
        if (MRS.matches(insn))
            return spsr ? mrs_spsr(st, insn) : mrs_cpsr(st, insn);
    } else if constexpr (Row == 0x12) {
        if (st->arch_v5 && BLX_REGISTER.matches(insn))
            return branch_link_exchange(st, pc, insn);
        if (st->arch_v5e) {
            if (halfword_multiply && smlaw_smulw(st, insn))
                return;
            if (saturating)
                return saturating_arithmetic<1>(st, insn);
        }
        if (STRH_REGISTER.matches(insn))
            return halfword_transfer<R26, Row>(st, insn);
        if (BX.matches(insn))
            return branch_exchange(st, insn);
        if (LDRD.matches(insn))
            return doubleword_transfer<R26, Row, true>(st, insn);
        if (STRD.matches(insn))
            return doubleword_transfer<R26, Row, false>(st, insn);
        if (st->arch_v5 && BKPT.matches(insn))
            return breakpoint(st, pc);
        if (field::rd(insn) == 15)
            return msr_register<R26, false>(st, insn);
    } else {
        if (st->arch_v5e) {
            if (halfword_multiply && smul_xy(st, insn))
                return;
            if (saturating)
                return saturating_arithmetic<3>(st, insn);
        }
        if (st->arch_v5 && CLZ.matches(insn))
            return count_leading_zeros(st, insn);
        if (extra_load_store_multiply<R26, Row>(st, insn))
            return;
        if (field::rd(insn) == 15)
            return msr_register<R26, true>(st, insn);
    }
}

// The register-offset transfer rows with bit 4 set (MEDIA_SPACE).
template <bool R26, unsigned Row>
inline void media_space(cpu_state *st, uint32_t insn)
{
    if constexpr (!R26 && is_media_v6_row(Row)) {
        if (st->arch_v6) {
            if (!execute_media_v6(st, insn))
                undefined_instruction(st, insn);
            return;
        }
    }
    if constexpr (Row == 0x7f) {
        if (BREAKPOINT_WORD.matches(insn)) {
            breakpoint_pattern(st);
            return;
        }
    }
    undefined_instruction(st, insn);
}

// One row of the primary decode.
template <bool R26, unsigned Row>
ARM_EXEC_INLINE void execute_row(cpu_state *st, uint32_t pc, uint32_t insn)
{
    if constexpr (Row < 0x20) {
        if constexpr (Row == 0x10 || Row == 0x12 || Row == 0x14 || Row == 0x16) {
            miscellaneous<R26, Row>(st, pc, insn);
        } else {
            if (field::multiply_or_extra_transfer(insn)) [[unlikely]]
                if (extra_load_store_multiply<R26, Row>(st, insn))
                    return;
            data_processing<R26, field::row_opcode(Row), field::row_s(Row), false>(st, insn);
        }
    } else if constexpr (Row < 0x40) {
        if constexpr (Row == 0x30 || Row == 0x34) {
            // TST and CMP without S: nothing
        } else if constexpr (Row == 0x32) {
            msr_immediate<false>(st, insn);
        } else if constexpr (Row == 0x36) {
            msr_immediate<true>(st, insn);
        } else {
            data_processing<R26, field::row_opcode(Row), field::row_s(Row), true>(st, insn);
        }
    } else if constexpr (Row < 0x60) {
        single_transfer<R26, Row>(st, insn);
    } else if constexpr (Row < 0x80) {
        if (MEDIA_SPACE.matches(insn)) [[unlikely]]
            media_space<R26, Row>(st, insn);
        else
            single_transfer<R26, Row>(st, insn);
    } else if constexpr (Row < 0xa0) {
        block_transfer<R26, Row>(st, insn);
    } else if constexpr (Row < 0xc0) {
        branch<R26, (Row >= 0xb0)>(st, pc, insn);
    } else if constexpr (Row < 0xe0) {
        if constexpr (Row == 0xc4 || Row == 0xc5) {
            if (st->arch_v5) {  // MCRR and MRRC: no unit of this core takes them
                undefined_instruction(st, insn);
                return;
            }
        }
        coprocessor_transfer<R26, Row>(st, insn);
    } else if constexpr (Row < 0xf0) {
        coprocessor_register<R26>(st, insn);
    } else {
        software_interrupt(st, pc, insn);
    }
}

// One row of the primary decode as its own routine, with the XScale steps
// that can concern it: the doubleword transfers live in the even rows below
// 0x20 (bits 27-25 = 000, bit 20 clear), the iWMMXt unit's encodings in rows
// 0xc0-0xef; every other row goes straight to its class.
template <bool R26, bool XScale, unsigned Row>
ARM_EXEC_INLINE void row_body(cpu_state *st, uint32_t pc, uint32_t insn)
{
    if constexpr (XScale && Row < 0x20 && (Row & 1) == 0) {
        if (LDRD_STRD.matches(insn)) {
            xscale_doubleword<R26>(st, insn);
            return;
        }
    }
    if constexpr (XScale && Row >= 0xc0 && Row < 0xf0) {
        if (field::cp_num(insn) < 2 && iwmmxt_execute(st, insn) != 0)
            return;
    }
    execute_row<R26, Row>(st, pc, insn);
}

template <bool R26, bool XScale, unsigned Row>
void run_row(cpu_state *st, uint32_t pc, uint32_t insn)
{
    row_body<R26, XScale, Row>(st, pc, insn);
}

using row_fn = void (*)(cpu_state *st, uint32_t pc, uint32_t insn);

template <bool R26, bool XScale, size_t... Row>
constexpr std::array<row_fn, 256> make_row_table(std::index_sequence<Row...>)
{
    return {&run_row<R26, XScale, Row>...};
}

// The primary decode on bits 27-20: one indirect call.
template <bool R26, bool XScale>
inline constexpr std::array<row_fn, 256> row_table = make_row_table<R26, XScale>(std::make_index_sequence<256>{});

// XScale clock counter (CP14 registers 0 and 1) and instruction
// breakpoints, run before the condition decides for every condition but AL,
// and only while the XScale unit reports either of them enabled
// (xscale_step_checks).
inline void xscale_pre_steps(cpu_state *st, uint32_t pc)
{
    uint32_t control = 0;
    copro_read_reg_fn read14 = st->copro.read_reg[14];
    if (read14 && read14(st, 0, &control) && (control & 1)) {
        const uint32_t now = cycle_total(st);
        uint32_t delta = now - st->ccnt_last_total;
        st->ccnt_last_total = now;
        bool count = true;
        uint32_t increment = 0;
        if (control & 8) {
            if (st->ccnt_divide_rest != -1)
                delta += static_cast<uint32_t>(st->ccnt_divide_rest);
            st->ccnt_divide_rest = static_cast<int32_t>(delta);
            if (delta < 64) {
                count = false;
            } else {
                st->ccnt_divide_rest = static_cast<int32_t>(delta & 63);
                increment = ((delta - 64) >> 6) + 1;
            }
        } else {
            st->ccnt_divide_rest = -1;
            increment = delta;
        }
        copro_write_reg_fn write14 = st->copro.write_reg[14];
        if (count && write14) {
            write14(st, 0, control | 0x400);
            uint32_t clock = 0;
            read14(st, 1, &clock);
            const uint64_t sum = static_cast<uint64_t>(clock) + increment;
            write14(st, 1, static_cast<uint32_t>(sum));
            if ((sum >> 32) && (control & 0x40)) {
                uint32_t select = 0;
                copro_read_reg_fn read13 = st->copro.read_reg[13];
                const bool fiq = read13 && read13(st, 8, &select) && (select & 1);
                enter_exception(st, fiq ? VECTOR_FIQ : VECTOR_IRQ);
            }
        }
    }

    bool hit = (xscale_cp15_read(14, 0, 8) | 2) == (pc | 3);
    if (!hit)
        hit = (xscale_cp15_read(14, 0, 9) | 2) == (pc | 3);
    if (hit && xscale_debug_entry(st, 4))
        monitor_handle_swi(st, SWI_BREAKPOINT);
}

// The variant flags that Thumb translations depend on, never 0.
inline uint32_t thumb_variant(const cpu_state *st) { return 1 + st->arch_v5 + 2 * st->arch_v6; }

// Makes the table of Thumb translations, or answers null when the host has
// no memory for it (the executor then translates every time).
uint32_t *make_thumb_words(cpu_state *st);

// Thumb step: runs the instruction's direct form, or answers the ARM word
// that it runs as (always unconditional), or 0 when the instruction is
// finished (executed or refused here).
template <bool R26>
ARM_EXEC_INLINE uint32_t thumb_step(cpu_state *st, uint32_t pc, uint32_t insn)
{
    uint32_t *words = st->thumb_words;
    if (words == nullptr) [[unlikely]]
        words = make_thumb_words(st);
    const uint32_t h = st->big_endian ? insn >> 16 : insn & 0xffff;
    uint32_t entry = words != nullptr ? words[h] : THUMB_ENTRY_TRANSLATOR;
    if (entry == THUMB_ENTRY_UNKNOWN) [[unlikely]] {
        entry = thumb_table_entry(st, h);
        words[h] = entry;
    }
    if (entry - THUMB_LSL_IMM < THUMB_FORM_END - THUMB_LSL_IMM) [[likely]] {
        thumb_direct<R26>(st, pc, h, entry);
        return 0;
    }
    if (entry >= THUMB_FORM_END)
        return entry;
    if (words == nullptr) [[unlikely]] {
        uint32_t out = insn;
        switch (translate_thumb(st, pc, insn, &out)) {
        case THUMB_TRANSLATED: return out;
        case THUMB_EXECUTED: return 0;
        default: undefined_instruction(st, insn); return 0;
        }
    }
    if (thumb_execute(st, pc, insn) == THUMB_UNDEFINED)
        undefined_instruction(st, insn);
    return 0;
}

}  // namespace arm_exec

#endif
