// Relocations of an ELF link: reading an input section's relocations with
// their symbol indexes checked, sizing and filling the output relocation
// sections, fixing the symbol indexes of relocations against global symbols
// once the output symbol table is complete, and sorting a combined dynamic
// relocation section.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ofl/elf/final_link.h"
#include "ofl/elf/reader.h"
#include "ofl/errors.h"
#include "ofl/io.h"
#include "ofl/support.h"

namespace {

void report(const char* format, auto... args) { ofl_current_error_reporter()(ofl_msg(format), args...); }

using swap_in_fn = void (*)(ofl_descriptor*, const uint8_t*, elf_internal_rela*);
using swap_out_fn = void (*)(ofl_descriptor*, const elf_internal_rela*, uint8_t*);

// The choice rests on the entry size alone, with REL tested before RELA. Any other size gives
// null, which each caller has to turn into an error before using the pointer.
swap_out_fn swap_out_for(const elf_size_record* sizes, uint32_t entsize) {
  if (entsize == sizes->rel_size)
    return sizes->sz_write_rel;
  if (entsize == sizes->rela_size)
    return sizes->sz_write_rela;
  return nullptr;
}

// Reading counterpart of swap_out_for, with the same order of tests. The entry size may come
// straight from an input file, so null is an expected result here.
swap_in_fn swap_in_for(const elf_size_record* sizes, uint32_t entsize) {
  if (entsize == sizes->rel_size)
    return sizes->sz_read_rel;
  if (entsize == sizes->rela_size)
    return sizes->sz_read_rela;
  return nullptr;
}

// The zero test keeps a header without an entry size from causing a division by zero. A partial
// entry at the end is not counted: 20 bytes of 8-byte entries give 2.
uint32_t header_entries(const elf_section_header* hdr) { return hdr->entsize == 0 ? 0 : hdr->size / hdr->entsize; }

}  // namespace

// Both buffers belong to the caller: external needs header->size bytes, internal needs
// relocs_per_external records per entry. Conversion stops at the first bad symbol index, so after
// a false result internal may be only partly filled.
bool elf_read_relocs_checked(ofl_descriptor* input, section_record* section, elf_section_header* header,
                             uint8_t* external, elf_internal_rela* internal) {
  // The range is checked against the file before the read. An empty table skips both steps, yet
  // its entry size must still be one of the two known ones below.
  if (header->size != 0 && (!elf_reader::range_in_file(input, header->offset, header->size) ||
                            !elf_reader::seek_read(input, header->offset, external, header->size)))
    return false;
  const elf_size_record* sizes = elf_sizes_of(input);
  swap_in_fn swap_in = swap_in_for(sizes, header->entsize);
  if (swap_in == nullptr) {
    ofl_set_error(fault_bad_format);
    return false;
  }
  // The count is zero when the object has no symbol table, a case the loop tests separately.
  const elf_section_header& symtab = elf_data(input)->symtab_hdr;
  uint64_t symbol_count = symtab.entsize == 0 ? 0 : symtab.size / symtab.entsize;
  uint32_t entries = header_entries(header);
  // One external entry can expand to several internal records, so internal advances by this stride
  // while external advances by entsize. With a stride of 3, entry 2 starts at internal[6].
  uint32_t per_entry = sizes->relocs_per_external;
  for (uint32_t i = 0; i < entries; ++i) {
    elf_internal_rela* rel = internal + uint64_t{i} * per_entry;
    swap_in(input, external + uint64_t{i} * header->entsize, rel);
    // The symbol index lies above the low 8 bits, which hold the type: info 0x0502 means symbol 5,
    // type 2.
    uint32_t index = rel->info >> 8;
    // For a table of 10 symbols, indexes 0 to 9 pass. A larger one would lead a later symbol
    // lookup past the end of the table.
    if (symbol_count != 0 && index >= symbol_count) {
      report("%B: bad reloc symbol index (0x%lx >= 0x%lx) for offset 0x%lx in section `%A'", input, section,
             static_cast<unsigned long>(index), static_cast<unsigned long>(symbol_count),
             static_cast<unsigned long>(rel->offset));
      ofl_set_error(fault_bad_argument);
      return false;
    }
    // Index 0 refers to no symbol, so it is the one value that is valid without a symbol table.
    if (symbol_count == 0 && index != 0) {
      report(
          "%B: non-zero symbol index (0x%lx) for offset 0x%lx in section `%A' when the object file has no "
          "symbol table",
          input, section, static_cast<unsigned long>(index), static_cast<unsigned long>(rel->offset));
      ofl_set_error(fault_bad_argument);
      return false;
    }
  }
  return true;
}

// Compares offsets and sizes with the file without reading any entries. It sets no error itself;
// elf_read_section_relocs reports the short file.
bool elf_reloc_tables_in_file(ofl_descriptor* input, section_record* section) {
  elf_section_info* esd = elf_section_data(section);
  // The first header is embedded in the section data, while the second is a pointer that may be
  // null.
  for (const elf_section_header* hdr :
       {static_cast<const elf_section_header*>(&esd->rel_hdr), static_cast<const elf_section_header*>(esd->rel_hdr2)})
    if (hdr != nullptr && hdr->size != 0 && !elf_reader::range_in_file(input, hdr->offset, hdr->size))
      return false;
  return true;
}

// Null means either that there are no relocations or that reading failed. With keep, a new array
// comes from the input's pool and is cached in the section data; without it, a new array is on the
// heap and the caller frees it. A caller's own internal buffer is cached too when keep is set, so
// it must then live as long as the section data.
elf_internal_rela* elf_read_section_relocs(ofl_descriptor* input, section_record* section, uint8_t* external,
                                           elf_internal_rela* internal, bool keep) {
  elf_section_info* esd = elf_section_data(section);
  // A cached array is returned even if the caller passed a buffer, which then stays unfilled.
  // Callers must use the returned pointer, and must not free it when it is the cached one.
  if (esd->relocs != nullptr)
    return static_cast<elf_internal_rela*>(esd->relocs);
  if (!(section->attributes & sec_relocs) || section->reloc_total == 0)
    return nullptr;
  const elf_size_record* sizes = elf_sizes_of(input);
  elf_section_header* second = esd->rel_hdr2;
  // The entry counts come from the tables' sizes: nothing is allocated for
  // entries the file does not hold.
  if (!elf_reloc_tables_in_file(input, section)) {
    ofl_set_error(fault_short_file);
    return nullptr;
  }
  // The second table's records follow the first's in one array. A 24-byte table of 8-byte entries
  // and a 24-byte table of 12-byte entries give 3 + 2 = 5 entries, the second table starting at
  // entry 3.
  uint32_t first_entries = header_entries(&esd->rel_hdr);
  uint64_t total = uint64_t{first_entries} + (second != nullptr ? header_entries(second) : 0);
  uint64_t wanted = total * sizes->relocs_per_external;
  elf_internal_rela* internal_allocated = nullptr;
  bool in_pool = false;
  if (internal == nullptr) {
    if (keep) {
      internal = static_cast<elf_internal_rela*>(ofl_pool_alloc_array(input, wanted, sizeof(elf_internal_rela)));
      in_pool = true;
    } else {
      internal = static_cast<elf_internal_rela*>(ofl_alloc_host_array(wanted, sizeof(elf_internal_rela)));
    }
    if (internal == nullptr)
      return nullptr;
    // Stays null when the caller supplied the buffer, so the failure paths below release nothing
    // but what was allocated here.
    internal_allocated = internal;
  }
  uint8_t* external_allocated = nullptr;
  if (external == nullptr) {
    uint64_t bytes = uint64_t{esd->rel_hdr.size} + (second != nullptr ? second->size : 0);
    // At least one byte is requested, so that null can mean nothing but a failed allocation.
    external = external_allocated = static_cast<uint8_t*>(ofl_alloc_host(bytes == 0 ? 1 : bytes));
    if (external == nullptr) {
      if (in_pool)
        ofl_pool_release(input, internal_allocated);
      else
        free(internal_allocated);
      return nullptr;
    }
  }
  bool read =
      elf_read_relocs_checked(input, section, &esd->rel_hdr, external, internal) &&
      (second == nullptr || elf_read_relocs_checked(input, section, second, external + esd->rel_hdr.size,
                                                    internal + uint64_t{first_entries} * sizes->relocs_per_external));
  // The raw bytes are needed only during conversion. The pointer is null if the caller supplied
  // the buffer, and free accepts that.
  free(external_allocated);
  if (!read) {
    if (in_pool)
      ofl_pool_release(input, internal_allocated);
    else
      free(internal_allocated);
    return nullptr;
  }
  // Cached only after both tables have passed, so a later call cannot pick up a partly checked
  // array.
  if (keep)
    esd->relocs = internal;
  return internal;
}

// Appends one input section's relocations to the matching table of its output section. The table's
// counter is the write position, whereas elf_size_output_reloc_section reads it as the total; it
// must therefore be back at zero before the first append, or the bounds test below fails.
bool _ofl_elf_link_output_relocs(ofl_descriptor* output, section_record* input_section,
                                 elf_section_header* input_header, elf_internal_rela* relocs, elf_link_symbol**) {
  section_record* out = input_section->output_target;
  elf_section_info* esd = elf_section_data(out);
  elf_section_header* hdr;
  uint32_t* count;
  // The table is matched by entry size, which keeps REL and RELA entries apart. If both tables
  // have the same size, the first one is used.
  if (esd->rel_hdr.entsize == input_header->entsize) {
    hdr = &esd->rel_hdr;
    count = &esd->rel_count;
  } else if (esd->rel_hdr2 != nullptr && esd->rel_hdr2->entsize == input_header->entsize) {
    hdr = esd->rel_hdr2;
    count = &esd->rel_count2;
  } else {
    report("%B: relocation size mismatch in %B section %A", output, input_section->owner_file, input_section);
    ofl_set_error(fault_bad_format);
    return false;
  }
  const elf_size_record* sizes = elf_sizes_of(output);
  swap_out_fn swap_out = swap_out_for(sizes, input_header->entsize);
  if (swap_out == nullptr)
    OFL_INTERNAL_ERROR();
  uint32_t entries = header_entries(input_header);
  // Computed in 64 bits so that a large count cannot wrap past the test. With 3 entries written, 2
  // to add and 8 bytes each, the table must hold at least 40 bytes.
  uint64_t end = (uint64_t{*count} + entries) * hdr->entsize;
  if (hdr->contents == nullptr || end > hdr->size) {
    OFL_ASSERT(false);
    ofl_set_error(fault_bad_argument);
    return false;
  }
  uint8_t* at = hdr->contents + uint64_t{*count} * hdr->entsize;
  for (uint32_t i = 0; i < entries; ++i)
    swap_out(output, relocs + uint64_t{i} * sizes->relocs_per_external, at + uint64_t{i} * hdr->entsize);
  *count += entries;
  return true;
}

// Must run once the counters hold the final totals and before relocations are appended, since it
// allocates the contents they are written to.
bool elf_size_output_reloc_section(ofl_descriptor* output, elf_section_header* header, section_record* section) {
  elf_section_info* esd = elf_section_data(section);
  // The header's address decides which counter applies, so header must be one of this section's
  // own two, not a copy.
  uint32_t count = header == &esd->rel_hdr ? esd->rel_count : esd->rel_count2;
  uint64_t size = uint64_t{header->entsize} * count;
  // header->size is a 32-bit field, and a larger product would be silently cut when stored.
  if (size > UINT32_MAX) {
    ofl_set_error(fault_file_too_large);
    return false;
  }
  header->size = static_cast<uint32_t>(size);
  header->contents = nullptr;
  if (size != 0) {
    header->contents = static_cast<uint8_t*>(ofl_pool_alloc_zeroed(output, size));
    if (header->contents == nullptr)
      return false;
  }
  // Both tables of a section share this array, so a second call keeps the one already made. The
  // zeroed slots matter because elf_link_adjust_relocs takes a null symbol as nothing to change.
  if (esd->rel_hashes == nullptr) {
    uint32_t slots = std::max(section->reloc_total, count);
    if (slots != 0) {
      esd->rel_hashes = ofl_alloc_host_array_zeroed(slots, sizeof(elf_link_symbol*));
      if (esd->rel_hashes == nullptr)
        return false;
    }
  }
  return true;
}

// Each slot of symbols belongs to the relocation at the same position in the table. Must run after
// the symbols have received their symtab_index, as that value is written into the entries.
void elf_link_adjust_relocs(ofl_descriptor* output, elf_section_header* header, uint32_t count,
                            elf_link_symbol** symbols) {
  const elf_size_record* sizes = elf_sizes_of(output);
  swap_in_fn swap_in = swap_in_for(sizes, header->entsize);
  swap_out_fn swap_out = swap_out_for(sizes, header->entsize);
  // The limit of 3 is the length of the local rel array, into which swap_in expands an entry.
  if (swap_in == nullptr || swap_out == nullptr || sizes->relocs_per_external > 3)
    OFL_INTERNAL_ERROR();
  if (symbols == nullptr || header->contents == nullptr)
    return;
  for (uint32_t i = 0; i < count; ++i) {
    elf_link_symbol* h = symbols[i];
    // A null slot marks a relocation whose symbol index is left as it was written.
    if (h == nullptr)
      continue;
    if (uint64_t{i + 1} * header->entsize > header->size) {
      OFL_ASSERT(false);
      return;
    }
    OFL_ASSERT(h->symtab_index >= 0);
    uint8_t* at = header->contents + uint64_t{i} * header->entsize;
    elf_internal_rela rel[3];
    swap_in(output, at, rel);
    // Replaces the index and keeps the type: symtab_index 18 with type 2 gives 0x1202. All
    // internal records of an entry get the same index.
    for (uint32_t k = 0; k < sizes->relocs_per_external; ++k)
      rel[k].info = static_cast<uint32_t>(h->symtab_index) << 8 | (rel[k].info & 0xff);
    swap_out(output, rel, at);
  }
}

// ---------------------------------------------------------------------------
// Sorting the combined dynamic relocations.

namespace {

// Values compared with the backend's classification. Any other value, including the 0 used when
// there is no classifier, sorts as an ordinary relocation.
constexpr int class_relative = 1, class_plt = 2, class_copy = 3;

struct elf_sort_entry {
  uint32_t key;  // the symbol part, then the offset of the run's first relocation
  int cls;
  elf_internal_rela rel;
};

// Within a run, ordinary relocations come first, then PLT, then copy. Relative ones are left out
// of the second sort and need no rank.
int second_rank(int cls) { return cls == class_copy ? 2 : cls == class_plt ? 1 : 0; }

// Puts relative relocations in front and makes those of one symbol adjacent, lowest offset first.
// The key computation between the two sorts depends on this.
bool elf_dynrel_sort_compare_first(const elf_sort_entry& a, const elf_sort_entry& b) {
  bool ra = a.cls == class_relative, rb = b.cls == class_relative;
  if (ra != rb)
    return ra;
  if ((a.rel.info & ~0xffu) != (b.rel.info & ~0xffu))
    return (a.rel.info & ~0xffu) < (b.rel.info & ~0xffu);
  return a.rel.offset < b.rel.offset;
}

// Equal keys hold a symbol's run together, and the runs follow one another by their lowest offset.
bool elf_dynrel_sort_compare_second(const elf_sort_entry& a, const elf_sort_entry& b) {
  if (a.key != b.key)
    return a.key < b.key;
  if (second_rank(a.cls) != second_rank(b.cls))
    return second_rank(a.cls) < second_rank(b.cls);
  return a.rel.offset < b.rel.offset;
}

// The kind of relocations an input section of a dynamic relocation section
// holds, judged by its size: 12 RELA, 8 REL, 0 either, -1 neither.
int kind_by_size(uint32_t size) {
  // For example, 36 gives 12, 16 gives 8, 24 and an empty section give 0, and 20 gives -1.
  bool rela = size % 12 == 0, rel = size % 8 == 0;
  return rela && !rel ? 12 : rel && !rela ? 8 : rela && rel ? 0 : -1;
}

}  // namespace

// Returns the number of relative relocations now at the front. Zero is ambiguous: with *sorted
// set, the section was sorted and has none; with *sorted null, nothing was sorted.
uint32_t elf_sort_dynamic_relocs(ofl_descriptor* output, link_context* link, section_record** sorted) {
  *sorted = nullptr;
  section_record* rela_dyn = ofl_section_by_name(output, ".rela.dyn");
  section_record* rel_dyn = ofl_section_by_name(output, ".rel.dyn");
  bool has_rela = rela_dyn != nullptr && rela_dyn->byte_size != 0;
  bool has_rel = rel_dyn != nullptr && rel_dyn->byte_size != 0;
  section_record* dynamic;
  // With both sections filled, the input sizes decide which one to sort. Sizes that fit both
  // formats do not vote, two different votes are an error, and no vote at all selects .rela.dyn.
  if (has_rela && has_rel) {
    int decided = 0;
    for (section_record* s : {rela_dyn, rel_dyn}) {
      for (link_order_record* p = s->map_first; p != nullptr; p = p->next) {
        if (p->kind != order_input_section || p->input_section == nullptr)
          continue;
        int kind = kind_by_size(p->input_section->byte_size);
        if (kind < 0) {
          report("%B: Unable to sort relocs - they are of an unknown size", output);
          ofl_set_error(fault_not_allowed);
          return 0;
        }
        if (kind != 0 && decided != 0 && kind != decided) {
          report("%B: Unable to sort relocs - they are in more than one size", output);
          ofl_set_error(fault_not_allowed);
          return 0;
        }
        if (kind != 0)
          decided = kind;
      }
    }
    dynamic = decided == 8 ? rel_dyn : rela_dyn;
  } else if (has_rela) {
    dynamic = rela_dyn;
  } else if (has_rel) {
    dynamic = rel_dyn;
  } else {
    return 0;
  }
  const elf_size_record* sizes = elf_sizes_of(output);
  bool rela = dynamic == rela_dyn;
  uint32_t entsize = rela ? sizes->rela_size : sizes->rel_size;
  swap_in_fn swap_in = rela ? sizes->sz_read_rela : sizes->sz_read_rel;
  swap_out_fn swap_out = rela ? sizes->sz_write_rela : sizes->sz_write_rel;

  uint64_t total = 0;
  for (link_order_record* p = dynamic->map_first; p != nullptr; p = p->next)
    if (p->kind == order_input_section && p->input_section != nullptr)
      total += p->input_section->byte_size;
  uint32_t count = dynamic->byte_size / entsize;
  // The input sections must account for every byte. Otherwise some array slots would stay zero and
  // be sorted among the real relocations.
  if (total != dynamic->byte_size || count == 0)
    return 0;
  auto* entries = static_cast<elf_sort_entry*>(ofl_alloc_host_array_zeroed(count, sizeof(elf_sort_entry)));
  if (entries == nullptr) {
    // Sorting is optional, so lack of memory yields a warning and leaves the order as it was.
    if (link->callbacks.on_warning != nullptr)
      link->callbacks.on_warning(link, "Not enough memory to sort relocations", nullptr, output, nullptr, 0);
    return 0;
  }
  const elf_backend_record* be = elf_backend_of(output);
  for (link_order_record* p = dynamic->map_first; p != nullptr; p = p->next) {
    section_record* s = p->input_section;
    if (p->kind != order_input_section || s == nullptr || s->byte_size == 0)
      continue;
    // output_place is a byte offset in the output section. At 24 with 8-byte entries, a 16-byte
    // input fills slots 3 and 4.
    uint64_t first = s->output_place / entsize, n = s->byte_size / entsize;
    // Giving up here leaves the sections unchanged, because nothing is written back until all of
    // them have been loaded.
    if (s->bytes == nullptr || first + n > count) {
      free(entries);
      return 0;
    }
    for (uint64_t i = 0; i < n; ++i) {
      elf_sort_entry& e = entries[first + i];
      swap_in(output, s->bytes + i * entsize, &e.rel);
      e.cls = be->be_reloc_type_class != nullptr ? be->be_reloc_type_class(&e.rel) : 0;
      e.key = e.rel.info & ~0xffu;
    }
  }

  std::sort(entries, entries + count, elf_dynrel_sort_compare_first);
  uint32_t relative = 0;
  while (relative < count && entries[relative].cls == class_relative) ++relative;
  // j marks the start of the current symbol's run, whose offset is the lowest. Symbol 3 at 0x20
  // and symbol 5 at 0x10 and 0x30 get keys 0x20, 0x10, 0x10, so symbol 5 moves ahead of symbol 3.
  for (uint32_t i = relative, j = relative; i < count; ++i) {
    if ((entries[j].rel.info & ~0xffu) != (entries[i].rel.info & ~0xffu))
      j = i;
    entries[i].key = entries[j].rel.offset;
  }
  std::sort(entries + relative, entries + count, elf_dynrel_sort_compare_second);

  for (link_order_record* p = dynamic->map_first; p != nullptr; p = p->next) {
    section_record* s = p->input_section;
    if (p->kind != order_input_section || s == nullptr || s->byte_size == 0)
      continue;
    // Slots map to the same places as during loading, but now hold sorted entries, so a relocation
    // may end up in another input section's bytes. The bounds were already checked in the loading
    // loop.
    uint64_t first = s->output_place / entsize, n = s->byte_size / entsize;
    for (uint64_t i = 0; i < n; ++i) swap_out(output, &entries[first + i].rel, s->bytes + i * entsize);
  }
  free(entries);
  *sorted = dynamic;
  return relative;
}
