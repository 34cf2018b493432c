// Exception frames of a link: the ".eh_frame" sections of the inputs parsed
// into their CIEs and FDEs, FDEs of discarded code dropped, equal CIEs merged
// across inputs, the edited sections written in their new layout, and the
// ".eh_frame_hdr" search table built over the FDEs that remain.
#pragma once

#include <cstdint>

#include "ofl/elf/elf.h"
#include "ofl/elf/reloc_cursor.h"

struct link_context;
struct slot_table;
struct eh_frame_entry;

// Pointer encodings of the call-frame information.
namespace dw_eh_pe {
constexpr uint8_t absptr = 0x00, udata2 = 0x02, udata4 = 0x03, udata8 = 0x04, signed_bit = 0x08, sdata2 = 0x0a,
                  sdata4 = 0x0b, sdata8 = 0x0c, pcrel = 0x10, textrel = 0x20, datarel = 0x30, aligned = 0x50,
                  omit = 0xff;
}

// One CIE as parsed, and the copy the link's CIE table keeps to merge equal
// CIEs across inputs.
struct eh_frame_cie_record {
  uint32_t length;
  uint32_t hash;
  uint8_t version;
  uint8_t personality_is_local;
  char augmentation[20];
  uint32_t code_alignment;
  int32_t data_alignment;
  uint32_t return_column;
  uint32_t augmentation_size;
  uint32_t personality_reloc;  // while parsing: the index of its relocation
  elf_link_symbol* personality_symbol;
  uint32_t personality_value;  // a local personality's resolved address
  section_record* output_section;
  eh_frame_entry* cie_entry;
  uint8_t personality_encoding;
  uint8_t lsda_encoding;
  uint8_t fde_encoding;
  uint8_t instruction_length;
  uint8_t lsda_may_be_relative;
  bool instructions_kept;  // the instructions fit the copy below
  uint8_t instructions[50];
};

// CIE flags (eh_frame_entry::cie_flags).
constexpr uint8_t cie_gc_marked = 0x01, cie_make_lsda_relative = 0x02, cie_make_personality_relative = 0x04,
                  cie_personality_pcrel = 0x08, cie_add_fde_encoding = 0x10, cie_merged = 0x20;
// Entry flags (eh_frame_entry::flags).
constexpr uint8_t entry_is_cie = 0x01, entry_removed = 0x02, entry_add_augmentation_size = 0x04,
                  entry_make_relative = 0x08;

struct eh_frame_entry {
  eh_frame_entry* cie;           // an FDE's CIE; a merged CIE's representative
  eh_frame_cie_record* record;   // a CIE's parse record while CIEs are merged
  section_record* section;       // the ".eh_frame" section that holds the entry
  eh_frame_entry* next_fde;      // the next FDE of the same code section
  section_record* code_section;  // an FDE's code section
  uint8_t personality_offset;    // a CIE's personality field, from entry offset + 8
  uint8_t cie_flags;
  uint32_t reloc_index;
  uint32_t size;  // bytes with the length word, without trailing padding
  uint32_t offset;
  uint32_t new_offset;
  uint8_t fde_encoding;
  uint8_t lsda_encoding;
  uint8_t lsda_offset;  // from entry offset + 8
  uint8_t flags;
  uint32_t* set_loc;  // count, then each DW_CFA_set_loc operand's offset from entry offset + 8
};

// The edit record of one ".eh_frame" input section.
struct eh_frame_section_info {
  uint32_t count;
  eh_frame_cie_record* cies;  // kept while CIEs are to be merged
  eh_frame_entry* entries;
};

struct eh_frame_hdr_row {
  uint32_t initial_location;
  uint32_t fde_address;
};

// A link's exception-frame state (elf_link_table::eh_frame_state).
struct eh_frame_state {
  slot_table* cies;
  section_record* hdr_section;
  uint32_t fde_count;
  uint32_t row_count;
  eh_frame_hdr_row* rows;
  bool merge;
  bool parsed;
  bool table;
  // A frame section could not be parsed, or has FDEs the table cannot list:
  // the table stays off whenever the header check runs.
  bool table_refused;
};

// The state of a link's table, made on first need (none for tables that are
// not ELF, or when it cannot be allocated); released with the table.
eh_frame_state* elf_eh_frame_state_of(link_context* link);
void elf_eh_frame_state_free(void* state);
eh_frame_section_info* elf_eh_frame_section_info_of(section_record* section);

void elf_eh_frame_begin_parsing(link_context* link);
void elf_eh_frame_end_parsing(link_context* link);
void elf_eh_frame_scan(ofl_descriptor* input, link_context* link, section_record* section, elf_reloc_cursor* cursor);
bool elf_eh_frame_drop_unused(ofl_descriptor* input, link_context* link, section_record* section,
                              bool (*deleted)(uint32_t offset, elf_reloc_cursor* cursor), elf_reloc_cursor* cursor);
// Garbage collection: the frames of a reached code section reach what their
// relocations name (the LSDA, the CIE's personality) through follow, which
// is given data with each relocation at the cursor's current place.
using elf_eh_frame_follow_fn = bool (*)(link_context*, section_record*, elf_gc_mark_hook_fn, elf_reloc_cursor*,
                                        void* data);
bool elf_eh_frame_mark_section_entries(link_context* link, section_record* code_section, elf_gc_mark_hook_fn hook,
                                       elf_reloc_cursor* cursor, elf_eh_frame_follow_fn follow, void* data);
// Input offset -> output offset in an edited section; -1 removed, -2 the
// writer rewrites the field.
int64_t elf_eh_frame_offset_in_output(section_record* section, int64_t offset);

bool elf_eh_frame_cie_equal_records(const eh_frame_cie_record* a, const eh_frame_cie_record* b);
uint32_t elf_eh_frame_cie_hash_record(const eh_frame_cie_record* c);

// Bounded readers: false when the value does not end before end.
bool elf_eh_frame_read_uleb(const uint8_t** position, const uint8_t* end, uint64_t* value);
bool elf_eh_frame_skip_cfa_op(const uint8_t** position, const uint8_t* end, uint32_t set_loc_width);
uint32_t elf_eh_frame_encoding_width(uint8_t encoding, uint32_t address_size);
uint32_t elf_eh_frame_entry_size(const eh_frame_entry* entry, uint32_t address_size);
uint32_t elf_eh_frame_read_value(ofl_descriptor* descriptor, const uint8_t* place, uint32_t width, bool is_signed);
void elf_eh_frame_write_value(ofl_descriptor* descriptor, uint8_t* place, uint32_t width, uint32_t value);

// Writing (the final link) and the header table.
bool _ofl_elf_write_section_eh_frame(ofl_descriptor* output, link_context* link, section_record* section,
                                     uint8_t* contents);
// The ".eh_frame_hdr" section a front end made for the link (none: no header).
void elf_eh_frame_hdr_section_set(link_context* link, section_record* section);
bool elf_eh_frame_hdr_check(link_context* link);
bool elf_eh_frame_hdr_size(ofl_descriptor* output, link_context* link);
bool elf_eh_frame_hdr_write(ofl_descriptor* output, link_context* link);

// The back end's defaults.
uint32_t elf_eh_frame_default_address_size(ofl_descriptor* descriptor, section_record* section);
bool elf_eh_frame_default_can_make_relative(ofl_descriptor* descriptor, link_context* link, section_record* section);
uint32_t elf_eh_frame_default_hdr_encode(ofl_descriptor* output, ofl_descriptor* unused, section_record* section,
                                         uint32_t offset, section_record* hdr, uint32_t hdr_offset, uint32_t* value);
