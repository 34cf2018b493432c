// Exception entry: modes, masks, link values, vectors, the stop on an empty
// vector, and the interrupt lines.
#include <gtest/gtest.h>

#include "support/core_harness.h"

namespace {

// Enters exceptions directly, through the interrupt lines or as an undefined instruction, and
// checks the processor state left behind. Except in the case of an offset outside the table, tests
// first fill the vectors with non-zero words, because enter_exception returns the word found at
// the vector and stops the run when it is zero. Each filled word includes its vector offset, so
// the returned value also tells which vector was taken.
constexpr uint32_t handler_word = 0xe1a00000;  // any non-zero word

void fill_vectors(core_machine &m)
{
    for (uint32_t vector = 0; vector <= VECTOR_FIQ; vector += 4)
        m.write_words(vector, {handler_word + vector});
}

// Both R15 values stand for an instruction at 0x8000, since R15 reads 8 ahead in ARM state and 4
// ahead in Thumb state. The undefined and SWI links therefore point at the next instruction,
// 0x8004 or 0x8002, while the abort and interrupt links are the same in both states.
struct entry_row {
    uint32_t vector;
    uint32_t mode;
    bool fiq_masked;
    uint32_t link_arm;    // R15 = 0x8008 at entry
    uint32_t link_thumb;  // R15 = 0x8004 at entry
};

const entry_row entry_rows[] = {
    {VECTOR_RESET, MODE_SVC, true, 0x8008, 0x8004},         {VECTOR_UNDEFINED, MODE_UNDEF, false, 0x8004, 0x8002},
    {VECTOR_SWI, MODE_SVC, false, 0x8004, 0x8002},          {VECTOR_PREFETCH_ABORT, MODE_ABORT, false, 0x8004, 0x8004},
    {VECTOR_DATA_ABORT, MODE_ABORT, false, 0x8008, 0x8008}, {VECTOR_ADDRESS, MODE_SVC26, false, 0x8004, 0x8002},
    {VECTOR_IRQ, MODE_IRQ, false, 0x8004, 0x8004},          {VECTOR_FIQ, MODE_FIQ, true, 0x8004, 0x8004},
};

}  // namespace

TEST(Exceptions, EntryFromUserModeIn32BitProcessor)
{
    for (bool thumb : {false, true}) {
        for (const entry_row &row : entry_rows) {
            SCOPED_TRACE(testing::Message() << "vector " << row.vector << (thumb ? " thumb" : " arm"));
            core_machine m;
            fill_vectors(m);
            cpu_state *s = m.state();
            uint32_t old_cpsr = 0xa8000100 | (thumb ? 0x20 : 0) | MODE_USER;  // N C Q, a rest bit
            set_cpsr(s, old_cpsr);
            s->regs[15] = thumb ? 0x8004 : 0x8008;
            // Set to a non-zero value so that the clearing done by the entry shows.
            s->aborted = 0x10;
            s->prefetch_abort_flag = 0;
            s->next_action = 0;

            EXPECT_EQ(enter_exception(s, row.vector), handler_word + row.vector);
            EXPECT_EQ(s->cur_mode, row.mode);
            EXPECT_EQ(get_spsr(s, row.mode), old_cpsr);
            uint32_t masks = 0x80 | (row.fiq_masked ? 0x40 : 0);
            EXPECT_EQ(get_cpsr(s), (old_cpsr & ~0x3fu) | masks | row.mode);  // T cleared
            EXPECT_EQ(s->regs[14], thumb ? row.link_thumb : row.link_arm);
            EXPECT_EQ(get_pc(s), row.vector);
            EXPECT_NE(s->next_action & NEXT_REFILL, 0u);
            EXPECT_EQ(s->aborted, 0u);
            EXPECT_EQ(s->prefetch_abort_flag, row.vector == VECTOR_PREFETCH_ABORT ? 1u : 0u);
            // The address vector is the one row that enters a 26-bit mode, so it alone changes the
            // width and asks for the other executor.
            EXPECT_EQ(s->run_mode, row.mode == MODE_SVC26 ? RUN_MODE_CHANGE_MODE : RUN_MODE_RUN);
            EXPECT_EQ(s->stop_cause, 0u);
            // The user registers are untouched in their bank.
            EXPECT_EQ(get_mode_reg(s, MODE_USER, 14), 0u);
        }
    }
}

TEST(Exceptions, EntryOnA26BitOnlyProcessorSavesTheStatusInTheLink)
{
    core_machine m(VARIANT_26BIT_ONLY);
    fill_vectors(m);
    cpu_state *s = m.state();
    set_cpsr(s, 0xa0000000 | MODE_USER26);
    // Only the PC part is replaced; the status bits in R15 have to survive, as the link is
    // expected to carry them.
    s->regs[15] = (s->regs[15] & R15_PSR_MASK_26) | 0x8008;
    s->run_mode = RUN_MODE_RUN;  // no width change from here on
    EXPECT_EQ(enter_exception(s, VECTOR_SWI), handler_word + VECTOR_SWI);
    EXPECT_EQ(s->cur_mode, MODE_SVC26);
    // N and C (0xa0000000), the return address 0x8004 and mode 0 for user share the link word.
    EXPECT_EQ(s->regs[14], 0xa0008004u);
    EXPECT_EQ(get_spsr(s, MODE_SVC26), 0xa0000000u);
    EXPECT_EQ(s->regs[15], 0xa800000bu);  // N C I, PC 8, mode 3
    EXPECT_EQ(s->run_mode, RUN_MODE_RUN);

    // The FIQ of a 26-bit processor enters mode 1 with both masks.
    enter_exception(s, VECTOR_FIQ);
    EXPECT_EQ(s->cur_mode, MODE_FIQ26);
    EXPECT_EQ(s->regs[15], 0xac00001du);
}

TEST(Exceptions, TwentySixBitModeOfA32BitProcessorSavesNoStatusBits)
{
    core_machine m;
    fill_vectors(m);
    cpu_state *s = m.state();
    set_cpsr(s, 0xf0000000 | MODE_USER26);
    s->regs[15] = (s->regs[15] & R15_PSR_MASK_26) | 0x8008;
    enter_exception(s, VECTOR_UNDEFINED);
    EXPECT_EQ(s->cur_mode, MODE_UNDEF);
    EXPECT_EQ(s->regs[14], 0x8004u);
    EXPECT_EQ(s->regs[15], VECTOR_UNDEFINED);
    EXPECT_EQ(s->run_mode, RUN_MODE_CHANGE_MODE);
}

TEST(Exceptions, EmptyVectorStopsTheRun)
{
    core_machine m;
    fill_vectors(m);
    cpu_state *s = m.state();
    m.write_words(VECTOR_DATA_ABORT, {0});
    set_cpsr(s, MODE_USER);
    s->regs[15] = 0x8008;
    EXPECT_EQ(enter_exception(s, VECTOR_DATA_ABORT), 0u);
    // The zero word stops the run after the entry is complete, so mode, link and PC already show
    // the abort.
    EXPECT_EQ(s->stop_cause, 5u);
    EXPECT_EQ(s->run_mode, RUN_MODE_STOP);
    EXPECT_EQ(s->cur_mode, MODE_ABORT);  // left as entered
    EXPECT_EQ(s->regs[14], 0x8008u);
    EXPECT_EQ(s->regs[15], VECTOR_DATA_ABORT);
}

TEST(Exceptions, OffsetOutsideTheTableOnlyMovesThePc)
{
    core_machine m;
    cpu_state *s = m.state();
    set_cpsr(s, MODE_USER);
    s->regs[14] = 0x77;
    // 0x20 lies just past the FIQ vector at 0x1c. The run stops here as well, but stop_cause stays
    // 0, unlike the 5 of an empty vector.
    EXPECT_EQ(enter_exception(s, 0x20), 0u);
    EXPECT_EQ(s->regs[15], 0x20u);
    EXPECT_EQ(s->cur_mode, MODE_USER);
    EXPECT_EQ(s->regs[14], 0x77u);
    EXPECT_EQ(s->stop_cause, 0u);
    EXPECT_EQ(s->run_mode, RUN_MODE_STOP);
}

TEST(Exceptions, InterruptLinesInPriorityOrder)
{
    struct row {
        const char *what;
        uint32_t pending, reset, fiq, irq, mask;  // lines active low; mask bit 1 I, bit 0 F
        uint32_t taken;                           // mode entered, 0 for none
    };
    const row rows[] = {
        {"nothing pending", 0, 1, 0, 0, 0, 0},       {"IRQ masked", 1, 1, 1, 0, 2, 0},
        {"FIQ with I set", 1, 1, 0, 1, 2, MODE_FIQ}, {"FIQ masked, IRQ open", 1, 1, 0, 0, 1, MODE_IRQ},
        {"FIQ before IRQ", 2, 1, 0, 0, 0, MODE_FIQ}, {"reset ignores masks", 1, 0, 0, 0, 3, MODE_SVC},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        core_machine m;
        fill_vectors(m);
        cpu_state *s = m.state();
        // The shift by 6 puts mask bit 1 on I (bit 7) and bit 0 on F (bit 6), so mask 2 gives
        // 0x80.
        set_cpsr(s, r.mask << 6 | MODE_USER);
        s->exception_pending = r.pending;
        s->reset_line = r.reset;
        s->fiq_line = r.fiq;
        s->irq_line = r.irq;
        EXPECT_EQ(check_interrupts(s), r.taken ? 1u : 0u);
        EXPECT_EQ(s->cur_mode, r.taken ? r.taken : MODE_USER);
        if (r.taken == MODE_FIQ)
            EXPECT_EQ(s->int_mask, 3u);
    }
}

namespace {

uint32_t controller_word;  // CP13 register 0 as the fake controller reports it

// Answers a read of register 0 with 1 and the shared word; for another register it returns 0 and
// leaves *value untouched.
uint32_t read_controller(cpu_state *, uint32_t reg, uint32_t *value)
{
    if (reg != 0)
        return 0;
    *value = controller_word;
    return 1;
}

}  // namespace

// On XScale the interrupt controller can hold an asserted line off; the
// interrupt then counts as not taken and the program goes on.
TEST(Exceptions, XScaleControllerHoldsInterruptsOff)
{
    struct row {
        const char *what;
        // Control bit 0 lets the FIQ through and bit 1 the IRQ; the lines are active low. With
        // control 2 and both lines asserted, the FIQ that is held off does not block the IRQ.
        uint32_t control, fiq, irq;
        uint32_t taken;
    };
    const row rows[] = {
        {"IRQ held off", 0, 1, 0, 0},
        {"IRQ enabled", 2, 1, 0, MODE_IRQ},
        {"FIQ held off, IRQ enabled", 2, 0, 0, MODE_IRQ},
        {"FIQ enabled", 1, 0, 0, MODE_FIQ},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        core_machine m(VARIANT_V5 | VARIANT_V5E | VARIANT_XSCALE);
        fill_vectors(m);
        cpu_state *s = m.state();
        s->copro.read_reg[13] = read_controller;
        controller_word = r.control;
        set_cpsr(s, MODE_USER);
        s->regs[15] = 0x8008;
        s->next_action = 0;
        s->exception_pending = 1;
        s->fiq_line = r.fiq;
        s->irq_line = r.irq;
        EXPECT_EQ(check_interrupts(s), r.taken ? 1u : 0u);
        EXPECT_EQ(s->cur_mode, r.taken ? r.taken : MODE_USER);
        if (!r.taken) {
            // A direct entry is refused in the same way. An empty vector also returns 0, but here
            // the PC, next_action and run_mode are left alone, so the program can go on.
            EXPECT_EQ(enter_exception(s, r.irq == 0 ? VECTOR_IRQ : VECTOR_FIQ), 0u);
            EXPECT_EQ(s->regs[15], 0x8008u);
            EXPECT_EQ(s->next_action, 0u);
            EXPECT_EQ(s->run_mode, RUN_MODE_RUN);
        }
    }
}

TEST(Exceptions, UndefinedInstructionEntersVectorFour)
{
    core_machine m;
    fill_vectors(m);
    set_cpsr(m.state(), MODE_SVC);
    // This is 8 past an instruction at 0x9000, so the link 0x9004 is the one after it.
    m->regs[15] = 0x9008;
    EXPECT_EQ(undefined_instruction(m.state(), 0xffffffff), handler_word + VECTOR_UNDEFINED);
    EXPECT_EQ(m->cur_mode, MODE_UNDEF);
    EXPECT_EQ(m->regs[14], 0x9004u);
}
