// ofl-link --target NAME: the named vector reads the inputs and writes the
// output. The VxWorks vectors (chosen by name only) link clang's REL objects
// into programs that run like their ld.lld twins, the addends taken from the
// places as the inputs' relocation sections say; names that are no vector,
// or a vector of the other byte order, fail the link with no output.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"

using namespace armsim_test;

namespace {

std::vector<std::string> input_lines(const std::string& program) {
  std::istringstream in(read_file(arm_program(program) + ".inputs"));
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);)
    if (!l.empty())
      out.push_back(l);
  return out;
}

CommandResult link_with(const std::string& target, const std::string& program, const std::string& out) {
  std::vector<std::string> argv{ofl_tool("ofl-link"), "--target", target, "-o", out};
  for (const std::string& input : input_lines(program)) argv.push_back(input);
  return run_command(argv);
}

TEST(OflLinkTarget, VxWorksVectorLinksProgramsThatRunLikeTheirTwins) {
  for (const char* program : {"link_tls_got", "link_interwork_free", "link_interwork_v5te"}) {
    SCOPED_TRACE(program);
    ScratchDir dir;
    std::string out = dir.file("vx.elf");
    CommandResult linked = link_with("elf32-littlearm-vxworks", program, out);
    ASSERT_EQ(linked.status, 0) << linked.err;
    CommandResult twin = run_armsim({arm_program(program)});
    CommandResult ours = run_armsim({out});
    EXPECT_EQ(ours.out, twin.out);
    EXPECT_EQ(ours.status, twin.status);
  }
}

TEST(OflLinkTarget, UnknownOrMismatchedVectorsFailWithoutOutput) {
  struct failing {
    const char* target;
    const char* message;
  };
  for (const failing& f : {failing{"no-such-vector", "no-such-vector: Invalid ofl target"},
                           failing{"elf32-bigarm", "compiled for a little endian system and target is big endian"}}) {
    SCOPED_TRACE(f.target);
    ScratchDir dir;
    std::string out = dir.file("bad.elf");
    CommandResult linked = link_with(f.target, "link_tls_got", out);
    EXPECT_EQ(linked.status, 1);
    EXPECT_NE(linked.err.find(f.message), std::string::npos) << linked.err;
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(out + ".ofl-link-tmp"));
  }
}

}  // namespace
