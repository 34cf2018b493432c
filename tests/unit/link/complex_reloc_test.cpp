// Relocation expressions: their evaluation (operators, signedness, names of
// sections) and the refusals of malformed, overlong and hostile texts; the
// self-describing fields they are written into.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ofl/elf/complex_reloc.h"
#include "ofl/errors.h"
#include "ofl/sections.h"

namespace {

std::vector<std::string> reports;
void record_report(const char* format, ...) { reports.push_back(format); }

struct report_capture {
  ofl_error_reporter previous;
  report_capture() : previous(ofl_install_error_reporter(record_report)) { reports.clear(); }
  ~report_capture() { ofl_install_error_reporter(previous); }
};

struct result {
  bool ok;
  uint32_t value;
  size_t consumed;
};

result eval(const std::string& text, bool is_signed = false, uint32_t dot = 0x8000, section_record* outputs = nullptr) {
  const char* cursor = text.c_str();
  uint32_t value = 0xdeadbeef;
  bool ok;
  if (outputs == nullptr) {
    ok = elf_complex_eval(&value, &cursor, text.c_str() + text.size(), nullptr, nullptr, dot, nullptr, 0, is_signed);
  } else {
    // Section names are resolved against the output's sections: evaluate
    // a lone name reference directly.
    ok = elf_complex_resolve_section(text.c_str(), outputs, &value);
  }
  return {ok, value, static_cast<size_t>(cursor - text.c_str())};
}

TEST(ComplexRelocation, OperatorsAndSignedness) {
  struct row {
    const char* text;
    bool is_signed;
    uint32_t value;
  } rows[] = {
      {"#10", false, 0x10},
      {"+:#1:#2", false, 3},
      {"+#1:#2", false, 3},  // the separator after an operator is optional
      {"0-:#1", false, 0xffffffff},
      {"~:#0", false, 0xffffffff},
      {"!:#5", false, 0},
      {"!:#0", false, 1},
      {">>:#80000000:#4", true, 0xf8000000},
      {">>:#80000000:#4", false, 0x08000000},
      {"<<:#1:#1f", false, 0x80000000},
      {"<<:#1:#20", false, 0},  // a shift by the width or more empties the word
      {">>:#80000000:#40", true, 0xffffffff},
      {"<:#ffffffff:#1", true, 1},
      {"<:#ffffffff:#1", false, 0},
      {">=:#ffffffff:#1", true, 0},
      {"<=:#2:#2", false, 1},
      {"==:#2:#3", false, 0},
      {"!=:#2:#3", false, 1},
      {"&&:#2:#3", false, 1},
      {"||:#0:#0", false, 0},
      {"/:#fffffff8:#2", true, 0xfffffffc},
      {"/:#fffffff8:#2", false, 0x7ffffffc},
      {"%:#fffffff9:#2", true, 0xffffffff},
      {"/:#80000000:#ffffffff", true, 0x80000000},  // the quotient that does not fit wraps
      {"%:#80000000:#ffffffff", true, 0},
      {"-:.:#8", false, 0x7ff8},
      {"&:|:#f0:#f:^:#ff:#1", false, 0xfe},
  };
  for (const row& r : rows) {
    result got = eval(r.text, r.is_signed);
    EXPECT_TRUE(got.ok) << r.text;
    EXPECT_EQ(got.value, r.value) << r.text << (r.is_signed ? " signed" : " unsigned");
    EXPECT_EQ(got.consumed, std::strlen(r.text)) << r.text;
  }
}

TEST(ComplexRelocation, SectionNamesAndTheirEnds) {
  section_record text{}, data{};
  text.section_name = ".text";
  text.run_address = 0x8000;
  text.byte_size = 0x120;
  text.next_section = &data;
  data.section_name = ".data";
  data.run_address = 0x9000;
  EXPECT_EQ(eval(".text", false, 0, &text).value, 0x8000u);
  EXPECT_EQ(eval(".text.end", false, 0, &text).value, 0x8120u);
  EXPECT_EQ(eval(".data", false, 0, &text).value, 0x9000u);
  EXPECT_FALSE(eval(".bss", false, 0, &text).ok);
  EXPECT_FALSE(eval(".textx.end", false, 0, &text).ok);
}

// Malformed and hostile texts are refused with error 5 and a message where
// one applies; nothing reads past the text or exhausts the stack.
TEST(ComplexRelocation, MalformedTextsAreLinkErrors) {
  report_capture capture;
  std::string deep(200000, '~');
  deep += "#1";
  std::string long_text = "+:#1:" + std::string(5000, '#');
  struct row {
    std::string text;
    const char* message;  // part of the report, or null
  } rows[] = {
      {"", nullptr},                                   // nothing to evaluate
      {"+:#1", nullptr},                               // a binary operator missing its second operand
      {"+:#1:", nullptr},                              //   ... at the very end
      {"0-", nullptr},                                 // a unary operator without operand
      {"@", "unknown operator"},                       // not an operator
      {"S99:.text", nullptr},                          // a name longer than the text
      {"S5000:" + std::string(5000, 'x'), nullptr},    // a name longer than the limit
      {"S", nullptr},                                  // a length that is not there
      {"s4:nope", "undefined symbol reference"},       // resolves to nothing
      {"S4:nope", "undefined section reference"},      // resolves to nothing
      {"/:#1:#0", "division by zero"},                 // no trap
      {"%:#1:#0", "division by zero"},
      {deep, nullptr},                                 // nesting deeper than the limit
      {long_text, nullptr},                            // more than 4096 characters left
  };
  for (const row& r : rows) {
    reports.clear();
    ofl_set_error(fault_none);
    result got = eval(r.text, true);
    EXPECT_FALSE(got.ok) << r.text.substr(0, 40);
    EXPECT_LE(got.consumed, r.text.size());
    if (r.message == nullptr) {
      EXPECT_EQ(ofl_last_error(), fault_not_allowed) << r.text.substr(0, 40);
    } else {
      bool seen = false;
      for (const std::string& m : reports) seen = seen || m.find(r.message) != std::string::npos;
      EXPECT_TRUE(seen) << r.text << " should report " << r.message;
    }
  }
}

uint32_t descriptor_word(uint32_t start, uint32_t length, uint32_t word, uint32_t chunk, bool lsb0, bool signed_check,
                         bool truncate) {
  return start | length << 6 | word << 18 | chunk << 22 | uint32_t{lsb0} << 27 | uint32_t{signed_check} << 28 |
         uint32_t{truncate} << 29;
}

TEST(ComplexRelocation, FieldsOfEveryWordAndChunkSize) {
  ofl_descriptor little{}, big{};
  little.target = &elf32_little_vector;
  big.target = &elf32_big_vector;
  section_record s{};
  s.byte_size = 8;
  struct row {
    ofl_descriptor* d;
    uint32_t descriptor;
    uint32_t value;
    std::vector<uint8_t> before, after;
    reloc_status status;
  } rows[] = {
      // A 16-bit field numbered from bit 0 upwards: the value's low 16 bits at shift 0.
      {&little, descriptor_word(15, 16, 2, 2, true, false, true), 0x12345678, {0xff, 0xff}, {0x78, 0x56}, rs_ok},
      // With the overflow check: 0x1234 does not fit 8 unsigned bits of a 16-bit word (written truncated).
      {&little, descriptor_word(7, 8, 2, 2, true, false, false), 0x1234, {0, 0xaa}, {0x34, 0xaa}, rs_overflow},
      // Bits 4-11 of a big-endian word, numbered from the top (start 20, length 8).
      {&big,
       descriptor_word(20, 8, 4, 4, false, false, false),
       0xab,
       {0xff, 0xff, 0xff, 0xff},
       {0xff, 0xff, 0xfa, 0xbf},
       rs_ok},
      // A four-byte word read in byte chunks keeps the bits outside the field.
      {&little,
       descriptor_word(3, 4, 4, 1, true, false, false),
       0x5,
       {0x11, 0x22, 0x33, 0x44},
       {0x11, 0x22, 0x33, 0x45},
       rs_ok},
      // A signed field: -1 fits in 4 signed bits.
      {&little, descriptor_word(3, 4, 1, 1, true, true, false), 0xffffffff, {0}, {0x0f}, rs_ok},
      // Sizes no reader of this program can take, and a place past the section.
      {&little,
       descriptor_word(0, 8, 8, 8, true, false, true),
       1,
       {0, 0, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 0, 0},
       rs_out_of_range},
      {&little, descriptor_word(0, 8, 3, 2, true, false, true), 1, {0, 0, 0}, {0, 0, 0}, rs_out_of_range},
      {&little, descriptor_word(0, 8, 4, 3, true, false, true), 1, {0, 0, 0, 0}, {0, 0, 0, 0}, rs_out_of_range},
  };
  for (const row& r : rows) {
    std::vector<uint8_t> bytes(8, 0xee);
    std::copy(r.before.begin(), r.before.end(), bytes.begin());
    elf_internal_rela rel{0, 0, static_cast<int32_t>(r.descriptor)};
    EXPECT_EQ(elf_complex_reloc_apply(r.d, &s, bytes.data(), &rel, r.value), r.status) << std::hex << r.descriptor;
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(r.after.size())), r.after)
        << std::hex << r.descriptor;
    if (r.after.size() < bytes.size())
      EXPECT_EQ(bytes[r.after.size()], 0xee) << "nothing written past the word";
  }
  std::vector<uint8_t> bytes(8, 0);
  elf_internal_rela at_end{6, 0, static_cast<int32_t>(descriptor_word(0, 8, 4, 4, true, false, true))};
  EXPECT_EQ(elf_complex_reloc_apply(&little, &s, bytes.data(), &at_end, 1), rs_out_of_range);
  EXPECT_EQ(bytes, std::vector<uint8_t>(8, 0));
}

}  // namespace
