// What the final link writes, seen from outside: a two-object freestanding
// program of both byte orders and of ARM and Thumb code linked by ofl-link,
// as an executable and as a relocatable output that ld.lld-19 links again.
// Both run under armsim like the program ld.lld-19 links from the objects;
// the symbol tables keep locals before globals, the executable's unwind
// entries follow the addresses of their code, and the relocatable output's
// sections have the types that a linker accepts.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"

using namespace armsim_test;

namespace {

std::string object(const std::string& name) { return std::string(ARM_PROGRAM_DIR) + "/final_link/" + name; }
std::string linker_script() { return std::string(ARMSIM_SOURCE_DIR) + "/tests/programs/support/arm.ld"; }

std::vector<std::string> lines(const std::string& text) { return text_lines(text); }

// The symbol table lines of llvm-readelf -s: binding column of each entry,
// in table order.
std::vector<std::string> bindings(const std::string& readelf) {
  std::vector<std::string> out;
  for (const std::string& l : lines(readelf)) {
    std::istringstream fields(l);
    std::string num, value, size, type, bind;
    if (!(fields >> num >> value >> size >> type >> bind) || num.size() < 2 || num.back() != ':' ||
        !isdigit(static_cast<unsigned char>(num[0])))
      continue;
    out.push_back(bind);
  }
  return out;
}

void expect_locals_first(const std::string& readelf, const std::string& what) {
  std::vector<std::string> b = bindings(readelf);
  ASSERT_FALSE(b.empty()) << what;
  bool global_seen = false;
  for (size_t i = 0; i < b.size(); ++i) {
    if (b[i] != "LOCAL")
      global_seen = true;
    else
      EXPECT_FALSE(global_seen) << what << ": local symbol " << i << " after a global one";
  }
}

CommandResult tool(const std::vector<std::string>& argv) { return run_command(argv); }

class OflLinkFinal : public ::testing::TestWithParam<const char*> {};

TEST_P(OflLinkFinal, LinksLikeLldDirectAndThroughRelocatableOutput) {
  std::string variant = GetParam();
  ScratchDir dir;
  std::string main_o = object("main_" + variant + ".o");
  std::string helper_o = object("helper_" + variant + ".o");

  // The reference: ld.lld links the objects itself.
  CommandResult lld = tool({"ld.lld-19", "-T", linker_script(), "-o", dir.file("lld.elf"), main_o, helper_o});
  ASSERT_EQ(lld.status, 0) << lld.err;
  CommandResult expected = run_armsim({dir.file("lld.elf")});
  ASSERT_EQ(expected.out, "hello from the other object\n0x00000030\n");

  // ofl-link's executable.
  CommandResult linked = tool({ofl_tool("ofl-link"), "-o", dir.file("ofl.elf"), main_o, helper_o});
  ASSERT_EQ(linked.status, 0) << linked.err;
  CommandResult ran = run_armsim({dir.file("ofl.elf")});
  EXPECT_EQ(ran.out, expected.out);
  EXPECT_EQ(ran.status, expected.status);
  CommandResult symbols = tool({"llvm-readelf-19", "-s", dir.file("ofl.elf")});
  ASSERT_EQ(symbols.status, 0) << symbols.err;
  expect_locals_first(symbols.out, "executable");
  EXPECT_EQ(symbols.out.find(" UND main"), std::string::npos) << symbols.out;
  EXPECT_NE(symbols.out.find(variant == "le_thumb" ? " $t" : " $a"), std::string::npos) << symbols.out;

  // The unwind index links to the code, and its entries are in address
  // order (llvm-readelf -u lists them for little-endian files only; the
  // link folds entries that repeat the one before, so these cannot-unwind
  // functions share one).
  CommandResult headers = tool({"llvm-readelf-19", "-S", dir.file("ofl.elf")});
  ASSERT_EQ(headers.status, 0) << headers.err;
  for (const std::string& l : lines(headers.out))
    if (l.find("ARM_EXIDX") != std::string::npos)
      EXPECT_NE(l.find(" AL  1 "), std::string::npos) << l;
  if (variant != "be") {
    CommandResult unwind = tool({"llvm-readelf-19", "-u", dir.file("ofl.elf")});
    ASSERT_EQ(unwind.status, 0) << unwind.err;
    uint64_t last = 0;
    int entries = 0;
    for (const std::string& l : lines(unwind.out)) {
      size_t at = l.find("FunctionAddress: 0x");
      if (at == std::string::npos)
        continue;
      uint64_t address = std::stoull(l.substr(at + 19), nullptr, 16);
      EXPECT_GE(address, last) << unwind.out;
      last = address;
      ++entries;
    }
    EXPECT_GE(entries, 1) << unwind.out;
  }

  // ofl-link -r, then ld.lld: the program runs as before.
  CommandResult partial = tool({ofl_tool("ofl-link"), "-r", "-o", dir.file("partial.o"), main_o, helper_o});
  ASSERT_EQ(partial.status, 0) << partial.err;
  CommandResult tables = tool({"llvm-readelf-19", "-S", "-s", dir.file("partial.o")});
  ASSERT_EQ(tables.status, 0) << tables.err;
  expect_locals_first(tables.out, "relocatable output");
  EXPECT_NE(tables.out.find("ARM_ATTRIBUTES"), std::string::npos) << tables.out;
  CommandResult relinked =
      tool({"ld.lld-19", "-T", linker_script(), "-o", dir.file("relinked.elf"), dir.file("partial.o")});
  ASSERT_EQ(relinked.status, 0) << relinked.err;
  CommandResult again = run_armsim({dir.file("relinked.elf")});
  EXPECT_EQ(again.out, expected.out);
  EXPECT_EQ(again.status, expected.status);
}

INSTANTIATE_TEST_SUITE_P(Programs, OflLinkFinal, ::testing::Values("le", "be", "le_thumb"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
