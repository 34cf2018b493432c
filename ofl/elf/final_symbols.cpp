// The output symbol table of a final link: a small buffered writer of
// ".symtab" entries, and the writing of every global and forced-local link
// symbol, which also fills its dynamic symbol, hash and version entries and
// gives the link's last undefined-symbol and visibility errors.
#include <cstdlib>
#include <cstring>

#include "ofl/elf/final_link.h"
#include "ofl/errors.h"
#include "ofl/io.h"
#include "ofl/strhash.h"
#include "ofl/support.h"

namespace {

void report(const char* format, auto... args) { ofl_current_error_reporter()(ofl_msg(format), args...); }

// Internal section indexes are 32 bits wide, with the special ones at 0xffffff00 and up, so they
// cannot collide with the real index of an output section. The range from 0xff00 up to this start
// is what elf_link_check_section_index refuses.
constexpr uint32_t special_index_start = 0xffffff00;
constexpr uint32_t max_plain_sections = 0xff00;

// Whether a symbol that shared objects reference is satisfied by a hidden
// base version in another shared object of the link.
bool satisfied_by_versioned_definition(link_context* link, elf_link_symbol* h) {
  return elf_link_check_versioned_symbol(link, elf_backend_of(link->output), h);
}

// The lookup creates nothing, so a missing name stays missing. Without a keep table the answer is
// false, and under strip_some that strips the name.
bool in_keep_table(link_context* link, const char* name) {
  return link->keep_table != nullptr && string_hash_lookup(link->keep_table, name, false, false) != nullptr;
}

bool defined_in_discarded_section(const elf_link_symbol* h) {
  if (h->root.state != ls_defined && h->root.state != ls_def_weak)
    return false;
  // A dropped section is recognised by its output target being the absolute section while it is
  // not that section itself. Merge and just-symbols sections are ruled out by kind, so their
  // symbols are not taken for symbols of discarded code.
  section_record* s = h->root.u.def.section;
  return s->output_target == &ofl_abs_section && s != &ofl_abs_section && s->format_private != nullptr &&
         elf_section_data(s)->data_kind != section_data_merge &&
         elf_section_data(s)->data_kind != section_data_just_symbols;
}

// Reads an entry of the width elf_write_hash_word writes, in the output's byte order.
// write_dynamic_entries uses it to fetch the old bucket head before replacing it.
uint64_t read_hash_word(ofl_descriptor* output, const uint8_t* at, uint32_t size) {
  const target_vector* v = output->target;
  switch (size) {
    case 1:
      return *at;
    case 2:
      return v->header_read_u16(at);
    case 4:
      return v->header_read_u32(at);
    case 8:
      return v->header_read_u64(at);
    default:
      OFL_INTERNAL_ERROR();
  }
}

// Step 10: the symbol's ".dynsym", ".hash" and ".gnu.version" entries.
bool write_dynamic_entries(elf_final_link_state* state, elf_link_symbol* h, elf_internal_symbol* sym) {
  ofl_descriptor* output = state->output;
  link_context* link = state->link;
  elf_link_table* table = elf_link_table_of(link);
  // The same symbol record serves both tables. Here its name is an offset into the dynamic
  // strings; elf_output_symbol later overwrites it with an offset into the ".symtab" strings, so
  // this step has to come first.
  sym->name = h->dynstr_offset;
  // The dynamic symbol is written below with no extended-index word, so a section index that does
  // not fit the plain field must be refused here.
  if (!elf_link_check_section_index(output, sym))
    return false;
  section_record* dynsym = state->dynsym_section;
  const elf_size_record* sizes = elf_sizes_of(output);
  // The caller has ruled out index -1. The product is formed in 64 bits so that the bound check
  // below cannot be fooled by wrapping: index 5 with 16-byte symbols gives offset 80 and needs at
  // least 96 bytes.
  uint64_t at = uint64_t(uint32_t(h->dynsym_index)) * sizes->symbol_size;
  if (dynsym->bytes == nullptr || at + sizes->symbol_size > dynsym->byte_size) {
    OFL_ASSERT(false);
    return true;
  }
  sizes->sz_write_symbol(output, sym, dynsym->bytes + at, nullptr);

  section_record* hash = state->hash_section;
  // Besides needing the section and its bytes, a bucket count of zero must be kept out, because
  // the hash code is reduced modulo that count below.
  if (hash != nullptr && hash->bytes != nullptr && table->hash_buckets != 0) {
    uint32_t size = elf_section_data(hash)->this_hdr.entsize;
    if (size == 0)
      size = sizes->hash_entry_size;
    uint32_t buckets = table->hash_buckets;
    // The table is two count words, then the buckets, then one chain word per dynamic symbol. With
    // 4-byte entries, 3 buckets, hash code 7 and dynamic index 5, the bucket lies at (2 + 1) * 4 =
    // 12 and the chain word at (2 + 3 + 5) * 4 = 40.
    uint64_t bucket_at = (2 + uint64_t{h->hash_code % buckets}) * size;
    uint64_t chain_at = (2 + uint64_t{buckets} + uint32_t(h->dynsym_index)) * size;
    if (bucket_at + size <= hash->byte_size && chain_at + size <= hash->byte_size) {
      // The symbol is put at the head of its bucket's list. The old head must go into the chain
      // word before the bucket is overwritten; in the other order the symbol would chain to itself
      // and the rest of the list would be lost.
      elf_write_hash_word(output, hash->bytes + chain_at, size, read_hash_word(output, hash->bytes + bucket_at, size));
      elf_write_hash_word(output, hash->bytes + bucket_at, size, uint32_t(h->dynsym_index));
    } else {
      OFL_ASSERT(false);
    }
  }

  section_record* versions = state->symver_section;
  if (versions != nullptr && versions->bytes != nullptr) {
    uint16_t entry;
    // version_link has two meanings, chosen by def_by_object. For a symbol no object defines it is
    // a shared object's version definition, and none gives 0. For one defined here it is a version
    // node, and none gives 1. With node number 2 the entry is 3, or 4 when the link also creates a
    // default version.
    if (!h->def_by_object) {
      auto* definition = static_cast<elf_version_definition*>(h->version_link);
      entry = definition == nullptr ? 0 : static_cast<uint16_t>(definition->export_index + 1);
    } else {
      auto* node = static_cast<version_node*>(h->version_link);
      entry = node == nullptr ? 1 : static_cast<uint16_t>(node->number + 1);
      if (link_has(link, link_create_default_version))
        ++entry;
    }
    if (h->version_hidden)
      entry |= elf::versym_hidden;
    // Version entries run parallel to the dynamic symbols, so the same index selects the slot. An
    // entry that would fall outside the section is not written.
    uint64_t version_at = uint64_t(uint32_t(h->dynsym_index)) * elf::versym_size;
    if (version_at + elf::versym_size <= versions->byte_size)
      elf_write_version_symbol(output, &entry, versions->bytes + version_at);
  }
  return true;
}

}  // namespace

// Writes one word of a .hash section (its counts, buckets and chains) in
// the output's byte order; entries are 1, 2, 4 or 8 bytes.
void elf_write_hash_word(ofl_descriptor* output, uint8_t* at, uint32_t size, uint64_t value) {
  const target_vector* v = output->target;
  switch (size) {
    // Narrow sizes keep only the low bits of the value.
    case 1:
      *at = static_cast<uint8_t>(value);
      break;
    case 2:
      v->header_write_16(static_cast<uint32_t>(value), at);
      break;
    case 4:
      v->header_write_32(static_cast<uint32_t>(value), at);
      break;
    case 8:
      v->header_write_64(value, at);
      break;
    default:
      OFL_INTERNAL_ERROR();
  }
}

// Appends one symbol to the buffered ".symtab" and gives it its name offset. The symbol's index is
// output->symbol_count as it stands before the call, so a caller that needs the index reads it
// first. The back end's hook comes before anything else and may change or drop the symbol; an
// answer other than 1 is passed straight on, with no string added and no count moved.
int elf_output_symbol(elf_final_link_state* state, const char* name, elf_internal_symbol* symbol,
                      section_record* section, elf_link_symbol* entry) {
  ofl_descriptor* output = state->output;
  const elf_backend_record* be = elf_backend_of(output);
  if (be->be_output_symbol_hook != nullptr) {
    int answer = be->be_output_symbol_hook(state->link, name, symbol, section, entry);
    if (answer != 1)
      return answer;
  }
  // Offset 0 is the empty name. Symbols of excluded sections also get it, so their names take no
  // room in the string table.
  if (name == nullptr || *name == '\0' || (section != nullptr && (section->attributes & sec_exclude) != 0)) {
    symbol->name = 0;
  } else {
    uint32_t offset = string_table_add(state->symbol_strings, name, true, false);
    if (offset == string_table_no_offset)
      return 0;
    symbol->name = offset;
  }
  // The buffer is emptied only when another symbol is about to be stored, so the last symbols of a
  // link stay in it until the caller flushes once more.
  if (state->symbol_buffer_count == state->symbol_buffer_capacity && !elf_flush_output_symbols(state, be))
    return 0;

  uint8_t* shndx_word = nullptr;
  // Extended section indexes are kept in memory for the whole table, not flushed with the symbols.
  // That is why they are placed by output->symbol_count while the symbol goes by
  // symbol_buffer_count.
  if (state->shndx_buffer != nullptr) {
    if (output->symbol_count >= state->shndx_capacity) {
      uint64_t grown = uint64_t{state->shndx_capacity} * 2;
      if (grown == 0)
        grown = 64;
      auto* bigger = static_cast<uint8_t*>(ofl_realloc_host(state->shndx_buffer, grown * 4));
      if (bigger == nullptr)
        return 0;
      // The new part is cleared so that words of symbols needing no extended index read as zero.
      // Growing from 64 to 128 entries clears bytes 256 to 511.
      memset(bigger + uint64_t{state->shndx_capacity} * 4, 0, (grown - state->shndx_capacity) * 4);
      // The state takes the new pointer only after the reallocation has succeeded; on failure it
      // still holds the old, valid buffer.
      state->shndx_buffer = bigger;
      state->shndx_capacity = static_cast<uint32_t>(grown);
    }
    shndx_word = state->shndx_buffer + uint64_t{output->symbol_count} * 4;
  }
  const elf_size_record* sizes = elf_sizes_of(output);
  sizes->sz_write_symbol(output, symbol,
                         state->symbol_buffer + uint64_t{state->symbol_buffer_count} * sizes->symbol_size, shndx_word);
  // The first count restarts at each flush; the second runs over the whole table and supplies the
  // next symbol's index.
  ++state->symbol_buffer_count;
  ++output->symbol_count;
  return 1;
}

// Appends the buffered symbols to the output file. The symbol table header's size doubles as the
// write position: with offset 0x1000, size 0x200 and ten 16-byte symbols, the bytes go to 0x1200
// and the size becomes 0x2a0. Size and buffer count change only after a complete write.
bool elf_flush_output_symbols(elf_final_link_state* state, const elf_backend_record* back_end) {
  if (state->symbol_buffer_count == 0)
    return true;
  ofl_descriptor* output = state->output;
  elf_section_header& hdr = elf_data(output)->symtab_hdr;
  uint64_t bytes = uint64_t{state->symbol_buffer_count} * back_end->be_size_record->symbol_size;
  if (ofl_seek_to(output, hdr.offset + hdr.size, SEEK_SET) != 0 ||
      ofl_write_bytes(state->symbol_buffer, static_cast<uint32_t>(bytes), output) != static_cast<int64_t>(bytes))
    return false;
  hdr.size += static_cast<uint32_t>(bytes);
  state->symbol_buffer_count = 0;
  return true;
}

// Refuses ordinary indexes that a 16-bit field cannot hold beside ELF's reserved values. Index
// 0xfeff passes, 0xff00 is refused, and special indexes from 0xffffff00 up pass again.
bool elf_link_check_section_index(ofl_descriptor* output, const elf_internal_symbol* symbol) {
  if (symbol->shndx >= max_plain_sections && symbol->shndx < special_index_start) {
    report("%B: Too many sections: %d (>= %d)", output, static_cast<int>(output->num_sections),
           static_cast<int>(max_plain_sections));
    ofl_set_error(fault_section_unrepresentable);
    return false;
  }
  return true;
}

// Table-walk callback that checks and writes one link symbol. A true answer means go on, also for
// a symbol that is skipped; false stops the walk, with walk->failed set as the lasting sign of the
// error. The forced-local pass exists because ELF wants the local symbols of a table ahead of the
// global ones. The order of the steps matters: the back end may alter sym in step 7, and the later
// steps read the altered record.
bool elf_link_output_extsym(link_symbol* entry, void* data) {
  auto* walk = static_cast<elf_extsym_walk*>(data);
  elf_final_link_state* state = walk->state;
  link_context* link = state->link;
  ofl_descriptor* output = state->output;
  const elf_backend_record* be = elf_backend_of(output);
  elf_link_table* table = elf_link_table_of(link);
  auto* h = reinterpret_cast<elf_link_symbol*>(entry);
  bool relocatable = link_is_relocatable(link);

  // 1. Warnings stand for their target; each pass takes its own symbols.
  if (h->root.state == ls_warning) {
    h = reinterpret_cast<elf_link_symbol*>(h->root.u.indirect.target);
    if (h->root.state == ls_new)
      return true;
  }
  if (walk->forced_local_pass != h->made_local)
    return true;
  const char* name = h->root.header.key;

  // 2. Unresolved references of shared objects.
  if (h->root.state == ls_undefined && h->ref_by_shared && (!h->ref_by_object || link_has(link, link_gc_sections)) &&
      !(be->be_undefined_ignorable != nullptr && be->be_undefined_ignorable(link, h)) &&
      !satisfied_by_versioned_definition(link, h) && link->unresolved_in_shared != unresolved_ignore) {
    // A referring shared object is passed on only when no object file references the symbol too, a
    // case that gets here only with section collection on. The callback's false answer ends the
    // link.
    if (link->callbacks.on_undefined != nullptr &&
        !link->callbacks.on_undefined(link, name, h->ref_by_object ? nullptr : h->root.u.undef.referrer, nullptr, 0,
                                      link->unresolved_in_shared == unresolved_error)) {
      walk->failed = true;
      return false;
    }
  }

  // 3. A symbol made local that a shared object still needs.
  if (!relocatable && !link_has(link, link_shared) && h->made_local && h->ref_by_shared && !h->shared_defined &&
      !h->weak_in_shared && !satisfied_by_versioned_definition(link, h)) {
    uint8_t visibility = elf_visibility(h);
    const char* kind = visibility == vis_internal ? "internal" : visibility == vis_hidden ? "hidden" : "local";
    // The message names the file of the defining section. The output stands in when the symbol is
    // undefined or absolute, or its section has no owner.
    ofl_descriptor* owner = output;
    if ((h->root.state == ls_defined || h->root.state == ls_def_weak) && h->root.u.def.section != &ofl_abs_section &&
        h->root.u.def.section->owner_file != nullptr)
      owner = h->root.u.def.section->owner_file;
    report("%B: %s symbol `%s' in %B is referenced by DSO", output, owner, kind, name);
    walk->failed = true;
    return false;
  }

  // 4. Whether the symbol goes into ".symtab".
  bool strip;
  // The order of the cases decides. A symbol that a relocation needs is kept whatever the strip
  // options say; one known only through shared objects goes even when nothing is stripped.
  if (h->symtab_index == symtab_needed_by_reloc)
    strip = false;
  else if ((h->def_by_shared || h->ref_by_shared || h->root.state == ls_new) && !h->def_by_object && !h->ref_by_object)
    strip = true;
  else if (link->strip == strip_all)
    strip = true;
  else if (link->strip == strip_some && !in_keep_table(link, name))
    strip = true;
  else
    strip = link_has(link, link_strip_discarded) && defined_in_discarded_section(h);
  // A stripped symbol may leave here only if it has no dynamic work left. With a dynamic index, an
  // indirect-function type or a forced-local binding it goes on to step 7 and is held back from
  // ".symtab" at step 11.
  if (strip && h->dynsym_index == -1 && h->elf_type != elf::stt_gnu_ifunc && !h->made_local)
    return true;

  // 5. The ELF symbol.
  elf_internal_symbol sym{};
  sym.size = h->value_size;
  sym.other = h->elf_other;
  uint8_t binding;
  // Being made local outranks uniqueness and weakness. The two low bits of the other byte hold the
  // visibility, which means nothing on a local symbol: 0x62 becomes 0x60.
  if (h->made_local) {
    binding = 0;
    sym.other &= static_cast<uint8_t>(~3u);
  } else if (h->unique_binding) {
    binding = 10;
  } else if (h->root.state == ls_undef_weak || h->root.state == ls_def_weak) {
    binding = 2;
  } else {
    binding = 1;
  }
  // Binding goes in the high four bits and type in the low four, so a weak symbol of type 1 gives
  // 0x21.
  sym.info = static_cast<uint8_t>(binding << 4 | (h->elf_type & 0xf));

  // 6. Section and value by state.
  section_record* input_section = nullptr;
  switch (h->root.state) {
    case ls_undefined:
    case ls_undef_weak:
      input_section = &ofl_und_section;
      sym.shndx = 0;
      break;
    case ls_defined:
    case ls_def_weak: {
      input_section = h->root.u.def.section;
      section_record* out = input_section->output_target;
      if (out != nullptr) {
        // The answer -257 means no index was found. It is 0xfffffeff as an unsigned number, just
        // below the special range; special indexes are -256 and up, and so convert to 0xffffff00
        // and above.
        int32_t index = elf_section_index_of(output, out);
        if (index == -257) {
          report("%B: could not find output section %A for input section %A", output, out, input_section);
          walk->failed = true;
          return false;
        }
        sym.shndx = static_cast<uint32_t>(index);
        // In relocatable output the value stays relative to its output section. Otherwise the
        // section's address is added: value 0x10 placed at 0x200 in a section at 0x8048000 gives
        // 0x8048210. A thread-local symbol is then made relative to the start of the TLS section.
        sym.value = h->root.u.def.value + input_section->output_place;
        if (!relocatable) {
          sym.value += out->run_address;
          if (h->elf_type == elf::stt_tls) {
            if (table != nullptr && table->tls_section != nullptr)
              sym.value -= table->tls_section->run_address;
            else
              OFL_ASSERT(!link_has(link, link_gc_sections));
          }
        }
      } else {
        // A defining section without an output place belongs to a shared object or to no file. The
        // symbol is written as undefined, for the dynamic linker to resolve.
        OFL_ASSERT(input_section->owner_file == nullptr || (input_section->owner_file->file_flags & file_dynamic) != 0);
        sym.shndx = 0;
        input_section = &ofl_und_section;
      }
      break;
    }
    case ls_common: {
      input_section = h->root.u.common.info != nullptr ? h->root.u.common.info->section : &ofl_com_section;
      sym.shndx = be->be_common_section_index != nullptr ? be->be_common_section_index(input_section)
                                                         : elf_common_section_index(input_section);
      // ELF stores a common symbol's alignment in its value: power 3 gives 8, and no common record
      // gives 1. The test on 32 keeps the shift within the width of the type.
      uint32_t power = h->root.u.common.info != nullptr ? h->root.u.common.info->align_power : 0;
      sym.value = power < 32 ? uint32_t{1} << power : 0;
      break;
    }
    case ls_indirect:
      return true;
    default:
      OFL_INTERNAL_ERROR();
  }

  // 7. The back end finishes dynamic symbols.
  bool dynamic_made = table != nullptr && table->dynamic_sections_made;
  // An indirect function defined by an object is finished even in a static link. Other symbols
  // need the dynamic sections. A forced-local one is finished only in a shared output, and not
  // when it is an undefined weak symbol of non-default visibility.
  bool finish = false;
  if (h->elf_type == elf::stt_gnu_ifunc && h->def_by_object && !relocatable)
    finish = true;
  else if ((h->dynsym_index != -1 || h->made_local) && dynamic_made &&
           ((link_has(link, link_shared) && (h->root.state != ls_undef_weak || elf_visibility(h) == vis_default)) ||
            !h->made_local))
    finish = true;
  if (finish && be->be_finish_dynamic_symbol != nullptr && !be->be_finish_dynamic_symbol(output, link, h, &sym)) {
    walk->failed = true;
    return false;
  }

  // 8. Undefined results keep the strength of the references.
  if (sym.shndx == 0 && h->ref_by_object && ((sym.info >> 4) == 1 || (sym.info >> 4) == 2)) {
    // The binding follows the object files' references: with no strong one, 0x12 becomes 0x22. An
    // undefined indirect function is written as a plain function, since the indirect type
    // describes a definition.
    uint8_t type = sym.info & 0xf;
    if (type == elf::stt_gnu_ifunc)
      type = elf::stt_func;
    sym.info = static_cast<uint8_t>((h->strong_ref_by_object ? 1 : 2) << 4 | type);
  }
  if (sym.shndx == 0 && h->def_by_shared && !h->def_by_object)
    sym.size = 0;

  // 9. A non-default visibility needs a definition.
  if (!relocatable && h->root.state == ls_undefined && elf_visibility(h) != vis_default && (sym.info >> 4) != 2 &&
      !h->def_by_object) {
    // Weak references are exempt from this error, and so is relocatable output, where a later link
    // can still supply the definition.
    uint8_t visibility = elf_visibility(h);
    const char* kind = visibility == vis_protected ? "protected" : visibility == vis_internal ? "internal" : "hidden";
    report("%B: %s symbol `%s' isn't defined", output, kind, name);
    ofl_set_error(fault_bad_argument);
    walk->failed = true;
    return false;
  }

  // 10. Dynamic symbol, hash and version entries.
  if (h->dynsym_index != -1 && dynamic_made && state->dynsym_section != nullptr &&
      !write_dynamic_entries(state, h, &sym)) {
    walk->failed = true;
    return false;
  }

  // 11. ".symtab".
  if (strip || (input_section != nullptr && (input_section->attributes & sec_exclude) != 0))
    return true;
  // Taken before the call, because writing the symbol advances the count. It is stored only if the
  // symbol was really written; a symbol dropped by the back end although a relocation needs its
  // index is an internal error.
  int32_t index = static_cast<int32_t>(output->symbol_count);
  int answer = elf_output_symbol(state, name, &sym, input_section, h);
  if (answer == 0) {
    walk->failed = true;
    return false;
  }
  if (answer == 1)
    h->symtab_index = index;
  else if (answer == 2 && h->symtab_index == symtab_needed_by_reloc)
    OFL_INTERNAL_ERROR();
  return true;
}
