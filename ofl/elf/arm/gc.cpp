// Section garbage collection, ARM side: virtual-table relocations reach
// nothing, an unwind-index table stays exactly when the code it describes
// stays, and a removed section gives back the GOT, PLT and dynamic
// relocation counts its relocations took during the scan.
#include "ofl/elf/arm/armlink.h"
#include "ofl/elf/gc.h"
#include "ofl/errors.h"

namespace {

constexpr uint32_t sht_arm_exidx = 0x70000001;

// The three checks before elf_data run first, so a null descriptor, a non-ELF one or one without
// private data gives false before its object id is read.
bool is_arm_input(const ofl_descriptor* descriptor) {
  return descriptor != nullptr && elf_is_elf_descriptor(descriptor) && descriptor->private_data != nullptr &&
         elf_data(const_cast<ofl_descriptor*>(descriptor))->object_id == elf_object_id_arm;
}

bool gc_marked(const section_record* s) { return (s->state_bits & sec_state_gc_mark) != 0; }

}  // namespace

// The low eight bits of info hold the relocation type. Two virtual-table types are answered here
// with null, so they keep no section alive; the rest get the default hook's answer.
section_record* elf32_arm_gc_reloc_target(section_record* section, link_context* link, elf_internal_rela* rel,
                                          elf_link_symbol* h, elf_internal_symbol* sym) {
  uint32_t type = rel->info & 0xff;
  // The test needs a global symbol: a virtual-table relocation against a local one has no h and
  // still goes to the default hook.
  if (h != nullptr && (type == arm_reloc::gnu_vtinherit || type == arm_reloc::gnu_vtentry))
    return nullptr;
  return elf_gc_mark_hook_default(section, link, rel, h, sym);
}

// Repeats the walk over the inputs until a pass reaches no new table. One pass is not enough,
// because a table's own relocations can mark code whose table was already passed over. The loop
// ends only if elf_gc_reach_section marks s itself; a table left unmarked would be reached again
// on each pass.
bool elf32_arm_gc_mark_unwind(link_context* link, elf_gc_mark_hook_fn hook) {
  for (bool again = true; again;) {
    again = false;
    for (ofl_descriptor* d = link->first_input; d != nullptr; d = d->next_link_input) {
      if (!is_arm_input(d))
        continue;
      uint32_t count = elf_data(d)->section_header_count;
      for (section_record* s = d->first_section; s != nullptr; s = s->next_section) {
        if (s->format_private == nullptr || gc_marked(s))
          continue;
        const elf_section_header& hdr = elf_section_data(s)->this_hdr;
        // The link field names the described code by section index. Index 0 is ELF's undefined
        // section and the field comes from the file, so both ends are checked before the lookup.
        if (hdr.type != sht_arm_exidx || hdr.link == 0 || hdr.link >= count)
          continue;
        section_record* code = elf_section_at_index(d, hdr.link);
        if (code == nullptr || !gc_marked(code))
          continue;
        if (!elf_gc_reach_section(link, s, hook))
          return false;
        again = true;
      }
    }
  }
  return true;
}

bool elf32_arm_gc_sweep_counts(ofl_descriptor* input, link_context* link, section_record* section,
                               const elf_internal_rela* relocs) {
  if (link_is_relocatable(link))
    return true;
  arm_link_table* table = arm_link_table_of(link);
  if (table == nullptr)
    return false;
  if (section->format_private != nullptr)
    elf_section_data(section)->arm_word = nullptr;
  arm_blx_from_attributes(table);
  elf_file_data* data = elf_data(input);
  const elf_section_header& symtab = data->symtab_hdr;
  // An entry size of zero gives no symbols instead of a division by zero.
  uint32_t symbol_count = symtab.entsize != 0 ? symtab.size / symtab.entsize : 0;
  // For ELF, info is the index of the first non-local symbol. With ten symbols and info 4, indexes
  // 0 to 3 are local and index 6 reads symbol_links[2]. The clamp keeps locals within the table.
  uint32_t locals = symtab.info < symbol_count ? symtab.info : symbol_count;
  auto* local_got = static_cast<int32_t*>(data->local_got_data);
  for (uint32_t i = 0; i < section->reloc_total; ++i) {
    const elf_internal_rela& rel = relocs[i];
    uint32_t index = rel.info >> 8;
    uint32_t type = arm_map_reloc_type(table, rel.info & 0xff);
    elf_link_symbol* h = nullptr;
    if (index >= locals && index < symbol_count && data->symbol_links != nullptr)
      h = arm_follow_links(data->symbol_links[index - locals]);
    auto* ah = reinterpret_cast<arm_link_symbol*>(h);
    switch (arm_reloc_class_of(table, type)) {
      case arm_reloc_class::got_entry:
        if (h != nullptr) {
          // A count that is already zero or negative stays as it is, so -1 keeps meaning that
          // there is no entry.
          if (h->got_use > 0)
            --h->got_use;
        } else if (local_got != nullptr && index < locals && local_got[index] > 0) {
          --local_got[index];
        }
        break;
      case arm_reloc_class::module_slot:
        --table->tls_ldm_got;
        break;
      case arm_reloc_class::call:
        if (type == arm_reloc::abs12)
          break;  // VxWorks' own call class
        [[fallthrough]];
      case arm_reloc_class::address:
      case arm_reloc_class::abs_movw:
        if (h == nullptr)
          break;
        // The Thumb counts are parts of plt_use, so they fall only together with it.
        if (h->plt_use > 0) {
          --h->plt_use;
          if (type == arm_reloc::thm_call)
            --ah->thumb_call_refs;
          if (type == arm_reloc::thm_jump24 || type == arm_reloc::thm_jump19)
            --ah->thumb_branch_refs;
        }
        if (type == arm_reloc::abs32 || type == arm_reloc::rel32 || type == arm_reloc::abs32_noi ||
            type == arm_reloc::rel32_noi) {
          // Walking by the address of the link lets the first record be unlinked like any other.
          // With count 2 and pc_count 1, a rel32 leaves 1 and 0, and a following abs32 brings
          // count to 0 and drops the record.
          for (arm_dyn_reloc_record** p = &ah->dyn_relocs; *p != nullptr; p = &(*p)->next) {
            if ((*p)->section != section)
              continue;
            --(*p)->count;
            if (type == arm_reloc::rel32 || type == arm_reloc::rel32_noi)
              --(*p)->pc_count;
            if ((*p)->count == 0)
              *p = (*p)->next;
            break;
          }
        }
        break;
      default:
        break;
    }
  }
  return true;
}
