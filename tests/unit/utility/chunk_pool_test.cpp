#include "utility/chunk_pool.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

constexpr std::size_t align = chunk_pool_alignment;
constexpr std::size_t data = chunk_pool_data_size;

char* alloc(chunk_pool* pool, std::size_t size) {
    auto* block = static_cast<char*>(chunk_pool_alloc(pool, size));
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % align, 0u);
    if (block && size)
        std::memset(block, 0xab, size); // the sanitizer checks every byte is ours
    return block;
}

// A request's size as the pool rounds it.
std::size_t rounded(std::size_t size) { return size == 0 ? align : (size + align - 1) / align * align; }

// Where the next small block goes, found as a caller can: take one and give
// it back (releasing the newest block undoes just that block).
char* next_small_block(chunk_pool* pool) {
    char* probe = alloc(pool, 1);
    chunk_pool_release_to(pool, probe);
    return probe;
}

// The current chunk has exactly `bytes` free from where the next block
// goes: a block of that size is carved there and one more byte is not. The
// pool is left as it was.
void expect_room(chunk_pool* pool, std::size_t bytes) {
    char* at = next_small_block(pool);
    char* block = alloc(pool, bytes);
    EXPECT_EQ(block, at) << bytes << " bytes do not fit";
    EXPECT_NE(alloc(pool, 1), at + bytes) << "more than " << bytes << " bytes fit";
    chunk_pool_release_to(pool, block);
}

bool disjoint(const char* a, std::size_t a_size, const char* b, std::size_t b_size) {
    return a + a_size <= b || b + b_size <= a;
}

// Every block handed out is checked for its alignment (alloc above); the
// chunk and threshold sizes show in the tests of full chunks and large
// requests.

TEST(ChunkPool, SmallSizesRoundUpToTheAlignment) {
    chunk_pool* pool = chunk_pool_create();
    ASSERT_NE(pool, nullptr);
    expect_room(pool, data);
    char* previous = alloc(pool, 0);
    for (std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{3}, align - 1, align}) {
        char* block = alloc(pool, size);
        EXPECT_EQ(block, previous + align) << size;
        previous = block;
    }
    EXPECT_EQ(alloc(pool, align + 1), previous + align);
    expect_room(pool, data - 8 * align);
    chunk_pool_destroy(pool);
}

TEST(ChunkPool, FullChunkAndLargeRequests) {
    chunk_pool* pool = chunk_pool_create();
    // The whole data area fits exactly; the next byte needs a new chunk.
    char* whole = alloc(pool, data);
    char* next = alloc(pool, 1);
    EXPECT_NE(next, whole + data);
    EXPECT_TRUE(disjoint(whole, data, next, 1));
    EXPECT_EQ(next_small_block(pool), next + align);
    expect_room(pool, data - align);
    chunk_pool_destroy(pool);

    // More than a chunk holds: a chunk of its own, and the current chunk
    // still serves the next small request from its start.
    pool = chunk_pool_create();
    char* large = alloc(pool, data + 1);
    char* small = alloc(pool, 10);
    EXPECT_TRUE(disjoint(large, data + 1, small, 10));
    EXPECT_EQ(next_small_block(pool), small + align);
    expect_room(pool, data - align);
    chunk_pool_destroy(pool);
}

TEST(ChunkPool, RequestsThatDoNotFitSplitAtTheLargeThreshold) {
    struct row {
        std::size_t size;
        bool own_chunk;
    };
    for (row r : {row{chunk_pool_large_request - align, false}, row{chunk_pool_large_request - align + 1, true},
                  row{chunk_pool_large_request, true}, row{2000, true}}) {
        chunk_pool* pool = chunk_pool_create();
        char* filler = alloc(pool, data - 2 * align); // leaves two alignment units
        char* tail = filler + data - 2 * align;
        char* block = alloc(pool, r.size);
        EXPECT_NE(block, tail) << r.size;
        if (r.own_chunk) {
            // The current chunk keeps its two units.
            EXPECT_EQ(next_small_block(pool), tail) << r.size;
            expect_room(pool, 2 * align);
        } else {
            // A new chunk, carved from its start.
            EXPECT_EQ(next_small_block(pool), block + rounded(r.size)) << r.size;
            expect_room(pool, data - rounded(r.size));
        }
        chunk_pool_destroy(pool);
    }
    // A large request that fits is carved like any other.
    chunk_pool* pool = chunk_pool_create();
    char* first = alloc(pool, 1);
    EXPECT_EQ(alloc(pool, 1000), first + align);
    EXPECT_EQ(next_small_block(pool), first + align + rounded(1000));
    chunk_pool_destroy(pool);
}

TEST(ChunkPool, ReleaseToALargeBlockRestoresTheStateBeforeIt) {
    for (std::size_t b_size : {std::size_t{10}, data}) { // B fits, or needs a new chunk
        chunk_pool* pool = chunk_pool_create();
        char* a = alloc(pool, 5);
        char* l = alloc(pool, 5000);
        alloc(pool, b_size);
        alloc(pool, 700);
        chunk_pool_release_to(pool, l);
        EXPECT_EQ(next_small_block(pool), a + align) << b_size;
        expect_room(pool, data - align);
        chunk_pool_destroy(pool);
    }
}

TEST(ChunkPool, ReleaseToTheFirstBlockKeepsOlderLargeChunks) {
    chunk_pool* pool = chunk_pool_create();
    char* early_large = alloc(pool, 5000);
    char* first = alloc(pool, 8);
    alloc(pool, 5000);
    for (int i = 0; i < 10; ++i)
        alloc(pool, 400);
    chunk_pool_release_to(pool, first);
    EXPECT_EQ(next_small_block(pool), first);
    expect_room(pool, data);
    std::memset(early_large, 1, 5000); // still ours
    EXPECT_EQ(alloc(pool, 8), first);
    chunk_pool_destroy(pool);
}

TEST(ChunkPool, ReleaseInAnOlderChunkFreesLaterLargeChunksOnly) {
    chunk_pool* pool = chunk_pool_create();
    char* a = alloc(pool, 100);
    char* kept = alloc(pool, 5000); // recorded position: just after a
    char* b = alloc(pool, 100);
    alloc(pool, 5000); // recorded position: after b
    alloc(pool, data - 2 * rounded(100)); // fills the first chunk
    char* second = alloc(pool, 100);      // a new ordinary chunk
    EXPECT_TRUE(disjoint(second, 100, a, data));
    alloc(pool, 5000);
    chunk_pool_release_to(pool, b);
    EXPECT_EQ(next_small_block(pool), b);
    expect_room(pool, data - rounded(100));
    std::memset(kept, 2, 5000);
    std::memset(a, 3, 100);
    // Releasing to the kept large chunk now goes back to just after a.
    chunk_pool_release_to(pool, kept);
    EXPECT_EQ(next_small_block(pool), a + rounded(100));
    expect_room(pool, data - rounded(100));
    chunk_pool_destroy(pool);
}

TEST(ChunkPoolDeath, ReleaseToAForeignAddressAborts) {
    chunk_pool* pool = chunk_pool_create();
    char* large = alloc(pool, 5000);
    int outside = 0;
    EXPECT_DEATH(chunk_pool_release_to(pool, &outside), "");
    EXPECT_DEATH(chunk_pool_release_to(pool, large + align), "");
    chunk_pool_destroy(pool);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
TEST(ChunkPoolDeath, BytesNotHandedOutTrapUnderTheSanitizer) {
    chunk_pool* pool = chunk_pool_create();
    char* small = alloc(pool, 5);
    char* large = alloc(pool, 5000);
    EXPECT_DEATH(small[5] = 1, "use-after-poison");
    EXPECT_DEATH(large[5000] = 1, "use-after-poison");
    chunk_pool_release_to(pool, small);
    EXPECT_DEATH(small[0] = 1, "use-after-poison");
    chunk_pool_destroy(pool);
}
#endif
#endif

TEST(ChunkPool, ImpossibleSizesAnswerNull) {
    chunk_pool* pool = chunk_pool_create();
    char* first = alloc(pool, 1);
    EXPECT_EQ(chunk_pool_alloc(pool, SIZE_MAX), nullptr);
    EXPECT_EQ(chunk_pool_alloc(pool, SIZE_MAX - 8), nullptr);
    EXPECT_EQ(next_small_block(pool), first + align);
    expect_room(pool, data - align);
    chunk_pool_destroy(pool);
    chunk_pool_destroy(nullptr);
}

// Random allocations and releases against a stack of blocks: live blocks
// keep their bytes, and after each release the next small block goes where
// the released block was handed out (where the next small block would have
// gone before a large block that got a chunk of its own).
TEST(ChunkPoolModel, RandomUseBehavesLikeAStack) {
    std::mt19937 random(77);
    chunk_pool* pool = chunk_pool_create();
    struct block {
        unsigned char* at;
        std::size_t size;
        char* next_before; // where the next small block went before this one
        unsigned char fill;
    };
    std::vector<block> stack;
    for (int step = 0; step < 4000; ++step) {
        if (stack.empty() || random() % 10 != 0) {
            std::size_t size = random() % 8 == 0 ? random() % 6000 : random() % 300;
            char* next_before = next_small_block(pool);
            auto* at = static_cast<unsigned char*>(chunk_pool_alloc(pool, size));
            ASSERT_NE(at, nullptr);
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(at) % align, 0u);
            auto fill = static_cast<unsigned char>(step);
            std::memset(at, fill, size);
            stack.push_back({at, size, next_before, fill});
        } else {
            std::size_t index = random() % stack.size();
            block released = stack[index];
            stack.resize(index);
            chunk_pool_release_to(pool, released.at);
            char* at = reinterpret_cast<char*>(released.at);
            bool own_chunk = at != released.next_before && rounded(released.size) >= chunk_pool_large_request;
            ASSERT_EQ(next_small_block(pool), own_chunk ? released.next_before : at) << step;
            // A small block that opened a new chunk restarts that chunk.
            if (at != released.next_before && !own_chunk)
                expect_room(pool, data);
            for (const block& b : stack)
                for (std::size_t i = 0; i < b.size; ++i)
                    ASSERT_EQ(b.at[i], b.fill);
        }
    }
    chunk_pool_destroy(pool);
}

} // namespace
