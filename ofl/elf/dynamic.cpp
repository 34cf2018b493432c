// The sizing steps of an ELF link that run before the output is laid out,
// for static links too: the stack segment's flags, the initial GOT and PLT
// values, the back end's pre-sizing, the choice of the sections whose
// symbols stand in for others, and symbol assignments of the linker; for
// links with a dynamic owner also the ".dynamic" tags, the exported and
// adjusted dynamic symbols and the symbol versions.
#include <cstring>
#include <initializer_list>

#include "ofl/elf/eh_frame.h"
#include "ofl/elf/final_link.h"
#include "ofl/elf/strpool.h"
#include "ofl/errors.h"
#include "ofl/sections.h"
#include "ofl/support.h"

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


void report(const char* format, auto... args) { ofl_current_error_reporter()(ofl_msg(format), args...); }

elf_link_symbol* as_elf(link_symbol* entry) { return reinterpret_cast<elf_link_symbol*>(entry); }

elf_link_symbol* follow_indirect(elf_link_symbol* h) {
  for (uint32_t steps = 0; h->root.state == ls_indirect && steps < (1u << 20); ++steps)
    h = as_elf(h->root.u.indirect.target);
  return h;
}

bool is_defined(const elf_link_symbol* h) { return h->root.state == ls_defined || h->root.state == ls_def_weak; }

void hide_symbol(link_context* link, const elf_backend_record* be, elf_link_symbol* h, bool make_local) {
  if (be->be_hide_symbol != nullptr)
    be->be_hide_symbol(link, h, make_local);
  else
    elf_hide_symbol_default(link, h, make_local);
}

const elf_backend_record* link_backend(link_context* link) { return elf_backend_of(link->output); }

// A string of the link's own (copied into the dynamic strings) and its tag.
bool name_tag(link_context* link, elf_link_table* table, int32_t tag, const char* name, uint32_t* index) {
  uint32_t added = elf_string_pool_add(table->dynamic_strings, name, true);
  if (added == elf_string_pool_failed || !elf_append_dynamic_tag(link, tag, added))
    return false;
  if (index != nullptr)
    *index = added;
  return true;
}

bool dynamic_name_tags(link_context* link, elf_link_table* table, const char* soname, const char* rpath,
                       const char* filter, const char* audit, const char* depaudit,
                       const char* const* auxiliary_filters, uint32_t* soname_index) {
  if (soname != nullptr && !name_tag(link, table, elf::dt_soname, soname, soname_index))
    return false;
  if (link_has(link, link_symbolic)) {
    if (!elf_append_dynamic_tag(link, elf::dt_symbolic, 0))
      return false;
    link->dynamic_flags |= 0x2;
  }
  if (rpath != nullptr) {
    uint32_t index;
    if (!name_tag(link, table, elf::dt_rpath, rpath, &index))
      return false;
    if (link_has(link, link_new_dtags)) {
      elf_string_pool_ref(table->dynamic_strings, index);
      if (!elf_append_dynamic_tag(link, elf::dt_runpath, index))
        return false;
    }
  }
  if (filter != nullptr && !name_tag(link, table, elf::dt_filter, filter, nullptr))
    return false;
  for (const char* const* p = auxiliary_filters; p != nullptr && *p != nullptr; ++p)
    if (!name_tag(link, table, elf::dt_auxiliary, *p, nullptr))
      return false;
  if (audit != nullptr && !name_tag(link, table, elf::dt_audit, audit, nullptr))
    return false;
  return depaudit == nullptr || name_tag(link, table, elf::dt_depaudit, depaudit, nullptr);
}

struct export_walk {
  link_context* link;
  version_node* nodes;
  bool failed;
};

// Exports an object's symbol into the dynamic table, unless the version
// script makes it local.
bool elf_dynamic_export_one(link_symbol* entry, void* data) {
  auto* walk = static_cast<export_walk*>(data);
  elf_link_symbol* h = as_elf(entry);
  if (h->root.state == ls_indirect)
    return true;
  if (h->root.state == ls_warning)
    h = as_elf(h->root.u.indirect.target);
  if (!link_has(walk->link, link_export_dynamic) && !h->made_dynamic)
    return true;
  if (h->dynsym_index != -1 || !(h->ref_by_object || h->def_by_object))
    return true;
  if (walk->nodes != nullptr) {
    bool hide = false;
    version_node* node = link_find_version_node(walk->nodes, h->root.header.key, &hide);
    if (node == nullptr || hide)
      return true;
  }
  if (!elf_link_assign_dynamic_index(walk->link, h)) {
    walk->failed = true;
    return false;
  }
  return true;
}

struct adjust_walk {
  link_context* link;
  bool failed;
};

bool adjust_symbol(adjust_walk* walk, elf_link_symbol* h);

bool elf_dynamic_symbol_adjust_walk(link_symbol* entry, void* data) {
  auto* walk = static_cast<adjust_walk*>(data);
  elf_link_symbol* h = as_elf(entry);
  if (h->root.state == ls_warning) {
    elf_link_table* table = elf_link_table_of(walk->link);
    h->got_use = table->got_none;
    h->plt_use = table->plt_none;
    h = as_elf(h->root.u.indirect.target);
  }
  if (h->root.state == ls_indirect)
    return true;
  if (!adjust_symbol(walk, h)) {
    walk->failed = true;
    return false;
  }
  return true;
}

// The back end decides about PLT entries and copies of the symbols that
// shared objects define or objects reach through the dynamic table.
bool adjust_symbol(adjust_walk* walk, elf_link_symbol* h) {
  link_context* link = walk->link;
  elf_link_table* table = elf_link_table_of(link);
  bool failed = false;
  if (!elf_symbol_flags_fixup(link, h, &failed))
    return false;
  bool alias_dynamic = h->weak_alias != nullptr && h->weak_alias->dynsym_index != -1;
  if (!h->wants_plt && h->elf_type != elf::stt_gnu_ifunc &&
      (h->def_by_object || !h->def_by_shared || (!h->ref_by_object && !alias_dynamic))) {
    h->plt_use = table->plt_none;
    return true;
  }
  if (h->dyn_adjusted)
    return true;
  h->dyn_adjusted = true;
  if (h->weak_alias != nullptr) {
    elf_link_symbol* alias = follow_indirect(h->weak_alias);
    alias->ref_by_object = true;
    if (!adjust_symbol(walk, alias))
      return false;
  }
  if (h->value_size == 0 && h->elf_type == elf::stt_notype && !h->wants_plt)
    report("warning: type and size of dynamic symbol `%s' are not defined", h->root.header.key);
  const elf_backend_record* be = link_backend(link);
  return be->be_adjust_dynamic_symbol == nullptr || be->be_adjust_dynamic_symbol(link, h);
}

// An output section that received input.
bool has_input(section_record* s) { return s != nullptr && s->map_first != nullptr && !(s->attributes & sec_exclude); }

bool array_tags(ofl_descriptor* output, link_context* link) {
  if (has_input(ofl_section_by_name(output, ".preinit_array"))) {
    if (!link_has(link, link_executable)) {
      for (ofl_descriptor* input = link->first_input; input != nullptr; input = input->next_link_input) {
        if (!elf_is_elf_descriptor(input))
          continue;
        for (section_record* s = input->first_section; s != nullptr; s = s->next_section)
          if (s->format_private != nullptr && elf_section_data(s)->this_hdr.type == elf::sht_preinit_array) {
            report("%B: .preinit_array section is not allowed in DSO", input);
            break;
          }
      }
      ofl_set_error(fault_section_unrepresentable);
      return false;
    }
    if (!elf_append_dynamic_tag(link, elf::dt_preinit_array, 0) ||
        !elf_append_dynamic_tag(link, elf::dt_preinit_arraysz, 0))
      return false;
  }
  if (has_input(ofl_section_by_name(output, ".init_array")) &&
      (!elf_append_dynamic_tag(link, elf::dt_init_array, 0) || !elf_append_dynamic_tag(link, elf::dt_init_arraysz, 0)))
    return false;
  return !has_input(ofl_section_by_name(output, ".fini_array")) ||
         (elf_append_dynamic_tag(link, elf::dt_fini_array, 0) && elf_append_dynamic_tag(link, elf::dt_fini_arraysz, 0));
}

bool flag_tags(link_context* link) {
  uint32_t flags = link->dynamic_flags;
  if (link_has(link, link_new_dtags)) {
    if (flags != 0 && !elf_append_dynamic_tag(link, elf::dt_flags, flags))
      return false;
  } else if (flags & 0x10) {
    if (!elf_append_dynamic_tag(link, elf::dt_flags, flags))
      return false;
  } else if ((flags & 0x8) && !elf_append_dynamic_tag(link, elf::dt_bind_now, 0)) {
    return false;
  }
  uint32_t flags_1 = link->dynamic_flags_1;
  if (flags_1 != 0) {
    if (link_has(link, link_executable))
      flags_1 &= ~0x68u;
    if (!elf_append_dynamic_tag(link, elf::dt_flags_1, flags_1))
      return false;
  }
  return true;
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

void elf_choose_text_index_section(ofl_descriptor* output, link_context* link) {
  elf_link_table* table = elf_link_table_of(link);
  if (table == nullptr)
    return;
  for (section_record* s = output->first_section; s != nullptr; s = s->next_section)
    if ((s->attributes & (sec_exclude | sec_alloc)) == sec_alloc && !excluded_from_dynsym(output, link, s)) {
      table->text_symbol_section = s;
      return;
    }
}

bool elf_size_dynamic_sections(ofl_descriptor* output, const char* soname, const char* rpath, const char* filter,
                               const char* audit, const char* depaudit, const char* const* auxiliary_filters,
                               link_context* link, section_record** interpreter, version_node** version_nodes) {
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
  ofl_descriptor* owner = table->dynamic_owner;
  bool made = table->dynamic_sections_made;
  version_node* no_nodes = nullptr;
  version_node** nodes = version_nodes != nullptr ? version_nodes : &no_nodes;
  uint32_t soname_index = 0;

  // 5. Tags of the link's names, exports, versions and adjustments.
  if (made) {
    section_record* interp = ofl_section_by_name(owner, ".interp");
    OFL_ASSERT(interp != nullptr || !link_has(link, link_executable));
    if (interpreter != nullptr)
      *interpreter = interp;
    if (!dynamic_name_tags(link, table, soname, rpath, filter, audit, depaudit, auxiliary_filters, &soname_index))
      return false;
    if (link_has(link, link_export_dynamic) || (link_has(link, link_executable) && link->dynamic_list != nullptr)) {
      export_walk walk{link, *nodes, false};
      link_table_walk(link->table, elf_dynamic_export_one, &walk);
      if (walk.failed)
        return false;
    }
    if (!elf_assign_versions(output, link, nodes))
      return false;
    adjust_walk adjust{link, false};
    link_table_walk(link->table, elf_dynamic_symbol_adjust_walk, &adjust);
    if (adjust.failed)
      return false;
    for (int32_t tag : {elf::dt_init, elf::dt_fini}) {
      const char* name = tag == elf::dt_init ? link->init_function : link->fini_function;
      if (name == nullptr)
        continue;
      auto* h = reinterpret_cast<elf_link_symbol*>(link_table_lookup(link->table, name, false, false, false));
      if (h != nullptr && (h->ref_by_object || h->def_by_object) && !elf_append_dynamic_tag(link, tag, 0))
        return false;
    }
    if (!array_tags(output, link))
      return false;
    section_record* dynstr = ofl_section_by_name(owner, ".dynstr");
    if (dynstr != nullptr && !(dynstr->attributes & sec_exclude)) {
      const elf_size_record* sizes = elf_sizes_of(output);
      if ((link_has(link, link_emit_hash) && !elf_append_dynamic_tag(link, elf::dt_hash, 0)) ||
          (link_has(link, link_emit_gnu_hash) && !elf_append_dynamic_tag(link, elf::dt_gnu_hash, 0)) ||
          !elf_append_dynamic_tag(link, elf::dt_strtab, 0) || !elf_append_dynamic_tag(link, elf::dt_symtab, 0) ||
          !elf_append_dynamic_tag(link, elf::dt_strsz, elf_string_pool_size(table->dynamic_strings)) ||
          !elf_append_dynamic_tag(link, elf::dt_syment, sizes->symbol_size))
        return false;
    }
  }

  // 6. The back end sizes its own dynamic sections.
  if (be->be_size_dynamic_sections != nullptr && !be->be_size_dynamic_sections(output, link))
    return false;

  // 7. Version definitions, the flag words, version needs.
  if (made) {
    if (!elf_make_version_definitions(output, link, soname, soname_index, *nodes))
      return false;
    if (!flag_tags(link))
      return false;
    if (!elf_make_version_needs(output, link))
      return false;
  }
  return true;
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
      for (uint32_t steps = 0;
           (target->root.state == ls_indirect || target->root.state == ls_warning) && steps < 1000000; ++steps)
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
  if (h->dynsym_index == -1 && (h->ref_by_shared || h->def_by_shared || link_has(link, link_shared) ||
                                (link_has(link, link_executable) && table->relocatable_executable))) {
    if (!elf_link_assign_dynamic_index(link, h))
      return false;
    elf_link_symbol* alias = h->weak_alias;
    if (alias != nullptr && alias->dynsym_index == -1 && !elf_link_assign_dynamic_index(link, alias))
      return false;
  }
  return true;
}

bool elf_symbol_flags_fixup(link_context* link, elf_link_symbol* h, bool* failed) {
  const elf_backend_record* be = link_backend(link);
  if (h->from_non_elf) {
    elf_link_symbol* target = follow_indirect(h);
    bool defined_by_elf = is_defined(target) && target->root.u.def.section->owner_file != nullptr &&
                          elf_is_elf_descriptor(target->root.u.def.section->owner_file);
    if (!is_defined(target) || defined_by_elf) {
      h->ref_by_object = true;
      h->strong_ref_by_object = true;
    } else {
      h->def_by_object = true;
    }
    if ((h->ref_by_shared || h->def_by_shared) && h->dynsym_index == -1 && !elf_link_assign_dynamic_index(link, h)) {
      *failed = true;
      return false;
    }
  } else if (is_defined(h) && !h->def_by_object) {
    ofl_descriptor* owner = h->root.u.def.section->owner_file;
    if ((owner != nullptr && !elf_is_elf_descriptor(owner)) ||
        (owner == nullptr && h->root.u.def.section == &ofl_abs_section && !h->def_by_shared))
      h->def_by_object = true;
  }
  // A back end that cannot fix the flags fails the walk (the flag, so that
  // walks which stop on a false answer do not end as if they had finished).
  if (be->be_symbol_flags_hook != nullptr && !be->be_symbol_flags_hook(link, h)) {
    *failed = true;
    return false;
  }
  if (h->root.state == ls_defined && h->ref_by_object && !h->def_by_object && !h->def_by_shared) {
    ofl_descriptor* owner = h->root.u.def.section->owner_file;
    if (owner == nullptr || !(owner->file_flags & file_dynamic))
      h->def_by_object = true;
  }
  elf_link_table* table = elf_link_table_of(link);
  if (h->wants_plt && link_has(link, link_shared) && table != nullptr && h->def_by_object &&
      (link_has(link, link_symbolic) || (link->dynamic_list != nullptr && !h->made_dynamic) ||
       elf_visibility(h) != vis_default)) {
    uint8_t visibility = elf_visibility(h);
    hide_symbol(link, be, h, visibility == vis_internal || visibility == vis_hidden);
  }
  if (elf_visibility(h) != vis_default && h->root.state == ls_undef_weak)
    hide_symbol(link, be, h, true);
  if (h->weak_alias != nullptr) {
    elf_link_symbol* alias = follow_indirect(h->weak_alias);
    OFL_ASSERT(is_defined(h));
    OFL_ASSERT(alias->def_by_shared);
    if (alias->def_by_object) {
      h->weak_alias = nullptr;
    } else {
      OFL_ASSERT(is_defined(alias));
      if (be->be_copy_indirect_symbol != nullptr)
        be->be_copy_indirect_symbol(link, alias, h);
      else
        elf_copy_indirect_default(link, alias, h);
    }
  }
  return true;
}
