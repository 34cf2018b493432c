// The layout of an ELF32 output: the segment map (which allocated sections
// go into which program header), the program-header table, and the file
// offset of every section and header, so that each loadable segment's offset
// and address agree modulo its alignment. Relocatable outputs only place
// their sections one after another.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ofl/elf/write.h"
#include "ofl/errors.h"
#include "ofl/io.h"
#include "ofl/support.h"

namespace {

// Groups the address-sorted allocated sections into segments, then walks the segments with a
// running file offset to fill in program headers and section offsets. elf_plan_segments prepares
// the map and the program header room; elf_assign_file_positions runs place_load_sections, then
// place_other_sections, and finally places the section header table. The steps share the segment
// map, the header tables and next_file_pos in the descriptor's ELF data. Map entry n belongs to
// program header n, so the list must keep its length and order while sections are being placed.
bool name_begins(const char* name, const char* prefix) { return strncmp(name, prefix, strlen(prefix)) == 0; }

bool is_paged(const ofl_descriptor* descriptor) { return (descriptor->file_flags & file_demand_paged) != 0; }

elf_section_header& header_of(section_record* s) { return elf_section_data(s)->this_hdr; }

// An exponent of 32 or more would be an undefined shift, so it gives 0, which the callers'
// comparisons treat as no alignment demand.
uint32_t alignment_of(const section_record* s) { return s->align_log2 < 32 ? uint32_t{1} << s->align_log2 : 0; }

// How far off must move so that it agrees with vma modulo the alignment.
uint32_t page_bias(uint32_t vma, int64_t off, uint32_t alignment) {
  // Example: vma 0x08048154, off 0x1f4 and alignment 0x1000 give 0xf60, which moves off to 0x1154,
  // equal to vma in the low 12 bits. The unsigned subtraction may wrap, which does no harm for a
  // power of two.
  if (alignment == 0)
    return 0;
  return (vma - static_cast<uint32_t>(off)) % alignment;
}

int64_t round_up(int64_t value, uint32_t alignment) {
  if (alignment <= 1)
    return value;
  return (value + alignment - 1) / alignment * alignment;
}

elf_segment_map* new_entry(ofl_descriptor* descriptor, uint32_t count) {
  // elf_segment_map already contains one section slot, so count - 1 more are added. A count of 0
  // still allocates the whole structure.
  size_t slots = count == 0 ? 1 : count;
  auto* m = static_cast<elf_segment_map*>(
      ofl_pool_alloc_zeroed(descriptor, sizeof(elf_segment_map) + (slots - 1) * sizeof(section_record*)));
  if (m != nullptr)
    m->count = count;
  return m;
}

// An excluded section (an output the link dropped, such as the program
// interpreter's name when none was given) makes no segment of its own.
bool loaded(const section_record* s) { return s != nullptr && (s->attributes & (sec_load | sec_exclude)) == sec_load; }

// Orders by load address, then run address. At equal addresses, sections that are loaded or
// thread-local come before plain no-bits space, and among those the empty ones come first. The
// out_index tie-break makes the result repeatable, since std::sort is not stable.
bool elf_segment_section_order(const section_record* a, const section_record* b) {
  if (a->load_address != b->load_address)
    return a->load_address < b->load_address;
  if (a->run_address != b->run_address)
    return a->run_address < b->run_address;
  bool a_tls = (a->attributes & (sec_load | sec_thread_local)) != 0;
  bool b_tls = (b->attributes & (sec_load | sec_thread_local)) != 0;
  if (a_tls != b_tls)
    return a_tls;
  if (a_tls) {
    // A thread-local section without contents counts as empty, as it takes no room in a PT_LOAD.
    // Thus .tbss sorts before a loaded section of nonzero size at the same address.
    uint32_t a_size = (a->attributes & sec_load) ? a->byte_size : 0;
    uint32_t b_size = (b->attributes & sec_load) ? b->byte_size : 0;
    if (a_size != b_size)
      return a_size < b_size;
  }
  return a->out_index < b->out_index;
}

void sort_sections(section_record** sections, uint32_t count) {
  std::sort(sections, sections + count, elf_segment_section_order);
}

// The size of a section in a segment: a thread-local no-bits section takes
// room only in the PT_TLS segment.
uint32_t size_in_segment(const elf_section_header& hdr, uint32_t segment_type) {
  if ((hdr.flags & elf::shf_tls) && hdr.type == elf::sht_nobits && segment_type != 7)
    return 0;
  return hdr.size;
}

// Zeros written in pieces of at most 64 KiB: the gap comes from section
// addresses, which may be far apart.
bool write_zeros(ofl_descriptor* descriptor, int64_t off, uint32_t count) {
  if (ofl_seek_to(descriptor, off, SEEK_SET) != 0)
    return false;
  constexpr uint32_t piece = 1u << 16;
  auto* zeros = static_cast<uint8_t*>(ofl_alloc_host_zeroed(count < piece ? count : piece));
  if (zeros == nullptr)
    return false;
  bool written = true;
  for (uint32_t left = count; left != 0 && written;) {
    uint32_t n = left < piece ? left : piece;
    // A short write ends the loop and is reported as failure; the buffer is freed on both
    // outcomes.
    written = ofl_write_bytes(zeros, n, descriptor) == static_cast<int64_t>(n);
    left -= n;
  }
  free(zeros);
  return written;
}

// Lists a segment's sections after a placement error. A type without a name is shown relative to
// its reserved range: 0x70000001 prints as "LOPROC+0000001:".
void print_segment_sections(uint32_t type, const elf_segment_map* m) {
  const char* name = elf_segment_type_known_name(type);
  if (name != nullptr)
    fprintf(stderr, "%s:", name);
  else if (type >= 0x70000000 && type <= 0x7fffffff)
    fprintf(stderr, "LOPROC+%7.7x:", type - 0x70000000);
  else if (type >= 0x60000000 && type <= 0x6fffffff)
    fprintf(stderr, "LOOS+%7.7x:", type - 0x60000000);
  else
    fprintf(stderr, "%8.8x:", type);
  for (uint32_t i = 0; i < m->count; ++i) fprintf(stderr, " %s", m->sections[i]->section_name);
  fputc('\n', stderr);
}

// Derives the default map from the section attributes. The list hangs on a local variable until
// the end, so a failure leaves data->segment_map untouched. The entries belong to the descriptor's
// pool; only the temporary section array needs freeing on each exit.
bool build_segment_map(ofl_descriptor* descriptor, link_context* link) {
  elf_file_data* data = elf_data(descriptor);
  const elf_backend_record* be = elf_backend_of(descriptor);
  uint32_t total = descriptor->num_sections;
  auto** sections =
      static_cast<section_record**>(ofl_alloc_host_array(total == 0 ? 1 : total, sizeof(section_record*)));
  if (sections == nullptr)
    return false;
  uint32_t count = 0;
  for (section_record* s = descriptor->first_section; s != nullptr; s = s->next_section) {
    if (!(s->attributes & sec_alloc))
      continue;
    if (count == total) {
      OFL_ASSERT(count < total);
      break;
    }
    sections[count++] = s;
  }
  sort_sections(sections, count);

  elf_segment_map* first = nullptr;
  // tail points at the link to fill next, which keeps the list in append order. That order becomes
  // the order of the program headers.
  elf_segment_map** tail = &first;
  auto append = [&](elf_segment_map* m) {
    *tail = m;
    tail = &m->next;
  };
  auto fail = [&]() {
    free(sections);
    return false;
  };

  // The ELF specification requires PT_PHDR and PT_INTERP to precede the loadable entries, so these
  // two are appended first. The PT_PHDR entry has no sections; its address is filled in by
  // place_other_sections.
  section_record* interp = ofl_section_by_name(descriptor, ".interp");
  if (loaded(interp)) {
    elf_segment_map* phdr = new_entry(descriptor, 0);
    elf_segment_map* entry = new_entry(descriptor, 1);
    if (phdr == nullptr || entry == nullptr)
      return fail();
    phdr->type = elf::pt_phdr;
    phdr->flags = elf::pf_r | elf::pf_x;
    phdr->bits = segment_flags_given | segment_has_program_headers;
    append(phdr);
    entry->type = elf::pt_interp;
    entry->sections[0] = interp;
    append(entry);
  }

  uint32_t page = be->be_max_page_size;
  // The recorded room, or (-1: none recorded yet) what the sections need.
  int64_t room = data->program_header_room >= 0 ? data->program_header_room : get_program_header_size(descriptor, link);
  // The headers can only go in front of the first section in address order, and only in a paged
  // output. The flag is cleared once the first PT_LOAD is made, so no later segment claims them.
  bool headers_in_segment = count != 0 && is_paged(descriptor) && sections[0]->load_address >= room && page != 0 &&
                            sections[0]->load_address % page >= static_cast<uint64_t>(room) % page;
  // PT_PHDR describes the program headers in memory: without a loadable
  // segment holding them it would name addresses nothing maps.
  if (loaded(interp) && !headers_in_segment) {
    free(sections);
    ofl_current_error_reporter()(ofl_msg("%B: PHDR segment not covered by LOAD segment"), descriptor);
    ofl_set_error(fault_bad_argument);
    return false;
  }

  section_record* last = nullptr;
  uint32_t last_size = 0;
  uint32_t start = 0;
  bool writable = false;
  for (uint32_t i = 0; i < count; ++i) {
    section_record* s = sections[i];
    bool new_segment = false;
    if (last != nullptr) {
      // The end is measured in load addresses, since those place a segment in the file image.
      // Rounding it up is done in 64 bits because it can pass the 4 GiB limit.
      uint32_t end = last->load_address + last_size;
      uint64_t end_page = page != 0 ? (uint64_t{end} + page - 1) / page * page : end;
      // One segment has a single distance between physical and virtual address. A section with
      // another distance needs its own program header.
      if (last->load_address - last->run_address != s->load_address - s->run_address)
        new_segment = true;
      else if (end_page <= UINT32_MAX && end_page + page <= s->load_address)
        new_segment = true;
      else if (!(last->attributes & (sec_load | sec_thread_local)) && (s->attributes & (sec_load | sec_thread_local)))
        new_segment = true;
      else if (is_paged(descriptor) && !writable && !(s->attributes & sec_readonly) && page != 0 &&
               (end - 1) / page != s->load_address / page)
        new_segment = true;
    }
    if (last != nullptr && new_segment) {
      // The segment takes the sections from start up to, but not including, i. Section i opens the
      // next one, and writable restarts from its attributes.
      elf_segment_map* m = elf_new_segment_entry(descriptor, sections, start, i, headers_in_segment);
      if (m == nullptr)
        return fail();
      append(m);
      headers_in_segment = false;
      writable = !(s->attributes & sec_readonly);
      start = i;
    } else if (!(s->attributes & sec_readonly)) {
      writable = true;
    }
    last = s;
    // A thread-local section without contents takes no addresses in the load image, so the section
    // after it may begin at the same address. Its size must not count toward the end.
    last_size = (s->attributes & (sec_thread_local | sec_load)) == sec_thread_local ? 0 : s->byte_size;
  }
  // The loop emits a segment only when a later section forces a split, so the last run is still
  // open here.
  if (last != nullptr) {
    elf_segment_map* m = elf_new_segment_entry(descriptor, sections, start, count, headers_in_segment);
    if (m == nullptr)
      return fail();
    append(m);
  }

  section_record* dynamic = ofl_section_by_name(descriptor, ".dynamic");
  if (loaded(dynamic)) {
    elf_segment_map* m = elf_segment_map_for_dynamic(descriptor, dynamic);
    if (m == nullptr)
      return fail();
    append(m);
  }

  // Adjacent loaded notes with 4-byte alignment share one PT_NOTE if each begins at the rounded
  // end of the one before. For example, a note at 0x1000 of size 0x1e must be followed by one at
  // 0x1020. A note with other alignment gets a segment to itself.
  for (section_record* s = descriptor->first_section; s != nullptr; s = s->next_section) {
    if (!loaded(s) || !name_begins(s->section_name, ".note"))
      continue;
    uint32_t notes = 1;
    section_record* end = s;
    if (s->align_log2 == 2) {
      while (end->next_section != nullptr && loaded(end->next_section) && end->next_section->align_log2 == 2 &&
             name_begins(end->next_section->section_name, ".note") &&
             end->next_section->load_address ==
                 static_cast<uint32_t>(round_up(uint64_t{end->load_address} + end->byte_size, 4))) {
        end = end->next_section;
        ++notes;
      }
    }
    elf_segment_map* m = new_entry(descriptor, notes);
    if (m == nullptr)
      return fail();
    m->type = elf::pt_note;
    section_record* n = s;
    for (uint32_t k = 0; k < notes; ++k, n = n->next_section) {
      OFL_ASSERT(!(n->attributes & sec_thread_local));
      m->sections[k] = n;
    }
    append(m);
    // Resumes after the last note of the group; otherwise each merged note would start a further
    // segment.
    s = end;
  }

  // All thread-local sections go into one PT_TLS entry, as a module has a single TLS template.
  // They are collected by following next_section from the first one, so they must be neighbours in
  // the descriptor's section list.
  uint32_t tls_count = 0;
  section_record* first_tls = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    if (sections[i]->attributes & sec_thread_local) {
      if (first_tls == nullptr)
        first_tls = sections[i];
      ++tls_count;
    }
  }
  if (tls_count != 0) {
    elf_segment_map* m = new_entry(descriptor, tls_count);
    if (m == nullptr)
      return fail();
    m->type = 7;
    m->flags = elf::pf_r;
    m->bits = segment_flags_given;
    section_record* s = first_tls;
    uint32_t k = 0;
    for (; k < tls_count && s != nullptr; ++k, s = s->next_section) {
      OFL_ASSERT(s->attributes & sec_thread_local);
      m->sections[k] = s;
    }
    m->count = k;
    append(m);
  }

  if (data->eh_frame_hdr != nullptr) {
    // The recorded section is an input to the link; the program header must describe the output
    // section it went into.
    section_record* out = data->eh_frame_hdr->output_target;
    if (loaded(out)) {
      elf_segment_map* m = new_entry(descriptor, 1);
      if (m == nullptr)
        return fail();
      m->type = elf::pt_gnu_eh_frame;
      m->sections[0] = out;
      append(m);
    }
  }
  // Zero flags mean that no stack segment is requested. The entry has no sections to derive flags
  // from, so they are marked as given.
  if (data->stack_flags != 0) {
    elf_segment_map* m = new_entry(descriptor, 0);
    if (m == nullptr)
      return fail();
    m->type = elf::pt_gnu_stack;
    m->flags = data->stack_flags;
    m->bits = segment_flags_given;
    append(m);
  }
  free(sections);
  data->segment_map = first;
  return true;
}

}  // namespace

const char* elf_segment_type_known_name(uint32_t type) {
  switch (type) {
    case 0:
      return "NULL";
    case 1:
      return "LOAD";
    case 2:
      return "DYNAMIC";
    case 3:
      return "INTERP";
    case 4:
      return "NOTE";
    case 5:
      return "SHLIB";
    case 6:
      return "PHDR";
    case 7:
      return "TLS";
    case elf::pt_gnu_eh_frame:
      return "EH_FRAME";
    case elf::pt_gnu_stack:
      return "STACK";
    case elf::pt_gnu_relro:
      return "RELRO";
    default:
      return nullptr;
  }
}

// Estimates the header room before a segment map exists, from the sections that would lead to a
// segment. The base of two is for PT_LOADs. For example, a loaded .interp, a .dynamic and stack
// flags give 2 + 2 + 1 + 1 = 6 headers, or 192 bytes.
int64_t get_program_header_size(ofl_descriptor* descriptor, link_context* link) {
  elf_file_data* data = elf_data(descriptor);
  const elf_backend_record* be = elf_backend_of(descriptor);
  int64_t segments = 2;
  if (loaded(ofl_section_by_name(descriptor, ".interp")))
    segments += 2;
  if (ofl_section_by_name(descriptor, ".dynamic") != nullptr)
    ++segments;
  if (data->stack_flags != 0)
    ++segments;
  if (data->eh_frame_hdr != nullptr)
    ++segments;
  for (section_record* s = descriptor->first_section; s != nullptr; s = s->next_section) {
    if (!loaded(s) || !name_begins(s->section_name, ".note"))
      continue;
    ++segments;
    if (s->align_log2 == 2)
      while (s->next_section != nullptr && s->next_section->align_log2 == 2 && loaded(s->next_section) &&
             name_begins(s->next_section->section_name, ".note"))
        s = s->next_section;
  }
  for (section_record* s = descriptor->first_section; s != nullptr; s = s->next_section) {
    if (s->attributes & sec_thread_local) {
      ++segments;
      break;
    }
  }
  if (be->be_extra_program_headers != nullptr) {
    int extra = be->be_extra_program_headers(descriptor, link);
    // -1 is the back end's failure value. Adding it would silently take one header away from the
    // estimate.
    if (extra == -1)
      OFL_INTERNAL_ERROR();
    segments += extra;
  }
  return segments * elf::program_header_size;
}

// Makes a PT_LOAD from sections[from] up to, but not including, sections[to]. The headers are
// attached only when the range starts at index 0, whatever the caller passes, because they precede
// the lowest address.
elf_segment_map* elf_new_segment_entry(ofl_descriptor* descriptor, section_record** sections, uint32_t from,
                                       uint32_t to, bool holds_headers) {
  elf_segment_map* m = new_entry(descriptor, to - from);
  if (m == nullptr)
    return nullptr;
  m->type = elf::pt_load;
  for (uint32_t i = from; i < to; ++i) m->sections[i - from] = sections[i];
  if (from == 0 && holds_headers)
    m->bits |= segment_has_file_header | segment_has_program_headers;
  return m;
}

elf_segment_map* elf_segment_map_for_dynamic(ofl_descriptor* descriptor, section_record* dynamic) {
  elf_segment_map* m = new_entry(descriptor, 1);
  if (m == nullptr)
    return nullptr;
  m->type = elf::pt_dynamic;
  m->sections[0] = dynamic;
  return m;
}

// Builds a map unless one is present, drops sections that no longer belong, lets the back end edit
// the result, and records the exact header room. A map that was already there goes through the
// same filter.
bool elf_plan_segments(ofl_descriptor* descriptor, link_context* link) {
  elf_file_data* data = elf_data(descriptor);
  const elf_backend_record* be = elf_backend_of(descriptor);
  bool built = false;
  if (data->segment_map == nullptr && descriptor->num_sections != 0) {
    if (!build_segment_map(descriptor, link))
      return false;
    built = true;
  }
  for (elf_segment_map** slot = &data->segment_map; *slot != nullptr;) {
    elf_segment_map* m = *slot;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m->count; ++i) {
      section_record* s = m->sections[i];
      // A PT_LOAD keeps only allocated sections, while other segment types may name unallocated
      // ones. Sections are moved down within the same array, so their order stays.
      if (!(s->attributes & sec_exclude) && ((s->attributes & sec_alloc) || m->type != elf::pt_load))
        m->sections[kept++] = s;
    }
    m->count = kept;
    // Only a map built here loses its empty PT_LOADs. In a map supplied from elsewhere an entry
    // may be empty on purpose, for instance to cover just the headers.
    if (built && m->type == elf::pt_load && kept == 0)
      *slot = m->next;
    else
      slot = &m->next;
  }
  if (be->be_modify_segment_map != nullptr && !be->be_modify_segment_map(descriptor, link))
    return false;
  // Counted after the back end's hook, since that may add or remove entries.
  uint32_t entries = 0;
  for (elf_segment_map* m = data->segment_map; m != nullptr; m = m->next) ++entries;
  data->program_header_room = int64_t{entries} * elf::program_header_size;
  return true;
}

int32_t elf_headers_size(ofl_descriptor* descriptor, link_context* link) {
  elf_file_data* data = elf_data(descriptor);
  int64_t size = elf::file_header_size;
  if (link == nullptr) {
    int64_t room = data->program_header_room;
    // -1 means nothing is recorded. An existing map gives the exact number of headers, and without
    // one the estimate is used. The stored result makes later calls agree with this one.
    if (room < 0) {
      room = 0;
      if (data->segment_map != nullptr) {
        for (elf_segment_map* m = data->segment_map; m != nullptr; m = m->next) room += elf::program_header_size;
      } else {
        room = get_program_header_size(descriptor, link);
      }
    }
    data->program_header_room = room;
    size += room;
  }
  return static_cast<int32_t>(size);
}

// Places one header at offset, aligned if asked, and returns the next free offset or -1 when the
// position grows too large. A no-bits section gets an offset but uses no file room. Callers that
// have already matched the offset to an address pass align as false, so that the match survives.
int64_t elf_place_section_header(elf_section_header* hdr, int64_t offset, bool align) {
  if (align && hdr->addralign > 1) {
    offset = round_up(offset, hdr->addralign);
    if (offset < 0 || offset > INT64_MAX / 2)
      return -1;
  }
  hdr->offset = offset;
  // The section's own copy of the offset must stay equal to the header's; place_other_sections
  // asserts this.
  if (hdr->section != nullptr)
    hdr->section->data_offset = offset;
  return hdr->type == elf::sht_nobits ? offset : offset + hdr->size;
}

// Places the relocation sections that elf_assign_file_positions left at -1, starting at
// next_file_pos. It must therefore run after that function, once the sizes of these sections are
// known. Headers that already have an offset are skipped.
void elf_place_reloc_headers(ofl_descriptor* descriptor) {
  elf_file_data* data = elf_data(descriptor);
  int64_t off = data->next_file_pos;
  for (uint32_t i = 1; i < data->section_header_count; ++i) {
    elf_section_header* hdr = data->section_headers[i];
    if ((hdr->type == elf::sht_rel || hdr->type == elf::sht_rela) && hdr->offset == -1)
      off = elf_place_section_header(hdr, off, true);
  }
  data->next_file_pos = off;
}

namespace {

// Whether a section header lies within a program header's file and memory
// ranges (the check after a PT_LOAD is placed).
bool section_fits_segment(const elf_section_header& hdr, const elf_program_header& p) {
  // The sums are formed in 64 bits, so a section near the top of the address space cannot wrap
  // around and appear to fit.
  uint64_t size = size_in_segment(hdr, p.type);
  if (hdr.type != elf::sht_nobits && (hdr.offset < p.offset || uint64_t(hdr.offset) - p.offset + size > p.filesz))
    return false;
  if ((hdr.flags & elf::shf_alloc) && (hdr.addr < p.vaddr || uint64_t{hdr.addr} - p.vaddr + size > p.memsz))
    return false;
  return true;
}

// Fills in the program headers in map order and gives the sections of PT_LOADs their file offsets.
// Without a link it plans the segments itself; with one, the map and the header room must already
// be set. The offset after the last segment is returned through out_off.
bool place_load_sections(ofl_descriptor* descriptor, link_context* link, int64_t* out_off) {
  elf_file_data* data = elf_data(descriptor);
  const elf_backend_record* be = elf_backend_of(descriptor);
  if (link == nullptr && !elf_plan_segments(descriptor, link))
    return false;
  uint32_t entries = 0;
  uint32_t header_pad = 0;
  for (elf_segment_map* m = data->segment_map; m != nullptr; m = m->next) {
    ++entries;
    if (m->header_size != 0)
      header_pad = m->header_size;
  }
  elf_file_header& h = data->header;
  h.phoff = elf::file_header_size;
  h.phentsize = elf::program_header_size;
  h.phnum = entries;
  int64_t room = data->program_header_room;
  OFL_ASSERT(room >= int64_t{entries} * int64_t{elf::program_header_size});
  OFL_ASSERT(room % int64_t{elf::program_header_size} == 0);
  // The array gets at least the reserved number of entries. Spare ones stay zero, while phnum
  // counts only the entries of the map.
  uint64_t slots = std::max<uint64_t>(uint64_t(room) / elf::program_header_size, entries);
  auto* phdrs = static_cast<elf_program_header*>(
      ofl_pool_alloc_array_zeroed(descriptor, slots == 0 ? 1 : slots, sizeof(elf_program_header)));
  if (phdrs == nullptr)
    return false;
  data->program_headers = phdrs;

  uint32_t page = is_paged(descriptor) ? be->be_max_page_size : 1;
  int64_t off = elf::file_header_size + int64_t{entries} * elf::program_header_size;
  // header_size is the total space wanted for the headers, so their real size is taken off. With 3
  // entries off is 52 + 96 = 0x94; a header_size of 0x1000 leaves a pad of 0xf6c, and off becomes
  // 0x1000.
  if (header_pad < off)
    header_pad = 0;
  else
    header_pad -= static_cast<uint32_t>(off);
  off += header_pad;

  bool core = descriptor->kind == kind_core;
  uint32_t index = 0;
  for (elf_segment_map* m = data->segment_map; m != nullptr; m = m->next, ++index) {
    elf_program_header& p = phdrs[index];
    // The code below advances addresses and offsets only forward, so sections must be in address
    // order. The notes of a core file keep their order because the first one is treated specially.
    if (m->count > 1 && !(core && m->type == elf::pt_note))
      sort_sections(m->sections, m->count);
    p.type = m->type;
    p.flags = m->flags;
    p.vaddr = m->count == 0 ? 0 : m->sections[0]->run_address - m->vaddr_offset;
    if (m->bits & segment_paddr_given)
      p.paddr = m->paddr;
    else
      p.paddr = m->count == 0 ? 0 : m->sections[0]->load_address - m->vaddr_offset;
    if (p.type == elf::pt_load && is_paged(descriptor)) {
      // The given alignment stays in page and so also serves later PT_LOADs that have none of
      // their own.
      if (m->bits & segment_align_given)
        page = m->align;
      p.align = page;
    } else if (m->bits & segment_align_given) {
      p.align = m->align;
    } else {
      p.align = m->count == 0 ? uint32_t{1} << elf_sizes_of(descriptor)->log_file_align : 0;
    }

    bool no_contents = false;
    int64_t off_adjust = 0;
    if (p.type == elf::pt_load && m->count > 0) {
      uint32_t align;
      if (m->bits & segment_align_given) {
        align = p.align;
      } else {
        uint32_t power = 0;
        // The strictest section alignment can exceed the page size. Matching offset and address
        // modulo the larger value satisfies both.
        for (uint32_t i = 0; i < m->count; ++i) power = std::max(power, m->sections[i]->align_log2);
        align = power < 32 ? uint32_t{1} << power : 0x80000000u;
        align = std::max(align, page);
      }
      // A section with neither contents nor load data must be no-bits before the checks below, or
      // its size would take up file room.
      for (uint32_t i = 0; i < m->count; ++i)
        if ((m->sections[i]->attributes & (sec_load | sec_has_contents)) == 0)
          header_of(m->sections[i]).type = elf::sht_nobits;
      no_contents = true;
      for (uint32_t i = 0; i < m->count; ++i)
        if (header_of(m->sections[i]).type != elf::sht_nobits) {
          no_contents = false;
          break;
        }
      // Moves off forward until it agrees with the first section's address. For a segment without
      // file contents the move is kept in off_adjust and undone after the segment, so it leaves no
      // gap in the file.
      off_adjust = page_bias(m->sections[0]->run_address, off, align);
      off += off_adjust;
      if (!no_contents)
        off_adjust = 0;
    } else if (p.type == elf::pt_dynamic && m->count > 1 && strcmp(m->sections[0]->section_name, ".dynamic") != 0) {
      ofl_current_error_reporter()(ofl_msg(
                                       "%B: The first section in the PT_DYNAMIC segment is not the .dynamic section"),
                                   descriptor);
      ofl_set_error(fault_bad_argument);
      return false;
    } else if (p.type == elf::pt_note) {
      for (uint32_t i = 0; i < m->count; ++i) header_of(m->sections[i]).type = elf::sht_note;
    }

    p.offset = 0;
    p.filesz = 0;
    p.memsz = 0;
    if (m->bits & segment_has_file_header) {
      if (!(m->bits & segment_flags_given))
        p.flags |= elf::pf_r;
      p.filesz = elf::file_header_size;
      p.memsz = elf::file_header_size;
      if (m->count > 0) {
        OFL_ASSERT(p.type == elf::pt_load);
        // The headers lie below the first section, so its address must leave at least off bytes. A
        // smaller address would wrap in the subtraction that follows.
        if (p.vaddr < off) {
          ofl_current_error_reporter()(ofl_msg("%B: Not enough room for program headers, try linking with -N"),
                                       descriptor);
          ofl_set_error(fault_bad_argument);
          return false;
        }
        // Moves the segment start back to file offset 0. With 8 program headers off is 0x134; a
        // first section at 0x08048154 raises it to 0x154, and vaddr becomes 0x08048000.
        p.vaddr -= static_cast<uint32_t>(off);
        if (!(m->bits & segment_paddr_given))
          p.paddr -= static_cast<uint32_t>(off);
      }
    }
    if (m->bits & segment_has_program_headers) {
      if (!(m->bits & segment_flags_given))
        p.flags |= elf::pf_r;
      if (!(m->bits & segment_has_file_header)) {
        // With program headers but no file header, the segment starts at offset 52, so its address
        // moves back by 52 bytes less than in the case above.
        p.offset = elf::file_header_size;
        if (m->count > 0) {
          OFL_ASSERT(p.type == elf::pt_load);
          p.vaddr -= static_cast<uint32_t>(off) - p.offset;
          if (!(m->bits & segment_paddr_given))
            p.paddr -= static_cast<uint32_t>(off) - p.offset;
        }
      }
      p.filesz += entries * elf::program_header_size;
      p.memsz += entries * elf::program_header_size;
      if (m->count > 0) {
        p.filesz += header_pad;
        p.memsz += header_pad;
      }
    }

    if (p.type == elf::pt_load || (core && p.type == elf::pt_note)) {
      if (!(m->bits & (segment_has_file_header | segment_has_program_headers))) {
        p.offset = static_cast<uint32_t>(off);
      } else {
        // Extends the sizes from the end of the headers to the first section. In the example with
        // 8 program headers, filesz goes from 0x134 to 0x154, the offset of that section.
        uint32_t adjust = static_cast<uint32_t>(off) - (p.offset + p.filesz);
        if (!no_contents)
          p.filesz += adjust;
        p.memsz += adjust;
      }
    }

    for (uint32_t i = 0; i < m->count; ++i) {
      section_record* s = m->sections[i];
      elf_section_header& hdr = header_of(s);
      uint32_t align = alignment_of(s);
      if ((p.type == elf::pt_load || p.type == 7) &&
          (hdr.type != elf::sht_nobits ||
           ((hdr.flags & elf::shf_alloc) && (!(hdr.flags & elf::shf_tls) || p.type == 7)))) {
        // The gap is the distance from the segment's current end in memory to the section. It is
        // computed in 64 bits so that an overlap shows as a negative number; an overlap is
        // reported and the layout goes on with no gap.
        int64_t gap = int64_t{s->run_address} - (int64_t{p.vaddr} + p.memsz);
        if (gap < 0) {
          ofl_current_error_reporter()(ofl_msg("%B: section %A vma 0x%lx overlaps previous sections"), descriptor, s,
                                       static_cast<unsigned long>(s->run_address));
          gap = 0;
        }
        p.memsz += static_cast<uint32_t>(gap);
        // Recomputed from the segment, so that physical addresses follow when paddr was given
        // explicitly or moved.
        s->load_address = p.paddr + p.memsz;
        if (hdr.type != elf::sht_nobits) {
          uint32_t adjust = static_cast<uint32_t>(gap);
          // Example: filesz and memsz are both 0x100 and a no-bits section of 0x40 raises memsz to
          // 0x140. Contents that follow directly have gap 0, and 0x100 is less than 0x140, so
          // adjust becomes 0x40.
          if (uint64_t{p.filesz} + adjust < p.memsz) {
            // Contents after no-bits space: that space is written as zeros.
            adjust = p.memsz - p.filesz;
            if (p.type == elf::pt_load && !write_zeros(descriptor, off, adjust))
              return false;
          }
          off += adjust;
          p.filesz += adjust;
        }
      }
      // In a core file the first section stands for the whole note segment and the others are
      // emptied. A note segment is not mapped, hence its memsz of 0.
      if (core && p.type == elf::pt_note) {
        if (i == 0) {
          hdr.offset = off;
          s->data_offset = off;
          off += hdr.size;
          p.filesz = hdr.size;
          p.memsz = 0;
          p.align = 1;
        } else {
          s->data_offset = 0;
          s->byte_size = 0;
          s->attributes = 0;
          hdr.offset = 0;
          hdr.size = 0;
          continue;
        }
      } else {
        if (p.type == elf::pt_load) {
          // A no-bits section also records the current offset but does not advance it, so the next
          // contents may share that position.
          hdr.offset = off;
          s->data_offset = off;
          if (hdr.type != elf::sht_nobits)
            off += hdr.size;
        }
        if (hdr.type != elf::sht_nobits) {
          p.filesz += hdr.size;
          if (hdr.flags & elf::shf_alloc)
            p.memsz += hdr.size;
        } else if (hdr.flags & elf::shf_alloc) {
          // Thread-local no-bits space counts toward memory only in PT_TLS. Counting it in a
          // PT_LOAD would push the following sections to higher addresses.
          if (p.type == 7 || !(hdr.flags & elf::shf_tls))
            p.memsz += hdr.size;
        }
        // A paged PT_LOAD keeps its page alignment in the header, and an alignment given in the
        // map is never raised.
        if (align > p.align && !(m->bits & segment_align_given) && (p.type != elf::pt_load || !is_paged(descriptor)))
          p.align = align;
      }
      if (!(m->bits & segment_flags_given)) {
        p.flags |= elf::pf_r;
        if (hdr.flags & elf::shf_execinstr)
          p.flags |= elf::pf_x;
        if (hdr.flags & elf::shf_write)
          p.flags |= elf::pf_w;
      }
    }
    off -= off_adjust;

    // Checks the finished segment, since filesz and memsz are final only after the loop. Empty
    // sections are exempt.
    if (p.type == elf::pt_load && !core) {
      for (uint32_t i = 0; i < m->count; ++i) {
        section_record* s = m->sections[i];
        const elf_section_header& hdr = header_of(s);
        if (hdr.size != 0 && !section_fits_segment(hdr, p)) {
          ofl_current_error_reporter()(ofl_msg("%B: section `%A' can't be allocated in segment %d"), descriptor, s,
                                       static_cast<int>(index));
          print_segment_sections(p.type, m);
          ofl_set_error(fault_bad_argument);
          return false;
        }
      }
    }
  }
  *out_off = off;
  return true;
}

// Continues from the end of the segments: places the remaining sections, completes the headers of
// segments that are not PT_LOAD, and writes the program header table. It relies on the offsets and
// addresses that place_load_sections has set.
bool place_other_sections(ofl_descriptor* descriptor, link_context* link, int64_t off) {
  elf_file_data* data = elf_data(descriptor);
  const elf_backend_record* be = elf_backend_of(descriptor);
  elf_section_header** table = data->section_headers;
  for (uint32_t i = 1; i < data->section_header_count; ++i) {
    elf_section_header* hdr = table[i];
    // Slots that share entry 0 are unused section numbers. Placing them would overwrite the null
    // header.
    if (hdr == table[0])
      continue;
    section_record* s = hdr->section;
    if (s != nullptr && (s->data_offset != 0 || (hdr->type == elf::sht_nobits && hdr->contents == nullptr))) {
      OFL_ASSERT(hdr->offset == s->data_offset);
    } else if (hdr->flags & elf::shf_alloc) {
      // An allocated section outside the segments is only warned about. Its offset is still
      // matched to its address, modulo the page size in a paged output.
      if (hdr->size != 0)
        ofl_current_error_reporter()(ofl_msg("%B: warning: allocated section `%s' not in segment"), descriptor,
                                     s == nullptr ? "*unknown*" : s->section_name);
      uint32_t align = is_paged(descriptor) && hdr->size != 0 ? be->be_max_page_size : hdr->addralign;
      off += page_bias(hdr->addr, off, align);
      off = elf_place_section_header(hdr, off, false);
    } else if (((hdr->type == elf::sht_rel || hdr->type == elf::sht_rela) && s == nullptr) || i == data->symtab_index ||
               i == data->symtab_shndx_index || i == data->strtab_index) {
      // -1 marks headers to be placed later: the symbol and string tables by
      // elf_assign_file_positions when it gets strings, the relocation headers by
      // elf_place_reloc_headers.
      hdr->offset = -1;
    } else {
      off = elf_place_section_header(hdr, off, true);
    }
    if (off < 0) {
      ofl_set_error(fault_file_too_large);
      return false;
    }
  }

  // A first pass finds where the PT_LOADs map the file header and the program headers. The second
  // pass needs these addresses for entries such as PT_PHDR that come earlier in the table.
  elf_program_header* phdrs = data->program_headers;
  uint32_t filehdr_vaddr = 0, filehdr_paddr = 0;
  uint32_t phdrs_vaddr = be->be_max_page_size + elf::file_header_size, phdrs_paddr = 0;
  uint32_t index = 0;
  for (elf_segment_map* m = data->segment_map; m != nullptr; m = m->next, ++index) {
    const elf_program_header& p = phdrs[index];
    if (p.type != elf::pt_load)
      continue;
    if (m->bits & segment_has_file_header) {
      filehdr_vaddr = p.vaddr;
      filehdr_paddr = p.paddr;
    }
    if (m->bits & segment_has_program_headers) {
      phdrs_vaddr = p.vaddr;
      phdrs_paddr = p.paddr;
      // If the segment begins with the file header, the program headers follow 52 bytes later: a
      // vaddr of 0x08048000 gives 0x08048034.
      if (m->bits & segment_has_file_header) {
        phdrs_vaddr += elf::file_header_size;
        phdrs_paddr += elf::file_header_size;
      }
    }
  }
  index = 0;
  bool core = descriptor->kind == kind_core;
  for (elf_segment_map* m = data->segment_map; m != nullptr; m = m->next, ++index) {
    elf_program_header& p = phdrs[index];
    if (p.type == elf::pt_gnu_relro) {
      OFL_ASSERT(!(m->bits & (segment_has_file_header | segment_has_program_headers)));
      // Without a link the segment is the PT_LOAD of the same physical
      // address, and the size is the one the copy recorded.
      const elf_program_header* load = nullptr;
      for (uint32_t k = 0; k < data->header.phnum; ++k)
        if (phdrs[k].type == elf::pt_load && phdrs[k].paddr == p.paddr) {
          load = &phdrs[k];
          break;
        }
      if (load != nullptr && (m->bits & segment_size_given)) {
        p.vaddr = load->vaddr;
        p.paddr = load->paddr;
        p.offset = load->offset;
        // The recorded size is the memory size; the file holds no more of
        // it than its PT_LOAD does.
        p.filesz = std::min(m->size, load->filesz);
        p.memsz = m->size;
        p.align = 1;
        p.flags = load->flags & ~elf::pf_w;
      } else {
        // With no matching PT_LOAD or no recorded size, the entry is cleared to type PT_NULL,
        // which loaders ignore. Removing it would shift the entries after it away from their map
        // positions.
        p = elf_program_header{};
      }
    } else if (m->count != 0) {
      if (p.type != elf::pt_load && (p.type != elf::pt_note || !core)) {
        OFL_ASSERT(!(m->bits & (segment_has_file_header | segment_has_program_headers)));
        // Segments such as PT_DYNAMIC and PT_TLS describe sections already placed through a
        // PT_LOAD, so the file range runs from the first section's offset to the end of the last.
        // A no-bits section at the end adds nothing.
        const elf_section_header& last = header_of(m->sections[m->count - 1]);
        int64_t first_offset = m->sections[0]->data_offset;
        int64_t size = m->sections[m->count - 1]->data_offset - first_offset;
        if (last.type != elf::sht_nobits)
          size += last.size;
        p.filesz = static_cast<uint32_t>(size);
        p.offset = static_cast<uint32_t>(first_offset);
      }
    } else if (m->bits & segment_has_file_header) {
      p.vaddr = filehdr_vaddr;
      if (!(m->bits & segment_paddr_given))
        p.paddr = filehdr_paddr;
    } else if (m->bits & segment_has_program_headers) {
      p.vaddr = phdrs_vaddr;
      if (!(m->bits & segment_paddr_given))
        p.paddr = phdrs_paddr;
    }
  }
  // Runs when the headers are complete but not yet written, so the back end's changes reach the
  // file.
  if (be->be_program_header_edit_hook != nullptr && !be->be_program_header_edit_hook(descriptor, link))
    return false;
  if (ofl_seek_to(descriptor, elf::file_header_size, SEEK_SET) != 0 ||
      elf32_write_program_headers(descriptor, phdrs, data->header.phnum) != 0)
    return false;
  data->next_file_pos = off;
  return true;
}

}  // namespace

// Gives the output its final file positions. A relocatable file has no segments, so its sections
// simply follow the file header; executables, shared objects and core files go through the segment
// map. The section header table comes after the section data.
bool elf_assign_file_positions(ofl_descriptor* descriptor, link_context* link, string_table_builder* strings) {
  elf_file_data* data = elf_data(descriptor);
  elf_section_header** table = data->section_headers;
  int64_t off;
  if ((descriptor->file_flags & (file_executable | file_dynamic)) == 0 && descriptor->kind != kind_core) {
    off = elf::file_header_size;
    for (uint32_t i = 1; i < data->section_header_count; ++i) {
      elf_section_header* hdr = table[i];
      if (hdr == table[0])
        continue;
      // The same headers are deferred as in place_other_sections, so later steps can treat both
      // kinds of output alike.
      if (((hdr->type == elf::sht_rel || hdr->type == elf::sht_rela) && hdr->section == nullptr) ||
          i == data->symtab_index || i == data->symtab_shndx_index || i == data->strtab_index) {
        hdr->offset = -1;
        continue;
      }
      off = elf_place_section_header(hdr, off, true);
      if (off < 0) {
        ofl_set_error(fault_file_too_large);
        return false;
      }
    }
    data->next_file_pos = off;
  } else {
    if (!place_load_sections(descriptor, link, &off) || !place_other_sections(descriptor, link, off))
      return false;
    off = data->next_file_pos;
  }

  // Section headers consist of 4-byte words, so the table starts on a multiple of 4: an offset of
  // 0x1235 becomes 0x1238.
  off = round_up(off, 4);
  data->header.shoff = static_cast<uint32_t>(off);
  off += int64_t{data->section_header_count} * elf::section_header_size;
  // Tests the end of the table, which also covers its start: if this passes, the shoff stored
  // above has lost no bits.
  if (off > UINT32_MAX) {
    ofl_set_error(fault_file_too_large);
    return false;
  }
  // With strings, the symbol table, its optional extended index table and the string table follow
  // the section headers, and the strings are written at once. Without them these headers remain
  // unplaced for the caller.
  if (strings != nullptr) {
    off = elf_place_section_header(&data->symtab_hdr, off, true);
    if (data->symtab_shndx_index != 0 && data->symtab_shndx_hdr.size != 0)
      off = elf_place_section_header(&data->symtab_shndx_hdr, off, true);
    off = elf_place_section_header(&data->strtab_hdr, off, true);
    if (ofl_seek_to(descriptor, data->strtab_hdr.offset, SEEK_SET) != 0 || !string_table_write(descriptor, strings))
      return false;
  }
  data->next_file_pos = off;
  return true;
}

// Returns the header of the first map entry that lists the section, which need not be a PT_LOAD:
// in a default map .interp is found under PT_INTERP. The result is null if the section is in no
// segment or the program headers have not been allocated yet.
elf_program_header* elf_segment_header_of_section(ofl_descriptor* descriptor, section_record* s) {
  elf_file_data* data = elf_data(descriptor);
  uint32_t index = 0;
  for (elf_segment_map* m = data->segment_map; m != nullptr; m = m->next, ++index) {
    for (uint32_t i = 0; i < m->count; ++i)
      if (m->sections[i] == s)
        return data->program_headers != nullptr && index < data->header.phnum ? &data->program_headers[index] : nullptr;
  }
  return nullptr;
}
