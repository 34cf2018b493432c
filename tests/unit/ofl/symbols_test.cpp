// Symbols: one-letter classes, summaries, flag printing, local labels, the
// output symbol table and compact symbols.
#include <cstdio>
#include <cstring>

#include "ofl_test_util.h"

using namespace ofl_test;

namespace {

// Checks how symbols are classified, summarised, printed and handed over for output, using records
// built on the stack against sections of a bare descriptor. The class letter depends on the
// symbol's flags and on its home section together, and the summary builds on the same letters. Two
// tests swap in a local copy of the target vector to change the prefix character or the symbol
// reader, and restore the shared one before TearDown frees the descriptor.
class SymbolsTest : public OflFixture {
 protected:
  void SetUp() override {
    OflFixture::SetUp();
    d = bare_descriptor();
  }
  void TearDown() override {
    ofl_descriptor_free(d);
    OflFixture::TearDown();
  }
  // Uses EXPECT because ASSERT macros return without a value and so cannot appear in a function
  // that returns a pointer. Names must differ within a test, since creating a duplicate gives
  // null.
  section_record* section(const char* name, uint32_t attributes) {
    section_record* s = ofl_create_section_flagged(d, name, attributes);
    EXPECT_NE(s, nullptr);
    return s;
  }
  ofl_descriptor* d = nullptr;
};

TEST_F(SymbolsTest, ClassLetters) {
  section_record* text = section(".text", sec_code | sec_has_contents);
  section_record* rodata = section(".rodata.str", sec_has_contents);
  section_record* foo_code = section(".foo", sec_code);
  section_record* foo_bare = section(".bar", 0);
  section_record* small = section("small", sec_small_data);
  section_record* ro_data = section("ro", sec_data | sec_readonly);
  section_record* small_data = section("sd", sec_data | sec_small_data);
  section_record* debug = section("dbg", sec_has_contents | sec_debugging);
  section_record* ro_contents = section("roc", sec_has_contents | sec_readonly);
  section_record* contents = section("c", sec_has_contents);
  section_record* common = section("common", sec_common);
  // The section name can decide before its attributes: .rodata.str gives 'r', while "c" with the
  // same attributes gives '?'. Special homes and the weak, unique and indirect-function flags come
  // before the ordinary letters, so a global indirect function in .text is 'i', not 'T'. Case
  // usually separates global from local, but for weak symbols it separates defined ('V', 'W') from
  // undefined ('v', 'w'), and a local debugging symbol is still 'N'. A symbol in .text that is
  // neither local nor global gets '?'.
  const struct {
    section_record* home;
    uint32_t flags;
    char letter;
  } cases[] = {
      {text, sym_global, 'T'},
      {text, sym_local, 't'},
      {rodata, sym_local, 'r'},
      {foo_code, sym_local, 't'},
      {foo_bare, sym_local, 'b'},
      {small, sym_local, 's'},
      {ro_data, sym_global, 'R'},
      {small_data, sym_local, 'g'},
      {debug, sym_local, 'N'},
      {ro_contents, sym_local, 'n'},
      {contents, sym_local, '?'},
      {text, 0, '?'},
      {common, sym_global, 'C'},
      {&ofl_com_section, 0, 'C'},
      {&ofl_und_section, sym_weak | sym_object, 'v'},
      {&ofl_und_section, sym_weak, 'w'},
      {&ofl_und_section, 0, 'U'},
      {&ofl_ind_section, sym_global, 'I'},
      {&ofl_abs_section, sym_global, 'A'},
      {&ofl_abs_section, sym_local, 'a'},
      {text, sym_global | sym_indirect_function, 'i'},
      {text, sym_weak | sym_object, 'V'},
      {text, sym_weak, 'W'},
      {text, sym_unique, 'u'},
      {nullptr, sym_global, '?'},
  };
  for (const auto& c : cases) {
    symbol_record symbol{d, "s", 0, c.flags, c.home, nullptr};
    EXPECT_EQ(ofl_symbol_class_letter(&symbol), c.letter)
        << (c.home != nullptr ? c.home->section_name : "none") << " flags " << c.flags;
  }
}

TEST_F(SymbolsTest, SummariesGiveUndefinedSymbolsValueZero) {
  section_record* text = section(".text", sec_code);
  text->run_address = 0x8000;
  symbol_record defined{d, "main", 0x10, sym_global | sym_function, text, nullptr};
  symbol_record undefined{d, "ext", 0x10, sym_weak | sym_object, &ofl_und_section, nullptr};
  symbol_summary_record summary{};
  ofl_generic_symbol_summary(d, &defined, &summary);
  EXPECT_EQ(summary.class_letter, 'T');
  // The value is relative to its section, so the summary adds the run address: 0x8000 + 0x10.
  EXPECT_EQ(summary.value, 0x8010u);
  EXPECT_STREQ(summary.name, "main");
  ofl_generic_symbol_summary(d, &undefined, &summary);
  EXPECT_EQ(summary.class_letter, 'v');
  // The record holds 0x10 and the reused summary held 0x8010, so zero has to be stored on purpose.
  EXPECT_EQ(summary.value, 0u);
  EXPECT_TRUE(ofl_is_undefined_class('U'));
  // Case matters here: 'U' marks an undefined symbol, 'u' a unique one.
  EXPECT_FALSE(ofl_is_undefined_class('u'));
}

TEST_F(SymbolsTest, FlagColumns) {
  section_record* text = section(".text", sec_code);
  text->run_address = 0x100;
  // The address is 0x100 + 4 in eight hex digits, then a space and seven fixed columns, blank
  // where no flag applies. Some flags share a column: both local and global give '!' in the first,
  // and 'I' or 'i' stands in the fifth.
  const struct {
    uint32_t flags;
    const char* printed;
  } cases[] = {
      {sym_global | sym_function, "00000104 g     F"},
      {sym_local | sym_global, "00000104 !      "},
      {sym_unique | sym_object, "00000104 u     O"},
      {sym_local | sym_weak | sym_constructor | sym_warning | sym_indirect | sym_debugging | sym_file,
       "00000104 lwCWIdf"},
      {sym_indirect_function | sym_dynamic, "00000104     iD "},
  };
  for (const auto& c : cases) {
    symbol_record symbol{d, "s", 4, c.flags, text, nullptr};
    char buffer[64] = {};
    // The stream writes straight into the zeroed buffer, and closing it flushes the text, so the
    // comparison has to wait until after fclose.
    FILE* stream = fmemopen(buffer, sizeof buffer, "w");
    ofl_print_symbol_flags(d, stream, &symbol);
    fclose(stream);
    EXPECT_STREQ(buffer, c.printed);
  }
}

TEST_F(SymbolsTest, LocalLabels) {
  // The .L prefix alone is not enough: a global, weak, section or file symbol is no local label,
  // and a missing name is answered with false.
  const struct {
    const char* name;
    uint32_t flags;
    bool local_label;
  } cases[] = {
      {".L1", sym_local, true},    {"L1", sym_local, false}, {".L1", sym_global, false},  {".L1", sym_weak, false},
      {".L1", sym_section, false}, {".L1", sym_file, false}, {nullptr, sym_local, false},
  };
  for (const auto& c : cases) {
    symbol_record symbol{d, c.name, 0, c.flags, &ofl_abs_section, nullptr};
    EXPECT_EQ(ofl_symbol_is_local_label(d, &symbol), c.local_label) << (c.name ? c.name : "none");
  }
  target_vector prefixed = elf32_littlearm_vector;
  // When the target puts a prefix character on symbols, local labels begin with plain L, so the
  // two answers swap.
  prefixed.symbol_prefix_char = '_';
  d->target = &prefixed;
  EXPECT_TRUE(ofl_generic_local_label_test(d, "L1"));
  EXPECT_FALSE(ofl_generic_local_label_test(d, ".L1"));
  d->target = &elf32_littlearm_vector;
}

TEST_F(SymbolsTest, OutputSymbolTableOnlyForObjectsBeingWritten) {
  symbol_record* symbols[1] = {ofl_generic_new_symbol(d)};
  ASSERT_NE(symbols[0], nullptr);
  EXPECT_EQ(symbols[0]->owner_file, d);
  // The kind is made valid first, so the refusal below can only come from the access mode.
  d->kind = kind_object;
  EXPECT_FALSE(ofl_set_symbol_table(d, symbols, 1));  // opened for reading
  EXPECT_EQ(ofl_last_error(), fault_not_allowed);
  d->access = access_write;
  ASSERT_TRUE(ofl_set_symbol_table(d, symbols, 1));
  // The descriptor keeps the caller's array itself, not a copy, so the array has to live as long
  // as the descriptor uses it.
  EXPECT_EQ(d->output_symbols, symbols);
  EXPECT_EQ(d->symbol_count, 1u);
  d->kind = kind_archive;
  // Access is still for writing here, so this refusal comes from the archive kind.
  EXPECT_FALSE(ofl_set_symbol_table(d, symbols, 1));
}

symbol_record compact_symbols[2];
// The bound is in bytes and leaves room for two pointers and the closing null.
int64_t two_symbols_bound(ofl_descriptor*) { return 3 * sizeof(symbol_record*); }
// Fills three slots but returns 2, as the terminator is not counted.
int64_t read_two_symbols(ofl_descriptor*, symbol_record** out) {
  out[0] = &compact_symbols[0];
  out[1] = &compact_symbols[1];
  out[2] = nullptr;
  return 2;
}
int64_t failing_read(ofl_descriptor*, symbol_record**) { return -1; }

TEST_F(SymbolsTest, CompactSymbols) {
  target_vector vector = elf32_littlearm_vector;
  vector.symbol_table_bound = two_symbols_bound;
  vector.read_symbol_table = read_two_symbols;
  d->target = &vector;
  void* array = nullptr;
  uint32_t element_size = 0;
  ASSERT_EQ(ofl_generic_read_compact_symbols(d, false, &array, &element_size), 2);
  // In this generic form an element is just a symbol pointer, so moving element_size bytes into
  // the array reaches the second symbol.
  EXPECT_EQ(element_size, sizeof(symbol_record*));
  EXPECT_EQ(ofl_generic_compact_to_symbol(d, false, static_cast<char*>(array) + element_size, nullptr),
            &compact_symbols[1]);
  // The read allocated the array, and the caller releases it.
  free(array);

  // Every failure is "No symbols".
  EXPECT_EQ(ofl_generic_read_compact_symbols(d, true, &array, &element_size), -1);  // no dynamic symbols
  EXPECT_EQ(ofl_last_error(), fault_no_symbol_table);
  vector.read_symbol_table = failing_read;
  // The previous failure left the same fault behind, so without this reset the last check would
  // prove nothing.
  ofl_set_error(fault_none);
  EXPECT_EQ(ofl_generic_read_compact_symbols(d, false, &array, &element_size), -1);
  EXPECT_EQ(ofl_last_error(), fault_no_symbol_table);
  d->target = &elf32_littlearm_vector;

  // 0xffffffff must sort above 5; compared as signed it would be -1 and sort below. The first and
  // third rows differ only in their second word, which is ignored, so they compare equal.
  uint32_t words[][2] = {{5, 0}, {0xffffffff, 1}, {5, 2}};
  EXPECT_EQ(compare_first_word_unsigned(words[0], words[1]), -1);
  EXPECT_EQ(compare_first_word_unsigned(words[1], words[0]), 1);
  EXPECT_EQ(compare_first_word_unsigned(words[0], words[2]), 0);
}

}  // namespace
