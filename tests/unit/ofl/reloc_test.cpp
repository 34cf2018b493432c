// Relocation descriptions and the generic relocation arithmetic: the
// code-name table, field sizes, the overflow rules, applying a value to a
// field in both byte orders, the final relocation of a link and the generic
// application for formats without relocation code of their own.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ofl_test_util.h"

using namespace ofl_test;

namespace {

// As a mask it covers a whole 32-bit field, so nothing already stored there is kept apart from the
// addend that takes part in the sum.
constexpr uint32_t all = 0xffffffffu;

// A description built for one case; the fields that matter are named.
reloc_howto howto(int size_code, uint32_t bits, overflow_rule rule, uint32_t mask, uint32_t shift = 0,
                  uint32_t position = 0, bool pcrel = false, bool pc_offset = false, bool in_place = false) {
  // The initialiser is positional, so its order must follow the declaration of reloc_howto. One
  // mask fills both mask fields. The null special handler leaves the work to the generic
  // arithmetic until a test sets a handler of its own.
  return reloc_howto{1,       shift,  size_code, bits, pcrel, position, rule,
                     nullptr, "TEST", in_place,  mask, mask,  pc_offset};
}

// Codes 0 and 1316 are the placeholders at the two ends of the table. The rows between them are
// samples around the points where a lost or added entry would shift the names that follow it.
TEST(RelocCodeNames, TellingRowsAndTheArmCodes) {
  struct row {
    uint32_t code;
    const char* name;
  };
  const row rows[] = {
      {0, "@@uninitialized@@"},
      {1, "OFL_RELOC_64"},
      {2, "OFL_RELOC_32"},
      {3, "OFL_RELOC_26"},
      {4, "OFL_RELOC_24"},
      {5, "OFL_RELOC_16"},
      {6, "OFL_RELOC_14"},
      {7, "OFL_RELOC_8"},
      {8, "OFL_RELOC_64_PCREL"},
      {9, "OFL_RELOC_32_PCREL"},
      {10, "OFL_RELOC_24_PCREL"},
      {11, "OFL_RELOC_16_PCREL"},
      {12, "OFL_RELOC_12_PCREL"},
      {13, "OFL_RELOC_8_PCREL"},
      {70, "OFL_RELOC_NONE"},
      {455, "OFL_RELOC_CTOR"},
      {456, "OFL_RELOC_ARM_PCREL_BRANCH"},
      {466, "OFL_RELOC_THUMB_PCREL_BRANCH25"},
      {496, "OFL_RELOC_ARM_TLS_LE32"},
      {497, "OFL_RELOC_ARM_ALU_PC_G0_NC"},
      {502, "OFL_RELOC_ARM_LDR_PC_G0"},
      {511, "OFL_RELOC_ARM_ALU_SB_G0_NC"},
      {524, "OFL_RELOC_ARM_LDC_SB_G2"},
      {525, "OFL_RELOC_ARM_V4BX"},
      {550, "OFL_RELOC_ARM_THUMB_SHIFT"},
      {947, "OFL_RELOC_VTABLE_INHERIT"},
      {948, "OFL_RELOC_VTABLE_ENTRY"},
      {1315, "OFL_RELOC_MICROBLAZE_COPY"},
      {1316, "@@overflow: OFL_RELOC_UNUSED@@"},
  };
  for (const row& r : rows) {
    ASSERT_NE(reloc_code_name(r.code), nullptr) << r.code;
    EXPECT_STREQ(reloc_code_name(r.code), r.name) << r.code;
  }
  // 1316 is the last code with a name, so 1317 is the first that must give null. The largest
  // 32-bit value catches a bounds check that wraps or compares as signed.
  EXPECT_EQ(reloc_code_name(1317), nullptr);
  EXPECT_EQ(reloc_code_name(0xffffffffu), nullptr);

  // Every code has its own name, and every name is a code name.
  std::set<std::string> names;
  // The bounds leave out 0 and 1316, whose "@@" names would fail the prefix check. They also keep
  // null away from the std::string constructor, which may not be given one.
  for (uint32_t code = 1; code <= 1315; ++code) {
    std::string name = reloc_code_name(code);
    // rfind with position 0 can match only at the start of the name, so this is a prefix test.
    EXPECT_EQ(name.rfind("OFL_RELOC_", 0), 0u) << code;
    // insert returns false in `second` when the name is already in the set, which is how a
    // duplicate shows up.
    EXPECT_TRUE(names.insert(name).second) << name;
  }
  // The reverse lookup, from name to code, is checked with a code that the rows above do not pin.
  EXPECT_EQ(reloc_code_of("OFL_RELOC_ARM_THUMB_MOVT_PCREL"), 481u);
}

TEST(RelocSizes, EveryHandledSizeCode) {
  // The codes are not byte counts and do not run in step with them: 2 and -2 both mean four bytes,
  // and 3 means a field with no bytes at all. The bit count passed below stays at 32 throughout,
  // so the size has to come from the code alone.
  const std::pair<int, uint32_t> sizes[] = {{0, 1}, {1, 2}, {2, 4}, {-2, 4}, {3, 0}, {4, 8}, {8, 16}};
  for (auto [code, bytes] : sizes) {
    reloc_howto h = howto(code, 32, overflow_none, all);
    EXPECT_EQ(ofl_get_reloc_size(&h), bytes) << code;
  }
}

// EXPECT_EXIT runs its statement in a child process, so the exit does not end the test run. It
// passes only if the child leaves with status 1 and its error output matches the text. The code -1
// is tried as well because it lies between the valid codes -2 and 0.
TEST(RelocSizes, AnUnknownSizeCodeEndsTheProcess) {
  reloc_howto h = howto(5, 32, overflow_none, all);
  EXPECT_EXIT(ofl_get_reloc_size(&h), ::testing::ExitedWithCode(1), "internal error");
  h.size_code = -1;
  EXPECT_EXIT(ofl_get_reloc_size(&h), ::testing::ExitedWithCode(1), "internal error");
}

TEST(RelocOverflow, RulesAtTheirLimits) {
  struct overflow_case {
    overflow_rule rule;
    uint32_t bits, shift;
    // 64 bits wide so that both -1 and 0xffffffff can be written as they are meant. The call below
    // narrows them to the 32-bit address form, in which the two are the same number.
    int64_t value;
    reloc_status expected;
  };
  // A bitfield accepts a value whose bits above the field are all clear or all set, so 8 bits take
  // -256 to 255. For example -256 is 0xffffff00 and passes, while -257 is 0xfffffeff, with mixed
  // upper bits, and overflows. The signed rule also counts the field's own top bit as a sign,
  // which halves the range to -128 to 127.
  const overflow_case cases[] = {
      {overflow_signed, 8, 0, -128, rs_ok},
      {overflow_signed, 8, 0, 127, rs_ok},
      {overflow_signed, 8, 0, 128, rs_overflow},
      {overflow_signed, 8, 0, -129, rs_overflow},
      {overflow_bitfield, 8, 0, -256, rs_ok},
      {overflow_bitfield, 8, 0, 255, rs_ok},
      {overflow_bitfield, 8, 0, 256, rs_overflow},
      {overflow_bitfield, 8, 0, -257, rs_overflow},
      {overflow_unsigned, 8, 0, 255, rs_ok},
      {overflow_unsigned, 8, 0, 256, rs_overflow},
      {overflow_unsigned, 8, 0, -1, rs_overflow},
      // A 32-bit field never overflows on 32-bit addresses.
      {overflow_bitfield, 32, 0, 0xffffffff, rs_ok},
      {overflow_bitfield, 32, 0, 0x80000000, rs_ok},
      {overflow_signed, 32, 0, 0x7fffffff, rs_ok},
      {overflow_none, 1, 0, 0x12345678, rs_ok},
      // An ARM branch: 24 bits of words, +-32 MB.
      {overflow_signed, 24, 2, 0x01fffffc, rs_ok},
      {overflow_signed, 24, 2, 0x02000000, rs_overflow},
      {overflow_signed, 24, 2, -0x02000000, rs_ok},
      {overflow_signed, 24, 2, -0x02000004, rs_overflow},
  };
  // The shift is applied before the range check. With 24 bits and a shift of 2, 0x01fffffc becomes
  // 0x7fffff, the largest signed 24-bit number, and 0x02000000 becomes 0x800000, one too many.
  for (const overflow_case& c : cases)
    EXPECT_EQ(ofl_check_overflow(c.rule, c.bits, c.shift, 32, static_cast<uint32_t>(c.value)), c.expected)
        << "rule " << c.rule << " bits " << c.bits << " value " << c.value;
  // A rule outside the enumeration ends the process instead of coming back as a status.
  EXPECT_EXIT(ofl_check_overflow(static_cast<overflow_rule>(9), 8, 0, 32, 0), ::testing::ExitedWithCode(1),
              "internal error");
}

// Holds two descriptors that differ in their target vector, so one description can be applied in
// either byte order.
class reloc_fixture : public OflFixture {
 protected:
  void SetUp() override {
    // The base goes first: it resets the error state, the reporter and the default vector before
    // any descriptor is made.
    OflFixture::SetUp();
    little = bare_descriptor(&elf32_littlearm_vector);
    big = bare_descriptor(&elf32_bigarm_vector);
  }
  // Runs in the reverse order of SetUp, so the descriptors are gone before the base checks that no
  // host file is left open.
  void TearDown() override {
    ofl_descriptor_free(little);
    ofl_descriptor_free(big);
    OflFixture::TearDown();
  }
  ofl_descriptor* little = nullptr;
  ofl_descriptor* big = nullptr;
};

using RelocContents = reloc_fixture;

TEST_F(RelocContents, FieldsInBothByteOrders) {
  // Bytes are written in little-endian order only; the loop below derives the big-endian form from
  // them.
  struct contents_case {
    const char* what;
    reloc_howto h;
    uint32_t value;
    std::vector<uint8_t> before_little, after_little;
    reloc_status expected;
  };
  // In the branch case the stored 0xfffffe is -2, 0x100 shifted right by 2 is 0x40, and the sum
  // 0x3e goes into the low 24 bits under the untouched 0xeb. In the masked case 0x12345 &
  // 0x000f0fff is 0x10345, so the digit 2 is dropped and 0xe3f0f000 becomes 0xe3f1f345.
  const contents_case cases[] = {
      {"32-bit addend in place",
       howto(2, 32, overflow_bitfield, all),
       0x1000,
       {0x10, 0, 0, 0},
       {0x10, 0x10, 0, 0},
       rs_ok},
      {"16-bit", howto(1, 16, overflow_bitfield, 0xffff), 0x1234, {0x01, 0x00}, {0x35, 0x12}, rs_ok},
      {"byte", howto(0, 8, overflow_bitfield, 0xff), 0x20, {0x05}, {0x25}, rs_ok},
      // Subtracting size code: 10 - 4.
      {"subtracted", howto(-2, 32, overflow_none, all), 4, {10, 0, 0, 0}, {6, 0, 0, 0}, rs_ok},
      // A branch: the stored addend (-2 words) plus 0x100 bytes, condition bits kept.
      {"branch",
       howto(2, 24, overflow_signed, 0x00ffffff, 2),
       0x100,
       {0xfe, 0xff, 0xff, 0xeb},
       {0x3e, 0x00, 0x00, 0xeb},
       rs_ok},
      // Bits outside the mask stay (a MOVW-like split field).
      {"masked",
       howto(2, 16, overflow_none, 0x000f0fff),
       0x00012345,
       {0x00, 0xf0, 0xf0, 0xe3},
       {0x45, 0xf3, 0xf1, 0xe3},
       rs_ok},
      // Overflow is reported, the field is written all the same.
      {"signed overflow", howto(0, 8, overflow_signed, 0xff), 128, {0x00}, {0x80}, rs_overflow},
      {"bitfield sum within the field", howto(0, 8, overflow_bitfield, 0xff), 0x7f, {0x7f}, {0xfe}, rs_ok},
      {"unsigned sum overflows", howto(0, 8, overflow_unsigned, 0xff), 0x80, {0x80}, {0x00}, rs_overflow},
      {"branch out of reach",
       howto(2, 24, overflow_signed, 0x00ffffff, 2),
       0x02000000,
       {0, 0, 0, 0xea},
       {0, 0, 0x80, 0xea},
       rs_overflow},
  };
  for (const contents_case& c : cases) {
    // The call changes the field in place, so it works on a copy and leaves the starting bytes for
    // the big-endian run.
    std::vector<uint8_t> field = c.before_little;
    EXPECT_EQ(_ofl_relocate_contents(&c.h, little, c.value, field.data()), c.expected) << c.what;
    EXPECT_EQ(field, c.after_little) << c.what;

    // Reversing the bytes gives the same number in big-endian order. Value, status and reversed
    // result must therefore agree with the little-endian run.
    std::vector<uint8_t> reversed(c.before_little.rbegin(), c.before_little.rend());
    EXPECT_EQ(_ofl_relocate_contents(&c.h, big, c.value, reversed.data()), c.expected) << c.what << " (big)";
    EXPECT_EQ(reversed, std::vector<uint8_t>(c.after_little.rbegin(), c.after_little.rend())) << c.what << " (big)";
  }
}

TEST_F(RelocContents, TheStoredAddendTakesPartInTheOverflowCheck) {
  // 8-bit signed: 100 + 100 is no longer a signed byte, 100 + (-100) is.
  reloc_howto h = howto(0, 8, overflow_bitfield, 0xff);
  h.overflow = overflow_signed;
  uint8_t field = 100;
  EXPECT_EQ(_ofl_relocate_contents(&h, little, 100, &field), rs_overflow);
  // The sum is stored although it overflowed: 200 fits in the byte but lies above the signed limit
  // of 127.
  EXPECT_EQ(field, 200);
  // Stored as 0x9c, which is 156 if read without a sign. The check must sign-extend it to -100 to
  // reach 0; the byte itself ends as 0 either way, since 156 + 100 is 256.
  field = static_cast<uint8_t>(-100);
  EXPECT_EQ(_ofl_relocate_contents(&h, little, 100, &field), rs_ok);
  EXPECT_EQ(field, 0);
}

// Size code 3 has no bytes and 4 has eight, and neither can be relocated by this call. The size
// lookup accepts both codes, so a size being known does not mean the field can be applied here.
TEST_F(RelocContents, FieldsWithoutBytesEndTheProcess) {
  reloc_howto none = howto(3, 0, overflow_none, 0);
  reloc_howto wide = howto(4, 64, overflow_none, all);
  uint8_t field[8] = {};
  EXPECT_EXIT(_ofl_relocate_contents(&none, little, 1, field), ::testing::ExitedWithCode(1), "internal error");
  EXPECT_EXIT(_ofl_relocate_contents(&wide, little, 1, field), ::testing::ExitedWithCode(1), "internal error");
  EXPECT_EXIT(_ofl_clear_contents(&wide, little, field), ::testing::ExitedWithCode(1), "internal error");
}

// Clearing removes the stored addend and must leave the opcode bits that share the word. The same
// word is laid out in both byte orders, so 0xeb survives as the last byte in one and as the first
// in the other.
TEST_F(RelocContents, ClearingKeepsTheBitsOutsideTheMask) {
  reloc_howto branch = howto(2, 24, overflow_signed, 0x00ffffff, 2);
  uint8_t little_field[4] = {0xfe, 0xff, 0xff, 0xeb};
  _ofl_clear_contents(&branch, little, little_field);
  EXPECT_EQ(std::vector<uint8_t>(little_field, little_field + 4), (std::vector<uint8_t>{0, 0, 0, 0xeb}));
  uint8_t big_field[4] = {0xeb, 0xff, 0xff, 0xfe};
  _ofl_clear_contents(&branch, big, big_field);
  EXPECT_EQ(std::vector<uint8_t>(big_field, big_field + 4), (std::vector<uint8_t>{0xeb, 0, 0, 0}));
  // The mask covers the middle of the halfword: 0xffff without 0x0ff0 is 0xf00f, stored
  // little-endian as 0x0f, 0xf0. Each byte keeps one half, so clearing by whole bytes would fail.
  reloc_howto half = howto(1, 16, overflow_none, 0x0ff0);
  uint8_t half_field[2] = {0xff, 0xff};
  _ofl_clear_contents(&half, little, half_field);
  EXPECT_EQ(half_field[0], 0x0f);
  EXPECT_EQ(half_field[1], 0xf0);
}

// A section of 8 bytes placed at 0x10 in an output section at 0x8000, and
// symbols in it, undefined, weak undefined, absolute and common.
class RelocApply : public reloc_fixture {
 protected:
  // The addresses used below follow from these numbers: `section` starts at 0x8000 + 0x10 =
  // 0x8010, and `defined` ends up at 0x8000 + 0x100 + 0x20 = 0x8120.
  void SetUp() override {
    reloc_fixture::SetUp();
    out_section = ofl_create_section(little, ".text.out");
    out_section->run_address = 0x8000;
    section = ofl_create_section(little, ".text");
    section->byte_size = 8;
    section->output_target = out_section;
    section->output_place = 0x10;
    data_section = ofl_create_section(little, ".data");
    data_section->output_target = out_section;
    data_section->output_place = 0x100;
    defined = {little, "defined", 0x20, sym_global, data_section, nullptr};
    undefined = {little, "undefined", 0, sym_global, &ofl_und_section, nullptr};
    weak = {little, "weak", 0, sym_weak, &ofl_und_section, nullptr};
    absolute = {little, "absolute", 0x1234, sym_global, &ofl_abs_section, nullptr};
    common = {little, "common", 64, sym_global, &ofl_com_section, nullptr};
  }
  // The record points at the member `slot`, not at the symbol itself. Each call overwrites that
  // slot, so only the newest record is valid; an older one would silently refer to the newer
  // symbol.
  reloc_record record(symbol_record* sym, uint32_t address, int32_t addend, const reloc_howto* h) {
    slot = sym;
    return reloc_record{&slot, address, addend, h};
  }
  uint32_t word_at(uint32_t at) const {
    // Puts the word together as little-endian whatever the host's order. The top byte is widened
    // to unsigned first, since shifting a promoted int by 24 could run into its sign bit.
    return contents[at] | contents[at + 1] << 8 | contents[at + 2] << 16 | uint32_t{contents[at + 3]} << 24;
  }
  section_record* out_section = nullptr;
  section_record* section = nullptr;
  section_record* data_section = nullptr;
  symbol_record defined{}, undefined{}, weak{}, absolute{}, common{};
  symbol_record* slot = nullptr;
  // The leading 4 acts as an addend already stored in the first word, so results at offset 0
  // include it unless a test clears the buffer.
  uint8_t contents[8] = {4, 0, 0, 0, 0, 0, 0, 0};
};

// The arguments after the buffer are the offset, the value and the addend. The first call gives 4
// + 0x100 + 8 = 0x10c, the 4 being what the field already held.
TEST_F(RelocApply, FinalRelocationChecksTheWholeField) {
  reloc_howto abs32 = howto(2, 32, overflow_bitfield, all);
  EXPECT_EQ(ofl_apply_final_relocation(&abs32, little, section, contents, 0, 0x100, 8), rs_ok);
  EXPECT_EQ(word_at(0), 0x10cu);
  EXPECT_EQ(ofl_apply_final_relocation(&abs32, little, section, contents, 4, 0x100, 0), rs_ok);
  EXPECT_EQ(word_at(4), 0x100u);
  // Beyond the section, and a field that starts inside but reaches past it.
  EXPECT_EQ(ofl_apply_final_relocation(&abs32, little, section, contents, 9, 1, 0), rs_out_of_range);
  // Offset 6 lies inside the 8 bytes, but a four-byte field would end at 10. Checking only the
  // start would let the write run past the buffer.
  EXPECT_EQ(ofl_apply_final_relocation(&abs32, little, section, contents, 6, 1, 0), rs_out_of_range);
  // A refused relocation writes nothing, so the earlier result still stands.
  EXPECT_EQ(word_at(4), 0x100u);
  // The initial size bounds a section whose size grew.
  section->initial_size = 4;
  // byte_size is still 8 and offset 4 was accepted above. With a nonzero initial size of 4 the
  // same field now lies outside.
  EXPECT_EQ(ofl_apply_final_relocation(&abs32, little, section, contents, 4, 1, 0), rs_out_of_range);
}

TEST_F(RelocApply, FinalRelocationPcRelative) {
  // The place is 0x8000 + 0x10 (+ 4 when the place's offset counts).
  reloc_howto rel32 = howto(2, 32, overflow_bitfield, all, 0, 0, true, false);
  // The field's old content is added to the result, so it has to be zero for the plain difference
  // to show.
  std::memset(contents, 0, sizeof contents);
  EXPECT_EQ(ofl_apply_final_relocation(&rel32, little, section, contents, 4, 0x9000, 0), rs_ok);
  EXPECT_EQ(word_at(4), 0x9000u - 0x8010u);
  // The place now includes the offset of the field, 0x8010 + 4 = 0x8014. With the addend of -8 the
  // result is 0x9000 - 8 - 0x8014 = 0xfe4, against 0xff0 before.
  rel32.pc_offset_applied = true;
  std::memset(contents, 0, sizeof contents);
  EXPECT_EQ(ofl_apply_final_relocation(&rel32, little, section, contents, 4, 0x9000, -8), rs_ok);
  EXPECT_EQ(word_at(4), 0x9000u - 8 - 0x8014u);
}

TEST_F(RelocApply, GenericApplicationInAFinalLink) {
  reloc_howto abs32 = howto(2, 32, overflow_bitfield, all);
  const char* message = nullptr;
  // The symbol's output address plus the addend, added to the field's 4.
  reloc_record r = record(&defined, 0, 2, &abs32);
  // A null output descriptor selects the final link, where the value goes into the contents and
  // not into the record.
  EXPECT_EQ(ofl_perform_relocation(little, &r, contents, section, nullptr, &message), rs_ok);
  EXPECT_EQ(word_at(0), 4u + 0x8000 + 0x100 + 0x20 + 2);
  // The addend has gone into the field, so the record is left with 0 and applying it again would
  // not count the 2 twice. The address is not moved by the section's place of 0x10, as it is for a
  // relocatable output.
  EXPECT_EQ(r.addend, 0);
  EXPECT_EQ(r.address, 0u);

  // A weak undefined symbol is 0 and no failure; a strong one is reported
  // (the field is still written).
  std::memset(contents, 0, sizeof contents);
  r = record(&weak, 4, 6, &abs32);
  EXPECT_EQ(ofl_perform_relocation(little, &r, contents, section, nullptr, &message), rs_ok);
  EXPECT_EQ(word_at(4), 6u);
  r = record(&undefined, 0, 1, &abs32);
  EXPECT_EQ(ofl_perform_relocation(little, &r, contents, section, nullptr, &message), rs_undefined);
  EXPECT_EQ(word_at(0), 1u);

  // A common symbol counts as 0; pc-relative subtracts the place.
  std::memset(contents, 0, sizeof contents);
  // The symbol's stored 64 must not leak into the field as if it were an address.
  r = record(&common, 0, 0, &abs32);
  EXPECT_EQ(ofl_perform_relocation(little, &r, contents, section, nullptr, &message), rs_ok);
  EXPECT_EQ(word_at(0), 0u);
  reloc_howto rel32 = howto(2, 32, overflow_bitfield, all, 0, 0, true, true);
  r = record(&defined, 4, 0, &rel32);
  EXPECT_EQ(ofl_perform_relocation(little, &r, contents, section, nullptr, &message), rs_ok);
  // 0x8120 - 0x8014 = 0x10c; the last 4 is the field's own offset, which this description counts.
  EXPECT_EQ(word_at(4), 0x8120u - 0x8010u - 4);

  // Out of range: beyond, or a field reaching past the end.
  r = record(&defined, 6, 0, &abs32);
  EXPECT_EQ(ofl_perform_relocation(little, &r, contents, section, nullptr, &message), rs_out_of_range);
  // Overflow of a narrow field.
  reloc_howto byte = howto(0, 8, overflow_unsigned, 0xff);
  // Offset 7 is in range for a one-byte field, so the failure comes from the value: 0x8120 does
  // not fit in 8 unsigned bits.
  r = record(&defined, 7, 0, &byte);
  EXPECT_EQ(ofl_perform_relocation(little, &r, contents, section, nullptr, &message), rs_overflow);
  // An unknown size code, and one without a field.
  reloc_howto odd = howto(6, 8, overflow_none, 0xff);
  r = record(&defined, 0, 0, &odd);
  // Here an unknown size code comes back as a status, whereas asking for the size of codes 5 and
  // -1 ends the process.
  EXPECT_EQ(ofl_perform_relocation(little, &r, contents, section, nullptr, &message), rs_other);
  reloc_howto nothing = howto(3, 0, overflow_none, 0);
  uint8_t before[8];
  std::memcpy(before, contents, 8);
  // Offset 8 is the very end of the section. A field of no bytes still fits there, so the call
  // succeeds and must leave the contents alone.
  r = record(&defined, 8, 0, &nothing);
  EXPECT_EQ(ofl_perform_relocation(little, &r, contents, section, nullptr, &message), rs_ok);
  EXPECT_EQ(std::memcmp(before, contents, 8), 0);
}

TEST_F(RelocApply, GenericApplicationForARelocatableOutput) {
  // Passing a descriptor here, instead of null, is what selects relocatable output. It has the
  // other byte order, which shows whose order is used for the field.
  ofl_descriptor* output = big;
  const char* message = nullptr;
  // Not in place: the record carries the value, the contents stay.
  reloc_howto abs32 = howto(2, 32, overflow_bitfield, all);
  reloc_record r = record(&defined, 4, 2, &abs32);
  EXPECT_EQ(ofl_perform_relocation(little, &r, contents, section, output, &message), rs_ok);
  // The sum 0x122 is relative to the output section, so 0x8000 is left out. The address moves from
  // 4 to 0x14 because it now counts from the start of the output section.
  EXPECT_EQ(r.addend, 0x100 + 0x20 + 2);
  EXPECT_EQ(r.address, 4u + 0x10);
  EXPECT_EQ(word_at(4), 0u);
  // In place: the output section's address joins, the field is updated.
  reloc_howto in_place = howto(2, 32, overflow_bitfield, all, 0, 0, false, false, true);
  r = record(&defined, 4, 2, &in_place);
  EXPECT_EQ(ofl_perform_relocation(little, &r, contents, section, output, &message), rs_ok);
  EXPECT_EQ(r.addend, 0x8000 + 0x100 + 0x20 + 2);
  EXPECT_EQ(r.address, 4u + 0x10);
  // The word reads correctly as little-endian, so the field was written in the input descriptor's
  // order although the output is big-endian. Here the record and the contents both carry 0x8122.
  EXPECT_EQ(word_at(4), 0x8122u);
  // An absolute symbol only moves the place.
  r = record(&absolute, 0, 5, &abs32);
  EXPECT_EQ(ofl_perform_relocation(little, &r, contents, section, output, &message), rs_ok);
  EXPECT_EQ(r.address, 0x10u);
  // The symbol's 0x1234 is not folded into the addend; the record goes on referring to the symbol
  // for it.
  EXPECT_EQ(r.addend, 5);
  // No undefined-symbol failure when the output is relocatable.
  r = record(&undefined, 0, 0, &abs32);
  EXPECT_EQ(ofl_perform_relocation(little, &r, contents, section, output, &message), rs_ok);
}

// Stands for a handler that settles the relocation itself: a status other than rs_continue goes
// straight back to the caller, with the message, and the generic code does not touch the field.
reloc_status refuse(ofl_descriptor*, reloc_record*, symbol_record*, void*, section_record*, ofl_descriptor*,
                    const char** message) {
  *message = "refused";
  return rs_dangerous;
}
// Stands for a handler that only prepares the record. rs_continue lets the generic code go on, and
// it must use the addend as changed here.
reloc_status pass_on(ofl_descriptor*, reloc_record* r, symbol_record*, void*, section_record*, ofl_descriptor*,
                     const char**) {
  r->addend += 1;
  return rs_continue;
}

TEST_F(RelocApply, SpecialHandlersComeFirst) {
  const char* message = nullptr;
  reloc_howto h = howto(2, 32, overflow_bitfield, all);
  h.special_handler = refuse;
  reloc_record r = record(&defined, 0, 0, &h);
  EXPECT_EQ(ofl_perform_relocation(little, &r, contents, section, nullptr, &message), rs_dangerous);
  EXPECT_STREQ(message, "refused");
  EXPECT_EQ(word_at(0), 4u);
  h.special_handler = pass_on;
  r = record(&defined, 0, 0, &h);
  EXPECT_EQ(ofl_perform_relocation(little, &r, contents, section, nullptr, &message), rs_ok);
  // The field still held 4 because the refusing handler wrote nothing. Added to it are 0x8120 for
  // the symbol and the 1 from the handler.
  EXPECT_EQ(word_at(0), 4u + 0x8121);
}

TEST_F(RelocApply, InstallInPlaceOfAnEightByteField) {
  // Big-endian 8-byte field at 0: the high word becomes 0, the low word
  // takes the value.
  const char* message = nullptr;
  reloc_howto wide = howto(4, 32, overflow_none, all, 0, 0, false, false, true);
  // A copy is used so that the owner can be changed without altering the fixture's symbol. Symbol,
  // section and descriptor then all name the big-endian file.
  symbol_record sym = defined;
  sym.owner_file = big;
  section->owner_file = big;
  // The high word starts as ones, so a result of zero proves that it was written. The low word
  // starts as 1, which is added to 0x8120 and gives 0x8121.
  std::memset(contents, 0xff, 4);
  std::memset(contents + 4, 0, 4);
  contents[7] = 1;
  slot = &sym;
  reloc_record r{&slot, 0, 0, &wide};
  EXPECT_EQ(ofl_install_in_place(big, &r, contents, 0, section, &message), rs_ok);
  EXPECT_EQ(std::vector<uint8_t>(contents, contents + 8), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0x81, 0x21}));
  // Size code -1 is returned as a failure here and does not end the process.
  reloc_howto minus = howto(-1, 16, overflow_none, 0xffff, 0, 0, false, false, true);
  r = reloc_record{&slot, 0, 0, &minus};
  EXPECT_EQ(ofl_install_in_place(big, &r, contents, 0, section, &message), rs_other);
}

std::vector<std::string> reports;
// Keeps the format string as it was passed, without filling in its arguments, so a check can look
// only for fixed text.
void collect_report(const char* format, ...) { reports.push_back(format); }

// The default lookup answers for the constructor code. For an ordinary code such as r32 it returns
// null and also reports, so a caller has to handle both.
TEST_F(RelocApply, DefaultLookupKnowsOnlyConstructors) {
  EXPECT_EQ(default_howto_lookup(little, reloc_code::ctor), &ctor_howto_32);
  EXPECT_STREQ(ctor_howto_32.howto_name, "VRT32");
  EXPECT_EQ(ctor_howto_32.size_code, 2);
  reports.clear();
  // Stays installed after this test; the next SetUp puts the default reporter back. `reports` is
  // shared by the whole file, hence the clear before it.
  ofl_install_error_reporter(collect_report);
  EXPECT_EQ(default_howto_lookup(little, reloc_code::r32), nullptr);
  // ASSERT, not EXPECT, because the next line indexes the vector and would read past its end if
  // nothing had been reported.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("assertion fail"), std::string::npos);
  // The generic ELF vectors answer through it.
  EXPECT_EQ(elf32_little_vector.howto_by_code(little, reloc_code::ctor), &ctor_howto_32);
  EXPECT_STREQ(unused_howto.howto_name, "unused");
  // An empty destination mask means that this description selects no bits of a field to change.
  EXPECT_EQ(unused_howto.dest_mask, 0u);
}

}  // namespace
