// The slow paths of the memory model: page creation, the XScale access check
// and set-up. The common paths are inline in memory.h.
#include "sim/arm/memory.h"

#include <cstdlib>

#include "sim/arm/external.h"

uint32_t vector8_written;

static const char page_message[] = "Zentrix can't allocate VM page";

uint32_t *make_page(cpu_state *state, uint32_t address, int exit_status)
{
    // Zero-filled: the program never sees leftover host memory.
    auto *page = static_cast<uint32_t *>(std::calloc(PAGE_WORDS, sizeof(uint32_t)));
    if (page == nullptr)
        host_memory_exhausted(page_message, exit_status);
    state->page_dir[address >> 16] = page;
    return page;
}

uint32_t checked_address(cpu_state *state, uint32_t address, uint32_t kind)
{
    if (state->has_xscale)
        xscale_check_access(state, &address, kind);
    return address;
}

// A byte or halfword store is one access: it is checked once, as a store,
// and its read-merge-write then runs at the address the check left.
void write_byte_checked(cpu_state *state, uint32_t address, uint32_t byte)
{
    address = checked_address(state, address, XSCALE_ACCESS_BYTE | XSCALE_ACCESS_WRITE);
    uint32_t shift = 8 * ((address & 3) ^ byte_lane_xor(state));
    uint32_t word = mem_access_word(state, address, 0);
    word = (word & ~(0xffu << shift)) | (byte & 0xff) << shift;
    mem_store_word(state, address, word, 0);
}

void store_half_checked(cpu_state *state, uint32_t address, uint32_t half)
{
    address = checked_address(state, address, XSCALE_ACCESS_HALF | XSCALE_ACCESS_WRITE);
    uint32_t shift = 8 * ((address & 2) ^ half_lane_xor(state));
    uint32_t word = mem_access_word(state, address, 0);
    word = (word & ~(0xffffu << shift)) | (half & 0xffff) << shift;
    mem_store_word(state, address, word, 0);
}

uint32_t init_memory(cpu_state *state, uint32_t size)
{
    if (size != 0)
        state->mem_size = size;
    if (state->page_dir == nullptr) {
        state->page_dir = static_cast<uint32_t **>(std::calloc(PAGE_DIR_ENTRIES, sizeof(uint32_t *)));
        // Without a directory no access could succeed.
        if (state->page_dir == nullptr)
            host_memory_exhausted(page_message, PAGE_EXIT_READ);
    }
    console_print(state, ", 4 Gb memory");
    return 1;
}

void free_memory(cpu_state *state)
{
    if (state->page_dir == nullptr)
        return;
    for (uint32_t i = 0; i < PAGE_DIR_ENTRIES; i++)
        std::free(state->page_dir[i]);
    std::free(state->page_dir);
    state->page_dir = nullptr;
}
