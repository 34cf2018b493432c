// Format recognition: probe order, full matches and second choices, the
// default vector, named targets, errors, and roll-back of failed probes.
#include <cstring>

#include "ofl_test_util.h"

using namespace ofl_test;

namespace {

// What a test recogniser does when probed.
struct behaviour {
  // A default-made behaviour declines with fault_bad_format and touches nothing, which is the
  // plain "not mine" answer. Tests fill in only what differs from that.
  bool match = false;
  ofl_fault error = fault_bad_format;  // set when declining
  const char* make_section = nullptr;  // created before answering
  bool change_state = false;           // private data, flags and architecture
  // Sets has_index on the descriptor, which decides whether a matching archive counts as a full
  // match.
  bool set_index = false;
};

// Vectors 0 to 2 make up the usual probe list. Vector 4 is the default outside that list, and
// vector 3 serves as a tie-breaker that never matched.
constexpr int test_vector_count = 5;
behaviour behaviours[test_vector_count];
// The indexes in the order of the calls, so a test can check both who was asked and who was not.
std::vector<int> probed;
target_vector test_vectors[test_vector_count];

// A recogniser is a plain function pointer without context, so the index is a template argument:
// every instance knows its own behaviour and its own vector.
template <int I>
const target_vector* recognise(ofl_descriptor* descriptor) {
  probed.push_back(I);
  const behaviour& b = behaviours[I];
  // The prober must point the descriptor at the vector being tried and rewind the file before the
  // call. Both are checked on every call, including those after a probe that declined.
  EXPECT_EQ(descriptor->target, &test_vectors[I]);
  EXPECT_EQ(ofl_current_position(descriptor), 0);
  if (b.make_section != nullptr)
    EXPECT_NE(ofl_create_section_flagged(descriptor, b.make_section, sec_has_contents), nullptr);
  if (b.change_state) {
    // Traces for the roll-back to remove: a pool block, a flag and an architecture.
    descriptor->private_data = ofl_pool_alloc(descriptor, 4000);
    descriptor->file_flags |= file_has_symbols;
    ofl_default_arch_select(descriptor, arch_family_arm, 5);
  }
  if (b.set_index)
    descriptor->has_index = true;
  if (b.match)
    return &test_vectors[I];
  // A null answer says nothing by itself. The prober reads the last error to tell "not mine" from
  // a second choice or a real failure, so it has to be set before returning.
  ofl_set_error(b.error);
  return nullptr;
}

// The fold expression fills the object and archive slots of every vector with the instance of the
// same index. The core slot keeps the null from the reset in SetUp.
template <int... I>
void install_recognisers(std::integer_sequence<int, I...>) {
  ((test_vectors[I].recognise_format[kind_object] = recognise<I>,
    test_vectors[I].recognise_format[kind_archive] = recognise<I>),
   ...);
}

const char* const test_names[test_vector_count] = {"tv0", "tv1", "tv2", "tv3", "tv4"};

// Puts the test vectors (and optionally the real binary vector) in the
// probe list for the length of a test.
class IdentifyTest : public OflFixture {
 protected:
  void SetUp() override {
    OflFixture::SetUp();
    // The list is global and shared with the library, so the whole array, its null end included,
    // is saved here and copied back in TearDown.
    memcpy(saved_list_, target_vector_list, sizeof saved_list_);
    for (int i = 0; i < test_vector_count; ++i) {
      test_vectors[i] = target_vector{};
      test_vectors[i].vector_name = test_names[i];
      behaviours[i] = behaviour{};
    }
    // Has to follow the loop above, which blanks the vectors and their function pointers with
    // them.
    install_recognisers(std::make_integer_sequence<int, test_vector_count>());
    probed.clear();
    use_list({0, 1, 2});
    // The default is outside the list {0, 1, 2}, so no match wins merely by being the default
    // unless a test chooses another one.
    default_target_vector = &test_vectors[4];
  }
  void TearDown() override {
    memcpy(target_vector_list, saved_list_, sizeof saved_list_);
    associated_targets = saved_associated_;
    OflFixture::TearDown();
  }

  // Writes the list in place and ends it with null. The indexes, the optional binary vector and
  // the null must fit into target_vector_count + 1 entries.
  void use_list(std::initializer_list<int> indexes, bool with_binary = false) {
    size_t n = 0;
    for (int i : indexes) target_vector_list[n++] = &test_vectors[i];
    if (with_binary)
      target_vector_list[n++] = &binary_vector;
    target_vector_list[n] = nullptr;
  }

  // A fresh descriptor over a few junk bytes, no target named.
  ofl_descriptor* junk() {
    ofl_descriptor* descriptor = memory_descriptor("junk bytes", &test_vectors[4]);
    // Marks the target as not named by the caller, which sends the recognition through the list
    // instead of trying vector 4 first.
    descriptor->target_guessed = true;
    return descriptor;
  }

  const target_vector* saved_list_[target_vector_count + 1];
  // Initialised when the fixture is constructed, before a test body can change the global pointer.
  const target_vector* const* saved_associated_ = associated_targets;
};

TEST_F(IdentifyTest, DefaultVectorWinsAtOnceAndLaterVectorsAreNotProbed) {
  default_target_vector = &test_vectors[1];
  behaviours[1].match = true;
  behaviours[2].match = true;
  ofl_descriptor* d = junk();
  ASSERT_TRUE(ofl_identify_format(d, kind_object));
  EXPECT_EQ(d->target, &test_vectors[1]);
  EXPECT_EQ(d->kind, kind_object);
  // The default is not moved to the front: vector 0 is still asked first. Vector 1 matches and
  // ends the probe, so vector 2, which would have made the answer ambiguous, is never asked.
  EXPECT_EQ(probed, (std::vector<int>{0, 1}));
  ofl_close_file(d);
}

struct outcome_case {
  const char* name;
  std::vector<behaviour> behaviours;  // for test vectors 0, 1, 2
  int default_index;
  // With a winner the error field is not looked at; with -1 it is the expected last error.
  int winner;  // -1: recognition fails
  ofl_fault error;
};

class IdentifyOutcome : public IdentifyTest, public ::testing::WithParamInterface<outcome_case> {};

TEST_P(IdentifyOutcome, SortsAnswersIntoFullMatchesAndSecondChoices) {
  const outcome_case& c = GetParam();
  // Vectors 0 to 2 take the behaviours of the case, on top of the defaults from SetUp.
  for (size_t i = 0; i < c.behaviours.size(); ++i) behaviours[i] = c.behaviours[i];
  default_target_vector = &test_vectors[c.default_index];
  ofl_descriptor* d = junk();
  // A failed recognition has to put this target back, although the probes changed it on the way.
  const target_vector* before = d->target;
  ofl_set_error(fault_none);
  bool found = ofl_identify_format(d, kind_object);
  if (c.winner >= 0) {
    ASSERT_TRUE(found);
    EXPECT_EQ(d->target, &test_vectors[c.winner]);
    EXPECT_EQ(d->kind, kind_object);
  } else {
    ASSERT_FALSE(found);
    EXPECT_EQ(ofl_last_error(), c.error);
    EXPECT_EQ(d->target, before);
    EXPECT_EQ(d->kind, kind_unknown);
  }
  ofl_close_file(d);
}

behaviour match() { return {.match = true}; }
// The fields that are not named keep their defaults, so this leaves no section, state or index
// behind.
behaviour decline(ofl_fault error = fault_bad_format) { return {.match = false, .error = error}; }

// A vector that declines with fault_bad_member_format or fault_ambiguous_format is a second
// choice, used when there is no full match. Two of them, 0 and 1, are ambiguous while the default
// is 4; with the default at 1, that one wins even among three. A full match still comes first:
// vector 1 beats vector 0, the default, when 0 is only a second choice. A different error such as
// fault_short_file ends the probe, although vector 1 would have matched next.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdentifyOutcome,
    ::testing::Values(
        outcome_case{"NothingMatches", {decline(), decline(), decline()}, 4, -1, fault_unrecognised},
        outcome_case{"SoleFullMatch", {decline(), match(), decline()}, 4, 1, fault_none},
        outcome_case{"TwoFullMatchesAreAmbiguous", {match(), decline(), match()}, 4, -1, fault_ambiguous_format},
        outcome_case{"SoleSecondChoice", {decline(fault_bad_member_format), decline(), decline()}, 4, 0, fault_none},
        outcome_case{"AmbiguousMemberCountsAsSecondChoice",
                     {decline(), decline(fault_ambiguous_format), decline()},
                     4,
                     1,
                     fault_none},
        outcome_case{"TwoSecondChoicesAreAmbiguous",
                     {decline(fault_bad_member_format), decline(fault_bad_member_format), decline()},
                     4,
                     -1,
                     fault_ambiguous_format},
        outcome_case{"DefaultSecondChoiceStaysRemembered",
                     {decline(fault_bad_member_format), decline(fault_bad_member_format),
                      decline(fault_bad_member_format)},
                     1,
                     1,
                     fault_none},
        outcome_case{"FullMatchBeatsDefaultSecondChoice",
                     {decline(fault_bad_member_format), match(), decline()},
                     0,
                     1,
                     fault_none},
        outcome_case{
            "OtherErrorEndsTheProbe", {decline(fault_short_file), match(), decline()}, 4, -1, fault_short_file}),
    [](const ::testing::TestParamInfo<outcome_case>& info) { return std::string(info.param.name); });

TEST_F(IdentifyTest, OtherErrorStopsBeforeLaterVectors) {
  behaviours[0].error = fault_host_call;
  ofl_descriptor* d = junk();
  EXPECT_FALSE(ofl_identify_format(d, kind_object));
  // A host failure says nothing about the format, so the remaining vectors are not asked.
  EXPECT_EQ(probed, std::vector<int>{0});
  ofl_close_file(d);
}

TEST_F(IdentifyTest, AmbiguityHandsOutTheCandidateNames) {
  behaviours[0].match = true;
  behaviours[2].match = true;
  ofl_descriptor* d = junk();
  const char** names = nullptr;
  EXPECT_FALSE(ofl_identify_format_with_candidates(d, kind_object, &names));
  EXPECT_EQ(ofl_last_error(), fault_ambiguous_format);
  ASSERT_NE(names, nullptr);
  EXPECT_STREQ(names[0], "tv0");
  EXPECT_STREQ(names[1], "tv2");
  EXPECT_EQ(names[2], nullptr);
  // The caller owns the array and releases it with free. It holds the names in probe order with a
  // null after the last.
  free(names);
  ofl_close_file(d);
}

TEST_F(IdentifyTest, AssociatedVectorBreaksTheTie) {
  behaviours[0].match = true;
  behaviours[2].match = true;
  // Vector 3 stands first but did not match, so it cannot win. Vector 2 is the first entry that
  // also matched, and it beats vector 0 although that one was probed earlier.
  const target_vector* const tie_breakers[] = {&test_vectors[3], &test_vectors[2], nullptr};
  associated_targets = tie_breakers;
  ofl_descriptor* d = junk();
  ASSERT_TRUE(ofl_identify_format(d, kind_object));
  EXPECT_EQ(d->target, &test_vectors[2]);
  ofl_close_file(d);
}

TEST_F(IdentifyTest, NamedTargetIsTriedFirstAndSkippedInTheProbe) {
  ofl_descriptor* d = junk();
  d->target_guessed = false;
  d->target = &test_vectors[2];
  behaviours[2].match = true;
  ASSERT_TRUE(ofl_identify_format(d, kind_object));
  // A named target that matches ends the search without touching the list.
  EXPECT_EQ(probed, std::vector<int>{2});
  ofl_close_file(d);

  probed.clear();
  behaviours[2].match = false;
  behaviours[1].match = true;
  d = junk();
  d->target_guessed = false;
  d->target = &test_vectors[2];
  ASSERT_TRUE(ofl_identify_format(d, kind_object));
  // The named vector 2 declines first, then the list 0, 1, 2 is walked. The match at 1 is not the
  // default, so the walk goes on to 2, which is skipped as already tried. Without the skip the
  // record would end in a second 2.
  EXPECT_EQ(probed, (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(d->target, &test_vectors[1]);
  ofl_close_file(d);
}

TEST_F(IdentifyTest, BinaryIsNeverProbedAndRefusesArchives) {
  // The binary vector is in the list, and the junk still comes out as unrecognised, so the probe
  // passes over it.
  use_list({0}, true);
  ofl_descriptor* d = junk();
  EXPECT_FALSE(ofl_identify_format(d, kind_object));
  EXPECT_EQ(ofl_last_error(), fault_unrecognised);
  ofl_close_file(d);

  probed.clear();
  d = junk();
  d->target_guessed = false;
  d->target = &binary_vector;
  EXPECT_FALSE(ofl_identify_format(d, kind_archive));
  EXPECT_EQ(ofl_last_error(), fault_unrecognised);
  // Naming binary for an archive fails outright: the search does not fall back to vector 0 in the
  // list, and the named target stays in place.
  EXPECT_TRUE(probed.empty());
  EXPECT_EQ(d->target, &binary_vector);
  ofl_close_file(d);
}

TEST_F(IdentifyTest, ArchiveWithoutIndexIsOnlyASecondChoice) {
  // Both vectors match, yet the result is not ambiguous. Without an index the first counts as a
  // second choice, and the full match of vector 1 beats it.
  behaviours[0].match = true;  // no index
  behaviours[1].match = true;
  behaviours[1].set_index = true;
  ofl_descriptor* d = junk();
  ASSERT_TRUE(ofl_identify_format(d, kind_archive));
  EXPECT_EQ(d->target, &test_vectors[1]);
  ofl_close_file(d);
}

TEST_F(IdentifyTest, KnownKindAnswersWithoutProbingAndWritersAreRefused) {
  behaviours[1].match = true;
  ofl_descriptor* d = junk();
  ASSERT_TRUE(ofl_identify_format(d, kind_object));
  probed.clear();
  ofl_set_error(fault_none);
  // Once the kind is settled, the call only compares it. A different kind answers false without
  // setting an error, so a caller cannot rely on the last error here.
  EXPECT_TRUE(ofl_identify_format(d, kind_object));
  EXPECT_FALSE(ofl_identify_format(d, kind_archive));
  EXPECT_EQ(ofl_last_error(), fault_none);
  EXPECT_TRUE(probed.empty());
  // Makes the settled reader look like a writer of unknown kind, to reach the refusal. The access
  // is put back afterwards so that the close treats it as the reader it was opened as.
  d->access = access_write;
  d->kind = kind_unknown;
  EXPECT_FALSE(ofl_identify_format(d, kind_object));
  EXPECT_EQ(ofl_last_error(), fault_not_allowed);
  d->access = access_read;
  EXPECT_TRUE(ofl_close_file(d));
}

TEST_F(IdentifyTest, DecliningProbeLeavesNothingBehind) {
  // The match sits between two probes that leave traces. The first pair shows that leftovers do
  // not reach the winner, and the last one that the winner's section outlasts a later probe.
  behaviours[0] = {.match = false, .make_section = ".junk0", .change_state = true};
  behaviours[1] = {.match = true, .make_section = ".kept"};
  behaviours[2] = {.match = false, .make_section = ".junk2", .change_state = true};
  ofl_descriptor* d = junk();
  d->file_flags |= file_reproducible;
  ASSERT_TRUE(ofl_identify_format(d, kind_object));
  EXPECT_EQ(d->num_sections, 1u);
  ASSERT_NE(d->first_section, nullptr);
  EXPECT_STREQ(d->first_section->section_name, ".kept");
  EXPECT_EQ(ofl_section_by_name(d, ".junk0"), nullptr);
  EXPECT_EQ(ofl_section_by_name(d, ".junk2"), nullptr);
  // The winner sets neither private data nor an architecture, so whatever stood here would come
  // from a probe that declined.
  EXPECT_EQ(d->private_data, nullptr);
  EXPECT_EQ(d->arch, &unknown_arch_record);
  ofl_close_file(d);

  // A recognition that fails leaves the descriptor as it was.
  behaviours[1] = {.match = false, .make_section = ".junk1", .change_state = true};
  d = junk();
  d->file_flags |= file_reproducible;
  // A section from before the recognition, which must still be there after three probes that each
  // add and lose their own.
  ASSERT_NE(ofl_create_section(d, ".before"), nullptr);
  EXPECT_FALSE(ofl_identify_format(d, kind_object));
  EXPECT_EQ(d->num_sections, 1u);
  EXPECT_EQ(d->first_section, ofl_section_by_name(d, ".before"));
  EXPECT_EQ(ofl_section_by_name(d, ".junk1"), nullptr);
  // The comparison is exact: the caller's flag stays, and file_has_symbols from the probes is
  // gone.
  EXPECT_EQ(d->file_flags, file_in_memory | file_reproducible);
  EXPECT_EQ(d->private_data, nullptr);
  EXPECT_EQ(d->arch, &unknown_arch_record);
  ofl_close_file(d);
}

// The compiled-in list: nothing there recognises junk (the binary vector is
// never probed unless named).
TEST_F(IdentifyTest, JunkIsNotRecognisedByTheCompiledInList) {
  // SetUp has put the test vectors in the list, so the compiled-in one must be copied back first.
  memcpy(target_vector_list, saved_list_, sizeof saved_list_);
  default_target_vector = &elf32_littlearm_vector;
  armsim_test::ScratchDir dir;
  // 200 bytes keep the header reads from running short, which would end in "File truncated"
  // instead of "not recognized".
  ofl_descriptor* d = ofl_open_input_file(dir.write("junk", std::string(200, 'z')).c_str(), nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(ofl_identify_format(d, kind_object));
  EXPECT_EQ(ofl_last_error(), fault_unrecognised);
  EXPECT_STREQ(ofl_error_text(ofl_last_error()), "File format not recognized");
  EXPECT_EQ(d->target, &elf32_littlearm_vector);
  EXPECT_TRUE(ofl_close_file(d));
}

// A recogniser that reads a header: a file shorter than that is truncated,
// and that error ends the probe.
const target_vector* header_reader(ofl_descriptor* descriptor) {
  char header[16];
  // A short read has already set fault_short_file. Returning at once keeps it; setting
  // fault_bad_format here would hide it and let the probe go on.
  if (ofl_read_bytes(header, sizeof header, descriptor) != sizeof header)
    return nullptr;
  ofl_set_error(fault_bad_format);
  return nullptr;
}

TEST_F(IdentifyTest, ThreeByteFileIsTruncated) {
  test_vectors[0].recognise_format[kind_object] = header_reader;
  armsim_test::ScratchDir dir;
  // Three bytes against a header of 16. The literal is split because 'E' is a hexadecimal digit
  // and would otherwise become part of the \x7f escape.
  ofl_descriptor* d = ofl_open_input_file(dir.write("short",
                                                    "\x7f"
                                                    "EL")
                                              .c_str(),
                                          nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(ofl_identify_format(d, kind_object));
  EXPECT_EQ(ofl_last_error(), fault_short_file);
  EXPECT_STREQ(ofl_error_text(ofl_last_error()), "File truncated");
  // The header reader does not record itself, so an empty list means that vectors 1 and 2 were not
  // reached.
  EXPECT_TRUE(probed.empty());
  EXPECT_TRUE(ofl_close_file(d));
}

TEST_F(IdentifyTest, KindNames) {
  EXPECT_STREQ(ofl_kind_name(kind_unknown), "unknown");
  EXPECT_STREQ(ofl_kind_name(kind_object), "object");
  EXPECT_STREQ(ofl_kind_name(kind_archive), "archive");
  EXPECT_STREQ(ofl_kind_name(kind_core), "core");
  // A number that is no kind still yields a printable name.
  EXPECT_STREQ(ofl_kind_name(4), "invalid");
}

}  // namespace

namespace {

// Files made by the toolchain, through the compiled-in list.
class IdentifyFilesTest : public OflFixture {
 protected:
  armsim_test::ScratchDir dir;
};

TEST_F(IdentifyFilesTest, RealFilesThroughTheCompiledInList) {
  const std::string fixtures = std::string(ARM_PROGRAM_DIR) + "/ofl/";
  // The same sample.bin appears twice: unrecognised without a target, accepted once binary is
  // named. The three bytes of "S1\n" are too few for a header and report truncation, while 64 junk
  // bytes are enough to be turned down as unrecognised.
  const struct {
    std::string path;
    const char* qirntarget;
    const char* vector;  // none: not recognised
    ofl_fault error;
  } cases[] = {
      {fixtures + "sample.srec", nullptr, "srec", fault_none},
      {fixtures + "sample.ihex", nullptr, "ihex", fault_none},
      {fixtures + "sample.bin", nullptr, nullptr, fault_unrecognised},
      {fixtures + "sample.bin", "binary", "binary", fault_none},
      {dir.write("three", "S1\n"), nullptr, nullptr, fault_short_file},
      {dir.write("junk", std::string(64, 'z')), nullptr, nullptr, fault_unrecognised},
  };
  for (const auto& c : cases) {
    // The environment belongs to the whole process, so each round either sets or clears the
    // variable before the open, which passes no target name of its own. The last row clears it, so
    // nothing is left for later tests.
    if (c.qirntarget != nullptr)
      setenv("QIRNTARGET", c.qirntarget, 1);
    else
      unsetenv("QIRNTARGET");
    ofl_descriptor* d = ofl_open_input_file(c.path.c_str(), nullptr);
    ASSERT_NE(d, nullptr) << c.path;
    // Clears what the previous round left, so the error checked below comes from this recognition.
    ofl_set_error(fault_none);
    bool found = ofl_identify_format(d, kind_object);
    if (c.vector != nullptr) {
      EXPECT_TRUE(found) << c.path;
      EXPECT_STREQ(d->target->vector_name, c.vector) << c.path;
    } else {
      EXPECT_FALSE(found) << c.path;
      EXPECT_EQ(ofl_last_error(), c.error) << c.path;
      EXPECT_STREQ(ofl_error_text(ofl_last_error()),
                   c.error == fault_short_file ? "File truncated" : "File format not recognized");
    }
    EXPECT_TRUE(ofl_close_file(d));
  }
}

}  // namespace
