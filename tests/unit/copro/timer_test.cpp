// Timer coprocessors 4 and 5: shared registers, transfers, busy-wait delays
// and interrupt requests through the event wheel.
#include <gtest/gtest.h>

#include "support/copro_harness.h"

namespace {

struct timer_machine : copro_machine {
    timer_machine() : copro_machine(PLAIN_VARIANT) {}
    void set(uint32_t reg, uint32_t value) { mcr(mcr_insn(4, 0, reg, 0), value); }
    uint32_t get(uint32_t reg) { return mrc(mrc_insn(5, 0, reg, 0)); }
    // Runs the clock as an executor would: `cycles` cycles, polling the
    // wheel after each one.
    void advance(uint32_t cycles)
    {
        for (uint32_t i = 0; i < cycles; i++) {
            s->internal_cycles++;
            if (s->event_count)
                poll_events(s);
        }
    }
    bool fiq() const { return s->fiq_line == 0; }
    bool irq() const { return s->irq_line == 0; }
};

TEST(Timer, RegistersAreSharedByBothNumbers)
{
    timer_machine m;
    m.mcr(mcr_insn(4, 0, 7, 0), 0xdeadbeef);
    EXPECT_EQ(m.mrc(mrc_insn(5, 0, 7, 0)), 0xdeadbeefu);
    m.mcr(mcr_insn(5, 0, 7, 0), 3);
    EXPECT_EQ(m.mrc(mrc_insn(4, 0, 7, 0)), 3u);
}

TEST(Timer, ShortAndLongTransfers)
{
    timer_machine m;
    for (uint32_t i = 0; i < 6; i++)
        write_word(m.s, 0x2000 + 4 * i, 10 + i);
    copro_ldc(m.s, ldc_insn(4, 3, true), 0x2000);
    EXPECT_EQ(m.get(3), 14u);  // five words, the fifth stays
    copro_ldc(m.s, ldc_insn(4, 2), 0x2000);
    EXPECT_EQ(m.get(2), 10u);

    copro_stc(m.s, stc_insn(4, 3, true), 0x3000);
    for (uint32_t i = 0; i < 5; i++)
        EXPECT_EQ(read_word(m.s, 0x3000 + 4 * i), 14u);
    EXPECT_EQ(read_word(m.s, 0x3014), 0u);

    copro_ldc(m.s, ldc_insn(5, 3), 0x2000);  // CP5 has no LDC
    EXPECT_TRUE(m.undefined());
}

TEST(Timer, DelaysWaitTheirCycles)
{
    const uint32_t starts[] = {0, 0x7fffff00, 0xffffff80};  // wrap of the signed and unsigned totals
    // The longest delay is spent at once, not a round per cycle.
    for (uint32_t delay : {0x200u, 0xffffffffu}) {
        for (uint32_t start : starts) {
            for (uint32_t cp : {4u, 5u}) {
                timer_machine m;
                m->internal_cycles = start;
                m.set(1, delay);
                copro_cdp(m.s, cdp_insn(cp, 0, 1));
                EXPECT_EQ(m->internal_cycles - start, delay) << std::hex << start << " cp" << cp;
                EXPECT_FALSE(m.undefined());
                EXPECT_EQ(m->next_action & NEXT_NONSEQ, NEXT_NONSEQ);
            }
        }
    }
    timer_machine m;
    copro_cdp(m.s, cdp_insn(4, 0, 0));  // register 0 holds 0: done at once
    EXPECT_EQ(m->internal_cycles, 0u);
    EXPECT_FALSE(m.undefined());
}

TEST(Timer, AssertedInterruptCutsALongDelayShort)
{
    timer_machine m;
    write_word(m.s, 0x18, 0xe25ef004);  // subs pc, lr, #4
    set_cpsr(m.s, MODE_SVC);            // IRQ enabled
    m.set(1, 0xffffffff);
    m.set(2, 0);
    copro_cdp(m.s, cdp_insn(5, 4, 2));  // nothing to release
    m->irq_line = 0;
    m->exception_pending = 1;
    copro_cdp(m.s, cdp_insn(5, 0, 1));
    EXPECT_EQ(m->internal_cycles, 1u);  // one round, then the interrupt
    EXPECT_EQ(m->cur_mode, MODE_IRQ);
}

TEST(Timer, UndefinedOperations)
{
    for (uint32_t insn : {cdp_insn(4, 1, 0), cdp_insn(5, 6, 0), cdp_insn(5, 15, 0)}) {
        timer_machine m;
        copro_cdp(m.s, insn);
        EXPECT_TRUE(m.undefined()) << std::hex << insn;
    }
}

TEST(Timer, CycleTotalIntoARegister)
{
    timer_machine m;
    m->seq_cycles = 40;
    m->nonseq_cycles = 2;
    copro_cdp(m.s, cdp_insn(5, 5, 9));
    EXPECT_EQ(m.get(9), 42u);
}

TEST(Timer, InterruptRequestsRaiseTheirLineAfterTheDelay)
{
    struct {
        uint32_t opc1, delay;
    } cases[] = {{1, 100}, {2, 100}, {1, 1100}, {2, 5000}};
    for (const auto &c : cases) {
        timer_machine m;
        m->seq_cycles = 5000;
        m.set(2, c.delay);
        copro_cdp(m.s, cdp_insn(5, c.opc1, 2));
        m.advance(c.delay - 2);
        EXPECT_FALSE(m.fiq() || m.irq()) << c.delay;
        EXPECT_EQ(m->exception_pending, 0u);
        m.advance(4);
        EXPECT_EQ(c.opc1 == 1 ? m.fiq() : m.irq(), true) << c.delay;
        EXPECT_EQ(m->exception_pending, 1u);
        EXPECT_EQ(m->event_count, 0u);
    }
}

TEST(Timer, OneChainOfHopsServesEveryLongRequest)
{
    timer_machine m;
    m.set(2, 5000);
    m.set(3, 1100);
    for (int i = 0; i < 20; i++)
        copro_cdp(m.s, cdp_insn(5, 2, 2));  // IRQ due at 5000
    m.advance(500);
    copro_cdp(m.s, cdp_insn(5, 1, 3));  // FIQ due at 1600, before the others
    EXPECT_EQ(m->event_count, 1u);
    m.advance(1096);
    EXPECT_FALSE(m.fiq());
    m.advance(8);
    EXPECT_TRUE(m.fiq());
    EXPECT_FALSE(m.irq());
    m.advance(3392);
    EXPECT_FALSE(m.irq());
    m.advance(8);
    EXPECT_TRUE(m.irq());
    EXPECT_EQ(m->event_count, 0u);
}

TEST(Timer, ReleaseCountsOnlyAssertedLines)
{
    timer_machine m;
    copro_cdp(m.s, cdp_insn(5, 3, 0));  // release with nothing asserted
    EXPECT_EQ(m->exception_pending, 0u);

    m.set(2, 10);
    copro_cdp(m.s, cdp_insn(5, 1, 2));
    copro_cdp(m.s, cdp_insn(5, 1, 2));
    copro_cdp(m.s, cdp_insn(5, 2, 2));
    m.advance(12);
    EXPECT_TRUE(m.fiq());
    EXPECT_TRUE(m.irq());
    EXPECT_EQ(m->exception_pending, 2u);

    copro_cdp(m.s, cdp_insn(5, 3, 0));
    EXPECT_FALSE(m.fiq());
    EXPECT_EQ(m->exception_pending, 1u);
    copro_cdp(m.s, cdp_insn(5, 3, 0));
    EXPECT_EQ(m->exception_pending, 1u);
    copro_cdp(m.s, cdp_insn(5, 4, 0));
    EXPECT_FALSE(m.irq());
    EXPECT_EQ(m->exception_pending, 0u);
}

TEST(Timer, ZeroDelayEntersTheVectorAtOnceAsAfterTheInstruction)
{
    for (uint32_t opc1 : {1u, 2u}) {
        timer_machine m;
        write_word(m.s, 0x18, 0xe25ef004);  // subs pc, lr, #4
        write_word(m.s, 0x1c, 0xe25ef004);
        set_cpsr(m.s, MODE_SVC | 0xc0);     // both masked
        m->regs[15] = 0x8008;               // executing the CDP at 0x8000
        copro_cdp(m.s, cdp_insn(5, opc1, 0));
        EXPECT_EQ(m->cur_mode, opc1 == 1 ? MODE_FIQ : MODE_IRQ);
        EXPECT_EQ(m->regs[15], opc1 == 1 ? 0x1cu : 0x18u);
        // The usual return, lr - 4, lands on the instruction after the CDP.
        EXPECT_EQ(m->regs[14] - 4, 0x8004u);
    }
}

} // namespace
