// String hash tables: hash values, growth, walking, replacement, and the
// string-table builder.
#include <cstring>
#include <deque>

#include "ofl_test_util.h"

using namespace ofl_test;

namespace {

// Checks the string hash table directly, then as the name index of a descriptor's sections, and
// finally the builder that assigns offsets to strings. The fixture's table starts with 127
// buckets, and tests fill it through string_hash_lookup, whose last two arguments ask it to create
// a missing entry and to copy the key. Keys stored without copying belong to the fixture and must
// outlive their use in the table. Growth depends on the entry count passing three quarters of the
// buckets, so the loop limits are chosen around that point.
class StrhashTest : public OflFixture {
 public:
  void SetUp() override {
    OflFixture::SetUp();
    ASSERT_TRUE(string_hash_init_sized(&table, string_hash_make_entry, sizeof(string_hash_entry), 127));
  }
  void TearDown() override {
    string_hash_release(&table);
    OflFixture::TearDown();
  }

  // Keys that live as long as the test.
  const char* key(int i) { return keys.emplace_back("key" + std::to_string(i)).c_str(); }

  string_hash_table table{};
  // A deque never moves its elements when it grows at the end, so pointers from key() stay valid;
  // a vector could relocate short strings stored inside the string objects.
  std::deque<std::string> keys;
};

TEST_F(StrhashTest, HashValues) {
  // Fixed results catch a change in the hash function that lookups alone would miss, since a table
  // works with any consistent hash.
  EXPECT_EQ(string_hash_value(""), 0u);
  EXPECT_EQ(string_hash_value("a"), 13213796u);
  EXPECT_EQ(string_hash_value(".text"), 75484159u);
  EXPECT_EQ(string_hash_value("hello world"), 96770117u);
  string_hash_entry* entry = string_hash_lookup(&table, "a", true, false);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->hash, 13213796u);
}

TEST_F(StrhashTest, GrowsToTheNextPrimeWhenThreeQuartersFull) {
  // Three quarters of 127 is 95.25, so 95 entries still fit and the 96th triggers the growth.
  for (int i = 0; i < 95; ++i) ASSERT_NE(string_hash_lookup(&table, key(i), true, false), nullptr);
  EXPECT_EQ(table.bucket_count, 127u);
  ASSERT_NE(string_hash_lookup(&table, key(95), true, false), nullptr);
  // The next size is the next step in the table's own sequence, not the nearest larger prime,
  // which would be 131.
  EXPECT_EQ(table.bucket_count, 2039u);
  EXPECT_EQ(table.entry_count, 96u);
  // Growth must relink every entry. Comparing the key pointers also shows that uncopied keys are
  // stored as given.
  for (int i = 0; i < 96; ++i) {
    string_hash_entry* entry = string_hash_lookup(&table, keys[i].c_str(), false, false);
    ASSERT_NE(entry, nullptr) << i;
    EXPECT_EQ(entry->key, keys[i].c_str());
  }
}

TEST_F(StrhashTest, DescriptorSectionTableGrowsOnIts189thSection) {
  ofl_descriptor* d = bare_descriptor();
  EXPECT_EQ(d->section_table.bucket_count, 251u);
  // Duplicate names stay chained behind one another across the growth.
  ASSERT_NE(ofl_create_section_always_flagged(d, ".dup", 0), nullptr);
  ASSERT_NE(ofl_create_section_always_flagged(d, ".dup", 0), nullptr);
  // The twin does not count as an entry: 188 entries fit 251 buckets.
  for (int i = 1; i < 188; ++i) ASSERT_NE(ofl_create_section(d, key(i)), nullptr);
  // One entry for .dup and 187 numbered names make 188, the most that fits three quarters of 251
  // (188.25). The next distinct name is the 189th and triggers the growth.
  EXPECT_EQ(d->section_table.entry_count, 188u);
  EXPECT_EQ(d->section_table.bucket_count, 251u);
  ASSERT_NE(ofl_create_section(d, key(188)), nullptr);
  EXPECT_EQ(d->section_table.bucket_count, 2039u);
  int visited = 0;
  ofl_find_section_by_name_if(
      d, ".dup",
      [](ofl_descriptor*, section_record*, void* count) {
        ++*static_cast<int*>(count);
        return false;
      },
      &visited);
  EXPECT_EQ(visited, 2);
  ofl_descriptor_free(d);
}

TEST_F(StrhashTest, DefaultSizeIsTheFirstInitialSizeThatFits) {
  // A request equal to a listed size keeps it, as 251 does, while 252 moves up to 509.
  const std::pair<uint32_t, uint32_t> cases[] = {{1, 251},     {251, 251},     {252, 509},
                                                 {5000, 8599}, {16699, 16699}, {20000, 32749}};
  for (auto [requested, size] : cases) {
    string_hash_set_default_size(requested);
    EXPECT_EQ(string_hash_default_size, size) << requested;
  }
  // The default is global, so this replaces the 32749 left by the last case before other tests
  // run.
  string_hash_set_default_size(4051);
  EXPECT_EQ(string_hash_default_size, 4051u);
}

TEST_F(StrhashTest, CopiedKeysOutliveTheCallersText) {
  char text[] = "temporary";
  string_hash_entry* entry = string_hash_lookup(&table, text, true, true);
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(entry->key, text);
  // The new text has the same length and fits the array. Had the entry kept the caller's pointer,
  // its key would now read "overwrite" and the lookup of "temporary" would fail.
  strcpy(text, "overwrite");
  EXPECT_EQ(string_hash_lookup(&table, "temporary", false, false), entry);
  EXPECT_EQ(string_hash_lookup(&table, "overwrite", false, false), nullptr);
}

TEST_F(StrhashTest, WalkingFreezesTheTableAndMayStopEarly) {
  // 90 entries are below the limit of 95, and the ten added during the walk would normally pass
  // it.
  for (int i = 0; i < 90; ++i) string_hash_lookup(&table, key(i), true, false);
  struct walk_state {
    StrhashTest* test;
    int visited;
  } state{this, 0};
  // Entries added during a walk never grow the table under it.
  string_hash_walk(
      &table,
      [](string_hash_entry*, void* argument) {
        auto s = static_cast<walk_state*>(argument);
        if (s->visited++ == 0) {
          for (int i = 90; i < 100; ++i) string_hash_lookup(&s->test->table, s->test->key(i), true, false);
        }
        // False ends the walk: the 50th visit raises the count to 50, and 50 < 50 fails.
        return s->visited < 50;
      },
      &state);
  EXPECT_EQ(state.visited, 50);
  EXPECT_EQ(table.bucket_count, 127u);
  // Stopping early must also lift the freeze, so that the next insertion can do the growth that
  // was held back.
  EXPECT_EQ(table.flags & hash_frozen, 0u);
  string_hash_lookup(&table, key(100), true, false);
  EXPECT_EQ(table.bucket_count, 2039u);
}

TEST_F(StrhashTest, ReplaceRelinksTheChain) {
  string_hash_entry* old_entry = string_hash_lookup(&table, "name", true, false);
  // The copy takes over the old entry's key, hash and chain link, so it can stand in the same
  // place in the chain.
  auto new_entry = static_cast<string_hash_entry*>(string_hash_alloc(&table, sizeof(string_hash_entry)));
  *new_entry = *old_entry;
  ofl_hash_replace(&table, old_entry, new_entry);
  EXPECT_EQ(string_hash_lookup(&table, "name", false, false), new_entry);
  // The hash is right for the key, but the entry was never inserted, so it cannot be found in its
  // chain and the call ends the process.
  string_hash_entry stranger = {nullptr, "stranger", string_hash_value("stranger")};
  EXPECT_EXIT(ofl_hash_replace(&table, &stranger, new_entry), ::testing::ExitedWithCode(1),
              "internal error, aborting at .*strhash.cpp line [0-9]+ in ofl_hash_replace");
}

TEST_F(StrhashTest, StringTableOffsets) {
  string_table_builder* builder = string_table_new();
  ASSERT_NE(builder, nullptr);
  // Each offset is the size so far, terminators included. The empty string takes byte 0 and .text
  // bytes 1 to 6. Adding .text again with the third argument true reuses offset 1; with false it
  // is appended at 7, which puts .data at 13 and the total at 19.
  EXPECT_EQ(string_table_add(builder, "", true, false), 0u);
  EXPECT_EQ(string_table_add(builder, ".text", true, false), 1u);
  EXPECT_EQ(string_table_add(builder, ".text", true, true), 1u);
  EXPECT_EQ(string_table_add(builder, ".text", false, false), 7u);
  EXPECT_EQ(string_table_add(builder, ".data", false, true), 13u);
  EXPECT_EQ(string_table_total_size(builder), 19u);
  string_table_release(builder);

  // Two length bytes come before each string and the offset points past them: "ab" is at 2 and
  // ends at 5, then "c" is at 7 and ends at 9.
  builder = string_table_new_prefixed();
  EXPECT_EQ(string_table_add(builder, "ab", true, false), 2u);
  EXPECT_EQ(string_table_total_size(builder), 5u);
  EXPECT_EQ(string_table_add(builder, "c", true, false), 7u);
  EXPECT_EQ(string_table_total_size(builder), 9u);
  string_table_release(builder);
}

TEST_F(StrhashTest, StringTableWritesInInsertionOrderWithLengthsInDataOrder) {
  for (const target_vector* vector : {&elf32_littlearm_vector, &elf32_bigarm_vector}) {
    string_table_builder* builder = string_table_new_prefixed();
    string_table_add(builder, "ab", true, false);
    string_table_add(builder, "c", false, false);
    ofl_descriptor* out = ofl_create_descriptor("strings", nullptr);
    out->target = vector;
    ASSERT_TRUE(ofl_turn_into_memory_output(out));
    ASSERT_TRUE(string_table_write(out, builder));
    // Memory output keeps its bytes in a memory_buffer behind host_stream. The explicit size
    // matters because the data contains zero bytes.
    auto buffer = static_cast<memory_buffer*>(out->host_stream);
    std::string written(reinterpret_cast<char*>(buffer->data), buffer->size);
    // The stored length counts the terminator, so "ab" has 3 and "c" has 2; only the order of the
    // two length bytes differs between the targets.
    if (vector == &elf32_littlearm_vector)
      EXPECT_EQ(written, std::string("\3\0ab\0\2\0c\0", 9));
    else
      EXPECT_EQ(written, std::string("\0\3ab\0\0\2c\0", 9));
    string_table_release(builder);
    ofl_close_without_flush(out);
  }
}

}  // namespace
