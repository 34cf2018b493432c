// Helpers of the executor tests: run a few instruction words through the
// core harness and look at registers, flags and cycle counters.
#ifndef TESTS_UNIT_EXECUTOR_EXEC_SUPPORT_H
#define TESTS_UNIT_EXECUTOR_EXEC_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <utility>
#include <vector>

#include "support/core_harness.h"

inline constexpr uint32_t CODE = 0x8000;

// Variants as the shell derives them.
inline constexpr uint32_t ARMV3 = 1u << 5;
inline constexpr uint32_t ARMV4 = VARIANT_V4;
inline constexpr uint32_t ARMV5TE = VARIANT_V4 | VARIANT_V5 | VARIANT_V5E;
inline constexpr uint32_t ARMV6 = ARMV5TE | VARIANT_V6;
inline constexpr uint32_t XSCALE = ARMV5TE | VARIANT_XSCALE;
inline constexpr uint32_t ARMV2_26 = VARIANT_26BIT_ONLY;

using reg_values = std::initializer_list<std::pair<uint32_t, uint32_t>>;

struct cycle_counts {
    uint32_t seq, nonseq, internal;
};

inline cycle_counts cycles_of(const core_machine &m) { return {m->seq_cycles, m->nonseq_cycles, m->internal_cycles}; }

// Sets the CPSR, the PC (CODE) and the registers, and runs.
inline core_run_result start_and_run(core_machine &m, reg_values regs, uint32_t cpsr)
{
    m.start(CODE, cpsr);
    for (auto [n, value] : regs)
        m->regs[n] = value;
    return m.run();
}

// Runs ARM words at CODE, followed by the ARM end marker.
inline core_run_result run_arm(core_machine &m, const std::vector<uint32_t> &words, reg_values regs = {},
                               uint32_t cpsr = MODE_SVC)
{
    uint32_t address = CODE;
    for (uint32_t word : words)
        m.write_words(std::exchange(address, address + 4), {word});
    m.write_words(address, {SNIPPET_END_WORD});
    return start_and_run(m, regs, cpsr);
}

// Runs Thumb halfwords at CODE, followed by the Thumb end marker.
inline core_run_result run_thumb(core_machine &m, const std::vector<uint16_t> &halves, reg_values regs = {},
                                 uint32_t cpsr = MODE_SVC | 0x20)
{
    uint32_t address = CODE;
    for (uint16_t half : halves)
        m.write_halves(std::exchange(address, address + 2), {half});
    m.write_halves(address, {SNIPPET_END_THUMB_HALF});
    return start_and_run(m, regs, cpsr);
}

inline uint32_t flags_of(const core_machine &m) { return m.cpsr() >> 28; }

// A random instruction word with software interrupts (ARM and both Thumb
// halves) turned into other encodings: monitor calls belong to the shell's
// tests.
inline uint32_t random_word(std::mt19937 &random)
{
    uint32_t word = static_cast<uint32_t>(random());
    if ((word & 0x0f000000) == 0x0f000000)
        word ^= 0x01000000;
    if ((word & 0xff00) == 0xdf00)
        word ^= 0x0100;
    if ((word & 0xff000000) == 0xdf000000)
        word ^= 0x01000000;
    return word;
}

// The clang-built workload snippets and the variants they run on.
struct workload_program {
    const char *name;
    uint32_t variant;
    bool big_endian;
};

inline constexpr workload_program workload_programs[] = {
    {"workload_v4t_arm", ARMV4, false},    {"workload_v4t_thumb", ARMV4, false},
    {"workload_v5te_arm", ARMV5TE, false}, {"workload_v5te_thumb", ARMV5TE, false},
    {"workload_v6_arm", ARMV6, false},     {"workload_v6_thumb", ARMV6, false},
    {"workload_v5te_be", ARMV5TE, true},   {"workload_v5te_thumb", XSCALE, false},
    {"workload_v5te_arm", XSCALE, false},
};

#endif
