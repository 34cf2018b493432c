// The ARM ELF target vectors (plain, VxWorks and Symbian, each in both byte
// orders), their three back-end records and the ARM size record, and the
// argument type and writing order of the "aeabi" attribute tags.
#include "ofl/elf/arm/arm.h"
#include "ofl/elf/arm/armlink.h"
#include "ofl/elf/lines.h"
#include "ofl/elf/vectors.h"
#include "ofl/elf/vxworks.h"

// Fills in the tables through which the generic ELF code reaches the ARM routines. A constexpr
// builder makes a back-end record for each flavour (plain, VxWorks, Symbian), and a second builder
// lays the ARM slots over the generic ELF vector and points it at that record. The two byte orders
// of a flavour share one record and name each other as opposites. The two small attribute
// functions and the size record are reached through slots in the back-end records. Everything is
// constant-initialised, so no table depends on start-up order.
int elf32_arm_attr_type(int tag) {
  // Tag 32 carries both a number and a string. It is even and below 33, so without this test it
  // would end up as a plain integer.
  if (tag == 32)
    return attr_type_int | attr_type_string;
  // The parity rule would also make 64 an integer; this test exists to add the write-zero bit.
  if (tag == 64)
    return attr_type_int | attr_type_write_zero;
  // These two need their own test because parity decides nothing below 33: 5 is a string, yet 7 is
  // an integer.
  if (tag == 4 || tag == 5)
    return attr_type_string;
  // From 33 upwards the low bit picks the type, so unfamiliar tags still get one: 65 and 67 are
  // strings, 34 and 66 integers.
  if (tag >= 33 && (tag & 1))
    return attr_type_string;
  return attr_type_int;
}

// Maps a place in the output to the tag written there. The mapping must stay a permutation, or a
// tag would be written twice and another lost: places 4 to 67 yield 67, 64, 4 to 63, 65, 66, which
// is each of those tags once.
int elf32_arm_attr_write_order(int position) {
  if (position == 4)
    return 67;
  if (position == 5)
    return 64;
  // Tags 67 and 64 have taken places 4 and 5, so the rest slide down by two: place 6 gives tag 4
  // and place 65 gives tag 63.
  if (position >= 6 && position <= 65)
    return position - 2;
  // Tag 64 is already out, so the sequence resumes at 65, and the shift shrinks from two to one.
  if (position == 66)
    return 65;
  if (position == 67)
    return 66;
  return position;
}

// Built from the ARM symbol reader and writer, and shared by address among all three back-end
// records.
constinit const elf_size_record arm_size_record = elf32_size_record_for(elf32_arm_symbol_read, elf32_arm_symbol_write);

// The second field is the length of the name and must be changed with it, as in 4 for ".got". The
// row with a null name ends the table and has to stay last. The first five rows carry no flags,
// while the three array sections keep shf_alloc.
const elf_special_section arm_symbian_special_sections[] = {
    {".dynamic", 8, 0, elf::sht_dynamic, 0},
    {".dynstr", 7, 0, elf::sht_strtab, 0},
    {".dynsym", 7, 0, elf::sht_dynsym, 0},
    {".got", 4, 0, elf::sht_progbits, 0},
    {".hash", 5, 0, elf::sht_hash, 0},
    {".init_array", 11, 0, elf::sht_init_array, elf::shf_alloc},
    {".fini_array", 11, 0, elf::sht_fini_array, elf::shf_alloc},
    {".preinit_array", 14, 0, elf::sht_preinit_array, elf::shf_alloc},
    {nullptr, 0, 0, 0, 0},
};

namespace {

// The plain record; VxWorks and Symbian differ in the few slots they set.
// Hooks that serve only linking and writing join as those parts are built.
constexpr elf_backend_record arm_backend(uint32_t max_page, uint32_t dynamic_flags, const elf_special_section* special,
                                         uint32_t got_header, uint8_t flags0, uint8_t flags1, uint8_t flags2,
                                         decltype(elf_backend_record::be_plt_entry_address) plt_address,
                                         decltype(elf_backend_record::be_begin_write_hook) begin_write,
                                         decltype(elf_backend_record::be_modify_segment_map) modify_segment_map) {
  // Slots not named here keep their defaults. A hook added here reaches all three flavours; one
  // that differs between them needs a parameter, or an assignment afterwards as VxWorks does.
  return elf_backend_record{
      .be_arch = arch_family_arm,
      .be_machine_code = 40,
      .be_os_abi = 0,
      .be_max_page_size = max_page,
      .be_min_page_size = 0x1000,
      .be_common_page_size = 0x1000,
      .be_dynamic_section_flags = dynamic_flags,
      .be_howto_from_rel = elf32_arm_rel_howto_set,
      .be_object_hook = elf32_arm_recognise_hook,
      .be_symbol_hook = elf32_arm_symbol_read_hook,
      .be_symbol_type_hook = elf32_arm_symbol_type_adjust,
      .be_section_from_header = elf32_arm_vendor_section_accept,
      .be_section_flags_hook = elf32_arm_note_attr_bits,
      .be_special_section_lookup = elf_special_section_lookup,
      .be_section_from_program_header = elf_make_segment_section,
      .be_header_type_hook = elf32_arm_exidx_header_type,
      .be_create_dynamic_sections = elf32_arm_create_dynamic_sections,
      .be_check_relocs = elf32_arm_relocs_scan,
      .be_adjust_dynamic_symbol = elf32_arm_dynamic_entry_place,
      .be_pre_size_hook = elf32_arm_link_sizing,
      .be_size_dynamic_sections = elf32_arm_dynamic_tables_measure,
      .be_relocate_section = elf32_arm_section_relocs_apply,
      .be_finish_dynamic_symbol = elf32_arm_dynamic_entry_complete,
      .be_finish_dynamic_sections = elf32_arm_dynamic_tables_complete,
      .be_begin_write_hook = begin_write,
      .be_final_write_hook = elf32_arm_output_conclude,
      .be_extra_program_headers = elf32_arm_extra_phdr_count,
      .be_modify_segment_map = modify_segment_map,
      .be_gc_mark_hook = elf32_arm_gc_reloc_target,
      .be_gc_second_mark_hook = elf32_arm_gc_mark_unwind,
      .be_gc_removed_section_hook = elf32_arm_gc_sweep_counts,
      .be_headers_ready_hook = elf32_arm_header_finish,
      .be_output_local_symbols = elf32_arm_local_symbols_out,
      .be_copy_indirect_symbol = elf32_arm_alias_symbol_merge,
      .be_read_prstatus = elf32_arm_core_prstatus,
      .be_read_psinfo = elf32_arm_core_psinfo,
      .be_reloc_type_class = elf32_arm_dynreloc_class,
      .be_write_section = elf32_arm_write_section,
      .be_read_from_memory = elf_read_from_target_memory,
      .be_plt_entry_address = plt_address,
      .be_is_function_type = elf32_arm_function_kind_test,
      .be_link_order_error_handler = _ofl_default_error_handler,
      .be_size_record = &arm_size_record,
      .be_special_sections = special,
      .be_got_header_size = got_header,
      .be_address_size_bytes = elf_address_size_bytes,
      .be_attr_vendor = "aeabi",
      .be_attr_section_name = ".ARM.attributes",
      .be_attr_arg_type = elf32_arm_attr_type,
      .be_attr_section_type = 0x70000003,
      .be_attr_order = elf32_arm_attr_write_order,
      .be_flags = {flags0, flags1, flags2},
  };
}

// The ARM slots of a vector on top of the ELF template.
constexpr target_vector arm_vector(const char* name, const target_vector* opposite, const elf_backend_record* be,
                                   create_link_table_fn create_table) {
  // The generic template comes first because the assignments below replace some of its slots; the
  // other way round, the ARM routines would be lost. Only the address of the opposite vector is
  // stored, which lets two vectors refer to each other while both are constants.
  target_vector v = elf32_vector(name, elf32_arm_object_init, opposite, be);
  v.release_descriptor = elf32_arm_descriptor_release;
  v.drop_cached_info = elf32_arm_cached_info_drop;
  v.section_created = elf32_arm_section_created;
  v.is_special_symbol = elf32_arm_is_mapping_symbol;
  v.find_source_line = elf32_arm_source_line_find;
  v.find_line_of_symbol = elf_find_line_of_symbol;
  v.find_inlined_caller = elf32_arm_inlined_caller_find;
  v.copy_file_private = elf32_arm_eflags_copy;
  v.merge_file_private = elf32_arm_inputs_reconcile;
  // The creator varies by flavour but the free and completion routines do not, so a table from any
  // of the three creators must be acceptable to both.
  v.create_link_table = create_table;
  v.free_link_table = elf32_arm_link_table_free;
  v.complete_link = elf32_arm_link_complete;
  v.set_file_private_flags = elf32_arm_eflags_assign;
  v.print_file_private = elf32_arm_eflags_describe;
  v.howto_by_code = elf32_arm_howto_for_code;
  v.howto_by_name = elf32_arm_howto_for_name;
  return v;
}

}  // namespace

// Not const: their page sizes are process-wide settings (descriptor_ops.cpp).
constinit elf_backend_record arm_backend_plain = arm_backend(0x8000, 0x104103, nullptr, 12, 0x04, 0x23, 0x2f, nullptr,
                                                             elf32_arm_output_prepare, elf32_arm_segment_add_unwind);
namespace {

// VxWorks adds its symbol and relocation hooks and the final-write fix-up.
constexpr elf_backend_record vxworks_backend() {
  // Differs from the plain record in its arguments too: the maximum page size is 0x1000, equal to
  // the minimum, and the first two flag bytes change.
  elf_backend_record be = arm_backend(0x1000, 0x104103, nullptr, 12, 0x38, 0x27, 0x2f, nullptr,
                                      elf32_arm_output_prepare, elf32_arm_segment_add_unwind);
  be.be_symbol_add_hook = elf_vxworks_symbol_add_hook;
  be.be_emit_relocs = elf_vxworks_emit_relocs;
  // Replaces the elf32_arm_output_conclude that arm_backend has just set, so this has to follow
  // that call. The slot holds one function, so the plain routine is no longer called through it.
  be.be_final_write_hook = elf32_arm_vxworks_output_conclude;
  return be;
}

}  // namespace

// Both VxWorks vectors hold this record's address, so a page size changed here is seen in either
// byte order.
constinit elf_backend_record arm_backend_vxworks = vxworks_backend();
// Symbian alone supplies a special-section table and a PLT address routine, and its GOT header
// size is 0 where the others have 12. It also has its own begin-write and segment-map hooks; the
// remaining hooks are the common ARM ones.
constinit elf_backend_record arm_backend_symbian =
    arm_backend(0x8000, 0x104100, arm_symbian_special_sections, 0, 0x04, 0x22, 0x2f, elf32_arm_symbian_plt_address,
                elf32_arm_symbian_output_prepare, elf32_arm_symbian_segment_add_dynamic);

// arm_vector yields the big-endian form, and little_endian_vector converts it; the big-endian
// vectors are therefore used unwrapped. The opposite is defined further down, so its address
// relies on an earlier declaration.
constinit const target_vector elf32_littlearm_vector = little_endian_vector(
    arm_vector("elf32-littlearm", &elf32_bigarm_vector, &arm_backend_plain, elf32_arm_link_table_new));
constinit const target_vector elf32_bigarm_vector =
    arm_vector("elf32-bigarm", &elf32_littlearm_vector, &arm_backend_plain, elf32_arm_link_table_new);
// Name, opposite, record and table creator must all come from the same flavour; a mismatch still
// compiles, since the types are identical.
constinit const target_vector elf32_littlearm_vxworks_vector =
    little_endian_vector(arm_vector("elf32-littlearm-vxworks", &elf32_bigarm_vxworks_vector, &arm_backend_vxworks,
                                    elf32_arm_vxworks_link_table_new));
constinit const target_vector elf32_bigarm_vxworks_vector =
    arm_vector("elf32-bigarm-vxworks", &elf32_littlearm_vxworks_vector, &arm_backend_vxworks,
               elf32_arm_vxworks_link_table_new);
constinit const target_vector elf32_littlearm_symbian_vector =
    little_endian_vector(arm_vector("elf32-littlearm-symbian", &elf32_bigarm_symbian_vector, &arm_backend_symbian,
                                    elf32_arm_symbian_link_table_new));
// Keep this in step with its little-endian partner: apart from the name, the opposite and the
// byte-order wrapper, the two definitions take the same arguments.
constinit const target_vector elf32_bigarm_symbian_vector =
    arm_vector("elf32-bigarm-symbian", &elf32_littlearm_symbian_vector, &arm_backend_symbian,
               elf32_arm_symbian_link_table_new);
