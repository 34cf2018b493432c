// ELF32 records: conversion of the file, section and program headers and of
// the small fixed-size entries between their on-disk form (in the file's
// header byte order) and the records in memory; the ELF32 size record; the
// ELF private data of a descriptor.
#include <cstring>

#include "ofl/elf/elf.h"
#include "ofl/errors.h"

namespace {

// Copies ELF32 records field by field between byte buffers at fixed offsets and the structures in
// memory. Numbers pass through the header accessors of the descriptor's target, so the host's own
// byte order plays no part. The conversions keep no state and check no buffer length, so the
// caller must supply room for a whole record. The last functions give a descriptor its zeroed
// private data block, which holds per-file state such as the object id and the program header
// room.
uint32_t get32(ofl_descriptor* descriptor, const uint8_t* p) { return descriptor->target->header_read_u32(p); }
uint32_t get16(ofl_descriptor* descriptor, const uint8_t* p) { return descriptor->target->header_read_u16(p); }
void put32(ofl_descriptor* descriptor, uint32_t v, uint8_t* p) { descriptor->target->header_write_32(v, p); }
void put16(ofl_descriptor* descriptor, uint32_t v, uint8_t* p) { descriptor->target->header_write_16(v, p); }

// Address fields are read sign-extended only for back ends that ask for it;
// in 32 bits both readings give the same word.
uint32_t get_address(ofl_descriptor* descriptor, const uint8_t* p) {
  // The backend of the descriptor is consulted on each call, so the descriptor must already have
  // its ELF target when a header is read.
  if (elf_backend_of(descriptor)->be_flags[0] & elf::be0_sign_extend_vma)
    return static_cast<uint32_t>(descriptor->target->header_read_s32(p));
  return get32(descriptor, p);
}

}  // namespace

// Reads through offset 51, so src must hold the full 52 bytes. The identification bytes are copied
// raw because they have no byte order. The counts come back just as stored: an escape value such
// as a zero shnum is not resolved here.
void elf32_read_file_header(ofl_descriptor* descriptor, const uint8_t* src, elf_file_header* dst) {
  std::memcpy(dst->ident, src, 16);
  dst->type = static_cast<uint16_t>(get16(descriptor, src + 16));
  dst->machine = static_cast<uint16_t>(get16(descriptor, src + 18));
  dst->version = get32(descriptor, src + 20);
  dst->entry = get_address(descriptor, src + 24);
  dst->phoff = get32(descriptor, src + 28);
  dst->shoff = get32(descriptor, src + 32);
  dst->flags = get32(descriptor, src + 36);
  dst->ehsize = get16(descriptor, src + 40);
  dst->phentsize = get16(descriptor, src + 42);
  dst->phnum = get16(descriptor, src + 44);
  dst->shentsize = get16(descriptor, src + 46);
  dst->shnum = get16(descriptor, src + 48);
  dst->shstrndx = get16(descriptor, src + 50);
}

// The fields are written at the same offsets that elf32_read_file_header uses; a change to one
// function needs the same change in the other.
void elf32_write_file_header(ofl_descriptor* descriptor, const elf_file_header* src, uint8_t* dst) {
  std::memcpy(dst, src->ident, 16);
  put16(descriptor, src->type, dst + 16);
  put16(descriptor, src->machine, dst + 18);
  put32(descriptor, src->version, dst + 20);
  put32(descriptor, src->entry, dst + 24);
  put32(descriptor, src->phoff, dst + 28);
  put32(descriptor, src->shoff, dst + 32);
  put32(descriptor, src->flags, dst + 36);
  put16(descriptor, src->ehsize, dst + 40);
  put16(descriptor, src->phentsize, dst + 42);
  // Counts that do not fit 16 bits go into section header 0.
  put16(descriptor, src->phnum > 0xffff ? 0xffff : src->phnum, dst + 44);
  put16(descriptor, src->shentsize, dst + 46);
  // Section numbers from shn_loreserve (0xff00) up are reserved, so the limit lies below 0xffff: a
  // count of 0xfeff is stored as it is, while 0xff00 is stored as 0.
  put16(descriptor, src->shnum >= elf::shn_loreserve ? 0 : src->shnum, dst + 48);
  // An index uses 0xffff as its escape, unlike the section count, whose escape is 0: index 0xfeff
  // fits, 0xff00 becomes 0xffff.
  put16(descriptor, src->shstrndx > 0xfeff ? 0xffff : src->shstrndx, dst + 50);
}

void elf32_read_section_header(ofl_descriptor* descriptor, const uint8_t* src, elf_section_header* dst) {
  dst->name = get32(descriptor, src);
  dst->type = get32(descriptor, src + 4);
  dst->flags = get32(descriptor, src + 8);
  dst->addr = get_address(descriptor, src + 12);
  dst->offset = get32(descriptor, src + 16);
  dst->size = get32(descriptor, src + 20);
  dst->link = get32(descriptor, src + 24);
  dst->info = get32(descriptor, src + 28);
  dst->addralign = get32(descriptor, src + 32);
  dst->entsize = get32(descriptor, src + 36);
  // These pointers have no counterpart in the 40-byte record. They are cleared so that a header
  // read into uninitialized memory does not carry stray pointers.
  dst->section = nullptr;
  dst->contents = nullptr;
  dst->group_members = nullptr;
}

void elf32_write_section_header(ofl_descriptor* descriptor, const elf_section_header* src, uint8_t* dst) {
  put32(descriptor, src->name, dst);
  put32(descriptor, src->type, dst + 4);
  put32(descriptor, src->flags, dst + 8);
  put32(descriptor, src->addr, dst + 12);
  // The offset in memory is wider than the field and may be -1 for a header not placed yet.
  // Positions must be final before this call, or 0xffffffff goes into the file.
  put32(descriptor, static_cast<uint32_t>(src->offset), dst + 16);
  put32(descriptor, src->size, dst + 20);
  put32(descriptor, src->link, dst + 24);
  put32(descriptor, src->info, dst + 28);
  put32(descriptor, src->addralign, dst + 32);
  put32(descriptor, src->entsize, dst + 36);
}

void elf32_read_program_header(ofl_descriptor* descriptor, const uint8_t* src, elf_program_header* dst) {
  dst->type = get32(descriptor, src);
  dst->offset = get32(descriptor, src + 4);
  dst->vaddr = get_address(descriptor, src + 8);
  dst->paddr = get_address(descriptor, src + 12);
  dst->filesz = get32(descriptor, src + 16);
  dst->memsz = get32(descriptor, src + 20);
  dst->flags = get32(descriptor, src + 24);
  dst->align = get32(descriptor, src + 28);
}

void elf32_write_program_header(ofl_descriptor* descriptor, const elf_program_header* src, uint8_t* dst) {
  put32(descriptor, src->type, dst);
  put32(descriptor, src->offset, dst + 4);
  put32(descriptor, src->vaddr, dst + 8);
  // Some back ends want zero physical addresses in the file. Only the written word changes; src
  // keeps its paddr for later layout work.
  bool paddr_zero = elf_backend_of(descriptor)->be_flags[2] & elf::be2_want_p_paddr_zero;
  put32(descriptor, paddr_zero ? 0 : src->paddr, dst + 12);
  put32(descriptor, src->filesz, dst + 16);
  put32(descriptor, src->memsz, dst + 20);
  put32(descriptor, src->flags, dst + 24);
  put32(descriptor, src->align, dst + 28);
}

void elf32_read_dynamic_entry(ofl_descriptor* descriptor, const uint8_t* src, elf_internal_dyn* dst) {
  // Tags are signed in ELF32, so the word is converted to int32_t: 0xffffffff reads as -1.
  dst->tag = static_cast<int32_t>(get32(descriptor, src));
  dst->value = get32(descriptor, src + 4);
}

void elf32_write_dynamic_entry(ofl_descriptor* descriptor, const elf_internal_dyn* src, uint8_t* dst) {
  put32(descriptor, static_cast<uint32_t>(src->tag), dst);
  put32(descriptor, src->value, dst + 4);
}

// A REL entry has no addend field; setting it to 0 lets code handle both entry forms through
// elf_internal_rela.
void elf32_read_rel_entry(ofl_descriptor* descriptor, const uint8_t* src, elf_internal_rela* dst) {
  dst->offset = get32(descriptor, src);
  dst->info = get32(descriptor, src + 4);
  dst->addend = 0;
}

// The addend of src is not written. A caller with a nonzero addend must store it elsewhere, since
// this 8-byte form would lose it.
void elf32_write_rel_entry(ofl_descriptor* descriptor, const elf_internal_rela* src, uint8_t* dst) {
  put32(descriptor, src->offset, dst);
  put32(descriptor, src->info, dst + 4);
}

// A RELA entry is a REL entry followed by the addend, so the first 8 bytes are read by the REL
// function. The addend is set after that call, which clears it.
void elf32_read_rela_entry(ofl_descriptor* descriptor, const uint8_t* src, elf_internal_rela* dst) {
  elf32_read_rel_entry(descriptor, src, dst);
  dst->addend = static_cast<int32_t>(get32(descriptor, src + 8));
}

void elf32_write_rela_entry(ofl_descriptor* descriptor, const elf_internal_rela* src, uint8_t* dst) {
  elf32_write_rel_entry(descriptor, src, dst);
  put32(descriptor, static_cast<uint32_t>(src->addend), dst + 8);
}

// constinit forces initialization at compile time, so static initializers in other sources can use
// the record regardless of their order.
constinit const elf_size_record elf32_size_record =
    elf32_size_record_for(elf32_read_symbol_entry, ofl_elf32_swap_symbol_out);

// A back end may pass a larger size for a structure that begins with elf_file_data. The block
// comes from the descriptor's pool and is not freed separately. On failure private_data is left
// unchanged.
bool elf_allocate_file_data(ofl_descriptor* descriptor, size_t size, uint32_t object_id) {
  OFL_ASSERT(size >= sizeof(elf_file_data));
  // Raises a size that is too small even when the assertion above does not stop the program, so
  // the field writes below stay inside the block.
  if (size < sizeof(elf_file_data))
    size = sizeof(elf_file_data);
  auto* data = static_cast<elf_file_data*>(ofl_pool_alloc_zeroed(descriptor, size));
  if (data == nullptr)
    return false;
  descriptor->private_data = data;
  data->object_id = object_id;
  // Zero would be a valid recorded room, so -1 marks "not computed yet"; elf_headers_size and
  // build_segment_map test for it.
  data->program_header_room = -1;
  return true;
}

bool elf_new_object_data(ofl_descriptor* descriptor) {
  return elf_allocate_file_data(descriptor, sizeof(elf_file_data), elf_object_id_generic);
}

bool elf_new_core_data(ofl_descriptor* descriptor) { return elf_new_object_data(descriptor); }
