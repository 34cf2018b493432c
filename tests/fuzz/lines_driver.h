// One fuzz input through the source-line lookups. The input gives the
// contents of the debugging sections of a small ARM executable that the
// driver builds around them, so that mutations land in the debugging data
// and not in the ELF headers:
//
//   byte 0: bit 0 big-endian file, bit 1 sections named ".zdebug_" (their
//           contents then start "ZLIB" and the size), bit 2 the generic ELF
//           vector (machine 0: DWARF 1, then DWARF 2, then stabs) instead of
//           the ARM one, bit 3 the rest of the input is a whole COFF image
//           (read with the test COFF vector, asked about its ".text"),
//           bit 4 a relocatable object instead of an executable;
//   then, for each of the sections below in turn, a 4-byte little-endian
//   length and that many bytes (cut short at the end of the input).
//
// The executable has a 4 KiB code section at 0x8000 (no contents). The
// object has it at 0 with zeroed contents, a symbol table (a section symbol
// of .text and of each debugging section, then "main" and "table" in .text)
// and the relocation tables (REL, 8-byte entries) of .debug_info,
// .debug_line and .stab taken from the last three sections of the input;
// its debugging sections are read relocated. Each input is asked for the
// nearest line of a spread of addresses with their inlined callers, and for
// the line of a function symbol. Shared by the fuzz target and the unit test
// that replays its regression inputs.
#pragma once

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "coff_vector.h"
#include "memory_input.h"
#include "ofl/ofl.h"
#include "ofl/sections.h"
#include "ofl/symbols.h"
#include "ofl/targets.h"

namespace lines_fuzz {

constexpr const char* section_names[] = {".debug_info", ".debug_abbrev", ".debug_line", ".debug_str", ".debug_ranges",
                                         ".stab",       ".stabstr",      ".debug",      ".line"};
constexpr size_t section_kinds = sizeof(section_names) / sizeof(section_names[0]);
// The relocation tables of an object, and the sections they apply to.
constexpr const char* reloc_names[] = {".rel.debug_info", ".rel.debug_line", ".rel.stab"};
constexpr size_t reloc_targets[] = {0, 2, 5};
constexpr size_t reloc_kinds = sizeof(reloc_names) / sizeof(reloc_names[0]);
constexpr uint32_t text_address = 0x8000, text_size = 0x1000;

struct image_writer {
  std::vector<uint8_t> bytes;
  bool big;
  void put(size_t at, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * (big ? size - 1 - i : i)));
  }
};

// The ELF executable around the given section contents.
inline std::vector<uint8_t> build_image(const uint8_t* data, size_t size) {
  uint8_t flags = size > 0 ? data[0] : 0;
  const bool object = (flags & 16) != 0;
  size_t at = size > 0 ? 1 : 0;
  std::vector<std::string> names;
  std::vector<std::pair<const uint8_t*, uint32_t>> contents;
  std::vector<const char*> wanted(std::begin(section_names), std::end(section_names));
  if (object)
    wanted.insert(wanted.end(), std::begin(reloc_names), std::end(reloc_names));
  for (const char* name : wanted) {
    uint32_t length = 0;
    if (size - at >= 4) {
      length = static_cast<uint32_t>(data[at] | data[at + 1] << 8 | data[at + 2] << 16) |
               static_cast<uint32_t>(data[at + 3]) << 24;
      at += 4;
    } else {
      at = size;
    }
    if (length > size - at)
      length = static_cast<uint32_t>(size - at);
    std::string n = name;
    if ((flags & 2) && n.compare(0, 7, ".debug_") == 0)
      n = ".zdebug_" + n.substr(7);
    names.push_back(n);
    contents.emplace_back(data + at, length);
    at += length;
  }

  image_writer w{{}, (flags & 1) != 0};
  // Section name table: "", ".text", the debugging names (and the relocation
  // tables), [".symtab", ".strtab"], ".shstrtab".
  std::string strings(1, '\0');
  auto add_name = [&](const std::string& n) {
    uint32_t offset = static_cast<uint32_t>(strings.size());
    strings += n;
    strings += '\0';
    return offset;
  };
  uint32_t text_name = add_name(".text");
  std::vector<uint32_t> debug_names;
  for (const std::string& n : names) debug_names.push_back(add_name(n));
  uint32_t symtab_name = object ? add_name(".symtab") : 0;
  uint32_t strtab_name = object ? add_name(".strtab") : 0;
  uint32_t shstrtab_name = add_name(".shstrtab");

  w.bytes.assign(52, 0);
  uint32_t text_offset = 52;
  if (object)
    w.bytes.resize(52 + text_size, 0);
  std::vector<uint32_t> offsets;
  for (auto& [bytes, length] : contents) {
    while (object && w.bytes.size() % 4) w.bytes.push_back(0);
    offsets.push_back(static_cast<uint32_t>(w.bytes.size()));
    w.bytes.insert(w.bytes.end(), bytes, bytes + length);
  }
  // The object's symbols: null, the section symbols of .text and of each
  // debugging section, then the globals "main" (a function) and "table".
  const uint32_t section_symbols = 1 + static_cast<uint32_t>(section_kinds);
  const uint32_t symbol_count = 1 + section_symbols + 2;
  const std::string symbol_strings = std::string("\0main\0table\0", 12);
  uint32_t symtab_offset = 0, strtab_offset = 0;
  if (object) {
    while (w.bytes.size() % 4) w.bytes.push_back(0);
    symtab_offset = static_cast<uint32_t>(w.bytes.size());
    w.bytes.resize(w.bytes.size() + 16 * symbol_count, 0);
    auto symbol = [&](uint32_t index, uint32_t name, uint32_t value, uint32_t info, uint32_t section) {
      size_t e = symtab_offset + 16 * index;
      w.put(e, name, 4);
      w.put(e + 4, value, 4);
      w.bytes[e + 12] = static_cast<uint8_t>(info);
      w.put(e + 14, section, 2);
    };
    for (uint32_t i = 0; i < section_symbols; ++i) symbol(1 + i, 0, 0, 3, 1 + i);  // local sections
    symbol(1 + section_symbols, 1, 0x40, 0x12, 1);                                // global function
    symbol(2 + section_symbols, 6, 0x100, 0x11, 1);                               // global object
    strtab_offset = static_cast<uint32_t>(w.bytes.size());
    w.bytes.insert(w.bytes.end(), symbol_strings.begin(), symbol_strings.end());
  }
  uint32_t strings_offset = static_cast<uint32_t>(w.bytes.size());
  w.bytes.insert(w.bytes.end(), strings.begin(), strings.end());
  while (w.bytes.size() % 4) w.bytes.push_back(0);
  const uint32_t symtab_index = static_cast<uint32_t>(2 + names.size());
  uint32_t section_count = static_cast<uint32_t>(3 + names.size() + (object ? 2 : 0));
  size_t headers = w.bytes.size();
  w.bytes.resize(headers + 40 * section_count, 0);

  static const uint8_t ident[] = {0x7f, 'E', 'L', 'F', 1, 0, 1, 0};
  std::memcpy(w.bytes.data(), ident, sizeof ident);
  w.bytes[5] = (flags & 1) ? 2 : 1;
  w.put(16, object ? 1 : 2, 2);                     // relocatable or executable
  w.put(18, (flags & 4) ? 0 : 40, 2);               // ARM, or no machine
  w.put(20, 1, 4);                                  // version
  w.put(24, object ? 0 : text_address, 4);          // entry
  w.put(32, static_cast<uint32_t>(headers), 4);     // section headers
  w.put(36, (flags & 4) ? 0 : 0x05000000, 4);       // EABI 5
  w.put(40, 52, 2);
  w.put(46, 40, 2);
  w.put(48, section_count, 2);
  w.put(50, section_count - 1, 2);                  // .shstrtab
  auto header = [&](uint32_t index, uint32_t name, uint32_t type, uint32_t flags_word, uint32_t address,
                    uint32_t offset, uint32_t length, uint32_t align, uint32_t link = 0, uint32_t info = 0,
                    uint32_t entry_size = 0) {
    size_t h = headers + 40 * index;
    w.put(h, name, 4);
    w.put(h + 4, type, 4);
    w.put(h + 8, flags_word, 4);
    w.put(h + 12, address, 4);
    w.put(h + 16, offset, 4);
    w.put(h + 20, length, 4);
    w.put(h + 24, link, 4);
    w.put(h + 28, info, 4);
    w.put(h + 32, align, 4);
    w.put(h + 36, entry_size, 4);
  };
  if (object)
    header(1, text_name, 1, 0x6, 0, text_offset, text_size, 4);  // PROGBITS at 0, alloc + exec
  else
    header(1, text_name, 8, 0x6, text_address, 52, text_size, 4);  // NOBITS, alloc + exec
  for (size_t i = 0; i < section_kinds; ++i)
    header(static_cast<uint32_t>(2 + i), debug_names[i], 1, 0, 0, offsets[i], contents[i].second, 1);
  for (size_t i = section_kinds; i < names.size(); ++i)  // REL, info link
    header(static_cast<uint32_t>(2 + i), debug_names[i], 9, 0x40, 0, offsets[i], contents[i].second, 4, symtab_index,
           static_cast<uint32_t>(2 + reloc_targets[i - section_kinds]), 8);
  if (object) {
    header(symtab_index, symtab_name, 2, 0, 0, symtab_offset, 16 * symbol_count, 4, symtab_index + 1,
           1 + section_symbols, 16);
    header(symtab_index + 1, strtab_name, 3, 0, 0, strtab_offset, static_cast<uint32_t>(symbol_strings.size()), 1);
  }
  header(section_count - 1, shstrtab_name, 3, 0, 0, strings_offset, static_cast<uint32_t>(strings.size()), 1);
  return w.bytes;
}

inline void look_up(ofl_descriptor* d, symbol_record** symbols = nullptr) {
  section_record* text = ofl_section_by_name(d, ".text");
  if (text == nullptr)
    return;
  uint32_t size = text->byte_size < text_size ? text->byte_size : text_size;
  for (uint32_t offset = 0; offset < size; offset += 0x3e) {
    const char* file = nullptr;
    const char* function = nullptr;
    uint32_t line = 0;
    if (!d->target->find_source_line(d, text, symbols, offset, &file, &function, &line))
      continue;
    volatile size_t seen = (file ? std::strlen(file) : 0) + (function ? std::strlen(function) : 0) + line;
    for (int depth = 0; depth < 64 && d->target->find_inlined_caller(d, &file, &function, &line); ++depth)
      seen = seen + (file ? std::strlen(file) : 0) + (function ? std::strlen(function) : 0);
    (void)seen;
  }
  symbol_record* symbol = d->target->new_symbol(d);
  if (symbol == nullptr)
    return;
  symbol->symbol_name = "main";
  symbol->home_section = text;
  symbol->offset_value = 0x40;
  symbol->attributes = sym_global | sym_function;
  const char* file = nullptr;
  uint32_t line = 0;
  d->target->find_line_of_symbol(d, nullptr, symbol, &file, &line);
  symbol->attributes = sym_global | sym_object;
  d->target->find_line_of_symbol(d, nullptr, symbol, &file, &line);
}

// A whole COFF image: its symbols, then its lines.
inline void run_coff(const uint8_t* data, size_t size) {
  coff_test::installed vector;
  fuzz_input::memory_file file{data, size};
  ofl_descriptor* d = fuzz_input::open_memory_input(&file, "coff-test-little");
  if (d == nullptr)
    return;
  if (ofl_identify_format(d, kind_object)) {
    int64_t bound = d->target->symbol_table_bound(d);
    std::vector<symbol_record*> symbols;
    if (bound > 0) {
      symbols.resize(static_cast<size_t>(bound) / sizeof(symbol_record*) + 1, nullptr);
      if (d->target->read_symbol_table(d, symbols.data()) < 0)
        symbols.clear();
    }
    look_up(d, symbols.empty() ? nullptr : symbols.data());
  }
  ofl_close_file(d);
}

inline void run_one(const uint8_t* data, size_t size) {
  if (size > 0 && (data[0] & 8)) {
    run_coff(data + 1, size - 1);
    return;
  }
  std::vector<uint8_t> image = build_image(data, size);
  fuzz_input::memory_file file{image.data(), image.size()};
  ofl_descriptor* d = fuzz_input::open_memory_input(&file, "default");
  if (d == nullptr)
    return;
  if (ofl_identify_format(d, kind_object)) {
    // An object's debugging sections are read relocated: the lookups get
    // its symbols.
    std::vector<symbol_record*> symbols;
    if (size > 0 && (data[0] & 16)) {
      int64_t bound = d->target->symbol_table_bound(d);
      if (bound > 0) {
        symbols.resize(static_cast<size_t>(bound) / sizeof(symbol_record*) + 1, nullptr);
        if (d->target->read_symbol_table(d, symbols.data()) < 0)
          symbols.clear();
      }
    }
    look_up(d, symbols.empty() ? nullptr : symbols.data());
  }
  ofl_close_file(d);
}

}  // namespace lines_fuzz
