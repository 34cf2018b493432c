// Exact instruction and cycle counts of fixed programs: the benchmark
// kernels freestanding on the core harness, on several processor variants,
// and the newlib benchmark programs as armsim runs them (loader, monitor
// calls, floating-point emulator image). Recorded before any optimisation of
// the core; a faster core must still execute the same instructions and count
// the same cycles. A change that moves a count on purpose (a mended cycle
// rule) records the new values here and says why.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "ofl/descriptor.h"
#include "ofl/identify.h"
#include "ofl/targets.h"
#include "sim/shell/host_callbacks.h"
#include "sim/shell/sim_interface.h"
#include "support/core_harness.h"

namespace {

struct counts {
    uint32_t instructions, seq, nonseq, internal, copro;
    bool operator==(const counts &) const = default;
};

std::ostream &operator<<(std::ostream &out, const counts &c)
{
    return out << "{" << c.instructions << ", " << c.seq << ", " << c.nonseq << ", " << c.internal << ", " << c.copro
               << "}";
}

counts counts_of(const cpu_state *state)
{
    return {state->insn_count, state->seq_cycles, state->nonseq_cycles, state->internal_cycles, state->copro_cycles};
}

// The kernels' checksums at scale 1, as the same C computes them on the host.
constexpr uint32_t kernel_results[] = {0xba74ffa1, 0xe971a1f3, 0x8282cce0, 0x2efeb170, 0xdefb1443, 0x3019deae};

constexpr uint32_t ARMV5TE = VARIANT_V4 | VARIANT_V5 | VARIANT_V5E;

TEST(CycleCounts, FreestandingKernels)
{
    struct {
        const char *image;
        uint32_t variant;
        counts expected;
    } cases[] = {
        {"bench_kernels_arm", ARMV5TE, {5974370, 6576931, 1961745, 1471414, 0}},
        {"bench_kernels_thumb", ARMV5TE, {8093102, 8723657, 2533866, 1883909, 0}},
        // XScale takes LDRD and STRD itself, without internal cycles.
        {"bench_kernels_arm", ARMV5TE | VARIANT_XSCALE, {5974370, 6576931, 1961745, 1442834, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.image << " on variant 0x" << std::hex << c.variant);
        core_machine m(c.variant);
        m.load_snippet(c.image);
        m.start(m.symbol("start"), MODE_SVC);
        const core_run_result r = m.run();
        ASSERT_TRUE(m.stopped_at_end()) << "stopped with cause " << r.stop_cause << " at 0x" << std::hex << r.pc;
        const uint32_t results = m.symbol("results");
        for (uint32_t i = 0; i < std::size(kernel_results); i++)
            EXPECT_EQ(m.word(results + 4 * i), kernel_results[i]) << "kernel " << i;
        EXPECT_EQ(counts_of(m.state()), c.expected);
    }
}

// What one program run through the simulator interface left behind.
struct program_run {
    std::string output;  // what the program printed
    bool exited = false;
    int status = -1;
    counts counted{};
};

// What the child process reports back.
struct child_report {
    int exited, status;
    counts counted;
};

// Runs an ARM program as the driver does (open, recognise, start the
// instance, load, create the inferior, run) in a child process, since the
// interface's processor state is one per process.
program_run run_program(const std::string &name, const std::string &argument)
{
    program_run result;
    int out[2], report[2];
    if (pipe(out) != 0 || pipe(report) != 0)
        return result;
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(report[0]);
        const std::string path = std::string(ARM_PROGRAM_DIR) + "/" + name + ".elf";
        default_host_callbacks.setup(&default_host_callbacks);
        sim_attach_callbacks(&default_host_callbacks);
        ofl_descriptor *file = ofl_open_input_file(path.c_str(), nullptr);
        if (file == nullptr || !ofl_identify_format(file, kind_object))
            _exit(1);
        char program[] = "armsim", option[] = "-E", order[] = "little";
        char *instance_words[] = {program, option, order, nullptr};
        // The program name, not its path: the command line is in target memory,
        // and the counts must not depend on where the tree is built.
        std::string arg0 = name + ".elf", arg1 = argument;
        char *program_words[] = {arg0.data(), arg1.data(), nullptr};
        const sim_descriptor sd = sim_start_instance(0, &default_host_callbacks, file, instance_words);
        if (sd == 0 || !sim_load_program(sd, path.c_str(), file) ||
            !sim_create_inferior(sd, file, program_words, nullptr))
            _exit(1);
        sim_run(sd, 0);
        stop_reason reason;
        int detail = 0;
        sim_get_stop_reason(sd, &reason, &detail);
        std::fflush(stdout);
        const child_report message = {reason == sim_exited, detail, counts_of(current_cpu)};
        _exit(write(report[1], &message, sizeof message) == sizeof message ? 0 : 1);
    }
    close(out[1]);
    close(report[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        result.output.append(buffer, static_cast<size_t>(n));
    child_report message = {};
    if (read(report[0], &message, sizeof message) == sizeof message) {
        result.exited = message.exited;
        result.status = message.status;
        result.counted = message.counted;
    }
    close(out[0]);
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return result;
}

TEST(CycleCounts, NewlibProgramsAsArmsimRunsThem)
{
    struct {
        const char *kernel;
        uint32_t checksum;
        counts arm, thumb;
    } cases[] = {
        {"checksum", kernel_results[0], {893790, 918894, 454214, 238602, 0}, {1285508, 1312050, 471685, 278409, 0}},
        {"sort", kernel_results[1], {1277537, 1366448, 637059, 168808, 0}, {1761510, 1806300, 833836, 280799, 0}},
        {"matrix", kernel_results[2], {1768596, 1944100, 417512, 329454, 0}, {1874484, 2060687, 464979, 379286, 0}},
        {"strings", kernel_results[3], {477705, 451773, 298519, 256000, 0}, {792815, 785209, 348217, 321218, 0}},
        {"interp", kernel_results[4], {839778, 887123, 527176, 178488, 0}, {1198541, 1227610, 674325, 321269, 0}},
        {"list", kernel_results[5], {1428762, 1429649, 526169, 275541, 0}, {1856360, 1914761, 641219, 300536, 0}},
    };
    for (const auto &c : cases) {
        for (bool thumb : {false, true}) {
            const std::string name = std::string("bench_") + c.kernel + (thumb ? "_thumb" : "_arm");
            SCOPED_TRACE(name);
            const program_run r = run_program(name, "1");
            char line[64];
            std::snprintf(line, sizeof line, "%s 1 %08x\n", c.kernel, c.checksum);
            EXPECT_EQ(r.output, line);
            EXPECT_TRUE(r.exited);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.counted, thumb ? c.thumb : c.arm);
        }
    }
}

}  // namespace
