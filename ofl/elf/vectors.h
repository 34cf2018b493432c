// The slots that every ELF target vector shares, as one template that the
// generic and the ARM vectors start from.
#pragma once

#include "ofl/archive.h"
#include "ofl/elf/elf.h"
#include "ofl/elf/final_link.h"
#include "ofl/elf/gc.h"
#include "ofl/elf/link_add.h"
#include "ofl/elf/relocs.h"
#include "ofl/elf/write.h"
#include "ofl/reloc.h"
#include "ofl/targets.h"

// Builds one constexpr table of function pointers and constants through which the rest of the
// library reaches its ELF32 code. The template returns the table by value, so a back end can copy
// it, replace single slots and keep the result as its own vector. Control enters through the
// recognise, initialise and flush arrays, which hold their four entries in the same order: a stub,
// object file, archive, core file. The functions declared ahead of it fill slots in the table. The
// back-end record and the opposite-endian vector are stored as plain pointers, so both must
// outlive every vector made from them.
symbol_record* elf_new_symbol_record(ofl_descriptor* descriptor);
bool elf_is_local_label(ofl_descriptor* descriptor, const char* name);
// Called through the set_architecture slot below, so its signature has to stay that of the slot's
// function type.
bool elf_set_architecture(ofl_descriptor* descriptor, uint32_t family, uint32_t machine);
// The generic ELF vectors' add_link_symbols: an object with relocations (of
// a machine they do not know) is refused, each such section reported.
bool elf32_generic_link_add_symbols(ofl_descriptor* input, link_context* link);
// Fills the release_descriptor slot for every vector made from this template; a back end with more
// to release has to replace the slot and still see to what this one does.
bool elf_release_descriptor(ofl_descriptor* descriptor);
// The back ends' be_address_size_bytes: bytes of an address of the file's class.
uint32_t elf_address_size_bytes(ofl_descriptor* descriptor);

// A big-endian ELF32 vector (little_endian_vector() turns it round) with the
// ELF reading operations; the caller adds what its back end changes.
constexpr target_vector elf32_vector(const char* name, format_op_fn initialise_object, const target_vector* opposite,
                                     const elf_backend_record* back_end) {
  // Designated initialisers must follow the order in which target_vector declares its members, so
  // a new slot goes in at its declared place. A member left out is value-initialised, which is
  // null for a function pointer. In the three format arrays the position selects the format, so
  // swapping two entries would send archives to the object code. The archive constants fit the
  // 16-byte name field of an ar header: 15 characters and the closing slash.
  return target_vector{
      .vector_name = name,
      .format_family = family_elf,
      .data_byte_order = order_big,
      .header_byte_order = order_big,
      .allowed_file_flags = 0x1ff,
      .allowed_section_flags = 0x3c1a13f,
      .symbol_prefix_char = 0,
      .archive_pad_char = '/',
      .archive_name_max = 15,
      .recognise_format = {stub_not_this_format<recognise_fn>, elf32_recognise_object, archive_recognise,
                           elf32_recognise_core},
      .initialise_format = {stub_unsupported_false<format_op_fn>, initialise_object, archive_init_output,
                            elf_new_core_data},
      .flush_format = {stub_unsupported_false<format_op_fn>, elf_write_object_file, archive_flush, elf_write_core_file},
      .release_descriptor = elf_release_descriptor,
      .section_created = elf_attach_section_data,
      .copy_file_private = elf_copy_file_private,
      .init_section_private = elf_prepare_section_private_fields,
      .copy_section_private = elf_copy_section_private,
      .copy_symbol_private = elf_copy_symbol_private,
      .copy_header_private = elf_copy_segment_layout,
      .print_file_private = elf_show_private_data,
      .core_failing_command = elf_core_failing_command,
      .core_failing_signal = elf_core_failing_signal,
      .core_matches_program = elf_core_matches_program,
      .read_archive_index = archive_read_index,
      .read_long_name_table = archive_read_long_name_table,
      .build_long_name_table = archive_build_long_names_slash,
      .shorten_member_name = ofl_dont_truncate_arname,
      .write_archive_index = archive_write_sysv_index,
      .read_member_header = archive_read_member_header,
      .write_member_header = archive_write_member_header,
      .next_archive_member = archive_next_member,
      .archive_member_at = archive_member_for_index,
      .stat_archive_member = archive_stat_member,
      .refresh_index_timestamp = stub_succeed<read_archive_index_fn>,
      .symbol_table_bound = elf_symbol_table_bound,
      .read_symbol_table = elf_read_symbol_table,
      .new_symbol = elf_new_symbol_record,
      .print_symbol = elf_print_symbol,
      .symbol_summary = elf_symbol_summary,
      .is_local_label = elf_is_local_label,
      .line_numbers_of = _ofl_elf_get_lineno,
      .relocation_table_bound = elf_relocation_table_bound,
      .read_relocations = elf_read_relocations,
      .set_architecture = elf_set_architecture,
      .write_section_bytes = elf_write_section_bytes,
      .headers_size = elf_headers_size,
      .relocated_section_bytes = ofl_generic_get_relocated_section_contents,
      .relax_one_section = relax_nothing,
      .create_link_table = elf_link_table_create,
      .free_link_table = elf_link_table_free,
      .add_link_symbols = elf_link_add_symbols,
      .take_symbols_only = elf_link_just_symbols,
      .copy_link_symbol_type = elf_copy_link_symbol_type,
      .complete_link = elf_link_write_output,
      .collect_unused_sections = elf_collect_unused_sections,
      .merge_like_sections = elf_merge_input_sections,
      .is_group_member = elf_is_group_member,
      .dedupe_linked_section = _ofl_elf_section_already_linked,
      .define_common = define_common_symbol,
      .dynamic_symbol_table_bound = elf_dynamic_symbol_table_bound,
      .read_dynamic_symbols = elf_read_dynamic_symbols,
      .synthetic_symbols = elf_synthetic_plt_symbols,
      .dynamic_relocation_bound = elf_dynamic_relocation_bound,
      .read_dynamic_relocations = elf_read_dynamic_relocations,
      .opposite_endian_vector = opposite,
      .back_end_data = back_end,
  };
}
