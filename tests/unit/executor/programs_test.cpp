// Programs compiled by clang for ARMv4T, ARMv5TE and ARMv6, as ARM and as
// Thumb code with calls between the two states, run to their end and give
// what the same workloads give on the host.
#include "programs/executor/workload.h"

#include "exec_support.h"

namespace {

std::vector<uint32_t> expected_results()
{
    std::vector<uint32_t> r;
    r.push_back(wl_crc32(0x1234, 200));
    r.push_back(wl_sort(0x1234 + 0x101));
    r.push_back(wl_divide(0x1234 + 2 * 0x101));
    r.push_back(wl_divide(0x1234 + 3 * 0x101));
    r.push_back(wl_wide(0x1234 + 4 * 0x101));
    r.push_back(wl_narrow(0x1234 + 5 * 0x101));
    r.push_back(wl_dispatch(0x1234 + 6 * 0x101));
    r.push_back(wl_bits(0x1234 + 7 * 0x101));
    r.push_back(wl_fib(13));
    r.push_back(wl_fib(9) * 1000 + wl_fib(11));
    return r;
}

TEST(Programs, ClangWorkloadsGiveTheHostResults)
{
    const std::vector<uint32_t> expected = expected_results();
    for (const workload_program &p : workload_programs) {
        SCOPED_TRACE(p.name);
        core_machine m(p.variant, p.big_endian);
        m.load_snippet(p.name);
        m.start(m.symbol("start"), MODE_SVC);
        const core_run_result r = m.run();
        ASSERT_TRUE(m.stopped_at_end()) << "stopped with cause " << r.stop_cause << " at " << std::hex << r.pc;
        const uint32_t results = m.symbol("results");
        for (uint32_t i = 0; i < WORKLOAD_RESULTS; i++) {
            EXPECT_EQ(m.word(results + 4 * i), expected[i]) << "result " << i;
        }
    }
}

}  // namespace
