// Architecture records and look-ups; target vectors and target choice by
// name, by QIRNTARGET and by triplet.
#include <cstring>

#include "ofl_test_util.h"

using namespace ofl_test;

namespace {

// Checks the look-up of architecture records by family, machine number and name, and the choice of
// a target vector by name, environment variable or triplet. A descriptor carries the outcome:
// selecting an architecture sets its arch field, choosing a target sets its target and whether
// that was a guess. The target tests also work on state that outlives a descriptor, namely
// QIRNTARGET, default_target_vector and target_vector_list, so what a test changes there can reach
// later look-ups.
class ArchTest : public OflFixture {};

TEST_F(ArchTest, FindByFamilyAndMachine) {
  // Machine 0 stands for the family's default, so the record found must carry the is_default mark.
  const arch_record* arm = ofl_arch_find(arch_family_arm, 0);
  ASSERT_NE(arm, nullptr);
  EXPECT_STREQ(arm->display_name, "arm");
  EXPECT_TRUE(arm->is_default);
  ASSERT_NE(ofl_arch_find(arch_family_arm, 9), nullptr);
  EXPECT_STREQ(ofl_arch_find(arch_family_arm, 9)->display_name, "armv5te");
  // The ARM machine numbers tested end below 14, and a number without a record gives null, not the
  // default.
  EXPECT_EQ(ofl_arch_find(arch_family_arm, 14), nullptr);
  EXPECT_STREQ(ofl_arch_display_name_for(arch_family_arm, 10), "xscale");
  // The display name and octet look-ups never fail for an unknown family: they fall back to a
  // fixed text and to 1, where ofl_arch_find gives null.
  EXPECT_STREQ(ofl_arch_display_name_for(40, 0), "UNKNOWN!");
  EXPECT_EQ(ofl_arch_octets_for(40, 0), 1u);
  EXPECT_EQ(ofl_arch_octets_for(arch_family_arm, 6), 1u);
  EXPECT_EQ(ofl_arch_find(arch_family_unknown, 0), nullptr);  // not in the list
}

TEST_F(ArchTest, DefaultSelectionAndDescriptorAccessors) {
  ofl_descriptor* d = bare_descriptor();
  // A new descriptor already points at the unknown record, so the accessors have something to read
  // before a selection.
  EXPECT_EQ(ofl_arch_record_of(d), &unknown_arch_record);
  ASSERT_TRUE(ofl_default_arch_select(d, arch_family_arm, 6));
  EXPECT_EQ(ofl_arch_family_of(d), arch_family_arm);
  EXPECT_EQ(ofl_arch_machine_of(d), 6u);
  EXPECT_EQ(ofl_arch_byte_bits(d), 8u);
  EXPECT_EQ(ofl_arch_address_bits(d), 32u);
  EXPECT_EQ(ofl_arch_octets_of(d), 1u);
  EXPECT_STREQ(ofl_arch_display_name(d), "armv4t");
  // A failed selection does not keep the earlier choice: the descriptor was armv4t and is back at
  // the unknown record two checks later.
  EXPECT_FALSE(ofl_default_arch_select(d, arch_family_arm, 99));
  EXPECT_EQ(ofl_last_error(), fault_bad_argument);
  EXPECT_EQ(d->arch, &unknown_arch_record);
  // Sets the record directly, without a look-up by family and machine.
  ofl_arch_assign(d, &arm_arch_records[5]);
  EXPECT_EQ(ofl_arch_machine_of(d), 5u);
  ofl_descriptor_free(d);
}

TEST_F(ArchTest, Compatibility) {
  // Within a family the record with the higher machine number wins, here 9 over 5, whichever
  // argument comes first.
  EXPECT_EQ(ofl_arch_default_compatible(&arm_arch_records[5], &arm_arch_records[9]), &arm_arch_records[9]);
  EXPECT_EQ(ofl_arch_default_compatible(&arm_arch_records[9], &arm_arch_records[5]), &arm_arch_records[9]);
  EXPECT_EQ(ofl_arch_default_compatible(&arm_arch_records[5], &unknown_arch_record), nullptr);
  // Works on a copy, so the shared record table keeps its word size. Family and machine still
  // agree, which leaves the word size as the only reason for refusal.
  arch_record wide = arm_arch_records[5];
  wide.word_bits = 64;
  EXPECT_EQ(ofl_arch_default_compatible(&arm_arch_records[5], &wide), nullptr);

  ofl_descriptor* unknown = bare_descriptor();
  ofl_descriptor* arm = bare_descriptor();
  ofl_default_arch_select(arm, arch_family_arm, 6);
  // An unknown architecture on either side is refused unless the last argument allows it; when
  // allowed, the unknown record itself is the answer.
  EXPECT_EQ(ofl_arch_pick_compatible(unknown, arm, false), nullptr);
  EXPECT_EQ(ofl_arch_pick_compatible(arm, unknown, false), nullptr);
  EXPECT_EQ(ofl_arch_pick_compatible(unknown, arm, true), &unknown_arch_record);
  // With the binary target an unknown architecture is accepted even though the flag is false.
  unknown->target = &binary_vector;
  EXPECT_EQ(ofl_arch_pick_compatible(arm, unknown, false), &unknown_arch_record);
  ofl_descriptor* arm9 = bare_descriptor();
  ofl_default_arch_select(arm9, arch_family_arm, 9);
  // Both sides are known now, so the records decide and machine 9 wins over 6.
  EXPECT_EQ(ofl_arch_pick_compatible(arm, arm9, false), arm9->arch);
  for (ofl_descriptor* d : {unknown, arm, arm9}) ofl_descriptor_free(d);
}

TEST_F(ArchTest, DefaultNameMatcher) {
  // Case does not matter, and the name may be given as family, as family:name or with nothing
  // after the colon. A number after the colon does not match this record.
  const struct {
    const char* text;
    bool matches;
  } unknown_cases[] = {
      {"unknown", true},         {"UNKNOWN", true},    {"unknown:unknown", true},
      {"Unknown:UNKNOWN", true}, {"unknown:5", false}, {"unknown:", true},
      {"unknownx", false},       {"arm", false},       {"68000", false},
  };
  for (const auto& c : unknown_cases)
    EXPECT_EQ(ofl_arch_default_name_match(&unknown_arch_record, c.text), c.matches) << c.text;

  // A machine number names a record of its own family (here the m68k 68020).
  arch_record m68k = {
      32,     32, 8, 2, 4, "m68k", "m68k:68020", 2, false, ofl_arch_default_compatible, ofl_arch_default_name_match,
      nullptr};
  // The record is found by its full name, by the name without its colon, by the model number
  // alone, or by its machine number 4 after the family. The bare family name does not match, as
  // the record is not marked as default. 99999999999 is too large for 32 bits and must not wrap
  // round into a match.
  const struct {
    const char* text;
    bool matches;
  } m68k_cases[] = {
      {"m68k:68020", true}, {"m68k68020", true}, {"68020", true},        {"m68k:4", true},
      {"68030", false},     {"m68k", false},     {"99999999999", false},
  };
  for (const auto& c : m68k_cases) EXPECT_EQ(ofl_arch_default_name_match(&m68k, c.text), c.matches) << c.text;

  EXPECT_EQ(ofl_arch_from_string("armv5te"), &arm_arch_records[9]);
  EXPECT_EQ(ofl_arch_from_string("no-such-arch"), nullptr);
}

TEST_F(ArchTest, NameListHoldsEveryRecord) {
  const char** names = ofl_arch_name_list();
  ASSERT_NE(names, nullptr);
  size_t count = 0;
  while (names[count] != nullptr) ++count;
  EXPECT_EQ(count, 14u);
  EXPECT_STREQ(names[0], "arm");
  EXPECT_STREQ(names[13], "iwmmxt2");
  // The caller owns the array and frees it, but not the strings in it.
  free(names);
}

class TargetsTest : public OflFixture {};

TEST_F(TargetsTest, TheCompiledInList) {
  // The order matters: the first entry is the fallback when no default is set, and a search
  // returns the first match.
  const char* expected[] = {"elf32-littlearm", "elf32-bigarm", "elf32-little", "elf32-big", "srec",
                            "symbolsrec",      "verilog",      "tekhex",       "binary",    "ihex"};
  const char** names = ofl_target_name_list();
  ASSERT_NE(names, nullptr);
  for (size_t i = 0; i < 10; ++i) EXPECT_STREQ(names[i], expected[i]);
  EXPECT_EQ(names[10], nullptr);
  free(names);
  EXPECT_EQ(target_vector_list[10], nullptr);
  EXPECT_EQ(elf32_littlearm_vector.opposite_endian_vector, &elf32_bigarm_vector);
  EXPECT_EQ(elf32_big_vector.opposite_endian_vector, &elf32_little_vector);
  EXPECT_EQ(elf32_littlearm_vector.data_byte_order, order_little);
  EXPECT_EQ(elf32_bigarm_vector.header_byte_order, order_big);
  EXPECT_EQ(srec_vector.data_byte_order, order_unknown);
  uint8_t bytes[2] = {0x12, 0x34};
  EXPECT_EQ(elf32_littlearm_vector.data_read_u16(bytes), 0x3412u);
  EXPECT_EQ(elf32_bigarm_vector.header_read_u16(bytes), 0x1234u);
  EXPECT_EQ(ihex_vector.data_read_u16(bytes), 0x1234u);  // no byte order: big-endian routines
}

TEST_F(TargetsTest, ChoiceByNameEnvironmentAndTriplet) {
  // A name given by the caller wins over QIRNTARGET. No name at all, or "default", picks the
  // default vector and counts as a guess; a vector name or a triplet does not.
  const struct {
    const char* environment;  // QIRNTARGET, or none
    const char* name;         // asked for, or none
    const char* chosen;       // none: error 2
    bool guessed;
  } cases[] = {
      {nullptr, nullptr, "elf32-littlearm", true},
      {"default", nullptr, "elf32-littlearm", true},
      {"elf32-bigarm", nullptr, "elf32-bigarm", false},
      {"elf32-bigarm", "srec", "srec", false},
      {nullptr, "default", "elf32-littlearm", true},
      {nullptr, "armeb-unknown-netbsdelf", "elf32-bigarm", false},
      {nullptr, "arm-none-eabi", "elf32-littlearm", false},
      {nullptr, "arm-unknown-linux-eabi", "elf32-littlearm", false},
      {nullptr, "armeb-unknown-linux-eabi", "elf32-bigarm", false},
      {nullptr, "arm-qnx-nto", "elf32-littlearm", false},
      {nullptr, "armeb-foo-elf", "elf32-bigarm", false},
      {nullptr, "mips-elf", nullptr, false},
      {"bogus", nullptr, nullptr, false},
      // Recognition never picks these; their names reach them.
      {"elf32-littlearm-vxworks", nullptr, "elf32-littlearm-vxworks", false},
      {"elf32-bigarm-symbian", nullptr, "elf32-bigarm-symbian", false},
      {nullptr, "elf32-littlearm-symbian", "elf32-littlearm-symbian", false},
  };
  for (const auto& c : cases) {
    if (c.environment != nullptr)
      setenv("QIRNTARGET", c.environment, 1);
    else
      unsetenv("QIRNTARGET");
    ofl_descriptor* d = ofl_descriptor_new();
    // Starts from the opposite of the expected value, so the call has to write the flag whether
    // the answer is true or false.
    d->target_guessed = !c.guessed;
    // Clears the error left by an earlier case, which could otherwise satisfy the check for an
    // unknown target.
    ofl_set_error(fault_none);
    const target_vector* chosen = ofl_choose_target(c.name, d);
    std::string what = std::string(c.environment ? c.environment : "-") + " / " + (c.name ? c.name : "-");
    if (c.chosen == nullptr) {
      EXPECT_EQ(chosen, nullptr) << what;
      EXPECT_EQ(ofl_last_error(), fault_unknown_target) << what;
    } else {
      ASSERT_NE(chosen, nullptr) << what;
      EXPECT_STREQ(chosen->vector_name, c.chosen) << what;
      EXPECT_EQ(d->target, chosen) << what;
      EXPECT_EQ(d->target_guessed, c.guessed) << what;
    }
    ofl_descriptor_free(d);
  }
  unsetenv("QIRNTARGET");
  // The descriptor may be null; the choice is then only returned.
  EXPECT_EQ(ofl_choose_target(nullptr, nullptr), &elf32_littlearm_vector);
}

TEST_F(TargetsTest, DefaultVectorCanBeChanged) {
  EXPECT_TRUE(ofl_default_target_set("elf32-littlearm"));
  // A failed change leaves the earlier default in place, as the next line checks.
  EXPECT_FALSE(ofl_default_target_set("no-such-vector"));
  EXPECT_EQ(default_target_vector, &elf32_littlearm_vector);
  EXPECT_TRUE(ofl_default_target_set("armeb-unknown-linux-gnu"));
  EXPECT_EQ(default_target_vector, &elf32_bigarm_vector);
  EXPECT_EQ(ofl_choose_target(nullptr, nullptr), &elf32_bigarm_vector);
  default_target_vector = nullptr;
  // Without a default the first vector of the list is used.
  EXPECT_EQ(ofl_choose_target(nullptr, nullptr), target_vector_list[0]);
}

TEST_F(TargetsTest, Search) {
  auto big = [](const target_vector* v, void*) { return v->data_byte_order == order_big; };
  // The list holds elf32-bigarm before elf32-big, so the ARM vector is the first big-endian one
  // met.
  EXPECT_EQ(ofl_search_targets(big, nullptr), &elf32_bigarm_vector);
  auto none = [](const target_vector*, void*) { return false; };
  EXPECT_EQ(ofl_search_targets(none, nullptr), nullptr);
}

TEST_F(TargetsTest, Facts) {
  bool big = true;
  int prefix = 0;
  // Starts as non-null, so the null expected below has to be written by the call.
  const char* arch = "set";
  EXPECT_EQ(ofl_target_facts("elf32-bigarm", nullptr, &big, &prefix, &arch), &elf32_bigarm_vector);
  EXPECT_TRUE(big);
  EXPECT_EQ(prefix, 0);
  EXPECT_EQ(arch, nullptr);  // no display name is "bigarm"

  EXPECT_EQ(ofl_target_facts("mips-elf", nullptr, &big, &prefix, &arch), nullptr);
  // A failed look-up still writes its outputs: big goes from true to false and the prefix becomes
  // -1.
  EXPECT_FALSE(big);
  EXPECT_EQ(prefix, -1);

  // The architecture is found from the vector name's parts after the
  // first '-', cut at their last '-' until one names a record.
  const target_vector* saved = target_vector_list[9];
  target_vector named = ihex_vector;
  // Tried in turn are "armv5te-extra-words", "armv5te-extra" and "armv5te", and the last one names
  // a record.
  named.vector_name = "elf32-armv5te-extra-words";
  named.symbol_prefix_char = '_';
  target_vector_list[9] = &named;
  EXPECT_EQ(ofl_target_facts("elf32-armv5te-extra-words", nullptr, &big, &prefix, &arch), &named);
  EXPECT_STREQ(arch, "armv5te");
  EXPECT_EQ(prefix, '_');
  // The list must get its old entry back before the test ends, because named is a local variable
  // and its address would be left dangling.
  target_vector_list[9] = saved;
}

}  // namespace
