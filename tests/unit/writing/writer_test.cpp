// Files built from nothing through the library's writing side (the client
// that makes an object without copying one), checked with llvm-readelf-19:
// section types and flags, group contents, program headers of executables,
// the layout's warnings, and the numbering of a file of many sections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ofl/elf/elf.h"
#include "ofl/link.h"
#include "ofl/ofl.h"
#include "support/run_command.h"
#include "writing_test_util.h"

namespace {

using armsim_test::run_command;
using armsim_test::ScratchDir;

// Builds ARM ELF files through the library's output calls and compares what llvm-readelf-19 prints
// about them. Most tests open an output through the Writer fixture, create sections, fill those
// that have contents and close the file; the path from close goes to readelf, and has_line
// searches the text. Section sizes must be set before filling, because fill takes its length from
// them. Options are split at each single space into separate arguments. Tests of warnings install
// a report_capture before opening, as it collects only while it lives.
std::string readelf(const std::string& options, const std::string& file) {
  std::vector<std::string> argv{"llvm-readelf-19", "--wide"};
  size_t start = 0;
  while (start < options.size()) {
    size_t end = options.find(' ', start);
    if (end == std::string::npos)
      end = options.size();
    argv.push_back(options.substr(start, end - start));
    start = end + 1;
  }
  argv.push_back(file);
  return run_command(argv).out;
}

// True when one line holds all the words as substrings in the given order; words spread over
// several lines do not count.
bool has_line(const std::string& text, const std::vector<std::string>& words) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(begin, end - begin);
    size_t at = 0;
    bool all = true;
    for (const std::string& w : words) {
      at = line.find(w, at);
      if (at == std::string::npos) {
        all = false;
        break;
      }
      // Searching on from the end of the match makes a repeated word need a second occurrence, as
      // with the two equal addresses of a LOAD line.
      at += w.size();
    }
    if (all)
      return true;
    begin = end + 1;
  }
  return false;
}

// Fixture for one output at a time: open stores the path that close later returns, so a second
// open would replace it.
class Writer : public ::testing::Test {
 protected:
  void SetUp() override { ofl_set_error(fault_none); }

  ofl_descriptor* open(const std::string& name, uint32_t flags) {
    path_ = dir_.file(name);
    ofl_descriptor* d = ofl_open_output_file(path_.c_str(), "elf32-littlearm");
    EXPECT_NE(d, nullptr);
    EXPECT_TRUE(ofl_declare_kind(d, kind_object));
    // Added to the flags already present rather than replacing them.
    d->file_flags |= flags;
    EXPECT_TRUE(d->target->set_architecture(d, arch_family_arm, 0));
    return d;
  }

  // Load and run address are made equal, and the default alignment is 2^2 = 4 bytes.
  section_record* section(ofl_descriptor* d, const char* name, uint32_t flags, uint32_t address, uint32_t size,
                          uint32_t align_log2 = 2) {
    section_record* s = ofl_create_section_flagged(d, name, flags);
    EXPECT_NE(s, nullptr) << name;
    EXPECT_TRUE(ofl_section_size_set(d, s, size));
    s->run_address = s->load_address = address;
    s->align_log2 = align_log2;
    return s;
  }

  // Writes the whole section in one call with a single repeated byte.
  void fill(ofl_descriptor* d, section_record* s, uint8_t value) {
    std::vector<uint8_t> bytes(s->byte_size, value);
    EXPECT_TRUE(ofl_write_section_bytes(d, s, bytes.data(), 0, s->byte_size)) << s->section_name;
  }

  // Finishes the file and expects success; the descriptor must not be used afterwards.
  std::string close(ofl_descriptor* d) {
    EXPECT_TRUE(ofl_close_file(d)) << ofl_error_text(ofl_last_error());
    return path_;
  }

  ScratchDir dir_;
  std::string path_;
};

// With sec_readonly the section header shows no W flag; data below leaves it out and is shown as
// WA.
constexpr uint32_t code = sec_alloc | sec_load | sec_has_contents | sec_readonly | sec_code;
constexpr uint32_t data = sec_alloc | sec_load | sec_has_contents | sec_data;

TEST_F(Writer, ExecutableGetsALoadSegmentPerPageRangeAndItsHeaders) {
  ofl_descriptor* d = open("prog.elf", file_executable | file_demand_paged);
  d->entry_address = 0x8000;
  section_record* text = section(d, ".text", code, 0x8000, 0x40);
  section_record* rw = section(d, ".data", data, 0x10000, 0x10);
  section(d, ".bss", sec_alloc, 0x10010, 0x20);
  fill(d, text, 0xe1);
  fill(d, rw, 0x5a);
  std::string file = close(d);
  std::string out = readelf("-h -S -l", file);
  EXPECT_TRUE(has_line(out, {"Type:", "EXEC"}));
  EXPECT_TRUE(has_line(out, {"Entry point address:", "0x8000"}));
  EXPECT_TRUE(has_line(out, {".text", "PROGBITS", "00008000", "008000", "000040", "AX"}));
  EXPECT_TRUE(has_line(out, {".data", "PROGBITS", "00010000", "010000", "000010", "WA"}));
  EXPECT_TRUE(has_line(out, {".bss", "NOBITS", "00010010", "000020", "WA"}));
  // ELF wants file offset and address to agree modulo the segment alignment; here both are 0x8000.
  EXPECT_TRUE(has_line(out, {"LOAD", "0x008000", "0x00008000", "0x00008000", "0x00040", "0x00040", "R E", "0x8000"}));
  // The file holds only the 0x10 bytes of .data, while memory runs to the end of .bss: 0x10010 +
  // 0x20 - 0x10000 = 0x30.
  EXPECT_TRUE(has_line(out, {"LOAD", "0x010000", "0x00010000", "0x00010000", "0x00010", "0x00030", "RW", "0x8000"}));
  EXPECT_TRUE(has_line(out, {"OS/ABI:", "ARM"}));  // EABI version 0 in the flags
}

TEST_F(Writer, NoBitsSectionThatGetsContentsBecomesProgbitsWithAWarning) {
  writing_test::report_capture reports;
  ofl_descriptor* d = open("nobits.o", 0);
  // Made without attributes, the section takes the special type of its name
  // (no bits); then it is given contents.
  section_record* bss = ofl_create_section(d, ".bss");
  ASSERT_NE(bss, nullptr);
  ASSERT_TRUE(ofl_section_size_set(d, bss, 8));
  // Contents now contradict the no-bits type taken from the name, which is what forces the change.
  ofl_section_flags_set(d, bss, sec_alloc | sec_load | sec_has_contents);
  fill(d, bss, 1);
  std::string out = readelf("-S", close(d));
  // The capture keeps format strings, not the finished messages, so only their fixed text can be
  // looked for.
  EXPECT_TRUE(reports.saw("type changed to PROGBITS"));
  EXPECT_TRUE(has_line(out, {".bss", "PROGBITS", "000008"}));
}

// Zero-filled thread-local data placed with no size of its own (it takes no
// room where it lies) gets its size from the end of its last link order.
TEST_F(Writer, ThreadLocalZeroFillTakesItsSizeFromItsLinkOrders) {
  ofl_descriptor* d = open("tls.elf", file_executable);
  d->entry_address = 0x8000;
  section_record* text = section(d, ".text", code, 0x8000, 0x40);
  section_record* tdata = section(d, ".tdata", data | sec_thread_local, 0x8040, 0x8);
  section_record* tbss = section(d, ".tbss", sec_alloc | sec_thread_local, 0x8048, 0);
  link_order_record* order = new_link_order(d, tbss);
  ASSERT_NE(order, nullptr);
  order->kind = order_data;
  // The order ends at 8 + 0x18 = 0x20, the size expected for .tbss although it was created with 0.
  order->offset = 8;
  order->size = 0x18;
  fill(d, text, 0xe1);
  fill(d, tdata, 0x5a);
  std::string out = readelf("-S", close(d));
  EXPECT_TRUE(has_line(out, {".tdata", "PROGBITS", "00008040", "000008", "WAT"})) << out;
  EXPECT_TRUE(has_line(out, {".tbss", "NOBITS", "00008048", "000020", "WAT"})) << out;
}

TEST_F(Writer, GroupOfTwoMembersHoldsTheFlagWordAndTheirIndexes) {
  ofl_descriptor* d = open("group.o", 0);
  // 12 bytes are the flag word and two section indexes of 4 bytes each.
  section_record* group = section(d, ".group", sec_group | sec_link_once, 0, 12);
  section_record* a = section(d, ".text.f", code, 0, 4);
  section_record* b = section(d, ".data.f", data, 0, 4);
  // The group points to its first member, and the members form a ring: a to b and back to a.
  elf_section_data(group)->next_in_group = a;
  elf_section_data(a)->next_in_group = b;
  elf_section_data(b)->next_in_group = a;
  elf_section_data(a)->group_name = elf_section_data(b)->group_name = "f";
  // The signature symbol, global in the first member.
  symbol_record* key = d->target->new_symbol(d);
  key->symbol_name = "f";
  key->attributes = sym_global | sym_function;
  key->home_section = a;
  static symbol_record* table[2];
  table[0] = key;
  table[1] = nullptr;
  // The count of 1 leaves out the closing null entry.
  ASSERT_TRUE(ofl_set_symbol_table(d, table, 1));
  elf_section_data(group)->group_key_symbol = key;
  // Only the members are filled; the group's own words come from the library.
  fill(d, a, 0);
  fill(d, b, 0);
  std::string out = readelf("-S -g -s", close(d));
  EXPECT_TRUE(has_line(out, {"[ 1] .group", "GROUP", "00000c", "04"}));
  EXPECT_TRUE(has_line(out, {".text.f", "AXG"}));
  EXPECT_TRUE(has_line(out, {"COMDAT group section [    1]", "[f]", "contains 2 sections"}));
  // The group is section 1, so .text.f, where the symbol lives, is section 2.
  EXPECT_TRUE(has_line(out, {"FUNC", "GLOBAL", "DEFAULT", "2", "f"}));
  EXPECT_TRUE(has_line(out, {"[    2]   .text.f"}));
  EXPECT_TRUE(has_line(out, {"[    3]   .data.f"}));
}

TEST_F(Writer, OverlappingSectionIsPlacedAtTheSegmentsEndWithAWarning) {
  writing_test::report_capture reports;
  ofl_descriptor* d = open("overlap.elf", file_executable | file_demand_paged);
  section_record* a = section(d, ".text", code, 0x8000, 0x40);
  // .text covers 0x8000 up to 0x8040, so a start at 0x8020 falls inside it.
  section_record* b = section(d, ".text2", code, 0x8020, 0x10);
  fill(d, a, 1);
  fill(d, b, 2);
  close(d);
  EXPECT_TRUE(reports.saw("overlaps previous sections"));
}

TEST_F(Writer, SixtyFiveThousandSectionsUseTheExtendedCounts) {
  ofl_descriptor* d = open("many.o", 0);
  // 65280 is 0xff00, where ELF's reserved section indexes begin, so the 16-bit header fields can
  // no longer hold the real numbers. The count field becomes 0 and the name-table index 65535,
  // with the true values kept in section header 0.
  std::vector<std::string> names(65280);
  for (size_t i = 0; i < names.size(); ++i) {
    names[i] = ".s" + std::to_string(i);
    // One byte each with alignment 2^0 = 1 keeps the contents small.
    section(d, names[i].c_str(), sec_alloc | sec_load | sec_has_contents | sec_readonly, 0, 1, 0);
  }
  std::string out = readelf("-h", close(d));
  // 65280 sections, the name table and header 0.
  EXPECT_TRUE(has_line(out, {"Number of section headers:", "0 (65282)"}));
  // Header 0 and sections 1 to 65280 come first, which puts the name table at 65281.
  EXPECT_TRUE(has_line(out, {"Section header string table index:", "65535 (65281)"}));
}

TEST_F(Writer, ShortWriteIsAFailureNotAGoodFile) {
  // On Linux this device opens normally but refuses every write as if the disk were full.
  ofl_descriptor* d = ofl_open_output_file("/dev/full", "elf32-littlearm");
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(ofl_declare_kind(d, kind_object));
  std::vector<section_record*> all;
  section_record* s = section(d, ".data", data, 0, 1 << 20);
  std::vector<uint8_t> bytes(s->byte_size, 7);
  // Buffering can delay the error, so it may appear in the write, the format's flush or the file
  // flush; the chain stops at the first failure.
  bool written = ofl_write_section_bytes(d, s, bytes.data(), 0, s->byte_size) && d->target->flush_format[d->kind](d) &&
                 ofl_flush_file(d) == 0;
  EXPECT_FALSE(written);
  d->target->release_descriptor(d);
  // The fixture's close expects success, so this output is released by hand and closed without
  // another flush.
  ofl_close_without_flush(d);
}

}  // namespace
