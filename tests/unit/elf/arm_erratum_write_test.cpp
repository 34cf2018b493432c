// The erratum patches as a section is written: the VFP11 branch to a veneer
// and the veneer's words, the Cortex-A8 branch to its stub; each is written
// only inside the section's contents, and a branch that cannot reach (or an
// unplaced veneer) leaves the instruction as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "arm_link_env.h"
#include "elf_test_support.h"
#include "ofl/elf/arm/arm.h"
#include "ofl/elf/arm/cortex_a8.h"
#include "ofl/elf/arm/vfp11.h"

namespace {

constexpr uint32_t unplaced = 0xffffffff, fmuls = 0x0e200a81, original = 0xe1a00000;

struct section_env : arm_link_env {
  section_record output_text{};
  section_record section{};
  arm_section_info info{};
  std::vector<uint8_t> bytes = std::vector<uint8_t>(16);

  section_env() : arm_link_env("erratum_out.o", 4) {
    output_text.run_address = 0x8000;
    section.output_target = &output_text;
    section.output_place = 0x100;  // words at 0x8100 .. 0x810c
    section.byte_size = 16;
    section.owner_file = out;
    for (uint32_t at = 0; at < 16; at += 4) out->target->data_write_32(original, bytes.data() + at);
  }
  uint32_t word(uint32_t offset) { return out->target->data_read_u32(bytes.data() + offset); }
};

TEST(ArmErratumWrite, Vfp11BranchToVeneerOnlyWhenPlacedAndInRange) {
  struct row {
    const char* what;
    uint32_t return_point, veneer;
    uint32_t offset;  // where the branch goes
    uint32_t expected;
  } rows[] = {
      // EQ kept; (v - a - 4) >> 2 with a = 0x8108, v = 0x8200.
      {"in range", 0x8108, 0x8200, 4, 0x0a00003d},
      {"veneer unplaced", 0x8108, unplaced, 4, original},
      {"return point unplaced", unplaced, 0x8200, 4, original},
      {"veneer beyond B's reach", 0x8108, 0x8108 + 0x2000000, 4, original},
      {"branch before the section", 0x8100, 0x8200, 0, original},  // would land at 0x80fc
      {"branch past the section", 0x8114, 0x8200, 12, original},   // would land at 0x8110
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    section_env env;
    arm_vfp11_erratum veneer{nullptr, r.veneer, nullptr, 0, vfp11_node_veneer};
    arm_vfp11_erratum code{nullptr, r.return_point, &veneer, fmuls, vfp11_node_code};
    veneer.partner = &code;
    env.info.erratum_list = &code;
    arm_vfp11_patch_section(env.out, &env.section, &env.info, env.bytes.data());
    for (uint32_t at = 0; at < 16; at += 4) EXPECT_EQ(env.word(at), at == r.offset ? r.expected : original) << at;
  }
}

TEST(ArmErratumWrite, Vfp11VeneerWordsStayInsideTheirSection) {
  struct row {
    uint32_t veneer;
    std::vector<uint32_t> words;
  } rows[] = {
      // The replaced instruction, then B back to 0x9004: (0x9004 - 0x8104 - 12) >> 2.
      {0x8104, {original, fmuls, 0xea0003bd, original}},
      {0x810c, {original, original, original, original}},  // its second word would pass the end
      {unplaced, {original, original, original, original}},
  };
  for (const row& r : rows) {
    section_env env;
    arm_vfp11_erratum code{nullptr, 0x9004, nullptr, fmuls, vfp11_node_code};
    arm_vfp11_erratum veneer{nullptr, r.veneer, &code, 0, vfp11_node_veneer};
    env.info.erratum_list = &veneer;
    arm_vfp11_patch_section(env.out, &env.section, &env.info, env.bytes.data());
    for (uint32_t at = 0; at < 16; at += 4)
      EXPECT_EQ(env.word(at), r.words[at / 4]) << std::hex << r.veneer << " at " << at;
  }
}

TEST(ArmErratumWrite, CortexA8BranchToStubChecksPlaceAndReach) {
  struct row {
    const char* what;
    arm_stub_kind kind;
    uint32_t branch_offset, stub_place;
    bool answer;
    uint32_t hw1, hw2;  // at the branch offset; 0: unchanged
  } rows[] = {
      // d = 0x9000 - 4 - 0x8102 = 0xefa: B.W with J1 = J2 = 1.
      {"B.W", stub_cortex_a8_b, 2, 0x9000, true, 0xf000, 0xbf7d},
      {"BL", stub_cortex_a8_bl, 2, 0x9000, true, 0xf000, 0xff7d},
      // BLX from the branch rounded down to a word: d = 0x9000 - 4 - 0x8100.
      {"BLX", stub_cortex_a8_blx, 2, 0x9000, true, 0xf000, 0xef7e},
      {"stub in the branch's page", stub_cortex_a8_b, 2, 0x8800, false, 0, 0},
      {"stub beyond reach", stub_cortex_a8_b, 2, 0x8102 + 0x1000004, false, 0, 0},
      {"branch past the section", stub_cortex_a8_b, 14, 0x9000, true, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    section_env env;
    section_record stubs{};
    stubs.output_target = &env.output_text;
    stubs.output_place = r.stub_place - 0x8000;
    arm_stub_entry stub{};
    stub.kind = r.kind;
    stub.stub_section = &stubs;
    stub.target_section = &env.section;
    stub.target_value = r.branch_offset;
    std::vector<uint8_t> before = env.bytes;
    arm_a8_rewrite job{env.out, &env.section, env.bytes.data()};
    EXPECT_EQ(arm_cortex_a8_branch_to_stub(&stub.header, &job), r.answer);
    if (r.hw1 == 0) {
      EXPECT_EQ(env.bytes, before);
    } else {
      EXPECT_EQ(env.out->target->data_read_u16(env.bytes.data() + r.branch_offset), r.hw1);
      EXPECT_EQ(env.out->target->data_read_u16(env.bytes.data() + r.branch_offset + 2), r.hw2);
    }
  }
}

// The scans read a code section only when its file holds the bytes its
// header claims: a size from a damaged header sizes no buffer.
TEST(ArmErratumWrite, ScansReadOnlyWhatTheFileHolds) {
  elf_test::opened input(elf_test::fixture_path("../erratum/vfp11.o"));
  section_record* text = input.section(".text");
  ASSERT_NE(text, nullptr);
  std::vector<uint8_t> contents;
  ASSERT_TRUE(arm_code_contents_read(input.get(), text, &contents));
  EXPECT_EQ(contents.size(), 0x30u);
  text->byte_size = 0xfff00000;
  contents.clear();
  EXPECT_FALSE(arm_code_contents_read(input.get(), text, &contents));
  EXPECT_TRUE(contents.empty());
  EXPECT_EQ(ofl_last_error(), fault_short_file);
}

}  // namespace
