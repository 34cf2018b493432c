/*
 * Creates, opens, closes and frees object-file descriptors, and serves memory from the pool that
 * belongs to a descriptor. An open builds a bare descriptor, chooses its target, then attaches a
 * host stream, custom callbacks or a memory buffer; when a step fails, the descriptor is freed and
 * the caller gets null. The access value set on the way decides whether a close flushes through
 * the target and whether the file gains execute bits. A full close flushes, releases the target's
 * data, closes the I/O and frees, in that order. host_stream is untyped, so file_flags and io must
 * agree with what it points to.
 */
#include "ofl/descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ofl/arch.h"
#include "ofl/errors.h"
#include "ofl/identify.h"
#include "ofl/io.h"
#include "ofl/sections.h"
#include "ofl/support.h"
#include "ofl/targets.h"
#include "utility/chunk_pool.h"

uint32_t descriptor_serial_counter = 0;

// Failures in here are undone by hand, not with ofl_descriptor_free: that function takes a
// non-null pool to mean that the section table is initialized too, which does not hold yet.
ofl_descriptor* ofl_descriptor_new() {
  auto descriptor = static_cast<ofl_descriptor*>(ofl_alloc_host_zeroed(sizeof(ofl_descriptor)));
  if (descriptor == nullptr)
    return nullptr;
  // The number is used up even if a step below fails, so serials can have gaps.
  descriptor->serial = descriptor_serial_counter++;
  descriptor->pool = chunk_pool_create();
  if (descriptor->pool == nullptr) {
    ofl_set_error(fault_out_of_memory);
    free(descriptor);
    return nullptr;
  }
  descriptor->arch = &unknown_arch_record;
  descriptor->access = access_none;
  if (!string_hash_init_sized(&descriptor->section_table, section_table_make_entry, sizeof(section_table_entry),
                              section_table_buckets)) {
    chunk_pool_destroy(descriptor->pool);
    free(descriptor);
    return nullptr;
  }
  return descriptor;
}

namespace {

// A new descriptor with its target chosen; none (and nothing left behind)
// when either step fails.
ofl_descriptor* new_with_target(const char* target_name) {
  ofl_descriptor* descriptor = ofl_descriptor_new();
  if (descriptor == nullptr)
    return nullptr;
  if (ofl_choose_target(target_name, descriptor) == nullptr) {
    ofl_descriptor_free(descriptor);
    return nullptr;
  }
  return descriptor;
}

// The '+' counts only as the second character: "r+" and "r+b" both give access_update. Modes that
// start with neither 'r' nor a letter followed by '+' end as access_write, so "w" and "a" are
// treated alike.
ofl_access access_of_mode(const char* mode) {
  if ((mode[0] == 'r' || mode[0] == 'w' || mode[0] == 'a') && mode[1] == '+')
    return access_update;
  if (mode[0] == 'r')
    return access_read;
  return access_write;
}

// Gives a written executable every execute bit that the file-creation mask
// allows.
void make_executable_if_needed(const ofl_descriptor* descriptor) {
  if (descriptor->access != access_write || (descriptor->file_flags & (file_executable | file_dynamic)) == 0)
    return;
  struct stat status;
  if (stat(descriptor->file_name, &status) != 0 || !S_ISREG(status.st_mode))
    return;
  // umask can be read only by setting it, so it is set to 0 and put back at once. With a mask of
  // 022, 0111 & ~022 is 0111 and a file of mode 0644 becomes 0755; with 077 only 0100 is left and
  // 0600 becomes 0700. The final 0777 drops the file type and the set-id and sticky bits.
  mode_t mask = umask(0);
  umask(mask);
  chmod(descriptor->file_name, (status.st_mode | (0111 & ~mask)) & 0777);
}

// The stream pointer is cleared so that nothing later reaches the freed buffer. A null stream is
// accepted.
void free_memory_buffer(ofl_descriptor* descriptor) {
  auto buffer = static_cast<memory_buffer*>(descriptor->host_stream);
  if (buffer != nullptr) {
    free(buffer->data);
    free(buffer);
  }
  descriptor->host_stream = nullptr;
}

}  // namespace

// A host_fd of -1 means open by name; another value is a descriptor number the caller already has,
// and file_name then only labels it. Null is returned with nothing of the new descriptor left.
ofl_descriptor* ofl_open_file_mode(const char* file_name, const char* target_name, const char* mode, int host_fd) {
  ofl_descriptor* descriptor = new_with_target(target_name);
  if (descriptor == nullptr)
    return nullptr;
  FILE* stream = host_fd == -1 ? host_open_no_inherit(file_name, mode) : fdopen(host_fd, mode);
  if (stream == nullptr) {
    ofl_set_error(fault_host_call);
    ofl_descriptor_free(descriptor);
    return nullptr;
  }
  descriptor->host_stream = stream;
  // The pointer is kept, not the text, so the name must outlive the descriptor: closing a written
  // executable still passes it to stat and chmod.
  descriptor->file_name = file_name;
  descriptor->access = access_of_mode(mode);
  if (!ofl_cache_enroll(descriptor)) {
    if (host_fd == -1)
      fclose(stream);
    ofl_descriptor_free(descriptor);
    return nullptr;
  }
  descriptor->was_opened = true;
  // With a caller's host_fd this stays false, since the name need not lead back to the same open
  // file.
  if (host_fd == -1)
    descriptor->reopenable = true;
  return descriptor;
}

ofl_descriptor* ofl_open_input_file(const char* file_name, const char* target_name) {
  return ofl_open_file_mode(file_name, target_name, "r", -1);
}

// Derives the mode from the way host_fd was opened, so the caller need not know it. A descriptor
// open for reading and writing gives "r+", which access_of_mode turns into access_update.
ofl_descriptor* ofl_fdopenr(const char* file_name, const char* target_name, int host_fd) {
  int flags = fcntl(host_fd, F_GETFL);
  if (flags == -1) {
    ofl_set_error(fault_host_call);
    return nullptr;
  }
  const char* mode;
  switch (flags & O_ACCMODE) {
    case O_RDONLY:
      mode = "r";
      break;
    case O_WRONLY:
    case O_RDWR:
      mode = "r+";
      break;
    default:
      OFL_INTERNAL_ERROR();
  }
  return ofl_open_file_mode(file_name, target_name, mode, host_fd);
}

// The descriptor is marked as read access whatever mode the stream has, and it is not marked
// reopenable, because the stream came from the caller.
ofl_descriptor* ofl_open_on_stream(const char* file_name, const char* target_name, FILE* stream) {
  ofl_descriptor* descriptor = new_with_target(target_name);
  if (descriptor == nullptr)
    return nullptr;
  descriptor->access = access_read;
  descriptor->host_stream = stream;
  descriptor->file_name = file_name;
  if (!ofl_cache_enroll(descriptor)) {
    ofl_descriptor_free(descriptor);
    return nullptr;
  }
  return descriptor;
}

// These descriptors are not enrolled in the cache; their I/O goes through custom_io_vector to the
// callbacks.
ofl_descriptor* ofl_open_with_custom_io(const char* file_name, const char* target_name, custom_open_fn open,
                                        void* open_argument, custom_pread_fn pread, custom_close_fn close,
                                        custom_stat_fn stat) {
  ofl_descriptor* descriptor = new_with_target(target_name);
  if (descriptor == nullptr)
    return nullptr;
  descriptor->access = access_read;
  descriptor->file_name = file_name;
  // The callback receives a descriptor that already has its target, access and name, but no io or
  // host_stream yet. Null from it means failure.
  void* stream = open(descriptor, open_argument);
  if (stream == nullptr) {
    ofl_descriptor_free(descriptor);
    return nullptr;
  }
  // Taken from the pool, so the state needs no free of its own; zeroing starts its position at 0.
  auto state = static_cast<custom_io_state*>(ofl_pool_alloc_zeroed(descriptor, sizeof(custom_io_state)));
  if (state == nullptr) {
    ofl_descriptor_free(descriptor);
    return nullptr;
  }
  state->stream = stream;
  state->pread = pread;
  state->close = close;
  state->stat = stat;
  descriptor->io = &custom_io_vector;
  descriptor->host_stream = state;
  return descriptor;
}

ofl_descriptor* ofl_open_output_file(const char* file_name, const char* target_name) {
  ofl_descriptor* descriptor = new_with_target(target_name);
  if (descriptor == nullptr)
    return nullptr;
  // Access and name are set before the open because ofl_open_host_file is given nothing but the
  // descriptor.
  descriptor->access = access_write;
  descriptor->file_name = file_name;
  if (ofl_open_host_file(descriptor) == nullptr) {
    ofl_descriptor_free(descriptor);
    return nullptr;
  }
  return descriptor;
}

// Gives an object descriptor with no host file behind it. Its access stays access_none, which is
// the state ofl_turn_into_memory_output demands.
ofl_descriptor* ofl_create_descriptor(const char* name, const ofl_descriptor* template_descriptor) {
  ofl_descriptor* descriptor = ofl_descriptor_new();
  if (descriptor == nullptr)
    return nullptr;
  descriptor->file_name = name;
  // Without a template the target is chosen as for an open, so that the
  // kind can be declared through it.
  if (template_descriptor != nullptr)
    descriptor->target = template_descriptor->target;
  else if (ofl_choose_target(nullptr, descriptor) == nullptr) {
    ofl_descriptor_free(descriptor);
    return nullptr;
  }
  descriptor->access = access_none;
  ofl_declare_kind(descriptor, kind_object);
  return descriptor;
}

// A member takes over the archive's target and io, and target_guessed as well, so that recognition
// treats it as it did the archive. Name, offsets and header are left zero for the caller to fill
// in.
ofl_descriptor* ofl_new_member_descriptor(ofl_descriptor* archive) {
  ofl_descriptor* descriptor = ofl_descriptor_new();
  if (descriptor == nullptr)
    return nullptr;
  descriptor->owning_archive = archive;
  descriptor->access = access_read;
  descriptor->target = archive->target;
  descriptor->io = archive->io;
  descriptor->target_guessed = archive->target_guessed;
  return descriptor;
}

// Only a descriptor with access_none qualifies: one that is already open has a host_stream, which
// the new buffer would overwrite.
bool ofl_turn_into_memory_output(ofl_descriptor* descriptor) {
  if (descriptor->access != access_none) {
    ofl_set_error(fault_not_allowed);
    return false;
  }
  auto buffer = static_cast<memory_buffer*>(ofl_alloc_host_zeroed(sizeof(memory_buffer)));
  if (buffer == nullptr)
    return false;
  descriptor->file_flags |= file_in_memory;
  descriptor->host_stream = buffer;
  descriptor->access = access_write;
  descriptor->position = 0;
  return true;
}

// Flushing comes first, as it produces the bytes that are to be read back; then the target drops
// its output data, and the fields are reset as for a fresh open. host_stream is left alone, so the
// written buffer becomes the input. True means the switch was made, not that the format was
// recognized.
bool ofl_memory_output_to_input(ofl_descriptor* descriptor) {
  if (!ofl_is_in_memory(descriptor) || descriptor->access != access_write) {
    ofl_set_error(fault_not_allowed);
    return false;
  }
  if (!descriptor->target->flush_format[descriptor->kind](descriptor))
    return false;
  if (!descriptor->target->release_descriptor(descriptor))
    return false;
  descriptor->arch = &unknown_arch_record;
  descriptor->position = 0;
  descriptor->reopenable = false;
  descriptor->was_opened = false;
  descriptor->mod_time_valid = false;
  descriptor->output_started = false;
  // Lets recognition try the whole target list instead of holding to the target used for writing.
  descriptor->target_guessed = true;
  descriptor->kind = kind_unknown;
  descriptor->owning_archive = nullptr;
  descriptor->base_offset = 0;
  descriptor->num_sections = 0;
  descriptor->user_data = nullptr;
  descriptor->file_flags = file_in_memory;
  descriptor->access = access_read;
  descriptor->first_section = nullptr;
  descriptor->symbol_count = 0;
  descriptor->output_symbols = nullptr;
  descriptor->private_data = nullptr;
  ofl_clear_section_list(descriptor);
  ofl_identify_format(descriptor, kind_object);
  return true;
}

// If the flush or the target's release fails, the descriptor is still allocated on return. Past
// those steps it is freed whatever the I/O close answers.
bool ofl_close_file(ofl_descriptor* descriptor) {
  const target_vector* target = descriptor->target;
  // kind is used as an index into flush_format, hence the range check. Descriptors with
  // access_read or access_none have nothing to flush.
  if (target != nullptr && (descriptor->access == access_write || descriptor->access == access_update) &&
      descriptor->kind >= kind_unknown && descriptor->kind <= kind_core) {
    if (!target->flush_format[descriptor->kind](descriptor))
      return false;
  }
  while (descriptor->opened_sub_archives != nullptr) {
    ofl_descriptor* sub_archive = descriptor->opened_sub_archives;
    // The link is read before the recursive close, which frees the sub-archive that holds it.
    descriptor->opened_sub_archives = sub_archive->next_member;
    ofl_close_file(sub_archive);
  }
  if (target != nullptr && !target->release_descriptor(descriptor))
    return false;

  bool closed = true;
  if (ofl_is_in_memory(descriptor)) {
    free_memory_buffer(descriptor);  // no host file to make executable
  } else {
    if (descriptor->io != nullptr)
      closed = descriptor->io->io_close(descriptor);
    // The mode is changed only once the file has been closed successfully.
    if (closed)
      make_executable_if_needed(descriptor);
  }
  ofl_descriptor_free(descriptor);
  return closed;
}

// Skips flush_format and release_descriptor, so output the target still holds back is not written.
bool ofl_close_without_flush(ofl_descriptor* descriptor) {
  bool released = true;
  if (ofl_is_in_memory(descriptor)) {
    free_memory_buffer(descriptor);
  } else {
    released = ofl_release_host_file(descriptor);
    if (released)
      make_executable_if_needed(descriptor);
  }
  ofl_descriptor_free(descriptor);
  return released;
}

// Does not free a memory buffer; the two close functions do that before they come here. A null
// pool means that ofl_generic_drop_cached_info has already released both the table and the pool.
void ofl_descriptor_free(ofl_descriptor* descriptor) {
  // A descriptor freed with its host file still open leaves no dangling
  // member in the cache ring.
  if (!ofl_is_in_memory(descriptor))
    ofl_release_host_file(descriptor);
  if (descriptor->pool != nullptr) {
    string_hash_release(&descriptor->section_table);
    chunk_pool_destroy(descriptor->pool);
  }
  free(descriptor);
}

// Frees the pool but keeps the descriptor itself. The pointers cleared here led to data that goes
// with the pool, and the null pool makes a second call, or a later ofl_descriptor_free, skip the
// release.
bool ofl_generic_drop_cached_info(ofl_descriptor* descriptor) {
  if (descriptor->pool != nullptr) {
    string_hash_release(&descriptor->section_table);
    chunk_pool_destroy(descriptor->pool);
    descriptor->first_section = nullptr;
    descriptor->last_section = nullptr;
    descriptor->num_sections = 0;
    descriptor->output_symbols = nullptr;
    descriptor->private_data = nullptr;
    descriptor->user_data = nullptr;
    descriptor->pool = nullptr;
  }
  return true;
}

// Sizes above UINT32_MAX are refused before the pool is asked, and reported like any other
// shortage of memory.
void* ofl_pool_alloc(ofl_descriptor* descriptor, size_t size) {
  void* block = size <= UINT32_MAX ? chunk_pool_alloc(descriptor->pool, size) : nullptr;
  if (block == nullptr)
    ofl_set_error(fault_out_of_memory);
  return block;
}

void* ofl_pool_alloc_zeroed(ofl_descriptor* descriptor, size_t size) {
  void* block = ofl_pool_alloc(descriptor, size);
  if (block != nullptr)
    memset(block, 0, size);
  return block;
}

// The product is checked before it is formed. With a 64-bit size_t, 2^61 elements of 8 bytes would
// wrap to 0 and yield a block far too small.
void* ofl_pool_alloc_array(ofl_descriptor* descriptor, size_t count, size_t element_size) {
  if (ofl_array_size_overflows(count, element_size)) {
    ofl_set_error(fault_out_of_memory);
    return nullptr;
  }
  return ofl_pool_alloc(descriptor, count * element_size);
}

void* ofl_pool_alloc_array_zeroed(ofl_descriptor* descriptor, size_t count, size_t element_size) {
  if (ofl_array_size_overflows(count, element_size)) {
    ofl_set_error(fault_out_of_memory);
    return nullptr;
  }
  return ofl_pool_alloc_zeroed(descriptor, count * element_size);
}

void ofl_pool_release(ofl_descriptor* descriptor, void* block) { chunk_pool_release_to(descriptor->pool, block); }

// The source needs no terminator: length 3 of "abcdef" takes 4 bytes and gives "abc".
char* ofl_pool_copy_text(ofl_descriptor* descriptor, const char* text, size_t length) {
  auto* copy = static_cast<char*>(ofl_pool_alloc(descriptor, length + 1));
  if (copy != nullptr) {
    if (length != 0)  // an empty text may come without storage (an empty section's contents)
      memcpy(copy, text, length);
    copy[length] = '\0';
  }
  return copy;
}
