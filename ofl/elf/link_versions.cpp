// Symbol versions of a link: the version-script node of every symbol an
// object defines, the output's version definitions (".gnu.version_d") from
// the script's nodes, the versions it needs from shared objects
// (".gnu.version_r"), and whether ".gnu.version" stays.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ofl/descriptor.h"
#include "ofl/elf/final_link.h"
#include "ofl/elf/strpool.h"
#include "ofl/errors.h"
#include "ofl/sections.h"
#include "ofl/support.h"
#include "ofl/symbols.h"

namespace {

void report(const char* format, auto... args) { ofl_current_error_reporter()(ofl_msg(format), args...); }

// Works only for entries of an ELF link table, where the generic symbol is the leading part of the
// larger ELF one.
elf_link_symbol* as_elf(link_symbol* entry) { return reinterpret_cast<elf_link_symbol*>(entry); }

// Accepts null, so a lookup result can be passed in directly. Undefined and common symbols do not
// count.
bool is_defined(const link_symbol* h) { return h != nullptr && (h->state == ls_defined || h->state == ls_def_weak); }

// A backend's own hook replaces the default completely, so callers here must go through this
// function.
void hide(link_context* link, elf_link_symbol* h) {
  const elf_backend_record* be = elf_backend_of(link->output);
  if (be->be_hide_symbol != nullptr)
    be->be_hide_symbol(link, h, true);
  else
    elf_hide_symbol_default(link, h, true);
}

// "lib/a.so" gives "a.so", and a name without a slash is returned whole. The result points into
// path and is not a copy.
const char* last_component(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// Literal global patterns whose symbol is defined with that very version
// ("name@V" or "name@@V") by an object.
void mark_versioned_literals(link_context* link, version_node* nodes) {
  for (version_node* node = nodes; node != nullptr; node = node->next) {
    for (version_pattern* p = node->globals; p != nullptr; p = p->next) {
      if (!(p->flags & version_literal) || (p->flags & version_has_definition))
        continue;
      // For pattern foo in node V1, "foo@V1" is looked up first, then "foo@@V1". The lookups
      // create no entries.
      std::string name = std::string(p->text) + "@" + node->name;
      link_symbol* found = link_table_lookup(link->table, name.c_str(), false, false, false);
      if (!is_defined(found)) {
        name = std::string(p->text) + "@@" + node->name;
        found = link_table_lookup(link->table, name.c_str(), false, false, false);
      }
      // A definition from a shared object does not satisfy the script. The flag spares the pattern
      // from the undefined version error in elf_assign_versions.
      if (is_defined(found) && !as_elf(found)->def_by_shared)
        p->flags |= version_has_definition;
    }
  }
}

// nodes points to the caller's list head, so that a node can be appended even to an empty list.
// failed carries an error out of the table walk.
struct assign_walk {
  link_context* link;
  ofl_descriptor* output;
  version_node** nodes;
  bool failed;
};

version_node* node_named(version_node* nodes, const char* name) {
  for (version_node* node = nodes; node != nullptr; node = node->next)
    if (node->name != nullptr && strcmp(node->name, name) == 0)
      return node;
  return nullptr;
}

// A version an executable's object names that no script node has: a node of
// its own after the others.
version_node* append_node(ofl_descriptor* output, version_node** nodes, const char* name) {
  auto* node = static_cast<version_node*>(ofl_pool_alloc_zeroed(output, sizeof(version_node)));
  if (node == nullptr)
    return nullptr;
  // The name is not copied. It points into the symbol's own key, which must outlive the node.
  node->name = name;
  // Holds no usable string index until elf_make_version_definitions writes this node's definition.
  node->name_index = UINT32_MAX;
  node->used = true;
  node->match = link_version_pattern_match;
  uint32_t count = 0;
  version_node** tail = nodes;
  // A leading node numbered 0 is left out of the count, so numbering continues without a gap: an
  // empty list gives 1, nodes 1 and 2 give 3, nodes 0 and 1 give 2. tail ends at the last next
  // pointer, or at the list head if there are no nodes.
  for (version_node* n = *nodes; n != nullptr; n = n->next, tail = &(*tail)->next)
    if (!(n == *nodes && n->number == 0))
      ++count;
  node->number = count + 1;
  *tail = node;
  return node;
}

// A version written in the symbol's name takes precedence; script patterns are tried only if that
// leaves the symbol without a node. Errors set walk->failed, which the caller tests after the
// walk.
bool elf_assign_symbol_version(link_symbol* entry, void* data) {
  auto* walk = static_cast<assign_walk*>(data);
  link_context* link = walk->link;
  elf_link_symbol* h = elf_walk_entry(entry);
  if (!elf_symbol_flags_fixup(link, h, &walk->failed))
    return false;
  // Versions given here are for symbols this output defines. One known only from a shared object
  // keeps the version_link it has.
  if (!h->def_by_object)
    return true;
  const char* name = h->root.header.key;
  const char* at = strchr(name, '@');
  if (at != nullptr && h->version_link == nullptr) {
    // "foo@V1" is a hidden version V1, and "foo@@V1" is the default version V1. With nothing after
    // the signs, as in "foo@", no node is sought but the hidden mark is still set.
    bool hidden = at[1] != '@';
    const char* version = hidden ? at + 1 : at + 2;
    if (*version != '\0') {
      version_node* node = node_named(*walk->nodes, version);
      if (node != nullptr) {
        // Script patterns are written without versions, so matching needs the part before the '@'.
        std::string bare(name, static_cast<size_t>(at - name));
        h->version_link = node;
        node->used = true;
        // The symbol is hidden only if the node's local patterns match it and its global ones do
        // not. It must also be in the dynamic table, and dynamic export must be off.
        if (node->match != nullptr && node->match(node->globals, nullptr, bare.c_str()) == nullptr &&
            node->match(node->locals, nullptr, bare.c_str()) != nullptr && h->dynsym_index != -1 &&
            !link_has(link, link_export_dynamic))
          hide(link, h);
      } else if (link_has(link, link_executable)) {
        // Without a dynamic index the symbol will not appear in the dynamic table, so no node is
        // created for it.
        if (h->dynsym_index == -1)
          return true;
        // Later symbols with the same version find this node by name, so each new version is
        // appended once.
        node = append_node(walk->output, walk->nodes, version);
        if (node == nullptr) {
          walk->failed = true;
          return false;
        }
        h->version_link = node;
      } else {
        // An output that is not an executable must have its versions declared in the script, so an
        // unknown one stops the link.
        report("%B: version node not found for symbol %s", walk->output, name);
        ofl_set_error(fault_bad_argument);
        walk->failed = true;
        return false;
      }
    }
    if (hidden)
      h->version_hidden = true;
  }
  // hide_it is set by the lookup when the symbol should be local. The node is recorded even then.
  if (h->version_link == nullptr && *walk->nodes != nullptr) {
    bool hide_it = false;
    version_node* node = link_find_version_node(*walk->nodes, name, &hide_it);
    if (node != nullptr) {
      h->version_link = node;
      if (hide_it)
        hide(link, h);
    }
  }
  return true;
}

// A symbol of the absolute section that names a version in the dynamic
// table.
elf_link_symbol* version_symbol(link_context* link, ofl_descriptor* owner, const char* name) {
  link_symbol* slot = nullptr;
  const elf_backend_record* be = elf_backend_of(owner);
  if (!_ofl_generic_link_add_one_symbol(link, owner, name, sym_global, &ofl_abs_section, 0, nullptr, true,
                                        (be->be_flags[0] & 0x01) != 0, &slot) ||
      slot == nullptr)
    return nullptr;
  elf_link_symbol* h = as_elf(slot);
  // These fields make the new entry look like an object defined by a regular input. version_link
  // starts empty, and the caller links the symbol to its node if it has one.
  h->def_by_object = true;
  h->elf_type = elf::stt_object;
  h->version_link = nullptr;
  h->from_non_elf = false;
  // The caller reads dynstr_offset afterwards, so the symbol must have its place in the dynamic
  // tables first.
  if (!elf_link_assign_dynamic_index(link, h))
    return nullptr;
  return h;
}

uint32_t count_dependencies(const version_node* node) {
  uint32_t count = 0;
  for (const version_dependency* d = node->dependencies; d != nullptr; d = d->next) ++count;
  return count;
}

// next_index is the last version index in use, and each newly needed version takes the one after
// it.
struct need_walk {
  link_context* link;
  ofl_descriptor* output;
  uint32_t next_index;
  bool failed;
};

// Builds one record per shared object, with one auxiliary record per version needed from it.
// Symbols sharing a version add nothing after the first.
bool elf_collect_version_needs(link_symbol* entry, void* walk_data) {
  auto* walk = static_cast<need_walk*>(walk_data);
  elf_link_symbol* h = elf_walk_entry(entry);
  // This test also decides the type behind version_link: for a symbol defined only by a shared
  // object it is that object's elf_version_definition, while elf_assign_symbol_version stores a
  // version_node for symbols defined here.
  if (!h->def_by_shared || h->def_by_object || h->dynsym_index == -1 || h->version_link == nullptr)
    return true;
  auto* definition = static_cast<elf_version_definition*>(h->version_link);
  elf_file_data* data = elf_data(walk->output);
  // Owners are compared by address, but versions by name, since two definitions may carry the same
  // one.
  elf_version_need* need = data->verrefs;
  while (need != nullptr && need->owner != definition->owner) need = need->next;
  if (need != nullptr)
    for (elf_version_need_aux* a = need->aux; a != nullptr; a = a->next)
      if (a->name != nullptr && definition->name != nullptr && strcmp(a->name, definition->name) == 0)
        return true;
  if (need == nullptr) {
    need = static_cast<elf_version_need*>(ofl_pool_alloc_zeroed(walk->output, sizeof(elf_version_need)));
    if (need == nullptr) {
      walk->failed = true;
      return false;
    }
    need->owner = definition->owner;
    need->next = data->verrefs;
    data->verrefs = need;
  }
  auto* aux = static_cast<elf_version_need_aux*>(ofl_pool_alloc_zeroed(walk->output, sizeof(elf_version_need_aux)));
  if (aux == nullptr) {
    walk->failed = true;
    return false;
  }
  aux->name = definition->name;
  aux->flags = definition->flags;
  aux->next = need->aux;
  need->aux = aux;
  // export_index is one less than the number written to the file. Starting from 3 definitions, the
  // first needed version gets export_index 3 and other 4; without definitions it gets 1 and 2.
  definition->export_index = walk->next_index++;
  aux->other = static_cast<uint16_t>(definition->export_index + 1);
  return true;
}

}  // namespace

// The literals are marked before the walk, and the check for undefined versions comes last, once
// matching has been done. The node list may have grown when this returns, so later steps must
// start from *nodes.
bool elf_assign_versions(ofl_descriptor* output, link_context* link, version_node** nodes) {
  mark_versioned_literals(link, *nodes);
  assign_walk walk{link, output, nodes, false};
  link_table_walk(link->table, elf_assign_symbol_version, &walk);
  if (walk.failed)
    return false;
  if (link_has(link, link_allow_undefined_version))
    return true;
  // A literal global pattern with neither a versioned definition nor a match is an error; wildcard
  // patterns are exempt. All such patterns are reported before the function fails.
  bool undefined = false;
  for (version_node* node = *nodes; node != nullptr; node = node->next)
    for (version_pattern* p = node->globals; p != nullptr; p = p->next)
      if ((p->flags & (version_literal | version_has_definition | version_matched)) == version_literal) {
        report("%s: undefined version: %s", p->text, node->name);
        undefined = true;
      }
  if (undefined) {
    ofl_set_error(fault_bad_argument);
    return false;
  }
  return true;
}

// Sizes the section first and then writes it in one pass, so both loops must agree on every record
// length. Must follow elf_assign_versions, which can append nodes and marks the used ones.
bool elf_make_version_definitions(ofl_descriptor* output, link_context* link, const char* soname, uint32_t soname_index,
                                  version_node* nodes) {
  elf_link_table* table = elf_link_table_of(link);
  ofl_descriptor* owner = table->dynamic_owner;
  section_record* section = ofl_section_by_name(owner, ".gnu.version_d");
  OFL_ASSERT(section != nullptr);
  if (section == nullptr)
    return true;
  // A leading node numbered 0 without a name has patterns but no version to define.
  if (nodes != nullptr && nodes->number == 0 && (nodes->name == nullptr || *nodes->name == '\0'))
    nodes = nodes->next;
  bool default_version = link_has(link, link_create_default_version);
  // With nothing to define, the section is dropped and verdef_count is left unset.
  if (nodes == nullptr && !default_version) {
    section->attributes |= sec_exclude;
    return true;
  }

  // Sizes and counts.
  uint32_t size = 28 + (default_version ? 20 : 0);
  uint32_t count = 1 + (default_version ? 1 : 0);
  for (version_node* node = nodes; node != nullptr; node = node->next) {
    // A node takes a 20-byte definition, 8 bytes for its own name and 8 for each dependency.
    // Without a default version, one plain node and one with a single dependency give 28 + 28 + 36
    // = 92 bytes and a count of 3.
    size += 28 + 8 * count_dependencies(node);
    ++count;
  }
  auto* contents = static_cast<uint8_t*>(ofl_pool_alloc_zeroed(output, size));
  if (contents == nullptr)
    return false;
  section->bytes = contents;
  section->byte_size = size;

  // The base version: the output's own name.
  elf_string_pool* pool = table->dynamic_strings;
  const char* base_name;
  uint32_t base_index;
  if (soname != nullptr) {
    base_name = soname;
    base_index = soname_index;
    // The string is already in the pool and gains a second user here, so its reference count must
    // rise.
    elf_string_pool_ref(pool, base_index);
  } else {
    base_name = last_component(output->file_name);
    base_index = elf_string_pool_add(pool, base_name, false);
    if (base_index == elf_string_pool_failed)
      return false;
  }
  uint32_t base_hash = elf_sysv_hash_name(base_name);
  elf_version_definition def{};
  def.version = 1;
  // Flag 1 marks the base definition, which describes the file itself and has index 1.
  def.flags = 1;
  def.index = 1;
  def.aux_count = 1;
  def.hash = base_hash;
  // Offsets are relative to their own record. Alone, the base record has its name at 20 and the
  // next record at 28. With a default version, that record comes directly after it at 20 and the
  // name moves to 40.
  def.aux_offset = default_version ? 40 : 20;
  def.next_offset = default_version ? 20 : 28;
  elf_write_version_definition(output, &def, contents);
  uint8_t* at = contents + 20;
  if (default_version) {
    if (version_symbol(link, owner, base_name) == nullptr)
      return false;
    def = elf_version_definition{};
    def.version = 1;
    def.index = 2;
    def.aux_count = 1;
    def.hash = base_hash;
    // Both records share one name entry: 0 + 40 from the base and 20 + 20 from here reach the same
    // byte. This is why the default version adds only 20 bytes to the size.
    def.aux_offset = 20;
    def.next_offset = nodes != nullptr ? 28 : 0;
    elf_write_version_definition(output, &def, at);
    at += 20;
  }
  elf_version_definition_aux aux{};
  aux.name_offset = base_index;
  elf_write_version_definition_aux(output, &aux, at);
  at += 8;

  // One definition per node, with its dependencies after its own name.
  for (version_node* node = nodes; node != nullptr; node = node->next) {
    elf_link_symbol* h = version_symbol(link, owner, node->name);
    if (h == nullptr)
      return false;
    h->version_link = node;
    uint32_t dependencies = count_dependencies(node);
    def = elf_version_definition{};
    def.version = 1;
    // Flag 2 marks a weak definition, used for a node that has no patterns and that no symbol
    // uses.
    def.flags = node->globals == nullptr && node->locals == nullptr && !node->used ? 2 : 0;
    // Node numbers start at 1 while index 1 belongs to the base, so node 1 gets index 2, or 3 if a
    // default version holds index 2.
    def.index = static_cast<uint16_t>(node->number + (default_version ? 2 : 1));
    def.aux_count = static_cast<uint16_t>(dependencies + 1);
    def.hash = elf_sysv_hash_name(node->name);
    def.aux_offset = 20;
    // Steps over this node's names to the next definition: 44 bytes with two dependencies. Zero
    // ends the chain.
    def.next_offset = node->next != nullptr ? 28 + 8 * dependencies : 0;
    elf_write_version_definition(output, &def, at);
    at += 20;
    elf_string_pool_ref(pool, h->dynstr_offset);
    // Dependencies of later nodes read this field, so a node must come after the ones it depends
    // on in the list.
    node->name_index = h->dynstr_offset;
    aux = elf_version_definition_aux{};
    aux.name_offset = h->dynstr_offset;
    aux.next_offset = dependencies != 0 ? 8 : 0;
    elf_write_version_definition_aux(output, &aux, at);
    at += 8;
    for (version_dependency* d = node->dependencies; d != nullptr; d = d->next) {
      aux = elf_version_definition_aux{};
      // A dependency without a node still takes its 8 bytes, with a name offset of 0, because the
      // sizing loop counted it.
      if (d->node != nullptr) {
        aux.name_offset = d->node->name_index;
        elf_string_pool_ref(pool, aux.name_offset);
      }
      aux.next_offset = d->next != nullptr ? 8 : 0;
      elf_write_version_definition_aux(output, &aux, at);
      at += 8;
    }
  }
  if (!elf_append_dynamic_tag(link, elf::dt_verdef, 0) || !elf_append_dynamic_tag(link, elf::dt_verdefnum, count))
    return false;
  // elf_make_version_needs takes its first free index from this count, so the definitions must be
  // made before the needs.
  elf_data(output)->verdef_count = count;
  return true;
}

// Must run after elf_make_version_definitions, whose count fixes where the numbering of needed
// versions begins.
bool elf_make_version_needs(ofl_descriptor* output, link_context* link) {
  elf_link_table* table = elf_link_table_of(link);
  ofl_descriptor* owner = table->dynamic_owner;
  elf_file_data* data = elf_data(output);
  // Without definitions the walk starts at 1, so that the first needed version is numbered 2 and
  // stays clear of the reserved 0 and 1.
  need_walk walk{link, output, data->verdef_count != 0 ? data->verdef_count : 1, false};
  link_table_walk(link->table, elf_collect_version_needs, &walk);
  if (walk.failed)
    return false;

  section_record* section = ofl_section_by_name(owner, ".gnu.version_r");
  OFL_ASSERT(section != nullptr);
  if (section != nullptr && data->verrefs == nullptr) {
    section->attributes |= sec_exclude;
  } else if (section != nullptr) {
    uint32_t size = 0;
    uint32_t records = 0;
    for (elf_version_need* need = data->verrefs; need != nullptr; need = need->next) {
      // Both kinds of record are 16 bytes long, so one object with two versions takes 48.
      size += 16;
      ++records;
      for (elf_version_need_aux* a = need->aux; a != nullptr; a = a->next) size += 16;
    }
    auto* contents = static_cast<uint8_t*>(ofl_pool_alloc_zeroed(output, size));
    if (contents == nullptr)
      return false;
    section->bytes = contents;
    section->byte_size = size;
    uint8_t* at = contents;
    elf_string_pool* pool = table->dynamic_strings;
    for (elf_version_need* need = data->verrefs; need != nullptr; need = need->next) {
      uint32_t count = 0;
      for (elf_version_need_aux* a = need->aux; a != nullptr; a = a->next) ++count;
      const char* file = elf_get_needed_name(need->owner);
      // Falls back to the last part of the path if there is no recorded name or if it is the very
      // same pointer as file_name. The text is not compared.
      if (file == nullptr || file == need->owner->file_name)
        file = last_component(need->owner->file_name);
      need->file_name = file;
      need->version = 1;
      need->aux_count = static_cast<uint16_t>(count);
      need->file_offset = elf_string_pool_add(pool, file, false);
      if (need->file_offset == elf_string_pool_failed)
        return false;
      need->aux_offset = 16;
      // Skips this record and its auxiliary ones: two versions give 48. Zero ends the chain.
      need->next_offset = need->next != nullptr ? 16 * (count + 1) : 0;
      elf_write_version_need(output, need, at);
      at += 16;
      for (elf_version_need_aux* a = need->aux; a != nullptr; a = a->next) {
        a->hash = elf_sysv_hash_name(a->name);
        a->name_offset = elf_string_pool_add(pool, a->name, false);
        if (a->name_offset == elf_string_pool_failed)
          return false;
        a->next_offset = a->next != nullptr ? 16 : 0;
        elf_write_version_need_aux(output, a, at);
        at += 16;
      }
    }
    if (!elf_append_dynamic_tag(link, elf::dt_verneed, 0) || !elf_append_dynamic_tag(link, elf::dt_verneednum, records))
      return false;
    data->verref_count = records;
  }

  section_record* versions = ofl_section_by_name(owner, ".gnu.version");
  // Renumbering runs only when the section exists and some version is defined or needed. If it
  // returns 0, there are no dynamic symbols to give versions to and the section is dropped as
  // well.
  if (versions != nullptr && ((data->verdef_count == 0 && data->verref_count == 0) ||
                              elf_renumber_dynamic_symbols(output, link, nullptr) == 0))
    versions->attributes |= sec_exclude;
  return true;
}

// Answers whether another shared object on the link defines this name with a version that can
// stand in. A read failure also returns false, so the caller cannot tell it from no match.
bool elf_link_check_versioned_symbol(link_context* link, const elf_backend_record*, elf_link_symbol* h) {
  elf_link_table* table = elf_link_table_of(link);
  if (table == nullptr)
    return false;
  ofl_descriptor* skip;
  switch (h->root.state) {
    case ls_undefined:
    case ls_undef_weak:
      // An undefined symbol is considered only if the reference came from a shared object of the
      // DT_NEEDED class.
      skip = h->root.u.undef.referrer;
      if (skip == nullptr || !(skip->file_flags & file_dynamic) ||
          !(elf_get_link_class(skip) & elf_link_class_dt_needed))
        return false;
      break;
    case ls_defined:
    case ls_def_weak:
      // The object that provides the definition is skipped below, since the search is for a
      // different provider.
      skip = h->root.u.def.section->owner_file;
      break;
    case ls_common:
      skip = h->root.u.common.info != nullptr && h->root.u.common.info->section != nullptr
                 ? h->root.u.common.info->section->owner_file
                 : nullptr;
      break;
    default:
      OFL_ASSERT(false);
      return false;
  }
  const char* name = h->root.header.key;
  for (elf_loaded_input* loaded = table->loaded_list; loaded != nullptr; loaded = loaded->next) {
    ofl_descriptor* input = loaded->input;
    if (input == skip || !(input->file_flags & file_dynamic))
      continue;
    elf_file_data* data = elf_data(input);
    if (data->dynversym_index == 0 || data->dynsymtab_index == 0)
      continue;
    elf_section_header* dynsym = &data->dynsymtab_hdr;
    uint32_t entry_size = elf_sizes_of(input)->symbol_size;
    uint32_t total = dynsym->size / entry_size;
    // The header's info field is the index of the first symbol that is not local. It is clamped to
    // the total so that the subtraction below cannot wrap.
    uint32_t first = dynsym->info <= total ? dynsym->info : total;
    if (total == first)
      continue;
    elf_internal_symbol* symbols = ofl_elf_get_elf_syms(input, dynsym, total - first, first, nullptr, nullptr, nullptr);
    section_record* versym = elf_section_at_index(input, data->dynversym_index);
    uint8_t* versions = nullptr;
    if (symbols == nullptr || versym == nullptr || !ofl_read_whole_section(input, versym, &versions)) {
      // Either pointer may still be null at this point, which free accepts.
      free(symbols);
      free(versions);
      return false;
    }
    bool found = false;
    for (uint32_t i = 0; i < total - first && !found; ++i) {
      const elf_internal_symbol& sym = symbols[i];
      // A binding of 0 is a local symbol and a section index of 0 an undefined one; neither
      // provides a definition.
      if ((sym.info >> 4) == 0 || sym.shndx == 0)
        continue;
      const char* symbol_name = elf_string_at_offset(input, dynsym->link, sym.name);
      if (symbol_name == nullptr || strcmp(symbol_name, name) != 0)
        continue;
      // The version table runs parallel to the whole symbol table, so the locals skipped in the
      // read must be added back: with first 5 and i 3, the entry is number 8.
      uint64_t at = uint64_t{first + i} * elf::versym_size;
      if (at + elf::versym_size > versym->byte_size)
        continue;  // a version table shorter than the symbol table names nothing
      uint16_t version;
      elf_read_version_symbol(input, versions + at, &version);
      // A version that is not hidden is still accepted if the symbol is defined by an object and
      // has been made local.
      if (!(version & elf::versym_hidden) && !(h->def_by_object && h->made_local))
        continue;  // only a hidden base version stands in
      // The hidden bit is removed before comparing, leaving the plain version number.
      uint16_t number = version & elf::versym_version;
      found = number == 1 || number == 2;
    }
    free(symbols);
    free(versions);
    if (found)
      return true;
  }
  return false;
}
