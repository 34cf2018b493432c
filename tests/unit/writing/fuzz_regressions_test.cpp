// Inputs that the copying fuzz target keeps (seeds and the inputs it once
// failed on), replayed under the sanitizers: each must copy, or be refused,
// without a fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/elf_copy_driver.h"

namespace {

TEST(CopyFuzzRegressions, EveryKeptInputCopiesWithoutASanitizerReport) {
  std::filesystem::path dir = std::filesystem::path(ARMSIM_SOURCE_DIR) / "tests/fuzz/elf_copy";
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream file(entry.path(), std::ios::binary);
    std::vector<uint8_t> input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    elf_copy_fuzz::run_one(input.data(), input.size());
    ++count;
  }
  EXPECT_GT(count, 0u);
}

}  // namespace
