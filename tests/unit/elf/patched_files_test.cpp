// Byte-patched copies of real ARM files: every way the ELF reader refuses a
// file, every warning it gives, and the limits that keep a hostile file from
// making it crash, hang or allocate what the file does not hold. A refused
// file leaves the descriptor as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "elf_test_support.h"
#include "ofl/elf/arm/arm.h"
#include "ofl/elf/elf.h"

using namespace elf_test;

namespace {

// Section header fields.
constexpr size_t sh_name = 0, sh_type = 4, sh_flags = 8, sh_addr = 12, sh_offset = 16, sh_size = 20, sh_link = 24,
                 sh_info = 28, sh_entsize = 36;
// Program header fields.
constexpr size_t ph_paddr = 12;

// Gives the file offset of one field in a named section's header, ready for put32(). A missing
// name throws, because index 0 would make the test patch the null header without notice.
size_t field(const raw_elf& raw, const char* section, size_t at) {
  uint32_t index = raw.section_index(section);
  if (index == 0)
    throw std::runtime_error(std::string("no section ") + section);
  return raw.section_header(index) + at;
}

// Renames a section: the section-name table moves to the end of the file
// with the new name added.
void rename(raw_elf& r, const char* section, const std::string& name) {
  // The table cannot grow where it is without running over the bytes behind it, so a longer copy
  // is put at the end of the file. The old table stays in place, no longer referred to, and no
  // other offset changes.
  size_t names = r.section_header(r.shstrndx());
  uint32_t offset = r.u32(names + sh_offset), size = r.u32(names + sh_size);
  // Found under the old name, so this lookup has to come before the header is changed.
  size_t header = field(r, section, 0);
  std::vector<uint8_t> table(r.bytes.begin() + offset, r.bytes.begin() + offset + size);
  // The new name starts where the old table ended, so its offset is the old size. The other names
  // keep their offsets.
  r.put32(header + sh_name, size);
  table.insert(table.end(), name.begin(), name.end());
  table.push_back(0);
  // The copy will begin at the present end of the file, so its offset must be taken before the
  // bytes are added.
  r.put32(names + sh_offset, static_cast<uint32_t>(r.bytes.size()));
  r.put32(names + sh_size, static_cast<uint32_t>(table.size()));
  r.bytes.insert(r.bytes.end(), table.begin(), table.end());
}

enum class outcome { refused, recognised };

// One table row: a fixture, a change to its bytes, and what opening the result must give. The
// members are filled by position.
struct patch_case {
  const char* name;
  const char* fixture;
  // Works on a fresh copy of the fixture, so cases do not affect each other.
  std::function<void(raw_elf&)> patch;
  outcome expect;
  // For recognised files this is fault_none and is not compared.
  ofl_fault error;         // for refused files: what format recognition reports
  // Matched as a part of the format string, before any arguments are filled in.
  const char* report;      // a format the reporter must have received, or none
  // Null gives an empty function, and the test then makes no further checks.
  std::function<void(opened&)> check;
};
void PrintTo(const patch_case& c, std::ostream* os) { *os << c.name; }


// Numeric offsets in the patches are fields of the ELF32 header: 18 machine, 32 section header
// offset, 36 flags, 44 program header count, 46 section header entry size, 48 section count and 50
// the index of the name table.
const patch_case cases[] = {
    // Header checks.
    {"ShorterThanTheHeader", "freestanding_le.o", [](raw_elf& r) { r.bytes.resize(51); }, outcome::refused,
     fault_unrecognised, nullptr, nullptr},
    {"BadMagic", "freestanding_le.o", [](raw_elf& r) { r.bytes[1] = 'e'; }, outcome::refused, fault_unrecognised,
     nullptr, nullptr},
    {"SixtyFourBitClass", "freestanding_le.o", [](raw_elf& r) { r.bytes[4] = 2; }, outcome::refused, fault_unrecognised,
     nullptr, nullptr},
    {"IdentificationVersionZero", "freestanding_le.o", [](raw_elf& r) { r.bytes[6] = 0; }, outcome::refused,
     fault_unrecognised, nullptr, nullptr},
    {"UnknownDataEncoding", "freestanding_le.o", [](raw_elf& r) { r.bytes[5] = 3; }, outcome::refused,
     fault_unrecognised, nullptr, nullptr},
    {"RelocatableWithoutSectionHeaders", "freestanding_le.o", [](raw_elf& r) { r.put32(32, 0); }, outcome::refused,
     fault_unrecognised, nullptr, nullptr},
    {"SectionHeaderEntrySize", "freestanding_le.o", [](raw_elf& r) { r.put16(46, 39); }, outcome::refused,
     fault_unrecognised, nullptr, nullptr},
    {"SectionCountWithoutTable", "load_address_le.elf", [](raw_elf& r) { r.put32(32, 0); }, outcome::refused,
     fault_unrecognised, nullptr, nullptr},
    {"ExecutableWithoutSectionHeaders", "load_address_le.elf",
     [](raw_elf& r) {
       // The offset, the count and the name table index are cleared together. Clearing the offset
       // alone leaves a count without a table, which the case before this one expects to be
       // refused.
       r.put32(32, 0);
       r.put16(48, 0);
       r.put16(50, 0);
     },
     outcome::recognised, fault_none, nullptr,
     [](opened& d) {
       EXPECT_EQ(d->num_sections, 0u);
       // The entry address comes from the ELF header, so it survives the loss of the section
       // headers.
       EXPECT_EQ(d->entry_address, 0x8024u);
     }},

    // Machines: machine 3 belongs to the generic vector of the file's byte order.
    {"OtherMachineLittleEndian", "freestanding_le.o", [](raw_elf& r) { r.put16(18, 3); }, outcome::recognised,
     fault_none, nullptr,
     [](opened& d) {
       EXPECT_STREQ(d->target->vector_name, "elf32-little");
       // The generic vector claims no architecture, yet the sections are read as usual.
       EXPECT_EQ(ofl_arch_family_of(d.get()), 0u);
       EXPECT_NE(d.section(".text"), nullptr);
     }},
    {"OtherMachineBigEndian", "freestanding_be.o", [](raw_elf& r) { r.put16(18, 3); }, outcome::recognised, fault_none,
     nullptr, [](opened& d) { EXPECT_STREQ(d->target->vector_name, "elf32-big"); }},

    // Extended numbering and the bounds of the section-header table.
    {"ZeroCountAndZeroInHeaderZero", "freestanding_le.o", [](raw_elf& r) { r.put16(48, 0); }, outcome::refused,
     fault_unrecognised, nullptr, nullptr},
    {"CountAboveTheLimit", "freestanding_le.o",
     [](raw_elf& r) {
       // A count of 0 in the ELF header sends the reader to the size field of section header 0 for
       // the real number. The value there is one more than in TableOffsetWrapsRound, and the two
       // cases differ in their error: this count is refused as such, the other file as too short.
       r.put16(48, 0);
       r.put32(r.section_header(0) + sh_size, 0x4ec4ec5);
     },
     outcome::refused, fault_unrecognised, nullptr, nullptr},
    {"LastSectionHeaderBeyondTheFile", "freestanding_le.o", [](raw_elf& r) { r.put16(48, 60000); }, outcome::refused,
     fault_short_file, nullptr, nullptr},
    {"TableOffsetWrapsRound", "freestanding_le.o",
     [](raw_elf& r) {
       r.put16(48, 0);
       // section_header() reads the table's offset from the file, so header 0 has to be patched
       // before that offset is overwritten on the next line.
       r.put32(r.section_header(0) + sh_size, 0x4ec4ec4);
       r.put32(32, 0x7ffffff0);
     },
     outcome::refused, fault_short_file, nullptr, nullptr},
    {"LinkBeyondTheCount", "freestanding_le.o", [](raw_elf& r) { r.put32(field(r, ".text", sh_link), 18); },
     outcome::refused, fault_unrecognised, nullptr, nullptr},
    {"ReservedLink", "freestanding_le.o", [](raw_elf& r) { r.put32(field(r, ".text", sh_link), 0xff00); },
     outcome::refused, fault_unrecognised, nullptr, nullptr},
    {"RelocationInfoBeyondTheCount", "freestanding_le.o",
     [](raw_elf& r) { r.put32(field(r, ".rel.text", sh_info), 18); }, outcome::refused, fault_unrecognised, nullptr,
     nullptr},
    {"CorruptStringTableIndex", "freestanding_le.o", [](raw_elf& r) { r.put16(50, 18); }, outcome::recognised,
     fault_none, "has a corrupt string table index", [](opened& d) { EXPECT_EQ(d->num_sections, 0u); }},

    // Program headers: a count the file cannot hold is refused before the
    // table is allocated.
    {"ProgramHeaderTableBeyondTheFile", "load_address_le.elf", [](raw_elf& r) { r.put16(44, 0xfff0); },
     outcome::refused, fault_short_file, nullptr, nullptr},
    {"ExtendedProgramHeaderCountAboveTheCap", "load_address_le.elf",
     [](raw_elf& r) {
       // The value 0xffff says that the real count is in the info field of section header 0. With
       // 32 bytes to a header, 0x8000000 of them take exactly 2^32 bytes, which is 0 in 32 bits.
       r.put16(44, 0xffff);
       r.put32(r.section_header(0) + sh_info, 0x8000000);
     },
     outcome::refused, fault_unrecognised, nullptr, nullptr},
    {"UnpagedWhenOneSectionIsOffPage", "load_address_le.elf",
     [](raw_elf& r) { r.put32(field(r, ".text", sh_addr), 0x8028); }, outcome::recognised, fault_none, nullptr,
     [](opened& d) { EXPECT_EQ(d->file_flags & file_demand_paged, 0u); }},
    {"PagedWhenSectionsAreCongruent", "load_address_le.elf", [](raw_elf&) {}, outcome::recognised, fault_none, nullptr,
     [](opened& d) { EXPECT_NE(d->file_flags & file_demand_paged, 0u); }},
    {"AllPhysicalAddressesZero", "load_address_le.elf",
     [](raw_elf& r) {
       // Clears the address in every program header, because the case needs a file in which none
       // gives a physical address.
       for (uint32_t i = 0; i < r.phnum(); ++i) r.put32(r.program_header(i) + ph_paddr, 0);
     },
     outcome::recognised, fault_none, nullptr,
     [](opened& d) { EXPECT_EQ(d.section(".data")->load_address, 0x40000u); }},

    // Section types.
    {"UnknownSectionType", "freestanding_le.o", [](raw_elf& r) { r.put32(field(r, ".comment", sh_type), 12); },
     outcome::refused, fault_unrecognised, "don't know how to handle section", nullptr},
    {"OtherProcessorSectionType", "freestanding_le.o",
     [](raw_elf& r) { r.put32(field(r, ".comment", sh_type), 0x70000004); }, outcome::refused, fault_unrecognised,
     "don't know how to handle processor specific section", nullptr},
    {"OsSpecificSectionNeedingHandling", "freestanding_le.o",
     [](raw_elf& r) {
       r.put32(field(r, ".comment", sh_type), 0x60000001);
       r.put32(field(r, ".comment", sh_flags), 0x100);
     },
     outcome::refused, fault_unrecognised, "don't know how to handle OS specific section", nullptr},
    {"AllocatedApplicationSection", "freestanding_le.o",
     [](raw_elf& r) { r.put32(field(r, ".data", sh_type), 0x80000001); }, outcome::refused, fault_unrecognised,
     "allocated, application specific section", nullptr},
    {"UnallocatedApplicationSection", "freestanding_le.o",
     [](raw_elf& r) { r.put32(field(r, ".comment", sh_type), 0x80000001); }, outcome::recognised, fault_none, nullptr,
     [](opened& d) { EXPECT_NE(d.section(".comment"), nullptr); }},
    {"SymbolEntrySize", "freestanding_le.o", [](raw_elf& r) { r.put32(field(r, ".symtab", sh_entsize), 12); },
     outcome::refused, fault_unrecognised, nullptr, nullptr},
    {"SymbolInfoBeyondTheTable", "freestanding_le.o", [](raw_elf& r) { r.put32(field(r, ".symtab", sh_info), 1000); },
     outcome::refused, fault_unrecognised, nullptr, nullptr},
    {"RelocationEntrySize", "freestanding_le.o", [](raw_elf& r) { r.put32(field(r, ".rel.text", sh_entsize), 12); },
     outcome::refused, fault_unrecognised, nullptr, nullptr},
    {"SectionNameOffsetBeyondItsTable", "freestanding_le.o",
     [](raw_elf& r) { r.put32(field(r, ".comment", sh_name), 0x10000); }, outcome::refused, fault_unrecognised,
     "invalid string offset", nullptr},
    {"StringTableBeyondTheFile", "freestanding_le.o",
     [](raw_elf& r) { r.put32(r.section_header(r.shstrndx()) + sh_size, 0xfffffff0); }, outcome::refused,
     fault_short_file, nullptr, nullptr},
    {"StringTablesLinkedToEachOther", "freestanding_le.o",
     [](raw_elf& r) {
       // Two sections become string tables whose links point at each other. Following links
       // without remembering which headers are already being loaded would go round for ever; the
       // test expects both sections to be made.
       uint32_t a = r.section_index(".comment"), b = r.section_index(".note.GNU-stack");
       r.put32(r.section_header(a) + sh_type, 3);
       r.put32(r.section_header(b) + sh_type, 3);
       r.put32(r.section_header(a) + sh_link, b);
       r.put32(r.section_header(b) + sh_link, a);
     },
     outcome::recognised, fault_none, nullptr,
     [](opened& d) {
       EXPECT_NE(d.section(".comment"), nullptr);
       EXPECT_NE(d.section(".note.GNU-stack"), nullptr);
     }},
    {"StringTableLinkedToItself", "freestanding_le.o",
     [](raw_elf& r) {
       uint32_t a = r.section_index(".comment");
       r.put32(r.section_header(a) + sh_type, 3);
       // A table that names itself is refused, unlike the loop of two tables above.
       r.put32(r.section_header(a) + sh_link, a);
     },
     outcome::refused, fault_unrecognised, nullptr, nullptr},
    {"EmptySectionNameTable", "freestanding_le.o",
     [](raw_elf& r) { r.put32(r.section_header(r.shstrndx()) + sh_size, 0); }, outcome::refused, fault_unrecognised,
     nullptr, nullptr},
    {"SecondRelocationSectionOfOneSection", "freestanding_le.o",
     [](raw_elf& r) { r.put32(field(r, ".rel.ARM.exidx", sh_info), r.section_index(".text")); }, outcome::recognised,
     fault_none, nullptr,
     [](opened& d) {
       section_record* text = d.section(".text");
       // The relocations meant for .ARM.exidx now name .text as their target, so .text has two
       // relocation sections. Its total is the sum of both, 4 + 2 = 6, and the second header is
       // kept in rel_hdr2.
       EXPECT_EQ(text->reloc_total, 4u + 2u);
       EXPECT_NE(elf_section_data(text)->rel_hdr2, nullptr);
       // The section that lost its relocations must not be marked as having any.
       EXPECT_EQ(d.section(".ARM.exidx")->attributes & sec_relocs, 0u);
     }},
    {"RelocationsAgainstDynamicSymbols", "freestanding_le.o",
     [](raw_elf& r) { r.put32(field(r, ".symtab", sh_type), elf::sht_dynsym); }, outcome::recognised, fault_none,
     nullptr,
     [](opened& d) {
       // With its symbol table turned into a dynamic one, .rel.text is no longer attached to .text
       // as relocations but appears as a section of its own.
       EXPECT_NE(d.section(".rel.text"), nullptr);
       EXPECT_EQ(d.section(".text")->attributes & sec_relocs, 0u);
     }},
    {"LinkOrderToASectionlessHeader", "freestanding_le.o",
     [](raw_elf& r) { r.put32(field(r, ".ARM.exidx", sh_link), r.section_index(".rel.text")); }, outcome::refused,
     fault_unrecognised, "is incorrect", nullptr},

    // Attributes from names.
    {"LinkOnceName", "freestanding_le.o", [](raw_elf& r) { rename(r, ".data", ".gnu.linkonce.d.x"); },
     outcome::recognised, fault_none, nullptr,
     [](opened& d) { EXPECT_NE(d.section(".gnu.linkonce.d.x")->attributes & sec_link_once, 0u); }},
    {"AllocatedDebugName", "freestanding_le.o", [](raw_elf& r) { rename(r, ".data", ".debug_info"); },
     outcome::recognised, fault_none, nullptr,
     [](opened& d) { EXPECT_EQ(d.section(".debug_info")->attributes & sec_debugging, 0u); }},

    // Notes: shapes are checked in 64 bits, contents against the file.
    {"NoteSectionOfEightBytes", "load_address_le.elf",
     [](raw_elf& r) { r.put32(field(r, ".note.gnu.build-id", sh_size), 8); }, outcome::refused, fault_unrecognised,
     nullptr, nullptr},
    {"NoteDescriptorSizeNearFourGigabytes", "load_address_le.elf",
     [](raw_elf& r) { r.put32(r.u32(field(r, ".note.gnu.build-id", sh_offset)) + 4, 0xfffffffc); }, outcome::refused,
     fault_unrecognised, nullptr, nullptr},
    {"NoteNameSizeNearFourGigabytes", "load_address_le.elf",
     [](raw_elf& r) { r.put32(r.u32(field(r, ".note.gnu.build-id", sh_offset)), 0xfffffffd); }, outcome::refused,
     fault_unrecognised, nullptr, nullptr},
    {"NoteSectionBeyondTheFile", "load_address_le.elf",
     [](raw_elf& r) { r.put32(field(r, ".note.gnu.build-id", sh_size), 0xfffffff0); }, outcome::refused,
     fault_short_file, nullptr, nullptr},
    {"EmptyNoteSection", "load_address_le.elf", [](raw_elf& r) { r.put32(field(r, ".note.gnu.build-id", sh_size), 0); },
     outcome::recognised, fault_none, nullptr, [](opened& d) { EXPECT_EQ(elf_data(d.get())->build_id_size, 0u); }},

    // Groups.
    {"GroupEntryBeyondTheCount", "comdat_le.o",
     [](raw_elf& r) { r.put32(r.u32(field(r, ".group", sh_offset)) + 4, 500); }, outcome::refused, fault_unrecognised,
     "invalid SHT_GROUP entry", nullptr},
    {"GroupKeySymbolBeyondTheTable", "comdat_le.o", [](raw_elf& r) { r.put32(field(r, ".group", sh_info), 100000); },
     outcome::refused, fault_unrecognised, nullptr, nullptr},
    {"GroupMemberInNoGroup", "freestanding_le.o", [](raw_elf& r) { r.put32(field(r, ".data", sh_flags), 0x203); },
     outcome::recognised, fault_none, "no group info for section", nullptr},
    {"GroupContentsBeyondTheFile", "comdat_le.o",
     [](raw_elf& r) { r.put32(field(r, ".group", sh_offset), 0x7ffffff0); }, outcome::refused, fault_bad_argument,
     "Corrupt size field in group section header", nullptr},

    // The ARM machine: the Maverick flag without an architecture note.
    {"MaverickFlag", "freestanding_le.o", [](raw_elf& r) { r.put32(36, 0x800); }, outcome::recognised, fault_none,
     nullptr, [](opened& d) { EXPECT_EQ(ofl_arch_machine_of(d.get()), 11u); }},
    {"EabiFlagsAloneGiveMachineZero", "freestanding_le.o", [](raw_elf& r) { r.put32(36, 0x05000000); },
     outcome::recognised, fault_none, nullptr, [](opened& d) { EXPECT_EQ(ofl_arch_machine_of(d.get()), 0u); }},
};

// Carries one row of the table; the test body below runs once for each.
class PatchedFiles : public testing::TestWithParam<patch_case> {};

TEST_P(PatchedFiles, AreRefusedOrReadAsTheyShouldBe) {
  const patch_case& c = GetParam();
  raw_elf raw = load_raw(c.fixture);
  // The patch is applied in memory and only then written out, so the fixture on disk is never
  // touched.
  c.patch(raw);
  temp_file file(raw.bytes);
  // Installed before the file is opened, because the reports come while the constructor of opened
  // runs.
  report_capture reports;
  opened d(file.path());
  if (c.expect == outcome::refused) {
    EXPECT_FALSE(d.recognised());
    EXPECT_EQ(d.error(), c.error) << ofl_error_text(d.error());
    // Nothing of the refused file stays on the descriptor.
    EXPECT_EQ(d->num_sections, 0u);
    // The section list, the private data, the flags and the architecture must all be back at their
    // empty values, so that a failed attempt cannot influence a later one.
    EXPECT_EQ(d->first_section, nullptr);
    EXPECT_EQ(d->private_data, nullptr);
    EXPECT_EQ(d->file_flags, 0u);
    EXPECT_EQ(ofl_arch_family_of(d.get()), 0u);
  } else {
    // Stops the test here on failure, since the check below would look up sections that do not
    // exist.
    ASSERT_TRUE(d.recognised()) << ofl_error_text(d.error());
  }
  // Done for both outcomes: some files are accepted with a warning, others refused with a message.
  if (c.report != nullptr)
    EXPECT_TRUE(reports.saw(c.report)) << c.report;
  if (c.check)
    c.check(d);
}

// The row's name becomes part of the test name, so names must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Elf, PatchedFiles, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A relocatable file of n string tables, each linked to the one before it
// (chained) or to none: loading the first of a chain would walk the whole
// chain one load inside another.
std::vector<uint8_t> string_tables(uint32_t n, bool chained) {
  raw_elf raw;
  // The ELF header, n + 2 section headers and one last zero byte. The two extra headers are the
  // null header and the section-name table. For n = 8 that is 52 + 400 + 1 = 453 bytes.
  raw.bytes.assign(52 + 40 * size_t{n + 2} + 1, 0);
  // The sixth byte says little-endian, which agrees with the default of raw_elf::big that the put
  // calls below go by.
  const uint8_t ident[] = {0x7f, 'E', 'L', 'F', 1, 1, 1};
  std::memcpy(raw.bytes.data(), ident, sizeof ident);
  raw.put16(16, 1);
  raw.put16(18, 40);
  // Must be set before section_header() is used, since that reads the offset back from these
  // bytes.
  raw.put32(32, 52);
  raw.put16(40, 52);
  raw.put16(46, 40);
  // The count must fit in 16 bits; the largest file made here has 60002 headers.
  raw.put16(48, static_cast<uint16_t>(n + 2));
  raw.put16(50, 1);
  size_t names = 52 + 40 * size_t{n + 2};
  raw.put32(raw.section_header(1) + sh_type, elf::sht_strtab);
  raw.put32(raw.section_header(1) + sh_offset, static_cast<uint32_t>(names));
  // A table of one zero byte is enough, because every section has name offset 0 and so an empty
  // name.
  raw.put32(raw.section_header(1) + sh_size, 1);
  // Offset and size stay 0: the tables have no contents, and only their links matter.
  for (uint32_t i = 2; i < n + 2; ++i) {
    raw.put32(raw.section_header(i) + sh_type, elf::sht_strtab);
    // Section 2 has nothing before it to link to and ends the chain. With n = 8, section 9 links
    // to 8, 8 to 7, and so on down to 2.
    raw.put32(raw.section_header(i) + sh_link, chained && i > 2 ? i - 1 : 0);
  }
  return raw.bytes;
}

TEST(GeneratedFiles, ShortChainsOfLinkedHeadersAreReadAndLongOnesRefused) {
  temp_file short_chain(string_tables(8, true));
  opened ok(short_chain.path());
  ASSERT_TRUE(ok.recognised()) << ofl_error_text(ok.error());
  // Neither the null header nor the name table is counted as a section.
  EXPECT_EQ(ok->num_sections, 8u);
  temp_file long_chain(string_tables(60000, true));
  opened refused(long_chain.path());
  EXPECT_FALSE(refused.recognised());
  // A chain this long must end in an ordinary refusal and not in a recursion that uses up the
  // stack.
  EXPECT_EQ(refused.error(), fault_unrecognised);
  // Many unlinked string tables: each one's search for a header that links
  // to it looks only at such headers.
  temp_file many(string_tables(60000, false));
  opened read(many.path());
  ASSERT_TRUE(read.recognised());
  // The same number of tables without links is accepted, so what counts above is the depth of the
  // chain and not the number of sections.
  EXPECT_EQ(read->num_sections, 60000u);
}

}  // namespace

namespace {

// An executable of n allocated sections at 0x8000 and n loadable segments:
// the last one loads at 0x100000 what runs at 0x8000, the others hold other
// addresses, so that every section is compared with every segment.
std::vector<uint8_t> sections_and_segments(uint32_t n) {
  raw_elf raw;
  // Program headers, section headers and 16 shared data bytes follow one another. For n = 16 the
  // section headers start at 52 + 512 = 564 and the data at 564 + 720 = 1284.
  size_t phoff = 52, shoff = phoff + 32 * size_t{n}, data = shoff + 40 * size_t{n + 2};
  raw.bytes.assign(data + 16, 0);
  const uint8_t ident[] = {0x7f, 'E', 'L', 'F', 1, 1, 1};
  std::memcpy(raw.bytes.data(), ident, sizeof ident);
  raw.put16(16, 2);
  raw.put16(18, 40);
  // Both table offsets must be written before the loops, which find their headers through them.
  raw.put32(28, static_cast<uint32_t>(phoff));
  raw.put32(32, static_cast<uint32_t>(shoff));
  raw.put16(40, 52);
  raw.put16(42, 32);
  raw.put16(44, static_cast<uint16_t>(n));
  raw.put16(46, 40);
  raw.put16(48, static_cast<uint16_t>(n + 2));
  // The name table is the last section, after the null header and the n allocated ones.
  raw.put16(50, static_cast<uint16_t>(n + 1));
  for (uint32_t i = 0; i < n; ++i) {
    size_t p = raw.program_header(i);
    raw.put32(p, 1);
    // Every segment and section uses the same 16 bytes, which keeps the file small however large n
    // is.
    raw.put32(p + 4, static_cast<uint32_t>(data));
    // Only the last segment covers 0x8000, so a section finds its match after trying all n of
    // them.
    raw.put32(p + 8, i + 1 == n ? 0x8000 : 0x9000);
    raw.put32(p + 12, 0x100000);
    raw.put32(p + 16, 16);
    raw.put32(p + 20, 16);
  }
  for (uint32_t i = 1; i <= n; ++i) {
    size_t h = raw.section_header(i);
    raw.put32(h + sh_type, elf::sht_progbits);
    raw.put32(h + sh_flags, elf::shf_alloc);
    raw.put32(h + sh_addr, 0x8000);
    raw.put32(h + sh_offset, static_cast<uint32_t>(data));
    // As large as the segment, so that a section at 0x8000 lies entirely within the last one.
    raw.put32(h + sh_size, 16);
  }
  size_t names = raw.section_header(n + 1);
  raw.put32(names + sh_type, elf::sht_strtab);
  // The shared bytes are zero, so the first of them also serves as the empty name that each
  // section refers to.
  raw.put32(names + sh_offset, static_cast<uint32_t>(data));
  raw.put32(names + sh_size, 1);
  return raw.bytes;
}

TEST(GeneratedFiles, MatchingSectionsToSegmentsIsBounded) {
  temp_file few(sections_and_segments(16));
  opened small(few.path());
  ASSERT_TRUE(small.recognised()) << ofl_error_text(small.error());
  // The match gives the segment's physical address plus the section's distance from its start:
  // 0x100000 + 0.
  EXPECT_EQ(small.sections().back()->load_address, 0x100000u);
  // 9000 x 9000 comparisons: the last sections keep their run address.
  temp_file many(sections_and_segments(9000));
  opened large(many.path());
  ASSERT_TRUE(large.recognised()) << ofl_error_text(large.error());
  // The first section is still matched in the large file, so the bound takes effect only after
  // much work has been done.
  EXPECT_EQ(large.sections().front()->load_address, 0x100000u);
  // Once the limit is reached a section is left unmatched, which costs it its load address but
  // does not make the file invalid.
  EXPECT_EQ(large.sections().back()->load_address, 0x8000u);
}

TEST(GeneratedFiles, NoteSectionsSharingOneRegionAreScannedOnlySoOften) {
  // A 4 KiB run of notes appended to a program, and note section headers
  // over it: 8 of them are read, 5000 would scan it thousands of times and
  // are refused.
  for (uint32_t copies : {8u, 5000u}) {
    SCOPED_TRACE(copies);
    raw_elf raw = load_raw("load_address_le.elf");
    // The notes will start at the present end of the file, so the offset is taken before they are
    // added.
    size_t notes = raw.bytes.size();
    for (int i = 0; i < 256; ++i) {
      // A whole note of 16 bytes: a 12-byte header, the name "GNU" with its terminator, and no
      // descriptor. 256 of them make the 4096 bytes set as the section size below.
      const uint8_t note[16] = {4, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'G', 'N', 'U', 0};
      raw.bytes.insert(raw.bytes.end(), note, note + sizeof note);
    }
    uint32_t index = raw.section_index(".note.gnu.build-id");
    // An existing note header serves as the pattern, so type and flags are those of a real note
    // section and only offset and size need changing.
    std::vector<uint8_t> header(raw.bytes.begin() + static_cast<long>(raw.section_header(index)),
                                raw.bytes.begin() + static_cast<long>(raw.section_header(index) + 40));
    // Holds just one header, starting at byte 0, so the sh_ constants can be used as offsets
    // directly. The byte order is carried over for put32().
    raw_elf one{header, raw.big};
    one.put32(sh_offset, static_cast<uint32_t>(notes));
    one.put32(sh_size, 4096);
    // Read before the count is patched, because the copy of the old table below depends on it.
    uint32_t old_count = raw.shnum();
    std::vector<uint8_t> table(raw.bytes.begin() + raw.shoff(), raw.bytes.begin() + raw.shoff() + 40 * old_count);
    // The table moves to the end of the file, where it has room to grow. The old headers come
    // first and keep their indexes, so the links and the name table index remain valid.
    size_t new_shoff = raw.bytes.size();
    raw.bytes.insert(raw.bytes.end(), table.begin(), table.end());
    for (uint32_t i = 0; i < copies; ++i) raw.bytes.insert(raw.bytes.end(), one.bytes.begin(), one.bytes.end());
    // Changed only after the old table has been copied, since shoff() would otherwise lead to the
    // new one.
    raw.put32(32, static_cast<uint32_t>(new_shoff));
    raw.put16(48, static_cast<uint16_t>(old_count + copies));
    temp_file file(raw.bytes);
    opened d(file.path());
    // 8 headers ask for 8 x 4096 bytes to be scanned, about 32 KiB. With 5000 it would be about 20
    // million bytes from a region of 4096, although no single header is wrong.
    EXPECT_EQ(d.recognised(), copies == 8u) << ofl_error_text(d.error());
    if (copies != 8u)
      EXPECT_EQ(d.error(), fault_unrecognised);
  }
}

}  // namespace
