// Intel hex reading and writing.
#include "ofl/ihex.h"

#include "ofl/descriptor.h"
#include "ofl/errors.h"
#include "ofl/io.h"
#include "ofl/reloc.h"
#include "ofl/sections.h"
#include "ofl/arch.h"
#include "ofl/targets.h"

// Reads and writes Intel hex, where each text line carries a length, a 16-bit address, a type,
// data and a checksum. Recognition checks the first record's head and then scans the file,
// checking records and creating a section for each unbroken run of data, but keeping only the file
// position where the run starts. The bytes are decoded from that position on the first read of the
// section. In the other direction, section writes only collect chunks in the private data, and the
// flush operation turns them into records in address order. The scan and the later decoding depend
// on each other: a section must cover nothing but consecutive data records.
static ihex_private* ihex_data(ofl_descriptor* descriptor) {
  return static_cast<ihex_private*>(descriptor->private_data);
}

static bool ihex_init_object(ofl_descriptor* descriptor) {
  // Serves both recognition and new output files. The zeroed block gives an empty chunk list,
  // which insertion relies on.
  auto* data = static_cast<ihex_private*>(ofl_pool_alloc_zeroed(descriptor, sizeof(ihex_private)));
  if (data == nullptr)
    return false;
  descriptor->private_data = data;
  return true;
}

// ---- scanning ----------------------------------------------------------------------

namespace {

struct ihex_scanner {
  ofl_descriptor* descriptor;
  text_source source;
  unsigned line;
};

bool ihex_report_bad_char(ihex_scanner& s, int c) {
  char text[8];
  hex_char_text(c, text);
  // The descriptor for %B has to come first among the arguments, before the line and the text.
  ofl_current_error_reporter()(ofl_msg("%B:%d: unexpected character `%s' in Intel Hex file"), s.descriptor,
                               static_cast<int>(s.line), text);
  ofl_set_error(fault_bad_argument);
  return false;
}

// The message must take the descriptor first and then the unsigned line number. Answering false
// lets callers return the call directly.
bool ihex_bad_record(ihex_scanner& s, const char* message) {
  ofl_current_error_reporter()(message, s.descriptor, s.line);
  ofl_set_error(fault_bad_argument);
  return false;
}

// Reads `count` characters that must all be hexadecimal digits.
bool ihex_read_digits(ihex_scanner& s, char* out, size_t count) {
  // A short read is not reported here; the error the source left behind stands.
  if (!text_source_read(&s.source, out, count))
    return false;
  for (size_t i = 0; i < count; ++i)
    if (!char_is_hex_digit(out[i]))
      return ihex_report_bad_char(s, static_cast<unsigned char>(out[i]));
  return true;
}

// Four digits with the high byte first: "1234" gives 0x12 << 8 | 0x34 = 0x1234.
unsigned ihex_word(const char* p) { return hex_pair_value(p) << 8 | hex_pair_value(p + 2); }

// Makes one pass over the whole file, creating sections as data appears. A false answer leaves the
// sections made so far in place, and the guard in the recogniser removes them.
bool ihex_scan_file(ofl_descriptor* descriptor) {
  ihex_scanner s{};
  s.descriptor = descriptor;
  s.line = 1;
  if (!text_source_start(&s.source, descriptor, 0))
    return false;
  uint32_t start = 0, segment_base = 0, linear_base = 0;
  section_record* current = nullptr;
  for (;;) {
    int c = text_source_get(&s.source);
    if (c < 0) {
      // A file may end without an end record, but only a genuine end of file is accepted; other
      // read errors fail the scan.
      if (s.source.host_failed || ofl_last_error() != fault_short_file)
        return false;
      break;
    }
    // Carriage returns are skipped and lines are counted at the newline, so both line-ending
    // styles give the same numbers.
    if (c == '\r')
      continue;
    if (c == '\n') {
      ++s.line;
      continue;
    }
    if (c != ':')
      return ihex_report_bad_char(s, c);

    // The source has already moved past the colon, so one is taken off. This becomes the section's
    // data offset, and decoding expects to start on the colon.
    int64_t position = s.source.position - 1;
    char head[8];
    if (!ihex_read_digits(s, head, 8))
      return false;
    unsigned length = hex_pair_value(head);
    unsigned address = ihex_word(head + 2);
    unsigned type = hex_pair_value(head + 6);
    // The length is one byte, so at most 255 data bytes follow, each as two digits, plus two
    // digits of checksum.
    char body[2 * 255 + 2];
    if (!ihex_read_digits(s, body, 2 * length + 2))
      return false;

    // All bytes including the checksum must add up to 0 modulo 256. For length 2, address 0x0100,
    // type 0 and data 12 34 the sum is 2 + 1 + 0 + 0 + 0x12 + 0x34 = 0x49, so the checksum must be
    // 0xB7.
    unsigned sum = length + (address >> 8) + (address & 0xff) + type;
    for (unsigned i = 0; i < length; ++i) sum += hex_pair_value(body + 2 * i);
    unsigned expected = -sum & 0xff, found = hex_pair_value(body + 2 * length);
    if (expected != found) {
      ofl_current_error_reporter()(ofl_msg("%B:%u: bad checksum in Intel Hex file (expected %u, found %u)"), descriptor,
                                   s.line, expected, found);
      ofl_set_error(fault_bad_argument);
      return false;
    }

    switch (type) {
      case 0: {
        uint32_t where = linear_base + segment_base + address;
        // A record that starts exactly where the current section ends extends it: after 16 bytes
        // at 0x100, one at 0x110 joins, while one at 0x120 opens a new section. An empty record
        // never opens a section.
        if (current != nullptr && current->run_address + current->byte_size == where) {
          current->byte_size += length;
        } else if (length != 0) {
          current = hex_new_data_section(descriptor, where, length, position);
          if (current == nullptr)
            return false;
        }
        break;
      }
      case 1:
        // An earlier start address record takes precedence over the address in the end record.
        // Anything after the end record is ignored.
        if (start == 0)
          start = address;
        descriptor->entry_address = start;
        return true;
      case 2:
        if (length != 2)
          return ihex_bad_record(s, ofl_msg("%B:%u: bad extended address record length in Intel Hex file"));
        // The word counts 16-byte paragraphs: 0x1000 gives a base of 0x10000.
        segment_base = static_cast<uint32_t>(ihex_word(body)) << 4;
        // Ends the current section even if the next data follows on in address, because the
        // decoder refuses a non-data record inside a section. The other non-data cases below do
        // the same.
        current = nullptr;
        break;
      case 3:
        if (length != 4)
          return ihex_bad_record(s, ofl_msg("%B:%u: bad extended start address length in Intel Hex file"));
        // Segment and offset words: starting from 0, 0x1000 and 0x0200 give 0x10200.
        start += (static_cast<uint32_t>(ihex_word(body)) << 4) + ihex_word(body + 4);
        current = nullptr;
        break;
      case 4:
        if (length != 2)
          return ihex_bad_record(s, ofl_msg("%B:%u: bad extended linear address record length in Intel Hex file"));
        // The word is the upper half of the address: 0x0800 gives 0x08000000. It is added to the
        // segment base, not put in its place.
        linear_base = static_cast<uint32_t>(ihex_word(body)) << 16;
        current = nullptr;
        break;
      case 5:
        // Four bytes hold a complete address and replace the start; two bytes hold only an upper
        // half and are added to it.
        if (length == 4)
          start = static_cast<uint32_t>(ihex_word(body)) << 16 | ihex_word(body + 4);
        else if (length == 2)
          start += static_cast<uint32_t>(ihex_word(body)) << 16;
        else
          return ihex_bad_record(s, ofl_msg("%B:%u: bad extended linear start address length in Intel Hex file"));
        current = nullptr;
        break;
      default:
        ofl_current_error_reporter()(ofl_msg("%B:%u: unrecognized ihex type %u in Intel Hex file"), descriptor, s.line,
                                     type);
        ofl_set_error(fault_bad_argument);
        return false;
    }
  }
  // Reached when the input ended without an end record.
  descriptor->entry_address = start;
  return true;
}

}  // namespace

static const target_vector* ihex_recognise(ofl_descriptor* descriptor) {
  if (ofl_seek_to(descriptor, 0, 0) != 0)
    return nullptr;
  // Room for the colon and the eight digits of length, address and type.
  char head[9];
  if (ofl_read_bytes(head, 9, descriptor) != 9) {
    // A file too short for one record head is merely another format. Left as a short-file error,
    // it would stop the search through the target list.
    if (ofl_last_error() == fault_short_file)
      ofl_set_error(fault_bad_format);
    return nullptr;
  }
  bool plausible = head[0] == ':';
  for (int i = 1; i < 9 && plausible; ++i) plausible = char_is_hex_digit(head[i]);
  // The type digits sit at 7 and 8, after the colon, length and address; the scan handles types 0
  // to 5.
  if (!plausible || hex_pair_value(head + 7) >= 6) {
    ofl_set_error(fault_bad_format);
    return nullptr;
  }
  hex_recognition guard(descriptor);
  if (!guard.saved() || !ihex_init_object(descriptor))
    return nullptr;
  // The private data is the first pool block made under the guard, so undoing releases it and
  // everything allocated later.
  guard.mark(descriptor->private_data);
  // A bad record found here leaves fault_bad_argument, which ends a search through the target list
  // instead of passing on to the next vector.
  if (!ihex_scan_file(descriptor))
    return nullptr;
  guard.commit();
  return descriptor->target;
}

// ---- reading section bytes -----------------------------------------------------------

static bool ihex_load_section(ofl_descriptor* descriptor, section_record* section) {
  auto* bytes = static_cast<uint8_t*>(ofl_pool_alloc(descriptor, section->byte_size));
  if (bytes == nullptr)
    return false;
  text_source source;
  // Decoding starts at the colon of the section's first record, as the scan stored it.
  if (!text_source_start(&source, descriptor, section->data_offset))
    return false;
  uint32_t stored = 0;
  while (stored < section->byte_size) {
    int c = text_source_get(&source);
    if (c < 0) {
      ofl_current_error_reporter()(ofl_msg("%B: bad section length in ihex_read_section"), descriptor);
      ofl_set_error(fault_bad_argument);
      return false;
    }
    if (c == '\r' || c == '\n')
      continue;
    if (c != ':')
      ofl_report_assertion(__FILE__, __LINE__);
    char head[8];
    if (!text_source_read(&source, head, 8))
      return false;
    unsigned length = hex_pair_value(head);
    // The scan closes a section at every non-data record, so another type here means that the file
    // and the section no longer agree.
    if (hex_pair_value(head + 6) != 0) {
      ofl_current_error_reporter()(ofl_msg("%B: internal error in ihex_read_section"), descriptor);
      ofl_set_error(fault_bad_argument);
      return false;
    }
    char body[2 * 255];
    if (!text_source_read(&source, body, 2 * length))
      return false;
    // The file may have changed since the scan: never store past the size.
    for (unsigned i = 0; i < length && stored < section->byte_size; ++i)
      bytes[stored++] = static_cast<uint8_t>(hex_pair_value(body + 2 * i));
    // Steps over the checksum, which the scan has already verified. After the last needed byte
    // there is no reason to read on.
    if (stored < section->byte_size && !text_source_read(&source, body, 2))
      return false;
  }
  // Set only once all bytes are stored, so a failed load leaves it null and the next read tries
  // again.
  section->format_private = bytes;
  return true;
}

static bool ihex_read_section_bytes(ofl_descriptor* descriptor, section_record* section, void* buffer, int64_t offset,
                                    uint32_t count) {
  return hex_read_parsed_section(descriptor, section, buffer, offset, count, ihex_load_section);
}

// ---- writing -------------------------------------------------------------------------

static bool ihex_write_section_bytes(ofl_descriptor* descriptor, section_record* section, const void* buffer,
                                     int64_t offset, uint32_t count) {
  bool failed;
  // Nothing reaches the file yet. The result is ignored because null also stands for a write that
  // was deliberately dropped; only `failed` reports an error.
  hex_keep_written_bytes(descriptor, &ihex_data(descriptor)->chunks, section, buffer, static_cast<uint64_t>(offset),
                         count, &failed);
  return !failed;
}

static bool ihex_emit_record(ofl_descriptor* descriptor, unsigned length, unsigned address, unsigned type,
                             const uint8_t* data) {
  // The 13 fixed characters are the colon, eight digits of head, two of checksum, and the carriage
  // return and newline.
  char line[13 + 2 * 255];
  char* p = line;
  *p++ = ':';
  p = hex_put_byte(p, length);
  p = hex_put_byte(p, address >> 8);
  p = hex_put_byte(p, address);
  p = hex_put_byte(p, type);
  unsigned sum = length + (address >> 8 & 0xff) + (address & 0xff) + type;
  for (unsigned i = 0; i < length; ++i) {
    p = hex_put_byte(p, data[i]);
    sum += data[i];
  }
  // Only the low byte of the negated sum is written. The end record sums to 1 and so gets FF:
  // ":00000001FF".
  p = hex_put_byte(p, -sum);
  *p++ = '\r';
  *p++ = '\n';
  size_t size = static_cast<size_t>(p - line);
  // A partial write counts as a failure.
  return ofl_write_bytes(line, size, descriptor) == static_cast<int64_t>(size);
}

static bool ihex_write_file(ofl_descriptor* descriptor) {
  // Both bases start at 0, as they do in the scan, so data below 0x10000 needs no base record.
  uint32_t segment_base = 0, linear_base = 0;
  for (hex_data_chunk* chunk = ihex_data(descriptor)->chunks.head; chunk != nullptr; chunk = chunk->next) {
    uint32_t where = chunk->address;
    const uint8_t* bytes = chunk->bytes;
    for (uint32_t left = chunk->size; left > 0;) {
      uint32_t base = segment_base + linear_base;
      // A new base when the data lies outside the current 64 KiB window (below
      // it only when written sections overlap).
      if (where < base || where - base > 0xffff) {
        // Addresses up to 0xfffff are reached with a segment record, higher ones with a linear
        // record.
        if (where <= 0xfffff) {
          // Readers add the two bases together, so the one not in use has to be reset to zero in
          // the file first.
          if (linear_base != 0) {
            const uint8_t zero[2] = {0, 0};
            if (!ihex_emit_record(descriptor, 2, 0, 4, zero))
              return false;
            linear_base = 0;
          }
          // For 0x12345 the base is 0x10000, written as bytes 10 00; the scan turns 0x1000 << 4
          // back into 0x10000, and the record address is 0x2345.
          segment_base = where & 0xf0000;
          const uint8_t segment[2] = {static_cast<uint8_t>(segment_base >> 12), 0};
          if (!ihex_emit_record(descriptor, 2, 0, 2, segment))
            return false;
        } else {
          if (segment_base != 0) {
            const uint8_t zero[2] = {0, 0};
            if (!ihex_emit_record(descriptor, 2, 0, 2, zero))
              return false;
            segment_base = 0;
          }
          // For 0x08001234 the base is 0x08000000, written as bytes 08 00, and the record address
          // is 0x1234.
          linear_base = where & 0xffff0000;
          const uint8_t linear[2] = {static_cast<uint8_t>(linear_base >> 24), static_cast<uint8_t>(linear_base >> 16)};
          if (!ihex_emit_record(descriptor, 2, 0, 4, linear))
            return false;
        }
        base = segment_base + linear_base;
      }
      uint32_t record_address = where - base;
      uint32_t size = left < 16 ? left : 16;
      // Keeps a record from running past its 64 KiB window. At 0xfff8 with 16 bytes wanted the
      // size becomes 8, and the next round finds the address outside the window and writes a new
      // base.
      if (record_address + size > 0xffff)
        size = 0x10000 - record_address;
      if (!ihex_emit_record(descriptor, size, record_address, 0, bytes))
        return false;
      where += size;
      bytes += size;
      left -= size;
    }
  }
  uint32_t entry = descriptor->entry_address;
  // A zero entry address counts as none, so no start record is written.
  if (entry != 0) {
    if (entry <= 0xfffff) {
      // Segment and offset form: 0x12345 becomes 10 00 23 45, which the scan reads back as (0x1000
      // << 4) + 0x2345.
      const uint8_t start[4] = {static_cast<uint8_t>((entry & 0xf0000) >> 12), 0, static_cast<uint8_t>(entry >> 8),
                                static_cast<uint8_t>(entry)};
      if (!ihex_emit_record(descriptor, 4, 0, 3, start))
        return false;
    } else {
      const uint8_t start[4] = {static_cast<uint8_t>(entry >> 24), static_cast<uint8_t>(entry >> 16),
                                static_cast<uint8_t>(entry >> 8), static_cast<uint8_t>(entry)};
      if (!ihex_emit_record(descriptor, 4, 0, 5, start))
        return false;
    }
  }
  // The end record closes the file even when no data was kept. Its length is 0, so the null data
  // pointer is never read.
  return ihex_emit_record(descriptor, 0, 0, 1, nullptr);
}

static bool ihex_set_architecture(ofl_descriptor* descriptor, uint32_t family, uint32_t machine) {
  // Family 0 is accepted even if the default selection refuses it; other families depend on that
  // selection.
  return ofl_default_arch_select(descriptor, family, machine) || family == 0;
}

// ---- vector ----------------------------------------------------------------------------

const target_vector ihex_vector = {
    TEXT_FORMAT_VECTOR_HEAD("ihex", family_ihex, 0x0, 0x103),
    .recognise_format = OBJECT_KIND_ONLY(recognise_fn, stub_not_this_format, ihex_recognise),
    .initialise_format =
        OBJECT_AND_ARCHIVE(format_op_fn, stub_unsupported_false, ihex_init_object, archive_init_output),
    .flush_format = OBJECT_AND_ARCHIVE(format_op_fn, stub_unsupported_false, ihex_write_file, archive_flush),
    .read_section_bytes = ihex_read_section_bytes,
    .symbol_summary = stub_nothing<symbol_summary_fn>,
    .set_architecture = ihex_set_architecture,
    .write_section_bytes = ihex_write_section_bytes,
    .relocated_section_bytes = ofl_generic_get_relocated_section_contents,
    .relax_one_section = relax_nothing,
    GENERIC_LINK_SLOTS,
};
