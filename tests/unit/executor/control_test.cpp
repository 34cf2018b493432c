// The executor loop and control transfers: conditions, the unconditional
// space, branches and interworking, SWI, breakpoints, coprocessor refusal,
// interrupts, the prefetched pipeline and single steps.
#include "sim/arm/condition.h"
#include "sim/arm/xscale_cp15.h"
#include "sim/arm/xscale_debug.h"

#include "exec_support.h"

using poll_hook_fn = void (*)(int);
extern poll_hook_fn poll_hook;

namespace {

constexpr uint32_t MOV_R0_1 = 0xe3a00001;
constexpr uint32_t MOV_R0_2 = 0xe3a00002;

void ignore_poll(int) {}

TEST(Conditions, PassOrSkip)
{
    struct {
        uint32_t insn, nzcv;
        bool passes;
    } cases[] = {
        {0x03a00001, 0x4, true},  {0x03a00001, 0x0, false},  // eq
        {0x13a00001, 0x4, false}, {0x83a00001, 0x2, true},   // ne, hi
        {0x83a00001, 0x6, false}, {0x93a00001, 0x6, true},   // hi with Z, ls
        {0xa3a00001, 0x9, true},  {0xb3a00001, 0x8, true},   // ge N=V, lt N!=V
        {0xc3a00001, 0xd, false}, {0xd3a00001, 0x1, true},   // gt with Z, le N!=V
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.insn << " flags " << c.nzcv);
        core_machine m;
        const uint32_t count = m->insn_count;
        run_arm(m, {c.insn}, {{0, 0}}, MODE_SVC | c.nzcv << 28);
        ASSERT_TRUE(m.stopped_at_end());
        EXPECT_EQ(m.reg(0), c.passes ? 1u : 0u);
        EXPECT_EQ(m->insn_count - count, 2u);  // a skipped instruction still counts
    }
}

// Every condition against every flag setting, on instructions that the
// threaded path reaches (not the first): B, MOV and LDR, whose records
// test the condition each in their own way.
TEST(Conditions, EveryConditionOnTheThreadedPath)
{
    for (uint32_t cond = 0; cond < 15; cond++) {
        for (uint32_t nzcv = 0; nzcv < 16; nzcv++) {
            SCOPED_TRACE(testing::Message() << "cond " << cond << " flags " << nzcv);
            const bool passes = arm_condition::passes(cond, nzcv);
            core_machine m;
            m.write_words(0x10000, {0x1234});
            run_arm(m,
                    {0xe3a01000,                  // MOV r1, #0
                     cond << 28 | 0x0a000000,     // B<cond> to the next but one
                     0xe3a01001,                  // MOV r1, #1
                     cond << 28 | 0x03a02001,     // MOV<cond> r2, #1
                     cond << 28 | 0x05945000},    // LDR<cond> r5, [r4]
                    {{2, 0}, {4, 0x10000}, {5, 0}}, MODE_SVC | nzcv << 28);
            ASSERT_TRUE(m.stopped_at_end());
            EXPECT_EQ(m.reg(1), passes ? 0u : 1u);
            EXPECT_EQ(m.reg(2), passes ? 1u : 0u);
            EXPECT_EQ(m.reg(5), passes ? 0x1234u : 0u);
        }
    }
}

// Condition 15 never executes before ARMv5, not even BLX or PLD.
TEST(Conditions, UnconditionalSpace)
{
    core_machine v4(ARMV4);
    run_arm(v4, {0xfa000000, 0xf5d0f000, 0xf7f000f0, MOV_R0_1}, {{0, 0}});
    ASSERT_TRUE(v4.stopped_at_end());
    EXPECT_EQ(v4.reg(0), 1u);

    core_machine pld(ARMV5TE);
    run_arm(pld, {0xf5d0f000, MOV_R0_1}, {{0, 0x10000}});
    ASSERT_TRUE(pld.stopped_at_end());
    EXPECT_EQ(pld.reg(0), 1u);

    core_machine undefined(ARMV5TE);
    run_arm(undefined, {0xf7f000f0, MOV_R0_1});
    EXPECT_EQ(undefined->stop_cause, 1 + VECTOR_UNDEFINED / 4);
    EXPECT_EQ(undefined.end_address(), CODE);
}

TEST(Branches, ExchangeByBitZero)
{
    // bx r0 to an odd address enters Thumb state; to A + 2 stays in ARM.
    core_machine t;
    t.write_halves(0x9000, {0x2107, SNIPPET_END_THUMB_HALF});  // movs r1, #7
    run_arm(t, {0xe12fff10}, {{0, 0x9001}});
    ASSERT_TRUE(t.stopped_at_end());
    EXPECT_EQ(t.reg(1), 7u);

    core_machine a;
    a.write_words(0x9000, {0xe3a01007, SNIPPET_END_WORD});  // mov r1, #7
    run_arm(a, {0xe12fff10}, {{0, 0x9002}});
    ASSERT_TRUE(a.stopped_at_end());
    EXPECT_EQ(a.end_address(), 0x9004u);
    EXPECT_EQ(a.reg(1), 7u);
}

// BL and BLX in both states: where the branch lands, the state there and
// the link. A Thumb BL or BLX pair runs as one instruction, its halfword
// order following the byte order.
struct link_case {
    const char *text;
    uint32_t variant;
    bool big_endian;
    bool thumb;                  // the code is Thumb halfwords
    std::vector<uint32_t> code;  // at CODE, followed by the end marker
    uint32_t target;             // an end marker of the other kind is placed here (0: none)
    uint32_t r0, r14;            // before
    uint32_t end, lr;            // where the run ended, R14 after
    bool thumb_after;
    uint32_t executed;           // instructions counted, the end marker included (0: not checked)
};

const link_case link_cases[] = {
    {"bl .+8 skips the next instruction",
     ARMV5TE,
     false,
     false,
     {0xeb000000, MOV_R0_2},
     0,
     0,
     0,
     CODE + 8,
     CODE + 4,
     false,
     2},
    {"blx r0 to Thumb", ARMV5TE, false, false, {0xe12fff30}, 0x9000, 0x9001, 0, 0x9000, CODE + 4, true, 0},
    {"blx immediate with H set to Thumb",
     ARMV5TE,
     false,
     false,
     {0xfb000000},
     CODE + 10,
     0,
     0,
     CODE + 10,
     CODE + 4,
     true,
     0},
    {"Thumb bl pair", ARMV5TE, false, true, {0xf000, 0xf800}, 0, 0, 0, CODE + 4, (CODE + 4) | 1, true, 2},
    {"Thumb bl pair big-endian", ARMV5TE, true, true, {0xf000, 0xf800}, 0, 0, 0, CODE + 4, (CODE + 4) | 1, true, 2},
    {"Thumb bl suffix alone branches by lr",
     ARMV5TE,
     false,
     true,
     {0xf800},
     0x9000,
     0,
     0x9000,
     0x9000,
     (CODE + 2) | 1,
     true,
     0},
    {"Thumb blx pair to ARM",
     ARMV5TE,
     false,
     true,
     {0xf000, 0xe802},
     CODE + 8,
     0,
     0,
     CODE + 8,
     (CODE + 4) | 1,
     false,
     0},
    {"Thumb blx lr to ARM", ARMV5TE, false, true, {0x47f0}, 0x9000, 0, 0x9000, 0x9000, CODE + 3, false, 0},
};

TEST(Branches, LinkInBothStates)
{
    for (const link_case &c : link_cases) {
        SCOPED_TRACE(c.text);
        core_machine m(c.variant, c.big_endian);
        // The target's end marker is of the state the branch enters.
        if (c.target != 0 && c.thumb_after)
            m.write_halves(c.target, {SNIPPET_END_THUMB_HALF});
        else if (c.target != 0)
            m.write_words(c.target, {SNIPPET_END_WORD});
        const reg_values regs = {{0, c.r0}, {14, c.r14}};
        core_run_result r;
        if (c.thumb)
            r = run_thumb(m, std::vector<uint16_t>(c.code.begin(), c.code.end()), regs);
        else
            r = run_arm(m, c.code, regs);
        ASSERT_TRUE(m.stopped_at_end());
        EXPECT_EQ(m.end_address(), c.end);
        EXPECT_EQ(m.reg(14), c.lr);
        EXPECT_EQ((m.cpsr() & 0x20) != 0, c.thumb_after);
        EXPECT_EQ(m.reg(0), c.r0);  // nothing skipped ran
        if (c.executed != 0)
            EXPECT_EQ(r.executed, c.executed);
    }
}

// BX exists on every variant; BLX register needs ARMv5.
TEST(Branches, LinkAndExchangeNeedsArmV5)
{
    core_machine m(ARMV4);
    run_arm(m, {0xe12fff30, MOV_R0_1}, {{0, 0}});
    ASSERT_TRUE(m.stopped_at_end());
    EXPECT_EQ(m.reg(0), 1u);
}

// An SWI the monitor does not take enters the SWI vector (here empty).
TEST(Exceptions, SoftwareInterrupt)
{
    core_machine m;
    run_arm(m, {0xef123456}, {}, MODE_USER);
    EXPECT_EQ(m->stop_cause, 1 + VECTOR_SWI / 4);
    EXPECT_EQ(m->cur_mode, MODE_SVC);
    EXPECT_EQ(m->regs[14], CODE + 4);
}

// A BKPT that the XScale debug unit takes resumes with the next
// instruction: the one after the breakpoint is not skipped.
TEST(Exceptions, BreakpointResumesAtTheNextInstruction)
{
    core_machine m(XSCALE);
    xscale_cp14_write(m.state(), 10, 0x80000000);  // DCSR: global debug on
    m.write_words(CODE, {0xe1200070, MOV_R0_1, SNIPPET_END_WORD});
    m.start(CODE);
    m->regs[0] = 0;
    vector8_written = 1;
    m.run();
    ASSERT_TRUE(m.stopped_at_end());
    EXPECT_EQ(m.reg(0), 1u);
}

// The monitor takes the pattern as its breakpoint.
TEST(Exceptions, BreakpointPatternStopsAsBreakpoint)
{
    core_machine m;
    run_arm(m, {0xe7ffdefe});
    EXPECT_EQ(m->stop_cause, STOP_CAUSE_BREAKPOINT);
}

// A refused MRC into R14 must not overwrite the link register that the
// undefined-instruction entry has just set.
TEST(Exceptions, RefusedMrcKeepsTheHandlersLink)
{
    core_machine m(ARMV5TE);
    m.write_words(VECTOR_UNDEFINED, {0xef180000});  // the handler ends with the monitor's breakpoint
    run_arm(m, {0xee10e710});                       // mrc p7, 0, lr, c0, c0, 0
    EXPECT_EQ(m->stop_cause, STOP_CAUSE_BREAKPOINT);
    EXPECT_EQ(get_mode_reg(m.state(), MODE_UNDEF, 14), CODE + 4);
}

TEST(Interrupts, FiqBeforeTheInstruction)
{
    core_machine m;
    m->fiq_line = 0;
    m->irq_line = 0;
    m->exception_pending = 2;
    const core_run_result r = run_arm(m, {MOV_R0_1}, {{0, 0}}, MODE_SVC);
    EXPECT_EQ(m->stop_cause, 1 + VECTOR_FIQ / 4);
    EXPECT_EQ(r.executed, 0u);
    EXPECT_EQ(get_mode_reg(m.state(), MODE_FIQ, 14), CODE + 4);
    EXPECT_EQ(get_mode_reg(m.state(), MODE_SVC, 0), 0u);

    core_machine irq;
    irq->fiq_line = 0;
    irq->irq_line = 0;
    irq->exception_pending = 2;
    run_arm(irq, {MOV_R0_1}, {}, MODE_SVC | 0x40);  // F set, I clear
    EXPECT_EQ(irq->stop_cause, 1 + VECTOR_IRQ / 4);
}

// An interrupt line held asserted while the CPSR masks it is taken at the
// boundary right after the instruction that clears the mask (MSR, an
// exception return by MOVS or LDM ^, TEQP in 26-bit code), before the next
// one runs, on the threaded path and in the checked loop alike. The vectors
// are empty, so the entry stops the run with the link of the instruction
// not run. Thumb: a return into Thumb code, and Thumb code running with the
// line masked before it branches to ARM code that unmasks it.
TEST(Interrupts, MaskedLineTakenRightAfterTheUnmasking)
{
    constexpr uint16_t thumb_movs_r2_1 = 0x2201;
    struct row {
        const char *name;
        uint32_t variant;
        bool fiq;
        uint32_t cpsr;
        std::vector<uint32_t> arm;           // at CODE
        std::vector<uint16_t> thumb;         // at CODE, or after the ARM words
        uint32_t stopped_at;                 // offset of the instruction not run
        uint32_t r0;                         // what ran before
    } rows[] = {
        {"msr I",
         ARMV5TE,
         false,
         MODE_SVC | 0x80,
         {MOV_R0_1, 0xe2800001, 0xe10f1000, 0xe3c11080, 0xe121f001, 0xe3a02001},
         {},
         0x14,
         2},
        {"msr F",
         ARMV5TE,
         true,
         MODE_SVC | 0x40,
         {MOV_R0_1, 0xe2800001, 0xe10f1000, 0xe3c11040, 0xe121f001, 0xe3a02001},
         {},
         0x14,
         2},
        // mov r1, #0x13; msr spsr_c, r1; add lr, pc, #4; movs pc, lr; mov r3, #1; mov r2, #1
        {"movs pc, lr",
         ARMV5TE,
         false,
         MODE_SVC | 0x80,
         {MOV_R0_1, 0xe3a01013, 0xe161f001, 0xe28fe004, 0xe1b0f00e, 0xe3a03001, 0xe3a02001},
         {},
         0x18,
         1},
        // mov r1, #0x13; msr spsr_c, r1; add r0, pc, #8; str r0, [sp]; ldmia sp, {pc}^
        {"ldm ^",
         ARMV5TE,
         false,
         MODE_SVC | 0x80,
         {0xe3a01013, 0xe161f001, 0xe28f0008, 0xe58d0000, 0xe8dd8000, 0xe3a03001, 0xe3a02001},
         {},
         0x18,
         CODE + 0x18},
        // mov r1, #3; teqp r1, #0
        {"teqp", ARMV2_26, false, MODE_SVC26 | 0x80, {MOV_R0_1, 0xe3a01003, 0xe331f000, 0xe3a02001}, {}, 0xc, 1},
        // add lr, pc, #8; orr lr, lr, #3; movs pc, lr
        {"movs pc, lr 26",
         ARMV2_26,
         false,
         MODE_SVC26 | 0x80,
         {MOV_R0_1, 0xe28fe008, 0xe38ee003, 0xe1b0f00e, 0xe3a03001, 0xe3a02001},
         {},
         0x14,
         1},
        // mov r1, #0x33 (SVC, Thumb); msr spsr_c, r1; add lr, pc, #4; movs pc, lr
        {"movs pc, lr into Thumb",
         ARMV5TE,
         false,
         MODE_SVC | 0x80,
         {MOV_R0_1, 0xe3a01033, 0xe161f001, 0xe28fe004, 0xe1b0f00e, 0xe3a03001},
         {thumb_movs_r2_1},
         0x18,
         1},
        // Thumb: movs r0, #1; adds r0, #1; bx r4 (ARM at CODE + 0x10); nop; then ARM: mrs, bic, msr, mov r2
        {"thumb then msr",
         ARMV5TE,
         false,
         MODE_SVC | 0x80 | 0x20,
         {},
         {0x2001, 0x3001, 0x4720, 0x46c0, 0x46c0, 0x46c0, 0x46c0, 0x46c0, 0x1000, 0xe10f, 0x1080, 0xe3c1, 0xf001,
          0xe121, 0x2001, 0xe3a0},
         0x1c,
         2},
    };
    for (const row &r : rows) {
        for (const bool checked : {false, true}) {
            SCOPED_TRACE(testing::Message() << r.name << (checked ? " (checked loop)" : " (threaded)"));
            core_machine m(r.variant);
            uint32_t address = CODE;
            for (uint32_t word : r.arm)
                m.write_words(std::exchange(address, address + 4), {word});
            for (uint16_t half : r.thumb)
                m.write_halves(std::exchange(address, address + 2), {half});
            m.write_words(address, {SNIPPET_END_WORD});
            if (!r.arm.empty() && !r.thumb.empty())
                m.write_halves(address, {SNIPPET_END_THUMB_HALF});
            (r.fiq ? m->fiq_line : m->irq_line) = 0;
            m->exception_pending = 1;
            poll_hook = checked ? ignore_poll : nullptr;
            start_and_run(m, {{4, CODE + 0x10}, {13, 0x20000}}, r.cpsr);
            poll_hook = nullptr;
            const uint32_t vector = r.fiq ? VECTOR_FIQ : VECTOR_IRQ;
            EXPECT_EQ(m->stop_cause, 1 + vector / 4);
            const bool r26 = r.variant == ARMV2_26;
            const uint32_t mode = r26 ? (r.fiq ? MODE_FIQ26 : MODE_IRQ26) : (r.fiq ? MODE_FIQ : MODE_IRQ);
            EXPECT_EQ(get_mode_reg(m.state(), mode, 14) & (r26 ? 0x03fffffcu : ~0u), CODE + r.stopped_at + 4);
            EXPECT_EQ(get_mode_reg(m.state(), MODE_SVC, 0), r.r0);
            EXPECT_EQ(get_mode_reg(m.state(), MODE_SVC, 2), 0u);
            EXPECT_EQ(get_mode_reg(m.state(), MODE_SVC, 3), 0u);
        }
    }
}

// A store into the two words already fetched does not change what runs
// next: the pipeline holds the old words.
TEST(Pipeline, StalePrefetchedWords)
{
    core_machine m;
    run_arm(m, {0xe5821000, MOV_R0_1}, {{1, MOV_R0_2}, {2, CODE + 4}});  // str r1, [r2]
    ASSERT_TRUE(m.stopped_at_end());
    EXPECT_EQ(m.reg(0), 1u);
    EXPECT_EQ(m.word(CODE + 4), MOV_R0_2);
}

TEST(Pipeline, SingleStepExecutesOneInstruction)
{
    core_machine m;
    m.write_words(CODE, {MOV_R0_1, MOV_R0_2, SNIPPET_END_WORD});
    m.start(CODE);
    m->regs[0] = 0;
    const core_run_result r = m.step();
    EXPECT_EQ(r.executed, 1u);
    EXPECT_EQ(r.pc, CODE + 4);
    EXPECT_EQ(m->regs[0], 1u);
    EXPECT_EQ(m->run_mode, RUN_MODE_STOP);
    m.run();
    EXPECT_TRUE(m.stopped_at_end());
    EXPECT_EQ(m.reg(0), 2u);
}

// XScale instruction breakpoints are looked at only for conditional
// instructions: an AL instruction at the breakpoint address runs without a
// debug entry; an EQ one records the entry (method 1 in DCSR bits 4-2) and
// stops the run as a breakpoint after it was decided by its condition.
TEST(XScaleSteps, InstructionBreakpointsOnlyForConditionalInstructions)
{
    for (auto [insn, reported] : {std::pair{0xe3a00001u, false}, std::pair{0x03a00001u, true}}) {
        SCOPED_TRACE(testing::Message() << std::hex << insn);
        core_machine m(XSCALE);
        xscale_cp14_write(m.state(), 10, 0x80000000);       // DCSR: global debug on
        xscale_cp15_write(m.state(), 14, 0, 8, CODE | 1);   // IBCR0 at CODE, enabled
        run_arm(m, {insn}, {{0, 0}});
        uint32_t dcsr = 0;
        m->copro.read_reg[14](m.state(), 10, &dcsr);
        EXPECT_EQ((dcsr >> 2) & 7, reported ? 1u : 0u);
        if (reported) {
            EXPECT_EQ(m->stop_cause, STOP_CAUSE_BREAKPOINT);
            EXPECT_EQ(m->regs[0], 0u);  // EQ failed
        } else {
            ASSERT_TRUE(m.stopped_at_end());
            EXPECT_EQ(m.reg(0), 1u);
        }
    }
}

}  // namespace
