// Random instruction words, ARM and Thumb, in both builds and on every
// variant: whatever they do, the executor must neither crash nor reach
// undefined behaviour (the sanitizers watch), and must stop at instruction
// boundaries when asked to step.
#include <random>

#include "exec_support.h"

namespace {

TEST(RandomWords, NoFaultInAnyBuildOrVariant)
{
    struct {
        uint32_t variant, cpsr;
    } setups[] = {
        {ARMV2_26, MODE_SVC26}, {ARMV4, MODE_SVC},        {ARMV4, MODE_SVC26}, {ARMV5TE, MODE_USER},
        {ARMV6, MODE_SVC},      {ARMV6, MODE_SVC | 0x20}, {XSCALE, MODE_SVC},  {XSCALE, MODE_FIQ | 0x20},
    };
    std::mt19937 random(12345);
    // The diagnostics of unknown encodings are not the point here.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();

    for (const auto &s : setups) {
        SCOPED_TRACE(testing::Message() << "variant " << std::hex << s.variant << " cpsr " << s.cpsr);
        core_machine m(s.variant);
        // Vectors that return past the faulting instruction, so that every
        // exception lets the run go on.
        for (uint32_t vector = 0; vector < 0x20; vector += 4)
            m.write_words(vector, {0xe1b0f00e});  // movs pc, lr
        m.write_words(VECTOR_DATA_ABORT, {0xe25ef004});  // subs pc, lr, #4
        for (int round = 0; round < 150; round++) {
            for (uint32_t a = CODE; a < CODE + 0x100; a += 4)
                m.write_words(a, {random_word(random)});
            m.start(CODE, s.cpsr);
            for (uint32_t r = 0; r < 15; r++)
                m->regs[r] = (random() & 1) ? CODE + 4 * (random() & 63) : static_cast<uint32_t>(random());
            for (int step = 0; step < 64; step++) {
                const uint32_t count = m->insn_count;
                m.step();
                EXPECT_LE(m->insn_count - count, 1u);
                if (m->stop_cause != STOP_CAUSE_BREAKPOINT)
                    break;
            }
        }
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
}

}  // namespace
