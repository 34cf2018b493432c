// The final link of an ELF output: writing the output once every input
// section is placed (final_link.cpp), the output symbol table of a link
// (final_symbols.cpp), reading input relocations and writing output ones
// (link_relocs.cpp), linking one input (link_input.cpp), and the sizing steps
// of the dynamic sections that every link runs, static links included
// (dynamic.cpp).
#pragma once

#include <cstdint>

#include "ofl/elf/dynamic.h"
#include "ofl/elf/elf.h"
#include "ofl/elf/linktable.h"
#include "ofl/link.h"

struct string_table_builder;
struct link_order_record;

// The work record of one final link (on the caller's stack), with the
// buffers sized once for the largest input.
struct elf_final_link_state {
  link_context* link;
  ofl_descriptor* output;
  string_table_builder* symbol_strings;
  section_record* dynsym_section;
  section_record* hash_section;
  section_record* symver_section;
  uint8_t* contents;
  uint8_t* external_relocs;
  elf_internal_rela* internal_relocs;
  uint8_t* external_symbols;
  uint8_t* local_shndx;  // extended section indexes of one input
  elf_internal_symbol* internal_symbols;
  int32_t* symbol_indexes;           // per local symbol: its output index, -1 while not written
  section_record** symbol_sections;  // per local symbol: its section, none when skipped
  uint8_t* symbol_buffer;
  uint32_t symbol_buffer_capacity;
  uint32_t symbol_buffer_count;
  uint8_t* shndx_buffer;  // only with more than 65280 output sections
  uint32_t shndx_capacity;
};

// Kinds of section data (elf_section_info::data_kind).
constexpr uint8_t section_data_none = 0, section_data_merge = 1, section_data_stabs = 2, section_data_frame = 3,
                  section_data_just_symbols = 4;

// Discarded-section actions of be_discarded_section_action.
constexpr uint32_t discarded_report = 0x1, discarded_use_kept = 0x2;

// The output.
bool elf_link_write_output(ofl_descriptor* output, link_context* link);
// The output of a back end that counts GOT references the common way: the
// GOT offsets put in place first (no vector here uses it).
bool elf_link_write_output_gc(ofl_descriptor* output, link_context* link);
bool elf_order_linked_sections(ofl_descriptor* output, section_record* section);
uint32_t elf_linked_section_address(link_order_record* order);
int elf_link_order_compare(const void* a, const void* b);
void elf_link_just_symbols(section_record* section, link_context* link);

// Mergeable input sections (merged.cpp): the vectors' merge_like_sections,
// its removal callback, and the walk step that moves defined symbols into
// the merged bytes.
bool elf_merge_input_sections(ofl_descriptor* output, link_context* link);
void elf_merge_section_unmark(ofl_descriptor* output, section_record* section);
bool elf_merged_symbol_adjust(link_symbol* entry, void* output);

// Output symbols. elf_output_symbol answers 0 on failure, 1 when
// written, 2 when the back end dropped the symbol.
int elf_output_symbol(elf_final_link_state* state, const char* name, elf_internal_symbol* symbol,
                      section_record* section, elf_link_symbol* entry);
bool elf_flush_output_symbols(elf_final_link_state* state, const elf_backend_record* back_end);
struct elf_extsym_walk {
  bool failed;
  bool forced_local_pass;
  elf_final_link_state* state;
};
bool elf_link_output_extsym(link_symbol* entry, void* walk);
bool elf_link_check_section_index(ofl_descriptor* output, const elf_internal_symbol* symbol);

// Relocations of a link.
// Whether the section's relocation tables lie within its file.
bool elf_reloc_tables_in_file(ofl_descriptor* input, section_record* section);
elf_internal_rela* elf_read_section_relocs(ofl_descriptor* input, section_record* section, uint8_t* external,
                                           elf_internal_rela* internal, bool keep);
bool elf_read_relocs_checked(ofl_descriptor* input, section_record* section, elf_section_header* header,
                             uint8_t* external, elf_internal_rela* internal);
bool _ofl_elf_link_output_relocs(ofl_descriptor* output, section_record* input_section,
                                 elf_section_header* input_header, elf_internal_rela* relocs,
                                 elf_link_symbol** symbols);
// Sorts ".rela.dyn" or ".rel.dyn": relative relocations first, the others
// grouped by symbol; answers the number of relative ones and the section.
uint32_t elf_sort_dynamic_relocs(ofl_descriptor* output, link_context* link, section_record** sorted);
bool elf_size_output_reloc_section(ofl_descriptor* output, elf_section_header* header, section_record* section);
void elf_link_adjust_relocs(ofl_descriptor* output, elf_section_header* header, uint32_t count,
                            elf_link_symbol** symbols);

// One input.
bool elf_link_input_ofl(elf_final_link_state* state, ofl_descriptor* input);
bool elf_reloc_link_order(elf_final_link_state* state, section_record* output_section, link_order_record* order);
uint32_t elf_discarded_action_default(ofl_descriptor* input, section_record* section);

// The sizing steps a static link runs (dynamic.cpp).
bool elf_size_dynamic_sections(ofl_descriptor* output, const char* soname, const char* rpath, const char* filter,
                               const char* audit, const char* depaudit, const char* const* auxiliary_filters,
                               link_context* link, section_record** interpreter, version_node** version_nodes);
bool ofl_elf_size_dynsym_hash_dynstr(ofl_descriptor* output, link_context* link);
// Writes one word of a .hash section in the output's byte order; the entry
// size (1, 2, 4 or 8 bytes) comes from the section or the ELF size record.
void elf_write_hash_word(ofl_descriptor* output, uint8_t* at, uint32_t size, uint64_t value);
// The sections whose symbols relocations use in place of sections without
// their own (be_number_section_symbols' default), and which sections those
// may not be.
void elf_choose_index_sections(ofl_descriptor* output, link_context* link);
// The same slot's other form: one section, the first allocated one, stands
// in for every section (no record of this program uses it).
void elf_choose_text_index_section(ofl_descriptor* output, link_context* link);
bool elf_dynsym_section_excluded(ofl_descriptor* output, link_context* link, section_record* section);
bool ofl_elf_record_link_assignment(ofl_descriptor* output, link_context* link, const char* name, bool provide,
                                    bool hidden);
