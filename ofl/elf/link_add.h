// Adding ELF inputs to a link: an object's global symbols (resolved by the
// ELF merge rules before the generic state machine), archives pulled through
// their index, and the de-duplication of link-once sections and COMDAT
// groups. Shared-object inputs belong to the dynamic link and are refused.
#pragma once

#include <cstdint>

#include "ofl/elf/linktable.h"
#include "ofl/link.h"

struct elf_internal_symbol;

// The add_link_symbols slot of the ELF vectors: objects and archives.
bool elf_link_add_symbols(ofl_descriptor* input, link_context* link);
bool elf_link_add_object_symbols(ofl_descriptor* input, link_context* link);
bool elf_link_add_from_archive(ofl_descriptor* archive, link_context* link);
// The entry of an archive-index name (none when the link has no such
// entry), or elf_archive_lookup_failed.
link_symbol* elf_archive_symbol_lookup(ofl_descriptor* archive, link_context* link, const char* name);
extern link_symbol* const elf_archive_lookup_failed;

// Merge rules: decides for one incoming global symbol whether it is
// skipped or overrides/is overridden, and which type and size changes pass
// without a warning. *out receives the entry (not followed).
bool elf_symbol_merge(ofl_descriptor* input, link_context* link, const char* name, const elf_internal_symbol* symbol,
                      section_record** section, uint32_t* value, uint32_t* old_alignment, elf_link_symbol** out,
                      bool* skip, bool* override, bool* type_change_ok, bool* size_change_ok);
// For a "name@@version" definition: the indirect entries "name" and
// "name@version" that lead to it.
bool elf_default_version_symbol_add(ofl_descriptor* input, link_context* link, elf_link_symbol* symbol,
                                    const char* name, const elf_internal_symbol* input_symbol, section_record** section,
                                    uint32_t* value, bool* wants_dynamic, bool override);

// Link-once sections and section groups (the dedupe_linked_section slot):
// the first of a kind is recorded, later ones go to the absolute section
// with their kept copy remembered.
void _ofl_elf_section_already_linked(ofl_descriptor* input, section_record* section, link_context* link);
section_record* elf_kept_section_check(section_record* section, link_context* link);
bool elf_sections_symbols_match(section_record* first, section_record* second, link_context* link);

// Per-input symbol index: the symbols with a section index, grouped by that
// index, so that comparing two sections' symbols needs no walk over all
// symbols. The first head holds in `count` the number of heads after it;
// those are in ascending section index and point into the entries that
// follow them in the same block.
struct elf_symbuf_symbol {
  uint32_t name;  // offset in the symbol table's string section
  uint8_t info;
  uint8_t other;
};
struct elf_symbuf_head {
  elf_symbuf_symbol* entries;
  uint32_t count;
  uint32_t shndx;
};
// Builds the index of `count` symbols in the pool of `owner`; none when no
// symbol has a section index or memory runs out.
elf_symbuf_head* elf_symbuf_build(ofl_descriptor* owner, uint32_t count, const elf_internal_symbol* symbols);
bool elf_sections_match_by_type(ofl_descriptor* first_owner, section_record* first, ofl_descriptor* second_owner,
                                section_record* second);
