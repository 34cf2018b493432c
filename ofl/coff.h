// Generic COFF routines for vectors of the COFF family: recognising a COFF
// object (file, optional and section headers), reading its symbol table,
// string table and line numbers into the library's records, and answering
// symbol, section and source-line questions. No COFF vector is compiled into
// the library; a vector built on these routines names a `coff_backend_data`
// record as its back_end_data. The external records follow the public COFF
// layout, read in the vector's header byte order:
//   file header 20 bytes, section header 40, symbol and auxiliary entry 18,
//   line number 6 (address or symbol index, then the line), relocation 10.
#pragma once

#include <cstdint>
#include <cstdio>

#include "ofl/symbols.h"

struct ofl_descriptor;
struct section_record;
struct target_vector;

struct coff_backend_data {
  uint32_t file_header_size;      // 20
  uint32_t optional_header_size;  // the largest optional header accepted
  uint32_t section_header_size;   // 40
  uint32_t symbol_size;           // 18
  uint32_t aux_size;              // 18
  uint32_t line_size;             // 6
  uint32_t reloc_size;            // 10
  uint32_t file_name_length;      // room for a ".file" name inside its auxiliary entry (14)
  bool long_section_names;        // "/digits" names a string-table offset
  bool (*magic_ok)(uint32_t magic);
  uint32_t (*section_attributes)(uint32_t header_flags);  // header flags -> section attributes
};

// Storage classes.
namespace coff {
constexpr uint8_t c_ext = 2, c_stat = 3, c_file = 103, c_hidext = 111, c_weakext = 127;
// File header flags.
constexpr uint32_t f_relflg = 0x1, f_exec = 0x2, f_lnno = 0x4, f_lsyms = 0x8;
}  // namespace coff

// One native entry: a symbol, or one of the auxiliary entries that follow it.
struct coff_native_symbol {
  const char* name;
  uint32_t value;
  int32_t section_number;
  uint32_t type;
  uint8_t storage_class;
  uint8_t aux_count;
};
struct coff_native_aux {
  uint8_t raw[18];  // the external bytes, as the back end's converters read them
  uint32_t tag_index;
  uint32_t size;     // x_fsize of functions, x_scnlen of sections
  uint32_t line;     // x_lnno
  uint32_t end_index;
  const char* file_name;  // ".file" entries
};
struct coff_combined_entry {
  bool is_aux;
  uint32_t out_index;  // the entry's index in an output's table, once numbered
  union {
    coff_native_symbol symbol;
    coff_native_aux aux;
  };
};

// One line-number record: line 0 starts a function (the symbol), any other
// line is relative to the function's base line at that address.
struct line_record {
  union {
    symbol_record* symbol;
    uint32_t address;
  } u;
  uint32_t line_number;
};

// A COFF symbol: the generic record, its native entry (followed by its
// auxiliary entries), its line records.
struct coff_symbol {
  symbol_record base;
  coff_combined_entry* native;
  line_record* lines;
  bool lines_done;
  uint32_t lines_position;  // where an output's line table holds them (the function's auxiliary entry)
};

const target_vector* coff_recognise_object(ofl_descriptor* descriptor);
section_record* coff_section_by_index(ofl_descriptor* descriptor, int32_t index);
int64_t coff_symbol_table_bound(ofl_descriptor* descriptor);
int64_t coff_read_symbol_table(ofl_descriptor* descriptor, symbol_record** symbols);
coff_symbol* coff_symbol_of(ofl_descriptor* descriptor, symbol_record* symbol);
line_record* coff_symbol_lines(ofl_descriptor* descriptor, symbol_record* symbol);
bool coff_is_local_label(ofl_descriptor* descriptor, const char* name);
int32_t coff_headers_size(ofl_descriptor* descriptor, bool relocatable);
bool coff_get_aux_entry(ofl_descriptor* descriptor, symbol_record* symbol, uint32_t index, coff_native_aux* out);
bool coff_get_native_entry(ofl_descriptor* descriptor, symbol_record* symbol, coff_native_symbol* out);
int64_t coff_reloc_bound(ofl_descriptor* descriptor, section_record* section);
symbol_record* coff_new_symbol(ofl_descriptor* descriptor);
char* coff_copy_name(ofl_descriptor* descriptor, const char* name, uint32_t length);
bool coff_read_string_table(ofl_descriptor* descriptor);
bool coff_read_line_numbers(ofl_descriptor* descriptor, section_record* section);
bool coff_find_source_line(ofl_descriptor* descriptor, section_record* section, symbol_record** symbols,
                           uint32_t offset, const char** out_file, const char** out_function, uint32_t* out_line);
bool coff_find_inlined_caller(ofl_descriptor* descriptor, const char** out_file, const char** out_function,
                              uint32_t* out_line);
bool coff_release_descriptor(ofl_descriptor* descriptor);

// Writing the symbol table and line numbers of an output (see coff.cpp for
// the order of the calls).
bool coff_set_symbol_table_position(ofl_descriptor* descriptor, uint32_t position);
bool coff_renumber_symbols(ofl_descriptor* descriptor, uint32_t* first_undefined);
uint32_t coff_count_line_numbers(ofl_descriptor* descriptor);
bool coff_write_symbols(ofl_descriptor* descriptor);
bool coff_write_line_numbers(ofl_descriptor* descriptor);
uint32_t coff_written_symbol_count(ofl_descriptor* descriptor);
bool coff_set_symbol_class(ofl_descriptor* descriptor, symbol_record* symbol, uint8_t storage_class);
symbol_record* coff_new_debug_symbol(ofl_descriptor* descriptor);
void coff_silent_error_reporter(const char* format, ...);

// Printing.
void coff_print_symbol(ofl_descriptor* descriptor, FILE* stream, symbol_record* symbol, int how);
void coff_symbol_summary(ofl_descriptor* descriptor, symbol_record* symbol, symbol_summary_record* summary);
