// Sections from ELF section headers: what each header type makes (a section,
// a recorded table, relocations of another section, or nothing), section
// attributes from ELF flags, load addresses from the program headers,
// section groups, link-order links, string-table look-ups, and the ELF data
// that every new section of an ELF descriptor gets.
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "ofl/elf/elf.h"
#include "ofl/elf/reader.h"
#include "ofl/errors.h"
#include "ofl/io.h"
#include "ofl/support.h"

namespace {

// Turns ELF section headers into sections and recorded tables on demand. elf_load_section_header
// guards against repeats and deep nesting and passes a header to load_header, which picks a loader
// by type; most loaders end in elf_build_section_from_header, which makes the section and sets its
// attributes, group and load address. Loaders call back into elf_load_section_header for headers
// they depend on, so the order of loading does not matter much. The shared state is the
// descriptor's elf_file_data: the headers as read, and a header table whose entries may move to
// copies. elf_check_section_links belongs after loading, when links and groups can be resolved to
// sections.
void report(const char* format, auto... args) { ofl_current_error_reporter()(ofl_msg(format), args...); }

// Entries start out apart from the copies kept in the file data; record_copy redirects them. Look
// a header up again through this table after loading it, because a pointer taken earlier may name
// the stale original.
elf_section_header** header_table(ofl_descriptor* descriptor) { return elf_data(descriptor)->section_headers; }

bool name_starts_with(const char* name, const char* prefix) {
  return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

constexpr uint32_t max_load_depth = 32;
// A limit on segment tests summed over all sections of a descriptor, 67,108,864 in number. It is
// tested before a section's loop starts, so the last section allowed in may run past it by up to
// the number of program headers.
constexpr uint64_t max_segment_comparisons = uint64_t{1} << 26;
// Values of header_loading. The in-progress value is what ends a cycle of headers that name one
// another.
constexpr uint8_t header_not_loaded = 0, header_in_progress = 1, header_loaded = 2;

// The tests are on prefixes, so ".debug_info" and ".line.x" both count. The caller asks this for
// sections without the alloc flag, so an allocated section with such a name is not marked as
// debugging.
bool is_debugging_name(const char* name) {
  return name_starts_with(name, ".debug") || name_starts_with(name, ".gnu.linkonce.wi.") ||
         name_starts_with(name, ".line") || name_starts_with(name, ".stab") || name_starts_with(name, ".zdebug");
}

// Builds a section from a header copy kept in the file data and points the
// header table at the copy.
bool record_copy(ofl_descriptor* descriptor, uint32_t index, elf_section_header* copy, const elf_section_header* hdr) {
  // After a failed load a header may be tried again, and by then the table can already point at
  // the copy; source and destination are then the same object.
  if (copy != hdr)
    *copy = *hdr;
  header_table(descriptor)[index] = copy;
  return true;
}

// The link index of the headers as read (built once).
bool index_links(ofl_descriptor* descriptor) {
  elf_file_data* data = elf_data(descriptor);
  // linked_from_start doubles as the mark that the index exists, so it is stored last, after both
  // arrays are complete. The index is not rebuilt when a loader later repairs a link.
  if (data->linked_from_start != nullptr)
    return true;
  uint32_t n = data->section_header_count;
  const elf_section_header* h = data->headers_as_read;
  auto* start = static_cast<uint32_t*>(ofl_pool_alloc_array_zeroed(descriptor, size_t{n} + 1, sizeof(uint32_t)));
  auto* list = static_cast<uint32_t*>(ofl_pool_alloc_array(descriptor, n, sizeof(uint32_t)));
  if (start == nullptr || list == nullptr)
    return false;
  for (uint32_t i = 1; i < n; ++i) {
    // A counting sort by link. With five headers where 1 and 3 link to 0, and 2 and 4 link to 3,
    // the counts sit one slot up: start[1] is 2 and start[4] is 2. Links beyond the table are left
    // out.
    if (h[i].link < n)
      ++start[h[i].link + 1];
    if (h[i].type == elf::sht_symtab || h[i].type == elf::sht_dynsym) {
      ++data->symbol_table_count;
      data->last_symbol_table = i;
    }
    // Header 0 is skipped by the loop, so 0 can mean that no dynamic symbol table was found.
    if (h[i].type == elf::sht_dynsym && data->first_dynamic_symbol_table == 0)
      data->first_dynamic_symbol_table = i;
  }
  // Running sums turn counts into positions. In the example above start becomes 0, 2, 2, 2, 4, 4,
  // so the headers linking to 3 take list slots 2 and 3.
  for (uint32_t i = 0; i < n; ++i) start[i + 1] += start[i];
  // The fill positions advance as headers are placed, so they are a separate copy; start must keep
  // the beginnings. Walking the headers upwards is what makes each run ascending, which
  // load_symbol_table relies on.
  std::vector<uint32_t> fill(start, start + n);
  for (uint32_t i = 1; i < n; ++i)
    if (h[i].link < n)
      list[fill[h[i].link]++] = i;
  data->linked_from_start = start;
  data->linked_from = list;
  return true;
}

// The headers whose link names this index, ascending.
std::span<const uint32_t> linked_to(const elf_file_data* data, uint32_t index) {
  // The end of one run is the start of the next, which is why the array has one entry more than
  // there are headers. The index must have been built by index_links first, and the argument must
  // be below the header count.
  return {data->linked_from + data->linked_from_start[index], data->linked_from + data->linked_from_start[index + 1]};
}

// ---------------------------------------------------------------------------
// Load addresses from the program headers.

uint32_t load_address_of(ofl_descriptor* descriptor, const elf_section_header& hdr, const section_record* s) {
  elf_file_data* data = elf_data(descriptor);
  const elf_program_header* ph = data->program_headers;
  uint32_t count = data->header.phnum;
  // Without program headers the run address is the only address known.
  if (ph == nullptr || count == 0)
    return hdr.addr;

  // Whether the segments tell load addresses at all, worked out once.
  if (data->segments_give_load_addresses == 0) {
    bool all_paddr_zero = true;
    uint32_t loads_with_memory = 0;
    for (uint32_t i = 0; i < count; ++i) {
      if (ph[i].paddr != 0)
        all_paddr_zero = false;
      if (ph[i].type == elf::pt_load && ph[i].memsz != 0)
        ++loads_with_memory;
    }
    // Several loaded segments cannot all sit at physical address 0, so all zeros then means the
    // field was not filled in. With a single such segment, 0 may be a real load address and is
    // believed.
    data->segments_give_load_addresses = all_paddr_zero && loads_with_memory > 1 ? -1 : 1;
  }
  if (data->segments_give_load_addresses < 0)
    return hdr.addr;
  // A file of very many sections and segments gets run addresses as load
  // addresses once this much matching is done, rather than taking hours.
  if (data->segment_comparisons > max_segment_comparisons)
    return hdr.addr;

  uint32_t lma = hdr.addr;
  bool tls_nobits = (hdr.flags & elf::shf_tls) && hdr.type == elf::sht_nobits;
  uint64_t size = hdr.size;
  // A thread-local section without file contents takes no room in the load segment's memory, so it
  // is matched with size 0 here, and its full size is tested again at the end of the loop.
  uint64_t mem_size = tls_nobits ? 0 : size;
  for (uint32_t i = 0; i < count; ++i) {
    ++data->segment_comparisons;
    const elf_program_header& p = ph[i];
    if (p.type != elf::pt_load)
      continue;
    // A section with file bytes must lie wholly inside the segment's file range. The sums are done
    // in 64 bits, so an offset near the top of the 32-bit range cannot wrap and appear to fit.
    if (hdr.type != elf::sht_nobits &&
        !(p.offset <= hdr.offset && uint64_t(hdr.offset) + size <= uint64_t{p.offset} + p.filesz))
      continue;
    // The address comparison comes first, so the subtraction after it cannot go below zero.
    if ((hdr.flags & elf::shf_alloc) && !(p.vaddr <= hdr.addr && uint64_t{hdr.addr - p.vaddr} + mem_size <= p.memsz))
      continue;
    // Loaded sections go by file position, others by address. With a segment at offset 0x1000,
    // vaddr 0x8000 and paddr 0x2000, a section at offset 0x1100 and address 0x8100 gets 0x2100
    // either way; the results differ when file offsets and addresses do not run in step.
    if (s->attributes & sec_load)
      lma = p.paddr + static_cast<uint32_t>(hdr.offset - p.offset);
    else
      lma = hdr.addr + p.paddr - p.vaddr;
    // For an allocated section matched with its real size this holds at once, so the first match
    // wins. A thread-local one matched with size 0 may fail it; its address is then kept for now
    // while later segments are tried for a better fit.
    if (uint64_t{hdr.addr - p.vaddr} + size <= p.memsz)
      break;
  }
  return lma;
}

// ---------------------------------------------------------------------------
// Section groups.

bool well_formed_group(const elf_section_header* h) {
  // The contents are 4-byte words: one flag word, then one header index per member. At least 8
  // bytes means at least one member, so group_member_count cannot go below zero for a header that
  // passes.
  return h->type == elf::sht_group && h->size >= 8 && h->entsize == 4 && h->size % 4 == 0;
}

// The flag word is not a member: 12 bytes are 3 words and so 2 members. Call it for headers that
// passed well_formed_group.
uint32_t group_member_count(const elf_section_header* g) { return g->size / 4 - 1; }

// Needs the contents read by read_groups; the word is decoded in the target's byte order.
uint32_t group_flag_word(ofl_descriptor* descriptor, const elf_section_header* g) {
  return descriptor->target->header_read_u32(g->contents);
}

// Reads every well-formed group header's contents and converts its member
// words into a separate array of header pointers.
bool read_groups(ofl_descriptor* descriptor) {
  elf_file_data* data = elf_data(descriptor);
  uint32_t n = data->section_header_count;
  int32_t groups = 0;
  for (uint32_t i = 1; i < n; ++i)
    if (well_formed_group(data->headers_as_read + i))
      ++groups;
  if (groups == 0) {
    // -1 records that the file was searched and has no groups, while 0 means not searched yet.
    // Without the distinction each section with the group flag would scan all headers again.
    data->group_count = -1;
    return true;
  }
  auto* list = static_cast<elf_section_header**>(
      ofl_pool_alloc_array_zeroed(descriptor, static_cast<size_t>(groups), sizeof(elf_section_header*)));
  // Maps a header index to the number of the first group listing it, counted from 1, so that the
  // zeroed array reads as "in no group".
  auto* first_group = static_cast<uint32_t*>(ofl_pool_alloc_array_zeroed(descriptor, n, sizeof(uint32_t)));
  if (list == nullptr || first_group == nullptr)
    return false;
  data->group_headers = list;
  data->first_group_of_header = first_group;
  int32_t k = 0;
  for (uint32_t i = 1; i < n; ++i) {
    elf_section_header* g = data->headers_as_read + i;
    if (!well_formed_group(g))
      continue;
    list[k++] = g;
    // The size is checked against the file before memory is asked for, so a damaged size does not
    // lead to a huge allocation.
    if (!elf_reader::contents_fit(descriptor, g->offset, g->size) ||
        (g->contents = static_cast<uint8_t*>(ofl_pool_alloc(descriptor, g->size))) == nullptr) {
      report("%B: Corrupt size field in group section header: 0x%lx", descriptor, static_cast<unsigned long>(g->size));
      ofl_set_error(fault_bad_argument);
      return false;
    }
    if (!elf_reader::seek_read(descriptor, g->offset, g->contents, g->size))
      return false;
    uint32_t members = group_member_count(g);
    g->group_members = static_cast<elf_section_header**>(
        ofl_pool_alloc_array_zeroed(descriptor, members, sizeof(elf_section_header*)));
    if (g->group_members == nullptr)
      return false;
    for (uint32_t m = members; m-- > 0;) {
      // Member m is word m + 1, because word 0 holds the flags.
      uint32_t index = descriptor->target->header_read_u32(g->contents + 4 * (m + 1));
      if (index >= n) {
        report("%B: invalid SHT_GROUP entry", descriptor);
        // A bad index is reported but does not fail the read. Header 0 takes its place, so every
        // slot of the member array holds a valid pointer.
        index = 0;
      }
      // Members point into the headers as read, not at copies, because their index is later
      // recovered by subtracting the start of that array.
      g->group_members[m] = data->headers_as_read + index;
    }
    for (uint32_t m = 0; m < members; ++m) {
      uint32_t index = static_cast<uint32_t>(g->group_members[m] - data->headers_as_read);
      // When several groups list the same header, the first group keeps it. k has already been
      // advanced past this group, so it is the number counted from 1.
      if (first_group[index] == 0)
        first_group[index] = static_cast<uint32_t>(k);
    }
    // The group's section may have been made before any member caused the groups to be read.
    // finish_group_section had no contents to look at then, so the flag is applied here.
    if (g->section != nullptr && (group_flag_word(descriptor, g) & elf::grp_comdat))
      g->section->attributes |= sec_link_once;
  }
  // Set after everything succeeded. A failure above leaves 0, and the next section with the group
  // flag starts the reading over.
  data->group_count = groups;
  return true;
}

// The member's own section field may be out of date, since its table entry can have moved to a
// copy. Going from pointer to index and through the header table finds the section in both cases.
section_record* section_of_member(ofl_descriptor* descriptor, const elf_section_header* member) {
  return elf_section_at_index(descriptor, static_cast<uint32_t>(member - elf_data(descriptor)->headers_as_read));
}

// The group's name: the name of its key symbol.
const char* read_group_name(ofl_descriptor* descriptor, const elf_section_header* g) {
  elf_file_data* data = elf_data(descriptor);
  // The group's link names the symbol table and its info field the index of the key symbol in it.
  if (g->link >= data->section_header_count || data->headers_as_read[g->link].type != elf::sht_symtab)
    return nullptr;
  if (!elf_load_section_header(descriptor, g->link))
    return nullptr;
  // Fetched after the load, because loading a symbol table moves its table entry to the copy in
  // the file data.
  elf_section_header* symtab = data->section_headers[g->link];
  elf_internal_symbol sym;
  if (ofl_elf_get_elf_syms(descriptor, symtab, 1, g->info, &sym, nullptr, nullptr) == nullptr)
    return nullptr;
  return elf_symbol_name_of(descriptor, symtab, &sym, nullptr);
}

// Puts a new section with the group flag into its group's ring.
bool join_group(ofl_descriptor* descriptor, const elf_section_header* hdr_as_read, section_record* s) {
  elf_file_data* data = elf_data(descriptor);
  // Groups are read when the first section with the group flag turns up, so files without such
  // sections never pay for it.
  if (data->group_count == 0 && !read_groups(descriptor))
    return false;
  elf_section_info* esd = elf_section_data(s);
  // This subtraction is why the caller must pass the header inside the array as read and not a
  // copy of it.
  uint32_t index = static_cast<uint32_t>(hdr_as_read - data->headers_as_read);
  uint32_t listed_in = data->group_count > 0 ? data->first_group_of_header[index] : 0;
  if (listed_in != 0) {
    elf_section_header* group = data->group_headers[listed_in - 1];
    uint32_t members = group_member_count(group);
    section_record* in_ring = nullptr;
    // Any member already in the ring will do as the place to insert, so the search ends at the
    // first one found.
    for (uint32_t m = 0; m < members && in_ring == nullptr; ++m) {
      section_record* other = section_of_member(descriptor, group->group_members[m]);
      if (other != nullptr && other != s && elf_section_data(other)->next_in_group != nullptr)
        in_ring = other;
    }
    if (in_ring != nullptr) {
      elf_section_info* other = elf_section_data(in_ring);
      // The ring is circular. The first member A points to itself; when B joins, B takes A's
      // successor, which is A, and A then points to B. The name is copied along, so the key symbol
      // is looked up just for the first member.
      esd->group_name = other->group_name;
      esd->next_in_group = other->next_in_group;
      other->next_in_group = s;
    } else {
      const char* name = read_group_name(descriptor, group);
      if (name == nullptr)
        return false;
      esd->group_name = name;
      esd->next_in_group = s;
    }
    // Gives the group's section a way into the ring. It is moved to the newest member each time,
    // which is harmless because any member leads round to the others.
    if (group->section != nullptr)
      elf_section_data(group->section)->next_in_group = s;
  }
  // A section flagged as a member that no group lists is reported, yet it is still kept and
  // loading goes on.
  if (esd->group_name == nullptr)
    report("%B: no group info for section %A", descriptor, s);
  return true;
}

// After a GROUP header's own section is made.
void finish_group_section(ofl_descriptor* descriptor, elf_section_header* g) {
  // Both are null when no section with the group flag has been built so far, as the groups are
  // then unread. read_groups and join_group fill in the flag and the ring entry later.
  if (g->contents == nullptr || g->group_members == nullptr)
    return;
  section_record* s = g->section;
  if (group_flag_word(descriptor, g) & elf::grp_comdat)
    s->attributes |= sec_link_once;
  // Members loaded before the group section could not set its ring entry, so one of them is looked
  // for here; any member with a ring link serves.
  for (uint32_t m = group_member_count(g); m-- > 0;) {
    section_record* member = section_of_member(descriptor, g->group_members[m]);
    if (member != nullptr && elf_section_data(member)->next_in_group != nullptr) {
      elf_section_data(s)->next_in_group = member;
      break;
    }
  }
}

// ---------------------------------------------------------------------------
// Header types.

bool load_symbol_table(ofl_descriptor* descriptor, uint32_t index, elf_section_header* hdr, const char* name) {
  elf_file_data* data = elf_data(descriptor);
  if (data->symtab_index == index)
    return true;
  // The info field of a symbol table counts its leading local symbols, so that many entries must
  // fit in the table. The product is formed in 64 bits so a large count cannot wrap and pass.
  if (hdr->entsize != elf_sizes_of(descriptor)->symbol_size || uint64_t{hdr->info} * hdr->entsize > hdr->size)
    return false;
  OFL_ASSERT(data->symtab_index == 0);
  // Recorded before anything further is loaded, since load_string_table and load_relocations
  // compare against this index when they are reached from here or later.
  data->symtab_index = index;
  record_copy(descriptor, index, &data->symtab_hdr, hdr);
  descriptor->file_flags |= file_has_symbols;
  // The static symbol table normally gets no section. An allocated one in a dynamic object is part
  // of the memory image, so it gets one as well.
  if ((data->symtab_hdr.flags & elf::shf_alloc) && (descriptor->file_flags & file_dynamic) &&
      !elf_build_section_from_header(descriptor, &data->symtab_hdr, name, index))
    return false;
  if (data->symtab_shndx_index != 0 && data->symtab_shndx_hdr.link == index)
    return true;
  // The first extended-index table after this header, else the first one
  // before it.
  if (!index_links(descriptor))
    return false;
  uint32_t before = 0;
  // The run is ascending, so the first table found beyond index is the nearest one after it. For a
  // symbol table at 5 with extended-index tables at 2, 3 and 8, table 8 is loaded; without 8 it
  // would be 2.
  for (uint32_t j : linked_to(data, index)) {
    if (data->headers_as_read[j].type != elf::sht_symtab_shndx || j == index)
      continue;
    if (j > index)
      return elf_load_section_header(descriptor, j);
    if (before == 0)
      before = j;
  }
  // Having no extended-index table is normal and counts as success.
  return before == 0 || elf_load_section_header(descriptor, before);
}

// Differs from load_symbol_table in that a section is made in every case and no extended-index
// table is looked for.
bool load_dynamic_symbols(ofl_descriptor* descriptor, uint32_t index, elf_section_header* hdr, const char* name) {
  elf_file_data* data = elf_data(descriptor);
  if (data->dynsymtab_index == index)
    return true;
  if (hdr->entsize != elf_sizes_of(descriptor)->symbol_size || uint64_t{hdr->info} * hdr->entsize > hdr->size)
    return false;
  OFL_ASSERT(data->dynsymtab_index == 0);
  data->dynsymtab_index = index;
  record_copy(descriptor, index, &data->dynsymtab_hdr, hdr);
  descriptor->file_flags |= file_has_symbols;
  return elf_build_section_from_header(descriptor, &data->dynsymtab_hdr, name, index);
}

// A string table becomes the symbol table's or the dynamic symbol table's
// when one of them links to it; answers false when neither does.
bool take_linked_string_table(ofl_descriptor* descriptor, uint32_t index, elf_section_header* hdr, const char* name,
                              bool* result) {
  elf_file_data* data = elf_data(descriptor);
  // The static table is asked first, so a string table that both loaded symbol tables link to is
  // recorded for it and gets no section. Success or failure goes out through result; the return
  // value just says whether the table was claimed.
  if (data->symtab_index != 0 && data->symtab_hdr.link == index) {
    *result = record_copy(descriptor, index, &data->strtab_hdr, hdr);
    data->strtab_index = index;
    return true;
  }
  if (data->dynsymtab_index != 0 && data->dynsymtab_hdr.link == index) {
    // The section is built from the copy, after the table entry has moved, so that the section
    // field is set in the header that later look-ups see.
    record_copy(descriptor, index, &data->dynstrtab_hdr, hdr);
    *result = elf_build_section_from_header(descriptor, &data->dynstrtab_hdr, name, index);
    return true;
  }
  return false;
}

// What a string table is for depends on who links to it, and those headers may not be loaded yet.
// So it checks the known symbol tables, then loads the headers linking here, and falls back to an
// ordinary section if nobody claims it.
bool load_string_table(ofl_descriptor* descriptor, uint32_t index, elf_section_header* hdr, const char* name) {
  elf_file_data* data = elf_data(descriptor);
  if (hdr->section != nullptr)
    return true;
  // The section name table is recorded without a section. This comes before the link tests, so a
  // file using one table for both section and symbol names takes this path.
  if (index == data->header.shstrndx) {
    data->shstrtab_index = index;
    return record_copy(descriptor, index, &data->shstrtab_hdr, hdr);
  }
  bool result = false;
  if (take_linked_string_table(descriptor, index, hdr, name, &result))
    return result;
  // Both symbol tables are known and neither claimed this one, so loading more headers could not
  // change the answer.
  if (data->symtab_index != 0 && data->dynsymtab_index != 0)
    return elf_build_section_from_header(descriptor, hdr, name, index);
  if (!index_links(descriptor))
    return false;
  for (uint32_t j : linked_to(data, index)) {
    // A string table that links to itself is refused.
    if (j == index)
      return false;
    if (!elf_load_section_header(descriptor, j))
      return false;
    // Asked again after each load, because the header just loaded may have been a symbol table. If
    // string table 6 comes first and symbol table 5 links to it, loading 5 sets symtab_index and 6
    // is then claimed here.
    if (take_linked_string_table(descriptor, index, hdr, name, &result))
      return result;
  }
  return elf_build_section_from_header(descriptor, hdr, name, index);
}

bool load_relocations(ofl_descriptor* descriptor, uint32_t index, elf_section_header* hdr, const char* name) {
  elf_file_data* data = elf_data(descriptor);
  const elf_size_record* sizes = elf_sizes_of(descriptor);
  uint32_t n = data->section_header_count;
  uint32_t entsize = hdr->type == elf::sht_rela ? sizes->rela_size : sizes->rel_size;
  // Requiring the exact record size also makes the division of size by entsize further down give a
  // whole record size to count with.
  if (hdr->entsize != entsize)
    return false;
  if (hdr->link >= n) {
    report("%B: invalid link %lu for reloc section %s (index %u)", descriptor, static_cast<unsigned long>(hdr->link),
           name, index);
    // The bad link is reported, but the bytes are kept as an ordinary section. Returning here also
    // keeps the link from being used as a table index below.
    return elf_build_section_from_header(descriptor, hdr, name, index);
  }
  auto is_symbol_table = [&](uint32_t i) {
    uint32_t type = header_table(descriptor)[i]->type;
    return type == elf::sht_symtab || type == elf::sht_dynsym;
  };
  // In a relocatable object a link that names no symbol table is repaired when the file has
  // exactly one, static or dynamic, as there is then just one candidate. With more, the link stays
  // as it is.
  if (!(descriptor->file_flags & (file_executable | file_dynamic)) && !is_symbol_table(hdr->link)) {
    if (!index_links(descriptor))
      return false;
    if (data->symbol_table_count == 1)
      hdr->link = data->last_symbol_table;
  }
  // The symbol table must be loaded first, because the next test compares the link with
  // symtab_index.
  if (is_symbol_table(hdr->link) && !elf_load_section_header(descriptor, hdr->link))
    return false;

  // Relocations are attached to a target section only if they use the static symbol table and name
  // a usable target. Dynamic relocations, tables without a target and tables aimed at other
  // relocation tables become sections of their own. The range test on info must precede the table
  // look-ups.
  if (hdr->link == 0 || hdr->link != data->symtab_index || hdr->info == 0 || hdr->info >= n ||
      header_table(descriptor)[hdr->info]->type == elf::sht_rel ||
      header_table(descriptor)[hdr->info]->type == elf::sht_rela)
    return elf_build_section_from_header(descriptor, hdr, name, index);

  // The target may come later in the file, so it is loaded now; its section has to exist to
  // receive the relocations.
  if (!elf_load_section_header(descriptor, hdr->info))
    return false;
  section_record* target = elf_section_at_index(descriptor, hdr->info);
  if (target == nullptr)
    return false;
  elf_section_info* esd = elf_section_data(target);
  elf_section_header* copy;
  // sec_relocs shows that rel_hdr is taken. The second table gets a header from the pool.
  if (target->attributes & sec_relocs) {
    // A section has room for two tables; a third is a damaged object.
    if (esd->rel_hdr2 != nullptr) {
      report("%B: more than two relocation tables for section %A", descriptor, target);
      ofl_set_error(fault_bad_format);
      return false;
    }
    copy = static_cast<elf_section_header*>(ofl_pool_alloc_zeroed(descriptor, sizeof(elf_section_header)));
    if (copy == nullptr)
      return false;
    esd->rel_hdr2 = copy;
  } else {
    copy = &esd->rel_hdr;
  }
  record_copy(descriptor, index, copy, hdr);
  // Added rather than assigned, since a section may have two tables: 36 bytes of 12-byte records
  // add 3 to what the first table gave. The offset below is that of the table loaded last.
  target->reloc_total += hdr->size / hdr->entsize;
  target->attributes |= sec_relocs;
  target->input_relocs = nullptr;
  target->relocs_offset = hdr->offset;
  // An empty table says nothing about the record form, so it must not change the state set by the
  // other table or by elf_attach_section_data.
  if (hdr->size != 0) {
    if (hdr->type == elf::sht_rela)
      target->state_bits |= sec_state_rela;
    else
      target->state_bits &= ~sec_state_rela;
  }
  descriptor->file_flags |= file_has_relocs;
  return true;
}

bool load_dynamic_section(ofl_descriptor* descriptor, uint32_t index, elf_section_header* hdr, const char* name) {
  elf_file_data* data = elf_data(descriptor);
  // The section comes first because the link repair at the end writes into its private header
  // copy.
  if (!elf_build_section_from_header(descriptor, hdr, name, index))
    return false;
  uint32_t n = data->section_header_count;
  uint32_t link = hdr->link;
  // A link outside the header table cannot be looked up or repaired. It is accepted just for the
  // listed be_arch and link values, and the header is then left unchanged.
  if (link >= n) {
    uint32_t family = elf_backend_of(descriptor)->be_arch;
    return (family == 6 || family == 9) && (link == 0xff00 || link == 0xff01);
  }
  if (header_table(descriptor)[link]->type == elf::sht_strtab)
    return true;
  // The dynamic section should link to the dynamic string table, which is also what the dynamic
  // symbol table links to, so that link is borrowed. It comes from the loaded table or else the
  // first one in the file, and stays 0 if there is none.
  uint32_t repaired = 0;
  if (data->dynsymtab_index != 0) {
    repaired = data->dynsymtab_hdr.link;
  } else {
    if (!index_links(descriptor))
      return false;
    if (data->first_dynamic_symbol_table != 0)
      repaired = header_table(descriptor)[data->first_dynamic_symbol_table]->link;
  }
  hdr->link = repaired;
  // this_hdr was copied from the header when the section was built, so both must be changed to
  // stay in agreement.
  elf_section_data(hdr->section)->this_hdr.link = repaired;
  return true;
}

bool load_other_type(ofl_descriptor* descriptor, uint32_t index, elf_section_header* hdr, const char* name) {
  const elf_backend_record* be = elf_backend_of(descriptor);
  // The backend gets the first chance at a type; when it does not take the header, the generic
  // rules below decide.
  if (be->be_section_from_header != nullptr && be->be_section_from_header(descriptor, hdr, name, index))
    return true;
  uint32_t type = hdr->type;
  // The reserved ranges are tested from the highest down, so each test needs just a lower bound.
  // Reordering them would let an application type fall into the processor or OS branch.
  if (type >= elf::sht_louser) {
    // An allocated section of unknown meaning would affect the running program, so it is refused;
    // one that is not allocated can be carried along as plain bytes.
    if (hdr->flags & elf::shf_alloc) {
      report("%B: don't know how to handle allocated, application specific section `%s' [0x%8x]", descriptor, name,
             type);
      return false;
    }
    return elf_build_section_from_header(descriptor, hdr, name, index);
  }
  if (type >= elf::sht_loproc) {
    report("%B: don't know how to handle processor specific section `%s' [0x%8x]", descriptor, name, type);
    return false;
  }
  if (type >= elf::sht_loos) {
    // The flag says the section needs OS-specific handling to be treated correctly. Without it,
    // the section is kept as an ordinary one.
    if (hdr->flags & elf::shf_os_nonconforming) {
      report("%B: don't know how to handle OS specific section `%s' [0x%8x]", descriptor, name, type);
      return false;
    }
    return elf_build_section_from_header(descriptor, hdr, name, index);
  }
  report("%B: don't know how to handle section `%s' [0x%8x]", descriptor, name, type);
  return false;
}

bool load_header(ofl_descriptor* descriptor, uint32_t index) {
  elf_file_data* data = elf_data(descriptor);
  elf_section_header* hdr = header_table(descriptor)[index];
  // Every type needs a readable name, even those that make no section, so a bad name offset fails
  // the load before the type is looked at.
  const char* name = elf_string_at_offset(descriptor, data->header.shstrndx, hdr->name);
  if (name == nullptr)
    return false;

  switch (hdr->type) {
    case elf::sht_null:
    case elf::sht_shlib:
      return true;
    case elf::sht_progbits:
    case elf::sht_hash:
    case elf::sht_note:
    case elf::sht_nobits:
    case elf::sht_init_array:
    case elf::sht_fini_array:
    case elf::sht_preinit_array:
    case elf::sht_gnu_hash:
    case elf::sht_gnu_liblist:
      return elf_build_section_from_header(descriptor, hdr, name, index);
    case elf::sht_symtab:
      return load_symbol_table(descriptor, index, hdr, name);
    case elf::sht_strtab:
      return load_string_table(descriptor, index, hdr, name);
    case elf::sht_rela:
    case elf::sht_rel:
      return load_relocations(descriptor, index, hdr, name);
    case elf::sht_dynamic:
      return load_dynamic_section(descriptor, index, hdr, name);
    case elf::sht_dynsym:
      return load_dynamic_symbols(descriptor, index, hdr, name);
    case elf::sht_group:
      if (!well_formed_group(hdr))
        return false;
      if (!elf_build_section_from_header(descriptor, hdr, name, index))
        return false;
      // Must follow the build, since it works on the section that the build stored in the header.
      finish_group_section(descriptor, hdr);
      return true;
    case elf::sht_symtab_shndx:
      if (data->symtab_shndx_index == index)
        return true;
      OFL_ASSERT(data->symtab_shndx_index == 0);
      data->symtab_shndx_index = index;
      return record_copy(descriptor, index, &data->symtab_shndx_hdr, hdr);
    case elf::sht_verdef:
    case elf::sht_verneed:
    case elf::sht_versym: {
      elf_section_header* copy;
      if (hdr->type == elf::sht_verdef) {
        data->dynverdef_index = index;
        copy = &data->dynverdef_hdr;
      } else if (hdr->type == elf::sht_verneed) {
        data->dynverref_index = index;
        copy = &data->dynverref_hdr;
      } else {
        // Symbol version entries are 2-byte values, so another entry size is refused before the
        // index is recorded.
        if (hdr->entsize != 2)
          return false;
        data->dynversym_index = index;
        copy = &data->dynversym_hdr;
      }
      // A header that already has its section keeps its table entry; just the index above is
      // recorded again.
      if (hdr->section != nullptr)
        return true;
      record_copy(descriptor, index, copy, hdr);
      return elf_build_section_from_header(descriptor, copy, name, index);
    }
    default:
      break;
  }
  // The backend's attribute type is known at run time, so it cannot be a case label and is
  // compared after the switch.
  if (hdr->type == elf::sht_gnu_attributes || hdr->type == elf_backend_of(descriptor)->be_attr_section_type) {
    if (!elf_build_section_from_header(descriptor, hdr, name, index))
      return false;
    _ofl_elf_parse_attributes(descriptor, hdr);
    return true;
  }
  return load_other_type(descriptor, index, hdr, name);
}

}  // namespace

// True means loaded or being loaded. A caller reached in the middle of a cycle can therefore see
// the header's data not yet complete, and must check that the section or index it needs is there.
bool elf_load_section_header(ofl_descriptor* descriptor, uint32_t index) {
  elf_file_data* data = elf_data(descriptor);
  if (index >= data->section_header_count)
    return false;
  // A header loaded before, or being loaded further up (finished there), is
  // not loaded again: nothing is made twice.
  if (data->header_loading[index] != header_not_loaded)
    return true;
  // Real files nest a few loads (relocations, their symbols, the extended
  // indexes); a chain of headers naming one another is refused before it
  // runs the stack out.
  if (data->load_depth >= max_load_depth) {
    ofl_set_error(fault_bad_format);
    return false;
  }
  // Marked before the call, so that a loader coming back to this header stops instead of
  // recursing.
  data->header_loading[index] = header_in_progress;
  ++data->load_depth;
  bool result = load_header(descriptor, index);
  --data->load_depth;
  // A failed header returns to the not-loaded state, so a later request tries it again.
  data->header_loading[index] = result ? header_loaded : header_not_loaded;
  return result;
}

bool elf_build_section_from_header(ofl_descriptor* descriptor, elf_section_header* hdr, const char* name,
                                   uint32_t index) {
  // Loaders can reach the same header by more than one route; a second call leaves the existing
  // section alone. The name is expected to be the same.
  if (hdr->section != nullptr) {
    OFL_ASSERT(std::strcmp(hdr->section->section_name, name) == 0);
    return true;
  }
  section_record* s = ofl_section_new_unique(descriptor, name);
  if (s == nullptr)
    return false;
  // Set before the header is copied into the section's private data, so that the copy names its
  // section too.
  hdr->section = s;
  elf_section_info* esd = elf_section_data(s);
  esd->this_hdr = *hdr;
  esd->this_idx = index;

  s->data_offset = hdr->offset;
  s->run_address = hdr->addr;
  // A starting value that sections without the alloc flag keep; for the others it is worked out
  // again at the end.
  s->load_address = hdr->addr;
  s->state_bits |= sec_state_address_set;
  if (!ofl_section_size_set(descriptor, s, hdr->size))
    return false;
  s->align_log2 = ofl_floor_log2(hdr->addralign);

  uint32_t flags = 0;
  if (hdr->type != elf::sht_nobits)
    flags |= sec_has_contents;
  if (hdr->type == elf::sht_group)
    flags |= sec_group | sec_exclude | sec_has_contents;
  if (hdr->flags & elf::shf_alloc) {
    flags |= sec_alloc;
    if (hdr->type != elf::sht_nobits)
      flags |= sec_load;
  }
  if (!(hdr->flags & elf::shf_write))
    flags |= sec_readonly;
  // Data is anything loaded that is not executable. A section without file contents is not loaded,
  // so it gets neither mark unless it is executable.
  if (hdr->flags & elf::shf_execinstr)
    flags |= sec_code;
  else if (flags & sec_load)
    flags |= sec_data;
  if (hdr->flags & elf::shf_merge) {
    flags |= sec_merge;
    s->entry_size = hdr->entsize;
    if (hdr->flags & elf::shf_strings)
      flags |= sec_strings;
  }
  if (hdr->flags & elf::shf_tls)
    flags |= sec_thread_local;
  if (!(hdr->flags & elf::shf_alloc) && is_debugging_name(name))
    flags |= sec_debugging;
  // Stored before joining a group, because read_groups may add sec_link_once to the attributes and
  // an assignment afterwards would lose it.
  s->attributes = flags;
  if (hdr->flags & elf::shf_group) {
    elf_file_data* data = elf_data(descriptor);
    // hdr may be a copy in the file data, so the header is addressed by index in the array as
    // read, which join_group subtracts from.
    if (!join_group(descriptor, data->headers_as_read + index, s))
      return false;
  }
  // The name alone marks a link-once section if it is in no group; for members, the group decides.
  // This is why joining the group comes first.
  if (name_starts_with(name, ".gnu.linkonce") && esd->next_in_group == nullptr)
    flags |= sec_link_once;
  // Brings over a link-once mark that was added to the attributes while the groups were read,
  // since the local set is what gets stored below.
  flags |= s->attributes & sec_link_once;

  const elf_backend_record* be = elf_backend_of(descriptor);
  // The backend sees the finished generic flags and may change them or refuse the section.
  if (be->be_section_flags_hook != nullptr && !be->be_section_flags_hook(&flags, hdr))
    return false;
  ofl_section_flags_set(descriptor, s, flags);

  if (hdr->type == elf::sht_note) {
    // Checked before reading, so that a damaged size is refused without allocating for it.
    if (!elf_reader::contents_fit(descriptor, hdr->offset, hdr->size))
      return false;
    uint8_t* contents = nullptr;
    bool ok = ofl_read_whole_section(descriptor, s, &contents) &&
              elf_scan_notes(descriptor, contents, hdr->size, hdr->offset);
    // Freed on both paths; the pointer is still null if nothing was allocated, which free accepts.
    std::free(contents);
    if (!ok)
      return false;
  }

  // Comes after the attributes are stored, because load_address_of tests sec_load on the section.
  if (hdr->flags & elf::shf_alloc)
    s->load_address = load_address_of(descriptor, *hdr, s);
  return true;
}

// Run it once per descriptor, after its headers are loaded: sections made later would not be
// linked, and a second run would shrink the group sections again. Problems are reported one by
// one, and the answer is false if any of them is an error.
bool elf_check_section_links(ofl_descriptor* descriptor) {
  elf_file_data* data = elf_data(descriptor);
  uint32_t n = data->section_header_count;
  bool result = true;
  for (section_record* s = descriptor->first_section; s != nullptr; s = s->next_section) {
    elf_section_info* esd = elf_section_data(s);
    if (!(esd->this_hdr.flags & elf::shf_link_order))
      continue;
    uint32_t link = esd->this_hdr.link;
    // A missing link is just a warning and does not change the result; the backend may supply its
    // own reporter for it.
    if (link == 0) {
      ofl_error_reporter handler = elf_backend_of(descriptor)->be_link_order_error_handler;
      if (handler == nullptr)
        handler = ofl_current_error_reporter();
      handler(ofl_msg("%B: warning: sh_link not set for section `%A'"), descriptor, s);
      continue;
    }
    section_record* linked = link < n ? header_table(descriptor)[link]->section : nullptr;
    esd->linked_to = linked;
    if (linked == nullptr) {
      report("%B: sh_link [%d] in section `%A' is incorrect", s->owner_file, s, static_cast<int>(link));
      result = false;
    }
  }
  // group_count is -1 for a file without groups and 0 if they were never read; the loop then does
  // nothing.
  for (int32_t g = 0; g < data->group_count; ++g) {
    elf_section_header* group = data->group_headers[g];
    for (uint32_t m = 0; m < group_member_count(group); ++m) {
      const elf_section_header* member = group->group_members[m];
      section_record* ms = section_of_member(descriptor, member);
      if (ms != nullptr) {
        elf_section_data(ms)->group_section = group->section;
      } else if (member->type == elf::sht_rel || member->type == elf::sht_rela) {
        // A relocation table attached to its target has no section, so its 4-byte word is taken
        // off the group's size. A group of 12 bytes listing a text section and its relocations
        // comes down to 8. The guard keeps the size from wrapping below zero.
        if (group->section != nullptr && group->section->byte_size >= 4)
          group->section->byte_size -= 4;
      } else {
        const char* member_name = elf_string_at_offset(descriptor, data->header.shstrndx, member->name);
        const char* group_name = group->section != nullptr ? group->section->section_name : "";
        report("%B: unknown [%d] section `%s' in group [%s]", descriptor, static_cast<int>(member->type),
               member_name != nullptr ? member_name : "", group_name);
        result = false;
      }
    }
  }
  return result;
}

// Reads the string table on first use and keeps it in the header's contents. Offset 0 answers an
// empty string without touching the table, so it works even for a bad index; null means the string
// could not be had.
const char* elf_string_at_offset(ofl_descriptor* descriptor, uint32_t index, uint32_t offset) {
  if (offset == 0)
    return "";
  elf_file_data* data = elf_data(descriptor);
  if (data->section_headers == nullptr || index >= data->section_header_count)
    return nullptr;
  elf_section_header* hdr = data->section_headers[index];
  if (hdr->contents == nullptr) {
    if (hdr->size == 0 || hdr->size == 0xffffffff)
      return nullptr;
    if (!elf_reader::contents_fit(descriptor, hdr->offset, hdr->size)) {
      // Size 0 marks the table as unreadable, so later look-ups fail at the size test above
      // instead of trying the file again.
      hdr->size = 0;
      return nullptr;
    }
    // One extra byte holds a closing zero, so a last string without its own terminator still ends
    // inside the buffer. The sum is made in 64 bits.
    auto* bytes = static_cast<uint8_t*>(ofl_pool_alloc(descriptor, uint64_t{hdr->size} + 1));
    if (bytes == nullptr || ofl_seek_to(descriptor, hdr->offset, 0) != 0)
      return nullptr;
    if (ofl_read_bytes(bytes, hdr->size, descriptor) != static_cast<int64_t>(hdr->size)) {
      // A host error already recorded is kept; otherwise a short read is reported as a short file.
      if (ofl_last_error() != fault_host_call)
        ofl_set_error(fault_short_file);
      hdr->size = 0;
      return nullptr;
    }
    bytes[hdr->size] = 0;
    hdr->contents = bytes;
  }
  if (offset < hdr->size)
    return reinterpret_cast<const char*>(hdr->contents) + offset;
  const char* own_name;
  // Stops endless recursion. The message needs the table's name, which is looked up in the section
  // name table; if that table's own name offset is the bad one, the same call would repeat for
  // ever.
  if (index == data->header.shstrndx && offset == hdr->name)
    own_name = ".shstrtab";
  else
    own_name = elf_string_at_offset(descriptor, data->header.shstrndx, hdr->name);
  report("%B: invalid string offset %u >= %lu for section `%s'", descriptor, offset,
         static_cast<unsigned long>(hdr->size), own_name != nullptr ? own_name : "");
  return nullptr;
}

// Null also for a valid index whose header made no section, such as a static symbol table or
// relocations attached to their target.
section_record* elf_section_at_index(ofl_descriptor* descriptor, uint32_t index) {
  elf_file_data* data = elf_data(descriptor);
  if (data->section_headers == nullptr || index >= data->section_header_count)
    return nullptr;
  return data->section_headers[index]->section;
}

// The ring link is the test: even a group's sole member has one, pointing to itself.
bool elf_is_group_member(ofl_descriptor*, section_record* s) {
  return s->format_private != nullptr && elf_section_data(s)->next_in_group != nullptr;
}

const char* elf_section_group_name(const section_record* s) {
  if (s->owner_file == nullptr || !elf_is_elf_descriptor(s->owner_file) || s->format_private == nullptr)
    return nullptr;
  // A group's own section also has a ring link, leading to one of its members, so it is ruled out
  // by its flag.
  if (s->attributes & sec_group)
    return nullptr;
  const auto* esd = static_cast<const elf_section_info*>(s->format_private);
  return esd->next_in_group != nullptr ? esd->group_name : nullptr;
}

bool elf_attach_section_data(ofl_descriptor* descriptor, section_record* s) {
  // Private data already in place is kept, so a caller may attach its own record before coming
  // here.
  if (s->format_private == nullptr) {
    s->format_private = ofl_pool_alloc_zeroed(descriptor, sizeof(elf_section_info));
    if (s->format_private == nullptr)
      return false;
  }
  const elf_backend_record* be = elf_backend_of(descriptor);
  // The backend's usual relocation form is the starting value; load_relocations corrects it from
  // the tables found. It must be set before the name look-up below, since
  // elf_special_section_lookup reads this bit.
  if (be->be_flags[0] & elf::be0_default_rela)
    s->state_bits |= sec_state_rela;
  else
    s->state_bits &= ~sec_state_rela;
  // For sections being read, type and flags come from the file's header. Here the section is new
  // in an output or made by the linker, so its name supplies them.
  if ((s->attributes == 0 && descriptor->access != access_read) || (s->attributes & sec_linker_created)) {
    const elf_special_section* special =
        be->be_special_section_lookup != nullptr ? be->be_special_section_lookup(descriptor, s) : nullptr;
    if (special != nullptr) {
      elf_section_info* esd = elf_section_data(s);
      esd->this_hdr.type = special->type;
      esd->this_hdr.flags = special->flags;
    }
  }
  return ofl_generic_section_created(descriptor, s);
}

// ---------------------------------------------------------------------------
// Special section names.

namespace {

// The rule says what may follow the prefix: 0 nothing, -1 anything, -2 nothing or a dot and more.
// A positive rule is the length of a required suffix.
#define SPECIAL(text, rule, type, flags) {text, sizeof(text) - 1, rule, type, flags}
// Prefix and suffix are stored as one string, but the length covers just the prefix, so the suffix
// text starts right after it. ".stab" with "str" gives ".stabstr", length 5 and rule 3.
#define SPECIAL_SUFFIX(prefix, suffix, type, flags) {prefix suffix, sizeof(prefix) - 1, sizeof(suffix) - 1, type, flags}
// A null prefix ends a table; elf_special_section_search has no other bound.
#define SPECIAL_END {nullptr, 0, 0, 0, 0}

constexpr uint32_t w = elf::shf_write, a = elf::shf_alloc, x = elf::shf_execinstr, t = elf::shf_tls;

const elf_special_section special_b[] = {SPECIAL(".bss", -2, elf::sht_nobits, a | w), SPECIAL_END};
const elf_special_section special_c[] = {SPECIAL(".comment", 0, elf::sht_progbits, 0), SPECIAL_END};
const elf_special_section special_d[] = {SPECIAL(".data", -2, elf::sht_progbits, a | w),
                                         SPECIAL(".data1", 0, elf::sht_progbits, a | w),
                                         SPECIAL(".debug", 0, elf::sht_progbits, 0),
                                         SPECIAL(".debug_line", 0, elf::sht_progbits, 0),
                                         SPECIAL(".debug_info", 0, elf::sht_progbits, 0),
                                         SPECIAL(".debug_abbrev", 0, elf::sht_progbits, 0),
                                         SPECIAL(".debug_aranges", 0, elf::sht_progbits, 0),
                                         SPECIAL(".dynamic", 0, elf::sht_dynamic, a),
                                         SPECIAL(".dynstr", 0, elf::sht_strtab, a),
                                         SPECIAL(".dynsym", 0, elf::sht_dynsym, a),
                                         SPECIAL_END};
const elf_special_section special_f[] = {SPECIAL(".fini", 0, elf::sht_progbits, a | x),
                                         SPECIAL(".fini_array", 0, elf::sht_fini_array, a | w), SPECIAL_END};
const elf_special_section special_g[] = {SPECIAL(".gnu.linkonce.b", -2, elf::sht_nobits, a | w),
                                         SPECIAL(".got", 0, elf::sht_progbits, a | w),
                                         SPECIAL(".gnu.version", 0, elf::sht_versym, 0),
                                         SPECIAL(".gnu.version_d", 0, elf::sht_verdef, 0),
                                         SPECIAL(".gnu.version_r", 0, elf::sht_verneed, 0),
                                         SPECIAL(".gnu.liblist", 0, elf::sht_gnu_liblist, a),
                                         SPECIAL(".gnu.conflict", 0, elf::sht_rela, a),
                                         SPECIAL(".gnu.hash", 0, elf::sht_gnu_hash, a),
                                         SPECIAL_END};
const elf_special_section special_h[] = {SPECIAL(".hash", 0, elf::sht_hash, a), SPECIAL_END};
const elf_special_section special_i[] = {SPECIAL(".init", 0, elf::sht_progbits, a | x),
                                         SPECIAL(".init_array", 0, elf::sht_init_array, a | w),
                                         SPECIAL(".interp", 0, elf::sht_progbits, 0), SPECIAL_END};
const elf_special_section special_l[] = {SPECIAL(".line", 0, elf::sht_progbits, 0), SPECIAL_END};
// The search takes the first match, and ".note" accepts any continuation, so ".note.GNU-stack" has
// to stand before it to keep its own type.
const elf_special_section special_n[] = {SPECIAL(".note.GNU-stack", 0, elf::sht_progbits, 0),
                                         SPECIAL(".note", -1, elf::sht_note, 0), SPECIAL_END};
const elf_special_section special_p[] = {SPECIAL(".preinit_array", 0, elf::sht_preinit_array, a | w),
                                         SPECIAL(".plt", 0, elf::sht_progbits, a | x), SPECIAL_END};
// ".rela" must precede ".rel", because a name such as ".rela.text" starts with both and would
// otherwise be typed as REL.
const elf_special_section special_r[] = {SPECIAL(".rodata", -2, elf::sht_progbits, a),
                                         SPECIAL(".rodata1", 0, elf::sht_progbits, a),
                                         SPECIAL(".rela", -1, elf::sht_rela, 0), SPECIAL(".rel", -1, elf::sht_rel, 0),
                                         SPECIAL_END};
const elf_special_section special_s[] = {SPECIAL(".shstrtab", 0, elf::sht_strtab, 0),
                                         SPECIAL(".strtab", 0, elf::sht_strtab, 0),
                                         SPECIAL(".symtab", 0, elf::sht_symtab, 0),
                                         SPECIAL_SUFFIX(".stab", "str", elf::sht_strtab, 0), SPECIAL_END};
const elf_special_section special_t[] = {SPECIAL(".text", -2, elf::sht_progbits, a | x),
                                         SPECIAL(".tbss", -2, elf::sht_nobits, a | w | t),
                                         SPECIAL(".tdata", -2, elf::sht_progbits, a | w | t), SPECIAL_END};
const elf_special_section special_z[] = {SPECIAL(".zdebug_line", 0, elf::sht_progbits, 0),
                                         SPECIAL(".zdebug_info", 0, elf::sht_progbits, 0),
                                         SPECIAL(".zdebug_abbrev", 0, elf::sht_progbits, 0),
                                         SPECIAL(".zdebug_aranges", 0, elf::sht_progbits, 0), SPECIAL_END};

// The common table, split by the second character of the name ('b' to 'z').
const elf_special_section* const special_by_letter['z' - 'b' + 1] = {
    special_b, special_c, special_d, nullptr,   special_f, special_g, special_h, special_i, nullptr,
    nullptr,   special_l, nullptr,   special_n, nullptr,   special_p, nullptr,   special_r, special_s,
    special_t, nullptr,   nullptr,   nullptr,   nullptr,   nullptr,   special_z};

#undef SPECIAL
#undef SPECIAL_SUFFIX
#undef SPECIAL_END

}  // namespace

// Returns the first matching entry, so table order decides between overlapping prefixes. The table
// must end with a null prefix.
const elf_special_section* elf_special_section_search(const char* name, const elf_special_section* table, bool rela) {
  size_t length = std::strlen(name);
  for (const elf_special_section* e = table; e->prefix != nullptr; ++e) {
    size_t prefix = static_cast<size_t>(e->prefix_length);
    if (length < prefix || std::memcmp(name, e->prefix, prefix) != 0)
      continue;
    if (e->suffix_rule == 0) {
      if (length == prefix)
        return e;
    } else if (e->suffix_rule == -2) {
      // With ".bss", the names ".bss" and ".bss.x" match and ".bssx" does not. Reading
      // name[prefix] stays in bounds because the name is longer than the prefix there.
      if (length == prefix || name[prefix] == '.')
        return e;
    } else if (e->suffix_rule == -1) {
      // A section using RELA records is not given the REL type on the strength of its name; the
      // search goes on.
      if (!(rela && e->type == elf::sht_rel))
        return e;
    } else {
      size_t suffix = static_cast<size_t>(e->suffix_rule);
      // ".stab.indexstr" has 14 characters, at least 5 + 3, and ends in "str", so it matches. The
      // length test keeps prefix and suffix from overlapping.
      if (length >= prefix + suffix && std::memcmp(name + length - suffix, e->prefix + prefix, suffix) == 0)
        return e;
    }
  }
  return nullptr;
}

const elf_special_section* elf_special_section_lookup(ofl_descriptor* descriptor, section_record* s) {
  const char* name = s->section_name;
  if (name == nullptr || *name == 0)
    return nullptr;
  bool rela = (s->state_bits & sec_state_rela) != 0;
  const elf_backend_record* be = elf_backend_of(descriptor);
  // The backend's table is searched first, so its entries override the common ones for the same
  // name.
  if (be->be_special_sections != nullptr) {
    const elf_special_section* e = elf_special_section_search(name, be->be_special_sections, rela);
    if (e != nullptr)
      return e;
  }
  // These bounds protect the array index below. A name of just "." fails too, as its second
  // character is the terminating zero.
  if (name[0] != '.' || name[1] < 'b' || name[1] > 'z')
    return nullptr;
  // For ".text" the index is 't' - 'b', or 18, which holds special_t. Letters without special
  // names hold null.
  const elf_special_section* part = special_by_letter[name[1] - 'b'];
  return part != nullptr ? elf_special_section_search(name, part, rela) : nullptr;
}
