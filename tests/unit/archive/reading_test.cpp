// Archive reading on archives made by llvm-ar-19 (System V with index and
// long names, BSD, thin, without index, big-endian, an archive inside an
// archive) and on Debian's newlib libc.a: members, offsets and sizes as
// llvm-ar-19 tvO lists them, the symbol index as llvm-nm-19 --print-armap
// shows it, through the library and through ofl-ar t and ofl-dump --members;
// each member's symbols through ofl-dump --symbols as llvm-nm-19 lists them;
// then the member cache, thin-archive paths and small hand-made archives.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "archive_test_util.h"

namespace {

using namespace archive_test;

// What llvm-ar tvO lists: size, name and (not for thin archives) the
// offset of the member's data.
struct listed_member {
  uint32_t size;
  std::string name;
  int64_t offset;  // -1: not listed
};

std::vector<listed_member> llvm_listing(const std::string& reference) {
  std::vector<listed_member> out;
  for (const std::string& line : lines(read_file(reference))) {
    std::vector<std::string> w = words(line);
    if (w.size() < 8)
      continue;
    listed_member m{static_cast<uint32_t>(std::stoul(w[2])), w[7], -1};
    if (w.size() > 8)
      m.offset = std::stoll(w[8], nullptr, 16);
    out.push_back(m);
  }
  return out;
}

// The "Archive map" block of llvm-nm --print-armap: "symbol in member".
std::vector<std::string> llvm_armap(const std::string& reference) {
  std::vector<std::string> out;
  bool in_map = false;
  for (const std::string& line : lines(read_file(reference))) {
    if (line == "Archive map") {
      in_map = true;
      continue;
    }
    if (in_map && line.empty())
      break;
    if (in_map)
      out.push_back(line);
  }
  return out;
}

struct corpus_case {
  const char* archive;    // path relative to the fixture directory, or absolute
  const char* reference;  // base name of the .tv and .armap references
  bool has_index;
  size_t members;
};

const corpus_case corpus[] = {
    {"sysv.a", "sysv", true, 6},
    {"bsd.a", "bsd", true, 4},
    {"noindex.a", "noindex", false, 2},
    {"be.a", "be", true, 1},
    {"thin/thin.a", "thin", true, 3},
    {"nested.a", "nested", true, 2},
    {"/usr/lib/arm-none-eabi/newlib/libc.a", "libc", true, 0},
};

std::string archive_path(const corpus_case& c) { return c.archive[0] == '/' ? c.archive : fixture(c.archive); }

void PrintTo(const corpus_case& c, std::ostream* out) { *out << c.archive; }

class CorpusTest : public ArchiveFixture, public ::testing::WithParamInterface<corpus_case> {};

TEST_P(CorpusTest, MembersAsLlvmArListsThem) {
  const corpus_case& c = GetParam();
  std::string path = archive_path(c);
  std::vector<listed_member> expected = llvm_listing(fixture(std::string(c.reference) + ".tv"));
  ASSERT_FALSE(expected.empty());
  if (c.members != 0)
    EXPECT_EQ(expected.size(), c.members);

  ofl_descriptor* archive = open_archive(path);
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(archive->has_index, c.has_index);
  std::vector<listed_member> got;
  std::string listing;
  for (ofl_descriptor* m = nullptr; (m = ofl_next_archive_member(archive, m)) != nullptr;) {
    got.push_back({m->member_header->data_size, m->file_name, m->member_origin});
    char line[32];
    snprintf(line, sizeof line, "%08x %08x ", static_cast<uint32_t>(m->member_origin), m->member_header->data_size);
    listing += line + std::string(m->file_name) + "\n";
  }
  EXPECT_EQ(ofl_last_error(), fault_members_exhausted);
  ASSERT_EQ(got.size(), expected.size());
  std::string names;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].name, expected[i].name) << i;
    EXPECT_EQ(got[i].size, expected[i].size) << expected[i].name;
    if (expected[i].offset >= 0)
      EXPECT_EQ(got[i].offset, expected[i].offset) << expected[i].name;
    names += expected[i].name + "\n";
  }
  EXPECT_TRUE(ofl_close_file(archive));

  expect_tool({ofl_tool("ofl-ar"), "t", path}, names);
  expect_tool({ofl_tool("ofl-dump"), "--members", path}, listing);
}

TEST_P(CorpusTest, IndexAsLlvmNmPrintsIt) {
  const corpus_case& c = GetParam();
  std::vector<std::string> expected = llvm_armap(fixture(std::string(c.reference) + ".armap"));
  ofl_descriptor* archive = open_archive(archive_path(c));
  ASSERT_NE(archive, nullptr);
  std::vector<std::string> got;
  index_entry entry;
  int64_t n = -1;
  if (c.has_index) {
    while ((n = archive_next_index_entry(archive, n, &entry)) >= 0) {
      ofl_descriptor* member = archive->target->archive_member_at(archive, static_cast<uint32_t>(n));
      ASSERT_NE(member, nullptr) << entry.name;
      // The index names the member by its header position.
      EXPECT_EQ(member, archive_member_at_position(archive, entry.position));
      got.push_back(std::string(entry.name) + " in " + member->member_header->file_name);
    }
    EXPECT_FALSE(got.empty());
  } else {
    EXPECT_EQ(archive_next_index_entry(archive, -1, &entry), -1);
    EXPECT_EQ(ofl_last_error(), fault_not_allowed);
  }
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(ofl_close_file(archive));
}

// One listed symbol, in the terms both tools show: name, kind (U undefined,
// w weak undefined, C common, W weak, G global, L local) and value (none
// for the undefined).
struct listed_symbol {
  std::string name;
  char kind;
  std::string value;
  bool operator==(const listed_symbol&) const = default;
};

void PrintTo(const listed_symbol& s, std::ostream* out) { *out << s.name << ' ' << s.kind << ' ' << s.value; }

// A member's path as its last component (a thin archive's members are
// files named by path).
std::string member_key(const std::string& name) { return name.substr(name.rfind('/') + 1); }

// llvm-nm -p of an archive: "NAME:" lines, then "value letter name" or
// "         U name". Members without symbols (or not objects) are absent.
std::map<std::string, std::vector<listed_symbol>> llvm_nm_members(const std::string& text) {
  std::map<std::string, std::vector<listed_symbol>> out;
  std::vector<listed_symbol>* member = nullptr;
  for (const std::string& line : lines(text)) {
    if (line.empty())
      continue;
    if (line.back() == ':' && line.find(' ') == std::string::npos) {
      member = &out[member_key(line.substr(0, line.size() - 1))];
      continue;
    }
    if (member == nullptr || line.size() < 12) {
      ADD_FAILURE() << "unexpected llvm-nm line: " << line;
      continue;
    }
    std::string value = line.substr(0, 8);
    char letter = line[9];
    char kind = letter == 'U' || letter == 'w'                    ? letter
                : letter == 'C'                                   ? 'C'
                : letter == 'W' || letter == 'V' || letter == 'v' ? 'W'
                : isupper(static_cast<unsigned char>(letter))     ? 'G'
                                                                  : 'L';
    if (kind == 'U' || kind == 'w')
      value.clear();
    member->push_back({line.substr(11), kind, value});
  }
  return out;
}

// ofl-dump --symbols of an archive, without what llvm-nm leaves out: file
// and section symbols (DEBUGGING) and the ARM mapping symbols.
std::map<std::string, std::vector<listed_symbol>> ofl_dump_members(const std::string& text) {
  std::map<std::string, std::vector<listed_symbol>> out;
  std::vector<listed_symbol>* member = nullptr;
  for (const std::string& line : lines(text)) {
    if (line.rfind("member: ", 0) == 0) {
      member = &out[member_key(line.substr(8))];
      continue;
    }
    std::vector<std::string> w = words(line);
    if (member == nullptr || w.size() != 4) {
      ADD_FAILURE() << "unexpected ofl-dump line: " << line;
      continue;
    }
    std::string flags = "," + w[2] + ",";
    auto has = [&flags](const char* flag) { return flags.find("," + std::string(flag) + ",") != std::string::npos; };
    const std::string& name = w[3];
    bool mapping = name.size() >= 2 && name[0] == '$' && std::string("atd").find(name[1]) != std::string::npos &&
                   (name.size() == 2 || name[2] == '.');
    if (has("DEBUGGING") || mapping)
      continue;
    char kind = w[1] == "*UND*"   ? (has("WEAK") ? 'w' : 'U')
                : w[1] == "*COM*" ? 'C'
                : has("WEAK")     ? 'W'
                : has("LOCAL")    ? 'L'
                                  : 'G';
    member->push_back({name, kind, kind == 'U' || kind == 'w' ? "" : w[0]});
  }
  return out;
}

// ofl-dump --symbols lists each member's symbols under its "member:" line
// as llvm-nm lists them (in symbol-table order); members that llvm-nm
// passes over (text, S-record, an archive inside) list none.
TEST_P(CorpusTest, SymbolsOfEachMemberAsLlvmNmListsThem) {
  std::string path = archive_path(GetParam());
  CommandResult ours = run_command({ofl_tool("ofl-dump"), "--symbols", path});
  ASSERT_EQ(ours.status, 0) << ours.err;
  EXPECT_EQ(ours.err, "");
  CommandResult theirs = run_command({"llvm-nm-19", "-p", path});
  ASSERT_EQ(theirs.status, 0) << theirs.err;
  auto got = ofl_dump_members(ours.out);
  auto expected = llvm_nm_members(theirs.out);
  ASSERT_FALSE(expected.empty());
  for (const auto& [member, symbols] : got) {
    auto it = expected.find(member);
    if (it == expected.end())
      EXPECT_TRUE(symbols.empty()) << member;
    else
      EXPECT_EQ(symbols, it->second) << member;
  }
  for (const auto& [member, symbols] : expected) EXPECT_TRUE(got.count(member)) << member;
}

INSTANTIATE_TEST_SUITE_P(LlvmAr, CorpusTest, ::testing::ValuesIn(corpus),
                         [](const ::testing::TestParamInfo<corpus_case>& info) {
                           return std::string(info.param.reference);
                         });

// Each member is an object of the archive's vector (or no object); the
// S-record and Intel-hex members are read as their formats.
TEST_F(ArchiveFixture, MembersOpenAsTheirOwnFormats) {
  ofl_descriptor* archive = open_archive(fixture("sysv.a"));
  ASSERT_NE(archive, nullptr);
  EXPECT_STREQ(archive->target->vector_name, "elf32-littlearm");
  std::vector<std::string> formats;
  for (ofl_descriptor* m = nullptr; (m = ofl_next_archive_member(archive, m)) != nullptr;) {
    EXPECT_EQ(m->owning_archive, archive);
    formats.push_back(ofl_identify_format(m, kind_object) ? m->target->vector_name : "none");
  }
  EXPECT_EQ(formats, (std::vector<std::string>{"elf32-littlearm", "elf32-littlearm", "elf32-littlearm", "srec", "ihex",
                                               "none"}));
  EXPECT_TRUE(ofl_close_file(archive));

  // The first member decides the vector of an archive with an index.
  archive = open_archive(fixture("be.a"));
  ASSERT_NE(archive, nullptr);
  EXPECT_STREQ(archive->target->vector_name, "elf32-bigarm");
  EXPECT_TRUE(ofl_close_file(archive));
}

// A member asked for twice is the same descriptor; its reads end at its
// data's end.
TEST_F(ArchiveFixture, MembersAreCachedAndConfined) {
  std::string path = fixture("sysv.a");
  std::string bytes = read_file(path);
  ofl_descriptor* archive = open_archive(path);
  ASSERT_NE(archive, nullptr);
  ofl_descriptor* first = ofl_next_archive_member(archive, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ofl_next_archive_member(archive, nullptr), first);
  ofl_descriptor* second = ofl_next_archive_member(archive, first);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ofl_next_archive_member(archive, first), second);

  uint32_t size = first->member_header->data_size;
  std::string data(size + 100, '\0');
  ASSERT_EQ(ofl_seek_to(first, 0, SEEK_SET), 0);
  ASSERT_EQ(ofl_read_bytes(data.data(), size + 100, first), size);
  EXPECT_EQ(data.substr(0, size), bytes.substr(static_cast<size_t>(first->member_origin), size));

  struct stat status;
  ASSERT_EQ(archive->target->stat_archive_member(first, &status), 0);
  EXPECT_EQ(status.st_size, size);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
  EXPECT_EQ(status.st_mtime, 0);
  EXPECT_TRUE(ofl_close_file(archive));
}

// An archive held as a member of another is an archive of its own, whose
// members are read from the outer file.
TEST_F(ArchiveFixture, ArchiveInsideAnArchive) {
  ofl_descriptor* outer = open_archive(fixture("nested.a"));
  ASSERT_NE(outer, nullptr);
  ofl_descriptor* inner = ofl_next_archive_member(outer, nullptr);
  ASSERT_NE(inner, nullptr);
  EXPECT_STREQ(inner->file_name, "bsd.a");
  ASSERT_TRUE(ofl_identify_format(inner, kind_archive));
  EXPECT_TRUE(inner->has_index);
  std::vector<std::string> names;
  for (ofl_descriptor* m = nullptr; (m = ofl_next_archive_member(inner, m)) != nullptr;) {
    names.push_back(m->file_name);
    EXPECT_EQ(m->owning_archive, outer);
  }
  EXPECT_EQ(ofl_last_error(), fault_members_exhausted);
  EXPECT_EQ(names, (std::vector<std::string>{"one.o", "two_with_a_long_name.o", "three.o", "notes.txt"}));
  EXPECT_TRUE(ofl_close_file(outer));
}

// A thin archive's members are files named relative to the archive's
// directory.
TEST_F(ArchiveFixture, ThinMembersAreFilesBesideTheArchive) {
  ofl_descriptor* archive = open_archive(fixture("thin/thin.a"));
  ASSERT_NE(archive, nullptr);
  EXPECT_TRUE(archive->members_external);
  ofl_descriptor* m = ofl_next_archive_member(archive, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(std::string(m->file_name), fixture("thin/../one.o"));
  EXPECT_EQ(m->owning_archive, nullptr);
  EXPECT_EQ(m->base_offset, 0);
  ASSERT_TRUE(ofl_identify_format(m, kind_object));
  EXPECT_EQ(read_file(m->file_name).size(), m->member_header->data_size);
  EXPECT_TRUE(ofl_close_file(archive));
}

TEST_F(ArchiveFixture, ArchiveOfOnlyItsMagic) {
  ScratchDir dir;
  ofl_descriptor* archive = open_archive(dir.write("empty.a", "!<arch>\n").string());
  ASSERT_NE(archive, nullptr);
  EXPECT_FALSE(archive->has_index);
  EXPECT_EQ(ofl_next_archive_member(archive, nullptr), nullptr);
  EXPECT_EQ(ofl_last_error(), fault_members_exhausted);
  EXPECT_TRUE(ofl_close_file(archive));
  expect_tool({ofl_tool("ofl-ar"), "t", dir.file("empty.a")}, "");
}

}  // namespace
