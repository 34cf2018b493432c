// Running a command (usually armsim) for end-to-end tests.
//
//   ScratchDir dir;                                   // fresh, removed at the end
//   CommandResult r = run_armsim({arm_program("shell_files"), "a", "b"},
//                                {.cwd = dir.path(), .stdin_text = "42\n"});
//   expect_result(r, {"...", "", 0});                 // out, err, status
//
// The child runs in `cwd` (by default a scratch directory made for the call
// and removed afterwards) with standard input fed from `stdin_text` and then
// closed; standard output and standard error are captured separately. A child
// that does not finish within `timeout_seconds` is killed (`timed_out` set).
// Interaction at known points: `interrupt_when_exists` names a file (relative
// to the working directory) and `interrupt_when_output` a text; once the file
// exists or standard output holds the text, the child gets SIGINT (Ctrl-C).
// `hold_stdin_until_output` delays standard input until standard output holds
// that text (a prompt must be visible before the user answers), and
// `keep_stdin_open` leaves standard input open after its text (a child that
// waits for more input). `interrupt_signal` is the signal sent at those points
// (SIGINT unless set). Standard output can instead go to a file
// (`stdout_path`, e.g. /dev/full), be closed (`close_stdout`), or be a pipe
// that nobody reads (`leave_stdout_unread`; `out` stays empty).
#ifndef ARMSIM_TESTS_SUPPORT_RUN_COMMAND_H
#define ARMSIM_TESTS_SUPPORT_RUN_COMMAND_H

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace armsim_test {

struct CommandOptions {
    std::filesystem::path cwd{};  // empty: a scratch directory for this call
    std::string stdin_text{};
    std::vector<std::pair<std::string, std::string>> env{};  // added to (or replacing in) the environment
    std::vector<std::string> unset_env{};                     // removed from the environment
    double timeout_seconds = 120;
    std::string interrupt_when_exists{};
    std::string interrupt_when_output{};
    std::string hold_stdin_until_output{};
    bool keep_stdin_open = false;
    int interrupt_signal = 0;  // 0: SIGINT
    std::string stdout_path{};
    bool close_stdout = false;
    bool leave_stdout_unread = false;
};

struct CommandResult {
    std::string out;
    std::string err;
    int status = -1;      // exit status; 128 + signal number when killed by a signal
    int signal = 0;       // the signal that ended the child, or 0
    bool timed_out = false;
};

// The whole contents of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path &path);

// The lines of a tool's output, in order: all of them, or the non-empty ones.
std::vector<std::string> text_lines(const std::string &text);
std::vector<std::string> nonempty_lines(const std::string &text);

// A temporary directory, removed with everything in it when destroyed.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const std::filesystem::path &path() const { return path_; }
    // The full path of a file in the directory (which need not exist).
    std::string file(const std::string &name) const { return (path_ / name).string(); }
    // Writes a file in the directory and answers its full path.
    std::filesystem::path write(const std::string &name, const std::string &contents) const;
    // Reads a file of the directory; empty when it does not exist.
    std::string read(const std::string &name) const;
    bool exists(const std::string &name) const;

private:
    std::filesystem::path path_;
};

// Runs `argv` (argv[0] is the executable's path, or a name looked up on
// PATH) and waits for it.
CommandResult run_command(const std::vector<std::string> &argv, const CommandOptions &options = {});

// run_command with the armsim of this build in front of `args`.
CommandResult run_armsim(const std::vector<std::string> &args, const CommandOptions &options = {});

// What a run should have given.
struct Expected {
    std::string out;
    std::string err;
    int status;
};

// Checks standard output, standard error and the exit status (as test
// expectations, so that every difference is reported), and that the run
// ended by itself.
void expect_result(const CommandResult &result, const Expected &expected);

// The path of armsim and of an ARM test program (`name`.elf) of this build.
std::string armsim_path();
std::string arm_program(const std::string &name);
// The path of a test front end of the object-file library (tests/tools/<name>).
std::string ofl_tool(const std::string &name);

// llvm-readelf-19 --wide with `args` on `file`: its standard output, with
// test expectations that it succeeded and found nothing damaged.
std::string readelf_wide(const std::vector<std::string> &args, const std::string &file);

}  // namespace armsim_test

#endif
