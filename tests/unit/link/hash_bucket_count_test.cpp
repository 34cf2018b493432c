// Bucket counts of the dynamic hash tables: the fixed table of counts that
// a plain link takes, and the search a link asked to optimise makes (fewest
// collisions, small tables, ".gnu.hash" never a multiple of 32 buckets).
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "ofl/elf/dynamic.h"
#include "elf_link_fixture.h"

namespace {

class HashBucketCountTest : public ElfLinkFixture {
 protected:
  uint32_t buckets(const std::vector<uint32_t>& codes, bool gnu) {
    return elf_hash_bucket_count(&link, codes.data(), static_cast<uint32_t>(codes.size()), gnu);
  }
};

TEST_F(HashBucketCountTest, PlainLinksTakeTheLargestTableCountNotAboveTheSymbols) {
  struct row {
    uint32_t symbols, sysv, gnu;
  };
  const row rows[] = {
      {0, 1, 2},         {1, 1, 2},         {2, 1, 2},         {3, 3, 3},         {16, 3, 3},
      {17, 17, 17},      {36, 17, 17},      {37, 37, 37},      {130, 97, 97},     {131, 131, 131},
      {4098, 2053, 2053}, {32770, 16411, 16411}, {32771, 32771, 32771}, {1000000, 32771, 32771},
      {UINT32_MAX, 32771, 32771},
  };
  uint32_t dummy = 0;  // the plain choice never reads the codes
  for (const row& r : rows) {
    EXPECT_EQ(elf_hash_bucket_count(&link, &dummy, r.symbols, false), r.sysv) << r.symbols << " symbols, .hash";
    EXPECT_EQ(elf_hash_bucket_count(&link, &dummy, r.symbols, true), r.gnu) << r.symbols << " symbols, .gnu.hash";
  }
}

TEST_F(HashBucketCountTest, OptimisedLinksSearchForTheCheapestCount) {
  link.options[1] |= link_optimise;
  auto distinct = [](uint32_t n) {
    std::vector<uint32_t> codes(n);
    std::iota(codes.begin(), codes.end(), 0u);
    return codes;
  };
  struct row {
    const char* what;
    std::vector<uint32_t> codes;
    uint32_t sysv, gnu;
  };
  const row rows[] = {
      {"no symbols", {}, 1, 1},
      // One candidate for .hash; none for .gnu.hash (at least 2, below 2 x 1).
      {"one symbol", {7}, 1, 2},
      // Every size collides alike: the smallest candidate, a quarter.
      {"equal codes", std::vector<uint32_t>(40, 0x1234), 10, 10},
      {"eight distinct codes", distinct(8), 8, 8},
      // 32 buckets spread 32 codes best, but .gnu.hash skips multiples of 32.
      {"32 distinct codes", distinct(32), 32, 33},
      // From 1024 buckets on a table costs four times as much: one collision
      // at 1023 buckets is cheaper than none at 1024.
      {"1024 distinct codes", distinct(1024), 1023, 1023},
  };
  for (const row& r : rows) {
    EXPECT_EQ(buckets(r.codes, false), r.sysv) << r.what << ", .hash";
    EXPECT_EQ(buckets(r.codes, true), r.gnu) << r.what << ", .gnu.hash";
  }
}

}  // namespace
