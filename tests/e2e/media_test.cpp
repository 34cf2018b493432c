// The media coprocessors seen by programs run through armsim: the processor
// chosen by the architecture note (or the Maverick flag of the ELF header),
// the self-checking iWMMXt and Maverick programs, the exceptions the iWMMXt
// unit raises, and the Maverick "not implemented" exit.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/run_command.h"

namespace {

using armsim_test::arm_program;
using armsim_test::expect_result;
using armsim_test::run_armsim;
using armsim_test::ScratchDir;

// The self-checking operation programs of both units.
class MediaProgram : public testing::TestWithParam<const char*> {};

TEST_P(MediaProgram, Passes) { expect_result(run_armsim({arm_program(GetParam())}), {"PASS\n", "", 0}); }

INSTANTIATE_TEST_SUITE_P(Operations, MediaProgram, testing::Values("media_iwmmxt_ops", "media_maverick_ops"),
                         [](const auto& info) { return std::string(info.param); });

// Refused instructions are undefined once each; a misaligned doubleword load
// is reported and aborts once, as does a misaligned word load with alignment
// checking on.
TEST(MediaE2e, IwmmxtFaults) {
  auto r = run_armsim({arm_program("media_iwmmxt_faults")});
  EXPECT_EQ(r.out, "PASS\n");
  EXPECT_TRUE(
      std::regex_match(r.err, std::regex("iWMMXt: At addr 0x[0-9a-f]+: Unaligned double word load from 0x100004\n")))
      << r.err;
  EXPECT_EQ(r.status, 0);
}

// Without a note, the Maverick flag (0x800) of the header's e_flags selects
// the ep9312 processor.
TEST(MediaE2e, MaverickFlagSelectsTheUnit) {
  std::string image = armsim_test::read_file(arm_program("media_maverick_plain"));
  ASSERT_GT(image.size(), 52u);
  image[37] = static_cast<char>(image[37] | 0x08);  // e_flags, little-endian, bit 11
  ScratchDir dir;
  expect_result(run_armsim({dir.write("maverick.elf", image).string()}), {"PASS\n", "", 0});
}

TEST(MediaE2e, MaverickAccumulatorIsNotImplemented) {
  expect_result(run_armsim({arm_program("media_maverick_unimplemented")}),
                {"before cfmadd32\n", "Cirrus instruction 'cfmadd32' not implemented.\naborting!\n", 1});
}

}  // namespace
