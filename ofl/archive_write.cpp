// Archive writing: an archive descriptor opened for writing collects its
// members in its first_member / next_member list; closing it writes the
// magic, the symbol index, the long-name table and the members with their
// headers.
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "ofl/archive.h"
#include "ofl/errors.h"
#include "ofl/identify.h"
#include "ofl/io.h"
#include "ofl/sections.h"
#include "ofl/support.h"
#include "ofl/symbols.h"
#include "ofl/targets.h"
#include "utility/files.h"

namespace {

// Turns a list of open members into an archive file. The flush gives headers to members lacking
// them, lets the target build the long-name table, then writes magic, symbol index, name table and
// members in that order. The table comes before any output because its size shifts the member
// positions stored in the index. Target hooks choose between the System V and BSD forms of index,
// names and headers. State passes through the members' header records, the archive's pool and, for
// the BSD index, the archive's private state, which the final timestamp check reads back.
constexpr uint32_t copy_piece = 8192;
constexpr uint32_t first_map_entries = 1024;
// A symbol with one of these attributes enters the index if it is defined; common symbols enter
// even without them.
constexpr uint32_t symbol_index_flags = sym_global | sym_weak | sym_indirect;

char* name_field(member_header_record* header) { return header->raw; }

// A member problem is reported with the member and its own error.
bool member_failed(ofl_descriptor* member) {
  // The error must already be set, because it is read here and becomes the inner cause.
  // fault_reading_input is the wrapper itself, so it and the codes after it cannot serve as the
  // cause and are replaced by fault_host_call.
  ofl_fault own = ofl_last_error();
  if (own >= fault_reading_input)
    own = fault_host_call;
  ofl_set_error(fault_reading_input, member, own);
  return false;
}

bool write_all(ofl_descriptor* archive, const void* bytes, uint32_t count) {
  return ofl_write_bytes(bytes, count, archive) == count;
}

// Headers start at even positions, so data of odd length is followed by one newline that the size
// field does not count: 101 bytes of data take 102.
bool write_pad_if_odd(ofl_descriptor* archive, uint64_t size) { return (size & 1) == 0 || write_all(archive, "\n", 1); }

// Rounds up to an even number: 13 gives 14, and 14 stays 14.
int64_t even(int64_t size) { return size + (size & 1); }

// The header record of a member that has none, from the member's status.
bool make_member_header(ofl_descriptor* archive, ofl_descriptor* member) {
  struct stat status;
  // An in-memory member has no file to stat, so its status is made up from the current time, the
  // user's ids, mode 0644 and its size.
  if (ofl_is_in_memory(member)) {
    memset(&status, 0, sizeof status);
    status.st_mtime = time(nullptr);
    status.st_uid = getuid();
    status.st_gid = getgid();
    status.st_mode = 0644;
    status.st_size = ofl_file_size(member);
  } else if (stat(member->file_name, &status) != 0) {
    // Set before member_failed, which picks up the last error as the cause.
    ofl_set_error(fault_host_call);
    return member_failed(member);
  }
  // Clearing date, owner and mode makes the header depend on the name and size alone, so repeated
  // runs give the same bytes. The size is kept because readers need it to find the next member.
  if ((archive->file_flags & file_reproducible) != 0) {
    status.st_mtime = 0;
    status.st_uid = 0;
    status.st_gid = 0;
    status.st_mode = 0644;
  }
  // data_size has 32 bits. The limit, 4294967295, also has ten digits, so an accepted size fits
  // its ten-byte field without being cut.
  if (status.st_size < 0 || status.st_size > UINT32_MAX) {
    ofl_set_error(fault_file_too_large);
    return member_failed(member);
  }
  auto* header = static_cast<member_header_record*>(ofl_pool_alloc_zeroed(archive, sizeof(member_header_record)));
  if (header == nullptr)
    return member_failed(member);
  // Unused header bytes must be blanks, not the zeros from the allocation. The name field also
  // relies on this, since the shortening hook may write just the name and its pad character.
  memset(header->raw, ' ', member_header_size);
  header->raw_header = header->raw;
  archive_format_field(header->raw + 16, 12, "%-12ld", static_cast<long>(status.st_mtime));
  archive_format_field(header->raw + 28, 6, "%ld", static_cast<long>(status.st_uid));
  archive_format_field(header->raw + 34, 6, "%ld", static_cast<long>(status.st_gid));
  // The mode is the one field written in octal; 0644 is stored as the text 644.
  archive_format_field(header->raw + 40, 8, "%-8lo", static_cast<long>(status.st_mode));
  archive_format_field(header->raw + 48, 10, "%-10ld", static_cast<long>(status.st_size));
  header->raw[58] = '`';
  header->raw[59] = '\n';
  header->data_size = static_cast<uint32_t>(status.st_size);
  header->file_name = member->file_name;
  member->member_header = header;
  archive->target->shorten_member_name(archive, member->file_name, name_field(header));
  return true;
}

// Copies a member's data into the archive.
bool copy_member_data(ofl_descriptor* archive, ofl_descriptor* member) {
  if (ofl_seek_to(member, 0, SEEK_SET) != 0)
    return member_failed(member);
  // The count comes from the header and not from the file's present length, so the bytes copied
  // agree with the size field. A file that has shrunk since then fails with a short read, and
  // bytes added since are not copied.
  uint32_t left = member->member_header->data_size;
  char buffer[copy_piece];
  while (left != 0) {
    uint32_t piece = left < copy_piece ? left : copy_piece;
    if (ofl_read_bytes(buffer, piece, member) != piece) {
      // A host error is kept as the more exact cause; any other short read is reported as a file
      // that ended early.
      if (ofl_last_error() != fault_host_call)
        ofl_set_error(fault_short_file);
      return member_failed(member);
    }
    // A failure here belongs to the archive, so the member is not blamed for it.
    if (!write_all(archive, buffer, piece))
      return false;
    left -= piece;
  }
  return write_pad_if_odd(archive, member->member_header->data_size);
}

// The name under which a thin archive lists a member.
const char* thin_name(ofl_descriptor* member) {
  // A member that sits inside an ordinary archive has no file of its own, so the containing
  // archive is named. The long-name pass then adds the member's position within it.
  if (member->owning_archive != nullptr && !member->owning_archive->members_external)
    return member->owning_archive->file_name;
  return member->file_name;
}

// The header positions of the members, walked in list order; the first
// member's header follows the magic, the index member (its header and
// `before_members` bytes, which count the long-name member too).
class member_positions {
 public:
  member_positions(ofl_descriptor* archive, int64_t before_members)
      : thin_(archive->members_external),
        member_(archive->first_member),
        position_(archive_magic_size + member_header_size + before_members) {}

  // The header position of `member` (at or after the last one asked for).
  bool of(ofl_descriptor* member, uint32_t* out) {
    while (member_ != nullptr && member_ != member) {
      // A thin archive stores headers without data, so the next header follows directly.
      int64_t size = thin_ ? 0 : member_->member_header->data_size;
      position_ = even(position_ + member_header_size + size);
      member_ = member_->next_member;
    }
    // Index entries hold 32-bit positions, so a header beyond that range makes the index fail
    // instead of being stored cut off.
    if (position_ > UINT32_MAX) {
      ofl_set_error(fault_file_too_large);
      return false;
    }
    *out = static_cast<uint32_t>(position_);
    return true;
  }

 private:
  bool thin_;
  ofl_descriptor* member_;
  int64_t position_;
};

}  // namespace

// The format must produce one long. The text buffer holds 20 characters and its terminator, so
// width must not exceed 20; header fields use at most 12. Longer text is cut on the right: 1234567
// in a six-byte field becomes 123456.
void archive_format_field(char* field, uint32_t width, const char* format, long value) {
  char text[21];
  int length = snprintf(text, sizeof text, format, value);
  if (length < 0)
    length = 0;
  auto used = static_cast<uint32_t>(length) < width ? static_cast<uint32_t>(length) : width;
  memcpy(field, text, used);
  if (used < width)
    memset(field + used, ' ', width - used);
}

// Just links the list head; the members must already be chained through next_member.
bool archive_set_first_member(ofl_descriptor* archive, ofl_descriptor* member) {
  archive->first_member = member;
  return true;
}

// Headers, formats and names are settled before the first byte is written, so a failure in those
// steps leaves the output untouched. A later failure can leave a partly written archive.
bool archive_flush(ofl_descriptor* archive) {
  bool wanted = archive->has_index;
  bool has_objects = false;
  for (ofl_descriptor* m = archive->first_member; m != nullptr; m = m->next_member) {
    // Members are read back during the copy, so one open for writing is refused.
    if (m->access == access_write || m->access == access_update) {
      ofl_set_error(fault_not_allowed);
      return member_failed(m);
    }
    if (m->member_header == nullptr && !make_member_header(archive, m))
      return false;
    // One object is enough to justify an index, so identification stops at the first one found.
    // The index builder identifies the members again for itself.
    if (wanted && !has_objects && ofl_identify_format(m, kind_object))
      has_objects = true;
  }

  char* table = nullptr;
  uint32_t table_size = 0;
  const char* table_name = nullptr;
  if (!archive->target->build_long_name_table(archive, &table, &table_size, &table_name))
    return false;

  if (ofl_seek_to(archive, 0, SEEK_SET) != 0 ||
      !write_all(archive, archive->members_external ? thin_archive_magic : archive_magic, archive_magic_size))
    return false;

  bool index_written = false;
  if (wanted && has_objects) {
    if (!archive_build_symbol_index(archive, table_size))
      return false;
    index_written = true;
  }

  if (table_size != 0) {
    char header[member_header_size];
    memset(header, ' ', sizeof header);
    memcpy(header, table_name, strlen(table_name));
    // Unlike a member's size, the table's size field includes the padding byte: a table of 21
    // bytes is listed as 22.
    archive_format_field(header + 48, 10, "%-10ld", static_cast<long>(even(table_size)));
    header[58] = '`';
    header[59] = '\n';
    if (!write_all(archive, header, member_header_size) || !write_all(archive, table, table_size) ||
        !write_pad_if_odd(archive, table_size))
      return false;
  }

  for (ofl_descriptor* m = archive->first_member; m != nullptr; m = m->next_member) {
    // A member of a format that writes no archive headers (an S-record
    // file, say) gets the archive's own header.
    const target_vector* writer =
        m->target->write_member_header != stub_unsupported_false<write_member_header_fn> ? m->target : archive->target;
    if (!writer->write_member_header(archive, m))
      return false;
    // For a thin archive the header is the whole entry, and the data stays in the outside file.
    if (!archive->members_external && !copy_member_data(archive, m))
      return false;
  }

  if (index_written) {
    // Writing the members may have moved the file's modification time past the date in the index.
    // A rewrite changes the file again, so the check repeats until nothing needed changing, at
    // most five times.
    for (int tries = 0; tries < 5 && !archive->target->refresh_index_timestamp(archive); ++tries)
      ofl_current_error_reporter()(ofl_msg("Warning: writing archive was slow: rewriting timestamp\n"));
  }
  return true;
}

// Collects the defined symbols in member order, which the position walk of the index writers
// depends on, then hands them to the target's writer. The map and the symbol buffer are host
// memory; names and their cells come from the archive's pool and are released together at the end,
// on success or failure.
bool archive_build_symbol_index(ofl_descriptor* archive, uint32_t long_name_size) {
  // The space the long-name member will take, with header and padding: a 21-byte table gives 21 +
  // 60 + 1 = 82. Zero means that no such member is written.
  uint32_t long_member_size = long_name_size != 0 ? long_name_size + member_header_size + (long_name_size & 1) : 0;
  uint32_t capacity = first_map_entries;
  auto* map = static_cast<map_entry*>(ofl_alloc_host_array(capacity, sizeof(map_entry)));
  if (map == nullptr)
    return false;
  // Marks the pool so that the names copied below can be given back in one step. The member
  // headers and the long-name table were allocated earlier and must outlive the release, since the
  // flush writes them afterwards.
  void* mark = ofl_pool_alloc(archive, 1);
  if (mark == nullptr) {
    free(map);
    return false;
  }

  // Leading members with this name are old indexes. They are unlinked so that they do not follow
  // the new one as ordinary members.
  while (archive->first_member != nullptr && strcmp(archive->first_member->file_name, "__.SYMDEF") == 0)
    archive->first_member = archive->first_member->next_member;

  uint32_t count = 0;
  uint64_t string_size = 0;
  symbol_record** symbols = nullptr;
  int64_t symbols_room = 0;
  bool ok = true;
  for (ofl_descriptor* m = archive->first_member; m != nullptr && ok; m = m->next_member) {
    if (!ofl_identify_format(m, kind_object) || (m->file_flags & file_has_symbols) == 0)
      continue;
    int64_t bound = m->target->symbol_table_bound(m);
    if (bound < 0) {
      ok = false;
      break;
    }
    if (bound == 0)
      continue;
    // The bound is a size in bytes. One buffer serves all members and grows when a member needs
    // more room.
    if (bound > symbols_room) {
      auto* grown = static_cast<symbol_record**>(ofl_realloc_host(symbols, static_cast<size_t>(bound)));
      if (grown == nullptr) {
        ok = false;
        break;
      }
      symbols = grown;
      symbols_room = bound;
    }
    int64_t symbol_count = m->target->read_symbol_table(m, symbols);
    if (symbol_count < 0) {
      ok = false;
      break;
    }
    for (int64_t i = 0; i < symbol_count && ok; ++i) {
      symbol_record* s = symbols[i];
      section_record* section = s->home_section;
      bool common = section != nullptr && (section->attributes & sec_common) != 0;
      // Undefined symbols and symbols without a section are left out, since the index tells a
      // linker which member supplies a definition.
      if (((s->attributes & symbol_index_flags) == 0 && !common) || section == nullptr || section == &ofl_und_section)
        continue;
      if (count == capacity) {
        auto* grown = static_cast<map_entry*>(ofl_realloc_host_array(map, capacity * 2, sizeof(map_entry)));
        if (grown == nullptr) {
          ok = false;
          break;
        }
        map = grown;
        capacity *= 2;
      }
      size_t length = strlen(s->symbol_name);
      auto** cell = static_cast<char**>(ofl_pool_alloc(archive, sizeof(char*)));
      char* name = cell != nullptr ? ofl_pool_copy_text(archive, s->symbol_name, length) : nullptr;
      // Offsets into the name strings are 32 bits wide, so the total with terminators must stay in
      // that range.
      if (name == nullptr || string_size + length + 1 > UINT32_MAX) {
        ok = false;
        break;
      }
      *cell = name;
      map[count].name_cell = cell;
      map[count].member = m;
      // The offset is taken before the length is added: for foo and then bar the offsets are 0 and
      // 4, and the total is 8.
      map[count].name_offset = static_cast<uint32_t>(string_size);
      ++count;
      string_size += length + 1;
    }
    // Symbol data can be dropped per member, which limits memory use on large archives, because
    // the names were copied into the archive's pool above.
    if (ok && !m->target->drop_cached_info(m))
      ok = false;
  }
  if (ok)
    ok =
        archive->target->write_archive_index(archive, long_member_size, map, count, static_cast<uint32_t>(string_size));
  free(map);
  free(symbols);
  ofl_pool_release(archive, mark);
  return ok;
}

bool archive_write_sysv_index(ofl_descriptor* archive, uint32_t long_name_size, map_entry* map, uint32_t count,
                              uint32_t string_size) {
  // A four-byte count, four bytes per symbol and the strings. One symbol named main gives 4 + 4 +
  // 5 = 13, padded to 14. The padding is counted in the size field here, so the member positions
  // include it.
  uint64_t data_size = 4 + 4 * static_cast<uint64_t>(count) + string_size;
  bool padded = (data_size & 1) != 0;
  if (padded)
    ++data_size;
  if (data_size > UINT32_MAX) {
    ofl_set_error(fault_file_too_large);
    return false;
  }
  bool reproducible = (archive->file_flags & file_reproducible) != 0;
  char header[member_header_size];
  memset(header, ' ', sizeof header);
  header[0] = '/';
  archive_format_field(header + 16, 12, "%ld", reproducible ? 0L : static_cast<long>(time(nullptr)));
  archive_format_field(header + 28, 6, "%ld", 0L);
  archive_format_field(header + 34, 6, "%ld", 0L);
  archive_format_field(header + 40, 8, "%-7lo", 0L);
  archive_format_field(header + 48, 10, "%-10ld", static_cast<long>(data_size));
  header[58] = '`';
  header[59] = '\n';
  // Count and positions are big-endian whatever the target's own byte order.
  if (!write_all(archive, header, member_header_size) || !ofl_write_be32(archive, count))
    return false;

  member_positions positions(archive, static_cast<int64_t>(data_size) + long_name_size);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t position;
    if (!positions.of(map[i].member, &position) || !ofl_write_be32(archive, position))
      return false;
  }
  // Names follow in the same order as the positions; a reader pairs the two by order, as no
  // offsets are stored.
  for (uint32_t i = 0; i < count; ++i) {
    const char* name = *map[i].name_cell;
    if (!write_all(archive, name, static_cast<uint32_t>(strlen(name) + 1)))
      return false;
  }
  return !padded || write_all(archive, "", 1);
}

bool archive_write_bsd_index(ofl_descriptor* archive, uint32_t long_name_size, map_entry* map, uint32_t count,
                             uint32_t string_size) {
  bool reproducible = (archive->file_flags & file_reproducible) != 0;
  archive_state* state = archive_state_of(archive);
  uint64_t padded_strings = even(string_size);
  // The 8 stands for two length words, and each symbol adds a pair of four-byte words. Two symbols
  // with 9 bytes of strings give 10 + 8 + 16 = 34.
  uint64_t data_size = padded_strings + 8 + 8 * static_cast<uint64_t>(count);
  if (data_size > UINT32_MAX) {
    ofl_set_error(fault_file_too_large);
    return false;
  }
  int64_t timestamp = 0;
  if (!reproducible) {
    struct stat status;
    // The date is set a minute ahead of the file's modification time, to leave room for the rest
    // of the writing. If the status cannot be read, the date stays 0 and the later refresh can
    // correct it.
    if (ofl_stat(archive, &status) == 0)
      timestamp = status.st_mtime + 60;
  }
  state->index_timestamp = timestamp;
  // The index is the first member, so its date field is at 8 + 16 = 24. The refresh step
  // overwrites the field there.
  state->timestamp_position = archive_magic_size + 16;

  char header[member_header_size];
  memset(header, ' ', sizeof header);
  memcpy(header, "__.SYMDEF", 9);
  archive_format_field(header + 16, 12, "%ld", static_cast<long>(timestamp));
  archive_format_field(header + 28, 6, "%ld", reproducible ? 0L : static_cast<long>(getuid()));
  archive_format_field(header + 34, 6, "%ld", reproducible ? 0L : static_cast<long>(getgid()));
  archive_format_field(header + 40, 8, "%-8lo", 0644L);
  archive_format_field(header + 48, 10, "%-10ld", static_cast<long>(data_size));
  header[58] = '`';
  header[59] = '\n';
  if (!write_all(archive, header, member_header_size))
    return false;

  const target_vector* v = archive->target;
  uint8_t word[4];
  // The first word is the length of the pairs in bytes, not the number of symbols. Words use the
  // target's header byte order, unlike the System V index.
  v->header_write_32(8 * count, word);
  if (!write_all(archive, word, 4))
    return false;
  member_positions positions(archive, static_cast<int64_t>(data_size) + long_name_size);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t position;
    if (!positions.of(map[i].member, &position))
      return false;
    uint8_t pair[8];
    v->header_write_32(map[i].name_offset, pair);
    v->header_write_32(position, pair + 4);
    if (!write_all(archive, pair, 8))
      return false;
  }
  v->header_write_32(static_cast<uint32_t>(padded_strings), word);
  if (!write_all(archive, word, 4))
    return false;
  for (uint32_t i = 0; i < count; ++i) {
    const char* name = *map[i].name_cell;
    if (!write_all(archive, name, static_cast<uint32_t>(strlen(name) + 1)))
      return false;
  }
  return (string_size & 1) == 0 || write_all(archive, "", 1);
}

// Failures to read or rewrite the date are printed and still return true, which ends the caller's
// retry loop without failing the archive.
bool archive_refresh_bsd_timestamp(ofl_descriptor* archive) {
  if ((archive->file_flags & file_reproducible) != 0)
    return true;
  archive_state* state = archive_state_of(archive);
  // Buffered bytes must reach the file first, or their later write would move the modification
  // time after it was checked.
  ofl_flush_file(archive);
  struct stat status;
  if (ofl_stat(archive, &status) != 0) {
    ofl_print_error("Reading archive file mod timestamp");
    return true;
  }
  if (status.st_mtime <= state->index_timestamp)
    return true;
  state->index_timestamp = status.st_mtime + 60;
  char field[12];
  archive_format_field(field, sizeof field, "%ld", static_cast<long>(state->index_timestamp));
  if (ofl_seek_to(archive, state->timestamp_position, SEEK_SET) != 0 || !write_all(archive, field, sizeof field)) {
    ofl_print_error("Writing updated armap timestamp");
    return true;
  }
  return false;
}

// For path lib/a/x.o and archive lib/b/out.a the shared lib/ is dropped, one directory remains
// above out.a, and the result is ../a/x.o. Only whole leading directories are compared, by text,
// so both paths should start from the same place.
const char* archive_relative_member_path(ofl_descriptor* archive, const char* path, const char* archive_path) {
  // Leading directories the two share are dropped.
  const char* p = path;
  const char* r = archive_path;
  for (;;) {
    const char* p_slash = strchr(p, '/');
    const char* r_slash = strchr(r, '/');
    if (p_slash == nullptr || r_slash == nullptr || p_slash - p != r_slash - r || memcmp(p, r, p_slash - p) != 0)
      break;
    p = p_slash + 1;
    r = r_slash + 1;
  }
  size_t ups = 0;
  for (const char* c = r; *c != '\0'; ++c)
    if (*c == '/')
      ++ups;
  size_t rest = strlen(p);
  // Three bytes for each ../ step, then the remaining path and its terminator.
  auto* text = static_cast<char*>(ofl_pool_alloc(archive, ups * 3 + rest + 1));
  if (text == nullptr)
    return path;
  for (size_t i = 0; i < ups; ++i) memcpy(text + 3 * i, "../", 3);
  memcpy(text + 3 * ups, p, rest + 1);
  return text;
}

// Two passes: the first measures the names and stores the chosen ones in the headers, the second
// fills the table and puts offsets in the name fields. Both must select the same members, or the
// second would not match the allocated size.
bool archive_build_long_name_table(ofl_descriptor* archive, bool slash, char** out_table, uint32_t* out_size) {
  uint32_t name_max = archive->target->archive_name_max;
  char pad = archive->target->archive_pad_char;
  bool thin = archive->members_external;
  bool traditional = (archive->file_flags & file_traditional) != 0;
  *out_table = nullptr;
  *out_size = 0;

  // First pass: which members need the table, and its size. A thin
  // archive's names are its members' paths, made relative to the archive.
  uint64_t size = 0;
  const char* previous = nullptr;
  for (ofl_descriptor* m = archive->first_member; m != nullptr; m = m->next_member) {
    const char* name;
    if (thin) {
      name = thin_name(m);
      // The path is made relative only when both names are relative; an absolute member path is
      // listed as it stands.
      if (name[0] != '/' && archive->file_name != nullptr && archive->file_name[0] != '/')
        name = archive_relative_member_path(archive, name, archive->file_name);
    } else {
      name = file_name_tail(m->file_name);
      if (traditional || strlen(name) <= name_max) {
        // A header taken from another archive may name its own table.
        ofl_dont_truncate_arname(archive, m->file_name, name_field(m->member_header));
        continue;
      }
    }
    m->member_header->file_name = name;
    // Neighbouring thin members with the same name, such as several from one nested archive, share
    // one table entry. Equal names further apart get their own.
    if (thin && previous != nullptr && strcmp(previous, name) == 0)
      continue;
    previous = name;
    // Each name is followed by a newline, with a slash before it in the System V form: a
    // 20-character name takes 22 bytes there and 21 in the plain form.
    size += strlen(name) + 1 + (slash ? 1 : 0);
  }
  if (size == 0)
    return true;
  if (size > UINT32_MAX) {
    ofl_set_error(fault_file_too_large);
    return false;
  }
  auto* table = static_cast<char*>(ofl_pool_alloc(archive, static_cast<size_t>(size)));
  if (table == nullptr)
    return false;

  // Second pass: the names into the table, their offsets into the headers.
  uint32_t used = 0;
  uint32_t last_offset = 0;
  previous = nullptr;
  for (ofl_descriptor* m = archive->first_member; m != nullptr; m = m->next_member) {
    const char* name = m->member_header->file_name;
    if (!thin && (traditional || strlen(file_name_tail(m->file_name)) <= name_max))
      continue;
    uint32_t offset;
    if (thin && previous != nullptr && strcmp(previous, name) == 0) {
      offset = last_offset;
    } else {
      offset = used;
      size_t length = strlen(name);
      memcpy(table + used, name, length);
      used += static_cast<uint32_t>(length);
      if (slash)
        table[used++] = '/';
      table[used++] = '\n';
    }
    previous = name;
    last_offset = offset;
    char* field = name_field(m->member_header);
    char text[40];
    if (thin && m->owning_archive != nullptr && !m->owning_archive->members_external)
      snprintf(text, sizeof text, "%c%" PRIu32 ":%" PRId64, pad, offset, m->base_offset - member_header_size);
    else
      snprintf(text, sizeof text, "%c%" PRIu32, pad, offset);
    size_t length = strlen(text);
    memset(field, ' ', 16);
    memcpy(field, text, length < name_max - 1 ? length : name_max - 1);
  }
  *out_table = table;
  *out_size = used;
  return true;
}

bool archive_build_long_names_slash(ofl_descriptor* archive, char** out_table, uint32_t* out_size,
                                    const char** out_table_name) {
  *out_table_name = "//";
  return archive_build_long_name_table(archive, true, out_table, out_size);
}

bool archive_build_long_names_plain(ofl_descriptor* archive, char** out_table, uint32_t* out_size,
                                    const char** out_table_name) {
  *out_table_name = "ARFILENAMES/";
  return archive_build_long_name_table(archive, false, out_table, out_size);
}

bool archive_write_member_header(ofl_descriptor* archive, ofl_descriptor* member) {
  return write_all(archive, member->member_header->raw_header, member_header_size);
}

// A name field of the form #1/ and a digit means that the real name follows the header. Other
// members get the ordinary header.
bool archive_write_bsd44_member_header(ofl_descriptor* archive, ofl_descriptor* member) {
  member_header_record* header = member->member_header;
  char* field = name_field(header);
  if (!(field[0] == '#' && field[1] == '1' && field[2] == '/' && field[3] >= '0' && field[3] <= '9'))
    return archive_write_member_header(archive, member);
  const char* name = file_name_tail(member->file_name);
  size_t length = strlen(name);
  size_t padded = (length + 3) & ~size_t{3};
  OFL_ASSERT(padded == header->extra_name_size);
  // The name counts as part of the member's size: a name padded to 20 bytes and 101 bytes of data
  // are listed as 121. The padded length is a multiple of four, so the newline rule based on
  // data_size alone still holds.
  archive_format_field(header->raw + 48, 10, "%-10ld", static_cast<long>(padded + header->data_size));
  static const char zeros[4] = {};
  return write_all(archive, header->raw, member_header_size) &&
         write_all(archive, name, static_cast<uint32_t>(length)) &&
         (length % 4 == 0 || write_all(archive, zeros, static_cast<uint32_t>(4 - length % 4)));
}

// Needs no table, since long names are stored next to their members; the zero size makes the flush
// skip the long-name member.
bool archive_mark_bsd44_names(ofl_descriptor* archive, char** out_table, uint32_t* out_size,
                              const char** out_table_name) {
  *out_table = nullptr;
  *out_size = 0;
  *out_table_name = nullptr;
  uint32_t name_max = archive->target->archive_name_max;
  for (ofl_descriptor* m = archive->first_member; m != nullptr; m = m->next_member) {
    const char* name = file_name_tail(m->file_name);
    size_t length = strlen(name);
    // A name with a space is stored outside the field even when short, because blanks are the
    // field's padding.
    if (strchr(name, ' ') == nullptr && length <= name_max)
      continue;
    // Rounded up to a multiple of four, so an 18-character name is marked #1/20. The header writer
    // later asserts the same length and adds the missing zeros.
    auto padded = static_cast<uint32_t>((length + 3) & ~size_t{3});
    char text[24];
    snprintf(text, sizeof text, "#1/%" PRIu32, padded);
    char* field = name_field(m->member_header);
    memset(field, ' ', 16);
    memcpy(field, text, strlen(text));
    m->member_header->extra_name_size = padded;
  }
  return true;
}

void ofl_dont_truncate_arname(ofl_descriptor* archive, const char* path, char* field) {
  if ((archive->file_flags & file_traditional) != 0) {
    archive_truncate_name_sysv(archive, path, field);
    return;
  }
  const char* name = file_name_tail(path);
  if (name == nullptr)
    OFL_INTERNAL_ERROR();
  size_t length = strlen(name);
  size_t name_max = archive->target->archive_name_max;
  if (length > name_max)
    return;  // left to the long-name table
  memset(field, ' ', 16);
  memcpy(field, name, length);
  // The pad character marks the end of the name when there is room. A name of exactly name_max
  // characters gets it too if the limit is below the 16 bytes of the field.
  if (length < name_max || (length == name_max && name_max < 16))
    field[length] = archive->target->archive_pad_char;
}

// Cuts a long name to its first name_max characters, with no pad character after it. Bytes beyond
// the name are left alone, so the field should be blank beforehand.
void archive_truncate_name_sysv(ofl_descriptor* archive, const char* path, char* field) {
  const char* name = file_name_tail(path);
  size_t length = strlen(name);
  size_t name_max = archive->target->archive_name_max;
  if (length > name_max) {
    memcpy(field, name, name_max);
    return;
  }
  memcpy(field, name, length);
  if (length < name_max)
    field[length] = archive->target->archive_pad_char;
}

void archive_truncate_name_bsd(ofl_descriptor* archive, const char* path, char* field) {
  const char* name = file_name_tail(path);
  size_t length = strlen(name);
  size_t name_max = archive->target->archive_name_max;
  size_t used = length;
  if (length > name_max) {
    memcpy(field, name, name_max);
    used = name_max;
    // The .o ending is kept when a name is cut, by overwriting the last two characters: with a
    // limit of 15, averylongfilename.o becomes averylongfile.o.
    if (length >= 2 && strcmp(name + length - 2, ".o") == 0 && name_max >= 2) {
      field[name_max - 2] = '.';
      field[name_max - 1] = 'o';
    }
  } else {
    memcpy(field, name, length);
  }
  // Index 15 is the last byte of the name field, so a name that fills all 16 bytes gets no pad
  // character.
  if (used <= 15)
    field[used] = archive->target->archive_pad_char;
}
