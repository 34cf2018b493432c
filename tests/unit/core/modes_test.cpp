// Register banks, CPSR/SPSR words, the 26-bit R15 form and the flag helpers.
#include <gtest/gtest.h>

#include "support/core_harness.h"

namespace {

// Gives every live register a value that names its mode and number.
void mark_registers(cpu_state *state, uint32_t tag)
{
    for (uint32_t n = 0; n < 15; n++)
        state->regs[n] = tag << 8 | n;
}

}  // namespace

TEST(Modes, BankedRegistersSurviveARoundOfModeChanges)
{
    core_machine m;
    cpu_state *s = m.state();
    const uint32_t modes[] = {MODE_USER, MODE_FIQ, MODE_IRQ, MODE_SVC, MODE_ABORT, MODE_UNDEF};
    // Give each mode's R8-R14 its own values (user first, so that the
    // shared R8-R12 of the non-FIQ modes end up with the last writer's).
    for (uint32_t mode : modes) {
        set_cpsr(s, 0xc0 | mode);
        for (uint32_t n = 8; n < 15; n++)
            s->regs[n] = mode << 8 | n;
    }
    set_cpsr(s, 0xc0 | MODE_SYSTEM);
    EXPECT_EQ(s->cur_bank, BANK_USER);
    for (uint32_t mode : modes) {
        SCOPED_TRACE(mode);
        uint32_t shared = MODE_UNDEF << 8;  // R8-R12 of every non-FIQ mode
        for (uint32_t n = 8; n < 13; n++)
            EXPECT_EQ(get_mode_reg(s, mode, n), (mode == MODE_FIQ ? mode << 8 : shared) | n);
        for (uint32_t n = 13; n < 15; n++)
            EXPECT_EQ(get_mode_reg(s, mode, n), mode << 8 | n);
    }
    // The same answers from inside FIQ mode, where the others' R8-R12 wait
    // in row 0.
    set_cpsr(s, 0xc0 | MODE_FIQ);
    EXPECT_EQ(s->regs[8], MODE_FIQ << 8 | 8);
    EXPECT_EQ(get_mode_reg(s, MODE_SVC, 8), MODE_UNDEF << 8 | 8);
    EXPECT_EQ(get_mode_reg(s, MODE_USER, 13), MODE_USER << 8 | 13);
    EXPECT_EQ(get_mode_reg(s, MODE_IRQ, 3), s->regs[3]);
    set_mode_reg(s, MODE_SVC, 14, 0xabc);
    set_cpsr(s, 0xc0 | MODE_SVC);
    EXPECT_EQ(s->regs[14], 0xabcu);
}

TEST(Modes, SwitchesBetweenBanks)
{
    struct row {
        uint32_t from, to;
        bool r13_swapped;  // R13/R14 exchanged with another row
        bool r8_swapped;   // R8-R12 exchanged
    };
    const row rows[] = {
        {MODE_SVC, MODE_USER, true, false},   {MODE_USER, MODE_SYSTEM, false, false},
        {MODE_SVC, MODE_SYSTEM, true, false}, {MODE_USER, MODE_FIQ, true, true},
        {MODE_IRQ, MODE_ABORT, true, false},  {MODE_SVC26, MODE_SVC, false, false},
        {MODE_FIQ26, MODE_IRQ26, true, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.from << "->" << r.to);
        core_machine m;
        cpu_state *s = m.state();
        set_cpsr(s, 0xc0 | r.from);
        mark_registers(s, 1);
        set_cpsr(s, 0xc0 | r.to);
        EXPECT_EQ(s->cur_mode, r.to);
        EXPECT_EQ(s->cur_bank, mode_bank(r.to));
        EXPECT_EQ(s->regs[7], 0x107u);
        EXPECT_EQ(s->regs[8] == 0x108, !r.r8_swapped);
        EXPECT_EQ(s->regs[13] == 0x10d, !r.r13_swapped);
        set_cpsr(s, 0xc0 | r.from);  // and back: nothing lost
        for (uint32_t n = 0; n < 15; n++)
            EXPECT_EQ(s->regs[n], 0x100 | n) << n;
    }
}

TEST(Modes, InvalidModeClearsItsRegisters)
{
    core_machine m;
    cpu_state *s = m.state();
    mark_registers(s, 3);
    set_cpsr(s, 0xc0 | 0x15);  // no such mode
    EXPECT_EQ(s->cur_bank, BANK_INVALID);
    for (uint32_t n = 8; n < 15; n++)
        EXPECT_EQ(s->regs[n], 0u);
    EXPECT_EQ(get_spsr(s, 0x15), get_cpsr(s));
    set_cpsr(s, 0xc0 | MODE_SVC);
    EXPECT_EQ(s->regs[13], 0x30du);
}

TEST(Modes, CpsrComposesAndSplits)
{
    core_machine m;
    cpu_state *s = m.state();
    set_cpsr(s, 0xf80001f3 ^ 0x80);  // N Z C V Q, a rest bit, F, T, supervisor
    EXPECT_EQ(s->flag_n + s->flag_z + s->flag_c + s->flag_v + s->flag_q, 5u);
    EXPECT_EQ(s->int_mask, 1u);
    EXPECT_EQ(s->thumb, 1u);
    EXPECT_EQ(s->cpsr_rest, 0x100u);
    EXPECT_EQ(get_cpsr(s), 0xf8000173u);
}

TEST(Modes, WidthChangesSettleR15AndAskForTheOtherExecutor)
{
    core_machine m;
    cpu_state *s = m.state();
    s->regs[15] = 0x8008;
    s->run_mode = RUN_MODE_RUN;
    set_cpsr(s, 0x600000c3);  // Z C, I F, 26-bit supervisor
    EXPECT_EQ(s->run_mode, RUN_MODE_CHANGE_MODE);
    EXPECT_EQ(s->regs[15], 0x6c00800bu);
    EXPECT_EQ(get_pc(s), 0x8000u + 8);

    // Q has no place in the 26-bit image: bit 27 stays I.
    s->flag_q = 1;
    set_cpsr(s, get_cpsr(s) & ~0x80u);
    EXPECT_EQ(s->regs[15] >> 26 & 3, 1u);

    s->run_mode = RUN_MODE_RUN;
    set_cpsr(s, 0x10);
    EXPECT_EQ(s->run_mode, RUN_MODE_CHANGE_MODE);
    EXPECT_EQ(s->regs[15], 0x8008u);
    EXPECT_EQ(s->privileged, 0u);
}

TEST(Modes, TwentySixBitOnlyProcessorMasksTheCpsr)
{
    core_machine m(VARIANT_26BIT_ONLY);
    cpu_state *s = m.state();
    set_cpsr(s, 0x13);
    EXPECT_EQ(s->cur_mode, MODE_SVC26);
    set_cpsr(s, 0x0fffff20 | MODE_IRQ26);  // the rest bits and T are dropped, Q kept
    EXPECT_EQ(get_cpsr(s), 0x08000000u | MODE_IRQ26);
}

TEST(Modes, R15CarriesTheStatusIn26BitModes)
{
    core_machine m;
    cpu_state *s = m.state();
    set_cpsr(s, MODE_SVC26);
    set_r15(s, 0xa8001231);  // N, C, I; PC 0x1230; mode 1 (FIQ)
    EXPECT_EQ(s->cur_mode, MODE_FIQ26);
    EXPECT_EQ(s->flag_n, 1u);
    EXPECT_EQ(s->flag_c, 1u);
    EXPECT_EQ(s->flag_z, 0u);
    EXPECT_EQ(s->int_mask, 2u);
    EXPECT_EQ(get_pc(s), 0x1230u);
    EXPECT_NE(s->next_action & NEXT_REFILL, 0u);

    set_pc(s, 0xfff4567);  // keeps the status bits
    EXPECT_EQ(s->regs[15], 0xabff4565u);
    s->regs[15] = 0x4000;  // status bits gone while an executor runs
    EXPECT_EQ(get_r15_psr(s), 0xa8004001u);

    set_cpsr(s, MODE_SVC);
    set_pc(s, 0x8003);
    EXPECT_EQ(s->regs[15], 0x8000u);
    set_r15(s, 0x9002);
    EXPECT_EQ(s->regs[15], 0x9000u);
}

TEST(Modes, MsrToTheCpsrInUserModeChangesOnlyTheFlags)
{
    core_machine m;
    cpu_state *s = m.state();
    set_cpsr(s, 0x08000010);  // user, Q set, interrupts enabled
    write_cpsr_fields(s, 0x000f0000, 0xf00000d3);
    EXPECT_EQ(get_cpsr(s), 0xf0000010u);

    set_cpsr(s, MODE_SYSTEM);
    write_cpsr_fields(s, 0x00010000, 0xffffffd3);  // control byte only
    EXPECT_EQ(get_cpsr(s), 0xd3u);
    write_cpsr_fields(s, 0x00020000, 0x0000ff00);  // extension byte
    EXPECT_EQ(get_cpsr(s), 0x0000ffd3u);
}

TEST(Modes, SpsrsBelongToBanksOneToFive)
{
    core_machine m;
    cpu_state *s = m.state();
    set_spsr(s, MODE_IRQ, 0x11);
    set_spsr(s, MODE_IRQ26, 0x22);  // the same bank
    set_spsr(s, MODE_USER, 0x33);   // no SPSR: nothing happens
    EXPECT_EQ(get_spsr(s, MODE_IRQ), 0x22u);
    EXPECT_EQ(get_spsr(s, MODE_SYSTEM), get_cpsr(s));

    set_cpsr(s, MODE_ABORT);
    set_spsr(s, MODE_ABORT, 0x11223344);
    write_spsr_fields(s, 0x00090000, 0xaabbccdd);  // bytes 0 and 3
    EXPECT_EQ(get_spsr(s, MODE_ABORT), 0xaa2233ddu);
    set_cpsr(s, MODE_USER);
    write_spsr_fields(s, 0x000f0000, 0);
    EXPECT_EQ(s->spsr_by_bank[BANK_USER], 0u);
    EXPECT_EQ(s->spsr_by_bank[BANK_ABORT], 0xaa2233ddu);
}

TEST(Modes, FlagHelpers)
{
    core_machine m;
    cpu_state *s = m.state();
    struct row {
        uint32_t a, b;
        bool subtract;
        uint32_t c, v;
    };
    const row rows[] = {
        {0xffffffff, 1, false, 1, 0},
        {0x7fffffff, 1, false, 0, 1},
        {0x80000000, 0x80000000, false, 1, 1},
        {1, 2, false, 0, 0},
        {0, 1, true, 0, 0},
        {5, 5, true, 1, 0},
        {0x80000000, 1, true, 1, 1},
        {0x7fffffff, 0xffffffff, true, 0, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.a << (r.subtract ? " - " : " + ") << r.b);
        uint32_t result = r.subtract ? r.a - r.b : r.a + r.b;
        if (r.subtract) {
            set_sub_carry(s, r.a, r.b, result);
            set_sub_overflow(s, r.a, r.b, result);
        } else {
            set_add_carry(s, r.a, r.b, result);
            set_add_overflow(s, r.a, r.b, result);
        }
        EXPECT_EQ(s->flag_c, r.c);
        EXPECT_EQ(s->flag_v, r.v);
    }
    set_nz_flags(s, 0);
    EXPECT_EQ(s->flag_z + 2 * s->flag_n, 1u);
    set_nz_flags(s, 0x80000000);
    EXPECT_EQ(s->flag_z + 2 * s->flag_n, 2u);
    EXPECT_EQ(nth_set_bit_position(0x0a, 0), 1u);
    EXPECT_EQ(nth_set_bit_position(0x0a, 1), 3u);
}
