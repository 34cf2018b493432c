// Descriptors: every way to open one, close and its order, in-memory files,
// caller-supplied I/O and pool allocation.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "ofl_test_util.h"

using namespace ofl_test;

namespace {

// gtest builds a new fixture object for each test, so each has its own scratch directory and may
// reuse file names.
class DescriptorTest : public OflFixture {
 protected:
  armsim_test::ScratchDir dir;
};

TEST_F(DescriptorTest, OpeningAMissingFileKeepsTheHostError) {
  EXPECT_EQ(ofl_open_input_file(dir.file("missing").c_str(), nullptr), nullptr);
  EXPECT_EQ(ofl_last_error(), fault_host_call);
  // For a host fault the text is the system's message for the failed call, here the one for
  // ENOENT.
  EXPECT_STREQ(ofl_error_text(fault_host_call), "No such file or directory");
}

TEST_F(DescriptorTest, OpenForReadingWithoutATarget) {
  std::string path = dir.write("input", "contents");
  ofl_descriptor* first = ofl_open_input_file(path.c_str(), nullptr);
  ASSERT_NE(first, nullptr);
  // Compares pointers, not text: the descriptor keeps the caller's string, so path has to outlive
  // both descriptors.
  EXPECT_EQ(first->file_name, path.c_str());
  EXPECT_EQ(first->target, &elf32_littlearm_vector);
  // Neither the argument nor the environment named a target, so the default counts as a guess.
  // This relies on QIRNTARGET being unset at this point.
  EXPECT_TRUE(first->target_guessed);
  EXPECT_EQ(first->access, access_read);
  EXPECT_TRUE(first->reopenable);
  EXPECT_TRUE(first->was_opened);
  EXPECT_EQ(first->kind, kind_unknown);
  EXPECT_EQ(first->arch, &unknown_arch_record);
  EXPECT_EQ(first->io, &cache_io_vector);
  EXPECT_EQ(first->section_table.bucket_count, section_table_buckets);

  // With a null target the environment decides, and a name found there counts as chosen, not
  // guessed.
  setenv("QIRNTARGET", "elf32-bigarm", 1);
  ofl_descriptor* second = ofl_open_input_file(path.c_str(), nullptr);
  ASSERT_NE(second, nullptr);
  // Serials count up by one for each descriptor, so another open between these two would break the
  // check.
  EXPECT_EQ(second->serial, first->serial + 1);
  EXPECT_EQ(second->target, &elf32_bigarm_vector);
  EXPECT_FALSE(second->target_guessed);
  // An unknown name makes the open fail; it does not fall back to the default target.
  setenv("QIRNTARGET", "no-such-target", 1);
  EXPECT_EQ(ofl_open_input_file(path.c_str(), nullptr), nullptr);
  EXPECT_EQ(ofl_last_error(), fault_unknown_target);
  EXPECT_TRUE(ofl_close_file(first));
  EXPECT_TRUE(ofl_close_file(second));
}

TEST_F(DescriptorTest, AccessFollowsTheOpenMode) {
  // A plus sign gives update access whatever the letter. Without it, r reads, and both a and w
  // write.
  const std::pair<const char*, ofl_access> cases[] = {
      {"r", access_read},    {"rb", access_read}, {"r+", access_update}, {"w+", access_update},
      {"a+", access_update}, {"a", access_write}, {"w", access_write},
  };
  // The file has to exist beforehand, because the modes beginning with r do not create one.
  std::string path = dir.write("modes", "x");
  for (auto [mode, access] : cases) {
    ofl_descriptor* d = ofl_open_file_mode(path.c_str(), nullptr, mode, -1);
    ASSERT_NE(d, nullptr) << mode;
    EXPECT_EQ(d->access, access) << mode;
    // Closed without a flush, since the default vector cannot write out a file and an ordinary
    // close would fail for the writing modes.
    EXPECT_TRUE(ofl_close_without_flush(d));
  }
}

TEST_F(DescriptorTest, OpenOnAHostDescriptor) {
  std::string path = dir.write("fd", "contents");
  // No mode is passed, so the access has to come from the flags the host descriptor was opened
  // with: O_RDONLY gives read and O_RDWR gives update.
  ofl_descriptor* read_only = ofl_fdopenr(path.c_str(), nullptr, open(path.c_str(), O_RDONLY));
  ASSERT_NE(read_only, nullptr);
  EXPECT_EQ(read_only->access, access_read);
  EXPECT_FALSE(read_only->reopenable);
  char bytes[4];
  EXPECT_EQ(ofl_read_bytes(bytes, 4, read_only), 4);
  EXPECT_EQ(std::string(bytes, 4), "cont");
  ofl_descriptor* read_write = ofl_fdopenr(path.c_str(), nullptr, open(path.c_str(), O_RDWR));
  ASSERT_NE(read_write, nullptr);
  EXPECT_EQ(read_write->access, access_update);
  EXPECT_TRUE(ofl_close_file(read_only));
  EXPECT_TRUE(ofl_close_without_flush(read_write));
  // Counts on number 1000 not being open in the test process, so that the host answers EBADF.
  EXPECT_EQ(ofl_fdopenr(path.c_str(), nullptr, 1000), nullptr);
  EXPECT_EQ(ofl_last_error(), fault_host_call);
  EXPECT_STREQ(ofl_error_text(fault_host_call), "Bad file descriptor");
}

// A vector whose objects write and close successfully.
target_vector writable_vector() {
  // Returned by value; a test keeps its copy in a local and stores the address in a descriptor, so
  // the copy has to outlive that descriptor.
  target_vector vector = elf32_littlearm_vector;
  // The tables have one entry per kind. The first stub lets ofl_declare_kind succeed, the second
  // lets ofl_close_file succeed.
  for (int kind = 0; kind < 4; ++kind) {
    vector.initialise_format[kind] = stub_succeed<format_op_fn>;
    vector.flush_format[kind] = stub_succeed<format_op_fn>;
  }
  return vector;
}

TEST_F(DescriptorTest, ClosingAWrittenExecutableAddsTheExecuteBitsTheMaskAllows) {
  target_vector writer = writable_vector();
  // A new file gets 0666 without the mask's bits, and the close adds 0111 without them. For mask
  // 027 that is 0640 plus 0110, so 0750. The last row has neither flag and stays at 0644.
  const struct {
    mode_t mask;
    uint32_t flags;
    mode_t mode;
  } cases[] = {
      {022, file_executable, 0755},
      {077, file_executable, 0700},
      {027, file_dynamic, 0750},
      {022, 0, 0644},
  };
  for (const auto& c : cases) {
    // The mask has to stay in force until after the close: it shapes the mode at creation and
    // again when the execute bits are added.
    mode_t old_mask = umask(c.mask);
    std::string path = dir.file("program");
    // An existing file keeps its mode when opened for writing, so the one from the previous round
    // is removed first.
    unlink(path.c_str());
    ofl_descriptor* d = ofl_open_output_file(path.c_str(), nullptr);
    ASSERT_NE(d, nullptr);
    // Swapped in after the open, because closing through the default vector would fail at the
    // flush.
    d->target = &writer;
    d->file_flags |= c.flags;
    EXPECT_EQ(ofl_write_bytes("abc", 3, d), 3);
    EXPECT_TRUE(ofl_close_file(d));
    umask(old_mask);
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.mode) << std::oct << c.mask;
    EXPECT_EQ(read_file(path), "abc");
  }
}

TEST_F(DescriptorTest, FailingFlushKeepsTheDescriptor) {
  ofl_descriptor* d = ofl_open_output_file(dir.file("kept").c_str(), nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(ofl_close_file(d));  // the default (ELF) vector writes no files
  // A failed close leaves the descriptor valid and its file in the cache. The caller still owns it
  // and has to release it another way, here without the flush.
  EXPECT_EQ(file_cache.open_count, 1u);
  EXPECT_TRUE(ofl_close_without_flush(d));
}

TEST_F(DescriptorTest, ClosingAnArchiveClosesTheArchivesItOpened) {
  std::string path = dir.write("lib.a", "!<thin>\n");
  ofl_descriptor* archive = ofl_open_input_file(path.c_str(), nullptr);
  ofl_descriptor* first = ofl_open_input_file(path.c_str(), nullptr);
  ofl_descriptor* second = ofl_open_input_file(path.c_str(), nullptr);
  ASSERT_TRUE(archive && first && second);
  // The list is linked by hand: the archive points at first, and first at second through
  // next_member. Closing the archive closes both, so neither may be used or closed afterwards.
  archive->opened_sub_archives = first;
  first->next_member = second;
  EXPECT_EQ(file_cache.open_count, 3u);
  EXPECT_TRUE(ofl_close_file(archive));
  EXPECT_EQ(file_cache.open_count, 0u);
}

TEST_F(DescriptorTest, OutputReplacesALinkRatherThanWritingThroughIt) {
  std::string target = dir.write("target", "keep me");
  std::string link = dir.file("link");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  target_vector writer = writable_vector();
  // Opening the link's path in place would truncate the file it points to, so the link has to be
  // removed and a new file made under its name.
  ofl_descriptor* d = ofl_open_output_file(link.c_str(), nullptr);
  ASSERT_NE(d, nullptr);
  d->target = &writer;
  EXPECT_EQ(ofl_write_bytes("new", 3, d), 3);
  EXPECT_TRUE(ofl_close_file(d));
  EXPECT_EQ(read_file(target), "keep me");
  EXPECT_EQ(read_file(link), "new");
  struct stat status;
  // lstat looks at the name itself; stat would follow a link and report a regular file either way.
  ASSERT_EQ(lstat(link.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
}

TEST_F(DescriptorTest, DescriptorWithoutAFileClosesCleanly) {
  ofl_descriptor* d = ofl_create_descriptor("nothing", nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->io, nullptr);
  EXPECT_EQ(d->access, access_none);
  EXPECT_EQ(d->target, &elf32_littlearm_vector);
  // Nothing is open for writing, so no flush is tried and the close succeeds even with the default
  // vector.
  EXPECT_TRUE(ofl_close_file(d));

  target_vector writer = writable_vector();
  ofl_descriptor* templ = bare_descriptor(&writer);
  // The new descriptor takes its target from the template instead of the default.
  d = ofl_create_descriptor("from template", templ);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->target, &writer);
  EXPECT_EQ(d->kind, kind_object);
  EXPECT_TRUE(ofl_close_file(d));
  ofl_descriptor_free(templ);
}

TEST_F(DescriptorTest, InMemoryOutputBecomesInput) {
  target_vector writer = writable_vector();
  ofl_descriptor* d = ofl_create_descriptor("memory", nullptr);
  d->target = &writer;
  // Set back to unknown so that ofl_declare_kind has a kind to assign.
  d->kind = kind_unknown;
  ASSERT_TRUE(ofl_declare_kind(d, kind_object));
  ASSERT_TRUE(ofl_turn_into_memory_output(d));
  // The first call gave the descriptor write access, and only one without any access can be
  // turned, so the repeat is refused.
  EXPECT_FALSE(ofl_turn_into_memory_output(d));
  EXPECT_EQ(ofl_last_error(), fault_not_allowed);
  EXPECT_EQ(ofl_write_bytes("hello", 5, d), 5);
  // The section and the flag below are there to be lost: after the turn to input no section is
  // left, and the flags are exactly file_in_memory.
  ASSERT_NE(ofl_create_section(d, ".data"), nullptr);
  d->file_flags |= file_executable;
  // The contents are finished through the writer's stubs first. Then the descriptor starts over as
  // an input with a guessed target, keeping only the bytes.
  ASSERT_TRUE(ofl_memory_output_to_input(d));
  EXPECT_EQ(d->access, access_read);
  EXPECT_EQ(d->file_flags, file_in_memory);
  EXPECT_TRUE(d->target_guessed);
  EXPECT_EQ(d->num_sections, 0u);
  EXPECT_EQ(ofl_section_by_name(d, ".data"), nullptr);
  // Recognition has looked at the bytes; they read again from the start.
  ASSERT_EQ(ofl_seek_to(d, 0, SEEK_SET), 0);
  char bytes[5];
  EXPECT_EQ(ofl_read_bytes(bytes, 5, d), 5);
  EXPECT_EQ(std::string(bytes, 5), "hello");
  EXPECT_FALSE(ofl_memory_output_to_input(d));  // no longer written
  EXPECT_EQ(ofl_last_error(), fault_not_allowed);
  EXPECT_TRUE(ofl_close_file(d));
  EXPECT_EQ(file_cache.open_count, 0u);
}

// Serves as the stream for the functions below; closes counts how often the stream was really
// closed.
struct custom_source {
  std::string bytes;
  int closes = 0;
};

// What this returns is passed as the stream to the other functions, and null means that the open
// failed.
void* custom_open(ofl_descriptor*, void* argument) { return argument; }
// Reads at the given position and keeps none of its own, so several descriptors can share one
// stream.
int64_t custom_pread(ofl_descriptor*, void* stream, void* buffer, int64_t count, int64_t position) {
  auto source = static_cast<custom_source*>(stream);
  // At or past the end the answer is 0. The test also keeps the subtraction below positive: with
  // 10 bytes, position 8 and count 4, it copies 2.
  if (position >= static_cast<int64_t>(source->bytes.size()))
    return 0;
  int64_t n = std::min<int64_t>(count, static_cast<int64_t>(source->bytes.size()) - position);
  memcpy(buffer, source->bytes.data() + position, static_cast<size_t>(n));
  return n;
}
int custom_close(ofl_descriptor*, void* stream) {
  ++static_cast<custom_source*>(stream)->closes;
  return 1;
}
int custom_stat(ofl_descriptor*, void* stream, struct stat* status) {
  status->st_size = static_cast<off_t>(static_cast<custom_source*>(stream)->bytes.size());
  return 0;
}

TEST_F(DescriptorTest, CallerSuppliedIo) {
  custom_source source{"0123456789"};
  ofl_descriptor* d =
      ofl_open_with_custom_io("custom", nullptr, custom_open, &source, custom_pread, custom_close, custom_stat);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->io, &custom_io_vector);
  EXPECT_EQ(d->access, access_read);
  EXPECT_EQ(file_cache.open_count, 0u);
  char bytes[4];
  EXPECT_EQ(ofl_read_bytes(bytes, 4, d), 4);
  EXPECT_EQ(std::string(bytes, 4), "0123");
  // Four bytes were read, so two further on is position 6; the next read gives "6789" and ends at
  // 10.
  EXPECT_EQ(ofl_seek_to(d, 2, SEEK_CUR), 0);
  EXPECT_EQ(ofl_read_bytes(bytes, 4, d), 4);
  EXPECT_EQ(std::string(bytes, 4), "6789");
  EXPECT_EQ(ofl_current_position(d), 10);
  EXPECT_EQ(ofl_read_bytes(bytes, 4, d), 0);
  // No write function can be supplied, so writing fails with -1, while the flush below still
  // succeeds.
  EXPECT_EQ(ofl_write_bytes("x", 1, d), -1);
  EXPECT_EQ(ofl_file_size(d), 10);
  EXPECT_EQ(ofl_flush_file(d), 0);

  // A member reads the archive's stream from its own origin, and closing it
  // leaves the archive's stream alone.
  ofl_descriptor* member = ofl_new_member_descriptor(d);
  ASSERT_NE(member, nullptr);
  // The member's positions count from here: 3 + 2 is offset 5 in the stream, so the read gives
  // "5678".
  member->base_offset = 3;
  ASSERT_EQ(ofl_seek_to(member, 2, SEEK_SET), 0);
  EXPECT_EQ(ofl_read_bytes(bytes, 4, member), 4);
  EXPECT_EQ(std::string(bytes, 4), "5678");
  EXPECT_TRUE(ofl_close_file(member));
  EXPECT_EQ(source.closes, 0);

  EXPECT_TRUE(ofl_close_file(d));
  EXPECT_EQ(source.closes, 1);

  // Without close or status functions.
  d = ofl_open_with_custom_io("custom", nullptr, custom_open, &source, custom_pread, nullptr, nullptr);
  ASSERT_NE(d, nullptr);
  struct stat status;
  // A value that must be overwritten: without a status function, ofl_stat still succeeds and
  // reports size 0.
  status.st_size = 99;
  EXPECT_EQ(ofl_stat(d, &status), 0);
  EXPECT_EQ(status.st_size, 0);
  EXPECT_TRUE(ofl_close_file(d));

  // An open function that answers none: no descriptor, no error.
  ofl_set_error(fault_none);
  // custom_open returns its argument, so the null passed here becomes the failed open.
  EXPECT_EQ(ofl_open_with_custom_io("custom", nullptr, custom_open, nullptr, custom_pread, nullptr, nullptr), nullptr);
  EXPECT_EQ(ofl_last_error(), fault_none);
}

TEST_F(DescriptorTest, PoolAllocation) {
  ofl_descriptor* d = ofl_descriptor_new();
  ASSERT_NE(d, nullptr);
  // A request for zero bytes still gets an address of its own, so two of them can be told apart.
  void* a = ofl_pool_alloc(d, 0);
  void* b = ofl_pool_alloc(d, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  auto zeroed = static_cast<uint8_t*>(ofl_pool_alloc_array_zeroed(d, 100, 3));
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(std::count(zeroed, zeroed + 300, 0), 300);
  // 65536 times 65536 is 2^32, which wraps to 0 in 32 bits. The product has to be checked, or the
  // caller would get a tiny block for a huge array.
  EXPECT_EQ(ofl_pool_alloc_array(d, 65536, 65536), nullptr);
  EXPECT_EQ(ofl_last_error(), fault_out_of_memory);
  ofl_set_error(fault_none);
  // The product is 2^32 again, now from unequal factors. The error was cleared first, so the fault
  // must come from this call.
  EXPECT_EQ(ofl_pool_alloc_array_zeroed(d, 0x20000, 0x8000), nullptr);
  EXPECT_EQ(ofl_last_error(), fault_out_of_memory);
  void* mark = ofl_pool_alloc(d, 10);
  ofl_pool_alloc(d, 10000);
  // Releasing frees the marked block and what was allocated after it, so the next request of the
  // same size gets the same address again.
  ofl_pool_release(d, mark);
  EXPECT_EQ(ofl_pool_alloc(d, 10), mark);
  ofl_descriptor_free(d);
}

TEST_F(DescriptorTest, DroppingCachedInformationReleasesThePool) {
  ofl_descriptor* d = bare_descriptor();
  ASSERT_NE(ofl_create_section(d, ".text"), nullptr);
  d->private_data = ofl_pool_alloc(d, 8);
  // The section and the private data live in the pool, so the pointers to them have to be cleared
  // with it. Section pointers kept by a caller are invalid from here on.
  EXPECT_TRUE(ofl_generic_drop_cached_info(d));
  EXPECT_EQ(d->pool, nullptr);
  EXPECT_EQ(d->first_section, nullptr);
  EXPECT_EQ(d->private_data, nullptr);
  // A second call finds no pool and still succeeds.
  EXPECT_TRUE(ofl_generic_drop_cached_info(d));
  ofl_descriptor_free(d);
}

}  // namespace
