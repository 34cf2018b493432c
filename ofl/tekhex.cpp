// Tektronix extended hex reading and writing.
#include "ofl/tekhex.h"

#include <cstdio>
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

// Turns Tektronix extended hex text into sections, symbols and a sparse memory image, and writes
// such an image back as text. Contents live in 8 KiB chunks found by address, split into pieces
// made on demand, with a flag per byte; section reads and writes both reach them through
// tekhex_move_bytes. Recognising a file parses it whole, so later requests for bytes and symbols
// are answered from memory. For output, section writes fill the chunks first, then
// tekhex_write_object_contents emits data, section ranges, symbols and a closing record.
// tekhex_init_object must run first, since the shared state hangs off the descriptor's private
// data.
struct tekhex_symbol {
  symbol_record symbol;
  // The symbol read just before this one, so the list runs from newest to oldest; null ends it.
  tekhex_symbol* previous;
};

static tekhex_private* tekhex_data(ofl_descriptor* descriptor) {
  return static_cast<tekhex_private*>(descriptor->private_data);
}

static bool tekhex_init_object(ofl_descriptor* descriptor) {
  // Zeroed memory is the valid empty state: no index, no chunks and no symbols. The lookups below
  // rely on those nulls.
  auto* data = static_cast<tekhex_private*>(ofl_pool_alloc_zeroed(descriptor, sizeof(tekhex_private)));
  if (data == nullptr)
    return false;
  descriptor->private_data = data;
  return true;
}

// ---- chunks ------------------------------------------------------------------------

// The chunk that holds `address`; made (zeroed, at the head of the list) when
// `make` is set and there is none. None when it is missing or the pool failed.
static tekhex_chunk* tekhex_find_chunk(ofl_descriptor* descriptor, uint32_t address, bool make) {
  tekhex_private* data = tekhex_data(descriptor);
  // The index is a two-level table made on first use, so a descriptor without contents pays
  // nothing for it. A lookup with `make` clear stops at the first missing level and allocates
  // nothing.
  if (data->index == nullptr) {
    if (!make)
      return nullptr;
    data->index = static_cast<tekhex_chunk***>(ofl_pool_alloc_zeroed(descriptor, 1024 * sizeof(tekhex_chunk**)));
    if (data->index == nullptr)
      return nullptr;
  }
  // The 32 address bits split into 10 for the index, 9 for the second table and 13 within the
  // chunk. For 0x00402010 that gives index 1, slot 1 and offset 0x10, in the chunk based at
  // 0x00402000. The references let a new table or chunk be stored straight into its place.
  tekhex_chunk**& table = data->index[address >> 22];
  if (table == nullptr) {
    if (!make)
      return nullptr;
    table = static_cast<tekhex_chunk**>(ofl_pool_alloc_zeroed(descriptor, 512 * sizeof(tekhex_chunk*)));
    if (table == nullptr)
      return nullptr;
  }
  tekhex_chunk*& slot = table[(address >> 13) & 511];
  if (slot != nullptr || !make)
    return slot;
  auto* chunk = static_cast<tekhex_chunk*>(ofl_pool_alloc_zeroed(descriptor, sizeof(tekhex_chunk)));
  if (chunk == nullptr)
    return nullptr;
  chunk->base = address & ~uint32_t{0x1fff};
  // The list is what the writer walks, while the index serves lookups; a chunk has to be in both
  // or its bytes would be found but not written out.
  chunk->next = data->chunks;
  data->chunks = chunk;
  slot = chunk;
  return chunk;
}

// The piece of `chunk` that holds the byte at `within`, made when `make` is
// set; none when it is missing or the pool failed.
static tekhex_piece* tekhex_find_piece(ofl_descriptor* descriptor, tekhex_chunk* chunk, uint32_t within, bool make) {
  tekhex_piece*& piece = chunk->pieces[within / TEKHEX_PIECE_BYTES];
  if (piece == nullptr && make)
    piece = static_cast<tekhex_piece*>(ofl_pool_alloc_zeroed(descriptor, sizeof(tekhex_piece)));
  return piece;
}

// Stores one byte and sets its flag to `given`.
static void tekhex_store_byte(tekhex_piece* piece, uint32_t within, uint8_t byte, bool given) {
  unsigned at = within % TEKHEX_PIECE_BYTES;
  piece->bytes[at] = byte;
  // Flags are packed 32 to a word, so byte 37 of a piece is bit 5 of word 1. The writer tests a
  // whole word at once to decide on a 32-byte record.
  uint32_t bit = uint32_t{1} << (at % 32);
  piece->set[at / 32] = given ? piece->set[at / 32] | bit : piece->set[at / 32] & ~bit;
}

enum class tekhex_direction { to_chunks, from_chunks };

// Moves bytes between a buffer and the chunks, a piece's worth at a time.
// Reading never makes chunks: a byte that no chunk holds reads as 0. Writing
// zeros where no piece is makes none: they would be stored with their flags
// clear, which is what a missing piece reads as.
static bool tekhex_move_bytes(ofl_descriptor* descriptor, const section_record* section, uint8_t* buffer,
                              uint64_t offset, uint64_t count, tekhex_direction direction) {
  static const uint8_t zeros[TEKHEX_PIECE_BYTES] = {};
  // Chunks are keyed by absolute address, so the section's run address is added here. Sections
  // that overlap in memory therefore share the same bytes.
  uint32_t address = static_cast<uint32_t>(section->run_address + offset);
  bool writing = direction == tekhex_direction::to_chunks;
  while (count > 0) {
    uint32_t within = address & 0x1fff;
    // The step ends at the next piece boundary or at the end of the request, whichever is nearer.
    // This keeps each pass inside one piece and keeps the comparison with `zeros` within that
    // array.
    uint64_t span = TEKHEX_PIECE_BYTES - within % TEKHEX_PIECE_BYTES;
    if (span > count)
      span = count;
    // A write makes the chunk even when the bytes turn out to be zeros; a read passes false and
    // accepts a null result.
    tekhex_chunk* chunk = tekhex_find_chunk(descriptor, address, writing);
    if (writing && chunk == nullptr)
      return false;
    tekhex_piece* piece = chunk == nullptr ? nullptr : tekhex_find_piece(descriptor, chunk, within, false);
    if (writing) {
      if (piece == nullptr && std::memcmp(buffer, zeros, span) != 0) {
        piece = tekhex_find_piece(descriptor, chunk, within, true);
        if (piece == nullptr)
          return false;
      }
      // Once a piece exists, zeros must be stored too, as they may replace earlier nonzero bytes.
      // Their flags are cleared, which keeps the rule that a byte with a clear flag holds 0.
      if (piece != nullptr)
        for (uint64_t i = 0; i < span; ++i) tekhex_store_byte(piece, within + i, buffer[i], buffer[i] != 0);
    } else if (piece == nullptr) {
      std::memset(buffer, 0, span);
    } else {
      for (uint64_t i = 0; i < span; ++i) {
        unsigned at = (within + i) % TEKHEX_PIECE_BYTES;
        buffer[i] = piece->set[at / 32] >> (at % 32) & 1 ? piece->bytes[at] : 0;
      }
    }
    buffer += span;
    count -= span;
    address += static_cast<uint32_t>(span);
  }
  return true;
}

static bool tekhex_takes_part(const section_record* section) {
  return (section->attributes & (sec_alloc | sec_load)) != 0;
}

static bool tekhex_read_section_bytes(ofl_descriptor* descriptor, section_record* section, void* buffer, int64_t offset,
                                      uint32_t count) {
  if (!tekhex_takes_part(section))
    return false;
  if (!hex_section_range_ok(section, offset, count))
    return false;
  return tekhex_move_bytes(descriptor, section, static_cast<uint8_t*>(buffer), static_cast<uint64_t>(offset), count,
                           tekhex_direction::from_chunks);
}

static bool tekhex_write_section_bytes(ofl_descriptor* descriptor, section_record* section, const void* buffer,
                                       int64_t offset, uint32_t count) {
  if (!tekhex_takes_part(section))
    return false;
  // Until output has started, each call repeats this pass, and chunks that already exist are
  // simply found again. New chunks go to the head of the list, so those made here in ascending
  // order are later written from the highest address down.
  if (!descriptor->output_started) {
    // Make every chunk that a loaded section touches, in ascending order.
    for (section_record* s = descriptor->first_section; s != nullptr; s = s->next_section) {
      if ((s->attributes & sec_load) == 0 || s->byte_size == 0)
        continue;
      // The end is computed in 64 bits so that a section reaching the top of the 32-bit space does
      // not wrap to a small number and end the loop early. With start 0x1ff0 and size 0x20 the end
      // is 0x2010, so the chunks at 0 and 0x2000 are made.
      uint64_t end = static_cast<uint64_t>(s->run_address) + s->byte_size;
      for (uint64_t at = s->run_address & ~uint32_t{0x1fff}; at < end; at += 0x2000)
        if (tekhex_find_chunk(descriptor, static_cast<uint32_t>(at), true) == nullptr)
          return false;
    }
  }
  // The const_cast serves the shared signature; in the to_chunks direction the buffer is read and
  // not modified.
  return tekhex_move_bytes(descriptor, section, static_cast<uint8_t*>(const_cast<void*>(buffer)),
                           static_cast<uint64_t>(offset), count, tekhex_direction::to_chunks);
}

// ---- reading -----------------------------------------------------------------------

namespace {

// A cursor over a NUL-terminated record body.
struct tekhex_body {
  // The next unread character. The parsers advance it as they go and do not put it back on
  // failure, so a failed record cannot be retried from the same cursor.
  const char* at;
  const char* end;
};

// A count character: 1 to 15, "0" meaning 16; 0 when it is no hex digit.
unsigned tekhex_count(tekhex_body& body) {
  if (body.at == body.end || !char_is_hex_digit(*body.at))
    return 0;
  unsigned count = static_cast<unsigned>(hex_digit_value(*body.at++));
  return count == 0 ? 16 : count;
}

bool tekhex_number(tekhex_body& body, uint32_t* value) {
  unsigned count = tekhex_count(body);
  // Checking the digits against what is left of the body up front lets the loop read without
  // testing for the end each time.
  if (count == 0 || static_cast<size_t>(body.end - body.at) < count)
    return false;
  uint32_t result = 0;
  for (unsigned i = 0; i < count; ++i, ++body.at) {
    if (!char_is_hex_digit(*body.at))
      return false;
    // A number may have up to 16 digits, but the shift keeps the low 32 bits. The text "31A0" has
    // count 3 and gives 0x1A0.
    result = result << 4 | static_cast<uint32_t>(hex_digit_value(*body.at));
  }
  *value = result;
  return true;
}

// A name copied into the pool.
char* tekhex_name(ofl_descriptor* descriptor, tekhex_body& body) {
  unsigned length = tekhex_count(body);
  // The count limits a name to 1 to 16 characters. Null stands for a malformed name as well as for
  // a failed copy, and the callers treat both as a failed record.
  if (length == 0 || static_cast<size_t>(body.end - body.at) < length)
    return nullptr;
  char* name = ofl_pool_copy_text(descriptor, body.at, length);
  body.at += length;
  return name;
}

bool tekhex_decode_data(ofl_descriptor* descriptor, tekhex_body& body) {
  uint32_t address;
  if (!tekhex_number(body, &address))
    return false;
  // After the load address come pairs of digits, one byte each at rising addresses. A leftover
  // single digit fails the record, though bytes before it are already stored.
  for (; body.at != body.end; ++address) {
    if (body.end - body.at < 2 || !char_is_hex_digit(body.at[0]) || !char_is_hex_digit(body.at[1]))
      return false;
    tekhex_chunk* chunk = tekhex_find_chunk(descriptor, address, true);
    tekhex_piece* piece = chunk == nullptr ? nullptr : tekhex_find_piece(descriptor, chunk, address & 0x1fff, true);
    if (piece == nullptr)
      return false;
    // The flag is set even for a zero byte, because the file gave it explicitly. This differs from
    // section writes, where zeros leave the flag clear.
    tekhex_store_byte(piece, address & 0x1fff, static_cast<uint8_t>(hex_pair_value(body.at)), true);
    body.at += 2;
  }
  return true;
}

bool tekhex_decode_symbols(ofl_descriptor* descriptor, tekhex_body& body) {
  char* name = tekhex_name(descriptor, body);
  if (name == nullptr)
    return false;
  // Absolute symbols name the absolute section, which is no section of ours.
  section_record* section = std::strcmp(name, "*ABS*") == 0 ? &ofl_abs_section : ofl_section_by_name(descriptor, name);
  // Several records may name the same section, so one is created only when the lookup finds none.
  // A section can thus appear through its symbols before its range is known.
  if (section == nullptr)
    section = ofl_create_section(descriptor, name);
  if (section == nullptr)
    return false;
  // One record can mix a range and several symbols; each entry starts with a type digit that tells
  // how to parse what follows.
  while (body.at != body.end) {
    char entry = *body.at++;
    if (entry == '1') {
      uint32_t start, end;
      if (!tekhex_number(body, &start) || !tekhex_number(body, &end))
        return false;
      if (section->owner_file != descriptor)
        return false;  // the absolute section has no range
      section->run_address = start;
      // The end address is exclusive: start 0x1000 and end 0x1040 give 0x40 bytes.
      section->byte_size = end - start;
      section->attributes = sec_alloc | sec_load | sec_has_contents;
    } else if (entry >= '0' && entry <= '8' && entry != '5') {
      auto* symbol = static_cast<tekhex_symbol*>(ofl_pool_alloc_zeroed(descriptor, sizeof(tekhex_symbol)));
      if (symbol == nullptr)
        return false;
      tekhex_private* data = tekhex_data(descriptor);
      ++descriptor->symbol_count;
      descriptor->file_flags |= file_has_symbols;
      // The symbol is linked and counted before its name and value are parsed. A failure after
      // this point leaves a partly filled entry, so the caller has to give up the whole read.
      symbol->previous = data->symbols;
      data->symbols = symbol;
      symbol->symbol.owner_file = descriptor;
      symbol->symbol.symbol_name = tekhex_name(descriptor, body);
      if (symbol->symbol.symbol_name == nullptr)
        return false;
      symbol->symbol.home_section = section;
      // Digits up to 4 mark global symbols and 6 to 8 local ones; 1 was taken above as a range and
      // 5 is refused.
      symbol->symbol.attributes = entry <= '4' ? sym_global : sym_local;
      uint32_t value;
      if (!tekhex_number(body, &value))
        return false;
      // The file holds absolute values while symbol records hold offsets: 0x1010 in a section at
      // 0x1000 becomes 0x10. The range is used as it stands now, so it must come before the
      // symbols, which is the order the writer keeps.
      symbol->symbol.offset_value = value - section->run_address;
    } else {
      return false;
    }
  }
  return true;
}

bool tekhex_read_file(ofl_descriptor* descriptor) {
  text_source source;
  if (!text_source_start(&source, descriptor, 0))
    return false;
  for (;;) {
    int c;
    // Line ends and other characters between records are skipped here, and running out of input
    // while looking for the next '%' is the normal end of the file.
    do c = text_source_get(&source);
    while (c >= 0 && c != '%');
    if (c < 0)
      return true;
    // Two length digits, the type and two checksum characters follow the '%'.
    char head[5];
    if (!text_source_read(&source, head, 5))
      return false;
    // A '%' without a hex length ends the reading successfully, keeping the records read so far.
    if (!char_is_hex_digit(head[0]) || !char_is_hex_digit(head[1]))
      return true;
    unsigned length = hex_pair_value(head);
    // The length counts these five characters as well as the body, but not the '%'. The largest,
    // 0xFF, leaves a body of 250, which fits `text` with its terminator.
    if (length < 5 || length - 5 >= 255)
      return false;
    char text[256];
    size_t body_length = length - 5;
    if (!text_source_read(&source, text, body_length))
      return false;
    text[body_length] = '\0';
    tekhex_body body{text, text + body_length};
    bool ok = true;
    // Types other than data and symbols leave `ok` true and are passed over, among them the
    // closing record of type 8.
    if (head[2] == '6')
      ok = tekhex_decode_data(descriptor, body);
    else if (head[2] == '3')
      ok = tekhex_decode_symbols(descriptor, body);
    if (!ok)
      return false;
  }
}

}  // namespace

static const target_vector* tekhex_recognise(ofl_descriptor* descriptor) {
  char head[4];
  // The four characters are the '%', the length and the type, a cheap test that turns most other
  // files away before anything is allocated.
  if (ofl_seek_to(descriptor, 0, 0) != 0 || ofl_read_bytes(head, 4, descriptor) != 4)
    return nullptr;
  if (head[0] != '%' || !char_is_hex_digit(head[1]) || !char_is_hex_digit(head[2]) || !char_is_hex_digit(head[3]))
    return nullptr;
  hex_recognition guard(descriptor);
  if (!guard.saved() || !tekhex_init_object(descriptor))
    return nullptr;
  // The guard is told of the new private data before parsing starts, and is committed once the
  // whole file has been read; the failure paths in between return without committing.
  guard.mark(descriptor->private_data);
  // A file that is not ours fails quietly: the probe's "wrong format" stands.
  ofl_fault error = ofl_last_error();
  if (!tekhex_read_file(descriptor)) {
    ofl_set_error(error);
    return nullptr;
  }
  guard.commit();
  return descriptor->target;
}

// ---- writing -------------------------------------------------------------------------

namespace {

struct tekhex_line {
  char text[256];
  size_t length;
};

void tekhex_put(tekhex_line& line, char c) {
  // Characters beyond the buffer are dropped. The longest body built here is a data record of at
  // most 9 address characters and 64 digits, well inside both the buffer and the two-digit length.
  if (line.length < sizeof line.text)
    line.text[line.length++] = c;
}

void tekhex_put_number(tekhex_line& line, uint32_t value) {
  // Starting at one digit makes zero come out as "10": count 1, digit 0. The limit of 8 also keeps
  // the shift below 32 bits, where it would be undefined. 0x1A0 comes out as "31A0".
  unsigned digits = 1;
  while (digits < 8 && (value >> (4 * digits)) != 0) ++digits;
  tekhex_put(line, hex_upper_digits[digits]);
  for (unsigned i = digits; i-- > 0;) tekhex_put(line, hex_upper_digits[(value >> (4 * i)) & 0xf]);
}

void tekhex_put_name(tekhex_line& line, const char* name) {
  size_t length = name ? std::strlen(name) : 0;
  // A name needs at least one character because a count of "0" means 16, so an empty or null name
  // is written as "$".
  if (length == 0) {
    tekhex_put(line, '1');
    tekhex_put(line, '$');
    return;
  }
  // Longer names are cut to fit the count, so two names that agree in their first 16 characters
  // become the same in the file.
  if (length > 16)
    length = 16;
  // Masking turns 16 into the digit "0", the form tekhex_count reads back as 16; ".text" is
  // written as "5.text".
  tekhex_put(line, hex_upper_digits[length & 0xf]);
  for (size_t i = 0; i < length; ++i) tekhex_put(line, name[i]);
}

// Writes "%", the length, the type, the checksum, the body and LF; false
// when the write fails (a short file is never taken for a good one).
bool tekhex_out(ofl_descriptor* descriptor, char type, const tekhex_line& body) {
  // The five are the length, type and checksum characters. A 32-byte record at 0x1000 has a body
  // of 5 + 64 = 69 characters, so its length is 74, written "4A".
  unsigned length = static_cast<unsigned>(body.length) + 5;
  char front[6] = {'%', 0, 0, type, 0, 0};
  hex_put_byte(front + 1, length);
  unsigned sum = 0;
  // The length has to be in place before this sum, which covers the length, the type and the body
  // but leaves out the '%' and the checksum itself.
  for (int i = 1; i <= 3; ++i) sum += static_cast<unsigned>(tekhex_digit_sums[static_cast<unsigned char>(front[i])]);
  for (size_t i = 0; i < body.length; ++i)
    sum += static_cast<unsigned>(tekhex_digit_sums[static_cast<unsigned char>(body.text[i])]);
  hex_put_byte(front + 4, sum);
  return ofl_write_bytes(front, 6, descriptor) == 6 &&
         ofl_write_bytes(body.text, body.length, descriptor) == static_cast<int64_t>(body.length) &&
         ofl_write_bytes("\n", 1, descriptor) == 1;
}

// The type digit of a symbol of class `letter`; 0 skips the symbol, -1 makes
// the write fail. Classes the format has no digit for take the digit of their
// section's kind, global or local as the letter's case says.
int tekhex_symbol_type(const symbol_record* symbol, char letter) {
  switch (letter) {
    case 'A':
      return '2';
    case 'a':
      return '6';
    case 'B':
    case 'D':
    case 'O':
      return '4';
    case 'b':
    case 'd':
    case 'o':
      return '8';
    case 'T':
      return '3';
    case 't':
      return '7';
    case 'C':
    case 'U':
      // Common and undefined symbols have no address to put in a record, so the whole write is
      // refused rather than leaving them out silently.
      return -1;
    case '?':
    case 'w':
    case 'v':
    case 'N':
    case 'I':
      return 0;  // no value of their own
    default:
      break;
  }
  // A weak symbol counts as global here whatever the case of its letter, as the format has no
  // digit for weak.
  bool global = char_is(letter, char_upper) || (symbol->attributes & (sym_global | sym_weak)) != 0;
  const section_record* home = symbol->home_section;
  // The absolute section is tested before the code attribute so that its symbols keep the absolute
  // digits 2 and 6.
  if (home == &ofl_abs_section)
    return global ? '2' : '6';
  if ((home->attributes & sec_code) != 0)
    return global ? '3' : '7';
  return global ? '4' : '8';
}

}  // namespace

static bool tekhex_write_object_contents(ofl_descriptor* descriptor) {
  for (tekhex_chunk* chunk = tekhex_data(descriptor)->chunks; chunk != nullptr; chunk = chunk->next) {
    // Each block of 32 bytes matches one word of flags, so the test below decides on a whole
    // record at once.
    for (unsigned block = 0; block < 8192; block += 32) {
      // A missing piece holds no given byte.
      const tekhex_piece* piece = chunk->pieces[block / TEKHEX_PIECE_BYTES];
      unsigned at = block % TEKHEX_PIECE_BYTES;
      // Blocks without a given byte are left out. They still read back as 0, since the section's
      // range is written separately.
      if (piece == nullptr || piece->set[at / 32] == 0)
        continue;
      tekhex_line line{};
      tekhex_put_number(line, chunk->base + block);
      // One set flag is enough to write the full block: a nonzero byte at 0x1005 gives a record
      // for 0x1000 to 0x101F. The neighbours need no flag test, because bytes with clear flags
      // hold 0.
      for (unsigned i = 0; i < 32; ++i) {
        tekhex_put(line, hex_upper_digits[piece->bytes[at + i] >> 4]);
        tekhex_put(line, hex_upper_digits[piece->bytes[at + i] & 0xf]);
      }
      if (!tekhex_out(descriptor, '6', line))
        return false;
    }
  }
  // Ranges go out before the symbols because a reader subtracts the section's start from each
  // symbol value and must know it by then.
  for (section_record* section = descriptor->first_section; section != nullptr; section = section->next_section) {
    tekhex_line line{};
    tekhex_put_name(line, section->section_name);
    tekhex_put(line, '1');
    tekhex_put_number(line, section->run_address);
    tekhex_put_number(line, section->run_address + section->byte_size);
    if (!tekhex_out(descriptor, '3', line))
      return false;
  }
  for (symbol_record** p = descriptor->output_symbols; p != nullptr && *p != nullptr; ++p) {
    symbol_record* symbol = *p;
    int type = tekhex_symbol_type(symbol, ofl_symbol_class_letter(symbol));
    if (type == 0)
      continue;
    // Records already written stay in the output; the error tells the caller that the file is not
    // complete.
    if (type < 0) {
      ofl_set_error(fault_bad_format);
      return false;
    }
    tekhex_line line{};
    tekhex_put_name(line, symbol->home_section->section_name);
    tekhex_put(line, static_cast<char>(type));
    tekhex_put_name(line, symbol->symbol_name);
    // Adding the run address restores the absolute value that tekhex_decode_symbols turns back
    // into an offset.
    tekhex_put_number(line, symbol->offset_value + symbol->home_section->run_address);
    if (!tekhex_out(descriptor, '3', line))
      return false;
  }
  // The closing record has length 07, type 8, checksum 10 and the body "10", which is the number
  // 0. The checksum is 0 + 7 + 8 + 1 + 0 = 16, or hex 10.
  return ofl_write_bytes("%0781010\n", 9, descriptor) == 9;
}

// ---- symbols ---------------------------------------------------------------------------

static symbol_record* tekhex_new_symbol(ofl_descriptor* descriptor) {
  auto* symbol = static_cast<tekhex_symbol*>(ofl_pool_alloc_zeroed(descriptor, sizeof(tekhex_symbol)));
  if (symbol == nullptr)
    return nullptr;
  // The new symbol is not linked into the private list or counted, so tekhex_read_symbols does not
  // return it.
  symbol->symbol.owner_file = descriptor;
  return &symbol->symbol;
}

static int64_t tekhex_symbol_bound(ofl_descriptor* descriptor) {
  // The extra slot is for the null that ends the array.
  return static_cast<int64_t>((descriptor->symbol_count + 1) * sizeof(symbol_record*));
}

static int64_t tekhex_read_symbols(ofl_descriptor* descriptor, symbol_record** array) {
  uint32_t count = 0;
  // The walk stops at the list's end or at the recorded count, whichever comes first, so the array
  // cannot outgrow the bound given above.
  for (tekhex_symbol* s = tekhex_data(descriptor)->symbols; s != nullptr && count < descriptor->symbol_count;
       s = s->previous)
    ++count;
  uint32_t i = count;
  // Filling from the back undoes the newest-first order: after A, B, C are read the list is C, B,
  // A, and the array becomes A, B, C in file order.
  for (tekhex_symbol* s = tekhex_data(descriptor)->symbols; i > 0; s = s->previous) array[--i] = &s->symbol;
  array[count] = nullptr;
  return count;
}

static void tekhex_show_symbol(ofl_descriptor* descriptor, FILE* out, symbol_record* symbol, int how) {
  // Mode 0 prints the bare name and mode 2 adds flags and section; other values print nothing.
  if (how == 0) {
    std::fprintf(out, "%s", symbol->symbol_name);
  } else if (how == 2) {
    ofl_print_symbol_flags(descriptor, out, symbol);
    std::fprintf(out, " %-5s %s", symbol->home_section->section_name, symbol->symbol_name);
  }
}

// ---- vector ----------------------------------------------------------------------------

const target_vector tekhex_vector = {
    TEXT_FORMAT_VECTOR_HEAD("tekhex", family_tekhex, 0x1bf, 0x177),
    .recognise_format = OBJECT_KIND_ONLY(recognise_fn, stub_not_this_format, tekhex_recognise),
    .initialise_format =
        OBJECT_AND_ARCHIVE(format_op_fn, stub_unsupported_false, tekhex_init_object, archive_init_output),
    .flush_format =
        OBJECT_AND_ARCHIVE(format_op_fn, stub_unsupported_false, tekhex_write_object_contents, archive_flush),
    .read_section_bytes = tekhex_read_section_bytes,
    .symbol_table_bound = tekhex_symbol_bound,
    .read_symbol_table = tekhex_read_symbols,
    .new_symbol = tekhex_new_symbol,
    .print_symbol = tekhex_show_symbol,
    .write_section_bytes = tekhex_write_section_bytes,
    .relocated_section_bytes = ofl_generic_get_relocated_section_contents,
    .relax_one_section = relax_nothing,
    GENERIC_LINK_SLOTS,
};
