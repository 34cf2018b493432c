// --private: the file's private data as the target vector prints it (for ELF
// files the program headers, the dynamic section and the versions, then the
// back end's own, such as the ARM processor flags).
#include <cstdio>
#include <cstdlib>

#include "dump.h"

namespace ofl_dump {

bool list_private(ofl_descriptor* descriptor, std::string& out) {
  char* text = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  if (stream == nullptr) {
    ofl_set_error(fault_host_call);
    return false;
  }
  bool ok = descriptor->target->print_file_private(descriptor, stream);
  std::fclose(stream);
  if (ok)
    out.append(text, size);
  std::free(text);
  return ok;
}

}  // namespace ofl_dump
