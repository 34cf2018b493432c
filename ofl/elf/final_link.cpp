// The final link of an ELF output: once the linker has placed every input
// section in an output section, count and size the output relocations, lay
// the file out, write the symbol table (null symbol, section symbols, the
// local symbols of each input, forced-local and global symbols), link every
// input in turn, and write what is left (relocations, attributes, groups).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ofl/elf/eh_frame.h"
#include "ofl/elf/final_link.h"
#include "ofl/elf/strpool.h"
#include "ofl/stabs_merge.h"
#include "ofl/elf/write.h"
#include "ofl/errors.h"
#include "ofl/io.h"
#include "ofl/strhash.h"
#include "ofl/support.h"

namespace {

// Drives the last stage of an ELF link from one long function, elf_link_write_output, whose
// helpers each handle a numbered step. Everything hangs on one elf_final_link_state, which holds
// the symbol names, the symbol buffer and scratch buffers sized once for the largest input. The
// order of steps is binding: counts must exist before layout, layout before symbols and contents,
// local symbols before global ones, and symbol indexes before relocations are adjusted. Dynamic
// sections are patched in memory and then written. Errors travel back as false, and the state is
// released on the way out.
void report(const char* format, auto... args) { ofl_current_error_reporter()(ofl_msg(format), args...); }

// ELF reserves section indexes from 0xff00 up, and a symbol's section field has 16 bits. An output
// with more headers than this needs the separate table of 32-bit indexes that step 7 allocates and
// step 18 writes.
constexpr uint32_t max_plain_sections = 0xff00;

bool is_elf_of_class(ofl_descriptor* descriptor, ofl_descriptor* output) {
  // The tests run in this order because the size record can be consulted only for a descriptor
  // known to be ELF with back-end data. An input that fails here goes through the default link
  // order in step 12 rather than the ELF path.
  return descriptor != nullptr && elf_is_elf_descriptor(descriptor) && descriptor->target->back_end_data != nullptr &&
         elf_sizes_of(descriptor)->elf_class == elf_sizes_of(output)->elf_class;
}

// The largest buffers that linking one input needs.
struct input_maxima {
  // Bytes of section contents, taken as the larger of a section's current and initial size.
  uint64_t contents = 0;
  // Bytes, not entries: both relocation tables of one section added together, since a section may
  // carry two.
  uint64_t external_relocs = 0;
  // External entries of one section. Step 9 multiplies this by relocs_per_external, because one
  // entry in the file may expand to several internal ones.
  uint64_t internal_relocs = 0;
  // Taken from the symbol table's sh_info, which is one past the last local symbol, so global
  // symbols take no room in these buffers.
  uint64_t symbols = 0;
  // The same count, restricted to inputs that have an extended section index table; it stays zero
  // when none do, and then no buffer is made.
  uint64_t symbols_with_shndx = 0;
};

// Releases everything the link state owns, from the failure path as well as after step 24. It
// works on a partly filled state because the state starts zeroed and freeing null does nothing.
// Pointers are cleared afterwards so that no stale one remains.
void free_state(elf_final_link_state& state, ofl_descriptor* output) {
  if (state.symbol_strings != nullptr)
    string_table_release(state.symbol_strings);
  state.symbol_strings = nullptr;
  free(state.contents);
  free(state.external_relocs);
  free(state.internal_relocs);
  free(state.external_symbols);
  free(state.local_shndx);
  free(state.internal_symbols);
  free(state.symbol_indexes);
  free(state.symbol_sections);
  free(state.symbol_buffer);
  free(state.shndx_buffer);
  state.contents = state.external_relocs = state.external_symbols = state.local_shndx = nullptr;
  state.internal_relocs = nullptr;
  state.internal_symbols = nullptr;
  state.symbol_indexes = nullptr;
  state.symbol_sections = nullptr;
  state.symbol_buffer = state.shndx_buffer = nullptr;
  for (section_record* o = output->first_section; o != nullptr; o = o->next_section) {
    if (o->format_private == nullptr)
      continue;
    // The per-section symbol arrays live in the output's sections, not in the state, yet they
    // share its lifetime: step 20 is their last use here.
    elf_section_info* esd = elf_section_data(o);
    free(esd->rel_hashes);
    esd->rel_hashes = nullptr;
  }
}

template <typename T>
bool allocate(T*& buffer, uint64_t count, size_t element) {
  // A zero count succeeds and leaves the buffer null, so a null buffer means failure only when
  // something was asked for. Count and element size are passed separately, leaving the
  // multiplication to the allocator.
  buffer = nullptr;
  if (count == 0)
    return true;
  buffer = static_cast<T*>(ofl_alloc_host_array(count, element));
  return buffer != nullptr;
}

// Step 3: relocation counts of one output section, and the input maxima.
void count_section_relocs(ofl_descriptor* output, link_context* link, section_record* o, input_maxima& maxima,
                          bool* merged) {
  const elf_backend_record* be = elf_backend_of(output);
  const elf_size_record* sizes = elf_sizes_of(output);
  // Input relocations reach the output in two cases: a relocatable link, or a final link asked to
  // keep them. Otherwise the back end's hook is the one source of counts from input sections.
  bool keep_relocs = link_is_relocatable(link) || link_has(link, link_emit_relocs);
  elf_section_info* esdo = elf_section_data(o);
  o->reloc_total = 0;
  esdo->rel_count = 0;
  esdo->rel_count2 = 0;
  // An output section may end up with two relocation tables. rel_count counts entries of the
  // section's own kind, RELA or REL, and rel_count2 those of the other size.
  uint32_t own_entsize = (o->state_bits & sec_state_rela) ? sizes->rela_size : sizes->rel_size;
  for (link_order_record* p = o->map_first; p != nullptr; p = p->next) {
    // A relocation the linker itself was asked to make is one entry of the section's own kind,
    // with no input section behind it.
    if (p->kind == order_section_reloc || p->kind == order_symbol_reloc) {
      ++o->reloc_total;
      ++esdo->rel_count;
      continue;
    }
    if (p->kind != order_input_section || p->input_section == nullptr)
      continue;
    section_record* sec = p->input_section;
    // Set before any of the filters below, so sections of other formats and of shared libraries
    // are marked too.
    sec->state_bits |= sec_state_linked;
    if (sec->attributes & sec_merge)
      *merged = true;
    uint32_t reloc_count = 0;
    if (keep_relocs)
      reloc_count = sec->reloc_total;
    else if (be->be_reloc_count_hook != nullptr)
      reloc_count = be->be_reloc_count_hook(sec);
    // Relocation tables past the end of their file fail when they are read
    // (elf_read_section_relocs); their claimed sizes size nothing before.
    bool tables_in_file = !(sec->attributes & sec_relocs) || !is_elf_of_class(sec->owner_file, output) ||
                          sec->format_private == nullptr || elf_reloc_tables_in_file(sec->owner_file, sec);
    // Zeroing the count here also keeps a table that runs past its file from enlarging the
    // output's relocation section.
    if (!tables_in_file)
      reloc_count = 0;
    // Only contents read from an input's file go through the shared buffer
    // (not a NOBITS size); a size the file cannot hold is refused when the
    // section is read and must not size the buffer first.
    uint64_t stored = std::max(sec->byte_size, sec->initial_size);
    if ((sec->attributes & sec_has_contents) &&
        (sec->owner_file == nullptr || ofl_section_size_fits_file(sec->owner_file, sec, stored)))
      maxima.contents = std::max(maxima.contents, stored);

    ofl_descriptor* sub = sec->owner_file;
    // What follows reads ELF headers and local symbols, so inputs of another format or class stop
    // here. So do shared libraries, which add no relocations or local symbols to the output.
    if (!is_elf_of_class(sub, output) || (sub->file_flags & file_dynamic) || sec->format_private == nullptr)
      continue;
    elf_file_data* data = elf_data(sub);
    uint64_t symbols = data->symtab_hdr.info;
    maxima.symbols = std::max(maxima.symbols, symbols);
    if (data->symtab_shndx_index != 0)
      maxima.symbols_with_shndx = std::max(maxima.symbols_with_shndx, symbols);
    elf_section_info* esdi = elf_section_data(sec);
    // The buffers are sized even when the output keeps no relocations, because the input's
    // relocations must still be read to be applied.
    if ((sec->attributes & sec_relocs) && tables_in_file) {
      // Widened to 64 bits before adding, so two large 32-bit table sizes cannot wrap to a small
      // sum.
      uint64_t external = uint64_t{esdi->rel_hdr.size} + (esdi->rel_hdr2 != nullptr ? esdi->rel_hdr2->size : 0);
      maxima.external_relocs = std::max(maxima.external_relocs, external);
      maxima.internal_relocs = std::max<uint64_t>(maxima.internal_relocs, sec->reloc_total);
    }
    if (reloc_count == 0)
      continue;
    o->reloc_total += reloc_count;
    // A zero entry size means the header describes no table, so the section's own size is assumed
    // and there is nothing to divide. Otherwise a table of 0x60 bytes with 12-byte entries gives
    // 8.
    uint32_t first_size = esdi->rel_hdr.entsize == 0 ? own_entsize : esdi->rel_hdr.entsize;
    uint32_t first_entries = esdi->rel_hdr.entsize == 0 ? 0 : esdi->rel_hdr.size / esdi->rel_hdr.entsize;
    if (esdi->rel_hdr.entsize == 0 && esdi->rel_hdr2 == nullptr)
      first_entries = reloc_count;  // counted by the back end's hook
    // If the output section uses 12-byte RELA entries and this input brings 0x40 bytes of 8-byte
    // REL entries, those 8 go to rel_count2 and cause a second output table.
    if (first_size == own_entsize)
      esdo->rel_count += first_entries;
    else
      esdo->rel_count2 += first_entries;
    if (esdi->rel_hdr2 != nullptr) {
      // Counted by its own kind: a damaged object may aim two tables of one
      // kind at a section.
      uint32_t second_entries = esdi->rel_hdr2->entsize == 0 ? 0 : esdi->rel_hdr2->size / esdi->rel_hdr2->entsize;
      if (esdi->rel_hdr2->entsize == own_entsize)
        esdo->rel_count += second_entries;
      else
        esdo->rel_count2 += second_entries;
    }
  }
  // Steps 6 and 20 test this flag to decide whether a section has relocation tables, so it must
  // agree with the total just counted, whatever it was before.
  if (o->reloc_total > 0)
    o->attributes |= sec_relocs;
  else
    o->attributes &= ~sec_relocs;
  // A section that is not loaded has no place in memory; unless an address was set explicitly, it
  // is given zero.
  if (!(o->attributes & sec_alloc) && !(o->state_bits & sec_state_address_set))
    o->run_address = 0;
}

bool is_attribute_section(const elf_backend_record* be, const section_record* o) {
  // Two names qualify: the one the back end declares, if it has one, and the GNU name common to
  // all targets.
  return (be->be_attr_section_name != nullptr && strcmp(o->section_name, be->be_attr_section_name) == 0) ||
         strcmp(o->section_name, ".gnu.attributes") == 0;
}

// Step 10: the size of the thread-local run of sections.
void thread_local_size(elf_link_table* table) {
  section_record* tls = table->tls_section;
  if (tls == nullptr)
    return;
  // Relies on the thread-local sections following one another in the output; the walk ends at the
  // first section without the flag.
  section_record* last = tls;
  for (section_record* s = tls->next_section; s != nullptr && (s->attributes & sec_thread_local); s = s->next_section)
    last = s;
  uint32_t end = last->run_address + last->byte_size;
  // A last section without contents may report size zero although input was placed in it. The end
  // is then taken from its last link order, so that space is still counted.
  if (!(last->attributes & sec_has_contents) && last->byte_size == 0 && last->map_last != nullptr)
    end = last->run_address + last->map_last->offset + last->map_last->size;
  // Rounds the end up to the first section's alignment. With a start of 0x1000, an end of 0x1025
  // and an alignment of 16, the end becomes 0x1030 and the size 0x30. An exponent of 32 or more
  // would make the shift undefined, so it falls back to 1.
  uint32_t align = tls->align_log2 < 32 ? uint32_t{1} << tls->align_log2 : 1;
  end = (end + align - 1) & ~(align - 1);
  table->tls_size = end - tls->run_address;
}


// Step 16: the section symbols and local symbols of ".dynsym".
bool write_local_dynamic_symbols(elf_final_link_state& state, elf_link_table* table) {
  ofl_descriptor* output = state.output;
  link_context* link = state.link;
  section_record* dynsym = state.dynsym_section;
  const elf_size_record* sizes = elf_sizes_of(output);
  // Highest index written so far, which becomes the section's local symbol count at the end.
  uint32_t last = 0;
  // Stores one symbol straight into the in-memory ".dynsym" at the index assigned earlier; the
  // bytes reach the file in step 22. The offset is computed in 64 bits so that it cannot wrap past
  // the bounds test.
  auto put = [&](elf_internal_symbol& sym, uint32_t index) {
    uint64_t at = uint64_t{index} * sizes->symbol_size;
    if (dynsym->bytes == nullptr || at + sizes->symbol_size > dynsym->byte_size) {
      OFL_ASSERT(false);
      return;
    }
    sizes->sz_write_symbol(output, &sym, dynsym->bytes + at, nullptr);
    if (index > last)
      last = index;
  };
  // Section symbols are written for output that may be loaded at another address, where dynamic
  // relocations can refer to them. Sections with a dynamic index of zero were given no symbol.
  if (link_has(link, link_shared) || table->relocatable_executable) {
    for (section_record* o = output->first_section; o != nullptr; o = o->next_section) {
      if (o->format_private == nullptr || elf_section_data(o)->dynamic_index == 0)
        continue;
      elf_internal_symbol sym{};
      // Local binding is zero in ELF, so the type alone makes a complete info byte for a local
      // section symbol.
      sym.info = elf::stt_section;
      sym.shndx = elf_section_data(o)->this_idx;
      OFL_ASSERT(sym.shndx >= 1);
      sym.value = o->run_address;
      if (!elf_link_check_section_index(output, &sym))
        return false;
      put(sym, elf_section_data(o)->dynamic_index);
    }
  }
  for (elf_local_dynamic_entry* e = table->local_dynamic_list; e != nullptr; e = e->next) {
    elf_internal_symbol sym = e->symbol;
    // The low two bits of this field hold the visibility; clearing them gives default visibility
    // and leaves the other bits alone.
    sym.other &= static_cast<uint8_t>(~3u);
    // Index 0 is undefined, and values from 0xffffff00 up are reserved ones such as absolute.
    // Neither names a section, so those symbols keep their recorded index and value.
    section_record* input_section = sym.shndx != 0 && sym.shndx < 0xffffff00 ? elf_section_at_index(e->input, sym.shndx)
                                                                             : nullptr;
    if (input_section != nullptr && input_section->output_target != nullptr) {
      section_record* out = input_section->output_target;
      sym.shndx = out->format_private != nullptr ? elf_section_data(out)->this_idx : 0;
      if (!elf_link_check_section_index(output, &sym))
        return false;
      // The input value is relative to its section. With the output section at 0x8000, the input
      // placed at 0x40 and a value of 4, the symbol lands at 0x8044.
      sym.value = out->run_address + input_section->output_place + e->symbol.value;
    }
    if (e->dynamic_index > 0)
      put(sym, static_cast<uint32_t>(e->dynamic_index));
  }
  // In a symbol table sh_info is the index of the first non-local symbol. If nothing was written,
  // last is still 0 and the result is 1, which covers the null symbol.
  if (dynsym->output_target != nullptr && dynsym->output_target->format_private != nullptr)
    elf_section_data(dynsym->output_target)->this_hdr.info = last + 1;
  return true;
}

// Step 21: ".dynamic" entries that need the output's addresses and sizes.
bool fix_dynamic_entries(elf_final_link_state& state, elf_link_table* table) {
  ofl_descriptor* output = state.output;
  link_context* link = state.link;
  ofl_descriptor* owner = table->dynamic_owner;
  // Number of relative relocations still to be announced in ".dynamic"; it returns to zero once an
  // entry has taken it.
  uint32_t relative = 0;
  section_record* sorted = nullptr;
  if (link_has(link, link_combine_relocs) && owner != nullptr)
    relative = elf_sort_dynamic_relocs(output, link, &sorted);
  section_record* dynamic = ofl_section_by_name(owner, ".dynamic");
  OFL_ASSERT(dynamic != nullptr);
  // With no ".dynamic" contents there is nothing to patch, and the link goes on.
  if (dynamic == nullptr || dynamic->bytes == nullptr)
    return true;
  const elf_size_record* sizes = elf_sizes_of(owner);
  elf_file_data* data = elf_data(output);
  // Looks the section up in the output, not in the dynamic owner, since final addresses and sizes
  // are there. A missing section fails the link, because the entry would describe something that
  // does not exist; an empty one asked for its size only draws a warning.
  auto address_of = [&](const char* name, uint32_t* value, bool size) {
    section_record* o = ofl_section_by_name(output, name);
    if (o == nullptr) {
      report("%B: could not find output section %s", output, name);
      return false;
    }
    *value = size ? o->byte_size : o->run_address;
    if (size && o->byte_size == 0)
      report("warning: %s section has zero size", name);
    return true;
  };
  // The bound takes in whole entries only, so a trailing fragment shorter than an entry is not
  // read.
  for (uint32_t at = 0; at + sizes->dyn_size <= dynamic->byte_size; at += sizes->dyn_size) {
    elf_internal_dyn entry;
    sizes->sz_read_dynamic(owner, dynamic->bytes + at, &entry);
    bool changed = true;
    switch (entry.tag) {
      case elf::dt_null:
        changed = false;
        // A spare null entry is turned into the relative relocation count, provided another entry
        // follows, so the table keeps a terminator. With 8-byte entries in 0x50 bytes, the null at
        // 0x40 can be used but the one at 0x48 cannot. Zeroing the count afterwards limits this to
        // one entry.
        if (relative != 0 && at + sizes->dyn_size < dynamic->byte_size && sorted != nullptr &&
            sorted->format_private != nullptr) {
          uint32_t type = elf_section_data(sorted)->this_hdr.type;
          if (type == elf::sht_rela || type == elf::sht_rel) {
            entry.tag = type == elf::sht_rela ? elf::dt_relacount : elf::dt_relcount;
            entry.value = relative;
            relative = 0;
            changed = true;
          }
        }
        break;
      case elf::dt_init:
      case elf::dt_fini: {
        const char* name = entry.tag == elf::dt_init ? link->init_function : link->fini_function;
        link_symbol* h = name != nullptr ? link_table_lookup(link->table, name, false, false, true) : nullptr;
        changed = false;
        // The entry is filled in when the named function is defined in this link. Otherwise it is
        // left as it was, which is not an error.
        if (h != nullptr && (h->state == ls_defined || h->state == ls_def_weak)) {
          section_record* out = h->u.def.section->output_target;
          // A function whose section has no place in the output gets address zero.
          entry.value = out != nullptr ? h->u.def.value + out->run_address + h->u.def.section->output_place : 0;
          changed = true;
        }
        break;
      }
      case elf::dt_init_arraysz:
        if (!address_of(".init_array", &entry.value, true))
          return false;
        break;
      case elf::dt_fini_arraysz:
        if (!address_of(".fini_array", &entry.value, true))
          return false;
        break;
      case elf::dt_preinit_arraysz:
        if (!address_of(".preinit_array", &entry.value, true))
          return false;
        break;
      case elf::dt_init_array:
      case elf::dt_fini_array:
      case elf::dt_preinit_array:
      case elf::dt_hash:
      case elf::dt_gnu_hash:
      case elf::dt_strtab:
      case elf::dt_symtab:
      case elf::dt_verdef:
      case elf::dt_verneed:
      case elf::dt_versym: {
        // These tags all want a start address, so the tag is first mapped to the section that
        // holds the table.
        const char* name = entry.tag == elf::dt_init_array      ? ".init_array"
                           : entry.tag == elf::dt_fini_array    ? ".fini_array"
                           : entry.tag == elf::dt_preinit_array ? ".preinit_array"
                           : entry.tag == elf::dt_hash          ? ".hash"
                           : entry.tag == elf::dt_gnu_hash      ? ".gnu.hash"
                           : entry.tag == elf::dt_strtab        ? ".dynstr"
                           : entry.tag == elf::dt_symtab        ? ".dynsym"
                           : entry.tag == elf::dt_verdef        ? ".gnu.version_d"
                           : entry.tag == elf::dt_verneed       ? ".gnu.version_r"
                                                                : ".gnu.version";
        if (!address_of(name, &entry.value, false))
          return false;
        break;
      }
      case elf::dt_rel:
      case elf::dt_relsz:
      case elf::dt_rela:
      case elf::dt_relasz: {
        // REL and RELA are kept apart by section type rather than by name, because several output
        // sections may hold each kind.
        uint32_t type = entry.tag == elf::dt_rel || entry.tag == elf::dt_relsz ? elf::sht_rel : elf::sht_rela;
        bool sum = entry.tag == elf::dt_relsz || entry.tag == elf::dt_relasz;
        entry.value = 0;
        // Starts at 1 because header 0 is the null header. Given loaded RELA sections at 0x400
        // with size 0x30 and at 0x430 with size 0x18, DT_RELA becomes 0x400, the lowest address,
        // and DT_RELASZ becomes 0x48, the sum. Sections that are not loaded are ignored, as the
        // dynamic loader cannot see them.
        for (uint32_t i = 1; i < data->section_header_count; ++i) {
          elf_section_header* hdr = data->section_headers[i];
          if (hdr == nullptr || hdr->type != type || !(hdr->flags & elf::shf_alloc))
            continue;
          if (sum)
            entry.value += hdr->size;
          else if (hdr->addr != 0 && (entry.value == 0 || hdr->addr < entry.value))
            entry.value = hdr->addr;
        }
        break;
      }
      default:
        changed = false;
    }
    // Changes stay in the owner's memory here; step 22 writes the section, which is why it has to
    // run later.
    if (changed)
      sizes->sz_write_dynamic(owner, &entry, dynamic->bytes + at);
  }
  return true;
}

// Step 22: the linker-made sections of the dynamic owner.
bool write_dynamic_owner_sections(elf_final_link_state& state, elf_link_table* table) {
  ofl_descriptor* output = state.output;
  link_context* link = state.link;
  ofl_descriptor* owner = table->dynamic_owner;
  const elf_backend_record* be = elf_backend_of(output);
  // The back end goes first, so whatever it still changes in these sections' bytes is included
  // when they are written below.
  if (be->be_finish_dynamic_sections != nullptr && !be->be_finish_dynamic_sections(output, link))
    return false;
  section_record* dynamic = ofl_section_by_name(owner, ".dynamic");
  if (link_has(link, link_shared) && link_has(link, link_warn_textrel) && dynamic != nullptr &&
      dynamic->bytes != nullptr && link->callbacks.report_fatal != nullptr) {
    const elf_size_record* sizes = elf_sizes_of(owner);
    // A single DT_TEXTREL entry is enough for the warning, so the scan stops at the first.
    for (uint32_t at = 0; at + sizes->dyn_size <= dynamic->byte_size; at += sizes->dyn_size) {
      elf_internal_dyn entry;
      sizes->sz_read_dynamic(owner, dynamic->bytes + at, &entry);
      if (entry.tag == elf::dt_textrel) {
        link->callbacks.report_fatal("%P: warning: creating a DT_TEXTREL in a shared object.\n");
        break;
      }
    }
  }
  elf_file_data* data = elf_data(output);
  for (section_record* s = owner->first_section; s != nullptr; s = s->next_section) {
    section_record* out = s->output_target;
    // Keeps the sections that the linker made, that have bytes and that were given a place in the
    // output. The exception-frame header and ".stabstr" are passed over because step 24 writes
    // them from their own data.
    if (!(s->attributes & sec_has_contents) || s->byte_size == 0 || out == nullptr || out == &ofl_abs_section ||
        !(s->attributes & sec_linker_created) || s == data->eh_frame_hdr || strcmp(s->section_name, ".stabstr") == 0 ||
        (s->attributes & sec_exclude))
      continue;
    // The dynamic strings live in a pool rather than in the section's bytes, so the pool is
    // written directly at the output section's file offset.
    if (strcmp(s->section_name, ".dynstr") == 0 && table->dynamic_strings != nullptr &&
        out->format_private != nullptr && elf_section_data(out)->this_hdr.type == elf::sht_strtab) {
      if (ofl_seek_to(output, elf_section_data(out)->this_hdr.offset, SEEK_SET) != 0 ||
          !elf_string_pool_write(output, table->dynamic_strings))
        return false;
      continue;
    }
    if (s->bytes == nullptr) {
      OFL_ASSERT(false);
      continue;
    }
    if (!ofl_write_section_bytes(output, out, s->bytes, s->output_place, s->byte_size))
      return false;
  }
  return true;
}
}  // namespace

// ---------------------------------------------------------------------------
// Sections ordered by the sections they link to.

uint32_t elf_linked_section_address(link_order_record* order) {
  section_record* s = order->input_section;
  ofl_descriptor* owner = s->owner_file;
  uint32_t link_index = elf_section_data(s)->this_hdr.link;
  // A missing link is reported but does not stop the link; the section then sorts as if it were
  // linked to address zero. The back end may supply its own handler for this warning.
  if (link_index == 0) {
    ofl_error_reporter handler = elf_backend_of(owner)->be_link_order_error_handler;
    if (handler == nullptr)
      handler = ofl_current_error_reporter();
    handler(ofl_msg("%B: warning: sh_link not set for section `%A'"), owner, s);
    return 0;
  }
  section_record* linked = elf_section_at_index(owner, link_index);
  // A linked section that is absent or was dropped from the output also counts as address zero.
  if (linked == nullptr || linked->output_target == nullptr)
    return 0;
  return linked->output_target->run_address + linked->output_place;
}

// A comparison function in the style of qsort, over pointers to link orders. It compares rather
// than subtracts, since the difference of two unsigned addresses such as 0xc0000000 and 0x10 would
// come out with the wrong sign as an int. Equal addresses yield 0, which leaves their order to the
// sorting routine.
int elf_link_order_compare(const void* a, const void* b) {
  auto* p = *static_cast<link_order_record* const*>(a);
  auto* q = *static_cast<link_order_record* const*>(b);
  uint32_t x = elf_linked_section_address(p);
  uint32_t y = elf_linked_section_address(q);
  return x < y ? -1 : x > y ? 1 : 0;
}

// Puts the inputs of one output section in the order of the sections they link to, as
// SHF_LINK_ORDER asks. It is all or nothing: a section with no such input is left untouched, and a
// mixture is refused. It has to run before step 12, because the offsets it assigns decide where
// each input is written and relocated.
bool elf_order_linked_sections(ofl_descriptor* output, section_record* section) {
  uint32_t linked = 0, others = 0;
  section_record* linked_section = nullptr;
  section_record* other_section = nullptr;
  for (link_order_record* p = section->map_first; p != nullptr; p = p->next) {
    bool is_linked = false;
    if (p->kind == order_input_section && p->input_section != nullptr) {
      section_record* s = p->input_section;
      ofl_descriptor* owner = s->owner_file;
      if (is_elf_of_class(owner, output) && s->format_private != nullptr) {
        elf_section_info* esd = elf_section_data(s);
        uint32_t count = elf_data(owner)->section_header_count;
        // Besides the flag, both the section's own index and its link must fall inside the input's
        // header table, so a bad index counts as unordered.
        if (esd->this_idx != 0 && esd->this_idx < count && (esd->this_hdr.flags & elf::shf_link_order) &&
            esd->this_hdr.link < count)
          is_linked = true;
      }
      if (is_linked) {
        ++linked;
        linked_section = s;
      } else {
        ++others;
        other_section = s;
      }
    } else {
      // Orders without an input section, such as fill or data, count as unordered, because they
      // have no linked address to sort by.
      ++others;
    }
    if (linked != 0 && others != 0) {
      // Both sections can be named only if the unordered part is an input section too; otherwise
      // the shorter message is used.
      if (linked_section != nullptr && other_section != nullptr)
        report("%A has both ordered [`%A' in %B] and unordered [`%A' in %B] sections", section, linked_section,
               linked_section->owner_file, other_section, other_section->owner_file);
      else
        report("%A has both ordered and unordered sections", section);
      ofl_set_error(fault_bad_argument);
      return false;
    }
  }
  // Past this point each order is a linked input section, so the code below uses input_section
  // without testing it.
  if (linked == 0)
    return true;
  // Sorted by the address each links to; inputs that link to one address
  // keep their input order.
  struct keyed {
    uint32_t address;
    uint32_t sequence;
    link_order_record* order;
  };
  std::vector<keyed> sorted;
  for (link_order_record* p = section->map_first; p != nullptr; p = p->next)
    sorted.push_back({elf_linked_section_address(p), static_cast<uint32_t>(sorted.size()), p});
  std::sort(sorted.begin(), sorted.end(), [](const keyed& a, const keyed& b) {
    return a.address != b.address ? a.address < b.address : a.sequence < b.sequence;
  });
  std::vector<link_order_record*> orders;
  for (const keyed& k : sorted) orders.push_back(k.order);
  // Places are handed out afresh from zero in sorted order. With 4-byte alignment, inputs of 6 and
  // 8 bytes land at 0 and 8. The section and its link order must receive the same offset, and the
  // chain of orders itself is not relinked.
  uint32_t offset = 0;
  for (link_order_record* p : orders) {
    section_record* s = p->input_section;
    uint32_t align = s->align_log2 < 32 ? uint32_t{1} << s->align_log2 : 1;
    offset = (offset + align - 1) & ~(align - 1);
    s->output_place = offset;
    p->offset = offset;
    offset += p->size;
  }
  return true;
}

// Marks a section whose file supplies symbols but no contents. Attaching it to the absolute
// section with its own address as the offset keeps its symbols at the addresses they have in that
// file.
void elf_link_just_symbols(section_record* section, link_context* link) {
  if (elf_link_table_of(link) == nullptr || section->format_private == nullptr)
    return;
  elf_section_data(section)->data_kind = section_data_just_symbols;
  section->output_target = &ofl_abs_section;
  section->output_place = section->run_address;
}

// ---------------------------------------------------------------------------
// The final link.

bool elf_link_write_output(ofl_descriptor* output, link_context* link) {
  elf_link_table* table = elf_link_table_of(link);
  if (table == nullptr)
    return false;
  const elf_backend_record* be = elf_backend_of(output);
  const elf_size_record* sizes = elf_sizes_of(output);
  elf_file_data* data = elf_data(output);
  bool relocatable = link_is_relocatable(link);
  bool keep_relocs = relocatable || link_has(link, link_emit_relocs);

  // 1. The state.
  if (link_has(link, link_shared))
    output->file_flags |= file_dynamic;
  bool dynamic = table->dynamic_sections_made;
  ofl_descriptor* dynamic_owner = table->dynamic_owner;
  elf_final_link_state state{};
  state.link = link;
  state.output = output;
  // The first thing the state owns. Later failures have to leave through the fail helper below,
  // until the state is released after step 24.
  state.symbol_strings = elf_symbol_string_table_new();
  if (state.symbol_strings == nullptr)
    return false;
  if (dynamic && dynamic_owner != nullptr) {
    state.dynsym_section = ofl_section_by_name(dynamic_owner, ".dynsym");
    OFL_ASSERT(state.dynsym_section != nullptr);
    state.hash_section = ofl_section_by_name(dynamic_owner, ".hash");
    state.symver_section = ofl_section_by_name(dynamic_owner, ".gnu.version");
  }
  // Gives each later step one way out that releases the buffers and the per-section arrays
  // whatever had been allocated by then.
  auto fail = [&] {
    free_state(state, output);
    return false;
  };

  // 2. Attribute sections take the output's merged attributes.
  section_record* attribute_section = nullptr;
  for (section_record* o = output->first_section; o != nullptr; o = o->next_section) {
    if (o->format_private == nullptr || !is_attribute_section(be, o))
      continue;
    // The inputs' own attribute bytes must not be copied, since the output gets one merged set.
    // Clearing the flag also keeps them from enlarging the contents buffer in step 3.
    for (link_order_record* p = o->map_first; p != nullptr; p = p->next)
      if (p->kind == order_input_section && p->input_section != nullptr)
        p->input_section->attributes &= ~sec_has_contents;
    // An output section made by name alone still gets the attributes' type.
    elf_section_header& hdr = elf_section_data(o)->this_hdr;
    if (hdr.type == elf::sht_null)
      hdr.type = strcmp(o->section_name, ".gnu.attributes") == 0 ? elf::sht_gnu_attributes : be->be_attr_section_type;
    // The size has to be known before layout in step 5. An empty result excludes the section;
    // otherwise its link orders are dropped, so step 12 writes nothing there and step 26 fills the
    // whole section.
    o->byte_size = elf_attribute_section_size(output);
    if (o->byte_size == 0) {
      o->attributes |= sec_exclude;
    } else {
      attribute_section = o;
      o->map_first = o->map_last = nullptr;
    }
  }

  // 3. Relocation counts and the largest input.
  input_maxima maxima;
  bool merged = false;
  for (section_record* o = output->first_section; o != nullptr; o = o->next_section)
    if (o->format_private != nullptr)
      count_section_relocs(output, link, o, maxima, &merged);
  // 4. Defined symbols in merged sections take their merged places.
  if (merged && !link_is_relocatable(link))
    link_table_walk(link->table, elf_merged_symbol_adjust, output);

  // 5. Layout.
  output->symbol_count = link->strip == strip_all ? 0 : 1;
  OFL_ASSERT(!output->output_started);
  if (!elf_compute_file_layout(output, link))
    return fail();
  // The count only told the layout whether there is a symbol table; from
  // here on it numbers the symbols written.
  output->symbol_count = 0;

  // 6. Output relocation sections.
  for (section_record* o = output->first_section; o != nullptr; o = o->next_section) {
    if (!(o->attributes & sec_relocs) || o->format_private == nullptr)
      continue;
    // The counts from step 3 fix the size of each table. They are then reset, because from here on
    // they stand for the relocations actually stored, which is how step 20 uses them.
    elf_section_info* esd = elf_section_data(o);
    if (!elf_size_output_reloc_section(output, &esd->rel_hdr, o))
      return fail();
    if (esd->rel_hdr2 != nullptr && !elf_size_output_reloc_section(output, esd->rel_hdr2, o))
      return fail();
    esd->rel_count = 0;
    esd->rel_count2 = 0;
  }
  // Relocation sections get file positions once they are sized, and ahead of the symbol table,
  // whose length is not yet known.
  elf_place_reloc_headers(output);

  // 7. The symbol table header and the symbol buffer.
  elf_section_header& symtab = data->symtab_hdr;
  symtab.type = elf::sht_symtab;
  symtab.entsize = sizes->symbol_size;
  symtab.addralign = uint32_t{1} << sizes->log_file_align;
  // Placed with size zero because the number of symbols is still open; the size grows as symbols
  // are written. Whatever follows in the file is therefore placed in steps 18 and 19, from the
  // final offset plus size.
  symtab.size = 0;
  elf_place_section_header(&symtab, data->next_file_pos, true);
  // Symbols are collected here and written in batches, so a small buffer suffices. When memory may
  // be kept, it grows to hold the locals of the largest input, capped to keep the count within 32
  // bits.
  state.symbol_buffer_capacity = 20;
  if (link_has(link, link_keep_memory) && maxima.symbols > state.symbol_buffer_capacity)
    state.symbol_buffer_capacity = static_cast<uint32_t>(std::min<uint64_t>(maxima.symbols, UINT32_MAX / 32));
  if (!allocate(state.symbol_buffer, state.symbol_buffer_capacity, sizes->symbol_size))
    return fail();
  if (data->section_header_count > max_plain_sections) {
    // An allowance for section symbols, locals and some more: 70000 headers and 500 locals give
    // 72000 entries of 4 bytes. The memory is zeroed so that a symbol without an extended index
    // reads as 0.
    uint64_t entries = uint64_t{data->section_header_count} + 2 * maxima.symbols + 1000;
    state.shndx_buffer = static_cast<uint8_t*>(ofl_alloc_host_array_zeroed(entries, 4));
    if (state.shndx_buffer == nullptr)
      return fail();
    state.shndx_capacity = static_cast<uint32_t>(entries);
  }

  // 8. The null symbol and the section symbols.
  if (link->strip != strip_all || keep_relocs) {
    // ELF reserves symbol 0 as the null symbol, so it must be the first one output. A return value
    // other than 1 counts as failure.
    elf_internal_symbol sym{};
    if (elf_output_symbol(&state, nullptr, &sym, &ofl_und_section, nullptr) != 1)
      return fail();
    for (uint32_t i = 1; i < data->section_header_count; ++i) {
      section_record* o = data->section_headers[i]->section;
      if (o == nullptr)
        continue;
      // The running count is the index the next symbol will receive, so it is recorded just before
      // the symbol is output. Relocations against the section can then refer to it.
      o->out_index = output->symbol_count;
      sym = elf_internal_symbol{};
      sym.info = elf::stt_section;
      sym.shndx = i;
      // In a relocatable file symbol values are offsets within their section, so the section's own
      // symbol is 0; in a final link it is the address.
      sym.value = relocatable ? 0 : o->run_address;
      if (elf_output_symbol(&state, nullptr, &sym, o, nullptr) != 1)
        return fail();
    }
  }

  // 9. The buffers of one input.
  uint32_t per_entry = sizes->relocs_per_external;
  // Allocated once and reused for each input, which is why the maxima were gathered first. If one
  // of these fails, the fail helper frees those already made.
  if (!allocate(state.contents, maxima.contents, 1) || !allocate(state.external_relocs, maxima.external_relocs, 1) ||
      !allocate(state.internal_relocs, maxima.internal_relocs * per_entry, sizeof(elf_internal_rela)) ||
      !allocate(state.external_symbols, maxima.symbols, sizes->symbol_size) ||
      !allocate(state.internal_symbols, maxima.symbols, sizeof(elf_internal_symbol)) ||
      !allocate(state.symbol_indexes, maxima.symbols, sizeof(int32_t)) ||
      !allocate(state.symbol_sections, maxima.symbols, sizeof(section_record*)) ||
      !allocate(state.local_shndx, maxima.symbols_with_shndx, 4))
    return fail();

  // 10. Thread-local segment size.
  thread_local_size(table);

  // 11. Sections ordered by their linked sections.
  for (section_record* o = output->first_section; o != nullptr; o = o->next_section)
    if (!elf_order_linked_sections(output, o))
      return fail();

  // 12. Every input, in link-order order.
  for (ofl_descriptor* input = link->first_input; input != nullptr; input = input->next_link_input)
    if (elf_is_elf_descriptor(input) && input->private_data != nullptr)
      elf_data(input)->link_written = false;
  for (section_record* o = output->first_section; o != nullptr; o = o->next_section) {
    for (link_order_record* p = o->map_first; p != nullptr; p = p->next) {
      bool done;
      if (p->kind == order_input_section && p->input_section != nullptr &&
          is_elf_of_class(p->input_section->owner_file, output)) {
        ofl_descriptor* sub = p->input_section->owner_file;
        // An input is linked as a whole when the first of its sections turns up. Once its flag is
        // set, its sections in other output sections are passed over.
        done = elf_data(sub)->link_written || elf_link_input_ofl(&state, sub);
      } else if (p->kind == order_section_reloc || p->kind == order_symbol_reloc) {
        // These orders carry a relocation and no input contents; step 3 already reserved their
        // entries.
        done = elf_reloc_link_order(&state, o, p);
      } else {
        // Data, fill and inputs that are not ELF of this class need no ELF symbol handling, so the
        // generic code writes them.
        done = _ofl_default_link_order(output, link, o, p);
      }
      if (!done)
        return fail();
    }
  }

  // 13. Each input's cached symbol indexes belong to the de-duplication of
  // link-once sections, which keeps none past the symbol input.

  // 14. Forced-local symbols, then the back end's own local symbols.
  elf_extsym_walk walk{false, true, &state};
  link_table_walk(link->table, elf_link_output_extsym, &walk);
  // The walk reports trouble through this field, so it has to be tested after each pass.
  if (walk.failed)
    return fail();
  // Has to come before step 15, or these symbols would be counted as global.
  if (be->be_output_local_symbols != nullptr && !be->be_output_local_symbols(output, link, &state, elf_output_symbol))
    return fail();

  // 15. Every symbol so far is local.
  symtab.info = output->symbol_count;

  // 16. Section symbols and local symbols of ".dynsym".
  if (dynamic && state.dynsym_section != nullptr && !(state.dynsym_section->attributes & sec_exclude) &&
      !write_local_dynamic_symbols(state, table))
    return fail();

  // 17. Global symbols.
  walk = elf_extsym_walk{false, false, &state};
  // The second pass over the same table, now for symbols that were not forced local. They land
  // after the locals, as ELF requires: with 43 symbols output before step 15, sh_info is 43 and
  // the first global has index 43.
  link_table_walk(link->table, elf_link_output_extsym, &walk);
  if (walk.failed)
    return fail();
  if (be->be_output_symbols != nullptr && !be->be_output_symbols(output, link))
    return fail();
  // Symbols still in the buffer must be written now, because step 18 takes the table's size as
  // final.
  if (!elf_flush_output_symbols(&state, be))
    return fail();

  // 18. Extended section indexes.
  int64_t off = symtab.offset + symtab.size;
  // This table runs parallel to the symbol table, with one 4-byte index per symbol, so its size
  // follows from the final symbol count.
  if (state.shndx_buffer != nullptr && data->symtab_shndx_index != 0) {
    elf_section_header& shndx = data->symtab_shndx_hdr;
    shndx.type = elf::sht_symtab_shndx;
    shndx.entsize = 4;
    shndx.addralign = 4;
    shndx.size = output->symbol_count * 4;
    off = elf_place_section_header(&shndx, off, true);
    if (ofl_seek_to(output, shndx.offset, SEEK_SET) != 0 ||
        ofl_write_bytes(state.shndx_buffer, shndx.size, output) != static_cast<int64_t>(shndx.size))
      return fail();
  }

  // 19. The symbol names.
  elf_section_header& strtab = data->strtab_hdr;
  strtab.type = elf::sht_strtab;
  // Final only now that each symbol has added its name to the table.
  strtab.size = string_table_total_size(state.symbol_strings);
  strtab.addralign = 1;
  strtab.flags = 0;
  strtab.addr = 0;
  strtab.entsize = 0;
  strtab.link = 0;
  strtab.info = 0;
  off = elf_place_section_header(&strtab, off, true);
  data->next_file_pos = off;
  if (output->symbol_count > 0 &&
      (ofl_seek_to(output, strtab.offset, SEEK_SET) != 0 || !string_table_write(output, state.symbol_strings)))
    return fail();

  // 20. Relocations against global symbols get their final indexes.
  for (section_record* o = output->first_section; o != nullptr; o = o->next_section) {
    if (!(o->attributes & sec_relocs) || o->format_private == nullptr)
      continue;
    elf_section_info* esd = elf_section_data(o);
    // One array of symbols serves both tables: entries of the first come first, and those of the
    // second start at rel_count. With 5 relocations in the first table, the second begins at
    // element 5. This step waits for step 17, since global symbols have no index in the output
    // until then.
    auto** symbols = static_cast<elf_link_symbol**>(esd->rel_hashes);
    elf_link_adjust_relocs(output, &esd->rel_hdr, esd->rel_count, symbols);
    if (esd->rel_hdr2 != nullptr)
      elf_link_adjust_relocs(output, esd->rel_hdr2, esd->rel_count2,
                             symbols != nullptr ? symbols + esd->rel_count : nullptr);
    o->reloc_total = 0;
  }

  // 21. ".dynamic" entries take the output's addresses and sizes.
  if (dynamic && !fix_dynamic_entries(state, table))
    return fail();

  // 22. The back end finishes what the dynamic owner holds (a static link's
  // GOT too); then the owner's linker-made sections are written.
  if (dynamic_owner != nullptr && !write_dynamic_owner_sections(state, table))
    return fail();

  // 23. Group sections of a relocatable output.
  if (relocatable) {
    bool failed = false;
    for (section_record* o = output->first_section; o != nullptr && !failed; o = o->next_section) {
      if (o->format_private == nullptr)
        continue;
      elf_section_info* esd = elf_section_data(o);
      // A group section names its signature symbol by index in sh_info. The marker shows that the
      // index was unknown at layout; the symbol was kept in linker_word, and step 17 has given it
      // an index since.
      if (esd->this_hdr.info == static_cast<uint32_t>(symtab_needed_by_reloc) && esd->linker_word != nullptr) {
        auto* key = static_cast<elf_link_symbol*>(esd->linker_word);
        esd->this_hdr.info = static_cast<uint32_t>(key->symtab_index);
        esd->linker_word = nullptr;
      }
      // Failure comes back through the flag, which also ends the loop.
      ofl_elf_set_group_contents(output, o, &failed);
    }
    if (failed)
      return fail();
  }

  // 24. The merged stab strings, and the exception-frame header table.
  if (elf_link_table* table = elf_link_table_of(link);
      table != nullptr && !stabs_write_strings(output, table->stabs_state))
    return fail();
  // The header table is meant for the run-time loader, so a relocatable output gets none. It comes
  // this late because it describes frame data that is complete only after the inputs have been
  // linked.
  if (data->eh_frame_hdr != nullptr && !relocatable && !elf_eh_frame_hdr_write(output, link))
    return fail();

  // 25. Done with the buffers; the output is the linker's.
  free_state(state, output);
  // The state is gone by now, so the failures below return false directly instead of using the
  // fail helper.
  data->written_by_linker = true;

  // 26. The merged attributes.
  if (attribute_section != nullptr) {
    // The size settled in step 2, for which layout reserved room; the contents must fill exactly
    // that much.
    uint32_t size = attribute_section->byte_size;
    auto* contents = static_cast<uint8_t*>(ofl_alloc_host(size));
    if (contents == nullptr)
      return false;
    ofl_elf_set_obj_attr_contents(output, contents, size);
    bool written = ofl_write_section_bytes(output, attribute_section, contents, 0, size);
    free(contents);
    if (!written)
      return false;
  }
  return true;
}

// For links that drop unused sections: the offsets in the global offset table must be settled
// before any contents are written, because relocated code refers to them. If that fails, no output
// is attempted.
bool elf_link_write_output_gc(ofl_descriptor* output, link_context* link) {
  return elf_gc_finalize_got_offsets(output, link) && elf_link_write_output(output, link);
}
