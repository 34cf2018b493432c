// libFuzzer target over links with a shared-object input: a good object
// calling and referring to a mutated shared object's symbols, linked into a
// shared object or a dynamic executable as the input's first byte asks.
#include "fuzz/link_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  link_fuzz::run_in_process(link_fuzz::kind::shared, data, size);
  return 0;
}
