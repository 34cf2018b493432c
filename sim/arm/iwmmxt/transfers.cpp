// iWMMXt register files, the classification of offered instructions, the
// loads and stores (WLDR/WSTR and the control-register word forms), the
// two-register transfers (TMCRR, TMRRC), the simulator-interface register
// access and the coprocessor slot handlers.
#include <cstdio>
#include <cstring>

#include "sim/arm/iwmmxt/internal.h"

iwmmxt_register_file iwmmxt_registers = {{}, {IWMMXT_ID}};

using namespace iwmmxt;

namespace {

// An IWMMXT_* status as the executor's answer; a refusal is the undefined
// instruction.
uint32_t conclude(cpu_state *state, uint32_t instruction, uint32_t status)
{
    if (status == IWMMXT_DECLINED)
        return 0;
    if (status == IWMMXT_REFUSED)
        undefined_instruction(state, instruction);
    return 1;
}

uint32_t move_to_coprocessor(cpu_state *state, uint32_t instruction)
{
    const uint32_t low = field::rd(instruction), high = field::rn(instruction);
    if (!access_allowed() || low == 15 || high == 15)
        return IWMMXT_REFUSED;
    set_data(field::crm(instruction), uint64_t{state->regs[high]} << 32 | state->regs[low]);
    mark_data_written();
    return IWMMXT_DONE;
}

uint32_t move_from_coprocessor(cpu_state *state, uint32_t instruction)
{
    const uint32_t low = field::rd(instruction), high = field::rn(instruction);
    if (!access_allowed() || low == 15 || high == 15 || (instruction & 0xff0) != 0)
        return IWMMXT_REFUSED;
    const uint64_t value = get_data(field::crm(instruction));
    state->regs[high] = static_cast<uint32_t>(value >> 32);
    state->regs[low] = static_cast<uint32_t>(value);
    return IWMMXT_DONE;
}

// The data abort of one transfer. The unit enters it itself for misaligned
// addresses and after an access that recorded an abort in `aborted` (the
// XScale alignment check does so); a transfer enters it once whatever the
// number of causes, so that the saved status and link stay those of the
// transfer.
class transfer_abort {
public:
    explicit transfer_abort(cpu_state *state) : state_(state) {}

    void enter()
    {
        if (entered_)
            return;
        entered_ = true;
        enter_exception(state_, VECTOR_DATA_ABORT);
    }

    // After the accesses: the abort that one of them recorded, else the
    // transfer's internal cycles.
    void finish(uint32_t cycles)
    {
        if (state_->aborted != 0) {
            enter();
            state_->aborted = 0;
        } else if (cycles != 0) {
            add_internal_cycles(state_, cycles);
        }
    }

    // The alignment rule of halfword and word transfers: a misaligned
    // address enters the abort when alignment checking is on and the
    // transfer goes on with it; without checking its low bits are cleared.
    uint32_t align(uint32_t address, uint32_t low_bits)
    {
        if ((address & low_bits) == 0)
            return address;
        if (!alignment_checking())
            return address & ~low_bits;
        enter();
        return address;
    }

    // A doubleword transfer from an address that is no multiple of 8 is
    // reported and enters the abort; it goes on with the same address.
    void check_doubleword(uint32_t address, const char *what)
    {
        if ((address & 7) == 0)
            return;
        std::fprintf(stderr, "iWMMXt: At addr 0x%x: Unaligned double word %s 0x%x\n", (state_->regs[15] - 8) & ~3u,
                     what, address);
        enter();
    }

private:
    cpu_state *state_;
    bool entered_ = false;
};

uint32_t load_word(cpu_state *state, transfer_abort &abort, uint32_t address)
{
    const uint32_t word = load_word_n(state, abort.align(address, 3));
    abort.finish(1);
    return word;
}

void store_word(cpu_state *state, transfer_abort &abort, uint32_t address, uint32_t word)
{
    store_word_n(state, abort.align(address, 3), word);
    abort.finish(0);
}

// Transfer forms by bit 8 and bit 22.
enum transfer_form { form_byte, form_half, form_word, form_doubleword };

transfer_form form_of(uint32_t instruction)
{
    return static_cast<transfer_form>((bit(instruction, 8) ? 2 : 0) | (bit(instruction, 22) ? 1 : 0));
}

bool control_register_form(uint32_t instruction) { return field::cond(instruction) == 15; }

void load(cpu_state *state, uint32_t instruction, uint32_t address)
{
    const uint32_t d = field::crd(instruction);
    transfer_abort abort(state);
    if (control_register_form(instruction)) {
        control(d) = load_word(state, abort, address);
        mark_data_written();
        return;
    }
    uint64_t value = 0;
    switch (form_of(instruction)) {
    case form_byte:
        value = load_byte(state, address);
        abort.finish(1);
        break;
    case form_half:
        value = load_half(state, abort.align(address, 1));
        abort.finish(1);
        break;
    case form_word: value = load_word(state, abort, address); break;
    case form_doubleword: {
        abort.check_doubleword(address, "load from");
        uint32_t high, low;
        if (state->big_endian) {
            high = load_word_n(state, address);
            low = load_word_n(state, address + 4);
        } else {
            high = load_word_n(state, address + 4);
            low = load_word_n(state, address);
        }
        abort.finish(2);
        value = uint64_t{high} << 32 | low;
        break;
    }
    }
    set_data(d, value);
    mark_data_written();
}

void store(cpu_state *state, uint32_t instruction, uint32_t address)
{
    const uint32_t d = field::crd(instruction);
    transfer_abort abort(state);
    if (control_register_form(instruction)) {
        store_word(state, abort, address, control(d));
        return;
    }
    const uint64_t value = get_data(d);
    const auto low = static_cast<uint32_t>(value), high = static_cast<uint32_t>(value >> 32);
    switch (form_of(instruction)) {
    case form_byte:
        store_byte(state, address, low & 0xff);
        abort.finish(0);
        break;
    case form_half:
        store_half(state, abort.align(address, 1), low & 0xffff);
        abort.finish(0);
        break;
    case form_word: store_word(state, abort, address, low); break;
    case form_doubleword:
        abort.check_doubleword(address, "store to");
        if (state->big_endian) {
            store_word_n(state, address + 4, low);
            store_word_n(state, address, high);
        } else {
            store_word_n(state, address, low);
            store_word_n(state, address + 4, high);
        }
        abort.finish(2);
        break;
    }
}

}  // namespace

uint32_t iwmmxt_execute(cpu_state *state, uint32_t instruction)
{
    if ((instruction & 0x0f000000) == 0x0e000000)
        return conclude(state, instruction, iwmmxt_decode(state, instruction));
    if ((instruction & 0x0e000000) != 0x0c000000)
        return 0;
    if ((instruction & 0x01f00ff0) == 0x00400000)  // MCRR p0, 0
        return conclude(state, instruction, move_to_coprocessor(state, instruction));
    if (field::cp_num(instruction) > 1)
        return 0;
    if ((instruction & 0x01f00000) == 0x00500000)  // MRRC
        return conclude(state, instruction, move_from_coprocessor(state, instruction));
    if (!access_allowed())
        return conclude(state, instruction, IWMMXT_REFUSED);
    bool refused = false;
    const uint32_t address = iwmmxt_transfer_address(state, instruction, &refused);
    if (refused)
        return conclude(state, instruction, IWMMXT_REFUSED);
    if (bit(instruction, 20))
        load(state, instruction, address);
    else
        store(state, instruction, address);
    return 1;
}

uint32_t iwmmxt_transfer_address(cpu_state *state, uint32_t instruction, bool *refused)
{
    const uint32_t n = field::rn(instruction);
    const uint32_t base = state->regs[n];
    const uint32_t offset = bit(instruction, 8) ? field::imm8(instruction) << 2 : field::imm8(instruction);
    const bool pre = bit(instruction, 24), up = bit(instruction, 23), write_back = bit(instruction, 21);
    const uint32_t moved = up ? base + offset : base - offset;
    *refused = false;
    if (write_back) {
        if (n == 15) {
            *refused = true;
        } else {
            state->regs[n] = moved;
        }
    } else if (!pre && !up) {
        *refused = true;
    }
    return pre ? moved : base;
}

uint32_t iwmmxt_load_word(cpu_state *state, uint32_t address)
{
    transfer_abort abort(state);
    return load_word(state, abort, address);
}

void iwmmxt_store_word(cpu_state *state, uint32_t address, uint32_t word)
{
    transfer_abort abort(state);
    store_word(state, abort, address, word);
}

uint32_t iwmmxt_fetch_register(uint32_t number, uint8_t *buffer)
{
    if (number < 16) {
        std::memcpy(buffer, iwmmxt_registers.data[number], sizeof iwmmxt_registers.data[number]);
        return sizeof iwmmxt_registers.data[number];
    }
    if (number < 32) {
        std::memcpy(buffer, &iwmmxt_registers.control[number - 16], sizeof(uint32_t));
        return sizeof(uint32_t);
    }
    return 0;
}

uint32_t iwmmxt_store_register(uint32_t number, const uint8_t *buffer)
{
    if (number < 16) {
        std::memcpy(iwmmxt_registers.data[number], buffer, sizeof iwmmxt_registers.data[number]);
        return sizeof iwmmxt_registers.data[number];
    }
    if (number < 32) {
        std::memcpy(&iwmmxt_registers.control[number - 16], buffer, sizeof(uint32_t));
        return sizeof(uint32_t);
    }
    return 0;
}

uint32_t iwmmxt_ldc(cpu_state *, uint32_t, uint32_t, uint32_t) { return REPLY_CANNOT; }
uint32_t iwmmxt_stc(cpu_state *, uint32_t, uint32_t, uint32_t *) { return REPLY_CANNOT; }
uint32_t iwmmxt_mrc(cpu_state *, uint32_t, uint32_t, uint32_t *) { return REPLY_CANNOT; }
uint32_t iwmmxt_mcr(cpu_state *, uint32_t, uint32_t, uint32_t) { return REPLY_CANNOT; }
uint32_t iwmmxt_cdp(cpu_state *, uint32_t, uint32_t) { return REPLY_CANNOT; }

void iwmmxt_reset()
{
    std::memset(&iwmmxt_registers, 0, sizeof iwmmxt_registers);
    iwmmxt_registers.control[IWMMXT_WCID] = IWMMXT_ID;
}
