// Archive reading: recognition, the symbol indexes, the long-name table,
// member headers, and members opened by header position through the
// archive's member cache.
#include "ofl/archive.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "ofl/errors.h"
#include "ofl/identify.h"
#include "ofl/io.h"
#include "ofl/support.h"
#include "ofl/targets.h"
#include "utility/char_tables.h"
#include "utility/slot_table.h"

namespace {

// Offsets and widths of the member header's fields.
constexpr uint32_t date_field = 16, date_width = 12;
constexpr uint32_t owner_field = 28, owner_width = 6;
constexpr uint32_t group_field = 34, group_width = 6;
constexpr uint32_t mode_field = 40, mode_width = 8;
constexpr uint32_t size_field = 48, size_width = 10;
constexpr uint32_t end_magic_field = 58;
constexpr uint32_t name_width = 16;

bool is_digit(char c) { return (char_class_table[static_cast<unsigned char>(c)] & char_digit) != 0; }

int64_t round_up_even(int64_t position) { return position + (position & 1); }

void set_error_unless_host(ofl_fault code) {
  if (ofl_last_error() != fault_host_call)
    ofl_set_error(code);
}

// A number field of a header, parsed strictly: optional leading blanks, at
// least one digit of the base, then nothing but blanks to the field's end;
// the value may not exceed `limit`. Answers false for anything else.
bool parse_number(const char* field, uint32_t width, unsigned base, uint64_t limit, uint64_t* out) {
  uint32_t i = 0;
  while (i < width && field[i] == ' ') ++i;
  uint64_t value = 0;
  uint32_t digits = 0;
  for (; i < width; ++i, ++digits) {
    char c = field[i];
    if (c < '0' || c >= static_cast<char>('0' + base))
      break;
    value = value * base + static_cast<unsigned>(c - '0');
    if (value > limit)
      return false;
  }
  if (digits == 0)
    return false;
  for (; i < width; ++i)
    if (field[i] != ' ')
      return false;
  *out = value;
  return true;
}

// Digits at *text (at most up to end), strictly: at least one, no overflow
// past limit. Moves *text past them.
bool parse_digits(const char** text, const char* end, uint64_t limit, uint64_t* out) {
  const char* p = *text;
  uint64_t value = 0;
  while (p < end && is_digit(*p)) {
    value = value * 10 + static_cast<unsigned>(*p - '0');
    if (value > limit)
      return false;
    ++p;
  }
  if (p == *text)
    return false;
  *text = p;
  *out = value;
  return true;
}

// The bytes left to read in the archive from its current position: within
// the member when the archive is itself a member, else up to the host file's
// end. -1 when the size cannot be known (a size is then checked by reading).
int64_t bytes_left(ofl_descriptor* archive) {
  int64_t position = ofl_current_position(archive);
  int64_t size;
  if (archive->member_header != nullptr)
    size = archive->member_header->data_size;
  else if (ofl_is_in_memory(archive))
    size = ofl_file_size(archive);
  else {
    size = ofl_file_size(archive);
    if (size <= 0)
      return -1;
  }
  return position <= size ? size - position : 0;
}

// Whether `size` bytes of member data can follow at the current position.
bool data_fits(ofl_descriptor* archive, uint64_t size) {
  int64_t left = bytes_left(archive);
  return left < 0 || size <= static_cast<uint64_t>(left);
}

// Reads exactly count bytes; a short read sets `code` (unless the host
// failed) and answers false.
bool read_exactly(ofl_descriptor* archive, void* buffer, uint32_t count, ofl_fault code) {
  if (ofl_read_bytes(buffer, count, archive) == count)
    return true;
  set_error_unless_host(code);
  return false;
}

// Member cache.
struct cache_entry {
  int64_t position;
  ofl_descriptor* member;
};

uint32_t cache_hash(const void* element) {
  return static_cast<uint32_t>(static_cast<const cache_entry*>(element)->position);
}

int cache_equal(const void* entry, const void* element) {
  return static_cast<const cache_entry*>(entry)->position == static_cast<const cache_entry*>(element)->position;
}

int close_cached_member(void** slot, void*) {
  ofl_close_file(static_cast<cache_entry*>(*slot)->member);
  return 1;
}

void drop_from_cache(ofl_descriptor* archive, int64_t position) {
  archive_state* state = archive_state_of(archive);
  if (state == nullptr || state->member_cache == nullptr)
    return;
  cache_entry key{position, nullptr};
  slot_table_erase(state->member_cache, &key);
}

// The archive's own file and a member's file are the same host file.
bool same_host_file(ofl_descriptor* archive, const char* path) {
  struct stat own;
  struct stat other;
  if (ofl_is_in_memory(archive) || archive->io == nullptr || ofl_stat(archive, &own) != 0)
    return false;
  if (stat(path, &other) != 0)
    return false;
  return own.st_dev == other.st_dev && own.st_ino == other.st_ino;
}

// The name of a thin archive's member, made relative to the archive's
// directory unless it is absolute.
const char* thin_member_path(ofl_descriptor* archive, const char* name) {
  if (name[0] == '/' || archive->file_name == nullptr)
    return name;
  const char* slash = strrchr(archive->file_name, '/');
  if (slash == nullptr)
    return name;
  size_t directory = static_cast<size_t>(slash - archive->file_name) + 1;
  size_t length = strlen(name);
  auto* path = static_cast<char*>(ofl_pool_alloc(archive, directory + length + 1));
  if (path == nullptr)
    return nullptr;
  memcpy(path, archive->file_name, directory);
  memcpy(path + directory, name, length + 1);
  return path;
}

// The ordinary archive that holds a thin archive's nested member: already
// opened, or opened and put at the front of the list. It may be neither the
// thin archive itself nor another thin archive (whose members could lead
// back here without end).
ofl_descriptor* nested_archive(ofl_descriptor* archive, const char* path) {
  for (ofl_descriptor* sub = archive->opened_sub_archives; sub != nullptr; sub = sub->next_member)
    if (strcmp(sub->file_name, path) == 0)
      return sub;
  if (same_host_file(archive, path)) {
    ofl_set_error(fault_archive_damaged);
    return nullptr;
  }
  ofl_descriptor* sub = ofl_open_input_file(path, nullptr);
  if (sub == nullptr)
    return nullptr;
  if (!ofl_identify_format(sub, kind_archive) || sub->members_external) {
    if (sub->kind == kind_archive)
      ofl_set_error(fault_archive_damaged);
    ofl_close_file(sub);
    return nullptr;
  }
  sub->next_member = archive->opened_sub_archives;
  archive->opened_sub_archives = sub;
  return sub;
}

bool name_field_is(const char* field, const char* name) {
  size_t length = strlen(name);
  if (memcmp(field, name, length) != 0)
    return false;
  for (size_t i = length; i < name_width; ++i)
    if (field[i] != ' ')
      return false;
  return true;
}

// Reads the next member's name field and steps back over it: 1 when read,
// 0 when nothing is left, -1 on a short read or a failed seek.
int peek_name_field(ofl_descriptor* archive, char* name) {
  int64_t got = ofl_read_bytes(name, name_width, archive);
  if (got == 0)
    return 0;
  if (got != name_width || ofl_seek_to(archive, -static_cast<int64_t>(name_width), SEEK_CUR) != 0)
    return -1;
  return 1;
}

// Where an index would be: 1 with the name field read, 0 when the archive
// has no member at all (and so no index), -1 on failure.
int peek_index_name(ofl_descriptor* archive, char* name) {
  int peeked = peek_name_field(archive, name);
  if (peeked <= 0)
    archive->has_index = false;
  return peeked;
}

bool is_bsd_index_name(const char* name) {
  return name_field_is(name, "__.SYMDEF") || name_field_is(name, "__.SYMDEF/");
}

// Index entries from a table of (name offset, header position) pairs in
// the vector's header byte order; a name offset outside the string area
// gives the empty name.
void fill_entries_from_pairs(ofl_descriptor* archive, index_entry* entries, uint64_t count, const uint8_t* pairs,
                             const char* area, uint64_t string_size, const char* empty) {
  const target_vector* v = archive->target;
  for (uint64_t i = 0; i < count; ++i) {
    uint32_t name_offset = v->header_read_u32(pairs + 8 * i);
    entries[i].name = name_offset < string_size ? area + name_offset : empty;
    entries[i].position = v->header_read_u32(pairs + 8 * i + 4);
  }
}

// Reads the member header at the current position and the member's whole
// data (held against the bytes left before it is allocated), followed by a
// NUL; none on failure. The data comes from the archive's pool.
uint8_t* read_whole_member(ofl_descriptor* archive, uint32_t* out_size) {
  member_header_record* header = archive_read_member_header(archive);
  if (header == nullptr)
    return nullptr;
  uint32_t size = header->data_size;
  if (!data_fits(archive, size)) {
    ofl_set_error(fault_archive_damaged);
    return nullptr;
  }
  auto* data = static_cast<uint8_t*>(ofl_pool_alloc(archive, static_cast<size_t>(size) + 1));
  if (data == nullptr)
    return nullptr;
  if (!read_exactly(archive, data, size, fault_archive_damaged)) {
    ofl_pool_release(archive, data);
    return nullptr;
  }
  data[size] = 0;
  *out_size = size;
  return data;
}

// Keeps a read index; the members start after it.
bool keep_index(ofl_descriptor* archive, index_entry* entries, uint64_t count) {
  archive_state* state = archive_state_of(archive);
  state->index_entries = entries;
  state->index_count = static_cast<uint32_t>(count);
  state->first_member_position = round_up_even(ofl_current_position(archive));
  archive->has_index = true;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Recognition.

const target_vector* archive_recognise(ofl_descriptor* archive) {
  char magic[archive_magic_size];
  if (ofl_read_bytes(magic, archive_magic_size, archive) != archive_magic_size) {
    set_error_unless_host(fault_bad_format);
    return nullptr;
  }
  archive->members_external = memcmp(magic, thin_archive_magic, archive_magic_size) == 0;
  if (!archive->members_external && memcmp(magic, archive_magic, archive_magic_size) != 0 &&
      memcmp(magic, bout_archive_magic, archive_magic_size) != 0)
    return nullptr;

  void* old_private = archive->private_data;
  auto* state = static_cast<archive_state*>(ofl_pool_alloc_zeroed(archive, sizeof(archive_state)));
  if (state == nullptr) {
    archive->private_data = old_private;
    return nullptr;
  }
  archive->private_data = state;
  state->first_member_position = archive_magic_size;

  const target_vector* vector = archive->target;
  if (!vector->read_archive_index(archive) || !vector->read_long_name_table(archive)) {
    set_error_unless_host(fault_bad_format);
    ofl_pool_release(archive, state);
    archive->private_data = old_private;
    return nullptr;
  }

  if (archive->has_index) {
    // An index lets the first member decide whether this vector is the
    // archive's: a member of another vector makes it only a second choice.
    ofl_descriptor* first = ofl_next_archive_member(archive, nullptr);
    if (first != nullptr) {
      first->target_guessed = false;
      bool object = ofl_identify_format(first, kind_object);
      bool other = object && first->target != vector;
      // Recognition leaves nothing open behind it: the member is opened
      // again when it is asked for. (A thin archive's nested member belongs
      // to the archive that holds it.)
      if (archive_cache_find(archive, state->first_member_position) == first) {
        drop_from_cache(archive, state->first_member_position);
        ofl_close_file(first);
      }
      if (other) {
        ofl_set_error(fault_bad_member_format);
        archive_release(archive);
        ofl_pool_release(archive, state);
        archive->private_data = old_private;
        return nullptr;
      }
    }
  }
  // Nothing here may stay in the cache: a later probe may discard this state.
  archive_release(archive);
  return vector;
}

// ---------------------------------------------------------------------------
// Indexes.

bool archive_read_index(ofl_descriptor* archive) {
  archive_state* state = archive_state_of(archive);
  char name[name_width];
  if (int peeked = peek_index_name(archive, name); peeked <= 0)
    return peeked == 0;
  if (is_bsd_index_name(name))
    return archive_read_bsd_symbol_index(archive);

  if (name_field_is(name, "/")) {
    member_header_record* header = archive_read_member_header(archive);
    if (header == nullptr)
      return false;
    uint64_t size = header->data_size;
    ofl_pool_release(archive, header);
    // The index lies within its member and the member within the file,
    // before anything is allocated for it.
    if (size < 4 || !data_fits(archive, size)) {
      ofl_set_error(fault_archive_damaged);
      return false;
    }
    uint8_t count_bytes[4];
    if (!read_exactly(archive, count_bytes, 4, fault_archive_damaged))
      return false;
    uint64_t count = get_be32(count_bytes);
    bool little = false;
    int64_t strings = static_cast<int64_t>(size) - 4 - 4 * static_cast<int64_t>(count);
    if (strings > 0xfffff && archive->arch->family == 4 && archive->target->format_family == 2) {
      count = get_le32(count_bytes);
      strings = static_cast<int64_t>(size) - 4 - 4 * static_cast<int64_t>(count);
      little = true;
    }
    if (count >= 0x15555556 || strings < 0) {
      ofl_set_error(fault_archive_damaged);
      return false;
    }
    auto string_size = static_cast<size_t>(strings);
    auto* entries = static_cast<index_entry*>(
        ofl_pool_alloc(archive, static_cast<size_t>(count) * sizeof(index_entry) + string_size + 1));
    if (entries == nullptr)
      return false;
    char* area = reinterpret_cast<char*>(entries + count);
    auto* offsets = static_cast<uint8_t*>(ofl_alloc_host(static_cast<size_t>(count) * 4 + 1));
    if (offsets == nullptr) {
      ofl_pool_release(archive, entries);
      return false;
    }
    if (!read_exactly(archive, offsets, static_cast<uint32_t>(count * 4), fault_archive_damaged) ||
        !read_exactly(archive, area, static_cast<uint32_t>(string_size), fault_archive_damaged)) {
      free(offsets);
      ofl_pool_release(archive, entries);
      return false;
    }
    area[string_size] = '\0';
    const char* name_at = area;
    const char* area_end = area + string_size;
    for (uint64_t i = 0; i < count; ++i) {
      entries[i].name = name_at;
      entries[i].position = little ? get_le32(offsets + 4 * i) : get_be32(offsets + 4 * i);
      // The last name may run to the area's end: the names after it are
      // the empty text at the end, never past it.
      if (name_at < area_end)
        name_at += strlen(name_at) + 1;
      if (name_at > area_end)
        name_at = area_end;
    }
    free(offsets);
    keep_index(archive, entries, count);

    // A second index member (of another word size) is passed over.
    if (ofl_seek_to(archive, state->first_member_position, SEEK_SET) == 0) {
      char next[name_width];
      if (ofl_read_bytes(next, name_width, archive) == name_width && next[0] == '/' && next[1] == ' ' &&
          ofl_seek_to(archive, state->first_member_position, SEEK_SET) == 0) {
        member_header_record* second = archive_read_member_header(archive);
        if (second != nullptr) {
          state->first_member_position =
              round_up_even(state->first_member_position + member_header_size + second->data_size);
          ofl_pool_release(archive, second);
        }
      }
    }
    return true;
  }

  if (name_field_is(name, "/SYM64/")) {
    ofl_set_error(fault_bad_format);
    return false;
  }

  if (memcmp(name, "#1/", 3) == 0 && is_digit(name[3])) {
    // A BSD index under a name held in the data: "__.SYMDEF" or
    // "__.SYMDEF SORTED", padded with NULs to the declared length.
    char header[member_header_size + 20];
    int64_t have = ofl_read_bytes(header, sizeof header, archive);
    if (have < 0 || ofl_seek_to(archive, -have, SEEK_CUR) != 0)
      return false;
    uint64_t length;
    const char* digits = header + 3;
    if (have == static_cast<int64_t>(sizeof header) && parse_digits(&digits, header + name_width, 20, &length) &&
        length >= 9) {
      std::string_view symdef(header + member_header_size, static_cast<size_t>(length));
      symdef = symdef.substr(0, symdef.find('\0'));
      if (symdef == "__.SYMDEF" || symdef == "__.SYMDEF SORTED")
        return archive_read_bsd_symbol_index(archive);
    }
    archive->has_index = false;
    return true;
  }

  archive->has_index = false;
  return true;
}

bool archive_read_bsd_symbol_index(ofl_descriptor* archive) {
  uint32_t size;
  uint8_t* data = read_whole_member(archive, &size);
  if (data == nullptr)
    return false;
  // The table's byte size, the entries, the string area's size and the
  // string area must all lie within the member.
  if (size < 4) {
    ofl_set_error(fault_bad_format);
    return false;
  }
  uint32_t table_size = archive->target->header_read_u32(data);
  uint64_t count = table_size / 8;
  if (count * 8 > size - 4) {
    ofl_set_error(fault_bad_format);
    return false;
  }
  uint64_t strings_start = 4 + count * 8 + 4;
  if (strings_start > size) {
    ofl_set_error(fault_bad_format);
    return false;
  }
  uint64_t string_size = archive->target->header_read_u32(data + strings_start - 4);
  if (string_size > size - strings_start) {
    ofl_set_error(fault_archive_damaged);
    return false;
  }
  auto* entries =
      static_cast<index_entry*>(ofl_pool_alloc_array(archive, static_cast<size_t>(count), sizeof(index_entry)));
  if (entries == nullptr)
    return false;
  const char* area = reinterpret_cast<const char*>(data + strings_start);
  // Names end within the area: its last byte (or the NUL after the data)
  // stands as the terminator of a name that runs to its end.
  if (string_size != 0)
    data[strings_start + string_size - 1] = 0;
  fill_entries_from_pairs(archive, entries, count, data + 4, area, string_size,
                          reinterpret_cast<const char*>(data + size));
  return keep_index(archive, entries, count);
}

bool archive_read_index_short_count(ofl_descriptor* archive) {
  char name[name_width];
  if (int peeked = peek_index_name(archive, name); peeked <= 0)
    return peeked == 0;
  if (is_bsd_index_name(name))
    return archive_read_bsd_symbol_index(archive);
  if (!name_field_is(name, "/")) {
    archive->has_index = false;
    return true;
  }
  uint32_t size;
  uint8_t* data = read_whole_member(archive, &size);
  if (data == nullptr)
    return false;
  if (size < 6) {
    ofl_set_error(fault_archive_damaged);
    return false;
  }
  const target_vector* v = archive->target;
  uint64_t count = v->header_read_u16(data);
  uint64_t string_size = v->header_read_u32(data + 2);
  // The string area and the entries after it lie within the member.
  if (6 + string_size + 8 * count > size) {
    ofl_set_error(fault_bad_format);
    return false;
  }
  const char* area = reinterpret_cast<const char*>(data + 6);
  const uint8_t* table = data + 6 + string_size;
  if (string_size != 0)
    data[6 + string_size - 1] = 0;
  auto* entries =
      static_cast<index_entry*>(ofl_pool_alloc_array(archive, static_cast<size_t>(count), sizeof(index_entry)));
  if (entries == nullptr)
    return false;
  fill_entries_from_pairs(archive, entries, count, table, area, string_size,
                          reinterpret_cast<const char*>(data + size));
  return keep_index(archive, entries, count);
}

bool archive_read_long_name_table(ofl_descriptor* archive) {
  archive_state* state = archive_state_of(archive);
  if (ofl_seek_to(archive, state->first_member_position, SEEK_SET) != 0)
    return true;
  char name[name_width];
  int peeked = peek_name_field(archive, name);
  if (peeked < 0 && ofl_last_error() == fault_host_call)
    return false;
  if (peeked <= 0)
    return true;
  if (!name_field_is(name, "ARFILENAMES/") && !name_field_is(name, "//")) {
    state->long_names = nullptr;
    state->long_names_size = 0;
    return true;
  }
  uint32_t size;
  auto* table = reinterpret_cast<char*>(read_whole_member(archive, &size));
  if (table == nullptr)
    return false;
  for (uint32_t i = 0; i < size; ++i) {
    if (table[i] == '\n')
      table[i > 0 && table[i - 1] == '/' ? i - 1 : i] = '\0';
    else if (table[i] == '\\')
      table[i] = '/';
  }
  table[size] = '\0';
  state->long_names = table;
  state->long_names_size = size;
  state->first_member_position = round_up_even(ofl_current_position(archive));
  return true;
}

// ---------------------------------------------------------------------------
// Member headers.

member_header_record* archive_parse_member_header(ofl_descriptor* archive, const char* alternative_magic) {
  archive_state* state = archive_state_of(archive);
  char raw[member_header_size];
  int64_t got = ofl_read_bytes(raw, member_header_size, archive);
  if (got != member_header_size) {
    // Nothing left is the archive's end; part of a header is a truncated
    // archive, which must not read as a complete one.
    set_error_unless_host(got > 0 ? fault_short_file : fault_members_exhausted);
    return nullptr;
  }
  const char* end_magic = raw + end_magic_field;
  if (memcmp(end_magic, "`\n", 2) != 0 &&
      (alternative_magic == nullptr || memcmp(end_magic, alternative_magic, 2) != 0)) {
    ofl_set_error(fault_archive_damaged);
    return nullptr;
  }
  uint64_t size;
  if (!parse_number(raw + size_field, size_width, 10, UINT32_MAX, &size)) {
    ofl_set_error(fault_archive_damaged);
    return nullptr;
  }

  uint32_t name_max = archive->target->archive_name_max;
  if (name_max > name_width)
    name_max = name_width;
  const char* long_name = nullptr;
  int64_t origin = 0;
  uint64_t extra = 0;
  size_t name_length = 0;
  bool long_reference = false;
  if (state != nullptr && state->long_names != nullptr) {
    if (raw[0] == '/' && is_digit(raw[1]))
      long_reference = true;
    else if (raw[0] == ' ' && is_digit(raw[1]) && memchr(raw, '/', name_max) == nullptr)
      long_reference = true;
  }
  if (long_reference) {
    const char* p = raw + 1;
    const char* end = raw + name_width;
    uint64_t offset;
    if (!parse_digits(&p, end, UINT32_MAX, &offset) || offset >= state->long_names_size) {
      ofl_set_error(fault_archive_damaged);
      return nullptr;
    }
    if (archive->members_external && p < end && *p == ':') {
      ++p;
      uint64_t nested;
      if (!parse_digits(&p, end, INT64_MAX, &nested)) {
        ofl_set_error(fault_archive_damaged);
        return nullptr;
      }
      origin = static_cast<int64_t>(nested);
    }
    for (; p < end; ++p)
      if (*p != ' ') {
        ofl_set_error(fault_archive_damaged);
        return nullptr;
      }
    long_name = state->long_names + offset;
  } else if (raw[0] == '#' && raw[1] == '1' && raw[2] == '/' && is_digit(raw[3])) {
    const char* p = raw + 3;
    // The name's bytes are counted in the member's size: a longer name is
    // no name.
    if (!parse_digits(&p, raw + name_width, size, &extra)) {
      ofl_set_error(fault_archive_damaged);
      return nullptr;
    }
    for (; p < raw + name_width; ++p)
      if (*p != ' ') {
        ofl_set_error(fault_archive_damaged);
        return nullptr;
      }
    if (!data_fits(archive, extra)) {
      ofl_set_error(fault_archive_damaged);
      return nullptr;
    }
    name_length = static_cast<size_t>(extra);
  } else {
    const char* nul = static_cast<const char*>(memchr(raw, '\0', name_max));
    const char* slash = static_cast<const char*>(memchr(raw, '/', name_max));
    const char* blank = static_cast<const char*>(memchr(raw, ' ', name_max));
    const char* end = nul != nullptr ? nul : slash != nullptr ? slash : blank != nullptr ? blank : raw + name_max;
    name_length = static_cast<size_t>(end - raw);
  }

  auto* record =
      static_cast<member_header_record*>(ofl_pool_alloc(archive, sizeof(member_header_record) + name_length + 1));
  if (record == nullptr)
    return nullptr;
  memcpy(record->raw, raw, member_header_size);
  record->raw_header = record->raw;
  char* name_text = reinterpret_cast<char*>(record + 1);
  if (extra != 0) {
    if (!read_exactly(archive, name_text, static_cast<uint32_t>(extra), fault_members_exhausted)) {
      ofl_pool_release(archive, record);
      return nullptr;
    }
    name_text[extra] = '\0';
  } else if (long_name == nullptr) {
    memcpy(name_text, raw, name_length);
    name_text[name_length] = '\0';
  }
  record->data_size = static_cast<uint32_t>(size - extra);
  record->extra_name_size = static_cast<uint32_t>(extra);
  record->file_name = long_name != nullptr ? long_name : name_text;
  record->nested_origin = origin;
  return record;
}

member_header_record* archive_read_member_header(ofl_descriptor* archive) {
  return archive_parse_member_header(archive, nullptr);
}

// ---------------------------------------------------------------------------
// Members.

bool archive_cache_add(ofl_descriptor* archive, int64_t position, ofl_descriptor* member) {
  archive_state* state = archive_state_of(archive);
  if (state->member_cache == nullptr) {
    state->member_cache = slot_table_new_or_null(16, cache_hash, cache_equal, nullptr);
    if (state->member_cache == nullptr) {
      ofl_set_error(fault_out_of_memory);
      return false;
    }
  }
  auto* entry = static_cast<cache_entry*>(ofl_pool_alloc(archive, sizeof(cache_entry)));
  if (entry == nullptr)
    return false;
  entry->position = position;
  entry->member = member;
  void** slot = slot_table_locate(state->member_cache, entry, 1);
  if (slot == nullptr) {
    ofl_set_error(fault_out_of_memory);
    return false;
  }
  *slot = entry;
  return true;
}

ofl_descriptor* archive_cache_find(ofl_descriptor* archive, int64_t position) {
  archive_state* state = archive_state_of(archive);
  if (state == nullptr || state->member_cache == nullptr)
    return nullptr;
  cache_entry key{position, nullptr};
  auto* entry = static_cast<cache_entry*>(slot_table_lookup(state->member_cache, &key));
  return entry != nullptr ? entry->member : nullptr;
}

bool archive_release(ofl_descriptor* archive) {
  archive_state* state = archive_state_of(archive);
  if (archive->kind != kind_archive || state == nullptr)
    return true;
  if (state != nullptr && state->member_cache != nullptr) {
    slot_table* cache = state->member_cache;
    state->member_cache = nullptr;
    slot_table_walk_unsized(cache, close_cached_member, nullptr);
    slot_table_destroy(cache);
  }
  return true;
}

ofl_descriptor* archive_member_at_position(ofl_descriptor* archive, int64_t position) {
  // An archive that is itself a member reads its members from the outer
  // file, and they end where its own data ends.
  int64_t end = -1;
  if (archive->owning_archive != nullptr) {
    if (archive->member_header != nullptr) {
      end = archive->base_offset + archive->member_header->data_size;
      if (position >= archive->member_header->data_size) {
        ofl_set_error(fault_members_exhausted);
        return nullptr;
      }
    }
    position += archive->base_offset;
    archive = archive->owning_archive;
  }
  if (ofl_descriptor* cached = archive_cache_find(archive, position))
    return cached;
  if (ofl_seek_to(archive, position, SEEK_SET) != 0)
    return nullptr;
  member_header_record* header = archive->target->read_member_header(archive);
  if (header == nullptr)
    return nullptr;
  if (end >= 0 && ofl_current_position(archive) + header->data_size > end) {
    ofl_set_error(fault_short_file);
    ofl_pool_release(archive, header);
    return nullptr;
  }
  const char* name = header->file_name;

  ofl_descriptor* member;
  if (archive->members_external) {
    const char* path = thin_member_path(archive, name);
    if (path == nullptr) {
      ofl_pool_release(archive, header);
      return nullptr;
    }
    if (header->nested_origin != 0) {
      ofl_descriptor* sub = nested_archive(archive, path);
      if (sub == nullptr)
        return nullptr;
      int64_t data_start = ofl_current_position(archive);
      member = archive_member_at_position(sub, header->nested_origin);
      if (member == nullptr)
        return nullptr;
      member->member_origin = data_start;
      return member;
    }
    // A member that is the archive itself would open it again and again.
    if (same_host_file(archive, path)) {
      ofl_set_error(fault_archive_damaged);
      ofl_pool_release(archive, header);
      return nullptr;
    }
    member = ofl_open_input_file(path, nullptr);
  } else {
    // A member whose data runs past the archive's end is a truncated
    // archive, not a short member.
    if (!data_fits(archive, header->data_size)) {
      ofl_set_error(fault_short_file);
      ofl_pool_release(archive, header);
      return nullptr;
    }
    member = ofl_new_member_descriptor(archive);
  }
  if (member == nullptr) {
    ofl_pool_release(archive, header);
    return nullptr;
  }

  member->member_origin = ofl_current_position(archive);
  if (archive->members_external) {
    member->base_offset = 0;
  } else {
    member->base_offset = member->member_origin;
    member->file_name = header->file_name;
  }
  member->member_header = header;
  if (!archive_cache_add(archive, position, member)) {
    ofl_close_file(member);
    ofl_pool_release(archive, header);
    return nullptr;
  }
  return member;
}

ofl_descriptor* archive_next_member(ofl_descriptor* archive, ofl_descriptor* previous) {
  int64_t position;
  if (previous == nullptr) {
    position = archive_state_of(archive)->first_member_position;
  } else {
    position = previous->member_origin;
    if (!archive->members_external && previous->member_header != nullptr)
      position += previous->member_header->data_size;
    if (archive->owning_archive != nullptr)
      position -= archive->base_offset;
    position = round_up_even(position);
  }
  return archive_member_at_position(archive, position);
}

ofl_descriptor* ofl_next_archive_member(ofl_descriptor* archive, ofl_descriptor* previous) {
  if (archive->kind != kind_archive || archive->access == access_write || archive->access == access_update ||
      archive_state_of(archive) == nullptr) {
    ofl_set_error(fault_not_allowed);
    return nullptr;
  }
  return archive->target->next_archive_member(archive, previous);
}

ofl_descriptor* archive_member_for_index(ofl_descriptor* archive, uint32_t index_entry_number) {
  archive_state* state = archive_state_of(archive);
  if (state == nullptr || index_entry_number >= state->index_count) {
    ofl_set_error(fault_bad_argument);
    return nullptr;
  }
  return archive_member_at_position(archive, state->index_entries[index_entry_number].position);
}

int64_t archive_next_index_entry(ofl_descriptor* archive, int64_t previous, index_entry* out) {
  archive_state* state = archive_state_of(archive);
  if (!archive->has_index || state == nullptr) {
    ofl_set_error(fault_not_allowed);
    return -1;
  }
  int64_t next = previous + 1;
  if (next < 0 || next >= state->index_count)
    return -1;
  *out = state->index_entries[next];
  return next;
}

int archive_stat_member(ofl_descriptor* member, struct stat* status) {
  const member_header_record* header = member->member_header;
  if (header == nullptr) {
    ofl_set_error(fault_not_allowed);
    return -1;
  }
  const char* raw = header->raw_header;
  uint64_t date, owner, group, mode;
  if (!parse_number(raw + date_field, date_width, 10, INT64_MAX, &date) ||
      !parse_number(raw + owner_field, owner_width, 10, UINT32_MAX, &owner) ||
      !parse_number(raw + group_field, group_width, 10, UINT32_MAX, &group) ||
      !parse_number(raw + mode_field, mode_width, 8, UINT32_MAX, &mode))
    return -1;
  memset(status, 0, sizeof *status);
  status->st_mtime = static_cast<time_t>(date);
  status->st_uid = static_cast<uid_t>(owner);
  status->st_gid = static_cast<gid_t>(group);
  status->st_mode = static_cast<mode_t>(mode);
  status->st_size = header->data_size;
  return 0;
}

bool archive_init_output(ofl_descriptor* archive) {
  archive->private_data = ofl_pool_alloc_zeroed(archive, sizeof(archive_state));
  return archive->private_data != nullptr;
}

ofl_descriptor* archive_new_member_shell(ofl_descriptor* archive) { return ofl_new_member_descriptor(archive); }
