// The 32-bit program-counter build of the executor, and the slow paths that
// both builds share.
#include "sim/arm/executor.h"

#include <algorithm>
#include <cstdlib>

// Builds the executor for the 32-bit program counter and allocates the tables both builds dispatch
// through. A failed Thumb table allocation returns null, whereas one for ARM records goes to
// host_memory_exhausted. A fetch that moves the code window also selects that page's records.
poll_hook_fn poll_hook = nullptr;

uint32_t execute_instructions_32(cpu_state *st) { return arm_exec::execute_instructions<false>(st); }

namespace arm_exec {

uint32_t *make_thumb_words(cpu_state *st)
{
    // Zeroed like the memset in execute_with, which empties the table when the variant changes.
    st->thumb_words = static_cast<uint32_t *>(std::calloc(65536, sizeof(uint32_t)));
    st->thumb_words_variant = thumb_variant(st);
    return st->thumb_words;
}

arm_routine *make_thumb_routines(cpu_state *st, uint32_t build, arm_routine resolve)
{
    // Must come from malloc: execute_with releases it with std::free.
    auto *routines = static_cast<arm_routine *>(std::malloc(65536 * sizeof(arm_routine)));
    if (routines != nullptr)
        std::fill_n(routines, 65536, resolve);
    st->thumb_routines[build] = routines;
    return routines;
}

arm_record *make_arm_record_page(cpu_state *st, uint32_t key)
{
    // One directory per build (2 * R26 + XScale, so 1 for 32-bit XScale), since records hold
    // build-specific routines.
    arm_record **&pages = st->arm_record_pages[st->arm_record_build];
    if (pages == nullptr) {
        pages = static_cast<arm_record **>(std::calloc(PAGE_DIR_ENTRIES, sizeof(arm_record *)));
        if (pages == nullptr)
            host_memory_exhausted(page_message, PAGE_EXIT_READ);
    }
    arm_record *&page = pages[key];
    if (page == nullptr) {
        page = static_cast<arm_record *>(std::malloc(PAGE_WORDS * sizeof(arm_record)));
        if (page == nullptr)
            host_memory_exhausted(page_message, PAGE_EXIT_READ);
        // A true record of a word of the unconditional space, which no
        // build runs threaded.
        arm_record blank{};
        // Any other word mismatches and goes to chain_record_miss; 0xffffffff itself matches and
        // returns to the loop.
        blank.word = ~0u;
        blank.kind = RECORD_PENDING;
        blank.routine = reinterpret_cast<arm_routine>(&chain_pending<false>);
        blank.timed_routine = reinterpret_cast<arm_routine>(&chain_pending<true>);
        std::fill_n(page, PAGE_WORDS, blank);
    }
    return page;
}

uint32_t fetch_through_window(cpu_state *st, uint32_t address, uint32_t size, code_window &window)
{
    const uint32_t word = fetch_instr(st, address, size);
    if (!st->access_check_active) {
        if (const uint32_t *page = st->page_dir[address >> 16]) {
            window.key = address >> 16;
            window.words = page;
            // Must change together with the window: window_record indexes by pc & 0xfffc alone, so
            // 0x18004 and 0x28004 share an offset.
            st->arm_window_records = arm_record_page(st, window.key);
        }
    }
    return word;
}

}  // namespace arm_exec
