// What the VxWorks ARM vectors do differently in dynamic links: PLT
// relocations of executables also kept for the loader of unlinked modules,
// the GOTT symbols, thread-local data tags, and relocations against
// symbols only shared objects define rewritten against their sections.
#pragma once

#include <cstdint>

#include "ofl/elf/linktable.h"

bool elf_vxworks_is_gott_symbol(ofl_descriptor* descriptor, const char* name);
bool elf_vxworks_symbol_add_hook(ofl_descriptor* input, link_context* link, elf_internal_symbol* symbol,
                                 const char** name, uint32_t* flags, section_record** section, uint32_t* value);
int elf_vxworks_output_symbol_hook(link_context* link, const char* name, elf_internal_symbol* symbol,
                                   section_record* section, elf_link_symbol* entry);
bool elf_vxworks_create_plt_relocs(ofl_descriptor* owner, link_context* link, section_record** made);
bool elf_vxworks_add_tls_dynamic_tags(ofl_descriptor* output, link_context* link);
bool elf_vxworks_tls_dynamic_tag(elf_internal_dyn* entry, link_context* link);
bool elf_vxworks_emit_relocs(ofl_descriptor* output, section_record* input_section, elf_section_header* header,
                             elf_internal_rela* relocs, elf_link_symbol** symbols);
void elf_vxworks_final_write_fixup(ofl_descriptor* descriptor);
