// Damaged archives: every header number is parsed strictly, sizes and
// counts are held against the file before anything is allocated, a thin
// archive cannot make itself open again, and each damage gives its error
// ("Malformed archive", "File truncated", or for a damaged index an archive
// that is not recognised) without a crash, hang or huge allocation.
#include <gtest/gtest.h>

#include <string>

#include "archive_test_util.h"

namespace {

using namespace archive_test;

// A 60-byte member header; fields are blank-padded, the size given as text
// so that it can be damaged.
std::string header(const std::string& name, const std::string& size, const std::string& end = "`\n") {
  auto field = [](std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
  };
  return field(name, 16) + field("0", 12) + field("0", 6) + field("0", 6) + field("644", 8) + field(size, 10) + end;
}

std::string member(const std::string& name, const std::string& data) {
  std::string m = header(name, std::to_string(data.size())) + data;
  if (m.size() % 2 != 0)
    m += '\n';
  return m;
}

const std::string magic = "!<arch>\n";
const std::string thin_magic = "!<thin>\n";
const std::string long_names = member("//", "a_long_member_name.o/\n");

// The result of walking an archive: the member names and the error that
// ended the walk (fault_members_exhausted at a sound end), or the error of
// a recognition that failed.
struct walk_result {
  bool recognised;
  std::vector<std::string> names;
  ofl_fault error;
};

walk_result walk(const std::string& path) {
  walk_result r{false, {}, fault_none};
  ofl_descriptor* archive = open_archive(path);
  if (archive == nullptr) {
    r.error = ofl_last_error();
    return r;
  }
  r.recognised = true;
  for (ofl_descriptor* m = nullptr; (m = ofl_next_archive_member(archive, m)) != nullptr;)
    r.names.push_back(m->file_name);
  r.error = ofl_last_error();
  ofl_close_file(archive);
  return r;
}

struct damage_case {
  const char* what;
  std::string bytes;
  bool recognised;
  size_t members;  // read before the damage
  ofl_fault error;
};

void PrintTo(const damage_case& c, std::ostream* out) { *out << c.what; }

const std::string good = member("a.o/", "abcd");

std::vector<damage_case> damage_cases() {
  return {
      {"sound", magic + good + member("b.o/", "xyz"), true, 2, fault_members_exhausted},
      {"size with a letter", magic + good + header("b.o/", "12a") + "0123456789ab", true, 1, fault_archive_damaged},
      {"negative size", magic + good + header("b.o/", "-5") + "xxxxxx", true, 1, fault_archive_damaged},
      {"size with a blank inside", magic + header("b.o/", "1 2") + "xxxxxxxxxxxx", true, 0, fault_archive_damaged},
      {"blank size", magic + header("b.o/", "") + "xx", true, 0, fault_archive_damaged},
      {"size above 32 bits", magic + header("b.o/", "4294967296") + "xx", true, 0, fault_archive_damaged},
      {"largest size, tiny file", magic + header("b.o/", "4294967295") + "xx", true, 0, fault_short_file},
      {"bad end magic", magic + header("b.o/", "2", "`x") + "xx", true, 0, fault_archive_damaged},
      {"header cut short", magic + good + header("b.o/", "2").substr(0, 30), true, 1, fault_short_file},
      {"data past the end", magic + good + header("b.o/", "1000") + "xyz", true, 1, fault_short_file},
      {"#1/ name longer than the member", magic + header("#1/20", "8") + "abcdefgh", true, 0, fault_archive_damaged},
      {"#1/ length with a letter", magic + header("#1/4x", "8") + "abcdefgh", true, 0, fault_archive_damaged},
      {"#1/ name of the whole member", magic + header("#1/8", "8") + std::string("name.o\0\0", 8), true, 1,
       fault_members_exhausted},
      {"long name past the table", magic + long_names + header("/99", "2") + "xx", true, 0, fault_archive_damaged},
      {"long name offset with a letter", magic + long_names + header("/1a", "2") + "xx", true, 0,
       fault_archive_damaged},
      {"long name offset above 32 bits", magic + long_names + header("/99999999999", "2") + "xx", true, 0,
       fault_archive_damaged},
      {"long-name table past the end", magic + header("//", "100000") + "abc/\n", false, 0, fault_unrecognised},
      {"index count beyond its member", magic + header("/", "8") + std::string("\x10\0\0\0\0\0\0\0", 8) + good, false,
       0, fault_unrecognised},
      {"index past the end", magic + header("/", "4000000000") + std::string("\0\0\0\1\0\0\0\0", 8), false, 0,
       fault_unrecognised},
      {"index shorter than its count", magic + header("/", "2") + "xx" + good, false, 0, fault_unrecognised},
      {"BSD index table beyond its member",
       magic + header("__.SYMDEF", "8") + std::string("\xf8\xff\xff\x0f\0\0\0\0", 8) + good, false, 0,
       fault_unrecognised},
      {"BSD index of 2 bytes", magic + header("__.SYMDEF", "2") + "xx" + good, false, 0, fault_unrecognised},
      {"BSD string area beyond its member",
       magic + header("__.SYMDEF", "16") + std::string("\x08\0\0\0\0\0\0\0\x08\0\0\0\xff\xff\0\0", 16) + good, false, 0,
       fault_unrecognised},
      {"index /SYM64/", magic + header("/SYM64/", "4") + std::string(4, '\0'), false, 0, fault_unrecognised},
  };
}

class DamageTest : public ArchiveFixture, public ::testing::WithParamInterface<damage_case> {};

TEST_P(DamageTest, GivesItsError) {
  const damage_case& c = GetParam();
  ScratchDir dir;
  walk_result r = walk(dir.write("damaged.a", c.bytes).string());
  EXPECT_EQ(r.recognised, c.recognised);
  EXPECT_EQ(r.names.size(), c.members);
  EXPECT_EQ(r.error, c.error) << ofl_error_text(r.error);
}

INSTANTIATE_TEST_SUITE_P(Headers, DamageTest, ::testing::ValuesIn(damage_cases()),
                         [](const ::testing::TestParamInfo<damage_case>& info) {
                           std::string name;
                           for (char ch : std::string(info.param.what))
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

// ofl-ar reports a damaged archive with the library's text and lists
// nothing of it.
TEST_F(ArchiveFixture, DamageReachesTheUserAsTheLibrarysText) {
  ScratchDir dir;
  std::string path = dir.write("damaged.a", magic + good + header("b.o/", "12a") + "xx").string();
  CommandResult r = run_command({ofl_tool("ofl-ar"), "t", path});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ofl-ar: " + path + ": Malformed archive\n");
  EXPECT_EQ(r.status, 1);
}

// A thin archive whose member is the archive itself, or whose nested
// member lies in the archive itself, is refused instead of opening itself
// without end.
TEST_F(ArchiveFixture, ThinArchiveCannotOpenItself) {
  ScratchDir dir;
  std::string self = thin_magic + member("//", "self.a/\n").substr(0, 60 + 8) + header("/0", "100");
  walk_result r = walk(dir.write("self.a", self).string());
  EXPECT_TRUE(r.recognised);
  EXPECT_TRUE(r.names.empty());
  EXPECT_EQ(r.error, fault_archive_damaged);

  std::string nested = thin_magic + member("//", "nested.a/\n").substr(0, 60 + 10) + header("/0:8", "100");
  r = walk(dir.write("nested.a", nested).string());
  EXPECT_TRUE(r.names.empty());
  EXPECT_EQ(r.error, fault_archive_damaged);

  // The same through another path to the same file.
  std::string linked = thin_magic + member("//", "./other.a/\n").substr(0, 60 + 12) + header("/0", "100");
  dir.write("linked.a", linked);
  ASSERT_EQ(symlink("linked.a", dir.file("other.a").c_str()), 0);
  r = walk(dir.file("linked.a"));
  EXPECT_EQ(r.error, fault_archive_damaged);
}

}  // namespace
