// Every ARM file that the test build makes is opened the way the simulator
// opens its program and compared, field by field, with what llvm-readelf and
// llvm-objdump say about it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "elf_test_support.h"
#include "ofl/elf/arm/arm.h"
#include "ofl/elf/elf.h"

using namespace elf_test;

namespace {

// Opens ELF files through the library and checks the resulting descriptor against an independent
// account of the same bytes. Rows of fixture_case feed one parameterised test, which loads the
// reference reading, recognises the file, then compares header, relocations, sections, groups,
// build identifier and attributes in turn. The later tests choose a vector by name, read section
// contents, take a section count beyond the usual limit, and sweep the build's linked programs
// using header fields read straight from the raw bytes. Recognition has to succeed first, since
// the sections and ELF data examined afterwards come from it.
struct fixture_case {
  const char* file;
  uint32_t machine;
  bool arm = true;  // else a machine for the generic vectors
};

const fixture_case fixtures[] = {
    {"hello_le.elf", 0},      {"hello_thumb.elf", 0},     {"hello_v6.elf", 0},        {"free_be.elf", 0},
    {"free_be_thumb.elf", 0}, {"load_address_le.elf", 0}, {"load_address_be.elf", 0}, {"freestanding_le.o", 0},
    {"freestanding_be.o", 0}, {"comdat_le.o", 0},         {"comdat_be.o", 0},         {"relocatable_le.o", 0},
    {"relocatable_be.o", 0},  {"arch_note_prog.elf", 12}, {"other_i386.o", 0, false}, {"other_powerpc.o", 0, false},
};

// Section types for which the reader makes no section: tables it records
// (symbols, strings) and relocations, which belong to the section they apply
// to.
bool makes_section(const std::string& type) {
  return type != "SYMTAB" && type != "STRTAB" && type != "REL" && type != "RELA" && type != "SYMTAB_SHNDX";
}

// Alignments 0 and 1 both give 0, as ELF treats both as unaligned; 8 gives 3, and a value that is
// no power of two rounds down, so 12 also gives 3.
uint32_t log2_floor(uint32_t v) {
  uint32_t n = 0;
  while (v > 1) {
    v >>= 1;
    ++n;
  }
  return n;
}

class Fixtures : public testing::TestWithParam<fixture_case> {};

TEST_P(Fixtures, MatchTheLlvmTools) {
  const fixture_case& c = GetParam();
  ref_file ref = load_reference(c.file);
  // An empty reference would let the loops below pass without comparing anything.
  ASSERT_FALSE(ref.sections.empty());
  // Ties the row's flag to the reference: an ARM file must list attributes, so the attribute loop
  // at the end has work to do, and a generic one must list none.
  ASSERT_EQ(ref.attributes.empty(), !c.arm);
  opened d(fixture_path(c.file));
  ASSERT_TRUE(d.recognised()) << ofl_error_text(d.error());

  if (c.arm)
    EXPECT_STREQ(d->target->vector_name, ref.big_endian ? "elf32-bigarm" : "elf32-littlearm");
  else
    EXPECT_STREQ(d->target->vector_name, ref.big_endian ? "elf32-big" : "elf32-little");
  EXPECT_EQ(ofl_arch_family_of(d.get()), c.arm ? arch_family_arm : arch_family_unknown);
  EXPECT_EQ(ofl_arch_machine_of(d.get()), c.machine);
  EXPECT_EQ(d->entry_address, ref.entry);
  EXPECT_EQ(elf_data(d.get())->header.flags, ref.flags);
  EXPECT_EQ((d->file_flags & file_executable) != 0, ref.type == "EXEC");
  bool has_relocs = false;
  for (const ref_section& r : ref.sections) {
    has_relocs |= r.type == "REL" || r.type == "RELA";
    // Relocation sections belong to the section they apply to.
    if (r.type == "REL" || r.type == "RELA") {
      // For a relocation table, the header's info field is the index of the section being
      // relocated.
      section_record* target = elf_section_at_index(d.get(), r.info);
      ASSERT_NE(target, nullptr);
      EXPECT_NE(target->attributes & sec_relocs, 0u);
      // A 32-byte table with 8-byte entries must give 4. The total is compared with this one
      // table, so the check presumes a single relocation table per target section.
      EXPECT_EQ(target->reloc_total, r.size / r.entsize);
      EXPECT_EQ((target->state_bits & sec_state_rela) != 0, r.type == "RELA");
    }
  }
  EXPECT_EQ((d->file_flags & file_has_relocs) != 0, has_relocs);

  std::vector<section_record*> made = d.sections();
  // Counts the made sections matched so far. It moves only for headers that yield a section, so
  // skipped tables leave no gap in the order check.
  size_t next = 0;
  for (const ref_section& r : ref.sections) {
    SCOPED_TRACE(r.name);
    section_record* s = elf_section_at_index(d.get(), r.index);
    if (!makes_section(r.type)) {
      EXPECT_EQ(s, nullptr);
      continue;
    }
    ASSERT_NE(s, nullptr);
    ASSERT_LT(next, made.size());
    EXPECT_EQ(made[next++], s) << "sections are made in header order";
    EXPECT_EQ(std::string(s->section_name), r.name);
    EXPECT_EQ(s->run_address, r.addr);
    EXPECT_EQ(s->load_address, r.lma);
    EXPECT_EQ(s->data_offset, r.offset);
    EXPECT_EQ(s->align_log2, log2_floor(r.align));
    // A group's contents are a flag word and one 4-byte word per member. Members for which no
    // section exists are taken off the expected size: a group of one code section and its
    // relocation table is 12 bytes in the file but 8 here.
    uint32_t size = r.size;
    for (const ref_group& g : ref.groups)
      if (g.index == r.index)
        for (uint32_t m : g.members)
          if (elf_section_at_index(d.get(), m) == nullptr)
            size -= 4;  // relocation members
    EXPECT_EQ(s->byte_size, size);

    // Looks for one of readelf's flag letters in the section's flag text.
    auto has = [&](char f) { return r.flags.find(f) != std::string::npos; };
    uint32_t a = s->attributes;
    EXPECT_EQ((a & sec_alloc) != 0, has('A'));
    EXPECT_EQ((a & sec_readonly) != 0, !has('W'));
    EXPECT_EQ((a & sec_code) != 0, has('X'));
    EXPECT_EQ((a & sec_merge) != 0, has('M'));
    EXPECT_EQ((a & sec_strings) != 0, has('S'));
    EXPECT_EQ((a & sec_has_contents) != 0, r.type != "NOBITS");
    // A NOBITS section such as .bss takes up memory but has no bytes in the file to load, so it is
    // allocated without being loadable.
    EXPECT_EQ((a & sec_load) != 0, has('A') && r.type != "NOBITS");
    EXPECT_EQ((a & sec_group) != 0, r.type == "GROUP");
    // rfind with position 0 is a prefix test. An allocated section is not debugging even if its
    // name begins with .debug.
    EXPECT_EQ((a & sec_debugging) != 0, !has('A') && r.name.rfind(".debug", 0) == 0);
    // The group section itself counts as a member, though it does not carry the G flag.
    EXPECT_EQ(elf_is_group_member(d.get(), s), has('G') || r.type == "GROUP");
    elf_section_info* esd = elf_section_data(s);
    EXPECT_EQ(esd->this_idx, r.index);
    // L marks link order: the header's link field names the section whose order this one follows,
    // and the reader must have turned that index into a pointer.
    if (has('L')) {
      ASSERT_NE(esd->linked_to, nullptr);
      EXPECT_EQ(esd->linked_to, elf_section_at_index(d.get(), r.link));
    }
  }
  // Together with the order check, this shows that the reader made no section beyond those the
  // reference accounts for.
  EXPECT_EQ(next, made.size());
  EXPECT_EQ(d->num_sections, made.size());

  // Groups: the ring of members, the key symbol's name and the COMDAT mark.
  for (const ref_group& g : ref.groups) {
    SCOPED_TRACE(g.signature);
    section_record* group = elf_section_at_index(d.get(), g.index);
    ASSERT_NE(group, nullptr);
    EXPECT_NE(group->attributes & sec_link_once, 0u);
    for (uint32_t m : g.members) {
      section_record* member = elf_section_at_index(d.get(), m);
      // A relocation table can be listed as a member but has no section to carry the group's name.
      if (member == nullptr)
        continue;
      EXPECT_STREQ(elf_section_data(member)->group_name, g.signature.c_str());
      EXPECT_EQ(elf_section_data(member)->group_section, group);
    }
  }

  // The build identifier note.
  elf_file_data* data = elf_data(d.get());
  // Stays empty when the file has no such note, which must then match an empty reference.
  std::string build_id;
  for (uint32_t i = 0; i < data->build_id_size; ++i) {
    char hex[3];
    // Two digits keep the leading zero, so byte 0x0a becomes "0a"; the third char holds the
    // terminator.
    std::snprintf(hex, sizeof hex, "%02x", data->build_id[i]);
    build_id += hex;
  }
  EXPECT_EQ(build_id, ref.build_id);

  // Attributes of vendor "aeabi": integers and texts as the tools read them.
  for (const ref_attribute& a : ref.attributes) {
    SCOPED_TRACE(a.tag);
    int type = elf32_arm_attr_type(static_cast<int>(a.tag));
    // The array covers only tags below object_attr_known_tags; indexing it with a larger tag would
    // read past its end, so those tags are skipped.
    const object_attribute* attr = a.tag < object_attr_known_tags ? &data->known_attributes[0][a.tag] : nullptr;
    if (attr == nullptr)
      continue;
    // The type is a set of bits. When the string bit is set only the text is compared, even if an
    // integer goes with it.
    if (type & attr_type_string)
      EXPECT_STREQ(attr->string, a.value.c_str());
    else
      EXPECT_EQ(attr->int_value, std::stoul(a.value));
  }
}

// GoogleTest accepts only letters, digits and underscores in these names, so hello_le.elf becomes
// hello_le_elf. The names must also stay distinct after the replacement.
INSTANTIATE_TEST_SUITE_P(Elf, Fixtures, testing::ValuesIn(fixtures), [](const auto& info) {
  std::string name = info.param.file;
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c)))
      c = '_';
  return name;
});

TEST(Recognition, DefaultVectorTakesLittleEndianAtOnceAndBigArmTheBigEndianFile) {
  // The generic vectors decline ARM files; the big-endian ARM vector is the
  // only full match of a big-endian one.
  opened le(fixture_path("hello_le.elf"));
  ASSERT_TRUE(le.recognised());
  EXPECT_EQ(le->target, &elf32_littlearm_vector);
  opened be(fixture_path("free_be.elf"));
  ASSERT_TRUE(be.recognised());
  EXPECT_EQ(be->target, &elf32_bigarm_vector);
}

TEST(Recognition, EachVectorByNameTakesOnlyItsOwnFiles) {
  struct row {
    const char* file;
    const char* target;
    bool recognised;
  } rows[] = {
      {"hello_le.elf", "elf32-littlearm", true},
      {"hello_le.elf", "elf32-bigarm", false},
      {"free_be.elf", "elf32-bigarm", true},
      {"free_be.elf", "elf32-littlearm", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.file) + " " + r.target);
    std::string path = fixture_path(r.file);
    ofl_descriptor* d = ofl_open_input_file(path.c_str(), r.target);
    ASSERT_NE(d, nullptr);
    // Calls the named vector's own recogniser directly, so no other vector can take the file in
    // its place.
    const target_vector* v = d->target->recognise_format[kind_object](d);
    EXPECT_EQ(v != nullptr, r.recognised);
    // A refusal must leave no sections or private data behind on the descriptor, besides setting
    // the error.
    if (!r.recognised) {
      EXPECT_EQ(ofl_last_error(), fault_bad_format);
      EXPECT_EQ(d->num_sections, 0u);
      EXPECT_EQ(d->private_data, nullptr);
    }
    ofl_close_file(d);
  }
  // The generic vectors refuse machine 40 because the ARM vectors claim it.
  std::string path = fixture_path("hello_le.elf");
  // The file is little-endian, so for elf32-little byte order cannot be the reason to decline,
  // which leaves the machine number.
  for (const char* generic : {"elf32-little", "elf32-big"}) {
    ofl_descriptor* d = ofl_open_input_file(path.c_str(), generic);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->target->recognise_format[kind_object](d), nullptr);
    EXPECT_EQ(ofl_last_error(), fault_bad_format);
    ofl_close_file(d);
  }
}

TEST(Recognition, ReadsSectionBytesThroughTheLibrary) {
  // The loader's road: recognise, then read a loadable section's bytes.
  raw_elf raw = load_raw("free_be.elf");
  opened d(fixture_path("free_be.elf"));
  ASSERT_TRUE(d.recognised());
  section_record* data = d.section(".data");
  ASSERT_NE(data, nullptr);
  std::vector<uint8_t> bytes(data->byte_size);
  ASSERT_TRUE(ofl_read_section_bytes(d.get(), data, bytes.data(), 0, data->byte_size));
  // The raw copy was loaded without the library, so a wrong offset or a short read shows up as a
  // difference.
  EXPECT_EQ(0, std::memcmp(bytes.data(), raw.bytes.data() + data->data_offset, bytes.size()));
  EXPECT_EQ(bytes[0], 0x11);  // big-endian 0x11223344 of the program's table
}

TEST(Recognition, ObjectWithMoreSectionsThanTheHeaderCountHolds) {
  opened d(fixture_path("many_sections.o"));
  ASSERT_TRUE(d.recognised()) << ofl_error_text(d.error());
  elf_file_data* data = elf_data(d.get());
  // ELF stores 0 in the header's count once it reaches 0xff00 (65280) and puts the real number in
  // the size field of section header 0. Seeing 65304 here means the reader fetched it from there.
  EXPECT_EQ(data->header.shnum, 65304u);
  EXPECT_EQ(data->section_header_count, 65304u);
  // 65300 one-byte sections and .text.
  EXPECT_EQ(d->num_sections, 65301u);
  section_record* last = d.section(".s65299");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->byte_size, 1u);
  // Indices must run on without a gap through 0xff00 and above, values that are reserved when they
  // appear in a symbol's 16-bit section field but are ordinary positions in the header table.
  EXPECT_EQ(elf_section_data(last)->this_idx, elf_section_data(d.section(".s0"))->this_idx + 65299);
}

}  // namespace

namespace {

TEST(Recognition, EveryArmProgramOfTheTestBuild) {
  // Every program that the test build links, whatever group made it, is
  // recognised by the ARM vector of its byte order, with the start address
  // and the allocated sections its own headers give.
  size_t programs = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(ARM_PROGRAM_DIR)) {
    if (entry.path().extension() != ".elf")
      continue;
    SCOPED_TRACE(entry.path().string());
    raw_elf raw;
    raw.bytes = read_file(entry.path().string());
    // Byte 5 of the ELF identification gives the byte order, 2 being big-endian. It must be set
    // before the multi-byte reads below, which depend on it.
    raw.big = raw.bytes.at(5) == 2;
    opened d(entry.path().string());
    ASSERT_TRUE(d.recognised()) << ofl_error_text(d.error());
    EXPECT_EQ(d->target, raw.big ? &elf32_bigarm_vector : &elf32_littlearm_vector);
    // Offset 24 of a 32-bit ELF header is the entry address.
    EXPECT_EQ(d->entry_address, raw.u32(24));
    // Header 0 is the reserved null entry, so the walk starts at 1.
    for (uint32_t i = 1; i < raw.shnum(); ++i) {
      size_t h = raw.section_header(i);
      // Within a 32-bit section header, offset 8 holds the flags, 12 the address and 20 the size.
      if (!(raw.u32(h + 8) & elf::shf_alloc))
        continue;
      section_record* s = elf_section_at_index(d.get(), i);
      ASSERT_NE(s, nullptr) << raw.section_name(i);
      EXPECT_EQ(s->run_address, raw.u32(h + 12));
      EXPECT_EQ(s->byte_size, raw.u32(h + 20));
      EXPECT_NE(s->attributes & sec_alloc, 0u);
    }
    ++programs;
  }
  // Keeps the test from passing on an empty or nearly empty directory, where the loop would check
  // little or nothing.
  EXPECT_GT(programs, 10u);
}

}  // namespace
