/*
 * Keeps text keys in chained hash tables and builds string sections on top of them. A lookup
 * hashes the key, searches one bucket and, if asked to create, has the table's maker allocate an
 * entry from the table's pool and links it at the bucket's head. Growth replaces only the bucket
 * array, so pointers to entries stay valid until the table is released. The string-table builder
 * extends the entries with an offset and a second link, which lets strings be written in the order
 * they were added, whatever their buckets. A table must be initialised before use, and releasing
 * it ends all its entries and copied keys at once.
 */
#include "ofl/strhash.h"

#include <cstdlib>
#include <cstring>

#include "ofl/descriptor.h"
#include "ofl/errors.h"
#include "ofl/io.h"
#include "ofl/support.h"
#include "ofl/targets.h"
#include "utility/chunk_pool.h"

uint32_t string_hash_default_size = 4051;
// Must stay in ascending order: string_hash_set_default_size takes the first size that is large
// enough.
const uint32_t hash_initial_sizes[7] = {251, 509, 1021, 2039, 4051, 8599, 16699};
// Also ascending, because grow takes the first prime above the current count: 4051 buckets become
// 32749.
const uint32_t hash_growth_primes[20] = {127,       2039,      32749,     65521,      131071,     262139,     524287,
                                         1048573,   2097143,   4194301,   8388593,    16777213,   33554393,   67108859,
                                         134217689, 268435399, 536870909, 1073741789, 2147483647, 4294967291u};

namespace {

constexpr uint32_t size_above_initial_sizes = 32749;

// Unsigned arithmetic wraps, which is intended. From hash 0 the value 1 gives 1 + 131072 = 131073,
// and the exclusive or with 131073 >> 2 = 32768 makes 163841.
uint32_t mix(uint32_t hash, uint32_t value) {
  hash += value + (value << 17);
  return hash ^ (hash >> 2);
}

uint32_t hash_of(const char* key, size_t* out_length) {
  uint32_t hash = 0;
  // Bytes are read as unsigned, so names with bytes above 127 hash the same whether or not char is
  // signed.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(key);
  size_t length = 0;
  for (; p[length] != 0; ++length) hash = mix(hash, p[length]);
  *out_length = length;
  // The length goes in last and is also handed back, which spares string_hash_lookup a second pass
  // when it copies the key.
  return mix(hash, static_cast<uint32_t>(length));
}

// The bucket array of a count, or none when its size in bytes does not fit
// 32 bits or the pool is exhausted.
string_hash_entry** new_buckets(chunk_pool* pool, uint32_t count) {
  // A count of 0 is treated as 1, since the bucket is picked by a remainder. With 8-byte pointers
  // 536870909 buckets still fit, at 4294967272 bytes, and the next prime does not.
  uint64_t bytes = static_cast<uint64_t>(count == 0 ? 1 : count) * sizeof(string_hash_entry*);
  if (bytes > UINT32_MAX)
    return nullptr;
  auto buckets = static_cast<string_hash_entry**>(chunk_pool_alloc(pool, static_cast<size_t>(bytes)));
  if (buckets != nullptr)
    memset(buckets, 0, static_cast<size_t>(bytes));
  return buckets;
}

// Failing to grow is not an error. The table keeps its old buckets and is frozen, so it goes on
// working with longer chains and does not try again at each insertion.
void grow(string_hash_table* table) {
  uint32_t count = 0;
  for (uint32_t prime : hash_growth_primes) {
    if (prime > table->bucket_count) {
      count = prime;
      break;
    }
  }
  string_hash_entry** buckets = count != 0 ? new_buckets(table->pool, count) : nullptr;
  if (buckets == nullptr) {
    table->flags |= hash_frozen;
    return;
  }
  // Runs of consecutive entries with equal hash values move together, in
  // their order, so that duplicate names chained behind one another stay so.
  for (uint32_t i = 0; i < table->bucket_count; ++i) {
    string_hash_entry* entry = table->buckets[i];
    while (entry != nullptr) {
      string_hash_entry* run_end = entry;
      while (run_end->next != nullptr && run_end->next->hash == entry->hash) run_end = run_end->next;
      // The rest of the chain is saved first, because linking the run into its new bucket
      // overwrites run_end's next. Separate runs may change places there, but the order inside a
      // run stays.
      string_hash_entry* rest = run_end->next;
      string_hash_entry** head = &buckets[entry->hash % count];
      run_end->next = *head;
      *head = entry;
      entry = rest;
    }
  }
  table->buckets = buckets;  // the old array stays in the pool
  table->bucket_count = count;
}

}  // namespace

uint32_t string_hash_value(const char* key) {
  size_t length;
  return hash_of(key, &length);
}

// On failure the pool pointer is null, so releasing the table afterwards does nothing.
bool string_hash_init_sized(string_hash_table* table, string_hash_entry_maker maker, uint32_t entry_size,
                            uint32_t bucket_count) {
  table->pool = chunk_pool_create();
  if (table->pool == nullptr) {
    ofl_set_error(fault_out_of_memory);
    return false;
  }
  table->buckets = new_buckets(table->pool, bucket_count);
  if (table->buckets == nullptr) {
    chunk_pool_destroy(table->pool);
    table->pool = nullptr;
    ofl_set_error(fault_out_of_memory);
    return false;
  }
  table->flags = 0;
  table->bucket_count = bucket_count == 0 ? 1 : bucket_count;
  table->entry_size = entry_size;
  table->make_entry = maker;
  table->entry_count = 0;
  return true;
}

bool string_hash_init(string_hash_table* table, string_hash_entry_maker maker, uint32_t entry_size) {
  return string_hash_init_sized(table, maker, entry_size, string_hash_default_size);
}

// Affects only tables initialised later through string_hash_init. A request for 1000 gives 1021,
// and one for 20000 exceeds the list and gives 32749.
void string_hash_set_default_size(uint32_t requested) {
  for (uint32_t size : hash_initial_sizes) {
    if (size >= requested) {
      string_hash_default_size = size;
      return;
    }
  }
  string_hash_default_size = size_above_initial_sizes;
}

// A null result means not found when create is false, and a failed allocation when it is true.
// Without copy the table keeps the caller's pointer, so that text must outlive the table.
string_hash_entry* string_hash_lookup(string_hash_table* table, const char* key, bool create, bool copy) {
  size_t length;
  uint32_t hash = hash_of(key, &length);
  for (string_hash_entry* entry = table->buckets[hash % table->bucket_count]; entry != nullptr; entry = entry->next) {
    // Comparing the stored hashes first avoids most string comparisons.
    if (entry->hash == hash && strcmp(entry->key, key) == 0)
      return entry;
  }
  if (!create)
    return nullptr;
  if (copy) {
    auto kept = static_cast<char*>(string_hash_alloc(table, static_cast<uint32_t>(length + 1)));
    if (kept == nullptr)
      return nullptr;
    memcpy(kept, key, length + 1);
    key = kept;
  }
  return string_hash_insert(table, key, hash);
}

// Does not look for an existing key. A second entry with the same key goes in front of the first
// and hides it from lookups. The hash must be that of string_hash_value, or lookups will miss the
// entry.
string_hash_entry* string_hash_insert(string_hash_table* table, const char* key, uint32_t hash) {
  string_hash_entry* entry = table->make_entry(nullptr, table, key);
  if (entry == nullptr)
    return nullptr;
  // Set after the maker has run, because the base maker clears the hash.
  entry->key = key;
  entry->hash = hash;
  string_hash_entry** head = &table->buckets[hash % table->bucket_count];
  entry->next = *head;
  *head = entry;
  ++table->entry_count;
  // The limit is computed in 64 bits and rounds down: 4051 buckets give 3038, so the 3039th entry
  // makes the table grow.
  if ((table->flags & hash_frozen) == 0 && table->entry_count > static_cast<uint64_t>(table->bucket_count) * 3 / 4)
    grow(table);
  return entry;
}

// Larger entry types pass in their own allocation and get only the common part initialised. Memory
// is taken here only when none is given.
string_hash_entry* string_hash_make_entry(string_hash_entry* entry, string_hash_table* table, const char* key) {
  if (entry == nullptr) {
    entry = static_cast<string_hash_entry*>(string_hash_alloc(table, sizeof(string_hash_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  entry->next = nullptr;
  entry->key = key;
  entry->hash = 0;
  return entry;
}

void* string_hash_alloc(string_hash_table* table, uint32_t size) {
  void* block = chunk_pool_alloc(table->pool, size);
  if (block == nullptr && size != 0)
    ofl_set_error(fault_out_of_memory);
  return block;
}

// Only the link that leads to the old entry changes. The new entry must already carry the right
// next, key and hash, or the rest of the chain is lost. An entry that is not in its bucket is an
// internal error.
void ofl_hash_replace(string_hash_table* table, string_hash_entry* old_entry, string_hash_entry* new_entry) {
  for (string_hash_entry** link = &table->buckets[old_entry->hash % table->bucket_count]; *link != nullptr;
       link = &(*link)->next) {
    if (*link == old_entry) {
      *link = new_entry;
      return;
    }
  }
  OFL_INTERNAL_ERROR();
}

void string_hash_walk(string_hash_table* table, bool (*step)(string_hash_entry* entry, void* argument),
                      void* argument) {
  // Growing would swap the bucket array under the loop, so the table is frozen while steps run. A
  // step may free what an entry points to, but the entry must stay intact, as its next is read
  // afterwards.
  table->flags |= hash_frozen;
  for (uint32_t i = 0; i < table->bucket_count; ++i) {
    for (string_hash_entry* entry = table->buckets[i]; entry != nullptr; entry = entry->next) {
      if (!step(entry, argument)) {
        table->flags &= ~hash_frozen;
        return;
      }
    }
  }
  table->flags &= ~hash_frozen;
}

// Clearing the pool pointer makes a repeated release do nothing. The table needs a new
// initialisation before further use.
void string_hash_release(string_hash_table* table) {
  if (table->pool != nullptr)
    chunk_pool_destroy(table->pool);
  table->pool = nullptr;
}

namespace {

string_table_builder* new_builder(bool prefixed) {
  auto builder = static_cast<string_table_builder*>(ofl_alloc_host(sizeof(string_table_builder)));
  if (builder == nullptr)
    return nullptr;
  if (!string_hash_init(&builder->table, string_table_make_entry, sizeof(string_table_entry))) {
    free(builder);
    return nullptr;
  }
  builder->total_size = 0;
  builder->first = nullptr;
  builder->last = nullptr;
  builder->length_prefixed = prefixed;
  return builder;
}

}  // namespace

string_table_builder* string_table_new() { return new_builder(false); }

string_table_builder* string_table_new_prefixed() { return new_builder(true); }

// The missing offset marks an entry as not yet placed, which is how string_table_add tells a new
// string from one it found.
string_hash_entry* string_table_make_entry(string_hash_entry* entry, string_hash_table* table, const char* key) {
  if (entry == nullptr) {
    entry = static_cast<string_hash_entry*>(string_hash_alloc(table, sizeof(string_table_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  entry = string_hash_make_entry(entry, table, key);
  auto string_entry = reinterpret_cast<string_table_entry*>(entry);
  string_entry->offset = string_table_no_offset;
  string_entry->next_out = nullptr;
  return entry;
}

// Returns the offset of the text in the string section, or string_table_no_offset on failure. With
// hash, equal texts share one offset; without it, each call adds another copy.
uint32_t string_table_add(string_table_builder* builder, const char* text, bool hash, bool copy) {
  string_table_entry* entry;
  if (hash) {
    entry = reinterpret_cast<string_table_entry*>(string_hash_lookup(&builder->table, text, true, copy));
    if (entry == nullptr)
      return string_table_no_offset;
    if (entry->offset != string_table_no_offset)
      return entry->offset;
  } else {
    // This entry comes from the pool but is never linked into a bucket, so later hashed additions
    // of the same text do not find it.
    entry = static_cast<string_table_entry*>(string_hash_alloc(&builder->table, sizeof(string_table_entry)));
    if (entry == nullptr)
      return string_table_no_offset;
    if (copy) {
      size_t length = strlen(text);
      auto kept = static_cast<char*>(string_hash_alloc(&builder->table, static_cast<uint32_t>(length + 1)));
      if (kept == nullptr)
        return string_table_no_offset;
      memcpy(kept, text, length + 1);
      text = kept;
    }
    string_hash_make_entry(&entry->header, &builder->table, text);
    entry->offset = string_table_no_offset;
    entry->next_out = nullptr;
  }
  uint64_t prefix = builder->length_prefixed ? 2 : 0;
  // The offset points at the text, past the length prefix. In an empty prefixed table "abc" gets
  // offset 2 and the total becomes 6; "d" then gets offset 8 and the total 10.
  uint64_t end = builder->total_size + prefix + strlen(entry->header.key) + 1;
  // On overflow nothing is placed and the total stays as it was. A hashed entry remains in the
  // table without an offset, so adding its text again repeats this check.
  if (end > UINT32_MAX) {
    ofl_set_error(fault_file_too_large);
    return string_table_no_offset;
  }
  entry->offset = static_cast<uint32_t>(builder->total_size + prefix);
  builder->total_size = static_cast<uint32_t>(end);
  if (builder->last == nullptr)
    builder->first = entry;
  else
    builder->last->next_out = entry;
  builder->last = entry;
  return entry->offset;
}

uint32_t string_table_total_size(const string_table_builder* builder) { return builder->total_size; }

// Writes from the descriptor's current position, in the order of addition, so each string lands at
// its offset counted from there. A short write stops it and returns false.
bool string_table_write(ofl_descriptor* descriptor, const string_table_builder* builder) {
  for (const string_table_entry* entry = builder->first; entry != nullptr; entry = entry->next_out) {
    size_t length = strlen(entry->header.key) + 1;
    if (builder->length_prefixed) {
      uint8_t prefix[2];
      // The stored length counts the terminator: "abc" is written with length 4.
      descriptor->target->data_write_16(static_cast<uint32_t>(length), prefix);
      if (ofl_write_bytes(prefix, 2, descriptor) != 2)
        return false;
    }
    if (ofl_write_bytes(entry->header.key, static_cast<uint32_t>(length), descriptor) != static_cast<int64_t>(length))
      return false;
  }
  return true;
}

// The strings live in the table's pool, so the pool goes first and the builder that holds the
// table after it.
void string_table_release(string_table_builder* builder) {
  string_hash_release(&builder->table);
  free(builder);
}
