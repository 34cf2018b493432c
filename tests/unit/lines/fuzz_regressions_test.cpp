// Inputs that the line-lookup fuzz target once failed on, and its seeds,
// replayed under the sanitizers: each must be looked up without a fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/lines_driver.h"

namespace {

TEST(LinesFuzzRegressions, EveryKeptInputIsLookedUpWithoutASanitizerReport) {
  fuzz_input::keep_reports_quiet();
  std::filesystem::path dir = std::filesystem::path(ARMSIM_SOURCE_DIR) / "tests/fuzz/lines";
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    lines_fuzz::run_one(input.data(), input.size());
    ++count;
  }
  EXPECT_GT(count, 0u);
}

}  // namespace
