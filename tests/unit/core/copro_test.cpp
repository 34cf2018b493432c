// Coprocessor dispatch with recording test handlers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/core_harness.h"

namespace {

// What the fake unit answers and what it saw. One unit at a time.
struct fake_unit {
    std::vector<uint32_t> replies;  // answered in turn; REPLY_DONE when used up
    std::vector<uint32_t> phases;   // phases of every call
    std::vector<uint32_t> words;    // LDC data words received
    uint32_t next_word = 0x100;     // STC/MRC words handed out
    // Index of the next reply; it stops at the end of the list.
    size_t answered = 0;

    // The phase is recorded before the reply is chosen, so the size of phases already counts the
    // current call.
    uint32_t answer(uint32_t phase)
    {
        phases.push_back(phase);
        return answered < replies.size() ? replies[answered++] : REPLY_DONE;
    }
};

// The handlers are plain functions with no context argument, so the unit and the two variables
// below are global. Each dispatch_machine resets them, so a test must set its replies after
// building the machine.
fake_unit unit;
uint32_t assert_irq_after_calls;  // asserts the IRQ line at this call count (0: never)
cpu_state *unit_state;

// The interrupt arrives while the unit is answering, so the core meets it before its next call to
// the unit.
uint32_t fake_answer(uint32_t phase)
{
    uint32_t reply = unit.answer(phase);
    if (assert_irq_after_calls != 0 && unit.phases.size() == assert_irq_after_calls) {
        // The line is active low: 0 means asserted. The pending count goes up with it, as it does
        // for a timer request.
        unit_state->irq_line = 0;
        unit_state->exception_pending = 1;
    }
    return reply;
}

// The word is stored before the reply is given, so the word answered with REPLY_DONE is counted
// too.
uint32_t fake_ldc(cpu_state *, uint32_t phase, uint32_t, uint32_t data)
{
    if (phase == PHASE_DATA)
        unit.words.push_back(data);
    return fake_answer(phase);
}

// Also serves as the MRC handler, whose value is taken from the first call. In an STC that first
// word is handed out but not stored, so memory starts with the second one.
uint32_t fake_stc(cpu_state *, uint32_t phase, uint32_t, uint32_t *data)
{
    if (phase == PHASE_DATA || phase == PHASE_FIRST)
        *data = unit.next_word++;
    return fake_answer(phase);
}

// Records the value on every call, busy retries included.
uint32_t fake_mcr(cpu_state *, uint32_t phase, uint32_t, uint32_t value)
{
    unit.words.push_back(value);
    return fake_answer(phase);
}

uint32_t fake_cdp(cpu_state *, uint32_t phase, uint32_t) { return fake_answer(phase); }

// A machine with the fake unit on every coprocessor number and filled
// vectors, in supervisor mode with R15 = 0x8008.
struct dispatch_machine : core_machine {
    explicit dispatch_machine(uint32_t properties = CORE_DEFAULT_VARIANT) : core_machine(properties)
    {
        unit = fake_unit{};
        assert_irq_after_calls = 0;
        unit_state = state();
        // Exception entry reads the word at its vector. Each one gets a different word, so a test
        // can tell which vector was read.
        for (uint32_t vector = 0; vector <= VECTOR_FIQ; vector += 4)
            write_words(vector, {0xea000000 + vector});
        for (int cp = 0; cp < COPRO_COUNT; cp++) {
            state()->copro.ldc[cp] = fake_ldc;
            state()->copro.stc[cp] = fake_stc;
            state()->copro.mrc[cp] = fake_stc;
            state()->copro.mcr[cp] = fake_mcr;
            state()->copro.cdp[cp] = fake_cdp;
        }
        set_cpsr(state(), MODE_SVC);
        // R15 runs two instructions ahead, so the coprocessor instruction is at 0x8000 and the
        // next one at 0x8004.
        state()->regs[15] = 0x8008;
        // Cleared last, so flags found later come from the transfer under test.
        state()->next_action = 0;
    }
};

// cp number in bits 8-11; LDC/STC with write-back of base R3.
constexpr uint32_t mcr_p5 = 0xee000510;
// Bit 20 makes the difference between MRC and MCR, and bit 4 between these two and CDP.
constexpr uint32_t mrc_p5 = 0xee100510;
constexpr uint32_t cdp_p5 = 0xee000500;
constexpr uint32_t ldc_p5_wb = 0xed331500;
constexpr uint32_t stc_p5_wb = 0xed231500;

// Replaces the number field, so cp must be below 16: mrc_p5 with 13 becomes 0xee100d10.
uint32_t with_cp(uint32_t instruction, uint32_t cp) { return (instruction & ~0xf00u) | cp << 8; }

}  // namespace

TEST(CoproDispatch, NumberWithoutAUnitIsUndefinedAfterOneCall)
{
    dispatch_machine m;
    unit.replies = {REPLY_CANNOT};
    copro_mcr(m.state(), mcr_p5, 7);
    EXPECT_EQ(unit.phases, std::vector<uint32_t>{PHASE_FIRST});
    EXPECT_EQ(m->cur_mode, MODE_UNDEF);
    // The return address is the instruction after the refused one, R15 - 4.
    EXPECT_EQ(m->regs[14], 0x8004u);
    EXPECT_EQ(m->copro_cycles, 0u);
}

TEST(CoproDispatch, NoHandlersYetMeansUndefined)
{
    core_machine m;  // every coprocessor slot is emptied below
    for (uint32_t vector = 0; vector <= VECTOR_FIQ; vector += 4)
        m.write_words(vector, {0xea000000});
    // Zeroing the table leaves null handler pointers, which the dispatch has to treat as a missing
    // unit and not call.
    std::memset(&m->copro, 0, sizeof m->copro);
    copro_cdp(m.state(), cdp_p5);
    EXPECT_EQ(m->cur_mode, MODE_UNDEF);
}

TEST(CoproDispatch, BusyAnswersCostInternalCycles)
{
    dispatch_machine m;
    // Each busy reply costs one internal cycle and leads to another call with PHASE_BUSY. Three of
    // them give 3 internal cycles, and the finished transfer adds one coprocessor cycle.
    unit.replies = {REPLY_BUSY, REPLY_BUSY, REPLY_BUSY, REPLY_DONE};
    copro_mcr(m.state(), mcr_p5, 0x55);
    EXPECT_EQ(unit.phases, (std::vector<uint32_t>{PHASE_FIRST, PHASE_BUSY, PHASE_BUSY, PHASE_BUSY}));
    EXPECT_EQ(m->internal_cycles, 3u);
    EXPECT_EQ(m->copro_cycles, 1u);
    EXPECT_EQ(m->cur_mode, MODE_SVC);
    EXPECT_EQ(m->next_action, NEXT_NONSEQ);  // ARMv4 and later: the PC is not advanced here
    EXPECT_EQ(m->regs[15], 0x8008u);
}

TEST(CoproDispatch, InterruptDuringTheBusyWaitAbandonsTheInstruction)
{
    dispatch_machine m;
    set_cpsr(m.state(), MODE_USER);  // interrupts enabled
    // Only the first reply matters for the wait. The second answers PHASE_INTERRUPT, which tells
    // the unit to give up, and being busy there neither costs a cycle nor prolongs the wait.
    unit.replies = {REPLY_BUSY, REPLY_BUSY, REPLY_BUSY};
    assert_irq_after_calls = 1;
    EXPECT_EQ(copro_mrc(m.state(), mrc_p5), 0u);
    EXPECT_EQ(unit.phases, (std::vector<uint32_t>{PHASE_FIRST, PHASE_INTERRUPT}));
    EXPECT_EQ(m->internal_cycles, 1u);
    EXPECT_EQ(m->cur_mode, MODE_IRQ);
    EXPECT_EQ(m->copro_cycles, 0u);
}

TEST(CoproDispatch, MrcAnswersTheUnitsValueOrTheFlagsWhenRefused)
{
    dispatch_machine m;
    EXPECT_EQ(copro_mrc(m.state(), mrc_p5), 0x100u);
    EXPECT_EQ(m->copro_cycles, 1u);
    EXPECT_EQ(m->internal_cycles, 1u);

    // On a refusal the caller gets the flag bits of the CPSR, although the fake unit has handed
    // out a word by then.
    set_cpsr(m.state(), 0x68000000 | MODE_SVC);  // Z C Q
    unit.replies = {REPLY_CANNOT};
    EXPECT_EQ(copro_mrc(m.state(), mrc_p5), 0x68000000u);
    EXPECT_EQ(m->cur_mode, MODE_UNDEF);
}

TEST(CoproDispatch, CdpCompletesWithoutCycles)
{
    dispatch_machine m;
    copro_cdp(m.state(), cdp_p5);
    EXPECT_EQ(m->next_action, NEXT_NONSEQ);
    // Unlike MCR and MRC, which are charged for moving a register.
    EXPECT_EQ(m->copro_cycles + m->internal_cycles, 0u);
}

TEST(CoproDispatch, BeforeArmV4TheTransferAdvancesThePc)
{
    dispatch_machine m(0x20);  // ARMv3
    // A global that gives the step of the PC: 0x8008 + 4 = 0x800c. NEXT_PC_ADVANCED then marks
    // that R15 has already moved.
    instruction_size = 4;
    copro_mcr(m.state(), mcr_p5, 1);
    EXPECT_EQ(m->regs[15], 0x800cu);
    EXPECT_EQ(m->next_action, NEXT_NONSEQ | NEXT_PC_ADVANCED);
}

TEST(CoproDispatch, LdcPassesEveryWordAndWritesBackTheBase)
{
    dispatch_machine m;
    m.write_words(0x2000, {11, 22, 33, 44});
    // Deliberately not the address after the last word, which would be 0x200c: the base is taken
    // from this field and not worked out from the number of words.
    m->writeback_base = 0x2010;
    // The first two replies answer PHASE_FIRST and PHASE_TRANSFER, so the last three belong to
    // data words. REPLY_DONE on the third stops the load, and 44 is never passed.
    unit.replies = {REPLY_DONE, REPLY_DONE, REPLY_MORE, REPLY_MORE, REPLY_DONE};
    copro_ldc(m.state(), ldc_p5_wb, 0x2000);
    EXPECT_EQ(unit.phases, (std::vector<uint32_t>{PHASE_FIRST, PHASE_TRANSFER, PHASE_DATA, PHASE_DATA, PHASE_DATA}));
    EXPECT_EQ(unit.words, (std::vector<uint32_t>{11, 22, 33}));
    EXPECT_EQ(m->nonseq_cycles, 3u);
    EXPECT_EQ(m->regs[3], 0x2010u);
    EXPECT_EQ(m->cur_mode, MODE_SVC);
}

TEST(CoproDispatch, StcStoresEveryWordIncludingTheLast)
{
    dispatch_machine m;
    m->writeback_base = 0x3008;
    unit.next_word = 0x500;
    // A store has no PHASE_TRANSFER call, so the second reply already belongs to data. 0x500 goes
    // to PHASE_FIRST and is dropped; 0x501 and 0x502 are stored, the latter even though its reply
    // is REPLY_DONE.
    unit.replies = {REPLY_DONE, REPLY_MORE, REPLY_DONE};
    copro_stc(m.state(), stc_p5_wb, 0x3000);
    EXPECT_EQ(unit.phases, (std::vector<uint32_t>{PHASE_FIRST, PHASE_DATA, PHASE_DATA}));
    EXPECT_EQ(m.word(0x3000), 0x501u);
    EXPECT_EQ(m.word(0x3004), 0x502u);
    EXPECT_EQ(m.word(0x3008), 0u);
    EXPECT_EQ(m->regs[3], 0x3008u);
}

TEST(CoproDispatch, AddressFaultsAreTakenAfterTheTransfer)
{
    struct row {
        const char *what;
        uint32_t properties, mode;
        bool store;
        uint32_t address, refused;
        uint32_t mode_after;
    };
    // 0x4000000 is the first address past the 26-bit range. An address exception enters supervisor
    // mode, so those rows end in the mode they began in and only the PC shows the fault. The
    // refused rows with a fault expect the fault's mode, not MODE_UNDEF, so the fault wins over
    // the refusal.
    const row rows[] = {
        {"LDC above 64 MB without data32", VARIANT_26BIT_ONLY, MODE_SVC26, false, 0x4000000, 0, MODE_SVC26},
        {"STC above 64 MB without data32", VARIANT_26BIT_ONLY, MODE_SVC26, true, 0x4000000, 0, MODE_SVC26},
        {"STC below 32 in a 26-bit mode", CORE_DEFAULT_VARIANT, MODE_SVC26, true, 0x10, 0, MODE_ABORT},
        {"STC below 32 in a 32-bit mode", CORE_DEFAULT_VARIANT, MODE_SVC, true, 0x10, 0, MODE_SVC},
        {"refused LDC with a fault", VARIANT_26BIT_ONLY, MODE_SVC26, false, 0x4000000, 1, MODE_SVC26},
        {"refused STC below 32", CORE_DEFAULT_VARIANT, MODE_SVC26, true, 0x10, 1, MODE_ABORT},
        {"refused LDC", CORE_DEFAULT_VARIANT, MODE_SVC, false, 0x2000, 1, MODE_UNDEF},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        dispatch_machine m(r.properties);
        set_cpsr(m.state(), 0xc0 | r.mode);
        m.write_words(0x4000000, {0x99});
        m->next_action = 0;
        if (r.refused)
            unit.replies = {REPLY_CANNOT};
        if (r.store)
            copro_stc(m.state(), with_cp(stc_p5_wb, 6), r.address);
        else
            copro_ldc(m.state(), with_cp(ldc_p5_wb, 6), r.address);
        // The word still reaches the unit, which shows that the fault does not stop the transfer.
        if (!r.refused && !r.store)
            EXPECT_EQ(unit.words, std::vector<uint32_t>{0x99});
        // 0x100 went to PHASE_FIRST, so the stored word is 0x101.
        if (!r.refused && r.store)
            EXPECT_EQ(m.word(r.address), 0x101u);
        EXPECT_EQ(m->cur_mode, r.mode_after);
        bool faulted = r.mode_after != r.mode && r.mode_after != MODE_UNDEF;
        if (faulted)
            EXPECT_EQ(get_pc(m.state()), r.mode_after == MODE_ABORT ? VECTOR_DATA_ABORT : VECTOR_ADDRESS);
        // Covers the rows whose mode does not change, which the check above leaves out.
        if (r.mode == MODE_SVC26 && r.mode_after == MODE_SVC26)
            EXPECT_EQ(get_pc(m.state()), VECTOR_ADDRESS);
    }
}

TEST(CoproDispatch, XScaleAccessRegisterGuardsCoprocessorsUpTo13)
{
    // The access register reads 0 until a program sets it: 0-13 are refused
    // without a call; 14 and 15 are always reachable.
    for (uint32_t cp : {0u, 5u, 13u, 14u, 15u}) {
        SCOPED_TRACE(cp);
        dispatch_machine m(VARIANT_V5 | VARIANT_V5E | VARIANT_XSCALE);
        for (int n = 0; n < COPRO_COUNT; n++)
            m->copro.mrc[n] = fake_stc;
        uint32_t result = copro_mrc(m.state(), with_cp(mrc_p5, cp));
        bool reachable = cp >= 14;
        EXPECT_EQ(unit.phases.size(), reachable ? 1u : 0u);
        EXPECT_EQ(m->cur_mode, reachable ? MODE_SVC : MODE_UNDEF);
        // 0xea000004 is the word the constructor wrote at the undefined vector, address 4.
        EXPECT_EQ(result, reachable ? 0x100u : 0xea000004u);  // the refusal answers the vector's word
    }
}
