// The ARM back end's part in a link: the ARM link table and its entries, the
// link options, the relocation scan and sizing, interworking glue, BX
// veneers and long-branch stubs, and the relocation of input sections.
#pragma once

#include <cstdint>

#include "ofl/elf/arm/arm.h"
#include "ofl/elf/linktable.h"
#include "ofl/reloc.h"
#include "ofl/strhash.h"

struct arm_link_symbol;
struct arm_stub_entry;
struct elf_final_link_state;

// Relocation types the back end names.
namespace arm_reloc {
constexpr uint32_t none = 0, pc24 = 1, abs32 = 2, rel32 = 3, ldr_pc_g0 = 4, abs16 = 5, abs12 = 6, thm_abs5 = 7,
                   abs8 = 8, sbrel32 = 9, thm_call = 10, thm_pc8 = 11, xpc25 = 15, thm_xpc22 = 16, tls_dtpmod32 = 17,
                   tls_dtpoff32 = 18, tls_tpoff32 = 19, copy = 20, glob_dat = 21, jump_slot = 22, relative = 23,
                   gotoff32 = 24, base_prel = 25, got_brel = 26, plt32 = 27, call = 28, jump24 = 29, thm_jump24 = 30,
                   target1 = 38, v4bx = 40, target2 = 41, prel31 = 42, movw_abs_nc = 43, movt_abs = 44,
                   movw_prel_nc = 45, movt_prel = 46, thm_movw_abs_nc = 47, thm_movt_abs = 48, thm_movw_prel_nc = 49,
                   thm_movt_prel = 50, thm_jump19 = 51, thm_jump6 = 52, thm_alu_prel_11_0 = 53, thm_pc12 = 54,
                   abs32_noi = 55, rel32_noi = 56, got_prel = 96, gnu_vtentry = 100, gnu_vtinherit = 101,
                   thm_jump11 = 102, thm_jump8 = 103, tls_gd32 = 104, tls_ldm32 = 105, tls_ldo32 = 106, tls_ie32 = 107,
                   tls_le32 = 108;
}

// ELF symbol type of a Thumb function.
constexpr uint8_t stt_arm_tfunc = 13;

// Long-branch stub kinds.
enum arm_stub_kind : int {
  stub_none = 0,
  stub_ldr_pc_abs = 1,
  stub_arm_bx_ip_abs = 2,
  stub_thumb_only_abs = 3,
  stub_thumb_arm_bx_ip_abs = 4,
  stub_thumb_arm_ldr_pc_abs = 5,
  stub_thumb_arm_branch = 6,
  stub_add_pc_rel = 7,
  stub_arm_add_bx_rel = 8,
  stub_thumb_arm_add_bx_rel = 9,
  stub_arm_add_bx_rel_v4 = 10,
  stub_thumb_arm_add_pc_rel = 11,
  stub_thumb_only_rel = 12,
  stub_cortex_a8_cond = 13,
  stub_cortex_a8_b = 14,
  stub_cortex_a8_bl = 15,
  stub_cortex_a8_blx = 16,
};

enum arm_insn_kind : int { insn_thumb16 = 1, insn_thumb32 = 2, insn_arm = 3, insn_data = 4 };

struct arm_stub_insn {
  uint32_t word;
  arm_insn_kind kind;
  uint32_t reloc_type;  // 0: none
  int32_t addend;
};

struct arm_stub_entry {
  string_hash_entry header;
  section_record* stub_section;
  uint32_t stub_offset;
  uint32_t target_value;
  section_record* target_section;
  uint32_t target_addend;
  uint32_t replaced_insn;
  arm_stub_kind kind;
  uint32_t size;
  const arm_stub_insn* template_insns;
  uint32_t template_count;
  arm_link_symbol* symbol;
  uint8_t branch_type;
  section_record* id_section;
  const char* output_name;
};

struct arm_dyn_reloc_record {
  arm_dyn_reloc_record* next;
  section_record* section;
  uint32_t count;
  uint32_t pc_count;
};

// One stub group entry per input section id.
struct arm_stub_group {
  section_record* link_section;
  section_record* stub_section;
};

using arm_add_stub_section_fn = section_record* (*)(const char* name, section_record* link_section, link_context* link);
using arm_relayout_fn = void (*)(link_context* link);

struct arm_link_table {
  elf_link_table elf;
  uint32_t thumb_glue_size;
  uint32_t arm_glue_size;
  uint32_t bx_glue_size;
  uint32_t bx_glue_offset[15];
  uint32_t vfp11_glue_size;
  ofl_descriptor* glue_owner;
  bool be8_code;
  bool target1_is_rel;
  int32_t target2_type;
  int32_t v4bx_fix;
  int32_t cortex_a8_fix;
  bool use_blx;
  int32_t vfp11_fix;
  uint32_t vfp11_fix_count;
  bool pic_veneer;
  uint32_t plt_header_size;
  uint32_t plt_entry_size;
  bool is_vxworks;
  bool is_symbian;
  bool use_rel;
  section_record* got_sec;
  section_record* got_plt_sec;
  section_record* got_rel_sec;
  section_record* plt_sec;
  section_record* plt_rel_sec;
  section_record* dynbss_sec;
  section_record* bss_rel_sec;
  section_record* plt_unloaded_rel_sec;
  int32_t tls_ldm_got;
  ofl_descriptor* output_descriptor;
  string_hash_table stub_table;
  ofl_descriptor* stub_descriptor;
  arm_add_stub_section_fn add_stub_section;
  arm_relayout_fn relayout;
  arm_stub_group* stub_groups;
  uint32_t top_section_id;
  uint32_t top_output_index;
  section_record** input_lists;  // per output section index: its code input sections
  elf_local_symbol_cache local_symbol_cache;
};

struct arm_link_symbol {
  elf_link_symbol elf;
  arm_dyn_reloc_record* dyn_relocs;
  int32_t thumb_branch_refs;
  int32_t thumb_call_refs;
  int32_t got_plt_slot;
  uint8_t tls_kind;
  elf_link_symbol* export_glue;
  arm_stub_entry* stub_cache;
};

// The relocations of an input section, read once and kept with the
// section (glue.cpp).
elf_internal_rela* arm_input_relocs(ofl_descriptor* input, section_record* section);

// The entry an indirect or warning entry leads to.
elf_link_symbol* arm_follow_links(elf_link_symbol* h);

// The ARM table of a link, or none when the link's table is not one.
arm_link_table* arm_link_table_of(link_context* link);

// Link table (linktab.cpp).
link_table* elf32_arm_link_table_new(ofl_descriptor* output);
link_table* elf32_arm_symbian_link_table_new(ofl_descriptor* output);
link_table* elf32_arm_vxworks_link_table_new(ofl_descriptor* output);
void elf32_arm_link_table_free(link_table* table);
string_hash_entry* arm_link_symbol_new(string_hash_entry* entry, string_hash_table* table, const char* name);
void elf32_arm_link_options_set(ofl_descriptor* output, link_context* link, bool target1_is_rel,
                                const char* target2_name, int v4bx_fix, bool force_blx, int vfp11_fix,
                                bool no_enum_size_warning, bool no_wchar_size_warning, bool pic_veneer,
                                int cortex_a8_fix);
arm_link_table* elf32_arm_be8_option_set(link_context* link, bool on);
uint32_t arm_blx_from_attributes(arm_link_table* table);
void elf32_arm_vfp11_fix_default(ofl_descriptor* output, link_context* link);
void elf32_arm_cortex_a8_default(ofl_descriptor* output, link_context* link);
uint32_t arm_map_reloc_type(const arm_link_table* table, uint32_t type);
// What a (mapped) relocation type asks of the relocation scan and of the
// garbage collector's sweep.
enum class arm_reloc_class { none, call, address, abs_movw, got_entry, module_slot, got_base, vtable };
arm_reloc_class arm_reloc_class_of(const arm_link_table* table, uint32_t type);
// Section garbage collection (gc.cpp): the section a relocation reaches,
// unwind tables kept with their code, and the counts of a removed section.
section_record* elf32_arm_gc_reloc_target(section_record* section, link_context* link, elf_internal_rela* rel,
                                          elf_link_symbol* h, elf_internal_symbol* sym);
bool elf32_arm_gc_mark_unwind(link_context* link,
                              section_record* (*mark_hook)(section_record*, link_context*, elf_internal_rela*,
                                                           elf_link_symbol*, elf_internal_symbol*));
bool elf32_arm_gc_sweep_counts(ofl_descriptor* input, link_context* link, section_record* section,
                               const elf_internal_rela* relocs);
void elf32_arm_alias_symbol_merge(link_context* link, elf_link_symbol* direct, elf_link_symbol* indirect);
bool elf32_arm_relocs_scan(ofl_descriptor* input, link_context* link, section_record* section,
                           const elf_internal_rela* relocs);
// The final link's section rewrite (rewrite.cpp): BE8 code byte-swapped;
// false: the caller writes the contents.
bool elf32_arm_write_section(ofl_descriptor* output, link_context* link, section_record* section, uint8_t* contents);
// Unwind-index tables (exidx.cpp): redundant entries dropped and
// cannot-unwind entries added for code without unwind data, once the order
// of the code sections in the output is known; the edited tables are
// rebuilt as they are written (true: written).
bool elf32_arm_unwind_index_edit(section_record** code_sections, uint32_t count, link_context* link);
// A closing cannot-unwind entry at the end of the last code section, unless
// the edit put one there (a linker that always closes its table so, as
// ld.lld does, asks for it after the edit).
bool elf32_arm_unwind_index_close(section_record** code_sections, uint32_t count);
// A leading cannot-unwind entry at the start of the first code section, when
// code without unwind data comes before the first table (ld.lld's table
// starts so); asked for after the edit.
bool elf32_arm_unwind_index_open(section_record** code_sections, uint32_t count);
void arm_exidx_append_cantunwind(section_record* exidx, section_record* code);
void arm_unwind_entry_move(ofl_descriptor* descriptor, uint8_t* to, const uint8_t* from, uint32_t offset);
bool elf32_arm_exidx_write(ofl_descriptor* output, link_context* link, section_record* section,
                           const uint8_t* contents);

// GOT, PLT and dynamic sections of an ARM link (dynamic.cpp): making them,
// placing each symbol's entries, sizing, and writing the entries, the PLT
// header and the reserved GOT words once the output is laid out.
bool create_got_section(ofl_descriptor* owner, link_context* link);
bool elf32_arm_create_dynamic_sections(ofl_descriptor* owner, link_context* link);
bool elf32_arm_dynamic_entry_place(link_context* link, elf_link_symbol* symbol);
bool allocate_dynrelocs(link_symbol* entry, void* link);
bool elf32_arm_textrel_probe(link_symbol* entry, void* link);
bool elf32_arm_dynamic_tables_measure(ofl_descriptor* output, link_context* link);
bool elf32_arm_dynamic_entry_complete(ofl_descriptor* output, link_context* link, elf_link_symbol* symbol,
                                      elf_internal_symbol* output_symbol);
bool elf32_arm_dynamic_tables_complete(ofl_descriptor* output, link_context* link);
// Appends one relocation to a dynamic relocation section (its count is the
// section's reloc_total); false when the section has no room left.
bool arm_dynamic_reloc_append(const arm_link_table* table, ofl_descriptor* output, section_record* relocs,
                              uint32_t offset, uint32_t info, int32_t addend);

// Relocation (relocate.cpp).
int elf32_arm_section_relocs_apply(ofl_descriptor* output, link_context* link, ofl_descriptor* input,
                                   section_record* section, uint8_t* contents, elf_internal_rela* relocs,
                                   elf_internal_symbol* local_symbols, section_record** local_sections);
reloc_status elf32_arm_final_link_relocate(const reloc_howto* howto, ofl_descriptor* input, ofl_descriptor* output,
                                           section_record* section, uint8_t* contents, const elf_internal_rela* rel,
                                           uint32_t value, link_context* link, section_record* sym_section,
                                           const char* name, uint8_t sym_type, arm_link_symbol* h, bool* unresolved,
                                           const char** message);
uint32_t arm_group_reloc_residual(uint32_t value, int n, uint32_t* residual);

// Glue, veneers and stubs (glue.cpp).
bool arm_a2t_glue_address(link_context* link, const char* name, ofl_descriptor* input, ofl_descriptor* output,
                          section_record* target_section, uint32_t target_value, uint32_t* address,
                          const char** message);
bool arm_bx_veneer_address(arm_link_table* table, ofl_descriptor* output, uint32_t reg, uint32_t* address);
arm_stub_entry* arm_stub_entry_lookup(section_record* section, arm_link_symbol* h, const elf_internal_rela* rel,
                                      section_record* sym_section, arm_link_table* table);

section_record* arm_glue_section_make(ofl_descriptor* owner, const char* name);
// Defines a linker-made local function symbol (glue, veneers) in an owner.
elf_link_symbol* arm_define_local_function(link_context* link, ofl_descriptor* owner, const char* name,
                                           section_record* section, uint32_t value);
bool elf32_arm_glue_owner_pick(ofl_descriptor* input, link_context* link);
bool elf32_arm_glue_sections_add(ofl_descriptor* descriptor, link_context* link);
elf_link_symbol* arm_a2t_glue_record(link_context* link, elf_link_symbol* target);
bool ofl_elf32_arm_process_before_allocation(ofl_descriptor* input, link_context* link);
bool arm_glue_section_alloc(ofl_descriptor* owner, uint32_t size, const char* name);
bool arm_glue_sections_alloc(link_context* link);
bool elf32_arm_link_sizing(ofl_descriptor* output, link_context* link);
bool arm_glue_section_write(ofl_descriptor* output, link_context* link, ofl_descriptor* owner, const char* name);
bool elf32_arm_link_complete(ofl_descriptor* output, link_context* link);
// What the final link hands to the local-symbol hook: its state and the
// routine that writes one output symbol.
using arm_symbol_state = elf_final_link_state;
using arm_symbol_out_fn = int (*)(arm_symbol_state*, const char*, elf_internal_symbol*, section_record*,
                                  elf_link_symbol*);
bool arm_emit_mapping_symbol(arm_symbol_state* state, arm_symbol_out_fn out, section_record* section, const char* name,
                             uint32_t offset, bool relocatable);
// The PLT's mapping symbols: the header's, then each entry's (dynamic.cpp).
bool arm_plt_mapping_symbols(link_context* link, arm_symbol_state* state, arm_symbol_out_fn out);
bool elf32_arm_local_symbols_out(ofl_descriptor* output, link_context* link, arm_symbol_state* state,
                                 arm_symbol_out_fn out);

// Long-branch stubs (stubs.cpp).
bool arm_stub_mapping_symbols(link_context* link, arm_symbol_state* state, arm_symbol_out_fn out);
int elf32_arm_stub_groups_init(ofl_descriptor* output, link_context* link);
void elf32_arm_stub_group_add_section(link_context* link, section_record* section);
bool elf32_arm_stubs_plan(ofl_descriptor* output, ofl_descriptor* stub_descriptor, link_context* link,
                          int32_t group_size, arm_add_stub_section_fn add_stub_section, arm_relayout_fn relayout);
bool elf32_arm_stubs_emit(link_context* link);

// Code stores of back-end-written instructions (relocate.cpp).
void arm_code_word_store(const arm_link_table* table, ofl_descriptor* output, uint32_t value, uint8_t* place);
void arm_code_half_store(const arm_link_table* table, ofl_descriptor* output, uint32_t value, uint8_t* place);
