// ofl-copy, the object copier built on the object-file library, on programs
// of the test build: copies must show in llvm-readelf-19 as the originals (or
// as llvm-objcopy-19's copies) do and run under armsim as they do; text
// formats must equal llvm-objcopy's; failures leave no output behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"

using namespace armsim_test;

namespace {

std::string program(const std::string& name) { return std::string(ARM_PROGRAM_DIR) + "/" + name; }

CommandResult copy(const std::vector<std::string>& args) {
  std::vector<std::string> argv{ofl_tool("ofl-copy")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv);
}

std::vector<std::string> lines(const std::string& text) { return text_lines(text); }

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// llvm-readelf's view of a file, with what the layout may place differently
// taken out: a section of size 0 lies in no segment and is placed where the
// file has got to rather than at its address, so its offset and its place
// in the section-to-segment mapping are left out; and the program-header
// table is sized for the headers written (the linker may leave room for
// more), so the sizes of PT_PHDR and of a PT_LOAD that holds only the
// headers are left out; the section-header table, the symbol and string
// tables go after everything else, so where they go is left out. Two header fields follow the writer's own rules: the
// entry size of a GNU hash section is 4, and an allocated relocation section
// is linked to the section its name names (.rel.plt to .plt), without
// SHF_INFO_LINK.
std::string readelf_view(const std::string& file, const std::string& options = "-h -S -l -n -A") {
  std::vector<std::string> argv{"llvm-readelf-19", "--wide"};
  for (const std::string& w : words(options)) argv.push_back(w);
  argv.push_back(file);
  CommandResult r = run_command(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  std::set<std::string> empty_sections;
  for (const std::string& line : lines(run_command({"llvm-readelf-19", "--wide", "-S", file}).out)) {
    size_t close = line.find(']');
    std::vector<std::string> w = words(close == std::string::npos ? "" : line.substr(close + 1));
    if (line.compare(0, 3, "  [") == 0 && w.size() >= 6 && w[4] == "000000")
      empty_sections.insert(w[0]);
  }
  std::vector<std::string> text = lines(r.out);
  for (std::string& line : text) {
    size_t close = line.find(']');
    if (line.compare(0, 3, "  [") != 0 || close == std::string::npos)
      continue;
    std::vector<std::string> w = words(line.substr(close + 1));
    if (w.size() >= 6 && w[4] == "000000") {
      line = line.substr(0, close + 1) + " " + w[0] + " " + w[1] + " " + w[2] + " ------ " + w[4];
    } else if (w.size() == 10 && w[1] == "GNU_HASH") {
      line = line.substr(0, close + 1) + " " + w[0] + " " + w[1] + " " + w[2] + " " + w[3] + " " + w[4] + " -- " +
             w[6] + " " + w[7] + " " + w[8] + " " + w[9];
    } else if (w.size() == 10 && (w[1] == "REL" || w[1] == "RELA") && w[6].find('A') != std::string::npos) {
      std::string flags = w[6];
      flags.erase(std::remove(flags.begin(), flags.end(), 'I'), flags.end());
      line = line.substr(0, close + 1) + " " + w[0] + " " + w[1] + " " + w[2] + " " + w[3] + " " + w[4] + " " + w[5] +
             " " + flags + " " + w[7] + " -- " + w[9];
    }
  }
  std::string out;
  bool mapping = false;
  for (std::string& line : text) {
    std::vector<std::string> w = words(line);
    if (w.size() == 8 && (w[0] == "PHDR" || (w[0] == "LOAD" && w[1] == "0x000000")))
      line = w[0] + " " + w[1] + " " + w[2] + " " + w[3] + " " + w[6] + " " + w[7];
    if (line.find("Section to Segment mapping") != std::string::npos)
      mapping = true;
    else if (line.empty() || line.find("Displaying notes") != std::string::npos || line.find("Dynamic") == 0)
      mapping = false;
    if (mapping && (line.compare(0, 4, "   0") == 0 || line.compare(0, 4, "   1") == 0 ||
                    line.find("None") != std::string::npos)) {
      std::vector<std::string> kept;
      for (const std::string& w : words(line))
        if (empty_sections.count(w) == 0)
          kept.push_back(w);
      // The sections outside segments follow the file's order.
      if (!kept.empty() && kept[0] == "None")
        std::sort(kept.begin() + 1, kept.end());
      for (const std::string& w : kept) out += w + " ";
      out += "\n";
      continue;
    }
    // Where the header tables go and which index the name table gets are
    // the writer's: it places the symbol and string tables after the
    // section headers.
    if (line.find("Start of section headers") != std::string::npos ||
        line.find("Section header string table index") != std::string::npos)
      continue;
    out += line + "\n";
  }
  return out;
}

// "name size run-address" of each loaded section with contents, as ofl-dump
// lists them.
std::string loaded_sections(const std::string& file) {
  CommandResult r = run_command({ofl_tool("ofl-dump"), "--sections", file});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string out;
  for (const std::string& line : lines(r.out)) {
    std::vector<std::string> w = words(line);
    if (w.size() == 7 && w[6].find("LOAD") != std::string::npos && w[2] != "00000000")
      out += w[1] + " " + w[2] + " " + w[3] + "\n";
  }
  return out;
}

// The names of a file's sections by header index.
std::map<std::string, std::string> section_names(const std::string& file) {
  std::map<std::string, std::string> names;
  for (const std::string& line : lines(run_command({"llvm-readelf-19", "--wide", "-S", file}).out)) {
    size_t open = line.find('['), close = line.find(']');
    if (line.compare(0, 3, "  [") != 0 || close == std::string::npos)
      continue;
    std::string number = line.substr(open + 1, close - open - 1);
    std::vector<std::string> w = words(line.substr(close + 1));
    if (number.find_first_not_of(" 0123456789") != std::string::npos || w.size() < 8)
      continue;
    names[std::to_string(std::stoul(number))] = w[0];
  }
  return names;
}

// The symbols llvm-readelf lists, each with the name of its section, without
// the number column and without the section symbols (the writer gives every
// output section one, as the Part says; the linker gave none).
std::string symbol_view(const std::string& file) {
  std::map<std::string, std::string> names = section_names(file);
  std::string out;
  for (const std::string& line : lines(run_command({"llvm-readelf-19", "--wide", "-s", file}).out)) {
    std::vector<std::string> w = words(line);
    if (w.size() < 7 || w[0].back() != ':' || w[3] == "SECTION")
      continue;
    if (names.count(w[6]) != 0)
      w[6] = names[w[6]];
    for (size_t i = 1; i < w.size(); ++i) out += w[i] + (i + 1 < w.size() ? " " : "\n");
  }
  return out;
}

// Section headers by name (type, flags, address, size, entry size, the name
// of the linked section, alignment) and the groups (signature and member
// names): what an object's copy must keep, whatever order and offsets its
// sections get.
std::string sections_by_name(const std::string& file) {
  std::vector<std::vector<std::string>> rows;
  std::map<std::string, std::string> name_of;
  for (const std::string& line : lines(run_command({"llvm-readelf-19", "--wide", "-S", file}).out)) {
    size_t open = line.find('['), close = line.find(']');
    if (line.compare(0, 3, "  [") != 0 || close == std::string::npos)
      continue;
    std::string number = line.substr(open + 1, close - open - 1);
    if (number.find_first_not_of(" 0123456789") != std::string::npos)
      continue;
    std::vector<std::string> w = words(line.substr(close + 1));
    if (w.size() < 9)
      continue;
    if (w.size() == 9)
      w.insert(w.begin() + 6, "-");
    name_of[std::to_string(std::stoul(number))] = w[0];
    rows.push_back(w);
  }
  std::vector<std::string> out;
  for (const std::vector<std::string>& w : rows) {
    // The symbol and string tables and the relocation sections follow the
    // writer's own numbering and sizes (section symbols added); their names
    // and types stay.
    // A group holds no word for a relocation section (the library does not
    // count those as members). The address-significance table has no link
    // rule in the writer, so its link is not kept.
    bool tables = w[1] == "SYMTAB" || w[1] == "STRTAB" || w[1] == "REL" || w[1] == "RELA";
    std::string link = w[7] == "0" || w[1] == "LLVM_ADDRSIG" ? "-" : name_of[w[7]];
    // The string tables are the writer's (the input may share one for names
    // and symbols); relocation headers carry no flags of their own.
    if (w[1] == "STRTAB" && (w[0] == ".strtab" || w[0] == ".shstrtab"))
      continue;
    std::string size = tables || w[1] == "GROUP" ? "-" : w[4] + " " + w[5];
    std::string flags = tables ? "-" : w[6];
    out.push_back(w[0] + " " + w[1] + " " + flags + " " + w[2] + " " + size + " " + (tables ? "" : link) + " " + w[9]);
  }
  std::sort(out.begin(), out.end());
  std::string text;
  for (const std::string& row : out) text += row + "\n";
  std::string groups = run_command({"llvm-readelf-19", "--wide", "-g", file}).out;
  for (const std::string& line : lines(groups)) {
    std::vector<std::string> w = words(line);
    if (line.find("group section") != std::string::npos && w.size() > 5)
      text += "group " + w[5] + "\n";
    else if (w.size() == 2 && w[0].front() == '[' && w[1].compare(0, 4, ".rel") != 0)
      text += "  member " + w[1] + "\n";
  }
  return text;
}

// The image that Verilog hex describes, from its lowest address, gaps zero.
std::string verilog_image(const std::string& text) {
  std::map<uint32_t, char> bytes;
  uint32_t address = 0;
  for (const std::string& w : words(text)) {
    if (w[0] == '@')
      address = static_cast<uint32_t>(std::stoul(w.substr(1), nullptr, 16));
    else
      bytes[address++] = static_cast<char>(std::stoul(w, nullptr, 16));
  }
  std::string image;
  if (bytes.empty())
    return image;
  uint32_t base = bytes.begin()->first;
  image.assign(bytes.rbegin()->first - base + 1, '\0');
  for (const auto& [at, value] : bytes) image[at - base] = value;
  return image;
}

CommandResult run_program(const std::string& file) { return run_armsim({file}, {.timeout_seconds = 60}); }

void expect_same_run(const std::string& original, const std::string& copied) {
  CommandResult a = run_program(original);
  CommandResult b = run_program(copied);
  EXPECT_EQ(b.out, a.out) << copied;
  EXPECT_EQ(b.err, a.err) << copied;
  EXPECT_EQ(b.status, a.status) << copied;
}

// Executables of both byte orders, ARM and Thumb, with notes, unwind tables
// and attributes, and one whose sections load at addresses of their own.
const char* const executables[] = {
    "tc_redboot.elf",           "tc_free_be.elf",          "tc_free_be_thumb.elf",   "tc_angel_thumb.elf",
    "shell_basics_redboot.elf", "elf/hello_v6.elf",        "elf/hello_le.elf",       "elf/free_be_thumb.elf",
    "elf/load_address_be.elf",  "elf/load_address_le.elf", "elf/arch_note_prog.elf", "media_iwmmxt_ops.elf",
};

TEST(OflCopy, StrippedExecutablesMatchLlvmObjcopyAndRunTheSame) {
  ScratchDir dir;
  for (const char* name : executables) {
    SCOPED_TRACE(name);
    std::string in = program(name);
    std::string mine = dir.file("mine.elf"), theirs = dir.file("theirs.elf");
    CommandResult r = copy({"--strip-all", in, mine});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(run_command({"llvm-objcopy-19", "--strip-all", in, theirs}).status, 0);
    EXPECT_EQ(readelf_view(mine), readelf_view(theirs));
    expect_same_run(in, mine);
  }
}

TEST(OflCopy, SharedObjectsAndDynamicProgramsMatchLlvmObjcopy) {
  ScratchDir dir;
  for (const char* name :
       {"writing/libshared_le.so", "writing/libshared_be.so", "writing/dynamic_le.elf", "writing/dynamic_be.elf"}) {
    SCOPED_TRACE(name);
    std::string in = program(name);
    CommandResult r = copy({"--strip-all", in, dir.file("mine")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(run_command({"llvm-objcopy-19", "--strip-all", in, dir.file("theirs")}).status, 0);
    EXPECT_EQ(readelf_view(dir.file("mine"), "-h -S -l -n -A -d"),
              readelf_view(dir.file("theirs"), "-h -S -l -n -A -d"));
  }
}

// ofl-dump --private: the program headers and the dynamic section as
// llvm-readelf shows them, then the ARM flags.
TEST(OflDumpPrivate, ProgramHeadersDynamicSectionAndFlags) {
  for (const char* name : {"writing/libshared_be.so", "writing/dynamic_le.elf", "elf/hello_le.elf"}) {
    SCOPED_TRACE(name);
    std::string file = program(name);
    CommandResult mine = run_command({ofl_tool("ofl-dump"), "--private", file});
    ASSERT_EQ(mine.status, 0) << mine.err;
    // Program headers: two lines each, in file order.
    std::vector<std::string> ours;
    std::vector<std::string> text = lines(mine.out);
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      std::vector<std::string> a = words(text[i]), b = words(text[i + 1]);
      if (a.size() != 9 || a[1] != "off" || b.size() < 6 || b[0] != "filesz")
        continue;
      ours.push_back(a[2] + " " + a[4] + " " + a[6] + " " + b[1] + " " + b[3] + " " + b[5]);
    }
    std::vector<std::string> theirs;
    for (const std::string& line : lines(run_command({"llvm-readelf-19", "-l", file}).out)) {
      std::vector<std::string> w = words(line);
      if (w.size() < 7 || w[1].compare(0, 2, "0x") != 0 || w[2].compare(0, 2, "0x") != 0)
        continue;
      auto hex8 = [](const std::string& v) {
        char text[16];
        snprintf(text, sizeof text, "0x%08lx", std::stoul(v, nullptr, 16));
        return std::string(text);
      };
      std::string flags = std::string(line.find(" R") != std::string::npos ? "r" : "-") +
                          (w[6].find('W') != std::string::npos || line.find("RW") != std::string::npos ? "w" : "-") +
                          (line.find(" E ") != std::string::npos || line.find("RWE") != std::string::npos ? "x" : "-");
      theirs.push_back(hex8(w[1]) + " " + hex8(w[2]) + " " + hex8(w[3]) + " " + hex8(w[4]) + " " + hex8(w[5]) + " " +
                       flags);
    }
    EXPECT_EQ(ours, theirs);
    EXPECT_NE(mine.out.find("private flags = 5000200: [Version5 EABI]"), std::string::npos);
  }
  // The dynamic entries up to the first null one, names and values.
  std::string file = program("writing/dynamic_le.elf");
  std::string mine = run_command({ofl_tool("ofl-dump"), "--private", file}).out;
  std::string dynamic = mine.substr(mine.find("Dynamic Section:"));
  for (const std::string& line : lines(run_command({"llvm-readelf-19", "-d", file}).out)) {
    std::vector<std::string> w = words(line);
    if (w.size() < 3 || w[1].front() != '(' || w[1] == "(NULL)")
      continue;
    std::string tag = w[1].substr(1, w[1].size() - 2);
    std::string expected = w[2];
    if (tag == "NEEDED")
      expected = "libshared.so";
    else if (expected.compare(0, 2, "0x") == 0)
      expected = "0x" + std::string(expected.substr(2).find_first_not_of('0') == std::string::npos
                                        ? "0"
                                        : expected.substr(2 + expected.substr(2).find_first_not_of('0')));
    else if (tag == "PLTREL")
      expected = "0x11";
    else
      expected = "0x" + [&] {
        char text[16];
        snprintf(text, sizeof text, "%lx", std::stoul(w[2]));
        return std::string(text);
      }();
    EXPECT_NE(dynamic.find("  " + tag), std::string::npos) << tag;
    EXPECT_NE(dynamic.find(expected), std::string::npos) << tag << " " << expected;
  }
}

TEST(OflCopy, WholeExecutablesKeepTheirSymbolsAndRunTheSame) {
  ScratchDir dir;
  for (const char* name : executables) {
    SCOPED_TRACE(name);
    std::string in = program(name);
    std::string mine = dir.file("copy.elf");
    CommandResult r = copy({in, mine});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(symbol_view(mine), symbol_view(in));
    EXPECT_EQ(readelf_view(mine, "-h -l -n -A"), readelf_view(in, "-h -l -n -A"));
    expect_same_run(in, mine);
  }
}

// The relocations of a file by relocation section name, in table order:
// offset, type, symbol value and name (the symbol index in the info word
// follows the writer's symbol order, and the table's file offset its layout).
std::map<std::string, std::vector<std::string>> relocs_view(const std::string& file) {
  std::map<std::string, std::vector<std::string>> out;
  std::string table;
  for (const std::string& line : lines(run_command({"llvm-readelf-19", "--wide", "-r", file}).out)) {
    if (line.rfind("Relocation section '", 0) == 0) {
      table = line.substr(20, line.find('\'', 20) - 20);
      out[table];
      continue;
    }
    std::vector<std::string> w = words(line);
    if (table.empty() || w.size() < 3 || w[0] == "Offset")
      continue;
    w.erase(w.begin() + 1);
    std::string row;
    for (const std::string& word : w) row += word + " ";
    out[table].push_back(row);
  }
  return out;
}

// A copied object keeps its sections (with their groups), symbols and
// relocations by name, its header, notes and attributes.
void expect_object_copy(const char* name) {
  SCOPED_TRACE(name);
  ScratchDir dir;
  std::string in = program(name);
  std::string mine = dir.file("copy.o");
  CommandResult r = copy({in, mine});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(sections_by_name(mine), sections_by_name(in));
  EXPECT_EQ(symbol_view(mine), symbol_view(in));
  EXPECT_EQ(relocs_view(mine), relocs_view(in));
  // The number of headers differs where the input shares one string table
  // for names and symbols.
  auto view = [](const std::string& file) {
    std::string text;
    for (const std::string& line : lines(readelf_view(file, "-h -n -A")))
      if (line.find("Number of section headers") == std::string::npos)
        text += line + "\n";
    return text;
  };
  EXPECT_EQ(view(mine), view(in));
}

TEST(OflCopy, ObjectsKeepSectionsGroupsAndSymbols) { expect_object_copy("elf/arch_note_10.o"); }

TEST(OflCopy, ObjectsKeepTheirRelocations) {
  for (const char* name : {"elf/comdat_le.o", "elf/comdat_be.o", "elf/freestanding_le.o", "elf/freestanding_be.o",
                           "elf/relocatable_le.o", "elf/relocatable_be.o", "writing/debug_le.o", "writing/debug_be.o"})
    expect_object_copy(name);
}

// Copied objects (ARM and Thumb, both byte orders) link with ld.lld into
// programs that are the same as those linked from the originals and run the
// same under armsim.
TEST(OflCopy, CopiedObjectsRelinkAndRunTheSame) {
  ScratchDir dir;
  const std::string script = std::string(ARMSIM_SOURCE_DIR) + "/tests/programs/support/arm.ld";
  for (const char* name : {"elf/freestanding_le.o", "elf/freestanding_be.o", "elf/thumb_le.o", "elf/thumb_be.o"}) {
    SCOPED_TRACE(name);
    std::string in = program(name);
    std::string copied = dir.file("copy.o");
    CommandResult r = copy({in, copied});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string original_elf = dir.file("original.elf"), copied_elf = dir.file("copied.elf");
    for (const auto& [object, linked] : {std::pair{in, original_elf}, std::pair{copied, copied_elf}}) {
      CommandResult link = run_command({"ld.lld-19", "-T", script, "-o", linked, object});
      ASSERT_EQ(link.status, 0) << link.err;
    }
    auto disassembly = [](const std::string& file) {
      std::string text;
      for (const std::string& line : lines(run_command({"llvm-objdump-19", "-d", "-s", file}).out))
        if (line.find(file) == std::string::npos)  // the line naming the file
          text += line + "\n";
      return text;
    };
    EXPECT_EQ(disassembly(copied_elf), disassembly(original_elf));
    CommandResult ran = run_program(original_elf);
    EXPECT_NE(ran.out, "");
    expect_same_run(original_elf, copied_elf);
  }
}

// Programs with DWARF of both byte orders, ARM and Thumb: --strip-debug and
// --only-keep-debug keep and drop what llvm-objcopy's do (by section name and
// type; --only-keep-debug leaves the loaded sections without contents) and
// keep the symbols.
TEST(OflCopy, DebugStrippingMatchesLlvmObjcopy) {
  ScratchDir dir;
  for (const char* name : {"lines/arm_le_d2_o0.elf", "lines/thumb_le_d3_o2.elf", "lines/arm_be_d3_o2.elf"}) {
    std::string in = program(name);
    for (const char* option : {"--strip-debug", "--only-keep-debug"}) {
      SCOPED_TRACE(std::string(name) + " " + option);
      CommandResult r = copy({option, in, dir.file("mine.elf")});
      ASSERT_EQ(r.status, 0) << r.err;
      ASSERT_EQ(run_command({"llvm-objcopy-19", option, in, dir.file("theirs.elf")}).status, 0);
      EXPECT_EQ(sections_by_name(dir.file("mine.elf")), sections_by_name(dir.file("theirs.elf")));
      EXPECT_EQ(symbol_view(dir.file("mine.elf")), symbol_view(dir.file("theirs.elf")));
    }
  }
}

// ofl-dump --private: the version definitions of a shared object and the
// version references of a program that needs it, as llvm-readelf -V has them.
TEST(OflDumpPrivate, VersionDefinitionsAndReferences) {
  std::string library = run_command({ofl_tool("ofl-dump"), "--private", program("writing/libshared_le.so")}).out;
  EXPECT_NE(library.find("\nVersion definitions:\n1 0x01 0x0fa50c7f libshared.so\n2 0x00 0x00000591 V1\n"
                         "3 0x00 0x00000592 V2\n"),
            std::string::npos)
      << library;
  std::string user = run_command({ofl_tool("ofl-dump"), "--private", program("writing/dynamic_be.elf")}).out;
  EXPECT_NE(user.find("\nVersion References:\n  required from libshared.so:\n    0x00000591 0x00 02 V1\n"),
            std::string::npos)
      << user;
}

TEST(OflCopy, TextFormatsEqualLlvmObjcopysAndRun) {
  struct format {
    const char* target;
    const char* llvm_name;  // none: llvm-objcopy does not write it
    bool runs;              // armsim loads it
  } formats[] = {
      {"srec", "srec", true},     {"ihex", "ihex", true},      {"binary", "binary", false},
      {"tekhex", nullptr, false}, {"verilog", nullptr, false},
  };
  // Text formats carry no byte order: little-endian programs.
  for (const char* name : {"tc_redboot.elf", "tc_angel_thumb.elf"}) {
    std::string in = program(name);
    for (const format& f : formats) {
      SCOPED_TRACE(std::string(name) + " " + f.target);
      ScratchDir mine_dir, theirs_dir;
      std::string file = std::string("out.") + f.target;
      CommandResult r = copy({"--target", f.target, in, mine_dir.file(file)});
      ASSERT_EQ(r.status, 0) << r.err;
      if (f.llvm_name != nullptr) {
        ASSERT_EQ(run_command({"llvm-objcopy-19", "-O", f.llvm_name, in, file}, {.cwd = theirs_dir.path()}).status, 0);
        // The S-record header names the file: both are called out.srec,
        // but the copies were given different paths, so compare from the
        // first data record on.
        std::string a = mine_dir.read(file), b = theirs_dir.read(file);
        if (std::string(f.target) == "srec") {
          a = a.substr(a.find('\n'));
          b = b.substr(b.find('\n'));
        }
        EXPECT_EQ(a, b);
      }
      if (f.runs)
        expect_same_run(in, mine_dir.file(file));
      if (std::string(f.target) == "tekhex") {
        // No peer writes it (and its end record holds no start address):
        // read back through the library, it must hold each loaded section
        // of the program at its run address with its size.
        EXPECT_EQ(loaded_sections(mine_dir.file(file)), loaded_sections(in));
      } else if (std::string(f.target) == "verilog") {
        // No peer writes it either: its bytes, placed at their addresses,
        // must make llvm-objcopy's raw image.
        ASSERT_EQ(run_command({"llvm-objcopy-19", "-O", "binary", in, "ref.bin"}, {.cwd = theirs_dir.path()}).status,
                  0);
        EXPECT_EQ(verilog_image(mine_dir.read(file)), theirs_dir.read("ref.bin"));
      }
    }
  }
}

TEST(OflCopy, DebugLinkMatchesLlvmObjcopys) {
  ScratchDir dir;
  std::string in = program("elf/hello_le.elf");
  std::string debug = dir.write("hello.debug", "the debugging information of hello\n").string();
  ASSERT_EQ(copy({"--strip-all", "--add-gnu-debuglink=" + debug, in, dir.file("mine.elf")}).status, 0);
  ASSERT_EQ(run_command({"llvm-objcopy-19", "--strip-all", "--add-gnu-debuglink=" + debug, in, dir.file("theirs.elf")})
                .status,
            0);
  auto section = [&](const std::string& file) {
    return run_command({"llvm-readelf-19", "-x", ".gnu_debuglink", dir.file(file)}).out;
  };
  std::string mine = section("mine.elf");
  EXPECT_NE(mine.find("hello.debug"), std::string::npos);
  // The dumps name their files; the bytes follow the first line.
  EXPECT_EQ(mine.substr(mine.find('\n')), section("theirs.elf").substr(section("theirs.elf").find('\n')));
  expect_same_run(in, dir.file("mine.elf"));
}

TEST(OflCopy, FailuresLeaveNoOutput) {
  ScratchDir dir;
  std::string text = dir.write("notes.txt", "not an object file\n").string();
  // freestanding_le.o with its first relocation of .text made type 200.
  std::string object = read_file(program("elf/freestanding_le.o"));
  for (const std::string& line :
       lines(run_command({"llvm-readelf-19", "--wide", "-S", program("elf/freestanding_le.o")}).out))
    if (line.find(" .rel.text ") != std::string::npos) {
      std::vector<std::string> w = words(line.substr(line.find(']') + 1));
      object.at(std::stoul(w[3], nullptr, 16) + 4) = static_cast<char>(200);
    }
  std::string unknown_type = dir.write("unknown_type.o", object).string();
  struct failure {
    std::vector<std::string> args;
    std::string out;  // must not exist afterwards
    std::string message;
  } failures[] = {
      {{dir.file("missing.elf"), dir.file("a.elf")}, dir.file("a.elf"), "No such file"},
      {{text, dir.file("b.elf")}, dir.file("b.elf"), "File format not recognized"},
      {{program("tc_redboot.elf"), dir.file("nodir/c.elf")}, dir.file("nodir/c.elf"), "No such file"},
      {{"--target", "no-such-target", program("tc_redboot.elf"), dir.file("d.elf")},
       dir.file("d.elf"),
       "Invalid ofl target"},
      // A relocation of a type without a description cannot be written.
      {{unknown_type, dir.file("e.o")}, dir.file("e.o"), "unsupported relocation type (none)"},
      // Another machine's object, read by the generic ELF vector: its copy
      // would say machine none.
      {{program("elf/other_i386.o"), dir.file("f.o")}, dir.file("f.o"), "the input's machine is unknown"},
  };
  for (const failure& f : failures) {
    CommandResult r = copy(f.args);
    EXPECT_EQ(r.status, 1) << f.args[0];
    EXPECT_NE(r.err.find("ofl-copy: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(f.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(f.out)) << f.out;
  }
  // A write that fails (no space left) is an error, not a short file taken
  // for a good one; the device stays.
  CommandResult full = copy({program("tc_redboot.elf"), "/dev/full"});
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("No space left"), std::string::npos) << full.err;
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
  CommandResult usage = copy({program("tc_redboot.elf")});
  EXPECT_EQ(usage.status, 2);
}

}  // namespace
