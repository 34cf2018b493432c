// The host callback table where no ARM program reaches it: descriptor rings,
// in-table pipes, translation tables and the toolkit operations.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "sim/shell/host_callbacks.h"
#include "support/run_command.h"

namespace {

// Pipe notifications of the table under test.
std::vector<std::string> notes;

// Builds one line per notification, such as "filled 3 4", with the reader's number before the
// writer's.
void note(const char *what, int reader, int writer)
{
    notes.push_back(std::string(what) + " " + std::to_string(reader) + " " + std::to_string(writer));
}

// A fresh copy of the default table, set up, with pipe notifications noted.
struct Table {
    // A copy, so the tests can change its byte order and stat layout without touching
    // default_host_callbacks.
    host_callbacks cb = default_host_callbacks;

    Table()
    {
        // The list is shared by the whole file, so notes left by an earlier test must go before
        // this table is used.
        notes.clear();
        // Neither lambda captures anything; what they record reaches the tests through the
        // namespace-scope list.
        cb.pipe_drained = [](host_callbacks *, int r, int w) { note("drained", r, w); };
        cb.pipe_filled = [](host_callbacks *, int r, int w) { note("filled", r, w); };
        cb.setup(&cb);
    }
    ~Table() { cb.teardown(&cb); }
    int error() { return cb.last_error_code(&cb); }
};

TEST(HostCallbacks, DescriptorsAfterSetup)
{
    armsim_test::ScratchDir dir;
    std::string file = dir.write("f.txt", "data").string();
    Table t;
    // 0-2 are the standard descriptors: seven more opens fit, the eighth not.
    for (int expected = 3; expected <= 9; expected++)
        EXPECT_EQ(t.cb.open(&t.cb, file.c_str(), 0), expected);
    // The table holds ten numbers, 0 to 9, and all are taken by now. The refusal is reported as
    // 24, EMFILE.
    EXPECT_EQ(t.cb.open(&t.cb, file.c_str(), 0), -1);
    EXPECT_EQ(t.error(), 24);
    for (int fd = 3; fd <= 9; fd++)
        EXPECT_EQ(t.cb.close(&t.cb, fd), 0);

    // Closing a standard descriptor frees the number but not the host's.
    EXPECT_EQ(t.cb.close(&t.cb, 1), 0);
    // Asks the host directly: descriptor 1 of the test process must still be open, or the test's
    // own output would be lost.
    EXPECT_NE(fcntl(1, F_GETFD), -1);
    // The lowest free number is handed out. 1 and 3 to 9 are free here, so the file gets 1.
    EXPECT_EQ(t.cb.open(&t.cb, file.c_str(), 0), 1);
    // Number 1 now stands for a file, so the answer must follow what the slot holds and not the
    // number itself.
    EXPECT_EQ(fd_is_stdout(&t.cb, 1), 0);
    EXPECT_EQ(fd_is_stdin(&t.cb, 0), 1);
    EXPECT_EQ(fd_is_stderr(&t.cb, 2), 1);

    // Invalid descriptors, whatever the slot.
    for (int fd : {-1, 10, 7}) {
        char byte;
        struct stat record;
        // -1 and 10 lie outside the table on either side; 7 is a valid number whose file was
        // closed above.
        EXPECT_EQ(t.cb.close(&t.cb, fd), -1);
        EXPECT_EQ(t.cb.read(&t.cb, fd, &byte, 1), -1);
        EXPECT_EQ(t.cb.write(&t.cb, fd, &byte, 1), -1);
        EXPECT_EQ(t.cb.lseek(&t.cb, fd, 0, SEEK_SET), -1);
        EXPECT_EQ(t.cb.isatty(&t.cb, fd), -1);
        EXPECT_EQ(t.cb.fstat(&t.cb, fd, &record), -1);
        EXPECT_EQ(t.cb.ftruncate(&t.cb, fd, 0), -1);
        // The code is read once, after all seven calls: 22, EINVAL.
        EXPECT_EQ(t.error(), 22);
        EXPECT_EQ(fd_is_stdin(&t.cb, fd), 0);
    }
}

TEST(HostCallbacks, FilesThroughTheTable)
{
    armsim_test::ScratchDir dir;
    std::string name = (dir.path() / "new.txt").string();
    Table t;
    // In the target's numbering 0x602 is 2 (read-write) + 0x200 (create) + 0x400 (truncate).
    int fd = t.cb.open(&t.cb, name.c_str(), 0x602);  // read-write, create, truncate
    ASSERT_EQ(fd, 3);
    EXPECT_EQ(t.cb.write(&t.cb, fd, "hello world", 11), 11);
    EXPECT_EQ(t.cb.lseek(&t.cb, fd, 6, SEEK_SET), 6);
    char buffer[8] = {};
    // Seven bytes are asked for, but from offset 6 of an 11-byte file just five remain. The buffer
    // was zeroed, so the text is terminated for the comparison below.
    EXPECT_EQ(t.cb.read(&t.cb, fd, buffer, 7), 5);
    EXPECT_STREQ(buffer, "world");
    EXPECT_EQ(t.cb.ftruncate(&t.cb, fd, 5), 0);
    struct stat record;
    EXPECT_EQ(t.cb.fstat(&t.cb, fd, &record), 0);
    EXPECT_EQ(record.st_size, 5);
    EXPECT_EQ(t.cb.close(&t.cb, fd), 0);
    // Reads the file by its host path after the close, so the result does not depend on the table.
    EXPECT_EQ(dir.read("new.txt"), "hello");

    EXPECT_EQ(t.cb.open(&t.cb, name.c_str(), 0xa02), -1);  // exclusive create of an existing file
    EXPECT_EQ(t.error(), 17);
    std::string missing = (dir.path() / "missing").string();
    EXPECT_EQ(t.cb.open(&t.cb, missing.c_str(), 0), -1);
    EXPECT_EQ(t.error(), 2);
    // 5000 characters exceed the host's limit for a name. This error is a useful one because its
    // number differs between host and target, so an untranslated code would show.
    std::string long_name(5000, 'n');
    EXPECT_EQ(t.cb.unlink(&t.cb, long_name.c_str()), -1);
    EXPECT_EQ(t.error(), 91);  // host 36 is the target's 91

    // Running host commands is not the target's business.
    EXPECT_EQ(t.cb.system(&t.cb, "touch ran"), -1);
    EXPECT_EQ(t.error(), 88);
}

TEST(HostCallbacks, PipesInsideTheTable)
{
    Table t;
    int ends[2];
    ASSERT_EQ(t.cb.pipe(&t.cb, ends), 0);
    // A pipe takes the two lowest free numbers, the reading end first.
    EXPECT_EQ(ends[0], 3);
    EXPECT_EQ(ends[1], 4);
    EXPECT_EQ(t.cb.write(&t.cb, 4, "0123456789", 10), 10);
    char buffer[8];
    EXPECT_EQ(t.cb.read(&t.cb, 3, buffer, 4), 4);
    EXPECT_EQ(t.cb.read(&t.cb, 3, buffer, 4), 4);
    EXPECT_EQ(t.cb.read(&t.cb, 3, buffer, 4), 2);
    EXPECT_EQ(std::string(buffer, 2), "89");
    // Ten bytes are read as 4, 4 and 2. The write notes "filled" once; the first two reads leave
    // bytes behind and note nothing, and the third empties the pipe and notes "drained".
    EXPECT_EQ(notes, (std::vector<std::string>{"filled 3 4", "drained 3 4"}));
    EXPECT_EQ(t.cb.read(&t.cb, 3, buffer, 4), 0);  // never waits

    // Wrong directions, truncation, and the size limit.
    EXPECT_EQ(t.cb.read(&t.cb, 4, buffer, 1), -1);
    // 9 is EBADF: each end works in one direction.
    EXPECT_EQ(t.error(), 9);
    EXPECT_EQ(t.cb.write(&t.cb, 3, "x", 1), -1);
    EXPECT_EQ(t.error(), 9);
    EXPECT_EQ(t.cb.ftruncate(&t.cb, 3, 0), -1);
    EXPECT_EQ(t.error(), 22);
    // The pipe is empty at this point, so the limit is all that counts: 5121 bytes are refused
    // whole with 27, EFBIG, while 5120 are accepted.
    std::vector<char> big(5121, 'b');
    EXPECT_EQ(t.cb.write(&t.cb, 4, big.data(), 5121), -1);
    EXPECT_EQ(t.error(), 27);
    EXPECT_EQ(t.cb.write(&t.cb, 4, big.data(), 5120), 5120);
    struct stat record;
    EXPECT_EQ(t.cb.fstat(&t.cb, 3, &record), 0);
    EXPECT_TRUE(S_ISFIFO(record.st_mode));

    // The reader goes: the writer finds it gone; the buffered bytes are dropped.
    notes.clear();
    // The 5120 bytes are still unread, so closing the reader notes "drained" although nobody read
    // them.
    EXPECT_EQ(t.cb.close(&t.cb, 3), 0);
    EXPECT_EQ(notes, (std::vector<std::string>{"drained 3 4"}));
    EXPECT_EQ(t.cb.write(&t.cb, 4, "x", 1), -1);
    // 32 is EPIPE.
    EXPECT_EQ(t.error(), 32);
    EXPECT_EQ(t.cb.close(&t.cb, 4), 0);

    // The writer goes first: the reader reads end of file.
    ASSERT_EQ(t.cb.pipe(&t.cb, ends), 0);
    EXPECT_EQ(t.cb.write(&t.cb, ends[1], "ab", 2), 2);
    // Takes "a" and leaves "b" in the pipe, so the writer closes with a byte pending.
    EXPECT_EQ(t.cb.read(&t.cb, ends[0], buffer, 1), 1);
    notes.clear();
    EXPECT_EQ(t.cb.close(&t.cb, ends[1]), 0);
    // The pending "b" is not delivered: after the writer's close the read returns 0.
    EXPECT_EQ(t.cb.read(&t.cb, ends[0], buffer, 4), 0);
    // Both ends were free again, so the new pipe also has numbers 3 and 4. The last note names the
    // reader twice, the writer being gone.
    EXPECT_EQ(notes, (std::vector<std::string>{"drained 3 4", "drained 3 3"}));
    EXPECT_EQ(t.cb.close(&t.cb, ends[0]), 0);
}

TEST(HostCallbacks, TranslationTables)
{
    Table t;
    struct {
        int target;
        int host;
    } flags[] = {
        {0x0, O_RDONLY},
        {0x1, O_WRONLY},
        {0x602, O_RDWR | O_CREAT | O_TRUNC},
        {0x209, O_WRONLY | O_CREAT | O_APPEND},
        {0x3, O_ACCMODE},
        {0xc800, O_RDONLY | O_EXCL | O_NOCTTY | O_NONBLOCK},
        {0x2001, O_WRONLY | O_SYNC},
    };
    for (const auto &f : flags) {
        SCOPED_TRACE(f.target);
        // The low two bits carry the access mode, even the value 3, and the other bits are mapped
        // one by one: 0x209 is 1 (write) + 8 (append) + 0x200 (create).
        EXPECT_EQ(target_to_host_open_flags(&t.cb, f.target), f.host);
    }
    struct {
        int host;
        int target;
    } errors[] = {{EEXIST, 17}, {ENAMETOOLONG, 91}, {EDEADLK, 45}, {ENOTSUP, 134},
                  {EAGAIN, 11}, {ENOSYS, 88},       {0, 0},        {9999, 0}};
    for (const auto &e : errors) {
        SCOPED_TRACE(e.host);
        // EAGAIN keeps its number, while EDEADLK and others change theirs. A host error with no
        // entry, such as 9999, gives 0 and is not passed through.
        EXPECT_EQ(host_to_target_errno(&t.cb, e.host), e.target);
    }
    EXPECT_EQ(target_to_host_syscall(&t.cb, 1), -1);
}

TEST(HostCallbacks, TargetIntegersAndStatRecords)
{
    Table t;
    unsigned char bytes[6];
    store_target_integer(&t.cb, bytes, 4, 0x11223344);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4), (std::vector<unsigned char>{0x44, 0x33, 0x22, 0x11}));
    // Zero selects big-endian order. It stays set for the rest of the test, so the stat record
    // below is big-endian too.
    t.cb.target_byte_order = 0;
    store_target_integer(&t.cb, bytes, 6, 0x11223344);
    // A field wider than the value is padded with zeros at its most significant end.
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 6), (std::vector<unsigned char>{0, 0, 0x11, 0x22, 0x33, 0x44}));

    struct stat record = {};
    record.st_mode = 0100644;
    record.st_size = 0x1234;
    // Each entry is a field name and its width in bytes: 2 + 4 + 2 + 1 = 9. The names st_unknown
    // and st_ match no field and are filled with zeros.
    t.cb.stat_layout = "st_mode,2:st_size,4:st_unknown,2:st_,1";
    unsigned char buffer[16];
    // The 0xee filling tells bytes written as zero from bytes left alone: the tenth byte must keep
    // it.
    std::memset(buffer, 0xee, sizeof buffer);
    EXPECT_EQ(host_to_target_stat(&t.cb, &record, buffer), 9);
    // Octal 0100644 is 0x81a4, the first two bytes.
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 10),
              (std::vector<unsigned char>{0x81, 0xa4, 0, 0, 0x12, 0x34, 0, 0, 0, 0xee}));
    EXPECT_EQ(host_to_target_stat(&t.cb, nullptr, buffer), 9);
    // The second entry has no width, which makes the whole layout unusable: the result is 0 and
    // not a partial length.
    t.cb.stat_layout = "st_mode,2:st_size";
    EXPECT_EQ(host_to_target_stat(&t.cb, &record, buffer), 0);

    EXPECT_EQ(probe_file_readable(&t.cb, "/"), 3);
    EXPECT_EQ(probe_file_readable(&t.cb, "/nonexistent/file"), 2);
}

}  // namespace
