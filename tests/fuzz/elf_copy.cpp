// libFuzzer target over the object copier: ELF inputs copied through the
// library's writing side (headers, layout, program headers, symbols).
#include "elf_copy_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input::keep_reports_quiet();
  elf_copy_fuzz::run_one(data, size);
  return 0;
}
