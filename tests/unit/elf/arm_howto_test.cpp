// The ARM relocation descriptions: the table's rows by type, the code map
// and the three lookups, reached directly and through the ARM vectors.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "ofl/elf/arm/arm.h"
#include "ofl/elf/relocs.h"
#include "ofl/ofl.h"

namespace {

// Checks the ARM relocation tables and the lookups that lead into them by relocation type, library
// code and name. The types below arm_howto_count index the main table directly, while 252 to 255
// go to a four-row extra table. Expected results are therefore addresses of rows, which also shows
// that a lookup hands out the shared row and not a copy. The last test runs two rows through the
// generic relocation arithmetic, so that their masks and shifts are exercised on real bytes.
TEST(ArmHowto, RowsAreIndexedByType) {
  // These types have zeroed rows that hold their places, so that every later row keeps an index
  // equal to its type.
  const std::set<uint32_t> empty_rows = {90, 91, 92, 93, 99};
  std::set<std::string> names;
  for (uint32_t type = 0; type < arm_howto_count; ++type) {
    const reloc_howto& h = arm_howto_table[type];
    SCOPED_TRACE(type);
    if (empty_rows.count(type) != 0) {
      EXPECT_EQ(h.howto_name, nullptr);
      EXPECT_EQ(h.code, 0u);
      EXPECT_EQ(h.special_handler, nullptr);
      EXPECT_EQ(h.dest_mask, 0u);
      continue;
    }
    ASSERT_NE(h.howto_name, nullptr);
    EXPECT_EQ(h.code, type);
    EXPECT_EQ(std::string(h.howto_name).rfind("R_ARM_", 0), 0u);
    // insert().second is false for a repeated name, which would leave one of the two rows out of
    // reach by name.
    EXPECT_TRUE(names.insert(h.howto_name).second) << h.howto_name;
    // Equal masks mean the addend is read from the same bits that the result is written to.
    EXPECT_EQ(h.source_mask, h.dest_mask);
  }
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(arm_howto_table_extra[i].code, 252 + i);
  EXPECT_STREQ(arm_howto_table_extra[3].howto_name, "R_ARM_RBASE");
  // The handlers the table names: none for the two TLS rows and VTINHERIT.
  EXPECT_EQ(arm_howto_table[100].special_handler, elf_reloc_ok_hook);
  for (uint32_t type : {101u, 104u, 107u}) EXPECT_EQ(arm_howto_table[type].special_handler, nullptr) << type;
  EXPECT_EQ(arm_howto_table[2].special_handler, elf_generic_reloc_hook);
}

TEST(ArmHowto, RelEntriesGetTheirRow) {
  struct rel_case {
    uint32_t type;
    const reloc_howto* expected;
  };
  // An empty row inside the table (99) is still returned as a row; only the gap from 112 to 251
  // gives null. Above it the index is type - 252, so 255 gives extra row 3.
  const rel_case cases[] = {
      {0, &arm_howto_table[0]},
      {28, &arm_howto_table[28]},
      {99, &arm_howto_table[99]},
      {111, &arm_howto_table[111]},
      {112, nullptr},
      {200, nullptr},
      {251, nullptr},
      {252, &arm_howto_table_extra[0]},
      {255, &arm_howto_table_extra[3]},
  };
  for (const rel_case& c : cases) {
    // The howto starts as a non-null marker, so a null result proves that the call stored it.
    reloc_record r{nullptr, 0, 0, &unused_howto};
    // The symbol index above the type byte does not matter.
    elf_internal_rela entry{0x40, 0x1200 | c.type, 0};
    elf32_arm_rel_howto_set(nullptr, &r, &entry);
    EXPECT_EQ(r.howto, c.expected) << c.type;
  }
}

TEST(ArmHowto, CodesMapToTypes) {
  struct code_case {
    const char* code_name;
    int type;  // -1: none
  };
  const code_case cases[] = {
      {"OFL_RELOC_NONE", 0},
      {"OFL_RELOC_32", 2},
      {"OFL_RELOC_32_PCREL", 3},
      {"OFL_RELOC_8", 8},
      {"OFL_RELOC_16", 5},
      {"OFL_RELOC_ARM_PCREL_CALL", 28},
      {"OFL_RELOC_THUMB_PCREL_BRANCH23", 10},
      {"OFL_RELOC_THUMB_PCREL_BRANCH7", 52},
      {"OFL_RELOC_ARM_PLT32", 27},
      {"OFL_RELOC_ARM_SBREL32", 9},
      {"OFL_RELOC_VTABLE_INHERIT", 101},
      {"OFL_RELOC_VTABLE_ENTRY", 100},
      {"OFL_RELOC_ARM_THUMB_MOVT_PCREL", 50},
      {"OFL_RELOC_ARM_ALU_PC_G2", 61},
      {"OFL_RELOC_ARM_LDR_PC_G0", 4},
      {"OFL_RELOC_ARM_LDR_PC_G1", 62},
      {"OFL_RELOC_ARM_LDC_SB_G2", 83},
      {"OFL_RELOC_ARM_V4BX", 40},
      {"OFL_RELOC_24", -1},
      {"OFL_RELOC_64", -1},
      {"OFL_RELOC_CTOR", -1},
      {"OFL_RELOC_ARM_IMMEDIATE", -1},
  };
  ofl_descriptor* d = ofl_descriptor_new();
  d->target = &elf32_bigarm_vector;
  for (const code_case& c : cases) {
    uint32_t code = 0;
    // Codes are found by name, so the cases do not depend on their numbers. Zero stands for "not
    // found", hence the start at 1.
    for (uint32_t i = 1; i < reloc_code::count && code == 0; ++i)
      if (std::strcmp(reloc_code_name(i), c.code_name) == 0)
        code = i;
    ASSERT_NE(code, 0u) << c.code_name;
    const reloc_howto* expected = c.type < 0 ? nullptr : &arm_howto_table[c.type];
    EXPECT_EQ(elf32_arm_howto_for_code(d, code), expected) << c.code_name;
    EXPECT_EQ(ofl_howto_for_code(d, code), expected) << c.code_name;
  }
  // Every pair names a code and a type that has a row; the group codes go
  // in code order.
  for (const arm_code_pair& pair : arm_reloc_code_map) {
    EXPECT_GE(pair.code, 1u);
    EXPECT_LT(pair.code, 1316u);
    ASSERT_NE(elf32_arm_howto_of_type(pair.type), nullptr) << pair.type;
    // An empty row also has a non-null address, so the name must be checked too.
    EXPECT_NE(elf32_arm_howto_of_type(pair.type)->howto_name, nullptr) << pair.type;
  }
  EXPECT_EQ(arm_reloc_code_map[arm_code_map_count - 1].type, 40u);
  ofl_descriptor_free(d);
}

TEST(ArmHowto, NamesIgnoreCase) {
  ofl_descriptor* d = ofl_descriptor_new();
  d->target = &elf32_littlearm_vector;
  EXPECT_EQ(elf32_arm_howto_for_name(d, "r_arm_abs32"), &arm_howto_table[2]);
  EXPECT_EQ(ofl_howto_for_name(d, "R_ARM_THM_CALL"), &arm_howto_table[10]);
  EXPECT_EQ(ofl_howto_for_name(d, "R_Arm_Rbase"), &arm_howto_table_extra[3]);
  // A failed search has to pass the rows whose name is null without comparing them.
  EXPECT_EQ(ofl_howto_for_name(d, "R_ARM_NOTHING"), nullptr);
  EXPECT_EQ(ofl_howto_for_name(d, ""), nullptr);
  // The generic ELF vectors know no names.
  d->target = &elf32_little_vector;
  EXPECT_EQ(ofl_howto_for_name(d, "R_ARM_ABS32"), nullptr);
  ofl_descriptor_free(d);
}

TEST(ArmHowto, ABranchAndAWordThroughTheGenericArithmetic) {
  // BL at 0x8000 to 0x9000; the object holds the -8 pipeline addend.
  ofl_descriptor* d = ofl_descriptor_new();
  d->target = &elf32_littlearm_vector;
  section_record* text = ofl_create_section(d, ".text");
  text->byte_size = 8;
  text->run_address = 0x8000;
  uint8_t contents[8] = {0xfe, 0xff, 0xff, 0xeb, 0x10, 0, 0, 0};
  // The field 0xfffffe is -2 words, or -8 bytes: (0x9000 - 0x8000 - 8) >> 2 = 0x3fe, stored under
  // the unchanged 0xeb byte.
  EXPECT_EQ(ofl_apply_final_relocation(&arm_howto_table[28], d, text, contents, 0, 0x9000, 0), rs_ok);
  EXPECT_EQ(std::memcmp(contents, "\xfe\x03\x00\xeb", 4), 0);
  // The word's own 0x10 is the addend: 0x12345678 + 0x10 = 0x12345688, low byte first.
  EXPECT_EQ(ofl_apply_final_relocation(&arm_howto_table[2], d, text, contents, 4, 0x12345678, 0), rs_ok);
  EXPECT_EQ(std::memcmp(contents + 4, "\x88\x56\x34\x12", 4), 0);
  // A call beyond 32 MB overflows.
  EXPECT_EQ(ofl_apply_final_relocation(&arm_howto_table[28], d, text, contents, 0, 0x2009000, 0), rs_overflow);
  ofl_descriptor_free(d);
}

}  // namespace
