// armsim end to end: real ARM programs (newlib with the Angel, Demon and
// RedBoot monitor libraries, and a freestanding program that calls the
// monitor directly) run in a scratch directory; standard output, standard
// error and the exit status are compared with the expectations kept here.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/run_command.h"

using namespace armsim_test;

namespace {

const std::string numbers_text =
    "int -42 4000000000 beef 10 -2147483648\n"
    "64 370370367037035 17636684144620 -345 1147797409030816545 fc962fc962fc9630\n"
    "double 3.142 3.33333e+09 -1.230000e-04 0.6666666667\n";

const std::string usage_text =
    "Usage: armsim [options] program [program args]\n"
    "Options:\n"
    "-a args         Pass `args' to simulator.\n"
    "-m size         Set memory size of simulator, in bytes.\n"
    "-t              Perform instruction tracing.\n"
    "                Note: Very few simulators support tracing.\n"
    "-v              Verbose output.\n"
    "\n"
    "program args    Arguments to pass to simulated program.\n"
    "                Note: Very few simulators support this.\n"
    "\n"
    "Target specific options:\n"
    "--swi-support=<list>  Comma seperated list of SWI protocols to supoport.\n"
    "                This list can contain: NONE, DEMON, ANGEL, REDBOOT and/or ALL.\n";

std::string unknown_swi(const std::string& number) {
  return "sim: unknown SWI encountered - " + number + " - ignoring\n";
}

// ---------------------------------------------------------------------------
// newlib programs: console output, arguments and exit statuses through each
// monitor library, ARM and Thumb, ARMv4T to ARMv6.

struct NewlibCase {
  const char* program;
  std::vector<std::string> args;
  Expected expected;
};

void PrintTo(const NewlibCase& c, std::ostream* os) { *os << c.program; }

class NewlibPrograms : public testing::TestWithParam<NewlibCase> {};

TEST_P(NewlibPrograms, PrintAndExit) {
  const NewlibCase& c = GetParam();
  std::vector<std::string> args{arm_program(c.program)};
  args.insert(args.end(), c.args.begin(), c.args.end());
  expect_result(run_armsim(args), c.expected);
}

const std::string two_args = "args 2: [7] [two]\n" + numbers_text;

// Angel: newlib's exit passes its status through the extended exit call (the
// monitor offers it in its features file); abort reports a run-time error
// (255). Demon: newlib's exit call leaves -1 in r0 (255). RedBoot: the program
// gets no arguments and exits with 9.
INSTANTIATE_TEST_SUITE_P(
    Shell, NewlibPrograms,
    testing::Values(NewlibCase{"shell_basics_angel_v4t", {"7", "two"}, {two_args, "", 7}},
                    NewlibCase{"shell_basics_angel_v5te", {"7", "two"}, {two_args, "", 7}},
                    NewlibCase{"shell_basics_angel_v6", {"7", "two"}, {two_args, "", 7}},
                    NewlibCase{"shell_basics_angel_thumb", {"7", "two"}, {two_args, "", 7}},
                    NewlibCase{"shell_basics_angel_thumb_v5te", {"7", "two"}, {two_args, "", 7}},
                    NewlibCase{"shell_basics_angel_v5te", {"abort"}, {"args 1: [abort]\n" + numbers_text, "", 255}},
                    NewlibCase{"shell_basics_demon", {"7", "two"}, {two_args, "", 255}},
                    NewlibCase{"shell_basics_demon_thumb", {"7", "two"}, {two_args, "", 255}},
                    NewlibCase{"shell_basics_redboot",
                               {},
                               {"sim: unhandled RedBoot syscall `10' encountered - returning ENOSYS\nargs -1:\n" +
                                    numbers_text,
                                "", 9}}),
    [](const testing::TestParamInfo<NewlibCase>& info) {
      std::string name = info.param.program;
      return name.substr(6) + (info.param.args.empty() ? "" : "_" + info.param.args[0]);
    });

// Standard output and standard error in their own streams, and the exit
// statuses of exit, return, abort and a failed assert.
TEST(NewlibStreams, OutputErrorAndStatus) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    Expected expected;
  };
  const Case cases[] = {
      {"shell_streams_angel", {"streams"}, {"out 1\nout 2\n", "err 1\n", 0}},
      {"shell_streams_angel_thumb", {"streams"}, {"out 1\nout 2\n", "err 1\n", 0}},
      {"shell_streams_demon", {"streams"}, {"out 1\nout 2\n", "err 1\n", 255}},
      {"shell_streams_angel", {"exit", "0"}, {"", "", 0}},
      {"shell_streams_angel", {"exit", "1"}, {"", "", 1}},
      {"shell_streams_angel", {"exit", "42"}, {"", "", 42}},
      {"shell_streams_angel_thumb", {"exit", "42"}, {"", "", 42}},
      {"shell_streams_angel", {"return", "3"}, {"", "", 3}},
      {"shell_streams_angel", {"abort"}, {"", "", 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args[0]);
    std::vector<std::string> args{arm_program(c.program)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expect_result(run_armsim(args), c.expected);
  }
  CommandResult assertion = run_armsim({arm_program("shell_streams_angel"), "assert", "0"});
  EXPECT_EQ(assertion.out, "");
  EXPECT_NE(assertion.err.find("assertion \"n == 1\" failed"), std::string::npos) << assertion.err;
  EXPECT_EQ(assertion.status, 255);
}

// RedBoot's read and write answer the bytes moved: printf, perror and reading
// standard input to its end work (the file-status call is not served).
TEST(NewlibStreams, RedBootConsole) {
  const std::string unserved = "sim: unhandled RedBoot syscall `10' encountered - returning ENOSYS\n";
  expect_result(run_armsim({arm_program("shell_streams_redboot")}, {.stdin_text = "one\ntwo\n"}),
                {unserved + unserved + "one\ntwo\nread 8 bytes to the end\n",
                 "perror: No such file or directory\nto stderr\n", 0});
}

// newlib's buffer for the command line is 255 bytes: a longer one is refused,
// the program sees no arguments, and the user is told so once.
TEST(NewlibStreams, CommandLineTooLong) {
  std::string program = arm_program("shell_basics_angel_v5te");
  std::string word(300, 'w');
  expect_result(run_armsim({program, word}),
                {"args -1:\n" + numbers_text,
                 "sim: the command line (" + std::to_string(program.size() + 1 + 300 + 2) +
                     " bytes) does not fit the program's buffer (255 bytes); the program gets no arguments\n",
                 9});
}

TEST(ShellFiles, CreateWriteSeekReadRenameRemove) {
  ScratchDir dir;
  dir.write("given.txt", "hello from the test\n");
  dir.write("scratch.txt", "left over\n");
  CommandResult result = run_armsim({arm_program("shell_files_angel")}, {.cwd = dir.path()});
  expect_result(result, {"size 35, read 14: line 2\nline 3\n"
                         "remove 0\n"
                         "missing: not opened (No such file or directory)\n"
                         "given: hello from the test\n",
                         "", 0});
  EXPECT_EQ(dir.read("kept.txt"), "line 0\nline 1\nline 2\nline 3\nline 4\nappended\n");
  EXPECT_FALSE(dir.exists("data.txt"));
  EXPECT_FALSE(dir.exists("scratch.txt"));
}

// Started with standard output closed: the files the program opens must not
// take descriptor 1 (console output), or what it writes to them is lost.
TEST(ShellFiles, StandardOutputClosedAtStart) {
  ScratchDir dir;
  dir.write("given.txt", "hello from the test\n");
  CommandResult result = run_armsim({arm_program("shell_files_angel")}, {.cwd = dir.path(), .close_stdout = true});
  expect_result(result, {"", "", 0});
  EXPECT_EQ(dir.read("kept.txt"), "line 0\nline 1\nline 2\nline 3\nline 4\nappended\n");
}

// Sizes that 32 bits cannot hold are refused with the overflow error (139),
// not answered modulo 2^32.
TEST(ShellFiles, LengthOfAFileOfFourGigabytes) {
  ScratchDir dir;
  std::filesystem::path big = dir.write("big.bin", "");
  std::filesystem::resize_file(big, uint64_t{1} << 32);  // sparse: no disk space
  expect_result(run_armsim({arm_program("shell_monitor"), "big-file"}, {.cwd = dir.path()}),
                {"angel length -1 errno 139\ndemon length -1 errno 139\n"
                 "redboot seek 100 100 end -1 errno 139 then at 100\n",
                 "", 0});
}

TEST(ShellFiles, DemonFileCalls) {
  ScratchDir dir;
  dir.write("gone.txt", "x");
  CommandResult result = run_armsim({arm_program("shell_monitor"), "demon-files"}, {.cwd = dir.path()});
  expect_result(result, {"write 0 length 9 seek 0 read 4 defgh\n"
                         "close 0 rename 0 remove 0 missing -1 errno 2\n",
                         "", 0});
  EXPECT_EQ(dir.read("moved.txt"), "abcdefgh\n");
  EXPECT_FALSE(dir.exists("demon.txt"));
  EXPECT_FALSE(dir.exists("gone.txt"));
}

TEST(ShellConsole, LineAndNumberFromStandardInput) {
  expect_result(run_armsim({arm_program("shell_input")}, {.stdin_text = "Ada\n21\n"}), {"read Ada\ntwice 42\n", "", 0});
}

// The prompt has no newline: it must reach the user before armsim waits for
// the answer, or this run never gets its input.
TEST(ShellConsole, PromptIsShownBeforeInputIsRead) {
  CommandResult result =
      run_armsim({arm_program("shell_monitor"), "input"},
                 {.stdin_text = "bob\n", .timeout_seconds = 60, .hold_stdin_until_output = "name? "});
  expect_result(result, {"name? hello, bob\n", "", 0});
}

TEST(ShellInterrupt, CtrlCWhileWaitingForInput) {
  CommandResult result =
      run_armsim({arm_program("shell_monitor"), "input"},
                 {.timeout_seconds = 60, .interrupt_when_output = "name? ", .keep_stdin_open = true});
  expect_result(result, {"name? ", "program stopped with signal 2.\n", 2});
}

TEST(ShellInterrupt, CtrlCEndsAnEndlessLoop) {
  CommandResult result =
      run_armsim({arm_program("shell_monitor"), "loop"}, {.timeout_seconds = 60, .interrupt_when_exists = "looping"});
  expect_result(result, {"", "program stopped with signal 2.\n", 2});
}

// Output reaches standard output with the monitor call that wrote it (the
// runner sees it while the program still runs), and SIGTERM and SIGHUP end
// the run as Ctrl-C does, with the status of a process the signal ended.
TEST(ShellInterrupt, KilledRunKeepsItsOutput) {
  for (int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    CommandResult result =
        run_armsim({arm_program("shell_streams_angel"), "spin"}, {.timeout_seconds = 60,
                                                                  .interrupt_when_output = "before the spin\n",
                                                                  .interrupt_signal = signal_number});
    expect_result(result, {"before the spin\n", "program stopped with signal " + std::to_string(signal_number) + ".\n",
                           128 + signal_number});
  }
}

// A megabyte through the write-string calls into a pipe that nobody reads:
// Ctrl-C still ends the run.
TEST(ShellInterrupt, CtrlCStopsAStringThatNobodyReads) {
  for (const char* scenario : {"flood", "flood-demon"}) {
    SCOPED_TRACE(scenario);
    CommandResult result =
        run_armsim({arm_program("shell_monitor"), scenario},
                   {.timeout_seconds = 60, .interrupt_when_exists = "flooding", .leave_stdout_unread = true});
    expect_result(result, {"", "program stopped with signal 2.\n", 2});
  }
}

// Standard output that cannot be written: the program's write reports it, and
// armsim says so and exits 1 instead of 0 (a program's own status stays).
TEST(ShellConsole, StandardOutputThatCannotBeWritten) {
  const std::string full = "armsim: error writing standard output: No space left on device\n";
  expect_result(run_armsim({arm_program("shell_monitor"), "console-full"}, {.stdout_path = "/dev/full"}),
                {"", "console write -1 errno 28\n" + full, 1});
  expect_result(run_armsim({arm_program("shell_streams_angel"), "streams"}, {.stdout_path = "/dev/full"}),
                {"", "err 1\n" + full, 1});
  expect_result(run_armsim({arm_program("shell_basics_angel_v5te"), "7"}, {.stdout_path = "/dev/full"}), {"", full, 7});
}

// ---------------------------------------------------------------------------
// The freestanding program: one scenario per run.

struct ScenarioCase {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  Expected expected;
};

void PrintTo(const ScenarioCase& c, std::ostream* os) { *os << c.name; }

class MonitorScenarios : public testing::TestWithParam<ScenarioCase> {};

// "@" in an expected output stands for the address that the program printed
// first ("... at 0x...").
TEST_P(MonitorScenarios, Run) {
  const ScenarioCase& c = GetParam();
  std::vector<std::string> args{arm_program(c.program)};
  args.insert(args.end(), c.args.begin(), c.args.end());
  CommandResult result = run_armsim(args);
  Expected expected = c.expected;
  size_t at = result.out.find(" at 0x");
  std::string address = at == std::string::npos ? "?" : result.out.substr(at + 4, 10);
  for (size_t mark; (mark = expected.out.find('@')) != std::string::npos;) expected.out.replace(mark, 1, address);
  expect_result(result, expected);
}

const std::string emulator_text =
    "vector 0xea0007fd saved 0xe59ff838 marker 0x00007204\n"
    "Floating Point Exception : Invalid Operation\n";

INSTANTIATE_TEST_SUITE_P(
    Shell, MonitorScenarios,
    testing::Values(
        // Faults and stops: a failed run never ends with status 0.
        ScenarioCase{"undefined_instruction",
                     "shell_monitor",
                     {"undefined"},
                     {"undefined at @\nsim: exception: Unhandled Instruction '0xe7f000f0' at @.  Stopping.\n",
                      "program stopped with signal 4.\n", 4}},
        ScenarioCase{"undefined_instruction_big_endian",
                     "shell_monitor_be",
                     {"undefined"},
                     {"undefined at @\nsim: exception: Unhandled Instruction '0xe7f000f0' at @.  Stopping.\n",
                      "program stopped with signal 4.\n", 4}},
        ScenarioCase{"undefined_thumb_instruction",
                     "shell_monitor_thumb",
                     {"undefined"},
                     {"undefined at @\nUnhandled v6 thumb insn: de00\n"
                      "sim: exception: Unhandled Instruction '0x0000de00' at @.  Stopping.\n",
                      "program stopped with signal 4.\n", 4}},
        ScenarioCase{"empty_undefined_vector",
                     "shell_monitor",
                     {"undefined-empty"},
                     {"", "program stopped with signal 4.\n", 4}},
        ScenarioCase{"data_abort_at_empty_vector",
                     "shell_monitor",
                     {"data-abort"},
                     {"aligned\n", "program stopped with signal 10.\n", 10}},
        ScenarioCase{
            "breakpoint", "shell_monitor", {"breakpoint"}, {"before\n", "program stopped with signal 5.\n", 5}},
        ScenarioCase{"own_handlers_recover",
                     "shell_monitor",
                     {"handlers"},
                     {"undefined handled 2 times, swi 0x00000042\n", "", 3}},
        ScenarioCase{"own_handlers_recover_thumb",
                     "shell_monitor_thumb",
                     {"handlers"},
                     {"Unhandled v6 thumb insn: de00\nUnhandled v6 thumb insn: de00\n"
                      "undefined handled 2 times, swi 0x00000042\n",
                      "", 3}},
        ScenarioCase{"unknown_swi_through_default_vector",
                     "shell_monitor",
                     {"unknown-swi"},
                     {unknown_swi("42") + "resumed\n", "", 0}},
        // Monitor calls and the start-up image.
        ScenarioCase{"command_line_bounded_by_buffer",
                     "shell_monitor",
                     {"command-line", "x"},
                     {"small buffer: -1\nfull: 0 length " + std::to_string(arm_program("shell_monitor").size() + 16) +
                          " measured " + std::to_string(arm_program("shell_monitor").size() + 16) + "\n",
                      "sim: the command line (" + std::to_string(arm_program("shell_monitor").size() + 17) +
                          " bytes) does not fit the program's buffer (8 bytes); the program gets no arguments\n",
                      0}},
        ScenarioCase{"demon_command_line",
                     "shell_monitor",
                     {"demon-command-line"},
                     {"at 0x00000f00 length " + std::to_string(arm_program("shell_monitor").size() + 20) +
                          " emulator intact\n",
                      "", 0}},
        ScenarioCase{"demon_command_line_never_reaches_the_emulator",
                     "shell_monitor",
                     {"demon-command-line", std::string(5000, 'w')},
                     {"at 0x00000f00 length 4351 emulator intact\n", "", 0}},
        ScenarioCase{"memory_size_default",
                     "shell_monitor",
                     {"memory"},
                     {"0x00000000 0x00200000 0x00200000 0x00200000 0x00200000\n", "", 0}},
        ScenarioCase{"open_mode_outside_the_table",
                     "shell_monitor",
                     {"open-modes"},
                     {"mode 12: -1 errno 22\ntt modes 0 3 4 7 8 11: 0 0 1 1 2 2\n"
                      "name beyond 4096 bytes: -1 errno 91\n",
                      "", 0}},
        ScenarioCase{"semihosting_features_file",
                     "shell_monitor",
                     {"features"},
                     {"fd 3 length 5 left 3 magic SHFB seek 0 left 3 features 0x00000003 close 0\n"
                      "write mode -1 errno 13\n",
                      "", 255}},
        ScenarioCase{"standard_descriptors_stay_open",
                     "shell_monitor",
                     {"closed-standard"},
                     {"closed 0 0 0 then opened 0\nconsole still open\n", "", 0}},
        ScenarioCase{"emulator_image", "shell_monitor", {"emulator"}, {emulator_text, "", 0}},
        ScenarioCase{"emulator_image_big_endian", "shell_monitor_be", {"emulator"}, {emulator_text, "", 0}},
        ScenarioCase{"files_big_endian", "shell_monitor_be", {"files"}, {"length 11 left 3 read endian\n", "", 0}},
        ScenarioCase{"unknown_machine_gets_the_full_variant",
                     "shell_monitor_iwmmxt2",
                     {"emulator"},
                     {"Unknown machine type '13'; please update sim_create_inferior.\n" + emulator_text, "", 0}}),
    [](const testing::TestParamInfo<ScenarioCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Which monitor protocols are served. Each protocol prints when served; a
// refused call is reported and continues through the default SWI vector. The
// first exit that is served decides: Angel 0, Demon 3, RedBoot 4, else the
// breakpoint (5).

struct ProtocolCase {
  const char* name;
  std::vector<std::string> options;
  Expected expected;
};

void PrintTo(const ProtocolCase& c, std::ostream* os) { *os << c.name; }

class SwiSupport : public testing::TestWithParam<ProtocolCase> {};

TEST_P(SwiSupport, ServesTheChosenProtocols) {
  const ProtocolCase& c = GetParam();
  std::vector<std::string> args = c.options;
  args.push_back(arm_program("shell_monitor"));
  args.push_back("protocols");
  expect_result(run_armsim(args), c.expected);
}

const std::string angel_refused = unknown_swi("123456");
const std::string none_served = angel_refused + unknown_swi("10") + angel_refused + unknown_swi("2") +
                                unknown_swi("180001") + angel_refused + unknown_swi("11") + unknown_swi("180001");

INSTANTIATE_TEST_SUITE_P(
    Shell, SwiSupport,
    testing::Values(
        ProtocolCase{"all_by_default", {}, {"angel\ndemon\nredboot\n", "", 0}},
        ProtocolCase{"demon",
                     {"--swi-support=demon"},
                     {angel_refused + angel_refused + "demon\n" + unknown_swi("180001") + angel_refused, "", 3}},
        ProtocolCase{"separate_value_word",
                     {"--swi-support", "redboot"},
                     {angel_refused + unknown_swi("10") + angel_refused + unknown_swi("2") + "redboot\n" +
                          angel_refused + unknown_swi("11"),
                      "", 4}},
        ProtocolCase{"list", {"--swi-support=demon,angel"}, {"angel\ndemon\n" + unknown_swi("180001"), "", 0}},
        ProtocolCase{"upper_case",
                     {"--swi-support=ANGEL"},
                     {"angel\n" + unknown_swi("2") + unknown_swi("180001"), "", 0}},
        ProtocolCase{"none", {"--swi-support=none"}, {none_served, "program stopped with signal 5.\n", 5}},
        ProtocolCase{"mixed_case_is_ignored",
                     {"--swi-support=Demon"},
                     {none_served, "Ignoring swi options: Demon\nprogram stopped with signal 5.\n", 5}},
        ProtocolCase{"last_option_wins",
                     {"--swi-support=none", "--swi-support=all"},
                     {"angel\ndemon\nredboot\n", "", 0}},
        // The value must not itself look like the option, or the driver takes it.
        ProtocolCase{"through_simulator_words",
                     {"-a", " --swi-support=demon"},
                     {angel_refused + angel_refused + "demon\n" + unknown_swi("180001") + angel_refused, "", 3}}),
    [](const testing::TestParamInfo<ProtocolCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The driver's own answers.

TEST(ShellDriver, HelpAndVersion) {
  expect_result(run_armsim({"--help"}), {usage_text + "Report bugs to <https://armsim.invalid/bugs>\n", "", 0});
    // Among the options only; the first one answers.
  expect_result(run_armsim({"-t", "--version", "--help", arm_program("shell_monitor")}),
                {"Qirn simulator (Plovd) 7.1\n", "", 0});
    // The value of an option is no request.
  expect_result(run_armsim({"-a", "--help", arm_program("shell_monitor"), "memory"}),
                {"0x00000000 0x00200000 0x00200000 0x00200000 0x00200000\n", "", 0});
}

// Option scanning stops at the program name: every word after it reaches
// the program unchanged, option-like or not ("--" before the name is still
// taken and dropped).
TEST(ShellDriver, WordsAfterTheProgramAreItsOwn) {
  const std::vector<std::string> words{"-v", "-m", "5", "--help", "x", "--version", "-t", "--"};
  std::string expected = "args " + std::to_string(words.size()) + ":";
  for (const std::string& word : words) expected += " [" + word + "]";
  expected += "\n" + numbers_text;
  std::vector<std::string> args{arm_program("shell_basics_angel_v5te")};
  args.insert(args.end(), words.begin(), words.end());
  expect_result(run_armsim(args), {expected, "", 0});
  args.insert(args.begin(), "--");
  expect_result(run_armsim(args), {expected, "", 0});
}

TEST(ShellDriver, UsageErrors) {
  expect_result(run_armsim({}), {"", usage_text, 1});
  for (const char* option : {"-c", "-o", "-s"}) {
    SCOPED_TRACE(option);
    expect_result(run_armsim({option, "x", arm_program("shell_monitor")}), {"", usage_text, 1});
  }
  CommandResult unknown = run_armsim({"-x", arm_program("shell_monitor")});
  EXPECT_EQ(unknown.err, armsim_path() + ": invalid option -- 'x'\n" + usage_text);
  EXPECT_EQ(unknown.status, 1);
  CommandResult missing = run_armsim({"-m"});
  EXPECT_EQ(missing.err, armsim_path() + ": option requires an argument -- 'm'\n" + usage_text);
  EXPECT_EQ(missing.status, 1);
}

TEST(ShellDriver, TraceRequestDoesNotRunTheProgram) {
  expect_result(run_armsim({"-t", arm_program("shell_monitor"), "breakpoint"}),
                {"This simulator does not support tracing\n", "", 0});
}

TEST(ShellDriver, VerboseNamesTheProgram) {
  std::string program = arm_program("shell_monitor");
  expect_result(run_armsim({"-v", program, "unknown-swi"}),
                {"armsim " + program + "\n" + unknown_swi("42") + "resumed\n", "", 0});
}

// "-m" takes a decimal number of bytes (k, M or G suffix), 64 KiB to 4 GiB,
// rounded down to a multiple of 8; anything else is refused with a message.
TEST(ShellDriver, MemorySizeReachesTheMonitor) {
  struct Case {
    const char* value;
    const char* top;  // as the monitor reports it; null: refused
  };
  const Case cases[] = {
      {"1048576", "0x00100000"}, {"65536", "0x00010000"},
      {"1000003", "0x000f4240"}, {"64k", "0x00010000"},
      {"128M", "0x08000000"},    {"3G", "0xc0000000"},
      {"4G", "0xfffffff8"},      {"4294967296", "0xfffffff8"},
      {"abc", nullptr},          {"0x8000000", nullptr},
      {"1e6", nullptr},          {"-5", nullptr},
      {"65535", nullptr},        {"4294967297", nullptr},
      {"5G", nullptr},           {"", nullptr},
      {"12k3", nullptr},         {"99999999999999999999999", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    CommandResult result = run_armsim({"-m", c.value, arm_program("shell_monitor"), "memory"});
    if (c.top == nullptr) {
      expect_result(result, {"",
                             std::string("armsim: invalid memory size '") + c.value +
                                 "': give a decimal number of bytes, optionally with a k, M or G "
                                 "suffix, from 64k to 4G\n",
                             1});
      continue;
    }
    std::string top = c.top;
    expect_result(result, {"0x00000000 " + top + " " + top + " " + top + " " + top + "\n", "", 0});
  }
}

TEST(ShellDriver, FilesThatCannotBeRun) {
  ScratchDir dir;
  dir.write("text.txt", "just some text\n");
  dir.write("three", "abc");
  dir.write("truncated.elf", read_file(arm_program("shell_basics_angel_v5te")).substr(0, 200));

  struct Case {
    const char* file;
    std::string err;
  };
  const Case cases[] = {
      {"missing.elf", "armsim: can't open missing.elf: No such file or directory\n"},
      {"text.txt", "armsim: can't load text.txt: File format not recognized\n"},
      {"three", "armsim: can't load three: File truncated\n"},
      {"truncated.elf", "armsim: can't load truncated.elf: File truncated\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    expect_result(run_armsim({c.file}, {.cwd = dir.path()}), {"", c.err, 1});
  }
  expect_result(run_armsim({arm_program("shell_monitor")}, {.env = {{"QIRNTARGET", "no-such-target"}}}),
                {"", "armsim: can't open " + arm_program("shell_monitor") + ": Invalid ofl target\n", 1});
  std::string noload = arm_program("shell_noload");
  expect_result(run_armsim({noload}), {"", armsim_path() + ": no loadable sections \"" + noload + "\"\n", 1});
}

TEST(ShellLoader, TextFormatsRunLikeElf) {
  for (const char* format : {"srec", "ihex"}) {
    SCOPED_TRACE(format);
    std::string program = std::string(ARM_PROGRAM_DIR) + "/shell_monitor." + format;
    expect_result(run_armsim({program, "emulator"}), {emulator_text, "", 0});
  }
}

TEST(ShellLoader, LargeSectionArrivesWhole) {
  expect_result(run_armsim({arm_program("shell_large")}), {"all 40000 words arrived\n", "", 0});
}

// The section headers are sound but the table's contents lie beyond the end
// of the file: the load fails instead of running with a hole.
TEST(ShellLoader, UnreadableSectionFailsTheLoad) {
  ScratchDir dir;
  std::string elf = read_file(arm_program("shell_large"));
  auto word = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(elf[at]) | static_cast<uint8_t>(elf[at + 1]) << 8 |
                                 static_cast<uint8_t>(elf[at + 2]) << 16 | static_cast<uint8_t>(elf[at + 3]) << 24);
  };
  size_t section_headers = word(0x20);
  size_t entry_size = static_cast<uint8_t>(elf[0x2e]) | static_cast<uint8_t>(elf[0x2f]) << 8;
  size_t rodata_offset = section_headers + 2 * entry_size + 0x10;  // section 2, sh_offset
  ASSERT_LT(rodata_offset + 4, elf.size());
  uint32_t beyond = static_cast<uint32_t>(elf.size()) + 0x100000;
  for (int i = 0; i < 4; i++) elf[rodata_offset + static_cast<size_t>(i)] = static_cast<char>(beyond >> (8 * i));
  std::string file = dir.write("holey.elf", elf).string();
  expect_result(run_armsim({file}),
                {"", armsim_path() + ": can't read section .rodata of \"" + file + "\": File truncated\n", 1});
}

TEST(ShellExample, TheReadmeProgramRuns) {
  expect_result(run_armsim({std::string(ARMSIM_BINARY_DIR) + "/examples/hello.elf", "x"}),
                {"Hello from an ARM program running under armsim.\nargument 1: x\n"
                 "fib(90) = 2880067194370816120, 355/113 = 3.141593\n",
                 "", 0});
}

}  // namespace
