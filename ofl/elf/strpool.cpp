// The ELF string-table builder. Strings are added with a reference each and
// get an index at once; finalising sorts the referenced strings by their
// reversed text so that a string that ends another lands just before it, lets
// such tails share the longer string's bytes, and gives every index its byte
// offset in the section.
#include "ofl/elf/strpool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ofl/errors.h"
#include "ofl/io.h"
#include "ofl/support.h"

namespace {

// Wraps a string hash table whose entries also sit in an array by index, so text finds an entry
// through the table and later calls find it by number. A pool goes through fixed stages: add, ref
// and unref while it is open, finalize once, then one offset call for each held reference, and
// finally write. An entry's length field carries its state between the stages, and its union holds
// first the index and then the offset. The casts here rely on the hash header being the entry's
// first member.
elf_string_pool_entry* pool_entry(string_hash_entry* entry) { return reinterpret_cast<elf_string_pool_entry*>(entry); }

// Creation callback that the hash table gets from elf_string_pool_new. It allocates the larger
// pool entry when handed no storage, then lets the base constructor fill in the header. The zero
// length set here is what tells elf_string_pool_add that the string has no index yet.
string_hash_entry* make_pool_entry(string_hash_entry* entry, string_hash_table* table, const char* key) {
  if (entry == nullptr) {
    entry = static_cast<string_hash_entry*>(string_hash_alloc(table, sizeof(elf_string_pool_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  entry = string_hash_make_entry(entry, table, key);
  if (entry != nullptr) {
    elf_string_pool_entry* e = pool_entry(entry);
    e->length = 0;
    e->refcount = 0;
    e->u.index = UINT32_MAX;
    e->longer = nullptr;
  }
  return entry;
}

// Reversed-text order: compare from the last characters backwards; when one
// string is a tail of the other, the shorter comes first. Lengths here count
// characters only.
bool reversed_before(const elf_string_pool_entry* a, const elf_string_pool_entry* b) {
  // Both pointers start one past the last character, so the loop decrements before it reads. Bytes
  // compare as unsigned, which puts values above 0x7f after ASCII whatever the signedness of char.
  const auto* s = reinterpret_cast<const unsigned char*>(a->header.key) + a->length;
  const auto* t = reinterpret_cast<const unsigned char*>(b->header.key) + b->length;
  int32_t n = std::min(a->length, b->length);
  for (int32_t i = 0; i < n; ++i) {
    unsigned char c = *--s, d = *--t;
    if (c != d)
      return c < d;
  }
  return a->length < b->length;
}

// The lengths are passed in because the entries' own length fields may already count the
// terminator again. For "bar" and "foobar" it compares 3 bytes from position 6 - 3 = 3.
bool is_tail_of(const elf_string_pool_entry* shorter, int32_t shorter_length, const elf_string_pool_entry* longer,
                int32_t longer_length) {
  return shorter_length < longer_length && memcmp(longer->header.key + (longer_length - shorter_length),
                                                  shorter->header.key, static_cast<size_t>(shorter_length)) == 0;
}

}  // namespace

elf_string_pool* elf_string_pool_new() {
  auto* pool = static_cast<elf_string_pool*>(ofl_alloc_host_zeroed(sizeof(elf_string_pool)));
  if (pool == nullptr)
    return nullptr;
  if (!string_hash_init(&pool->table, make_pool_entry, sizeof(elf_string_pool_entry))) {
    free(pool);
    return nullptr;
  }
  pool->capacity = elf_string_pool_initial_capacity;
  pool->array =
      static_cast<elf_string_pool_entry**>(ofl_alloc_host_array_zeroed(pool->capacity, sizeof(elf_string_pool_entry*)));
  if (pool->array == nullptr) {
    string_hash_release(&pool->table);
    free(pool);
    return nullptr;
  }
  // Index 0 stands for the empty string, so slot 0 of the array stays null and loops over the
  // array begin at 1.
  pool->count = 1;
  return pool;
}

void elf_string_pool_free(elf_string_pool* pool) {
  if (pool == nullptr)
    return;
  string_hash_release(&pool->table);
  free(pool->array);
  free(pool);
}

// Adding a text again only raises its reference count and returns the index it already has. The
// empty string takes no entry and no reference.
uint32_t elf_string_pool_add(elf_string_pool* pool, const char* text, bool copy) {
  if (*text == '\0')
    return 0;
  OFL_ASSERT(!pool->finalised);
  string_hash_entry* found = string_hash_lookup(&pool->table, text, true, copy);
  if (found == nullptr)
    return elf_string_pool_failed;
  elf_string_pool_entry* entry = pool_entry(found);
  ++entry->refcount;
  if (entry->length == 0) {
    size_t length = strlen(text);
    OFL_ASSERT(length <= 0x7ffffffe);
    // The stored length includes the terminator; the cap keeps the sum at 0x7fffffff at most,
    // which still fits int32_t.
    entry->length = static_cast<int32_t>(std::min<size_t>(length, 0x7ffffffe)) + 1;
    if (pool->count == pool->capacity) {
      // Doubling 0x80000000 wraps to 0, so the comparison below turns that overflow into an
      // allocation failure.
      uint32_t capacity = pool->capacity * 2;
      auto* grown = static_cast<elf_string_pool_entry**>(
          capacity > pool->capacity ? ofl_realloc_host_array(pool->array, capacity, sizeof(elf_string_pool_entry*))
                                    : nullptr);
      if (grown == nullptr) {
        // A failed growth empties the index array for good: with count and capacity both 0, a
        // later new string comes back here and fails again, and loops over the array do nothing.
        free(pool->array);
        pool->array = nullptr;
        pool->capacity = 0;
        pool->count = 0;
        entry->length = 0;
        ofl_set_error(fault_out_of_memory);
        return elf_string_pool_failed;
      }
      pool->array = grown;
      pool->capacity = capacity;
    }
    entry->u.index = pool->count;
    pool->array[pool->count] = entry;
    ++pool->count;
  }
  return entry->u.index;
}

// Index 0 and the failure value are ignored, so a result of elf_string_pool_add can be passed on
// unchecked.
void elf_string_pool_ref(elf_string_pool* pool, uint32_t index) {
  if (index == 0 || index == elf_string_pool_failed)
    return;
  OFL_ASSERT(!pool->finalised);
  OFL_ASSERT(index < pool->count);
  if (index < pool->count)
    ++pool->array[index]->refcount;
}

// An entry whose count falls to 0 keeps its slot and index; elf_string_pool_finalize is what
// leaves it out of the section.
void elf_string_pool_unref(elf_string_pool* pool, uint32_t index) {
  if (index == 0 || index == elf_string_pool_failed)
    return;
  OFL_ASSERT(!pool->finalised);
  OFL_ASSERT(index < pool->count);
  if (index >= pool->count)
    return;
  elf_string_pool_entry* entry = pool->array[index];
  OFL_ASSERT(entry->refcount > 0);
  if (entry->refcount > 0)
    --entry->refcount;
}

// Indexes stay valid, but a string must gain a new reference before finalisation to be written.
void elf_string_pool_clear_refs(elf_string_pool* pool) {
  for (uint32_t i = 1; i < pool->count; ++i) pool->array[i]->refcount = 0;
}

// The unit changes with the stage: a number of indexes, including 0, before finalisation and a
// number of bytes after it.
uint32_t elf_string_pool_size(const elf_string_pool* pool) { return pool->finalised ? pool->final_size : pool->count; }

void elf_string_pool_finalize(elf_string_pool* pool) {
  // Without room for the sort array every referenced string keeps its own
  // bytes.
  auto* sorted =
      static_cast<elf_string_pool_entry**>(ofl_alloc_host_array(pool->count, sizeof(elf_string_pool_entry*)));
  bool sharing = sorted != nullptr;
  size_t collected = 0;
  for (uint32_t i = 1; i < pool->count; ++i) {
    elf_string_pool_entry* entry = pool->array[i];
    entry->longer = nullptr;
    if (entry->refcount == 0) {
      entry->length = 0;
      continue;
    }
    if (sharing) {
      --entry->length;  // characters only while sorting
      sorted[collected++] = entry;
    }
  }
  if (sharing && collected != 0) {
    // The order needs lengths without the terminator, hence the decrement above; the backward walk
    // below restores them.
    std::sort(sorted, sorted + collected, reversed_before);
    elf_string_pool_entry* longest = sorted[collected - 1];
    int32_t longest_length = longest->length;
    longest->length = longest_length + 1;
    // Walking from the end meets each longer string before its tails. "r", "bar", "foobar" sort in
    // that order, so both shorter strings link to "foobar". Links go to a string that keeps its
    // own bytes, never to another tail, so one step resolves them.
    for (size_t i = collected - 1; i-- > 0;) {
      elf_string_pool_entry* entry = sorted[i];
      int32_t length = entry->length;
      entry->length = length + 1;
      if (is_tail_of(entry, length, longest, longest_length)) {
        entry->longer = longest;
        entry->length = -(length + 1);
      } else {
        longest = entry;
        longest_length = length;
      }
    }
  }
  free(sorted);
  // Byte 0 of the section is the NUL for the empty string, so real strings start at 1.
  uint32_t offset = 1;
  for (uint32_t i = 1; i < pool->count; ++i) {
    elf_string_pool_entry* entry = pool->array[i];
    if (entry->length > 0) {
      entry->u.offset = offset;
      offset += static_cast<uint32_t>(entry->length);
    }
  }
  pool->final_size = offset;
  // Tails need a second pass because a tail may have a lower index than its longer string. With
  // "foobar" at offset 1 and length 7, "bar" has length -4 and gets 1 + 7 - 4 = 4.
  for (uint32_t i = 1; i < pool->count; ++i) {
    elf_string_pool_entry* entry = pool->array[i];
    if (entry->length < 0) {
      elf_string_pool_entry* longer = entry->longer;
      entry->u.offset = longer->u.offset + static_cast<uint32_t>(longer->length) -
                        static_cast<uint32_t>(-entry->length);
    }
  }
  pool->finalised = true;
}

// Each call uses up one reference, so a caller asks once for every reference it holds;
// elf_string_pool_write asserts that none are left.
uint32_t elf_string_pool_offset(elf_string_pool* pool, uint32_t index) {
  if (index == 0)
    return 0;
  OFL_ASSERT(index < pool->count);
  OFL_ASSERT(pool->finalised);
  if (index >= pool->count)
    return 0;
  elf_string_pool_entry* entry = pool->array[index];
  OFL_ASSERT(entry->refcount > 0);
  if (entry->refcount > 0)
    --entry->refcount;
  return entry->u.offset;
}

bool elf_string_pool_write(ofl_descriptor* descriptor, elf_string_pool* pool) {
  const char nul = '\0';
  if (ofl_write_bytes(&nul, 1, descriptor) != 1)
    return false;
  uint64_t written = 1;
  // Strings go out in index order, the order in which finalisation assigned offsets; any other
  // order would break them.
  for (uint32_t i = 1; i < pool->count; ++i) {
    elf_string_pool_entry* entry = pool->array[i];
    OFL_ASSERT(entry->refcount == 0);
    // Skips unreferenced entries (0) and tails (negative), whose bytes are part of a longer
    // string.
    if (entry->length <= 0)
      continue;
    // The length counts the terminator, so the key's own NUL is written with it.
    uint32_t length = static_cast<uint32_t>(entry->length);
    if (ofl_write_bytes(entry->header.key, length, descriptor) != length)
      return false;
    written += length;
  }
  OFL_ASSERT(written == pool->final_size);
  return true;
}
