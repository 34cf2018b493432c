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

bool elf32_read_symbol_entry(ofl_descriptor* d, const uint8_t* external, const uint8_t* shndx_word,
                             elf_internal_symbol* out) {
  const target_vector* v = d->target;
  out->name = v->header_read_u32(external);
  out->value = v->header_read_u32(external + 4);
  out->size = v->header_read_u32(external + 8);
  out->info = external[12];
  out->other = external[13];
  uint32_t index = v->header_read_u16(external + 14);
  if (index == elf::shn_xindex) {
    if (shndx_word == nullptr) return false;
    out->shndx = v->header_read_u32(shndx_word);
  } else if (index >= elf::shn_loreserve) {
    out->shndx = index - 0x10000;  // held as a negative number
  } else {
    out->shndx = index;
  }
  return true;
}

void ofl_elf32_swap_symbol_out(ofl_descriptor* d, const elf_internal_symbol* src, uint8_t* external,
                               uint8_t* shndx_word) {
  const target_vector* v = d->target;
  v->header_write_32(src->name, external);
  v->header_write_32(src->value, external + 4);
  v->header_write_32(src->size, external + 8);
  external[12] = src->info;
  external[13] = src->other;
  uint32_t index = src->shndx;
  if (index >= elf::shn_loreserve && index <= 0xfffffeff) {
    if (shndx_word == nullptr) OFL_INTERNAL_ERROR();
    v->header_write_32(index, shndx_word);
    index = elf::shn_xindex;
  }
  v->header_write_16(index & 0xffff, external + 14);
}

elf_internal_symbol* ofl_elf_get_elf_syms(ofl_descriptor* d, elf_section_header* symtab, uint32_t count,
                                          uint32_t first, elf_internal_symbol* internal, uint8_t* external,
                                          uint8_t* shndx_buffer) {
  if (!elf_is_elf_descriptor(d)) OFL_INTERNAL_ERROR();
  if (count == 0) return internal;
  elf_file_data* data = elf_data(d);
  const elf_size_record* sizes = elf_sizes_of(d);
  const uint64_t entsize = sizes->symbol_size;

  // Only symbols that the table really holds are read.
  if (uint64_t{first} + count > symtab->size / entsize) {
    ofl_set_error(fault_bad_format);
    return nullptr;
  }
  const elf_section_header* shndx = nullptr;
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
  if (!elf_reader::range_in_file(d, offset, count * entsize)) {
    ofl_set_error(fault_short_file);
    return nullptr;
  }
  if (external == nullptr) {
    external = external_allocated = static_cast<uint8_t*>(ofl_alloc_host_array(count, entsize));
    if (external == nullptr) return nullptr;
  }
  if (!elf_reader::seek_read(d, offset, external, count * entsize)) {
    release();
    return nullptr;
  }
  if (shndx != nullptr) {
    int64_t shndx_offset = shndx->offset + int64_t{first} * 4;
    uint64_t wanted = uint64_t{count} * 4;
    if (shndx_buffer == nullptr) {
      shndx_buffer = shndx_allocated = static_cast<uint8_t*>(ofl_alloc_host_array(count, 4));
      if (shndx_buffer == nullptr) {
        release();
        return nullptr;
      }
    }
    if (!elf_reader::range_in_file(d, shndx_offset, wanted) ||
        !elf_reader::seek_read(d, shndx_offset, shndx_buffer, wanted)) {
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
    const uint8_t* word = shndx != nullptr ? shndx_buffer + 4 * size_t{i} : nullptr;
    if (!sizes->sz_read_symbol(d, external + entsize * i, word, &internal[i])) {
      ofl_current_error_reporter()(ofl_msg("%B symbol number %lu references nonexistent SHT_SYMTAB_SHNDX section"),
                                   d, static_cast<unsigned long>(first) + i);
      std::free(internal_allocated);
      result = nullptr;
      break;
    }
  }
  release();
  return result;
}

const char* elf_symbol_name_of(ofl_descriptor* d, elf_section_header* symtab, const elf_internal_symbol* sym,
                               section_record* section) {
  elf_file_data* data = elf_data(d);
  const char* name;
  if ((sym->info & 0xf) == elf::stt_section && sym->name == 0 && sym->shndx < data->section_header_count)
    name = elf_string_at_offset(d, data->header.shstrndx, data->section_headers[sym->shndx]->name);
  else
    name = elf_string_at_offset(d, symtab->link, sym->name);
  if (name == nullptr) return "(null)";
  if (*name == 0 && section != nullptr) return section->section_name;
  return name;
}
