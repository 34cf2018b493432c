// Source-line lookups of the ELF vectors: the find_source_line,
// find_line_of_symbol and find_inlined_caller slots of the generic and the
// ARM vectors, over the DWARF 2, DWARF 1 and stabs readers, with the symbol
// table as the last resort.
#pragma once

#include <cstdint>

struct ofl_descriptor;
struct section_record;
struct symbol_record;

bool elf_find_source_line(ofl_descriptor* descriptor, section_record* section, symbol_record** symbols, uint32_t offset,
                          const char** out_file, const char** out_function, uint32_t* out_line);
bool elf_find_inlined_caller(ofl_descriptor* descriptor, const char** out_file, const char** out_function,
                             uint32_t* out_line);
bool elf_find_line_of_symbol(ofl_descriptor* descriptor, symbol_record** symbols, symbol_record* symbol,
                             const char** out_file, uint32_t* out_line);
// The function symbol of the section nearest below the offset, with its file.
bool elf_function_containing_address(ofl_descriptor* descriptor, section_record* section, symbol_record** symbols,
                                     uint32_t offset, const char** out_file, const char** out_function);
// Frees the host buffers of the descriptor's line-lookup states.
void dwarf2_release_debug_info(ofl_descriptor* descriptor);

bool elf32_arm_source_line_find(ofl_descriptor* descriptor, section_record* section, symbol_record** symbols,
                                uint32_t offset, const char** out_file, const char** out_function, uint32_t* out_line);
bool elf32_arm_inlined_caller_find(ofl_descriptor* descriptor, const char** out_file, const char** out_function,
                                   uint32_t* out_line);
