// The start-up image: what a target monitor would have left in memory before
// the program is loaded (stack pointers, vectors through soft vectors, their
// stubs, and the floating-point emulator hooked into the undefined vector).
#include <cstdlib>
#include <initializer_list>

#include "sim/arm/external.h"
#include "sim/arm/memory.h"
#include "sim/arm/modes.h"
#include "sim/shell/monitor.h"
#include "sim/shell/monitor_image.h"

namespace {

constexpr uint32_t VECTOR_INSTRUCTION = 0xe59ff838;  // LDR pc, [pc, #0x838]
constexpr uint32_t SOFT_VECTOR_COUNT = 9;
constexpr uint32_t SOFT_VECTOR_CHAIN = 0xad4;
constexpr uint32_t STUB_RETURN = 0xc10;

// For each soft vector k: SWI 0x90+k, MOV lr, pc, LDMIA r11, {r11, pc},
// SWI 0x80+k; then MOV pc, lr at 0xc10.
constexpr uint32_t stub_word(uint32_t index)
{
    if (index == 4 * SOFT_VECTOR_COUNT)
        return 0xe1a0f00e;
    uint32_t k = index / 4;
    switch (index % 4) {
    case 0: return 0xef000090 + k;
    case 1: return 0xe1a0e00f;
    case 2: return 0xe89b8800;
    default: return 0xef000080 + k;
    }
}

uint32_t swap_bytes(uint32_t word) { return word >> 24 | (word >> 8 & 0xff00) | (word << 8 & 0xff0000) | word << 24; }

}  // namespace

uint32_t monitor_init(cpu_state *state)
{
    if (state->monitor_data == nullptr) {
        state->monitor_data = static_cast<monitor_block *>(std::calloc(1, sizeof(monitor_block)));
        if (state->monitor_data == nullptr)
            host_memory_exhausted("OS Memory", 15);
    }
    state->monitor_data->word1 = 0;

    set_mode_reg(state, state->cur_mode, 13, MONITOR_STACK);
    for (uint32_t mode : {MODE_SVC, MODE_ABORT, MODE_UNDEF, MODE_SYSTEM})
        set_mode_reg(state, mode, 13, MONITOR_STACK);

    for (uint32_t vector = 0; vector < 0x20; vector += 4)
        write_word(state, vector, VECTOR_INSTRUCTION);
    vector8_written = 0;

    for (uint32_t k = 0; k < SOFT_VECTOR_COUNT; k++) {
        write_word(state, MONITOR_SOFT_VECTORS + 4 * k, MONITOR_STUBS + 16 * k);
        write_word(state, SOFT_VECTOR_CHAIN + 8 * k, STUB_RETURN);
    }
    for (uint32_t i = 0; i <= 4 * SOFT_VECTOR_COUNT; i++)
        write_word(state, MONITOR_STUBS + 4 * i, stub_word(i));
    console_print(state, ", Demon 1.01");

    for (size_t i = 0; i < fpe_image_words; i++)
        write_word(state, MONITOR_FPE_BASE + static_cast<uint32_t>(4 * i), fpe_image[i]);

    // Find the end marker from the top; the text behind it keeps its byte
    // order on a big-endian target (the error numbers have the top bit set).
    uint32_t marker = 0;
    for (size_t i = fpe_image_words; i-- > 0;) {
        uint32_t address = MONITOR_FPE_BASE + static_cast<uint32_t>(4 * i);
        uint32_t word = read_word(state, address);
        if (word == fpe_end_marker) {
            marker = address;
            break;
        }
        if (state->big_endian && (word & 0x80000000) == 0)
            write_word(state, address, swap_bytes(word));
    }
    if (marker == 0)
        return 1;  // an image without marker is not hooked in

    uint32_t entry = read_word(state, marker - 4);
    write_word(state, MONITOR_FPE_SAVED_VECTOR, read_word(state, VECTOR_UNDEFINED));
    write_word(state, VECTOR_UNDEFINED, (entry >> 2) - 0x16000003);
    console_print(state, ", FPE");
    return 1;
}

void monitor_release(cpu_state *state)
{
    std::free(state->monitor_data);
    state->monitor_data = nullptr;
}

uint32_t get_os_block_word1(cpu_state *state)
{
    return state->monitor_data != nullptr ? state->monitor_data->word1 : 0;
}
