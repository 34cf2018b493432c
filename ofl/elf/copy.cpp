// Carrying an ELF file's private data into a copy: the processor flags and
// attributes, each section's ELF type, flags, entry size and group
// membership, the special section indexes of absolute symbols, and the
// program headers (copied as they stand when the sections are unchanged,
// otherwise rebuilt from the sections that survived). Also the printing of a
// file's ELF private data and of single symbols.
#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "ofl/elf/write.h"
#include "ofl/errors.h"
#include "ofl/link.h"
#include "ofl/support.h"

namespace {

// Transfers ELF details that generic section copying does not carry, and builds the output's
// segment map from the input's program headers. The per-file, per-section and per-symbol functions
// do nothing and succeed unless both sides are ELF with private data. elf_copy_segment_layout
// chooses between copying the headers and rewriting them, then repairs section groups; it follows
// output_target and compares addresses and sizes, so those must be set before it runs. A mark bit
// in state_bits is shared scratch space: the simple check uses it on output sections, the rewrite
// on input sections.
bool both_elf(const ofl_descriptor* in, const ofl_descriptor* out) {
  return elf_is_elf_descriptor(in) && elf_is_elf_descriptor(out) && in->private_data != nullptr &&
         out->private_data != nullptr;
}

elf_section_header& header_of(section_record* s) { return elf_section_data(s)->this_hdr; }

// Returned in 64 bits so that callers can add a 32-bit address without wrapping.
uint64_t segment_extent(const elf_program_header& p) { return std::max(p.filesz, p.memsz); }

bool file_range_within(const elf_section_header& hdr, const elf_program_header& p) {
  return hdr.offset >= p.offset && uint64_t(hdr.offset) + hdr.size <= uint64_t{p.offset} + p.filesz;
}

// The header rule of a simple copy: a section of non-zero size lies in a
// segment by its ELF header.
bool header_in_segment(const elf_section_header& hdr, const elf_program_header& p) {
  bool tls = (hdr.flags & elf::shf_tls) != 0;
  // A thread-local section without file contents takes up room only in a segment of type 7.
  // Elsewhere it counts as size 0 and so belongs to no other segment.
  uint32_t size = tls && hdr.type == elf::sht_nobits && p.type != 7 ? 0 : hdr.size;
  if (size == 0)
    return false;
  if (tls && p.type != elf::pt_load && p.type != 7 && p.type != elf::pt_gnu_relro)
    return false;
  if (!tls && p.type == 7)
    return false;
  // Sections with no file contents skip this test, since their offset says nothing about the
  // segment.
  if (hdr.type != elf::sht_nobits && !file_range_within(hdr, p))
    return false;
  // The lower bound is tested first so the subtraction cannot wrap. With vaddr 0x1000 and memsz
  // 0x200, a section at 0x1180 of size 0x80 just fits, since 0x180 + 0x80 is 0x200; one byte more
  // does not.
  if ((hdr.flags & elf::shf_alloc) && (hdr.addr < p.vaddr || uint64_t{hdr.addr} - p.vaddr + size > p.memsz))
    return false;
  return true;
}

// The record already includes one section slot, so only slots - 1 are added, and a request for 0
// is raised to 1 to keep that from wrapping. Zeroed memory gives a null next and no bits set,
// which the list building relies on.
elf_segment_map* new_map(ofl_descriptor* descriptor, uint32_t slots) {
  if (slots == 0)
    slots = 1;
  return static_cast<elf_segment_map*>(
      ofl_pool_alloc_zeroed(descriptor, sizeof(elf_segment_map) + (size_t{slots} - 1) * sizeof(section_record*)));
}

bool includes_file_header(const elf_program_header& p, const elf_file_header& h) {
  return p.offset == 0 && p.filesz >= h.ehsize;
}

bool includes_program_headers(const elf_program_header& p, const elf_file_header& h) {
  // With phoff 52 and three entries of 32 bytes the table ends at 148, so a segment from offset 0
  // must have at least 148 file bytes.
  uint64_t table_end = uint64_t{h.phoff} + uint64_t{h.phnum} * h.phentsize;
  return p.offset <= h.phoff && uint64_t{p.offset} + p.filesz >= table_end;
}

// The header bits of an entry made from input header p: the file header when
// p's file range starts at 0 and holds it; the program-header table when p
// covers it (among PT_LOAD headers only the first that does).
void mark_headers(elf_segment_map* m, const elf_program_header& p, const elf_file_header& h, bool* phdrs_taken) {
  if (includes_file_header(p, h))
    m->bits |= segment_has_file_header;
  // Headers of other types that cover the table get the bit as well, but do not use up the turn of
  // the first PT_LOAD.
  if ((!*phdrs_taken || p.type != elf::pt_load) && includes_program_headers(p, h)) {
    m->bits |= segment_has_program_headers;
    if (p.type == elf::pt_load)
      *phdrs_taken = true;
  }
}

// When each header has physical address 0, the field is treated as not given, and the new map
// entries do not claim it.
bool any_physical_address(const elf_file_data* data) {
  for (uint32_t i = 0; i < data->header.phnum; ++i)
    if (data->program_headers[i].paddr != 0)
      return true;
  return false;
}

// 1: the simple copy is possible, 0: the headers must be rewritten.
bool simple_copy_possible(ofl_descriptor* in, ofl_descriptor* out) {
  elf_file_data* idata = elf_data(in);
  // The marks will show which output sections some input section feeds, so leftovers from earlier
  // work must go first.
  for (section_record* s = out->first_section; s != nullptr; s = s->next_section)
    s->state_bits &= ~sec_state_segment_mark;
  for (uint32_t i = 0; i < idata->header.phnum; ++i) {
    const elf_program_header& p = idata->program_headers[i];
    // A dynamic or interpreter header with no address and no memory size cannot be carried over as
    // it stands; the rewrite path can work out an interpreter address from its section.
    if ((p.type == elf::pt_dynamic || p.type == elf::pt_interp) && p.paddr == 0 && p.memsz == 0)
      return false;
    for (section_record* s = in->first_section; s != nullptr; s = s->next_section) {
      section_record* o = s->output_target;
      if (o != nullptr)
        o->state_bits |= sec_state_segment_mark;
      if (!header_in_segment(header_of(s), p))
        continue;
      // A section inside a segment must have survived with the same attributes, addresses, sizes
      // and alignment; one difference makes the old header wrong for the copy.
      if (o == nullptr || o->attributes != s->attributes || o->run_address != s->run_address ||
          o->load_address != s->load_address || o->byte_size != s->byte_size || o->initial_size != s->initial_size ||
          o->align_log2 != s->align_log2)
        return false;
    }
  }
  // An output section that no input section feeds was added during the copy. Copied headers are
  // filled only from input sections and would miss it, so it forces a rewrite.
  bool all_marked = true;
  for (section_record* s = out->first_section; s != nullptr; s = s->next_section) {
    if (!(s->state_bits & sec_state_segment_mark))
      all_marked = false;
    s->state_bits &= ~sec_state_segment_mark;
  }
  return all_marked;
}

// Makes one map entry per input header. Sections are counted first because an entry's slots are
// fixed when it is allocated, then a second walk with the same test fills them. The list is
// attached to the output only once it is complete.
bool copy_program_headers(ofl_descriptor* in, ofl_descriptor* out) {
  elf_file_data* idata = elf_data(in);
  const elf_file_header& h = idata->header;
  bool paddr_given = any_physical_address(idata);
  elf_segment_map* first = nullptr;
  elf_segment_map** tail = &first;
  bool phdrs_taken = false;
  for (uint32_t i = 0; i < h.phnum; ++i) {
    const elf_program_header& p = idata->program_headers[i];
    uint32_t count = 0;
    for (section_record* s = in->first_section; s != nullptr; s = s->next_section)
      if (header_in_segment(header_of(s), p))
        ++count;
    elf_segment_map* m = new_map(out, count);
    if (m == nullptr)
      return false;
    m->type = p.type;
    m->flags = p.flags;
    m->paddr = p.paddr;
    m->align = p.align;
    m->bits = segment_flags_given | segment_align_given | (paddr_given ? segment_paddr_given : 0);
    // The size is recorded explicitly for this type, so it is kept from the input header.
    if (p.type == elf::pt_gnu_relro) {
      m->size = p.memsz;
      m->bits |= segment_size_given;
    }
    mark_headers(m, p, h, &phdrs_taken);
    uint32_t k = 0;
    uint32_t lowest = 0;
    bool any = false;
    for (section_record* s = in->first_section; s != nullptr && k < count; s = s->next_section) {
      if (!header_in_segment(header_of(s), p))
        continue;
      // The target cannot be null here, because simple_copy_possible turned down any section in a
      // segment that had none.
      m->sections[k++] = s->output_target;
      if (!any || s->output_target->load_address < lowest)
        lowest = s->output_target->load_address;
      any = true;
    }
    m->count = k;
    // The headers fill the space before the first section: a segment at 0x10000 whose first
    // section is at 0x10134 has a header size of 0x134.
    if ((m->bits & segment_has_file_header) && k != 0)
      m->header_size = m->sections[0]->run_address - p.vaddr;
    // Keeps the gap between the segment's physical start and its lowest section: lowest 0x8010
    // with paddr 0x8000 gives 0x10. Segments that hold headers are left out, as their start lies
    // before the sections anyway.
    if (paddr_given && !(m->bits & (segment_has_file_header | segment_has_program_headers)))
      m->vaddr_offset = (any ? lowest : 0) - p.paddr;
    *tail = m;
    tail = &m->next;
  }
  elf_data(out)->segment_map = first;
  return true;
}

// The rewrite rule: whether an input section lies in an input segment.
bool section_in_input_segment(ofl_descriptor* in, section_record* s, const elf_program_header& p) {
  // Marked sections were already placed by the splitting loop of the rewrite, so later headers
  // must not take them again. Segments kept whole set no mark, which lets one section appear in
  // both a PT_LOAD and, say, a PT_DYNAMIC entry.
  if (s->state_bits & sec_state_segment_mark)
    return false;
  const elf_section_header& hdr = header_of(s);
  bool tls = (s->attributes & sec_thread_local) != 0;
  bool empty_tls = tls && !(s->attributes & sec_has_contents) && p.type != 7;
  uint32_t size = empty_tls ? 0 : s->byte_size;
  // A non-zero physical address is matched against load addresses; otherwise virtual addresses are
  // compared with run addresses. Start and position must come from the same pair.
  bool physical = p.paddr != 0;
  uint64_t start = physical ? p.paddr : p.vaddr;
  uint64_t at = physical ? s->load_address : s->run_address;
  // An empty section that merely sits at the start of the dynamic segment is not part of it,
  // unless it is .dynamic itself.
  if (p.type == elf::pt_dynamic && size == 0 && at == start && strcmp(s->section_name, ".dynamic") != 0)
    return false;
  // Only allocated sections match by address. Type 7 then takes thread-local sections alone, and
  // types other than PT_LOAD and 7 refuse them.
  if (at >= start && at + size <= start + segment_extent(p) && (s->attributes & sec_alloc) &&
      p.type != elf::pt_gnu_stack) {
    if (p.type == 7)
      return tls;
    if (p.type != elf::pt_load && tls)
      return false;
    return true;
  }
  (void)in;
  // Notes that are not matched by address can still belong to a PT_NOTE segment by their file
  // range.
  return p.type == elf::pt_note && hdr.type == elf::sht_note && file_range_within(hdr, p) && !tls;
}

// The base is a parameter because the rewrite may move a segment's physical start; only the
// segment's length comes from p.
bool fits_by_lma(section_record* o, const elf_program_header& p, uint32_t base) {
  uint32_t size =
      (o->attributes & sec_thread_local) && !(o->attributes & sec_has_contents) && p.type != 7 ? 0 : o->byte_size;
  return o->load_address >= base && uint64_t{o->load_address} + size <= uint64_t{base} + segment_extent(p);
}

// Notes in a core file have both addresses 0, so only their file offsets can tie them to a
// segment.
bool core_note(ofl_descriptor* in, section_record* s, const elf_program_header& p) {
  return p.type == elf::pt_note && header_of(s).type == elf::sht_note && file_range_within(header_of(s), p) &&
         in->kind == kind_core && s->run_address == 0 && s->load_address == 0;
}

bool fits_by_vma(section_record* o, const elf_program_header& p) {
  return o->run_address >= p.vaddr && uint64_t{o->run_address} + o->byte_size <= uint64_t{p.vaddr} + segment_extent(p);
}

// Merging overlapping PT_LOAD headers restarts the scan each time one goes;
// the work is bounded so that a file of many headers cannot run for ever.
constexpr uint64_t rewrite_comparison_limit = uint64_t{1} << 26;

// Prepares the input headers for the rewrite by changing them in place, so later readers of the
// input see the altered table. Dropped headers become PT_NULL, which the rewrite skips.
bool adjust_input_headers(ofl_descriptor* in) {
  elf_file_data* idata = elf_data(in);
  uint32_t n = idata->header.phnum;
  elf_program_header* ph = idata->program_headers;
  uint64_t work = 0;
  for (uint32_t i = 0; i < n; ++i) {
    elf_program_header& s = ph[i];
    // The header has file contents but no address, so it takes the run address of a non-empty
    // section lying in its file range; without it the address match could not find that section.
    if (s.type == elf::pt_interp && s.vaddr == 0 && s.paddr == 0 && s.memsz == 0 && s.filesz != 0) {
      for (section_record* x = in->first_section; x != nullptr; x = x->next_section) {
        if ((x->attributes & sec_has_contents) && x->byte_size != 0 && file_range_within(header_of(x), s)) {
          s.vaddr = x->run_address;
          break;
        }
      }
    }
    // Relocated read-only headers are not rebuilt by the rewrite.
    if (s.type == elf::pt_gnu_relro) {
      s.type = elf::pt_null;
      continue;
    }
    if (s.type != elf::pt_load || i == 0)
      continue;
    for (uint32_t j = 0; j < i; ++j) {
      // Each pair looked at counts, skipped ones included, since restarts can visit the same pairs
      // many times.
      if (++work > rewrite_comparison_limit) {
        ofl_current_error_reporter()(ofl_msg("%B: too many overlapping loadable segments to rewrite"), in);
        ofl_set_error(fault_bad_format);
        return false;
      }
      elf_program_header& s2 = ph[j];
      if (s2.type != elf::pt_load)
        continue;
      uint64_t s_vend = uint64_t{s.vaddr} + segment_extent(s), s2_vend = uint64_t{s2.vaddr} + segment_extent(s2);
      uint64_t s_pend = uint64_t{s.paddr} + segment_extent(s), s2_pend = uint64_t{s2.paddr} + segment_extent(s2);
      // Two segments are merged only when they overlap in both virtual and physical addresses;
      // sharing just one range is allowed.
      bool overlap = s.vaddr < s2_vend && s2.vaddr < s_vend && s.paddr < s2_pend && s2.paddr < s_pend;
      if (!overlap)
        continue;
      // The segment that starts lower absorbs the other and grows to cover its end. With s2 at
      // 0x1000 to 0x2000 and s at 0x1800 to 0x2800, extra is 0x800 and s2 then reaches 0x2800.
      if (s2.vaddr < s.vaddr) {
        if (s_vend > s2_vend) {
          uint32_t extra = static_cast<uint32_t>(s_vend - s2_vend);
          s2.memsz += extra;
          s2.filesz += extra;
        }
        s.type = elf::pt_null;
        // The enlarged s2 may now overlap headers that were compared before, so the scan has to
        // begin again.
        i = 0;  // the loop moves on to the second header
        break;
      }
      // Here s starts at or below s2, so s is the one that grows and survives, and the inner loop
      // goes on with it.
      if (s2_vend > s_vend) {
        uint32_t extra = static_cast<uint32_t>(s2_vend - s_vend);
        s.memsz += extra;
        s.filesz += extra;
      }
      s2.type = elf::pt_null;
    }
  }
  return true;
}

// Builds new map entries from where the surviving sections now lie. A segment whose sections still
// fit gives one entry; otherwise its sections are spread over several, in load address order of
// need, each starting at the first section left over by the pass before.
bool rewrite_elf_program_header(ofl_descriptor* in, ofl_descriptor* out) {
  elf_file_data* idata = elf_data(in);
  const elf_backend_record* obe = elf_backend_of(out);
  bool paddr_zero = (obe->be_flags[2] & elf::be2_want_p_paddr_zero) != 0;
  uint32_t page = obe->be_max_page_size;
  const elf_file_header& h = idata->header;
  // The marks must start clear, as section_in_input_segment ignores any marked section.
  for (section_record* s = in->first_section; s != nullptr; s = s->next_section)
    s->state_bits &= ~sec_state_segment_mark;
  bool paddr_given = any_physical_address(idata);
  if (!adjust_input_headers(in))
    return false;

  elf_segment_map* first = nullptr;
  elf_segment_map** tail = &first;
  auto append = [&](elf_segment_map* m) {
    *tail = m;
    tail = &m->next;
  };
  bool phdrs_taken = false;
  elf_segment_map* phdr_adjust_map = nullptr;
  uint32_t phdr_adjust_count = 0;
  uint32_t header_bytes_phdrs = h.phnum * h.phentsize;

  for (uint32_t i = 0; i < h.phnum; ++i) {
    const elf_program_header& p = idata->program_headers[i];
    if (p.type == elf::pt_null)
      continue;
    // Only sections that survive are counted, but first_in also notes a removed one.
    uint32_t count = 0;
    section_record* first_in = nullptr;
    for (section_record* s = in->first_section; s != nullptr; s = s->next_section) {
      if (!section_in_input_segment(in, s, p))
        continue;
      if (first_in == nullptr)
        first_in = s;
      if (s->output_target != nullptr)
        ++count;
    }
    elf_segment_map* m = new_map(out, count);
    if (m == nullptr)
      return false;
    m->type = p.type;
    m->flags = p.flags;
    m->bits = segment_flags_given;
    // If the first section of the segment was removed, the old physical start no longer fits what
    // remains, so it is left at 0 and worked out from the sections below.
    if (first_in == nullptr || first_in->output_target != nullptr) {
      m->paddr = p.paddr;
      if (paddr_given)
        m->bits |= segment_paddr_given;
    }
    mark_headers(m, p, h, &phdrs_taken);
    if (count == 0) {
      if (p.type == elf::pt_load)
        ofl_current_error_reporter()(ofl_msg("%B: warning: Empty loadable segment detected, is this intentional ?\n"),
                                     in);
      // A segment with no sections left still gets an entry, so types that never hold sections are
      // kept.
      append(m);
      continue;
    }

    // Surviving input sections are kept here so the splitting loop can cross them off. The array
    // is heap memory, not pool memory, so each exit below must free it.
    auto** candidates = static_cast<section_record**>(ofl_alloc_host_array(count, sizeof(section_record*)));
    if (candidates == nullptr)
      return false;
    uint32_t j = 0, fitted = 0;
    uint32_t matching = 0, suggested = 0;
    bool have_matching = false, have_suggested = false;
    for (section_record* s = in->first_section; s != nullptr && j < count; s = s->next_section) {
      if (!section_in_input_segment(in, s, p) || s->output_target == nullptr)
        continue;
      section_record* o = s->output_target;
      candidates[j++] = s;
      uint32_t headers = ((m->bits & segment_has_file_header) ? h.ehsize : 0) +
                         ((m->bits & segment_has_program_headers) ? header_bytes_phdrs : 0);
      // With no physical addresses in the input, the virtual address serves as base if the section
      // starts right after the headers. This is tried only until a section fits, as a later change
      // would invalidate earlier fits.
      if (!paddr_given && p.vaddr != 0 && !paddr_zero && fitted == 0 && o->load_address != 0 &&
          o->run_address == p.vaddr + headers)
        m->paddr = p.vaddr;
      if (fits_by_lma(o, p, m->paddr) || core_note(in, s, p) || (paddr_zero && fits_by_vma(o, p))) {
        // matching ends as the lowest load address among the sections that fit, while suggested is
        // the first that did not and serves as the base if none fit.
        if (!have_matching || o->load_address < matching) {
          matching = o->load_address;
          have_matching = true;
        }
        m->sections[fitted++] = o;
      } else if (!have_suggested) {
        suggested = o->load_address;
        have_suggested = true;
      }
    }
    count = j;

    // The sections all fit, so the segment stays whole and no splitting is needed.
    if (fitted == count) {
      m->count = count;
      append(m);
      if (paddr_given && !paddr_zero && matching != m->paddr &&
          !(m->bits & (segment_has_file_header | segment_has_program_headers)))
        m->vaddr_offset = matching - m->paddr;
      free(candidates);
      continue;
    }

    m->paddr = have_matching ? matching : suggested;
    // The headers lie in front of the sections, so the base moves down to make room. From 0x8000,
    // a 52-byte file header and a 96-byte table bring it to 0x7fcc and then 0x7f6c. Where there is
    // no room below, the header is left out instead of letting the address wrap.
    if (m->bits & segment_has_file_header) {
      if (m->paddr >= h.ehsize)
        m->paddr -= h.ehsize;
      else
        m->bits &= ~segment_has_file_header;
    }
    if (m->bits & segment_has_program_headers) {
      if (m->paddr >= header_bytes_phdrs) {
        m->paddr -= header_bytes_phdrs;
        // Remembered because splitting can make the output table longer than the space reserved
        // here; the end of the function corrects this.
        phdr_adjust_count = h.phnum;
        phdr_adjust_map = m;
      } else {
        m->bits &= ~segment_has_program_headers;
      }
    }

    // Distribute the sections over as many entries as they need; every pass
    // must place at least one, so the passes end.
    uint32_t placed_total = 0;
    for (;;) {
      m->count = 0;
      suggested = 0;
      have_suggested = false;
      for (uint32_t k = 0; k < count; ++k) {
        section_record* s = candidates[k];
        if (s == nullptr)
          continue;
        section_record* o = s->output_target;
        if (fits_by_lma(o, p, m->paddr) || core_note(in, s, p)) {
          if (m->count == 0) {
            // The first section must lie exactly behind the headers; otherwise the segment's
            // physical start would not match its contents.
            uint32_t start = m->paddr + ((m->bits & segment_has_file_header) ? h.ehsize : 0) +
                             ((m->bits & segment_has_program_headers) ? header_bytes_phdrs : 0);
            if (o->load_address != start) {
              ofl_current_error_reporter()(ofl_msg("%B: section `%A' does not start its rewritten segment at 0x%lx"),
                                           in, s, static_cast<unsigned long>(start));
              ofl_set_error(fault_bad_argument);
              free(candidates);
              return false;
            }
          } else {
            section_record* prev = m->sections[m->count - 1];
            uint64_t prev_end = uint64_t{prev->load_address} + prev->byte_size;
            // Rounds up to a page. A result beyond 32 bits becomes the largest value, so it
            // compares as higher than any real address, and a page size of 0 leaves addresses
            // unrounded.
            auto page_up = [&](uint64_t v) -> uint64_t {
              if (page == 0)
                return v;
              uint64_t r = (v + page - 1) / page * page;
              return r > UINT32_MAX ? UINT64_MAX : r;
            };
            // A new entry is needed when the section overlaps the one before or leaves a gap that
            // reaches another page. With pages of 0x1000 and an end of 0x8100, a section at 0x8f00
            // stays, as both round to 0x9000, while one at 0x9100 rounds to 0xa000 and waits.
            if (page_up(prev_end) < page_up(o->load_address) || prev_end > o->load_address) {
              if (!have_suggested) {
                suggested = o->load_address;
                have_suggested = true;
              }
              continue;
            }
          }
          m->sections[m->count++] = o;
          // An emptied slot keeps later passes from placing the section twice, and the mark does
          // the same for later headers.
          candidates[k] = nullptr;
          s->state_bits |= sec_state_segment_mark;
          ++placed_total;
        } else if (!have_suggested) {
          suggested = o->load_address;
          have_suggested = true;
        }
      }
      if (m->count == 0) {
        // Nothing fits where the remaining sections are: refuse rather than
        // loop for ever.
        ofl_current_error_reporter()(ofl_msg("%B: sections of segment %u cannot be placed in rewritten segments"), in,
                                     i);
        ofl_set_error(fault_bad_argument);
        free(candidates);
        return false;
      }
      append(m);
      if (placed_total >= count)
        break;
      // The new entry has room for count sections, an upper limit for any pass.
      m = new_map(out, count);
      if (m == nullptr) {
        free(candidates);
        return false;
      }
      m->type = p.type;
      m->flags = p.flags;
      m->bits = segment_flags_given | (paddr_given ? segment_paddr_given : 0);
      // The next pass starts at the first section left over. This entry has no header bits, so
      // that address is also where its first section must begin.
      m->paddr = suggested;
    }
    free(candidates);
  }
  elf_data(out)->segment_map = first;
  // Each entry beyond the input's count makes the table longer and pushes the sections back. With
  // 5 entries instead of 3 and 32 bytes each, the base drops by 64 so the sections keep their load
  // addresses.
  if (phdr_adjust_map != nullptr) {
    uint32_t entries = 0;
    for (elf_segment_map* m = first; m != nullptr; m = m->next) ++entries;
    if (entries > phdr_adjust_count)
      phdr_adjust_map->paddr -= (entries - phdr_adjust_count) * h.phentsize;
  }
  return true;
}

// Walks each input group and adjusts the output for members or group sections that were dropped.
// It shrinks output sizes by subtraction, so it must run just once per copy.
void fix_groups(ofl_descriptor* in) {
  for (section_record* g = in->first_section; g != nullptr; g = g->next_section) {
    if (header_of(g).type != elf::sht_group)
      continue;
    section_record* first = elf_section_data(g)->next_in_group;
    uint32_t visited = 0;
    for (section_record* s = first; s != nullptr && s->format_private != nullptr;) {
      if (s->output_target == nullptr) {
        // A group section holds one 4-byte word per member, so each lost member takes one away.
        if (g->output_target != nullptr && g->output_target->byte_size >= 4)
          g->output_target->byte_size -= 4;
      } else if (g->output_target == nullptr && s->output_target->format_private != nullptr) {
        // The member outlived its group section, so it must stop claiming to belong to a group.
        elf_section_info* oesd = elf_section_data(s->output_target);
        oesd->this_hdr.flags &= ~elf::shf_group;
        oesd->group_name = nullptr;
      }
      s = elf_section_data(s)->next_in_group;
      // The member list is circular and normally ends back at first; the counter stops a damaged
      // list that never returns there.
      if (s == first || ++visited > in->num_sections)
        break;
    }
  }
}

}  // namespace

bool elf_copy_file_private(ofl_descriptor* in, ofl_descriptor* out) {
  if (!both_elf(in, out))
    return true;
  elf_file_data* idata = elf_data(in);
  elf_file_data* odata = elf_data(out);
  // Flags set earlier on the output must agree with the input's, as they are overwritten below.
  OFL_ASSERT(!odata->flags_initialised || odata->header.flags == idata->header.flags);
  odata->gp = idata->gp;
  odata->flags_initialised = true;
  odata->header.flags = idata->header.flags;
  _ofl_elf_copy_obj_attributes(in, out);
  return true;
}

bool elf_prepare_section_private_fields(ofl_descriptor* in, section_record* is, ofl_descriptor* out, section_record* os,
                                        link_context* link) {
  if (!both_elf(in, out) || is->format_private == nullptr || os->format_private == nullptr)
    return true;
  elf_section_info* ies = elf_section_data(is);
  elf_section_info* oes = elf_section_data(os);
  // The input's type is taken only when the output has none yet and its attributes are unchanged
  // or still unset; changed attributes may call for another type.
  if (oes->this_hdr.type == elf::sht_null && (os->attributes == is->attributes || os->attributes == 0))
    oes->this_hdr.type = ies->this_hdr.type;
  oes->this_hdr.flags |= ies->this_hdr.flags & 0xfff00000u;
  // Groups are carried outside a link and into a relocatable link's output.
  if (link == nullptr || link_is_relocatable(link)) {
    // Membership in a group whose section the linker made itself is not carried over.
    if (ies->group_section == nullptr || !(ies->group_section->attributes & sec_linker_created)) {
      if (ies->this_hdr.flags & elf::shf_group)
        oes->this_hdr.flags |= elf::shf_group;
      oes->group_name = ies->group_name;
      // This still points to an input section, so whoever follows it must go through
      // output_target.
      oes->next_in_group = ies->next_in_group;
      if (oes->group_key_symbol == nullptr)
        oes->group_key_symbol = ies->group_key_symbol;
    }
  }
  if (ies->this_hdr.flags & elf::shf_link_order) {
    oes->this_hdr.flags |= elf::shf_link_order;
    oes->linked_to = ies->linked_to;
  }
  // Replaces just the relocation-format bit; the other state bits of the output stay.
  os->state_bits = (os->state_bits & ~sec_state_rela) | (is->state_bits & sec_state_rela);
  return true;
}

// Copies entry sizes and, for symbol tables and version sections, the info field, then shares the
// remaining work with the link path. The null link means groups are carried.
bool elf_copy_section_private(ofl_descriptor* in, section_record* is, ofl_descriptor* out, section_record* os) {
  if (!both_elf(in, out) || is->format_private == nullptr || os->format_private == nullptr)
    return true;
  elf_section_header& ih = header_of(is);
  elf_section_header& oh = header_of(os);
  oh.entsize = ih.entsize;
  if (ih.type == elf::sht_symtab || ih.type == elf::sht_dynsym || ih.type == elf::sht_verdef ||
      ih.type == elf::sht_verneed)
    oh.info = ih.info;
  return elf_prepare_section_private_fields(in, is, out, os, nullptr);
}

bool elf_copy_symbol_private(ofl_descriptor* in, symbol_record* isym, ofl_descriptor* out, symbol_record* osym) {
  if (isym->owner_file == nullptr || osym->owner_file == nullptr || !both_elf(isym->owner_file, osym->owner_file))
    return true;
  (void)in;
  (void)out;
  auto* ie = reinterpret_cast<elf_symbol*>(isym);
  auto* oe = reinterpret_cast<elf_symbol*>(osym);
  uint32_t index = ie->internal.shndx;
  // Only absolute symbols with a section index need this. Index 0 is undefined and has nothing to
  // carry.
  if (isym->home_section != &ofl_abs_section || index == 0)
    return true;
  elf_file_data* idata = elf_data(isym->owner_file);
  // Section numbers can change in the copy, so an index naming one of the input's own tables
  // becomes a marker for that table's role, to be resolved against the output. Any other index
  // passes through unchanged.
  int32_t marker;
  if (index == idata->symtab_index)
    marker = shn_marker_symtab;
  else if (index == idata->dynsymtab_index)
    marker = shn_marker_dynsym;
  else if (index == idata->strtab_index)
    marker = shn_marker_strtab;
  else if (index == idata->shstrtab_index)
    marker = shn_marker_shstrtab;
  else if (index == idata->symtab_shndx_index)
    marker = shn_marker_shndx;
  else
    marker = static_cast<int32_t>(index);
  oe->internal.shndx = static_cast<uint32_t>(marker);
  return true;
}

bool elf_copy_segment_layout(ofl_descriptor* in, ofl_descriptor* out) {
  if (!both_elf(in, out))
    return true;
  elf_file_data* idata = elf_data(in);
  elf_file_data* odata = elf_data(out);
  // A segment map already set for the output is left alone.
  if (odata->segment_map == nullptr && idata->header.phnum != 0 && idata->program_headers != nullptr) {
    // The cheap tests come first: a different target or a backend that wants zero physical
    // addresses rules out a plain copy before any section is compared.
    bool simple = in->target == out->target && !(elf_backend_of(out)->be_flags[2] & elf::be2_want_p_paddr_zero) &&
                  simple_copy_possible(in, out);
    if (!(simple ? copy_program_headers(in, out) : rewrite_elf_program_header(in, out)))
      return false;
  }
  // Groups need repair even when the file has no program headers, as with relocatable objects.
  fix_groups(in);
  return true;
}

// Returns the number of headers copied, so the buffer must have room for phnum records. With no
// table the result is 0 and the buffer is untouched; a file that is not ELF gives -1 and an error.
int64_t elf_get_program_headers(ofl_descriptor* descriptor, elf_program_header* buffer) {
  if (!elf_is_elf_descriptor(descriptor) || descriptor->private_data == nullptr) {
    ofl_set_error(fault_bad_format);
    return -1;
  }
  elf_file_data* data = elf_data(descriptor);
  if (data->program_headers != nullptr && data->header.phnum != 0)
    memcpy(buffer, data->program_headers, size_t{data->header.phnum} * sizeof(elf_program_header));
  return data->program_headers != nullptr ? data->header.phnum : 0;
}

int64_t elf_program_headers_size(ofl_descriptor* descriptor) {
  if (!elf_is_elf_descriptor(descriptor) || descriptor->private_data == nullptr) {
    ofl_set_error(fault_bad_format);
    return -1;
  }
  // The size is in bytes, not a count: phnum times the fixed header size, computed in 64 bits,
  // with 0 for a file that has no headers.
  elf_file_data* data = elf_data(descriptor);
  return data->program_headers != nullptr ? int64_t{data->header.phnum} * elf::program_header_size : 0;
}
