// The file cache: at most file_cache_limit host files open at once across
// the process. Descriptors opened by name may have their host file closed to
// make room and reopened, at their saved position, on their next access.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ofl/descriptor.h"
#include "ofl/errors.h"
#include "ofl/io.h"
#include "utility/files.h"

// The head is the most recently used descriptor of a circular list, and the count covers the
// descriptors linked into it. close_member and ofl_cache_enroll change list and count together.
file_cache_state file_cache = {nullptr, 0};

namespace {

constexpr int64_t read_piece_limit = 0x800000;

FILE* stream_of(const ofl_descriptor* descriptor) { return static_cast<FILE*>(descriptor->host_stream); }

// Makes the descriptor the newest. Because the list is circular, the head's cache_newer link leads
// round to the oldest member. Inserting C before A (head) and B gives C, A, B, with C's
// cache_newer pointing at B.
void ring_insert(ofl_descriptor* descriptor) {
  ofl_descriptor* head = file_cache.head;
  if (head == nullptr) {
    descriptor->cache_newer = descriptor;
    descriptor->cache_older = descriptor;
  } else {
    descriptor->cache_older = head;
    // The oldest member must be read from the head before the head's link is overwritten two lines
    // on. With a single member both neighbours are that member, and the same four assignments
    // still give a correct pair.
    descriptor->cache_newer = head->cache_newer;
    head->cache_newer->cache_older = descriptor;
    head->cache_newer = descriptor;
  }
  file_cache.head = descriptor;
}

void ring_remove(ofl_descriptor* descriptor) {
  // A member linked to itself is the last one, so the list becomes empty. Otherwise its neighbours
  // are joined, and a removed head passes its place to the next older member.
  if (descriptor->cache_older == descriptor) {
    file_cache.head = nullptr;
  } else {
    descriptor->cache_newer->cache_older = descriptor->cache_older;
    descriptor->cache_older->cache_newer = descriptor->cache_newer;
    if (file_cache.head == descriptor)
      file_cache.head = descriptor->cache_older;
  }
  descriptor->cache_newer = nullptr;
  descriptor->cache_older = nullptr;
}

// Closes a ring member's host file, keeping its position for the reopen.
bool close_member(ofl_descriptor* descriptor) {
  FILE* stream = stream_of(descriptor);
  // The position must be taken before fclose ends the stream. If it can't be told, the position
  // saved earlier stays.
  int64_t position = host_tell(stream);
  if (position >= 0)
    descriptor->position = position;
  bool closed = fclose(stream) == 0;
  if (!closed)
    ofl_set_error(fault_host_call);
  // The stream is gone after fclose even when that reports an error, so the descriptor leaves the
  // list on both paths and the failure is passed on through the result.
  ring_remove(descriptor);
  descriptor->host_stream = nullptr;
  --file_cache.open_count;
  return closed;
}

// True means the caller may go on, not that a place came free. When no member of the list can be
// reopened, cache_close_least_recent closes none and still returns true, so the count can pass the
// limit.
bool make_room() { return file_cache.open_count < file_cache_limit || cache_close_least_recent(); }

// The stream for an operation: the head's directly, any other through the
// look-up (which may reopen it).
FILE* cached_stream(ofl_descriptor* descriptor, unsigned flags) {
  if (descriptor == file_cache.head && descriptor->host_stream != nullptr)
    return stream_of(descriptor);
  return ofl_cache_lookup_worker(descriptor, flags);
}

// Reads in pieces of at most 8 MiB until the count is met or a piece falls short. A failure in the
// first piece gives -1. A failure later gives the bytes of the full pieces before it: a 10 MiB
// read that fails in its second piece returns 8388608.
int64_t cache_read(ofl_descriptor* descriptor, void* buffer, int64_t count) {
  int64_t total = 0;
  while (total < count) {
    int64_t piece = std::min(count - total, read_piece_limit);
    FILE* stream = cached_stream(descriptor, 0);
    if (stream == nullptr)
      break;  // the reopen failed and said why
    int64_t got =
        static_cast<int64_t>(fread(static_cast<char*>(buffer) + total, 1, static_cast<size_t>(piece), stream));
    bool short_piece = got < piece;
    if (short_piece) {
      if (ferror(stream)) {
        ofl_set_error(fault_host_call);
        clearerr(stream);
        got = -1;
      } else {
        // Reaching the end of the file sets this fault although the bytes read so far are still
        // returned. Callers tell the cases apart by comparing the result with the count they asked
        // for.
        ofl_set_error(fault_short_file);
      }
    }
    // A failed piece has got at -1. Adding it while total is 0 makes the result -1, and leaving it
    // out afterwards keeps the bytes already delivered.
    if (got > 0 || total == 0)
      total += got;
    if (short_piece)
      break;
  }
  return total;
}

// Gives 0 when no stream could be had, -1 on a stream error, and otherwise the number of bytes
// taken, so a caller must compare it with the count.
int64_t cache_write(ofl_descriptor* descriptor, const void* buffer, int64_t count) {
  FILE* stream = cached_stream(descriptor, 0);
  if (stream == nullptr)
    return 0;
  int64_t written = static_cast<int64_t>(fwrite(buffer, 1, static_cast<size_t>(count), stream));
  if (written < count && ferror(stream)) {
    ofl_set_error(fault_host_call);
    clearerr(stream);
    return -1;
  }
  return written;
}

int64_t cache_tell(ofl_descriptor* descriptor) {
  FILE* stream = cached_stream(descriptor, lookup_no_open);
  if (stream != nullptr)
    return host_tell(stream);
  // A closed file need not be reopened just to tell its place, since close_member saved it. For an
  // archive member the position belongs to the archive, whose stream it shares.
  const ofl_descriptor* file = descriptor->owning_archive != nullptr ? descriptor->owning_archive : descriptor;
  return file->position;
}

int cache_seek(ofl_descriptor* descriptor, int64_t offset, int whence) {
  // A relative seek needs the saved position put back if the file is reopened. The other kinds set
  // a place of their own, so restoring it first would be wasted work.
  FILE* stream = cached_stream(descriptor, whence == SEEK_CUR ? 0 : lookup_no_seek);
  if (stream == nullptr)
    return -1;
  return host_seek(stream, offset, whence);
}

bool cache_close(ofl_descriptor* descriptor) { return ofl_release_host_file(descriptor); }

int cache_flush(ofl_descriptor* descriptor) {
  FILE* stream = cached_stream(descriptor, lookup_no_open);
  // A file closed by the cache has no buffered bytes left, because fclose wrote them out, so there
  // is no need to reopen it for a flush.
  if (stream == nullptr)
    return 0;
  int result = fflush(stream);
  if (result < 0)
    ofl_set_error(fault_host_call);
  return result;
}

int cache_stat(ofl_descriptor* descriptor, struct stat* status) {
  // fstat does not depend on the position, so a failure to restore it after a reopen is ignored.
  FILE* stream = cached_stream(descriptor, lookup_ignore_seek_error);
  if (stream == nullptr)
    return -1;
  int result = fstat(fileno(stream), status);
  if (result < 0)
    ofl_set_error(fault_host_call);
  return result;
}

void* cache_bmmap(ofl_descriptor* descriptor, void* address, size_t length, int protection, int flags, int64_t offset) {
  if (ofl_is_in_memory(descriptor))
    OFL_INTERNAL_ERROR();
  FILE* stream = cached_stream(descriptor, lookup_ignore_seek_error);
  if (stream == nullptr)
    return MAP_FAILED;
  // The offset is passed on unchanged and counts from the start of the host file, which for an
  // archive member is the archive. mmap wants it to be a multiple of the page size.
  void* mapped = mmap(address, length, protection, flags, fileno(stream), offset);
  if (mapped == MAP_FAILED)
    ofl_set_error(fault_host_call);
  return mapped;
}

// Members of an archive read through the archive's stream.
custom_io_state* custom_state(const ofl_descriptor* descriptor) {
  const ofl_descriptor* file = descriptor->owning_archive != nullptr ? descriptor->owning_archive : descriptor;
  // Under this vector host_stream holds a custom_io_state and not a FILE, so these functions must
  // not be mixed with the cache's own.
  return static_cast<custom_io_state*>(file->host_stream);
}

int64_t custom_read(ofl_descriptor* descriptor, void* buffer, int64_t count) {
  custom_io_state* state = custom_state(descriptor);
  // The callback is given the position explicitly, and the position advances by what was really
  // read. A negative result leaves it alone. An archive and its members share this one position.
  int64_t got = state->pread(descriptor, state->stream, buffer, count, state->position);
  if (got >= 0)
    state->position += got;
  return got;
}

int64_t custom_write(ofl_descriptor*, const void*, int64_t) { return -1; }

int64_t custom_tell(ofl_descriptor* descriptor) { return custom_state(descriptor)->position; }

int custom_seek(ofl_descriptor* descriptor, int64_t offset, int whence) {
  custom_io_state* state = custom_state(descriptor);
  // The new position is just stored and the stream is not asked, so a place past the end shows up
  // at the next read. Seeking from the end is refused.
  if (whence == SEEK_SET)
    state->position = offset;
  else if (whence == SEEK_CUR)
    state->position += offset;
  else
    return -1;
  return 0;
}

bool custom_close(ofl_descriptor* descriptor) {
  if (descriptor->owning_archive != nullptr)
    return true;  // the stream is the archive's
  custom_io_state* state = custom_state(descriptor);
  // Without a close function there is nothing that can fail.
  bool closed = state->close == nullptr || state->close(descriptor, state->stream) != 0;
  descriptor->host_stream = nullptr;
  return closed;
}

int custom_flush(ofl_descriptor*) { return 0; }

int custom_stat(ofl_descriptor* descriptor, struct stat* status) {
  custom_io_state* state = custom_state(descriptor);
  memset(status, 0, sizeof *status);
  // Without a stat function the call succeeds with the zeroed status, so the file size reads as 0.
  return state->stat != nullptr ? state->stat(descriptor, state->stream, status) : 0;
}

void* custom_map(ofl_descriptor*, void*, size_t, int, int, int64_t) { return MAP_FAILED; }

}  // namespace

const io_vector cache_io_vector = {cache_read,  cache_write, cache_tell, cache_seek,
                                   cache_close, cache_flush, cache_stat, cache_bmmap};
const io_vector custom_io_vector = {custom_read,  custom_write, custom_tell, custom_seek,
                                    custom_close, custom_flush, custom_stat, custom_map};

bool ofl_cache_enroll(ofl_descriptor* descriptor) {
  OFL_ASSERT(descriptor->host_stream != nullptr);
  // Room is made before the descriptor joins the list, so it can't be picked for closing itself.
  // On failure the stream stays with the caller, and ofl_open_host_file closes it.
  if (!make_room())
    return false;
  descriptor->io = &cache_io_vector;
  ring_insert(descriptor);
  ++file_cache.open_count;
  return true;
}

bool cache_close_least_recent() {
  if (file_cache.head == nullptr)
    return true;
  // The walk starts at the oldest member and goes towards newer ones, ending at the head. Members
  // that can't be reopened by name are skipped, since closing them would lose the file.
  ofl_descriptor* candidate = file_cache.head->cache_newer;
  for (;;) {
    if (candidate->reopenable)
      return close_member(candidate);
    if (candidate == file_cache.head)
      return true;
    candidate = candidate->cache_newer;
  }
}

bool cache_drop_entry(ofl_descriptor* descriptor) { return close_member(descriptor); }

bool ofl_release_host_file(ofl_descriptor* descriptor) {
  if (descriptor->io == &cache_io_vector && descriptor->host_stream != nullptr && !ofl_is_in_memory(descriptor))
    return cache_drop_entry(descriptor);
  return true;
}

bool ofl_release_all_host_files() {
  // The entry is dropped before the earlier result is looked at, so one failure does not stop the
  // rest from being closed. close_member unlinks the entry even when it fails, which is what ends
  // the loop.
  bool all = true;
  while (file_cache.head != nullptr) all = cache_drop_entry(file_cache.head) && all;
  return all;
}

FILE* ofl_open_host_file(ofl_descriptor* descriptor) {
  descriptor->reopenable = true;
  if (!make_room())
    return nullptr;
  FILE* stream;
  switch (descriptor->access) {
    case access_none:
    case access_read:
      stream = host_open_no_inherit(descriptor->file_name, "r");
      break;
    case access_write:
    case access_update:
      // The first open of an output empties the file. Later opens come after the cache closed it,
      // so they use "r+" to keep what was written, and create the file anew if that fails.
      if (!descriptor->was_opened) {
        // A new output replaces a plain file rather than writing through a
        // link into its target.
        struct stat status;
        if (stat(descriptor->file_name, &status) == 0 && status.st_size != 0)
          remove_plain_file(descriptor->file_name);
        stream = host_open_no_inherit(descriptor->file_name, "w+");
        descriptor->was_opened = true;
      } else {
        stream = host_open_no_inherit(descriptor->file_name, "r+");
        if (stream == nullptr)
          stream = host_open_no_inherit(descriptor->file_name, "w+");
      }
      break;
    default:
      stream = stream_of(descriptor);
      break;
  }
  if (stream == nullptr) {
    ofl_set_error(fault_host_call);
    return nullptr;
  }
  // The stream must be stored first because ofl_cache_enroll asserts that it is there. If
  // enrolling fails, both steps are undone.
  descriptor->host_stream = stream;
  if (!ofl_cache_enroll(descriptor)) {
    fclose(stream);
    descriptor->host_stream = nullptr;
    return nullptr;
  }
  return stream;
}

FILE* ofl_cache_lookup_worker(ofl_descriptor* descriptor, unsigned flags) {
  if (ofl_is_in_memory(descriptor))
    OFL_INTERNAL_ERROR();
  ofl_descriptor* file = descriptor->owning_archive != nullptr ? descriptor->owning_archive : descriptor;
  if (file->host_stream != nullptr) {
    // Using a file makes it the newest, which keeps it from being the next one closed. An archive
    // member moves its archive, since that is what the list holds.
    if (file != file_cache.head) {
      ring_remove(file);
      ring_insert(file);
    }
    return stream_of(file);
  }
  if ((flags & lookup_no_open) != 0)
    return nullptr;
  FILE* stream = ofl_open_host_file(file);
  // After a reopen the stream stands at the start, so the saved position is restored unless the
  // caller sets its own place or can do without it.
  if (stream != nullptr && (flags & lookup_no_seek) == 0 && host_seek(stream, file->position, SEEK_SET) != 0 &&
      (flags & lookup_ignore_seek_error) == 0) {
    ofl_set_error(fault_host_call);
    stream = nullptr;
  }
  if (stream == nullptr) {
    ofl_current_error_reporter()(ofl_msg("reopening %B: %s\n"), descriptor, ofl_error_text(ofl_last_error()));
    return nullptr;
  }
  return stream;
}

FILE* host_open_no_inherit(const char* name, const char* mode) {
  FILE* stream = fopen(name, mode);
  if (stream != nullptr) {
    // Close-on-exec keeps the host file from leaking into programs started later. The present
    // flags are read first so that the others survive, and a failure here does not fail the open.
    int fd = fileno(stream);
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0)
      fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
  return stream;
}

int host_seek(FILE* stream, int64_t offset, int whence) { return fseeko(stream, offset, whence); }

int64_t host_tell(FILE* stream) { return ftello(stream); }
