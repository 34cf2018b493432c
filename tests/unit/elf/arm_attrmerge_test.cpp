// Merging the EABI attributes and header flags of ARM inputs into a link's
// output: real clang-19 objects of ARMv4T, ARMv5TE and ARMv6 (ARM and Thumb)
// against what ld.lld-19 keeps, then the per-tag rules, the architecture
// reconciliation and the flag checks on inputs whose attributes or flags a
// test sets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "elf_test_support.h"
#include "ofl/elf/arm/arm.h"
#include "ofl/elf/elf.h"
#include "ofl/ofl.h"

using namespace elf_test;

namespace {

// Checks how an ARM input's build attributes and header flags are combined into an output
// descriptor. The output takes a first real object's values, then a test overwrites single tags or
// flags on either side, merges a second input and looks at the result, the stored value and the
// captured reports. These three are judged separately, since a warning leaves the merge successful
// while an error fails it. Changes have to come after the first merge, which fills the output. The
// constant here selects the EABI list among a descriptor's attribute lists.
constexpr int aeabi = 0;

std::string armlink(const std::string& name) { return fixture_path("../armlink/" + name); }

// An output descriptor of the little-endian ARM vector, never written.
struct output_file {
  // The process id in the name keeps test processes that run at the same time from sharing a file.
  std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + "attrmerge_out.o";
  ofl_descriptor* d = nullptr;
  output_file() {
    // The format is named outright because a new file has no contents to recognise it from.
    d = ofl_open_output_file(path.c_str(), "elf32-littlearm");
    EXPECT_NE(d, nullptr);
    EXPECT_TRUE(ofl_declare_kind(d, kind_object));
  }
  ~output_file() {
    // Closes without writing, as the descriptor exists only to hold merged attributes and flags.
    ofl_close_without_flush(d);
    std::remove(path.c_str());
  }
  // Points into the descriptor's own table, so a write through it changes what the next merge
  // sees; it must not be used once the output is closed.
  object_attribute* attrs() const { return elf_data(d)->known_attributes[aeabi]; }
};

// The call goes through the input's format vector, not the output's, so an input of another format
// brings its own merge function.
bool merge(ofl_descriptor* in, ofl_descriptor* out) { return in->target->merge_file_private(in, out); }

object_attribute* attrs(ofl_descriptor* d) { return elf_data(d)->known_attributes[aeabi]; }

// An output that took the ARMv4T ARM object's attributes and flags, and a
// second copy of that object to merge after a test has changed it.
struct second_merge {
  // Members are built in this order and destroyed in reverse, so both inputs are closed before the
  // output. The two inputs are separate descriptors of one file: changing the second leaves the
  // first as it was read.
  output_file out;
  opened first{armlink("attr_armv4t_arm.o")};
  opened in{armlink("attr_armv4t_arm.o")};
  second_merge() { EXPECT_TRUE(merge(first.get(), out.d)); }
};

TEST(ArmAttributeMerge, RealObjectsMergeToWhatTheLinkerKeeps) {
  // ld.lld keeps the first input's attributes; with the ARMv6 object first
  // that is also the merge of all three, whatever order they come in.
  ref_file ref = load_reference("../armlink/attr_lld.o");
  ASSERT_FALSE(ref.attributes.empty());
  // Each order is a rotation of the others, so each object is once first, once in the middle and
  // once last.
  const char* orders[][3] = {{"attr_armv6_arm.o", "attr_armv4t_thumb.o", "attr_armv5te_arm.o"},
                             {"attr_armv4t_thumb.o", "attr_armv5te_arm.o", "attr_armv6_arm.o"},
                             {"attr_armv5te_arm.o", "attr_armv6_arm.o", "attr_armv4t_thumb.o"}};
  for (auto& order : orders) {
    SCOPED_TRACE(order[0]);
    output_file out;
    report_capture reports;
    for (const char* name : order) {
      opened in(armlink(name));
      ASSERT_TRUE(in.recognised()) << name;
      EXPECT_TRUE(merge(in.get(), out.d)) << name;
    }
    EXPECT_TRUE(reports.formats().empty()) << reports.formats().front();
    // ld.lld also sets 0x200 (soft-float ABI) from the attributes; this
    // library gives that bit no meaning in EABI version 5 and merges the
    // inputs' words only.
    EXPECT_EQ(elf_data(out.d)->header.flags, ref.flags & ~0x200u);
    object_attribute* a = out.attrs();
    // Marks the tags the reference mentions, so that the loop further down can require the
    // remaining ones to be empty.
    bool listed[object_attr_known_tags] = {};
    for (const ref_attribute& r : ref.attributes) {
      // Tags beyond the table have no slot in it, and indexing with them would read past its end.
      if (r.tag == 0 || r.tag >= object_attr_known_tags)
        continue;
      listed[r.tag] = true;
      SCOPED_TRACE(r.tag);
      if (a[r.tag].type & attr_type_string)
        EXPECT_STREQ(a[r.tag].string, r.value.c_str());
      else
        EXPECT_EQ(std::to_string(a[r.tag].int_value), r.value);
    }
    // Starts at 4 because tags 1 to 3 mark file, section and symbol scope and carry no attribute
    // value.
    for (int tag = 4; tag < object_attr_known_tags; ++tag)
      if (!listed[tag])
        EXPECT_TRUE(a[tag].int_value == 0 && a[tag].string == nullptr) << "tag " << tag;
    // Fixed values besides the reference: architecture 6 is ARMv6, and tag 5 is the processor name
    // that goes with it.
    EXPECT_EQ(a[6].int_value, 6u);
    EXPECT_STREQ(a[5].string, "arm1136jf-s");
  }
}

// One rule: the output first takes the ARMv4T ARM object's attributes, then
// the test sets the tag on both sides and merges a second input.
struct rule_case {
  // The name also labels the case in test output. The expected value is that of the output after
  // the merge, and it is checked for failing merges too.
  const char* name;
  int tag;
  uint32_t out_value, in_value;
  uint32_t expected;
  bool ok;
  const char* report;  // part of the one report expected, or null
};
// GoogleTest finds this by argument type and prints the case's name instead of its raw bytes.
void PrintTo(const rule_case& c, std::ostream* os) { *os << c.name; }

class ArmAttributeRule : public ::testing::TestWithParam<rule_case> {};

TEST_P(ArmAttributeRule, Merges) {
  const rule_case& c = GetParam();
  second_merge m;
  output_file& out = m.out;
  opened& in = m.in;
  // Value and type are both written on both sides, so a case does not depend on whether the real
  // object carried the tag.
  out.attrs()[c.tag].int_value = c.out_value;
  out.attrs()[c.tag].type = attr_type_int;
  attrs(in.get())[c.tag].int_value = c.in_value;
  attrs(in.get())[c.tag].type = attr_type_int;
  report_capture reports;
  EXPECT_EQ(merge(in.get(), out.d), c.ok);
  EXPECT_EQ(out.attrs()[c.tag].int_value, c.expected);
  if (c.report == nullptr) {
    EXPECT_TRUE(reports.formats().empty()) << reports.formats().front();
  } else {
    // One conflict must give exactly one report, whether it is a warning or an error.
    ASSERT_EQ(reports.formats().size(), 1u);
    EXPECT_TRUE(reports.saw(c.report)) << reports.formats().front();
  }
}

// Few tags simply keep the larger number. Architectures 8 (v6T2) and 7 (v6KZ) need 10 (v7), which
// neither had. For tag 10, 6 is VFPv4 with 16 registers and 3 is VFPv3 with 32, so the result is
// 5, VFPv4 with 32. Tag 17 ranks 1 over 2 over 0, with values above 2 ahead of them. Tag 27 joins
// single (1) and double (2) to 3. Unknown tags 40 and 50 fail the merge, even when both sides
// agree.
INSTANTIATE_TEST_SUITE_P(
    Tags, ArmAttributeRule,
    ::testing::Values(rule_case{"arch_v6t2_v6kz_give_v7", 6, 8, 7, 10, true, nullptr},
                      rule_case{"arch_v6m_v4_conflict", 6, 11, 1, 11, false, "Conflicting CPU architectures %d/%d"},
                      rule_case{"arch_unknown", 6, 2, 14, 2, false, "Unknown CPU architecture"},
                      rule_case{"profile_s_takes_a", 7, 'S', 'A', 'A', true, nullptr},
                      rule_case{"profile_a_keeps_over_s", 7, 'A', 'S', 'A', true, nullptr},
                      rule_case{"profile_conflict", 7, 'A', 'R', 'A', false, "Conflicting architecture profiles"},
                      rule_case{"isa_use_larger", 9, 1, 2, 2, true, nullptr},
                      rule_case{"vfp_3_2", 10, 3, 2, 3, true, nullptr},
                      rule_case{"vfp_4_5", 10, 4, 5, 5, true, nullptr},
                      rule_case{"vfp_6_3", 10, 6, 3, 5, true, nullptr},
                      rule_case{"vfp_unknown_larger_kept", 10, 3, 9, 9, true, nullptr},
                      rule_case{"vfp_unknown_output_kept", 10, 9, 3, 9, true, nullptr},
                      rule_case{"platform_conflict_warns", 13, 1, 2, 1, true, "Conflicting platform configuration"},
                      rule_case{"r9_unused_takes", 14, 3, 1, 1, true, nullptr},
                      rule_case{"r9_conflict", 14, 0, 1, 0, false, "Conflicting use of R9"},
                      rule_case{"sb_relative_conflict", 15, 0, 2, 0, false, "SB relative addressing"},
                      rule_case{"ro_data_smaller", 16, 2, 1, 1, true, nullptr},
                      rule_case{"got_rank_1_beats_2", 17, 2, 1, 1, true, nullptr},
                      rule_case{"got_rank_2_beats_0", 17, 0, 2, 2, true, nullptr},
                      rule_case{"got_rank_1_stays", 17, 1, 2, 1, true, nullptr},
                      rule_case{"got_above_2_wins", 17, 1, 3, 3, true, nullptr},
                      rule_case{"wchar_mismatch_warns", 18, 4, 2, 4, true, "wchar_t yet the output"},
                      rule_case{"enum_mismatch_warns", 26, 2, 1, 2, true, "enums yet the output"},
                      rule_case{"enum_unused_takes", 26, 3, 1, 1, true, nullptr},
                      rule_case{"hardfp_sp_dp", 27, 1, 2, 3, true, nullptr},
                      rule_case{"iwmmxt_args", 29, 0, 1, 0, false, "uses iWMMXt register arguments"},
                      rule_case{"fp16_mismatch", 38, 1, 2, 2, false, "fp16 format mismatch"},
                      rule_case{"div_mismatch", 44, 0, 2, 2, false, "DIV usage mismatch"},
                      rule_case{"div_1_ignored", 44, 2, 1, 2, true, nullptr},
                      rule_case{"unknown_mandatory", 50, 0, 1, 0, false, "Unknown mandatory EABI object attribute"},
                      rule_case{"unknown_equal_kept", 40, 3, 3, 3, false, "Unknown mandatory EABI object attribute"}));

TEST(ArmAttributeMerge, EnumWarningCanBeSilenced) {
  second_merge m;
  output_file& out = m.out;
  opened& in = m.in;
  out.attrs()[26].int_value = 2;
  attrs(in.get())[26].int_value = 1;
  // The same values, 2 against 1, warn in the rule table; this switch belongs to the output's ARM
  // data, not to the input.
  static_cast<arm_file_data*>(elf_data(out.d))->no_enum_size_warning = 1;
  report_capture reports;
  EXPECT_TRUE(merge(in.get(), out.d));
  EXPECT_TRUE(reports.formats().empty());
}

TEST(ArmAttributeMerge, ArchitectureNamesAndSecondaryArchitecture) {
  output_file out;
  opened first(armlink("attr_armv4t_arm.o"));
  ASSERT_TRUE(merge(first.get(), out.d));
  // Stays valid for later merges into this output, so the checks below read updated values through
  // it.
  object_attribute* o = out.attrs();
  EXPECT_STREQ(o[5].string, "arm7tdmi");

  // A combination neither side had: the names are cleared and tag 5 made up.
  {
    opened in(armlink("attr_armv4t_arm.o"));
    o[6].int_value = 8;
    attrs(in.get())[6].int_value = 7;
    ASSERT_TRUE(merge(in.get(), out.d));
    EXPECT_EQ(o[6].int_value, 10u);
    EXPECT_STREQ(o[5].string, "ARM v7");
  }

  // v4T with secondary v6-M against the same keeps both; against a plain
  // v6-M the result is v6-M with no secondary.
  int secondary = 11;
  // The arguments are the output's architecture and secondary, then the input's; -1 means no
  // secondary. The merged architecture is returned and the merged secondary is written back
  // through the pointer.
  EXPECT_EQ(arm_cpu_arch_reconcile(out.d, 2, &secondary, 2, 11), 2);
  EXPECT_EQ(secondary, 11);
  // Set again before the call because the argument is overwritten with the result.
  secondary = 11;
  EXPECT_EQ(arm_cpu_arch_reconcile(out.d, 2, &secondary, 11, -1), 11);
  EXPECT_EQ(secondary, -1);
  secondary = -1;
  // Without secondaries, v5TE (4) and v6 (6) give the later one.
  EXPECT_EQ(arm_cpu_arch_reconcile(out.d, 4, &secondary, 6, -1), 6);

  // Through the attributes: tag 65 holds {6, 11, 0}.
  output_file out2;
  opened a(armlink("attr_armv4t_arm.o"));
  opened b(armlink("attr_armv4t_arm.o"));
  // Tag number 6 (architecture), value 11 (v6-M) and a terminating zero. The array is static so
  // that the attributes pointing at it stay valid for as long as the descriptors use them.
  static char v6m_secondary[] = {6, 11, 0};
  attrs(a.get())[65].string = v6m_secondary;
  attrs(b.get())[65].string = v6m_secondary;
  // The first merge fills the empty output; the second is the one that has to reconcile two equal
  // pairs.
  ASSERT_TRUE(merge(a.get(), out2.d));
  ASSERT_TRUE(merge(b.get(), out2.d));
  EXPECT_EQ(out2.attrs()[6].int_value, 2u);
  ASSERT_NE(out2.attrs()[65].string, nullptr);
  EXPECT_STREQ(out2.attrs()[65].string, "\x06\x0b");
  opened c(armlink("attr_armv4t_arm.o"));
  attrs(c.get())[6].int_value = 11;
  // Plain v6-M against v4T with secondary v6-M: the architecture becomes 11 and tag 65 is dropped.
  ASSERT_TRUE(merge(c.get(), out2.d));
  EXPECT_EQ(out2.attrs()[6].int_value, 11u);
  EXPECT_EQ(out2.attrs()[65].string, nullptr);
}

TEST(ArmAttributeMerge, ConformanceAndUnknownListTags) {
  second_merge m;
  output_file& out = m.out;
  opened& in = m.in;
  // A tag 99 (99 modulo 128 is not below 64) only warns.
  elf_attribute_add_int(in.get(), aeabi, 99, 5);
  static char other[] = "2.08";
  // Tag 67 is the ABI conformance string, here given a value set by the test.
  attrs(in.get())[67].string = other;
  report_capture reports;
  EXPECT_TRUE(merge(in.get(), out.d));
  // The output is left with no conformance string, and silently: the one report below is about tag
  // 99.
  EXPECT_EQ(out.attrs()[67].string, nullptr);
  ASSERT_EQ(reports.formats().size(), 1u);
  EXPECT_TRUE(reports.saw("Warning: %B: Unknown EABI object attribute %d"));
  EXPECT_EQ(elf_data(out.d)->other_attributes[aeabi], nullptr) << "an input-only list tag is not taken";
}

TEST(ArmAttributeMerge, VfpArgumentsMismatch) {
  second_merge m;
  output_file& out = m.out;
  opened& in = m.in;
  // Tag 28 set to 1 says that floating-point arguments travel in VFP registers.
  attrs(in.get())[28].int_value = 1;
  report_capture reports;
  EXPECT_FALSE(merge(in.get(), out.d));
  EXPECT_TRUE(reports.saw("uses VFP register arguments, %B does not"));
  // An output without a floating-point number model takes the input's.
  second_merge m2;
  m2.out.attrs()[23].int_value = 0;
  // Uses the first pair's input again, whose tag 28 is still 1, against a fresh output.
  EXPECT_TRUE(merge(in.get(), m2.out.d));
  EXPECT_EQ(m2.out.attrs()[28].int_value, 1u);
}

// The flags word: EABI versions and the version-0 calling-standard bits.
struct flags_case {
  // The two words replace whole header flags. A null report means that nothing at all may be
  // reported, while a text has to occur among the reports.
  const char* name;
  uint32_t out_flags, in_flags;
  bool ok;
  const char* report;
};
void PrintTo(const flags_case& c, std::ostream* os) { *os << c.name; }

class ArmFlagsMerge : public ::testing::TestWithParam<flags_case> {};

TEST_P(ArmFlagsMerge, Merges) {
  const flags_case& c = GetParam();
  second_merge m;
  output_file& out = m.out;
  opened& in = m.in;
  // Written after the fixture's first merge, so the output counts as filled and the two words are
  // compared, not copied.
  elf_data(out.d)->header.flags = c.out_flags;
  elf_data(in.get())->header.flags = c.in_flags;
  report_capture reports;
  EXPECT_EQ(merge(in.get(), out.d), c.ok);
  if (c.report == nullptr)
    EXPECT_TRUE(reports.formats().empty()) << reports.formats().front();
  else
    EXPECT_TRUE(reports.saw(c.report)) << (reports.formats().empty() ? "" : reports.formats().front());
}

// The top byte is the EABI version: 5 accepts 4 but not 2. The other bits are tried at version 0,
// except for 0x00800000, which marks BE8 code. A difference in software floating point (0x200) is
// an error alone, but passes when both sides have the VFP bit, as with 0x400 and 0x600.
// Interworking (0x4) only warns.
INSTANTIATE_TEST_SUITE_P(
    Flags, ArmFlagsMerge,
    ::testing::Values(flags_case{"v4_v5", 0x05000000, 0x04000000, true, nullptr},
                      flags_case{"v5_v2", 0x05000000, 0x02000000, false, "has EABI version %d, but target"},
                      flags_case{"be8_input", 0x05000000, 0x05800000, false, "already in final BE8 format"},
                      flags_case{"apcs26", 0x0, 0x8, false, "is compiled for APCS-%d"},
                      flags_case{"float_regs", 0x0, 0x10, false, "passes floats in float registers"},
                      flags_case{"vfp", 0x0, 0x400, false, "uses VFP instructions"},
                      flags_case{"maverick", 0x800, 0x0, false, "does not use Maverick instructions"},
                      flags_case{"soft_fp", 0x0, 0x200, false, "uses software FP, whereas"},
                      flags_case{"soft_fp_vfp_ok", 0x400, 0x600, true, nullptr},
                      flags_case{"interwork_warns", 0x0, 0x4, true, "supports interworking, whereas"}));

TEST(ArmAttributeMerge, DataOnlyInputTakesAnyFlags) {
  second_merge m;
  output_file& out = m.out;
  opened& in = m.in;
  elf_data(out.d)->header.flags = 0;
  elf_data(in.get())->header.flags = 0x02000000;
  // Takes the code mark off each section, so the object looks as if it held data only and its
  // differing EABI version no longer matters.
  for (section_record* s = in->first_section; s != nullptr; s = s->next_section) s->attributes &= ~sec_code;
  report_capture reports;
  EXPECT_TRUE(merge(in.get(), out.d));
  EXPECT_TRUE(reports.formats().empty());
}

TEST(ArmAttributeMerge, LinkerMadeInputsAndOtherFormatsKeepTheirAttributes) {
  output_file out;
  opened first(armlink("attr_armv4t_arm.o"));
  ASSERT_TRUE(merge(first.get(), out.d));
  opened in(armlink("attr_armv6_arm.o"));
  // ARMv6 would otherwise win over the output's ARMv4T, so an unchanged 2 below proves that the
  // attributes were skipped.
  in->file_flags |= file_linker_created;
  EXPECT_TRUE(merge(in.get(), out.d));
  EXPECT_EQ(out.attrs()[6].int_value, 2u) << "a linker-made input's attributes are not merged";
  opened other(fixture_path("other_i386.o"));
  ASSERT_TRUE(other.recognised());
  // Succeeds through the i386 vector's own merge function.
  EXPECT_TRUE(merge(other.get(), out.d));
  opened big(fixture_path("freestanding_be.o"));
  // Unlike a foreign format, an ARM object of the other byte order is refused.
  EXPECT_FALSE(merge(big.get(), out.d)) << "byte orders differ";
}

}  // namespace
