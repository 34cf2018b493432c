// Virtual-table slot records of section garbage collection: slots noted by
// entry relocations, the records' growth, offsets near the top of the
// address space, and inheritance through a parent. No compiler here emits
// vtable relocations, so no program reaches these.
#include <gtest/gtest.h>

#include "ofl/elf/elf.h"
#include "ofl/elf/gc.h"
#include "ofl/elf/linktable.h"
#include "ofl/ofl.h"
#include "elf_link_fixture.h"

namespace {

class GcVtables : public ElfLinkFixture {};

TEST_F(GcVtables, EntriesMarkTheirSlotsAndGrowTheRecord) {
  elf_link_symbol* vtable = entry("vtable_of_shape");  // undefined: sizes follow the offsets
  ASSERT_TRUE(elf_gc_note_vtable_entry(output, nullptr, vtable, 8));
  ASSERT_NE(vtable->vtable, nullptr);
  EXPECT_EQ(vtable->vtable->used_size, 12u);
  ASSERT_TRUE(elf_gc_note_vtable_entry(output, nullptr, vtable, 40));
  EXPECT_EQ(vtable->vtable->used_size, 44u);
  const uint32_t* used = vtable->vtable->used;
  for (uint32_t slot = 0; slot < 11; ++slot) EXPECT_EQ(used[slot] != 0, slot == 2 || slot == 10) << "slot " << slot;
  EXPECT_EQ(used[-1], 0u) << "the record is not merged with a parent";
}

TEST_F(GcVtables, AnOffsetNearTheTopDoesNotWrapTheSize) {
  elf_link_symbol* vtable = entry("vtable_far");
  // offset + slot size would wrap to 2: the record must refuse, not mark a
  // slot a billion words past a one-word array.
  EXPECT_FALSE(elf_gc_note_vtable_entry(output, nullptr, vtable, 0xfffffffe));
  EXPECT_TRUE(vtable->vtable == nullptr || vtable->vtable->used_size == 0);
}

TEST_F(GcVtables, AnInheritanceWithoutItsChildSymbolFails) {
  // An input whose symbols define nothing at the place: no child.
  ofl_descriptor* input = ofl_descriptor_new();
  input->target = &elf32_littlearm_vector;
  input->file_name = "in.o";
  input->private_data = ofl_pool_alloc_zeroed(input, sizeof(elf_file_data));
  ASSERT_NE(input->private_data, nullptr);
  section_record* section = ofl_create_section_flagged(input, ".data.rel.ro", sec_alloc);
  EXPECT_FALSE(elf_gc_note_vtable_parent(input, section, entry("parent"), 16));
  EXPECT_EQ(ofl_last_error(), fault_not_allowed);
  ofl_descriptor_free(input);
}

}  // namespace
