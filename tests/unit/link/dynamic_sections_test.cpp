// The dynamic sections of a link: made once in the dynamic owner, tags
// appended, DT_NEEDED names kept once, dynamic relocation sections named
// after their input section, and the final numbering of dynamic symbols.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ofl/elf/dynamic.h"
#include "ofl/elf/elf.h"
#include "ofl/elf/final_link.h"
#include "ofl/elf/linktable.h"
#include "ofl/elf/strpool.h"
#include "ofl/ofl.h"

namespace {

// Exercises the making and filling of a link's dynamic sections, with one ARM object as input and
// an in-memory descriptor as output. The fixture sets up a shared-object link and its link table,
// and the tests call the elf_ functions on that shared state. The input becomes the dynamic owner,
// so linker-made sections are looked up in the input, not in the output. Tests that look at those
// sections or at the table's PLT and GOT must first call elf_make_dynamic_sections, or
// elf_add_needed_tag with adding turned on, which makes them too.
std::string fixture(const std::string& name) { return std::string(ARM_PROGRAM_DIR) + "/" + name; }

std::vector<std::string> reports;
// Keeps the bare format string and drops the arguments, so a test can count reports but not see
// their substituted values.
void record_report(const char* format, ...) { reports.push_back(format); }

class DynamicSectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    input = ofl_open_input_file(fixture("writing/shared_le.o").c_str(), nullptr);
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(ofl_identify_format(input, kind_object));
    output = ofl_descriptor_new();
    output->target = &elf32_littlearm_vector;
    output->file_name = "out";
    link.output = output;
    // The shared flag is why the tests expect no .interp and no .rel.bss; the two hash flags ask
    // for both .hash and .gnu.hash.
    link.options[1] = link_shared | link_emit_hash | link_emit_gnu_hash;
    link.table = output->target->create_link_table(output);
    ASSERT_NE(link.table, nullptr);
  }
  void TearDown() override {
    // A failed assertion in SetUp still leads here, possibly before the table exists. The table is
    // freed through the output's target, so this must come before the output itself is freed.
    if (link.table != nullptr)
      output->target->free_link_table(link.table);
    ofl_close_file(input);
    ofl_descriptor_free(output);
  }
  elf_link_table* table() { return elf_link_table_of(&link); }
  // Decodes .dynamic as 8-byte ELF32 entries, a 4-byte tag and a 4-byte value each. The bound is
  // the section's used size, so 344 bytes give 43 entries; a missing section gives an empty list.
  std::vector<elf_internal_dyn> tags() {
    std::vector<elf_internal_dyn> out;
    section_record* dynamic = ofl_section_by_name(table()->dynamic_owner, ".dynamic");
    for (uint32_t at = 0; dynamic != nullptr && at + 8 <= dynamic->byte_size; at += 8) {
      elf_internal_dyn entry;
      elf_sizes_of(input)->sz_read_dynamic(input, dynamic->bytes + at, &entry);
      out.push_back(entry);
    }
    return out;
  }

  ofl_descriptor* input = nullptr;
  ofl_descriptor* output = nullptr;
  link_context link{};
};

TEST_F(DynamicSectionsTest, MadeOnceInTheOwner) {
  ASSERT_TRUE(elf_make_dynamic_sections(input, &link));
  EXPECT_TRUE(table()->dynamic_sections_made);
  EXPECT_EQ(table()->dynamic_owner, input);
  EXPECT_EQ(ofl_section_by_name(input, ".interp"), nullptr) << "only executables have an interpreter";
  for (const char* name :
       {".gnu.version_d", ".gnu.version", ".gnu.version_r", ".dynsym", ".dynstr", ".dynamic", ".hash", ".gnu.hash"}) {
    section_record* s = ofl_section_by_name(input, name);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_TRUE(s->attributes & sec_linker_created) << name;
  }
  EXPECT_FALSE(ofl_section_by_name(input, ".dynamic")->attributes & sec_readonly);
  EXPECT_TRUE(ofl_section_by_name(input, ".dynsym")->attributes & sec_readonly);
  // The SysV hash table is an array of 32-bit words, hence entries of 4 bytes.
  EXPECT_EQ(ofl_section_by_name(input, ".hash")->entry_size, 4u);
  auto* dynamic = reinterpret_cast<elf_link_symbol*>(link_table_lookup(link.table, "_DYNAMIC", false, false, false));
  ASSERT_NE(dynamic, nullptr);
  EXPECT_EQ(dynamic->root.state, ls_defined);
  EXPECT_EQ(dynamic->root.u.def.section, ofl_section_by_name(input, ".dynamic"));
  // Each module has its own _DYNAMIC, so the symbol must not be visible to other modules.
  EXPECT_EQ(elf_visibility(dynamic), vis_hidden);
  EXPECT_TRUE(dynamic->def_by_object);

  // A second call makes nothing new.
  uint32_t sections = input->num_sections;
  // Comparing section counts also catches a second section of the same name, which a lookup by
  // name would not reveal.
  ASSERT_TRUE(elf_make_dynamic_sections(input, &link));
  EXPECT_EQ(input->num_sections, sections);
}

TEST_F(DynamicSectionsTest, NeededNamesAndTags) {
  // The answer is 1 if the name was already needed and 0 if not. This first call only asks, so the
  // next one for the same name still answers 0.
  EXPECT_EQ(elf_add_needed_tag(input, &link, "libc.so", false), 0);
  EXPECT_FALSE(table()->dynamic_sections_made) << "without adding, nothing is made";
  EXPECT_EQ(elf_add_needed_tag(input, &link, "libc.so", true), 0);
  EXPECT_EQ(elf_add_needed_tag(input, &link, "libm.so", true), 0);
  EXPECT_EQ(elf_add_needed_tag(input, &link, "libc.so", true), 1) << "needed once";
  ASSERT_TRUE(elf_append_dynamic_tag(&link, elf::dt_symbolic, 0));
  // Enough tags to grow the section's room several times.
  for (uint32_t i = 0; i < 40; ++i) ASSERT_TRUE(elf_append_dynamic_tag(&link, elf::dt_null, i));
  std::vector<elf_internal_dyn> entries = tags();
  // Two needed names, one dt_symbolic and 40 null tags make 43; the repeated libc.so added none.
  // The last null tag, with i = 39, therefore sits at index 42.
  ASSERT_EQ(entries.size(), 43u);
  EXPECT_EQ(entries[0].tag, elf::dt_needed);
  EXPECT_EQ(entries[1].tag, elf::dt_needed);
  // The value of a needed tag stands for the name's string, so two different names must give two
  // different values.
  EXPECT_NE(entries[0].value, entries[1].value);
  EXPECT_EQ(entries[2].tag, elf::dt_symbolic);
  EXPECT_EQ(entries[42].value, 39u);
}

TEST_F(DynamicSectionsTest, RelocationSectionsAndRenumbering) {
  // The ARM back end's dynamic-section hook makes the PLT, GOT and
  // dynamic-bss sections (through elf_make_plt_and_dynbss).
  ASSERT_TRUE(elf_make_dynamic_sections(input, &link));
  EXPECT_NE(table()->plt_section, nullptr);
  EXPECT_NE(table()->got_section, nullptr);
  EXPECT_NE(ofl_section_by_name(input, ".rel.plt"), nullptr);
  EXPECT_NE(ofl_section_by_name(input, ".dynbss"), nullptr);
  EXPECT_EQ(ofl_section_by_name(input, ".rel.bss"), nullptr) << "no copies in a shared object";

  section_record* text = ofl_section_by_name(input, ".text");
  ASSERT_NE(text, nullptr);
  // The get form only looks: before the make form has run for .text there is nothing to find.
  EXPECT_EQ(elf_dyn_reloc_section_get(input, text, false), nullptr);
  section_record* made = elf_dyn_reloc_section_make(text, input, 2, input, false);
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->section_name, ".rel.text");
  EXPECT_EQ(made->attributes & (sec_alloc | sec_load), sec_alloc | sec_load);
  EXPECT_EQ(elf_dyn_reloc_section_make(text, input, 2, input, false), made) << "cached";

  // A RELA name for a REL header is refused, reported once per process.
  section_record* data = ofl_section_by_name(input, ".ARM.exidx");
  ASSERT_NE(data, nullptr);
  reports.clear();
  ofl_error_reporter previous = ofl_install_error_reporter(record_report);
  // .ARM.exidx has no dynamic relocation section yet, so the cached answer seen for .text cannot
  // hide the refusal. The final true asks for RELA.
  EXPECT_EQ(elf_dyn_reloc_section_make(data, input, 2, input, true), nullptr);
  EXPECT_EQ(elf_dyn_reloc_section_make(data, input, 2, input, true), nullptr);
  ofl_install_error_reporter(previous);
  // At most one, not exactly one: the report is made once per process, so an earlier run of this
  // test in the same process may have used it up.
  EXPECT_LE(reports.size(), 1u);

  // Nothing dynamic: no null entry either.
  EXPECT_EQ(elf_renumber_dynamic_symbols(output, &link, nullptr), 0u);
  auto* a = reinterpret_cast<elf_link_symbol*>(link_table_lookup(link.table, "a", true, true, false));
  auto* b = reinterpret_cast<elf_link_symbol*>(link_table_lookup(link.table, "b", true, true, false));
  a->root.state = b->root.state = ls_undefined;
  ASSERT_TRUE(elf_link_assign_dynamic_index(&link, a));
  ASSERT_TRUE(elf_link_assign_dynamic_index(&link, b));
  // Set after both indices were handed out, so the renumbering has to honour the flag itself and
  // cannot just keep the order of assignment.
  a->made_local = true;
  // The null entry takes index 0, then a gets 1 and b gets 2, so the count is 3. With no dynamic
  // symbols the count above was 0, not 1.
  EXPECT_EQ(elf_renumber_dynamic_symbols(output, &link, nullptr), 3u);
  EXPECT_EQ(a->dynsym_index, 1) << "forced-local symbols come first";
  EXPECT_EQ(b->dynsym_index, 2);
}

// The sections whose symbols relocations use for sections without one of
// their own: the first writable and the first read-only allocated section,
// never a GOT or PLT the link made; the one-section form takes the first
// allocated section of either kind.
TEST_F(DynamicSectionsTest, IndexSectionsForSectionSymbols) {
  ASSERT_TRUE(elf_make_dynamic_sections(input, &link));
  auto out_section = [&](const char* name, uint32_t attributes) {
    section_record* s = ofl_create_section_flagged(output, name, attributes);
    EXPECT_NE(s, nullptr) << name;
    return s;
  };
  // Created first on purpose: .got is writable and allocated, so it would be chosen ahead of .data
  // if the link's own GOT were not passed over. .comment is not allocated and can never be chosen.
  section_record* got = out_section(".got", sec_alloc | sec_load | sec_has_contents);
  section_record* comment = out_section(".comment", sec_has_contents);
  section_record* data = out_section(".data", sec_alloc | sec_load | sec_has_contents);
  section_record* text = out_section(".text", sec_alloc | sec_load | sec_has_contents | sec_readonly | sec_code);
  ASSERT_TRUE(got != nullptr && comment != nullptr && data != nullptr && text != nullptr);
  // Ties the output's .got to the one the link made in the dynamic owner, which makes it the
  // link's own GOT.
  ofl_section_by_name(input, ".got")->output_target = got;

  EXPECT_TRUE(elf_dynsym_section_excluded(output, &link, got)) << "the link's own GOT";
  elf_choose_index_sections(output, &link);
  EXPECT_EQ(table()->data_symbol_section, data);
  EXPECT_EQ(table()->text_symbol_section, text);
  EXPECT_TRUE(elf_dynsym_section_excluded(output, &link, comment)) << "only the two chosen remain";
  EXPECT_FALSE(elf_dynsym_section_excluded(output, &link, text));

  // The choices live in the table and also steer elf_dynsym_section_excluded, so both are cleared
  // before the other form chooses.
  table()->text_symbol_section = table()->data_symbol_section = nullptr;
  elf_choose_text_index_section(output, &link);
  EXPECT_EQ(table()->text_symbol_section, data) << "the first allocated section, read-only or not";
  EXPECT_EQ(table()->data_symbol_section, nullptr);

  // Without a read-only section the writable one stands for both.
  table()->text_symbol_section = nullptr;
  // Excluding .text leaves .data as the only candidate.
  text->attributes |= sec_exclude;
  elf_choose_index_sections(output, &link);
  EXPECT_EQ(table()->text_symbol_section, data);
  EXPECT_EQ(table()->data_symbol_section, data);
}

// A back end's flag fix-up that fails stops the fixing with the walk's
// failed flag set, so that a version or adjustment walk does not end as if
// it had finished.
TEST_F(DynamicSectionsTest, FailedBackEndFlagFixupFailsTheWalk) {
  // The hook is replaced in local copies of the back-end record and the target vector, so the
  // shared ones stay unchanged for other tests.
  elf_backend_record record = *elf_backend_of(output);
  target_vector vector = *output->target;
  vector.back_end_data = &record;
  output->target = &vector;
  auto* h = reinterpret_cast<elf_link_symbol*>(link_table_lookup(link.table, "x", true, true, false));
  ASSERT_NE(h, nullptr);
  h->root.state = ls_undefined;
  for (bool answer : {false, true}) {
    // The unary plus turns each lambda into a plain function pointer; the two lambdas have
    // different types, and the conditional needs a common one.
    record.be_symbol_flags_hook = answer ? +[](link_context*, elf_link_symbol*) { return true; }
                                         : +[](link_context*, elf_link_symbol*) { return false; };
    bool failed = false;
    EXPECT_EQ(elf_symbol_flags_fixup(&link, h, &failed), answer);
    EXPECT_EQ(failed, !answer);
  }
  // The local vector goes out of scope here, while TearDown still frees the table through
  // output->target.
  output->target = &elf32_littlearm_vector;
}

}  // namespace
