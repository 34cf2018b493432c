/*
 * Supplies the helpers that format back ends call directly or place in their vector slots. The
 * byte-order functions are thin wrappers that pick a width and sign for four loops working one
 * byte at a time, so addresses need no alignment. The allocation helpers build on one another: the
 * array forms check the product first, then pass it to the single-block forms, which report
 * failure through ofl_set_error. Section reads and writes seek before they transfer, and a short
 * transfer counts as failure. The mask behind the deprecation warning is the only state kept here
 * between calls.
 */
#include "ofl/support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ofl/descriptor.h"
#include "ofl/io.h"
#include "ofl/sections.h"
#include "ofl/targets.h"

namespace {

const uint8_t* bytes_of(const void* address) { return static_cast<const uint8_t*>(address); }

// The first byte ends up highest: bytes 12 34 give 0x12, then 0x1234. Beyond a size of 8 the
// earliest bytes would be shifted out of the result.
uint64_t read_be(const void* address, int size) {
  uint64_t value = 0;
  for (int i = 0; i < size; ++i) value = value << 8 | bytes_of(address)[i];
  return value;
}

uint64_t read_le(const void* address, int size) {
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes_of(address)[i];
  return value;
}

// Fills from the last byte backwards with the low eight bits of what is left, so bits that do not
// fit are dropped: 0x12345 written in two bytes is stored as 23 45.
void write_be(uint64_t value, void* address, int size) {
  auto out = static_cast<uint8_t*>(address);
  for (int i = size - 1; i >= 0; --i, value >>= 8) out[i] = static_cast<uint8_t>(value);
}

void write_le(uint64_t value, void* address, int size) {
  auto out = static_cast<uint8_t*>(address);
  for (int i = 0; i < size; ++i, value >>= 8) out[i] = static_cast<uint8_t>(value);
}

// Process-wide: the complements of the function names already warned about.
uintptr_t obsolete_warned_mask = 0;

}  // namespace

uint32_t get_be16(const void* address) { return static_cast<uint32_t>(read_be(address, 2)); }
uint32_t get_le16(const void* address) { return static_cast<uint32_t>(read_le(address, 2)); }
// The cast to int16_t does the sign extension: FF FE reads as 0xFFFE and becomes -2.
int32_t get_be16_signed(const void* address) { return static_cast<int16_t>(read_be(address, 2)); }
int32_t get_le16_signed(const void* address) { return static_cast<int16_t>(read_le(address, 2)); }
void put_be16(uint32_t value, void* address) { write_be(value, address, 2); }
void put_le16(uint32_t value, void* address) { write_le(value, address, 2); }
uint32_t get_be32(const void* address) { return static_cast<uint32_t>(read_be(address, 4)); }
uint32_t get_le32(const void* address) { return static_cast<uint32_t>(read_le(address, 4)); }
int32_t get_be32_signed(const void* address) { return static_cast<int32_t>(read_be(address, 4)); }
int32_t get_le32_signed(const void* address) { return static_cast<int32_t>(read_le(address, 4)); }
void put_be32(uint32_t value, void* address) { write_be(value, address, 4); }
void put_le32(uint32_t value, void* address) { write_le(value, address, 4); }
uint64_t get_be64(const void* address) { return read_be(address, 8); }
uint64_t get_le64(const void* address) { return read_le(address, 8); }
int64_t get_be64_signed(const void* address) { return static_cast<int64_t>(read_be(address, 8)); }
int64_t get_le64_signed(const void* address) { return static_cast<int64_t>(read_le(address, 8)); }
void put_be64(uint64_t value, void* address) { write_be(value, address, 8); }
void put_le64(uint64_t value, void* address) { write_le(value, address, 8); }

// The width is given in bits but must be whole bytes. Widths without a named reader work too: with
// 24 bits, 12 34 56 gives 0x123456 big-endian and 0x563412 little-endian.
uint64_t ofl_get_bits(const void* address, int bit_count, bool big_endian) {
  if (bit_count % 8 != 0)
    OFL_INTERNAL_ERROR();
  return big_endian ? read_be(address, bit_count / 8) : read_le(address, bit_count / 8);
}

void ofl_put_bits(uint64_t value, void* address, int bit_count, bool big_endian) {
  if (bit_count % 8 != 0)
    OFL_INTERNAL_ERROR();
  if (big_endian)
    write_be(value, address, bit_count / 8);
  else
    write_le(value, address, bit_count / 8);
}

namespace {

// Reads 7-bit groups while the top bit is set, never at or past end.
uint32_t read_leb128(const uint8_t* address, const uint8_t* end, uint32_t* out_length, unsigned* out_shift,
                     uint8_t* out_last) {
  uint32_t result = 0;
  unsigned shift = 0;
  uint32_t length = 0;
  uint8_t byte = 0;
  while (address < end) {
    byte = *address++;
    ++length;
    // Groups from bit 32 up are consumed and counted but add nothing, because shifting a 32-bit
    // value by 32 or more is undefined. E5 8E 26 yields 0x65 | 0x0E << 7 | 0x26 << 14, which is
    // 624485.
    if (shift < 32)
      result |= static_cast<uint32_t>(byte & 0x7f) << shift;
    shift += 7;
    if ((byte & 0x80) == 0)
      break;
  }
  *out_length = length;
  *out_shift = shift;
  *out_last = byte;
  return result;
}

}  // namespace

uint32_t read_uleb128_value(ofl_descriptor*, const uint8_t* address, const uint8_t* end, uint32_t* out_length) {
  unsigned shift;
  uint8_t last;
  return read_leb128(address, end, out_length, &shift, &last);
}

int32_t read_sleb128_value(ofl_descriptor*, const uint8_t* address, const uint8_t* end, uint32_t* out_length) {
  unsigned shift;
  uint8_t last;
  uint32_t result = read_leb128(address, end, out_length, &shift, &last);
  // Bit 0x40 of the last group is the sign. The single byte 7F gives 0x7F with shift 7, and
  // setting the bits from 7 up makes it -1. After five groups shift is 35 and there is no bit left
  // to fill. Empty input leaves last at 0, so the answer is 0.
  if (shift < 32 && (last & 0x40) != 0)
    result |= ~UINT32_C(0) << shift;
  return static_cast<int32_t>(result);
}

// Dividing avoids forming a product that could itself wrap. With size 8 the largest count accepted
// is 536870911. A zero size cannot overflow and must not reach the division.
bool ofl_array_size_overflows(size_t count, size_t size) { return size != 0 && count > UINT32_MAX / size; }

void* ofl_alloc_host(size_t size) {
  void* block = malloc(size);
  // malloc may answer null for zero bytes, which is no failure.
  if (block == nullptr && size != 0)
    ofl_set_error(fault_out_of_memory);
  return block;
}

void* ofl_alloc_host_zeroed(size_t size) {
  // At least one byte is requested, so a null answer means failure even for size 0.
  void* block = calloc(1, size == 0 ? 1 : size);
  if (block == nullptr)
    ofl_set_error(fault_out_of_memory);
  return block;
}

void* ofl_alloc_host_array(size_t count, size_t size) {
  if (ofl_array_size_overflows(count, size)) {
    ofl_set_error(fault_out_of_memory);
    return nullptr;
  }
  return ofl_alloc_host(count * size);
}

void* ofl_alloc_host_array_zeroed(size_t count, size_t size) {
  if (ofl_array_size_overflows(count, size)) {
    ofl_set_error(fault_out_of_memory);
    return nullptr;
  }
  return ofl_alloc_host_zeroed(count * size);
}

// On failure the old block stays allocated and still belongs to the caller.
void* ofl_realloc_host(void* block, size_t size) {
  // realloc to 0 bytes may free the block; a resize never should.
  void* resized = realloc(block, size == 0 ? 1 : size);
  if (resized == nullptr)
    ofl_set_error(fault_out_of_memory);
  return resized;
}

void* ofl_realloc_host_array(void* block, size_t count, size_t size) {
  if (ofl_array_size_overflows(count, size)) {
    ofl_set_error(fault_out_of_memory);
    return nullptr;
  }
  return ofl_realloc_host(block, count * size);
}

// Suits callers that overwrite their only pointer with the result: after a failure the block is
// already freed and must not be used or freed again.
void* ofl_realloc_host_or_free(void* block, size_t size) {
  void* resized = ofl_realloc_host(block, size);
  if (resized == nullptr)
    free(block);
  return resized;
}

bool ofl_generic_read_section_bytes(ofl_descriptor* descriptor, section_record* section, void* buffer, int64_t offset,
                                    uint32_t count) {
  // A zero count succeeds before the offset is even looked at.
  if (count == 0)
    return true;
  // A nonzero initial_size replaces byte_size as the readable extent.
  uint32_t limit = section->initial_size != 0 ? section->initial_size : section->byte_size;
  // The offset is known to lie within the limit before it is subtracted, so the difference cannot
  // go negative. With limit 100 and offset 90, a count of 10 passes and 11 fails.
  if (offset < 0 || offset > limit || count > limit - offset) {
    ofl_set_error(fault_not_allowed);
    return false;
  }
  if (ofl_seek_to(descriptor, section->data_offset + offset, SEEK_SET) != 0)
    return false;
  return ofl_read_bytes(buffer, count, descriptor) == count;
}

bool ofl_generic_write_section_bytes(ofl_descriptor* descriptor, section_record* section, const void* buffer,
                                     int64_t offset, uint32_t count) {
  if (count == 0)
    return true;
  if (ofl_seek_to(descriptor, section->data_offset + offset, SEEK_SET) != 0)
    return false;
  return ofl_write_bytes(buffer, count, descriptor) == count;
}

bool _ofl_generic_get_section_contents_in_window(ofl_descriptor*, section_record*, section_window*, int64_t, uint32_t) {
  OFL_INTERNAL_ERROR();
}

bool ofl_write_be32(ofl_descriptor* descriptor, uint32_t value) {
  uint8_t bytes[4];
  put_be32(value, bytes);
  return ofl_write_bytes(bytes, 4, descriptor) == 4;
}

// Rounds down: 8 to 15 give 3. Both 0 and 1 give 0.
uint32_t ofl_floor_log2(uint32_t value) {
  uint32_t halvings = 0;
  for (; value > 1; value >>= 1) ++halvings;
  return halvings;
}

// An empty name is not local, since its first character is the terminator.
bool ofl_generic_local_label_test(ofl_descriptor* descriptor, const char* name) {
  char mark = descriptor->target->symbol_prefix_char == '_' ? 'L' : '.';
  return name[0] == mark;
}

// An unknown order on either side agrees with anything. On a clash the message names a and treats
// b as the target.
bool ofl_check_endian_agreement(ofl_descriptor* a, ofl_descriptor* b) {
  byte_order_code order_a = a->target->data_byte_order;
  byte_order_code order_b = b->target->data_byte_order;
  if (order_a == order_b || order_a == order_unknown || order_b == order_unknown)
    return true;
  if (order_a == order_big)
    ofl_current_error_reporter()(ofl_msg("%B: compiled for a big endian system and target is little endian"), a);
  else
    ofl_current_error_reporter()(ofl_msg("%B: compiled for a little endian system and target is big endian"), a);
  ofl_set_error(fault_bad_format);
  return false;
}

void ofl_warn_obsolete(const char* what, const char* file, int line, const char* function) {
  uintptr_t name = reinterpret_cast<uintptr_t>(function);
  // A pointer ORed with its own complement is all ones, so a function already recorded stops here.
  // Names are told apart by address, not by text.
  if ((name | obsolete_warned_mask) == ~uintptr_t{0})
    return;
  if (function != nullptr)
    fprintf(stderr, ofl_msg("Deprecated %s called at %s line %d in %s\n"), what, file, line, function);
  else
    fprintf(stderr, ofl_msg("Deprecated %s called\n"), what);
  obsolete_warned_mask |= ~name;
}

// The caller's array needs room for one pointer, which is the size stub_reloc_bound_empty answers.
int64_t stub_read_relocs_empty(ofl_descriptor*, section_record*, reloc_record** relocs, symbol_record**) {
  relocs[0] = nullptr;
  return 0;
}
