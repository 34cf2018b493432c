// libFuzzer target: random words run as a program on a random processor
// variant, in ARM or Thumb state, in either byte order, with or without the
// monitor calls. Whatever the program does, the simulator must neither crash
// nor reach undefined behaviour nor grow without bound.
//
// The Maverick unit ends the process on the operations it does not
// implement; that exit is its specified answer to such a program. The target
// is linked with exit wrapped (tests/fuzz/CMakeLists.txt), so that this one
// exit ends the input instead of the fuzzing. Any other exit during a run is
// a finding.
#include <csetjmp>
#include <cstdlib>

#include "core_run_driver.h"

extern "C" [[noreturn]] void __real_exit(int status);

namespace {
std::jmp_buf run_exit;
bool running;
bool exit_allowed;
}  // namespace

extern "C" [[noreturn]] void __wrap_exit(int status) {
  if (!running)
    __real_exit(status);
  running = false;
  if (exit_allowed && status == 1)
    std::longjmp(run_exit, 1);
  std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const core_fuzz::setup s = core_fuzz::read_setup(data, size);
  cpu_state* state = core_fuzz::make_state(s, data, size);
  exit_allowed = core_fuzz::may_exit(data, size);
  if (setjmp(run_exit) == 0) {
    running = true;
    core_fuzz::run(state, s);
    running = false;
  }
  core_fuzz::end_watch();
  delete_cpu_state(state);
  stop_requested = 0;
  return 0;
}
