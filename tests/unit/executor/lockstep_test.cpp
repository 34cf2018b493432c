// The threaded path against the checked loop, in lock step. The executor
// runs a program threaded (each row jumping to the next while nothing is
// due; with a cycle budget while events are queued) or through the checked
// loop, which polls and checks before every instruction (it takes that
// whenever a poll hook is set). A probe queued on the event wheel every few
// cycles records the state at exactly that instruction boundary: registers,
// status, every cycle counter and the instruction count. Both runs must
// record the same states and end with the same state and memory; a run
// without the probe (threaded without a budget) must end the same way too.
#include <array>
#include <functional>

#include "exec_support.h"
#include "sim/arm/events.h"
#include "sim/arm/modes.h"

using poll_hook_fn = void (*)(int);
extern poll_hook_fn poll_hook;

namespace {

struct snapshot {
    std::array<uint32_t, 16> regs;
    uint32_t cpsr, seq, nonseq, internal, copro, count;
    bool operator==(const snapshot &) const = default;
};

std::ostream &operator<<(std::ostream &out, const snapshot &s)
{
    out << std::hex << "{pc " << s.regs[15] << " cpsr " << s.cpsr << " regs";
    for (uint32_t r : s.regs)
        out << " " << r;
    return out << std::dec << " counts " << s.seq << "/" << s.nonseq << "/" << s.internal << "/" << s.copro << " #"
               << s.count << "}";
}

snapshot snapshot_of(cpu_state *st)
{
    snapshot s{};
    for (uint32_t n = 0; n < 16; n++)
        s.regs[n] = st->regs[n];
    s.cpsr = get_cpsr(st);
    s.seq = st->seq_cycles;
    s.nonseq = st->nonseq_cycles;
    s.internal = st->internal_cycles;
    s.copro = st->copro_cycles;
    s.count = st->insn_count;
    return s;
}

// The probe of the running test: where it records, how often, and the
// instruction count at which it stops the run (as a stop does).
struct probe_setting {
    std::vector<snapshot> *records = nullptr;
    uint32_t interval = 0;
    uint32_t instruction_limit = 0;
} probe_now;

void probe(cpu_state *st)
{
    probe_now.records->push_back(snapshot_of(st));
    if (st->insn_count >= probe_now.instruction_limit) {
        st->run_mode = RUN_MODE_STOP;
        return;
    }
    schedule_event(st, probe_now.interval, probe);
}

void ignore_poll(int) {}

struct outcome {
    std::vector<snapshot> records;
    snapshot final;
    uint32_t stop_cause;
    uint64_t memory;  // a hash of the whole memory
    bool operator==(const outcome &) const = default;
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
    core_machine m(setup.variant, setup.big_endian);
    setup.prepare(m);
    outcome o{};
    probe_now = {&o.records, interval, instruction_limit};
    if (interval != 0)
        schedule_event(m.state(), interval, probe);
    poll_hook = checked ? ignore_poll : nullptr;
    testing::internal::CaptureStdout();  // the diagnostics of unknown encodings
    const core_run_result r = m.run();
    testing::internal::GetCapturedStdout();
    poll_hook = nullptr;
    EXPECT_FALSE(r.timed_out);
    o.final = snapshot_of(m.state());
    o.stop_cause = m->stop_cause;
    uint64_t hash = 14695981039346656037u;
    for (uint32_t address = 0; address < 0x200000; address += 4)
        hash = (hash ^ m.word(address)) * 1099511628211u;
    o.memory = hash;
    return o;
}

// Compares the threaded and the checked run with the probe, and the
// threaded run without it when `unprobed` (the program ends by itself).
void compare_paths(const machine_setup &setup, uint32_t interval, uint32_t instruction_limit, bool unprobed)
{
    const outcome checked = run_once(setup, true, interval, instruction_limit);
    const outcome threaded = run_once(setup, false, interval, instruction_limit);
    ASSERT_EQ(threaded.records.size(), checked.records.size());
    for (size_t i = 0; i < checked.records.size(); i++)
        ASSERT_EQ(threaded.records[i], checked.records[i])
            << "probe " << i << " after " << (i ? checked.records[i - 1] : snapshot{});
    EXPECT_EQ(threaded.final, checked.final);
    EXPECT_EQ(threaded.stop_cause, checked.stop_cause);
    EXPECT_EQ(threaded.memory, checked.memory);
    if (unprobed) {
        const outcome plain = run_once(setup, false, 0, 0);
        EXPECT_EQ(plain.final, checked.final);
        EXPECT_EQ(plain.stop_cause, checked.stop_cause);
        EXPECT_EQ(plain.memory, checked.memory);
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

// Random code in both builds, both states and both byte orders, with
// vectors that return past the faulting instruction so that it runs on
// through exceptions, stores into itself and jumps; stopped by the probe
// after a few hundred instructions. The probe falls on many boundaries.
// The later rounds hold the IRQ line (and in some the FIQ line) asserted:
// the code runs with it masked, is interrupted whenever it clears the mask
// and goes on masked again.
TEST(LockStep, RandomCodeOnTheThreadedPathAndTheCheckedLoop)
{
    struct {
        uint32_t variant, cpsr;
        bool big_endian;
    } setups[] = {
        {ARMV2_26, MODE_SVC26, false}, {ARMV4, MODE_SVC, false},        {ARMV4, MODE_SVC26, false},
        {ARMV5TE, MODE_USER, false},   {ARMV6, MODE_SVC | 0x20, false}, {ARMV5TE, MODE_SVC | 0x20, true},
        {ARMV6, MODE_SVC, true},       {XSCALE, MODE_SVC, false},       {XSCALE, MODE_SVC | 0x20, false},
    };
    std::mt19937 random(2026);
    for (const auto &s : setups) {
        for (int round = 0; round < 60; round++) {
            const bool lines = round >= 40, fiq = lines && round % 3 == 0;
            SCOPED_TRACE(testing::Message() << "variant 0x" << std::hex << s.variant << " cpsr " << s.cpsr << std::dec
                                            << " round " << round);
            std::vector<uint32_t> code(64), regs(15);
            for (uint32_t &word : code)
                word = random_word(random);
            for (uint32_t &r : regs)
                r = (random() & 1) ? CODE + 4 * (random() & 63) : static_cast<uint32_t>(random());
            const machine_setup setup{s.variant, s.big_endian, [&](core_machine &m) {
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
            compare_paths(setup, 7 + round % 13, 400, false);
        }
    }
}

// Code that rewrites itself as it runs: each pass of the loop stores into
// the next instruction and the one after (both already fetched: they keep
// their old meaning this pass), into the third one on (which runs the new
// word) and into a routine on another page that it then calls; the stored
// words alternate between two meanings. Decoded words must follow what the
// pipeline fetched.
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
        0xeaffffef,  // b CODE
    };
    struct {
        uint32_t variant, cpsr;
        bool big_endian;
    } setups[] = {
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
        compare_paths(setup, 5, 3000, false);
    }
}

}  // namespace
