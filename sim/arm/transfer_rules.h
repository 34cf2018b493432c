// The machine's rules for data transfers, in one place for every transfer
// that applies them (the executors' loads, stores and swaps, and the
// coprocessor LDC and STC): the 26-bit address checks, the fault each one
// records in `aborted`, the exception that fault takes, and the way
// processors before ARMv4 advance the PC before their accesses.
#ifndef SIM_ARM_TRANSFER_RULES_H
#define SIM_ARM_TRANSFER_RULES_H

#include <cstdint>

#include "sim/arm/cpu_state.h"
#include "sim/arm/exceptions.h"
#include "sim/arm/modes.h"
#include "sim/arm/run.h"

// The executors run these on every transfer: always inlined.
#if defined(__GNUC__)
#define TRANSFER_RULE inline __attribute__((always_inline))
#else
#define TRANSFER_RULE inline
#endif

// What `aborted` holds: the vector of the exception the transfer takes once
// its accesses are over.
inline constexpr uint32_t ABORT_NONE = 0;
inline constexpr uint32_t ABORT_DATA = VECTOR_DATA_ABORT;
inline constexpr uint32_t ABORT_ADDRESS = VECTOR_ADDRESS;

// Lowest data address that a processor without 32-bit data space refuses.
inline constexpr uint32_t DATA26_LIMIT = 0x4000000;

// The 26-bit address exception: a data address of 64 MiB or more while the
// data space is 26 bits wide.
TRANSFER_RULE bool beyond_26bit_data_space(const cpu_state *state, uint32_t address)
{
    return address >= DATA26_LIMIT && !state->data32;
}

// The 26-bit data abort: a store into the exception vectors (below 32) from
// a 26-bit mode of a processor whose program space is 32 bits wide.
TRANSFER_RULE bool store_into_vectors_aborts(const cpu_state *state, uint32_t address)
{
    return address < 32 && is_26bit_mode(state->cur_mode) && state->prog32;
}

// The checks of a load: records the address exception.
TRANSFER_RULE void check_load_address_26(cpu_state *state, uint32_t address)
{
    if (beyond_26bit_data_space(state, address))
        state->aborted = ABORT_ADDRESS;
}

// The checks of a store or swap: records the fault and answers true when
// the access must not store.
TRANSFER_RULE bool check_store_address_26(cpu_state *state, uint32_t address)
{
    if (beyond_26bit_data_space(state, address)) {
        state->aborted = ABORT_ADDRESS;
        return true;
    }
    if (store_into_vectors_aborts(state, address)) {
        state->aborted = ABORT_DATA;
        return true;
    }
    return false;
}

// The exception of a faulted transfer: the address exception when that is
// what was recorded, the data abort otherwise (an external abort included).
TRANSFER_RULE void take_transfer_abort(cpu_state *state)
{
    enter_exception(state, state->aborted == ABORT_ADDRESS ? VECTOR_ADDRESS : VECTOR_DATA_ABORT);
}

// PC advance before a store's accesses: processors before ARMv4 have R15
// one instruction further on by then (a stored R15 shows it); ARMv4 and
// later only mark the next fetch non-sequential.
TRANSFER_RULE void advance_pc_before_store(cpu_state *state)
{
    if (state->arch_v4) {
        state->next_action |= NEXT_NONSEQ;
    } else {
        state->regs[15] += instruction_size;
        state->next_action |= NEXT_NONSEQ | NEXT_PC_ADVANCED;
    }
}

// The same advance before a load's accesses (the fetch stays sequential).
TRANSFER_RULE void advance_pc_before_load(cpu_state *state)
{
    if (!state->arch_v4) {
        state->regs[15] += instruction_size;
        state->next_action |= NEXT_PC_ADVANCED;
    }
}

#endif
