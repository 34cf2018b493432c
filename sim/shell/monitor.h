// Monitor-call emulation: the start-up image that a target monitor would have
// left in memory, and the Demon, Angel and RedBoot calls through which the
// target program reaches the host.
#ifndef ARMSIM_SIM_SHELL_MONITOR_H
#define ARMSIM_SIM_SHELL_MONITOR_H

#include <cstdint>

#include "sim/arm/cpu_state.h"
#include "sim/arm/external.h"

struct host_callbacks;

// The data record of the monitor-call emulation (`monitor_data` of the state).
struct monitor_block {
    uint32_t error_number;  // what the error calls give back to the target
    uint32_t word1;         // cleared at start-up; read only by get_os_block_word1
    uint32_t command_line_warned;  // the too-long command line was reported
};

// Protocols served: bits of `swi_protocols`.
inline constexpr uint32_t SWI_DEMON = 1;
inline constexpr uint32_t SWI_ANGEL = 2;
inline constexpr uint32_t SWI_REDBOOT = 4;

// Process-wide set of protocols served; all bits set at start.
extern uint32_t swi_protocols;

// SWI numbers (the instruction's low 24 bits) that reach monitor_handle_swi,
// besides SWI_BREAKPOINT (external.h).
enum monitor_swi : uint32_t {
    SWI_RESET_STUB = 0x90,             // the soft-vector stubs of vectors 0 and 2
    SWI_UNHANDLED_INSTRUCTION = 0x91,  // the stub of the undefined-instruction vector
    SWI_PREFETCH_STUB = 0x92,
    SWI_ANGEL_THUMB = 0xab,
    SWI_ANGEL_ARM = 0x123456,
    SWI_REDBOOT_CALL = 0x180001,
};

// Demon calls: the SWI number itself; arguments in R0-R2, answer in R0.
enum demon_call : uint32_t {
    SWI_WriteC = 0x00,
    SWI_Write0 = 0x02,
    SWI_GetEnv = 0x10,  // command line address and memory size
    SWI_Exit = 0x11,
    SWI_GetErrno = 0x60,
    SWI_Clock = 0x61,
    SWI_Time = 0x63,
    SWI_Remove = 0x64,
    SWI_Rename = 0x65,
    SWI_Open = 0x66,
    SWI_Close = 0x68,
    SWI_Write = 0x69,
    SWI_Read = 0x6a,
    SWI_Seek = 0x6b,
    SWI_Flen = 0x6c,
    SWI_IsTTY = 0x6e,
};

// Angel reason codes (R0 of SWI 0xab or 0x123456; R1 the parameter block).
enum angel_reason : uint32_t {
    SYS_OPEN = 0x01,
    SYS_CLOSE = 0x02,
    SYS_WRITEC = 0x03,
    SYS_WRITE0 = 0x04,
    SYS_WRITE = 0x05,
    SYS_READ = 0x06,
    SYS_ISTTY = 0x09,
    SYS_SEEK = 0x0a,
    SYS_FLEN = 0x0c,
    SYS_REMOVE = 0x0e,
    SYS_RENAME = 0x0f,
    SYS_CLOCK = 0x10,
    SYS_TIME = 0x11,
    SYS_ERRNO = 0x13,
    SYS_GET_CMDLINE = 0x15,
    SYS_HEAPINFO = 0x16,
    SYS_EXIT = 0x18,           // R1 the stop reason
    SYS_EXIT_EXTENDED = 0x20,  // block {stop reason, exit status}
    // Stop reasons, also served as reason codes of their own.
    ADP_Stopped_RunTimeError = 0x20023,
    ADP_Stopped_ApplicationExit = 0x20026,
    SYS_NONE = 0xffffffff,
};

// RedBoot call numbers (R0 of SWI 0x180001; arguments in R1-R3).
enum redboot_call_number : uint32_t {
    REDBOOT_EXIT = 1,
    REDBOOT_OPEN = 2,
    REDBOOT_CLOSE = 3,
    REDBOOT_READ = 4,
    REDBOOT_WRITE = 5,
    REDBOOT_LSEEK = 6,
    // 7-16 and 18 are calls the monitor does not provide (ENOSYS).
    REDBOOT_FIRST_NOT_PROVIDED = 7,
    REDBOOT_LAST_NOT_PROVIDED = 18,
    REDBOOT_TIME = 17,
    REDBOOT_MEMINFO = 1001,
};

// Memory layout of the start-up image.
inline constexpr uint32_t MONITOR_STACK = 0x800;
inline constexpr uint32_t MONITOR_SOFT_VECTORS = 0x840;
inline constexpr uint32_t MONITOR_STUBS = 0xb80;
inline constexpr uint32_t MONITOR_COMMAND_LINE = 0xf00;
inline constexpr uint32_t MONITOR_FPE_BASE = 0x2000;
inline constexpr uint32_t MONITOR_FPE_SAVED_VECTOR = 0x2184;

// The Demon command line lives between its address and the emulator image.
inline constexpr uint32_t MONITOR_COMMAND_LINE_SPACE = MONITOR_FPE_BASE - MONITOR_COMMAND_LINE;

// Memory size reported when the state has none.
inline constexpr uint32_t MONITOR_DEFAULT_MEMORY = 0x80000;

// Start-up image (vectors, soft vectors, stubs, stack pointers, emulator).
uint32_t monitor_init(cpu_state *state);
void monitor_release(cpu_state *state);
uint32_t get_os_block_word1(cpu_state *state);

// Removes the "--swi-support" options that stand before the first word not
// beginning with '-' (the first word is skipped) and rebuilds swi_protocols.
// Answers the new word count; the vector stays null-terminated.
int parse_swi_support(int count, char **vector);

// Operations shared by the three protocols. R0 is the state's R0.
inline constexpr uint32_t MONITOR_NAME_LIMIT = 4096;
bool monitor_copy_string(cpu_state *state, char *buffer, uint32_t address);
// Stores the text and its terminator from `address` on, cut to fit `space`
// bytes (space >= 1).
void monitor_store_text(cpu_state *state, uint32_t address, const char *text, uint32_t space);
void monitor_write_string(cpu_state *state, uint32_t address);
void monitor_open(cpu_state *state, uint32_t name_address, uint32_t mode);
// R0 := -1 when the host failed before anything moved; else the bytes not
// moved (Demon, Angel) or, with `answer_moved` (RedBoot), the bytes moved.
void monitor_read(cpu_state *state, uint32_t fd, uint32_t address, uint32_t count, bool answer_moved = false);
void monitor_write(cpu_state *state, uint32_t fd, uint32_t address, uint32_t count, bool answer_moved = false);
void monitor_file_length(cpu_state *state, uint32_t fd);
void monitor_rename(cpu_state *state, uint32_t old_address, uint32_t new_address);
void monitor_remove(cpu_state *state, uint32_t address);
void monitor_write_char(cpu_state *state, char byte);
void monitor_close(cpu_state *state, uint32_t fd);
void monitor_is_terminal(cpu_state *state, uint32_t fd);
// The callbacks' lseek, refused with EOVERFLOW (the position kept) when the
// new position would exceed `limit`, which the answer must fit.
int64_t monitor_seek_within(host_callbacks *cb, int fd, int64_t offset, int whence, int64_t limit);
// R0 := 0 when the seek to `position` worked, 1 when it failed.
void monitor_seek(cpu_state *state, uint32_t fd, uint32_t position);
// R0 := the host's time in seconds; answers it.
uint32_t monitor_time(cpu_state *state);

// Helpers of the call tables.
// A descriptor number from the target as the callback table takes it:
// anything that is no small number becomes an invalid descriptor.
inline int monitor_target_fd(uint32_t fd) { return fd < 0x10000 ? static_cast<int>(fd) : -1; }
host_callbacks *monitor_callbacks();
void monitor_set_error(cpu_state *state, uint32_t value);
void monitor_note_host_error(cpu_state *state);  // error_number := last_error_code
uint32_t monitor_memory_size(const cpu_state *state);
uint32_t monitor_clock_centiseconds(cpu_state *state);

// Angel (SWI 0xab and 0x123456) and RedBoot (SWI 0x180001) calls: 1 handled,
// 0 the executor takes the SWI exception.
uint32_t angel_call(cpu_state *state);
uint32_t redboot_call(cpu_state *state);

#endif
