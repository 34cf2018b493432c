// The machine of the coprocessor-unit tests (system control, XScale, timer,
// Maverick and iWMMXt): a core_machine whose process-wide coprocessor
// register files start afresh, driven through the core's coprocessor
// dispatch without an executor; and encoders of the coprocessor
// instructions.
#ifndef ARMSIM_TESTS_SUPPORT_COPRO_HARNESS_H
#define ARMSIM_TESTS_SUPPORT_COPRO_HARNESS_H

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "sim/arm/core.h"
#include "sim/arm/iwmmxt/iwmmxt.h"
#include "sim/arm/maverick/maverick.h"
#include "sim/arm/timer.h"
#include "support/core_harness.h"

inline constexpr uint32_t XSCALE_VARIANT = VARIANT_V5 | VARIANT_V5E | VARIANT_XSCALE;
inline constexpr uint32_t PLAIN_VARIANT = VARIANT_V4;

struct copro_machine : core_machine {
    explicit copro_machine(uint32_t properties, bool big_endian = false) : core_machine(properties, big_endian)
    {
        timer_reset();
        maverick_reset();
        iwmmxt_reset();
    }

    cpu_state *const s = state();

    void user_mode() { set_cpsr(s, MODE_USER); }
    // The dispatch took the undefined-instruction exception (its vector is
    // empty, so the run was stopped there).
    bool undefined() const
    {
        return s->cur_mode == MODE_UNDEF && s->stop_cause == stop_cause_of_vector(VECTOR_UNDEFINED);
    }

    uint32_t mrc(uint32_t instruction) { return copro_mrc(s, instruction); }
    void mcr(uint32_t instruction, uint32_t value) { copro_mcr(s, instruction, value); }
    void cdp(uint32_t instruction) { copro_cdp(s, instruction); }
};

// Names table cases by their position.
struct case_number {
    template <typename T>
    std::string operator()(const testing::TestParamInfo<T> &info) const
    {
        return "case" + std::to_string(info.index);
    }
};

// Names table cases after their `name` member.
struct case_name {
    template <typename T>
    std::string operator()(const testing::TestParamInfo<T> &info) const
    {
        return info.param.name;
    }
};

// MRC/MCR p<cp>, <opc1>, Rd, c<crn>, c<crm>, <opc2> (Rd is r0).
constexpr uint32_t mrc_insn(uint32_t cp, uint32_t opc1, uint32_t crn, uint32_t crm, uint32_t opc2 = 0)
{
    return 0xee100010u | opc1 << 21 | crn << 16 | cp << 8 | opc2 << 5 | crm;
}
constexpr uint32_t mcr_insn(uint32_t cp, uint32_t opc1, uint32_t crn, uint32_t crm, uint32_t opc2 = 0)
{
    return 0xee000010u | opc1 << 21 | crn << 16 | cp << 8 | opc2 << 5 | crm;
}
// CDP p<cp>, <opc1>, c<crd>, c<crn>, c<crm>.
constexpr uint32_t cdp_insn(uint32_t cp, uint32_t opc1, uint32_t crm, uint32_t crd = 0, uint32_t crn = 0)
{
    return 0xee000000u | opc1 << 20 | crn << 16 | crd << 12 | cp << 8 | crm;
}
// LDC/STC p<cp>, c<crd>, [r0] with the long form (bit 22) when asked.
constexpr uint32_t ldc_insn(uint32_t cp, uint32_t crd, bool long_form = false)
{
    return 0xed900000u | (long_form ? 1u << 22 : 0) | crd << 12 | cp << 8;
}
constexpr uint32_t stc_insn(uint32_t cp, uint32_t crd, bool long_form = false)
{
    return 0xed800000u | (long_form ? 1u << 22 : 0) | crd << 12 | cp << 8;
}

#endif
