// The program loader.
#include "sim/shell/loader.h"

#include <algorithm>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ofl/descriptor.h"
#include "ofl/errors.h"
#include "ofl/identify.h"
#include "ofl/io.h"
#include "ofl/sections.h"

namespace {

// Sections are copied through a buffer of at most this many bytes.
constexpr uint32_t LOAD_CHUNK = 0x10000;

// Reads the library's latest error, so call it before any further library call can replace that
// error; the failure paths below print their message first and only then close the file.
const char *library_error_text() { return ofl_error_text(ofl_last_error()); }

}  // namespace

// Walks the descriptor's section list and passes each loadable section to `write` piece by piece.
// Nothing is undone on failure: pieces written before a read error stay in simulated memory
// although the answer is null.
ofl_descriptor *load_program_sections(sim_descriptor handle, const char *program_name, host_callbacks *cb,
                                      const char *file_name, ofl_descriptor *descriptor, bool verbose,
                                      bool use_load_address, loader_write_fn write)
{
    bool opened_here = false;
    if (descriptor == nullptr) {
        descriptor = ofl_open_input_file(file_name, nullptr);
        if (descriptor == nullptr) {
            loader_eprintf(cb, "%s: can't open \"%s\": %s\n", program_name, file_name, library_error_text());
            return nullptr;
        }
        opened_here = true;
    }
    // Closes only a descriptor opened here; one passed in still belongs to the caller, who may go
    // on using it after a null answer.
    auto give_up = [&]() -> ofl_descriptor * {
        if (opened_here)
            ofl_close_file(descriptor);
        return nullptr;
    };
    if (!ofl_identify_format(descriptor, kind_object)) {
        loader_eprintf(cb, "%s: \"%s\" is not an object file: %s\n", program_name, file_name, library_error_text());
        return give_up();
    }

    std::time_t start = verbose ? std::time(nullptr) : 0;
    // Allocated when the first loadable section turns up and reused for the rest; the deleter is
    // `free` because the memory comes from `malloc`.
    std::unique_ptr<unsigned char, decltype(&std::free)> buffer(nullptr, std::free);
    uint32_t total = 0;
    bool any = false;
    for (section_record *section = descriptor->first_section; section != nullptr; section = section->next_section) {
        // Skipped sections leave `any` false, so a file whose loadable sections are all empty is
        // reported as having none.
        if (!(section->attributes & sec_load) || section->byte_size == 0)
            continue;
        if (buffer == nullptr) {
            buffer.reset(static_cast<unsigned char *>(std::malloc(LOAD_CHUNK)));
            if (buffer == nullptr) {
                loader_eprintf(cb, "%s: insufficient memory to load \"%s\"\n", program_name, file_name);
                return give_up();
            }
        }
        uint32_t address = use_load_address ? section->load_address : section->run_address;
        if (verbose) {
            loader_printf(cb, "Loading section %s, size 0x%lx %s ", section->section_name,
                          static_cast<unsigned long>(section->byte_size), use_load_address ? "lma" : "vma");
            loader_printf(cb, "0x%lx", static_cast<unsigned long>(address));
            loader_printf(cb, "\n");
        }
        total += section->byte_size;
        any = true;
        // A section of 0x18000 bytes goes out as 0x10000 bytes at offset 0, then 0x8000 at offset
        // 0x10000. `done` never passes the section size, so the unsigned subtraction cannot wrap.
        for (uint32_t done = 0; done < section->byte_size;) {
            uint32_t count = std::min(section->byte_size - done, LOAD_CHUNK);
            // Clears what the previous piece left, so a byte the read does not fill arrives as
            // zero.
            std::memset(buffer.get(), 0, count);
            if (!ofl_read_section_bytes(descriptor, section, buffer.get(), done, count)) {
                loader_eprintf(cb, "%s: can't read section %s of \"%s\": %s\n", program_name, section->section_name,
                               file_name, library_error_text());
                return give_up();
            }
            write(handle, address + done, buffer.get(), static_cast<int>(count));
            done += count;
        }
    }
    if (!any) {
        loader_eprintf(cb, "%s: no loadable sections \"%s\"\n", program_name, file_name);
        return give_up();
    }

    if (verbose) {
        std::time_t end = std::time(nullptr);
        loader_printf(cb, "Start address ");
        loader_printf(cb, "0x%lx", static_cast<unsigned long>(descriptor->entry_address));
        loader_printf(cb, "\n");
        loader_printf(cb, "Transfer rate: ");
        uint32_t bits = total * 8;
        // The clock counts whole seconds, so a quick load can give equal times; this branch avoids
        // dividing by zero. Otherwise 1000 bytes in 2 seconds print as 4000 bits/sec.
        if (end == start)
            loader_printf(cb, "%ld bits in <1 sec", static_cast<long>(bits));
        else
            loader_printf(cb, "%ld bits/sec", static_cast<long>(bits / static_cast<uint32_t>(end - start)));
        loader_printf(cb, ".\n");
    }
    // The descriptor is not closed on success, even when it was opened here; that falls to the
    // caller.
    ofl_release_host_file(descriptor);
    return descriptor;
}
