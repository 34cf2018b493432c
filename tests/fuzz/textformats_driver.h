// One fuzz input through the recognisers and readers of the text formats:
// the input is opened from memory under each format's name (and once with
// the whole probe), and every section and symbol of what is recognised is
// read. Shared by the fuzz target and the unit test that replays its
// regression inputs.
#pragma once

#include <cstdint>
#include <vector>

#include "memory_input.h"
#include "ofl/ofl.h"

namespace textformats_fuzz {

inline void read_everything(const uint8_t* data, size_t size, const char* target) {
  fuzz_input::memory_file file{data, size};
  ofl_descriptor* descriptor = fuzz_input::open_memory_input(&file, target);
  if (descriptor == nullptr)
    return;
  if (ofl_identify_format(descriptor, kind_object)) {
    std::vector<uint8_t> bytes;
    for (section_record* s = descriptor->first_section; s != nullptr; s = s->next_section) {
      if (s->byte_size == 0 || s->byte_size > fuzz_input::largest_section_read)
        continue;
      bytes.resize(s->byte_size);
      ofl_read_section_bytes(descriptor, s, bytes.data(), 0, s->byte_size);
      ofl_read_section_bytes(descriptor, s, bytes.data(), s->byte_size / 2, s->byte_size - s->byte_size / 2);
    }
    int64_t bound = descriptor->target->symbol_table_bound(descriptor);
    if (bound > 0) {
      std::vector<symbol_record*> symbols(static_cast<size_t>(bound) / sizeof(symbol_record*) + 1);
      int64_t count = descriptor->target->read_symbol_table(descriptor, symbols.data());
      for (int64_t i = 0; i < count; ++i) {
        volatile const char* name = symbols[i]->symbol_name;
        (void)name;
      }
    }
  }
  ofl_close_file(descriptor);
}

inline void run_one(const uint8_t* data, size_t size) {
  for (const char* target : {"srec", "symbolsrec", "tekhex", "ihex", "binary"}) read_everything(data, size, target);
  read_everything(data, size, "default");
}

}  // namespace textformats_fuzz
