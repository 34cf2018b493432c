// ARM dynamic links made by ofl-link from position-independent objects,
// against ld.lld-19's from the same inputs: a shared object and a program
// using ld.lld's shared object get the same dynamic relocations (types and
// symbols), PLT entries that each reach the GOT slot of their JUMP_SLOT
// relocation, slots that start out at the PLT header, the header's
// displacement word, Thumb entries where a Thumb caller has no BLX, calls
// that go through the entries and data words that name the copied
// variable; ld.lld and ofl-link link a program against ofl-link's shared
// object. No dynamic loader runs here, so the checks are structural.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/run_command.h"

using namespace armsim_test;

namespace {

std::string fixture(const std::string& name) { return std::string(ARM_PROGRAM_DIR) + "/link/" + name; }

std::vector<std::string> lines(const std::string& text) { return nonempty_lines(text); }

struct dynamic_reloc {
  std::string section;  // the relocation section
  uint32_t offset;
  std::string type;
  std::string symbol;  // without its version
  int64_t addend;      // RELA only
};

// llvm-readelf -r: every relocation of every relocation section, "offset
// info type [value name [+|- addend]]" (RELA without a symbol: the addend
// alone).
std::vector<dynamic_reloc> dynamic_relocs(const std::string& file) {
  CommandResult r = run_command({"llvm-readelf-19", "-r", file});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<dynamic_reloc> out;
  std::string section;
  for (const std::string& line : lines(r.out)) {
    if (line.rfind("Relocation section '", 0) == 0) {
      section = line.substr(20, line.find('\'', 20) - 20);
      continue;
    }
    std::istringstream fields(line);
    std::string offset, info, type;
    if (!(fields >> offset >> info >> type) || type.rfind("R_ARM_", 0) != 0)
      continue;
    std::vector<std::string> rest;
    for (std::string word; fields >> word;) rest.push_back(word);
    dynamic_reloc d{section, static_cast<uint32_t>(std::stoul(offset, nullptr, 16)), type, "", 0};
    if (rest.size() == 1)
      d.addend = std::stoll(rest[0], nullptr, 16);
    if (rest.size() >= 2)
      d.symbol = rest[1].substr(0, rest[1].find('@'));
    if (rest.size() >= 4)
      d.addend = (rest[2] == "-" ? -1 : 1) * std::stoll(rest[3], nullptr, 16);
    out.push_back(d);
  }
  return out;
}

std::vector<std::string> kinds(const std::vector<dynamic_reloc>& relocs) {
  std::vector<std::string> out;
  for (const dynamic_reloc& r : relocs) out.push_back(r.type + " " + r.symbol);
  std::sort(out.begin(), out.end());
  return out;
}

struct section_info {
  uint32_t index = 0, address = 0, offset = 0, size = 0;
  std::string type;
};

std::map<std::string, section_info> sections_of(const std::string& file) {
  CommandResult r = run_command({"llvm-readelf-19", "-S", "--wide", file});
  EXPECT_EQ(r.status, 0) << r.err;
  std::map<std::string, section_info> out;
  for (const std::string& line : lines(r.out)) {
    size_t open = line.find('['), close = line.find(']');
    if (open == std::string::npos || close == std::string::npos)
      continue;
    std::istringstream fields(line.substr(close + 1));
    std::string name, type, address, offset, size;
    if (fields >> name >> type >> address >> offset >> size && address.size() == 8)
      out[name] = {static_cast<uint32_t>(std::stoul(line.substr(open + 1, close - open - 1))),
                   static_cast<uint32_t>(std::stoul(address, nullptr, 16)),
                   static_cast<uint32_t>(std::stoul(offset, nullptr, 16)),
                   static_cast<uint32_t>(std::stoul(size, nullptr, 16)), type};
  }
  return out;
}

struct segment {
  std::string type;
  uint32_t offset = 0, vaddr = 0, paddr = 0, filesz = 0, memsz = 0;
};

// llvm-readelf -l: the program headers in order.
std::vector<segment> segments_of(const std::string& file) {
  CommandResult r = run_command({"llvm-readelf-19", "-l", "--wide", file});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<segment> out;
  for (const std::string& line : lines(r.out)) {
    std::istringstream fields(line);
    segment s;
    std::string offset, vaddr, paddr, filesz, memsz;
    if (!(fields >> s.type >> offset >> vaddr >> paddr >> filesz >> memsz) || offset.rfind("0x", 0) != 0 ||
        memsz.rfind("0x", 0) != 0)
      continue;
    s.offset = static_cast<uint32_t>(std::stoul(offset, nullptr, 16));
    s.vaddr = static_cast<uint32_t>(std::stoul(vaddr, nullptr, 16));
    s.paddr = static_cast<uint32_t>(std::stoul(paddr, nullptr, 16));
    s.filesz = static_cast<uint32_t>(std::stoul(filesz, nullptr, 16));
    s.memsz = static_cast<uint32_t>(std::stoul(memsz, nullptr, 16));
    out.push_back(s);
  }
  return out;
}

// What a loader needs of the headers: PT_PHDR (the program headers, at
// file offset 52) and PT_INTERP each lie inside a PT_LOAD, at the same
// distance from its start in the file, in virtual and in physical memory.
// Answers how many of each there are, PHDR first.
std::pair<int, int> check_mapped_headers(const std::string& file) {
  std::vector<segment> segments = segments_of(file);
  int phdrs = 0, interps = 0;
  for (const segment& s : segments) {
    if (s.type != "PHDR" && s.type != "INTERP")
      continue;
    ++(s.type == "PHDR" ? phdrs : interps);
    EXPECT_NE(s.filesz, 0u) << file << " " << s.type;
    if (s.type == "PHDR") {
      EXPECT_EQ(s.offset, 52u) << file;
      EXPECT_EQ(s.filesz, 32 * segments.size()) << file;
    }
    bool mapped = false;
    for (const segment& load : segments)
      mapped = mapped ||
               (load.type == "LOAD" && s.offset >= load.offset && s.offset + s.filesz <= load.offset + load.filesz &&
                s.vaddr - load.vaddr == s.offset - load.offset && s.paddr - load.paddr == s.offset - load.offset);
    EXPECT_TRUE(mapped) << file << ": " << s.type << " at offset 0x" << std::hex << s.offset << " vaddr 0x" << s.vaddr
                        << " paddr 0x" << s.paddr << " lies in no LOAD";
  }
  return {phdrs, interps};
}

// The output section that holds ".got.plt": its own, or ".got" when the
// layout puts the PLT's reserved words at the start of ".got".
std::string got_plt_name(const std::map<std::string, section_info>& sections) {
  return sections.count(".got.plt") ? ".got.plt" : ".got";
}

// The words of a section by address, little-endian unless said otherwise.
std::map<uint32_t, uint32_t> words_of(const std::string& file, const std::string& section, bool big = false) {
  CommandResult r = run_command({"llvm-objdump-19", "-s", "-j", section, file});
  EXPECT_EQ(r.status, 0) << r.err;
  std::map<uint32_t, uint32_t> out;
  for (const std::string& line : lines(r.out)) {
    if (line.size() < 2 || line[0] != ' ')
      continue;
    std::istringstream fields(line);
    std::string address, word;
    fields >> address;
    uint32_t at = static_cast<uint32_t>(std::stoul(address, nullptr, 16));
    for (int i = 0;
         i < 4 && fields >> word && word.size() == 8 && word.find_first_not_of("0123456789abcdef") == std::string::npos;
         ++i, at += 4)
      out[at] = static_cast<uint32_t>(
          std::stoul(big ? word : word.substr(6, 2) + word.substr(4, 2) + word.substr(2, 2) + word.substr(0, 2),
                     nullptr, 16));
  }
  return out;
}

// The PLT of a plain ARM link: the header (push lr, load the displacement,
// add pc, jump through the third reserved word) whose displacement reaches
// ".got.plt", reserved word 0 holding ".dynamic"'s address, and for each
// JUMP_SLOT relocation an ADD/ADD/LDR entry that reaches its slot, a slot
// that starts out at the header. Data words are in the output's byte order,
// code words in the order its code is stored (little-endian in BE8 images).
// Answers the entries' addresses by symbol.
std::map<std::string, uint32_t> check_plt(const std::string& file, const std::vector<dynamic_reloc>& relocs,
                                          bool big_data = false, bool big_code = false) {
  std::map<std::string, uint32_t> entries;
  std::map<std::string, section_info> sections = sections_of(file);
  EXPECT_TRUE(sections.count(".plt") && sections.count(got_plt_name(sections)) && sections.count(".dynamic")) << file;
  section_info plt = sections[".plt"], got_plt = sections[got_plt_name(sections)];
  std::map<uint32_t, uint32_t> code = words_of(file, ".plt", big_code);
  std::map<uint32_t, uint32_t> slots = words_of(file, got_plt_name(sections), big_data);
  EXPECT_EQ(code[plt.address], 0xe52de004u);
  EXPECT_EQ(words_of(file, ".plt", big_data)[plt.address + 16], got_plt.address - plt.address - 16);
  EXPECT_EQ(slots[got_plt.address], sections[".dynamic"].address) << "reserved word 0";
  std::map<uint32_t, uint32_t> entry_of_slot;
  for (uint32_t at = plt.address + 20; at + 12 <= plt.address + plt.size; at += 4) {
    uint32_t add1 = code[at], add2 = code[at + 4], ldr = code[at + 8];
    if ((add1 & 0xffffff00) != 0xe28fc600 || (add2 & 0xffffff00) != 0xe28cca00 || (ldr & 0xfffff000) != 0xe5bcf000)
      continue;
    uint32_t slot = at + 8 + ((add1 & 0xff) << 20) + ((add2 & 0xff) << 12) + (ldr & 0xfff);
    entry_of_slot[slot] = at;
  }
  size_t jump_slots = 0;
  for (const dynamic_reloc& r : relocs) {
    if (r.type != "R_ARM_JUMP_SLOT")
      continue;
    ++jump_slots;
    EXPECT_EQ(entry_of_slot.count(r.offset), 1u) << r.symbol << " has an entry reaching its slot";
    EXPECT_EQ(slots[r.offset], plt.address) << r.symbol;
    entries[r.symbol] = entry_of_slot[r.offset];
  }
  EXPECT_EQ(entry_of_slot.size(), jump_slots);
  return entries;
}

std::string hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

class ArmSharedObject : public ::testing::TestWithParam<std::string> {
 protected:
  std::string lib(const std::string& part) { return fixture("dso_" + GetParam() + "_" + part); }
};

TEST_P(ArmSharedObject, DynamicRelocationsAreLdLldsAndThePltReachesItsSlots) {
  ScratchDir dir;
  std::string out = dir.file("libdso.so");
  CommandResult linked =
      run_command({ofl_tool("ofl-link"), "-shared", "--soname=libdso.so", "-o", out, lib("lib.o"), lib("thumb.o")});
  ASSERT_EQ(linked.status, 0) << linked.err;

  std::vector<dynamic_reloc> ours = dynamic_relocs(out);
  EXPECT_EQ(kinds(ours), kinds(dynamic_relocs(lib("lib.lld.so"))));
  std::map<std::string, uint32_t> entries = check_plt(out, ours);
  EXPECT_EQ(entries.size(), 2u) << "host_value and __tls_get_addr";

  // Mapping symbols of ".plt": the header's code and data, code at the first
  // entry; a Thumb caller without BLX (ARMv4T) goes through "BX pc; NOP"
  // in front of its entry, marked as Thumb code, the entry itself as ARM.
  section_info plt_section = sections_of(out)[".plt"];
  uint32_t plt = plt_section.address;
  std::map<uint32_t, std::string> marks;  // in .plt
  CommandResult symbols = run_command({"llvm-readelf-19", "-s", "--wide", out});
  for (const std::string& line : lines(symbols.out)) {
    std::istringstream fields(line);
    std::string num, value, size, type, bind, vis, ndx, name;
    if (!(fields >> num >> value >> size >> type >> bind >> vis >> ndx >> name) || name.size() != 2 || name[0] != '$')
      continue;
    uint32_t at = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
    if (at >= plt && at < plt + plt_section.size)
      marks[at] = name;
  }
  EXPECT_EQ(marks[plt], "$a");
  EXPECT_EQ(marks[plt + 16], "$d") << "the header's word";
  EXPECT_TRUE(marks[plt + 20] == "$a" || marks[plt + 20] == "$t") << "the first entry";
  bool thumb_entry = GetParam() == "armv4t";
  if (thumb_entry) {
    EXPECT_EQ(marks[entries["host_value"] - 4], "$t");
    EXPECT_EQ(marks[entries["host_value"]], "$a");
  }
  EXPECT_EQ(std::count_if(marks.begin(), marks.end(), [](const auto& m) { return m.second == "$t"; }),
            thumb_entry ? 1 : 0);
  CommandResult code_text = run_command({"llvm-objdump-19", "-d", "-j", ".plt", out});
  EXPECT_EQ(code_text.out.find("4778         \tbx\tpc") != std::string::npos, thumb_entry) << code_text.out;

  // The exported Thumb function: with BLX its Thumb address; without BLX
  // (ARMv4T, where a call through the PLT's "ldr pc" cannot change state)
  // ARM glue that branches to the Thumb code, kept as __real_lib_thumb.
  auto value_of = [&](const char* option, const std::string& name) {
    CommandResult table = run_command({"llvm-readelf-19", option, "--wide", out});
    for (const std::string& line : lines(table.out)) {
      std::istringstream fields(line);
      std::string num, value, size, type, bind, vis, ndx, symbol;
      if (fields >> num >> value >> size >> type >> bind >> vis >> ndx >> symbol && symbol == name)
        return static_cast<uint32_t>(std::stoul(value, nullptr, 16));
    }
    ADD_FAILURE() << name << " not in " << option;
    return 0u;
  };
  uint32_t exported = value_of("--dyn-syms", "lib_thumb");
  if (GetParam() == "armv4t") {
    uint32_t real = value_of("-s", "__real_lib_thumb");
    EXPECT_EQ(real & 1, 1u);
    std::map<uint32_t, uint32_t> text = words_of(out, ".text");
    EXPECT_EQ(text[exported], 0xe59fc004u) << "ldr r12, [pc, #4]";
    EXPECT_EQ(text[exported + 4], 0xe08cc00fu) << "add r12, r12, pc";
    EXPECT_EQ(text[exported + 8], 0xe12fff1cu) << "bx r12";
    EXPECT_EQ(text[exported + 12] + exported + 12, real);
  } else {
    EXPECT_EQ(exported & 1, 1u) << "the Thumb function itself";
  }

  // ld.lld links a program against it: the program copies the library's
  // variable and calls its functions through its own PLT.
  std::string program = dir.file("main.elf");
  CommandResult lld = run_command({"ld.lld-19", "--dynamic-linker", "/usr/lib/ld.so.1", "--allow-shlib-undefined", "-o",
                                   program, lib("main.o"), out});
  ASSERT_EQ(lld.status, 0) << lld.err;
  EXPECT_EQ(kinds(dynamic_relocs(program)), kinds(dynamic_relocs(lib("main.lld.elf"))));
  // And so does ofl-link, with a PLT of its own reaching its slots.
  CommandResult ours_linked =
      run_command({ofl_tool("ofl-link"), "--allow-shlib-undefined", "-o", program, lib("main.o"), out});
  ASSERT_EQ(ours_linked.status, 0) << ours_linked.err;
  std::vector<dynamic_reloc> program_relocs = dynamic_relocs(program);
  EXPECT_EQ(kinds(program_relocs), kinds(dynamic_relocs(lib("main.lld.elf"))));
  EXPECT_EQ(check_plt(program, program_relocs).size(), 2u);
  // Without --dynamic-linker the program has no interpreter: no INTERP
  // segment (as ld.lld's), and so no PHDR either.
  EXPECT_EQ(check_mapped_headers(program), std::make_pair(0, 0));
}

// The reverse: a program linked by ofl-link against ld.lld's shared
// object. Its calls go through PLT entries of its own, the library's
// variable is copied into ".dynbss" by R_ARM_COPY and the program's words
// naming it hold the copy's address, as ld.lld's do.
TEST_P(ArmSharedObject, ProgramAgainstLdLldsObjectCopiesAndCallsThroughThePlt) {
  ScratchDir dir;
  std::string out = dir.file("main.elf");
  CommandResult linked = run_command({ofl_tool("ofl-link"), "--dynamic-linker", "/usr/lib/ld.so.1",
                                      "--allow-shlib-undefined", "-o", out, lib("main.o"), lib("lib.lld.so")});
  ASSERT_EQ(linked.status, 0) << linked.err;
  std::string theirs = lib("main.lld.elf");
  // The interpreter's name and the program headers are mapped, as ld.lld's.
  EXPECT_EQ(check_mapped_headers(theirs), std::make_pair(1, 1));
  EXPECT_EQ(check_mapped_headers(out), std::make_pair(1, 1));
  // Code placed at the page's start leaves the headers no room in its
  // segment: the link fails rather than write a PHDR that nothing maps.
  std::string crowded = dir.file("crowded.elf");
  CommandResult refused =
      run_command({ofl_tool("ofl-link"), "--dynamic-linker", "/usr/lib/ld.so.1", "--allow-shlib-undefined",
                   "--section-start=.text=0x8000", "-o", crowded, lib("main.o"), lib("lib.lld.so")});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("PHDR segment not covered by LOAD segment"), std::string::npos) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(crowded));

  std::vector<dynamic_reloc> ours = dynamic_relocs(out);
  EXPECT_EQ(kinds(ours), kinds(dynamic_relocs(theirs)));
  std::map<std::string, uint32_t> entries = check_plt(out, ours);
  EXPECT_EQ(entries.size(), 2u) << "lib_call and lib_thumb";

  // Every branch out of the program's code reaches an entry, and the
  // entries that ld.lld's calls reach are those of the same symbols.
  auto branch_targets = [](const std::string& file) {
    CommandResult text = run_command({"llvm-objdump-19", "-d", "-j", ".text", file});
    EXPECT_EQ(text.status, 0) << text.err;
    std::vector<uint32_t> targets;
    for (const std::string& line : lines(text.out)) {
      size_t at = line.find("\tbl\t0x");
      if (at == std::string::npos)
        at = line.find("\tb\t0x");
      if (at != std::string::npos)
        targets.push_back(static_cast<uint32_t>(std::stoul(line.substr(line.find("0x", at)), nullptr, 16)));
    }
    return targets;
  };
  auto symbol_of_entry = [](const std::map<std::string, uint32_t>& entries, uint32_t target) {
    for (const auto& [symbol, address] : entries)
      if (address == target)
        return symbol;
    return std::string("(no entry)");
  };
  std::vector<std::string> our_calls, their_calls;
  for (uint32_t target : branch_targets(out)) our_calls.push_back(symbol_of_entry(entries, target));
  // ld.lld's entries are 16 bytes after a 32-byte header, in JUMP_SLOT order.
  std::map<std::string, uint32_t> their_entries;
  uint32_t their_plt = sections_of(theirs)[".plt"].address, index = 0;
  for (const dynamic_reloc& r : dynamic_relocs(theirs))
    if (r.type == "R_ARM_JUMP_SLOT")
      their_entries[r.symbol] = their_plt + 32 + 16 * index++;
  for (uint32_t target : branch_targets(theirs)) their_calls.push_back(symbol_of_entry(their_entries, target));
  EXPECT_EQ(our_calls.size(), 4u) << "two calls each in main and _start";
  EXPECT_EQ(our_calls, their_calls);
  EXPECT_EQ(std::count(our_calls.begin(), our_calls.end(), "(no entry)"), 0);

  // The copy: in ".dynbss", the variable's size, named by the code's words.
  auto copy_of = [](const std::vector<dynamic_reloc>& relocs) {
    for (const dynamic_reloc& r : relocs)
      if (r.type == "R_ARM_COPY")
        return r.offset;
    return 0u;
  };
  uint32_t copy = copy_of(ours);
  section_info dynbss = sections_of(out)[".dynbss"];
  EXPECT_TRUE(copy >= dynbss.address && copy + 4 <= dynbss.address + dynbss.size) << std::hex << copy;
  auto words_naming = [](const std::string& file, uint32_t address) {
    CommandResult text = run_command({"llvm-objdump-19", "-d", "-j", ".text", file});
    std::string word = ".word\t0x" + hex8(address);
    size_t count = 0;
    for (size_t at = text.out.find(word); at != std::string::npos; at = text.out.find(word, at + 1)) ++count;
    return count;
  };
  EXPECT_EQ(words_naming(out, copy), words_naming(theirs, copy_of(dynamic_relocs(theirs))));
  EXPECT_GT(words_naming(out, copy), 0u);
}

INSTANTIATE_TEST_SUITE_P(OflLink, ArmSharedObject, ::testing::Values("armv5te", "armv4t"));

// Big-endian shared objects: BE32 (code and data big-endian) and BE8 (code
// stored little-endian, data big-endian) with the same dynamic relocations
// as ld.lld's, and PLT code and data words each in their own order.
TEST(ArmSharedObjectBigEndian, Be32AndBe8) {
  for (bool be8 : {false, true}) {
    SCOPED_TRACE(be8 ? "BE8" : "BE32");
    ScratchDir dir;
    std::string out = dir.file("libdso.so");
    std::vector<std::string> argv{
        ofl_tool("ofl-link"),          "-shared", "--soname=libdso.so", "-o", out, fixture("dso_armv6eb_lib.o"),
        fixture("dso_armv6eb_thumb.o")};
    if (be8)
      argv.push_back("--be8");
    CommandResult linked = run_command(argv);
    ASSERT_EQ(linked.status, 0) << linked.err;
    std::vector<dynamic_reloc> ours = dynamic_relocs(out);
    EXPECT_EQ(kinds(ours),
              kinds(dynamic_relocs(fixture(be8 ? "dso_armv6eb_lib.be8.lld.so" : "dso_armv6eb_lib.lld.so"))));
    EXPECT_EQ(check_plt(out, ours, true, !be8).size(), 2u);
  }
}

std::vector<uint32_t> values_of(const std::map<uint32_t, uint32_t>& words) {
  std::vector<uint32_t> out;
  for (const auto& [address, word] : words) out.push_back(word);
  return out;
}

// A program word naming a shared object's variable of no size cannot be
// given a copy: the link says so and fails, as ld.lld's does.
TEST(ArmCopyRelocation, ZeroSizeVariableIsNotCopied) {
  ScratchDir dir;
  std::string out = dir.file("program");
  CommandResult linked =
      run_command({ofl_tool("ofl-link"), "-o", out, fixture("zero_size_use.o"), fixture("zero_size.lld.so")});
  EXPECT_NE(linked.status, 0);
  EXPECT_NE(linked.err.find("dynamic variable `zero_var' is zero size"), std::string::npos) << linked.err;
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_NE(run_command({"ld.lld-19", "-o", out, fixture("zero_size_use.o"), fixture("zero_size.lld.so")}).status, 0);
}

// A shared input's reference that nothing in a program's link defines
// (the library's __tls_get_addr): reported, and an error only with
// --no-allow-shlib-undefined (ld.lld makes it one by default); a shared
// object defining it settles it.
TEST(ArmSharedInputReferences, ReportedAsAllowShlibUndefinedSays) {
  struct row {
    std::vector<std::string> args;
    int status;
    bool reported;
  };
  const row rows[] = {
      {{}, 0, true},
      {{"--allow-shlib-undefined"}, 0, false},
      {{"--no-allow-shlib-undefined"}, 1, true},
      {{"--no-allow-shlib-undefined", fixture("dso_host.lld.so")}, 0, false},
  };
  ScratchDir dir;
  for (const row& r : rows) {
    std::string out = dir.file("program");
    std::filesystem::remove(out);
    std::vector<std::string> argv{ofl_tool("ofl-link"), "-o", out, fixture("dso_armv5te_main.o"),
                                  fixture("dso_armv5te_lib.lld.so")};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    CommandResult linked = run_command(argv);
    std::string what = r.args.empty() ? "(default)" : r.args[0] + (r.args.size() > 1 ? " + host" : "");
    EXPECT_EQ(linked.status, r.status) << what << ": " << linked.err;
    EXPECT_EQ(linked.err.find("dso_armv5te_lib.lld.so: undefined reference to `__tls_get_addr'") != std::string::npos,
              r.reported)
        << what << ": " << linked.err;
    EXPECT_EQ(std::filesystem::exists(out), r.status == 0) << what;
  }
}

// The sections of gc_refs.o a linker reports with --print-gc-sections, by
// name: ofl-link's "Removing unused section 'NAME' in file 'FILE'", ld.lld's
// "removing unused section FILE:(NAME)". Any other input named is kept as
// "FILE:NAME" so that it shows in a comparison.
std::set<std::string> removed_sections(const std::string& report) {
  std::set<std::string> out;
  for (const std::string& line : lines(report)) {
    size_t ours = line.find("Removing unused section '"), theirs = line.find("removing unused section ");
    std::string name, file;
    if (ours != std::string::npos) {
      size_t name_at = ours + 25, name_end = line.find("' in file '", name_at);
      name = line.substr(name_at, name_end - name_at);
      file = line.substr(name_end + 11, line.size() - name_end - 12);
    } else if (theirs != std::string::npos) {
      size_t file_at = theirs + 24, open = line.rfind(":(");
      file = line.substr(file_at, open - file_at);
      name = line.substr(open + 2, line.size() - open - 3);
    } else {
      continue;
    }
    out.insert(file == fixture("gc_refs.o") ? name : file + ":" + name);
  }
  return out;
}

// A shared object under section garbage collection: the removed function's
// PLT call and GOT load leave no entries or relocations, as in ld.lld's, and
// the shared object's variable it named stays undefined in ".dynsym" (not
// an absolute definition at 0). What the output exports is kept though
// nothing in the link names it (the dynamic keep walk); what it does not
// export (hidden or static) and nothing names goes; both linkers remove the
// same sections, and no section of the shared input is reported removed.
TEST(ArmSharedObjectGc, RemovedCodeTakesItsEntriesAlong) {
  ScratchDir dir;
  std::string ours = dir.file("ours.so"), theirs = dir.file("theirs.so");
  CommandResult linked = run_command({ofl_tool("ofl-link"), "-shared", "--gc-sections", "--print-gc-sections", "-o",
                                      ours, fixture("gc_refs.o"), fixture("dso_host.lld.so")});
  ASSERT_EQ(linked.status, 0) << linked.err;
  CommandResult reference = run_command({"ld.lld-19", "-shared", "--gc-sections", "--print-gc-sections", "-o", theirs,
                                         fixture("gc_refs.o"), fixture("dso_host.lld.so")});
  ASSERT_EQ(reference.status, 0) << reference.err;
  std::vector<std::string> expected{"R_ARM_JUMP_SLOT host_other"};
  EXPECT_EQ(kinds(dynamic_relocs(ours)), expected);
  EXPECT_EQ(kinds(dynamic_relocs(theirs)), expected);
  CommandResult symbols = run_command({"llvm-readelf-19", "--dyn-syms", "--wide", ours});
  for (const std::string& line : lines(symbols.out))
    if (line.find(" host_") != std::string::npos)
      EXPECT_NE(line.find(" UND "), std::string::npos) << line;

  const std::set<std::string> removed{".text.unused_fn", ".ARM.exidx.text.unused_fn", ".text.local_fn",
                                      ".ARM.exidx.text.local_fn", ".data.local_table"};
  EXPECT_EQ(removed_sections(linked.err), removed);
  std::set<std::string> lld_removed = removed_sections(reference.out + reference.err);
  lld_removed.erase(".text");  // empty with -ffunction-sections; ld.lld also lists empty sections
  EXPECT_EQ(lld_removed, removed);
  for (const std::string& file : {ours, theirs}) {
    std::map<std::string, section_info> sections = sections_of(file);
    EXPECT_EQ(sections[".text"].size, 4u) << file;  // kept_fn alone
    EXPECT_EQ(sections[".data"].size, 16u) << file;  // exported_table alone
    std::map<std::string, std::string> defined;
    for (const std::string& line : lines(run_command({"llvm-readelf-19", "--dyn-syms", "--wide", file}).out)) {
      std::istringstream fields(line);
      std::string num, value, size, type, bind, vis, ndx, name;
      if (fields >> num >> value >> size >> type >> bind >> vis >> ndx >> name)
        defined[name] = ndx;
    }
    for (const char* name : {"kept_fn", "exported_table"}) {
      ASSERT_TRUE(defined.count(name) != 0) << file << " " << name;
      EXPECT_NE(defined[name], "UND") << file << " " << name;
    }
    for (const char* name : {"unused_fn", "local_fn", "local_table"})
      EXPECT_EQ(defined.count(name), 0u) << file << " " << name;
  }
}

// The GOT slots of an ofl-link output, without the PLT's part (three
// reserved words and a slot per JUMP_SLOT relocation) when the layout puts
// it at the start of ".got" (ld.lld keeps it in ".got.plt").
std::vector<uint32_t> got_slot_values(const std::string& file) {
  std::vector<uint32_t> slots = values_of(words_of(file, ".got"));
  if (sections_of(file).count(".got.plt") == 0 && slots.size() >= 3) {
    size_t plt_part = 3;
    for (const dynamic_reloc& r : dynamic_relocs(file)) plt_part += r.type == "R_ARM_JUMP_SLOT";
    slots.erase(slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(std::min(plt_part, slots.size())));
  }
  return slots;
}

// Dynamic relocations of one kind of access per row, in shared objects and
// programs: thread-local variables of each access model, and undefined weak
// references. The dynamic relocations that ofl-link writes are the expected
// ones and ld.lld's, and the GOT slots and the offset words in ".data" hold
// what ld.lld's hold (module 1 and block offsets in programs, addends of
// symbol-less relocations in shared objects, 0 for weak references). A
// local-exec access cannot be made in a shared object nor against a
// variable of a shared object: the link fails, as ld.lld's does.
TEST(ArmDynamicAccess, RelocationsOfEachKind) {
  struct row {
    const char* name;
    std::vector<std::string> inputs;
    bool shared;
    std::vector<std::string> relocs;  // sorted "type symbol"
    const char* failure;
  };
  const std::string dtpmod = "R_ARM_TLS_DTPMOD32 ", dtpoff = "R_ARM_TLS_DTPOFF32 ", tpoff = "R_ARM_TLS_TPOFF32 ";
  const row rows[] = {
      {"general dynamic, exported, shared", {"tls_gd_global.o"}, true, {dtpmod + "gd_var", dtpoff + "gd_var"}, nullptr},
      {"general dynamic, local, shared", {"tls_gd_local.o"}, true, {dtpmod}, nullptr},
      {"local dynamic, shared", {"tls_ld_local.o"}, true, {dtpmod}, nullptr},
      {"initial exec, exported, shared", {"tls_ie_global.o"}, true, {tpoff + "ie_var"}, nullptr},
      {"initial exec, local, shared", {"tls_ie_local.o"}, true, {tpoff}, nullptr},
      {"general dynamic, program", {"tls_gd_global.o"}, false, {}, nullptr},
      {"local dynamic, program", {"tls_ld_local.o"}, false, {}, nullptr},
      {"initial exec, program", {"tls_ie_global.o"}, false, {}, nullptr},
      {"local exec, program", {"tls_le_global.o"}, false, {}, nullptr},
      {"general dynamic, program using a shared object",
       {"tls_gd_use.o", "tls_defs.lld.so"},
       false,
       {dtpmod + "gd_var", dtpoff + "gd_var"},
       nullptr},
      {"initial exec, program using a shared object",
       {"tls_ie_use.o", "tls_defs.lld.so"},
       false,
       {tpoff + "ie_var"},
       nullptr},
      {"undefined weak, shared",
       {"weak_refs_pic.o"},
       true,
       {"R_ARM_GLOB_DAT maybe", "R_ARM_GLOB_DAT maybe_var", "R_ARM_JUMP_SLOT maybe"},
       nullptr},
      {"undefined weak, position-independent program",
       {"weak_refs_pic.o", "dso_host.lld.so"},
       false,
       {"R_ARM_GLOB_DAT maybe", "R_ARM_GLOB_DAT maybe_var", "R_ARM_JUMP_SLOT maybe"},
       nullptr},
      {"undefined weak, program", {"weak_refs.o", "dso_host.lld.so"}, false, {"R_ARM_JUMP_SLOT maybe"}, nullptr},
      {"local exec, shared",
       {"tls_le_local.o"},
       true,
       {},
       "(.data+0x0): dangerous relocation: R_ARM_TLS_LE32 relocation not permitted in shared object"},
      {"local exec, program using a shared object",
       {"tls_le_use.o", "tls_defs.lld.so"},
       false,
       {},
       "(.data+0x0): unresolvable R_ARM_TLS_LE32 relocation against symbol `le_a'"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ScratchDir dir;
    std::string ours = dir.file("ours"), theirs = dir.file("theirs");
    std::vector<std::string> argv{ofl_tool("ofl-link"), "-o", ours};
    std::vector<std::string> lld{"ld.lld-19", "-o", theirs};
    if (r.shared) {
      argv.push_back("-shared");
      lld.push_back("-shared");
    }
    for (const std::string& input : r.inputs) {
      argv.push_back(fixture(input));
      lld.push_back(fixture(input));
    }
    CommandResult linked = run_command(argv);
    CommandResult lld_linked = run_command(lld);
    if (r.failure != nullptr) {
      EXPECT_NE(linked.status, 0);
      EXPECT_NE(linked.err.find(r.failure), std::string::npos) << linked.err;
      EXPECT_EQ(linked.err.find("No error"), std::string::npos) << "the failure names its cause";
      EXPECT_FALSE(std::filesystem::exists(ours)) << "no output after a failed link";
      EXPECT_NE(lld_linked.status, 0);
      continue;
    }
    ASSERT_EQ(linked.status, 0) << linked.err;
    ASSERT_EQ(lld_linked.status, 0) << lld_linked.err;
    EXPECT_EQ(kinds(dynamic_relocs(ours)), r.relocs);
    EXPECT_EQ(kinds(dynamic_relocs(theirs)), r.relocs);
    std::vector<uint32_t> our_slots = got_slot_values(ours), their_slots = values_of(words_of(theirs, ".got"));
    std::sort(our_slots.begin(), our_slots.end());
    std::sort(their_slots.begin(), their_slots.end());
    EXPECT_EQ(our_slots, their_slots);
    EXPECT_EQ(values_of(words_of(ours, ".data")), values_of(words_of(theirs, ".data")));
  }
}

}  // namespace

namespace {

// The values of ".dynamic" by tag name and by tag as printed ("0x60000010";
// numeric values only).
std::map<std::string, uint32_t> dynamic_tags(const std::string& file) {
  CommandResult r = run_command({"llvm-readelf-19", "-d", file});
  EXPECT_EQ(r.status, 0) << r.err;
  std::map<std::string, uint32_t> out;
  for (const std::string& line : lines(r.out)) {
    std::istringstream fields(line);
    std::string tag, name, value;
    if (!(fields >> tag >> name >> value) || tag.rfind("0x", 0) != 0 || name.size() < 3 ||
        value.find_first_not_of("0123456789abcdefx") != std::string::npos)
      continue;
    out[name.substr(1, name.size() - 2)] = out[tag] = static_cast<uint32_t>(std::stoul(value, nullptr, 0));
  }
  return out;
}

std::vector<dynamic_reloc> in_section(const std::vector<dynamic_reloc>& relocs, const std::string& section) {
  std::vector<dynamic_reloc> out;
  for (const dynamic_reloc& r : relocs)
    if (r.section == section)
      out.push_back(r);
  return out;
}

// The branch target of the ARM BL/B word at an address.
uint32_t branch_target(const std::map<uint32_t, uint32_t>& code, uint32_t at) {
  uint32_t word = code.at(at);
  return at + 8 + (static_cast<uint32_t>(static_cast<int32_t>(word << 8) >> 8) << 2);
}

// The VxWorks flavour through `--target elf32-littlearm-vxworks`, with RELA
// inputs. A shared object: RELA dynamic relocations, no PLT header, 24-byte
// entries that load their slot's offset in ".got.plt" relative to the GOT
// base register and hold their relocation's offset, __GOTT_BASE__ made weak,
// _GLOBAL_OFFSET_TABLE_ kept in its section, the thread-local tags. A program using it: the
// header that jumps through the GOT's third word, entries that jump through
// their slot or branch back to the header, and ".rela.plt.unloaded" with
// the header's relocation and two for each entry, linked to the symbol
// table and ".plt"; relocations it keeps (--emit-relocs) against symbols
// only shared objects define are made relative to the program's sections.
TEST(ArmVxWorks, SharedObjectAndProgramPltsAreTheVxWorksForms) {
  ScratchDir dir;
  std::string lib = dir.file("libvx.so"), program = dir.file("vx.elf");
  CommandResult linked = run_command(
      {ofl_tool("ofl-link"), "--target", "elf32-littlearm-vxworks", "-shared", "-o", lib, fixture("vxworks_lib.o")});
  ASSERT_EQ(linked.status, 0) << linked.err;

  std::vector<dynamic_reloc> relocs = dynamic_relocs(lib);
  std::vector<std::string> expected{"R_ARM_ABS32 __GOTT_BASE__",   "R_ARM_ABS32 host_counter",
                                    "R_ARM_ABS32 lib_call",        "R_ARM_ABS32 lib_data",
                                    "R_ARM_GLOB_DAT host_counter", "R_ARM_JUMP_SLOT host_other",
                                    "R_ARM_JUMP_SLOT host_value"};
  EXPECT_EQ(kinds(relocs), expected);
  for (const dynamic_reloc& r : relocs) {
    EXPECT_EQ(r.section.rfind(".rela.", 0), 0u) << r.section;
    EXPECT_EQ(r.addend, r.symbol == "lib_data" ? 4 : 0) << r.type << " " << r.symbol;
  }
  std::map<std::string, section_info> sections = sections_of(lib);
  EXPECT_EQ(sections.count(".rela.plt.unloaded"), 0u);
  section_info plt = sections[".plt"], got_plt = sections[got_plt_name(sections)];
  std::map<uint32_t, uint32_t> code = words_of(lib, ".plt"), slots = words_of(lib, got_plt_name(sections));
  std::map<uint32_t, uint32_t> text = words_of(lib, ".text");
  EXPECT_EQ(slots[got_plt.address], sections[".dynamic"].address);
  std::vector<dynamic_reloc> jump_slots = in_section(relocs, ".rela.plt");
  ASSERT_EQ(jump_slots.size(), 2u);
  EXPECT_EQ(plt.size, 2u * 24);
  std::map<std::string, uint32_t> entry_of;
  for (uint32_t i = 0; i < jump_slots.size(); ++i) {
    uint32_t P = plt.address + 24 * i, G = jump_slots[i].offset;
    std::vector<uint32_t> words{code[P], code[P + 4], code[P + 8], code[P + 12], code[P + 16], code[P + 20]};
    EXPECT_EQ(words,
              (std::vector<uint32_t>{0xe59fc000, 0xe79cf009, G - got_plt.address, 0xe59fc000, 0xe599f008, 12 * i}))
        << jump_slots[i].symbol;
    EXPECT_EQ(slots[G], plt.address) << "the slot starts at the PLT";
    entry_of[jump_slots[i].symbol] = P;
  }
  uint32_t text_start = sections[".text"].address;
  EXPECT_EQ(branch_target(text, text_start + 4), entry_of["host_value"]);
  EXPECT_EQ(branch_target(text, text_start + 0x18), entry_of["host_other"]);
  // The GOT-relative word reaches the slot of its GLOB_DAT (place + 12 is
  // the loading instruction's PC).
  uint32_t got_slot = 0;
  for (const dynamic_reloc& r : in_section(relocs, ".rela.dyn"))
    if (r.type == "R_ARM_GLOB_DAT")
      got_slot = r.offset;
  EXPECT_EQ(text[text_start + 0x20], got_slot + 12 - (text_start + 0x20));
  CommandResult symbols = run_command({"llvm-readelf-19", "--dyn-syms", "-s", "--wide", lib});
  EXPECT_NE(symbols.out.find("NOTYPE  WEAK   DEFAULT   UND __GOTT_BASE__"), std::string::npos) << symbols.out;
  std::string got_index = std::to_string(got_plt.index);
  EXPECT_NE(symbols.out.find(got_index + " _GLOBAL_OFFSET_TABLE_"), std::string::npos) << "kept in its section";
  EXPECT_NE(symbols.out.find("ABS _DYNAMIC"), std::string::npos);
  // The thread-local sections: their tags, and ".tls_vars" words resolved in
  // place without dynamic relocations.
  section_info tls_data = sections[".tls_data"], tls_vars = sections[".tls_vars"];
  std::map<std::string, uint32_t> tags = dynamic_tags(lib);
  EXPECT_EQ(tags["0x60000010"], tls_data.address);
  EXPECT_EQ(tags["0x60000011"], tls_data.size);
  EXPECT_EQ(tags["0x60000015"], 8u) << "the alignment of .tls_data";
  EXPECT_EQ(tags["0x60000012"], tls_vars.address);
  EXPECT_EQ(tags["0x60000013"], tls_vars.size);
  EXPECT_EQ(tags.count("TEXTREL"), 1u) << "the word naming __GOTT_BASE__ is relocated in .text";
  for (const dynamic_reloc& r : relocs)
    EXPECT_FALSE(r.offset >= tls_vars.address && r.offset < tls_vars.address + tls_vars.size) << r.type;
  std::map<uint32_t, uint32_t> vars = words_of(lib, ".tls_vars");
  EXPECT_EQ(vars[tls_vars.address], sections[".data"].address) << "lib_data";
  EXPECT_EQ(vars[tls_vars.address + 4], tls_data.address + 4);

  linked = run_command({ofl_tool("ofl-link"), "--target", "elf32-littlearm-vxworks", "--emit-relocs", "-o", program,
                        fixture("vxworks_main.o"), lib, fixture("dso_host.lld.so")});
  ASSERT_EQ(linked.status, 0) << linked.err;
  relocs = dynamic_relocs(program);
  sections = sections_of(program);
  plt = sections[".plt"];
  got_plt = sections[got_plt_name(sections)];
  code = words_of(program, ".plt");
  std::vector<uint32_t> header{code[plt.address], code[plt.address + 4], code[plt.address + 8], code[plt.address + 12]};
  EXPECT_EQ(header, (std::vector<uint32_t>{0xe52dc008, 0xe59fc000, 0xe59cf008, got_plt.address}));
  jump_slots = in_section(relocs, ".rela.plt");
  ASSERT_EQ(jump_slots.size(), 2u);
  std::vector<dynamic_reloc> unloaded = in_section(relocs, ".rela.plt.unloaded");
  ASSERT_EQ(unloaded.size(), 2 * jump_slots.size() + 1);
  auto expect_reloc = [](const dynamic_reloc& r, uint32_t offset, const char* symbol, int64_t addend) {
    EXPECT_EQ(r.type, "R_ARM_ABS32");
    EXPECT_EQ(r.offset, offset) << symbol;
    EXPECT_EQ(r.symbol, symbol);
    EXPECT_EQ(r.addend, addend) << symbol;
  };
  expect_reloc(unloaded[0], plt.address + 12, "_GLOBAL_OFFSET_TABLE_", 0);
  for (uint32_t i = 0; i < jump_slots.size(); ++i) {
    uint32_t P = plt.address + 16 + 24 * i, G = jump_slots[i].offset;
    std::vector<uint32_t> words{code[P], code[P + 4], code[P + 8], code[P + 12], code[P + 20]};
    EXPECT_EQ(words, (std::vector<uint32_t>{0xe59fc000, 0xe59cf000, G, 0xe59fc000, 12 * i})) << jump_slots[i].symbol;
    EXPECT_EQ(branch_target(code, P + 16), plt.address) << "back to the header";
    expect_reloc(unloaded[2 * i + 1], P + 8, "_GLOBAL_OFFSET_TABLE_", G - got_plt.address);
    expect_reloc(unloaded[2 * i + 2], G, "_PROCEDURE_LINKAGE_TABLE_", 0);
  }
  CommandResult headers = run_command({"llvm-readelf-19", "-S", "--wide", program});
  std::string unloaded_line = headers.out.substr(headers.out.find(".rela.plt.unloaded"));
  unloaded_line = unloaded_line.substr(0, unloaded_line.find('\n'));
  std::istringstream fields(unloaded_line);
  std::string name, type, address, offset, size, entry_size, link, info, align;
  fields >> name >> type >> address >> offset >> size >> entry_size >> link >> info;
  EXPECT_EQ(std::stoul(link), sections[".symtab"].index) << unloaded_line;
  EXPECT_EQ(std::stoul(info), plt.index) << unloaded_line;
  // The program's word naming the library's variable names its copy.
  std::vector<dynamic_reloc> copies;
  for (const dynamic_reloc& r : in_section(relocs, ".rela.dyn"))
    if (r.type == "R_ARM_COPY")
      copies.push_back(r);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].type + " " + copies[0].symbol, "R_ARM_COPY lib_data");
  EXPECT_EQ(words_of(program, ".text")[sections[".text"].address + 16], copies[0].offset);

  // Kept relocations against what only shared objects define name the
  // section that holds the program's stand-in (the PLT entry, the copy),
  // with the stand-in's place in the addend.
  std::map<std::string, uint32_t> entry_address;
  for (uint32_t i = 0; i < jump_slots.size(); ++i) entry_address[jump_slots[i].symbol] = plt.address + 16 + 24 * i;
  std::vector<dynamic_reloc> kept = in_section(relocs, ".rela.text");
  ASSERT_EQ(kept.size(), 3u);
  auto expect_kept = [](const dynamic_reloc& r, const char* type, const char* section, int64_t addend) {
    EXPECT_EQ(r.type + " " + r.symbol, std::string(type) + " " + section);
    EXPECT_EQ(r.addend, addend) << type << " " << section;
  };
  expect_kept(kept[0], "R_ARM_CALL", ".plt", entry_address["lib_call"] - plt.address - 8);
  expect_kept(kept[1], "R_ARM_CALL", ".plt", entry_address["host_value"] - plt.address - 8);
  expect_kept(kept[2], "R_ARM_ABS32", ".dynbss", copies[0].offset - sections[".dynbss"].address);
}

// The Symbian flavour through `--target elf32-littlearm-symbian`: a
// relocatable executable without GOT. Its PLT entry loads the word after it,
// which R_ARM_GLOB_DAT fills; words naming its own code and data get
// R_ARM_RELATIVE relocations that name the dynamic symbol of the output
// section the word points into; the dynamic sections are read from the
// file (not loaded; the dynamic segment names ".dynamic"'s file offset) and
// the dynamic tags give file offsets.
TEST(ArmSymbian, RelocatableExecutableNamesSectionsAndFileOffsets) {
  ScratchDir dir;
  std::string out = dir.file("app.elf");
  CommandResult linked =
      run_command({ofl_tool("ofl-link"), "--target", "elf32-littlearm-symbian", "--allow-shlib-undefined", "-o", out,
                   fixture("symbian_app.o"), fixture("dso_armv5te_lib.lld.so")});
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_EQ(linked.err, "");
  std::map<std::string, section_info> sections = sections_of(out);
  EXPECT_EQ(sections.count(".got"), 0u);
  section_info plt = sections[".plt"];
  std::map<uint32_t, uint32_t> code = words_of(out, ".plt");
  EXPECT_EQ(plt.size, 8u);
  EXPECT_EQ(code[plt.address], 0xe51ff004u);
  EXPECT_EQ(code[plt.address + 4], 0u);
  std::vector<dynamic_reloc> relocs = dynamic_relocs(out);
  std::vector<dynamic_reloc> plt_relocs = in_section(relocs, ".rel.plt");
  ASSERT_EQ(plt_relocs.size(), 1u);
  EXPECT_EQ(plt_relocs[0].type + " " + plt_relocs[0].symbol, "R_ARM_GLOB_DAT lib_call");
  EXPECT_EQ(plt_relocs[0].offset, plt.address + 4);

  std::map<uint32_t, uint32_t> words = words_of(out, ".text");
  for (const auto& [address, word] : words_of(out, ".data")) words[address] = word;
  int relative = 0, absolute = 0;
  for (const dynamic_reloc& r : relocs) {
    if (r.type == "R_ARM_RELATIVE") {
      ++relative;
      ASSERT_TRUE(r.symbol == ".text" || r.symbol == ".data") << r.symbol;
      section_info named = sections[r.symbol];
      uint32_t word = words.at(r.offset);
      EXPECT_TRUE(word >= named.address && word < named.address + named.size)
          << std::hex << r.offset << " holds " << word << ", outside " << r.symbol;
    } else if (r.type == "R_ARM_ABS32") {
      ++absolute;
      EXPECT_EQ(r.symbol, "lib_data");
    }
  }
  EXPECT_EQ(relative, 8) << "three words in each of main's and _start's literal pools, two in .data";
  EXPECT_EQ(absolute, 1);
  CommandResult symbols = run_command({"llvm-readelf-19", "--dyn-syms", "--wide", out});
  EXPECT_NE(symbols.out.find("SECTION LOCAL  DEFAULT     " + std::to_string(sections[".data"].index) + " .data"),
            std::string::npos)
      << symbols.out;

  std::map<std::string, uint32_t> tags = dynamic_tags(out);
  EXPECT_EQ(tags["HASH"], sections[".hash"].offset);
  EXPECT_EQ(tags.count("GNU_HASH"), 0u) << "a Symbian link has only .hash";
  std::string refused = dir.file("refused.elf");
  CommandResult gnu = run_command({ofl_tool("ofl-link"), "--target", "elf32-littlearm-symbian", "--hash-style=both",
                                   "-o", refused, fixture("symbian_app.o"), fixture("dso_armv5te_lib.lld.so")});
  EXPECT_EQ(gnu.status, 1);
  EXPECT_NE(gnu.err.find("the Symbian target has only the sysv hash table"), std::string::npos) << gnu.err;
  EXPECT_FALSE(std::filesystem::exists(refused));
  EXPECT_EQ(tags["STRTAB"], sections[".dynstr"].offset);
  EXPECT_EQ(tags["SYMTAB"], sections[".dynsym"].offset);
  EXPECT_EQ(tags["JMPREL"], sections[".rel.plt"].offset);
  EXPECT_EQ(tags["PLTRELSZ"], sections[".rel.plt"].size);
  uint32_t lowest = UINT32_MAX, total = 0;
  for (const auto& [name, s] : sections)
    if (s.type == "REL") {
      lowest = std::min(lowest, s.offset);
      total += s.size;
    }
  EXPECT_EQ(tags["REL"], lowest);
  EXPECT_EQ(tags["RELSZ"], total) << "every REL section, the PLT's included";
  // The loader reads the dynamic sections from the file: they are not
  // loaded, and the dynamic segment is made for ".dynamic" all the same.
  for (const char* name : {".dynamic", ".dynsym", ".dynstr", ".hash"}) EXPECT_EQ(sections[name].address, 0u) << name;
  CommandResult segments = run_command({"llvm-readelf-19", "-l", "--wide", out});
  size_t dynamic = segments.out.find("  DYNAMIC ");
  ASSERT_NE(dynamic, std::string::npos) << segments.out;
  std::istringstream fields(segments.out.substr(dynamic));
  std::string type, offset;
  fields >> type >> offset;
  EXPECT_EQ(std::stoul(offset, nullptr, 16), sections[".dynamic"].offset);
}

}  // namespace
