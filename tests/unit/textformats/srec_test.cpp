// S-records: the writer's exact records and the reader's handling of odd
// and broken files (the object copier's output read back: copier_output_test).
#include <gtest/gtest.h>

#include "ofl/srec.h"
#include "textformats_support.h"

using namespace textformats;

namespace {

// Adds to the scratch-directory fixture the one piece of state that would outlive a test here, the
// writer's global record length.
class SrecTest : public text_format_test {
 protected:
  void TearDown() override {
    // The length test sets this global, and the writer stores its own limited value there too.
    // Left alone, a later test would get records of another size than the 16 data bytes it
    // expects.
    srec_record_length = 16;
    text_format_test::TearDown();
  }
};

// One record with its checksum, for building reader inputs.
std::string record(unsigned type, uint32_t address, const std::string& data) {
  // A count field of 255 gives the longest record: 4 characters of type and count, 510 hex digits
  // and the line end, 516 in all, so 600 is enough.
  char line[600];
  size_t length = srec_format_record(line, type, address, reinterpret_cast<const uint8_t*>(data.data()), data.size());
  return std::string(line, length);
}

}  // namespace

// The count byte covers address, data and checksum: 16 data bytes give 2 + 16 + 1 = 0x13, and the
// remaining 4 give 0x07. The checksum is the complement of the low byte of the sum, so for the end
// record 03 + 10 + 04 = 0x17 gives E8. The header's data is the file name, "a" = 61.
TEST_F(SrecTest, WritesHeaderDataAndEndRecords) {
  ASSERT_TRUE(write_image("a", "srec", {{".text", 0x1000, counting_bytes(20)}}, 0x1004));
  EXPECT_EQ(read_file("a"),
            "S0040000619A\r\n"
            "S1131000000102030405060708090A0B0C0D0E0F64\r\n"
            "S10710101011121392\r\n"
            "S9031004E8\r\n");
}

TEST_F(SrecTest, AnOutputWithoutDataIsHeaderAndEnd) {
  ASSERT_TRUE(write_image("a", "srec", {}));
  EXPECT_EQ(read_file("a"), "S0040000619A\r\nS9030000FC\r\n");
}

// The data record type follows the highest address written; the end record
// must also hold the whole start address.
TEST_F(SrecTest, RecordTypesWidenWithTheAddresses) {
  // The pairs sit on both sides of a limit. 16 bytes at 0xfff0 end at 0xffff and still fit S1,
  // while a 17th byte lies at 0x10000 and needs S2. In the last two rows the data stays S1 and
  // just the end record widens for the entry.
  struct row {
    uint32_t address, size, entry;
    char data_type, end_type;
  } rows[] = {
      {0xfff0, 16, 0, '1', '9'},   {0xfff0, 17, 0, '2', '8'},     {0xfffff0, 16, 0, '2', '8'},
      {0xfffff0, 17, 0, '3', '7'}, {0x100, 4, 0x12345, '1', '8'}, {0x100, 4, 0x12345678, '1', '7'},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.address << "+" << r.size << " entry " << r.entry);
    ASSERT_TRUE(write_image("a", "srec", {{".data", r.address, counting_bytes(r.size)}}, r.entry));
    std::istringstream lines(read_file("a"));
    std::string line, last;
    std::getline(lines, line);  // header
    // Runs one line behind: a line is checked as data once another line follows it, so the end
    // record is left in last. With 17 bytes at 0xfff0 both data records must be S2, although the
    // first address alone would fit S1.
    while (std::getline(lines, line)) {
      if (!last.empty())
        EXPECT_EQ(last[1], r.data_type) << last;
      last = line;
    }
    EXPECT_EQ(last[1], r.end_type) << last;
    // Reading back shows that neither the load address nor the entry lost its high digits in the
    // chosen record type.
    loaded_image back = load_image("a");
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.entry, r.entry);
    EXPECT_EQ(back.memory().begin()->first, r.address);
  }
}

TEST_F(SrecTest, RecordLengthIsKeptWithinTheCountField) {
  // A length of zero would never get through the data, so the writer raises it to one byte a
  // record: "abc" becomes three records at addresses 0, 1 and 2.
  srec_record_length = 0;
  ASSERT_TRUE(write_image("a", "srec", {{".data", 0, "abc"}}));
  EXPECT_EQ(read_file("a"), "S0040000619A\r\nS1040000619A\r\nS10400016298\r\nS10400026396\r\nS9030000FC\r\n");

  // The count is a single byte, at most 255. With 2 address bytes and 1 checksum byte that leaves
  // 252 for data, so 600 bytes split into 252 + 252 + 96, and the last count is 96 + 3 = 0x63.
  srec_record_length = 300;
  ASSERT_TRUE(write_image("a", "srec", {{".data", 0, counting_bytes(600)}}));
  // The limit is written back to the global, not just applied to this file.
  EXPECT_EQ(srec_record_length, 252u);
  std::istringstream lines(read_file("a"));
  std::vector<std::string> counts;
  for (std::string line; std::getline(lines, line);) counts.push_back(line.substr(0, 4));
  EXPECT_EQ(counts, (std::vector<std::string>{"S004", "S1FF", "S1FF", "S163", "S903"}));
}

// A section grows only while the next data record starts where the last one ended. Header, S5,
// symbol and module lines end the run even when the addresses go on, whereas S4 and S6 records
// leave it open.
TEST_F(SrecTest, SectionsFollowRunsOfAdjacentRecords) {
  // The first two records touch (0x100 + 4 = 0x104) and the third leaves a gap, so the rows differ
  // just in what stands between them.
  const std::string a = record(1, 0x100, "abcd"), b = record(1, 0x104, "efgh"), far = record(1, 0x200, "ijkl");
  const std::string end = record(9, 0x104, "");
  struct row {
    const char* what;
    std::string text;
    std::vector<std::pair<uint32_t, std::string>> sections;
  } rows[] = {
      {"adjacent", a + b + end, {{0x100, "abcdefgh"}}},
      {"gap", a + far + end, {{0x100, "abcd"}, {0x200, "ijkl"}}},
      {"S0 between", a + record(0, 0, "x") + b + end, {{0x100, "abcd"}, {0x104, "efgh"}}},
      {"S5 between", a + record(5, 2, "") + b + end, {{0x100, "abcd"}, {0x104, "efgh"}}},
      {"symbol line between", a + "  sym $10\r\n" + b + end, {{0x100, "abcd"}, {0x104, "efgh"}}},
      {"module line between", a + "$$ m\r\n" + b + end, {{0x100, "abcd"}, {0x104, "efgh"}}},
      {"lower-case digits", "S1070100616263646d\r\n" + end, {{0x100, "abcd"}}},
      {"text after the end record", a + end + "this is no S-record text\x01", {{0x100, "abcd"}}},
      {"S4 and S6 skipped", a + "S6030000FC\r\n" + b + end, {{0x100, "abcdefgh"}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    write_file("in", r.text);
    loaded_image image = load_image("in");
    ASSERT_TRUE(image.ok) << ofl_error_text(image.error);
    EXPECT_EQ(image.vector_name, "srec");
    // The entry is the address field of the end record, here 0x104, and not the start of the first
    // section.
    EXPECT_EQ(image.entry, 0x104u);
    ASSERT_EQ(image.sections.size(), r.sections.size());
    for (size_t i = 0; i < r.sections.size(); ++i) {
      // The format has no section names, so the reader numbers them from 1 in file order.
      EXPECT_EQ(image.sections[i].name, ".sec" + std::to_string(i + 1));
      EXPECT_EQ(image.sections[i].address, r.sections[i].first);
      EXPECT_EQ(image.sections[i].bytes, r.sections[i].second);
      EXPECT_EQ(image.sections[i].attributes, sec_alloc | sec_load | sec_has_contents);
    }
  }
}

// Broken files are refused with a message naming the line, and leave the
// descriptor as it was.
TEST_F(SrecTest, BrokenFilesAreRefusedCleanly) {
  const std::string good = record(1, 0x100, "abcd");
  // A null message together with fault_none marks the one file that must be accepted. A null
  // message with a fault means that only the error code is checked.
  struct row {
    const char* what;
    std::string text;
    ofl_fault error;
    const char* message;
  } rows[] = {
      {"bad checksum", good + "S107010461626364FF\r\n", fault_bad_argument, "in:2: Bad checksum in S-record file\n"},
      {"tab at line start", good + "\tS9030000FC\r\n", fault_bad_argument,
       "in:2: Unexpected character `\\011' in S-record file\n"},
      {"control character", good + "\x01", fault_bad_argument, "in:2: Unexpected character `\\001' in S-record file\n"},
      {"printable stray",
       good + "S9030000FC\r\n"
              "x",
       fault_none, nullptr},
      {"count below the address", good + "S1020000FD\r\n", fault_bad_argument,
       "in:2: Bad record length in S-record file\n"},
      {"end record without address", good + "S9010000\r\n", fault_bad_argument, "in:2: Bad record length"},
      {"not a digit in the data", good + "S1070104616263G4FF\r\n", fault_bad_argument,
       "in:2: Unexpected character `G' in S-record file\n"},
      {"not a digit in the count", good + "S1X7\r\n", fault_bad_argument, "in:2: Unexpected character `X'"},
      {"truncated record", good + "S1130000", fault_short_file, nullptr},
      {"symbol line without end", good + "  name $12", fault_short_file, nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    write_file("in", r.text);
    // The reader reports on stderr, so the capture has to be in place before the file is
    // identified.
    testing::internal::CaptureStderr();
    ofl_descriptor* descriptor = ofl_open_input_file("in", nullptr);
    ASSERT_NE(descriptor, nullptr);
    bool recognised = ofl_identify_format(descriptor, kind_object);
    // Fetched straight after the probe, before another library call can replace the last error.
    ofl_fault error = ofl_last_error();
    std::string messages = testing::internal::GetCapturedStderr();
    if (r.message == nullptr && r.error == fault_none) {
      // Stray text after the end record is never read.
      EXPECT_TRUE(recognised);
    } else {
      EXPECT_FALSE(recognised);
      EXPECT_EQ(error, r.error) << ofl_error_text(error);
      if (r.message != nullptr)
        EXPECT_NE(messages.find(r.message), std::string::npos) << messages;
      // The good first record describes four bytes at 0x100, so a section kept from the abandoned
      // scan would show up here.
      EXPECT_EQ(descriptor->num_sections, 0u);
      EXPECT_EQ(descriptor->first_section, nullptr);
      EXPECT_EQ(descriptor->symbol_count, 0u);
      EXPECT_EQ(descriptor->entry_address, 0u);
    }
    ofl_close_file(descriptor);
  }
}

// A file too short for the first test is truncated; other text is just not
// an S-record file, and the probe goes on.
TEST_F(SrecTest, OtherFilesAreNotSRecords) {
  // The third text opens like a record but has G in its count, so two right characters are not
  // enough. The ELF mark is split in two literals because E is a hex digit and would otherwise be
  // taken into the \x7f escape.
  struct row {
    const char* text;
    ofl_fault error;
  } rows[] = {{"", fault_short_file},
              {"S1", fault_short_file},
              {"S1G30000", fault_unrecognised},
              {"\x7f"
               "ELF",
               fault_unrecognised},
              {"hello", fault_unrecognised}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    write_file("in", r.text);
    loaded_image image = load_image("in");
    EXPECT_FALSE(image.ok);
    EXPECT_EQ(image.error, r.error);
  }
}

// A file that changed after it was scanned must not make the section read
// store more than the section holds.
TEST_F(SrecTest, RereadingAChangedFileStaysWithinTheSection) {
  // The first scan sees two data bytes, which fixes the section size at 2.
  write_file("in", record(1, 0x100, "ab") + record(9, 0, ""));
  ofl_descriptor* descriptor = ofl_open_input_file("in", "srec");
  ASSERT_TRUE(ofl_identify_format(descriptor, kind_object));
  section_record* section = descriptor->first_section;
  ASSERT_EQ(section->byte_size, 2u);
  // The same address now carries 200 bytes in a single record, so the reader meets far more data
  // than was asked for.
  write_file("in", record(1, 0x100, counting_bytes(200)) + record(9, 0, ""));
  char bytes[2];
  testing::internal::CaptureStderr();
  EXPECT_TRUE(ofl_read_section_bytes(descriptor, section, bytes, 0, 2));
  testing::internal::GetCapturedStderr();
  // The answer is 0, 1 and not "ab", which shows that section contents are taken from the file at
  // the time of the read.
  EXPECT_EQ(std::string(bytes, 2), counting_bytes(2));
  ofl_close_file(descriptor);
}

TEST_F(SrecTest, SymbolRecordsAreWrittenAndReadBack) {
  // Symbols go out with absolute values: start is 4 into .text at 0x8000, hence $8004, while limit
  // keeps its own 0x10. The local symbol is left out, so it does not come back either.
  ASSERT_TRUE(write_image("a", "symbolsrec", {{".text", 0x8000, "abcd"}}, 0x8000,
                          {{"start", ".text", 4}, {"limit", "*ABS*", 0x10}, {".Llocal", ".text", 0, sym_local}}));
  EXPECT_EQ(read_file("a"),
            "$$ a\r\n"
            "  start $8004\r\n"
            "  limit $10\r\n"
            "$$ \r\n"
            "S0040000619A\r\n"
            "S107800061626364EE\r\n"
            "S9038000"
            "7C\r\n");
  loaded_image image = load_image("a");
  ASSERT_TRUE(image.ok);
  EXPECT_EQ(image.vector_name, "symbolsrec");
  EXPECT_EQ(image.symbols, (std::vector<std::pair<std::string, uint32_t>>{{"start", 0x8004}, {"limit", 0x10}}));
  EXPECT_EQ(image.sections.size(), 1u);
}

TEST_F(SrecTest, SymbolLinesMayHoldSeveralDefinitions) {
  // Definitions may be parted by spaces or tabs, the dollar sign before a value is optional,
  // digits may be in either case, and a line may end in LF alone.
  write_file("in", "$$ m\r\n  a $1 b 2\tc $ff\r\n \td $DEADBEEF\n$$ \r\nS9030000FC\r\n");
  ofl_descriptor* descriptor = ofl_open_input_file("in", nullptr);
  ASSERT_TRUE(ofl_identify_format(descriptor, kind_object));
  // The flag is already set by identifying the file, before the symbol table is asked for.
  EXPECT_NE(descriptor->file_flags & file_has_symbols, 0u);
  ofl_close_file(descriptor);
  loaded_image image = load_image("in");
  EXPECT_EQ(image.symbols,
            (std::vector<std::pair<std::string, uint32_t>>{{"a", 1}, {"b", 2}, {"c", 0xff}, {"d", 0xdeadbeef}}));
}
