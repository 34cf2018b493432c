// Error numbers and texts, the reporter with %B and %A, assertion and
// internal-error reports, and the descriptor-state snapshot.
#include <cerrno>
#include <cstring>

#include "ofl_test_util.h"

using namespace ofl_test;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

namespace {

class ErrorsTest : public OflFixture {};

TEST_F(ErrorsTest, TextsOfTheErrorNumbers) {
  // The numbers are written as literals, not as enumerators, so renumbering the enum shows up
  // here. Callers may hand over a number that stands for no error: 20 and 25 still yield one
  // printable text instead of null.
  const std::pair<int, const char*> cases[] = {
      {0, "No error"},
      {2, "Invalid ofl target"},
      {3, "File in wrong format"},
      {4, "Archive object file in wrong format"},
      {6, "Memory exhausted"},
      {8, "Archive has no index; run ranlib to add one"},
      {11, "File format not recognized"},
      {12, "File format is ambiguous"},
      {16, "Bad value"},
      {17, "File truncated"},
      {18, "File too big"},
      {20, "#<Invalid error code>"},
      {25, "#<Invalid error code>"},
  };
  // The cast lets plain integers, including those without an enumerator, reach the lookup. The
  // streamed code names the failing row.
  for (auto [code, text] : cases) EXPECT_STREQ(ofl_error_text(static_cast<ofl_fault>(code)), text) << code;
}

TEST_F(ErrorsTest, HostErrorTextIsTheOneAtTheTimeOfFailure) {
  errno = ENOENT;
  ofl_set_error(fault_host_call);
  // Were errno read when the text is asked for, the text would be that of EACCES. The expected
  // ENOENT text shows that ofl_set_error keeps the number itself, so a caller may clean up before
  // it reports.
  errno = EACCES;  // an unrelated clean-up call
  EXPECT_STREQ(ofl_error_text(fault_host_call), "No such file or directory");
  EXPECT_EQ(ofl_last_host_error(), ENOENT);
}

TEST_F(ErrorsTest, ReadingErrorNamesTheInputAndItsOwnError) {
  ofl_descriptor* input = bare_descriptor();
  input->file_name = "prog.o";
  // The three-argument form records an outer error, the input and the inner error together.
  // ofl_last_error answers the outer one, while the text joins the name and the inner text:
  // "prog.o" and fault_short_file give "Error reading prog.o: File truncated".
  ofl_set_error(fault_reading_input, input, fault_short_file);
  EXPECT_EQ(ofl_last_error(), fault_reading_input);
  EXPECT_STREQ(ofl_error_text(fault_reading_input), "Error reading prog.o: File truncated");
  ofl_descriptor_free(input);
}

TEST_F(ErrorsTest, ReadingErrorMayNotWrapAnotherReadingError) {
  // The text of this error is built from the text of an inner one, so it cannot itself be the
  // inner one. The death-test macro runs the call in a child process, which is why the exit does
  // not end the test program.
  EXPECT_EXIT(ofl_set_error(fault_reading_input, nullptr, fault_reading_input), ::testing::ExitedWithCode(1),
              "internal error, aborting at .*errors.cpp line [0-9]+ in ofl_set_error\n.*Please report this bug");
}

TEST_F(ErrorsTest, PrintErrorWithAndWithoutText) {
  ofl_set_error(fault_unrecognised);
  CaptureStderr();
  // With a prefix the line is "prefix: text". An empty string and null both drop the colon and
  // space as well, so the last two calls print the same line.
  ofl_print_error("prog");
  ofl_print_error("");
  ofl_print_error(nullptr);
  EXPECT_EQ(GetCapturedStderr(),
            "prog: File format not recognized\nFile format not recognized\nFile format not recognized\n");
}

// Holds one descriptor inside an archive, one outside, and a section, which are the shapes a %B or
// %A can meet. The base set-up runs before and the base tear-down after the descriptors exist.
struct ReporterFixture : ErrorsTest {
  void SetUp() override {
    ErrorsTest::SetUp();
    archive = bare_descriptor();
    archive->file_name = "lib.a";
    member = bare_descriptor();
    member->file_name = "m.o";
    // The owning archive makes %B print "lib.a(m.o)" instead of the bare member name.
    member->owning_archive = archive;
    plain = bare_descriptor();
    plain->file_name = "x.o";
    // The '%' in the name tests that inserted names are escaped. Put into the format as it stands,
    // "%b" would be read as a conversion by the formatting that follows.
    section.section_name = "a%b";
  }
  void TearDown() override {
    ofl_descriptor_free(archive);
    ofl_descriptor_free(member);
    ofl_descriptor_free(plain);
    ErrorsTest::TearDown();
  }
  ofl_descriptor* archive;
  ofl_descriptor* member;
  ofl_descriptor* plain;
  // A plain member, not taken from a descriptor's pool, so nothing frees it. The braces zero the
  // fields that the tests do not set.
  section_record section{};
};

TEST_F(ReporterFixture, ExpandsDescriptorsAndSectionsBeforeTheOtherArguments) {
  CaptureStderr();
  _ofl_default_error_handler("%B: bad %s at %d", plain, "thing", 7);
  _ofl_default_error_handler("%B", member);
  // The names go into the format first and the ordinary conversions run afterwards. Here "%A in
  // %B: %d%%" becomes "a%%b in x.o: %d%%", and formatting that with 50 gives "a%b in x.o: 50%".
  // The descriptor and section arguments therefore stand ahead of the ordinary ones in the call.
  _ofl_default_error_handler("%A in %B: %d%%", &section, plain, 50);
  _ofl_default_error_handler("plain %s", "text");
  // The scan has to step over "%%" as a pair. If it took the second '%' together with the B, the
  // one descriptor would be used up there and the real %B would find no argument.
  _ofl_default_error_handler("%%B is no directive %B", plain);
  EXPECT_EQ(GetCapturedStderr(),
            "OFL: x.o: bad thing at 7\n"
            "OFL: lib.a(m.o)\n"
            "OFL: a%b in x.o: 50%\n"
            "OFL: plain text\n"
            "OFL: %B is no directive x.o\n");
}

TEST_F(ReporterFixture, ProgramNameReplacesThePrefix) {
  ofl_set_reporter_program_name("armsim");
  CaptureStderr();
  // The name takes the place of the word before the colon only; the colon and the space stay.
  _ofl_default_error_handler("%B: oops", plain);
  EXPECT_EQ(GetCapturedStderr(), "armsim: x.o: oops\n");
}

TEST_F(ReporterFixture, ExpansionsShareTheRoomOfA999CharacterFormat) {
  plain->file_name = "abcdefgh.o";
  section.section_name = "%%%%%%%%%%";
  // The filler and the two-character directive make up the format, and what they leave of 999
  // characters is the room for expansion: 997 + 2 leaves 0, 990 + 2 leaves 7, 989 + 2 leaves 8. In
  // the first case "**" takes the place of the directive itself, so the length does not change. In
  // the last, five printed '%' need ten characters in the format, and 989 + 10 is exactly 999.
  struct room_case {
    size_t filler;
    const char* directive;
    const char* expected_tail;
  };
  const room_case cases[] = {
      {997, "%B", "**"},            // no room at all
      {990, "%B", "abcdef"},        // room 7: six characters
      {989, "%A", "%%%%%"},         // seven '%' that cannot all be doubled: cut to five
  };
  for (const room_case& c : cases) {
    std::string format = std::string(c.filler, '.') + c.directive;
    CaptureStderr();
    // The handler is variadic and cannot check its arguments, so the pointer type has to be chosen
    // to suit the directive.
    if (c.directive[1] == 'B')
      _ofl_default_error_handler(format.c_str(), plain);
    else
      _ofl_default_error_handler(format.c_str(), &section);
    EXPECT_EQ(GetCapturedStderr(), "OFL: " + std::string(c.filler, '.') + c.expected_tail + "\n") << c.filler;
  }
}

TEST_F(ReporterFixture, FormatLongerThan999CharactersEndsTheProcess) {
  std::string longest(999, 'x');
  CaptureStderr();
  _ofl_default_error_handler(longest.c_str());
  EXPECT_EQ(GetCapturedStderr(), "OFL: " + longest + "\n");
  std::string too_long(1000, 'x');
  // The limit is inclusive: 999 characters print, 1000 end the process. The anchored pattern shows
  // that the prefix is already out by then and that no message follows it.
  EXPECT_EXIT(_ofl_default_error_handler(too_long.c_str()), ::testing::ExitedWithCode(1), "^OFL: $");
}

TEST_F(ReporterFixture, MissingDirectiveArgumentIsAnInternalError) {
  // The cast gives the variadic argument the pointer type that the directive reads. The pattern
  // leaves the line number open, so edits to errors.cpp do not break the test.
  EXPECT_EXIT(_ofl_default_error_handler("%B", static_cast<ofl_descriptor*>(nullptr)), ::testing::ExitedWithCode(1),
              "internal error, aborting at .*errors.cpp line");
  EXPECT_EXIT(_ofl_default_error_handler("%A", static_cast<section_record*>(nullptr)), ::testing::ExitedWithCode(1),
              "internal error, aborting at .*errors.cpp line");
}

// At namespace scope because a reporter is a plain function pointer and cannot capture a local
// vector. It outlives a single test, hence the clear before use.
std::vector<std::string> reported;
// Keeps the bare format and ignores the arguments, so the test sees the text before expansion,
// with its %s and %d still in place.
void collecting_reporter(const char* format, ...) { reported.push_back(format); }

TEST_F(ErrorsTest, ReplacedReporterReceivesTheReports) {
  reported.clear();
  ofl_error_reporter previous = ofl_install_error_reporter(collecting_reporter);
  EXPECT_EQ(previous, _ofl_default_error_handler);
  EXPECT_EQ(ofl_current_error_reporter(), collecting_reporter);
  // A failed assertion reports and returns, so the next line is reached. The true one reports
  // nothing, which leaves one entry in all.
  OFL_ASSERT(1 + 1 == 3);
  OFL_ASSERT(true);
  // Restored before the ASSERT below, because a failing ASSERT leaves the test at once and the
  // collector would stay installed for later tests.
  ofl_install_error_reporter(previous);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], "OFL %s assertion fail %s:%d");
}

TEST_F(ErrorsTest, AssertionNamesOurFileAndLineAndGoesOn) {
  CaptureStderr();
  // The assertion must stay on the very next line, as the expected number is this line plus one.
  int line = __LINE__ + 1;
  OFL_ASSERT(false);
  EXPECT_EQ(GetCapturedStderr(), std::string("OFL: OFL (Qirn Tessaly) 2.20.51.20100218 assertion fail ") + __FILE__ +
                                     ":" + std::to_string(line) + "\n");
}

TEST_F(ErrorsTest, InternalErrorNamesFileLineAndFunctionAndExits) {
  // The pattern is anchored at both ends and so covers the whole output. With a null function
  // name, as in the second call, the " in ..." part is left out.
  EXPECT_EXIT(ofl_internal_abort("ofl/some.cpp", 42, "some_function"), ::testing::ExitedWithCode(1),
              "^OFL: OFL \\(Qirn Tessaly\\) 2.20.51.20100218 internal error, aborting at ofl/some.cpp line 42 in "
              "some_function\n\nOFL: Please report this bug.\n\n$");
  EXPECT_EXIT(ofl_internal_abort("ofl/some.cpp", 43, nullptr), ::testing::ExitedWithCode(1),
              "aborting at ofl/some.cpp line 43\n\nOFL: Please");
}

class SnapshotTest : public OflFixture {};

TEST_F(SnapshotTest, RestoreTakesBackEverythingSinceTheSave) {
  ofl_descriptor* d = bare_descriptor();
  section_record* text = ofl_create_section(d, ".text");
  ASSERT_NE(text, nullptr);
  void* old_private = ofl_pool_alloc(d, 8);
  d->private_data = old_private;
  // Two flags with different fates: the save keeps file_in_memory and clears file_has_symbols, and
  // the restore brings both back.
  d->file_flags = file_in_memory | file_has_symbols;
  ASSERT_TRUE(ofl_default_arch_select(d, arch_family_arm, 6));
  const arch_record* old_arch = d->arch;

  descriptor_snapshot snapshot{};
  // After the save the descriptor looks freshly made, and the old state lives in the snapshot
  // until it is restored or committed.
  ASSERT_TRUE(ofl_state_save(d, &snapshot));
  EXPECT_EQ(d->num_sections, 0u);
  EXPECT_EQ(d->first_section, nullptr);
  EXPECT_EQ(ofl_section_by_name(d, ".text"), nullptr);
  EXPECT_EQ(d->file_flags, file_in_memory);
  EXPECT_EQ(d->private_data, nullptr);
  EXPECT_EQ(d->arch, &unknown_arch_record);

  void* mark = ofl_pool_alloc(d, 16);
  // The test sets the mark itself. The restore gives back the pool from this block on, the block
  // included. The .text section and the old private data were allocated earlier and so survive.
  snapshot.pool_mark = mark;
  ASSERT_NE(ofl_create_section(d, ".data"), nullptr);
  d->private_data = ofl_pool_alloc(d, 5000);  // a large block after the mark
  ofl_state_restore(d, &snapshot);
  // The mark is spent once the pool has been rolled back to it.
  EXPECT_EQ(snapshot.pool_mark, nullptr);
  // The same pointer comes back, so the old section is relinked, not built anew.
  EXPECT_EQ(ofl_section_by_name(d, ".text"), text);
  EXPECT_EQ(ofl_section_by_name(d, ".data"), nullptr);
  EXPECT_EQ(d->first_section, text);
  EXPECT_EQ(d->num_sections, 1u);
  EXPECT_EQ(d->private_data, old_private);
  EXPECT_EQ(d->file_flags, file_in_memory | file_has_symbols);
  EXPECT_EQ(d->arch, old_arch);
  // The pool is back at the mark: the next block is carved where it was.
  EXPECT_EQ(ofl_pool_alloc(d, 16), mark);
  ofl_descriptor_free(d);
}

TEST_F(SnapshotTest, CommitKeepsTheNewState) {
  ofl_descriptor* d = bare_descriptor();
  ASSERT_NE(ofl_create_section(d, ".old"), nullptr);
  descriptor_snapshot snapshot{};
  ASSERT_TRUE(ofl_state_save(d, &snapshot));
  ASSERT_NE(ofl_create_section(d, ".new"), nullptr);
  // After a commit the old sections are gone for good: the count is 1 for .new alone, not 2, and a
  // lookup of .old finds nothing.
  ofl_state_commit(d, &snapshot);
  EXPECT_EQ(d->num_sections, 1u);
  EXPECT_STREQ(d->first_section->section_name, ".new");
  EXPECT_EQ(ofl_section_by_name(d, ".old"), nullptr);
  ofl_descriptor_free(d);
}

}  // namespace
