// The ELF string-table builder: indexes and references, tail sharing, sizes,
// offsets and the written section.
#include <gtest/gtest.h>

#include <string>

#include "ofl/elf/strpool.h"
#include "ofl/ofl.h"
#include "writing_test_util.h"

namespace {

using writing_test::memory_output;
using writing_test::memory_output_bytes;

// Takes a string pool through its life: strings are added, references are adjusted, finalising
// lays out the bytes, and offsets and the written section are then compared. Adding returns an
// index that names the entry; only elf_string_pool_finalize settles where its text lies, so tests
// finalise before asking for an offset or calling written(). SetUp makes a new pool for each test,
// so indexes and offsets start afresh.
class StringPool : public ::testing::Test {
 protected:
  void SetUp() override {
    ofl_set_error(fault_none);
    pool = elf_string_pool_new();
    ASSERT_NE(pool, nullptr);
  }
  void TearDown() override { elf_string_pool_free(pool); }

  // Finalises, checks the size and writes the section through an in-memory
  // descriptor.
  std::string written() {
    // The caller must have finalised the pool already, since the write and the size below depend
    // on its layout.
    ofl_descriptor* d = memory_output();
    EXPECT_TRUE(elf_string_pool_write(d, pool));
    // Copied out before the close, because the bytes belong to the descriptor's buffer.
    std::string bytes = memory_output_bytes(d);
    ofl_close_without_flush(d);
    EXPECT_EQ(bytes.size(), elf_string_pool_size(pool));
    return bytes;
  }

  elf_string_pool* pool = nullptr;
};

TEST_F(StringPool, SameTextSameIndexEmptyStringIsZero) {
  uint32_t a = elf_string_pool_add(pool, "abc", true);
  uint32_t b = elf_string_pool_add(pool, "abc", false);
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(a, b);
  EXPECT_EQ(elf_string_pool_add(pool, "", true), 0u);
  // Two entries, the empty string and "abc"; the repeated add made no third.
  EXPECT_EQ(elf_string_pool_size(pool), 2u);  // entries before finalising, the empty string counted
  elf_string_pool_finalize(pool);
  EXPECT_EQ(elf_string_pool_offset(pool, a), 1u);
  EXPECT_EQ(elf_string_pool_offset(pool, b), 1u);
  EXPECT_EQ(elf_string_pool_offset(pool, 0), 0u);
  EXPECT_EQ(written(), std::string("\0abc\0", 5));
}

TEST_F(StringPool, TailsShareTheLongerStringsBytes) {
  uint32_t bc = elf_string_pool_add(pool, "bc", true);
  uint32_t abc = elf_string_pool_add(pool, "abc", true);
  uint32_t c = elf_string_pool_add(pool, "c", true);
  uint32_t other = elf_string_pool_add(pool, "xbc", true);
  elf_string_pool_finalize(pool);
  uint32_t abc_at = elf_string_pool_offset(pool, abc);
  uint32_t xbc_at = elf_string_pool_offset(pool, other);
  uint32_t bc_at = elf_string_pool_offset(pool, bc);
  uint32_t c_at = elf_string_pool_offset(pool, c);
  std::string bytes = written();
  // 1 + 4 + 4 = 9 bytes.
  EXPECT_EQ(bytes.size(), 9u);  // NUL, abc NUL, xbc NUL: bc and c live inside one of them
  // Compared by text, not by offset, since either long string may come first and either may hold
  // the tails.
  EXPECT_STREQ(bytes.c_str() + abc_at, "abc");
  EXPECT_STREQ(bytes.c_str() + xbc_at, "xbc");
  EXPECT_STREQ(bytes.c_str() + bc_at, "bc");
  EXPECT_STREQ(bytes.c_str() + c_at, "c");
}

TEST_F(StringPool, ATailStartsInsideTheLongerString) {
  uint32_t bc = elf_string_pool_add(pool, "bc", true);
  uint32_t abc = elf_string_pool_add(pool, "abc", true);
  elf_string_pool_finalize(pool);
  EXPECT_EQ(elf_string_pool_offset(pool, abc), 1u);
  // "abc" begins at 1, after the leading NUL, so its tail "bc" begins one byte later.
  EXPECT_EQ(elf_string_pool_offset(pool, bc), 2u);
  EXPECT_EQ(written(), std::string("\0abc\0", 5));
}

TEST_F(StringPool, UnreferencedStringsTakeNoRoom) {
  uint32_t gone = elf_string_pool_add(pool, "gone", true);
  uint32_t kept = elf_string_pool_add(pool, "kept", true);
  // Drops the one reference that adding gave, leaving the count at zero.
  elf_string_pool_unref(pool, gone);
  elf_string_pool_finalize(pool);
  EXPECT_EQ(elf_string_pool_offset(pool, kept), 1u);
  EXPECT_EQ(written(), std::string("\0kept\0", 6));
}

TEST_F(StringPool, ClearedReferencesComeBackThroughRef) {
  uint32_t a = elf_string_pool_add(pool, "alpha", true);
  uint32_t b = elf_string_pool_add(pool, "beta", true);
  elf_string_pool_clear_refs(pool);
  // Only "beta" is referenced again, so it moves to offset 1 although its index is 2.
  elf_string_pool_ref(pool, b);
  elf_string_pool_finalize(pool);
  EXPECT_EQ(elf_string_pool_offset(pool, b), 1u);
  EXPECT_EQ(written(), std::string("\0beta\0", 6));
  (void)a;
}

TEST_F(StringPool, IndexArrayGrowsPastItsFirstCapacity) {
  std::vector<uint32_t> indexes;
  for (int i = 0; i < 200; ++i)
    indexes.push_back(elf_string_pool_add(pool, ("name" + std::to_string(i)).c_str(), true));
  // Index 0 belongs to the empty string, so the numbering of added names starts at 1.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(indexes[i], static_cast<uint32_t>(i + 1));
  // With the empty string there are 201 entries.
  EXPECT_GE(pool->capacity, 256u);
  elf_string_pool_finalize(pool);
  std::vector<uint32_t> offsets;
  for (uint32_t index : indexes) offsets.push_back(elf_string_pool_offset(pool, index));
  std::string bytes = written();
  // No name is the tail of another, so each has its own bytes, and reading stops at its NUL.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(std::string(bytes.c_str() + offsets[i]), "name" + std::to_string(i));
}

}  // namespace
