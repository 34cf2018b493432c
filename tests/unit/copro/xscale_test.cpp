// XScale coprocessors 13, 14 and 15 through the core's dispatch, the fault
// recorder, the debug-entry test and the per-access check.
#include <gtest/gtest.h>

#include "sim/arm/xscale_cp15.h"
#include "sim/arm/xscale_debug.h"
#include "support/copro_harness.h"

namespace {

// Every test builds a fresh machine, writes coprocessor registers through MCR and reads them back
// through MRC, or checks that the undefined exception was taken. The later tests use such writes
// as setup: they switch on alignment checking, process-id relocation or a breakpoint, make memory
// accesses, and look for the effect in CP15 registers 5 and 6, in CP14 register 10 or in the
// core's abort field. The checks stay off until a register asks for them, and data breakpoints and
// fault recording also need debug to be on. The constant opens coprocessors 0 to 13, one bit each.
constexpr uint32_t cpar_all = 0x3fff;

// The helpers build an instruction word and send it through the dispatch, so a refused access
// shows in undefined() and not in the value returned. In cp15 the opc2 argument follows CRm, but
// in set_cp15 it comes after the value; all are plain integers, so a swapped pair still compiles.
struct xscale_machine : copro_machine {
    xscale_machine() : copro_machine(XSCALE_VARIANT) {}
    uint32_t cp15(uint32_t crn, uint32_t crm = 0, uint32_t opc2 = 0) { return mrc(mrc_insn(15, 0, crn, crm, opc2)); }
    void set_cp15(uint32_t crn, uint32_t crm, uint32_t value, uint32_t opc2 = 0)
    {
        mcr(mcr_insn(15, 0, crn, crm, opc2), value);
    }
    uint32_t cp14(uint32_t crn) { return mrc(mrc_insn(14, 0, crn, 0)); }
    void set_cp14(uint32_t crn, uint32_t value) { mcr(mcr_insn(14, 0, crn, 0), value); }
    // Writes bit 31, the global debug enable, and zeros in the other bits. The entry method in
    // bits 4-2 therefore starts at 0, which the breakpoint tests rely on.
    void debug_on() { set_cp14(10, 0x80000000); }
};

TEST(XscaleCp15, ResetValues)
{
    xscale_machine m;
    EXPECT_EQ(m.cp15(0), 0x69052000u);
    // Only opc2 tells this register, the cache type, from the ID register read above.
    EXPECT_EQ(m.cp15(0, 0, 1), 0x0b1aa1aau);
    // Bits 3 to 6 read as one even after a write of zero, so this is the value with nothing
    // switched on.
    EXPECT_EQ(m.cp15(1), 0x78u);
    EXPECT_EQ(m.cp15(15, 1), 0u);
    EXPECT_FALSE(m.undefined());
}

// The fields of one MRC from coprocessor 15 and the mode it runs in; allowed is false when the
// access must take the undefined exception.
struct rule_case {
    uint32_t mode, opc1, crn, crm, opc2;
    bool allowed;
};

class XscaleCp15Rule : public testing::TestWithParam<rule_case> {};

TEST_P(XscaleCp15Rule, DecidesWhichAccessesAreUndefined)
{
    const rule_case &c = GetParam();
    xscale_machine m;
    // The mode has to be set before the access: the same ID read is refused in user mode and
    // accepted in system mode.
    set_cpsr(m.s, c.mode);
    m.mrc(mrc_insn(15, c.opc1, c.crn, c.crm, c.opc2));
    EXPECT_EQ(!m.undefined(), c.allowed);
}

// The first two rows differ only in mode; the rest stay in supervisor mode and probe one field at
// a time. CRm can select a register, as for CRn 14, where 9 is accepted and 5 refused, and opc2
// can too, as for CRn 7 with CRm 5, where 0 is accepted and 3 refused.
INSTANTIATE_TEST_SUITE_P(Cases, XscaleCp15Rule,
                         testing::Values(rule_case{MODE_USER, 0, 0, 0, 0, false},
                                         rule_case{MODE_SYSTEM, 0, 0, 0, 0, true},
                                         rule_case{MODE_SVC, 1, 0, 0, 0, false}, rule_case{MODE_SVC, 0, 0, 1, 0, false},
                                         rule_case{MODE_SVC, 0, 1, 0, 1, true}, rule_case{MODE_SVC, 0, 2, 0, 1, false},
                                         rule_case{MODE_SVC, 0, 4, 0, 0, false}, rule_case{MODE_SVC, 0, 7, 5, 0, true},
                                         rule_case{MODE_SVC, 0, 7, 5, 3, false}, rule_case{MODE_SVC, 0, 7, 10, 4, true},
                                         rule_case{MODE_SVC, 0, 8, 7, 1, false}, rule_case{MODE_SVC, 0, 9, 2, 1, true},
                                         rule_case{MODE_SVC, 0, 10, 8, 0, true}, rule_case{MODE_SVC, 0, 14, 9, 0, true},
                                         rule_case{MODE_SVC, 0, 14, 5, 0, false},
                                         rule_case{MODE_SVC, 0, 15, 1, 0, true},
                                         rule_case{MODE_SVC, 0, 15, 0, 0, false}),
                         case_number{});

// The value sent by MCR and the value the next MRC of the same register must give.
struct mask_case {
    uint32_t crn, crm, opc2, written, read;
};

class XscaleCp15Store : public testing::TestWithParam<mask_case> {};

TEST_P(XscaleCp15Store, KeepsTheImplementedBits)
{
    const mask_case &c = GetParam();
    xscale_machine m;
    m.set_cp15(c.crn, c.crm, c.written, c.opc2);
    EXPECT_EQ(m.cp15(c.crn, c.crm, c.opc2), c.read);
}

// Writing all ones exposes the implemented bits. The table base (CRn 2) loses its low 14 bits
// because the table is aligned to 16 KB, and the process id (CRn 13) keeps only its top seven, a
// multiple of 32 MB. The ID register accepts the write without an exception but keeps its value.
INSTANTIATE_TEST_SUITE_P(Cases, XscaleCp15Store,
                         testing::Values(mask_case{0, 0, 0, 0x12345678, 0x69052000},  // read-only
                                         mask_case{1, 0, 1, 0xffffffff, 0x33},        // auxiliary control
                                         mask_case{2, 0, 0, 0xffffffff, 0xffffc000},
                                         mask_case{3, 0, 0, 0x55555555, 0x55555555},
                                         mask_case{5, 0, 0, 0xffffffff, 0x6ff}, mask_case{9, 1, 0, 0xffffffff, 1},
                                         mask_case{13, 0, 0, 0xffffffff, 0xfe000000},
                                         mask_case{15, 1, 0, 0xffffffff, 0x3fff}),
                         case_number{});

TEST(XscaleCp15, ControlRegisterSwitchesByteOrderOnce)
{
    xscale_machine m;
    // Set by hand so that the change made by the register write can be seen.
    m->run_mode = RUN_MODE_RUN;
    // All ones include bit 7, the byte order. Of the rest, bit 10 and the bits from 14 up are
    // dropped, which leaves 0x3bff.
    m.set_cp15(1, 0, 0xffffffff);
    EXPECT_EQ(m.cp15(1), 0x3bffu);
    EXPECT_EQ(m->big_endian, 1u);
    EXPECT_EQ(m->run_mode, RUN_MODE_CHANGE_MODE);

    // Restores the run state, then writes the same value again. Bit 7 does not change this time,
    // so no second mode change may be requested.
    m->run_mode = RUN_MODE_RUN;
    m.set_cp15(1, 0, 0xffffffff);
    EXPECT_EQ(m->run_mode, RUN_MODE_RUN);
    m.set_cp15(1, 0, 0);
    EXPECT_EQ(m.cp15(1), 0x78u);
    EXPECT_EQ(m->big_endian, 0u);
}

TEST(XscaleCp15, BreakpointRegistersAreSeparate)
{
    xscale_machine m;
    // All five are written before the first is read, so two registers sharing storage would show
    // the later value in both places.
    const uint32_t values[][2] = {{0, 0x100}, {3, 0x300}, {4, 0x400}, {8, 0x800}, {9, 0x900}};
    for (const auto &v : values)
        m.set_cp15(14, v[0], v[1]);
    for (const auto &v : values)
        EXPECT_EQ(m.cp15(14, v[0]), v[1]) << "CRm " << v[0];
    // Reached directly as the executors do.
    EXPECT_EQ(xscale_cp15_read(14, 0, 8), 0x800u);
}

TEST(XscaleCp13, NeedsCparBit13)
{
    xscale_machine m;
    m.mrc(mrc_insn(13, 0, 8, 0));
    EXPECT_TRUE(m.undefined());

    // A second machine is needed because the first has already taken the undefined exception. Bit
    // 13 alone is enough to open coprocessor 13.
    xscale_machine n;
    n.set_cp15(15, 1, 1u << 13);
    n.mcr(mcr_insn(13, 0, 8, 0), 0xffffffff);
    EXPECT_EQ(n.mrc(mrc_insn(13, 0, 8, 0)), 3u);
    EXPECT_FALSE(n.undefined());
}

TEST(XscaleCp13, StoresTheImplementedBits)
{
    xscale_machine m;
    m.set_cp15(15, 1, cpar_all);
    // CRm picks the bank: register 0 keeps four bits under CRm 0 but 0x7000000f under CRm 1. The
    // rows that read 0 must still be accepted; their bits are dropped without an undefined
    // exception, which is checked after the loop.
    struct {
        uint32_t crn, crm, written, read;
    } cases[] = {{0, 0, 0xffffffff, 0xf}, {4, 0, 0xffffffff, 0}, {0, 1, 0xffffffff, 0x7000000f},
                 {1, 1, 0xffffffff, 1},   {8, 1, 0x1ff, 0xff},   {5, 1, 0x1234, 0}};
    for (const auto &c : cases) {
        m.mcr(mcr_insn(13, 0, c.crn, c.crm), c.written);
        EXPECT_EQ(m.mrc(mrc_insn(13, 0, c.crn, c.crm)), c.read) << c.crn << "," << c.crm;
    }
    EXPECT_FALSE(m.undefined());
    m.mrc(mrc_insn(13, 0, 2, 1));  // not a register of the controller
    EXPECT_TRUE(m.undefined());
}

TEST(XscaleCp13, OneWordLoadAndStore)
{
    xscale_machine m;
    m.set_cp15(15, 1, cpar_all);
    // Register 0 keeps four bits, so 0xfffffff5 must arrive as 5: a load is masked like an MCR.
    write_word(m.s, 0x2000, 0xfffffff5);
    copro_ldc(m.s, ldc_insn(13, 0), 0x2000);
    EXPECT_EQ(m.mrc(mrc_insn(13, 0, 0, 0)), 5u);
    copro_stc(m.s, stc_insn(13, 0), 0x3000);
    EXPECT_EQ(read_word(m.s, 0x3000), 5u);
    EXPECT_EQ(read_word(m.s, 0x3004), 0u);
    EXPECT_FALSE(m.undefined());
}

TEST(XscaleCp14, ClockCounterResetAndRefusals)
{
    xscale_machine m;
    m.set_cp14(1, 12345);
    EXPECT_EQ(m.cp14(1), 12345u);
    // A nonzero total tells a count started by the write from one started when the state was
    // created.
    m->internal_cycles = 5000;
    uint32_t now = cycle_total(m.s);
    // 5 is bit 0 (enable) plus bit 2 (reset the clock counter). Bit 2 is not stored, so the
    // register reads 1 afterwards.
    m.set_cp14(0, 5);  // enable and reset the clock counter
    EXPECT_EQ(m.cp14(1), 0u);
    // Counting starts now, not at the state's creation.
    EXPECT_EQ(m->ccnt_last_total, now);
    // The reset bit acts once; kept, it would clear every later count.
    EXPECT_EQ(m.cp14(0), 1u);
    EXPECT_EQ(xscale_step_checks & XSCALE_STEP_CLOCK, XSCALE_STEP_CLOCK);

    m.set_cp14(10, 0xffffffff);
    EXPECT_EQ(m.cp14(10), 0xc0df003fu);
    EXPECT_FALSE(m.undefined());

    // Each word breaks one rule: register 4, CRm 1, opc1 1 and opc2 1, in that order. Every one
    // gets its own machine, since an earlier exception would hide a later access that was wrongly
    // accepted.
    for (uint32_t insn :
         {mrc_insn(14, 0, 4, 0), mrc_insn(14, 0, 0, 1), mrc_insn(14, 1, 0, 0), mrc_insn(14, 0, 0, 0, 1)}) {
        xscale_machine n;
        n.mrc(insn);
        EXPECT_TRUE(n.undefined()) << std::hex << insn;
    }
    xscale_machine u;
    u.user_mode();
    u.mrc(mrc_insn(14, 0, 1, 0));
    EXPECT_TRUE(u.undefined());
}

TEST(XscaleCp14, LoadAndStoreRefuseRegisters4And5)
{
    xscale_machine m;
    write_word(m.s, 0x2000, 77);
    copro_ldc(m.s, ldc_insn(14, 1), 0x2000);
    EXPECT_EQ(m.cp14(1), 77u);
    // The refused store comes last because it leaves the machine in the undefined exception.
    copro_stc(m.s, stc_insn(14, 4), 0x3000);
    EXPECT_TRUE(m.undefined());
}

TEST(XscaleDebug, FaultStatusOnlyWhileDebugIsOn)
{
    xscale_machine m;
    // With debug off the fault must leave both the status and the address register at 0.
    xscale_set_fault(m.s, 0x400, 0x8000);
    EXPECT_EQ(m.cp15(5), 0u);
    EXPECT_EQ(m.cp15(6), 0u);
    EXPECT_EQ(xscale_debug_entry(m.s, -1), 0u);

    m.debug_on();
    xscale_set_fault(m.s, 0xfff, 0x8000);
    EXPECT_EQ(m.cp15(5), 0x6ffu);
    EXPECT_EQ(m.cp15(6), 0x8000u);

    // An argument of -1 asks for entry without touching the method bits, so the register keeps
    // just the enable bit.
    EXPECT_EQ(xscale_debug_entry(m.s, -1), 1u);
    EXPECT_EQ(m.cp14(10), 0x80000000u);
    EXPECT_EQ(xscale_debug_entry(m.s, 12), 1u);
    EXPECT_EQ(m.cp14(10), 0x8000000cu);
    // The method replaces the previous one. If it were merged with the 12 left by the last call,
    // the result would stay 0x8000000c.
    EXPECT_EQ(xscale_debug_entry(m.s, 8), 1u);
    EXPECT_EQ(m.cp14(10), 0x80000008u);

    // A core without the XScale units answers 1 although debug was never switched on.
    copro_machine plain(PLAIN_VARIANT);
    EXPECT_EQ(xscale_debug_entry(plain.s, -1), 1u);
}

TEST(XscaleAccess, ChecksAreOffUntilARegisterAsksForThem)
{
    xscale_machine m;
    EXPECT_EQ(m->access_check_active, 0u);
    // Each source of checking is switched on alone and off again before the next, so a nonzero
    // flag can only come from the register just written.
    m.set_cp15(13, 0, 0x06000000);
    EXPECT_NE(m->access_check_active, 0u);
    m.set_cp15(13, 0, 0);
    m.set_cp15(1, 0, 0x7a);  // alignment checking
    EXPECT_NE(m->access_check_active, 0u);
    m.set_cp15(1, 0, 0x78);
    m.set_cp15(14, 4, 2);  // data breakpoint enabled, but debug is off
    EXPECT_EQ(m->access_check_active, 0u);
    // The breakpoint control was stored earlier, so the debug write has to work out the flag again
    // from registers already set.
    m.debug_on();
    EXPECT_NE(m->access_check_active, 0u);

    // This is a global and not part of the machine, so the line also needs nothing left over from
    // an earlier test.
    EXPECT_EQ(xscale_step_checks, 0u);
    // Bit 0 enables the instruction breakpoint and the upper bits hold its address, 0x8000.
    m.set_cp15(14, 8, 0x8001);
    EXPECT_EQ(xscale_step_checks, XSCALE_STEP_INSN_BREAK);
}

TEST(XscaleAccess, ProcessIdRelocatesLowAddresses)
{
    xscale_machine m;
    // Addresses below 32 MB get this value in their top seven bits, so 0x1000 becomes 0x06001000.
    // 0x02001000 is already past 32 MB and stays where it is.
    m.set_cp15(13, 0, 0x06000000);
    store_word_n(m.s, 0x1000, 0xaabbccdd);
    store_byte(m.s, 0x1005, 0x11);
    store_half(m.s, 0x100a, 0x2233);
    store_word_n(m.s, 0x02001000, 0x44);
    // These loads are relocated like the stores, so they would agree even if nothing moved; the
    // plain reads below show where the data really went.
    EXPECT_EQ(load_word_n(m.s, 0x1000), 0xaabbccddu);
    EXPECT_EQ(load_byte(m.s, 0x1005), 0x11u);
    EXPECT_EQ(load_half(m.s, 0x100a), 0x2233u);

    m.set_cp15(13, 0, 0);  // look at the memory as it is
    EXPECT_EQ(read_word(m.s, 0x06001000), 0xaabbccddu);
    // Little-endian lanes: the byte at offset 5 is bits 8-15 of the word at offset 4, and the
    // halfword at offset 10 is the upper half of the word at offset 8.
    EXPECT_EQ(read_word(m.s, 0x06001004), 0x1100u);
    EXPECT_EQ(read_word(m.s, 0x06001008), 0x22330000u);
    EXPECT_EQ(read_word(m.s, 0x02001000), 0x44u);
    EXPECT_EQ(read_word(m.s, 0x1000), 0u);
}

struct alignment_case {
    const char *access;
    uint32_t address;
    bool faults;
};

class XscaleAlignment : public testing::TestWithParam<alignment_case> {};

TEST_P(XscaleAlignment, FaultsByAccessSize)
{
    const alignment_case &c = GetParam();
    xscale_machine m;
    // Fault status and address are recorded only while debug is on, so the CP15 checks at the end
    // need this.
    m.debug_on();
    m.set_cp15(1, 0, 0x7a);
    // Picks the one access to make. A new case must use one of the names below, since another name
    // makes no access.
    std::string access = c.access;
    if (access == "ldrb")
        load_byte(m.s, c.address);
    if (access == "strb")
        store_byte(m.s, c.address, 1);
    if (access == "ldrh")
        load_half(m.s, c.address);
    if (access == "strh")
        store_half(m.s, c.address, 1);
    if (access == "ldr")
        load_word_n(m.s, c.address);
    if (access == "str")
        store_word_n(m.s, c.address, 1);
    if (access == "swp")
        swap_word(m.s, c.address, 1);
    if (access == "fetch")
        fetch_instr(m.s, c.address, 2);
    // The transfer takes the abort; the check only records it.
    EXPECT_EQ(m->aborted, c.faults ? VECTOR_DATA_ABORT : 0u);
    EXPECT_EQ(m->cur_mode, MODE_SVC);
    EXPECT_EQ(m.cp15(5), c.faults ? 0x400u : 0u);
    EXPECT_EQ(m.cp15(6), c.faults ? c.address : 0u);
}

// Halfwords need bit 0 clear and words need bits 0 and 1 clear, so 0x1002 passes for ldrh and
// faults for ldr. Bytes pass at odd addresses, and the fetch passes where a word load would fault.
INSTANTIATE_TEST_SUITE_P(Cases, XscaleAlignment,
                         testing::Values(alignment_case{"ldrb", 0x1003, false}, alignment_case{"strb", 0x1001, false},
                                         alignment_case{"ldrh", 0x1002, false}, alignment_case{"ldrh", 0x1001, true},
                                         alignment_case{"strh", 0x1003, true}, alignment_case{"strh", 0x1002, false},
                                         alignment_case{"ldr", 0x1002, true}, alignment_case{"ldr", 0x1000, false},
                                         alignment_case{"str", 0x1001, true}, alignment_case{"swp", 0x1003, true},
                                         alignment_case{"fetch", 0x1002, false}),
                         case_number{});

TEST(XscaleAccess, FirstFaultOfATransferIsTheOneRecorded)
{
    xscale_machine m;
    m.debug_on();
    m.set_cp15(1, 0, 0x7a);
    load_word_n(m.s, 0x1001);
    // The first abort has not been taken yet, so this second fault must not replace the recorded
    // address.
    load_word_n(m.s, 0x1005);
    EXPECT_EQ(m.cp15(6), 0x1001u);
    EXPECT_EQ(m->aborted, VECTOR_DATA_ABORT);
}

// Bits 0-1 of dbcon control dbr0 and bits 2-3 control dbr1: 1 is stores only, 2 loads and stores,
// 3 loads only. Bit 8 turns dbr1 into an address mask for dbr0.
struct break_case {
    uint32_t dbcon, dbr0, dbr1, address;
    const char *access;
    bool hit;
};

class XscaleDataBreakpoint : public testing::TestWithParam<break_case> {};

TEST_P(XscaleDataBreakpoint, HitsByControlAndAddress)
{
    const break_case &c = GetParam();
    xscale_machine m;
    m.set_cp15(14, 0, c.dbr0);
    m.set_cp15(14, 3, c.dbr1);
    m.set_cp15(14, 4, c.dbcon);
    m.debug_on();
    std::string access = c.access;
    if (access == "load")
        load_word_n(m.s, c.address);
    if (access == "store")
        store_word_n(m.s, c.address, 0);
    if (access == "strb")
        store_byte(m.s, c.address, 0);
    if (access == "fetch")
        fetch_instr_n(m.s, c.address, 4);
    // A hit enters debug with method 2 (data breakpoint) in DCSR bits 4-2.
    EXPECT_EQ((m.cp14(10) >> 2) & 7, c.hit ? 2u : 0u);
}

// Matching ignores the low two address bits, so 0x8002 hits a breakpoint on 0x8000 and 0x8004 does
// not. In mask mode the bits set in dbr1 are ignored as well: with 0xff, 0x80f0 still compares as
// 0x8000, while 0x8100 does not.
INSTANTIATE_TEST_SUITE_P(Cases, XscaleDataBreakpoint,
                         testing::Values(break_case{0x2, 0x8000, 0, 0x8002, "load", true},
                                         break_case{0x2, 0x8000, 0, 0x8004, "load", false},
                                         break_case{0x1, 0x8000, 0, 0x8000, "load", false},   // stores only
                                         break_case{0x1, 0x8000, 0, 0x8000, "store", true},
                                         break_case{0x3, 0x8000, 0, 0x8000, "store", false},  // loads only
                                         break_case{0x1, 0x8000, 0, 0x8003, "strb", true},
                                         break_case{0x2, 0x8000, 0, 0x8000, "fetch", false},
                                         break_case{0x8, 0, 0x9000, 0x9001, "load", true},   // DBR1 loads and stores
                                         break_case{0x4, 0, 0x9000, 0x9000, "load", false},  // DBR1 stores only
                                         break_case{0x102, 0x8000, 0xff, 0x80f0, "load", true},  // mask mode
                                         break_case{0x102, 0x8000, 0xff, 0x8100, "load", false}),
                         case_number{});

TEST(XscaleDataBreakpoint, NotCheckedWhileDebugIsOff)
{
    xscale_machine m;
    m.set_cp15(14, 0, 0x8000);
    // The same control and breakpoint address as the first hit in the table; only debug_on is left
    // out.
    m.set_cp15(14, 4, 2);
    load_word_n(m.s, 0x8000);
    EXPECT_EQ(m.cp14(10), 0u);
}

} // namespace
