// Exception entry and the interrupt lines.
#include "sim/arm/exceptions.h"

#include "sim/arm/external.h"
#include "sim/arm/memory.h"
#include "sim/arm/modes.h"

namespace {

// How the link register is formed from the saved PC value.
enum class link_rule : uint8_t {
    saved,            // the saved value
    minus_isize,      // saved - instruction size
    minus_4_in_arm,   // saved - 4 in ARM state, saved in Thumb state
    plus_4_in_thumb,  // saved in ARM state, saved + 4 in Thumb state
};

struct vector_entry {
    uint8_t mode32;  // mode entered with prog32
    uint8_t mode26;  // mode entered without it
    bool mask_fiq;   // F set as well as I
    link_rule link;
};

// Indexed by vector / 4.
constexpr vector_entry vector_table[8] = {
    {MODE_SVC, MODE_SVC26, true, link_rule::saved},                 // reset
    {MODE_UNDEF, MODE_SVC26, false, link_rule::minus_isize},        // undefined instruction
    {MODE_SVC, MODE_SVC26, false, link_rule::minus_isize},          // software interrupt
    {MODE_ABORT, MODE_SVC26, false, link_rule::minus_4_in_arm},     // prefetch abort
    {MODE_ABORT, MODE_SVC26, false, link_rule::plus_4_in_thumb},    // data abort
    {MODE_SVC26, MODE_SVC26, false, link_rule::minus_isize},        // address exception
    {MODE_IRQ, MODE_IRQ26, false, link_rule::minus_4_in_arm},       // IRQ
    {MODE_FIQ, MODE_FIQ26, true, link_rule::minus_4_in_arm},        // FIQ
};

uint32_t link_value(link_rule rule, uint32_t saved, bool thumb)
{
    switch (rule) {
    case link_rule::saved: return saved;
    case link_rule::minus_isize: return saved - (thumb ? 2 : 4);
    case link_rule::minus_4_in_arm: return thumb ? saved : saved - 4;
    case link_rule::plus_4_in_thumb: return thumb ? saved + 4 : saved;
    }
    return saved;
}

// On XScale the interrupt controller (CP13 register 0) may hold an IRQ or FIQ
// off: its enable bit (1 IRQ, 0 FIQ) is clear.
bool held_off(cpu_state *state, uint32_t vector)
{
    if (!state->has_xscale || (vector != VECTOR_IRQ && vector != VECTOR_FIQ))
        return false;
    copro_read_reg_fn read = state->copro.read_reg[13];
    uint32_t control = 0;
    if (read == nullptr || !read(state, 0, &control))
        return false;
    uint32_t enable = vector == VECTOR_IRQ ? 2 : 1;
    return (control & enable) == 0;
}

uint32_t saved_pc_value(cpu_state *state)
{
    uint32_t r15 = state->regs[15];
    if (!state->prog32)
        return (r15 & R15_PC_MASK_26) | psr_bits_26(state);
    return is_26bit_mode(state->cur_mode) ? r15 & R15_PC_MASK_26 : r15;
}

}  // namespace

uint32_t enter_exception(cpu_state *state, uint32_t vector)
{
    state->aborted = 0;
    bool thumb = state->thumb != 0;
    uint32_t claimed = monitor_exception_hook(state, vector, get_pc(state));
    if (claimed != 0)
        return claimed;
    // A held-off interrupt is not taken: the program goes on untouched
    // rather than being sent to the vector without an entry.
    if (held_off(state, vector))
        return 0;

    uint32_t saved = saved_pc_value(state);
    bool known = (vector & 3) == 0 && vector <= VECTOR_FIQ;
    if (known) {
        const vector_entry &entry = vector_table[vector / 4];
        uint32_t mode = state->prog32 ? entry.mode32 : entry.mode26;
        if (vector == VECTOR_PREFETCH_ABORT)
            state->prefetch_abort_flag = 1;
        uint32_t cpsr = get_cpsr(state);
        set_spsr(state, mode, cpsr);
        uint32_t masks = 0x80 | (entry.mask_fiq ? 0x40 : 0);
        set_cpsr(state, (cpsr & ~0x3fu) | masks | mode);
        state->regs[14] = link_value(entry.link, saved, thumb);
    }

    if (is_26bit_mode(state->cur_mode))
        set_r15(state, (state->regs[15] & R15_PSR_MASK_26) | vector);
    else
        set_r15(state, vector);

    uint32_t handler = read_word(state, vector);
    if (handler != 0)
        return handler;
    if (known)
        state->stop_cause = stop_cause_of_vector(vector);
    state->run_mode = RUN_MODE_STOP;
    return 0;
}

uint32_t check_interrupts(cpu_state *state)
{
    if (state->exception_pending == 0)
        return 0;
    if (state->reset_line == 0) {
        enter_exception(state, VECTOR_RESET);
        return 1;
    }
    if (state->fiq_line == 0 && (state->int_mask & 1) == 0 && !held_off(state, VECTOR_FIQ)) {
        enter_exception(state, VECTOR_FIQ);
        return 1;
    }
    if (state->irq_line == 0 && (state->int_mask & 2) == 0 && !held_off(state, VECTOR_IRQ)) {
        enter_exception(state, VECTOR_IRQ);
        return 1;
    }
    return 0;
}

uint32_t undefined_instruction(cpu_state *state, uint32_t /*instruction*/)
{
    return enter_exception(state, VECTOR_UNDEFINED);
}
