// The generic link: the shared record of one link (link_context) and its
// callbacks, the link hash table of global symbols with the state machine
// that resolves a symbol against what the table already holds, the
// undefined list, symbol wrapping, common-symbol definition, the link orders
// of an output section, the process-wide table of already-linked group
// sections, and the generic symbol input of a link.
//
// Nothing in the simulator starts a link: the linker program that drives
// these operations fills link_context and supplies its callbacks.
#pragma once

#include <cstdint>

#include "ofl/strhash.h"

struct ofl_descriptor;
struct section_record;
struct symbol_record;
struct link_context;
struct link_symbol;

// The states of a link_symbol; entries only move forward (never back to new).
enum link_state : uint32_t {
  ls_new = 0,
  ls_undefined = 1,
  ls_undef_weak = 2,
  ls_defined = 3,
  ls_def_weak = 4,
  ls_common = 5,
  ls_indirect = 6,
  ls_warning = 7,
};

// Alignment and home of a common symbol (from the table's pool).
struct common_info {
  uint32_t align_power;
  section_record* section;
};

struct link_symbol {
  string_hash_entry header;
  link_state state;
  // Next on the undefined list; for a defined entry also the "referenced"
  // mark (see link_symbol_referenced).
  link_symbol* next_undefined;
  union {
    struct {
      ofl_descriptor* referrer;       // the input that referenced it
      ofl_descriptor* weak_referrer;  // the input of the weak reference
    } undef;
    struct {
      section_record* section;
      uint32_t value;
    } def;
    struct {
      common_info* info;
      uint32_t size;
    } common;
    struct {
      link_symbol* target;  // the entry this one leads to
      const char* warning;  // warning entries: the text
    } indirect;
  } u;
};

// Table kinds.
constexpr uint32_t link_table_generic = 0;
constexpr uint32_t link_table_elf = 1;

struct link_table {
  string_hash_table table;
  link_symbol* undefined_head;
  link_symbol* undefined_tail;
  uint32_t kind;
};

// Entry of the generic table: the output symbol that represents it and
// whether it is in the output symbol array already.
struct generic_link_symbol {
  link_symbol root;
  bool written;
  symbol_record* output_symbol;
};

// The 15 report slots. Each answers true to go on, false to fail the
// operation that called it. A slot left empty counts as answering true.
struct link_callbacks {
  bool (*on_archive_member)(link_context* link, ofl_descriptor* member, const char* name);
  bool (*on_multiple_definition)(link_context* link, const char* name, ofl_descriptor* old_input,
                                 section_record* old_section, uint32_t old_value, ofl_descriptor* new_input,
                                 section_record* new_section, uint32_t new_value);
  bool (*on_multiple_common)(link_context* link, const char* name, ofl_descriptor* old_input, link_state old_state,
                             uint32_t old_size, ofl_descriptor* new_input, link_state new_state, uint32_t new_size);
  bool (*on_set_element)(link_context* link, link_symbol* entry, uint32_t reloc_code, ofl_descriptor* input,
                         section_record* section, uint32_t value);
  bool (*on_constructor)(link_context* link, bool constructor, const char* name, ofl_descriptor* input,
                         section_record* section, uint32_t value);
  bool (*on_warning)(link_context* link, const char* text, const char* name, ofl_descriptor* input,
                     section_record* section, uint32_t value);
  bool (*on_undefined)(link_context* link, const char* name, ofl_descriptor* input, section_record* section,
                       uint32_t address, bool fatal);
  bool (*on_reloc_overflow)(link_context* link, link_symbol* entry, const char* name, const char* reloc_name,
                            uint32_t addend, ofl_descriptor* input, section_record* section, uint32_t address);
  bool (*on_reloc_dangerous)(link_context* link, const char* message, ofl_descriptor* input, section_record* section,
                             uint32_t address);
  bool (*on_unattached_reloc)(link_context* link, const char* name, ofl_descriptor* input, section_record* section,
                              uint32_t address);
  bool (*on_notice)(link_context* link, const char* name, ofl_descriptor* input, section_record* section,
                    uint32_t value);
  // Takes the linker's directives (%P, %F, %E, %B, %A) besides printf's.
  void (*report_fatal)(const char* format, ...);
  void* unused_12;
  void* unused_13;
  // Called by the ELF segment layout when present; it may change whether a
  // section starts a new segment. Its arguments belong to that layout.
  void* on_segment_assignment;
};

// Option bits of link_context::options[0].
constexpr uint32_t link_relocatable = 0x1;
constexpr uint32_t link_allow_multiple_definition = 0x200;
constexpr uint32_t link_notice_all = 0x4000;

// Strip levels.
constexpr uint32_t strip_none = 0;
constexpr uint32_t strip_debugger = 1;
constexpr uint32_t strip_some = 2;  // only the names of the keep table stay
constexpr uint32_t strip_all = 3;

// Discard levels of local symbols.
constexpr uint32_t discard_sec_merge = 0;  // all but local labels of merged sections
constexpr uint32_t discard_none = 1;
constexpr uint32_t discard_local_labels = 2;
constexpr uint32_t discard_all = 3;

// ELF option bits of link_context::options[1] (read by the ELF linking
// routines; the library never changes them).
constexpr uint32_t link_shared = 0x1;                // the output is a shared object
constexpr uint32_t link_executable = 0x2;            // the output is an executable
constexpr uint32_t link_symbolic = 0x4;              // a shared object's definitions bind inside it
constexpr uint32_t link_export_dynamic = 0x8;        // every object definition enters .dynsym
constexpr uint32_t link_export_data = 0x10;          // object symbols (type 1) are made dynamic
constexpr uint32_t link_traditional = 0x20;          // no stab merging, no stab/frame discarding
constexpr uint32_t link_keep_memory = 0x40;          // relocations and symbols stay cached
constexpr uint32_t link_reduce_memory = 0x80;        // per-input symbol indexes are not kept
constexpr uint32_t link_optimise = 0x100;            // hash bucket counts are searched for
constexpr uint32_t link_allow_undefined_version = 0x200;
constexpr uint32_t link_create_default_version = 0x400;
constexpr uint32_t link_default_imported_version = 0x800;
constexpr uint32_t link_new_dtags = 0x1000;
constexpr uint32_t link_combine_relocs = 0x2000;
constexpr uint32_t link_eh_frame_hdr = 0x4000;
constexpr uint32_t link_strip_discarded = 0x8000;
constexpr uint32_t link_dynamic_undef_weak = 0x10000;
constexpr uint32_t link_exec_stack = 0x20000;
constexpr uint32_t link_noexec_stack = 0x40000;
constexpr uint32_t link_warn_textrel = 0x80000;
constexpr uint32_t link_warn_alternate_machine = 0x100000;
constexpr uint32_t link_gc_sections = 0x200000;
constexpr uint32_t link_print_gc_sections = 0x400000;
constexpr uint32_t link_emit_hash = 0x800000;
constexpr uint32_t link_emit_gnu_hash = 0x1000000;
constexpr uint32_t link_emit_relocs = 0x2000000;  // a final link keeps the input relocations

// A list of names with its match routine (the dynamic list).
struct link_name_list {
  void* patterns;
  // The next matching pattern after `previous` (none: from the start), or none.
  void* (*match)(link_name_list* list, void* previous, const char* name);
};

// Version scripts, as the linker that reads one builds them: nodes (one per
// version, in script order, the anonymous one numbered 0) with their global
// and local patterns and the versions they depend on.
constexpr uint32_t version_literal = 0x1;           // no wildcards
constexpr uint32_t version_has_definition = 0x2;    // a "name@VERSION" definition exists
constexpr uint32_t version_matched = 0x4;           // some symbol matched it
struct version_pattern {
  version_pattern* next;
  const char* text;
  uint32_t flags;
};
struct version_node;
struct version_dependency {
  version_dependency* next;
  version_node* node;  // none when the script named a version that does not exist
};
struct version_node {
  version_node* next;
  const char* name;  // "" for the anonymous node
  uint32_t number;
  version_pattern* globals;
  version_pattern* locals;
  // The next pattern of `list` after `previous` (none: from the start)
  // that matches `name`, or none.
  version_pattern* (*match)(version_pattern* list, version_pattern* previous, const char* name);
  version_dependency* dependencies;
  uint32_t name_index;  // the name's dynamic string, -1 until known
  bool used;
};
// The usual match routine: literal patterns compare, others are shell
// wildcards.
version_pattern* link_version_pattern_match(version_pattern* list, version_pattern* previous, const char* name);
// The node a symbol name belongs to, with whether it is hidden there (a
// local match, or a global match of a version the symbol also defines with
// an explicit version); none when no node names it.
version_node* link_find_version_node(version_node* first, const char* name, bool* hide);

// Report modes of unresolved references (of objects, of shared objects):
// ignored, reported as errors, or (any other value) reported as warnings.
enum link_unresolved_mode : uint32_t {
  unresolved_warn = 0,
  unresolved_ignore = 1,
  unresolved_error = 3,
};

struct link_context {
  uint32_t options[2];
  uint32_t unused_1;
  uint32_t unresolved_in_objects;  // how unresolved references are reported: link_unresolved_mode
  uint32_t unresolved_in_shared;
  uint32_t strip;
  uint32_t discard;
  uint32_t unused_2;
  char wrap_char;  // a leading character skipped when matching the wrap table
  link_callbacks callbacks;
  link_table* table;
  string_hash_table* keep_table;
  string_hash_table* notice_table;
  string_hash_table* wrap_table;
  ofl_descriptor* output;
  ofl_descriptor* first_input;
  ofl_descriptor** input_tail;  // the last input's next_link_input slot
  section_record* file_symbol_section;
  const char** gc_roots;
  const char* init_function;
  const char* fini_function;
  uint32_t import_thunks;  // non-zero: archive pulling also tries "__imp_" + name
  uint32_t spare_dynamic_tags;
  uint32_t dynamic_flags;
  uint32_t dynamic_flags_1;
  link_name_list* dynamic_list;
};

inline bool link_has(const link_context* link, uint32_t elf_option) { return (link->options[1] & elf_option) != 0; }

inline bool link_is_relocatable(const link_context* link) { return (link->options[0] & link_relocatable) != 0; }

// An entry counts as referenced when its undefined-list link is set or it is
// the list's tail.
inline bool link_symbol_referenced(const link_table* table, const link_symbol* entry) {
  return entry->next_undefined != nullptr || table->undefined_tail == entry;
}

// The incoming-symbol classes (rows of the state machine).
enum link_row : uint32_t {
  row_undefined = 0,
  row_undef_weak = 1,
  row_defined = 2,
  row_def_weak = 3,
  row_common = 4,
  row_indirect = 5,
  row_warning = 6,
  row_set = 7,
};

// Actions of the state machine (the numbers the table holds).
enum link_action : uint8_t {
  act_fail = 0,
  act_und = 1,
  act_weak = 2,
  act_def = 3,
  act_defw = 4,
  act_com = 5,
  act_ref = 6,
  act_cref = 7,
  act_cdef = 8,
  act_nothing = 9,
  act_big = 10,
  act_mdef = 11,
  act_mind = 12,
  act_ind = 13,
  act_cind = 14,
  act_set = 15,
  act_mwarn = 16,
  act_warn = 17,
  act_cwarn = 18,
  act_cycle = 19,
  act_refc = 20,
  act_warnc = 21,
};

extern const uint8_t link_action_table[8][8];

// The relocation code a set element is reported with.
constexpr uint32_t reloc_code_ctor = 455;

// Link orders: the pieces of an output section's contents.
enum link_order_kind : uint32_t {
  order_undefined = 0,
  order_input_section = 1,
  order_data = 2,
  order_section_reloc = 3,
  order_symbol_reloc = 4,
};

struct link_order_reloc {
  uint32_t reloc_code;
  union {
    section_record* section;
    const char* name;
  };
  uint32_t addend;
};

struct link_order_record {
  link_order_record* next;
  link_order_kind kind;
  uint32_t offset;
  uint32_t size;
  union {
    section_record* input_section;
    struct {
      uint32_t fill_size;
      uint8_t* fill;
    } data;
    link_order_reloc* reloc;
  };
};

// Tables and entries.
link_table* link_generic_table_create(ofl_descriptor* descriptor);
void link_generic_table_free(link_table* table);
bool link_generic_table_init(link_table* table, ofl_descriptor* descriptor, string_hash_entry_maker maker,
                             uint32_t entry_size);
string_hash_entry* link_hash_make_entry(string_hash_entry* entry, string_hash_table* table, const char* name);
string_hash_entry* link_generic_table_entry_new(string_hash_entry* entry, string_hash_table* table, const char* name);
link_symbol* link_table_lookup(link_table* table, const char* name, bool create, bool copy, bool follow);
link_symbol* link_table_lookup_wrapped(ofl_descriptor* descriptor, link_context* link, const char* name, bool create,
                                       bool copy, bool follow);
void link_table_walk(link_table* table, bool (*step)(link_symbol* entry, void* data), void* data);
void link_append_undefined(link_table* table, link_symbol* entry);
void link_prune_undefined_list(link_table* table);

// The state machine: enters one symbol of an input.
bool _ofl_generic_link_add_one_symbol(link_context* link, ofl_descriptor* descriptor, const char* name,
                                      uint32_t attributes, section_record* section, uint32_t value, const char* string,
                                      bool copy, bool collect, link_symbol** slot);

bool define_common_symbol(ofl_descriptor* output, link_context* link, link_symbol* entry);
void set_symbol_from_hash(symbol_record* symbol, link_symbol* entry);
// Symbols defined in output sections that were excluded and taken out of
// the output's list move to the nearest kept output section (absolute when
// none is left), keeping their addresses; run once addresses are final.
void fix_excluded_section_symbols(ofl_descriptor* output, link_context* link);

// Already-linked group sections (process-wide).
struct already_linked_node {
  already_linked_node* next;
  section_record* section;
};
struct already_linked_entry {
  string_hash_entry header;
  already_linked_node* first;
};

bool already_linked_table_init();
void already_linked_table_free();
already_linked_entry* already_linked_lookup(const char* group_name);
bool already_linked_add(already_linked_entry* entry, section_record* section);
void already_linked_walk(bool (*step)(already_linked_entry* entry, void* data), void* data);
void _ofl_generic_section_already_linked(ofl_descriptor* descriptor, section_record* section, link_context* link);

// Small generic slots.
void take_symbols_only_generic(section_record* section, link_context* link);
void copy_link_symbol_type_none(ofl_descriptor* descriptor, link_symbol* to, link_symbol* from);
bool may_split_section_never(ofl_descriptor* descriptor, section_record* section);
uint32_t count_reloc_link_orders(const link_order_record* first);
link_order_record* new_link_order(ofl_descriptor* descriptor, section_record* section);

// Generic symbol input.
bool link_generic_read_symbols(ofl_descriptor* descriptor);
bool link_generic_add_object_symbols(ofl_descriptor* descriptor, link_context* link, uint32_t count,
                                     symbol_record** symbols, bool collect);
// Whether an archive member defines something still undefined; a member
// that does has its symbols added.
bool link_member_needed(ofl_descriptor* member, link_context* link, bool* needed, bool collect);
bool add_output_symbol(ofl_descriptor* output, uint32_t* allocated, symbol_record* symbol);

// Adds an input (object or archive) to a link: the generic vectors'
// add_link_symbols slot, with and without constructor collection.
bool link_generic_add_symbols(ofl_descriptor* descriptor, link_context* link);
bool link_generic_add_symbols_collect(ofl_descriptor* descriptor, link_context* link);
bool link_generic_add_symbols_either(ofl_descriptor* descriptor, link_context* link, bool collect);
// Pulls the members of an archive that define what the link still lacks,
// pass after pass through the undefined list; `check` decides per member
// (and adds its symbols when it is needed).
using link_member_check = bool (*)(ofl_descriptor* member, link_context* link, bool* needed);
bool link_generic_add_archive_symbols(ofl_descriptor* archive, link_context* link, link_member_check check);
// The generic final link (the simple formats' complete_link) and the link
// orders that the ELF final link shares with it.
bool link_generic_final_link(ofl_descriptor* output, link_context* link);
bool _ofl_generic_link_output_symbols(ofl_descriptor* output, ofl_descriptor* input, link_context* link,
                                      uint32_t* allocated);
bool _ofl_generic_link_write_global_symbol(link_symbol* entry, void* data);
bool link_indirect_order(ofl_descriptor* output, link_context* link, section_record* output_section,
                         link_order_record* order, bool generic);
bool _ofl_default_link_order(ofl_descriptor* output, link_context* link, section_record* output_section,
                             link_order_record* order);
bool _ofl_generic_reloc_link_order(ofl_descriptor* output, link_context* link, section_record* output_section,
                                   link_order_record* order);
