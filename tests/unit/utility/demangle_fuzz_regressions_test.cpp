// Replays every input the demangling fuzz target ever found fault with
// (and its seeds): each must go through without a crash or a sanitizer
// report.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/demangle_driver.h"

TEST(DemangleFuzzRegressions, EveryInputIsHandledWithoutASanitizerReport) {
    std::filesystem::path dir = std::filesystem::path(ARMSIM_SOURCE_DIR) / "tests/fuzz/demangle";
    ASSERT_TRUE(std::filesystem::is_directory(dir));
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        demangle_fuzz::run_one(reinterpret_cast<const uint8_t*>(input.data()), input.size());
        ++count;
    }
    EXPECT_GT(count, 0u);
}
