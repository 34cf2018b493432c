// Helpers of the writing tests: in-memory output descriptors and reports
// captured from the library.
#pragma once

#include <string>

#include "ofl/ofl.h"

namespace writing_test {

// An in-memory descriptor open for writing, of the given vector.
inline ofl_descriptor* memory_output(const target_vector* vector = &elf32_littlearm_vector) {
  ofl_descriptor* d = ofl_descriptor_new();
  d->target = vector;
  d->file_name = "memory";
  ofl_turn_into_memory_output(d);
  return d;
}

inline std::string memory_output_bytes(ofl_descriptor* d) {
  auto* buffer = static_cast<memory_buffer*>(d->host_stream);
  return std::string(reinterpret_cast<const char*>(buffer->data), buffer->size);
}

}  // namespace writing_test
