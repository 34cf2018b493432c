// Single, halfword, doubleword and block transfers and swaps: addressing,
// write-back, rotation, sign extension, R15, aborts and cycles.
#include "exec_support.h"

namespace {

constexpr uint32_t DATA = 0x10000;

void fill_data(core_machine &m) { m.write_words(DATA, {0x11223344, 0x55667788, 0x8899aabb, 0xfffffffe, 0, 0}); }

struct transfer_case {
    const char *text;
    uint32_t insn;
    uint32_t r0, r1, r2, r3;
    uint32_t out0, out1, out2, out3;
    uint32_t address, word;  // a memory word to check afterwards
    uint32_t internal;
};

const transfer_case transfer_cases[] = {
    {"ldr unaligned rotates", 0xe5910002, 0, DATA, 0, 0, 0x33441122, DATA, 0, 0, DATA, 0x11223344, 1},
    {"ldr r1, [r1], #4 keeps the loaded base", 0xe4911004, 0, DATA, 0, 0, 0, 0x11223344, 0, 0, DATA, 0x11223344, 1},
    {"ldrb scaled register offset", 0xe7d10102, 0, DATA, 1, 0, 0x88, DATA, 1, 0, DATA, 0x11223344, 1},
    {"ldrsb sign-extends", 0xe1d100d1, 0, DATA + 12, 0, 0, 0xffffffff, DATA + 12, 0, 0, DATA, 0x11223344, 1},
    {"ldrsh post-indexed writes back", 0xe0d100f2, 0, DATA + 8, 0, 0, 0xffffaabb, DATA + 10, 0, 0, DATA, 0x11223344, 1},
    {"ldrh negative register offset", 0xe11100b2, 0, DATA + 6, 4, 0, 0x1122, DATA + 6, 4, 0, DATA, 0x11223344, 1},
    {"ldrh register offset", 0xe19100b2, 0, DATA, 4, 0, 0x7788, DATA, 4, 0, DATA, 0x11223344, 1},
    {"ldrsb register offset", 0xe19100d2, 0, DATA, 12, 0, 0xfffffffe, DATA, 12, 0, DATA, 0x11223344, 1},
    {"strh register offset", 0xe18100b2, 0x1234abcd, DATA, 2, 0, 0x1234abcd, DATA, 2, 0, DATA, 0xabcd3344, 0},
    {"str pre-indexed with write-back", 0xe5210004, 0xcafef00d, DATA + 16, 0, 0, 0xcafef00d, DATA + 12, 0, 0, DATA + 12,
     0xcafef00d, 0},
    {"strh post-indexed by register", 0xe08100b2, 0x1234abcd, DATA, 2, 0, 0x1234abcd, DATA + 2, 2, 0, DATA, 0x1122abcd,
     0},
    {"swp unaligned returns the word rotated", 0xe1010092, 0, DATA + 2, 0x99, 0, 0x33441122, DATA + 2, 0x99, 0, DATA,
     0x99, 0},
    {"swpb", 0xe1410092, 0, DATA + 1, 0x1ff, 0, 0x33, DATA + 1, 0x1ff, 0, DATA, 0x1122ff44, 0},
    {"ldrd", 0xe1c120d8, 0, DATA, 0, 0, 0, DATA, 0x8899aabb, 0xfffffffe, DATA, 0x11223344, 2},
    {"ldrd with the base as Rd, no write-back", 0xe1c220d8, 0, 0, DATA, 0, 0, 0, 0x8899aabb, 0xfffffffe, DATA,
     0x11223344, 2},
    {"strd post-indexed", 0xe04120f8, 0, DATA + 16, 1, 2, 0, DATA + 8, 1, 2, DATA + 20, 2, 0},
    {"stmdb r1! with r1 listed stores its new value", 0xe921000f, 1, DATA + 16, 3, 4, 1, DATA, 3, 4, DATA + 4, DATA, 0},
    {"stmia r0!, {r0, r1} stores the old base", 0xe8a00003, DATA, 7, 0, 0, DATA + 8, 7, 0, 0, DATA, DATA, 0},
    {"stmia r1!, {r0, r1} stores the new base", 0xe8a10003, 5, DATA, 0, 0, 5, DATA + 8, 0, 0, DATA + 4, DATA + 8, 0},
    {"ldmia r0!, {r0, r1}: the loaded base wins", 0xe8b00003, DATA, 0, 0, 0, 0x11223344, 0x55667788, 0, 0, DATA,
     0x11223344, 1},
    {"ldmda", 0xe8100006, DATA + 4, 0, 0, 0, DATA + 4, 0x11223344, 0x55667788, 0, DATA, 0x11223344, 1},
    {"ldmib with write-back", 0xe9b1000c, 0, DATA, 0, 0, 0, DATA + 8, 0x55667788, 0x8899aabb, DATA, 0x11223344, 1},
};

// Each case as the first instruction (the loop runs it) and after a NOP
// (the threaded path runs its record).
TEST(Transfers, AddressingWriteBackAndResults)
{
    for (const transfer_case &c : transfer_cases) {
        for (const bool threaded : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.text << (threaded ? " after a nop" : ""));
            core_machine m(ARMV5TE);
            fill_data(m);
            const uint32_t internal = m->internal_cycles;
            std::vector<uint32_t> words{c.insn};
            if (threaded)
                words.insert(words.begin(), 0xe1a00000);
            run_arm(m, words, {{0, c.r0}, {1, c.r1}, {2, c.r2}, {3, c.r3}});
            ASSERT_TRUE(m.stopped_at_end());
            EXPECT_EQ(m.reg(0), c.out0);
            EXPECT_EQ(m.reg(1), c.out1);
            EXPECT_EQ(m.reg(2), c.out2);
            EXPECT_EQ(m.reg(3), c.out3);
            EXPECT_EQ(m.word(c.address), c.word);
            EXPECT_EQ(m->internal_cycles - internal, c.internal);
        }
    }
}

TEST(Transfers, MemoryCycles)
{
    struct {
        const char *text;
        uint32_t insn;
        uint32_t nonseq, seq;
    } cases[] = {
        {"ldr", 0xe5910000, 1, 0},
        {"swp", 0xe1010092, 2, 0},
        {"ldmia of three", 0xe891001c, 1, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        core_machine m(ARMV5TE);
        run_arm(m, {0xe1a00000}, {{1, DATA}});  // settle the pipeline counts with a nop first
        const cycle_counts nop = cycles_of(m);
        core_machine n(ARMV5TE);
        run_arm(n, {c.insn}, {{1, DATA}});
        const cycle_counts with = cycles_of(n);
        EXPECT_EQ(with.nonseq - nop.nonseq, c.nonseq);
        EXPECT_EQ(with.seq - nop.seq, c.seq);
    }
}

// The stored R15 is the instruction's address + 8 from ARMv4 on, + 12 before.
TEST(Transfers, StoredPcByArchitecture)
{
    for (auto [variant, expected] : {std::pair{ARMV4, CODE + 8}, std::pair{ARMV3, CODE + 12}}) {
        core_machine m(variant);
        run_arm(m, {0xe580f000}, {{0, DATA}});  // str pc, [r0]
        ASSERT_TRUE(m.stopped_at_end());
        EXPECT_EQ(m.word(DATA), expected);
    }
}

// Writes to R15 by data processing, loads and pops: where the run goes on,
// in which state and mode. The code at 0x9000 sets R1 to 5 and ends (Thumb
// or ARM, as the write should leave the state).
struct pc_write_case {
    const char *text;
    bool thumb;                  // the code is a Thumb halfword
    uint32_t insn;
    uint32_t spsr;               // SPSR_svc before (0: left alone)
    reg_values regs;
    std::vector<uint32_t> data;  // words at DATA
    bool thumb_after;
    uint32_t mode;               // after
    std::pair<uint32_t, uint32_t> check;  // a register and its value after
};

const pc_write_case pc_writes[] = {
    {"movs pc, lr restores the CPSR, its T bit included",
     false,
     0xe1b0f00e,
     MODE_USER | 0x20 | 0x40000000,
     {{14, 0x9001}},
     {},
     true,
     MODE_USER,
     {1, 5}},
    {"mov pc, lr in Thumb keeps the state and drops bit 0",
     true,
     0x46f7,
     0,
     {{14, 0x9001}},
     {},
     true,
     MODE_SVC,
     {14, 0x9001}},
    {"ldr pc with bit 0 set enters Thumb", false, 0xe590f000, 0, {{0, DATA}}, {0x9001}, true, MODE_SVC, {0, DATA}},
    {"ldmia r0!, {pc} with bit 0 set enters Thumb",
     false,
     0xe8b08000,
     0,
     {{0, DATA}},
     {0x9001},
     true,
     MODE_SVC,
     {0, DATA + 4}},
    {"pop {pc} in Thumb interworks on ARMv5", true, 0xbd00, 0, {{13, DATA}}, {0x9000}, false, MODE_SVC, {13, DATA + 4}},
};

TEST(Transfers, WritesToR15)
{
    for (const pc_write_case &c : pc_writes) {
        SCOPED_TRACE(c.text);
        core_machine m(ARMV5TE);
        uint32_t address = DATA;
        for (uint32_t word : c.data)
            m.write_words(std::exchange(address, address + 4), {word});
        if (c.thumb_after)
            m.write_halves(0x9000, {0x2105, SNIPPET_END_THUMB_HALF});  // movs r1, #5
        else
            m.write_words(0x9000, {0xe3a01005, SNIPPET_END_WORD});  // mov r1, #5
        if (c.thumb)
            m.write_halves(CODE, {static_cast<uint16_t>(c.insn)});
        else
            m.write_words(CODE, {c.insn});
        m.start(CODE, MODE_SVC | (c.thumb ? 0x20 : 0));
        if (c.spsr != 0)
            set_spsr(m.state(), MODE_SVC, c.spsr);
        for (auto [n, value] : c.regs)
            m->regs[n] = value;
        m.run();
        ASSERT_TRUE(m.stopped_at_end());
        EXPECT_EQ(m.end_address(), c.thumb_after ? 0x9002u : 0x9004u);
        EXPECT_EQ((m.cpsr() & 0x20) != 0, c.thumb_after);
        EXPECT_EQ(m.mode(), c.mode);
        EXPECT_EQ(m.reg(1), 5u);
        EXPECT_EQ(m.reg(c.check.first), c.check.second);
    }
}

TEST(Transfers, UserModeLoadRestoresPrivilege)
{
    core_machine m(ARMV5TE);
    fill_data(m);
    run_arm(m, {0xe4b10004}, {{1, DATA}});  // ldrt r0, [r1], #4
    ASSERT_TRUE(m.stopped_at_end());
    EXPECT_EQ(m.reg(0), 0x11223344u);
    EXPECT_EQ(m.reg(1), DATA + 4);
    EXPECT_EQ(m->privileged, 1u);
}

// Encodings of LDRD/STRD that are undefined: the run stops at the
// instruction itself (the undefined vector is empty).
TEST(Transfers, DoublewordEncodingFaults)
{
    struct {
        const char *text;
        uint32_t insn;
    } cases[] = {
        {"odd Rd", 0xe1c010d8},           {"write-back into Rd", 0xe1e220d8}, {"ldrd into r14/r15", 0xe1c0e0d0},
        {"strd based on pc", 0xe1cf20f8}, {"misaligned", 0xe1c120d0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        core_machine m(ARMV5TE);
        run_arm(m, {c.insn}, {{0, DATA}, {1, DATA + 4}, {2, DATA}});
        EXPECT_EQ(m->stop_cause, 1 + VECTOR_UNDEFINED / 4);
        EXPECT_EQ(m.end_address(), CODE);
    }
}

// On XScale a misaligned doubleword is a data abort; an odd Rd stays undefined.
TEST(Transfers, XScaleDoublewordFaults)
{
    core_machine m(XSCALE);
    run_arm(m, {0xe1c120d0}, {{1, DATA + 4}});
    EXPECT_EQ(m->stop_cause, 1 + VECTOR_DATA_ABORT / 4);
    core_machine n(XSCALE);
    run_arm(n, {0xe1c010d8}, {{0, DATA}});
    EXPECT_EQ(n->stop_cause, 1 + VECTOR_UNDEFINED / 4);
    core_machine x(XSCALE);
    x.write_words(DATA, {1, 2});
    run_arm(x, {0xe1e120d8}, {{1, DATA - 8}});  // ldrd r2, r3, [r1, #8]!
    ASSERT_TRUE(x.stopped_at_end());
    EXPECT_EQ(x.reg(2), 1u);
    EXPECT_EQ(x.reg(3), 2u);
    EXPECT_EQ(x.reg(1), DATA);
}

TEST(BlockTransfers, LoadWithPcAndSRestoresTheCpsr)
{
    core_machine m(ARMV5TE);
    m.write_words(DATA, {42, 0x9000});
    m.write_words(0x9000, {SNIPPET_END_WORD});
    m.write_words(CODE, {0xe8fd8001});  // ldmfd sp!, {r0, pc}^
    m.start(CODE, MODE_SVC);
    set_spsr(m.state(), MODE_SVC, MODE_USER | 0x80000000);
    m->regs[13] = DATA;
    m.run();
    ASSERT_TRUE(m.stopped_at_end());
    EXPECT_EQ(m.mode(), MODE_USER);
    EXPECT_EQ(flags_of(m), 0x8u);
    EXPECT_EQ(m.reg(0), 42u);
    EXPECT_EQ(get_mode_reg(m.state(), MODE_SVC, 13), DATA + 8);
}

TEST(BlockTransfers, UserBankStoreFromFiqMode)
{
    core_machine m(ARMV5TE);
    m.start(CODE, MODE_USER);
    for (uint32_t r = 8; r <= 14; r++)
        m->regs[r] = 0x100 + r;  // user values
    m.write_words(CODE, {0xe8c07f00, SNIPPET_END_WORD});  // stmia r0, {r8-r14}^
    m.start(CODE, MODE_FIQ);
    for (uint32_t r = 8; r <= 14; r++)
        m->regs[r] = 0x200 + r;  // FIQ values
    m->regs[0] = DATA;
    m.run();
    ASSERT_TRUE(m.stopped_at_end());
    for (uint32_t r = 8; r <= 14; r++) {
        EXPECT_EQ(m.word(DATA + 4 * (r - 8)), 0x100 + r);
        if (r < 14)  // R14 of the FIQ mode holds the return address of the end marker
            EXPECT_EQ(get_mode_reg(m.state(), MODE_FIQ, r), 0x200 + r);
    }
}

TEST(BlockTransfers, UserBankLoadIntoSupervisorMode)
{
    core_machine m(ARMV5TE);
    m.write_words(DATA, {0x1111, 0x2222});
    run_arm(m, {0xe8d06000}, {{0, DATA}, {13, 0xaaaa}, {14, 0xbbbb}});  // ldmia r0, {r13, r14}^
    ASSERT_TRUE(m.stopped_at_end());
    EXPECT_EQ(get_mode_reg(m.state(), MODE_USER, 13), 0x1111u);
    EXPECT_EQ(get_mode_reg(m.state(), MODE_USER, 14), 0x2222u);
    EXPECT_EQ(get_mode_reg(m.state(), MODE_SVC, 13), 0xaaaau);
}

// An external abort during a block transfer: every access is still made,
// no register is loaded after it, the base ends as the write-back value and
// the data abort is taken at the end.
TEST(BlockTransfers, ExternalAbort)
{
    core_machine m(ARMV5TE);
    fill_data(m);
    m.write_words(CODE, {0xe8b00006});  // ldmia r0!, {r1, r2}
    m.start(CODE, MODE_SVC);
    m->regs[0] = DATA;
    m->regs[1] = m->regs[2] = 0x77;
    m->abort_line = 1;
    const uint32_t nonseq = m->nonseq_cycles, seq = m->seq_cycles;
    m.run();
    EXPECT_EQ(m->stop_cause, 1 + VECTOR_DATA_ABORT / 4);
    EXPECT_EQ(get_mode_reg(m.state(), MODE_SVC, 0), DATA + 8);
    EXPECT_EQ(get_mode_reg(m.state(), MODE_SVC, 1), 0x77u);
    EXPECT_EQ(get_mode_reg(m.state(), MODE_SVC, 2), 0x77u);
    EXPECT_EQ(get_mode_reg(m.state(), MODE_ABORT, 14), CODE + 8);
    // Both accesses were made (the harness resumes without counting fetches).
    EXPECT_EQ(m->nonseq_cycles - nonseq, 1u);
    EXPECT_EQ(m->seq_cycles - seq, 1u);
}

TEST(BlockTransfers, ExternalAbortOnSwap)
{
    core_machine m(ARMV5TE);
    fill_data(m);
    m.write_words(CODE, {0xe1010092});  // swp r0, r2, [r1]
    m.start(CODE, MODE_SVC);
    m->regs[1] = DATA;
    m->regs[2] = 5;
    m->abort_line = 1;
    m.run();
    EXPECT_EQ(m->stop_cause, 1 + VECTOR_DATA_ABORT / 4);
    EXPECT_EQ(get_mode_reg(m.state(), MODE_SVC, 0), 0x11223344u);
}

}  // namespace
