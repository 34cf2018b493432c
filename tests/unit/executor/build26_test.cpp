// What the 26-bit build does differently: R15 with the status bits as an
// operand and return address, status writes through R15, and the address
// checks of a 26-bit data space.
#include "exec_support.h"

namespace {

// Runs single instructions or short snippets on a simulated ARM machine and compares the outcome
// with tables of expected values. For each row a new machine of the wanted variant is built,
// memory is filled where the row needs it, and run_arm then sets the registers and CPSR and runs
// the code, so memory must be ready before that call. Results are read back as registers, mode,
// flags, a memory word, printed text, or the cause and address of the stop. The stop cause for an
// exception is 1 plus its vector's word number, so a vector at 0x14 gives 6.
constexpr uint32_t SVC26 = MODE_SVC26;

TEST(Build26, R15AsOperandCarriesTheStatus)
{
    struct {
        const char *text;
        // The bl lands at CODE + 8 and so skips mov r0, #1; the mov r1, lr there makes the link
        // visible in r1.
        std::vector<uint32_t> code;
        uint32_t reg, expected;
    } cases[] = {
        {"mov r0, pc: status image merged", {0xe1a0000f}, 0, 0x80000000 | (CODE + 8) | 3},
        {"add r0, pc, #0: first operand masked", {0xe28f0000}, 0, CODE + 8},
        {"bl saves the status with the link", {0xeb000000, 0xe3a00001, 0xe1a0100e}, 1, 0x80000000 | (CODE + 4) | 3},
        {"str pc before ARMv4 stores + 12 with the status", {0xe580f000, 0xe5901000}, 1, 0x80000000 | (CODE + 12) | 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        core_machine m(ARMV2_26);
        // N is set beforehand so that the status shows up in the result: bit 31 for N and 3 in the
        // low bits for supervisor mode. R0 is the scratch address through which the str case reads
        // its word back.
        run_arm(m, c.code, {{0, 0x10000}}, SVC26 | 0x80000000);
        ASSERT_TRUE(m.stopped_at_end());
        EXPECT_EQ(m.reg(c.reg), c.expected);
    }
}

TEST(Build26, StatusWritesThroughR15)
{
    struct {
        const char *text;
        uint32_t insn;
        uint32_t cpsr;
        uint32_t r1, lr;
        // The flags are NZCV as a four-bit number. In the first row r1 is 0x20000000, whose bit 29
        // is C, hence 0x2, and whose low bits 0 select user mode.
        uint32_t mode, flags, end;
    } cases[] = {
        {"teqp in supervisor mode sets flags and mode", 0xe331f000, SVC26, 0x20000000, 0, MODE_USER26, 0x2, CODE + 4},
        {"teqp in user mode sets only the flags", 0xe331f000, MODE_USER26, 0x20000003, 0, MODE_USER26, 0x2, CODE + 4},
        {"movs pc, lr returns to user mode", 0xe1b0f00e, SVC26, 0, 0x80009000, MODE_USER26, 0x8, 0x9000},
        {"movs pc, lr in user mode changes only the flags", 0xe1b0f00e, MODE_USER26, 0, 0x8c009003, MODE_USER26, 0x8,
         0x9000},
        {"mov pc, lr keeps the status", 0xe1a0f00e, SVC26 | 0x40000000, 0, 0x80009000, SVC26, 0x4, 0x9000},
        {"ldm with pc does not restore the status", 0xe8908002, SVC26, 0, 0, SVC26, 0x0, 0x9000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        core_machine m(ARMV2_26);
        // The end marker for the rows that branch to 0x9000; the teqp rows run on to CODE + 4
        // instead.
        m.write_words(0x9000, {SNIPPET_END_WORD});
        // The ldm loads r1 and then pc from here. The word for pc has all four flags set, so flags
        // of 0 afterwards prove that only the address part was used.
        m.write_words(0x10000, {0, 0xf0009003});
        run_arm(m, {c.insn}, {{0, 0x10000}, {1, c.r1}, {14, c.lr}}, c.cpsr);
        ASSERT_TRUE(m.stopped_at_end());
        EXPECT_EQ(m.mode(), c.mode);
        EXPECT_EQ(flags_of(m), c.flags);
        EXPECT_EQ(m.end_address(), c.end);
    }
}

// Data addresses of 0x4000000 and above raise the address exception without
// 32-bit data space; low addresses abort stores in a 26-bit mode of a
// processor that has the 32-bit modes.
TEST(Build26, AddressChecks)
{
    struct {
        const char *text;
        uint32_t variant, insn, address;
        uint32_t stop_cause;
        uint32_t word_at_14;
    } cases[] = {
        {"ldr above 64M", ARMV2_26, 0xe5910000, 0x4000000, 1 + VECTOR_ADDRESS / 4, 0},
        {"str above 64M", ARMV2_26, 0xe5810000, 0x4000000, 1 + VECTOR_ADDRESS / 4, 0},
        {"str to 0x14 without 32-bit modes", ARMV2_26, 0xe5810000, 0x14, 1 + VECTOR_UNDEFINED / 4, 0x1234},
        {"str to 0x14 in a 26-bit mode with 32-bit modes", ARMV4, 0xe5810000, 0x14, 1 + VECTOR_DATA_ABORT / 4, 0},
        {"stm to 0x14 in a 26-bit mode with 32-bit modes", ARMV4, 0xe8810001, 0x14, 1 + VECTOR_DATA_ABORT / 4, 0},
        {"swp at 0x14 in a 26-bit mode with 32-bit modes", ARMV4, 0xe1012090, 0x14, 1 + VECTOR_DATA_ABORT / 4, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        core_machine m(c.variant);
        // Cleared first, so that a 0 after the run shows that the store was stopped, and 0x1234
        // that it went through.
        m.write_words(0x14, {0});
        // R0 holds the data and r1 the address for str, stm and swp alike.
        run_arm(m, {c.insn}, {{0, 0x1234}, {1, c.address}}, SVC26);
        EXPECT_EQ(m->stop_cause, c.stop_cause);
        EXPECT_EQ(m.word(0x14), c.word_at_14);
    }
}

// ARMv6 media encodings: the extends run, the other groups report themselves
// and are undefined; not at all in the 26-bit build or before ARMv6.
TEST(MediaV6, ExtendsAndUnhandledGroups)
{
    struct {
        const char *text;
        uint32_t variant, cpsr, insn;
        uint32_t r0;  // expected when executed
        bool executed;
        const char *output;
    } cases[] = {
        {"sxtb", ARMV6, MODE_SVC, 0xe6af0071, 0xffffff80, true, ""},
        {"uxtb", ARMV6, MODE_SVC, 0xe6ef0071, 0x80, true, ""},
        {"sxtah ror #16", ARMV6, MODE_SVC, 0xe6b20871, 0xffff8001, true, ""},
        {"uxth ror #24", ARMV6, MODE_SVC, 0xe6ff0c71, 0x4411, true, ""},
        {"qadd8", ARMV6, MODE_SVC, 0xe6210f92, 0, false,
         "Unhandled v6 insn: qadd/qsub\nUnhandled v6 insn: UNKNOWN: e6210f92\n"},
        {"rev group (bits 11-4 0xfb)", ARMV6, MODE_SVC, 0xe6bf0fb1, 0, false, "Unhandled v6 insn: rev\n"},
        {"ssat", ARMV6, MODE_SVC, 0xe6a70011, 0, false, "Unhandled v6 insn: ssat\n"},
        {"sxtb before ARMv6", ARMV5TE, MODE_SVC, 0xe6af0071, 0, false, ""},
        {"qadd8 in the 26-bit build", ARMV6, SVC26, 0xe6210f92, 0, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        core_machine m(c.variant);
        testing::internal::CaptureStdout();
        // The rotated extends need operands that show the rotation. 0x11223344 rotated right by 24
        // is 0x22334411, whose low half is 0x4411; 0x80000000 rotated by 16 is 0x8000, which
        // extends to 0xffff8000 and gives 0xffff8001 with r2 added. The byte extends use 0x80,
        // where signed and unsigned results differ.
        const uint32_t r1 = c.insn == 0xe6ff0c71 ? 0x11223344 : c.insn == 0xe6b20871 ? 0x80000000 : 0x80;
        run_arm(m, {c.insn}, {{0, 0}, {1, r1}, {2, 1}}, c.cpsr);
        // Ends the capture before the ASSERT below, which could leave the test with it still
        // active. The text is compared exactly, so instructions that run must print nothing.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
        if (c.executed) {
            ASSERT_TRUE(m.stopped_at_end());
            EXPECT_EQ(m.reg(0), c.r0);
        } else {
            EXPECT_EQ(m->stop_cause, 1 + VECTOR_UNDEFINED / 4);
            // The stop address shows that the tested instruction itself was undefined, not
            // something after it.
            EXPECT_EQ(m.end_address(), CODE);
        }
    }
}

}  // namespace
