// Which units each processor variant gets, seen through the core's dispatch.
#include <gtest/gtest.h>

#include "sim/arm/copro_setup.h"
#include "sim/arm/fields.h"
#include "support/copro_harness.h"

namespace {

struct variant_case {
    const char *name;
    uint32_t properties;
    uint32_t cp15_id;  // MRC p15, 0, Rd, c0, c0, 0 in supervisor mode
    bool timer;        // CP4 and CP5 are the timer: one register file, no LDC on CP5
};

const variant_case variants[] = {
    {"plain", PLAIN_VARIANT, 0x41440110, true},
    {"xscale", XSCALE_VARIANT, 0x69052000, true},
    {"iwmmxt", XSCALE_VARIANT | VARIANT_IWMMXT, 0x69052000, true},
    {"maverick", VARIANT_V4 | VARIANT_MAVERICK, 0x41440110, false},
};

// An instruction on an empty number takes the undefined-instruction
// exception; the machine is put back in supervisor mode for the next one.
bool undefined_on(copro_machine &m, uint32_t instruction)
{
    set_cpsr(m.s, MODE_SVC);
    m->stop_cause = STOP_CAUSE_NONE;
    if (field::cp_num(instruction) == 5 && (instruction & 0x0e000000) == 0x0c000000)
        copro_ldc(m.s, instruction, 0x1000);
    else
        m.cdp(instruction);
    const bool undefined = m.undefined();
    set_cpsr(m.s, MODE_SVC);
    return undefined;
}

class Installer : public testing::TestWithParam<variant_case> {};

TEST_P(Installer, AttachesTheUnitsOfTheVariant)
{
    const variant_case &v = GetParam();
    copro_machine m(v.properties);
    EXPECT_EQ(m.mrc(mrc_insn(15, 0, 0, 0)), v.cp15_id);
    if (v.properties & VARIANT_XSCALE)
        m.mcr(mcr_insn(15, 0, 15, 1), 0x3fff);  // open coprocessors 0-13 (CPAR)

    // The timer's CP4 and CP5 share their registers: what MCR p5 writes,
    // MRC p4 reads (on Maverick the same MCR shifts CRn into CRm instead).
    m.mcr(mcr_insn(5, 0, 7, 3, 2), 0x1234);
    EXPECT_EQ(m.mrc(mrc_insn(4, 0, 7, 0)) == 0x1234u, v.timer);
    // The timer's CP5 has no LDC; Maverick's loads.
    EXPECT_EQ(undefined_on(m, ldc_insn(5, 1)), v.timer);
    // Numbers no unit claims stay empty.
    for (uint32_t cp : {2u, 3u, 7u, 8u, 9u, 10u, 11u, 12u})
        EXPECT_TRUE(undefined_on(m, cdp_insn(cp, 0, 0))) << cp;
}

INSTANTIATE_TEST_SUITE_P(Variants, Installer, testing::ValuesIn(variants),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Installer, ASecondSelectionReplacesTheFirstCompletely)
{
    copro_machine m(VARIANT_V4 | VARIANT_MAVERICK | VARIANT_XSCALE | VARIANT_IWMMXT);
    select_processor(m.s, PLAIN_VARIANT);
    m.mcr(mcr_insn(4, 0, 7, 0), 0x1234);
    EXPECT_EQ(m.mrc(mrc_insn(5, 0, 7, 0)), 0x1234u);
    EXPECT_EQ(m.mrc(mrc_insn(15, 0, 0, 0)), 0x41440110u);
    EXPECT_EQ(m->access_check_active, 0u);
}

TEST(Installer, AnEmptyNumberIsAnUndefinedInstruction)
{
    copro_machine m(PLAIN_VARIANT);
    m.mcr(mcr_insn(9, 0, 0, 0), 1);
    EXPECT_TRUE(m.undefined());
}

uint32_t counted_calls;
uint32_t counting_cdp(cpu_state *, uint32_t, uint32_t)
{
    counted_calls++;
    return REPLY_DONE;
}
uint32_t counting_exit(cpu_state *)
{
    counted_calls += 100;
    return 0;
}

TEST(Installer, AttachKeepsSlotsGivenAsNullAndExitAllEmptiesEveryRow)
{
    copro_machine m(PLAIN_VARIANT);
    copro_attach(m.s, 4, nullptr, counting_exit, nullptr, nullptr, nullptr, nullptr, counting_cdp, nullptr, nullptr);
    // The timer's moves stay; its CDP is replaced.
    m.mcr(mcr_insn(4, 0, 7, 0), 0x1234);
    EXPECT_EQ(m.mrc(mrc_insn(4, 0, 7, 0)), 0x1234u);
    counted_calls = 0;
    m.cdp(cdp_insn(4, 0, 0));
    EXPECT_EQ(counted_calls, 1u);

    copro_exit_all(m.s);
    EXPECT_EQ(counted_calls, 101u);
    // Every row is empty: no exit handler is left to call, every number is
    // undefined.
    copro_exit_all(m.s);
    EXPECT_EQ(counted_calls, 101u);
    for (uint32_t cp = 0; cp < 16; cp++)
        EXPECT_TRUE(undefined_on(m, cdp_insn(cp, 0, 0))) << cp;
}

} // namespace
