// Modes, register banks and status words.
#include "sim/arm/modes.h"

#include "sim/arm/run.h"

// Indexed by mode number. The 26-bit modes 0-3 use the same banks as 16-19, and mode 31 uses the
// User bank, so a change such as 3 to 19 or 16 to 31 moves no registers.
const uint8_t mode_bank_table[32] = {
    BANK_USER,    BANK_FIQ,     BANK_IRQ,     BANK_SVC,     BANK_INVALID, BANK_INVALID, BANK_INVALID, BANK_INVALID,
    BANK_INVALID, BANK_INVALID, BANK_INVALID, BANK_INVALID, BANK_INVALID, BANK_INVALID, BANK_INVALID, BANK_INVALID,
    BANK_USER,    BANK_FIQ,     BANK_IRQ,     BANK_SVC,     BANK_INVALID, BANK_INVALID, BANK_INVALID, BANK_ABORT,
    BANK_INVALID, BANK_INVALID, BANK_INVALID, BANK_UNDEF,   BANK_INVALID, BANK_INVALID, BANK_INVALID, BANK_USER,
};

// Where register n of a mode other than the current one lives: R0-R7 and R15
// are shared and live; R8-R12 are shared by every bank except FIQ (and the
// invalid bank, whose registers never survive), and while FIQ mode is current
// the others' R8-R12 wait in row 0; R13 and R14 are in the mode's own row.
static uint32_t *other_mode_reg(cpu_state *state, uint32_t bank, uint32_t n)
{
    if (n < 8 || n == 15)
        return &state->regs[n];
    // Only 8 to 14 get here. The last line below therefore handles just R8-R12 of a bank that
    // shares them, which are live unless FIQ mode has displaced them.
    if (n >= 13 || bank == BANK_FIQ || bank == BANK_INVALID)
        return &state->banked_regs[bank][n];
    return state->cur_bank == BANK_FIQ ? &state->banked_regs[BANK_USER][n] : &state->regs[n];
}

// Returns a pointer, so get_mode_reg and set_mode_reg share one lookup. Banks are compared as well
// as modes: asking for mode 31's R13 while in mode 16 must give the live register, because the
// banked row is stale while its bank is current.
static uint32_t *mode_reg(cpu_state *state, uint32_t mode, uint32_t n)
{
    n &= 15;
    mode &= 0x1f;
    uint32_t bank = mode_bank(mode);
    if (mode == state->cur_mode || bank == state->cur_bank)
        return &state->regs[n];
    return other_mode_reg(state, bank, n);
}

uint32_t get_mode_reg(cpu_state *state, uint32_t mode, uint32_t n) { return *mode_reg(state, mode, n); }

void set_mode_reg(cpu_state *state, uint32_t mode, uint32_t n, uint32_t value) { *mode_reg(state, mode, n) = value; }

uint32_t get_pc(cpu_state *state)
{
    // In a 26-bit mode regs[15] also carries status bits, which are masked off here.
    return is_26bit_mode(state->cur_mode) ? state->regs[15] & R15_PC_MASK_26 : state->regs[15];
}

uint32_t get_next_pc(cpu_state *state)
{
    uint32_t next = state->regs[15] + instruction_size;
    return is_26bit_mode(state->cur_mode) ? next & R15_PC_MASK_26 : next;
}

void set_pc(cpu_state *state, uint32_t address)
{
    // A 26-bit R15 keeps its flags, interrupt masks and mode; only the address part is replaced.
    if (is_26bit_mode(state->cur_mode))
        state->regs[15] = (address & R15_PC_MASK_26) | (state->regs[15] & R15_PSR_MASK_26);
    else
        state->regs[15] = address & ~3u;
    state->next_action |= NEXT_REFILL;
}

uint32_t get_r15_psr(cpu_state *state)
{
    // The status bits come from the split fields instead of regs[15], whose copy need not follow
    // each flag change.
    if (is_26bit_mode(state->cur_mode))
        return (state->regs[15] & R15_PC_MASK_26) | psr_bits_26(state);
    return state->regs[15];
}

void set_r15(cpu_state *state, uint32_t value)
{
    if (is_26bit_mode(state->cur_mode)) {
        // The whole word must be in regs[15] first, since r15_changed unpacks the flags, interrupt
        // masks and mode from there.
        state->regs[15] = value;
        r15_changed(state);
    } else {
        state->regs[15] = value & ~3u;
    }
    state->next_action |= NEXT_REFILL;
}

static void change_mode(cpu_state *state, uint32_t new_mode)
{
    state->cur_mode = switch_mode(state, state->cur_mode, new_mode);
    // The low two bits are zero only for modes such as 0 and 16. Mode 31 counts as privileged
    // although it shares the User bank.
    state->privileged = (new_mode & 3) != 0;
}

void r15_changed(cpu_state *state)
{
    uint32_t r15 = state->regs[15];
    if ((r15 & 3) != state->cur_mode)
        change_mode(state, r15 & 3);
    state->int_mask = (r15 >> 26) & 3;
    state->flag_n = (r15 >> 31) & 1;
    state->flag_z = (r15 >> 30) & 1;
    state->flag_c = (r15 >> 29) & 1;
    state->flag_v = (r15 >> 28) & 1;
}

uint32_t get_cpsr(cpu_state *state)
{
    // The parts cannot overlap, because cpsr_changed leaves only bits 8-26 in `cpsr_rest`. With Z
    // and C set, both interrupt masks set, mode 19 and the rest zero, the result is 0x600000d3.
    return flags_nzcv(state) << 28 | state->flag_q << 27 | state->cpsr_rest | (state->int_mask & 3) << 6 |
           state->thumb << 5 | state->cur_mode;
}

void set_cpsr(cpu_state *state, uint32_t word)
{
    state->cpsr_rest = word;
    cpsr_changed(state);
}

// Expects a complete status word in `cpsr_rest`, splits it into the fields and leaves only bits
// 8-26 behind. A second call without storing a full word again would read the flags, masks and
// mode as zero.
void cpsr_changed(cpu_state *state)
{
    uint32_t word = state->cpsr_rest;
    // Without 32-bit program space only the top five flags, the two interrupt masks and two mode
    // bits survive, so mode 0x13 becomes 3.
    if (!state->prog32)
        word &= 0xf80000c3;
    uint32_t old_mode = state->cur_mode;
    uint32_t new_mode = word & 0x1f;
    if (new_mode != old_mode)
        change_mode(state, new_mode);

    state->flag_n = (word >> 31) & 1;
    state->flag_z = (word >> 30) & 1;
    state->flag_c = (word >> 29) & 1;
    state->flag_v = (word >> 28) & 1;
    state->flag_q = (word >> 27) & 1;
    state->int_mask = (word >> 6) & 3;
    state->thumb = (word >> 5) & 1;
    state->cpsr_rest = word & 0x07ffff00;

    bool was26 = is_26bit_mode(old_mode);
    bool is26 = is_26bit_mode(new_mode);
    // Crossing between 26-bit and 32-bit modes sets run_mode so that the executor returns and
    // run_until_stop picks the other one. R15 sheds its status bits on the way out.
    if (was26 && !is26) {
        state->regs[15] &= R15_PC_MASK_26;
        state->run_mode = RUN_MODE_CHANGE_MODE;
    } else if (is26) {
        if (!was26)
            state->run_mode = RUN_MODE_CHANGE_MODE;
        // Must follow the field updates above, since psr_bits_26 reads them. It also runs when the
        // mode stays 26-bit, to bring the new flags into R15.
        state->regs[15] = (state->regs[15] & R15_PC_MASK_26) | psr_bits_26(state);
    }
}

void write_cpsr_fields(cpu_state *state, uint32_t mask, uint32_t value)
{
    // Starting from the current word lets the unselected bytes pass through cpsr_changed
    // unaltered.
    uint32_t word = get_cpsr(state);
    uint32_t keep = 0xffffffff;
    // Mask bits 16-19 select bytes 0-3, but User mode reaches only the flag byte: mask 0x00090000
    // there gives keep 0x00ffffff, so mode and interrupt masks stay.
    if (state->cur_mode != MODE_USER && state->cur_mode != MODE_USER26) {
        if (mask & (1u << 16))
            keep &= ~0x000000ffu;
        if (mask & (1u << 17))
            keep &= ~0x0000ff00u;
        if (mask & (1u << 18))
            keep &= ~0x00ff0000u;
    }
    if (mask & (1u << 19))
        keep &= ~0xff000000u;
    state->cpsr_rest = (word & keep) | (value & ~keep);
    cpsr_changed(state);
}

static bool bank_has_spsr(uint32_t bank) { return bank != BANK_USER && bank != BANK_INVALID; }

uint32_t get_spsr(cpu_state *state, uint32_t mode)
{
    uint32_t bank = mode_bank(mode);
    // User and invalid banks have no saved word, so reads answer the current CPSR, while set_spsr
    // and write_spsr_fields ignore writes.
    return bank_has_spsr(bank) ? state->spsr_by_bank[bank] : get_cpsr(state);
}

void set_spsr(cpu_state *state, uint32_t mode, uint32_t word)
{
    uint32_t bank = mode_bank(mode);
    if (bank_has_spsr(bank))
        state->spsr_by_bank[bank] = word;
}

void write_spsr_fields(cpu_state *state, uint32_t mask, uint32_t value)
{
    uint32_t bank = state->cur_bank;
    if (!bank_has_spsr(bank))
        return;
    // Mask bits 16 and 19 together build 0xff0000ff.
    uint32_t replace = 0;
    for (uint32_t byte = 0; byte < 4; byte++)
        if (mask & (1u << (16 + byte)))
            replace |= 0xffu << (8 * byte);
    state->spsr_by_bank[bank] = (state->spsr_by_bank[bank] & ~replace) | (value & replace);
}

static void copy_regs(uint32_t *to, const uint32_t *from, uint32_t first, uint32_t last)
{
    for (uint32_t n = first; n <= last; n++)
        to[n] = from[n];
}

static void clear_regs(uint32_t *regs, uint32_t first, uint32_t last)
{
    for (uint32_t n = first; n <= last; n++)
        regs[n] = 0;
}

// Saves the outgoing bank, then loads the incoming one; this order matters because both use the
// same live registers. It sets `cur_bank` but only returns the mode, which change_mode stores in
// `cur_mode`.
uint32_t switch_mode(cpu_state *state, uint32_t old_mode, uint32_t new_mode)
{
    uint32_t old_bank = mode_bank(old_mode);
    uint32_t new_bank = mode_bank(new_mode);
    state->cur_bank = new_bank;
    if (old_bank == new_bank)
        return new_mode;

    uint32_t *live = state->regs;
    uint32_t(*rows)[16] = state->banked_regs;
    if (old_bank == BANK_FIQ) {
        copy_regs(rows[BANK_FIQ], live, 8, 14);
    } else if (old_bank == BANK_INVALID) {
        clear_regs(rows[BANK_INVALID], 8, 14);
    } else {
        copy_regs(rows[old_bank], live, 13, 14);
        // IRQ to FIQ parks R13-R14 in the IRQ row and R8-R12 in the User row. Leaving FIQ for any
        // valid bank brings those R8-R12 back below.
        if (new_bank == BANK_FIQ)
            copy_regs(rows[BANK_USER], live, 8, 12);
    }

    if (new_bank == BANK_FIQ) {
        copy_regs(live, rows[BANK_FIQ], 8, 14);
    } else if (new_bank == BANK_INVALID) {
        clear_regs(live, 8, 14);
    } else {
        copy_regs(live, rows[new_bank], 13, 14);
        if (old_bank == BANK_FIQ)
            copy_regs(live, rows[BANK_USER], 8, 12);
    }
    return new_mode;
}

uint32_t nth_set_bit_position(uint32_t word, uint32_t k)
{
    // For word 0x16 (bits 1, 2 and 4) and k 2, bits 1 and 2 count k down to 0 and bit 4 is
    // answered.
    for (uint32_t position = 0; position < 32; position++) {
        if (word & (1u << position)) {
            if (k == 0)
                return position;
            k--;
        }
    }
    return 32;
}
