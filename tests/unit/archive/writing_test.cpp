// Archive writing: archives that ofl-ar writes through the library are read
// back by llvm-ar-19 and llvm-nm-19 and by the library itself, and ld.lld
// links a program against one (run under armsim); the header fields, the
// long-name table and the index positions of small archives are checked
// byte by byte; the index is the one llvm-ar-19 writes for the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive_test_util.h"

namespace {

using namespace archive_test;

const std::vector<std::string> inputs = {"one.o", "two_with_a_long_name.o", "three.o", "one.srec", "notes.txt"};

std::vector<std::string> input_paths() {
  std::vector<std::string> paths;
  for (const std::string& name : inputs) paths.push_back(fixture(name));
  return paths;
}

// ofl-ar rcs into the directory; the archive's path.
std::string write_archive(const ScratchDir& dir, const std::vector<std::string>& files) {
  std::string out = dir.file("out.a");
  std::vector<std::string> argv = {ofl_tool("ofl-ar"), "rcs", out};
  argv.insert(argv.end(), files.begin(), files.end());
  CommandResult r = run_command(argv);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  return out;
}

TEST_F(ArchiveFixture, WrittenArchiveReadsBackInLlvmAr) {
  ScratchDir dir;
  std::string out = write_archive(dir, input_paths());

  std::string names;
  for (const std::string& name : inputs) names += name + "\n";
  CommandResult r = run_command({"llvm-ar-19", "t", out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, names);
  expect_tool({ofl_tool("ofl-ar"), "t", out}, names);

  // Each member holds its file's bytes.
  ofl_descriptor* archive = open_archive(out);
  ASSERT_NE(archive, nullptr);
  size_t i = 0;
  for (ofl_descriptor* m = nullptr; (m = ofl_next_archive_member(archive, m)) != nullptr; ++i) {
    ASSERT_LT(i, inputs.size());
    std::string expected = read_file(fixture(inputs[i]));
    std::string data(m->member_header->data_size, '\0');
    ASSERT_EQ(ofl_seek_to(m, 0, SEEK_SET), 0);
    ASSERT_EQ(ofl_read_bytes(data.data(), static_cast<uint32_t>(data.size()), m), static_cast<int64_t>(data.size()));
    EXPECT_EQ(data, expected) << inputs[i];
  }
  EXPECT_EQ(i, inputs.size());
  EXPECT_TRUE(ofl_close_file(archive));
}

// The "Archive map" block of llvm-nm-19 --print-armap: "symbol in member".
std::vector<std::string> armap_of(const std::string& archive) {
  CommandResult r = run_command({"llvm-nm-19", "--print-armap", archive});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> map;
  for (const std::string& line : lines(r.out)) {
    if (line.empty())
      break;
    map.push_back(line);
  }
  return map;
}

// The index of an archive that ofl-ar writes names every defined global of
// its object members at its member, exactly as llvm-ar-19's index of the
// same files does: the fixture objects (with a common and a long member
// name), and every member of newlib's libc.a.
TEST_F(ArchiveFixture, WrittenIndexAsLlvmArWritesIt) {
  ScratchDir dir;
  std::string out = write_archive(dir, input_paths());
  std::string theirs = dir.file("theirs.a");
  std::vector<std::string> argv = {"llvm-ar-19", "rcs", theirs};
  for (const std::string& p : input_paths()) argv.push_back(p);
  ASSERT_EQ(run_command(argv).status, 0);
  std::vector<std::string> map = armap_of(out);
  EXPECT_EQ(map, armap_of(theirs));
  EXPECT_NE(std::find(map.begin(), map.end(), "two in two_with_a_long_name.o"), map.end());
  EXPECT_NE(std::find(map.begin(), map.end(), "one_common in one.o"), map.end());
}

TEST_F(ArchiveFixture, WrittenIndexOfNewlibMembersAsLlvmArWritesIt) {
  ScratchDir dir;
  const std::string libc = "/usr/lib/arm-none-eabi/newlib/libc.a";
  ASSERT_EQ(run_command({"llvm-ar-19", "x", libc}, {.cwd = dir.path()}).status, 0);
  std::vector<std::string> members;
  for (const std::string& name : lines(run_command({"llvm-ar-19", "t", libc}).out)) members.push_back(dir.file(name));
  ASSERT_GT(members.size(), 500u);

  std::string ours = write_archive(dir, members);
  std::string theirs = dir.file("theirs.a");
  std::vector<std::string> argv = {"llvm-ar-19", "rcs", theirs};
  argv.insert(argv.end(), members.begin(), members.end());
  ASSERT_EQ(run_command(argv).status, 0);
  std::vector<std::string> map = armap_of(ours);
  EXPECT_GT(map.size(), 1000u);
  EXPECT_EQ(map, armap_of(theirs));
}

// ld.lld linked the test build's program against an archive that ofl-ar
// wrote (tests/programs/archive): the members it needed came through the
// index.
TEST_F(ArchiveFixture, ProgramLinkedAgainstWrittenArchiveRuns) {
  CommandResult r = run_armsim({arm_program("archive_user")});
  expect_result(r, {"three=3 text=two\n", "", 0});
}

// A member that cannot be read is named in the error, and no archive is
// left behind.
TEST_F(ArchiveFixture, WriterFailureLeavesNoArchive) {
  ScratchDir dir;
  std::string out = dir.file("out.a");
  CommandResult r = run_command({ofl_tool("ofl-ar"), "rcs", out, fixture("one.o"), dir.file("missing.o")});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("missing.o"), std::string::npos) << r.err;
  EXPECT_FALSE(dir.exists("out.a"));
  EXPECT_FALSE(dir.exists("out.a.ofl-ar-tmp"));
}

// Archives written through the library directly, byte by byte.
class WrittenBytes : public ArchiveFixture {
 protected:
  ScratchDir dir;
  std::vector<ofl_descriptor*> members;

  void add(const std::string& name, const std::string& bytes) {
    ofl_descriptor* m = ofl_open_input_file(kept_path(dir.write(name, bytes).string()), nullptr);
    ASSERT_NE(m, nullptr);
    if (!members.empty())
      members.back()->next_member = m;
    members.push_back(m);
  }

  // The archive's bytes, written with or without an index.
  std::string write(bool index) {
    ofl_descriptor* archive = ofl_open_output_file(kept_path(dir.file("out.a")), nullptr);
    EXPECT_NE(archive, nullptr);
    EXPECT_TRUE(ofl_declare_kind(archive, kind_archive));
    archive->has_index = index;
    archive->file_flags |= file_reproducible;
    archive_set_first_member(archive, members.empty() ? nullptr : members.front());
    EXPECT_TRUE(ofl_close_file(archive));
    for (ofl_descriptor* m : members) ofl_close_file(m);
    members.clear();
    return read_file(dir.file("out.a"));
  }

  static std::string header(const std::string& name, const std::string& size, const std::string& mode = "644") {
    auto field = [](std::string text, size_t width) {
      text.resize(width, ' ');
      return text;
    };
    return field(name, 16) + field("0", 12) + field("0", 6) + field("0", 6) + field(mode, 8) + field(size, 10) + "`\n";
  }
};

TEST_F(WrittenBytes, OneOddMember) {
  add("a.o", "12345");
  EXPECT_EQ(write(false), "!<arch>\n" + header("a.o/", "5", "644") + "12345\n");
}

TEST_F(WrittenBytes, NamesOfFifteenAndSixteenCharacters) {
  add("fifteen_chars.o", "ab");
  add("sixteen_chars__.o", "cd");
  std::string bytes = write(false);
  std::string table = "sixteen_chars__.o/\n";
  std::string table_header(60, ' ');
  table_header.replace(0, 2, "//");
  table_header.replace(48, 2, std::to_string(table.size() + 1));
  table_header.replace(58, 2, "`\n");
  EXPECT_EQ(bytes, "!<arch>\n" + table_header + table + "\n" + header("fifteen_chars.o/", "2", "644") + "ab" +
                       header("/0", "2", "644") + "cd");
}

// An index of two objects: its count, and each symbol at its member's
// header position (the first member right after the index, the second after
// the first's even-rounded data).
TEST_F(WrittenBytes, IndexPositions) {
  add("f.o", read_file(fixture("one.o")));
  add("g.o", read_file(fixture("three.o")));
  std::string bytes = write(true);
  ASSERT_EQ(bytes.compare(8, 16, "/               "), 0);
  uint32_t index_size = static_cast<uint32_t>(std::stoul(bytes.substr(8 + 48, 10)));
  ASSERT_EQ(index_size % 2, 0u);
  auto be32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) << 24 | static_cast<uint8_t>(bytes[at + 1]) << 16 |
                                 static_cast<uint8_t>(bytes[at + 2]) << 8 | static_cast<uint8_t>(bytes[at + 3]));
  };
  ASSERT_EQ(be32(68), 4u);  // one, one_value, one_common; three
  uint32_t first = 8 + 60 + index_size;
  uint32_t second = first + 60 + ((read_file(fixture("one.o")).size() + 1) & ~size_t{1});
  EXPECT_EQ(bytes.compare(first, 4, "f.o/"), 0);
  EXPECT_EQ(bytes.compare(second, 4, "g.o/"), 0);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(be32(72 + 4 * i), first) << i;
  EXPECT_EQ(be32(72 + 4 * 3), second);
  // The names follow the positions, each with its terminator.
  EXPECT_EQ(bytes.compare(72 + 16, 31, std::string("one\0one_value\0one_common\0three\0", 31)), 0);
}

TEST(ArchivePaths, RelativeMemberPath) {
  ofl_descriptor* d = ofl_descriptor_new();
  EXPECT_STREQ(archive_relative_member_path(d, "lib/x.o", "out/lib.a"), "../lib/x.o");
  EXPECT_STREQ(archive_relative_member_path(d, "a/b/x.o", "a/lib.a"), "b/x.o");
  EXPECT_STREQ(archive_relative_member_path(d, "x.o", "a/b/lib.a"), "../../x.o");
  ofl_descriptor_free(d);
}

}  // namespace
