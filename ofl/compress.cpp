// Inflating compressed debugging sections with zlib, and reading section
// contents for the debugging readers.
#include "ofl/compress.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ofl/descriptor.h"
#include "ofl/errors.h"
#include "ofl/io.h"
#include "ofl/link.h"
#include "ofl/sections.h"
#include "ofl/support.h"
#include "ofl/targets.h"

namespace {

// Whether a claimed uncompressed size is believable for this much
// compressed data (checked before anything is allocated for it).
bool plausible_size(uint64_t claimed, uint64_t compressed) {
  // A compressed size of 100 allows at most 100 * 1032 + 64 = 103264 bytes, and an empty payload
  // still allows 64. The product is taken in 64 bits, so a 32-bit compressed size cannot make it
  // wrap, and the first bound is what lets callers narrow the claimed size to 32 bits.
  return claimed <= inflate_size_bound && claimed <= compressed * inflate_ratio_bound + 64;
}

// Inflates the streams in [input, input + input_size) into exactly `wanted`
// bytes; `streams` allows more than one stream one after the other.
uint8_t* inflate_streams(const uint8_t* input, uint32_t input_size, uint32_t wanted, bool streams) {
  // At least one byte is requested, so a null pointer means a failed allocation even when the
  // wanted size is 0.
  auto* output = static_cast<uint8_t*>(ofl_alloc_host(wanted == 0 ? 1 : wanted));
  if (output == nullptr)
    return nullptr;
  z_stream z{};
  z.next_in = const_cast<Bytef*>(input);
  z.avail_in = input_size;
  z.next_out = output;
  z.avail_out = wanted;
  int result = inflateInit(&z);
  bool ok = result == Z_OK;
  // Each pass decodes one whole stream. Z_FINISH is given all the remaining output room, so any
  // result but Z_STREAM_END means the stream is damaged, cut short or longer than the claimed
  // size.
  while (ok && z.avail_in > 0) {
    // The write position follows from the room left: with 100 bytes wanted and 40 still free, the
    // next stream starts at byte 60.
    z.next_out = output + (wanted - z.avail_out);
    result = inflate(&z, Z_FINISH);
    if (result != Z_STREAM_END) {
      ok = false;
      break;
    }
    // A single-stream caller stops after the first stream; input left behind it is refused by the
    // last check below.
    if (!streams)
      break;
    // The reset prepares the decoder for another stream but leaves the input and output positions
    // alone, so the next stream is read and written directly after the previous one.
    result = inflateReset(&z);
    ok = result == Z_OK;
  }
  // The decoder's state is released on both branches. Its result counts only when decoding went
  // well; after an error the call is there just to free memory.
  if (result == Z_OK || result == Z_STREAM_END) {
    if (inflateEnd(&z) != Z_OK)
      ok = false;
  } else {
    inflateEnd(&z);
  }
  // Success needs every wanted byte produced: streams of 4 and 6 bytes satisfy a claim of 10,
  // while a claim of 11 fails. With no input at all the loop never runs, so only a claim of 0
  // passes.
  if (!ok || z.avail_out != 0 || (!streams && z.avail_in != 0)) {
    std::free(output);
    return nullptr;
  }
  return output;
}

}  // namespace

bool ofl_inflate_section_contents(uint8_t** buffer, uint32_t* size) {
  const uint8_t* contents = *buffer;
  // Anything shorter than the 12-byte header (4 for the magic, 8 for the size) is turned away
  // before the magic is compared, which also keeps the subtraction of 12 below from wrapping.
  if (contents == nullptr || *size <= 11 || std::memcmp(contents, "ZLIB", 4) != 0)
    return false;
  uint64_t claimed = get_be64(contents + 4);
  if (!plausible_size(claimed, *size - 12))
    return false;
  // The narrowing loses nothing, since plausible_size has capped the claim at 1 GiB.
  uint32_t wanted = static_cast<uint32_t>(claimed);
  uint8_t* output = inflate_streams(contents + 12, *size - 12, wanted, true);
  if (output == nullptr)
    return false;
  // The old buffer is released only once the new one is complete. ofl_read_debug_section depends
  // on this: after a failure it still frees the buffer it passed in.
  std::free(*buffer);
  *buffer = output;
  *size = wanted;
  return true;
}

bool ofl_inflate_elf_section_contents(uint8_t** buffer, uint32_t* size, bool big_endian) {
  // Elf32_Chdr: type (1 is zlib), uncompressed size, alignment.
  const uint8_t* contents = *buffer;
  // The three header words take 12 bytes, so a shorter section cannot hold them; exactly 12 leaves
  // an empty payload. The alignment word is not read.
  if (contents == nullptr || *size < 12)
    return false;
  uint32_t type = big_endian ? get_be32(contents) : get_le32(contents);
  uint32_t claimed = big_endian ? get_be32(contents + 4) : get_le32(contents + 4);
  if (type != 1 || !plausible_size(claimed, *size - 12))
    return false;
  // Only one stream is accepted here, so bytes following it make the whole section fail, unlike in
  // the "ZLIB" form.
  uint8_t* output = inflate_streams(contents + 12, *size - 12, claimed, false);
  if (output == nullptr)
    return false;
  std::free(*buffer);
  *buffer = output;
  *size = claimed;
  return true;
}

namespace {

// The private link of a relocated read reports nothing: a debugger reading
// an object wants its contents whatever the object lacks.
bool quiet_warning(link_context*, const char*, const char*, ofl_descriptor*, section_record*, uint32_t) { return true; }
bool quiet_undefined(link_context*, const char*, ofl_descriptor*, section_record*, uint32_t, bool) { return true; }
bool quiet_reloc_overflow(link_context*, link_symbol*, const char*, const char*, uint32_t, ofl_descriptor*,
                          section_record*, uint32_t) {
  return true;
}
bool quiet_reloc_dangerous(link_context*, const char*, ofl_descriptor*, section_record*, uint32_t) { return true; }
bool quiet_unattached_reloc(link_context*, const char*, ofl_descriptor*, section_record*, uint32_t) { return true; }
bool quiet_multiple_definition(link_context*, const char*, ofl_descriptor*, section_record*, uint32_t, ofl_descriptor*,
                               section_record*, uint32_t) {
  return true;
}
void quiet_report(const char*, ...) {}

// Where each section goes in an output, saved by ordinal while the private
// link puts debugging sections (and those going nowhere) at their own
// start.
struct output_mapping {
  uint32_t place;
  section_record* section;
};
// The array is indexed by section ordinal and has `count` usable entries; saving and restoring
// must be given the same record.
struct saved_mapping {
  output_mapping* pairs;
  uint32_t count;
};

// Run once per section through ofl_map_over_sections, with the saved_mapping as its argument. It
// both records the mapping and changes it, so a second run before restoring would overwrite the
// true values with the temporary ones.
void save_output_mapping(ofl_descriptor*, section_record* section, void* argument) {
  auto* saved = static_cast<saved_mapping*>(argument);
  if (section->ordinal >= saved->count)
    return;
  // The pair is stored before the override below, which changes both fields it copies.
  saved->pairs[section->ordinal] = {section->output_place, section->output_target};
  // Only debugging sections and those without an output section are redirected to themselves at 0;
  // the others keep the place they have in the output.
  if ((section->attributes & sec_debugging) != 0 || section->output_target == nullptr) {
    section->output_place = 0;
    section->output_target = section;
  }
}

// Puts back every recorded pair, whether or not it was overridden. Ordinals past the count are
// skipped here just as they were when saving, so such a section is never given an unrecorded pair.
void restore_output_mapping(ofl_descriptor*, section_record* section, void* argument) {
  auto* saved = static_cast<saved_mapping*>(argument);
  if (section->ordinal >= saved->count)
    return;
  section->output_place = saved->pairs[section->ordinal].place;
  section->output_target = saved->pairs[section->ordinal].section;
}

// Contents that the file cannot hold are not allocated for.
bool contents_fit_file(ofl_descriptor* descriptor, const section_record* section, uint32_t size) {
  // Sections without contents, or with contents already in memory, take nothing from the file, so
  // its length does not limit them. relocate_inflated relies on this for data larger than its
  // compressed form.
  if ((section->attributes & sec_has_contents) == 0 || (section->attributes & sec_in_memory) != 0)
    return true;
  int64_t file_size = ofl_file_size(descriptor);
  // A file size of zero or less skips the check. The size is widened first so the sum is not cut
  // to 32 bits: offset 4096 plus 512 bytes ends at 4608, which a file of 4500 bytes cannot hold.
  if (file_size > 0 && (section->data_offset < 0 || section->data_offset + int64_t{size} > file_size)) {
    ofl_set_error(fault_short_file);
    return false;
  }
  return true;
}

// Of the three flags, only the relocation flag may be set: an executable or shared object that
// still carries relocations does not count.
bool is_relocatable_object(const ofl_descriptor* descriptor) {
  constexpr uint32_t kind_flags = file_has_relocs | file_executable | file_dynamic;
  return (descriptor->file_flags & kind_flags) == file_has_relocs;
}

// Reads the first `size` bytes unrelocated into a new host allocation the caller frees. The size
// is held against the file before any memory is requested.
uint8_t* read_plain(ofl_descriptor* descriptor, section_record* section, uint32_t size) {
  if (!contents_fit_file(descriptor, section, size))
    return nullptr;
  auto* buffer = static_cast<uint8_t*>(ofl_alloc_host(size == 0 ? 1 : size));
  if (buffer == nullptr)
    return nullptr;
  if (!ofl_read_section_bytes(descriptor, section, buffer, 0, size)) {
    std::free(buffer);
    return nullptr;
  }
  return buffer;
}

}  // namespace

uint8_t* ofl_read_section_relocated(ofl_descriptor* descriptor, section_record* section, uint8_t* buffer,
                                    symbol_record** symbols) {
  // An initial size of 0 means there is none and the byte size is used. With an initial size of 64
  // and a byte size of 80, a plain read takes 64 bytes but a new buffer has room for 80.
  uint32_t size = section->initial_size != 0 ? section->initial_size : section->byte_size;
  uint32_t room = section->initial_size > section->byte_size ? section->initial_size : section->byte_size;
  if (!contents_fit_file(descriptor, section, size))
    return nullptr;
  bool allocated = buffer == nullptr;
  if (allocated) {
    buffer = static_cast<uint8_t*>(ofl_alloc_host(room == 0 ? 1 : room));
    if (buffer == nullptr)
      return nullptr;
  }
  // Only a buffer allocated here is freed on failure; one supplied by the caller stays the
  // caller's.
  auto fail = [&]() -> uint8_t* {
    if (allocated)
      std::free(buffer);
    return nullptr;
  };

  // Executables, shared objects and sections without relocations read as
  // they stand.
  if (!is_relocatable_object(descriptor) || (section->attributes & sec_relocs) == 0) {
    if (!ofl_read_section_bytes(descriptor, section, buffer, 0, size))
      return fail();
    return buffer;
  }

  // A private link of the file against itself.
  link_context link{};
  // The descriptor is both the output and the only input, so the input list starts and ends with
  // it.
  link.output = descriptor;
  link.first_input = descriptor;
  link.input_tail = &descriptor->next_link_input;
  link.callbacks.on_warning = quiet_warning;
  link.callbacks.on_undefined = quiet_undefined;
  link.callbacks.on_reloc_overflow = quiet_reloc_overflow;
  link.callbacks.on_reloc_dangerous = quiet_reloc_dangerous;
  link.callbacks.on_unattached_reloc = quiet_unattached_reloc;
  link.callbacks.on_multiple_definition = quiet_multiple_definition;
  link.callbacks.report_fatal = quiet_report;
  link.table = link_generic_table_create(descriptor);
  if (link.table == nullptr)
    return fail();
  // One order covers the whole section, from its start through its byte size.
  link_order_record order{};
  order.kind = order_input_section;
  order.size = section->byte_size;
  order.input_section = section;

  // The extra element keeps the request above zero for a file without sections; it is not counted
  // as usable.
  saved_mapping saved{static_cast<output_mapping*>(
                          ofl_alloc_host(sizeof(output_mapping) * (descriptor->num_sections + size_t{1}))),
                      descriptor->num_sections};
  if (saved.pairs == nullptr) {
    link_generic_table_free(link.table);
    return fail();
  }
  // From here until the mapping is restored there must be no early return: a failure is carried in
  // `symbols_ok` or a null result so the cleanup below still runs.
  ofl_map_over_sections(descriptor, save_output_mapping, &saved);

  uint8_t* result = nullptr;
  // The link's symbol input marks each record with its table entry; the
  // marks are put back afterwards, since the table does not outlive the call.
  std::vector<void*> marks;
  bool symbols_ok = true;
  // Symbols given by the caller are used as they are. Otherwise the file's own are read, and their
  // marks are copied before link_generic_add_symbols can change them.
  if (symbols == nullptr) {
    symbols_ok = link_generic_read_symbols(descriptor);
    if (symbols_ok) {
      marks.resize(descriptor->symbol_count);
      for (uint32_t i = 0; i < descriptor->symbol_count; ++i)
        if (descriptor->output_symbols[i] != nullptr)
          marks[i] = descriptor->output_symbols[i]->client_data;
      symbols_ok = link_generic_add_symbols(descriptor, &link);
      symbols = descriptor->output_symbols;
    }
  }
  if (symbols_ok)
    result = ofl_relocated_section_bytes(descriptor, &link, &order, buffer, false, symbols);
  // When the caller supplied the symbols, `marks` is empty and this loop does nothing.
  for (uint32_t i = 0; i < marks.size() && i < descriptor->symbol_count; ++i)
    if (descriptor->output_symbols[i] != nullptr)
      descriptor->output_symbols[i]->client_data = marks[i];

  // The mapping has to be restored before the saved pairs are freed.
  ofl_map_over_sections(descriptor, restore_output_mapping, &saved);
  std::free(saved.pairs);
  link_generic_table_free(link.table);
  if (result == nullptr)
    return fail();
  return result;
}

namespace {

// A compressed section's relocations apply to its uncompressed bytes: for
// the time of the relocated read the section holds those bytes in memory.
uint8_t* relocate_inflated(ofl_descriptor* descriptor, section_record* section, uint8_t* contents, uint32_t size,
                           symbol_record** symbols) {
  // Takes over `contents` and frees it whatever the outcome. The result is a separate allocation,
  // because the relocated read is given no buffer.
  const uint32_t attributes = section->attributes;
  uint8_t* const bytes = section->bytes;
  const uint32_t byte_size = section->byte_size, initial_size = section->initial_size;
  section->attributes |= sec_in_memory | sec_has_contents;
  section->bytes = contents;
  section->byte_size = size;
  // With no initial size, the read takes its length from the byte size. If 300 compressed bytes
  // inflate to 1000, an initial size left at 300 would cut the read short.
  section->initial_size = 0;
  uint8_t* relocated = ofl_read_section_relocated(descriptor, section, nullptr, symbols);
  // The section's fields are put back before the contents are freed, so it is never left pointing
  // at released memory.
  section->attributes = attributes;
  section->bytes = bytes;
  section->byte_size = byte_size;
  section->initial_size = initial_size;
  std::free(contents);
  return relocated;
}

}  // namespace

bool ofl_read_debug_section(ofl_descriptor* descriptor, section_record* section, symbol_record** symbols, uint8_t** out,
                            uint32_t* out_size) {
  *out = nullptr;
  *out_size = 0;
  const char* name = section->section_name != nullptr ? section->section_name : "";
  // The name alone selects the "ZLIB" form, ahead of the ELF flag. A section so named but lacking
  // that header is reported as a failure, not returned raw.
  const bool zdebug = std::strncmp(name, ".zdebug", 7) == 0;
  const bool compressed = zdebug || elf_section_is_compressed(section);
  // Relocations are applied when the caller gives the symbols they name;
  // without them the contents are read as they stand. Those of a compressed
  // section are applied once it is inflated.
  const bool relocate = symbols != nullptr && is_relocatable_object(descriptor) && (section->attributes & sec_relocs);
  uint32_t size = section->initial_size != 0 ? section->initial_size : section->byte_size;
  // A compressed section is always read plain first, as its relocation offsets mean nothing in the
  // compressed bytes.
  uint8_t* contents = relocate && !compressed ? ofl_read_section_relocated(descriptor, section, nullptr, symbols)
                                              : read_plain(descriptor, section, size);
  if (contents == nullptr)
    return false;
  bool inflated = true;
  if (zdebug) {
    inflated = ofl_inflate_section_contents(&contents, &size);
  } else if (compressed) {
    inflated = ofl_inflate_elf_section_contents(&contents, &size, descriptor->target->data_byte_order == order_big);
  }
  if (!inflated) {
    // A failed inflation leaves the original buffer in place, so it is still this function's to
    // free.
    std::free(contents);
    ofl_set_error(fault_bad_argument);
    return false;
  }
  if (relocate && compressed) {
    // `size` is the inflated size by now, and the old contents are gone even when this fails, so
    // the failure path frees nothing.
    contents = relocate_inflated(descriptor, section, contents, size, symbols);
    if (contents == nullptr)
      return false;
  }
  *out = contents;
  *out_size = size;
  return true;
}

// Unlike ofl_read_debug_section, a failure here leaves *out and *out_size untouched.
bool ofl_read_debug_section_pooled(ofl_descriptor* descriptor, section_record* section, symbol_record** symbols,
                                   uint8_t** out, uint32_t* out_size) {
  uint8_t* host = nullptr;
  uint32_t size = 0;
  if (!ofl_read_debug_section(descriptor, section, symbols, &host, &size))
    return false;
  // The extra byte holds the NUL and is not included in *out_size. The sum is made in size_t
  // rather than in the 32-bit type of the size.
  auto* pooled = static_cast<uint8_t*>(ofl_pool_alloc(descriptor, size_t{size} + 1));
  if (pooled != nullptr) {
    std::memcpy(pooled, host, size);
    pooled[size] = 0;
  }
  // The host copy is released whether or not the pool had room.
  std::free(host);
  if (pooled == nullptr)
    return false;
  *out = pooled;
  *out_size = size;
  return true;
}
