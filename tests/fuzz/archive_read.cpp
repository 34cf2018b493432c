// libFuzzer target over archive reading: recognition with the System V and
// BSD indexes and the long-name table, member headers, members opened and
// walked (archives inside archives too), and index look-ups.
#include "archive_read_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input::keep_reports_quiet();
  archive_fuzz::run_one(data, size);
  return 0;
}
