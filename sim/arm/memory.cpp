// The slow paths of the memory model: page creation, the XScale access check
// and set-up. The common paths are inline in memory.h.
#include "sim/arm/memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sim/arm/external.h"

uint32_t vector8_written;

const uint32_t zero_page[PAGE_WORDS] = {};

static const char page_message[] = "Zentrix can't allocate VM page";

uint32_t *make_page(cpu_state *state, uint32_t address, int exit_status)
{
    // Zero-filled, as the zero page that reads saw before: the program never
    // sees leftover host memory.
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
    page_of(state, address, PAGE_EXIT_READ);  // a sub-word store makes its page as a read
    uint32_t word = mem_access_word(state, address, 0);
    word = (word & ~(0xffu << shift)) | (byte & 0xff) << shift;
    mem_store_word(state, address, word, 0);
}

void store_half_checked(cpu_state *state, uint32_t address, uint32_t half)
{
    address = checked_address(state, address, XSCALE_ACCESS_HALF | XSCALE_ACCESS_WRITE);
    uint32_t shift = 8 * ((address & 2) ^ half_lane_xor(state));
    page_of(state, address, PAGE_EXIT_READ);
    uint32_t word = mem_access_word(state, address, 0);
    word = (word & ~(0xffffu << shift)) | (half & 0xffff) << shift;
    mem_store_word(state, address, word, 0);
}

void peek_bytes(cpu_state *state, uint32_t address, void *buffer, uint32_t count)
{
    auto *out = static_cast<uint8_t *>(buffer);
    const uint32_t lane = byte_lane_xor(state);
    while (count > 0) {
        const uint32_t run = std::min(count, PAGE_BYTES - (address & 0xffff));
        const auto *bytes = reinterpret_cast<const uint8_t *>(read_page(state, address));
        const uint32_t offset = address & 0xffff;
        if (lane == 0)
            std::memcpy(out, bytes + offset, run);
        else
            for (uint32_t i = 0; i < run; i++)
                out[i] = bytes[(offset + i) ^ lane];
        out += run;
        address += run;
        count -= run;
    }
}

void poke_bytes(cpu_state *state, uint32_t address, const void *buffer, uint32_t count)
{
    const auto *in = static_cast<const uint8_t *>(buffer);
    const uint32_t lane = byte_lane_xor(state);
    while (count > 0) {
        const uint32_t run = std::min(count, PAGE_BYTES - (address & 0xffff));
        if (address <= 8 && 8 < address + run)
            vector8_written = 1;
        if (state->page_dir[address >> 16] == nullptr && std::memcmp(in, zero_page, run) == 0) {
            // Zeros into a page never stored to: it reads as zero already, so
            // a loaded image's zero fill costs no host memory.
            in += run;
            address += run;
            count -= run;
            continue;
        }
        auto *bytes = reinterpret_cast<uint8_t *>(page_of(state, address, PAGE_EXIT_READ));
        const uint32_t offset = address & 0xffff;
        if (lane == 0)
            std::memcpy(bytes + offset, in, run);
        else
            for (uint32_t i = 0; i < run; i++)
                bytes[(offset + i) ^ lane] = in[i];
        in += run;
        address += run;
        count -= run;
    }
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
