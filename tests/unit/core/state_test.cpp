// Processor state creation, reset and variant selection (the decode tables
// are checked where they are defined, at compile time).
#include <gtest/gtest.h>

#include "support/core_harness.h"

TEST(CpuState, FreshStateIsThirtyTwoBitSupervisorWithInterruptsOff)
{
    cpu_state *state = new_cpu_state();
    EXPECT_EQ(get_cpsr(state), 0xd3u);
    EXPECT_EQ(state->regs[15], 0u);
    EXPECT_EQ(state->cur_mode, MODE_SVC);
    EXPECT_EQ(state->cur_bank, BANK_SVC);
    EXPECT_EQ(state->run_mode, RUN_MODE_RUN);
    EXPECT_EQ(state->next_action, NEXT_REFILL);
    EXPECT_EQ(state->int_mask, 3u);
    EXPECT_EQ(state->ccnt_divide_rest, -1);
    EXPECT_EQ(state->prefetch_abort_flag, 1u);
    EXPECT_EQ(state->reset_line & state->fiq_line & state->irq_line, 1u);
    EXPECT_EQ(state->privileged, 1u);
    ASSERT_NE(state->event_wheel, nullptr);
    // Selecting a 26-bit-only variant does not reset: the 32-bit values stay.
    init_memory(state, 0);
    select_processor(state, VARIANT_26BIT_ONLY);
    EXPECT_EQ(state->prog32, 0u);
    EXPECT_EQ(get_cpsr(state), 0xd3u);
    delete_cpu_state(state);
}

TEST(CpuState, ResetWithoutProg32EntersTwentySixBitSupervisor)
{
    core_machine m(VARIANT_26BIT_ONLY);
    m->regs[15] = 0x1234;
    m->insn_count = 9;
    m->seq_cycles = 5;
    m->fiq_line = 0;
    reset_cpu(m.state());
    EXPECT_EQ(m->regs[15], 0x0c000003u);
    EXPECT_EQ(m->cur_mode, MODE_SVC26);
    EXPECT_EQ(get_cpsr(m.state()), 0xc3u);
    EXPECT_EQ(m->insn_count, 0u);
    EXPECT_EQ(m->seq_cycles, 0u);
    EXPECT_EQ(m->fiq_line, 1u);
}

TEST(CpuState, VariantPropertiesSetIndependentFlags)
{
    struct row {
        uint32_t properties;
        uint32_t prog32, v4, v5, v5e, v6, xscale, maverick, iwmmxt;
    };
    const row rows[] = {
        {0x001, 0, 0, 0, 0, 0, 0, 0, 0},  // ARMv2: 26-bit only
        {0x020, 1, 0, 0, 0, 0, 0, 0, 0},  // ARMv3: plain 32-bit
        {0x040, 1, 1, 0, 0, 0, 0, 0, 0},  // ARMv4
        {0x080, 1, 1, 1, 0, 0, 0, 0, 0},  // ARMv5 implies v4
        {0x100, 1, 0, 0, 1, 0, 0, 0, 0},  // v5E bit alone
        {0x440, 1, 1, 0, 0, 0, 0, 1, 0},  // EP9312
        {0xb80, 1, 1, 1, 1, 0, 1, 0, 1},  // iWMMXt
        {0x1380, 1, 1, 1, 1, 1, 1, 0, 0}, // no architecture recorded
    };
    core_machine m(0x1fff);  // everything on first: a second call replaces all
    for (const row &r : rows) {
        SCOPED_TRACE(r.properties);
        EXPECT_EQ(select_processor(m.state(), r.properties), 1u);
        EXPECT_EQ(m->prog32, r.prog32);
        EXPECT_EQ(m->data32, r.prog32);
        EXPECT_EQ(m->arch_v4, r.v4);
        EXPECT_EQ(m->arch_v5, r.v5);
        EXPECT_EQ(m->arch_v5e, r.v5e);
        EXPECT_EQ(m->arch_v6, r.v6);
        EXPECT_EQ(m->has_xscale, r.xscale);
        EXPECT_EQ(m->has_maverick, r.maverick);
        EXPECT_EQ(m->has_iwmmxt, r.iwmmxt);
        EXPECT_EQ(m->late_abort, 0u);
    }
}
