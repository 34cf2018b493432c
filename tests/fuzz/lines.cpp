// libFuzzer target over the source-line lookups: DWARF 2 and 3 (plain and
// compressed), DWARF 1 and stabs sections of a small executable, asked for
// nearest lines, inlined callers and symbol lines.
#include "lines_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input::keep_reports_quiet();
  lines_fuzz::run_one(data, size);
  return 0;
}
