// Relocations: how the library describes a relocation type (reloc_howto)
// and one relocation of a section (reloc_record), the results of applying
// one, the overflow rules, the format-independent relocation codes and their
// names, and the generic arithmetic that applies a relocation to contents.
#pragma once

#include <cstdint>

#include "ofl/reloc_names.h"

struct ofl_descriptor;
struct section_record;
struct symbol_record;
struct link_context;
struct link_order_record;
struct reloc_record;

enum reloc_status : int {
  rs_ok = 0,
  rs_overflow = 1,
  rs_out_of_range = 2,
  rs_continue = 3,
  rs_not_supported = 4,
  rs_other = 5,
  rs_undefined = 6,
  rs_dangerous = 7,
};

enum overflow_rule : int {
  overflow_none = 0,
  overflow_bitfield = 1,
  overflow_signed = 2,
  overflow_unsigned = 3,
};

// A format's own handler, tried first by the generic path; rs_continue asks
// for the generic processing. A message left in the slot goes with
// rs_dangerous.
using reloc_special_fn = reloc_status (*)(ofl_descriptor* descriptor, reloc_record* reloc, symbol_record* symbol,
                                          void* contents, section_record* input_section, ofl_descriptor* output,
                                          const char** message);

struct reloc_howto {
  uint32_t code;
  uint32_t shift_right;
  int size_code;  // 0 one byte, 1 two, 2 four, 3 none, 4 eight, 8 sixteen, -2 four subtracted (-1 two subtracted)
  uint32_t width_bits;
  bool is_pc_relative;
  uint32_t bit_position;
  overflow_rule overflow;
  reloc_special_fn special_handler;
  const char* howto_name;
  bool addend_in_place;
  uint32_t source_mask;
  uint32_t dest_mask;
  bool pc_offset_applied;
};

struct reloc_record {
  symbol_record** symbol_slot;
  uint32_t address;
  int32_t addend;
  const reloc_howto* howto;
};

// The format-independent relocation codes: indexes of reloc_code_names.
namespace reloc_code {
constexpr uint32_t r64 = 1, r32 = 2, r26 = 3, r24 = 4, r16 = 5, r14 = 6, r8 = 7, r64_pcrel = 8, r32_pcrel = 9,
                   r24_pcrel = 10, r16_pcrel = 11, r12_pcrel = 12, r8_pcrel = 13, none = 70, ctor = 455,
                   arm_first = 456, arm_last = 550, vtable_inherit = 947, vtable_entry = 948, count = 1317;
}

extern const reloc_howto ctor_howto_32;
extern const reloc_howto unused_howto;

const reloc_howto* ofl_howto_for_code(ofl_descriptor* descriptor, uint32_t code);
const reloc_howto* ofl_howto_for_name(ofl_descriptor* descriptor, const char* name);
const char* reloc_code_name(uint32_t code);
uint32_t ofl_get_reloc_size(const reloc_howto* howto);
reloc_status ofl_check_overflow(overflow_rule rule, uint32_t width_bits, uint32_t shift_right, uint32_t address_bits,
                                uint32_t value);
// The field is `size` bytes at `place`, of which `room` bytes are in the
// section's contents; a field that does not fit is out of range.
reloc_status _ofl_relocate_contents(const reloc_howto* howto, ofl_descriptor* descriptor, uint32_t value,
                                    uint8_t* place);
void _ofl_clear_contents(const reloc_howto* howto, ofl_descriptor* descriptor, uint8_t* place);
reloc_status ofl_apply_final_relocation(const reloc_howto* howto, ofl_descriptor* input, section_record* section,
                                        uint8_t* contents, uint32_t address, uint32_t value, int32_t addend);
reloc_status ofl_perform_relocation(ofl_descriptor* descriptor, reloc_record* reloc, uint8_t* contents,
                                    section_record* input_section, ofl_descriptor* output, const char** message);
reloc_status ofl_install_in_place(ofl_descriptor* descriptor, reloc_record* reloc, uint8_t* contents_start,
                                  uint32_t contents_offset, section_record* input_section, const char** message);
const reloc_howto* default_howto_lookup(ofl_descriptor* descriptor, uint32_t code);
// The contents of the input section a link order names, with its
// relocations applied (the simple formats' and the ELF vectors'
// relocated-contents slot); none on failure. A relocatable link also
// appends each record to the output section's relocations.
uint8_t* ofl_generic_get_relocated_section_contents(ofl_descriptor* output, link_context* link,
                                                    link_order_record* order, uint8_t* buffer, bool relocatable,
                                                    symbol_record** symbols);
// The relaxation slot of formats that relax nothing: clears *again.
bool relax_nothing(ofl_descriptor* descriptor, section_record* section, link_context* link, bool* again);
bool link_no_gc(ofl_descriptor* descriptor, link_context* link);
bool link_no_merge(ofl_descriptor* descriptor, link_context* link);
