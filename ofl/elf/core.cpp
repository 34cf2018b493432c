// ELF core files: recognition, sections made from program headers (for core
// files, and on request for any file), the core operations of the ELF
// vectors, an ELF image read from target memory, and note writing.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "ofl/elf/elf.h"
#include "ofl/elf/reader.h"
#include "ofl/errors.h"
#include "ofl/io.h"
#include "ofl/support.h"

using namespace elf_reader;

namespace {

// A null result means the type has no name here, and elf_sections_for_segment then turns to the
// backend hook.
const char* segment_type_name(uint32_t type) {
  switch (type) {
    case elf::pt_null:
      return "null";
    case elf::pt_load:
      return "load";
    case elf::pt_dynamic:
      return "dynamic";
    case elf::pt_interp:
      return "interp";
    case elf::pt_note:
      return "note";
    case elf::pt_shlib:
      return "shlib";
    case elf::pt_phdr:
      return "phdr";
    case elf::pt_gnu_eh_frame:
      return "eh_frame_hdr";
    case elf::pt_gnu_stack:
      return "stack";
    case elf::pt_gnu_relro:
      return "relro";
    default:
      return nullptr;
  }
}

// The name is built in a local buffer and copied into the descriptor's pool because the section
// goes on using it after this function returns. Type "load", index 3 and suffix "a" give "load3a".
char* segment_section_name(ofl_descriptor* descriptor, const char* type_name, int index, const char* suffix) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%d%s", type_name, index, suffix);
  return ofl_pool_copy_text(descriptor, name, std::strlen(name));
}

// The value must not be zero, since the loop stops only at a set bit. For 0x1400 it shifts ten
// times and returns 10.
uint32_t lowest_set_bit_log2(uint32_t value) {
  uint32_t log = 0;
  while (!(value & 1)) {
    value >>= 1;
    ++log;
  }
  return log;
}

}  // namespace

namespace elf_reader {

// The file's size, or -1 when it cannot be told.
int64_t file_limit(ofl_descriptor* descriptor) {
  // An archive member is limited by the size in its own header, not by the size of the file around
  // it.
  if (descriptor->member_header != nullptr)
    return descriptor->member_header->data_size;
  int64_t size = ofl_file_size(descriptor);
  // A size of zero counts as unknown too, so callers have only the negative case to test.
  return size > 0 ? size : -1;
}

bool read_as_elf(ofl_descriptor* descriptor) {
  if (elf_is_elf_descriptor(descriptor) && descriptor->private_data != nullptr)
    return true;
  ofl_set_error(fault_bad_format);
  return false;
}

// Offset and size are compared by subtraction so that a huge size cannot wrap the sum. With a
// limit of 100 and an offset of 90, ten bytes pass and eleven do not.
bool range_in_file(ofl_descriptor* descriptor, int64_t offset, uint64_t size) {
  if (offset < 0)
    return false;
  int64_t limit = file_limit(descriptor);
  if (limit < 0)
    return true;  // size unknown: the read itself tells
  return static_cast<uint64_t>(offset) <= static_cast<uint64_t>(limit) &&
         size <= static_cast<uint64_t>(limit) - static_cast<uint64_t>(offset);
}

// Besides the range check, this keeps a running total in contents_taken across calls, capped at
// twice the file size. That bounds the memory spent when many headers claim the same bytes. A
// successful call charges its size, so call it once for each read.
bool contents_fit(ofl_descriptor* descriptor, int64_t offset, uint64_t size) {
  if (!range_in_file(descriptor, offset, size)) {
    ofl_set_error(fault_short_file);
    return false;
  }
  int64_t limit = file_limit(descriptor);
  if (limit < 0)
    return true;
  elf_file_data* data = elf_data(descriptor);
  uint64_t budget = 2 * static_cast<uint64_t>(limit);
  // Testing size against the budget first keeps the subtraction from wrapping. In a 1000-byte file
  // with 1500 bytes already taken, a request for 600 fails because 1500 exceeds 2000 - 600.
  if (size > budget || data->contents_taken > budget - size) {
    ofl_set_error(fault_bad_format);
    return false;
  }
  data->contents_taken += size;
  return true;
}

}  // namespace elf_reader

// A segment gives up to two sections: one for its file bytes and one for the memory beyond them.
// Segment 2 of type "load" with filesz 0x300 and memsz 0x500 gives "load2a" for the first 0x300
// bytes and "load2b" starting 0x300 later. When only one part exists the name has no suffix, and a
// wholly empty segment succeeds without making a section.
bool elf_make_segment_section(ofl_descriptor* descriptor, elf_program_header* ph, int index, const char* type_name) {
  if (ph->filesz == 0 && ph->memsz == 0)
    return true;
  bool split = ph->memsz > ph->filesz && ph->filesz != 0;
  uint32_t align = ofl_floor_log2(ph->align);
  if (ph->filesz != 0) {
    char* name = segment_section_name(descriptor, type_name, index, split ? "a" : "");
    if (name == nullptr)
      return false;
    section_record* s = ofl_section_new_unique(descriptor, name);
    if (s == nullptr)
      return false;
    s->run_address = ph->vaddr;
    s->load_address = ph->paddr;
    s->byte_size = ph->filesz;
    s->data_offset = ph->offset;
    s->align_log2 = align;
    // Only loadable segments occupy memory in the section view; a note segment, for instance, has
    // contents but no alloc or load flag.
    uint32_t flags = sec_has_contents;
    if (ph->type == elf::pt_load) {
      flags |= sec_alloc | sec_load;
      if (ph->flags & elf::pf_x)
        flags |= sec_code;
    }
    if (!(ph->flags & elf::pf_w))
      flags |= sec_readonly;
    ofl_section_flags_set(descriptor, s, flags);
  }
  if (ph->memsz > ph->filesz) {
    char* name = segment_section_name(descriptor, type_name, index, split ? "b" : "");
    if (name == nullptr)
      return false;
    section_record* s = ofl_section_new_unique(descriptor, name);
    if (s == nullptr)
      return false;
    s->run_address = ph->vaddr + ph->filesz;
    s->load_address = ph->paddr + ph->filesz;
    // In a core file the tail only marks an address and claims no bytes there. In other files it
    // has the full difference, 0x200 in the example above.
    s->byte_size = descriptor->kind == kind_core ? 0 : ph->memsz - ph->filesz;
    s->data_offset = int64_t{ph->offset} + ph->filesz;
    // Address zero suits any alignment, and it must be kept away from lowest_set_bit_log2, which
    // would never finish on it.
    if (s->run_address == 0) {
      s->align_log2 = align;
    } else {
      // The tail begins where the file bytes end, so it may be less aligned than the segment. A
      // start of 0x10340 in a segment aligned to 0x1000 gives the smaller of 6 and 12, which is 6.
      uint32_t low = lowest_set_bit_log2(s->run_address);
      s->align_log2 = low < align ? low : align;
    }
    // Neither sec_has_contents nor sec_load is set, as the file holds no bytes for this part.
    uint32_t flags = 0;
    if (ph->type == elf::pt_load) {
      flags |= sec_alloc;
      if (ph->flags & elf::pf_x)
        flags |= sec_code;
    }
    if (!(ph->flags & elf::pf_w))
      flags |= sec_readonly;
    ofl_section_flags_set(descriptor, s, flags);
  }
  return true;
}

// Segments of unnamed types go to the backend hook, and without a hook they are accepted with no
// section. Note segments are then also read and scanned, so a bad note makes the whole call fail
// even though its section has been made.
bool elf_sections_for_segment(ofl_descriptor* descriptor, elf_program_header* ph, int index) {
  const char* name = segment_type_name(ph->type);
  bool ok;
  if (name != nullptr) {
    ok = elf_make_segment_section(descriptor, ph, index, name);
  } else {
    auto hook = elf_backend_of(descriptor)->be_section_from_program_header;
    ok = hook == nullptr || hook(descriptor, ph, index, "proc");
  }
  if (!ok)
    return false;
  if (ph->type != elf::pt_note || ph->filesz == 0)
    return true;
  // The size comes straight from the file, so it is checked before it decides how much to
  // allocate.
  if (!contents_fit(descriptor, ph->offset, ph->filesz))
    return false;
  auto* buffer = static_cast<uint8_t*>(ofl_alloc_host(ph->filesz));
  if (buffer == nullptr)
    return false;
  bool result = seek_read(descriptor, ph->offset, buffer, ph->filesz) &&
                elf_scan_notes(descriptor, buffer, ph->filesz, ph->offset);
  // The buffer goes away whatever the scan returned, so anything kept from the notes has to be
  // copied out during the scan.
  std::free(buffer);
  return result;
}

const target_vector* elf32_recognise_core(ofl_descriptor* descriptor) {
  recognition r(descriptor);
  if (!r.begin(kind_core))
    return nullptr;
  elf_file_data* data = r.data();
  elf_file_header& h = data->header;

  if (!elf_machine_matches(descriptor, h.machine))
    return r.wrong_format();
  if (h.phoff == 0 || h.type != elf::et_core || h.phentsize != elf::program_header_size)
    return r.wrong_format();

  // The count field in the file header has only 16 bits. The value 0xffff says that the real
  // number, such as 70000, is in the info field of section header zero. If that field is zero, the
  // count stays as it was.
  if (h.shoff != 0 && h.phnum == 0xffff) {
    uint8_t zero_raw[elf::section_header_size];
    if (!seek_read(descriptor, h.shoff, zero_raw, sizeof zero_raw))
      return r.fail();
    elf_section_header zero;
    elf32_read_section_header(descriptor, zero_raw, &zero);
    if (zero.info != 0)
      h.phnum = zero.info;
  }
  // This must follow the lookup above, because the table's extent depends on the final count.
  if (!check_program_header_table(descriptor, h.phoff, h.phnum))
    return r.fail();
  if (h.phnum != 0 && ofl_seek_to(descriptor, h.phoff, 0) != 0)
    return r.wrong_format();
  if (!read_program_headers(descriptor, data))
    return r.fail();

  const elf_backend_record* be = elf_backend_of(descriptor);
  if (!select_family(descriptor))
    return r.fail();
  if (be->be_object_hook != nullptr && !be->be_object_hook(descriptor))
    return r.wrong_format();

  // The position in the program header table becomes the number in the section name, so skipping
  // or reordering entries would rename sections.
  for (uint32_t i = 0; i < h.phnum; ++i)
    if (!elf_sections_for_segment(descriptor, &data->program_headers[i], static_cast<int>(i)))
      return r.fail();

  // A file shorter than its segments need is reported but still accepted, so the part that exists
  // stays usable. The expected size is the furthest segment end: segments ending at 0x3000 and
  // 0x3800 give 0x3800. The sums are 64-bit so that offset plus size cannot wrap.
  struct stat status;
  if (ofl_stat(descriptor, &status) == 0) {
    uint64_t expected = 0;
    for (uint32_t i = 0; i < h.phnum; ++i) {
      const elf_program_header& p = data->program_headers[i];
      if (p.filesz != 0 && uint64_t{p.offset} + p.filesz > expected)
        expected = uint64_t{p.offset} + p.filesz;
    }
    if (static_cast<uint64_t>(status.st_size) < expected)
      ofl_current_error_reporter()(ofl_msg("Warning: %B is truncated: expected core file size >= %lu, found: %lu."),
                                   descriptor, static_cast<unsigned long>(expected),
                                   static_cast<unsigned long>(status.st_size));
  }
  descriptor->entry_address = h.entry;
  return r.succeed();
}

const char* elf_core_failing_command(ofl_descriptor* descriptor) { return elf_data(descriptor)->core.command; }

int elf_core_failing_signal(ofl_descriptor* descriptor) { return elf_data(descriptor)->core.signal; }

// Differing targets are an error, while differing names just return false with no error set here.
// A core that records no program name matches any program. Otherwise the program's base name must
// be equal to the recorded one, so "/usr/bin/ls" matches "ls".
bool elf_core_matches_program(ofl_descriptor* core, ofl_descriptor* program) {
  if (core->target != program->target) {
    ofl_set_error(fault_host_call);
    return false;
  }
  const char* core_program = elf_data(core)->core.program;
  if (core_program == nullptr)
    return true;
  const char* name = program->file_name;
  const char* slash = std::strrchr(name, '/');
  if (slash != nullptr)
    name = slash + 1;
  return std::strcmp(name, core_program) == 0;
}

// ---------------------------------------------------------------------------
// An ELF image in target memory.

ofl_descriptor* elf_read_from_target_memory(ofl_descriptor* templ, uint32_t address, uint32_t* load_base,
                                            int (*read)(uint32_t, uint8_t*, int)) {
  // The image is rebuilt in file layout: headers are read first, then each loadable segment is
  // copied to its file offset in one buffer, which becomes an in-memory descriptor. The template
  // supplies the target vector and byte order. The read callback returns zero on success or an
  // errno value.
  const target_vector* v = templ->target;
  uint8_t raw[elf::file_header_size];
  int err = read(address, raw, sizeof raw);
  if (err != 0) {
    errno = err;
    ofl_set_error(fault_host_call);
    return nullptr;
  }
  bool big = v->header_byte_order == order_big;
  // Beyond the magic number, the image must be 32-bit, version 1 and in the template's byte order,
  // because the template's routines decode everything that follows.
  if (raw[0] != 0x7f || raw[1] != 'E' || raw[2] != 'L' || raw[3] != 'F' || raw[4] != 1 || raw[6] != 1 ||
      raw[5] != (big ? 2 : 1)) {
    ofl_set_error(fault_bad_format);
    return nullptr;
  }
  elf_file_header h;
  elf32_read_file_header(templ, raw, &h);
  if (h.phentsize != elf::program_header_size || h.phnum == 0) {
    ofl_set_error(fault_bad_format);
    return nullptr;
  }
  uint64_t table_bytes = uint64_t{h.phnum} * elf::program_header_size;
  auto* raw_phdrs = static_cast<uint8_t*>(ofl_alloc_host(table_bytes));
  auto* phdrs = static_cast<elf_program_header*>(ofl_alloc_host_array(h.phnum, sizeof(elf_program_header)));
  // Freeing a null pointer does nothing, so one path serves whichever allocation failed.
  if (raw_phdrs == nullptr || phdrs == nullptr) {
    std::free(raw_phdrs);
    std::free(phdrs);
    ofl_set_error(fault_out_of_memory);
    return nullptr;
  }
  err = read(address + h.phoff, raw_phdrs, static_cast<int>(table_bytes));
  if (err != 0) {
    std::free(raw_phdrs);
    std::free(phdrs);
    errno = err;
    ofl_set_error(fault_host_call);
    return nullptr;
  }
  for (uint32_t i = 0; i < h.phnum; ++i)
    elf32_read_program_header(templ, raw_phdrs + i * elf::program_header_size, &phdrs[i]);
  std::free(raw_phdrs);

  uint64_t contents_size = 0;
  bool base_found = false;
  uint32_t base = 0;
  // Alignments of 0 and 1 both mean no rounding, which also avoids dividing by zero. With 0x1000,
  // the value 0x1234 rounds down to 0x1000 and up to 0x2000.
  auto round_down = [](uint64_t value, uint32_t align) { return align > 1 ? value / align * align : value; };
  auto round_up = [](uint64_t value, uint32_t align) {
    return align > 1 ? (value + align - 1) / align * align : value;
  };
  for (uint32_t i = 0; i < h.phnum; ++i) {
    const elf_program_header& p = phdrs[i];
    if (p.type != elf::pt_load)
      continue;
    uint64_t end = round_up(uint64_t{p.offset} + p.filesz, p.align);
    if (end > contents_size)
      contents_size = end;
    // The segment whose rounded offset is zero holds the file header, which was found at the given
    // address. The base is the distance from its linked address to there: linked at 0x1000 and
    // found at 0x51000 gives 0x50000. Without such a segment the base stays zero.
    if (!base_found && round_down(p.offset, p.align) == 0) {
      base_found = true;
      base = address - static_cast<uint32_t>(round_down(p.vaddr, p.align));
    }
  }
  uint64_t table_end = uint64_t{h.shoff} + uint64_t{h.shnum} * elf::section_header_size;
  // The file header is written into the buffer later, so there must be room for it even if no
  // segment is loadable.
  if (contents_size < elf::file_header_size)
    contents_size = elf::file_header_size;
  if (contents_size > UINT32_MAX) {
    std::free(phdrs);
    ofl_set_error(fault_bad_format);
    return nullptr;
  }
  // Zero filling gives defined contents to gaps between segments.
  auto* contents = static_cast<uint8_t*>(ofl_alloc_host_zeroed(contents_size));
  if (contents == nullptr) {
    std::free(phdrs);
    ofl_set_error(fault_out_of_memory);
    return nullptr;
  }
  for (uint32_t i = 0; i < h.phnum; ++i) {
    const elf_program_header& p = phdrs[i];
    if (p.type != elf::pt_load)
      continue;
    uint64_t start = round_down(p.offset, p.align);
    uint64_t end = round_up(uint64_t{p.offset} + p.filesz, p.align);
    if (end > contents_size)
      end = contents_size;
    // A segment with no file bytes at an aligned offset has nothing to read.
    if (start >= end)
      continue;
    // Address and offset are rounded by the same alignment, which relies on the ELF rule that they
    // agree modulo that alignment. Offset 0x1f00 and address 0x2f00 with 0x1000 read from base +
    // 0x2000 into contents + 0x1000, so both land 0xf00 further in.
    uint32_t from = base + static_cast<uint32_t>(round_down(p.vaddr, p.align));
    err = read(from, contents + start, static_cast<int>(end - start));
    if (err != 0) {
      std::free(contents);
      std::free(phdrs);
      errno = err;
      ofl_set_error(fault_host_call);
      return nullptr;
    }
  }
  std::free(phdrs);
  // A section table that ends beyond the copied bytes is dropped from the header, so that users of
  // the image do not look for it outside the buffer.
  if (h.shoff != 0 && table_end > contents_size) {
    h.shoff = 0;
    h.shnum = 0;
    h.shstrndx = 0;
  }
  // This comes after the segment copies, since a segment at offset zero would overwrite the
  // adjusted header.
  elf32_write_file_header(templ, &h, contents);

  auto* buffer = static_cast<memory_buffer*>(ofl_alloc_host(sizeof(memory_buffer)));
  ofl_descriptor* nd = buffer != nullptr ? ofl_descriptor_new() : nullptr;
  if (nd == nullptr) {
    std::free(buffer);
    std::free(contents);
    ofl_set_error(fault_out_of_memory);
    return nullptr;
  }
  // From here the contents belong to the buffer record and the record to the descriptor, so
  // nothing is freed on the way out.
  buffer->size = static_cast<uint32_t>(contents_size);
  buffer->data = contents;
  nd->file_name = "<in-memory>";
  nd->target = v;
  nd->file_flags = file_in_memory;
  nd->access = access_read;
  nd->host_stream = buffer;
  nd->mod_time = std::time(nullptr);
  nd->mod_time_valid = true;
  // The caller may pass null, and the base is stored only on success.
  if (load_base != nullptr)
    *load_base = base;
  return nd;
}

ofl_descriptor* elf_read_from_target_memory_entry(ofl_descriptor* templ, uint32_t address, uint32_t* load_base,
                                                  int (*read)(uint32_t, uint8_t*, int)) {
  return elf_backend_of(templ)->be_read_from_memory(templ, address, load_base, read);
}

// ---------------------------------------------------------------------------
// Note writing.

uint8_t* elf_core_append_note(ofl_descriptor* descriptor, uint8_t* buffer, int* size, const char* owner, uint32_t type,
                              const void* bytes, int length) {
  // The stored name size includes the terminating zero, while name and data are each padded to
  // four bytes. Owner "CORE" with 17 data bytes records sizes 5 and 17 but takes 12 + 8 + 20 = 40
  // bytes.
  uint32_t name_size = owner != nullptr ? static_cast<uint32_t>(std::strlen(owner) + 1) : 0;
  uint32_t name_padded = (name_size + 3) & ~3u;
  uint32_t desc_padded = (static_cast<uint32_t>(length) + 3) & ~3u;
  size_t old = static_cast<size_t>(*size);
  size_t grown = old + 12 + name_padded + desc_padded;
  // On success the old pointer is no longer valid and the caller must use the result. On failure
  // the old buffer is still allocated and the size is unchanged. A null buffer with size zero
  // starts a new list.
  auto* result = static_cast<uint8_t*>(std::realloc(buffer, grown));
  if (result == nullptr)
    return nullptr;
  uint8_t* p = result + old;
  descriptor->target->header_write_32(name_size, p);
  descriptor->target->header_write_32(static_cast<uint32_t>(length), p + 4);
  descriptor->target->header_write_32(type, p + 8);
  p += 12;
  // Memory added by realloc is not initialised, so clearing it keeps stray bytes out of the
  // padding.
  std::memset(p, 0, name_padded + desc_padded);
  if (owner != nullptr)
    std::memcpy(p, owner, name_size);
  if (length > 0)
    std::memcpy(p + name_padded, bytes, static_cast<size_t>(length));
  *size = static_cast<int>(grown);
  return result;
}

uint8_t* elf_core_register_note_writer(ofl_descriptor* descriptor, uint8_t* buffer, int* size, const char* section_name,
                                       const void* bytes, int length) {
  // The section name selects the note's owner and type by exact match. A null result can mean an
  // unlisted name or a failed allocation; in both cases the caller's buffer is still its own.
  static const struct {
    const char* name;
    const char* owner;
    uint32_t type;
  } writers[] = {{".reg2", "CORE", 2},
                 {".reg-xfp", "LINUX", 0x46e62b7f},
                 {".reg-xstate", "LINUX", 514},
                 {".reg-ppc-vmx", "LINUX", 256},
                 {".reg-ppc-vsx", "LINUX", 258},
                 {".reg-s390-high-gprs", "LINUX", 768},
                 {".reg-s390-timer", "LINUX", 769},
                 {".reg-s390-todcmp", "LINUX", 770},
                 {".reg-s390-todpreg", "LINUX", 771},
                 {".reg-s390-ctrs", "LINUX", 772},
                 {".reg-s390-prefix", "LINUX", 773}};
  for (const auto& w : writers)
    if (std::strcmp(w.name, section_name) == 0)
      return elf_core_append_note(descriptor, buffer, size, w.owner, w.type, bytes, length);
  return nullptr;
}

// The fixed name selects the first table row, so these notes have owner "CORE" and type 2.
uint8_t* elf_write_note_fpregs(ofl_descriptor* descriptor, uint8_t* buffer, int* size, const void* bytes, int length) {
  return elf_core_register_note_writer(descriptor, buffer, size, ".reg2", bytes, length);
}
