// The ARM back end's private data of descriptors and sections, the registry
// of sections that carry ARM data, and the small hooks that the ELF support
// calls for ARM files: vendor section types, note and unwind-index attributes,
// Thumb function symbols, mapping symbols and maps, header finishing, core
// notes.
#include <cstdlib>
#include <cstring>

#include "ofl/elf/arm/arm.h"
#include "ofl/elf/vectors.h"
#include "ofl/errors.h"
#include "ofl/support.h"

namespace {

// ARM data hangs off each section, and a global linked list of nodes records which sections have
// it. Creating a section attaches the data and adds a node; look-ups go through the list before
// they trust the section's private pointer; dropping or releasing a descriptor removes its nodes
// first. Mapping-symbol maps grow inside that data as a file's local symbols are scanned. The
// remaining hooks work on one header, symbol or note at a time, and the symbol reader and writer
// are a pair: one turns bit 0 of a function's address into a Thumb type, the other turns it back.
constexpr uint32_t sht_arm_exidx = 0x70000001, sht_arm_preemptmap = 0x70000002, sht_arm_attributes = 0x70000003;
constexpr uint8_t stt_arm_tfunc = 13, stt_arm_16bit = 15;

bool name_begins(const char* name, const char* prefix) { return std::strncmp(name, prefix, std::strlen(prefix)) == 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Private data and the section registry.

arm_section_registry_state arm_section_registry = {nullptr, nullptr};

// The allocation has the size of arm_file_data, which is what makes later casts from the general
// ELF data to the ARM type valid.
bool elf32_arm_object_init(ofl_descriptor* descriptor) {
  return elf_allocate_file_data(descriptor, sizeof(arm_file_data), elf_object_id_arm);
}

namespace {

// New nodes go to the head, so sections visited in creation order are found by moving backwards
// through the list. The cache holds the node before the last hit: it matches the next section in
// such a walk, and its successor matches a repeated request for the same one. Anything else costs
// a full scan.
arm_section_node* registry_search(section_record* s) {
  arm_section_node* cache = arm_section_registry.cache;
  if (cache != nullptr) {
    if (cache->section == s)
      return cache;
    if (cache->next != nullptr && cache->next->section == s)
      return cache->next;
  }
  for (arm_section_node* n = arm_section_registry.head; n != nullptr; n = n->next)
    if (n->section == s)
      return n;
  return nullptr;
}

// Takes a node out of the registry's list; the caller frees it.
void registry_unlink(arm_section_node* n) {
  if (n->previous != nullptr)
    n->previous->next = n->next;
  else
    arm_section_registry.head = n->next;
  if (n->next != nullptr)
    n->next->previous = n->previous;
}

// Drops a section's registry node and its mapping-symbol map.
void unregister_each(ofl_descriptor*, section_record* s, void*) {
  // The map must go before the node, because the section's data is found only through the
  // registry.
  if (arm_section_info* info = arm_section_info_find(s)) {
    std::free(info->map);
    info->map = nullptr;
    info->map_count = info->map_capacity = 0;
  }
  arm_section_info_unregister(s);
}

// Drops the registry nodes of every section the descriptor made: those in
// its section list with their maps, then any left (sections a link took out
// of the list, or made by a recognition that failed), without looking into
// their sections, which may be gone. A node left behind would later be
// found for a new section at the same address.
void unregister_sections_of(ofl_descriptor* descriptor) {
  if (descriptor->num_sections != 0)
    ofl_map_over_sections(descriptor, unregister_each, nullptr);
  for (arm_section_node* n = arm_section_registry.head; n != nullptr;) {
    // The successor is read first, since the node may be freed in this round.
    arm_section_node* next = n->next;
    if (n->owner == descriptor) {
      registry_unlink(n);
      // The cache must not keep pointing at a node that is about to be freed.
      if (arm_section_registry.cache == n)
        arm_section_registry.cache = n->previous;
      std::free(n);
    }
    n = next;
  }
}

}  // namespace

// Returns null for a section that was never registered, whatever its private pointer holds. Each
// hit also moves the cache, so even a look-up changes shared state.
arm_section_info* arm_section_info_find(section_record* s) {
  arm_section_node* n = registry_search(s);
  if (n == nullptr)
    return nullptr;
  // For the head node this stores null, and the next search then starts from the head.
  arm_section_registry.cache = n->previous;
  return static_cast<arm_section_info*>(s->format_private);
}

void arm_section_info_unregister(section_record* s) {
  arm_section_node* n = registry_search(s);
  if (n == nullptr)
    return;
  registry_unlink(n);
  // Stepping the cache back before the free keeps it from dangling, whichever node it held.
  arm_section_registry.cache = n->previous;
  std::free(n);
}

bool elf32_arm_section_created(ofl_descriptor* descriptor, section_record* s) {
  // Private data that is already present is kept; new data starts zeroed, so the section begins
  // with no map and zero counts.
  if (s->format_private == nullptr) {
    s->format_private = ofl_pool_alloc_zeroed(descriptor, sizeof(arm_section_info));
    if (s->format_private == nullptr)
      return false;
  }
  // A section that cannot be registered works all the same; only look-ups
  // that need its ARM data miss it.
  auto* node = static_cast<arm_section_node*>(std::malloc(sizeof(arm_section_node)));
  if (node != nullptr) {
    node->section = s;
    node->owner = descriptor;
    node->previous = nullptr;
    node->next = arm_section_registry.head;
    if (node->next != nullptr)
      node->next->previous = node;
    arm_section_registry.head = node;
  }
  return elf_attach_section_data(descriptor, s);
}

bool elf32_arm_cached_info_drop(ofl_descriptor* descriptor) {
  // This comes first because it walks the descriptor's section list and reads the sections' data.
  unregister_sections_of(descriptor);
  return ofl_generic_drop_cached_info(descriptor);
}

bool elf32_arm_descriptor_release(ofl_descriptor* descriptor) {
  // Nodes and maps come from malloc rather than the descriptor's pool, so they have to be freed
  // here explicitly.
  unregister_sections_of(descriptor);
  return elf_release_descriptor(descriptor);
}

// ---------------------------------------------------------------------------
// Section hooks.

bool elf32_arm_vendor_section_accept(ofl_descriptor* descriptor, elf_section_header* hdr, const char* name,
                                     uint32_t index) {
  // Only the three ARM types are built into sections; false tells the caller that the type was not
  // taken.
  switch (hdr->type) {
    case sht_arm_exidx:
    case sht_arm_preemptmap:
    case sht_arm_attributes:
      return elf_build_section_from_header(descriptor, hdr, name, index);
    default:
      return false;
  }
}

bool elf32_arm_note_attr_bits(uint32_t* attributes, const elf_section_header* hdr) {
  if (hdr->type == elf::sht_note)
    *attributes |= sec_link_once | sec_link_dup_same_contents;
  return true;
}

bool elf32_arm_exidx_header_type(ofl_descriptor*, elf_section_header* hdr, section_record* s) {
  const char* name = s->section_name;
  // A prefix is enough, so .ARM.exidx.text.f matches as well. Link order is set because the unwind
  // index has to follow the order of the code it describes.
  if (name_begins(name, ".ARM.exidx") || name_begins(name, ".gnu.linkonce.armexidx.")) {
    hdr->type = sht_arm_exidx;
    hdr->flags |= elf::shf_link_order;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Symbols.

void elf32_arm_symbol_read_hook(ofl_descriptor*, elf_symbol* sym) {
  if ((sym->internal.info & 0xf) == stt_arm_tfunc)
    sym->base.attributes |= sym_function;
}

int elf32_arm_symbol_type_adjust(const elf_internal_symbol* sym, int proposed) {
  uint8_t type = sym->info & 0xf;
  if (type == stt_arm_tfunc)
    return stt_arm_tfunc;
  // The 16-bit type is kept unless the proposed type is object or TLS, in which case the proposal
  // wins.
  if (type == stt_arm_16bit && proposed != elf::stt_object && proposed != elf::stt_tls)
    return stt_arm_16bit;
  return proposed;
}

bool elf32_arm_function_kind_test(uint32_t type) { return type == elf::stt_func || type == stt_arm_tfunc; }

bool elf32_arm_symbol_read(ofl_descriptor* descriptor, const uint8_t* external, const uint8_t* shndx_word,
                           elf_internal_symbol* out) {
  if (!elf32_read_symbol_entry(descriptor, external, shndx_word, out))
    return false;
  // A function whose value has bit 0 set is Thumb code.
  if ((out->info & 0xf) == elf::stt_func && (out->value & 1)) {
    out->info = static_cast<uint8_t>((out->info & 0xf0) | stt_arm_tfunc);
    out->value &= ~1u;
  }
  return true;
}

void elf32_arm_symbol_write(ofl_descriptor* descriptor, const elf_internal_symbol* src, uint8_t* external,
                            uint8_t* shndx_word) {
  if ((src->info & 0xf) != stt_arm_tfunc) {
    ofl_elf32_swap_symbol_out(descriptor, src, external, shndx_word);
    return;
  }
  // The change is made on a copy, since the caller's symbol must keep its internal Thumb type.
  elf_internal_symbol copy = *src;
  copy.info = static_cast<uint8_t>((src->info & 0xf0) | elf::stt_func);
  // An undefined symbol has no address to mark, so its value is left alone.
  if (copy.shndx != 0)
    copy.value |= 1;
  ofl_elf32_swap_symbol_out(descriptor, &copy, external, shndx_word);
}

bool elf32_arm_is_mapping_symbol(ofl_descriptor*, symbol_record* sym) {
  return ofl_arm_mapping_symbol_class(sym->symbol_name, 0x7);
}

// Finds the symbol with the highest offset that is not above the requested one. With symbols at 0,
// 0x20 and 0x30, offset 0x24 gives the one at 0x20. The symbol array must end with a null pointer,
// and the two results are written only on success.
bool arm_symbol_span_lookup(section_record* section, symbol_record** symbols, uint32_t offset, const char** file_name,
                            const char** function_name) {
  const char* last_file = nullptr;
  symbol_record* best = nullptr;
  uint32_t best_value = 0;
  for (symbol_record** p = symbols; *p != nullptr; ++p) {
    auto* sym = reinterpret_cast<elf_symbol*>(*p);
    uint8_t type = sym->internal.info & 0xf;
    if (type == elf::stt_file) {
      last_file = sym->base.symbol_name;
      continue;
    }
    if (type != elf::stt_notype && type != elf::stt_func && type != stt_arm_tfunc)
      continue;
    // Local mapping symbols are passed over, because they often lie closer to the offset than the
    // function's own symbol and would hide its name.
    if ((sym->base.attributes & sym_local) && ofl_arm_mapping_symbol_class(sym->base.symbol_name, 0x7))
      continue;
    if (sym->base.home_section != section)
      continue;
    // Offsets here are relative to the section. On a tie the later symbol wins, as an equal offset
    // is not rejected.
    if (sym->base.offset_value > offset || sym->base.offset_value < best_value)
      continue;
    best = &sym->base;
    best_value = sym->base.offset_value;
  }
  if (best == nullptr)
    return false;
  *file_name = last_file;
  *function_name = best->symbol_name;
  return true;
}

// ---------------------------------------------------------------------------
// Mapping-symbol maps.

void arm_mapping_entry_add(section_record* s, char type, uint32_t address) {
  arm_section_info* info = arm_section_info_find(s);
  if (info == nullptr)
    return;
  // The map starts with room for one entry and doubles when full: the third entry finds a capacity
  // of 2 and raises it to 4. A section without registered data, or a failed allocation, leaves the
  // entry out without any error.
  if (info->map == nullptr) {
    info->map = static_cast<arm_mapping_entry*>(std::malloc(sizeof(arm_mapping_entry)));
    if (info->map == nullptr)
      return;
    info->map_capacity = 1;
    info->map_count = 0;
  }
  uint32_t count = info->map_count + 1;
  if (count > info->map_capacity) {
    auto* grown = static_cast<arm_mapping_entry*>(
        std::realloc(info->map, sizeof(arm_mapping_entry) * size_t{info->map_capacity} * 2));
    if (grown == nullptr)
      return;  // the entry is dropped; earlier ones stay
    info->map = grown;
    info->map_capacity *= 2;
  }
  info->map[count - 1] = {address, type};
  info->map_count = count;
}

void arm_mapping_maps_build(ofl_descriptor* descriptor) {
  // Dynamic objects and files that are not ARM ELF get no maps. Entries are appended without a
  // check for duplicates, so a second run over the same file would add them again.
  if (!elf_is_elf_descriptor(descriptor) || descriptor->private_data == nullptr ||
      elf_data(descriptor)->object_id != elf_object_id_arm || (descriptor->file_flags & file_dynamic))
    return;
  elf_file_data* data = elf_data(descriptor);
  elf_section_header* symtab = &data->symtab_hdr;
  // In an ELF symbol table header, info is the index of the first symbol that is not local, so it
  // equals the number of local ones to read.
  uint32_t locals = symtab->info;
  if (data->symtab_index == 0 || locals == 0)
    return;
  elf_internal_symbol* syms = ofl_elf_get_elf_syms(descriptor, symtab, locals, 0, nullptr, nullptr, nullptr);
  if (syms == nullptr)
    return;
  for (uint32_t i = 0; i < locals; ++i) {
    const elf_internal_symbol& sym = syms[i];
    // The binding sits in the upper four bits and is zero for local symbols, so a larger info
    // value means another binding.
    if (sym.info > 15)
      continue;  // not local
    section_record* s = elf_section_at_index(descriptor, sym.shndx);
    if (s == nullptr)
      continue;
    const char* name = elf_string_at_offset(descriptor, symtab->link, sym.name);
    // The character after the first becomes the entry's type, so $t at 0x40 is stored as 't' with
    // address 0x40.
    if (name != nullptr && ofl_arm_mapping_symbol_class(name, 0x1))
      arm_mapping_entry_add(s, name[1], sym.value);
  }
  std::free(syms);
}

// A comparison function in the form qsort expects. Addresses are compared rather than subtracted,
// since a difference of two 32-bit values may not fit an int. At equal addresses the type letter
// decides, which makes the order definite.
int arm_mapping_entry_order(const void* a, const void* b) {
  auto* x = static_cast<const arm_mapping_entry*>(a);
  auto* y = static_cast<const arm_mapping_entry*>(b);
  if (x->address != y->address)
    return x->address < y->address ? -1 : 1;
  return (x->type > y->type) - (x->type < y->type);
}

// ---------------------------------------------------------------------------
// Writing and dynamic-linking helpers that are plain data rules.

void elf32_arm_header_finish(ofl_descriptor* descriptor, link_context* link) {
  elf_file_header& h = elf_data(descriptor)->header;
  h.ident[8] = 0;
  // Byte 7 of the ELF identification is the OS ABI. Flags of 0x05000000 give version 5 and
  // therefore 0; only version 0 files get 97.
  h.ident[7] = (h.flags >> 24) == 0 ? 97 : 0;
  // The BE8 flag comes from the link options.
  if (elf32_arm_be8_requested(link))
    h.flags |= 0x800000;
}

int elf32_arm_dynreloc_class(const elf_internal_rela* rela) {
  // The relocation type is the low byte of info; the bits above it hold the symbol index.
  switch (rela->info & 0xff) {
    case 20:
      return 3;  // copy
    case 22:
      return 2;  // jump slot
    case 23:
      return 1;  // relative
    default:
      return 0;
  }
}

uint32_t elf32_arm_symbian_plt_address(uint32_t index, const section_record* plt, const reloc_record*) {
  // Entries are 8 bytes long with nothing before the first, so index 3 lies 24 bytes into the
  // section.
  return plt->run_address + 8 * index;
}

int elf32_arm_extra_phdr_count(ofl_descriptor* descriptor, link_context*) {
  section_record* s = ofl_section_by_name(descriptor, ".ARM.exidx");
  // One more program header is needed for the unwind index, but only if that section exists and is
  // loaded.
  return s != nullptr && (s->attributes & sec_load) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Core notes of ARM Linux processes.

bool elf32_arm_core_prstatus(ofl_descriptor* descriptor, elf_internal_note* note) {
  // The offsets below fit only this layout, so a note of any other size is refused.
  if (note->descsz != 148)
    return false;
  elf_core_data& core = elf_data(descriptor)->core;
  core.signal = static_cast<int32_t>(descriptor->target->data_read_u16(note->desc + 12));
  core.lwpid = static_cast<int32_t>(descriptor->target->data_read_u32(note->desc + 24));
  // The registers take 72 bytes from offset 72, which is 18 words of four bytes. The section
  // refers to their position in the file, hence descpos.
  return elf_core_make_thread_section(descriptor, ".reg", 72, note->descpos + 72);
}

bool elf32_arm_core_psinfo(ofl_descriptor* descriptor, elf_internal_note* note) {
  if (note->descsz != 124)
    return false;
  elf_core_data& core = elf_data(descriptor)->core;
  // The fields are adjacent: 16 bytes from 28 end at 44, and 80 bytes from there end at 124, the
  // size checked above.
  core.program = elf_core_copy_note_string(descriptor, note->desc + 28, 16);
  core.command = elf_core_copy_note_string(descriptor, note->desc + 44, 80);
  if (core.command != nullptr) {
    size_t length = std::strlen(core.command);
    // One trailing space is removed, so "ls -l " becomes "ls -l". The length test keeps an empty
    // string from being indexed at -1.
    if (length > 0 && core.command[length - 1] == ' ')
      core.command[length - 1] = 0;
  }
  return true;
}
