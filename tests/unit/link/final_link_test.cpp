// Pieces of the final link that stand on their own: reading an input
// section's relocations with checked symbol indexes, ordering sections by
// the sections they link to, data link orders, the stack flags of the
// sizing step, and the output of global symbols.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "ofl/elf/elf.h"
#include "ofl/elf/final_link.h"
#include "ofl/elf/linktable.h"
#include "ofl/elf/write.h"
#include "ofl/ofl.h"
#include "ofl/reloc.h"
#include "tests/support/run_command.h"

namespace {

std::string fixture(const std::string& name) { return std::string(ARM_PROGRAM_DIR) + "/elf/" + name; }

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> reports;
void record_report(const char* format, ...) { reports.push_back(format); }

// Installs the recording reporter for one test.
struct report_capture {
  ofl_error_reporter previous;
  report_capture() : previous(ofl_install_error_reporter(record_report)) { reports.clear(); }
  ~report_capture() { ofl_install_error_reporter(previous); }
  bool saw(const std::string& part) const {
    for (const std::string& r : reports)
      if (r.find(part) != std::string::npos)
        return true;
    return false;
  }
};

struct scratch_file {
  std::string path;
  explicit scratch_file(const std::string& tag) {
    char name[] = "/tmp/final_link_XXXXXX";
    int fd = mkstemp(name);
    close(fd);
    path = std::string(name) + tag;
    unlink(name);
  }
  ~scratch_file() { unlink(path.c_str()); }
  void write(const std::vector<uint8_t>& bytes) const {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
};

ofl_descriptor* open_object(const std::string& path) {
  ofl_descriptor* d = ofl_open_input_file(path.c_str(), nullptr);
  if (d != nullptr && !ofl_identify_format(d, kind_object)) {
    ofl_close_file(d);
    return nullptr;
  }
  return d;
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// Section header `index` of a little-endian ELF32 file: its file offset.
size_t section_header_at(const std::vector<uint8_t>& b, uint32_t index) { return le32(b, 32) + 40u * index; }

TEST(FinalLinkRelocs, InputRelocationsAreReadWithTheirSymbols) {
  ofl_descriptor* d = open_object(fixture("freestanding_le.o"));
  ASSERT_NE(d, nullptr);
  section_record* text = ofl_section_by_name(d, ".text");
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text->reloc_total, 4u);
  elf_internal_rela* relocs = elf_read_section_relocs(d, text, nullptr, nullptr, false);
  ASSERT_NE(relocs, nullptr);
  // llvm-readelf -r: R_ARM_CALL at 0x20, then three R_ARM_ABS32 at 0x44, 0x48, 0x4c.
  EXPECT_EQ(relocs[0].offset, 0x20u);
  EXPECT_EQ(relocs[0].info & 0xff, 0x1cu);
  EXPECT_EQ(relocs[3].offset, 0x4cu);
  EXPECT_EQ(relocs[3].info & 0xff, 2u);
  free(relocs);

  // Kept: the second read answers the cached array without reading.
  elf_internal_rela* kept = elf_read_section_relocs(d, text, nullptr, nullptr, true);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(elf_read_section_relocs(d, text, nullptr, nullptr, true), kept);
  ofl_close_file(d);
}

TEST(FinalLinkRelocs, SymbolIndexBeyondTheTableIsRefused) {
  std::vector<uint8_t> bytes = read_file(fixture("freestanding_le.o"));
  ASSERT_FALSE(bytes.empty());
  // .rel.text is header 3 and .symtab header 17 (llvm-readelf -S).
  size_t rel = section_header_at(bytes, 3);
  size_t symtab = section_header_at(bytes, 17);
  uint32_t symbols = le32(bytes, symtab + 20) / 16;
  size_t entry = le32(bytes, rel + 16) + 4;  // info word of the first relocation
  uint32_t info = symbols << 8 | 0x1c;
  for (int i = 0; i < 4; ++i) bytes[entry + i] = static_cast<uint8_t>(info >> (8 * i));
  scratch_file file(".o");
  file.write(bytes);

  report_capture capture;
  ofl_descriptor* d = open_object(file.path);
  ASSERT_NE(d, nullptr);
  section_record* text = ofl_section_by_name(d, ".text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(elf_read_section_relocs(d, text, nullptr, nullptr, false), nullptr);
  EXPECT_EQ(ofl_last_error(), fault_bad_argument);
  EXPECT_TRUE(capture.saw("bad reloc symbol index (0x%lx >= 0x%lx) for offset 0x%lx in section `%A'"));

  // One below the count is a real symbol and reads.
  ofl_close_file(d);
  info = (symbols - 1) << 8 | 0x1c;
  for (int i = 0; i < 4; ++i) bytes[entry + i] = static_cast<uint8_t>(info >> (8 * i));
  file.write(bytes);
  d = open_object(file.path);
  ASSERT_NE(d, nullptr);
  text = ofl_section_by_name(d, ".text");
  elf_internal_rela* relocs = elf_read_section_relocs(d, text, nullptr, nullptr, false);
  EXPECT_NE(relocs, nullptr);
  free(relocs);
  ofl_close_file(d);
}

// An output descriptor of the ARM vector written to a scratch file.
struct output_file {
  scratch_file file{".elf"};
  ofl_descriptor* d = nullptr;
  output_file() {
    d = ofl_open_output_file(file.path.c_str(), "elf32-littlearm");
    if (d != nullptr && !ofl_declare_kind(d, kind_object)) {
      ofl_close_file(d);
      d = nullptr;
    }
  }
  ~output_file() {
    if (d != nullptr)
      ofl_close_file(d);
  }
  section_record* section(const char* name, uint32_t attributes, uint32_t size) {
    section_record* s = ofl_create_section_flagged(d, name, attributes);
    if (s != nullptr)
      s->byte_size = size;
    return s;
  }
};

link_order_record* place(ofl_descriptor* output, section_record* out, section_record* in, uint32_t offset) {
  link_order_record* order = new_link_order(output, out);
  order->kind = order_input_section;
  order->input_section = in;
  order->offset = offset;
  order->size = in->byte_size;
  in->output_target = out;
  in->output_place = offset;
  return order;
}

TEST(FinalLinkOrder, UnwindEntriesFollowTheAddressesOfTheirCode) {
  // comdat_le.o: four unwind-index sections, each linked to its own code.
  ofl_descriptor* in = open_object(fixture("comdat_le.o"));
  ASSERT_NE(in, nullptr);
  output_file out;
  ASSERT_NE(out.d, nullptr);
  section_record* text = out.section(".text", sec_alloc | sec_load | sec_has_contents | sec_code, 0x100);
  section_record* exidx = out.section(".ARM.exidx", sec_alloc | sec_load | sec_has_contents | sec_readonly, 0x20);
  text->run_address = 0x8000;
  exidx->run_address = 0x9000;

  // The code goes out in the reverse of the input order.
  std::vector<section_record*> code, unwind;
  for (section_record* s = in->first_section; s != nullptr; s = s->next_section) {
    std::string name = s->section_name;
    if (name.rfind(".ARM.exidx", 0) == 0)
      unwind.push_back(s);
    else if (name.rfind(".text", 0) == 0)
      code.push_back(s);
  }
  ASSERT_EQ(code.size(), 4u);
  ASSERT_EQ(unwind.size(), 4u);
  uint32_t offset = 0;
  for (size_t i = code.size(); i-- > 0;) {
    place(out.d, text, code[i], offset);
    offset += 0x40;
  }
  offset = 0;
  for (section_record* s : unwind) {
    place(out.d, exidx, s, offset);
    offset += s->byte_size;
  }
  ASSERT_TRUE(elf_order_linked_sections(out.d, exidx));
  // Entries now follow the code: the last input's entry comes first.
  for (size_t i = 0; i < unwind.size(); ++i)
    EXPECT_EQ(unwind[i]->output_place, 8 * (unwind.size() - 1 - i)) << unwind[i]->section_name;

  // An unwind section and a plain one in one output section: refused,
  // naming both.
  report_capture capture;
  section_record* mixed = out.section(".mixed", sec_alloc | sec_load | sec_has_contents, 0x10);
  place(out.d, mixed, unwind[0], 0);
  place(out.d, mixed, code[0], 8);
  EXPECT_FALSE(elf_order_linked_sections(out.d, mixed));
  EXPECT_EQ(ofl_last_error(), fault_bad_argument);
  EXPECT_TRUE(capture.saw("%A has both ordered [`%A' in %B] and unordered [`%A' in %B] sections"));
  ofl_close_file(in);
}

TEST(FinalLinkOrder, DataOrdersRepeatTheirFillPattern) {
  output_file out;
  ASSERT_NE(out.d, nullptr);
  out.d->file_flags |= file_executable;
  section_record* data = out.section(".data", sec_alloc | sec_load | sec_has_contents, 16);
  data->run_address = 0x8000;
  static uint8_t pattern[4] = {0xde, 0xad, 0xbe, 0xef};
  static uint8_t one[1] = {0x5a};
  link_order_record* fill = new_link_order(out.d, data);
  fill->kind = order_data;
  fill->offset = 0;
  fill->size = 10;
  fill->data.fill_size = 4;
  fill->data.fill = pattern;
  link_order_record* byte = new_link_order(out.d, data);
  byte->kind = order_data;
  byte->offset = 10;
  byte->size = 6;
  byte->data.fill_size = 1;
  byte->data.fill = one;
  link_context link{};
  link.output = out.d;
  ASSERT_TRUE(_ofl_default_link_order(out.d, &link, data, fill));
  ASSERT_TRUE(_ofl_default_link_order(out.d, &link, data, byte));
  ASSERT_TRUE(ofl_close_file(out.d));
  out.d = nullptr;

  ofl_descriptor* back = open_object(out.file.path);
  ASSERT_NE(back, nullptr);
  section_record* s = ofl_section_by_name(back, ".data");
  ASSERT_NE(s, nullptr);
  uint8_t bytes[16];
  ASSERT_TRUE(ofl_read_section_bytes(back, s, bytes, 0, 16));
  const uint8_t expected[16] = {0xde, 0xad, 0xbe, 0xef, 0xde, 0xad, 0xbe, 0xef,
                                0xde, 0xad, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a};
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 16), std::vector<uint8_t>(expected, expected + 16));
  ofl_close_file(back);
}

// A link of one output and some inputs, for the sizing steps.
struct small_link {
  output_file out;
  link_context link{};
  std::vector<ofl_descriptor*> inputs;
  small_link() {
    link.output = out.d;
    link.table = out.d->target->create_link_table(out.d);
    link.input_tail = &link.first_input;
  }
  ~small_link() {
    out.d->target->free_link_table(link.table);
    for (ofl_descriptor* d : inputs) ofl_close_file(d);
  }
  void add(ofl_descriptor* d) {
    inputs.push_back(d);
    *link.input_tail = d;
    link.input_tail = &d->next_link_input;
  }
};

TEST(FinalLinkSizing, StackFlagsComeFromTheInputsNotes) {
  {
    // freestanding_le.o carries a .note.GNU-stack without code: a
    // read-write stack.
    small_link l;
    l.add(open_object(fixture("freestanding_le.o")));
    ASSERT_NE(l.inputs[0], nullptr);
    elf_link_table* table = elf_link_table_of(&l.link);
    ASSERT_TRUE(elf_size_dynamic_sections(l.out.d, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &l.link,
                                          nullptr, nullptr));
    EXPECT_EQ(elf_data(l.out.d)->stack_flags, 6u);
    EXPECT_EQ(table->got_initial, table->got_none);
    EXPECT_EQ(table->plt_initial, table->plt_none);
    ASSERT_TRUE(ofl_elf_size_dynsym_hash_dynstr(l.out.d, &l.link));
  }
  {
    // Without any note the ARM record's default (executable) gives no
    // stack segment at all.
    small_link l;
    l.add(open_object(fixture("arch_note_5.o")));
    ASSERT_NE(l.inputs[0], nullptr);
    ASSERT_TRUE(elf_size_dynamic_sections(l.out.d, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &l.link,
                                          nullptr, nullptr));
    EXPECT_EQ(elf_data(l.out.d)->stack_flags, 0u);
  }
  {
    small_link l;
    l.link.options[1] |= link_exec_stack;
    ASSERT_TRUE(elf_size_dynamic_sections(l.out.d, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &l.link,
                                          nullptr, nullptr));
    EXPECT_EQ(elf_data(l.out.d)->stack_flags, 7u);
  }
}

TEST(FinalLinkSymbols, GlobalSymbolsByStateAndVisibility) {
  small_link l;
  ASSERT_NE(l.out.d, nullptr);
  l.link.options[1] |= link_executable;
  l.out.d->file_flags |= file_executable;
  section_record* text = l.out.section(".text", sec_alloc | sec_load | sec_has_contents | sec_code, 0x20);
  text->run_address = 0x8000;
  elf_section_data(text)->this_idx = 1;  // as the layout numbers it
  text->output_target = text;
  elf_final_link_state state{};
  state.link = &l.link;
  state.output = l.out.d;
  state.symbol_strings = elf_symbol_string_table_new();
  ASSERT_NE(state.symbol_strings, nullptr);
  std::vector<uint8_t> buffer(16 * 8);
  state.symbol_buffer = buffer.data();
  state.symbol_buffer_capacity = 8;
  auto entry = [&](const char* name) {
    return reinterpret_cast<elf_link_symbol*>(link_table_lookup(l.link.table, name, true, true, false));
  };

  // A defined function: value = output address + place + value.
  elf_link_symbol* f = entry("f");
  f->root.state = ls_defined;
  f->root.u.def.section = text;
  f->root.u.def.value = 4;
  f->def_by_object = true;
  f->elf_type = elf::stt_func;
  // Only shared objects know it: not written.
  elf_link_symbol* shared_only = entry("shared_only");
  shared_only->root.state = ls_undefined;
  shared_only->ref_by_shared = true;
  l.link.unresolved_in_shared = 1;
  // Needed by a relocation of the output while stripping: written anyway.
  elf_link_symbol* needed = entry("needed");
  needed->root.state = ls_undefined;
  needed->ref_by_object = true;
  needed->strong_ref_by_object = true;
  needed->symtab_index = symtab_needed_by_reloc;

  l.link.strip = strip_all;
  elf_extsym_walk walk{false, false, &state};
  link_table_walk(l.link.table, elf_link_output_extsym, &walk);
  EXPECT_FALSE(walk.failed);
  EXPECT_EQ(f->symtab_index, -1) << "stripped";
  EXPECT_EQ(shared_only->symtab_index, -1);
  EXPECT_EQ(needed->symtab_index, 0);
  EXPECT_EQ(state.symbol_buffer_count, 1u);

  l.link.strip = strip_none;
  needed->symtab_index = -1;
  state.symbol_buffer_count = 0;
  l.out.d->symbol_count = 0;
  walk = elf_extsym_walk{false, false, &state};
  link_table_walk(l.link.table, elf_link_output_extsym, &walk);
  EXPECT_FALSE(walk.failed);
  EXPECT_GE(f->symtab_index, 0);
  ASSERT_EQ(state.symbol_buffer_count, 2u);
  // The function's entry: value 0x8004, global function, section index of .text.
  const uint8_t* sym = buffer.data() + 16 * f->symtab_index;
  EXPECT_EQ(le32(std::vector<uint8_t>(sym, sym + 16), 4), 0x8004u);
  EXPECT_EQ(sym[12], 0x12);

  // A hidden symbol that nothing defines fails the link.
  report_capture capture;
  elf_link_symbol* hidden = entry("hidden_undefined");
  hidden->root.state = ls_undefined;
  hidden->ref_by_object = true;
  hidden->strong_ref_by_object = true;
  hidden->elf_other = vis_hidden;
  walk = elf_extsym_walk{false, false, &state};
  EXPECT_FALSE(elf_link_output_extsym(&hidden->root, &walk));
  EXPECT_TRUE(walk.failed);
  EXPECT_EQ(ofl_last_error(), fault_bad_argument);
  EXPECT_TRUE(capture.saw("%B: %s symbol `%s' isn't defined"));
  string_table_release(state.symbol_strings);
  l.out.d->symbol_count = 0;  // nothing was written to the file
}

TEST(FinalLinkRelocs, RelocationOrdersOfARelocatableLink) {
  // A relocatable output whose only contents are linker-made: eight bytes
  // of data, a relocation against a symbol the link only references, one
  // against the section itself and one against a name nobody knows.
  output_file out;
  ASSERT_NE(out.d, nullptr);
  link_context link{};
  link.options[0] = link_relocatable;
  ASSERT_TRUE(out.d->target->set_architecture(out.d, elf_backend_of(out.d)->be_arch, 0));
  link.output = out.d;
  link.table = out.d->target->create_link_table(out.d);
  ASSERT_NE(link.table, nullptr);
  static std::vector<std::string> unattached;
  unattached.clear();
  link.callbacks.on_unattached_reloc = [](link_context*, const char* name, ofl_descriptor*, section_record*, uint32_t) {
    unattached.push_back(name);
    return true;
  };
  auto* ext = reinterpret_cast<elf_link_symbol*>(link_table_lookup(link.table, "ext", true, true, false));
  ext->root.state = ls_undefined;
  ext->ref_by_object = true;
  ext->strong_ref_by_object = true;

  section_record* data = out.section(".data", sec_alloc | sec_load | sec_has_contents, 12);
  static uint8_t fill[1] = {0};
  link_order_record* bytes = new_link_order(out.d, data);
  bytes->kind = order_data;
  bytes->size = 12;
  bytes->data.fill_size = 1;
  bytes->data.fill = fill;
  link_order_reloc against_symbol{reloc_code::r32, {.name = "ext"}, 0};
  link_order_reloc against_section{reloc_code::r32, {.section = data}, 0};
  link_order_reloc against_nothing{reloc_code::r32, {.name = "nowhere"}, 0};
  int offset = 0;
  for (link_order_reloc* r : {&against_symbol, &against_section, &against_nothing}) {
    link_order_record* order = new_link_order(out.d, data);
    order->kind = r == &against_section ? order_section_reloc : order_symbol_reloc;
    order->offset = static_cast<uint32_t>(offset);
    offset += 4;
    order->reloc = r;
  }
  // An attribute section made by name only: it takes the merged
  // attributes and their section type.
  elf_attribute_add_int(out.d, 0, 6, 3);
  out.section(".ARM.attributes", sec_has_contents, 0);
  ASSERT_TRUE(elf_link_write_output(out.d, &link));
  EXPECT_EQ(unattached, std::vector<std::string>{"nowhere"});
  out.d->target->free_link_table(link.table);
  ASSERT_TRUE(ofl_close_file(out.d));
  out.d = nullptr;

  armsim_test::CommandResult r = armsim_test::run_command({"llvm-readelf-19", "-S", "-r", "-s", "-A", out.file.path});
  ASSERT_EQ(r.status, 0) << r.err;
  // The symbol relocation names the global "ext" (written after the
  // locals), the section one the section symbol of .data, the unknown one
  // symbol 0.
  EXPECT_NE(r.out.find("00000000  00000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("R_ARM_ABS32            00000000   ext"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("R_ARM_ABS32            00000000   .data"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("00000008  00000002 R_ARM_ABS32"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("GLOBAL DEFAULT   UND ext"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(".ARM.attributes   ARM_ATTRIBUTES"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("TagName: CPU_arch"), std::string::npos) << r.out;
}

TEST(FinalLinkRelocs, DynamicRelocationsSortRelativeFirstThenBySymbol) {
  output_file out;
  ASSERT_NE(out.d, nullptr);
  output_file owner;
  ASSERT_NE(owner.d, nullptr);
  struct rel {
    uint32_t offset, info;
  };
  const rel input[] = {{0x20, 23},          {0x30, 5 << 8 | 21}, {0x10, 23},
                       {0x40, 3 << 8 | 22}, {0x08, 5 << 8 | 2},  {0x50, 3 << 8 | 20}};
  std::vector<uint8_t> bytes;
  for (const rel& r : input)
    for (uint32_t word : {r.offset, r.info})
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
  section_record* in = owner.section(".rel.dyn", sec_alloc | sec_has_contents | sec_in_memory, 48);
  in->bytes = bytes.data();
  section_record* dyn = out.section(".rel.dyn", sec_alloc | sec_load | sec_has_contents, 48);
  place(out.d, dyn, in, 0);
  link_context link{};
  link.output = out.d;
  section_record* sorted = nullptr;
  EXPECT_EQ(elf_sort_dynamic_relocs(out.d, &link, &sorted), 2u);
  EXPECT_EQ(sorted, dyn);
  // Relative ones by offset; then the symbol 5 group (its first offset is
  // 0x08) before the symbol 3 group (0x40), the jump slot before the copy.
  const rel expected[] = {{0x10, 23},          {0x20, 23},          {0x08, 5 << 8 | 2},
                          {0x30, 5 << 8 | 21}, {0x40, 3 << 8 | 22}, {0x50, 3 << 8 | 20}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(le32(bytes, 8 * i), expected[i].offset) << i;
    EXPECT_EQ(le32(bytes, 8 * i + 4), expected[i].info) << i;
  }
  in->bytes = nullptr;
}

}  // namespace
