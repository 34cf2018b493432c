// The 32-bit program-counter build of the executor, and the slow paths that
// both builds share.
#include "sim/arm/executor.h"

#include <cstdlib>

poll_hook_fn poll_hook = nullptr;

uint32_t execute_instructions_32(cpu_state *st) { return arm_exec::execute_instructions<false>(st); }

namespace arm_exec {

uint32_t *make_thumb_words(cpu_state *st)
{
    st->thumb_words = static_cast<uint32_t *>(std::calloc(65536, sizeof(uint32_t)));
    st->thumb_words_variant = thumb_variant(st);
    return st->thumb_words;
}

uint32_t fetch_through_window(cpu_state *st, uint32_t address, uint32_t size, code_window &window)
{
    const uint32_t word = fetch_instr(st, address, size);
    if (!st->access_check_active) {
        if (const uint32_t *page = st->page_dir[address >> 16]) {
            window.key = address >> 16;
            window.words = page;
        }
    }
    return word;
}

}  // namespace arm_exec
