// The ELF rules that decide, before the generic state machine runs, what
// becomes of a global symbol whose name the link table already holds:
// skipped, overriding or overridden, with which type and size changes
// allowed; and the indirect entries of default-version definitions.
#include <cstring>

#include "ofl/descriptor.h"
#include "ofl/elf/elf.h"
#include "ofl/elf/link_add.h"
#include "ofl/elf/linktable.h"
#include "ofl/errors.h"
#include "ofl/sections.h"
#include "ofl/support.h"
#include "ofl/targets.h"

namespace {

// Compares an incoming global symbol with the entry its name already has: weak or strong, shared
// or object, common or defined, and type. elf_symbol_merge answers through its out parameters,
// rewrites section and value when the symbol must be seen as something else, and may itself reset
// or re-point entries. elf_default_version_symbol_add starts from the entry of a '@@' name and
// runs that merge for the plain name, then for the single-'@' name, before adding indirect entries
// for them.
void report(const char* format, auto... args) { ofl_current_error_reporter()(ofl_msg(format), args...); }

elf_link_symbol* as_elf(link_symbol* entry) { return reinterpret_cast<elf_link_symbol*>(entry); }

elf_link_symbol* follow(elf_link_symbol* entry) {
  // Bounded like the generic lookups: a damaged chain never hangs.
  for (int steps = 0; steps < 1 << 20 && (entry->root.state == ls_indirect || entry->root.state == ls_warning); ++steps)
    entry = as_elf(entry->root.u.indirect.target);
  // A chain still unfinished after 1,048,576 steps yields the entry reached, which may itself be
  // indirect.
  return entry;
}

bool is_shared(const ofl_descriptor* input) { return input != nullptr && (input->file_flags & file_dynamic) != 0; }

bool function_type(const ofl_descriptor* input, uint32_t type) {
  if (type == 0)
    return false;
  const elf_backend_record* back_end = elf_is_elf_descriptor(input) ? elf_backend_of(input) : nullptr;
  if (back_end != nullptr && back_end->be_is_function_type != nullptr)
    return back_end->be_is_function_type(type);
  return type == elf::stt_func;
}

bool target_compatible(ofl_descriptor* input, link_context* link) {
  const elf_backend_record* back_end = elf_backend_of(input);
  if (back_end->be_target_compatible != nullptr)
    return back_end->be_target_compatible(input, link->output);
  return elf_same_target_compatible(input, link->output);
}

void hide(link_context* link, ofl_descriptor* input, elf_link_symbol* entry, bool make_local) {
  const elf_backend_record* back_end = elf_backend_of(input);
  if (back_end->be_hide_symbol != nullptr)
    back_end->be_hide_symbol(link, entry, make_local);
  else
    elf_hide_symbol_default(link, entry, make_local);
}

void copy_indirect(link_context* link, ofl_descriptor* input, elf_link_symbol* direct, elf_link_symbol* indirect) {
  const elf_backend_record* back_end = elf_backend_of(input);
  if (back_end->be_copy_indirect_symbol != nullptr)
    back_end->be_copy_indirect_symbol(link, direct, indirect);
  else
    elf_copy_indirect_default(link, direct, indirect);
}

// `to` takes over what `entry` holds, and `entry` leads to it.
void move_to(link_context* link, ofl_descriptor* input, elf_link_symbol* entry, elf_link_symbol* to) {
  // State and u must be copied out before entry is overwritten with the link to `to`.
  // copy_indirect comes last, so it sees both entries in their new roles.
  to->root.state = entry->root.state;
  to->root.u = entry->root.u;
  entry->root.state = ls_indirect;
  entry->root.u.indirect.target = &to->root;
  entry->root.u.indirect.warning = nullptr;
  copy_indirect(link, input, to, entry);
}

section_record* common_section_for(ofl_descriptor* input, section_record* section) {
  const elf_backend_record* back_end = elf_backend_of(input);
  return back_end->be_common_section != nullptr ? back_end->be_common_section(section) : elf_common_section(section);
}

bool is_common(const section_record* section) { return section != nullptr && (section->attributes & sec_common); }

// Binding is the high four bits of info and type the low four: 0x12 gives binding 1, type 2.
uint8_t binding_of(const elf_internal_symbol* symbol) { return symbol->info >> 4; }
uint8_t type_of(const elf_internal_symbol* symbol) { return symbol->info & 0xf; }

bool defined_state(link_state state) { return state == ls_defined || state == ls_def_weak; }

// The input and section that gave an entry its present state.
void old_home(elf_link_symbol* entry, ofl_descriptor** input, section_record** section) {
  *input = nullptr;
  *section = nullptr;
  switch (entry->root.state) {
    case ls_undefined:
    case ls_undef_weak:
      *input = entry->root.u.undef.referrer;
      break;
    case ls_defined:
    case ls_def_weak:
      *section = entry->root.u.def.section;
      *input = *section != nullptr ? (*section)->owner_file : nullptr;
      break;
    case ls_common:
      *section = entry->root.u.common.info->section;
      *input = *section != nullptr ? (*section)->owner_file : nullptr;
      break;
    default:
      break;
  }
}

// An entry reverts to undefined (recording `input`) or, off the undefined
// list, to new.
void make_undefined(link_table* table, elf_link_symbol* entry, ofl_descriptor* input) {
  entry->root.state = ls_undefined;
  entry->root.u.undef.referrer = input;
  entry->root.u.undef.weak_referrer = nullptr;
  // The last entry on the list also has a null next_undefined, so the tail comparison is needed to
  // keep it from being appended twice.
  if (entry->root.next_undefined == nullptr && table->undefined_tail != &entry->root)
    link_append_undefined(table, &entry->root);
}

}  // namespace

// False means failure. On true, *out is the entry under the name as given, possibly an indirect
// one. *skip drops the symbol; *override says the existing entry wins, and section and value then
// present the symbol as a reference or a common. The two ok flags are set here but not cleared, so
// the caller must initialise them. old_alignment may be null, as in both calls from
// elf_default_version_symbol_add.
bool elf_symbol_merge(ofl_descriptor* input, link_context* link, const char* name, const elf_internal_symbol* symbol,
                      section_record** section, uint32_t* value, uint32_t* old_alignment, elf_link_symbol** out,
                      bool* skip, bool* override, bool* type_change_ok, bool* size_change_ok) {
  *skip = false;
  *override = false;
  *out = nullptr;
  section_record* sec = *section;
  // (A thread-local symbol of a just-symbols input would be skipped here;
  // the static link takes no just-symbols inputs.)
  link_symbol* found = sec == &ofl_und_section ? link_table_lookup_wrapped(input, link, name, true, false, false)
                                               : link_table_lookup(link->table, name, true, false, false);
  if (found == nullptr)
    return false;
  elf_link_symbol* returned = as_elf(found);
  *out = returned;
  if (!target_compatible(input, link))
    return true;
  // returned is the entry under the looked-up name, entry is where its indirections end. Both are
  // kept because a plain foo leading to foo@@V1 may have to take over from its target.
  elf_link_symbol* entry = follow(returned);
  elf_link_mark_dynamic_symbol(link, entry, symbol);
  if (entry->root.state == ls_new) {
    entry->from_non_elf = false;
    return true;
  }

  ofl_descriptor* old_input = nullptr;
  section_record* old_section = nullptr;
  old_home(entry, &old_input, &old_section);

  bool new_shared = is_shared(input);
  // The input meets its own earlier symbol, so there is nothing to settle, unless it is shared and
  // an object also defines the entry.
  if (old_input == input && (!new_shared || !entry->def_by_object))
    return true;

  // Where no old input is known, the dynamic mark on the old section's symbol tells whether the
  // definition came from a shared object.
  bool old_shared = old_input != nullptr ? is_shared(old_input)
                                         : (old_section != nullptr && old_section->section_symbol != nullptr &&
                                            (old_section->section_symbol->attributes & sym_dynamic) != 0);
  bool new_def = sec != &ofl_und_section && !is_common(sec);
  link_state state = entry->root.state;
  bool old_def = state != ls_undefined && state != ls_undef_weak && state != ls_common;
  uint8_t new_type = type_of(symbol);
  bool new_func = function_type(input, new_type);
  bool old_func = function_type(input, entry->elf_type);

  // A default-version indirect symbol must not take a definition of
  // another type from a shared object.
  if (old_alignment == nullptr && !link_has(link, link_shared) && !link_has(link, link_export_dynamic) &&
      !entry->ref_by_shared && new_shared && new_def && !old_shared && (old_def || state == ls_common) &&
      new_type != 0 && entry->elf_type != 0 && new_type != entry->elf_type && !(new_func && old_func)) {
    *skip = true;
    // The null old_alignment marks a call for a default-version alias. Skipping keeps an object's
    // data symbol foo from being joined to a shared function foo@@V1 just because the plain names
    // agree. Type 0 on either side, or functions on both, would have passed.
    return true;
  }

  // A thread-local and an ordinary symbol cannot stand for the same storage, so a mismatch fails
  // the link. Type 0 states no type and passes.
  if ((new_type == elf::stt_tls || entry->elf_type == elf::stt_tls) && new_type != entry->elf_type &&
      old_input != nullptr && entry->elf_type != 0 && new_type != 0) {
    bool tls_is_new = new_type == elf::stt_tls;
    ofl_descriptor* tls_input = tls_is_new ? input : old_input;
    section_record* tls_section = tls_is_new ? sec : old_section;
    ofl_descriptor* other_input = tls_is_new ? old_input : input;
    section_record* other_section = tls_is_new ? old_section : sec;
    bool tls_def = tls_is_new ? new_def : old_def;
    bool other_def = tls_is_new ? old_def : new_def;
    if (tls_def && other_def)
      report("%s: TLS definition in %B section %A mismatches non-TLS definition in %B section %A", tls_input,
             tls_section, other_input, other_section, name);
    else if (!tls_def && !other_def)
      report("%s: TLS reference in %B mismatches non-TLS reference in %B", tls_input, other_input, name);
    else if (tls_def)
      report("%s: TLS definition in %B section %A mismatches non-TLS reference in %B", tls_input, tls_section,
             other_input, name);
    else
      report("%s: TLS reference in %B mismatches non-TLS definition in %B section %A", tls_input, other_input,
             other_section, name);
    ofl_set_error(fault_bad_argument);
    return false;
  }

  // Until a shared object defines the name, weak_in_shared records that its shared references have
  // been weak: a first weak one sets it, a later strong one clears it. ref_by_shared must still
  // describe the earlier inputs here.
  if (new_shared && !entry->shared_defined) {
    if (new_def || is_common(sec)) {
      entry->shared_defined = true;
    } else {
      bool weak = binding_of(symbol) == 2;
      if (weak && !entry->ref_by_shared)
        entry->weak_in_shared = true;
      else if (!weak && entry->ref_by_shared)
        entry->weak_in_shared = false;
    }
  }

  // An entry with non-default visibility cannot be bound to a shared definition, so that
  // definition counts only as a reference. A protected symbol stays visible to shared objects and
  // therefore gets a dynamic index.
  if (new_shared && elf_visibility(entry) != vis_default && sec != &ofl_und_section) {
    *skip = true;
    entry->ref_by_shared = true;
    if (elf_visibility(entry) == vis_protected)
      return elf_link_assign_dynamic_index(link, entry);
    return true;
  }

  if (!new_shared && (symbol->other & 3) != vis_default && entry->def_by_shared) {
    // The object's non-default visibility drops the shared definition.
    if (returned->root.state == ls_indirect && entry->ref_by_object) {
      // The plain name leads to a versioned shared definition. move_to merges the bookkeeping into
      // returned; the saved copy lets the hidden or internal case restore the link.
      link_state saved = returned->root.state;
      auto saved_u = returned->root.u;
      move_to(link, input, entry, returned);
      if ((symbol->other & 3) == vis_protected) {
        returned->shared_defined = true;
        returned->ref_by_shared = true;
      } else {
        // Puts both states back: the versioned entry regains its definition, and the plain name
        // leads to it again until the reset below.
        entry->root.state = returned->root.state;
        entry->root.u = returned->root.u;
        returned->root.state = saved;
        returned->root.u = saved_u;
        returned->ref_by_shared = false;
        hide(link, input, returned, true);
      }
      entry = returned;
    } else if (returned->root.state == ls_indirect) {
      entry = returned;
    }
    // An entry already on the undefined list that meets another reference goes straight to
    // undefined and needs no second append. For a definition or common it becomes new, so the old
    // shared definition causes no conflict.
    if (entry->root.next_undefined != nullptr || link->table->undefined_tail == &entry->root) {
      if (sec == &ofl_und_section) {
        entry->root.state = ls_undefined;
        entry->root.u.undef.referrer = input;
        entry->root.u.undef.weak_referrer = nullptr;
      } else {
        entry->root.state = ls_new;
      }
    } else {
      entry->root.state = ls_new;
    }
    entry->def_by_shared = false;
    entry->ref_by_shared = true;
    entry->shared_defined = true;
    // Size and type described the dropped definition. At zero the type checks above, which need
    // non-zero types, no longer compare anything with it.
    entry->value_size = 0;
    entry->elf_type = 0;
    return true;
  }

  bool new_weak = binding_of(symbol) == 2;
  bool old_weak = state == ls_def_weak || state == ls_undef_weak;
  if (binding_of(symbol) == 10)
    entry->unique_binding = true;
  // A definition from an object beats a shared one, and an old definition
  // beats a new shared one.
  if (new_def && !new_shared && old_shared)
    old_weak = false;
  // The weakness of a losing shared definition must not open the type and size permissions below.
  if (old_def && new_shared)
    new_weak = false;

  if (new_weak || old_weak || (new_def && state == ls_undefined)) {
    *type_change_ok = true;
    *size_change_ok = true;
  } else {
    // Two function types may differ without complaint, and a permitted type change brings the size
    // change with it.
    if (new_func && old_func)
      *type_change_ok = true;
    if (*type_change_ok || state == ls_undefined)
      *size_change_ok = true;
  }

  auto allocated_unloaded = [](const section_record* s) {
    return s != nullptr && (s->attributes & sec_alloc) != 0 && (s->attributes & sec_load) == 0;
  };
  // Allocated but unloaded space such as .bss is where a shared object's commons end up, so a
  // sized, non-function, strong definition there is treated like a common of symbol->size bytes.
  bool new_dyn_common = new_shared && new_def && !new_weak && allocated_unloaded(sec) && symbol->size != 0 && !new_func;
  bool old_dyn_common = old_shared && old_def && state == ls_defined && entry->def_by_shared &&
                        allocated_unloaded(old_section) && entry->value_size != 0 && !old_func;

  const elf_backend_record* back_end = elf_backend_of(input);
  if (back_end->be_merge_symbol_hook != nullptr &&
      !back_end->be_merge_symbol_hook(link, entry, symbol, section, new_def, old_def, old_input, old_section))
    return false;
  sec = *section;

  if (new_dyn_common && old_dyn_common && symbol->size != entry->value_size) {
    if (link->callbacks.on_multiple_common != nullptr &&
        !link->callbacks.on_multiple_common(link, name, old_input, ls_common, entry->value_size, input, ls_common,
                                            symbol->size))
      return false;
    // The larger of two shared copies wins: 8 held and 16 arriving gives 16.
    if (symbol->size > entry->value_size)
      entry->value_size = symbol->size;
    *size_change_ok = true;
  }

  // An existing definition beats a shared one. Against a common, only a weak or function
  // definition loses here; a sized .bss variable is left to the next block.
  if (new_shared && new_def && (old_def || (state == ls_common && (new_weak || new_func)))) {
    *override = true;
    *section = &ofl_und_section;
    // From here on the symbol is a plain reference, and clearing both flags keeps it out of the
    // definition and common cases below.
    new_def = false;
    new_dyn_common = false;
    *size_change_ok = true;
    if (state == ls_common)
      *type_change_ok = true;
    sec = *section;
  }

  // The shared variable is passed on as a common: 40 bytes in .bss set *value to 40, to be weighed
  // against the common already held.
  if (new_dyn_common && state == ls_common) {
    *override = true;
    *value = symbol->size;
    *section = common_section_for(input, old_section);
    *size_change_ok = true;
    sec = *section;
  }

  // A weak definition does not replace an existing one, but its visibility still counts, and a
  // dynamic symbol left hidden or internal is hidden at once. Shared inputs do not get here,
  // because the override above cleared new_def for them.
  if (new_def && old_def && new_weak) {
    *skip = true;
    elf_merge_visibility(input, entry, symbol, true, new_shared);
    if (elf_symbol_is_dynamic(entry, link, false) || entry->dynsym_index != -1) {
      uint8_t visibility = elf_visibility(entry);
      if (visibility == vis_internal || visibility == vis_hidden)
        hide(link, input, entry, true);
    }
    return true;
  }

  if (new_shared)
    return true;

  elf_link_symbol* flip = nullptr;
  bool new_common = is_common(sec);
  // An object's definition takes the name from a shared one. Making the entry undefined again lets
  // the generic rules see a first definition instead of a duplicate. A common does this only
  // against a weak or function definition.
  if ((new_def || (new_common && (old_weak || old_func))) && old_def && old_shared && entry->def_by_shared) {
    make_undefined(link->table, entry, old_section != nullptr ? old_section->owner_file : nullptr);
    *size_change_ok = true;
    old_def = false;
    old_dyn_common = false;
    if (new_common) {
      *type_change_ok = true;
      if (old_func) {
        entry->def_by_shared = false;
        entry->elf_type = 0;
      }
    }
    if (returned->root.state == ls_indirect)
      flip = returned;
    else
      entry->version_link = nullptr;
  }

  // An object's common and a shared .bss variable settle on the larger size: 4 against 16 makes
  // *value 16. The alignment handed back is a power of two, so 5 means 32 bytes.
  if (new_common && old_dyn_common) {
    if (link->callbacks.on_multiple_common != nullptr &&
        !link->callbacks.on_multiple_common(link, name, old_input, ls_common, entry->value_size, input, ls_common,
                                            *value))
      return false;
    if (entry->value_size > *value)
      *value = entry->value_size;
    OFL_ASSERT(old_alignment != nullptr);
    if (old_alignment != nullptr)
      *old_alignment = old_section != nullptr ? old_section->align_log2 : 0;
    make_undefined(link->table, entry, old_section != nullptr ? old_section->owner_file : nullptr);
    *size_change_ok = true;
    *type_change_ok = true;
    if (returned->root.state == ls_indirect)
      flip = returned;
    else
      entry->version_link = nullptr;
  }

  // The object's symbol belongs to the plain name, so that name takes over the state and the
  // versioned entry now leads to it. The former shared definition counts on flip as a shared
  // reference.
  if (flip != nullptr) {
    move_to(link, input, entry, flip);
    if (entry->def_by_shared) {
      entry->def_by_shared = false;
      flip->ref_by_shared = true;
    }
  }
  return true;
}

bool elf_default_version_symbol_add(ofl_descriptor* input, link_context* link, elf_link_symbol* symbol,
                                    const char* name, const elf_internal_symbol* input_symbol, section_record** section,
                                    uint32_t* value, bool* wants_dynamic, bool override) {
  const char* at = strchr(name, '@');
  if (at == nullptr || at[1] != '@')
    return true;
  string_hash_table* pool = &link->table->table;

  // The versioned symbol lost to an earlier definition. If its name already ends at symbol, no
  // alias is added.
  if (override) {
    link_symbol* entry = link_table_lookup(link->table, name, true, false, false);
    for (int steps = 0;
         entry != nullptr && steps < 1 << 20 && (entry->state == ls_indirect || entry->state == ls_warning); ++steps)
      entry = entry->u.indirect.target;
    if (entry == &symbol->root)
      return true;
  }

  auto indirect_result = [&](elf_link_symbol* made) {
    if (made->root.state != ls_indirect)
      return;
    // An alias that really became indirect hands its flags to its target. An object's alias needs
    // a dynamic symbol when the output is not an executable or a shared object refers to it; a
    // shared input's alias does when an object refers to it.
    copy_indirect(link, input, as_elf(made->root.u.indirect.target), made);
    if (!is_shared(input)) {
      if (!link_has(link, link_executable) || made->ref_by_shared)
        *wants_dynamic = true;
    } else if (made->ref_by_object) {
      *wants_dynamic = true;
    }
  };

  // The plain name answers to the versioned definition.
  size_t short_length = static_cast<size_t>(at - name);
  auto short_name = static_cast<char*>(string_hash_alloc(pool, static_cast<uint32_t>(short_length + 1)));
  if (short_name == nullptr)
    return false;
  memcpy(short_name, name, short_length);
  short_name[short_length] = 0;
  bool skip = false, overridden = false, type_ok = false, size_ok = false;
  // The merge works on copies, because rewriting section or value for an alias must not reach the
  // caller's versioned symbol.
  section_record* short_section = *section;
  uint32_t short_value = *value;
  elf_link_symbol* short_entry = nullptr;
  if (!elf_symbol_merge(input, link, short_name, input_symbol, &short_section, &short_value, nullptr, &short_entry,
                        &skip, &overridden, &type_ok, &size_ok))
    return false;
  if (!skip) {
    if (!overridden) {
      link_symbol* slot = &short_entry->root;
      if (!_ofl_generic_link_add_one_symbol(link, input, short_name, sym_indirect, &ofl_ind_section, 0, name, false,
                                            false, &slot))
        return false;
      short_entry = as_elf(slot);
    } else {
      // The plain name holds a definition that wins, so the link runs the other way and the
      // versioned entry leads to it. A shared definition turns into a shared reference, and a
      // winner that an object uses needs a dynamic index.
      elf_link_symbol* final_short = follow(short_entry);
      symbol->root.state = ls_indirect;
      symbol->root.u.indirect.target = &final_short->root;
      symbol->root.u.indirect.warning = nullptr;
      if (symbol->def_by_shared) {
        symbol->def_by_shared = false;
        final_short->ref_by_shared = true;
        if ((final_short->ref_by_object || final_short->def_by_object) &&
            !elf_link_assign_dynamic_index(link, final_short))
          return false;
      }
    }
    indirect_result(short_entry);
  }

  // The single-'@' name answers to it too.
  size_t length = strlen(name);
  auto single = static_cast<char*>(string_hash_alloc(pool, static_cast<uint32_t>(length)));
  if (single == nullptr)
    return false;
  memcpy(single, name, short_length + 1);
  // For foo@@V1 length is 7: the first copy took foo@, this one takes V1 and its terminator, 3
  // bytes, filling the 7 allocated.
  memcpy(single + short_length + 1, at + 2, length - short_length - 1);
  skip = overridden = type_ok = size_ok = false;
  section_record* single_section = *section;
  uint32_t single_value = *value;
  elf_link_symbol* single_entry = nullptr;
  if (!elf_symbol_merge(input, link, single, input_symbol, &single_section, &single_value, nullptr, &single_entry,
                        &skip, &overridden, &type_ok, &size_ok))
    return false;
  if (skip)
    return true;
  if (overridden) {
    // An overridden single-'@' name gets no indirect entry. That is expected where a definition
    // holds the name; another state is reported, yet the call still succeeds.
    if (!defined_state(single_entry->root.state))
      report("%B: unexpected redefinition of indirect versioned symbol `%s'", input, single);
    return true;
  }
  link_symbol* slot = &single_entry->root;
  if (!_ofl_generic_link_add_one_symbol(link, input, single, sym_indirect, &ofl_ind_section, 0, name, false, false,
                                        &slot))
    return false;
  indirect_result(as_elf(slot));
  return true;
}
