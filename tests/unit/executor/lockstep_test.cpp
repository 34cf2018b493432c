// The threaded path against the checked loop, in lock step. The executor
// runs a program threaded (each row jumping to the next while nothing is
// due; with a cycle budget while events are queued) or through the checked
// loop, which polls and checks before every instruction (it takes that
// whenever a poll hook is set). A probe queued on the event wheel every few
// cycles records the state at exactly that instruction boundary: registers,
// status, every cycle counter and the instruction count. Both runs must
// record the same states and end with the same state and memory; a run
// without the probe (threaded without a budget) must end the same way too.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "exec_support.h"
#include "lockstep_support.h"
#include "support/copro_harness.h"

namespace {

using namespace lockstep;

struct outcome {
    std::vector<snapshot> records;
    snapshot final;
    uint32_t stop_cause;
    uint64_t memory;  // a hash of the whole memory
    std::array<uint32_t, 32> maverick;  // the Maverick registers (zero without the unit)
    bool operator==(const outcome &) const = default;
};

// The machine the shell selects for ARM code of no particular architecture:
// ARMv6 with the XScale units.
constexpr uint32_t SHELL_DEFAULT = VARIANT_V5 | VARIANT_V5E | VARIANT_XSCALE | VARIANT_V6;
// The ep9312 with its Maverick unit.
constexpr uint32_t EP9312 = VARIANT_V4 | VARIANT_MAVERICK;

// A core and the mode (and state) to start in.
struct core_setup {
    uint32_t variant, cpsr;
    bool big_endian;
};

struct machine_setup {
    uint32_t variant;
    bool big_endian;
    std::function<void(core_machine &)> prepare;  // loads and starts the program
};

// One run: threaded or checked, with the probe every `interval` cycles or
// without it (0).
outcome run_once(const machine_setup &setup, bool checked, uint32_t interval, uint32_t instruction_limit)
{
    copro_machine m(setup.variant, setup.big_endian);  // the units' registers afresh
    setup.prepare(m);
    outcome o{};
    start_probe(m.state(), &o.records, interval, instruction_limit);
    choose_path(checked);
    testing::internal::CaptureStdout();  // the diagnostics of unknown encodings
    const core_run_result r = m.run();
    testing::internal::GetCapturedStdout();
    choose_path(false);
    EXPECT_FALSE(r.timed_out);
    o.final = snapshot_of(m.state());
    o.stop_cause = m->stop_cause;
    o.memory = memory_hash(m.state());
    std::memcpy(o.maverick.data(), maverick_registers, sizeof o.maverick);
    return o;
}

// Compares the threaded and the checked run with the probe, and the
// threaded run without it when `unprobed` (the program ends by itself).
void compare_paths(const machine_setup &setup, uint32_t interval, uint32_t instruction_limit, bool unprobed)
{
    const outcome checked = run_once(setup, true, interval, instruction_limit);
    const outcome threaded = run_once(setup, false, interval, instruction_limit);
    if (!expect_same_records(threaded.records, checked.records))
        return;
    EXPECT_EQ(threaded.final, checked.final);
    EXPECT_EQ(threaded.stop_cause, checked.stop_cause);
    EXPECT_EQ(threaded.memory, checked.memory);
    EXPECT_EQ(threaded.maverick, checked.maverick);
    if (unprobed) {
        const outcome plain = run_once(setup, false, 0, 0);
        EXPECT_EQ(plain.final, checked.final);
        EXPECT_EQ(plain.stop_cause, checked.stop_cause);
        EXPECT_EQ(plain.memory, checked.memory);
        EXPECT_EQ(plain.maverick, checked.maverick);
    }
}

// The clang-built workloads (ARM and Thumb code calling each other) on
// every variant and in both byte orders.
TEST(LockStep, ProgramsOnTheThreadedPathAndTheCheckedLoop)
{
    for (const workload_program &p : workload_programs) {
        SCOPED_TRACE(testing::Message() << p.name << " variant 0x" << std::hex << p.variant);
        const machine_setup setup{p.variant, p.big_endian, [&](core_machine &m) {
                                      m.load_snippet(p.name);
                                      m.start(m.symbol("start"), MODE_SVC);
                                  }};
        compare_paths(setup, 61, 0xffffffff, true);
    }
}

// The benchmark kernels (freestanding, ARM and Thumb builds; XScale for
// its own doubleword transfers and steps): the first few hundred thousand
// instructions of the six, stopped by the probe.
TEST(LockStep, BenchmarkKernelsOnTheThreadedPathAndTheCheckedLoop)
{
    struct {
        const char *image;
        uint32_t variant;
    } cases[] = {{"bench_kernels_arm", ARMV5TE}, {"bench_kernels_thumb", ARMV5TE}, {"bench_kernels_arm", XSCALE}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.image << " variant 0x" << std::hex << c.variant);
        const machine_setup setup{c.variant, false, [&](core_machine &m) {
                                      m.load_snippet(c.image);
                                      m.start(m.symbol("start"), MODE_SVC);
                                  }};
        compare_paths(setup, 97, 400000, false);
    }
}

// Handlers for the interrupt vectors that return to the interrupted
// instruction with the interrupt masked again, so that the code runs on
// with the line asserted and masked until it clears the mask itself.
void write_masking_handlers(core_machine &m, bool r26)
{
    if (r26) {
        m.write_words(0x100, {0xe38ee302, 0xe25ef004});  // orr lr, lr, #0x08000000 (I); subs pc, lr, #4
        m.write_words(0x120, {0xe38ee301, 0xe25ef004});  // orr lr, lr, #0x04000000 (F)
    } else {
        // mrs sp, spsr; orr sp, sp, #I (F); msr spsr_c, sp; subs pc, lr, #4
        m.write_words(0x100, {0xe14fd000, 0xe38dd080, 0xe161f00d, 0xe25ef004});
        m.write_words(0x120, {0xe14fd000, 0xe38dd040, 0xe161f00d, 0xe25ef004});
    }
    m.write_words(VECTOR_IRQ, {0xea000038});  // b 0x100
    m.write_words(VECTOR_FIQ, {0xea00003f});  // b 0x120
}

// Whether the Maverick unit carries out a word, where it is one of the
// unit's: the operations it does not implement (all of coprocessor 6's but
// its loads and stores, which are undefined; some moves and data operations
// of 4 and 5) end the process.
bool maverick_carries_out(uint32_t word)
{
    const uint32_t cp = (word >> 8) & 15, opc2 = (word >> 5) & 7;
    if ((word & 0x0f000000) != 0x0e000000 || cp < 4 || cp > 6)
        return true;
    if (cp == 6)
        return false;
    if ((word & 0x10) == 0)  // CDP: coprocessor 5 knows them all; 4 not the opc1 2 group nor opc1 1 with opc2 2-7
        return cp == 5 || ((word >> 20) & 3) == 0 || ((word >> 20) & 3) == 3 || (((word >> 20) & 3) == 1 && opc2 < 2);
    if ((word & 0x00100000) == 0)  // MCR
        return opc2 < (cp == 4 ? 3u : 4u);
    return opc2 == 0 || opc2 == 1 || opc2 == 4 || opc2 == 5 || (cp == 4 && opc2 == 2);  // MRC
}

// Random code for the Maverick unit: one word in four is a load, store,
// move or data operation of coprocessor 4 or 5; none is one that the unit
// does not implement.
uint32_t random_maverick_word(std::mt19937 &random)
{
    for (;;) {
        uint32_t word = random_word(random);
        if (random() % 4 == 0) {
            const uint32_t group = 0x0c000000 + 0x01000000 * (random() % 3);  // LDC/STC (two forms), CDP/MCR/MRC
            word = (word & 0xf0fff0ff) | group | (4 + random() % 2) << 8;
        }
        if (maverick_carries_out(word))
            return word;
    }
}

// Runs `body` in a child process, for code that may end the process: a
// Maverick program whose code stores a word the unit does not implement
// and then runs it. The child's failures show on its standard output;
// its status tells the parent. Answers whether the code ended the process.
bool in_child_process(const std::function<void()> &body)
{
    constexpr int FAILED = 2, ENDED = 3;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // The unit's exit ends the child here, before the leak check.
        std::atexit([] {
            std::fflush(nullptr);
            _exit(ENDED);
        });
        // Only the child's own failures count (the test's earlier ones are
        // the parent's to report).
        const testing::TestResult &result = *testing::UnitTest::GetInstance()->current_test_info()->result();
        const int earlier = result.total_part_count();
        body();
        bool failed = false;
        for (int i = earlier; i < result.total_part_count(); i++)
            failed |= result.GetTestPartResult(i).failed();
        std::fflush(nullptr);
        _exit(failed ? FAILED : 0);
    }
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return false;
    }
    int status = 0;
    waitpid(child, &status, 0);
    const bool ended = WIFEXITED(status) && WEXITSTATUS(status) == ENDED;
    EXPECT_TRUE(ended || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "the child failed (its report is above): status " << std::hex << status;
    return ended;
}

// Random code in both builds, both states and both byte orders, with
// vectors that return past the faulting instruction so that it runs on
// through exceptions, stores into itself and jumps; stopped by the probe
// after a few hundred instructions. The probe falls on many boundaries.
// The later rounds hold the IRQ line (and in some the FIQ line) asserted:
// the code runs with it masked, is interrupted whenever it clears the mask
// and goes on masked again.
TEST(LockStep, RandomCodeOnTheThreadedPathAndTheCheckedLoop)
{
    const core_setup setups[] = {
        {ARMV2_26, MODE_SVC26, false},
        {ARMV4, MODE_SVC, false},
        {ARMV4, MODE_SVC26, false},
        {ARMV5TE, MODE_USER, false},
        {ARMV6, MODE_SVC | 0x20, false},
        {ARMV5TE, MODE_SVC | 0x20, true},
        {ARMV6, MODE_SVC, true},
        {XSCALE, MODE_SVC, false},
        {XSCALE, MODE_SVC | 0x20, false},
        // The other variants the shell selects, and ARMv4T in Thumb state.
        {ARMV3, MODE_SVC, false},
        {ARMV4, MODE_SVC | 0x20, false},
        {VARIANT_V5, MODE_SVC, false},
        {SHELL_DEFAULT, MODE_SVC, false},
        {SHELL_DEFAULT, MODE_USER | 0x20, true},
        {XSCALE | VARIANT_IWMMXT, MODE_SVC, false},
        // The Maverick unit, in both byte orders (its doubleword transfers
        // depend on it); each round in a child process.
        {EP9312, MODE_SVC, false},
        {EP9312, MODE_USER, true},
    };
    std::mt19937 random(2026);
    for (const auto &s : setups) {
        const bool maverick = (s.variant & VARIANT_MAVERICK) != 0;
        int ended = 0;
        for (int round = 0; round < 60; round++) {
            const bool lines = round >= 40, fiq = lines && round % 3 == 0;
            SCOPED_TRACE(testing::Message() << "variant 0x" << std::hex << s.variant << " cpsr " << s.cpsr << std::dec
                                            << " round " << round);
            std::vector<uint32_t> code(64), regs(15);
            for (uint32_t &word : code)
                word = maverick ? random_maverick_word(random) : random_word(random);
            for (uint32_t &r : regs)
                r = (random() & 1) ? CODE + 4 * (random() & 63) : static_cast<uint32_t>(random());
            std::array<uint32_t, 32> unit{};  // the Maverick registers
            if (maverick)
                std::generate(unit.begin(), unit.end(), std::ref(random));
            const machine_setup setup{s.variant, s.big_endian, [&](core_machine &m) {
                                          std::memcpy(maverick_registers, unit.data(), sizeof unit);
                                          for (uint32_t vector = 0; vector < 0x20; vector += 4)
                                              m.write_words(vector, {0xe1b0f00e});  // movs pc, lr
                                          m.write_words(VECTOR_DATA_ABORT, {0xe25ef004});  // subs pc, lr, #4
                                          if (lines) {
                                              write_masking_handlers(m, s.variant == ARMV2_26);
                                              m->irq_line = 0;
                                              m->fiq_line = fiq ? 0 : 1;
                                              m->exception_pending = fiq ? 2 : 1;
                                          }
                                          for (uint32_t i = 0; i < code.size(); i++)
                                              m.write_words(CODE + 4 * i, {code[i]});
                                          m.start(CODE, s.cpsr);
                                          for (uint32_t r = 0; r < 15; r++)
                                              m->regs[r] = regs[r];
                                      }};
            const auto compare = [&] { compare_paths(setup, 7 + round % 13, 400, false); };
            if (maverick)
                ended += in_child_process(compare);
            else
                compare();
        }
        // Only code stored by the code itself can hold an operation the unit
        // does not implement: most rounds run to their end.
        EXPECT_LT(ended, 10);
    }
}

// Code that rewrites itself as it runs: each pass of the loop stores into
// the next instruction and the one after (both already fetched: they keep
// their old meaning this pass), into the third one on (which runs the new
// word) and into a routine on another page that it then calls; the stored
// words alternate between two meanings, until R0 reaches 1000. Decoded words
// must follow what the pipeline fetched: with the probe every few cycles
// (short timed chains) or now and then (long ones), and without it.
TEST(LockStep, SelfModifyingCodeOnTheThreadedPathAndTheCheckedLoop)
{
    const std::vector<uint32_t> loop = {
        0xe5845004,  // str r5, [r4, #4]: into the next instruction
        0xe2800001,  // add r0, r0, #1
        0xe5846010,  // str r6, [r4, #0x10]: into the one after the next
        0xe2811001,  // add r1, r1, #1
        0xe2822001,  // add r2, r2, #1
        0xe5847020,  // str r7, [r4, #0x20]: three on
        0xe2833001,  // add r3, r3, #1
        0xe2833001,  // add r3, r3, #1
        0xe2899001,  // add r9, r9, #1
        0xe58c8000,  // str r8, [r12]: into the routine on the next page
        0xeb003ff4,  // bl CODE + 0x10000
        0xe025500a,  // eor r5, r5, r10
        0xe026600a,  // eor r6, r6, r10
        0xe027700a,  // eor r7, r7, r10
        0xe028800a,  // eor r8, r8, r10
        0xe3500ffa,  // cmp r0, #1000
        0x3affffee,  // blo CODE
        SNIPPET_END_WORD,
    };
    const core_setup setups[] = {
        {ARMV2_26, MODE_SVC26, false}, {ARMV4, MODE_USER, false}, {ARMV5TE, MODE_SVC, true}, {XSCALE, MODE_SVC, false}};
    for (const auto &s : setups) {
        SCOPED_TRACE(testing::Message() << "variant 0x" << std::hex << s.variant);
        const machine_setup setup{s.variant, s.big_endian, [&](core_machine &m) {
                                      for (uint32_t i = 0; i < loop.size(); i++)
                                          m.write_words(CODE + 4 * i, {loop[i]});
                                      m.write_words(CODE + 0x10000, {0xe2800003, 0xe1a0f00e});  // add, mov pc, lr
                                      m.start(CODE, s.cpsr);
                                      const std::pair<uint32_t, uint32_t> regs[] = {
                                          {4, CODE},       {5, 0xe2800001}, {6, 0xe2822001},     {7, 0xe2899001},
                                          {8, 0xe2800003}, {10, 3},         {12, CODE + 0x10000}};
                                      for (const auto &[r, value] : regs)
                                          m->regs[r] = value;
                                  }};
        for (uint32_t interval : {5u, 97u})
            compare_paths(setup, interval, 0xffffffff, interval == 5);
    }
}

// The same in Thumb code: halfword stores into the next instruction, the
// one after it (both already fetched) and one further on, a word store that
// rewrites two instructions at once, the one after the next and the one past
// it, and a store into a routine on another page that the loop then calls.
// The stored halfwords alternate between two immediates; the loop ends when
// R0 reaches 250.
TEST(LockStep, ThumbSelfModifyingCodeOnTheThreadedPathAndTheCheckedLoop)
{
    const std::vector<uint16_t> loop = {
        0x8065,          // 0x00 strh r5, [r4, #2]: into the next instruction
        0x3001,          // 0x02 adds r0, #1
        0x8126,          // 0x04 strh r6, [r4, #8]: into the one after the next
        0x3201,          // 0x06 adds r2, #1
        0x3201,          // 0x08 adds r2, #1
        0x8267,          // 0x0a strh r7, [r4, #0x12]: four on
        0x3301,          // 0x0c adds r3, #1
        0x3301,          // 0x0e adds r3, #1
        0x3301,          // 0x10 adds r3, #1
        0x3301,          // 0x12 adds r3, #1
        0x4659,          // 0x14 mov r1, r11
        0x61e1,          // 0x16 str r1, [r4, #0x1c]: the one after the next and the one past it
        0x3002,          // 0x18 adds r0, #2
        0x3202,          // 0x1a adds r2, #2
        0x3002,          // 0x1c adds r0, #2
        0x3202,          // 0x1e adds r2, #2
        0x4661,          // 0x20 mov r1, r12
        0x800d,          // 0x22 strh r5, [r1]: into the routine on the other page
        0xf00f,  // 0x24 bl CODE + 0x10000: its first half
        0xffec,  // 0x26 and its second
        0x4651,          // 0x28 mov r1, r10
        0x404d,          // 0x2a eors r5, r1
        0x404e,          // 0x2c eors r6, r1
        0x404f,          // 0x2e eors r7, r1
        0x28fa,          // 0x30 cmp r0, #250
        0xd3e5,          // 0x32 bcc CODE
        SNIPPET_END_THUMB_HALF,
    };
    const core_setup setups[] = {
        {ARMV5TE, MODE_SVC, false}, {ARMV5TE, MODE_SVC, true}, {XSCALE, MODE_SVC, false}, {ARMV6, MODE_USER, false}};
    for (const auto &s : setups) {
        SCOPED_TRACE(testing::Message() << "variant 0x" << std::hex << s.variant
                                        << (s.big_endian ? " big-endian" : ""));
        const machine_setup setup{s.variant, s.big_endian, [&](core_machine &m) {
                                      for (uint32_t i = 0; i < loop.size(); i++)
                                          m.write_halves(CODE + 2 * i, {loop[i]});
                                      m.write_halves(CODE + 0x10000, {0x3001, 0x4770});  // adds r0, #1; bx lr
                                      m.start(CODE, s.cpsr | 0x20);
                                      // The word stored at 0x1c: "adds r0, #4" there, "adds r2, #4" after it.
                                      const uint32_t pair = s.big_endian ? 0x30043204 : 0x32043004;
                                      const std::pair<uint32_t, uint32_t> regs[] = {
                                          {4, CODE}, {5, 0x3003}, {6, 0x3203},         {7, 0x3303},
                                          {10, 2},   {11, pair},  {12, CODE + 0x10000}};
                                      for (const auto &[r, value] : regs)
                                          m->regs[r] = value;
                                  }};
        for (uint32_t interval : {5u, 97u})
            compare_paths(setup, interval, 0xffffffff, interval == 5);
    }
}

// Byte stores into code: each pass of the loop rewrites the immediate byte
// of an add in the next instruction, the one after it and one further on
// (where that byte lies depends on the byte order), the byte alternating
// between 1 and 2, until R0 reaches 250. ARM and Thumb code.
TEST(LockStep, ByteStoresIntoCodeOnTheThreadedPathAndTheCheckedLoop)
{
    const core_setup setups[] = {{ARMV2_26, MODE_SVC26, false},     {ARMV4, MODE_SVC, false},
                                 {ARMV5TE, MODE_SVC, true},         {XSCALE, MODE_USER, false},
                                 {ARMV5TE, MODE_SVC | 0x20, false}, {ARMV5TE, MODE_SVC | 0x20, true},
                                 {ARMV6, MODE_USER | 0x20, false}};
    for (const core_setup &s : setups) {
        SCOPED_TRACE(testing::Message() << "variant 0x" << std::hex << s.variant << " cpsr " << s.cpsr
                                        << (s.big_endian ? " big-endian" : ""));
        const machine_setup setup{s.variant, s.big_endian, [&](core_machine &m) {
                                      if (s.cpsr & 0x20) {
                                          // strb r5, [r4, #offset] (the immediate byte of the halfword at offset)
                                          const auto strb = [&](uint32_t at) {
                                              return static_cast<uint16_t>(0x7025 | (at + s.big_endian) << 6);
                                          };
                                          m.write_halves(CODE, {strb(0x02), 0x3001,  // adds r0, #1
                                                                strb(0x08), 0x3101, 0x3101,  // adds r1, #1
                                                                strb(0x12), 0x3201, 0x3201, 0x3201, 0x3201,  // r2
                                                                0x4075,  // eors r5, r6
                                                                0x28fa,  // cmp r0, #250
                                                                0xd3f2,  // bcc CODE
                                                                SNIPPET_END_THUMB_HALF});
                                      } else {
                                          // strb r5, [r4, #offset] (the immediate byte of the word at offset)
                                          const auto strb = [&](uint32_t at) {
                                              return 0xe5c45000 | (at + 3 * s.big_endian);
                                          };
                                          m.write_words(CODE, {strb(0x04), 0xe2800001,  // add r0, r0, #1
                                                               strb(0x10), 0xe2811001, 0xe2811001,  // add r1, r1, #1
                                                               strb(0x20), 0xe2822001, 0xe2822001, 0xe2822001,  // r2
                                                               0xe0255006,  // eor r5, r5, r6
                                                               0xe35000fa,  // cmp r0, #250
                                                               0x3afffff3,  // blo CODE
                                                               SNIPPET_END_WORD});
                                      }
                                      m.start(CODE, s.cpsr);
                                      m->regs[4] = CODE;
                                      m->regs[5] = 2;
                                      m->regs[6] = 3;
                                  }};
        for (uint32_t interval : {5u, 97u})
            compare_paths(setup, interval, 0xffffffff, interval == 5);
    }
}

// A loop laid across a page end: stores into the last word of the first
// page (already fetched: it keeps its old meaning this pass) and into the
// second word of the next one (it runs the new word), a branch back into
// the first page and from there (within the page) to its second-last word,
// until a count runs out. The threaded path keeps the decoded words of each
// page apart and leaves the last words of a page, where the pipeline spans
// two, to the general step.
TEST(LockStep, CodeAcrossAPageEndOnTheThreadedPathAndTheCheckedLoop)
{
    constexpr uint32_t PAGE_END = 0x10000;
    const std::vector<uint32_t> loop = {
        0xea000004,  // -0x20: b PAGE_END - 0x08
        0xe1a00000,  // -0x1c: mov r0, r0
        0xe2800001,  // -0x18: add r0, r0, #1
        0xe25bb001,  // -0x14: subs r11, r11, #1
        0x0a00000a,  // -0x10: beq PAGE_END + 0x20 (the end)
        0xe5845000,  // -0x0c: str r5, [r4]: into the word after the next
        0xe5846008,  // -0x08: str r6, [r4, #8]: three on, on the next page
        0xe2811001,  // -0x04: add r1, r1, #1 (or #2)
        0xe2822001,  // +0x00: add r2, r2, #1
        0xe2833001,  // +0x04: add r3, r3, #1 (or #2)
        0xe025500a,  // +0x08: eor r5, r5, r10
        0xe026600a,  // +0x0c: eor r6, r6, r10
        0xe3100001,  // +0x10: tst r0, #1
        0x1afffff3,  // +0x14: bne PAGE_END - 0x18
        0xe2800001,  // +0x18: add r0, r0, #1
        0xeaffffef,  // +0x1c: b PAGE_END - 0x20
        SNIPPET_END_WORD,
    };
    struct {
        uint32_t variant, cpsr;
        bool big_endian;
    } setups[] = {{ARMV2_26, MODE_SVC26, false}, {ARMV5TE, MODE_SVC, true}, {XSCALE, MODE_SVC, false}};
    for (const auto &s : setups) {
        SCOPED_TRACE(testing::Message() << "variant 0x" << std::hex << s.variant);
        const machine_setup setup{s.variant, s.big_endian, [&](core_machine &m) {
                                      // Another page made in between: the two of the
                                      // loop do not lie next to each other in the host.
                                      m.write_words(PAGE_END - 0x20, {loop[0]});
                                      m.write_words(4 * PAGE_END, {1});
                                      for (uint32_t i = 0; i < loop.size(); i++)
                                          m.write_words(PAGE_END - 0x20 + 4 * i, {loop[i]});
                                      m.start(PAGE_END - 0x18, s.cpsr);
                                      const std::pair<uint32_t, uint32_t> regs[] = {
                                          {4, PAGE_END - 4}, {5, 0xe2811002}, {6, 0xe2833002}, {10, 3}, {11, 150}};
                                      for (const auto &[r, value] : regs)
                                          m->regs[r] = value;
                                  }};
        compare_paths(setup, 97, 0xffffffff, true);
    }
}

// The same in Thumb code: stores into the last halfword of the first page
// and the second of the next one, branches within the first page to its
// fourth-last halfword (the three fetches just fit in the page) and to its
// second-last (the third lies on the next page), loops back across the page
// end, until a count runs out.
TEST(LockStep, ThumbCodeAcrossAPageEndOnTheThreadedPathAndTheCheckedLoop)
{
    constexpr uint32_t PAGE_END = 0x10000;
    const std::vector<uint16_t> loop = {
        0xe006,  // -0x14: b PAGE_END - 0x04
        0x3001,  // -0x12: adds r0, #1
        0xe002,  // -0x10: b PAGE_END - 0x08 (the start)
        0x3001,  // -0x0e: adds r0, #1
        0x3b01,  // -0x0c: subs r3, #1
        0xd00b,  // -0x0a: beq PAGE_END + 0x10 (the end)
        0x8025,  // -0x08: strh r5, [r4]: into the last halfword of the page
        0x80a6,  // -0x06: strh r6, [r4, #4]: into the second of the next
        0x3001,  // -0x04: adds r0, #1
        0x3101,  // -0x02: adds r1, #1 (or #2)
        0x3201,  // +0x00: adds r2, #1
        0x3201,  // +0x02: adds r2, #1 (or #2)
        0x407d,  // +0x04: eors r5, r7
        0x407e,  // +0x06: eors r6, r7
        0x2864,  // +0x08: cmp r0, #100
        0xd3ef,  // +0x0a: bcc PAGE_END - 0x14
        0x3001,  // +0x0c: adds r0, #1
        0xe7f0,  // +0x0e: b PAGE_END - 0x0e
        SNIPPET_END_THUMB_HALF,
    };
    const core_setup setups[] = {
        {ARMV5TE, MODE_SVC, false}, {ARMV5TE, MODE_SVC, true}, {XSCALE, MODE_USER, false}, {ARMV6, MODE_SVC, false}};
    for (const auto &s : setups) {
        SCOPED_TRACE(testing::Message() << "variant 0x" << std::hex << s.variant
                                        << (s.big_endian ? " big-endian" : ""));
        const machine_setup setup{s.variant, s.big_endian, [&](core_machine &m) {
                                      // Another page made in between, as above.
                                      m.write_halves(PAGE_END - 0x14, {loop[0]});
                                      m.write_words(4 * PAGE_END, {1});
                                      for (uint32_t i = 0; i < loop.size(); i++)
                                          m.write_halves(PAGE_END - 0x14 + 2 * i, {loop[i]});
                                      m.start(PAGE_END - 0x10, s.cpsr | 0x20);
                                      const std::pair<uint32_t, uint32_t> regs[] = {
                                          {3, 50}, {4, PAGE_END - 2}, {5, 0x3102}, {6, 0x3202}, {7, 3}};
                                      for (const auto &[r, value] : regs)
                                          m->regs[r] = value;
                                  }};
        compare_paths(setup, 97, 0xffffffff, true);
    }
}

// The external abort input raised before a run: single stores leave it
// raised and take no abort (only block transfers, swaps and coprocessor
// transfers look at it), so the STM/PUSH after them takes the data abort;
// a single load before it clears it (its internal cycle). ARM and Thumb
// code, the transfers on the threaded path.
TEST(LockStep, ExternalAbortInputAfterSingleTransfers)
{
    constexpr uint32_t DATA = 0x9000;
    const struct {
        bool thumb, load_first;
        std::vector<uint32_t> code;  // words, or halfwords in Thumb
    } cases[] = {
        // mov r2, #1; str r2, [r0]; strh r2, [r0, #2]; str r2, [r0, r1]; stmdb sp!, {r4}
        {false, false, {0xe3a02001, 0xe5802000, 0xe1c020b2, 0xe7802001, 0xe92d0010, SNIPPET_END_WORD}},
        // mov r2, #1; str r2, [r0]; ldr r3, [r0, r1]; stmdb sp!, {r4}
        {false, true, {0xe3a02001, 0xe5802000, 0xe7903001, 0xe92d0010, SNIPPET_END_WORD}},
        // movs r2, #1; str r2, [r0]; strh r2, [r0, #2]; str r2, [r0, r1]; push {r4}
        {true, false, {0x2201, 0x6002, 0x8042, 0x5042, 0xb410, SNIPPET_END_THUMB_HALF}},
        // movs r2, #1; str r2, [r0]; ldr r3, [r0, r1]; push {r4}
        {true, true, {0x2201, 0x6002, 0x5843, 0xb410, SNIPPET_END_THUMB_HALF}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.thumb ? "Thumb" : "ARM") << (c.load_first ? ", a load first" : ""));
        const machine_setup setup{ARMV5TE, false, [&](core_machine &m) {
                                      for (uint32_t i = 0; i < c.code.size(); i++) {
                                          if (c.thumb)
                                              m.write_halves(CODE + 2 * i, {static_cast<uint16_t>(c.code[i])});
                                          else
                                              m.write_words(CODE + 4 * i, {c.code[i]});
                                      }
                                      m.write_words(DATA, {0, 0});
                                      m.start(CODE, MODE_SVC | (c.thumb ? 0x20 : 0));
                                      m->regs[0] = DATA;
                                      m->regs[1] = 4;
                                      m->regs[13] = DATA + 0x100;
                                      m->abort_line = 1;
                                  }};
        compare_paths(setup, 5, 0xffffffff, true);
        const outcome plain = run_once(setup, false, 0, 0);
        EXPECT_EQ(plain.stop_cause, c.load_first ? 1 + VECTOR_UNDEFINED / 4 : 1 + VECTOR_DATA_ABORT / 4);
    }
}

}  // namespace
