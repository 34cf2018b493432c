// libFuzzer target over the demangling entry with every style and the V3
// entries: no name may crash, hang or exhaust memory.
#include "demangle_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  demangle_fuzz::run_one(data, size);
  return 0;
}
