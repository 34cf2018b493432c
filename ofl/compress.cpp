// Inflating compressed debugging sections with zlib, and reading section
// contents for the debugging readers.
#include "ofl/compress.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "ofl/descriptor.h"
#include "ofl/errors.h"
#include "ofl/io.h"
#include "ofl/sections.h"
#include "ofl/support.h"
#include "ofl/targets.h"

namespace {

// Whether a claimed uncompressed size is believable for this much
// compressed data (checked before anything is allocated for it).
bool plausible_size(uint64_t claimed, uint64_t compressed) {
  return claimed <= inflate_size_bound && claimed <= compressed * inflate_ratio_bound + 64;
}

// Inflates the streams in [input, input + input_size) into exactly `wanted`
// bytes; `streams` allows more than one stream one after the other.
uint8_t* inflate_streams(const uint8_t* input, uint32_t input_size, uint32_t wanted, bool streams) {
  auto* output = static_cast<uint8_t*>(ofl_alloc_host(wanted == 0 ? 1 : wanted));
  if (output == nullptr) return nullptr;
  z_stream z{};
  z.next_in = const_cast<Bytef*>(input);
  z.avail_in = input_size;
  z.next_out = output;
  z.avail_out = wanted;
  int result = inflateInit(&z);
  bool ok = result == Z_OK;
  while (ok && z.avail_in > 0) {
    z.next_out = output + (wanted - z.avail_out);
    result = inflate(&z, Z_FINISH);
    if (result != Z_STREAM_END) {
      ok = false;
      break;
    }
    if (!streams) break;
    result = inflateReset(&z);
    ok = result == Z_OK;
  }
  if (result == Z_OK || result == Z_STREAM_END) {
    if (inflateEnd(&z) != Z_OK) ok = false;
  } else {
    inflateEnd(&z);
  }
  if (!ok || z.avail_out != 0 || (!streams && z.avail_in != 0)) {
    std::free(output);
    return nullptr;
  }
  return output;
}

}  // namespace

bool ofl_inflate_section_contents(uint8_t** buffer, uint32_t* size) {
  const uint8_t* contents = *buffer;
  if (contents == nullptr || *size <= 11 || std::memcmp(contents, "ZLIB", 4) != 0) return false;
  uint64_t claimed = get_be64(contents + 4);
  if (!plausible_size(claimed, *size - 12)) return false;
  uint32_t wanted = static_cast<uint32_t>(claimed);
  uint8_t* output = inflate_streams(contents + 12, *size - 12, wanted, true);
  if (output == nullptr) return false;
  std::free(*buffer);
  *buffer = output;
  *size = wanted;
  return true;
}

bool ofl_inflate_elf_section_contents(uint8_t** buffer, uint32_t* size, bool big_endian) {
  // Elf32_Chdr: type (1 is zlib), uncompressed size, alignment.
  const uint8_t* contents = *buffer;
  if (contents == nullptr || *size < 12) return false;
  uint32_t type = big_endian ? get_be32(contents) : get_le32(contents);
  uint32_t claimed = big_endian ? get_be32(contents + 4) : get_le32(contents + 4);
  if (type != 1 || !plausible_size(claimed, *size - 12)) return false;
  uint8_t* output = inflate_streams(contents + 12, *size - 12, claimed, false);
  if (output == nullptr) return false;
  std::free(*buffer);
  *buffer = output;
  *size = claimed;
  return true;
}

uint8_t* ofl_read_section_relocated(ofl_descriptor* descriptor, section_record* section, uint8_t* buffer,
                                    symbol_record**) {
  // Relocatable objects want a private link of the file against itself;
  // until the linker exists their contents are read as they stand, which
  // answers executables exactly and objects whose debugging information
  // refers to one section per kind.
  uint32_t size = section->initial_size != 0 ? section->initial_size : section->byte_size;
  uint32_t room = section->initial_size > section->byte_size ? section->initial_size : section->byte_size;
  // Contents that the file cannot hold are not allocated for.
  if ((section->attributes & sec_has_contents) != 0 && (section->attributes & sec_in_memory) == 0) {
    int64_t file_size = ofl_file_size(descriptor);
    if (file_size > 0 && (section->data_offset < 0 || section->data_offset + int64_t{size} > file_size)) {
      ofl_set_error(fault_short_file);
      return nullptr;
    }
  }
  bool allocated = buffer == nullptr;
  if (allocated) {
    buffer = static_cast<uint8_t*>(ofl_alloc_host(room == 0 ? 1 : room));
    if (buffer == nullptr) return nullptr;
  }
  if (!ofl_read_section_bytes(descriptor, section, buffer, 0, size)) {
    if (allocated) std::free(buffer);
    return nullptr;
  }
  return buffer;
}

bool ofl_read_debug_section(ofl_descriptor* descriptor, section_record* section, symbol_record** symbols,
                            uint8_t** out, uint32_t* out_size) {
  *out = nullptr;
  *out_size = 0;
  uint8_t* contents = ofl_read_section_relocated(descriptor, section, nullptr, symbols);
  if (contents == nullptr) return false;
  uint32_t size = section->initial_size != 0 ? section->initial_size : section->byte_size;
  const char* name = section->section_name != nullptr ? section->section_name : "";
  bool inflated = true;
  if (std::strncmp(name, ".zdebug", 7) == 0) {
    inflated = ofl_inflate_section_contents(&contents, &size);
  } else if (elf_section_is_compressed(section)) {
    inflated = ofl_inflate_elf_section_contents(&contents, &size, descriptor->target->data_byte_order == order_big);
  }
  if (!inflated) {
    std::free(contents);
    ofl_set_error(fault_bad_argument);
    return false;
  }
  *out = contents;
  *out_size = size;
  return true;
}

bool ofl_read_debug_section_pooled(ofl_descriptor* descriptor, section_record* section, symbol_record** symbols,
                                   uint8_t** out, uint32_t* out_size) {
  uint8_t* host = nullptr;
  uint32_t size = 0;
  if (!ofl_read_debug_section(descriptor, section, symbols, &host, &size)) return false;
  auto* pooled = static_cast<uint8_t*>(ofl_pool_alloc(descriptor, size_t{size} + 1));
  if (pooled != nullptr) {
    std::memcpy(pooled, host, size);
    pooled[size] = 0;
  }
  std::free(host);
  if (pooled == nullptr) return false;
  *out = pooled;
  *out_size = size;
  return true;
}
