// libFuzzer target over ELF recognition and reading: object and core files
// of every ELF vector, their sections, groups, notes and attributes.
#include "elf_read_driver.h"

namespace {
void quiet_reporter(const char*, ...) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (ofl_install_error_reporter(quiet_reporter), true);
  (void)ready;
  elf_fuzz::run_one(data, size);
  return 0;
}
