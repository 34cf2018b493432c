// ARM links through ofl-link: interworking between ARM and Thumb objects on
// ARMv4T (stubs, no BLX) and ARMv5TE (BLX), and a Thumb function placed
// 40 MB away (long-branch stubs), run under armsim like their ld.lld-19
// twins; and the ARM link errors: a short branch out of reach, and inputs
// whose attributes disagree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_command.h"

using namespace armsim_test;

namespace {

std::string fixture(const std::string& name) { return std::string(ARM_PROGRAM_DIR) + "/armlink/" + name; }

CommandResult link(const std::vector<std::string>& args) {
  std::vector<std::string> argv{ofl_tool("ofl-link")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv);
}

class ArmInterworking : public ::testing::TestWithParam<const char*> {};

TEST_P(ArmInterworking, RunsLikeTheLdLldTwin) {
  std::string arch = GetParam();
  ScratchDir dir;
  std::string out = dir.file("iw.elf");
  std::vector<std::string> args{"-o", out, "--section-start=.far_text=0x2808000"};
  for (const char* part : {"main", "thumb", "arm", "far"})
    args.push_back(fixture("iw_" + std::string(part) + "_" + arch + ".o"));
  CommandResult linked = link(args);
  ASSERT_EQ(linked.status, 0) << linked.err;
  CommandResult ours = run_armsim({"-m", "48M", out});
  CommandResult twin = run_armsim({"-m", "48M", fixture("iw_" + arch + "_lld.elf")});
  EXPECT_EQ(twin.status, 0) << twin.err;
  EXPECT_EQ(ours.out, twin.out);
  EXPECT_EQ(ours.status, twin.status) << ours.err;
  EXPECT_EQ(ours.out, "0x00000095\n");
}

// A relocatable link of the same objects, linked again by ld.lld, runs the
// same: section-relative addends moved, Thumb branches and data kept.
TEST_P(ArmInterworking, RelocatableOutputRelinksAndRuns) {
  std::string arch = GetParam();
  ScratchDir dir;
  std::vector<std::string> args{"-r", "-o", dir.file("iw.o")};
  for (const char* part : {"main", "thumb", "arm", "far"})
    args.push_back(fixture("iw_" + std::string(part) + "_" + arch + ".o"));
  CommandResult linked = link(args);
  ASSERT_EQ(linked.status, 0) << linked.err;
  CommandResult relinked =
      run_command({"ld.lld-19", "-T", std::string(ARMSIM_SOURCE_DIR) + "/tests/programs/armlink/iw.ld",
                   dir.file("iw.o"), "-o", dir.file("iw.elf")});
  ASSERT_EQ(relinked.status, 0) << relinked.err;
  CommandResult ours = run_armsim({"-m", "48M", dir.file("iw.elf")});
  EXPECT_EQ(ours.out, "0x00000095\n");
  EXPECT_EQ(ours.status, 0) << ours.err;
}

INSTANTIATE_TEST_SUITE_P(OflLink, ArmInterworking, ::testing::Values("armv4t", "armv5te"));

struct arm_error_case {
  const char* name;
  std::vector<std::string> inputs;
  std::vector<std::string> options;
  std::string message;
};
void PrintTo(const arm_error_case& c, std::ostream* os) { *os << c.name; }

class ArmLinkErrors : public ::testing::TestWithParam<arm_error_case> {};

TEST_P(ArmLinkErrors, FailWithTheMessageAndNoOutput) {
  const arm_error_case& c = GetParam();
  ScratchDir dir;
  std::vector<std::string> args{"-o", dir.file("out.elf")};
  args.insert(args.end(), c.options.begin(), c.options.end());
  for (const std::string& input : c.inputs) args.push_back(fixture(input));
  CommandResult r = link(args);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_FALSE(dir.exists("out.elf"));
}

INSTANTIATE_TEST_SUITE_P(
    OflLink, ArmLinkErrors,
    ::testing::Values(arm_error_case{"ShortBranchOutOfReach",
                                     {"short_branch.o"},
                                     {"--section-start=.far_text=0x100000"},
                                     "relocation truncated to fit: R_ARM_THM_JUMP11 against `far_label'"},
                      arm_error_case{"VfpArgumentsDisagree",
                                     {"iw_arm_armv5te.o", "vfp_args.o"},
                                     {"-e", "0"},
                                     "vfp_args.o uses VFP register arguments"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
