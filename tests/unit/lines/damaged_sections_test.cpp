// Line lookups over debugging sections written byte by byte (in the small
// executable the fuzz driver builds around them): a sound DWARF 2 unit, then
// the damage a hostile file can carry, each refused or passed over without
// reading outside its section; compressed sections; stabs string offsets and
// DWARF 1 sibling chains that lead nowhere.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/lines_driver.h"
#include "ofl/compress.h"
#include "ofl/elf/arm/arm.h"
#include "ofl/elf/elf.h"
#include "ofl/errors.h"

namespace {

using bytes = std::vector<uint8_t>;

void put(bytes& b, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) b.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void put_text(bytes& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
}
void put_uleb(bytes& b, uint64_t v) {
  do {
    uint8_t byte = v & 0x7f;
    v >>= 7;
    b.push_back(byte | (v ? 0x80 : 0));
  } while (v);
}

// The sections of one test file, in the fuzz driver's order.
struct debug_sections {
  bytes info, abbrev, line, str, ranges, stab, stabstr, debug, line1;
  uint8_t flags = 0;

  bytes input() const {
    bytes in{flags};
    for (const bytes* s : {&info, &abbrev, &line, &str, &ranges, &stab, &stabstr, &debug, &line1}) {
      put(in, s->size(), 4);
      in.insert(in.end(), s->begin(), s->end());
    }
    return in;
  }
};

// A DWARF 2 unit "a.c" in "/src" over [0x8000, 0x8010) with a function "f"
// (its name in .debug_str) and rows 0x8000:10, 0x8004:11, 0x8008:11,
// end at 0x8010.
struct sound_unit {
  bytes info_body;  // after the unit header
  bytes program;    // the line program after its header

  static bytes abbrevs() {
    bytes a;
    put_uleb(a, 1), put_uleb(a, 0x11), a.push_back(1);  // compile unit, children
    for (auto [name, form] : {std::pair{0x03, 0x08}, {0x10, 0x06}, {0x11, 0x01}, {0x12, 0x01}, {0x1b, 0x08}})
      put_uleb(a, name), put_uleb(a, form);
    put_uleb(a, 0), put_uleb(a, 0);
    put_uleb(a, 2), put_uleb(a, 0x2e), a.push_back(0);  // subprogram
    for (auto [name, form] : {std::pair{0x03, 0x0e}, {0x11, 0x01}, {0x12, 0x01}}) put_uleb(a, name), put_uleb(a, form);
    put_uleb(a, 0), put_uleb(a, 0);
    put_uleb(a, 3), put_uleb(a, 0x2e), a.push_back(0);  // subprogram named through a specification
    for (auto [name, form] : {std::pair{0x47, 0x13}, {0x11, 0x01}, {0x12, 0x01}}) put_uleb(a, name), put_uleb(a, form);
    put_uleb(a, 0), put_uleb(a, 0);
    a.push_back(0);
    return a;
  }

  sound_unit() {
    put_uleb(info_body, 1);
    put_text(info_body, "a.c");
    put(info_body, 0, 4);  // line program at 0
    put(info_body, 0x8000, 4);
    put(info_body, 0x8010, 4);
    put_text(info_body, "/src");
    put_uleb(info_body, 2);
    put(info_body, 0, 4);  // "f" at 0 of .debug_str
    put(info_body, 0x8000, 4);
    put(info_body, 0x8010, 4);
    info_body.push_back(0);

    program = {0, 5, 2};  // set address 0x8000
    put(program, 0x8000, 4);
    program.push_back(3), put_uleb(program, 9);   // advance line: 10
    program.push_back(1);                         // copy
    program.push_back(10 + 4 * 14 + 6);           // special: +4 bytes, +1 line -> 0x8004:11
    program.push_back(2), put_uleb(program, 4);   // advance pc -> 0x8008
    program.push_back(1);                         // copy
    program.push_back(2), put_uleb(program, 8);   // -> 0x8010
    program.insert(program.end(), {0, 1, 1});     // end of sequence
  }

  static bytes unit(const bytes& body) {
    bytes u;
    put(u, body.size() + 7, 4);
    put(u, 2, 2);
    put(u, 0, 4);
    u.push_back(4);
    u.insert(u.end(), body.begin(), body.end());
    return u;
  }

  // The header of a DWARF 2 line program with the given line range and
  // opcode base, its one file "a.c", then the program.
  static bytes line_table(const bytes& program, uint8_t line_range = 14, uint8_t opcode_base = 10) {
    bytes h;
    h.push_back(1);  // minimum instruction length
    h.push_back(1);
    h.push_back(static_cast<uint8_t>(-5));
    h.push_back(line_range);
    h.push_back(opcode_base);
    static const uint8_t counts[] = {0, 1, 1, 1, 1, 0, 0, 0, 1};
    for (int i = 1; i < opcode_base && i <= 9; ++i) h.push_back(counts[i - 1]);
    for (int i = 10; i < opcode_base; ++i) h.push_back(0);
    h.push_back(0);  // no directories
    put_text(h, "a.c");
    h.insert(h.end(), {0, 0, 0});
    h.push_back(0);  // no more files
    bytes t;
    put(t, 2 + 4 + h.size() + program.size(), 4);
    put(t, 2, 2);
    put(t, h.size(), 4);
    t.insert(t.end(), h.begin(), h.end());
    t.insert(t.end(), program.begin(), program.end());
    return t;
  }

  debug_sections sections() const {
    debug_sections s;
    s.info = unit(info_body);
    s.abbrev = abbrevs();
    s.line = line_table(program);
    put_text(s.str, "f");
    return s;
  }
};

std::vector<std::string>* captured = nullptr;
void capture(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (captured != nullptr)
    captured->push_back(text);
}

// What ofl-lines -f -i would print for each address, and the reports made.
struct lookup_result {
  std::string out;
  std::vector<std::string> reports;
};

// Symbols a test hands to the lookups: (ELF type, local, offset in .text,
// name); type 4 is a file symbol.
struct test_symbol {
  uint8_t type;
  bool local;
  uint32_t offset;
  const char* name;
};

lookup_result look_up(const debug_sections& sections, std::initializer_list<uint32_t> addresses,
                      const std::vector<test_symbol>& symbol_list = {}) {
  lookup_result result;
  captured = &result.reports;
  ofl_error_reporter previous = ofl_install_error_reporter(capture);
  bytes input = sections.input();
  bytes image = lines_fuzz::build_image(input.data(), input.size());
  fuzz_input::memory_file file{image.data(), image.size()};
  ofl_descriptor* d = fuzz_input::open_memory_input(&file, "default");
  EXPECT_NE(d, nullptr);
  if (d != nullptr && ofl_identify_format(d, kind_object)) {
    section_record* text = ofl_section_by_name(d, ".text");
    std::vector<symbol_record*> symbols;
    for (const test_symbol& t : symbol_list) {
      auto* sym = reinterpret_cast<elf_symbol*>(d->target->new_symbol(d));
      sym->base.symbol_name = t.name;
      sym->base.home_section = t.type == elf::stt_file ? &ofl_abs_section : text;
      sym->base.offset_value = t.offset;
      sym->base.attributes = t.local ? sym_local : sym_global;
      sym->internal.info = static_cast<uint8_t>((t.local ? 0 : 0x10) | t.type);
      symbols.push_back(&sym->base);
    }
    symbols.push_back(nullptr);
    symbol_record** symbol_array = symbol_list.empty() ? nullptr : symbols.data();
    for (uint32_t address : addresses) {
      const char* name = nullptr;
      const char* function = nullptr;
      uint32_t line = 0;
      auto place = [&] {
        result.out += std::string(function ? function : "??") + "\n" + (name ? name : "??") + ":" +
                      std::to_string(name ? line : 0) + "\n";
      };
      if (!d->target->find_source_line(d, text, symbol_array, address - text->run_address, &name, &function, &line)) {
        name = function = nullptr;
        place();
        continue;
      }
      place();
      while (d->target->find_inlined_caller(d, &name, &function, &line)) place();
    }
  } else {
    ADD_FAILURE() << "the test image is not recognised";
  }
  if (d != nullptr)
    ofl_close_file(d);
  ofl_install_error_reporter(previous);
  captured = nullptr;
  return result;
}

bool reported(const lookup_result& r, const std::string& text) {
  for (const std::string& report : r.reports)
    if (report.find(text) != std::string::npos)
      return true;
  return false;
}

TEST(DamagedDwarf, TheSoundUnitAnswers) {
  lookup_result r = look_up(sound_unit().sections(), {0x8000, 0x8006, 0x800c, 0x8010});
  EXPECT_EQ(r.out, "f\n/src/a.c:10\nf\n/src/a.c:11\nf\n/src/a.c:11\n??\n??:0\n");
  EXPECT_TRUE(r.reports.empty());
}

// Damage to the line program fails the unit (no line, no function) with the
// report; the lookup goes on without reading past the program.
TEST(DamagedDwarf, LineProgramsThatCannotBeDecodedAreRefused) {
  sound_unit u;
  struct Case {
    const char* what;
    std::function<void(debug_sections&)> damage;
  };
  const Case cases[] = {
      {"line range 0", [&](debug_sections& s) { s.line = sound_unit::line_table(u.program, 0); }},
      {"opcode base 0", [&](debug_sections& s) { s.line = sound_unit::line_table(u.program, 14, 0); }},
      {"advance pc ULEB past the end",
       [&](debug_sections& s) {
         bytes p = u.program;
         p.resize(p.size() - 3);
         p.insert(p.end(), {2, 0x80, 0x80});
         s.line = sound_unit::line_table(p);
       }},
      {"extended opcode longer than the program",
       [&](debug_sections& s) {
         bytes p = u.program;
         p.insert(p.end() - 3, {0, 0x7f, 2});
         s.line = sound_unit::line_table(p);
       }},
      {"unknown extended opcode",
       [&](debug_sections& s) {
         bytes p = u.program;
         p.insert(p.end() - 3, {0, 1, 0x55});
         s.line = sound_unit::line_table(p);
       }},
      {"unit length past the section",
       [&](debug_sections& s) {
         s.line[0] = 0xf0;
         s.line[1] = 0xff;
       }},
  };
  for (const Case& c : cases) {
    debug_sections s = u.sections();
    c.damage(s);
    lookup_result r = look_up(s, {0x8000, 0x8004});
    EXPECT_EQ(r.out, "??\n??:0\n??\n??:0\n") << c.what;
    EXPECT_TRUE(reported(r, "Dwarf Error: mangled line number section.")) << c.what;
  }
}

TEST(DamagedDwarf, DamagedUnitsAndEntriesAreSkipped) {
  sound_unit u;
  struct Case {
    const char* what;
    std::function<void(debug_sections&)> damage;
    const char* out;
    const char* report;
  };
  const Case cases[] = {
      {"unit length past the section", [](debug_sections& s) { s.info[1] = 0x10; }, "??\n??:0\n", "runs past the end"},
      {"version 4", [](debug_sections& s) { s.info[4] = 4; }, "??\n??:0\n", "found dwarf version '4'"},
      {"address size 8", [](debug_sections& s) { s.info[10] = 8; }, "??\n??:0\n",
       "can not handle sizes greater than '4'"},
      {"abbreviation offset past the section", [](debug_sections& s) { s.info[6] = 0x40; }, "??\n??:0\n",
       "greater than or equal to .debug_abbrev size"},
      {"unknown abbreviation of a child", [](debug_sections& s) { s.info[11 + 1 + 4 + 4 + 4 + 4 + 5] = 9; },
       "??\n??:0\n", "Could not find abbrev number 9"},
      {"name offset outside .debug_str", [](debug_sections& s) { s.str.clear(), s.str.push_back(0); },
       "??\n/src/a.c:10\n", nullptr},
      {"unterminated name in .debug_str", [](debug_sections& s) { s.str = {'f'}; }, "??\n/src/a.c:10\n", nullptr},
      {"unknown form of the function's name",
       [](debug_sections& s) {
         static const uint8_t name_strp[] = {0x2e, 0x00, 0x03, 0x0e};
         auto at = std::search(s.abbrev.begin(), s.abbrev.end(), std::begin(name_strp), std::end(name_strp));
         at[3] = 0x7f;
       },
       "??\n??:0\n", "Invalid or unhandled FORM value: 127"},
  };
  for (const Case& c : cases) {
    debug_sections s = u.sections();
    c.damage(s);
    lookup_result r = look_up(s, {0x8000});
    EXPECT_EQ(r.out, c.out) << c.what;
    if (c.report != nullptr)
      EXPECT_TRUE(reported(r, c.report)) << c.what;
  }
}

// A later unit is read after one that is refused.
TEST(DamagedDwarf, UnitsAfterARefusedOneStillAnswer) {
  sound_unit u;
  debug_sections s = u.sections();
  bytes refused = s.info;
  refused[4] = 5;
  s.info.insert(s.info.begin(), refused.begin(), refused.end());
  lookup_result r = look_up(s, {0x8000});
  EXPECT_EQ(r.out, "f\n/src/a.c:10\n");
  EXPECT_TRUE(reported(r, "found dwarf version '5'"));
}

// Abbreviation tables of thousands of entries (a hostile file's, making the
// bucket chains long) answer as small ones: the unit's abbreviations read
// after 20000 others are found; a number given again ends the table, so
// what follows it is unknown.
TEST(DamagedDwarf, LargeAbbreviationTables) {
  sound_unit u;
  bytes fillers;
  for (uint32_t n = 100; n < 20100; ++n) {
    put_uleb(fillers, n), put_uleb(fillers, 0x34), fillers.push_back(0);
    put_uleb(fillers, 0x03), put_uleb(fillers, 0x08), put_uleb(fillers, 0), put_uleb(fillers, 0);
  }
  bytes real = sound_unit::abbrevs();
  debug_sections s = u.sections();
  s.abbrev = fillers;
  s.abbrev.insert(s.abbrev.end(), real.begin(), real.end());
  lookup_result r = look_up(s, {0x8000, 0x8006});
  EXPECT_EQ(r.out, "f\n/src/a.c:10\nf\n/src/a.c:11\n");
  EXPECT_TRUE(r.reports.empty());

  bytes repeated = fillers;
  put_uleb(repeated, 150), put_uleb(repeated, 0x34), repeated.push_back(0), put_uleb(repeated, 0),
      put_uleb(repeated, 0);
  s.abbrev = repeated;
  s.abbrev.insert(s.abbrev.end(), real.begin(), real.end());
  r = look_up(s, {0x8000});
  EXPECT_EQ(r.out, "??\n??:0\n");
  EXPECT_TRUE(reported(r, "Could not find abbrev number 1."));
}

// A unit of 2-byte addresses: a back end that reads addresses as signed
// numbers puts [0x8000, 0x8010) at 0xffff8000 (the unit's range, the
// function's and the line rows alike).
TEST(DwarfAddresses, SignExtendedWhenTheBackEndAsks) {
  debug_sections s;
  put_uleb(s.abbrev, 1), put_uleb(s.abbrev, 0x11), s.abbrev.push_back(1);
  for (auto [name, form] : {std::pair{0x03, 0x08}, {0x10, 0x06}, {0x11, 0x01}, {0x12, 0x01}})
    put_uleb(s.abbrev, name), put_uleb(s.abbrev, form);
  put_uleb(s.abbrev, 0), put_uleb(s.abbrev, 0);
  put_uleb(s.abbrev, 2), put_uleb(s.abbrev, 0x2e), s.abbrev.push_back(0);
  for (auto [name, form] : {std::pair{0x03, 0x08}, {0x11, 0x01}, {0x12, 0x01}})
    put_uleb(s.abbrev, name), put_uleb(s.abbrev, form);
  put_uleb(s.abbrev, 0), put_uleb(s.abbrev, 0);
  s.abbrev.push_back(0);
  bytes body;
  put_uleb(body, 1), put_text(body, "a.c"), put(body, 0, 4), put(body, 0x8000, 2), put(body, 0x8010, 2);
  put_uleb(body, 2), put_text(body, "f"), put(body, 0x8000, 2), put(body, 0x8010, 2);
  body.push_back(0);
  put(s.info, body.size() + 7, 4), put(s.info, 2, 2), put(s.info, 0, 4), s.info.push_back(2);
  s.info.insert(s.info.end(), body.begin(), body.end());
  bytes program = {0, 3, 2};
  put(program, 0x8000, 2);
  program.push_back(3), put_uleb(program, 9), program.push_back(1);  // line 10
  program.push_back(2), put_uleb(program, 0x10), program.insert(program.end(), {0, 1, 1});
  s.line = sound_unit::line_table(program);

  EXPECT_EQ(look_up(s, {0x8000, 0xffff8000}).out, "f\na.c:10\n??\n??:0\n");
  uint8_t saved = arm_backend_plain.be_flags[0];
  arm_backend_plain.be_flags[0] |= elf::be0_sign_extend_vma;
  lookup_result r = look_up(s, {0x8000, 0xffff8004});
  arm_backend_plain.be_flags[0] = saved;
  EXPECT_EQ(r.out, "??\n??:0\nf\na.c:10\n");
}

// A function named through a specification that names itself: the chain
// stops, the lookup answers without a name.
TEST(DamagedDwarf, ReferenceCyclesEnd) {
  sound_unit u;
  bytes body;
  put_uleb(body, 1);
  put_text(body, "a.c");
  put(body, 0, 4);
  put(body, 0x8000, 4);
  put(body, 0x8010, 4);
  put_text(body, "/src");
  size_t entry = 11 + body.size();  // offset of the child from the unit start
  put_uleb(body, 3);
  put(body, entry, 4);  // specification: itself
  put(body, 0x8000, 4);
  put(body, 0x8010, 4);
  body.push_back(0);
  debug_sections s = u.sections();
  s.info = sound_unit::unit(body);
  lookup_result r = look_up(s, {0x8004});
  EXPECT_EQ(r.out, "??\n/src/a.c:11\n");
}

bytes zdebug(const bytes& plain, uint64_t claimed) {
  uLongf size = compressBound(plain.size());
  bytes packed(size);
  compress(packed.data(), &size, plain.data(), plain.size());
  packed.resize(size);
  bytes out{'Z', 'L', 'I', 'B'};
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<uint8_t>(claimed >> (8 * i)));
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

TEST(CompressedSections, ZdebugSectionsInflateAndFalseSizesAreRefused) {
  debug_sections s = sound_unit().sections();
  s.flags = 2;  // .zdebug_ names
  for (bytes* b : {&s.info, &s.abbrev, &s.line, &s.str}) *b = zdebug(*b, b->size());
  EXPECT_EQ(look_up(s, {0x8000}).out, "f\n/src/a.c:10\n");

  debug_sections wrong = s;
  wrong.info = zdebug(sound_unit().sections().info, sound_unit().sections().info.size() + 1);
  EXPECT_EQ(look_up(wrong, {0x8000}).out, "??\n??:0\n");
  wrong.info = zdebug(sound_unit().sections().info, uint64_t{1} << 40);  // never allocated for
  lookup_result r = look_up(wrong, {0x8000});
  EXPECT_EQ(r.out, "??\n??:0\n");
  EXPECT_TRUE(reported(r, "unable to decompress .zdebug_info"));
}

TEST(CompressedSections, InflateChecksHeaderStreamsAndSize) {
  auto inflate = [](bytes contents, uint32_t* size_out) {
    uint32_t size = static_cast<uint32_t>(contents.size());
    auto* buffer = static_cast<uint8_t*>(std::malloc(size));
    std::memcpy(buffer, contents.data(), size);
    bool ok = ofl_inflate_section_contents(&buffer, &size);
    std::free(buffer);
    *size_out = size;
    return ok;
  };
  bytes hundred(100, 'a'), fifty(50, 'b');
  bytes two = zdebug(hundred, 150);
  bytes second = zdebug(fifty, 0);
  two.insert(two.end(), second.begin() + 12, second.end());  // a second stream
  uint32_t size = 0;
  EXPECT_TRUE(inflate(two, &size));
  EXPECT_EQ(size, 150u);
  bytes more = two;
  more[11] = 160;
  EXPECT_FALSE(inflate(more, &size));
  EXPECT_FALSE(inflate(bytes(two.begin(), two.begin() + 11), &size));
  bytes not_zlib = two;
  not_zlib[0] = 'X';
  EXPECT_FALSE(inflate(not_zlib, &size));
}

// Stabs whose string offsets point outside .stabstr read as empty names.
TEST(DamagedStabs, StringOffsetsStayInTheirSection) {
  debug_sections s;
  put_text(s.stabstr, "");
  put_text(s.stabstr, "a.c");
  put_text(s.stabstr, "f:F1");
  auto stab = [&](uint32_t strx, uint8_t type, uint16_t desc, uint32_t value) {
    put(s.stab, strx, 4);
    s.stab.push_back(type), s.stab.push_back(0);
    put(s.stab, desc, 2);
    put(s.stab, value, 4);
  };
  stab(0, 0x00, 5, 10);
  stab(1, 0x64, 0, 0x8000);        // N_SO a.c
  stab(5, 0x24, 0, 0x8000);        // N_FUN f:F1
  stab(0, 0x44, 7, 0);             // N_SLINE 7
  stab(0x7fffffff, 0x84, 0, 0x8004);  // N_SOL with a name outside the section
  stab(0, 0x44, 8, 4);
  stab(0xfffffff0, 0x24, 0, 0x8008);  // N_FUN with a name outside: no new function
  stab(0, 0x44, 9, 0);
  EXPECT_EQ(look_up(s, {0x8000, 0x8004, 0x8008}).out, "f\na.c:7\nf\n:8\nf\n:8\n");
}

// Without debugging information the symbol table names the function (line
// 0): the ARM vectors take the nearest code symbol below the place (not a
// mapping symbol) and the last file symbol of the table; the generic ones
// the nearest symbol with the file symbol before it. A DWARF answer without
// a function takes the function the same way.
TEST(SymbolFallback, TheSymbolTableNamesTheFunction) {
  const std::vector<test_symbol> symbols = {
      {4, true, 0, "first.c"},   {2, false, 0x0, "start"}, {0, true, 0x10, "$a"},
      {2, true, 0x20, "middle"}, {4, true, 0, "second.c"}, {13, false, 0x40, "thumb_code"},
  };
  debug_sections none;
  EXPECT_EQ(look_up(none, {0x8000, 0x8014, 0x8024, 0x8044}, symbols).out,
            "start\nsecond.c:0\nstart\nsecond.c:0\nmiddle\nsecond.c:0\nthumb_code\nsecond.c:0\n");
  none.flags = 4;  // generic vector: type 13 is no function there, and a global after a second file has no file
  EXPECT_EQ(look_up(none, {0x8000, 0x8014, 0x8024, 0x8044}, symbols).out,
            "start\nfirst.c:0\n$a\nfirst.c:0\nmiddle\nfirst.c:0\nmiddle\nfirst.c:0\n");

  sound_unit u;
  u.info_body.resize(u.info_body.size() - 1 - 1 - 4 - 4 - 4);  // no function entry
  u.info_body.push_back(0);
  debug_sections unnamed = u.sections();
  EXPECT_EQ(look_up(unnamed, {0x8004}, symbols).out, "start\n/src/a.c:11\n");
}

// DWARF 1 entries whose siblings point back or past the end: the walk ends.
TEST(DamagedDwarfOne, SiblingChainsEnd) {
  debug_sections s;
  s.flags = 4;  // the generic ELF vector reads DWARF 1
  auto entry = [&](uint16_t tag, uint32_t sibling, uint32_t low, uint32_t high, const char* name) {
    bytes e;
    put(e, tag, 2);
    put(e, 0x0012, 2), put(e, sibling, 4);
    put(e, 0x0111, 2), put(e, low, 4);
    put(e, 0x0121, 2), put(e, high, 4);
    if (tag == 0x11)
      put(e, 0x0106, 2), put(e, 0, 4);
    put(e, 0x0038, 2), put_text(e, name);
    put(s.debug, e.size() + 4, 4);
    s.debug.insert(s.debug.end(), e.begin(), e.end());
  };
  entry(0x11, 0, 0x8000, 0x8010, "one.c");  // a sibling pointing back to itself
  uint32_t child = static_cast<uint32_t>(s.debug.size());
  entry(0x06, child, 0x8000, 0x8010, "f");  // a child whose sibling is itself
  put(s.debug, 4, 4);
  put(s.debug, 4, 4);
  put(s.line1, 8 + 2 * 10, 4);
  put(s.line1, 0x8000, 4);
  put(s.line1, 3, 4), put(s.line1, 0, 2), put(s.line1, 0, 4);
  put(s.line1, 4, 4), put(s.line1, 0, 2), put(s.line1, 8, 4);
  // The unit answers from its rows; it has no children to name a function.
  EXPECT_EQ(look_up(s, {0x8000, 0x800c}).out, "??\none.c:3\n??\n??:0\n");
  // With the unit's sibling past its child, the child names the function.
  s.debug[4 + 2 + 2] = static_cast<uint8_t>(s.debug.size() - 8);
  EXPECT_EQ(look_up(s, {0x8000, 0x800c}).out, "f\none.c:3\nf\n??:0\n");
}

}  // namespace
