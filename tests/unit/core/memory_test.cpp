// The paged memory model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/core_harness.h"

namespace {

// Exercises the paged memory through its plain, counted, monitor and bulk accesses, and checks
// side effects along with the data: pages made, cycles counted and the mark on the SWI vector. The
// helper counts the non-null entries of the page directory; tests take that count first and
// compare against it, so pages a new machine already has do not matter. vector8_written is shared
// by all machines rather than held in one, so tests reset it before they look at it. The last
// cases cover the memory size and the limits of the host.
uint32_t pages_made(cpu_state *state)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < PAGE_DIR_ENTRIES; i++)
        count += state->page_dir[i] != nullptr;
    return count;
}

}  // namespace

TEST(Memory, ByteLanesInBothOrders)
{
    struct row {
        bool big;
        uint8_t bytes[4];
        uint32_t half0, half2;
    };
    const row rows[] = {
        {false, {0x44, 0x33, 0x22, 0x11}, 0x3344, 0x1122},
        {true, {0x11, 0x22, 0x33, 0x44}, 0x1122, 0x3344},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.big ? "big-endian" : "little-endian");
        // Both the fast path and the path through the access check.
        for (uint32_t checked : {0u, 1u}) {
            core_machine m(CORE_DEFAULT_VARIANT, r.big);
            cpu_state *s = m.state();
            s->access_check_active = checked;
            write_word(s, 0x1000, 0x11223344);
            for (uint32_t i = 0; i < 4; i++) {
                EXPECT_EQ(read_byte(s, 0x1000 + i), r.bytes[i]);
                EXPECT_EQ(peek_byte(s, 0x1000 + i), r.bytes[i]);
            }
            EXPECT_EQ(load_half(s, 0x1000), r.half0);
            EXPECT_EQ(load_half(s, 0x1002), r.half2);
            EXPECT_EQ(load_half(s, 0x1003), r.half2);  // bit 0 ignored
            EXPECT_EQ(read_word(s, 0x1003), 0x11223344u);  // not rotated

            // Sub-word stores replace only their lane.
            store_byte(s, 0x1000, 0xaa);
            store_half(s, 0x1002, 0xbbcc);
            poke_byte(s, 0x1001, 0xdd);
            write_byte(s, 0x1003, 0xee);  // inside the halfword just stored
            // The low byte 0xcc of the stored halfword sits at 0x1002 in little-endian order and
            // at 0x1003 in big-endian order. The 0xee written to 0x1003 therefore replaces 0xbb in
            // the first case and 0xcc in the second.
            uint32_t expect = r.big ? 0xaaddbbee : 0xeeccddaa;
            EXPECT_EQ(read_word(s, 0x1000), expect);
            // Swaps return the old contents: 0xaa comes back while 0x12 takes its lane, and the
            // word swap then hands back the whole result.
            EXPECT_EQ(swap_byte(s, 0x1000, 0x12), 0xaau);
            EXPECT_EQ(swap_word(s, 0x1000, 7), r.big ? 0x12ddbbeeu : 0xeeccdd12u);
            EXPECT_EQ(load_word_n(s, 0x1000), 7u);
        }
    }
}

TEST(Memory, PagesAreMadeZeroFilledOnFirstStore)
{
    core_machine m;
    cpu_state *s = m.state();
    uint32_t before = pages_made(s);
    // Reads of any kind read zeros and make nothing, even across all of the space.
    EXPECT_EQ(read_word(s, 0x80001234), 0u);
    EXPECT_EQ(read_word(s, 0xfffffffc), 0u);  // the top of the space
    EXPECT_EQ(peek_byte(s, 0x90000001), 0u);
    EXPECT_EQ(load_half(s, 0x90000002), 0u);
    // A two-byte fetch from the upper half of a word also covers the halfword after it, which here
    // lies in the next page; neither page is made.
    EXPECT_EQ(fetch_instr(s, 0x9000fffe, 2), 0u);
    // Filled with 0xff, so that zeros can only come from the copy.
    std::vector<uint8_t> bytes(3 * PAGE_BYTES, 0xff);
    peek_bytes(s, 0xa0000000 - PAGE_BYTES, bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<long>(bytes.size()));
    EXPECT_EQ(pages_made(s), before);

    poke_byte(s, 0x80000000, 1);
    EXPECT_EQ(pages_made(s), before + 1);
    poke_byte(s, 0x8000ffff, 2);
    EXPECT_EQ(pages_made(s), before + 1);
    // The rest of a made page reads as zeros.
    for (uint32_t address = 0x80000004; address < 0x8000fffc; address += 0x1000)
        EXPECT_EQ(read_word(s, address), 0u);
    // The byte poked at offset 0 is the lowest lane in the default little-endian order. The loop
    // above starts at offset 4 and ends before 0x8000fffc to stay clear of both poked words.
    EXPECT_EQ(read_word(s, 0x80000000), 1u);
    store_half(s, 0x70000002, 0x1234);  // a sub-word store makes its page too
    EXPECT_EQ(pages_made(s), before + 2);
    EXPECT_EQ(read_word(s, 0x70000000), 0x12340000u);
    write_word(s, 0xfffffffc, 5);
    EXPECT_EQ(pages_made(s), before + 3);
    EXPECT_EQ(read_word(s, 0xfffffff8), 0u);
}

// The monitor's bulk copies are byte-by-byte peeks and pokes, a page at a time.
TEST(Memory, BulkCopiesAreBytesInTurn)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        core_machine m(CORE_DEFAULT_VARIANT, big);
        cpu_state *s = m.state();
        const uint8_t text[] = {1, 2, 3, 4, 5, 6, 7};
        const uint32_t before = pages_made(s);
        // Three bytes fall in the first page and four in the next, so 4, 5, 6 and 7 form the word
        // at 0x60010000.
        poke_bytes(s, 0x6000fffd, text, sizeof text);  // across a page edge
        EXPECT_EQ(pages_made(s), before + 2);
        for (uint32_t i = 0; i < sizeof text; i++)
            EXPECT_EQ(peek_byte(s, 0x6000fffd + i), text[i]);
        EXPECT_EQ(read_word(s, 0x60010000), big ? 0x04050607u : 0x07060504u);
        // One byte more on either side shows that the copy stored nothing outside its range.
        uint8_t back[sizeof text + 2] = {};
        peek_bytes(s, 0x6000fffc, back, sizeof back);
        const uint8_t expect[] = {0, 1, 2, 3, 4, 5, 6, 7, 0};
        EXPECT_TRUE(std::equal(std::begin(expect), std::end(expect), back));
        // Bytes that reach address 8 mark the SWI vector as written.
        vector8_written = 0;
        // Seven bytes from address 0 end at 6, and from address 1 they end at 7; only the three
        // bytes from 6 reach 8.
        poke_bytes(s, 0, text, 7);
        EXPECT_EQ(vector8_written, 0u);
        poke_bytes(s, 1, text, 7);
        EXPECT_EQ(vector8_written, 0u);
        poke_bytes(s, 6, text, 3);
        EXPECT_EQ(vector8_written, 1u);
    }
}

// Bulk zeros make no page where none was stored to (it reads as zero
// already), and overwrite a page that exists.
TEST(Memory, BulkZerosMakeNoPage)
{
    core_machine m;
    cpu_state *s = m.state();
    const std::vector<uint8_t> zeros(3 * PAGE_BYTES, 0);
    const uint32_t before = pages_made(s);
    // Starting in mid-page, three pages' worth of zeros touches four pages, from 0x70000000 to
    // 0x7003ffff.
    poke_bytes(s, 0x70008000, zeros.data(), static_cast<uint32_t>(zeros.size()));
    EXPECT_EQ(pages_made(s), before);
    EXPECT_EQ(read_word(s, 0x70010000), 0u);
    write_word(s, 0x70020000, 0x12345678);
    const uint8_t one_zero_then_data[] = {0, 0, 0, 0, 9};
    // Each page is judged by its own bytes: the four zeros end at 0x7000ffff and make nothing,
    // while the 9 makes the page at 0x70010000. With the word store before it, that is two new
    // pages.
    poke_bytes(s, 0x7000fffc, one_zero_then_data, sizeof one_zero_then_data);  // first page: zeros only
    EXPECT_EQ(pages_made(s), before + 2);
    EXPECT_EQ(peek_byte(s, 0x70010000), 9u);
    // This page exists and holds 0x12345678, so skipping the zeros would leave the old data in
    // place.
    poke_bytes(s, 0x70020000, zeros.data(), 4);
    EXPECT_EQ(read_word(s, 0x70020000), 0u);
}

TEST(Memory, ThumbFetchFromTheUpperHalf)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        core_machine m(CORE_DEFAULT_VARIANT, big);
        m.write_halves(0x1000, {0x1111, 0x2222, 0x3333, 0x4444});
        m.write_halves(0x1fffc, {0x5555, 0x6666, 0x7777, 0x8888});  // across a page edge
        cpu_state *s = m.state();
        // The halfword at the address sits where an aligned fetch has it:
        // low in little-endian order, high in big-endian order.
        auto half_at = [&](uint32_t address) {
            uint32_t word = fetch_instr(s, address, 2);
            return big ? word >> 16 : word & 0xffff;
        };
        EXPECT_EQ(half_at(0x1000), 0x1111u);
        EXPECT_EQ(half_at(0x1002), 0x2222u);
        EXPECT_EQ(half_at(0x1fffe), 0x6666u);
        EXPECT_EQ(half_at(0x20000), 0x7777u);
        // The result joins two aligned words: 0x2222 is the second halfword of the word at 0x1000
        // and 0x3333 the first of the word at 0x1004. The fetch from 0x1fffe does the same across
        // two pages.
        uint32_t both = fetch_instr(s, 0x1002, 2);
        EXPECT_EQ(both, big ? 0x22223333u : 0x33332222u);
        EXPECT_EQ(fetch_instr(s, 0x1fffe, 2), big ? 0x66667777u : 0x77776666u);
        EXPECT_EQ(fetch_instr(s, 0x1000, 4), big ? 0x11112222u : 0x22221111u);
    }
}

TEST(Memory, CountedAccessesAddTheirCycles)
{
    struct row {
        const char *what;
        void (*access)(cpu_state *);
        uint32_t seq, nonseq;
    };
    // The _n forms, like the byte and halfword accesses, cost one non-sequential cycle and the _s
    // forms one sequential cycle. A swap costs two, for its load and its store, and the plain
    // accesses count nothing.
    const row rows[] = {
        {"load_byte", [](cpu_state *s) { load_byte(s, 0x100); }, 0, 1},
        {"load_half", [](cpu_state *s) { load_half(s, 0x100); }, 0, 1},
        {"load_word_n", [](cpu_state *s) { load_word_n(s, 0x100); }, 0, 1},
        {"load_word_s", [](cpu_state *s) { load_word_s(s, 0x100); }, 1, 0},
        {"fetch_instr_n", [](cpu_state *s) { fetch_instr_n(s, 0x102, 2); }, 0, 1},
        {"fetch_instr_s", [](cpu_state *s) { fetch_instr_s(s, 0x100, 4); }, 1, 0},
        {"store_byte", [](cpu_state *s) { store_byte(s, 0x100, 1); }, 0, 1},
        {"store_half", [](cpu_state *s) { store_half(s, 0x100, 1); }, 0, 1},
        {"store_word_n", [](cpu_state *s) { store_word_n(s, 0x100, 1); }, 0, 1},
        {"store_word_s", [](cpu_state *s) { store_word_s(s, 0x100, 1); }, 1, 0},
        {"swap_word", [](cpu_state *s) { swap_word(s, 0x100, 1); }, 0, 2},
        {"swap_byte", [](cpu_state *s) { swap_byte(s, 0x100, 1); }, 0, 2},
        {"plain",
         [](cpu_state *s) {
             read_word(s, 0x100);
             write_byte(s, 0x100, 1);
             fetch_instr(s, 0x100, 4);
         },
         0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        core_machine m;
        // Set beforehand so that an access clearing the line would show. Memory accesses leave it
        // alone, whereas adding internal or coprocessor cycles clears it, as checked after the
        // loop.
        m->abort_line = 1;
        r.access(m.state());
        EXPECT_EQ(m->seq_cycles, r.seq);
        EXPECT_EQ(m->nonseq_cycles, r.nonseq);
        EXPECT_EQ(m->internal_cycles + m->copro_cycles, 0u);
        EXPECT_EQ(m->abort_line, 1u);
    }
    core_machine m;
    m->abort_line = 1;
    add_internal_cycles(m.state(), 3);
    EXPECT_EQ(m->abort_line, 0u);
    m->abort_line = 1;
    add_copro_cycles(m.state(), 2);
    EXPECT_EQ(m->abort_line, 0u);
    EXPECT_EQ(cycle_total(m.state()), 5u);
}

TEST(Memory, StoresReachingAddressEightMarkTheSwiVector)
{
    struct row {
        const char *what;
        void (*store)(cpu_state *);
        uint32_t marked;
    };
    // The mark depends on the address and not on the value: storing 0 at 8 sets it, while offsets
    // 9 and 10 of the same word do not. 0x10008 has the same offset within its page but is not the
    // vector.
    const row rows[] = {
        {"byte at 8", [](cpu_state *s) { store_byte(s, 8, 1); }, 1},
        {"byte at 9", [](cpu_state *s) { store_byte(s, 9, 1); }, 0},
        {"halfword at 8", [](cpu_state *s) { store_half(s, 8, 1); }, 1},
        {"halfword at 10", [](cpu_state *s) { store_half(s, 10, 1); }, 0},
        {"word at 8", [](cpu_state *s) { write_word(s, 8, 1); }, 1},
        {"word at 0xc", [](cpu_state *s) { store_word_n(s, 0xc, 1); }, 0},
        {"loader byte at 8", [](cpu_state *s) { poke_byte(s, 8, 0); }, 1},
        {"swap at 8", [](cpu_state *s) { swap_word(s, 8, 0); }, 1},
        {"word at 0x10008", [](cpu_state *s) { write_word(s, 0x10008, 1); }, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        for (uint32_t checked : {0u, 1u}) {
            core_machine m;
            m->access_check_active = checked;
            vector8_written = 0;
            r.store(m.state());
            EXPECT_EQ(vector8_written, r.marked);
        }
    }
}

TEST(Memory, UnalignedWordRotation)
{
    EXPECT_EQ(rotate_unaligned_word(nullptr, 0x1000, 0x11223344), 0x11223344u);
    // The word is rotated right by 8 times the low two address bits, so offset 1 brings 0x44 to
    // the top. read_word leaves this step out. The state plays no part in the result, hence the
    // null.
    EXPECT_EQ(rotate_unaligned_word(nullptr, 0x1001, 0x11223344), 0x44112233u);
    EXPECT_EQ(rotate_unaligned_word(nullptr, 0x1003, 0x11223344), 0x22334411u);
}

TEST(Memory, InitKeepsTheSizeWhenGivenZero)
{
    core_machine m;
    EXPECT_EQ(m->mem_size, 0x200000u);
    EXPECT_EQ(init_memory(m.state(), 0), 1u);
    EXPECT_EQ(m->mem_size, 0x200000u);
    EXPECT_EQ(init_memory(m.state(), 0x1000), 1u);
    EXPECT_EQ(m->mem_size, 0x1000u);
}

TEST(MemoryDeathTest, ExhaustedHostMemoryEndsTheProcess)
{
    // The call ends the process, so gtest runs it in a child and checks the exit code and the
    // error output there. The pattern ends after the colon and leaves the text that follows open.
    EXPECT_EXIT(host_memory_exhausted("Zentrix can't allocate VM page", PAGE_EXIT_WRITE), testing::ExitedWithCode(13),
                "^Zentrix can't allocate VM page: ");
}

// Pages are taken only while the host has room: its available memory, and
// the room under a memory control group's limit ("max": no limit).
TEST(Memory, HostMemoryLeft)
{
    const std::string meminfo = "MemTotal:       24681234 kB\nMemFree:  100 kB\nMemAvailable:    2048 kB\n";
    struct row {
        std::string meminfo, limit, usage;
        uint64_t left;
    };
    // The smaller bound wins: with 2 MB available, a 1 MB limit with 512 KB used leaves 524288
    // bytes. Usage above the limit gives 0 instead of wrapping below zero, and when neither figure
    // is known the result is UINT64_MAX.
    const row rows[] = {
        {meminfo, "", "", 2048 * 1024},
        {meminfo, "max\n", "123\n", 2048 * 1024},
        {meminfo, "1048576\n", "524288\n", 524288},
        {meminfo, "1048576\n", "2000000\n", 0},
        {"MemTotal: 5 kB\n", "", "", UINT64_MAX},
        {"", "9223372036854771712\n", "4096\n", 9223372036854771712u - 4096},
    };
    for (const row &r : rows)
        EXPECT_EQ(host_memory_left({r.meminfo, r.limit, r.usage}), r.left) << r.meminfo << r.limit << r.usage;
    // Without arguments the figures are those of the host running the test, so nothing more exact
    // than a positive result can be expected.
    EXPECT_GT(host_memory_left(), uint64_t{0});
}
