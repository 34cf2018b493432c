// Inputs that the link fuzz targets once failed on (and their seeds),
// replayed through the ofl-link program under the sanitizers: each link
// ends with an output or a link error, never a fault, a sanitizer report or
// a hang.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/link_driver.h"
#include "support/run_command.h"

using namespace armsim_test;

namespace {

TEST(OflLinkFuzzRegressions, EveryKeptInputLinksOrFailsCleanly) {
  const struct {
    link_fuzz::kind kind;
    const char* directory;
  } targets[] = {{link_fuzz::kind::edit, "link_edit"}, {link_fuzz::kind::shared, "link_shared"}};
  // A single allocation beyond what the fuzz runs allow (-rss_limit_mb=2048)
  // is a sanitizer report here too: sizes taken from a file unchecked.
  const char* inherited = std::getenv("ASAN_OPTIONS");
  const std::string asan_options = (inherited != nullptr && *inherited != '\0' ? std::string(inherited) + ":" : "") +
                                   "max_allocation_size_mb=2048";
  for (const auto& t : targets) {
    std::filesystem::path dir = std::filesystem::path(ARMSIM_SOURCE_DIR) / "tests/fuzz" / t.directory;
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      SCOPED_TRACE(std::string(t.directory) + "/" + entry.path().filename().string());
      std::ifstream in(entry.path(), std::ios::binary);
      std::vector<uint8_t> input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      ScratchDir scratch;
      std::vector<std::string> args =
          link_fuzz::prepare(t.kind, input.data(), input.size(),
                             {scratch.file("good.o"), scratch.file("input"), scratch.file("out")});
      ASSERT_FALSE(args.empty());
      args[0] = ofl_tool("ofl-link");
      CommandResult r = run_command(args, {.env = {{"ASAN_OPTIONS", asan_options}}});
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.signal, 0);
      EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << "\n" << r.err;
      EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
      ++count;
    }
    EXPECT_GT(count, 0u) << t.directory;
  }
}

}  // namespace
