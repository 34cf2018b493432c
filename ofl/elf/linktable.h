// The ELF link table and its entries: the generic link table extended with
// what dynamic linking needs, and the small operations the ELF and ARM
// linking routines share (hiding, folding indirect symbols, binding tests,
// visibility, dynamic indexes, thread-local setup, dynamic-bss placement).
#pragma once

#include <cstdint>

#include "ofl/elf/elf.h"
#include "ofl/link.h"

struct elf_string_pool;
struct elf_internal_symbol;
struct elf_link_symbol;
struct elf_backend_record;

struct elf_vtable_record {
  uint32_t used_size;   // bytes of the used-slot array
  uint32_t* used;       // one truth value per slot, after a hidden "merged" word
  elf_link_symbol* parent;  // or elf_vtable_no_parent
};

// A local symbol that enters the dynamic symbol table (from the input's
// pool); its name field holds the dynamic-string index.
struct elf_local_dynamic_entry;
struct elf_needed_entry {
  elf_needed_entry* next;
  ofl_descriptor* input;
  const char* name;
};
struct elf_loaded_input {
  elf_loaded_input* next;
  ofl_descriptor* input;
};

constexpr uint32_t elf_owner_generic = 26;
constexpr uint32_t elf_owner_arm = 2;

struct elf_local_dynamic_entry {
  elf_local_dynamic_entry* next;
  ofl_descriptor* input;
  int32_t input_index;    // in the input's symbol table
  int32_t dynamic_index;  // given by the renumbering
  elf_internal_symbol symbol;
};

struct elf_link_table {
  link_table root;  // kind link_table_elf
  uint32_t table_owner_id;
  bool dynamic_sections_made;
  bool relocatable_executable;
  ofl_descriptor* dynamic_owner;
  int32_t got_initial;
  int32_t plt_initial;
  int32_t got_none;
  int32_t plt_none;
  uint32_t dynsym_total;
  elf_string_pool* dynamic_strings;
  uint32_t hash_buckets;
  elf_needed_entry* needed_list;
  section_record* text_symbol_section;
  section_record* data_symbol_section;
  elf_link_symbol* got_symbol;
  elf_link_symbol* plt_symbol;
  void* merge_state;
  void* stabs_state;
  void* eh_frame_state;
  elf_local_dynamic_entry* local_dynamic_list;
  elf_needed_entry* runpath_list;
  section_record* tls_section;
  uint32_t tls_size;
  elf_loaded_input* loaded_list;
  section_record* got_section;
  section_record* got_plt_section;
  section_record* got_reloc_section;
  section_record* plt_section;
  section_record* plt_reloc_section;
};

// Visibilities (the low two bits of st_other).
constexpr uint8_t vis_default = 0;
constexpr uint8_t vis_internal = 1;
constexpr uint8_t vis_hidden = 2;
constexpr uint8_t vis_protected = 3;

// symtab_index values besides real indexes.
constexpr int32_t symtab_not_written = -1;
constexpr int32_t symtab_needed_by_reloc = -2;

struct elf_link_symbol {
  link_symbol root;
  int32_t symtab_index;
  int32_t dynsym_index;
  int32_t got_use;
  int32_t plt_use;
  uint32_t value_size;
  uint8_t elf_type;
  uint8_t elf_other;
  bool ref_by_object : 1;
  bool def_by_object : 1;
  bool ref_by_shared : 1;
  bool def_by_shared : 1;
  bool strong_ref_by_object : 1;
  bool dyn_adjusted : 1;
  bool wants_copy : 1;
  bool wants_plt : 1;
  bool from_non_elf : 1;
  bool version_hidden : 1;
  bool made_local : 1;
  bool made_dynamic : 1;
  bool gc_marked : 1;
  bool other_reloc_ref : 1;
  bool shared_defined : 1;
  bool weak_in_shared : 1;
  bool address_compared : 1;
  bool unique_binding : 1;
  uint32_t dynstr_offset;
  union {
    elf_link_symbol* weak_alias;
    uint32_t hash_code;  // while the hash sections are built
  };
  void* version_link;
  elf_vtable_record* vtable;
};

inline uint8_t elf_visibility(const elf_link_symbol* symbol) { return symbol->elf_other & 3; }
// A table walk's entry, a warning entry standing for its target.
inline elf_link_symbol* elf_walk_entry(link_symbol* entry) {
  if (entry->state == ls_warning)
    entry = entry->u.indirect.target;
  return reinterpret_cast<elf_link_symbol*>(entry);
}
inline elf_link_table* elf_link_table_of(link_context* link) {
  return link->table != nullptr && link->table->kind == link_table_elf ? reinterpret_cast<elf_link_table*>(link->table)
                                                                       : nullptr;
}

bool elf_link_table_init(elf_link_table* table, ofl_descriptor* descriptor, string_hash_entry_maker maker,
                         uint32_t entry_size, uint32_t owner_id);
link_table* elf_link_table_create(ofl_descriptor* descriptor);
void elf_link_table_free(link_table* table);
string_hash_entry* elf_link_table_entry_new(string_hash_entry* entry, string_hash_table* table, const char* name);

void elf_hide_symbol_default(link_context* link, elf_link_symbol* symbol, bool make_local);
void elf_copy_indirect_default(link_context* link, elf_link_symbol* direct, elf_link_symbol* indirect);
void elf_copy_link_symbol_type(ofl_descriptor* descriptor, link_symbol* to, link_symbol* from);
bool elf_binds_locally(const elf_link_symbol* symbol, link_context* link, bool protected_is_local);
bool elf_symbol_is_dynamic(const elf_link_symbol* symbol, link_context* link, bool ignore_protected);
void elf_merge_visibility(ofl_descriptor* input, elf_link_symbol* symbol, const elf_internal_symbol* input_symbol,
                          bool definition, bool input_is_shared);
void elf_link_mark_dynamic_symbol(link_context* link, elf_link_symbol* symbol, const elf_internal_symbol* input_symbol);
bool elf_link_assign_dynamic_index(link_context* link, elf_link_symbol* symbol);
bool elf_symbol_enters_hash(elf_link_symbol* symbol);
section_record* elf_tls_segment_setup(ofl_descriptor* output, link_context* link);
bool elf_place_in_dynbss(elf_link_symbol* symbol, section_record* dynbss);

// Back-end defaults.
constexpr uint32_t elf_common_index = static_cast<uint32_t>(-14);
bool elf_is_common_definition(elf_internal_symbol* symbol);
uint32_t elf_common_section_index(section_record* section);
section_record* elf_common_section(section_record* section);
bool elf_same_target_compatible(ofl_descriptor* input, ofl_descriptor* output);
bool elf_backend_target_compatible(ofl_descriptor* input, ofl_descriptor* output);

// Local symbols in the dynamic table: 0 failure, 1 done (or already there),
// 2 the symbol's section was discarded; the index once renumbered, or -1.
int elf_link_add_local_dynamic_symbol(link_context* link, ofl_descriptor* input, uint32_t index);
int32_t elf_local_dynamic_index_lookup(link_context* link, ofl_descriptor* input, uint32_t index);
// GOT offsets from reference counts (back ends that count references).
bool elf_gc_finalize_got_offsets(ofl_descriptor* output, link_context* link);
uint32_t elf_got_entry_size(ofl_descriptor* descriptor);
// The DT_NEEDED names and run paths a link collected (none unless ELF).
elf_needed_entry* elf_get_needed_list(link_context* link);
elf_needed_entry* elf_get_runpath_list(link_context* link);
