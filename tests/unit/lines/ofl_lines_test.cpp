// ofl-lines against the LLVM tools on programs built with DWARF 2 and 3:
// every address of the test sources' line tables (and two bytes after each
// row) answers as llvm-addr2line -f -i answers, on ARM and Thumb code of both
// byte orders, at -O0 and with inlined code at -O2, also with compressed
// debugging sections, and objects (relocated debugging sections).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_command.h"

namespace {

using armsim_test::arm_program;
using armsim_test::CommandResult;
using armsim_test::ofl_tool;
using armsim_test::read_file;
using armsim_test::run_command;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// Where no line table covers an address llvm-addr2line knows nothing
// ("??", "??:0"); the library falls back on the symbol table and names the
// nearest function below the address, with line 0.
void expect_addr2line_answers(const std::string& out, const std::string& expected) {
  std::vector<std::string> got = lines_of(out), want = lines_of(expected);
  ASSERT_EQ(got.size(), want.size()) << out;
  for (size_t i = 0; i + 1 < want.size(); i += 2) {
    if (want[i] == "??" && want[i + 1] == "??:0" && got[i] != "??") {
      EXPECT_TRUE(got[i + 1].ends_with(":0")) << got[i + 1];
      continue;
    }
    EXPECT_EQ(got[i], want[i]) << "line " << i;
    EXPECT_EQ(got[i + 1], want[i + 1]) << "line " << i + 1;
  }
}

class LinesCorpus : public testing::TestWithParam<const char*> {};

TEST_P(LinesCorpus, AgreesWithLlvmAddr2line) {
  std::string file = std::string(ARM_PROGRAM_DIR) + "/lines/" + GetParam();
  std::string addresses = read_file(file + ".addrs");
  std::string expected = read_file(file + ".addr2line");
  ASSERT_FALSE(addresses.empty());
  ASSERT_FALSE(expected.empty());
  CommandResult r = run_command({ofl_tool("ofl-lines"), "-f", "-i", file}, {.stdin_text = addresses});
  EXPECT_EQ(r.status, 0) << r.err;
  expect_addr2line_answers(r.out, expected);
}

INSTANTIATE_TEST_SUITE_P(Programs, LinesCorpus,
                         testing::Values("arm_le_d2_o0.elf", "thumb_le_d3_o2.elf", "arm_be_d3_o2.elf",
                                         "thumb_be_d2_o2.elf", "thumb_le_d3_o2_zlib.elf", "arm_be_d3_o2_zlib.elf",
                                         "object_le_d3_o2.o"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

// Objects with a code section per function (so several functions start at
// offset 0 of their sections): with -j, every offset of the line table in
// each section answers as llvm-addr2line -f -i answers for the address the
// object's own link by ld.lld gave it. The debugging sections are read with
// their relocations applied (after inflation, when they are compressed).
class SectionedObjects : public testing::TestWithParam<const char*> {};

TEST_P(SectionedObjects, AgreeWithTheirLinkedProgram) {
  std::string object = std::string(ARM_PROGRAM_DIR) + "/lines/" + GetParam();
  std::vector<std::string> sections = lines_of(read_file(object + ".sections"));
  ASSERT_GE(sections.size(), 2u);
  for (const std::string& section : sections) {
    SCOPED_TRACE(section);
    CommandResult r = run_command({ofl_tool("ofl-lines"), "-f", "-i", "-j", section, object},
                                  {.stdin_text = read_file(object + "." + section + ".offsets")});
    EXPECT_EQ(r.status, 0) << r.err;
    expect_addr2line_answers(r.out, read_file(object + "." + section + ".addr2line"));
  }
}

INSTANTIATE_TEST_SUITE_P(Objects, SectionedObjects,
                         testing::Values("functions_arm_le_d2_o0.o", "functions_thumb_be_d3_o2.o",
                                         "functions_arm_be_d2_o2.o", "functions_thumb_le_d3_o0.o",
                                         "functions_arm_le_d3_o2_gz.o", "functions_thumb_be_d2_o0_gz.o"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

// The first address of the line table of the -O0 program, with its answer.
std::pair<std::string, std::string> first_row(const std::string& file) {
  std::string addresses = read_file(file + ".addrs");
  std::string answers = read_file(file + ".addr2line");
  std::string address = addresses.substr(0, addresses.find('\n'));
  size_t function_end = answers.find('\n');
  std::string place = answers.substr(function_end + 1, answers.find('\n', function_end + 1) - function_end);
  return {address, place};
}

// A program whose debugging information lies in the separate file its
// .gnu_debuglink names answers as the whole program.
TEST(OflLines, FollowsTheDebugLink) {
  std::string whole = arm_program("lines/arm_be_d3_o2");
  std::string linked = arm_program("lines/arm_be_d3_o2_debuglink");
  CommandResult r =
      run_command({ofl_tool("ofl-lines"), "-f", "-i", linked}, {.stdin_text = read_file(whole + ".addrs")});
  EXPECT_EQ(r.status, 0) << r.err;
  expect_addr2line_answers(r.out, read_file(whole + ".addr2line"));
  // Without the debug file beside it, nothing is known.
  armsim_test::ScratchDir dir;
  std::string alone = dir.write("alone.elf", read_file(linked)).string();
  r = run_command({ofl_tool("ofl-lines"), alone, first_row(whole).first});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "??:0\n");
}

TEST(OflLines, AddressesOnTheCommandLineAndUnknownPlaces) {
  std::string file = arm_program("lines/arm_le_d2_o0");
  auto [address, place] = first_row(file);
  // Without 0x, outside every section, and not a number at all.
  std::string bare = address.substr(2);
  CommandResult r = run_command({ofl_tool("ofl-lines"), file, address, bare, "0", "fffffff0", "zz"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, place + place + "??:0\n??:0\n??:0\n");
  r = run_command({ofl_tool("ofl-lines"), "-f", file, "0"});
  EXPECT_EQ(r.out, "??\n??:0\n");
}

TEST(OflLines, BadFilesAndArgumentsFailWithoutOutput) {
  armsim_test::ScratchDir dir;
  std::string text = dir.write("notes.txt", "not an object file\n").string();
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{dir.file("missing.elf"), "0"}, "missing.elf"},
      {{text, "0"}, "notes.txt"},
      {{}, "usage"},
      {{"-x", text}, "usage"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{ofl_tool("ofl-lines")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CommandResult r = run_command(argv);
    EXPECT_NE(r.status, 0) << c.error;
    EXPECT_EQ(r.out, "") << c.error;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
}

}  // namespace
