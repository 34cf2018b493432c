// ARM erratum fixes through ofl-link, checked by the bytes of the output as
// llvm-objdump-19 shows them (armsim has no VFP, and the fixes only move
// code). VFP11: each multiply, divide or square root whose source register
// the next instruction (scalar) or one of the next two (vector) overwrites
// becomes a branch, with its own condition, to a veneer in ".vfp11_veneer"
// that executes it and branches back to the following instruction.
// Cortex-A8: each 32-bit Thumb-2 branch on the last halfword of a page,
// after a 32-bit instruction that is not a branch and aiming into its own
// page, goes instead to a stub in another page that branches on; ld.lld-19
// --fix-cortex-a8 redirects the same branches.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"

using namespace armsim_test;

namespace {

std::string fixture(const std::string& name) { return std::string(ARM_PROGRAM_DIR) + "/erratum/" + name + ".o"; }

std::string run_text(const std::vector<std::string>& argv) {
  CommandResult r = run_command(argv);
  EXPECT_EQ(r.status, 0) << argv[0] << ": " << r.err;
  return r.out;
}

// Address -> instruction word (as hex text) of every disassembled line.
std::map<uint32_t, std::string> code_words(const std::string& elf, const std::string& triple) {
  std::map<uint32_t, std::string> words;
  std::istringstream in(run_text({"llvm-objdump-19", "-d", "--triple=" + triple, elf}));
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string at, word, more;
    if (!(f >> at >> word) || at.size() < 2 || at.back() != ':' ||
        at.find_first_not_of("0123456789abcdef") != at.size() - 1)
      continue;
    // Thumb-2 instructions show as two halfwords.
    if (word.size() == 4 && f >> more && more.size() == 4 &&
        more.find_first_not_of("0123456789abcdef") == std::string::npos)
      word += more;
    words[static_cast<uint32_t>(std::stoul(at, nullptr, 16))] = word;
  }
  return words;
}

std::map<std::string, uint32_t> symbols(const std::string& elf) {
  std::map<std::string, uint32_t> out;
  std::istringstream in(run_text({"llvm-nm-19", "--special-syms", elf}));
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string value, type, name;
    if (f >> value >> type >> name)
      out[name + (name[0] == '$' ? "@" + value : "")] = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
  }
  return out;
}

struct word_at {
  uint32_t address;
  const char* word;
};

// _start at 0x8000 (12 instructions), the veneers after it from 0x8030.
const std::vector<word_at> unpatched = {{0x8000, "ee200a81"},
                                        {0x8014, "ee802b01"},
                                        {0x801c, "0eb14ae4"},
                                        {0x8008, "ee222a83"}};

TEST(ErratumLink, Vfp11VeneersReplaceHazardsByMode) {
  struct row {
    std::vector<std::string> options;
    const char* object;
    std::vector<word_at> words;
    int veneers;
  } rows[] = {
      {{}, "vfp11", unpatched, 0},
      {{"--vfp11-denorm-fix=none"}, "vfp11", unpatched, 0},
      // FMULS s0 then FLDS s1; FDIVD d2 then FLDD d1; FSQRTSEQ s8 then FMSR s9
      // (the branch keeps EQ); FMULS s4 with an integer instruction between
      // is left alone.
      {{"--vfp11-denorm-fix=scalar"},
       "vfp11",
       {{0x8000, "ea00000a"},
        {0x8008, "ee222a83"},
        {0x8014, "ea000007"},
        {0x801c, "0a000007"},
        {0x8030, "ee200a81"},
        {0x8034, "eafffff2"},
        {0x8038, "ee802b01"},
        {0x803c, "eafffff5"},
        {0x8040, "0eb14ae4"},
        {0x8044, "eafffff5"}},
       3},
      // Vector mode also reaches FLDS s5 two instructions after FMULS s4.
      {{"--vfp11-denorm-fix=vector"},
       "vfp11",
       {{0x8000, "ea00000a"},
        {0x8008, "ea00000a"},
        {0x8014, "ea000009"},
        {0x801c, "0a000009"},
        {0x8038, "ee222a83"},
        {0x803c, "eafffff2"},
        {0x8048, "0eb14ae4"},
        {0x804c, "eafffff3"}},
       4},
      // Big-endian: the same words, read and written in the output's order;
      // BE8 stores the code, veneers included, little-endian.
      {{"--vfp11-denorm-fix=scalar"},
       "vfp11_be",
       {{0x8000, "ea00000a"}, {0x8014, "ea000007"}, {0x8030, "ee200a81"}, {0x8034, "eafffff2"}},
       3},
      {{"--vfp11-denorm-fix=scalar", "--be8"},
       "vfp11_be",
       {{0x8000, "ea00000a"}, {0x8014, "ea000007"}, {0x8030, "ee200a81"}, {0x8034, "eafffff2"}},
       3},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(r.options) << " " << r.object);
    ScratchDir dir;
    std::vector<std::string> argv = {ofl_tool("ofl-link")};
    argv.insert(argv.end(), r.options.begin(), r.options.end());
    argv.insert(argv.end(), {"-o", dir.file("out.elf"), fixture(r.object)});
    CommandResult linked = run_command(argv);
    ASSERT_EQ(linked.status, 0) << linked.err;
    EXPECT_EQ(linked.err, "");
    bool big = std::string(r.object).ends_with("_be");
    auto words = code_words(dir.file("out.elf"), big ? "armebv5te" : "armv5te");
    for (const word_at& w : r.words) EXPECT_EQ(words[w.address], w.word) << std::hex << w.address;
    auto names = symbols(dir.file("out.elf"));
    for (int n = 0; n < 4; ++n) {
      std::string veneer = "__vfp11_veneer_" + std::to_string(n);
      EXPECT_EQ(names.count(veneer), n < r.veneers ? 1u : 0u) << veneer;
      EXPECT_EQ(names.count(veneer + "_r"), n < r.veneers ? 1u : 0u) << veneer;
    }
    bool be8 = r.options.size() > 1;
    if (big) {
      // The first word as stored: the branch in the data order, or reversed.
      std::string stored = run_text({"llvm-objdump-19", "-s", "-j", ".text", dir.file("out.elf")});
      EXPECT_NE(stored.find(be8 ? " 8000 0a0000ea" : " 8000 ea00000a"), std::string::npos) << stored;
    }
    if (r.veneers != 0) {
      // The veneers are ARM code, marked so at their section's start.
      EXPECT_EQ(names["__vfp11_veneer_0"], 0x8030u);
      EXPECT_EQ(names.count("$a@00008030"), 1u);
      EXPECT_EQ(names["__vfp11_veneer_0_r"], 0x8004u);
    }
  }
}

// An input that already defines a veneer's name: the scan of that input
// stops with a message, its code stays as it was, the link goes on.
TEST(ErratumLink, Vfp11VeneerNameTakenLeavesTheCode) {
  ScratchDir dir;
  CommandResult linked = run_command({ofl_tool("ofl-link"), "--vfp11-denorm-fix=scalar", "-o", dir.file("out.elf"),
                                      fixture("vfp11"), fixture("vfp11_taken")});
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_NE(linked.err.find("VFP11 veneer symbol `__vfp11_veneer_0_r' is defined already"), std::string::npos)
      << linked.err;
  EXPECT_NE(linked.err.find("Errors encountered processing file"), std::string::npos) << linked.err;
  auto words = code_words(dir.file("out.elf"), "armv5te");
  for (const word_at& w : unpatched) EXPECT_EQ(words[w.address], w.word) << std::hex << w.address;
}

// One disassembled instruction: its word, mnemonic and branch target.
struct insn {
  std::string word, mnemonic;
  uint32_t target = 0;
};

std::map<uint32_t, insn> disassemble(const std::string& elf) {
  std::map<uint32_t, insn> out;
  std::istringstream in(run_text({"llvm-objdump-19", "-d", elf}));
  for (std::string line; std::getline(in, line);) {
    size_t colon = line.find(':');
    std::vector<std::string> fields;
    std::istringstream tabs(line);
    for (std::string f; std::getline(tabs, f, '\t');) fields.push_back(f);
    if (colon == std::string::npos || fields.size() < 3 || line.compare(0, 4, "    ") != 0)
      continue;
    insn i;
    std::istringstream words(line.substr(colon + 1, line.find('\t') - colon - 1));
    for (std::string w; words >> w;) i.word += w;
    i.mnemonic = fields[1];
    if (fields[2].rfind("0x", 0) == 0)
      i.target = static_cast<uint32_t>(std::stoul(fields[2], nullptr, 16));
    out[static_cast<uint32_t>(std::stoul(line.substr(0, colon), nullptr, 16))] = i;
  }
  return out;
}

TEST(ErratumLink, CortexA8BranchesOnAPageEndGoThroughStubs) {
  std::string object = fixture("cortex_a8");
  struct row {
    uint32_t branch;           // 0x8000 + section offset 0x?ffe
    const char* unfixed;       // the word without the fix
    const char* mnemonic;      // the rewritten branch
    std::vector<std::pair<const char*, uint32_t>> stub;  // the stub's instructions and their targets
  } rows[] = {
      // BL to a global Thumb function (relocated): BL to a B.W stub.
      {0x8ffe, "f7fff800", "bl", {{"b.w", 0x8002}}},
      // B.W to a label of the page (resolved by the assembler).
      {0x9ffe, "f7ffb800", "b.w", {{"b.w", 0x9002}}},
      // BNE.W becomes B.W to a stub that tests NE: branch back after the
      // original, or on to the target.
      {0xaffe, "f47fa800", "b.w", {{"bne", 0}, {"b.w", 0xb002}, {"b.w", 0xa002}}},
      // BLX to ARM code: BLX to an ARM stub.
      {0xbffe, "f7ffe802", "blx", {{"b", 0xb004}}},
  };
  ScratchDir dir;
  CommandResult plain = run_command({ofl_tool("ofl-link"), "-o", dir.file("plain.elf"), object});
  ASSERT_EQ(plain.status, 0) << plain.err;
  CommandResult fixed = run_command({ofl_tool("ofl-link"), "--fix-cortex-a8", "-o", dir.file("fixed.elf"), object});
  ASSERT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_EQ(fixed.err, "");
  auto before = disassemble(dir.file("plain.elf"));
  auto after = disassemble(dir.file("fixed.elf"));
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "branch at " << std::hex << r.branch);
    EXPECT_EQ(before[r.branch].word, r.unfixed);
    const insn& branch = after[r.branch];
    EXPECT_EQ(branch.mnemonic, r.mnemonic);
    uint32_t stub = branch.target;
    EXPECT_NE(stub & ~0xfffu, r.branch & ~0xfffu) << "stub in the branch's page";
    for (const auto& [mnemonic, target] : r.stub) {
      ASSERT_EQ(after.count(stub), 1u) << std::hex << stub;
      EXPECT_EQ(after[stub].mnemonic, mnemonic) << std::hex << stub;
      if (target != 0)
        EXPECT_EQ(after[stub].target, target) << std::hex << stub;
      stub += after[stub].word.size() / 2;
    }
  }
  // The conditional stub's b<cond> skips the branch back.
  const insn& bne = after[after[0xaffe].target];
  EXPECT_EQ(bne.target, after[0xaffe].target + 6);
  // ld.lld-19 --fix-cortex-a8 (its own patch sections) redirects the same
  // branches and leaves the same ones alone.
  for (const char* name : {"lld_plain.elf", "lld_fixed.elf"}) {
    std::vector<std::string> argv = {"ld.lld-19", "-Ttext=0x8000", "-o", dir.file(name), object};
    if (std::string(name) == "lld_fixed.elf")
      argv.insert(argv.begin() + 1, "--fix-cortex-a8");
    CommandResult lld = run_command(argv);
    ASSERT_EQ(lld.status, 0) << lld.err;
  }
  auto lld_before = disassemble(dir.file("lld_plain.elf"));
  auto lld_after = disassemble(dir.file("lld_fixed.elf"));
  for (uint32_t branch : {0x8ffeu, 0x9ffeu, 0xaffeu, 0xbffeu, 0xcffeu, 0xdffeu})
    EXPECT_EQ(after[branch].target != before[branch].target, lld_after[branch].target != lld_before[branch].target)
        << std::hex << branch;
  // The stubs' symbols mark Thumb code with bit 0 (BLX's stub is ARM).
  std::istringstream table(run_text({"llvm-readelf-19", "-s", dir.file("fixed.elf")}));
  std::map<std::string, std::string> values;
  for (std::string line; std::getline(table, line);) {
    std::istringstream f(line);
    std::string number, value, size, type, bind, visibility, index, name;
    if (f >> number >> value >> size >> type >> bind >> visibility >> index >> name)
      values[name] = value;
  }
  EXPECT_EQ(std::stoul(values["__near_veneer"], nullptr, 16), after[0x8ffe].target | 1);
  EXPECT_EQ(std::stoul(values["__arm_page_veneer"], nullptr, 16), after[0xbffe].target);
  // After a 16-bit instruction the branch stays, with or without the fix.
  EXPECT_EQ(after[0xcffe].word, "f7fff800");
  EXPECT_EQ(after[0xcffe].word, before[0xcffe].word);
  // A branch to ARM code goes through its interworking stub (BX PC first),
  // which is not in its page: no Cortex-A8 stub takes its place.
  EXPECT_EQ(after[0xdffe].word, before[0xdffe].word);
  EXPECT_EQ(after[after[0xdffe].target].mnemonic, "bx");
}

// A BE8 image of the big-endian twin: its stubs (the Cortex-A8 ones and the
// interworking one, whose ARM branch is relocated) are code like the rest,
// stored little-endian, so it disassembles exactly like the little-endian
// link.
TEST(ErratumLink, CortexA8AndInterworkingStubsInBe8Images) {
  ScratchDir dir;
  CommandResult little =
      run_command({ofl_tool("ofl-link"), "--fix-cortex-a8", "-o", dir.file("le.elf"), fixture("cortex_a8")});
  ASSERT_EQ(little.status, 0) << little.err;
  CommandResult be8 = run_command(
      {ofl_tool("ofl-link"), "--fix-cortex-a8", "--be8", "-o", dir.file("be8.elf"), fixture("cortex_a8_be")});
  ASSERT_EQ(be8.status, 0) << be8.err;
  auto expected = disassemble(dir.file("le.elf"));
  auto got = disassemble(dir.file("be8.elf"));
  ASSERT_EQ(got.size(), expected.size());
  for (const auto& [address, i] : expected) {
    EXPECT_EQ(got[address].word, i.word) << std::hex << address << " " << i.mnemonic;
    EXPECT_EQ(got[address].mnemonic, i.mnemonic) << std::hex << address;
  }
  EXPECT_EQ(got[0xe00c].mnemonic, "b");  // the interworking stub's relocated ARM branch
  EXPECT_EQ(got[0xe00c].target, 0xd004u);
}

}  // namespace
