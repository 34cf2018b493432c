#include "utility/alloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <unistd.h>

const char* alloc_failure_name = "";
std::uintptr_t alloc_start_break = 0;
void (*exit_cleanup_hook)(void) = nullptr;

namespace {

std::uintptr_t current_break() { return reinterpret_cast<std::uintptr_t>(sbrk(0)); }

} // namespace

void set_alloc_failure_name(const char* name) {
    alloc_failure_name = name;
    if (alloc_start_break == 0)
        alloc_start_break = current_break();
}

void exit_with_cleanup(int status) {
    if (exit_cleanup_hook)
        exit_cleanup_hook();
    std::exit(status);
}

void report_alloc_failure(std::size_t size) {
    // Without a recorded start, count what the allocator took from the host:
    // a position-independent program's static data lies nowhere near the
    // break, and large blocks are mapped rather than taken from the break.
    unsigned long total;
    if (alloc_start_break != 0) {
        std::uintptr_t now = current_break();
        total = now > alloc_start_break ? static_cast<unsigned long>(now - alloc_start_break) : 0;
    } else {
        struct mallinfo2 usage = mallinfo2();
        total = static_cast<unsigned long>(usage.arena + usage.hblkhd);
    }
    const char* name = alloc_failure_name ? alloc_failure_name : "";
    std::fprintf(stderr, "\n%s%sout of memory allocating %lu bytes after a total of %lu bytes\n", name,
                 *name ? ": " : "", static_cast<unsigned long>(size), total);
    exit_with_cleanup(1);
}

void* malloc_or_exit(std::size_t size) {
    if (size == 0)
        size = 1;
    void* block = std::malloc(size);
    if (!block)
        report_alloc_failure(size);
    return block;
}

void* calloc_or_exit(std::size_t count, std::size_t size) {
    if (count == 0 || size == 0)
        count = size = 1;
    void* block = std::calloc(count, size);
    if (!block) {
        // A product that does not fit is reported as the largest size rather
        // than wrapped to a small, misleading number.
        std::size_t total;
        if (__builtin_mul_overflow(count, size, &total))
            total = SIZE_MAX;
        report_alloc_failure(total);
    }
    return block;
}

void* realloc_or_exit(void* block, std::size_t size) {
    if (size == 0)
        size = 1;
    void* resized = block ? std::realloc(block, size) : std::malloc(size);
    if (!resized)
        report_alloc_failure(size);
    return resized;
}

char* strdup_or_exit(const char* text) {
    std::size_t length = std::strlen(text) + 1;
    return static_cast<char*>(std::memcpy(malloc_or_exit(length), text, length));
}
