// How a program starts and ends around the loader and the monitor: an entry
// address in Thumb code, calls through a null pointer, and an image that
// reaches above the memory size.
#include <gtest/gtest.h>

#include <string>

#include "support/run_command.h"

namespace {

using armsim_test::arm_program;
using armsim_test::CommandOptions;
using armsim_test::expect_result;
using armsim_test::run_armsim;

// Before, the run started in ARM state at the Thumb code and never ended.
TEST(loading_e2e, thumb_entry_starts_in_thumb_state)
{
    expect_result(run_armsim({arm_program("loading_thumb_entry")}, {.timeout_seconds = 30}),
                  {"started in Thumb state\n", "", 0});
}

// A call through a null pointer reaches the monitor's reset stub and stops
// as a reset with an empty vector (before, it ended silently with status 0);
// a program with its own code at 0 runs that code.
TEST(loading_e2e, null_pointer_call)
{
    for (const char *program : {"loading_null_call", "loading_null_call_thumb"}) {
        SCOPED_TRACE(program);
        expect_result(run_armsim({arm_program(program)}, {.timeout_seconds = 30}),
                      {"calling null\n", "program stopped with signal 5.\n", 5});
    }
    expect_result(run_armsim({arm_program("loading_null_call_own_code")}, {.timeout_seconds = 30}),
                  {"calling null\nown code at 0\n", "", 0});
}

// An image (here a 16 MB .bss) above the reported top of memory gets one
// warning naming both and -m; with a larger -m the program runs.
TEST(loading_e2e, image_above_the_memory_top)
{
    const std::string program = arm_program("loading_big_bss");
    const auto r = run_armsim({program}, {.timeout_seconds = 30});
    const std::string prefix = armsim_test::armsim_path() + ": warning: the program's image ends at 0x";
    ASSERT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
    const std::string first_line = r.err.substr(0, r.err.find('\n') + 1);
    EXPECT_NE(first_line.find(", above the top of memory 0x200000; give a larger memory size with -m\n"),
              std::string::npos)
        << first_line;
    EXPECT_EQ(r.err.find("warning", prefix.size()), std::string::npos) << "one warning only: " << r.err;

    const auto big = run_armsim({"-m", "64M", program}, {.timeout_seconds = 30});
    EXPECT_EQ(big.err, "");
    EXPECT_EQ(big.status, 0);
    EXPECT_EQ(big.out.rfind("bss ends at 0x", 0), 0u) << big.out;
    EXPECT_NE(big.out.find(": 1 2\n"), std::string::npos) << big.out;
}

}  // namespace
