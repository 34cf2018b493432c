// Core test harness: one processor state, built and released per test, with
// helpers to load ARM code into its memory, run it through the run entries
// and look at the result.
//
// Snippets. Small ARM or Thumb programs live in tests/programs/core_snippets/
// as .S files and are assembled at build time (clang-19 -c, ld.lld-19 with
// core_snippet.ld: `.vectors` at 0, `.text` at 0x8000, then data) into a raw
// image (llvm-objcopy-19 -O binary, always starting at address 0) and a symbol
// list (llvm-nm-19). Register one with
//     core_snippet(NAME my_test SOURCE my_test.S [ARCH armv5te] [BIG_ENDIAN])
// in that directory's CMakeLists.txt. A snippet starts at its global label
// `start` and ends with the macro SNIPPET_END (ARM) or SNIPPET_END_THUMB from
// snippet.inc: an undefined instruction whose vector (0x04) is empty, so the
// run stops there with stop_cause 2. A snippet that wants handlers puts
// branches in `.section .vectors`; empty vectors stop the run.
//
// Use:
//     core_machine m(VARIANT_V5 | VARIANT_V5E);   // variant_properties
//     m.load_snippet("my_test");
//     m.start(m.symbol("start"), 0x10);          // PC and CPSR (user mode)
//     auto r = m.run();                          // or m.step()
//     EXPECT_TRUE(m.stopped_at_end());
//     EXPECT_EQ(m.reg(0), 42u);                  // R0 as the snippet left it
//     EXPECT_EQ(m.cpsr() >> 28, 0x6u);           // flags at the end marker
//     EXPECT_EQ(m.word(m.symbol("result")), 7u);
//
// reg() and cpsr() show the state as it was at the end marker (the mode,
// registers and CPSR that the undefined-instruction entry saved), or the live
// state when the run stopped some other way. Small programs can also be given
// as words: m.write_words(0x8000, {0xe3a00001, SNIPPET_END_WORD}).
//
// A watchdog stops a run that goes on for longer than its time limit (20 s
// unless set_time_limit says otherwise) through the stop request
// (stop_requested and run_mode 0, as the interrupt signal does); the result
// then says timed_out.
#ifndef ARMSIM_TESTS_SUPPORT_CORE_HARNESS_H
#define ARMSIM_TESTS_SUPPORT_CORE_HARNESS_H

#include <cstdint>
#include <initializer_list>
#include <map>
#include <span>
#include <string>

#include "sim/arm/core.h"

// The end markers: undefined instructions in ARM and Thumb state.
inline constexpr uint32_t SNIPPET_END_WORD = 0xe7f000f0;
inline constexpr uint16_t SNIPPET_END_THUMB_HALF = 0xde00;

// Plain ARMv6 with the ARMv5E additions, no XScale.
inline constexpr uint32_t CORE_DEFAULT_VARIANT = VARIANT_V5 | VARIANT_V5E | VARIANT_V6;

struct core_run_result {
    uint32_t pc;          // what the run entry answered
    uint32_t stop_cause;  // as the run left it
    uint32_t executed;    // instructions counted during the run
    bool timed_out;       // stopped by the watchdog
};

class core_machine {
public:
    explicit core_machine(uint32_t properties = CORE_DEFAULT_VARIANT, bool big_endian = false);
    ~core_machine();
    core_machine(const core_machine &) = delete;
    core_machine &operator=(const core_machine &) = delete;

    cpu_state *state() const { return state_; }
    cpu_state *operator->() const { return state_; }

    // Memory, through the uncounted routines of the memory model.
    void write_words(uint32_t address, std::initializer_list<uint32_t> words);
    void write_halves(uint32_t address, std::initializer_list<uint16_t> halves);
    void load_bytes(uint32_t address, std::span<const uint8_t> bytes);
    uint32_t word(uint32_t address) const { return read_word(state_, address); }

    // Loads snippet NAME's image at 0 and its symbols (fails the test when
    // they are missing) and clears vector8_written, as the monitor would.
    void load_snippet(const std::string &name);
    uint32_t symbol(const std::string &name) const;

    // Sets the CPSR, then the PC (as the simulator interface does).
    void start(uint32_t pc, uint32_t cpsr = MODE_SVC);

    // As the simulator interface runs: stop cause and stop request cleared,
    // resume from R15, R15 := the answer, refill requested afterwards.
    core_run_result run();
    core_run_result step();
    void set_time_limit(unsigned milliseconds) { time_limit_ms_ = milliseconds; }

    // The run entered the undefined-instruction or the data-abort exception
    // (and stopped there, as the vector was empty).
    bool undefined() const { return state_->stop_cause == 1 + VECTOR_UNDEFINED / 4; }
    bool aborted() const { return state_->stop_cause == 1 + VECTOR_DATA_ABORT / 4; }
    // Stopped at an end marker (the empty undefined-instruction vector).
    bool stopped_at_end() const;
    // Address of the undefined instruction that stopped the run.
    uint32_t end_address() const;
    // Mode, registers and CPSR as at the end marker (live otherwise).
    uint32_t mode() const;
    uint32_t reg(uint32_t n) const;
    uint32_t cpsr() const;

private:
    core_run_result finish(uint32_t pc, uint32_t count_before, bool step);

    cpu_state *state_;
    unsigned time_limit_ms_ = 20000;
    std::map<std::string, uint32_t> symbols_;
};

#endif
