// The loader's verbose report and its choice of addresses: the driver runs it
// quietly at run addresses, so these paths have no end-to-end test.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "ofl/descriptor.h"
#include "ofl/io.h"
#include "ofl/sections.h"
#include "sim/shell/host_callbacks.h"
#include "sim/shell/loader.h"
#include "support/run_command.h"

namespace {

std::string report;

int capture(host_callbacks *, const char *format, va_list args)
{
    char text[512];
    int length = std::vsnprintf(text, sizeof text, format, args);
    report += text;
    return length;
}

struct write_call {
    uint32_t address;
    int count;
};
std::vector<write_call> writes;

int record(sim_descriptor, uint32_t address, const unsigned char *, int count)
{
    writes.push_back({address, count});
    return count;
}

TEST(Loader, VerboseReportAndPieces)
{
    host_callbacks cb = default_host_callbacks;
    cb.vprintf = capture;
    cb.vprintf_stderr = capture;
    std::string file = armsim_test::arm_program("shell_large");
    // The rate line says "<1 sec" only when the load begins and ends within
    // one second of the clock: load again when the clock moved on meanwhile.
    ofl_descriptor *loaded = nullptr;
    for (int attempt = 0; attempt < 5; attempt++) {
        if (loaded != nullptr)
            ofl_close_file(loaded);
        report.clear();
        writes.clear();
        std::time_t before = std::time(nullptr);
        loaded = load_program_sections(1, "armsim", &cb, file.c_str(), nullptr, true, true, record);
        ASSERT_NE(loaded, nullptr);
        if (std::time(nullptr) == before)
            break;
    }

    // Every loadable section is reported and written from its first address
    // on, in pieces of at most 64 KB.
    std::string expected;
    uint32_t total = 0;
    size_t call = 0;
    for (section_record *s = loaded->first_section; s != nullptr; s = s->next_section) {
        if (!(s->attributes & sec_load) || s->byte_size == 0)
            continue;
        char line[128];
        std::snprintf(line, sizeof line, "Loading section %s, size 0x%x lma 0x%x\n", s->section_name, s->byte_size,
                      s->load_address);
        expected += line;
        total += s->byte_size;
        for (uint32_t done = 0; done < s->byte_size; call++) {
            ASSERT_LT(call, writes.size());
            EXPECT_EQ(writes[call].address, s->load_address + done);
            EXPECT_LE(writes[call].count, 0x10000);
            done += static_cast<uint32_t>(writes[call].count);
        }
    }
    EXPECT_EQ(call, writes.size());
    EXPECT_GT(total, 0x20000u);
    char tail[128];
    std::snprintf(tail, sizeof tail, "Start address 0x%x\nTransfer rate: %u bits in <1 sec.\n", loaded->entry_address,
                  total * 8);
    EXPECT_EQ(report, expected + tail);
    ofl_close_file(loaded);
}

// A file with nothing to load is refused, and the file that the loader
// opened itself is closed again.
TEST(Loader, NothingToLoadClosesTheFileItOpened)
{
    host_callbacks cb = default_host_callbacks;
    cb.vprintf = capture;
    cb.vprintf_stderr = capture;
    report.clear();
    writes.clear();
    std::string file = armsim_test::arm_program("shell_noload");
    EXPECT_EQ(load_program_sections(1, "armsim", &cb, file.c_str(), nullptr, false, false, record), nullptr);
    EXPECT_EQ(report, "armsim: no loadable sections \"" + file + "\"\n");
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(file_cache.open_count, 0u);
}

}  // namespace
