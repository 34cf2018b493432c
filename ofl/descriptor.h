// The object-file descriptor: one per open file or archive member. It owns a
// chunk_pool from which everything allocated for it comes, and is released
// with it.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "ofl/strhash.h"

struct chunk_pool;
struct target_vector;
struct io_vector;
struct section_record;
struct symbol_record;
struct arch_record;

enum ofl_kind : int { kind_unknown = 0, kind_object = 1, kind_archive = 2, kind_core = 3 };
enum ofl_access : int { access_none = 0, access_read = 1, access_write = 2, access_update = 3 };

// file_flags bits. 0x8 and 0x80 are carried as a format sets them.
constexpr uint32_t file_has_relocs = 0x1;
constexpr uint32_t file_executable = 0x2;
constexpr uint32_t file_has_lines = 0x4;
constexpr uint32_t file_has_symbols = 0x10;
constexpr uint32_t file_has_locals = 0x20;
constexpr uint32_t file_dynamic = 0x40;
constexpr uint32_t file_demand_paged = 0x100;
constexpr uint32_t file_traditional = 0x400;
constexpr uint32_t file_in_memory = 0x800;
constexpr uint32_t file_linker_created = 0x2000;  // made by a linking program itself
constexpr uint32_t file_reproducible = 0x4000;

// The host stream of an in-memory file (host allocator). Its capacity is the
// size rounded up to a multiple of 128.
struct memory_buffer {
  uint32_t size;
  uint8_t* data;
};
constexpr uint32_t memory_buffer_granule = 128;

// Caller-supplied I/O.
using custom_open_fn = void* (*)(ofl_descriptor* descriptor, void* argument);
using custom_pread_fn = int64_t (*)(ofl_descriptor* descriptor, void* stream, void* buffer, int64_t count,
                                    int64_t position);
using custom_close_fn = int (*)(ofl_descriptor* descriptor, void* stream);  // non-zero: success
using custom_stat_fn = int (*)(ofl_descriptor* descriptor, void* stream, struct stat* status);

struct custom_io_state {
  void* stream;
  custom_pread_fn pread;
  custom_close_fn close;
  custom_stat_fn stat;
  int64_t position;
};

// The parsed header of an archive member (archive code); its data size
// bounds every read of the member.
struct member_header_record {
  char* raw_header;
  uint32_t data_size;
  uint32_t extra_name_size;
  const char* file_name;
  int64_t nested_origin;
  char raw[60];
};

struct ofl_descriptor {
  uint32_t serial;
  const char* file_name;  // not owned
  const target_vector* target;
  void* host_stream;  // FILE*, memory_buffer* or custom_io_state*
  const io_vector* io;
  ofl_descriptor* cache_newer;
  ofl_descriptor* cache_older;
  int64_t position;  // relative to the member's start inside an archive
  int64_t mod_time;
  int host_fd;
  ofl_kind kind;
  ofl_access access;
  uint32_t file_flags;
  int64_t base_offset;
  int64_t member_origin;
  string_hash_table section_table;
  section_record* first_section;
  section_record* last_section;
  uint32_t num_sections;
  uint32_t entry_address;
  uint32_t symbol_count;
  symbol_record** output_symbols;
  uint32_t dynamic_symbol_count;
  const arch_record* arch;
  member_header_record* member_header;
  ofl_descriptor* owning_archive;
  ofl_descriptor* next_member;
  ofl_descriptor* first_member;
  ofl_descriptor* opened_sub_archives;
  ofl_descriptor* next_link_input;
  int link_pass;
  void* private_data;
  void* user_data;
  chunk_pool* pool;
  bool reopenable : 1;       // the cache may close the host file and reopen it by name
  bool target_guessed : 1;   // no target was named: recognition probes the whole list
  bool was_opened : 1;       // a reopen for writing keeps the contents
  bool mod_time_valid : 1;
  bool keep_local : 1;       // the ELF linker must not export this input's symbols
  bool output_started : 1;   // contents written: sizes and section list are fixed
  bool has_index : 1;        // the archive has a symbol index
  bool members_external : 1; // thin archive
};

// Process-wide serial counter of descriptors (0 at start).
extern uint32_t descriptor_serial_counter;

ofl_descriptor* ofl_descriptor_new();
ofl_descriptor* ofl_open_input_file(const char* file_name, const char* target_name);
ofl_descriptor* ofl_open_file_mode(const char* file_name, const char* target_name, const char* mode, int host_fd);
ofl_descriptor* ofl_fdopenr(const char* file_name, const char* target_name, int host_fd);
ofl_descriptor* ofl_open_on_stream(const char* file_name, const char* target_name, FILE* stream);
ofl_descriptor* ofl_open_with_custom_io(const char* file_name, const char* target_name, custom_open_fn open,
                                        void* open_argument, custom_pread_fn pread, custom_close_fn close,
                                        custom_stat_fn stat);
ofl_descriptor* ofl_open_output_file(const char* file_name, const char* target_name);
ofl_descriptor* ofl_create_descriptor(const char* name, const ofl_descriptor* template_descriptor);
ofl_descriptor* ofl_new_member_descriptor(ofl_descriptor* archive);
bool ofl_turn_into_memory_output(ofl_descriptor* descriptor);
bool ofl_memory_output_to_input(ofl_descriptor* descriptor);
bool ofl_close_file(ofl_descriptor* descriptor);
bool ofl_close_without_flush(ofl_descriptor* descriptor);
void ofl_descriptor_free(ofl_descriptor* descriptor);
bool ofl_generic_drop_cached_info(ofl_descriptor* descriptor);

void* ofl_pool_alloc(ofl_descriptor* descriptor, size_t size);
void* ofl_pool_alloc_zeroed(ofl_descriptor* descriptor, size_t size);
void* ofl_pool_alloc_array(ofl_descriptor* descriptor, size_t count, size_t element_size);
void* ofl_pool_alloc_array_zeroed(ofl_descriptor* descriptor, size_t count, size_t element_size);
void ofl_pool_release(ofl_descriptor* descriptor, void* block);
// A pool copy of `length` bytes of text and a terminating null (names kept
// for the descriptor's life); none when the pool fails.
char* ofl_pool_copy_text(ofl_descriptor* descriptor, const char* text, size_t length);

inline bool ofl_is_in_memory(const ofl_descriptor* descriptor) {
  return (descriptor->file_flags & file_in_memory) != 0;
}
