// ARM words decoded once: the record of a word at a code address
// (cpu_state::arm_record_pages) names the threaded routine it runs as, so
// that the chain's step to the next instruction is one lookup and one
// jump, and the usual forms of the commonest instructions run as routines
// specialised by everything the word fixes (operation, S, operand form, no
// R15 anywhere) instead of testing those fields at every execution. A
// record is used only for the word it was made from: the pipeline still
// fetches every word as before (the three-stage rule for stores into the
// next instructions is untouched) and the pipeline's word is compared with
// the record's, so a word that a store changes is simply decoded again.
#ifndef SIM_ARM_EXECUTOR_RECORDS_H
#define SIM_ARM_EXECUTOR_RECORDS_H

#include "sim/arm/executor_chain.h"

namespace arm_exec {

// Shift forms of the specialised register operand: Rm as it stands, or
// shifted by a non-zero immediate (LSR and ASR #32, ROR and RRX keep the
// row).
enum : uint32_t { FORM_PLAIN, FORM_LSL, FORM_LSR, FORM_ASR, FORM_IMMEDIATE };

// Word and byte transfers pre-indexed without write-back, the offset an
// immediate or a register shifted left by an immediate, with no R15 in them.
inline uint32_t transfer_record_kind(uint32_t insn, uint32_t generic)
{
    const uint32_t row = field::decode_row(insn);
    if ((row & 0xd2) != 0x50 || field::rd(insn) == 15 || field::rn(insn) == 15)
        return generic;
    if (row < 0x60)
        return RECORD_SINGLE + row - 0x50;
    if (!field::lsl_immediate(insn) || field::rm(insn) == 15)
        return generic;
    return RECORD_SINGLE + 16 + row - 0x70;
}

// Halfword and signed transfers pre-indexed without write-back, the offset
// an immediate or a register (bits 11-8 clear), with no R15 in them.
inline uint32_t halfword_record_kind(uint32_t insn, uint32_t generic)
{
    const uint32_t row = field::decode_row(insn);
    const uint32_t op = field::halfword_op(insn);
    if ((row & 0x12) != 0x10 || field::rd(insn) == 15 || field::rn(insn) == 15)
        return generic;
    const bool load = row & 1, immediate = row & 4;
    if (!immediate && (field::rm(insn) == 15 || (insn & 0xf00) != 0))
        return generic;
    if (op == 0 || (!load && op != 1))  // SWP, multiplies; LDRD and STRD
        return generic;
    return RECORD_HALFWORD + (immediate ? 0 : 8) + ((row >> 1) & 4) + (load ? op : 0);
}

// The record kind of `insn` as if its condition were AL.
inline uint32_t unconditional_record_kind(uint32_t insn)
{
    const uint32_t row = field::decode_row(insn);
    const uint32_t generic = RECORD_ROW + row;
    const uint32_t op = field::row_opcode(row), s = field::row_s(row);
    // Data processing only: not the status-register and miscellaneous rows
    // (the test operations without S), and nothing that reads or writes R15.
    if (row >= 0x40)
        return transfer_record_kind(insn, generic);
    // Multiplies name up to four registers in these fields.
    const bool r15_named = field::rn(insn) == 15 || field::rd(insn) == 15 || field::rs(insn) == 15 ||
                           field::rm(insn) == 15;
    if (MUL_MLA.matches(insn))
        return r15_named ? generic : RECORD_MULTIPLY + row;
    if (row == 0x10 && SMLA_XY.matches(insn))
        return r15_named ? generic : RECORD_SMLA_XY;
    if (row < 0x20 && field::multiply_or_extra_transfer(insn))
        return halfword_record_kind(insn, generic);
    if (op_is_test(op) && s == 0)
        return generic;
    if (field::rd(insn) == 15 || (op_reads_rn(op) && field::rn(insn) == 15))
        return generic;
    if (row >= 0x20)
        return RECORD_DATA_IMMEDIATE + 2 * op + s;
    // Bit 4: a shift by a register, multiplies, halfword and doubleword
    // transfers.
    if (field::shift_by_register(insn) || field::rm(insn) == 15)
        return generic;
    const uint32_t type = field::shift_type(insn), amount = field::shift_amount(insn);
    uint32_t form;
    if (type == field::SHIFT_LSL)
        form = amount == 0 ? FORM_PLAIN : FORM_LSL;
    else if (amount == 0 || type == field::SHIFT_ROR)
        return generic;
    else
        form = type == field::SHIFT_LSR ? FORM_LSR : FORM_ASR;
    return RECORD_DATA_REGISTER + 4 * (2 * op + s) + form;
}

// The record kind of `insn` (any condition but the unconditional space).
inline uint32_t arm_record_kind(uint32_t insn)
{
    const uint32_t row = field::decode_row(insn), cond = field::cond(insn);
    if (row >= 0xa0 && row < 0xc0)
        return RECORD_BRANCH + 2 * cond + (row >= 0xb0);
    const uint32_t kind = unconditional_record_kind(insn);
    if (cond == 14)
        return kind;
    return kind < RECORD_DATA_REGISTER ? RECORD_COND_ROW + row : kind + RECORD_SPECIAL_KINDS;
}

// Makes the record of the word at `pc` (the code window holds it) and
// answers the routine it runs as.
template <bool R26, bool XScale, bool Timed>
[[gnu::noinline]] chain_fn chain_target_miss(cpu_state *st, uint32_t pc, uint32_t insn)
{
    arm_record &record = st->arm_window_records[(pc & 0xffff) >> 2];
    record.word = insn;
    record.kind = static_cast<uint16_t>(field::cond(insn) == 15 ? RECORD_PENDING : arm_record_kind(insn));
    record.routine = reinterpret_cast<arm_routine>(record_handlers<R26, XScale, false>::table[record.kind]);
    record.timed_routine = reinterpret_cast<arm_routine>(record_handlers<R26, XScale, true>::table[record.kind]);
    return record_handlers<R26, XScale, Timed>::table[record.kind];
}

template <bool R26, bool XScale, bool Timed>
[[gnu::noinline]] ARM_CHAIN_CALL void chain_record_miss(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded,
                                                        uint32_t fetched, pipeline *out)
{
    [[clang::musttail]] return chain_target_miss<R26, XScale, Timed>(st, pc, insn)(st, pc, insn, decoded, fetched, out);
}

// The condition of a conditional word (`Conditional`: the record's kind
// says whether it has one); the XScale pre-steps, while active, are the
// loop's (chain_pending).
#define ARM_RECORD_CONDITION(R26, XScale, Timed, Conditional)                                                          \
    if constexpr (Conditional) {                                                                                       \
        if (xscale_step_checks) [[clang::musttail]]                                                                    \
            return chain_pending<Timed>(st, pc, insn, decoded, fetched, out);                                          \
        if (!arm_condition::test(st, field::cond(insn))) [[clang::musttail]]                                           \
            return chain_skip<R26, XScale, Timed>(st, pc, insn, decoded, fetched, out);                                \
    }

// A conditional word of row `Row`.
template <bool R26, bool XScale, bool Timed, unsigned Row>
ARM_CHAIN_CALL void chain_conditional_row(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded, uint32_t fetched,
                                          pipeline *out)
{
    ARM_RECORD_CONDITION(R26, XScale, Timed, true)
    [[clang::musttail]] return chain_row<R26, XScale, Timed, Row>(st, pc, insn, decoded, fetched, out);
}

// The end of a routine whose instruction asks for `Action` (0 or
// NEXT_NONSEQ; every routine starts with `next_action` 0), known when
// compiling: the step inline, else the general step. `Cycles`: what the
// instruction added to the counters (chain_step).
#define ARM_RECORD_KNOWN_NEXT(R26, XScale, Timed, Action, Cycles)                                                      \
    if (const size_t next = chain_step<Timed, false, Cycles>(st, pc, insn, decoded, fetched, out, Action)) [[likely]]  \
        [[clang::musttail]] return record_routine<R26, XScale, Timed>(window_record(st, next - 8),                     \
                                                                      insn)(st, pc, insn, decoded, fetched, out);      \
    st->next_action = Action;                                                                                          \
    [[clang::musttail]] return chain_general<R26, XScale, Timed>(st, pc, insn, decoded, fetched, out);

// Data processing with no R15 in it, the second operand an immediate or a
// register shifted by an immediate (`Form`). As data_processing, with the
// fields the record fixed left out; the pipeline moves on in sequence.
template <bool R26, bool XScale, bool Timed, bool Conditional, unsigned Op, bool S, uint32_t Form>
ARM_CHAIN_CALL void chain_data(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded, uint32_t fetched,
                               pipeline *out)
{
    ARM_RECORD_CONDITION(R26, XScale, Timed, Conditional)
    constexpr bool carry_from_operand = S && op_is_logical(Op);
    uint32_t op2;
    if constexpr (Form == FORM_IMMEDIATE) {
        op2 = decode_immediate_table[field::imm12(insn)];
        if constexpr (carry_from_operand)
            if (field::immediate_rotation(insn) != 0)
                st->flag_c = op2 >> 31;
    } else {
        const uint32_t rm = st->regs[field::rm(insn)];
        const uint32_t amount = field::shift_amount(insn);
        if constexpr (Form == FORM_PLAIN) {
            op2 = rm;
        } else if constexpr (Form == FORM_LSL) {
            op2 = rm << amount;
            if constexpr (carry_from_operand)
                st->flag_c = (rm >> (32 - amount)) & 1;
        } else {
            op2 = Form == FORM_LSR ? rm >> amount : asr(rm, amount);
            if constexpr (carry_from_operand)
                st->flag_c = (rm >> (amount - 1)) & 1;
        }
    }
    const uint32_t rn = op_reads_rn(Op) ? st->regs[field::rn(insn)] : 0;
    const uint32_t result = alu_result<Op>(st, rn, op2);
    if constexpr (S)
        alu_flags<Op>(st, rn, op2, result);
    if constexpr (!op_is_test(Op))
        st->regs[field::rd(insn)] = result;
    ARM_RECORD_KNOWN_NEXT(R26, XScale, Timed, 0, 0)
}

// The usual end of a routine after its instruction, as chain_row's for a
// row that keeps the checks. `Cycles`: what the instruction added to the
// counters (chain_step).
#define ARM_RECORD_NEXT(R26, XScale, Timed, Cycles)                                                                    \
    const uint32_t action = st->next_action;                                                                           \
    if (const size_t next = chain_step<Timed, false, Cycles>(st, pc, insn, decoded, fetched, out, action)) [[likely]]  \
        [[clang::musttail]] return record_routine<R26, XScale, Timed>(window_record(st, next - 8),                     \
                                                                      insn)(st, pc, insn, decoded, fetched, out);      \
    if (action == NEXT_REFILL) [[clang::musttail]]                                                                     \
        return chain_refill<R26, XScale, Timed>(st, pc, insn, decoded, fetched, out);                                  \
    [[clang::musttail]] return chain_general<R26, XScale, Timed>(st, pc, insn, decoded, fetched, out);

// The end of a transfer's routine: in the 32-bit build (where a transfer
// that reaches the routine cannot abort) a load asks for nothing and a
// store for a non-sequential fetch; else as ARM_RECORD_NEXT. A load adds
// two cycles (the access and an internal one), a store one.
#define ARM_RECORD_TRANSFER_NEXT(R26, XScale, Timed, Load)                                                             \
    if constexpr (!R26) {                                                                                              \
        ARM_RECORD_KNOWN_NEXT(R26, XScale, Timed, Load ? 0 : NEXT_NONSEQ, Load ? 2 : 1)                                \
    } else {                                                                                                           \
        ARM_RECORD_NEXT(R26, XScale, Timed, (Load ? 2 : 1))                                                            \
    }

// Whether a transfer of this build leaves its record for the row: before
// ARMv4 (R15 moves before the access). The 32-bit build's routines make
// neither the XScale access checks nor the first store into a page (the
// row does both; the threaded chain runs without the checks anyway), so
// their accesses cannot abort.
template <bool R26, bool Load>
ARM_EXEC_INLINE bool transfer_to_row(const cpu_state *st, uint32_t address)
{
    if (!st->arch_v4)
        return true;
    if constexpr (R26)
        return false;
    else
        return st->access_check_active != 0 || (!Load && st->page_dir[address >> 16] == nullptr);
}

// A load into Rd (not R15) as load_op, on ARMv4 and later (no R15 advance).
// An abort (26-bit build) enters its exception with R15 and the counts
// brought up to date.
template <bool R26, bool Timed, width W, bool Signed>
ARM_EXEC_INLINE void record_load(cpu_state *st, uint32_t insn, uint32_t address, pipeline *out, uint32_t pc)
{
    check_load_address<R26>(st, address);
    const uint32_t value = counted_load<W>(st, address);
    if (R26 && st->aborted) [[unlikely]] {
        chain_settle<Timed>(st, out, pc);
        take_transfer_abort(st);
        return;
    }
    st->regs[field::rd(insn)] = loaded_value<W, Signed>(st, address, value);
    add_internal_cycles(st, 1);
}

// A store of Rd (not R15) as store_op, on ARMv4 and later. The 32-bit
// build asks for the non-sequential fetch at its step
// (ARM_RECORD_TRANSFER_NEXT).
template <bool R26, bool Timed, width W>
ARM_EXEC_INLINE void record_store(cpu_state *st, uint32_t insn, uint32_t address, pipeline *out, uint32_t pc)
{
    if (R26)
        st->next_action |= NEXT_NONSEQ;
    const uint32_t value = st->regs[field::rd(insn)];
    if (store_refused<R26>(st, address))
        counted_load<W>(st, address);
    else
        counted_store<W>(st, address, value);
    if (R26 && st->aborted) [[unlikely]] {
        chain_settle<Timed>(st, out, pc);
        take_transfer_abort(st);
    }
}

// Word and byte transfers of row `Row` (pre-indexed, no write-back), no
// R15 in them. Before ARMv4 the row runs them (R15 moves before the access).
template <bool R26, bool XScale, bool Timed, bool Conditional, unsigned Row>
ARM_CHAIN_CALL void chain_single(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded, uint32_t fetched,
                                 pipeline *out)
{
    ARM_RECORD_CONDITION(R26, XScale, Timed, Conditional)
    constexpr bool reg_offset = Row & 0x20, up = Row & 8, byte = Row & 4, load = Row & 1;
    constexpr width W = byte ? width::byte : width::word;
    const uint32_t base = st->regs[field::rn(insn)];
    const uint32_t offset = reg_offset ? st->regs[field::rm(insn)] << field::shift_amount(insn) : field::imm12(insn);
    const uint32_t address = up ? base + offset : base - offset;
    if (transfer_to_row<R26, load>(st, address)) [[unlikely]]
        [[clang::musttail]] return chain_row<R26, XScale, Timed, Row>(st, pc, insn, decoded, fetched, out);
    if constexpr (load)
        record_load<R26, Timed, W, false>(st, insn, address, out, pc);
    else
        record_store<R26, Timed, W>(st, insn, address, out, pc);
    ARM_RECORD_TRANSFER_NEXT(R26, XScale, Timed, load)
}

// Halfword and signed transfers (pre-indexed, no write-back, the offset
// an immediate or Rm by `Register`), no R15 in them: `Op` is bits 6-5 of a
// load, 0 for STRH.
template <bool R26, bool XScale, bool Timed, bool Conditional, bool Register, bool Up, uint32_t Op>
ARM_CHAIN_CALL void chain_halfword(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded, uint32_t fetched,
                                   pipeline *out)
{
    constexpr unsigned row = (Register ? 0x10 : 0x14) | (Up ? 8 : 0) | (Op != 0 ? 1 : 0);
    ARM_RECORD_CONDITION(R26, XScale, Timed, Conditional)
    const uint32_t base = st->regs[field::rn(insn)];
    const uint32_t offset = Register ? st->regs[field::rm(insn)] : field::halfword_offset(insn);
    const uint32_t address = Up ? base + offset : base - offset;
    if (transfer_to_row < R26, Op != 0 > (st, address)) [[unlikely]]
        [[clang::musttail]] return chain_row<R26, XScale, Timed, row>(st, pc, insn, decoded, fetched, out);
    if constexpr (Op == 0)
        record_store<R26, Timed, width::half>(st, insn, address, out, pc);
    else if constexpr (Op == 1)
        record_load<R26, Timed, width::half, false>(st, insn, address, out, pc);
    else if constexpr (Op == 2)
        record_load<R26, Timed, width::byte, true>(st, insn, address, out, pc);
    else
        record_load<R26, Timed, width::half, true>(st, insn, address, out, pc);
    ARM_RECORD_TRANSFER_NEXT(R26, XScale, Timed, Op != 0)
}

// B and BL whose target is not in the code window: the refill there as
// chain_refill_step makes it, while the three fetches lie in one page that
// exists; else R15 and the refill for the general step. B and BL add no
// cycles of their own: the budget moves on by the refill's three.
template <bool R26, bool XScale, bool Timed>
[[gnu::noinline]] ARM_CHAIN_CALL void chain_branch_far(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded,
                                                       uint32_t fetched, pipeline *out)
{
    const uint32_t destination = pc + 8 + (sign_extend(insn, 24) << 2);
    const uint32_t target = destination & (R26 ? PC_MASK_26 : ~0u);
    if (stop_due(st) == 0 && ((target + 8) >> 16) == (target >> 16) && chain_window(st, target, out) &&
        chain_within_budget_by<Timed>(out, 3)) {
        chain_refill_counts<4, Timed>(st, out, pc, target);
        const uint32_t *words = out->window.words + ((target & 0xffff) >> 2);
        insn = words[0];
        decoded = words[1];
        fetched = words[2];
        [[clang::musttail]] return chain_target<R26, XScale, Timed>(st, target, insn)(st, target, insn, decoded,
                                                                                      fetched, out);
    }
    chain_settle<Timed>(st, out, pc);
    st->regs[15] = destination;
    st->next_action |= NEXT_REFILL;
    [[clang::musttail]] return chain_general<R26, XScale, Timed>(st, pc, insn, decoded, fetched, out);
}

// B and BL with condition `Cond` (14: AL): the refill at the target in
// place, as chain_row and chain_refill_step make it for the branch rows,
// while the three fetches lie in the code window. Not taken, the step
// after it inline (chain_skip's).
template <bool R26, bool XScale, bool Timed, uint32_t Cond, bool Link>
ARM_CHAIN_CALL void chain_branch(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded, uint32_t fetched,
                                 pipeline *out)
{
    if constexpr (Cond != 14) {
        if (xscale_step_checks) [[clang::musttail]]
            return chain_pending<Timed>(st, pc, insn, decoded, fetched, out);
        if (!arm_condition::test_fixed<Cond>(st)) {
            ARM_CHAIN_SKIP(R26, XScale, Timed)
        }
    }
    if (Link)
        st->regs[14] = with_status<R26>(st, pc + 4);
    const uint32_t target = (pc + 8 + (sign_extend(insn, 24) << 2)) & (R26 ? PC_MASK_26 : ~0u);
    // The ARM chain runs records in ARM state only: B and BL keep it. The
    // window is a whole page (the chain keeps a valid one).
    const uint32_t offset = target - (out->window.key << 16);
    if (stop_due(st) == 0 && offset <= PAGE_BYTES - 12 && chain_within_budget_by<Timed>(out, 3)) [[likely]] {
        chain_refill_counts<4, Timed>(st, out, pc, target);
        const char *words = reinterpret_cast<const char *>(out->window.words) + offset;
        insn = *reinterpret_cast<const uint32_t *>(words);
        decoded = *reinterpret_cast<const uint32_t *>(words + 4);
        fetched = *reinterpret_cast<const uint32_t *>(words + 8);
        [[clang::musttail]] return record_routine<R26, XScale, Timed>(window_record(st, offset),
                                                                      insn)(st, target, insn, decoded, fetched, out);
    }
    [[clang::musttail]] return chain_branch_far<R26, XScale, Timed>(st, pc, insn, decoded, fetched, out);
}

// MUL and MLA (rows 0x00-0x03 with bits 7-4 1001), as the row runs them.
template <bool R26, bool XScale, bool Timed, bool Conditional, unsigned Row>
ARM_CHAIN_CALL void chain_multiply(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded, uint32_t fetched,
                                   pipeline *out)
{
    ARM_RECORD_CONDITION(R26, XScale, Timed, Conditional)
    multiply<(Row & 1) != 0, (Row & 2) != 0>(st, insn);
    ARM_RECORD_KNOWN_NEXT(R26, XScale, Timed, 0, CYCLES_UNKNOWN)
}

// SMLAxy (row 0x10, ARMv5E; without it the row's other encodings). Like
// the multiplies it can make no check due.
template <bool R26, bool XScale, bool Timed, bool Conditional>
ARM_CHAIN_CALL void chain_smla_xy(cpu_state *st, uint32_t pc, uint32_t insn, uint32_t decoded, uint32_t fetched,
                                  pipeline *out)
{
    ARM_RECORD_CONDITION(R26, XScale, Timed, Conditional)
    if (!st->arch_v5e) [[unlikely]]
        [[clang::musttail]] return chain_row<R26, XScale, Timed, 0x10>(st, pc, insn, decoded, fetched, out);
    smla_xy(st, insn);
    ARM_RECORD_KNOWN_NEXT(R26, XScale, Timed, 0, 0)
}

#undef ARM_RECORD_TRANSFER_NEXT
#undef ARM_RECORD_KNOWN_NEXT
#undef ARM_RECORD_NEXT
#undef ARM_RECORD_CONDITION
#undef ARM_CHAIN_SKIP

// The routine of specialised record kind `Kind` (RECORD_DATA_REGISTER up
// to RECORD_SMLA_XY).
template <bool R26, bool XScale, bool Timed, bool Conditional, uint32_t Kind>
constexpr chain_fn special_record_handler()
{
    if constexpr (Kind < RECORD_DATA_IMMEDIATE) {
        constexpr uint32_t k = Kind - RECORD_DATA_REGISTER;
        return &chain_data < R26, XScale, Timed, Conditional, k / 8, ((k / 4) & 1) != 0, k % 4 > ;
    } else if constexpr (Kind < RECORD_SINGLE) {
        constexpr uint32_t k = Kind - RECORD_DATA_IMMEDIATE;
        return &chain_data < R26, XScale, Timed, Conditional, k / 2, (k & 1) != 0, FORM_IMMEDIATE > ;
    } else if constexpr (Kind < RECORD_HALFWORD) {
        constexpr uint32_t k = Kind - RECORD_SINGLE;
        constexpr unsigned row = (k < 16 ? 0x50 : 0x70 - 16) + k;
        if constexpr ((row & 2) != 0)
            return &chain_row<R26, XScale, Timed, row>;  // write-back: never a record of this kind
        else
            return &chain_single<R26, XScale, Timed, Conditional, row>;
    } else if constexpr (Kind < RECORD_MULTIPLY) {
        constexpr uint32_t k = Kind - RECORD_HALFWORD;
        return &chain_halfword < R26, XScale, Timed, Conditional, (k & 8) != 0, (k & 4) != 0, k & 3 > ;
    } else if constexpr (Kind < RECORD_SMLA_XY) {
        return &chain_multiply<R26, XScale, Timed, Conditional, Kind - RECORD_MULTIPLY>;
    } else {
        static_assert(Kind == RECORD_SMLA_XY);
        return &chain_smla_xy<R26, XScale, Timed, Conditional>;
    }
}

// The routine of record kind `Kind`.
template <bool R26, bool XScale, bool Timed, uint32_t Kind>
constexpr chain_fn record_handler()
{
    if constexpr (Kind < RECORD_ROW) {
        return &chain_conditional_row<R26, XScale, Timed, Kind>;
    } else if constexpr (Kind < RECORD_DATA_REGISTER) {
        return &chain_row<R26, XScale, Timed, Kind - RECORD_ROW>;
    } else if constexpr (Kind < RECORD_CONDITIONAL) {
        return special_record_handler<R26, XScale, Timed, false, Kind>();
    } else if constexpr (Kind < RECORD_BRANCH) {
        return special_record_handler<R26, XScale, Timed, true, Kind - RECORD_SPECIAL_KINDS>();
    } else if constexpr (Kind < RECORD_PENDING) {
        constexpr uint32_t k = Kind - RECORD_BRANCH;
        return &chain_branch < R26, XScale, Timed, k / 2, (k & 1) != 0 > ;
    } else {
        return &chain_pending<Timed>;
    }
}

template <bool R26, bool XScale, bool Timed, size_t... Kind>
constexpr std::array<chain_fn, RECORD_KINDS> make_record_table(std::index_sequence<Kind...>)
{
    return {record_handler<R26, XScale, Timed, Kind>()...};
}

template <bool R26, bool XScale, bool Timed>
const std::array<chain_fn, RECORD_KINDS> record_handlers<R26, XScale, Timed>::table =
    make_record_table<R26, XScale, Timed>(std::make_index_sequence<RECORD_KINDS>{});

}  // namespace arm_exec

#endif
