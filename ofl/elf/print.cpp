// Printing an ELF file's private data (program headers, dynamic section) and
// single ELF symbols.
#include <cstdlib>
#include <cstring>

#include "ofl/elf/write.h"
#include "ofl/errors.h"
#include "ofl/support.h"

namespace {

// Prints program headers, then the dynamic section, then symbol versions, and stops at the first
// part that fails. Numbers without a known name are shown in hexadecimal from a small local
// buffer. A dynamic tag is named from the table below, then by the back end, and a separate switch
// decides whether its value is a string or a number. Symbol printing takes version names from the
// same definition and need lists as the version dump, but does not load them itself, so names
// appear once something else has read them.
struct dynamic_tag_name {
  uint32_t tag;
  const char* name;
};

// The order is free because the lookup goes through every row. A tag without a row, such as 31,
// goes to the back end and is otherwise printed as 0x1f. Tag 0 needs no row since it ends the
// section.
constexpr dynamic_tag_name dynamic_tag_names[] = {
    {1, "NEEDED"},
    {2, "PLTRELSZ"},
    {3, "PLTGOT"},
    {4, "HASH"},
    {5, "STRTAB"},
    {6, "SYMTAB"},
    {7, "RELA"},
    {8, "RELASZ"},
    {9, "RELAENT"},
    {10, "STRSZ"},
    {11, "SYMENT"},
    {12, "INIT"},
    {13, "FINI"},
    {14, "SONAME"},
    {15, "RPATH"},
    {16, "SYMBOLIC"},
    {17, "REL"},
    {18, "RELSZ"},
    {19, "RELENT"},
    {20, "PLTREL"},
    {21, "DEBUG"},
    {22, "TEXTREL"},
    {23, "JMPREL"},
    {24, "BIND_NOW"},
    {25, "INIT_ARRAY"},
    {26, "FINI_ARRAY"},
    {27, "INIT_ARRAYSZ"},
    {28, "FINI_ARRAYSZ"},
    {29, "RUNPATH"},
    {30, "FLAGS"},
    {32, "PREINIT_ARRAY"},
    {33, "PREINIT_ARRAYSZ"},
    {0x6ffffdf8, "CHECKSUM"},
    {0x6ffffdf9, "PLTPADSZ"},
    {0x6ffffdfa, "MOVEENT"},
    {0x6ffffdfb, "MOVESZ"},
    {0x6ffffdfc, "FEATURE"},
    {0x6ffffdfd, "POSFLAG_1"},
    {0x6ffffdfe, "SYMINSZ"},
    {0x6ffffdff, "SYMINENT"},
    {0x6ffffef5, "GNU_HASH"},
    {0x6ffffefa, "CONFIG"},
    {0x6ffffefb, "DEPAUDIT"},
    {0x6ffffefc, "AUDIT"},
    {0x6ffffefd, "PLTPAD"},
    {0x6ffffefe, "MOVETAB"},
    {0x6ffffeff, "SYMINFO"},
    {0x6ffffff0, "VERSYM"},
    {0x6ffffff9, "RELACOUNT"},
    {0x6ffffffa, "RELCOUNT"},
    {0x6ffffffb, "FLAGS_1"},
    {0x6ffffffc, "VERDEF"},
    {0x6ffffffd, "VERDEFNUM"},
    {0x6ffffffe, "VERNEED"},
    {0x6fffffff, "VERNEEDNUM"},
    {0x7ffffffd, "AUXILIARY"},
    {0x7ffffffe, "USED"},
    {0x7fffffff, "FILTER"},
};

// For these tags the value is an offset into the linked string table. A new tag of that sort must
// be added here as well as to the name table, or its offset is printed instead of its text.
bool tag_names_string(uint32_t tag) {
  switch (tag) {
    case 1:
    case 14:
    case 15:
    case 29:
    case 0x6ffffefa:
    case 0x6ffffefb:
    case 0x6ffffefc:
    case 0x7ffffffd:
    case 0x7fffffff:
      return true;
    default:
      return false;
  }
}

void print_program_headers(ofl_descriptor* descriptor, FILE* f) {
  // A file without program headers prints nothing, not even the heading, and that is not an error.
  elf_file_data* data = elf_data(descriptor);
  if (data->program_headers == nullptr || data->header.phnum == 0)
    return;
  fputs(ofl_msg("\nProgram Header:\n"), f);
  for (uint32_t i = 0; i < data->header.phnum; ++i) {
    const elf_program_header& p = data->program_headers[i];
    const char* name = elf_segment_type_known_name(p.type);
    // Declared outside the if because name may still point into it when the line is printed.
    char other[24];
    if (name == nullptr) {
      snprintf(other, sizeof other, "0x%lx", static_cast<unsigned long>(p.type));
      name = other;
    }
    // The alignment is shown as an exponent: 0x1000 prints as 2**12. A value that is not a power
    // of two is rounded down, so 0x1800 prints the same.
    fprintf(f, "%8s off    0x%08lx vaddr 0x%08lx paddr 0x%08lx align 2**%u\n", name,
            static_cast<unsigned long>(p.offset), static_cast<unsigned long>(p.vaddr),
            static_cast<unsigned long>(p.paddr), ofl_floor_log2(p.align));
    fprintf(f, "         filesz 0x%08lx memsz 0x%08lx flags %c%c%c", static_cast<unsigned long>(p.filesz),
            static_cast<unsigned long>(p.memsz), (p.flags & elf::pf_r) ? 'r' : '-', (p.flags & elf::pf_w) ? 'w' : '-',
            (p.flags & elf::pf_x) ? 'x' : '-');
    // Only read, write and execute have letters. Higher bits follow in hexadecimal: flags 0x100005
    // print as "r-x 100000".
    if (p.flags > 7)
      fprintf(f, " %lx", static_cast<unsigned long>(p.flags & ~uint32_t{7}));
    fputc('\n', f);
  }
}

bool print_dynamic_section(ofl_descriptor* descriptor, FILE* f) {
  section_record* s = ofl_section_by_name(descriptor, ".dynamic");
  // A statically linked file has no such section, which counts as success so that the versions are
  // still tried.
  if (s == nullptr)
    return true;
  fputs(ofl_msg("\nDynamic Section:\n"), f);
  uint8_t* contents = nullptr;
  if (!ofl_read_whole_section(descriptor, s, &contents)) {
    // The buffer is released on every way out from here, including a failed read; freeing a null
    // pointer does nothing.
    free(contents);
    return false;
  }
  // Without the format's private record, the section's ELF header and index read below are not
  // available.
  if (s->format_private == nullptr) {
    free(contents);
    return false;
  }
  elf_section_info* esd = elf_section_data(s);
  uint32_t index = esd->this_idx;
  elf_file_data* data = elf_data(descriptor);
  // Index 0 is the null header, so a section with that index or one past the table has no header
  // of its own, and its link could not be relied on to name a string table.
  if (index == 0 || index >= data->section_header_count) {
    free(contents);
    return false;
  }
  // For a dynamic section, the link field is the index of the string table that its names come
  // from.
  uint32_t link = esd->this_hdr.link;
  const elf_size_record* sizes = elf_sizes_of(descriptor);
  uint32_t size = s->byte_size;
  // An entry is read only when it fits completely: 20 bytes with 8-byte entries give entries at 0
  // and 8, and the last 4 bytes are ignored. At most size is reached, so the unsigned subtraction
  // does not wrap.
  for (uint32_t at = 0; contents != nullptr && size - at >= sizes->dyn_size && at < size; at += sizes->dyn_size) {
    elf_internal_dyn dyn;
    sizes->sz_read_dynamic(descriptor, contents + at, &dyn);
    uint32_t tag = static_cast<uint32_t>(dyn.tag);
    // The null tag ends the list even when the section has room for more entries.
    if (tag == 0)
      break;
    const char* name = nullptr;
    for (const dynamic_tag_name& row : dynamic_tag_names)
      if (row.tag == tag)
        name = row.name;
    const elf_backend_record* be = elf_backend_of(descriptor);
    // The back end is asked only for tags the table lacks, so it cannot rename a generic one.
    if (name == nullptr && be->be_dynamic_tag_name != nullptr)
      name = be->be_dynamic_tag_name(tag);
    char other[24];
    if (name == nullptr) {
      snprintf(other, sizeof other, "0x%lx", static_cast<unsigned long>(tag));
      name = other;
    }
    fprintf(f, "  %-20s ", name);
    if (tag_names_string(tag)) {
      const char* text = elf_string_at_offset(descriptor, link, dyn.value);
      // A string that cannot be found ends the whole dump with failure; what has been printed up
      // to here stays in the stream.
      if (text == nullptr) {
        free(contents);
        return false;
      }
      fputs(text, f);
    } else {
      fprintf(f, "0x%lx", static_cast<unsigned long>(dyn.value));
    }
    fputc('\n', f);
  }
  free(contents);
  return true;
}

bool print_versions(ofl_descriptor* descriptor, FILE* f) {
  elf_file_data* data = elf_data(descriptor);
  // The lists are read only if the file has a version section whose list is not in memory yet, so
  // a repeated dump reuses them.
  bool unread = (data->dynverdef_index != 0 && data->verdefs == nullptr) ||
                (data->dynverref_index != 0 && data->verrefs == nullptr);
  if (unread && !elf_read_version_sections(descriptor, false))
    return false;
  if (data->verdefs != nullptr && data->verdef_count != 0) {
    fputs(ofl_msg("\nVersion definitions:\n"), f);
    for (uint32_t i = 0; i < data->verdef_count; ++i) {
      const elf_version_definition& def = data->verdefs[i];
      fprintf(f, "%d 0x%2.2x 0x%8.8lx %s\n", def.index, def.flags, static_cast<unsigned long>(def.hash),
              def.name != nullptr ? def.name : "<corrupt>");
      // The first auxiliary entry is the version's own name, already printed above. The ones after
      // it are the versions it inherits from, so the list starts at next and needs a count of at
      // least 2.
      if (def.aux_count > 1 && def.aux != nullptr) {
        fputc('\t', f);
        for (const elf_version_definition_aux* aux = def.aux->next; aux != nullptr; aux = aux->next)
          fprintf(f, "%s ", aux->name != nullptr ? aux->name : "<corrupt>");
        fputc('\n', f);
      }
    }
  }
  if (data->verrefs != nullptr) {
    fputs(ofl_msg("\nVersion References:\n"), f);
    for (const elf_version_need* need = data->verrefs; need != nullptr; need = need->next) {
      fprintf(f, ofl_msg("  required from %s:\n"), need->file_name != nullptr ? need->file_name : "<corrupt>");
      for (const elf_version_need_aux* aux = need->aux; aux != nullptr; aux = aux->next)
        fprintf(f, "    0x%8.8lx 0x%2.2x %2.2d %s\n", static_cast<unsigned long>(aux->hash), aux->flags, aux->other,
                aux->name != nullptr ? aux->name : "<corrupt>");
    }
  }
  return true;
}

// The name of a symbol's version entry: "" and "Base" for 0 and 1, the
// definition of that index, or above the definitions the need whose `other`
// is the index.
const char* version_name_of(elf_file_data* data, uint16_t entry) {
  // The mask drops the hidden bit, so 0x8003 and 0x0003 both look up version 3.
  uint32_t index = entry & elf::versym_version;
  if (index == 0)
    return "";
  if (index == 1)
    return "Base";
  // Definitions take the low numbers. With 2 definitions, index 5 is searched for among the needs;
  // with none, every index from 2 up is.
  if (index > data->verdef_count) {
    for (const elf_version_need* need = data->verrefs; need != nullptr; need = need->next)
      for (const elf_version_need_aux* aux = need->aux; aux != nullptr; aux = aux->next)
        if (aux->other == index)
          return aux->name != nullptr ? aux->name : "";
    return "";
  }
  // Definitions are stored by number less one, so index 3 is verdefs[2]. A missing name becomes an
  // empty string, which means the result is never null.
  const char* name = data->verdefs != nullptr ? data->verdefs[index - 1].name : nullptr;
  return name != nullptr ? name : "";
}

}  // namespace

bool elf_show_private_data(ofl_descriptor* descriptor, FILE* stream) {
  // Anything that is not an ELF file with private data is a success with no output.
  if (!elf_is_elf_descriptor(descriptor) || descriptor->private_data == nullptr)
    return true;
  print_program_headers(descriptor, stream);
  if (!print_dynamic_section(descriptor, stream))
    return false;
  return print_versions(descriptor, stream);
}

void elf_print_symbol(ofl_descriptor* descriptor, FILE* f, symbol_record* symbol, int how) {
  const char* name = symbol->symbol_name != nullptr ? symbol->symbol_name : "";
  // The ELF view of a symbol is valid only if an ELF file owns it. For other symbols es stays
  // null, the size prints as zero, and version and visibility are left out.
  const elf_symbol* es = symbol->owner_file != nullptr && elf_is_elf_descriptor(symbol->owner_file)
                             ? reinterpret_cast<const elf_symbol*>(symbol)
                             : nullptr;
  switch (how) {
    case print_name:
      fputs(name, f);
      break;
    case print_more:
      fprintf(f, "elf %08lx %lx", static_cast<unsigned long>(symbol->offset_value),
              static_cast<unsigned long>(symbol->attributes));
      break;
    default: {
      const char* section_name = symbol->home_section != nullptr ? symbol->home_section->section_name : "(*none*)";
      const elf_backend_record* be = elf_backend_of(descriptor);
      // A back end that returns true has printed the symbol itself, so the generic layout is
      // skipped.
      if (be->be_print_symbol_hook != nullptr && be->be_print_symbol_hook(descriptor, f, symbol))
        break;
      ofl_print_symbol_flags(descriptor, f, symbol);
      fprintf(f, " %s\t", section_name);
      uint32_t value = 0;
      // A common symbol has no address yet, and ELF keeps its alignment in the value field, so
      // that is shown instead of the size.
      if (es != nullptr)
        value = symbol->home_section != nullptr && (symbol->home_section->attributes & sec_common) ? es->internal.value
                                                                                                   : es->internal.size;
      fprintf(f, "%08lx", static_cast<unsigned long>(value));
      elf_file_data* data = es != nullptr ? elf_data(symbol->owner_file) : nullptr;
      // Needs both a version entry table in the file and at least one list already in memory;
      // otherwise no version column is printed.
      if (data != nullptr && data->dynversym_index != 0 && (data->verdefs != nullptr || data->verrefs != nullptr)) {
        const char* version = version_name_of(data, es->version);
        // Both forms fill 13 columns so that the names line up. "V1" gives " (V1)" plus 8 blanks
        // when hidden, or two blanks and an 11-wide field when not.
        if (es->version & elf::versym_hidden) {
          size_t length = strlen(version);
          fprintf(f, " (%s)", version);
          for (size_t i = length; i < 10; ++i) fputc(' ', f);
        } else {
          fprintf(f, "  %-11s", version);
        }
      }
      // The low two bits are the visibility. The raw byte is printed only when they are zero: 0x08
      // prints as 0x08, while 0x0a prints just .hidden.
      uint8_t visibility = es != nullptr ? es->internal.other & 3 : 0;
      if (visibility == 1)
        fputs(" .internal", f);
      else if (visibility == 2)
        fputs(" .hidden", f);
      else if (visibility == 3)
        fputs(" .protected", f);
      else if (es != nullptr && es->internal.other != 0)
        fprintf(f, " 0x%02x", es->internal.other);
      fprintf(f, " %s", name);
      break;
    }
  }
}
