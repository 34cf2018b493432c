// VxWorks dynamic links (see vxworks.h).
#include "ofl/elf/vxworks.h"

#include <cstring>

#include "ofl/elf/final_link.h"
#include "ofl/errors.h"
#include "ofl/sections.h"

namespace {

// Supplies the steps a VxWorks link adds to the generic ELF one. Symbol hooks change the binding
// of the two GOTT symbols on the way in and out, and further functions create the extra PLT
// relocation section, add and later fill the thread-local dynamic tags, rewrite relocations before
// the generic writer sees them, and complete a header at the end. The dynamic tags take two calls:
// the first adds them with value 0, the second works out each value from the output section. The
// header step needs section indexes already assigned.
constexpr int32_t dt_vx_tls_data_start = 0x60000010, dt_vx_tls_data_size = 0x60000011,
                  dt_vx_tls_vars_start = 0x60000012, dt_vx_tls_vars_size = 0x60000013,
                  dt_vx_tls_data_align = 0x60000015;

// Both tag functions look sections up here, and a link that has no output yet simply finds none.
section_record* output_section(link_context* link, const char* name) {
  return link->output != nullptr ? ofl_section_by_name(link->output, name) : nullptr;
}

}  // namespace

bool elf_vxworks_is_gott_symbol(ofl_descriptor* descriptor, const char* name) {
  // A descriptor or target that is null counts as having no prefix. With a prefix of '_' the name
  // must carry one underscore more, and only that one is removed before the comparison. The name
  // itself must not be null.
  char prefix = descriptor != nullptr && descriptor->target != nullptr ? descriptor->target->symbol_prefix_char : 0;
  if (prefix != 0) {
    if (name[0] != prefix)
      return false;
    ++name;
  }
  return std::strcmp(name, "__GOTT_BASE__") == 0 || std::strcmp(name, "__GOTT_INDEX__") == 0;
}

bool elf_vxworks_symbol_add_hook(ofl_descriptor* input, link_context* link, elf_internal_symbol* symbol,
                                 const char** name, uint32_t* flags, section_record**, uint32_t*) {
  // A shared object, or a link against one, leaves the GOTT symbols to the
  // loader: they are weak there.
  if ((link_has(link, link_shared) || (input->file_flags & file_dynamic)) && *name != nullptr &&
      elf_vxworks_is_gott_symbol(input, *name)) {
    // The binding is the high four bits of st_info and 2 is weak; the low four, the type, are
    // kept, so 0x11 becomes 0x21. The linker's own flags are changed along with it so that the two
    // agree.
    symbol->info = static_cast<uint8_t>((2u << 4) | (symbol->info & 0xf));
    *flags |= sym_weak;
  }
  return true;
}

// Undoes the weakening of the input hook for the output: a GOTT symbol still undefined weak is
// written with global binding, so 0x20 becomes 0x10. The prefix is judged by the file that
// referred to the symbol. Symbols without a link entry pass unchanged.
int elf_vxworks_output_symbol_hook(link_context*, const char* name, elf_internal_symbol* symbol, section_record*,
                                   elf_link_symbol* entry) {
  if (entry != nullptr && entry->root.state == ls_undef_weak && name != nullptr &&
      elf_vxworks_is_gott_symbol(entry->root.u.undef.referrer, name))
    symbol->info = static_cast<uint8_t>((1u << 4) | (symbol->info & 0xf));
  return 1;
}

bool elf_vxworks_create_plt_relocs(ofl_descriptor* owner, link_context* link, section_record** made) {
  elf_link_table* table = elf_link_table_of(link);
  if (table == nullptr)
    return false;
  // A shared link gets no such section and leaves *made untouched, so the caller has to set it
  // beforehand.
  if (!link_has(link, link_shared)) {
    const elf_backend_record* be = elf_backend_of(owner);
    const char* name = (be->be_flags[0] & elf::be0_default_rela) ? ".rela.plt.unloaded" : ".rel.plt.unloaded";
    section_record* s =
        ofl_create_section_flagged(owner, name, sec_has_contents | sec_in_memory | sec_readonly | sec_linker_created);
    if (s == nullptr)
      return false;
    s->align_log2 = 2;
    *made = s;
  }
  if (elf_link_symbol* got = table->got_symbol; got != nullptr) {
    // Marks the symbol as needed by relocations, so that it has to be in the symbol table.
    got->symtab_index = symtab_needed_by_reloc;
    // The low two bits of st_other are the visibility; clearing them gives default visibility, for
    // example hidden, 2, becomes 0. This and the local mark are dealt with before the dynamic
    // index is requested.
    got->elf_other = static_cast<uint8_t>(got->elf_other & ~3u);
    got->made_local = false;
    if (!elf_link_assign_dynamic_index(link, got))
      return false;
  }
  if (elf_link_symbol* plt = table->plt_symbol; plt != nullptr) {
    plt->symtab_index = symtab_needed_by_reloc;
    plt->elf_type = elf::stt_func;
  }
  return true;
}

// Only adds the entries, each with value 0, and only for sections the output has.
// elf_vxworks_tls_dynamic_tag() gives them their values once addresses and sizes are known.
bool elf_vxworks_add_tls_dynamic_tags(ofl_descriptor*, link_context* link) {
  if (output_section(link, ".tls_data") != nullptr &&
      (!elf_append_dynamic_tag(link, dt_vx_tls_data_start, 0) ||
       !elf_append_dynamic_tag(link, dt_vx_tls_data_size, 0) || !elf_append_dynamic_tag(link, dt_vx_tls_data_align, 0)))
    return false;
  if (output_section(link, ".tls_vars") != nullptr &&
      (!elf_append_dynamic_tag(link, dt_vx_tls_vars_start, 0) || !elf_append_dynamic_tag(link, dt_vx_tls_vars_size, 0)))
    return false;
  return true;
}

bool elf_vxworks_tls_dynamic_tag(elf_internal_dyn* entry, link_context* link) {
  const char* name;
  switch (entry->tag) {
    case dt_vx_tls_data_start:
    case dt_vx_tls_data_size:
    case dt_vx_tls_data_align:
      name = ".tls_data";
      break;
    case dt_vx_tls_vars_start:
    case dt_vx_tls_vars_size:
      name = ".tls_vars";
      break;
    default:
      // Tells the caller that the tag is not one of these and that the entry was not touched.
      return false;
  }
  section_record* s = output_section(link, name);
  // Stays 0 when the output has no such section; the tag still counts as handled.
  uint32_t value = 0;
  if (s != nullptr) {
    if (entry->tag == dt_vx_tls_data_start || entry->tag == dt_vx_tls_vars_start)
      value = s->run_address;
    else if (entry->tag == dt_vx_tls_data_align)
      value = s->align_log2 < 32 ? 1u << s->align_log2 : 0;
    else
      value = s->byte_size;
  }
  entry->value = value;
  return true;
}

bool elf_vxworks_emit_relocs(ofl_descriptor* output, section_record* input_section, elf_section_header* header,
                             elf_internal_rela* relocs, elf_link_symbol** symbols) {
  bool dynamic_or_executable = (output->file_flags & (file_executable | file_dynamic)) != 0;
  if (dynamic_or_executable && header->entsize != 0 && symbols != nullptr) {
    const elf_size_record* sizes = elf_sizes_of(output);
    uint32_t per_entry = sizes->relocs_per_external;
    uint64_t groups = header->size / header->entsize;
    for (uint64_t g = 0; g < groups; ++g) {
      elf_link_symbol* h = symbols[g];
      // Passes on only symbols that a shared object defines, no regular object does, and that have
      // a section and value in this link.
      if (h == nullptr || !h->def_by_shared || h->def_by_object ||
          (h->root.state != ls_defined && h->root.state != ls_def_weak))
        continue;
      section_record* sec = h->root.u.def.section;
      if (sec == nullptr || sec->output_target == nullptr)
        continue;
      // The output section's own symbol: section symbols are numbered by
      // the output symbol table, which skips sections without a record (the
      // relocation, symbol and string tables), so the section's ELF index
      // would name another section.
      uint32_t index = sec->output_target->out_index;
      for (uint32_t k = 0; k < per_entry; ++k) {
        // One external relocation may stand for several internal ones, so entry g begins at g *
        // per_entry and all of its parts are rewritten.
        elf_internal_rela& r = relocs[g * per_entry + k];
        // ELF32 keeps the symbol index above the low eight bits, which hold the type: index 5 with
        // type 2 gives 0x502. The addend then takes over the symbol's place in the output section,
        // so an input placed at 0x40 and a value of 0x10 add 0x50.
        r.info = index << 8 | (r.info & 0xff);
        r.addend += static_cast<int32_t>(sec->output_place + h->root.u.def.value);
      }
      symbols[g] = nullptr;  // the writer keeps the rewritten index
    }
  }
  return _ofl_elf_link_output_relocs(output, input_section, header, relocs, symbols);
}

void elf_vxworks_final_write_fixup(ofl_descriptor* descriptor) {
  section_record* s = ofl_section_by_name(descriptor, ".rel.plt.unloaded");
  if (s == nullptr)
    s = ofl_section_by_name(descriptor, ".rela.plt.unloaded");
  if (s == nullptr || s->format_private == nullptr)
    return;
  elf_file_data* data = elf_data(descriptor);
  elf_section_header& hdr = elf_section_data(s)->this_hdr;
  // Replaces whatever link the general numbering gave: links_by_type() points relocation sections
  // at .dynsym, and from this name it would look for a target called .plt.unloaded. Run this after
  // the sections are numbered and before the section headers are written.
  hdr.link = data->symtab_index;
  section_record* plt = ofl_section_by_name(descriptor, ".plt");
  if (plt != nullptr && plt->format_private != nullptr)
    hdr.info = elf_section_data(plt)->this_idx;
}
