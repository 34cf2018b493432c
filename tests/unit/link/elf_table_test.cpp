// The ELF link table: new entries, hiding, folding indirect symbols, the
// binding tests, visibility merging and dynamic indexes.
#include <gtest/gtest.h>

#include <string>

#include "ofl/elf/elf.h"
#include "ofl/elf/linktable.h"
#include "ofl/elf/strpool.h"
#include "ofl/ofl.h"
#include "elf_link_fixture.h"

namespace {

// Exercises the ELF link table entry by entry: a test makes entries by name through the fixture,
// sets their fields by hand in place of reading object files, calls the table routine and checks
// the fields it changed. Dynamic indexes come from one running total in the shared table, so the
// numbers a test expects depend on the order of its earlier assignments. The fixture's link acts
// as a shared-object link until a test sets the executable option, which decides the answers of
// the binding tests.
class ElfLinkTableTest : public ElfLinkFixture {
 protected:
  elf_link_table* table() { return elf_link_table_of(&link); }
};

TEST_F(ElfLinkTableTest, NewEntries) {
  EXPECT_EQ(link.table->kind, link_table_elf);
  EXPECT_EQ(table()->table_owner_id, elf_owner_generic);
  // The total starts at 1 because ELF reserves dynamic symbol 0 as the null entry. The first index
  // handed out is therefore 1.
  EXPECT_EQ(table()->dynsym_total, 1u);
  elf_link_symbol* symbol = entry("main");
  EXPECT_EQ(symbol->root.state, ls_new);
  EXPECT_EQ(symbol->symtab_index, -1);
  EXPECT_EQ(symbol->dynsym_index, -1);
  EXPECT_TRUE(symbol->from_non_elf);
  EXPECT_EQ(symbol->got_use, 0) << "the ARM back end counts references";
  EXPECT_EQ(symbol->plt_use, 0);

  // The starting use counts depend on the target: this second table, made for a plain ELF vector,
  // starts them at -1, where the fixture's ARM table starts at 0.
  ofl_descriptor* generic = ofl_descriptor_new();
  generic->target = &elf32_little_vector;
  link_table* other = elf_link_table_create(generic);
  auto plain = reinterpret_cast<elf_link_symbol*>(link_table_lookup(other, "x", true, true, false));
  EXPECT_EQ(plain->got_use, -1);
  EXPECT_EQ(plain->plt_use, -1);
  elf_link_table_free(other);
  ofl_descriptor_free(generic);
}

TEST_F(ElfLinkTableTest, DynamicIndexes) {
  elf_link_symbol* hidden = entry("hidden");
  hidden->elf_other = vis_hidden;
  hidden->root.state = ls_defined;
  // Success does not mean an index was given: a hidden definition is made local instead, and it
  // uses up no number, so the next symbol still gets 1.
  ASSERT_TRUE(elf_link_assign_dynamic_index(&link, hidden));
  EXPECT_EQ(hidden->dynsym_index, -1);
  EXPECT_TRUE(hidden->made_local);

  elf_link_symbol* hidden_reference = entry("hidden_reference");
  hidden_reference->elf_other = vis_hidden;
  hidden_reference->root.state = ls_undefined;
  ASSERT_TRUE(elf_link_assign_dynamic_index(&link, hidden_reference));
  EXPECT_EQ(hidden_reference->dynsym_index, 1);

  // A name and the same name with a version share one dynamic string.
  elf_link_symbol* plain = entry("puts");
  elf_link_symbol* versioned = entry("puts@@V1");
  ASSERT_TRUE(elf_link_assign_dynamic_index(&link, plain));
  ASSERT_TRUE(elf_link_assign_dynamic_index(&link, versioned));
  EXPECT_EQ(plain->dynsym_index, 2);
  EXPECT_EQ(versioned->dynsym_index, 3);
  EXPECT_EQ(plain->dynstr_offset, versioned->dynstr_offset);
  // The null entry plus indexes 1, 2 and 3 make 4; the hidden definition is not counted.
  EXPECT_EQ(table()->dynsym_total, 4u);
  // A second call changes nothing.
  ASSERT_TRUE(elf_link_assign_dynamic_index(&link, plain));
  EXPECT_EQ(plain->dynsym_index, 2);
}

TEST_F(ElfLinkTableTest, HidingAndFolding) {
  elf_link_symbol* function = entry("f");
  function->plt_use = 3;
  function->wants_plt = true;
  // Without forcing it local, hiding drops only the PLT use. The reset value is -1, not the 0 that
  // a new entry of this table starts with.
  elf_hide_symbol_default(&link, function, false);
  EXPECT_EQ(function->plt_use, -1);
  EXPECT_FALSE(function->wants_plt);
  EXPECT_FALSE(function->made_local);

  elf_link_symbol* ifunc = entry("g");
  ifunc->elf_type = 10;
  ifunc->plt_use = 2;
  // The symbol gets an index first, so that the -1 below shows hiding took it away again.
  ASSERT_TRUE(elf_link_assign_dynamic_index(&link, ifunc));
  elf_hide_symbol_default(&link, ifunc, true);
  EXPECT_EQ(ifunc->plt_use, 2) << "an indirect function keeps its PLT use";
  EXPECT_TRUE(ifunc->made_local);
  EXPECT_EQ(ifunc->dynsym_index, -1);

  elf_link_symbol* direct = entry("direct");
  elf_link_symbol* indirect = entry("indirect");
  indirect->root.state = ls_indirect;
  indirect->root.u.indirect.target = &direct->root;
  indirect->ref_by_shared = true;
  indirect->got_use = 0;  // the table's initial value: nothing moves
  indirect->plt_use = 5;
  // The -1 must be raised to 0 before the counts are added: 0 + 5 gives the expected 5, while a
  // plain sum would give 4. The indirect entry then drops to 0, so its uses are not counted twice.
  direct->plt_use = -1;
  elf_copy_indirect_default(&link, direct, indirect);
  EXPECT_TRUE(direct->ref_by_shared);
  EXPECT_EQ(direct->got_use, 0);
  EXPECT_EQ(direct->plt_use, 5);
  EXPECT_EQ(indirect->plt_use, 0);
}

// The stricter visibility wins, and default, though numbered 0, is the weakest, so a plain minimum
// of the numbers would be wrong. The keep_local flag turns a default definition into a hidden one
// but leaves a mere reference alone, as the last two rows show.
TEST_F(ElfLinkTableTest, VisibilityMerge) {
  struct {
    uint8_t current, incoming;
    bool definition, keep_local;
    uint8_t merged;
  } cases[] = {
      {vis_protected, vis_hidden, true, false, vis_hidden},   {vis_default, vis_protected, true, false, vis_protected},
      {vis_hidden, vis_protected, false, false, vis_hidden},  {vis_hidden, vis_internal, false, false, vis_internal},
      {vis_internal, vis_default, true, false, vis_internal}, {vis_default, vis_default, true, true, vis_hidden},
      {vis_default, vis_default, false, true, vis_default},
  };
  ofl_descriptor* input = ofl_descriptor_new();
  input->target = &elf32_littlearm_vector;
  for (auto& c : cases) {
    elf_link_symbol symbol{};
    // Visibility takes the low two bits of st_other; 0x10 lies outside them and has to survive the
    // merge.
    symbol.elf_other = static_cast<uint8_t>(0x10 | c.current);
    elf_internal_symbol incoming{};
    incoming.other = c.incoming;
    input->keep_local = c.keep_local;
    elf_merge_visibility(input, &symbol, &incoming, c.definition, false);
    EXPECT_EQ(elf_visibility(&symbol), c.merged) << int(c.current) << " " << int(c.incoming);
    EXPECT_EQ(symbol.elf_other & 0x10, 0x10) << "other st_other bits are kept";
  }
  ofl_descriptor_free(input);
}

// The two predicates give opposite answers at each step here, so a change to one has to be matched
// in the other.
TEST_F(ElfLinkTableTest, BindingTests) {
  elf_link_symbol* symbol = entry("s");
  symbol->root.state = ls_defined;
  symbol->def_by_object = true;
  EXPECT_TRUE(elf_binds_locally(symbol, &link, false)) << "no dynamic index";
  EXPECT_FALSE(elf_symbol_is_dynamic(symbol, &link, false));
  ASSERT_TRUE(elf_link_assign_dynamic_index(&link, symbol));
  EXPECT_FALSE(elf_binds_locally(symbol, &link, false)) << "a default-visibility shared-object export";
  EXPECT_TRUE(elf_symbol_is_dynamic(symbol, &link, false));
  // An executable's own definitions cannot be replaced by another module, so the same symbol now
  // binds locally although it keeps its dynamic index.
  link.options[1] |= link_executable;
  EXPECT_TRUE(elf_binds_locally(symbol, &link, false));
  EXPECT_FALSE(elf_symbol_is_dynamic(symbol, &link, false));
  link.options[1] &= ~link_executable;
  symbol->elf_other = vis_protected;
  symbol->elf_type = 1;
  EXPECT_TRUE(elf_binds_locally(symbol, &link, false)) << "protected data";
  EXPECT_FALSE(elf_symbol_is_dynamic(symbol, &link, false));
  // Defined only by a shared object: never local.
  symbol->elf_other = vis_default;
  symbol->def_by_object = false;
  symbol->def_by_shared = true;
  EXPECT_FALSE(elf_binds_locally(symbol, &link, false));
  EXPECT_TRUE(elf_symbol_is_dynamic(symbol, &link, false));
  // A null entry is a valid argument and counts as a local symbol.
  EXPECT_TRUE(elf_binds_locally(nullptr, &link, false));
  EXPECT_FALSE(elf_symbol_is_dynamic(nullptr, &link, false));
}

TEST_F(ElfLinkTableTest, DynamicBssPlacement) {
  ofl_descriptor* input = ofl_descriptor_new();
  input->target = &elf32_littlearm_vector;
  section_record* data = ofl_create_section(input, ".data");
  section_record* dynbss = ofl_create_section(output, ".dynbss");
  data->align_log2 = 3;
  dynbss->byte_size = 5;
  elf_link_symbol* symbol = entry("environ");
  symbol->root.state = ls_defined;
  symbol->root.u.def.section = data;
  // The section allows 8-byte alignment, but 0x14 is a multiple of 4 only, so the copy needs power
  // 2. The .dynbss size of 5 is rounded up to 8, which becomes the symbol's value, and its 4 bytes
  // bring the size to 12.
  symbol->root.u.def.value = 0x14;  // only 4-byte aligned
  symbol->value_size = 4;
  ASSERT_TRUE(elf_place_in_dynbss(symbol, dynbss));
  EXPECT_EQ(symbol->root.u.def.section, dynbss);
  EXPECT_EQ(symbol->root.u.def.value, 8u);
  EXPECT_EQ(dynbss->align_log2, 2u);
  EXPECT_EQ(dynbss->byte_size, 12u);
  ofl_descriptor_free(input);
}

}  // namespace
