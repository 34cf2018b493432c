// Unwind-index tables (.ARM.exidx) through ofl-link: the link drops entries
// that repeat the one before them (a second cannot-unwind entry, an inline
// entry equal to the previous inline one), adds cannot-unwind entries for
// code without unwind data and after the last described function, and moves
// the place-relative offsets of the entries that stay (a table reference
// into .ARM.extab among them). ofl-link closes the table with a
// cannot-unwind entry at the end of the code, and opens it with one for code
// without unwind data before the first table, as ld.lld does. The fixtures'
// tables come out as ld.lld-19's, and every program still runs as its
// ld.lld twin.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/link_driver.h"
#include "support/run_command.h"

using namespace armsim_test;

namespace {

struct unwind_entry {
  uint32_t address = 0;
  std::string text;  // the entry as llvm-readelf-19 -u prints it, without its address and name
  bool cantunwind() const { return text == "Model: CantUnwind\n"; }
};

std::string trimmed(const std::string& line) {
  size_t first = line.find_first_not_of(' ');
  return first == std::string::npos ? "" : line.substr(first);
}

// The entries of a little-endian program's table.
std::vector<unwind_entry> unwind_entries(const std::string& elf) {
  CommandResult r = run_command({"llvm-readelf-19", "-u", elf});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<unwind_entry> entries;
  bool inside = false;
  int depth = 0;
  for (const std::string& raw : text_lines(r.out)) {
    std::string line = trimmed(raw);
    if (line == "Entry {") {
      entries.emplace_back();
      inside = true;
      depth = 0;
    } else if (inside && line == "}" && depth == 0) {
      inside = false;
    } else if (inside) {
      if (line.rfind("FunctionAddress: ", 0) == 0) {
        entries.back().address = static_cast<uint32_t>(std::stoul(line.substr(17), nullptr, 16));
      } else if (line.rfind("FunctionName: ", 0) != 0) {
        depth += line.back() == '[' ? 1 : line == "]" ? -1 : 0;
        entries.back().text += line + "\n";
      }
    }
  }
  return entries;
}

std::string listing(const std::vector<unwind_entry>& entries) {
  std::ostringstream out;
  for (const unwind_entry& e : entries) out << std::hex << e.address << ": " << e.text;
  return out.str();
}

// Entries that say what the one before them says.
size_t repeats(const std::vector<unwind_entry>& entries) {
  size_t count = 0;
  for (size_t i = 1; i < entries.size(); ++i) count += entries[i].text == entries[i - 1].text ? 1 : 0;
  return count;
}

std::vector<std::string> link_arguments(const std::string& program) {
  return nonempty_lines(read_file(arm_program(program) + ".inputs"));
}

CommandResult ofl_link(const std::string& output, const std::string& program, bool merge = true) {
  std::vector<std::string> argv{ofl_tool("ofl-link"), "-o", output};
  if (!merge)
    argv.push_back("--no-merge-exidx-entries");
  for (const std::string& a : link_arguments(program)) argv.push_back(a);
  return run_command(argv);
}

// Links the program with ofl-link into the directory (with or without the
// table edits); the output runs as its ld.lld twin.
std::string link_and_run(const ScratchDir& dir, const std::string& program, bool merge = true) {
  std::string output = dir.file(merge ? "ours.elf" : "plain.elf");
  CommandResult linked = ofl_link(output, program, merge);
  EXPECT_EQ(linked.status, 0) << linked.err;
  CommandResult twin = run_armsim({arm_program(program)});
  CommandResult ran = run_armsim({output});
  EXPECT_EQ(ran.out, twin.out);
  EXPECT_EQ(ran.status, twin.status);
  return output;
}

// The section's bytes, from llvm-readelf-19 -x (words as stored).
std::string section_words(const std::string& elf, const std::string& section) {
  CommandResult r = run_command({"llvm-readelf-19", "-x", section, elf});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string words;
  for (const std::string& line : text_lines(r.out)) {
    if (line.rfind("0x", 0) != 0)
      continue;
    std::istringstream fields(line);
    std::string address, word;
    fields >> address;
    for (int i = 0; i < 4 && fields >> word && word.find_first_not_of("0123456789abcdef") == std::string::npos; ++i)
      words += word + " ";
  }
  return words;
}

class UnwindFixtures : public ::testing::TestWithParam<const char*> {};

TEST_P(UnwindFixtures, FoldLikeLld) {
  const std::string program = GetParam();
  ScratchDir dir;
  std::string ours = link_and_run(dir, program);

  std::vector<unwind_entry> mine = unwind_entries(ours);
  std::vector<unwind_entry> lld = unwind_entries(arm_program(program));
  ASSERT_FALSE(lld.empty());
  EXPECT_EQ(listing(mine), listing(lld));

  // The fixture's own tables hold a repeated inline and a repeated
  // cannot-unwind entry and none for one function: unedited, the table is
  // larger and has no entry for that function.
  std::string plain = link_and_run(dir, program, false);
  EXPECT_GE(repeats(unwind_entries(plain)), 2u);
  // Only the closing entry repeats the one before it.
  EXPECT_EQ(repeats(mine), 1u) << listing(mine);
}

INSTANTIATE_TEST_SUITE_P(OflLink, UnwindFixtures, ::testing::Values("unwind_arm", "unwind_thumb"));

struct defined_symbol {
  uint32_t address;
  std::string type, name;
};

// The defined symbols of a program, as llvm-nm-19 lists them.
std::vector<defined_symbol> defined_symbols(const std::string& elf) {
  CommandResult r = run_command({"llvm-nm-19", "--defined-only", elf});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<defined_symbol> symbols;
  for (const std::string& line : nonempty_lines(r.out)) {
    std::istringstream fields(line);
    std::string value, type, name;
    if (fields >> value >> type >> name)
      symbols.push_back({static_cast<uint32_t>(std::stoul(value, nullptr, 16)), type, name});
  }
  return symbols;
}

class LeadingCode : public ::testing::TestWithParam<const char*> {};

// Start-up code without unwind data comes before the first table: the
// table starts with a cannot-unwind entry at that code's start, as ld.lld's
// does (replacing the first function's own cannot-unwind entry, which would
// only repeat it).
TEST_P(LeadingCode, StartsTheTableWithACannotUnwindEntry) {
  const std::string program = GetParam();
  ScratchDir dir;
  std::string ours = link_and_run(dir, program);
  std::vector<unwind_entry> mine = unwind_entries(ours);
  ASSERT_FALSE(mine.empty());
  EXPECT_TRUE(mine.front().cantunwind()) << listing(mine);
  uint32_t start = 1;
  for (const defined_symbol& symbol : defined_symbols(ours))
    if (symbol.name == "_start")
      start = symbol.address;
  EXPECT_EQ(mine.front().address, start);
  EXPECT_EQ(listing(mine), listing(unwind_entries(arm_program(program))));
}

INSTANTIATE_TEST_SUITE_P(OflLink, LeadingCode, ::testing::Values("unwind_lead", "unwind_lead_cant"));

// llvm-readelf-19 decodes no big-endian tables: the words are compared.
TEST(UnwindIndex, BigEndianTableHasLldsWords) {
  ScratchDir dir;
  std::string ours = link_and_run(dir, "unwind_be");
  std::string lld = section_words(arm_program("unwind_be"), ".ARM.exidx");
  ASSERT_FALSE(lld.empty());
  EXPECT_EQ(section_words(ours, ".ARM.exidx"), lld);
}

// A newlib program with interworking glue: its library functions cannot
// unwind, so the table folds to a leading entry (the start-up code has no
// unwind data) and the closing one, as ld.lld's does; every function gets
// the same answer from ours as from ld.lld's.
TEST(UnwindIndex, NewlibProgramFoldsToWhatLldSays) {
  ScratchDir dir;
  std::string ours = link_and_run(dir, "link_interwork_thumb_v4t");
  std::string plain = link_and_run(dir, "link_interwork_thumb_v4t", false);
  std::vector<unwind_entry> mine = unwind_entries(ours);
  std::vector<unwind_entry> lld = unwind_entries(arm_program("link_interwork_thumb_v4t"));
  EXPECT_LT(mine.size(), unwind_entries(plain).size());
  EXPECT_EQ(listing(mine), listing(lld));

  auto answer = [](const std::vector<unwind_entry>& table, uint32_t address) {
    std::string found = "Model: CantUnwind\n";
    for (const unwind_entry& e : table)
      if (e.address <= address)
        found = e.text;
    return found;
  };
  int functions = 0;
  for (const defined_symbol& symbol : defined_symbols(ours)) {
    if ((symbol.type != "T" && symbol.type != "t") || symbol.name[0] == '$')
      continue;
    EXPECT_EQ(answer(mine, symbol.address), answer(lld, symbol.address)) << symbol.name;
    ++functions;
  }
  EXPECT_GT(functions, 10);
}

// A table that is not a whole number of entries goes out unedited, the
// trailing word included; the tables around it are edited as ever and the
// program runs the same.
TEST(UnwindIndex, PartialEntryLeavesItsTableUnedited) {
  ScratchDir dir;
  std::string ours = link_and_run(dir, "unwind_odd");
  std::string words = section_words(ours, ".ARM.exidx");
  EXPECT_NE(words.find("01000000 78563412 "), std::string::npos) << words;
}

}  // namespace

// A damaged table that links to itself (executable, so that the code pass
// meets it too) describes no code: it goes out as the object gives it, two
// equal inline entries and no closing entry, and the link reads nothing but
// the table's own records.
TEST(UnwindIndex, TableLinkedToItselfDescribesNoCode) {
  using namespace link_fuzz;
  object_builder o;
  object_builder::section text{".text", 1, 0x6, 4, 0, 0, 0, {}};
  o.word(text.bytes, 0xe12fff1e);  // bx lr
  o.word(text.bytes, 0xe12fff1e);
  object_builder::section exidx{".ARM.exidx", 0x70000001, 0x86, 4, 2, 0, 0, {}};
  for (uint32_t i = 0; i < 2; ++i) {
    o.word(exidx.bytes, 4 * i);
    o.word(exidx.bytes, 0x80b0b0b0);
  }
  o.sections = {text, exidx};
  o.symbols.push_back({"", 0, 0, local_section, 1});
  o.symbols.push_back({"$a", 0, 0, local_notype, 1});
  o.symbols.push_back({"_start", 0, 8, global_func, 1});
  o.relocations = {{2, 0, 1, r_prel31}, {2, 8, 1, r_prel31}};
  ScratchDir dir;
  std::vector<uint8_t> bytes = o.write();
  ASSERT_TRUE(write_file(dir.file("self.o"), bytes.data(), bytes.size()));
  CommandResult r = run_command({ofl_tool("ofl-link"), "-o", dir.file("self.elf"), dir.file("self.o")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<unwind_entry> entries = unwind_entries(dir.file("self.elf"));
  ASSERT_EQ(entries.size(), 2u) << listing(entries);
  EXPECT_EQ(repeats(entries), 1u) << listing(entries);
  EXPECT_EQ(entries[1].address - entries[0].address, 4u);
}
