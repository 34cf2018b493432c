// The generic link table, the symbol-resolution state machine and the small
// generic link services.
#include "ofl/link.h"

#include <cstdlib>
#include <fnmatch.h>
#include <cstring>
#include <string>

#include "ofl/archive.h"
#include "ofl/descriptor.h"
#include "ofl/errors.h"
#include "ofl/identify.h"
#include "ofl/sections.h"
#include "ofl/support.h"
#include "ofl/symbols.h"
#include "ofl/targets.h"

// Rows: the incoming symbol's class; columns: the entry's state.
const uint8_t link_action_table[8][8] = {
    // new, undefined, weak undef, defined, weak def, common, indirect, warning
    {act_und, act_nothing, act_und, act_ref, act_ref, act_nothing, act_refc, act_warnc},            // undefined
    {act_weak, act_nothing, act_nothing, act_ref, act_ref, act_nothing, act_refc, act_warnc},       // weak undef
    {act_def, act_def, act_def, act_mdef, act_def, act_cdef, act_mdef, act_cycle},                  // defined
    {act_defw, act_defw, act_defw, act_nothing, act_nothing, act_nothing, act_nothing, act_cycle},  // weak def
    {act_com, act_com, act_com, act_cref, act_com, act_big, act_refc, act_warnc},                   // common
    {act_ind, act_ind, act_ind, act_mdef, act_ind, act_cind, act_mind, act_cycle},                  // indirect
    {act_mwarn, act_warn, act_warn, act_cwarn, act_cwarn, act_warn, act_cwarn, act_nothing},        // warning
    {act_set, act_set, act_set, act_set, act_set, act_set, act_cycle, act_cycle},                   // set element
};

// --- tables and entries ------------------------------------------------------

string_hash_entry* link_hash_make_entry(string_hash_entry* entry, string_hash_table* table, const char* name) {
  // Makers are chained: a derived maker allocates its own larger entry and passes it down, and a
  // null entry means this level is the outermost and allocates its own size. The casts rely on the
  // hash header being the first member.
  if (entry == nullptr) {
    entry = static_cast<string_hash_entry*>(string_hash_alloc(table, sizeof(link_symbol)));
    if (entry == nullptr)
      return nullptr;
  }
  entry = string_hash_make_entry(entry, table, name);
  if (entry != nullptr) {
    auto symbol = reinterpret_cast<link_symbol*>(entry);
    symbol->state = ls_new;
    symbol->next_undefined = nullptr;
    // Clearing the whole union leaves the referrer, section and target pointers null, whichever
    // state the entry takes first.
    memset(&symbol->u, 0, sizeof symbol->u);
  }
  return entry;
}

string_hash_entry* link_generic_table_entry_new(string_hash_entry* entry, string_hash_table* table, const char* name) {
  if (entry == nullptr) {
    // Allocation must happen here, before the base maker runs, or the base would reserve room for
    // a link_symbol alone and the two fields below would lie past its end.
    entry = static_cast<string_hash_entry*>(string_hash_alloc(table, sizeof(generic_link_symbol)));
    if (entry == nullptr)
      return nullptr;
  }
  entry = link_hash_make_entry(entry, table, name);
  if (entry != nullptr) {
    auto symbol = reinterpret_cast<generic_link_symbol*>(entry);
    symbol->written = false;
    symbol->output_symbol = nullptr;
  }
  return entry;
}

// The maker and entry_size must describe the same type: the warning step of the state machine
// copies entry_size bytes of an entry built by the maker.
bool link_generic_table_init(link_table* table, ofl_descriptor*, string_hash_entry_maker maker, uint32_t entry_size) {
  table->undefined_head = nullptr;
  table->undefined_tail = nullptr;
  table->kind = link_table_generic;
  return string_hash_init(&table->table, maker, entry_size);
}

// Returns null on failure, with the table's memory already given back. The caller owns the result
// and ends it with link_generic_table_free.
link_table* link_generic_table_create(ofl_descriptor* descriptor) {
  auto table = static_cast<link_table*>(ofl_alloc_host_zeroed(sizeof(link_table)));
  if (table == nullptr)
    return nullptr;
  if (!link_generic_table_init(table, descriptor, link_generic_table_entry_new, sizeof(generic_link_symbol))) {
    free(table);
    return nullptr;
  }
  return table;
}

void link_generic_table_free(link_table* table) {
  if (table == nullptr)
    return;
  string_hash_release(&table->table);
  free(table);
}

static link_symbol* follow_links(const link_table* table, link_symbol* entry) {
  // Indirect and warning entries lead on. A loop is refused when an
  // indirect symbol is added; the step bound only keeps a damaged table
  // from hanging the link.
  for (uint64_t steps = 0; entry != nullptr && (entry->state == ls_indirect || entry->state == ls_warning) &&
                           entry->u.indirect.target != nullptr && steps <= table->table.entry_count;
       ++steps)
    entry = entry->u.indirect.target;
  return entry;
}

// With follow set, the result is the entry at the end of any indirect or warning chain; without
// it, the caller gets the entry stored under the name, as the state machine needs in order to
// handle such entries itself. Null comes back when the name is absent and create is off, or when
// creation fails.
link_symbol* link_table_lookup(link_table* table, const char* name, bool create, bool copy, bool follow) {
  auto entry = reinterpret_cast<link_symbol*>(string_hash_lookup(&table->table, name, create, copy));
  if (entry != nullptr && follow)
    entry = follow_links(table, entry);
  return entry;
}

// Redirects references to wrapped symbols. With malloc in wrap_table, "malloc" finds
// "__wrap_malloc" and "__real_malloc" finds "malloc". One leading prefix character is set aside
// and put back in front: with '_' as the prefix, "_malloc" finds "___wrap_malloc" and
// "___real_malloc" finds "_malloc". Other names are looked up unchanged.
link_symbol* link_table_lookup_wrapped(ofl_descriptor* descriptor, link_context* link, const char* name, bool create,
                                       bool copy, bool follow) {
  if (link->wrap_table == nullptr)
    return link_table_lookup(link->table, name, create, copy, follow);
  std::string prefix;
  const char* rest = name;
  char leading = descriptor != nullptr && descriptor->target != nullptr ? descriptor->target->symbol_prefix_char : 0;
  if (*rest != '\0' && ((leading != 0 && *rest == leading) || (link->wrap_char != 0 && *rest == link->wrap_char))) {
    prefix.assign(rest, 1);
    ++rest;
  }
  static constexpr char wrap_prefix[] = "__wrap_";
  static constexpr char real_prefix[] = "__real_";
  try {
    if (string_hash_lookup(link->wrap_table, rest, false, false) != nullptr) {
      std::string wrapped = prefix + wrap_prefix + rest;
      // Here and in the __real_ case copy is forced on, because the name lives in a local string
      // that is gone once this function returns.
      return link_table_lookup(link->table, wrapped.c_str(), create, true, follow);
    }
    if (strncmp(rest, real_prefix, sizeof real_prefix - 1) == 0 &&
        string_hash_lookup(link->wrap_table, rest + sizeof real_prefix - 1, false, false) != nullptr) {
      std::string real = prefix + (rest + sizeof real_prefix - 1);
      return link_table_lookup(link->table, real.c_str(), create, true, follow);
    }
  } catch (const std::bad_alloc&) {
    ofl_set_error(fault_out_of_memory);
    return nullptr;
  }
  return link_table_lookup(link->table, name, create, copy, follow);
}

namespace {
// Carries the caller's typed callback through string_hash_walk, which knows just hash entries. It
// lives on the stack of link_table_walk, for the length of the walk.
struct walk_state {
  bool (*step)(link_symbol*, void*);
  void* data;
};
bool walk_step(string_hash_entry* entry, void* argument) {
  auto state = static_cast<walk_state*>(argument);
  return state->step(reinterpret_cast<link_symbol*>(entry), state->data);
}
}  // namespace

void link_table_walk(link_table* table, bool (*step)(link_symbol* entry, void* data), void* data) {
  walk_state state{step, data};
  string_hash_walk(&table->table, walk_step, &state);
}

// Adds at the tail, so a walk in progress still reaches entries appended behind it; archive
// pulling depends on this. The entry must not be on the list yet. The tail's own link is null too,
// so the assertion can't notice the tail being added a second time.
void link_append_undefined(link_table* table, link_symbol* entry) {
  OFL_ASSERT(entry->next_undefined == nullptr);
  if (table->undefined_tail != nullptr)
    table->undefined_tail->next_undefined = entry;
  else
    table->undefined_head = entry;
  table->undefined_tail = entry;
}

// Unlinks entries that are new or weakly undefined and keeps the rest, settled ones included.
// `link` points at the pointer leading to the current entry, so the head needs no special case.
// `previous` is kept as well, because removing the tail must move undefined_tail back to it, or to
// null when the list becomes empty.
void link_prune_undefined_list(link_table* table) {
  link_symbol** link = &table->undefined_head;
  link_symbol* previous = nullptr;
  while (*link != nullptr) {
    link_symbol* entry = *link;
    bool was_tail = entry == table->undefined_tail;
    if (entry->state == ls_new || entry->state == ls_undef_weak) {
      *link = entry->next_undefined;
      entry->next_undefined = nullptr;
      if (was_tail) {
        table->undefined_tail = previous;
        break;
      }
    } else {
      previous = entry;
      link = &entry->next_undefined;
      if (was_tail)
        break;
    }
  }
}

// --- the state machine -------------------------------------------------------

namespace {

// Picks the table row, and the order of the tests decides mixed cases: an indirect symbol stays
// indirect even if it also carries the warning bit, and a weak symbol in a common section counts
// as a weak definition, not as common. A null section gives the defined row unless an attribute
// says otherwise.
link_row row_of(uint32_t attributes, const section_record* section) {
  if (section == &ofl_ind_section || (attributes & sym_indirect) != 0)
    return row_indirect;
  if ((attributes & sym_warning) != 0)
    return row_warning;
  if ((attributes & sym_constructor) != 0)
    return row_set;
  if (section == &ofl_und_section)
    return (attributes & sym_weak) != 0 ? row_undef_weak : row_undefined;
  if ((attributes & sym_weak) != 0)
    return row_def_weak;
  if (section != nullptr && (section->attributes & sec_common) != 0)
    return row_common;
  return row_defined;
}

// "_GLOBAL_" + c + 'I' or 'D' + c (after any number of leading underscores):
// 1 constructor, 2 destructor, 0 neither.
int constructor_kind(const char* name) {
  // For example, "_GLOBAL_$I$run" gives 1 and "_GLOBAL_$D$run" gives 2, while "_GLOBAL_$I.run"
  // gives 0 because the two separators differ.
  if (name[0] != '_')
    return 0;
  const char* s = name + 1;
  while (*s == '_') ++s;
  static constexpr char global[] = "GLOBAL_";
  if (strncmp(s, global, sizeof global - 1) != 0)
    return 0;
  s += sizeof global - 1;
  // The tests run left to right and stop at the first mismatch, so a name that ends early is not
  // read past its terminator.
  if (s[0] == '\0' || (s[1] != 'I' && s[1] != 'D') || s[2] != s[0])
    return 0;
  return s[1] == 'I' ? 1 : 2;
}

// The section that receives a common symbol of `descriptor`.
section_record* common_home(ofl_descriptor* descriptor, section_record* section) {
  // The shared common section belongs to no input, so its symbols go to a "COMMON" section of the
  // descriptor. A common section of another file is replaced by one of the same name here, and one
  // the descriptor already owns is used as it is.
  const char* name = nullptr;
  if (section == &ofl_com_section)
    name = "COMMON";
  else if (section->owner_file != descriptor)
    name = section->section_name;
  if (name == nullptr)
    return section;
  section_record* home = ofl_obtain_section(descriptor, name);
  // An assignment, not an OR: whatever attributes the obtained section had are replaced.
  if (home != nullptr)
    home->attributes = sec_alloc;
  return home;
}

// The alignment of a common symbol follows its size, capped at 2 to the 4th: size 6 gives power 2,
// size 20 gives 4, and size 100, whose logarithm would be 6, also gives 4.
uint32_t common_power(uint32_t size) {
  uint32_t power = ofl_floor_log2(size);
  return power > 4 ? 4 : power;
}

ofl_descriptor* owner_of(const section_record* section) { return section != nullptr ? section->owner_file : nullptr; }

}  // namespace

// Enters one symbol into the link table. The incoming symbol gives a row, the entry's state gives
// a column, and the action found there changes the entry, calls a callback, or moves on to another
// entry for a further round. `string` is the target name for an indirect symbol and the text for a
// warning. False means that a callback refused, memory ran out or an indirect loop was found; the
// entry may already have changed by then.
bool _ofl_generic_link_add_one_symbol(link_context* link, ofl_descriptor* descriptor, const char* name,
                                      uint32_t attributes, section_record* section, uint32_t value, const char* string,
                                      bool copy, bool collect, link_symbol** slot) {
  link_table* table = link->table;
  const link_callbacks& cb = link->callbacks;
  uint32_t row = row_of(attributes, section);

  // A caller that already has the entry passes it in through slot and saves the look-up. Otherwise
  // slot receives the entry found, or null on failure.
  link_symbol* entry = slot != nullptr ? *slot : nullptr;
  if (entry == nullptr) {
    // Plain references go through the wrapping look-up; definitions use their own name. That lets
    // a file define both malloc and __wrap_malloc while references to malloc go to the second.
    if (row == row_undefined || row == row_undef_weak)
      entry = link_table_lookup_wrapped(descriptor, link, name, true, copy, false);
    else
      entry = link_table_lookup(table, name, true, copy, false);
    if (entry == nullptr) {
      if (slot != nullptr)
        *slot = nullptr;
      return false;
    }
  }

  if ((link->options[0] & link_notice_all) != 0 ||
      (link->notice_table != nullptr &&
       string_hash_lookup(link->notice_table, entry->header.key, false, false) != nullptr)) {
    if (cb.on_notice != nullptr && !cb.on_notice(link, entry->header.key, descriptor, section, value))
      return false;
  }

  // Set before the loop, so the caller gets the entry stored under the name, not the one at the
  // end of an indirect chain. Creating a warning entry below updates it once more.
  if (slot != nullptr)
    *slot = entry;

  bool cycle;
  do {
    cycle = false;
    // Looked up afresh in each round, since a cycling action has changed the entry, the row or
    // both.
    uint8_t action = link_action_table[row][entry->state];
    switch (action) {
      case act_fail:
        OFL_INTERNAL_ERROR();

      // Reached from a new or a weakly undefined entry. Neither was put on the undefined list by
      // this function, so appending here doesn't add an entry twice.
      case act_und:
        entry->state = ls_undefined;
        entry->u.undef.referrer = descriptor;
        link_append_undefined(table, entry);
        break;

      // A weak reference is recorded but not put on the undefined list. Archive pulling walks that
      // list, so a weak reference alone does not bring in a member.
      case act_weak:
        entry->state = ls_undef_weak;
        entry->u.undef.referrer = descriptor;
        entry->u.undef.weak_referrer = descriptor;
        break;

      // A definition replaces a common symbol. The report must come before the fall-through,
      // because the definition's fields share a union with the common size and info and overwrite
      // them.
      case act_cdef:
        OFL_ASSERT(entry->state == ls_common);
        if (cb.on_multiple_common != nullptr &&
            !cb.on_multiple_common(link, entry->header.key,
                                   entry->state == ls_common ? owner_of(entry->u.common.info->section) : nullptr,
                                   ls_common, entry->state == ls_common ? entry->u.common.size : 0, descriptor,
                                   ls_defined, 0))
          return false;
        [[fallthrough]];
      case act_def:
      case act_defw: {
        // The entry may still be on the undefined list after this. It is not unlinked here;
        // link_generic_add_archive_symbols drops settled entries as it meets them.
        link_state old_state = entry->state;
        entry->state = action == act_defw ? ls_def_weak : ls_defined;
        entry->u.def.section = section;
        entry->u.def.value = value;
        if (collect) {
          if (int kind = constructor_kind(name); kind != 0) {
            // A strong constructor after a weak one of the same name: the
            // weak one was not reported, so report this one (the same
            // function list either way) rather than stopping the link.
            OFL_ASSERT(old_state != ls_def_weak);
            if (cb.on_constructor != nullptr &&
                !cb.on_constructor(link, kind == 1, entry->header.key, descriptor, section, value))
              return false;
          }
        }
        break;
      }

      case act_com: {
        // A new common symbol joins the undefined list, because an archive member with a real
        // definition may still replace it. An entry that was undefined is on the list already.
        if (entry->state == ls_new)
          link_append_undefined(table, entry);
        entry->state = ls_common;
        auto info = static_cast<common_info*>(string_hash_alloc(&table->table, sizeof(common_info)));
        if (info == nullptr)
          return false;
        entry->u.common.info = info;
        // For a common symbol the incoming value is its size, not an address.
        entry->u.common.size = value;
        info->align_power = common_power(value);
        info->section = common_home(descriptor, section);
        if (info->section == nullptr)
          return false;
        break;
      }

      case act_ref:
        // A non-null next_undefined doubles as the mark that an entry was referenced. An entry off
        // the list is linked to itself to carry that mark without joining. An entry on the list
        // has a link already, except the tail, which the second test recognizes; linking the tail
        // to itself would make list walks endless.
        if (entry->next_undefined == nullptr && table->undefined_tail != entry)
          entry->next_undefined = entry;
        break;

      // A common symbol meets a definition, which stays. The callback is told of both, with size 0
      // for the old one, and nothing in the entry changes.
      case act_cref: {
        ofl_descriptor* old_input = nullptr;
        if (entry->state == ls_defined || entry->state == ls_def_weak)
          old_input = owner_of(entry->u.def.section);
        if (cb.on_multiple_common != nullptr &&
            !cb.on_multiple_common(link, entry->header.key, old_input, entry->state, 0, descriptor, ls_common, value))
          return false;
        break;
      }

      case act_nothing:
        break;

      // Two common symbols merge into the larger one. With 8 held and 20 arriving, the callback
      // sees both sizes, then the size becomes 20, the alignment power goes from 3 to 4 and the
      // storage moves to the newcomer's section. An equal or smaller size changes nothing, so the
      // first file keeps the symbol.
      case act_big:
        OFL_ASSERT(entry->state == ls_common);
        if (entry->state != ls_common)
          break;
        if (cb.on_multiple_common != nullptr &&
            !cb.on_multiple_common(link, entry->header.key, owner_of(entry->u.common.info->section), ls_common,
                                   entry->u.common.size, descriptor, ls_common, value))
          return false;
        if (value > entry->u.common.size) {
          entry->u.common.size = value;
          entry->u.common.info->align_power = common_power(value);
          section_record* home = common_home(descriptor, section);
          if (home == nullptr)
            return false;
          entry->u.common.info->section = home;
        }
        break;

      // Two indirect symbols of one name agree when they lead to the same target name, and then
      // nothing is reported. Otherwise they are treated as a double definition.
      case act_mind:
        if (entry->state == ls_indirect && entry->u.indirect.target != nullptr &&
            strcmp(entry->u.indirect.target->header.key, string) == 0)
          break;
        [[fallthrough]];
      case act_mdef: {
        // In every outcome of this case the first definition stays; the option merely silences the
        // report.
        if ((link->options[0] & link_allow_multiple_definition) != 0)
          break;
        section_record* old_section;
        uint32_t old_value;
        // The table leads here from a defined or an indirect entry, so another state means that
        // the table and this code disagree.
        if (entry->state == ls_defined) {
          old_section = entry->u.def.section;
          old_value = entry->u.def.value;
        } else if (entry->state == ls_indirect) {
          old_section = &ofl_ind_section;
          old_value = 0;
        } else {
          OFL_INTERNAL_ERROR();
        }
        // Two absolute definitions with equal values, such as one constant set to 16 in two files,
        // are the same thing and pass without a report.
        if (section == &ofl_abs_section && old_section == &ofl_abs_section && value == old_value)
          break;
        if (cb.on_multiple_definition != nullptr &&
            !cb.on_multiple_definition(link, entry->header.key, owner_of(old_section), old_section, old_value,
                                       descriptor, section, value))
          return false;
        break;
      }

      case act_cind:
        OFL_ASSERT(entry->state == ls_common);
        if (entry->state == ls_common && cb.on_multiple_common != nullptr &&
            !cb.on_multiple_common(link, entry->header.key, owner_of(entry->u.common.info->section), ls_common,
                                   entry->u.common.size, descriptor, ls_indirect, 0))
          return false;
        [[fallthrough]];
      case act_ind: {
        // The target is a reference, so wrapping applies to its name. It is created if absent,
        // since the target may be defined later in the link.
        link_symbol* target = link_table_lookup_wrapped(descriptor, link, string, true, copy, false);
        if (target == nullptr)
          return false;
        // Checked before the entry is changed. If two entries led to each other, the cycling
        // actions below would go back and forth between them without end.
        if (target->state == ls_indirect && target->u.indirect.target == entry) {
          ofl_current_error_reporter()("%B: indirect symbol `%s' to `%s' is a loop", descriptor, name, string);
          ofl_set_error(fault_not_allowed);
          return false;
        }
        // A target nobody has mentioned becomes an ordinary undefined symbol on the list, so that
        // an archive can supply it.
        if (target->state == ls_new) {
          target->state = ls_undefined;
          target->u.undef.referrer = descriptor;
          link_append_undefined(table, target);
        }
        // Example: foo is undefined and now becomes indirect to bar, which is new. bar is made
        // undefined above and foo turns indirect. The next round finds the undefined row with an
        // indirect entry, follows it to bar, and the round after that finds bar undefined already
        // and does nothing.
        if (entry->state != ls_new) {
          // The reference the entry had passes on to its target.
          row = row_undefined;
          cycle = true;
        }
        entry->state = ls_indirect;
        entry->u.indirect.target = target;
        break;
      }

      // The element is handed to the callback and the entry keeps its state. A fresh entry
      // therefore stays ls_new, which link_generic_add_object_symbols and set_symbol_from_hash
      // both expect.
      case act_set:
        if (cb.on_set_element != nullptr &&
            !cb.on_set_element(link, entry, reloc_code_ctor, descriptor, section, value))
          return false;
        break;

      case act_cwarn:
        // A warning for a symbol nobody has referenced yet is stored for the first reference to
        // come. If a reference was seen already, it is issued at once.
        if (!link_symbol_referenced(table, entry))
          goto make_warning;
        [[fallthrough]];
      case act_warn: {
        link_symbol* final = entry;
        while (final->state == ls_warning && final->u.indirect.target != nullptr) final = final->u.indirect.target;
        ofl_descriptor* input = nullptr;
        // Each state has its own member of the union, so the file to name in the message must be
        // picked by state: the referrer of an undefined symbol, or the owner of the section that
        // holds it. Other states name no file.
        switch (final->state) {
          case ls_undefined:
          case ls_undef_weak:
            input = final->u.undef.referrer;
            break;
          case ls_defined:
          case ls_def_weak:
            input = owner_of(final->u.def.section);
            break;
          case ls_common:
            input = owner_of(final->u.common.info->section);
            break;
          default:
            break;
        }
        if (cb.on_warning != nullptr && !cb.on_warning(link, string, entry->header.key, input, nullptr, 0))
          return false;
        break;
      }

      case act_mwarn:
      make_warning: {
        // Puts a warning entry in front of the real one. It is built by the table's own maker and
        // copied at the table's entry_size, so a derived entry type keeps its extra fields. After
        // the swap, a look-up by name finds the warning, and the original is reached through its
        // target pointer. Other pointers to the original stay valid.
        auto warning =
            reinterpret_cast<link_symbol*>(table->table.make_entry(nullptr, &table->table, entry->header.key));
        if (warning == nullptr)
          return false;
        memcpy(warning, entry, table->table.entry_size);
        warning->state = ls_warning;
        warning->u.indirect.target = entry;
        const char* text = string;
        // With copy set, the caller's text may not outlive the call, so it is duplicated into the
        // table's memory. Otherwise the caller must keep it alive as long as the table.
        if (copy && string != nullptr) {
          size_t length = strlen(string);
          auto kept = static_cast<char*>(string_hash_alloc(&table->table, static_cast<uint32_t>(length + 1)));
          if (kept == nullptr)
            return false;
          memcpy(kept, string, length + 1);
          text = kept;
        }
        warning->u.indirect.warning = text;
        ofl_hash_replace(&table->table, &entry->header, &warning->header);
        if (slot != nullptr)
          *slot = warning;
        break;
      }

      // Retries the same row on the entry behind this one. A definition that meets a warning entry
      // thus defines the real symbol, and the warning stays in place for later references.
      case act_cycle:
        entry = entry->u.indirect.target;
        cycle = true;
        break;

      // A reference to an indirect symbol marks the entry as referenced, in the way act_ref does,
      // and then counts as a reference to the target.
      case act_refc:
        if (entry->next_undefined == nullptr && table->undefined_tail != entry)
          entry->next_undefined = entry;
        entry = entry->u.indirect.target;
        cycle = true;
        break;

      // A reference reaches a symbol with a stored warning: the text goes out, then the reference
      // passes on to the real entry. If the callback refuses, the text is kept.
      case act_warnc:
        if (entry->u.indirect.warning != nullptr) {
          if (cb.on_warning != nullptr &&
              !cb.on_warning(link, entry->u.indirect.warning, entry->header.key, descriptor, nullptr, 0))
            return false;
          // Only the first reference warns.
          entry->u.indirect.warning = nullptr;
        }
        entry = entry->u.indirect.target;
        cycle = true;
        break;

      default:
        OFL_INTERNAL_ERROR();
    }
    if (cycle && entry == nullptr)
      OFL_INTERNAL_ERROR();
  } while (cycle);
  return true;
}

// --- common symbols and output symbols --------------------------------------

bool define_common_symbol(ofl_descriptor* output, link_context*, link_symbol* entry) {
  OFL_ASSERT(entry->state == ls_common);
  if (entry->state != ls_common)
    return true;
  // These three are read first because setting the definition below overwrites them in the union.
  uint32_t size = entry->u.common.size;
  uint32_t power = entry->u.common.info->align_power;
  section_record* section = entry->u.common.info->section;
  // Counts the 8-bit bytes in one address unit of the target, with 1 as the fallback when there is
  // no output, no architecture or a unit below 8 bits.
  uint32_t unit = output != nullptr && output->arch != nullptr ? output->arch->byte_bits / 8 : 1;
  if (unit == 0)
    unit = 1;
  uint32_t alignment = unit << power;
  OFL_ASSERT(alignment != 0 && (alignment & (alignment - 1)) == 0);
  // The mask rounds correctly just for powers of two, so another value leaves the size unpadded.
  if (alignment != 0 && (alignment & (alignment - 1)) == 0)
    section->byte_size = (section->byte_size + alignment - 1) & ~(alignment - 1);
  // Raised but not lowered: the section keeps the strictest alignment among its symbols.
  if (section->align_log2 < power)
    section->align_log2 = power;
  entry->state = ls_defined;
  entry->u.def.section = section;
  entry->u.def.value = section->byte_size;
  section->byte_size += size;
  // With sec_common cleared, the section is treated as ordinary storage from now on.
  section->attributes = (section->attributes | sec_alloc) & ~sec_common;
  return true;
}

// Copies the link's verdict from the table back into a symbol record for output. Weakness is added
// where the entry is weak, but an existing weak bit is not cleared.
void set_symbol_from_hash(symbol_record* symbol, link_symbol* entry) {
  switch (entry->state) {
    // An entry still new at this point came from a set element. A record without a section becomes
    // an absolute constructor symbol of value 0.
    case ls_new:
      if (symbol->home_section != nullptr) {
        OFL_ASSERT((symbol->attributes & sym_constructor) != 0);
      } else {
        symbol->attributes |= sym_constructor;
        symbol->home_section = &ofl_abs_section;
        symbol->offset_value = 0;
      }
      break;
    case ls_undefined:
      symbol->home_section = &ofl_und_section;
      symbol->offset_value = 0;
      break;
    case ls_undef_weak:
      symbol->home_section = &ofl_und_section;
      symbol->offset_value = 0;
      symbol->attributes |= sym_weak;
      break;
    case ls_def_weak:
      symbol->attributes |= sym_weak;
      [[fallthrough]];
    case ls_defined:
      symbol->home_section = entry->u.def.section;
      symbol->offset_value = entry->u.def.value;
      break;
    case ls_common:
      // A common symbol carries its size in the value field, matching how it was read in. A record
      // that was a plain reference is moved to the common section.
      symbol->offset_value = entry->u.common.size;
      if (symbol->home_section != &ofl_com_section) {
        OFL_ASSERT(symbol->home_section == &ofl_und_section);
        symbol->home_section = &ofl_com_section;
      }
      break;
    // The record keeps what it was read with; the entry's own data describes a link to another
    // symbol, not a place.
    case ls_indirect:
    case ls_warning:
      break;
    default:
      OFL_INTERNAL_ERROR();
  }
}

// --- already-linked group sections -------------------------------------------

namespace {
string_hash_table already_linked;
bool already_linked_ready = false;
constexpr uint32_t already_linked_buckets = 42;

string_hash_entry* already_linked_new_entry(string_hash_entry* entry, string_hash_table* table, const char* name) {
  if (entry == nullptr) {
    entry = static_cast<string_hash_entry*>(string_hash_alloc(table, sizeof(already_linked_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  entry = string_hash_make_entry(entry, table, name);
  if (entry != nullptr)
    reinterpret_cast<already_linked_entry*>(entry)->first = nullptr;
  return entry;
}
}  // namespace

// May be called repeatedly. The ready flag takes the result of the set-up, so after a failure the
// next call tries again.
bool already_linked_table_init() {
  if (already_linked_ready)
    return true;
  already_linked_ready = string_hash_init_sized(&already_linked, already_linked_new_entry, sizeof(already_linked_entry),
                                                already_linked_buckets);
  return already_linked_ready;
}

void already_linked_table_free() {
  if (!already_linked_ready)
    return;
  string_hash_release(&already_linked);
  already_linked_ready = false;
}

// Sets the table up on first use and creates the entry if it is absent, so null means a lack of
// memory, not an unknown name. The name is not copied and must outlive the table.
already_linked_entry* already_linked_lookup(const char* group_name) {
  if (!already_linked_ready && !already_linked_table_init())
    return nullptr;
  return reinterpret_cast<already_linked_entry*>(string_hash_lookup(&already_linked, group_name, true, false));
}

// Nodes are added at the front, so the latest section is compared first. They come from the
// table's memory and are not freed one by one.
bool already_linked_add(already_linked_entry* entry, section_record* section) {
  auto node = static_cast<already_linked_node*>(string_hash_alloc(&already_linked, sizeof(already_linked_node)));
  if (node == nullptr)
    return false;
  node->section = section;
  node->next = entry->first;
  entry->first = node;
  return true;
}

namespace {
struct already_walk_state {
  bool (*step)(already_linked_entry*, void*);
  void* data;
};
bool already_walk_step(string_hash_entry* entry, void* argument) {
  auto state = static_cast<already_walk_state*>(argument);
  return state->step(reinterpret_cast<already_linked_entry*>(entry), state->data);
}
}  // namespace

void already_linked_walk(bool (*step)(already_linked_entry* entry, void* data), void* data) {
  if (!already_linked_ready)
    return;
  already_walk_state state{step, data};
  string_hash_walk(&already_linked, already_walk_step, &state);
}

// Keeps the first of several link-once sections with one name and discards later ones. A section
// that matches none of those recorded is added to the list, so one name can hold several distinct
// groups.
void _ofl_generic_section_already_linked(ofl_descriptor* descriptor, section_record* section, link_context* link) {
  if ((section->attributes & sec_link_once) == 0)
    return;
  already_linked_entry* entry = already_linked_lookup(section->section_name);
  if (entry != nullptr) {
    for (already_linked_node* node = entry->first; node != nullptr; node = node->next) {
      section_record* kept = node->section;
      if ((kept->attributes & sec_group) != 0)
        continue;
      // In COFF files two sections can share a name and still belong to different groups, so the
      // group names must agree when both have one. For other formats, a kept section with a COFF
      // group name is no match.
      if (descriptor->target->format_family == family_coff) {
        const char* ours = coff_section_group_name(section);
        const char* theirs = coff_section_group_name(kept);
        if (ours != nullptr && theirs != nullptr && strcmp(ours, theirs) != 0)
          continue;
      } else if (coff_section_group_name(kept) != nullptr) {
        continue;
      }
      switch (section->attributes & sec_link_dup_same_contents) {
        case 0:
          break;
        case sec_link_dup_one_only:
          ofl_current_error_reporter()("%B: warning: ignoring duplicate section `%A'\n", descriptor, section);
          break;
        // Where the contents ought to be compared, just the sizes are; a difference gives a
        // warning, and the duplicate is dropped all the same.
        default:
          if (section->byte_size != kept->byte_size)
            ofl_current_error_reporter()("%B: warning: duplicate section `%A' has different size\n", descriptor,
                                         section);
          break;
      }
      // Sending the section to the absolute section keeps its contents out of the output.
      // kept_copy records which section stands in for it.
      section->output_target = &ofl_abs_section;
      section->kept_copy = kept;
      return;
    }
  }
  if (entry == nullptr || !already_linked_add(entry, section)) {
    if (link->callbacks.report_fatal != nullptr)
      link->callbacks.report_fatal("%F%P: already_linked_table: %E\n");
  }
}

// --- small generic slots -----------------------------------------------------

void take_symbols_only_generic(section_record* section, link_context*) {
  section->output_target = &ofl_abs_section;
  section->output_place = section->run_address;
}

void copy_link_symbol_type_none(ofl_descriptor*, link_symbol*, link_symbol*) {}

bool may_split_section_never(ofl_descriptor*, section_record*) { return false; }

// Counts the orders that themselves ask for a relocation. Other kinds, such as those that copy
// input sections, are passed over.
uint32_t count_reloc_link_orders(const link_order_record* first) {
  uint32_t count = 0;
  for (; first != nullptr; first = first->next) {
    if (first->kind == order_section_reloc || first->kind == order_symbol_reloc)
      ++count;
  }
  return count;
}

link_order_record* new_link_order(ofl_descriptor* descriptor, section_record* section) {
  // Zeroed memory gives the order a null next, which ends the section's list. The pool belongs to
  // the descriptor, so the order must not be freed on its own.
  auto order = static_cast<link_order_record*>(ofl_pool_alloc_zeroed(descriptor, sizeof(link_order_record)));
  if (order == nullptr)
    return nullptr;
  if (section->map_last != nullptr)
    section->map_last->next = order;
  else
    section->map_first = order;
  section->map_last = order;
  return order;
}

// --- generic symbol input ----------------------------------------------------

bool link_generic_read_symbols(ofl_descriptor* descriptor) {
  if (descriptor->output_symbols != nullptr)
    return true;
  int64_t bound = descriptor->target->symbol_table_bound(descriptor);
  if (bound < 0)
    return false;
  auto symbols = static_cast<symbol_record**>(ofl_pool_alloc(descriptor, static_cast<size_t>(bound)));
  if (symbols == nullptr && bound != 0)
    return false;
  int64_t count = descriptor->target->read_symbol_table(descriptor, symbols);
  if (count < 0)
    return false;
  descriptor->output_symbols = symbols;
  descriptor->symbol_count = static_cast<uint32_t>(count);
  return true;
}

namespace {
constexpr uint32_t linked_attributes = sym_global | sym_weak | sym_indirect | sym_warning | sym_constructor;

// Local symbols stay out of the link table. Undefined, indirect and common ones take part by their
// section alone, even with none of the attribute bits set.
bool enters_link(const symbol_record* symbol) {
  const section_record* section = symbol->home_section;
  return (symbol->attributes & linked_attributes) != 0 || section == &ofl_und_section || section == &ofl_ind_section ||
         (section != nullptr && (section->attributes & sec_common) != 0);
}
}  // namespace

bool link_generic_add_object_symbols(ofl_descriptor* descriptor, link_context* link, uint32_t count,
                                     symbol_record** symbols, bool collect) {
  for (uint32_t i = 0; i < count; ++i) {
    symbol_record* symbol = symbols[i];
    if (symbol == nullptr || !enters_link(symbol))
      continue;
    const char* name = symbol->symbol_name;
    const char* string = name;
    // Indirect and warning symbols come in pairs. For an indirect one, the next symbol names the
    // target. For a warning, this symbol's name is the text and the next one names the symbol
    // warned about. The increment skips the partner, so it is not entered a second time.
    if ((symbol->attributes & sym_indirect) != 0 || symbol->home_section == &ofl_ind_section) {
      if (i + 1 < count && symbols[i + 1] != nullptr)
        string = symbols[++i]->symbol_name;
    } else if ((symbol->attributes & sym_warning) != 0) {
      if (i + 1 < count && symbols[i + 1] != nullptr)
        name = symbols[++i]->symbol_name;
    }
    link_symbol* entry = nullptr;
    // Names are passed without copying, so the descriptor's symbols must stay in memory as long as
    // the link table.
    if (!_ofl_generic_link_add_one_symbol(link, descriptor, name, symbol->attributes, symbol->home_section,
                                          symbol->offset_value, string, false, collect, &entry))
      return false;
    // A set element that left its entry new has no definition to attach to, so the record is not
    // tied to the entry.
    if ((symbol->attributes & sym_constructor) != 0 && (entry == nullptr || entry->state == ls_new))
      continue;
    // The entry has an output_symbol field just when the table is the generic one, and a record
    // can be reused for output just when both files have the same target. Both must hold before
    // the cast result is used.
    if (link->output != nullptr && link->output->target == descriptor->target &&
        link->table->kind == link_table_generic) {
      auto generic = reinterpret_cast<generic_link_symbol*>(entry);
      bool common = symbol->home_section != nullptr && (symbol->home_section->attributes & sec_common) != 0;
      // The best record wins: an undefined one is replaced by anything better, a common one by a
      // definition, and a common one doesn't displace a definition. Undefined, common, defined,
      // common in that order leaves the defined record in place.
      if (generic->output_symbol == nullptr ||
          (symbol->home_section != &ofl_und_section &&
           (!common || generic->output_symbol->home_section == &ofl_und_section))) {
        generic->output_symbol = symbol;
        if (common)
          symbol->attributes |= sym_was_common;
      }
    }
    symbol->client_data = entry;
  }
  return true;
}

bool add_output_symbol(ofl_descriptor* output, uint32_t* allocated, symbol_record* symbol) {
  if (output->symbol_count >= *allocated) {
    // The capacity doubles from 124 to 248, 496 and so on. The comparison below catches the
    // doubling wrapping around in 32 bits.
    uint32_t wanted = *allocated == 0 ? 124 : *allocated * 2;
    if (wanted <= *allocated)
      return false;
    // The array is grown with realloc, so output_symbols must be null or come from malloc here,
    // not from the descriptor's pool. If growing fails, the old array stays valid.
    auto grown = static_cast<symbol_record**>(realloc(output->output_symbols, sizeof(symbol_record*) * wanted));
    if (grown == nullptr) {
      ofl_set_error(fault_out_of_memory);
      return false;
    }
    output->output_symbols = grown;
    *allocated = wanted;
  }
  output->output_symbols[output->symbol_count] = symbol;
  // A null symbol is stored without being counted: it ends the array, and a later symbol would
  // take its slot.
  if (symbol != nullptr)
    ++output->symbol_count;
  return true;
}

// Decides whether an archive member joins the link, and enters its symbols at once if a definition
// in it is wanted. Success with *needed false means that the member was examined and left out.
bool link_member_needed(ofl_descriptor* member, link_context* link, bool* needed, bool collect) {
  *needed = false;
  if (!link_generic_read_symbols(member))
    return false;
  uint32_t count = member->symbol_count;
  symbol_record** symbols = member->output_symbols;
  for (uint32_t i = 0; i < count; ++i) {
    symbol_record* symbol = symbols[i];
    if (symbol == nullptr)
      continue;
    section_record* section = symbol->home_section;
    bool common = section != nullptr && (section->attributes & sec_common) != 0;
    if (!common && (symbol->attributes & (sym_global | sym_indirect | sym_weak)) == 0)
      continue;
    // Nothing is created here, so examining a member that stays out does not fill the table with
    // its names. Indirect and warning entries are followed to the symbol they stand for.
    link_symbol* entry = link_table_lookup(link->table, symbol->symbol_name, false, false, true);
    if (entry == nullptr || (entry->state != ls_undefined && entry->state != ls_common))
      continue;
    if (!common) {
      // The member defines what is still wanted: it joins the link.
      if (link->callbacks.on_archive_member != nullptr &&
          !link->callbacks.on_archive_member(link, member, symbol->symbol_name))
        return false;
      *needed = true;
      return link_generic_add_object_symbols(member, link, count, symbols, collect);
    }
    if (entry->state == ls_undefined) {
      // Without a referring file there is none whose section could hold the common storage, so the
      // member itself is taken.
      if (entry->u.undef.referrer == nullptr) {
        if (link->callbacks.on_archive_member != nullptr &&
            !link->callbacks.on_archive_member(link, member, symbol->symbol_name))
          return false;
        *needed = true;
        continue;
      }
      // A common definition in a member does not pull it: the reference
      // becomes common instead.
      ofl_descriptor* referrer = entry->u.undef.referrer;
      auto info = static_cast<common_info*>(string_hash_alloc(&link->table->table, sizeof(common_info)));
      if (info == nullptr)
        return false;
      uint32_t size = symbol->offset_value + section->run_address;
      entry->state = ls_common;
      entry->u.common.info = info;
      entry->u.common.size = size;
      info->align_power = common_power(size);
      info->section = ofl_obtain_section(referrer, section == &ofl_com_section ? "COMMON" : section->section_name);
      if (info->section == nullptr)
        return false;
      info->section->attributes = sec_alloc;
    } else if (symbol->offset_value > entry->u.common.size) {
      entry->u.common.size = symbol->offset_value;
    }
  }
  return true;
}

// --- generic symbol input: objects and archives --------------------------------

namespace {
bool member_needed_plain(ofl_descriptor* member, link_context* link, bool* needed) {
  return link_member_needed(member, link, needed, false);
}
bool member_needed_collect(ofl_descriptor* member, link_context* link, bool* needed) {
  return link_member_needed(member, link, needed, true);
}

// The temporary name -> index-entry-numbers table of archive pulling.
struct index_position {
  // One name can be defined by several members, so its entry numbers form a list from first to
  // last.
  index_position* next;
  uint32_t entry;
};
struct index_name_entry {
  string_hash_entry header;
  index_position* first;
  index_position* last;
};

string_hash_entry* archive_index_entry_new(string_hash_entry* entry, string_hash_table* table, const char* name) {
  if (entry == nullptr) {
    entry = static_cast<string_hash_entry*>(string_hash_alloc(table, sizeof(index_name_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  entry = string_hash_make_entry(entry, table, name);
  if (entry != nullptr) {
    auto named = reinterpret_cast<index_name_entry*>(entry);
    named->first = nullptr;
    named->last = nullptr;
  }
  return entry;
}

// Hashing the archive index once lets the search run over the undefined symbols instead of going
// through the whole index for each one. Appending at the end keeps the archive's order, so the
// earliest member is tried first. Failure may leave names partly filled, and the caller releases
// it.
bool build_index_table(ofl_descriptor* archive, string_hash_table* names) {
  index_entry item{};
  for (int64_t number = archive_next_index_entry(archive, -1, &item); number >= 0;
       number = archive_next_index_entry(archive, number, &item)) {
    auto named = reinterpret_cast<index_name_entry*>(string_hash_lookup(names, item.name, true, false));
    if (named == nullptr)
      return false;
    auto position = static_cast<index_position*>(string_hash_alloc(names, sizeof(index_position)));
    if (position == nullptr)
      return false;
    position->next = nullptr;
    position->entry = static_cast<uint32_t>(number);
    if (named->last != nullptr)
      named->last->next = position;
    else
      named->first = position;
    named->last = position;
  }
  return true;
}

// Common entries count as wanted because a member with a real definition may replace them; weak
// references do not.
bool still_wanted(const link_symbol* entry) { return entry->state == ls_undefined || entry->state == ls_common; }
}  // namespace

bool link_generic_add_symbols_either(ofl_descriptor* descriptor, link_context* link, bool collect) {
  switch (descriptor->kind) {
    case kind_object:
      if (!link_generic_read_symbols(descriptor))
        return false;
      return link_generic_add_object_symbols(descriptor, link, descriptor->symbol_count, descriptor->output_symbols,
                                             collect);
    case kind_archive:
      return link_generic_add_archive_symbols(descriptor, link, collect ? member_needed_collect : member_needed_plain);
    default:
      ofl_set_error(fault_bad_format);
      return false;
  }
}

bool link_generic_add_symbols(ofl_descriptor* descriptor, link_context* link) {
  return link_generic_add_symbols_either(descriptor, link, false);
}

bool link_generic_add_symbols_collect(ofl_descriptor* descriptor, link_context* link) {
  return link_generic_add_symbols_either(descriptor, link, true);
}

bool link_generic_add_archive_symbols(ofl_descriptor* archive, link_context* link, link_member_check check) {
  // An archive without an index is accepted when it has no members at all; otherwise it can't be
  // searched and the link fails.
  if (!archive->has_index) {
    if (ofl_next_archive_member(archive, nullptr) == nullptr)
      return true;
    ofl_set_error(fault_index_missing);
    return false;
  }
  string_hash_table names{};
  if (!string_hash_init(&names, archive_index_entry_new, sizeof(index_name_entry)))
    return false;
  if (!build_index_table(archive, &names)) {
    string_hash_release(&names);
    return false;
  }
  link_table* table = link->table;
  // A member's link_pass is -1 once it has joined the link or proved to be no object, and
  // otherwise the pass in which it was turned down. Starting one above the archive's last pass
  // makes marks from earlier scans stale, so those members are examined again.
  int pass = archive->link_pass + 1;
  bool ok = true;
  link_symbol* previous = nullptr;
  // Members that join append their own undefined symbols to this same list, so one walk also
  // resolves what they need in turn.
  for (link_symbol* entry = table->undefined_head; entry != nullptr && ok;) {
    if (!still_wanted(entry)) {
      // A settled entry leaves the list (the tail stays, it anchors appends).
      link_symbol* next = entry->next_undefined;
      if (entry != table->undefined_tail) {
        if (previous != nullptr)
          previous->next_undefined = next;
        else
          table->undefined_head = next;
        entry->next_undefined = nullptr;
      } else {
        previous = entry;
      }
      entry = next;
      continue;
    }
    auto named = reinterpret_cast<index_name_entry*>(string_hash_lookup(&names, entry->header.key, false, false));
    // With import_thunks set, a reference to foo that the index lacks is also tried as
    // "__imp_foo".
    if (named == nullptr && link->import_thunks != 0) {
      std::string thunk = std::string("__imp_") + entry->header.key;
      named = reinterpret_cast<index_name_entry*>(string_hash_lookup(&names, thunk.c_str(), false, false));
    }
    // Stops as soon as a member has settled the entry, so later members defining the same name are
    // not pulled for it.
    for (index_position* position = named != nullptr ? named->first : nullptr;
         position != nullptr && still_wanted(entry); position = position->next) {
      ofl_descriptor* member = archive->target->archive_member_at(archive, position->entry);
      if (member == nullptr) {
        ok = false;
        break;
      }
      if (member->link_pass == -1 || member->link_pass == pass)
        continue;
      if (!ofl_identify_format(member, kind_object)) {
        member->link_pass = -1;
        continue;
      }
      bool needed = false;
      if (!check(member, link, &needed)) {
        ok = false;
        break;
      }
      if (needed) {
        member->link_pass = -1;
        // A new member may want things from members already turned down. In pass 1, A is refused
        // and marked 1; B joins and the pass becomes 2; A's mark no longer matches, so A is
        // examined again when another name leads to it.
        ++pass;
      } else {
        member->link_pass = pass;
      }
    }
    previous = entry;
    entry = entry->next_undefined;
  }
  string_hash_release(&names);
  archive->link_pass = pass;
  return ok;
}

// --- version scripts ----------------------------------------------------------

version_pattern* link_version_pattern_match(version_pattern* list, version_pattern* previous, const char* name) {
  for (version_pattern* p = previous != nullptr ? previous->next : list; p != nullptr; p = p->next) {
    bool matches = (p->flags & version_literal) != 0 ? strcmp(p->text, name) == 0 : fnmatch(p->text, name, 0) == 0;
    if (matches)
      return p;
  }
  return nullptr;
}

// Finds the version node for a symbol. An exact global or local match ends the search, narrower
// wildcards beat a bare "*", and among equals the last node wins. With global "*" and local
// "foo*", the name foo1 is hidden; with global "foo*" and local "*", it is visible.
version_node* link_find_version_node(version_node* first, const char* name, bool* hide) {
  version_node* global = nullptr;
  version_node* star_global = nullptr;
  version_node* existing = nullptr;
  version_node* local = nullptr;
  version_node* star_local = nullptr;
  auto is_star = [](const version_pattern* p) {
    return (p->flags & version_literal) == 0 && strcmp(p->text, "*") == 0;
  };
  bool done = false;
  for (version_node* node = first; node != nullptr && !done; node = node->next) {
    if (node->match == nullptr)
      continue;
    for (version_pattern* p = node->match(node->globals, nullptr, name); p != nullptr && !done;
         p = node->match(node->globals, p, name)) {
      // Marks the pattern as used, even if another match wins in the end.
      p->flags |= version_matched;
      (is_star(p) ? star_global : global) = node;
      if (p->flags & version_has_definition)
        existing = node;
      // An exact global name settles the matter, so the node's local patterns are not tried.
      done = (p->flags & version_literal) != 0;
    }
    for (version_pattern* p = done ? nullptr : node->match(node->locals, nullptr, name); p != nullptr && !done;
         p = node->match(node->locals, p, name)) {
      p->flags |= version_matched;
      (is_star(p) ? star_local : local) = node;
      if (p->flags & version_literal) {
        // An exact local name overrides global matches found so far, wildcards in earlier nodes
        // included.
        global = star_global = nullptr;
        done = true;
      }
    }
  }
  // The bare global "*" counts just when no narrower pattern matched on either side. It still goes
  // before a bare local "*", which is used last.
  if (global == nullptr && local == nullptr)
    global = star_global;
  if (global != nullptr) {
    *hide = existing == global;
    return global;
  }
  *hide = true;
  return local != nullptr ? local : star_local;
}
