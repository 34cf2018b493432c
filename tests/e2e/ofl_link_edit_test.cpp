// Link-time editing through ofl-link: mergeable sections, section garbage
// collection and stabs, against the ld.lld-19 twins of the same programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"

using namespace armsim_test;

namespace {

std::vector<std::string> lines(const std::string& text) { return nonempty_lines(text); }

// Links a program of the test build again from its inputs (and the options
// of its link, but `dropped`).
CommandResult relink(const std::string& program, const std::string& output, const std::vector<std::string>& options,
                     const std::string& dropped = "") {
  std::vector<std::string> argv{ofl_tool("ofl-link"), "-o", output};
  argv.insert(argv.end(), options.begin(), options.end());
  for (const std::string& input : lines(read_file(arm_program(program) + ".inputs")))
    if (input != dropped)
      argv.push_back(input);
  return run_command(argv);
}

// The size of a section as llvm-readelf-19 lists it.
uint32_t section_size(const std::string& file, const std::string& name) {
  CommandResult r = run_command({"llvm-readelf-19", "-S", "-W", file});
  for (const std::string& line : lines(r.out)) {
    std::istringstream words(line.substr(line.find(']') + 1));
    std::string section, type, address, offset, size;
    words >> section >> type >> address >> offset >> size;
    if (section == name)
      return static_cast<uint32_t>(std::strtoul(size.c_str(), nullptr, 16));
  }
  ADD_FAILURE() << name << " not in " << file;
  return 0;
}

size_t occurrences(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

class MergedSections : public ::testing::TestWithParam<std::string> {};

// String literals repeated across objects, tails of longer strings, wide
// strings, symbols inside string sections and equal constants: the merged
// program prints what its ld.lld twin prints (including that the two
// objects' literal is one object), keeps each literal once, and its
// read-only data is smaller than unmerged and no larger than ld.lld's
// (give or take alignment).
TEST_P(MergedSections, ShareTheirDataAndRunAsTheLdLldTwin) {
  const std::string& program = GetParam();
  ScratchDir dir;
  std::string merged = dir.file("merged.elf"), unmerged = dir.file("unmerged.elf");
  CommandResult link1 = relink(program, merged, {});
  ASSERT_EQ(link1.status, 0) << link1.err;
  CommandResult link2 = relink(program, unmerged, {"--no-merge"});
  ASSERT_EQ(link2.status, 0) << link2.err;

  CommandResult twin = run_armsim({arm_program(program)});
  CommandResult ours = run_armsim({merged});
  EXPECT_EQ(ours.out, twin.out);
  EXPECT_EQ(ours.status, twin.status);
  EXPECT_NE(ours.out.find("same bytes: 1"), std::string::npos) << ours.out;
  EXPECT_NE(run_armsim({unmerged}).out.find("same bytes: 0"), std::string::npos);

  const std::string literal = "a greeting shared by both objects";
  EXPECT_EQ(occurrences(read_file(merged), literal), 1u);
  EXPECT_EQ(occurrences(read_file(unmerged), literal), 2u);

  uint32_t ours_size = section_size(merged, ".rodata");
  uint32_t lld_size = section_size(arm_program(program), ".rodata");
  EXPECT_LT(ours_size, section_size(unmerged, ".rodata"));
  EXPECT_LE(ours_size, lld_size + 16);  // ld.lld shares fewer tails: ours may be smaller
}

INSTANTIATE_TEST_SUITE_P(OflLink, MergedSections, ::testing::Values("edit_strings", "edit_strings_thumb"),
                         [](const auto& info) { return info.param; });

// Sizes of the sections of every input (archives member by member), keyed
// as a linker names them: "file:(section)" or "archive(member):(section)".
std::map<std::string, uint64_t> input_section_sizes(const std::vector<std::string>& inputs) {
  std::map<std::string, uint64_t> sizes;
  for (const std::string& input : inputs) {
    if (input.empty() || input[0] == '-')
      continue;
    CommandResult r = run_command({"llvm-readelf-19", "-S", "-W", input});
    std::string file = input;
    for (const std::string& line : lines(r.out)) {
      if (line.rfind("File: ", 0) == 0) {
        file = line.substr(6);
        continue;
      }
      size_t bracket = line.find("] ");
      if (line.find("  [") != 0 || bracket == std::string::npos)
        continue;
      std::istringstream words(line.substr(bracket + 1));
      std::string name, type, address, offset, size;
      words >> name >> type >> address >> offset >> size;
      sizes[file + ":(" + name + ")"] += std::strtoull(size.c_str(), nullptr, 16);
    }
  }
  return sizes;
}

class CollectedSections : public ::testing::TestWithParam<std::string> {};

// Code and data in sections of their own, linked with --gc-sections: the
// program runs like its ld.lld twin, its code is as large, and the sections
// removed are exactly the non-empty ones ld.lld --print-gc-sections removes
// (ld.lld also lists empty ones, which a linker need not mention).
TEST_P(CollectedSections, AreThoseLdLldRemoves) {
  const std::string& program = GetParam();
  ScratchDir dir;
  std::string collected = dir.file("collected.elf"), kept = dir.file("kept.elf");
  CommandResult ours = relink(program, collected, {"--print-gc-sections"});
  ASSERT_EQ(ours.status, 0) << ours.err;
  CommandResult plain = relink(program, kept, {}, "--gc-sections");
  ASSERT_EQ(plain.status, 0) << plain.err;

  CommandResult twin = run_armsim({arm_program(program)});
  CommandResult run = run_armsim({collected});
  EXPECT_EQ(run.out, twin.out);
  EXPECT_EQ(run.status, twin.status);
  EXPECT_EQ(section_size(collected, ".text"), section_size(arm_program(program), ".text"));
  EXPECT_LT(section_size(collected, ".text"), section_size(kept, ".text"));

  std::vector<std::string> inputs = lines(read_file(arm_program(program) + ".inputs"));
  std::vector<std::string> lld{"ld.lld-19",
                               "--gc-sections",
                               "--print-gc-sections",
                               "-T",
                               std::string(ARMSIM_SOURCE_DIR) + "/tests/programs/support/arm.ld",
                               "-o",
                               dir.file("lld.elf"),
                               "--start-group"};
  for (const std::string& input : inputs)
    if (input[0] != '-')
      lld.push_back(input);
  lld.push_back("--end-group");
  CommandResult reference = run_command(lld);
  ASSERT_EQ(reference.status, 0) << reference.err;

  std::map<std::string, uint64_t> sizes = input_section_sizes(inputs);
  std::set<std::string> expected, removed;
  const std::string lld_prefix = "removing unused section ";
  for (const std::string& line : lines(reference.out + reference.err))
    if (line.rfind(lld_prefix, 0) == 0) {
      std::string key = line.substr(lld_prefix.size());
      ASSERT_TRUE(sizes.count(key) != 0) << key;
      if (sizes[key] != 0)
        expected.insert(key);
    }
  const std::string prefix = "ofl-link: Removing unused section '";
  for (const std::string& line : lines(ours.err)) {
    if (line.rfind(prefix, 0) != 0)
      continue;
    size_t end_name = line.find("' in file '", prefix.size());
    ASSERT_NE(end_name, std::string::npos) << line;
    std::string name = line.substr(prefix.size(), end_name - prefix.size());
    std::string file = line.substr(end_name + 11, line.size() - end_name - 12);
    removed.insert(file + ":(" + name + ")");
  }
  EXPECT_EQ(removed, expected);
  auto main_object = std::find_if(inputs.begin(), inputs.end(), [](const std::string& input) {
    return input.size() > 11 && input.compare(input.size() - 11, 11, "gc_main.c.o") == 0;
  });
  ASSERT_NE(main_object, inputs.end());
  const std::string& object = *main_object;
  EXPECT_EQ(removed.count(object + ":(.text.unused_function)"), 1u);
  EXPECT_EQ(removed.count(object + ":(.rodata.unused_table)"), 1u);
  EXPECT_EQ(removed.count(object + ":(.text.main)"), 0u);
}

INSTANTIATE_TEST_SUITE_P(OflLink, CollectedSections, ::testing::Values("edit_gc", "edit_gc_thumb"),
                         [](const auto& info) { return info.param; });

// The bytes of a section of a file (llvm-objcopy-19 --dump-section).
std::string section_bytes(ScratchDir& dir, const std::string& file, const std::string& name) {
  std::string out = dir.file(name.substr(1) + ".bin");
  CommandResult r = run_command({"llvm-objcopy-19", "--dump-section", name + "=" + out, file, dir.file("scratch")});
  EXPECT_EQ(r.status, 0) << r.err;
  return read_file(out);
}

uint32_t word_at(const std::string& bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
         static_cast<uint8_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

uint32_t symbol_address(const std::string& file, const std::string& name) {
  for (const std::string& line : lines(run_command({"llvm-nm-19", file}).out)) {
    std::istringstream words(line);
    std::string address, type, symbol;
    words >> address >> type >> symbol;
    if (symbol == name)
      return static_cast<uint32_t>(std::strtoul(address.c_str(), nullptr, 16));
  }
  ADD_FAILURE() << name << " not in " << file;
  return 0;
}

struct stab_entry {
  uint32_t type;
  std::string text;
  uint32_t value;
};

// The entries of a linked file's ".stab" with their texts in ".stabstr".
std::vector<stab_entry> stab_entries(ScratchDir& dir, const std::string& file, std::string* stab_out = nullptr,
                                     std::string* strings_out = nullptr) {
  std::string stab = section_bytes(dir, file, ".stab");
  std::string strings = section_bytes(dir, file, ".stabstr");
  EXPECT_EQ(stab.size() % 12, 0u);
  std::vector<stab_entry> entries;
  for (size_t at = 0; at + 12 <= stab.size(); at += 12) {
    uint32_t strx = word_at(stab, at);
    entries.push_back({static_cast<uint8_t>(stab[at + 4]), strx < strings.size() ? strings.c_str() + strx : "?",
                       word_at(stab, at + 8)});
  }
  if (stab_out != nullptr)
    *stab_out = stab;
  if (strings_out != nullptr)
    *strings_out = strings;
  return entries;
}

// Two assembly files with stab entries share one header file: the merged
// ".stabstr" holds each string once, the second file's header block shrinks
// to one N_EXCL entry and its own block header goes, the entries of a
// function and a variable that garbage collection removed go too, and the
// values of the rest are the output addresses of their symbols.
TEST(OflLinkStabs, MergeHeadersAndDropEntriesOfRemovedCode) {
  ScratchDir dir;
  std::string linked = dir.file("stabs.elf");
  CommandResult link = relink("edit_stabs", linked, {});
  ASSERT_EQ(link.status, 0) << link.err;
  CommandResult twin = run_armsim({arm_program("edit_stabs")});
  EXPECT_EQ(run_armsim({linked}).out, twin.out);

  std::string stab, strings;
  std::vector<stab_entry> entries = stab_entries(dir, linked, &stab, &strings);
  EXPECT_EQ(occurrences(strings, std::string("common.h") + '\0'), 1u);
  EXPECT_EQ(occurrences(strings, "/src/"), 1u);

  const std::vector<std::pair<uint32_t, std::string>> expected = {
      {0x00, "stab_a.c"},
      {0x64, "/src/"},
      {0x82, "common.h"},
      {0x80, "count_t:t(1,1)=r(1,1);0;127;"},
      {0xa2, ""},
      {0x24, "stab_a_used:F(0,1)"},
      {0x44, ""},
      {0x24, ""},
      {0x26, "stab_a_var:S(0,1)"},
      {0x64, "/src/"},
      {0xc2, "common.h"},
      {0x24, "stab_b_used:F(0,1)"},
      {0x24, ""},
  };
  ASSERT_EQ(entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(entries[i].type, expected[i].first) << "entry " << i;
    EXPECT_EQ(entries[i].text, expected[i].second) << "entry " << i;
  }
  // The block header: the strings' size and the number of entries less one.
  EXPECT_EQ(entries[0].value, strings.size());
  EXPECT_EQ(static_cast<uint8_t>(stab[6]) | static_cast<uint8_t>(stab[7]) << 8, 12);
  EXPECT_EQ(entries[10].value, entries[2].value) << "the excluded header names the same text";
  EXPECT_EQ(entries[5].value, symbol_address(linked, "stab_a_used"));
  EXPECT_EQ(entries[8].value, symbol_address(linked, "stab_a_var"));
  EXPECT_EQ(entries[11].value, symbol_address(linked, "stab_b_used"));
}

// A header block is left out only when an earlier file gave the same name
// with the same text: the third file's "common.h" differs from the first's
// in one character and keeps its block (with its own text), while the second
// file's, equal to the first's but for the file number in its type, becomes
// one N_EXCL entry whose value is the first block's.
TEST(OflLinkStabs, AHeaderWithADifferentTextKeepsItsBlock) {
  ScratchDir dir;
  std::string linked = dir.file("stabs.elf");
  std::string objects = std::string(ARM_PROGRAM_DIR) + "/link_edit/";
  CommandResult link = run_command({ofl_tool("ofl-link"), "-e", "stab_a_used", "-o", linked, objects + "stab_a.o",
                                    objects + "stab_c.o", objects + "stab_b.o"});
  ASSERT_EQ(link.status, 0) << link.err;
  std::vector<stab_entry> header;
  for (const stab_entry& e : stab_entries(dir, linked))
    if (e.text == "common.h" || e.text.rfind("count_t", 0) == 0)
      header.push_back(e);
  const std::vector<std::pair<uint32_t, std::string>> expected = {
      {0x82, "common.h"}, {0x80, "count_t:t(1,1)=r(1,1);0;127;"},
      {0x82, "common.h"}, {0x80, "count_t:t(3,1)=r(3,1);0;255;"},
      {0xc2, "common.h"},
  };
  ASSERT_EQ(header.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(header[i].type, expected[i].first) << "entry " << i;
    EXPECT_EQ(header[i].text, expected[i].second) << "entry " << i;
  }
  EXPECT_EQ(header[4].value, header[0].value);
  EXPECT_NE(header[2].value, header[0].value);
}

// A file whose stab entries all go (its block header, as a later file's,
// and the entries of the function garbage collection removed) adds no entry:
// the stab table is the one linked without it.
TEST(OflLinkStabs, AFileWhoseEntriesAllGoAddsNone) {
  ScratchDir dir;
  std::string objects = std::string(ARM_PROGRAM_DIR) + "/link_edit/";
  std::vector<std::vector<std::pair<uint32_t, std::string>>> tables;
  for (bool with_gone : {false, true}) {
    std::string linked = dir.file(with_gone ? "with.elf" : "without.elf");
    std::vector<std::string> argv{ofl_tool("ofl-link"), "--gc-sections", "-e", "stab_a_used", "-o", linked,
                                  objects + "stab_a.o"};
    if (with_gone)
      argv.push_back(objects + "stab_gone.o");
    CommandResult link = run_command(argv);
    ASSERT_EQ(link.status, 0) << link.err;
    tables.emplace_back();
    for (const stab_entry& e : stab_entries(dir, linked)) tables.back().emplace_back(e.type, e.text);
  }
  EXPECT_FALSE(tables[0].empty());
  EXPECT_EQ(tables[1], tables[0]);
}

TEST(OflLinkStabs, AStringIndexPastTheStringsFailsTheLink) {
  ScratchDir dir;
  std::string object = std::string(ARM_PROGRAM_DIR) + "/link_edit/stab_bad.o";
  CommandResult r = run_command({ofl_tool("ofl-link"), "-o", dir.file("out.elf"), object});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(object + "(.stab+0xc): Stabs entry has invalid string index."), std::string::npos) << r.err;
  EXPECT_FALSE(dir.exists("out.elf"));
}

// An input section aligned to a value that is not a power of two (the
// reader takes it as it is) cannot be placed: the link names the input, the
// section and the value and leaves no output, where it once padded the
// output to the floor power of two (1 GiB for the garbled value). 0 and 1
// both mean "no alignment" and link.
TEST(OflLinkSectionAlignment, OnlyZeroOrAPowerOfTwoLinks) {
  const struct {
    const char* align;
    bool links;
  } cases[] = {{"0x0", true}, {"0x1", true}, {"0x10", true}, {"0x3", false}, {"0x41984c17", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.align);
    ScratchDir dir;
    std::string yaml = std::string(R"(--- !ELF
FileHeader:
  Class: ELFCLASS32
  Data: ELFDATA2LSB
  Type: ET_REL
  Machine: EM_ARM
  Flags: [ EF_ARM_EABI_VER5 ]
Sections:
  - Name: .text
    Type: SHT_PROGBITS
    Flags: [ SHF_ALLOC, SHF_EXECINSTR ]
    AddressAlign: 0x4
    Content: 1eff2fe1
  - Name: .data.odd
    Type: SHT_PROGBITS
    Flags: [ SHF_ALLOC, SHF_WRITE ]
    ShAddrAlign: )") + c.align +
                       R"(
    Content: '01020304'
Symbols:
  - Name: _start
    Type: STT_FUNC
    Section: .text
    Binding: STB_GLOBAL
)";
    std::string object = dir.file("odd.o");
    CommandResult made = run_command({"yaml2obj-19", dir.write("odd.yaml", yaml).string(), "-o", object});
    ASSERT_EQ(made.status, 0) << made.err;
    CommandResult r = run_command({ofl_tool("ofl-link"), "-o", dir.file("out.elf"), object});
    if (c.links) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_LT(read_file(dir.file("out.elf")).size(), 0x20000u);
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(object + "(.data.odd): section alignment " + c.align + " is not a power of 2"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(dir.exists("out.elf"));
  }
}

}  // namespace
