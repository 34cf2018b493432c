// Link-time editing through ofl-link: mergeable sections, against the
// ld.lld-19 twins of the same programs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"

using namespace armsim_test;

namespace {

std::vector<std::string> lines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);)
    if (!l.empty())
      out.push_back(l);
  return out;
}

// Links a program of the test build again from its inputs.
CommandResult relink(const std::string& program, const std::string& output, const std::vector<std::string>& options) {
  std::vector<std::string> argv{ofl_tool("ofl-link"), "-o", output};
  argv.insert(argv.end(), options.begin(), options.end());
  for (const std::string& input : lines(read_file(arm_program(program) + ".inputs")))
    argv.push_back(input);
  return run_command(argv);
}

// The size of a section as llvm-readelf-19 lists it.
uint32_t section_size(const std::string& file, const std::string& name) {
  CommandResult r = run_command({"llvm-readelf-19", "-S", "-W", file});
  for (const std::string& line : lines(r.out)) {
    std::istringstream words(line.substr(line.find(']') + 1));
    std::string section, type, address, offset, size;
    words >> section >> type >> address >> offset >> size;
    if (section == name)
      return static_cast<uint32_t>(std::strtoul(size.c_str(), nullptr, 16));
  }
  ADD_FAILURE() << name << " not in " << file;
  return 0;
}

size_t occurrences(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

class MergedSections : public ::testing::TestWithParam<std::string> {};

// String literals repeated across objects, tails of longer strings, wide
// strings, symbols inside string sections and equal constants: the merged
// program prints what its ld.lld twin prints (including that the two
// objects' literal is one object), keeps each literal once, and its
// read-only data is smaller than unmerged and no larger than ld.lld's
// (give or take alignment).
TEST_P(MergedSections, ShareTheirDataAndRunAsTheLdLldTwin) {
  const std::string& program = GetParam();
  ScratchDir dir;
  std::string merged = dir.file("merged.elf"), unmerged = dir.file("unmerged.elf");
  CommandResult link1 = relink(program, merged, {});
  ASSERT_EQ(link1.status, 0) << link1.err;
  CommandResult link2 = relink(program, unmerged, {"--no-merge"});
  ASSERT_EQ(link2.status, 0) << link2.err;

  CommandResult twin = run_armsim({arm_program(program)});
  CommandResult ours = run_armsim({merged});
  EXPECT_EQ(ours.out, twin.out);
  EXPECT_EQ(ours.status, twin.status);
  EXPECT_NE(ours.out.find("same bytes: 1"), std::string::npos) << ours.out;
  EXPECT_NE(run_armsim({unmerged}).out.find("same bytes: 0"), std::string::npos);

  const std::string literal = "a greeting shared by both objects";
  EXPECT_EQ(occurrences(read_file(merged), literal), 1u);
  EXPECT_EQ(occurrences(read_file(unmerged), literal), 2u);

  uint32_t ours_size = section_size(merged, ".rodata");
  uint32_t lld_size = section_size(arm_program(program), ".rodata");
  EXPECT_LT(ours_size, section_size(unmerged, ".rodata"));
  EXPECT_LE(ours_size, lld_size + 16);  // ld.lld shares fewer tails: ours may be smaller
}

INSTANTIATE_TEST_SUITE_P(OflLink, MergedSections, ::testing::Values("edit_strings", "edit_strings_thumb"),
                         [](const auto& info) { return info.param; });

}  // namespace
