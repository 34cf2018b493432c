// ofl-link, the linker front end over the object-file library: link errors
// and which archive members a link pulls, against ld.lld-19.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"

using namespace armsim_test;

namespace {

std::string fixture(const std::string& name) { return std::string(ARM_PROGRAM_DIR) + "/link/" + name; }

std::vector<std::string> lines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);)
    if (!l.empty())
      out.push_back(l);
  return out;
}

std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> out = lines(text);
  std::sort(out.begin(), out.end());
  return out;
}

CommandResult link(const std::vector<std::string>& args) {
  std::vector<std::string> argv{ofl_tool("ofl-link")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv);
}

struct link_error_case {
  const char* name;
  std::vector<std::string> inputs;
  std::vector<std::string> options;
  std::string message;  // expected on standard error, after the program name
};

void PrintTo(const link_error_case& c, std::ostream* os) { *os << c.name; }

class LinkErrors : public ::testing::TestWithParam<link_error_case> {};

TEST_P(LinkErrors, FailWithTheMessageAndNoOutput) {
  const link_error_case& c = GetParam();
  ScratchDir dir;
  std::vector<std::string> args{"-o", dir.file("out.elf")};
  args.insert(args.end(), c.options.begin(), c.options.end());
  for (const std::string& input : c.inputs)
    args.push_back(fixture(input));
  CommandResult r = link(args);
  EXPECT_EQ(r.status, 1) << r.err;
  std::string expected = "ofl-link: ";
  expected += c.message;
  EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
  EXPECT_FALSE(dir.exists("out.elf"));
  EXPECT_FALSE(dir.exists("out.elf.ofl-link-tmp"));
}

INSTANTIATE_TEST_SUITE_P(
    OflLink, LinkErrors,
    ::testing::Values(
        link_error_case{"Undefined", {"undefined.o"}, {},
                        fixture("undefined.o") + ": undefined reference to `missing'"},
        link_error_case{"UndefinedInRelocatableWithNoUndefined", {"undefined.o"}, {"-r", "--no-undefined"},
                        fixture("undefined.o") + ": undefined reference to `missing'"},
        link_error_case{"DuplicateDefinition", {"dup_a.o", "dup_b.o"}, {},
                        fixture("dup_b.o") + ": multiple definition of `twice'; " + fixture("dup_a.o") +
                            ": first defined here"},
        link_error_case{"NotAnObject", {"hello_angel.trace"}, {}, fixture("hello_angel.trace") + ": "}),
    [](const auto& info) { return std::string(info.param.name); });

// The archive members a newlib program pulls (archives searched as a
// group) are those ld.lld-19 --trace lists, and nothing stays undefined.
TEST(OflLink, PullsTheArchiveMembersLdLldPulls) {
  ScratchDir dir;
  std::vector<std::string> args{"--trace", "-o", dir.file("hello.elf")};
  for (const std::string& input : lines(read_file(fixture("hello_angel.inputs"))))
    args.push_back(input);
  CommandResult r = link(args);
  EXPECT_EQ(r.err.find("undefined reference"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("multiple definition"), std::string::npos) << r.err;
  EXPECT_EQ(sorted_lines(r.out), sorted_lines(read_file(fixture("hello_angel.trace"))));
}

// Every program of the test build that uses the common layout, linked again
// by ofl-link from the same inputs, runs under armsim exactly as its ld.lld
// twin: the same standard output and exit status.
std::vector<std::string> relinkable_programs() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(ARM_PROGRAM_DIR, error)) {
    std::string file = entry.path().filename().string();
    const std::string suffix = ".elf.inputs";
    if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    std::vector<std::string> args = lines(read_file(entry.path()));
    if (std::find(args.begin(), args.end(), "-T") != args.end())
      continue;  // a layout of its own
    names.push_back(file.substr(0, file.size() - suffix.size()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

class RelinkedPrograms : public ::testing::TestWithParam<std::string> {};

TEST_P(RelinkedPrograms, RunAsTheirLdLldTwins) {
  const std::string& name = GetParam();
  ScratchDir dir;
  std::string relinked = dir.file(name + ".elf");
  std::vector<std::string> args{"-o", relinked};
  for (const std::string& input : lines(read_file(arm_program(name) + ".inputs")))
    args.push_back(input);
  CommandResult linked = link(args);
  ASSERT_EQ(linked.status, 0) << linked.err;
  CommandResult twin = run_armsim({arm_program(name)});
  CommandResult ours = run_armsim({relinked});
  EXPECT_EQ(ours.out, twin.out);
  EXPECT_EQ(ours.status, twin.status);
}

INSTANTIATE_TEST_SUITE_P(OflLink, RelinkedPrograms, ::testing::ValuesIn(relinkable_programs()),
                         [](const auto& info) { return info.param; });

}  // namespace
