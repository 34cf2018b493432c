// Monitor-call dispatch, the Demon calls, and the operations that the Demon,
// Angel and RedBoot calls share.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <unistd.h>

#include "sim/arm/external.h"
#include "sim/arm/memory.h"
#include "sim/arm/modes.h"
#include "sim/arm/run.h"
#include "sim/shell/host_callbacks.h"
#include "sim/shell/monitor.h"
#include "sim/shell/sim_interface.h"

uint32_t swi_protocols = 0xffffffff;

namespace {

// Target open flags of the monitors' open modes 0-11: read, read-write,
// write with create and truncate, read-write with create and truncate, write
// with create and append, read-write with create and append (in pairs).
constexpr int32_t angel_open_modes[12] = {0, 0, 0x2, 0x2, 0x601, 0x601, 0x602, 0x602, 0x209, 0x209, 0x20a, 0x20a};

// Host transfers for the target move through buffers of at most this size.
constexpr uint32_t TRANSFER_CHUNK = 0x10000;

struct protocol_name {
    const char *word;
    uint32_t bits;
};

constexpr protocol_name swi_protocol_names[] = {
    {"none", 0}, {"demon", SWI_DEMON}, {"angel", SWI_ANGEL}, {"redboot", SWI_REDBOOT}, {"all", 0xffffffff},
    {"NONE", 0}, {"DEMON", SWI_DEMON}, {"ANGEL", SWI_ANGEL}, {"REDBOOT", SWI_REDBOOT}, {"ALL", 0xffffffff},
};

uint32_t &r0(cpu_state *state) { return state->regs[0]; }

// Enters the SWI exception for a program that installed its own SWI vector.
void enter_program_swi_vector(cpu_state *state)
{
    bool from_thumb = state->thumb != 0;
    uint32_t cpsr = get_cpsr(state);
    set_spsr(state, MODE_SVC, cpsr);
    set_cpsr(state, (cpsr & ~0xffu) | 0x93 | (cpsr & 0x40));
    uint32_t link = state->regs[15] - (from_thumb ? 2 : 4);
    state->regs[14] = link;
    state->banked_regs[BANK_SVC][14] = link;
    state->regs[15] = VECTOR_SWI;
    state->resume_pc = VECTOR_SWI;
    state->next_action = NEXT_REFILL | NEXT_RESUME;
}

uint32_t demon_call(cpu_state *state, uint32_t number)
{
    switch (number) {
    case SWI_WriteC: monitor_write_char(state, static_cast<char>(r0(state))); break;
    case SWI_Write0: monitor_write_string(state, r0(state)); break;
    case SWI_GetEnv: {
        // The command line never runs into the emulator image above it.
        r0(state) = MONITOR_COMMAND_LINE;
        state->regs[1] = monitor_memory_size(state);
        const char *line = state->command_line != nullptr ? state->command_line : "";
        monitor_store_text(state, MONITOR_COMMAND_LINE, line, MONITOR_COMMAND_LINE_SPACE);
        break;
    }
    case SWI_Exit: state->run_mode = RUN_MODE_STOP; break;
    case SWI_GetErrno: r0(state) = state->monitor_data->error_number; break;
    case SWI_Clock: r0(state) = monitor_clock_centiseconds(state); break;
    case SWI_Time: monitor_time(state); break;
    case SWI_Remove: monitor_remove(state, r0(state)); break;
    case SWI_Rename: monitor_rename(state, r0(state), state->regs[1]); break;
    case SWI_Open: monitor_open(state, r0(state), state->regs[1]); break;
    case SWI_Close: monitor_close(state, r0(state)); break;
    case SWI_Write: monitor_write(state, r0(state), state->regs[1], state->regs[2]); break;
    case SWI_Read: monitor_read(state, r0(state), state->regs[1], state->regs[2]); break;
    case SWI_Seek: monitor_seek(state, r0(state), state->regs[1]); break;
    case SWI_Flen: monitor_file_length(state, r0(state)); break;
    case SWI_IsTTY: monitor_is_terminal(state, r0(state)); break;
    default: return 2;  // not a Demon call
    }
    return 1;
}

}  // namespace

// The interface's table; a core run without one (tests of the core alone)
// gets the default table.
host_callbacks *monitor_callbacks()
{
    host_callbacks *cb = sim_attached_callbacks();
    return cb != nullptr ? cb : &default_host_callbacks;
}

void monitor_set_error(cpu_state *state, uint32_t value) { state->monitor_data->error_number = value; }

void monitor_note_host_error(cpu_state *state)
{
    host_callbacks *cb = monitor_callbacks();
    monitor_set_error(state, static_cast<uint32_t>(cb->last_error_code(cb)));
}

uint32_t monitor_memory_size(const cpu_state *state)
{
    return state->mem_size != 0 ? state->mem_size : MONITOR_DEFAULT_MEMORY;
}

uint32_t monitor_clock_centiseconds(cpu_state *state)
{
    std::clock_t ticks = std::clock();
    monitor_set_error(state, static_cast<uint32_t>(errno));
    return static_cast<uint32_t>(ticks / (CLOCKS_PER_SEC / 100));
}

void monitor_store_text(cpu_state *state, uint32_t address, const char *text, uint32_t space)
{
    uint32_t length = static_cast<uint32_t>(std::strlen(text));
    if (length >= space)
        length = space - 1;
    for (uint32_t i = 0; i < length; i++)
        poke_byte(state, address + i, static_cast<uint8_t>(text[i]));
    poke_byte(state, address + length, 0);
}

bool monitor_copy_string(cpu_state *state, char *buffer, uint32_t address)
{
    for (uint32_t i = 0; i < MONITOR_NAME_LIMIT; i++) {
        buffer[i] = static_cast<char>(peek_byte(state, address + i));
        if (buffer[i] == '\0')
            return true;
    }
    monitor_set_error(state, static_cast<uint32_t>(host_to_target_errno(monitor_callbacks(), ENAMETOOLONG)));
    r0(state) = static_cast<uint32_t>(-1);
    return false;
}

// Console output reaches the host at the end of the call that wrote it, so
// that nothing the program printed is lost when the run is killed. Answers
// false when standard output refused it (the error is saved in the table).
static bool flush_console(host_callbacks *cb) { return cb->console_flush(cb) == 0; }

void monitor_write_string(cpu_state *state, uint32_t address)
{
    host_callbacks *cb = monitor_callbacks();
    // A stop request or a refused byte ends the string, as it ends a block
    // write: a reader that stops reading must not hold the run for good.
    bool refused = false;
    for (uint32_t at = address; !stop_requested; at++) {
        char byte = static_cast<char>(peek_byte(state, at));
        if (byte == '\0')
            break;
        if (cb->console_write(cb, &byte, 1) != 1) {
            refused = true;
            break;
        }
    }
    if (!refused && !stop_requested)
        flush_console(cb);
    monitor_note_host_error(state);
}

void monitor_open(cpu_state *state, uint32_t name_address, uint32_t mode)
{
    host_callbacks *cb = monitor_callbacks();
    char name[MONITOR_NAME_LIMIT];
    if (!monitor_copy_string(state, name, name_address))
        return;
    // Only the twelve modes exist; anything else is the caller's mistake.
    if (mode >= std::size(angel_open_modes)) {
        r0(state) = static_cast<uint32_t>(-1);
        monitor_set_error(state, static_cast<uint32_t>(host_to_target_errno(cb, EINVAL)));
        return;
    }
    int32_t flags = angel_open_modes[mode];
    if (std::strcmp(name, ":tt") == 0) {
        // The read modes give standard input, the write modes standard
        // output, the append modes (newlib's stderr) standard error.
        r0(state) = mode < 4 ? 0 : mode < 8 ? 1 : 2;
        return;
    }
    if (std::strcmp(name, ":semihosting-features") == 0) {
        // The semihosting extensions served: extended exit (bit 0) and
        // separate stdout and stderr (bit 1). Read modes only.
        if (mode > 1) {
            r0(state) = static_cast<uint32_t>(-1);
            monitor_set_error(state, static_cast<uint32_t>(host_to_target_errno(cb, EACCES)));
            return;
        }
        constexpr unsigned char features[] = {'S', 'H', 'F', 'B', 0x03};
        r0(state) = static_cast<uint32_t>(open_memory_file(cb, "semihosting-features", features, sizeof features));
        monitor_note_host_error(state);
        return;
    }
    r0(state) = static_cast<uint32_t>(cb->open(cb, name, flags));
    monitor_note_host_error(state);
}

namespace {

// Moves `count` bytes between target memory at `address` and a target
// descriptor, through a host buffer of at most TRANSFER_CHUNK bytes. R0 := -1
// when the host failed before anything moved, else the bytes not moved (Demon
// and Angel) or the bytes moved (`answer_moved`, RedBoot).
void transfer(cpu_state *state, uint32_t fd, uint32_t address, uint32_t count, bool reading, bool answer_moved)
{
    host_callbacks *cb = monitor_callbacks();
    auto *buffer = static_cast<char *>(std::malloc(std::max(1u, std::min(count, TRANSFER_CHUNK))));
    if (buffer == nullptr) {
        if (reading)
            cb->printf(cb, "sim: Unable to read 0x%ulx bytes - out of memory\n", count);
        else
            cb->printf(cb, "sim: Unable to write 0x%lx bytes - out of memory\n", static_cast<unsigned long>(count));
        return;
    }
    uint32_t done = 0;
    bool failed = false;
    do {
        uint32_t chunk = std::min(count - done, TRANSFER_CHUNK);
        if (!reading)
            peek_bytes(state, address + done, buffer, chunk);
        int moved = reading ? cb->read(cb, monitor_target_fd(fd), buffer, static_cast<int>(chunk))
                            : cb->write(cb, monitor_target_fd(fd), buffer, static_cast<int>(chunk));
        if (moved < 0) {
            failed = done == 0;
            break;
        }
        if (reading)
            poke_bytes(state, address + done, buffer, static_cast<uint32_t>(moved));
        done += static_cast<uint32_t>(moved);
        if (static_cast<uint32_t>(moved) < chunk)
            break;  // end of file, what the console had, or a full device
    } while (done < count);
    std::free(buffer);
    // Bytes that standard output kept in its buffer are written only when
    // they reach the host.
    if (!reading && !failed && fd_is_stdout(cb, monitor_target_fd(fd)) && !flush_console(cb))
        failed = true;
    r0(state) = failed ? static_cast<uint32_t>(-1) : answer_moved ? done : count - done;
    monitor_note_host_error(state);
}

}  // namespace

void monitor_read(cpu_state *state, uint32_t fd, uint32_t address, uint32_t count, bool answer_moved)
{
    transfer(state, fd, address, count, true, answer_moved);
}

void monitor_write(cpu_state *state, uint32_t fd, uint32_t address, uint32_t count, bool answer_moved)
{
    transfer(state, fd, address, count, false, answer_moved);
}

void monitor_file_length(cpu_state *state, uint32_t fd)
{
    host_callbacks *cb = monitor_callbacks();
    if (fd > 16) {
        r0(state) = static_cast<uint32_t>(-1);
        monitor_set_error(state, 9);
        return;
    }
    int d = static_cast<int>(fd);
    int64_t position = cb->lseek(cb, d, 0, SEEK_CUR);
    int64_t length = cb->lseek(cb, d, 0, SEEK_END);
    cb->lseek(cb, d, position, SEEK_SET);
    // A length of 4 GiB or more has no 32-bit answer (0xffffffff is -1).
    if (length >= int64_t{0xffffffff}) {
        r0(state) = static_cast<uint32_t>(-1);
        monitor_set_error(state, static_cast<uint32_t>(host_to_target_errno(cb, EOVERFLOW)));
        return;
    }
    r0(state) = static_cast<uint32_t>(length);
    monitor_note_host_error(state);
}

int64_t monitor_seek_within(host_callbacks *cb, int fd, int64_t offset, int whence, int64_t limit)
{
    int64_t before = cb->lseek(cb, fd, 0, SEEK_CUR);
    int64_t after = cb->lseek(cb, fd, offset, whence);
    if (after <= limit)
        return after;
    cb->lseek(cb, fd, before, SEEK_SET);
    cb->saved_errno = EOVERFLOW;
    return -1;
}

void monitor_rename(cpu_state *state, uint32_t old_address, uint32_t new_address)
{
    host_callbacks *cb = monitor_callbacks();
    char old_name[MONITOR_NAME_LIMIT];
    char new_name[MONITOR_NAME_LIMIT];
    if (!monitor_copy_string(state, old_name, old_address) || !monitor_copy_string(state, new_name, new_address))
        return;
    r0(state) = static_cast<uint32_t>(cb->rename(cb, old_name, new_name));
    monitor_note_host_error(state);
}

void monitor_remove(cpu_state *state, uint32_t address)
{
    host_callbacks *cb = monitor_callbacks();
    char name[MONITOR_NAME_LIMIT];
    if (!monitor_copy_string(state, name, address))
        return;
    r0(state) = static_cast<uint32_t>(cb->unlink(cb, name));
    monitor_note_host_error(state);
}

void monitor_write_char(cpu_state *state, char byte)
{
    host_callbacks *cb = monitor_callbacks();
    if (cb->console_write(cb, &byte, 1) == 1)
        flush_console(cb);
    monitor_note_host_error(state);
}

void monitor_close(cpu_state *state, uint32_t fd)
{
    host_callbacks *cb = monitor_callbacks();
    r0(state) = static_cast<uint32_t>(cb->close(cb, monitor_target_fd(fd)));
    monitor_note_host_error(state);
}

void monitor_is_terminal(cpu_state *state, uint32_t fd)
{
    host_callbacks *cb = monitor_callbacks();
    r0(state) = static_cast<uint32_t>(cb->isatty(cb, monitor_target_fd(fd)));
    monitor_note_host_error(state);
}

void monitor_seek(cpu_state *state, uint32_t fd, uint32_t position)
{
    host_callbacks *cb = monitor_callbacks();
    r0(state) = cb->lseek(cb, monitor_target_fd(fd), position, SEEK_SET) < 0 ? 1 : 0;
    monitor_note_host_error(state);
}

uint32_t monitor_time(cpu_state *state)
{
    host_callbacks *cb = monitor_callbacks();
    r0(state) = static_cast<uint32_t>(cb->time(cb, nullptr));
    monitor_note_host_error(state);
    return r0(state);
}

namespace {

uint32_t serve_swi(cpu_state *state, uint32_t number)
{
    switch (number) {
    case SWI_RESET_STUB:
        // The reset stub itself: the program branched to address 0 (a call
        // through a null pointer) and the monitor's vector led here. The run
        // stops as a reset with an empty vector would; a program with its
        // own code at 0 never gets here.
        if (!state->thumb && get_pc(state) - 8 == MONITOR_STUBS) {
            state->stop_cause = stop_cause_of_vector(VECTOR_RESET);
            state->run_mode = RUN_MODE_STOP;
        }
        return 1;
    case SWI_PREFETCH_STUB: return 1;
    case SWI_UNHANDLED_INSTRUCTION: {
        // The undefined-instruction exception left the return address in
        // R14_und and the interrupted state in SPSR_und; a Thumb instruction
        // is a halfword two bytes below the return address.
        host_callbacks *cb = monitor_callbacks();
        bool thumb = (get_spsr(state, MODE_UNDEF) & 0x20) != 0;
        uint32_t address = get_mode_reg(state, MODE_UNDEF, 14) - (thumb ? 2 : 4);
        uint32_t word = read_word(state, address);
        if (thumb)
            word = (word >> (8 * ((address & 2) ^ (state->big_endian ? 2 : 0)))) & 0xffff;
        cb->printf(cb, "sim: exception: Unhandled Instruction '0x%08x' at 0x%08x.  Stopping.\n", word, address);
        state->stop_cause = stop_cause_of_vector(VECTOR_SWI);  // reported as SWI's
        state->run_mode = RUN_MODE_STOP;
        return 0;
    }
    case SWI_BREAKPOINT:
        state->stop_cause = STOP_CAUSE_BREAKPOINT;
        state->run_mode = RUN_MODE_STOP;
        return 1;
    default: break;
    }

    if (swi_protocols & SWI_DEMON) {
        uint32_t answer = demon_call(state, number);
        if (answer != 2)
            return answer;
    }
    if ((swi_protocols & SWI_ANGEL) && (number == SWI_ANGEL_THUMB || number == SWI_ANGEL_ARM))
        return angel_call(state);
    if ((swi_protocols & SWI_REDBOOT) && number == SWI_REDBOOT_CALL)
        return redboot_call(state);

    if (vector8_written) {
        enter_program_swi_vector(state);
        return 1;
    }
    host_callbacks *cb = monitor_callbacks();
    cb->printf(cb, "sim: unknown SWI encountered - %x - ignoring\n", number);
    return 0;
}

}  // namespace

uint32_t monitor_handle_swi(cpu_state *state, uint32_t number)
{
    uint32_t answer = serve_swi(state, number);
    // The monitor's own messages reach the host with the call too. Once a
    // stop is requested nothing more is pushed: standard output may be a
    // reader that has stopped reading, and the run is ending.
    if (!stop_requested)
        flush_console(monitor_callbacks());
    return answer;
}

uint32_t monitor_exception_hook(cpu_state *, uint32_t, uint32_t) { return 0; }

int parse_swi_support(int count, char **vector)
{
    constexpr char option[] = "--swi-support";
    constexpr size_t option_length = sizeof option - 1;
    int i = 1;
    while (i < count && vector[i] != nullptr && vector[i][0] == '-') {
        if (std::strncmp(vector[i], option, option_length) != 0) {
            i++;
            continue;
        }
        const char *value;
        int removed = 1;
        if (std::strlen(vector[i]) > option_length) {
            value = vector[i] + option_length + 1;
        } else if (i + 1 < count && vector[i + 1] != nullptr) {
            value = vector[i + 1];
            removed = 2;
        } else {
            value = "";
        }

        swi_protocols = 0;
        while (*value != '\0') {
            const protocol_name *match = nullptr;
            for (size_t row = std::size(swi_protocol_names); row-- > 0;) {
                const char *word = swi_protocol_names[row].word;
                if (std::strncmp(value, word, std::strlen(word)) == 0) {
                    match = &swi_protocol_names[row];
                    break;
                }
            }
            if (match == nullptr) {
                std::fprintf(stderr, "Ignoring swi options: %s\n", value);
                break;
            }
            swi_protocols |= match->bits;
            value += std::strlen(match->word);
            if (*value == ',')
                value++;
        }

        // The value has been read: drop the option word (and its value word).
        for (int j = i; j + removed <= count; j++)
            vector[j] = vector[j + removed];
        count -= removed;
    }
    return count;
}
