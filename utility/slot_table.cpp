/*
 * Keeps caller-owned pointers in an open-addressing hash table whose size is a prime. The hash
 * modulo the prime gives the first slot, and the hash modulo the prime minus 2 gives the stride to
 * the next ones. Erasing leaves a mark that searches step over and inserts reuse; a rehash drops
 * the marks. Inserting takes two steps: locate hands out a slot and counts it, then the caller
 * stores the entry there. The same callbacks and allocator serve a table from creation to
 * destruction.
 */
#include "utility/slot_table.h"

#include "utility/alloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

constexpr std::uint32_t slot_table_primes[slot_table_prime_count] = {
    7,       13,       31,       61,       127,       251,       509,       1021,       2039,       4093,
    8191,    16381,    32749,    65521,    131071,    262139,    524287,    1048573,    2097143,    4194301,
    8388593, 16777213, 33554393, 67108859, 134217689, 268435399, 536870909, 1073741789, 2147483647, 4294967291u,
};

slot_hash_fn hash_pointer_variable = hash_of_pointer;
slot_equal_fn equality_pointer_variable = pointers_equal;

namespace {

// A null slot ends a search, so the allocator must hand out zeroed arrays.
void* const empty_slot = nullptr;

// Remainders by the prime and by the prime minus 2 without a division: a
// multiplier and shift per divisor give the exact quotient for every 32-bit
// number (the shift is one less than the prime's bit count for both).
struct modulus {
    std::uint32_t divisor;
    std::uint32_t multiplier;
    unsigned shift;

    // Multiplies by a 33-bit reciprocal whose top bit is implied; halving x - t keeps the sum
    // within 32 bits. For divisor 7 (shift 2, multiplier 613566757) and x = 100, t is 14, q is (14
    // + 43) >> 2 = 14, and the remainder is 2.
    constexpr std::uint32_t of(std::uint32_t x) const {
        std::uint32_t t = static_cast<std::uint32_t>((std::uint64_t{x} * multiplier) >> 32);
        std::uint32_t q = (t + ((x - t) >> 1)) >> shift;
        return x - q * divisor;
    }
};

struct prime_row {
    modulus by_prime;
    modulus by_prime_minus_2;
};

// Needs 2^shift < divisor < 2^(shift + 1); then above is smaller than the divisor and the
// multiplier fits in 32 bits.
constexpr modulus modulus_for(std::uint32_t divisor, unsigned shift) {
    std::uint64_t above = (std::uint64_t{1} << (shift + 1)) - divisor;
    auto multiplier = static_cast<std::uint32_t>(((above << 32) / divisor) + 1);
    return {divisor, multiplier, shift};
}

constexpr auto prime_rows = [] {
    struct rows {
        prime_row row[slot_table_prime_count];
    } table{};
    for (int i = 0; i < slot_table_prime_count; ++i) {
        std::uint32_t p = slot_table_primes[i];
        unsigned shift = 0;
        // The 64-bit shift matters for the largest prime, where the test reaches 1 << 32.
        while ((std::uint64_t{1} << (shift + 1)) <= p)
            ++shift;
        table.row[i] = {modulus_for(p, shift), modulus_for(p - 2, shift)};
    }
    return table;
}();

// The row follows prime_index, so prime_index and size must change together.
const prime_row& row_of(const slot_table* table) { return prime_rows.row[table->prime_index]; }

// Null and the deleted mark are told apart by address, so neither can be stored as an entry.
bool holds_entry(const void* slot) { return slot != empty_slot && slot != slot_deleted_mark; }

void* allocate(slot_table* table, std::size_t count, std::size_t size) {
    if (table->alloc_with_arg)
        return table->alloc_with_arg(table->alloc_arg, count, size);
    return table->alloc(count, size);
}

// With neither free function set, blocks are simply left to their allocator.
void release(slot_table* table, void* block) {
    if (table->free_block)
        table->free_block(block);
    else if (table->free_with_arg)
        table->free_with_arg(table->alloc_arg, block);
}

// Leaves the stale pointers in place; callers must clear or release the array next.
void delete_entries(slot_table* table) {
    if (!table->delete_entry)
        return;
    for (std::size_t i = table->size; i-- > 0;)
        if (holds_entry(table->slots[i]))
            table->delete_entry(table->slots[i]);
}

// Takes over the table block: if the slot array cannot be had, the block is released here and the
// caller gets null.
slot_table* create(slot_table* table, std::size_t initial_size) {
    unsigned index = prime_index_at_least(initial_size);
    std::size_t size = slot_table_primes[index];
    table->slots = static_cast<void**>(allocate(table, size, sizeof(void*)));
    if (!table->slots) {
        release(table, table);
        return nullptr;
    }
    table->size = size;
    table->prime_index = index;
    return table;
}

// Grows, shrinks or just cleans the table of deleted marks; false when the
// new array cannot be had, the table then unchanged.
bool rehash(slot_table* table) {
    std::size_t live = table->element_count - table->deleted_count;
    unsigned index = table->prime_index;
    // Resizes when over half or under an eighth of the slots are live. Of 509 slots, 300 live lead
    // to 1021 and 40 live to 127, while 200 live keep 509 and only shed the marks.
    if (table->size < 2 * live || (8 * live < table->size && table->size > 32))
        index = prime_index_at_least(2 * live);
    std::size_t size = slot_table_primes[index];
    auto slots = static_cast<void**>(allocate(table, size, sizeof(void*)));
    if (!slots)
        return false;
    void** old_slots = table->slots;
    std::size_t old_size = table->size;
    table->slots = slots;
    table->size = size;
    table->prime_index = index;
    // element_count includes deleted slots, and none are carried over.
    table->element_count = live;
    table->deleted_count = 0;
    const prime_row& row = row_of(table);
    for (std::size_t i = 0; i < old_size; ++i) {
        void* entry = old_slots[i];
        if (!holds_entry(entry))
            continue;
        std::uint32_t hash = table->hash(entry);
        std::size_t at = row.by_prime.of(hash);
        // The step runs from 1 to size - 2. As the size is prime, any such step reaches every slot
        // before repeating.
        std::size_t step = 1 + row.by_prime_minus_2.of(hash);
        // Entries are already distinct, so an empty slot is enough and equal is not called.
        while (slots[at] != empty_slot) {
            // Only an allocator that does not zero its memory leaves marks.
            if (slots[at] == slot_deleted_mark)
                std::abort();
            at += step;
            if (at >= size)
                at -= size;
        }
        slots[at] = entry;
    }
    release(table, old_slots);
    return true;
}

} // namespace

std::uint32_t slot_table_detail::remainder(unsigned prime_index, bool minus_two, std::uint32_t x) {
    const prime_row& row = prime_rows.row[prime_index];
    return (minus_two ? row.by_prime_minus_2 : row.by_prime).of(x);
}

// Binary search for the smallest listed prime not below n: 0 gives index 0 (7 slots) and 100 gives
// index 4 (127 slots). The check up front guarantees that an answer exists.
unsigned prime_index_at_least(std::size_t n) {
    if (n > slot_table_primes[slot_table_prime_count - 1]) {
        std::fprintf(stderr, "Cannot find prime bigger than %lu\n", static_cast<unsigned long>(n));
        std::abort();
    }
    unsigned low = 0, high = slot_table_prime_count - 1;
    while (low != high) {
        unsigned middle = low + (high - low) / 2;
        if (n <= slot_table_primes[middle])
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

slot_table* slot_table_new(std::size_t initial_size, slot_hash_fn hash, slot_equal_fn equal,
                           slot_delete_fn delete_entry, slot_alloc_fn alloc, slot_free_fn free_block) {
    // The memory must come zeroed: the counters and the with-argument callbacks are not set here,
    // and allocate and release test those callbacks for null.
    auto table = static_cast<slot_table*>(alloc(1, sizeof(slot_table)));
    if (!table)
        return nullptr;
    table->hash = hash;
    table->equal = equal;
    table->delete_entry = delete_entry;
    table->alloc = alloc;
    table->free_block = free_block;
    return create(table, initial_size);
}

slot_table* slot_table_new_with_arg(std::size_t initial_size, slot_hash_fn hash, slot_equal_fn equal,
                                    slot_delete_fn delete_entry, void* alloc_arg, slot_alloc_with_arg_fn alloc_with_arg,
                                    slot_free_with_arg_fn free_with_arg) {
    auto table = static_cast<slot_table*>(alloc_with_arg(alloc_arg, 1, sizeof(slot_table)));
    if (!table)
        return nullptr;
    slot_table_set_callbacks_with_arg(table, hash, equal, delete_entry, alloc_arg, alloc_with_arg, free_with_arg);
    return create(table, initial_size);
}

slot_table* slot_table_new_or_null(std::size_t initial_size, slot_hash_fn hash, slot_equal_fn equal,
                                   slot_delete_fn delete_entry) {
    return slot_table_new(initial_size, hash, equal, delete_entry, std::calloc, std::free);
}

slot_table* slot_table_new_or_exit(std::size_t initial_size, slot_hash_fn hash, slot_equal_fn equal,
                                   slot_delete_fn delete_entry) {
    return slot_table_new(initial_size, hash, equal, delete_entry, calloc_or_exit, std::free);
}

// Replaces callbacks only; the slots and counts stay. Entries already stored would still sit where
// the former hash put them.
void slot_table_set_callbacks_with_arg(slot_table* table, slot_hash_fn hash, slot_equal_fn equal,
                                       slot_delete_fn delete_entry, void* alloc_arg,
                                       slot_alloc_with_arg_fn alloc_with_arg, slot_free_with_arg_fn free_with_arg) {
    table->hash = hash;
    table->equal = equal;
    table->delete_entry = delete_entry;
    table->alloc_arg = alloc_arg;
    table->alloc_with_arg = alloc_with_arg;
    table->free_with_arg = free_with_arg;
}

void slot_table_destroy(slot_table* table) {
    if (!table)
        return;
    // Entries go first, while the array can still be read, and the table last, since release finds
    // the free function in it.
    delete_entries(table);
    release(table, table->slots);
    release(table, table);
}

void slot_table_empty(slot_table* table) {
    delete_entries(table);
    constexpr std::size_t largest_kept = 262144;
    constexpr unsigned fresh_index = 6; // 509 slots
    void** fresh = nullptr;
    // Of the listed sizes, 262139 is still kept and cleared, while 524287 is swapped for 509
    // slots.
    if (table->size > largest_kept)
        fresh = static_cast<void**>(allocate(table, slot_table_primes[fresh_index], sizeof(void*)));
    if (fresh) {
        release(table, table->slots);
        table->slots = fresh;
        table->size = slot_table_primes[fresh_index];
        table->prime_index = fresh_index;
    } else {
        // Also when a huge table could not get its smaller array: keep the
        // old one, emptied, rather than leave the table without slots.
        std::memset(table->slots, 0, table->size * sizeof(void*));
    }
    table->element_count = 0;
    table->deleted_count = 0;
}

void* slot_table_lookup(slot_table* table, const void* element) {
    return slot_table_lookup_hashed(table, element, table->hash(element));
}

// Answers the entry, or null when an empty slot ends the search. A deleted mark does not end it,
// because the wanted entry may lie further on. The hash must be the one table->hash gives for the
// element.
void* slot_table_lookup_hashed(slot_table* table, const void* element, std::uint32_t hash) {
    const prime_row& row = row_of(table);
    std::size_t at = row.by_prime.of(hash);
    ++table->searches;
    void* entry = table->slots[at];
    if (entry == empty_slot || (entry != slot_deleted_mark && table->equal(entry, element)))
        return entry;
    std::size_t step = 1 + row.by_prime_minus_2.of(hash);
    for (;;) {
        ++table->collisions;
        at += step;
        // One subtraction is enough, as both at and step are below the size. With 7 slots and hash
        // 12 the search visits 5, 1, 4, 0, 3, 6, 2.
        if (at >= table->size)
            at -= table->size;
        entry = table->slots[at];
        if (entry == empty_slot || (entry != slot_deleted_mark && table->equal(entry, element)))
            return entry;
    }
}

void** slot_table_locate(slot_table* table, const void* element, int insert) {
    return slot_table_locate_hashed(table, element, table->hash(element), insert);
}

// With insert set, an absent element gets an empty slot that is already counted, so the caller
// must fill it before using the table again. Null then means that a rehash found no memory;
// without insert it means not found.
void** slot_table_locate_hashed(slot_table* table, const void* element, std::uint32_t hash, int insert) {
    // Deleted marks count towards the three-quarters limit, so an empty slot always remains to end
    // a search: 7 slots take a sixth entry, but a seventh forces a rehash first. A rehash makes
    // earlier slot pointers invalid.
    if (insert && table->element_count * 4 >= table->size * 3 && !rehash(table))
        return nullptr;
    const prime_row& row = row_of(table);
    std::size_t at = row.by_prime.of(hash);
    std::size_t step = 1 + row.by_prime_minus_2.of(hash);
    ++table->searches;
    void** first_deleted = nullptr;
    for (bool first = true;; first = false) {
        if (!first) {
            ++table->collisions;
            at += step;
            if (at >= table->size)
                at -= table->size;
        }
        void** slot = &table->slots[at];
        if (*slot == empty_slot)
            break;
        if (*slot == slot_deleted_mark) {
            // Only remembered for now, since an equal entry may still follow; taking the slot at
            // once could store a duplicate.
            if (!first_deleted)
                first_deleted = slot;
        } else if (table->equal(*slot, element)) {
            return slot;
        }
    }
    if (!insert)
        return nullptr;
    if (first_deleted) {
        // element_count already includes this slot, so lowering deleted_count alone raises the
        // live count by one.
        --table->deleted_count;
        *first_deleted = empty_slot;
        return first_deleted;
    }
    ++table->element_count;
    return &table->slots[at];
}

void slot_table_erase(slot_table* table, const void* element) {
    slot_table_erase_hashed(table, element, table->hash(element));
}

// Leaves a mark instead of null, which would cut off entries that were placed by probing past this
// slot. element_count stays, and the array never shrinks here.
void slot_table_erase_hashed(slot_table* table, const void* element, std::uint32_t hash) {
    void** slot = slot_table_locate_hashed(table, element, hash, 0);
    if (!slot)
        return;
    if (table->delete_entry)
        table->delete_entry(*slot);
    *slot = slot_deleted_mark;
    ++table->deleted_count;
}

// Erases through a slot pointer without hashing, and aborts if it lies outside the array, is
// misaligned or holds no entry. Nothing moves, so a walk callback may clear the slot it was given.
void slot_table_clear_slot(slot_table* table, void** slot) {
    auto address = reinterpret_cast<std::uintptr_t>(slot);
    auto start = reinterpret_cast<std::uintptr_t>(table->slots);
    if (address < start || address >= start + table->size * sizeof(void*) || (address - start) % sizeof(void*) != 0 ||
        !holds_entry(*slot))
        std::abort();
    if (table->delete_entry)
        table->delete_entry(*slot);
    *slot = slot_deleted_mark;
    ++table->deleted_count;
}

// A callback answer of 0 stops the walk. The callback must not insert, because a rehash would move
// entries under the loop.
void slot_table_walk_unsized(slot_table* table, slot_walk_fn callback, void* data) {
    for (std::size_t i = 0; i < table->size; ++i)
        if (holds_entry(table->slots[i]) && !callback(&table->slots[i], data))
            return;
}

// Shrinks a sparse table first so fewer empty slots are scanned; slot pointers obtained earlier
// may then be invalid.
void slot_table_walk(slot_table* table, slot_walk_fn callback, void* data) {
    std::size_t live = table->element_count - table->deleted_count;
    if (8 * live < table->size && table->size > 32)
        rehash(table); // a table that cannot shrink is walked as it is
    slot_table_walk_unsized(table, callback, data);
}

std::size_t slot_table_size(const slot_table* table) { return table->size; }

std::size_t slot_table_live_count(const slot_table* table) { return table->element_count - table->deleted_count; }

// Average extra probes per search, counting both lookups and locates; probes made by a rehash are
// left out.
double slot_table_collision_ratio(const slot_table* table) {
    if (table->searches == 0)
        return 0.0;
    return static_cast<double>(table->collisions) / static_cast<double>(table->searches);
}

// Drops the low three bits, which are equal for pointers aligned to 8: 0x1000 and 0x1008 give
// 0x200 and 0x201.
std::uint32_t hash_of_pointer(const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::intptr_t>(p) >> 3);
}

int pointers_equal(const void* a, const void* b) { return a == b; }

// Arithmetic wraps modulo 2^32: "a" gives 97 - 113, that is 0xfffffff0. Reading unsigned bytes
// keeps the result independent of the host's char sign.
std::uint32_t hash_of_string(const void* text) {
    std::uint32_t hash = 0;
    for (auto p = static_cast<const unsigned char*>(text); *p; ++p)
        hash = hash * 67 + *p - 113;
    return hash;
}

namespace {

// Each step can be undone, so different triples stay different. The order and the shifts determine
// every hash value.
void mix(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) {
    a -= b;
    a -= c;
    a ^= c >> 13;
    b -= c;
    b -= a;
    b ^= a << 8;
    c -= a;
    c -= b;
    c ^= b >> 13;
    a -= b;
    a -= c;
    a ^= c >> 12;
    b -= c;
    b -= a;
    b ^= a << 16;
    c -= a;
    c -= b;
    c ^= b >> 5;
    a -= b;
    a -= c;
    a ^= c >> 3;
    b -= c;
    b -= a;
    b ^= a << 10;
    c -= a;
    c -= b;
    c ^= b >> 15;
}

// Reads no more than available bytes and leaves the rest zero: bytes 1, 2 give 0x0201 on any host
// byte order.
std::uint32_t little_endian_word(const unsigned char* k, std::size_t available) {
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4 && i < available; ++i)
        word |= std::uint32_t{k[i]} << (8 * i);
    return word;
}

} // namespace

std::uint32_t mix_hash_bytes(const void* bytes, std::size_t length, std::uint32_t initial) {
    auto k = static_cast<const unsigned char*>(bytes);
    std::uint32_t a = 0x9e3779b9, b = 0x9e3779b9, c = initial;
    std::size_t left = length;
    for (; left >= 12; left -= 12, k += 12) {
        a += little_endian_word(k, 4);
        b += little_endian_word(k + 4, 4);
        c += little_endian_word(k + 8, 4);
        mix(a, b, c);
    }
    // Separates inputs whose zero-filled tails look alike, such as one byte and the same byte
    // followed by a zero.
    c += static_cast<std::uint32_t>(length);
    // The tail: its first eight bytes go to a and b as above; the last three
    // go into c above the byte that holds the length.
    a += little_endian_word(k, left);
    // Without this test left - 4 would wrap to a huge count and the read would pass the end.
    if (left > 4)
        b += little_endian_word(k + 4, left - 4);
    if (left > 8)
        c += little_endian_word(k + 8, left - 8) << 8;
    mix(a, b, c);
    return c;
}
