// The link fuzz targets' run: one fuzz input through the ofl-link front end
// in this process, its files in a directory of this process (under /dev/shm
// when there is one). The front end's messages are silenced during the link
// unless OFL_LINK_FUZZ_VERBOSE is set.
//
// Library internal errors end the process with _exit; the targets wrap it
// (tests/fuzz/CMakeLists.txt) into an abort, so that the fuzzer keeps the
// input.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/link_driver.h"
#include "fuzz/memory_input.h"
#include "ofl/elf/arm/arm.h"
#include "tools/ofl-link/linker.h"

extern "C" [[noreturn]] void __wrap__exit(int) { std::abort(); }

namespace link_fuzz {

inline const run_files& files_of_process() {
  static const run_files files = [] {
    std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string base = dir + "/ofl-link-fuzz-" + std::to_string(getpid());
    return run_files{base + "-good.o", base + "-input", base + "-out"};
  }();
  return files;
}

inline void run_in_process(kind k, const uint8_t* data, size_t size) {
  fuzz_input::keep_reports_quiet();
  const run_files& f = files_of_process();
  std::vector<std::string> args = prepare(k, data, size, f);
  if (args.empty())
    return;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Only the front end's messages are silenced (the stdio stream it writes
  // them to): the fuzzer's and the sanitizers' reports write to the
  // descriptor itself.
  static const bool verbose = std::getenv("OFL_LINK_FUZZ_VERBOSE") != nullptr;
  static FILE* const null_stream = verbose ? nullptr : std::fopen("/dev/null", "w");
  FILE* saved = stderr;
  if (null_stream != nullptr)
    stderr = null_stream;
  ofl_link::run(static_cast<int>(args.size()), argv.data());
  stderr = saved;
  // Every descriptor of the run is closed: no section may stay in the ARM
  // section registry (a stale entry would be found again for a new section
  // at the same address).
  if (arm_section_registry.head != nullptr)
    std::abort();
  std::remove(f.output.c_str());
  std::remove((f.output + ".ofl-link-tmp").c_str());
}

}  // namespace link_fuzz
