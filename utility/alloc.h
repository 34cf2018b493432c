// Allocation that ends the program when the host allocator refuses.
//
// These routines never hand a null pointer back: on exhausted memory they
// print one line on standard error and end the process with status 1.
// Blocks come from the C library's allocator and are released with free().
#pragma once

#include <cstddef>
#include <cstdint>

// Program name printed at the head of the out-of-memory message (not owned).
extern const char* alloc_failure_name;
// Program break recorded by the first set_alloc_failure_name; 0 = not recorded.
extern std::uintptr_t alloc_start_break;
// Called by exit_with_cleanup before the process exits, when set.
extern void (*exit_cleanup_hook)(void);

// A size of 0 is taken as 1.
void* malloc_or_exit(std::size_t size);
// Zero-filled count x size bytes; when either is 0 both are taken as 1.
void* calloc_or_exit(std::size_t count, std::size_t size);
// A size of 0 is taken as 1; a null block is allocated afresh.
void* realloc_or_exit(void* block, std::size_t size);
char* strdup_or_exit(const char* text);

// Prints "\n%s%sout of memory allocating %lu bytes after a total of %lu
// bytes\n" and ends the process through exit_with_cleanup(1).
[[noreturn]] void report_alloc_failure(std::size_t size);
// Records the name (not copied) and, on the first call, the program break.
void set_alloc_failure_name(const char* name);
// Runs exit_cleanup_hook when set, then the C library's exit.
[[noreturn]] void exit_with_cleanup(int status);
