// Interworking glue and BX veneers: recording ARM-to-Thumb glue for a Thumb
// function, the three entry forms (with and without BLX, position
// independent), writing an entry once when a relocation first uses it, and
// the BX veneer of a register; an entry whose offset lies outside its
// section is never written.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "arm_link_env.h"
#include "elf_test_support.h"
#include "ofl/elf/arm/arm.h"
#include "ofl/elf/arm/armlink.h"
#include "ofl/elf/elf.h"
#include "ofl/ofl.h"

using namespace elf_test;

namespace {

struct glue_env : arm_link_env {
  opened owner{fixture_path("../armlink/relocs_arm.o")};
  section_record output_text{};

  explicit glue_env(uint32_t cpu_arch) : arm_link_env("glue_out.o", cpu_arch) {
    output_text.section_name = ".text";
    output_text.run_address = 0x8000;
    EXPECT_TRUE(elf32_arm_glue_owner_pick(owner.get(), &link));
    EXPECT_TRUE(elf32_arm_glue_sections_add(owner.get(), &link));
  }
  elf_link_symbol* thumb_function(const char* name) {
    auto* h = reinterpret_cast<elf_link_symbol*>(link_table_lookup(link.table, name, true, true, false));
    h->root.state = ls_defined;
    h->root.u.def.section = owner.section(".text");
    h->root.u.def.value = 0x40;
    h->elf_type = stt_arm_tfunc;
    return h;
  }
  // Allocates the glue and places ".glue_7" at 0x9000.
  section_record* place_glue(const char* name) {
    EXPECT_TRUE(arm_glue_sections_alloc(&link));
    section_record* s = ofl_section_by_name(owner.get(), name);
    s->output_target = &output_text;
    s->output_place = 0x1000;
    return s;
  }
  uint32_t word(section_record* s, uint32_t offset) { return out->target->data_read_u32(s->bytes + offset); }
};

TEST(ArmGlue, ArmToThumbEntriesByForm) {
  struct form {
    uint32_t arch;
    bool pic;
    uint32_t size;
    std::vector<uint32_t> words;
  };
  const uint32_t target = 0x8041;
  for (const form& f : {form{2, false, 12, {0xe59fc000, 0xe12fff1c, target}}, form{4, false, 8, {0xe51ff004, target}},
                        form{2, true, 16, {0xe59fc004, 0xe08cc00f, 0xe12fff1c, (0x8040u - (0x9000u + 12)) | 1}}}) {
    SCOPED_TRACE(f.size);
    glue_env env(f.arch);
    env.table->pic_veneer = f.pic;
    elf_link_symbol* fn = env.thumb_function("thumb_fn");
    elf_link_symbol* glue = arm_a2t_glue_record(&env.link, fn);
    ASSERT_NE(glue, nullptr);
    EXPECT_STREQ(glue->root.header.key, "__thumb_fn_from_arm");
    EXPECT_EQ(glue->root.u.def.value, 1u) << "not yet written";
    EXPECT_EQ(arm_a2t_glue_record(&env.link, fn), glue) << "one entry per function";
    EXPECT_EQ(env.table->arm_glue_size, f.size);
    section_record* s = env.place_glue(".glue_7");
    ASSERT_NE(s->bytes, nullptr);
    uint32_t address = 0;
    ASSERT_TRUE(arm_a2t_glue_address(&env.link, "thumb_fn", env.owner.get(), env.out, fn->root.u.def.section, 0x8040,
                                     &address, nullptr));
    EXPECT_EQ(address, 0x9000u);
    EXPECT_EQ(glue->root.u.def.value, 0u) << "written";
    for (size_t i = 0; i < f.words.size(); ++i) EXPECT_EQ(env.word(s, 4 * i), f.words[i]) << i;
  }
}

// A Thumb function exported through ARM-to-Thumb glue (its value moved to
// the glue, its real location kept in the export-glue link) has its glue
// entry written when the output begins to be written, aimed at the Thumb
// code; with BLX there is no export glue to write.
TEST(ArmGlue, ExportGlueWrittenWhenTheOutputIsPrepared) {
  for (bool blx : {false, true}) {
    SCOPED_TRACE(blx);
    glue_env env(2);
    env.owner.section(".text")->output_target = &env.output_text;
    env.owner.section(".text")->output_place = 0;
    elf_link_symbol* fn = env.thumb_function("thumb_fn");
    elf_link_symbol* real = env.thumb_function("__real_thumb_fn");
    elf_link_symbol* glue = arm_a2t_glue_record(&env.link, fn);
    ASSERT_NE(glue, nullptr);
    reinterpret_cast<arm_link_symbol*>(fn)->export_glue = real;
    env.table->use_blx = blx;
    section_record* s = env.place_glue(".glue_7");
    elf32_arm_output_prepare(env.out, &env.link);
    EXPECT_EQ(env.word(s, 0), blx ? 0u : 0xe59fc000u);
    EXPECT_EQ(env.word(s, 4), blx ? 0u : 0xe12fff1cu);
    EXPECT_EQ(env.word(s, 8), blx ? 0u : 0x8041u) << "the Thumb code, bit 0 set";
    EXPECT_EQ(glue->root.u.def.value, blx ? 1u : 0u);
  }
}

TEST(ArmGlue, MissingGlueLeavesAMessage) {
  glue_env env(2);
  env.place_glue(".glue_7");
  uint32_t address = 0;
  const char* message = nullptr;
  EXPECT_FALSE(arm_a2t_glue_address(&env.link, "nowhere", env.owner.get(), env.out, nullptr, 0, &address, &message));
  ASSERT_NE(message, nullptr);
  EXPECT_STREQ(message, "unable to find ARM glue '__nowhere_from_arm' for 'nowhere'");
}

TEST(ArmGlue, GlueOffsetOutsideItsSectionIsNotWritten) {
  glue_env env(2);
  elf_link_symbol* fn = env.thumb_function("thumb_fn");
  elf_link_symbol* glue = arm_a2t_glue_record(&env.link, fn);
  section_record* s = env.place_glue(".glue_7");
  glue->root.u.def.value = 0x101;  // a damaged offset, beyond the 12 bytes
  uint32_t address = 0;
  EXPECT_FALSE(
      arm_a2t_glue_address(&env.link, "thumb_fn", env.owner.get(), env.out, nullptr, 0x8040, &address, nullptr));
  for (uint32_t i = 0; i < s->byte_size; i += 4) EXPECT_EQ(env.word(s, i), 0u);
}

TEST(ArmGlue, BxVeneers) {
  glue_env env(2);
  env.table->v4bx_fix = 2;
  // The fixture's V4BX marks "bx lr": one veneer for r14.
  ASSERT_TRUE(ofl_elf32_arm_process_before_allocation(env.owner.get(), &env.link));
  EXPECT_EQ(env.table->bx_glue_size, 12u);
  EXPECT_EQ(env.table->bx_glue_offset[14], 2u);
  EXPECT_NE(link_table_lookup(env.link.table, "__bx_r14", false, false, false), nullptr);
  section_record* s = env.place_glue(".v4_bx");
  uint32_t address = 0;
  ASSERT_TRUE(arm_bx_veneer_address(env.table, env.out, 14, &address));
  EXPECT_EQ(address, 0x9000u);
  EXPECT_EQ(env.word(s, 0), 0xe31e0001u);
  EXPECT_EQ(env.word(s, 4), 0x01a0f00eu);
  EXPECT_EQ(env.word(s, 8), 0xe12fff1eu);
  EXPECT_FALSE(arm_bx_veneer_address(env.table, env.out, 3, &address)) << "no veneer was recorded for r3";
  // Unused glue sections are excluded from the output.
  EXPECT_TRUE(ofl_section_by_name(env.owner.get(), ".glue_7")->attributes & sec_exclude);
}

}  // namespace

namespace {

TEST(ArmLinkTable, AliasMergeMovesCountsAndRecords) {
  arm_link_env env("alias_out.o", 4);
  auto entry = [&](const char* name) {
    return reinterpret_cast<arm_link_symbol*>(link_table_lookup(env.link.table, name, true, true, false));
  };
  arm_link_symbol* dir = entry("direct");
  arm_link_symbol* ind = entry("indirect");
  section_record a{}, b{};
  arm_dyn_reloc_record dir_a{nullptr, &a, 2, 1};
  arm_dyn_reloc_record ind_b{nullptr, &b, 5, 0};
  arm_dyn_reloc_record ind_a{&ind_b, &a, 3, 2};
  dir->dyn_relocs = &dir_a;
  ind->dyn_relocs = &ind_a;
  ind->elf.root.state = ls_indirect;
  ind->thumb_call_refs = 2;
  ind->thumb_branch_refs = 1;
  ind->tls_kind = 4;
  dir->elf.got_use = 0;
  elf32_arm_alias_symbol_merge(&env.link, &dir->elf, &ind->elf);
  EXPECT_EQ(ind->dyn_relocs, nullptr);
  ASSERT_EQ(dir->dyn_relocs, &ind_b) << "the other section's record goes in front";
  EXPECT_EQ(ind_b.next, &dir_a);
  EXPECT_EQ(dir_a.count, 5u);
  EXPECT_EQ(dir_a.pc_count, 3u);
  EXPECT_EQ(dir->thumb_call_refs, 2);
  EXPECT_EQ(dir->thumb_branch_refs, 1);
  EXPECT_EQ(ind->thumb_call_refs, 0);
  EXPECT_EQ(dir->tls_kind, 4);
  EXPECT_EQ(ind->tls_kind, 0);
}

}  // namespace
