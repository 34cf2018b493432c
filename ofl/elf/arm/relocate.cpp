// Relocating the input sections of an ARM link: resolving each relocation's
// symbol, redirecting branches through interworking glue and long-branch
// stubs, turning BL into BLX (and back) as the target's instruction set asks,
// and writing each field in the input's byte order. Every write is checked
// against the section's size first: a relocation whose place does not lie
// inside its section is reported, never written.
#include <cstdio>
#include <cstring>

#include "ofl/elf/arm/armlink.h"
#include "ofl/elf/final_link.h"
#include "ofl/elf/relocs.h"
#include "ofl/errors.h"
#include "ofl/reloc.h"
#include "ofl/support.h"

namespace {

constexpr int aeabi = 0;
constexpr int tag_cpu_arch = 6;
constexpr uint8_t stt_section = 3, stt_tls = 6;

using namespace arm_reloc;

uint32_t cpu_arch_of(ofl_descriptor* output) {
  // An output that is missing, not ELF or without private data answers 0. The callers'
  // architecture tests all fail on 0, so they fall back to the older no-op encodings and the
  // shorter Thumb branch reach.
  if (output == nullptr || !elf_is_elf_descriptor(output) || output->private_data == nullptr)
    return 0;
  return elf_attribute_int_value(output, aeabi, tag_cpu_arch);
}

// Whether `bytes` bytes at `offset` lie inside the section's contents.
bool place_fits(const section_record* section, uint32_t offset, uint32_t bytes) {
  // Edited sections (exception frames, stabs) are relocated as they were
  // read, before they shrink.
  uint32_t size = section->initial_size != 0 ? section->initial_size : section->byte_size;
  // The size is reduced by the offset instead of adding `bytes` to the offset, because that sum
  // could wrap for an offset near 2^32. With a size of 16, offset 14 and 4 bytes, the test asks
  // whether 4 <= 2 and refuses; offset 16 passes only for 0 bytes.
  return offset <= size && bytes <= size - offset;
}

uint32_t section_address(const section_record* s) {
  if (s == nullptr)
    return 0;
  // A section without an output section counts from address 0, so the result is then just its
  // place. A null section gives 0.
  const section_record* out = s->output_target;
  return (out != nullptr ? out->run_address : 0) + s->output_place;
}

int32_t sign_extend(uint32_t value, uint32_t bits) {
  // Flipping the sign bit and subtracting it copies the sign upward without a branch. For
  // 0x1fffffe and 25 bits, the sign is 0x1000000, the flip gives 0xfffffe, and the subtraction
  // leaves -2.
  uint32_t sign = 1u << (bits - 1);
  // A width of 32 is handled apart because shifting a 32-bit value by 32 is undefined.
  value &= (bits == 32) ? 0xffffffffu : ((1u << bits) - 1);
  return static_cast<int32_t>((value ^ sign) - sign);
}

// The mask's top bit decides the sign of a REL addend read through it.
int32_t addend_by_mask(uint32_t field, uint32_t mask) {
  // __builtin_clz is undefined for 0, so an empty mask has to leave before the count.
  if (mask == 0)
    return 0;
  // For the mask 0xffffff, `top` is 23. The field 0xebfffffe gives the bits 0xfffffe with bit 23
  // set, and filling in the bits outside the mask makes it -2.
  uint32_t top = 31 - static_cast<uint32_t>(__builtin_clz(mask));
  uint32_t bits = field & mask;
  if (bits & (1u << top))
    bits |= ~mask;  // extend the sign past the mask
  return static_cast<int32_t>(bits);
}

// Tells whether a value fits a two's complement field of `bits` bits. The limit is held in 64
// bits; for 24 bits the accepted range is -0x800000 to 0x7fffff.
bool in_signed_range(int32_t value, uint32_t bits) {
  if (bits >= 32)
    return true;
  int64_t limit = int64_t{1} << (bits - 1);
  return value >= -limit && value < limit;
}

// The operand is signed so that the shift copies the sign bit: -8 shifted by 2 gives -2, where an
// unsigned shift would give a large positive number and fail the range checks.
int32_t arith_shift(int32_t value, uint32_t shift) { return value >> shift; }

// One relocation in progress.
struct job {
  // The members are filled by position where a job is built, so their order here must match those
  // initializers.
  const reloc_howto* howto;
  ofl_descriptor* input;
  ofl_descriptor* output;
  section_record* section;
  uint8_t* contents;
  const elf_internal_rela* rel;
  // This is the type after arm_map_reloc_type, which may differ from the low byte of rel->info.
  // Compare against this one.
  uint32_t type;
  uint32_t value;  // S
  link_context* link;
  arm_link_table* table;
  // Null when the symbol has no section known to the link, such as an undefined global.
  section_record* sym_section;
  // May be null, so messages put "(local)" or an empty string in its place.
  const char* name;
  uint8_t sym_type;
  // Null for a local symbol, which is then identified by the index in rel->info.
  arm_link_symbol* h;
  // Set by the caller when a defined symbol has no output section. A path that hands the symbol to
  // a PLT entry, a GOT slot or a dynamic relocation clears it; if it is still set afterwards, the
  // section loop fails the link.
  bool* unresolved;
  // Text for rs_dangerous. It must outlive the job, since the caller reads it after the relocation
  // has returned.
  const char** message;

  uint32_t offset() const { return rel->offset; }
  uint8_t* place() const { return contents + rel->offset; }
  // The address of the place itself (P). How far ahead the processor's PC reads is not added here:
  // in branches it is carried by the addend, typically -8 for ARM and -4 for Thumb.
  uint32_t pc() const { return section_address(section) + rel->offset; }
  uint32_t read32() const { return input->target->data_read_u32(place()); }
  uint32_t read16(uint32_t at = 0) const { return input->target->data_read_u16(place() + at); }
  void write32(uint32_t v) const { input->target->data_write_32(v, place()); }
  void write16(uint32_t v, uint32_t at = 0) const { input->target->data_write_16(v & 0xffff, place() + at); }
  // The target's instruction set comes from the symbol's type, not from bit 0 of its value.
  bool thumb_target() const { return sym_type == stt_arm_tfunc; }
  // A plt_use of -1 means the symbol has no PLT entry; any other value is its offset in the PLT
  // section. Test this before calling plt_address, which uses `h` and the PLT section unchecked.
  bool has_plt() const { return h != nullptr && h->elf.plt_use != -1 && table->plt_sec != nullptr; }
  uint32_t plt_address() const { return section_address(table->plt_sec) + static_cast<uint32_t>(h->elf.plt_use); }
  bool undefined_weak() const { return h != nullptr && h->elf.root.state == ls_undef_weak; }
  // The input's relocation section says where addends are: in the place
  // (REL) or in the record (RELA), whatever the output's own form.
  bool rel_addends() const { return (section->state_bits & sec_state_rela) == 0; }
};

// A branch that must change instruction set through a stub, when no stub
// was planned for it: reported rather than written as a plain branch into
// the wrong instruction set.
reloc_status missing_stub(const job& j) {
  const char* format = ofl_msg("interworking branch to `%s' needs a stub, and none was planned");
  const char* name = j.name != nullptr ? j.name : "(local)";
  // The length of the format still counts its two-character `%s`, so the buffer is slightly larger
  // than the finished text. It comes from the input's pool because the message is read after this
  // function returns. If the allocation fails, the message is null and the section loop prints
  // "unknown error".
  size_t size = std::strlen(format) + std::strlen(name) + 1;
  auto* text = static_cast<char*>(ofl_pool_alloc(j.input, size));
  if (text != nullptr)
    std::snprintf(text, size, format, name);
  *j.message = text;
  return rs_dangerous;
}

// Hands fields with no special encoding to the common relocation code, using the job's own howto
// and place.
reloc_status generic(const job& j, uint32_t value, int32_t addend) {
  return ofl_apply_final_relocation(j.howto, j.input, j.section, j.contents, j.offset(), value, addend);
}

// The stub that a branch uses, as an address; false when none was planned.
bool stub_address(const job& j, uint32_t* address, arm_stub_kind* kind) {
  arm_stub_entry* stub = arm_stub_entry_lookup(j.section, j.h, j.rel, j.sym_section, j.table);
  // An entry without a stub section has no address to branch to, so it counts as no stub.
  if (stub == nullptr || stub->stub_section == nullptr)
    return false;
  *address = section_address(stub->stub_section) + stub->stub_offset;
  // The kind may be left out: arm_branch passes null, while thumb_branch needs it to choose
  // between BL and BLX.
  if (kind != nullptr)
    *kind = stub->kind;
  return true;
}

// Tells whether a stub's first instruction is Thumb. thumb_branch keeps BL for these and uses BLX
// for a stub that begins in ARM code.
bool stub_starts_thumb(arm_stub_kind kind) {
  return kind == stub_thumb_only_abs || kind == stub_thumb_arm_ldr_pc_abs || kind == stub_thumb_arm_branch ||
         kind == stub_thumb_arm_add_pc_rel || kind == stub_thumb_only_rel;
}

// R_ARM_PC24, R_ARM_XPC25, R_ARM_PLT32, R_ARM_CALL, R_ARM_JUMP24.
reloc_status arm_branch(job& j) {
  uint32_t word = j.read32();
  // A REL field counts words, so it is scaled to bytes here; a RELA addend is in bytes already.
  // The usual BL field 0xfffffe reads as -2 and becomes -8.
  int32_t addend = j.rel_addends() ? addend_by_mask(word, j.howto->source_mask) << 2 : j.rel->addend;
  uint32_t S = j.value;
  bool thumb = j.thumb_target();
  bool use_blx = j.table->use_blx;
  uint32_t P = j.pc();
  if (j.type == xpc25 && !thumb)
    ofl_current_error_reporter()(ofl_msg("%B: Warning: Arm BLX instruction targets Arm function '%s'."), j.input,
                                 j.name != nullptr ? j.name : "(local)");
  // These two types go straight to the PLT entry through the generic code and skip the stub search
  // and the BL/BLX rewriting below.
  if ((j.type == pc24 || j.type == xpc25) && j.has_plt()) {
    OFL_ASSERT(!elf_binds_locally(&j.h->elf, j.link, true));
    *j.unresolved = false;
    return generic(j, j.plt_address(), j.rel->addend);
  }
  // A PC24 branch to Thumb code goes through the ARM-to-Thumb glue instead of the stub table, and
  // returns before the reach tests below.
  if (j.type == pc24 && thumb) {
    uint32_t glue;
    if (!arm_a2t_glue_address(j.link, j.name, j.input, j.output, j.sym_section, S, &glue, j.message))
      return rs_dangerous;
    word = (word & 0xff000000) | (((glue - 8 - P - static_cast<uint32_t>(addend)) >> 2) & 0xffffff);
    j.write32(word);
    return rs_ok;
  }
  bool stub_used = false;
  if (j.type == plt32 || j.type == call || j.type == jump24) {
    if (j.has_plt()) {
      S = j.plt_address();
      // PLT entries are entered in ARM state here, so the target's own instruction set no longer
      // matters: the branch needs no interworking and a call stays BL.
      thumb = false;
      *j.unresolved = false;
    }
    // The architectural reach of B and BL: S - P within -0x1fffff8 .. 0x2000004.
    bool far = S - P + 0x1fffff8u > 0x3fffffcu;
    // A CALL can become BLX where the architecture has it. B has no form that changes instruction
    // set, so PLT32 and JUMP24 to Thumb code need a stub even when the target is near.
    bool interworking = thumb && (j.type == plt32 || j.type == jump24 || (j.type == call && !use_blx));
    if (far || interworking) {
      uint32_t address;
      if (stub_address(j, &address, nullptr)) {
        S = address;
        stub_used = true;
      } else if (interworking && !j.undefined_weak()) {
        // A far branch that needs no change of instruction set is not stopped here when it lacks a
        // stub; it goes on to the 24-bit range check and ends as an overflow. An undefined weak
        // target is left for the no-op below.
        return missing_stub(j);
      }
    }
  }
  // A branch to something that does not exist becomes a no-op, so execution falls through instead
  // of jumping to address 0. This also covers a local symbol in the undefined section.
  if ((j.undefined_weak() && !j.has_plt()) || (j.h == nullptr && j.sym_section == &ofl_und_section)) {
    uint32_t arch = cpu_arch_of(j.output);
    // The condition is kept, so the replacement is a valid instruction under the same condition.
    // With 0xe0000000 and no hint instruction available, the word becomes 0xe1a00000, which is
    // `mov r0, r0`.
    uint32_t cond = word & 0xf0000000;
    bool has_nop = arch == 8 || arch == 9 || arch == 10 || arch == 13;
    j.write32(cond | (has_nop ? 0x0320f000u : 0x01a00000u));
    return rs_ok;
  }
  // With P = 0x8000, S = 0x9000 and an addend of -8, v is 0xff8 and a shift of 2 gives the word
  // count 0x3fe. The unsigned arithmetic wraps cleanly for backward branches.
  int32_t v = static_cast<int32_t>(S - P + static_cast<uint32_t>(addend));
  int32_t shifted = arith_shift(v, j.howto->shift_right);
  // The check follows the stub choice, so it also covers the distance to the stub. On overflow the
  // place keeps its old contents.
  if (!in_signed_range(shifted, 24))
    return rs_overflow;
  word = (word & ~j.howto->dest_mask) | (static_cast<uint32_t>(shifted) & j.howto->dest_mask);
  if (j.type == call) {
    if (thumb && !stub_used) {
      // This makes a BLX: bit 28 turns the condition 0xe into 0xf, and bit 24 carries bit 1 of the
      // distance, since Thumb targets may lie on a halfword. A 0xeb word becomes 0xfa, or 0xfb
      // when v & 2 is set.
      word = (word & ~(1u << 24)) | ((static_cast<uint32_t>(v) & 2u) << 23) | (1u << 28);
    } else {
      // This makes a BL, even if the input held a BLX: 0xfa loses bit 28 and gains bit 24, giving
      // 0xeb. A stub is entered this way too, whatever the final target is.
      word = (word & ~(1u << 28)) | (1u << 24);
    }
  }
  j.write32(word);
  return rs_ok;
}

// R_ARM_THM_CALL, R_ARM_THM_XPC22, R_ARM_THM_JUMP24.
reloc_status thumb_branch(job& j) {
  uint32_t arch = cpu_arch_of(j.output);
  // On these architectures the J1 and J2 bits extend the reach of the branch. On the others, the
  // range test and the field width below are two bits narrower.
  bool wide_range = arch >= 10 || arch == 8;
  uint32_t hw1 = j.read16(0), hw2 = j.read16(2);
  // As in arm_branch, a call to an absent weak symbol must fall through. One form is the 32-bit
  // NOP. The other is a short branch over the second halfword: 0xe000 has offset 0 and lands 4
  // bytes on, so 0xbf00 is never reached.
  if (j.undefined_weak() && !j.has_plt()) {
    bool thumb2_nop = arch == 8 || arch == 10 || arch == 13;
    j.write16(thumb2_nop ? 0xf3af : 0xe000, 0);
    j.write16(thumb2_nop ? 0x8000 : 0xbf00, 2);
    return rs_ok;
  }
  int32_t addend;
  if (j.rel_addends()) {
    // The top offset bits are stored as J = NOT(I) XOR S, so they are undone with the sign. The
    // pair 0xf7ff 0xfffe has s, j1 and j2 all 1, which gives i1 = i2 = 1, the bits 0x1fffffc and
    // an addend of -4. Older encodings keep J1 = J2 = 1, which decodes to two copies of the sign,
    // so one formula serves both.
    uint32_t s = (hw1 >> 10) & 1, j1 = (hw2 >> 13) & 1, j2 = (hw2 >> 11) & 1;
    uint32_t i1 = !(j1 ^ s), i2 = !(j2 ^ s);
    uint32_t bits = s << 24 | i1 << 23 | i2 << 22 | (hw1 & 0x3ff) << 12 | (hw2 & 0x7ff) << 1;
    addend = sign_extend(bits, 25);
  } else {
    addend = j.rel->addend;
  }
  uint32_t S = j.value;
  bool thumb = j.thumb_target();
  bool use_blx = j.table->use_blx;
  bool is_call = j.type == thm_call;
  if (j.type == thm_xpc22 && thumb) {
    ofl_current_error_reporter()(ofl_msg("%B: Warning: Thumb BLX instruction targets thumb function '%s'."), j.input,
                                 j.name != nullptr ? j.name : "(local)");
  } else if (is_call && use_blx) {
    // Bit 12 of the second halfword is set for BL and clear for BLX. Bit 11 is changed along with
    // it, but it is J2 and is computed afresh when the offset is encoded.
    if (thumb)
      hw2 |= 0x1800;
    else if (!j.has_plt())
      hw2 &= ~0x1800u;
  }
  if (j.has_plt()) {
    // A call that can be BLX enters the ARM code of the PLT entry directly. Otherwise the branch
    // stays in Thumb state and aims 4 bytes before the entry.
    if (is_call && use_blx) {
      S = j.plt_address();
      thumb = false;
      hw2 &= ~0x1800u;
    } else {
      S = j.plt_address() - 4;
      thumb = true;
    }
    *j.unresolved = false;
  }
  if (is_call || j.type == thm_jump24) {
    uint32_t P = j.pc();
    // The unsigned sum folds both limits into one comparison. The wide form accepts distances from
    // -0xfffffc to 0x1000002 and the narrow one from -0x3ffffc to 0x400002; these bounds include
    // the 4 bytes by which the PC reads ahead.
    uint32_t d = S - P;
    bool in_range = wide_range ? d + 0xfffffcu < 0x1ffffffu : d + 0x3ffffcu < 0x7fffffu;
    // An ARM target is reached directly only by a call that can become BLX. JUMP24 has no such
    // form and always needs a stub for it.
    bool stub_needed = !in_range || (!thumb && !(is_call && use_blx));
    bool stub_used = false;
    arm_stub_kind kind = stub_none;
    if (stub_needed) {
      uint32_t address;
      if (stub_address(j, &address, &kind)) {
        S = address;
        stub_used = true;
        OFL_ASSERT(kind != stub_none);
      } else if (in_range && !j.undefined_weak()) {
        return missing_stub(j);
      }
    }
    if (is_call && use_blx) {
      // BL or BLX is settled only now, because a stub may begin in another instruction set than
      // the final target. A far Thumb function reached through a stub that begins in ARM code
      // takes BLX.
      if (!(thumb && (!stub_used || stub_starts_thumb(kind))))
        hw2 &= ~0x1000u;
      else
        hw2 |= 0x1000u;
    }
  }
  // S is by now the symbol, the PLT entry or the stub, so the distance has to be computed after
  // all the choices above.
  int32_t v = static_cast<int32_t>(S + static_cast<uint32_t>(addend) - j.pc());
  // Bit 14 set with bit 12 clear is a BLX, whose offset counts from the PC rounded down to a word.
  // For a place at 0x8002, S = 0x9000 and an addend of -4, v is 0xffa and is rounded to 0xffc; the
  // processor adds that to 0x8004 and arrives at 0x9000.
  if ((hw2 & 0x5000) == 0x4000)
    v = static_cast<int32_t>((static_cast<uint32_t>(v) + 2) & ~3u);
  int32_t r = arith_shift(v, j.howto->shift_right);
  uint32_t width = j.howto->width_bits - (wide_range ? 0 : 2);
  uint32_t sign = r < 0 ? 1 : 0;
  uint32_t uv = static_cast<uint32_t>(v);
  // The top five bits are the opcode and stay. The sign goes to bit 10 and offset bits 12 to 21 to
  // the low ten.
  hw1 = (hw1 & 0xf800) | sign << 10 | ((uv >> 12) & 0x3ff);
  // The mask keeps bits 15, 14 and 12, so the BL/BLX choice made above survives. J1 and J2 are
  // encoded as the inverse of the decoding above.
  hw2 = (hw2 & 0xd000) | ((uv >> 1) & 0x7ff) | ((((uv >> 23) & 1) ^ 1) ^ sign) << 13 |
        ((((uv >> 22) & 1) ^ 1) ^ sign) << 11;
  // Both halfwords are only computed before this test and written after it, so an overflow leaves
  // the instruction untouched.
  if (!in_signed_range(r, width))
    return rs_overflow;
  j.write16(hw1, 0);
  j.write16(hw2, 2);
  return rs_ok;
}

// R_ARM_THM_JUMP19: the conditional B.W.
reloc_status thumb_jump19(job& j) {
  uint32_t hw1 = j.read16(0), hw2 = j.read16(2);
  int32_t addend;
  if (j.rel_addends()) {
    // Unlike BL and B.W, the conditional form stores J1 and J2 plainly, without mixing in the
    // sign: J2 is offset bit 19 and J1 is bit 18. With the sign at bit 20, the offset has 21 bits.
    uint32_t s = (hw1 >> 10) & 1, j1 = (hw2 >> 13) & 1, j2 = (hw2 >> 11) & 1;
    uint32_t bits = s << 20 | j2 << 19 | j1 << 18 | (hw1 & 0x3f) << 12 | (hw2 & 0x7ff) << 1;
    addend = sign_extend(bits, 21);
  } else {
    addend = j.rel->addend;
  }
  uint32_t S = j.value;
  if (j.has_plt()) {
    // This branch cannot change instruction set, so it aims 4 bytes before the PLT entry, as
    // thumb_branch does when it stays in Thumb state.
    S = j.plt_address() - 4;
    *j.unresolved = false;
  }
  int32_t v = static_cast<int32_t>(S - j.pc() + static_cast<uint32_t>(addend));
  uint32_t uv = static_cast<uint32_t>(v);
  // The limits are those of a 21-bit signed offset whose lowest bit is zero. No stub is looked up
  // here, so a target further away is an overflow.
  if (v < -0x100000 || v > 0xffffe)
    return rs_overflow;
  // Bits 6 to 9 hold the branch condition and are kept by the mask.
  hw1 = (hw1 & 0xfbc0) | ((uv >> 12) & 0x3f) | ((uv >> 20) & 1) << 10;
  hw2 = (hw2 & 0xd000) | ((uv >> 1) & 0x7ff) | ((uv >> 19) & 1) << 11 | ((uv >> 18) & 1) << 13;
  j.write16(hw1, 0);
  j.write16(hw2, 2);
  return rs_ok;
}

// R_ARM_THM_JUMP6 (CBZ/CBNZ), R_ARM_THM_JUMP11 (B.N), R_ARM_THM_JUMP8 (B<cond>.N).
reloc_status thumb_short_branch(job& j) {
  // CBZ and CBNZ reach forward only, over the whole six bits (i:imm5).
  int32_t max = j.type == thm_jump6 ? 63 : (1 << (j.howto->width_bits - 1)) - 1;
  // The limits are in halfwords, like `r` below. A width of 11 gives -1024 to 1023. CBZ and CBNZ
  // take 0 to 63, so a target that would need a negative count is refused.
  int32_t min = j.type == thm_jump6 ? 0 : -(max + 1);
  uint32_t half = j.read16();
  int32_t addend;
  if (!j.rel_addends()) {
    addend = j.rel->addend;
  } else if (j.type == thm_jump6) {
    // The field is split: imm5 lies in bits 3 to 7 and i in bit 9. A field of 0x208 gives 1 from
    // imm5 and 0x20 from i, so 33 halfwords or 66 bytes; the encoding below turns 33 back into
    // 0x208.
    addend = static_cast<int32_t>(((half >> 3) & 0x1f) | ((half >> 4) & 0x20)) << 1;
  } else {
    addend = addend_by_mask(half, j.howto->source_mask) << j.howto->shift_right;
  }
  int32_t r = arith_shift(static_cast<int32_t>(j.value - j.pc() + static_cast<uint32_t>(addend)), j.howto->shift_right);
  uint32_t field = j.type == thm_jump6
                       ? ((static_cast<uint32_t>(r) << 3) & 0xf8) | ((static_cast<uint32_t>(r) & 0x20) << 4)
                       : static_cast<uint32_t>(r) & j.howto->dest_mask;
  if (r < min || r > max)
    return rs_overflow;
  // The old field is cleared through dest_mask before the new one goes in, because in a REL input
  // it still holds the addend.
  j.write16((half & ~j.howto->dest_mask) | field);
  return rs_ok;
}

// A 32-bit Thumb instruction is two halfwords with the leading one first in memory in either byte
// order. Reading it as one 32-bit word would swap the halves in little-endian data.
uint32_t thumb32_of(const job& j) { return j.read16(0) << 16 | j.read16(2); }
void put_thumb32(const job& j, uint32_t insn) {
  j.write16(insn >> 16, 0);
  j.write16(insn, 2);
}

// The MOVW and MOVT pairs, ARM and Thumb.
reloc_status movw_movt(job& j, bool thumb) {
  uint32_t insn = thumb ? thumb32_of(j) : j.read32();
  int32_t addend;
  if (!j.rel_addends()) {
    addend = j.rel->addend;
  } else if (thumb) {
    // The 16-bit immediate is scattered: bits 16-19 hold its top four bits, bit 26 holds bit 11,
    // bits 12-14 hold bits 8-10, and the low byte stays in place. The value 0x1234 is thus stored
    // as 1, 0, 2 and 0x34.
    addend = sign_extend(((insn >> 4) & 0xf000) | ((insn >> 15) & 0x0800) | ((insn >> 4) & 0x0700) | (insn & 0xff), 16);
  } else {
    // The ARM form splits the immediate in two, the top four bits in bits 16-19 and the lower
    // twelve in bits 0-11. The addend is signed, also for MOVT, and is not shifted up.
    addend = sign_extend(((insn >> 4) & 0xf000) | (insn & 0xfff), 16);
  }
  uint32_t base = thumb ? thm_movw_abs_nc : movw_abs_nc;
  // The arithmetic relies on the first four types being numbered consecutively from `base`, and on
  // the last three following from 84 for ARM and from 87 for Thumb. Type 85, for example, becomes
  // role 5.
  uint32_t role = thumb ? (j.type >= 87 ? j.type - 87 + 4 : j.type - base)
                        : (j.type >= 84 ? j.type - 84 + 4 : j.type - base);
  // role: 0 MOVW_ABS_NC, 1 MOVT_ABS, 2 MOVW_PREL_NC, 3 MOVT_PREL, 4 MOVW_BREL_NC, 5 MOVT_BREL, 6 MOVW_BREL
  uint32_t v = j.value + static_cast<uint32_t>(addend);
  if (role == 2 || role == 3)
    v -= j.pc();
  // This is the one role that reports a value wider than 16 bits. The others keep their half of
  // the value and drop the rest.
  if (role == 6 && v > 0xffff)
    return rs_overflow;
  // The Thumb bit is set after the place has been subtracted, so it always ends up as bit 0 of the
  // result. For the MOVT roles the shift below drops it again.
  if (j.thumb_target())
    v |= 1;
  if (role == 1 || role == 3 || role == 5)
    v >>= 16;
  if (thumb)
    put_thumb32(j, (insn & 0xfbf08f00) | (v & 0xff) | (v & 0xf000) << 4 | (v & 0x800) << 15 | (v & 0x700) << 4);
  else
    j.write32((insn & 0xfff0f000) | (v & 0xfff) | (v & 0xf000) << 4);
  return rs_ok;
}

// Tells the two numbering ranges of the group relocations apart: types from 70 up are not made
// relative to the place. It holds only for the group types that alu_group and load_group receive.
bool is_sb_relative(uint32_t type) { return type >= 70; }

void report_split_overflow(const job& j, uint32_t value) {
  ofl_current_error_reporter()(ofl_msg("%B(%A+0x%lx): Overflow whilst splitting 0x%lx for group relocation %s"),
                               j.input, j.section, static_cast<unsigned long>(j.offset()),
                               static_cast<unsigned long>(value), j.howto->howto_name);
}

// ALU group: ADD or SUB with one 8-bit chunk of the value.
reloc_status alu_group(job& j) {
  uint32_t word = j.read32();
  int32_t addend;
  if (j.rel_addends()) {
    // An ARM immediate is eight bits rotated right by twice a four-bit count. The field 0xc01 is 1
    // rotated right by 24, which is 0x100. A rotation of 0 is taken apart because the left shift
    // would then be by 32, which is undefined.
    uint32_t imm = word & 0xff, rot = ((word >> 8) & 0xf) * 2;
    uint32_t value = rot != 0 ? (imm >> rot) | (imm << (32 - rot)) : imm;
    // These four bits are the operation: 0x800000 is ADD and 0x400000 is SUB, and SUB means that
    // the stored addend is negative. For any other operation the immediate could not be read as an
    // addend.
    uint32_t op = word & 0x1e00000;
    if (op == 0x800000) {
      addend = static_cast<int32_t>(value);
    } else if (op == 0x400000) {
      addend = -static_cast<int32_t>(value);
    } else {
      ofl_current_error_reporter()(
          ofl_msg("%B(%A+0x%lx): Only ADD or SUB instructions are allowed for ALU group relocations"), j.input,
          j.section, static_cast<unsigned long>(j.offset()));
      return rs_overflow;
    }
  } else {
    addend = j.rel->addend;
  }
  uint32_t v = j.value + static_cast<uint32_t>(addend);
  if (!is_sb_relative(j.type))
    v -= j.pc();
  if (j.thumb_target())
    v |= 1;
  int32_t sv = static_cast<int32_t>(v);
  // The value is split as a magnitude, and its sign is expressed by choosing ADD or SUB. Negating
  // in unsigned arithmetic also works for 0x80000000.
  uint32_t abs = sv < 0 ? 0u - v : v;
  uint32_t first = is_sb_relative(j.type) ? 70 : 57;
  // Relies on the five types of each range having consecutive numbers in this order.
  uint32_t role = j.type - first;  // 0 G0_NC, 1 G0, 2 G1_NC, 3 G1, 4 G2
  int group = role == 0 || role == 1 ? 0 : role == 2 || role == 3 ? 1 : 2;
  uint32_t residual;
  uint32_t encoding = arm_group_reloc_residual(abs, group, &residual);
  // The two NC roles accept a remainder, because later instructions of the sequence are expected
  // to add it. The others must consume the last of the value.
  bool checked = role == 1 || role == 3 || role == 4;
  if (checked && residual != 0) {
    report_split_overflow(j, abs);
    return rs_overflow;
  }
  // The mask keeps the condition, the S bit and the registers but clears the operation, so an ADD
  // in the input can leave as a SUB when the final value is negative.
  j.write32((word & 0xff1ff000) | encoding | (sv < 0 ? 0x400000u : 0x800000u));
  return rs_ok;
}

// LDR, LDRS and LDC groups: the residual after the lower groups' chunks.
reloc_status load_group(job& j, int group, uint32_t kind) {
  uint32_t word = j.read32();
  bool up = (word & 0x800000) != 0;
  int32_t addend;
  if (j.rel_addends()) {
    // `kind` chooses how the offset is stored: 0 is a plain 12-bit offset, 1 is eight bits split
    // into two nibbles at bits 8 and 0, and 2 is eight bits counting words.
    uint32_t magnitude = kind == 0   ? (word & 0xfff)
                         : kind == 1 ? (((word >> 8) & 0xf) << 4 | (word & 0xf))
                                     : (word & 0xff) * 4;
    addend = up ? static_cast<int32_t>(magnitude) : -static_cast<int32_t>(magnitude);
  } else {
    addend = j.rel->addend;
  }
  uint32_t v = j.value + static_cast<uint32_t>(addend);
  if (!is_sb_relative(j.type))
    v -= j.pc();
  int32_t sv = static_cast<int32_t>(v);
  uint32_t abs = sv < 0 ? 0u - v : v;
  // Group 0 takes the whole value; group n takes what n ALU chunks have left. For 0x12345, group 1
  // gets 0x345 and group 2 gets 1.
  uint32_t residual = abs;
  if (group > 0)
    arm_group_reloc_residual(abs, group - 1, &residual);
  // The direction bit is set from the sign of the final value, and the masks below clear the
  // input's own bit first. The earlier `up` matters only for reading a REL addend.
  uint32_t u = sv >= 0 ? 0x800000u : 0;
  if (kind == 0) {
    if (residual >= 0x1000) {
      report_split_overflow(j, abs);
      return rs_overflow;
    }
    j.write32((word & 0xff7ff000) | residual | u);
  } else if (kind == 1) {
    if (residual >= 0x100) {
      report_split_overflow(j, abs);
      return rs_overflow;
    }
    j.write32((word & 0xff7ff0f0) | (residual & 0xf0) << 4 | (residual & 0xf) | u);
  } else {
    // The offset is stored in words, so a value that is not a multiple of 4 cannot be expressed.
    // The residual 0x345 is small enough but is refused for its low bits.
    if (residual >= 0x400 || (residual & 3) != 0) {
      report_split_overflow(j, abs);
      return rs_overflow;
    }
    j.write32((word & 0xff7fff00) | residual >> 2 | u);
  }
  return rs_ok;
}

reloc_status bx_fix(job& j) {
  // The setting decides what becomes of `bx reg`: 0 leaves it, 2 sends it through a veneer for
  // that register, and any other value turns it into `mov pc, reg`.
  if (j.table->v4bx_fix == 0)
    return rs_ok;
  uint32_t word = j.read32();
  OFL_ASSERT((word & 0x0ffffff0) == 0x012fff10);
  if ((word & 0x0ffffff0) != 0x012fff10)
    return rs_ok;
  uint32_t reg = word & 0xf;
  // `bx pc` gets no veneer and takes the MOV form below.
  if (j.table->v4bx_fix == 2 && reg != 15) {
    uint32_t veneer;
    if (!arm_bx_veneer_address(j.table, j.output, reg, &veneer))
      return rs_not_supported;
    j.write32((word & 0xf0000000) | 0x0a000000 | (((veneer - 8 - j.pc()) >> 2) & 0xffffff));
    return rs_ok;
  }
  // The condition and the register are kept: 0xe12fff1e, `bx lr`, becomes 0xe1a0f00e, `mov pc,
  // lr`.
  j.write32((word & 0xf000000f) | 0x01a0f000);
  return rs_ok;
}

// Bytes of the field a type writes (the Thumb 32-bit pairs count 4).
uint32_t field_bytes(const reloc_howto* howto) {
  switch (howto->size_code) {
    case 0:
      return 1;
    case 1:
      return 2;
    default:
      return 4;
  }
}

// Start address of the output's thread-local section, or 0 without one. tls_got subtracts it to
// get a variable's offset in its module's block.
uint32_t tls_base(const job& j) {
  section_record* tls = j.table->elf.tls_section;
  return tls != nullptr ? tls->run_address : 0;
}

// Gives the amount to add to a thread-local symbol's address to get its offset from the thread
// pointer. Without a thread-local section it is 0.
uint32_t tls_offset(const job& j) {
  section_record* tls = j.table->elf.tls_section;
  if (tls == nullptr)
    return 0;
  uint32_t align = 1u << tls->align_log2;
  // The 8 bytes that precede the data are rounded up to the section's alignment: 8 stays 8 for an
  // alignment of 4 and becomes 16 for an alignment of 16.
  uint32_t tcb = (8 + align - 1) & ~(align - 1);
  return tcb - tls->run_address;
}


// A local symbol has no `h` and always binds locally.
bool binds_locally(const job& j, bool calls) { return j.h == nullptr || elf_binds_locally(&j.h->elf, j.link, calls); }

bool undefweak_hidden(const job& j) {
  return j.h != nullptr && j.h->elf.root.state == ls_undef_weak && elf_visibility(&j.h->elf) != vis_default;
}

// The upper 24 bits of the info word are the symbol's index. It may be used for the local arrays
// only when `h` is null, because the globals' indexes follow the locals'.
uint32_t local_index(const job& j) { return j.rel->info >> 8; }

// One GOT offset per local symbol, indexed by local_index, with -1 for no slot. The array itself
// may be null.
int32_t* local_got_offsets(const job& j) { return static_cast<int32_t*>(elf_data(j.input)->local_got_data); }

// Answers 0, which stands for no dynamic symbol, for a null section or one without ELF data.
uint32_t dynamic_index_of(const section_record* s) {
  return s != nullptr && s->format_private != nullptr ? elf_section_data(const_cast<section_record*>(s))->dynamic_index
                                                      : 0;
}

// The output section the value is relative to: the symbol's, else the
// place's; without a dynamic symbol of its own, the data or text stand-in
// as it is writable or not.
uint32_t symbian_section_index(const job& j) {
  // An absolute symbol has no section that moves with the image, so the section holding the place
  // is used for it.
  const section_record* home = j.sym_section != nullptr && j.sym_section != &ofl_abs_section ? j.sym_section
                                                                                             : j.section;
  const section_record* out = home->output_target;
  uint32_t index = dynamic_index_of(out);
  if (index == 0) {
    bool writable = out != nullptr && !(out->attributes & sec_readonly);
    const section_record* stand_in = writable && j.table->elf.data_symbol_section != nullptr
                                         ? j.table->elf.data_symbol_section
                                         : j.table->elf.text_symbol_section;
    index = dynamic_index_of(stand_in);
  }
  OFL_ASSERT(index != 0);
  return index;
}

// A data word of a shared object or relocatable executable: a dynamic
// relocation in place of (or with) the static value. Answers false when the
// word takes only its static value.
bool data_dynamic(job& j, uint32_t S, uint32_t T, int32_t A, reloc_status* status) {
  bool shared = link_has(j.link, link_shared);
  // Contents that are not loaded are never seen by the dynamic loader, so they take their static
  // value.
  if (!(shared || j.table->elf.relocatable_executable) || !(j.section->attributes & sec_alloc))
    return false;
  switch (j.type) {
    case abs32:
    case rel32:
    case abs12:
    case abs32_noi:
    case rel32_noi:
      break;
    default:
      return false;
  }
  section_record* out = j.section->output_target;
  if (j.table->is_vxworks && out != nullptr && std::strcmp(out->section_name, ".tls_vars") == 0)
    return false;
  // The place and a locally bound target move together when the image is loaded, so their distance
  // is already final.
  if ((j.type == rel32 || j.type == rel32_noi) && binds_locally(j, true))
    return false;
  // An undefined weak symbol with non-default visibility cannot be supplied by another module, so
  // nothing is left for the loader to resolve.
  if (undefweak_hidden(j))
    return false;
  *j.unresolved = false;
  section_record* relocs = elf_section_data(j.section)->dynamic_relocs;
  if (relocs == nullptr) {
    *status = rs_not_supported;
    // True means that the word has been dealt with, even in failure; the caller returns `status`
    // and does not go on to write a static value.
    return true;
  }
  // The place may have moved if the section was edited, so the dynamic entry needs the mapped
  // offset, not the input's.
  int64_t mapped = elf_section_offset_in_output(j.output, j.link, j.section, j.offset());
  bool apply_static = false;
  uint32_t offset = 0, info = 0;
  int32_t addend = 0;
  if (mapped == -1 || mapped == -2) {
    // The place went with the bytes an editor removed or rewrites: an empty
    // entry keeps the counts.
    apply_static = mapped == -2;
  } else {
    offset = static_cast<uint32_t>(mapped) + section_address(j.section);
    elf_link_symbol* h = j.h != nullptr ? &j.h->elf : nullptr;
    // The entry names the symbol if it is in the dynamic symbol table, unless this is a symbolic
    // shared link that defines it itself. In that case, and for local symbols, a relative entry is
    // enough.
    if (h != nullptr && h->dynsym_index != -1 && (!(shared && link_has(j.link, link_symbolic)) || !h->def_by_object)) {
      info = static_cast<uint32_t>(h->dynsym_index) << 8 | j.type;
      // In a REL output the record carries no addend. The place is then left unwritten, so it
      // still holds the input's own.
      addend = A;
    } else {
      // The relative form fixes the target now and leaves the load address to the loader. The
      // Thumb bit has to go into the value, since the entry no longer names a symbol to take it
      // from.
      S += T;
      info = relative;
      addend = static_cast<int32_t>(static_cast<uint32_t>(A) + S);
      // With REL entries the loader reads its addend from the place, so the static value must be
      // written there as well.
      apply_static = j.table->use_rel;
      // Symbian's loader relocates against the section's own dynamic
      // symbol (or the text or data one standing in for it).
      if (j.table->is_symbian)
        info |= symbian_section_index(j) << 8;
    }
  }
  if (!arm_dynamic_reloc_append(j.table, j.output, relocs, offset, info, j.table->use_rel ? 0 : addend)) {
    *status = rs_not_supported;
    return true;
  }
  *status = apply_static ? generic(j, S, 0) : rs_ok;
  return true;
}

// R_ARM_GOT32 and R_ARM_GOT_PREL: the symbol's GOT slot, filled here unless
// a dynamic relocation fills it.
reloc_status got_slot(job& j, uint32_t S, uint32_t T) {
  section_record* got = j.table->got_sec;
  if (got == nullptr)
    return rs_not_supported;
  bool shared = link_has(j.link, link_shared);
  bool dynamic = j.table->elf.dynamic_sections_made;
  uint32_t offset;
  if (j.h != nullptr) {
    elf_link_symbol* h = &j.h->elf;
    OFL_ASSERT(h->got_use != -1);
    if (h->got_use == -1)
      return rs_not_supported;
    offset = static_cast<uint32_t>(h->got_use);
    // These are the cases where the link knows the slot's final value or no dynamic entry names
    // the symbol: no dynamic sections, an own definition outside a shared object, a symbol bound
    // locally, or a hidden undefined weak one. Otherwise the slot is left for a dynamic
    // relocation.
    if (!dynamic || (!shared && h->def_by_object) || (h->dynsym_index == -1 && !h->def_by_object) ||
        (shared && elf_binds_locally(h, j.link, false)) || undefweak_hidden(j)) {
      // Slot offsets are multiples of 4, so bit 0 is free to mark a slot as filled. Several
      // relocations may share a slot, and the mark keeps it from being written again.
      if (!(offset & 1)) {
        if (got->bytes != nullptr && (offset & ~1u) + 4 <= got->byte_size)
          j.output->target->data_write_32(S | T, got->bytes + offset);
        h->got_use |= 1;
      }
    } else {
      *j.unresolved = false;
    }
  } else {
    int32_t* offsets = local_got_offsets(j);
    OFL_ASSERT(offsets != nullptr && offsets[local_index(j)] != -1);
    if (offsets == nullptr || offsets[local_index(j)] == -1)
      return rs_not_supported;
    offset = static_cast<uint32_t>(offsets[local_index(j)]);
    // The same mark is kept in the local array. Here it also prevents a second dynamic relocation
    // for the slot, which would overrun the space counted for them.
    if (!(offset & 1)) {
      S += T;
      int32_t A = j.rel_addends() ? 0 : j.rel->addend;
      // A slot without a relocation to fill it holds its value (REL or not).
      if ((j.table->use_rel || !shared) && got->bytes != nullptr && offset + 4 <= got->byte_size)
        j.output->target->data_write_32(S, got->bytes + offset);
      // A shared object's slot holds an address that moves with the image, so it gets a relative
      // entry. For REL the value written above serves as the addend and the record's own is 0.
      if (shared) {
        OFL_ASSERT(j.table->got_rel_sec != nullptr);
        if (j.table->got_rel_sec != nullptr)
          arm_dynamic_reloc_append(j.table, j.output, j.table->got_rel_sec, section_address(got) + offset, relative,
                                   j.table->use_rel ? 0 : static_cast<int32_t>(static_cast<uint32_t>(A) + S));
      }
      offsets[local_index(j)] |= 1;
    }
  }
  // The filled mark must be stripped before the offset is used as a distance.
  offset &= ~1u;
  // GOT32 is measured from the start of the output section, so the GOT's place inside it counts.
  // GOT_PREL starts from the slot's full address instead.
  uint32_t v = offset + got->output_place;
  if (j.type == got_prel)
    v += got->output_target != nullptr ? got->output_target->run_address : 0;
  return generic(j, v, j.rel->addend);
}

// R_ARM_TLS_GD32, R_ARM_TLS_IE32 and R_ARM_TLS_LDM32: GOT slots of
// thread-local data, filled once; the place gets the slot's distance. A
// link without the GOT these need (Symbian has none) or with slots that
// were never counted cannot apply them: "unsupported relocation".
reloc_status tls_got(job& j, uint32_t S) {
  section_record* got = j.table->got_sec;
  if (got == nullptr)
    return rs_not_supported;
  bool shared = link_has(j.link, link_shared);
  bool dynamic = j.table->elf.dynamic_sections_made;
  section_record* got_rel = j.table->got_rel_sec;
  uint32_t tls_address = tls_base(j);
  // Writes one GOT word in the output's byte order; a slot that does not lie inside the GOT's
  // bytes is skipped.
  auto put = [&](uint32_t at, uint32_t value) {
    if (got->bytes != nullptr && at + 4 <= got->byte_size)
      j.output->target->data_write_32(value, got->bytes + at);
  };
  // Adds a dynamic relocation for a slot. A REL record has no room for the value, so it is stored
  // in the slot itself.
  auto add = [&](uint32_t at, uint32_t info, uint32_t value) {
    arm_dynamic_reloc_append(j.table, j.output, got_rel, section_address(got) + at, info,
                             j.table->use_rel ? 0 : static_cast<int32_t>(value));
    if (j.table->use_rel)
      put(at, value);
  };
  uint32_t offset;
  // Local-dynamic accesses share one slot pair for the whole link, kept in the table rather than
  // with a symbol.
  if (j.type == tls_ldm32) {
    OFL_ASSERT(j.table->tls_ldm_got != -1);
    if (j.table->tls_ldm_got == -1)
      return rs_not_supported;
    offset = static_cast<uint32_t>(j.table->tls_ldm_got);
    if (shared && got_rel == nullptr)
      return rs_not_supported;
    if (!(offset & 1)) {
      // A shared object learns its module number when it is loaded. An executable is always module
      // 1, so the number can be written now.
      if (shared)
        add(offset, tls_dtpmod32, 0);
      else
        put(offset, 1);
      j.table->tls_ldm_got |= 1;
    }
  } else {
    uint8_t kind;
    int32_t* mark;
    uint32_t index = 0;
    if (j.h != nullptr) {
      elf_link_symbol* h = &j.h->elf;
      mark = &h->got_use;
      kind = j.h->tls_kind;
      // `index` stays 0 unless the symbol has to be resolved at load time; a zero index below
      // means that this module's own definition is used.
      if (dynamic && h->dynsym_index != -1 && !(shared && elf_binds_locally(h, j.link, false))) {
        index = static_cast<uint32_t>(h->dynsym_index);
        *j.unresolved = false;
      }
    } else {
      int32_t* offsets = local_got_offsets(j);
      auto* arm_data = static_cast<arm_file_data*>(elf_data(j.input));
      if (offsets == nullptr || arm_data->local_tls_kinds == nullptr)
        return rs_not_supported;
      mark = &offsets[local_index(j)];
      kind = arm_data->local_tls_kinds[local_index(j)];
    }
    if (kind == 0 || *mark == -1)
      return rs_not_supported;
    offset = static_cast<uint32_t>(*mark);
    if (!(offset & 1)) {
      // Dynamic entries are needed when another module may supply the symbol or when this module's
      // own number is unknown until load. A hidden undefined weak symbol needs neither.
      bool relocs = (index != 0 || shared) && !undefweak_hidden(j);
      if (relocs && got_rel == nullptr)
        return rs_not_supported;
      uint32_t at = offset;
      // Bit 2 of `kind` asks for a general-dynamic pair, the module number followed by the offset
      // in that module's block. Bit 4 asks for a single word with the offset from the thread
      // pointer. A symbol may have both.
      if (kind & 2) {
        if (relocs) {
          add(at, index << 8 | tls_dtpmod32, 0);
          // For an own definition the offset in the block is known now, and only the module number
          // is left to the loader.
          if (index == 0)
            put(at + 4, S - tls_address);
          else
            add(at + 4, index << 8 | tls_dtpoff32, 0);
        } else {
          put(at, 1);
          put(at + 4, S - tls_address);
        }
        // The thread-pointer word follows the pair when both exist; the allocation of the slots
        // must use the same layout.
        at += 8;
      }
      if (kind & 4) {
        if (relocs)
          add(at, index << 8 | tls_tpoff32, index == 0 ? S - tls_address : 0);
        else
          put(at, S + tls_offset(j));
      }
      *mark |= 1;
    }
    offset &= ~1u;
    // With both kinds and a slot at 0x20, the pair takes 0x20 and 0x24, and an IE32 access is
    // moved to 0x28.
    if (j.type == tls_ie32 && (kind & 2))
      offset += 8;
  }
  offset &= ~1u;
  // The place receives the distance to the slot, not the slot's contents, whichever branch above
  // chose it.
  return generic(j, section_address(got) + offset - j.pc(), j.rel->addend);
}

reloc_status relocate(job& j) {
  const reloc_howto* howto = j.howto;
  // The LDR group type patches a whole instruction, so a size code of 0 in its howto must not
  // reduce the check to one byte.
  uint32_t bytes = howto->size_code == 0 && j.type == ldr_pc_g0 ? 4 : field_bytes(howto);
  // The three excepted types neither read nor write the place, so their offset need not lie inside
  // the section.
  if (j.type != none && j.type != gnu_vtentry && j.type != gnu_vtinherit && !place_fits(j.section, j.offset(), bytes))
    return rs_out_of_range;
  uint32_t S = j.value;
  // Kept apart from S because some types add the Thumb bit and others, such as the two NOI ones,
  // must not.
  uint32_t T = j.thumb_target() ? 1 : 0;
  switch (j.type) {
    case none:
      *j.unresolved = false;
      return rs_ok;
    case pc24:
    case xpc25:
    case plt32:
    case call:
    case jump24:
      return arm_branch(j);
    case abs32:
    case rel32:
    case abs32_noi:
    case rel32_noi:
    case prel31:
    case abs12: {
      // Outside VxWorks this is the 12-bit offset of a load or store. The sum has to lie in 0 to
      // 0xfff; a negative one wraps to a large unsigned value and fails the same test.
      if (j.type == abs12 && !j.table->is_vxworks) {
        uint32_t word = j.read32();
        int32_t a = j.rel_addends() ? static_cast<int32_t>(word & 0xfff) : j.rel->addend;
        uint32_t v = S + static_cast<uint32_t>(a);
        if (v > 0xfff)
          return rs_overflow;
        j.write32((word & 0xfffff000) | v);
        return rs_ok;
      }
      uint32_t word = j.read32();
      int32_t A = j.rel_addends() ? addend_by_mask(word, howto->source_mask) : j.rel->addend;
      // Bit 31 of the word does not belong to the field, so the addend's sign is bit 30.
      if (j.type == prel31 && j.rel_addends())
        A = sign_extend(word, 31);
      if (j.has_plt() && (j.type == abs12 || j.type == prel31)) {
        OFL_ASSERT(!binds_locally(j, true));
        *j.unresolved = false;
        return generic(j, j.plt_address(), j.rel->addend);
      }
      reloc_status dynamic_status;
      // This comes before the static write because a dynamic relocation may need the place left
      // with its old addend.
      if (data_dynamic(j, S, T, A, &dynamic_status))
        return dynamic_status;
      uint32_t P = j.pc();
      uint32_t UA = static_cast<uint32_t>(A);
      switch (j.type) {
        case abs32:
          word = (S + UA) | T;
          break;
        case rel32:
          // The Thumb bit is set in the target address before P is subtracted, so that adding P
          // back at run time gives the odd address.
          word = ((S + UA) | T) - P;
          break;
        case abs32_noi:
          word = S + UA;
          break;
        case rel32_noi:
          word = S - P + UA;
          break;
        case prel31: {
          uint32_t v = S - P + UA;
          // A value fits 31 signed bits when bits 30 and 31 agree: 0xfffffff0 passes and
          // 0x40000000 does not. An undefined weak symbol is exempt, since its address 0 may be
          // out of reach of the place.
          if (!j.undefined_weak() && ((v >> 30) & 1) != ((v >> 31) & 1))
            return rs_overflow;
          // Bit 31 of the old word is not part of the offset and is kept.
          word = (word & 0x80000000) | (v & 0x7fffffff) | T;
          break;
        }
        default:
          break;
      }
      j.write32(word);
      return rs_ok;
    }
    case abs16:
    case abs8: {
      int32_t A = j.rel_addends() ? addend_by_mask(j.type == abs16 ? j.read16() : *j.place(), howto->source_mask)
                                  : j.rel->addend;
      int32_t v = static_cast<int32_t>(S + static_cast<uint32_t>(A));
      if (j.type == abs16) {
        // Signed and unsigned readings of the field are both accepted: -1 and 0xffff store the
        // same bits, while 0x10000 and -0x8001 fail. The 8-bit case below follows the same rule.
        if (v < -0x8000 || v > 0xffff)
          return rs_overflow;
        j.write16(static_cast<uint32_t>(v));
      } else {
        if (v < -128 || v > 255)
          return rs_overflow;
        *j.place() = static_cast<uint8_t>(v);
      }
      return rs_ok;
    }
    case thm_abs5: {
      // The five bits go into the immediate field (bits 6-10) of the Thumb
      // load or store, scaled as the instruction scales them (word accesses).
      uint32_t half = j.read16();
      // The shift by 4 takes the field down from bit 6 and scales it by 4 in one step.
      int32_t A = j.rel_addends() ? static_cast<int32_t>((half & 0x7c0) >> 4) : j.rel->addend;
      uint32_t v = S + static_cast<uint32_t>(A);
      // 0x7c is 31 words, the largest five-bit count. A value of 0x14 shifted left by 4 gives
      // 0x140, which is 5 in bits 6 to 10.
      if (v > 0x7c || (v & 3) != 0)
        return rs_overflow;
      j.write16((half & 0xf83f) | (v << 4));
      return rs_ok;
    }
    case thm_call:
    case thm_xpc22:
    case thm_jump24:
      // The first check used the size in the howto. The branch code reads two halfwords whatever
      // that size says, so four bytes are checked here.
      if (!place_fits(j.section, j.offset(), 4))
        return rs_out_of_range;
      return thumb_branch(j);
    case thm_jump19:
      if (!place_fits(j.section, j.offset(), 4))
        return rs_out_of_range;
      return thumb_jump19(j);
    case thm_jump6:
    case thm_jump11:
    case thm_jump8:
      return thumb_short_branch(j);
    case thm_pc8: {
      uint32_t half = j.read16();
      int32_t A = j.rel_addends() ? static_cast<int32_t>((half & 0xff) << 2) : j.rel->addend;
      int32_t v = static_cast<int32_t>(S - j.pc() + static_cast<uint32_t>(A));
      uint32_t abs = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
      j.write16((half & 0xff00) | ((abs & 0x3fc) >> 2));
      return rs_ok;
    }
    case thm_alu_prel_11_0:
    case thm_pc12: {
      if (!place_fits(j.section, j.offset(), 4))
        return rs_out_of_range;
      uint32_t insn = thumb32_of(j);
      int32_t A;
      if (!j.rel_addends()) {
        A = j.rel->addend;
      } else if (j.type == thm_alu_prel_11_0) {
        uint32_t imm = ((insn >> 15) & 0x800) | ((insn >> 4) & 0x700) | (insn & 0xff);
        // The operation bits are zero for the adding form and non-zero for the subtracting one, so
        // they give the addend's sign.
        A = (insn & 0x00f00000) ? -static_cast<int32_t>(imm) : static_cast<int32_t>(imm);
      } else {
        A = (insn & 0x800000) ? static_cast<int32_t>(insn & 0xfff) : -static_cast<int32_t>(insn & 0xfff);
      }
      int32_t v = static_cast<int32_t>(S - j.pc() + static_cast<uint32_t>(A));
      uint32_t abs = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
      // The instruction holds a 12-bit magnitude, with the sign in its operation or direction bit.
      // Distances from -0xfff to 0xfff therefore fit.
      if (abs > 0xfff)
        return rs_overflow;
      if (j.type == thm_alu_prel_11_0)
        insn = (insn & 0xfb0f8f00) | (abs & 0xff) | (abs & 0x700) << 4 | (abs & 0x800) << 15 | (v < 0 ? 0xa00000u : 0);
      else
        insn = (insn & 0xff7ff000) | abs | (v >= 0 ? 0x800000u : 0);
      put_thumb32(j, insn);
      return rs_ok;
    }
    case gotoff32:
    case base_prel: {
      // The offsets are measured from the GOT, so without one there is no base to use.
      if (j.table->got_sec == nullptr) {
        OFL_ASSERT(j.type != gotoff32);
        return rs_not_supported;
      }
      uint32_t got = j.table->got_sec->output_target != nullptr ? j.table->got_sec->output_target->run_address : 0;
      // The value is the GOT's base and S plays no part in it, so an unresolved symbol does no
      // harm.
      if (j.type == base_prel)
        *j.unresolved = false;
      uint32_t v = j.type == gotoff32 ? S + T - got : got;
      // The generic relocation adds a REL addend from the place itself.
      return generic(j, v, j.rel->addend);
    }
    case v4bx:
      return bx_fix(j);
    case movw_abs_nc:
    case movt_abs:
    case movw_prel_nc:
    case movt_prel:
    case 84:
    case 85:
    case 86:
      return movw_movt(j, false);
    case thm_movw_abs_nc:
    case thm_movt_abs:
    case thm_movw_prel_nc:
    case thm_movt_prel:
    case 87:
    case 88:
    case 89:
      if (!place_fits(j.section, j.offset(), 4))
        return rs_out_of_range;
      return movw_movt(j, true);
    case 57:
    case 58:
    case 59:
    case 60:
    case 61:
    case 70:
    case 71:
    case 72:
    case 73:
    case 74:
      return alu_group(j);
    case ldr_pc_g0:
    case 62:
    case 63:
    case 75:
    case 76:
    case 77: {
      // The numbers run G0, G1, G2 within each range, but the place-relative G0 has its own
      // number, ldr_pc_g0, apart from 62 and 63.
      int group = j.type == ldr_pc_g0 || j.type == 75 ? 0 : j.type == 62 || j.type == 76 ? 1 : 2;
      return load_group(j, group, 0);
    }
    case 64:
    case 65:
    case 66:
    case 78:
    case 79:
    case 80:
      return load_group(j, static_cast<int>((j.type - (j.type >= 78 ? 78 : 64))), 1);
    case 67:
    case 68:
    case 69:
    case 81:
    case 82:
    case 83:
      return load_group(j, static_cast<int>((j.type - (j.type >= 81 ? 81 : 67))), 2);
    case gnu_vtentry:
    case gnu_vtinherit:
      return rs_ok;
    case tls_ldo32:
      // An offset inside this module's thread-local block, to be added to the block's address at
      // run time. It is 0 if the link has no such block.
      return generic(j, j.table->elf.tls_section != nullptr ? S - tls_base(j) : 0, j.rel->addend);
    case got_brel:
    case got_prel:
      return got_slot(j, S, T);
    case tls_gd32:
    case tls_ie32:
    case tls_ldm32:
      return tls_got(j, S);
    case tls_le32: {
      // A shared object cannot know its offset from the thread pointer: the
      // place is left alone and the link told, so that it fails rather than
      // write a wrong access.
      if (link_has(j.link, link_shared)) {
        *j.message = ofl_msg("R_ARM_TLS_LE32 relocation not permitted in shared object");
        return rs_dangerous;
      }
      return generic(j, S + tls_offset(j), j.rel->addend);
    }
    case 32:
    case 33:
    case 34:
      // Obsolete types with no defined instruction field: the word is left
      // as it stands rather than replaced by the value.
      return rs_not_supported;
    default:
      // GOT slots, thread-local GOT entries and the dynamic-only types need
      // the dynamic sections, which a static link does not make.
      return rs_not_supported;
  }
}

}  // namespace

// Splits a value into the 8-bit chunks that a sequence of ARM ADD or SUB instructions can hold,
// from the top down, and returns the encoded immediate for chunk `n`. `residual` receives what is
// left after chunks 0 to n. It is written through unchecked, so it must not be null.
uint32_t arm_group_reloc_residual(uint32_t value, int n, uint32_t* residual) {
  uint32_t encoded = 0;
  // The earlier chunks have to be removed again on each call. For 0x12345, group 0 takes 0x12000
  // and leaves 0x345, group 1 takes 0x344 and leaves 1, and group 2 takes 1.
  for (int current = 0; current <= n; ++current) {
    encoded = 0;
    // Once nothing is left, the further groups encode 0, so their instructions add nothing.
    if (value == 0)
      continue;
    // An ARM immediate rotates by an even count, so the highest set bit is searched for in pairs.
    int position = 30;
    while (position > 0 && ((value >> position) & 3) == 0) position -= 2;
    // The chunk's top pair sits at the found position, and the shift cannot go below 0 for small
    // values. For 0x12345 the position is 16 and the shift is 10.
    int shift = position - 6 > 0 ? position - 6 : 0;
    uint32_t chunk = value & (0xffu << shift);
    encoded = chunk >> shift;
    // Shifting left by `shift` is rotating right by 32 - shift, stored halved. A shift of 10 gives
    // a count of 11, so 0x12000 is encoded as 0xb48.
    if (shift > 0)
      encoded |= static_cast<uint32_t>((32 - shift) / 2) << 8;
    value &= ~chunk;
  }
  *residual = value;
  return encoded;
}

void arm_code_word_store(const arm_link_table* table, ofl_descriptor* output, uint32_t value, uint8_t* place) {
  // The output's byte order is recognised by its read function being the one of the little-endian
  // ARM vector.
  bool little = output->target->data_read_u32 == elf32_littlearm_vector.data_read_u32;
  // Code is stored in the output's own data order, or in the opposite one when be8_code is set. A
  // big-endian output with be8_code thus gets little-endian instructions.
  if (little == table->be8_code)
    put_be32(value, place);
  else
    put_le32(value, place);
}

// The halfword counterpart of arm_code_word_store, choosing the byte order by the same comparison.
void arm_code_half_store(const arm_link_table* table, ofl_descriptor* output, uint32_t value, uint8_t* place) {
  bool little = output->target->data_read_u32 == elf32_littlearm_vector.data_read_u32;
  if (little == table->be8_code)
    put_be16(value, place);
  else
    put_le16(value, place);
}

reloc_status elf32_arm_final_link_relocate(const reloc_howto* howto, ofl_descriptor* input, ofl_descriptor* output,
                                           section_record* section, uint8_t* contents, const elf_internal_rela* rel,
                                           uint32_t value, link_context* link, section_record* sym_section,
                                           const char* name, uint8_t sym_type, arm_link_symbol* h, bool* unresolved,
                                           const char** message) {
  OFL_ASSERT(input->private_data != nullptr && elf_data(input)->object_id == elf_object_id_arm);
  arm_link_table* table = arm_link_table_of(link);
  if (table == nullptr)
    return rs_not_supported;
  if (output != nullptr && output->entry_address != 0 && elf_is_elf_descriptor(output) &&
      output->private_data != nullptr)
    elf_data(output)->header.flags |= 0x2;
  // The type is mapped first, and the howto of the mapped type replaces the caller's, so that
  // masks and type agree. The caller's howto stays only when the mapped type has none.
  uint32_t type = arm_map_reloc_type(table, rel->info & 0xff);
  const reloc_howto* mapped = elf32_arm_howto_of_type(type);
  if (mapped != nullptr)
    howto = mapped;
  if (howto == nullptr)
    return rs_not_supported;
  // These two stand in for pointers that the caller left out, so the code above can write through
  // both without testing them.
  bool scratch = false;
  const char* no_message = nullptr;
  job j{howto,
        input,
        output,
        section,
        contents,
        rel,
        type,
        value,
        link,
        table,
        sym_section,
        name,
        sym_type,
        h,
        unresolved != nullptr ? unresolved : &scratch,
        message != nullptr ? message : &no_message};
  return relocate(j);
}

namespace {


// A discarded section is marked by having the absolute section as its output. Merged sections are
// excepted, because their data lives on elsewhere in the output.
bool is_discarded_section(section_record* s) {
  if (s == nullptr || s == &ofl_abs_section || s->output_target != &ofl_abs_section)
    return false;
  return !(s->attributes & sec_merge);
}

bool is_tls_type(uint32_t type) {
  // The range test relies on the types from tls_gd32 to tls_le32 being numbered consecutively.
  return type == tls_dtpmod32 || type == tls_dtpoff32 || type == tls_tpoff32 || (type >= tls_gd32 && type <= tls_le32);
}

// A relocatable link moves the addends of section symbols by the section's
// place in its output section.
void adjust_relocatable(const job& j, uint32_t shift) {
  uint8_t* place = j.place();
  ofl_descriptor* d = j.input;
  const reloc_howto* howto = j.howto;
  // The Thumb pair holds its offset as two 11-bit halves, which are joined to a byte count, moved
  // and split again. The upper bits of both halfwords stay as they were.
  if (j.type == thm_call || j.type == thm_jump24) {
    uint32_t hw1 = d->target->data_read_u16(place), hw2 = d->target->data_read_u16(place + 2);
    uint32_t v = ((hw1 & 0x7ff) << 12 | (hw2 & 0x7ff) << 1) + shift;
    d->target->data_write_16((hw1 & 0xf800) | ((v >> 12) & 0x7ff), place);
    d->target->data_write_16((hw2 & 0xf800) | ((v >> 1) & 0x7ff), place + 2);
    return;
  }
  uint32_t bytes = field_bytes(howto);
  uint32_t field = bytes == 4 ? d->target->data_read_u32(place) : bytes == 2 ? d->target->data_read_u16(place) : *place;
  uint32_t v = field & howto->dest_mask;
  // ARM branch fields count words, so the field is scaled to bytes before adding. With both shifts
  // 2, a field of 0xfffffe moved by 0x100 becomes 0x40000f8 and then 0x3e after masking, which is
  // -8 + 0x100 in words.
  if (j.type == pc24 || j.type == plt32 || j.type == call || j.type == jump24)
    v = ((v << howto->size_code) + shift) >> howto->shift_right;
  else
    v += shift;
  field = (field & ~howto->dest_mask) | (v & howto->dest_mask);
  if (bytes == 4)
    d->target->data_write_32(field, place);
  else if (bytes == 2)
    d->target->data_write_16(field, place);
  else
    *place = static_cast<uint8_t>(field);
}

bool in_merged_section(const section_record* s) {
  return s != nullptr && s->format_private != nullptr &&
         elf_section_data(const_cast<section_record*>(s))->data_kind == section_data_merge;
}

// A REL relocation against the section symbol of a merged section keeps its
// addend in the place: the addend is read, moved to where its datum went,
// and written back. False (after the message) for a field whose addend
// cannot be read back whole.
bool move_merged_addend(ofl_descriptor* output, ofl_descriptor* input, section_record* section, uint8_t* contents,
                        elf_internal_rela* rel, uint32_t type, const reloc_howto* howto, elf_internal_symbol* sym,
                        section_record* sym_section) {
  uint32_t mask = howto->source_mask;
  // An ordinary field is accepted only if it is unshifted and its mask is one run of ones from bit
  // 0. 0xfff passes, since 0xfff & 0x1000 is 0, while 0xff0 fails. The MOVW and MOVT pairs are let
  // through because they are decoded separately below.
  if (type < movw_abs_nc && (howto->shift_right != 0 || (mask & (mask + 1)) != 0)) {
    ofl_current_error_reporter()(ofl_msg("%B(%A+0x%lx): %s relocation against SEC_MERGE section"), input, section,
                                 static_cast<unsigned long>(rel->offset), howto->howto_name);
    return false;
  }
  bool thumb_pair = type == thm_movw_abs_nc || type == thm_movt_abs;
  bool arm_pair = type == movw_abs_nc || type == movt_abs;
  uint32_t bytes = thumb_pair || arm_pair ? 4 : field_bytes(howto);
  if (!place_fits(section, rel->offset, bytes))
    return true;  // the relocation itself reports the place
  uint8_t* place = contents + rel->offset;
  const target_vector* t = input->target;
  int32_t addend;
  if (arm_pair) {
    uint32_t insn = t->data_read_u32(place);
    // The cast to int16_t extends the sign of the 16-bit immediate, matching how movw_movt reads
    // it later.
    addend = static_cast<int16_t>(((insn >> 4) & 0xf000) | (insn & 0xfff));
  } else if (thumb_pair) {
    uint32_t hw1 = t->data_read_u16(place), hw2 = t->data_read_u16(place + 2);
    addend = static_cast<int16_t>((hw1 & 0xf) << 12 | ((hw1 >> 10) & 1) << 11 | ((hw2 >> 12) & 7) << 8 | (hw2 & 0xff));
  } else {
    uint32_t field = bytes == 4 ? t->data_read_u32(place) : bytes == 2 ? t->data_read_u16(place) : *place;
    addend = addend_by_mask(field, mask);
  }
  // A temporary record carries the addend, because in a REL input it lives in the place and `rel`
  // must stay as it is. `slot` likewise keeps the caller's section pointer unchanged.
  elf_internal_rela moved{rel->offset, rel->info, addend};
  section_record* slot = sym_section;
  elf_relocatable_symbol_value(output, sym, &slot, &moved);
  auto a = static_cast<uint32_t>(moved.addend);
  if (arm_pair) {
    // The word is read again and merged through the mask, so the opcode and registers survive. The
    // later relocation then finds the moved addend where it expects a REL addend.
    uint32_t insn = t->data_read_u32(place);
    t->data_write_32((insn & 0xfff0f000) | (a & 0xf000) << 4 | (a & 0xfff), place);
  } else if (thumb_pair) {
    uint32_t hw1 = t->data_read_u16(place), hw2 = t->data_read_u16(place + 2);
    t->data_write_16((hw1 & 0xfbf0) | ((a >> 12) & 0xf) | ((a >> 11) & 1) << 10, place);
    t->data_write_16((hw2 & 0x8f00) | ((a >> 8) & 7) << 12 | (a & 0xff), place + 2);
  } else {
    uint32_t field = bytes == 4 ? t->data_read_u32(place) : bytes == 2 ? t->data_read_u16(place) : *place;
    field = (field & ~mask) | (a & mask);
    if (bytes == 4)
      t->data_write_32(field, place);
    else if (bytes == 2)
      t->data_write_16(field, place);
    else
      *place = static_cast<uint8_t>(field);
  }
  return true;
}

}  // namespace

// Resolves the symbol of each relocation, deals with discarded sections and relocatable links,
// applies the rest and passes failures to the link's callbacks. Returns 0 when the link must stop.
// A return of 1 means that the loop ran to its end, possibly with problems that the callbacks
// reported and chose to go on from.
int elf32_arm_section_relocs_apply(ofl_descriptor* output, link_context* link, ofl_descriptor* input,
                                   section_record* section, uint8_t* contents, elf_internal_rela* relocs,
                                   elf_internal_symbol* local_symbols, section_record** local_sections) {
  arm_link_table* table = arm_link_table_of(link);
  if (table == nullptr)
    return 0;
  elf_file_data* data = elf_data(input);
  elf_section_header* symtab = &data->symtab_hdr;
  // A zero entry size would divide by zero, so it counts as an empty table; a relocation naming a
  // symbol in it then stays without one.
  uint32_t symbol_total = symtab->entsize != 0 ? symtab->size / symtab->entsize : 0;
  // The header's count of locals is capped at the number of symbols, so that the first branch
  // below takes only indexes inside the table.
  uint32_t locals = symtab->info < symbol_total ? symtab->info : symbol_total;
  bool relocatable = link_is_relocatable(link);
  auto report = ofl_current_error_reporter();
  for (uint32_t i = 0; i < section->reloc_total; ++i) {
    elf_internal_rela* rel = &relocs[i];
    uint32_t type = arm_map_reloc_type(table, rel->info & 0xff);
    if (type == gnu_vtentry || type == gnu_vtinherit)
      continue;
    // May be null for an unknown type. This is tested only after the symbol has been resolved, so
    // code in between has to allow for it.
    const reloc_howto* howto = elf32_arm_howto_of_type(type);
    uint32_t index = rel->info >> 8;
    uint32_t S = 0;
    section_record* sym_section = nullptr;
    const char* name = nullptr;
    uint8_t sym_type = 0;
    arm_link_symbol* h = nullptr;
    bool unresolved = false;
    elf_internal_symbol* sym = nullptr;
    if (index < locals) {
      sym = local_symbols != nullptr ? &local_symbols[index] : nullptr;
      sym_section = local_sections != nullptr ? local_sections[index] : nullptr;
      if (sym != nullptr) {
        sym_type = sym->info & 0xf;
        name = elf_symbol_name_of(input, symtab, sym, sym_section);
        // A local symbol in the undefined section is reported unless it is weak (binding 2), has
        // no type, or the relocation does not use its value.
        if (sym_type != 0 && type != arm_reloc::v4bx && type != none && sym_section == &ofl_und_section &&
            (sym->info >> 4) != 2) {
          if (link->callbacks.on_undefined != nullptr &&
              !link->callbacks.on_undefined(link, name, input, section, rel->offset, true))
            return 0;
        }
        S = sym_section != nullptr && sym_section != &ofl_abs_section ? section_address(sym_section) + sym->value
                                                                      : sym->value;
        // Data in merged sections moves piece by piece, so the section's address alone is not
        // enough. RELA inputs get a new value and addend from the symbol code; REL inputs keep the
        // addend in the contents, so it is rewritten there before the relocation reads it.
        if (!relocatable && in_merged_section(sym_section) && howto != nullptr) {
          if (section->state_bits & sec_state_rela) {
            S = elf_relocatable_symbol_value(output, sym, &sym_section, rel);
          } else if (sym_type == stt_section &&
                     !move_merged_addend(output, input, section, contents, rel, type, howto, sym, sym_section)) {
            return 0;
          }
        }
      }
    } else if (index < symbol_total) {
      elf_link_symbol** links = data->symbol_links;
      // The link table holds only globals, so the index is reduced by the number of locals.
      // Following the links reaches the symbol that finally stands for the name.
      elf_link_symbol* e = links != nullptr ? arm_follow_links(links[index - locals]) : nullptr;
      if (e == nullptr) {
        ofl_set_error(fault_bad_argument);
        return 0;
      }
      // The cast relies on `elf` being the first member of arm_link_symbol.
      h = reinterpret_cast<arm_link_symbol*>(e);
      name = e->root.header.key;
      sym_type = e->elf_type;
      if (e->root.state == ls_defined || e->root.state == ls_def_weak) {
        sym_section = e->root.u.def.section;
        if (sym_section == nullptr || sym_section->output_target == nullptr) {
          // This is not yet an error: the relocation may still be served by a PLT entry or a
          // dynamic relocation, which clears the flag.
          unresolved = true;
        } else {
          S = e->root.u.def.value + section_address(sym_section);
        }
      } else if (e->root.state == ls_undefined && !relocatable &&
                 !(link->unresolved_in_objects == unresolved_ignore && elf_visibility(e) == vis_default)) {
        // A symbol with non-default visibility must be defined within this link, so its absence is
        // fatal whatever the policy for unresolved symbols is. Undefined weak symbols do not come
        // here and keep the value 0.
        bool fatal = link->unresolved_in_objects == unresolved_error || elf_visibility(e) != vis_default;
        if (link->callbacks.on_undefined != nullptr &&
            !link->callbacks.on_undefined(link, name, input, section, rel->offset, fatal))
          return 0;
      }
    }
    if (howto == nullptr) {
      if (link->callbacks.on_reloc_dangerous != nullptr &&
          !link->callbacks.on_reloc_dangerous(link, ofl_msg("unsupported relocation"), input, section, rel->offset))
        return 0;
      continue;
    }
    // The symbol's data is gone from the output, so the field is cleared and the record becomes
    // type 0, R_ARM_NONE, with no addend. It keeps its symbol index and its position in the list.
    if (is_discarded_section(sym_section)) {
      if (place_fits(section, rel->offset, field_bytes(howto)))
        _ofl_clear_contents(howto, input, contents + rel->offset);
      rel->info = rel->info & ~0xffu;
      rel->addend = 0;
      continue;
    }
    // Built for the relocatable case just below; the final relocation makes its own job. Its
    // message pointer is null, so it must not be passed to relocate.
    job j{howto, input, output,      section, contents, rel, type,        S,
          link,  table, sym_section, name,    sym_type, h,   &unresolved, nullptr};
    if (relocatable) {
      // Only section symbols need this. Their input section now starts further inside the output
      // section, so the addend grows by that place, in the record for RELA and in the contents for
      // REL. Other relocations pass through unchanged.
      if (sym != nullptr && (sym->info & 0xf) == stt_section && sym_section != nullptr) {
        if (!j.rel_addends())
          rel->addend += static_cast<int32_t>(sym_section->output_place);
        else if (place_fits(section, rel->offset, type == thm_call || type == thm_jump24 ? 4 : field_bytes(howto)))
          adjust_relocatable(j, sym_section->output_place);
      }
      continue;
    }
    if (type != none && (h == nullptr || h->elf.root.state == ls_defined || h->elf.root.state == ls_def_weak) &&
        name != nullptr && (sym != nullptr || h != nullptr)) {
      bool tls_symbol = sym_type == stt_tls;
      // A mismatch between type and symbol is reported, but the relocation is still applied.
      // Undefined symbols were left out above, as their type may not be known.
      if (is_tls_type(type) != tls_symbol)
        report(tls_symbol ? ofl_msg("%B(%A+0x%lx): %s used with TLS symbol %s")
                          : ofl_msg("%B(%A+0x%lx): %s used with non-TLS symbol %s"),
               input, section, static_cast<unsigned long>(rel->offset), howto->howto_name, name);
    }
    const char* message = nullptr;
    reloc_status status = elf32_arm_final_link_relocate(howto, input, output, section, contents, rel, S, link,
                                                        sym_section, name, sym_type, h, &unresolved, &message);
    // Tested before the status, because a symbol without an output section may have been relocated
    // with S = 0 and still returned rs_ok.
    if (unresolved) {
      report(ofl_msg("%B(%A+0x%lx): unresolvable %s relocation against symbol `%s'"), input, section,
             static_cast<unsigned long>(rel->offset), howto->howto_name, name != nullptr ? name : "");
      // The caller's failure message reads the error: name the cause.
      ofl_set_error(fault_bad_argument);
      return 0;
    }
    if (status == rs_ok)
      continue;
    // Stays true when no callback is installed, so the loop then goes on to the next relocation.
    bool go_on = true;
    if (status == rs_overflow) {
      // An overflow against an undefined symbol is not reported again: the missing symbol was
      // dealt with while it was being resolved, and its value of 0 is the likely cause.
      if (!(h != nullptr && h->elf.root.state == ls_undefined) && link->callbacks.on_reloc_overflow != nullptr)
        go_on = link->callbacks.on_reloc_overflow(link, h != nullptr ? &h->elf.root : nullptr, name, howto->howto_name,
                                                  0, input, section, rel->offset);
    } else if (status == rs_undefined) {
      if (link->callbacks.on_undefined != nullptr)
        go_on = link->callbacks.on_undefined(link, name, input, section, rel->offset, true);
    } else {
      // The message is used only with rs_dangerous, and may be null even then if its text could
      // not be allocated.
      const char* text = status == rs_out_of_range                      ? ofl_msg("out of range")
                         : status == rs_not_supported                   ? ofl_msg("unsupported relocation")
                         : status == rs_dangerous && message != nullptr ? message
                                                                        : ofl_msg("unknown error");
      if (link->callbacks.on_reloc_dangerous != nullptr)
        go_on = link->callbacks.on_reloc_dangerous(link, text, input, section, rel->offset);
    }
    if (!go_on)
      return 0;
  }
  return 1;
}
