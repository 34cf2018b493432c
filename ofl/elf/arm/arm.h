// The ARM ELF back end: architecture records and machine numbers, the ARM
// target vectors and back-end records, the ARM private data of descriptors
// and sections, and the hooks that the ELF support calls for ARM files.
#pragma once

#include <cstdint>
#include <cstdio>

#include "ofl/arch.h"
#include "ofl/elf/elf.h"
#include "ofl/reloc.h"

// ---------------------------------------------------------------------------
// Architecture records and machine numbers.

constexpr uint32_t arm_machine_count = 14;  // machines 0 (default) to 13

struct arm_note_arch_name {
  const char* name;
  uint32_t machine;
};
extern const arm_note_arch_name arm_note_arch_names[13];

struct arm_processor_name {
  uint32_t machine;
  const char* name;
};
extern const arm_processor_name arm_processor_names[29];

bool elf32_arm_recognise_hook(ofl_descriptor* descriptor);
uint32_t ofl_arm_note_machine(ofl_descriptor* descriptor, const char* section_name);
bool arm_arch_note_parse(ofl_descriptor* descriptor, const uint8_t* contents, uint64_t size,
                         const uint8_t** description);
bool ofl_arm_arch_note_refresh(ofl_descriptor* descriptor, const char* section_name);
bool ofl_arm_machine_reconcile(ofl_descriptor* in, ofl_descriptor* out);
const arch_record* arm_arch_compatible(const arch_record* a, const arch_record* b);
bool arm_arch_name_matches(const arch_record* record, const char* text);
bool ofl_arm_mapping_symbol_class(const char* name, uint32_t class_mask);

// ---------------------------------------------------------------------------
// Private data.

constexpr uint32_t elf_object_id_arm = 2;

struct arm_file_data : elf_file_data {
  uint8_t* local_tls_kinds;
  int no_enum_size_warning;
  int no_wchar_size_warning;
};

struct arm_mapping_entry {
  uint32_t address;
  char type;  // 'a' ARM code, 't' Thumb code, 'd' data
};

struct arm_vfp11_erratum;
struct arm_unwind_edit;

struct arm_section_info : elf_section_info {
  uint32_t map_count;
  uint32_t map_capacity;
  arm_mapping_entry* map;
  uint32_t erratum_count;
  arm_vfp11_erratum* erratum_list;
  // An unwind-index section's edits; a code section's unwind-index
  // section is kept in the first word instead.
  union {
    arm_unwind_edit* first_unwind_edit;
    section_record* exidx_section;
  };
  arm_unwind_edit* last_unwind_edit;
};

// The process-wide registry of sections that carry ARM data.
struct arm_section_node {
  section_record* section;
  const ofl_descriptor* owner;  // whose release drops the node
  arm_section_node* next;      // older
  arm_section_node* previous;  // newer
};
struct arm_section_registry_state {
  arm_section_node* head;
  arm_section_node* cache;
};
extern arm_section_registry_state arm_section_registry;

arm_section_info* arm_section_info_find(section_record* s);
void arm_section_info_unregister(section_record* s);

// ---------------------------------------------------------------------------
// Records, vectors and hooks.

extern const elf_size_record arm_size_record;
extern elf_backend_record arm_backend_plain;
extern elf_backend_record arm_backend_vxworks;
extern elf_backend_record arm_backend_symbian;
extern const elf_special_section arm_symbian_special_sections[];

extern const target_vector elf32_littlearm_vector;
extern const target_vector elf32_bigarm_vector;
extern const target_vector elf32_littlearm_vxworks_vector;
extern const target_vector elf32_bigarm_vxworks_vector;
extern const target_vector elf32_littlearm_symbian_vector;
extern const target_vector elf32_bigarm_symbian_vector;

bool elf32_arm_object_init(ofl_descriptor* descriptor);
bool elf32_arm_section_created(ofl_descriptor* descriptor, section_record* s);
bool elf32_arm_cached_info_drop(ofl_descriptor* descriptor);
bool elf32_arm_descriptor_release(ofl_descriptor* descriptor);
bool elf32_arm_vendor_section_accept(ofl_descriptor* descriptor, elf_section_header* hdr, const char* name,
                                     uint32_t index);
bool elf32_arm_note_attr_bits(uint32_t* attributes, const elf_section_header* hdr);
bool elf32_arm_exidx_header_type(ofl_descriptor* descriptor, elf_section_header* hdr, section_record* s);
void elf32_arm_symbol_read_hook(ofl_descriptor* descriptor, elf_symbol* sym);
int elf32_arm_symbol_type_adjust(const elf_internal_symbol* sym, int proposed);
bool elf32_arm_function_kind_test(uint32_t type);
bool elf32_arm_symbol_read(ofl_descriptor* descriptor, const uint8_t* external, const uint8_t* shndx_word,
                           elf_internal_symbol* out);
void elf32_arm_symbol_write(ofl_descriptor* descriptor, const elf_internal_symbol* src, uint8_t* external,
                            uint8_t* shndx_word);
bool elf32_arm_is_mapping_symbol(ofl_descriptor* descriptor, symbol_record* sym);
bool arm_symbol_span_lookup(section_record* section, symbol_record** symbols, uint32_t offset, const char** file_name,
                            const char** function_name);
void elf32_arm_header_finish(ofl_descriptor* descriptor, link_context* link);
bool elf32_arm_be8_requested(link_context* link);  // the link asks for a BE8 image (rewrite.cpp)
int elf32_arm_dynreloc_class(const elf_internal_rela* rela);
uint32_t elf32_arm_symbian_plt_address(uint32_t index, const section_record* plt, const reloc_record*);
int elf32_arm_extra_phdr_count(ofl_descriptor* descriptor, link_context* link);

// Writing and copying (writing.cpp).
bool elf32_arm_eflags_assign(ofl_descriptor* descriptor, uint32_t flags);
bool elf32_arm_eflags_copy(ofl_descriptor* in, ofl_descriptor* out);
bool elf32_arm_eflags_describe(ofl_descriptor* descriptor, FILE* stream);
void elf32_arm_output_prepare(ofl_descriptor* descriptor, link_context* link);
void elf32_arm_symbian_output_prepare(ofl_descriptor* descriptor, link_context* link);
void elf32_arm_output_conclude(ofl_descriptor* descriptor, bool linker);
void elf32_arm_vxworks_output_conclude(ofl_descriptor* descriptor, bool linker);
bool elf32_arm_segment_add_unwind(ofl_descriptor* descriptor, link_context* link);
bool elf32_arm_symbian_segment_add_dynamic(ofl_descriptor* descriptor, link_context* link);
bool elf32_arm_core_prstatus(ofl_descriptor* descriptor, elf_internal_note* note);
bool elf32_arm_core_psinfo(ofl_descriptor* descriptor, elf_internal_note* note);
void arm_mapping_entry_add(section_record* s, char type, uint32_t address);
void arm_mapping_maps_build(ofl_descriptor* descriptor);
int arm_mapping_entry_order(const void* a, const void* b);

// Merging an input's attributes and header flags into a link's output
// (attrmerge.cpp).
bool elf32_arm_inputs_reconcile(ofl_descriptor* in, ofl_descriptor* out);
int arm_cpu_arch_reconcile(ofl_descriptor* in, int out_arch, int* out_secondary, int in_arch, int in_secondary);

// The argument type and writing order of the "aeabi" attribute tags.
int elf32_arm_attr_type(int tag);
int elf32_arm_attr_write_order(int position);

// ---------------------------------------------------------------------------
// Relocation descriptions.

constexpr uint32_t arm_howto_count = 112;      // types 0 to 111
constexpr uint32_t arm_code_map_count = 78;
struct arm_code_pair {
  uint32_t code;  // the library's relocation code
  uint32_t type;  // the ARM relocation type
};
extern const reloc_howto arm_howto_table[arm_howto_count];
extern const reloc_howto arm_howto_table_extra[4];  // types 252 to 255
extern const arm_code_pair arm_reloc_code_map[arm_code_map_count];

// The row of an ARM relocation type, or none (112 to 251 and above 255).
const reloc_howto* elf32_arm_howto_of_type(uint32_t type);
void elf32_arm_rel_howto_set(ofl_descriptor* descriptor, reloc_record* r, const elf_internal_rela* entry);
const reloc_howto* elf32_arm_howto_for_code(ofl_descriptor* descriptor, uint32_t code);
const reloc_howto* elf32_arm_howto_for_name(ofl_descriptor* descriptor, const char* name);
