// Run entries: the choice of executor and the stop request.
#include <gtest/gtest.h>

#include "support/core_harness.h"

// Checks which executor a processor mode selects and how a step or a run comes to stop. Apart from
// the executor table, which writes the mode straight into the state, a test puts ARM words in
// memory, starts the machine at their address and then steps or runs it. SNIPPET_END_WORD marks
// the normal end, which stopped_at_end confirms afterwards. stop_requested lives outside the
// machine, so a value left by one run can meet the next.
TEST(RunEntries, ExecutorFollowsTheModeWidth)
{
    struct row {
        uint32_t properties, mode;
        executor_fn expected;
    };
    const row rows[] = {
        {CORE_DEFAULT_VARIANT, MODE_SVC, execute_instructions_32},
        {CORE_DEFAULT_VARIANT, MODE_USER, execute_instructions_32},
        {CORE_DEFAULT_VARIANT, MODE_SVC26, execute_instructions_26},
        {CORE_DEFAULT_VARIANT, MODE_USER26, execute_instructions_26},
        // A 26-bit-only processor fresh from creation still says 0x13.
        {VARIANT_26BIT_ONLY, MODE_SVC, execute_instructions_26},
    };
    for (const row &r : rows) {
        core_machine m(r.properties);
        m->cur_mode = r.mode;
        EXPECT_EQ(choose_executor(m.state()), r.expected) << r.mode;
    }
}

TEST(RunEntries, StepAndRunLeaveRunModeStopped)
{
    core_machine m;
    m.write_words(0x8000, {0xe3a00001, SNIPPET_END_WORD});  // mov r0, #1
    m.start(0x8000);
    core_run_result step = m.step();
    EXPECT_EQ(m->run_mode, RUN_MODE_STOP);
    ASSERT_NE(step.executed, 0u);
    EXPECT_EQ(step.executed, 1u);
    EXPECT_EQ(step.pc, 0x8004u);
    // A finished single step reports the breakpoint cause, though the one instruction executed was
    // a plain mov.
    EXPECT_EQ(step.stop_cause, STOP_CAUSE_BREAKPOINT);
    EXPECT_EQ(m->regs[0], 1u);
    core_run_result run = m.run();
    EXPECT_EQ(m->run_mode, RUN_MODE_STOP);
    EXPECT_TRUE(m.stopped_at_end());
    // The run resumes at 0x8004, where the step left off, and meets the end word there.
    EXPECT_EQ(m.end_address(), 0x8004u);
    EXPECT_FALSE(run.timed_out);
}

TEST(RunEntries, StopRequestedBeforeTheRunIsCleared)
{
    core_machine m;
    m.write_words(0x8000, {0xe3a00002, SNIPPET_END_WORD});  // mov r0, #2
    m.start(0x8000);
    stop_requested = 1;  // left over from an earlier run
    core_run_result run = m.run();
    ASSERT_NE(run.executed, 0u);
    EXPECT_TRUE(m.stopped_at_end());
    EXPECT_EQ(m.reg(0), 2u);
}

TEST(RunEntries, StopRequestEndsARunningProgram)
{
    core_machine m;
    m.write_words(0x8000, {0xeafffffe});  // b . : runs until stopped
    m.start(0x8000);
    m.set_time_limit(100);
    core_run_result run = m.run();  // the watchdog requests the stop
    ASSERT_NE(run.executed, 0u);
    EXPECT_TRUE(run.timed_out);
    EXPECT_EQ(m->run_mode, RUN_MODE_STOP);
    // The branch offset of -8 cancels the pc's lead of 8, so execution stays at 0x8000.
    EXPECT_EQ(run.pc, 0x8000u);
}
