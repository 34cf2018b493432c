// The slow paths of the memory model: page creation, the XScale access check
// and set-up. The common paths are inline in memory.h.
#include "sim/arm/memory.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "sim/arm/external.h"

uint32_t vector8_written;

const uint32_t zero_page[PAGE_WORDS] = {};

const char page_message[] = "Zentrix can't allocate VM page";

// Pages are carved from host mappings of PAGES_PER_ARENA pages. An anonymous
// mapping reads as zero and takes host memory only for the host pages that
// are written, so a page that holds a few bytes costs one host page rather
// than 64 KB, and a page needs no clearing: the program never sees leftover
// host memory. Pages are never returned one by one; free_memory unmaps the
// arenas.
struct page_arena {
    uint8_t *base;
    uint32_t used;  // pages handed out
    page_arena *next;
};

static constexpr uint32_t PAGES_PER_ARENA = 256;
static constexpr size_t ARENA_BYTES = size_t{PAGES_PER_ARENA} * PAGE_BYTES;

namespace {

// The number after `key` in a text such as /proc/meminfo ("MemAvailable:
// 123 kB"), times `unit`; none when the key is missing.
std::optional<uint64_t> number_after(std::string_view text, std::string_view key, uint64_t unit)
{
    size_t at = text.find(key);
    if (at == std::string_view::npos || (at != 0 && text[at - 1] != '\n'))
        return std::nullopt;
    at += key.size();
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        at++;
    if (at == text.size() || text[at] < '0' || text[at] > '9')
        return std::nullopt;
    uint64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; at++) {
        if (value > (UINT64_MAX - 9) / 10)
            return UINT64_MAX / unit;  // absurd: as good as no limit
        value = value * 10 + static_cast<uint64_t>(text[at] - '0');
    }
    return value > UINT64_MAX / unit ? UINT64_MAX : value * unit;
}

std::string small_file(const char *path)
{
    std::string text;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 65536;)
        text.append(buffer, static_cast<size_t>(got));
    ::close(fd);
    return text;
}

}  // namespace

uint64_t host_memory_left(const host_memory_texts &texts)
{
    uint64_t left = UINT64_MAX;
    if (auto available = number_after(texts.meminfo, "MemAvailable:", 1024))
        left = *available;
    // A memory control group's limit, when the process runs in one (the
    // limit reads "max", or a huge number, when there is none).
    auto limit = number_after(texts.cgroup_limit, "", 1);
    auto usage = number_after(texts.cgroup_usage, "", 1);
    if (limit && usage)
        left = std::min(left, *limit > *usage ? *limit - *usage : 0);
    return left;
}

uint64_t host_memory_left()
{
    host_memory_texts texts;
    texts.meminfo = small_file("/proc/meminfo");
    texts.cgroup_limit = small_file("/sys/fs/cgroup/memory.max");
    texts.cgroup_usage = small_file("/sys/fs/cgroup/memory.current");
    if (texts.cgroup_limit.empty()) {
        texts.cgroup_limit = small_file("/sys/fs/cgroup/memory/memory.limit_in_bytes");
        texts.cgroup_usage = small_file("/sys/fs/cgroup/memory/memory.usage_in_bytes");
    }
    return host_memory_left(texts);
}

static page_arena *new_arena(cpu_state *state, int exit_status)
{
    // Under overcommit the host grants any mapping and kills the process
    // when it runs out later, as pages are written. So a new arena is taken
    // only while the host still has room for it and for what the arena
    // before it may yet be given: the program then ends with the message
    // below instead of being killed.
    if (host_memory_left() < 2 * ARENA_BYTES) {
        errno = ENOMEM;
        host_memory_exhausted(page_message, exit_status);
    }
    auto *arena = static_cast<page_arena *>(std::malloc(sizeof(page_arena)));
    void *base = arena == nullptr
                     ? MAP_FAILED
                     : ::mmap(nullptr, ARENA_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        std::free(arena);
        errno = ENOMEM;
        host_memory_exhausted(page_message, exit_status);
    }
    arena->base = static_cast<uint8_t *>(base);
    arena->used = 0;
    arena->next = state->page_arenas;
    state->page_arenas = arena;
    return arena;
}

uint32_t *make_page(cpu_state *state, uint32_t address, int exit_status)
{
    page_arena *arena = state->page_arenas;
    if (arena == nullptr || arena->used == PAGES_PER_ARENA)
        arena = new_arena(state, exit_status);
    auto *page = reinterpret_cast<uint32_t *>(arena->base + size_t{arena->used++} * PAGE_BYTES);
    state->page_dir[address >> 16] = page;
    return page;
}

uint32_t checked_address(cpu_state *state, uint32_t address, uint32_t kind)
{
    if (state->has_xscale)
        xscale_check_access(state, &address, kind);
    return address;
}

// A byte or halfword store is one access: it is checked once, as a store,
// and its read-merge-write then runs at the address the check left.
void write_byte_checked(cpu_state *state, uint32_t address, uint32_t byte)
{
    address = checked_address(state, address, XSCALE_ACCESS_BYTE | XSCALE_ACCESS_WRITE);
    uint32_t shift = 8 * ((address & 3) ^ byte_lane_xor(state));
    page_of(state, address, PAGE_EXIT_READ);  // a sub-word store makes its page as a read
    uint32_t word = mem_access_word(state, address, 0);
    word = (word & ~(0xffu << shift)) | (byte & 0xff) << shift;
    mem_store_word(state, address, word, 0);
}

void store_half_checked(cpu_state *state, uint32_t address, uint32_t half)
{
    address = checked_address(state, address, XSCALE_ACCESS_HALF | XSCALE_ACCESS_WRITE);
    uint32_t shift = 8 * ((address & 2) ^ half_lane_xor(state));
    page_of(state, address, PAGE_EXIT_READ);
    uint32_t word = mem_access_word(state, address, 0);
    word = (word & ~(0xffffu << shift)) | (half & 0xffff) << shift;
    mem_store_word(state, address, word, 0);
}

void peek_bytes(cpu_state *state, uint32_t address, void *buffer, uint32_t count)
{
    auto *out = static_cast<uint8_t *>(buffer);
    const uint32_t lane = byte_lane_xor(state);
    while (count > 0) {
        const uint32_t run = std::min(count, PAGE_BYTES - (address & 0xffff));
        const auto *bytes = reinterpret_cast<const uint8_t *>(read_page(state, address));
        const uint32_t offset = address & 0xffff;
        if (lane == 0)
            std::memcpy(out, bytes + offset, run);
        else
            for (uint32_t i = 0; i < run; i++)
                out[i] = bytes[(offset + i) ^ lane];
        out += run;
        address += run;
        count -= run;
    }
}

// Zeros need no store where the page reads as zero already (a page never
// made, or a part of one never written): so a loaded image's zero fill costs
// no host memory. The test is made per host page (4 KB), the unit in which
// the host backs the pages.
static constexpr uint32_t ZERO_TEST_BYTES = 4096;

void poke_bytes(cpu_state *state, uint32_t address, const void *buffer, uint32_t count)
{
    const auto *in = static_cast<const uint8_t *>(buffer);
    const uint32_t lane = byte_lane_xor(state);
    while (count > 0) {
        // A run ends at the next 4 KB edge; lanes stay inside a word, so the
        // run's bytes stay inside it too.
        const uint32_t run = std::min(count, ZERO_TEST_BYTES - (address & (ZERO_TEST_BYTES - 1)));
        if (address <= 8 && 8 < address + run)
            vector8_written = 1;
        const uint32_t offset = address & 0xffff;
        const uint32_t *page = state->page_dir[address >> 16];
        const bool zeros = std::memcmp(in, zero_page, run) == 0;
        if (!zeros || (page != nullptr && std::memcmp(reinterpret_cast<const uint8_t *>(page) + (offset & ~3u),
                                                      zero_page, (run + (offset & 3) + 3) & ~3u) != 0)) {
            auto *bytes = reinterpret_cast<uint8_t *>(page_of(state, address, PAGE_EXIT_READ));
            if (lane == 0)
                std::memcpy(bytes + offset, in, run);
            else
                for (uint32_t i = 0; i < run; i++)
                    bytes[(offset + i) ^ lane] = in[i];
        }
        in += run;
        address += run;
        count -= run;
    }
}

uint32_t init_memory(cpu_state *state, uint32_t size)
{
    if (size != 0)
        state->mem_size = size;
    if (state->page_dir == nullptr) {
        state->page_dir = static_cast<uint32_t **>(std::calloc(PAGE_DIR_ENTRIES, sizeof(uint32_t *)));
        // Without a directory no access could succeed.
        if (state->page_dir == nullptr)
            host_memory_exhausted(page_message, PAGE_EXIT_READ);
    }
    console_print(state, ", 4 Gb memory");
    return 1;
}

void free_memory(cpu_state *state)
{
    if (state->page_dir == nullptr)
        return;
    for (page_arena *arena = state->page_arenas; arena != nullptr;) {
        page_arena *next = arena->next;
        ::munmap(arena->base, ARENA_BYTES);
        std::free(arena);
        arena = next;
    }
    state->page_arenas = nullptr;
    std::free(state->page_dir);
    state->page_dir = nullptr;
}
