// Coprocessor dispatch: the phase/reply protocol between the core and the
// units of copro_interface.
#include "sim/arm/copro_dispatch.h"

#include "sim/arm/exceptions.h"
#include "sim/arm/external.h"
#include "sim/arm/fields.h"
#include "sim/arm/memory.h"
#include "sim/arm/modes.h"
#include "sim/arm/run.h"
#include "sim/arm/transfer_rules.h"

namespace {

// XScale: coprocessors 0-13 are reachable only while their bit of the
// coprocessor-access register is set.
bool access_refused(cpu_state *state, uint32_t cp)
{
    return state->has_xscale && cp <= 13 && ((xscale_cp15_read(15, 0, 1) >> cp) & 1) == 0;
}

// Calls the handler until it stops answering busy, spending one internal
// cycle per busy answer. When an interrupt is taken during the wait the
// handler is told so, `interrupted` is set and the instruction is abandoned.
// The wait polls no events, so when no interrupt is taken in one round none
// is in the rounds after it: the rounds that the unit announced in
// `busy_rounds` are spent at once, with the same cycles.
template <typename Call>
uint32_t wait_while_busy(cpu_state *state, Call call, bool &interrupted)
{
    interrupted = false;
    state->busy_rounds = 0;
    uint32_t reply = call(PHASE_FIRST);
    while (reply == REPLY_BUSY) {
        const uint32_t rounds = state->busy_rounds;
        state->busy_rounds = 0;
        add_internal_cycles(state, 1);
        if (check_interrupts(state)) {
            call(PHASE_INTERRUPT);
            interrupted = true;
            return reply;
        }
        if (rounds > 1)
            add_internal_cycles(state, rounds - 1);
        reply = call(PHASE_BUSY);
    }
    return reply;
}

// A refused LDC or STC whose address was already found faulty takes that
// fault instead of the undefined instruction.
void refuse_transfer(cpu_state *state, uint32_t instruction)
{
    if (state->aborted != ABORT_NONE)
        take_transfer_abort(state);
    else
        undefined_instruction(state, instruction);
}

void finish_transfer(cpu_state *state)
{
    if (state->abort_line || state->aborted != ABORT_NONE)
        take_transfer_abort(state);
}

// The coprocessor transfers apply the 26-bit address rules in both builds.
void check_data_address(cpu_state *state, uint32_t address) { check_load_address_26(state, address); }
void check_store_address(cpu_state *state, uint32_t address) { check_store_address_26(state, address); }

void write_back_base(cpu_state *state, uint32_t instruction)
{
    if (field::bit(instruction, 21))  // W
        state->regs[field::rn(instruction)] = state->writeback_base;
}

// Slots are filled for every number once a variant is selected; an empty one
// (no variant yet) answers as a number without a unit does.
uint32_t cannot_ldc(cpu_state *, uint32_t, uint32_t, uint32_t) { return REPLY_CANNOT; }
uint32_t cannot_stc(cpu_state *, uint32_t, uint32_t, uint32_t *) { return REPLY_CANNOT; }
uint32_t cannot_cdp(cpu_state *, uint32_t, uint32_t) { return REPLY_CANNOT; }

template <typename Fn>
Fn slot_or(Fn slot, Fn fallback)
{
    return slot != nullptr ? slot : fallback;
}

enum class start_result { go_on, access_refused, interrupted, cannot };

// The steps every coprocessor instruction starts with: access check (whose
// refusal enters the undefined-instruction exception, its answer kept in
// `entry`), the address check of LDC and STC, the first call and the busy
// wait.
template <typename Call>
start_result start_instruction(cpu_state *state, uint32_t instruction, Call call, uint32_t &entry,
                               void (*check_address)(cpu_state *, uint32_t) = nullptr, uint32_t address = 0)
{
    if (access_refused(state, field::cp_num(instruction))) {
        entry = enter_exception(state, VECTOR_UNDEFINED);
        return start_result::access_refused;
    }
    if (check_address != nullptr)
        check_address(state, address);
    bool interrupted;
    uint32_t reply = wait_while_busy(state, call, interrupted);
    if (interrupted)
        return start_result::interrupted;
    return reply == REPLY_CANNOT ? start_result::cannot : start_result::go_on;
}

}  // namespace

void copro_cdp(cpu_state *state, uint32_t instruction)
{
    copro_cdp_fn handler = slot_or(state->copro.cdp[field::cp_num(instruction)], cannot_cdp);
    uint32_t entry;
    auto call = [&](uint32_t phase) { return handler(state, phase, instruction); };
    start_result started = start_instruction(state, instruction, call, entry);
    if (started == start_result::cannot)
        undefined_instruction(state, instruction);
    if (started == start_result::go_on)
        state->next_action |= NEXT_NONSEQ;
}

uint32_t copro_mrc(cpu_state *state, uint32_t instruction)
{
    copro_mrc_fn handler = slot_or(state->copro.mrc[field::cp_num(instruction)], cannot_stc);
    uint32_t value = 0;
    uint32_t entry = 0;
    auto call = [&](uint32_t phase) {
        return handler(state, phase, instruction, phase == PHASE_INTERRUPT ? nullptr : &value);
    };
    switch (start_instruction(state, instruction, call, entry)) {
    case start_result::access_refused: return entry;
    case start_result::interrupted: return 0;
    case start_result::cannot:
        // The flags as they stand after the entry: a refused MRC to R15
        // leaves N, Z, C and V unchanged.
        undefined_instruction(state, instruction);
        return flags_nzcv(state) << 28 | state->flag_q << 27;
    case start_result::go_on: break;
    }
    advance_pc_before_store(state);
    add_copro_cycles(state, 1);
    add_internal_cycles(state, 1);
    return value;
}

void copro_mcr(cpu_state *state, uint32_t instruction, uint32_t value)
{
    copro_mcr_fn handler = slot_or(state->copro.mcr[field::cp_num(instruction)], cannot_ldc);
    uint32_t entry;
    auto call = [&](uint32_t phase) {
        return handler(state, phase, instruction, phase == PHASE_INTERRUPT ? 0 : value);
    };
    start_result started = start_instruction(state, instruction, call, entry);
    if (started == start_result::cannot)
        undefined_instruction(state, instruction);
    if (started != start_result::go_on)
        return;
    advance_pc_before_store(state);
    add_copro_cycles(state, 1);
}

// LDC and STC: a refusal after an address fault takes that fault instead.
template <typename Call>
static bool begin_transfer(cpu_state *state, uint32_t instruction, uint32_t address,
                           void (*check_address)(cpu_state *, uint32_t), Call call)
{
    uint32_t entry;
    start_result started = start_instruction(state, instruction, call, entry, check_address, address);
    if (started == start_result::cannot)
        refuse_transfer(state, instruction);
    return started == start_result::go_on;
}

void copro_ldc(cpu_state *state, uint32_t instruction, uint32_t address)
{
    copro_ldc_fn handler = slot_or(state->copro.ldc[field::cp_num(instruction)], cannot_ldc);
    auto call = [&](uint32_t phase) { return handler(state, phase, instruction, 0); };
    if (!begin_transfer(state, instruction, address, check_data_address, call))
        return;
    handler(state, PHASE_TRANSFER, instruction, 0);
    uint32_t word = load_word_n(state, address);
    advance_pc_before_store(state);
    write_back_base(state, instruction);
    while (handler(state, PHASE_DATA, instruction, word) == REPLY_MORE) {
        address += 4;
        word = load_word_n(state, address);
    }
    finish_transfer(state);
}

void copro_stc(cpu_state *state, uint32_t instruction, uint32_t address)
{
    copro_stc_fn handler = slot_or(state->copro.stc[field::cp_num(instruction)], cannot_stc);
    uint32_t word = 0;
    auto call = [&](uint32_t phase) {
        return handler(state, phase, instruction, phase == PHASE_INTERRUPT ? nullptr : &word);
    };
    if (!begin_transfer(state, instruction, address, check_store_address, call))
        return;
    check_store_address(state, address);
    advance_pc_before_store(state);
    write_back_base(state, instruction);
    for (;;) {
        uint32_t reply = handler(state, PHASE_DATA, instruction, &word);
        store_word_n(state, address, word);
        if (reply != REPLY_MORE)
            break;
        address += 4;
    }
    finish_transfer(state);
}
