// Link-time editing in ofl-link: merging of mergeable sections and section
// garbage collection.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "ofl/elf/gc.h"
#include "ofl/elf/linktable.h"
#include "ofl/ofl.h"
#include "tools/ofl-link/linker.h"

namespace ofl_link {

namespace {

// Sections the common layout keeps whatever refers to them (KEEP in a
// linker script), and those a linker keeps by their kind: start-up code,
// constructor and destructor tables.
bool kept_by_layout(const char* name) {
  static const std::string_view prefixes[] = {".text.start", ".preinit_array", ".init_array",
                                              ".fini_array", ".ctors",         ".dtors"};
  static const std::string_view exact[] = {".init", ".fini", ".jcr", ".eh_frame"};
  std::string_view n = name;
  for (std::string_view p : prefixes)
    if (n.substr(0, p.size()) == p)
      return true;
  for (std::string_view e : exact)
    if (n == e)
      return true;
  return false;
}

}  // namespace

int parse_edit_option(option_reader& reader, options* o) {
  std::string_view arg = reader.arg();
  if (arg == "--no-merge") {
    o->no_merge = true;
  } else if (arg == "--gc-sections") {
    o->gc_sections = true;
  } else if (arg == "--no-gc-sections") {
    o->gc_sections = false;
  } else if (arg == "--print-gc-sections") {
    o->print_gc_sections = true;
  } else if (arg == "-u" || arg.rfind("--undefined", 0) == 0) {
    const char* v = arg == "-u" ? reader.value_of("-u") : reader.value_of("--undefined");
    if (v == nullptr || *v == 0)
      return -1;
    o->undefined.push_back(v);
  } else {
    return 0;
  }
  return 1;
}

// Mergeable sections (SHF_MERGE, SHF_STRINGS) share their constants and
// strings across inputs; their merged sizes are known before addresses. A
// relocatable output keeps its inputs' sections as they are.
bool edit_merge_sections(linker& l) {
  if (l.opts.relocatable || l.opts.no_merge)
    return true;
  if (!l.out->target->merge_like_sections(l.out, &l.link)) {
    message(std::string("cannot merge sections: ") + ofl_error_text(ofl_last_error()));
    return false;
  }
  return true;
}

bool edit_undefined_symbols(linker& l) {
  for (const std::string& name : l.opts.undefined) {
    link_symbol* entry = link_table_lookup(l.link.table, name.c_str(), true, true, false);
    if (entry == nullptr) {
      message(std::string("cannot enter ") + name + ": " + ofl_error_text(ofl_last_error()));
      return false;
    }
    if (entry->state == ls_new) {
      entry->state = ls_undefined;
      entry->u.undef.referrer = nullptr;
      link_append_undefined(l.link.table, entry);
    }
  }
  return true;
}

bool edit_collect_garbage(linker& l) {
  if (!l.opts.gc_sections || l.opts.relocatable)
    return true;
  link_context* link = &l.link;
  if (l.opts.print_gc_sections)
    link->options[1] |= link_print_gc_sections;
  l.gc_roots.clear();
  l.gc_roots.push_back(l.opts.entry);
  for (const std::string& name : l.opts.undefined) l.gc_roots.push_back(name.c_str());
  l.gc_roots.push_back(nullptr);
  link->gc_roots = l.gc_roots.data();
  for (ofl_descriptor* d = link->first_input; d != nullptr; d = d->next_link_input)
    for (section_record* s = d->first_section; s != nullptr; s = s->next_section)
      if (kept_by_layout(s->section_name))
        s->attributes |= sec_keep;
  // Sections excluded already (link-once copies, linker-made sections left
  // empty) are not the collection's.
  std::vector<section_record*> before;
  for (ofl_descriptor* d = link->first_input; d != nullptr; d = d->next_link_input)
    for (section_record* s = d->first_section; s != nullptr; s = s->next_section)
      if ((s->attributes & sec_exclude) != 0)
        before.push_back(s);
  if (!l.out->target->collect_unused_sections(l.out, link)) {
    message(std::string("cannot collect unused sections: ") + ofl_error_text(ofl_last_error()));
    return false;
  }
  // What the collection removed is discarded: relocations from kept
  // sections that are not followed (debugging sections) see it as gone.
  // A shared object's sections never reach the output: its symbols stay
  // its own definitions (undefined here), not absolute ones.
  for (ofl_descriptor* d = link->first_input; d != nullptr; d = d->next_link_input)
    for (section_record* s = d->first_section; s != nullptr && (d->file_flags & file_dynamic) == 0; s = s->next_section)
      if ((s->attributes & sec_exclude) != 0 && s->output_target == nullptr &&
          std::find(before.begin(), before.end(), s) == before.end())
        s->output_target = &ofl_abs_section;
  return true;
}

bool edit_discard_entries(linker& l) {
  if (l.opts.relocatable || elf_link_table_of(&l.link) == nullptr)
    return true;
  ofl_set_error(fault_none);
  elf_unwind_stab_discard(l.out, &l.link);
  if (ofl_last_error() != fault_none) {
    message(std::string("cannot edit the stab and frame entries: ") + ofl_error_text(ofl_last_error()));
    return false;
  }
  return true;
}

}  // namespace ofl_link
