// The I/O layer and the file cache: eviction and reopening at the saved
// position, archive members confined to their bytes, host errors, and
// in-memory files.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ofl_test_util.h"

using namespace ofl_test;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

namespace {

const std::string fixtures = std::string(ARM_PROGRAM_DIR) + "/ofl/";

class IoTest : public OflFixture {
 protected:
  // A failed read and the end of the file both come back as an empty string. Tests that need the
  // difference look at the last error or call ofl_read_bytes directly.
  std::string read(ofl_descriptor* d, uint32_t count) {
    std::string buffer(count, '\0');
    int64_t got = ofl_read_bytes(buffer.data(), count, d);
    buffer.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return buffer;
  }
  armsim_test::ScratchDir dir;
};

TEST_F(IoTest, CacheKeepsTenFilesOpenAndReopensAtTheSavedPosition) {
  std::vector<std::string> paths;
  std::vector<ofl_descriptor*> files;
  // One file more than the cache holds. The first is read right after it is opened, so it is still
  // the least recently used when the eleventh arrives.
  for (int i = 0; i < 11; ++i) {
    paths.push_back(dir.write("f" + std::to_string(i), "file" + std::to_string(i) + "-contents"));
    files.push_back(ofl_open_input_file(paths.back().c_str(), nullptr));
    ASSERT_NE(files.back(), nullptr);
    if (i == 0)
      EXPECT_EQ(read(files[0], 6), "file0-");
  }
  EXPECT_EQ(file_cache.open_count, 10u);
  EXPECT_EQ(files[0]->host_stream, nullptr);  // the least recently used went
  // The offset outlives the host stream, and reopening depends on it.
  EXPECT_EQ(files[0]->position, 6);
  EXPECT_EQ(file_cache.head, files[10]);

  // The read reopens the file and moves to offset 6, so it gives the 8 characters after "file0-".
  // That makes it the most recent and pushes out files[1], which keeps the count at 10.
  EXPECT_EQ(read(files[0], 8), "contents");
  EXPECT_NE(files[0]->host_stream, nullptr);
  EXPECT_EQ(file_cache.head, files[0]);
  EXPECT_EQ(file_cache.open_count, 10u);
  EXPECT_EQ(files[1]->host_stream, nullptr);  // now the least recently used

  for (ofl_descriptor* d : files) EXPECT_TRUE(ofl_close_file(d));
}

TEST_F(IoTest, StreamsOfTheCallerAreNeverClosedToMakeRoom) {
  std::string path = dir.write("shared", "data");
  std::vector<FILE*> streams;
  std::vector<ofl_descriptor*> files;
  for (int i = 0; i < 11; ++i) {
    streams.push_back(fopen(path.c_str(), "r"));
    // The cache has no way to open a caller's stream again, so such a descriptor is not reopenable
    // and cannot be chosen for eviction.
    files.push_back(ofl_open_on_stream("shared", nullptr, streams.back()));
    ASSERT_NE(files.back(), nullptr);
    EXPECT_FALSE(files.back()->reopenable);
  }
  // The limit of ten gives way when nothing can be evicted: 11 streams stay open, and a file
  // opened by name makes 12.
  EXPECT_EQ(file_cache.open_count, 11u);
  for (ofl_descriptor* d : files) EXPECT_NE(d->host_stream, nullptr);
  // A file opened by name then enrols without closing any of them.
  ofl_descriptor* named = ofl_open_input_file(path.c_str(), nullptr);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(file_cache.open_count, 12u);
  EXPECT_TRUE(ofl_close_file(named));
  for (ofl_descriptor* d : files) EXPECT_TRUE(ofl_close_file(d));
}

TEST_F(IoTest, ReleasedFileReopensOnItsNextRead) {
  std::string path = dir.write("released", "0123456789");
  ofl_descriptor* d = ofl_open_input_file(path.c_str(), nullptr);
  ASSERT_EQ(read(d, 3), "012");
  // Gives up the host stream but keeps the descriptor usable: the position stays at 3 and the next
  // read carries on with "345".
  EXPECT_TRUE(ofl_release_host_file(d));
  EXPECT_EQ(d->host_stream, nullptr);
  EXPECT_EQ(file_cache.open_count, 0u);
  EXPECT_EQ(ofl_current_position(d), 3);
  EXPECT_EQ(read(d, 3), "345");
  EXPECT_EQ(file_cache.open_count, 1u);
  // Freeing an open descriptor takes it out of the cache.
  ofl_descriptor* other = ofl_open_input_file(path.c_str(), nullptr);
  EXPECT_EQ(file_cache.open_count, 2u);
  // If it stayed in the cache, the list head would point at a freed descriptor. Instead the head
  // goes back to d.
  ofl_descriptor_free(other);
  EXPECT_EQ(file_cache.open_count, 1u);
  EXPECT_EQ(file_cache.head, d);

  // A file that has gone cannot be reopened: the failure is reported.
  EXPECT_TRUE(ofl_release_all_host_files());
  // The release has to come first. A stream that is still open would go on reading the file after
  // its name was removed, and no reopening would take place.
  unlink(path.c_str());
  CaptureStderr();
  EXPECT_EQ(read(d, 3), "");
  EXPECT_EQ(GetCapturedStderr(), "OFL: reopening " + path + ": No such file or directory\n\n");
  EXPECT_EQ(ofl_last_error(), fault_host_call);
  // A descriptor whose file could not be reopened still closes without an error.
  EXPECT_TRUE(ofl_close_file(d));
}

// A member of a real archive made by llvm-ar: reads end at the member's
// data, counted from where the reading starts.
TEST_F(IoTest, ArchiveMemberReadsStopAtTheMembersEnd) {
  std::string archive_path = fixtures + "objects.a";
  std::string bytes = read_file(archive_path);
  ASSERT_EQ(bytes.compare(0, 8, "!<arch>\n"), 0);
  // Walk the headers to the first object member.
  size_t header = 8;
  // Steps over the index "/" and the long-name table "//". A header takes 60 bytes with the size
  // in decimal at offset 48, and members start at even offsets: a size of 7 gives 60 + 7 = 67,
  // rounded up to 68.
  while (bytes.compare(header, 2, "/ ") == 0 || bytes.compare(header, 3, "// ") == 0)
    header += (60 + std::stoul(bytes.substr(header + 48, 10)) + 1) & ~size_t{1};
  uint32_t size = static_cast<uint32_t>(std::stoul(bytes.substr(header + 48, 10)));
  size_t data = header + 60;
  ASSERT_EQ(bytes.compare(data, 4,
                          "\x7f"
                          "ELF"),
            0);
  // The bytes after the member must exist, or a read beyond its end would stop at the end of the
  // file and prove nothing.
  ASSERT_LT(data + size + 60, bytes.size());  // another member follows

  ofl_descriptor* archive = ofl_open_input_file(archive_path.c_str(), nullptr);
  ASSERT_NE(archive, nullptr);
  ofl_descriptor* member = ofl_new_member_descriptor(archive);
  ASSERT_NE(member, nullptr);
  // The member has no host file of its own; its reads go through the archive.
  EXPECT_EQ(member->io, archive->io);
  EXPECT_EQ(member->target, archive->target);
  member_header_record header_record{};
  // The size in the header record is what bounds the reads. The record is a local that the member
  // points to, and the member is freed before it goes out of scope.
  header_record.data_size = size;
  member->member_header = &header_record;
  member->base_offset = static_cast<int64_t>(data);
  member->member_origin = static_cast<int64_t>(data);
  member->file_name = "sample.c.o";

  ASSERT_EQ(ofl_seek_to(member, 0, SEEK_SET), 0);
  // The seek to 0 lands on the member's first byte, not the archive's. The request runs 100 bytes
  // past the member and is cut to its size.
  EXPECT_EQ(read(member, size + 100), bytes.substr(data, size));
  ASSERT_EQ(ofl_seek_to(member, size - 10, SEEK_SET), 0);
  ofl_set_error(fault_none);
  // 100 bytes are asked for with 10 left: the 10 are delivered and fault_short_file is set as
  // well, so a short count comes with an error.
  EXPECT_EQ(read(member, 100), bytes.substr(data + size - 10, 10));
  EXPECT_EQ(ofl_last_error(), fault_short_file);
  EXPECT_EQ(ofl_current_position(member), size);
  EXPECT_EQ(read(member, 1), "");
  ASSERT_EQ(ofl_seek_to(member, 4, SEEK_SET), 0);
  // A relative seek counts from the member's position as well: 4 + 1 gives byte 5.
  EXPECT_EQ(ofl_seek_to(member, 1, SEEK_CUR), 0);
  EXPECT_EQ(read(member, 1), bytes.substr(data + 5, 1));
  // The member goes first, as it reads through the archive's file.
  ofl_descriptor_free(member);
  EXPECT_TRUE(ofl_close_file(archive));
}

TEST_F(IoTest, ShortReadTakesThePositionFromTheHost) {
  std::string path = dir.write("moved", "0123456789");
  FILE* stream = fopen(path.c_str(), "r");
  ofl_descriptor* d = ofl_open_on_stream(path.c_str(), nullptr, stream);
  ASSERT_NE(d, nullptr);
  // The host file moves behind the descriptor's back; a read that comes
  // back short resynchronises, so that a seek to 2 really goes to 2.
  fseek(stream, 8, SEEK_SET);
  // The descriptor believes it is at 0 and the host is at 8. Adding the 2 bytes read would give 2,
  // the seek to 2 would then look like no move at all, and the next read would start at the end.
  EXPECT_EQ(read(d, 4), "89");
  EXPECT_EQ(d->position, 10);
  ASSERT_EQ(ofl_seek_to(d, 2, SEEK_SET), 0);
  EXPECT_EQ(read(d, 3), "234");
  EXPECT_TRUE(ofl_close_file(d));
}

TEST_F(IoTest, HostErrorsKeepTheirOwnNumber) {
  // Reading a directory fails in the host.
  ofl_descriptor* d = ofl_open_input_file(dir.file("").c_str(), nullptr);
  ASSERT_NE(d, nullptr);
  char byte;
  EXPECT_EQ(ofl_read_bytes(&byte, 1, d), -1);
  EXPECT_EQ(ofl_last_error(), fault_host_call);
  EXPECT_STREQ(ofl_error_text(fault_host_call), "Is a directory");
  EXPECT_TRUE(ofl_close_file(d));

  // A full device.
  d = ofl_open_output_file("/dev/full", nullptr);
  ASSERT_NE(d, nullptr);
  // 64 KiB is more than the stdio buffer is likely to hold back, so the failure shows in the write
  // itself and not at a later flush.
  std::string block(1 << 16, 'x');
  EXPECT_EQ(ofl_write_bytes(block.data(), static_cast<uint32_t>(block.size()), d), -1);
  EXPECT_EQ(ofl_last_error(), fault_host_call);
  EXPECT_STREQ(ofl_error_text(fault_host_call), "No space left on device");
  // The device is still full, so a close that flushed would have the same failure to report.
  ofl_close_without_flush(d);
}

TEST_F(IoTest, SeekErrors) {
  std::string path = dir.write("seek", "0123456789");
  ofl_descriptor* d = ofl_open_input_file(path.c_str(), nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(read(d, 2), "01");
  // The refused seek leaves both the recorded and the host position at 2, as the following read of
  // "23" shows.
  EXPECT_EQ(ofl_seek_to(d, -5, SEEK_SET), -1);
  EXPECT_EQ(ofl_last_error(), fault_short_file);
  EXPECT_EQ(d->position, 2);
  EXPECT_EQ(read(d, 2), "23");
  CaptureStderr();
  // A seek from the end is reported as a failed assertion, yet it returns 0, because assertions do
  // not stop the caller.
  EXPECT_EQ(ofl_seek_to(d, 0, SEEK_END), 0);
  EXPECT_NE(GetCapturedStderr().find("assertion fail"), std::string::npos);
  EXPECT_TRUE(ofl_close_file(d));
}

TEST_F(IoTest, FileStatus) {
  std::string path = dir.write("status", "0123456789");
  ofl_descriptor* d = ofl_open_input_file(path.c_str(), nullptr);
  EXPECT_EQ(ofl_file_size(d), 10);
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(ofl_file_mod_time(d), status.st_mtime);
  EXPECT_EQ(ofl_flush_file(d), 0);
  void* mapped = ofl_map_file_region(d, nullptr, 10, PROT_READ, MAP_PRIVATE, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  EXPECT_EQ(memcmp(mapped, "0123456789", 10), 0);
  // The mapping belongs to the caller, who has to unmap it.
  munmap(mapped, 10);
  EXPECT_TRUE(ofl_close_file(d));
}

TEST_F(IoTest, InMemoryFilesGrowAndStopAtTheirEnd) {
  ofl_descriptor* d = ofl_create_descriptor("memory", nullptr);
  ASSERT_TRUE(ofl_turn_into_memory_output(d));
  EXPECT_EQ(ofl_write_bytes("abc", 3, d), 3);
  // For a writer, a seek past the end grows the file: the size goes from 3 to 300 and the gap
  // reads as zeros.
  ASSERT_EQ(ofl_seek_to(d, 300, SEEK_SET), 0);
  auto buffer = static_cast<memory_buffer*>(d->host_stream);
  EXPECT_EQ(buffer->size, 300u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer->data), 3), "abc");
  // The capacity is 384 bytes, and the 3 of "abc" leave 381 zeros. Clearing the part beyond the
  // size matters because later growth may expose it.
  EXPECT_EQ(std::count(buffer->data + 3, buffer->data + 384, 0), 381);  // cleared to the capacity
  EXPECT_EQ(ofl_write_bytes("z", 1, d), 1);
  EXPECT_EQ(buffer->size, 301u);
  EXPECT_EQ(ofl_file_size(d), 301);
  // Memory files have no host file to map, so the call fails.
  EXPECT_EQ(ofl_map_file_region(d, nullptr, 1, PROT_READ, MAP_PRIVATE, 0), MAP_FAILED);
  EXPECT_EQ(ofl_seek_to(d, -1, SEEK_SET), -1);

  // From here on the same bytes are treated as a file being read, where a seek can no longer grow
  // it.
  d->access = access_read;
  EXPECT_EQ(ofl_seek_to(d, 400, SEEK_SET), -1);
  EXPECT_EQ(ofl_last_error(), fault_short_file);
  // A seek past the end fails but leaves the position at the end, 301, unlike the refused negative
  // seek on a host file, which does not move.
  EXPECT_EQ(d->position, 301);
  ASSERT_EQ(ofl_seek_to(d, 298, SEEK_SET), 0);
  ofl_set_error(fault_none);
  // Offsets 298 and 299 are zeros from the gap and 300 holds the 'z', so 3 of the 10 bytes arrive.
  // The length is given because the string starts with NUL characters.
  EXPECT_EQ(read(d, 10), std::string("\0\0z", 3));
  EXPECT_EQ(ofl_last_error(), fault_short_file);
  EXPECT_EQ(read(d, 10), "");
  EXPECT_TRUE(ofl_close_file(d));
}

// A host stream of 20 MiB whose reads fail from 12 MiB on.
struct failing_source {
  // The host's own idea of the offset, moved by failing_read and failing_seek.
  int64_t position = 0;
};
constexpr int64_t failing_size = 20 << 20;
constexpr int64_t failing_from = 12 << 20;

ssize_t failing_read(void* cookie, char* buffer, size_t size) {
  auto source = static_cast<failing_source*>(cookie);
  // Follows the contract of a cookie read: -1 with errno set for a failure, otherwise the number
  // of bytes.
  if (source->position >= failing_from) {
    errno = EIO;
    return -1;
  }
  // Stops at the failing offset, so the bytes before it are delivered and the error comes with the
  // next call.
  size_t n = std::min<size_t>(size, static_cast<size_t>(failing_from - source->position));
  memset(buffer, 'r', n);
  source->position += static_cast<int64_t>(n);
  return static_cast<ssize_t>(n);
}

// A cookie seek has to hand the resulting absolute offset back through the pointer; returning 0
// alone would leave stdio with the wrong position.
int failing_seek(void* cookie, off64_t* offset, int whence) {
  auto source = static_cast<failing_source*>(cookie);
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source->position : failing_size;
  source->position = base + *offset;
  *offset = source->position;
  return 0;
}

// Reads go to the host in pieces of at most 8 MiB; a piece that fails
// counts nothing, the pieces before it stand, and the position comes from
// the host, which did read further.
TEST_F(IoTest, ReadFailingPartWayKeepsTheWholePiecesAndResynchronises) {
  failing_source source;
  // The slots are read, write, seek and close. Without a close function nothing is done to the
  // source, which is a local and must outlive the stream.
  cookie_io_functions_t functions = {failing_read, nullptr, failing_seek, nullptr};
  FILE* stream = fopencookie(&source, "r", functions);
  ofl_descriptor* d = ofl_open_on_stream("failing", nullptr, stream);
  ASSERT_NE(d, nullptr);
  std::vector<char> buffer(failing_size);
  // The first piece, 0 to 8 MiB, is whole. The second gets from 8 to 12 MiB and then fails, so its
  // 4 MiB are not counted, although the position ends at 12 MiB. The count and the error are both
  // reported.
  EXPECT_EQ(ofl_read_bytes(buffer.data(), failing_size, d), 8 << 20);
  EXPECT_EQ(ofl_last_error(), fault_host_call);
  EXPECT_STREQ(ofl_error_text(fault_host_call), "Input/output error");
  EXPECT_EQ(d->position, failing_from);
  EXPECT_EQ(buffer[(8 << 20) - 1], 'r');

  // A failure in the first piece answers -1.
  ASSERT_EQ(ofl_seek_to(d, failing_from - 4, SEEK_SET), 0);
  // The first 4 bytes could be read before the failure at 12 MiB, but a first piece that is not
  // whole leaves nothing to count.
  EXPECT_EQ(ofl_read_bytes(buffer.data(), 8, d), -1);
  EXPECT_TRUE(ofl_close_file(d));
}

}  // namespace
