// The I/O layer of a descriptor (seek, read, write, tell, flush, status) and,
// under it, the host operations: the file cache, which keeps at most
// file_cache_limit host files open and reopens them behind the descriptors'
// backs, and the caller-supplied I/O.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct ofl_descriptor;

struct io_vector {
  int64_t (*io_read)(ofl_descriptor* descriptor, void* buffer, int64_t count);
  int64_t (*io_write)(ofl_descriptor* descriptor, const void* buffer, int64_t count);
  int64_t (*io_tell)(ofl_descriptor* descriptor);
  int (*io_seek)(ofl_descriptor* descriptor, int64_t offset, int whence);
  bool (*io_close)(ofl_descriptor* descriptor);
  int (*io_flush)(ofl_descriptor* descriptor);
  int (*io_stat)(ofl_descriptor* descriptor, struct stat* status);
  void* (*io_map)(ofl_descriptor* descriptor, void* address, size_t length, int protection, int flags,
                  int64_t offset);  // MAP_FAILED on failure
};

extern const io_vector cache_io_vector;
extern const io_vector custom_io_vector;

constexpr unsigned file_cache_limit = 10;

// Cache look-up flags.
constexpr unsigned lookup_no_open = 1;
constexpr unsigned lookup_no_seek = 2;
constexpr unsigned lookup_ignore_seek_error = 4;

// The cache ring: head is the most recently used descriptor.
struct file_cache_state {
  ofl_descriptor* head;
  unsigned open_count;
};
extern file_cache_state file_cache;

bool ofl_cache_enroll(ofl_descriptor* descriptor);
bool cache_close_least_recent();
bool cache_drop_entry(ofl_descriptor* descriptor);
bool ofl_release_host_file(ofl_descriptor* descriptor);
bool ofl_release_all_host_files();
FILE* ofl_open_host_file(ofl_descriptor* descriptor);
FILE* ofl_cache_lookup_worker(ofl_descriptor* descriptor, unsigned flags);

int64_t ofl_read_bytes(void* buffer, uint32_t count, ofl_descriptor* descriptor);
int64_t ofl_write_bytes(const void* buffer, uint32_t count, ofl_descriptor* descriptor);
int ofl_seek_to(ofl_descriptor* descriptor, int64_t offset, int whence);
int64_t ofl_current_position(ofl_descriptor* descriptor);
int ofl_flush_file(ofl_descriptor* descriptor);
int ofl_stat(ofl_descriptor* descriptor, struct stat* status);
int64_t ofl_file_mod_time(ofl_descriptor* descriptor);
int64_t ofl_file_size(ofl_descriptor* descriptor);
void* ofl_map_file_region(ofl_descriptor* descriptor, void* address, size_t length, int protection, int flags,
                          int64_t offset);

FILE* host_open_no_inherit(const char* name, const char* mode);
int host_seek(FILE* stream, int64_t offset, int whence);
int64_t host_tell(FILE* stream);
