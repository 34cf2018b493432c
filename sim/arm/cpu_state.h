// The simulated processor: one record holds everything (registers, banks,
// split status flags, pipeline, cycle counters, interrupt lines, variant
// flags, coprocessor handler tables). Every routine of the core, every
// coprocessor handler and the monitor-call emulation takes it first.
#ifndef ARMSIM_SIM_ARM_CPU_STATE_H
#define ARMSIM_SIM_ARM_CPU_STATE_H

#include <array>
#include <bit>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>

struct cpu_state;
struct event_entry;
struct monitor_block;  // owned by the monitor-call emulation

// ---------------------------------------------------------------------------
// Coprocessor interface: nine tables of sixteen handlers, one entry per
// coprocessor number. Phases are what the core tells a handler, replies what
// it answers.
inline constexpr uint32_t PHASE_FIRST = 0;      // first call for this instruction
inline constexpr uint32_t PHASE_TRANSFER = 1;   // LDC: the data transfer starts
inline constexpr uint32_t PHASE_BUSY = 2;       // repeated call after REPLY_BUSY
inline constexpr uint32_t PHASE_DATA = 3;       // LDC: a word passed; STC: a word asked for
inline constexpr uint32_t PHASE_INTERRUPT = 4;  // busy wait cut short; instruction abandoned

inline constexpr uint32_t REPLY_DONE = 0;
inline constexpr uint32_t REPLY_CANNOT = 1;  // undefined instruction
inline constexpr uint32_t REPLY_BUSY = 2;
inline constexpr uint32_t REPLY_MORE = 3;    // LDC/STC: another data word follows

using copro_init_fn = uint32_t (*)(cpu_state *state);
using copro_exit_fn = uint32_t (*)(cpu_state *state);
using copro_ldc_fn = uint32_t (*)(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t data);
using copro_stc_fn = uint32_t (*)(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t *data);
using copro_mrc_fn = uint32_t (*)(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t *value);
using copro_mcr_fn = uint32_t (*)(cpu_state *state, uint32_t phase, uint32_t instruction, uint32_t value);
using copro_cdp_fn = uint32_t (*)(cpu_state *state, uint32_t phase, uint32_t instruction);
using copro_read_reg_fn = uint32_t (*)(cpu_state *state, uint32_t reg, uint32_t *value);
using copro_write_reg_fn = uint32_t (*)(cpu_state *state, uint32_t reg, uint32_t value);

inline constexpr int COPRO_COUNT = 16;

struct copro_interface {
    copro_init_fn init[COPRO_COUNT];
    copro_exit_fn exit[COPRO_COUNT];
    copro_ldc_fn ldc[COPRO_COUNT];
    copro_stc_fn stc[COPRO_COUNT];
    copro_mrc_fn mrc[COPRO_COUNT];
    copro_mcr_fn mcr[COPRO_COUNT];
    copro_cdp_fn cdp[COPRO_COUNT];
    copro_read_reg_fn read_reg[COPRO_COUNT];
    copro_write_reg_fn write_reg[COPRO_COUNT];
};

// ---------------------------------------------------------------------------
// Values of `run_mode`: the handshake between the run entries and the
// executors.
inline constexpr int RUN_MODE_STOP = 0;
inline constexpr int RUN_MODE_CHANGE_MODE = 1;  // leave: the mode width changed
inline constexpr int RUN_MODE_ONCE = 2;         // single step
inline constexpr int RUN_MODE_RUN = 3;

// Bits of `next_action`, the pipeline request to the executor.
inline constexpr uint32_t NEXT_NONSEQ = 1;       // next fetch non-sequential
inline constexpr uint32_t NEXT_PC_ADVANCED = 2;  // R15 already advanced
inline constexpr uint32_t NEXT_REFILL = 4;       // refill the pipeline from R15
inline constexpr uint32_t NEXT_RESUME = 8;       // refetch from R15, no cycles counted

// Register banks (rows of `banked_regs`).
inline constexpr uint32_t BANK_USER = 0;  // user and system
inline constexpr uint32_t BANK_FIQ = 1;
inline constexpr uint32_t BANK_IRQ = 2;
inline constexpr uint32_t BANK_SVC = 3;
inline constexpr uint32_t BANK_ABORT = 4;
inline constexpr uint32_t BANK_UNDEF = 5;
inline constexpr uint32_t BANK_INVALID = 6;
inline constexpr int BANK_COUNT = 7;

// Mode numbers as stored in `cur_mode`. A mode above 3 is a 32-bit mode.
inline constexpr uint32_t MODE_USER26 = 0;
inline constexpr uint32_t MODE_FIQ26 = 1;
inline constexpr uint32_t MODE_IRQ26 = 2;
inline constexpr uint32_t MODE_SVC26 = 3;
inline constexpr uint32_t MODE_USER = 0x10;
inline constexpr uint32_t MODE_FIQ = 0x11;
inline constexpr uint32_t MODE_IRQ = 0x12;
inline constexpr uint32_t MODE_SVC = 0x13;
inline constexpr uint32_t MODE_ABORT = 0x17;
inline constexpr uint32_t MODE_UNDEF = 0x1b;
inline constexpr uint32_t MODE_SYSTEM = 0x1f;

// Exception vectors (offsets into the vector table at address 0).
inline constexpr uint32_t VECTOR_RESET = 0x00;
inline constexpr uint32_t VECTOR_UNDEFINED = 0x04;
inline constexpr uint32_t VECTOR_SWI = 0x08;
inline constexpr uint32_t VECTOR_PREFETCH_ABORT = 0x0c;
inline constexpr uint32_t VECTOR_DATA_ABORT = 0x10;
inline constexpr uint32_t VECTOR_ADDRESS = 0x14;
inline constexpr uint32_t VECTOR_IRQ = 0x18;
inline constexpr uint32_t VECTOR_FIQ = 0x1c;

// `stop_cause`: why the last run stopped.
inline constexpr uint32_t STOP_CAUSE_NONE = 0;  // the program's own exit
// An exception vector that holds no handler: 1 (reset) to 8 (FIQ).
constexpr uint32_t stop_cause_of_vector(uint32_t vector) { return 1 + vector / 4; }
// A finished single step or a breakpoint.
inline constexpr uint32_t STOP_CAUSE_BREAKPOINT = 143;

// `variant_properties` bits handed to select_processor.
inline constexpr uint32_t VARIANT_26BIT_ONLY = 1u << 0;
inline constexpr uint32_t VARIANT_V4 = 1u << 6;  // bit 6 or 7 gives ARMv4
inline constexpr uint32_t VARIANT_V5 = 1u << 7;
inline constexpr uint32_t VARIANT_V5E = 1u << 8;
inline constexpr uint32_t VARIANT_XSCALE = 1u << 9;
inline constexpr uint32_t VARIANT_MAVERICK = 1u << 10;
inline constexpr uint32_t VARIANT_IWMMXT = 1u << 11;
inline constexpr uint32_t VARIANT_V6 = 1u << 12;

// ---------------------------------------------------------------------------
// The processor state. Fields in their fixed order; all target-visible words
// are 32-bit. Only `run_mode` may be written asynchronously (by the interrupt
// signal handler through the stop request), hence its type.
struct page_arena;

// A decoded ARM word: the executor's routine for it (`kind`, an index into
// its threaded tables, and the routines of that kind of the untimed and
// the Timed chain of the executor build that keeps the record). Kept per
// code address, for the word last seen there. 32 bytes, so that the chain
// addresses a record from a byte offset in one addressing mode; bytes 6-7
// and 24-31 are free (room for operands decoded from the word).
using arm_routine = void (*)();
struct arm_record {
    uint32_t word;
    uint16_t kind;
    uint8_t spare_low[2];
    arm_routine routine;
    arm_routine timed_routine;
    uint8_t spare_high[8];
};
static_assert(sizeof(arm_record) == 32);
inline constexpr uint32_t ARM_RECORD_BUILDS = 4;  // 26/32-bit, XScale or not
inline constexpr uint32_t THUMB_ROUTINE_BUILDS = 8;  // the same, untimed or Timed chain

struct cpu_state {
    volatile std::sig_atomic_t run_mode;  // RUN_MODE_*
    uint32_t stop_cause;                  // STOP_CAUSE_* or stop_cause_of_vector
    uint32_t regs[16];                    // live R0-R15 of the current mode
    uint32_t banked_regs[BANK_COUNT][16];
    uint32_t cpsr_rest;                   // CPSR bits 8-26 (the whole word during a CPSR write)
    uint32_t spsr_by_bank[BANK_COUNT];    // banks 1-5 only
    // 0 or 1 each, adjacent and in this order: flags_nzcv reads them as one
    // word, so that a condition test is one load.
    uint8_t flag_n, flag_z, flag_c, flag_v;
    uint32_t int_mask;                    // bit 1 I, bit 0 F
    uint32_t flag_q;
    uint32_t thumb;
    uint32_t cur_bank;
    uint32_t cur_mode;
    uint32_t resume_pc;       // saved pipeline: next instruction's address
    uint32_t resume_fetched;  // word at resume_pc + 2 * size
    uint32_t resume_decoded;  // word at resume_pc + size
    uint32_t seq_cycles;
    uint32_t nonseq_cycles;
    uint32_t internal_cycles;
    uint32_t copro_cycles;
    uint32_t fast_cycles;     // only summed by cycle_total
    uint32_t insn_count;
    uint32_t next_action;     // NEXT_* bits
    uint32_t debug_hook_on;
    uint32_t **page_dir;      // 65536 page pointers (memory.h)
    uint32_t mem_size;        // reported to the program; 0 unset
    monitor_block *monitor_data;
    char *command_line;
    copro_interface copro;
    uint32_t ccnt_last_total;   // XScale clock counter: cycle total at its last update
    int32_t ccnt_divide_rest;   // remainder of divide-by-64, -1 when not dividing
    uint32_t event_count;
    uint32_t event_now;
    event_entry **event_wheel;  // 1024 list heads
    uint64_t event_queued[16];  // bit per slot of the wheel: its list is not empty
    uint32_t exception_pending; // interrupt lines held asserted by models
    uint32_t trace_enabled;
    uint32_t reset_line, fiq_line, irq_line;  // active low: 0 asserted
    uint32_t abort_line;
    uint32_t privileged;
    uint32_t big_endian;
    uint32_t prog32;
    uint32_t data32;
    uint32_t late_abort;
    uint32_t aborted;           // 0, 0x10 data abort, 0x14 address exception
    uint32_t writeback_base;    // base written back by LDC/STC
    uint32_t prefetch_abort_flag;
    uint32_t arch_v4, arch_v5, arch_v5e, arch_v6;
    uint32_t has_xscale, has_iwmmxt, has_maverick;
    uint32_t verbose;

    // Cached: non-zero while checked memory accesses must be shown to
    // xscale_check_access. select_processor sets it to has_xscale; the XScale
    // unit may clear it while none of its checks can have an effect (no
    // process-ID relocation, no alignment checking, debug disabled) and must
    // set it again as soon as one can. Lets the memory fast path skip the
    // check with one test.
    uint32_t access_check_active;

    // Set by a unit as it answers REPLY_BUSY: the further busy answers it
    // will give while nothing but the cycle count changes (0: not known).
    // The dispatch's busy wait cannot change anything else, so it spends
    // them at once instead of one round per cycle.
    uint32_t busy_rounds;

    // The executors' table of Thumb translations: per halfword, 0 not yet
    // known, 1 executed or refused by translate_thumb, a direct form
    // (thumb_form) or the ARM word.
    // Made on first use (256 KB, untouched parts cost nothing); it depends on
    // the variant, which `thumb_words_variant` records.
    uint32_t *thumb_words;
    uint32_t thumb_words_variant;
    // The threaded Thumb chain's step of each halfword (executor_thumb.h),
    // per executor build and kind of chain (4 * Timed + 2 * 26-bit +
    // XScale): 65536 routines each, made on first use once the table of
    // translations is there, and dropped with it when the variant changes.
    arm_routine *thumb_routines[THUMB_ROUTINE_BUILDS];

    // ARMv6 exclusive monitor of the single processor: LDREX marks its
    // address, STREX to that address succeeds once and clears the mark (as
    // does any STREX), reset clears it.
    uint32_t exclusive_address;
    uint32_t exclusive_marked;

    // Where the memory model takes its pages from (memory.cpp): host
    // mappings of many pages each, newest first.
    page_arena *page_arenas;

    // ARM words decoded once (executor_records.h): per executor build, per
    // 64 KB page of memory, a record for each word address (65536 page
    // pointers, each page made on first use, like the directory). A record
    // depends on the word alone, never on the mode or memory, and is used
    // only for the word it holds, so none is ever invalidated.
    arm_record **arm_record_pages[ARM_RECORD_BUILDS];
    uint32_t arm_record_build;  // of the running executor: 2 * 26-bit + XScale
    // The records of the page of the executor's code window (set with it:
    // the executor keeps one window at a time, in its pipeline).
    arm_record *arm_window_records;
};

// N Z C V in bits 3-0. The four flag bytes, read as one little-endian word,
// are gathered by one multiply: each lands on its own bit of the top byte,
// and every cross product falls on a distinct bit below it.
inline uint32_t flags_nzcv(const cpu_state *state)
{
    static_assert(std::endian::native == std::endian::little);
    static_assert(offsetof(cpu_state, flag_v) == offsetof(cpu_state, flag_n) + 3);
    uint32_t word;
    std::memcpy(&word, reinterpret_cast<const unsigned char *>(state) + offsetof(cpu_state, flag_n), sizeof word);
    return (word * 0x08040201u) >> 24;
}

// ---------------------------------------------------------------------------
// Decode tables of the executors: constant data, computed by the compiler
// (no `build_decode_tables` call is needed before a state runs).
//
// Entry i: (i & 0xff) rotated right by 2 * (i >> 8), the rotated immediate
// of an ARM data-processing instruction by its low 12 bits.
inline constexpr std::array<uint32_t, 4096> decode_immediate_table = [] {
    std::array<uint32_t, 4096> table{};
    for (uint32_t i = 0; i < table.size(); i++)
        table[i] = std::rotr(i & 0xff, static_cast<int>(2 * (i >> 8)));
    return table;
}();
// Entry k: 4 * the number of set bits of k, the bytes that one byte of a
// block transfer's register list moves.
inline constexpr std::array<uint8_t, 256> register_count_table = [] {
    std::array<uint8_t, 256> table{};
    for (uint32_t k = 0; k < table.size(); k++)
        table[k] = static_cast<uint8_t>(4 * std::popcount(k));
    return table;
}();
static_assert(decode_immediate_table[0x1ff] == 0xc000003f && decode_immediate_table[0xf01] == 4);
static_assert(register_count_table[0xff] == 32 && register_count_table[0] == 0);

// Allocates a zeroed state with its event wheel and resets it.
cpu_state *new_cpu_state();
void reset_cpu(cpu_state *state);
// Sets the variant flags from the `variant_properties` bits and gives the
// variant its coprocessor units. Changes neither mode nor registers.
uint32_t select_processor(cpu_state *state, uint32_t properties);

// Releases a state and everything hanging from it (pages, directory, event
// entries, wheel, command line, monitor block: all C-allocator blocks). The
// running system never frees its state; tests and tools do.
void delete_cpu_state(cpu_state *state);

// Ends the process after "<message>: <host error text>" on standard error.
[[noreturn]] void host_memory_exhausted(const char *message, int status);

#endif
