// The host callback table: every host file, console, clock and message
// operation of the simulator goes through one of these tables. The table keeps
// its own small descriptor space for the target (0-9), maps it to host
// descriptors, offers pipes that live inside the table, and translates host
// error numbers and open flags into the target's numbering.
#ifndef ARMSIM_SIM_SHELL_HOST_CALLBACKS_H
#define ARMSIM_SIM_SHELL_HOST_CALLBACKS_H

#include <cstdarg>
#include <cstdint>

struct stat;

// One row of a translation table: a host value and the target's value.
struct host_target_pair {
    int32_t host;
    int32_t target;
};

// In-table pipe buffer: on a writer the bytes buffered and the buffer, on a
// reader the read position in its writer's buffer.
struct pipe_buffer {
    int32_t count;
    char *data;
};

constexpr int host_fd_count = 10;            // target descriptors 0-9
constexpr int host_fd_sentinel = 10;         // ring member that keeps 0-2 open
constexpr int host_pipe_limit = 5120;        // bytes a pipe writer may buffer
constexpr int32_t host_callbacks_mark = 4705;

struct host_callbacks {
    // Slots 0-30; every operation takes the table first.
    int (*close)(host_callbacks *cb, int fd);
    int (*last_error_code)(host_callbacks *cb);
    int (*isatty)(host_callbacks *cb, int fd);
    int64_t (*lseek)(host_callbacks *cb, int fd, int64_t offset, int whence);
    int (*open)(host_callbacks *cb, const char *path, int target_flags);
    int (*read)(host_callbacks *cb, int fd, char *buffer, int count);
    int (*console_read)(host_callbacks *cb, char *buffer, int count);
    int (*rename)(host_callbacks *cb, const char *old_path, const char *new_path);
    int (*system)(host_callbacks *cb, const char *command);
    int64_t (*time)(host_callbacks *cb, int64_t *out);
    int (*unlink)(host_callbacks *cb, const char *path);
    int (*write)(host_callbacks *cb, int fd, const char *buffer, int count);
    int (*console_write)(host_callbacks *cb, const char *buffer, int count);
    int (*console_flush)(host_callbacks *cb);
    int (*diagnostic_write)(host_callbacks *cb, const char *buffer, int count);
    int (*diagnostic_flush)(host_callbacks *cb);
    int (*stat)(host_callbacks *cb, const char *path, struct stat *record);
    int (*fstat)(host_callbacks *cb, int fd, struct stat *record);
    int (*lstat)(host_callbacks *cb, const char *path, struct stat *record);
    int (*ftruncate)(host_callbacks *cb, int fd, int64_t length);
    int (*truncate)(host_callbacks *cb, const char *path, int64_t length);
    int (*pipe)(host_callbacks *cb, int *ends);
    void (*pipe_drained)(host_callbacks *cb, int reader, int writer);
    void (*pipe_filled)(host_callbacks *cb, int reader, int writer);
    void (*spare_hook)(host_callbacks *cb);
    int (*teardown)(host_callbacks *cb);
    int (*setup)(host_callbacks *cb);
    int (*printf)(host_callbacks *cb, const char *format, ...) __attribute__((format(printf, 2, 3)));
    int (*vprintf)(host_callbacks *cb, const char *format, va_list args) __attribute__((format(printf, 2, 0)));
    int (*vprintf_stderr)(host_callbacks *cb, const char *format, va_list args) __attribute__((format(printf, 2, 0)));
    void (*fatal_error)(host_callbacks *cb, const char *format, ...) __attribute__((format(printf, 2, 3)));

    // State shared by the operations.
    int32_t saved_errno;
    int32_t fd_map[host_fd_count];
    int16_t fd_ring[host_fd_count + 1];
    int16_t pipe_peer[host_fd_count];
    pipe_buffer pipe_buffers[host_fd_count];
    const host_target_pair *syscall_pairs;   // ended by target -1
    const host_target_pair *errno_pairs;     // ended by host 0
    const host_target_pair *open_flag_pairs; // ended by -1, -1
    const void *spare_map;
    const char *stat_layout;
    int32_t target_byte_order;               // 0 big-endian, else little-endian
    int32_t target_int_size;
    int32_t validity_mark;
    // Host error number of the first console write or flush that failed; 0
    // while standard output takes everything.
    int32_t console_error;
};

// The driver's table, filled with the operations below.
extern host_callbacks default_host_callbacks;

// The toolkit that completes the table.
int host_to_target_errno(host_callbacks *cb, int host_errno);
int target_to_host_syscall(host_callbacks *cb, int target_number);
int target_to_host_open_flags(host_callbacks *cb, int target_flags);
void store_target_integer(host_callbacks *cb, unsigned char *buffer, int bytes, int64_t value);
int fd_is_stdin(host_callbacks *cb, int fd);
int fd_is_stdout(host_callbacks *cb, int fd);
int fd_is_stderr(host_callbacks *cb, int fd);
int callbacks_eprintf(host_callbacks *cb, const char *format, ...) __attribute__((format(printf, 2, 3)));
int callbacks_printf(host_callbacks *cb, const char *format, ...) __attribute__((format(printf, 2, 3)));
int host_to_target_stat(host_callbacks *cb, const struct stat *record, unsigned char *buffer);
int probe_file_readable(host_callbacks *cb, const char *path);
// A target descriptor for a read-only file that lives in host memory and
// holds `size` bytes of `data` (read, seek, length and close work as on any
// file); -1 with the error saved when none can be had.
int open_memory_file(host_callbacks *cb, const char *name, const void *data, int size);

#endif
