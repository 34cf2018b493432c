// Writing an ELF32 file from an output descriptor: the file header, one
// section header per output section and its relocation headers, section
// numbering and the links between headers, group contents, and at close the
// relocations, the section-name string table, the program headers and the
// header tables. Placement in the file is the layout's (layout.cpp).
#include <cstdlib>
#include <cstring>

#include "ofl/elf/strpool.h"
#include "ofl/elf/write.h"
#include "ofl/errors.h"
#include "ofl/io.h"
#include "ofl/link.h"
#include "ofl/support.h"

namespace {

// Turns an output descriptor into the bytes of an ELF32 file. elf_compute_file_layout() runs once,
// on the first write or at close: it builds the file header, fills a header for each section,
// numbers them, prepares symbols and groups when no link is in charge, and has positions assigned.
// Section bytes can then be written at their offsets, and elf_write_object_file() finishes with
// relocations, buffered contents, names and header tables. The section-name pool runs through all
// of this: a header's name field holds a pool index until assign_section_numbers() turns it into a
// string offset. The output_started flag guards against a second layout.
const char* const rel_prefix = ".rel";
const char* const rela_prefix = ".rela";

bool name_begins(const char* name, const char* prefix) { return strncmp(name, prefix, strlen(prefix)) == 0; }

// An exponent of 2 gives 4. From 32 on the shift would be undefined, so the result is 0.
uint32_t alignment_of(const section_record* s) { return s->align_log2 < 32 ? uint32_t{1} << s->align_log2 : 0; }

// The pool index of a name, with one more reference; false on failure.
bool pool_name(elf_string_pool* pool, const char* name, bool copy, uint32_t* out) {
  // The copy argument is false for literals and section names, which outlive the pool's use of
  // them, and true for a name in a temporary buffer. On failure *out is not written.
  uint32_t index = elf_string_pool_add(pool, name, copy);
  if (index == elf_string_pool_failed)
    return false;
  *out = index;
  return true;
}

bool prepare_file_header(ofl_descriptor* descriptor, link_context* link) {
  elf_file_data* data = elf_data(descriptor);
  const elf_backend_record* be = elf_backend_of(descriptor);
  const elf_size_record* sizes = elf_sizes_of(descriptor);
  elf_string_pool* pool = elf_string_pool_new();
  if (pool == nullptr)
    return false;
  // Stored at once because elf_setup_section_header() and the numbering reach the pool through the
  // file data.
  data->section_name_pool = pool;

  elf_file_header& h = data->header;
  h.ident[0] = 0x7f;
  h.ident[1] = 'E';
  h.ident[2] = 'L';
  h.ident[3] = 'F';
  h.ident[4] = sizes->elf_class;
  // ELF encodes the data order as 2 for big-endian and 1 for little-endian.
  h.ident[5] = descriptor->target->data_byte_order == order_big ? 2 : 1;
  h.ident[6] = sizes->elf_version;
  // Dynamic is tested before executable, so a file that carries both flags, such as a
  // position-independent executable, becomes ET_DYN.
  if (descriptor->file_flags & file_dynamic)
    h.type = elf::et_dyn;
  else if (descriptor->file_flags & file_executable)
    h.type = elf::et_exec;
  else if (descriptor->kind == kind_core)
    h.type = elf::et_core;
  else
    h.type = elf::et_rel;
  // An unknown architecture is written as machine 0, which ELF defines as no machine.
  h.machine = descriptor->arch != &unknown_arch_record ? static_cast<uint16_t>(be->be_machine_code) : 0;
  h.version = sizes->elf_version;
  h.entry = descriptor->entry_address;
  h.ehsize = sizes->file_header_size;
  h.shentsize = sizes->section_header_size;
  h.phoff = 0;
  h.phentsize = 0;
  h.phnum = 0;

  if (!pool_name(pool, ".symtab", false, &data->symtab_hdr.name) ||
      !pool_name(pool, ".strtab", false, &data->strtab_hdr.name) ||
      !pool_name(pool, ".shstrtab", false, &data->shstrtab_hdr.name))
    return false;
  // Runs after the fixed fields are set, so a back end can override any of them; the link is null
  // when a file is being copied or assembled.
  if (be->be_headers_ready_hook != nullptr)
    be->be_headers_ready_hook(descriptor, link);
  return true;
}

bool needs_symbol_table(ofl_descriptor* descriptor, link_context* link) {
  // Without a link, an object that has relocations gets a symbol table even if it has no symbols,
  // because each relocation header must link to one. Comparing the masked flags with
  // file_has_relocs alone excludes executables and shared objects.
  return descriptor->symbol_count > 0 ||
         (link == nullptr &&
          (descriptor->file_flags & (file_executable | file_dynamic | file_has_relocs)) == file_has_relocs);
}

uint32_t index_of_named(ofl_descriptor* descriptor, const char* name) {
  section_record* s = ofl_section_by_name(descriptor, name);
  // Index 0 is the null section, so it doubles as the answer for a name that is not there. The
  // indexes must have been assigned already.
  return s != nullptr && s->format_private != nullptr ? elf_section_data(s)->this_idx : 0;
}

// Links of a link-order section (SHF_LINK_ORDER): the index of its linked-to
// section's output section.
bool link_order_link(ofl_descriptor* descriptor, section_record* s, link_context* link) {
  elf_section_info* esd = elf_section_data(s);
  section_record* linked = esd->linked_to;
  if (linked == nullptr && link != nullptr) {
    // An output section of a link links to where its first linked input's
    // section went.
    for (link_order_record* p = s->map_first; p != nullptr && linked == nullptr; p = p->next)
      if (p->kind == order_input_section && p->input_section != nullptr && p->input_section->format_private != nullptr)
        linked = elf_section_data(p->input_section)->linked_to;
  }
  if (linked == nullptr) {
    // Only a warning: the section keeps its flag, the link field is left alone and the numbering
    // goes on. A back end's own handler takes precedence.
    ofl_error_reporter handler = elf_backend_of(descriptor)->be_link_order_error_handler;
    if (handler == nullptr)
      handler = ofl_current_error_reporter();
    handler(ofl_msg("%B: warning: sh_link not set for section `%A'"), descriptor, s);
    return true;
  }
  // A section of this output links to itself directly; a copied one names
  // the input section, whose output section is wanted.
  section_record* out = linked->owner_file == descriptor ? linked : linked->output_target;
  // The linked section may have been dropped from the output or gone to another file. For a copy
  // that is an error, since the order could no longer be expressed; during a link the field is set
  // to 0 and work continues.
  if (out == nullptr || out->owner_file != descriptor || out->format_private == nullptr) {
    if (link == nullptr) {
      ofl_current_error_reporter()(ofl_msg("%B: sh_link of section `%A' points to removed section `%A' of `%B'"),
                                   descriptor, s, linked, linked->owner_file);
      ofl_set_error(fault_bad_argument);
      return false;
    }
    OFL_ASSERT(out != nullptr);
    esd->this_hdr.link = 0;
    return true;
  }
  esd->this_hdr.link = elf_section_data(out)->this_idx;
  return true;
}

// Finds related sections by their conventional names and stores their indexes. It may run only
// when every section has its number, because the section linked to can come later in the list.
void links_by_type(ofl_descriptor* descriptor, section_record* s) {
  elf_file_data* data = elf_data(descriptor);
  elf_section_header& hdr = elf_section_data(s)->this_hdr;
  const char* name = s->section_name;
  switch (hdr.type) {
    case elf::sht_strtab: {
      size_t length = strlen(name);
      if (name_begins(name, ".stab") && length > 3 && strcmp(name + length - 3, "str") == 0) {
        // Cuts "str" off the name to find the table these strings belong to. For .stabstr the
        // length is 8, five characters are copied and the sixth byte ends the string, giving
        // .stab.
        char* base = static_cast<char*>(ofl_alloc_host(length - 2));
        if (base == nullptr)
          break;
        memcpy(base, name, length - 3);
        base[length - 3] = '\0';
        section_record* stab = ofl_section_by_name(descriptor, base);
        free(base);
        if (stab != nullptr && stab->format_private != nullptr) {
          elf_section_header& stab_hdr = elf_section_data(stab)->this_hdr;
          // Here the link is set on the other header: the stab section points to its strings. For
          // 32-bit files an entry size not yet set becomes 32 / 4 + 4 = 12.
          stab_hdr.link = elf_section_data(s)->this_idx;
          if (stab_hdr.entsize == 0)
            stab_hdr.entsize = elf_sizes_of(descriptor)->arch_size / 4 + 4;
        }
      }
      break;
    }
    case elf::sht_rel:
    case elf::sht_rela: {
      hdr.link = index_of_named(descriptor, ".dynsym");
      // The longer prefix is tried first because every name starting with .rela also starts with
      // .rel. The type is checked as well, so a REL section called .relabc is taken to belong to
      // abc. From .rela.text the target is .text; for a name such as .rel.dyn, where no section
      // .dyn exists, sh_info is left as it was.
      const char* target = name_begins(name, rela_prefix) && hdr.type == elf::sht_rela ? name + 5
                           : name_begins(name, rel_prefix)                             ? name + 4
                                                                                       : nullptr;
      if (target != nullptr) {
        uint32_t index = index_of_named(descriptor, target);
        if (index != 0)
          hdr.info = index;
      }
      break;
    }
    case elf::sht_hash:
    case elf::sht_gnu_hash:
    case elf::sht_versym:
      hdr.link = index_of_named(descriptor, ".dynsym");
      break;
    case elf::sht_dynamic:
    case elf::sht_dynsym:
    case elf::sht_verdef:
    case elf::sht_verneed:
      hdr.link = index_of_named(descriptor, ".dynstr");
      break;
    case elf::sht_gnu_liblist:
      // A list that is loaded needs strings that are loaded too; otherwise it uses its separate
      // string section.
      hdr.link = index_of_named(descriptor, (hdr.flags & elf::shf_alloc) ? ".dynstr" : ".gnu.libstr");
      break;
    case elf::sht_group:
      hdr.link = data->symtab_index;
      break;
    default:
      break;
  }
}

// Numbers the sections and their relocation headers, builds the header
// table and sets the links between headers.
bool assign_section_numbers(ofl_descriptor* descriptor, link_context* link) {
  elf_file_data* data = elf_data(descriptor);
  elf_string_pool* pool = data->section_name_pool;
  // Number 0 belongs to the null header, so counting starts at 1.
  uint32_t number = 1;

  // Drops the references taken while the headers were set up. Each header that receives a number
  // takes one again, so names of headers that are left out hold none when the pool is finalised.
  elf_string_pool_clear_refs(pool);
  // Groups come first in an object, so that a reader meets each group before
  // its members.
  bool groups_first = link == nullptr || link_is_relocatable(link);
  if (groups_first) {
    // Holds the address of the pointer to the current section, which allows a group to be unlinked
    // without a special case for the head of the list.
    for (section_record** slot = &descriptor->first_section; *slot != nullptr;) {
      section_record* s = *slot;
      elf_section_info* esd = elf_section_data(s);
      if (esd->this_hdr.type != elf::sht_group) {
        slot = &s->next_section;
        continue;
      }
      if (s->attributes & sec_linker_created) {
        // A group made by the linker itself is not written.
        *slot = s->next_section;
        // The back link, or the list's tail when the group was last, has to be repaired together
        // with the forward link and the count; the loops below walk this same list.
        if (s->next_section != nullptr)
          s->next_section->prev_section = s->prev_section;
        else
          descriptor->last_section = s->prev_section;
        --descriptor->num_sections;
        continue;
      }
      esd->this_idx = number++;
      s->out_index = esd->this_idx;
      elf_string_pool_ref(pool, esd->this_hdr.name);
      slot = &s->next_section;
    }
  }
  for (section_record* s = descriptor->first_section; s != nullptr; s = s->next_section) {
    elf_section_info* esd = elf_section_data(s);
    if (groups_first && esd->this_hdr.type == elf::sht_group)
      continue;
    // A section's relocation headers follow it directly. With .text having relocations and .data
    // none, the numbers are .text 1, its relocations 2, .data 3, .shstrtab 4, .symtab 5 and
    // .strtab 6, which makes 7 headers with the null one.
    esd->this_idx = number++;
    s->out_index = esd->this_idx;
    elf_string_pool_ref(pool, esd->this_hdr.name);
    // Zero later means that there is no relocation header, so numbers from an earlier state must
    // not survive.
    esd->rel_idx = 0;
    esd->rel_idx2 = 0;
    if (s->attributes & sec_relocs) {
      esd->rel_idx = number++;
      elf_string_pool_ref(pool, esd->rel_hdr.name);
      if (esd->rel_hdr2 != nullptr) {
        esd->rel_idx2 = number++;
        elf_string_pool_ref(pool, esd->rel_hdr2->name);
      }
    }
  }

  data->shstrtab_index = number++;
  elf_string_pool_ref(pool, data->shstrtab_hdr.name);
  data->header.shstrndx = data->shstrtab_index;
  data->symtab_index = data->symtab_shndx_index = data->strtab_index = 0;
  if (needs_symbol_table(descriptor, link)) {
    data->symtab_index = number++;
    elf_string_pool_ref(pool, data->symtab_hdr.name);
    // Indexes from 0xff00 are reserved and do not fit a symbol's 16-bit section field, so a
    // parallel table of full indexes is added. It starts when the next number is 0xfeff: that goes
    // to the extra table and .strtab gets 0xff00.
    if (number > 0xfefe) {
      data->symtab_shndx_index = number++;
      if (!pool_name(pool, ".symtab_shndx", false, &data->symtab_shndx_hdr.name))
        return false;
    }
    data->strtab_index = number++;
    elf_string_pool_ref(pool, data->strtab_hdr.name);
  }

  // All references must be taken before this point, as the size and the offsets read below depend
  // on the final set of names.
  elf_string_pool_finalize(pool);
  data->shstrtab_hdr.size = elf_string_pool_size(pool);
  data->header.shnum = number;
  data->section_header_count = number;

  auto** table =
      static_cast<elf_section_header**>(ofl_pool_alloc_array_zeroed(descriptor, number, sizeof(elf_section_header*)));
  auto* zero = static_cast<elf_section_header*>(ofl_pool_alloc_zeroed(descriptor, sizeof(elf_section_header)));
  if (table == nullptr || zero == nullptr) {
    // The pool is freed and its pointer cleared together, so later code cannot reach a pool that
    // is gone.
    elf_string_pool_free(pool);
    data->section_name_pool = nullptr;
    return false;
  }
  data->section_headers = table;
  table[0] = zero;
  table[data->shstrtab_index] = &data->shstrtab_hdr;
  if (data->symtab_index != 0) {
    table[data->symtab_index] = &data->symtab_hdr;
    data->symtab_hdr.link = data->strtab_index;
    table[data->strtab_index] = &data->strtab_hdr;
    if (data->symtab_shndx_index != 0) {
      table[data->symtab_shndx_index] = &data->symtab_shndx_hdr;
      if (number > 0xff00)
        data->symtab_shndx_hdr.link = data->symtab_index;
    }
  }
  for (section_record* s = descriptor->first_section; s != nullptr; s = s->next_section) {
    elf_section_info* esd = elf_section_data(s);
    // The table points at the headers inside the section data and does not copy them, so changes
    // made later, such as file offsets, reach the file.
    table[esd->this_idx] = &esd->this_hdr;
    if (esd->rel_idx != 0) {
      table[esd->rel_idx] = &esd->rel_hdr;
      esd->rel_hdr.link = data->symtab_index;
      // The relocation header names the section it applies to in sh_info and the symbol table in
      // sh_link.
      esd->rel_hdr.info = esd->this_idx;
    }
    if (esd->rel_idx2 != 0) {
      table[esd->rel_idx2] = esd->rel_hdr2;
      esd->rel_hdr2->link = data->symtab_index;
      esd->rel_hdr2->info = esd->this_idx;
    }
  }

  // A separate pass, because the links need the indexes of all sections, including those later in
  // the list.
  for (section_record* s = descriptor->first_section; s != nullptr; s = s->next_section) {
    elf_section_info* esd = elf_section_data(s);
    if ((esd->this_hdr.flags & elf::shf_link_order) && !link_order_link(descriptor, s, link))
      return false;
    links_by_type(descriptor, s);
  }

  // Replaces each pool index by its offset in the string table. This must happen exactly once,
  // since an offset taken for an index would select another name. The null header has no pool name
  // and can fill several slots, so it is passed over.
  for (uint32_t i = 1; i < number; ++i) {
    if (table[i] == nullptr)
      table[i] = zero;
    else if (table[i] != zero)
      table[i]->name = elf_string_pool_offset(pool, table[i]->name);
  }
  return true;
}

}  // namespace

uint32_t elf_entry_size_for_type(ofl_descriptor* descriptor, uint32_t type) {
  const elf_size_record* sizes = elf_sizes_of(descriptor);
  const elf_backend_record* be = elf_backend_of(descriptor);
  switch (type) {
    case elf::sht_rela:
      // A relocation form the back end does not use gets entry size 0.
      return (be->be_flags[0] & elf::be0_may_use_rela) ? sizes->rela_size : 0;
    case elf::sht_rel:
      return (be->be_flags[0] & elf::be0_may_use_rel) ? sizes->rel_size : 0;
    case elf::sht_hash:
      return sizes->hash_entry_size;
    case elf::sht_dynamic:
      return sizes->dyn_size;
    case elf::sht_dynsym:
      return sizes->symbol_size;
    case elf::sht_group:
      return 4;
    case elf::sht_gnu_hash:
      // In 64-bit files this table mixes 4-byte and 8-byte words, so no single entry size holds
      // and 0 is given.
      return sizes->arch_size == 64 ? 0 : 4;
    case elf::sht_versym:
      return 2;
    default:
      return UINT32_MAX;  // the header's own
  }
}

// A section without file bytes is one that takes memory but is neither loaded nor has contents, as
// .bss, or one marked never to be loaded. Sections that take no memory are always PROGBITS.
uint32_t elf_section_type_for_attributes(uint32_t attributes) {
  if (!(attributes & sec_alloc) || ((attributes & (sec_load | sec_has_contents)) && !(attributes & sec_never_load)))
    return elf::sht_progbits;
  return elf::sht_nobits;
}

void elf_setup_section_header(ofl_descriptor* descriptor, section_record* s, bool* failed) {
  // Callers loop over all sections with one shared flag; after the first failure the remaining
  // calls do nothing.
  if (*failed)
    return;
  elf_file_data* data = elf_data(descriptor);
  elf_section_info* esd = elf_section_data(s);
  elf_section_header& hdr = esd->this_hdr;
  const elf_backend_record* be = elf_backend_of(descriptor);
  uint32_t attributes = s->attributes;

  if (!pool_name(data->section_name_pool, s->section_name, false, &hdr.name)) {
    *failed = true;
    return;
  }
  // Sections that take no memory have address 0 unless one was set explicitly.
  hdr.addr = (attributes & sec_alloc) || (s->state_bits & sec_state_address_set) ? s->run_address : 0;
  hdr.link = 0;
  hdr.offset = 0;
  hdr.contents = nullptr;
  hdr.size = s->byte_size;
  hdr.addralign = alignment_of(s);
  hdr.section = s;

  uint32_t type = (attributes & sec_group) ? elf::sht_group : elf_section_type_for_attributes(attributes);
  // A type already in the header, from a copied input for example, is normally kept. The exception
  // is NOBITS on an allocated section that has since acquired contents: left alone, those bytes
  // would not be written.
  if (hdr.type == elf::sht_null) {
    hdr.type = type;
  } else if (hdr.type == elf::sht_nobits && type == elf::sht_progbits && (attributes & sec_alloc)) {
    ofl_current_error_reporter()(ofl_msg("warning: section `%A' type changed to PROGBITS"), s);
    hdr.type = type;
  }

  uint32_t entsize = elf_entry_size_for_type(descriptor, hdr.type);
  // UINT32_MAX stands for types without a fixed entry size, so the value already in the header
  // stays.
  if (entsize != UINT32_MAX)
    hdr.entsize = entsize;
  if (hdr.type == elf::sht_verdef || hdr.type == elf::sht_verneed) {
    uint32_t count = hdr.type == elf::sht_verdef ? data->verdef_count : data->verref_count;
    hdr.entsize = 0;
    // A copy carries the input's count in the header while the output's own
    // count stays 0 (its versions were never read): only a known count that
    // differs is a fault.
    if (hdr.info == 0)
      hdr.info = count;
    else
      OFL_ASSERT(count == 0 || hdr.info == count);
  }

  // Flags are only added here, so bits already set in the header, such as SHF_LINK_ORDER, survive.
  if (attributes & sec_alloc)
    hdr.flags |= elf::shf_alloc;
  if (!(attributes & sec_readonly))
    hdr.flags |= elf::shf_write;
  if (attributes & sec_code)
    hdr.flags |= elf::shf_execinstr;
  if (attributes & sec_merge) {
    hdr.flags |= elf::shf_merge;
    // The element size of a mergeable section takes the place of the entry size chosen by type.
    hdr.entsize = s->entry_size;
    if (attributes & sec_strings)
      hdr.flags |= elf::shf_strings;
  }
  if (!(attributes & sec_group) && esd->group_name != nullptr)
    hdr.flags |= elf::shf_group;
  if (attributes & sec_thread_local) {
    hdr.flags |= elf::shf_tls;
    // Zero-filled thread-local data takes no room where it is placed; its
    // header still tells how much each thread needs.
    if (hdr.size == 0 && !(attributes & sec_has_contents) && s->map_last != nullptr) {
      // The size is where the last input piece ends: one at offset 0x10 with 8 bytes gives 0x18.
      // The type then becomes NOBITS, so that no file bytes are expected for it.
      hdr.size = s->map_last->offset + s->map_last->size;
      if (hdr.size != 0)
        hdr.type = elf::sht_nobits;
    }
  }

  uint32_t type_before = hdr.type;
  // Comes after the general fields are settled, so the back end sees the finished header and can
  // change it.
  if (be->be_header_type_hook != nullptr && !be->be_header_type_hook(descriptor, &hdr, s)) {
    *failed = true;
    return;
  }
  // Whatever the back end chose, a section with a size that had no file bytes before the hook
  // still has none after it.
  if (type_before == elf::sht_nobits && s->byte_size != 0)
    hdr.type = elf::sht_nobits;

  if ((attributes & sec_relocs) &&
      !elf_make_reloc_header(descriptor, &esd->rel_hdr, s, (s->state_bits & sec_state_rela) != 0))
    *failed = true;
}

bool elf_make_reloc_header(ofl_descriptor* descriptor, elf_section_header* rel_hdr, section_record* s, bool rela) {
  elf_file_data* data = elf_data(descriptor);
  const elf_size_record* sizes = elf_sizes_of(descriptor);
  const char* prefix = rela ? rela_prefix : rel_prefix;
  // Counts the closing null as well: .rel and .text need 4 + 5 + 1 = 10 bytes.
  size_t length = strlen(prefix) + strlen(s->section_name) + 1;
  auto* name = static_cast<char*>(ofl_alloc_host(length));
  if (name == nullptr)
    return false;
  snprintf(name, length, "%s%s", prefix, s->section_name);
  // The pool has to copy this name, as the buffer is freed on the next line.
  bool named = pool_name(data->section_name_pool, name, true, &rel_hdr->name);
  free(name);
  if (!named)
    return false;
  rel_hdr->type = rela ? elf::sht_rela : elf::sht_rel;
  rel_hdr->entsize = rela ? sizes->rela_size : sizes->rel_size;
  rel_hdr->addralign = uint32_t{1} << sizes->log_file_align;
  rel_hdr->flags = 0;
  rel_hdr->addr = 0;
  // Size and offset stay 0 here, and link and info wait for the numbering. elf_write_object_file()
  // places these headers only after the relocations have been produced.
  rel_hdr->size = 0;
  rel_hdr->offset = 0;
  rel_hdr->link = 0;
  rel_hdr->info = 0;
  rel_hdr->contents = nullptr;
  rel_hdr->section = nullptr;
  return true;
}

// Fills a group section with its flag word and the section indexes of its members, and sets
// sh_info to the symbol that identifies the group. Members need their numbers and symbols their
// output indexes first, which is why elf_compute_file_layout() calls this after numbering and
// after writing the symbol table.
void ofl_elf_set_group_contents(ofl_descriptor* descriptor, section_record* s, bool* failed) {
  if (*failed || !(s->attributes & sec_group) || (s->attributes & sec_linker_created))
    return;
  elf_file_data* data = elf_data(descriptor);
  elf_section_info* esd = elf_section_data(s);
  if (esd->this_hdr.info == 0) {
    uint32_t index = 0;
    // The symbol's client_data carries its output index as an integer stored in a pointer. Index 0
    // is the null symbol and therefore counts as not set.
    if (esd->group_key_symbol != nullptr)
      index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(esd->group_key_symbol->client_data));
    if (index == 0) {
      // The section symbol of the group section itself.
      if (data->section_symbols == nullptr || s->ordinal >= data->section_symbol_count ||
          data->section_symbols[s->ordinal] == nullptr) {
        ofl_current_error_reporter()(ofl_msg("%B: section group `%A' has no key symbol"), descriptor, s);
        ofl_set_error(fault_no_symbol_table);
        *failed = true;
        return;
      }
      index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data->section_symbols[s->ordinal]->client_data));
    }
    esd->this_hdr.info = index;
  }

  // Contents the client made (in memory) name the members themselves;
  // otherwise the members are input sections named through their output
  // sections (a copy).
  bool through_output = false;
  uint8_t* contents = (s->attributes & sec_in_memory) != 0 ? s->bytes : nullptr;
  if (contents != nullptr)
    esd->this_hdr.contents = contents;
  if (contents == nullptr) {
    // Allocated from the descriptor's pool because the header keeps the pointer until
    // elf_write_object_file() writes the contents.
    contents = static_cast<uint8_t*>(ofl_pool_alloc_zeroed(descriptor, s->byte_size != 0 ? s->byte_size : 1));
    if (contents == nullptr) {
      *failed = true;
      return;
    }
    esd->this_hdr.contents = contents;
    through_output = true;
  }

  // Members are written backwards from the end; what is left must be
  // exactly the flag word. A ring that does not fit the section is refused.
  uint32_t room = s->byte_size;
  section_record* first = esd->next_in_group;
  uint32_t visited = 0;
  for (section_record* member = first; member != nullptr;) {
    section_record* written = through_output && member->owner_file != descriptor ? member->output_target : member;
    // Members without a place in this output, whether discarded or belonging to another file, get
    // no entry.
    if (written != nullptr && written != &ofl_abs_section && written->format_private != nullptr &&
        written->owner_file == descriptor) {
      // A member needs 4 bytes and the flag word another 4, so fewer than 8 left means more
      // members than the section was sized for.
      if (room < 8) {
        ofl_set_error(fault_bad_argument);
        *failed = true;
        return;
      }
      room -= 4;
      descriptor->target->header_write_32(elf_section_data(written)->this_idx, contents + room);
    }
    section_record* next = member->format_private != nullptr ? elf_section_data(member)->next_in_group : nullptr;
    // The members form a ring, so the walk ends on coming back to the first. The counter ends a
    // walk whose links never lead there.
    if (next == first || ++visited > 0xffffff)
      break;
    member = next;
  }
  // Space left over means fewer members than the size allows for; the unused words would otherwise
  // be read as section index 0.
  if (room != 4) {
    ofl_current_error_reporter()(ofl_msg("%B: section group `%A' does not fit its members"), descriptor, s);
    ofl_set_error(fault_bad_argument);
    *failed = true;
    return;
  }
  descriptor->target->header_write_32((s->attributes & sec_link_once) ? elf::grp_comdat : 0, contents);
}

// The order of steps is fixed: the file header step creates the name pool the section headers use,
// numbering needs those headers, groups need numbers and symbol indexes, and positions need every
// size. After success a repeated call returns at once.
bool elf_compute_file_layout(ofl_descriptor* descriptor, link_context* link) {
  if (descriptor->output_started)
    return true;
  elf_file_data* data = elf_data(descriptor);
  const elf_backend_record* be = elf_backend_of(descriptor);
  if (be->be_begin_write_hook != nullptr)
    be->be_begin_write_hook(descriptor, link);
  if (!prepare_file_header(descriptor, link))
    return false;
  bool failed = false;
  for (section_record* s = descriptor->first_section; s != nullptr; s = s->next_section)
    elf_setup_section_header(descriptor, s, &failed);
  if (failed)
    return false;
  if (!assign_section_numbers(descriptor, link))
    return false;

  string_table_builder* strings = nullptr;
  // During a link the linker produces symbols and groups itself, so only a plain write handles
  // them here and strings stays null otherwise.
  if (link == nullptr) {
    if (needs_symbol_table(descriptor, link) &&
        !elf_write_symbol_table(descriptor, &strings, (descriptor->file_flags & (file_executable | file_dynamic)) == 0))
      return false;
    for (section_record* s = descriptor->first_section; s != nullptr; s = s->next_section)
      ofl_elf_set_group_contents(descriptor, s, &failed);
    if (failed) {
      if (strings != nullptr)
        string_table_release(strings);
      return false;
    }
  }

  elf_section_header& shstrtab = data->shstrtab_hdr;
  shstrtab.type = elf::sht_strtab;
  shstrtab.flags = 0;
  shstrtab.addr = 0;
  // Numbering has finalised the pool, so this size is definite and the table can be given its
  // place.
  shstrtab.size = elf_string_pool_size(data->section_name_pool);
  shstrtab.entsize = 0;
  shstrtab.link = 0;
  shstrtab.info = 0;
  shstrtab.addralign = 1;

  // The symbol strings are needed up to this call and are released whether or not it succeeds.
  bool placed = elf_assign_file_positions(descriptor, link, strings);
  if (strings != nullptr)
    string_table_release(strings);
  if (!placed)
    return false;
  // Set only after every step succeeded; until then elf_write_object_file() and
  // elf_write_section_bytes() would try the layout again.
  descriptor->output_started = true;
  return true;
}

bool elf_write_object_file(ofl_descriptor* descriptor) {
  if (!descriptor->output_started && !elf_compute_file_layout(descriptor, nullptr))
    return false;
  elf_file_data* data = elf_data(descriptor);
  const elf_size_record* sizes = elf_sizes_of(descriptor);
  const elf_backend_record* be = elf_backend_of(descriptor);
  bool failed = false;
  if (sizes->sz_write_relocs != nullptr) {
    for (section_record* s = descriptor->first_section; s != nullptr && !failed; s = s->next_section)
      sizes->sz_write_relocs(descriptor, s, &failed);
    if (failed)
      return false;
  }
  // Relocation headers are given places only now, because their sizes are still 0 when the layout
  // is made.
  elf_place_reloc_headers(descriptor);
  // Starts at 1 because the null header has nothing to write and is not shown to the back end.
  for (uint32_t i = 1; i < data->section_header_count; ++i) {
    elf_section_header* hdr = data->section_headers[i];
    if (be->be_final_headers_hook != nullptr)
      be->be_final_headers_hook(descriptor, hdr);
    // Only headers with a buffer in memory are written here. Bytes passed to
    // elf_write_section_bytes() are already in the file, and NOBITS sections take no file space.
    if (hdr->contents != nullptr && hdr->type != elf::sht_nobits && hdr->size != 0) {
      if (ofl_seek_to(descriptor, hdr->offset, SEEK_SET) != 0 ||
          ofl_write_bytes(hdr->contents, hdr->size, descriptor) != static_cast<int64_t>(hdr->size))
        return false;
    }
  }
  if (ofl_seek_to(descriptor, data->shstrtab_hdr.offset, SEEK_SET) != 0 ||
      !elf_string_pool_write(descriptor, data->section_name_pool))
    return false;
  if (be->be_final_write_hook != nullptr)
    be->be_final_write_hook(descriptor, data->written_by_linker);
  // The header tables go out last, so that changes made by the hooks and by relocation placement
  // are still included.
  return sizes->sz_write_headers(descriptor);
}

// Cores take the same path as objects; prepare_file_header() picks the core type from the
// descriptor's kind.
bool elf_write_core_file(ofl_descriptor* descriptor) { return elf_write_object_file(descriptor); }

bool elf_write_section_bytes(ofl_descriptor* descriptor, section_record* s, const void* buffer, int64_t offset,
                             uint32_t count) {
  // The first write fixes the layout, so sections must be complete in number, size and attributes
  // before any bytes are stored. This happens even for a count of 0.
  if (!descriptor->output_started && !elf_compute_file_layout(descriptor, nullptr))
    return false;
  if (count == 0)
    return true;
  if (s->format_private == nullptr) {
    ofl_set_error(fault_bad_argument);
    return false;
  }
  // The offset is relative to the section, so the header must already have its file position. The
  // sum is signed and a negative result is refused.
  int64_t position = elf_section_data(s)->this_hdr.offset + offset;
  if (position < 0 || ofl_seek_to(descriptor, position, SEEK_SET) != 0)
    return false;
  return ofl_write_bytes(buffer, count, descriptor) == static_cast<int64_t>(count);
}

bool elf32_write_headers(ofl_descriptor* descriptor) {
  elf_file_data* data = elf_data(descriptor);
  elf_file_header& h = data->header;
  uint8_t raw[elf::file_header_size];
  elf32_write_file_header(descriptor, &h, raw);
  if (ofl_seek_to(descriptor, 0, SEEK_SET) != 0 ||
      ofl_write_bytes(raw, sizeof raw, descriptor) != static_cast<int64_t>(sizeof raw))
    return false;
  uint32_t count = data->section_header_count;
  if (count == 0)
    return true;
  elf_section_header* zero = data->section_headers[0];
  // Counts too large for the 16-bit fields of the file header go into the null section header, as
  // ELF prescribes: program headers in sh_info, sections in sh_size and the name table's index in
  // sh_link. With 70000 sections, sh_size of header 0 becomes 70000.
  if (h.phnum > 0xfffe)
    zero->info = h.phnum;
  if (count >= elf::shn_loreserve)
    zero->size = count;
  if (h.shstrndx >= elf::shn_loreserve)
    zero->link = h.shstrndx;
  // Widened before multiplying, so the product is computed in size_t and not in 32 bits.
  size_t bytes = size_t{count} * elf::section_header_size;
  auto* buffer = static_cast<uint8_t*>(ofl_alloc_host(bytes));
  if (buffer == nullptr)
    return false;
  // The whole table is encoded into one buffer, header by header in index order, and then written
  // with a single call.
  for (uint32_t i = 0; i < count; ++i)
    elf32_write_section_header(descriptor, data->section_headers[i], buffer + size_t{i} * elf::section_header_size);
  bool written = ofl_seek_to(descriptor, h.shoff, SEEK_SET) == 0 &&
                 ofl_write_bytes(buffer, static_cast<uint32_t>(bytes), descriptor) == static_cast<int64_t>(bytes);
  free(buffer);
  return written;
}

// Writes at the current file position without seeking, so the caller has to position the file
// first. The result is 0 for success and -1 for a failed write, unlike the bool functions around
// it.
int elf32_write_program_headers(ofl_descriptor* descriptor, const elf_program_header* headers, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t raw[elf::program_header_size];
    elf32_write_program_header(descriptor, &headers[i], raw);
    if (ofl_write_bytes(raw, sizeof raw, descriptor) != static_cast<int64_t>(sizeof raw))
      return -1;
  }
  return 0;
}

bool elf_digest_contents(ofl_descriptor* descriptor, bool (*routine)(const void*, size_t, void*), void* argument) {
  elf_file_data* data = elf_data(descriptor);
  // Works on a copy so that the offsets can be zeroed for the digest without disturbing the real
  // header. Identical contents placed differently then feed the same header bytes.
  elf_file_header h = data->header;
  h.phoff = 0;
  h.shoff = 0;
  uint8_t raw[elf::file_header_size];
  elf32_write_file_header(descriptor, &h, raw);
  if (!routine(raw, sizeof raw, argument))
    return false;
  for (uint32_t i = 0; i < h.phnum && data->program_headers != nullptr; ++i) {
    uint8_t ph[elf::program_header_size];
    elf32_write_program_header(descriptor, &data->program_headers[i], ph);
    if (!routine(ph, sizeof ph, argument))
      return false;
  }
  for (uint32_t i = 0; i < data->section_header_count; ++i) {
    // Again a copy with the offset zeroed. Contents follow their header directly, and only those
    // held in memory are fed to the routine; the order of calls is part of the result.
    elf_section_header copy = *data->section_headers[i];
    copy.offset = 0;
    uint8_t sh[elf::section_header_size];
    elf32_write_section_header(descriptor, &copy, sh);
    if (!routine(sh, sizeof sh, argument))
      return false;
    if (copy.contents != nullptr && !routine(copy.contents, copy.size, argument))
      return false;
  }
  return true;
}

string_table_builder* elf_symbol_string_table_new() {
  string_table_builder* table = string_table_new();
  // The first string is added before the builder is handed out. If that fails the builder is
  // released, so the caller gets either a table ready for use or null.
  if (table != nullptr && string_table_add(table, "", true, false) == string_table_no_offset) {
    string_table_release(table);
    return nullptr;
  }
  return table;
}

void elf_set_os_abi(ofl_descriptor* descriptor) {
  elf_file_data* data = elf_data(descriptor);
  uint32_t abi = elf_backend_of(descriptor)->be_os_abi;
  // A value set by the back end wins. Otherwise a file that uses OS-specific symbols is marked
  // with 3, the ELF number for GNU, in the OS/ABI byte of the identification.
  if (abi == 0 && data->has_os_symbols)
    abi = 3;
  data->header.ident[7] = static_cast<uint8_t>(abi);
}
