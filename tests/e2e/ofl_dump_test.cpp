// ofl-dump, the object-file library's dumper, on the ELF fixtures of the test
// build: what it lists must agree with llvm-readelf-19's view of the same file
// (the build keeps that view in <file>.tables) wherever the two model the
// same thing; and errors come with the library's text and a non-zero status.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"

using namespace armsim_test;

namespace {

std::string fixture(const std::string& name) { return std::string(ARM_PROGRAM_DIR) + "/elf/" + name; }

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::vector<std::string> lines(const std::string& text) { return text_lines(text); }

uint32_t hex(const std::string& text) { return static_cast<uint32_t>(std::stoul(text, nullptr, 16)); }

// llvm-readelf's section headers.
struct ref_section {
  uint32_t index;
  std::string name, type, flags;
  uint32_t addr, size, align;
};

// llvm-readelf's symbols (the null symbol left out).
struct ref_symbol {
  uint32_t value, size;
  std::string type, bind, ndx, name;
};

// llvm-readelf's relocations: the relocation section, offset, type, symbol
// name (version removed; empty for symbol index 0) and addend (0 for REL).
struct ref_reloc {
  std::string table;
  uint32_t offset;
  std::string type, symbol;
  uint32_t addend;
};

struct reference {
  std::vector<ref_section> sections;
  std::vector<ref_symbol> symbols, dynamic_symbols;
  std::vector<ref_reloc> relocs;
  // The section name of a symbol's index column.
  std::string section_name(const std::string& ndx) const {
    if (ndx == "UND")
      return "*UND*";
    if (ndx == "ABS")
      return "*ABS*";
    if (ndx == "COM")
      return "*COM*";
    uint32_t index = static_cast<uint32_t>(std::stoul(ndx));
    for (const ref_section& s : sections)
      if (s.index == index)
        return s.name;
    return "?";
  }
};

// The relocations of llvm-readelf -r --wide output.
std::vector<ref_reloc> parse_relocs(const std::string& text) {
  std::vector<ref_reloc> relocs;
  std::string table;
  for (const std::string& line : lines(text)) {
    if (line.rfind("Relocation section '", 0) == 0) {
      table = line.substr(20, line.find('\'', 20) - 20);
      continue;
    }
    std::vector<std::string> w = words(line);
    if (w.size() < 3 || table.empty()) {
      table.clear();
      continue;
    }
    if (w[0] == "Offset")
      continue;
    ref_reloc r{table, hex(w[0]), w[2], w.size() > 4 ? w[4] : "", 0};
    if (size_t at = r.symbol.find('@'); at != std::string::npos)
      r.symbol.resize(at);
    if (w.size() > 6 && w[5] == "+")
      r.addend = hex(w[6]);
    if (w.size() > 6 && w[5] == "-")
      r.addend = 0u - hex(w[6]);
    relocs.push_back(r);
  }
  return relocs;
}

reference load_reference(const std::string& file) {
  reference ref;
  std::string text = read_file(file + ".tables");
  EXPECT_FALSE(text.empty()) << "no reference dump of " << file;
  ref.relocs = parse_relocs(text);
  std::vector<ref_symbol>* table = nullptr;
  for (const std::string& line : lines(text)) {
    if (line.rfind("Symbol table '.symtab'", 0) == 0) {
      table = &ref.symbols;
      continue;
    }
    if (line.rfind("Symbol table '.dynsym'", 0) == 0) {
      table = &ref.dynamic_symbols;
      continue;
    }
    if (line.empty() || line.rfind("Version", 0) == 0 || line.rfind("Relocation", 0) == 0)
      table = nullptr;
    if (table != nullptr) {
      std::vector<std::string> w = words(line);
      if (w.size() < 7 || w[0].back() != ':' || w[0] == "Num:" || w[0] == "0:")
        continue;
      table->push_back(
          {hex(w[1]), static_cast<uint32_t>(std::stoul(w[2], nullptr, 0)), w[3], w[4], w[6], w.size() > 7 ? w[7] : ""});
      continue;
    }
    size_t open = line.find('['), close = line.find(']');
    if (open == std::string::npos || close == std::string::npos || line.compare(0, 3, "  [") != 0)
      continue;
    std::string number = line.substr(open + 1, close - open - 1);
    if (number.find_first_not_of(" 0123456789") != std::string::npos)
      continue;
    std::vector<std::string> w = words(line.substr(close + 1));
    if (w.size() < 9 || std::stoul(number) == 0)
      continue;
    ref_section s;
    s.index = static_cast<uint32_t>(std::stoul(number));
    s.name = w[0];
    s.type = w[1];
    s.addr = hex(w[2]);
    s.size = hex(w[4]);
    s.flags = w.size() == 10 ? w[6] : "";
    s.align = static_cast<uint32_t>(std::stoul(w.back()));
    ref.sections.push_back(s);
  }
  return ref;
}

CommandResult dump(const std::vector<std::string>& args) {
  std::vector<std::string> argv{ofl_tool("ofl-dump")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv);
}

bool has_flag(const std::string& list, const std::string& flag) {
  std::string padded = "," + list + ",";
  return padded.find("," + flag + ",") != std::string::npos;
}

const char* const corpus[] = {
    "hello_le.elf",        "hello_thumb.elf",     "hello_v6.elf",      "free_be.elf",        "free_be_thumb.elf",
    "load_address_le.elf", "load_address_be.elf", "freestanding_le.o", "freestanding_be.o",  "comdat_le.o",
    "comdat_be.o",         "relocatable_le.o",    "relocatable_be.o",  "arch_note_prog.elf", "other_i386.o",
    "other_powerpc.o",     "thumb_le.o",          "thumb_be.o",        "shlib_le.o",         "shlib_be.o",
    "shlib_le.so",         "shlib_be.so",         "dynuse_le.elf",     "dynuse_be.elf",
};

class DumpCorpus : public testing::TestWithParam<const char*> {};

// Every section that holds contents or takes room appears, in header order,
// with readelf's size, address, alignment and attributes; the headers that
// the library keeps to itself (the symbol table, string and relocation
// tables that are not loaded) do not.
TEST_P(DumpCorpus, SectionsAgreeWithReadelf) {
  std::string file = fixture(GetParam());
  reference ref = load_reference(file);
  CommandResult r = dump({"--sections", file});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<const ref_section*> expected;
  for (const ref_section& s : ref.sections)
    if (s.type != "SYMTAB" &&
        ((s.type != "STRTAB" && s.type != "REL" && s.type != "RELA") || s.flags.find('A') != std::string::npos))
      expected.push_back(&s);
  std::vector<std::string> got = lines(r.out);
  ASSERT_EQ(got.size(), expected.size()) << r.out;
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(got[i]);
    std::vector<std::string> w = words(got[i]);
    ASSERT_EQ(w.size(), 7u);
    const ref_section& s = *expected[i];
    EXPECT_EQ(w[0], std::to_string(i));
    EXPECT_EQ(w[1], s.name);
    if (s.type == "GROUP")
      EXPECT_LE(hex(w[2]), s.size);  // relocation sections do not count as members
    else
      EXPECT_EQ(hex(w[2]), s.size);
    EXPECT_EQ(hex(w[3]), s.addr);
    uint32_t power = static_cast<uint32_t>(std::stoul(w[5]));
    EXPECT_EQ(s.align <= 1 ? 0u : 1u << power, s.align <= 1 ? 0u : s.align);
    EXPECT_EQ(has_flag(w[6], "ALLOC"), s.flags.find('A') != std::string::npos);
    EXPECT_EQ(has_flag(w[6], "CODE"), s.flags.find('X') != std::string::npos);
    EXPECT_EQ(has_flag(w[6], "CONTENTS"), s.type != "NOBITS");
    if (s.flags.find('A') != std::string::npos)
      EXPECT_EQ(has_flag(w[6], "READONLY"), s.flags.find('W') == std::string::npos);
    EXPECT_EQ(has_flag(w[6], "GROUP"), s.type == "GROUP");
  }
}

// One listed symbol against readelf's: value (Thumb functions without their
// bit 0, common symbols by size), section, binding and type, name with its
// version.
void compare_symbol(const reference& ref, const ref_symbol& want, const std::string& line, bool arm) {
  SCOPED_TRACE(line);
  std::vector<std::string> w = words(line);
  ASSERT_EQ(w.size(), 4u);
  std::string section = ref.section_name(want.ndx);
  EXPECT_EQ(w[1], section);
  if (section == "*COM*")
    EXPECT_EQ(hex(w[0]), want.size);
  else if (arm && want.type == "FUNC")
    EXPECT_EQ(hex(w[0]), want.value & ~1u);
  else
    EXPECT_EQ(hex(w[0]), want.value);
  EXPECT_EQ(w[3], want.name);
  const std::string& flags = w[2];
  bool defined = want.ndx != "UND" && want.ndx != "COM";
  EXPECT_EQ(has_flag(flags, "LOCAL"), want.bind == "LOCAL");
  EXPECT_EQ(has_flag(flags, "GLOBAL"), want.bind == "GLOBAL" && defined);
  EXPECT_EQ(has_flag(flags, "WEAK"), want.bind == "WEAK");
  EXPECT_EQ(has_flag(flags, "FUNCTION"), want.type == "FUNC");
  EXPECT_EQ(has_flag(flags, "OBJECT"), want.type == "OBJECT" || want.type == "COMMON");
  EXPECT_EQ(has_flag(flags, "SECTION_SYM"), want.type == "SECTION");
  EXPECT_EQ(has_flag(flags, "FILE"), want.type == "FILE");
  EXPECT_EQ(has_flag(flags, "THREAD_LOCAL"), want.type == "TLS");
}

TEST_P(DumpCorpus, SymbolsAgreeWithReadelf) {
  std::string file = fixture(GetParam());
  reference ref = load_reference(file);
  bool arm = std::string(GetParam()).find("other_") == std::string::npos;
  CommandResult r = dump({"--symbols", file});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> got = lines(r.out);
  ASSERT_EQ(got.size(), ref.symbols.size()) << r.out;
  for (size_t i = 0; i < got.size(); ++i) {
    compare_symbol(ref, ref.symbols[i], got[i], arm);
    EXPECT_FALSE(has_flag(words(got[i]).at(2), "DYNAMIC"));
  }
  CommandResult dyn = dump({"--dynamic-symbols", file});
  if (ref.dynamic_symbols.empty()) {
    // No dynamic symbol table: the library's "Invalid operation".
    EXPECT_EQ(dyn.status, 1);
    EXPECT_EQ(dyn.out, "");
    EXPECT_NE(dyn.err.find("Invalid operation"), std::string::npos) << dyn.err;
    return;
  }
  ASSERT_EQ(dyn.status, 0) << dyn.err;
  got = lines(dyn.out);
  ASSERT_EQ(got.size(), ref.dynamic_symbols.size()) << dyn.out;
  for (size_t i = 0; i < got.size(); ++i) {
    compare_symbol(ref, ref.dynamic_symbols[i], got[i], arm);
    EXPECT_TRUE(has_flag(words(got[i]).at(2), "DYNAMIC"));
  }
}

std::string hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// The allocated section of the reference that holds an address, "-" when none.
std::string section_holding(const reference& ref, uint32_t address) {
  for (const ref_section& s : ref.sections)
    if (s.flags.find('A') != std::string::npos && address - s.addr < s.size)
      return s.name;
  return "-";
}

// One relocation as ofl-dump shows it: the type is the description's name
// (the generic ELF vectors know none: "UNKNOWN"), symbol index 0 is the
// absolute section's symbol.
std::string expected_reloc(const std::string& section, const ref_reloc& r, bool arm) {
  return section + " " + hex8(r.offset) + " " + (arm ? r.type : "UNKNOWN") + " " +
         (r.symbol.empty() ? "*ABS*" : r.symbol) + " " + hex8(r.addend);
}

using reloc_map = std::map<std::string, std::vector<std::string>>;

// readelf's static relocations by the section they apply to (the relocation
// section's name without its ".rel"/".rela"), each section's in file order.
reloc_map static_relocs(const std::vector<ref_reloc>& relocs, bool arm) {
  reloc_map by_section;
  for (const ref_reloc& r : relocs) {
    std::string target = r.table.substr(r.table.rfind(".rela.", 0) == 0 ? 5 : 4);
    by_section[target].push_back(expected_reloc(target, r, arm));
  }
  return by_section;
}

// ofl-dump --relocs lines by their section.
reloc_map listed_relocs(const std::vector<std::string>& listed) {
  reloc_map by_section;
  for (const std::string& line : listed) by_section[words(line).at(0)].push_back(line);
  return by_section;
}

// Static relocations by section; dynamic relocations of executables and
// shared objects in the order of their sections, each with the section that
// holds its address.
TEST_P(DumpCorpus, RelocationsAgreeWithReadelf) {
  std::string file = fixture(GetParam());
  reference ref = load_reference(file);
  bool arm = std::string(GetParam()).find("other_") == std::string::npos;
  bool dynamic = !ref.dynamic_symbols.empty();
  std::vector<std::string> want_dynamic;
  if (dynamic)
    for (const ref_reloc& r : ref.relocs)
      want_dynamic.push_back(expected_reloc(section_holding(ref, r.offset), r, arm));
  CommandResult r = dump({"--relocs", file});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(listed_relocs(lines(r.out)), dynamic ? reloc_map{} : static_relocs(ref.relocs, arm));

  CommandResult dyn = dump({"--dynamic-relocs", file});
  if (!dynamic) {
    EXPECT_EQ(dyn.status, 1);
    EXPECT_EQ(dyn.out, "");
    EXPECT_NE(dyn.err.find("Invalid operation"), std::string::npos) << dyn.err;
    return;
  }
  ASSERT_EQ(dyn.status, 0) << dyn.err;
  EXPECT_EQ(lines(dyn.out), want_dynamic);
}

// Every member of newlib's libc.a, ARM and Thumb-2 builds: each member's
// relocations as llvm-readelf lists them.
TEST(DumpArchives, LibcRelocationsAgreeWithReadelf) {
  for (const char* libc :
       {"/usr/lib/arm-none-eabi/newlib/libc.a", "/usr/lib/arm-none-eabi/newlib/thumb/v7-m/nofp/libc.a"}) {
    SCOPED_TRACE(libc);
    CommandResult theirs = run_command({"llvm-readelf-19", "-r", "--wide", libc});
    ASSERT_EQ(theirs.status, 0) << theirs.err;
    std::vector<std::pair<std::string, reloc_map>> want;
    std::string member_text;
    auto finish = [&] {
      if (!want.empty())
        want.back().second = static_relocs(parse_relocs(member_text), true);
      member_text.clear();
    };
    const std::string file_prefix = std::string("File: ") + libc + "(";
    for (const std::string& line : lines(theirs.out)) {
      if (line.rfind(file_prefix, 0) == 0) {
        finish();
        want.emplace_back(line.substr(file_prefix.size(), line.size() - file_prefix.size() - 1), reloc_map{});
        continue;
      }
      member_text += line + "\n";
    }
    finish();

    CommandResult mine = dump({"--relocs", libc});
    ASSERT_EQ(mine.status, 0) << mine.err;
    std::vector<std::pair<std::string, reloc_map>> got;
    std::vector<std::string> member_lines;
    auto done = [&] {
      if (!got.empty())
        got.back().second = listed_relocs(member_lines);
      member_lines.clear();
    };
    for (const std::string& line : lines(mine.out)) {
      if (line.rfind("member: ", 0) == 0) {
        done();
        got.emplace_back(line.substr(8), reloc_map{});
        continue;
      }
      member_lines.push_back(line);
    }
    done();
    ASSERT_GT(want.size(), 100u);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, want[i].first);
      EXPECT_EQ(got[i].second, want[i].second) << got[i].first;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DumpCorpus, testing::ValuesIn(corpus),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c)))
                               c = '_';
                           return name;
                         });

// Several files: each listing under a "file:" line.
TEST(DumpTool, SeveralFilesAreNamed) {
  CommandResult r = dump({"--sections", fixture("freestanding_le.o"), fixture("comdat_be.o")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> got = lines(r.out);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), "file: " + fixture("freestanding_le.o"));
  EXPECT_NE(r.out.find("\nfile: " + fixture("comdat_be.o") + "\n"), std::string::npos);
}

// A named target is tried first: the raw binary target takes any file as one
// data section; a name that is no target is refused.
TEST(DumpTool, TargetOption) {
  std::string object = fixture("freestanding_le.o");
  CommandResult le = dump({"--target", "elf32-littlearm", "--sections", object});
  EXPECT_EQ(le.status, 0) << le.err;
  EXPECT_EQ(le.out, dump({"--sections", object}).out);
  CommandResult binary = dump({"--target", "binary", "--sections", object});
  EXPECT_EQ(binary.status, 0) << binary.err;
  char size[16];
  std::snprintf(size, sizeof size, "%08zx", read_file(object).size());
  EXPECT_EQ(binary.out, std::string("0 .data ") + size + " 00000000 00000000 0 ALLOC,LOAD,DATA,CONTENTS\n");
  CommandResult unknown = dump({"--target", "no-such-target", "--sections", object});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_NE(unknown.err.find("Invalid ofl target"), std::string::npos) << unknown.err;
}

// Errors name the file with the library's text; the other files are still
// listed, and a listing is written whole or not at all.
TEST(DumpTool, Errors) {
  ScratchDir dir;
  std::string text = dir.write("text.txt", "not an object file\n").string();
  CommandResult r = dump({"--sections", text, fixture("freestanding_le.o")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ofl-dump: " + text + ": File format not recognized\n");
  EXPECT_EQ(r.out, dump({"--sections", fixture("freestanding_le.o")})
                       .out.insert(0, "file: " + fixture("freestanding_le.o") + "\n"));
  CommandResult missing = dump({"--sections", dir.file("absent.o")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("absent.o: No such file or directory"), std::string::npos) << missing.err;
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{}, {"--sections"}, {"--bogus", text}, {"--target"}, {text}}) {
    CommandResult u = dump(bad);
    EXPECT_EQ(u.status, 2);
    EXPECT_NE(u.err.find("usage:"), std::string::npos);
    EXPECT_EQ(u.out, "");
  }
}

}  // namespace
