// Adding an ELF input's global symbols to a link, and pulling archive
// members through the archive index.
#include "ofl/elf/link_add.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ofl/archive.h"
#include "ofl/descriptor.h"
#include "ofl/elf/elf.h"
#include "ofl/elf/final_link.h"
#include "ofl/elf/dynamic.h"
#include "ofl/errors.h"
#include "ofl/stabs_merge.h"
#include "ofl/identify.h"
#include "ofl/sections.h"
#include "ofl/support.h"
#include "ofl/symbols.h"
#include "ofl/targets.h"

namespace {

// The address of this object is the whole message: a back end's archive lookup hook returns it to
// report a failure, since null already means that the link has no entry for the name. Its contents
// are not read.
link_symbol lookup_failure_marker{};

// The arguments for %B and %A come first, in the order of those marks, and the remaining arguments
// follow in text order. "size of symbol `%s' changed from %lu in %B to %lu in %B" thus takes both
// inputs before the name and the two sizes. A new message must keep to this.
void report(const char* format, auto... args) { ofl_current_error_reporter()(ofl_msg(format), args...); }

// The cast holds only for entries of an ELF link table, where the generic entry is the root member
// of the ELF one. The symbol loop therefore casts only after it has checked that the link has such
// a table.
elf_link_symbol* as_elf(link_symbol* entry) { return reinterpret_cast<elf_link_symbol*>(entry); }

// Indirect and warning entries both keep their successor in u.indirect.target, so one loop serves
// both. The limit of 1 << 20 steps ends the walk on a ring of entries, and the result may then
// still be indirect. Null comes back as null.
link_symbol* follow(link_symbol* entry) {
  for (int steps = 0;
       entry != nullptr && steps < 1 << 20 && (entry->state == ls_indirect || entry->state == ls_warning); ++steps)
    entry = entry->u.indirect.target;
  return entry;
}

bool is_shared(const ofl_descriptor* input) { return (input->file_flags & file_dynamic) != 0; }

// ELF packs the binding into the high four bits of info and the type into the low four: 0x12 is
// binding 1 (global) and type 2 (function).
uint8_t binding_of(const elf_internal_symbol& symbol) { return symbol.info >> 4; }
uint8_t type_of(const elf_internal_symbol& symbol) { return symbol.info & 0xf; }

// The file's 16-bit reserved indexes are widened to the top of the 32-bit range, so 0xfff1 is held
// as 0xfffffff1. A real section numbered 0xff05 then stays below reserved_low and is not mistaken
// for a reserved index.
constexpr uint32_t shn_abs = 0xfffffff1;  // reserved indexes as held in memory
constexpr uint32_t reserved_low = 0xffffff00;

bool common_definition(const elf_backend_record* back_end, elf_internal_symbol* symbol) {
  return back_end->be_is_common_definition != nullptr ? back_end->be_is_common_definition(symbol)
                                                      : elf_is_common_definition(symbol);
}

bool function_type(const elf_backend_record* back_end, uint32_t type) {
  return back_end->be_is_function_type != nullptr ? back_end->be_is_function_type(type) : type == elf::stt_func;
}

// The global part of an input's symbol table, read into host memory.
struct global_symbols {
  // Element 0 is the table's first global symbol, not its symbol 0. The array belongs to this
  // struct and stays null when the input has no globals.
  elf_internal_symbol* symbols = nullptr;
  uint32_t count = 0;
  // A copy of the struct would free the array twice, so it is passed by pointer or reference.
  ~global_symbols() { free(symbols); }
};

// The symbol table a link reads of an input: a shared object's dynamic one.
elf_section_header* link_symbol_table(ofl_descriptor* input) {
  elf_file_data* data = elf_data(input);
  // A shared object without a dynamic symbol table falls back to its ordinary one.
  if (is_shared(input) && data->dynsymtab_index != 0)
    return &data->dynsymtab_hdr;
  // Null means that the input has no symbol table, which read_globals takes as an input without
  // globals and not as an error.
  return data->symtab_index != 0 ? &data->symtab_hdr : nullptr;
}

bool read_globals(ofl_descriptor* input, global_symbols* out) {
  elf_section_header* symtab = link_symbol_table(input);
  if (symtab == nullptr)
    return true;
  uint32_t total = symtab->size / elf_sizes_of(input)->symbol_size;
  // In a symbol table header, info is the index of the first non-local symbol. A table of 320
  // bytes with 16-byte entries holds 20 symbols; with info 12, the last 8 are read.
  uint32_t first = symtab->info;
  // Without this test a garbled info would make total - first wrap to a huge count. Equality is
  // fine and gives an empty list.
  if (first > total) {
    ofl_set_error(fault_bad_format);
    return false;
  }
  out->count = total - first;
  if (out->count == 0)
    return true;
  out->symbols = ofl_elf_get_elf_syms(input, symtab, out->count, first, nullptr, nullptr, nullptr);
  return out->symbols != nullptr;
}

// Warning sections: ".gnu.warning.NAME" holds the text reported when NAME
// is referenced.
bool add_warning_sections(ofl_descriptor* input, link_context* link) {
  // sizeof counts the closing NUL, so one is subtracted to compare 13 characters. For
  // ".gnu.warning.gets" the name that follows is "gets".
  static constexpr char prefix[] = ".gnu.warning.";
  const elf_backend_record* back_end = elf_backend_of(input);
  for (section_record* s = input->first_section; s != nullptr; s = s->next_section) {
    if (strncmp(s->section_name, prefix, sizeof prefix - 1) != 0)
      continue;
    const char* name = s->section_name + sizeof prefix - 1;
    uint8_t* contents = nullptr;
    if (!ofl_read_whole_section(input, s, &contents)) {
      free(contents);
      return false;
    }
    // The text is copied by its length into the input's pool because the link entry keeps using it
    // after the host buffer is freed.
    char* text = ofl_pool_copy_text(input, reinterpret_cast<const char*>(contents), s->byte_size);
    free(contents);
    if (text == nullptr)
      return false;
    if (!_ofl_generic_link_add_one_symbol(link, input, name, sym_warning, s, 0, text, false,
                                          (back_end->be_flags[0] & 0x01) != 0, nullptr))
      return false;
    // A final link has taken the text into its symbol table, so the section is emptied and kept
    // out of the output. A relocatable link keeps it, so that the next link can still give the
    // warning.
    if (!link_is_relocatable(link)) {
      s->byte_size = 0;
      s->attributes |= sec_exclude;
    }
  }
  return true;
}

// Alignment of a defined value: the index of its lowest set bit (0 is
// aligned to every power).
uint32_t value_alignment(uint32_t value) {
  // Zero has no set bit and the loop below would not end on it. Other values count their trailing
  // zero bits: 24, binary 11000, gives 3, an alignment of 8.
  if (value == 0)
    return 31;
  uint32_t power = 0;
  while ((value & 1) == 0) {
    value >>= 1;
    ++power;
  }
  return power;
}

// One input symbol as the state machine received it. The pointers are borrowed from the symbol
// loop and hold for one call of update_entry. The value is an offset in the section, or the size
// for a common symbol, and definition is false when an earlier definition overrode this one.
struct symbol_in {
  const elf_internal_symbol* symbol;
  const char* name;
  section_record* section;
  uint32_t value;
  bool definition;
};

// The checks and bookkeeping of an ELF table entry once the state machine
// has taken the symbol.
bool update_entry(ofl_descriptor* input, link_context* link, elf_link_symbol* h, const symbol_in& in,
                  ofl_descriptor* old_input, uint32_t old_alignment, bool common_involved, bool size_change_ok,
                  bool type_change_ok, bool overridden, std::vector<elf_link_symbol*>* versioned,
                  bool* wanted_dynamic) {
  const elf_internal_symbol& sym = *in.symbol;
  bool shared = is_shared(input);
  // A common symbol has met a real definition. Code that used the common may count on its
  // alignment, so a weaker aligned definition draws a warning, but the link goes on.
  if (common_involved && h->root.state != ls_common && (h->root.state == ls_defined || h->root.state == ls_def_weak)) {
    section_record* defining = h->root.u.def.section;
    uint32_t symbol_align = value_alignment(h->root.u.def.value);
    uint32_t normal = symbol_align;
    // An offset is no better aligned than the section that holds it. A definition at offset 24
    // allows 2^3, but in a section aligned to 2^2 it counts as 2^2; against a common of 2^4 the
    // message then gives 4 and 16. Sections of shared objects are left out of this cap.
    if (defining != nullptr && defining->owner_file != nullptr && !is_shared(defining->owner_file) &&
        defining->align_log2 < normal)
      normal = defining->align_log2;
    ofl_descriptor* common_input;
    ofl_descriptor* normal_input;
    uint32_t common;
    // A nonzero old_alignment says that the table held the common first and this input brings the
    // definition. Otherwise the roles are swapped, which decides the inputs the message names.
    if (old_alignment != 0) {
      common = old_alignment;
      common_input = old_input;
      normal_input = input;
    } else {
      common = ofl_floor_log2(in.value);
      common_input = input;
      normal_input = old_input;
    }
    if (normal < common && normal < 32 && common < 32) {
      if (normal_input == nullptr)
        report("Warning: alignment %u of common symbol `%s' in %B is greater than the alignment (%u) of its section %A",
               common_input, defining, 1u << common, in.name, 1u << normal);
      else
        report("Warning: alignment %u of symbol `%s' in %B is smaller than %u in %B", normal_input, common_input,
               1u << normal, in.name, 1u << common);
    }
  }

  // A definition replaces the recorded size, while a common or overridden symbol fills it in only
  // when none is known. A plain reference has section index 0 and leaves it alone.
  if (sym.size != 0 && sym.shndx != 0 && (in.definition || h->value_size == 0)) {
    if (in.definition && h->value_size != 0 && h->value_size != sym.size && !size_change_ok)
      report("Warning: size of symbol `%s' changed from %lu in %B to %lu in %B", old_input, input, in.name,
             static_cast<unsigned long>(h->value_size), static_cast<unsigned long>(sym.size));
    h->value_size = sym.size;
  }
  // While the entry is still common, the size that the state machine settled on replaces whatever
  // was taken from this one symbol.
  if (h->root.state == ls_common)
    h->value_size = h->root.u.common.size;

  uint8_t type = type_of(sym);
  if (type != 0 && (in.definition || h->elf_type == 0)) {
    // An indirect function in a shared object is resolved inside that object at run time, so to
    // this link it is an ordinary function.
    if (type == elf::stt_gnu_ifunc && shared)
      type = elf::stt_func;
    if (h->elf_type != 0 && h->elf_type != type && !type_change_ok)
      report("Warning: type of symbol `%s' changed from %d to %d in %B", input, in.name, h->elf_type, type);
    h->elf_type = type;
  }

  elf_merge_visibility(input, h, &sym, in.definition, shared);

  bool wants_dynamic = false;
  if (shared) {
    if (in.definition)
      h->def_by_shared = true;
    else
      h->ref_by_shared = true;
    // A shared object's symbol gets a dynamic entry when a regular object refers to or defines the
    // same name, or when its weak alias is dynamic already. Names used between shared objects
    // alone stay out of the output's dynamic table.
    wants_dynamic =
        h->ref_by_object || h->def_by_object ||
        (h->weak_alias != nullptr && h->weak_alias->root.state != ls_new && h->weak_alias->dynsym_index != -1);
  } else if (!in.definition) {
    h->ref_by_object = true;
    if (binding_of(sym) != 2)
      h->strong_ref_by_object = true;
  } else {
    h->def_by_object = true;
    // The regular definition takes over from the shared one, whose object now counts as a mere
    // user of the name. The shared_defined flag keeps the fact that a shared object defined it
    // too.
    if (h->def_by_shared) {
      h->def_by_shared = false;
      h->ref_by_shared = true;
      h->shared_defined = true;
    }
  }
  // A symbol of a regular object must be visible at run time when the output is not an executable,
  // or when a shared object defines or refers to the name.
  if (!shared && (!link_has(link, link_executable) || h->ref_by_shared || h->def_by_shared))
    wants_dynamic = true;
  if (in.definition && in.section != nullptr && (in.section->attributes & sec_debugging) != 0 &&
      !link_is_relocatable(link))
    wants_dynamic = false;

  if (in.definition || h->root.state == ls_common) {
    // Section and value are handed over as local copies, so a change made by the call does not
    // reach the caller's symbol. The wish for a dynamic entry is passed by address and can change
    // here.
    section_record* section = in.section;
    uint32_t value = in.value;
    if (!elf_default_version_symbol_add(input, link, h, in.name, &sym, &section, &value, &wants_dynamic, overridden))
      return false;
  }
  if (in.definition && !shared) {
    // "f@V1" is collected for fold_versioned and "f@@V1" is not. Folding waits until the whole
    // input is read because the plain "f" may come later in its table.
    const char* at = strchr(in.name, '@');
    if (at != nullptr && at[1] != '@')
      versioned->push_back(h);
  }

  // An index of -1 means that the entry has no place in the dynamic symbol table yet, so it is
  // assigned at most once here.
  if (wants_dynamic && h->dynsym_index == -1) {
    if (!elf_link_assign_dynamic_index(link, h))
      return false;
  } else if (wants_dynamic && h->dynsym_index != -1) {
    // The entry became dynamic earlier, but the visibility merged above may now be hidden or
    // internal. It is then withdrawn and reported as not wanted, so that use_makes_needed does not
    // rely on it.
    uint8_t visibility = elf_visibility(h);
    if (visibility == vis_internal || visibility == vis_hidden) {
      const elf_backend_record* back_end = elf_backend_of(input);
      if (back_end->be_hide_symbol != nullptr)
        back_end->be_hide_symbol(link, h, true);
      else
        elf_hide_symbol_default(link, h, true);
      wants_dynamic = false;
    }
  }
  *wanted_dynamic = wants_dynamic;
  return true;
}

// A non-default version "name@V" defined by an object: an entry "name" with
// the very same definition becomes an indirect entry to it.
void fold_versioned(ofl_descriptor* input, link_context* link, const std::vector<elf_link_symbol*>& versioned,
                    elf_link_symbol** links, uint32_t count) {
  for (elf_link_symbol* h : versioned) {
    if (h->root.state != ls_defined && h->root.state != ls_def_weak)
      continue;
    const char* name = h->root.header.key;
    const char* at = strchr(name, '@');
    std::string plain(name, static_cast<size_t>(at - name));
    link_symbol* other = link_table_lookup(link->table, plain.c_str(), false, false, false);
    // State, section and value must all agree: "f" and "f@V1" both defined at offset 0x40 of one
    // section are folded, but a separate "f" elsewhere stays its own symbol.
    if (other == nullptr || other == &h->root || other->state != h->root.state ||
        other->u.def.section != h->root.u.def.section || other->u.def.value != h->root.u.def.value)
      continue;
    elf_link_symbol* plain_entry = as_elf(other);
    const elf_backend_record* back_end = elf_backend_of(input);
    // The plain entry is hidden while it still stands for a definition of its own. It is turned
    // into an indirect entry next, and the copy step then runs with the pair already joined.
    if (back_end->be_hide_symbol != nullptr)
      back_end->be_hide_symbol(link, plain_entry, true);
    else
      elf_hide_symbol_default(link, plain_entry, true);
    plain_entry->root.state = ls_indirect;
    plain_entry->root.u.indirect.target = &h->root;
    plain_entry->root.u.indirect.warning = nullptr;
    if (back_end->be_copy_indirect_symbol != nullptr)
      back_end->be_copy_indirect_symbol(link, h, plain_entry);
    else
      elf_copy_indirect_default(link, h, plain_entry);
    // The input's own link is moved to the versioned entry, so later users of the table reach it
    // without a walk through the indirect one.
    for (uint32_t i = 0; i < count; ++i)
      if (links[i] == plain_entry) {
        links[i] = h;
        break;
      }
  }
}

// The back end sees every section's relocations once the input's symbols
// are in (it counts GOT and PLT uses, records glue, plans veneers).
bool scan_relocations(ofl_descriptor* input, link_context* link) {
  const elf_backend_record* back_end = elf_backend_of(input);
  if (back_end->be_check_relocs == nullptr)
    return true;
  bool compatible = back_end->be_target_compatible != nullptr ? back_end->be_target_compatible(input, link->output)
                                                              : elf_same_target_compatible(input, link->output);
  // The back end can't read the relocations of a target that does not match the output, so such an
  // input is passed over with success.
  if (!compatible)
    return true;
  bool keep = link_has(link, link_keep_memory);
  for (section_record* s = input->first_section; s != nullptr; s = s->next_section) {
    // Sections without relocations have nothing to count, and those directed to ofl_abs_section
    // are skipped as in merge_stabs. As reloc_total is known to be nonzero after this test, a null
    // result below can only be a failure.
    if ((s->attributes & sec_relocs) == 0 || s->reloc_total == 0 || s->output_target == &ofl_abs_section)
      continue;
    // Debugging sections about to be stripped must not add table entries or glue for references
    // that the output will not contain.
    if ((s->attributes & sec_debugging) != 0 && (link->strip == strip_debugger || link->strip == strip_all))
      continue;
    elf_internal_rela* relocs = elf_read_section_relocs(input, s, nullptr, nullptr, keep);
    if (relocs == nullptr)
      return false;
    bool ok = back_end->be_check_relocs(input, link, s, relocs);
    // The array may be the copy cached in the section data, which must survive this call. Any
    // other array is freed here, before the result is tested, so that a failed check does not leak
    // it.
    if (relocs != elf_section_data(s)->relocs)
      free(relocs);
    if (!ok)
      return false;
  }
  return true;
}


// --- shared objects ------------------------------------------------------------

// What a shared object's ".dynamic" names: its soname, the objects it
// needs (in order), its run paths (DT_RUNPATH, else DT_RPATH) and its audit
// name. The strings stay in the input's string section.
struct dynamic_names {
  const char* soname = nullptr;
  const char* audit = nullptr;
  elf_needed_entry* needed = nullptr;
  elf_needed_entry* runpaths = nullptr;
};

bool read_dynamic_names(ofl_descriptor* input, dynamic_names* out) {
  section_record* dynamic = ofl_section_by_name(input, ".dynamic");
  // An object without usable dynamic contents is no error. It has no needs or run paths, and is
  // known by the name already recorded for it.
  if (dynamic == nullptr || dynamic->format_private == nullptr || dynamic->byte_size == 0)
    return true;
  uint8_t* contents = nullptr;
  if (!ofl_read_whole_section(input, dynamic, &contents)) {
    free(contents);
    return false;
  }
  elf_needed_entry* rpaths = nullptr;
  // Each slot points to the link field where the next node goes: 0 for needs, 1 for run paths, 2
  // for the older rpaths. Appending at the tail keeps the order of the table, which is the order
  // of search at run time.
  elf_needed_entry** tails[3] = {&out->needed, &out->runpaths, &rpaths};
  const elf_size_record* sizes = elf_sizes_of(input);
  // The header's link field gives the index of the string section in which the entries' values are
  // offsets.
  uint32_t strings = elf_section_data(dynamic)->this_hdr.link;
  bool failed = false;
  // The bound drops an incomplete last entry: with 8-byte entries and 20 bytes, those at 0 and 8
  // are read, and the one at 16 would end at 24. Failures leave through the flag so that the
  // buffer is freed below.
  for (uint32_t at = 0; at + sizes->dyn_size <= dynamic->byte_size && !failed; at += sizes->dyn_size) {
    elf_internal_dyn entry;
    sizes->sz_read_dynamic(input, contents + at, &entry);
    if (entry.tag == elf::dt_null)
      break;
    if (entry.tag != elf::dt_soname && entry.tag != elf::dt_needed && entry.tag != elf::dt_runpath &&
        entry.tag != elf::dt_rpath && entry.tag != elf::dt_audit)
      continue;
    const char* name = elf_string_at_offset(input, strings, entry.value);
    if (name == nullptr) {
      failed = true;
      break;
    }
    if (entry.tag == elf::dt_soname) {
      out->soname = name;
      continue;
    }
    if (entry.tag == elf::dt_audit) {
      out->audit = name;
      continue;
    }
    // An rpath counts only while no run path was seen.
    int list = entry.tag == elf::dt_needed ? 0 : entry.tag == elf::dt_runpath ? 1 : 2;
    // An rpath met before the first run path still joins the local list, but that list is dropped
    // at the end if a run path turned up.
    if (list == 2 && out->runpaths != nullptr)
      continue;
    // Nodes live in the input's pool, as the link table's lists go on pointing to them long after
    // this function returns.
    auto* node = static_cast<elf_needed_entry*>(ofl_pool_alloc_zeroed(input, sizeof(elf_needed_entry)));
    if (node == nullptr) {
      failed = true;
      break;
    }
    node->input = input;
    node->name = name;
    *tails[list] = node;
    tails[list] = &node->next;
  }
  free(contents);
  if (out->runpaths == nullptr)
    out->runpaths = rpaths;
  return !failed;
}

// The name a shared object is needed by: its soname, else the name already
// recorded for it (its file name by default).
const char* needed_name_of(ofl_descriptor* input, const dynamic_names& names) {
  return names.soname != nullptr && *names.soname != '\0' ? names.soname : elf_get_needed_name(input);
}

// The nodes are chained on, not copied, and go to the end so that the objects' lists keep the
// order in which the objects joined the link.
void append_entries(elf_needed_entry** list, elf_needed_entry* entries) {
  if (entries == nullptr)
    return;
  while (*list != nullptr) list = &(*list)->next;
  *list = entries;
}

// A shared object's names join the link: its needs and run paths; then its
// own DT_NEEDED entry in the output (under the name recorded for it). -1 on
// failure, 1 when the object is in the link already, 0 otherwise.
int add_shared_object_names(ofl_descriptor* input, link_context* link, elf_link_table* table,
                            const dynamic_names& names, bool add_needed) {
  // The needs and run paths join the link before the object's own entry is tried, so they are
  // recorded even if that step finds the object present.
  append_entries(&table->needed_list, names.needed);
  append_entries(&table->runpath_list, names.runpaths);
  int added = elf_add_needed_tag(input, link, elf_get_needed_name(input), add_needed);
  if (added != 0)
    return added;
  elf_data(input)->audit_name = names.audit;
  return 0;
}

// Names are compared as text, since the same object may be needed by several others, each with its
// own string.
bool on_needed_list(const elf_link_table* table, const char* name) {
  for (const elf_needed_entry* e = table->needed_list; e != nullptr; e = e->next)
    if (std::strcmp(e->name, name) == 0)
      return true;
  return false;
}

// Whether a shared object's definition of an entry makes the object needed:
// a regular object refers to it, or (for an as-needed object) a shared
// object refers to it that does not name this one among its own needs.
bool use_makes_needed(const elf_link_symbol* h, bool wanted_dynamic, ofl_descriptor* input,
                      const elf_link_table* table) {
  if (wanted_dynamic && h->ref_by_object)
    return true;
  // The list pools the needs of the shared objects added so far. If one of them names this object,
  // the loader will bring it in through that one, and the output needs no entry of its own.
  return h->ref_by_shared && (elf_get_link_class(input) & elf_link_class_as_needed) != 0 &&
         !on_needed_list(table, elf_get_needed_name(input));
}

// The input that left an undefined reference to a name, if any.
ofl_descriptor* undefined_referrer(link_context* link, const char* name) {
  link_symbol* entry = link_table_lookup(link->table, name, false, false, false);
  // An entry that is absent or already resolved has no open reference. The caller must ask before
  // it adds the definition, which would end the undefined state.
  if (entry == nullptr || (entry->state != ls_undefined && entry->state != ls_undef_weak))
    return nullptr;
  return entry->u.undef.referrer;
}

// A shared object used through one of its definitions gets its DT_NEEDED
// entry, unless references to it must name it on the command line (it came
// in through another object's DT_NEEDED only): then the reference is an
// error.
bool become_needed(ofl_descriptor* input, link_context* link, ofl_descriptor* referrer, const char* name) {
  uint32_t link_class = elf_get_link_class(input);
  // Without a known referrer even such an object is accepted as needed, because there is no
  // reference to blame in the message.
  if (referrer != nullptr && (link_class & elf_link_class_no_copy_needed) != 0) {
    report("%B: undefined reference to symbol '%s'", referrer, name);
    report("note: '%s' is defined in DSO %B so try adding it to the linker command line", input, name);
    ofl_set_error(fault_not_allowed);
    return false;
  }
  // The as-needed mark is removed before the entry is made, as the object now counts as one that
  // was asked for outright.
  elf_set_link_class(input, link_class & ~elf_link_class_as_needed);
  int added = elf_add_needed_tag(input, link, elf_get_needed_name(input), true);
  if (added < 0)
    return false;
  OFL_ASSERT(added == 0);
  return true;
}

// Whether an as-needed shared object defines something the link refers to
// in the way that makes it needed: such an object is added, any other is
// left out of the link untouched.
bool shared_object_needed(ofl_descriptor* input, link_context* link, const global_symbols& globals) {
  elf_section_header* symtab = link_symbol_table(input);
  elf_link_table* table = elf_link_table_of(link);
  for (uint32_t i = 0; i < globals.count; ++i) {
    const elf_internal_symbol& sym = globals.symbols[i];
    // Local and undefined symbols can't satisfy a reference. A name that can't be read is merely
    // no match here; the symbol loop fails on it if the object is added.
    if (binding_of(sym) == 0 || sym.shndx == 0)
      continue;
    const char* name = elf_string_at_offset(input, symtab->link, sym.name);
    link_symbol* entry = name != nullptr ? link_table_lookup(link->table, name, false, false, false) : nullptr;
    // Passing true leaves the choice to who refers to the name: a regular object is enough, a
    // shared one only under the as-needed rule. Weak references count as well as strong ones.
    if (entry != nullptr && (entry->state == ls_undefined || entry->state == ls_undef_weak) &&
        use_makes_needed(as_elf(entry), true, input, table))
      return true;
  }
  return false;
}

// The name of a shared object's symbol with its version: "name@V" for a
// hidden or non-default one, "name@@V" for a default definition, the name
// alone for the base version. False (and a message) for a version the
// object does not have.
bool versioned_name(ofl_descriptor* input, const char* name, const elf_internal_symbol& sym, uint16_t version,
                    bool definition, uint8_t type, section_record* section, const char** out,
                    elf_version_definition** definition_out) {
  *out = name;
  *definition_out = nullptr;
  elf_file_data* data = elf_data(input);
  // The low bits are the version number and the top bit marks it hidden: 0x8003 is version 3,
  // hidden.
  uint32_t number = version & elf::versym_version;
  bool hidden = (version & elf::versym_hidden) != 0;
  (void)sym;
  const char* text = nullptr;
  if (definition) {
    if (number > data->verdef_count) {
      report("%B: %s: invalid version %u (max %d)", input, name, number, static_cast<int>(data->verdef_count));
      ofl_set_error(fault_bad_argument);
      return false;
    }
    // Numbers 0 and 1 are the local and base versions and carry no name. The definitions are
    // stored from version 1 on, so version 3 is at index 2.
    if (number >= 2) {
      elf_version_definition* def = data->verdefs != nullptr ? &data->verdefs[number - 1] : nullptr;
      if (def == nullptr || def->name == nullptr) {
        report("%B: %s: invalid version %u (max %d)", input, name, number, static_cast<int>(data->verdef_count));
        ofl_set_error(fault_bad_argument);
        return false;
      }
      text = def->name;
      *definition_out = def;
    } else {
      text = "";
    }
  } else if (number >= 2 || hidden) {
    // A needed version is found by number through all the objects this one depends on, because the
    // numbers are unique across the whole input.
    for (elf_version_need* need = data->verrefs; need != nullptr && text == nullptr; need = need->next)
      for (elf_version_need_aux* aux = need->aux; aux != nullptr; aux = aux->next)
        if (aux->other == number) {
          text = aux->name;
          break;
        }
    if (text == nullptr) {
      report("%B: %s: invalid needed version %d", input, name, static_cast<int>(number));
      ofl_set_error(fault_bad_argument);
      return false;
    }
  }
  // An absolute symbol that is not a function keeps its bare name unless it is hidden. The symbols
  // that stand for the versions themselves are of this kind.
  bool suffix = hidden || (number > 1 && (section != &ofl_abs_section || function_type(elf_backend_of(input), type)));
  if (!suffix || text == nullptr)
    return true;
  // With version 3 named V2, a definition of f becomes "f@@V2", the same with the hidden bit
  // "f@V2", and a reference "f@V2". The doubled sign marks the version that an unversioned
  // reference gets.
  std::string full = std::string(name) + "@" + (definition && !hidden ? "@" : "") + text;
  // The table entry and the caller use the name after this function ends, so it moves from the
  // local string to the input's pool.
  char* kept = ofl_pool_copy_text(input, full.c_str(), full.size());
  if (kept == nullptr)
    return false;
  *out = kept;
  return true;
}

// A shared object's weak data definitions take the strong symbol at the same
// place as their alias; when one of the two is dynamic the other becomes so.
bool find_weak_aliases(ofl_descriptor* input, link_context* link, const std::vector<elf_link_symbol*>& weak,
                       elf_link_symbol** links, uint32_t count) {
  if (weak.empty())
    return true;
  const elf_backend_record* back_end = elf_backend_of(input);
  std::vector<elf_link_symbol*> sorted;
  for (uint32_t i = 0; i < count; ++i) {
    elf_link_symbol* h = links[i];
    // A slot is null for a symbol that was skipped, and an entry may be defined by another input
    // that came first. Only data still defined by this object can be an alias here.
    if (h != nullptr && (h->root.state == ls_defined || h->root.state == ls_def_weak) &&
        h->root.u.def.section->owner_file == input && !function_type(back_end, h->elf_type))
      sorted.push_back(h);
  }
  // Offsets are relative to their sections, so a place is the pair of offset and section serial;
  // equal offsets in two sections are different places.
  auto key = [](const elf_link_symbol* h) {
    return std::pair<uint32_t, uint32_t>(h->root.u.def.value, h->root.u.def.section->serial);
  };
  // Names break ties, so the alias chosen for a place does not depend on the order of the symbol
  // table.
  std::sort(sorted.begin(), sorted.end(), [&](const elf_link_symbol* a, const elf_link_symbol* b) {
    return key(a) < key(b) || (key(a) == key(b) && strcmp(a->root.header.key, b->root.header.key) < 0);
  });
  for (elf_link_symbol* h : weak) {
    // Another input may have turned the candidate into a common or indirect entry since it was
    // collected, and it then has no place to compare.
    if (h->root.state != ls_defined && h->root.state != ls_def_weak) {
      OFL_ASSERT(h->root.state == ls_common || h->root.state == ls_indirect);
      continue;
    }
    auto it =
        std::lower_bound(sorted.begin(), sorted.end(), key(h),
                         [&](const elf_link_symbol* a, const std::pair<uint32_t, uint32_t>& k) { return key(a) < k; });
    // The search lands on the first entry at the same place. The first one that is not h itself
    // becomes the alias, so with "__environ" and "environ" at one address the weak one gets the
    // other.
    for (; it != sorted.end() && key(*it) == key(h); ++it) {
      if (*it == h)
        continue;
      h->weak_alias = *it;
      // Both names must be in the dynamic table together. If the variable is copied into the
      // executable, the shared object must find the copy under either name.
      if (h->dynsym_index != -1 && (*it)->dynsym_index == -1 && !elf_link_assign_dynamic_index(link, *it))
        return false;
      if ((*it)->dynsym_index != -1 && h->dynsym_index == -1 && !elf_link_assign_dynamic_index(link, h))
        return false;
      break;
    }
  }
  return true;
}
// The input's stab sections share the link's merged strings.
bool merge_stabs(ofl_descriptor* input, link_context* link, elf_link_table* table) {
  if (link_has(link, link_traditional) || link->strip == strip_debugger || link->strip == strip_all)
    return true;
  section_record* stabstr = ofl_section_by_name(input, ".stabstr");
  if (stabstr == nullptr)
    return true;
  // Set once outside the loop, because the count carries on from one stab section of the input to
  // the next.
  uint32_t running = 0;
  for (section_record* s = input->first_section; s != nullptr; s = s->next_section) {
    const char* name = s->section_name;
    // ".stab" and names such as ".stab.0" pass, while ".stabstr" and ".stab.index" do not.
    bool stab_name = std::strncmp(name, ".stab", 5) == 0 &&
                     (name[5] == 0 || (name[5] == '.' && name[6] >= '0' && name[6] <= '9'));
    if (!stab_name || (s->attributes & sec_merge) != 0 || s->output_target == &ofl_abs_section ||
        s->format_private == nullptr)
      continue;
    elf_section_info* esd = elf_section_data(s);
    if (!stabs_merge_section(input, &table->stabs_state, s, stabstr, &esd->section_specific, &running))
      return false;
    // The kind tells other code how to read section_specific, so it is set only when the merge
    // attached something.
    if (esd->section_specific != nullptr)
      esd->data_kind = section_data_stabs;
  }
  return true;
}

// An input section's alignment must be 0 or a power of two. The reader
// keeps any value (dumpers and copiers show it as it is), but placing a
// section by the floor of a garbled value would pad the output by up to
// 2 GiB, so the link refuses the input instead.
bool section_alignments_placeable(ofl_descriptor* input) {
  for (section_record* s = input->first_section; s != nullptr; s = s->next_section) {
    if (s->format_private == nullptr)
      continue;
    uint32_t align = elf_section_data(s)->this_hdr.addralign;
    // A power of two shares no bit with the number below it: 16 & 15 is 0, but 12 & 11 is 8 and is
    // refused. Zero passes too, since 0 & 0xffffffff is 0.
    if ((align & (align - 1)) == 0)
      continue;
    report("%B(%A): section alignment 0x%x is not a power of 2", input, s, align);
    ofl_set_error(fault_bad_format);
    return false;
  }
  return true;
}

}  // namespace

link_symbol* const elf_archive_lookup_failed = &lookup_failure_marker;

bool elf_link_add_symbols(ofl_descriptor* input, link_context* link) {
  switch (input->kind) {
    case kind_object:
      return elf_link_add_object_symbols(input, link);
    case kind_archive:
      return elf_link_add_from_archive(input, link);
    default:
      ofl_set_error(fault_bad_format);
      return false;
  }
}

// Works in a fixed order: decide whether a shared object is needed, read its versions, enter the
// symbols, then alias, fold, scan relocations and merge stabs over the finished entries. A failure
// on the way does not take back entries already made, so the caller should give up the link.
bool elf_link_add_object_symbols(ofl_descriptor* input, link_context* link) {
  if (!elf_is_elf_descriptor(input)) {
    ofl_set_error(fault_bad_format);
    return false;
  }
  if (!section_alignments_placeable(input))
    return false;
  const elf_backend_record* back_end = elf_backend_of(input);
  elf_file_data* data = elf_data(input);
  elf_link_table* table = elf_link_table_of(link);
  const bool shared = is_shared(input);
  if (shared && link_is_relocatable(link)) {
    ofl_set_error(fault_not_allowed);
    return false;
  }
  // A shared object needs the ELF table for its dynamic bookkeeping and must be of the output's
  // own target. A regular object may do without the table; its symbols then go through the generic
  // state machine alone.
  if (shared && (table == nullptr || input->target != link->output->target)) {
    ofl_set_error(fault_bad_format);
    return false;
  }

  if (link_has(link, link_warn_alternate_machine) && data->header.machine != back_end->be_machine_code &&
      ((back_end->be_alt_machine_code_1 != 0 && data->header.machine == back_end->be_alt_machine_code_1) ||
       (back_end->be_alt_machine_code_2 != 0 && data->header.machine == back_end->be_alt_machine_code_2)) &&
      link->callbacks.report_fatal != nullptr)
    link->callbacks.report_fatal("%P: alternate ELF machine code found (%d) in %B, expecting %d\n",
                                 static_cast<int>(data->header.machine), input,
                                 static_cast<int>(back_end->be_machine_code));

  if (link_has(link, link_executable) && !shared && !add_warning_sections(input, link))
    return false;

  // A shared output keeps its dynamic sections in its first object.
  if (!is_shared(input) && link_has(link, link_shared) && table != nullptr && input->target == link->output->target &&
      !table->dynamic_sections_made && !elf_make_dynamic_sections(input, link))
    return false;

  global_symbols globals;
  if (!read_globals(input, &globals))
    return false;

  // A shared object: whether it is needed at all, its names, its versions.
  uint8_t* versions = nullptr;
  uint32_t version_count = 0;
  struct version_table {
    // A reference, because the buffer is read later than this holder is made. Whichever return is
    // taken from here on then frees it.
    uint8_t*& bytes;
    ~version_table() { free(bytes); }
  } version_holder{versions};
  bool add_needed = true;
  if (shared) {
    uint32_t link_class = elf_get_link_class(input);
    // False for an object that is taken as needed, was reached through another object's needs, or
    // must be named outright. It turns true once a use makes the object needed.
    add_needed = (link_class & (elf_link_class_as_needed | elf_link_class_dt_needed | elf_link_class_no_copy_needed)) ==
                 0;
    dynamic_names names;
    if (!read_dynamic_names(input, &names))
      return false;
    // This must come first: the trial below, the list of needs and the object's own entry all ask
    // for the recorded name.
    elf_set_needed_name(input, needed_name_of(input, names));
    if (link_class & elf_link_class_as_needed) {
      // The call with 0 opens the trial of an as-needed object, and the later call closes it with
      // 2 when the object is kept or 1 when it is left out.
      if (link->callbacks.on_notice != nullptr && !link->callbacks.on_notice(link, nullptr, input, nullptr, 0))
        return false;
      bool needed = shared_object_needed(input, link, globals);
      if (link->callbacks.on_notice != nullptr &&
          !link->callbacks.on_notice(link, nullptr, input, nullptr, needed ? 2 : 1))
        return false;
      if (!needed)
        return true;
      // An object whose implicit use is an error is left to the per-symbol
      // step, which names the reference.
      if ((link_class & elf_link_class_no_copy_needed) == 0) {
        elf_set_link_class(input, link_class & ~elf_link_class_as_needed);
        add_needed = true;
      }
    }
    int added = add_shared_object_names(input, link, table, names, add_needed);
    if (added < 0)
      return false;
    // The object is in the link already, so entering its symbols a second time is skipped and
    // counts as success.
    if (added > 0)
      return true;
    // The version definitions and needs must be in place before the symbol loop, where
    // versioned_name turns version numbers into names.
    if (!elf_read_version_sections(input, link_has(link, link_default_imported_version)))
      return false;
    if (data->dynversym_index != 0) {
      section_record* versym = elf_section_at_index(input, data->dynversym_index);
      if (versym == nullptr || !ofl_read_whole_section(input, versym, &versions))
        return false;
      version_count = versym->byte_size / elf::versym_size;
    }
  }
  elf_link_symbol** links = nullptr;
  if (globals.count != 0) {
    // One slot for each global, at its index less the first global's. Zeroing matters: slots of
    // skipped symbols stay null, and find_weak_aliases tests for that.
    links = static_cast<elf_link_symbol**>(ofl_pool_alloc_array_zeroed(input, globals.count, sizeof *links));
    if (links == nullptr)
      return false;
  }
  data->symbol_links = links;

  const bool collect = (back_end->be_flags[0] & 0x01) != 0;
  std::vector<elf_link_symbol*> versioned;
  std::vector<elf_link_symbol*> weak_candidates;
  // The loop can use symtab without a test, because a nonzero count means that read_globals found
  // the table.
  elf_section_header* symtab = link_symbol_table(input);
  uint32_t first_global = symtab != nullptr ? symtab->info : 0;
  for (uint32_t i = 0; i < globals.count; ++i) {
    // A copy, as the steps below may clear its section index or change it through the back end's
    // hook.
    elf_internal_symbol sym = globals.symbols[i];
    uint8_t binding = binding_of(sym);
    if (binding == 0)
      continue;
    bool is_common_def = common_definition(back_end, &sym);
    // The state machine gets sym_global for real definitions only. References and commons of
    // global binding go in without a mark and are told apart by their section; binding 10 is the
    // GNU unique one.
    uint32_t attributes = 0;
    if (binding == 1 && sym.shndx != 0 && !is_common_def)
      attributes = sym_global;
    else if (binding == 2)
      attributes = sym_weak;
    else if (binding == 10)
      attributes = sym_unique;

    uint32_t value = sym.value;
    section_record* section;
    if (sym.shndx == 0) {
      section = &ofl_und_section;
    } else if (sym.shndx == shn_abs) {
      section = &ofl_abs_section;
    } else if (is_common_def) {
      section = back_end->be_common_section != nullptr ? back_end->be_common_section(nullptr)
                                                       : elf_common_section(nullptr);
      // A common symbol has no address, and ELF keeps its alignment in the value field. The state
      // machine wants the size there instead; the alignment is read from sym.value further down.
      value = sym.size;
    } else {
      section = sym.shndx < reserved_low ? elf_section_at_index(input, sym.shndx) : nullptr;
      if (section == nullptr) {
        section = &ofl_abs_section;
      } else if (section->kept_copy != nullptr) {
        // Its section lost to an earlier copy: the symbol is a reference.
        section = &ofl_und_section;
        sym.shndx = 0;
      } else if ((input->file_flags & (file_executable | file_dynamic)) != 0) {
        // Executables and shared objects store addresses where the link works with section
        // offsets: 0x8040 in a section that runs at 0x8000 becomes 0x40.
        value -= section->run_address;
      }
    }

    const char* name = elf_string_at_offset(input, symtab->link, sym.name);
    if (name == nullptr)
      return false;

    // Thread-local commons get a section of their own, since each thread needs a copy and they
    // can't share space with ordinary commons. A relocatable link leaves them for the final one.
    if (is_common_def && type_of(sym) == elf::stt_tls && !link_is_relocatable(link)) {
      section_record* tcommon = ofl_section_by_name(input, ".tcommon");
      if (tcommon == nullptr)
        tcommon = ofl_create_section_flagged(input, ".tcommon", 0x101401);
      if (tcommon == nullptr)
        return false;
      section = tcommon;
    } else if (back_end->be_symbol_add_hook != nullptr) {
      // The hook may rename the symbol, move it to another section or change its value. A null
      // name drops the symbol, hence the test after the call.
      if (!back_end->be_symbol_add_hook(input, link, &sym, &name, &attributes, &section, &value))
        return false;
      if (name == nullptr)
        continue;
    }
    if (section == nullptr) {
      ofl_set_error(fault_bad_argument);
      return false;
    }
    // Decided after the hook, which may have moved the symbol to or from the undefined or a common
    // section.
    bool definition = section != &ofl_und_section && (section->attributes & sec_common) == 0;
    elf_version_definition* version_definition = nullptr;
    // Who refers to a definition of an object not needed yet, should the
    // use make it needed.
    const bool may_become_needed = shared && definition && !add_needed && table != nullptr;
    // Asked before the symbol is added, because the definition ends the undefined state and with
    // it the record of who referred to the name.
    ofl_descriptor* referrer = may_become_needed ? undefined_referrer(link, name) : nullptr;
    if (shared) {
      // The version entry of this symbol, checked against the table's size.
      uint64_t index = uint64_t{first_global} + i;
      uint16_t version = 0;
      if (versions != nullptr) {
        // The version table runs parallel to the whole symbol table, locals included, so the index
        // counts from symbol 0. A symbol beyond its end keeps version 0.
        if (index < version_count)
          elf_read_version_symbol(input, versions + index * elf::versym_size, &version);
      } else if (link_has(link, link_default_imported_version)) {
        version = static_cast<uint16_t>(data->verdef_count);
      }
      if (!versioned_name(input, name, sym, version, definition, type_of(sym), section, &name, &version_definition))
        return false;
      // The name may now carry its version, and a reference may have been recorded under "f@V1"
      // and not under "f", so a second lookup is made.
      if (may_become_needed && referrer == nullptr)
        referrer = undefined_referrer(link, name);
    }
    bool size_change_ok = false;
    bool type_change_ok = (back_end->be_flags[0] & 0x02) != 0;
    bool overridden = false;
    uint32_t old_alignment = 0;
    ofl_descriptor* old_input = nullptr;
    elf_link_symbol* h = nullptr;

    if (table != nullptr) {
      bool skip = false;
      if (!elf_symbol_merge(input, link, name, &sym, &section, &value, &old_alignment, &h, &skip, &overridden,
                            &type_change_ok, &size_change_ok))
        return false;
      if (skip)
        continue;
      // An earlier definition wins, so from here on this symbol is treated as a reference to it.
      if (overridden)
        definition = false;
      // The former owner and alignment are noted now because adding the symbol may overwrite the
      // entry. The alignment and size messages of update_entry depend on them.
      link_symbol* merged = follow(&h->root);
      if (merged->state == ls_defined || merged->state == ls_def_weak) {
        old_input = merged->u.def.section != nullptr ? merged->u.def.section->owner_file : nullptr;
      } else if (merged->state == ls_common) {
        section_record* common = merged->u.common.info->section;
        old_input = common != nullptr ? common->owner_file : nullptr;
        old_alignment = merged->u.common.info->align_power;
      }
    }

    link_symbol* slot = h != nullptr ? &h->root : nullptr;
    if (!_ofl_generic_link_add_one_symbol(link, input, name, attributes, section, value, nullptr, false, collect,
                                          &slot))
      return false;
    // The symbol may have landed on an indirect or warning entry; the flags belong on the real one
    // behind it.
    slot = follow(slot);
    // Without an ELF table the entries lack the ELF fields, so the bookkeeping below must not
    // touch them.
    if (table == nullptr) {
      continue;
    }
    h = as_elf(slot);
    links[i] = h;
    if (attributes & sym_unique)
      h->unique_binding = true;

    bool common_here = is_common_def || (section->attributes & sec_common) != 0;
    if (common_here && h->root.state == ls_common) {
      // The stricter alignment wins. With an old power of 2, a common asking for 16 bytes raises
      // it to 4, while one asking for 2 bytes leaves it.
      uint32_t align = is_common_def ? ofl_floor_log2(sym.value) : section->align_log2;
      h->root.u.common.info->align_power =
          align > old_alignment || (sym.value == 1 && old_alignment == 0) ? align : old_alignment;
    }
    // Functions are left out because aliases serve data that may be copied into the executable,
    // and an entry that has its alias keeps it.
    if (shared && definition && binding == 2 && !function_type(back_end, type_of(sym)) && h->weak_alias == nullptr)
      weak_candidates.push_back(h);
    symbol_in in{&sym, name, section, value, definition};
    bool wanted_dynamic = false;
    if (!update_entry(input, link, h, in, old_input, old_alignment, old_alignment != 0 || common_here, size_change_ok,
                      type_change_ok, overridden, &versioned, &wanted_dynamic))
      return false;
    // The first definition that is really used makes the object needed. The flag is then set, so
    // the entry is not requested again for later symbols.
    if (definition && !add_needed && use_makes_needed(h, wanted_dynamic, input, table)) {
      if (!become_needed(input, link, referrer, name))
        return false;
      add_needed = true;
    }
    if (version_definition != nullptr && definition && !overridden)
      h->version_link = version_definition;
  }

  // Aliases are sought after the loop because the partner of a weak symbol may stand later in the
  // table.
  if (shared && !find_weak_aliases(input, link, weak_candidates, links, globals.count))
    return false;

  if (!versioned.empty())
    fold_versioned(input, link, versioned, links, globals.count);

  if (back_end->be_input_added_check != nullptr && !back_end->be_input_added_check(input, link))
    return false;
  // The scan runs after folding, so references are counted on the entries that remain. A shared
  // object is left out, since its relocations are applied at run time.
  if (table != nullptr && !shared && !scan_relocations(input, link))
    return false;
  if (table != nullptr && !merge_stabs(input, link, table))
    return false;

  // A shared object that is not needed (yet) only resolves references.
  if (table != nullptr && add_needed) {
    auto loaded = static_cast<elf_loaded_input*>(ofl_pool_alloc(input, sizeof(elf_loaded_input)));
    if (loaded == nullptr)
      return false;
    // Inputs are put in front, so the list runs from the last loaded to the first.
    loaded->input = input;
    loaded->next = table->loaded_list;
    table->loaded_list = loaded;
  }
  return true;
}

// --- archives ----------------------------------------------------------------

link_symbol* elf_archive_symbol_lookup(ofl_descriptor*, link_context* link, const char* name) {
  link_symbol* entry = link_table_lookup(link->table, name, false, false, false);
  if (entry != nullptr)
    return entry;
  // Only a default-version name gets further tries. The index name "f@@V1" is looked up as it
  // stands, then as "f@V1", then as "f", since the default version answers all three kinds of
  // reference.
  const char* at = strchr(name, '@');
  if (at == nullptr || at[1] != '@')
    return nullptr;
  // A default-version name: the name without the second '@', then the
  // name cut at the first.
  std::string single(name, static_cast<size_t>(at - name) + 1);
  single += at + 2;
  entry = link_table_lookup(link->table, single.c_str(), false, false, false);
  if (entry != nullptr)
    return entry;
  std::string plain(name, static_cast<size_t>(at - name));
  return link_table_lookup(link->table, plain.c_str(), false, false, false);
}

namespace {

// Whether the member at `position` really defines `name` as data (a common
// entry pulls only such a member).
bool member_defines_data(ofl_descriptor* archive, int64_t position, const char* name) {
  ofl_descriptor* member = archive_member_at_position(archive, position);
  // The format must be identified before the symbols can be read. A member that was linked
  // already, is not ELF or can't be read counts as no match, not as an error.
  if (member == nullptr || !ofl_identify_format(member, kind_object) || member->link_pass != 0 ||
      !elf_is_elf_descriptor(member))
    return false;
  global_symbols globals;
  if (!read_globals(member, &globals))
    return false;
  const elf_backend_record* back_end = elf_backend_of(member);
  elf_section_header* symtab = &elf_data(member)->symtab_hdr;
  for (uint32_t i = 0; i < globals.count; ++i) {
    elf_internal_symbol& sym = globals.symbols[i];
    const char* symbol_name = elf_string_at_offset(member, symtab->link, sym.name);
    if (symbol_name == nullptr || strcmp(symbol_name, name) != 0)
      continue;
    uint8_t binding = binding_of(sym);
    // The first symbol of that name decides. A weak definition, a function, a reference or another
    // common gives no reason to load the member, as the common entry already provides the storage.
    return (binding == 1 || binding >= 10) && !function_type(back_end, type_of(sym)) && sym.shndx != 0 &&
           !common_definition(back_end, &sym) && !(sym.shndx >= reserved_low && sym.shndx < shn_abs);
  }
  return false;
}

}  // namespace

bool elf_link_add_from_archive(ofl_descriptor* archive, link_context* link) {
  // Members can be picked only through the index. An archive with no members needs none and
  // passes, while any other without an index is an error.
  if (!archive->has_index) {
    if (ofl_next_archive_member(archive, nullptr) == nullptr)
      return true;
    ofl_set_error(fault_index_missing);
    return false;
  }
  archive_state* state = archive_state_of(archive);
  uint32_t count = state != nullptr ? state->index_count : 0;
  if (count == 0)
    return true;
  // Both arrays run parallel to the index. An entry of defined is set when the link has settled
  // the name, one of included when its member was loaded, and either spares the entry further
  // lookups.
  std::unique_ptr<bool[]> defined(new (std::nothrow) bool[count]());
  std::unique_ptr<bool[]> included(new (std::nothrow) bool[count]());
  if (!defined || !included) {
    ofl_set_error(fault_out_of_memory);
    return false;
  }
  const index_entry* index = state->index_entries;
  bool again;
  // A loaded member may refer to names earlier in the index, so the passes repeat until one leaves
  // no new undefined symbol. A repeat needs a newly loaded member, so the loop ends.
  do {
    again = false;
    int64_t last_position = -1;
    for (uint32_t i = 0; i < count; ++i) {
      if (defined[i] || included[i])
        continue;
      // Entries of one member that follow each other share its position, so those after the entry
      // that loaded it are marked without a lookup. The start value -1 matches no member.
      if (index[i].position == last_position) {
        included[i] = true;
        continue;
      }
      link_symbol* entry;
      const elf_backend_record* back_end = archive->target->back_end_data != nullptr ? elf_backend_of(archive)
                                                                                     : nullptr;
      if (back_end != nullptr && back_end->be_archive_lookup_hook != nullptr)
        entry = back_end->be_archive_lookup_hook(archive, link, index[i].name);
      else
        entry = elf_archive_symbol_lookup(archive, link, index[i].name);
      if (entry == elf_archive_lookup_failed)
        return false;
      // The name is unknown so far, but the entry stays unmarked because a member loaded later may
      // refer to it.
      if (entry == nullptr)
        continue;
      if (entry->state == ls_common) {
        // A common is already satisfied, so the member is loaded only if it brings real data for
        // the name. If not, the entry stays open for the next pass.
        if (!member_defines_data(archive, index[i].position, index[i].name))
          continue;
      } else if (entry->state != ls_undefined) {
        // A weak reference does not load a member, yet it stays open since a later strong
        // reference may need one. Any other state means that the name is settled.
        if (entry->state != ls_undef_weak)
          defined[i] = true;
        continue;
      }
      ofl_descriptor* member = archive_member_at_position(archive, index[i].position);
      if (member == nullptr || !ofl_identify_format(member, kind_object))
        return false;
      // A member's symbols may be entered once only, so meeting a loaded one through an unmarked
      // entry stops the link with an error.
      if (member->link_pass != 0) {
        ofl_set_error(fault_bad_argument);
        return false;
      }
      member->link_pass = 1;
      // Newly undefined symbols are added at the tail of this list, so a changed tail shows that
      // the member brought references which call for another pass.
      link_symbol* old_tail = link->table->undefined_tail;
      if (link->callbacks.on_archive_member != nullptr &&
          !link->callbacks.on_archive_member(link, member, index[i].name))
        return false;
      if (!member->target->add_link_symbols(member, link))
        return false;
      if (link->table->undefined_tail != old_tail)
        again = true;
      last_position = index[i].position;
      // Marks the entry and the earlier neighbours of the same member: loaded at entry 7 with 5
      // and 6 at the same position, it marks 7, 6 and 5 and stops at 4. Later neighbours are
      // caught by the position test above.
      for (uint32_t j = i + 1; j-- > 0 && index[j].position == last_position;) included[j] = true;
    }
  } while (again);
  return true;
}
