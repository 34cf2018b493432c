// ELF relocation tables: REL and RELA sections read into the library's
// relocation records (static relocations of a section, or every dynamic
// relocation of an executable or shared object), a section's relocations
// written back, the relocation operations of the ELF vectors and the
// special functions of ELF relocation descriptions.
//
// Counts come from the headers: the records of a section are sized by what
// all its relocation headers hold, each header's bytes must lie within the
// file before anything is allocated for it, and symbol indexes are checked
// against the symbol count.
#include "ofl/elf/relocs.h"
#include "ofl/elf/final_link.h"
#include "ofl/stabs_merge.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ofl/elf/eh_frame.h"
#include "ofl/elf/final_link.h"
#include "ofl/elf/reader.h"
#include "ofl/errors.h"
#include "ofl/io.h"
#include "ofl/support.h"

namespace {

void report(const char* format, auto... args) { ofl_current_error_reporter()(ofl_msg(format), args...); }

// Counts whole entries only: 50 bytes with entries of 12 give 4. A missing header or an entry size
// of 0 gives 0, which also avoids the division by zero.
uint64_t entries_of(const elf_section_header* hdr) {
  return hdr == nullptr || hdr->entsize == 0 ? 0 : hdr->size / hdr->entsize;
}

// Whether the entries of the headers (either may be none) lie within the
// file; error 17 when not.
bool headers_in_file(ofl_descriptor* descriptor, const elf_section_header* first,
                     const elf_section_header* second = nullptr) {
  for (const elf_section_header* hdr : {first, second})
    if (hdr != nullptr && entries_of(hdr) != 0 &&
        !elf_reader::range_in_file(descriptor, hdr->offset, entries_of(hdr) * hdr->entsize)) {
      ofl_set_error(fault_short_file);
      return false;
    }
  return true;
}

// The REL and RELA headers that link to the dynamic symbol table, in
// header order.
template <class F>
void for_each_dynamic_reloc_header(ofl_descriptor* descriptor, F&& f) {
  elf_file_data* data = elf_data(descriptor);
  // Starts at 1 because ELF reserves section header 0. Headers without a section record are passed
  // over, since the callers use hdr->section, and the callback ends the walk by returning false.
  for (uint32_t i = 1; i < data->section_header_count; ++i) {
    elf_section_header* hdr = data->section_headers[i];
    if ((hdr->type == elf::sht_rel || hdr->type == elf::sht_rela) && hdr->link == data->dynsymtab_index &&
        hdr->section != nullptr)
      if (!f(hdr))
        return;
  }
}

}  // namespace

// Decodes count entries of one header into records the caller has already allocated, at least
// count of them. Symbols are not copied: each record points to a slot of the caller's symbol
// array, which must therefore outlive the records.
bool elf32_read_reloc_block(ofl_descriptor* descriptor, section_record* s, const elf_section_header* rel_hdr,
                            uint64_t count, reloc_record* relocs, symbol_record** symbols, bool dynamic) {
  // Comes before any use of rel_hdr, because the caller passes a null second header with a count
  // of 0.
  if (count == 0)
    return true;
  OFL_ASSERT(rel_hdr->entsize == elf::rela_size || rel_hdr->entsize == elf::rel_size);
  uint64_t entsize = rel_hdr->entsize == elf::rela_size ? elf::rela_size : elf::rel_size;
  uint64_t bytes = count * entsize;
  // Within the file, and within what the file's tables may take together.
  if (!elf_reader::contents_fit(descriptor, rel_hdr->offset, bytes))
    return false;
  auto* raw = static_cast<uint8_t*>(ofl_alloc_host(bytes));
  if (raw == nullptr)
    return false;
  if (!elf_reader::seek_read(descriptor, rel_hdr->offset, raw, bytes)) {
    std::free(raw);
    return false;
  }
  const elf_size_record* sizes = elf_sizes_of(descriptor);
  const elf_backend_record* be = elf_backend_of(descriptor);
  // Without a symbol array the count is 0, so a nonzero index is reported as invalid instead of
  // being looked up in a null table.
  uint64_t symbol_count = symbols == nullptr ? 0
                                             : (dynamic ? descriptor->dynamic_symbol_count : descriptor->symbol_count);
  // Static relocations in an executable or shared object hold run addresses, while records hold
  // section offsets. With the section at 0x1000, entry 0x1010 becomes 0x10. Dynamic relocations
  // keep their address, as it does not refer to the section that stores them.
  bool section_relative = !dynamic && (descriptor->file_flags & (file_executable | file_dynamic)) != 0;
  for (uint64_t i = 0; i < count; ++i) {
    elf_internal_rela entry;
    if (entsize == elf::rela_size)
      sizes->sz_read_rela(descriptor, raw + i * entsize, &entry);
    else
      sizes->sz_read_rel(descriptor, raw + i * entsize, &entry);
    reloc_record* r = &relocs[i];
    r->address = section_relative ? entry.offset - s->run_address : entry.offset;
    uint32_t index = entry.info >> 8;
    if (index == 0) {
      r->symbol_slot = ofl_abs_section.section_symbol_slot;
    } else if (index > symbol_count) {
      report("%s(%s): relocation %d has invalid symbol index %ld", descriptor->file_name, s->section_name,
             static_cast<int>(i), static_cast<long>(index));
      r->symbol_slot = ofl_abs_section.section_symbol_slot;
    } else {
      // The symbol array leaves out ELF's null symbol, so indexes are shifted by one. With 3
      // symbols, indexes 1 to 3 use slots 0 to 2, and 4 is invalid.
      r->symbol_slot = &symbols[index - 1];
    }
    r->addend = entry.addend;
    // Cleared first, so that howto has a defined value even if the backend offers no lookup. The
    // lookup matching the entry's format is preferred, and the other one serves if that is
    // missing.
    r->howto = nullptr;
    if (entsize == elf::rela_size && be->be_howto_from_rela != nullptr)
      be->be_howto_from_rela(descriptor, r, &entry);
    else if (be->be_howto_from_rel != nullptr)
      be->be_howto_from_rel(descriptor, r, &entry);
    else if (be->be_howto_from_rela != nullptr)
      be->be_howto_from_rela(descriptor, r, &entry);
  }
  std::free(raw);
  return true;
}

// Reads a section's relocations once; later calls return at once with the records already in
// place. The records come from the descriptor's pool, so callers must not free them.
bool elf32_read_relocations(ofl_descriptor* descriptor, section_record* s, symbol_record** symbols, bool dynamic) {
  if (s->input_relocs != nullptr)
    return true;
  elf_section_info* esd = elf_section_data(s);
  const elf_section_header* first;
  const elf_section_header* second = nullptr;
  if (dynamic) {
    if (s->byte_size == 0)
      return true;
    // A dynamic relocation section is itself the table, so its own header is used. Otherwise the
    // relocations sit under one or two separate headers attached to the section they modify.
    first = &esd->this_hdr;
  } else {
    if (!(s->attributes & sec_relocs) || s->reloc_total == 0)
      return true;
    first = &esd->rel_hdr;
    second = esd->rel_hdr2;
    OFL_ASSERT(s->reloc_total == entries_of(first) + entries_of(second));
    OFL_ASSERT(s->relocs_offset == first->offset || (second != nullptr && s->relocs_offset == second->offset));
  }
  // The records are sized by what the headers hold, whatever the section's
  // count says.
  uint64_t first_count = entries_of(first), second_count = entries_of(second);
  if (!headers_in_file(descriptor, first, second))
    return false;
  uint64_t total = first_count + second_count;
  if (total == 0)
    return true;
  auto* relocs = static_cast<reloc_record*>(ofl_pool_alloc_array(descriptor, total, sizeof(reloc_record)));
  if (relocs == nullptr)
    return false;
  // The second header's records follow directly after the first's, making one array: with 4 and 2
  // entries, the second block starts at record 4.
  if (!elf32_read_reloc_block(descriptor, s, first, first_count, relocs, symbols, dynamic) ||
      !elf32_read_reloc_block(descriptor, s, second, second_count, relocs + first_count, symbols, dynamic))
    return false;
  // Set only after both blocks were read, so a failed read leaves no half-filled array for the
  // early return above to accept.
  s->input_relocs = relocs;
  if (dynamic)
    esd->relocs = relocs;
  // Callers loop up to reloc_total, so it must match the array just built. For a dynamic table
  // this is where the count comes from.
  s->reloc_total = static_cast<uint32_t>(total);
  return true;
}

// The flag behind failed_flag is shared between calls: once it is set, later sections return at
// once. It must be initialised before the first call and checked after the last.
void ofl_elf32_write_relocs(ofl_descriptor* descriptor, section_record* s, void* failed_flag) {
  bool* failed = static_cast<bool*>(failed_flag);
  if (*failed || !(s->attributes & sec_relocs) || s->reloc_total == 0 || s->output_relocs == nullptr)
    return;
  elf_section_info* esd = elf_section_data(s);
  elf_section_header* hdr = &esd->rel_hdr;
  bool rela;
  if (hdr->type == elf::sht_rela)
    rela = true;
  else if (hdr->type == elf::sht_rel)
    rela = false;
  else
    OFL_INTERNAL_ERROR();
  const elf_size_record* sizes = elf_sizes_of(descriptor);
  uint32_t entsize = rela ? sizes->rela_size : sizes->rel_size;
  // The header's size and contents are set up together here, before encoding, so a failure further
  // down leaves the table allocated but incomplete. Only the flag tells the caller.
  hdr->size = s->reloc_total * entsize;
  hdr->contents = static_cast<uint8_t*>(ofl_pool_alloc_array(descriptor, s->reloc_total, entsize));
  if (hdr->contents == nullptr) {
    *failed = true;
    return;
  }
  // Mirrors the reader: section offsets become run addresses again for an executable or shared
  // object, so 0x10 in a section at 0x1000 is stored as 0x1010.
  bool absolute_addresses = (descriptor->file_flags & (file_executable | file_dynamic)) != 0;
  symbol_record* last_symbol = nullptr;
  int64_t last_index = 0;
  for (uint32_t i = 0; i < s->reloc_total; ++i) {
    reloc_record* r = s->output_relocs[i];
    symbol_record* sym = *r->symbol_slot;
    int64_t index;
    // Runs of relocations against one symbol reuse the last index and skip the symbol table
    // lookup.
    if (sym == last_symbol) {
      // An absolute symbol with value 0 is written as index 0, matching the reader, which turns
      // index 0 into the absolute section's symbol.
      index = last_index;
    } else if (sym->home_section == &ofl_abs_section && sym->offset_value == 0) {
      index = 0;
    } else {
      index = elf_output_symbol_index(descriptor, r->symbol_slot);
      if (index == -1) {
        *failed = true;
        return;
      }
    }
    last_symbol = sym;
    last_index = index;
    // A symbol from a file of another format may bring a relocation description of that format.
    // The check can replace both howto and addend, so it must run before either is encoded.
    if (sym->owner_file != nullptr && sym->owner_file->target != descriptor->target &&
        !elf_check_reloc_supported(descriptor, r)) {
      *failed = true;
      return;
    }
    // A relocation whose type was not known when it was read (no
    // description, an empty row, the generic vectors' "UNKNOWN") has no type
    // to write: writing type 0 would make a silently wrong file.
    if (r->howto == nullptr || r->howto->howto_name == nullptr || r->howto == &generic_unknown_howto) {
      report("%B: unsupported relocation type %s", descriptor,
             r->howto != nullptr && r->howto->howto_name != nullptr ? r->howto->howto_name : "(none)");
      ofl_set_error(fault_bad_argument);
      *failed = true;
      return;
    }
    elf_internal_rela entry;
    entry.offset = r->address + (absolute_addresses ? s->run_address : 0);
    entry.info = static_cast<uint32_t>(index) << 8 | (r->howto->code & 0xff);
    entry.addend = r->addend;
    uint8_t* place = hdr->contents + size_t{i} * entsize;
    if (rela)
      sizes->sz_write_rela(descriptor, &entry, place);
    else
      sizes->sz_write_rel(descriptor, &entry, place);
  }
}

// Swaps a foreign description for this target's own one, chosen by field width and by whether it
// is relative to the place. It changes the record itself, and a false result comes with the error
// already reported.
bool elf_check_reloc_supported(ofl_descriptor* descriptor, reloc_record* r) {
  symbol_record* sym = *r->symbol_slot;
  if (sym->owner_file == nullptr || sym->owner_file->target == descriptor->target)
    return true;
  const reloc_howto* old = r->howto;
  uint32_t code = 0;
  // Some widths have a code for only one of the two kinds. The other kind yields 0 and is refused
  // below: a 16-bit relative field maps to r16_pcrel, but a 24-bit absolute one has no
  // counterpart.
  switch (old->width_bits) {
    case 8:
      code = old->is_pc_relative ? reloc_code::r8_pcrel : reloc_code::r8;
      break;
    case 12:
      code = old->is_pc_relative ? reloc_code::r12_pcrel : 0;
      break;
    case 14:
      code = old->is_pc_relative ? 0 : reloc_code::r14;
      break;
    case 16:
      code = old->is_pc_relative ? reloc_code::r16_pcrel : reloc_code::r16;
      break;
    case 24:
      code = old->is_pc_relative ? reloc_code::r24_pcrel : 0;
      break;
    case 26:
      code = old->is_pc_relative ? 0 : reloc_code::r26;
      break;
    case 32:
      code = old->is_pc_relative ? reloc_code::r32_pcrel : reloc_code::r32;
      break;
    case 64:
      code = old->is_pc_relative ? reloc_code::r64_pcrel : reloc_code::r64;
      break;
    default:
      break;
  }
  const reloc_howto* replacement = code != 0 ? ofl_howto_for_code(descriptor, code) : nullptr;
  if (replacement == nullptr) {
    report("%B: unsupported relocation type %s", descriptor, old->howto_name != nullptr ? old->howto_name : "");
    ofl_set_error(fault_bad_argument);
    return false;
  }
  // The two descriptions may differ on whether the place's own offset is taken off by the
  // relocation or is already in the addend. The addend is corrected so that the result stays the
  // same: at address 0x10, an addend of -0x10 becomes 0 when the replacement applies the offset
  // itself.
  if (old->is_pc_relative && replacement->pc_offset_applied != old->pc_offset_applied)
    r->addend += replacement->pc_offset_applied ? static_cast<int32_t>(r->address) : -static_cast<int32_t>(r->address);
  r->howto = replacement;
  return true;
}

int64_t elf_relocation_table_bound(ofl_descriptor* descriptor, section_record* s) {
  if (!elf_reader::read_as_elf(descriptor))
    return -1;
  // The records follow what the headers hold, and so does the bound; a
  // header whose entries the file cannot hold gets no bound.
  uint64_t count = s->reloc_total;
  if (s->format_private != nullptr && (s->attributes & sec_relocs)) {
    elf_section_info* esd = elf_section_data(s);
    if (!headers_in_file(descriptor, &esd->rel_hdr, esd->rel_hdr2))
      return -1;
    count = entries_of(&esd->rel_hdr) + entries_of(esd->rel_hdr2);
  }
  // One pointer more than the count, for the null that ends the list: 3 relocations need room for
  // 4 pointers.
  return static_cast<int64_t>((count + 1) * sizeof(reloc_record*));
}

// Fills the caller's array with pointers into the section's own records and ends it with null. The
// array must have the size given by elf_relocation_table_bound. Returns the count without the
// null, or -1 on failure.
int64_t elf_read_relocations(ofl_descriptor* descriptor, section_record* s, reloc_record** relocs,
                             symbol_record** symbols) {
  if (!elf_reader::read_as_elf(descriptor))
    return -1;
  if (!elf_sizes_of(descriptor)->sz_read_relocs(descriptor, s, symbols, false))
    return -1;
  uint32_t count = s->input_relocs == nullptr ? 0 : s->reloc_total;
  for (uint32_t i = 0; i < count; ++i) relocs[i] = &s->input_relocs[i];
  relocs[count] = nullptr;
  return count;
}

int64_t elf_dynamic_relocation_bound(ofl_descriptor* descriptor) {
  if (!elf_reader::read_as_elf(descriptor))
    return -1;
  // Index 0 means that the file has no dynamic symbol table, so the request itself is refused
  // rather than answered with an empty list.
  if (elf_data(descriptor)->dynsymtab_index == 0) {
    ofl_set_error(fault_not_allowed);
    return -1;
  }
  // Each table within the file, and all of them together no more than the
  // file's tables may take (headers can share their bytes).
  uint64_t count = 0, bytes = 0;
  bool fits = true;
  for_each_dynamic_reloc_header(descriptor, [&](elf_section_header* hdr) {
    // fits keeps the result of the last header checked. Returning it stops the walk at the first
    // failure, so a later good header cannot overwrite it.
    fits = headers_in_file(descriptor, hdr);
    count += entries_of(hdr);
    bytes += entries_of(hdr) * hdr->entsize;
    return fits;
  });
  if (!fits)
    return -1;
  int64_t limit = elf_reader::file_limit(descriptor);
  // The sum is compared as well because headers that fit one by one can overlap. With a limit of
  // 1000 bytes, tables totalling more than 2000 are refused. A limit of 0 or less skips the test.
  if (limit > 0 && bytes > 2 * static_cast<uint64_t>(limit)) {
    ofl_set_error(fault_bad_format);
    return -1;
  }
  return static_cast<int64_t>((count + 1) * sizeof(reloc_record*));
}

int64_t elf_read_dynamic_relocations(ofl_descriptor* descriptor, reloc_record** relocs,
                                     symbol_record** dynamic_symbols) {
  if (!elf_reader::read_as_elf(descriptor))
    return -1;
  if (elf_data(descriptor)->dynsymtab_index == 0) {
    ofl_set_error(fault_not_allowed);
    return -1;
  }
  const elf_size_record* sizes = elf_sizes_of(descriptor);
  int64_t total = 0;
  bool ok = true;
  // Walks the same headers in the same order as the bound does, so an array of that size holds the
  // joined list and its closing null.
  for_each_dynamic_reloc_header(descriptor, [&](elf_section_header* hdr) {
    section_record* s = hdr->section;
    if (!sizes->sz_read_relocs(descriptor, s, dynamic_symbols, true)) {
      ok = false;
      return false;
    }
    uint32_t count = s->input_relocs == nullptr ? 0 : s->reloc_total;
    for (uint32_t i = 0; i < count; ++i) relocs[total++] = &s->input_relocs[i];
    return true;
  });
  if (!ok)
    return -1;
  relocs[total] = nullptr;
  return total;
}

// Makes one symbol per usable procedure linkage entry, named after the symbol its relocation
// refers to. Returns the number made, 0 if the file has nothing suitable, or -1 on failure. The
// symbols and their names share one block handed over through out.
int64_t elf_synthetic_plt_symbols(ofl_descriptor* descriptor, int64_t, symbol_record**, int64_t dynamic_count,
                                  symbol_record** dynamic_symbols, symbol_record** out) {
  *out = nullptr;
  if (!elf_is_elf_descriptor(descriptor) || descriptor->private_data == nullptr)
    return 0;
  const elf_backend_record* be = elf_backend_of(descriptor);
  if (!(descriptor->file_flags & (file_executable | file_dynamic)) || dynamic_count <= 0 ||
      be->be_plt_entry_address == nullptr)
    return 0;
  const char* name = be->be_plt_reloc_section_name != nullptr            ? be->be_plt_reloc_section_name
                     : (be->be_flags[0] & elf::be0_rela_plts_and_copies) ? ".rela.plt"
                                                                         : ".rel.plt";
  section_record* relplt = ofl_section_by_name(descriptor, name);
  section_record* plt = ofl_section_by_name(descriptor, ".plt");
  if (relplt == nullptr || plt == nullptr || relplt->format_private == nullptr)
    return 0;
  const elf_section_header& hdr = elf_section_data(relplt)->this_hdr;
  // The section is found by name alone, so its header must also show that it is a relocation table
  // tied to the dynamic symbols, which are what its indexes are resolved against.
  if (hdr.link != elf_data(descriptor)->dynsymtab_index || (hdr.type != elf::sht_rel && hdr.type != elf::sht_rela))
    return 0;
  if (!elf_sizes_of(descriptor)->sz_read_relocs(descriptor, relplt, dynamic_symbols, true))
    return -1;
  uint32_t count = relplt->input_relocs == nullptr ? 0 : relplt->reloc_total;
  uint64_t bytes = uint64_t{count} * sizeof(symbol_record);
  for (uint32_t i = 0; i < count; ++i) {
    const reloc_record& r = relplt->input_relocs[i];
    // Room for the suffix and its ending zero byte: "@plt" takes 5, and "+0x", up to 8 hex digits
    // and "@plt" take 16.
    bytes += std::strlen((*r.symbol_slot)->symbol_name) + (r.addend != 0 ? 16 : 5);
  }
  auto* block = static_cast<uint8_t*>(ofl_alloc_host(bytes == 0 ? 1 : bytes));
  if (block == nullptr)
    return -1;
  auto* made = reinterpret_cast<symbol_record*>(block);
  // The names start after room for count symbols, even if some entries are skipped below, because
  // the size was worked out for the full count.
  char* names = reinterpret_cast<char*>(block + uint64_t{count} * sizeof(symbol_record));
  char* names_end = reinterpret_cast<char*>(block + bytes);
  int64_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const reloc_record& r = relplt->input_relocs[i];
    uint32_t address = be->be_plt_entry_address(i, plt, &r);
    // The backend answers with all bits set when an entry has no address. Such an entry is skipped
    // without using up a place in the array, so n can end below count.
    if (address == 0xffffffffu)
      continue;
    const symbol_record* from = *r.symbol_slot;
    symbol_record* sym = &made[n++];
    *sym = *from;
    // The copy keeps the attributes of the symbol it came from. One not marked local is made
    // global, so that an undefined symbol's copy gets a binding too.
    if (!(sym->attributes & sym_local))
      sym->attributes |= sym_global;
    sym->attributes |= sym_synthetic;
    sym->home_section = plt;
    // Symbol values are relative to their section: an entry at 0x1030 with .plt at 0x1000 gets
    // 0x30.
    sym->offset_value = address - plt->run_address;
    sym->client_data = nullptr;
    sym->symbol_name = names;
    int written = r.addend != 0
                      ? std::snprintf(names, static_cast<size_t>(names_end - names), "%s+0x%x@plt", from->symbol_name,
                                      static_cast<uint32_t>(r.addend))
                      : std::snprintf(names, static_cast<size_t>(names_end - names), "%s@plt", from->symbol_name);
    // snprintf does not count the ending zero byte, so one more is added to start the next name
    // after it.
    names += written + 1;
  }
  *out = made;
  return n;
}

// Translates an offset in an input section to its offset after editing. What the result means for
// removed data is decided by the stab or exception-frame editor that answers.
int64_t elf_section_offset_in_output(ofl_descriptor*, link_context*, section_record* s, int64_t offset) {
  // Edited sections answer through their editor; every other section keeps
  // its offsets.
  if (s == nullptr || s->format_private == nullptr)
    return offset;
  elf_section_info* esd = elf_section_data(s);
  if (esd->data_kind == section_data_stabs)
    return stabs_offset_in_output(s, esd->section_specific, offset);
  if (esd->data_kind == section_data_frame)
    return elf_eh_frame_offset_in_output(s, offset);
  return offset;
}

// When output is being produced and the symbol is not a section symbol, only the address moves, by
// the input section's place in its output. A section symbol, a nonzero in-place addend or a run
// without output returns rs_continue, leaving the work to the caller's general path.
reloc_status elf_generic_reloc_hook(ofl_descriptor*, reloc_record* r, symbol_record* symbol, void*,
                                    section_record* input_section, ofl_descriptor* output, const char**) {
  if (output != nullptr && !(symbol->attributes & sym_section) && (!r->howto->addend_in_place || r->addend == 0)) {
    r->address += input_section->output_place;
    return rs_ok;
  }
  return rs_continue;
}

// Reports success without touching the record or the contents, so nothing is applied for a
// relocation that uses this hook.
reloc_status elf_reloc_ok_hook(ofl_descriptor*, reloc_record*, symbol_record*, void*, section_record*, ofl_descriptor*,
                               const char**) {
  return rs_ok;
}

int elf_no_reloc_class(const elf_internal_rela*) { return 0; }

bool elf_generic_function_type(uint32_t type) { return type == elf::stt_func || type == elf::stt_gnu_ifunc; }

// Raises an internal error when called, so it may only stand in a table whose lookup is not
// expected to be used.
void _ofl_elf_no_info_to_howto(ofl_descriptor*, reloc_record*, const elf_internal_rela*) { OFL_INTERNAL_ERROR(); }

// Recognised by its address, not by its name: the two lookups below assign this one object, and
// ofl_elf32_write_relocs refuses a record that points to it. A copy would get past that test and
// be written with type 0.
const reloc_howto generic_unknown_howto = {0, 0, 0, 0, false, 0, overflow_none, nullptr, "UNKNOWN", false, 0, 0, false};

// Ignores the entry's type, so relocations can be listed for a machine without its own
// descriptions but not written back.
void elf32_generic_howto_from_rel(ofl_descriptor*, reloc_record* r, const elf_internal_rela*) {
  r->howto = &generic_unknown_howto;
}

void elf32_generic_howto_from_rela(ofl_descriptor*, reloc_record* r, const elf_internal_rela*) {
  r->howto = &generic_unknown_howto;
}
