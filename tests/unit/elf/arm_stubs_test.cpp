// Long-branch stubs through the link's own symbol input: the ARM fixture's
// calls and jumps to an ARM and a Thumb function placed 40 MB away get one
// stub per target (shared by every branch of the group), of the kind the
// output's architecture asks for, written with its template and target, and
// the branches are redirected to them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "arm_link_env.h"
#include "elf_test_support.h"
#include "ofl/elf/arm/armlink.h"
#include "ofl/elf/elf.h"
#include "ofl/ofl.h"

using namespace elf_test;

namespace {

constexpr uint32_t text_address = 0x8000;
// 40 MB is beyond the 32 MB or so that an ARM B or BL can reach, so these calls cannot be made
// directly.
constexpr uint32_t far_address = 0x8000 + 40 * 1024 * 1024;

struct stub_env : arm_link_env {
  opened caller;
  opened callee;
  uint32_t target_address;
  // The process id keeps test processes running at the same time from sharing a file.
  std::string stub_path = ::testing::TempDir() + std::to_string(getpid()) + "_" + "stubs_desc.o";
  ofl_descriptor* stubs = nullptr;
  section_record* out_text = nullptr;
  section_record* out_far = nullptr;
  section_record* text = nullptr;

  // Leaves the link ready for plan: both objects are in the input list with their symbols entered,
  // and the sections used have an output section and a place. Stub planning needs those addresses
  // to tell which branches fall short.
  explicit stub_env(uint32_t arch, const char* caller_name = "relocs_arm", uint32_t targets = far_address)
      : arm_link_env("stubs_out.o", arch),
        caller(fixture_path(std::string("../armlink/") + caller_name + ".o")),
        callee(fixture_path(std::string("../armlink/") + caller_name + "_targets.o")),
        target_address(targets) {
    stubs = ofl_open_output_file(stub_path.c_str(), "elf32-littlearm");
    EXPECT_TRUE(ofl_declare_kind(stubs, kind_object));
    // The tail must point at the list head before the loop, which appends by writing through it
    // and then moves it to the new input's link field.
    link.input_tail = &link.first_input;
    for (ofl_descriptor* in : {caller.get(), callee.get()}) {
      *link.input_tail = in;
      link.input_tail = &in->next_link_input;
      EXPECT_TRUE(in->target->add_link_symbols(in, &link));
    }
    out_text = ofl_create_section_flagged(out, ".text", sec_alloc | sec_load | sec_code | sec_has_contents);
    out_far = ofl_create_section_flagged(out, ".far", sec_alloc | sec_load | sec_code | sec_has_contents);
    out_text->run_address = text_address;
    out_far->run_address = target_address;
    text = caller.section(".text");
    text->output_target = out_text;
    text->output_place = 0;
    uint32_t place = 0;
    // Sixteen bytes apart, so the ARM function lands at target_address and the Thumb one at
    // target_address + 0x10, the values the tests expect inside the stubs.
    for (const char* name : {".targets_a", ".targets_t", ".targets_n"}) {
      section_record* s = callee.section(name);
      s->output_target = out_far;
      s->output_place = place;
      place += 0x10;
    }
    section_record* data = callee.section(".data");
    data->output_target = out_far;
    data->output_place = 0x100;
  }
  ~stub_env() {
    ofl_close_without_flush(stubs);
    std::remove(stub_path.c_str());
  }

  // Called back during planning when a stub section is wanted. It must go to the same output
  // section as the code it serves, or its address could not be worked out from there.
  static section_record* add_stub_section(const char* name, section_record* link_section, link_context* link) {
    arm_link_table* table = arm_link_table_of(link);
    section_record* s = ofl_create_section_flagged(table->stub_descriptor, name, 0x10411b);
    s->align_log2 = 3;
    s->output_target = link_section->output_target;
    return s;
  }
  // Called back when stub sections need their places. Each one gets the same place, 0x40, so the
  // addresses hold only while the link has a single stub section. The tests add the same 0x40 when
  // they compute stub addresses.
  static void relayout(link_context* link) {
    // The stubs follow the caller's code, 8-aligned.
    arm_link_table* table = arm_link_table_of(link);
    for (section_record* s = table->stub_descriptor->first_section; s != nullptr; s = s->next_section)
      s->output_place = 0x40;
  }
  // The order matters: the groups are set up first, then the caller's code is entered, and only
  // then are stubs planned for it. False means that the set-up or the planning failed.
  bool plan() {
    if (elf32_arm_stub_groups_init(out, &link) != 1)
      return false;
    elf32_arm_stub_group_add_section(&link, text);
    return elf32_arm_stubs_plan(out, stubs, &link, 1, add_stub_section, relayout);
  }
};

// The lambda captures nothing so that it can serve as a plain function pointer; the vector travels
// through the void pointer instead. Returning true keeps the walk going. Callers should not depend
// on the order of the result.
std::vector<arm_stub_entry*> stubs_of(arm_link_table* table) {
  std::vector<arm_stub_entry*> out;
  string_hash_walk(
      &table->stub_table,
      [](string_hash_entry* e, void* arg) {
        static_cast<std::vector<arm_stub_entry*>*>(arg)->push_back(reinterpret_cast<arm_stub_entry*>(e));
        return true;
      },
      &out);
  return out;
}

// Entries without an output name are passed over before the comparison. Null means that no stub
// has the name.
arm_stub_entry* stub_named(arm_link_table* table, const std::string& output_name) {
  for (arm_stub_entry* s : stubs_of(table))
    if (s->output_name != nullptr && output_name == s->output_name)
      return s;
  return nullptr;
}

TEST(ArmStubs, FarTargetsShareOneStubEach) {
  struct arch_case {
    uint32_t arch;
    arm_stub_kind thumb_kind;
    const char* thumb_name;
  };
  // From ARMv5T on, loading PC also switches state by bit 0 of the value, so one kind serves both
  // targets. ARMv4T does not switch that way and needs a BX for the Thumb target.
  for (const arch_case& c : {arch_case{4, stub_ldr_pc_abs, "__thumb_fn_from_arm"},
                             arch_case{2, stub_arm_bx_ip_abs, "__thumb_fn_from_arm"}}) {
    SCOPED_TRACE(c.arch);
    stub_env env(c.arch);
    ASSERT_TRUE(env.plan());
    auto all = stubs_of(env.table);
    ASSERT_EQ(all.size(), 2u) << "one per target, shared by the group's branches";
    arm_stub_entry* arm = stub_named(env.table, "__arm_fn_veneer");
    arm_stub_entry* thumb = stub_named(env.table, c.thumb_name);
    ASSERT_NE(arm, nullptr);
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(arm->kind, stub_ldr_pc_abs);
    EXPECT_EQ(thumb->kind, c.thumb_kind);
    EXPECT_EQ(arm->stub_section, thumb->stub_section);
    EXPECT_STREQ(arm->stub_section->section_name, ".text.stub");
    // For architecture 4 both stubs take 8 bytes. For architecture 2 the Thumb one is three words,
    // 12 bytes, rounded up to 16, which gives 24 in all.
    EXPECT_EQ(arm->stub_section->byte_size, c.arch == 4 ? 16u : 8u + 16u) << "sizes rounded up to 8";

    ASSERT_TRUE(elf32_arm_stubs_emit(&env.link));
    section_record* s = arm->stub_section;
    ASSERT_NE(s->bytes, nullptr);
    auto word = [&](uint32_t at) { return env.out->target->data_read_u32(s->bytes + at); };
    // This is LDR PC, [PC, #-4]. PC reads as the instruction's address plus 8, so the load takes
    // the word right after the instruction, which holds the target.
    EXPECT_EQ(word(arm->stub_offset), 0xe51ff004u);
    EXPECT_EQ(word(arm->stub_offset + 4), far_address);
    if (c.thumb_kind == stub_ldr_pc_abs) {
      EXPECT_EQ(word(thumb->stub_offset), 0xe51ff004u);
      EXPECT_EQ(word(thumb->stub_offset + 4), (far_address + 0x10) | 1);
    } else {
      // LDR IP, [PC, #0] reads the word at offset 8, past the BX IP that follows it. Bit 0 of that
      // word makes the BX enter Thumb state.
      EXPECT_EQ(word(thumb->stub_offset), 0xe59fc000u);
      EXPECT_EQ(word(thumb->stub_offset + 4), 0xe12fff1cu);
      EXPECT_EQ(word(thumb->stub_offset + 8), (far_address + 0x10) | 1);
    }

    // The branches go to the stubs: BL stays BL (the stub interworks).
    std::vector<uint8_t> contents(env.text->byte_size);
    ASSERT_TRUE(ofl_read_section_bytes(env.caller.get(), env.text, contents.data(), 0, env.text->byte_size));
    elf_internal_rela* relocs = arm_input_relocs(env.caller.get(), env.text);
    ASSERT_NE(relocs, nullptr);
    // Has to come after planning, as the far branches can only be resolved through the stubs found
    // there.
    ASSERT_EQ(elf32_arm_section_relocs_apply(env.out, &env.link, env.caller.get(), env.text, contents.data(), relocs,
                                             nullptr, nullptr),
              1);
    uint32_t stub_base = text_address + 0x40;
    // Shifting left by 8 drops the opcode and brings the field's sign to the top; the arithmetic
    // shift right by 6 leaves the signed field times 4. For 0xeb00000e at offset 0 that is 0x38,
    // and 0x8000 + 8 + 0x38 = 0x8040, the start of the stubs.
    auto branch_target = [&](uint32_t at) {
      uint32_t w = env.out->target->data_read_u32(contents.data() + at);
      return text_address + at + 8 + static_cast<uint32_t>(static_cast<int32_t>(w << 8) >> 6);
    };
    EXPECT_EQ(branch_target(0), stub_base + arm->stub_offset);
    EXPECT_EQ(branch_target(4), stub_base + thumb->stub_offset);
    // The stub starts in ARM code, so the call must not change state on the way to it.
    EXPECT_EQ(env.out->target->data_read_u32(contents.data() + 4) >> 24, 0xebu) << "BL, not BLX";
    EXPECT_EQ(branch_target(8), stub_base + arm->stub_offset);
    EXPECT_EQ(branch_target(0x10), stub_base + arm->stub_offset);
  }
}

}  // namespace

namespace {

TEST(ArmStubs, ThumbCallerOnArmV4T) {
  // Near targets: the Thumb BL to the ARM function goes through a Thumb
  // stub that switches state and branches (BX PC; NOP; B arm_fn); the BL to
  // the Thumb function needs none. Far targets: the stubs load the address.
  {
    // 0x9000 is well within reach of a Thumb BL, so distance plays no part. ARMv4T has no BLX, so
    // the change of state alone calls for the stub.
    stub_env env(2, "relocs_thumb", 0x9000);
    ASSERT_TRUE(env.plan());
    auto all = stubs_of(env.table);
    ASSERT_EQ(all.size(), 1u);
    arm_stub_entry* stub = stub_named(env.table, "__arm_fn_from_thumb");
    ASSERT_NE(stub, nullptr);
    EXPECT_EQ(stub->kind, stub_thumb_arm_branch);
    ASSERT_TRUE(elf32_arm_stubs_emit(&env.link));
    const uint8_t* p = stub->stub_section->bytes + stub->stub_offset;
    ofl_descriptor* d = env.out;
    // BX PC jumps to its own address plus 4 with bit 0 clear, which enters ARM state at the branch
    // below. This works only if the stub is word-aligned; the second halfword, MOV r8, r8, is
    // filler that is never reached.
    EXPECT_EQ(d->target->data_read_u16(p), 0x4778u);
    EXPECT_EQ(d->target->data_read_u16(p + 2), 0x46c0u);
    uint32_t branch = d->target->data_read_u32(p + 4);
    // Address of the ARM branch: the code's base, the place set by relayout, the stub's offset and
    // the two Thumb halfwords. With a stub offset of 0 it is 0x8044, and the field must be (0x9000
    // - 0x804c) / 4 = 0x3ed.
    uint32_t at = 0x8000 + 0x40 + stub->stub_offset + 4;
    EXPECT_EQ(branch >> 24, 0xeau);
    EXPECT_EQ(at + 8 + static_cast<uint32_t>(static_cast<int32_t>(branch << 8) >> 6), 0x9000u);
  }
  {
    // At the default far address even the Thumb target is out of reach, so both calls get stubs.
    // Both start by entering ARM state; the one for the Thumb function has to end in a BX to
    // switch back.
    stub_env env(2, "relocs_thumb");
    ASSERT_TRUE(env.plan());
    arm_stub_entry* to_arm = stub_named(env.table, "__arm_fn_from_thumb");
    arm_stub_entry* to_thumb = stub_named(env.table, "__thumb_fn_veneer");
    ASSERT_NE(to_arm, nullptr);
    ASSERT_NE(to_thumb, nullptr);
    EXPECT_EQ(to_arm->kind, stub_thumb_arm_ldr_pc_abs);
    EXPECT_EQ(to_thumb->kind, stub_thumb_arm_bx_ip_abs);
  }
}

}  // namespace
