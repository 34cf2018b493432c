// Applying ARM relocations: every relocation of clang-19 objects (ARM and
// Thumb for ARMv5TE, ARM and Thumb-2 for ARMv7) applied by the back end at
// the addresses ld.lld-19 gave them must leave the bytes ld.lld wrote; then
// a table of fields, reaches and overflows on small sections, and the
// places that lie outside their section.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "arm_link_env.h"
#include "elf_test_support.h"
#include "ofl/elf/arm/armlink.h"
#include "ofl/elf/elf.h"
#include "ofl/ofl.h"

using namespace elf_test;

namespace {


// The fixtures sit in a sibling directory of the one fixture_path serves, hence the step up with
// "..".
std::string armlink(const std::string& name) { return fixture_path("../armlink/" + name); }

// The stream operator skips any run of blanks, so column padding in a listing does not matter. A
// blank line gives an empty vector, which the loaders drop by their size checks.
std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

struct ref_reloc {
  uint32_t offset, info;
  std::string symbol;
};

// Reads a relocation listing whose columns are offset, info, type name, symbol value and symbol
// name, the first two in hex. Only rows whose third word starts with R_ARM_ count, so titles and
// blank lines fall away. A row with fewer than five words gets an empty symbol name. A file that
// cannot be opened gives an empty vector, which the test rejects before it applies anything.
std::vector<ref_reloc> load_relocs(const std::string& path) {
  std::ifstream in(path);
  std::vector<ref_reloc> out;
  for (std::string line; std::getline(in, line);) {
    auto w = words_of(line);
    if (w.size() < 3 || w[2].rfind("R_ARM_", 0) != 0)
      continue;
    out.push_back({static_cast<uint32_t>(std::stoul(w[0], nullptr, 16)),
                   static_cast<uint32_t>(std::stoul(w[1], nullptr, 16)), w.size() >= 5 ? w[4] : ""});
  }
  return out;
}

struct ref_symbol {
  uint32_t value;
  bool thumb;
};

// Reads a symbol table listing, keyed by name. A row counts when its first word is a number ending
// in a colon and it has at least eight words, which drops the title and nameless symbols. If a
// name occurs twice, the later row wins.
std::map<std::string, ref_symbol> load_symbols(const std::string& path) {
  std::ifstream in(path);
  std::map<std::string, ref_symbol> out;
  for (std::string line; std::getline(in, line);) {
    auto w = words_of(line);
    if (w.size() < 8 || w[0].back() != ':' || !isdigit(static_cast<unsigned char>(w[0][0])))
      continue;
    uint32_t value = static_cast<uint32_t>(std::stoul(w[1], nullptr, 16));
    // In an ARM ELF file bit 0 of a function's value marks Thumb code and is not part of the
    // address: a FUNC of value 0x8101 becomes address 0x8100 with thumb set. Other symbols keep
    // bit 0, since a data object may lie at an odd address.
    bool thumb = w[3] == "FUNC" && (value & 1);
    out[w[7]] = {value & ~(thumb ? 1u : 0u), thumb};
  }
  return out;
}

// Takes the raw bytes from the file without going through the library under test. In an ELF32
// section header the file offset is at byte 16 and the size at byte 20. Index 0 means the name was
// not found.
std::vector<uint8_t> section_bytes(const std::string& path, const std::string& name) {
  raw_elf raw{read_file(path), false};
  uint32_t index = raw.section_index(name);
  EXPECT_NE(index, 0u) << name << " in " << path;
  size_t header = raw.section_header(index);
  uint32_t offset = raw.u32(header + 16), size = raw.u32(header + 20);
  return std::vector<uint8_t>(raw.bytes.begin() + offset, raw.bytes.begin() + offset + size);
}

// An ARM link with one input section placed at an address.
struct link_env : arm_link_env {
  section_record output_section{};
  explicit link_env(uint32_t cpu_arch) : arm_link_env("relocate_out.o", cpu_arch) {
    output_section.section_name = ".text";
  }
  // The section then starts exactly at address, so a relocation's place P is address plus its
  // offset. The section keeps a pointer into this environment, so it must be placed again whenever
  // a new environment is built.
  void place(section_record* s, uint32_t address) {
    output_section.run_address = address;
    s->output_target = &output_section;
    s->output_place = 0;
  }
};

struct fixture_case {
  const char* object;
  uint32_t cpu_arch;
};
// GoogleTest finds this overload by argument type and prints the object name in place of the
// struct's raw bytes.
void PrintTo(const fixture_case& c, std::ostream* os) { *os << c.object; }

class ArmRelocateFixture : public ::testing::TestWithParam<fixture_case> {};

// Patches a copy of the object's code one relocation at a time, then compares it with the code in
// the linked program. The symbol addresses come from the program's own listing, so both sides work
// from the same layout.
TEST_P(ArmRelocateFixture, BytesMatchTheLinker) {
  const fixture_case& c = GetParam();
  std::string object = armlink(std::string(c.object) + ".o");
  std::string program = armlink(std::string(c.object) + ".elf");
  opened in(object);
  ASSERT_TRUE(in.recognised());
  section_record* text = in.section(".text");
  ASSERT_NE(text, nullptr);
  auto relocs = load_relocs(object + ".relocs");
  auto symbols = load_symbols(program + ".syms");
  ASSERT_FALSE(relocs.empty());
  link_env env(c.cpu_arch);
  // Must be the address .text has in the linked program: PC-relative fields depend on it, and
  // another base would change their bytes.
  env.place(text, 0x8000);
  std::vector<uint8_t> contents = section_bytes(object, ".text");
  std::vector<uint8_t> expected = section_bytes(program, ".text");
  ASSERT_GE(expected.size(), contents.size());  // the linker may pad the end
  expected.resize(contents.size());
  for (const ref_reloc& r : relocs) {
    SCOPED_TRACE(r.offset);
    uint32_t value = 0;
    uint8_t type = 0;
    // A relocation without a symbol name goes in with value 0 and type 0. For a named one the type
    // carries the Thumb state, because load_symbols has already cleared bit 0 of the address.
    if (!r.symbol.empty()) {
      auto it = symbols.find(r.symbol);
      ASSERT_NE(it, symbols.end()) << r.symbol;
      value = it->second.value;
      type = it->second.thumb ? stt_arm_tfunc : 2;
    }
    // The addend here stays 0 because these relocations keep it in the instruction or data word
    // being patched, so contents must start as the object's unpatched bytes.
    elf_internal_rela rel{r.offset, r.info, 0};
    bool unresolved = false;
    const char* message = nullptr;
    // In ELF32 the low byte of info is the relocation type and the upper 24 bits are the symbol
    // index.
    reloc_status status = elf32_arm_final_link_relocate(elf32_arm_howto_of_type(r.info & 0xff), in.get(), env.out, text,
                                                        contents.data(), &rel, value, &env.link, nullptr,
                                                        r.symbol.c_str(), type, nullptr, &unresolved, &message);
    EXPECT_EQ(status, rs_ok) << (message != nullptr ? message : "");
  }
  // Comparing by halfword points a failure at a single Thumb instruction or half of an ARM one. It
  // relies on the section size being even.
  for (size_t i = 0; i < contents.size(); i += 2)
    EXPECT_EQ(contents[i] | contents[i + 1] << 8, expected[i] | expected[i + 1] << 8) << "at 0x" << std::hex << i;
}

// The numbers are the CPU architecture given to the link: 4 for the ARMv5TE objects and 10 for
// ARMv7.
INSTANTIATE_TEST_SUITE_P(Objects, ArmRelocateFixture,
                         ::testing::Values(fixture_case{"relocs_arm", 4}, fixture_case{"relocs_thumb", 4},
                                           fixture_case{"relocs_v7", 10}));

// One relocation on a small section of the ARMv5TE object.
struct field_case {
  const char* name;
  uint32_t type;
  uint32_t cpu_arch;
  uint32_t before;  // the word (or halfword pair, low first) at offset 0
  uint32_t value;   // S
  uint8_t sym_type;
  reloc_status status;
  // Equal to before in each case whose status is not rs_ok: a refused relocation must leave the
  // field as it was.
  uint32_t after;
};
void PrintTo(const field_case& c, std::ostream* os) { *os << c.name; }

class ArmRelocateField : public ::testing::TestWithParam<field_case> {};

// Writes the word before at offset 0, applies one relocation there and checks both the status and
// the word read back. The object serves to supply a target and a section; its own code is not
// used, as contents starts as zeros.
TEST_P(ArmRelocateField, Applies) {
  const field_case& c = GetParam();
  opened in(armlink("relocs_arm.o"));
  ASSERT_TRUE(in.recognised());
  section_record* text = in.section(".text");
  link_env env(c.cpu_arch);
  env.place(text, 0x10000);  // P = 0x10000 for the relocation at offset 0
  std::vector<uint8_t> contents(text->byte_size, 0);
  // For a 16-bit Thumb case such as 0xb100 this puts the instruction in the low halfword and zero
  // in the next one, so reading 32 bits back also shows that the neighbour was not touched.
  in->target->data_write_32(c.before, contents.data());
  elf_internal_rela rel{0, c.type, 0};
  const char* message = nullptr;
  bool unresolved = false;
  reloc_status status = elf32_arm_final_link_relocate(elf32_arm_howto_of_type(c.type), in.get(), env.out, text,
                                                      contents.data(), &rel, c.value, &env.link, nullptr, "f",
                                                      c.sym_type, nullptr, &unresolved, &message);
  EXPECT_EQ(status, c.status) << (message != nullptr ? message : "");
  EXPECT_EQ(in->target->data_read_u32(contents.data()), c.after)
      << std::hex << in->target->data_read_u32(contents.data());
}

using namespace arm_reloc;
// Must equal the address given to place in the test above, since the table states its targets
// relative to it.
constexpr uint32_t P = 0x10000;

// In jump24_reach_top the field 0xfffffe is an addend of -8, so the offset is 0x2000004 - 8 =
// 0x1fffffc, and a quarter of that is 0x7fffff, the largest positive field. In
// call_to_thumb_blx_h, 0x102 - 8 = 0xfa: the field is 0x3e, and the remaining 2 sets the H bit,
// turning 0xeb into 0xfb. In ldr_pc_g0_back the distance is stored as a magnitude, and the cleared
// add bit turns 0xe59f into 0xe51f.
INSTANTIATE_TEST_SUITE_P(
    Fields, ArmRelocateField,
    ::testing::Values(
        // The architectural reach of B: S - P within -0x1fffff8 .. 0x2000004.
        field_case{"jump24_reach_top", jump24, 4, 0xeafffffe, P + 0x2000004, 2, rs_ok, 0xea7fffff},
        field_case{"jump24_beyond_top", jump24, 4, 0xeafffffe, P + 0x2000008, 2, rs_overflow, 0xeafffffe},
        field_case{"jump24_reach_bottom", jump24, 4, 0xeafffffe, P - 0x1fffff8, 2, rs_ok, 0xea800000},
        field_case{"jump24_beyond_bottom", jump24, 4, 0xeafffffe, P - 0x1fffffc, 2, rs_overflow, 0xeafffffe},
        field_case{"call_to_thumb_blx_h", call, 4, 0xebfffffe, P + 0x102, stt_arm_tfunc, rs_ok, 0xfb00003e},
        field_case{"jump24_to_thumb_needs_stub", jump24, 4, 0xeafffffe, P + 0x100, stt_arm_tfunc, rs_dangerous,
                   0xeafffffe},
        field_case{"call_to_thumb_v4t_needs_stub", call, 2, 0xebfffffe, P + 0x100, stt_arm_tfunc, rs_dangerous,
                   0xebfffffe},
        field_case{"abs16", abs16, 4, 0x12340010, 0x1000, 0, rs_ok, 0x12341010},
        field_case{"abs16_overflow", abs16, 4, 0x12340000, 0x10000, 0, rs_overflow, 0x12340000},
        field_case{"abs8", abs8, 4, 0x12345601, 0x80, 0, rs_ok, 0x12345681},
        field_case{"abs8_overflow", abs8, 4, 0x12345600, 0x100, 0, rs_overflow, 0x12345600},
        field_case{"abs12", abs12, 4, 0xe5900000, 0xfff, 0, rs_ok, 0xe5900fff},
        field_case{"abs12_overflow", abs12, 4, 0xe5900000, 0x1000, 0, rs_overflow, 0xe5900000},
        // CBZ: a negative offset cannot be encoded.
        field_case{"thm_jump6", thm_jump6, 10, 0xb100, P + 0x40, 0, rs_ok, 0xb300},
        field_case{"thm_jump6_negative", thm_jump6, 10, 0xb100, P - 4, 0, rs_overflow, 0xb100},
        field_case{"thm_jump11", thm_jump11, 4, 0xe7fe, P + 4 + 0x100, 0, rs_ok, 0xe080},
        field_case{"thm_jump8_overflow", thm_jump8, 4, 0xd0fe, P + 0x200, 0, rs_overflow, 0xd0fe},
        field_case{"thm_pc8", thm_pc8, 4, 0x4800, P + 0x40, 0, rs_ok, 0x4810},
        field_case{"movw_brel_overflow", 86, 10, 0xe3000000, 0x10000, 0, rs_overflow, 0xe3000000},
        field_case{"movw_brel_nc", 84, 10, 0xe3000000, 0x10000, 0, rs_ok, 0xe3000000},
        field_case{"alu_pc_g0_nc_top_chunk", 57, 10, 0xe28f0000, P + 0x12345, 0, rs_ok, 0xe28f0b48},
        field_case{"alu_pc_g0_splits", 58, 10, 0xe28f0000, P + 0x12345, 0, rs_overflow, 0xe28f0000},
        field_case{"alu_pc_g0_fits", 58, 10, 0xe28f0000, P + 0x100, 0, rs_ok, 0xe28f0f40},
        field_case{"ldr_pc_g0", ldr_pc_g0, 10, 0xe59f0000, P + 0x10, 0, rs_ok, 0xe59f0010},
        field_case{"ldr_pc_g0_back", ldr_pc_g0, 10, 0xe59f0000, P - 0x10, 0, rs_ok, 0xe51f0010},
        field_case{"prel31", prel31, 4, 0, P + 0x100, stt_arm_tfunc, rs_ok, 0x101},
        field_case{"v4bx_left", arm_reloc::v4bx, 2, 0xe12fff1e, 0, 0, rs_ok, 0xe12fff1e},
        field_case{"unsupported_sbrel32", sbrel32, 4, 0x11111111, 0, 0, rs_not_supported, 0x11111111}));

TEST(ArmRelocate, UndefinedWeakCallBecomesNoOp) {
  opened in(armlink("relocs_arm.o"));
  section_record* text = in.section(".text");
  for (uint32_t arch : {4u, 10u}) {
    link_env env(arch);
    env.place(text, 0x8000);
    // The cast relies on the generic table entry being the first thing in arm_link_symbol.
    auto* h = reinterpret_cast<arm_link_symbol*>(link_table_lookup(env.link.table, "weak_fn", true, true, false));
    h->elf.root.state = ls_undef_weak;
    h->elf.plt_use = -1;
    std::vector<uint8_t> contents(text->byte_size, 0);
    in->target->data_write_32(0x1bfffffe, contents.data());  // BLNE
    elf_internal_rela rel{0, call, 0};
    bool unresolved = false;
    // The howto argument is null, so the relocation type has to be found from rel alone.
    EXPECT_EQ(elf32_arm_final_link_relocate(nullptr, in.get(), env.out, text, contents.data(), &rel, 0, &env.link,
                                            nullptr, "weak_fn", 0, h, &unresolved, nullptr),
              rs_ok);
    // The condition nibble 1 (NE) survives in both forms. ARMv7 has a real NOP, 0xe320f000, which
    // becomes 0x1320f000; the older architecture gets MOV r0, r0, 0xe1a00000, which becomes
    // 0x11a00000.
    EXPECT_EQ(in->target->data_read_u32(contents.data()), arch == 10 ? 0x1320f000u : 0x11a00000u);
  }
}

TEST(ArmRelocate, PlacesOutsideTheSectionAreNotWritten) {
  opened in(armlink("relocs_arm.o"));
  section_record* text = in.section(".text");
  link_env env(4);
  env.place(text, 0x8000);
  // The eight extra bytes are a guard area past the section's end, filled with a pattern that a
  // stray write would disturb.
  std::vector<uint8_t> contents(text->byte_size + 8, 0xa5);
  for (uint32_t type : {abs32, call, thm_call, thm_movw_abs_nc, abs16}) {
    SCOPED_TRACE(type);
    // Two bytes remain from here to the end of the section: exactly enough for abs16, too few for
    // the four-byte types.
    elf_internal_rela rel{text->byte_size - 2, type, 0};
    bool unresolved = false;
    EXPECT_EQ(elf32_arm_final_link_relocate(nullptr, in.get(), env.out, text, contents.data(), &rel, 0x9000, &env.link,
                                            nullptr, "f", 0, nullptr, &unresolved, nullptr),
              type == abs16 ? rs_ok : rs_out_of_range);
  }
  // Adding the field size 4 to this offset wraps to 0 in 32 bits, so a bounds test written as
  // offset plus size would wrongly accept it.
  elf_internal_rela far{0xfffffffc, abs32, 0};
  bool unresolved = false;
  EXPECT_EQ(elf32_arm_final_link_relocate(nullptr, in.get(), env.out, text, contents.data(), &far, 0x9000, &env.link,
                                          nullptr, "f", 0, nullptr, &unresolved, nullptr),
            rs_out_of_range);
  for (size_t i = text->byte_size; i < contents.size(); ++i) EXPECT_EQ(contents[i], 0xa5) << i;
}

// Each group takes the highest eight-bit chunk that starts at an even bit. The call returns it as
// an ARM rotated immediate and stores what is left. For 0x12345, group 0 is 0x48 << 10 = 0x12000,
// encoded 0xb48, leaving 0x345.
TEST(ArmRelocate, GroupResidual) {
  uint32_t residual = 0;
  // 0x12345: chunks 0x12000 (imm 0x48 rotated), 0x345 -> 0x340 ... one at a time.
  EXPECT_EQ(arm_group_reloc_residual(0x12345, 0, &residual), 0xb48u);
  EXPECT_EQ(residual, 0x345u);
  // Group 1 repeats the step on 0x345: 0xd1 << 2 = 0x344, encoded with rotation field 0xf, leaving
  // 1.
  EXPECT_EQ(arm_group_reloc_residual(0x12345, 1, &residual), 0xfd1u);
  EXPECT_EQ(residual, 0x1u);
  // Group -1 takes no chunk, so the whole value comes back as the residual.
  EXPECT_EQ(arm_group_reloc_residual(0x12345, -1, &residual), 0u);
  EXPECT_EQ(residual, 0x12345u);
  EXPECT_EQ(arm_group_reloc_residual(0xff, 0, &residual), 0xffu);
  EXPECT_EQ(residual, 0u);
}

}  // namespace
