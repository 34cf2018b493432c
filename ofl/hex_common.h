// What the hexadecimal text formats (S-records, Intel hex, Tektronix hex,
// Verilog hex) and raw binary share: written-data chunks kept in address
// order, a buffered character source over a descriptor, the undoing of a
// failed recognition, the section helpers of the formats that parse their
// records on first read, hexadecimal digits, and the common parts of their
// target vectors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ofl/archive.h"
#include "ofl/errors.h"
#include "ofl/link.h"
#include "ofl/reloc.h"
#include "utility/char_tables.h"

struct ofl_descriptor;
struct section_record;
struct target_vector;

// One block of bytes written to a loadable section, kept until the file is
// closed.
struct hex_data_chunk {
  hex_data_chunk* next;
  uint8_t* bytes;    // pool copy of the written bytes
  uint32_t address;  // load address of the first byte
  uint32_t size;
};

struct hex_chunk_list {
  hex_data_chunk* head;
  hex_data_chunk* tail;
};

// Appends at the tail when the chunk does not lie below the tail, else
// inserts it after the last chunk whose address is below its own.
void hex_chunk_insert(hex_chunk_list* list, hex_data_chunk* chunk);

// Copies `count` bytes written at `offset` of `section` into a new chunk of
// the descriptor's pool and files it in address order. Only non-empty writes
// to sections that are both allocated and loaded are kept; the others are
// dropped. Answers the new chunk, or none when nothing was kept; `failed` is
// set when the pool ran out.
hex_data_chunk* hex_keep_written_bytes(ofl_descriptor* descriptor, hex_chunk_list* list, const section_record* section,
                                       const void* buffer, uint64_t offset, uint64_t count, bool* failed);

// Reads a descriptor's bytes one at a time through a buffer, keeping the file
// position of the next byte.
struct text_source {
  ofl_descriptor* descriptor;
  int64_t position;     // file position of the next byte handed out
  size_t at, length;    // unread part of `buffer`
  bool host_failed;     // a read failed with an error other than "File truncated"
  bool ended;           // no more bytes
  unsigned char buffer[4096];
};

// Seeks to `position`; false when the seek failed.
bool text_source_start(text_source* source, ofl_descriptor* descriptor, int64_t position);
// The next byte, or -1 at the end of the input (or on a read failure).
int text_source_get(text_source* source);
// The next `count` bytes into `out`; false when the input ended first.
bool text_source_read(text_source* source, char* out, size_t count);

// Undoes what a recogniser did to a descriptor unless it commits: sections,
// private data, flags and architecture (the descriptor snapshot), pool blocks
// from the mark on, the symbol count and the start address.
class hex_recognition {
 public:
  explicit hex_recognition(ofl_descriptor* descriptor);
  ~hex_recognition();
  hex_recognition(const hex_recognition&) = delete;
  hex_recognition& operator=(const hex_recognition&) = delete;
  // False when the snapshot could not be taken (the descriptor is unchanged).
  bool saved() const { return saved_; }
  // The first block the recogniser allocated: released on failure.
  void mark(void* block) { snapshot_.pool_mark = block; }
  void commit();

 private:
  ofl_descriptor* abfd_;
  descriptor_snapshot snapshot_{};
  uint32_t symbol_count_;
  uint32_t entry_address_;
  bool saved_;
  bool committed_ = false;
};

// Checks that [offset, offset + count) lies within the section; error 5
// ("Invalid operation") and false when it does not.
bool hex_section_range_ok(const section_record* section, int64_t offset, uint64_t count);

// A new loaded data section ".sec<n>" (n: the descriptor's section count plus
// one) of `size` bytes at `address`, whose first record starts at `position`
// of the file; none when the pool or the section table fails.
section_record* hex_new_data_section(ofl_descriptor* descriptor, uint32_t address, uint32_t size, int64_t position);

// The read_section_bytes operation of the formats that parse a section's
// records once, on the first read, into a pool copy of its bytes (kept in
// the section's format_private): `load` makes that copy.
bool hex_read_parsed_section(ofl_descriptor* descriptor, section_record* section, void* buffer, int64_t offset,
                             uint32_t count, bool (*load)(ofl_descriptor* descriptor, section_record* section));

// The text of an unexpected character in a message: the character itself
// when printable, else a backslash and its three-digit octal code.
void hex_char_text(int c, char out[8]);

// Upper-case hexadecimal digits, as every text writer uses them.
extern const char hex_upper_digits[17];

// Writes the low byte of `byte` as two upper-case digits; answers the place
// after them.
inline char* hex_put_byte(char* out, unsigned byte) {
  out[0] = hex_upper_digits[(byte >> 4) & 0xf];
  out[1] = hex_upper_digits[byte & 0xf];
  return out + 2;
}

// Value of two hexadecimal digits (either case); callers check first that
// both are digits.
inline unsigned hex_pair_value(const char* p) {
  return (static_cast<unsigned>(hex_digit_value(p[0])) << 4 | static_cast<unsigned>(hex_digit_value(p[1]))) & 0xff;
}

// The properties that the text-format vectors share, for their designated
// initialisers; and the per-kind slots of a format that has only objects.
#define TEXT_FORMAT_VECTOR_HEAD(name, family, file_flags, section_flags)                                              \
  .vector_name = name, .format_family = family, .data_byte_order = order_unknown, .header_byte_order = order_unknown, \
  .allowed_file_flags = file_flags, .allowed_section_flags = section_flags, .symbol_prefix_char = 0,                  \
  .archive_pad_char = ' ', .archive_name_max = 16
#define OBJECT_KIND_ONLY(type, others, object) {others<type>, object, others<type>, others<type>}
// The text formats' initialise and flush slots: their own for objects, the
// generic archive operations for archives.
#define OBJECT_AND_ARCHIVE(type, others, object, archive) {others<type>, object, archive, others<type>}
// The generic linker's slots (link table, symbol input, final link, and the
// passes that have nothing to do for these formats), in slot order after the
// writing and relocated-contents slots.
#define GENERIC_LINK_SLOTS                                                                            \
  .create_link_table = link_generic_table_create, .free_link_table = link_generic_table_free,         \
  .add_link_symbols = link_generic_add_symbols, .take_symbols_only = take_symbols_only_generic,       \
  .copy_link_symbol_type = copy_link_symbol_type_none, .complete_link = link_generic_final_link,      \
  .may_split_section = may_split_section_never, .collect_unused_sections = link_no_gc,                \
  .merge_like_sections = link_no_merge, .dedupe_linked_section = _ofl_generic_section_already_linked, \
  .define_common = define_common_symbol

// The set_architecture operation of the formats that take any machine: the
// unknown family gives the "unknown" record, the others the default choice.
bool hex_select_architecture(ofl_descriptor* descriptor, uint32_t family, uint32_t machine);
