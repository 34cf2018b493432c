// armsim end to end on programs that are not ELF files: the same newlib
// program as ELF, S-records, Intel hex and Tektronix hex must run alike, and
// a raw binary linked at 0 runs only when QIRNTARGET names the binary target.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "support/run_command.h"
#include "unit/textformats/textformats_support.h"

using namespace armsim_test;

namespace {

// Tektronix hex carries no start address (its end line always says 0), so
// armsim starts such a program at address 0. As in a ROM image, a branch to
// the entry sits there in place of the reset vector. The rest is the
// S-records' image rewritten by our own writer: the LLVM object copier has
// no Tektronix writer.
void write_tekhex_with_reset_branch(const std::string& srec, const std::string& tekhex) {
  textformats::loaded_image image = textformats::load_image(srec, "srec");
  ASSERT_TRUE(image.ok);
  ASSERT_EQ(image.entry % 4, 0u);  // ARM code, within a branch's reach of 0
  uint32_t branch = 0xea000000u | ((image.entry - 8) >> 2 & 0xffffffu);
  std::vector<textformats::section_spec> sections{
      {".reset", 0, std::string{char(branch), char(branch >> 8), char(branch >> 16), char(branch >> 24)}}};
  for (const auto& s : image.sections) sections.push_back({s.name, s.address, s.bytes});
  ASSERT_TRUE(textformats::write_image(tekhex, "tekhex", sections));
}

// The LLVM object copier makes the S-record and Intel hex files at build
// time, each with the ELF file's entry.
using FormatCase = std::tuple<std::string, std::string>;  // program, file kind

class ProgramFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(ProgramFormats, RunLikeTheElfFile) {
  const auto [program, kind] = GetParam();
  ScratchDir dir;
  std::string file = textformats::program_path(program + "." + kind);
  if (kind == "tekhex") {
    file = (dir.path() / "prog.tekhex").string();
    ASSERT_NO_FATAL_FAILURE(write_tekhex_with_reset_branch(textformats::program_path(program + ".srec"), file));
  }
    // The program returns 173 % 7, which newlib's exit passes on through Angel.
  expect_result(run_armsim({file}, {.cwd = dir.path(), .unset_env = {"QIRNTARGET"}}),
                {"text formats: sum of squares 173, length 12\n", "", 5});
}

INSTANTIATE_TEST_SUITE_P(TextFormats, ProgramFormats,
                         testing::Combine(testing::ValuesIn(std::vector<std::string>{"tf_prog", "tf_prog_thumb"}),
                                          testing::ValuesIn(std::vector<std::string>{"elf", "srec", "ihex", "tekhex"})),
                         [](const testing::TestParamInfo<FormatCase>& info) {
                           return std::get<0>(info.param) + "_" + std::get<1>(info.param);
                         });

// A raw binary has no header, so it is never recognised by probing: only the
// named target loads it (at address 0, starting at its first byte).
TEST(TextFormats, RawBinaryRunsOnlyAsTheNamedTarget) {
  const std::string file = textformats::program_path("tf_rawzero.binary");
  expect_result(run_armsim({file}, {.env = {{"QIRNTARGET", "binary"}}}), {"raw binary at zero\n", "", 0});
  expect_result(run_armsim({file}, {.unset_env = {"QIRNTARGET"}}),
                {"", "armsim: can't load " + file + ": File format not recognized\n", 1});
}

}  // namespace
