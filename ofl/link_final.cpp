// The generic final link: the output symbol array of the simple formats
// (each input's symbols, then the global symbols of the link table), and
// the link orders that fill an output section: an input section's relocated
// contents, data, and relocations that the linker asks for.
#include <cstdlib>
#include <cstring>

#include "ofl/descriptor.h"
#include "ofl/errors.h"
#include "ofl/link.h"
#include "ofl/sections.h"
#include "ofl/support.h"
#include "ofl/symbols.h"
#include "ofl/targets.h"

namespace {

void report(const char* format, auto... args) { ofl_current_error_reporter()(ofl_msg(format), args...); }

constexpr uint32_t linked_attributes = sym_global | sym_weak | sym_indirect | sym_warning | sym_constructor;

// Decides whether a symbol takes part in name resolution: it carries one of the linked attributes,
// or its section is undefined, indirect or common. The others stay private to their input, and the
// callers skip the table lookup for them. A null section is accepted and matches none of the
// section tests.
bool enters_link(const symbol_record* symbol) {
  const section_record* section = symbol->home_section;
  return (symbol->attributes & linked_attributes) != 0 || section == &ofl_und_section || section == &ofl_ind_section ||
         (section != nullptr && (section->attributes & sec_common) != 0);
}

// Tests the attribute instead of comparing with ofl_com_section, so a common section of a
// particular format counts as well.
bool is_common(const section_record* s) { return s != nullptr && (s->attributes & sec_common) != 0; }

// Applies the strip setting to a name. With strip_some the name must be in keep_table, and a null
// table keeps nothing. Other settings pass here, since outputs_symbol makes the finer choice about
// debugging symbols.
bool kept_by_strip(link_context* link, const char* name) {
  if (link->strip == strip_all)
    return false;
  if (link->strip == strip_some)
    return link->keep_table != nullptr && string_hash_lookup(link->keep_table, name, false, false) != nullptr;
  return true;
}

// Whether a section was taken out of its descriptor's section list.
bool removed_from_list(ofl_descriptor* descriptor, section_record* s) {
  // Null counts as removed, so a symbol whose section was given no output section is not written.
  if (s == nullptr)
    return true;
  // A removed section keeps its own links, so its neighbours must be asked: a listed section is
  // its successor's prev_section, or the descriptor's last_section when it has no successor.
  return s->next_section != nullptr ? s->next_section->prev_section != s : descriptor->last_section != s;
}

// Finds the table entry for an input symbol, or null. An entry already stored in client_data wins
// over a lookup by name. A constructor symbol without one gets null, and an undefined symbol goes
// through the wrapped lookup, so that a reference can resolve to another name than its own.
link_symbol* entry_of(ofl_descriptor* input, link_context* link, symbol_record* symbol) {
  if (symbol->client_data != nullptr)
    return static_cast<link_symbol*>(symbol->client_data);
  if (symbol->attributes & sym_constructor)
    return nullptr;
  if (symbol->home_section == &ofl_und_section)
    return link_table_lookup_wrapped(input, link, symbol->symbol_name, false, false, true);
  return link_table_lookup(link->table, symbol->symbol_name, false, false, true);
}

// Decides whether a symbol is written along with its input. The order of the tests matters:
// globals are settled before the section tests, and debugging symbols before locals, so a local
// debugging symbol follows the strip setting and not the discard setting.
bool outputs_symbol(ofl_descriptor* input, link_context* link, symbol_record* sym) {
  if (!kept_by_strip(link, sym->symbol_name))
    return false;
  section_record* section = sym->home_section;
  // A global is normally left for the table walk at the end. With sym_not_at_end it goes out here,
  // and the owner test keeps a record shared by several inputs from being written once for each of
  // them.
  if (sym->attributes & (sym_global | sym_weak))
    return sym->owner_file == input && (sym->attributes & sym_not_at_end) != 0;
  if (section == &ofl_ind_section)
    return false;
  if (sym->attributes & sym_debugging)
    return link->strip == strip_none;
  if (section == &ofl_und_section || is_common(section))
    return false;
  if (sym->attributes & sym_local) {
    if (sym->attributes & sym_warning)
      return false;
    switch (link->discard) {
      case discard_none:
        return true;
      case discard_sec_merge:
        // Outside a mergeable section, or in a relocatable link, the local is kept. Inside one it
        // falls through and is kept unless it is a local label.
        if (link_is_relocatable(link) || section == nullptr || !(section->attributes & sec_merge))
          return true;
        [[fallthrough]];
      case discard_local_labels:
        return !ofl_symbol_is_local_label(input, sym);
      default:
        return false;
    }
  }
  if (sym->attributes & sym_constructor)
    return true;
  // Reached by a symbol with none of the global, weak, debugging, local or constructor attributes
  // that lies in an ordinary section; no rule covers it.
  OFL_INTERNAL_ERROR();
}

// State handed through the table walk to _ofl_generic_link_write_global_symbol. The allocated
// pointer is the same counter the per-input pass uses, so both append to one growing array; failed
// carries an error out of the walk.
struct global_walk {
  link_context* link;
  ofl_descriptor* output;
  uint32_t* allocated;
  bool failed;
};

}  // namespace

// Appends one input's symbols to the output array. Symbols known to the link table first take
// their resolved value and section, then outputs_symbol chooses. Entries written here are marked,
// so the later walk over the table does not write them a second time.
bool _ofl_generic_link_output_symbols(ofl_descriptor* output, ofl_descriptor* input, link_context* link,
                                      uint32_t* allocated) {
  if (!link_generic_read_symbols(input))
    return false;

  // A file symbol for the input, in its first section placed in the
  // section named for file symbols.
  if (link->file_symbol_section != nullptr) {
    // Only the first section mapped to file_symbol_section matters; an input that contributes
    // nothing to that section gets no file symbol.
    section_record* home = input->first_section;
    while (home != nullptr && home->output_target != link->file_symbol_section) home = home->next_section;
    if (home != nullptr) {
      symbol_record* file = input->target->new_symbol(input);
      if (file == nullptr)
        return false;
      file->symbol_name = input->file_name;
      file->offset_value = 0;
      file->attributes = sym_local | sym_file;
      file->home_section = home;
      if (!add_output_symbol(output, allocated, file))
        return false;
    }
  }

  symbol_record** symbols = input->output_symbols;
  for (uint32_t i = 0; i < input->symbol_count; ++i) {
    symbol_record* sym = symbols[i];
    if (sym == nullptr)
      continue;
    generic_link_symbol* h = nullptr;
    if (enters_link(sym)) {
      h = reinterpret_cast<generic_link_symbol*>(entry_of(input, link, sym));
      if (h != nullptr) {
        // When input and output share a format, the slot itself is redirected to the entry's
        // common record. Relocations read later through this array then refer to the same symbol
        // record that is written to the output.
        if (output->target == input->target && h->output_symbol != nullptr) {
          symbols[i] = h->output_symbol;
          sym = h->output_symbol;
        }
        link_symbol* e = &h->root;
        switch (e->state) {
          case ls_new:
          case ls_warning:
            OFL_INTERNAL_ERROR();
          // A symbol that is still undefined keeps its own attributes, value and section.
          case ls_undefined:
            break;
          case ls_undef_weak:
            sym->attributes |= sym_weak;
            break;
          case ls_indirect:
            // The step limit keeps a cycle of indirect entries from looping forever.
            for (uint32_t steps = 0; e->state == ls_indirect && steps < 1000000; ++steps) e = e->u.indirect.target;
            [[fallthrough]];
          case ls_defined:
            sym->attributes |= sym_global;
            sym->attributes &= ~sym_constructor;
            sym->offset_value = e->u.def.value;
            sym->home_section = e->u.def.section;
            break;
          case ls_def_weak:
            sym->attributes |= sym_weak;
            sym->attributes &= ~sym_constructor;
            sym->offset_value = e->u.def.value;
            sym->home_section = e->u.def.section;
            break;
          case ls_common:
            // A common symbol has no address yet, so its value field holds the size. A section
            // that is already common is left alone; otherwise the symbol must have been an
            // undefined reference, and it moves to the general common section.
            sym->offset_value = e->u.common.size;
            sym->attributes |= sym_global;
            if (!is_common(sym->home_section)) {
              OFL_ASSERT(sym->home_section == &ofl_und_section);
              sym->home_section = &ofl_com_section;
            }
            break;
        }
      }
    }
    bool output_it = outputs_symbol(input, link, sym);
    // A symbol cannot be written against an output section that has left the list. Absolute
    // symbols are exempt because they depend on no output section.
    if (output_it && sym->home_section != &ofl_abs_section &&
        removed_from_list(output, sym->home_section != nullptr ? sym->home_section->output_target : nullptr))
      output_it = false;
    if (output_it) {
      if (!add_output_symbol(output, allocated, sym))
        return false;
      if (h != nullptr)
        h->written = true;
    }
  }
  return true;
}

// Table walk callback that writes the globals the per-input pass left over. Returning true moves
// on to the next entry, including after a skip; false is returned only after failed has been set.
bool _ofl_generic_link_write_global_symbol(link_symbol* entry, void* data) {
  auto* walk = static_cast<global_walk*>(data);
  auto* h = reinterpret_cast<generic_link_symbol*>(entry);
  if (entry->state == ls_warning) {
    // A warning entry stands in front of the real one, so the real one is written. If that is
    // still new, nothing defined or referenced it and there is no symbol to write.
    h = reinterpret_cast<generic_link_symbol*>(entry->u.indirect.target);
    if (h->root.state == ls_new)
      return true;
  }
  if (h->written)
    return true;
  // Marked before the strip test, so an entry reachable both directly and through a warning is
  // dealt with once, even when it is stripped.
  h->written = true;
  if (!kept_by_strip(walk->link, h->root.header.key))
    return true;
  symbol_record* sym = h->output_symbol;
  // No input supplied a record for this name, so one is made in the output's own format. Its
  // attributes start at zero because set_symbol_from_hash fills in the record from the entry.
  if (sym == nullptr) {
    sym = walk->output->target->new_symbol(walk->output);
    if (sym == nullptr) {
      walk->failed = true;
      return false;
    }
    sym->symbol_name = h->root.header.key;
    sym->attributes = 0;
  }
  set_symbol_from_hash(sym, &h->root);
  sym->attributes |= sym_global;
  if (!add_output_symbol(walk->output, walk->allocated, sym))
    OFL_INTERNAL_ERROR();
  return true;
}

namespace {

// Runs the link in a fixed order: input symbols, global symbols, relocation counts, then the link
// orders. Symbols come first because reading and applying relocations goes through the input
// arrays, whose slots and values the symbol pass has just settled.
bool generic_final_link_steps(ofl_descriptor* output, link_context* link) {
  output->output_symbols = nullptr;
  output->symbol_count = 0;
  uint32_t allocated = 0;

  // Marks the input sections that some link order really places, before any symbol is looked at.
  for (section_record* o = output->first_section; o != nullptr; o = o->next_section)
    for (link_order_record* p = o->map_first; p != nullptr; p = p->next)
      if (p->kind == order_input_section && p->input_section != nullptr)
        p->input_section->state_bits |= sec_state_linked;

  for (ofl_descriptor* input = link->first_input; input != nullptr; input = input->next_link_input)
    if (!_ofl_generic_link_output_symbols(output, input, link, &allocated))
      return false;

  global_walk walk{link, output, &allocated, false};
  link_table_walk(link->table, _ofl_generic_link_write_global_symbol, &walk);
  // The null appended last ends the array. It is not part of symbol_count, which is why
  // link_generic_final_link copies one slot more than the count.
  if (walk.failed || !add_output_symbol(output, &allocated, nullptr))
    return false;

  if (link_is_relocatable(link)) {
    for (section_record* o = output->first_section; o != nullptr; o = o->next_section) {
      // First pass over the orders: counts the relocations the output section will hold. A
      // requested relocation adds one, and an input section adds as many as its format reads from
      // it.
      o->reloc_total = 0;
      for (link_order_record* p = o->map_first; p != nullptr; p = p->next) {
        if (p->kind == order_section_reloc || p->kind == order_symbol_reloc) {
          ++o->reloc_total;
          continue;
        }
        if (p->kind != order_input_section || p->input_section == nullptr)
          continue;
        section_record* s = p->input_section;
        ofl_descriptor* input = s->owner_file;
        int64_t bound = input->target->relocation_table_bound(input, s);
        if (bound < 0)
          return false;
        // A bound of zero still asks for one byte, since a null result is taken as failure.
        auto** relocs = static_cast<reloc_record**>(ofl_alloc_host(bound == 0 ? 1 : static_cast<size_t>(bound)));
        if (relocs == nullptr)
          return false;
        // The relocations are read here just to be counted, so the pointer array is released at
        // once.
        int64_t count = input->target->read_relocations(input, s, relocs, input->output_symbols);
        free(relocs);
        if (count < 0)
          return false;
        OFL_ASSERT(count == s->reloc_total);
        o->reloc_total += static_cast<uint32_t>(count);
      }
      if (o->reloc_total != 0) {
        o->output_relocs =
            static_cast<reloc_record**>(ofl_pool_alloc_array(output, o->reloc_total, sizeof(reloc_record*)));
        if (o->output_relocs == nullptr)
          return false;
        o->attributes |= sec_relocs;
        // The total has served to size the array; it restarts at zero before the link orders run.
        o->reloc_total = 0;
      }
    }
  }

  // Second pass: carries out the orders. Input sections go with generic set to true, because the
  // symbol pass above has already given their symbols final values.
  for (section_record* o = output->first_section; o != nullptr; o = o->next_section) {
    for (link_order_record* p = o->map_first; p != nullptr; p = p->next) {
      bool done;
      if (p->kind == order_section_reloc || p->kind == order_symbol_reloc)
        done = _ofl_generic_reloc_link_order(output, link, o, p);
      else if (p->kind == order_input_section)
        done = link_indirect_order(output, link, o, p, true);
      else
        done = _ofl_default_link_order(output, link, o, p);
      if (!done)
        return false;
    }
  }
  return true;
}

// An output section still in the output: listed and not excluded.
bool kept_output(ofl_descriptor* output, section_record* s) {
  return (s->attributes & sec_exclude) == 0 && !removed_from_list(output, s);
}

// A symbol defined in an output section that was excluded and taken out of
// the list moves to the nearest kept section of the same kind, keeping its
// address. A section taken out keeps its own links: they tell where it stood.
bool move_excluded_section_symbol(link_symbol* entry, void* data) {
  auto* output = static_cast<ofl_descriptor*>(data);
  if (entry->state == ls_warning)
    entry = entry->u.indirect.target;
  // Only defined entries have a section and value to move.
  if (entry == nullptr || (entry->state != ls_defined && entry->state != ls_def_weak))
    return true;
  section_record* s = entry->u.def.section;
  section_record* out = s != nullptr ? s->output_target : nullptr;
  // Both conditions are needed: a section that is merely flagged as excluded but still listed
  // keeps its symbols.
  if (out == nullptr || (out->attributes & sec_exclude) == 0 || !removed_from_list(output, out))
    return true;
  // The full address, which must survive the move. With value 4, output_place 0x10 and run_address
  // 0x1000 it is 0x1014; if the chosen section starts at 0x800, the new value becomes 0x814.
  uint32_t value = entry->u.def.value + s->output_place + out->run_address;

  section_record* before = out->prev_section;
  while (before != nullptr && !kept_output(output, before)) before = before->prev_section;
  // Sections added after the removal stand after the kept one before it.
  section_record* after = before != nullptr ? before->next_section : output->first_section;
  while (after != nullptr && !kept_output(output, after)) after = after->next_section;

  section_record* chosen;
  // With a kept section on one side only, that side is taken; with none at all, the symbol becomes
  // absolute.
  if (before == nullptr || after == nullptr) {
    chosen = before != nullptr ? before : after != nullptr ? after : &ofl_abs_section;
  } else {
    uint32_t removed = out->attributes;
    auto differ = [&](uint32_t mask) { return ((before->attributes ^ after->attributes) & mask) != 0; };
    constexpr uint32_t allocation = sec_alloc | sec_load | sec_thread_local;
    // The two neighbours are compared attribute by attribute, the most important first, and the
    // first difference decides. If they differ in allocation, the earlier one wins when it matches
    // the removed section in sec_alloc and sec_thread_local, and is loaded or the later one is not
    // loaded either.
    if (differ(allocation)) {
      bool agrees = ((before->attributes ^ removed) & (sec_alloc | sec_thread_local)) == 0;
      bool loads = (before->attributes & sec_load) != 0 || (after->attributes & sec_load) == 0;
      chosen = agrees && loads ? before : after;
    } else if (differ(sec_readonly)) {
      // The two differ in this bit, so exactly one of them matches the removed section; if the
      // later one does not, the earlier one does.
      chosen = ((after->attributes ^ removed) & sec_readonly) != 0 ? before : after;
    } else if (differ(sec_code)) {
      chosen = ((after->attributes ^ removed) & sec_code) != 0 ? before : after;
    } else {
      // Neighbours of the same kind: the later one is taken once the address reaches its start, so
      // the new value does not become negative.
      chosen = value < after->run_address ? before : after;
    }
  }
  entry->u.def.section = chosen;
  entry->u.def.value = value - chosen->run_address;
  return true;
}

}  // namespace

void fix_excluded_section_symbols(ofl_descriptor* output, link_context* link) {
  link_table_walk(link->table, move_excluded_section_symbol, output);
}

// Runs the steps and then settles who owns the symbol array, on success and on failure alike.
// After a failure the output is left with a null array and a count of zero, not with a pointer to
// freed memory.
bool link_generic_final_link(ofl_descriptor* output, link_context* link) {
  bool ok = generic_final_link_steps(output, link);
  // The symbol array grew in host memory; it moves into the output's pool,
  // which lives as long as the output (nothing else would release it).
  symbol_record** grown = output->output_symbols;
  if (grown != nullptr) {
    symbol_record** kept = nullptr;
    if (ok) {
      kept =
          static_cast<symbol_record**>(ofl_pool_alloc_array(output, output->symbol_count + 1u, sizeof(symbol_record*)));
      if (kept != nullptr)
        memcpy(kept, grown, (output->symbol_count + 1u) * sizeof(symbol_record*));
      ok = kept != nullptr;
    }
    free(grown);
    output->output_symbols = kept;
    if (kept == nullptr)
      output->symbol_count = 0;
  }
  return ok;
}

// Writes one input section's relocated contents to its place in the output section. With generic
// false, the caller has not run the symbol pass, so the input's symbols are first brought up to
// date from the link table here.
bool link_indirect_order(ofl_descriptor* output, link_context* link, section_record* output_section,
                         link_order_record* order, bool generic) {
  OFL_ASSERT((output_section->attributes & sec_has_contents) != 0);
  section_record* s = order->input_section;
  if (s == nullptr || s->byte_size == 0)
    return true;
  OFL_ASSERT(s->output_target == output_section);
  OFL_ASSERT(s->output_place == order->offset);
  OFL_ASSERT(s->byte_size == order->size);
  ofl_descriptor* input = s->owner_file;
  // The input has relocations to carry over, but no array was prepared in the output section to
  // receive them.
  if (link_is_relocatable(link) && s->reloc_total > 0 && output_section->output_relocs == nullptr) {
    report("Attempt to do relocatable link with %s input and %s output", input->target->vector_name,
           output->target->vector_name);
    ofl_set_error(fault_bad_format);
    return false;
  }

  if (!generic) {
    // The input's symbols take their final values for the relocation.
    if (!link_generic_read_symbols(input))
      return false;
    for (uint32_t i = 0; i < input->symbol_count; ++i) {
      symbol_record* sym = input->output_symbols[i];
      if (sym == nullptr || !enters_link(sym))
        continue;
      link_symbol* entry = entry_of(input, link, sym);
      if (entry != nullptr)
        set_symbol_from_hash(sym, entry);
    }
  }

  uint8_t* buffer = nullptr;
  const uint8_t* contents;
  if ((output_section->attributes & (sec_group | sec_linker_created)) == sec_group) {
    // A group section's contents are already in the output section.
    if (!output->output_started) {
      static const uint8_t nothing = 0;
      if (!ofl_write_section_bytes(output, output_section, &nothing, 0, 1))
        return false;
    }
    OFL_ASSERT(output_section->bytes != nullptr);
    OFL_ASSERT(s->output_place == 0);
    if (output_section->bytes == nullptr)
      return false;
    contents = output_section->bytes;
  } else {
    // The two sizes differ when a section has shrunk, for instance by merging: the original
    // contents may need more room than the byte_size bytes finally written.
    uint32_t size = s->initial_size > s->byte_size ? s->initial_size : s->byte_size;
    buffer = static_cast<uint8_t*>(ofl_alloc_host(size));
    if (buffer == nullptr)
      return false;
    // The relocated contents come from the vector that owns the input.
    const target_vector* owner = input != nullptr ? input->target : output->target;
    contents =
        owner->relocated_section_bytes(output, link, order, buffer, link_is_relocatable(link), input->output_symbols);
    if (contents == nullptr) {
      free(buffer);
      return false;
    }
  }
  bool written = ofl_write_section_bytes(output, output_section, contents, s->output_place, s->byte_size);
  // In the group case buffer is still null and free does nothing; the contents there belong to the
  // output section.
  free(buffer);
  return written;
}

// Handles input sections and data. Relocation orders must not come here: generic_final_link_steps
// sends them elsewhere, and they would end in the internal error.
bool _ofl_default_link_order(ofl_descriptor* output, link_context* link, section_record* output_section,
                             link_order_record* order) {
  switch (order->kind) {
    case order_input_section:
      return link_indirect_order(output, link, output_section, order, false);
    case order_data: {
      OFL_ASSERT((output_section->attributes & sec_has_contents) != 0);
      uint32_t size = order->size;
      if (size == 0)
        return true;
      uint32_t fill_size = order->data.fill_size;
      const uint8_t* fill = order->data.fill;
      uint8_t* buffer = nullptr;
      // A pattern at least as long as the data is written straight from the order. Otherwise a
      // zeroed buffer is built, which already is the right result when there is no pattern.
      if (fill == nullptr || fill_size == 0 || fill_size < size) {
        buffer = static_cast<uint8_t*>(ofl_alloc_host_zeroed(size));
        if (buffer == nullptr)
          return false;
        if (fill != nullptr && fill_size == 1) {
          memset(buffer, fill[0], size);
        } else if (fill != nullptr && fill_size != 0) {
          // Repeats the pattern and cuts the last copy short: 10 bytes from a 4-byte pattern are
          // copied as 4, 4 and 2.
          for (uint32_t at = 0; at < size; at += fill_size)
            memcpy(buffer + at, fill, size - at < fill_size ? size - at : fill_size);
        }
        fill = buffer;
      }
      bool written = ofl_write_section_bytes(output, output_section, fill, order->offset, size);
      free(buffer);
      return written;
    }
    default:
      OFL_INTERNAL_ERROR();
  }
}
