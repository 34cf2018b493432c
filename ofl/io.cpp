// The upper I/O layer: each descriptor's own position, archive members
// confined to their bytes, and in-memory files served from their buffer.
#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ofl/descriptor.h"
#include "ofl/errors.h"
#include "ofl/io.h"

namespace {

// For an in-memory descriptor, host_stream holds the memory_buffer instead of a host file, so
// callers test ofl_is_in_memory before coming here.
memory_buffer* buffer_of(const ofl_descriptor* descriptor) {
  return static_cast<memory_buffer*>(descriptor->host_stream);
}

// Rounds up to a whole number of granules; 0 stays 0. The buffer stores no capacity, so
// grow_buffer recomputes it from the size, and a block allocated with any other rounding would be
// misjudged.
uint64_t capacity_for(uint64_t size) {
  return (size + memory_buffer_granule - 1) / memory_buffer_granule * memory_buffer_granule;
}

// Grows an in-memory file to new_size, clearing every byte past the old
// size. On failure the data is released and the size becomes 0.
bool grow_buffer(memory_buffer* buffer, uint64_t new_size) {
  // A size that does not fit the 32-bit size field is refused before the buffer is touched, so
  // here the old data and size stay as they were.
  if (new_size > UINT32_MAX) {
    ofl_set_error(fault_file_too_large);
    return false;
  }
  uint64_t old_capacity = buffer->data != nullptr ? capacity_for(buffer->size) : 0;
  uint64_t new_capacity = capacity_for(new_size);
  if (new_capacity > old_capacity) {
    auto data = static_cast<uint8_t*>(realloc(buffer->data, static_cast<size_t>(new_capacity)));
    if (data == nullptr) {
      free(buffer->data);
      buffer->data = nullptr;
      buffer->size = 0;
      ofl_set_error(fault_out_of_memory);
      return false;
    }
    buffer->data = data;
  }
  // Clearing runs to the end of the capacity, not just to new_size, so a later growth within the
  // same granule also finds zeros.
  memset(buffer->data + buffer->size, 0, static_cast<size_t>(new_capacity - buffer->size));
  buffer->size = static_cast<uint32_t>(new_size);
  return true;
}

bool is_member(const ofl_descriptor* descriptor) { return descriptor->owning_archive != nullptr; }

}  // namespace

int ofl_seek_to(ofl_descriptor* descriptor, int64_t offset, int whence) {
  OFL_ASSERT(whence == SEEK_SET || whence == SEEK_CUR);
  if (whence == SEEK_CUR && offset == 0)
    return 0;

  if (ofl_is_in_memory(descriptor)) {
    memory_buffer* buffer = buffer_of(descriptor);
    // The target is absolute from here on. The end itself is a valid position; one past it grows a
    // writable file with zeros, while a file open for reading is left at its end and the call
    // fails.
    int64_t target = whence == SEEK_SET ? offset : descriptor->position + offset;
    if (target < 0) {
      ofl_set_error(fault_bad_argument);
      return -1;
    }
    if (target <= buffer->size) {
      descriptor->position = target;
      return 0;
    }
    if (descriptor->access != access_write && descriptor->access != access_update) {
      descriptor->position = buffer->size;
      ofl_set_error(fault_short_file);
      return -1;
    }
    if (!grow_buffer(buffer, static_cast<uint64_t>(target)))
      return -1;
    descriptor->position = target;
    return 0;
  }

  // The host call is skipped when the position already matches. Members and archives are excluded
  // and go through to io_seek even for an unchanged offset.
  if (!is_member(descriptor) && descriptor->kind != kind_archive && whence == SEEK_SET &&
      offset == descriptor->position)
    return 0;
  // A member's position counts from its own first byte, so an absolute seek adds base_offset:
  // offset 10 in a member based at 200 becomes host offset 210. A relative seek needs no shift.
  int64_t host_offset = whence == SEEK_SET && is_member(descriptor) ? offset + descriptor->base_offset : offset;
  if (descriptor->io == nullptr)
    return -1;
  int result = descriptor->io->io_seek(descriptor, host_offset, whence);
  if (result == 0) {
    descriptor->position = whence == SEEK_SET ? offset : descriptor->position + offset;
    return 0;
  }
  // errno is saved first because asking the host for the real position may overwrite it.
  int host_error = errno;
  ofl_current_position(descriptor);
  if (host_error == EINVAL) {
    ofl_set_error(fault_short_file);
  } else {
    errno = host_error;
    ofl_set_error(fault_host_call);
  }
  return result;
}

int64_t ofl_read_bytes(void* buffer, uint32_t count, ofl_descriptor* descriptor) {
  if (descriptor->member_header != nullptr) {
    // A member's bytes end where its data ends, wherever the reading starts.
    int64_t size = descriptor->member_header->data_size;
    // With 100 bytes of data and the position at 90, a request for 20 is cut to 10. The error is
    // set, yet the read goes on and returns the shorter count. A position past the end leaves 0.
    int64_t left = descriptor->position < size ? size - descriptor->position : 0;
    if (count > left) {
      count = static_cast<uint32_t>(left);
      ofl_set_error(fault_short_file);
    }
  }

  if (ofl_is_in_memory(descriptor)) {
    memory_buffer* data = buffer_of(descriptor);
    // The same cut against the buffer's size; the count returned tells the caller how much was
    // copied.
    if (descriptor->position + count > data->size) {
      count = descriptor->position < data->size ? static_cast<uint32_t>(data->size - descriptor->position) : 0;
      ofl_set_error(fault_short_file);
    }
    if (count != 0)
      memcpy(buffer, data->data + descriptor->position, count);
    descriptor->position += count;
    return count;
  }

  if (descriptor->io == nullptr)
    return 0;
  int64_t got = descriptor->io->io_read(descriptor, buffer, count);
  if (got != count) {
    // A read that stopped early may have moved the host file further than
    // it reports: take the position from the host.
    ofl_current_position(descriptor);
    return got;
  }
  descriptor->position += got;
  return got;
}

int64_t ofl_write_bytes(const void* buffer, uint32_t count, ofl_descriptor* descriptor) {
  if (ofl_is_in_memory(descriptor)) {
    memory_buffer* data = buffer_of(descriptor);
    // The sum is taken in 64 bits so that a write crossing the 32-bit limit reaches grow_buffer's
    // check instead of wrapping.
    uint64_t end = static_cast<uint64_t>(descriptor->position) + count;
    if (end > data->size && !grow_buffer(data, end))
      return 0;
    if (count != 0)
      memcpy(data->data + descriptor->position, buffer, count);
    descriptor->position += count;
    return count;
  }

  int64_t written = descriptor->io != nullptr ? descriptor->io->io_write(descriptor, buffer, count) : 0;
  // A result of -1 is a host error, not a count, and must not move the position back by one.
  if (written != -1)
    descriptor->position += written;
  // A short count without a host error reads as a full device; a host
  // error keeps its own number.
  if (written != count && written != -1) {
    errno = ENOSPC;
    ofl_set_error(fault_host_call);
  }
  return written;
}

// For host files this also refreshes the stored position, which is why the failure paths of seek
// and read call it and ignore the result. A member's base_offset is taken off again, the reverse
// of ofl_seek_to.
int64_t ofl_current_position(ofl_descriptor* descriptor) {
  if (ofl_is_in_memory(descriptor))
    return descriptor->position;
  int64_t position = descriptor->io != nullptr ? descriptor->io->io_tell(descriptor) : 0;
  if (is_member(descriptor))
    position -= descriptor->base_offset;
  descriptor->position = position;
  return position;
}

int ofl_flush_file(ofl_descriptor* descriptor) {
  if (ofl_is_in_memory(descriptor) || descriptor->io == nullptr)
    return 0;
  return descriptor->io->io_flush(descriptor);
}

int ofl_stat(ofl_descriptor* descriptor, struct stat* status) {
  // An in-memory file has no host status, so asking for one counts as a caller's mistake, unlike
  // in the time and size queries below.
  if (ofl_is_in_memory(descriptor))
    OFL_INTERNAL_ERROR();
  if (descriptor->io == nullptr) {
    errno = EBADF;
    ofl_set_error(fault_host_call);
    return -1;
  }
  int result = descriptor->io->io_stat(descriptor, status);
  if (result < 0)
    ofl_set_error(fault_host_call);
  return result;
}

// A result of 0 stands for an unknown time. The value from the host is stored, but mod_time_valid
// is left alone, so a later call asks the host again unless the flag was set elsewhere.
int64_t ofl_file_mod_time(ofl_descriptor* descriptor) {
  if (descriptor->mod_time_valid)
    return descriptor->mod_time;
  if (ofl_is_in_memory(descriptor) || descriptor->io == nullptr)
    return 0;
  struct stat status;
  if (descriptor->io->io_stat(descriptor, &status) < 0)
    return 0;
  descriptor->mod_time = status.st_mtime;
  return descriptor->mod_time;
}

// Failure also gives 0, so a caller can't tell an unreadable status from an empty file.
int64_t ofl_file_size(ofl_descriptor* descriptor) {
  if (ofl_is_in_memory(descriptor))
    return buffer_of(descriptor)->size;
  if (descriptor->io == nullptr)
    return 0;
  struct stat status;
  if (descriptor->io->io_stat(descriptor, &status) < 0)
    return 0;
  return status.st_size;
}

void* ofl_map_file_region(ofl_descriptor* descriptor, void* address, size_t length, int protection, int flags,
                          int64_t offset) {
  // Failure is MAP_FAILED, as with mmap, so callers must not test for null. In-memory files can't
  // be mapped.
  if (ofl_is_in_memory(descriptor) || descriptor->io == nullptr)
    return MAP_FAILED;
  return descriptor->io->io_map(descriptor, address, length, protection, flags, offset);
}
