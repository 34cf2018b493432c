// ELF symbols: conversion of one symbol between its on-disk form and memory,
// reading a range of a symbol table with its extended section indexes, and
// naming a symbol.
#include <cstdlib>
#include <cstring>

#include "ofl/elf/elf.h"
#include "ofl/elf/reader.h"
#include "ofl/errors.h"
#include "ofl/io.h"
#include "ofl/support.h"

// Turns symbol table bytes into symbol records in layers. The entry reader decodes one symbol,
// ofl_elf_get_elf_syms reads a checked range through the size record's reader, and
// elf32_read_symbol_table builds named records with sections, attributes and versions on top of
// it. Callers first ask a bound function for the size of the pointer array and then call the
// matching read function. Reserved section indexes are kept in memory as values near the top of 32
// bits, so a real section numbered 0xfff1 differs from the reserved 0xfff1, held as 0xfffffff1.
bool elf32_read_symbol_entry(ofl_descriptor* descriptor, const uint8_t* external, const uint8_t* shndx_word,
                             elf_internal_symbol* out) {
  const target_vector* v = descriptor->target;
  out->name = v->header_read_u32(external);
  out->value = v->header_read_u32(external + 4);
  out->size = v->header_read_u32(external + 8);
  out->info = external[12];
  out->other = external[13];
  uint32_t index = v->header_read_u16(external + 14);
  if (index == elf::shn_xindex) {
    if (shndx_word == nullptr)
      return false;
    out->shndx = v->header_read_u32(shndx_word);
  } else if (index >= elf::shn_loreserve) {
    out->shndx = index - 0x10000;  // held as a negative number
  } else {
    out->shndx = index;
  }
  return true;
}

// Inverse of elf32_read_symbol_entry. The extension word is written only when the index needs it,
// so a caller that keeps an extension table must fill the other words itself.
void ofl_elf32_swap_symbol_out(ofl_descriptor* descriptor, const elf_internal_symbol* src, uint8_t* external,
                               uint8_t* shndx_word) {
  const target_vector* v = descriptor->target;
  v->header_write_32(src->name, external);
  v->header_write_32(src->value, external + 4);
  v->header_write_32(src->size, external + 8);
  external[12] = src->info;
  external[13] = src->other;
  uint32_t index = src->shndx;
  // Real indexes from shn_loreserve up do not fit the 16-bit field, while values above 0xfffffeff
  // are reserved ones. 0x12345 goes to the extension word with shn_xindex in the field; 0xfffffff1
  // skips this branch and the mask below stores 0xfff1.
  if (index >= elf::shn_loreserve && index <= 0xfffffeff) {
    if (shndx_word == nullptr)
      OFL_INTERNAL_ERROR();
    v->header_write_32(index, shndx_word);
    index = elf::shn_xindex;
  }
  v->header_write_16(index & 0xffff, external + 14);
}

// Reads count symbols starting at number first. Each of the three buffers may be null, in which
// case one is allocated; the raw ones are freed before return, but an allocated internal array
// passes to the caller, who must free it. With count 0 the internal argument comes straight back,
// so a null result then does not signal an error.
elf_internal_symbol* ofl_elf_get_elf_syms(ofl_descriptor* descriptor, elf_section_header* symtab, uint32_t count,
                                          uint32_t first, elf_internal_symbol* internal, uint8_t* external,
                                          uint8_t* shndx_buffer) {
  if (!elf_is_elf_descriptor(descriptor))
    OFL_INTERNAL_ERROR();
  if (count == 0)
    return internal;
  elf_file_data* data = elf_data(descriptor);
  const elf_size_record* sizes = elf_sizes_of(descriptor);
  const uint64_t entsize = sizes->symbol_size;

  // Only symbols that the table really holds are read.
  if (uint64_t{first} + count > symtab->size / entsize) {
    ofl_set_error(fault_bad_format);
    return nullptr;
  }
  const elf_section_header* shndx = nullptr;
  // Extension words belong only to the main symbol table, recognised by the address of its header;
  // passing a copy of that header would lose them.
  if (symtab == &data->symtab_hdr && data->symtab_shndx_index != 0 && data->symtab_shndx_hdr.size != 0)
    shndx = &data->symtab_shndx_hdr;

  uint8_t* external_allocated = nullptr;
  uint8_t* shndx_allocated = nullptr;
  elf_internal_symbol* internal_allocated = nullptr;
  elf_internal_symbol* result = nullptr;
  auto release = [&] {
    std::free(external_allocated);
    std::free(shndx_allocated);
  };

  int64_t offset = symtab->offset + static_cast<int64_t>(first * entsize);
  // Checked before any allocation, so a count that the file cannot back never becomes a huge
  // request.
  if (!elf_reader::range_in_file(descriptor, offset, count * entsize)) {
    ofl_set_error(fault_short_file);
    return nullptr;
  }
  if (external == nullptr) {
    external = external_allocated = static_cast<uint8_t*>(ofl_alloc_host_array(count, entsize));
    if (external == nullptr)
      return nullptr;
  }
  if (!elf_reader::seek_read(descriptor, offset, external, count * entsize)) {
    release();
    return nullptr;
  }
  if (shndx != nullptr) {
    // The extension table runs parallel to the symbols with 4 bytes each, so symbol 5 has its word
    // at byte 20.
    int64_t shndx_offset = shndx->offset + int64_t{first} * 4;
    uint64_t wanted = uint64_t{count} * 4;
    if (shndx_buffer == nullptr) {
      shndx_buffer = shndx_allocated = static_cast<uint8_t*>(ofl_alloc_host_array(count, 4));
      if (shndx_buffer == nullptr) {
        release();
        return nullptr;
      }
    }
    if (!elf_reader::range_in_file(descriptor, shndx_offset, wanted) ||
        !elf_reader::seek_read(descriptor, shndx_offset, shndx_buffer, wanted)) {
      release();
      return nullptr;
    }
  }
  if (internal == nullptr) {
    internal = internal_allocated =
        static_cast<elf_internal_symbol*>(ofl_alloc_host_array(count, sizeof(elf_internal_symbol)));
    if (internal == nullptr) {
      release();
      return nullptr;
    }
  }
  result = internal;
  for (uint32_t i = 0; i < count; ++i) {
    // Without an extension table the word is null, which the entry reader rejects only for a
    // symbol that needs it.
    const uint8_t* word = shndx != nullptr ? shndx_buffer + 4 * size_t{i} : nullptr;
    if (!sizes->sz_read_symbol(descriptor, external + entsize * i, word, &internal[i])) {
      ofl_current_error_reporter()(ofl_msg("%B symbol number %lu references nonexistent SHT_SYMTAB_SHNDX section"),
                                   descriptor, static_cast<unsigned long>(first) + i);
      // Frees only an array allocated here; for a caller's buffer this pointer is null. The break
      // still leads to the release of the raw buffers.
      std::free(internal_allocated);
      result = nullptr;
      break;
    }
  }
  release();
  return result;
}

// Always returns a string: "(null)" stands in when the name cannot be read, and an empty name
// gives way to the section's name if the caller passed a section.
const char* elf_symbol_name_of(ofl_descriptor* descriptor, elf_section_header* symtab, const elf_internal_symbol* sym,
                               section_record* section) {
  elf_file_data* data = elf_data(descriptor);
  const char* name;
  // A section symbol without a name of its own takes the name from its section header. Reserved
  // indexes are huge as unsigned values, so the bound also keeps them out of the header array.
  if ((sym->info & 0xf) == elf::stt_section && sym->name == 0 && sym->shndx < data->section_header_count)
    name = elf_string_at_offset(descriptor, data->header.shstrndx, data->section_headers[sym->shndx]->name);
  else
    name = elf_string_at_offset(descriptor, symtab->link, sym->name);
  if (name == nullptr)
    return "(null)";
  if (*name == 0 && section != nullptr)
    return section->section_name;
  return name;
}

// ---------------------------------------------------------------------------
// Symbol tables.

namespace {

void report(const char* format, auto... args) { ofl_current_error_reporter()(ofl_msg(format), args...); }

// The high four bits of info give the binding and the low four the type. Unknown values of either
// add no attribute.
uint32_t attributes_of(const elf_internal_symbol& sym, bool dynamic) {
  uint32_t attributes = 0;
  switch (sym.info >> 4) {
    case 0:
      attributes |= sym_local;
      break;
    case 1:
      // Undefined and common symbols do not get sym_global; elf_global_symbol_test recognises them
      // by their home section instead.
      if (sym.shndx != 0 && sym.shndx != static_cast<uint32_t>(elf::shn_common_internal))
        attributes |= sym_global;
      break;
    case 2:
      attributes |= sym_weak;
      break;
    case 10:
      attributes |= sym_unique;
      break;
    default:
      break;
  }
  switch (sym.info & 0xf) {
    case elf::stt_object:
    case elf::stt_common:
      attributes |= sym_object;
      break;
    case elf::stt_func:
      attributes |= sym_function;
      break;
    case elf::stt_section:
      attributes |= sym_section | sym_debugging;
      break;
    case elf::stt_file:
      attributes |= sym_file | sym_debugging;
      break;
    case elf::stt_tls:
      attributes |= sym_thread_local;
      break;
    case 8:
      attributes |= sym_relc;
      break;
    case 9:
      attributes |= sym_srelc;
      break;
    case elf::stt_gnu_ifunc:
      attributes |= sym_indirect_function;
      break;
    default:
      break;
  }
  if (dynamic)
    attributes |= sym_dynamic;
  return attributes;
}

// The header of the symbol table asked for, or none when the file has none.
elf_section_header* symbol_table_header(ofl_descriptor* descriptor, bool dynamic) {
  elf_file_data* data = elf_data(descriptor);
  if (dynamic)
    return data->dynsymtab_index != 0 ? &data->dynsymtab_hdr : nullptr;
  return data->symtab_index != 0 ? &data->symtab_hdr : nullptr;
}

// Entries of a symbol table whose bytes lie within the file; -1 (error set)
// for a table that reaches past its end, so that no bound or allocation is
// made from a size that the file does not back.
int64_t symbol_entries(ofl_descriptor* descriptor, const elf_section_header* hdr) {
  if (hdr == nullptr)
    return 0;
  if (!elf_reader::range_in_file(descriptor, hdr->offset, hdr->size)) {
    ofl_set_error(fault_short_file);
    return -1;
  }
  // The division drops a partial entry at the end of the table.
  return hdr->size / elf_sizes_of(descriptor)->symbol_size;
}

// The version entries of the dynamic symbols, or none (a table of the wrong
// length is reported and dropped); false when a read failed.
bool read_version_entries(ofl_descriptor* descriptor, uint64_t count, uint16_t** out) {
  *out = nullptr;
  elf_file_data* data = elf_data(descriptor);
  if (data->dynversym_index == 0 || data->dynversym_hdr.size == 0)
    return true;
  const elf_section_header& hdr = data->dynversym_hdr;
  uint64_t entries = hdr.size / elf::versym_size;
  // Entries pair with symbols by position, so a table of another length cannot be matched up. The
  // caller still gets success, with no versions.
  if (entries != count) {
    report("%s: version count (%ld) does not match symbol count (%ld)", descriptor->file_name,
           static_cast<long>(entries), static_cast<long>(count));
    return true;
  }
  if (!elf_reader::range_in_file(descriptor, hdr.offset, hdr.size)) {
    ofl_set_error(fault_short_file);
    return false;
  }
  auto* raw = static_cast<uint8_t*>(ofl_alloc_host(hdr.size));
  if (raw == nullptr)
    return false;
  auto* versions = static_cast<uint16_t*>(ofl_alloc_host_array(count, sizeof(uint16_t)));
  // The read runs only if both allocations succeeded; one cleanup serves both failures because
  // free accepts null.
  if (versions == nullptr || !elf_reader::seek_read(descriptor, hdr.offset, raw, hdr.size)) {
    std::free(raw);
    std::free(versions);
    return false;
  }
  for (uint64_t i = 0; i < count; ++i) elf_read_version_symbol(descriptor, raw + 2 * i, &versions[i]);
  std::free(raw);
  *out = versions;
  return true;
}

}  // namespace

// Returns the number of symbols without the reserved entry 0, or -1 on failure. When out is given
// it needs room for that many pointers plus a closing null; a null out still builds the records
// and returns the count.
long elf32_read_symbol_table(ofl_descriptor* descriptor, symbol_record** out, bool dynamic) {
  if (!elf_reader::read_as_elf(descriptor))
    return -1;
  elf_file_data* data = elf_data(descriptor);
  elf_section_header* hdr = symbol_table_header(descriptor, dynamic);
  // Version definitions and needs are loaded once, when neither is present yet, because
  // elf_symbol_version_name later looks names up in them.
  if (dynamic && (data->dynverdef_index != 0 || data->dynverref_index != 0) && data->verdefs == nullptr &&
      data->verrefs == nullptr && !elf_read_version_sections(descriptor, false))
    return -1;
  int64_t n = symbol_entries(descriptor, hdr);
  if (n < 0)
    return -1;
  if (n == 0) {
    if (out != nullptr)
      out[0] = nullptr;
    return 0;
  }
  uint32_t count = static_cast<uint32_t>(n);
  elf_internal_symbol* internal = ofl_elf_get_elf_syms(descriptor, hdr, count, 0, nullptr, nullptr, nullptr);
  if (internal == nullptr)
    return -1;
  uint16_t* versions = nullptr;
  if (dynamic && !read_version_entries(descriptor, count, &versions)) {
    std::free(internal);
    return -1;
  }
  // The records come from the descriptor's pool, so the pointers handed out stay usable after
  // return, and the error paths free only the temporary arrays.
  auto* records = static_cast<elf_symbol*>(ofl_pool_alloc_array_zeroed(descriptor, count, sizeof(elf_symbol)));
  if (records == nullptr) {
    std::free(internal);
    std::free(versions);
    return -1;
  }
  const elf_backend_record* be = elf_backend_of(descriptor);
  bool section_relative = (descriptor->file_flags & (file_executable | file_dynamic)) != 0;
  // Entry 0 of an ELF symbol table is the reserved null symbol. Records therefore shift by one:
  // table symbol 5 lands in records[4], while versions keeps the table's own numbering.
  for (uint32_t i = 1; i < count; ++i) {
    elf_symbol* sym = &records[i - 1];
    const elf_internal_symbol& isym = internal[i];
    sym->base.owner_file = descriptor;
    sym->base.symbol_name = elf_symbol_name_of(descriptor, hdr, &isym, nullptr);
    sym->base.offset_value = isym.value;
    sym->internal = isym;
    if (isym.shndx == 0) {
      sym->base.home_section = &ofl_und_section;
    } else if (isym.shndx == static_cast<uint32_t>(elf::shn_abs_internal)) {
      sym->base.home_section = &ofl_abs_section;
    } else if (isym.shndx == static_cast<uint32_t>(elf::shn_common_internal)) {
      sym->base.home_section = &ofl_com_section;
      // For a common symbol ELF puts the alignment in the value field, so the generic value takes
      // the size; the alignment remains in the internal copy.
      sym->base.offset_value = isym.size;
    } else {
      section_record* s = elf_section_at_index(descriptor, isym.shndx);
      // A section index that matches no section falls back to the absolute section, so
      // home_section is never null for the code below.
      sym->base.home_section = s != nullptr ? s : &ofl_abs_section;
    }
    // Executables and shared objects store addresses, whereas relocatable files store offsets
    // within the section. A value of 0x401020 in a section that runs at 0x401000 becomes 0x20.
    if (section_relative)
      sym->base.offset_value -= sym->base.home_section->run_address;
    sym->base.attributes = attributes_of(isym, dynamic);
    if (versions != nullptr)
      sym->version = versions[i];
    // Runs after the generic fields are filled in, so the backend can override any of them.
    if (be->be_symbol_hook != nullptr)
      be->be_symbol_hook(descriptor, sym);
  }
  std::free(internal);
  std::free(versions);
  // The whole-table hook sees the records before their pointers are handed out, and its failure
  // fails the read.
  if (be->be_symbol_table_hook != nullptr && !be->be_symbol_table_hook(descriptor, records, count - 1, dynamic))
    return -1;
  if (out != nullptr) {
    for (uint32_t i = 1; i < count; ++i) out[i - 1] = &records[i - 1].base;
    out[count - 1] = nullptr;
  }
  return count - 1;
}

// Gives the size in bytes of the pointer array. The slot of the reserved entry 0 pays for the
// closing null: 10 table entries give 9 symbols and one null. An absent or empty table still needs
// one pointer.
int64_t elf_symbol_table_bound(ofl_descriptor* descriptor) {
  if (!elf_reader::read_as_elf(descriptor))
    return -1;
  int64_t n = symbol_entries(descriptor, symbol_table_header(descriptor, false));
  if (n < 0)
    return -1;
  return (n == 0 ? 1 : n) * static_cast<int64_t>(sizeof(symbol_record*));
}

// The descriptor's symbol count changes only when the read succeeds.
int64_t elf_read_symbol_table(ofl_descriptor* descriptor, symbol_record** symbols) {
  if (!elf_reader::read_as_elf(descriptor))
    return -1;
  long count = elf_sizes_of(descriptor)->sz_read_symbols(descriptor, symbols, false);
  if (count >= 0)
    descriptor->symbol_count = static_cast<uint32_t>(count);
  return count;
}

int64_t elf_dynamic_symbol_table_bound(ofl_descriptor* descriptor) {
  if (!elf_reader::read_as_elf(descriptor))
    return -1;
  // A missing dynamic table is an error here, whereas elf_symbol_table_bound treats a missing main
  // table as empty.
  if (elf_data(descriptor)->dynsymtab_index == 0) {
    ofl_set_error(fault_not_allowed);
    return -1;
  }
  int64_t n = symbol_entries(descriptor, symbol_table_header(descriptor, true));
  if (n < 0)
    return -1;
  return (n == 0 ? 1 : n) * static_cast<int64_t>(sizeof(symbol_record*));
}

// Needs an array sized by elf_dynamic_symbol_table_bound. The count goes into its own field and
// leaves the main table's count untouched.
int64_t elf_read_dynamic_symbols(ofl_descriptor* descriptor, symbol_record** symbols) {
  if (!elf_reader::read_as_elf(descriptor))
    return -1;
  if (elf_data(descriptor)->dynsymtab_index == 0) {
    ofl_set_error(fault_not_allowed);
    return -1;
  }
  long count = elf_sizes_of(descriptor)->sz_read_symbols(descriptor, symbols, true);
  if (count >= 0)
    descriptor->dynamic_symbol_count = static_cast<uint32_t>(count);
  return count;
}

void elf_symbol_summary(ofl_descriptor* descriptor, symbol_record* symbol, symbol_summary_record* summary) {
  ofl_generic_symbol_summary(descriptor, symbol, summary);
}

// Gives the ELF index for a section: its own header index in this file, else the reserved index of
// the absolute, common or undefined section, else whatever the backend hook supplies. If none
// applies, the error is set and -257 is returned, so callers must check for it.
int32_t elf_section_index_of(ofl_descriptor* descriptor, section_record* s) {
  // Only a section of d itself has its index there: an input section's own
  // index belongs to its input.
  if (s->owner_file == descriptor && s->format_private != nullptr && elf_section_data(s)->this_idx != 0)
    return static_cast<int32_t>(elf_section_data(s)->this_idx);
  int index;
  if (s == &ofl_abs_section)
    index = elf::shn_abs_internal;
  else if (s->attributes & sec_common)
    index = elf::shn_common_internal;
  else if (s == &ofl_und_section)
    index = 0;
  else
    index = -257;
  const elf_backend_record* be = elf_backend_of(descriptor);
  // The hook is asked only when no standard index fits, and its answer counts only if it returns
  // true.
  if (index == -257 && be->be_section_index_hook != nullptr && be->be_section_index_hook(descriptor, s, &index))
    return index;
  if (index == -257)
    ofl_set_error(fault_section_unrepresentable);
  return index;
}

// An output symbol's index is kept as an integer in its client_data, with 0 meaning that none was
// assigned. On failure the missing symbol is reported and -1 returned.
int64_t elf_output_symbol_index(ofl_descriptor* descriptor, symbol_record** slot) {
  symbol_record* sym = *slot;
  auto index = static_cast<int64_t>(reinterpret_cast<uintptr_t>(sym->client_data));
  if (index == 0 && (sym->attributes & sym_section)) {
    section_record* s = sym->home_section;
    // A section symbol from an input file stands for the output section that its section was
    // placed in, so the search moves there first.
    if (s->owner_file != descriptor && s->output_target != nullptr)
      s = s->output_target;
    elf_file_data* data = elf_data(descriptor);
    if (s->owner_file == descriptor && data->section_symbols != nullptr && s->ordinal < data->section_symbol_count &&
        data->section_symbols[s->ordinal] != nullptr) {
      index = static_cast<int64_t>(reinterpret_cast<uintptr_t>(data->section_symbols[s->ordinal]->client_data));
      // Storing the index in the symbol lets the next call skip the search.
      sym->client_data = reinterpret_cast<void*>(static_cast<uintptr_t>(index));
    }
  }
  if (index == 0) {
    report("%B: symbol `%s' required but not present", descriptor, sym->symbol_name);
    ofl_set_error(fault_no_symbol_table);
    return -1;
  }
  return index;
}

// A backend hook, when present, decides alone. Otherwise undefined and common symbols count as
// global through their section, as attributes_of gives them no sym_global.
bool elf_global_symbol_test(ofl_descriptor* descriptor, symbol_record* symbol) {
  const elf_backend_record* be = elf_backend_of(descriptor);
  if (be->be_symbol_is_global != nullptr)
    return be->be_symbol_is_global(descriptor, symbol);
  return (symbol->attributes & (sym_global | sym_weak | sym_unique)) != 0 || symbol->home_section == &ofl_und_section ||
         (symbol->home_section->attributes & sec_common) != 0;
}

// Direct-mapped cache for one file at a time. The returned pointer refers into the cache, so a
// later lookup that maps to the same slot overwrites what it points to.
elf_internal_symbol* elf_local_symbol_cache_lookup(elf_local_symbol_cache* cache, ofl_descriptor* descriptor,
                                                   uint32_t index) {
  // The mask picks a slot from the low bits and needs a power-of-two slot count; with 32 slots,
  // index 37 would use slot 5.
  uint32_t slot = index & (local_symbol_cache_slots - 1);
  if (cache->owner == descriptor && cache->indexes[slot] == index)
    return &cache->symbols[slot];
  if (cache->owner != descriptor) {
    // Another file's symbols share the same index numbers, so every slot must be marked empty
    // before the owner changes.
    for (uint32_t& i : cache->indexes) i = 0xffffffffu;
    cache->owner = descriptor;
  }
  elf_file_data* data = elf_data(descriptor);
  uint8_t external[elf::symbol_size];
  uint8_t shndx[4];
  // With the slot and two stack buffers supplied, the read needs no heap buffer and leaves nothing
  // to free.
  if (ofl_elf_get_elf_syms(descriptor, &data->symtab_hdr, 1, index, &cache->symbols[slot], external, shndx) == nullptr)
    return nullptr;
  cache->indexes[slot] = index;
  return &cache->symbols[slot];
}

line_record* _ofl_elf_get_lineno(ofl_descriptor*, symbol_record*) { OFL_INTERNAL_ERROR(); }

// Finds the version name of a dynamic symbol, first among the versions this file defines and then
// among those it needs from others. A null result means no name applies, yet hidden may still have
// been set from the symbol's version entry.
const char* elf_symbol_version_name(ofl_descriptor* descriptor, const symbol_record* symbol, bool* hidden,
                                    bool* defined) {
  *hidden = false;
  *defined = false;
  // The cast below holds only for records that are part of an elf_symbol, which is why other
  // files' symbols and non-ELF descriptors are turned away first.
  if (symbol->owner_file != descriptor || !elf_is_elf_descriptor(descriptor) || !(symbol->attributes & sym_dynamic))
    return nullptr;
  const auto* esym = reinterpret_cast<const elf_symbol*>(symbol);
  elf_file_data* data = elf_data(descriptor);
  // The version entry packs an index and a hidden flag, which the two masks separate.
  uint32_t index = esym->version & elf::versym_version;
  *hidden = (esym->version & elf::versym_hidden) != 0;
  // Indexes 0 and 1 are ELF's reserved local and global versions, which carry no name for the
  // symbol.
  if (index <= 1)
    return nullptr;
  // Definitions are stored from version 1, so version 2 sits in verdefs[1].
  if (index <= data->verdef_count && data->verdefs != nullptr && data->verdefs[index - 1].name != nullptr) {
    *defined = true;
    return data->verdefs[index - 1].name;
  }
  // Needed versions have no position by index, so each library's list is searched for an entry
  // whose other field carries the number.
  for (uint32_t i = 0; i < data->verref_count; ++i)
    for (const elf_version_need_aux* a = data->verrefs[i].aux; a != nullptr; a = a->next)
      if ((a->other & elf::versym_version) == index)
        return a->name;
  return nullptr;
}
