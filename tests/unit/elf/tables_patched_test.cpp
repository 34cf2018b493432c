// Byte-patched copies of real files for the symbol and version tables: every
// refusal and warning of their readers, and the limits that keep a hostile
// table from making them crash, loop or allocate what the file does not hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "elf_test_support.h"
#include "ofl/elf/elf.h"

using namespace elf_test;

namespace {

// Checks the symbol and version table readers against ELF files that have been damaged on purpose
// and against intact ones. In the table-driven part, a case loads a fixture's bytes, overwrites a
// few of them, writes the result to a temporary file and reads its symbols through the target
// vector, after which count, fault, reports and symbols are compared with the case's row. The
// remaining tests open unpatched fixtures and look at the parsed version records, the name hashes
// and symbol values directly. The constants here are byte offsets of fields inside a 32-bit
// section header, added to what header_of returns.
constexpr size_t sh_offset = 16, sh_size = 20, sh_info = 28;

// Index 0 is the reserved null section in ELF, so it doubles as "not found". Throwing fails the
// test at once; without it a misspelt name would patch bytes of the null header, and the case
// would no longer test what its name says.
size_t header_of(const raw_elf& raw, const char* section) {
  uint32_t index = raw.section_index(section);
  if (index == 0)
    throw std::runtime_error(std::string("no section ") + section);
  return raw.section_header(index);
}
// Offset in the file of byte `at` of a section's contents.
size_t contents(const raw_elf& raw, const char* section, size_t at) {
  return raw.u32(header_of(raw, section) + sh_offset) + at;
}
// A 32-bit symbol entry takes 16 bytes and index 0 is the null symbol. For example symbol(r, 2,
// 14) is byte 46 of .symtab, the section index of the entry after the first real one; offset 0 in
// an entry is its name offset.
size_t symbol(const raw_elf& raw, uint32_t index, size_t at) { return contents(raw, ".symtab", 16 * index + at); }

// What reading a symbol table gave.
struct table_read {
  // Size in bytes of the pointer array the read needs, not a number of symbols; negative when the
  // table is refused before any symbol is read.
  int64_t bound = 0;
  int64_t count = 0;
  ofl_fault error = fault_none;
  std::vector<symbol_record*> symbols;
};

// Reads in two steps, first the bound and then the symbols, as the vector's interface needs a
// buffer supplied by the caller. A refusal in either step ends up as a negative count with its
// fault, so the cases need not know which step refused.
table_read read_table(opened& d, bool dynamic) {
  table_read t;
  const target_vector* v = d->target;
  t.bound = dynamic ? v->dynamic_symbol_table_bound(d.get()) : v->symbol_table_bound(d.get());
  if (t.bound < 0) {
    t.count = -1;
    t.error = ofl_last_error();
    return t;
  }
  // The extra slot keeps data() usable even for a bound of 0. A bound of one pointer, as in
  // OnlyTheNullSymbol, gives two slots.
  t.symbols.resize(static_cast<size_t>(t.bound) / sizeof(symbol_record*) + 1);
  t.count = dynamic ? v->read_dynamic_symbols(d.get(), t.symbols.data())
                    : v->read_symbol_table(d.get(), t.symbols.data());
  // Fetched before anything else can change it. After a successful read it only means something if
  // the caller cleared the fault beforehand.
  t.error = ofl_last_error();
  // Cuts off the unused slots, so that a loop over the symbols meets no null pointers. After a
  // failed read the vector keeps its full size and its contents must not be used.
  if (t.count >= 0)
    t.symbols.resize(static_cast<size_t>(t.count));
  return t;
}

// Writes a symbol as name@@version for a visible definition and name@version for a hidden or
// needed one. Without a version the plain name comes back, and the two flags are not looked at.
std::string versioned(opened& d, const symbol_record* s) {
  bool hidden, defined;
  const char* version = elf_symbol_version_name(d.get(), s, &hidden, &defined);
  return std::string(s->symbol_name) +
         (version == nullptr ? "" : (defined && !hidden ? "@@" : "@") + std::string(version));
}

// One patch and what reading the patched file must give. A failed read with fault_none as its
// error leaves the fault uncompared, so such a row relies on its report.
struct table_case {
  const char* name;
  const char* fixture;
  bool dynamic;
  std::function<void(raw_elf&)> patch;
  int64_t count;           // -1: the read fails
  ofl_fault error;         // for a failed read
  const char* report;      // a format the reporter must have received, or none
  std::function<void(opened&, const table_read&)> check;
};
// Found by googletest through the argument's namespace; without it a failing case would be shown
// as the raw bytes of the struct.
void PrintTo(const table_case& c, std::ostream* os) { *os << c.name; }

// The first version need of dynuse_be.elf has two auxiliaries, and shlib's
// definitions sit at 0x00, 0x1c and 0x38 of .gnu.version_d.
const table_case cases[] = {
    {"SymbolTableBeyondTheFile", "freestanding_le.o", false,
     [](raw_elf& r) { r.put32(header_of(r, ".symtab") + sh_size, 0x7ffffff0); }, -1, fault_short_file, nullptr,
     nullptr},
    {"OnlyTheNullSymbol", "freestanding_le.o", false,
     [](raw_elf& r) {
       // 16 bytes leave just the null entry, which is not counted: the count is 0 while the bound
       // still asks for one pointer.
       r.put32(header_of(r, ".symtab") + sh_size, 16);
       // For a symbol table this is the index of the first non-local symbol, so 1 agrees with the
       // shortened table.
       r.put32(header_of(r, ".symtab") + sh_info, 1);
     },
     0, fault_none, nullptr,
     [](opened&, const table_read& t) { EXPECT_EQ(t.bound, static_cast<int64_t>(sizeof(symbol_record*))); }},
    {"ExtendedIndexWithoutItsTable", "freestanding_le.o", false, [](raw_elf& r) { r.put16(symbol(r, 2, 14), 0xffff); },
     -1, fault_none, "references nonexistent SHT_SYMTAB_SHNDX section", nullptr},
    {"NameBeyondTheStringTable", "freestanding_le.o", false, [](raw_elf& r) { r.put32(symbol(r, 1, 0), 0x7ffffff0); },
     -2, fault_none, "invalid string offset",
     [](opened&, const table_read& t) { EXPECT_STREQ(t.symbols.at(0)->symbol_name, "(null)"); }},
    {"SectionIndexBeyondTheCount", "freestanding_le.o", false, [](raw_elf& r) { r.put16(symbol(r, 3, 14), 0xfe00); },
     -2, fault_none, nullptr,
     [](opened&, const table_read& t) { EXPECT_EQ(t.symbols.at(2)->home_section, &ofl_abs_section); }},
    {"VersionTableOneShort", "shlib_le.so", true,
     [](raw_elf& r) { r.put32(header_of(r, ".gnu.version") + sh_size, 22); }, -2, fault_none,
     "version count (%ld) does not match symbol count (%ld)",
     [](opened& d, const table_read& t) {
       // 22 bytes hold 11 two-byte versions. The mismatch is a warning, not a refusal: all symbols
       // are still read, but none may carry a version, so each must print as its bare name.
       for (symbol_record* s : t.symbols) EXPECT_EQ(versioned(d, s), s->symbol_name);
     }},
    {"NeedCountHuge", "dynuse_be.elf", true,
     [](raw_elf& r) { r.put32(header_of(r, ".gnu.version_r") + sh_info, 0xffffffff); }, -1, fault_bad_format, nullptr,
     nullptr},
    {"NeedNextPastTheEnd", "dynuse_be.elf", true,
     [](raw_elf& r) {
       // The number of needs. The fixture has one, so claiming two is what makes the link to a
       // next need matter.
       r.put32(header_of(r, ".gnu.version_r") + sh_info, 2);
       // Byte 12 of a need is the distance to the next one; 0x1000 leads out of the section.
       r.put32(contents(r, ".gnu.version_r", 12), 0x1000);
     },
     -1, fault_bad_format, nullptr, nullptr},
    {"NeedNextLoopsBack", "dynuse_be.elf", true,
     [](raw_elf& r) {
       r.put32(header_of(r, ".gnu.version_r") + sh_info, 2);
       // A distance of 0 would make the first need its own successor, so the second one announced
       // above cannot exist.
       r.put32(contents(r, ".gnu.version_r", 12), 0);
     },
     -1, fault_bad_format, nullptr, nullptr},
    {"NeedAuxiliaryCountHuge", "dynuse_be.elf", true,
     [](raw_elf& r) { r.put16(contents(r, ".gnu.version_r", 2), 0xffff); }, -1, fault_bad_format, nullptr, nullptr},
    {"NeedAuxiliaryOutside", "dynuse_be.elf", true,
     [](raw_elf& r) { r.put32(contents(r, ".gnu.version_r", 8), 0x10000); }, -1, fault_bad_format, nullptr, nullptr},
    {"NeedAuxiliaryLoopsBack", "dynuse_be.elf", true,
     [](raw_elf& r) { r.put32(contents(r, ".gnu.version_r", 16 + 12), 0); }, -1, fault_bad_format, nullptr, nullptr},
    {"NeedFileNameBeyondStrings", "dynuse_be.elf", true,
     [](raw_elf& r) { r.put32(contents(r, ".gnu.version_r", 4), 0x7ffffff0); }, -1, fault_bad_format,
     "invalid string offset", nullptr},
    {"DefinitionIndexZero", "shlib_le.so", true,
     [](raw_elf& r) { r.put16(contents(r, ".gnu.version_d", 0x1c + 4), 0); }, -1, fault_bad_format, nullptr, nullptr},
    {"DefinitionCountHuge", "shlib_le.so", true,
     [](raw_elf& r) { r.put32(header_of(r, ".gnu.version_d") + sh_info, 0x10000000); }, -1, fault_bad_format, nullptr,
     nullptr},
    {"DefinitionNextPastTheEnd", "shlib_le.so", true,
     [](raw_elf& r) { r.put32(contents(r, ".gnu.version_d", 16), 0xfff0); }, -1, fault_bad_format, nullptr, nullptr},
    {"DefinitionAuxiliaryCountHuge", "shlib_le.so", true,
     [](raw_elf& r) { r.put16(contents(r, ".gnu.version_d", 6), 0xffff); }, -1, fault_bad_format, nullptr, nullptr},
    {"DefinitionNameBeyondStrings", "shlib_le.so", true,
     [](raw_elf& r) { r.put32(contents(r, ".gnu.version_d", 0x1c + 20), 0x7ffffff0); }, -1, fault_bad_format,
     "invalid string offset", nullptr},
};

class TablePatches : public testing::TestWithParam<table_case> {};

// count -2: the read succeeds with as many symbols as the unpatched file.
TEST_P(TablePatches, AreRefusedOrReadAsTheyShouldBe) {
  const table_case& c = GetParam();
  int64_t unpatched = 0;
  {
    // The expected count for -2 comes from the intact fixture itself. The block ends the
    // original's lifetime before the patched copy is opened.
    opened original(fixture_path(c.fixture));
    ASSERT_TRUE(original.recognised());
    unpatched = read_table(original, c.dynamic).count;
  }
  raw_elf raw = load_raw(c.fixture);
  c.patch(raw);
  temp_file file(raw.bytes);
  // Created before the file is opened, so that reports made while recognising it are captured as
  // well as those of the read.
  report_capture reports;
  opened d(file.path());
  ASSERT_TRUE(d.recognised()) << ofl_error_text(d.error());
  // Clears whatever opening the file left behind, so that the fault compared below comes from the
  // table read.
  ofl_set_error(fault_none);
  table_read t = read_table(d, c.dynamic);
  int64_t expected = c.count == -2 ? unpatched : c.count;
  EXPECT_EQ(t.count, expected);
  if (expected < 0 && c.error != fault_none)
    EXPECT_EQ(t.error, c.error) << ofl_error_text(t.error);
  if (c.report != nullptr)
    EXPECT_TRUE(reports.saw(c.report)) << c.report;
  if (c.check)
    c.check(d, t);
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Elf, TablePatches, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The versions read from the shared object and from the program that needs
// them.
TEST(SymbolVersions, DefinitionsAndNeeds) {
  opened lib(fixture_path("shlib_le.so"));
  ASSERT_TRUE(lib.recognised());
  ASSERT_TRUE(elf_read_version_sections(lib.get(), false));
  elf_file_data* data = elf_data(lib.get());
  ASSERT_EQ(data->verdef_count, 3u);
  EXPECT_STREQ(data->verdefs[0].name, "libshlib.so.1");
  EXPECT_EQ(data->verdefs[0].flags, 1);  // the base definition
  EXPECT_STREQ(data->verdefs[1].name, "VERS_1");
  EXPECT_STREQ(data->verdefs[2].name, "VERS_2");
  EXPECT_EQ(data->verdefs[1].hash, elf_sysv_hash_name("VERS_1"));
  // The records are linked as a list and also lie in one array, so both ways of walking them must
  // agree.
  EXPECT_EQ(data->verdefs[1].next, &data->verdefs[2]);

  opened program(fixture_path("dynuse_be.elf"));
  ASSERT_TRUE(program.recognised());
  ASSERT_TRUE(elf_read_version_sections(program.get(), false));
  data = elf_data(program.get());
  ASSERT_EQ(data->verref_count, 1u);
  EXPECT_STREQ(data->verrefs[0].file_name, "libshlib.so.1");
  ASSERT_EQ(data->verrefs[0].aux_count, 2);
  EXPECT_STREQ(data->verrefs[0].aux->name, "VERS_1");
  // The version index by which symbols refer to this need; 0 and 1 are reserved for local and
  // global symbols.
  EXPECT_EQ(data->verrefs[0].aux->other, 2);
  EXPECT_STREQ(data->verrefs[0].aux->next->name, "VERS_2");
  EXPECT_EQ(data->verrefs[0].aux->next->hash, elf_sysv_hash_name("VERS_2"));
}

// With the default-version flag and no definitions, three slots, the last
// named after the library.
TEST(SymbolVersions, DefaultVersionSlot) {
  opened program(fixture_path("dynuse_be.elf"));
  ASSERT_TRUE(program.recognised());
  ASSERT_TRUE(elf_read_version_sections(program.get(), true));
  elf_file_data* data = elf_data(program.get());
  ASSERT_EQ(data->verdef_count, 4u);  // the needs use index 3
  // Version indexes start at 1 and slots at 0, so index 4, the first after those of the needs,
  // belongs in slot 3.
  EXPECT_EQ(data->verdefs[3].index, 4);
  EXPECT_STREQ(data->verdefs[3].name, program->file_name);
}

TEST(SymbolVersions, Hashes) {
  // An empty name leaves each hash at its starting value, 0 and 5381; printf then exercises the
  // step for each character.
  EXPECT_EQ(elf_sysv_hash_name(""), 0u);
  EXPECT_EQ(elf_alt_hash_name(""), 5381u);
  EXPECT_EQ(elf_sysv_hash_name("printf"), 0x077905a6u);
  EXPECT_EQ(elf_alt_hash_name("printf"), 0x156b2bb8u);
}

// A program's function symbol is section-relative; an object's is not.
TEST(SymbolTables, ValuesRelativeToTheSectionInPrograms) {
  opened program(fixture_path("free_be.elf"));
  ASSERT_TRUE(program.recognised());
  table_read t = read_table(program, false);
  ASSERT_GT(t.count, 0);
  bool found = false;
  for (symbol_record* s : t.symbols) {
    if (std::string(s->symbol_name) != "main")
      continue;
    found = true;
    EXPECT_EQ(std::string(s->home_section->section_name), ".text");
    // A program's symbol table holds addresses. An offset below the section's size shows that the
    // section's own address has been subtracted.
    EXPECT_LT(s->offset_value, s->home_section->byte_size);
    EXPECT_TRUE(s->attributes & sym_function);
    EXPECT_TRUE(s->attributes & sym_global);
  }
  // Without this the test would pass if main were missing, as the loop would then check nothing.
  EXPECT_TRUE(found);
  EXPECT_EQ(program->symbol_count, static_cast<uint32_t>(t.count));
}

}  // namespace
