// Mergeable sections: input sections of fixed-size constants or of
// NUL-terminated strings (1-, 2- or 4-byte characters) that a link may
// share. Sections of one group (same merge and strings attributes, entry
// size, alignment and output section) keep one copy of each distinct datum,
// strings may live in the tail of a longer one, and offsets within an input
// section are mapped to where the datum lands in the output.
#pragma once

#include <cstdint>

#include "ofl/strhash.h"

struct ofl_descriptor;
struct section_record;
struct link_context;
struct merge_section_info;

struct merge_entry {
  string_hash_entry header;  // the key is the datum itself
  uint32_t length;           // bytes, a string's terminator included
  uint32_t alignment;        // 0: removed, or merged into a longer string
  union {
    uint32_t index;        // offset within the owning section's output bytes
    merge_entry* suffix;  // while merging: the string this one is the tail of
  } u;
  merge_section_info* owner;  // the section whose output holds the copy
  merge_entry* next;          // insertion order
};

struct merge_table {
  string_hash_table table;
  uint32_t size;  // entries in use
  merge_entry* first;
  merge_entry* last;
  uint32_t entry_size;
  bool strings;
};

struct merge_section_info {
  merge_section_info* next;
  section_record* section;
  void** slot;  // the caller's pointer to this record
  merge_table* table;
  merge_entry* first_entry;  // none: the section contributes nothing
  uint8_t* contents;         // read at registration (strings: one zero entry more)
};

struct merge_info {
  merge_info* next;
  merge_section_info* chain;  // while collecting a ring that names its last member
  merge_table* table;
};

constexpr uint32_t merge_table_buckets = 16699;

bool _ofl_add_merge_section(ofl_descriptor* descriptor, void** groups, section_record* section, void** info_slot);
bool merge_all_sections(ofl_descriptor* descriptor, link_context* link, void* groups,
                        void (*remove)(ofl_descriptor*, section_record*));
uint32_t _ofl_merged_section_offset(ofl_descriptor* output, section_record** section, void* info, uint32_t offset);
bool merge_write_section(ofl_descriptor* output, section_record* section, void* info);
merge_entry* merge_hash_lookup(merge_table* table, const uint8_t* data, uint32_t alignment, bool create);
merge_entry* merge_add_entry(merge_table* table, const uint8_t* data, uint32_t alignment, merge_section_info* info);
// Releases the groups and their tables (the section records live in the
// inputs' pools).
void merge_groups_free(void* groups);
