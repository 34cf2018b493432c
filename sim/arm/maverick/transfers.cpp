// Maverick register file, loads and stores, moves and comparisons between
// ARM and Maverick registers, and the "not implemented" exit.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/arm/core.h"
#include "sim/arm/maverick/maverick.h"
#include "sim/arm/maverick/views.h"

maverick_register maverick_registers[16];

namespace maverick {

// Constant initialization puts this value in place before host_order_known's initializer runs, so
// it can't overwrite what that finds. A static constructor in another file may run earlier still
// and then sees 1, the value for a little-endian host.
unsigned double_high_index = 1;

namespace {

// Data words already moved by the current two-word transfer, one counter
// per handler.
enum transfer_counter { ldc4, ldc5, stc4, stc5, counter_count };
// The counters belong to the process, not to a cpu_state, so two transfers through the same
// handler must not interleave. A finished two-word transfer leaves its counter at 2 until a call
// outside PHASE_DATA, a store with a null word or maverick_reset clears it.
uint32_t transfer_words[counter_count];

// The comma expression calls the check for its effect on double_high_index during static
// initialization; the bool itself carries no information.
[[maybe_unused]] const bool host_order_known = (mv_compute_host_endianness(), true);

constexpr uint32_t long_form_bit = 1u << 22;

// The word index of a two-word transfer's next word: the high half goes
// first on big-endian targets, the low half first on little-endian ones.
uint32_t next_word_index(const cpu_state *state, uint32_t &counter)
{
    // On a little-endian target counter 0 makes first true and high false, giving index 1, and the
    // next call gives index 0; a big-endian target gets 0, then 1. The increment also lets load
    // and store tell the first word from the second.
    bool first = (counter++ & 1) == 0;
    bool high = first == (state->big_endian != 0);
    return high ? 0 : 1;
}

// cfldrs and cfldrd (coprocessor 4), cfldr32 and cfldr64 (coprocessor 5).
uint32_t load(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t word, transfer_counter which,
              bool integer)
{
    uint32_t &counter = transfer_words[which];
    if (phase != PHASE_DATA) {
        // A call outside the data phase must come before each two-word transfer. Without it the
        // counter would go on from 2 to 3, and the first word would be answered with REPLY_DONE
        // instead of REPLY_MORE.
        counter = 0;
        return REPLY_DONE;
    }
    maverick_register &r = reg(crd(instruction));
    if ((instruction & long_form_bit) == 0) {
        // An integer word goes to words[1] and clears words[0], while a single float replaces
        // words[0] and leaves words[1] as it was.
        if (integer) {
            r.words[1] = word;
            r.words[0] = 0;
        } else {
            r.words[0] = word;
        }
        return REPLY_DONE;
    }
    r.words[next_word_index(state, counter)] = word;
    // A count of 1 means that just the first word since the reset has moved, so the caller has to
    // come back with the second.
    return counter == 1 ? REPLY_MORE : REPLY_DONE;
}

// cfstrs and cfstrd (coprocessor 4), cfstr32 and cfstr64 (coprocessor 5).
uint32_t store(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t *word, transfer_counter which,
               bool integer)
{
    uint32_t &counter = transfer_words[which];
    // A null word pointer counts as a reset too, which keeps the writes below from going through
    // it.
    if (phase != PHASE_DATA || word == nullptr) {
        counter = 0;
        return REPLY_DONE;
    }
    const maverick_register &r = reg(crd(instruction));
    if ((instruction & long_form_bit) == 0) {
        *word = r.words[integer ? 1 : 0];
        return REPLY_DONE;
    }
    *word = r.words[next_word_index(state, counter)];
    return counter == 1 ? REPLY_MORE : REPLY_DONE;
}

// Comparison results, laid out for an MRC to R15 (bits 31-28 become N Z C V).
constexpr uint32_t below = 1u << 31;
constexpr uint32_t equal = 1u << 30;
constexpr uint32_t above = 1u << 29;

// A NaN on either side fails all three tests and leaves the four flags clear, which sets it apart
// from every ordered result. The two zeros, -0 and +0, compare equal.
template <typename Float>
uint32_t compare_floats(Float a, Float b)
{
    if (a < b)
        return below;
    if (a == b)
        return equal;
    if (a > b)
        return above;
    return 0;  // unordered
}

// N Z C V of the subtraction a - b, for words or doublewords.
template <typename Word>
uint32_t compare_integers(Word a, Word b)
{
    // C is set when the subtraction needs no borrow, V when the operands differ in sign and the
    // difference has not the sign of a. For the words 0x80000000 and 1 the difference is
    // 0x7fffffff: N and Z are 0, C and V are 1, and the result is 0x30000000.
    constexpr unsigned top = sizeof(Word) * 8 - 1;
    Word difference = a - b;
    uint32_t n = static_cast<uint32_t>(difference >> top) & 1;
    uint32_t z = a == b;
    uint32_t c = a >= b;
    uint32_t v = static_cast<uint32_t>(((a ^ b) & (a ^ difference)) >> top) & 1;
    return n << 31 | z << 30 | c << 29 | v << 28;
}

// The signed shifts of the MCR shift moves: positive counts shift left,
// zero and negative ones arithmetically right by the magnitude.
uint32_t shift_word(uint32_t value, uint32_t count)
{
    // The count is a whole ARM register, so it is masked to stay below the word size, as C++
    // requires: 33 shifts left by 1, and 32 leaves the value alone. Negating it as unsigned cannot
    // overflow; -4 becomes 4.
    if (as_signed(count) >= 1)
        return value << (count & 31);
    return static_cast<uint32_t>(as_signed(value) >> ((0u - count) & 31));
}

uint64_t shift_doubleword(uint64_t value, uint32_t count)
{
    // The same rule with a mask of 63: a count of 40 really moves the bits by 40 here, where
    // shift_word would move them by 8.
    if (as_signed(count) >= 1)
        return value << (count & 63);
    return static_cast<uint64_t>(as_signed(value) >> ((0u - count) & 63));
}

// MCR and MRC operations by opc2; a null entry is an unknown opcode.
using move_in_fn = void (*)(uint32_t instruction, uint32_t value);
using move_out_fn = uint32_t (*)(uint32_t instruction);

// The other word keeps its value, so a double or 64-bit integer is moved in by two MCRs, in either
// order.
void write_int32(uint32_t instruction, uint32_t value) { set_int32(crn(instruction), value); }
void write_first(uint32_t instruction, uint32_t value) { reg(crn(instruction)).words[0] = value; }
void shift_int32(uint32_t instruction, uint32_t count)
{
    // CRm is the destination and CRn the source, unlike the data operations, which write CRd. The
    // ARM register supplies the count.
    set_int32(crm(instruction), shift_word(get_int32(crn(instruction)), count));
}
void shift_int64(uint32_t instruction, uint32_t count)
{
    set_int64(crm(instruction), shift_doubleword(get_int64(crn(instruction)), count));
}

uint32_t read_int32(uint32_t instruction) { return get_int32(crn(instruction)); }
uint32_t read_first(uint32_t instruction) { return reg(crn(instruction)).words[0]; }
uint32_t compare_singles(uint32_t instruction)
{
    return compare_floats(get_single(crn(instruction)), get_single(crm(instruction)));
}
uint32_t compare_doubles(uint32_t instruction)
{
    return compare_floats(get_double(crn(instruction)), get_double(crm(instruction)));
}
uint32_t compare_int32(uint32_t instruction)
{
    return compare_integers(get_int32(crn(instruction)), get_int32(crm(instruction)));
}
uint32_t compare_int64(uint32_t instruction)
{
    return compare_integers(get_int64(crn(instruction)), get_int64(crm(instruction)));
}

// Entries not listed are null by aggregate initialization, so opc2 values 3 to 7 end in
// unknown_opcode. Both cfmvdhr and cfmvsr use write_first because a single float and the high half
// of a double share words[0].
constexpr move_in_fn mcr4_moves[8] = {
    write_int32,  // 0 cfmvdlr
    write_first,  // 1 cfmvdhr
    write_first,  // 2 cfmvsr
};
constexpr move_in_fn mcr5_moves[8] = {
    write_int32,  // 0 cfmv64lr
    write_first,  // 1 cfmv64hr
    shift_int32,  // 2 cfrshl32
    shift_int64,  // 3 cfrshl64
};
constexpr move_out_fn mrc4_moves[8] = {
    read_int32,       // 0 cfmvrdl
    read_first,       // 1 cfmvrdh
    read_first,       // 2 cfmvrs
    nullptr,          // 3
    compare_singles,  // 4 cfcmps
    compare_doubles,  // 5 cfcmpd
};
constexpr move_out_fn mrc5_moves[8] = {
    read_int32,     // 0 cfmvr64l
    read_first,     // 1 cfmvr64h
    nullptr,        // 2
    nullptr,        // 3
    compare_int32,  // 4 cfcmp32
    compare_int64,  // 5 cfcmp64
};

uint32_t move_in(const move_in_fn (&moves)[8], const char *handler, uint32_t instruction, uint32_t value)
{
    move_in_fn move = moves[opc2(instruction)];
    // unknown_opcode never returns, so the call below cannot go through a null pointer.
    if (move == nullptr)
        unknown_opcode(handler, instruction);
    move(instruction, value);
    return REPLY_DONE;
}

uint32_t move_out(const move_out_fn (&moves)[8], const char *handler, uint32_t instruction, uint32_t *value)
{
    move_out_fn move = moves[opc2(instruction)];
    if (move == nullptr)
        unknown_opcode(handler, instruction);
    // The operation runs even when the caller passes no place for the result, which is then
    // dropped.
    uint32_t result = move(instruction);
    if (value != nullptr)
        *value = result;
    return REPLY_DONE;
}

// Both name tables are indexed by opc2; their handlers test for values below 6 before the lookup
// and send 6 and 7 to unknown_opcode.
constexpr const char *mcr6_names[6] = {"cfmv32al", "cfmv32am", "cfmv32ah", "cfmv32a", "cfmv64a", "cfmv32sc"};
constexpr const char *mrc6_names[6] = {"cfmval32", "cfmvam32", "cfmvah32", "cfmva32", "cfmva64", "cfmvsc32"};

}  // namespace

void unknown_opcode(const char *handler, uint32_t instruction)
{
    std::fprintf(stderr, "unknown opcode in %s 0x%x\n", handler, instruction);
    mv_not_implemented("unknown");
}

}  // namespace maverick

using namespace maverick;

void mv_compute_host_endianness()
{
    int32_t ints[2];
    double three = 3.0;
    std::memcpy(ints, &three, sizeof ints);
    // 3.0 is 0x4008000000000000, so its low half is zero and its high half is not: a zero first
    // word means that the high half comes second.
    if (ints[0] == 0) {
        double_high_index = 1;
        return;
    }
    // A host that keeps the high half first has the low half, all zero for
    // 3.0, second.
    if (ints[1] != 0) {
        std::fprintf(stderr, "%s:%d: assertion failed: conv.ints[1] == 0\n", __FILE__, __LINE__);
        std::abort();
    }
    double_high_index = 0;
}

void mv_not_implemented(const char *name)
{
    std::fprintf(stderr, "Cirrus instruction '%s' not implemented.\n", name);
    std::fprintf(stderr, "aborting!\n");
    std::exit(1);
}

uint32_t DSPLDC4(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t word)
{
    // The last argument matters just for the one-word form, where false selects words[0] and true
    // words[1].
    return load(state, phase, instruction, word, ldc4, false);
}

uint32_t DSPLDC5(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t word)
{
    return load(state, phase, instruction, word, ldc5, true);
}

uint32_t DSPSTC4(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t *word)
{
    return store(state, phase, instruction, word, stc4, false);
}

uint32_t DSPSTC5(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t *word)
{
    return store(state, phase, instruction, word, stc5, true);
}

uint32_t DSPMCR4(cpu_state *, uint32_t, uint32_t instruction, uint32_t value)
{
    return move_in(mcr4_moves, "DSPMCR4", instruction, value);
}

uint32_t DSPMCR5(cpu_state *, uint32_t, uint32_t instruction, uint32_t value)
{
    return move_in(mcr5_moves, "DSPMCR5", instruction, value);
}

uint32_t DSPMCR6(cpu_state *, uint32_t, uint32_t instruction, uint32_t)
{
    uint32_t op = opc2(instruction);
    if (op < 6)
        mv_not_implemented(mcr6_names[op]);
    unknown_opcode("DSPMCR6", instruction);
}

uint32_t DSPMRC4(cpu_state *, uint32_t, uint32_t instruction, uint32_t *value)
{
    return move_out(mrc4_moves, "DSPMRC4", instruction, value);
}

uint32_t DSPMRC5(cpu_state *, uint32_t, uint32_t instruction, uint32_t *value)
{
    return move_out(mrc5_moves, "DSPMRC5", instruction, value);
}

uint32_t DSPMRC6(cpu_state *, uint32_t, uint32_t instruction, uint32_t *)
{
    uint32_t op = opc2(instruction);
    if (op < 6)
        mv_not_implemented(mrc6_names[op]);
    unknown_opcode("DSPMRC6", instruction);
}

uint32_t maverick_fetch_register(uint32_t number, uint8_t *buffer)
{
    if (number > 15)
        return 0;
    std::memcpy(buffer, maverick_registers[number].words, sizeof maverick_registers[number].words);
    return 8;
}

uint32_t maverick_store_register(uint32_t number, const uint8_t *buffer)
{
    if (number > 15)
        return 0;
    std::memcpy(maverick_registers[number].words, buffer, sizeof maverick_registers[number].words);
    return 8;
}

void maverick_reset()
{
    // double_high_index is left alone, since it describes the host and not the simulated unit.
    std::memset(maverick_registers, 0, sizeof maverick_registers);
    std::memset(transfer_words, 0, sizeof transfer_words);
}
