// Creating, resetting and selecting the variant of the processor state.
#include "sim/arm/cpu_state.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "sim/arm/events.h"
#include "sim/arm/external.h"
#include "sim/arm/memory.h"
#include "sim/arm/modes.h"

// Does not return, so allocate_zeroed can hand out its block without its callers checking for
// null.
void host_memory_exhausted(const char *message, int status)
{
    std::perror(message);
    std::exit(status);
}

static void *allocate_zeroed(size_t count, size_t size)
{
    void *block = std::calloc(count, size);
    if (block == nullptr)
        host_memory_exhausted("OS Memory", 15);
    return block;
}

// The block starts zeroed, so only non-zero defaults are set here. prog32 must be set before
// reset_cpu, which picks the reset mode from it.
cpu_state *new_cpu_state()
{
    auto *state = static_cast<cpu_state *>(allocate_zeroed(1, sizeof(cpu_state)));
    state->run_mode = RUN_MODE_RUN;
    state->cur_mode = MODE_USER;
    state->prog32 = 1;
    state->data32 = 1;
    state->ccnt_divide_rest = -1;
    state->event_wheel = static_cast<event_entry **>(allocate_zeroed(EVENT_WHEEL_SIZE, sizeof(event_entry *)));
    reset_cpu(state);
    return state;
}

// Of the registers, this writes only R15 itself, and it leaves the coprocessor rows alone.
void reset_cpu(cpu_state *state)
{
    state->next_action = 0;
    // The mode is set before the word is applied, so no bank is switched.
    if (state->prog32) {
        state->regs[15] = 0;
        state->cur_mode = MODE_SVC;
        state->cpsr_rest = 0xd3;
    } else {
        // In 26-bit mode R15 also carries status: bits 27 and 26 mask IRQ and FIQ, the low two
        // bits give supervisor mode, and the address part is 0.
        state->regs[15] = 0x0c000003;
        state->cur_mode = MODE_SVC26;
        state->cpsr_rest = 0xc3;
    }
    cpsr_changed(state);
    // Added with OR after cpsr_changed, so any action bit set by that call is kept.
    state->next_action |= NEXT_REFILL;
    state->cur_bank = BANK_SVC;
    state->stop_cause = STOP_CAUSE_NONE;
    state->exception_pending = 0;
    state->reset_line = state->fiq_line = state->irq_line = 1;
    // User mode has its low two bits clear in both widths; supervisor mode has them set, so this
    // gives 1 here.
    state->privileged = (state->cur_mode & 3) != 0;
    state->abort_line = 0;
    state->exclusive_marked = 0;
    state->prefetch_abort_flag = 1;
    state->insn_count = 0;
    state->seq_cycles = state->nonseq_cycles = state->internal_cycles = 0;
    state->copro_cycles = state->fast_cycles = 0;
}

uint32_t select_processor(cpu_state *state, uint32_t properties)
{
    uint32_t wide = (properties & VARIANT_26BIT_ONLY) ? 0 : 1;
    state->prog32 = wide;
    state->data32 = wide;
    // V5 implies V4 here, while the flags below each follow their own property bit alone.
    state->arch_v4 = (properties & (VARIANT_V4 | VARIANT_V5)) ? 1 : 0;
    state->arch_v5 = (properties & VARIANT_V5) ? 1 : 0;
    state->arch_v5e = (properties & VARIANT_V5E) ? 1 : 0;
    state->has_xscale = (properties & VARIANT_XSCALE) ? 1 : 0;
    state->has_iwmmxt = (properties & VARIANT_IWMMXT) ? 1 : 0;
    state->has_maverick = (properties & VARIANT_MAVERICK) ? 1 : 0;
    state->arch_v6 = (properties & VARIANT_V6) ? 1 : 0;
    state->access_check_active = state->has_xscale;
    state->late_abort = 0;
    // Has to come last, since it chooses the units from the has_ flags set above.
    return setup_coprocessors(state);
}

void delete_cpu_state(cpu_state *state)
{
    if (state == nullptr)
        return;
    free_memory(state);
    if (state->event_wheel != nullptr) {
        for (uint32_t slot = 0; slot < EVENT_WHEEL_SIZE; slot++) {
            for (event_entry *entry = state->event_wheel[slot]; entry != nullptr;) {
                // The link is read before the entry holding it is freed.
                event_entry *next = entry->next;
                std::free(entry);
                entry = next;
            }
        }
        std::free(state->event_wheel);
    }
    std::free(state->command_line);
    std::free(state->monitor_data);
    std::free(state->thumb_words);
    for (arm_routine *routines : state->thumb_routines)
        std::free(routines);
    for (arm_record **pages : state->arm_record_pages) {
        // A directory may be absent and must not be indexed; a null page inside one is harmless to
        // free.
        if (pages == nullptr)
            continue;
        for (uint32_t page = 0; page < PAGE_DIR_ENTRIES; page++)
            std::free(pages[page]);
        std::free(pages);
    }
    // Freed last, because every pointer released above is stored in it.
    std::free(state);
}
