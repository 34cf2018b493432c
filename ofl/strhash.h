// Chained hash tables of text keys, and the string-table builder on top of
// them. Every table owns a chunk_pool: buckets, entries and copied keys are
// never freed one by one, only all together by string_hash_release.
#pragma once

#include <cstddef>
#include <cstdint>

struct chunk_pool;
struct ofl_descriptor;
struct string_hash_table;

// Header of every entry; the rest of an entry belongs to the table's user.
struct string_hash_entry {
  string_hash_entry* next;  // bucket chain
  const char* key;
  uint32_t hash;
};

// Called with an existing entry or none; given none it allocates an entry of
// the table's entry size (string_hash_alloc) and initialises it through the
// base maker (string_hash_make_entry) and then its own part.
using string_hash_entry_maker = string_hash_entry* (*)(string_hash_entry* entry, string_hash_table* table,
                                                       const char* key);

struct string_hash_table {
  string_hash_entry** buckets;
  string_hash_entry_maker make_entry;
  chunk_pool* pool;
  uint32_t bucket_count;
  uint32_t entry_count;
  uint32_t entry_size;
  uint32_t flags;  // hash_frozen: the table no longer grows
};

constexpr uint32_t hash_frozen = 0x1;

// Process-wide: the bucket count of string_hash_init (4051 at start).
extern uint32_t string_hash_default_size;
extern const uint32_t hash_initial_sizes[7];
extern const uint32_t hash_growth_primes[20];

uint32_t string_hash_value(const char* key);

bool string_hash_init_sized(string_hash_table* table, string_hash_entry_maker maker, uint32_t entry_size,
                            uint32_t bucket_count);
bool string_hash_init(string_hash_table* table, string_hash_entry_maker maker, uint32_t entry_size);
void string_hash_set_default_size(uint32_t requested);
string_hash_entry* string_hash_lookup(string_hash_table* table, const char* key, bool create, bool copy);
string_hash_entry* string_hash_insert(string_hash_table* table, const char* key, uint32_t hash);
string_hash_entry* string_hash_make_entry(string_hash_entry* entry, string_hash_table* table, const char* key);
void* string_hash_alloc(string_hash_table* table, uint32_t size);
void ofl_hash_replace(string_hash_table* table, string_hash_entry* old_entry, string_hash_entry* new_entry);
void string_hash_walk(string_hash_table* table, bool (*step)(string_hash_entry* entry, void* argument), void* argument);
void string_hash_release(string_hash_table* table);

// String-table builder: strings in insertion order with their offsets in a
// string section.
struct string_table_entry {
  string_hash_entry header;
  uint32_t offset;  // UINT32_MAX until placed
  string_table_entry* next_out;
};

struct string_table_builder {
  string_hash_table table;
  uint32_t total_size;
  string_table_entry* first;
  string_table_entry* last;
  bool length_prefixed;  // each string is written after a 2-byte length
};

constexpr uint32_t string_table_no_offset = UINT32_MAX;

string_table_builder* string_table_new();
string_table_builder* string_table_new_prefixed();
string_hash_entry* string_table_make_entry(string_hash_entry* entry, string_hash_table* table, const char* key);
uint32_t string_table_add(string_table_builder* builder, const char* text, bool hash, bool copy);
uint32_t string_table_total_size(const string_table_builder* builder);
bool string_table_write(ofl_descriptor* descriptor, const string_table_builder* builder);
void string_table_release(string_table_builder* builder);
