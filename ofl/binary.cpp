// Raw binary reading and writing, and Verilog hex writing.
#include "ofl/binary.h"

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

// ---- raw binary ----------------------------------------------------------------------

static const target_vector* binary_recognise(ofl_descriptor* descriptor) {
  // Only a named target makes a file raw binary: any file would do.
  if (descriptor->target_guessed) {
    ofl_set_error(fault_bad_format);
    return nullptr;
  }
  struct stat status;
  if (ofl_stat(descriptor, &status) != 0) {
    ofl_set_error(fault_host_call);
    return nullptr;
  }
  // Section sizes are held in 32 bits, so a file of 4 GiB or more is refused here, before the cast
  // below could cut its size short.
  if (static_cast<uint64_t>(status.st_size) > UINT32_MAX) {
    ofl_set_error(fault_file_too_large);
    return nullptr;
  }
  section_record* section =
      ofl_create_section_flagged(descriptor, ".data", sec_alloc | sec_load | sec_data | sec_has_contents);
  if (section == nullptr)
    return nullptr;
  section->run_address = 0;
  section->data_offset = 0;
  section->byte_size = static_cast<uint32_t>(status.st_size);
  // The section is kept as the private data because binary_read_symbols takes the file's size from
  // it. The count of 3 stands for the start, end and size symbols made there.
  descriptor->private_data = section;
  descriptor->symbol_count = 3;
  return descriptor->target;
}

static bool binary_init_object(ofl_descriptor*) { return true; }

// Reads at the section's own place in the file plus the caller's offset. A read that ends early
// counts as a failure, even though the buffer may already hold part of the bytes.
static bool binary_read_section_bytes(ofl_descriptor* descriptor, section_record* section, void* buffer, int64_t offset,
                                      uint32_t count) {
  if (ofl_seek_to(descriptor, section->data_offset + offset, 0) != 0)
    return false;
  return ofl_read_bytes(buffer, count, descriptor) == static_cast<int64_t>(count);
}

// Room for the three symbols and the null pointer that ends the list, matching what
// binary_read_symbols stores.
static int64_t binary_symbol_bound(ofl_descriptor*) { return static_cast<int64_t>(4 * sizeof(symbol_record*)); }

// "_binary_<file name>_<what>" with every character that is not a letter or a
// digit turned into "_"; the empty text when the pool fails.
static const char* binary_symbol_name(ofl_descriptor* descriptor, const char* what) {
  const char* file_name = descriptor->file_name ? descriptor->file_name : "";
  // The sizeof covers the fixed characters and the closing zero. For "a.bin" and "start" this
  // gives 5 + 5 + 10 = 20 bytes, and "_binary_a_bin_start" is 19 characters long.
  size_t size = std::strlen(file_name) + std::strlen(what) + sizeof "_binary__";
  auto* name = static_cast<char*>(ofl_pool_alloc(descriptor, size));
  if (name == nullptr)
    return "";
  std::snprintf(name, size, "_binary_%s_%s", file_name, what);
  // The whole text is rewritten in place, the underscores of the frame simply becoming themselves.
  // Names that differ in punctuation alone, such as "a.b" and "a-b", therefore give the same
  // symbols.
  for (char* p = name; *p != '\0'; ++p)
    if (!char_is(*p, char_digit | char_lower | char_upper))
      *p = '_';
  return name;
}

static int64_t binary_read_symbols(ofl_descriptor* descriptor, symbol_record** array) {
  auto* section = static_cast<section_record*>(descriptor->private_data);
  // The three records come zeroed from the descriptor's pool, which is why the start symbol needs
  // no value set: it stays at offset 0 of the section.
  auto* symbols = static_cast<symbol_record*>(ofl_pool_alloc_array_zeroed(descriptor, 3, sizeof(symbol_record)));
  if (symbols == nullptr)
    return -1;
  const char* what[3] = {"start", "end", "size"};
  for (int i = 0; i < 3; ++i) {
    symbols[i].owner_file = descriptor;
    symbols[i].symbol_name = binary_symbol_name(descriptor, what[i]);
    symbols[i].attributes = sym_global;
    symbols[i].home_section = section;
    array[i] = &symbols[i];
  }
  // The end symbol lies one past the last byte and moves with the section. The size is tied to the
  // absolute section instead, so placing the data elsewhere does not change it. A 16-byte file
  // gives start 0, end 16 and size 16.
  symbols[1].offset_value = section->byte_size;
  symbols[2].offset_value = section->byte_size;
  symbols[2].home_section = &ofl_abs_section;
  array[3] = nullptr;
  return 3;
}

// Sections whose bytes a raw binary file holds: loaded, allocated, with
// contents, and not marked never-load.
static bool binary_is_image(const section_record* section) {
  // The never-load flag is in the mask but not in the expected value, so a section that has it
  // fails the comparison even when the other three flags are set.
  return (section->attributes & (sec_has_contents | sec_load | sec_alloc | sec_never_load)) ==
         (sec_has_contents | sec_load | sec_alloc);
}

static bool binary_write_section_bytes(ofl_descriptor* descriptor, section_record* section, const void* buffer,
                                       int64_t offset, uint32_t count) {
  if (count == 0)
    return true;
  // The first write that carries bytes fixes the file offsets of the whole section list. Load
  // addresses must be final by then, since later calls reuse these offsets. Images at 0x8000 and
  // 0x8100 get offsets 0 and 0x100.
  if (!descriptor->output_started) {
    // The file starts at the lowest load address of the image.
    bool found = false;
    uint32_t lowest = 0;
    // Empty sections are passed over, so an empty one at a low address does not push the real
    // bytes further into the file. The found flag lets the first candidate set the minimum,
    // whatever its address.
    for (section_record* s = descriptor->first_section; s != nullptr; s = s->next_section)
      if (binary_is_image(s) && s->byte_size != 0 && (!found || s->load_address < lowest)) {
        lowest = s->load_address;
        found = true;
      }
    for (section_record* s = descriptor->first_section; s != nullptr; s = s->next_section)
      s->data_offset = static_cast<uint32_t>(s->load_address - lowest);
    descriptor->output_started = true;
  }
  // Only the image is written: a section outside it (loaded but not
  // allocated, say) may lie below the lowest address and would place its
  // bytes gigabytes into the file.
  if (!binary_is_image(section))
    return true;
  // Seeking before the write means sections may arrive in any order, and in pieces.
  if (ofl_seek_to(descriptor, section->data_offset + offset, 0) != 0)
    return false;
  return ofl_write_bytes(buffer, count, descriptor) == static_cast<int64_t>(count);
}

// ---- Verilog hex -----------------------------------------------------------------------

static bool verilog_init_object(ofl_descriptor* descriptor) {
  // Zeroed memory makes the chunk list start out empty. Section writes add to it and
  // verilog_write_file walks it.
  auto* data = static_cast<verilog_private*>(ofl_pool_alloc_zeroed(descriptor, sizeof(verilog_private)));
  if (data == nullptr)
    return false;
  descriptor->private_data = data;
  return true;
}

// Section bytes are collected in the chunk list here. Text is produced when the flush slot runs
// verilog_write_file, so an error in writing the file shows up there and not in this call.
static bool verilog_write_section_bytes(ofl_descriptor* descriptor, section_record* section, const void* buffer,
                                        int64_t offset, uint32_t count) {
  bool failed;
  hex_keep_written_bytes(descriptor, &static_cast<verilog_private*>(descriptor->private_data)->chunks, section, buffer,
                         static_cast<uint64_t>(offset), count, &failed);
  return !failed;
}

static bool verilog_write_file(ofl_descriptor* descriptor) {
  auto* data = static_cast<verilog_private*>(descriptor->private_data);
  // An output that received no bytes has no chunks, so it writes no text and still succeeds.
  for (hex_data_chunk* chunk = data->chunks.head; chunk != nullptr; chunk = chunk->next) {
    // Sixteen bytes take three characters each, two digits and a space, and the line end takes two
    // more: 50 in all. The address line needs 12 with its closing zero, so it fits too.
    char line[3 * 16 + 2];
    std::snprintf(line, sizeof line, "@%08X\r\n", static_cast<unsigned>(chunk->address));
    ofl_write_bytes(line, 11, descriptor);  // only the data lines decide the result
    // The loop advances by the size of the line just written. A chunk of 20 bytes gives one line
    // of 16 bytes, 50 characters long, and one of 4 bytes, 14 characters long.
    for (uint32_t done = 0; done < chunk->size;) {
      uint32_t size = chunk->size - done < 16 ? chunk->size - done : 16;
      char* p = line;
      for (uint32_t i = 0; i < size; ++i) {
        p = hex_put_byte(p, chunk->bytes[done + i]);
        *p++ = ' ';
      }
      *p++ = '\r';
      *p++ = '\n';
      size_t length = static_cast<size_t>(p - line);
      if (ofl_write_bytes(line, length, descriptor) != static_cast<int64_t>(length))
        return false;
      done += size;
    }
  }
  return true;
}


// ---- vectors ---------------------------------------------------------------------------

const target_vector binary_vector = {
    TEXT_FORMAT_VECTOR_HEAD("binary", family_unknown, 0x2, 0x17b),
    .recognise_format = OBJECT_KIND_ONLY(recognise_fn, stub_not_this_format, binary_recognise),
    .initialise_format = OBJECT_KIND_ONLY(format_op_fn, stub_unsupported_false, binary_init_object),
    .flush_format = OBJECT_KIND_ONLY(format_op_fn, stub_unsupported_false, stub_succeed<format_op_fn>),
    .read_section_bytes = binary_read_section_bytes,
    .symbol_table_bound = binary_symbol_bound,
    .read_symbol_table = binary_read_symbols,
    .write_section_bytes = binary_write_section_bytes,
    .relocated_section_bytes = ofl_generic_get_relocated_section_contents,
    .relax_one_section = relax_nothing,
    GENERIC_LINK_SLOTS,
};

// The symbol table slots report that they are unsupported, and the flush slot for objects is
// verilog_write_file, which turns the collected chunks into text.
const target_vector verilog_vector = {
    TEXT_FORMAT_VECTOR_HEAD("verilog", family_verilog, 0x1bf, 0x177),
    .initialise_format = OBJECT_KIND_ONLY(format_op_fn, stub_unsupported_false, verilog_init_object),
    .flush_format = OBJECT_KIND_ONLY(format_op_fn, stub_unsupported_false, verilog_write_file),
    .symbol_table_bound = stub_unsupported_minus1<symbol_table_bound_fn>,
    .read_symbol_table = stub_unsupported_minus1<read_symbol_table_fn>,
    .symbol_summary = stub_nothing<symbol_summary_fn>,
    .set_architecture = hex_select_architecture,
    .write_section_bytes = verilog_write_section_bytes,
    GENERIC_LINK_SLOTS,
};
