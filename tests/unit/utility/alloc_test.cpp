/*
 * Checks allocation wrappers that either return a usable block or end the process with status 1
 * and a message, so their callers need no null test. The ordinary cases run in the test process
 * and release their blocks with the host's free. Cases that exit run in death-test children, which
 * also keeps the program name and the cleanup hook set there from reaching other tests. The last
 * test covers the text for error numbers.
 */
#include "utility/alloc.h"
#include "utility/error_text.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

// The out-of-memory paths need the host allocator to answer null for an
// impossible request; under the address sanitizer that is an option.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

TEST(AllocOrExit, ZeroSizesGiveUsableBlocks) {
    // Writing to each block shows that a size of zero still yields at least one byte of storage,
    // not just a non-null pointer.
    auto* m = static_cast<char*>(malloc_or_exit(0));
    m[0] = 'x';
    auto* r = static_cast<char*>(realloc_or_exit(nullptr, 0));
    r[0] = 'y';
    auto* c = static_cast<unsigned char*>(calloc_or_exit(0, 100));
    EXPECT_EQ(c[0], 0);
    char* s = strdup_or_exit("");
    EXPECT_STREQ(s, "");
    for (void* block : {static_cast<void*>(m), static_cast<void*>(r), static_cast<void*>(c), static_cast<void*>(s)})
        std::free(block);
}

TEST(AllocOrExit, ReallocKeepsContentsAndSizeZeroDoesNotFree) {
    auto* block = static_cast<char*>(malloc_or_exit(4));
    std::memcpy(block, "abc", 4);
    block = static_cast<char*>(realloc_or_exit(block, 100000));
    EXPECT_STREQ(block, "abc");
    // Plain realloc may free the block for size zero. Here the result must still be a live block
    // holding the first byte, and it is freed once below.
    block = static_cast<char*>(realloc_or_exit(block, 0));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 'a');
    std::free(block);

    auto* zeroed = static_cast<unsigned char*>(calloc_or_exit(1000, 3));
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(zeroed[i], 0);
    std::free(zeroed);
}

TEST(AllocOrExit, StrdupCopiesTerminator) {
    const char text[] = "hello";
    char* copy = strdup_or_exit(text);
    EXPECT_NE(copy, text);
    // The size of the array is 6, so the comparison includes the terminating null.
    EXPECT_EQ(std::memcmp(copy, text, sizeof text), 0);
    std::free(copy);
}

// The largest size in decimal, 2^64 - 1, which ties the expected messages to a 64-bit size type.
const char* const huge = "18446744073709551615";

TEST(AllocOrExitDeath, ExhaustedMemoryEndsWithMessageAndStatus1) {
    // The running total depends on what was allocated before, so any number is accepted there.
    std::string tail = std::string(" bytes after a total of [0-9]+ bytes\n$");
    // The sanitizer may warn first: the message itself starts with a newline.
    std::string plain = std::string("\nout of memory allocating ") + huge + tail;
    EXPECT_EXIT(malloc_or_exit(SIZE_MAX), testing::ExitedWithCode(1), plain);
    EXPECT_EXIT(realloc_or_exit(nullptr, SIZE_MAX), testing::ExitedWithCode(1), plain);
    EXPECT_EXIT(
        {
            void* block = malloc_or_exit(8);
            realloc_or_exit(block, SIZE_MAX);
        },
        testing::ExitedWithCode(1), plain);
    // A product that does not fit in a size is reported as the largest size.
    EXPECT_EXIT(calloc_or_exit(SIZE_MAX / 2, 3), testing::ExitedWithCode(1), plain);
    // This product fits exactly, so the failure comes from the allocator itself and not from the
    // overflow check.
    EXPECT_EXIT(calloc_or_exit(1, SIZE_MAX), testing::ExitedWithCode(1), plain);
    EXPECT_EXIT(report_alloc_failure(12), testing::ExitedWithCode(1), "\nout of memory allocating 12" + tail);
}

TEST(AllocOrExitDeath, NamedProgramAndCleanupHook) {
    EXPECT_EXIT(
        {
            set_alloc_failure_name("armsim");
            malloc_or_exit(SIZE_MAX);
        },
        testing::ExitedWithCode(1), "\narmsim: out of memory allocating [0-9]+ bytes");
    // The anchored pattern allows no output besides the hook's line, and the status must be the 7
    // that was passed in.
    EXPECT_EXIT(
        {
            exit_cleanup_hook = [] { std::fputs("cleaned up\n", stderr); };
            exit_with_cleanup(7);
        },
        testing::ExitedWithCode(7), "^cleaned up\n$");
}

TEST(ErrorNumberText, HostTextOrNumberedFallback) {
    EXPECT_STREQ(error_number_text(ENOENT), std::strerror(ENOENT));
    // Numbers the host does not know, negative ones included, appear in the text as given.
    EXPECT_STREQ(error_number_text(123456), "undocumented error #123456");
    EXPECT_STREQ(error_number_text(-1), "undocumented error #-1");
}

} // namespace
