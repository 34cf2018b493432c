// The generic COFF routines on COFF images written byte by byte (the public
// layout, little-endian): recognition with the optional header, sections
// with a long name from the string table, symbols with inline and long
// names, ".file" entries with inline and long names, line numbers relative
// to each function's ".bf" line, and the damage a hostile image can carry;
// the symbol table and line numbers written for an output read back, and the
// printed forms of symbols.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/coff_vector.h"
#include "fuzz/memory_input.h"
#include "ofl/coff.h"
#include "ofl/identify.h"
#include "ofl/sections.h"
#include "ofl/targets.h"
#include "support/run_command.h"

namespace {

using bytes = std::vector<uint8_t>;

// Stores the low bytes of value, lowest first, and grows the image with zeros when needed. Fields
// that are never put therefore read as 0. put(b, 0, 0x1c0, 2) writes c0 01.
void put(bytes& b, size_t at, uint64_t value, int size) {
  if (b.size() < at + size)
    b.resize(at + size, 0);
  for (int i = 0; i < size; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
// The field is 8 bytes with no terminator of its own: a longer name is cut, and after a shorter
// one the bytes keep what they held, which is 0 in a new image.
void put_name(bytes& b, size_t at, const char* name) {
  if (b.size() < at + 8)
    b.resize(at + 8, 0);
  std::memcpy(&b[at], name, std::min<size_t>(std::strlen(name), 8));
}

// The image: .text at 0x1000 (0x40 bytes), .data at 0x2000, a third section
// named through the string table; "main.c" with main (".bf" line 10) and
// "util.c" (a long name) with the static helper (".bf" line 40).
struct coff_image {
  bytes b;
  // Kept as members so that the damage cases can aim at a table without working out the layout
  // again.
  size_t symbols_at = 0, lines_at = 0, strings_at = 0;
  // Counts table entries, not symbols: eight symbols and the six auxiliary entries that follow
  // some of them.
  uint32_t symbol_count = 14;

  coff_image() {
    // A 20-byte file header and a 28-byte optional header come first, so the section headers start
    // at 48. Three of 40 bytes put .text at 168, its 0x40 bytes put the line numbers at 232, seven
    // entries of 6 put the symbols at 274, and 14 entries of 18 put the strings at 526.
    const size_t sections_at = 20 + 28;
    const size_t text_at = sections_at + 3 * 40;
    lines_at = text_at + 0x40;
    const uint32_t line_count = 7;
    symbols_at = lines_at + 6 * line_count;
    strings_at = symbols_at + 18 * symbol_count;

    put(b, 0, 0x1c0, 2);
    put(b, 2, 3, 2);
    put(b, 8, symbols_at, 4);
    put(b, 12, symbol_count, 4);
    put(b, 16, 28, 2);
    put(b, 18, 0x2, 2);  // executable
    put(b, 20, 0x10b, 2);
    put(b, 20 + 16, 0x1010, 4);  // entry

    // Both address fields of the header get the same address. The relocation position and count,
    // at h + 24 and h + 32, are not written and stay 0.
    auto section = [&](int i, const char* name, uint32_t address, uint32_t size, uint32_t data, uint32_t lines,
                       uint32_t nlines, uint32_t flags) {
      size_t h = sections_at + 40 * i;
      put_name(b, h, name);
      put(b, h + 8, address, 4);
      put(b, h + 12, address, 4);
      put(b, h + 16, size, 4);
      put(b, h + 20, data, 4);
      put(b, h + 28, lines, 4);
      put(b, h + 34, nlines, 2);
      put(b, h + 36, flags, 4);
    };
    section(0, ".text", 0x1000, 0x40, static_cast<uint32_t>(text_at), static_cast<uint32_t>(lines_at), line_count,
            0x20);
    section(1, ".data", 0x2000, 0x10, 0, 0, 0, 0x40);
    // A slash and a decimal number stand for a name in the string table, here the one at offset 4.
    section(2, "/4", 0, 0, 0, 0, 0, 0);

    // An entry with number 0 opens a function and holds a symbol index, so entries 0 and 4 name
    // symbols 2 and 8. The others hold an address and a line counted from the function's ".bf"
    // line, which itself counts as 1: number 2 in main is 10 + 2 - 1 = 11.
    auto line = [&](int i, uint32_t first, uint32_t number) {
      put(b, lines_at + 6 * i, first, 4);
      put(b, lines_at + 6 * i + 4, number, 2);
    };
    line(0, 2, 0);  // main
    line(1, 0x1004, 2);
    line(2, 0x1008, 3);
    line(3, 0x1010, 5);
    line(4, 8, 0);  // helper
    line(5, 0x1024, 2);
    line(6, 0x1028, 4);

    // The index counts auxiliary entries, so a symbol with one leaves the next slot free for it,
    // filled in separately below. A section number of -2 is stored as 0xfffe.
    auto symbol = [&](int i, const char* name, uint32_t value, int32_t section_number, uint32_t type,
                      uint8_t storage_class, uint8_t aux) {
      size_t e = symbols_at + 18 * i;
      put_name(b, e, name);
      put(b, e + 8, value, 4);
      put(b, e + 12, static_cast<uint16_t>(section_number), 2);
      put(b, e + 14, type, 2);
      put(b, e + 16, storage_class, 1);
      put(b, e + 17, aux, 1);
    };
    // Strings: ".long_section_name" at 4, "util.c" at 23, "longer_name_symbol" at 30.
    symbol(0, ".file", 6, -2, 0, 103, 1);
    // A short file name sits directly in the auxiliary entry. The value 6 of the ".file" symbol
    // before it is the index of the next ".file" symbol.
    put_name(b, symbols_at + 18 * 1, "main.c");
    symbol(2, "main", 0x1000, 1, 0x20, 2, 1);
    put(b, symbols_at + 18 * 3 + 4, 0x20, 4);  // x_fsize
    symbol(4, ".bf", 0x1000, 1, 0, 101, 1);
    put(b, symbols_at + 18 * 5 + 4, 10, 2);  // x_lnno
    symbol(6, ".file", 0, -2, 0, 103, 1);
    // The first four bytes of this entry stay zero, which marks the next four as an offset into
    // the string table.
    put(b, symbols_at + 18 * 7 + 4, 23, 4);  // a long name
    symbol(8, "helper", 0x1020, 1, 0x20, 3, 1);
    symbol(10, ".bf", 0x1020, 1, 0, 101, 1);
    put(b, symbols_at + 18 * 11 + 4, 40, 2);
    symbol(12, "", 0x2000, 2, 0, 2, 0);
    put(b, symbols_at + 18 * 12 + 4, 30, 4);  // named in the string table
    symbol(13, ".Llocal", 0x1030, 1, 0, 3, 0);

    // Offsets count from the start of the table, including its four size bytes, so the string
    // begins with four placeholders. The explicit length 4 is needed because a plain C string
    // would end at the first zero.
    std::string strings = std::string("\0\0\0\0", 4) + ".long_section_name" + '\0' + "util.c" + '\0' +
                          "longer_name_symbol" + '\0';
    // The size covers its own four bytes, 49 in all. This put also extends the image to just past
    // the size field, so the insert at the end lands where the first string belongs.
    put(b, strings_at, strings.size(), 4);
    b.insert(b.end(), strings.begin() + 4, strings.end());
  }
};

// The members depend on their order: the vector is set up before the file is opened, and the image
// has to stay in place while the descriptor uses it. The destructor body closes the descriptor
// before any member goes away.
struct opened_coff {
  coff_test::installed vector;
  bytes image;
  fuzz_input::memory_file file;
  ofl_descriptor* d = nullptr;

  explicit opened_coff(bytes b) : image(std::move(b)) {
    // Holds the address of the image's bytes, so the image must not be resized from here on.
    file = {image.data(), image.size()};
    d = fuzz_input::open_memory_input(&file, "coff-test-little");
  }
  ~opened_coff() {
    if (d != nullptr)
      ofl_close_file(d);
  }
  bool recognised() { return d != nullptr && ofl_identify_format(d, kind_object); }

  std::string place(uint32_t address) {
    section_record* text = ofl_section_by_name(d, ".text");
    const char* file = nullptr;
    const char* function = nullptr;
    uint32_t line = 0;
    // The lookup takes an offset within the section, so the run address is subtracted. No symbol
    // table is handed in, so the routine has to find its symbols itself.
    if (!d->target->find_source_line(d, text, nullptr, address - text->run_address, &file, &function, &line))
      return "??";
    return std::string(function ? function : "??") + " " + (file ? file : "??") + ":" + std::to_string(line);
  }
};

TEST(CoffRoutines, RecognitionSectionsAndSymbols) {
  opened_coff c{coff_image().b};
  ASSERT_TRUE(c.recognised()) << ofl_error_text(ofl_last_error());
  ofl_descriptor* d = c.d;
  EXPECT_EQ(d->entry_address, 0x1010u);
  // The header's flag word is only 0x2, yet relocations, line numbers and local symbols are
  // expected as present too.
  EXPECT_EQ(d->file_flags, file_has_relocs | file_executable | file_demand_paged | file_has_lines | file_has_locals |
                               file_has_symbols);
  section_record* text = ofl_section_by_name(d, ".text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->run_address, 0x1000u);
  EXPECT_EQ(text->byte_size, 0x40u);
  EXPECT_EQ(text->attributes, sec_alloc | sec_load | sec_code | sec_has_contents);
  EXPECT_NE(ofl_section_by_name(d, ".long_section_name"), nullptr);
  // Section numbers start at 1. -1 stands for the absolute section, and a number beyond the three
  // sections gives the undefined one instead of a null pointer.
  EXPECT_EQ(coff_section_by_index(d, 2), ofl_section_by_name(d, ".data"));
  EXPECT_EQ(coff_section_by_index(d, -1), &ofl_abs_section);
  EXPECT_EQ(coff_section_by_index(d, 9), &ofl_und_section);

  // The bound is in bytes and leaves room for a closing null pointer after the symbols.
  std::vector<symbol_record*> symbols(static_cast<size_t>(coff_symbol_table_bound(d)) / sizeof(symbol_record*));
  ASSERT_EQ(coff_read_symbol_table(d, symbols.data()), 8);
  std::vector<std::string> names;
  for (int i = 0; i < 8; ++i) names.push_back(symbols[i]->symbol_name);
  // Auxiliary entries are not returned as symbols, and a ".file" symbol appears under the file
  // name from its auxiliary entry.
  EXPECT_EQ(names, (std::vector<std::string>{"main.c", "main", ".bf", "util.c", "helper", ".bf", "longer_name_symbol",
                                             ".Llocal"}));
  EXPECT_EQ(symbols[1]->attributes, sym_global | sym_function);
  EXPECT_EQ(symbols[4]->attributes, sym_local | sym_function);
  EXPECT_EQ(symbols[6]->home_section, ofl_section_by_name(d, ".data"));
  EXPECT_TRUE(coff_is_local_label(d, symbols[7]->symbol_name));
  coff_native_aux aux;
  // main has one auxiliary entry, so index 0 gives its size 0x20 and index 1 must fail.
  ASSERT_TRUE(coff_get_aux_entry(d, symbols[1], 0, &aux));
  EXPECT_EQ(aux.size, 0x20u);
  EXPECT_FALSE(coff_get_aux_entry(d, symbols[1], 1, &aux));
  // Without relocations the bound still leaves room for one pointer.
  EXPECT_EQ(coff_reloc_bound(d, text), static_cast<int64_t>(sizeof(void*)));
  // The expected 140 bytes leave out the 28-byte optional header.
  EXPECT_EQ(coff_headers_size(d, true), 20 + 3 * 40);
}

TEST(CoffRoutines, LinesFromLineNumbersAndFileSymbols) {
  opened_coff c{coff_image().b};
  ASSERT_TRUE(c.recognised());
  // An address between two entries belongs to the earlier one: 0x100c lies after 0x1008 and gives
  // 10 + 3 - 1 = 12, and 0x101c, past main's last entry, gives 14. A function's first address
  // gives the ".bf" line itself. The list returns to 0x1004 at the end, after helper, so the
  // answer must not depend on asking in ascending order.
  const std::pair<uint32_t, const char*> places[] = {
      {0x1000, "main main.c:10"},   {0x1004, "main main.c:11"},   {0x100c, "main main.c:12"},
      {0x101c, "main main.c:14"},   {0x1020, "helper util.c:40"}, {0x1024, "helper util.c:41"},
      {0x103c, "helper util.c:43"}, {0x1004, "main main.c:11"},
  };
  for (auto [address, expected] : places) EXPECT_EQ(c.place(address), expected) << std::hex << address;
  // The first entry of the table refers to main. The lookups above have already loaded line_table,
  // so this has to come after them.
  line_record* lines = coff_symbol_lines(c.d, ofl_section_by_name(c.d, ".text")->line_table[0].u.symbol);
  ASSERT_NE(lines, nullptr);
  EXPECT_EQ(lines[1].line_number, 2u);
}

// Counts and offsets from the file are checked before they are used.
TEST(CoffRoutines, DamagedImages) {
  struct Case {
    const char* what;
    void (*damage)(coff_image&);
    bool recognised;
    const char* place;  // of 0x1004, when recognised
  };
  const Case cases[] = {
      {"wrong magic", [](coff_image& i) { put(i.b, 0, 0x1c1, 2); }, false, nullptr},
      {"optional header too large", [](coff_image& i) { put(i.b, 16, 29, 2); }, false, nullptr},
      {"section headers past the end", [](coff_image& i) { put(i.b, 2, 0x7fff, 2); }, false, nullptr},
      {"symbol table past the end", [](coff_image& i) { put(i.b, 12, 0x10000000, 4); }, false, nullptr},
      {"line numbers past the end", [](coff_image& i) { put(i.b, 48 + 34, 0xffff, 2); }, true, "?? main.c:0"},
      {"function index out of the table", [](coff_image& i) { put(i.b, i.lines_at, 0x7fffffff, 4); }, true,
       "?? main.c:0"},
      {"function index naming an auxiliary entry", [](coff_image& i) { put(i.b, i.lines_at, 3, 4); }, true,
       "?? main.c:0"},
      {"string table size 2", [](coff_image& i) { put(i.b, i.strings_at, 2, 4); }, true, "main main.c:11"},
      {"name offset past the strings", [](coff_image& i) { put(i.b, i.symbols_at + 18 * 7 + 4, 0x7fffffff, 4); }, true,
       "main main.c:11"},
      {"auxiliary count past the table", [](coff_image& i) { put(i.b, i.symbols_at + 18 * 13 + 17, 200, 1); }, true,
       "main main.c:11"},
  };
  for (const Case& k : cases) {
    // Built afresh for each case, so the damage does not add up.
    coff_image image;
    k.damage(image);
    opened_coff c{image.b};
    ASSERT_EQ(c.recognised(), k.recognised) << k.what;
    if (!k.recognised)
      continue;
    EXPECT_EQ(c.place(0x1004), k.place) << k.what;
    std::vector<symbol_record*> symbols(static_cast<size_t>(coff_symbol_table_bound(c.d)) / sizeof(symbol_record*));
    // The result is not compared; the read only has to get through the damaged table, which
    // place() may not have touched in full.
    coff_read_symbol_table(c.d, symbols.data());
  }
}


std::string read_bytes(const std::string& path) { return armsim_test::read_file(path); }

// The symbols of the image written into an output whose .text lies at 0x8000
// and .data at 0x9000 (the input's .data placed 0x10 into it), with a
// symbol made there and an undefined one: the file, made of those tables
// and headers written by the test, reads back with the same names, lines and
// files at the new addresses.
TEST(CoffRoutines, WrittenSymbolTableReadsBack) {
  opened_coff in{coff_image().b};
  ASSERT_TRUE(in.recognised());
  std::vector<symbol_record*> symbols(static_cast<size_t>(coff_symbol_table_bound(in.d)) / sizeof(symbol_record*));
  ASSERT_EQ(coff_read_symbol_table(in.d, symbols.data()), 8);
  // Drops the slot for the closing null so that more symbols can follow; a new null is added to
  // the complete list below.
  symbols.pop_back();
  // The line numbers have to be in memory before the output is written, since the counting and
  // writing below take them from the input's symbols.
  for (section_record* s = in.d->first_section; s != nullptr; s = s->next_section)
    ASSERT_TRUE(coff_read_line_numbers(in.d, s));

  armsim_test::ScratchDir dir;
  const std::string path = dir.file("out.coff");
  ofl_descriptor* out = ofl_open_output_file(path.c_str(), "coff-test-little");
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(ofl_declare_kind(out, kind_object));
  section_record* text = ofl_create_section(out, ".text");
  section_record* data = ofl_create_section(out, ".data");
  section_record* named = ofl_create_section(out, ".long_section_name");
  text->run_address = 0x8000;
  data->run_address = 0x9000;
  // The section numbers in the written symbols come from these indexes, which the test sets itself
  // along with the headers.
  text->out_index = 1;
  data->out_index = 2;
  named->out_index = 3;
  ofl_section_by_name(in.d, ".text")->output_target = text;
  ofl_section_by_name(in.d, ".data")->output_target = data;
  // Moves the input's .data symbols by 0x10: longer_name_symbol goes from 0x2000 to 0x9000 + 0x10
  // = 0x9010.
  ofl_section_by_name(in.d, ".data")->output_place = 0x10;
  ofl_section_by_name(in.d, ".long_section_name")->output_target = named;

  symbol_record* made = coff_new_symbol(out);
  made->symbol_name = "made_here_with_a_long_name";
  // Its home is the output section itself, so the 0x10 does not apply and it ends up at 0x9004.
  // The name is too long for the 8-byte field and goes to the string table.
  made->home_section = data;
  made->offset_value = 4;
  made->attributes = sym_global;
  symbol_record* undefined = coff_new_symbol(out);
  undefined->symbol_name = "ext";
  undefined->home_section = &ofl_und_section;
  // The undefined symbol comes first here, so the renumbering has to move it to the end.
  std::vector<symbol_record*> output{undefined};
  output.insert(output.end(), symbols.begin(), symbols.end());
  output.push_back(made);
  output.push_back(nullptr);
  // The count leaves out the closing null.
  ASSERT_TRUE(ofl_set_symbol_table(out, output.data(), static_cast<uint32_t>(output.size() - 1)));

  uint32_t first_undefined = 0;
  ASSERT_TRUE(coff_renumber_symbols(out, &first_undefined));
  std::vector<std::string> order;
  for (uint32_t i = 0; i < out->symbol_count; ++i) order.push_back(out->output_symbols[i]->symbol_name);
  // Functions, files and local symbols keep their order, the other defined globals follow, and
  // undefined symbols come last. "ext" is therefore at index 9, counted in symbols and not in
  // table entries.
  EXPECT_EQ(order, (std::vector<std::string>{"main.c", "main", ".bf", "util.c", "helper", ".bf", ".Llocal",
                                             "longer_name_symbol", "made_here_with_a_long_name", "ext"}));
  EXPECT_EQ(first_undefined, 9u);
  // Four entries for main and three for helper. The call also sets the section's own total.
  ASSERT_EQ(coff_count_line_numbers(out), 7u);
  EXPECT_EQ(text->line_total, 7u);
  const uint32_t lines_at = 20 + 28 + 3 * 40, symbols_at = lines_at + 7 * 6;
  // Both positions must be set before the writes: the entries go there, and main's and helper's
  // auxiliary entries record where their lines begin.
  text->lines_offset = lines_at;
  ASSERT_TRUE(coff_set_symbol_table_position(out, symbols_at));
  ASSERT_TRUE(coff_write_symbols(out));
  ASSERT_TRUE(coff_write_line_numbers(out));
  // Ten symbols and six auxiliary entries.
  EXPECT_EQ(coff_written_symbol_count(out), 16u);

  // The headers, as the vector that owns these routines would write them.
  bytes headers;
  put(headers, 0, 0x1c0, 2);
  put(headers, 2, 3, 2);
  put(headers, 8, symbols_at, 4);
  put(headers, 12, coff_written_symbol_count(out), 4);
  put(headers, 16, 28, 2);
  put(headers, 18, 0x2, 2);
  put(headers, 20, 0x10b, 2);
  // "/4" relies on the section name being the first string in the written table; the lookup of
  // .long_section_name after reopening checks that.
  const char* names[] = {".text", ".data", "/4"};
  for (int i = 0; i < 3; ++i) put_name(headers, 48 + 40 * i, names[i]);
  put(headers, 48 + 8, 0x8000, 4);
  put(headers, 48 + 12, 0x8000, 4);
  put(headers, 48 + 28, lines_at, 4);
  put(headers, 48 + 34, 7, 2);
  put(headers, 48 + 36, 0x20, 4);
  put(headers, 88 + 8, 0x9000, 4);
  put(headers, 88 + 12, 0x9000, 4);
  put(headers, 88 + 36, 0x40, 4);
  // The tables are already in the file, so the headers go in last, at the start. They end at 136,
  // after the third name, and leave the line numbers at 168 untouched.
  ASSERT_EQ(ofl_seek_to(out, 0, SEEK_SET), 0);
  ASSERT_EQ(ofl_write_bytes(headers.data(), headers.size(), out), static_cast<int64_t>(headers.size()));
  // Closed before the file is read back, so that everything written is on disk.
  ASSERT_TRUE(ofl_close_file(out));

  std::string file = read_bytes(path);
  opened_coff back{bytes(file.begin(), file.end())};
  ASSERT_TRUE(back.recognised()) << ofl_error_text(ofl_last_error());
  EXPECT_NE(ofl_section_by_name(back.d, ".long_section_name"), nullptr);
  const std::pair<uint32_t, const char*> places[] = {
      {0x8000, "main main.c:10"},   {0x8004, "main main.c:11"},   {0x801c, "main main.c:14"},
      {0x8024, "helper util.c:41"}, {0x803c, "helper util.c:43"},
  };
  for (auto [address, expected] : places) EXPECT_EQ(back.place(address), expected) << std::hex << address;
  std::vector<symbol_record*> read(static_cast<size_t>(coff_symbol_table_bound(back.d)) / sizeof(symbol_record*));
  ASSERT_EQ(coff_read_symbol_table(back.d, read.data()), 10);
  struct expected_symbol {
    const char* name;
    uint32_t value;
    int32_t section;
    uint8_t storage_class;
  };
  // The value 6 of main.c is again the index of the next ".file" entry, and 0 ends that chain.
  // Code addresses moved from 0x1000 to 0x8000, and "ext" has section 0 with the external class 2.
  const expected_symbol expected[] = {
      {"main.c", 6, -2, 103},
      {"main", 0x8000, 1, 2},
      {".bf", 0x8000, 1, 101},
      {"util.c", 0, -2, 103},
      {"helper", 0x8020, 1, 3},
      {".bf", 0x8020, 1, 101},
      {".Llocal", 0x8030, 1, 3},
      {"longer_name_symbol", 0x9010, 2, 2},
      {"made_here_with_a_long_name", 0x9004, 2, 2},
      {"ext", 0, 0, 2},
  };
  for (int i = 0; i < 10; ++i) {
    coff_native_symbol n;
    ASSERT_TRUE(coff_get_native_entry(back.d, read[i], &n));
    EXPECT_EQ(read[i]->symbol_name, std::string(expected[i].name)) << i;
    EXPECT_EQ(n.value, expected[i].value) << expected[i].name;
    EXPECT_EQ(n.section_number, expected[i].section) << expected[i].name;
    EXPECT_EQ(n.storage_class, expected[i].storage_class) << expected[i].name;
  }
  EXPECT_EQ(read[9]->home_section, &ofl_und_section);
  // Each function's auxiliary entry holds the place of its line numbers.
  coff_native_aux aux;
  ASSERT_TRUE(coff_get_aux_entry(back.d, read[1], 0, &aux));
  // Offset 8 of the auxiliary entry holds the file position of the function's first line entry.
  // helper's lies 24 bytes further on, after main's four entries of 6.
  EXPECT_EQ(back.d->target->header_read_u32(aux.raw + 8), lines_at);
  ASSERT_TRUE(coff_get_aux_entry(back.d, read[4], 0, &aux));
  EXPECT_EQ(back.d->target->header_read_u32(aux.raw + 8), lines_at + 4 * 6);
}

// The stream must be closed before text and size are used, because open_memstream only settles
// them on a flush or close. The buffer then belongs to the caller, hence the free after copying.
std::string printed(ofl_descriptor* d, symbol_record* symbol, int how) {
  char* text = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  coff_print_symbol(d, stream, symbol, how);
  std::fclose(stream);
  std::string result(text, size);
  std::free(text);
  return result;
}

TEST(CoffRoutines, PrintedSymbols) {
  opened_coff c{coff_image().b};
  ASSERT_TRUE(c.recognised());
  EXPECT_EQ(c.place(0x1004), "main main.c:11");  // reads the line numbers
  std::vector<symbol_record*> symbols(static_cast<size_t>(coff_symbol_table_bound(c.d)) / sizeof(symbol_record*));
  ASSERT_EQ(coff_read_symbol_table(c.d, symbols.data()), 8);
  EXPECT_EQ(printed(c.d, symbols[1], 0), "main");
  // The "n" marks a native entry and the "l" attached line numbers; symbol 6 has no lines and
  // shows a blank there.
  EXPECT_EQ(printed(c.d, symbols[1], 1), "coff n l");
  EXPECT_EQ(printed(c.d, symbols[6], 1), "coff n  ");
  // The full form starts with the index in the table, 2 for main, and prints the type in
  // hexadecimal but the class in decimal. The listed line numbers are the relative ones, 2, 3 and
  // 5, not source lines.
  EXPECT_EQ(printed(c.d, symbols[1], 2),
            "[  2](sec  1)(fl 0x00)(ty  20)(scl   2) (nx 1) 0x00001000 main\n"
            "AUX tagndx 0 ttlsiz 0x20 lnnos 0 next 0\n"
            "main :\n   2 : 00001004\n   3 : 00001008\n   5 : 00001010");
  EXPECT_EQ(printed(c.d, symbols[3], 2),
            "[  6](sec -2)(fl 0x00)(ty   0)(scl 103) (nx 1) 0x00000000 util.c\nFile util.c");
  EXPECT_EQ(printed(c.d, symbols[2], 2),
            "[  4](sec  1)(fl 0x00)(ty   0)(scl 101) (nx 1) 0x00001000 .bf\nAUX lnno 10 size 0x0 tagndx 0");
  symbol_record* made = coff_new_symbol(c.d);
  made->symbol_name = "made";
  made->home_section = ofl_section_by_name(c.d, ".data");
  const std::string generic = printed(c.d, made, 2);
  // A symbol without a native entry gets the generic form. Only its last 15 characters are
  // compared, so the layout of the leading part is left open.
  EXPECT_TRUE(generic.size() > 15 && generic.substr(generic.size() - 15) == " .data g   made") << generic;
  // A class given to a symbol without a native entry makes one.
  ASSERT_TRUE(coff_set_symbol_class(c.d, made, coff::c_stat));
  coff_native_symbol n;
  ASSERT_TRUE(coff_get_native_entry(c.d, made, &n));
  EXPECT_EQ(n.storage_class, coff::c_stat);
  EXPECT_EQ(n.section_number, 2);
  // The new entry's value is the run address of .data, 0x2000, plus the symbol's offset 0.
  EXPECT_EQ(n.value, 0x2000u);
  symbol_record* debug = coff_new_debug_symbol(c.d);
  ASSERT_NE(debug, nullptr);
  EXPECT_EQ(debug->home_section, &ofl_abs_section);
  EXPECT_EQ(debug->attributes, sym_debugging);
}

}  // namespace
