// ELF symbol versions: the version records on disk and in memory, the two
// ELF name hashes, and reading a file's version-definition and version-needs
// sections.
//
// Every count and offset comes from the file: counts are bounded by what the
// section can hold, each next offset must move forward and stay within the
// section, so a hostile table can neither loop nor ask for more memory than
// its section's size.
#include <cstdlib>
#include <cstring>

#include "ofl/elf/elf.h"
#include "ofl/elf/reader.h"
#include "ofl/errors.h"
#include "ofl/io.h"
#include "ofl/support.h"

namespace {

// Turns the version sections of an ELF file into linked records in the descriptor's pool, and
// converts single records between disk and host form. elf_read_version_sections() drives the
// reading: needs come first, because the size of the definition array can depend on the largest
// index found among them. Each section is loaded into a temporary buffer, its records are walked
// by their relative offsets, and names are looked up in the linked string table. The get and put
// helpers go through the target's header accessors, so the file's byte order is honoured
// throughout. The needed-name and link-class accessors work on the same per-file data.
uint32_t get16(ofl_descriptor* descriptor, const uint8_t* p) { return descriptor->target->header_read_u16(p); }
uint32_t get32(ofl_descriptor* descriptor, const uint8_t* p) { return descriptor->target->header_read_u32(p); }
void put16(ofl_descriptor* descriptor, uint32_t v, uint8_t* p) { descriptor->target->header_write_16(v, p); }
void put32(ofl_descriptor* descriptor, uint32_t v, uint8_t* p) { descriptor->target->header_write_32(v, p); }

// A version section read whole into a host buffer.
struct section_bytes {
  uint8_t* bytes = nullptr;
  uint64_t size = 0;
  // Frees the buffer on every return path of the readers, so nothing kept in the pool may point
  // into it; names come from the string table instead.
  ~section_bytes() { std::free(bytes); }
};

bool read_section(ofl_descriptor* descriptor, const elf_section_header& hdr, section_bytes& out) {
  out.size = hdr.size;
  // The size comes from the file, so it is compared with what the file can hold before memory is
  // asked for.
  if (!elf_reader::contents_fit(descriptor, hdr.offset, hdr.size))
    return false;
  // An empty section still gets one byte, because an allocation of zero bytes may return null and
  // would look like a failure.
  out.bytes = static_cast<uint8_t*>(ofl_alloc_host(hdr.size == 0 ? 1 : hdr.size));
  if (out.bytes == nullptr)
    return false;
  return elf_reader::seek_read(descriptor, hdr.offset, out.bytes, hdr.size);
}

// Whether a record of `size` bytes at `base` + `offset` lies within the
// section; the new position goes to *at.
bool step(uint64_t base, uint64_t offset, uint64_t size, uint64_t section_size, uint64_t* at) {
  uint64_t next = base + offset;
  // The first test catches a sum that wrapped round, and the second keeps the subtraction in the
  // third from wrapping. With a 40-byte section, base 20 and a 20-byte record, offset 0 passes
  // since 20 bytes are left, while offset 4 leaves 16 and is refused.
  if (next < base || next > section_size || section_size - next < size) {
    ofl_set_error(fault_bad_format);
    return false;
  }
  *at = next;
  return true;
}

// A further record of a chain must lie after the one that names it.
bool step_forward(uint64_t base, uint64_t offset, uint64_t record_size, uint64_t size, uint64_t section_size,
                  uint64_t* at) {
  // An offset of 0 would name the same record again, and a small one would overlap it. Since every
  // step moves at least one record on, a chain ends within the section's size whatever its count
  // says.
  if (offset < record_size) {
    ofl_set_error(fault_bad_format);
    return false;
  }
  return step(base, offset, size, section_size, at);
}

// Looks the name up in the string table that the section's sh_link names, and turns a failed
// lookup into a format error for the callers to pass on.
const char* version_string(ofl_descriptor* descriptor, uint32_t link, uint32_t offset) {
  const char* name = elf_string_at_offset(descriptor, link, offset);
  if (name == nullptr)
    ofl_set_error(fault_bad_format);
  return name;
}

bool read_needs(ofl_descriptor* descriptor) {
  elf_file_data* data = elf_data(descriptor);
  const elf_section_header& hdr = data->dynverref_hdr;
  section_bytes raw;
  if (!read_section(descriptor, hdr, raw))
    return false;
  uint64_t count = hdr.info;
  if (count == 0)
    return true;
  // Needs are 16 bytes each, so a 40-byte section can hold two and a count of 3 is refused before
  // the array is allocated. The check also guarantees that the first record, at offset 0, can be
  // read.
  if (raw.size < elf::verneed_size || count > raw.size / elf::verneed_size) {
    ofl_set_error(fault_bad_format);
    return false;
  }
  auto* needs =
      static_cast<elf_version_need*>(ofl_pool_alloc_array_zeroed(descriptor, count, sizeof(elf_version_need)));
  if (needs == nullptr)
    return false;
  // Published before the records are filled in; if a later step fails, elf_read_version_sections()
  // resets both fields, so a half-read array is not left visible.
  data->verrefs = needs;
  data->verref_count = static_cast<uint32_t>(count);
  uint64_t at = 0;
  for (uint64_t i = 0; i < count; ++i) {
    elf_version_need* need = &needs[i];
    elf_read_version_need(descriptor, raw.bytes + at, need);
    need->owner = descriptor;
    need->file_name = version_string(descriptor, hdr.link, need->file_offset);
    if (need->file_name == nullptr)
      return false;
    // The bound is what remains from this record to the section's end, and is applied before the
    // auxiliary array is allocated. It only limits memory: the position of each entry is still
    // checked by step() and step_forward().
    if (need->aux_count > (raw.size - at) / elf::vernaux_size) {
      ofl_set_error(fault_bad_format);
      return false;
    }
    if (need->aux_count != 0) {
      auto* aux = static_cast<elf_version_need_aux*>(
          ofl_pool_alloc_array_zeroed(descriptor, need->aux_count, sizeof(elf_version_need_aux)));
      if (aux == nullptr)
        return false;
      need->aux = aux;
      uint64_t aux_at;
      if (!step(at, need->aux_offset, elf::vernaux_size, raw.size, &aux_at))
        return false;
      for (uint32_t j = 0; j < need->aux_count; ++j) {
        elf_read_version_need_aux(descriptor, raw.bytes + aux_at, &aux[j]);
        aux[j].name = version_string(descriptor, hdr.link, aux[j].name_offset);
        if (aux[j].name == nullptr)
          return false;
        // The next offset of the last entry is not looked at. Its next pointer stays null from the
        // zeroed allocation, which ends the list.
        if (j + 1 < need->aux_count) {
          aux[j].next = &aux[j + 1];
          if (!step_forward(aux_at, aux[j].next_offset, elf::vernaux_size, elf::vernaux_size, raw.size, &aux_at))
            return false;
        }
      }
    }
    if (i + 1 < count) {
      need->next = &needs[i + 1];
      if (!step_forward(at, need->next_offset, elf::verneed_size, elf::verneed_size, raw.size, &at))
        return false;
    }
  }
  return true;
}

// Gives 0 when no needs were read, so it only tells something after read_needs() has run. The mask
// removes the hidden bit, leaving the bare version index.
uint32_t largest_need_index(const elf_file_data* data) {
  uint32_t largest = 0;
  for (uint32_t i = 0; i < data->verref_count; ++i)
    for (const elf_version_need_aux* a = data->verrefs[i].aux; a != nullptr; a = a->next)
      if ((a->other & elf::versym_version) > largest)
        largest = a->other & elf::versym_version;
  return largest;
}

// Places each definition at its index minus one, whatever its order in the file. The first pass
// finds how many slots that takes, the second fills them. A later definition with the same index
// replaces the earlier one, and an index nobody defines leaves a zeroed slot that is still part of
// the chain.
bool read_definitions(ofl_descriptor* descriptor, bool default_version) {
  elf_file_data* data = elf_data(descriptor);
  const elf_section_header& hdr = data->dynverdef_hdr;
  bool have_section = data->dynverdef_index != 0;
  section_bytes raw;
  uint64_t count = 0;
  uint32_t largest = 0;
  if (have_section) {
    if (!read_section(descriptor, hdr, raw))
      return false;
    count = hdr.info;
    if (count != 0 && (raw.size < elf::verdef_size || count > raw.size / elf::verdef_size)) {
      ofl_set_error(fault_bad_format);
      return false;
    }
    // First pass: the largest index, and every next offset within the section.
    uint64_t at = 0;
    for (uint64_t i = 0; i < count; ++i) {
      elf_version_definition def{};
      elf_read_version_definition(descriptor, raw.bytes + at, &def);
      if ((def.index & elf::versym_version) > largest)
        largest = def.index & elf::versym_version;
      if (i + 1 < count && !step_forward(at, def.next_offset, elf::verdef_size, elf::verdef_size, raw.size, &at))
        return false;
    }
  }
  uint32_t slots = largest;
  if (default_version) {
    uint32_t need = largest_need_index(data);
    // One slot past every index in use is kept for the default version. With definitions up to 2
    // and needs up to 4 there are 5 slots, and the default gets index 5. A file without a
    // definition section gets at least 3.
    slots = (largest > need ? largest : need) + 1;
    if (!have_section && slots < 3)
      slots = 3;
  }
  if (slots == 0)
    return true;
  auto* defs = static_cast<elf_version_definition*>(
      ofl_pool_alloc_array_zeroed(descriptor, slots, sizeof(elf_version_definition)));
  if (defs == nullptr)
    return false;
  data->verdefs = defs;
  data->verdef_count = slots;
  uint64_t at = 0;
  for (uint64_t i = 0; i < count; ++i) {
    elf_version_definition def{};
    elf_read_version_definition(descriptor, raw.bytes + at, &def);
    uint32_t index = def.index & elf::versym_version;
    // Index 0 has no slot, and subtracting one from it would address memory before the array.
    if (index == 0) {
      ofl_set_error(fault_bad_format);
      return false;
    }
    // Cannot pass the end of the array, since the first pass took the largest masked index from
    // these same bytes.
    elf_version_definition* slot = &defs[index - 1];
    *slot = def;
    slot->owner = descriptor;
    if (def.aux_count > (raw.size - at) / elf::verdaux_size) {
      ofl_set_error(fault_bad_format);
      return false;
    }
    if (def.aux_count != 0) {
      auto* aux = static_cast<elf_version_definition_aux*>(
          ofl_pool_alloc_array_zeroed(descriptor, def.aux_count, sizeof(elf_version_definition_aux)));
      if (aux == nullptr)
        return false;
      slot->aux = aux;
      uint64_t aux_at;
      if (!step(at, def.aux_offset, elf::verdaux_size, raw.size, &aux_at))
        return false;
      for (uint32_t j = 0; j < def.aux_count; ++j) {
        elf_read_version_definition_aux(descriptor, raw.bytes + aux_at, &aux[j]);
        aux[j].name = version_string(descriptor, hdr.link, aux[j].name_offset);
        if (aux[j].name == nullptr)
          return false;
        if (j + 1 < def.aux_count) {
          aux[j].next = &aux[j + 1];
          if (!step_forward(aux_at, aux[j].next_offset, elf::verdaux_size, elf::verdaux_size, raw.size, &aux_at))
            return false;
        }
      }
      // In ELF the first auxiliary entry names the version itself, and the ones after it name its
      // parents.
      slot->name = aux[0].name;
    }
    if (i + 1 < count)
      at += def.next_offset;  // checked by the first pass
  }
  // Links the slots in index order, which need not be file order. It has to follow the fill loop,
  // because assigning a whole record there overwrites the slot's next pointer.
  for (uint32_t i = 0; i + 1 < slots; ++i) defs[i].next = &defs[i + 1];
  if (default_version) {
    // No definition from the file can be here, as slots is at least one more than the largest
    // index read. Being last, the slot also has no next pointer to lose when it is reset below.
    elf_version_definition* last = &defs[slots - 1];
    const char* name = elf_get_needed_name(descriptor);
    if (name == nullptr)
      return false;
    auto* aux =
        static_cast<elf_version_definition_aux*>(ofl_pool_alloc_zeroed(descriptor, sizeof(elf_version_definition_aux)));
    if (aux == nullptr)
      return false;
    aux->name = name;
    *last = elf_version_definition{};
    last->version = 1;
    last->index = static_cast<uint16_t>(slots);
    last->aux_count = 1;
    last->owner = descriptor;
    last->name = name;
    last->aux = aux;
  }
  return true;
}

}  // namespace

// Converts the 20 bytes of the disk record only. Owner, name, aux and next are left as they were,
// so the caller has to pass a record already cleared.
void elf_read_version_definition(ofl_descriptor* descriptor, const uint8_t* src, elf_version_definition* dst) {
  dst->version = static_cast<uint16_t>(get16(descriptor, src));
  dst->flags = static_cast<uint16_t>(get16(descriptor, src + 2));
  dst->index = static_cast<uint16_t>(get16(descriptor, src + 4));
  dst->aux_count = static_cast<uint16_t>(get16(descriptor, src + 6));
  dst->hash = get32(descriptor, src + 8);
  dst->aux_offset = get32(descriptor, src + 12);
  dst->next_offset = get32(descriptor, src + 16);
}

// Writes the stored aux and next offsets as they stand; the caller must have worked them out for
// the section's layout.
void elf_write_version_definition(ofl_descriptor* descriptor, const elf_version_definition* src, uint8_t* dst) {
  put16(descriptor, src->version, dst);
  put16(descriptor, src->flags, dst + 2);
  put16(descriptor, src->index, dst + 4);
  put16(descriptor, src->aux_count, dst + 6);
  put32(descriptor, src->hash, dst + 8);
  put32(descriptor, src->aux_offset, dst + 12);
  put32(descriptor, src->next_offset, dst + 16);
}

void elf_read_version_definition_aux(ofl_descriptor* descriptor, const uint8_t* src, elf_version_definition_aux* dst) {
  dst->name_offset = get32(descriptor, src);
  dst->next_offset = get32(descriptor, src + 4);
}

void elf_write_version_definition_aux(ofl_descriptor* descriptor, const elf_version_definition_aux* src, uint8_t* dst) {
  put32(descriptor, src->name_offset, dst);
  put32(descriptor, src->next_offset, dst + 4);
}

void elf_read_version_need(ofl_descriptor* descriptor, const uint8_t* src, elf_version_need* dst) {
  dst->version = static_cast<uint16_t>(get16(descriptor, src));
  dst->aux_count = static_cast<uint16_t>(get16(descriptor, src + 2));
  dst->file_offset = get32(descriptor, src + 4);
  dst->aux_offset = get32(descriptor, src + 8);
  dst->next_offset = get32(descriptor, src + 12);
}

void elf_write_version_need(ofl_descriptor* descriptor, const elf_version_need* src, uint8_t* dst) {
  put16(descriptor, src->version, dst);
  put16(descriptor, src->aux_count, dst + 2);
  put32(descriptor, src->file_offset, dst + 4);
  put32(descriptor, src->aux_offset, dst + 8);
  put32(descriptor, src->next_offset, dst + 12);
}

// The field called other holds the version index that symbols refer to, with the hidden bit still
// in it; largest_need_index() masks it.
void elf_read_version_need_aux(ofl_descriptor* descriptor, const uint8_t* src, elf_version_need_aux* dst) {
  dst->hash = get32(descriptor, src);
  dst->flags = static_cast<uint16_t>(get16(descriptor, src + 4));
  dst->other = static_cast<uint16_t>(get16(descriptor, src + 6));
  dst->name_offset = get32(descriptor, src + 8);
  dst->next_offset = get32(descriptor, src + 12);
}

void elf_write_version_need_aux(ofl_descriptor* descriptor, const elf_version_need_aux* src, uint8_t* dst) {
  put32(descriptor, src->hash, dst);
  put16(descriptor, src->flags, dst + 4);
  put16(descriptor, src->other, dst + 6);
  put32(descriptor, src->name_offset, dst + 8);
  put32(descriptor, src->next_offset, dst + 12);
}

void elf_read_version_symbol(ofl_descriptor* descriptor, const uint8_t* src, uint16_t* dst) {
  *dst = static_cast<uint16_t>(get16(descriptor, src));
}

void elf_write_version_symbol(ofl_descriptor* descriptor, const uint16_t* src, uint8_t* dst) {
  put16(descriptor, *src, dst);
}

uint32_t elf_sysv_hash_name(const char* name) {
  uint32_t h = 0;
  // Bytes are taken as unsigned, since a signed char of 0x80 or more would be added as a negative
  // number and change the hash.
  for (const auto* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
    h = (h << 4) + *p;
    // Folds the top four bits back in and clears them, so the result always fits 28 bits. An h of
    // 0x12345678 has g 0x10000000; exclusive-or with 0x10 gives 0x12345668, and the mask leaves
    // 0x02345668.
    uint32_t g = h & 0xf0000000u;
    if (g != 0)
      h ^= g >> 24;
    h &= 0x0fffffffu;
  }
  return h;
}

uint32_t elf_alt_hash_name(const char* name) {
  uint32_t h = 5381;
  // Multiplication wraps modulo 2 to the 32nd, which is part of the hash. For "a" the result is
  // 5381 * 33 + 97 = 177670.
  for (const auto* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) h = h * 33 + *p;
  return h;
}

// Falls back to the file's own name when there is no ELF data or no name was set;
// read_definitions() uses the result as the default version's name.
const char* elf_get_needed_name(ofl_descriptor* descriptor) {
  elf_file_data* data = elf_object_data(descriptor);
  return data != nullptr && data->needed_name != nullptr ? data->needed_name : descriptor->file_name;
}

void elf_set_needed_name(ofl_descriptor* descriptor, const char* name) {
  // Keeps the pointer and not a copy, so the string must live as long as the descriptor's data. A
  // descriptor without ELF data is passed over silently.
  if (elf_file_data* data = elf_object_data(descriptor))
    data->needed_name = name;
}

uint32_t elf_get_link_class(ofl_descriptor* descriptor) {
  elf_file_data* data = elf_object_data(descriptor);
  return data != nullptr ? data->link_class : 0;
}

void elf_set_link_class(ofl_descriptor* descriptor, uint32_t link_class) {
  if (elf_file_data* data = elf_object_data(descriptor))
    data->link_class = link_class;
}

// May be called again: a table already read is not read twice, which also means that asking for a
// default version after the definitions are in place adds none. When the definitions fail, needs
// that were read stay valid.
bool elf_read_version_sections(ofl_descriptor* descriptor, bool default_version) {
  elf_file_data* data = elf_data(descriptor);
  if (data->dynverref_index != 0 && data->verrefs == nullptr && !read_needs(descriptor)) {
    // Pointer and count are reset together, so no reader sees a count without its array, and a
    // later call starts afresh.
    data->verrefs = nullptr;
    data->verref_count = 0;
    return false;
  }
  if ((data->dynverdef_index != 0 || default_version) && data->verdefs == nullptr &&
      !read_definitions(descriptor, default_version)) {
    data->verdefs = nullptr;
    data->verdef_count = 0;
    return false;
  }
  return true;
}
