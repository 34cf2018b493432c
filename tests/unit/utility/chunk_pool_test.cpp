#include "utility/chunk_pool.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

constexpr std::size_t align = chunk_pool_alignment;
constexpr std::size_t data = chunk_pool_data_size;

char* alloc(chunk_pool* pool, std::size_t size)
{
    auto* block = static_cast<char*>(chunk_pool_alloc(pool, size));
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % align, 0u);
    if (block && size)
        std::memset(block, 0xab, size); // the sanitizer checks every byte is ours
    return block;
}

struct pool_state {
    char* next_free;
    std::size_t bytes_left;
    bool operator==(const pool_state&) const = default;
};

pool_state state_of(const chunk_pool* pool)
{
    return {pool->next_free, pool->bytes_left};
}

// Every block handed out is checked for its alignment (alloc above); the
// chunk and threshold sizes show in the tests of full chunks and large
// requests.

TEST(ChunkPool, SmallSizesRoundUpToTheAlignment)
{
    chunk_pool* pool = chunk_pool_create();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->bytes_left, data);
    char* previous = alloc(pool, 0);
    for (std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{3}, align - 1, align}) {
        char* block = alloc(pool, size);
        EXPECT_EQ(block, previous + align) << size;
        previous = block;
    }
    EXPECT_EQ(alloc(pool, align + 1), previous + align);
    EXPECT_EQ(pool->bytes_left, data - 8 * align);
    chunk_pool_destroy(pool);
}

TEST(ChunkPool, FullChunkAndLargeRequests)
{
    chunk_pool* pool = chunk_pool_create();
    // The whole data area fits exactly; the next byte needs a new chunk.
    char* whole = alloc(pool, data);
    EXPECT_EQ(pool->bytes_left, 0u);
    char* next = alloc(pool, 1);
    EXPECT_NE(next, whole + data);
    EXPECT_EQ(pool->bytes_left, data - align);
    chunk_pool_destroy(pool);

    // More than a chunk holds: a chunk of its own, and the current chunk
    // still serves the next small request from its start.
    pool = chunk_pool_create();
    pool_state fresh = state_of(pool);
    char* large = alloc(pool, data + 1);
    EXPECT_EQ(state_of(pool), fresh);
    EXPECT_EQ(alloc(pool, 10), fresh.next_free);
    EXPECT_NE(large, fresh.next_free);
    chunk_pool_destroy(pool);
}

TEST(ChunkPool, RequestsThatDoNotFitSplitAtTheLargeThreshold)
{
    struct row {
        std::size_t size;
        bool own_chunk;
    };
    for (row r : {row{chunk_pool_large_request - align, false},
                  row{chunk_pool_large_request - align + 1, true},
                  row{chunk_pool_large_request, true}, row{2000, true}}) {
        chunk_pool* pool = chunk_pool_create();
        alloc(pool, data - 2 * align); // leaves two alignment units
        pool_state before = state_of(pool);
        char* block = alloc(pool, r.size);
        if (r.own_chunk) {
            EXPECT_EQ(state_of(pool), before) << r.size;
        } else {
            EXPECT_EQ(pool->next_free, block + r.size) << r.size;
            EXPECT_EQ(pool->bytes_left, data - r.size) << r.size;
        }
        // A large request that fits is carved like any other.
        chunk_pool_destroy(pool);
    }
    chunk_pool* pool = chunk_pool_create();
    char* start = pool->next_free;
    EXPECT_EQ(alloc(pool, 1000), start);
    EXPECT_EQ(pool->next_free, start + 1008);
    chunk_pool_destroy(pool);
}

TEST(ChunkPool, ReleaseToALargeBlockRestoresTheStateBeforeIt)
{
    for (std::size_t b_size : {std::size_t{10}, data}) { // B fits, or needs a new chunk
        chunk_pool* pool = chunk_pool_create();
        char* a = alloc(pool, 5);
        pool_state before = state_of(pool);
        char* l = alloc(pool, 5000);
        alloc(pool, b_size);
        alloc(pool, 700);
        chunk_pool_release_to(pool, l);
        EXPECT_EQ(state_of(pool), before) << b_size;
        EXPECT_EQ(alloc(pool, 1), a + align);
        chunk_pool_destroy(pool);
    }
}

TEST(ChunkPool, ReleaseToTheFirstBlockKeepsOlderLargeChunks)
{
    chunk_pool* pool = chunk_pool_create();
    char* early_large = alloc(pool, 5000);
    char* first = alloc(pool, 8);
    char* late_large = alloc(pool, 5000);
    for (int i = 0; i < 10; ++i)
        alloc(pool, 400);
    chunk_pool_release_to(pool, first);
    EXPECT_EQ(pool->next_free, first);
    EXPECT_EQ(pool->bytes_left, data);
    std::memset(early_large, 1, 5000); // still ours
    EXPECT_NE(late_large, nullptr);
    EXPECT_EQ(alloc(pool, 8), first);
    chunk_pool_destroy(pool);
}

TEST(ChunkPool, ReleaseInAnOlderChunkFreesLaterLargeChunksOnly)
{
    chunk_pool* pool = chunk_pool_create();
    char* a = alloc(pool, 100);
    char* kept = alloc(pool, 5000); // recorded position: just after a
    char* b = alloc(pool, 100);
    alloc(pool, 5000); // recorded position: after b
    alloc(pool, data);  // a new ordinary chunk
    alloc(pool, 5000);
    chunk_pool_release_to(pool, b);
    EXPECT_EQ(pool->next_free, b);
    EXPECT_EQ(pool->bytes_left, data - 112);
    std::memset(kept, 2, 5000);
    std::memset(a, 3, 100);
    // Releasing to the kept large chunk now goes back to just after a.
    chunk_pool_release_to(pool, kept);
    EXPECT_EQ(pool->next_free, a + 112);
    chunk_pool_destroy(pool);
}

TEST(ChunkPoolDeath, ReleaseToAForeignAddressAborts)
{
    chunk_pool* pool = chunk_pool_create();
    char* large = alloc(pool, 5000);
    int outside = 0;
    EXPECT_DEATH(chunk_pool_release_to(pool, &outside), "");
    EXPECT_DEATH(chunk_pool_release_to(pool, large + align), "");
    chunk_pool_destroy(pool);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
TEST(ChunkPoolDeath, BytesNotHandedOutTrapUnderTheSanitizer)
{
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

TEST(ChunkPool, ImpossibleSizesAnswerNull)
{
    chunk_pool* pool = chunk_pool_create();
    pool_state before = state_of(pool);
    EXPECT_EQ(chunk_pool_alloc(pool, SIZE_MAX), nullptr);
    EXPECT_EQ(chunk_pool_alloc(pool, SIZE_MAX - 8), nullptr);
    EXPECT_EQ(state_of(pool), before);
    chunk_pool_destroy(pool);
    chunk_pool_destroy(nullptr);
}

// Random allocations and releases against a stack of blocks: live blocks
// keep their bytes, and each release puts the pool back where the released
// block was handed out.
TEST(ChunkPoolModel, RandomUseBehavesLikeAStack)
{
    std::mt19937 random(77);
    chunk_pool* pool = chunk_pool_create();
    struct block {
        unsigned char* at;
        std::size_t size;
        pool_state before;
        unsigned char fill;
    };
    std::vector<block> stack;
    for (int step = 0; step < 4000; ++step) {
        if (stack.empty() || random() % 10 != 0) {
            std::size_t size = random() % 8 == 0 ? random() % 6000 : random() % 300;
            pool_state before = state_of(pool);
            auto* at = static_cast<unsigned char*>(chunk_pool_alloc(pool, size));
            ASSERT_NE(at, nullptr);
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(at) % align, 0u);
            auto fill = static_cast<unsigned char>(step);
            std::memset(at, fill, size);
            stack.push_back({at, size, before, fill});
        } else {
            std::size_t index = random() % stack.size();
            block released = stack[index];
            stack.resize(index);
            chunk_pool_release_to(pool, released.at);
            // A block that opened a new chunk restarts that chunk instead.
            if (state_of(pool) != released.before) {
                ASSERT_EQ(pool->next_free, reinterpret_cast<char*>(released.at));
                ASSERT_EQ(pool->bytes_left, data);
            }
            for (const block& b : stack)
                for (std::size_t i = 0; i < b.size; ++i)
                    ASSERT_EQ(b.at[i], b.fill);
        }
    }
    chunk_pool_destroy(pool);
}

} // namespace
