/*
 * Runs a program as a child process, feeds it input and collects its output and exit status, with
 * helpers for scratch directories, files and lines of text. run_command makes three pipes and
 * forks; exec_child turns the child into the wanted program while the parent polls the pipes,
 * watches for interrupt conditions and the deadline, and reaps the child. Without a given working
 * directory the child runs in a scratch directory that is removed on return. run_armsim and
 * readelf_wide only build argument lists for it, and expect_result compares what it returns.
 */
#include "run_command.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace armsim_test {

namespace {

// Setting the descriptor to -1 makes a second call harmless and tells the polling loop that the
// stream is finished.
void close_quietly(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Inherited entries that are unset or overridden are dropped before the new ones are appended, so
// no stale value stands beside its replacement. A name in both lists ends up set.
std::vector<std::string> child_environment(const CommandOptions &options)
{
    std::vector<std::string> result;
    for (char **entry = environ; *entry != nullptr; entry++) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        bool drop = false;
        for (const auto &unset : options.unset_env)
            drop = drop || name == unset;
        for (const auto &[key, value] : options.env)
            drop = drop || name == key;
        if (!drop)
            result.push_back(text);
    }
    for (const auto &[key, value] : options.env)
        result.push_back(key + "=" + value);
    return result;
}

// Runs in the forked child and never returns. Status 126 means the output file or working
// directory could not be opened or entered, 127 that the program could not be started.
[[noreturn]] void exec_child(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                             const std::filesystem::path &cwd, int in, int out, int err, const CommandOptions &options)
{
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (!options.stdout_path.empty()) {
        // Opened before the chdir below, so a relative path is resolved against the test runner's
        // directory, not cwd.
        int file = ::open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file < 0)
            _exit(126);
        ::dup2(file, 1);
    }
    if (options.close_stdout)
        ::close(1);
    // Drops the pipe originals and whatever else was inherited; a child holding the write end of
    // its own input would never see end of file.
    for (int fd = 3; fd < 1024; fd++)
        ::close(fd);
    if (::chdir(cwd.c_str()) != 0)
        _exit(126);
    // A fresh disposition and mask: the test runner's must not leak in.
    struct sigaction action = {};
    // Exec resets handlers but keeps ignored signals ignored, so the SIGPIPE setting made in
    // run_command would otherwise reach the program. The calls for SIGKILL and SIGSTOP fail, which
    // does no harm.
    action.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; sig++)
        ::sigaction(sig, &action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    std::vector<char *> args;
    for (const auto &word : argv)
        args.push_back(const_cast<char *>(word.c_str()));
    args.push_back(nullptr);
    std::vector<char *> vars;
    for (const auto &entry : env)
        vars.push_back(const_cast<char *>(entry.c_str()));
    vars.push_back(nullptr);
    ::execvpe(args[0], args.data(), vars.data());
    // Reached only when execvpe fails. It looks the program up in the runner's PATH, not in one
    // given through env.
    _exit(127);
}

}  // namespace

ScratchDir::ScratchDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "armsim-test-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so the path is known only after the call.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a scratch directory");
    path_ = pattern;
}

ScratchDir::~ScratchDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ScratchDir::write(const std::string &name, const std::string &contents) const
{
    std::filesystem::path file = path_ / name;
    // The temporary stream is destroyed at the end of this statement, so the contents are flushed
    // before the path is handed out.
    std::ofstream(file, std::ios::binary) << contents;
    return file;
}

// A file that cannot be opened yields an empty string, so callers that care must test for
// existence.
std::string read_file(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ScratchDir::read(const std::string &name) const { return read_file(path_ / name); }

bool ScratchDir::exists(const std::string &name) const { return std::filesystem::exists(path_ / name); }

CommandResult run_command(const std::vector<std::string> &argv, const CommandOptions &options)
{
    // A child that stops reading its input must not kill the test with SIGPIPE.
    static const bool pipe_signal_ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)pipe_signal_ignored;
    std::optional<ScratchDir> own_dir;
    std::filesystem::path cwd = options.cwd;
    if (cwd.empty()) {
        own_dir.emplace();
        cwd = own_dir->path();
    }
    std::vector<std::string> env = child_environment(options);

    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    // The parent must then close its copies of the child's ends: while it held a write end,
    // reading the output would never reach end of file.
    if (pid == 0)
        exec_child(argv, env, cwd, in[0], out[1], err[1], options);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // This end becomes non-blocking, because a blocking write of long input could deadlock with a
    // child that is itself stuck writing output nobody reads.
    int to_child = in[1];
    int from_out = out[0];
    int from_err = err[0];
    ::fcntl(to_child, F_SETFL, O_NONBLOCK);

    CommandResult result;
    size_t written = 0;
    // With nothing to send, closing at once lets the child see end of file straight away.
    if (options.stdin_text.empty() && !options.keep_stdin_open)
        close_quietly(to_child);
    auto stdin_ready = [&] {
        return options.hold_stdin_until_output.empty() ||
               result.out.find(options.hold_stdin_until_output) != std::string::npos;
    };
    bool interrupted = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.timeout_seconds);
    int wait_status = 0;
    bool reaped = false;

    // Both conditions matter: output may remain in the pipes after the child exits, and a child
    // may close its streams long before it exits. Output left unread on purpose is neither polled
    // nor waited for.
    while ((from_out >= 0 && !options.leave_stdout_unread) || from_err >= 0 || !reaped) {
        pollfd fds[3];
        int count = 0;
        if (from_out >= 0 && !options.leave_stdout_unread)
            fds[count++] = {from_out, POLLIN, 0};
        if (from_err >= 0)
            fds[count++] = {from_err, POLLIN, 0};
        // Input is polled only while some is due; an idle pipe is nearly always writable and would
        // make poll return at once each round. The 20 ms limit on poll lets the checks below run
        // even when the child is silent.
        if (to_child >= 0 && written < options.stdin_text.size() && stdin_ready())
            fds[count++] = {to_child, POLLOUT, 0};
        ::poll(fds, static_cast<nfds_t>(count), 20);
        for (int i = 0; i < count; i++) {
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == to_child) {
                ssize_t n = ::write(to_child, options.stdin_text.data() + written, options.stdin_text.size() - written);
                if (n > 0)
                    written += static_cast<size_t>(n);
                // A lasting error, such as EPIPE from a child that closed its input, counts the
                // rest as sent so that the loop stops trying. EAGAIN just waits for the next
                // round.
                if (n < 0 && errno != EAGAIN)
                    written = options.stdin_text.size();
                if (written == options.stdin_text.size() && !options.keep_stdin_open)
                    close_quietly(to_child);
                continue;
            }
            char buffer[65536];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            std::string &sink = fds[i].fd == from_out ? result.out : result.err;
            if (n > 0)
                sink.append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                close_quietly(fds[i].fd == from_out ? from_out : from_err);
        }
        if (!reaped && ::waitpid(pid, &wait_status, WNOHANG) == pid)
            reaped = true;
        // The file is looked for relative to the child's working directory, and the text may have
        // arrived in several reads, as the whole output so far is searched.
        bool interrupt_now =
            (!options.interrupt_when_exists.empty() && std::filesystem::exists(cwd / options.interrupt_when_exists)) ||
            (!options.interrupt_when_output.empty() &&
             result.out.find(options.interrupt_when_output) != std::string::npos);
        if (!interrupted && !reaped && interrupt_now) {
            ::kill(pid, options.interrupt_signal != 0 ? options.interrupt_signal : SIGINT);
            interrupted = true;
        }
        if (!reaped && std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            result.timed_out = true;
            // Moving the deadline out of reach sends SIGKILL just once, while the loop goes on to
            // drain the output and reap the child.
            deadline = std::chrono::steady_clock::time_point::max();
        }
    }
    close_quietly(to_child);
    close_quietly(from_out);

    if (WIFEXITED(wait_status)) {
        result.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        result.signal = WTERMSIG(wait_status);
        // Follows the shell's convention: death by SIGKILL, signal 9, gives status 137.
        result.status = 128 + result.signal;
    }
    return result;
}

std::string armsim_path() { return ARMSIM_EXECUTABLE; }

std::string arm_program(const std::string &name) { return std::string(ARM_PROGRAM_DIR) + "/" + name + ".elf"; }

std::string ofl_tool(const std::string &name) { return std::string(OFL_TOOL_DIR) + "/" + name; }

std::string readelf_wide(const std::vector<std::string> &args, const std::string &file)
{
    std::vector<std::string> argv{"llvm-readelf-19", "--wide"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(file);
    CommandResult r = run_command(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    // The tool can warn and still exit with 0, so stderr must be empty as well.
    EXPECT_EQ(r.err, "") << "llvm-readelf finds " << file << " damaged";
    return r.out;
}

CommandResult run_armsim(const std::vector<std::string> &args, const CommandOptions &options)
{
    std::vector<std::string> argv{armsim_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv, options);
}

// These checks do not stop the test, so one run shows every field that differs.
void expect_result(const CommandResult &result, const Expected &expected)
{
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.out, expected.out);
    EXPECT_EQ(result.err, expected.err);
    EXPECT_EQ(result.status, expected.status);
}

// A final newline adds no extra line: "a\nb" and "a\nb\n" both give two, and empty text gives
// none.
std::vector<std::string> text_lines(const std::string &text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

std::vector<std::string> nonempty_lines(const std::string &text)
{
    std::vector<std::string> out = text_lines(text);
    std::erase(out, std::string{});
    return out;
}

}  // namespace armsim_test
