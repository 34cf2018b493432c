// Sections of a descriptor: the section record, the four special sections,
// creation and look-up, unique names, and bounded reads and writes of the
// contents.
#pragma once

#include <cstdint>

#include "ofl/strhash.h"

struct ofl_descriptor;
struct symbol_record;
struct reloc_record;
struct line_record;
struct link_order_record;

// Section attribute flags.
constexpr uint32_t sec_alloc = 0x1;
constexpr uint32_t sec_load = 0x2;
constexpr uint32_t sec_relocs = 0x4;
constexpr uint32_t sec_readonly = 0x8;
constexpr uint32_t sec_code = 0x10;
constexpr uint32_t sec_data = 0x20;
constexpr uint32_t sec_constructor = 0x80;
constexpr uint32_t sec_has_contents = 0x100;
constexpr uint32_t sec_never_load = 0x200;
constexpr uint32_t sec_thread_local = 0x400;
constexpr uint32_t sec_common = 0x1000;
constexpr uint32_t sec_debugging = 0x2000;
constexpr uint32_t sec_in_memory = 0x4000;
constexpr uint32_t sec_exclude = 0x8000;
constexpr uint32_t sec_link_once = 0x20000;
constexpr uint32_t sec_link_dup_one_only = 0x40000;
constexpr uint32_t sec_link_dup_same_size = 0x80000;
constexpr uint32_t sec_link_dup_same_contents = 0xc0000;
constexpr uint32_t sec_linker_created = 0x100000;
constexpr uint32_t sec_keep = 0x200000;
constexpr uint32_t sec_small_data = 0x400000;
constexpr uint32_t sec_merge = 0x800000;
constexpr uint32_t sec_strings = 0x1000000;
constexpr uint32_t sec_group = 0x2000000;

// state_bits: bit 3 marks the special sections; the others are linker marks.
constexpr uint32_t sec_state_special = 0x8;
// An input section that a link order places in the output.
constexpr uint32_t sec_state_linked = 0x2;

struct section_record {
  const char* section_name;  // not copied: the caller keeps it alive
  uint32_t serial;
  uint32_t ordinal;
  section_record* next_section;
  section_record* prev_section;
  uint32_t attributes;
  uint32_t state_bits;
  uint32_t run_address;
  uint32_t load_address;
  uint32_t byte_size;
  uint32_t initial_size;  // 0: the same as byte_size
  void* relax_table;
  uint32_t relax_entries;
  uint32_t output_place;
  section_record* output_target;
  uint32_t align_log2;
  reloc_record* input_relocs;
  reloc_record** output_relocs;
  uint32_t reloc_total;
  int64_t data_offset;
  int64_t relocs_offset;
  int64_t lines_offset;
  void* client_data;
  uint8_t* bytes;  // contents held in memory (sec_in_memory)
  line_record* line_table;
  uint32_t line_total;
  uint32_t entry_size;
  section_record* kept_copy;
  int64_t moving_lines_offset;
  uint32_t out_index;
  void* format_private;
  void* ctor_chain;
  ofl_descriptor* owner_file;
  symbol_record* section_symbol;
  symbol_record** section_symbol_slot;
  link_order_record* map_first;
  link_order_record* map_last;
};

// A section-table entry: the hash header followed by the section.
struct section_table_entry {
  string_hash_entry header;
  section_record section;
};

// Process-wide special sections; they belong to no descriptor.
extern section_record ofl_com_section;  // "*COM*", serial 0
extern section_record ofl_und_section;  // "*UND*", serial 1
extern section_record ofl_abs_section;  // "*ABS*", serial 2
extern section_record ofl_ind_section;  // "*IND*", serial 3

// Serial of the next section created (16 at start).
extern uint32_t section_serial_counter;

bool ofl_is_special_section(const section_record* section);

section_record* ofl_create_section_flagged(ofl_descriptor* descriptor, const char* name, uint32_t attributes);
section_record* ofl_create_section(ofl_descriptor* descriptor, const char* name);
section_record* ofl_create_section_always_flagged(ofl_descriptor* descriptor, const char* name, uint32_t attributes);
section_record* ofl_section_new_unique(ofl_descriptor* descriptor, const char* name);
section_record* ofl_obtain_section(ofl_descriptor* descriptor, const char* name);
section_record* ofl_section_by_name(ofl_descriptor* descriptor, const char* name);
section_record* ofl_find_section_by_name_if(ofl_descriptor* descriptor, const char* name,
                                            bool (*test)(ofl_descriptor*, section_record*, void*), void* argument);
section_record* ofl_find_section_if(ofl_descriptor* descriptor, bool (*test)(ofl_descriptor*, section_record*, void*),
                                    void* argument);
// Newly allocated (host allocator; the caller frees) "template.N" that names
// no section yet.
char* ofl_get_unique_section_name(ofl_descriptor* descriptor, const char* template_name, int* counter);
void ofl_map_over_sections(ofl_descriptor* descriptor, void (*function)(ofl_descriptor*, section_record*, void*),
                           void* argument);
bool ofl_section_flags_set(ofl_descriptor* descriptor, section_record* section, uint32_t attributes);
bool ofl_section_size_set(ofl_descriptor* descriptor, section_record* section, uint32_t size);
void ofl_clear_section_list(ofl_descriptor* descriptor);
bool ofl_read_section_bytes(ofl_descriptor* descriptor, section_record* section, void* buffer, int64_t offset,
                            uint32_t count);
// Whether count bytes of the section's contents can be read: contents held
// in memory or made up (no contents, constructors) always can; contents in
// the file are no larger than the file, so a damaged header claiming more is
// refused (fault_short_file) before anything is allocated for it.
bool ofl_section_size_fits_file(ofl_descriptor* descriptor, section_record* section, uint64_t count);
// *out receives a host allocation (the caller frees it, also on failure).
bool ofl_read_whole_section(ofl_descriptor* descriptor, section_record* section, uint8_t** out);
bool ofl_write_section_bytes(ofl_descriptor* descriptor, section_record* section, const void* buffer, int64_t offset,
                             uint32_t count);
section_record* ofl_section_register(ofl_descriptor* descriptor, section_record* section);
bool ofl_generic_section_created(ofl_descriptor* descriptor, section_record* section);
string_hash_entry* section_table_make_entry(string_hash_entry* entry, string_hash_table* table, const char* name);
// Bucket count of a new descriptor's section table.
constexpr uint32_t section_table_buckets = 251;
