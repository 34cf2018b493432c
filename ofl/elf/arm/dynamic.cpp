// The GOT, the PLT and the dynamic relocations of an ARM link: making their
// sections, choosing which symbols get entries (and moving functions that
// only shared objects define to their PLT entries, variables to copies),
// sizing every section once the relocation scan has counted what each
// symbol needs, and writing the entries, the PLT header and the reserved
// GOT words once the output is laid out. A static link with GOT or
// thread-local GOT relocations comes through here too, without the
// dynamic sections: its GOT slots are filled by the relocation step.
#include <cstdlib>
#include <cstring>

#include "ofl/elf/arm/armlink.h"
#include "ofl/elf/dynamic.h"
#include "ofl/elf/final_link.h"
#include "ofl/elf/vxworks.h"
#include "ofl/errors.h"
#include "ofl/support.h"

namespace {

using namespace arm_reloc;

using namespace elf;  // the dynamic tags
constexpr uint32_t df_textrel = 0x4;

// The order of the tests matters: elf_data may only be read once private_data is known to be set,
// and the object id then tells that size_local_entries can cast that data to arm_file_data.
bool is_arm_input(ofl_descriptor* descriptor) {
  return descriptor != nullptr && elf_is_elf_descriptor(descriptor) && descriptor->private_data != nullptr &&
         elf_data(descriptor)->object_id == elf_object_id_arm;
}

// Gives a section's final address: the output section's run address plus the place within it. A
// null section gives 0, and one without an output section gives its bare place, so the result
// means something only after layout.
uint32_t address_of(const section_record* s) {
  if (s == nullptr)
    return 0;
  const section_record* out = s->output_target;
  return (out != nullptr ? out->run_address : 0) + s->output_place;
}

// A REL record is two words, offset and info; a RELA record adds a word for the addend. The sizing
// and writing steps both take the size from here, so the room reserved matches what is written.
uint32_t reloc_size(const arm_link_table* table) { return table->use_rel ? 8 : 12; }

// Test this before reading root.u.def: in other states those fields do not hold a section and
// value.
bool defined(const elf_link_symbol* h) { return h->root.state == ls_defined || h->root.state == ls_def_weak; }

arm_link_symbol* as_arm(elf_link_symbol* h) { return reinterpret_cast<arm_link_symbol*>(h); }

// The symbol a table walk's entry stands for: none for indirect entries,
// the target of a warning entry.
elf_link_symbol* walked(link_symbol* entry) {
  if (entry->state == ls_indirect)
    return nullptr;
  auto* h = reinterpret_cast<elf_link_symbol*>(entry);
  return entry->state == ls_warning ? arm_follow_links(h) : h;
}

section_record* owner_section(const arm_link_table* table, const char* name) {
  return table->elf.dynamic_owner != nullptr ? ofl_section_by_name(table->elf.dynamic_owner, name) : nullptr;
}

// The link's dynamic flag word carries DF_TEXTREL once a read-only section
// needs dynamic relocations.
void mark_textrel(link_context* link) { link->dynamic_flags |= df_textrel; }
bool has_textrel(const link_context* link) { return (link->dynamic_flags & df_textrel) != 0; }

}  // namespace

namespace {

// Writes an entry at a given position (the PLT relocations go by index).
bool reloc_put(const arm_link_table* table, ofl_descriptor* output, section_record* relocs, uint32_t position,
               uint32_t offset, uint32_t info, int32_t addend) {
  // The position is widened to 64 bits so that a large index cannot wrap past the bounds test:
  // 0x20000000 * 8 would be 0 in 32 bits. The asserted condition is tested again so that the write
  // is refused even if the assertion lets the run go on.
  uint32_t size = reloc_size(table);
  uint64_t at = uint64_t{position} * size;
  OFL_ASSERT(relocs != nullptr && relocs->bytes != nullptr && at + size <= relocs->byte_size);
  if (relocs == nullptr || relocs->bytes == nullptr || at + size > relocs->byte_size)
    return false;
  // A REL record has no addend field, so with use_rel the addend given here is not stored in it. A
  // caller that needs one must leave it in the word being relocated.
  elf_internal_rela entry{offset, info, addend};
  const elf_size_record* sizes = elf_sizes_of(output);
  if (table->use_rel)
    sizes->sz_write_rel(output, &entry, relocs->bytes + at);
  else
    sizes->sz_write_rela(output, &entry, relocs->bytes + at);
  return true;
}

// Reads back a record that reloc_put wrote. A position past the end is an ordinary false, without
// an assertion, so that a caller can stop there.
bool reloc_get(const arm_link_table* table, ofl_descriptor* output, section_record* relocs, uint32_t position,
               elf_internal_rela* entry) {
  uint32_t size = reloc_size(table);
  uint64_t at = uint64_t{position} * size;
  if (relocs == nullptr || relocs->bytes == nullptr || at + size > relocs->byte_size)
    return false;
  const elf_size_record* sizes = elf_sizes_of(output);
  if (table->use_rel)
    sizes->sz_read_rel(output, relocs->bytes + at, entry);
  else
    sizes->sz_read_rela(output, relocs->bytes + at, entry);
  return true;
}

void data_word_put(ofl_descriptor* output, section_record* s, uint32_t offset, uint32_t value) {
  // The offset is compared with the size before the subtraction, which is unsigned and would wrap
  // for an offset past the end; offset + 4 could wrap as well. Literal words of the PLT come
  // through here and instructions through code_word_put, because ARM code and data may differ in
  // byte order.
  OFL_ASSERT(s->bytes != nullptr && offset <= s->byte_size && s->byte_size - offset >= 4);
  if (s->bytes == nullptr || offset > s->byte_size || s->byte_size - offset < 4)
    return;
  output->target->data_write_32(value, s->bytes + offset);
}

void code_word_put(const arm_link_table* table, ofl_descriptor* output, section_record* s, uint32_t offset,
                   uint32_t value) {
  OFL_ASSERT(s->bytes != nullptr && offset <= s->byte_size && s->byte_size - offset >= 4);
  if (s->bytes == nullptr || offset > s->byte_size || s->byte_size - offset < 4)
    return;
  arm_code_word_store(table, output, value, s->bytes + offset);
}

void code_half_put(const arm_link_table* table, ofl_descriptor* output, section_record* s, uint32_t offset,
                   uint32_t value) {
  OFL_ASSERT(s->bytes != nullptr && offset <= s->byte_size && s->byte_size - offset >= 2);
  if (s->bytes == nullptr || offset > s->byte_size || s->byte_size - offset < 2)
    return;
  arm_code_half_store(table, output, value, s->bytes + offset);
}

}  // namespace

// Appends at reloc_total, which elf32_arm_dynamic_tables_measure resets to 0 and which moves on
// only after a successful write. The byte size was fixed during sizing, so one record more than
// was counted fails here. The PLT relocations do not use this cursor: they are placed by index
// with reloc_put.
bool arm_dynamic_reloc_append(const arm_link_table* table, ofl_descriptor* output, section_record* relocs,
                              uint32_t offset, uint32_t info, int32_t addend) {
  if (!reloc_put(table, output, relocs, relocs->reloc_total, offset, info, addend))
    return false;
  ++relocs->reloc_total;
  return true;
}

// ---------------------------------------------------------------------------
// Making the sections.

bool create_got_section(ofl_descriptor* owner, link_context* link) {
  arm_link_table* table = arm_link_table_of(link);
  if (table == nullptr)
    return false;
  // Symbian links get no GOT sections here, so got_sec and got_plt_sec stay unset by this function
  // although it succeeds. Code that uses them has to test for that flavour or for null.
  if (table->is_symbian)
    return true;
  if (!elf_make_got_sections(owner, link))
    return false;
  table->got_sec = ofl_section_by_name(owner, ".got");
  table->got_plt_sec = ofl_section_by_name(owner, ".got.plt");
  if (table->got_sec == nullptr || table->got_plt_sec == nullptr)
    OFL_INTERNAL_ERROR();
  table->got_rel_sec = ofl_section_by_name(owner, table->use_rel ? ".rel.got" : ".rela.got");
  return table->got_rel_sec != nullptr;
}

bool elf32_arm_create_dynamic_sections(ofl_descriptor* owner, link_context* link) {
  arm_link_table* table = arm_link_table_of(link);
  if (table == nullptr)
    return false;
  // The GOT may already exist at this point, for instance for a link that needed it before the
  // dynamic sections; it is made only if it is still unset.
  if (table->got_sec == nullptr && !create_got_section(owner, link))
    return false;
  if (!elf_make_plt_and_dynbss(owner, link))
    return false;
  bool shared = link_has(link, link_shared);
  table->plt_sec = ofl_section_by_name(owner, ".plt");
  table->plt_rel_sec = ofl_section_by_name(owner, table->use_rel ? ".rel.plt" : ".rela.plt");
  table->dynbss_sec = ofl_section_by_name(owner, ".dynbss");
  // Copy relocations are made only for outputs that are not shared, so a shared link neither looks
  // for this section nor requires it in the check below.
  if (!shared)
    table->bss_rel_sec = ofl_section_by_name(owner, table->use_rel ? ".rel.bss" : ".rela.bss");
  if (table->is_vxworks) {
    if (!elf_vxworks_create_plt_relocs(owner, link, &table->plt_unloaded_rel_sec))
      return false;
    // These sizes must agree with what the writers store: the header is three instructions and a
    // literal, 16 bytes, and an entry is six words, 24 bytes. A shared VxWorks PLT has no header,
    // so its first entry is at offset 0.
    table->plt_header_size = shared ? 0 : 16;
    table->plt_entry_size = 24;
  }
  if (table->plt_sec == nullptr || table->plt_rel_sec == nullptr || table->dynbss_sec == nullptr ||
      (!shared && table->bss_rel_sec == nullptr))
    OFL_INTERNAL_ERROR();
  return true;
}

// ---------------------------------------------------------------------------
// One symbol's PLT entry or copy.

bool elf32_arm_dynamic_entry_place(link_context* link, elf_link_symbol* h) {
  // Decides, for one symbol, between a PLT entry, the place of its alias, a copy in .dynbss, or
  // nothing. At this stage plt_use is still a reference count; -1 means that no entry is wanted,
  // and allocate_dynrelocs later turns a positive count into an offset.
  arm_link_table* table = arm_link_table_of(link);
  if (table == nullptr)
    return false;
  auto* ah = as_arm(h);
  OFL_ASSERT(table->elf.dynamic_owner != nullptr &&
             (h->wants_plt || h->weak_alias != nullptr || (h->def_by_shared && h->ref_by_object && !h->def_by_object)));
  if (h->elf_type == elf::stt_func || h->elf_type == stt_arm_tfunc || h->wants_plt) {
    // No entry is needed if nothing counted a call, if the symbol resolves within this output, or
    // if it is an undefined weak symbol of non-default visibility, which no other module can
    // supply.
    if (h->plt_use <= 0 || elf_binds_locally(h, link, true) ||
        (elf_visibility(h) != vis_default && h->root.state == ls_undef_weak)) {
      // Calls reach the symbol directly: no PLT entry.
      h->plt_use = -1;
      ah->thumb_branch_refs = 0;
      ah->thumb_call_refs = 0;
      h->wants_plt = false;
    }
    return true;  // functions never get copies
  }
  // A variable gets no PLT entry, so counts gathered from branch relocations against it are
  // dropped before allocate_dynrelocs could size an entry from them.
  h->plt_use = -1;
  ah->thumb_branch_refs = 0;
  ah->thumb_call_refs = 0;
  // The weak name takes the section and value that its alias has at this moment, so both names
  // mean the same storage even if the alias was moved to .dynbss. A move of the alias after this
  // point would not be followed.
  if (h->weak_alias != nullptr) {
    elf_link_symbol* alias = h->weak_alias;
    OFL_ASSERT(defined(alias));
    h->root.u.def.section = alias->root.u.def.section;
    h->root.u.def.value = alias->root.u.def.value;
    return true;
  }
  // Without such references, or in a shared or relocatable executable output, the variable stays
  // where its shared object defines it. allocate_dynrelocs then decides whether the recorded
  // dynamic relocations are kept.
  if (!h->other_reloc_ref || link_has(link, link_shared) || table->elf.relocatable_executable)
    return true;
  // With size 0 there is no telling how many bytes to copy. This is reported, but the function
  // still returns true and the symbol keeps its shared definition.
  if (h->value_size == 0) {
    ofl_current_error_reporter()(ofl_msg("dynamic variable `%s' is zero size"), h->root.header.key);
    return true;
  }
  section_record* dynbss = table->dynbss_sec;
  OFL_ASSERT(dynbss != nullptr);
  if (dynbss == nullptr)
    return true;
  section_record* home = defined(h) ? h->root.u.def.section : nullptr;
  // Only an allocated section has an initial value in memory for the loader to copy. The room
  // reserved here is used by elf32_arm_dynamic_entry_complete, which writes one COPY relocation
  // for a symbol with wants_copy. For other sections the symbol just gets space in .dynbss.
  if (home != nullptr && (home->attributes & sec_alloc)) {
    OFL_ASSERT(table->bss_rel_sec != nullptr);
    if (table->bss_rel_sec != nullptr) {
      table->bss_rel_sec->byte_size += reloc_size(table);
      h->wants_copy = true;
    }
  }
  return elf_place_in_dynbss(h, dynbss);
}

// ---------------------------------------------------------------------------
// Sizing.

namespace {

// Returns true for a symbol made local without giving it an index, so dynsym_index may still be -1
// after success and callers have to test it.
bool assign_index(link_context* link, elf_link_symbol* h) {
  if (h->dynsym_index == -1 && !h->made_local)
    return elf_link_assign_dynamic_index(link, h);
  return true;
}

void no_plt(elf_link_symbol* h) {
  h->plt_use = -1;
  h->wants_plt = false;
}

}  // namespace

// Table-walk callback that turns the reference counts in plt_use and got_use into section offsets.
// The current byte_size of a section serves as the next free offset and grows by what the symbol
// takes. It must run once per link: a second run would take the offsets for counts and reserve the
// room again.
bool allocate_dynrelocs(link_symbol* entry, void* data) {
  auto* link = static_cast<link_context*>(data);
  elf_link_symbol* h = walked(entry);
  if (h == nullptr)
    return true;
  arm_link_table* table = arm_link_table_of(link);
  if (table == nullptr)
    return false;
  auto* ah = as_arm(h);
  bool shared = link_has(link, link_shared);
  bool dynamic = table->elf.dynamic_sections_made;
  uint32_t rsize = reloc_size(table);

  // PLT.
  if (dynamic && h->plt_use > 0) {
    if (!assign_index(link, h))
      return false;
    // In an executable, a symbol without a dynamic index cannot be named by a jump-slot
    // relocation, so its calls have to go direct and no entry is made.
    if (!shared && (h->made_local || h->dynsym_index == -1)) {
      no_plt(h);
    } else {
      section_record* plt = table->plt_sec;
      // The header is added with the first entry only. A PLT that nobody needs stays at size 0 and
      // is excluded from the output later.
      if (plt->byte_size == 0)
        plt->byte_size = table->plt_header_size;
      h->plt_use = static_cast<int32_t>(plt->byte_size);
      // Thumb branches need a state change before the ARM entry in any case, Thumb calls only when
      // BLX cannot do it. plt_entry_write and arm_emit_plt_mapping_symbols repeat this sum and
      // must reach the same answer, or they would write or mark four bytes that were not reserved.
      int32_t thumb_refs = ah->thumb_branch_refs + (table->use_blx ? 0 : ah->thumb_call_refs);
      if (thumb_refs > 0) {
        // A Thumb entry before the ARM one.
        h->plt_use += 4;
        plt->byte_size += 4;
      }
      // (An undefined weak symbol keeps its state: its entry fields hold
      // the referring input, not a definition.)
      if (!shared && !h->def_by_object && defined(h)) {
        // In an executable, the entry becomes the address of a function that only shared objects
        // define, so that function pointers compare equal across modules. The entry starts with
        // ARM code, hence the change of a Thumb type to STT_FUNC; the upper four bits of the type
        // are kept.
        h->root.u.def.section = plt;
        h->root.u.def.value = static_cast<uint32_t>(h->plt_use);
        if ((h->elf_type & 0xf) == stt_arm_tfunc)
          h->elf_type = static_cast<uint8_t>((h->elf_type & 0xf0) | elf::stt_func);
      }
      plt->byte_size += table->plt_entry_size;
      if (!table->is_symbian) {
        // The slot, the entry and the PLT relocation are reserved together, in the same order.
        // plt_entry_write relies on this when it derives the relocation index from the slot offset
        // alone.
        ah->got_plt_slot = static_cast<int32_t>(table->got_plt_sec->byte_size);
        table->got_plt_sec->byte_size += 4;
      }
      table->plt_rel_sec->byte_size += rsize;
      if (table->is_vxworks && !shared && table->plt_unloaded_rel_sec != nullptr) {
        // Record 0 of this section belongs to the PLT header and is paid for by the entry that
        // directly follows the header. An entry adds two records, one for its GOT literal and one
        // for its slot, so a header with three entries needs 1 + 3 * 2 = 7.
        if (static_cast<uint32_t>(h->plt_use) == table->plt_header_size)
          table->plt_unloaded_rel_sec->byte_size += rsize;
        table->plt_unloaded_rel_sec->byte_size += 2 * rsize;
      }
    }
  } else {
    no_plt(h);
  }

  // GOT.
  if (h->got_use <= 0) {
    h->got_use = -1;
  } else {
    if (!assign_index(link, h))
      return false;
    if (!table->is_symbian) {
      section_record* got = table->got_sec;
      h->got_use = static_cast<int32_t>(got->byte_size);
      // The kind tells how many words the slot has: 1 is one ordinary address word, bit 2 a
      // thread-local pair of 8 bytes, bit 4 a single thread-local word. Bits combine, so kind 6
      // takes 12 bytes. A counted GOT reference with kind 0 means that the scan and this step
      // disagree.
      uint8_t kind = ah->tls_kind;
      if (kind == 0)
        OFL_INTERNAL_ERROR();
      if (kind == 1) {
        got->byte_size += 4;
      } else {
        if (kind & 2)
          got->byte_size += 8;
        if (kind & 4)
          got->byte_size += 4;
      }
      // The index says whether a thread-local relocation has to name the symbol. It stays 0 when
      // the symbol is resolved within the output, and the second word of a pair is then known at
      // link time.
      int32_t index = 0;
      if (!dynamic || (!shared && h->made_local) || (h->dynsym_index == -1 && !h->made_local))
        index = 0;
      else if (shared && elf_binds_locally(h, link, false))
        index = 0;
      else
        index = h->dynsym_index;
      // An undefined weak symbol of non-default visibility resolves to zero at link time, so its
      // slot needs no relocation.
      bool visible = elf_visibility(h) == vis_default || h->root.state != ls_undef_weak;
      if (kind == 1 || (index == 0 && !shared)) {
        if (visible && (shared || (dynamic && !h->made_local && h->dynsym_index != -1)))
          table->got_rel_sec->byte_size += rsize;
      } else if (visible) {
        // A worked case for kind 6 in a shared output: one record for the single word and one for
        // the pair's module word make two; a third, for the pair's offset word, is added only when
        // the index is not 0.
        if (kind & 4)
          table->got_rel_sec->byte_size += rsize;
        if (kind & 2) {
          table->got_rel_sec->byte_size += rsize;
          if (index != 0)
            table->got_rel_sec->byte_size += rsize;
        }
      }
    }
  }

  // Export glue: a Thumb function exported without BLX is called through
  // ARM-to-Thumb glue; a local "__real_" symbol keeps its own address.
  if (!table->use_blx && h->dynsym_index != -1 && h->def_by_object && (h->elf_type & 0xf) == stt_arm_tfunc &&
      elf_visibility(h) == vis_default && defined(h)) {
    const char* name = h->root.header.key;
    size_t length = std::strlen(name);
    // Room for the 7 characters of "__real_", the name and its terminating zero, which the second
    // memcpy brings along with length + 1.
    auto* real = static_cast<char*>(ofl_alloc_host(length + 8));
    if (real == nullptr)
      return false;
    std::memcpy(real, "__real_", 7);
    std::memcpy(real + 7, name, length + 1);
    link_symbol* slot = nullptr;
    section_record* home = h->root.u.def.section;
    // This has to come before the symbol is redirected below: the new "__real_" name takes over
    // the function's own section and value, which would otherwise be lost to the glue's.
    bool added = _ofl_generic_link_add_one_symbol(link, home->owner_file, real, sym_global, home, h->root.u.def.value,
                                                  nullptr, true, false, &slot);
    std::free(real);
    if (!added || slot == nullptr)
      return false;
    auto* glue_symbol = reinterpret_cast<elf_link_symbol*>(slot);
    glue_symbol->made_local = true;
    glue_symbol->elf_type = stt_arm_tfunc;
    ah->export_glue = glue_symbol;
    // The glue is recorded while the symbol still has its Thumb type and its own address. Only
    // then does it become an ARM function at the glue's address, with bit 0 cleared because the
    // glue is entered in ARM state. If this enlarges the glue, elf32_arm_dynamic_tables_measure
    // notices by comparing arm_glue_size.
    elf_link_symbol* glue = arm_a2t_glue_record(link, h);
    h->elf_type = static_cast<uint8_t>((h->elf_type & 0xf0) | elf::stt_func);
    if (glue != nullptr && defined(glue)) {
      h->root.u.def.section = glue->root.u.def.section;
      h->root.u.def.value = glue->root.u.def.value & ~1u;
    }
  }

  // Dynamic relocations of the symbol's references.
  if (ah->dyn_relocs == nullptr)
    return true;
  if (shared || table->elf.relocatable_executable) {
    // For a symbol that resolves within the output, the distance from a PC-relative reference to
    // it does not change when the module is moved, so those relocations are settled at link time.
    // A record with count 5 and pc_count 2 goes down to 3; one with 2 and 2 is unlinked, the
    // pointer-to-pointer walk covering the list head too.
    if (elf_binds_locally(h, link, true)) {
      for (arm_dyn_reloc_record** p = &ah->dyn_relocs; *p != nullptr;) {
        (*p)->count -= (*p)->pc_count;
        (*p)->pc_count = 0;
        if ((*p)->count == 0)
          *p = (*p)->next;
        else
          p = &(*p)->next;
      }
    }
    // References from the output section .tls_vars get no dynamic relocations on VxWorks;
    // size_local_entries leaves out those against local symbols in the same way.
    if (table->is_vxworks) {
      for (arm_dyn_reloc_record** p = &ah->dyn_relocs; *p != nullptr;) {
        section_record* out = (*p)->section->output_target;
        if (out != nullptr && std::strcmp(out->section_name, ".tls_vars") == 0)
          *p = (*p)->next;
        else
          p = &(*p)->next;
      }
    }
    if (ah->dyn_relocs != nullptr && h->root.state == ls_undef_weak) {
      // With non-default visibility the reference is simply zero, so nothing is left for the
      // loader. With default visibility another module may define the symbol at run time, so it
      // needs a dynamic index for the relocations to name.
      if (elf_visibility(h) != vis_default) {
        ah->dyn_relocs = nullptr;
        return true;
      }
      if (!assign_index(link, h))
        return false;
    } else if (table->elf.relocatable_executable && h->dynsym_index == -1 && h->root.state == ls_new) {
      if (!elf_link_assign_dynamic_index(link, h))
        return false;
    }
  } else {
    // A fixed-address executable keeps the records only for a symbol it cannot resolve itself: one
    // defined by a shared object alone, or one still undefined in a dynamic link. If
    // other_reloc_ref is set, the records go too, since elf32_arm_dynamic_entry_place has dealt
    // with that case by a copy or a PLT address.
    bool keep = !h->other_reloc_ref && ((h->def_by_shared && !h->def_by_object) ||
                                        (dynamic && (h->root.state == ls_undefined || h->root.state == ls_undef_weak)));
    if (keep && h->dynsym_index == -1) {
      if (h->made_local)
        keep = false;
      else if (!elf_link_assign_dynamic_index(link, h))
        return false;
    }
    // The index is tested again because a kept relocation has to name the symbol, and without an
    // index it cannot.
    if (!keep || h->dynsym_index == -1) {
      ah->dyn_relocs = nullptr;
      return true;
    }
  }
  // What remains on the list is final. The room goes to the relocation section that belongs to the
  // section holding the references, not to a common one.
  for (arm_dyn_reloc_record* p = ah->dyn_relocs; p != nullptr; p = p->next) {
    section_record* relocs = elf_section_data(p->section)->dynamic_relocs;
    if (relocs != nullptr)
      relocs->byte_size += p->count * rsize;
  }
  return true;
}

// Looks for a remaining dynamic relocation in a read-only output section and returns false at the
// first, since one is enough to set the flag. It must follow the allocate_dynrelocs walk, which
// removes the records that need no relocation; before that it could set the flag for nothing.
bool elf32_arm_textrel_probe(link_symbol* entry, void* data) {
  auto* link = static_cast<link_context*>(data);
  elf_link_symbol* h = walked(entry);
  if (h == nullptr)
    return true;
  for (arm_dyn_reloc_record* p = as_arm(h)->dyn_relocs; p != nullptr; p = p->next) {
    section_record* out = p->section->output_target;
    if (out != nullptr && (out->attributes & sec_readonly)) {
      mark_textrel(link);
      return false;
    }
  }
  return true;
}

namespace {

// Step 3: the records of relocations against local symbols, and the local
// GOT entries, of one input.
void size_local_entries(ofl_descriptor* input, link_context* link, arm_link_table* table) {
  uint32_t rsize = reloc_size(table);
  bool shared = link_has(link, link_shared);
  for (section_record* s = input->first_section; s != nullptr; s = s->next_section) {
    if (s->format_private == nullptr)
      continue;
    for (auto* p = static_cast<arm_dyn_reloc_record*>(elf_section_data(s)->arm_word); p != nullptr; p = p->next) {
      section_record* home = p->section;
      // The first half of the test keeps records in the absolute section itself, which is not a
      // discarded section even if its output section is the absolute one.
      if (home != &ofl_abs_section && home->output_target == &ofl_abs_section)
        continue;  // discarded
      if (table->is_vxworks && home->output_target != nullptr &&
          std::strcmp(home->output_target->section_name, ".tls_vars") == 0)
        continue;
      // An empty record must be skipped before the read-only test below, or it would mark the
      // output as having text relocations without there being one.
      if (p->count == 0)
        continue;
      section_record* relocs = elf_section_data(home)->dynamic_relocs;
      if (relocs != nullptr)
        relocs->byte_size += p->count * rsize;
      if (home->output_target != nullptr && (home->output_target->attributes & sec_readonly))
        mark_textrel(link);
    }
  }
  auto* data = static_cast<arm_file_data*>(elf_data(input));
  auto* counts = static_cast<int32_t*>(data->local_got_data);
  if (counts == nullptr)
    return;
  // The symbol table header's info field is the index of the first non-local symbol, so it is also
  // the number of local ones and the length of the two arrays indexed below.
  uint32_t locals = data->symtab_hdr.info;
  section_record* got = table->got_sec;
  for (uint32_t i = 0; i < locals; ++i) {
    if (counts[i] <= 0 || got == nullptr) {
      counts[i] = -1;
      continue;
    }
    uint8_t kind = data->local_tls_kinds[i];
    // As with got_use, the count is replaced in place by the slot's offset, and -1 marks a local
    // symbol without a slot. Running this twice on an input would take offsets for counts.
    counts[i] = static_cast<int32_t>(got->byte_size);
    if (kind & 2)
      got->byte_size += 8;
    if (kind & 4)
      got->byte_size += 4;
    if (kind == 1)
      got->byte_size += 4;
    if ((shared || kind == 2) && table->got_rel_sec != nullptr)
      table->got_rel_sec->byte_size += rsize;
  }
}

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

// Sizes all sections in a fixed order: local entries, the local-dynamic pair, then the global
// symbols, each starting where the .got ended before. Contents are allocated only after that, when
// the sizes no longer change, and the dynamic tags come last because they depend on which sections
// turned out to be non-empty.
bool elf32_arm_dynamic_tables_measure(ofl_descriptor* output, link_context* link) {
  arm_link_table* table = arm_link_table_of(link);
  if (table == nullptr)
    return false;
  ofl_descriptor* owner = table->elf.dynamic_owner;
  OFL_ASSERT(owner != nullptr);
  if (owner == nullptr)
    return true;
  // This comes before the symbol walk because use_blx decides whether Thumb calls need a lead-in
  // and whether exports need glue. The writing step tests use_blx again, so it must not change
  // between the two.
  arm_blx_from_attributes(table);
  bool dynamic = table->elf.dynamic_sections_made;
  bool shared = link_has(link, link_shared);

  // 2. The interpreter of an executable.
  if (dynamic && link_has(link, link_executable) && !shared) {
    section_record* interp = ofl_section_by_name(owner, ".interp");
    OFL_ASSERT(interp != nullptr);
    if (interp != nullptr) {
      static const char interpreter[] = "/usr/lib/ld.so.1";
      // The size includes the terminating zero: 16 characters and the zero make 17 bytes. The
      // section points straight at the constant, so its bytes must not be written to; the loop of
      // step 8 passes over .interp and leaves the pointer alone.
      interp->byte_size = sizeof interpreter;
      interp->bytes = reinterpret_cast<uint8_t*>(const_cast<char*>(interpreter));
      interp->attributes |= sec_in_memory;
    }
  }

  // 3. Each input's local dynamic relocations and GOT entries.
  for (ofl_descriptor* in = link->first_input; in != nullptr; in = in->next_link_input)
    if (is_arm_input(in))
      size_local_entries(in, link, table);

  // 4. The module slot pair of local-dynamic TLS.
  if (table->tls_ldm_got <= 0 || table->got_sec == nullptr) {
    table->tls_ldm_got = -1;
  } else {
    // One pair serves the whole output, whatever the number of local-dynamic references. Only the
    // module word needs a relocation, and only in a shared output, because an executable's module
    // number is known when linking.
    table->tls_ldm_got = static_cast<int32_t>(table->got_sec->byte_size);
    table->got_sec->byte_size += 8;
    if (shared && table->got_rel_sec != nullptr)
      table->got_rel_sec->byte_size += reloc_size(table);
  }

  // 5. Each symbol's entries.
  uint32_t glue_before = table->arm_glue_size;
  link_table_walk(link->table, allocate_dynrelocs, link);

  // 6-7. The glue and veneer scans ran before layout with the link's
  // sizing; export glue recorded just now still needs its room.
  if (table->arm_glue_size != glue_before && !arm_glue_sections_alloc(link))
    return false;

  // 8. The linker-made sections of the owner get their contents.
  bool has_plt = false, has_relocs = false;
  for (section_record* s = owner->first_section; s != nullptr; s = s->next_section) {
    if (!(s->attributes & sec_linker_created))
      continue;
    const char* name = s->section_name;
    if (std::strcmp(name, ".plt") == 0) {
      has_plt = s->byte_size != 0;
    } else if (starts_with(name, ".rel")) {
      // PLT relocations are left out because they have tags of their own, DT_JMPREL and
      // DT_PLTRELSZ; has_relocs stands for the DT_REL or DT_RELA group alone.
      if (s->byte_size != 0 && s != table->plt_rel_sec && s != table->plt_unloaded_rel_sec)
        has_relocs = true;
      // The total becomes the write cursor of arm_dynamic_reloc_append, so it has to start at 0
      // whatever it held while relocations were being counted.
      s->reloc_total = 0;
    } else if (!starts_with(name, ".got") && std::strcmp(name, ".dynbss") != 0) {
      continue;
    }
    // An empty section is dropped from the output rather than written with size 0.
    // arm_plt_mapping_symbols tests the same attribute before it marks the PLT.
    if (s->byte_size == 0) {
      s->attributes |= sec_exclude;
      s->bytes = nullptr;
      continue;
    }
    if (s->attributes & sec_has_contents) {
      // The memory is zeroed so that a relocation record reserved but not written reads as type 0,
      // R_ARM_NONE, which the loader ignores. A section without file contents, such as .dynbss,
      // gets no memory here.
      auto* bytes = static_cast<uint8_t*>(ofl_pool_alloc_zeroed(owner, s->byte_size));
      if (bytes == nullptr)
        return false;
      s->bytes = bytes;
      s->attributes |= sec_in_memory;
    }
  }

  // 9. The back end's dynamic tags.
  if (!dynamic)
    return true;
  if (link_has(link, link_executable) && !shared && !elf_append_dynamic_tag(link, dt_debug, 0))
    return false;
  // The zeros only reserve the tags, whose addresses and sizes are not known before layout;
  // dynamic_entries_fix fills in these three. DT_PLTREL, like the entry sizes 8 and 12 below, gets
  // its final value now, since nothing there changes it later.
  if (has_plt && (!elf_append_dynamic_tag(link, dt_pltgot, 0) || !elf_append_dynamic_tag(link, dt_pltrelsz, 0) ||
                  !elf_append_dynamic_tag(link, dt_pltrel, table->use_rel ? dt_rel : dt_rela) ||
                  !elf_append_dynamic_tag(link, dt_jmprel, 0)))
    return false;
  if (has_relocs) {
    bool ok = table->use_rel ? elf_append_dynamic_tag(link, dt_rel, 0) && elf_append_dynamic_tag(link, dt_relsz, 0) &&
                                   elf_append_dynamic_tag(link, dt_relent, 8)
                             : elf_append_dynamic_tag(link, dt_rela, 0) && elf_append_dynamic_tag(link, dt_relasz, 0) &&
                                   elf_append_dynamic_tag(link, dt_relaent, 12);
    if (!ok)
      return false;
  }
  // The walk is needed only if size_local_entries has not already found a relocation in a
  // read-only section.
  if (!has_textrel(link))
    link_table_walk(link->table, elf32_arm_textrel_probe, link);
  if (has_textrel(link) && !elf_append_dynamic_tag(link, dt_textrel, 0))
    return false;
  if (table->is_vxworks)
    return elf_vxworks_add_tls_dynamic_tags(output, link);
  return true;
}

// ---------------------------------------------------------------------------
// Writing one symbol's entries.

namespace {

// The PLT entry of a symbol in the flavour's layout.
bool plt_entry_write(ofl_descriptor* output, link_context* link, arm_link_table* table, arm_link_symbol* ah) {
  elf_link_symbol* h = &ah->elf;
  section_record* plt = table->plt_sec;
  section_record* plt_rel = table->plt_rel_sec;
  OFL_ASSERT(h->dynsym_index != -1 && plt != nullptr && plt_rel != nullptr);
  if (plt == nullptr || plt_rel == nullptr)
    return true;
  // The entry's offset is that of its ARM part, as allocate_dynrelocs left it; a Thumb lead-in
  // lies in the four bytes before it.
  uint32_t e = static_cast<uint32_t>(h->plt_use);
  uint32_t P = address_of(plt) + e;
  uint32_t dyn_index = static_cast<uint32_t>(h->dynsym_index);
  if (table->is_symbian) {
    // PC reads as the instruction's address + 8, so the load takes the word at e + 4, which the
    // loader fills through the GLOB_DAT relocation. As there is no GOT slot, the relocation index
    // comes from the entry's position in the PLT.
    code_word_put(table, output, plt, e, 0xe51ff004);  // LDR pc, [pc, #-4]
    data_word_put(output, plt, e + 4, 0);
    uint32_t index = (e - table->plt_header_size) / table->plt_entry_size;
    return reloc_put(table, output, plt_rel, index, P + 4, dyn_index << 8 | glob_dat, 0);
  }
  section_record* got_plt = table->got_plt_sec;
  OFL_ASSERT(got_plt != nullptr);
  if (got_plt == nullptr)
    return true;
  uint32_t slot = static_cast<uint32_t>(ah->got_plt_slot);
  uint32_t G = address_of(got_plt) + slot;
  // The first three words of .got.plt are reserved, so the slot at 12 is index 0 and the slot at
  // 20 is index 2. This index also places the relocation record, so the result does not depend on
  // the order in which symbols are completed.
  uint32_t index = (slot - 12) / 4;
  bool shared = link_has(link, link_shared);
  if (table->is_vxworks) {
    if (!shared) {
      // Loads the slot's address from the literal at e + 8 and jumps through it. Until the
      // function is bound, control is meant to reach the second half at e + 12, which loads the
      // relocation's byte offset from e + 20 and branches to the PLT header.
      code_word_put(table, output, plt, e, 0xe59fc000);
      code_word_put(table, output, plt, e + 4, 0xe59cf000);
      data_word_put(output, plt, e + 8, G);
      code_word_put(table, output, plt, e + 12, 0xe59fc000);
      // The branch goes back to offset 0 of the PLT. At e + 16 the PC reads as e + 24, so the word
      // distance is -(e + 24) / 4: for e = 16 that is -10, stored in 24 bits as 0xfffff6.
      code_word_put(table, output, plt, e + 16, 0xea000000 | ((0u - ((e + 24) >> 2)) & 0xffffff));
      data_word_put(output, plt, e + 20, index * reloc_size(table));
      // The loader of unlinked modules relocates the GOT address in the
      // entry and the slot; their symbol indexes are known only at the end.
      section_record* unloaded = table->plt_unloaded_rel_sec;
      int32_t got_index = table->elf.got_symbol != nullptr ? table->elf.got_symbol->symtab_index : 0;
      int32_t plt_index = table->elf.plt_symbol != nullptr ? table->elf.plt_symbol->symtab_index : 0;
      if (unloaded != nullptr) {
        // Position 0 is the header's record, so the entry with index 0 has positions 1 and 2. The
        // first relocates the literal at P + 8 as GOT symbol plus slot offset, the second the slot
        // itself as the start of the PLT. elf32_arm_dynamic_tables_complete writes the symbol
        // indexes again and relies on this order.
        reloc_put(table, output, unloaded, 2 * index + 1, P + 8, static_cast<uint32_t>(got_index) << 8 | abs32,
                  static_cast<int32_t>(slot));
        reloc_put(table, output, unloaded, 2 * index + 2, G, static_cast<uint32_t>(plt_index) << 8 | abs32, 0);
      }
    } else {
      // A shared VxWorks entry cannot contain absolute addresses, so its literal is the slot's
      // distance from the start of the output GOT section, which the code adds to r9. The second
      // half jumps through the GOT's third word, [r9, #8], since there is no PLT header to go to.
      uint32_t got_base = got_plt->output_target != nullptr ? got_plt->output_target->run_address : 0;
      code_word_put(table, output, plt, e, 0xe59fc000);
      code_word_put(table, output, plt, e + 4, 0xe79cf009);
      data_word_put(output, plt, e + 8, G - got_base);
      code_word_put(table, output, plt, e + 12, 0xe59fc000);
      code_word_put(table, output, plt, e + 16, 0xe599f008);
      data_word_put(output, plt, e + 20, index * reloc_size(table));
    }
  } else {
    // The 8 accounts for the PC being two instructions ahead. With P = 0x8020 and G = 0x12010, D
    // is 0x9fe8: the first ADD contributes 0, the second 0x9000 and the LDR 0xfe8, which gives
    // 0x8028 + 0x9fe8 = 0x12010.
    uint32_t D = G - P - 8;
    // The entry reaches its slot through three ADD/ADD/LDR immediates.
    OFL_ASSERT((D & 0xf0000000) == 0);
    // The BX pc at e - 4 reads the PC as e with bit 0 clear and so continues in ARM state at the
    // entry itself; the NOP only fills the halfword between. If this condition differed from the
    // one in allocate_dynrelocs, these writes would land in whatever precedes the entry.
    if (ah->thumb_branch_refs + (table->use_blx ? 0 : ah->thumb_call_refs) > 0) {
      code_half_put(table, output, plt, e - 4, 0x4778);  // BX pc
      code_half_put(table, output, plt, e - 2, 0x46c0);  // NOP
    }
    // These are ADD ip, pc, then ADD ip, ip, then LDR pc, [ip, #n]! for bits 27-20, 19-12 and 11-0
    // of D. The write-back leaves the slot's address in ip, from which the resolver can tell which
    // function was called.
    code_word_put(table, output, plt, e, 0xe28fc600 | ((D >> 20) & 0xff));
    code_word_put(table, output, plt, e + 4, 0xe28cca00 | ((D >> 12) & 0xff));
    code_word_put(table, output, plt, e + 8, 0xe5bcf000 | (D & 0xfff));
  }
  // The first call goes through the PLT header.
  data_word_put(output, got_plt, slot, address_of(plt));
  // Written by index and not appended, because the n-th jump-slot relocation has to belong to the
  // n-th slot after the reserved words.
  return reloc_put(table, output, plt_rel, index, G, dyn_index << 8 | jump_slot, 0);
}

}  // namespace

bool elf32_arm_dynamic_entry_complete(ofl_descriptor* output, link_context* link, elf_link_symbol* h,
                                      elf_internal_symbol* sym) {
  arm_link_table* table = arm_link_table_of(link);
  if (table == nullptr)
    return false;
  auto* ah = as_arm(h);
  bool shared = link_has(link, link_shared);

  // 1. The PLT entry.
  if (h->plt_use != -1) {
    // Must precede the change to the output symbol below, and needs the PLT and GOT sections at
    // their final addresses, as the entry encodes the distance between them.
    if (!plt_entry_write(output, link, table, ah))
      return false;
    // The output symbol is marked undefined so that the loader looks for the real definition. A
    // value left in it gives the PLT entry as the function's address for pointer comparisons; it
    // is cleared when there are only weak references, so that a missing function can still compare
    // equal to null.
    if (!h->def_by_object) {
      sym->shndx = 0;
      if (!h->strong_ref_by_object)
        sym->value = 0;
    }
  }

  // 2. The GOT entry (thread-local ones are written by the relocation step).
  if (h->got_use != -1 && !(ah->tls_kind & 2) && !(ah->tls_kind & 4)) {
    section_record* got = table->got_sec;
    section_record* got_rel = table->got_rel_sec;
    OFL_ASSERT(got != nullptr && got_rel != nullptr);
    if (got != nullptr && got_rel != nullptr) {
      // Bit 0 of got_use is a mark that the relocation step has already filled the slot. Slot
      // offsets are multiples of 4, so the bit is free, but it has to be masked off before the
      // value is used as an offset.
      uint32_t offset = static_cast<uint32_t>(h->got_use) & ~1u;
      uint32_t slot_address = address_of(got) + offset;
      uint32_t info;
      int32_t addend = 0;
      // The symbol resolves within the shared output, so the loader only has to add the load
      // address. With REL the link-time address stays in the slot as the addend; with RELA it
      // moves into the record and the slot is cleared.
      if (shared && elf_binds_locally(h, link, false)) {
        OFL_ASSERT(h->got_use & 1);
        info = relative;
        if (!table->use_rel && got->bytes != nullptr && offset + 4 <= got->byte_size) {
          addend = static_cast<int32_t>(output->target->data_read_u32(got->bytes + offset));
          data_word_put(output, got, offset, 0);
        }
      } else {
        // An executable's own definition was put in its slot by the
        // relocation step; the loader's GLOB_DAT writes the same value.
        OFL_ASSERT(!(h->got_use & 1) || !shared);
        if (!(h->got_use & 1))
          data_word_put(output, got, offset, 0);
        info = static_cast<uint32_t>(h->dynsym_index) << 8 | glob_dat;
      }
      if (!arm_dynamic_reloc_append(table, output, got_rel, slot_address, info, addend))
        return false;
    }
  }

  // 3. The copy relocation.
  if (h->wants_copy) {
    // The symbol was moved to .dynbss by elf32_arm_dynamic_entry_place, so its section's owner is
    // also the owner of the .rel.bss where room for this record was reserved. The relocation's
    // place is the new home of the variable.
    OFL_ASSERT(h->dynsym_index != -1 && defined(h));
    section_record* home = defined(h) ? h->root.u.def.section : nullptr;
    section_record* bss_rel = nullptr;
    if (home != nullptr && home->owner_file != nullptr)
      bss_rel = ofl_section_by_name(home->owner_file, table->use_rel ? ".rel.bss" : ".rela.bss");
    OFL_ASSERT(bss_rel != nullptr);
    if (bss_rel != nullptr && !arm_dynamic_reloc_append(table, output, bss_rel, h->root.u.def.value + address_of(home),
                                                        static_cast<uint32_t>(h->dynsym_index) << 8 | copy, 0))
      return false;
  }

  // 4. "_DYNAMIC" and (but on VxWorks) the GOT symbol are absolute.
  if (std::strcmp(h->root.header.key, "_DYNAMIC") == 0 || (!table->is_vxworks && h == table->elf.got_symbol))
    sym->shndx = static_cast<uint32_t>(elf::shn_abs_internal);
  return true;
}

// ---------------------------------------------------------------------------
// Finishing ".dynamic", the PLT header and the reserved GOT words.

namespace {

// Asserts that the section exists but can still return null, so callers put 0 in the tag in that
// case.
section_record* output_named(ofl_descriptor* output, const char* name) {
  section_record* s = ofl_section_by_name(output, name);
  OFL_ASSERT(s != nullptr);
  return s;
}

uint32_t file_offset_of(ofl_descriptor* output, const char* name) {
  section_record* s = output_named(output, name);
  return s != nullptr ? static_cast<uint32_t>(s->data_offset) : 0;
}

// DT_INIT and DT_FINI of a Thumb function carry bit 0.
bool thumb_function_named(link_context* link, const char* name) {
  if (name == nullptr)
    return false;
  auto* h = reinterpret_cast<elf_link_symbol*>(link_table_lookup(link->table, name, false, false, true));
  h = h != nullptr ? arm_follow_links(h) : nullptr;
  return h != nullptr && h->elf_type == stt_arm_tfunc;
}

bool dynamic_entries_fix(ofl_descriptor* output, link_context* link, arm_link_table* table, section_record* dyn) {
  const elf_size_record* sizes = elf_sizes_of(output);
  const char* plt_rel_name = table->use_rel ? ".rel.plt" : ".rela.plt";
  // A trailing piece shorter than a whole entry is left alone. An entry is written back only if
  // changed is still true, so the cases that leave a tag as it stands have to clear it.
  for (uint32_t at = 0; dyn->bytes != nullptr && at + sizes->dyn_size <= dyn->byte_size; at += sizes->dyn_size) {
    elf_internal_dyn entry;
    sizes->sz_read_dynamic(output, dyn->bytes + at, &entry);
    bool changed = true;
    switch (entry.tag) {
      case dt_init:
      case dt_fini:
        // A value of 0 means that there is no such function and must stay 0. Otherwise a Thumb
        // function at 0x8100 is entered as 0x8101, so that the loader's call switches to Thumb
        // state.
        changed = entry.value != 0 &&
                  thumb_function_named(link, entry.tag == dt_init ? link->init_function : link->fini_function);
        if (changed)
          entry.value |= 1;
        break;
      case dt_pltgot:
      case dt_jmprel: {
        const char* name = entry.tag == dt_pltgot ? ".got" : plt_rel_name;
        // Symbian output carries file offsets in these tags where the other flavours have run
        // addresses; the hash, string, symbol and version tags below follow the same rule.
        if (table->is_symbian) {
          entry.value = file_offset_of(output, name);
        } else {
          section_record* s = output_named(output, name);
          entry.value = s != nullptr ? s->run_address : 0;
        }
        break;
      }
      case dt_pltrelsz: {
        section_record* s = output_named(output, plt_rel_name);
        entry.value = s != nullptr ? s->byte_size : 0;
        break;
      }
      case dt_hash:
      case dt_strtab:
      case dt_symtab:
      case dt_versym:
      case dt_verdef:
      case dt_verneed: {
        if (!table->is_symbian) {
          changed = false;
          break;
        }
        const char* name = entry.tag == dt_hash     ? ".hash"
                           : entry.tag == dt_strtab ? ".dynstr"
                           : entry.tag == dt_symtab ? ".dynsym"
                           : entry.tag == dt_versym ? ".gnu.version"
                           : entry.tag == dt_verdef ? ".gnu.version_d"
                                                    : ".gnu.version_r";
        entry.value = file_offset_of(output, name);
        break;
      }
      case dt_relsz:
      case dt_relasz: {
        if (table->is_symbian) {
          uint32_t type = entry.tag == dt_relsz ? elf::sht_rel : elf::sht_rela;
          uint32_t sum = 0;
          // The Symbian size covers the PLT relocations as well, since it sums all output sections
          // of the type. Otherwise they are subtracted, because DT_JMPREL describes them
          // separately: 0x68 bytes in all with 0x20 for the PLT leave 0x48.
          for (section_record* s = output->first_section; s != nullptr; s = s->next_section)
            if (s->format_private != nullptr && elf_section_data(s)->this_hdr.type == type)
              sum += s->byte_size;
          entry.value = sum;
        } else {
          section_record* s = ofl_section_by_name(output, plt_rel_name);
          if (s != nullptr)
            entry.value -= s->byte_size;
          else
            changed = false;
        }
        break;
      }
      case dt_rel:
      case dt_rela: {
        if (!table->is_symbian) {
          changed = false;
          break;
        }
        uint32_t type = entry.tag == dt_rel ? elf::sht_rel : elf::sht_rela;
        // The flag is needed because 0 is also the starting value and would otherwise win over the
        // actual offsets. With no section of this type the tag is 0.
        uint32_t lowest = 0;
        bool any = false;
        for (section_record* s = output->first_section; s != nullptr; s = s->next_section) {
          if (s->format_private == nullptr || elf_section_data(s)->this_hdr.type != type)
            continue;
          uint32_t offset = static_cast<uint32_t>(s->data_offset);
          if (!any || offset < lowest)
            lowest = offset;
          any = true;
        }
        entry.value = lowest;
        break;
      }
      default:
        changed = table->is_vxworks && elf_vxworks_tls_dynamic_tag(&entry, link);
        break;
    }
    if (changed)
      sizes->sz_write_dynamic(output, &entry, dyn->bytes + at);
  }
  return true;
}

}  // namespace

// Runs when addresses are final. The VxWorks part also needs the output symbol indexes, and it
// rewrites records that plt_entry_write has stored, so the symbols' entries must have been
// completed before.
bool elf32_arm_dynamic_tables_complete(ofl_descriptor* output, link_context* link) {
  arm_link_table* table = arm_link_table_of(link);
  if (table == nullptr)
    return false;
  section_record* got_plt = owner_section(table, ".got.plt");
  section_record* dyn = owner_section(table, ".dynamic");
  OFL_ASSERT(got_plt != nullptr || table->is_symbian);
  section_record* plt = table->plt_sec;
  bool shared = link_has(link, link_shared);

  if (table->elf.dynamic_sections_made) {
    OFL_ASSERT(plt != nullptr && dyn != nullptr);
    if (dyn != nullptr && !dynamic_entries_fix(output, link, table, dyn))
      return false;

    // The PLT header.
    if (plt != nullptr && plt->byte_size != 0 && table->plt_header_size != 0 && got_plt != nullptr) {
      // The default header computes the GOT address relative to the PC. The ADD at offset 8 reads
      // the PC as P0 + 16, hence the 16 in the literal: with P0 = 0x8000 and G0 = 0x12000 it is
      // 0x9ff0, and 0x8010 + 0x9ff0 = 0x12000. The last load then jumps through the third GOT word
      // and leaves its address in lr.
      uint32_t P0 = address_of(plt), G0 = address_of(got_plt);
      if (table->is_vxworks) {
        code_word_put(table, output, plt, 0, 0xe52dc008);  // STR ip, [sp, #-8]!
        code_word_put(table, output, plt, 4, 0xe59fc000);  // LDR ip, [pc]
        code_word_put(table, output, plt, 8, 0xe59cf008);  // LDR pc, [ip, #8]
        data_word_put(output, plt, 12, G0);
        int32_t got_index = table->elf.got_symbol != nullptr ? table->elf.got_symbol->symtab_index : 0;
        if (table->plt_unloaded_rel_sec != nullptr)
          reloc_put(table, output, table->plt_unloaded_rel_sec, 0, P0 + 12,
                    static_cast<uint32_t>(got_index) << 8 | abs32, 0);
      } else {
        code_word_put(table, output, plt, 0, 0xe52de004);   // STR lr, [sp, #-4]!
        code_word_put(table, output, plt, 4, 0xe59fe004);   // LDR lr, [pc, #4]
        code_word_put(table, output, plt, 8, 0xe08fe00e);   // ADD lr, pc, lr
        code_word_put(table, output, plt, 12, 0xe5bef008);  // LDR pc, [lr, #8]!
        data_word_put(output, plt, 16, G0 - P0 - 16);
      }
    }
    if (plt != nullptr && plt->output_target != nullptr && plt->output_target->format_private != nullptr)
      elf_section_data(plt->output_target)->this_hdr.entsize = 4;

    // Every unloaded-PLT relocation names the GOT and PLT symbols by their
    // output indexes, which are known only now.
    if (table->is_vxworks && !shared && plt != nullptr && plt->byte_size != 0 &&
        table->plt_unloaded_rel_sec != nullptr) {
      int32_t got_index = table->elf.got_symbol != nullptr ? table->elf.got_symbol->symtab_index : 0;
      int32_t plt_index = table->elf.plt_symbol != nullptr ? table->elf.plt_symbol->symtab_index : 0;
      // For a PLT of 64 bytes with a 16-byte header this gives 48 / 24 = 2 entries, whose records
      // are at positions 1 to 4. Only the info word is replaced; offset and addend are kept as
      // read.
      uint32_t entries = (plt->byte_size - table->plt_header_size) / table->plt_entry_size;
      for (uint32_t i = 0; i < entries; ++i) {
        for (uint32_t k = 0; k < 2; ++k) {
          elf_internal_rela r;
          uint32_t position = 2 * i + 1 + k;
          if (!reloc_get(table, output, table->plt_unloaded_rel_sec, position, &r))
            break;
          r.info = static_cast<uint32_t>(k == 0 ? got_index : plt_index) << 8 | abs32;
          reloc_put(table, output, table->plt_unloaded_rel_sec, position, r.offset, r.info, r.addend);
        }
      }
    }
  }

  // The reserved GOT words: the address of ".dynamic", then two zeros.
  if (got_plt != nullptr) {
    // The loader fills the second and third words at run time, and the PLT header jumps through
    // the third. Without a .dynamic section the first word is 0 too.
    if (got_plt->byte_size != 0 && got_plt->bytes != nullptr && got_plt->byte_size >= 12) {
      data_word_put(output, got_plt, 0, dyn != nullptr ? address_of(dyn) : 0);
      data_word_put(output, got_plt, 4, 0);
      data_word_put(output, got_plt, 8, 0);
    }
    if (got_plt->output_target != nullptr && got_plt->output_target->format_private != nullptr)
      elf_section_data(got_plt->output_target)->this_hdr.entsize = 4;
  }
  return true;
}

bool arm_emit_plt_mapping_symbols(link_symbol* entry, void* data);

namespace {

// Carries the arguments of the symbol output through the table walk's single pointer. The failed
// flag brings an error back to arm_plt_mapping_symbols, which does not look at the walk's own
// result.
struct plt_mapping_walk {
  link_context* link;
  arm_symbol_state* state;
  arm_symbol_out_fn out;
  bool failed;
};

}  // namespace

// Marks where code and data alternate within one PLT entry. A mapping symbol holds until the next
// one, so the offsets must follow the layouts in plt_entry_write: literals at e + 4 for Symbian,
// at e + 8 and e + 20 for VxWorks.
bool arm_emit_plt_mapping_symbols(link_symbol* entry, void* data) {
  auto* walk = static_cast<plt_mapping_walk*>(data);
  elf_link_symbol* h = walked(entry);
  if (h == nullptr || h->plt_use == -1)
    return true;
  arm_link_table* table = arm_link_table_of(walk->link);
  section_record* plt = table->plt_sec;
  auto* ah = as_arm(h);
  uint32_t e = static_cast<uint32_t>(h->plt_use);
  auto emit = [&](const char* name, uint32_t offset) {
    return arm_emit_mapping_symbol(walk->state, walk->out, plt, name, offset, false);
  };
  bool ok = true;
  if (table->is_symbian) {
    ok = emit("$a", e) && emit("$d", e + 4);
  } else if (table->is_vxworks) {
    ok = emit("$a", e) && emit("$d", e + 8) && emit("$a", e + 12) && emit("$d", e + 20);
  } else if (ah->thumb_branch_refs + (table->use_blx ? 0 : ah->thumb_call_refs) > 0) {
    // The lead-in begins at e - 4, and the ARM mark at e is needed to end the Thumb span.
    ok = emit("$t", e - 4) && emit("$a", e);
  } else if (e == 20) {
    ok = emit("$a", e);
  }
  if (!ok)
    walk->failed = true;
  return ok;
}

bool arm_plt_mapping_symbols(link_context* link, arm_symbol_state* state, arm_symbol_out_fn out) {
  arm_link_table* table = arm_link_table_of(link);
  if (table == nullptr || table->plt_sec == nullptr || table->plt_sec->byte_size == 0 ||
      (table->plt_sec->attributes & sec_exclude))
    return true;
  section_record* plt = table->plt_sec;
  bool shared = link_has(link, link_shared);
  bool ok = true;
  // The header is marked before the walk reaches the entries. Its literal is at 12 for VxWorks and
  // at 16 otherwise; a shared VxWorks PLT and a Symbian one get no header marks.
  if (table->is_vxworks) {
    if (!shared)
      ok = arm_emit_mapping_symbol(state, out, plt, "$a", 0, false) &&
           arm_emit_mapping_symbol(state, out, plt, "$d", 12, false);
  } else if (!table->is_symbian) {
    ok = arm_emit_mapping_symbol(state, out, plt, "$a", 0, false) &&
         arm_emit_mapping_symbol(state, out, plt, "$d", 16, false);
  }
  if (!ok)
    return false;
  plt_mapping_walk walk{link, state, out, false};
  link_table_walk(link->table, arm_emit_plt_mapping_symbols, &walk);
  return !walk.failed;
}
