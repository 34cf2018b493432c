// One fuzz input through the object copier: the input is opened from memory
// and, when it is an object file, copied section by section and symbol by
// symbol into an in-memory output of its own target (once whole, once
// stripped) and into S-records. Shared by the fuzz target and the unit test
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
  if (in == nullptr) return;
  if (!ofl_identify_format(in, kind_object)) {
    ofl_close_file(in);
    return;
  }
  ofl_descriptor* out = ofl_create_descriptor("fuzz-output", in);
  if (out != nullptr && options.target != nullptr && ofl_choose_target(options.target, out) == nullptr) {
    ofl_close_without_flush(out);
    out = nullptr;
  }
  if (out == nullptr || !ofl_turn_into_memory_output(out)) {
    if (out != nullptr) ofl_close_without_flush(out);
    ofl_close_file(in);
    return;
  }
  std::string error;
  ofl_copy::detail::copy_run run(options, &error);
  run.in = in;
  run.out = out;
  if (run.copy_between()) run.finish_output("fuzz-output");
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
