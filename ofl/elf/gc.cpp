// Section garbage collection of an ELF link and the discarding of stab and
// unwind entries that describe removed code.
#include "ofl/elf/gc.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "ofl/descriptor.h"
#include "ofl/elf/dynamic.h"
#include "ofl/elf/eh_frame.h"
#include "ofl/elf/final_link.h"
#include "ofl/elf/linktable.h"
#include "ofl/errors.h"
#include "ofl/sections.h"
#include "ofl/stabs_merge.h"
#include "ofl/support.h"

namespace {

void report(const char* format, auto... args) { ofl_current_error_reporter()(ofl_msg(format), args...); }

bool marked(const section_record* s) { return (s->state_bits & sec_state_gc_mark) != 0; }

elf_link_symbol* followed(elf_link_symbol* h) { return elf_link_symbol_followed(h); }

bool is_defined(const elf_link_symbol* h) { return h->root.state == ls_defined || h->root.state == ls_def_weak; }

// The private data is tested as well, because the code behind this check reads the ELF record of
// the input without looking again.
bool is_elf_input(const ofl_descriptor* descriptor) {
  return descriptor != nullptr && elf_is_elf_descriptor(descriptor) && descriptor->private_data;
}

// A back end without a hook of its own gets the default one, so callers can use the result without
// a null test.
elf_gc_mark_hook_fn mark_hook_of(ofl_descriptor* output) {
  const elf_backend_record* be = elf_backend_of(output);
  return be->be_gc_mark_hook != nullptr ? be->be_gc_mark_hook : elf_gc_mark_hook_default;
}

// Sections reached but not yet followed. Marking is done with a work list
// rather than by recursion, so that a long chain of references in the
// inputs cannot exhaust the stack.
struct gc_work {
  link_context* link;
  elf_gc_mark_hook_fn hook;
  std::vector<section_record*> pending;
  // Cursors over the inputs' frame sections, made on first need and
  // released when the marking ends (a frame section's relocations are read
  // once, not once per code section it describes).
  std::map<section_record*, elf_reloc_cursor> frame_cursors;

  // The destructor releases the cursors, so a copy of the record would release the same ones
  // twice; copying is therefore disabled.
  gc_work(link_context* l, elf_gc_mark_hook_fn h) : link(l), hook(h) {}
  gc_work(const gc_work&) = delete;
  gc_work& operator=(const gc_work&) = delete;
  ~gc_work() {
    for (auto& [frames, cursor] : frame_cursors) elf_cursor_release(&cursor, frames);
  }
};

// The input's frame section: its ".eh_frame" when the frame editor parsed it.
section_record* frame_section_of(ofl_descriptor* input) {
  // The data kind is checked, not just the name: an ".eh_frame" that was not parsed has no
  // per-function entries to follow, and the caller then treats the input as having no frames.
  section_record* s = input != nullptr ? ofl_section_by_name(input, ".eh_frame") : nullptr;
  return s != nullptr && s->format_private != nullptr && elf_section_data(s)->data_kind == section_data_frame ? s
                                                                                                              : nullptr;
}

// Finds or makes the one cursor kept for a frame section. The pointer handed out stays valid while
// other cursors are added, because std::map does not move its elements. Null means the relocations
// could not be set up, and nothing is stored in that case.
elf_reloc_cursor* frame_cursor(gc_work& work, section_record* frames) {
  auto found = work.frame_cursors.find(frames);
  if (found != work.frame_cursors.end())
    return &found->second;
  elf_reloc_cursor cursor{};
  if (!elf_cursor_init_for_section(&cursor, work.link, frames))
    return nullptr;
  // The map's copy now owns what the cursor holds, so the local one is not released here; the
  // destructor of gc_work does that.
  return &work.frame_cursors.emplace(frames, cursor).first->second;
}

// Marks a section and queues it for follow_section. The mark is set when the section is queued,
// not when it is followed, so that a second reference to it finds it marked and does not queue it
// again. This is also what ends cycles of references.
void mark_section(gc_work& work, section_record* s) {
  if (marked(s))
    return;
  s->state_bits |= sec_state_gc_mark;
  work.pending.push_back(s);
  // A group stays whole: its members follow one another in a ring.
  if (s->format_private == nullptr)
    return;
  // The walk stops at the first marked member, which for a fresh ring is the starting section:
  // with A, B, C linked in a circle, marking A queues all three and ends on coming back to A.
  for (section_record* member = elf_section_data(s)->next_in_group; member != nullptr && !marked(member);
       member = member->format_private != nullptr ? elf_section_data(member)->next_in_group : nullptr) {
    member->state_bits |= sec_state_gc_mark;
    work.pending.push_back(member);
  }
}

bool reach_target(gc_work& work, section_record* target);

// What a frame of a reached code section names (its LSDA, its CIE's
// personality) is reached in turn, through the same work list.
bool follow_frame_reloc(link_context* link, section_record* frames, elf_gc_mark_hook_fn hook, elf_reloc_cursor* cursor,
                        void* data) {
  return reach_target(*static_cast<gc_work*>(data), elf_gc_reloc_target_section(link, frames, hook, cursor));
}

// Queues the section a relocation names. A null target, one already marked and a special section
// need nothing. It has no failing case; the result is there so that it fits the loops and
// callbacks that stop on false.
bool reach_target(gc_work& work, section_record* target) {
  if (target == nullptr || marked(target) || ofl_is_special_section(target))
    return true;
  // A section of a non-ELF input is kept but not queued, since its relocations cannot be read
  // through the ELF cursors used here.
  if (!is_elf_input(target->owner_file)) {
    target->state_bits |= sec_state_gc_mark;
    return true;
  }
  mark_section(work, target);
  return true;
}

// Follows the relocations of one marked section.
bool follow_section(gc_work& work, section_record* s) {
  if (s->format_private == nullptr)
    return true;
  elf_section_info* esd = elf_section_data(s);
  // A frame section's relocations are not followed as a block. They name the code of the whole
  // input, so following them would keep all of it alive; the frames are reached one by one from
  // the code they describe, below.
  if ((s->attributes & sec_relocs) != 0 && s->reloc_total != 0 && esd->data_kind != section_data_frame) {
    elf_reloc_cursor cursor{};
    if (!elf_cursor_init_for_section(&cursor, work.link, s))
      return false;
    bool ok = true;
    for (cursor.current = cursor.start; ok && cursor.current < cursor.end; ++cursor.current)
      ok = reach_target(work, elf_gc_reloc_target_section(work.link, s, work.hook, &cursor));
    // Released before the result is looked at, so the failing path gives the cursor back too.
    elf_cursor_release(&cursor, s);
    if (!ok)
      return false;
  }
  // The frames that describe this code live as long as it does.
  if (esd->gc_next == nullptr)
    return true;
  // gc_next is set for a section that has frame entries attached. They are followed with the
  // cursor shared for this input, and what they name joins the same work list.
  section_record* frames = frame_section_of(s->owner_file);
  if (frames == nullptr)
    return true;
  elf_reloc_cursor* cursor = frame_cursor(work, frames);
  return cursor != nullptr &&
         elf_eh_frame_mark_section_entries(work.link, s, work.hook, cursor, follow_frame_reloc, &work);
}

// Follows queued sections, last in first out, until none is left. Following one can queue more;
// the loop still ends because a marked section is not queued again. False means relocations could
// not be read, and the marking is then incomplete.
bool drain(gc_work& work) {
  while (!work.pending.empty()) {
    section_record* s = work.pending.back();
    work.pending.pop_back();
    if (!follow_section(work, s))
      return false;
  }
  return true;
}

// Virtual-table use.

uint32_t slot_size_of(const ofl_descriptor* descriptor) {
  const elf_size_record* sizes = elf_sizes_of(descriptor);
  // The size record holds a power of two: 2 gives 4-byte slots and 3 gives 8-byte slots.
  return 1u << sizes->log_file_align;
}

struct vtable_walk {
  bool ok = true;
  link_context* link;
};

// Copies the parent table's used slots into the child, because a call made through the parent's
// type may land in the child's table. The parent is brought up to date first, so use spreads down
// from the topmost ancestor. Tables without a recorded parent, and those marked as having none,
// are left as they are.
bool propagate_vtable(elf_link_symbol* h, uint32_t depth) {
  elf_vtable_record* v = h->vtable;
  if (v == nullptr || v->parent == nullptr || v->parent == elf_vtable_no_parent())
    return true;
  // The word before slot 0 is a flag that this table has already taken over its parent's use. It
  // saves repeating the work when several children share an ancestor.
  if (v->used != nullptr && v->used[-1] != 0)
    return true;
  elf_link_symbol* parent = v->parent;
  // A chain of parents longer than the table is a loop.
  if (depth < 100000)
    propagate_vtable(parent, depth + 1);
  elf_vtable_record* pv = parent->vtable;
  if (pv == nullptr)
    return true;
  // A child with no recorded use shares the parent's array instead of copying it. Two records can
  // therefore point to one array, which elf_gc_vtables_free has to allow for.
  if (v->used == nullptr) {
    v->used = pv->used;
    v->used_size = pv->used_size;
    return true;
  }
  v->used[-1] = 1;
  if (pv->used == nullptr || !is_defined(h) || h->root.u.def.section->owner_file == nullptr)
    return true;
  uint32_t slot = slot_size_of(h->root.u.def.section->owner_file);
  // Only slots present in both tables are merged. With 4-byte slots, a parent of 16 bytes and a
  // child of 24 share slots 0 to 3; the child's slots 4 and 5 keep their own state.
  uint32_t parent_slots = pv->used_size / slot;
  uint32_t own_slots = v->used_size / slot;
  for (uint32_t i = 0; i < parent_slots && i < own_slots; ++i)
    if (pv->used[i] != 0)
      v->used[i] = 1;
  return true;
}

bool elf_gc_propagate_vtable_use(link_symbol* entry, void*) {
  auto* h = followed(reinterpret_cast<elf_link_symbol*>(entry));
  return h == nullptr || propagate_vtable(h, 0);
}

// Clears the relocations of table slots that nobody uses, so that marking does not reach the
// functions they name. It relies on the propagation walk having finished, or slots used only
// through a parent would be cleared. A table without a parent record is left alone: nothing has
// declared it as a table to be trimmed.
bool elf_gc_smash_unused_vtable_relocs(link_symbol* entry, void* data) {
  auto* walk = static_cast<vtable_walk*>(data);
  auto* h = followed(reinterpret_cast<elf_link_symbol*>(entry));
  if (h == nullptr || h->vtable == nullptr || h->vtable->parent == nullptr)
    return true;
  OFL_ASSERT(is_defined(h));
  if (!is_defined(h))
    return true;
  section_record* s = h->root.u.def.section;
  ofl_descriptor* input = s->owner_file;
  if (!is_elf_input(input) || (s->attributes & sec_relocs) == 0 || s->reloc_total == 0)
    return true;
  // Read with keep set, so that the entries cleared below are in the copy the section holds on to,
  // where the marking later finds them.
  elf_internal_rela* relocs = elf_read_section_relocs(input, s, nullptr, nullptr, true);
  if (relocs == nullptr) {
    walk->ok = false;
    return false;
  }
  elf_vtable_record* v = h->vtable;
  uint32_t slot = slot_size_of(input);
  // One external relocation can stand for several internal ones, so the array is longer than
  // reloc_total on such targets.
  uint64_t count = uint64_t{s->reloc_total} * elf_sizes_of(input)->relocs_per_external;
  uint32_t start = h->root.u.def.value;
  // The end is computed in 64 bits, so a table close to the top of the address range does not wrap
  // to a small end.
  uint64_t end = uint64_t{start} + h->value_size;
  for (uint64_t i = 0; i < count; ++i) {
    elf_internal_rela* rel = &relocs[i];
    if (rel->offset < start || rel->offset >= end)
      continue;
    uint32_t at = rel->offset - start;
    // For a table at 0x40 with 4-byte slots, a relocation at 0x48 belongs to slot 2. No use array,
    // or an offset beyond it, counts as unused.
    bool used = v->used != nullptr && at < v->used_size && v->used[at / slot] != 0;
    if (!used) {
      // With its info zero the entry names symbol 0, the undefined one, so it leads to no section.
      rel->offset = 0;
      rel->info = 0;
      rel->addend = 0;
    }
  }
  return true;
}

// The link goes in twice, as context and as the callback's data argument, because the default hook
// has the signature of the back end's hook.
bool keep_dynamic_step(link_symbol* entry, void* data) {
  auto* link = static_cast<link_context*>(data);
  const elf_backend_record* be = elf_backend_of(link->output);
  auto* h = reinterpret_cast<elf_link_symbol*>(entry);
  return be->be_gc_dynamic_keep_hook != nullptr ? be->be_gc_dynamic_keep_hook(link, h, link)
                                                : elf_gc_keep_dynamic_refs(link, h, link);
}

// Hides a symbol whose section was not kept, so that it does not stay in the dynamic table. It has
// to run after the sweep, since sweep_input still marks debugging, note and other sections that
// the marking did not reach. Definitions in shared objects and special sections are passed over.
bool elf_gc_hide_swept_symbol(link_symbol* entry, void* data) {
  auto* link = static_cast<link_context*>(data);
  auto* h = reinterpret_cast<elf_link_symbol*>(entry);
  if (!is_defined(h))
    return true;
  section_record* s = h->root.u.def.section;
  if (s == nullptr || ofl_is_special_section(s) || marked(s) || s->owner_file == nullptr ||
      (s->owner_file->file_flags & file_dynamic) != 0)
    return true;
  const elf_backend_record* be = elf_backend_of(link->output);
  if (be->be_hide_symbol != nullptr)
    be->be_hide_symbol(link, h, true);
  else
    elf_hide_symbol_default(link, h, true);
  return true;
}

bool is_note(section_record* s) {
  return s->format_private != nullptr && elf_section_data(s)->this_hdr.type == elf::sht_note;
}

// Sweep of one input: what was not reached is excluded.
bool sweep_input(ofl_descriptor* output, link_context* link, ofl_descriptor* input) {
  const elf_backend_record* be = elf_backend_of(output);
  for (section_record* s = input->first_section; s != nullptr; s = s->next_section) {
    // The group section itself is not reached through relocations; it takes over the mark of its
    // first member. Since groups are marked whole, one member is enough to tell.
    if ((s->attributes & sec_group) != 0 && s->format_private != nullptr) {
      section_record* first = elf_section_data(s)->next_in_group;
      if (first != nullptr && marked(first))
        s->state_bits |= sec_state_gc_mark;
    }
    // These sections are kept without having been reached: debugging and linker-made ones, notes,
    // and those with no allocated, loaded or relocated content. They are marked only after the
    // marking has ended, so what they refer to is not kept on their account.
    if ((s->attributes & (sec_debugging | sec_linker_created)) != 0 ||
        (s->attributes & (sec_alloc | sec_load | sec_relocs)) == 0 || is_note(s))
      s->state_bits |= sec_state_gc_mark;
    if (marked(s) || (s->attributes & sec_exclude) != 0)
      continue;
    // Removal means setting the exclude attribute; the section stays in the input's list. The
    // report leaves out empty sections and those already bound for the absolute section.
    s->attributes |= sec_exclude;
    if (link_has(link, link_print_gc_sections) && s->byte_size != 0 && s->output_target != &ofl_abs_section)
      report("Removing unused section '%s' in file '%B'", input, s->section_name);
    // The back end sees the relocations of a removed section, so that it can adjust what it
    // recorded for them. Sections already discarded are not shown to it.
    if (be->be_gc_removed_section_hook != nullptr && (s->attributes & sec_relocs) != 0 && s->reloc_total != 0 &&
        s->output_target != &ofl_abs_section) {
      bool keep = link_has(link, link_keep_memory);
      elf_internal_rela* relocs = elf_read_section_relocs(input, s, nullptr, nullptr, keep);
      if (relocs == nullptr)
        return false;
      bool ok = be->be_gc_removed_section_hook(input, link, s, relocs);
      // The array is freed only if it is this call's own. With memory kept, or when the section's
      // cached copy was returned, it still belongs to the section.
      if (!keep && relocs != elf_section_data(s)->relocs)
        std::free(relocs);
      if (!ok)
        return false;
    }
  }
  return true;
}

}  // namespace

// Turns the named root symbols into sections with the keep attribute, from which step 6 of the
// collection starts marking. The names end with a null pointer. A name that is unknown or not
// defined is skipped without an error.
bool elf_gc_keep_roots(link_context* link) {
  if (link->gc_roots == nullptr)
    return true;
  for (const char* const* name = link->gc_roots; *name != nullptr; ++name) {
    link_symbol* entry = link_table_lookup(link->table, *name, false, false, false);
    if (entry == nullptr || (entry->state != ls_defined && entry->state != ls_def_weak))
      continue;
    section_record* s = entry->u.def.section;
    if (s != nullptr && s != &ofl_abs_section && !ofl_is_special_section(s))
      s->attributes |= sec_keep;
  }
  return true;
}

// Keeps the section of a definition that can be used from outside the output: one a shared object
// refers to, or, when the output is not an executable, one an object defines with visibility other
// than internal (1) or hidden (2). It only sets the keep attribute, so it must run before the
// marking starts.
bool elf_gc_keep_dynamic_refs(link_context* link, elf_link_symbol* h, void*) {
  if (!is_defined(h))
    return true;
  section_record* s = h->root.u.def.section;
  if (s == nullptr || ofl_is_special_section(s))
    return true;
  uint32_t visibility = h->elf_other & 3;
  if (h->ref_by_shared || (!link_has(link, link_executable) && h->def_by_object && visibility != 1 && visibility != 2))
    s->attributes |= sec_keep;
  return true;
}

// Marks a section and all that can be reached from it. The work list and frame cursors live for
// this one call, but the marks stay on the sections, so a later call does not follow them again.
bool elf_gc_reach_section(link_context* link, section_record* section, elf_gc_mark_hook_fn hook) {
  gc_work work{link, hook != nullptr ? hook : elf_gc_mark_hook_default};
  mark_section(work, section);
  return drain(work);
}

// Does the same from the single relocation at the cursor. The section holding the relocation is
// not marked itself.
bool elf_gc_follow_reloc(link_context* link, section_record* section, elf_gc_mark_hook_fn hook,
                         elf_reloc_cursor* cursor) {
  gc_work work{link, hook != nullptr ? hook : elf_gc_mark_hook_default};
  reach_target(work, elf_gc_reloc_target_section(link, section, work.hook, cursor));
  return drain(work);
}

// Records that a slot of a virtual table is used. The array is made or enlarged on demand, with
// one word per slot and one more in front, the flag propagate_vtable uses; v->used points past
// that word.
bool elf_gc_note_vtable_entry(ofl_descriptor* input, section_record*, elf_link_symbol* h, uint32_t offset) {
  elf_vtable_record* v = h->vtable;
  if (v == nullptr) {
    v = static_cast<elf_vtable_record*>(ofl_pool_alloc_zeroed(input, sizeof(elf_vtable_record)));
    if (v == nullptr)
      return false;
    h->vtable = v;
  }
  uint32_t slot = slot_size_of(input);
  if (offset >= v->used_size) {
    // Sizes are computed wide: an entry offset near the top of the address
    // space must not wrap into a small array that the slot then overruns.
    uint64_t size;
    // If the offset lies within the defined table, the array covers the whole table at once and
    // need not grow slot by slot. Otherwise it reaches just past this slot: offset 12 with 4-byte
    // slots gives size 16, which is 4 slots and 5 words.
    if (!is_defined(h) || offset >= h->value_size)
      size = uint64_t{offset} + slot;
    else
      size = h->value_size;
    size = (size + slot - 1) / slot * slot;
    if (size > UINT32_MAX) {
      ofl_set_error(fault_bad_argument);
      return false;
    }
    uint64_t words = size / slot + 1;
    // Reallocation needs the address that was allocated, one word before the slots.
    uint32_t* base = v->used != nullptr ? v->used - 1 : nullptr;
    uint64_t old_words = base != nullptr ? v->used_size / slot + 1 : 0;
    auto* grown = static_cast<uint32_t*>(ofl_realloc_host_array(base, words, sizeof(uint32_t)));
    if (grown == nullptr)
      return false;
    // Only the added words are cleared, so recorded use survives. On the first allocation
    // old_words is 0, which clears the flag word too. The subtraction cannot go below zero,
    // because this branch runs only when the new size exceeds the old one.
    std::memset(grown + old_words, 0, (words - old_words) * sizeof(uint32_t));
    v->used = grown + 1;
    v->used_size = static_cast<uint32_t>(size);
  }
  v->used[offset / slot] = 1;
  return true;
}

// Records the parent of the table defined at the given place. The child is found by searching this
// input's symbol links for a definition with exactly this section and value; if there is none, the
// link gets an error.
bool elf_gc_note_vtable_parent(ofl_descriptor* input, section_record* section, elf_link_symbol* parent,
                               uint32_t offset) {
  elf_file_data* data = elf_data(input);
  elf_section_header* symtab = &data->symtab_hdr;
  uint32_t total = symtab->entsize != 0 ? symtab->size / symtab->entsize : 0;
  // The header's info field gives the number of local symbols, and the links cover only the
  // globals after them: 20 symbols with info 12 leave 8 to search. Limiting it to the total keeps
  // the subtraction from wrapping.
  uint32_t locals = symtab->info < total ? symtab->info : total;
  elf_link_symbol* child = nullptr;
  for (uint32_t i = 0; data->symbol_links != nullptr && i < total - locals; ++i) {
    elf_link_symbol* h = data->symbol_links[i];
    if (h != nullptr && is_defined(h) && h->root.u.def.section == section && h->root.u.def.value == offset) {
      child = h;
      break;
    }
  }
  if (child == nullptr) {
    report("%B: %A+%lu: No symbol found for INHERIT", input, section, static_cast<unsigned long>(offset));
    ofl_set_error(fault_not_allowed);
    return false;
  }
  if (child->vtable == nullptr) {
    child->vtable = static_cast<elf_vtable_record*>(ofl_pool_alloc_zeroed(input, sizeof(elf_vtable_record)));
    if (child->vtable == nullptr)
      return false;
  }
  // A missing parent is stored as a marker and not as null. Null means no record was seen, while
  // the marker says the table is a root, whose unused slots can still be cleared.
  child->vtable->parent = parent != nullptr ? parent : elf_vtable_no_parent();
  return true;
}

// Runs the collection. The steps build on one another: relocations of unused slots are cleared and
// roots chosen before marking, the sweep needs complete marks, and symbols are hidden after it. A
// back end that cannot collect, or a link without an ELF table, gives a warning and success, with
// nothing removed.
bool elf_collect_unused_sections(ofl_descriptor* output, link_context* link) {
  const elf_backend_record* be = elf_backend_of(output);
  elf_link_table* table = elf_link_table_of(link);
  if ((be->be_flags[2] & elf::be2_can_gc) == 0 || table == nullptr) {
    report("Warning: gc-sections option ignored");
    return true;
  }
  // 2. Roots.
  if (!(be->be_gc_keep != nullptr ? be->be_gc_keep(link) : elf_gc_keep_roots(link)))
    return false;
  // 3. Exception frames: each code section learns its FDEs, which then
  // live exactly as long as the code.
  elf_eh_frame_begin_parsing(link);
  for (ofl_descriptor* d = link->first_input; d != nullptr; d = d->next_link_input) {
    if (!is_elf_input(d) || (d->file_flags & file_dynamic) != 0)
      continue;
    section_record* frames = ofl_section_by_name(d, ".eh_frame");
    if (frames == nullptr || frames->byte_size == 0)
      continue;
    elf_reloc_cursor cursor{};
    if (!elf_cursor_init_for_section(&cursor, link, frames))
      continue;  // unparsed: the section keeps everything its relocations name
    elf_eh_frame_scan(d, link, frames, &cursor);
    elf_cursor_release(&cursor, frames);
  }
  elf_eh_frame_end_parsing(link);

  // 4. Virtual tables: slots nobody uses keep nothing alive.
  link_table_walk(link->table, elf_gc_propagate_vtable_use, nullptr);
  // A separate walk, started only when the use of all tables has been propagated. Its state
  // carries a read failure back out.
  vtable_walk smash{true, link};
  link_table_walk(link->table, elf_gc_smash_unused_vtable_relocs, &smash);
  if (!smash.ok)
    return false;
  // 5. Definitions that shared objects (or a shared output) may use.
  if (table->dynamic_sections_made)
    link_table_walk(link->table, keep_dynamic_step, link);
  // 6. Everything the kept sections reach.
  elf_gc_mark_hook_fn hook = mark_hook_of(output);
  for (ofl_descriptor* d = link->first_input; d != nullptr; d = d->next_link_input) {
    if (!is_elf_input(d))
      continue;
    // Kept sections are the starting points. One already marked was reached from an earlier root
    // and is skipped, and so is one already excluded.
    for (section_record* s = d->first_section; s != nullptr; s = s->next_section)
      if ((s->attributes & sec_keep) != 0 && (s->attributes & sec_exclude) == 0 && !marked(s) &&
          !elf_gc_reach_section(link, s, hook))
        return false;
  }
  // 7. The back end's own rule (unwind tables follow their code).
  if (be->be_gc_second_mark_hook != nullptr && !be->be_gc_second_mark_hook(link, hook))
    return false;
  // 8. Sweep. A shared object's sections never reach the output, so they
  // are not the collection's to remove (nor to report as removed).
  for (ofl_descriptor* d = link->first_input; d != nullptr; d = d->next_link_input)
    if (is_elf_input(d) && (d->file_flags & file_dynamic) == 0 && !sweep_input(output, link, d))
      return false;
  // 9. Symbols of removed sections leave the dynamic table.
  link_table_walk(link->table, elf_gc_hide_swept_symbol, link);
  // 10.
  uint32_t section_count = 0;
  // Hidden symbols leave gaps in the dynamic numbering, so the remaining ones get new indexes. The
  // section count is an output of the call that is not needed here.
  elf_renumber_dynamic_symbols(output, link, &section_count);
  return true;
}

// Trims stab and frame entries whose code was dropped, and answers whether anything changed. If a
// cursor cannot be set up it stops early with what had changed so far. The output may be null, in
// which case no back-end hook runs.
bool elf_unwind_stab_discard(ofl_descriptor* output, link_context* link) {
  if (link_has(link, link_traditional) || elf_link_table_of(link) == nullptr)
    return false;
  auto discard_hook = output != nullptr ? elf_backend_of(output)->be_discard_hook : nullptr;
  bool changed = false;
  bool relocatable = link_is_relocatable(link);
  elf_eh_frame_begin_parsing(link);
  for (ofl_descriptor* input = link->first_input; input != nullptr; input = input->next_link_input) {
    if (!is_elf_input(input) || (input->file_flags & file_dynamic) != 0)
      continue;
    // Relocatable output skips the frames. An input with neither usable frames nor usable stabs is
    // still visited when the back end has a discard hook.
    section_record* frames = relocatable ? nullptr : ofl_section_by_name(input, ".eh_frame");
    if (frames != nullptr && (frames->byte_size == 0 || elf_section_is_discarded(frames)))
      frames = nullptr;
    section_record* stab = ofl_section_by_name(input, ".stab");
    if (stab != nullptr && (stab->byte_size == 0 || elf_section_is_discarded(stab) || stab->format_private == nullptr ||
                            elf_section_data(stab)->data_kind != section_data_stabs))
      stab = nullptr;
    if (frames == nullptr && stab == nullptr && discard_hook == nullptr)
      continue;
    // One cursor serves the whole input: it is set up once, and the relocations of the stab
    // section and then of the frames are read into it in turn.
    elf_reloc_cursor cursor{};
    if (!elf_cursor_init(&cursor, link, input)) {
      // Parsing was begun before the loop, so each early return below has to end it, after
      // releasing the cursor if that was set up.
      elf_eh_frame_end_parsing(link);
      return changed;
    }
    if (stab != nullptr && (stab->attributes & sec_relocs) != 0 && stab->reloc_total != 0) {
      if (!elf_cursor_read_relocs(&cursor, link, input, stab)) {
        elf_cursor_release(&cursor, stab);
        elf_eh_frame_end_parsing(link);
        return changed;
      }
      // The deletion test is handed this cursor as its data and works from its current position,
      // so it is set to the first relocation before the entries are visited.
      cursor.current = cursor.start;
      if (stabs_discard_entries(input, stab, elf_section_data(stab)->section_specific, elf_reloc_target_deleted,
                                &cursor))
        changed = true;
      // Gives back only the stab relocations, to make room for those of the frames; the rest of
      // the cursor is still in use.
      elf_cursor_release_relocs(&cursor);
    }
    // The frames of code the link removed go; equal CIEs merge.
    if (frames != nullptr) {
      if (!elf_cursor_read_relocs(&cursor, link, input, frames)) {
        elf_cursor_release(&cursor, frames);
        elf_eh_frame_end_parsing(link);
        return changed;
      }
      // The scan parses the frames and uses the cursor itself, so the position is reset before the
      // entries of deleted code are looked for.
      elf_eh_frame_scan(input, link, frames, &cursor);
      cursor.current = cursor.start;
      if (elf_eh_frame_drop_unused(input, link, frames, elf_reloc_target_deleted, &cursor))
        changed = true;
    }
    if (discard_hook != nullptr && discard_hook(input, &cursor, link))
      changed = true;
    elf_cursor_release(&cursor, frames != nullptr ? frames : stab);
  }
  elf_eh_frame_end_parsing(link);
  // A header with no frames to describe goes.
  if (link_has(link, link_eh_frame_hdr) && !relocatable) {
    eh_frame_state* st = elf_eh_frame_state_of(link);
    // The pointer is saved because the check can clear hdr_section; a header present before and
    // gone after counts as a change.
    section_record* hdr = st != nullptr ? st->hdr_section : nullptr;
    elf_eh_frame_hdr_check(link);
    if (hdr != nullptr && st->hdr_section == nullptr)
      changed = true;
  }
  return changed;
}

// Frees the slot-use arrays. Since a child may share its parent's array, the addresses are first
// gathered in a set, which holds a shared one once, and freed after the walk. The address stored
// is one word before the slots, where the allocation begins.
void elf_gc_vtables_free(link_table* table) {
  std::set<uint32_t*> arrays;
  link_table_walk(
      table,
      [](link_symbol* entry, void* data) {
        auto* h = reinterpret_cast<elf_link_symbol*>(entry);
        if (h->vtable != nullptr && h->vtable->used != nullptr)
          static_cast<std::set<uint32_t*>*>(data)->insert(h->vtable->used - 1);
        return true;
      },
      &arrays);
  for (uint32_t* base : arrays) std::free(base);
}
