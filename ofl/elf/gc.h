// Section garbage collection of an ELF link: the input sections reachable
// from the roots through relocations stay, the others are excluded before
// layout; virtual-table slots that no code uses keep nothing alive. Also the
// pass that removes the stab and unwind entries describing removed code.
#pragma once

#include <cstdint>

#include "ofl/elf/reloc_cursor.h"

struct link_context;
struct elf_link_symbol;
struct link_table;

// The garbage-collection mark of a section (a linker mark of state_bits).
constexpr uint32_t sec_state_gc_mark = 0x4;

// The parent of a vtable record that names none.
inline elf_link_symbol* elf_vtable_no_parent() { return reinterpret_cast<elf_link_symbol*>(~uintptr_t{0}); }

// The target vectors' collect_unused_sections.
bool elf_collect_unused_sections(ofl_descriptor* output, link_context* link);
bool elf_gc_reach_section(link_context* link, section_record* section, elf_gc_mark_hook_fn hook);
bool elf_gc_follow_reloc(link_context* link, section_record* section, elf_gc_mark_hook_fn hook,
                         elf_reloc_cursor* cursor);

// Back-end defaults.
bool elf_gc_keep_roots(link_context* link);
bool elf_gc_keep_dynamic_refs(link_context* link, elf_link_symbol* symbol, void* data);

// Virtual-table use, recorded by a back end's relocation scan.
bool elf_gc_note_vtable_entry(ofl_descriptor* input, section_record* section, elf_link_symbol* symbol, uint32_t offset);
bool elf_gc_note_vtable_parent(ofl_descriptor* input, section_record* section, elf_link_symbol* symbol,
                               uint32_t offset);

// Removes stab and exception-frame entries of removed code; true when
// anything was removed.
bool elf_unwind_stab_discard(ofl_descriptor* output, link_context* link);

// Frees the vtable slot arrays of a table's symbols (with the table).
void elf_gc_vtables_free(link_table* table);
