// The probe of the lock-step tests. Queued on the event wheel every few
// cycles, it records the state at exactly that instruction boundary:
// registers, status, every cycle counter and the instruction count; it stops
// the run (as a stop does) once the instruction count reaches a limit. Two
// runs of the same code, threaded and through the checked loop, must record
// the same states.
#ifndef TESTS_UNIT_EXECUTOR_LOCKSTEP_SUPPORT_H
#define TESTS_UNIT_EXECUTOR_LOCKSTEP_SUPPORT_H

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

#include "sim/arm/events.h"
#include "sim/arm/memory.h"
#include "sim/arm/modes.h"

using poll_hook_fn = void (*)(int);
extern poll_hook_fn poll_hook;

namespace lockstep {

struct snapshot {
    std::array<uint32_t, 16> regs;
    uint32_t cpsr, seq, nonseq, internal, copro, count;
    bool operator==(const snapshot &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const snapshot &s)
{
    out << std::hex << "{pc " << s.regs[15] << " cpsr " << s.cpsr << " regs";
    for (uint32_t r : s.regs)
        out << " " << r;
    return out << std::dec << " counts " << s.seq << "/" << s.nonseq << "/" << s.internal << "/" << s.copro << " #"
               << s.count << "}";
}

inline snapshot snapshot_of(cpu_state *st)
{
    snapshot s{};
    for (uint32_t n = 0; n < 16; n++)
        s.regs[n] = st->regs[n];
    s.cpsr = get_cpsr(st);
    s.seq = st->seq_cycles;
    s.nonseq = st->nonseq_cycles;
    s.internal = st->internal_cycles;
    s.copro = st->copro_cycles;
    s.count = st->insn_count;
    return s;
}

// The probe of the running test: where it records, how often, and the
// instruction count at which it stops the run.
struct probe_setting {
    std::vector<snapshot> *records = nullptr;
    uint32_t interval = 0;
    uint32_t instruction_limit = 0;
};
inline probe_setting probe_now;

inline void probe(cpu_state *st)
{
    probe_now.records->push_back(snapshot_of(st));
    if (st->insn_count >= probe_now.instruction_limit) {
        st->run_mode = RUN_MODE_STOP;
        return;
    }
    schedule_event(st, probe_now.interval, probe);
}

// Records into `records` every `interval` cycles from now on (none when 0).
inline void start_probe(cpu_state *st, std::vector<snapshot> *records, uint32_t interval, uint32_t instruction_limit)
{
    probe_now = {records, interval, instruction_limit};
    if (interval != 0)
        schedule_event(st, interval, probe);
}

// The checked loop is taken whenever a poll hook is set.
inline void ignore_poll(int) {}
inline void choose_path(bool checked) { poll_hook = checked ? ignore_poll : nullptr; }

// A hash of the whole memory: every page that holds a non-zero word, with its
// number (pages never made read as zeros, as do made pages left zero).
inline uint64_t memory_hash(const cpu_state *st)
{
    uint64_t hash = 14695981039346656037u;
    for (uint32_t n = 0; n < PAGE_DIR_ENTRIES; n++) {
        const uint32_t *page = st->page_dir[n];
        if (page == nullptr)
            continue;
        uint32_t word = 0;
        while (word < PAGE_WORDS && page[word] == 0)
            word++;
        if (word == PAGE_WORDS)
            continue;
        hash = (hash ^ n) * 1099511628211u;
        for (word = 0; word < PAGE_WORDS; word++)
            hash = (hash ^ page[word]) * 1099511628211u;
    }
    return hash;
}

// The probe records of the threaded run against those of the checked loop:
// reports the first that differs (with the one before it), or a difference
// in their number, and answers whether they are the same.
inline bool expect_same_records(const std::vector<snapshot> &threaded, const std::vector<snapshot> &checked)
{
    for (size_t i = 0; i < threaded.size() && i < checked.size(); i++)
        if (threaded[i] != checked[i]) {
            ADD_FAILURE() << "probe " << i << ": threaded " << threaded[i] << "\n  checked " << checked[i]
                          << "\n  after " << (i ? checked[i - 1] : snapshot{});
            return false;
        }
    if (threaded.size() != checked.size()) {
        ADD_FAILURE() << "the threaded run recorded " << threaded.size() << " probes, the checked loop "
                      << checked.size();
        return false;
    }
    return true;
}

}  // namespace lockstep

#endif
