/*
 * Ties a file to a separate debug file through a section holding the debug file's base name and
 * the CRC-32 of its contents. Writing takes two calls: ofl_create_debuglink_section fixes the
 * section's size from the name, then ofl_store_debuglink_contents fills it, and both must get the
 * same base name because each works out the layout for itself. In the other direction,
 * ofl_locate_debug_file reads the name and CRC back, builds candidate paths and returns the first
 * whose contents have that CRC. Writing and checking share one file reader and one lookup table.
 */
#include "ofl/debuglink.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ofl/descriptor.h"
#include "ofl/errors.h"
#include "ofl/io.h"
#include "ofl/sections.h"
#include "ofl/support.h"
#include "ofl/targets.h"
#include "utility/files.h"

namespace {

// Entry n is what byte n becomes after eight steps of the bit-reversed CRC-32 polynomial. For n =
// 128, seven shifts leave 1 and the eighth step gives 0xedb88320.
struct crc_table {
  uint32_t words[256];
  constexpr crc_table() : words() {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
      words[n] = c;
    }
  }
};
constexpr crc_table crc32_table;

// The CRC of a whole file; false when it cannot be opened or read.
bool file_crc(const char* file_name, uint32_t* out) {
  FILE* stream = host_open_no_inherit(file_name, "r");
  if (stream == nullptr)
    return false;
  uint8_t buffer[8192];
  uint32_t crc = 0;
  size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, stream)) != 0) crc = debuglink_crc32_update(crc, buffer, count);
  // fread returns 0 both at the end and on an error, and only ferror tells them apart. *out is set
  // in either case, so callers must look at the result first.
  bool good = ferror(stream) == 0;
  fclose(stream);
  *out = crc;
  return good;
}

// The debug-link contents of a base name: the name, NULs to the next
// multiple of 4 (at least one), then the CRC.
uint32_t padded_name_length(size_t name_length) { return static_cast<uint32_t>((name_length + 1 + 3) & ~size_t{3}); }

}  // namespace

// The value is inverted on entry and again on exit, so a returned CRC can be passed back in to
// continue with the next block. Start with 0; a length of 0 returns the CRC unchanged.
uint32_t debuglink_crc32_update(uint32_t crc, const uint8_t* bytes, size_t length) {
  crc = ~crc;
  for (size_t i = 0; i < length; ++i) crc = crc32_table.words[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
  return ~crc;
}

section_record* ofl_create_debuglink_section(ofl_descriptor* descriptor, const char* debug_file) {
  if (descriptor == nullptr || debug_file == nullptr) {
    ofl_set_error(fault_not_allowed);
    return nullptr;
  }
  // A descriptor holds at most one link section; a second request is refused.
  if (ofl_section_by_name(descriptor, debug_link_section_name) != nullptr) {
    ofl_set_error(fault_not_allowed);
    return nullptr;
  }
  section_record* section = ofl_create_section_flagged(descriptor, debug_link_section_name, debug_link_section_flags);
  if (section == nullptr)
    return nullptr;
  size_t length = strlen(file_name_tail(debug_file));
  // This limit keeps the size computed below, at most the length plus 8, within 32 bits.
  if (length > UINT32_MAX - 8) {
    ofl_set_error(fault_bad_argument);
    return nullptr;
  }
  // Equals the padded name plus 4 for the CRC: a name of 10 characters gives 8 + 8 = 16, matching
  // 12 + 4 when the contents are stored.
  if (!ofl_section_size_set(descriptor, section, static_cast<uint32_t>((length & ~size_t{3}) + 8)))
    return nullptr;
  return section;
}

bool ofl_store_debuglink_contents(ofl_descriptor* descriptor, section_record* section, const char* debug_file) {
  if (descriptor == nullptr || section == nullptr || debug_file == nullptr) {
    ofl_set_error(fault_not_allowed);
    return false;
  }
  uint32_t crc;
  // The debug file must already exist in its final form. It is read before anything is written, so
  // an unreadable one leaves the section's contents alone.
  if (!file_crc(debug_file, &crc)) {
    ofl_set_error(fault_host_call);
    return false;
  }
  const char* name = file_name_tail(debug_file);
  size_t name_length = strlen(name);
  uint32_t padded = padded_name_length(name_length);
  // Zeroed memory supplies the terminating NUL and the padding, so only the name and the CRC are
  // copied in.
  auto* contents = static_cast<uint8_t*>(ofl_alloc_host_zeroed(size_t{padded} + 4));
  if (contents == nullptr)
    return false;
  memcpy(contents, name, name_length);
  descriptor->target->data_write_32(crc, contents + padded);
  bool written = ofl_write_section_bytes(descriptor, section, contents, 0, padded + 4);
  free(contents);
  return written;
}

bool debug_file_checksum_matches(const char* file_name, uint32_t expected_crc) {
  OFL_ASSERT(file_name != nullptr);
  if (file_name == nullptr)
    return false;
  uint32_t crc;
  return file_crc(file_name, &crc) && crc == expected_crc;
}

// Tries the file's own directory, then its ".debug" subdirectory, then the global directory
// followed by the file's canonical directory. The path returned is a host allocation the caller
// frees; null means no candidate matched or the link could not be read.
char* ofl_locate_debug_file(ofl_descriptor* descriptor, const char* global_directory) {
  OFL_ASSERT(descriptor != nullptr);
  if (descriptor == nullptr)
    return nullptr;
  if (descriptor->file_name == nullptr) {
    ofl_set_error(fault_not_allowed);
    return nullptr;
  }
  if (global_directory == nullptr)
    global_directory = ".";
  section_record* section = ofl_section_by_name(descriptor, debug_link_section_name);
  if (section == nullptr)
    return nullptr;
  uint8_t* contents;
  if (!ofl_read_whole_section(descriptor, section, &contents)) {
    free(contents);
    return nullptr;
  }
  uint32_t size = section->initial_size != 0 ? section->initial_size : section->byte_size;
  // The name must end within the section and leave room for the CRC after
  // its padding; a section that does not is no link.
  size_t name_length = contents != nullptr ? strnlen(reinterpret_cast<const char*>(contents), size) : 0;
  if (name_length == 0) {
    free(contents);
    ofl_set_error(fault_debug_section_missing);
    return nullptr;
  }
  // The same rounding as padded_name_length, so a name of 10 puts the CRC at 12.
  size_t crc_offset = (name_length + 4) & ~size_t{3};
  // A length equal to the size means no NUL was found. A name of 8 in a 12-byte section is refused
  // too, since its CRC would lie at 12 to 16.
  if (name_length == size || crc_offset + 4 > size) {
    free(contents);
    ofl_set_error(fault_debug_section_missing);
    return nullptr;
  }
  uint32_t crc = descriptor->target->data_read_u32(contents + crc_offset);
  const char* name = reinterpret_cast<const char*>(contents);

  const char* file_name = descriptor->file_name;
  // The directory part keeps its trailing slash, which is why the formats below add none; for a
  // bare file name it is empty.
  size_t directory_length = static_cast<size_t>(file_name_tail(file_name) - file_name);
  char* canonical = canonical_path_copy(file_name);
  if (canonical == nullptr) {
    free(contents);
    ofl_set_error(fault_out_of_memory);
    return nullptr;
  }
  size_t canonical_length = static_cast<size_t>(file_name_tail(canonical) - canonical);
  canonical[canonical_length] = '\0';

  // Room for the longest candidate: the 9 covers ".debug/" (7) or the one added slash, and the 1
  // is the NUL.
  size_t room = strlen(global_directory) + (directory_length > canonical_length ? directory_length : canonical_length) +
                name_length + 9 + 1;
  auto* path = static_cast<char*>(ofl_alloc_host(room));
  char* found = nullptr;
  if (path != nullptr) {
    snprintf(path, room, "%.*s%s", static_cast<int>(directory_length), file_name, name);
    if (debug_file_checksum_matches(path, crc))
      found = path;
    if (found == nullptr) {
      snprintf(path, room, "%.*s.debug/%s", static_cast<int>(directory_length), file_name, name);
      if (debug_file_checksum_matches(path, crc))
        found = path;
    }
    if (found == nullptr) {
      size_t global_length = strlen(global_directory);
      // A canonical path starting with a slash needs no separator: "/usr/lib/debug" and
      // "/usr/bin/" join as "/usr/lib/debug/usr/bin/".
      bool slash = global_length > 1 && global_directory[global_length - 1] != '/' && canonical[0] != '/';
      snprintf(path, room, "%s%s%s%s", global_directory, slash ? "/" : "", canonical, name);
      if (debug_file_checksum_matches(path, crc))
        found = path;
    }
    if (found == nullptr)
      free(path);
  }
  free(canonical);
  // `name` points into the contents, so they are kept until the last path has been built.
  free(contents);
  return found;
}
