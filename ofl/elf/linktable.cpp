// The ELF link table, its entries and the small shared link operations.
#include "ofl/elf/eh_frame.h"
#include "ofl/elf/linktable.h"

#include <cstdlib>
#include <cstring>

#include "ofl/descriptor.h"
#include "ofl/elf/elf.h"
#include "ofl/elf/strpool.h"
#include "ofl/errors.h"
#include "ofl/merge.h"
#include "ofl/stabs_merge.h"
#include "ofl/elf/gc.h"
#include "ofl/sections.h"
#include "ofl/support.h"
#include "ofl/targets.h"

namespace {

// Builds and frees the symbol table of an ELF link and answers the questions its linking steps
// share about a symbol. Entries copy their starting GOT and PLT use from the table, so those
// values must stand before the first entry is made. A dynsym_index of -1 means outside the dynamic
// symbol table; global and local dynamic symbols draw on one counter, dynsym_total, and one string
// pool, created when first needed. got_use begins as a reference count where the back end counts
// references, and elf_gc_finalize_got_offsets later overwrites it with a GOT offset. Most routines
// reach the table through elf_link_table_of and handle a null result, which means the link is not
// an ELF one.
bool counts_references(const ofl_descriptor* descriptor) {
  return descriptor != nullptr && elf_is_elf_descriptor(descriptor) && descriptor->target->back_end_data != nullptr &&
         (elf_backend_of(descriptor)->be_flags[2] & elf::be2_can_refcount) != 0;
}

// The cast holds only while the string hash table sits at the very start of link_table, and
// link_table at the start of elf_link_table.
elf_link_table* elf_table(string_hash_table* table) { return reinterpret_cast<elf_link_table*>(table); }

// With a dynamic list in force, a symbol the list did not mark dynamic binds inside the output,
// just as under a fully symbolic link.
bool binds_symbolically(const link_context* link, const elf_link_symbol* symbol) {
  return link_has(link, link_symbolic) || (link->dynamic_list != nullptr && !symbol->made_dynamic);
}

// The back end of the descriptor that owns the dynamic sections may widen the set of function
// types. Without such an owner or hook, only type 2 counts.
bool is_function_type(link_context* link, uint32_t type) {
  elf_link_table* table = elf_link_table_of(link);
  if (table == nullptr || table->dynamic_owner == nullptr || !elf_is_elf_descriptor(table->dynamic_owner))
    return type == 2;
  const elf_backend_record* back_end = elf_backend_of(table->dynamic_owner);
  return back_end->be_is_function_type != nullptr ? back_end->be_is_function_type(type) : type == 2;
}

}  // namespace

bool elf_link_table_init(elf_link_table* table, ofl_descriptor* descriptor, string_hash_entry_maker maker,
                         uint32_t entry_size, uint32_t owner_id) {
  memset(table, 0, sizeof *table);
  // Zero is a count with no references yet, while -1 means that nothing is counted. Entries copy
  // this value, and elf_copy_indirect_default compares against it to see whether a symbol has
  // gathered any use.
  int32_t initial = counts_references(descriptor) ? 0 : -1;
  table->got_initial = initial;
  table->plt_initial = initial;
  table->got_none = -1;
  table->plt_none = -1;
  // Index 0 of an ELF dynamic symbol table is the reserved null symbol, so the first index handed
  // out is 1.
  table->dynsym_total = 1;
  if (!link_generic_table_init(&table->root, descriptor, maker, entry_size))
    return false;
  // elf_link_table_of recognises the table by this kind, and elf_link_table_free uses it to decide
  // whether there is ELF state to release.
  table->root.kind = link_table_elf;
  table->table_owner_id = owner_id;
  return true;
}

// The result points at the root member, which is also the start of the allocation, so
// elf_link_table_free can pass the same pointer to free.
link_table* elf_link_table_create(ofl_descriptor* descriptor) {
  auto table = static_cast<elf_link_table*>(ofl_alloc_host_zeroed(sizeof(elf_link_table)));
  if (table == nullptr)
    return nullptr;
  if (!elf_link_table_init(table, descriptor, elf_link_table_entry_new, sizeof(elf_link_symbol), elf_owner_generic)) {
    free(table);
    return nullptr;
  }
  return &table->root;
}

void elf_link_table_free(link_table* table) {
  if (table == nullptr)
    return;
  // The ELF state is released before the hash table, because elf_gc_vtables_free still takes the
  // table as its argument. A table of another kind has only its hash table and its own memory
  // released.
  if (table->kind == link_table_elf) {
    auto elf = reinterpret_cast<elf_link_table*>(table);
    if (elf->dynamic_strings != nullptr)
      elf_string_pool_free(elf->dynamic_strings);
    merge_groups_free(elf->merge_state);
    elf->merge_state = nullptr;
    elf_eh_frame_state_free(elf->eh_frame_state);
    elf->eh_frame_state = nullptr;
    stabs_state_free(elf->stabs_state);
    elf->stabs_state = nullptr;
    elf_gc_vtables_free(table);
  }
  string_hash_release(&table->table);
  free(table);
}

// Makes or initialises an entry. A caller with a larger entry type passes its own memory, and only
// the elf_link_symbol part at its front is set here; a null entry is allocated from the table.
string_hash_entry* elf_link_table_entry_new(string_hash_entry* entry, string_hash_table* table, const char* name) {
  if (entry == nullptr) {
    entry = static_cast<string_hash_entry*>(string_hash_alloc(table, sizeof(elf_link_symbol)));
    if (entry == nullptr)
      return nullptr;
  }
  entry = link_hash_make_entry(entry, table, name);
  if (entry == nullptr)
    return nullptr;
  auto symbol = reinterpret_cast<elf_link_symbol*>(entry);
  // The generic maker has already filled the root, so it is saved across the clearing of the whole
  // entry. Without this the name and hash links would be lost.
  auto root = symbol->root;
  memset(symbol, 0, sizeof *symbol);
  symbol->root = root;
  symbol->symtab_index = -1;
  symbol->dynsym_index = -1;
  // Taken from the table rather than set to a constant, so that symbols start at 0 or -1 to match
  // whether the back end counts references.
  symbol->got_use = elf_table(table)->got_initial;
  symbol->plt_use = elf_table(table)->plt_initial;
  symbol->from_non_elf = true;
  return entry;
}

void elf_hide_symbol_default(link_context* link, elf_link_symbol* symbol, bool make_local) {
  elf_link_table* table = elf_link_table_of(link);
  // A symbol of type 10 keeps its PLT use even when hidden; other types give up their PLT entry.
  if (symbol->elf_type != 10) {
    symbol->plt_use = table != nullptr ? table->plt_none : -1;
    symbol->wants_plt = false;
  }
  if (make_local) {
    symbol->made_local = true;
    // Testing the index first means the name's reference in the string pool is dropped once, even
    // if the symbol is hidden again. dynsym_total is not lowered, so the numbering keeps a gap
    // here.
    if (symbol->dynsym_index != -1) {
      symbol->dynsym_index = -1;
      if (table != nullptr && table->dynamic_strings != nullptr)
        elf_string_pool_unref(table->dynamic_strings, symbol->dynstr_offset);
    }
  }
}

// Folds what is known of one symbol into another. The reference flags are merged whatever the
// state of the source, but use counts and the dynamic index move only when the source is really an
// indirect symbol.
void elf_copy_indirect_default(link_context* link, elf_link_symbol* direct, elf_link_symbol* indirect) {
  direct->ref_by_shared |= indirect->ref_by_shared;
  direct->ref_by_object |= indirect->ref_by_object;
  direct->strong_ref_by_object |= indirect->strong_ref_by_object;
  direct->other_reloc_ref |= indirect->other_reloc_ref;
  direct->wants_plt |= indirect->wants_plt;
  direct->address_compared |= indirect->address_compared;
  if (indirect->root.state != ls_indirect)
    return;
  elf_link_table* table = elf_link_table_of(link);
  int32_t got_initial = table != nullptr ? table->got_initial : -1;
  int32_t plt_initial = table != nullptr ? table->plt_initial : -1;
  // Only use beyond the starting value is moved. With a start of 0, counts of 2 and 3 become 5 and
  // 0. With a start of -1, a direct count of -1 is first raised to 0, so that adding 2 gives 2 and
  // not 1.
  if (indirect->got_use > got_initial) {
    if (direct->got_use < 0)
      direct->got_use = 0;
    direct->got_use += indirect->got_use;
    indirect->got_use = got_initial;
  }
  if (indirect->plt_use > plt_initial) {
    if (direct->plt_use < 0)
      direct->plt_use = 0;
    direct->plt_use += indirect->plt_use;
    indirect->plt_use = plt_initial;
  }
  if (indirect->dynsym_index != -1) {
    // The direct symbol takes over the index and name of the indirect one, so its own name
    // reference is released first. The reference that comes along is moved and not copied, which
    // is why nothing is added to the pool.
    if (direct->dynsym_index != -1 && table != nullptr && table->dynamic_strings != nullptr)
      elf_string_pool_unref(table->dynamic_strings, direct->dynstr_offset);
    direct->dynsym_index = indirect->dynsym_index;
    direct->dynstr_offset = indirect->dynstr_offset;
    indirect->dynsym_index = -1;
    indirect->dynstr_offset = 0;
  }
}

void elf_copy_link_symbol_type(ofl_descriptor*, link_symbol* to, link_symbol* from) {
  reinterpret_cast<elf_link_symbol*>(to)->elf_type = reinterpret_cast<elf_link_symbol*>(from)->elf_type;
}

// Tells whether references to the symbol are settled within the output. The tests run from the
// strongest reason to the weakest, and a null symbol, standing for a local one, is local.
bool elf_binds_locally(const elf_link_symbol* symbol, link_context* link, bool protected_is_local) {
  if (symbol == nullptr)
    return true;
  uint8_t visibility = elf_visibility(symbol);
  if (visibility == vis_internal || visibility == vis_hidden)
    return true;
  // A defined symbol that neither kind of input defined is a common symbol
  // that became a definition: it goes on like an object's definition.
  bool common_become_definition = symbol->root.state == ls_defined && !symbol->def_by_object && !symbol->def_by_shared;
  if (!common_become_definition && !symbol->def_by_object)
    return false;
  // A symbol defined here but absent from the dynamic table cannot be replaced by another module's
  // definition.
  if (symbol->made_local || symbol->dynsym_index == -1)
    return true;
  if (link_has(link, link_executable) || binds_symbolically(link, symbol))
    return true;
  if (visibility == vis_default)
    return false;
  if (elf_link_table_of(link) == nullptr)
    return true;
  // Internal, hidden and default visibility have all returned by now, so the symbol is protected.
  // Protected data is local, while for a protected function the caller decides, since function
  // addresses may have to compare equal across modules.
  if (!is_function_type(link, symbol->elf_type))
    return true;
  return protected_is_local;
}

bool elf_symbol_is_dynamic(const elf_link_symbol* symbol, link_context* link, bool ignore_protected) {
  if (symbol == nullptr)
    return false;
  // Follows indirect and warning entries to the real symbol. The step count is bounded by the
  // number of table entries, so a chain that loops back on itself still ends.
  for (uint32_t steps = 0; (symbol->root.state == ls_indirect || symbol->root.state == ls_warning) &&
                           symbol->root.u.indirect.target != nullptr && steps <= link->table->table.entry_count;
       ++steps)
    symbol = reinterpret_cast<const elf_link_symbol*>(symbol->root.u.indirect.target);
  if (symbol->dynsym_index == -1 || symbol->made_local)
    return false;
  bool stays_local = link_has(link, link_executable) || binds_symbolically(link, symbol);
  switch (elf_visibility(symbol)) {
    case vis_internal:
    case vis_hidden:
      return false;
    case vis_protected:
      if (elf_link_table_of(link) == nullptr)
        return false;
      // A protected symbol stays local unless the caller asked to ignore protection and the symbol
      // is a function.
      if (!ignore_protected || !is_function_type(link, symbol->elf_type))
        stays_local = true;
      break;
    default:
      break;
  }
  // A symbol with a dynamic index and no definition in an object file must be resolved at run
  // time, whatever the binding options say.
  if (!symbol->def_by_object)
    return true;
  return !stays_local;
}

void elf_merge_visibility(ofl_descriptor* input, elf_link_symbol* symbol, const elf_internal_symbol* input_symbol,
                          bool definition, bool input_is_shared) {
  // The back end's hook runs before the shared-input test, so it also sees symbols from shared
  // objects, whose visibility is otherwise ignored.
  if (elf_is_elf_descriptor(input) && input->target->back_end_data != nullptr) {
    const elf_backend_record* back_end = elf_backend_of(input);
    if (back_end->be_visibility_merge_hook != nullptr)
      back_end->be_visibility_merge_hook(symbol, input_symbol, definition, input_is_shared);
  }
  if (input_is_shared)
    return;
  uint8_t incoming = input_symbol->other & 3;
  // Definitions from an input, or from an archive, marked keep_local are treated as hidden.
  // Internal is left alone because it is already stricter.
  if (definition && (input->keep_local || (input->owning_archive != nullptr && input->owning_archive->keep_local)) &&
      incoming != vis_internal)
    incoming = vis_hidden;
  if (incoming != vis_default) {
    uint8_t current = elf_visibility(symbol);
    // Among the non-default values the lower number is the stricter, and default gives way to any
    // of them. Protected (3) meeting hidden (2) gives 2, internal (1) meeting hidden stays 1, and
    // default (0) meeting protected gives 3.
    uint8_t merged = current == vis_default || incoming < current ? incoming : current;
    // Only the low two bits hold the visibility; the rest of elf_other is kept.
    symbol->elf_other = static_cast<uint8_t>((symbol->elf_other & ~3) | merged);
  }
}

void elf_link_mark_dynamic_symbol(link_context* link, elf_link_symbol* symbol,
                                  const elf_internal_symbol* input_symbol) {
  if (symbol->made_dynamic || link_is_relocatable(link))
    return;
  // Either the type already recorded or the type of the incoming symbol is enough. The incoming
  // symbol may be null.
  if (link_has(link, link_export_data) &&
      (symbol->elf_type == 1 || (input_symbol != nullptr && (input_symbol->info & 0xf) == 1))) {
    symbol->made_dynamic = true;
    return;
  }
  // The list is matched by name only while the entry is still new, so a symbol already given a
  // state is not matched again.
  if (link->dynamic_list != nullptr && symbol->root.state == ls_new && link->dynamic_list->match != nullptr &&
      link->dynamic_list->match(link->dynamic_list, nullptr, symbol->root.header.key) != nullptr)
    symbol->made_dynamic = true;
}

// True does not promise an index: a defined hidden or internal symbol is made local and normally
// returns with dynsym_index still -1. Callers that need an index must look at the field.
bool elf_link_assign_dynamic_index(link_context* link, elf_link_symbol* symbol) {
  if (symbol->dynsym_index != -1)
    return true;
  elf_link_table* table = elf_link_table_of(link);
  if (table == nullptr)
    return false;
  uint8_t visibility = elf_visibility(symbol);
  // An undefined symbol is let through in spite of its visibility, as there is no definition here
  // to bind it to.
  if ((visibility == vis_internal || visibility == vis_hidden) && symbol->root.state != ls_undefined &&
      symbol->root.state != ls_undef_weak) {
    symbol->made_local = true;
    if (!table->relocatable_executable)
      return true;
  }
  symbol->dynsym_index = static_cast<int32_t>(table->dynsym_total++);
  if (table->dynamic_strings == nullptr) {
    table->dynamic_strings = elf_string_pool_new();
    if (table->dynamic_strings == nullptr)
      return false;
  }
  const char* name = symbol->root.header.key;
  const char* at = strchr(name, '@');
  uint32_t index;
  if (at != nullptr) {
    // The version never goes into .dynstr by this path: the text before the
    // separator is added (copied; the name itself is never written to).
    size_t length = static_cast<size_t>(at - name);
    auto text = static_cast<char*>(ofl_alloc_host(length + 1));
    if (text == nullptr)
      return false;
    memcpy(text, name, length);
    text[length] = '\0';
    // The temporary buffer is freed on the next line, so the pool is asked to copy it, unlike the
    // table's own key below. A name such as foo@@V1 is cut at the first separator and entered as
    // foo.
    index = elf_string_pool_add(table->dynamic_strings, text, true);
    free(text);
  } else {
    index = elf_string_pool_add(table->dynamic_strings, name, false);
  }
  if (index == elf_string_pool_failed)
    return false;
  symbol->dynstr_offset = index;
  return true;
}

bool elf_symbol_enters_hash(elf_link_symbol* symbol) {
  if (symbol->made_local || symbol->root.state == ls_undefined || symbol->root.state == ls_undef_weak)
    return false;
  // A definition whose section has no place in the output has no address to offer, so it stays out
  // of the hash table.
  if ((symbol->root.state == ls_defined || symbol->root.state == ls_def_weak) &&
      (symbol->root.u.def.section == nullptr || symbol->root.u.def.section->output_target == nullptr))
    return false;
  return true;
}

section_record* elf_tls_segment_setup(ofl_descriptor* output, link_context* link) {
  section_record* tls = output->first_section;
  while (tls != nullptr && (tls->attributes & sec_thread_local) == 0) tls = tls->next_section;
  if (tls != nullptr) {
    // The first thread-local section takes the greatest alignment of the unbroken run that starts
    // with it, since the segment begins there. Alignments of 2, 4 and 3 (as powers of two) give 4.
    // The run ends at the first section that is not thread-local.
    uint32_t align = tls->align_log2;
    for (section_record* next = tls->next_section; next != nullptr && (next->attributes & sec_thread_local) != 0;
         next = next->next_section) {
      if (next->align_log2 > align)
        align = next->align_log2;
    }
    tls->align_log2 = align;
  }
  if (elf_link_table* table = elf_link_table_of(link))
    table->tls_section = tls;
  return tls;
}

bool elf_place_in_dynbss(elf_link_symbol* symbol, section_record* dynbss) {
  section_record* defining = symbol->root.u.def.section;
  uint32_t value = symbol->root.u.def.value;
  // The original alignment of the symbol is not recorded, so it is inferred: the section's
  // alignment is the upper limit, lowered until the symbol's offset is a multiple of it. In a
  // section aligned to 16, offset 0x14 gives a power of 2, or 4 bytes.
  uint32_t power = defining != nullptr ? defining->align_log2 : 0;
  if (power > 31)
    power = 31;
  while (power > 0 && (value & ((1u << power) - 1)) != 0) --power;
  if (dynbss->align_log2 < power)
    dynbss->align_log2 = power;
  // The sum is done in 64 bits so that rounding up cannot wrap. A size of 10 with a power of 2
  // becomes 12, which is then the symbol's new offset.
  uint64_t aligned = (static_cast<uint64_t>(dynbss->byte_size) + (1ull << power) - 1) & ~((1ull << power) - 1);
  dynbss->byte_size = aligned > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(aligned);
  symbol->root.u.def.section = dynbss;
  symbol->root.u.def.value = dynbss->byte_size;
  dynbss->byte_size += symbol->value_size;
  return true;
}

bool elf_is_common_definition(elf_internal_symbol* symbol) { return symbol->shndx == elf_common_index; }

uint32_t elf_common_section_index(section_record*) { return elf_common_index; }

section_record* elf_common_section(section_record*) { return &ofl_com_section; }

bool elf_same_target_compatible(ofl_descriptor* input, ofl_descriptor* output) {
  return input->target == output->target;
}

bool elf_backend_target_compatible(ofl_descriptor* input, ofl_descriptor* output) {
  if (input->target == output->target)
    return true;
  if (!elf_is_elf_descriptor(input) || !elf_is_elf_descriptor(output) || input->target->back_end_data == nullptr ||
      output->target->back_end_data == nullptr)
    return false;
  const elf_backend_record* in = elf_backend_of(input);
  const elf_backend_record* out = elf_backend_of(output);
  // Two different targets are compatible when they share the architecture and the very same
  // compatibility hook, compared by address.
  return in->be_arch == out->be_arch && in->be_target_compatible == out->be_target_compatible;
}

// --- local dynamic symbols, GOT offsets, link lists ----------------------------

int elf_link_add_local_dynamic_symbol(link_context* link, ofl_descriptor* input, uint32_t index) {
  elf_link_table* table = elf_link_table_of(link);
  if (table == nullptr)
    return 0;
  // A symbol is identified by its input and its index there, and adding it twice succeeds without
  // a second entry.
  for (elf_local_dynamic_entry* e = table->local_dynamic_list; e != nullptr; e = e->next)
    if (e->input == input && e->input_index == static_cast<int32_t>(index))
      return 1;
  auto entry = static_cast<elf_local_dynamic_entry*>(ofl_pool_alloc_zeroed(input, sizeof(elf_local_dynamic_entry)));
  if (entry == nullptr)
    return 0;
  elf_file_data* data = elf_data(input);
  if (ofl_elf_get_elf_syms(input, &data->symtab_hdr, 1, index, &entry->symbol, nullptr, nullptr) == nullptr) {
    ofl_pool_release(input, entry);
    return 0;
  }
  uint32_t shndx = entry->symbol.shndx;
  // Index 0 is undefined and those from shn_loreserve up are special, so neither names a real
  // section to check. A real section that was dropped, or sent to the absolute section, gives 2.
  if (shndx != 0 && shndx < elf::shn_loreserve) {
    section_record* s = elf_section_at_index(input, shndx);
    if (s == nullptr || s->output_target == &ofl_abs_section) {
      ofl_pool_release(input, entry);
      return 2;
    }
  }
  if (table->dynamic_strings == nullptr && (table->dynamic_strings = elf_string_pool_new()) == nullptr) {
    ofl_pool_release(input, entry);
    return 0;
  }
  const char* name = elf_string_at_offset(input, data->symtab_hdr.link, entry->symbol.name);
  uint32_t string = name != nullptr ? elf_string_pool_add(table->dynamic_strings, name, false) : elf_string_pool_failed;
  if (string == elf_string_pool_failed) {
    ofl_pool_release(input, entry);
    return 0;
  }
  // From here on the name field holds an offset into the dynamic strings and no longer one into
  // the input's string table.
  entry->symbol.name = string;
  entry->input = input;
  entry->input_index = static_cast<int32_t>(index);
  entry->dynamic_index = -1;
  entry->next = table->local_dynamic_list;
  table->local_dynamic_list = entry;
  // Only a slot is counted here; the entry's index stays -1 until the dynamic symbols are
  // renumbered.
  ++table->dynsym_total;
  entry->symbol.info = entry->symbol.info & 0xf;  // local binding, type kept
  return 1;
}

int32_t elf_local_dynamic_index_lookup(link_context* link, ofl_descriptor* input, uint32_t index) {
  elf_link_table* table = elf_link_table_of(link);
  if (table == nullptr)
    return -1;
  // The result is also -1 for an entry that exists but has not been renumbered yet.
  for (elf_local_dynamic_entry* e = table->local_dynamic_list; e != nullptr; e = e->next)
    if (e->input == input && e->input_index == static_cast<int32_t>(index))
      return e->dynamic_index;
  return -1;
}

uint32_t elf_got_entry_size(ofl_descriptor* descriptor) { return elf_sizes_of(descriptor)->arch_size / 8; }

namespace {
struct got_walk {
  uint32_t offset;
  uint32_t entry_size;
};
bool assign_got_offset(link_symbol* entry, void* data) {
  auto walk = static_cast<got_walk*>(data);
  while (entry->state == ls_warning) entry = entry->u.indirect.target;
  auto symbol = reinterpret_cast<elf_link_symbol*>(entry);
  // The same field changes meaning here from count to offset, and -1 now means no GOT entry.
  if (symbol->got_use > 0) {
    symbol->got_use = static_cast<int32_t>(walk->offset);
    walk->offset += walk->entry_size;
  } else {
    symbol->got_use = -1;
  }
  return true;
}
}  // namespace

// Turns GOT reference counts into offsets, first for the local symbols of each input and then for
// the global ones. It must run after counting is finished and only once, because a second run
// would read the offsets as counts.
bool elf_gc_finalize_got_offsets(ofl_descriptor* output, link_context* link) {
  OFL_ASSERT(output == link->output);
  elf_link_table* table = elf_link_table_of(link);
  if (table == nullptr)
    return false;
  const elf_backend_record* back_end = elf_backend_of(output);
  auto entry_size = [&](ofl_descriptor* descriptor) {
    return back_end->be_address_size_bytes != nullptr ? back_end->be_address_size_bytes(descriptor)
                                                      : elf_got_entry_size(descriptor);
  };
  // Offsets start at 0 when the flag is set, otherwise just past the GOT header.
  got_walk walk{(back_end->be_flags[1] & 0x01) != 0 ? 0 : back_end->be_got_header_size, entry_size(output)};
  for (ofl_descriptor* input = link->first_input; input != nullptr; input = input->next_link_input) {
    if (!elf_is_elf_descriptor(input) || input->kind != kind_object)
      continue;
    elf_file_data* data = elf_data(input);
    auto counts = static_cast<int32_t*>(data->local_got_data);
    if (counts == nullptr)
      continue;
    uint32_t locals = data->symtab_hdr.info;
    for (uint32_t i = 0; i < locals; ++i) {
      // With 4-byte entries and a start of 12, local counts of 2, 0 and 1 become 12, -1 and 16,
      // and the next free offset is 20. The number of references does not matter, as one symbol
      // has one entry.
      if (counts[i] > 0) {
        counts[i] = static_cast<int32_t>(walk.offset);
        walk.offset += entry_size(output);
      } else {
        counts[i] = -1;
      }
    }
  }
  link_table_walk(link->table, assign_got_offset, &walk);
  return true;
}

elf_needed_entry* elf_get_needed_list(link_context* link) {
  elf_link_table* table = elf_link_table_of(link);
  return table != nullptr ? table->needed_list : nullptr;
}

elf_needed_entry* elf_get_runpath_list(link_context* link) {
  elf_link_table* table = elf_link_table_of(link);
  return table != nullptr ? table->runpath_list : nullptr;
}
