// chunk_pool: a stack-like memory pool.
//
// Small blocks are carved one after another out of fixed-size chunks; a
// request of chunk_pool_large_request bytes or more that does not fit gets a
// chunk of its own. Memory goes back all at once (destroy) or by releasing
// one block together with everything allocated after it. An exhausted host
// answers null; the pool never ends the program.
#pragma once

#include <cstddef>

struct chunk_pool_chunk;

struct chunk_pool {
    char* next_free;          // where the next block is carved
    std::size_t bytes_left;   // free bytes after next_free in the current chunk
    chunk_pool_chunk* newest; // chunk list, newest first
};

// Blocks are aligned for any type, and sizes are rounded to this.
inline constexpr std::size_t chunk_pool_alignment = alignof(std::max_align_t);
// An ordinary chunk: header and data area in one host block.
inline constexpr std::size_t chunk_pool_chunk_size = 4064;
// Two pointer-sized words, rounded so that the data area stays aligned.
inline constexpr std::size_t chunk_pool_header_size =
    (2 * sizeof(void*) + chunk_pool_alignment - 1) / chunk_pool_alignment * chunk_pool_alignment;
inline constexpr std::size_t chunk_pool_data_size = chunk_pool_chunk_size - chunk_pool_header_size;
inline constexpr std::size_t chunk_pool_large_request = 512;

// A pool with one empty ordinary chunk; null when the host allocator fails.
chunk_pool* chunk_pool_create();
// A block of at least size bytes, contents not cleared; null when the host
// allocator fails (the pool is then unchanged).
void* chunk_pool_alloc(chunk_pool* pool, std::size_t size);
// Releases the block and everything allocated from the pool after it. A
// block that the pool does not hold ends the process with abort.
void chunk_pool_release_to(chunk_pool* pool, void* block);
// Frees every chunk, newest first, then the record.
void chunk_pool_destroy(chunk_pool* pool);
