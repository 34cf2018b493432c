/*
 * Exercises an open-addressing hash table of pointers, together with its prime sizes, its
 * remainder arithmetic and its hash functions. Tests choose each element's hash, so they decide
 * which elements collide and where a search begins. Insertion takes two steps: a locate call with
 * 1 reserves a slot, and the caller then stores the pointer there. A recording delete callback and
 * a counting allocator make removals, growth and refused memory visible. The last test runs random
 * operations beside a std::set and compares the two after each step.
 */
#include "utility/slot_table.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <vector>

namespace {

// Elements carry their own hash, so that tests choose probe sequences.
struct item {
    std::uint32_t hash;
    int key;
};

std::uint32_t item_hash(const void* p) { return static_cast<const item*>(p)->hash; }

// Only keys are compared, so a separate probe object with the same key finds the stored entry, and
// equal hashes alone do not make a match.
int item_equal(const void* entry, const void* element) {
    return static_cast<const item*>(entry)->key == static_cast<const item*>(element)->key;
}

// Shared by the tests that pass record_delete, so each of them clears it before counting.
std::vector<const item*> deleted_items;
void record_delete(void* entry) { deleted_items.push_back(static_cast<const item*>(entry)); }

// An allocator that counts and can be told to refuse.
struct arena {
    int allocations = 0;
    int releases = 0;
    int refuse_after = -1; // allocations still granted; -1 = all
};

void* arena_alloc(void* arg, std::size_t count, std::size_t size) {
    auto* a = static_cast<arena*>(arg);
    // With refuse_after = 1 the first call is granted and lowers it to 0, and the second gets
    // null. A negative value is never counted down, so it grants without limit.
    if (a->refuse_after == 0)
        return nullptr;
    if (a->refuse_after > 0)
        --a->refuse_after;
    ++a->allocations;
    return std::calloc(count, size);
}

void arena_free(void* arg, void* block) {
    ++static_cast<arena*>(arg)->releases;
    std::free(block);
}

slot_table* new_table(std::size_t size, slot_delete_fn del = nullptr) {
    return slot_table_new_or_null(size, item_hash, item_equal, del);
}

slot_table* new_arena_table(std::size_t size, arena* a, slot_delete_fn del = nullptr) {
    return slot_table_new_with_arg(size, item_hash, item_equal, del, a, arena_alloc, arena_free);
}

// Expects a key that is not yet in the table. The reserved slot must read as null even when it
// held a deleted mark before, and it has to be filled before the table is used again.
void insert(slot_table* table, item* element) {
    void** slot = slot_table_locate(table, element, 1);
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(*slot, nullptr);
    *slot = element;
}

bool is_prime(std::uint64_t n) {
    if (n < 2)
        return false;
    // The 64-bit product d * d cannot wrap for the values tested here, which stay below 2^32.
    for (std::uint64_t d = 2; d * d <= n; ++d)
        if (n % d == 0)
            return false;
    return true;
}

// A nonzero result tells the walk to go on.
int collect(void** slot, void* data) {
    static_cast<std::vector<void*>*>(data)->push_back(*slot);
    return 1;
}

TEST(SlotTablePrimes, LargestPrimeBelowEachPowerOfTwo) {
    for (int i = 0; i < slot_table_prime_count; ++i) {
        // Row 0 belongs to 2^3 = 8 and must hold 7; row 29 belongs to 2^32, hence the 64-bit
        // shift.
        std::uint64_t p = slot_table_primes[i], power = std::uint64_t{1} << (i + 3);
        EXPECT_TRUE(is_prime(p)) << p;
        for (std::uint64_t n = p + 1; n < power; ++n)
            EXPECT_FALSE(is_prime(n)) << n << " lies between " << p << " and " << power;
    }
}

TEST(SlotTablePrimes, IndexOfSmallestPrimeNotBelow) {
    struct row {
        std::size_t n;
        unsigned index;
    };
    // Each prime is tried at its own value and just past it: 13 still gives row 1, while 14 needs
    // row 2. 262140 is one more than the prime 262139, so it moves on to row 16.
    for (row r : {row{0, 0}, row{7, 0}, row{8, 1}, row{13, 1}, row{14, 2}, row{262140, 16}, row{4294967290u, 29},
                  row{4294967291u, 29}})
        EXPECT_EQ(prime_index_at_least(r.n), r.index) << r.n;
    // The call aborts, so it runs in a child process whose exit signal and message are matched.
    EXPECT_EXIT(prime_index_at_least(4294967292u), testing::KilledBySignal(SIGABRT),
                "^Cannot find prime bigger than 4294967292\n$");
}

TEST(SlotTablePrimes, RemaindersWithoutDivisionAreExact) {
    std::mt19937 random(12345);
    for (unsigned row = 0; row < slot_table_prime_count; ++row) {
        for (bool minus_two : {false, true}) {
            // Each row serves two divisors, the prime and the prime less two; for row 0 these are
            // 7 and 5.
            std::uint32_t d = slot_table_primes[row] - (minus_two ? 2 : 0);
            std::vector<std::uint32_t> xs = {0, 1, d - 1, d, d + 1, 0xffffffffu, 0xfffffffeu};
            for (int i = 0; i < 500; ++i) {
                // k is at most 0xffffffff / d, so k * d fits in 32 bits. The values next to a
                // multiple are where an inexact quotient would show. For k = 0, k * d - 1 wraps to
                // 0xffffffff, which is still a valid input.
                std::uint32_t k = random() % (0xffffffffu / d + 1);
                xs.insert(xs.end(), {k * d, k * d - 1, k * d + 1, static_cast<std::uint32_t>(random())});
            }
            for (std::uint32_t x : xs)
                ASSERT_EQ(slot_table_detail::remainder(row, minus_two, x), x % d) << "x " << x << " divisor " << d;
        }
    }
}

TEST(SlotTable, SizesComeFromThePrimeTable) {
    struct row {
        std::size_t asked;
        std::size_t size;
    };
    for (row r : {row{0, 7}, row{1, 7}, row{7, 7}, row{8, 13}, row{16, 31}, row{1000, 1021}}) {
        slot_table* table = new_table(r.asked);
        EXPECT_EQ(slot_table_size(table), r.size) << r.asked;
        EXPECT_EQ(slot_table_live_count(table), 0u);
        // No search has been made yet, so the ratio must be 0 and not the result of 0 / 0.
        EXPECT_EQ(slot_table_collision_ratio(table), 0.0);
        slot_table_destroy(table);
    }
}

// Entries of one hash value are all kept and found; every probe past the
// first counts as a collision.
TEST(SlotTable, EntriesOfOneHashAreAllFound) {
    slot_table* table = new_table(13);
    item a{100, 1}, b{100, 2}, c{100, 3};
    void** slot_a = slot_table_locate(table, &a, 1);
    *slot_a = &a;
    void** slot_b = slot_table_locate(table, &b, 1);
    *slot_b = &b;
    void** slot_c = slot_table_locate(table, &c, 1);
    *slot_c = &c;
    EXPECT_NE(slot_a, slot_b);
    EXPECT_NE(slot_b, slot_c);
    EXPECT_EQ(slot_table_lookup(table, &a), &a);
    EXPECT_EQ(slot_table_lookup(table, &b), &b);
    EXPECT_EQ(slot_table_lookup(table, &c), &c);
    // Six searches: 0, 1 and 2 probes past the first when placing, the same
    // when looking up.
    EXPECT_DOUBLE_EQ(slot_table_collision_ratio(table), 6.0 / 6.0);
    slot_table_destroy(table);
}

TEST(SlotTable, GrowsAtThreeQuarterLoad) {
    slot_table* table = new_table(7);
    // The table keeps pointers to these items, so the vector gets its full size first; growing it
    // later would move them.
    std::vector<item> items(7);
    for (int i = 0; i < 6; ++i) {
        items[i] = {static_cast<std::uint32_t>(i * 977), i};
        insert(table, &items[i]);
    }
    // The sixth insertion found 5 of 7 slots used, about 71 percent, so the size stayed. The
    // seventh finds 6 of 7, about 86 percent, and moves to the next prime size.
    EXPECT_EQ(slot_table_size(table), 7u);
    items[6] = {5, 6};
    insert(table, &items[6]);
    EXPECT_EQ(slot_table_size(table), 13u);
    EXPECT_EQ(slot_table_live_count(table), 7u);
    for (item& i : items)
        EXPECT_EQ(slot_table_lookup(table, &i), &i);
    slot_table_destroy(table);
}

TEST(SlotTable, ErasedSlotsKeepChainsAndAreReused) {
    deleted_items.clear();
    slot_table* table = new_table(13, record_delete);
    // One hash for all five puts them on a single probe chain, in the order a, b, c.
    item a{4, 1}, b{4, 2}, c{4, 3}, d{4, 4}, absent{4, 99};
    insert(table, &a);
    void** slot_b = slot_table_locate(table, &b, 1);
    *slot_b = &b;
    insert(table, &c);

    // Erasing a key that is not there changes nothing and does not reach the callback.
    slot_table_erase(table, &absent);
    EXPECT_TRUE(deleted_items.empty());
    EXPECT_EQ(slot_table_live_count(table), 3u);

    slot_table_erase(table, &b);
    EXPECT_EQ(deleted_items, std::vector<const item*>{&b});
    // The slot gets a mark and not null, because null would end the search for c, which lies
    // beyond it.
    EXPECT_EQ(*slot_b, slot_deleted_mark);
    EXPECT_EQ(slot_table_lookup(table, &c), &c);
    EXPECT_EQ(slot_table_lookup(table, &b), nullptr);
    EXPECT_EQ(slot_table_live_count(table), 2u);

    // d is not further down the chain, so it takes the first deleted slot.
    EXPECT_EQ(slot_table_locate(table, &d, 1), slot_b);
    *slot_b = &d;
    // Reusing a deleted slot must raise the live count again.
    EXPECT_EQ(slot_table_live_count(table), 3u);

    // An element further down the chain is found, not re-inserted.
    void** slot_a = slot_table_locate(table, &a, 0);
    slot_table_erase(table, &a);
    EXPECT_EQ(*slot_a, slot_deleted_mark);
    // This insertion search passes a's deleted slot before it reaches c. Stopping at the first
    // reusable slot would store c twice.
    EXPECT_EQ(*slot_table_locate(table, &c, 1), &c);
    EXPECT_EQ(slot_table_live_count(table), 2u);
    deleted_items.clear();
    slot_table_destroy(table);
    // The two left are d and c; a and b were already reported when they were erased.
    EXPECT_EQ(deleted_items.size(), 2u);
}

TEST(SlotTable, ClearSlotRemovesAndRefusesMisuse) {
    deleted_items.clear();
    slot_table* table = new_table(7, record_delete);
    item a{3, 1};
    insert(table, &a);
    void** slot = slot_table_locate(table, &a, 0);
    slot_table_clear_slot(table, slot);
    EXPECT_EQ(*slot, slot_deleted_mark);
    EXPECT_EQ(deleted_items, std::vector<const item*>{&a});
    EXPECT_EQ(slot_table_live_count(table), 0u);

    // Death tests run the statement in a child process, so the table here is unchanged and can be
    // used further.
    EXPECT_DEATH(slot_table_clear_slot(table, slot), ""); // deleted mark
    item b{4, 2};
    void** reserved = slot_table_locate(table, &b, 1);
    EXPECT_DEATH(slot_table_clear_slot(table, reserved), ""); // empty: not filled yet
    *reserved = &b;
    // A local variable's address is not inside the slot array, so the call must abort.
    void* outside = &a;
    EXPECT_DEATH(slot_table_clear_slot(table, &outside), "");
    slot_table_destroy(table);
}

TEST(SlotTable, DestroyAndEmptyDeleteEntriesLastSlotFirst) {
    deleted_items.clear();
    arena a;
    slot_table* table = new_arena_table(13, &a, record_delete);
    // With 13 slots, hashes 1, 5 and 9 start at slots 1, 5 and 9. Going from the last slot down
    // gives z, y, x, which differs from the insertion order z, x, y.
    item x{1, 1}, y{5, 2}, z{9, 3};
    for (item* i : {&z, &x, &y})
        insert(table, i);
    item beside_x{1, 4}; // x's hash: its search passes x
    EXPECT_EQ(slot_table_lookup(table, &beside_x), nullptr);
    // Three insertions and one lookup make four searches with one collision, so the ratio is 0.25.
    const double ratio = slot_table_collision_ratio(table);
    EXPECT_GT(ratio, 0.0);
    slot_table_empty(table);
    EXPECT_EQ(deleted_items, (std::vector<const item*>{&z, &y, &x}));
    EXPECT_EQ(slot_table_live_count(table), 0u);
    // Compared before the next lookup, which would add a search and change the ratio.
    EXPECT_EQ(slot_table_collision_ratio(table), ratio); // the statistics stay
    EXPECT_EQ(slot_table_lookup(table, &x), nullptr);

    deleted_items.clear();
    insert(table, &y);
    insert(table, &x);
    slot_table_destroy(table);
    EXPECT_EQ(deleted_items, (std::vector<const item*>{&y, &x}));
    // One block for the record and one for the slots; emptying a table this small allocates
    // nothing.
    EXPECT_EQ(a.allocations, 2);
    EXPECT_EQ(a.releases, 2);
}

TEST(SlotTable, EmptyShrinksOnlyHugeTablesAndKeepsSlotsWhenRefused) {
    struct row {
        std::size_t asked;
        int refuse_after;
        std::size_t size_after;
    };
    // 300000 gives 524287 slots, which shrink to 509, while the 262139 slots made for 200000 stay.
    // In the last row the smaller array is refused, so the old one is emptied and kept.
    for (row r : {row{300000, -1, 509}, row{200000, -1, 262139}, row{300000, 0, 524287}}) {
        arena a;
        slot_table* table = new_arena_table(r.asked, &a);
        // Hash 510 is beyond a 509-slot array. If the prime were not updated along with the array,
        // this element would be looked for outside it.
        item element{77, 1}, other{510, 2};
        insert(table, &element);
        // Set only after construction, which needs two allocations of its own.
        a.refuse_after = r.refuse_after;
        slot_table_empty(table);
        EXPECT_EQ(slot_table_size(table), r.size_after) << r.asked;
        EXPECT_EQ(slot_table_lookup(table, &element), nullptr);
        a.refuse_after = -1;
        insert(table, &element);
        insert(table, &other);
        EXPECT_EQ(slot_table_lookup(table, &element), &element);
        EXPECT_EQ(slot_table_lookup(table, &other), &other);
        slot_table_destroy(table);
        EXPECT_EQ(a.allocations, a.releases);
    }
}

TEST(SlotTable, RefusedAllocationsLeaveNoTableOrAnUnchangedOne) {
    arena no_slots;
    no_slots.refuse_after = 1; // the record, not its slots
    EXPECT_EQ(new_arena_table(7, &no_slots), nullptr);
    // The record that was granted must be given back when its slots are refused.
    EXPECT_EQ(no_slots.releases, 1);

    arena a;
    slot_table* table = new_arena_table(7, &a);
    std::vector<item> items(7);
    for (int i = 0; i < 6; ++i) {
        items[i] = {static_cast<std::uint32_t>(i), i};
        insert(table, &items[i]);
    }
    a.refuse_after = 0;
    items[6] = {6, 6};
    // One slot is still free, but the load calls for growth first, and a refused growth makes the
    // insertion fail.
    EXPECT_EQ(slot_table_locate(table, &items[6], 1), nullptr);
    EXPECT_EQ(slot_table_size(table), 7u);
    // The failed insertion must not be counted.
    EXPECT_EQ(slot_table_live_count(table), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(slot_table_lookup(table, &items[i]), &items[i]);
    a.refuse_after = -1;
    // The same element goes in once memory is granted again, so the failure left nothing behind.
    insert(table, &items[6]);
    EXPECT_EQ(slot_table_size(table), 13u);
    slot_table_destroy(table);
    EXPECT_EQ(a.allocations, a.releases);
}

// Zero ends the walk after the entry just recorded.
int stop_at_first(void** slot, void* data) {
    static_cast<std::vector<void*>*>(data)->push_back(*slot);
    return 0;
}

TEST(SlotTable, WalksVisitEveryEntryOnceAndStopWhenAsked) {
    slot_table* table = new_table(1000);
    std::vector<item> items(10);
    for (int i = 0; i < 10; ++i) {
        items[i] = {static_cast<std::uint32_t>(1000 - 37 * i), i};
        insert(table, &items[i]);
    }
    std::vector<void*> seen;
    slot_table_walk_unsized(table, stop_at_first, &seen);
    EXPECT_EQ(seen.size(), 1u);

    seen.clear();
    slot_table_walk_unsized(table, collect, &seen);
    EXPECT_EQ(slot_table_size(table), 1021u);
    std::vector<void*> all;
    for (item& i : items)
        all.push_back(&i);
    // Walk order follows the slots, not the insertions, so both lists are sorted before they are
    // compared.
    std::sort(seen.begin(), seen.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(seen, all);

    // A sparse table shrinks to about twice its live count before the walk.
    seen.clear();
    slot_table_walk(table, collect, &seen);
    // Ten live entries doubled make 20, and the smallest table prime not below that is 31.
    EXPECT_EQ(slot_table_size(table), 31u);
    EXPECT_EQ(seen.size(), 10u);
    slot_table_destroy(table);
}

TEST(SlotTableHashes, KnownValues) {
    EXPECT_EQ(hash_of_string(""), 0u);
    // Each step computes h * 67 + c - 113 modulo 2^32. For "a" that is 97 - 113 = -16, which wraps
    // to 4294967280.
    EXPECT_EQ(hash_of_string("a"), 4294967280u);
    EXPECT_EQ(hash_of_string("ab"), 4294967280u * 67u + 98u - 113u);
    // The byte counts as 255, not -1, even where char is signed.
    EXPECT_EQ(hash_of_string("\xff"), 255u - 113u);
    // The address is shifted right by three bits, 0x80 becoming 0x10, and cut to 32 bits.
    EXPECT_EQ(hash_of_pointer(reinterpret_cast<void*>(0x80)), 0x10u);
    EXPECT_EQ(hash_of_pointer(reinterpret_cast<void*>(std::intptr_t{-8})), 0xffffffffu);
    int x = 0, y = 0;
    EXPECT_EQ(pointers_equal(&x, &x), 1);
    EXPECT_EQ(pointers_equal(&x, &y), 0);
    // The variables callers key their tables with hash and compare the same.
    EXPECT_EQ(hash_pointer_variable(reinterpret_cast<void*>(0x80)), 0x10u);
    EXPECT_EQ(equality_pointer_variable(&x, &x), 1);
    EXPECT_EQ(equality_pointer_variable(&x, &y), 0);
}

TEST(SlotTableHashes, MixHashUsesEveryByteTheLengthAndTheSeed) {
    std::set<std::uint32_t> seen;
    unsigned char bytes[40] = {};
    for (std::size_t length = 0; length <= sizeof bytes; ++length) {
        std::uint32_t base = mix_hash_bytes(bytes, length, 0);
        // The buffer is all zeros here, so only the length can set these hashes apart; insert
        // reports false for a repeated one.
        EXPECT_TRUE(seen.insert(base).second) << "zeros of length " << length;
        EXPECT_NE(mix_hash_bytes(bytes, length, 1), base);
        for (std::size_t i = 0; i < length; ++i) {
            bytes[i] = 0x5a;
            EXPECT_NE(mix_hash_bytes(bytes, length, 0), base) << "byte " << i << " of " << length;
            // Restored so that the next comparison again differs from the base in a single byte.
            bytes[i] = 0;
        }
    }
    // Words are read little-endian whatever the host's byte order.
    const unsigned char le[4] = {1, 0, 0, 0};
    std::uint32_t one = 1, as_word;
    std::memcpy(&as_word, le, 4);
    EXPECT_EQ(mix_hash_bytes(le, 4, 0), mix_hash_bytes(&as_word, 4, 0));
    EXPECT_EQ(as_word, one);
}

// Random operations against a std::set of keys; elements collide often.
TEST(SlotTableModel, RandomOperationsMatchASet) {
    // A fixed seed repeats the same sequence of operations on each run.
    std::mt19937 random(2024);
    deleted_items.clear();
    slot_table* table = new_table(1, record_delete);
    // Adding at the end of a deque leaves earlier elements where they are, so stored pointers stay
    // valid. Nothing is taken out, so recorded deletions also point at live objects.
    std::deque<item> pool;
    std::set<int> model;
    std::size_t deletions = 0;
    for (int step = 0; step < 20000; ++step) {
        int key = static_cast<int>(random() % 400);
        // 400 keys share 61 hashes, six or seven keys to each; keys 5, 66 and 127 all collide.
        item probe{static_cast<std::uint32_t>(key % 61) * 7919u, key};
        switch (random() % 8) {
        case 0:
        case 1:
        case 2: {
            void** slot = slot_table_locate(table, &probe, 1);
            ASSERT_NE(slot, nullptr);
            // Null means the slot was just reserved for a new key; otherwise the key was already
            // present.
            if (*slot == nullptr) {
                ASSERT_FALSE(model.count(key));
                // The probe lasts for one step only, so a copy that outlives it is stored.
                pool.push_back(probe);
                *slot = &pool.back();
                model.insert(key);
            } else {
                ASSERT_EQ(static_cast<item*>(*slot)->key, key);
            }
            break;
        }
        case 3:
        case 4: {
            bool present = model.erase(key) != 0;
            slot_table_erase(table, &probe);
            // Adds 1 only if the key was there, since erasing an absent key must not call the
            // callback.
            deletions += present;
            break;
        }
        case 5: {
            // With 0 the search does not insert, and an absent key gives a null slot pointer.
            void** slot = slot_table_locate(table, &probe, 0);
            ASSERT_EQ(slot != nullptr, model.count(key) != 0);
            if (slot) {
                slot_table_clear_slot(table, slot);
                model.erase(key);
                ++deletions;
            }
            break;
        }
        case 6: {
            auto* found = static_cast<item*>(slot_table_lookup(table, &probe));
            ASSERT_EQ(found != nullptr, model.count(key) != 0);
            if (found)
                ASSERT_EQ(found->key, key);
            break;
        }
        default: {
            if (random() % 50 == 0) {
                std::vector<void*> all;
                slot_table_walk(table, collect, &all);
                std::set<int> keys;
                for (void* p : all)
                    keys.insert(static_cast<item*>(p)->key);
                ASSERT_EQ(keys, model);
                // The set of keys hides duplicates; comparing the counts exposes an entry visited
                // twice.
                ASSERT_EQ(all.size(), model.size());
            }
            if (random() % 2000 == 0) {
                // Taken before the model is cleared, because emptying the table deletes each entry
                // still in it.
                deletions += model.size();
                model.clear();
                slot_table_empty(table);
            }
        }
        }
        ASSERT_EQ(slot_table_live_count(table), model.size());
        ASSERT_EQ(deleted_items.size(), deletions);
        // A table filled completely would leave a search for an absent key no empty slot to stop
        // at.
        ASSERT_LT(slot_table_live_count(table), slot_table_size(table));
    }
    slot_table_destroy(table);
    // Destroying the table must report the remaining entries, one for each key still in the model.
    EXPECT_EQ(deleted_items.size(), deletions + model.size());
}

} // namespace
