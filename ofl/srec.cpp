// Motorola S-record reading and writing.
#include "ofl/srec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ofl/arch.h"
#include "ofl/descriptor.h"
#include "ofl/errors.h"
#include "ofl/io.h"
#include "ofl/reloc.h"
#include "ofl/sections.h"
#include "ofl/support.h"
#include "ofl/symbols.h"
#include "ofl/targets.h"


// ---- S-record process-wide settings ---------------------------------------------

unsigned srec_record_length = 16;
// Makes each kept write choose type 3 records, whatever its address. It is looked at in
// srec_write_section_bytes, so it must be set before the contents are written; at flush time it
// has no effect.
bool srec_force_s3 = false;

// Address bytes of each record type; types outside 0-3 and 7-9 carry none.
static unsigned srec_address_bytes(unsigned type) {
  switch (type) {
    case 0:
    case 1:
    // Type 5 answers 2 here, but the scan and the load turn away from such a record before
    // decoding it, and srec_format_record gives it no address.
    case 5:
    case 9:
      return 2;
    case 2:
    case 8:
      return 3;
    case 3:
    case 7:
      return 4;
    default:
      return 0;
  }
}

// The fields of a data or end record whose characters (after the count)
// are all hexadecimal digits.
struct srec_fields {
  uint32_t address;
  const char* data;      // the characters of the data bytes
  uint32_t data_length;  // in bytes
  // Kept apart from the decoding result: the scan refuses a wrong checksum with its own message,
  // while the load of a section does not look at it.
  bool checksum_ok;
};

// Decodes a record of `type` from the `count` pairs of characters that
// follow its count; false when the count does not cover the address and the
// checksum. Serves both the scan of the file and the load of a section.
static bool srec_decode(unsigned type, unsigned count, const char* chars, srec_fields* out) {
  unsigned address_bytes = srec_address_bytes(type);
  // The count covers address, data and the checksum byte, so a type 1 record needs at least 3.
  // Passing this test also keeps data_length below from wrapping under zero.
  if (count < address_bytes + 1)
    return false;
  unsigned sum = count;
  uint32_t address = 0;
  const char* p = chars;
  for (unsigned i = 0; i < address_bytes; ++i, p += 2) {
    unsigned byte = hex_pair_value(p);
    address = address << 8 | byte;
    sum += byte;
  }
  out->address = address;
  out->data = p;
  // A type 1 record with count 0x13 (19) has 19 - 1 - 2 = 16 data bytes.
  out->data_length = count - 1 - address_bytes;
  for (uint32_t i = 0; i < out->data_length; ++i, p += 2) sum += hex_pair_value(p);
  // The checksum is the complement of the low byte of the sum of count, address and data. For
  // count 3, address 0 and no data the sum is 3, so the byte must be 0xfc.
  out->checksum_ok = hex_pair_value(p) == (~sum & 0xff);
  return true;
}

static srec_private* srec_data(ofl_descriptor* descriptor) {
  return static_cast<srec_private*>(descriptor->private_data);
}

static bool srec_init_object(ofl_descriptor* descriptor) {
  auto* data = static_cast<srec_private*>(ofl_pool_alloc_zeroed(descriptor, sizeof(srec_private)));
  if (data == nullptr)
    return false;
  // Starts with the narrowest data record; srec_write_section_bytes widens the type as higher
  // addresses are written.
  data->record_type = 1;
  descriptor->private_data = data;
  return true;
}

// ---- scanning ----------------------------------------------------------------------

namespace {

// State of one pass over the file. current is the section that the next adjoining data record
// extends; null makes the next data record open a new one. The record buffer is reused from record
// to record and freed at the end of srec_scan_file.
struct srec_scanner {
  ofl_descriptor* descriptor;
  text_source source;
  unsigned line;
  section_record* current;
  char* record;  // host buffer for the characters of one record
  size_t record_room;
};

// Reports an unexpected character (or, for -1, the premature end of the input).
bool srec_report_bad_char(srec_scanner& s, int c) {
  if (c < 0) {
    // When the host read itself failed, the error is left as it stands rather than being replaced
    // by a short-file error.
    if (!s.source.host_failed)
      ofl_set_error(fault_short_file);
  } else {
    char text[8];
    hex_char_text(c, text);
    ofl_current_error_reporter()(ofl_msg("%B:%d: Unexpected character `%s' in S-record file\n"), s.descriptor,
                                 static_cast<int>(s.line), text);
    ofl_set_error(fault_bad_argument);
  }
  return false;
}

bool srec_is_blank(int c) { return c == ' ' || c == '\t'; }

// Skips blanks and tabs; answers the first other character (or -1).
int srec_skip_blanks(srec_scanner& s) {
  int c;
  do c = text_source_get(&s.source);
  while (srec_is_blank(c));
  return c;
}

// One line of symbol definitions, after its leading blank.
bool srec_scan_symbols(srec_scanner& s) {
  // Reads name and value pairs until the line ends, so a line such as "  main $8210" adds main
  // with value 0x8210. Several pairs may share a line. The end of the file inside the line is an
  // error.
  srec_private* data = srec_data(s.descriptor);
  for (;;) {
    int c = srec_skip_blanks(s);
    if (c < 0)
      return srec_report_bad_char(s, c);
    // The line is not counted here: the line feed that follows a carriage return goes back to
    // srec_scan_file, which counts it.
    if (c == '\r')
      return true;
    if (c == '\n') {
      ++s.line;
      return true;
    }
    // The name runs to the next white-space character.
    size_t room = 11, length = 0;
    char* name = static_cast<char*>(std::malloc(room));
    if (name == nullptr) {
      ofl_set_error(fault_out_of_memory);
      return false;
    }
    while (c >= 0 && !char_is_white_space(c)) {
      // Doubles the buffer when one free place is left, so with room for 11 the eleventh character
      // first grows it to 22. No terminator is stored; the pool copy is made from the length.
      if (length + 1 == room) {
        char* bigger = static_cast<char*>(std::realloc(name, room * 2));
        if (bigger == nullptr) {
          std::free(name);
          ofl_set_error(fault_out_of_memory);
          return false;
        }
        name = bigger;
        room *= 2;
      }
      name[length++] = static_cast<char>(c);
      c = text_source_get(&s.source);
    }
    if (c < 0) {
      std::free(name);
      return srec_report_bad_char(s, c);
    }
    // The name moves to the descriptor's pool, because the symbol nodes and later the symbol table
    // keep pointing to it after the scratch buffer is freed.
    char* copy = ofl_pool_copy_text(s.descriptor, name, length);
    std::free(name);
    if (copy == nullptr)
      return false;

    if (srec_is_blank(c))
      c = srec_skip_blanks(s);
    if (c == '$')
      c = text_source_get(&s.source);
    // The dollar sign and the digits are both optional: a name directly followed by the line end
    // gets the value 0. Beyond eight digits the upper ones are shifted out of the 32 bits.
    uint32_t value = 0;
    while (c >= 0 && char_is_hex_digit(c)) {
      value = value * 16 + static_cast<uint32_t>(hex_digit_value(c));
      c = text_source_get(&s.source);
    }
    if (c < 0)
      return srec_report_bad_char(s, c);

    auto* node = static_cast<srec_symbol_node*>(ofl_pool_alloc(s.descriptor, sizeof(srec_symbol_node)));
    if (node == nullptr)
      return false;
    node->next = nullptr;
    node->name = copy;
    node->value = value;
    // Appending at the tail keeps file order. symbol_count rises with each node, and
    // srec_read_symbols relies on it to size its array.
    if (data->symbols_tail == nullptr)
      data->symbols_head = node;
    else
      data->symbols_tail->next = node;
    data->symbols_tail = node;
    ++s.descriptor->symbol_count;

    if (srec_is_blank(c))
      continue;
    if (c == '\n') {
      ++s.line;
      return true;
    }
    if (c == '\r')
      return true;
    return srec_report_bad_char(s, c);
  }
}

// An end record gives finished, which stops the scan successfully; text after it is not read.
enum class scan_result { go_on, failed, finished };

scan_result srec_scan_record(srec_scanner& s) {
  // The caller has already consumed the S, so one is subtracted to get the record's own start,
  // where a later load of the section begins reading.
  int64_t position = s.source.position - 1;
  char head[3];
  if (!text_source_read(&s.source, head, 3))
    return scan_result::failed;
  for (int i = 1; i < 3; ++i)
    if (!char_is_hex_digit(head[i])) {
      srec_report_bad_char(s, static_cast<unsigned char>(head[i]));
      return scan_result::failed;
    }
  unsigned count = hex_pair_value(head + 1);
  size_t chars = 2 * static_cast<size_t>(count);
  // The old characters are not needed, so the buffer is freed and allocated anew instead of
  // resized. On failure the pointer is null and the room 0, which keeps the final free valid.
  if (chars > s.record_room) {
    std::free(s.record);
    s.record = static_cast<char*>(std::malloc(chars));
    s.record_room = s.record ? chars : 0;
    if (s.record == nullptr) {
      ofl_set_error(fault_out_of_memory);
      return scan_result::failed;
    }
  }
  if (!text_source_read(&s.source, s.record, chars))
    return scan_result::failed;

  // The type character was not checked as a digit. One below '0' wraps to a huge unsigned value,
  // which matches no type and is skipped below.
  unsigned type = static_cast<unsigned char>(head[0]) - '0';
  // These records end the running section even if the next data address adjoins it.
  // srec_load_section stops at them as well, so both passes must agree on this.
  if (type == 0 || type == 5) {
    s.current = nullptr;
    return scan_result::go_on;
  }
  bool data_record = type >= 1 && type <= 3;
  bool end_record = type >= 7 && type <= 9;
  // Other types are passed over without closing the current section, which is why
  // srec_load_section also steps over them.
  if (!data_record && !end_record)
    return scan_result::go_on;

  // Every character of a record that we interpret must be a digit, and the
  // count must cover the address and the checksum.
  for (size_t i = 0; i < chars; ++i)
    if (!char_is_hex_digit(s.record[i])) {
      srec_report_bad_char(s, static_cast<unsigned char>(s.record[i]));
      return scan_result::failed;
    }
  srec_fields record;
  if (!srec_decode(type, count, s.record, &record)) {
    ofl_current_error_reporter()(ofl_msg("%B:%d: Bad record length in S-record file\n"), s.descriptor,
                                 static_cast<int>(s.line));
    ofl_set_error(fault_bad_argument);
    return scan_result::failed;
  }
  if (data_record) {
    // A record that starts exactly where the section ends extends it. After 16 bytes at 0x1000, a
    // record at 0x1010 joins the section, while one at 0x1020 opens another.
    if (s.current != nullptr && s.current->run_address + s.current->byte_size == record.address) {
      s.current->byte_size += record.data_length;
    } else {
      s.current = hex_new_data_section(s.descriptor, record.address, record.data_length, position);
      if (s.current == nullptr)
        return scan_result::failed;
    }
  } else {
    s.descriptor->entry_address = record.address;
  }
  if (!record.checksum_ok) {
    ofl_current_error_reporter()(ofl_msg("%B:%d: Bad checksum in S-record file\n"), s.descriptor,
                                 static_cast<int>(s.line));
    ofl_set_error(fault_bad_argument);
    return scan_result::failed;
  }
  return end_record ? scan_result::finished : scan_result::go_on;
}

bool srec_scan_file(ofl_descriptor* descriptor) {
  // Zero initialisation leaves the record buffer null with room 0, so the first record with a
  // nonzero count allocates it.
  srec_scanner s{};
  s.descriptor = descriptor;
  s.line = 1;
  if (!text_source_start(&s.source, descriptor, 0))
    return false;
  bool ok = true;
  for (;;) {
    int c = text_source_get(&s.source);
    if (c < 0) {
      // The end of the file between records is a normal finish, so an end record is not required;
      // only a failed host read counts as an error.
      ok = !s.source.host_failed;
      break;
    }
    // Anything but a record or a line end closes the section. srec_load_section depends on this,
    // as it expects nothing else between the records of one section.
    if (c != 'S' && c != '\r' && c != '\n')
      s.current = nullptr;
    if (c == '\n') {
      ++s.line;
    } else if (c == '\r') {
    } else if (c == '$') {
      do c = text_source_get(&s.source);
      while (c >= 0 && c != '\n');
      if (c < 0) {
        ok = srec_report_bad_char(s, c);
        break;
      }
      ++s.line;
    } else if (c == ' ') {
      if (!srec_scan_symbols(s)) {
        ok = false;
        break;
      }
    } else if (c == 'S') {
      scan_result r = srec_scan_record(s);
      if (r != scan_result::go_on) {
        ok = r == scan_result::finished;
        break;
      }
    } else {
      ok = srec_report_bad_char(s, c);
      break;
    }
  }
  // Each way out of the loop is a break, so the record buffer is freed here on success and failure
  // alike.
  std::free(s.record);
  return ok;
}

// Shared by both recognisers once the file's first bytes have passed.
const target_vector* srec_scan_as_object(ofl_descriptor* descriptor) {
  hex_recognition guard(descriptor);
  if (!guard.saved() || !srec_init_object(descriptor))
    return nullptr;
  guard.mark(descriptor->private_data);
  if (!srec_scan_file(descriptor))
    return nullptr;
  if (descriptor->symbol_count > 0)
    descriptor->file_flags |= file_has_symbols;
  // Reached only after the whole scan has succeeded; the earlier returns leave the recognition
  // uncommitted.
  guard.commit();
  return descriptor->target;
}

}  // namespace

static const target_vector* srec_recognise(ofl_descriptor* descriptor) {
  char head[4];
  if (ofl_seek_to(descriptor, 0, 0) != 0 || ofl_read_bytes(head, 4, descriptor) != 4)
    return nullptr;
  // Demands an S, a type that is a hexadecimal digit and the two digits of the count. The dollar
  // signs wanted by symbolsrec_recognise rule this out, so a file passes at most one of the two
  // tests.
  if (head[0] != 'S' || !char_is_hex_digit(head[1]) || !char_is_hex_digit(head[2]) || !char_is_hex_digit(head[3])) {
    ofl_set_error(fault_bad_format);
    return nullptr;
  }
  return srec_scan_as_object(descriptor);
}

static const target_vector* symbolsrec_recognise(ofl_descriptor* descriptor) {
  char head[2];
  if (ofl_seek_to(descriptor, 0, 0) != 0 || ofl_read_bytes(head, 2, descriptor) != 2)
    return nullptr;
  if (head[0] != '$' || head[1] != '$') {
    ofl_set_error(fault_bad_format);
    return nullptr;
  }
  return srec_scan_as_object(descriptor);
}

// ---- reading section bytes -----------------------------------------------------------

// Parses the section's records once into a pool copy of its bytes.
static bool srec_load_section(ofl_descriptor* descriptor, section_record* section) {
  // Pool memory, because the bytes stay attached to the section through format_private after this
  // call.
  auto* bytes = static_cast<uint8_t*>(ofl_pool_alloc(descriptor, section->byte_size));
  if (bytes == nullptr)
    return false;
  text_source source;
  if (!text_source_start(&source, descriptor, section->data_offset))
    return false;
  uint32_t stored = 0;
  bool ok = true;
  for (;;) {
    int c = text_source_get(&source);
    // The end of the file is not a failure in itself; if bytes are missing, the size comparison
    // after the loop deals with it.
    if (c < 0)
      break;
    if (c == '\r' || c == '\n')
      continue;
    if (c != 'S')
      ofl_report_assertion(__FILE__, __LINE__);
    char head[3];
    if (!text_source_read(&source, head, 3)) {
      ok = false;
      break;
    }
    if (!char_is_hex_digit(head[1]) || !char_is_hex_digit(head[2]))
      ofl_report_assertion(__FILE__, __LINE__);
    unsigned count = hex_pair_value(head + 1);
    // Two hexadecimal digits give a count of at most 255, so the pairs always fit.
    char chars[2 * 255];
    if (!text_source_read(&source, chars, 2 * count)) {
      ok = false;
      break;
    }
    unsigned type = static_cast<unsigned char>(head[0]) - '0';
    // Records the scan skips (types 4 and 6, say) lie inside a section.
    bool data_record = type >= 1 && type <= 3;
    if (!data_record && type != 0 && type != 5 && !(type >= 7 && type <= 9))
      continue;
    srec_fields record;
    if (!data_record || !srec_decode(type, count, chars, &record))
      break;
    // Each record must continue exactly where the last one stopped: with run_address 0x1000 and 32
    // bytes stored, the next address has to be 0x1020.
    if (record.address != section->run_address + stored)
      break;
    // The file may have changed since the scan: never store past the size.
    for (uint32_t i = 0; i < record.data_length && stored < section->byte_size; ++i)
      bytes[stored++] = static_cast<uint8_t>(hex_pair_value(record.data + 2 * i));
    if (stored == section->byte_size)
      break;
  }
  if (!ok)
    return false;
  // A shortfall is reported and the rest zeroed, so uninitialised pool memory does not reach the
  // reader.
  if (stored != section->byte_size) {
    ofl_report_assertion(__FILE__, __LINE__);
    std::memset(bytes + stored, 0, section->byte_size - stored);
  }
  section->format_private = bytes;
  return true;
}

static bool srec_read_section_bytes(ofl_descriptor* descriptor, section_record* section, void* buffer, int64_t offset,
                                    uint32_t count) {
  return hex_read_parsed_section(descriptor, section, buffer, offset, count, srec_load_section);
}

// ---- writing -------------------------------------------------------------------------

static bool srec_write_section_bytes(ofl_descriptor* descriptor, section_record* section, const void* buffer,
                                     int64_t offset, uint32_t count) {
  // Only keeps the bytes and widens the record type; the text is produced at flush. It has to
  // wait, because one type serves the whole file and is not settled until the last write.
  srec_private* data = srec_data(descriptor);
  bool failed;
  hex_data_chunk* chunk =
      hex_keep_written_bytes(descriptor, &data->chunks, section, buffer, static_cast<uint64_t>(offset), count, &failed);
  // No chunk without a failure means there was nothing to keep, which counts as success and leaves
  // the record type alone.
  if (chunk == nullptr)
    return !failed;
  // Computed in 64 bits so that data ending at the top of the address space does not wrap to 0.
  // The end is exclusive: 0x10000 still fits type 1, as the last byte is at 0xffff, while 0x10001
  // needs type 2.
  uint64_t end = static_cast<uint64_t>(section->load_address) + static_cast<uint64_t>(offset) + count;
  if (srec_force_s3)
    data->record_type = 3;
  else if (end <= 0x10000)
    ;
  else if (end <= 0x1000000) {
    // The type only grows: a low section written after a high one leaves type 3 in place.
    if (data->record_type <= 2)
      data->record_type = 2;
  } else
    data->record_type = 3;
  return true;
}

// Writes one record with its line end and returns its length, without a terminator. Type 1 at
// 0x1000 with bytes 1 and 2 has count 2 + 2 + 1 = 5 and sum 5 + 0x10 + 0 + 1 + 2 = 0x18, hence
// checksum 0xe7.
size_t srec_format_record(char* out, unsigned type, uint32_t address, const uint8_t* data, size_t size) {
  unsigned address_bytes = (type <= 3 || type >= 7) ? srec_address_bytes(type) : 0;
  unsigned count = address_bytes + static_cast<unsigned>(size) + 1;
  char* p = out;
  *p++ = 'S';
  *p++ = static_cast<char>('0' + type);
  p = hex_put_byte(p, count);
  unsigned sum = count;
  // The address goes out high byte first, matching the order in which srec_decode shifts it in.
  for (unsigned i = address_bytes; i-- > 0;) {
    unsigned byte = (address >> (8 * i)) & 0xff;
    p = hex_put_byte(p, byte);
    sum += byte;
  }
  for (size_t i = 0; i < size; ++i) {
    p = hex_put_byte(p, data[i]);
    sum += data[i];
  }
  p = hex_put_byte(p, ~sum);
  *p++ = '\r';
  *p++ = '\n';
  return static_cast<size_t>(p - out);
}

static bool srec_emit_record(ofl_descriptor* descriptor, unsigned type, uint32_t address, const uint8_t* data,
                             size_t size) {
  // The longest record takes 2 characters for S and type, 2 for the count, 510 for the counted
  // bytes and 2 for the line end: 516 of the 520 here.
  char line[2 * 255 + 10];
  size_t length = srec_format_record(line, type, address, data, size);
  return ofl_write_bytes(line, length, descriptor) == static_cast<int64_t>(length);
}

static bool srec_write_text(ofl_descriptor* descriptor, const char* text) {
  size_t length = std::strlen(text);
  return ofl_write_bytes(text, length, descriptor) == static_cast<int64_t>(length);
}

// The block of symbol lines that a "symbolsrec" file begins with.
static bool srec_emit_symbols(ofl_descriptor* descriptor) {
  const char* file_name = descriptor->file_name ? descriptor->file_name : "";
  if (!srec_write_text(descriptor, "$$ ") || !srec_write_text(descriptor, file_name) ||
      !srec_write_text(descriptor, "\r\n"))
    return false;
  symbol_record** symbols = descriptor->output_symbols;
  for (uint32_t i = 0; symbols != nullptr && i < descriptor->symbol_count; ++i) {
    symbol_record* symbol = symbols[i];
    if (symbol == nullptr)
      break;
    // Local labels and debugging symbols are left out, so the file can list fewer symbols than
    // symbol_count.
    if (ofl_symbol_is_local_label(descriptor, symbol) || (symbol->attributes & sym_debugging) != 0)
      continue;
    const section_record* home = symbol->home_section;
    const section_record* output = home->output_target ? home->output_target : home;
    // Turns an offset within an input section into a load address: offset 0x10, placed at 0x200 in
    // an output section loaded at 0x8000, gives 0x8210. A section with no output target serves as
    // its own.
    uint32_t value = symbol->offset_value + home->output_place + output->load_address;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08lx", static_cast<unsigned long>(value));
    const char* shown = digits;
    while (shown[0] == '0' && shown[1] != '\0') ++shown;
    // The leading blanks matter: srec_scan_file recognises a symbol line by its first character
    // being a space.
    if (!srec_write_text(descriptor, "  ") || !srec_write_text(descriptor, symbol->symbol_name) ||
        !srec_write_text(descriptor, " $") || !srec_write_text(descriptor, shown) ||
        !srec_write_text(descriptor, "\r\n"))
      return false;
  }
  return srec_write_text(descriptor, "$$ \r\n");
}

// The data record type that can carry `address`.
static unsigned srec_type_for(uint32_t address) { return address <= 0xffff ? 1 : address <= 0xffffff ? 2 : 3; }

static bool srec_emit_file(ofl_descriptor* descriptor, bool with_symbols) {
  srec_private* data = srec_data(descriptor);
  if (with_symbols && descriptor->symbol_count != 0 && !srec_emit_symbols(descriptor))
    return false;

  const char* file_name = descriptor->file_name ? descriptor->file_name : "";
  size_t name_length = std::strlen(file_name);
  if (name_length > 40)
    name_length = 40;
  if (!srec_emit_record(descriptor, 0, 0, reinterpret_cast<const uint8_t*>(file_name), name_length))
    return false;

  unsigned type = data->record_type;
  unsigned octets = ofl_arch_octets_of(descriptor);
  // Keeps the address division in the loop below from dividing by zero.
  if (octets == 0)
    octets = 1;
  for (hex_data_chunk* chunk = data->chunks.head; chunk != nullptr; chunk = chunk->next) {
    // A length of 0 would never advance done, and the loop would not end.
    if (srec_record_length == 0)
      srec_record_length = 1;
    // The count byte holds at most 255 and includes address and checksum. For type 1 that leaves
    // 255 - 2 - 1 = 252 data bytes, for type 3 it leaves 250. The limited value stays in the
    // process-wide setting.
    if (srec_record_length > 253 - type)
      srec_record_length = 253 - type;
    for (uint32_t done = 0; done < chunk->size;) {
      uint32_t size = chunk->size - done;
      if (size > srec_record_length)
        size = srec_record_length;
      // Addresses advance in the architecture's units, not in bytes: with 2 octets per unit, 16
      // bytes written move the address by 8.
      if (!srec_emit_record(descriptor, type, chunk->address + done / octets, chunk->bytes + done, size))
        return false;
      done += size;
    }
  }

  // The end record must hold the whole start address, even when the data
  // itself fits narrower records.
  unsigned entry_type = srec_type_for(descriptor->entry_address);
  if (entry_type < type)
    entry_type = type;
  // Data types 1, 2 and 3 pair with end types 9, 8 and 7. Type 1 data with entry address 0x12345
  // raises the entry type to 2 and so ends with type 8.
  return srec_emit_record(descriptor, 10 - entry_type, descriptor->entry_address, nullptr, 0);
}

static bool srec_flush(ofl_descriptor* descriptor) { return srec_emit_file(descriptor, false); }
static bool symbolsrec_flush(ofl_descriptor* descriptor) { return srec_emit_file(descriptor, true); }

// ---- symbols ---------------------------------------------------------------------------

static int64_t srec_symbol_bound(ofl_descriptor* descriptor) {
  // One slot more than the symbols, for the null that srec_read_symbols puts at the end.
  return static_cast<int64_t>((descriptor->symbol_count + 1) * sizeof(symbol_record*));
}

static int64_t srec_read_symbols(ofl_descriptor* descriptor, symbol_record** array) {
  srec_private* data = srec_data(descriptor);
  uint32_t count = descriptor->symbol_count;
  // The symbol records are built once from the scanned list and kept in the private data, so
  // repeated calls hand out the same addresses.
  if (data->symbol_array == nullptr && count > 0) {
    auto* symbols = static_cast<symbol_record*>(ofl_pool_alloc_array_zeroed(descriptor, count, sizeof(symbol_record)));
    if (symbols == nullptr)
      return -1;
    symbol_record* symbol = symbols;
    for (srec_symbol_node* node = data->symbols_head; node != nullptr && symbol < symbols + count;
         node = node->next, ++symbol) {
      symbol->owner_file = descriptor;
      symbol->symbol_name = node->name;
      symbol->offset_value = node->value;
      symbol->attributes = sym_global;
      // The file gives plain addresses with no section, so each symbol belongs to the absolute
      // section and its value is the address itself.
      symbol->home_section = &ofl_abs_section;
      symbol->client_data = nullptr;
    }
    data->symbol_array = symbols;
  }
  for (uint32_t i = 0; i < count; ++i) array[i] = &data->symbol_array[i];
  array[count] = nullptr;
  return count;
}

static void srec_show_symbol(ofl_descriptor* descriptor, FILE* out, symbol_record* symbol, int how) {
  if (how == 0) {
    std::fprintf(out, "%s", symbol->symbol_name);
    return;
  }
  ofl_print_symbol_flags(descriptor, out, symbol);
  std::fprintf(out, " %-5s %s", symbol->home_section->section_name, symbol->symbol_name);
}

// ---- vectors ---------------------------------------------------------------------------

// The two S-record vectors differ only in name, recogniser and writer.
static constexpr target_vector srec_family_vector(const char* name, recognise_fn recognise, format_op_fn flush) {
  return {
      TEXT_FORMAT_VECTOR_HEAD(name, family_srec, 0x1bf, 0x177),
      .recognise_format = OBJECT_KIND_ONLY(recognise_fn, stub_not_this_format, recognise),
      .initialise_format =
          OBJECT_AND_ARCHIVE(format_op_fn, stub_unsupported_false, srec_init_object, archive_init_output),
      .flush_format = OBJECT_AND_ARCHIVE(format_op_fn, stub_unsupported_false, flush, archive_flush),
      .read_section_bytes = srec_read_section_bytes,
      .symbol_table_bound = srec_symbol_bound,
      .read_symbol_table = srec_read_symbols,
      .print_symbol = srec_show_symbol,
      .set_architecture = hex_select_architecture,
      .write_section_bytes = srec_write_section_bytes,
      .relocated_section_bytes = ofl_generic_get_relocated_section_contents,
      .relax_one_section = relax_nothing,
      GENERIC_LINK_SLOTS,
  };
}

// constinit makes the build fail unless the vector is a compile-time constant, so it is ready
// before any dynamic initialiser runs.
constinit const target_vector srec_vector = srec_family_vector("srec", srec_recognise, srec_flush);
constinit const target_vector symbolsrec_vector =
    srec_family_vector("symbolsrec", symbolsrec_recognise, symbolsrec_flush);
