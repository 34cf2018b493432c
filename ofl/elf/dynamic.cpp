// The sizing steps of an ELF link that run before the output is laid out,
// for static links too: the stack segment's flags, the initial GOT and PLT
// values, the back end's pre-sizing, the choice of the sections whose
// symbols stand in for others, and symbol assignments of the linker. The
// dynamic sections themselves (tags, dynamic symbols, hash tables) belong to
// links with shared objects, which this program does not make.
#include <cstring>

#include "ofl/elf/eh_frame.h"
#include "ofl/elf/final_link.h"
#include "ofl/errors.h"
#include "ofl/sections.h"

namespace {

// File flags of inputs whose stack note does not count: executables, shared
// objects and inputs made by the linker.
constexpr uint32_t file_linker_made = 0x2000;
constexpr uint32_t stack_note_skipped = file_executable | file_dynamic | file_linker_made;

constexpr uint32_t stack_read_write = elf::pf_r | elf::pf_w;

bool is_readonly_name(const char* name) {
  return strcmp(name, ".got") == 0 || strcmp(name, ".got.plt") == 0 || strcmp(name, ".plt") == 0;
}

bool excluded_from_dynsym(ofl_descriptor* output, link_context* link, section_record* s) {
  const elf_backend_record* be = elf_backend_of(output);
  if (be->be_omit_section_from_dynsym != nullptr)
    return be->be_omit_section_from_dynsym(output, link, s);
  return elf_dynsym_section_excluded(output, link, s);
}

}  // namespace

bool elf_dynsym_section_excluded(ofl_descriptor*, link_context* link, section_record* s) {
  elf_link_table* table = elf_link_table_of(link);
  uint32_t type = s->format_private != nullptr ? elf_section_data(s)->this_hdr.type : elf::sht_null;
  if (type != elf::sht_null && type != elf::sht_progbits && type != elf::sht_nobits)
    return true;
  if (table == nullptr)
    return false;
  if (table->tls_section == s)
    return false;
  if (table->text_symbol_section != nullptr)
    return s != table->text_symbol_section && s != table->data_symbol_section;
  ofl_descriptor* owner = table->dynamic_owner;
  if (owner == nullptr || !is_readonly_name(s->section_name))
    return false;
  section_record* made = ofl_section_by_name(owner, s->section_name);
  return made != nullptr && (made->attributes & sec_linker_created) && made->output_target == s;
}

void elf_choose_index_sections(ofl_descriptor* output, link_context* link) {
  elf_link_table* table = elf_link_table_of(link);
  if (table == nullptr)
    return;
  section_record* data = nullptr;
  section_record* text = nullptr;
  for (section_record* s = output->first_section; s != nullptr && data == nullptr; s = s->next_section)
    if ((s->attributes & (sec_exclude | sec_alloc | sec_readonly)) == sec_alloc &&
        !excluded_from_dynsym(output, link, s))
      data = s;
  for (section_record* s = output->first_section; s != nullptr && text == nullptr; s = s->next_section)
    if ((s->attributes & (sec_exclude | sec_alloc | sec_readonly)) == (sec_alloc | sec_readonly) &&
        !excluded_from_dynsym(output, link, s))
      text = s;
  table->data_symbol_section = data;
  table->text_symbol_section = text != nullptr ? text : data;
}

bool elf_size_dynamic_sections(ofl_descriptor* output, const char*, const char*, const char*, const char*,
                               const char*, const char* const*, link_context* link, section_record** interpreter,
                               void*) {
  if (interpreter != nullptr)
    *interpreter = nullptr;
  elf_link_table* table = elf_link_table_of(link);
  if (table == nullptr)
    return true;
  const elf_backend_record* be = elf_backend_of(output);
  elf_file_data* data = elf_data(output);

  // 1. The stack segment's flags.
  if (link_has(link, link_exec_stack)) {
    data->stack_flags = stack_read_write | elf::pf_x;
  } else if (link_has(link, link_noexec_stack)) {
    data->stack_flags = stack_read_write;
  } else {
    section_record* note = nullptr;
    bool executable = false;
    for (ofl_descriptor* input = link->first_input; input != nullptr; input = input->next_link_input) {
      if (input->file_flags & stack_note_skipped)
        continue;
      section_record* s = ofl_section_by_name(input, ".note.GNU-stack");
      if (s != nullptr) {
        if (s->attributes & sec_code)
          executable = true;
        note = s;
      } else if (be->be_flags[2] & elf::be2_default_execstack) {
        executable = true;
      }
    }
    if (note != nullptr) {
      data->stack_flags = stack_read_write | (executable ? elf::pf_x : 0);
      if (link_is_relocatable(link) && executable && note->output_target != nullptr &&
          note->output_target != &ofl_abs_section)
        note->output_target->attributes |= sec_code;
    }
  }

  // 2. GOT and PLT references are counted from here on.
  table->got_initial = table->got_none;
  table->plt_initial = table->plt_none;

  // 3. The back end's own sizing before the dynamic sections.
  if (be->be_pre_size_hook != nullptr && !be->be_pre_size_hook(output, link))
    return false;
  if (!elf_eh_frame_hdr_check(link))
    return false;

  // 4. A link without shared objects, dynamic output or GOT is done.
  if (table->dynamic_owner == nullptr)
    return true;
  // 5. The dynamic sections' own tags belong to dynamic links.
  if (table->dynamic_sections_made) {
    ofl_set_error(fault_not_allowed);
    return false;
  }
  // 6. The back end sizes what it made (a static link's GOT).
  if (be->be_size_dynamic_sections != nullptr && !be->be_size_dynamic_sections(output, link))
    return false;
  return true;
}

bool ofl_elf_size_dynsym_hash_dynstr(ofl_descriptor* output, link_context* link) {
  elf_link_table* table = elf_link_table_of(link);
  if (table == nullptr)
    return true;
  const elf_backend_record* be = elf_backend_of(output);
  if (be->be_number_section_symbols != nullptr)
    be->be_number_section_symbols(output, link);
  else
    elf_choose_index_sections(output, link);
  if (!table->dynamic_sections_made)
    return true;
  ofl_set_error(fault_not_allowed);
  return false;
}

bool ofl_elf_record_link_assignment(ofl_descriptor* output, link_context* link, const char* name, bool provide,
                                    bool hidden) {
  elf_link_table* table = elf_link_table_of(link);
  if (table == nullptr)
    return true;
  auto* h = reinterpret_cast<elf_link_symbol*>(link_table_lookup(link->table, name, !provide, true, false));
  if (h == nullptr)
    return provide;
  const elf_backend_record* be = elf_backend_of(output);

  switch (h->root.state) {
    case ls_new:
      elf_link_mark_dynamic_symbol(link, h, nullptr);
      h->from_non_elf = false;
      break;
    case ls_undefined:
    case ls_undef_weak: {
      bool listed = link_symbol_referenced(link->table, &h->root);
      h->root.state = ls_new;
      if (listed)
        link_prune_undefined_list(link->table);
      break;
    }
    case ls_indirect: {
      // A versioned symbol of a shared object now leads to this one.
      elf_link_symbol* target = h;
      for (uint32_t steps = 0; (target->root.state == ls_indirect || target->root.state == ls_warning) && steps < 1000000;
           ++steps)
        target = reinterpret_cast<elf_link_symbol*>(target->root.u.indirect.target);
      h->root.state = ls_undefined;
      target->root.state = ls_indirect;
      target->root.u.indirect.target = &h->root;
      if (be->be_copy_indirect_symbol != nullptr)
        be->be_copy_indirect_symbol(link, h, target);
      else
        elf_copy_indirect_default(link, h, target);
      break;
    }
    case ls_warning:
      OFL_INTERNAL_ERROR();
    default:
      break;
  }

  if (h->def_by_shared && !h->def_by_object) {
    if (provide)
      h->root.state = ls_undefined;
    else
      h->version_link = nullptr;
  }
  h->def_by_object = true;
  if (provide && hidden) {
    h->elf_other = static_cast<uint8_t>((h->elf_other & ~3u) | vis_hidden);
    if (be->be_hide_symbol != nullptr)
      be->be_hide_symbol(link, h, true);
    else
      elf_hide_symbol_default(link, h, true);
  }
  if (!link_is_relocatable(link) && h->dynsym_index != -1 &&
      (elf_visibility(h) == vis_internal || elf_visibility(h) == vis_hidden))
    h->made_local = true;
  if (h->dynsym_index == -1 &&
      (h->ref_by_shared || h->def_by_shared || link_has(link, link_shared) ||
       (link_has(link, link_executable) && table->relocatable_executable))) {
    if (!elf_link_assign_dynamic_index(link, h))
      return false;
    elf_link_symbol* alias = h->weak_alias;
    if (alias != nullptr && alias->dynsym_index == -1 && !elf_link_assign_dynamic_index(link, alias))
      return false;
  }
  return true;
}
