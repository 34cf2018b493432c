// Replays every input that the text-format fuzz target ever found fault
// with (and its small seeds): each must go through without a crash or a
// sanitizer report.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/textformats_driver.h"
#include "textformats_support.h"

TEST(TextformatsFuzzRegressions, EveryInputIsHandledWithoutASanitizerReport) {
  std::filesystem::path dir = std::filesystem::path(ARMSIM_SOURCE_DIR) / "tests/fuzz/textformats";
  ASSERT_TRUE(std::filesystem::is_directory(dir));
  size_t count = 0;
  testing::internal::CaptureStderr();
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string input = textformats::read_file(entry.path().string());
    textformats_fuzz::run_one(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    ++count;
  }
  testing::internal::GetCapturedStderr();
  EXPECT_GT(count, 0u);
}
