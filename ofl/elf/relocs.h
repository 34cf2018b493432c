// ELF relocation tables: reading REL and RELA sections into reloc_record
// arrays, writing a section's relocations, the relocation operations of the
// ELF vectors, and the special functions of ELF relocation descriptions.
#pragma once

#include <cstdint>

#include "ofl/elf/elf.h"
#include "ofl/reloc.h"

bool elf32_read_reloc_block(ofl_descriptor* descriptor, section_record* s, const elf_section_header* rel_hdr,
                            uint64_t count, reloc_record* relocs, symbol_record** symbols, bool dynamic);
bool elf32_read_relocations(ofl_descriptor* descriptor, section_record* s, symbol_record** symbols, bool dynamic);
void ofl_elf32_write_relocs(ofl_descriptor* descriptor, section_record* s, void* failed);
bool elf_check_reloc_supported(ofl_descriptor* descriptor, reloc_record* r);

int64_t elf_relocation_table_bound(ofl_descriptor* descriptor, section_record* s);
int64_t elf_read_relocations(ofl_descriptor* descriptor, section_record* s, reloc_record** relocs,
                             symbol_record** symbols);
int64_t elf_dynamic_relocation_bound(ofl_descriptor* descriptor);
int64_t elf_read_dynamic_relocations(ofl_descriptor* descriptor, reloc_record** relocs,
                                     symbol_record** dynamic_symbols);
int64_t elf_synthetic_plt_symbols(ofl_descriptor* descriptor, int64_t symbol_count, symbol_record** symbols,
                                  int64_t dynamic_count, symbol_record** dynamic_symbols, symbol_record** out);
int64_t elf_section_offset_in_output(ofl_descriptor* descriptor, link_context* link, section_record* s, int64_t offset);
// Values of local symbols whose section may have been merged (merged.cpp):
// value + addend, or its place in the merged bytes (the section slot then
// names the section holding them); the second answers the output address
// and, for a section symbol of a merged section, rewrites the addend.
uint32_t elf_local_symbol_value(ofl_descriptor* descriptor, elf_internal_symbol* symbol, section_record** section,
                                uint32_t addend);
uint32_t elf_relocatable_symbol_value(ofl_descriptor* descriptor, elf_internal_symbol* symbol, section_record** section,
                                      elf_internal_rela* rel);

reloc_status elf_generic_reloc_hook(ofl_descriptor* descriptor, reloc_record* r, symbol_record* symbol, void* data,
                                    section_record* input_section, ofl_descriptor* output, const char** message);
reloc_status elf_reloc_ok_hook(ofl_descriptor* descriptor, reloc_record* r, symbol_record* symbol, void* data,
                               section_record* input_section, ofl_descriptor* output, const char** message);
int elf_no_reloc_class(const elf_internal_rela* rela);
bool elf_generic_function_type(uint32_t type);
void _ofl_elf_no_info_to_howto(ofl_descriptor* descriptor, reloc_record* r, const elf_internal_rela* entry);
