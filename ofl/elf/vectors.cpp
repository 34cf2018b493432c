// The ELF target vectors' common slots, the generic back-end record, and the
// two generic 32-bit ELF vectors (elf32-little and elf32-big), which read ELF
// files of every machine that no specific vector claims.
#include <cstring>

#include "ofl/elf/vectors.h"
#include "ofl/elf/lines.h"
#include "ofl/elf/strpool.h"
#include "ofl/errors.h"
#include "ofl/reloc.h"
#include "ofl/support.h"

symbol_record* elf_new_symbol_record(ofl_descriptor* descriptor) {
  auto* sym = static_cast<elf_symbol*>(ofl_pool_alloc_zeroed(descriptor, sizeof(elf_symbol)));
  if (sym == nullptr)
    return nullptr;
  sym->base.owner_file = descriptor;
  return &sym->base;
}

bool elf_is_local_label(ofl_descriptor*, const char* name) {
  return (name[0] == '.' && (name[1] == 'L' || name[1] == '.')) ||
         (name[0] == '_' && name[1] == '.' && name[2] == 'L' && name[3] == '_');
}

bool elf_set_architecture(ofl_descriptor* descriptor, uint32_t family, uint32_t machine) {
  uint32_t own = elf_backend_of(descriptor)->be_arch;
  if (family != 0 && own != 0 && family != own)
    return false;
  return ofl_default_arch_select(descriptor, family, machine);
}

// The section-name string pool of an output file and the DWARF line-lookup
// state go with the descriptor. An archive closes the members it opened.
bool elf_release_descriptor(ofl_descriptor* descriptor) {
  if (descriptor->kind == kind_archive)
    return archive_release(descriptor);
  if (descriptor->kind == kind_object)
    dwarf2_release_debug_info(descriptor);
  if (descriptor->kind == kind_object && descriptor->private_data != nullptr) {
    elf_file_data* data = elf_data(descriptor);
    elf_string_pool_free(data->section_name_pool);
    data->section_name_pool = nullptr;
  }
  return true;
}

uint32_t elf_address_size_bytes(ofl_descriptor* descriptor) { return elf_sizes_of(descriptor)->arch_size / 8; }

namespace {

bool generic_function_type(uint32_t type) { return type == elf::stt_func || type == elf::stt_gnu_ifunc; }

// Dynamic relocations of an unknown machine have no class.
int no_reloc_class(const elf_internal_rela*) { return 0; }

}  // namespace

constinit elf_backend_record elf_backend_generic = {
    .be_arch = 0,
    .be_machine_code = 0,
    .be_os_abi = 0,
    .be_max_page_size = 1,
    .be_min_page_size = 1,
    .be_common_page_size = 1,
    .be_dynamic_section_flags = 0x104103,
    .be_howto_from_rela = elf32_generic_howto_from_rela,
    .be_howto_from_rel = elf32_generic_howto_from_rel,
    .be_section_from_header = elf_build_section_from_header,
    .be_special_section_lookup = elf_special_section_lookup,
    .be_section_from_program_header = elf_make_segment_section,
    .be_reloc_type_class = no_reloc_class,
    .be_read_from_memory = elf_read_from_target_memory,
    .be_is_function_type = generic_function_type,
    .be_link_order_error_handler = _ofl_default_error_handler,
    .be_size_record = &elf32_size_record,
    .be_address_size_bytes = elf_address_size_bytes,
    .be_attr_section_type = elf::sht_gnu_attributes,
    .be_flags = {0x38, 0x20, 0x2c},
};

namespace {

// Relocations of a machine these vectors do not know cannot be applied:
// every section that has some is reported.
void generic_reloc_check(ofl_descriptor* input, section_record* section, void* failed) {
  if ((section->attributes & sec_relocs) == 0)
    return;
  ofl_current_error_reporter()(ofl_msg("%B: Relocations in generic ELF (EM: %d)"), input,
                               static_cast<int>(elf_data(input)->header.machine));
  ofl_set_error(fault_bad_format);
  *static_cast<bool*>(failed) = true;
}

}  // namespace

bool elf32_generic_link_add_symbols(ofl_descriptor* input, link_context* link) {
  // An archive's members come through the member check, which adds them here.
  if (input->kind != kind_object)
    return elf_link_add_symbols(input, link);
  bool failed = false;
  ofl_map_over_sections(input, generic_reloc_check, &failed);
  return !failed && elf_link_add_object_symbols(input, link);
}

namespace {

constexpr target_vector with_generic_operations(target_vector v) {
  v.add_link_symbols = elf32_generic_link_add_symbols;
  v.find_source_line = elf_find_source_line;
  v.find_line_of_symbol = elf_find_line_of_symbol;
  v.find_inlined_caller = elf_find_inlined_caller;
  v.howto_by_code = default_howto_lookup;
  return v;
}

}  // namespace

constinit const target_vector elf32_little_vector = little_endian_vector(with_generic_operations(
    elf32_vector("elf32-little", elf_new_object_data, &elf32_big_vector, &elf_backend_generic)));

constinit const target_vector elf32_big_vector =
    with_generic_operations(elf32_vector("elf32-big", elf_new_object_data, &elf32_little_vector, &elf_backend_generic));
