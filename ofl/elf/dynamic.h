// The dynamic sections of an ELF link: making them in the dynamic owner,
// growing ".dynamic" tag by tag, DT_NEEDED bookkeeping, the per-input
// dynamic relocation sections the back end fills, and the final numbering of
// the dynamic symbols. The sizing that uses them is in dynamic.cpp and
// dynsym.cpp (declared in final_link.h).
#pragma once

#include <cstdint>

#include "ofl/elf/elf.h"
#include "ofl/elf/linktable.h"
#include "ofl/link.h"

// Dynamic tags the linking support writes or reads.
namespace elf {
constexpr int32_t dt_null = 0, dt_needed = 1, dt_pltrelsz = 2, dt_pltgot = 3, dt_hash = 4, dt_strtab = 5, dt_symtab = 6,
                  dt_rela = 7, dt_relasz = 8, dt_relaent = 9, dt_strsz = 10, dt_syment = 11, dt_init = 12, dt_fini = 13,
                  dt_soname = 14, dt_rpath = 15, dt_symbolic = 16, dt_rel = 17, dt_relsz = 18, dt_relent = 19,
                  dt_pltrel = 20, dt_debug = 21, dt_textrel = 22, dt_jmprel = 23, dt_bind_now = 24, dt_init_array = 25,
                  dt_fini_array = 26, dt_init_arraysz = 27, dt_fini_arraysz = 28, dt_runpath = 29, dt_flags = 30,
                  dt_preinit_array = 32, dt_preinit_arraysz = 33;
constexpr int32_t dt_gnu_hash = 0x6ffffef5, dt_depaudit = 0x6ffffefb, dt_audit = 0x6ffffefc, dt_versym = 0x6ffffff0,
                  dt_relacount = 0x6ffffff9, dt_relcount = 0x6ffffffa, dt_flags_1 = 0x6ffffffb, dt_verdef = 0x6ffffffc,
                  dt_verdefnum = 0x6ffffffd, dt_verneed = 0x6ffffffe, dt_verneednum = 0x6fffffff,
                  dt_auxiliary = 0x7ffffffd, dt_filter = 0x7fffffff;
}  // namespace elf

// The dynamic sections, in the table's dynamic owner (this input when there
// is none yet); making them twice changes nothing.
bool elf_make_dynamic_sections(ofl_descriptor* input, link_context* link);
// ".got" (and ".got.plt", ".rel.got" or ".rela.got") in the input.
bool elf_make_got_sections(ofl_descriptor* input, link_context* link);
// ".plt", its relocation section, the GOT sections and ".dynbss" (and its
// relocation section outside shared objects): what a back end's
// be_create_dynamic_sections makes by default.
bool elf_make_plt_and_dynbss(ofl_descriptor* input, link_context* link);
// A hidden object symbol at the start of a linker-made section.
elf_link_symbol* elf_define_linkage_symbol(ofl_descriptor* input, link_context* link, section_record* section,
                                           const char* name);
bool elf_append_dynamic_tag(link_context* link, int32_t tag, uint32_t value);
// -1 failure, 1 the name is needed already, 0 otherwise (with `add` a
// DT_NEEDED entry was appended).
int elf_add_needed_tag(ofl_descriptor* input, link_context* link, const char* name, bool add);
// The DT_NEEDED names of a file's ".dynamic" (front first: the last named).
bool elf_read_needed_list(ofl_descriptor* descriptor, elf_needed_entry** list);

// The dynamic relocation section of an input section (".rel" or ".rela"
// followed by its name), made in the dynamic owner, or only looked up.
section_record* elf_dyn_reloc_section_make(section_record* section, ofl_descriptor* owner, uint32_t align_power,
                                           ofl_descriptor* input, bool rela);
section_record* elf_dyn_reloc_section_get(ofl_descriptor* input, section_record* section, bool rela);

// Final dynamic indexes: section symbols, forced-local symbols, local
// dynamic symbols, then the global ones. Answers the count with the null
// entry (0 when nothing is dynamic).
uint32_t elf_renumber_dynamic_symbols(ofl_descriptor* output, link_context* link, uint32_t* section_count);
bool elf_undefweak_make_dynamic(link_context* link, elf_link_symbol* symbol);

// Sizing pieces (dynamic.cpp, link_versions.cpp).
// The reference and definition flags of a symbol before its dynamic
// adjustment; false (and *failed) when a dynamic index could not be given.
bool elf_symbol_flags_fixup(link_context* link, elf_link_symbol* symbol, bool* failed);
// Script literals with versioned definitions, a version for every object
// definition, and the undefined-version check.
bool elf_assign_versions(ofl_descriptor* output, link_context* link, version_node** nodes);
bool elf_make_version_definitions(ofl_descriptor* output, link_context* link, const char* soname, uint32_t soname_index,
                                  version_node* nodes);
bool elf_make_version_needs(ofl_descriptor* output, link_context* link);
// Whether a symbol that shared objects reference is satisfied by the base
// version of a shared object the link loaded.
bool elf_link_check_versioned_symbol(link_context* link, const elf_backend_record* back_end, elf_link_symbol* symbol);
// The bucket count of ".hash" or ".gnu.hash" for `count` hash codes; 0
// when memory runs out.
uint32_t elf_hash_bucket_count(link_context* link, const uint32_t* codes, uint32_t count, bool gnu);
