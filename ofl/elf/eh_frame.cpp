// Exception frames of a link: parsing and editing the ".eh_frame" sections
// of the inputs. Every length, LEB128 number, augmentation and pointer field
// is read within its entry and its section; data this editor does not
// understand leaves the section unedited (copied as it is) and gives up the
// header's search table, it never fails the link.
#include "ofl/elf/eh_frame.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ofl/elf/final_link.h"
#include "ofl/elf/linktable.h"
#include "ofl/errors.h"
#include "ofl/link.h"
#include "ofl/support.h"
#include "utility/slot_table.h"

namespace {

// Walks the chain of indirect and warning symbols to the symbol that finally stands for the name.
// The step limit ends a walk through a chain that loops back on itself. A null link in the chain
// comes back as null, so callers must test the result.
elf_link_symbol* followed(elf_link_symbol* h) {
  for (uint32_t steps = 0;
       h != nullptr && (h->root.state == ls_indirect || h->root.state == ls_warning) && steps < 1000000; ++steps)
    h = reinterpret_cast<elf_link_symbol*>(h->root.u.indirect.target);
  return h;
}

const elf_backend_record* back_end(ofl_descriptor* descriptor) { return elf_backend_of(descriptor); }

// The back end's hook decides when there is one; otherwise the ELF class does. elf_eh_frame_scan
// treats a result of 0 as a section it does not understand.
uint32_t address_size_of(ofl_descriptor* descriptor, section_record* s) {
  const elf_backend_record* be = back_end(descriptor);
  return be->be_eh_frame_address_size != nullptr ? be->be_eh_frame_address_size(descriptor, s)
                                                 : elf_eh_frame_default_address_size(descriptor, s);
}

bool can_make_relative(ofl_descriptor* descriptor, link_context* link, section_record* s) {
  const elf_backend_record* be = back_end(descriptor);
  return be->be_eh_frame_can_make_relative != nullptr ? be->be_eh_frame_can_make_relative(descriptor, link, s)
                                                      : elf_eh_frame_default_can_make_relative(descriptor, link, s);
}

bool can_make_lsda_relative(ofl_descriptor* descriptor, link_context* link, section_record* s) {
  const elf_backend_record* be = back_end(descriptor);
  return be->be_eh_frame_can_make_lsda_relative != nullptr
             ? be->be_eh_frame_can_make_lsda_relative(descriptor, link, s)
             : elf_eh_frame_default_can_make_relative(descriptor, link, s);
}

bool producing_shared(link_context* link) { return link_has(link, link_shared); }

uint32_t elf_eh_frame_cie_hash(const void* element) { return static_cast<const eh_frame_cie_record*>(element)->hash; }
int elf_eh_frame_cie_equal(const void* entry, const void* element) {
  return elf_eh_frame_cie_equal_records(static_cast<const eh_frame_cie_record*>(entry),
                                        static_cast<const eh_frame_cie_record*>(element));
}

// The parse of one section: the bytes, the relocations kept in step.
struct parser {
  ofl_descriptor* input;
  link_context* link;
  section_record* section;
  elf_reloc_cursor* cursor;
  const uint8_t* bytes;
  uint32_t size;
  uint32_t address_size;

  // Offsets are measured from the section's start, the same base as the relocations' offset
  // fields, so the two can be compared directly.
  uint32_t at(const uint8_t* p) const { return static_cast<uint32_t>(p - bytes); }

  static bool real(const elf_internal_rela* r) { return (r->info & 0xff) != 0; }

  // Whether a relocation (of a type other than 0) lies below offset x.
  bool reloc_before(uint32_t x) const {
    // Looks ahead from the cursor without moving it, so relocations already passed are not seen.
    // The parser calls this after reading fields it takes as constants: a pending relocation below
    // that point means that the bytes just read are not their final value.
    for (const elf_internal_rela* r = cursor->current; r != nullptr && r < cursor->end && r->offset < x; ++r)
      if (real(r))
        return true;
    return false;
  }
  void skip_relocs_below(uint32_t x) {
    while (cursor->current != nullptr && cursor->current < cursor->end && cursor->current->offset < x)
      ++cursor->current;
  }
  bool reloc_at(uint32_t x) {
    // The cursor only moves forward, so questions must be asked in rising offset order, and the
    // relocations must be sorted by offset. Asking about an earlier place after a later one would
    // miss its relocation.
    skip_relocs_below(x);
    return cursor->current != nullptr && cursor->current < cursor->end && cursor->current->offset == x &&
           real(cursor->current);
  }
  uint32_t reloc_index() const {
    return cursor->current == nullptr ? 0 : static_cast<uint32_t>(cursor->current - cursor->start);
  }
};

// The offsets of an FDE's DW_CFA_set_loc operands, from entry offset + 8.
bool list_set_locs(const uint8_t* instructions, const uint8_t* end, const uint8_t* content, uint32_t width,
                   uint32_t count, ofl_descriptor* owner, uint32_t** out) {
  // The list carries its own length: element 0 is the count and elements 1 to count are the
  // offsets, hence the extra element. One operand whose opcode byte is at content + 12 gives {1,
  // 13}.
  auto* list = static_cast<uint32_t*>(ofl_pool_alloc_array(owner, uint64_t{count} + 1, sizeof(uint32_t)));
  if (list == nullptr)
    return false;
  list[0] = count;
  uint32_t n = 0;
  const uint8_t* p = instructions;
  while (p < end && n < count) {
    if (*p == 0) {
      ++p;
      continue;
    }
    if (*p == 1)
      list[++n] = static_cast<uint32_t>(p + 1 - content);
    if (!elf_eh_frame_skip_cfa_op(&p, end, width))
      return false;
  }
  *out = list;
  return n == count;
}

// The end of the instructions without trailing DW_CFA_nop padding, and
// the number of DW_CFA_set_loc; none when an instruction is not understood.
const uint8_t* skip_instructions(const uint8_t* p, const uint8_t* end, uint32_t width, uint32_t* set_locs) {
  // last moves only past instructions other than nop, so nops between instructions stay and
  // trailing ones fall off. The bytes 41 00 42 00 00 end after the 42, leaving three bytes.
  const uint8_t* last = p;
  *set_locs = 0;
  while (p < end) {
    if (*p == 0) {
      ++p;
      continue;
    }
    if (*p == 1)
      ++*set_locs;
    if (!elf_eh_frame_skip_cfa_op(&p, end, width))
      return nullptr;
    last = p;
  }
  return last;
}

bool valid_pointer_encoding(uint8_t e) {
  // Accepts only fixed-width formats: address-sized, 2, 4 or 8 bytes. LEB128 pointers (low bits 1)
  // are refused because they could not be rewritten in place. The sign bit 0x08 and the indirect
  // bit 0x80 are ignored here, so 0x1b passes with low bits 3, while 0xff (omit) fails the first
  // test.
  uint8_t low = e & 7;
  return (e & 0x60) != 0x60 && (low == 0 || low == 2 || low == 3 || low == 4);
}

// Parses every entry; false at the first thing not understood.
bool parse_entries(parser& p, eh_frame_section_info* info, uint32_t entry_count,
                   std::vector<std::pair<eh_frame_entry*, section_record*>>* fdes) {
  const uint8_t* start = p.bytes;
  const uint8_t* section_end = p.bytes + p.size;
  uint32_t cie_count = 0;
  uint32_t o = 0;
  uint32_t n = 0;
  const elf_backend_record* be = back_end(p.input);
  for (; n < entry_count; ++n) {
    if (p.size - o < 4)
      return false;
    eh_frame_entry* e = &info->entries[n];
    e->section = p.section;
    e->offset = o;
    e->reloc_index = p.reloc_index();
    const uint8_t* entry = start + o;
    uint32_t length = p.input->target->data_read_u32(entry);
    // 0xffffffff announces a 64-bit length, which is not handled. The sum is made in 64 bits
    // because a length such as 0xfffffffe plus 4 would wrap to 2 in 32 bits and pass the test.
    if (length == 0xffffffff || uint64_t{length} + 4 > p.size - o)
      return false;
    // The size includes the length word. It is cut down later, once the trailing padding is known,
    // so the step to the next entry uses length and not this field.
    e->size = length + 4;
    const uint8_t* end = entry + e->size;
    if (length == 0) {
      // The terminator: only as the section's last entry.
      if (o + 4 != p.size || p.reloc_before(p.size))
        return false;
      e->flags = entry_removed;
      ++n;
      break;
    }
    if (length < 4)
      return false;
    uint32_t id = p.input->target->data_read_u32(entry + 4);
    const uint8_t* buf = entry + 8;
    const uint8_t* content = entry + 8;
    if (id == 0) {
      // A CIE.
      if (cie_count >= entry_count)
        return false;
      eh_frame_cie_record* c = &info->cies[cie_count++];
      e->flags |= entry_is_cie;
      e->record = c;
      c->cie_entry = e;
      c->personality_encoding = c->lsda_encoding = c->fde_encoding = dw_eh_pe::omit;
      if (buf >= end)
        return false;
      c->version = *buf++;
      if (c->version != 1 && c->version != 3)
        return false;
      size_t room = static_cast<size_t>(end - buf);
      // The search for the terminating zero stops at the entry's end and after 20 bytes. Reaching
      // the entry's end means an unterminated string; more than 19 characters is refused before
      // the copy.
      size_t aug_length = strnlen(reinterpret_cast<const char*>(buf), std::min<size_t>(room, 20));
      if (aug_length >= room || aug_length > 19)
        return false;
      std::memcpy(c->augmentation, buf, aug_length);
      c->augmentation[aug_length] = 0;
      buf += aug_length + 1;
      if (p.reloc_before(p.at(buf)))
        return false;
      bool eh = c->augmentation[0] == 'e' && c->augmentation[1] == 'h';
      // This old form has an address-sized word after the string. The word is stepped over
      // together with its relocations, which would otherwise make the next reloc_before test fail.
      if (eh) {
        if (static_cast<size_t>(end - buf) < p.address_size)
          return false;
        buf += p.address_size;
        p.skip_relocs_below(p.at(buf));
      }
      uint64_t v;
      if (!elf_eh_frame_read_uleb(&buf, end, &v))
        return false;
      c->code_alignment = static_cast<uint32_t>(v);
      // The unsigned read only finds where the number ends and proves that it ends inside the
      // entry. The value is then decoded again from the same start as a signed number, since data
      // alignment is usually negative.
      const uint8_t* sleb = buf;
      if (!elf_eh_frame_read_uleb(&buf, end, &v))
        return false;
      uint32_t used = 0;
      c->data_alignment = read_sleb128_value(p.input, sleb, end, &used);
      // Version 1 stores the return column as a single byte, version 3 as a LEB128 number. Reading
      // the wrong form could shift every field that follows.
      if (c->version == 1) {
        if (buf >= end)
          return false;
        c->return_column = *buf++;
      } else {
        if (!elf_eh_frame_read_uleb(&buf, end, &v))
          return false;
        c->return_column = static_cast<uint32_t>(v);
      }
      if (p.reloc_before(p.at(buf)))
        return false;
      if (!eh) {
        const char* aug = c->augmentation;
        if (*aug == 'z') {
          ++aug;
          // The augmentation data lie inside the entry.
          if (!elf_eh_frame_read_uleb(&buf, end, &v) || v > static_cast<uint64_t>(end - buf))
            return false;
          c->augmentation_size = static_cast<uint32_t>(v);
          if (p.reloc_before(p.at(buf)))
            return false;
        }
        // Letters take their data in string order: for "zPLR" that is the personality encoding and
        // pointer, then the LSDA encoding byte, then the FDE encoding byte. An unknown letter
        // refuses the section, because the length of its data cannot be told.
        for (; *aug != 0; ++aug) {
          switch (*aug) {
            case 'L':
            case 'R': {
              if (buf >= end)
                return false;
              uint8_t enc = *buf++;
              if (p.reloc_before(p.at(buf)) || !valid_pointer_encoding(enc))
                return false;
              (*aug == 'L' ? c->lsda_encoding : c->fde_encoding) = enc;
              break;
            }
            case 'P': {
              if (buf >= end)
                return false;
              uint8_t enc = *buf++;
              c->personality_encoding = enc;
              if ((enc & 0x60) == 0x60)
                return false;
              uint32_t width = elf_eh_frame_encoding_width(enc, p.address_size);
              if (width == 0)
                return false;
              // An aligned pointer starts at the next multiple of its width, counted from the
              // section's start: position 18 with width 4 gives (18 + 3) / 4 * 4 = 20. The padding
              // itself may run past the entry, so the end is tested before buf moves.
              if ((enc & 0x70) == dw_eh_pe::aligned) {
                uint32_t pos = p.at(buf);
                uint32_t padded = (pos + width - 1) / width * width;
                if (padded > p.at(end))
                  return false;
                buf = start + padded;
              }
              // The pointer must have a relocation, since its symbol is what identifies the
              // personality routine when CIEs are compared in keep_cie.
              if (static_cast<size_t>(end - buf) < width || !p.reloc_at(p.at(buf)))
                return false;
              // The offset is kept in eight bits, so a pointer further than 255 bytes from the
              // content start cannot be recorded and refuses the section.
              if (buf - content > 255)
                return false;
              e->personality_offset = static_cast<uint8_t>(buf - content);
              // The index is taken while the cursor still stands on the personality's relocation.
              // Only then is the cursor moved past it, so that the later checks for stray
              // relocations do not trip over it.
              c->personality_reloc = p.reloc_index();
              p.skip_relocs_below(p.at(buf) + 1);
              buf += width;
              break;
            }
            case 'S':
              break;
            default:
              return false;
          }
        }
      }
      // Frames of a shared object may have their addresses made relative.
      if (producing_shared(p.link) && can_make_relative(p.input, p.link, p.section)) {
        // Zero in the 0x70 bits means an absolute address, which would need a dynamic relocation
        // in a shared object. Encodings that are already relative need no change.
        if (c->fde_encoding != dw_eh_pe::omit && (c->fde_encoding & 0x70) == 0)
          e->flags |= entry_make_relative;
        // Without an 'R' letter the CIE must grow by one, plus its encoding byte; with an empty
        // string it needs a 'z' and a size byte as well. An aligned personality is left out
        // because inserted bytes could change the padding in front of it. A missing personality
        // (0xff) passes this test, its 0x70 bits being 0x70.
        if (c->fde_encoding == dw_eh_pe::omit && (c->personality_encoding & 0x70) != dw_eh_pe::aligned) {
          if (c->augmentation[0] == 0)
            e->flags |= entry_add_augmentation_size;
          e->cie_flags |= cie_add_fde_encoding;
          e->flags |= entry_make_relative;
        }
        // This only records that the conversion is allowed. The CIE gets cie_make_lsda_relative
        // later, when one of its FDEs is found to have a relocation on its LSDA pointer.
        if (c->lsda_encoding != dw_eh_pe::omit && (c->lsda_encoding & 0x70) == 0 &&
            can_make_lsda_relative(p.input, p.link, p.section))
          c->lsda_may_be_relative = 1;
      }
      // The default must come after the tests above, which use omit to recognise a CIE without an
      // 'R' letter.
      if (c->fde_encoding == dw_eh_pe::omit)
        c->fde_encoding = dw_eh_pe::absptr;
      e->fde_encoding = c->fde_encoding;
      e->lsda_encoding = c->lsda_encoding;
      if ((c->personality_encoding & 0x70) == dw_eh_pe::pcrel && c->personality_encoding != dw_eh_pe::omit)
        e->cie_flags |= cie_personality_pcrel;
      if (p.reloc_before(p.at(end)))
        return false;
      uint32_t set_locs = 0;
      const uint8_t* insns = buf;
      // A CIE serves many FDEs and has no location of its own, so DW_CFA_set_loc is refused here.
      // That is why a width of 0 is enough for the scan.
      const uint8_t* insns_end = skip_instructions(insns, end, 0, &set_locs);
      if (insns_end == nullptr || set_locs != 0)
        return false;
      // Trailing nops are dropped so that CIEs differing only in padding can compare equal. A CIE
      // of 24 bytes ending in three nops becomes size 21 and length 17; elf_eh_frame_entry_size
      // rounds it up again for the output.
      e->size = static_cast<uint32_t>(insns_end - entry);
      c->length = e->size - 4;
      uint32_t insn_length = static_cast<uint32_t>(insns_end - insns);
      // Instructions too long for the record are not copied, and instructions_kept stays false.
      // keep_cie then leaves the CIE unmerged.
      if (insn_length <= sizeof c->instructions) {
        c->instruction_length = static_cast<uint8_t>(insn_length);
        std::memcpy(c->instructions, insns, insn_length);
        c->instructions_kept = true;
      }
    } else {
      // An FDE: its CIE comes earlier in this section.
      int64_t cie_offset = int64_t{o} + 4 - int64_t{id};
      eh_frame_entry* first = info->entries;
      // Entries are filled in rising offset order, so the ones before n can be searched by halves.
      // The match must be exact and must be a CIE.
      eh_frame_entry* found = std::lower_bound(first, first + n, cie_offset, [](const eh_frame_entry& x, int64_t v) {
        return int64_t{x.offset} < v;
      });
      if (found == first + n || found->offset != cie_offset || !(found->flags & entry_is_cie))
        return false;
      eh_frame_entry* cie = found;
      e->cie = cie;
      // The FDE copies the decisions made for its CIE: both must agree on the pointer encoding,
      // and on whether an augmentation size is present.
      e->flags |= cie->flags & (entry_make_relative | entry_add_augmentation_size);
      eh_frame_cie_record* c = cie->record;
      if (!p.reloc_at(o + 8))
        return false;
      // From here the index names the relocation of the initial location, not merely the first one
      // at or after the entry's start. elf_eh_frame_drop_unused relies on this to ask whether the
      // code was deleted.
      e->reloc_index = p.reloc_index();
      // The section this relocation points at is the code the frame describes. It must belong to
      // the same input, since the FDE will be linked into that section's own list.
      section_record* code = elf_gc_reloc_target_section(p.link, p.section, be->be_gc_mark_hook, p.cursor);
      if (code == nullptr || code->owner_file != p.input)
        return false;
      fdes->push_back({e, code});
      // The initial location and the address range are stored one after the other in the same
      // width, hence twice the width.
      uint32_t width = elf_eh_frame_encoding_width(c->fde_encoding, p.address_size);
      if (width == 0 || static_cast<size_t>(end - buf) < 2 * size_t{width})
        return false;
      buf += 2 * width;
      uint64_t aug_length = 0;
      if (c->augmentation[0] == 'z' && !elf_eh_frame_read_uleb(&buf, end, &aug_length))
        return false;
      if (c->lsda_encoding != dw_eh_pe::omit) {
        p.skip_relocs_below(p.at(buf));
        if (c->lsda_may_be_relative && p.reloc_at(p.at(buf)))
          cie->cie_flags |= cie_make_lsda_relative;
        if (buf - content > 255)
          return false;
        e->lsda_offset = static_cast<uint8_t>(buf - content);
        // Without 'z' no length says where the augmentation data end, so everything up to the
        // entry's end is taken as such data. The instruction scan then starts at the end, finds
        // nothing, and the entry keeps its full size.
        if (c->augmentation[0] != 'z')
          aug_length = static_cast<uint64_t>(end - buf);
      }
      if (aug_length > static_cast<uint64_t>(end - buf))
        return false;
      buf += aug_length;
      // The cursor is brought to the entry's end, so that the next entry's reloc_index starts at
      // its own first relocation.
      p.skip_relocs_below(p.at(end));
      uint32_t set_locs = 0;
      const uint8_t* insns = buf;
      const uint8_t* insns_end = skip_instructions(insns, end, width, &set_locs);
      if (insns_end == nullptr)
        return false;
      e->size = static_cast<uint32_t>(insns_end - entry);
      // Operands are listed only when they are relative to their own place now or will be made so.
      // Other operands need no special treatment when the entry moves.
      if (set_locs != 0 && ((c->fde_encoding & 0x70) == dw_eh_pe::pcrel || (e->flags & entry_make_relative)) &&
          !list_set_locs(insns, insns_end, content, width, set_locs, p.input, &e->set_loc))
        return false;
      e->fde_encoding = c->fde_encoding;
      e->lsda_encoding = c->lsda_encoding;
    }
    // Every parsed entry starts out removed. elf_eh_frame_drop_unused brings back the FDEs whose
    // code stays, and through them the CIEs they need.
    e->flags |= entry_removed;
    o += length + 4;
    if (o == p.size) {
      ++n;
      break;
    }
  }
  info->count = n;
  (void)section_end;
  return o == p.size;
}

void report_no_table(link_context* link, ofl_descriptor* input, section_record* s, const char* text) {
  if (link->callbacks.report_fatal != nullptr)
    link->callbacks.report_fatal(text, input, s);
  eh_frame_state* st = elf_eh_frame_state_of(link);
  // The refusal is stored in the state shared by the whole link, so one section is enough to give
  // up the table for all of them.
  if (st != nullptr) {
    st->table = false;
    st->table_refused = true;
  }
}

// The last input section of an output section, in input order.
bool last_of_its_output(link_context* link, section_record* section) {
  section_record* last = nullptr;
  for (ofl_descriptor* d = link->first_input; d != nullptr; d = d->next_link_input)
    for (section_record* s = d->first_section; s != nullptr; s = s->next_section)
      if (s->output_target == section->output_target && (s->attributes & sec_exclude) == 0)
        last = s;
  return last == section;
}

// A CIE whose FDE stays: kept, or merged into an equal one kept before.
void keep_cie(ofl_descriptor* input, link_context* link, eh_frame_state* st, eh_frame_entry* cie,
              elf_reloc_cursor* cursor) {
  // This comes before anything that can fail, so each early return below leaves a complete,
  // unmerged CIE in place.
  cie->flags &= static_cast<uint8_t>(~entry_removed);
  eh_frame_cie_record* c = cie->record;
  if (!st->merge || c == nullptr)
    return;
  if (c->personality_encoding != dw_eh_pe::omit) {
    if (cursor->start == nullptr || c->personality_reloc >= static_cast<uint64_t>(cursor->end - cursor->start))
      return;
    // Relocated bytes do not tell which personality is meant, so it is traced through its
    // relocation to either a final address (local symbol) or a global symbol entry. That identity
    // takes part in the hash and the comparison.
    elf_internal_rela* rel = cursor->start + c->personality_reloc;
    uint32_t index = rel->info >> cursor->shift;
    bool local_binding = false;
    if (index < cursor->local_count && (cursor->local_symbols[index].info >> 4) == 0) {
      const elf_internal_symbol& sym = cursor->local_symbols[index];
      section_record* s = sym.shndx != 0 && sym.shndx < 0xffffff00 ? elf_section_at_index(input, sym.shndx) : nullptr;
      // A section set aside in favour of another copy has no address of its own here, so the
      // address is taken from the copy that was kept.
      if (s != nullptr && s->kept_copy != nullptr && s->output_target == &ofl_abs_section)
        s = s->kept_copy;
      if (s == nullptr || s->output_target == nullptr)
        return;  // left unmerged
      c->personality_is_local = 1;
      // Local symbols are identified by address: value 0x10 in a section placed at 0x200 of an
      // output section at 0x1000 gives 0x1210. Local symbols of different inputs that reach the
      // same address can therefore match.
      c->personality_value = sym.value + s->output_place + s->output_target->run_address;
      local_binding = true;
    } else {
      if (cursor->symbol_links == nullptr || index < cursor->global_offset)
        return;
      const elf_section_header& symtab = elf_data(input)->symtab_hdr;
      uint64_t total = symtab.entsize == 0 ? 0 : symtab.size / symtab.entsize;
      if (index >= total)
        return;
      // Following the chain gives one identity to all references to the same global symbol, so
      // CIEs of different inputs can compare equal by pointer.
      elf_link_symbol* h = followed(cursor->symbol_links[index - cursor->global_offset]);
      if (h == nullptr)
        return;
      c->personality_symbol = h;
      local_binding = elf_binds_locally(h, link, false);
    }
    // An absolute personality pointer becomes relative only when the symbol cannot be replaced at
    // run time; otherwise its distance is not known at link time.
    if (local_binding && producing_shared(link) && (c->personality_encoding & 0x70) == 0 &&
        can_make_relative(input, link, cie->section))
      cie->cie_flags |= cie_make_personality_relative | cie_personality_pcrel;
  }
  if (!c->instructions_kept)
    return;  // compared on its other fields alone it might merge unequal CIEs
  // The output section is part of both the hash and the comparison, so it must be set before
  // hashing. It keeps FDEs from being pointed at a CIE in another output section.
  c->output_section = cie->section->output_target;
  c->hash = elf_eh_frame_cie_hash_record(c);
  if (st->cies == nullptr) {
    st->cies = slot_table_new_or_null(1, elf_eh_frame_cie_hash, elf_eh_frame_cie_equal, std::free);
    if (st->cies == nullptr)
      return;
  }
  void** slot = slot_table_locate_hashed(st->cies, c, c->hash, 1);
  if (slot == nullptr)
    return;
  if (*slot == nullptr) {
    // The table owns a separate malloc copy, which it releases with std::free. The record itself
    // lives in the input's pool and is detached from its entry once the section has been handled.
    auto* copy = static_cast<eh_frame_cie_record*>(std::malloc(sizeof *c));
    if (copy == nullptr) {
      // The lookup has already reserved the slot. Giving it back keeps the table free of an entry
      // without a record.
      slot_table_clear_slot(st->cies, slot);
      return;
    }
    *copy = *c;
    *slot = copy;
    return;
  }
  auto* kept = static_cast<eh_frame_cie_record*>(*slot);
  eh_frame_entry* representative = kept->cie_entry;
  if (representative == cie)
    return;
  cie->flags |= entry_removed;
  cie->cie_flags |= cie_merged;
  cie->cie = representative;
  // The representative takes over the LSDA conversion, because elf_eh_frame_offset_in_output tests
  // the flag on the CIE an FDE finally points at.
  representative->cie_flags |= cie->cie_flags & cie_make_lsda_relative;
}

}  // namespace

// --- state ---------------------------------------------------------------------------

eh_frame_state* elf_eh_frame_state_of(link_context* link) {
  elf_link_table* table = link != nullptr ? elf_link_table_of(link) : nullptr;
  if (table == nullptr)
    return nullptr;
  // The state is created zeroed on first use, so merging is off and parsing counts as open until
  // the begin and end calls change that. A failed allocation leaves null, and callers must cope
  // with that.
  if (table->eh_frame_state == nullptr)
    table->eh_frame_state = ofl_alloc_host_zeroed(sizeof(eh_frame_state));
  return static_cast<eh_frame_state*>(table->eh_frame_state);
}

void elf_eh_frame_state_free(void* state) {
  auto* st = static_cast<eh_frame_state*>(state);
  if (st == nullptr)
    return;
  if (st->cies != nullptr)
    slot_table_destroy(st->cies);
  std::free(st->rows);
  std::free(st);
}

eh_frame_section_info* elf_eh_frame_section_info_of(section_record* s) {
  // section_specific is shared by several kinds of section data, so the kind must be tested before
  // the cast. Null also stands for a section that was not parsed, which callers leave unedited.
  if (s == nullptr || s->format_private == nullptr || elf_section_data(s)->data_kind != section_data_frame)
    return nullptr;
  return static_cast<eh_frame_section_info*>(elf_section_data(s)->section_specific);
}

void elf_eh_frame_begin_parsing(link_context* link) {
  eh_frame_state* st = elf_eh_frame_state_of(link);
  // A relocatable link keeps the CIEs apart. This must run before the first elf_eh_frame_scan,
  // which discards the CIE records when merging is off.
  if (st != nullptr)
    st->merge = !link_is_relocatable(link);
}

void elf_eh_frame_end_parsing(link_context* link) {
  eh_frame_state* st = elf_eh_frame_state_of(link);
  if (st != nullptr)
    st->parsed = true;
}

// --- support -------------------------------------------------------------------------

bool elf_eh_frame_read_uleb(const uint8_t** position, const uint8_t* end, uint64_t* value) {
  uint64_t v = 0;
  unsigned shift = 0;
  for (const uint8_t* p = *position; p < end; ++p) {
    // Bits beyond 64 are dropped, since shifting that far is undefined, but their bytes are still
    // consumed. The bytes e5 8e 26 give 101 + (14 << 7) + (38 << 14) = 624485. If the number does
    // not end before end, position and value stay untouched.
    if (shift < 64)
      v |= uint64_t{*p & 0x7fu} << shift;
    shift += 7;
    if ((*p & 0x80) == 0) {
      *position = p + 1;
      *value = v;
      return true;
    }
  }
  return false;
}

bool elf_eh_frame_skip_cfa_op(const uint8_t** position, const uint8_t* end, uint32_t set_loc_width) {
  const uint8_t* p = *position;
  if (p >= end)
    return false;
  uint8_t op = *p++;
  // The three opcodes from 0x40 up hold an operand in their low six bits, which are masked off to
  // find the case. 0x8d becomes 0x80 and is followed by one LEB128 number.
  if (op >= 0x40)
    op &= 0xc0;
  uint64_t v;
  auto bytes = [&](uint64_t n) {
    // The count is compared with the bytes left before the pointer moves, so a huge block length
    // cannot carry it past the end or wrap it.
    if (static_cast<uint64_t>(end - p) < n)
      return false;
    p += n;
    return true;
  };
  auto leb = [&]() { return elf_eh_frame_read_uleb(&p, end, &v); };
  bool ok;
  switch (op) {
    case 0x00:
    case 0x0a:
    case 0x0b:
    case 0x2d:
    case 0x40:
    case 0xc0:
      ok = true;
      break;
    case 0x01:
      ok = bytes(set_loc_width);
      break;
    case 0x02:
      ok = bytes(1);
      break;
    case 0x03:
      ok = bytes(2);
      break;
    case 0x04:
      ok = bytes(4);
      break;
    case 0x1d:
      ok = bytes(8);
      break;
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x0d:
    case 0x0e:
    case 0x13:
    case 0x2e:
    case 0x80:
      ok = leb();
      break;
    case 0x05:
    case 0x09:
    case 0x0c:
    case 0x11:
    case 0x12:
    case 0x14:
    case 0x15:
    case 0x2f:
      ok = leb() && leb();
      break;
    case 0x10:
    case 0x16:
      // Both reads store into v, so the second one, the block length after the register number, is
      // what remains for bytes.
      ok = leb() && leb() && bytes(v);
      break;
    case 0x0f:
      ok = leb() && bytes(v);
      break;
    default:
      ok = false;
  }
  // The caller's position moves only when the whole instruction lies inside the range; success
  // always consumes at least the opcode.
  if (ok)
    *position = p;
  return ok;
}

uint32_t elf_eh_frame_encoding_width(uint8_t encoding, uint32_t address_size) {
  // A width of 0 means that the pointer cannot be handled, and the parser refuses the section on
  // it. This covers omit (0xff) as well; 0x1b gives 4.
  if ((encoding & 0x60) == 0x60)
    return 0;
  switch (encoding & 7) {
    case 0:
      return address_size;
    case 2:
      return 2;
    case 3:
      return 4;
    case 4:
      return 8;
    default:
      return 0;
  }
}

uint32_t elf_eh_frame_entry_size(const eh_frame_entry* e, uint32_t a) {
  if (e->flags & entry_removed)
    return 0;
  if (e->size == 4)
    return 4;
  uint32_t size = e->size;
  if (e->flags & entry_is_cie) {
    if (e->cie_flags & cie_add_fde_encoding)
      size += 2;
    if (e->flags & entry_add_augmentation_size)
      size += 2;
  } else if (e->flags & entry_add_augmentation_size) {
    size += 1;
  }
  // Rounds up to a multiple of a, with 0 meaning no rounding. A CIE of 21 bytes that gains both
  // additions is 25 bytes, which becomes 32 when a is 8. The additions must match those in
  // elf_eh_frame_offset_in_output.
  return a == 0 ? size : (size + a - 1) / a * a;
}

// The result has 32 bits: an 8-byte field gives up its upper half, and the sign matters only for
// 2-byte fields.
uint32_t elf_eh_frame_read_value(ofl_descriptor* descriptor, const uint8_t* place, uint32_t width, bool is_signed) {
  const target_vector* t = descriptor->target;
  switch (width) {
    case 2:
      return is_signed ? static_cast<uint32_t>(t->data_read_s16(place)) : t->data_read_u16(place);
    case 4:
      return t->data_read_u32(place);
    case 8:
      return static_cast<uint32_t>(t->data_read_u64(place));
    default:
      OFL_ASSERT(false);
      return 0;
  }
}

void elf_eh_frame_write_value(ofl_descriptor* descriptor, uint8_t* place, uint32_t width, uint32_t value) {
  const target_vector* t = descriptor->target;
  switch (width) {
    case 2:
      t->data_write_16(value, place);
      break;
    case 4:
      t->data_write_32(value, place);
      break;
    case 8:
      t->data_write_64(value, place);
      break;
    default:
      OFL_ASSERT(false);
  }
}

bool elf_eh_frame_cie_equal_records(const eh_frame_cie_record* a, const eh_frame_cie_record* b) {
  // The hash is compared first as the cheapest way to tell records apart. A CIE with augmentation
  // "eh" equals nothing, not even itself, because the address word after its string is not kept in
  // the record. The equal instruction lengths bound the memcmp.
  return a->hash == b->hash && a->length == b->length && a->version == b->version &&
         a->personality_is_local == b->personality_is_local && std::strcmp(a->augmentation, b->augmentation) == 0 &&
         std::strcmp(a->augmentation, "eh") != 0 && a->code_alignment == b->code_alignment &&
         a->data_alignment == b->data_alignment && a->return_column == b->return_column &&
         a->augmentation_size == b->augmentation_size && a->personality_symbol == b->personality_symbol &&
         a->personality_value == b->personality_value && a->output_section == b->output_section &&
         a->personality_encoding == b->personality_encoding && a->lsda_encoding == b->lsda_encoding &&
         a->fde_encoding == b->fde_encoding && a->instruction_length == b->instruction_length &&
         std::memcmp(a->instructions, b->instructions, a->instruction_length) == 0;
}

uint32_t elf_eh_frame_cie_hash_record(const eh_frame_cie_record* c) {
  // Each step feeds the previous hash into the next. Only fields that
  // elf_eh_frame_cie_equal_records also compares may be added, or equal records could land on
  // different hashes and never meet.
  uint32_t h = 0;
  auto mix = [&](const void* p, size_t n) { h = mix_hash_bytes(p, n, h); };
  mix(&c->length, 4);
  mix(&c->version, 1);
  mix(c->augmentation, std::strlen(c->augmentation) + 1);
  mix(&c->code_alignment, 4);
  mix(&c->data_alignment, 4);
  mix(&c->return_column, 4);
  mix(&c->augmentation_size, 4);
  mix(&c->personality_symbol, sizeof c->personality_symbol);
  mix(&c->personality_value, 4);
  mix(&c->output_section, sizeof c->output_section);
  mix(&c->personality_encoding, 1);
  mix(&c->lsda_encoding, 1);
  mix(&c->fde_encoding, 1);
  mix(&c->instruction_length, 1);
  mix(c->instructions, c->instruction_length);
  return h;
}

uint32_t elf_eh_frame_default_address_size(ofl_descriptor* descriptor, section_record*) {
  return elf_sizes_of(descriptor)->elf_class == 2 ? 8 : 4;
}

bool elf_eh_frame_default_can_make_relative(ofl_descriptor*, link_context*, section_record*) { return true; }

uint32_t elf_eh_frame_default_hdr_encode(ofl_descriptor*, ofl_descriptor*, section_record* section, uint32_t offset,
                                         section_record* hdr, uint32_t hdr_offset, uint32_t* value) {
  // The value is the target's distance from the header field itself. A target at 0x2000 + 0x40 and
  // a field at 0x1800 + 4 give 0x83c, matching the pc-relative encoding returned.
  uint32_t hdr_address = hdr->output_target->run_address + hdr->output_place + hdr_offset;
  *value = section->run_address + offset - hdr_address;
  return dw_eh_pe::pcrel | dw_eh_pe::sdata4;
}

// --- parsing -------------------------------------------------------------------------

void elf_eh_frame_scan(ofl_descriptor* input, link_context* link, section_record* section, elf_reloc_cursor* cursor) {
  eh_frame_state* st = elf_eh_frame_state_of(link);
  if (st == nullptr || st->parsed || section->byte_size == 0 || section->output_target == &ofl_abs_section ||
      section->format_private == nullptr)
    return;
  uint8_t* bytes = nullptr;
  if (!ofl_read_whole_section(input, section, &bytes)) {
    std::free(bytes);
    report_no_table(link, input, section, "%P: error in %B(%A); no .eh_frame_hdr table will be created.\n");
    return;
  }
  uint32_t size = section->byte_size;
  bool has_relocs = cursor->start != nullptr && cursor->start < cursor->end;
  if (size >= 4 && input->target->data_read_u32(bytes) == 0 && !has_relocs) {
    std::free(bytes);  // a lone terminator
    return;
  }
  // The parser works on the caller's cursor and not on a copy, so parsing leaves that cursor moved
  // forward.
  parser p{input, link, section, cursor, bytes, size, address_size_of(input, section)};
  bool ok = p.address_size != 0;
  // Count the entries first, so that one allocation holds them.
  uint32_t count = 0, cies = 0;
  // This pass checks every length before stepping over it, so the counts are reliable enough to
  // size both arrays.
  for (uint32_t o = 0; ok;) {
    if (size - o < 4) {
      ok = false;
      break;
    }
    uint32_t length = input->target->data_read_u32(bytes + o);
    if (length == 0xffffffff) {
      ok = false;
      break;
    }
    ++count;
    if (length == 0)
      break;
    if (length < 4 || uint64_t{length} + 4 > size - o) {
      ok = false;
      break;
    }
    if (input->target->data_read_u32(bytes + o + 4) == 0)
      ++cies;
    o += length + 4;
    if (o == size)
      break;
  }
  eh_frame_section_info* info = nullptr;
  std::vector<std::pair<eh_frame_entry*, section_record*>> fdes;
  if (ok) {
    info = static_cast<eh_frame_section_info*>(ofl_pool_alloc_zeroed(input, sizeof *info));
    if (info != nullptr) {
      info->entries =
          static_cast<eh_frame_entry*>(ofl_pool_alloc_zeroed(input, uint64_t{count} * sizeof(eh_frame_entry)));
      // At least one record is requested, so that a section without CIEs does not depend on what
      // an allocation of zero bytes returns.
      info->cies = static_cast<eh_frame_cie_record*>(
          ofl_pool_alloc_zeroed(input, uint64_t{cies == 0 ? 1 : cies} * sizeof(eh_frame_cie_record)));
    }
    ok = info != nullptr && info->entries != nullptr && info->cies != nullptr && parse_entries(p, info, count, &fdes);
  }
  // The bytes can go because the entries keep offsets and copied values, with no pointers into the
  // buffer.
  std::free(bytes);
  if (!ok) {
    report_no_table(link, input, section, "%P: error in %B(%A); no .eh_frame_hdr table will be created.\n");
    return;
  }
  OFL_ASSERT(info->count == count);
  // The FDEs join their code sections' lists only once the whole section
  // was understood.
  for (auto& [fde, code] : fdes) {
    // New FDEs go to the head of the list that hangs on the code section's gc_next, so the list
    // runs in reverse order of parsing.
    elf_section_info* code_data = elf_section_data(code);
    fde->code_section = code;
    fde->next_fde = static_cast<eh_frame_entry*>(code_data->gc_next);
    code_data->gc_next = fde;
  }
  if (!st->merge) {
    info->cies = nullptr;
    for (uint32_t i = 0; i < info->count; ++i) info->entries[i].record = nullptr;
  }
  elf_section_info* esd = elf_section_data(section);
  // The entries are attached only after everything has succeeded. On any earlier return
  // elf_eh_frame_section_info_of gives null, and the section counts as unedited.
  esd->section_specific = info;
  esd->data_kind = section_data_frame;
}

bool elf_eh_frame_mark_section_entries(link_context* link, section_record* code, elf_gc_mark_hook_fn hook,
                                       elf_reloc_cursor* cursor, elf_eh_frame_follow_fn follow, void* data) {
  if (code->format_private == nullptr || cursor->start == nullptr)
    return true;
  // Follows the entry's relocations from its first recorded one until an offset lies outside the
  // entry. For an FDE this starts at the initial location. The cursor is set each time because the
  // follow function works on its current relocation.
  auto mark_entry = [&](eh_frame_entry* e) {
    uint64_t total = static_cast<uint64_t>(cursor->end - cursor->start);
    for (uint64_t i = e->reloc_index; i < total && cursor->start[i].offset < e->offset + e->size; ++i) {
      cursor->current = cursor->start + i;
      if (!follow(link, e->section, hook, cursor, data))
        return false;
    }
    return true;
  };
  for (auto* fde = static_cast<eh_frame_entry*>(elf_section_data(code)->gc_next); fde != nullptr; fde = fde->next_fde) {
    if (!mark_entry(fde))
      return false;
    eh_frame_entry* cie = fde->cie;
    // Many FDEs share a CIE, so its relocations are followed once, and the mark is set before
    // following them.
    if (cie != nullptr && !(cie->cie_flags & cie_gc_marked)) {
      cie->cie_flags |= cie_gc_marked;
      if (!mark_entry(cie))
        return false;
    }
  }
  return true;
}

bool elf_eh_frame_drop_unused(ofl_descriptor* input, link_context* link, section_record* section,
                              bool (*deleted)(uint32_t, elf_reloc_cursor*), elf_reloc_cursor* cursor) {
  eh_frame_section_info* info = elf_eh_frame_section_info_of(section);
  eh_frame_state* st = elf_eh_frame_state_of(link);
  if (info == nullptr || st == nullptr)
    return false;
  uint64_t reloc_total = cursor->start == nullptr ? 0 : static_cast<uint64_t>(cursor->end - cursor->start);
  for (uint32_t i = 0; i < info->count; ++i) {
    eh_frame_entry* e = &info->entries[i];
    if (e->size == 4) {
      // The terminator stays only at the end of the output section.
      if (last_of_its_output(link, section))
        e->flags &= static_cast<uint8_t>(~entry_removed);
      continue;
    }
    // CIEs are not judged on their own: one stays only if a later FDE that needs it stays.
    if (e->flags & entry_is_cie)
      continue;
    uint32_t place = e->offset + 8;
    // The callback reads the relocation under the cursor, so the cursor must stand on the one for
    // the initial location, at entry offset + 8.
    if (e->reloc_index < reloc_total) {
      cursor->current = cursor->start + e->reloc_index;
      OFL_ASSERT(cursor->current->offset == place);
    } else {
      OFL_ASSERT(false);
      continue;
    }
    if (deleted(place, cursor))
      continue;
    // An aligned or unconverted absolute address in a shared object rules out the search table,
    // but the FDE itself is still kept.
    if (producing_shared(link) && ((e->fde_encoding & 0x70) == dw_eh_pe::aligned ||
                                   ((e->fde_encoding & 0x70) == 0 && !(e->flags & entry_make_relative))))
      report_no_table(link, input, section, "%P: fde encoding in %B(%A) prevents .eh_frame_hdr table being created.\n");
    e->flags &= static_cast<uint8_t>(~entry_removed);
    ++st->fde_count;
    eh_frame_entry* cie = e->cie;
    // The first live FDE of a CIE decides its fate through keep_cie; later ones find it either
    // kept or merged. Since keep_cie may just have merged it, the flag is tested again afterwards,
    // and the FDE ends up pointing at the representative.
    if (cie->flags & entry_removed) {
      if (cie->cie_flags & cie_merged)
        cie = cie->cie;
      else
        keep_cie(input, link, st, cie, cursor);
      if (cie->cie_flags & cie_merged)
        cie = cie->cie;
    } else if (cie->cie_flags & cie_merged) {
      cie = cie->cie;
    }
    e->cie = cie;
  }
  info->cies = nullptr;
  for (uint32_t i = 0; i < info->count; ++i) info->entries[i].record = nullptr;

  // Offsets are given in a second pass because a CIE comes before its FDEs and may be brought back
  // by one of them. Surviving entries of 24 and 32 bytes get offsets 0 and 24, and the section
  // shrinks to 56.
  uint32_t a = address_size_of(input, section);
  uint32_t offset = 0;
  for (uint32_t i = 0; i < info->count; ++i) {
    eh_frame_entry* e = &info->entries[i];
    if (e->flags & entry_removed)
      continue;
    e->new_offset = offset;
    offset += elf_eh_frame_entry_size(e, a);
  }
  // The size before the first edit is kept even if this runs again, because
  // elf_eh_frame_offset_in_output needs the original extent to interpret input offsets.
  uint32_t before = section->initial_size != 0 ? section->initial_size : section->byte_size;
  section->initial_size = before;
  section->byte_size = offset;
  return offset != before;
}

int64_t elf_eh_frame_offset_in_output(section_record* s, int64_t x) {
  eh_frame_section_info* info = elf_eh_frame_section_info_of(s);
  if (info == nullptr)
    return x;
  uint32_t before = s->initial_size != 0 ? s->initial_size : s->byte_size;
  // Places at or past the original end move with the end: with 100 bytes before and 76 after,
  // offset 100 becomes 76.
  if (x >= before)
    return x + (int64_t{s->byte_size} - before);
  uint32_t lo = 0, hi = info->count;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    const eh_frame_entry& e = info->entries[mid];
    // Sizes exclude trimmed padding, so gaps can lie between entries. An offset in a gap is
    // counted to the entry before it, which is why the next entry's start is tested as well.
    if (x < e.offset)
      hi = mid;
    else if (x >= int64_t{e.offset} + std::max<uint32_t>(e.size, 4) &&
             (mid + 1 >= info->count || x >= info->entries[mid + 1].offset))
      lo = mid + 1;
    else {
      lo = mid;
      break;
    }
  }
  if (lo >= info->count || x < info->entries[lo].offset) {
    OFL_ASSERT(false);
    return x;
  }
  const eh_frame_entry& e = info->entries[lo];
  // Callers must tell two negative results apart: -1 means that the place is gone from the output,
  // -2 that the field stays but its pointer becomes relative.
  if (e.flags & entry_removed)
    return -1;
  int64_t content = int64_t{e.offset} + 8;
  if (e.flags & entry_is_cie) {
    if ((e.cie_flags & cie_make_personality_relative) && x == content + e.personality_offset)
      return -2;
  } else {
    if ((e.flags & entry_make_relative) && x == content)
      return -2;
    if (e.cie != nullptr && (e.cie->cie_flags & cie_make_lsda_relative) && x == content + e.lsda_offset)
      return -2;
    if ((e.flags & entry_make_relative) && e.set_loc != nullptr)
      for (uint32_t k = 1; k <= e.set_loc[0]; ++k)
        if (x == content + e.set_loc[k])
          return -2;
  }
  // The entry's shift is applied first, then the bytes inserted into it. In an FDE moved from 48
  // to 24 that gains a size byte, offset 60 becomes 60 + 24 - 48 + 1 = 37.
  int64_t moved = x + int64_t{e.new_offset} - e.offset;
  if (e.flags & entry_is_cie) {
    if (e.cie_flags & cie_add_fde_encoding)
      moved += 2;
    if (e.flags & entry_add_augmentation_size)
      moved += 2;
  } else if (e.flags & entry_add_augmentation_size) {
    moved += 1;
  }
  return moved;
}
