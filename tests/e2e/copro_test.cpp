// The coprocessor units of the default (XScale) machine seen by programs run
// through armsim.
#include <gtest/gtest.h>

#include "support/run_command.h"

namespace {

using armsim_test::arm_program;
using armsim_test::expect_result;
using armsim_test::run_armsim;

// One run of one program produces the whole text, so the order of the lines is part of the
// expectation, with cp13 reported closed before it is reported open.
TEST(CoproE2e, XscaleUnitsServeAProgram) {
  expect_result(run_armsim({arm_program("copro_xscale_units")}),
                {"id 69052000 cache 0b1aa1aa control 00000078 cpar 00000000\n"
                 "cp13 closed: undefined 1\n"
                 "cp13 open: steering 00000003 undefined 1\n"
                 "alignment: small 0 word 1 far +2 odd half store 1 fsr 400 far +5\n"
                 "clock counter: counted the loop\n"
                 "fiq after 200 cycles: 1\n"
                 "fiq at once: 2\n"
                 "irq: 1 after 1500 cycles\n",
                 "", 0});
}

// The breakpoint ends the run as a stop, not as the program's own exit: TARGET_SIGNAL_TRAP is 5,
// and that number is expected both in the stop message and as armsim's exit status, after the
// output already printed.
TEST(CoproE2e, DataBreakpointStopsTheProgram) {
  expect_result(run_armsim({arm_program("copro_xscale_watch")}),
                {"store passed\n", "program stopped with signal 5.\n", 5});
}

} // namespace
