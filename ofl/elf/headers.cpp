// ELF32 records: conversion of the file, section and program headers and of
// the small fixed-size entries between their on-disk form (in the file's
// header byte order) and the records in memory; the ELF32 size record; the
// ELF private data of a descriptor.
#include <cstring>

#include "ofl/elf/elf.h"
#include "ofl/errors.h"

namespace {

uint32_t get32(ofl_descriptor* d, const uint8_t* p) { return d->target->header_read_u32(p); }
uint32_t get16(ofl_descriptor* d, const uint8_t* p) { return d->target->header_read_u16(p); }
void put32(ofl_descriptor* d, uint32_t v, uint8_t* p) { d->target->header_write_32(v, p); }
void put16(ofl_descriptor* d, uint32_t v, uint8_t* p) { d->target->header_write_16(v, p); }

// Address fields are read sign-extended only for back ends that ask for it;
// in 32 bits both readings give the same word.
uint32_t get_address(ofl_descriptor* d, const uint8_t* p) {
  if (elf_backend_of(d)->be_flags[0] & elf::be0_sign_extend_vma)
    return static_cast<uint32_t>(d->target->header_read_s32(p));
  return get32(d, p);
}

}  // namespace

void elf32_read_file_header(ofl_descriptor* d, const uint8_t* src, elf_file_header* dst) {
  std::memcpy(dst->ident, src, 16);
  dst->type = static_cast<uint16_t>(get16(d, src + 16));
  dst->machine = static_cast<uint16_t>(get16(d, src + 18));
  dst->version = get32(d, src + 20);
  dst->entry = get_address(d, src + 24);
  dst->phoff = get32(d, src + 28);
  dst->shoff = get32(d, src + 32);
  dst->flags = get32(d, src + 36);
  dst->ehsize = get16(d, src + 40);
  dst->phentsize = get16(d, src + 42);
  dst->phnum = get16(d, src + 44);
  dst->shentsize = get16(d, src + 46);
  dst->shnum = get16(d, src + 48);
  dst->shstrndx = get16(d, src + 50);
}

void elf32_write_file_header(ofl_descriptor* d, const elf_file_header* src, uint8_t* dst) {
  std::memcpy(dst, src->ident, 16);
  put16(d, src->type, dst + 16);
  put16(d, src->machine, dst + 18);
  put32(d, src->version, dst + 20);
  put32(d, src->entry, dst + 24);
  put32(d, src->phoff, dst + 28);
  put32(d, src->shoff, dst + 32);
  put32(d, src->flags, dst + 36);
  put16(d, src->ehsize, dst + 40);
  put16(d, src->phentsize, dst + 42);
  // Counts that do not fit 16 bits go into section header 0.
  put16(d, src->phnum > 0xffff ? 0xffff : src->phnum, dst + 44);
  put16(d, src->shentsize, dst + 46);
  put16(d, src->shnum >= elf::shn_loreserve ? 0 : src->shnum, dst + 48);
  put16(d, src->shstrndx > 0xfeff ? 0xffff : src->shstrndx, dst + 50);
}

void elf32_read_section_header(ofl_descriptor* d, const uint8_t* src, elf_section_header* dst) {
  dst->name = get32(d, src);
  dst->type = get32(d, src + 4);
  dst->flags = get32(d, src + 8);
  dst->addr = get_address(d, src + 12);
  dst->offset = get32(d, src + 16);
  dst->size = get32(d, src + 20);
  dst->link = get32(d, src + 24);
  dst->info = get32(d, src + 28);
  dst->addralign = get32(d, src + 32);
  dst->entsize = get32(d, src + 36);
  dst->section = nullptr;
  dst->contents = nullptr;
  dst->group_members = nullptr;
}

void elf32_write_section_header(ofl_descriptor* d, const elf_section_header* src, uint8_t* dst) {
  put32(d, src->name, dst);
  put32(d, src->type, dst + 4);
  put32(d, src->flags, dst + 8);
  put32(d, src->addr, dst + 12);
  put32(d, static_cast<uint32_t>(src->offset), dst + 16);
  put32(d, src->size, dst + 20);
  put32(d, src->link, dst + 24);
  put32(d, src->info, dst + 28);
  put32(d, src->addralign, dst + 32);
  put32(d, src->entsize, dst + 36);
}

void elf32_read_program_header(ofl_descriptor* d, const uint8_t* src, elf_program_header* dst) {
  dst->type = get32(d, src);
  dst->offset = get32(d, src + 4);
  dst->vaddr = get_address(d, src + 8);
  dst->paddr = get_address(d, src + 12);
  dst->filesz = get32(d, src + 16);
  dst->memsz = get32(d, src + 20);
  dst->flags = get32(d, src + 24);
  dst->align = get32(d, src + 28);
}

void elf32_write_program_header(ofl_descriptor* d, const elf_program_header* src, uint8_t* dst) {
  put32(d, src->type, dst);
  put32(d, src->offset, dst + 4);
  put32(d, src->vaddr, dst + 8);
  bool paddr_zero = elf_backend_of(d)->be_flags[2] & elf::be2_want_p_paddr_zero;
  put32(d, paddr_zero ? 0 : src->paddr, dst + 12);
  put32(d, src->filesz, dst + 16);
  put32(d, src->memsz, dst + 20);
  put32(d, src->flags, dst + 24);
  put32(d, src->align, dst + 28);
}

void elf32_read_dynamic_entry(ofl_descriptor* d, const uint8_t* src, elf_internal_dyn* dst) {
  dst->tag = static_cast<int32_t>(get32(d, src));
  dst->value = get32(d, src + 4);
}

void elf32_write_dynamic_entry(ofl_descriptor* d, const elf_internal_dyn* src, uint8_t* dst) {
  put32(d, static_cast<uint32_t>(src->tag), dst);
  put32(d, src->value, dst + 4);
}

void elf32_read_rel_entry(ofl_descriptor* d, const uint8_t* src, elf_internal_rela* dst) {
  dst->offset = get32(d, src);
  dst->info = get32(d, src + 4);
  dst->addend = 0;
}

void elf32_write_rel_entry(ofl_descriptor* d, const elf_internal_rela* src, uint8_t* dst) {
  put32(d, src->offset, dst);
  put32(d, src->info, dst + 4);
}

void elf32_read_rela_entry(ofl_descriptor* d, const uint8_t* src, elf_internal_rela* dst) {
  elf32_read_rel_entry(d, src, dst);
  dst->addend = static_cast<int32_t>(get32(d, src + 8));
}

void elf32_write_rela_entry(ofl_descriptor* d, const elf_internal_rela* src, uint8_t* dst) {
  elf32_write_rel_entry(d, src, dst);
  put32(d, static_cast<uint32_t>(src->addend), dst + 8);
}

constinit const elf_size_record elf32_size_record =
    elf32_size_record_for(elf32_read_symbol_entry, ofl_elf32_swap_symbol_out);

bool elf_allocate_file_data(ofl_descriptor* d, size_t size, uint32_t object_id) {
  OFL_ASSERT(size >= sizeof(elf_file_data));
  if (size < sizeof(elf_file_data))
    size = sizeof(elf_file_data);
  auto* data = static_cast<elf_file_data*>(ofl_pool_alloc_zeroed(d, size));
  if (data == nullptr)
    return false;
  d->private_data = data;
  data->object_id = object_id;
  data->program_header_room = -1;
  return true;
}

bool elf_new_object_data(ofl_descriptor* d) {
  return elf_allocate_file_data(d, sizeof(elf_file_data), elf_object_id_generic);
}

bool elf_new_core_data(ofl_descriptor* d) { return elf_new_object_data(d); }
