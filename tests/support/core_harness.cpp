/*
 * Builds a simulated ARM processor for one test, fills its memory, runs it and reads back the
 * outcome. A test writes words or loads a snippet, calls start, then run or step, which both hand
 * over to finish for the result. The inspection methods go by the stop cause: after an
 * undefined-instruction exception they use the saved status, otherwise the live one. The stop
 * request, the watched state and the SIGALRM timer belong to the whole process, so runs must not
 * overlap.
 */
#include "core_harness.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace {

// The running state, for the watchdog's signal handler.
cpu_state *volatile watched_state;

extern "C" void watchdog_expired(int)
{
    stop_requested = 1;
    if (cpu_state *state = watched_state)
        state->run_mode = RUN_MODE_STOP;
}

// Arms the watchdog for one run and records whether it fired.
class watchdog {
public:
    // The state and handler are in place before the timer starts, since the signal may arrive at
    // once. The timer fires once, as its interval stays zero, and a limit of 0 ms leaves it
    // unarmed.
    watchdog(cpu_state *state, unsigned milliseconds)
    {
        watched_state = state;
        struct sigaction action = {};
        action.sa_handler = watchdog_expired;
        sigaction(SIGALRM, &action, &previous_);
        itimerval timer = {};
        timer.it_value.tv_sec = milliseconds / 1000;
        // The microsecond field must stay below one million, hence the split: 1500 ms becomes 1 s
        // and 500000 us.
        timer.it_value.tv_usec = (milliseconds % 1000) * 1000;
        setitimer(ITIMER_REAL, &timer, nullptr);
    }
    // The timer goes off before the old handler returns; a late SIGALRM under the default
    // disposition would end the test process.
    ~watchdog()
    {
        itimerval off = {};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &previous_, nullptr);
        watched_state = nullptr;
    }
    watchdog(const watchdog &) = delete;
    watchdog &operator=(const watchdog &) = delete;

private:
    struct sigaction previous_ = {};
};

std::string snippet_path(const std::string &name, const char *suffix)
{
    return std::string(ARM_PROGRAM_DIR) + "/core_snippets/" + name + suffix;
}

}  // namespace

core_machine::core_machine(uint32_t properties, bool big_endian)
{
    state_ = new_cpu_state();
    state_->big_endian = big_endian ? 1 : 0;
    init_memory(state_, 0x200000);
    select_processor(state_, properties);
    vector8_written = 0;
    stop_requested = 0;
}

core_machine::~core_machine() { delete_cpu_state(state_); }

void core_machine::write_words(uint32_t address, std::initializer_list<uint32_t> words)
{
    for (uint32_t value : words) {
        mem_store_word(state_, address, value, 0);
        address += 4;
    }
}

void core_machine::write_halves(uint32_t address, std::initializer_list<uint16_t> halves)
{
    for (uint16_t value : halves) {
        // Byte lanes of the target's order: the halfword's low byte goes to
        // the lower address only in little-endian order.
        uint32_t low = state_->big_endian ? value >> 8 : value & 0xff;
        uint32_t high = state_->big_endian ? value & 0xff : value >> 8;
        poke_byte(state_, address, low);
        poke_byte(state_, address + 1, high);
        address += 2;
    }
}

void core_machine::load_bytes(uint32_t address, std::span<const uint8_t> bytes)
{
    for (uint8_t byte : bytes)
        poke_byte(state_, address++, byte);
}

void core_machine::load_snippet(const std::string &name)
{
    std::ifstream image(snippet_path(name, ".bin"), std::ios::binary);
    // A failed ASSERT leaves only this function, so the calling test carries on unless it checks
    // for fatal failures.
    ASSERT_TRUE(image) << "no image for snippet " << name;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(image)), std::istreambuf_iterator<char>());
    load_bytes(0, bytes);
    vector8_written = 0;

    std::ifstream list(snippet_path(name, ".syms"));
    ASSERT_TRUE(list) << "no symbols for snippet " << name;
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::string value, kind, symbol;
        // A line such as "00008000 T start" maps start to 0x8000. Lines with fewer than three
        // fields, such as undefined symbols without a value, are skipped.
        if (fields >> value >> kind >> symbol)
            symbols_[symbol] = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
    }
}

uint32_t core_machine::symbol(const std::string &name) const
{
    auto found = symbols_.find(name);
    // A missing name fails the test without stopping it, and the caller gets 0.
    EXPECT_NE(found, symbols_.end()) << "no symbol " << name;
    return found == symbols_.end() ? 0 : found->second;
}

void core_machine::start(uint32_t pc, uint32_t cpsr)
{
    set_cpsr(state_, cpsr);
    set_pc(state_, pc);
}

core_run_result core_machine::run()
{
    uint32_t before = state_->insn_count;
    state_->stop_cause = 0;
    stop_requested = 0;
    state_->next_action = NEXT_RESUME;
    uint32_t pc;
    {
        // The guard's block ends before finish is called, so the alarm is already disarmed when
        // the stop request is read as the timeout flag.
        watchdog guard(state_, time_limit_ms_);
        pc = run_until_stop(state_);
    }
    return finish(pc, before, false);
}

core_run_result core_machine::step()
{
    uint32_t before = state_->insn_count;
    state_->stop_cause = 0;
    stop_requested = 0;
    uint32_t pc = step_instruction(state_);
    return finish(pc, before, true);
}

core_run_result core_machine::finish(uint32_t pc, uint32_t count_before, bool step)
{
    bool timed_out = stop_requested != 0;
    state_->regs[15] = pc;
    // A single step that nothing else stopped counts as a breakpoint stop; run keeps a zero cause
    // as it is.
    if (step && state_->stop_cause == 0)
        state_->stop_cause = STOP_CAUSE_BREAKPOINT;
    state_->next_action |= NEXT_REFILL;
    return {pc, state_->stop_cause, state_->insn_count - count_before, timed_out};
}

bool core_machine::stopped_at_end() const
{
    if (!undefined())
        return false;
    uint32_t saved = get_spsr(state_, state_->cur_mode);
    // Bit 5 of the saved status is the Thumb bit, which decides whether the marker is a word or a
    // halfword.
    bool thumb = (saved >> 5) & 1;
    uint32_t end = end_address();
    if (!thumb)
        return read_word(state_, end) == SNIPPET_END_WORD;
    // A Thumb fetch leaves the halfword low in little-endian order and high
    // in big-endian order.
    uint32_t fetched = fetch_instr(state_, end, 2);
    uint32_t half = state_->big_endian ? fetched >> 16 : fetched & 0xffff;
    return half == SNIPPET_END_THUMB_HALF;
}

// The undefined-instruction entry leaves the address of the next instruction in R14: an ARM marker
// at 0x8010 gives 0x8014, less 4, and a Thumb one is 2 bytes back. Only meaningful after such a
// stop.
uint32_t core_machine::end_address() const
{
    uint32_t saved = get_spsr(state_, state_->cur_mode);
    uint32_t isize = (saved >> 5) & 1 ? 2 : 4;
    uint32_t link = state_->regs[14];
    // In 26-bit operation R14 holds status bits beside the address, so they are masked off.
    if (!state_->prog32 || is_26bit_mode(state_->cur_mode))
        link &= R15_PC_MASK_26;
    return link - isize;
}

uint32_t core_machine::mode() const
{
    if (undefined())
        return get_spsr(state_, state_->cur_mode) & 0x1f;
    return state_->cur_mode;
}

// Going through mode() picks the snippet's own banked registers, such as R13 and R14, rather than
// those of undefined mode.
uint32_t core_machine::reg(uint32_t n) const { return get_mode_reg(state_, mode(), n); }

uint32_t core_machine::cpsr() const
{
    if (undefined())
        return get_spsr(state_, state_->cur_mode);
    return get_cpsr(state_);
}
