// Replays the seeds and every input that the core fuzz target ever found
// fault with: each runs as a program, to its end or its budget, without a
// crash or a sanitizer report. Each input runs in a child process, because
// a Maverick program may end the process on purpose (status 1).
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/core_run_driver.h"

namespace {

// Far more than any input needs, even in a sanitizer build on a busy host.
constexpr unsigned run_seconds = 60;

TEST(CoreFuzzRegressions, EveryInputRunsToItsEnd)
{
    const std::filesystem::path dir = std::filesystem::path(ARMSIM_SOURCE_DIR) / "tests/fuzz/core_run";
    ASSERT_TRUE(std::filesystem::is_directory(dir));
    size_t count = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<uint8_t> input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // What the program prints is not the point; sanitizer reports
            // still reach standard error.
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            // A run that outlives its budget hangs: the alarm ends it.
            alarm(run_seconds);
            core_fuzz::run_one(input.data(), input.size());
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
            << "still running after " << run_seconds << " s";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        if (core_fuzz::may_exit(input.data(), input.size()))
            EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1) << "status " << WEXITSTATUS(status);
        else
            EXPECT_EQ(WEXITSTATUS(status), 0);
        ++count;
    }
    EXPECT_GT(count, 0u);
}

}  // namespace
