// What the hexadecimal text formats and raw binary share (hex_common.h).
#include "ofl/hex_common.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ofl/arch.h"
#include "ofl/descriptor.h"
#include "ofl/errors.h"
#include "ofl/io.h"
#include "ofl/sections.h"
#include "ofl/support.h"
#include "ofl/symbols.h"
#include "ofl/targets.h"

// Holds the pieces the hexadecimal text formats build on. Writers hand their bytes to a chunk list
// kept in ascending load address, from which a format can later produce its file in one pass.
// Readers draw characters from a buffered source that tracks the file position of each byte,
// create sections as they meet data, and parse a section's bytes only when they are first asked
// for. A guard object puts the descriptor back when recognition ends without a commit.
const char hex_upper_digits[17] = "0123456789ABCDEF";

void hex_chunk_insert(hex_chunk_list* list, hex_data_chunk* chunk) {
  chunk->next = nullptr;
  // Writers mostly go upwards in address, so the tail is tested first and the common case needs no
  // walk.
  if (list->tail == nullptr) {
    list->head = list->tail = chunk;
  } else if (chunk->address >= list->tail->address) {
    list->tail->next = chunk;
    list->tail = chunk;
  } else {
    // Here the chunk lies below the tail, so the walk stops at the tail at the latest and the tail
    // pointer stays right. A chunk with an address equal to one already in the middle goes in
    // front of it, while one equal to the tail was appended after it.
    hex_data_chunk** link = &list->head;
    while (*link != nullptr && (*link)->address < chunk->address) link = &(*link)->next;
    chunk->next = *link;
    *link = chunk;
  }
}

hex_data_chunk* hex_keep_written_bytes(ofl_descriptor* descriptor, hex_chunk_list* list, const section_record* section,
                                       const void* buffer, uint64_t offset, uint64_t count, bool* failed) {
  *failed = false;
  // A dropped write also answers null, so callers must look at `failed` and not at the result to
  // detect an error.
  if (count == 0 || (section->attributes & (sec_alloc | sec_load)) != (sec_alloc | sec_load))
    return nullptr;
  auto* chunk = static_cast<hex_data_chunk*>(ofl_pool_alloc(descriptor, sizeof(hex_data_chunk)));
  auto* bytes = chunk ? static_cast<uint8_t*>(ofl_pool_alloc(descriptor, count)) : nullptr;
  if (bytes == nullptr) {
    *failed = true;
    return nullptr;
  }
  std::memcpy(bytes, buffer, count);
  chunk->bytes = bytes;
  // Chunks are placed by load address, not run address, and only the low 32 bits are kept.
  chunk->address = static_cast<uint32_t>(section->load_address + offset);
  chunk->size = static_cast<uint32_t>(count);
  hex_chunk_insert(list, chunk);
  return chunk;
}

bool text_source_start(text_source* source, ofl_descriptor* descriptor, int64_t position) {
  source->descriptor = descriptor;
  source->position = position;
  // Equal `at` and `length` mean an empty buffer, so the first get refills it from the new
  // position.
  source->at = source->length = 0;
  source->host_failed = false;
  source->ended = false;
  return ofl_seek_to(descriptor, position, 0) == 0;
}

int text_source_get(text_source* source) {
  if (source->at == source->length) {
    if (source->ended)
      return -1;
    int64_t got = ofl_read_bytes(source->buffer, sizeof source->buffer, source->descriptor);
    if (got <= 0) {
      // Running out of file is the normal end; any other error is remembered so that a caller can
      // tell a broken read from a finished one.
      if (got < 0 && ofl_last_error() != fault_short_file)
        source->host_failed = true;
      // Once set, later calls answer -1 without reading the descriptor again.
      source->ended = true;
      return -1;
    }
    source->at = 0;
    source->length = static_cast<size_t>(got);
  }
  ++source->position;
  return source->buffer[source->at++];
}

bool text_source_read(text_source* source, char* out, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    int c = text_source_get(source);
    if (c < 0)
      return false;
    out[i] = static_cast<char>(c);
  }
  return true;
}

hex_recognition::hex_recognition(ofl_descriptor* descriptor)
    : abfd_(descriptor), symbol_count_(descriptor->symbol_count), entry_address_(descriptor->entry_address) {
  // The snapshot has no place for the symbol count and start address, so the initialisers above
  // keep them separately.
  saved_ = ofl_state_save(descriptor, &snapshot_);
}

hex_recognition::~hex_recognition() {
  // Without a snapshot there is nothing valid to restore from, and after a commit the changes must
  // stay.
  if (!saved_ || committed_)
    return;
  ofl_state_restore(abfd_, &snapshot_);
  abfd_->symbol_count = symbol_count_;
  abfd_->entry_address = entry_address_;
}

void hex_recognition::commit() {
  committed_ = true;
  ofl_state_commit(abfd_, &snapshot_);
}

bool hex_section_range_ok(const section_record* section, int64_t offset, uint64_t count) {
  // Subtracting instead of adding offset and count avoids wrap-around. With 16 bytes and offset
  // 10, a count of 7 fails because only 6 remain; offset 16 with count 0 passes.
  if (offset < 0 || static_cast<uint64_t>(offset) > section->byte_size ||
      count > section->byte_size - static_cast<uint64_t>(offset)) {
    ofl_set_error(fault_not_allowed);
    return false;
  }
  return true;
}

section_record* hex_new_data_section(ofl_descriptor* descriptor, uint32_t address, uint32_t size, int64_t position) {
  char name[16];
  std::snprintf(name, sizeof name, ".sec%u", descriptor->num_sections + 1);
  // The name is built on the stack, so the section needs a copy that lives in the descriptor's
  // pool.
  char* copy = ofl_pool_copy_text(descriptor, name, std::strlen(name));
  if (copy == nullptr)
    return nullptr;
  section_record* section = ofl_create_section_flagged(descriptor, copy, sec_alloc | sec_load | sec_has_contents);
  if (section == nullptr)
    return nullptr;
  section->run_address = section->load_address = address;
  section->byte_size = size;
  section->data_offset = position;
  return section;
}

bool hex_read_parsed_section(ofl_descriptor* descriptor, section_record* section, void* buffer, int64_t offset,
                             uint32_t count, bool (*load)(ofl_descriptor* descriptor, section_record* section)) {
  // An empty read succeeds before the range check and never triggers the parse.
  if (count == 0)
    return true;
  if (!hex_section_range_ok(section, offset, count))
    return false;
  if (section->format_private == nullptr && !load(descriptor, section))
    return false;
  std::memcpy(buffer, static_cast<uint8_t*>(section->format_private) + offset, count);
  return true;
}

void hex_char_text(int c, char out[8]) {
  if (c >= 0 && c < 256 && char_is(c, char_printable))
    std::snprintf(out, 8, "%c", c);
  else
    std::snprintf(out, 8, "\\%03o", static_cast<unsigned>(c) & 0xff);
}

bool hex_select_architecture(ofl_descriptor* descriptor, uint32_t family, uint32_t machine) {
  if (family == arch_family_unknown) {
    ofl_arch_assign(descriptor, &unknown_arch_record);
    return true;
  }
  return ofl_default_arch_select(descriptor, family, machine);
}
