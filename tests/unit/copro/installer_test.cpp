// Which units each processor variant gets, seen through the core's dispatch.
#include <gtest/gtest.h>

#include "sim/arm/copro_setup.h"
#include "support/copro_harness.h"

namespace {

struct variant_case {
    const char *name;
    uint32_t properties;
    uint32_t cp15_id;          // MRC p15, 0, Rd, c0, c0, 0 in supervisor mode
    bool timer;                // CP4/CP5 are the timer registers
    bool iwmmxt_slots;         // CP0 and CP1 hold the iWMMXt slot handlers
};

const variant_case variants[] = {
    {"plain", PLAIN_VARIANT, 0x41440110, true, false},
    {"xscale", XSCALE_VARIANT, 0x69052000, true, false},
    {"iwmmxt", XSCALE_VARIANT | VARIANT_IWMMXT, 0x69052000, true, true},
    {"maverick", VARIANT_V4 | VARIANT_MAVERICK, 0x41440110, false, false},
};

class installer : public testing::TestWithParam<variant_case> {};

TEST_P(installer, attaches_the_units_of_the_variant)
{
    const variant_case &v = GetParam();
    copro_machine m(v.properties);
    EXPECT_EQ(m.mrc(mrc_insn(15, 0, 0, 0)), v.cp15_id);

    // Timer registers are shared by CP4 and CP5; elsewhere CP4 is another unit.
    bool timer = m->copro.mrc[4] == timer_cp_mrc && m->copro.mrc[5] == timer_cp_mrc;
    EXPECT_EQ(timer, v.timer);
    // CP5 of the timer has no LDC; CP6 is Maverick's or nobody's.
    EXPECT_EQ(m->copro.ldc[5] == copro_absent_in, v.timer);

    bool iwmmxt = m->copro.ldc[0] != copro_absent_in && m->copro.mrc[1] != copro_absent_out;
    EXPECT_EQ(iwmmxt, v.iwmmxt_slots);
    // Numbers no unit claims stay empty.
    for (uint32_t cp : {2u, 3u, 7u, 8u, 9u, 10u, 11u, 12u}) {
        EXPECT_EQ(m->copro.cdp[cp], copro_absent_cdp) << cp;
        EXPECT_EQ(m->copro.read_reg[cp], nullptr) << cp;
    }
    bool xscale = (v.properties & VARIANT_XSCALE) != 0;
    EXPECT_EQ(m->copro.read_reg[13] != nullptr, xscale);
    EXPECT_EQ(m->copro.read_reg[14] != nullptr, xscale);
}

INSTANTIATE_TEST_SUITE_P(variants, installer, testing::ValuesIn(variants),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(installer, a_second_selection_replaces_the_first_completely)
{
    copro_machine m(VARIANT_V4 | VARIANT_MAVERICK | VARIANT_XSCALE | VARIANT_IWMMXT);
    select_processor(m.s, PLAIN_VARIANT);
    m.mcr(mcr_insn(4, 0, 7, 0), 0x1234);
    EXPECT_EQ(m.mrc(mrc_insn(5, 0, 7, 0)), 0x1234u);
    EXPECT_EQ(m.mrc(mrc_insn(15, 0, 0, 0)), 0x41440110u);
    EXPECT_EQ(m->copro.ldc[0], copro_absent_in);
    EXPECT_EQ(m->access_check_active, 0u);
}

TEST(installer, an_empty_number_is_an_undefined_instruction)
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

TEST(installer, attach_keeps_slots_given_as_null_and_exit_all_empties_every_row)
{
    copro_machine m(PLAIN_VARIANT);
    copro_attach(m.s, 4, nullptr, counting_exit, nullptr, nullptr, nullptr, nullptr, counting_cdp, nullptr,
                 nullptr);
    EXPECT_EQ(m->copro.mrc[4], timer_cp_mrc);
    counted_calls = 0;
    copro_cdp(m.s, cdp_insn(4, 0, 0));
    EXPECT_EQ(counted_calls, 1u);

    copro_exit_all(m.s);
    EXPECT_EQ(counted_calls, 101u);
    for (uint32_t cp = 0; cp < 16; cp++) {
        EXPECT_EQ(m->copro.mrc[cp], copro_absent_out);
        EXPECT_EQ(m->copro.init[cp], nullptr);
        EXPECT_EQ(m->copro.exit[cp], nullptr);
    }
}

} // namespace
