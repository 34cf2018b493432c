// The simulated memory: the whole 4 GB space, stored sparsely as a directory
// of 65536 pointers to 64 KB pages, each made (zero-filled) by the first
// store into it and kept for the life of the state. Reads of a page that was
// never stored to see one shared page of zeros and make nothing, so reading
// all of the space costs no host memory; the program cannot tell the
// difference, since a made page starts zero-filled too. Once made, a page
// stays at its directory entry, so a pointer taken from the directory stays
// valid. Words are held in host order; byte order is modelled by byte lanes
// inside each word (`big_endian`).
//
// Memory is touched by every instruction, so the common paths are inline:
// one shift and one index into the directory, and the XScale access check is
// skipped with one test of `access_check_active` while it is inactive. Byte
// and halfword accesses on that path address the lane directly in the
// host-order word (the host is little-endian), which is exactly the word
// read, lane merge and word store of the slow path.
//
// Counted operations (load_*, store_*, fetch_instr_n/_s, swap_*) add one to
// their cycle counter before each access; plain ones count nothing.
#ifndef ARMSIM_SIM_ARM_MEMORY_H
#define ARMSIM_SIM_ARM_MEMORY_H

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "sim/arm/cpu_state.h"
#include "sim/arm/xscale_debug.h"

static_assert(std::endian::native == std::endian::little, "byte lanes assume a little-endian host");

inline constexpr uint32_t PAGE_DIR_ENTRIES = 65536;
inline constexpr uint32_t PAGE_BYTES = 65536;
inline constexpr uint32_t PAGE_WORDS = PAGE_BYTES / 4;

// Exit statuses when no page can be had for a read or for a store.
inline constexpr int PAGE_EXIT_READ = 12;
inline constexpr int PAGE_EXIT_WRITE = 13;
// What the run ends with when the host has no memory for a page.
extern const char page_message[];

// Process-wide: 1 once a store has reached address 8 (the SWI vector).
extern uint32_t vector8_written;

// What reads of a page that was never made see; never written.
extern const uint32_t zero_page[PAGE_WORDS];

// What the host has left for new pages, in bytes (UINT64_MAX when it does
// not say): the smaller of the host's available memory and the room left
// under the memory control group's limit. The texts are those of
// /proc/meminfo and of the group's limit and usage files.
struct host_memory_texts {
    std::string meminfo, cgroup_limit, cgroup_usage;
};
uint64_t host_memory_left(const host_memory_texts &texts);
uint64_t host_memory_left();

// Out-of-line helpers of the inline paths.
uint32_t *make_page(cpu_state *state, uint32_t address, int exit_status);
// `kind` describes the access to the XScale check (XSCALE_ACCESS_*).
uint32_t checked_address(cpu_state *state, uint32_t address, uint32_t kind);
void write_byte_checked(cpu_state *state, uint32_t address, uint32_t byte);
void store_half_checked(cpu_state *state, uint32_t address, uint32_t half);

// The page to read: the shared zero page while none was made.
inline const uint32_t *read_page(const cpu_state *state, uint32_t address)
{
    const uint32_t *page = state->page_dir[address >> 16];
    return page != nullptr ? page : zero_page;
}

// The page to store into, made on first use (`exit_status` when the host
// has no memory for it).
inline uint32_t *page_of(cpu_state *state, uint32_t address, int exit_status)
{
    uint32_t *page = state->page_dir[address >> 16];
    if (page == nullptr) [[unlikely]]
        page = make_page(state, address, exit_status);
    return page;
}

inline uint32_t byte_lane_xor(const cpu_state *state) { return state->big_endian ? 3 : 0; }
inline uint32_t half_lane_xor(const cpu_state *state) { return state->big_endian ? 2 : 0; }

// Offsets of a byte or halfword inside its page, lanes applied.
inline uint32_t byte_offset(const cpu_state *state, uint32_t address)
{
    return (address & 0xffff) ^ byte_lane_xor(state);
}
inline uint32_t half_offset(const cpu_state *state, uint32_t address)
{
    return (address & 0xfffe) ^ half_lane_xor(state);
}

// ---------------------------------------------------------------------------
// The two primitives. `check` asks for the XScale access check.
inline uint32_t mem_access_word(cpu_state *state, uint32_t address, uint32_t check)
{
    if (check && state->access_check_active) [[unlikely]]
        address = checked_address(state, address, 0);
    return read_page(state, address)[(address & 0xfffc) >> 2];
}

inline void mem_store_word(cpu_state *state, uint32_t address, uint32_t value, uint32_t check)
{
    if (check && state->access_check_active) [[unlikely]]
        address = checked_address(state, address, 1);
    uint32_t *page = page_of(state, address, PAGE_EXIT_WRITE);
    if (address == 8) [[unlikely]]
        vector8_written = 1;
    page[(address & 0xfffc) >> 2] = value;
}

// ---------------------------------------------------------------------------
// Plain operations (no cycles).
inline uint32_t peek_byte(cpu_state *state, uint32_t address)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(read_page(state, address));
    return bytes[byte_offset(state, address)];
}

inline void poke_byte(cpu_state *state, uint32_t address, uint32_t byte)
{
    auto *bytes = reinterpret_cast<uint8_t *>(page_of(state, address, PAGE_EXIT_READ));
    if (address == 8) [[unlikely]]
        vector8_written = 1;
    bytes[byte_offset(state, address)] = static_cast<uint8_t>(byte);
}

inline uint32_t read_word(cpu_state *state, uint32_t address) { return mem_access_word(state, address, 1); }

inline uint32_t read_byte(cpu_state *state, uint32_t address)
{
    if (state->access_check_active) [[unlikely]]
        address = checked_address(state, address, XSCALE_ACCESS_BYTE);
    const auto *bytes = reinterpret_cast<const uint8_t *>(read_page(state, address));
    return bytes[byte_offset(state, address)];
}

inline void write_word(cpu_state *state, uint32_t address, uint32_t value) { mem_store_word(state, address, value, 1); }

inline void write_byte(cpu_state *state, uint32_t address, uint32_t byte)
{
    if (state->access_check_active) [[unlikely]] {
        write_byte_checked(state, address, byte);
        return;
    }
    // The slow path's word read makes the page, hence the read status.
    poke_byte(state, address, byte);
}

// Instruction fetch; `size` is 2 (Thumb) or 4. A Thumb fetch from the upper
// half of a word puts the halfword where an aligned fetch would have it.
inline uint32_t fetch_instr(cpu_state *state, uint32_t address, uint32_t size)
{
    // Fetches are relocated by the process ID but are not data accesses.
    if (state->access_check_active) [[unlikely]]
        address = checked_address(state, address, XSCALE_ACCESS_RELOCATE_ONLY);
    if (size == 2 && (address & 2)) {
        uint32_t first = read_page(state, address)[(address & 0xfffc) >> 2];
        uint32_t next = address + 4;
        uint32_t second = read_page(state, next)[(next & 0xfffc) >> 2];
        return state->big_endian ? (second >> 16) | (first << 16) : (first >> 16) | (second << 16);
    }
    return mem_access_word(state, address, 0);
}

// ---------------------------------------------------------------------------
// Counted operations.
inline uint32_t load_byte(cpu_state *state, uint32_t address)
{
    state->nonseq_cycles++;
    return read_byte(state, address);
}

inline uint32_t load_half(cpu_state *state, uint32_t address)
{
    state->nonseq_cycles++;
    if (state->access_check_active) [[unlikely]]
        address = checked_address(state, address, XSCALE_ACCESS_HALF);
    const auto *bytes = reinterpret_cast<const uint8_t *>(read_page(state, address));
    uint16_t half;
    std::memcpy(&half, bytes + half_offset(state, address), sizeof half);
    return half;
}

inline uint32_t load_word_n(cpu_state *state, uint32_t address)
{
    state->nonseq_cycles++;
    return read_word(state, address);
}

inline uint32_t load_word_s(cpu_state *state, uint32_t address)
{
    state->seq_cycles++;
    return read_word(state, address);
}

inline uint32_t fetch_instr_n(cpu_state *state, uint32_t address, uint32_t size)
{
    state->nonseq_cycles++;
    return fetch_instr(state, address, size);
}

inline uint32_t fetch_instr_s(cpu_state *state, uint32_t address, uint32_t size)
{
    state->seq_cycles++;
    return fetch_instr(state, address, size);
}

inline void store_byte(cpu_state *state, uint32_t address, uint32_t byte)
{
    state->nonseq_cycles++;
    write_byte(state, address, byte);
}

inline void store_half(cpu_state *state, uint32_t address, uint32_t half)
{
    state->nonseq_cycles++;
    if (state->access_check_active) [[unlikely]] {
        store_half_checked(state, address, half);
        return;
    }
    auto *bytes = reinterpret_cast<uint8_t *>(page_of(state, address, PAGE_EXIT_READ));
    if (address == 8) [[unlikely]]
        vector8_written = 1;
    auto value = static_cast<uint16_t>(half);
    std::memcpy(bytes + half_offset(state, address), &value, sizeof value);
}

inline void store_word_n(cpu_state *state, uint32_t address, uint32_t value)
{
    state->nonseq_cycles++;
    write_word(state, address, value);
}

inline void store_word_s(cpu_state *state, uint32_t address, uint32_t value)
{
    state->seq_cycles++;
    write_word(state, address, value);
}

inline uint32_t swap_word(cpu_state *state, uint32_t address, uint32_t value)
{
    state->nonseq_cycles++;
    uint32_t old = read_word(state, address);
    state->nonseq_cycles++;
    mem_store_word(state, address, value, 1);
    return old;
}

inline uint32_t swap_byte(cpu_state *state, uint32_t address, uint32_t byte)
{
    uint32_t old = load_byte(state, address);
    store_byte(state, address, byte);
    return old;
}

// Both also clear `abort_line`.
inline void add_internal_cycles(cpu_state *state, uint32_t count)
{
    state->internal_cycles += count;
    state->abort_line = 0;
}

inline void add_copro_cycles(cpu_state *state, uint32_t count)
{
    state->copro_cycles += count;
    state->abort_line = 0;
}

// Bulk byte copies of the monitor calls, as peek_byte and poke_byte of
// each byte in turn (no check, no cycles) but a page at a time.
void peek_bytes(cpu_state *state, uint32_t address, void *buffer, uint32_t count);
void poke_bytes(cpu_state *state, uint32_t address, const void *buffer, uint32_t count);

// ---------------------------------------------------------------------------
// Set-up. init_memory makes the empty directory (size 0 keeps `mem_size`);
// when the host cannot supply it the process ends as for a page.
uint32_t init_memory(cpu_state *state, uint32_t size);
void free_memory(cpu_state *state);

// The word rotated right by 8 * (address & 3): the ARM result of an
// unaligned word load.
inline uint32_t rotate_unaligned_word(cpu_state * /*state*/, uint32_t address, uint32_t word)
{
    return std::rotr(word, static_cast<int>(8 * (address & 3)));
}

#endif
