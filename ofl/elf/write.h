// Writing ELF32 files: the segment map, the file layout, section numbering
// and headers, the output symbol table, and the private data that an object
// copier carries from one ELF file to another.
#pragma once

#include <cstdint>
#include <cstdio>

#include "ofl/elf/elf.h"
#include "ofl/strhash.h"

struct link_context;

// One program header to write.
struct elf_segment_map {
  elf_segment_map* next;
  uint32_t type;
  uint32_t flags;
  uint32_t paddr;
  uint32_t vaddr_offset;
  uint32_t align;
  uint32_t size;
  uint32_t header_size;
  uint32_t bits;  // segment_* below
  uint32_t count;
  section_record* sections[1];  // count of them (at least one slot)
};

constexpr uint32_t segment_flags_given = 0x1, segment_paddr_given = 0x2, segment_align_given = 0x4,
                   segment_size_given = 0x8, segment_has_file_header = 0x10, segment_has_program_headers = 0x20;

// state_bits of a section while program headers are copied.
constexpr uint32_t sec_state_segment_mark = 0x10;

// Section-index markers of copied absolute symbols, turned into real indexes
// when the symbol table is written.
constexpr int32_t shn_marker_symtab = -192, shn_marker_dynsym = -191, shn_marker_strtab = -190,
                  shn_marker_shstrtab = -189, shn_marker_shndx = -188;

// Writing (headers, numbering, output).
bool elf_write_object_file(ofl_descriptor* descriptor);
bool elf_write_core_file(ofl_descriptor* descriptor);
bool elf_compute_file_layout(ofl_descriptor* descriptor, link_context* link);
void elf_setup_section_header(ofl_descriptor* descriptor, section_record* s, bool* failed);
bool elf_make_reloc_header(ofl_descriptor* descriptor, elf_section_header* rel_hdr, section_record* s, bool rela);
void ofl_elf_set_group_contents(ofl_descriptor* descriptor, section_record* s, bool* failed);
bool elf_write_section_bytes(ofl_descriptor* descriptor, section_record* s, const void* buffer, int64_t offset,
                             uint32_t count);
bool elf32_write_headers(ofl_descriptor* descriptor);
int elf32_write_program_headers(ofl_descriptor* descriptor, const elf_program_header* headers, uint32_t count);
bool elf_digest_contents(ofl_descriptor* descriptor, bool (*routine)(const void*, size_t, void*), void* argument);
string_table_builder* elf_symbol_string_table_new();
void elf_set_os_abi(ofl_descriptor* descriptor);
uint32_t elf_section_type_for_attributes(uint32_t attributes);
uint32_t elf_entry_size_for_type(ofl_descriptor* descriptor, uint32_t type);

// Segment map and layout.
int64_t get_program_header_size(ofl_descriptor* descriptor, link_context* link);
bool elf_plan_segments(ofl_descriptor* descriptor, link_context* link);
elf_segment_map* elf_new_segment_entry(ofl_descriptor* descriptor, section_record** sections, uint32_t from,
                                       uint32_t to, bool holds_headers);
elf_segment_map* elf_segment_map_for_dynamic(ofl_descriptor* descriptor, section_record* dynamic);
int64_t elf_place_section_header(elf_section_header* hdr, int64_t offset, bool align);
void elf_place_reloc_headers(ofl_descriptor* descriptor);
int32_t elf_headers_size(ofl_descriptor* descriptor, link_context* link);
bool elf_assign_file_positions(ofl_descriptor* descriptor, link_context* link, string_table_builder* strings);
elf_program_header* elf_segment_header_of_section(ofl_descriptor* descriptor, section_record* s);
// "LOAD", "NOTE", ... for the types with a name; none for the others.
const char* elf_segment_type_known_name(uint32_t type);

// Output symbol table.
bool elf_write_symbol_table(ofl_descriptor* descriptor, string_table_builder** out_strings, bool relocatable);

// Private data of a copy, and printing.
bool elf_copy_file_private(ofl_descriptor* in, ofl_descriptor* out);
bool elf_prepare_section_private_fields(ofl_descriptor* in, section_record* is, ofl_descriptor* out, section_record* os,
                                        link_context* link);
bool elf_copy_section_private(ofl_descriptor* in, section_record* is, ofl_descriptor* out, section_record* os);
bool elf_copy_symbol_private(ofl_descriptor* in, symbol_record* isym, ofl_descriptor* out, symbol_record* osym);
bool elf_copy_segment_layout(ofl_descriptor* in, ofl_descriptor* out);
bool elf_show_private_data(ofl_descriptor* descriptor, FILE* stream);
void elf_print_symbol(ofl_descriptor* descriptor, FILE* stream, symbol_record* symbol, int how);
int64_t elf_get_program_headers(ofl_descriptor* descriptor, elf_program_header* buffer);
int64_t elf_program_headers_size(ofl_descriptor* descriptor);
