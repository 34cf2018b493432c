#include "utility/chunk_pool.h"

#include <cstdint>
#include <cstdlib>
#include <sanitizer/asan_interface.h>

// Both kinds of chunk share the header: an ordinary chunk records no
// position; a large-request chunk records where the pool's next free byte
// stood when it was made, so that releasing it puts that position back.
struct chunk_pool_chunk {
    chunk_pool_chunk* previous;
    char* recorded_next_free;
};

static_assert(sizeof(chunk_pool_chunk) <= chunk_pool_header_size);
static_assert(chunk_pool_data_size % chunk_pool_alignment == 0);

namespace {

char* data_of(chunk_pool_chunk* chunk) { return reinterpret_cast<char*>(chunk) + chunk_pool_header_size; }

std::uintptr_t address_of(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

bool is_large(const chunk_pool_chunk* chunk) { return chunk->recorded_next_free != nullptr; }

// The first byte past an ordinary chunk.
char* end_of(chunk_pool_chunk* chunk) { return reinterpret_cast<char*>(chunk) + chunk_pool_chunk_size; }

chunk_pool_chunk* new_chunk(std::size_t bytes, chunk_pool_chunk* previous, char* recorded) {
    auto chunk = static_cast<chunk_pool_chunk*>(std::malloc(bytes));
    if (chunk) {
        chunk->previous = previous;
        chunk->recorded_next_free = recorded;
        // Under the address sanitizer, bytes not yet handed out trap.
        ASAN_POISON_MEMORY_REGION(data_of(chunk), bytes - chunk_pool_header_size);
    }
    return chunk;
}

void make_current(chunk_pool* pool, chunk_pool_chunk* chunk, char* next_free) {
    pool->next_free = next_free;
    pool->bytes_left = static_cast<std::size_t>(end_of(chunk) - next_free);
    ASAN_POISON_MEMORY_REGION(next_free, pool->bytes_left);
}

// Frees chunks from the head of the list until `keep` heads it.
void free_newer_than(chunk_pool* pool, chunk_pool_chunk* keep) {
    while (pool->newest != keep) {
        chunk_pool_chunk* chunk = pool->newest;
        pool->newest = chunk->previous;
        std::free(chunk);
    }
}

} // namespace

chunk_pool* chunk_pool_create() {
    auto pool = static_cast<chunk_pool*>(std::malloc(sizeof(chunk_pool)));
    if (!pool)
        return nullptr;
    chunk_pool_chunk* first = new_chunk(chunk_pool_chunk_size, nullptr, nullptr);
    if (!first) {
        std::free(pool);
        return nullptr;
    }
    pool->newest = first;
    pool->next_free = data_of(first);
    pool->bytes_left = chunk_pool_data_size;
    return pool;
}

void* chunk_pool_alloc(chunk_pool* pool, std::size_t size) {
    if (size > SIZE_MAX - chunk_pool_header_size - chunk_pool_alignment)
        return nullptr;
    std::size_t rounded =
        size == 0 ? chunk_pool_alignment : (size + chunk_pool_alignment - 1) & ~(chunk_pool_alignment - 1);
    char* block;
    if (rounded <= pool->bytes_left) {
        block = pool->next_free;
        pool->next_free += rounded;
        pool->bytes_left -= rounded;
    } else if (rounded >= chunk_pool_large_request) {
        chunk_pool_chunk* chunk = new_chunk(rounded + chunk_pool_header_size, pool->newest, pool->next_free);
        if (!chunk)
            return nullptr;
        pool->newest = chunk;
        block = data_of(chunk);
    } else {
        chunk_pool_chunk* chunk = new_chunk(chunk_pool_chunk_size, pool->newest, nullptr);
        if (!chunk)
            return nullptr;
        pool->newest = chunk;
        block = data_of(chunk);
        pool->next_free = block + rounded;
        pool->bytes_left = chunk_pool_data_size - rounded;
    }
    ASAN_UNPOISON_MEMORY_REGION(block, size);
    return block;
}

void chunk_pool_release_to(chunk_pool* pool, void* block) {
    auto mark = static_cast<char*>(block);
    chunk_pool_chunk* holder = pool->newest;
    for (; holder; holder = holder->previous) {
        if (is_large(holder) ? mark == data_of(holder)
                             : address_of(mark) > address_of(holder) && address_of(mark) < address_of(end_of(holder)))
            break;
    }
    if (!holder)
        std::abort();

    if (is_large(holder)) {
        // Back to the state just before the large request.
        char* position = holder->recorded_next_free;
        free_newer_than(pool, holder->previous);
        chunk_pool_chunk* current = pool->newest;
        while (is_large(current))
            current = current->previous;
        make_current(pool, current, position);
        return;
    }

    // Large chunks made while the holder was current, before the block was
    // handed out, stay: they are the oldest of the chunks above the holder.
    auto made_before_block = [&](const chunk_pool_chunk* chunk) {
        std::uintptr_t position = address_of(chunk->recorded_next_free);
        return is_large(chunk) && position >= address_of(data_of(holder)) && position <= address_of(mark);
    };
    chunk_pool_chunk* keep = pool->newest;
    while (keep != holder && !made_before_block(keep))
        keep = keep->previous;
    free_newer_than(pool, keep);
    make_current(pool, holder, mark);
}

void chunk_pool_destroy(chunk_pool* pool) {
    if (!pool)
        return;
    free_newer_than(pool, nullptr);
    std::free(pool);
}
