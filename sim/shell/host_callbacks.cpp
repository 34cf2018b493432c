// The default host callback table over the Linux C library.
#include "sim/shell/host_callbacks.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdio_ext.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sim/arm/run.h"
#include "utility/alloc.h"

namespace {

// Host error numbers (from the host's headers) and the target's numbers for
// the same error names. Look-ups take the first matching row.
constexpr host_target_pair errno_table[] = {
    {E2BIG, 7},
    {EACCES, 13},
    {EADDRINUSE, 112},
    {EADDRNOTAVAIL, 125},
    {EADV, 68},
    {EAFNOSUPPORT, 106},
    {EAGAIN, 11},
    {EALREADY, 120},
    {EBADE, 50},
    {EBADF, 9},
    {EBADFD, 81},
    {EBADMSG, 77},
    {EBADR, 51},
    {EBADRQC, 54},
    {EBADSLT, 55},
    {EBFONT, 57},
    {EBUSY, 16},
    {ECHILD, 10},
    {ECHRNG, 37},
    {ECOMM, 70},
    {ECONNABORTED, 113},
    {ECONNREFUSED, 111},
    {ECONNRESET, 104},
    {EDEADLK, 45},
    {EDEADLOCK, 56},
    {EDESTADDRREQ, 121},
    {EDOM, 33},
    {EDOTDOT, 76},
    {EDQUOT, 132},
    {EEXIST, 17},
    {EFAULT, 14},
    {EFBIG, 27},
    {EHOSTDOWN, 117},
    {EHOSTUNREACH, 118},
    {EIDRM, 36},
    {EINPROGRESS, 119},
    {EINTR, 4},
    {EINVAL, 22},
    {EIO, 5},
    {EISCONN, 127},
    {EISDIR, 21},
    {EL2HLT, 44},
    {EL2NSYNC, 38},
    {EL3HLT, 39},
    {EL3RST, 40},
    {ELIBACC, 83},
    {ELIBBAD, 84},
    {ELIBEXEC, 87},
    {ELIBMAX, 86},
    {ELIBSCN, 85},
    {ELNRNG, 41},
    {ELOOP, 92},
    {EMFILE, 24},
    {EMLINK, 31},
    {EMSGSIZE, 122},
    {EMULTIHOP, 74},
    {ENAMETOOLONG, 91},
    {ENETDOWN, 115},
    {ENETRESET, 126},
    {ENETUNREACH, 114},
    {ENFILE, 23},
    {ENOANO, 53},
    {ENOBUFS, 105},
    {ENOCSI, 43},
    {ENODATA, 61},
    {ENODEV, 19},
    {ENOENT, 2},
    {ENOEXEC, 8},
    {ENOLCK, 46},
    {ENOLINK, 67},
    {ENOMEM, 12},
    {ENOMSG, 35},
    {ENONET, 64},
    {ENOPKG, 65},
    {ENOPROTOOPT, 109},
    {ENOSPC, 28},
    {ENOSR, 63},
    {ENOSTR, 60},
    {ENOSYS, 88},
    {ENOTBLK, 15},
    {ENOTCONN, 128},
    {ENOTDIR, 20},
    {ENOTEMPTY, 90},
    {ENOTSOCK, 108},
    {ENOTSUP, 134},
    {ENOTTY, 25},
    {ENOTUNIQ, 80},
    {ENXIO, 6},
    {EOPNOTSUPP, 95},
    {EPERM, 1},
    {EPFNOSUPPORT, 96},
    {EPIPE, 32},
    {EPROTO, 71},
    {EPROTONOSUPPORT, 123},
    {EPROTOTYPE, 107},
    {ERANGE, 34},
    {EREMCHG, 82},
    {EREMOTE, 66},
    {EROFS, 30},
    {ESHUTDOWN, 110},
    {ESOCKTNOSUPPORT, 124},
    {ESPIPE, 29},
    {ESRCH, 3},
    {ESRMNT, 69},
    {ESTALE, 133},
    {ETIME, 62},
    {ETIMEDOUT, 116},
    {ETOOMANYREFS, 129},
    {ETXTBSY, 26},
    {EUNATCH, 42},
    {EUSERS, 131},
    {EWOULDBLOCK, 11},
    {EXDEV, 18},
    {EXFULL, 52},
    // The target's number for a size or position that 32 bits cannot hold.
    {EOVERFLOW, 139},
    {0, 0},
};
// The count includes the closing {0, 0} row, so adding or dropping a row means changing this
// number too. Some host names share a value: on Linux ENOTSUP and EOPNOTSUPP are equal, so a
// look-up answers 134 from the earlier row and does not reach 95.
static_assert(std::size(errno_table) == 116);

// Host open flags and the target's values for the same flags. Rows whose
// target value is 0, 1 or 2 match the access-mode field exactly.
constexpr host_target_pair open_flag_table[] = {
    {O_ACCMODE, 0x3}, {O_APPEND, 0x8}, {O_CREAT, 0x200}, {O_EXCL, 0x800},  {O_NOCTTY, 0x8000}, {O_NONBLOCK, 0x4000},
    {O_RDONLY, 0x0},  {O_RDWR, 0x2},   {O_SYNC, 0x2000}, {O_TRUNC, 0x400}, {O_WRONLY, 0x1},    {-1, -1},
};

// Holds just the end row, which target_to_host_syscall recognises by target -1, so with this table
// every look-up answers -1.
constexpr host_target_pair syscall_table[] = {{0, -1}};

// fd_ring links the descriptors that share one host descriptor into a circle. A descriptor on its
// own points to itself, and a negative entry marks a free slot. fd_map may keep an old number
// after a close, so this test must come before fd_map is trusted.
bool fd_valid(const host_callbacks *cb, int fd) { return fd >= 0 && fd < host_fd_count && cb->fd_ring[fd] >= 0; }

// Checks a descriptor the way every slot does: an invalid one sets 22.
bool fd_checked(host_callbacks *cb, int fd)
{
    if (fd_valid(cb, fd))
        return true;
    cb->saved_errno = EINVAL;
    return false;
}

// Must run straight after the host call, before anything else can change errno. Slots also call it
// after success, when the value can be left over from an earlier failure, so it has meaning only
// once a slot has reported failure.
void save_errno(host_callbacks *cb) { cb->saved_errno = errno; }

// The sign of pipe_peer gives the role: a reader holds its writer's number, a writer holds its
// reader's number negated, and 0 means no pipe. With reader 3 and writer 4, pipe_peer[3] is 4 and
// pipe_peer[4] is -3.
bool is_pipe_reader(const host_callbacks *cb, int fd) { return cb->pipe_peer[fd] > 0; }
bool is_pipe_writer(const host_callbacks *cb, int fd) { return cb->pipe_peer[fd] < 0; }

// Answers -1 when no slot at or above `from` is free. It reserves nothing: the slot stays free
// until the caller sets fd_ring.
int lowest_free_fd(const host_callbacks *cb, int from)
{
    for (int fd = from; fd < host_fd_count; fd++)
        if (cb->fd_ring[fd] < 0)
            return fd;
    return -1;
}

// --- slots --------------------------------------------------------------

int os_close(host_callbacks *cb, int fd)
{
    if (!fd_checked(cb, fd))
        return -1;
    if (cb->fd_ring[fd] != fd) {
        // Shared host descriptor: leave it open for the other members.
        int prev = fd;
        // Walks the circle to the member that points at fd, then links it past fd. With 0 ->
        // sentinel -> 2 -> 1 -> 0, closing 0 stops at 1 and makes 1 point to the sentinel.
        while (cb->fd_ring[prev] != fd)
            prev = cb->fd_ring[prev];
        cb->fd_ring[prev] = cb->fd_ring[fd];
        cb->fd_ring[fd] = -1;
        return 0;
    }
    int peer = cb->pipe_peer[fd];
    if (peer == 0) {
        int result = ::close(cb->fd_map[fd]);
        save_errno(cb);
        // The slot is freed even when the host close reports an error, because Linux has released
        // the descriptor by then.
        cb->fd_ring[fd] = -1;
        return result;
    }
    // Works out both ends from whichever one is closing. If the other end has already gone, peer
    // refers to fd itself and reader and writer are the same number.
    int reader = peer > 0 ? fd : -peer;
    int writer = peer > 0 ? peer : fd;
    if (cb->pipe_buffers[writer].data != nullptr) {
        // Bytes not yet read are dropped when either end closes. The hook runs while the buffer is
        // still attached, so it can look at the data one last time; if it empties the buffer by
        // reading, the pointer is null by now and free does nothing.
        cb->pipe_drained(cb, reader, writer);
        std::free(cb->pipe_buffers[writer].data);
        cb->pipe_buffers[writer].data = nullptr;
        cb->pipe_buffers[writer].count = 0;
    }
    cb->pipe_buffers[fd].count = 0;
    cb->pipe_peer[fd] = 0;
    // With reader 3 and writer 4, closing 4 sets pipe_peer[3] to 3, and closing 3 sets
    // pipe_peer[4] to -4. The sign keeps the survivor's role, which os_read and os_write rely on.
    int other = peer > 0 ? peer : -peer;
    if (other != fd) {
        // The surviving end refers to itself: a reader reads end of file, a
        // writer finds its reader gone.
        cb->pipe_peer[other] = static_cast<int16_t>(other == reader ? reader : -writer);
    }
    cb->fd_ring[fd] = -1;
    return 0;
}

int os_last_error_code(host_callbacks *cb) { return host_to_target_errno(cb, cb->saved_errno); }

int os_isatty(host_callbacks *cb, int fd)
{
    if (!fd_checked(cb, fd))
        return -1;
    int result = ::isatty(cb->fd_map[fd]);
    save_errno(cb);
    return result;
}

int64_t os_lseek(host_callbacks *cb, int fd, int64_t offset, int whence)
{
    if (!fd_checked(cb, fd))
        return -1;
    int64_t result = ::lseek(cb->fd_map[fd], offset, whence);
    save_errno(cb);
    return result;
}

int os_open(host_callbacks *cb, const char *path, int target_flags)
{
    // The slot is found before the host file is opened, so a full table fails with EMFILE and
    // leaves no host descriptor behind. The caller gets the slot number, not the host's number.
    int fd = lowest_free_fd(cb, 0);
    if (fd < 0) {
        cb->saved_errno = EMFILE;
        return -1;
    }
    // The mode 0644 matters only when the translated flags create the file, and the process umask
    // still applies to it.
    int host_fd = ::open(path, target_to_host_open_flags(cb, target_flags), 0644);
    if (host_fd < 0) {
        save_errno(cb);
        return -1;
    }
    cb->fd_map[fd] = host_fd;
    // Pointing to itself makes the descriptor the sole member of its circle, so os_close will
    // really close the host descriptor.
    cb->fd_ring[fd] = static_cast<int16_t>(fd);
    return fd;
}

// Waits until a host descriptor is ready for `events`, or answers false
// (errno EINTR) once a stop is requested. The stop signals are held back
// while the stop request is tested and let through only while waiting, so
// that one arriving just before the wait cannot be missed.
bool wait_for_host(int host_fd, short events)
{
    sigset_t stop_signals, previous;
    sigemptyset(&stop_signals);
    for (int stop_signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stop_signals, stop_signal);
    // From here until ppoll puts the previous mask back, a stop signal stays pending. One that
    // arrives after the test of stop_requested is therefore delivered inside ppoll and ends it
    // with EINTR.
    sigprocmask(SIG_BLOCK, &stop_signals, &previous);
    int ready = 1;
    if (stop_requested) {
        errno = EINTR;
        ready = -1;
    } else {
        pollfd descriptor = {host_fd, events, 0};
        // There is no time limit. Hang-up and error conditions also count as ready, so the read or
        // write that follows meets them and reports end of file or the error itself.
        ready = ::ppoll(&descriptor, 1, nullptr, &previous);
    }
    // Restoring the mask can let a pending signal's handler run and is itself a call that may set
    // errno, so the value the caller will read is kept across it.
    int saved = errno;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    errno = saved;
    return ready >= 0;
}

// Standard output gets the stream's buffer only once it can take it, so that
// a reader that stops reading cannot hold up a stop request: true when
// `count` more bytes stay in the buffer or standard output is ready.
bool console_ready_for(size_t count)
{
    // The comparison is strict because a write that exactly fills the buffer may be passed on at
    // once. With a 4096-byte buffer and 4000 bytes pending, 95 more go straight in, while 96 more
    // wait first. An unbuffered stream has size 0 and so waits for every write.
    return __fpending(stdout) + count < __fbufsize(stdout) || wait_for_host(1, POLLOUT);
}

// fflush of standard output once it is ready; EOF when a stop came first.
int flush_stdout_when_ready()
{
    // With nothing pending there is nothing to hold up, so the wait is skipped and fflush returns
    // at once.
    if (__fpending(stdout) > 0 && !wait_for_host(1, POLLOUT))
        return EOF;
    return std::fflush(stdout);
}

// Reading the console waits for the user: show whatever the program has
// written so far (a prompt without a newline) first, and let a stop signal
// end the wait.
ssize_t host_read(int host_fd, char *buffer, int count)
{
    if (host_fd != 0)
        return ::read(host_fd, buffer, static_cast<size_t>(count));
    // The result is not needed: if a stop ended this wait, the next one tests the request again
    // and fails too.
    flush_stdout_when_ready();
    if (!wait_for_host(0, POLLIN))
        return -1;
    // Reads the descriptor rather than the stdin stream, since bytes held in a stream's buffer
    // would be invisible to the poll above.
    return ::read(0, buffer, static_cast<size_t>(count));
}

int os_read(host_callbacks *cb, int fd, char *buffer, int count)
{
    if (!fd_checked(cb, fd))
        return -1;
    if (count < 0) {
        cb->saved_errno = EINVAL;
        return -1;
    }
    if (is_pipe_writer(cb, fd)) {
        cb->saved_errno = EBADF;
        return -1;
    }
    if (is_pipe_reader(cb, fd)) {
        int writer = cb->pipe_peer[fd];
        pipe_buffer &source = cb->pipe_buffers[writer];
        // A reader has no data of its own, so the count in its buffer entry serves as the read
        // position within the writer's data.
        pipe_buffer &position = cb->pipe_buffers[fd];
        // An empty pipe answers 0 at once, even while its writer is open; it does not wait for
        // data. A reader whose writer has closed finds its own entry as the source, with no bytes
        // to give.
        if (source.count == 0)
            return 0;
        // If 10 bytes were written and 4 read, a request for 8 gets the remaining 6. The position
        // then reaches 10, and the buffer is released.
        int available = source.count - position.count;
        int copied = count < available ? count : available;
        if (copied > 0)
            std::memcpy(buffer, source.data + position.count, static_cast<size_t>(copied));
        position.count += copied;
        if (position.count >= source.count) {
            std::free(source.data);
            source.data = nullptr;
            source.count = 0;
            position.count = 0;
            // Both entries are reset before the hook runs, so the hook can write to the pipe again
            // and start a new buffer from zero. The amount to return is held in a local and is not
            // affected.
            cb->pipe_drained(cb, fd, writer);
        }
        return copied;
    }
    auto result = host_read(cb->fd_map[fd], buffer, count);
    save_errno(cb);
    return static_cast<int>(result);
}

// Goes to the host's standard input without looking at the descriptor table, so it works even
// after the target has closed descriptor 0.
int os_console_read(host_callbacks *cb, char *buffer, int count)
{
    if (count < 0) {
        cb->saved_errno = EINVAL;
        return -1;
    }
    auto result = host_read(0, buffer, count);
    save_errno(cb);
    return static_cast<int>(result);
}

int os_rename(host_callbacks *cb, const char *old_path, const char *new_path)
{
    int result = ::rename(old_path, new_path);
    save_errno(cb);
    return result;
}

// Running host commands is not a target program's job: no monitor call needs
// it, so the slot refuses.
int os_system(host_callbacks *cb, const char *)
{
    cb->saved_errno = ENOSYS;
    return -1;
}

int64_t os_time(host_callbacks *cb, int64_t *out)
{
    std::time_t now = std::time(nullptr);
    save_errno(cb);
    if (out != nullptr)
        *out = now;
    return now;
}

int os_unlink(host_callbacks *cb, const char *path)
{
    int result = ::unlink(path);
    save_errno(cb);
    return result;
}

int os_write(host_callbacks *cb, int fd, const char *buffer, int count)
{
    if (!fd_checked(cb, fd))
        return -1;
    if (count < 0) {
        cb->saved_errno = EINVAL;
        return -1;
    }
    if (is_pipe_reader(cb, fd)) {
        cb->saved_errno = EBADF;
        return -1;
    }
    if (is_pipe_writer(cb, fd)) {
        // A writer that refers to itself has lost its reader.
        if (cb->pipe_peer[fd] == -fd) {
            cb->saved_errno = EPIPE;
            return -1;
        }
        pipe_buffer &sink = cb->pipe_buffers[fd];
        // The sum is made in 64 bits so that it cannot overflow before the comparison. A write
        // that would pass the limit is refused whole, with nothing appended; one that reaches it
        // exactly is accepted.
        if (static_cast<int64_t>(sink.count) + count > host_pipe_limit) {
            cb->saved_errno = EFBIG;
            return -1;
        }
        sink.data = static_cast<char *>(realloc_or_exit(sink.data, static_cast<size_t>(sink.count + count)));
        std::memcpy(sink.data + sink.count, buffer, static_cast<size_t>(count));
        sink.count += count;
        // Called once the new bytes are counted, so the hook can read them straight away. The
        // reader's number comes first, as it does for pipe_drained.
        cb->pipe_filled(cb, -cb->pipe_peer[fd], fd);
        return count;
    }
    int host_fd = cb->fd_map[fd];
    int result;
    // Chosen by host descriptor, not by the target's number, so each descriptor mapped to host 1
    // shares the stdout stream with the printf slots and their output keeps its order.
    if (host_fd == 1)
        result = cb->console_write(cb, buffer, count);
    else if (host_fd == 2)
        result = cb->diagnostic_write(cb, buffer, count);
    else
        result = static_cast<int>(::write(host_fd, buffer, static_cast<size_t>(count)));
    save_errno(cb);
    // A stream that took nothing failed: say so, not "0 written".
    if (result == 0 && count > 0 && host_fd <= 2)
        result = -1;
    return result;
}

void note_console_error(host_callbacks *cb)
{
    // Keeps the first error until os_setup clears it, so later failures cannot hide the cause. EIO
    // stands in when the stream failed without setting errno.
    if (cb->console_error == 0)
        cb->console_error = errno != 0 ? errno : EIO;
}

int os_console_write(host_callbacks *cb, const char *buffer, int count)
{
    // Cleared so that note_console_error can tell an errno set by this write from an older one.
    errno = 0;
    if (!console_ready_for(static_cast<size_t>(count))) {
        note_console_error(cb);
        // A stop answers 0 and not -1; os_write turns that into a failure for its caller. The
        // bytes were not handed to the stream.
        return 0;
    }
    auto written = std::fwrite(buffer, 1, static_cast<size_t>(count), stdout);
    if (written < static_cast<size_t>(count))
        note_console_error(cb);
    return static_cast<int>(written);
}

int os_console_flush(host_callbacks *cb)
{
    errno = 0;
    int result = flush_stdout_when_ready();
    if (result != 0) {
        note_console_error(cb);
        save_errno(cb);
    }
    return result;
}

int os_diagnostic_write(host_callbacks *, const char *buffer, int count)
{
    return static_cast<int>(std::fwrite(buffer, 1, static_cast<size_t>(count), stderr));
}

int os_diagnostic_flush(host_callbacks *) { return std::fflush(stderr); }

int os_stat(host_callbacks *cb, const char *path, struct stat *record)
{
    int result = ::stat(path, record);
    save_errno(cb);
    return result;
}

int os_fstat(host_callbacks *cb, int fd, struct stat *record)
{
    if (!fd_checked(cb, fd))
        return -1;
    if (cb->pipe_peer[fd] != 0) {
        // A pipe end has no host descriptor to ask, so the record is made up: a FIFO with the
        // current time and all other fields zero, including the size even when bytes are waiting.
        // The time comes through the slot, so a replaced clock applies here too.
        std::memset(record, 0, sizeof *record);
        record->st_mode = S_IFIFO;
        int64_t now = cb->time(cb, nullptr);
        record->st_atime = now;
        record->st_mtime = now;
        record->st_ctime = now;
        return 0;
    }
    int result = ::fstat(cb->fd_map[fd], record);
    save_errno(cb);
    return result;
}

int os_lstat(host_callbacks *cb, const char *path, struct stat *record)
{
    int result = ::lstat(path, record);
    save_errno(cb);
    return result;
}

int os_ftruncate(host_callbacks *cb, int fd, int64_t length)
{
    if (!fd_checked(cb, fd))
        return -1;
    if (cb->pipe_peer[fd] != 0) {
        cb->saved_errno = EINVAL;
        return -1;
    }
    int result = ::ftruncate(cb->fd_map[fd], length);
    save_errno(cb);
    return result;
}

int os_truncate(host_callbacks *cb, const char *path, int64_t length)
{
    int result = ::truncate(path, length);
    save_errno(cb);
    return result;
}

int os_pipe(host_callbacks *cb, int *ends)
{
    // Descriptor 0 is never a pipe end.
    int reader = -1;
    int writer = -1;
    // 0 is left out because pipe_peer uses it for "no pipe" and it has no negative form. Two free
    // slots are needed, and the lower becomes the reader. If just one is free, nothing is claimed
    // and the call fails with EMFILE.
    for (int fd = lowest_free_fd(cb, 1); fd >= 0 && fd < host_fd_count - 1; fd = lowest_free_fd(cb, fd + 1)) {
        int above = lowest_free_fd(cb, fd + 1);
        if (above >= 0) {
            reader = fd;
            writer = above;
            break;
        }
    }
    if (reader < 0) {
        cb->saved_errno = EMFILE;
        return -1;
    }
    cb->pipe_peer[reader] = static_cast<int16_t>(writer);
    cb->pipe_peer[writer] = static_cast<int16_t>(-reader);
    cb->fd_ring[reader] = static_cast<int16_t>(reader);
    cb->fd_ring[writer] = static_cast<int16_t>(writer);
    // Pipes live wholly in this table; -1 keeps a pipe end from matching a host descriptor, as in
    // fd_is_stdout.
    cb->fd_map[reader] = -1;
    cb->fd_map[writer] = -1;
    ends[0] = reader;
    ends[1] = writer;
    return 0;
}

void os_pipe_notification(host_callbacks *, int, int) {}

int os_teardown(host_callbacks *cb)
{
    for (int fd = 0; fd < host_fd_count; fd++) {
        cb->pipe_peer[fd] = 0;
        cb->pipe_buffers[fd] = {0, nullptr};
        if (cb->fd_ring[fd] < 0)
            continue;
        // A circle that contains the sentinel holds the process's own standard streams, and its
        // host descriptors must stay open after the target ends.
        bool shared_with_standard = false;
        int member = fd;
        do {
            int next = cb->fd_ring[member];
            if (member == host_fd_sentinel)
                shared_with_standard = true;
            // Freeing each member during the walk makes the outer loop skip it later, so a shared
            // host descriptor is closed once and not once per member.
            cb->fd_ring[member] = -1;
            member = next;
        } while (member != fd && member >= 0);
        if (!shared_with_standard)
            ::close(cb->fd_map[fd]);
    }
    return 1;
}

int os_setup(host_callbacks *cb)
{
    // Must come first, since the loop below overwrites the ring and map that teardown needs in
    // order to find what is still open.
    cb->teardown(cb);
    for (int fd = 0; fd < host_fd_count; fd++) {
        cb->fd_ring[fd] = -1;
        cb->fd_map[fd] = -1;
    }
    for (int fd = 0; fd < 3; fd++)
        cb->fd_map[fd] = fd;
    // Builds the circle 0 -> sentinel -> 2 -> 1 -> 0. As the sentinel stays in it, none of the
    // three ever points to itself, so os_close merely unlinks them and the host's standard streams
    // remain open.
    cb->fd_ring[0] = host_fd_sentinel;
    cb->fd_ring[host_fd_sentinel] = 2;
    cb->fd_ring[2] = 1;
    cb->fd_ring[1] = 0;
    cb->syscall_pairs = syscall_table;
    cb->errno_pairs = errno_table;
    cb->open_flag_pairs = open_flag_table;
    cb->console_error = 0;
    return 1;
}

int os_printf(host_callbacks *, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = std::vprintf(format, args);
    va_end(args);
    return result;
}

int os_vprintf(host_callbacks *, const char *format, va_list args) { return std::vprintf(format, args); }

int os_vprintf_stderr(host_callbacks *, const char *format, va_list args)
{
    return std::vfprintf(stderr, format, args);
}

// Does not return. exit also flushes the open streams, so console output still in the buffer is
// written before the process ends.
void os_fatal_error(host_callbacks *, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::exit(1);
}

}  // namespace

// Initialised by position, so the order must follow the struct's declaration exactly; two
// neighbouring slots of the same type could be swapped without a compile error. The look-up tables
// start null and are installed by os_setup, which has to run before the descriptors can be used.
host_callbacks default_host_callbacks = {
    os_close,
    os_last_error_code,
    os_isatty,
    os_lseek,
    os_open,
    os_read,
    os_console_read,
    os_rename,
    os_system,
    os_time,
    os_unlink,
    os_write,
    os_console_write,
    os_console_flush,
    os_diagnostic_write,
    os_diagnostic_flush,
    os_stat,
    os_fstat,
    os_lstat,
    os_ftruncate,
    os_truncate,
    os_pipe,
    os_pipe_notification,
    os_pipe_notification,
    nullptr,
    os_teardown,
    os_setup,
    os_printf,
    os_vprintf,
    os_vprintf_stderr,
    os_fatal_error,
    0,
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {},
    {},
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    2,
    4,
    host_callbacks_mark,
    0,
};

// Answers 0 both for "no error" and for a host number without a row, and also while no table is
// installed. ENOSYS, for instance, gives 88.
int host_to_target_errno(host_callbacks *cb, int host_errno)
{
    for (const host_target_pair *row = cb->errno_pairs; row != nullptr && row->host != 0; row++)
        if (row->host == host_errno)
            return row->target;
    return 0;
}

int target_to_host_syscall(host_callbacks *cb, int target_number)
{
    for (const host_target_pair *row = cb->syscall_pairs; row != nullptr && row->target != -1; row++)
        if (row->target == target_number)
            return row->host;
    return -1;
}

int target_to_host_open_flags(host_callbacks *cb, int target_flags)
{
    int host_flags = 0;
    // The end row needs -1 in both columns, because 0 is a real value here (O_RDONLY).
    for (const host_target_pair *row = cb->open_flag_pairs; row != nullptr && !(row->host == -1 && row->target == -1);
         row++) {
        // Access modes are a two-bit number, not separate flags, so they are compared as a field;
        // other rows need all their bits set. Target flags 0x601 match 0x1, 0x200 and 0x400,
        // giving O_WRONLY, O_CREAT and O_TRUNC. Target bits without a row are dropped.
        bool match = row->target <= 2 ? (target_flags & 3) == row->target : (target_flags & row->target) == row->target;
        if (match)
            host_flags |= row->host;
    }
    return host_flags;
}

void store_target_integer(host_callbacks *cb, unsigned char *buffer, int bytes, int64_t value)
{
    auto bits = static_cast<uint64_t>(value);
    for (int i = 0; i < bytes; i++) {
        // Shifting a 64-bit value by 64 or more is undefined, so bytes past the eighth are written
        // as 0. A field narrower than 8 bytes keeps the low bytes of the value.
        auto byte = static_cast<unsigned char>(i < 8 ? bits >> (8 * i) : 0);
        // For 0x1234 in 4 bytes, a nonzero target_byte_order stores 34 12 00 00, and zero stores
        // 00 00 12 34.
        buffer[cb->target_byte_order != 0 ? i : bytes - 1 - i] = byte;
    }
}

// The validity test matters because a closed slot can still hold its old host number in fd_map.
static int fd_maps_to(host_callbacks *cb, int fd, int host_fd)
{
    return fd_valid(cb, fd) && cb->fd_map[fd] == host_fd ? 1 : 0;
}

int fd_is_stdin(host_callbacks *cb, int fd) { return fd_maps_to(cb, fd, 0); }
int fd_is_stdout(host_callbacks *cb, int fd) { return fd_maps_to(cb, fd, 1); }
int fd_is_stderr(host_callbacks *cb, int fd) { return fd_maps_to(cb, fd, 2); }

// Goes through the vprintf_stderr slot, so a host that replaces that slot receives this output as
// well.
int callbacks_eprintf(host_callbacks *cb, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = cb->vprintf_stderr(cb, format, args);
    va_end(args);
    return result;
}

int callbacks_printf(host_callbacks *cb, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = cb->vprintf(cb, format, args);
    va_end(args);
    return result;
}

namespace {

// Pairs a name used in stat_layout with a reader that widens the host field to 64 bits, whatever
// its own type, ready for store_target_integer.
struct stat_field {
    const char *name;
    int64_t (*get)(const struct stat *record);
};

constexpr stat_field stat_fields[] = {
    {"st_dev", [](const struct stat *r) -> int64_t { return static_cast<int64_t>(r->st_dev); }},
    {"st_ino", [](const struct stat *r) -> int64_t { return static_cast<int64_t>(r->st_ino); }},
    {"st_mode", [](const struct stat *r) -> int64_t { return r->st_mode; }},
    {"st_nlink", [](const struct stat *r) -> int64_t { return static_cast<int64_t>(r->st_nlink); }},
    {"st_uid", [](const struct stat *r) -> int64_t { return r->st_uid; }},
    {"st_gid", [](const struct stat *r) -> int64_t { return r->st_gid; }},
    {"st_rdev", [](const struct stat *r) -> int64_t { return static_cast<int64_t>(r->st_rdev); }},
    {"st_size", [](const struct stat *r) -> int64_t { return r->st_size; }},
    {"st_blksize", [](const struct stat *r) -> int64_t { return r->st_blksize; }},
    {"st_blocks", [](const struct stat *r) -> int64_t { return r->st_blocks; }},
    {"st_atime", [](const struct stat *r) -> int64_t { return r->st_atime; }},
    {"st_mtime", [](const struct stat *r) -> int64_t { return r->st_mtime; }},
    {"st_ctime", [](const struct stat *r) -> int64_t { return r->st_ctime; }},
};

}  // namespace

// Packs a host record in the order and sizes given by stat_layout, a list of "name,size" entries
// parted by colons. "st_dev,2:st_ino,2" fills 4 bytes and returns 4. With a null record nothing is
// written and just the total size is worked out. The buffer must have room for that total.
int host_to_target_stat(host_callbacks *cb, const struct stat *record, unsigned char *buffer)
{
    const char *entry = cb->stat_layout;
    if (entry == nullptr)
        return 0;
    int covered = 0;
    while (*entry != '\0') {
        const char *comma = std::strchr(entry, ',');
        const char *end = std::strchr(entry, ':');
        if (end == nullptr)
            end = entry + std::strlen(entry);
        // The comma has to lie within this entry; one found beyond the colon belongs to a later
        // entry. A malformed layout answers 0, though fields before the bad entry may already have
        // been stored.
        if (comma == nullptr || comma > end)
            return 0;
        int size = std::atoi(comma + 1);
        if (size <= 0)
            return 0;
        if (record != nullptr) {
            auto name_length = static_cast<size_t>(comma - entry);
            // A name that matches no field is still stored, as zeros of the given size, so the
            // layout can describe padding or fields the host lacks.
            int64_t value = 0;
            for (const stat_field &field : stat_fields)
                if (std::strncmp(field.name, entry, name_length) == 0) {
                    value = field.get(record);
                    break;
                }
            store_target_integer(cb, buffer + covered, size, value);
        }
        covered += size;
        // Steps over the colon, or stays on the terminating null so that the loop ends.
        entry = *end == ':' ? end + 1 : end;
    }
    return covered;
}

int open_memory_file(host_callbacks *cb, const char *name, const void *data, int size)
{
    int fd = lowest_free_fd(cb, 0);
    if (fd < 0) {
        cb->saved_errno = EMFILE;
        return -1;
    }
    int host_fd = ::memfd_create(name, MFD_CLOEXEC);
    if (host_fd < 0) {
        save_errno(cb);
        return -1;
    }
    // The data must be written in full and the offset put back to 0, or the target's first read
    // would start at the end of the file.
    if (::write(host_fd, data, static_cast<size_t>(size)) != size || ::lseek(host_fd, 0, SEEK_SET) != 0) {
        // Saved before the close, which could replace errno.
        save_errno(cb);
        ::close(host_fd);
        return -1;
    }
    // From here the file behaves like one opened by os_open, and its memory is released when the
    // last reference to the host descriptor is closed.
    cb->fd_map[fd] = host_fd;
    cb->fd_ring[fd] = static_cast<int16_t>(fd);
    return fd;
}

// Tests by really opening the file: 3 when that works, 2 when it does not. The reason for a
// failure is not put in saved_errno.
int probe_file_readable(host_callbacks *, const char *path)
{
    int fd = ::open(path, O_RDONLY);
    if (fd < 0)
        return 2;
    ::close(fd);
    return 3;
}
