// The generic relocation arithmetic: field sizes, overflow checks, applying
// a value to a field, the final relocation of a link, the generic
// application for formats without relocation code of their own, and the
// default descriptions.
//
// A field is only read or written when all its bytes lie within the
// section: a relocation whose field starts inside but reaches past the end
// is out of range, like one that starts beyond it.
#include "ofl/reloc.h"

#include <cstdlib>
#include <cstring>

#include "ofl/arch.h"
#include "ofl/descriptor.h"
#include "ofl/errors.h"
#include "ofl/link.h"
#include "ofl/sections.h"
#include "ofl/support.h"
#include "ofl/symbols.h"
#include "ofl/targets.h"

// Computes the value a relocation stands for, tests that it fits, and stores it in a section's
// bytes. There are two routes to a field: ofl_apply_final_relocation takes a ready symbol value
// and goes through _ofl_relocate_contents, while ofl_perform_relocation and ofl_install_in_place
// derive the value from the record's symbol in apply_generic.
// ofl_generic_get_relocated_section_contents drives the second route over a whole input section
// and turns each status into a linker callback or a failure. Addresses count in addressable units
// and are scaled to bytes only when a field is touched. Arithmetic is modulo 2^32, so negative
// addends work by wrapping.
const reloc_howto ctor_howto_32 = {0,       0,       2,     32,          false,       0,   overflow_none,
                                   nullptr, "VRT32", false, 0xffffffffu, 0xffffffffu, true};
// Stands in for the description of a record whose symbol's section was dropped. Both masks are 0,
// so applying it again leaves the bytes as they are.
const reloc_howto unused_howto = {0, 0, 0, 0, false, 0, overflow_none, nullptr, "unused", false, 0, 0, false};

namespace {

// A mask of the low bits: 16 gives 0xffff. 0 and anything from 32 up give all ones, which also
// keeps the shift below the word size, where it would be undefined.
uint32_t field_mask(uint32_t bits) { return bits == 0 || bits >= 32 ? 0xffffffffu : (1u << bits) - 1; }

// The wider of the two masks wins, so a field broader than an address does not lose its upper bits
// before the overflow test.
uint32_t address_mask(uint32_t address_bits, uint32_t width_bits) {
  return field_mask(address_bits) | field_mask(width_bits);
}

// An architecture that reports 0 address bits is treated as a 32-bit one.
uint32_t address_bits_of(ofl_descriptor* descriptor) {
  uint32_t bits = ofl_arch_address_bits(descriptor);
  return bits == 0 ? 32 : bits;
}

uint32_t read_field(ofl_descriptor* descriptor, uint32_t size, const uint8_t* place) {
  switch (size) {
    case 1:
      return place[0];
    case 2:
      return descriptor->target->data_read_u16(place);
    case 4:
      return descriptor->target->data_read_u32(place);
    default:
      OFL_INTERNAL_ERROR();
  }
}

void write_field(ofl_descriptor* descriptor, uint32_t size, uint32_t value, uint8_t* place) {
  switch (size) {
    case 1:
      place[0] = static_cast<uint8_t>(value);
      break;
    case 2:
      descriptor->target->data_write_16(value, place);
      break;
    case 4:
      descriptor->target->data_write_32(value, place);
      break;
    default:
      OFL_INTERNAL_ERROR();
  }
}

// Addressable units of a section, and whether a field of `size` bytes at
// `address` (in units) lies within it.
bool field_in_section(ofl_descriptor* descriptor, const section_record* s, uint32_t address, uint32_t size) {
  uint64_t unit = ofl_arch_octets_of(descriptor);
  // The division below needs a nonzero unit. The limit is rounded down to whole units: 7 bytes in
  // 2-byte units leave 3 units, or 6 usable bytes.
  if (unit == 0)
    unit = 1;
  uint64_t limit = (s->initial_size != 0 ? s->initial_size : s->byte_size) / unit;
  if (address > limit)
    return false;
  // The sum is formed in 64 bits so that a large address cannot wrap round to a small one. In a
  // 10-byte section of 1-byte units a 4-byte field fits at 6 (6 + 4 = 10) but not at 7. A field of
  // size 0 may sit exactly at the end.
  return uint64_t{address} * unit + size <= limit * unit;
}

// A section with no output section assigned serves as its own output, so PC-relative values then
// use its own run address.
const section_record* output_of(const section_record* s) { return s->output_target != nullptr ? s->output_target : s; }

// Bytes of the field of a size code for the range test; a code that the
// generic application does not handle has no field (it gives rs_other later).
uint32_t field_bytes(int size_code) {
  switch (size_code) {
    case 0:
      return 1;
    case 1:
    case -1:
      return 2;
    case 2:
    case -2:
      return 4;
    case 4:
      return 8;
    default:
      return 0;
  }
}

// COFF formats other than the Intel ones keep the addend in the field.
bool coff_moves_addend_into_field(ofl_descriptor* descriptor, const char* except) {
  if (descriptor->target->format_family != family_coff)
    return false;
  // With except given, the one vector of that name is left out instead of the two Intel ones.
  const char* name = descriptor->target->vector_name;
  if (except != nullptr)
    return std::strcmp(name, except) != 0;
  return std::strcmp(name, "coff-Intel-little") != 0 && std::strcmp(name, "coff-Intel-big") != 0;
}

}  // namespace

const reloc_howto* ofl_howto_for_code(ofl_descriptor* descriptor, uint32_t code) {
  return descriptor->target->howto_by_code(descriptor, code);
}

const reloc_howto* ofl_howto_for_name(ofl_descriptor* descriptor, const char* name) {
  return descriptor->target->howto_by_name(descriptor, name);
}

const char* reloc_code_name(uint32_t code) { return code < reloc_code::count ? reloc_code_names[code] : nullptr; }

// Turns a size code into bytes. Code -2 is a 4-byte field whose value is subtracted rather than
// added, and code 3 means no field at all.
uint32_t ofl_get_reloc_size(const reloc_howto* howto) {
  switch (howto->size_code) {
    case 0:
      return 1;
    case 1:
      return 2;
    case 2:
    case -2:
      return 4;
    case 3:
      return 0;
    case 4:
      return 8;
    case 8:
      return 16;
    default:
      OFL_INTERNAL_ERROR();
  }
}

// Tests the value alone, without an addend stored in the field; _ofl_relocate_contents makes its
// own test that includes it.
reloc_status ofl_check_overflow(overflow_rule rule, uint32_t width_bits, uint32_t shift_right, uint32_t address_bits,
                                uint32_t value) {
  uint32_t fm = field_mask(width_bits);
  uint32_t am = address_mask(address_bits, width_bits);
  uint32_t a = (value & am) >> shift_right;
  uint32_t sign;
  switch (rule) {
    case overflow_none:
      return rs_ok;
    case overflow_signed:
      // The field's top bit counts as a sign bit too. For 16 bits sign is 0xffff8000: 0x7fff
      // passes, 0x8000 overflows, and 0xffff8000 (-32768) passes.
      sign = ~(fm >> 1);
      break;
    case overflow_bitfield:
      // Only bits above the field count, so a 16-bit field takes 0 to 0xffff as well as the
      // negative values from 0xffff0000 up.
      sign = ~fm;
      break;
    case overflow_unsigned:
      return (a & ~fm) != 0 ? rs_overflow : rs_ok;
    default:
      OFL_INTERNAL_ERROR();
  }
  uint32_t s = a & sign;
  // The bits outside the field must be all clear or all set. The all-set pattern is shifted like
  // the value, because the right shift brings in zeros at the top that would otherwise make
  // negative values look too large.
  return s != 0 && s != ((am >> shift_right) & sign) ? rs_overflow : rs_ok;
}

// Adds value to the addend already held in the field and writes the result back in the target's
// byte order. The field is written even when rs_overflow is returned, and the caller must have
// checked that it lies within the section.
reloc_status _ofl_relocate_contents(const reloc_howto* howto, ofl_descriptor* descriptor, uint32_t value,
                                    uint8_t* place) {
  // A negative size code asks for subtraction; negating first lets the rest of the code simply
  // add.
  if (howto->size_code < 0)
    value = 0u - value;
  uint32_t size = ofl_get_reloc_size(howto);
  if (size != 1 && size != 2 && size != 4)
    OFL_INTERNAL_ERROR();
  uint32_t x = read_field(descriptor, size, place);
  bool overflow = false;
  if (howto->overflow != overflow_none) {
    uint32_t am = address_mask(address_bits_of(descriptor), howto->width_bits);
    uint32_t fm = field_mask(howto->width_bits);
    uint32_t a = (value & am) >> howto->shift_right;
    uint32_t b = (x & howto->source_mask & am) >> howto->bit_position;
    uint32_t sign = ~fm;
    switch (howto->overflow) {
      case overflow_signed:
        sign = ~(fm >> 1);
        [[fallthrough]];
      case overflow_bitfield: {
        uint32_t s = a & sign;
        if (s != 0 && s != ((am >> howto->shift_right) & sign))
          overflow = true;
        // The stored addend, sign-extended from the top bit of the source mask.
        uint32_t ss = ((~howto->source_mask >> 1) & howto->source_mask) >> howto->bit_position;
        // Flipping the sign bit and subtracting it extends the sign. With source mask 0xffff, ss
        // is 0x8000, and a stored 0xfffe becomes 0x7ffe - 0x8000 = 0xfffffffe, or -2. A full
        // 32-bit mask gives ss 0 and needs no extension.
        b = (b ^ ss) - ss;
        uint32_t sum = a + b;
        // The sum overflows when both operands have the same sign and the sum has the other. For a
        // signed 16-bit field, 0x7ffe + 4 = 0x8002 changes bit 15 and is caught, though each
        // operand fits alone.
        if ((~(a ^ b) & (a ^ sum) & sign & am) != 0)
          overflow = true;
        break;
      }
      case overflow_unsigned: {
        uint32_t sum = (a + b) & am;
        // The operands are tested along with the sum, since a sum that wraps at the address width
        // can look small: 0xffffffff + 1 gives 0.
        if (((a | b | sum) & sign) != 0)
          overflow = true;
        break;
      }
      default:
        OFL_INTERNAL_ERROR();
    }
  }
  value = (value >> howto->shift_right) << howto->bit_position;
  // Bits outside dest_mask, such as opcode bits sharing the word, keep their old value; a carry
  // out of the field is masked off.
  x = (x & ~howto->dest_mask) | (((x & howto->source_mask) + value) & howto->dest_mask);
  write_field(descriptor, size, x, place);
  return overflow ? rs_overflow : rs_ok;
}

// Zeroes just the dest_mask bits and keeps the rest of the word.
void _ofl_clear_contents(const reloc_howto* howto, ofl_descriptor* descriptor, uint8_t* place) {
  uint32_t size = ofl_get_reloc_size(howto);
  if (size != 1 && size != 2 && size != 4)
    OFL_INTERNAL_ERROR();
  write_field(descriptor, size, read_field(descriptor, size, place) & ~howto->dest_mask, place);
}

reloc_status ofl_apply_final_relocation(const reloc_howto* howto, ofl_descriptor* input, section_record* section,
                                        uint8_t* contents, uint32_t address, uint32_t value, int32_t addend) {
  if (!field_in_section(input, section, address, ofl_get_reloc_size(howto)))
    return rs_out_of_range;
  uint32_t v = value + static_cast<uint32_t>(addend);
  if (howto->is_pc_relative) {
    // The distance is taken from where the section lands in the output. With value 0x2000, addend
    // -4, output address 0x1000, place 0x100 and field address 0x10, v is 0x1ffc - 0x1100 - 0x10 =
    // 0xeec.
    v -= output_of(section)->run_address + section->output_place;
    if (howto->pc_offset_applied)
      v -= address;
  }
  return _ofl_relocate_contents(howto, input, v, contents + address * ofl_arch_octets_of(input));
}

namespace {

// The generic application and the in-place installation differ in the
// few places their flag names.
reloc_status apply_generic(ofl_descriptor* descriptor, reloc_record* r, uint8_t* field_base, int64_t field_adjust,
                           section_record* s, ofl_descriptor* output, const char** message, bool in_place) {
  const reloc_howto* howto = r->howto;
  symbol_record* sym = *r->symbol_slot;
  // When a relocatable file is produced, an absolute symbol does not move, so just the record's
  // address changes to the output section's terms.
  if (output != nullptr && sym->home_section == &ofl_abs_section) {
    r->address += s->output_place;
    return rs_ok;
  }
  // r->address may be moved to the output section below, while the field is still found at its
  // input address.
  const uint32_t original_address = r->address;
  reloc_status flag = rs_ok;
  // Only a final link flags undefined symbols, and weak ones are let through. Work goes on with
  // the flag set, so the field is still filled in.
  if (!in_place && sym->home_section == &ofl_und_section && output == nullptr && !(sym->attributes & sym_weak))
    flag = rs_undefined;
  // A format's own handler goes first. rs_continue hands the record back to the generic steps; any
  // other status is the final answer.
  if (howto->special_handler != nullptr) {
    reloc_status answer =
        howto->special_handler(descriptor, r, sym, field_base, s, in_place ? descriptor : output, message);
    if (answer != rs_continue)
      return answer;
  }
  if (!field_in_section(descriptor, s, r->address, field_bytes(howto->size_code)))
    return rs_out_of_range;

  uint32_t v = (sym->home_section->attributes & sec_common) ? 0 : sym->offset_value;
  const section_record* target_output = sym->home_section->output_target;
  uint32_t base = 0;
  // The run address is added in a final link, or when the addend lives in the field. With output
  // set and the addend in the record, the base stays 0 and v is relative to the output section.
  if (in_place ? (howto->addend_in_place && target_output != nullptr)
               : !((output != nullptr && !howto->addend_in_place) || target_output == nullptr))
    base = target_output->run_address;
  v += base + sym->home_section->output_place + static_cast<uint32_t>(r->addend);
  if (howto->is_pc_relative) {
    v -= output_of(s)->run_address + s->output_place;
    if (howto->pc_offset_applied && (!in_place || howto->addend_in_place))
      v -= r->address;
  }
  if (output != nullptr) {
    // The record alone carries the result here: the new addend goes into it, and the section's
    // bytes are left untouched.
    if (!howto->addend_in_place) {
      r->addend = static_cast<int32_t>(v);
      r->address += s->output_place;
      return flag;
    }
    r->address += s->output_place;
    if (coff_moves_addend_into_field(descriptor, in_place ? "coff-z8k" : nullptr)) {
      // v already includes r->addend, so taking it out leaves just the movement to add to the
      // field. With a symbol offset of 0x100, place 0x40, base 0 and addend 8, v drops from 0x148
      // to 0x140.
      v -= static_cast<uint32_t>(r->addend);
      r->addend = 0;
    } else {
      r->addend = static_cast<int32_t>(v);
    }
  } else {
    r->addend = 0;
  }
  // Outside in-place work a record already flagged undefined skips this test, so that rs_undefined
  // is not replaced by rs_overflow.
  if ((in_place || flag == rs_ok) && howto->overflow != overflow_none) {
    reloc_status checked =
        ofl_check_overflow(howto->overflow, howto->width_bits, howto->shift_right, address_bits_of(descriptor), v);
    if (checked != rs_ok)
      flag = checked;
  }
  v = (v >> howto->shift_right) << howto->bit_position;
  // field_adjust is the byte offset at which the buffer starts within the section, 0 when the
  // buffer holds all of it. The signed 64-bit product keeps the subtraction from wrapping.
  uint8_t* place = field_base + int64_t{original_address} * ofl_arch_octets_of(descriptor) - field_adjust;
  auto update = [&](uint32_t field_size, bool subtract) {
    uint32_t x = read_field(descriptor, field_size, place);
    uint32_t part = x & howto->source_mask;
    part = subtract ? part - v : part + v;
    write_field(descriptor, field_size, (x & ~howto->dest_mask) | (part & howto->dest_mask), place);
  };
  switch (howto->size_code) {
    case 0:
      update(1, false);
      break;
    case 1:
      update(2, false);
      break;
    case 2:
      update(4, false);
      break;
    case -2:
      update(4, true);
      break;
    case -1:
      if (in_place)
        return rs_other;
      update(2, true);
      break;
    case 3:
      break;
    case 4:
      if (!in_place)
        OFL_INTERNAL_ERROR();
      // An eight-byte field of a 32-bit address: the high word is 0.
      if (descriptor->target->data_byte_order == order_big) {
        // The low word comes second in big-endian order, so place moves on to it and the update
        // after the branch works for both orders.
        place += 4;
        std::memset(place - 4, 0, 4);
      } else {
        std::memset(place + 4, 0, 4);
      }
      update(4, false);
      break;
    default:
      return rs_other;
  }
  return flag;
}

}  // namespace

// A null output means a final link: the value goes into contents and the record's addend is
// cleared. A non-null output means relocatable output, where the record itself is adjusted.
reloc_status ofl_perform_relocation(ofl_descriptor* descriptor, reloc_record* r, uint8_t* contents, section_record* s,
                                    ofl_descriptor* output, const char** message) {
  return apply_generic(descriptor, r, contents, 0, s, output, message, false);
}

// contents_start points at the byte contents_offset of the section, not at its beginning. The
// descriptor also serves as the output, so the record is always rewritten for relocatable use.
reloc_status ofl_install_in_place(ofl_descriptor* descriptor, reloc_record* r, uint8_t* contents_start,
                                  uint32_t contents_offset, section_record* s, const char** message) {
  return apply_generic(descriptor, r, contents_start, contents_offset, s, descriptor, message, true);
}

// Knows the ctor code alone; any other code trips the assertion and yields null.
const reloc_howto* default_howto_lookup(ofl_descriptor* descriptor, uint32_t code) {
  if (code != reloc_code::ctor) {
    OFL_ASSERT(false);
    return nullptr;
  }
  switch (ofl_arch_address_bits(descriptor)) {
    case 32:
      return &ctor_howto_32;
    case 64:
      OFL_ASSERT(false);
      return &ctor_howto_32;
    default:
      OFL_ASSERT(false);
      return nullptr;
  }
}

// These two hooks do nothing and report success, so a link carries on without the step.
bool link_no_gc(ofl_descriptor*, link_context*) { return true; }
bool link_no_merge(ofl_descriptor*, link_context*) { return true; }

// --- relocated contents of one input section ---------------------------------

namespace {

// Edit kinds of a section (bits 5 to 7 of its state bits) whose symbols keep
// their meaning although the section itself went to the absolute section.
constexpr uint32_t edit_kind_shift = 5;
constexpr uint32_t edit_kind_mask = 7;
constexpr uint32_t edit_kind_merged = 2;
constexpr uint32_t edit_kind_symbols_only = 4;

// A section counts as dropped when its output is the absolute section, unless its edit kind says
// otherwise: state bits 0x40 give kind 2, merged, whose symbols still have a meaning.
bool discarded(const section_record* home) {
  if (home == nullptr || home == &ofl_abs_section || home->output_target != &ofl_abs_section)
    return false;
  uint32_t kind = (home->state_bits >> edit_kind_shift) & edit_kind_mask;
  return kind != edit_kind_merged && kind != edit_kind_symbols_only;
}

const char* name_of(const symbol_record* symbol) { return symbol->symbol_name != nullptr ? symbol->symbol_name : ""; }

}  // namespace

// Fills the caller's buffer, which must hold the section's full size, and returns it, or null on
// failure. The input's records are modified as they are applied.
uint8_t* ofl_generic_get_relocated_section_contents(ofl_descriptor* output, link_context* link,
                                                    link_order_record* order, uint8_t* buffer, bool relocatable,
                                                    symbol_record** symbols) {
  section_record* s = order->input_section;
  ofl_descriptor* input = s != nullptr ? s->owner_file : nullptr;
  if (input == nullptr) {
    ofl_set_error(fault_bad_argument);
    return nullptr;
  }
  int64_t bound = ofl_section_relocs_bound(input, s);
  if (bound < 0)
    return nullptr;
  uint32_t size = s->initial_size != 0 ? s->initial_size : s->byte_size;
  if (!ofl_read_section_bytes(input, s, buffer, 0, size))
    return nullptr;
  if (bound == 0)
    return buffer;

  auto relocs = static_cast<reloc_record**>(ofl_alloc_host(static_cast<size_t>(bound)));
  if (relocs == nullptr)
    return nullptr;
  int64_t count = ofl_read_section_relocs(input, s, relocs, symbols);
  // A count of 0 is a success with the bytes as read; a negative one is a failure. Both must
  // release the array.
  if (count <= 0) {
    std::free(relocs);
    return count < 0 ? nullptr : buffer;
  }

  const uint32_t unit = ofl_arch_octets_of(input) != 0 ? ofl_arch_octets_of(input) : 1;
  bool ok = true;
  for (int64_t i = 0; ok && i < count; ++i) {
    reloc_record* r = relocs[i];
    // A record without a description or a symbol cannot be applied: the
    // contents would come back half relocated, so the read fails.
    if (r == nullptr || r->howto == nullptr || r->symbol_slot == nullptr || *r->symbol_slot == nullptr) {
      ofl_set_error(fault_bad_format);
      ok = false;
      break;
    }
    symbol_record* sym = *r->symbol_slot;
    const char* message = nullptr;
    reloc_status status;
    if (discarded(sym->home_section)) {
      // The symbol's section is not in the output: the field reads as 0.
      int size_code = r->howto->size_code;
      bool clearable = size_code == 0 || size_code == 1 || size_code == 2 || size_code == -2;
      // Size code 3 has no bytes to clear but is still accepted, so its record is neutralized like
      // the others.
      if (!clearable && size_code != 3) {
        status = rs_other;
      } else if (!field_in_section(input, s, r->address, field_bytes(size_code))) {
        status = rs_out_of_range;
      } else {
        if (clearable)
          _ofl_clear_contents(r->howto, input, buffer + uint64_t{r->address} * unit);
        // The record may still be appended to the output's relocations, so it is pointed at the
        // absolute section's symbol and no longer refers to the dropped one.
        r->symbol_slot = ofl_abs_section.section_symbol_slot;
        r->addend = 0;
        r->howto = &unused_howto;
        status = rs_ok;
      }
    } else {
      status = ofl_perform_relocation(input, r, buffer, s, relocatable ? output : nullptr, &message);
    }
    if (relocatable) {
      // The linker sized the output section's array for every input relocation.
      section_record* out = s->output_target;
      OFL_ASSERT(out != nullptr && out->output_relocs != nullptr);
      // reloc_total is the index of the next free slot, so records from successive input sections
      // follow one another.
      if (out != nullptr && out->output_relocs != nullptr)
        out->output_relocs[out->reloc_total++] = r;
    }
    switch (status) {
      case rs_ok:
        break;
      case rs_undefined:
        // A missing callback counts as consent to go on; one that returns false ends the loop and
        // makes the whole read fail. The other callbacks work the same way.
        ok = link->callbacks.on_undefined == nullptr ||
             link->callbacks.on_undefined(link, name_of(sym), input, s, r->address, true);
        break;
      case rs_dangerous:
        OFL_ASSERT(message != nullptr);
        ok = link->callbacks.on_reloc_dangerous == nullptr ||
             link->callbacks.on_reloc_dangerous(link, message, input, s, r->address);
        break;
      case rs_overflow:
        ok = link->callbacks.on_reloc_overflow == nullptr ||
             link->callbacks.on_reloc_overflow(link, nullptr, name_of(sym),
                                               r->howto->howto_name != nullptr ? r->howto->howto_name : "",
                                               static_cast<uint32_t>(r->addend), input, s, r->address);
        break;
      default:
        // A field past the section's end or of a size the generic
        // arithmetic does not handle comes from the file: the read fails.
        ofl_set_error(fault_bad_format);
        ok = false;
        break;
    }
  }
  // Frees the pointer array only. The records themselves may now be referenced from output_relocs
  // and must outlive this call.
  std::free(relocs);
  return ok ? buffer : nullptr;
}

bool relax_nothing(ofl_descriptor*, section_record*, link_context* link, bool* again) {
  if (link_is_relocatable(link) && link->callbacks.report_fatal != nullptr)
    link->callbacks.report_fatal("%P%F: --relax and -r may not be used together\n");
  *again = false;
  return true;
}
