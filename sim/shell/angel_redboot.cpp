// The Angel calls (reason code in R0, parameter block at R1) and the RedBoot
// calls (call number in R0, arguments in R1-R3).
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "sim/arm/memory.h"
#include "sim/shell/host_callbacks.h"
#include "sim/shell/monitor.h"

namespace {


uint32_t block_word(cpu_state *state, uint32_t index) { return read_word(state, state->regs[1] + 4 * index); }


void set_r0(cpu_state *state, int64_t value) { state->regs[0] = static_cast<uint32_t>(value); }

// Get command line: the block holds the buffer's address and size; the line
// is stored only when it fits, and its length goes back into the block.
void angel_command_line(cpu_state *state)
{
    const char *line = state->command_line != nullptr ? state->command_line : "";
    uint32_t length = static_cast<uint32_t>(std::strlen(line));
    uint32_t buffer = block_word(state, 0);
    uint32_t size = block_word(state, 1);
    if (length >= size) {
        // Refused whole: the program then sees no arguments at all, which
        // the user must hear of (once).
        host_callbacks *cb = monitor_callbacks();
        if (!state->monitor_data->command_line_warned) {
            state->monitor_data->command_line_warned = 1;
            callbacks_eprintf(cb,
                              "sim: the command line (%u bytes) does not fit the program's buffer (%u bytes); "
                              "the program gets no arguments\n",
                              length + 1, size);
        }
        set_r0(state, -1);
        monitor_set_error(state, static_cast<uint32_t>(host_to_target_errno(cb, E2BIG)));
        return;
    }
    monitor_store_text(state, buffer, line, size);
    write_word(state, state->regs[1] + 4, length);
    set_r0(state, 0);
}

}  // namespace

uint32_t angel_call(cpu_state *state)
{
    uint32_t reason = state->regs[0];
    switch (reason) {
    case SYS_OPEN: monitor_open(state, block_word(state, 0), block_word(state, 1)); break;
    case SYS_CLOSE: monitor_close(state, block_word(state, 0)); break;
    case SYS_WRITEC: monitor_write_char(state, static_cast<char>(peek_byte(state, state->regs[1]))); break;
    case SYS_WRITE0: monitor_write_string(state, state->regs[1]); break;
    case SYS_WRITE: monitor_write(state, block_word(state, 0), block_word(state, 1), block_word(state, 2)); break;
    case SYS_READ: monitor_read(state, block_word(state, 0), block_word(state, 1), block_word(state, 2)); break;
    case SYS_ISTTY: monitor_is_terminal(state, block_word(state, 0)); break;
    case SYS_SEEK: monitor_seek(state, block_word(state, 0), block_word(state, 1)); break;
    case SYS_FLEN: monitor_file_length(state, block_word(state, 0)); break;
    case SYS_REMOVE: monitor_remove(state, block_word(state, 0)); break;
    case SYS_RENAME:
        // The block is {old name, its length, new name, its length}.
        monitor_rename(state, block_word(state, 0), block_word(state, 2));
        break;
    case SYS_CLOCK: set_r0(state, monitor_clock_centiseconds(state)); break;
    case SYS_TIME: monitor_time(state); break;
    case SYS_ERRNO: set_r0(state, state->monitor_data->error_number); break;
    case SYS_GET_CMDLINE: angel_command_line(state); break;
    case SYS_HEAPINFO: {
        uint32_t address = block_word(state, 0);
        uint32_t memory = monitor_memory_size(state);
        write_word(state, address, 0);
        write_word(state, address + 4, memory);
        write_word(state, address + 8, memory);
        write_word(state, address + 12, memory);
        break;
    }
    case SYS_EXIT:
        set_r0(state, state->regs[1] == ADP_Stopped_ApplicationExit ? 0 : -1);
        state->run_mode = RUN_MODE_STOP;
        break;
    case SYS_EXIT_EXTENDED:
        // Extended exit: the block is {reason, subcode}; an application exit
        // ends with the subcode as the status, any other reason as exit does.
        set_r0(state, block_word(state, 0) == ADP_Stopped_ApplicationExit ? block_word(state, 1) : 0xffffffffu);
        state->run_mode = RUN_MODE_STOP;
        break;
    case ADP_Stopped_RunTimeError:
        set_r0(state, -1);
        state->run_mode = RUN_MODE_STOP;
        break;
    case ADP_Stopped_ApplicationExit:
        set_r0(state, 0);
        state->run_mode = RUN_MODE_STOP;
        break;
    case SYS_NONE: break;
    default:
        // A reason the monitor does not serve ends the run.
        state->run_mode = RUN_MODE_STOP;
        return 0;
    }
    return 1;
}

uint32_t redboot_call(cpu_state *state)
{
    host_callbacks *cb = monitor_callbacks();
    uint32_t number = state->regs[0];
    uint32_t r1 = state->regs[1];
    uint32_t r2 = state->regs[2];
    uint32_t r3 = state->regs[3];
    switch (number) {
    case REDBOOT_EXIT:
        state->regs[0] = r1;
        state->run_mode = RUN_MODE_STOP;
        break;
    case REDBOOT_OPEN: monitor_open(state, r1, r2); break;
    case REDBOOT_CLOSE: monitor_close(state, r1); break;
    case REDBOOT_READ: monitor_read(state, r1, r2, r3, true); break;
    case REDBOOT_WRITE: monitor_write(state, r1, r2, r3, true); break;
    case REDBOOT_LSEEK:
        set_r0(state, monitor_seek_within(cb, monitor_target_fd(r1), static_cast<int32_t>(r2), static_cast<int32_t>(r3),
                                          INT32_MAX));
        monitor_note_host_error(state);
        break;
    case REDBOOT_TIME: {
        uint32_t now = monitor_time(state);
        if (r1 != 0)
            write_word(state, r1, now);
        break;
    }
    case REDBOOT_MEMINFO: {
        uint32_t memory = monitor_memory_size(state);
        if (r1 != 0)
            write_word(state, r1, memory);
        if (r2 != 0)
            write_word(state, r2, memory);
        state->regs[0] = 0;
        break;
    }
    default:
        if (number >= REDBOOT_FIRST_NOT_PROVIDED && number <= REDBOOT_LAST_NOT_PROVIDED) {
            cb->printf(cb, "sim: unhandled RedBoot syscall `%d' encountered - returning ENOSYS\n",
                       static_cast<int>(number));
            set_r0(state, -1);
            monitor_set_error(state, static_cast<uint32_t>(host_to_target_errno(cb, ENOSYS)));
            break;
        }
        cb->printf(cb, "sim: unknown RedBoot syscall '%d' encountered - ignoring\n", static_cast<int>(number));
        return 0;
    }
    return 1;
}
