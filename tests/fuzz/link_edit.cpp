// libFuzzer target over the static link's editing steps: a mutated
// relocatable object (exception frames, unwind indexes, stabs, mergeable
// strings, relocations) linked with a good object, with garbage collection,
// merging and the frame header table as the input's first byte asks.
#include "fuzz/link_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  link_fuzz::run_in_process(link_fuzz::kind::edit, data, size);
  return 0;
}
