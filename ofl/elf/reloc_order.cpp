// Relocations that the linker itself asks for (relocation link orders):
// one output relocation against a section or a symbol, in the ELF final
// link and in the generic one. An addend that the relocation keeps in the
// contents is written into the output section first.
#include <cstdlib>

#include "ofl/elf/final_link.h"
#include "ofl/errors.h"
#include "ofl/reloc.h"
#include "ofl/support.h"

namespace {

// Writes the addend into the field of an in-place relocation at the order's
// offset of the output section.
bool write_addend(ofl_descriptor* output, link_context* link, section_record* output_section, link_order_record* order,
                  const reloc_howto* howto, const char* name) {
  int32_t addend = order->reloc->addend;
  uint32_t size = ofl_get_reloc_size(howto);
  // The buffer starts zeroed, so the field receives the addend alone and nothing left over from
  // the section. A field of size 0 still allocates one byte, so a null result means that
  // allocation failed.
  auto* buffer = static_cast<uint8_t*>(ofl_alloc_host_zeroed(size == 0 ? 1 : size));
  if (buffer == nullptr)
    return false;
  reloc_status status = _ofl_relocate_contents(howto, output, static_cast<uint32_t>(addend), buffer);
  // The overflow callback decides: false stops the link order, while true, or no callback at all,
  // lets the field be written as the relocation routine left it.
  if (status == rs_overflow) {
    if (link->callbacks.on_reloc_overflow != nullptr &&
        !link->callbacks.on_reloc_overflow(link, nullptr, name, howto->howto_name, static_cast<uint32_t>(addend),
                                           nullptr, nullptr, 0)) {
      free(buffer);
      return false;
    }
  } else if (status != rs_ok) {
    OFL_INTERNAL_ERROR();
  }
  bool written = ofl_write_section_bytes(output, output_section, buffer, order->offset, size);
  free(buffer);
  return written;
}

const char* order_name(link_order_record* order) {
  return order->kind == order_section_reloc ? order->reloc->section->section_name : order->reloc->name;
}

}  // namespace

// Works out the symbol index and addend, stores an in-place addend in the contents, then encodes
// the entry at the next free place of the output relocation table.
bool elf_reloc_link_order(elf_final_link_state* state, section_record* output_section, link_order_record* order) {
  ofl_descriptor* output = state->output;
  link_context* link = state->link;
  link_order_reloc* r = order->reloc;
  const reloc_howto* howto = ofl_howto_for_code(output, r->reloc_code);
  if (howto == nullptr) {
    ofl_set_error(fault_bad_argument);
    return false;
  }
  elf_section_info* esd = elf_section_data(output_section);
  auto** symbols = static_cast<elf_link_symbol**>(esd->rel_hashes);
  // The slot runs parallel to the relocations already emitted under both headers, so it must be
  // computed before rel_count is raised.
  elf_link_symbol** slot = symbols != nullptr ? symbols + esd->rel_count + esd->rel_count2 : nullptr;
  uint32_t addend = r->addend;
  uint32_t index = 0;
  elf_link_symbol* slot_symbol = nullptr;
  if (order->kind == order_section_reloc) {
    index = r->section->out_index;
    OFL_ASSERT(index != 0);
  } else {
    // The last argument asks the lookup to follow indirect entries, so the state tested below is
    // that of the real symbol.
    auto* h = reinterpret_cast<elf_link_symbol*>(link_table_lookup_wrapped(output, link, r->name, false, false, true));
    if (h != nullptr && (h->root.state == ls_defined || h->root.state == ls_def_weak)) {
      section_record* section = h->root.u.def.section;
      section_record* out = section->output_target;
      index = out != nullptr ? out->out_index : 0;
      // A defined symbol is replaced by its output section's symbol, so the addend takes over the
      // distance: an addend of 4, an output address of 0x1000 and a place of 0x20 give 0x1024.
      addend += (out != nullptr ? out->run_address : 0) + section->output_place;
    } else if (h != nullptr) {
      // The symbol has no final index yet. It is marked as needed in the symbol table and
      // remembered in the slot, while the entry itself is written with index 0.
      h->symtab_index = symtab_needed_by_reloc;
      slot_symbol = h;
    } else if (link->callbacks.on_unattached_reloc != nullptr &&
               !link->callbacks.on_unattached_reloc(link, r->name, nullptr, nullptr, 0)) {
      return false;
    }
  }
  if (slot != nullptr)
    *slot = slot_symbol;

  if (howto->addend_in_place && addend != 0) {
    // Works on copies, because the addend may have been adjusted above and the caller's order must
    // stay unchanged.
    link_order_reloc adjusted = *r;
    adjusted.addend = addend;
    link_order_record copy = *order;
    copy.reloc = &adjusted;
    if (!write_addend(output, link, output_section, &copy, howto, order_name(order)))
      return false;
  }

  const elf_size_record* sizes = elf_sizes_of(output);
  elf_section_header& hdr = esd->rel_hdr;
  bool rel = hdr.type == elf::sht_rel;
  uint32_t entsize = rel ? sizes->rel_size : sizes->rela_size;
  // The end of the entry about to be written. With 3 entries present and 12 bytes each it is 48,
  // which must not exceed the table's size.
  uint64_t end = (uint64_t{esd->rel_count} + 1) * entsize;
  if (hdr.contents == nullptr || end > hdr.size) {
    OFL_ASSERT(false);
    ofl_set_error(fault_bad_argument);
    return false;
  }
  elf_internal_rela irel{};
  // Relocatable output stores offsets within the section; a final link stores run addresses, so
  // the section's address is added.
  irel.offset = order->offset + (link_is_relocatable(link) ? 0 : output_section->run_address);
  // The 32-bit ELF packing, with the index above an 8-bit type: index 5 and type 2 give 0x502.
  irel.info = index << 8 | (howto->code & 0xff);
  irel.addend = static_cast<int32_t>(addend);
  uint8_t* at = hdr.contents + uint64_t{esd->rel_count} * entsize;
  if (rel)
    sizes->sz_write_rel(output, &irel, at);
  else
    sizes->sz_write_rela(output, &irel, at);
  ++esd->rel_count;
  return true;
}

bool _ofl_generic_reloc_link_order(ofl_descriptor* output, link_context* link, section_record* output_section,
                                   link_order_record* order) {
  // Usable only in a relocatable link whose output section already has its array of relocation
  // pointers.
  if (!link_is_relocatable(link) || output_section->output_relocs == nullptr)
    OFL_INTERNAL_ERROR();
  link_order_reloc* r = order->reloc;
  auto* record = static_cast<reloc_record*>(ofl_pool_alloc_zeroed(output, sizeof(reloc_record)));
  if (record == nullptr)
    return false;
  record->address = order->offset;
  record->howto = ofl_howto_for_code(output, r->reloc_code);
  if (record->howto == nullptr) {
    ofl_set_error(fault_bad_argument);
    return false;
  }
  if (order->kind == order_section_reloc) {
    record->symbol_slot = r->section->section_symbol_slot;
  } else {
    auto* h =
        reinterpret_cast<generic_link_symbol*>(link_table_lookup_wrapped(output, link, r->name, false, false, true));
    // The record will point at the symbol's output copy, so a symbol that was not written cannot
    // be used. Unlike the ELF variant, this fails whatever the callback answers.
    if (h == nullptr || !h->written) {
      if (link->callbacks.on_unattached_reloc != nullptr)
        link->callbacks.on_unattached_reloc(link, r->name, nullptr, nullptr, 0);
      ofl_set_error(fault_bad_argument);
      return false;
    }
    record->symbol_slot = &h->output_symbol;
  }
  // The addend lives in exactly one place: in the record, or in the section contents with 0 in the
  // record, so it is not applied twice.
  if (!record->howto->addend_in_place) {
    record->addend = r->addend;
  } else {
    if (!write_addend(output, link, output_section, order, record->howto, order_name(order)))
      return false;
    record->addend = 0;
  }
  // Appends at reloc_total, so the array needs a free place there. The count grows only once the
  // record is complete.
  output_section->output_relocs[output_section->reloc_total++] = record;
  return true;
}
