// The ELF string-table builder: a reference-counted set of strings, each
// stored once, with tails of longer strings sharing the longer one's bytes.
// Used for the section-name table of every output file and for a link's
// dynamic string table.
#pragma once

#include <cstdint>

#include "ofl/strhash.h"

struct ofl_descriptor;

struct elf_string_pool_entry {
  string_hash_entry header;
  // 0 until first added; then length + 1. After finalisation -(length + 1)
  // marks a tail entry and 0 an entry without references.
  int32_t length;
  uint32_t refcount;
  union {
    uint32_t index;   // while strings are added (UINT32_MAX at creation)
    uint32_t offset;  // after finalisation
  } u;
  elf_string_pool_entry* longer;  // the entry whose tail this one shares
};

struct elf_string_pool {
  string_hash_table table;
  uint32_t count;     // next index to hand out (0 is the empty string)
  uint32_t capacity;  // of the index array
  elf_string_pool_entry** array;
  uint32_t final_size;  // 0 before finalisation
  bool finalised;
};

constexpr uint32_t elf_string_pool_initial_capacity = 64;
constexpr uint32_t elf_string_pool_failed = UINT32_MAX;

elf_string_pool* elf_string_pool_new();
void elf_string_pool_free(elf_string_pool* pool);
// The string's index, 0 for the empty string, elf_string_pool_failed when
// memory runs out.
uint32_t elf_string_pool_add(elf_string_pool* pool, const char* text, bool copy);
void elf_string_pool_ref(elf_string_pool* pool, uint32_t index);
void elf_string_pool_unref(elf_string_pool* pool, uint32_t index);
void elf_string_pool_clear_refs(elf_string_pool* pool);
uint32_t elf_string_pool_size(const elf_string_pool* pool);
void elf_string_pool_finalize(elf_string_pool* pool);
uint32_t elf_string_pool_offset(elf_string_pool* pool, uint32_t index);
bool elf_string_pool_write(ofl_descriptor* descriptor, elf_string_pool* pool);
