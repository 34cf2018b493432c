// ofl-lines on programs with hand-written stabs and DWARF 1: the answers are
// the ones the fixtures encode (tests/programs/lines/stabs.s, dwarf1.s), the
// same for both byte orders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_command.h"

namespace {

using armsim_test::arm_program;
using armsim_test::CommandResult;
using armsim_test::ofl_tool;
using armsim_test::run_command;

struct Place {
  const char* address;
  const char* answer;  // function line and file:line line
};

std::string answers_of(const std::string& file, const std::vector<Place>& places, std::string* expected) {
  std::vector<std::string> argv{ofl_tool("ofl-lines"), "-f", "-i", file};
  for (const Place& p : places) {
    argv.push_back(p.address);
    *expected += p.answer;
  }
  CommandResult r = run_command(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// Stabs: a directory and a file, a function with lines relative to it, an
// included file from main+16 on, and a second unit (its own string base)
// with an absolute file name.
TEST(HandMadeLines, StabsGiveFileFunctionAndLine) {
  const std::vector<Place> places = {
      {"0x8000", "main\n/src/prog.c:10\n"},   {"0x8004", "main\n/src/prog.c:11\n"},
      {"0x8008", "main\n/src/prog.c:11\n"},   {"0x800c", "main\n/src/prog.c:13\n"},
      {"0x8010", "main\n/src/inc.h:3\n"},     {"0x8014", "main\n/src/inc.h:4\n"},
      {"0x8018", "helper\n/abs/other.c:7\n"}, {"0x801c", "helper\n/abs/other.c:8\n"},
      {"0x8004", "main\n/src/prog.c:11\n"},   {"0x7ffc", "??\n??:0\n"},
  };
  for (const char* order : {"le", "be"}) {
    std::string expected;
    EXPECT_EQ(answers_of(arm_program(std::string("lines/stabs_") + order), places, &expected), expected) << order;
  }
}

// The same stabs in the assembler's object, where .text starts at 0 and the
// functions' and files' addresses come from the relocations of .stab (against
// main, helper and .text): offsets answer as the program's addresses do.
TEST(HandMadeLines, StabsOfAnObjectAreRelocated) {
  const std::vector<Place> places = {
      {"0x0", "main\n/src/prog.c:10\n"},    {"0xc", "main\n/src/prog.c:13\n"},    {"0x10", "main\n/src/inc.h:3\n"},
      {"0x18", "helper\n/abs/other.c:7\n"}, {"0x1c", "helper\n/abs/other.c:8\n"}, {"0x4", "main\n/src/prog.c:11\n"},
  };
  for (const char* order : {"le", "be"}) {
    std::string expected;
    std::string object = std::string(ARM_PROGRAM_DIR) + "/lines/stabs_" + order + ".elf.o";
    EXPECT_EQ(answers_of(object, places, &expected), expected) << order;
  }
}

// DWARF 1: rows between two addresses take the earlier one's line, the last
// row matches nothing, a function without a matching row answers line 0, and
// an address at a unit's high end belongs to the next unit.
TEST(HandMadeLines, DwarfOneGivesUnitFunctionAndLine) {
  const std::vector<Place> places = {
      {"0x8000", "main\ndw1.c:5\n"},     {"0x8004", "main\ndw1.c:5\n"},     {"0x8008", "main\ndw1.c:6\n"},
      {"0x800c", "main\ndw1.c:8\n"},     {"0x8010", "helper\ndw1.c:20\n"},  {"0x8014", "helper\ndw1.c:21\n"},
      {"0x8018", "other\nsecond.c:3\n"}, {"0x801c", "other\nsecond.c:4\n"}, {"0x8020", "other\n??:0\n"},
      {"0x8008", "main\ndw1.c:6\n"},
  };
  for (const char* order : {"le.i386", "be.ppc"}) {
    std::string expected;
    std::string file = std::string(ARM_PROGRAM_DIR) + "/lines/dwarf1_" + order;
    EXPECT_EQ(answers_of(file, places, &expected), expected) << order;
  }
}

}  // namespace
