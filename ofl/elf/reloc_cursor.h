// A cursor over one input section's relocations together with that input's
// local symbols: what section garbage collection, the exception-frame editor
// and the stab editor walk when they ask which section a relocation reaches
// and whether it reaches discarded code.
#pragma once

#include <cstdint>

#include "ofl/elf/elf.h"

struct link_context;

struct elf_reloc_cursor {
  elf_internal_rela* start;
  elf_internal_rela* current;
  elf_internal_rela* end;
  elf_internal_symbol* local_symbols;
  ofl_descriptor* input;
  uint32_t local_count;
  uint32_t global_offset;
  elf_link_symbol** symbol_links;
  uint32_t shift;
  bool unordered;
  // What the cursor allocated itself (released by elf_cursor_release).
  bool owns_symbols;
  bool owns_relocs;
};

using elf_gc_mark_hook_fn = section_record* (*)(section_record*, link_context*, elf_internal_rela*, elf_link_symbol*,
                                                elf_internal_symbol*);

// The entry an indirect or warning entry leads to (a loop stops after a
// bounded number of steps).
elf_link_symbol* elf_link_symbol_followed(elf_link_symbol* h);

bool elf_cursor_init(elf_reloc_cursor* cursor, link_context* link, ofl_descriptor* input);
bool elf_cursor_read_relocs(elf_reloc_cursor* cursor, link_context* link, ofl_descriptor* input,
                            section_record* section);
bool elf_cursor_init_for_section(elf_reloc_cursor* cursor, link_context* link, section_record* section);
void elf_cursor_release(elf_reloc_cursor* cursor, section_record* section);
// Frees only the relocations (the symbols stay for the next section).
void elf_cursor_release_relocs(elf_reloc_cursor* cursor);
// Whether the first relocation at offset reaches discarded code (index 0
// counts as discarded); false when no relocation stands there.
bool elf_reloc_target_deleted(uint32_t offset, elf_reloc_cursor* cursor);
// The section the cursor's current relocation reaches, as the mark hook
// decides; none for symbol index 0.
section_record* elf_gc_reloc_target_section(link_context* link, section_record* section, elf_gc_mark_hook_fn hook,
                                            elf_reloc_cursor* cursor);
section_record* elf_gc_mark_hook_default(section_record* section, link_context* link, elf_internal_rela* rel,
                                         elf_link_symbol* h, elf_internal_symbol* sym);
// Discarded: its output section is the absolute section, and it is neither
// a merged section nor a just-symbols section.
bool elf_section_is_discarded(const section_record* section);
