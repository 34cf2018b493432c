// Data-processing instructions: results, flags, shifter carry, R15 operands
// and internal cycles; status-register transfers.
#include "exec_support.h"

namespace {

// Executes one or two hand-encoded ARM words on a fresh core per case, then compares registers,
// flags and internal cycles with literal expectations. Table rows supply the start state and the
// expected end state. Every program is followed by an undefined-instruction marker that ends the
// run, so a test first confirms it stopped there before trusting the results. State that depends
// on the mode, such as the SPSR, is set between starting the core and running it.
struct dp_case {
    const char *text;
    uint32_t insn;
    uint32_t r1, r2, r3;
    // N is 8, Z is 4, C is 2 and V is 1, so 0x6 means zero with carry.
    uint32_t flags_in;  // NZCV
    uint32_t r0;        // expected (r0 starts as 0xdeadbeef)
    uint32_t flags_out;
    uint32_t internal;
};

// C after a subtraction means no borrow: 7-5 ends with 0x2, 5-7 with 0x8. An immediate shift
// amount of 0 encodes lsr #32, asr #32 or rrx; rrx of 3 with C set moves C into bit 31 and bit 0
// into C, giving 0x80000001 and 0xa. Register shifts use only the low byte, so 0x120 shifts by 32,
// and cost one internal cycle. With such a shift, pc as Rm reads 0x800c, and 0x800c + 0x800c is
// 0x10018.
const dp_case dp_cases[] = {
    {"adds 0x3fffffff+1 (no carry possible)", 0xe0910002, 0x3fffffff, 1, 0, 0xf, 0x40000000, 0x0, 0},
    {"adds 0x7fffffff+1 overflows", 0xe0910002, 0x7fffffff, 1, 0, 0, 0x80000000, 0x9, 0},
    {"adds 0xffffffff+1 carries", 0xe0910002, 0xffffffff, 1, 0, 0, 0, 0x6, 0},
    {"subs 5-7 borrows", 0xe0510002, 5, 7, 0, 0, 0xfffffffe, 0x8, 0},
    {"subs 7-5", 0xe0510002, 7, 5, 0, 0, 2, 0x2, 0},
    {"subs 0x80000000-1 overflows", 0xe0510002, 0x80000000, 1, 0, 0, 0x7fffffff, 0x3, 0},
    {"rsbs 5-7", 0xe0710002, 7, 5, 0, 0, 0xfffffffe, 0x8, 0},
    {"adcs 1+2+C", 0xe0b10002, 1, 2, 0, 0x2, 4, 0x0, 0},
    {"sbcs 5-5-!C", 0xe0d10002, 5, 5, 0, 0x0, 0xffffffff, 0x8, 0},
    {"rscs 5-3 with C", 0xe0f10002, 3, 5, 0, 0x2, 2, 0x2, 0},
    {"movs lsl #0 keeps C", 0xe1b00001, 0x80000000, 0, 0, 0x2, 0x80000000, 0xa, 0},
    {"movs lsr #32", 0xe1b00021, 0x80000000, 0, 0, 0, 0, 0x6, 0},
    {"movs asr #32", 0xe1b00041, 0x80000000, 0, 0, 0, 0xffffffff, 0xa, 0},
    {"movs rrx", 0xe1b00061, 3, 0, 0, 0x2, 0x80000001, 0xa, 0},
    {"movs lsl by 0x120 (32)", 0xe1b00211, 1, 0x120, 0, 0, 0, 0x6, 1},
    {"movs lsl by 33", 0xe1b00211, 1, 33, 0, 0x2, 0, 0x4, 1},
    {"movs lsr by 32", 0xe1b00231, 0x80000000, 32, 0, 0, 0, 0x6, 1},
    {"movs asr by 40", 0xe1b00251, 0x80000000, 40, 0, 0, 0xffffffff, 0xa, 1},
    {"movs ror by 32", 0xe1b00271, 0x80000001, 32, 0, 0, 0x80000001, 0xa, 1},
    {"movs ror by 0 keeps C", 0xe1b00271, 5, 0, 0, 0x2, 5, 0x2, 1},
    {"movs ror by 36", 0xe1b00271, 0x18, 36, 0, 0, 0x80000001, 0xa, 1},
    {"ands rotated immediate sets C", 0xe2110102, 0xffffffff, 0, 0, 0, 0x80000000, 0xa, 0},
    {"ands unrotated immediate keeps C", 0xe21100ff, 0x1ff, 0, 0, 0x2, 0xff, 0x2, 0},
    {"eors lsl #4", 0xe0310202, 0xf0, 0x0f, 0, 0, 0, 0x4, 0},
    {"orrs ror #4", 0xe1910262, 0, 0x1f, 0, 0, 0xf0000001, 0xa, 0},
    {"teq equal", 0xe1310002, 9, 9, 0, 0, 0xdeadbeef, 0x4, 0},
    {"cmn 1 + -1", 0xe1710002, 1, 0xffffffff, 0, 0, 0xdeadbeef, 0x6, 0},
    {"cmp equal", 0xe1510002, 4, 4, 0, 0x9, 0xdeadbeef, 0x6, 0},
    {"bics", 0xe1d10002, 0xff, 0x0f, 0, 0, 0xf0, 0x0, 0},
    {"mvns", 0xe1f00001, 0, 0, 0, 0, 0xffffffff, 0x8, 0},
    {"add without S keeps flags", 0xe0810002, 0x7fffffff, 1, 0, 0xf, 0x80000000, 0xf, 0},
    {"add pc, pc with register shift reads +12", 0xe08f031f, 0, 0, 0, 0, 0x10018, 0, 1},
    {"adds pc first, register shift: Rn reads +8", 0xe09f0311, 0, 0, 0, 0, 0x8008, 0, 1},
    {"mov r0, pc reads +8", 0xe1a0000f, 0, 0, 0, 0, 0x8008, 0, 0},
};

TEST(DataProcessing, ResultsFlagsAndCycles)
{
    for (const dp_case &c : dp_cases) {
        SCOPED_TRACE(c.text);
        core_machine m;
        // The counter is compared as a difference, so its starting value does not matter.
        const uint32_t internal = m->internal_cycles;
        // The shift binds tighter than the OR, so flags_in 0x2 becomes 0x20000000, the C bit. The
        // seed in r0 shows that teq, cmn and cmp write no result.
        run_arm(m, {c.insn}, {{0, 0xdeadbeef}, {1, c.r1}, {2, c.r2}, {3, c.r3}}, MODE_SVC | c.flags_in << 28);
        // A failure here leaves the whole test, skipping the remaining rows, while the checks
        // below let them continue.
        ASSERT_TRUE(m.stopped_at_end());
        EXPECT_EQ(m.reg(0), c.r0);
        EXPECT_EQ(flags_of(m), c.flags_out);
        EXPECT_EQ(m->internal_cycles - internal, c.internal);
    }
}

// The writes to R15 are a table of the transfer tests (WritesToR15).

TEST(DataProcessing, CmpWithRdPcCopiesSpsr)
{
    core_machine m;
    m.write_words(CODE, {0xe150f000});  // cmp r0, r0 with Rd = 15 (the "P" form)
    m.write_words(CODE + 4, {SNIPPET_END_WORD});
    m.start(CODE, MODE_SVC);
    // Set after start and before run, which run_arm would do in one call. The saved mode is again
    // SVC with T clear, so the marker is still fetched as an ARM word.
    set_spsr(m.state(), MODE_SVC, MODE_SVC | 0xf0000000);
    m.run();
    ASSERT_TRUE(m.stopped_at_end());
    // Comparing r0 with itself would give 0x6, so 0xf can only come from the SPSR.
    EXPECT_EQ(flags_of(m), 0xfu);
}

struct status_case {
    const char *text;
    uint32_t insn;
    uint32_t cpsr_in, r1;
    // The MSR rows expect the seed 0xdeadbeef, as they must leave r0 alone.
    uint32_t r0;        // expected, for MRS
    uint32_t cpsr_out;  // mode, I, F, T and flags after
};

TEST(StatusRegisters, MrsAndMsr)
{
    // The register form drops T from 0x30, leaving 0x10, while the immediate form keeps it. User
    // mode ignores the control byte, so 0xd3 in r1 leaves mode 0x10.
    const status_case cases[] = {
        {"mrs cpsr reads 0xd3", 0xe10f0000, 0xd3, 0, 0xd3, 0xd3},
        {"mrs cpsr with flags and Q", 0xe10f0000, 0xf80000d3, 0, 0xf80000d3, 0xf80000d3},
        {"msr cpsr_c register clears T", 0xe121f001, 0xd3, 0x30, 0xdeadbeef, 0x10},
        {"msr cpsr_c immediate keeps T", 0xe321f030, 0xd3, 0, 0xdeadbeef, 0x30},
        {"msr cpsr_f in user mode", 0xe128f001, 0x10, 0xf00000d3, 0xdeadbeef, 0xf0000010},
        {"msr cpsr_fc in user mode changes only flags", 0xe129f001, 0x10, 0xf00000d3, 0xdeadbeef, 0xf0000010},
        {"msr with Rd not 15 does nothing", 0xe1290001, 0xd3, 0x10, 0xdeadbeef, 0xd3},
    };
    for (const status_case &c : cases) {
        SCOPED_TRACE(c.text);
        core_machine m;
        m.write_words(CODE, {c.insn, SNIPPET_END_WORD});
        m.start(CODE, c.cpsr_in);
        m->regs[0] = 0xdeadbeef;
        m->regs[1] = c.r1;
        // After a switch to Thumb state the prefetched marker word still
        // ends the run as an undefined instruction.
        if (c.cpsr_out & 0x20)
            m.write_halves(CODE + 4, {SNIPPET_END_THUMB_HALF, SNIPPET_END_THUMB_HALF});
        m.run();
        // Checks the cause alone, so rows ending in ARM and in Thumb state share one assertion.
        ASSERT_EQ(m->stop_cause, 1 + VECTOR_UNDEFINED / 4);
        EXPECT_EQ(m.reg(0), c.r0);
        // The mask keeps NZCV, Q and the control byte; bits 8 to 26 are not compared.
        EXPECT_EQ(m.cpsr() & 0xf80000ff, c.cpsr_out);
    }
}

TEST(StatusRegisters, MrsAndMsrOfTheSpsr)
{
    core_machine m;
    // The value names FIQ mode but goes only to the SPSR, so the core stays in SVC and mrs reads
    // the same banked register. The f and c fields cover every bit set in 0x800000d1.
    run_arm(m, {0xe169f001, 0xe14f0000}, {{1, 0x800000d1}});  // msr spsr_fc, r1; mrs r0, spsr
    ASSERT_TRUE(m.stopped_at_end());
    EXPECT_EQ(m.reg(0), 0x800000d1u);
}

}  // namespace
