// ar archives: recognition, the System V and BSD symbol indexes, the
// long-name table, member headers, thin archives, members opened as their own
// descriptors (confined to their bytes) and cached by header position, and
// archive writing with its index and long names.
//
// Everything in a header is text from the file and is parsed strictly: a
// field that is not a plain number, a size that runs past the file, an index
// whose counts do not fit its member, or a thin archive that names itself
// gives "Malformed archive" (error 10) and never a crash, hang or a huge
// allocation.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "ofl/descriptor.h"

struct slot_table;
struct target_vector;

// One entry of an archive's symbol index.
struct index_entry {
  const char* name;
  int64_t position;  // of the defining member's header
};

// An archive descriptor's private data.
struct archive_state {
  int64_t first_member_position;
  slot_table* member_cache;  // created on first use
  ofl_descriptor* first_output_member;
  index_entry* index_entries;
  uint32_t index_count;
  char* long_names;
  uint32_t long_names_size;
  int64_t index_timestamp;
  int64_t timestamp_position;
  void* format_data;
};

// One symbol of the index being written.
struct map_entry {
  char** name_cell;
  union {
    ofl_descriptor* member;
    int64_t position;
  };
  uint32_t name_offset;
};

constexpr char archive_magic[] = "!<arch>\n";
constexpr char thin_archive_magic[] = "!<thin>\n";
constexpr char bout_archive_magic[] = "!<bout>\n";
constexpr uint32_t archive_magic_size = 8;
constexpr uint32_t member_header_size = 60;

inline archive_state* archive_state_of(const ofl_descriptor* archive) {
  return static_cast<archive_state*>(archive->private_data);
}

// Reading.
const target_vector* archive_recognise(ofl_descriptor* archive);
bool archive_read_index(ofl_descriptor* archive);
bool archive_read_bsd_symbol_index(ofl_descriptor* archive);
bool archive_read_index_short_count(ofl_descriptor* archive);
bool archive_read_long_name_table(ofl_descriptor* archive);
member_header_record* archive_parse_member_header(ofl_descriptor* archive, const char* alternative_magic);
member_header_record* archive_read_member_header(ofl_descriptor* archive);
ofl_descriptor* archive_member_at_position(ofl_descriptor* archive, int64_t position);
ofl_descriptor* archive_next_member(ofl_descriptor* archive, ofl_descriptor* previous);
ofl_descriptor* ofl_next_archive_member(ofl_descriptor* archive, ofl_descriptor* previous);
ofl_descriptor* archive_member_for_index(ofl_descriptor* archive, uint32_t index_entry_number);
// The entry after number `previous` (-1: the first) into *out; its number,
// or -1 when there is none.
int64_t archive_next_index_entry(ofl_descriptor* archive, int64_t previous, index_entry* out);
int archive_stat_member(ofl_descriptor* member, struct stat* status);
bool archive_cache_add(ofl_descriptor* archive, int64_t position, ofl_descriptor* member);
ofl_descriptor* archive_cache_find(ofl_descriptor* archive, int64_t position);
bool archive_init_output(ofl_descriptor* archive);
ofl_descriptor* archive_new_member_shell(ofl_descriptor* archive);

// Writing.
bool archive_flush(ofl_descriptor* archive);
bool archive_build_symbol_index(ofl_descriptor* archive, uint32_t long_name_size);
bool archive_write_sysv_index(ofl_descriptor* archive, uint32_t long_name_size, map_entry* map, uint32_t count,
                              uint32_t string_size);
bool archive_write_bsd_index(ofl_descriptor* archive, uint32_t long_name_size, map_entry* map, uint32_t count,
                             uint32_t string_size);
// True when nothing was rewritten.
bool archive_refresh_bsd_timestamp(ofl_descriptor* archive);
bool archive_build_long_names_slash(ofl_descriptor* archive, char** out_table, uint32_t* out_size,
                                    const char** out_table_name);
bool archive_build_long_names_plain(ofl_descriptor* archive, char** out_table, uint32_t* out_size,
                                    const char** out_table_name);
bool archive_build_long_name_table(ofl_descriptor* archive, bool slash, char** out_table, uint32_t* out_size);
// The member's path relative to the archive's directory (in the archive's
// pool); the path itself when the pool fails.
const char* archive_relative_member_path(ofl_descriptor* archive, const char* path, const char* archive_path);
bool archive_write_member_header(ofl_descriptor* archive, ofl_descriptor* member);
bool archive_write_bsd44_member_header(ofl_descriptor* archive, ofl_descriptor* member);
bool archive_mark_bsd44_names(ofl_descriptor* archive, char** out_table, uint32_t* out_size,
                              const char** out_table_name);
void ofl_dont_truncate_arname(ofl_descriptor* archive, const char* path, char* header_name_field);
void archive_truncate_name_sysv(ofl_descriptor* archive, const char* path, char* header_name_field);
void archive_truncate_name_bsd(ofl_descriptor* archive, const char* path, char* header_name_field);
// The value formatted into a field of `width` bytes, blank-padded or cut;
// no terminator is written.
void archive_format_field(char* field, uint32_t width, const char* format, long value);
bool archive_set_first_member(ofl_descriptor* archive, ofl_descriptor* member);

// Closes the members the archive opened (they belong to it) and frees its
// cache; the release step of an archive descriptor.
bool archive_release(ofl_descriptor* archive);
