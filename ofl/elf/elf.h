// The ELF support of the object-file library: the ELF32 container records
// (on disk and in memory), the per-back-end record, the per-class size record,
// the ELF private data of a descriptor and of a section, and the operations
// that the ELF vectors and the ARM back end share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ofl/descriptor.h"
#include "ofl/errors.h"
#include "ofl/sections.h"
#include "ofl/symbols.h"
#include "ofl/targets.h"

struct reloc_record;
struct link_context;
struct link_symbol;
struct link_table;
struct elf_link_symbol;
struct elf_segment_map;
struct elf_string_pool;
struct elf_reloc_cursor;
struct eh_frame_state;
struct elf_version_definition;
struct elf_version_need;
struct elf_final_link_state;

// ELF numbers used by the reader. Kept here, from the file format itself.
namespace elf {
// File types.
constexpr uint16_t et_rel = 1, et_exec = 2, et_dyn = 3, et_core = 4;
// Section types.
constexpr uint32_t sht_null = 0, sht_progbits = 1, sht_symtab = 2, sht_strtab = 3, sht_rela = 4, sht_hash = 5,
                   sht_dynamic = 6, sht_note = 7, sht_nobits = 8, sht_rel = 9, sht_shlib = 10, sht_dynsym = 11,
                   sht_init_array = 14, sht_fini_array = 15, sht_preinit_array = 16, sht_group = 17,
                   sht_symtab_shndx = 18;
constexpr uint32_t sht_gnu_attributes = 0x6ffffff5, sht_gnu_hash = 0x6ffffff6, sht_gnu_liblist = 0x6ffffff7,
                   sht_verdef = 0x6ffffffd, sht_verneed = 0x6ffffffe, sht_versym = 0x6fffffff;
constexpr uint32_t sht_loos = 0x60000000, sht_loproc = 0x70000000, sht_louser = 0x80000000;
// Section flags.
constexpr uint32_t shf_write = 0x1, shf_alloc = 0x2, shf_execinstr = 0x4, shf_merge = 0x10, shf_strings = 0x20,
                   shf_info_link = 0x40, shf_link_order = 0x80, shf_os_nonconforming = 0x100, shf_group = 0x200,
                   shf_tls = 0x400, shf_exclude = 0x80000000;
// Program header types and flags.
constexpr uint32_t pt_null = 0, pt_load = 1, pt_dynamic = 2, pt_interp = 3, pt_note = 4, pt_shlib = 5, pt_phdr = 6,
                   pt_gnu_eh_frame = 0x6474e550, pt_gnu_stack = 0x6474e551, pt_gnu_relro = 0x6474e552;
constexpr uint32_t pf_x = 1, pf_w = 2, pf_r = 4;
// Group flag word.
constexpr uint32_t grp_comdat = 1;
// Reserved section indexes, on disk and as held in memory (negative numbers).
constexpr uint32_t shn_loreserve = 0xff00, shn_xindex = 0xffff;
constexpr int32_t shn_abs_internal = -15, shn_common_internal = -14;
// Symbol types.
constexpr uint8_t stt_notype = 0, stt_object = 1, stt_func = 2, stt_section = 3, stt_file = 4, stt_common = 5,
                  stt_tls = 6, stt_gnu_ifunc = 10;
}  // namespace elf

// ---------------------------------------------------------------------------
// The ELF32 headers in memory.

struct elf_file_header {
  uint8_t ident[16];
  uint32_t entry;
  uint32_t phoff;
  uint32_t shoff;
  uint32_t version;
  uint32_t flags;
  uint16_t type;
  uint16_t machine;
  uint32_t ehsize;
  uint32_t phentsize;
  uint32_t phnum;
  uint32_t shentsize;
  uint32_t shnum;
  uint32_t shstrndx;
};

struct elf_section_header {
  uint32_t name;
  uint32_t type;
  uint32_t flags;
  uint32_t addr;
  int64_t offset;
  uint32_t size;
  uint32_t link;
  uint32_t info;
  uint32_t addralign;
  uint32_t entsize;
  section_record* section;  // the section made for this header, if any
  uint8_t* contents;        // bytes kept in memory (string tables, groups)
  // A GROUP header's members, converted from its contents: one pointer per
  // member word (size / 4 - 1 of them); null entries for absent members.
  elf_section_header** group_members;
};

struct elf_program_header {
  uint32_t type;
  uint32_t flags;
  uint32_t offset;
  uint32_t vaddr;
  uint32_t paddr;
  uint32_t filesz;
  uint32_t memsz;
  uint32_t align;
};

struct elf_internal_symbol {
  uint32_t value;
  uint32_t size;
  uint32_t name;
  uint8_t info;
  uint8_t other;
  uint32_t shndx;  // reserved indexes as 0xffffff00..0xffffffff
};

struct elf_internal_rela {
  uint32_t offset;
  uint32_t info;
  int32_t addend;
};

struct elf_internal_dyn {
  int32_t tag;
  uint32_t value;
};

// One note as the note scanner hands it to the back end's core hooks.
struct elf_internal_note {
  uint32_t namesz;
  uint32_t descsz;
  uint32_t type;
  const char* name;
  const uint8_t* desc;
  int64_t descpos;  // file position of the descriptor
};

// A symbol of an ELF descriptor: the generic record, its ELF form and its
// version entry.
struct elf_symbol {
  symbol_record base;
  elf_internal_symbol internal;
  uint16_t version;
};

// ---------------------------------------------------------------------------
// Symbol versions, in memory (the descriptor's pool).

struct elf_version_definition_aux {
  uint32_t name_offset;
  uint32_t next_offset;
  const char* name;
  elf_version_definition_aux* next;
};

struct elf_version_definition {
  uint16_t version;
  uint16_t flags;
  uint16_t index;
  uint16_t aux_count;
  uint32_t hash;
  uint32_t aux_offset;
  uint32_t next_offset;
  ofl_descriptor* owner;
  const char* name;
  elf_version_definition* next;
  elf_version_definition_aux* aux;
  uint32_t export_index;
};

struct elf_version_need_aux {
  uint32_t hash;
  uint16_t flags;
  uint16_t other;
  uint32_t name_offset;
  uint32_t next_offset;
  const char* name;
  elf_version_need_aux* next;
};

struct elf_version_need {
  uint16_t version;
  uint16_t aux_count;
  uint32_t file_offset;
  uint32_t aux_offset;
  uint32_t next_offset;
  ofl_descriptor* owner;
  const char* file_name;
  elf_version_need_aux* aux;
  elf_version_need* next;
};

// On-disk sizes of the version records.
namespace elf {
constexpr size_t verdef_size = 20, verdaux_size = 8, verneed_size = 16, vernaux_size = 16, versym_size = 2;
constexpr uint16_t versym_hidden = 0x8000, versym_version = 0x7fff;
}

// On-disk sizes of the ELF32 records.
namespace elf {
constexpr size_t file_header_size = 52, section_header_size = 40, program_header_size = 32, symbol_size = 16,
                 rel_size = 8, rela_size = 12, dyn_size = 8, note_header_size = 12;
}

// ---------------------------------------------------------------------------
// Object attributes.

constexpr int object_attr_vendors = 2;          // the back end's vendor, then "gnu"
constexpr int object_attr_known_tags = 71;      // tags 0..70 live in arrays
constexpr int attr_type_int = 0x1, attr_type_string = 0x2, attr_type_write_zero = 0x4;

struct object_attribute {
  int type;
  uint32_t int_value;
  char* string;
};

struct object_attribute_node {
  object_attribute_node* next;
  int tag;
  object_attribute attr;
};

// ---------------------------------------------------------------------------
// The per-class size record.

struct elf_size_record {
  uint8_t file_header_size = {};
  uint8_t program_header_size = {};
  uint8_t section_header_size = {};
  uint8_t rel_size = {};
  uint8_t rela_size = {};
  uint8_t symbol_size = {};
  uint8_t dyn_size = {};
  uint8_t note_header_size = {};
  uint8_t hash_entry_size = {};
  uint8_t relocs_per_external = {};
  uint8_t arch_size = {};
  uint8_t log_file_align = {};
  uint8_t elf_class = {};
  uint8_t elf_version = {};
  int (*sz_write_program_headers)(ofl_descriptor*, const elf_program_header*, uint32_t count) = {};
  bool (*sz_write_headers)(ofl_descriptor*) = {};
  bool (*sz_digest_contents)(ofl_descriptor*, bool (*)(const void*, size_t, void*), void*) = {};
  void (*sz_write_relocs)(ofl_descriptor*, section_record*, void* failed) = {};
  bool (*sz_read_symbol)(ofl_descriptor*, const uint8_t* external, const uint8_t* shndx_word,
                         elf_internal_symbol* out) = {};
  void (*sz_write_symbol)(ofl_descriptor*, const elf_internal_symbol*, uint8_t* external, uint8_t* shndx_word) = {};
  bool (*sz_read_relocs)(ofl_descriptor*, section_record*, symbol_record**, bool dynamic) = {};
  long (*sz_read_symbols)(ofl_descriptor*, symbol_record**, bool dynamic) = {};
  void (*sz_read_dynamic)(ofl_descriptor*, const uint8_t*, elf_internal_dyn*) = {};
  void (*sz_write_dynamic)(ofl_descriptor*, const elf_internal_dyn*, uint8_t*) = {};
  void (*sz_read_rel)(ofl_descriptor*, const uint8_t*, elf_internal_rela*) = {};
  void (*sz_write_rel)(ofl_descriptor*, const elf_internal_rela*, uint8_t*) = {};
  void (*sz_read_rela)(ofl_descriptor*, const uint8_t*, elf_internal_rela*) = {};
  void (*sz_write_rela)(ofl_descriptor*, const elf_internal_rela*, uint8_t*) = {};
};

extern const elf_size_record elf32_size_record;

// ---------------------------------------------------------------------------
// Special section names (used for output type and flag choice).

struct elf_special_section {
  const char* prefix;
  int prefix_length;
  int suffix_rule;  // 0 exact, -2 exact or ".", -1 any continuation, n>0 suffix length
  uint32_t type;
  uint32_t flags;
};

// ---------------------------------------------------------------------------
// The per-back-end record: ELF properties and hooks, reached through the
// target vector's back_end_data. Hooks are null where a back end has none.

struct elf_backend_record {
  uint32_t be_arch = {};
  uint32_t be_machine_code = {};
  uint32_t be_os_abi = {};
  uint32_t be_max_page_size = {};
  uint32_t be_min_page_size = {};
  uint32_t be_common_page_size = {};
  uint32_t be_dynamic_section_flags = {};
  void (*be_howto_from_rela)(ofl_descriptor*, reloc_record*, const elf_internal_rela*) = {};
  void (*be_howto_from_rel)(ofl_descriptor*, reloc_record*, const elf_internal_rela*) = {};
  bool (*be_symbol_is_global)(ofl_descriptor*, symbol_record*) = {};
  bool (*be_object_hook)(ofl_descriptor*) = {};
  void (*be_symbol_hook)(ofl_descriptor*, elf_symbol*) = {};
  bool (*be_symbol_table_hook)(ofl_descriptor*, elf_symbol*, uint32_t count, bool dynamic) = {};
  int (*be_symbol_type_hook)(const elf_internal_symbol*, int proposed) = {};
  link_symbol* (*be_archive_lookup_hook)(ofl_descriptor*, link_context*, const char*) = {};
  bool (*be_local_symbol_name_hook)(ofl_descriptor*) = {};
  bool (*be_final_headers_hook)(ofl_descriptor*, elf_section_header*) = {};
  bool (*be_section_from_header)(ofl_descriptor*, elf_section_header*, const char* name, uint32_t index) = {};
  bool (*be_section_flags_hook)(uint32_t* attributes, const elf_section_header*) = {};
  const elf_special_section* (*be_special_section_lookup)(ofl_descriptor*, section_record*) = {};
  bool (*be_section_from_program_header)(ofl_descriptor*, elf_program_header*, int index, const char* type_name) = {};
  bool (*be_header_type_hook)(ofl_descriptor*, elf_section_header*, section_record*) = {};
  bool (*be_section_index_hook)(ofl_descriptor*, section_record*, int* index) = {};
  bool (*be_symbol_add_hook)(ofl_descriptor*, link_context*, elf_internal_symbol*, const char** name, uint32_t* flags,
                             section_record**, uint32_t* value) = {};
  int (*be_output_symbol_hook)(link_context*, const char*, elf_internal_symbol*, section_record*,
                               elf_link_symbol*) = {};
  bool (*be_create_dynamic_sections)(ofl_descriptor*, link_context*) = {};
  bool (*be_omit_section_from_dynsym)(ofl_descriptor*, link_context*, section_record*) = {};
  bool (*be_target_compatible)(ofl_descriptor*, ofl_descriptor*) = {};
  bool (*be_check_relocs)(ofl_descriptor*, link_context*, section_record*, const elf_internal_rela*) = {};
  bool (*be_input_added_check)(ofl_descriptor*, link_context*) = {};
  void (*be_unneeded_input_hook)(ofl_descriptor*, link_context*) = {};
  bool (*be_adjust_dynamic_symbol)(link_context*, elf_link_symbol*) = {};
  bool (*be_pre_size_hook)(ofl_descriptor*, link_context*) = {};
  bool (*be_size_dynamic_sections)(ofl_descriptor*, link_context*) = {};
  uint32_t (*be_number_section_symbols)(ofl_descriptor*, link_context*) = {};
  int (*be_relocate_section)(ofl_descriptor*, link_context*, ofl_descriptor*, section_record*, uint8_t*,
                             elf_internal_rela*, elf_internal_symbol*, section_record**) = {};
  bool (*be_finish_dynamic_symbol)(ofl_descriptor*, link_context*, elf_link_symbol*, elf_internal_symbol*) = {};
  bool (*be_finish_dynamic_sections)(ofl_descriptor*, link_context*) = {};
  void (*be_begin_write_hook)(ofl_descriptor*, link_context*) = {};
  void (*be_final_write_hook)(ofl_descriptor*, bool linker) = {};
  int (*be_extra_program_headers)(ofl_descriptor*, link_context*) = {};
  bool (*be_modify_segment_map)(ofl_descriptor*, link_context*) = {};
  bool (*be_program_header_edit_hook)(ofl_descriptor*, link_context*) = {};
  bool (*be_gc_keep)(link_context*) = {};
  bool (*be_gc_dynamic_keep_hook)(link_context*, elf_link_symbol*, void*) = {};
  section_record* (*be_gc_mark_hook)(section_record*, link_context*, elf_internal_rela*, elf_link_symbol*,
                                     elf_internal_symbol*) = {};
  bool (*be_gc_second_mark_hook)(link_context*,
                                 section_record* (*mark_hook)(section_record*, link_context*, elf_internal_rela*,
                                                              elf_link_symbol*, elf_internal_symbol*)) = {};
  bool (*be_gc_removed_section_hook)(ofl_descriptor*, link_context*, section_record*, const elf_internal_rela*) = {};
  void (*be_headers_ready_hook)(ofl_descriptor*, link_context*) = {};
  bool (*be_print_symbol_hook)(ofl_descriptor*, void*, symbol_record*) = {};
  bool (*be_output_local_symbols)(ofl_descriptor*, link_context*, elf_final_link_state*,
                                  int (*)(elf_final_link_state*, const char*, elf_internal_symbol*, section_record*,
                                          elf_link_symbol*)) = {};
  bool (*be_output_symbols)(ofl_descriptor*, link_context*) = {};
  void (*be_copy_indirect_symbol)(link_context*, elf_link_symbol*, elf_link_symbol*) = {};
  void (*be_hide_symbol)(link_context*, elf_link_symbol*, bool) = {};
  bool (*be_symbol_flags_hook)(link_context*, elf_link_symbol*) = {};
  void (*be_visibility_merge_hook)(elf_link_symbol*, const elf_internal_symbol*, bool, bool) = {};
  const char* (*be_dynamic_tag_name)(uint32_t tag) = {};
  bool (*be_undefined_ignorable)(link_context*, elf_link_symbol*) = {};
  bool (*be_emit_relocs)(ofl_descriptor*, section_record*, elf_section_header*, elf_internal_rela*,
                         elf_link_symbol**) = {};
  uint32_t (*be_reloc_count_hook)(section_record*) = {};
  bool (*be_read_prstatus)(ofl_descriptor*, elf_internal_note*) = {};
  bool (*be_read_psinfo)(ofl_descriptor*, elf_internal_note*) = {};
  void (*be_spare_hook_1)() = {};
  int (*be_reloc_type_class)(const elf_internal_rela*) = {};
  bool (*be_discard_hook)(ofl_descriptor*, elf_reloc_cursor*, link_context*) = {};
  bool (*be_skip_discarded_test)(ofl_descriptor*, section_record*) = {};
  uint32_t (*be_discarded_section_action)(ofl_descriptor*, section_record*) = {};
  uint32_t (*be_eh_frame_address_size)(ofl_descriptor*, section_record*) = {};
  bool (*be_eh_frame_can_make_relative)(ofl_descriptor*, link_context*, section_record*) = {};
  bool (*be_eh_frame_can_make_lsda_relative)(ofl_descriptor*, link_context*, section_record*) = {};
  uint32_t (*be_eh_frame_hdr_encode_address)(ofl_descriptor*, ofl_descriptor*, section_record*, uint32_t,
                                             section_record*, uint32_t, uint32_t*) = {};
  bool (*be_write_section)(ofl_descriptor*, link_context*, section_record*, uint8_t*) = {};
  void (*be_spare_hook_2)() = {};
  void (*be_spare_hook_3)() = {};
  void (*be_spare_hook_4)() = {};
  ofl_descriptor* (*be_read_from_memory)(ofl_descriptor*, uint32_t address, uint32_t* load_base,
                                         int (*read)(uint32_t, uint8_t*, int)) = {};
  uint32_t (*be_plt_entry_address)(uint32_t index, const section_record* plt, const reloc_record*) = {};
  bool (*be_is_common_definition)(elf_internal_symbol*) = {};
  uint32_t (*be_common_section_index)(section_record*) = {};
  section_record* (*be_common_section)(section_record*) = {};
  bool (*be_merge_symbol_hook)(link_context*, elf_link_symbol*, const elf_internal_symbol*, section_record**, bool,
                               bool, ofl_descriptor*, const section_record*) = {};
  bool (*be_hash_symbol)(elf_link_symbol*) = {};
  bool (*be_is_function_type)(uint32_t type) = {};
  ofl_error_reporter be_link_order_error_handler = {};
  const char* be_plt_reloc_section_name = {};
  uint32_t be_alt_machine_code_1 = {};
  uint32_t be_alt_machine_code_2 = {};
  const elf_size_record* be_size_record = {};
  const elf_special_section* be_special_sections = {};
  uint32_t be_got_header_size = {};
  uint32_t (*be_address_size_bytes)(ofl_descriptor*) = {};
  const char* be_attr_vendor = {};
  const char* be_attr_section_name = {};
  int (*be_attr_arg_type)(int tag) = {};
  uint32_t be_attr_section_type = {};
  int (*be_attr_order)(int position) = {};
  uint8_t be_flags[3] = {};
};

// be_flags bits.
namespace elf {
constexpr uint8_t be0_may_use_rel = 0x04, be0_may_use_rela = 0x08, be0_default_rela = 0x10,
                  be0_rela_plts_and_copies = 0x20, be0_rela_normal = 0x40, be0_sign_extend_vma = 0x80;
constexpr uint8_t be2_can_gc = 0x01, be2_can_refcount = 0x02, be2_want_got_sym = 0x04, be2_want_dynbss = 0x08,
                  be2_want_p_paddr_zero = 0x10, be2_default_execstack = 0x20;
}  // namespace elf

// ---------------------------------------------------------------------------
// The ELF private data of a descriptor.

constexpr uint32_t elf_object_id_generic = 26;

struct elf_core_data {
  int32_t signal;
  int32_t pid;
  int32_t lwpid;
  char* program;
  char* command;
};

struct elf_file_data {
  elf_file_header header;
  elf_section_header** section_headers;
  elf_program_header* program_headers;
  elf_segment_map* segment_map;
  elf_string_pool* section_name_pool;
  int32_t local_symbols_written;
  int32_t global_symbols_written;
  uint32_t section_header_count;
  uint32_t section_symbol_count;
  symbol_record** section_symbols;
  elf_section_header symtab_hdr;
  elf_section_header shstrtab_hdr;
  elf_section_header strtab_hdr;
  elf_section_header dynsymtab_hdr;
  elf_section_header dynstrtab_hdr;
  elf_section_header dynversym_hdr;
  elf_section_header dynverref_hdr;
  elf_section_header dynverdef_hdr;
  elf_section_header symtab_shndx_hdr;
  uint32_t symtab_index;
  uint32_t shstrtab_index;
  uint32_t strtab_index;
  uint32_t dynsymtab_index;
  uint32_t symtab_shndx_index;
  uint32_t dynversym_index;
  uint32_t dynverdef_index;
  uint32_t dynverref_index;
  int64_t next_file_pos;
  uint32_t gp;
  uint32_t gp_size;
  elf_core_data core;
  void* local_symbol_data;
  void* local_got_data;
  // Of a shared object in a link: the name its DT_NEEDED entry takes, its
  // DT_AUDIT name, and its link-class bits (elf_link_class_*).
  const char* needed_name;
  const char* audit_name;
  uint32_t link_class;
  int64_t program_header_room;
  void* dwarf1_state;
  void* dwarf2_state;
  void* stabs_state;
  section_record* eh_frame_hdr;
  int32_t group_count;  // 0 until counted, -1 when there are none
  elf_section_header** group_headers;
  uint32_t verdef_count;
  uint32_t verref_count;
  uint32_t stack_flags;
  elf_version_definition* verdefs;  // indexed by version index - 1
  elf_version_need* verrefs;
  void* linker_words[4];
  bool flags_initialised;
  object_attribute known_attributes[object_attr_vendors][object_attr_known_tags];
  object_attribute_node* other_attributes[object_attr_vendors];
  uint32_t build_id_size;
  uint8_t* build_id;
  bool has_os_symbols;
  uint32_t object_id;
  // Reader state: the headers as read (the table above may point at copies),
  // and one mark per header while it is being loaded, so that headers that
  // name each other are not loaded recursively without end.
  elf_section_header* headers_as_read;
  uint8_t* header_loading;
  uint32_t load_depth;  // headers being loaded one inside another
  // Built on first need, so that no search walks every header for every
  // header: the headers grouped by the index their link names (ascending),
  // and where the symbol tables are.
  uint32_t* linked_from_start;  // section_header_count + 1 offsets into linked_from
  uint32_t* linked_from;
  uint32_t symbol_table_count;  // headers of type 2 or 11
  uint32_t last_symbol_table;
  uint32_t first_dynamic_symbol_table;
  int8_t segments_give_load_addresses;  // 0 not yet known, 1 yes, -1 no
  // Work done for bytes and tables of the file, which a hostile file could
  // ask for again and again (headers sharing one region): bytes brought into
  // memory or scanned, and section-to-segment comparisons.
  uint64_t contents_taken;
  uint64_t segment_comparisons;
  // For each header index, 1 + the number of the first group that lists it
  // (0: none), so that a member finds its group at once.
  uint32_t* first_group_of_header;
  // Link inputs: one link-table entry per global symbol read (in symbol
  // table order, from the first global), and whether the final link has
  // linked this input already.
  elf_link_symbol** symbol_links;
  // The symbols of each section, built on first need when link-once copies
  // are compared (kept unless the link reduces memory); in the pool.
  struct elf_symbuf_head* symbuf;
  bool link_written;
  bool written_by_linker;  // an output that a final link wrote
};

// The ELF private data of a section.
struct elf_section_info {
  elf_section_header this_hdr;
  elf_section_header rel_hdr;
  elf_section_header* rel_hdr2;
  uint32_t rel_count;
  uint32_t rel_count2;
  uint32_t this_idx;
  uint32_t rel_idx;
  uint32_t rel_idx2;
  void* rel_hashes;
  section_record* linked_to;
  void* linker_word;
  void* relocs;
  void* arm_word;
  section_record* dynamic_relocs;
  const char* group_name;
  symbol_record* group_key_symbol;  // of an output group section: its signature symbol
  section_record* group_section;
  section_record* next_in_group;
  void* gc_next;  // garbage collection, and a code section's first FDE
  void* section_specific;
  uint8_t data_kind;  // section_data_* (final_link.h): merged, stabs, frames, just symbols
  uint32_t dynamic_index;  // of an output section: its section symbol's index in .dynsym, 0 for none
};

// state_bits of ELF sections: the address was set from the file, and the
// section's relocations are RELA entries.
constexpr uint32_t sec_state_address_set = 0x1;
constexpr uint32_t sec_state_rela = 0x100;

// ---------------------------------------------------------------------------
// Accessors.

inline elf_file_data* elf_data(ofl_descriptor* descriptor) {
  return static_cast<elf_file_data*>(descriptor->private_data);
}
inline elf_section_info* elf_section_data(section_record* s) {
  return static_cast<elf_section_info*>(s->format_private);
}
inline const elf_backend_record* elf_backend_of(const ofl_descriptor* descriptor) {
  return static_cast<const elf_backend_record*>(descriptor->target->back_end_data);
}
inline const elf_size_record* elf_sizes_of(const ofl_descriptor* descriptor) {
  return elf_backend_of(descriptor)->be_size_record;
}
// Whether the descriptor is read through an ELF vector.
inline bool elf_is_elf_descriptor(const ofl_descriptor* descriptor) {
  return descriptor->target != nullptr && descriptor->target->format_family == family_elf;
}
// The ELF data of an object read or made through an ELF vector; none for
// anything else (a descriptor whose format was never set up has none).
inline elf_file_data* elf_object_data(ofl_descriptor* descriptor) {
  return descriptor != nullptr && descriptor->kind == kind_object && elf_is_elf_descriptor(descriptor)
             ? elf_data(descriptor)
             : nullptr;
}

// ---------------------------------------------------------------------------
// Records and recognition.

bool elf_allocate_file_data(ofl_descriptor* descriptor, size_t size, uint32_t object_id);
bool elf_new_object_data(ofl_descriptor* descriptor);
bool elf_new_core_data(ofl_descriptor* descriptor);

void elf32_read_file_header(ofl_descriptor* descriptor, const uint8_t* src, elf_file_header* dst);
void elf32_write_file_header(ofl_descriptor* descriptor, const elf_file_header* src, uint8_t* dst);
void elf32_read_section_header(ofl_descriptor* descriptor, const uint8_t* src, elf_section_header* dst);
void elf32_write_section_header(ofl_descriptor* descriptor, const elf_section_header* src, uint8_t* dst);
void elf32_read_program_header(ofl_descriptor* descriptor, const uint8_t* src, elf_program_header* dst);
void elf32_write_program_header(ofl_descriptor* descriptor, const elf_program_header* src, uint8_t* dst);
void elf32_read_dynamic_entry(ofl_descriptor* descriptor, const uint8_t* src, elf_internal_dyn* dst);
void elf32_write_dynamic_entry(ofl_descriptor* descriptor, const elf_internal_dyn* src, uint8_t* dst);
void elf32_read_rel_entry(ofl_descriptor* descriptor, const uint8_t* src, elf_internal_rela* dst);
void elf32_write_rel_entry(ofl_descriptor* descriptor, const elf_internal_rela* src, uint8_t* dst);
void elf32_read_rela_entry(ofl_descriptor* descriptor, const uint8_t* src, elf_internal_rela* dst);
void elf32_write_rela_entry(ofl_descriptor* descriptor, const elf_internal_rela* src, uint8_t* dst);
// Writing the header tables (write.cpp).
bool elf32_write_headers(ofl_descriptor* descriptor);
int elf32_write_program_headers(ofl_descriptor* descriptor, const elf_program_header* headers, uint32_t count);
bool elf_digest_contents(ofl_descriptor* descriptor, bool (*routine)(const void*, size_t, void*), void* argument);

const target_vector* elf32_recognise_object(ofl_descriptor* descriptor);
const target_vector* elf32_recognise_core(ofl_descriptor* descriptor);
// Whether the file's machine belongs to this vector (the machine step that
// object and core recognition share).
bool elf_machine_matches(const ofl_descriptor* descriptor, uint32_t machine);

// ---------------------------------------------------------------------------
// Sections from section headers.

bool elf_load_section_header(ofl_descriptor* descriptor, uint32_t index);
bool elf_build_section_from_header(ofl_descriptor* descriptor, elf_section_header* hdr, const char* name,
                                   uint32_t index);
bool elf_check_section_links(ofl_descriptor* descriptor);
const char* elf_string_at_offset(ofl_descriptor* descriptor, uint32_t index, uint32_t offset);
section_record* elf_section_at_index(ofl_descriptor* descriptor, uint32_t index);
bool elf_is_group_member(ofl_descriptor* descriptor, section_record* s);
bool elf_attach_section_data(ofl_descriptor* descriptor, section_record* s);
const elf_special_section* elf_special_section_lookup(ofl_descriptor* descriptor, section_record* s);
const elf_special_section* elf_special_section_search(const char* name, const elf_special_section* table, bool rela);

// ---------------------------------------------------------------------------
// Symbols (the reading that section groups need).

bool elf32_read_symbol_entry(ofl_descriptor* descriptor, const uint8_t* external, const uint8_t* shndx_word,
                             elf_internal_symbol* out);
void ofl_elf32_swap_symbol_out(ofl_descriptor* descriptor, const elf_internal_symbol* src, uint8_t* external,
                               uint8_t* shndx_word);
elf_internal_symbol* ofl_elf_get_elf_syms(ofl_descriptor* descriptor, elf_section_header* symtab, uint32_t count,
                                          uint32_t first, elf_internal_symbol* internal, uint8_t* external,
                                          uint8_t* shndx_buffer);
const char* elf_symbol_name_of(ofl_descriptor* descriptor, elf_section_header* symtab, const elf_internal_symbol* sym,
                               section_record* section);
long elf32_read_symbol_table(ofl_descriptor* descriptor, symbol_record** out, bool dynamic);
// A section's relocations read and written (ofl/elf/relocs.h).
bool elf32_read_relocations(ofl_descriptor* descriptor, section_record* s, symbol_record** symbols, bool dynamic);
void ofl_elf32_write_relocs(ofl_descriptor* descriptor, section_record* s, void* failed);
int64_t elf_symbol_table_bound(ofl_descriptor* descriptor);
int64_t elf_read_symbol_table(ofl_descriptor* descriptor, symbol_record** symbols);
int64_t elf_dynamic_symbol_table_bound(ofl_descriptor* descriptor);
int64_t elf_read_dynamic_symbols(ofl_descriptor* descriptor, symbol_record** symbols);
void elf_symbol_summary(ofl_descriptor* descriptor, symbol_record* symbol, symbol_summary_record* summary);
int32_t elf_section_index_of(ofl_descriptor* descriptor, section_record* s);
int64_t elf_output_symbol_index(ofl_descriptor* descriptor, symbol_record** slot);
bool elf_global_symbol_test(ofl_descriptor* descriptor, symbol_record* symbol);
line_record* _ofl_elf_get_lineno(ofl_descriptor* descriptor, symbol_record* symbol);

// The cache of local symbols that relocation scanning reads one at a time.
constexpr uint32_t local_symbol_cache_slots = 32;
struct elf_local_symbol_cache {
  ofl_descriptor* owner;
  uint32_t indexes[local_symbol_cache_slots];  // 0xffffffff: empty
  elf_internal_symbol symbols[local_symbol_cache_slots];
};
elf_internal_symbol* elf_local_symbol_cache_lookup(elf_local_symbol_cache* cache, ofl_descriptor* descriptor,
                                                   uint32_t index);

// The version name of a symbol read with a version entry: the definition or
// need that its entry names (none for local and base entries, or an entry
// that names nothing); *hidden tells whether the entry's hidden bit is set.
const char* elf_symbol_version_name(ofl_descriptor* descriptor, const symbol_record* symbol, bool* hidden,
                                    bool* defined);

// ---------------------------------------------------------------------------
// Symbol versions.

void elf_read_version_definition(ofl_descriptor* descriptor, const uint8_t* src, elf_version_definition* dst);
void elf_write_version_definition(ofl_descriptor* descriptor, const elf_version_definition* src, uint8_t* dst);
void elf_read_version_definition_aux(ofl_descriptor* descriptor, const uint8_t* src, elf_version_definition_aux* dst);
void elf_write_version_definition_aux(ofl_descriptor* descriptor, const elf_version_definition_aux* src, uint8_t* dst);
void elf_read_version_need(ofl_descriptor* descriptor, const uint8_t* src, elf_version_need* dst);
void elf_write_version_need(ofl_descriptor* descriptor, const elf_version_need* src, uint8_t* dst);
void elf_read_version_need_aux(ofl_descriptor* descriptor, const uint8_t* src, elf_version_need_aux* dst);
void elf_write_version_need_aux(ofl_descriptor* descriptor, const elf_version_need_aux* src, uint8_t* dst);
void elf_read_version_symbol(ofl_descriptor* descriptor, const uint8_t* src, uint16_t* dst);
void elf_write_version_symbol(ofl_descriptor* descriptor, const uint16_t* src, uint8_t* dst);
uint32_t elf_sysv_hash_name(const char* name);
uint32_t elf_alt_hash_name(const char* name);
bool elf_read_version_sections(ofl_descriptor* descriptor, bool default_version);
// The name a shared object is needed by: what a link recorded for it (its
// soname), else its file name.
const char* elf_get_needed_name(ofl_descriptor* descriptor);
void elf_set_needed_name(ofl_descriptor* descriptor, const char* name);
// Link-class bits of a shared object: linked as needed, brought in by
// another's DT_NEEDED, its own DT_NEEDED entries add nothing, references to
// it must name it on the command line.
constexpr uint32_t elf_link_class_as_needed = 0x1, elf_link_class_dt_needed = 0x2, elf_link_class_no_add_needed = 0x4,
                   elf_link_class_no_copy_needed = 0x8;
uint32_t elf_get_link_class(ofl_descriptor* descriptor);
void elf_set_link_class(ofl_descriptor* descriptor, uint32_t link_class);

// ---------------------------------------------------------------------------
// Notes and core files.

bool elf_scan_notes(ofl_descriptor* descriptor, const uint8_t* buffer, uint64_t size, int64_t file_offset);
bool elf_sections_for_segment(ofl_descriptor* descriptor, elf_program_header* ph, int index);
bool elf_make_segment_section(ofl_descriptor* descriptor, elf_program_header* ph, int index, const char* type_name);
const char* elf_core_failing_command(ofl_descriptor* descriptor);
int elf_core_failing_signal(ofl_descriptor* descriptor);
bool elf_core_matches_program(ofl_descriptor* core, ofl_descriptor* program);
char* elf_core_copy_note_string(ofl_descriptor* descriptor, const uint8_t* bytes, size_t maximum);
bool elf_core_make_thread_section(ofl_descriptor* descriptor, const char* name, uint32_t size, int64_t filepos);
bool elf_core_make_alias_section(ofl_descriptor* descriptor, const char* name, section_record* from);
bool elf_core_note_register_section(ofl_descriptor* descriptor, const char* name, elf_internal_note* note);
bool elf_qnx_thread_section(ofl_descriptor* descriptor, const char* base, const elf_internal_note& note);
ofl_descriptor* elf_read_from_target_memory(ofl_descriptor* templ, uint32_t address, uint32_t* load_base,
                                            int (*read)(uint32_t, uint8_t*, int));
ofl_descriptor* elf_read_from_target_memory_entry(ofl_descriptor* templ, uint32_t address, uint32_t* load_base,
                                                  int (*read)(uint32_t, uint8_t*, int));
uint8_t* elf_core_append_note(ofl_descriptor* descriptor, uint8_t* buffer, int* size, const char* owner, uint32_t type,
                              const void* bytes, int length);
uint8_t* elf_core_register_note_writer(ofl_descriptor* descriptor, uint8_t* buffer, int* size, const char* section_name,
                                       const void* bytes, int length);
uint8_t* elf_write_note_fpregs(ofl_descriptor* descriptor, uint8_t* buffer, int* size, const void* bytes, int length);
// The process-wide thread id of the last QNX status note read.
extern long elf_qnx_current_thread;

// ---------------------------------------------------------------------------
// Object attributes.

void _ofl_elf_parse_attributes(ofl_descriptor* descriptor, elf_section_header* hdr);
int _ofl_elf_obj_attrs_arg_type(ofl_descriptor* descriptor, int vendor, int tag);
uint32_t elf_attribute_int_value(ofl_descriptor* descriptor, int vendor, int tag);
object_attribute* elf_attribute_slot(ofl_descriptor* descriptor, int vendor, int tag);
char* elf_attribute_string_copy(ofl_descriptor* descriptor, const char* text);
void elf_attribute_add_int(ofl_descriptor* descriptor, int vendor, int tag, uint32_t value);
void elf_attribute_add_string(ofl_descriptor* descriptor, int vendor, int tag, const char* text);
void elf_attribute_add_int_string(ofl_descriptor* descriptor, int vendor, int tag, uint32_t value, const char* text);
void _ofl_elf_copy_obj_attributes(ofl_descriptor* in, ofl_descriptor* out);
bool elf_attributes_compatible(ofl_descriptor* in, ofl_descriptor* out);
uint32_t elf_attribute_written_size(int tag, const object_attribute* attr);
uint32_t elf_attribute_vendor_size(ofl_descriptor* descriptor, int vendor);
uint32_t elf_attribute_section_size(ofl_descriptor* descriptor);
uint8_t* elf_attribute_write_one(uint8_t* p, int tag, const object_attribute* attr);
void ofl_elf_set_obj_attr_contents(ofl_descriptor* descriptor, uint8_t* buffer, uint32_t size);

// ---------------------------------------------------------------------------
// The generic 32-bit ELF vectors.

extern elf_backend_record elf_backend_generic;  // page sizes are settings (descriptor_ops.cpp)
extern const target_vector elf32_little_vector;
extern const target_vector elf32_big_vector;
extern const reloc_howto generic_unknown_howto;
void elf32_generic_howto_from_rel(ofl_descriptor* descriptor, reloc_record* r, const elf_internal_rela*);
void elf32_generic_howto_from_rela(ofl_descriptor* descriptor, reloc_record* r, const elf_internal_rela*);

// The ELF32 size record with a back end's own symbol conversions. Operations
// of other parts of the ELF support (writing, relocations, symbol tables)
// join it as they are built.
constexpr elf_size_record elf32_size_record_for(decltype(elf_size_record::sz_read_symbol) read_symbol,
                                                decltype(elf_size_record::sz_write_symbol) write_symbol) {
  return elf_size_record{
      .file_header_size = elf::file_header_size,
      .program_header_size = elf::program_header_size,
      .section_header_size = elf::section_header_size,
      .rel_size = elf::rel_size,
      .rela_size = elf::rela_size,
      .symbol_size = elf::symbol_size,
      .dyn_size = elf::dyn_size,
      .note_header_size = 13,
      .hash_entry_size = 4,
      .relocs_per_external = 1,
      .arch_size = 32,
      .log_file_align = 2,
      .elf_class = 1,
      .elf_version = 1,
      .sz_write_program_headers = elf32_write_program_headers,
      .sz_write_headers = elf32_write_headers,
      .sz_digest_contents = elf_digest_contents,
      .sz_write_relocs = ofl_elf32_write_relocs,
      .sz_read_symbol = read_symbol,
      .sz_write_symbol = write_symbol,
      .sz_read_relocs = elf32_read_relocations,
      .sz_read_symbols = elf32_read_symbol_table,
      .sz_read_dynamic = elf32_read_dynamic_entry,
      .sz_write_dynamic = elf32_write_dynamic_entry,
      .sz_read_rel = elf32_read_rel_entry,
      .sz_write_rel = elf32_write_rel_entry,
      .sz_read_rela = elf32_read_rela_entry,
      .sz_write_rela = elf32_write_rela_entry,
  };
}
