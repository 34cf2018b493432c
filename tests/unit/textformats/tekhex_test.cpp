// Tektronix extended hex: the writer's exact records, round trips of a whole
// program with its symbols, and the reader's tolerance and refusals.
#include <gtest/gtest.h>

#include "ofl/tekhex.h"
#include "textformats_support.h"

using namespace textformats;

namespace {

using TekhexTest = text_format_test;

// The lines of a file, each without its LF.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  // A last line without LF is still returned, and an LF at the very end adds no empty line.
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// A symbol line is length, type 3, checksum, section name, symbol kind, name and value, where
// names and numbers carry a leading length digit. So 0x1f becomes 21F. A 16-character name has
// length digit 0, longer names are cut to 16, and an empty one is written as $.
TEST_F(TekhexTest, NumbersNamesAndChecksums) {
  ASSERT_TRUE(write_image("a", "tekhex", {}, 0x8000,
                          {{"zero", "*ABS*", 0},
                           {"x1f", "*ABS*", 0x1f},
                           {"five", "*ABS*", 5},
                           {"abcdefghijklmnopqrst", "*ABS*", 0x12345678},
                           {"", "*ABS*", 0}}));
  // The length counts the characters after the percent sign, and the checksum adds up their digit
  // sums without its own two digits. For the end line that is 0 + 7 + 8 + 1 + 0 = 16, written as
  // 10.
  EXPECT_EQ(read_file("a"),
            "%133205*ABS*24zero10\n"
            "%133C15*ABS*23x1f21F\n"
            "%1330F5*ABS*24five15\n"
            "%263675*ABS*20abcdefghijklmnop812345678\n"
            "%103625*ABS*21$10\n"
            "%0781010\n");  // the end line, whatever the entry address
}

// Only bytes that were written non-zero mark their 32-byte block for output.
TEST_F(TekhexTest, DataRecordsCoverWrittenBlocks) {
  // Two blocks long, with non-zero bytes in the first alone. The second gets no data record, but
  // the section line still gives the full range from 0x4000 to the exclusive end 0x4040, so its
  // size is not lost.
  std::string bytes(0x40, '\0');
  bytes[0] = 1, bytes[1] = 2, bytes[2] = 3;
  ASSERT_TRUE(write_image("a", "tekhex", {{".data", 0x4000, bytes}}));
  EXPECT_EQ(lines_of(read_file("a")),
            (std::vector<std::string>{"%4A622440000102030000000000000000000000000000000000000000000000000000000000",
                                      "%163005.data14400044040", "%0781010"}));
}

// A whole program goes through Tektronix hex and back unchanged, and so do
// its symbols, absolute ones included.
TEST_F(TekhexTest, ProgramsAndSymbolsSurviveARoundTrip) {
  loaded_image original = load_image(program_path("tf_prog.srec"));
  ASSERT_TRUE(original.ok);
  std::vector<section_spec> sections;
  for (const auto& s : original.sections) sections.push_back({s.name, s.address, s.bytes});
  // The S-record reader names its sections .sec1 and so on, but the symbols below look for their
  // home section as .text.
  sections[0].name = ".text";
  std::vector<symbol_spec> symbols = {{"entry_point", ".text", 0xb8},
                                      {"a_very_long_symbol_name_indeed", ".text", 4},
                                      {"local_one", ".text", 8, sym_local},
                                      {"limit", "*ABS*", 0xfffffff0},
                                      {"weak_one", ".text", 12, sym_weak}};
  ASSERT_TRUE(write_image("a", "tekhex", sections, original.entry, symbols));

  loaded_image back = load_image("a");
  ASSERT_TRUE(back.ok) << ofl_error_text(back.error);
  EXPECT_EQ(back.vector_name, "tekhex");
  // Compares the bytes at each address, which holds however they are divided into sections. The
  // entry is left out, because the end line does not carry it.
  EXPECT_EQ(back.memory(), original.memory());
  uint32_t text = original.sections[0].address;
  // Values come back absolute, so the section start is added to each offset except for limit. The
  // long name returns with its first 16 characters, and unlike in the symbol S-records the local
  // symbol is kept.
  EXPECT_EQ(back.symbols, (std::vector<std::pair<std::string, uint32_t>>{{"entry_point", text + 0xb8},
                                                                         {"a_very_long_symb", text + 4},
                                                                         {"local_one", text + 8},
                                                                         {"limit", 0xfffffff0},
                                                                         {"weak_one", text + 12}}));
}

TEST_F(TekhexTest, UndefinedAndCommonSymbolsFailTheWrite) {
  for (const char* section : {"*UND*", "*COM*"}) {
    SCOPED_TRACE(section);
    ofl_descriptor* descriptor = ofl_open_output_file("a", "tekhex");
    ASSERT_TRUE(ofl_declare_kind(descriptor, kind_object));
    symbol_record* symbol = descriptor->target->new_symbol(descriptor);
    symbol->symbol_name = "ext";
    symbol->home_section = std::string(section) == "*UND*" ? &ofl_und_section : &ofl_com_section;
    // The table ends in null, and the count given with it leaves that null out.
    symbol_record* table[] = {symbol, nullptr};
    ASSERT_TRUE(ofl_set_symbol_table(descriptor, table, 1));
    // The symbols are turned into text at the close, so that is where a symbol without a usable
    // address is noticed. The descriptor is then released by the closing call that writes nothing.
    EXPECT_FALSE(ofl_close_file(descriptor));
    EXPECT_EQ(ofl_last_error(), fault_bad_format);
    ofl_close_without_flush(descriptor);
  }
}

TEST_F(TekhexTest, SectionReadsHonourTheirOffset) {
  // The section runs from 0x1ff0 to 0x2030 and so touches three 32-byte blocks. Its bytes count
  // from 1, so none can be mistaken for unwritten zero.
  ASSERT_TRUE(write_image("a", "tekhex", {{".data", 0x1ff0, counting_bytes(0x40, 1)}}));
  ofl_descriptor* descriptor = ofl_open_input_file("a", nullptr);
  ASSERT_TRUE(ofl_identify_format(descriptor, kind_object));
  section_record* section = ofl_section_by_name(descriptor, ".data");
  ASSERT_NE(section, nullptr);
  char bytes[0x20];
  // Offset 0x18 is address 0x2008, and 0x20 bytes from there cross the block border at 0x2020. The
  // first byte expected is 0x18 + 1 = 0x19.
  ASSERT_TRUE(ofl_read_section_bytes(descriptor, section, bytes, 0x18, 0x20));
  EXPECT_EQ(std::string(bytes, 0x20), counting_bytes(0x20, 0x19));
  ofl_close_file(descriptor);
}

TEST_F(TekhexTest, SectionsWithoutLoadOrAllocateAreNotRead) {
  // This file gives a range but no data records, so a permitted read succeeds and yields zeros.
  write_file("in", "%163005.data14400044040\n");
  ofl_descriptor* descriptor = ofl_open_input_file("in", "tekhex");
  ASSERT_TRUE(ofl_identify_format(descriptor, kind_object));
  section_record* section = ofl_section_by_name(descriptor, ".data");
  ASSERT_NE(section, nullptr);
  char bytes[4];
  ASSERT_TRUE(ofl_read_section_bytes(descriptor, section, bytes, 0, 4));
  EXPECT_EQ(std::string(bytes, 4), std::string(4, '\0'));
  section->attributes = sec_has_contents;
  // Calls the format's own reader directly, so the refusal is known to come from there and not
  // from the general read function.
  EXPECT_FALSE(descriptor->target->read_section_bytes(descriptor, section, bytes, 0, 4));
  ofl_close_file(descriptor);
}

// Text between records is skipped; malformed records refuse the file
// quietly, leaving the probe's "wrong format" and no sections behind.
TEST_F(TekhexTest, ReaderToleranceAndRefusals) {
  // The reader does not compare checksums, so many rows carry FF and fail only for the fault they
  // name. In "name past the body" the length digit F promises 15 characters where two are left. In
  // "odd data digits" the address 210 is followed by ABC, which is one and a half bytes.
  struct row {
    const char* what;
    std::string text;
    bool recognised;
  } rows[] = {
      {"text between records", "%163005.data14400044040\r\n  noise\n%0781010\n", true},
      {"unchecked checksum", "%163FF5.data14400044040\n", true},
      {"length below 5", "%043FB5\n", false},
      {"short body", "%163005.data1440004", false},
      {"bad number", "%163FF5.data14400G44040\n", false},
      {"name past the body", "%083FFF.d\n", false},
      {"invalid entry", "%0C3FF5.data5\n", false},
      {"odd data digits", "%0B6FF210ABC\n", false},
      {"data digit not hex", "%0A6FF210AG\n", false},
      {"range of the absolute section", "%163FF5*ABS*14400044040\n", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    write_file("in", r.text);
    ofl_descriptor* descriptor = ofl_open_input_file("in", nullptr);
    ASSERT_NE(descriptor, nullptr);
    // Asks this format's recogniser alone, so no other target in the probe can affect the answer.
    EXPECT_EQ(tekhex_vector.recognise_format[kind_object](descriptor) != nullptr, r.recognised);
    if (!r.recognised) {
      EXPECT_EQ(descriptor->num_sections, 0u);
      EXPECT_EQ(descriptor->symbol_count, 0u);
    }
    ofl_close_file(descriptor);
  }
}

TEST_F(TekhexTest, DigitSumsCoverTheirCharacterRanges) {
  // Takes the first and last character of each range: digits are 0 to 9, capitals 10 to 35, then $
  // % . _ are 36 to 39, and small letters 40 to 65.
  std::string chars = "09AZ$%._az";
  std::vector<int> expected = {0, 9, 10, 35, 36, 37, 38, 39, 40, 65};
  for (size_t i = 0; i < chars.size(); ++i)
    EXPECT_EQ(tekhex_digit_sums[static_cast<unsigned char>(chars[i])], expected[i]) << chars[i];
  // Characters outside the ranges add nothing to a checksum. The cast matters for \x80, which
  // would be a negative index where char is signed.
  for (char c : {' ', '\n', '-', '@', '\x80'}) EXPECT_EQ(tekhex_digit_sums[static_cast<unsigned char>(c)], 0);
}
