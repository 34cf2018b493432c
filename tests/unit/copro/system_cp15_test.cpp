// The plain system-control coprocessor of variants without XScale.
#include <gtest/gtest.h>

#include "support/copro_harness.h"

namespace {

// The write to c0 changes nothing, and the read gives the identification even with opcode 1, CRm
// and opcode 2 set to 3, 7 and 5. Neither access is undefined in user mode.
TEST(SystemCp15, IdentificationInEveryMode)
{
    copro_machine m(PLAIN_VARIANT);
    m.user_mode();
    m.mcr(mcr_insn(15, 0, 0, 0), 0x1234);
    EXPECT_EQ(m.mrc(mrc_insn(15, 3, 0, 7, 5)), 0x41440110u);
    EXPECT_FALSE(m.undefined());
}

// 0x30 is bit 4 (prog32) plus bit 5 (data32); the 26-bit variant reads both as clear.
TEST(SystemCp15, ControlReflectsTheSelectedVariant)
{
    copro_machine m(PLAIN_VARIANT);
    EXPECT_EQ(m.mrc(mrc_insn(15, 0, 1, 0)), 0x30u);
    copro_machine old(VARIANT_26BIT_ONLY);
    EXPECT_EQ(old.mrc(mrc_insn(15, 0, 1, 0)), 0u);
}

struct control_case {
    uint32_t crn, value;
    uint32_t prog32, data32, late_abort, big_endian;
    bool executor_change;
};

class SystemCp15Control : public testing::TestWithParam<control_case> {};

TEST_P(SystemCp15Control, SwitchesSpacesAndByteOrder)
{
    const control_case &c = GetParam();
    copro_machine m(PLAIN_VARIANT);
    // Set first, so that RUN_MODE_CHANGE_MODE afterwards can only come from the write.
    m->run_mode = RUN_MODE_RUN;
    m.mcr(mcr_insn(15, 0, c.crn, 0), c.value);
    EXPECT_EQ(m->prog32, c.prog32);
    EXPECT_EQ(m->data32, c.data32);
    EXPECT_EQ(m->late_abort, c.late_abort);
    EXPECT_EQ(m->big_endian, c.big_endian);
    EXPECT_EQ(m->run_mode, c.executor_change ? RUN_MODE_CHANGE_MODE : RUN_MODE_RUN);
    // Read through c1 even when the case wrote c9, and with bits that switch nothing kept.
    EXPECT_EQ(m.mrc(mrc_insn(15, 0, 1, 0)), c.value);
}

// Against the initial 0x30, 0xb0 adds bit 7 (big-endian), 0x70 adds bit 6 (late abort) and 0x20
// drops bit 4 (prog32). Rewriting 0x30, or adding only bit 12 as 0x1030 does, leaves the run mode
// alone.
INSTANTIATE_TEST_SUITE_P(Cases, SystemCp15Control,
                         testing::Values(control_case{1, 0x30, 1, 1, 0, 0, false},
                                         control_case{1, 0xb0, 1, 1, 0, 1, true},
                                         control_case{9, 0x70, 1, 1, 1, 0, true},  // c9 is register 1
                                         control_case{1, 0x20, 0, 1, 0, 0, true},
                                         control_case{1, 0x1030, 1, 1, 0, 0, false}),
                         case_number{});

TEST(SystemCp15, RegisterInterface)
{
    copro_machine m(PLAIN_VARIANT);
    uint32_t value = 99;
    // Register 8 reports success but stores nothing in value, so the 99 survives.
    EXPECT_EQ(m->copro.read_reg[15](m.s, 8, &value), 1u);
    EXPECT_EQ(value, 99u);
    EXPECT_EQ(m->copro.write_reg[15](m.s, 8, 5), 1u);
    EXPECT_EQ(m->copro.write_reg[15](m.s, 2, 0x4000), 1u);
    EXPECT_EQ(m->copro.read_reg[15](m.s, 2, &value), 1u);
    EXPECT_EQ(value, 0x4000u);
    EXPECT_EQ(m->copro.read_reg[15](m.s, 0, &value), 1u);
    EXPECT_EQ(value, 0x41440110u);
    // A write through the table takes effect like an MCR: bit 7 of 0xb0 switches the byte order.
    m->copro.write_reg[15](m.s, 1, 0xb0);
    EXPECT_EQ(m->big_endian, 1u);
}

} // namespace
