// Stabs in a link: the ".stab" sections of the inputs share one merged
// ".stabstr", repeated header-file blocks (N_BINCL ... N_EINCL with the same
// text) shrink to one N_EXCL entry, entries of removed functions and
// variables go, and offsets in an edited ".stab" map to their new places.
#pragma once

#include <cstdint>

#include "ofl/strhash.h"

struct ofl_descriptor;
struct section_record;
struct string_table_builder;
struct elf_reloc_cursor;

constexpr uint32_t stab_entry_size = 12;
constexpr uint8_t stab_n_fun = 0x24, stab_n_stsym = 0x26, stab_n_lcsym = 0x28, stab_n_bincl = 0x82, stab_n_eincl = 0xa2,
                  stab_n_excl = 0xc2;

// What a header file's text added up to (one per distinct text).
struct header_totals {
  header_totals* next;
  uint32_t sum;
  uint32_t count;
  char* characters;  // host allocation
};

struct stab_header_entry {
  string_hash_entry header;
  header_totals* totals;
};

// The merged strings and header files of one link.
struct stab_info {
  string_table_builder* strings;
  string_hash_table headers;
  bool headers_ready;
  section_record* stabstr;  // the output's ".stabstr", made in the first input
};

struct stab_exclusion {
  stab_exclusion* next;
  uint32_t offset;
  uint32_t value;
  uint8_t type;
};

// One input ".stab" section (from the input's pool).
struct stab_section_info {
  stab_exclusion* exclusions;
  uint32_t* cumulative_skips;  // none, or per entry: the bytes removed before it
  uint32_t* string_indexes;     // per entry: 0 not yet handled, stab_removed when removed
  uint32_t count;
};

constexpr uint32_t stab_removed = UINT32_MAX;

bool stabs_merge_section(ofl_descriptor* input, void** info, section_record* stab, section_record* stabstr,
                         void** section_info, uint32_t* running_offset);
bool stabs_discard_entries(ofl_descriptor* input, section_record* stab, void* section_info,
                           bool (*deleted)(uint32_t offset, elf_reloc_cursor* cursor), elf_reloc_cursor* cursor);
bool stabs_write_section(ofl_descriptor* output, void* info, section_record* stab, void** section_info,
                         uint8_t* contents);
bool stabs_write_strings(ofl_descriptor* output, void* info);
int64_t stabs_offset_in_output(section_record* stab, void* section_info, int64_t offset);
// Releases a link's stab record (strings and header totals).
void stabs_state_free(void* info);
