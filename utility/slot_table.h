// slot_table: open-addressing hash table of element pointers.
//
// The table stores the caller's pointers (never 0 or 1) in a prime-sized
// slot array, probed by double hashing; removal leaves a deleted mark so that
// probe chains stay intact. Sizes come from slot_table_primes; an inserting
// locate grows the table first at three-quarter load (deleted marks count).
#pragma once

#include <cstddef>
#include <cstdint>

using slot_hash_fn = std::uint32_t (*)(const void* element);
// Non-zero when the stored entry equals the sought element.
using slot_equal_fn = int (*)(const void* entry, const void* element);
using slot_delete_fn = void (*)(void* entry);
// calloc-like: a zero-filled block of count x size bytes, or null.
using slot_alloc_fn = void* (*)(std::size_t count, std::size_t size);
using slot_free_fn = void (*)(void* block);
using slot_alloc_with_arg_fn = void* (*)(void* arg, std::size_t count, std::size_t size);
using slot_free_with_arg_fn = void (*)(void* arg, void* block);
// Called with the address of a slot that holds an entry; 0 stops the walk.
using slot_walk_fn = int (*)(void** slot, void* data);

struct slot_table {
    slot_hash_fn hash;
    slot_equal_fn equal;
    slot_delete_fn delete_entry; // may be null
    void** slots;
    std::size_t size;
    std::size_t element_count; // entries and deleted marks
    std::size_t deleted_count;
    std::size_t searches;
    std::size_t collisions;
    slot_alloc_fn alloc;
    slot_free_fn free_block;
    void* alloc_arg;
    slot_alloc_with_arg_fn alloc_with_arg;
    slot_free_with_arg_fn free_with_arg;
    unsigned prime_index;
};

// A slot holding this value once held an entry that was removed.
inline void* const slot_deleted_mark = reinterpret_cast<void*>(std::uintptr_t{1});

inline constexpr int slot_table_prime_count = 30;
// The largest prime below each power of two from 2^3 to 2^32.
extern const std::uint32_t slot_table_primes[slot_table_prime_count];

slot_table* slot_table_new(std::size_t initial_size, slot_hash_fn hash, slot_equal_fn equal,
                           slot_delete_fn delete_entry, slot_alloc_fn alloc, slot_free_fn free_block);
slot_table* slot_table_new_with_arg(std::size_t initial_size, slot_hash_fn hash, slot_equal_fn equal,
                                    slot_delete_fn delete_entry, void* alloc_arg, slot_alloc_with_arg_fn alloc_with_arg,
                                    slot_free_with_arg_fn free_with_arg);
// With the C library's calloc and free.
slot_table* slot_table_new_or_null(std::size_t initial_size, slot_hash_fn hash, slot_equal_fn equal,
                                   slot_delete_fn delete_entry);
// With calloc_or_exit and free: never null.
slot_table* slot_table_new_or_exit(std::size_t initial_size, slot_hash_fn hash, slot_equal_fn equal,
                                   slot_delete_fn delete_entry);
void slot_table_set_callbacks_with_arg(slot_table* table, slot_hash_fn hash, slot_equal_fn equal,
                                       slot_delete_fn delete_entry, void* alloc_arg,
                                       slot_alloc_with_arg_fn alloc_with_arg, slot_free_with_arg_fn free_with_arg);
void slot_table_destroy(slot_table* table);
void slot_table_empty(slot_table* table);

void* slot_table_lookup(slot_table* table, const void* element);
void* slot_table_lookup_hashed(slot_table* table, const void* element, std::uint32_t hash);
// The slot of the equal entry. With insert = 1 and no equal entry, an empty
// slot already counted as an element, which the caller fills at once. Null
// when absent without insert, or when the table could not grow.
void** slot_table_locate(slot_table* table, const void* element, int insert);
void** slot_table_locate_hashed(slot_table* table, const void* element, std::uint32_t hash, int insert);
void slot_table_erase(slot_table* table, const void* element);
void slot_table_erase_hashed(slot_table* table, const void* element, std::uint32_t hash);
void slot_table_clear_slot(slot_table* table, void** slot);
void slot_table_walk_unsized(slot_table* table, slot_walk_fn callback, void* data);
// Shrinks a sparse table first, then walks.
void slot_table_walk(slot_table* table, slot_walk_fn callback, void* data);

std::size_t slot_table_size(const slot_table* table);
std::size_t slot_table_live_count(const slot_table* table);
double slot_table_collision_ratio(const slot_table* table);

std::uint32_t hash_of_pointer(const void* p);
int pointers_equal(const void* a, const void* b);
std::uint32_t hash_of_string(const void* text);
// Bob Jenkins' 1996 lookup2 hash.
std::uint32_t mix_hash_bytes(const void* bytes, std::size_t length, std::uint32_t initial);
// Index of the smallest table prime >= n; above 4294967291 prints "Cannot
// find prime bigger than %lu\n" and aborts.
unsigned prime_index_at_least(std::size_t n);

namespace slot_table_detail {
// x modulo the prime of the row, or modulo that prime minus 2, computed the
// way the probes compute it (without a division).
std::uint32_t remainder(unsigned prime_index, bool minus_two, std::uint32_t x);
} // namespace slot_table_detail

// For callers that key a table by pointer identity.
extern slot_hash_fn hash_pointer_variable;
extern slot_equal_fn equality_pointer_variable;
