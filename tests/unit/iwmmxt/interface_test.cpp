// The coprocessor registers as the simulator interface numbers them: 26-41
// the Maverick registers, 43-74 the iWMMXt data and control registers; the
// words in host order as the units store them.
#include <gtest/gtest.h>

#include <cstring>

#include "sim/arm/iwmmxt/iwmmxt.h"
#include "sim/arm/maverick/maverick.h"
#include "sim/shell/host_callbacks.h"
#include "sim/shell/sim_interface.h"

namespace {

// The Maverick and iWMMXt register files are globals that outlive a test, so both are reset here;
// the zero that Iwmmxt43To74 expects in register 43 depends on it.
struct InterfaceRegisters : testing::Test {
    void SetUp() override
    {
        default_host_callbacks.setup(&default_host_callbacks);
        sim_attach_callbacks(&default_host_callbacks);
        unsigned char byte = 0;
        sim_write_memory(1, 0x9000, &byte, 1);  // makes the processor state
        maverick_reset();
        iwmmxt_reset();
    }
};

template <size_t N>
void host_words(unsigned char *bytes, const uint32_t (&words)[N])
{
    // Taking the array by reference keeps its length, so sizeof words is 4 * N bytes, and the
    // destination must have room for that many. A one-word call leaves the second half of an
    // eight-byte buffer as it was.
    std::memcpy(bytes, words, sizeof words);
}

TEST_F(InterfaceRegisters, Maverick26To41)
{
    maverick_registers[0] = {{0x11111111, 0x22222222}};
    maverick_registers[15] = {{0x33333333, 0x44444444}};
    unsigned char bytes[8], expected[8];
    EXPECT_EQ(sim_read_register(1, 26, bytes, 8), 8);
    host_words(expected, {0x11111111u, 0x22222222u});
    EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
    EXPECT_EQ(sim_read_register(1, 41, bytes, 8), 8);
    host_words(expected, {0x33333333u, 0x44444444u});
    EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);

    host_words(bytes, {0xcafef00du, 0x0badbeefu});
    // The register index is the number less 26, so 30 lands in maverick_registers[4].
    EXPECT_EQ(sim_write_register(1, 30, bytes), 8);
    EXPECT_EQ(maverick_registers[4].words[0], 0xcafef00du);
    EXPECT_EQ(maverick_registers[4].words[1], 0x0badbeefu);
}

TEST_F(InterfaceRegisters, Iwmmxt43To74)
{
    unsigned char bytes[8], expected[8];
    EXPECT_EQ(sim_read_register(1, 43 + 16, bytes, 4), 4);  // wCID
    host_words(expected, {IWMMXT_ID});
    EXPECT_EQ(std::memcmp(bytes, expected, 4), 0);

    host_words(bytes, {0x89abcdefu, 0x01234567u});
    EXPECT_EQ(sim_write_register(1, 43 + 15, bytes), 8);
    EXPECT_EQ(iwmmxt_registers.data[15][0], 0x89abcdefu);
    EXPECT_EQ(iwmmxt_registers.data[15][1], 0x01234567u);
    // Number 43 is data register 0, still zero from the reset, so the write to number 58 has not
    // spilled into it.
    EXPECT_EQ(sim_read_register(1, 43, bytes, 8), 8);
    host_words(expected, {0u, 0u});
    EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);

    host_words(bytes, {0x5u});
    // The control registers follow the 16 data registers and are four bytes wide: 74 - 43 - 16 =
    // 15.
    EXPECT_EQ(sim_write_register(1, 74, bytes), 4);
    EXPECT_EQ(iwmmxt_registers.control[15], 5u);
    // One past the last control register: the call reports zero bytes transferred.
    EXPECT_EQ(sim_read_register(1, 75, bytes, 4), 0);
}

}  // namespace
