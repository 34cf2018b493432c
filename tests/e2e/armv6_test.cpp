// ARMv6 programs run through armsim on the default machine: exclusive loads
// and stores, clang's atomics with their barrier operations, and UMAAL
// against products computed here on the host.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <sstream>
#include <string>

#include "support/run_command.h"

namespace {

using armsim_test::arm_program;
using armsim_test::run_armsim;

TEST(Armv6E2e, ExclusivesAtomicsAndUmaal) {
  const auto r = run_armsim({arm_program("armv6_atomics")});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  std::istringstream lines(r.out);
  std::string line;
  int umaal_lines = 0;
  while (std::getline(lines, line) && line.rfind("umaal ", 0) == 0) {
    SCOPED_TRACE(line);
    uint32_t a, b, c, d;
    char result[17] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "umaal %" SCNx32 " %" SCNx32 " %" SCNx32 " %" SCNx32 " -> %16s", &a, &b, &c, &d,
                          result),
              5);
    const uint64_t expected = uint64_t{a} * b + c + d;
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, expected);
    EXPECT_STREQ(result, text);
    umaal_lines++;
  }
  EXPECT_EQ(umaal_lines, 7);
  EXPECT_EQ(line, "PASS") << r.out;
}

}  // namespace
