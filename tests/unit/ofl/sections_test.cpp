// Sections: serials, special sections, duplicate and unique names, and
// bounded reads and writes of the contents.
#include <cstring>

#include "ofl_test_util.h"

using namespace ofl_test;

namespace {

// Drives section creation, lookup, iteration and content transfer on two fixtures: a bare
// descriptor, and a descriptor opened on a small scratch file. Tests that need a different hook
// copy the target vector into a local, point the descriptor at the copy, and put the shared vector
// back before TearDown uses the descriptor again. The serial counter, the four special sections
// and the write log are global, so tests set or clear what they depend on. Once output has started
// a descriptor refuses new sections, so sections are created and sized before the first write.
class SectionsTest : public OflFixture {
 protected:
  void SetUp() override {
    OflFixture::SetUp();
    d = bare_descriptor();
  }
  void TearDown() override {
    // SpecialSections frees the descriptor itself and leaves null here, so this check prevents a
    // second free.
    if (d != nullptr)
      ofl_descriptor_free(d);
    OflFixture::TearDown();
  }
  ofl_descriptor* d = nullptr;
};

// Plugged in as the section_created hook; its false result makes the whole creation return null.
bool refuse_section(ofl_descriptor*, section_record*) { return false; }

TEST_F(SectionsTest, SerialsOrdinalsAndTheList) {
  // The counter is shared by the whole process, so a fixed start makes the serials below
  // independent of earlier tests.
  section_serial_counter = 16;
  section_record* text = ofl_create_section_flagged(d, ".text", sec_code | sec_has_contents);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->serial, 16u);
  EXPECT_EQ(text->ordinal, 0u);
  EXPECT_EQ(text->attributes, sec_code | sec_has_contents);
  EXPECT_EQ(text->owner_file, d);

  // A refused section uses up no serial number.
  target_vector refusing = elf32_littlearm_vector;
  refusing.section_created = refuse_section;
  d->target = &refusing;
  EXPECT_EQ(ofl_create_section(d, ".refused"), nullptr);
  // The shared vector must be back before .data is created, or that creation would be refused too;
  // the local copy also dies with this test.
  d->target = &elf32_littlearm_vector;

  section_record* data = ofl_create_section(d, ".data");
  ASSERT_NE(data, nullptr);
  // 17 follows 16 directly although a creation was refused in between, and the ordinal and section
  // count show no gap either.
  EXPECT_EQ(data->serial, 17u);
  EXPECT_EQ(data->ordinal, 1u);
  EXPECT_EQ(d->num_sections, 2u);
  EXPECT_EQ(d->first_section, text);
  EXPECT_EQ(d->last_section, data);
  EXPECT_EQ(text->next_section, data);
  EXPECT_EQ(data->prev_section, text);

  // Each section gets its own section symbol.
  ASSERT_NE(data->section_symbol, nullptr);
  EXPECT_EQ(data->section_symbol_slot, &data->section_symbol);
  EXPECT_STREQ(data->section_symbol->symbol_name, ".data");
  EXPECT_EQ(data->section_symbol->attributes, sym_section);
  EXPECT_EQ(data->section_symbol->home_section, data);
  EXPECT_EQ(data->section_symbol->owner_file, d);

  std::vector<std::string> names;
  // The callback is a plain function pointer, so the vector to fill travels through the void
  // pointer argument.
  ofl_map_over_sections(
      d,
      [](ofl_descriptor*, section_record* section, void* out) {
        static_cast<std::vector<std::string>*>(out)->push_back(section->section_name);
      },
      &names);
  EXPECT_EQ(names, (std::vector<std::string>{".text", ".data"}));
  // Two sections are linked but the count now says three; the walk treats that mismatch as fatal.
  // EXPECT_EXIT runs the call in a child process, so this test continues and has to correct the
  // count itself.
  d->num_sections = 3;
  EXPECT_EXIT(ofl_map_over_sections(
                  d, [](ofl_descriptor*, section_record*, void*) {}, nullptr),
              ::testing::ExitedWithCode(1), "line [0-9]+ in ofl_map_over_sections");
  d->num_sections = 2;

  ofl_clear_section_list(d);
  EXPECT_EQ(d->num_sections, 0u);
  EXPECT_EQ(d->first_section, nullptr);
  // Clearing empties the name lookup as well as the linked list.
  EXPECT_EQ(ofl_section_by_name(d, ".text"), nullptr);
}

TEST_F(SectionsTest, SpecialSections) {
  const struct {
    section_record* section;
    const char* name;
    uint32_t serial;
  } specials[] = {{&ofl_com_section, "*COM*", 0},
                  {&ofl_und_section, "*UND*", 1},
                  {&ofl_abs_section, "*ABS*", 2},
                  {&ofl_ind_section, "*IND*", 3}};
  for (const auto& s : specials) {
    EXPECT_STREQ(s.section->section_name, s.name);
    EXPECT_EQ(s.section->serial, s.serial);
    EXPECT_EQ(s.section->state_bits & sec_state_special, sec_state_special);
    EXPECT_EQ(s.section->output_target, s.section);
    ASSERT_NE(s.section->section_symbol, nullptr);
    EXPECT_EQ(s.section->section_symbol_slot, &s.section->section_symbol);
    EXPECT_EQ(s.section->section_symbol->home_section, s.section);
    EXPECT_EQ(s.section->section_symbol->attributes, sym_section);
    EXPECT_EQ(s.section->section_symbol->owner_file, nullptr);
    EXPECT_TRUE(ofl_is_special_section(s.section));

    // Resetting the error first shows that asking for a reserved name gives null without setting
    // any fault, unlike the refusals after output has started.
    ofl_set_error(fault_none);
    EXPECT_EQ(ofl_create_section(d, s.name), nullptr);
    EXPECT_EQ(ofl_last_error(), fault_none);
    EXPECT_EQ(ofl_obtain_section(d, s.name), s.section);
  }
  // Obtaining them gave them no symbol of the descriptor's.
  ofl_descriptor_free(d);
  d = nullptr;
  // The descriptor's memory is gone by now, so a section symbol allocated from it could no longer
  // be relied on to pass these checks.
  for (const auto& s : specials) {
    EXPECT_STREQ(s.section->section_symbol->symbol_name, s.name);
    EXPECT_EQ(s.section->section_symbol->owner_file, nullptr);
  }
  EXPECT_EQ(ofl_com_section.attributes, sec_common);
}

TEST_F(SectionsTest, NamesAreUniqueUnlessAskedOtherwise) {
  section_record* first = ofl_create_section(d, ".text");
  ASSERT_NE(first, nullptr);
  // Plain creation refuses a name already in use, while obtaining returns the existing section or
  // makes a new one.
  EXPECT_EQ(ofl_create_section(d, ".text"), nullptr);
  EXPECT_EQ(ofl_obtain_section(d, ".text"), first);
  section_record* made = ofl_obtain_section(d, ".bss");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(ofl_section_by_name(d, ".bss"), made);

  // This call adds a twin even though the name is taken; lookup by name keeps returning the older
  // section.
  section_record* second = ofl_section_new_unique(d, ".text");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(ofl_section_by_name(d, ".text"), first);
  std::vector<section_record*> visited;
  // Returning false moves the search on to the next section of the same name, so both twins are
  // collected, oldest first.
  ofl_find_section_by_name_if(
      d, ".text",
      [](ofl_descriptor*, section_record* section, void* out) {
        static_cast<std::vector<section_record*>*>(out)->push_back(section);
        return false;
      },
      &visited);
  EXPECT_EQ(visited, (std::vector<section_record*>{first, second}));
  // The callback matches only the section passed as its argument, so the search passes over the
  // first twin and returns the second.
  EXPECT_EQ(ofl_find_section_by_name_if(
                d, ".text", [](ofl_descriptor*, section_record* s, void* want) { return s == want; }, second),
            second);
  EXPECT_EQ(ofl_find_section_if(
                d, [](ofl_descriptor*, section_record* s, void*) { return strcmp(s->section_name, ".bss") == 0; },
                nullptr),
            made);
}

TEST_F(SectionsTest, UniqueSectionNames) {
  ASSERT_NE(ofl_create_section(d, ".text.1"), nullptr);
  // The suffix 1 is taken by the section above, so the result is .text.2; the caller owns the
  // string and frees it.
  char* name = ofl_get_unique_section_name(d, ".text", nullptr);
  EXPECT_STREQ(name, ".text.2");
  free(name);
  int counter = 1;
  name = ofl_get_unique_section_name(d, ".text", &counter);
  // The earlier call only built a name and created no section, so .text.2 is still free. The
  // counter goes in as 1, skips the taken suffix, and comes back as 3, the number after the one
  // used.
  EXPECT_STREQ(name, ".text.2");
  EXPECT_EQ(counter, 3);
  free(name);
  counter = 1000000;
  EXPECT_EXIT(ofl_get_unique_section_name(d, ".text", &counter), ::testing::ExitedWithCode(1),
              "in ofl_get_unique_section_name");
}

TEST_F(SectionsTest, NothingChangesOnceOutputStarted) {
  section_record* text = ofl_create_section(d, ".text");
  // Set by hand here; a successful content write sets the same flag.
  d->output_started = true;
  EXPECT_EQ(ofl_create_section(d, ".data"), nullptr);
  EXPECT_EQ(ofl_last_error(), fault_not_allowed);
  ofl_set_error(fault_none);
  // Obtaining fails even for a section that already exists, so it is no substitute for a lookup at
  // this stage.
  EXPECT_EQ(ofl_obtain_section(d, ".text"), nullptr);
  EXPECT_EQ(ofl_last_error(), fault_not_allowed);
  EXPECT_EQ(ofl_section_new_unique(d, ".text"), nullptr);
  EXPECT_FALSE(ofl_section_size_set(d, text, 4));
  // Attributes may still be changed at this point, although the size may not.
  EXPECT_TRUE(ofl_section_flags_set(d, text, sec_alloc));
  EXPECT_EQ(text->attributes, sec_alloc);
}

// Sections over the bytes of a real file.
class SectionContentsTest : public OflFixture {
 protected:
  void SetUp() override {
    OflFixture::SetUp();
    // Four dots precede the data, so with data_offset 4 section offset 0 is the character '0', and
    // the 16 bytes of the section end at 'F'.
    path = dir.write("contents", "....0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    d = ofl_open_input_file(path.c_str(), nullptr);
    ASSERT_NE(d, nullptr);
    section = ofl_create_section_flagged(d, ".data", sec_has_contents | sec_load);
    section->data_offset = 4;
    section->byte_size = 16;
  }
  void TearDown() override {
    EXPECT_TRUE(ofl_close_file(d));
    OflFixture::TearDown();
  }
  // Returns either the bytes or "failed " and the error number, so one table can hold both
  // outcomes. The '?' fill makes bytes that a successful read left untouched visible.
  std::string read(int64_t offset, uint32_t count) {
    std::string buffer(count, '?');
    if (!ofl_read_section_bytes(d, section, buffer.data(), offset, count))
      return "failed " + std::to_string(ofl_last_error());
    return buffer;
  }
  armsim_test::ScratchDir dir;
  std::string path;
  ofl_descriptor* d = nullptr;
  section_record* section = nullptr;
};

TEST_F(SectionContentsTest, ReadsAtTheBounds) {
  // With 16 bytes, 12+4 ends exactly at the limit and passes, while 13+4 gives 17 and fails. An
  // empty read is allowed at offset 16 but not at 17. INT64_MAX+2 would overflow a signed sum and
  // must still be refused.
  const struct {
    int64_t offset;
    uint32_t count;
    const char* expected;
  } cases[] = {
      {0, 4, "0123"},       {12, 4, "CDEF"}, {13, 4, "failed 16"}, {0, 16, "0123456789ABCDEF"}, {0, 17, "failed 16"},
      {-1, 1, "failed 16"}, {16, 0, ""},     {17, 0, "failed 16"}, {INT64_MAX, 2, "failed 16"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.offset, c.count), c.expected) << c.offset << "+" << c.count;

  // The size before relaxation bounds the read when it is set.
  section->initial_size = 32;
  EXPECT_EQ(read(16, 16), "GHIJKLMNOPQRSTUV");
  EXPECT_EQ(read(16, 17), "failed 16");

  uint8_t* whole = nullptr;
  // The whole-section read follows initial_size as well, giving 32 bytes rather than 16. It
  // allocates the block, which the caller frees.
  ASSERT_TRUE(ofl_read_whole_section(d, section, &whole));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(whole), 32), "0123456789ABCDEFGHIJKLMNOPQRSTUV");
  free(whole);
}

TEST_F(SectionContentsTest, SectionsWithoutFileContents) {
  section->attributes = sec_constructor | sec_has_contents;
  EXPECT_EQ(read(100, 3), std::string(3, '\0'));  // whatever the offset
  // Without sec_has_contents the read yields zeros, but the bounds still hold: 15+3 is 18, past
  // the 16 bytes.
  section->attributes = sec_alloc;
  EXPECT_EQ(read(2, 3), std::string(3, '\0'));
  EXPECT_EQ(read(15, 3), "failed 16");

  // The flag claims contents in memory while no buffer is attached; the read fails and also clears
  // the flag, which is why it is set again below.
  section->attributes = sec_has_contents | sec_in_memory;
  EXPECT_EQ(read(0, 1), "failed 5");
  EXPECT_EQ(section->attributes & sec_in_memory, 0u);

  // Contents held in memory are byte_size long: initial_size never lets a
  // read copy past them.
  uint8_t held[16];
  memcpy(held, "abcdefghijklmnop", 16);
  section->bytes = held;
  section->attributes = sec_has_contents | sec_in_memory;
  section->initial_size = 32;
  EXPECT_EQ(read(12, 4), "mnop");
  // 12+8 is 20, within initial_size but beyond the 16 bytes held.
  EXPECT_EQ(read(12, 8), "failed 16");
  // The array is local, so it is detached before TearDown closes the descriptor.
  section->bytes = nullptr;

  // A pointer that is not null at the start proves that an empty section succeeds by storing null,
  // not by leaving the argument alone.
  uint8_t* whole = reinterpret_cast<uint8_t*>(1);
  section->byte_size = 0;
  section->initial_size = 0;
  EXPECT_TRUE(ofl_read_whole_section(d, section, &whole));
  EXPECT_EQ(whole, nullptr);
}

// The hook receives no user argument, so it has to log to a global.
std::vector<std::string> writes;
bool record_write(ofl_descriptor*, section_record*, const void* buffer, int64_t offset, uint32_t count) {
  writes.push_back(std::to_string(offset) + ":" + std::string(static_cast<const char*>(buffer), count));
  return true;
}

TEST_F(SectionsTest, WritesAreBoundedAndGoThroughTheVector) {
  target_vector writer = elf32_littlearm_vector;
  writer.write_section_bytes = record_write;
  d->target = &writer;
  section_record* s = ofl_create_section_flagged(d, ".data", sec_has_contents);
  s->byte_size = 8;
  writes.clear();

  EXPECT_FALSE(ofl_write_section_bytes(d, s, "ab", 0, 2));  // opened for reading
  EXPECT_EQ(ofl_last_error(), fault_not_allowed);
  d->access = access_write;
  // 6+3 is 9, one past the 8-byte section.
  EXPECT_FALSE(ofl_write_section_bytes(d, s, "abc", 6, 3));
  EXPECT_EQ(ofl_last_error(), fault_bad_argument);
  // The range would fit here; the write fails because the section has no sec_has_contents.
  section_record* empty = ofl_create_section_flagged(d, ".bss", sec_alloc);
  empty->byte_size = 8;
  EXPECT_FALSE(ofl_write_section_bytes(d, empty, "ab", 0, 2));
  EXPECT_EQ(ofl_last_error(), fault_section_empty);
  // None of the three refused writes marked output as started.
  EXPECT_FALSE(d->output_started);

  uint8_t held[8] = {};
  // With a buffer attached, one write both updates that buffer and reaches the vector's hook, as
  // the next checks show.
  s->bytes = held;
  ASSERT_TRUE(ofl_write_section_bytes(d, s, "xyz", 5, 3));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(held) + 5, 3), "xyz");
  EXPECT_EQ(writes, std::vector<std::string>{"5:xyz"});
  EXPECT_TRUE(d->output_started);
  d->target = &elf32_littlearm_vector;
}

}  // namespace
