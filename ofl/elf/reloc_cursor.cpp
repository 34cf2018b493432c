// The relocation cursor shared by garbage collection, the exception-frame
// editor and the stab editor.
#include "ofl/elf/reloc_cursor.h"

#include <cstdlib>
#include <cstring>

#include "ofl/elf/final_link.h"
#include "ofl/elf/linktable.h"
#include "ofl/link.h"
#include "ofl/support.h"

// Resolves the relocations of an input section to the sections they reach, through either a global
// link entry or a local symbol. A cursor is initialised for one input, which loads its local
// symbols, then given the relocations of a section, and finally released; its ownership flags
// decide what gets freed. The discard query moves the shared current pointer forward, while the
// garbage collection query only reads the entry it stands on, so its caller must advance the
// cursor. Indirect and warning entries are followed to their target before a global's state is
// examined.
elf_link_symbol* elf_link_symbol_followed(elf_link_symbol* h) {
  for (uint32_t steps = 0;
       h != nullptr && (h->root.state == ls_indirect || h->root.state == ls_warning) && steps < 1000000; ++steps)
    h = reinterpret_cast<elf_link_symbol*>(h->root.u.indirect.target);
  return h;
}

namespace {

constexpr uint32_t special_index_start = 0xffffff00;

elf_link_symbol* followed(elf_link_symbol* h) { return elf_link_symbol_followed(h); }

// The global entry of a symbol index, none when the input has no entry for
// it.
elf_link_symbol* global_at(const elf_reloc_cursor* c, uint32_t index) {
  if (c->symbol_links == nullptr || index < c->global_offset)
    return nullptr;
  // The symbol count is taken again from the header because symbol_links carries no length; the
  // index is checked against it before the array is read.
  const elf_section_header& symtab = elf_data(c->input)->symtab_hdr;
  uint64_t total = symtab.entsize == 0 ? 0 : symtab.size / symtab.entsize;
  if (index >= total)
    return nullptr;
  // The link array has no places for the local symbols. With global_offset 10, symbol 12 is found
  // at symbol_links[2].
  return followed(c->symbol_links[index - c->global_offset]);
}

// The upper four bits of info are the ELF binding, and 0 is local. A symbol below local_count with
// another binding counts as global here, but global_at finds no entry for it, since
// elf_cursor_init sets global_offset to local_count.
bool is_global_index(const elf_reloc_cursor* c, uint32_t index) {
  return index >= c->local_count || (c->local_symbols != nullptr && (c->local_symbols[index].info >> 4) != 0);
}

// Index 0 is an undefined symbol, and the reserved indexes at the top of the range name no real
// section, so both give none.
section_record* local_section(ofl_descriptor* input, const elf_internal_symbol* sym) {
  if (sym->shndx == 0 || sym->shndx >= special_index_start)
    return nullptr;
  return elf_section_at_index(input, sym->shndx);
}

}  // namespace

bool elf_section_is_discarded(const section_record* s) {
  if (s == nullptr || s == &ofl_abs_section || s->output_target != &ofl_abs_section)
    return false;
  // A section without ELF data has no kind, so the output section alone decides for it.
  uint8_t kind = s->format_private != nullptr ? static_cast<const elf_section_info*>(s->format_private)->data_kind
                                              : section_data_none;
  return kind != section_data_merge && kind != section_data_just_symbols;
}

// The memset drops whatever pointers the cursor held, so a cursor in use must be released before
// it is initialised again. When this fails the cursor owns nothing.
bool elf_cursor_init(elf_reloc_cursor* c, link_context* link, ofl_descriptor* input) {
  std::memset(c, 0, sizeof *c);
  elf_file_data* data = elf_data(input);
  elf_section_header* symtab = &data->symtab_hdr;
  c->input = input;
  c->symbol_links = data->symbol_links;
  uint32_t total = symtab->entsize == 0 ? 0 : symtab->size / elf_sizes_of(input)->symbol_size;
  c->unordered = false;
  // In ELF the symbol table's info field is the index of the first non-local symbol, hence the
  // number of locals. It is capped by the table's size: info 10 with 6 symbols gives 6.
  c->local_count = symtab->info < total ? symtab->info : total;
  c->global_offset = c->local_count;
  // Where the symbol index begins in a relocation's info word: with shift 8, info 0x502 is symbol
  // 5, type 2.
  c->shift = elf_sizes_of(input)->arch_size == 32 ? 8 : 32;
  if (c->local_count != 0) {
    c->local_symbols = ofl_elf_get_elf_syms(input, symtab, c->local_count, 0, nullptr, nullptr, nullptr);
    if (c->local_symbols == nullptr) {
      if (link != nullptr && link->callbacks.report_fatal != nullptr)
        link->callbacks.report_fatal("%P%X: can not read symbols: %E\n");
      return false;
    }
    c->owns_symbols = true;
  }
  return true;
}

bool elf_cursor_read_relocs(elf_reloc_cursor* c, link_context* link, ofl_descriptor* input, section_record* s) {
  elf_cursor_release_relocs(c);
  if (!(s->attributes & sec_relocs) || s->reloc_total == 0) {
    c->start = c->current = c->end = nullptr;
    return true;
  }
  bool keep = link != nullptr && (link->options[0] & link_keep_memory) != 0;
  // Looked at before the read, so that it tells whether the section already held its relocations.
  // The cursor frees the array only if it was neither there before nor kept in memory.
  bool cached = elf_section_data(s)->relocs != nullptr;
  elf_internal_rela* relocs = elf_read_section_relocs(input, s, nullptr, nullptr, keep);
  if (relocs == nullptr)
    return false;
  c->owns_relocs = !cached && !keep;
  c->start = c->current = relocs;
  // One external relocation may be expanded to several internal ones, so the end is scaled by that
  // factor.
  c->end = relocs + uint64_t{s->reloc_total} * elf_sizes_of(input)->relocs_per_external;
  return true;
}

bool elf_cursor_init_for_section(elf_reloc_cursor* c, link_context* link, section_record* s) {
  if (!elf_cursor_init(c, link, s->owner_file))
    return false;
  if (!elf_cursor_read_relocs(c, link, s->owner_file, s)) {
    elf_cursor_release(c, s);
    return false;
  }
  return true;
}

void elf_cursor_release_relocs(elf_reloc_cursor* c) {
  if (c->owns_relocs)
    std::free(c->start);
  c->owns_relocs = false;
  c->start = c->current = c->end = nullptr;
}

void elf_cursor_release(elf_reloc_cursor* c, section_record*) {
  elf_cursor_release_relocs(c);
  if (c->owns_symbols)
    std::free(c->local_symbols);
  c->owns_symbols = false;
  c->local_symbols = nullptr;
}

// Leaves current on the relocation it stopped at instead of stepping past it, so the same offset
// can be asked again. With ordered relocations, queries must come with ascending offsets, because
// entries already passed are not visited again.
bool elf_reloc_target_deleted(uint32_t offset, elf_reloc_cursor* c) {
  if (c->unordered)
    c->current = c->start;
  for (; c->current != nullptr && c->current < c->end; ++c->current) {
    if (c->current->offset < offset)
      continue;
    if (c->current->offset > offset)
      return false;
    uint32_t index = c->current->info >> c->shift;
    if (index == 0)
      return true;
    if (is_global_index(c, index)) {
      elf_link_symbol* h = global_at(c, index);
      return h != nullptr && (h->root.state == ls_defined || h->root.state == ls_def_weak) &&
             elf_section_is_discarded(h->root.u.def.section);
    }
    // Reached only for an index below local_count, where local_symbols was loaded.
    return elf_section_is_discarded(local_section(c->input, &c->local_symbols[index]));
  }
  return false;
}

section_record* elf_gc_reloc_target_section(link_context* link, section_record* section, elf_gc_mark_hook_fn hook,
                                            elf_reloc_cursor* c) {
  if (c->current == nullptr || c->current >= c->end)
    return nullptr;
  uint32_t index = c->current->info >> c->shift;
  if (index == 0)
    return nullptr;
  if (hook == nullptr)
    hook = elf_gc_mark_hook_default;
  if (is_global_index(c, index)) {
    elf_link_symbol* h = global_at(c, index);
    if (h == nullptr)
      return nullptr;
    return hook(section, link, c->current, h, nullptr);
  }
  return hook(section, link, c->current, nullptr, &c->local_symbols[index]);
}

section_record* elf_gc_mark_hook_default(section_record* section, link_context* link, elf_internal_rela*,
                                         elf_link_symbol* h, elf_internal_symbol* sym) {
  if (h != nullptr) {
    switch (h->root.state) {
      case ls_defined:
      case ls_def_weak:
        return h->root.u.def.section;
      case ls_common:
        return &ofl_com_section;
      case ls_undefined:
      case ls_undef_weak: {
        const char* name = h->root.header.key;
        const char* rest = nullptr;
        if (std::strncmp(name, "__start_", 8) == 0)
          rest = name + 8;
        else if (std::strncmp(name, "__stop_", 7) == 0)
          rest = name + 7;
        // An undefined __start_foo or __stop_foo keeps the section foo that the lookup finds in
        // each input, by setting its keep flag. No section is returned, since the reference can
        // stand for several. A bare prefix with no name after it is ignored.
        if (rest != nullptr && *rest != 0 && link != nullptr)
          for (ofl_descriptor* d = link->first_input; d != nullptr; d = d->next_link_input) {
            section_record* s = ofl_section_by_name(d, rest);
            if (s != nullptr)
              s->attributes |= sec_keep;
          }
        return nullptr;
      }
      default:
        return nullptr;
    }
  }
  return sym != nullptr ? local_section(section->owner_file, sym) : nullptr;
}
