// Generic COFF routines: reading a COFF object's headers, symbols, string
// table and line numbers, and the symbol and line questions a COFF vector
// answers. Every count, offset and index read from the file is checked
// against the file or the table it indexes before it sizes or finds
// anything. The error reporter's %A asks for a section's comdat name
// through coff_section_group_name. The writing routines put the symbol
// table and line numbers of a COFF output.
#include "ofl/coff.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ofl/descriptor.h"
#include "ofl/dwarf2.h"
#include "ofl/errors.h"
#include "ofl/io.h"
#include "ofl/sections.h"
#include "ofl/stabs.h"
#include "ofl/support.h"
#include "ofl/targets.h"

namespace {

// The private data of a COFF descriptor, for reading and writing alike. The string table is host
// memory and is freed by coff_release_descriptor. The symbol tables come from the descriptor's
// pool.
struct coff_file_data {
  uint32_t magic;
  uint32_t header_flags;
  uint32_t symbol_offset;
  uint32_t symbol_count;  // native entries, auxiliary ones included
  char* strings;          // host; the first 4 bytes hold the size
  uint32_t string_size;
  // Set at the first attempt, successful or not, so a bad table is reported once. A null strings
  // pointer then tells later calls that it failed.
  bool strings_read;
  coff_combined_entry* table;  // pool, symbol_count entries
  coff_symbol* symbols;        // pool, one per native symbol
  uint32_t* record_of_entry;   // pool: the symbol record of each native entry (all ones for auxiliary ones)
  uint32_t symbol_records;
  bool symbols_read;
  // Filled by the DWARF and stabs look-ups through its address, and kept between calls so that
  // later queries can build on earlier ones.
  void* dwarf2_state;
  void* stabs_state;
  uint32_t output_total;     // entries numbered by coff_renumber_symbols
  uint32_t written_symbols;  // entries written by coff_write_symbols
};

// What a section keeps: its line records and the last lookup's place.
struct coff_section_data {
  line_record* lines;
  uint32_t line_count;
  bool lines_read;
  // These fields remember the last look-up in coff_find_source_line. The index is that of the
  // function's own record, from which a query at the same or a higher offset can resume.
  uint32_t cached_offset;
  uint32_t cached_index;
  symbol_record* cached_function;
  uint32_t cached_base_line;
  bool cache_valid;
  const char* comdat_name;
};

const coff_backend_data* backend_of(const ofl_descriptor* descriptor) {
  return static_cast<const coff_backend_data*>(descriptor->target->back_end_data);
}

coff_file_data* coff_data(ofl_descriptor* descriptor) { return static_cast<coff_file_data*>(descriptor->private_data); }

// Private data may be treated as coff_file_data when this holds. The public functions ask it
// first, because a symbol or descriptor may belong to another format.
bool is_coff_family(const ofl_descriptor* descriptor) {
  return descriptor != nullptr && descriptor->target != nullptr &&
         (descriptor->target->format_family == family_coff || descriptor->target->format_family == family_xcoff);
}

// Reads exactly count bytes at a file position; a short read sets `short_error`.
bool read_at(ofl_descriptor* descriptor, int64_t position, void* buffer, uint32_t count, ofl_fault short_error) {
  if (ofl_seek_to(descriptor, position, SEEK_SET) != 0)
    return false;
  int64_t got = ofl_read_bytes(buffer, count, descriptor);
  // A negative count means the read itself failed and has set its own error, which is kept. A
  // count that is too small sets the caller's error instead.
  if (got != count) {
    if (got >= 0)
      ofl_set_error(short_error);
    return false;
  }
  return true;
}

// Whether [position, position + size) lies inside the file.
bool inside_file(ofl_descriptor* descriptor, uint64_t position, uint64_t size) {
  // The size is compared with what is left after the position, so no sum can overflow. In a file
  // of 100 bytes, position 90 with size 20 fails because 20 is more than 10. An unknown file size
  // also fails.
  int64_t file_size = ofl_file_size(descriptor);
  return file_size >= 0 && position <= static_cast<uint64_t>(file_size) &&
         size <= static_cast<uint64_t>(file_size) - position;
}

// Created zeroed on first use, so both flags start false and the line table starts empty. The
// result is null if the pool fails.
coff_section_data* section_data(ofl_descriptor* descriptor, section_record* s) {
  if (s->format_private == nullptr)
    s->format_private = ofl_pool_alloc_zeroed(descriptor, sizeof(coff_section_data));
  return static_cast<coff_section_data*>(s->format_private);
}

// A name in the string table: offsets below 4 or outside it, and texts that
// do not end inside it, give none.
const char* string_at(const coff_file_data* data, uint64_t offset) {
  if (data->strings == nullptr || offset < 4 || offset >= data->string_size)
    return nullptr;
  // The result points into the string table and is valid until coff_release_descriptor frees it.
  // Callers that need the name for longer must copy it.
  const char* s = data->strings + offset;
  if (std::memchr(s, 0, data->string_size - offset) == nullptr)
    return nullptr;
  return s;
}

bool read_symbols(ofl_descriptor* descriptor);

}  // namespace

// Checks the file header, reads the entry address, and builds one section per section header.
// Symbols are left for read_symbols. The string table is read here if a section has a long name.
const target_vector* coff_recognise_object(ofl_descriptor* descriptor) {
  const coff_backend_data* be = backend_of(descriptor);
  const target_vector* v = descriptor->target;
  uint8_t header[64];
  // The fields read below reach up to byte 20, and the buffer holds 64, so the back end's header
  // size must lie between the two.
  if (be->file_header_size < 20 || be->file_header_size > sizeof header) {
    ofl_set_error(fault_bad_format);
    return nullptr;
  }
  if (!read_at(descriptor, 0, header, be->file_header_size, fault_bad_format)) {
    // A file too short for the header is simply not of this format. A failure of the host is kept
    // as it is, so that it is not mistaken for a mismatch.
    if (ofl_last_error() != fault_host_call)
      ofl_set_error(fault_bad_format);
    return nullptr;
  }
  uint32_t magic = v->header_read_u16(header);
  uint32_t section_count = v->header_read_u16(header + 2);
  uint32_t symbol_offset = v->header_read_u32(header + 8);
  uint32_t symbol_count = v->header_read_u32(header + 12);
  uint32_t optional_size = v->header_read_u16(header + 16);
  uint32_t flags = v->header_read_u16(header + 18);
  // Bounding the optional header by the back end's own size keeps a wrong count from sizing the
  // allocation below.
  if (!be->magic_ok(magic) || optional_size > be->optional_header_size) {
    ofl_set_error(fault_bad_format);
    return nullptr;
  }
  uint32_t entry = 0;
  if (optional_size != 0) {
    uint8_t* optional = static_cast<uint8_t*>(ofl_alloc_host(optional_size));
    if (optional == nullptr)
      return nullptr;
    bool ok = read_at(descriptor, be->file_header_size, optional, optional_size, fault_bad_format);
    // The a.out header: magic, version, text, data and bss sizes, entry.
    if (ok && optional_size >= 20)
      entry = v->header_read_u32(optional + 16);
    std::free(optional);
    if (!ok)
      return nullptr;
  }
  // The section headers and the symbol table must lie inside the file.
  uint64_t headers_at = uint64_t{be->file_header_size} + optional_size;
  // The products are formed in 64 bits so that large counts can't wrap round and pass. The symbol
  // table is checked when it has entries, since its offset means little without them.
  if (!inside_file(descriptor, headers_at, uint64_t{section_count} * be->section_header_size) ||
      (symbol_count != 0 && !inside_file(descriptor, symbol_offset, uint64_t{symbol_count} * be->symbol_size))) {
    ofl_set_error(fault_bad_format);
    return nullptr;
  }

  auto* data = static_cast<coff_file_data*>(ofl_pool_alloc_zeroed(descriptor, sizeof(coff_file_data)));
  if (data == nullptr)
    return nullptr;
  // Other formats may be tried after a refusal, so the values about to be replaced are kept for
  // the fail function to put back.
  void* saved_private = descriptor->private_data;
  uint32_t saved_flags = descriptor->file_flags;
  uint32_t saved_entry = descriptor->entry_address;
  data->magic = magic;
  data->header_flags = flags;
  data->symbol_offset = symbol_offset;
  data->symbol_count = symbol_count;
  // This must be in place before the section loop, because coff_read_string_table finds the file's
  // data through the descriptor.
  descriptor->private_data = data;
  descriptor->file_flags = 0;
  // The relocation, line and local-symbol bits in the header mean that the item was left out, so
  // they are tested in reverse. A header with no flag bits set yields all three of these file
  // flags.
  if (!(flags & coff::f_relflg))
    descriptor->file_flags |= file_has_relocs;
  if (flags & coff::f_exec)
    descriptor->file_flags |= file_executable | file_demand_paged;
  if (!(flags & coff::f_lnno))
    descriptor->file_flags |= file_has_lines;
  if (!(flags & coff::f_lsyms))
    descriptor->file_flags |= file_has_locals;
  if (symbol_count != 0)
    descriptor->file_flags |= file_has_symbols;
  // This counts native entries with the auxiliary ones, so it can be larger than the number of
  // records coff_read_symbol_table returns.
  descriptor->symbol_count = symbol_count;
  descriptor->entry_address = entry;

  auto fail = [&] {
    descriptor->private_data = saved_private;
    descriptor->file_flags = saved_flags;
    descriptor->entry_address = saved_entry;
    return nullptr;
  };
  if (section_count == 0)
    return v;
  uint8_t* headers = static_cast<uint8_t*>(ofl_alloc_host_array(section_count, be->section_header_size));
  if (headers == nullptr)
    return fail();
  if (!read_at(descriptor, static_cast<int64_t>(headers_at), headers, section_count * be->section_header_size,
               fault_bad_format)) {
    std::free(headers);
    return fail();
  }
  for (uint32_t i = 0; i < section_count; ++i) {
    const uint8_t* h = headers + size_t{i} * be->section_header_size;
    const char* name = nullptr;
    // A name such as "/25" means the text at offset 25 of the string table. At most seven digits
    // fit in the field, so the number can't overflow.
    if (be->long_section_names && h[0] == '/') {
      uint64_t offset = 0;
      // A lone slash has no digits and is not an offset. It is then used as the literal name, and
      // so is a slash followed by other characters.
      bool digits = h[1] != 0;
      for (int k = 1; k < 8 && h[k] != 0; ++k) {
        if (h[k] < '0' || h[k] > '9')
          digits = false;
        else
          offset = offset * 10 + (h[k] - '0');
      }
      if (digits && coff_read_string_table(descriptor)) {
        const char* long_name = string_at(data, offset);
        // The name is copied because the section keeps it, while the string table is freed on
        // release.
        if (long_name != nullptr)
          name = ofl_pool_copy_text(descriptor, long_name, std::strlen(long_name));
      }
    }
    // Also reached when a long name could not be found, in which case the section is called by its
    // raw text, such as "/25".
    if (name == nullptr)
      name = coff_copy_name(descriptor, reinterpret_cast<const char*>(h), 8);
    section_record* s = name != nullptr ? ofl_section_new_unique(descriptor, name) : nullptr;
    if (s == nullptr) {
      std::free(headers);
      return fail();
    }
    // Offsets and sizes are stored as the header gives them. Those for line numbers are checked
    // against the file by coff_read_line_numbers when they are used.
    s->load_address = v->header_read_u32(h + 8);
    s->run_address = v->header_read_u32(h + 12);
    s->byte_size = v->header_read_u32(h + 16);
    s->data_offset = v->header_read_u32(h + 20);
    s->relocs_offset = v->header_read_u32(h + 24);
    s->lines_offset = v->header_read_u32(h + 28);
    s->reloc_total = v->header_read_u16(h + 32);
    s->line_total = v->header_read_u16(h + 34);
    // Section numbers in symbols count from 1, so the first header gets index 1.
    // coff_section_by_index searches by this value.
    s->out_index = i + 1;
    uint32_t header_flags = v->header_read_u32(h + 36);
    s->attributes = be->section_attributes(header_flags);
    if (s->reloc_total != 0)
      s->attributes |= sec_relocs;
    // A section with no place in the file, such as one of zeroed data, has a zero offset and is
    // not marked as having contents.
    if (s->data_offset != 0)
      s->attributes |= sec_has_contents;
  }
  std::free(headers);
  return v;
}

section_record* coff_section_by_index(ofl_descriptor* descriptor, int32_t index) {
  // Zero means undefined, and both -1 and -2 give the absolute section. Any other number with no
  // matching section, including a smaller negative one, falls back to undefined instead of
  // failing.
  if (index == 0)
    return &ofl_und_section;
  if (index == -1 || index == -2)
    return &ofl_abs_section;
  for (section_record* s = descriptor->first_section; s != nullptr; s = s->next_section)
    if (s->out_index == static_cast<uint32_t>(index))
      return s;
  return &ofl_und_section;
}

char* coff_copy_name(ofl_descriptor* descriptor, const char* name, uint32_t length) {
  // Name fields are padded with zeros but need not end in one. ".text" in an 8-byte field gives 5
  // characters, and a name that fills the field gives all 8.
  size_t n = 0;
  while (n < length && name[n] != 0) ++n;
  return ofl_pool_copy_text(descriptor, name, n);
}

bool coff_read_string_table(ofl_descriptor* descriptor) {
  coff_file_data* data = coff_data(descriptor);
  // Later calls answer from the first attempt: true if the table was loaded, false if it failed.
  if (data->strings_read)
    return data->strings != nullptr;
  data->strings_read = true;
  if (data->symbol_offset == 0) {
    ofl_set_error(fault_no_symbol_table);
    return false;
  }
  const coff_backend_data* be = backend_of(descriptor);
  // The string table has no offset of its own in the header. It starts right after the last symbol
  // entry.
  uint64_t position = data->symbol_offset + uint64_t{data->symbol_count} * be->symbol_size;
  uint8_t size_bytes[4];
  // A file that ends before the size word has no strings. The default of 4 then stands for a table
  // that holds just its size word. Other read failures give up.
  uint32_t size = 4;
  if (read_at(descriptor, static_cast<int64_t>(position), size_bytes, 4, fault_short_file)) {
    size = descriptor->target->header_read_u32(size_bytes);
  } else if (ofl_last_error() != fault_short_file) {
    return false;
  }
  // The size counts its own four bytes, so a smaller value can't be right.
  if (size <= 3) {
    ofl_current_error_reporter()(ofl_msg("%B: bad string table size %lu"), descriptor,
                                 static_cast<unsigned long>(size));
    ofl_set_error(fault_bad_argument);
    return false;
  }
  if (size > 4 && !inside_file(descriptor, position, size)) {
    ofl_set_error(fault_short_file);
    return false;
  }
  auto* strings = static_cast<char*>(ofl_alloc_host(size_t{size} + 1));
  if (strings == nullptr)
    return false;
  // The size word is not kept in the copy. Its bytes are zeroed, and string_at refuses offsets
  // that fall inside it.
  std::memset(strings, 0, 4);
  if (size > 4 && !read_at(descriptor, static_cast<int64_t>(position + 4), strings + 4, size - 4, fault_short_file)) {
    std::free(strings);
    return false;
  }
  strings[size] = 0;
  data->strings = strings;
  data->string_size = size;
  return true;
}

namespace {

// Converts the raw entries into the combined table and makes the symbols.
bool read_symbols(ofl_descriptor* descriptor) {
  coff_file_data* data = coff_data(descriptor);
  // A first attempt that failed left the table null although there are entries, so this repeats
  // the failure without reading again.
  if (data->symbols_read)
    return data->table != nullptr || data->symbol_count == 0;
  data->symbols_read = true;
  if (data->symbol_count == 0)
    return true;
  const coff_backend_data* be = backend_of(descriptor);
  const target_vector* v = descriptor->target;
  // The code below reads fixed places within 18 bytes of an entry, so smaller entries are refused.
  // The overflow test comes before the 32-bit product that sizes the buffer.
  if (be->symbol_size < 18 || be->aux_size < 18 || ofl_array_size_overflows(data->symbol_count, be->symbol_size)) {
    ofl_set_error(fault_bad_format);
    return false;
  }
  uint32_t raw_size = data->symbol_count * be->symbol_size;
  auto* raw = static_cast<uint8_t*>(ofl_alloc_host(raw_size));
  if (raw == nullptr)
    return false;
  if (!read_at(descriptor, data->symbol_offset, raw, raw_size, fault_bad_format)) {
    std::free(raw);
    return false;
  }
  coff_read_string_table(descriptor);  // a missing string table leaves long names empty
  // The number of real symbols is not known until the entries are walked, so the tables are sized
  // by the entry count, which is an upper limit.
  auto* table = static_cast<coff_combined_entry*>(
      ofl_pool_alloc_array_zeroed(descriptor, data->symbol_count, sizeof(coff_combined_entry)));
  auto* symbols =
      static_cast<coff_symbol*>(ofl_pool_alloc_array_zeroed(descriptor, data->symbol_count, sizeof(coff_symbol)));
  auto* record_of_entry =
      static_cast<uint32_t*>(ofl_pool_alloc_array(descriptor, data->symbol_count, sizeof(uint32_t)));
  if (table == nullptr || symbols == nullptr || record_of_entry == nullptr) {
    std::free(raw);
    return false;
  }
  uint32_t records = 0;
  // Filling the bytes with 0xff sets each element to 0xffffffff, the mark for an auxiliary entry.
  // The loop below overwrites it for entries that start a symbol.
  std::memset(record_of_entry, 0xff, size_t{data->symbol_count} * sizeof(uint32_t));
  for (uint32_t i = 0; i < data->symbol_count;) {
    const uint8_t* e = raw + size_t{i} * be->symbol_size;
    coff_combined_entry& c = table[i];
    coff_native_symbol& n = c.symbol;
    // A zero first word means that the second word is an offset in the string table. Otherwise the
    // name itself fills the 8 bytes.
    if (v->header_read_u32(e) == 0)
      n.name = string_at(data, v->header_read_u32(e + 4));
    else
      n.name = coff_copy_name(descriptor, reinterpret_cast<const char*>(e), 8);
    if (n.name == nullptr)
      n.name = "";
    n.value = v->header_read_u32(e + 8);
    n.section_number = v->header_read_s16(e + 12);
    n.type = v->header_read_u16(e + 14);
    n.storage_class = e[16];
    // Auxiliary entries never run past the table.
    uint32_t aux_count = e[17];
    // The subtraction can't go below zero because i is inside the table. With 10 entries, an entry
    // at index 8 that claims 3 auxiliaries is cut to 10 - 8 - 1 = 1.
    if (aux_count > data->symbol_count - i - 1)
      aux_count = data->symbol_count - i - 1;
    n.aux_count = static_cast<uint8_t>(aux_count);
    for (uint32_t k = 1; k <= aux_count; ++k) {
      const uint8_t* a = raw + size_t{i + k} * be->symbol_size;
      coff_combined_entry& x = table[i + k];
      x.is_aux = true;
      // The raw bytes are kept so that emit_symbol can write them back. The decoded fields
      // overlap, with size and line both starting at byte 4, and the owning symbol decides which
      // of them means something.
      std::memcpy(x.aux.raw, a, 18);
      x.aux.tag_index = v->header_read_u32(a);
      x.aux.size = v->header_read_u32(a + 4);
      x.aux.line = v->header_read_u16(a + 4);
      x.aux.end_index = v->header_read_u32(a + 12);
      // The first auxiliary entry of a file symbol holds the file name, stored in the same two
      // ways as a symbol name: in place, or as a string table offset after a zero word.
      if (n.storage_class == coff::c_file && k == 1) {
        if (v->header_read_u32(a) == 0)
          x.aux.file_name = string_at(data, v->header_read_u32(a + 4));
        else
          x.aux.file_name = coff_copy_name(descriptor, reinterpret_cast<const char*>(a),
                                           be->file_name_length < 18 ? be->file_name_length : 18);
      }
    }
    // Line records name their function by native index. This maps that index to the symbol record,
    // which has a lower number once auxiliary entries have been passed.
    record_of_entry[i] = records;
    coff_symbol& s = symbols[records++];
    s.native = &c;
    s.base.owner_file = descriptor;
    // A file symbol takes the name of the source file from its auxiliary entry, in place of its
    // own entry's name. emit_symbol turns this round when writing.
    s.base.symbol_name = n.storage_class == coff::c_file && aux_count != 0 && table[i + 1].aux.file_name != nullptr
                             ? table[i + 1].aux.file_name
                             : n.name;
    s.base.home_section = coff_section_by_index(descriptor, n.section_number);
    bool in_section = s.base.home_section != &ofl_und_section && s.base.home_section != &ofl_abs_section;
    // The file stores addresses, while the generic record wants offsets within the section. A
    // value of 0x1010 in a section at 0x1000 becomes 0x10. Undefined and absolute symbols keep
    // their value.
    s.base.offset_value = in_section ? n.value - s.base.home_section->run_address : n.value;
    switch (n.storage_class) {
      case coff::c_ext:
      case coff::c_hidext:
        // An external symbol with no section but a nonzero value is a common one, and the value is
        // its size. With a zero value it stays undefined and gets no global flag.
        if (n.section_number == 0 && n.value != 0)
          s.base.home_section = &ofl_com_section;
        else if (n.section_number != 0)
          s.base.attributes |= sym_global;
        break;
      case coff::c_weakext:
        s.base.attributes |= sym_weak;
        break;
      case coff::c_file:
        s.base.attributes |= sym_file | sym_debugging;
        break;
      default:
        s.base.attributes |= sym_local;
        break;
    }
    // These two bits hold the first derived type, and 0x20 there means a function. Types 0x20 and
    // 0x24 both pass, while 0x10 does not.
    if ((n.type & 0x30) == 0x20)
      s.base.attributes |= sym_function;
    i += 1 + aux_count;
  }
  std::free(raw);
  // The tables are stored once the walk is complete, so a failure on the way leaves them null and
  // later calls can tell.
  data->table = table;
  data->symbols = symbols;
  data->record_of_entry = record_of_entry;
  data->symbol_records = records;
  return true;
}

}  // namespace

int64_t coff_symbol_table_bound(ofl_descriptor* descriptor) {
  if (!read_symbols(descriptor))
    return -1;
  // One extra pointer leaves room for the null that ends the list in coff_read_symbol_table.
  return (int64_t{coff_data(descriptor)->symbol_records} + 1) * static_cast<int64_t>(sizeof(symbol_record*));
}

int64_t coff_read_symbol_table(ofl_descriptor* descriptor, symbol_record** out) {
  if (!read_symbols(descriptor))
    return -1;
  coff_file_data* data = coff_data(descriptor);
  // The caller's array must be as large as coff_symbol_table_bound says. The pointers lead into
  // the pool's array, so the records are shared and not copied.
  for (uint32_t i = 0; i < data->symbol_records; ++i) out[i] = &data->symbols[i].base;
  out[data->symbol_records] = nullptr;
  return data->symbol_records;
}

coff_symbol* coff_symbol_of(ofl_descriptor* descriptor, symbol_record* symbol) {
  // The cast below holds for symbols owned by a COFF file, where the generic record is the base of
  // a coff_symbol. A symbol from another format gives null, and so does one whose owner has no
  // private data yet.
  if (symbol == nullptr || !is_coff_family(symbol->owner_file) || symbol->owner_file->private_data == nullptr)
    return nullptr;
  (void)descriptor;
  return reinterpret_cast<coff_symbol*>(symbol);
}

line_record* coff_symbol_lines(ofl_descriptor* descriptor, symbol_record* symbol) {
  coff_symbol* s = coff_symbol_of(descriptor, symbol);
  return s != nullptr ? s->lines : nullptr;
}

bool coff_is_local_label(ofl_descriptor*, const char* name) { return name[0] == '.' && name[1] == 'L'; }

int32_t coff_headers_size(ofl_descriptor* descriptor, bool relocatable) {
  const coff_backend_data* be = backend_of(descriptor);
  // With headers of 20 and 40 bytes, an optional header of 28 and three sections, this gives 140
  // for relocatable output and 20 + 120 + 28 = 168 otherwise.
  int32_t size = static_cast<int32_t>(be->file_header_size + be->section_header_size * descriptor->num_sections);
  if (!relocatable)
    size += static_cast<int32_t>(be->optional_header_size);
  return size;
}

bool coff_get_aux_entry(ofl_descriptor* descriptor, symbol_record* symbol, uint32_t index, coff_native_aux* out) {
  coff_symbol* s = coff_symbol_of(descriptor, symbol);
  // The index counts from 0 and must be below the symbol's auxiliary count. The entries follow the
  // symbol directly in the table, hence the 1 added below.
  if (s == nullptr || s->native == nullptr || index >= s->native->symbol.aux_count) {
    ofl_set_error(fault_not_allowed);
    return false;
  }
  *out = s->native[1 + index].aux;
  return true;
}

bool coff_get_native_entry(ofl_descriptor* descriptor, symbol_record* symbol, coff_native_symbol* out) {
  coff_symbol* s = coff_symbol_of(descriptor, symbol);
  if (s == nullptr || s->native == nullptr) {
    ofl_set_error(fault_not_allowed);
    return false;
  }
  *out = s->native->symbol;
  return true;
}

int64_t coff_reloc_bound(ofl_descriptor* descriptor, section_record* section) {
  if (descriptor->kind != kind_object) {
    ofl_set_error(fault_not_allowed);
    return -1;
  }
  // Room for one pointer per relocation and one more for the null that ends the list.
  return (int64_t{section->reloc_total} + 1) * static_cast<int64_t>(sizeof(void*));
}

symbol_record* coff_new_symbol(ofl_descriptor* descriptor) {
  // The full COFF record is allocated so that coff_symbol_of may cast it back. It has no native
  // entry, so emit_symbol makes one from the generic fields unless coff_set_symbol_class adds one
  // first.
  auto* s = static_cast<coff_symbol*>(ofl_pool_alloc_zeroed(descriptor, sizeof(coff_symbol)));
  if (s == nullptr)
    return nullptr;
  s->base.owner_file = descriptor;
  return &s->base;
}

bool coff_read_line_numbers(ofl_descriptor* descriptor, section_record* section) {
  coff_section_data* sd = section_data(descriptor, section);
  if (sd == nullptr)
    return false;
  if (sd->lines_read)
    return true;
  // Set before the work so that the table is read at most once, and sections without lines are not
  // looked at again.
  sd->lines_read = true;
  uint32_t count = section->line_total;
  if (count == 0 || section->lines_offset <= 0)
    return true;
  const coff_backend_data* be = backend_of(descriptor);
  const target_vector* v = descriptor->target;
  // A record is four bytes of address or symbol index followed by two bytes of line number, so a
  // smaller size could not be decoded.
  if (be->line_size < 6 ||
      !inside_file(descriptor, static_cast<uint64_t>(section->lines_offset), uint64_t{count} * be->line_size)) {
    ofl_set_error(fault_bad_format);
    return false;
  }
  // Function records refer to symbols by index, so the symbols have to be converted before the
  // records can be linked to them.
  if (!read_symbols(descriptor))
    return false;
  coff_file_data* data = coff_data(descriptor);
  auto* raw = static_cast<uint8_t*>(ofl_alloc_host_array(count, be->line_size));
  // The extra zeroed record ends the last function's lines. Loops that walk from a function's
  // record stop at the next line number of 0, so they need it there.
  auto* lines =
      static_cast<line_record*>(ofl_pool_alloc_array_zeroed(descriptor, size_t{count} + 1, sizeof(line_record)));
  if (raw == nullptr || lines == nullptr ||
      !read_at(descriptor, section->lines_offset, raw, count * be->line_size, fault_bad_format)) {
    std::free(raw);
    return false;
  }
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* r = raw + size_t{i} * be->line_size;
    uint32_t first = v->header_read_u32(r);
    uint32_t line = v->header_read_u16(r + 4);
    if (line != 0) {
      lines[kept].u.address = first;
      lines[kept++].line_number = line;
      continue;
    }
    // A function start names its symbol: it must be a symbol of the table,
    // not an auxiliary entry.
    if (first >= data->symbol_count || data->table == nullptr || data->record_of_entry[first] == 0xffffffff)
      continue;
    coff_symbol* function = &data->symbols[data->record_of_entry[first]];
    // The symbol keeps the place of its first record. If the table starts the same function again,
    // the later run does not replace it.
    if (function->lines == nullptr)
      function->lines = &lines[kept];
    lines[kept].u.symbol = &function->base;
    lines[kept++].line_number = 0;
  }
  std::free(raw);
  // The count covers the records kept, which can be fewer than the header states, because function
  // starts that name no valid symbol are dropped.
  sd->lines = lines;
  sd->line_count = kept;
  section->line_table = lines;
  return true;
}

namespace {

// The base line of a function: the line in the auxiliary entry of the ".bf"
// symbol that follows the function's own entries (1 without one).
uint32_t base_line_of(ofl_descriptor* descriptor, symbol_record* function) {
  coff_file_data* data = coff_data(descriptor);
  auto* s = reinterpret_cast<coff_symbol*>(function);
  if (s->native == nullptr || data->table == nullptr)
    return 1;
  // Skips the function and its auxiliary entries. A function at index 10 with one auxiliary entry
  // puts the next symbol at 12 and that symbol's first auxiliary entry at 13. The following test
  // makes sure both places exist.
  size_t next = static_cast<size_t>(s->native - data->table) + 1 + s->native->symbol.aux_count;
  if (next + 1 >= data->symbol_count)
    return 1;
  const coff_combined_entry& bf = data->table[next];
  if (bf.is_aux || bf.symbol.aux_count == 0 || std::strcmp(bf.symbol.name, ".bf") != 0)
    return 1;
  return data->table[next + 1].aux.line;
}

// The ".file" name for the place: the first one, replaced by a later one
// whose first following symbol of this section starts at or below the place
// and closer to it.
const char* file_of_place(ofl_descriptor* descriptor, section_record* section, uint32_t address) {
  coff_file_data* data = coff_data(descriptor);
  const char* file = nullptr;
  // The largest value lets any start at or below the address win the first comparison.
  uint32_t best_distance = 0xffffffff;
  bool first = true;
  for (uint32_t k = 0; k < data->symbol_records; ++k) {
    coff_symbol& s = data->symbols[k];
    if (s.native->symbol.storage_class != coff::c_file)
      continue;
    if (first) {
      file = s.base.symbol_name;
      first = false;
    }
    for (uint32_t j = k + 1; j < data->symbol_records; ++j) {
      coff_symbol& next = data->symbols[j];
      if (next.native->symbol.storage_class == coff::c_file)
        break;
      if (next.base.home_section != section)
        continue;
      // The native value is an address, so it can be compared with the place directly. With files
      // starting at 0x100 and 0x200, address 0x210 is 0x110 from the first and 0x10 from the
      // second and picks the second, while 0x180 picks the first.
      uint32_t start = next.native->symbol.value;
      if (start <= address && address - start < best_distance) {
        best_distance = address - start;
        file = s.base.symbol_name;
      }
      break;
    }
  }
  return file;
}

}  // namespace

// Asks the stabs data first, then the DWARF data, and falls back on the COFF symbols and line
// records last. The outputs are cleared before the fallback so that a partial answer does not leak
// into it.
bool coff_find_source_line(ofl_descriptor* descriptor, section_record* section, symbol_record** symbols,
                           uint32_t offset, const char** out_file, const char** out_function, uint32_t* out_line) {
  *out_file = nullptr;
  *out_function = nullptr;
  *out_line = 0;
  if (!is_coff_family(descriptor) || descriptor->private_data == nullptr)
    return false;
  coff_file_data* data = coff_data(descriptor);
  bool found = false;
  // A false result is a failure and ends the search. Finding no line is reported through found
  // instead, and lets the next source be tried.
  if (!ofl_stabs_find_source_line(descriptor, symbols, section, offset, &found, out_file, out_function, out_line,
                                  &data->stabs_state))
    return false;
  if (found)
    return true;
  if (dwarf2_find_nearest_source_line(descriptor, section, symbols, offset, out_file, out_function, out_line, 0,
                                      &data->dwarf2_state))
    return true;
  *out_file = nullptr;
  *out_function = nullptr;
  *out_line = 0;
  if (!read_symbols(descriptor) || data->symbol_records == 0)
    return false;
  // Line records and symbol values hold addresses, so the offset is turned into one before
  // anything is compared.
  uint32_t address = section->run_address + offset;
  *out_file = file_of_place(descriptor, section, address);

  // Without usable line records the file name may still be known, and that alone counts as an
  // answer.
  if (!coff_read_line_numbers(descriptor, section))
    return *out_file != nullptr;
  coff_section_data* sd = section_data(descriptor, section);
  uint32_t i = 0;
  symbol_record* function = nullptr;
  uint32_t base = 1, line = 0;
  // A query at or past the last one resumes at the remembered function. The line is 0 at this
  // point, but the index is that of the function's record, so the first step of the loop sets it
  // again.
  if (sd->cache_valid && offset >= sd->cached_offset) {
    i = sd->cached_index;
    function = sd->cached_function;
    base = sd->cached_base_line;
    line = *out_line;
  }
  uint32_t last_function_index = i;
  // The walk stops at the first record beyond the address, which relies on the records being in
  // rising address order. What was set before the stop is the answer.
  for (; i < sd->line_count; ++i) {
    const line_record& l = sd->lines[i];
    if (l.line_number == 0) {
      symbol_record* f = l.u.symbol;
      if (f->home_section->run_address + f->offset_value > address)
        break;
      function = f;
      // Line numbers in the records count from the function's first line, so its base line is
      // needed to turn them into lines of the file.
      base = base_line_of(descriptor, f);
      line = base;
      last_function_index = i;
    } else {
      if (l.u.address > address)
        break;
      line = base + l.line_number - 1;
    }
  }
  // Past the last record, more than 256 bytes beyond the last function's
  // start is no longer that function.
  if (i == sd->line_count && function != nullptr &&
      address - (function->home_section->run_address + function->offset_value) > 256) {
    // For a function at 0x100, address 0x200 is 256 bytes on and still belongs to it, while 0x201
    // does not. The file name found above is left in place.
    function = nullptr;
    line = 0;
  }
  // The place is worth keeping if a function was found, since resuming depends on starting at a
  // function's record.
  sd->cache_valid = function != nullptr;
  sd->cached_offset = offset;
  sd->cached_index = last_function_index;
  sd->cached_function = function;
  sd->cached_base_line = base;
  if (function != nullptr) {
    *out_function = function->symbol_name;
    *out_line = line;
  }
  return *out_file != nullptr || function != nullptr;
}

bool coff_find_inlined_caller(ofl_descriptor* descriptor, const char** out_file, const char** out_function,
                              uint32_t* out_line) {
  if (!is_coff_family(descriptor) || descriptor->private_data == nullptr)
    return false;
  // Works from the state that the DWARF look-up in coff_find_source_line keeps for this file, so
  // it belongs after such a call.
  return dwarf2_find_inlined_caller(descriptor, out_file, out_function, out_line, &coff_data(descriptor)->dwarf2_state);
}

bool coff_release_descriptor(ofl_descriptor* descriptor) {
  if (!is_coff_family(descriptor) || descriptor->private_data == nullptr)
    return true;
  coff_file_data* data = coff_data(descriptor);
  // The state and the string table are freed here, while pool memory goes with the descriptor.
  // Long symbol names point into the string table and must not be used afterwards. The pointer is
  // cleared so that a second call is harmless.
  dwarf2_release_state(&data->dwarf2_state);
  std::free(data->strings);
  data->strings = nullptr;
  return true;
}

const char* coff_section_group_name(const section_record* section) {
  ofl_descriptor* owner = section->owner_file;
  // Accepts family_coff and not family_xcoff. It looks at the private data directly instead of
  // calling section_data, so asking for a name does not create any.
  if (owner == nullptr || owner->target == nullptr || owner->target->format_family != family_coff ||
      section->format_private == nullptr)
    return nullptr;
  return static_cast<const coff_section_data*>(section->format_private)->comdat_name;
}

// ---- writing ----------------------------------------------------------------------
//
// Writing the symbol table of a COFF output: the vector that writes the file
// places the symbol table (coff_set_symbol_table_position) and the line
// numbers of each output section (`lines_offset`), then calls, in order,
// coff_renumber_symbols, coff_count_line_numbers, coff_write_symbols and
// coff_write_line_numbers. Symbols read from COFF inputs carry their native
// entries, whose auxiliary entries are written as read, with their indexes
// of other entries renumbered; other symbols get a native entry made from
// the generic record.

namespace {

// A debugging symbol with this flag still gets its section number and address from
// coff_renumber_symbols. Without the flag it keeps its value.
constexpr uint32_t sym_debugging_reloc = 0x20000;

coff_file_data* output_data(ofl_descriptor* descriptor) {
  // An output descriptor may have no private data yet, so it is made on first use. Zeroed memory
  // gives it an empty symbol table.
  if (descriptor->private_data == nullptr)
    descriptor->private_data = ofl_pool_alloc_zeroed(descriptor, sizeof(coff_file_data));
  return coff_data(descriptor);
}

// The output section a symbol's section stands for.
section_record* output_section_of(section_record* s) { return s->output_target != nullptr ? s->output_target : s; }

bool is_special(const section_record* s) {
  return s == &ofl_und_section || s == &ofl_abs_section || s == &ofl_com_section;
}

bool is_function_entry(const coff_native_symbol& n) { return (n.type & 0x30) == 0x20; }

// The native entry a symbol would be written with: its own, read from a COFF
// file, or none.
coff_combined_entry* native_of(symbol_record* s) {
  // The first argument may be null because coff_symbol_of goes by the symbol's owner and does not
  // use it.
  coff_symbol* c = coff_symbol_of(nullptr, s);
  return c != nullptr ? c->native : nullptr;
}

// A native entry's index in its own table.
int64_t table_index(symbol_record* s, const coff_combined_entry* entry) {
  coff_file_data* data = coff_data(s->owner_file);
  // Entries made by coff_set_symbol_class or coff_new_debug_symbol lie outside the table read from
  // the file, and so do those of a file whose table was not read. Both give -1.
  if (data == nullptr || data->table == nullptr || entry < data->table || entry >= data->table + data->symbol_count)
    return -1;
  return entry - data->table;
}

// The address a symbol has in the output.
uint32_t output_value(const symbol_record* s) {
  const section_record* out = output_section_of(s->home_section);
  // The offset in the input section, the place of that section in the output section, and the
  // output section's address add up to the result: 0x10 + 0x200 + 0x1000 = 0x1210. Special
  // sections are handled by the callers.
  return s->offset_value + s->home_section->output_place + out->run_address;
}

// What coff_write_symbols carries from symbol to symbol.
struct symbol_writer {
  symbol_writer(ofl_descriptor* descriptor, const coff_backend_data* back_end) : d(descriptor), be(back_end) {}
  ofl_descriptor* d;
  const coff_backend_data* be;
  // Has to agree with the numbers given by coff_renumber_symbols, because auxiliary entries refer
  // to them. Both walk the output symbols in the same order and skip debugging symbols without a
  // native entry.
  uint32_t index = 0;     // of the next entry written
  std::string strings;    // the string table after its size word
  bool ok = true;

  uint32_t add_string(const char* text) {
    // Offsets count from the start of the size word, so the first text is at 4. A first text of 10
    // characters takes 11 bytes and puts the next one at 15. Equal texts are stored again and not
    // shared.
    uint32_t offset = static_cast<uint32_t>(strings.size()) + 4;
    strings.append(text);
    strings.push_back('\0');
    return offset;
  }
  bool write(const void* bytes, size_t size) {
    // Once a write has failed, later ones are refused, so bytes can't land at the wrong place
    // after a gap.
    if (!ok)
      return false;
    ok = ofl_write_bytes(bytes, size, d) == static_cast<int64_t>(size);
    return ok;
  }
};

// The section number a symbol is written with.
int32_t section_number_of(const symbol_record* s) {
  // In the absolute section, debugging and file symbols are written as -2 and plain constants as
  // -1. coff_section_by_index reads both back as absolute.
  if (s->home_section == &ofl_abs_section)
    return (s->attributes & (sym_debugging | sym_file)) != 0 ? -2 : -1;
  if (s->home_section == &ofl_und_section || s->home_section == &ofl_com_section)
    return 0;
  return static_cast<int32_t>(output_section_of(s->home_section)->out_index);
}

// The storage class of a symbol that has no native entry.
uint8_t class_of(const symbol_record* s) {
  // The order decides between flags: a weak symbol stays weak even if it is undefined. A defined
  // symbol with none of these flags is written as static.
  if (s->attributes & sym_weak)
    return coff::c_weakext;
  if (s->attributes & sym_local)
    return coff::c_stat;
  if (s->home_section == &ofl_und_section || s->home_section == &ofl_com_section || (s->attributes & sym_global) != 0)
    return coff::c_ext;
  return coff::c_stat;
}

// Writes one symbol and its auxiliary entries (coff_emit_symbol).
bool emit_symbol(symbol_writer& w, symbol_record* s) {
  const target_vector* v = w.d->target;
  coff_combined_entry* native = native_of(s);
  coff_native_symbol n{};
  if (native != nullptr) {
    // The entry is copied because the section number is replaced below, and that change should not
    // reach the input's table.
    n = native->symbol;
  } else {
    // Special sections have no address to add. For a common symbol the plain value is its size.
    n.value = is_special(s->home_section) ? s->offset_value : output_value(s);
    n.storage_class = class_of(s);
    n.type = (s->attributes & sym_function) != 0 ? 0x20 : 0;
  }
  n.section_number = section_number_of(s);
  if (native != nullptr)
    native->out_index = w.index;

  uint8_t entry[18] = {};
  const char* name = s->symbol_name != nullptr && s->symbol_name[0] != '\0' ? s->symbol_name : "strange";
  const char* file_name = nullptr;
  // A file symbol swaps its names when written: the entry is called ".file" and the real file name
  // goes into the first auxiliary entry.
  if (n.storage_class == coff::c_file && n.aux_count != 0) {
    file_name = name;
    name = ".file";
  }
  // A name of exactly 8 characters fills the field without a closing zero. One of 9 goes to the
  // string table, marked by a zero first word.
  if (std::strlen(name) <= 8) {
    std::memcpy(entry, name, std::strlen(name));
  } else {
    v->header_write_32(0, entry);
    v->header_write_32(w.add_string(name), entry + 4);
  }
  v->header_write_32(n.value, entry + 8);
  v->header_write_16(static_cast<uint16_t>(n.section_number), entry + 12);
  v->header_write_16(static_cast<uint16_t>(n.type), entry + 14);
  entry[16] = n.storage_class;
  entry[17] = n.aux_count;
  if (!w.write(entry, 18))
    return false;
  // The fields end at byte 18. A back end with larger entries gets zeros up to its size, so that
  // the next entry starts where readers expect it.
  if (w.be->symbol_size > 18) {
    std::string pad(w.be->symbol_size - 18, '\0');
    if (!w.write(pad.data(), pad.size()))
      return false;
  }
  // A symbol without a native entry has an auxiliary count of 0, so the loop does not touch the
  // null pointer.
  for (uint32_t k = 1; k <= n.aux_count; ++k) {
    coff_native_aux& a = native[k].aux;
    uint8_t aux[18];
    // The bytes go out as they were read, and just the parts that depend on the output are changed
    // below.
    std::memcpy(aux, a.raw, 18);
    if (k == 1 && file_name != nullptr) {
      // The old bytes are cleared first, so a shorter name does not leave the end of the former
      // one behind it.
      std::memset(aux, 0, 18);
      size_t length = std::strlen(file_name);
      size_t room = w.be->file_name_length < 18 ? w.be->file_name_length : 18;
      if (length <= room) {
        std::memcpy(aux, file_name, length);
      } else {
        v->header_write_32(0, aux);
        v->header_write_32(w.add_string(file_name), aux + 4);
      }
    } else if (n.storage_class != coff::c_file && !(n.storage_class == coff::c_stat && n.type == 0)) {
      // Indexes of other entries of the input's table, renumbered: the tag
      // index of any entry, the end index of functions, blocks and tags.
      auto renumber = [&](uint32_t old) -> uint32_t {
        // Old indexes refer to the table of the file the symbol came from, so that table is
        // searched, not the output's. An entry read at 12 and numbered 40 for the output gives 40.
        // coff_renumber_symbols must have run, since an index may point forward.
        coff_file_data* data = coff_data(s->owner_file);
        if (old == 0 || data == nullptr || data->table == nullptr || old >= data->symbol_count)
          return 0;
        return data->table[old].out_index;
      };
      if (a.tag_index != 0)
        v->header_write_32(renumber(a.tag_index), aux);
      bool has_end = is_function_entry(n) || n.storage_class == 100 || n.storage_class == 101 ||
                     n.storage_class == 10 || n.storage_class == 12 || n.storage_class == 15;
      if (has_end && a.end_index != 0)
        v->header_write_32(renumber(a.end_index), aux + 12);
    }
    // A function's auxiliary entry holds the file position of its line records. coff_write_symbols
    // works it out just before calling here.
    if (k == 1 && is_function_entry(n) && native != nullptr) {
      auto* c = reinterpret_cast<coff_symbol*>(s);
      if (c->lines != nullptr)
        v->header_write_32(c->lines_position, aux + 8);
    }
    if (!w.write(aux, 18))
      return false;
    if (w.be->aux_size > 18) {
      std::string pad(w.be->aux_size - 18, '\0');
      if (!w.write(pad.data(), pad.size()))
        return false;
    }
  }
  w.index += 1 + n.aux_count;
  return true;
}

}  // namespace

bool coff_set_symbol_table_position(ofl_descriptor* descriptor, uint32_t position) {
  coff_file_data* data = output_data(descriptor);
  if (data == nullptr)
    return false;
  // Needed before coff_write_symbols, which seeks to this place and writes the entries and then
  // the string table from there.
  data->symbol_offset = position;
  return true;
}

uint32_t coff_written_symbol_count(ofl_descriptor* descriptor) {
  // Counts native entries with the auxiliary ones. It is 0 until coff_write_symbols has run to the
  // end of the symbols.
  return descriptor->private_data != nullptr ? coff_data(descriptor)->written_symbols : 0;
}

// Sorts the output symbols, then gives their native entries the index, section number and value
// they have in the output. This must precede the writing functions, which use those indexes.
bool coff_renumber_symbols(ofl_descriptor* descriptor, uint32_t* first_undefined) {
  coff_file_data* data = output_data(descriptor);
  if (data == nullptr)
    return false;
  uint32_t count = descriptor->symbol_count;
  symbol_record** symbols = descriptor->output_symbols;
  *first_undefined = 0;
  if (symbols != nullptr && count != 0) {
    // Locals and functions first, then the other defined globals and the
    // commons, then the undefined symbols; order kept within each group.
    auto group = [](const symbol_record* s) {
      bool undefined = s->home_section == &ofl_und_section;
      bool common = s->home_section == &ofl_com_section;
      // A symbol flagged to stay off the end goes in the first group whatever its section, even if
      // it is undefined.
      if ((s->attributes & sym_not_at_end) != 0 ||
          (!undefined && !common &&
           ((s->attributes & sym_function) != 0 || (s->attributes & (sym_global | sym_weak)) == 0)))
        return 0;
      return undefined ? 2 : 1;
    };
    std::vector<symbol_record*> ordered;
    ordered.reserve(count);
    // One pass per group keeps the order within it. Global data g, undefined u, static s and
    // function f come out as s, f, g, u, and the first undefined index is 3.
    for (int g = 0; g < 3; ++g) {
      if (g == 2)
        *first_undefined = static_cast<uint32_t>(ordered.size());
      for (uint32_t i = 0; i < count; ++i)
        if (group(symbols[i]) == g)
          ordered.push_back(symbols[i]);
    }
    std::copy(ordered.begin(), ordered.end(), symbols);
  }
  uint32_t index = 0;
  coff_combined_entry* last_file = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    symbol_record* s = symbols[i];
    coff_combined_entry* native = native_of(s);
    if (native == nullptr) {
      // coff_write_symbols leaves out debugging symbols without a native entry, so they must not
      // take a number here either.
      if ((s->attributes & sym_debugging) == 0)
        ++index;  // a made entry, no auxiliaries
      continue;
    }
    // The auxiliary entries are numbered along with their symbol, so a reference to any entry of
    // the input's table can be translated.
    native->out_index = index;
    for (uint32_t k = 1; k <= native->symbol.aux_count; ++k) native[k].out_index = index + k;
    coff_native_symbol& n = native->symbol;
    // File symbols form a chain: each one's value is the index of the next file symbol, filled in
    // when that one is reached. The last keeps the value it had.
    if (n.storage_class == coff::c_file) {
      if (last_file != nullptr)
        last_file->symbol.value = index;
      last_file = native;
    }
    // A common symbol is written as undefined with its size as the value, the form in which
    // read_symbols recognises it.
    if (s->home_section == &ofl_com_section) {
      n.section_number = 0;
      n.value = s->offset_value;
    } else if ((s->attributes & sym_debugging) != 0 && (s->attributes & sym_debugging_reloc) == 0) {
      // keeps its value
    } else if (s->home_section == &ofl_und_section) {
      n.section_number = 0;
      n.value = 0;
    } else if (s->home_section == &ofl_abs_section) {
      n.section_number = -1;
      n.value = s->offset_value;
    } else {
      // A symbol in an ordinary section takes the number and address of the output section its
      // input section was placed in.
      section_record* out = output_section_of(s->home_section);
      n.section_number = static_cast<int32_t>(out->out_index);
      n.value = s->offset_value + s->home_section->output_place + out->run_address;
    }
    index += 1 + n.aux_count;
  }
  data->output_total = index;
  return true;
}

// Adds up line records per output section, so the totals must start at zero. One that doesn't is
// reported and reset, since the counts would otherwise be added on top of it.
uint32_t coff_count_line_numbers(ofl_descriptor* descriptor) {
  uint32_t total = 0;
  for (section_record* s = descriptor->first_section; s != nullptr; s = s->next_section) {
    if (s->line_total != 0) {
      ofl_report_assertion(__FILE__, __LINE__);
      s->line_total = 0;
    }
  }
  for (uint32_t i = 0; i < descriptor->symbol_count && descriptor->output_symbols != nullptr; ++i) {
    symbol_record* s = descriptor->output_symbols[i];
    coff_symbol* c = coff_symbol_of(descriptor, s);
    if (c == nullptr || c->lines == nullptr || is_special(s->home_section))
      continue;
    // The function's own record has line number 0, so counting starts behind it and stops at the
    // next 0. Records numbered 0, 1, 2, 3, 0 give 4.
    uint32_t records = 1;
    while (c->lines[records].line_number != 0) ++records;
    output_section_of(s->home_section)->line_total += records;
    total += records;
  }
  return total;
}

bool coff_write_symbols(ofl_descriptor* descriptor) {
  coff_file_data* data = output_data(descriptor);
  if (data == nullptr)
    return false;
  symbol_writer w(descriptor, backend_of(descriptor));
  // Long section names come first in the string table.
  if (w.be->long_section_names)
    for (section_record* s = descriptor->first_section; s != nullptr; s = s->next_section)
      if (std::strlen(s->section_name) > 8)
        w.add_string(s->section_name);
  // Each section's running position starts at its line table and moves on as functions are given
  // their places. coff_write_line_numbers walks the symbols in the same order, so the records land
  // where the auxiliary entries say.
  for (section_record* s = descriptor->first_section; s != nullptr; s = s->next_section)
    s->moving_lines_offset = s->lines_offset;
  // From here the writes follow one another without another seek, which puts the string table
  // right behind the last symbol.
  if (ofl_seek_to(descriptor, data->symbol_offset, SEEK_SET) != 0)
    return false;
  for (uint32_t i = 0; i < descriptor->symbol_count && descriptor->output_symbols != nullptr; ++i) {
    symbol_record* s = descriptor->output_symbols[i];
    coff_symbol* c = coff_symbol_of(descriptor, s);
    if (native_of(s) == nullptr && (s->attributes & sym_debugging) != 0)
      continue;
    if (c != nullptr && c->native != nullptr && c->lines != nullptr && !c->lines_done && !is_special(s->home_section)) {
      // The function's records move to the output's addresses, and its
      // auxiliary entry gets their place in the output section's table.
      section_record* out = output_section_of(s->home_section);
      // The position is taken before the function's own records are added. With the table at 600
      // and four records of 6 bytes, this function gets 600 and the next one 624.
      c->lines_position = static_cast<uint32_t>(out->moving_lines_offset);
      // Record 0 names the function and holds no address, so the shift starts at record 1.
      uint32_t records = 1;
      for (; c->lines[records].line_number != 0; ++records)
        c->lines[records].u.address += out->run_address + s->home_section->output_place - s->home_section->run_address;
      out->moving_lines_offset += int64_t{records} * w.be->line_size;
      // The addresses are changed in place, so the mark keeps a symbol met again from being
      // shifted twice.
      c->lines_done = true;
    }
    if (!emit_symbol(w, s))
      return false;
  }
  data->written_symbols = w.index;
  uint8_t size[4];
  // The size counts its own four bytes, so an output without long names still writes a 4.
  // coff_read_string_table expects the same.
  descriptor->target->header_write_32(static_cast<uint32_t>(w.strings.size()) + 4, size);
  return w.write(size, 4) && w.write(w.strings.data(), w.strings.size());
}

bool coff_write_line_numbers(ofl_descriptor* descriptor) {
  const coff_backend_data* be = backend_of(descriptor);
  const target_vector* v = descriptor->target;
  // The six bytes are set afresh for each record. Anything a back end's record has beyond them
  // stays zero.
  std::vector<uint8_t> record(be->line_size < 6 ? 6 : be->line_size, 0);
  // Each section with lines gets its own seek and its own pass over the symbols. The totals come
  // from coff_count_line_numbers, so without that call the sections are skipped.
  for (section_record* out = descriptor->first_section; out != nullptr; out = out->next_section) {
    if (out->line_total == 0)
      continue;
    if (ofl_seek_to(descriptor, out->lines_offset, SEEK_SET) != 0)
      return false;
    for (uint32_t i = 0; i < descriptor->symbol_count && descriptor->output_symbols != nullptr; ++i) {
      symbol_record* s = descriptor->output_symbols[i];
      coff_symbol* c = coff_symbol_of(descriptor, s);
      if (c == nullptr || c->lines == nullptr || c->native == nullptr || is_special(s->home_section) ||
          output_section_of(s->home_section) != out)
        continue;
      for (uint32_t k = 0; k == 0 || c->lines[k].line_number != 0; ++k) {
        // The first record names the function by its index in the output, which is why the symbols
        // must be numbered beforehand. The later ones carry the addresses shifted by
        // coff_write_symbols.
        v->header_write_32(k == 0 ? c->native->out_index : c->lines[k].u.address, record.data());
        v->header_write_16(static_cast<uint16_t>(c->lines[k].line_number), record.data() + 4);
        if (ofl_write_bytes(record.data(), record.size(), descriptor) != static_cast<int64_t>(record.size()))
          return false;
      }
    }
  }
  return true;
}

bool coff_set_symbol_class(ofl_descriptor* descriptor, symbol_record* symbol, uint8_t storage_class) {
  coff_symbol* c = coff_symbol_of(descriptor, symbol);
  if (c == nullptr) {
    ofl_set_error(fault_not_allowed);
    return false;
  }
  // The class is stored in the native entry, so a symbol without one gets an entry first. From
  // then on emit_symbol writes it from this entry and no longer works out the class from the
  // generic flags.
  if (c->native == nullptr) {
    auto* native = static_cast<coff_combined_entry*>(ofl_pool_alloc_zeroed(descriptor, sizeof(coff_combined_entry)));
    if (native == nullptr)
      return false;
    coff_native_symbol& n = native->symbol;
    n.name = symbol->symbol_name;
    // Undefined and common symbols have section number 0, and their value is kept as it stands, so
    // a common symbol does not lose its size.
    if (symbol->home_section == &ofl_und_section || symbol->home_section == &ofl_com_section) {
      n.section_number = 0;
      n.value = symbol->offset_value;
    } else if (symbol->home_section == &ofl_abs_section) {
      n.section_number = -1;
      n.value = symbol->offset_value;
    } else {
      n.section_number = static_cast<int32_t>(output_section_of(symbol->home_section)->out_index);
      // The address is worked out now, so the section must already have its place in the output.
      // coff_renumber_symbols sets it again later for symbols that are not debugging ones.
      n.value = output_value(symbol);
    }
    c->native = native;
  }
  c->native->symbol.storage_class = storage_class;
  return true;
}

symbol_record* coff_new_debug_symbol(ofl_descriptor* descriptor) {
  auto* s = reinterpret_cast<coff_symbol*>(coff_new_symbol(descriptor));
  if (s == nullptr)
    return nullptr;
  // One entry for the symbol and nine more for auxiliary entries the caller may fill in. The
  // auxiliary count starts at 0 and has to be raised for them to be written.
  s->native =
      static_cast<coff_combined_entry*>(ofl_pool_alloc_array_zeroed(descriptor, 10, sizeof(coff_combined_entry)));
  if (s->native == nullptr)
    return nullptr;
  // An absolute section together with the debugging flag makes section_number_of give -2.
  // coff_renumber_symbols leaves the value alone.
  s->base.home_section = &ofl_abs_section;
  s->base.attributes = sym_debugging;
  return &s->base;
}

// Takes the place of an error reporter when messages are to be dropped. The arguments are not
// looked at.
void coff_silent_error_reporter(const char*, ...) {}

// ---- printing ---------------------------------------------------------------------

void coff_print_symbol(ofl_descriptor* descriptor, FILE* stream, symbol_record* symbol, int how) {
  coff_symbol* c = coff_symbol_of(descriptor, symbol);
  const char* name = symbol->symbol_name != nullptr ? symbol->symbol_name : "";
  // A how of 0 prints the bare name, 1 a short mark for a native entry and for line records, and
  // any other value the full form.
  if (how == 0) {
    std::fputs(name, stream);
    return;
  }
  bool native = c != nullptr && c->native != nullptr;
  bool lines = c != nullptr && c->lines != nullptr;
  if (how == 1) {
    std::fprintf(stream, "coff %s %s", native ? "n" : "g", lines ? "l" : " ");
    return;
  }
  // Symbols without a native entry have no COFF fields to show, so the generic flags and the
  // section name are printed instead.
  if (!native) {
    ofl_print_symbol_flags(descriptor, stream, symbol);
    std::fprintf(stream, " %-5s %s %s %s", symbol->home_section->section_name, native ? "n" : "g", lines ? "l" : " ",
                 name);
    return;
  }
  const coff_native_symbol& n = c->native->symbol;
  // Our entries hold indexes and plain values, never pointers: no flag bit.
  std::fprintf(stream, "[%3ld](sec %2d)(fl 0x%02x)(ty %3x)(scl %3d) (nx %d) 0x%08lx %s",
               static_cast<long>(table_index(symbol, c->native)), static_cast<int>(n.section_number), 0u,
               static_cast<unsigned>(n.type), static_cast<int>(n.storage_class), static_cast<int>(n.aux_count),
               static_cast<unsigned long>(n.value), name);
  // The raw auxiliary bytes are in the byte order of the file the symbol came from, so they are
  // read through that file's target and not the given descriptor's.
  const target_vector* v = symbol->owner_file->target;
  for (uint32_t k = 1; k <= n.aux_count; ++k) {
    const coff_native_aux& a = c->native[k].aux;
    std::fputc('\n', stream);
    if (n.storage_class == coff::c_file) {
      std::fprintf(stream, "File %s", a.file_name != nullptr ? a.file_name : "");
    } else if (n.storage_class == coff::c_stat && n.type == 0) {
      uint32_t checksum = v->header_read_u32(a.raw + 10);
      uint32_t assoc = v->header_read_u16(a.raw + 14);
      uint32_t selection = a.raw[16];
      std::fprintf(stream, "AUX scnlen 0x%lx nreloc %d nlnno %d", static_cast<unsigned long>(v->header_read_u32(a.raw)),
                   static_cast<int>(v->header_read_u16(a.raw + 4)), static_cast<int>(v->header_read_u16(a.raw + 6)));
      if (checksum != 0 || assoc != 0 || selection != 0)
        std::fprintf(stream, " checksum 0x%lx assoc %d comdat %d", static_cast<unsigned long>(checksum),
                     static_cast<int>(assoc), static_cast<int>(selection));
    } else if (is_function_entry(n)) {
      // The third number is read from the raw bytes because it has no decoded field. It is the
      // place where emit_symbol stores the position of the line records.
      std::fprintf(stream, "AUX tagndx %ld ttlsiz 0x%lx lnnos %ld next %ld", static_cast<long>(a.tag_index),
                   static_cast<unsigned long>(a.size), static_cast<long>(v->header_read_u32(a.raw + 8)),
                   static_cast<long>(a.end_index));
    } else {
      std::fprintf(stream, "AUX lnno %d size 0x%x tagndx %ld", static_cast<int>(a.line),
                   static_cast<unsigned>(v->header_read_u16(a.raw + 6)), static_cast<long>(a.tag_index));
      if (a.end_index != 0)
        std::fprintf(stream, " endndx %ld", static_cast<long>(a.end_index));
    }
  }
  // Record 0 is the function itself, so the listing starts behind it and ends at the next line
  // number of 0.
  if (lines) {
    std::fprintf(stream, "\n%s :", name);
    for (const line_record* l = c->lines + 1; l->line_number != 0; ++l)
      std::fprintf(stream, "\n%4d : %08lx", static_cast<int>(l->line_number), static_cast<unsigned long>(l->u.address));
  }
}

// The generic summary is used as it is, with no COFF fields added.
void coff_symbol_summary(ofl_descriptor* descriptor, symbol_record* symbol, symbol_summary_record* summary) {
  ofl_generic_symbol_summary(descriptor, symbol, summary);
}
