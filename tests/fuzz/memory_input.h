// Fuzz inputs as object files: a descriptor over bytes in memory (through
// caller-supplied I/O), and a reporter that keeps the library quiet. Shared
// by the object-file fuzz drivers.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstring>

#include "ofl/ofl.h"

namespace fuzz_input {

struct memory_file {
  const uint8_t* data;
  size_t size;
};

inline void* open_memory(ofl_descriptor*, void* argument) { return argument; }

inline int64_t read_memory(ofl_descriptor*, void* stream, void* buffer, int64_t count, int64_t position) {
  const auto* file = static_cast<const memory_file*>(stream);
  if (position < 0 || static_cast<uint64_t>(position) >= file->size)
    return 0;
  uint64_t left = file->size - static_cast<uint64_t>(position);
  uint64_t n = static_cast<uint64_t>(count) < left ? static_cast<uint64_t>(count) : left;
  std::memcpy(buffer, file->data + position, n);
  return static_cast<int64_t>(n);
}

inline int stat_memory(ofl_descriptor*, void* stream, struct stat* status) {
  status->st_size = static_cast<off_t>(static_cast<const memory_file*>(stream)->size);
  return 0;
}

// A descriptor over the file's bytes under the named target ("default" probes
// them all); none when the library refuses. The file must outlive it.
inline ofl_descriptor* open_memory_input(memory_file* file, const char* target) {
  return ofl_open_with_custom_io("fuzz-input", target, open_memory, file, read_memory, nullptr, stat_memory);
}

// Sections larger than this are not read: a header may claim 4 GiB.
constexpr uint32_t largest_section_read = 1u << 20;

inline void quiet_reporter(const char*, ...) {}

// The fuzz targets' reporter: nothing printed for every bad input.
inline void keep_reports_quiet() {
  static bool installed = (ofl_install_error_reporter(quiet_reporter), true);
  (void)installed;
}

}  // namespace fuzz_input
