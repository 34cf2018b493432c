// One fuzz input through the recognisers and readers of the text formats:
// the input is opened from memory under each format's name (and once with
// the whole probe), and every section and symbol of what is recognised is
// read. Shared by the fuzz target and the unit test that replays its
// regression inputs.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ofl/ofl.h"

namespace textformats_fuzz {

struct memory_file {
  const uint8_t* data;
  size_t size;
};

inline void* open_memory(ofl_descriptor*, void* argument) { return argument; }

inline int64_t read_memory(ofl_descriptor*, void* stream, void* buffer, int64_t count, int64_t position) {
  const auto* file = static_cast<const memory_file*>(stream);
  if (position < 0 || static_cast<uint64_t>(position) >= file->size) return 0;
  uint64_t left = file->size - static_cast<uint64_t>(position);
  uint64_t n = static_cast<uint64_t>(count) < left ? static_cast<uint64_t>(count) : left;
  std::memcpy(buffer, file->data + position, n);
  return static_cast<int64_t>(n);
}

inline int stat_memory(ofl_descriptor*, void* stream, struct stat* status) {
  status->st_size = static_cast<off_t>(static_cast<const memory_file*>(stream)->size);
  return 0;
}

// Sections larger than this are not read (a Tektronix range can claim 4 GiB).
constexpr uint32_t largest_section_read = 1u << 20;

inline void read_everything(const uint8_t* data, size_t size, const char* target) {
  memory_file file{data, size};
  ofl_descriptor* abfd = ofl_open_with_custom_io("fuzz-input", target, open_memory, &file, read_memory, nullptr,
                                                 stat_memory);
  if (abfd == nullptr) return;
  if (ofl_identify_format(abfd, kind_object)) {
    std::vector<uint8_t> bytes;
    for (section_record* s = abfd->first_section; s != nullptr; s = s->next_section) {
      if (s->byte_size == 0 || s->byte_size > largest_section_read) continue;
      bytes.resize(s->byte_size);
      ofl_read_section_bytes(abfd, s, bytes.data(), 0, s->byte_size);
      ofl_read_section_bytes(abfd, s, bytes.data(), s->byte_size / 2, s->byte_size - s->byte_size / 2);
    }
    int64_t bound = abfd->target->symbol_table_bound(abfd);
    if (bound > 0) {
      std::vector<symbol_record*> symbols(static_cast<size_t>(bound) / sizeof(symbol_record*) + 1);
      int64_t count = abfd->target->read_symbol_table(abfd, symbols.data());
      for (int64_t i = 0; i < count; ++i) {
        volatile const char* name = symbols[i]->symbol_name;
        (void)name;
      }
    }
  }
  ofl_close_file(abfd);
}

inline void run_one(const uint8_t* data, size_t size) {
  for (const char* target : {"srec", "symbolsrec", "tekhex", "ihex", "binary"}) read_everything(data, size, target);
  read_everything(data, size, "default");
}

}  // namespace textformats_fuzz
