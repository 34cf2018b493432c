// Symbols of a descriptor: the record, its flags, one-letter classes,
// summaries, flag printing and the generic symbol operations of the vectors.
#pragma once

#include <cstdint>
#include <cstdio>

struct ofl_descriptor;
struct section_record;

// Symbol attribute flags.
constexpr uint32_t sym_local = 0x1;
// Local and global are separate bits. With neither set the class letter falls to '?' unless an
// earlier test settles it; with both set the flag printer shows '!'.
constexpr uint32_t sym_global = 0x2;
constexpr uint32_t sym_debugging = 0x4;
constexpr uint32_t sym_function = 0x8;
// Takes precedence over local and global when the class letter is chosen.
constexpr uint32_t sym_weak = 0x80;
constexpr uint32_t sym_section = 0x100;
constexpr uint32_t sym_was_common = 0x200;
constexpr uint32_t sym_not_at_end = 0x400;
constexpr uint32_t sym_constructor = 0x800;
constexpr uint32_t sym_warning = 0x1000;
constexpr uint32_t sym_indirect = 0x2000;
constexpr uint32_t sym_file = 0x4000;
constexpr uint32_t sym_dynamic = 0x8000;
// Also turns the weak class letters from 'w' and 'W' into 'v' and 'V'.
constexpr uint32_t sym_object = 0x10000;
constexpr uint32_t sym_thread_local = 0x40000;
constexpr uint32_t sym_relc = 0x80000;
constexpr uint32_t sym_srelc = 0x100000;
constexpr uint32_t sym_synthetic = 0x200000;
// Distinct from sym_indirect: the flag printer shows 'i' for this one and 'I' for the other, which
// wins if both are set.
constexpr uint32_t sym_indirect_function = 0x400000;
constexpr uint32_t sym_unique = 0x800000;

// A null home_section is allowed by the class and address code; offset_value is then taken as the
// whole address.
struct symbol_record {
  ofl_descriptor* owner_file;
  const char* symbol_name;
  uint32_t offset_value;  // relative to home_section's run address
  uint32_t attributes;
  section_record* home_section;
  void* client_data;
};

// The value is 0 for undefined classes, and the name is the symbol's own pointer, not a copy.
struct symbol_summary_record {
  uint32_t value;
  char class_letter;
  const char* name;
};

// How print_symbol prints: the name only, more, or everything.
constexpr int print_name = 0;
constexpr int print_more = 1;
constexpr int print_all = 2;

char ofl_symbol_class_letter(const symbol_record* symbol);
void ofl_generic_symbol_summary(ofl_descriptor* descriptor, symbol_record* symbol, symbol_summary_record* summary);
bool ofl_is_undefined_class(char letter);
void ofl_print_symbol_flags(ofl_descriptor* descriptor, FILE* stream, const symbol_record* symbol);
bool ofl_symbol_is_local_label(ofl_descriptor* descriptor, const symbol_record* symbol);
bool ofl_set_symbol_table(ofl_descriptor* descriptor, symbol_record** symbols, uint32_t count);
symbol_record* ofl_generic_new_symbol(ofl_descriptor* descriptor);
// Entries are out_element_size bytes apart; pass each one to the matching compact-to-symbol
// operation.
int64_t ofl_generic_read_compact_symbols(ofl_descriptor* descriptor, bool dynamic, void** out_array,
                                         uint32_t* out_element_size);
symbol_record* ofl_generic_compact_to_symbol(ofl_descriptor* descriptor, bool dynamic, const void* entry,
                                             symbol_record* space);
// Elements must begin with an aligned uint32_t.
int compare_first_word_unsigned(const void* a, const void* b);
