// Parts of the simulator interface that the driver does not reach: register
// access, the target environment, and the option scan of the instance words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/arm/modes.h"
#include "sim/shell/host_callbacks.h"
#include "sim/shell/monitor.h"
#include "sim/shell/sim_interface.h"

namespace {

// The fixture works on the shared default table and the global current_cpu, so a test that changes
// the processor's byte order or mode puts it back.
struct Interface : testing::Test {
    void SetUp() override
    {
        default_host_callbacks.setup(&default_host_callbacks);
        sim_attach_callbacks(&default_host_callbacks);
        unsigned char byte = 0;
        sim_write_memory(1, 0x9000, &byte, 1);  // makes the processor state
        // A fatal failure here keeps the test body from running, so the tests can use current_cpu
        // without checking it.
        ASSERT_NE(current_cpu, nullptr);
    }
};

// The buffer starts as 0xee, so bytes that the simulator does not write stay visible in the
// result.
std::vector<unsigned char> read_register(int number, int length, int *answer)
{
    std::vector<unsigned char> bytes(static_cast<size_t>(length), 0xee);
    *answer = sim_read_register(1, number, bytes.data(), length);
    return bytes;
}

TEST_F(Interface, RegistersInTargetOrder)
{
    int answer = 0;
    current_cpu->regs[0] = 0x11223344;
    // The register fills the first four bytes and the rest of the requested length is zeroed. The
    // answer is -1 although the value was delivered, so -1 does not mean failure for this
    // register.
    EXPECT_EQ(read_register(0, 8, &answer), (std::vector<unsigned char>{0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0}));
    EXPECT_EQ(answer, -1);

    current_cpu->big_endian = 1;
    // Register 25 is the CPSR: 0xd3 is supervisor mode, 0x13, with both interrupt masks, 0xc0.
    EXPECT_EQ(read_register(25, 4, &answer), (std::vector<unsigned char>{0, 0, 0, 0xd3}));
    unsigned char value[4] = {0xca, 0xfe, 0xf0, 0x0d};
    EXPECT_EQ(sim_write_register(1, 3, value), -1);
    EXPECT_EQ(current_cpu->regs[3], 0xcafef00du);
    // The CPSR bytes written further down are in little-endian order and depend on this.
    current_cpu->big_endian = 0;

    // Two kinds of number answer 0: register 20 reads as zeros, while 75 leaves the buffer as it
    // was.
    EXPECT_EQ(read_register(20, 4, &answer), (std::vector<unsigned char>{0, 0, 0, 0}));
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(read_register(75, 4, &answer), (std::vector<unsigned char>{0xee, 0xee, 0xee, 0xee}));
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(sim_write_register(1, 20, value), 0);

    // The Maverick registers: eight bytes, the two words in host order.
    unsigned char maverick[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(sim_write_register(1, 41, maverick), 8);
    EXPECT_EQ(read_register(41, 8, &answer), std::vector<unsigned char>(maverick, maverick + 8));
    EXPECT_EQ(answer, 8);

    EXPECT_EQ(sim_write_register(1, 42, value), 4);
    EXPECT_EQ(read_register(42, 4, &answer), (std::vector<unsigned char>{0xca, 0xfe, 0xf0, 0x0d}));
    EXPECT_EQ(answer, 4);

    // The CPSR written through register 25 switches the mode and its bank.
    uint32_t cpsr = get_cpsr(current_cpu);
    // 0x10 in the lowest byte is user mode with interrupts enabled and all flags clear.
    unsigned char user[4] = {0x10, 0, 0, 0};
    // Sets the supervisor's stack pointer, as regs holds the bank of the current mode.
    current_cpu->regs[13] = 0x800;
    EXPECT_EQ(sim_write_register(1, 25, user), -1);
    EXPECT_EQ(current_cpu->cur_mode, MODE_USER);
    // Returning to supervisor mode must bring its banked r13 back; 0x800 shows that the switch to
    // user mode had saved it.
    set_cpsr(current_cpu, cpsr);
    EXPECT_EQ(current_cpu->regs[13], 0x800u);
}

TEST_F(Interface, CommandLineAndTargetEnvironment)
{
    char prog[] = "prog", dash_x[] = "-x", empty[] = "";
    char *argv[] = {prog, dash_x, empty, nullptr};
    char memsize[] = "MEMSIZE=0x400000", octal[] = "MEMSIZE=010", other[] = "PATH=/bin";
    // Two MEMSIZE words are given, 010 first, and the later 0x400000 is the one in force at the
    // end.
    char *env[] = {octal, memsize, other, nullptr};
    ASSERT_EQ(sim_create_inferior(1, nullptr, argv, env), 1);
    // A space follows each word, the last one included. The empty word adds just its space, hence
    // two at the end.
    EXPECT_STREQ(current_cpu->command_line, "prog -x  ");
    EXPECT_EQ(current_cpu->mem_size, 0x400000u);
    EXPECT_EQ(get_cpsr(current_cpu) & 0x1f, MODE_SVC);

    // With no words the command line is an empty string and not null, and a null environment is
    // accepted.
    char *no_words[] = {nullptr};
    ASSERT_EQ(sim_create_inferior(1, nullptr, no_words, nullptr), 1);
    EXPECT_STREQ(current_cpu->command_line, "");
}

// The floating-point emulator hands an instruction it does not emulate to
// the monitor's undefined-instruction stub with every register and the flags
// as the instruction left them; the stub's report stops the run.
TEST_F(Interface, EmulatorPassesUndefinedInstructionsOnUntouched)
{
    char prog[] = "prog";
    char *argv[] = {prog, nullptr};
    ASSERT_EQ(sim_create_inferior(1, nullptr, argv, nullptr), 1);
    cpu_state *state = current_cpu;
    constexpr uint32_t code = 0x10000;
    // The bytes of 0xe7f000f0 in little-endian order, an encoding that ARM keeps permanently
    // undefined.
    const unsigned char undefined[4] = {0xf0, 0x00, 0xf0, 0xe7};
    sim_write_memory(1, code, undefined, 4);
    // Sets all four condition flags in supervisor mode, so a flag lost on the way would show.
    set_cpsr(state, 0xf0000013);
    // Gives each register its own pattern, from 0x01010101 in r0 to 0x0d0d0d0d in r12, so that an
    // exchange of two registers is noticed as well as a change.
    for (uint32_t r = 0; r <= 12; r++)
        state->regs[r] = 0x01010101u * (r + 1);
    set_pc(state, code);

    testing::internal::CaptureStdout();
    sim_run(1, 0);
    std::string report = testing::internal::GetCapturedStdout();
    EXPECT_EQ(report, "sim: exception: Unhandled Instruction '0xe7f000f0' at 0x00010000.  Stopping.\n");
    stop_reason reason;
    int detail = 0;
    sim_get_stop_reason(1, &reason, &detail);
    EXPECT_EQ(reason, sim_stopped);
    // 4 is the number of SIGILL.
    EXPECT_EQ(detail, 4);
    for (uint32_t r = 0; r <= 12; r++)
        EXPECT_EQ(state->regs[r], 0x01010101u * (r + 1)) << "r" << r;
    EXPECT_EQ(get_mode_reg(state, MODE_UNDEF, 13), MONITOR_STACK);
    // The return address is that of the following instruction, 0x10004, as for an
    // undefined-instruction exception taken in ARM state.
    EXPECT_EQ(get_mode_reg(state, MODE_UNDEF, 14), code + 4);
    EXPECT_EQ(get_spsr(state, MODE_UNDEF), 0xf0000013u);
    // Just the flags are compared, because the mode bits saved by the SWI are those of the stub
    // and not the program's.
    EXPECT_EQ(get_spsr(state, MODE_SVC) >> 28, 0xfu);  // the stub's SWI still saw the flags
}

struct SwiCase {
    std::vector<std::string> words;
    std::vector<std::string> left;
    uint32_t protocols;
};

TEST(SwiSupportOption, RemovesItsWordsAndRebuildsTheSet)
{
    // The value may follow "=", stand in the next word, or follow another single character, as in
    // "Xdemon". Names may be run together, as in "demonangel". A later option replaces the set of
    // an earlier one, so "all" and then an empty value leaves 0. The scan ends at the program's
    // name: "--swi-support=none" after "prog" belongs to the program and stays.
    const SwiCase cases[] = {
        {{"armsim", "--swi-support=angel", "prog"}, {"armsim", "prog"}, SWI_ANGEL},
        {{"armsim", "-v", "--swi-support", "redboot", "prog", "--swi-support=none"},
         {"armsim", "-v", "prog", "--swi-support=none"},
         SWI_REDBOOT},
        {{"armsim", "--swi-support"}, {"armsim"}, 0},
        {{"armsim", "--swi-supportXdemon,angel,redboot"}, {"armsim"}, SWI_DEMON | SWI_ANGEL | SWI_REDBOOT},
        {{"armsim", "--swi-support=all", "--swi-support=", "prog"}, {"armsim", "prog"}, 0},
        {{"armsim", "--swi-support=demonangel", "prog"}, {"armsim", "prog"}, SWI_DEMON | SWI_ANGEL},
    };
    for (const SwiCase &c : cases) {
        SCOPED_TRACE(c.words[1]);
        // The parser takes writable words, so it gets copies. The pointers lead into storage,
        // which must stay unchanged in size while they are in use.
        std::vector<std::string> storage = c.words;
        std::vector<char *> vector;
        for (std::string &word : storage)
            vector.push_back(word.data());
        vector.push_back(nullptr);
        // A starting value that matches no expected set shows that the option replaces the old set
        // and does not add to it.
        swi_protocols = 0x1234;
        int count = parse_swi_support(static_cast<int>(storage.size()), vector.data());
        std::vector<std::string> left(vector.begin(), vector.begin() + count);
        EXPECT_EQ(left, c.left);
        // The closing null must move down with the words that remain, so the shortened vector is
        // still a valid argv.
        EXPECT_EQ(vector[static_cast<size_t>(count)], nullptr);
        EXPECT_EQ(swi_protocols, c.protocols);
    }
    // The set is global: this leaves all its bits on for whatever runs next in the process.
    swi_protocols = 0xffffffff;
}

}  // namespace
