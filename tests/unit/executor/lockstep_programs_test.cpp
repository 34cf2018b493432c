// Every ARM program of the test build (newlib programs under Angel, Demon
// and RedBoot in ARM and Thumb code, the freestanding ones in both byte
// orders, the benchmark kernels with and without a pending timer), run as
// armsim runs it, on the threaded path and through the checked loop in lock
// step. The shell keeps its state in globals, so each run is a child process
// of its own: it runs the program through the simulator interface as the
// driver does, in a scratch directory with standard input from /dev/null and
// its output in files, with the probe every few cycles up to an instruction
// limit, and leaves the probe records, the final state, the stop reason and a
// hash of the memory in a file for the test to compare. A threaded run
// without the probe (no cycle budget) must end the same way as well, for the
// programs that end by themselves.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lockstep_support.h"
#include "ofl/descriptor.h"
#include "ofl/identify.h"
#include "ofl/targets.h"
#include "sim/shell/host_callbacks.h"
#include "sim/shell/sim_interface.h"
#include "support/run_command.h"

namespace {

namespace fs = std::filesystem;
using namespace lockstep;

// Primes below the wheel's size (the longest delay it takes), so that the
// probe falls on different instructions of a loop at each pass; the
// programs take them in turn.
constexpr uint32_t PROBE_INTERVALS[] = {331, 97, 211, 613, 149, 1021};
constexpr uint32_t INSTRUCTION_LIMIT = 2000000;

struct program_case {
    std::string name;  // the file, relative to the program directory
    std::vector<std::string> args;
    uint32_t interval = 0;  // of the probe, in cycles
};

// The arguments the end-to-end tests give the programs that want some.
std::vector<std::string> arguments_for(const std::string &name)
{
    if (name.starts_with("shell_basics_"))
        return {"7", "two"};
    if (name.starts_with("shell_streams_"))
        return {"streams"};
    if (name.starts_with("bench_"))
        return {"1"};  // the scale: one pass of the kernel
    return {};
}

// Every ELF program of the build; the core snippets are images for the core
// harness, not programs.
std::vector<program_case> programs_of_the_build()
{
    std::vector<program_case> cases;
    std::error_code error;
    const fs::path top = ARM_PROGRAM_DIR;
    for (auto it = fs::recursive_directory_iterator(top, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_directory() && it->path().filename() == "core_snippets")
            it.disable_recursion_pending();
        else if (it->is_regular_file() && it->path().extension() == ".elf") {
            const std::string name = it->path().lexically_relative(top).string();
            cases.push_back({name, arguments_for(it->path().filename().string())});
        }
    }
    std::sort(cases.begin(), cases.end(), [](const auto &a, const auto &b) { return a.name < b.name; });
    for (size_t i = 0; i < cases.size(); i++)
        cases[i].interval = PROBE_INTERVALS[i % std::size(PROBE_INTERVALS)];
    return cases;
}

// What one run left: how far it got, the stop reason and detail, the probe
// records, the final state and a memory hash; its output, what it left in its
// directory, and the child's wait status.
enum run_progress : int {
    NOT_OPENED,
    REFUSED,        // by the simulator interface
    RAN,            // and stopped
    ENDED_PROCESS,  // the simulator ended the process (exit) during the run
};

struct run_header {
    run_progress progress = NOT_OPENED;
    int reason = 0, detail = 0;
    uint32_t stop_cause = 0;
    uint64_t memory = 0;
    snapshot final{};
    uint64_t records = 0;
};

struct program_outcome {
    run_header header;
    std::vector<snapshot> records;
    std::string out, err, files;
    int wait_status = -1;
};

int64_t fixed_time(host_callbacks *, int64_t *out)
{
    constexpr int64_t noon = 1797508800;  // the host's time would differ between the runs
    if (out != nullptr)
        *out = noon;
    return noon;
}

void redirect(int fd, const std::string &path, int flags)
{
    const int opened = open(path.c_str(), flags, 0644);
    if (opened < 0 || dup2(opened, fd) < 0)
        _exit(120);
    close(opened);
}

// The run of the child process, where its end finds it.
struct child_run {
    fs::path dir;
    run_header header;
    std::vector<snapshot> records;
};
child_run *the_child = nullptr;

// Writes the outcome file and ends the child, without the exit handlers of
// the test program (nor the leak check of the sanitizer).
[[noreturn]] void end_child()
{
    run_header &h = the_child->header;
    if (h.progress >= RAN) {
        h.stop_cause = current_cpu->stop_cause;
        h.final = snapshot_of(current_cpu);
        h.memory = memory_hash(current_cpu);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    h.records = the_child->records.size();
    std::ofstream file(the_child->dir / "outcome", std::ios::binary);
    file.write(reinterpret_cast<const char *>(&h), sizeof h);
    file.write(reinterpret_cast<const char *>(the_child->records.data()),
               static_cast<std::streamsize>(h.records * sizeof(snapshot)));
    file.close();
    _exit(file ? 0 : 122);
}

// The child: runs the program as the driver does and writes its outcome.
[[noreturn]] void run_in_child(const program_case &c, bool checked, bool probed, const fs::path &dir)
{
    alarm(240);  // a run that never ends fails the test instead of holding it
    if (chdir((dir / "cwd").c_str()) != 0)
        _exit(121);
    redirect(0, "/dev/null", O_RDONLY);
    redirect(1, (dir / "out").string(), O_WRONLY | O_CREAT | O_TRUNC);
    redirect(2, (dir / "err").string(), O_WRONLY | O_CREAT | O_TRUNC);
    the_child = new child_run{dir, {}, {}};
    std::atexit([] {
        the_child->header.progress = ENDED_PROCESS;
        end_child();
    });

    default_host_callbacks.setup(&default_host_callbacks);
    default_host_callbacks.time = fixed_time;
    sim_attach_callbacks(&default_host_callbacks);

    std::string path = std::string(ARM_PROGRAM_DIR) + "/" + c.name;
    std::vector<std::string> words = {path};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    run_header &h = the_child->header;
    ofl_descriptor *descriptor = ofl_open_input_file(path.c_str(), nullptr);
    if (descriptor == nullptr || !ofl_identify_format(descriptor, kind_object))
        end_child();
    h.progress = REFUSED;
    char name[] = "armsim", option[] = "-E", big[] = "big", little[] = "little";
    char *instance[] = {name, option, descriptor->target->data_byte_order == order_big ? big : little, nullptr};
    if (sim_start_instance(0, &default_host_callbacks, descriptor, instance) == 0 ||
        sim_load_program(1, path.c_str(), descriptor) == 0 ||
        sim_create_inferior(1, descriptor, argv.data(), nullptr) == 0)
        end_child();
    h.progress = RAN;
    start_probe(current_cpu, &the_child->records, probed ? c.interval : 0, INSTRUCTION_LIMIT);
    choose_path(checked);
    sim_run(1, 0);
    stop_reason reason;
    sim_get_stop_reason(1, &reason, &h.detail);
    h.reason = reason;
    end_child();
}

// The names and contents of the files the program left in its directory.
std::string files_in(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const std::string &name : names)
        listing += name + ":\n" + armsim_test::read_file(dir / name) + "\n";
    return listing;
}

program_outcome run_program(const program_case &c, bool checked, bool probed)
{
    armsim_test::ScratchDir dir;
    fs::create_directory(dir.path() / "cwd");
    std::fflush(nullptr);  // nothing buffered may be written twice
    const pid_t child = fork();
    if (child == 0)
        run_in_child(c, checked, probed, dir.path());
    program_outcome o;
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return o;
    }
    waitpid(child, &o.wait_status, 0);
    std::ifstream file(dir.path() / "outcome", std::ios::binary);
    if (file.read(reinterpret_cast<char *>(&o.header), sizeof o.header)) {
        o.records.resize(o.header.records);
        file.read(reinterpret_cast<char *>(o.records.data()),
                  static_cast<std::streamsize>(o.records.size() * sizeof(snapshot)));
    }
    o.out = dir.read("out");
    o.err = dir.read("err");
    o.files = files_in(dir.path() / "cwd");
    return o;
}

// The end of a run as it shows: the final state, how and why it stopped, the
// memory, the output and the files.
void expect_same_end(const program_outcome &run, const program_outcome &reference)
{
    EXPECT_EQ(run.wait_status, reference.wait_status);
    EXPECT_EQ(run.header.progress, reference.header.progress);
    EXPECT_EQ(run.header.final, reference.header.final);
    EXPECT_EQ(run.header.reason, reference.header.reason);
    EXPECT_EQ(run.header.detail, reference.header.detail);
    EXPECT_EQ(run.header.stop_cause, reference.header.stop_cause);
    EXPECT_EQ(run.header.memory, reference.header.memory);
    EXPECT_EQ(run.out, reference.out);
    EXPECT_EQ(run.err, reference.err);
    EXPECT_EQ(run.files, reference.files);
}

void PrintTo(const program_case &c, std::ostream *out)
{
    *out << c.name << ", probe every " << c.interval << " cycles";
}

class ProgramsInLockStep : public testing::TestWithParam<program_case> {};

TEST_P(ProgramsInLockStep, ThreadedPathAndCheckedLoopAgree)
{
    const program_case &c = GetParam();
    const program_outcome checked = run_program(c, true, true);
    ASSERT_EQ(checked.wait_status, 0) << "the checked run did not end; its standard error:\n" << checked.err;
    const program_outcome threaded = run_program(c, false, true);
    if (!expect_same_records(threaded.records, checked.records))
        return;
    expect_same_end(threaded, checked);
    if (checked.header.progress >= RAN && checked.header.final.count < INSTRUCTION_LIMIT) {
        SCOPED_TRACE("threaded without the probe");
        expect_same_end(run_program(c, false, false), checked);
    }
}

INSTANTIATE_TEST_SUITE_P(Build, ProgramsInLockStep, testing::ValuesIn(programs_of_the_build()),
                         [](const testing::TestParamInfo<program_case> &info) {
                             std::string name = info.param.name.substr(0, info.param.name.size() - 4);
                             std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                             return name;
                         });

// The set above is found in the build directory: it must hold the newlib
// programs of every run-time and state and both byte orders.
TEST(ProgramsInLockStepSet, HoldsEveryRunTimeStateAndByteOrder)
{
    std::vector<std::string> names;
    for (const program_case &c : programs_of_the_build())
        names.push_back(c.name);
    for (const char *name : {"shell_basics_angel_v4t.elf", "shell_basics_angel_thumb.elf", "shell_basics_demon.elf",
                             "shell_basics_demon_thumb.elf", "shell_basics_redboot.elf", "shell_monitor_be.elf",
                             "tc_free_be_thumb.elf", "bench_coremark_thumb_timer.elf"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

}  // namespace
