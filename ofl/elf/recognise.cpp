// Recognition of ELF32 object files: the header checks, the machine and OS
// ABI rules that share files out among the ELF vectors, the section-header
// and program-header tables, and the sections made from them. A file that is
// not this vector's leaves the descriptor exactly as it was.
#include <cstring>

#include "ofl/arch.h"
#include "ofl/elf/elf.h"
#include "ofl/elf/reader.h"
#include "ofl/errors.h"
#include "ofl/io.h"
#include "ofl/support.h"
#include "ofl/targets.h"

namespace {

// Machine codes of back ends whose section links may hold 0xff00 and 0xff01.
bool accepts_reserved_links(uint32_t machine_code) {
  switch (machine_code) {
    case 2:
    case 3:
    case 6:
    case 11:
    case 18:
    case 43:
    case 62:
      return true;
    default:
      return false;
  }
}

// A zero alternative code means the slot is unused; without that test, a file with machine 0 would
// match each back end that leaves a slot empty.
bool backend_claims(const elf_backend_record* be, uint32_t machine) {
  return machine == be->be_machine_code || (be->be_alt_machine_code_1 != 0 && machine == be->be_alt_machine_code_1) ||
         (be->be_alt_machine_code_2 != 0 && machine == be->be_alt_machine_code_2);
}

// back_end_data is untyped, so the ELF family is checked before the cast. Null tells the callers
// that walk the target list to skip this vector.
const elf_backend_record* elf32_backend_of_vector(const target_vector* v) {
  if (v->format_family != family_elf || v->back_end_data == nullptr)
    return nullptr;
  auto* be = static_cast<const elf_backend_record*>(v->back_end_data);
  if (be->be_size_record == nullptr || be->be_size_record->arch_size != 32)
    return nullptr;
  return be;
}

}  // namespace

bool elf_machine_matches(const ofl_descriptor* descriptor, uint32_t machine) {
  const elf_backend_record* be = elf_backend_of(descriptor);
  if (backend_claims(be, machine))
    return true;
  // A specific back end accepts nothing beyond its own codes. Code 0 marks the generic one, which
  // goes on to search the list.
  if (be->be_machine_code != 0)
    return false;
  // The generic back end takes only machines that no specific ELF32 vector
  // of the list claims.
  for (const target_vector* const* v = target_vector_list; *v != nullptr; ++v) {
    // Back ends with code 0 are passed over, so generic vectors do not rule each other out.
    const elf_backend_record* other = elf32_backend_of_vector(*v);
    if (other != nullptr && other->be_machine_code != 0 && backend_claims(other, machine))
      return false;
  }
  return true;
}

namespace elf_reader {

// Reads exactly count bytes; false keeps the error that the read set.
bool read_exact(ofl_descriptor* descriptor, void* buffer, uint64_t count) {
  // The read call takes a 32-bit count. Without this test a count of 0x100000004 would be cut to 4
  // and quietly read the wrong amount.
  if (count > UINT32_MAX) {
    ofl_set_error(fault_short_file);
    return false;
  }
  return ofl_read_bytes(buffer, static_cast<uint32_t>(count), descriptor) == static_cast<int64_t>(count);
}

bool seek_read(ofl_descriptor* descriptor, int64_t offset, void* buffer, uint64_t count) {
  return ofl_seek_to(descriptor, offset, 0) == 0 && read_exact(descriptor, buffer, count);
}

bool read_identification(ofl_descriptor* descriptor, uint8_t raw[elf::file_header_size], bool object) {
  // A file shorter than the header is simply not of this format. A failure of the host system is
  // kept as it is, so that a real read error is not reported as a wrong format.
  if (ofl_read_bytes(raw, elf::file_header_size, descriptor) != static_cast<int64_t>(elf::file_header_size)) {
    if (ofl_last_error() != fault_host_call)
      ofl_set_error(fault_bad_format);
    return false;
  }
  if (raw[0] != 0x7f || raw[1] != 'E' || raw[2] != 'L' || raw[3] != 'F' || raw[4] != 1 || (object && raw[6] != 1)) {
    ofl_set_error(fault_bad_format);
    return false;
  }
  // Objects are matched on the header byte order, cores on the data byte order.
  byte_order_code order = object ? descriptor->target->header_byte_order : descriptor->target->data_byte_order;
  // Byte 5 is 1 for little-endian and 2 for big-endian. Any other value matches neither pair and
  // is refused.
  if (!((raw[5] == 1 && order == order_little) || (raw[5] == 2 && order == order_big))) {
    ofl_set_error(fault_bad_format);
    return false;
  }
  return true;
}

bool check_program_header_table(ofl_descriptor* descriptor, uint32_t offset, uint32_t count) {
  // A single header is not probed, because reading it in read_program_headers makes the same test.
  if (count <= 1)
    return true;
  // With 32-byte headers this cap keeps the table's size within 32 bits: 0x7ffffff x 32 =
  // 4294967264.
  if (count > 0x7ffffff) {
    ofl_set_error(fault_bad_format);
    return false;
  }
  // The last header must lie in the file: a truncated table fails here,
  // before anything is allocated for it.
  uint64_t last = uint64_t{offset} + uint64_t{elf::program_header_size} * (count - 1);
  uint8_t probe[elf::program_header_size];
  if (last > INT64_MAX - elf::program_header_size) {
    ofl_set_error(fault_bad_format);
    return false;
  }
  // For offset 52 and 3 headers, the probe reads 32 bytes at 52 + 2 x 32 = 116. It moves the file
  // position, so the reader of the table must seek again.
  return seek_read(descriptor, static_cast<int64_t>(last), probe, sizeof probe);
}

bool select_family(ofl_descriptor* descriptor) {
  const elf_backend_record* be = elf_backend_of(descriptor);
  // The generic back end may have no architecture record. That is acceptable, so the error left by
  // the failed selection is replaced with the earlier one.
  ofl_fault before = ofl_last_error();
  if (ofl_default_arch_select(descriptor, be->be_arch, 0))
    return true;
  if (be->be_machine_code != 0)
    return false;
  ofl_set_error(before);
  return true;
}

bool recognition::begin(ofl_kind kind) {
  uint8_t raw[elf::file_header_size];
  // This comes before the state is saved, so a file of another format is turned away with nothing
  // to undo.
  if (!read_identification(d_, raw, kind == kind_object))
    return false;
  if (!ofl_state_save(d_, &snapshot_))
    return false;
  // Set before the private data is made, so that fail() puts the state back if that step goes
  // wrong.
  saved_ = true;
  if (!d_->target->initialise_format[kind](d_)) {
    fail();
    return false;
  }
  snapshot_.pool_mark = d_->private_data;
  // The header is stored in the private data, which exists only after the initialise_format call
  // above.
  elf32_read_file_header(d_, raw, &data()->header);
  return true;
}

const target_vector* recognition::fail() {
  // If nothing was saved there is nothing to put back, so a call before the save or after an
  // earlier fail() does no harm. The null result lets callers return this call directly.
  if (saved_) {
    // What the back end keeps outside the descriptor for the sections made
    // so far (the ARM section registry) goes before they do.
    if (d_->private_data != nullptr)
      d_->target->release_descriptor(d_);
    ofl_state_restore(d_, &snapshot_);
  }
  saved_ = false;
  return nullptr;
}

// For checks that find a mismatch and have set no error of their own. Steps that have already set
// one go through fail().
const target_vector* recognition::wrong_format() {
  ofl_set_error(fault_bad_format);
  return fail();
}

const target_vector* recognition::succeed() {
  // Once committed, the snapshot no longer applies; clearing saved_ keeps a later fail() from
  // restoring it.
  ofl_state_commit(d_, &snapshot_);
  saved_ = false;
  return d_->target;
}

bool read_program_headers(ofl_descriptor* descriptor, elf_file_data* data) {
  uint32_t count = data->header.phnum;
  if (count == 0)
    return true;
  // The array is sized from the file's own count, so callers should run check_program_header_table
  // first.
  auto* headers = static_cast<elf_program_header*>(ofl_pool_alloc_array(descriptor, count, sizeof(elf_program_header)));
  if (headers == nullptr)
    return false;
  if (ofl_seek_to(descriptor, data->header.phoff, 0) != 0)
    return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t raw[elf::program_header_size];
    if (!read_exact(descriptor, raw, sizeof raw))
      return false;
    elf32_read_program_header(descriptor, raw, &headers[i]);
  }
  // Attached only when all the headers have been read, so no other code sees a partly filled
  // table.
  data->program_headers = headers;
  return true;
}

}  // namespace elf_reader

using namespace elf_reader;

namespace {

// Architecture and OS ABI (recognition step for objects).
bool select_architecture(ofl_descriptor* descriptor, const elf_file_header& h) {
  const elf_backend_record* be = elf_backend_of(descriptor);
  if (!select_family(descriptor))
    return false;
  // The generic back end takes any OS ABI, since it names no machine of its own.
  if (be->be_machine_code == 0)
    return true;
  uint8_t abi = h.ident[7];
  if (abi == be->be_os_abi)
    return true;
  // A back end that names an ABI accepts only that one. A back end with ABI 0 also accepts others,
  // unless the search below finds a closer match.
  if (be->be_os_abi != 0) {
    ofl_set_error(fault_bad_format);
    return false;
  }
  // Yield to a vector of the same byte orders that names exactly this ABI.
  for (const target_vector* const* v = target_vector_list; *v != nullptr; ++v) {
    if (*v == descriptor->target)
      continue;
    const elf_backend_record* other = elf32_backend_of_vector(*v);
    if (other == nullptr || other->be_os_abi != abi)
      continue;
    if ((*v)->data_byte_order != descriptor->target->data_byte_order ||
        (*v)->header_byte_order != descriptor->target->header_byte_order)
      continue;
    // For example, a file with ABI 9 reaches a back end with ABI 0. If another vector with equal
    // byte orders names 9 and claims the machine, this one refuses, so that the file matches one
    // vector instead of two.
    if (backend_claims(other, h.machine)) {
      ofl_set_error(fault_bad_format);
      return false;
    }
  }
  return true;
}

// Section header 0, the extended counts and the bounds of the table.
bool read_section_header_zero(ofl_descriptor* descriptor, elf_file_header& h, elf_section_header* zero) {
  uint8_t raw[elf::section_header_size];
  int64_t offset = static_cast<int32_t>(h.shoff);
  if (!seek_read(descriptor, offset, raw, sizeof raw))
    return false;
  elf32_read_section_header(descriptor, raw, zero);
  // ELF stores a section count too large for its 16-bit field as 0 and puts the real one in the
  // size field of header 0. A zero there too means a table without entries, which is refused.
  if (h.shnum == 0) {
    h.shnum = zero->size;
    if (h.shnum == 0) {
      ofl_set_error(fault_bad_format);
      return false;
    }
  }
  // The same scheme serves the string table index, where 0xffff sends the reader to header 0's
  // link, and the program header count, where it means header 0's info.
  if (h.shstrndx == 0xffff)
    h.shstrndx = zero->link;
  if (h.phnum == 0xffff && zero->info != 0)
    h.phnum = zero->info;
  if (h.shnum > 1) {
    // The cap keeps the table within 32 bits: 0x4ec4ec4 headers of 52 bytes take 4294967248 bytes.
    if (h.shnum > 0x4ec4ec4) {
      ofl_set_error(fault_bad_format);
      return false;
    }
    int64_t last = offset + int64_t{elf::section_header_size} * (h.shnum - 1);
    if (last <= offset) {
      ofl_set_error(fault_bad_format);
      return false;
    }
    // Reading the last header proves that the file reaches that far before arrays are allocated
    // for the count. With offset 1000 and 10 sections it lies at 1000 + 9 x 52 = 1468.
    if (!seek_read(descriptor, last, raw, sizeof raw))
      return false;
    // read_section_headers reads on from the current position without seeking, so the file must be
    // left at header 1.
    if (ofl_seek_to(descriptor, offset + int64_t{elf::section_header_size}, 0) != 0)
      return false;
  }
  return true;
}

// Must follow read_section_header_zero, which settles the real count, supplies header 0 and
// positions the file.
bool read_section_headers(ofl_descriptor* descriptor, elf_file_data* data, const elf_section_header& zero) {
  const elf_file_header& h = data->header;
  const elf_backend_record* be = elf_backend_of(descriptor);
  uint32_t count = h.shnum;
  auto* headers = static_cast<elf_section_header*>(ofl_pool_alloc_array(descriptor, count, sizeof(elf_section_header)));
  if (headers == nullptr)
    return false;
  auto* table = static_cast<elf_section_header**>(ofl_pool_alloc_array(descriptor, count, sizeof(elf_section_header*)));
  if (table == nullptr)
    return false;
  auto* marks = static_cast<uint8_t*>(ofl_pool_alloc_zeroed(descriptor, count));
  if (marks == nullptr)
    return false;
  data->section_headers = table;
  data->headers_as_read = headers;
  data->section_header_count = count;
  data->header_loading = marks;
  headers[0] = zero;
  // Code elsewhere reaches headers through this table of pointers, while the headers themselves
  // lie in one block.
  for (uint32_t i = 0; i < count; ++i) table[i] = &headers[i];

  bool reserved_links = accepts_reserved_links(be->be_machine_code);
  for (uint32_t i = 1; i < count; ++i) {
    uint8_t raw[elf::section_header_size];
    if (!read_exact(descriptor, raw, sizeof raw))
      return false;
    elf_section_header& s = headers[i];
    elf32_read_section_header(descriptor, raw, &s);
    // The link is later used as an index into the table, so it must lie below the count. The two
    // reserved values pass only for the listed machines.
    if (s.link >= count && !(reserved_links && (s.link == 0xff00 || s.link == 0xff01))) {
      ofl_set_error(fault_bad_format);
      return false;
    }
    // The info field is a section index only for relocation sections and where the flag says so.
    // For other types it may hold any number, so it is not checked.
    if (((s.flags & elf::shf_info_link) || s.type == elf::sht_rela || s.type == elf::sht_rel) && s.info >= count) {
      ofl_set_error(fault_bad_format);
      return false;
    }
    // Paging straight from the file needs address and offset to agree modulo the page size. With
    // 0x1000 pages, address 0x1100 fits offset 0x100 but not 0x200, and one such section clears
    // the flag for the whole file. Sections that are empty, not loaded or without file bytes do
    // not matter.
    if (s.size != 0 && (s.flags & elf::shf_alloc) && s.type != elf::sht_nobits &&
        (s.addr - static_cast<uint32_t>(s.offset)) % be->be_min_page_size != 0)
      descriptor->file_flags &= ~file_demand_paged;
  }
  return true;
}

// Relocation sections that apply to debugging sections are debugging too.
void mark_debug_relocations(elf_file_data* data) {
  // Relies on the section pointers that loading fills in, so it has to run after the sections are
  // made. Headers that produced no section are skipped.
  for (uint32_t i = 1; i < data->section_header_count; ++i) {
    elf_section_header* h = data->section_headers[i];
    if ((h->type != elf::sht_rel && h->type != elf::sht_rela) || h->section == nullptr)
      continue;
    if (h->info >= data->section_header_count)
      continue;
    section_record* target = data->section_headers[h->info]->section;
    if (target != nullptr && (target->attributes & sec_debugging))
      h->section->attributes |= sec_debugging;
  }
}

}  // namespace

const target_vector* elf32_recognise_object(ofl_descriptor* descriptor) {
  recognition r(descriptor);
  if (!r.begin(kind_object))
    return nullptr;
  elf_file_data* data = r.data();
  // A reference, not a copy: the extended counts and the corrected string table index written
  // through it are what later code finds in the private data.
  elf_file_header& h = data->header;

  const elf_backend_record* be = elf_backend_of(descriptor);
  // Core files have a recogniser of their own.
  if (h.type == elf::et_core)
    return r.wrong_format();
  // A relocatable file is described by its sections alone, so without a section table there is
  // nothing to read. Executables may lack one.
  if (h.shoff == 0 && h.type == elf::et_rel)
    return r.wrong_format();
  if (h.shentsize != elf::section_header_size && h.shnum != 0)
    return r.wrong_format();
  if (h.shoff == 0 && h.shnum != 0)
    return r.wrong_format();
  if (be->be_size_record->arch_size != 32)
    return r.wrong_format();
  if (!elf_machine_matches(descriptor, h.machine))
    return r.wrong_format();

  if (h.type == elf::et_exec)
    descriptor->file_flags |= file_executable;
  if (h.type == elf::et_dyn)
    descriptor->file_flags |= file_dynamic;
  // Only provisional: read_section_headers clears the flag when a section's address and offset do
  // not agree, so it must be set before that call.
  if (h.phnum != 0)
    descriptor->file_flags |= file_demand_paged;

  if (!select_architecture(descriptor, h))
    return r.fail();

  elf_section_header zero{};
  if (h.shoff != 0 && !read_section_header_zero(descriptor, h, &zero))
    return r.fail();
  // Only a file with no section table gets here with a zero count, because
  // read_section_header_zero refuses one. Such a file must not name a string table either.
  if (h.shnum == 0) {
    if (h.shstrndx != 0)
      return r.wrong_format();
  } else if (!read_section_headers(descriptor, data, zero)) {
    return r.fail();
  }
  if (h.shnum != 0 && h.shstrndx >= h.shnum) {
    ofl_current_error_reporter()(ofl_msg("warning: %s has a corrupt string table index - ignoring"),
                                 descriptor->file_name);
    // Index 0 means no name table, so the loop below is skipped and the file is still recognised,
    // but without sections made from its headers.
    h.shstrndx = 0;
  }

  // The program-header table is checked like a core file's before it is
  // allocated: a count that the file cannot hold is refused.
  if (h.phnum != 0 && !check_program_header_table(descriptor, h.phoff, h.phnum))
    return r.fail();
  if (!read_program_headers(descriptor, data))
    return r.fail();

  if (h.shstrndx != 0 && h.shoff != 0) {
    // Starts at 1 because header 0 is the null entry and describes no section.
    for (uint32_t i = 1; i < h.shnum; ++i)
      if (!elf_load_section_header(descriptor, i))
        return r.fail();
    if (!elf_check_section_links(descriptor))
      return r.wrong_format();
  }

  // The back end's check comes after the sections are made, so it can look at them, and it can
  // still refuse the file.
  if (be->be_object_hook != nullptr && !be->be_object_hook(descriptor))
    return r.wrong_format();
  descriptor->entry_address = h.entry;
  mark_debug_relocations(data);
  return r.succeed();
}
