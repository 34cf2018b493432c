// The line of a symbol's definition (find_line_of_symbol) from DWARF 2 and
// 3: a function symbol takes its subprogram's declaration file and line;
// after many lookups the answers come through name hashes, unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ofl/descriptor.h"
#include "ofl/identify.h"
#include "ofl/sections.h"
#include "ofl/symbols.h"
#include "ofl/targets.h"
#include "support/run_command.h"

namespace {

TEST(SymbolLines, FunctionsAnswerTheirDeclaration) {
  for (const char* name : {"arm_le_d2_o0", "arm_be_d3_o2"}) {
    SCOPED_TRACE(name);
    std::string file = armsim_test::arm_program(std::string("lines/") + name);
    ofl_descriptor* d = ofl_open_input_file(file.c_str(), nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(ofl_identify_format(d, kind_object));
    section_record* text = ofl_section_by_name(d, ".text");
    ASSERT_NE(text, nullptr);
    // Where accumulate starts: the first place the lookups name it.
    uint32_t start = 0;
    bool seen = false;
    for (uint32_t offset = 0; offset < text->byte_size && !seen; offset += 2) {
      const char* source = nullptr;
      const char* function = nullptr;
      uint32_t line = 0;
      if (d->target->find_source_line(d, text, nullptr, offset, &source, &function, &line) && function != nullptr &&
          std::strcmp(function, "accumulate") == 0) {
        start = offset;
        seen = true;
      }
    }
    ASSERT_TRUE(seen);
    symbol_record* symbol = d->target->new_symbol(d);
    symbol->symbol_name = "accumulate";
    symbol->home_section = text;
    symbol->offset_value = start;
    symbol->attributes = sym_global | sym_function;
    const char* source = nullptr;
    uint32_t line = 0;
    ASSERT_TRUE(d->target->find_line_of_symbol(d, nullptr, symbol, &source, &line));
    EXPECT_EQ(line, 15u);
    EXPECT_TRUE(std::string(source).ends_with("tests/programs/lines/lines_main.c")) << source;
    // A symbol of another name at that place is not that function.
    symbol->symbol_name = "checksum_of";
    EXPECT_FALSE(d->target->find_line_of_symbol(d, nullptr, symbol, &source, &line));
    ofl_close_file(d);
  }
}

// From the 101st symbol lookup on, the answers come from the name hashes:
// every function and variable symbol of the program answers as it did
// through the search of the units.
TEST(SymbolLines, HashedLookupsAnswerAsTheUnitSearch) {
  std::string file = armsim_test::arm_program("lines/arm_le_d2_o0");
  ofl_descriptor* d = ofl_open_input_file(file.c_str(), nullptr);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(ofl_identify_format(d, kind_object));
  int64_t bound = d->target->symbol_table_bound(d);
  ASSERT_GT(bound, 0);
  std::vector<symbol_record*> symbols(static_cast<size_t>(bound) / sizeof(symbol_record*));
  int64_t count = d->target->read_symbol_table(d, symbols.data());
  ASSERT_GT(count, 0);
  struct answer {
    bool found;
    std::string file;
    uint32_t line;
  };
  auto ask = [&](symbol_record* symbol) {
    const char* source = nullptr;
    uint32_t line = 0;
    bool found = d->target->find_line_of_symbol(d, nullptr, symbol, &source, &line);
    return answer{found, source != nullptr ? source : "", line};
  };
  std::vector<symbol_record*> asked;
  for (int64_t i = 0; i < count; ++i)
    if ((symbols[i]->attributes & (sym_section | sym_file)) == 0 && symbols[i]->symbol_name[0] != '$')
      asked.push_back(symbols[i]);
  ASSERT_GT(asked.size(), 10u);
  // The first round searches the units (fewer than 100 lookups).
  std::vector<answer> first;
  uint32_t lookups = 0;
  for (size_t i = 0; i < asked.size() && lookups < 100; ++i, ++lookups) first.push_back(ask(asked[i]));
  while (lookups < 100) {
    ask(asked[0]);
    ++lookups;
  }
  size_t found = 0;
  for (size_t i = 0; i < first.size(); ++i) {
    answer again = ask(asked[i]);
    EXPECT_EQ(again.found, first[i].found) << asked[i]->symbol_name;
    EXPECT_EQ(again.file, first[i].file) << asked[i]->symbol_name;
    EXPECT_EQ(again.line, first[i].line) << asked[i]->symbol_name;
    found += again.found;
  }
  EXPECT_GT(found, 3u);
  ofl_close_file(d);
}

}  // namespace
