// Exception frames of a link: writing the edited ".eh_frame" sections in
// their new layout (entries moved, pointers adjusted for the move or made
// relative) and the ".eh_frame_hdr" table of {initial location, FDE address}
// pairs sorted for binary search at run time.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ofl/elf/eh_frame.h"
#include "ofl/elf/final_link.h"
#include "ofl/elf/linktable.h"
#include "ofl/errors.h"
#include "ofl/link.h"
#include "ofl/support.h"
#include "utility/slot_table.h"

namespace {

// A section without an output section answers with its own run address; otherwise the address is
// where its first byte lands in the output.
uint32_t output_address_of(const section_record* s) {
  const section_record* out = s->output_target;
  return out == nullptr ? s->run_address : out->run_address + s->output_place;
}

// The pc-relative signed form of an encoding (absolute formats take the
// signed format of the address size).
uint8_t made_pc_relative(uint8_t encoding, uint32_t a) {
  // The low three bits are zero for plain absptr, which has no fixed width, so a signed format of
  // width a is put in. For a = 4, 0x00 becomes 0x0b and then 0x1b with the pcrel bit; 0x03 already
  // has a width and becomes 0x13.
  if ((encoding & 7) == dw_eh_pe::absptr)
    encoding |= a == 2 ? dw_eh_pe::sdata2 : a == 4 ? dw_eh_pe::sdata4 : a == 8 ? dw_eh_pe::sdata8 : 0;
  return static_cast<uint8_t>(encoding | dw_eh_pe::pcrel);
}

bool is_signed(uint8_t encoding) { return (encoding & dw_eh_pe::signed_bit) != 0; }

// Skips one LEB128 number inside [p, end); stays at end when it runs out.
uint8_t* skip_leb(uint8_t* p, uint8_t* end) {
  while (p < end && (*p & 0x80) != 0) ++p;
  return p < end ? p + 1 : end;
}

// Edits a CIE that already sits at its new offset with its contents relocated. The augmentation
// letters and their data bytes are walked in step, aug on the letter and p on its data, so each
// letter must move p by exactly the size of its data.
void edit_cie(ofl_descriptor* output, section_record* section, uint8_t* contents, eh_frame_entry* e, uint32_t a) {
  uint8_t* buf = contents + e->new_offset;
  uint8_t* end = buf + e->size;
  // end bounds the bytes the entry came with, limit the room it has in the new layout; inserted
  // bytes must fit between the two.
  uint8_t* limit = buf + elf_eh_frame_entry_size(e, a);
  char* aug = reinterpret_cast<char*>(buf + 9);
  uint8_t* p = buf + 9;
  while (p < end && *p != 0) ++p;
  p = std::min(p + 1, end);
  // The three numbers skipped are the code alignment, the data alignment and the return column;
  // augmentation data follows them.
  for (int i = 0; i < 3; ++i) p = skip_leb(p, end);
  // Each added letter brings one data byte, so a CIE grows by 2 * extra bytes.
  uint32_t extra = ((e->flags & entry_add_augmentation_size) ? 1 : 0) + ((e->cie_flags & cie_add_fde_encoding) ? 1 : 0);
  if (*aug == 'z') {
    ++aug;
    // With 'z' already present only the recorded augmentation size grows, by one for each data
    // byte added below.
    if (p < end)
      *p += static_cast<uint8_t>(extra);
    p = skip_leb(p, end);
  }
  if (extra != 0 && end + 2 * extra <= limit) {
    // The tail moves first, because the second move writes over its old start. With extra = 2 the
    // tail goes up 4 bytes and the rest of the string with the three numbers goes up 2, leaving 2
    // bytes free for letters and 2 for their data.
    std::memmove(p + 2 * extra, p, static_cast<size_t>(end - p));
    std::memmove(aug + extra, aug, static_cast<size_t>(p - reinterpret_cast<uint8_t*>(aug)));
    p += extra;
    end += 2 * extra;
    // 'z' must be the first letter and its size byte the first data. The size does not count
    // itself, hence extra - 1: 1 when 'R' is added too, else 0.
    if (e->flags & entry_add_augmentation_size) {
      *aug++ = 'z';
      *p++ = static_cast<uint8_t>(extra - 1);
    }
    if (e->cie_flags & cie_add_fde_encoding) {
      OFL_ASSERT((e->flags & entry_make_relative) != 0);
      *aug++ = 'R';
      *p++ = made_pc_relative(dw_eh_pe::absptr, a);
    }
  }
  // Fields behind the inserted bytes have moved by this much in addition to the move of the entry
  // itself.
  uint32_t shift = 2 * extra;
  for (; *aug != 0 && p < end; ++aug) {
    switch (*aug) {
      case 'L':
        if (e->cie_flags & cie_make_lsda_relative) {
          OFL_ASSERT(*p == e->lsda_encoding);
          *p = made_pc_relative(*p, a);
        }
        ++p;
        break;
      case 'P': {
        uint8_t encoding = *p;
        if (e->cie_flags & cie_make_personality_relative)
          *p = encoding = made_pc_relative(encoding, a);
        ++p;
        uint32_t width = elf_eh_frame_encoding_width(encoding, a);
        OFL_ASSERT(width != 0);
        OFL_ASSERT(((encoding & 0x70) == dw_eh_pe::pcrel) == ((e->cie_flags & cie_personality_pcrel) != 0));
        // An aligned pointer starts at the next multiple of its width, counted from the section
        // start: at width 4, offset 0x15 goes to 0x18.
        if ((encoding & 0x70) == dw_eh_pe::aligned && width != 0) {
          uint64_t at = static_cast<uint64_t>(p - contents);
          p = contents + (at + width - 1) / width * width;
        }
        if (width == 0 || p + width > end)
          return;
        if (e->cie_flags & cie_personality_pcrel) {
          uint32_t value = elf_eh_frame_read_value(output, p, width, is_signed(encoding));
          // A field made relative holds an absolute address, so its own new address is subtracted.
          // One that was pc-relative already is corrected for the distance it moved: from entry
          // offset 0x40 to 0x20 with shift 2 the field goes down 0x1e, and the value grows by
          // 0x1e.
          if (e->cie_flags & cie_make_personality_relative)
            value -= output_address_of(section) + static_cast<uint32_t>(p - contents);
          else
            value += e->offset - e->new_offset - shift;
          elf_eh_frame_write_value(output, p, width, value);
        }
        p += width;
        break;
      }
      case 'R':
        if (e->flags & entry_make_relative)
          *p = made_pc_relative(*p, a);
        ++p;
        break;
      // 'S' has no data byte, so p stays.
      case 'S':
        break;
      default:
        // The data size of an unknown letter cannot be told, so the rest of the CIE stays as it
        // is.
        OFL_ASSERT(false);
        return;
    }
  }
}

// Adjusts an FDE already moved to its new offset. Its values were relocated for the old offset, so
// every pc-relative one is corrected by the old offset minus the new one.
void write_fde(ofl_descriptor* output, link_context* link, section_record* section, uint8_t* contents,
               eh_frame_entry* e, uint32_t a, eh_frame_state* st, bool rows) {
  uint8_t* buf = contents + e->new_offset;
  uint32_t section_address = output_address_of(section);
  eh_frame_entry* cie = e->cie;
  // The CIE pointer is the distance back from its own field to the CIE. A merged CIE may lie in
  // another input section, so both places are taken within the output section: an FDE at 0x40 of a
  // section placed at 0x100, with its CIE at 0x10 of one placed at 0, gets 0x134.
  uint32_t cie_pointer = (e->new_offset + section->output_place + 4) - (cie->new_offset + cie->section->output_place);
  output->target->data_write_32(cie_pointer, buf + 4);

  uint32_t width = elf_eh_frame_encoding_width(e->fde_encoding, a);
  // Leaving here adds no row, so the row count stays below the FDE count and the header is written
  // without a table.
  if (width == 0 || e->size < 8 + 2 * width)
    return;
  uint32_t value = elf_eh_frame_read_value(output, buf + 8, width, is_signed(e->fde_encoding));
  uint32_t absolute = value;
  // A zero initial location is kept as zero and not adjusted.
  if (value != 0) {
    switch (e->fde_encoding & 0x70) {
      case dw_eh_pe::absptr:
        break;
      case dw_eh_pe::datarel: {
        elf_link_table* table = elf_link_table_of(link);
        section_record* got = table != nullptr ? table->got_section : nullptr;
        OFL_ASSERT(got != nullptr);
        if (got != nullptr)
          absolute += output_address_of(got);
        break;
      }
      case dw_eh_pe::pcrel:
        // The absolute address comes from the old place, which the value was relocated for; the
        // stored value is then changed to suit the new place.
        absolute += section_address + e->offset + 8;
        value += e->offset - e->new_offset;
        break;
      case dw_eh_pe::textrel:
        // No text base is added here, so such an FDE has no absolute address to list in the table.
        OFL_ASSERT(!rows);
        break;
      default:
        break;
    }
    if (e->flags & entry_make_relative)
      value -= section_address + e->new_offset + 8;
    elf_eh_frame_write_value(output, buf + 8, width, value);
  }
  // The row takes the absolute address, whatever the stored encoding, and the bound keeps the rows
  // inside their array.
  if (rows && st->row_count < st->fde_count)
    st->rows[st->row_count++] = {absolute, section_address + e->new_offset};

  uint32_t inserted = 0;
  bool lsda_pcrel = e->lsda_encoding != dw_eh_pe::omit && (e->lsda_encoding & 0x70) == dw_eh_pe::pcrel;
  bool lsda_made = (cie->cie_flags & cie_make_lsda_relative) != 0;
  if (lsda_pcrel || lsda_made) {
    uint32_t lsda_width = elf_eh_frame_encoding_width(e->lsda_encoding, a);
    uint32_t at = 8 + e->lsda_offset;
    if (lsda_width != 0 && at + lsda_width <= e->size) {
      uint32_t lsda = elf_eh_frame_read_value(output, buf + at, lsda_width, is_signed(e->lsda_encoding));
      // Zero means the function has no LSDA; adjusting it would turn it into a false pointer.
      if (lsda != 0) {
        if (lsda_pcrel)
          lsda += e->offset - e->new_offset;
        else
          lsda -= section_address + e->new_offset + at;
        elf_eh_frame_write_value(output, buf + at, lsda_width, lsda);
      }
    }
  } else if (e->flags & entry_add_augmentation_size) {
    // Under a CIE with 'z', an FDE has an augmentation size after its initial location and range.
    // At width 4 that is offset 16, where a zero byte goes in and the instructions move up by one.
    uint32_t at = 8 + 2 * width;
    std::memmove(buf + at + 1, buf + at, e->size - at);
    buf[at] = 0;
    inserted = 1;
  }

  if (e->set_loc != nullptr) {
    bool pcrel = (e->fde_encoding & 0x70) == dw_eh_pe::pcrel;
    // Set_loc operands use the FDE's pointer encoding and need the same corrections as the initial
    // location, and they also lie behind the inserted byte.
    for (uint32_t k = 1; k <= e->set_loc[0]; ++k) {
      uint32_t at = 8 + e->set_loc[k] + inserted;
      if (at + width > e->size + inserted)
        continue;
      uint32_t operand = elf_eh_frame_read_value(output, buf + at, width, is_signed(e->fde_encoding));
      if (operand == 0)
        continue;
      if (pcrel)
        operand += e->offset - e->new_offset - inserted;
      if (e->flags & entry_make_relative)
        operand -= section_address + e->new_offset + at;
      elf_eh_frame_write_value(output, buf + at, width, operand);
    }
  }
}

}  // namespace

// Works on contents in place, in three steps: move the entries, edit each one, write the section.
// Offsets must be final for all frame sections before the first is written, since an FDE can refer
// to a CIE in another section.
bool _ofl_elf_write_section_eh_frame(ofl_descriptor* output, link_context* link, section_record* section,
                                     uint8_t* contents) {
  eh_frame_section_info* info = elf_eh_frame_section_info_of(section);
  section_record* out = section->output_target;
  // A section without an edit record was not laid out anew and is written unchanged.
  if (info == nullptr) {
    if (out == nullptr || section->byte_size == 0)
      return true;
    return ofl_write_section_bytes(output, out, contents, section->output_place, section->byte_size);
  }
  eh_frame_state* st = elf_eh_frame_state_of(link);
  const elf_backend_record* be = elf_backend_of(output);
  uint32_t a = be->be_eh_frame_address_size != nullptr ? be->be_eh_frame_address_size(output, section)
                                                       : elf_eh_frame_default_address_size(output, section);
  OFL_ASSERT(a != 0);
  // The rows are allocated with the first edited section and filled across all of them. If that
  // gives null, the frames are still written and the header goes without its table.
  if (st != nullptr && st->table && st->rows == nullptr && st->fde_count != 0)
    st->rows = static_cast<eh_frame_hdr_row*>(ofl_alloc_host_array(st->fde_count, sizeof(eh_frame_hdr_row)));
  bool rows = st != nullptr && st->rows != nullptr;

  // Entries that move up go first, from the last; then those that move
  // down, from the first: none is overwritten before it has moved.
  for (uint32_t i = info->count; i-- > 0;) {
    eh_frame_entry* e = &info->entries[i];
    if (!(e->flags & entry_removed) && e->new_offset > e->offset)
      std::memmove(contents + e->new_offset, contents + e->offset, e->size);
  }
  for (uint32_t i = 0; i < info->count; ++i) {
    eh_frame_entry* e = &info->entries[i];
    if (!(e->flags & entry_removed) && e->new_offset < e->offset)
      std::memmove(contents + e->new_offset, contents + e->offset, e->size);
  }

  // Edits start only after all moves, because an entry that grows could otherwise run over one
  // still waiting at its old offset.
  for (uint32_t i = 0; i < info->count; ++i) {
    eh_frame_entry* e = &info->entries[i];
    if (e->flags & entry_removed)
      continue;
    // A lone length word of zero is the terminator. Readers stop at it, so it must be the last
    // entry, and it has no fields to edit.
    if (e->size == 4) {
      OFL_ASSERT(i + 1 == info->count);
      continue;
    }
    uint32_t new_size = elf_eh_frame_entry_size(e, a);
    uint8_t* buf = contents + e->new_offset;
    // Zero bytes are no-op call-frame instructions, so the padding can be executed harmlessly. The
    // length word does not count itself: a new size of 24 is stored as 20.
    std::memset(buf + e->size, 0, new_size - e->size);
    output->target->data_write_32(new_size - 4, buf);
    if (e->flags & entry_is_cie) {
      if ((e->flags & entry_make_relative) || (e->cie_flags & (cie_make_lsda_relative | cie_personality_pcrel)))
        edit_cie(output, section, contents, e, a);
    } else {
      write_fde(output, link, section, contents, e, a, st, rows);
    }
  }

  if (a != 0 && section->byte_size % a != 0)
    OFL_INTERNAL_ERROR();
  if (out == nullptr || section->byte_size == 0)
    return true;
  return ofl_write_section_bytes(output, out, contents, section->output_place, section->byte_size);
}

void elf_eh_frame_hdr_section_set(link_context* link, section_record* section) {
  eh_frame_state* st = elf_eh_frame_state_of(link);
  if (st != nullptr)
    st->hdr_section = section;
}

// Decides whether the link keeps its header and whether it has a table. It must run before sizing
// and writing, which both rely on the section and flag left here.
bool elf_eh_frame_hdr_check(link_context* link) {
  eh_frame_state* st = elf_eh_frame_state_of(link);
  if (st == nullptr || st->hdr_section == nullptr)
    return true;
  section_record* hdr = st->hdr_section;
  if (hdr->output_target != &ofl_abs_section) {
    if (link_has(link, link_eh_frame_hdr))
      for (ofl_descriptor* d = link->first_input; d != nullptr; d = d->next_link_input) {
        section_record* s = elf_is_elf_descriptor(d) ? ofl_section_by_name(d, ".eh_frame") : nullptr;
        // More than 8 bytes in one kept input section is enough to keep the header, even when the
        // table is refused.
        if (s != nullptr && s->byte_size > 8 && s->output_target != &ofl_abs_section) {
          st->table = !st->table_refused;
          return true;
        }
      }
    hdr->attributes |= sec_exclude;
  }
  // With the section forgotten, sizing reports no header and writing has nothing to do.
  st->hdr_section = nullptr;
  return true;
}

// False also means simply that there is no header. The FDE count must be final: 100 FDEs give 812
// bytes, and a header without a table takes 8.
bool elf_eh_frame_hdr_size(ofl_descriptor* output, link_context* link) {
  eh_frame_state* st = elf_eh_frame_state_of(link);
  if (st == nullptr)
    return false;
  // The CIE table serves merging only, so it is released here even when no header follows.
  if (st->cies != nullptr) {
    slot_table_destroy(st->cies);
    st->cies = nullptr;
  }
  if (st->hdr_section == nullptr)
    return false;
  st->hdr_section->byte_size = st->table ? 8 * st->fde_count + 12 : 8;
  elf_data(output)->eh_frame_hdr = st->hdr_section;
  return true;
}

// Must run after the frame sections are written, since they supply the rows.
bool elf_eh_frame_hdr_write(ofl_descriptor* output, link_context* link) {
  eh_frame_state* st = elf_eh_frame_state_of(link);
  if (st == nullptr || st->hdr_section == nullptr)
    return true;
  section_record* hdr = st->hdr_section;
  section_record* out = hdr->output_target;
  // A search table lacking some FDEs would hide them from the unwinder, so an incomplete one is
  // dropped whole.
  bool table = st->rows != nullptr && st->row_count == st->fde_count;
  // Computed in 64 bits so that a huge FDE count cannot wrap and pass the size test below.
  uint64_t size = table ? 8 * uint64_t{st->fde_count} + 12 : 8;
  if (out == nullptr || out == &ofl_abs_section || size > hdr->byte_size)
    return true;  // excluded, or sized without a table
  section_record* eh_frame = ofl_section_by_name(output, ".eh_frame");
  if (eh_frame == nullptr)
    return false;
  auto* bytes = static_cast<uint8_t*>(ofl_alloc_host_zeroed(hdr->byte_size));
  if (bytes == nullptr)
    return false;
  const elf_backend_record* be = elf_backend_of(output);
  auto encode = be->be_eh_frame_hdr_encode_address != nullptr ? be->be_eh_frame_hdr_encode_address
                                                              : elf_eh_frame_default_hdr_encode;
  uint32_t pointer = 0;
  bytes[0] = 1;
  // The pointer to the frames sits at byte 4 of the header, which is why 4 is passed as its place.
  bytes[1] = static_cast<uint8_t>(encode(output, output, eh_frame, 0, hdr, 4, &pointer));
  output->target->data_write_32(pointer, bytes + 4);
  if (table) {
    bytes[2] = dw_eh_pe::udata4;
    bytes[3] = dw_eh_pe::datarel | dw_eh_pe::sdata4;
    output->target->data_write_32(st->fde_count, bytes + 8);
    // Sorting uses absolute addresses, before the base is subtracted, because the differences may
    // wrap. Equal locations are ordered by FDE address, which keeps the output the same from run
    // to run.
    std::sort(st->rows, st->rows + st->row_count, [](const eh_frame_hdr_row& x, const eh_frame_hdr_row& y) {
      return x.initial_location != y.initial_location ? x.initial_location < y.initial_location
                                                      : x.fde_address < y.fde_address;
    });
    uint32_t base = out->run_address;
    for (uint32_t i = 0; i < st->row_count; ++i) {
      // Differences are read as signed: code at 0x8000 with the base at 0x9000 is stored as
      // 0xfffff000.
      output->target->data_write_32(st->rows[i].initial_location - base, bytes + 12 + 8 * i);
      output->target->data_write_32(st->rows[i].fde_address - base, bytes + 16 + 8 * i);
    }
  } else {
    // Both encodings marked omitted tell the reader that no count or table follows, leaving it the
    // pointer to walk the frames.
    bytes[2] = bytes[3] = dw_eh_pe::omit;
  }
  bool ok = ofl_write_section_bytes(output, out, bytes, hdr->output_place, static_cast<uint32_t>(size));
  std::free(bytes);
  return ok;
}
