// The simulator interface over the processor core.
#include "sim/shell/sim_interface.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ofl/arch.h"
#include "ofl/descriptor.h"
#include "ofl/sections.h"
#include "ofl/support.h"
#include "ofl/targets.h"
#include "sim/arm/external.h"
#include "sim/arm/iwmmxt/iwmmxt.h"
#include "sim/arm/maverick/maverick.h"
#include "sim/arm/memory.h"
#include "sim/arm/modes.h"
#include "sim/arm/run.h"
#include "sim/shell/host_callbacks.h"
#include "sim/shell/loader.h"
#include "sim/shell/monitor.h"
#include "utility/alloc.h"

// Ties a front end to the single processor core of the process: settings are gathered in
// file-level variables, and the core is built from them when something first needs it. The usual
// path is sim_start_instance for options, a program load that copies sections into target memory,
// sim_create_inferior for processor variant, mode and command line, then sim_run and
// sim_get_stop_reason. Memory size, byte order and verbosity are read once, at creation, so they
// must be set before the first access to registers or memory. The core outlives an instance,
// because nothing here destroys it.
cpu_state *current_cpu = nullptr;

namespace {

// Settings of the interface, one simulator per process.
bool created = false;
int open_kind = 0;
// Heap copy owned here: replaced by sim_start_instance, freed and nulled by sim_end_instance.
char *program_name = nullptr;
host_callbacks *callbacks = nullptr;
int verbose_setting = 0;
uint32_t target_big_endian = 0;
uint32_t memory_size = 0x200000;
// Held only here and copied in and out as raw host bytes, without the byte-order conversion that
// the core registers get.
uint32_t register_42 = 0;

// Numbers 0-15 are the core registers of the current mode. Numbers 16-24 have no storage: reads
// give zero bytes and writes are refused.
constexpr int REGISTER_CPSR = 25;
constexpr int REGISTER_MAVERICK = 26;  // 26-41: Maverick registers 0-15
constexpr int REGISTER_SPECIAL = 42;
constexpr int REGISTER_IWMMXT = 43;    // 43-74: iWMMXt register numbers 0-31
constexpr int REGISTER_LAST = 74;
constexpr uint32_t MACHINE_IWMMXT = 12;

bool big_endian_vector(const ofl_descriptor *descriptor)
{
    // A descriptor without a target counts as little-endian.
    return descriptor->target != nullptr && descriptor->target->data_byte_order == order_big;
}

// A register's word in the target's byte order, zero-filled past 4 bytes.
void put_target_word(unsigned char *buffer, uint32_t value, int length)
{
    unsigned char bytes[4];
    (current_cpu->big_endian ? put_be32 : put_le32)(value, bytes);
    // A length below 4 keeps the first bytes in target order: 0x12345678 with length 2 gives 12 34
    // on a big-endian target but 78 56 on a little-endian one.
    for (int i = 0; i < length; i++)
        buffer[i] = i < 4 ? bytes[i] : 0;
}

uint32_t get_target_word(const unsigned char *buffer)
{
    // Four bytes are read whatever the register, so the caller's buffer must hold that many.
    return current_cpu->big_endian ? get_be32(buffer) : get_le32(buffer);
}

// Scans the instance words (without a descriptor) for -E and -m.
int scan_instance_words(char **argv)
{
    // Nothing follows the program name, so there is nothing to scan; 1 means the words are
    // accepted.
    if (argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0' || argv[1] == nullptr)
        return 1;
    for (int i = 0; argv[i] != nullptr && argv[i][0] != '\0'; i++) {
        const char *word = argv[i];
        if (word[0] != '-' || (word[1] != 'E' && word[1] != 'm'))
            continue;
        // The value may be attached or be the next word: "-m4096" and "-m 4096" both give 4096.
        const char *value = word + 2;
        if (*value == '\0') {
            if (argv[i + 1] != nullptr) {
                // Advancing i here keeps the value word from being scanned as an option itself.
                value = argv[++i];
            } else if (word[1] == 'm') {
                callbacks->printf(callbacks, "Missing argument to -m option\n");
                return 0;
            } else {
                // A missing -E value only leads to the message below and leaves the byte order
                // alone, whereas a missing -m value fails the start.
                value = nullptr;
            }
        }
        if (word[1] == 'm') {
            // Decimal only; parsing ends at the first character that is not a digit.
            memory_size = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
        } else if (value == nullptr || *value == '\0') {
            callbacks->printf(callbacks, "No argument to -E option provided\n");
        } else if (*value == 'B' || *value == 'b') {
            target_big_endian = 1;
        } else if (*value == 'L' || *value == 'l') {
            target_big_endian = 0;
        } else {
            callbacks->printf(callbacks, "Unrecognised argument to -E option\n");
        }
    }
    return 1;
}

// A program whose image (its allocated sections, .bss included) reaches
// above the top of memory that the monitor reports, where the stacks and the
// heap go, fails in ways that do not show why: one warning says so. The run
// goes on as before.
void warn_above_memory_top(const ofl_descriptor *descriptor)
{
    // 64 bits wide, so that a section at 0xfffff000 of 0x1000 bytes ends at 0x100000000 instead of
    // wrapping to 0 and escaping the check.
    uint64_t image_end = 0;
    for (const section_record *section = descriptor->first_section; section != nullptr; section = section->next_section)
        if ((section->attributes & sec_alloc) != 0 && section->byte_size != 0)
            image_end = std::max(image_end, uint64_t{section->run_address} + section->byte_size);
    const uint32_t top = monitor_memory_size(current_cpu);
    // The end is exclusive, so an image that ends exactly at the top still fits. A MEMSIZE entry
    // that sim_create_inferior reads afterwards plays no part in this check.
    if (image_end > top)
        callbacks_eprintf(callbacks,
                          "%s: warning: the program's image ends at 0x%llx, above the top of memory 0x%lx; "
                          "give a larger memory size with -m\n",
                          program_name, static_cast<unsigned long long>(image_end), static_cast<unsigned long>(top));
}

}  // namespace

// Builds the core on the first call and does nothing on later ones, so every entry point that
// touches the core can call it freely.
void ensure_cpu_state()
{
    if (created)
        return;
    cpu_state *state = new_cpu_state();
    // Must precede monitor_init, which writes vectors and stubs as target words and swaps the
    // emulator's text only when this flag is set.
    if (target_big_endian)
        state->big_endian = 1;
    current_cpu = state;
    init_memory(state, memory_size);
    monitor_init(state);
    // Set after monitor_init, so this setting does not govern the banner text that monitor_init
    // passes to console_print.
    state->verbose = static_cast<uint32_t>(verbose_setting);
    created = true;
}

// Returns 1 when the instance is accepted and 0 when -m lacks its value. It only records settings;
// the core is not created here.
sim_descriptor sim_start_instance(int kind, host_callbacks *cb, ofl_descriptor *descriptor, char **argv)
{
    open_kind = kind;
    std::free(program_name);
    program_name = strdup_or_exit(argv != nullptr && argv[0] != nullptr ? argv[0] : "");
    callbacks = cb;

    int count = 0;
    while (argv != nullptr && argv[count] != nullptr)
        count++;
    // Removes its own words from argv in place and moves the closing null down with the rest, so
    // the scan below sees a shorter but well-formed list and the returned count is not needed.
    if (argv != nullptr)
        parse_swi_support(count, argv);

    // With a descriptor, the program's own byte order decides, and the -E and -m words are not
    // looked at.
    if (descriptor != nullptr) {
        target_big_endian = big_endian_vector(descriptor) ? 1 : 0;
        return 1;
    }
    return scan_instance_words(argv) ? 1 : 0;
}

// Takes effect at once, also for monitor calls, which fetch the table through
// sim_attached_callbacks each time and use the default table when it is null.
void sim_attach_callbacks(host_callbacks *cb) { callbacks = cb; }

host_callbacks *sim_attached_callbacks() { return callbacks; }

// Has no effect once the core exists, and a later -m word scanned by sim_start_instance overrides
// it.
void sim_set_memory_size(uint32_t size) { memory_size = size; }

void sim_set_verbose(int value) { verbose_setting = value; }

int sim_load_program(sim_descriptor sd, const char *file_name, ofl_descriptor *descriptor)
{
    // Sections reach target memory through sim_write_memory, which creates the core on its first
    // call, so the byte order must be settled before loading starts.
    ofl_descriptor *loaded = load_program_sections(sd, program_name, callbacks, file_name, descriptor, open_kind == 1,
                                                   false, sim_write_memory);
    if (loaded == nullptr)
        return 0;
    // Covers a load in which the loader wrote nothing and the core therefore does not exist yet.
    ensure_cpu_state();
    set_pc(current_cpu, loaded->entry_address);
    warn_above_memory_top(loaded);
    // Only a descriptor that the loader had to open itself is closed; one passed in stays open for
    // the caller.
    if (descriptor == nullptr)
        ofl_close_file(loaded);
    return 1;
}

// Maps a machine number to the variant bits that select_processor takes. Machine 7 depends on the
// file format: 0x380 for COFF and XCOFF, 0x80 for others and for a null descriptor. Unlisted
// numbers get the same 0x1380 as machine 0.
uint32_t sim_variant_for_machine(uint32_t machine, const ofl_descriptor *descriptor)
{
    switch (machine) {
    case 0: return 0x1380;
    case 1:
    case 2: return 0x1;
    case 3:
    case 4: return 0x20;
    case 5:
    case 6: return 0x40;
    case 7: {
        auto family = descriptor != nullptr && descriptor->target != nullptr ? descriptor->target->format_family
                                                                             : family_unknown;
        return family == family_coff || family == family_xcoff ? 0x380 : 0x80;
    }
    case 8: return 0x80;
    case 9: return 0x180;
    case 10: return 0x1380;
    case 11: return 0x440;
    case 12: return 0xb80;
    default: return 0x1380;
    }
}

int sim_create_inferior(sim_descriptor, ofl_descriptor *descriptor, char **argv, char **env)
{
    ensure_cpu_state();
    cpu_state *state = current_cpu;
    set_pc(state, descriptor != nullptr ? descriptor->entry_address : 0);

    uint32_t machine = descriptor != nullptr ? ofl_arch_machine_of(descriptor) : 0;
    // Only a message: the run goes on with the default variant.
    if (machine > MACHINE_IWMMXT)
        callbacks->printf(callbacks, "Unknown machine type '%d'; please update sim_create_inferior.\n",
                          static_cast<int>(machine));
    // Clears the eight vectors that monitor_init filled, unless the SWI vector has already been
    // written.
    if (machine == MACHINE_IWMMXT && !vector8_written) {
        for (uint32_t vector = 0; vector < 0x20; vector += 4)
            write_word(state, vector, 0);
        // The loop has itself written address 8. The flag must stay clear, since serve_swi takes
        // it as the sign that the program installed its own SWI vector.
        vector8_written = 0;
    }
    select_processor(state, sim_variant_for_machine(machine, descriptor));
    // Has to come before the Thumb step below, because it replaces the whole CPSR and would drop
    // the Thumb bit.
    if (machine < 1 || machine > 4)
        set_cpsr(state, MODE_SVC);
    // An entry address with bit 0 set is Thumb code (as for any address an
    // interworking branch takes); ARM code can never start at an odd address.
    if (descriptor != nullptr && (descriptor->entry_address & 1) != 0 && state->arch_v4) {
        // 0x20 is the Thumb bit. An entry of 0x8001 starts in Thumb state at 0x8000.
        set_cpsr(state, get_cpsr(state) | 0x20);
        state->regs[15] = descriptor->entry_address & ~1u;
        state->next_action |= NEXT_REFILL;
    }

    if (argv != nullptr) {
        std::free(state->command_line);
        state->command_line = nullptr;
        // One byte for the terminator, then each word plus a space: "prog" and "-v" need 1 + 5 + 3
        // = 9 bytes and give "prog -v " with a trailing space.
        size_t size = 1;
        for (char **word = argv; *word != nullptr; word++)
            size += std::strlen(*word) + 1;
        // If the allocation fails, command_line stays null, which SWI_GetEnv treats as an empty
        // line.
        if (auto *line = static_cast<char *>(std::malloc(size))) {
            char *end = line;
            for (char **word = argv; *word != nullptr; word++) {
                size_t length = std::strlen(*word);
                std::memcpy(end, *word, length);
                end += length;
                *end++ = ' ';
            }
            *end = '\0';
            state->command_line = line;
        }
    }

    // Changes only the size that the monitor reports, as memory is not set up again. Base 0
    // accepts 0x200000 as well as decimal, the last MEMSIZE entry wins, and a value of 0 makes
    // monitor_memory_size answer its default.
    for (char **entry = env; entry != nullptr && *entry != nullptr; entry++)
        if (std::strncmp(*entry, "MEMSIZE=", 8) == 0)
            state->mem_size = static_cast<uint32_t>(std::strtoul(*entry + 8, nullptr, 0));
    return 1;
}

void sim_run(sim_descriptor, int step)
{
    ensure_cpu_state();
    cpu_state *state = current_cpu;
    // Both marks of the previous stop are cleared first; otherwise sim_get_stop_reason could
    // report an old cause or interrupt for this run.
    state->stop_cause = STOP_CAUSE_NONE;
    stop_requested = 0;
    if (step) {
        state->regs[15] = step_instruction(state);
        // A step that ends normally has no cause, which would read as a program exit; this makes
        // it a trap instead.
        if (state->stop_cause == STOP_CAUSE_NONE)
            state->stop_cause = STOP_CAUSE_BREAKPOINT;
    } else {
        state->next_action = NEXT_RESUME;
        state->regs[15] = run_until_stop(state);
    }
    // The front end may change the pc or the code while the core is halted, so the next step must
    // fetch afresh.
    state->next_action |= NEXT_REFILL;
}

int sim_request_stop(sim_descriptor)
{
    // Called from the interrupt handler: two stores only.
    if (current_cpu != nullptr)
        current_cpu->run_mode = RUN_MODE_STOP;
    // Setting run_mode halts the core, while this flag ends long monitor output and makes the stop
    // count as an interrupt.
    stop_requested = 1;
    return 1;
}

// Every stop that is not the program's own exit carries a signal number, so
// that a failed run never ends with status 0.
void sim_get_stop_reason(sim_descriptor, stop_reason *reason, int *detail)
{
    // Checked first, so an interrupt is reported as such even if the core also recorded a cause.
    if (stop_requested) {
        *reason = sim_stopped;
        *detail = TARGET_SIGNAL_INT;
        return;
    }
    uint32_t cause = current_cpu != nullptr ? current_cpu->stop_cause : STOP_CAUSE_NONE;
    *reason = sim_stopped;
    switch (cause) {
    // SWI_Exit stops the run without setting a cause, so no cause means an exit. The status is the
    // low byte of r0: 0x103 gives 3.
    case STOP_CAUSE_NONE:
        *reason = sim_exited;
        *detail = current_cpu != nullptr ? static_cast<int>(current_cpu->regs[0] & 0xff) : 0;
        break;
    case stop_cause_of_vector(VECTOR_UNDEFINED):
    case stop_cause_of_vector(VECTOR_SWI):  // also the monitor's unhandled-instruction stop
        *detail = TARGET_SIGNAL_ILL;
        break;
    case stop_cause_of_vector(VECTOR_PREFETCH_ABORT):
    case stop_cause_of_vector(VECTOR_DATA_ABORT):
    case stop_cause_of_vector(VECTOR_ADDRESS): *detail = TARGET_SIGNAL_BUS; break;
    default:  // reset, IRQ, FIQ, breakpoint or single step
        *detail = TARGET_SIGNAL_TRAP;
        break;
    }
}

// Returns -1 for a core register or the CPSR, 0 for a number without a register, and otherwise the
// count 4 or the coprocessor function's own answer.
int sim_read_register(sim_descriptor, int number, unsigned char *buffer, int length)
{
    ensure_cpu_state();
    cpu_state *state = current_cpu;
    if (number < 0 || number > REGISTER_LAST)
        return 0;
    if (number <= 15 || number == REGISTER_CPSR) {
        uint32_t value = number == REGISTER_CPSR ? get_cpsr(state) : get_mode_reg(state, state->cur_mode, number);
        if (length > 0)
            put_target_word(buffer, value, length);
        return -1;
    }
    if (number <= 24) {
        if (length > 0)
            std::memset(buffer, 0, static_cast<size_t>(length));
        return 0;
    }
    if (number == REGISTER_SPECIAL) {
        // The length is not consulted here, so the buffer must have room for four bytes.
        std::memcpy(buffer, &register_42, 4);
        return 4;
    }
    // Lower numbers have been dealt with above, leaving 26-41: number 30 is Maverick register 4.
    if (number < REGISTER_SPECIAL)
        return static_cast<int>(maverick_fetch_register(static_cast<uint32_t>(number - REGISTER_MAVERICK), buffer));
    return static_cast<int>(iwmmxt_fetch_register(static_cast<uint32_t>(number - REGISTER_IWMMXT), buffer));
}

int sim_write_register(sim_descriptor, int number, const unsigned char *buffer)
{
    ensure_cpu_state();
    cpu_state *state = current_cpu;
    if (number < 0 || number > REGISTER_LAST || (number >= 16 && number <= 24))
        return 0;
    if (number <= 15) {
        // Goes to the bank of the current mode, so r13 and r14 are those the halted program sees.
        set_mode_reg(state, state->cur_mode, static_cast<uint32_t>(number), get_target_word(buffer));
        return -1;
    }
    if (number == REGISTER_CPSR) {
        set_cpsr(state, get_target_word(buffer));
        return -1;
    }
    if (number == REGISTER_SPECIAL) {
        std::memcpy(&register_42, buffer, 4);
        return 4;
    }
    if (number < REGISTER_SPECIAL)
        return static_cast<int>(maverick_store_register(static_cast<uint32_t>(number - REGISTER_MAVERICK), buffer));
    return static_cast<int>(iwmmxt_store_register(static_cast<uint32_t>(number - REGISTER_IWMMXT), buffer));
}

int sim_read_memory(sim_descriptor, uint32_t address, unsigned char *buffer, int length)
{
    ensure_cpu_state();
    if (length > 0)
        peek_bytes(current_cpu, address, buffer, static_cast<uint32_t>(length));
    // The length comes back unchanged, even when it is zero or negative and nothing was copied.
    return length;
}

int sim_write_memory(sim_descriptor, uint32_t address, const unsigned char *buffer, int length)
{
    ensure_cpu_state();
    if (length > 0)
        poke_bytes(current_cpu, address, buffer, static_cast<uint32_t>(length));
    return length;
}

int sim_trace_request(sim_descriptor)
{
    callbacks->printf(callbacks, "This simulator does not support tracing\n");
    return 1;
}

int sim_run_command(sim_descriptor, const char *)
{
    return callbacks->printf(callbacks, "This simulator does not accept any commands.\n");
}

void sim_print_info(sim_descriptor, int) {}

void sim_end_instance(sim_descriptor, int)
{
    // Only the name is released; the core, its memory and the settings stay for a later instance.
    std::free(program_name);
    program_name = nullptr;
}

void sim_print_target_usage(int help)
{
    std::fprintf(help ? stdout : stderr,
                 "%s=<list>  Comma seperated list of SWI protocols to supoport.\n"
                 "                This list can contain: NONE, DEMON, ANGEL, REDBOOT and/or ALL.\n",
                 "--swi-support");
}

// The executors replace each instruction by the hook's answer (while
// `debug_hook_on` is set, which nothing does): hand it back unchanged.
uint32_t debug_hook(cpu_state *, uint32_t, uint32_t instruction) { return instruction; }

// Prints straight to the host's standard output, not through the callback table, and prints
// nothing while the core's verbose setting is 0.
void console_print(cpu_state *state, const char *format, ...)
{
    if (!state->verbose)
        return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}
