// libFuzzer target over the recognisers and readers of the S-record,
// Tektronix hex, Intel hex and raw binary formats.
#include <cstdio>

#include "ofl/ofl.h"
#include "textformats_driver.h"

namespace {
void quiet_reporter(const char*, ...) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (ofl_install_error_reporter(quiet_reporter), true);
  (void)ready;
  textformats_fuzz::run_one(data, size);
  return 0;
}
