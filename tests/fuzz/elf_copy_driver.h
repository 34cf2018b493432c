// One fuzz input through the object copier: the input is opened from memory
// and, when it is an object file, copied section by section and symbol by
// symbol into an output of its own target (once whole, once stripped) and
// into S-records. Shared by the fuzz target and the unit test
// that replays its regression inputs.
#pragma once

#include <cstdint>
#include <string>

#include "memory_input.h"
#include "ofl/ofl.h"
#include "tools/common/object_copy.h"

namespace elf_copy_fuzz {

inline void copy_once(const uint8_t* data, size_t size, const ofl_copy::options& options) {
  fuzz_input::memory_file file{data, size};
  ofl_descriptor* in = fuzz_input::open_memory_input(&file, "default");
  if (in == nullptr)
    return;
  if (!ofl_identify_format(in, kind_object)) {
    ofl_close_file(in);
    return;
  }
  // The output goes to /dev/null: a mutated layout may place sections up to
  // 4 GiB into the file, which a file takes (sparse) but memory would not.
  const char* target = options.target != nullptr ? options.target : in->target->vector_name;
  ofl_descriptor* out = ofl_open_output_file("/dev/null", target);
  if (out == nullptr) {
    ofl_close_file(in);
    return;
  }
  std::string error;
  ofl_copy::detail::copy_run run(options, &error);
  run.in = in;
  run.out = out;
  if (run.copy_between())
    run.finish_output("/dev/null");
  run.cleanup();
}

inline void run_one(const uint8_t* data, size_t size) {
  ofl_copy::options whole;
  copy_once(data, size, whole);
  ofl_copy::options stripped;
  stripped.strip = ofl_copy::strip_all;
  copy_once(data, size, stripped);
  ofl_copy::options srec;
  srec.target = "srec";
  copy_once(data, size, srec);
}

}  // namespace elf_copy_fuzz
