// Inputs that the archive fuzz target once failed on, replayed under the
// sanitizers: each must be read to the end without a fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archive_test_util.h"
#include "fuzz/archive_read_driver.h"

namespace {

TEST(ArchiveFuzzRegressions, EveryKeptInputReadsWithoutASanitizerReport) {
  std::filesystem::path dir = std::filesystem::path(ARMSIM_SOURCE_DIR) / "tests/fuzz/archive_read";
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::string input = archive_test::read_file(entry.path());
    archive_fuzz::run_one(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    ++count;
  }
  EXPECT_GT(count, 0u);
}

}  // namespace
