// Small operations on a whole descriptor: file flags and start address,
// relocation access through the vector, the global-pointer size and value,
// ELF address width, sign extension, machine code and page sizes, address
// text, and the program headers a caller asks the ELF layout for.
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "ofl/descriptor.h"
#include "ofl/elf/elf.h"
#include "ofl/elf/write.h"
#include "ofl/errors.h"
#include "ofl/link.h"
#include "ofl/sections.h"
#include "ofl/targets.h"

namespace {

// The back-end record of an ELF vector, for the page-size settings. The
// records are defined without const for this.
elf_backend_record* settable_backend(const target_vector* v) {
  return const_cast<elf_backend_record*>(static_cast<const elf_backend_record*>(v->back_end_data));
}

// Follows opposite_endian_vector from the named vector until it ends or returns to the start. For
// a pair A and B that point to each other, A is set, then B, and the next step finds A again and
// stops. An unknown name gives null and the loop does not run. The member pointer lets one walk
// serve both page-size fields.
void set_page_size(const char* target_name, uint32_t size, uint32_t elf_backend_record::* field) {
  const target_vector* first = ofl_choose_target(target_name, nullptr);
  for (const target_vector* v = first; v != nullptr;) {
    if (v->format_family == family_elf && v->back_end_data != nullptr)
      settable_backend(v)->*field = size;
    v = v->opposite_endian_vector;
    if (v == first)
      break;
  }
}

// Reads the named vector alone; set_page_size has already given its partner the same value.
uint32_t page_size(const char* target_name, uint32_t elf_backend_record::* field) {
  const target_vector* v = ofl_choose_target(target_name, nullptr);
  if (v == nullptr || v->format_family != family_elf || v->back_end_data == nullptr)
    return 0;
  return static_cast<const elf_backend_record*>(v->back_end_data)->*field;
}

}  // namespace

// The kind is checked before the access, so a descriptor that fails both reports fault_bad_format.
// access_none passes as well as access_write, which allows flags to be set before any output is
// attached.
bool ofl_assign_file_flags(ofl_descriptor* descriptor, uint32_t flags) {
  if (descriptor->kind != kind_object) {
    ofl_set_error(fault_bad_format);
    return false;
  }
  if (descriptor->access == access_read || descriptor->access == access_update) {
    ofl_set_error(fault_not_allowed);
    return false;
  }
  // Replaces the whole word, so bits that are to stay must be passed again. The store comes before
  // the check: with flags 0x112 and allowed flags 0x12, 0x100 is left over, the answer is false,
  // and file_flags is 0x112 all the same.
  descriptor->file_flags = flags;
  if ((flags & ~descriptor->target->allowed_file_flags) != 0) {
    ofl_set_error(fault_not_allowed);
    return false;
  }
  return true;
}

// Neither kind nor access is checked, and the call cannot fail.
bool ofl_start_address_set(ofl_descriptor* descriptor, uint32_t address) {
  descriptor->entry_address = address;
  return true;
}

// Keeps the caller's array itself, not a copy, so it must stay valid for as long as the section's
// output relocations are used.
void ofl_section_attach_relocs(ofl_descriptor*, section_record* section, reloc_record** relocs, uint32_t count) {
  section->output_relocs = relocs;
  section->reloc_total = count;
}

// -1 with an error set means the descriptor is not an object; otherwise the vector's own answer is
// passed on unchanged.
int64_t ofl_section_relocs_bound(ofl_descriptor* descriptor, section_record* section) {
  if (descriptor->kind != kind_object) {
    ofl_set_error(fault_not_allowed);
    return -1;
  }
  return descriptor->target->relocation_table_bound(descriptor, section);
}

int64_t ofl_read_section_relocs(ofl_descriptor* descriptor, section_record* section, reloc_record** relocs,
                                symbol_record** symbols) {
  if (descriptor->kind != kind_object) {
    ofl_set_error(fault_not_allowed);
    return -1;
  }
  return descriptor->target->read_relocations(descriptor, section, relocs, symbols);
}

// In a link, input and output may differ in format, so the vector of the file that owns the input
// section does the work. Orders of another kind, or with no section or owner, fall back to the
// descriptor's own vector. The descriptor passed on is the caller's in both cases.
uint8_t* ofl_relocated_section_bytes(ofl_descriptor* descriptor, link_context* link, link_order_record* order,
                                     uint8_t* buffer, bool relocatable, symbol_record** symbols) {
  const target_vector* vector = descriptor->target;
  if (order->kind == order_input_section && order->input_section != nullptr &&
      order->input_section->owner_file != nullptr)
    vector = order->input_section->owner_file->target;
  return vector->relocated_section_bytes(descriptor, link, order, buffer, relocatable, symbols);
}

// ECOFF keeps the same two values in its own private data; the library has
// no ECOFF vector, so only ELF objects answer.
uint32_t ofl_small_data_threshold(ofl_descriptor* descriptor) {
  elf_file_data* data = elf_object_data(descriptor);
  return data != nullptr ? data->gp_size : 0;
}

// Without ELF object data the value is dropped silently, and ofl_small_data_threshold goes on
// answering 0.
void ofl_set_small_data_threshold(ofl_descriptor* descriptor, uint32_t size) {
  if (elf_file_data* data = elf_object_data(descriptor))
    data->gp_size = size;
}

uint32_t ofl_read_gp_value(ofl_descriptor* descriptor) {
  elf_file_data* data = elf_object_data(descriptor);
  return data != nullptr ? data->gp : 0;
}

void _ofl_set_gp_value(ofl_descriptor* descriptor, uint32_t value) {
  if (descriptor == nullptr)
    OFL_INTERNAL_ERROR();
  if (elf_file_data* data = elf_object_data(descriptor))
    data->gp = value;
}

// The -1 comes without an error being set, unlike that of ofl_addresses_sign_extend.
int ofl_elf_address_width(ofl_descriptor* descriptor) {
  if (!elf_is_elf_descriptor(descriptor))
    return -1;
  return elf_sizes_of(descriptor)->arch_size;
}

// An ELF back end states the answer in a flag; for other formats it is derived from the vector's
// name.
int ofl_addresses_sign_extend(ofl_descriptor* descriptor) {
  if (elf_is_elf_descriptor(descriptor))
    return (elf_backend_of(descriptor)->be_flags[0] & elf::be0_sign_extend_vma) != 0 ? 1 : 0;
  const char* name = descriptor->target != nullptr ? descriptor->target->vector_name : "";
  static const char* const sign_extending[] = {
      "pe-i386", "pei-i386", "pe-x86-64", "pei-x86-64", "pe-arm-wince-little", "pei-arm-wince-little"};
  // Compares just the 9 characters of the prefix, so longer names that begin with it match too.
  // The names in the table must match in full.
  if (strncmp(name, "coff-go32", 9) == 0)
    return 1;
  for (const char* known : sign_extending) {
    if (strcmp(name, known) == 0)
      return 1;
  }
  if (strncmp(name, "mach-o", 6) == 0)
    return 0;
  ofl_set_error(fault_bad_format);
  return -1;
}

// The private_data check guards the header store below. On failure the header keeps the machine
// code it had.
bool ofl_use_alternate_machine_code(ofl_descriptor* descriptor, int choice) {
  if (!elf_is_elf_descriptor(descriptor) || descriptor->private_data == nullptr)
    return false;
  const elf_backend_record* be = elf_backend_of(descriptor);
  uint32_t code;
  switch (choice) {
    case 0:
      code = be->be_machine_code;
      break;
    case 1:
      code = be->be_alt_machine_code_1;
      break;
    case 2:
      code = be->be_alt_machine_code_2;
      break;
    default:
      return false;
  }
  // An alternative of 0 means that the back end has none. Choice 0 is exempt, so the main code is
  // stored whatever its value.
  if (choice != 0 && code == 0)
    return false;
  elf_data(descriptor)->header.machine = static_cast<uint16_t>(code);
  return true;
}

void ofl_target_set_common_page_size(const char* target_name, uint32_t size) {
  set_page_size(target_name, size, &elf_backend_record::be_common_page_size);
}

uint32_t ofl_target_common_page_size(const char* target_name) {
  return page_size(target_name, &elf_backend_record::be_common_page_size);
}

void ofl_target_set_max_page_size(const char* target_name, uint32_t size) {
  set_page_size(target_name, size, &elf_backend_record::be_max_page_size);
}

uint32_t ofl_target_max_page_size(const char* target_name) {
  return page_size(target_name, &elf_backend_record::be_max_page_size);
}

void ofl_print_address_to(ofl_descriptor*, FILE* stream, uint32_t address) { fprintf(stream, "%08" PRIx32, address); }

// Eight digits and the terminator fill the 9 bytes exactly: 0x1a2b becomes "00001a2b".
void ofl_format_address(ofl_descriptor*, char* buffer, uint32_t address) {
  snprintf(buffer, ofl_address_text_size, "%08" PRIx32, address);
}

uint32_t ofl_parse_address(const char* text, char** end, int base) {
  // strtoul leaves errno alone on success, so an ERANGE from some earlier call would otherwise be
  // taken for an overflow here.
  errno = 0;
  unsigned long value = strtoul(text, end, base);
  if (errno == ERANGE)
    return UINT32_MAX;
  // strtoul negates a leading '-' in the host's width; the magnitude is
  // what must fit 32 bits.
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  // On a host with 64-bit long, "-1" gives a value of 64 one bits; negating it yields magnitude 1,
  // which fits, and the cast returns 0xffffffff. "0x100000000" in base 16 has magnitude 2^32 and
  // is refused.
  unsigned long magnitude = *p == '-' ? 0 - value : value;
  if (magnitude > UINT32_MAX) {
    errno = ERANGE;
    return UINT32_MAX;
  }
  return static_cast<uint32_t>(value);
}

// Does not check the request against the sections or against earlier requests. The record comes
// from the descriptor's pool and lives as long as that does.
bool ofl_add_segment_record(ofl_descriptor* descriptor, uint32_t type, bool flags_given, uint32_t flags,
                            bool address_given, uint32_t physical_address, bool includes_file_header,
                            bool includes_program_headers, uint32_t count, section_record** sections) {
  if (!elf_is_elf_descriptor(descriptor))
    return true;
  elf_file_data* data = elf_data(descriptor);
  if (data == nullptr) {
    ofl_set_error(fault_not_allowed);
    return false;
  }
  // The record has room for one section pointer built in, so a count of 3 adds two more. Raising 0
  // to 1 keeps slots - 1 from wrapping around.
  size_t slots = count == 0 ? 1 : count;
  auto* m = static_cast<elf_segment_map*>(
      ofl_pool_alloc_zeroed(descriptor, sizeof(elf_segment_map) + (slots - 1) * sizeof(section_record*)));
  if (m == nullptr)
    return false;
  m->type = type;
  m->flags = flags;
  m->paddr = physical_address;
  m->count = count;
  // The given bits let a flags value or address of 0 that the caller asked for be told from one
  // that was not given.
  m->bits = (flags_given ? segment_flags_given : 0) | (address_given ? segment_paddr_given : 0) |
            (includes_file_header ? segment_has_file_header : 0) |
            (includes_program_headers ? segment_has_program_headers : 0);
  // With a count of 0, sections is not touched and may be null.
  if (count != 0)
    memcpy(m->sections, sections, count * sizeof(section_record*));
  // Walks to the end of the list so that the records stay in the order of the calls.
  elf_segment_map** tail = &data->segment_map;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = m;
  return true;
}
