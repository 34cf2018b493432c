// Target vectors: one object-file format variant each, with its properties
// and its operations in a fixed slot order; the compiled-in list that format
// recognition probes, the default vector, and target choice by name, by the
// QIRNTARGET environment variable or by target triplet.
//
// Every operation slot has a default (the generic operation or a stub), so a
// vector definition names only the slots its format fills, with designated
// initialisers in slot order:
//
//   const target_vector srec_vector = {
//       .vector_name = "srec", .format_family = family_srec, ...,
//       .recognise_format = {stub_not_this_format<recognise_fn>, srec_recognise,
//                            stub_not_this_format<recognise_fn>, stub_not_this_format<recognise_fn>},
//       ...};
//
// An array slot given in a designated initialiser must be given whole.
#pragma once

#include <cstdint>
#include <cstdio>

#include "ofl/arch.h"
#include "ofl/descriptor.h"
#include "ofl/sections.h"
#include "ofl/support.h"
#include "ofl/symbols.h"

// Apart from target_vector, which is defined below, these types are used here only through
// pointers, so declaring them is enough.
struct target_vector;
struct member_header_record;
struct map_entry;
struct line_record;
struct reloc_record;
struct reloc_howto;
struct link_context;
struct link_order_record;
struct link_table;
struct link_symbol;
struct section_window;

// The values are written out and have gaps: 0, then 2 to 5, then 9 to 12. They cannot index a
// dense table directly.
enum format_family_code : int {
  family_unknown = 0,  // raw binary
  family_coff = 2,
  family_ecoff = 3,
  family_xcoff = 4,
  family_elf = 5,
  family_tekhex = 9,
  family_srec = 10,
  family_verilog = 11,
  family_ihex = 12,
};

// Big is the zero value, and so what zero-initialised storage means. ofl_check_endian_agreement
// lets order_unknown pass against either of the others.
enum byte_order_code : int { order_big = 0, order_little = 1, order_unknown = 2 };


// Byte-order routines (slots 7-24).
using read_u64_fn = uint64_t (*)(const void* address);
using read_s64_fn = int64_t (*)(const void* address);
using write_64_fn = void (*)(uint64_t value, void* address);
using read_u32_fn = uint32_t (*)(const void* address);
using read_s32_fn = int32_t (*)(const void* address);
using write_32_fn = void (*)(uint32_t value, void* address);

// Format operations (slots 25-41).
using recognise_fn = const target_vector* (*)(ofl_descriptor* descriptor);
using format_op_fn = bool (*)(ofl_descriptor* descriptor);
using section_created_fn = bool (*)(ofl_descriptor* descriptor, section_record* section);
using read_section_bytes_fn = bool (*)(ofl_descriptor* descriptor, section_record* section, void* buffer,
                                       int64_t offset, uint32_t count);
using read_section_window_fn = bool (*)(ofl_descriptor* descriptor, section_record* section, section_window* window,
                                        int64_t offset, uint32_t count);

// Private data (slots 42-49).
using copy_file_private_fn = bool (*)(ofl_descriptor* input, ofl_descriptor* output);
using init_section_private_fn = bool (*)(ofl_descriptor* input, section_record* input_section, ofl_descriptor* output,
                                         section_record* output_section, link_context* link);
using copy_section_private_fn = bool (*)(ofl_descriptor* input, section_record* input_section, ofl_descriptor* output,
                                         section_record* output_section);
using copy_symbol_private_fn = bool (*)(ofl_descriptor* input, symbol_record* input_symbol, ofl_descriptor* output,
                                        symbol_record* output_symbol);
using set_file_private_flags_fn = bool (*)(ofl_descriptor* descriptor, uint32_t flags);
using print_file_private_fn = bool (*)(ofl_descriptor* descriptor, FILE* stream);

// Core files (slots 50-52).
using core_failing_command_fn = const char* (*)(ofl_descriptor* descriptor);
using core_failing_signal_fn = int (*)(ofl_descriptor* descriptor);
using core_matches_program_fn = bool (*)(ofl_descriptor* core, ofl_descriptor* program);

// Archives (slots 53-63).
using read_archive_index_fn = bool (*)(ofl_descriptor* archive);
using build_long_name_table_fn = bool (*)(ofl_descriptor* archive, char** out_table, uint32_t* out_size,
                                          const char** out_table_name);
using shorten_member_name_fn = void (*)(ofl_descriptor* archive, const char* path, char* header_name_field);
using write_archive_index_fn = bool (*)(ofl_descriptor* archive, uint32_t long_name_size, map_entry* map,
                                        uint32_t entry_count, uint32_t string_size);
using read_member_header_fn = member_header_record* (*)(ofl_descriptor* archive);
using write_member_header_fn = bool (*)(ofl_descriptor* archive, ofl_descriptor* member);
using next_archive_member_fn = ofl_descriptor* (*)(ofl_descriptor* archive, ofl_descriptor* previous);
using archive_member_at_fn = ofl_descriptor* (*)(ofl_descriptor* archive, uint32_t index_entry);
using stat_archive_member_fn = int (*)(ofl_descriptor* member, struct stat* status);

// Symbols (slots 64-77).
using symbol_table_bound_fn = int64_t (*)(ofl_descriptor* descriptor);
using read_symbol_table_fn = int64_t (*)(ofl_descriptor* descriptor, symbol_record** symbols);
using new_symbol_fn = symbol_record* (*)(ofl_descriptor* descriptor);
using print_symbol_fn = void (*)(ofl_descriptor* descriptor, FILE* stream, symbol_record* symbol, int how);
using symbol_summary_fn = void (*)(ofl_descriptor* descriptor, symbol_record* symbol, symbol_summary_record* summary);
using is_local_label_fn = bool (*)(ofl_descriptor* descriptor, const char* name);
using is_special_symbol_fn = bool (*)(ofl_descriptor* descriptor, symbol_record* symbol);
using line_numbers_of_fn = line_record* (*)(ofl_descriptor* descriptor, symbol_record* symbol);
using find_source_line_fn = bool (*)(ofl_descriptor* descriptor, section_record* section, symbol_record** symbols,
                                     uint32_t offset, const char** out_file, const char** out_function,
                                     uint32_t* out_line);
using find_line_of_symbol_fn = bool (*)(ofl_descriptor* descriptor, symbol_record** symbols, symbol_record* symbol,
                                        const char** out_file, uint32_t* out_line);
using find_inlined_caller_fn = bool (*)(ofl_descriptor* descriptor, const char** out_file, const char** out_function,
                                        uint32_t* out_line);
using new_debug_symbol_fn = symbol_record* (*)(ofl_descriptor* descriptor, void* native, uint32_t size);
using read_compact_symbols_fn = int64_t (*)(ofl_descriptor* descriptor, bool dynamic, void** out_array,
                                            uint32_t* out_element_size);
using compact_symbol_to_symbol_fn = symbol_record* (*)(ofl_descriptor* descriptor, bool dynamic, const void* entry,
                                                       symbol_record* space);

// Relocations (slots 78-81).
using relocation_table_bound_fn = int64_t (*)(ofl_descriptor* descriptor, section_record* section);
using read_relocations_fn = int64_t (*)(ofl_descriptor* descriptor, section_record* section, reloc_record** relocs,
                                        symbol_record** symbols);
using howto_by_code_fn = const reloc_howto* (*)(ofl_descriptor* descriptor, uint32_t code);
using howto_by_name_fn = const reloc_howto* (*)(ofl_descriptor* descriptor, const char* name);

// Writing (slots 82-84).
using set_architecture_fn = bool (*)(ofl_descriptor* descriptor, uint32_t family, uint32_t machine);
using write_section_bytes_fn = bool (*)(ofl_descriptor* descriptor, section_record* section, const void* buffer,
                                        int64_t offset, uint32_t count);
using headers_size_fn = int32_t (*)(ofl_descriptor* descriptor, link_context* link);

// Linking (slots 85-99).
using relocated_section_bytes_fn = uint8_t* (*)(ofl_descriptor* output, link_context* link, link_order_record* order,
                                                uint8_t* buffer, bool relocatable, symbol_record** symbols);
using relax_one_section_fn = bool (*)(ofl_descriptor* descriptor, section_record* section, link_context* link,
                                      bool* again);
using create_link_table_fn = link_table* (*)(ofl_descriptor* descriptor);
using free_link_table_fn = void (*)(link_table* table);
using add_link_symbols_fn = bool (*)(ofl_descriptor* descriptor, link_context* link);
using take_symbols_only_fn = void (*)(section_record* section, link_context* link);
using copy_link_symbol_type_fn = void (*)(ofl_descriptor* descriptor, link_symbol* to, link_symbol* from);
using complete_link_fn = bool (*)(ofl_descriptor* output, link_context* link);
using may_split_section_fn = bool (*)(ofl_descriptor* descriptor, section_record* section);
using link_pass_fn = bool (*)(ofl_descriptor* output, link_context* link);
using is_group_member_fn = bool (*)(ofl_descriptor* descriptor, section_record* section);
using discard_group_sections_fn = bool (*)(ofl_descriptor* descriptor, section_record* group);
using dedupe_linked_section_fn = void (*)(ofl_descriptor* descriptor, section_record* section, link_context* link);
using define_common_fn = bool (*)(ofl_descriptor* output, link_context* link, link_symbol* entry);

// Dynamic symbols (slots 100-104).
using dynamic_symbol_table_bound_fn = int64_t (*)(ofl_descriptor* descriptor);
using read_dynamic_symbols_fn = int64_t (*)(ofl_descriptor* descriptor, symbol_record** symbols);
using synthetic_symbols_fn = int64_t (*)(ofl_descriptor* descriptor, int64_t symbol_count, symbol_record** symbols,
                                         int64_t dynamic_count, symbol_record** dynamic_symbols,
                                         symbol_record** out_symbols);
using dynamic_relocation_bound_fn = int64_t (*)(ofl_descriptor* descriptor);
using read_dynamic_relocations_fn = int64_t (*)(ofl_descriptor* descriptor, reloc_record** relocs,
                                                symbol_record** dynamic_symbols);

// One constant table per format variant, reached at run time through descriptor->target. It has to
// remain an aggregate, since designated initialisers depend on that, and they must follow
// declaration order, so moving a member can stop vector definitions from compiling. A slot that is
// left out keeps its default below, so callers can call through the operation slots without
// testing for null.
struct target_vector {
  // 0-6: properties.
  const char* vector_name = nullptr;
  format_family_code format_family = family_unknown;
  // Only a label: it does not select the routines in slots 7-24. Changing it alone would leave the
  // big-endian readers in place, which is why little_endian_vector sets both.
  // ofl_check_endian_agreement and ofl_target_facts consult this field, not the header order.
  byte_order_code data_byte_order = order_big;
  byte_order_code header_byte_order = order_big;
  uint32_t allowed_file_flags = 0;
  uint32_t allowed_section_flags = 0;
  // '_' makes the generic local-label test look for a leading 'L'; any other value makes it look
  // for '.'. ofl_target_facts passes the value on and uses -1 when no target was found.
  char symbol_prefix_char = 0;  // 0: none
  char archive_pad_char = 0;
  uint16_t archive_name_max = 0;

  // 7-24: byte order of the data and of the format's headers. The formats
  // without byte order use the big-endian members.
  read_u64_fn data_read_u64 = get_be64;
  // The signed readers differ from the unsigned ones in sign extension only; the bytes are
  // combined the same way.
  read_s64_fn data_read_s64 = get_be64_signed;
  write_64_fn data_write_64 = put_be64;
  read_u32_fn data_read_u32 = get_be32;
  read_s32_fn data_read_s32 = get_be32_signed;
  write_32_fn data_write_32 = put_be32;
  // The 16-bit routines share the 32-bit function types. Bytes 12 34 read as 0x1234 in a uint32_t,
  // while the signed reader turns FF FE into -2. The writer stores the low 16 bits and ignores the
  // rest.
  read_u32_fn data_read_u16 = get_be16;
  read_s32_fn data_read_s16 = get_be16_signed;
  write_32_fn data_write_16 = put_be16;
  // A second set for the format's own headers, so that headers and section data may differ in byte
  // order. Code that parses headers should go through these and not through the data_ members.
  read_u64_fn header_read_u64 = get_be64;
  read_s64_fn header_read_s64 = get_be64_signed;
  write_64_fn header_write_64 = put_be64;
  read_u32_fn header_read_u32 = get_be32;
  read_s32_fn header_read_s32 = get_be32_signed;
  write_32_fn header_write_32 = put_be32;
  read_u32_fn header_read_u16 = get_be16;
  read_s32_fn header_read_s16 = get_be16_signed;
  write_32_fn header_write_16 = put_be16;

  // 25-41: per kind (unknown, object, archive, core), then per descriptor.
  recognise_fn recognise_format[4] = {stub_not_this_format<recognise_fn>, stub_not_this_format<recognise_fn>,
                                      stub_not_this_format<recognise_fn>, stub_not_this_format<recognise_fn>};
  // Indexed by kind in the same order as recognise_format. The default answers false with
  // fault_not_allowed, whereas an unfilled recognise slot answers null with fault_bad_format. If a
  // vector gives only some elements of such an array, the others become null pointers, not stubs,
  // because the default belongs to the member as a whole.
  format_op_fn initialise_format[4] = {stub_unsupported_false<format_op_fn>, stub_unsupported_false<format_op_fn>,
                                       stub_unsupported_false<format_op_fn>, stub_unsupported_false<format_op_fn>};
  // Also indexed by kind. A format that can be written has to fill the element for each kind it
  // writes, since the default refuses.
  format_op_fn flush_format[4] = {stub_unsupported_false<format_op_fn>, stub_unsupported_false<format_op_fn>,
                                  stub_unsupported_false<format_op_fn>, stub_unsupported_false<format_op_fn>};
  // Succeeds by default, so a format with nothing of its own to release need not fill it.
  format_op_fn release_descriptor = stub_succeed<format_op_fn>;
  format_op_fn drop_cached_info = ofl_generic_drop_cached_info;
  section_created_fn section_created = ofl_generic_section_created;
  // The default expects the contents as one raw run of bytes at the section's data_offset. A
  // format that stores them encoded, for instance as text digits, needs its own reader.
  read_section_bytes_fn read_section_bytes = ofl_generic_read_section_bytes;
  // The default raises an internal error and does not return an ordinary failure, so a format
  // whose sections are read through windows must replace it.
  read_section_window_fn read_section_window = _ofl_generic_get_section_contents_in_window;

  // 42-49: private data.
  copy_file_private_fn copy_file_private = stub_succeed<copy_file_private_fn>;
  // Shares the function type of copy_file_private. The default reports success without comparing
  // anything, so a format with rules about which inputs may be combined has to supply the check.
  copy_file_private_fn merge_file_private = stub_succeed<copy_file_private_fn>;
  // The link argument sets this apart from copy_section_private, which has the same arguments
  // otherwise.
  init_section_private_fn init_section_private = stub_succeed<init_section_private_fn>;
  // Succeeding by default lets a copy go on when the format has no private data to carry over.
  copy_section_private_fn copy_section_private = stub_succeed<copy_section_private_fn>;
  copy_symbol_private_fn copy_symbol_private = stub_succeed<copy_symbol_private_fn>;
  copy_file_private_fn copy_header_private = stub_succeed<copy_file_private_fn>;
  // The default answers true yet ignores the flags, so success does not show that they were
  // stored.
  set_file_private_flags_fn set_file_private_flags = stub_succeed<set_file_private_flags_fn>;
  // The default prints nothing and still reports success.
  print_file_private_fn print_file_private = stub_succeed<print_file_private_fn>;

  // 50-52: core files.
  core_failing_command_fn core_failing_command = stub_core_no_command<core_failing_command_fn>;
  // The default answers 0 together with fault_not_allowed; the error, not the number, shows that
  // the operation is unsupported.
  core_failing_signal_fn core_failing_signal = stub_core_no_signal<core_failing_signal_fn>;
  // The default false also sets fault_not_allowed, which tells an unsupported question apart from
  // a real mismatch.
  core_matches_program_fn core_matches_program = stub_core_no_match<core_matches_program_fn>;

  // 53-63: archives.
  read_archive_index_fn read_archive_index = stub_unsupported_false<read_archive_index_fn>;
  // Reuses the index reader's type because both take only the archive and answer success or
  // failure.
  read_archive_index_fn read_long_name_table = stub_unsupported_false<read_archive_index_fn>;
  build_long_name_table_fn build_long_name_table = stub_unsupported_false<build_long_name_table_fn>;
  // The default returns without writing to the header name field, so whatever the caller put there
  // remains.
  shorten_member_name_fn shorten_member_name = stub_nothing<shorten_member_name_fn>;
  write_archive_index_fn write_archive_index = stub_unsupported_false<write_archive_index_fn>;
  // A null answer from the default comes with fault_not_allowed, as it does for the two member
  // lookups below.
  read_member_header_fn read_member_header = stub_unsupported_null<read_member_header_fn>;
  write_member_header_fn write_member_header = stub_unsupported_false<write_member_header_fn>;
  next_archive_member_fn next_archive_member = stub_unsupported_null<next_archive_member_fn>;
  archive_member_at_fn archive_member_at = stub_unsupported_null<archive_member_at_fn>;
  // Answers -1 by default and leaves the status structure unfilled.
  stat_archive_member_fn stat_archive_member = stub_unsupported_minus1<stat_archive_member_fn>;
  // Unsupported unless filled, even when the vector supplies write_archive_index.
  read_archive_index_fn refresh_index_timestamp = stub_unsupported_false<read_archive_index_fn>;

  // 64-77: symbols.
  symbol_table_bound_fn symbol_table_bound = stub_no_symbols<symbol_table_bound_fn>;
  // Writes symbol pointers into an array of the byte size that symbol_table_bound answered, and
  // returns their number or a negative value on failure. The bound must cover whatever is written
  // here, terminator included, because ofl_generic_read_compact_symbols allocates exactly that
  // much. The default returns 0 and writes nothing, not even a terminating null.
  read_symbol_table_fn read_symbol_table = stub_no_symbols<read_symbol_table_fn>;
  // The default allocates a plain symbol_record. A format that keeps more data with each symbol
  // needs its own allocator.
  new_symbol_fn new_symbol = ofl_generic_new_symbol;
  print_symbol_fn print_symbol = stub_nothing<print_symbol_fn>;
  // The default takes letter, value and name from the generic record alone.
  symbol_summary_fn symbol_summary = ofl_generic_symbol_summary;
  // ofl_symbol_is_local_label calls this after it has ruled out null names and global, weak,
  // section and file symbols, so an implementation reached that way only judges the spelling.
  is_local_label_fn is_local_label = ofl_generic_local_label_test;
  // The default false sets fault_not_allowed, unlike the quiet "not found" answers of the source
  // line slots below.
  is_special_symbol_fn is_special_symbol = stub_unsupported_false<is_special_symbol_fn>;
  line_numbers_of_fn line_numbers_of = stub_unsupported_null<line_numbers_of_fn>;
  // A quiet false: no error is set and the outputs stay unwritten, so callers must test the result
  // before using them.
  find_source_line_fn find_source_line = stub_not_found<find_source_line_fn>;
  find_line_of_symbol_fn find_line_of_symbol = stub_not_found<find_line_of_symbol_fn>;
  find_inlined_caller_fn find_inlined_caller = stub_not_found<find_inlined_caller_fn>;
  new_debug_symbol_fn new_debug_symbol = stub_unsupported_null<new_debug_symbol_fn>;
  // The default works through this vector's own bound and read slots, regular or dynamic, so
  // filling those is enough to make it useful.
  read_compact_symbols_fn read_compact_symbols = ofl_generic_read_compact_symbols;
  // Must understand the entries that read_compact_symbols produces. The defaults agree on an array
  // of symbol pointers; replace both slots together if the entry layout changes.
  compact_symbol_to_symbol_fn compact_symbol_to_symbol = ofl_generic_compact_to_symbol;

  // 78-81: relocations.
  relocation_table_bound_fn relocation_table_bound = stub_reloc_bound_empty<relocation_table_bound_fn>;
  // Pairs with the bound above: that answers the size of one pointer, and this stores a null in it
  // and returns 0. A vector that fills one of them should fill both, or the array may be too
  // small.
  read_relocations_fn read_relocations = stub_read_relocs_empty;
  // Null with fault_not_allowed by default, here and for the lookup by name.
  howto_by_code_fn howto_by_code = stub_unsupported_null<howto_by_code_fn>;
  howto_by_name_fn howto_by_name = stub_unsupported_null<howto_by_name_fn>;

  // 82-84: writing.
  set_architecture_fn set_architecture = ofl_default_arch_select;
  // Writing is refused unless the vector names a routine. Formats that store raw bytes at
  // data_offset can use ofl_generic_write_section_bytes, which is not the default.
  write_section_bytes_fn write_section_bytes = stub_unsupported_false<write_section_bytes_fn>;
  // The default of 0 means no room is set aside for headers.
  headers_size_fn headers_size = stub_zero_header_size<headers_size_fn>;

  // 85-99: linking (stand-ins until the generic linker exists).
  relocated_section_bytes_fn relocated_section_bytes = stub_unsupported_null<relocated_section_bytes_fn>;
  // The default fails and does not touch the again flag, so the flag has meaning only after a true
  // answer.
  relax_one_section_fn relax_one_section = stub_unsupported_false<relax_one_section_fn>;
  // No table is created by default, and so the matching free_link_table default has nothing to do.
  // A vector that creates tables of its own should fill both.
  create_link_table_fn create_link_table = stub_unsupported_null<create_link_table_fn>;
  free_link_table_fn free_link_table = stub_nothing<free_link_table_fn>;
  // Refuses by default with fault_not_allowed, as does complete_link, so a vector with neither
  // slot filled cannot take part in a link.
  add_link_symbols_fn add_link_symbols = stub_unsupported_false<add_link_symbols_fn>;
  take_symbols_only_fn take_symbols_only = stub_nothing<take_symbols_only_fn>;
  // The default leaves the receiving symbol unchanged and has no way to report that.
  copy_link_symbol_type_fn copy_link_symbol_type = stub_nothing<copy_link_symbol_type_fn>;
  complete_link_fn complete_link = stub_unsupported_false<complete_link_fn>;
  // A quiet false, meaning the section may not be split; no error is set because this is an
  // ordinary answer.
  may_split_section_fn may_split_section = stub_not_found<may_split_section_fn>;
  // Takes the output and the link context, the same type as merge_like_sections. Unlike the
  // neighbouring yes-or-no slots, an unfilled pass is an error.
  link_pass_fn collect_unused_sections = stub_unsupported_false<link_pass_fn>;
  link_pass_fn merge_like_sections = stub_unsupported_false<link_pass_fn>;
  // A quiet false: a format without section groups has no members. Discarding a group, by
  // contrast, is refused with an error.
  is_group_member_fn is_group_member = stub_not_found<is_group_member_fn>;
  discard_group_sections_fn discard_group_sections = stub_unsupported_false<discard_group_sections_fn>;
  // Returns nothing, so the default simply keeps the section as it is.
  dedupe_linked_section_fn dedupe_linked_section = stub_nothing<dedupe_linked_section_fn>;
  define_common_fn define_common = stub_unsupported_false<define_common_fn>;

  // 100-104: dynamic symbols.
  dynamic_symbol_table_bound_fn dynamic_symbol_table_bound = stub_unsupported_minus1<dynamic_symbol_table_bound_fn>;
  // The regular symbol slots default to "no symbols", while the dynamic ones default to -1 with
  // fault_not_allowed. A dynamic request to ofl_generic_read_compact_symbols therefore fails at
  // the bound and ends with fault_no_symbol_table.
  read_dynamic_symbols_fn read_dynamic_symbols = stub_unsupported_minus1<read_dynamic_symbols_fn>;
  // The default counts 0 and leaves out_symbols unwritten; having none is not an error.
  synthetic_symbols_fn synthetic_symbols = stub_zero<synthetic_symbols_fn>;
  // Answers -1 by default, whereas relocation_table_bound answers room for an empty array. Check
  // for a negative value before allocating.
  dynamic_relocation_bound_fn dynamic_relocation_bound = stub_unsupported_minus1<dynamic_relocation_bound_fn>;
  read_dynamic_relocations_fn read_dynamic_relocations = stub_unsupported_minus1<read_dynamic_relocations_fn>;

  // 105-106.
  const target_vector* opposite_endian_vector = nullptr;
  // Untyped, so the code that reads it must already know which structure the vector's format put
  // there. Null unless the vector sets it.
  const void* back_end_data = nullptr;
};

// A vector whose data and headers are little-endian:
//   const target_vector elf32_littlearm_vector = little_endian_vector({.vector_name = ..., ...});
constexpr target_vector little_endian_vector(target_vector vector) {
  // The argument is a copy, so the caller's initialiser is not altered. Both order labels and the
  // eighteen routines of slots 7-24 are overwritten, which means a value given for one of them in
  // the initialiser is lost; the other members pass through unchanged.
  vector.data_byte_order = order_little;
  vector.header_byte_order = order_little;
  // Each chained assignment gives the data and the header slot the same routine. After this the
  // bytes 78 56 34 12 read as 0x12345678 through either 32-bit reader.
  vector.data_read_u64 = vector.header_read_u64 = get_le64;
  vector.data_read_s64 = vector.header_read_s64 = get_le64_signed;
  vector.data_write_64 = vector.header_write_64 = put_le64;
  vector.data_read_u32 = vector.header_read_u32 = get_le32;
  vector.data_read_s32 = vector.header_read_s32 = get_le32_signed;
  vector.data_write_32 = vector.header_write_32 = put_le32;
  vector.data_read_u16 = vector.header_read_u16 = get_le16;
  vector.data_read_s16 = vector.header_read_s16 = get_le16_signed;
  vector.data_write_16 = vector.header_write_16 = put_le16;
  return vector;
}

// The compiled-in vectors, in probe order (ELF ones come from the ELF
// support, the text formats from their own files).
extern const target_vector elf32_littlearm_vector;
extern const target_vector elf32_bigarm_vector;
extern const target_vector elf32_little_vector;
extern const target_vector elf32_big_vector;
extern const target_vector srec_vector;
extern const target_vector symbolsrec_vector;
extern const target_vector verilog_vector;
extern const target_vector tekhex_vector;
extern const target_vector binary_vector;
extern const target_vector ihex_vector;

// Leaves out the terminating null, hence the + 1 in the array size. Raise it when a vector is
// added: too small a value stops the table from compiling, too large a value only adds nulls at
// the end.
constexpr unsigned target_vector_count = 10;
// Null-ended. Tests may swap entries to probe vectors of their own.
extern const target_vector* target_vector_list[target_vector_count + 1];
// Can be changed through ofl_default_target_set. Descriptors that already have a target keep the
// one they were given.
extern const target_vector* default_target_vector;
// Vectors that recognition never picks: only their names reach them.
extern const target_vector elf32_littlearm_vxworks_vector;
extern const target_vector elf32_bigarm_vxworks_vector;
extern const target_vector elf32_littlearm_symbian_vector;
extern const target_vector elf32_bigarm_symbian_vector;
// Four vectors and the terminating null. ofl_search_targets and ofl_target_name_list do not look
// here.
extern const target_vector* const target_vectors_by_name_only[5];
// Null-ended, and empty to begin with.
extern const target_vector* const* associated_targets;

// The pattern follows fnmatch rules without flags, so '*' also runs across dashes. A null pattern
// ends the table.
struct target_triplet_row {
  const char* pattern;
  const target_vector* vector;  // none: the vector of the next row that has one
};
// Twenty rows and the end marker. Searched from the top, and only after both lists of exact names
// have failed.
extern const target_triplet_row target_triplet_table[21];

// Null with fault_unknown_target when the name is not known. The descriptor may be null; if it is
// not, a successful choice is stored in it.
const target_vector* ofl_choose_target(const char* target_name, ofl_descriptor* descriptor);
// The name must not be null. It may be a vector name or a triplet, and an exact vector name is
// tried first.
const target_vector* ofl_find_target_by_name(const char* name);
bool ofl_default_target_set(const char* name);
// Calls test on the probed vectors in list order and stops at the first true answer. A null result
// sets no error of its own.
const target_vector* ofl_search_targets(bool (*test)(const target_vector* vector, void* argument), void* argument);
// Newly allocated null-ended array of vector names (caller frees the array).
const char** ofl_target_name_list();
// Each output pointer may be null if that fact is not wanted. The lookup also records the chosen
// target in a non-null descriptor, so this is more than a query.
const target_vector* ofl_target_facts(const char* target_name, ofl_descriptor* descriptor, bool* out_big_endian,
                                      int* out_prefix_char, const char** out_arch_name);
