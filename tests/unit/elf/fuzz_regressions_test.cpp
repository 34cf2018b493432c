// Inputs that the ELF fuzz target once failed on, replayed under the
// sanitizers: each must be read to the end without a fault.
#include <gtest/gtest.h>

#include <filesystem>

#include "elf_test_support.h"
#include "fuzz/elf_read_driver.h"

namespace {

TEST(ElfFuzzRegressions, EveryKeptInputReadsWithoutASanitizerReport) {
  std::filesystem::path dir = std::filesystem::path(ARMSIM_SOURCE_DIR) / "tests/fuzz/elf_read";
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::vector<uint8_t> input = elf_test::read_file(entry.path().string());
    elf_fuzz::run_one(input.data(), input.size());
    ++count;
  }
  EXPECT_GT(count, 0u);
}

}  // namespace
