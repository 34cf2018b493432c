// One fuzz input through archive reading: the input is opened from memory
// and asked whether it is an archive (which reads its index and long-name
// table and, with an index, identifies the first member); then every member
// is walked (each identified as an object, an archive inside it walked too),
// each member's header converted, and every index entry's member opened.
// Shared by the fuzz target and the unit test that replays its regression
// inputs.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "memory_input.h"
#include "ofl/ofl.h"

namespace archive_fuzz {

// Members walked per archive; the walk always ends (each header lies past
// the one before), this only keeps a run short.
constexpr int largest_walk = 4096;

inline void walk(ofl_descriptor* archive, int depth) {
  int walked = 0;
  for (ofl_descriptor* m = nullptr; walked < largest_walk && (m = ofl_next_archive_member(archive, m)) != nullptr;
       ++walked) {
    struct stat status;
    archive->target->stat_archive_member(m, &status);
    uint8_t bytes[64];
    ofl_seek_to(m, 0, SEEK_SET);
    ofl_read_bytes(bytes, sizeof bytes, m);
    if (ofl_identify_format(m, kind_object))
      continue;
    if (depth == 0 && ofl_identify_format(m, kind_archive))
      walk(m, depth + 1);
  }
  index_entry entry;
  int64_t n = -1;
  for (int looked = 0; looked < largest_walk && (n = archive_next_index_entry(archive, n, &entry)) >= 0; ++looked) {
    volatile size_t length = __builtin_strlen(entry.name);
    (void)length;
    archive->target->archive_member_at(archive, static_cast<uint32_t>(n));
  }
}

inline void run_one(const uint8_t* data, size_t size) {
  fuzz_input::memory_file file{data, size};
  ofl_descriptor* archive = fuzz_input::open_memory_input(&file, nullptr);
  if (archive == nullptr)
    return;
  if (ofl_identify_format(archive, kind_archive))
    walk(archive, 0);
  ofl_close_file(archive);
}

}  // namespace archive_fuzz
