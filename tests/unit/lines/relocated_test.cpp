// Relocated contents of an object's debugging sections (the private link of
// the file against itself and the generic relocated-contents reader): with
// the object's sections placed where ld.lld put them, every debugging
// section reads byte for byte as ld.lld wrote it into the linked program;
// the sections' outputs are left as they were; a discarded section's
// references read as 0; damaged relocations fail the read instead of
// touching bytes outside the section; the relaxation slot relaxes nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ofl/compress.h"
#include "ofl/descriptor.h"
#include "ofl/errors.h"
#include "ofl/identify.h"
#include "ofl/link.h"
#include "ofl/reloc.h"
#include "ofl/sections.h"
#include "ofl/symbols.h"
#include "ofl/targets.h"
#include "support/run_command.h"

namespace {

using armsim_test::read_file;

const char* const objects[] = {"functions_arm_le_d2_o0.o",    "functions_thumb_be_d3_o2.o",
                               "functions_arm_be_d2_o2.o",    "functions_thumb_le_d3_o0.o",
                               "functions_arm_le_d3_o2_gz.o", "functions_thumb_be_d2_o0_gz.o"};
const char* const debugging_sections[] = {".debug_info", ".debug_line",   ".debug_frame",
                                          ".debug_loc",  ".debug_ranges", ".debug_aranges"};

std::string fixture(const std::string& name) { return std::string(ARM_PROGRAM_DIR) + "/lines/" + name; }

// An object file open through the library, with its symbol table.
struct open_file {
  std::string path;
  ofl_descriptor* d = nullptr;
  std::vector<symbol_record*> symbols;

  explicit open_file(const std::string& file) : path(file) {
    d = ofl_open_input_file(path.c_str(), nullptr);
    if (d == nullptr || !ofl_identify_format(d, kind_object))
      return;
    int64_t bound = d->target->symbol_table_bound(d);
    if (bound <= 0)
      return;
    symbols.resize(static_cast<size_t>(bound) / sizeof(symbol_record*) + 1);
    if (d->target->read_symbol_table(d, symbols.data()) < 0)
      symbols.clear();
  }
  ~open_file() {
    if (d != nullptr)
      ofl_close_file(d);
  }
  open_file(const open_file&) = delete;
  open_file& operator=(const open_file&) = delete;
  section_record* section(const char* name) const { return ofl_section_by_name(d, name); }
};

std::vector<uint8_t> as_read(ofl_descriptor* d, section_record* s) {
  uint8_t* bytes = nullptr;
  std::vector<uint8_t> out;
  if (ofl_read_whole_section(d, s, &bytes))
    out.assign(bytes, bytes + s->byte_size);
  std::free(bytes);
  return out;
}

std::vector<uint8_t> relocated(ofl_descriptor* d, section_record* s, symbol_record** symbols) {
  uint8_t* bytes = ofl_read_section_relocated(d, s, nullptr, symbols);
  std::vector<uint8_t> out;
  if (bytes != nullptr)
    out.assign(bytes, bytes + s->byte_size);
  std::free(bytes);
  return out;
}

// A debugging section as the line readers get it: relocated when symbols
// are given, and inflated when compressed.
std::vector<uint8_t> debug_contents(ofl_descriptor* d, section_record* s, symbol_record** symbols) {
  uint8_t* bytes = nullptr;
  uint32_t size = 0;
  std::vector<uint8_t> out;
  if (ofl_read_debug_section(d, s, symbols, &bytes, &size))
    out.assign(bytes, bytes + size);
  std::free(bytes);
  return out;
}

// Where the link put the object's sections ("NAME ADDRESS" in hexadecimal).
std::map<std::string, uint32_t> placement(const std::string& object) {
  std::map<std::string, uint32_t> out;
  std::istringstream in(read_file(object + ".placed"));
  std::string name, address;
  while (in >> name >> address) out[name] = static_cast<uint32_t>(std::stoul(address, nullptr, 16));
  return out;
}

void place(ofl_descriptor* d, const std::map<std::string, uint32_t>& where) {
  for (section_record* s = d->first_section; s != nullptr; s = s->next_section) {
    auto found = where.find(s->section_name);
    s->run_address = found != where.end() ? found->second : 0;
  }
}

class RelocatedObject : public testing::TestWithParam<const char*> {};

TEST_P(RelocatedObject, DebuggingSectionsReadAsTheLinkerWroteThem) {
  std::string path = fixture(GetParam());
  open_file object(path), linked(path + ".linked");
  ASSERT_NE(object.d, nullptr);
  ASSERT_NE(linked.d, nullptr);
  ASSERT_FALSE(object.symbols.empty());
  place(object.d, placement(path));
  // .debug_info refers to .debug_str, which the linker rebuilds; compare it
  // when the strings came out as they went in.
  bool same_strings = debug_contents(object.d, object.section(".debug_str"), nullptr) ==
                      as_read(linked.d, linked.section(".debug_str"));
  int compared = 0;
  for (const char* name : debugging_sections) {
    section_record* s = object.section(name);
    if (s == nullptr || (std::strcmp(name, ".debug_info") == 0 && !same_strings))
      continue;
    SCOPED_TRACE(name);
    section_record* t = linked.section(name);
    ASSERT_NE(t, nullptr);
    std::vector<uint8_t> got = debug_contents(object.d, s, object.symbols.data());
    EXPECT_EQ(got, as_read(linked.d, t));
    if ((s->attributes & sec_relocs) != 0 && std::strcmp(name, ".debug_line") == 0)
      EXPECT_NE(got, debug_contents(object.d, s, nullptr)) << "nothing was relocated";
    // A relocated read without symbols takes the file's own.
    if (!elf_section_is_compressed(s))
      EXPECT_EQ(relocated(object.d, s, nullptr), got);
    ++compared;
  }
  EXPECT_GE(compared, 3);
  place(object.d, {});
}

INSTANTIATE_TEST_SUITE_P(Objects, RelocatedObject, testing::ValuesIn(objects),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

TEST(RelocatedContents, SectionsKeepTheirOutputs) {
  open_file object(fixture(objects[0]));
  ASSERT_NE(object.d, nullptr);
  section_record* line = object.section(".debug_line");
  section_record* main_text = object.section(".text.main");
  section_record* step_text = object.section(".text.step");
  ASSERT_NE(line, nullptr);
  ASSERT_NE(main_text, nullptr);
  ASSERT_NE(step_text, nullptr);
  std::vector<uint8_t> alone = relocated(object.d, line, object.symbols.data());
  ASSERT_FALSE(alone.empty());
  // A debugging section with an output of its own is read at its own place
  // all the same; a code section that has an output is relocated against it.
  line->output_target = step_text;
  line->output_place = 0x40;
  main_text->output_target = step_text;
  main_text->output_place = 0x100;
  step_text->run_address = 0x8000;
  std::vector<uint8_t> moved = relocated(object.d, line, object.symbols.data());
  EXPECT_EQ(line->output_target, step_text);
  EXPECT_EQ(line->output_place, 0x40u);
  EXPECT_EQ(main_text->output_target, step_text);
  EXPECT_EQ(main_text->output_place, 0x100u);
  EXPECT_EQ(step_text->output_target, nullptr);
  EXPECT_EQ(step_text->output_place, 0u);
  ASSERT_EQ(moved.size(), alone.size());
  EXPECT_NE(moved, alone);
  // Without symbols the private link enters the file's own; they carry no
  // mark of its table afterwards.
  EXPECT_EQ(relocated(object.d, line, nullptr), moved);
  ASSERT_NE(object.d->output_symbols, nullptr);
  for (uint32_t i = 0; i < object.d->symbol_count; ++i)
    EXPECT_EQ(object.d->output_symbols[i]->client_data, nullptr) << object.d->output_symbols[i]->symbol_name;
  step_text->run_address = 0;
  line->output_target = nullptr;
  line->output_place = 0;
  main_text->output_target = nullptr;
  main_text->output_place = 0;
}

TEST(RelocatedContents, ExecutablesReadAsTheyStand) {
  open_file linked(fixture(std::string(objects[1]) + ".linked"));
  ASSERT_NE(linked.d, nullptr);
  section_record* line = linked.section(".debug_line");
  ASSERT_NE(line, nullptr);
  line->attributes |= sec_relocs;
  EXPECT_EQ(relocated(linked.d, line, linked.symbols.data()), as_read(linked.d, line));
}

// The places of the relocations of a section, with their symbols' sections.
struct reloc_place {
  uint32_t address;
  section_record* home;
  const reloc_howto* howto;
};
std::vector<reloc_place> relocations_of(open_file& f, section_record* s) {
  std::vector<reloc_place> out;
  int64_t bound = ofl_section_relocs_bound(f.d, s);
  if (bound <= 0)
    return out;
  std::vector<reloc_record*> relocs(static_cast<size_t>(bound) / sizeof(reloc_record*) + 1);
  int64_t count = ofl_read_section_relocs(f.d, s, relocs.data(), f.symbols.data());
  for (int64_t i = 0; i < count; ++i)
    out.push_back({relocs[i]->address, (*relocs[i]->symbol_slot)->home_section, relocs[i]->howto});
  return out;
}

uint32_t word_at(const std::vector<uint8_t>& bytes, uint32_t at, bool big) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{bytes.at(at + i)} << (big ? 8 * (3 - i) : 8 * i);
  return v;
}

// The relocated-contents reader of a link, as a final link of the one input
// calls it; `relocatable` also hands each record to the output section.
std::vector<uint8_t> link_read(open_file& f, section_record* s, bool relocatable, link_context& link) {
  link_order_record order{};
  order.kind = order_input_section;
  order.size = s->byte_size;
  order.input_section = s;
  std::vector<uint8_t> buffer(s->byte_size);
  uint8_t* got =
      ofl_generic_get_relocated_section_contents(f.d, &link, &order, buffer.data(), relocatable, f.symbols.data());
  if (got == nullptr)
    buffer.clear();
  return buffer;
}

TEST(RelocatedContents, ReferencesToADiscardedSectionReadAsZero) {
  open_file object(fixture(objects[0]));
  ASSERT_NE(object.d, nullptr);
  section_record* line = object.section(".debug_line");
  section_record* main_text = object.section(".text.main");
  ASSERT_NE(main_text, nullptr);
  for (section_record* s = object.d->first_section; s != nullptr; s = s->next_section) {
    s->output_target = s;
    s->run_address = 0x1000 * (s->ordinal + 1);
  }
  main_text->output_target = &ofl_abs_section;
  link_context link{};
  std::vector<uint8_t> got = link_read(object, line, false, link);
  ASSERT_EQ(got.size(), line->byte_size);
  int discarded = 0, kept = 0;
  for (const reloc_place& r : relocations_of(object, line)) {
    if (r.howto == &unused_howto) {
      // The record was rewritten by the read: it pointed into .text.main.
      EXPECT_EQ(word_at(got, r.address, false), 0u);
      ++discarded;
    } else {
      EXPECT_EQ(word_at(got, r.address, false), r.home->run_address) << r.home->section_name;
      ++kept;
    }
  }
  EXPECT_EQ(discarded, 1);
  EXPECT_GE(kept, 3);
  for (section_record* s = object.d->first_section; s != nullptr; s = s->next_section) {
    s->output_target = nullptr;
    s->run_address = 0;
  }
}

TEST(RelocatedContents, RelocatableLinkHandsTheRecordsOn) {
  open_file object(fixture(objects[1]));
  ASSERT_NE(object.d, nullptr);
  section_record* line = object.section(".debug_line");
  section_record* out = object.section(".debug_frame");
  ASSERT_NE(out, nullptr);
  size_t count = relocations_of(object, line).size();
  ASSERT_GT(count, 0u);
  std::vector<reloc_record*> records(count);
  out->output_relocs = records.data();
  out->reloc_total = 0;
  line->output_target = out;
  line->output_place = 0x20;
  link_context link{};
  link.options[0] = link_relocatable;
  // The addend goes into the record and the place moves; the contents stay.
  EXPECT_EQ(link_read(object, line, true, link), as_read(object.d, line));
  EXPECT_EQ(out->reloc_total, count);
  for (reloc_record* r : records) {
    ASSERT_NE(r, nullptr);
    EXPECT_GE(r->address, 0x20u);
  }
  out->output_relocs = nullptr;
  out->reloc_total = 0;
  line->output_target = nullptr;
  line->output_place = 0;
}

// --- damaged relocations ------------------------------------------------------

// An ELF32 file's bytes: enough to find a section header by name and patch
// words in the file's byte order.
struct raw_object {
  std::vector<uint8_t> bytes;
  bool big;
  uint32_t u32(size_t at) const {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{bytes.at(at + i)} << (big ? 8 * (3 - i) : 8 * i);
    return v;
  }
  void put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<uint8_t>(v >> (big ? 8 * (3 - i) : 8 * i));
  }
  size_t header(const char* name) const {
    uint32_t shoff = u32(32);
    uint32_t count = big ? bytes[48] << 8 | bytes[49] : bytes[49] << 8 | bytes[48];
    uint32_t names = big ? bytes[50] << 8 | bytes[51] : bytes[51] << 8 | bytes[50];
    size_t strings = u32(shoff + 40 * names + 16);
    for (uint32_t i = 0; i < count; ++i)
      if (std::strcmp(reinterpret_cast<const char*>(&bytes.at(strings + u32(shoff + 40 * i))), name) == 0)
        return shoff + 40 * i;
    return 0;
  }
};

std::vector<std::string> reports;
void record_report(const char* format, ...) { reports.emplace_back(format); }

// A copy of an object with the first entry of one relocation section
// patched: word 0 is the place, word 1 the info (its low byte the type).
struct damage {
  const char* what;
  const char* target;  // the relocated section
  uint32_t word;
  uint32_t value;  // the place, or the type; a place of 0 means 2 bytes before the end
};

std::string damaged_copy(const std::string& path, const damage& c) {
  std::string text = read_file(path);
  raw_object raw{std::vector<uint8_t>(text.begin(), text.end()), text[5] == 2};
  size_t target = raw.header(c.target);
  size_t rel = raw.header((std::string(".rel") + c.target).c_str());
  if (target == 0 || rel == 0)
    return "";
  size_t entry = raw.u32(rel + 16);
  if (c.word == 0)
    raw.put32(entry, c.value != 0 ? c.value : raw.u32(target + 20) - 2);
  else
    raw.put32(entry + 4, (raw.u32(entry + 4) & ~0xffu) | c.value);
  std::string copy = ::testing::TempDir() + std::to_string(getpid()) + "_" + "damaged_relocs.o";
  std::ofstream(copy, std::ios::binary)
      .write(reinterpret_cast<const char*>(raw.bytes.data()), static_cast<std::streamsize>(raw.bytes.size()));
  return copy;
}

// What a line lookup at offset 0 of `section` gives.
struct lookup {
  bool answered;
  uint32_t line;
};
lookup look_up(open_file& f, const char* section) {
  const char* file = nullptr;
  const char* function = nullptr;
  uint32_t line = 0;
  bool answered = f.d->target->find_source_line(f.d, f.section(section), f.symbols.data(), 0, &file, &function, &line);
  return {answered, line};
}

TEST(RelocatedContents, DamagedRelocationsFailTheRead) {
  for (const damage& c :
       {damage{"offset past the end", ".debug_line", 0, 0x7ffffff0u}, damage{"field over the end", ".debug_line", 0, 0},
        damage{"type without a description", ".debug_line", 1, 200}}) {
    SCOPED_TRACE(c.what);
    std::string copy = damaged_copy(fixture(objects[1]), c);
    ASSERT_FALSE(copy.empty());
    ofl_error_reporter previous = ofl_install_error_reporter(record_report);
    {
      open_file object(copy);
      ASSERT_NE(object.d, nullptr);
      ofl_set_error(fault_none);
      EXPECT_TRUE(relocated(object.d, object.section(c.target), object.symbols.data()).empty());
      EXPECT_EQ(ofl_last_error(), fault_bad_format);
      // The lookups give no line rather than reading a half-relocated table
      // (the symbol table may still name the function and its file).
      EXPECT_EQ(look_up(object, ".text.main").line, 0u);
    }
    ofl_install_error_reporter(previous);
    std::remove(copy.c_str());
  }
}

// The stabs of an object take only plain words as relocations; anything
// else is refused with a report, and a word outside the section with an
// error, before any byte is changed.
TEST(RelocatedContents, StabRelocationsMustBeWordsInTheSection) {
  struct stab_case {
    damage change;
    ofl_fault error;
    bool report;
  };
  for (const stab_case& c : {stab_case{{"a pc-relative word", ".stab", 1, 3}, fault_not_allowed, true},
                             stab_case{{"a halfword", ".stab", 1, 5}, fault_not_allowed, true},
                             stab_case{{"a word over the end", ".stab", 0, 0}, fault_bad_format, false}}) {
    SCOPED_TRACE(c.change.what);
    std::string copy = damaged_copy(fixture("stabs_le.elf.o"), c.change);
    ASSERT_FALSE(copy.empty());
    reports.clear();
    ofl_error_reporter previous = ofl_install_error_reporter(record_report);
    {
      open_file object(copy);
      ASSERT_NE(object.d, nullptr);
      ofl_set_error(fault_none);
      lookup got = look_up(object, ".text");
      EXPECT_EQ(got.line, 0u);
      EXPECT_EQ(ofl_last_error(), c.error);
      EXPECT_EQ(std::count(reports.begin(), reports.end(), "Unsupported .stab relocation"), c.report ? 1 : 0);
    }
    ofl_install_error_reporter(previous);
    std::remove(copy.c_str());
  }
}

std::string fatal_format;
void record_fatal(const char* format, ...) { fatal_format = format; }

TEST(RelocatedContents, RelaxNothing) {
  for (bool relocatable : {false, true}) {
    link_context link{};
    link.options[0] = relocatable ? link_relocatable : 0;
    link.callbacks.report_fatal = record_fatal;
    fatal_format.clear();
    bool again = true;
    EXPECT_TRUE(relax_nothing(nullptr, nullptr, &link, &again));
    EXPECT_FALSE(again);
    EXPECT_EQ(fatal_format, relocatable ? "%P%F: --relax and -r may not be used together\n" : "");
  }
}

}  // namespace
