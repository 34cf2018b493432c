// The dynamic sections of an ELF link and the bookkeeping around them:
// making them in the dynamic owner, appending ".dynamic" tags, DT_NEEDED
// names, the dynamic relocation sections of input sections, and the final
// numbering of dynamic symbols.
#include "ofl/elf/dynamic.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "ofl/descriptor.h"
#include "ofl/elf/final_link.h"
#include "ofl/elf/strpool.h"
#include "ofl/errors.h"
#include "ofl/sections.h"
#include "ofl/support.h"
#include "ofl/symbols.h"

namespace {

// Makes the linker-created sections of a dynamic link and records them in the ELF link table for
// the later sizing steps. The first input that needs them becomes the dynamic owner, and tags are
// then written to the ".dynamic" found in that owner, so its sections must exist before a tag is
// appended. String values in those tags are indexes into the table's string pool, not yet offsets.
// Relocation sections of inputs are found by name and cached per input section. The renumbering
// comes last and replaces the provisional index of each dynamic symbol, where -1 marks a symbol
// that is not dynamic.
void report(const char* format, auto... args) { ofl_current_error_reporter()(ofl_msg(format), args...); }

// The cast relies on the generic symbol being the first member of the ELF one, and on the entry
// coming from an ELF link table.
elf_link_symbol* as_elf(link_symbol* entry) { return reinterpret_cast<elf_link_symbol*>(entry); }

// Back-end flag bits of the dynamic sections (be_flags[1] and [2]).
constexpr uint8_t be1_want_got_plt = 0x01, be1_plt_readonly = 0x02, be1_want_plt_sym = 0x04, be1_plt_not_loaded = 0x08;

// Has no sec_alloc: dyn_reloc_section adds it, with sec_load, when the section being relocated is
// itself allocated.
constexpr uint32_t dyn_reloc_attributes = sec_has_contents | sec_readonly | sec_in_memory | sec_linker_created;

// The first caller's input becomes the owner and later inputs leave it alone. If the pool cannot
// be made the owner stays set, and the next call tries the pool again.
bool ensure_strings(elf_link_table* table, ofl_descriptor* input) {
  if (table->dynamic_owner == nullptr)
    table->dynamic_owner = input;
  if (table->dynamic_strings == nullptr)
    table->dynamic_strings = elf_string_pool_new();
  return table->dynamic_strings != nullptr;
}

// The alignment is a power of two exponent: 2 asks for four bytes, 0 for none. Answers null when
// the section could not be made.
section_record* make(ofl_descriptor* owner, const char* name, uint32_t attributes, uint32_t align) {
  section_record* s = ofl_create_section_flagged(owner, name, attributes);
  if (s != nullptr)
    s->align_log2 = align;
  return s;
}

// ".dynamic" keeps room for a power of two of entries, so that appending
// tag after tag copies the contents only now and then; the room follows
// from the size alone.
uint32_t dynamic_room(uint32_t size) { return size <= 64 ? 64 : std::bit_ceil(size); }

}  // namespace

bool elf_make_dynamic_sections(ofl_descriptor* input, link_context* link) {
  elf_link_table* table = elf_link_table_of(link);
  if (table == nullptr)
    return false;
  // The flag is set only after every step has succeeded, so a call that failed halfway does not
  // count as done.
  if (table->dynamic_sections_made)
    return true;
  if (!ensure_strings(table, input))
    return false;
  // From here on the owner is used instead of the input, as an earlier input may have taken that
  // role already.
  ofl_descriptor* owner = table->dynamic_owner;
  const elf_backend_record* be = elf_backend_of(owner);
  const elf_size_record* sizes = be->be_size_record;
  uint32_t base = be->be_dynamic_section_flags;
  uint32_t readonly = base | sec_readonly;

  // The program interpreter is named by executables, so other outputs get no ".interp".
  if (link_has(link, link_executable) && make(owner, ".interp", readonly, 0) == nullptr)
    return false;
  if (make(owner, ".gnu.version_d", readonly, sizes->log_file_align) == nullptr ||
      make(owner, ".gnu.version", readonly, 1) == nullptr || make(owner, ".gnu.version_r", readonly, 2) == nullptr ||
      make(owner, ".dynsym", readonly, 2) == nullptr || make(owner, ".dynstr", readonly, 0) == nullptr)
    return false;
  // Unlike the tables above, ".dynamic" does not get sec_readonly added to the back end's
  // attributes.
  section_record* dynamic = make(owner, ".dynamic", base, 2);
  if (dynamic == nullptr || elf_define_linkage_symbol(owner, link, dynamic, "_DYNAMIC") == nullptr)
    return false;
  if (link_has(link, link_emit_hash)) {
    section_record* hash = make(owner, ".hash", readonly, 2);
    if (hash == nullptr)
      return false;
    hash->entry_size = sizes->hash_entry_size;
  }
  if (link_has(link, link_emit_gnu_hash)) {
    section_record* hash = make(owner, ".gnu.hash", readonly, 2);
    if (hash == nullptr)
      return false;
    // In 64-bit files this section mixes 64-bit filter words with 32-bit buckets and chains, so no
    // single entry size fits and 0 is given.
    hash->entry_size = sizes->arch_size == 64 ? 0 : 4;
  }
  // The back end's hook runs once the common sections exist and gets the owner, so its PLT and GOT
  // sections land beside them.
  if (be->be_create_dynamic_sections != nullptr && !be->be_create_dynamic_sections(owner, link))
    return false;
  table->dynamic_sections_made = true;
  return true;
}

bool elf_make_got_sections(ofl_descriptor* input, link_context* link) {
  elf_link_table* table = elf_link_table_of(link);
  if (table == nullptr)
    return false;
  // A ".got" that came with the input file does not count; only one the linker made ends the call
  // early.
  section_record* existing = ofl_section_by_name(input, ".got");
  if (existing != nullptr && (existing->attributes & sec_linker_created))
    return true;
  const elf_backend_record* be = elf_backend_of(input);
  uint32_t base = be->be_dynamic_section_flags;
  bool rela = (be->be_flags[0] & elf::be0_rela_plts_and_copies) != 0;
  section_record* relocs = make(input, rela ? ".rela.got" : ".rel.got", base | sec_readonly, 2);
  if (relocs == nullptr)
    return false;
  table->got_reloc_section = relocs;
  section_record* got = make(input, ".got", base, 2);
  if (got == nullptr)
    return false;
  table->got_section = got;
  // Tracks the section that takes the reserved header: ".got.plt" when the back end wants one,
  // otherwise ".got".
  section_record* last = got;
  if (be->be_flags[1] & be1_want_got_plt) {
    section_record* got_plt = make(input, ".got.plt", base, 2);
    if (got_plt == nullptr)
      return false;
    table->got_plt_section = got_plt;
    last = got_plt;
  }
  // The header's room is added before any entry is given out. The symbol below is defined at
  // offset 0 of the same section, so it names the start of this header.
  last->byte_size += be->be_got_header_size;
  if (be->be_flags[2] & elf::be2_want_got_sym) {
    elf_link_symbol* h = elf_define_linkage_symbol(input, link, last, "_GLOBAL_OFFSET_TABLE_");
    table->got_symbol = h;
    if (h == nullptr)
      return false;
  }
  return true;
}

bool elf_make_plt_and_dynbss(ofl_descriptor* input, link_context* link) {
  elf_link_table* table = elf_link_table_of(link);
  if (table == nullptr)
    return false;
  const elf_backend_record* be = elf_backend_of(input);
  uint32_t base = be->be_dynamic_section_flags;
  uint8_t plt_bits = be->be_flags[1];
  // A PLT that is not loaded loses its code, load and contents attributes; otherwise allocation,
  // load and code are added to the base.
  uint32_t plt_attributes = (plt_bits & be1_plt_not_loaded) != 0 ? base & ~(sec_code | sec_load | sec_has_contents)
                                                                 : base | sec_alloc | sec_load | sec_code;
  if (plt_bits & be1_plt_readonly)
    plt_attributes |= sec_readonly;
  // The high four bits of the flag byte hold the alignment exponent and the low four hold the
  // flags. For example 0x47 asks for 2^4 = 16 bytes, with flags 0x01, 0x02 and 0x04 set.
  section_record* plt = make(input, ".plt", plt_attributes, plt_bits >> 4);
  if (plt == nullptr)
    return false;
  table->plt_section = plt;
  if (plt_bits & be1_want_plt_sym) {
    elf_link_symbol* h = elf_define_linkage_symbol(input, link, plt, "_PROCEDURE_LINKAGE_TABLE_");
    table->plt_symbol = h;
    if (h == nullptr)
      return false;
  }
  bool rela = (be->be_flags[0] & elf::be0_rela_plts_and_copies) != 0;
  section_record* plt_relocs = make(input, rela ? ".rela.plt" : ".rel.plt", base | sec_readonly, 2);
  if (plt_relocs == nullptr)
    return false;
  table->plt_reloc_section = plt_relocs;
  // Does nothing when the input already has a linker-made ".got", so a back end may have made the
  // GOT sections earlier.
  if (!elf_make_got_sections(input, link))
    return false;
  if (be->be_flags[2] & elf::be2_want_dynbss) {
    // Made without sec_has_contents, so it takes memory at run time but no bytes in the file.
    if (make(input, ".dynbss", sec_alloc | sec_linker_created, 0) == nullptr)
      return false;
    // Copy relocations fill ".dynbss" from a shared object's data when a program starts; a shared
    // output gets no section for them.
    if (!link_has(link, link_shared) && make(input, rela ? ".rela.bss" : ".rel.bss", base | sec_readonly, 2) == nullptr)
      return false;
  }
  return true;
}

elf_link_symbol* elf_define_linkage_symbol(ofl_descriptor* input, link_context* link, section_record* section,
                                           const char* name) {
  link_symbol* existing = link_table_lookup(link->table, name, false, false, false);
  // An entry left by an earlier reference or definition is set back to new, so that the add below
  // defines the name afresh instead of merging with the old state.
  if (existing != nullptr)
    existing->state = ls_new;
  const elf_backend_record* be = elf_backend_of(input);
  link_symbol* slot = existing;
  if (!_ofl_generic_link_add_one_symbol(link, input, name, sym_global, section, 0, nullptr, false,
                                        (be->be_flags[0] & 0x01) != 0, &slot) ||
      slot == nullptr)
    return nullptr;
  elf_link_symbol* h = as_elf(slot);
  h->def_by_object = true;
  h->elf_type = elf::stt_object;
  // ELF keeps the visibility in the low two bits of this byte. They are cleared first, as an OR
  // alone could combine two visibilities; the other bits are kept.
  h->elf_other = static_cast<uint8_t>((h->elf_other & ~3u) | vis_hidden);
  // Hiding comes after the definition and asks for the symbol to be forced local, so the name
  // stays private to this output.
  if (be->be_hide_symbol != nullptr)
    be->be_hide_symbol(link, h, true);
  else
    elf_hide_symbol_default(link, h, true);
  return h;
}

bool elf_append_dynamic_tag(link_context* link, int32_t tag, uint32_t value) {
  elf_link_table* table = elf_link_table_of(link);
  if (table == nullptr)
    return false;
  section_record* dynamic = table->dynamic_owner != nullptr ? ofl_section_by_name(table->dynamic_owner, ".dynamic")
                                                            : nullptr;
  OFL_ASSERT(dynamic != nullptr);
  if (dynamic == nullptr)
    return false;
  ofl_descriptor* owner = table->dynamic_owner;
  const elf_size_record* sizes = elf_sizes_of(owner);
  uint32_t size = dynamic->byte_size;
  uint32_t grown = size + sizes->dyn_size;
  // Sizes are 32-bit, so a sum smaller than the old size means it wrapped.
  if (grown < size) {
    ofl_set_error(fault_out_of_memory);
    return false;
  }
  // The room is not stored but worked out from the old size. With 8-byte entries the first append
  // takes 64 bytes and eight entries fit; the ninth grows 64 to 72, which exceeds the room of 64,
  // and moves the contents to 128 bytes. Do not keep a pointer into the contents across an append.
  if (dynamic->bytes == nullptr || grown > dynamic_room(size)) {
    auto* bytes = static_cast<uint8_t*>(ofl_pool_alloc(owner, dynamic_room(grown)));
    if (bytes == nullptr)
      return false;
    if (size != 0 && dynamic->bytes != nullptr)
      memcpy(bytes, dynamic->bytes, size);
    dynamic->bytes = bytes;
  }
  elf_internal_dyn entry{tag, value};
  sizes->sz_write_dynamic(owner, &entry, dynamic->bytes + size);
  // The size moves on only after the entry is written, so a failed append leaves the section as it
  // was.
  dynamic->byte_size = grown;
  return true;
}

int elf_add_needed_tag(ofl_descriptor* input, link_context* link, const char* name, bool add) {
  elf_link_table* table = elf_link_table_of(link);
  // This may make the input the dynamic owner even when the caller only asks about a name.
  if (table == nullptr || !ensure_strings(table, input))
    return -1;
  elf_string_pool* pool = table->dynamic_strings;
  // The size before and after the add tells whether the name is new. A new name cannot be in
  // ".dynamic" yet, so the scan is needed only when the pool did not grow.
  uint32_t before = elf_string_pool_size(pool);
  uint32_t index = elf_string_pool_add(pool, name, false);
  if (index == elf_string_pool_failed)
    return -1;
  if (elf_string_pool_size(pool) == before) {
    // The name was there already: is it a DT_NEEDED entry?
    section_record* dynamic = ofl_section_by_name(table->dynamic_owner, ".dynamic");
    if (dynamic != nullptr && dynamic->bytes != nullptr) {
      const elf_size_record* sizes = elf_sizes_of(table->dynamic_owner);
      for (uint32_t at = 0; at + sizes->dyn_size <= dynamic->byte_size; at += sizes->dyn_size) {
        elf_internal_dyn entry;
        sizes->sz_read_dynamic(table->dynamic_owner, dynamic->bytes + at, &entry);
        // Comparing indexes is enough, because equal names share one pool index and the tags still
        // hold indexes at this stage.
        if (entry.tag == elf::dt_needed && entry.value == index) {
          // Gives back the reference the add took, since the existing entry has its own.
          elf_string_pool_unref(pool, index);
          return 1;
        }
      }
    }
  }
  if (add) {
    // The sections are made first, as the append needs ".dynamic". On success the new tag keeps
    // the pool reference taken above.
    if (!elf_make_dynamic_sections(input, link) || !elf_append_dynamic_tag(link, elf::dt_needed, index))
      return -1;
    return 0;
  }
  // The caller only asked, so the reference is dropped and no section is made.
  elf_string_pool_unref(pool, index);
  return 0;
}

bool elf_read_needed_list(ofl_descriptor* descriptor, elf_needed_entry** list) {
  *list = nullptr;
  // A file that is not an ELF object simply has no needed names: the list is empty and the answer
  // is success.
  if (descriptor->kind != kind_object || !elf_is_elf_descriptor(descriptor) || descriptor->private_data == nullptr)
    return true;
  section_record* dynamic = ofl_section_by_name(descriptor, ".dynamic");
  if (dynamic == nullptr || dynamic->byte_size == 0 || dynamic->format_private == nullptr)
    return true;
  uint8_t* contents = nullptr;
  if (!ofl_read_whole_section(descriptor, dynamic, &contents)) {
    free(contents);
    return false;
  }
  const elf_size_record* sizes = elf_sizes_of(descriptor);
  // The link field of the ".dynamic" header is the index of the section that holds its strings.
  uint32_t strings = elf_section_data(dynamic)->this_hdr.link;
  bool ok = true;
  // The bound asks for a whole entry, so a partial one at the end is ignored.
  for (uint32_t at = 0; at + sizes->dyn_size <= dynamic->byte_size; at += sizes->dyn_size) {
    elf_internal_dyn entry;
    sizes->sz_read_dynamic(descriptor, contents + at, &entry);
    if (entry.tag == elf::dt_null)
      break;
    if (entry.tag != elf::dt_needed)
      continue;
    const char* name = elf_string_at_offset(descriptor, strings, entry.value);
    auto* node = static_cast<elf_needed_entry*>(ofl_pool_alloc(descriptor, sizeof(elf_needed_entry)));
    if (name == nullptr || node == nullptr) {
      ok = false;
      break;
    }
    node->input = descriptor;
    node->name = name;
    // Pushing at the front reverses the order: entries for a then b give the list b, a.
    node->next = *list;
    *list = node;
  }
  free(contents);
  // A failure gives no partial list. The nodes made so far stay in the descriptor's pool.
  if (!ok)
    *list = nullptr;
  return ok;
}

namespace {

// The name of a dynamic relocation section for an input section: its
// relocation header's own name, which must be ".rel" or ".rela" followed by
// the section's name.
const char* elf_dyn_reloc_section_name(ofl_descriptor* input, section_record* section, bool rela) {
  elf_section_info* esd = section->format_private != nullptr ? elf_section_data(section) : nullptr;
  const char* name = esd != nullptr ? elf_string_at_offset(input, elf_data(input)->header.shstrndx, esd->rel_hdr.name)
                                    : nullptr;
  if (name == nullptr)
    return nullptr;
  const char* prefix = rela ? ".rela" : ".rel";
  size_t length = strlen(prefix);
  // Both parts must match. For ".text" with rela set the name has to be ".rela.text"; with rela
  // clear, ".rela.text" leaves "a.text" after the prefix and is refused.
  if (strncmp(name, prefix, length) == 0 && strcmp(name + length, section->section_name) == 0)
    return name;
  // Reported once per process, as a damaged input usually has many.
  static bool reported = false;
  if (!reported) {
    reported = true;
    report("%B: bad relocation section name `%s'", input, name);
  }
  return nullptr;
}

// The cached dynamic relocation section of an input section; otherwise
// made in `owner` (looked up there first), or without an owner only looked
// up in the input.
section_record* dyn_reloc_section(section_record* section, ofl_descriptor* input, bool rela, ofl_descriptor* owner,
                                  uint32_t align_power) {
  if (section->format_private == nullptr)
    return nullptr;
  elf_section_info* esd = elf_section_data(section);
  // Once cached, the section is returned whatever owner, alignment or rela the caller passes.
  if (esd->dynamic_relocs != nullptr)
    return esd->dynamic_relocs;
  const char* name = elf_dyn_reloc_section_name(input, section, rela);
  if (name == nullptr)
    return nullptr;
  section_record* found = ofl_section_by_name(owner != nullptr ? owner : input, name);
  if (found == nullptr && owner != nullptr) {
    uint32_t attributes = dyn_reloc_attributes;
    // Relocations of allocated sections are applied at run time, so they must be loaded too; those
    // of other sections, such as debugging data, stay out of memory.
    if (section->attributes & sec_alloc)
      attributes |= sec_alloc | sec_load;
    found = make(owner, name, attributes, align_power);
  }
  // A miss is not cached, so a lookup that found nothing does not stop a later call from making
  // the section.
  if (found != nullptr)
    esd->dynamic_relocs = found;
  return found;
}

}  // namespace

section_record* elf_dyn_reloc_section_make(section_record* section, ofl_descriptor* owner, uint32_t align_power,
                                           ofl_descriptor* input, bool rela) {
  return dyn_reloc_section(section, input, rela, owner, align_power);
}

// Passing no owner is what keeps this call from making anything.
section_record* elf_dyn_reloc_section_get(ofl_descriptor* input, section_record* section, bool rela) {
  return dyn_reloc_section(section, input, rela, nullptr, 0);
}

namespace {

// Shared by the two passes over the symbol table: the last index given out, and whether
// forced-local or global symbols are taken this time.
struct renumber_walk {
  uint32_t count;
  bool local_pass;
};

bool renumber_one(link_symbol* entry, void* data) {
  auto* walk = static_cast<renumber_walk*>(data);
  elf_link_symbol* h = elf_walk_entry(entry);
  // The increment comes first, so numbering starts at 1 and index 0 is left for the null symbol.
  if (h->dynsym_index != -1 && h->made_local == walk->local_pass)
    h->dynsym_index = static_cast<int32_t>(++walk->count);
  return true;
}

}  // namespace

// With two kept sections, one forced-local symbol, one local entry and three global symbols the
// indexes are 1-2, 3, 4 and 5-7, and the answer is 8.
uint32_t elf_renumber_dynamic_symbols(ofl_descriptor* output, link_context* link, uint32_t* section_count) {
  elf_link_table* table = elf_link_table_of(link);
  uint32_t count = 0;
  if (link_has(link, link_shared) || (table != nullptr && table->relocatable_executable)) {
    const elf_backend_record* be = elf_backend_of(output);
    for (section_record* s = output->first_section; s != nullptr; s = s->next_section) {
      if (s->format_private == nullptr)
        continue;
      bool omitted = be->be_omit_section_from_dynsym != nullptr ? be->be_omit_section_from_dynsym(output, link, s)
                                                                : elf_dynsym_section_excluded(output, link, s);
      bool kept = (s->attributes & (sec_alloc | sec_exclude)) == sec_alloc && !omitted;
      // Index 0 marks a section without a dynamic symbol. This is set for dropped sections too,
      // which clears an index from an earlier numbering.
      elf_section_data(s)->dynamic_index = kept ? ++count : 0;
    }
  }
  if (section_count != nullptr)
    *section_count = count;
  if (table == nullptr)
    return count;
  // ELF wants every local symbol before the first global one, so the forced-local pass and the
  // local list come before the global pass.
  renumber_walk walk{count, true};
  link_table_walk(link->table, renumber_one, &walk);
  // Local dynamic entries were pushed at the front: number them in the
  // order the list holds them.
  for (elf_local_dynamic_entry* e = table->local_dynamic_list; e != nullptr; e = e->next)
    e->dynamic_index = static_cast<int32_t>(++walk.count);
  walk.local_pass = false;
  link_table_walk(link->table, renumber_one, &walk);
  count = walk.count;
  // The null entry is counted only when there is something to follow it.
  if (count != 0)
    ++count;
  // The optimising search in elf_hash_bucket_count reads this total, so renumbering has to run
  // first.
  table->dynsym_total = count;
  return count;
}

bool elf_undefweak_make_dynamic(link_context* link, elf_link_symbol* symbol) {
  // Gives an index only to an undefined weak symbol that has none, and only when the link asks for
  // it; otherwise the call succeeds without a change.
  if (link_has(link, link_dynamic_undef_weak) && symbol->dynsym_index == -1 && symbol->root.state == ls_undef_weak)
    return elf_link_assign_dynamic_index(link, symbol);
  return true;
}
