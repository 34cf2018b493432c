// The ARM back end: machine numbers from architecture notes and the Maverick
// flag, the architecture records' compatibility and name rules, the machine
// merge, mapping symbols, Thumb function symbols, the section registry and
// the small section and header hooks.
#include <gtest/gtest.h>

#include <cstring>

#include "elf_test_support.h"
#include "ofl/elf/arm/arm.h"
#include "ofl/elf/elf.h"

using namespace elf_test;

namespace {

// Prebuilt objects are opened through `opened`, checked for recognition, and then passed to the
// ARM hooks directly. Where a test needs an unusual file, the bytes of a fixture are loaded into
// raw_elf, patched, and written to a temp_file before opening, so the change goes through the
// whole recognition path. Machine numbers double as indexes into arm_arch_records, so one number
// gives both the expected machine and the expected name. The section registry is global and its
// cache moves as sections are looked up, so the registry tests depend on the order of their calls.
TEST(ArmMachine, EachArchitectureNoteNamesItsMachine) {
  // Machine 0 is the unknown machine, so the numbers that a note can name start at 1.
  for (uint32_t machine = 1; machine <= 13; ++machine) {
    SCOPED_TRACE(machine);
    opened d(fixture_path("arch_note_" + std::to_string(machine) + ".o"));
    ASSERT_TRUE(d.recognised());
    EXPECT_EQ(ofl_arch_machine_of(d.get()), machine);
    EXPECT_STREQ(ofl_arch_display_name(d.get()), arm_arch_records[machine].display_name);
  }
  opened be(fixture_path("arch_note_be_10.o"));
  ASSERT_TRUE(be.recognised());
  // The target is checked as well as the machine: the note's size words are stored in the file's
  // byte order, so it must be read as big-endian to give 10.
  EXPECT_EQ(be->target, &elf32_bigarm_vector);
  EXPECT_EQ(ofl_arch_machine_of(be.get()), 10u);
}

// Patches of the XScale note object: the note is compared exactly, its
// shape is checked, and it wins over the Maverick flag.
struct note_patch {
  const char* name;
  // Edits the file image in place; note is the file offset of the note's first byte. From there
  // the name size is at 0, the description size at 4, the name at 12 and the description at 20.
  void (*patch)(raw_elf&, size_t note);
  uint32_t machine;
};
// Lets googletest print a failing parameter by its name instead of as raw bytes.
void PrintTo(const note_patch& c, std::ostream* os) { *os << c.name; }


const note_patch note_patches[] = {
    {"AsAssembled", [](raw_elf&, size_t) {}, 10},
    {"LowerCaseName",
     [](raw_elf& r, size_t n) {
       // Turns "XScale" into "xscale". The architecture names accepted from users ignore case, but
       // note text does not, so no machine is found.
       r.bytes[n + 20] = 'x';
       r.bytes[n + 21] = 's';
     },
     0},
    {"LowerCaseNameWithMaverickFlag",
     [](raw_elf& r, size_t n) {
       r.bytes[n + 20] = 'x';
       r.bytes[n + 21] = 's';
       // Offset 36 is the flags word of the 32-bit ELF header, and 0x800 is the Maverick flag.
       // With the note unmatched, the flag decides and gives machine 11.
       r.put32(36, 0x800);
     },
     11},
    {"NoteWinsOverMaverickFlag", [](raw_elf& r, size_t) { r.put32(36, 0x05000800); }, 10},
    {"NameSizeSeven", [](raw_elf& r, size_t n) { r.put32(n, 7); }, 0},
    {"NoBlankAfterArch", [](raw_elf& r, size_t n) { r.bytes[n + 17] = 0; }, 0},
    {"DescriptionWithoutNul",
     [](raw_elf& r, size_t n) {
       // The description grows from 7 bytes to 8, filling its padded space exactly. The sizes stay
       // valid, so only the lack of a terminating NUL can cause the refusal.
       r.put32(n + 4, 8);
       std::memcpy(&r.bytes[n + 20], "XScaleXS", 8);
     },
     0},
};

class ArmNotes : public testing::TestWithParam<note_patch> {};

TEST_P(ArmNotes, GiveTheMachine) {
  raw_elf raw = load_raw("arch_note_10.o");
  // Offset 16 in a 32-bit section header holds the section's file offset, which turns the section
  // into a position in raw.bytes.
  size_t note = raw.u32(raw.section_header(raw.section_index(".note.gnu.arm.ident")) + 16);
  GetParam().patch(raw, note);
  temp_file file(raw.bytes);
  opened d(file.path());
  ASSERT_TRUE(d.recognised()) << ofl_error_text(d.error());
  EXPECT_EQ(ofl_arch_machine_of(d.get()), GetParam().machine);
}

// The names become test name suffixes, so each must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Elf, ArmNotes, testing::ValuesIn(note_patches),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ArmMachine, NoteRefresh) {
  // A note that already names the machine is left alone; another machine's
  // name needs a write, which a file open for reading refuses.
  opened d(fixture_path("arch_note_prog.elf"));
  ASSERT_TRUE(d.recognised());
  EXPECT_TRUE(ofl_arm_arch_note_refresh(d.get(), ".note.gnu.arm.ident"));
  // A file without the note section has nothing to refresh, which counts as success.
  EXPECT_TRUE(ofl_arm_arch_note_refresh(d.get(), ".no.such.note"));
  report_capture reports;
  ofl_default_arch_select(d.get(), arch_family_arm, 0);  // "unknown" does not fit "iWMMXt"
  // Fails before any write is tried: "unknown" needs 8 bytes with its NUL, while "iWMMXt" takes 7.
  // That is why nothing is reported, unlike the failed write for machine 5 below.
  EXPECT_FALSE(ofl_arm_arch_note_refresh(d.get(), ".note.gnu.arm.ident"));
  // Must stay ahead of the second refresh, because the same capture collects that call's report.
  EXPECT_TRUE(reports.formats().empty());
  ofl_default_arch_select(d.get(), arch_family_arm, 5);
  EXPECT_FALSE(ofl_arm_arch_note_refresh(d.get(), ".note.gnu.arm.ident"));
  EXPECT_TRUE(reports.saw("unable to update contents of %s section"));
}

TEST(ArmMachine, NoteParserChecksSizesFirst) {
  opened d(fixture_path("arch_note_10.o"));
  ASSERT_TRUE(d.recognised());
  // A little-endian note: name size 8, description size 7, type 1, then the padded name "arch: "
  // and "XScale" with its NUL and one byte of padding.
  uint8_t note[28] = {8,   0,   0,   0,   7, 0, 0,   0,   1,   0,   0,   0,   'a', 'r',
                      'c', 'h', ':', ' ', 0, 0, 'X', 'S', 'c', 'a', 'l', 'e', 0,   0};
  const uint8_t* description = nullptr;
  EXPECT_TRUE(arm_arch_note_parse(d.get(), note, sizeof note, &description));
  // The result points into the caller's buffer, past the 12-byte header and the 8-byte name, so it
  // lives only as long as that buffer.
  EXPECT_EQ(description, note + 20);
  // The header, name and description need 12 + 8 + 7 = 27 bytes, so 26 is one short. The 11 below
  // cannot hold even the three size and type words.
  EXPECT_FALSE(arm_arch_note_parse(d.get(), note, 26, &description));
  EXPECT_FALSE(arm_arch_note_parse(d.get(), note, 11, &description));
  // With a description size of 0xffffffff, 12 + 8 + size wraps to 19, which would seem to fit in
  // 28 bytes.
  note[4] = 0xff, note[5] = 0xff, note[6] = 0xff, note[7] = 0xff;  // a sum that wraps 32 bits
  EXPECT_FALSE(arm_arch_note_parse(d.get(), note, sizeof note, &description));
}

TEST(ArmMachine, MergeOfTwoFiles) {
  opened in(fixture_path("arch_note_9.o"));
  opened out(fixture_path("arch_note_5.o"));
  ASSERT_TRUE(in.recognised() && out.recognised());
  // An unknown input makes the output unknown, and an unknown output takes the input's machine.
  // Otherwise the higher number wins, as 9 does from either side of 5. Machine 11 does not mix
  // with 10 or 12, and a refused merge leaves the output's machine unchanged.
  struct row {
    uint32_t in, out;
    bool ok;
    uint32_t result;
  } rows[] = {{0, 9, true, 0}, {9, 0, true, 9},     {5, 9, true, 9},     {9, 5, true, 9},
              {7, 7, true, 7}, {11, 12, false, 12}, {10, 11, false, 11}, {11, 5, true, 11}};
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.in) + " into " + std::to_string(r.out));
    // Both machines are set again for each row, because a successful merge changes the output file
    // and would otherwise leak into the next row.
    ofl_default_arch_select(in.get(), arch_family_arm, r.in);
    ofl_default_arch_select(out.get(), arch_family_arm, r.out);
    report_capture reports;
    EXPECT_EQ(ofl_arm_machine_reconcile(in.get(), out.get()), r.ok);
    EXPECT_EQ(ofl_arch_machine_of(out.get()), r.result);
    if (!r.ok) {
      EXPECT_EQ(ofl_last_error(), fault_bad_format);
      // Both refused rows expect the same wording, whichever side is the EP9312.
      EXPECT_TRUE(reports.saw("is compiled for the EP9312, whereas %B is compiled for XScale"));
    }
  }
}

TEST(ArmRecords, CompatibilityAndNames) {
  const arch_record* r = arm_arch_records;
  // Two ARM records are compatible in either order, and the one with the higher machine number is
  // returned. A record of another architecture gives null.
  EXPECT_EQ(arm_arch_compatible(&r[5], &r[9]), &r[9]);
  EXPECT_EQ(arm_arch_compatible(&r[9], &r[9]), &r[9]);
  EXPECT_EQ(arm_arch_compatible(&r[0], &r[6]), &r[6]);
  EXPECT_EQ(arm_arch_compatible(&r[6], &r[0]), &r[6]);
  EXPECT_EQ(arm_arch_compatible(&r[3], &unknown_arch_record), nullptr);
  for (uint32_t m = 0; m < arm_machine_count; ++m) {
    EXPECT_EQ(r[m].machine, m);
    // The records form one chain in machine order, ending in null, and only the first is the
    // default.
    EXPECT_EQ(r[m].next_variant, m + 1 < arm_machine_count ? &r[m + 1] : nullptr);
    EXPECT_EQ(r[m].is_default, m == 0);
  }
  struct row {
    const char* text;
    uint32_t machine;  // the one record it names
  } rows[] = {{"ArMv5TE", 9}, {"arm9", 5}, {"strongarm", 5}, {"arm7tdmi", 6}, {"ARM", 0},
              {"xscale", 10}, {"arm3", 2}, {"iwmmxt2", 13},  {"arm920t", 6}};
  // Each text is tried against the whole table, so a name that matches a second record fails too.
  // Processor names lead to their architecture's record: "arm9" gives 5 but "arm920t" gives 6.
  for (const row& x : rows)
    for (uint32_t m = 0; m < arm_machine_count; ++m)
      EXPECT_EQ(arm_arch_name_matches(&r[m], x.text), m == x.machine) << x.text << " on " << m;
  EXPECT_EQ(ofl_arch_from_string("arm7tdmi"), &r[6]);
}

TEST(ArmSymbols, MappingSymbolClasses) {
  // The mask selects the accepted classes: bit 1 covers $a, $t and $d, bit 2 covers $m and $p, and
  // bit 4 covers other letters such as $x. The letter must be lower case and be followed by the
  // end of the name or a dot, so "$ab" fails even with all three bits set.
  struct row {
    const char* name;
    uint32_t mask;
    bool result;
  } rows[] = {{"$a", 1, true},   {"$t.foo", 1, true}, {"$d", 7, true},   {"$m", 1, false}, {"$m", 2, true},
              {"$x.1", 4, true}, {"$x", 1, false},    {"$ab", 7, false}, {"$A", 7, false}, {"a", 7, false},
              {"$", 7, false},   {nullptr, 7, false}, {"$p", 2, true}};
  for (const row& r : rows)
    EXPECT_EQ(ofl_arm_mapping_symbol_class(r.name, r.mask), r.result) << (r.name ? r.name : "(none)") << " " << r.mask;
}

TEST(ArmSymbols, ThumbFunctionsReadAndWritten) {
  opened d(fixture_path("freestanding_le.o"));
  ASSERT_TRUE(d.recognised());
  // Value 0x8001 of a function: Thumb (type 13) at 0x8000, and back.
  uint8_t external[16] = {};
  // The info byte holds the binding in its high four bits and the type in its low four, here
  // global and function. The odd value marks Thumb code.
  elf_internal_symbol in{0x8001, 4, 1, (1 << 4) | 2, 0, 2};
  ofl_elf32_swap_symbol_out(d.get(), &in, external, nullptr);
  elf_internal_symbol read{};
  ASSERT_TRUE(elf32_arm_symbol_read(d.get(), external, nullptr, &read));
  EXPECT_EQ(read.info, (1 << 4) | 13);
  EXPECT_EQ(read.value, 0x8000u);
  uint8_t again[16];
  // Writing puts bit 0 back into the value and turns type 13 into 2, so all 16 bytes match the
  // original entry.
  elf32_arm_symbol_write(d.get(), &read, again, nullptr);
  EXPECT_EQ(0, std::memcmp(external, again, sizeof again));
  // Undefined Thumb function: type 2, value unchanged.
  elf_internal_symbol undefined{0x100, 0, 1, (1 << 4) | 13, 0, 0};
  elf32_arm_symbol_write(d.get(), &undefined, again, nullptr);
  // Byte 12 of an external symbol is its info byte, and the value starts at byte 4. The value
  // 0x100 stays even because an undefined symbol has no address to mark.
  EXPECT_EQ(again[12], (1 << 4) | 2);
  EXPECT_EQ(again[4], 0x00);
  EXPECT_EQ(again[5], 0x01);
  // Type 13 is kept whatever type is offered. Type 15 below is kept too, except when the offered
  // type is 1 or 6, which then replaces it.
  EXPECT_EQ(elf32_arm_symbol_type_adjust(&read, 1), 13);
  elf_internal_symbol half{0, 0, 0, 15, 0, 1};
  EXPECT_EQ(elf32_arm_symbol_type_adjust(&half, 0), 15);
  EXPECT_EQ(elf32_arm_symbol_type_adjust(&half, 1), 1);
  EXPECT_EQ(elf32_arm_symbol_type_adjust(&half, 6), 6);
  EXPECT_TRUE(elf32_arm_function_kind_test(13));
  EXPECT_FALSE(elf32_arm_function_kind_test(10));
}

TEST(ArmSymbols, ExtendedSectionIndexes) {
  opened d(fixture_path("freestanding_le.o"));
  ASSERT_TRUE(d.recognised());
  uint8_t external[16], word[4];
  // 0x12345 does not fit the 16-bit index field. The field gets the escape value 0xffff and the
  // real index goes into the separate word.
  elf_internal_symbol in{0, 0, 0, 0, 0, 0x12345};
  ofl_elf32_swap_symbol_out(d.get(), &in, external, word);
  EXPECT_EQ(external[14], 0xff);
  EXPECT_EQ(external[15], 0xff);
  elf_internal_symbol out{};
  // The escape value without its extra word cannot be resolved, so the read fails instead of
  // returning 0xffff as an index.
  EXPECT_FALSE(elf32_read_symbol_entry(d.get(), external, nullptr, &out));
  ASSERT_TRUE(elf32_read_symbol_entry(d.get(), external, word, &out));
  EXPECT_EQ(out.shndx, 0x12345u);
  // A reserved index is written in its 16-bit form, 0xfff1, needs no extra word, and comes back as
  // the internal constant.
  elf_internal_symbol abs{0, 0, 0, 0, 0, static_cast<uint32_t>(elf::shn_abs_internal)};
  ofl_elf32_swap_symbol_out(d.get(), &abs, external, nullptr);
  EXPECT_EQ(external[14], 0xf1);
  ASSERT_TRUE(elf32_read_symbol_entry(d.get(), external, nullptr, &out));
  EXPECT_EQ(static_cast<int32_t>(out.shndx), elf::shn_abs_internal);
}

TEST(ArmSections, RegistryFindsSectionsInCreationOrderAtTheFirstTest) {
  opened d(fixture_path("relocatable_le.o"));
  ASSERT_TRUE(d.recognised());
  std::vector<section_record*> sections = d.sections();
  ASSERT_GT(sections.size(), 3u);
  // This first lookup leaves the cache on the section created next, which the loop relies on from
  // its first pass.
  arm_section_info_find(sections[0]);
  for (size_t i = 1; i < sections.size(); ++i) {
    ASSERT_NE(arm_section_registry.cache, nullptr);
    // Checked before the lookup, since the lookup itself moves the cache on.
    EXPECT_EQ(arm_section_registry.cache->section, sections[i]);
    EXPECT_EQ(arm_section_info_find(sections[i]), elf_section_data(sections[i]));
  }
  arm_section_info_unregister(sections[1]);
  // Removing one entry must unlink only that entry; its neighbour is still found.
  EXPECT_EQ(arm_section_info_find(sections[1]), nullptr);
  EXPECT_NE(arm_section_info_find(sections[2]), nullptr);
}

TEST(ArmSections, MappingSymbolMaps) {
  opened d(fixture_path("freestanding_le.o"));
  ASSERT_TRUE(d.recognised());
  arm_mapping_maps_build(d.get());
  auto* text = arm_section_info_find(d.section(".text"));
  ASSERT_NE(text, nullptr);
  ASSERT_GT(text->map_count, 0u);
  EXPECT_LE(text->map_count, text->map_capacity);
  // The checks below need address order, which sorting with the map's own comparison function
  // gives.
  std::qsort(text->map, text->map_count, sizeof *text->map, arm_mapping_entry_order);
  EXPECT_EQ(text->map[0].address, 0u);
  EXPECT_EQ(text->map[0].type, 'a');
  for (uint32_t i = 1; i < text->map_count; ++i) EXPECT_LE(text->map[i - 1].address, text->map[i].address);
}

TEST(ArmSections, HooksOnHeaders) {
  opened d(fixture_path("freestanding_le.o"));
  ASSERT_TRUE(d.recognised());
  elf_section_header h{};
  h.type = 0x70000004;
  EXPECT_FALSE(elf32_arm_vendor_section_accept(d.get(), &h, "x", 1));
  uint32_t attributes = 0;
  h.type = elf::sht_note;
  elf32_arm_note_attr_bits(&attributes, &h);
  EXPECT_EQ(attributes, 0xe0000u);
  // The first two names carry the prefixes of exception index sections. The third differs from a
  // prefix only in its last letter, so its header must stay as it was.
  for (const char* name : {".ARM.exidx.text.f", ".gnu.linkonce.armexidx.f", ".ARM.exidy"}) {
    section_record s{};
    s.section_name = name;
    elf_section_header out{};
    out.type = elf::sht_progbits;
    elf32_arm_exidx_header_type(d.get(), &out, &s);
    bool exidx = std::strcmp(name, ".ARM.exidy") != 0;
    EXPECT_EQ(out.type, exidx ? 0x70000001u : elf::sht_progbits) << name;
    EXPECT_EQ(out.flags, exidx ? elf::shf_link_order : 0u) << name;
  }
  elf_file_header& header = elf_data(d.get())->header;
  header.flags = 0;
  elf32_arm_header_finish(d.get(), nullptr);
  // ident[7] is the OS/ABI byte. It becomes 97 when the top byte of the flags, the EABI version,
  // is 0, and 0 for version 5.
  EXPECT_EQ(header.ident[7], 97);
  header.flags = 0x05000000;
  elf32_arm_header_finish(d.get(), nullptr);
  EXPECT_EQ(header.ident[7], 0);
  EXPECT_EQ(elf32_arm_extra_phdr_count(d.get(), nullptr), 1);
}

TEST(ArmAttributes, ArgumentTypesAndWritingOrder) {
  // Type bit 1 means a number and bit 2 a text, so tag 32 has both; tag 64 adds bit 4, which has
  // it written even when zero. Below 32 only tags 4 and 5 are texts. From 33 on, odd tags are
  // texts and even ones numbers.
  struct row {
    int tag, type;
  } types[] = {{4, 2}, {5, 2}, {6, 1}, {32, 3}, {33, 2}, {34, 1}, {64, 5}, {65, 2}, {67, 2}, {70, 1}, {31, 1}};
  for (const row& r : types) EXPECT_EQ(elf32_arm_attr_type(r.tag), r.type) << r.tag;
  std::vector<int> order;
  // Maps writing positions to tags: 4 gives 67, 5 gives 64, 6 to 65 give the position minus 2, 66
  // and 67 give 65 and 66, and the last three map to themselves. Each tag from 4 to 70 appears
  // once.
  for (int p = 4; p <= 70; ++p) order.push_back(elf32_arm_attr_write_order(p));
  std::vector<int> expected = {67, 64};
  for (int t = 4; t <= 63; ++t) expected.push_back(t);
  for (int t : {65, 66, 68, 69, 70}) expected.push_back(t);
  EXPECT_EQ(order, expected);
}

}  // namespace

namespace {

TEST(ArmSections, RefusedFilesLeaveNothingInTheRegistry) {
  // A file refused after its sections were made (a link-order link to a
  // header without a section) takes its registry entries with it.
  raw_elf raw = load_raw("freestanding_le.o");
  // Offset 24 of a section header is its link field. The relocation header it now names has no
  // section of its own, so the link cannot be resolved.
  raw.put32(raw.section_header(raw.section_index(".ARM.exidx")) + 24, raw.section_index(".rel.text"));
  temp_file file(raw.bytes);
  // Taken before the open, because recognition itself adds entries to the registry.
  arm_section_node* before = arm_section_registry.head;
  opened d(file.path());
  ASSERT_FALSE(d.recognised());
  EXPECT_EQ(arm_section_registry.head, before);
}

}  // namespace
