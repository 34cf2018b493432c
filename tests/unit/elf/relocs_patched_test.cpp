// Byte-patched copies of real files for the relocation tables: every refusal
// and warning of the readers, and the checks that keep a hostile table from
// making them read past the file, overrun the record array or allocate what
// the file does not hold. Also the section-relative addresses of relocations
// kept in a program, and the synthetic PLT symbols of the Symbian vectors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "elf_test_support.h"
#include "ofl/elf/arm/arm.h"
#include "ofl/elf/elf.h"
#include "ofl/elf/relocs.h"

using namespace elf_test;

namespace {

constexpr size_t sh_offset = 16, sh_size = 20, sh_info = 28, sh_entsize = 36;

size_t header_of(const raw_elf& raw, const char* section) {
  uint32_t index = raw.section_index(section);
  if (index == 0)
    throw std::runtime_error(std::string("no section ") + section);
  return raw.section_header(index);
}
// Offset in the file of word `word` (4 bytes each) of entry `i` of a REL table.
size_t rel_entry(const raw_elf& raw, const char* table, uint32_t i, uint32_t word) {
  return raw.u32(header_of(raw, table) + sh_offset) + 8 * i + 4 * word;
}

// What reading a section's relocations (or the dynamic ones) gave.
struct reloc_read {
  int64_t bound = 0;
  int64_t count = 0;
  ofl_fault error = fault_none;
  std::vector<reloc_record*> relocs;
  std::vector<symbol_record*> symbols;
  std::string symbol(size_t i) const { return (*relocs.at(i)->symbol_slot)->symbol_name; }
};

// Reads the symbols first (the relocations point into that array), then the
// relocations of `section`, or the dynamic relocations when it is none.
void read_relocs(opened& d, const char* section, reloc_read& t) {
  const target_vector* v = d->target;
  bool dynamic = section == nullptr;
  int64_t symbol_bound = dynamic ? v->dynamic_symbol_table_bound(d.get()) : v->symbol_table_bound(d.get());
  ASSERT_GE(symbol_bound, 0);
  t.symbols.resize(static_cast<size_t>(symbol_bound) / sizeof(symbol_record*) + 1);
  ASSERT_GE(dynamic ? v->read_dynamic_symbols(d.get(), t.symbols.data())
                    : v->read_symbol_table(d.get(), t.symbols.data()),
            0);
  section_record* s = dynamic ? nullptr : d.section(section);
  if (!dynamic)
    ASSERT_NE(s, nullptr) << section;
  t.bound = dynamic ? v->dynamic_relocation_bound(d.get()) : v->relocation_table_bound(d.get(), s);
  if (t.bound < 0) {
    t.count = -1;
    t.error = ofl_last_error();
    return;
  }
  t.relocs.resize(static_cast<size_t>(t.bound) / sizeof(reloc_record*));
  t.count = dynamic ? v->read_dynamic_relocations(d.get(), t.relocs.data(), t.symbols.data())
                    : v->read_relocations(d.get(), s, t.relocs.data(), t.symbols.data());
  t.error = ofl_last_error();
  if (t.count >= 0) {
    EXPECT_EQ(t.relocs.at(static_cast<size_t>(t.count)), nullptr);
    t.relocs.resize(static_cast<size_t>(t.count));
  }
}

struct reloc_case {
  const char* name;
  const char* fixture;
  const char* section;  // none: the dynamic relocations
  std::function<void(raw_elf&)> patch;
  int64_t count;       // -1: refused
  ofl_fault error;     // of a refusal
  const char* report;  // a format the reporter must have received, or none
  std::function<void(const reloc_read&)> check;
};
void PrintTo(const reloc_case& c, std::ostream* os) { *os << c.name; }

// freestanding_le.o: .rel.text holds 4 entries for .text (the first a call of
// angel_write_hex, type 28), .rel.text.start one for .text.start; the symbol
// table 14 symbols besides the null one, the last "zeroed". shlib_le.so:
// .rel.dyn 4 entries, .rel.plt 2, 11 dynamic symbols.
const reloc_case cases[] = {
    {"Unpatched", "freestanding_le.o", ".text", [](raw_elf&) {}, 4, fault_none, nullptr,
     [](const reloc_read& t) {
       EXPECT_EQ(t.relocs[0]->address, 0x20u);
       EXPECT_STREQ(t.relocs[0]->howto->howto_name, "R_ARM_CALL");
       EXPECT_EQ(t.symbol(0), "angel_write_hex");
       EXPECT_EQ(t.symbol(3), ".rodata.str1.1");
     }},
    {"TableBeyondTheFile", "freestanding_le.o", ".text",
     [](raw_elf& r) { r.put32(header_of(r, ".rel.text") + sh_size, 0x7ffffff8); }, -1, fault_short_file, nullptr,
     nullptr},
    {"TableOffsetBeyondTheFile", "freestanding_le.o", ".text",
     [](raw_elf& r) { r.put32(header_of(r, ".rel.text") + sh_offset, 0x7ffffff0); }, -1, fault_short_file, nullptr,
     nullptr},
    {"SymbolIndexOfTheLastSymbol", "freestanding_le.o", ".text",
     [](raw_elf& r) { r.put32(rel_entry(r, ".rel.text", 1, 1), 14 << 8 | 2); }, 4, fault_none, nullptr,
     [](const reloc_read& t) { EXPECT_EQ(t.symbol(1), "zeroed"); }},
    {"SymbolIndexBeyondTheSymbols", "freestanding_le.o", ".text",
     [](raw_elf& r) { r.put32(rel_entry(r, ".rel.text", 1, 1), 15 << 8 | 2); }, 4, fault_none,
     "has invalid symbol index", [](const reloc_read& t) { EXPECT_EQ(t.symbol(1), "*ABS*"); }},
    {"SymbolIndexHuge", "freestanding_le.o", ".text",
     [](raw_elf& r) { r.put32(rel_entry(r, ".rel.text", 0, 1), 0xffffff1c); }, 4, fault_none,
     "has invalid symbol index", [](const reloc_read& t) { EXPECT_EQ(t.symbol(0), "*ABS*"); }},
    {"SymbolIndexZero", "freestanding_le.o", ".text", [](raw_elf& r) { r.put32(rel_entry(r, ".rel.text", 2, 1), 2); },
     4, fault_none, nullptr, [](const reloc_read& t) { EXPECT_EQ(t.symbol(2), "*ABS*"); }},
    // Types without a row: an empty row, or no description at all.
    {"TypesWithoutRows", "freestanding_le.o", ".text",
     [](raw_elf& r) {
       r.put32(rel_entry(r, ".rel.text", 0, 1), 6 << 8 | 99);
       r.put32(rel_entry(r, ".rel.text", 1, 1), 13 << 8 | 200);
       r.put32(rel_entry(r, ".rel.text", 2, 1), 14 << 8 | 255);
     },
     4, fault_none, nullptr,
     [](const reloc_read& t) {
       ASSERT_NE(t.relocs[0]->howto, nullptr);
       EXPECT_EQ(t.relocs[0]->howto->howto_name, nullptr);
       EXPECT_EQ(t.relocs[1]->howto, nullptr);
       EXPECT_STREQ(t.relocs[2]->howto->howto_name, "R_ARM_RBASE");
     }},
    // A second table for the same section: the records take both.
    {"TwoTablesForOneSection", "freestanding_le.o", ".text",
     [](raw_elf& r) { r.put32(header_of(r, ".rel.text.start") + sh_info, r.section_index(".text")); }, 5, fault_none,
     nullptr,
     [](const reloc_read& t) {
       EXPECT_EQ(t.symbol(3), ".rodata.str1.1");
       EXPECT_EQ(t.symbol(4), "main");
       EXPECT_EQ(t.relocs[4]->address, 4u);
     }},
    {"DynamicUnpatched", "shlib_le.so", nullptr, [](raw_elf&) {}, 6, fault_none, nullptr,
     [](const reloc_read& t) {
       EXPECT_EQ(t.symbol(0), "external_counter");
       EXPECT_EQ(t.relocs[0]->address, 0x205e8u);
       EXPECT_STREQ(t.relocs[5]->howto->howto_name, "R_ARM_JUMP_SLOT");
     }},
    {"DynamicTableBeyondTheFile", "shlib_le.so", nullptr,
     [](raw_elf& r) { r.put32(header_of(r, ".rel.dyn") + sh_size, 0x7ffffff8); }, -1, fault_short_file, nullptr,
     nullptr},
    // Three tables (.comment made one) each claim the whole file: more than
    // the file's tables may take together.
    {"DynamicTablesOverlapTooMuch", "shlib_le.so", nullptr,
     [](raw_elf& r) {
       uint32_t whole = static_cast<uint32_t>(r.bytes.size()) & ~7u;
       size_t comment = header_of(r, ".comment");
       r.put32(comment + 4, 9);                                          // type REL
       r.put32(comment + 24, r.section_index(".dynsym"));                // link
       r.put32(comment + sh_entsize, 8);
       for (const char* table : {".rel.dyn", ".rel.plt", ".comment"}) {
         r.put32(header_of(r, table) + sh_offset, 0);
         r.put32(header_of(r, table) + sh_size, whole);
       }
     },
     -1, fault_bad_format, nullptr, nullptr},
    {"DynamicSymbolIndexBeyondTheSymbols", "shlib_le.so", nullptr,
     [](raw_elf& r) { r.put32(rel_entry(r, ".rel.dyn", 0, 1), 12 << 8 | 21); }, 6, fault_none,
     "has invalid symbol index", [](const reloc_read& t) { EXPECT_EQ(t.symbol(0), "*ABS*"); }},
};

class RelocPatches : public testing::TestWithParam<reloc_case> {};

// count -2: read, whatever the count.
TEST_P(RelocPatches, AreRefusedOrReadAsTheyShouldBe) {
  const reloc_case& c = GetParam();
  raw_elf raw = load_raw(c.fixture);
  c.patch(raw);
  temp_file file(raw.bytes);
  report_capture reports;
  opened d(file.path());
  ASSERT_TRUE(d.recognised()) << ofl_error_text(d.error());
  ofl_set_error(fault_none);
  reloc_read t;
  read_relocs(d, c.section, t);
  if (c.count != -2)
    EXPECT_EQ(t.count, c.count);
  if (c.count == -1)
    EXPECT_EQ(t.error, c.error) << ofl_error_text(t.error);
  if (c.report != nullptr)
    EXPECT_TRUE(reports.saw(c.report)) << c.report;
  if (c.check && t.count >= 0)
    c.check(t);
}

INSTANTIATE_TEST_SUITE_P(Elf, RelocPatches, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Dynamic relocations of an object: it has no dynamic symbol table.
TEST(RelocTables, ObjectsHaveNoDynamicRelocations) {
  opened d(fixture_path("freestanding_le.o"));
  ASSERT_TRUE(d.recognised());
  EXPECT_EQ(d->target->dynamic_relocation_bound(d.get()), -1);
  EXPECT_EQ(ofl_last_error(), fault_not_allowed);
  reloc_record* none[1];
  EXPECT_EQ(d->target->read_dynamic_relocations(d.get(), none, nullptr), -1);
}

// A descriptor not read as ELF is refused with error 3.
TEST(RelocTables, OnlyElfDescriptors) {
  ofl_descriptor* d = ofl_descriptor_new();
  d->target = &elf32_littlearm_vector;
  ofl_set_error(fault_none);
  EXPECT_EQ(elf_relocation_table_bound(d, &ofl_abs_section), -1);
  EXPECT_EQ(ofl_last_error(), fault_bad_format);
  EXPECT_EQ(elf_dynamic_relocation_bound(d), -1);
  ofl_descriptor_free(d);
}

}  // namespace
