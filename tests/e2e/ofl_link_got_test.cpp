// GOT slots of programs linked without shared objects: ofl-link fills the
// slots of initial-exec and general-dynamic thread-local accesses and of
// -fPIC globals with what ld.lld-19 puts there, and writes no dynamic
// relocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"

using namespace armsim_test;

namespace {

std::vector<std::string> lines(const std::string& text) { return nonempty_lines(text); }

// The words of ".got" as llvm-objdump shows them: the thread-pointer
// offsets as they are, and each address word replaced by the name of the
// symbol at that address, sorted (the two links order the slots and place
// the data differently).
std::vector<std::string> got_slots(const std::string& file) {
  CommandResult dump = run_command({"llvm-objdump-19", "-s", "-j", ".got", file});
  EXPECT_EQ(dump.status, 0) << dump.err;
  CommandResult symbols = run_command({"llvm-nm-19", file});
  EXPECT_EQ(symbols.status, 0) << symbols.err;
  std::vector<std::string> slots;
  for (const std::string& line : lines(dump.out)) {
    if (line.size() < 2 || line[0] != ' ')
      continue;
    std::istringstream fields(line);
    std::string address, word;
    fields >> address;
    for (int i = 0;
         i < 4 && fields >> word && word.size() == 8 && word.find_first_not_of("0123456789abcdef") == std::string::npos;
         ++i) {
      // Little-endian bytes to the value.
      std::string value = word.substr(6, 2) + word.substr(4, 2) + word.substr(2, 2) + word.substr(0, 2);
      std::string slot = value;
      if (std::stoul(value, nullptr, 16) >= 0x1000)
        for (const std::string& symbol : lines(symbols.out))
          if (symbol.compare(0, 8, value) == 0 && symbol.size() > 11 && symbol[9] != 'a')
            slot = symbol.substr(11);
      slots.push_back(slot);
    }
  }
  std::sort(slots.begin(), slots.end());
  return slots;
}

class StaticGot : public ::testing::TestWithParam<std::string> {};

TEST_P(StaticGot, SlotsHoldWhatLdLldPutsThere) {
  const std::string& name = GetParam();
  ScratchDir dir;
  std::string out = dir.file(name + ".elf");
  std::vector<std::string> argv{ofl_tool("ofl-link"), "-o", out};
  for (const std::string& input : lines(read_file(arm_program(name) + ".inputs"))) argv.push_back(input);
  CommandResult linked = run_command(argv);
  ASSERT_EQ(linked.status, 0) << linked.err;

  std::vector<std::string> ours = got_slots(out);
  // Ours begin with the GOT's three reserved words (.got.plt, laid out at
  // the start of .got: .dynamic's address, none here, and the loader's two
  // words), which ld.lld's static GOT lacks.
  for (int i = 0; i < 3; ++i) {
    auto zero = std::find(ours.begin(), ours.end(), "00000000");
    ASSERT_NE(zero, ours.end()) << "reserved word " << i;
    ours.erase(zero);
  }
  // Three initial-exec slots (thread-pointer offsets; one of a local
  // symbol), three general-dynamic pairs (module 1 and the offset in the
  // block; two of local symbols) and two globals.
  std::vector<std::string> expected{"00000001", "00000001", "00000001", "00000008",     "00000008",        "00000010",
                                    "00000018", "0000001c", "00000020", "shared_total", "wide_high_offset"};
  EXPECT_EQ(ours, expected);
  EXPECT_EQ(ours, got_slots(arm_program(name)));

  CommandResult relocs = run_command({"llvm-readelf-19", "-r", "-S", out});
  ASSERT_EQ(relocs.status, 0) << relocs.err;
  EXPECT_NE(relocs.out.find("There are no relocations in this file."), std::string::npos) << relocs.out;
  EXPECT_EQ(relocs.out.find(".rel.got"), std::string::npos) << "an empty GOT relocation section is left out";

  CommandResult twin = run_armsim({arm_program(name)});
  CommandResult run = run_armsim({out});
  EXPECT_EQ(run.out, twin.out);
  EXPECT_NE(run.out.find("offsets 16 24 8"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("high word 10 at 28"), std::string::npos) << "the addend in place counts once";
  EXPECT_NE(run.out.find("dynamic models 17042"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(OflLink, StaticGot, ::testing::Values("link_tls_got", "link_tls_got_thumb"));

}  // namespace
