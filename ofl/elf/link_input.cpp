// Linking one input of a final link: its local symbols go to the output
// symbol table, the back end relocates each of its linked sections, the
// relocations are rewritten for a relocatable output (or when the link keeps
// them), and the contents are written into the output sections.
#include <cstdio>
#include <cstring>

#include "ofl/elf/complex_reloc.h"
#include "ofl/elf/eh_frame.h"
#include "ofl/elf/final_link.h"
#include "ofl/elf/link_add.h"
#include "ofl/elf/relocs.h"
#include "ofl/errors.h"
#include "ofl/io.h"
#include "ofl/merge.h"
#include "ofl/stabs_merge.h"
#include "ofl/strhash.h"
#include "ofl/support.h"

namespace {

void report(const char* format, auto... args) { ofl_current_error_reporter()(ofl_msg(format), args...); }

// Indexes from here up name no real section. Step 2 therefore tests for the absolute and common
// indexes first, and looks up as a section just what lies below this bound.
constexpr uint32_t special_index_start = 0xffffff00;
constexpr uint32_t abs_index = static_cast<uint32_t>(elf::shn_abs_internal);
constexpr uint32_t common_index = static_cast<uint32_t>(elf::shn_common_internal);

// Walks from an alias or warning entry to the entry that holds the real state. The step limit
// makes a circular chain end instead of hanging the link. The argument must not be null.
elf_link_symbol* followed(elf_link_symbol* h) {
  for (uint32_t steps = 0; (h->root.state == ls_indirect || h->root.state == ls_warning) && steps < 1000000; ++steps)
    h = reinterpret_cast<elf_link_symbol*>(h->root.u.indirect.target);
  return h;
}

// Whether a section was taken out of its descriptor's section list (its
// neighbours no longer point at it).
bool removed_from_list(ofl_descriptor* descriptor, section_record* s) {
  // The last section has no successor to check, so it is compared with the list's tail instead.
  return s->next_section != nullptr ? s->next_section->prev_section != s : descriptor->last_section != s;
}

// Being mapped to the absolute section marks an input section as dropped. Merged and just-symbols
// sections can be mapped there too without being dropped, so their kind is checked before
// answering yes. A null section and the absolute section itself do not count as discarded.
bool is_discarded(section_record* s) {
  if (s == nullptr || s == &ofl_abs_section || s->output_target != &ofl_abs_section)
    return false;
  uint8_t kind = s->format_private != nullptr ? elf_section_data(s)->data_kind : section_data_none;
  return kind != section_data_merge && kind != section_data_just_symbols;
}

// The kept copy of a discarded link-once section that a relocation may use.
section_record* kept_section_of(section_record* s) {
  // A kept copy that has no output section counts as none, so callers may use the result's
  // output_target without another test.
  section_record* kept = s->kept_copy;
  return kept != nullptr && kept->output_target != nullptr ? kept : nullptr;
}

// A local symbol's output form: its output section's index and its value in
// the output; false when the output section has no ELF index.
bool local_output_symbol(elf_final_link_state* state, elf_internal_symbol* sym, section_record* section,
                         uint32_t extra_offset) {
  ofl_descriptor* output = state->output;
  section_record* out = section->output_target;
  int32_t index = elf_section_index_of(output, out);
  // The value -257 is the answer for an output section without an index. The symbol is still
  // unchanged when this returns false.
  if (index == -257)
    return false;
  sym->shndx = static_cast<uint32_t>(index);
  // A relocatable output keeps values relative to the section, while a final one needs addresses.
  // With value 0x10, offset 0x200 and a section at 0x8000, the result is 0x210 or 0x8210. A
  // thread-local symbol is then made relative to the TLS section: if that also starts at 0x8000,
  // the final value is 0x210.
  sym->value += extra_offset;
  if (!link_is_relocatable(state->link)) {
    sym->value += out->run_address;
    if ((sym->info & 0xf) == elf::stt_tls) {
      elf_link_table* table = elf_link_table_of(state->link);
      OFL_ASSERT(table != nullptr && table->tls_section != nullptr);
      if (table != nullptr && table->tls_section != nullptr)
        sym->value -= table->tls_section->run_address;
    }
  }
  return true;
}

// What the helpers need to know about the current input. Symbol indexes below locals select an
// entry of symbols, which holds the local symbols and nothing else; higher ones go through
// global_of.
struct input_view {
  ofl_descriptor* input;
  elf_section_header* symtab;
  uint32_t locals;
  uint32_t global_offset;
  uint32_t global_count;
  elf_internal_symbol* symbols;
};

elf_link_symbol* global_of(const input_view& in, uint32_t index) {
  elf_link_symbol** links = elf_data(in.input)->symbol_links;
  // The subtraction is unsigned, so one comparison refuses indexes on both sides of the range.
  // With global_offset 5 and global_count 3, index 7 gives slot 2, while index 4 wraps to
  // 0xffffffff and is refused. Callers must also expect null from an unused slot.
  uint32_t slot = index - in.global_offset;
  if (links == nullptr || slot >= in.global_count)
    return nullptr;
  return links[slot];
}

// Writes a local symbol that was skipped at first because a relocation (or a
// group) needs it now.
bool output_late_local(elf_final_link_state* state, const input_view& in, uint32_t index, uint32_t extra_offset,
                       section_record* section_for_exclude) {
  // A copy is changed, because the back end and later relocations still need the symbol's input
  // value.
  elf_internal_symbol sym = in.symbols[index];
  section_record* section = state->symbol_sections[index];
  const char* name = elf_string_at_offset(in.input, in.symtab->link, sym.name);
  if (name == nullptr || section == nullptr || !local_output_symbol(state, &sym, section, extra_offset))
    return false;
  // The next free output index is the current symbol count, so it has to be read before the symbol
  // is added.
  int32_t output_index = static_cast<int32_t>(state->output->symbol_count);
  int answer = elf_output_symbol(state, name, &sym, section_for_exclude, nullptr);
  if (answer == 0)
    return false;
  // An answer that is neither 0 nor 1 means the symbol was left out. Here something already
  // depends on its index, so that cannot be accepted.
  if (answer != 1)
    OFL_INTERNAL_ERROR();
  state->symbol_indexes[index] = output_index;
  return true;
}

// Step 3, relocatable links: the output group section's key symbol.
bool group_key(elf_final_link_state* state, const input_view& in, section_record* group) {
  section_record* out = group->output_target;
  if (out == nullptr || out->format_private == nullptr)
    return true;
  elf_section_info* out_esd = elf_section_data(out);
  // The info field of a group section's header is the symbol table index of the symbol that names
  // the group. It has to be translated from the input's numbering to the output's.
  uint32_t key = elf_section_data(group)->this_hdr.info;
  if (key >= in.locals) {
    elf_link_symbol* h = global_of(in, key);
    if (h == nullptr) {
      ofl_set_error(fault_bad_argument);
      return false;
    }
    h = followed(h);
    // The negative marker asks for this global to be given a place in the symbol table even if
    // nothing else needs it.
    h->symtab_index = symtab_needed_by_reloc;
    out_esd->this_hdr.info = static_cast<uint32_t>(symtab_needed_by_reloc);
    out_esd->linker_word = h;  // its final index is known once the globals are written
    return true;
  }
  if ((in.symbols[key].info & 0xf) == elf::stt_section) {
    // Input section symbols are not copied to the output. The output section's own symbol stands
    // in for them, and out_index serves as its symbol index.
    section_record* s = state->symbol_sections[key];
    out_esd->this_hdr.info = s != nullptr && s->output_target != nullptr ? s->output_target->out_index : 0;
    return true;
  }
  if (state->symbol_indexes[key] == -1 && !output_late_local(state, in, key, group->output_place, group))
    OFL_INTERNAL_ERROR();
  out_esd->this_hdr.info = static_cast<uint32_t>(state->symbol_indexes[key]);
  return true;
}

// Step 3: the relocations of one section rewritten for the output, then
// handed to the back end's writer.
bool emit_section_relocs(elf_final_link_state* state, const input_view& in, section_record* o,
                         elf_internal_rela* relocs) {
  ofl_descriptor* output = state->output;
  link_context* link = state->link;
  bool relocatable = link_is_relocatable(link);
  const elf_backend_record* be = elf_backend_of(output);
  const elf_size_record* sizes = elf_sizes_of(output);
  elf_section_info* esd = elf_section_data(o);
  section_record* out = o->output_target;
  elf_section_info* out_esd = elf_section_data(out);
  if (out_esd->rel_hashes == nullptr) {
    OFL_ASSERT(false);
    return true;
  }
  elf_link_table* table = elf_link_table_of(link);
  // Addends are adjusted for a section's place only when the back end asks for it and the entries
  // are of the larger form that has an addend field.
  bool rela_normal = (be->be_flags[0] & elf::be0_rela_normal) != 0 && esd->rel_hdr.entsize == sizes->rela_size;
  // Several input sections share the output section's slot array. The entries already counted
  // belong to earlier ones, so this section's slots start after them.
  auto** slots = static_cast<elf_link_symbol**>(out_esd->rel_hashes) + out_esd->rel_count + out_esd->rel_count2;
  elf_link_symbol** slot = slots;
  // A removed entry takes the offset of the last surviving one, or the start of this section's
  // part when none came before it, so offsets do not jump backwards.
  uint32_t last_offset = o->output_place + (relocatable ? 0 : out->run_address);
  uint32_t per_entry = sizes->relocs_per_external;
  uint64_t count = uint64_t{o->reloc_total} * per_entry;
  uint32_t in_entry = 0;
  for (uint64_t r = 0; r < count; ++r, ++in_entry) {
    // A slot belongs to one relocation as stored in the file, which may be read as several
    // internal ones. If per_entry were 3, internal entries 0 to 2 would share slot 0 and entry 3
    // would move to slot 1.
    if (in_entry == per_entry) {
      ++slot;
      in_entry = 0;
    }
    elf_internal_rela* rel = &relocs[r];
    int64_t mapped = elf_section_offset_in_output(output, link, o, rel->offset);
    if (mapped == -1 || mapped == -2) {
      // The entry went with the bytes an editor removed or rewrites.
      rel->offset = last_offset;
      rel->info = 0;
      rel->addend = 0;
      continue;
    }
    // Offsets are relative to the section in a relocatable output and are addresses otherwise. A
    // mapped offset of 8 with output_place 0x100 and a section at 0x4000 becomes 0x108 or 0x4108.
    rel->offset = static_cast<uint32_t>(mapped) + o->output_place + (relocatable ? 0 : out->run_address);
    last_offset = rel->offset;
    // The symbol index is in the upper 24 bits and the relocation type in the low 8: an info of
    // 0x502 means symbol 5, type 2. Index 0 refers to no symbol and needs no translation.
    uint32_t index = rel->info >> 8;
    if (index == 0)
      continue;
    if (index >= in.locals) {
      elf_link_symbol* h = global_of(in, index);
      if (h == nullptr) {
        ofl_set_error(fault_bad_argument);
        return false;
      }
      h = followed(h);
      // Globals are written after the inputs, so no final index may exist yet. The slot remembers
      // the entry, and info keeps the input's index until the real one is known.
      OFL_ASSERT(h->symtab_index < 0);
      h->symtab_index = symtab_needed_by_reloc;
      *slot = h;
      continue;
    }
    *slot = nullptr;
    elf_internal_symbol& sym = in.symbols[index];
    section_record* sec = state->symbol_sections[index];
    if ((sym.info & 0xf) == elf::stt_section) {
      // The reference moves from the input section's symbol to that of its output section. Index 0
      // remains for the absolute section and for a target that has no usable output section.
      index = 0;
      if (sec == &ofl_abs_section) {
      } else if (sec == nullptr || sec->owner_file == nullptr) {
        ofl_set_error(fault_bad_argument);
        return false;
      } else {
        section_record* osec = sec->output_target;
        // A reference into a dropped duplicate is redirected to the output section that holds the
        // kept copy.
        if (osec == &ofl_abs_section && kept_section_of(sec) != nullptr) {
          osec = kept_section_of(sec)->output_target;
          rel->addend -= static_cast<int32_t>(osec->run_address);
        }
        if (osec != nullptr && osec != &ofl_abs_section) {
          index = osec->out_index;
          // An output section without a symbol of its own is reached through the symbol of a
          // nearby one, the data section for writable targets if there is one, otherwise the text
          // section. The distance goes into the addend: for a target at 0x3000 and a neighbour at
          // 0x2000, an addend of 4 becomes 0x1004.
          if (index == 0 && table != nullptr) {
            section_record* near = table->text_symbol_section;
            if ((osec->attributes & sec_readonly) == 0 && table->data_symbol_section != nullptr)
              near = table->data_symbol_section;
            if (near != nullptr) {
              rel->addend += static_cast<int32_t>(osec->run_address - near->run_address);
              index = near->out_index;
            }
            OFL_ASSERT(index != 0);
          }
        }
      }
      // The symbol now stands for the start of the output section, so the input section's place
      // inside it must be added to reach the same byte.
      if (rela_normal && sec != nullptr)
        rel->addend += static_cast<int32_t>(sec->output_place);
    } else {
      // Step 2 left this local out. A relocation that is kept needs it after all, so it is written
      // now, unless the link strips all symbols, in which case the two requests contradict each
      // other.
      if (state->symbol_indexes[index] == -1) {
        if (link->strip == strip_all) {
          ofl_set_error(fault_not_allowed);
          return false;
        }
        if (!output_late_local(state, in, index, sec != nullptr ? sec->output_place : 0, sec))
          return false;
      }
      index = static_cast<uint32_t>(state->symbol_indexes[index]);
    }
    rel->info = index << 8 | (rel->info & 0xff);
  }

  auto emit = be->be_emit_relocs != nullptr ? be->be_emit_relocs : _ofl_elf_link_output_relocs;
  if (esd->rel_hdr.size != 0 && !emit(output, o, &esd->rel_hdr, relocs, slots))
    return false;
  // The second header's relocations follow the first's in the same array. If the first has size 24
  // and entry size 12, then the second starts at slot 2 and at internal entry 2 * per_entry.
  if (esd->rel_hdr2 != nullptr && esd->rel_hdr2->size != 0) {
    uint32_t first = esd->rel_hdr.entsize == 0 ? 0 : esd->rel_hdr.size / esd->rel_hdr.entsize;
    if (!emit(output, o, esd->rel_hdr2, relocs + uint64_t{first} * per_entry, slots + first))
      return false;
  }
  return true;
}

// A relocation against an expression symbol: the expression, evaluated at
// the relocation's place, becomes the symbol's absolute value.
bool complex_symbol(elf_final_link_state* state, const input_view& in, section_record* o, elf_internal_rela* rel,
                    const char* name, bool is_signed) {
  if (name == nullptr) {
    ofl_set_error(fault_bad_argument);
    return false;
  }
  // The expression may refer to its own location, so the output address of the relocated place is
  // worked out first.
  uint32_t dot = rel->offset + o->output_place + (o->output_target != nullptr ? o->output_target->run_address : 0);
  const char* cursor = name;
  uint32_t value = 0;
  if (!elf_complex_eval(&value, &cursor, name + strlen(name), in.input, state, dot, in.symbols, in.locals, is_signed))
    return false;
  uint32_t index = rel->info >> 8;
  if (index < in.locals) {
    elf_internal_symbol* sym = &in.symbols[index];
    // A zero binding means a local symbol. Its entry and its section are both replaced, since the
    // back end is handed the two arrays and must find an absolute value in them.
    if ((sym->info >> 4) == 0) {
      sym->shndx = abs_index;
      sym->value = value;
      state->symbol_sections[index] = &ofl_abs_section;
    }
    return true;
  }
  // The caller has already refused indexes without an entry, so the lookup cannot give null here.
  // The change is made in the link-wide entry and is seen by other inputs too.
  elf_link_symbol* h = followed(global_of(in, index));
  h->root.state = ls_defined;
  h->root.u.def.section = &ofl_abs_section;
  h->root.u.def.value = value;
  return true;
}

}  // namespace

// Debugging data commonly describes duplicates that were dropped, so it is quietly pointed at the
// kept copy. The two exception tables are left alone. A reference from any other section is
// reported and also redirected.
uint32_t elf_discarded_action_default(ofl_descriptor*, section_record* section) {
  if (section->attributes & sec_debugging)
    return discarded_use_kept;
  if (strcmp(section->section_name, ".eh_frame") == 0 || strcmp(section->section_name, ".gcc_except_table") == 0)
    return 0;
  return discarded_report | discarded_use_kept;
}

// Step 2 fills symbol_sections and symbol_indexes for this input, and step 3 relies on them. These
// arrays and the read buffers belong to the state and are not resized here, so they must already
// fit the input.
bool elf_link_input_ofl(elf_final_link_state* state, ofl_descriptor* input) {
  ofl_descriptor* output = state->output;
  link_context* link = state->link;
  bool relocatable = link_is_relocatable(link);
  bool keep_relocs = relocatable || link_has(link, link_emit_relocs);
  const elf_backend_record* be = elf_backend_of(output);
  const elf_size_record* sizes = elf_sizes_of(input);
  if (input->file_flags & file_dynamic)
    return true;
  elf_file_data* data = elf_data(input);

  // 1. The local symbols.
  input_view in{};
  in.input = input;
  in.symtab = &data->symtab_hdr;
  uint32_t symbol_total = in.symtab->entsize == 0 ? 0 : in.symtab->size / sizes->symbol_size;
  // The header's info field is the number of local symbols. Limiting it to the table's size keeps
  // global_count from wrapping: info 9 with 6 symbols gives 6 locals and 0 globals.
  in.locals = in.symtab->info < symbol_total ? in.symtab->info : symbol_total;
  in.global_offset = in.locals;
  in.global_count = symbol_total - in.locals;
  in.symbols = nullptr;
  if (in.locals != 0) {
    in.symbols = ofl_elf_get_elf_syms(input, in.symtab, in.locals, 0, state->internal_symbols, state->external_symbols,
                                      state->local_shndx);
    if (in.symbols == nullptr)
      return false;
  }

  // 2. Each local symbol that belongs in the output.
  for (uint32_t i = 0; i < in.locals; ++i) {
    elf_internal_symbol* isym = &in.symbols[i];
    // Both entries are reset before anything can skip the symbol. Otherwise step 3 would read
    // values left by the previous input.
    state->symbol_indexes[i] = -1;
    state->symbol_sections[i] = nullptr;
    section_record* isec;
    if (isym->shndx == 0)
      isec = &ofl_und_section;
    else if (isym->shndx == abs_index)
      isec = &ofl_abs_section;
    else if (isym->shndx == common_index)
      isec = &ofl_com_section;
    else if (isym->shndx < special_index_start)
      isec = elf_section_at_index(input, isym->shndx);
    else
      isec = nullptr;
    if (isec == nullptr)
      continue;
    // A symbol in a merged section moves with its datum.
    if ((isym->info & 0xf) != elf::stt_section && isec->format_private != nullptr &&
        elf_section_data(isec)->data_kind == section_data_merge)
      isym->value = _ofl_merged_section_offset(output, &isec, elf_section_data(isec)->section_specific, isym->value);
    // This comes after the merge lookup, which may replace isec, and before the strip and discard
    // tests, because relocations need the section even of a symbol that is not written.
    state->symbol_sections[i] = isec;
    if (i == 0 || (isym->info & 0xf) == elf::stt_section || link->strip == strip_all || link->discard == discard_all)
      continue;
    // A symbol whose output section is absent or was removed from the output has nothing to be
    // defined against. Undefined and reserved indexes skip this test.
    if (isym->shndx != 0 && isym->shndx < elf::shn_loreserve &&
        (isec->output_target == nullptr || removed_from_list(output, isec->output_target)))
      continue;
    const char* name = elf_string_at_offset(input, in.symtab->link, isym->name);
    if (name == nullptr)
      return false;
    // Without a table of names to keep, this mode drops every symbol that gets here.
    if (link->strip == strip_some &&
        (link->keep_table == nullptr || string_hash_lookup(link->keep_table, name, false, false) == nullptr))
      continue;
    bool labels_go = link->discard == discard_local_labels ||
                     (link->discard == discard_sec_merge && (isec->attributes & sec_merge) != 0 && !relocatable);
    if (labels_go && input->target->is_local_label(input, name))
      continue;
    // The output form is built in a copy; the back end relocates with the input value in isym.
    elf_internal_symbol osym = *isym;
    if (!local_output_symbol(state, &osym, isec, isec->output_place))
      return false;
    int32_t index = static_cast<int32_t>(output->symbol_count);
    int answer = elf_output_symbol(state, name, &osym, isec, nullptr);
    if (answer == 0)
      return false;
    // Other nonzero answers leave the index at -1, meaning the symbol is not in the output.
    if (answer == 1)
      state->symbol_indexes[i] = index;
  }

  // 3. Each linked section.
  for (section_record* o = input->first_section; o != nullptr; o = o->next_section) {
    if (!(o->state_bits & sec_state_linked) || o->format_private == nullptr)
      continue;
    elf_section_info* esd = elf_section_data(o);
    if (relocatable && (o->attributes & (sec_group | sec_linker_created)) == sec_group && !group_key(state, in, o))
      return false;
    // An empty section still goes on if it has relocations, since those may have to be written
    // out.
    if (!(o->attributes & sec_has_contents) || (o->byte_size == 0 && !(o->attributes & sec_relocs)) ||
        (o->attributes & sec_linker_created))
      continue;
    // Contents already held in memory take precedence over the file. A merged section needs none,
    // because its writer works from the merge data.
    uint8_t* contents = esd->this_hdr.contents;
    // When set, initial_size is the size to read, while byte_size is the size to write. A section
    // with 0x40 and 0x30 is read in full and then 0x30 bytes are written.
    uint32_t stored_size = o->initial_size != 0 ? o->initial_size : o->byte_size;
    if (contents == nullptr && esd->data_kind != section_data_merge) {
      contents = state->contents;
      if (stored_size != 0 && (!ofl_section_size_fits_file(input, o, stored_size) || contents == nullptr ||
                               !ofl_read_section_bytes(input, o, contents, 0, stored_size)))
        return false;
    }

    if ((o->attributes & sec_relocs) && o->reloc_total != 0) {
      elf_internal_rela* relocs =
          elf_read_section_relocs(input, o, state->external_relocs, state->internal_relocs, false);
      if (relocs == nullptr)
        return false;

      // With action 0, references to discarded sections are neither reported nor redirected. That
      // applies to stabs and frame sections, which have writers of their own below, and to
      // sections the back end exempts.
      uint32_t action = 0;
      if (esd->data_kind != section_data_stabs && esd->data_kind != section_data_frame &&
          !(be->be_skip_discarded_test != nullptr && be->be_skip_discarded_test(input, o)))
        action = be->be_discarded_section_action != nullptr ? be->be_discarded_section_action(input, o)
                                                            : elf_discarded_action_default(input, o);

      uint64_t count = uint64_t{o->reloc_total} * sizes->relocs_per_external;
      for (uint64_t r = 0; r < count; ++r) {
        elf_internal_rela* rel = &relocs[r];
        uint32_t index = rel->info >> 8;
        if (index == 0)
          continue;
        const char* name;
        // Points to where the symbol's section is stored, so that it can be replaced in place. It
        // stays null for a global that is not defined.
        section_record** ps = nullptr;
        uint8_t type;
        if (index >= in.locals) {
          elf_link_symbol* h = global_of(in, index);
          if (h == nullptr) {
            char info[16];
            snprintf(info, sizeof info, "%08x", rel->info);
            report("error: %B contains a reloc (0x%s) for section %A that references a non-existent global symbol",
                   input, o, info);
            ofl_set_error(fault_bad_argument);
            return false;
          }
          h = followed(h);
          name = h->root.header.key;
          type = h->elf_type;
          if (h->root.state == ls_defined || h->root.state == ls_def_weak)
            ps = &h->root.u.def.section;
        } else {
          elf_internal_symbol* sym = &in.symbols[index];
          ps = &state->symbol_sections[index];
          name = elf_symbol_name_of(input, in.symtab, sym, *ps);
          type = sym->info & 0xf;
        }
        // A relocatable output keeps expression symbols as they are, since final addresses are not
        // known yet.
        if ((type == elf::stt_relc || type == elf::stt_srelc) && !relocatable) {
          if (!complex_symbol(state, in, o, rel, name, type == elf::stt_srelc))
            return false;
          continue;
        }
        if (action != 0 && ps != nullptr && is_discarded(*ps)) {
          if ((action & discarded_report) && link->callbacks.report_fatal != nullptr)
            link->callbacks.report_fatal(
                "%X`%s' referenced in section `%A' of %B: defined in discarded section `%A' of %B\n", name, o, input,
                *ps, (*ps)->owner_file);
          if (action & discarded_use_kept) {
            section_record* kept = elf_kept_section_check(*ps, link);
            // The replacement affects more than this relocation: for a local, later uses in this
            // input, and for a global, the whole link. Without a matching kept copy the discarded
            // section stays in place.
            if (kept != nullptr)
              *ps = kept;
          }
        }
      }

      // 0 is failure, 1 is success, and 2 asks for the relocations to be written even if the link
      // does not keep them. A back end without a relocation function counts as success.
      int answer = 1;
      if (be->be_relocate_section != nullptr)
        answer = be->be_relocate_section(output, link, input, o, contents, relocs, in.symbols, state->symbol_sections);
      if (answer == 0)
        return false;
      // This must follow the back end's work, because it rewrites the relocations in place with
      // output offsets and symbol indexes, while the back end expects the input's.
      if ((answer == 2 || keep_relocs) && !emit_section_relocs(state, in, o, relocs))
        return false;
    }

    // The contents.
    if (be->be_write_section != nullptr && be->be_write_section(output, link, o, contents))
      continue;
    if (esd->data_kind == section_data_merge) {
      if (!merge_write_section(output, o, esd->section_specific))
        return false;
      continue;
    }
    if (esd->data_kind == section_data_frame) {
      if (!_ofl_elf_write_section_eh_frame(output, link, o, contents))
        return false;
      continue;
    }
    if (esd->data_kind == section_data_stabs) {
      elf_link_table* table = elf_link_table_of(link);
      if (o->output_target != nullptr && o->output_target != &ofl_abs_section && (o->attributes & sec_exclude) == 0 &&
          !stabs_write_section(output, table != nullptr ? table->stabs_state : nullptr, o, &esd->section_specific,
                               contents))
        return false;
      continue;
    }
    section_record* out = o->output_target;
    if (out == nullptr || (o->attributes & sec_exclude) || (out->attributes & sec_never_load) || o->byte_size == 0)
      continue;
    if (!ofl_write_section_bytes(output, out, contents, o->output_place, o->byte_size))
      return false;
  }

  // Set only when every step has succeeded. Shared objects return early and do not get the mark.
  data->link_written = true;
  return true;
}
