// libFuzzer target over the recognisers and readers of the S-record,
// Tektronix hex, Intel hex and raw binary formats.
#include "textformats_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input::keep_reports_quiet();
  textformats_fuzz::run_one(data, size);
  return 0;
}
