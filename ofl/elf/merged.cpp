// Mergeable sections in an ELF link: which input sections are merged, the
// symbols that point into them, and the values of local symbols whose
// sections were merged.
#include "ofl/descriptor.h"
#include "ofl/elf/final_link.h"
#include "ofl/elf/relocs.h"
#include "ofl/errors.h"
#include "ofl/merge.h"
#include "ofl/sections.h"

namespace {

// Gathers the mergeable sections of an ELF link, has them merged, and translates symbol values
// that point into them. elf_merge_input_sections marks a section by its data kind and keeps the
// merge record beside it. The symbol routines fetch that record through merged_info_of, and a null
// result leaves the value as an ordinary offset. Merging must therefore come before any
// translation.
void* merged_info_of(const section_record* s) {
  if (s == nullptr || s->format_private == nullptr)
    return nullptr;
  elf_section_info* esd = elf_section_data(const_cast<section_record*>(s));
  return esd->data_kind == section_data_merge ? esd->section_specific : nullptr;
}

uint32_t output_address_of(const section_record* s) {
  const section_record* out = s->output_target;
  return (out != nullptr ? out->run_address : 0) + s->output_place;
}

}  // namespace

// Handed to merge_all_sections as a callback. Once the kind is reset, merged_info_of gives null
// for the section and its offsets are no longer translated.
void elf_merge_section_unmark(ofl_descriptor*, section_record* section) {
  elf_section_info* esd = elf_section_data(section);
  OFL_ASSERT(esd->data_kind == section_data_merge);
  esd->data_kind = section_data_none;
}

bool elf_merge_input_sections(ofl_descriptor* output, link_context* link) {
  elf_link_table* table = elf_link_table_of(link);
  if (table == nullptr)
    return false;
  bool added = false;
  for (ofl_descriptor* input = link->first_input; input != nullptr; input = input->next_link_input) {
    if ((input->file_flags & file_dynamic) != 0 || !elf_is_elf_descriptor(input))
      continue;
    for (section_record* s = input->first_section; s != nullptr; s = s->next_section) {
      // Sections without an output, or sent to the absolute section, are skipped because their
      // contents will not be written.
      if ((s->attributes & sec_merge) == 0 || s->format_private == nullptr || s->output_target == nullptr ||
          s->output_target == &ofl_abs_section)
        continue;
      elf_section_info* esd = elf_section_data(s);
      if (!_ofl_add_merge_section(input, &table->merge_state, s, &esd->section_specific))
        return false;
      // The call can succeed without taking the section, which then stays an ordinary one.
      if (esd->section_specific != nullptr) {
        esd->data_kind = section_data_merge;
        added = true;
      }
    }
  }
  if (added)
    merge_all_sections(output, link, table->merge_state, elf_merge_section_unmark);
  return true;
}

bool elf_merged_symbol_adjust(link_symbol* entry, void* output_word) {
  if (entry->state != ls_defined && entry->state != ls_def_weak)
    return true;
  section_record* s = entry->u.def.section;
  void* info = merged_info_of(s);
  if (info == nullptr)
    return true;
  // The section is passed by address because the merged data may live in another one. The void
  // pointer carries the output descriptor.
  entry->u.def.value = _ofl_merged_section_offset(static_cast<ofl_descriptor*>(output_word), &entry->u.def.section,
                                                  info, entry->u.def.value);
  return true;
}

uint32_t elf_local_symbol_value(ofl_descriptor* descriptor, elf_internal_symbol* symbol, section_record** section,
                                uint32_t addend) {
  void* info = merged_info_of(*section);
  if (info == nullptr)
    return symbol->value + addend;
  // The addend goes in before the lookup, since it helps select the merged item. The result
  // already includes it and it must not be added again.
  return _ofl_merged_section_offset(descriptor, section, info, symbol->value + addend);
}

uint32_t elf_relocatable_symbol_value(ofl_descriptor* descriptor, elf_internal_symbol* symbol, section_record** section,
                                      elf_internal_rela* rel) {
  section_record* s = *section;
  uint32_t value = output_address_of(s) + symbol->value;
  void* info = merged_info_of(s);
  if ((symbol->info & 0xf) != elf::stt_section || info == nullptr)
    return value;
  section_record* moved = s;
  uint32_t mapped = _ofl_merged_section_offset(descriptor, &moved, info, symbol->value + rel->addend);
  // The returned value stays the old one, so the addend absorbs the move. With a value of 0x1000,
  // and the data now at offset 8 of a section placed at 0x2000, it becomes 0x1008 and the sum is
  // 0x2008.
  rel->addend = static_cast<int32_t>(mapped - value + output_address_of(moved));
  if (moved != s && (s->attributes & sec_exclude) != 0)
    s->kept_copy = moved;
  return value;
}
