// One fuzz input as a program for the processor core: a few header bytes
// choose the processor variant, the byte order, the starting mode and state
// (ARM or Thumb), whether the monitor calls are served and where the code
// goes; the following words are the starting registers and then the code.
// The run is bounded in instructions and in host memory, so any program,
// looping or not, ends (see check_budget and on_watch_signal). Shared by the
// fuzz target and the unit test that replays its regression inputs.
//
// Input layout:
//   byte 0   bit 7 clear: machine number (byte % 14) through the simulator
//            interface's machine table; set: bits 6-0 and byte 1 bits 1-0
//            choose the variant_properties bits 0, 5, 6, 7, 8, 9, 10, 11, 12
//   byte 2   starting mode (index into `start_modes`)
//   byte 3   bit 0 Thumb, bit 1 big-endian, bit 2 single steps instead of a
//            run, bit 3 Demon/Angel/RedBoot calls served (through a table of
//            host callbacks that touches no file), bit 4 code at address 0
//            (over the vectors) instead of 0x8000, bit 5 interrupts enabled,
//            bit 6 no budget event: with no event queued the run takes the
//            untimed threaded path (else always the Timed one), bounded by
//            the processor-time watch alone
//   then     up to 15 little-endian words for R0-R14, then the code words.
#ifndef ARMSIM_TESTS_FUZZ_CORE_RUN_DRIVER_H
#define ARMSIM_TESTS_FUZZ_CORE_RUN_DRIVER_H

#include <sys/time.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "sim/arm/core.h"
#include "sim/arm/maverick/maverick.h"
#include "sim/arm/timer.h"
#include "sim/shell/host_callbacks.h"
#include "sim/shell/monitor.h"
#include "sim/shell/sim_interface.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define CORE_FUZZ_HEAP_BYTES() __sanitizer_get_current_allocated_bytes()
#endif
#endif
#ifndef CORE_FUZZ_HEAP_BYTES
#include <malloc.h>
#define CORE_FUZZ_HEAP_BYTES() static_cast<size_t>(mallinfo2().uordblks)
#endif

namespace core_fuzz {

inline constexpr size_t header_bytes = 4;
inline constexpr uint32_t machine_count = 14;  // 0-12 and one unknown number
inline constexpr uint32_t instruction_budget = 5000;
inline constexpr uint32_t step_budget = 1000;
// Host memory a run may add (simulated pages, monitor buffers): far more
// than the budget of instructions can touch through ordinary transfers.
inline constexpr size_t heap_budget = size_t{64} << 20;
// The budget is checked through the event wheel at this interval in cycles.
inline constexpr uint32_t check_interval = 256;

inline constexpr uint32_t raw_property_bits[] = {0, 5, 6, 7, 8, 9, 10, 11, 12};
inline constexpr uint32_t start_modes[] = {MODE_SVC,    MODE_USER,   MODE_FIQ,   MODE_IRQ,   MODE_ABORT, MODE_UNDEF,
                                           MODE_SYSTEM, MODE_USER26, MODE_FIQ26, MODE_IRQ26, MODE_SVC26};

struct setup {
  uint32_t properties = 0;
  uint32_t mode = MODE_SVC;
  bool thumb = false, big_endian = false, single_steps = false, monitor = false, code_at_zero = false,
       interrupts = false, untimed = false;
};

inline setup read_setup(const uint8_t* data, size_t size) {
  uint8_t h[header_bytes] = {};
  std::memcpy(h, data, size < header_bytes ? size : header_bytes);
  setup s;
  if (h[0] & 0x80) {
    uint32_t choice = (h[0] & 0x7fu) | (h[1] & 3u) << 7;
    for (uint32_t i = 0; i < std::size(raw_property_bits); i++)
      if (choice & (1u << i))
        s.properties |= 1u << raw_property_bits[i];
  } else {
    s.properties = sim_variant_for_machine(h[0] % machine_count, nullptr);
  }
  s.mode = start_modes[h[2] % std::size(start_modes)];
  s.thumb = h[3] & 1;
  s.big_endian = h[3] & 2;
  s.single_steps = h[3] & 4;
  s.monitor = h[3] & 8;
  s.code_at_zero = h[3] & 0x10;
  s.interrupts = h[3] & 0x20;
  s.untimed = h[3] & 0x40;
  return s;
}

// A variant with the Maverick unit may end the process on purpose: its
// accumulator operations are not implemented.
inline bool may_exit(const uint8_t* data, size_t size) {
  return (read_setup(data, size).properties & VARIANT_MAVERICK) != 0;
}

// Host callbacks for the monitor calls of a random program: console output
// is swallowed, console input is empty, and nothing reaches a host file.
//
// The console takes at most `console_budget` bytes per run and then reports
// itself full. Without that, one write call whose count is near 4 GB reads
// the whole simulated space through the monitor, and reading memory makes
// its pages: the run would claim 4 GB of host memory in a single instruction
// (a known property of the memory model, not something the budget of
// instructions can bound).
inline constexpr int console_budget = 1 << 16;
inline int console_left;

namespace sandbox {
inline int refuse(host_callbacks* cb) {
  cb->saved_errno = EACCES;
  return -1;
}
inline int close(host_callbacks*, int) { return 0; }
inline int64_t lseek(host_callbacks* cb, int, int64_t, int) { return refuse(cb); }
inline int open(host_callbacks* cb, const char*, int) { return refuse(cb); }
inline int read(host_callbacks*, int, char*, int) { return 0; }
inline int console_read(host_callbacks*, char*, int) { return 0; }
inline int rename(host_callbacks* cb, const char*, const char*) { return refuse(cb); }
inline int system(host_callbacks* cb, const char*) { return refuse(cb); }
inline int unlink(host_callbacks* cb, const char*) { return refuse(cb); }
inline int console_write(host_callbacks*, const char*, int count) {
  const int taken = count < console_left ? count : console_left;
  console_left -= taken;
  return taken;
}
inline int write(host_callbacks* cb, int, const char* buffer, int count) { return console_write(cb, buffer, count); }
inline int flush(host_callbacks*) { return 0; }
inline int stat(host_callbacks* cb, const char*, struct stat*) { return refuse(cb); }
inline int fstat(host_callbacks* cb, int, struct stat*) { return refuse(cb); }
inline int ftruncate(host_callbacks* cb, int, int64_t) { return refuse(cb); }
inline int truncate(host_callbacks* cb, const char*, int64_t) { return refuse(cb); }
inline int printf(host_callbacks*, const char*, ...) { return 0; }
inline int vprintf(host_callbacks*, const char*, va_list) { return 0; }

inline host_callbacks* table() {
  static host_callbacks cb = [] {
    host_callbacks t = default_host_callbacks;
    t.setup(&t);
    t.close = close;
    t.lseek = lseek;
    t.open = open;
    t.read = read;
    t.console_read = console_read;
    t.rename = rename;
    t.system = system;
    t.unlink = unlink;
    t.write = write;
    t.console_write = console_write;
    t.console_flush = flush;
    t.diagnostic_write = console_write;
    t.diagnostic_flush = flush;
    t.stat = stat;
    t.fstat = fstat;
    t.lstat = stat;
    t.ftruncate = ftruncate;
    t.truncate = truncate;
    t.printf = printf;
    t.vprintf = vprintf;
    t.vprintf_stderr = vprintf;
    return t;
  }();
  return &cb;
}
}  // namespace sandbox

// The run's limits, read by the budget event.
struct limits {
  uint32_t last_instruction;
  size_t heap_start;
  bool exhausted;
  bool untimed;  // no budget event: the watch stops the run at its first tick
};
inline limits current_limits;

inline void request_stop(cpu_state* state) {
  state->run_mode = RUN_MODE_STOP;
  stop_requested = 1;
}

// Re-queues itself until the run has used its instructions or its memory.
inline void check_budget(cpu_state* state) {
  limits& l = current_limits;
  if (static_cast<int32_t>(state->insn_count - l.last_instruction) >= 0 ||
      CORE_FUZZ_HEAP_BYTES() - l.heap_start > heap_budget) {
    l.exhausted = true;
    request_stop(state);
    return;
  }
  schedule_event(state, check_interval, check_budget);
}

// The budget event fires only as the cycle total moves, and a run can loop
// without counting cycles: a resumed BKPT refetches counting none, and in a
// 26-bit mode (whose pc mask drops bit 1) a Thumb BKPT at a word address
// resumes on itself. So a processor-time signal (the watch, every 2 ms of
// the process's time while a run lasts) also stops a run, through the stop
// request that the executors test after every instruction, once the
// instruction count is past the budget. A run that is merely slow within its
// budget still ends as a timeout of the fuzzer. A run without the budget
// event is bounded by the watch alone, in time: the untimed chains let the
// instruction count lag (it is brought up to date only where something reads
// it), so the watch stops such a run at its first tick.
inline constexpr suseconds_t watch_interval_us = 2000;
inline cpu_state* volatile watched_state;

inline void on_watch_signal(int) {
  cpu_state* state = watched_state;
  if (state != nullptr &&
      (current_limits.untimed || static_cast<int32_t>(state->insn_count - current_limits.last_instruction) >= 0))
    request_stop(state);
}

inline void set_watch_timer(suseconds_t interval_us) {
  itimerval timer{};
  timer.it_interval.tv_usec = interval_us;
  timer.it_value.tv_usec = interval_us;
  setitimer(ITIMER_PROF, &timer, nullptr);
}

inline void start_watch(cpu_state* state) {
  struct sigaction action{};
  action.sa_handler = on_watch_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPROF, &action, nullptr);
  watched_state = state;
  set_watch_timer(watch_interval_us);
}

// Also to be called where a run is left by a jump (an ending Maverick unit).
inline void end_watch() {
  set_watch_timer(0);
  watched_state = nullptr;
}

inline uint32_t word_at(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// A processor state as the simulator interface makes one, with the input's
// code loaded and its registers set.
inline cpu_state* make_state(const setup& s, const uint8_t* data, size_t size) {
  timer_reset();
  maverick_reset();
  stop_requested = 0;
  swi_protocols = s.monitor ? SWI_DEMON | SWI_ANGEL | SWI_REDBOOT : 0;
  console_left = console_budget;
  sim_attach_callbacks(sandbox::table());

  cpu_state* state = new_cpu_state();
  state->big_endian = s.big_endian;
  init_memory(state, 0x200000);
  monitor_init(state);

  const uint8_t* p = data + header_bytes;
  const uint8_t* end = data + size;
  uint32_t regs[15] = {};
  for (uint32_t r = 0; r < 15 && end - p >= 4; r++, p += 4) regs[r] = word_at(p);
  const uint32_t base = s.code_at_zero ? 0 : 0x8000;
  uint32_t address = base;
  for (; end - p >= 4; p += 4, address += 4) write_word(state, address, word_at(p));

  select_processor(state, s.properties);
  set_cpsr(state, s.mode | (s.thumb ? 0x20 : 0) | (s.interrupts ? 0 : 0xc0));
  set_pc(state, base);
  for (uint32_t r = 0; r < 15; r++) state->regs[r] = regs[r];
  return state;
}

// Runs the program as the simulator interface runs it, until it stops or
// the budget is used up.
inline void run(cpu_state* state, const setup& s) {
  current_limits = {state->insn_count + (s.single_steps ? step_budget : instruction_budget), CORE_FUZZ_HEAP_BYTES(),
                    false, s.untimed};
  if (!s.untimed)
    schedule_event(state, check_interval, check_budget);
  start_watch(state);
  if (s.single_steps) {
    for (uint32_t i = 0; i < step_budget && !current_limits.exhausted; i++) {
      state->stop_cause = 0;
      stop_requested = 0;
      state->regs[15] = step_instruction(state);
      state->next_action |= NEXT_REFILL;
      if (state->stop_cause != 0)
        break;
    }
  } else {
    // A run stops when the program stops (an empty vector, an exit call) or
    // the budget asks it to; a mode-width change re-enters it.
    state->stop_cause = 0;
    stop_requested = 0;
    state->next_action = NEXT_RESUME;
    state->regs[15] = run_until_stop(state);
    state->next_action |= NEXT_REFILL;
  }
  end_watch();
}

inline void run_one(const uint8_t* data, size_t size) {
  const setup s = read_setup(data, size);
  cpu_state* state = make_state(s, data, size);
  run(state, s);
  delete_cpu_state(state);
  stop_requested = 0;
}

}  // namespace core_fuzz

#endif
