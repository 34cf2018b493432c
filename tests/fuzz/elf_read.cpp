// libFuzzer target over ELF recognition and reading: object and core files
// of every ELF vector, their sections, groups, notes and attributes.
#include "elf_read_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input::keep_reports_quiet();
  elf_fuzz::run_one(data, size);
  return 0;
}
