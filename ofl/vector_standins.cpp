// Stand-ins for what the format back ends provide, so that the generic layer
// links, target choice works by name and recognition runs its whole order.
// Every stand-in vector has its real name, family, byte order and property
// words, and recognisers that decline (error 3).
//
// Each block below stands alone: when a back end lands the real definition,
// it deletes the matching block here and nothing else changes.

#include "ofl/arch.h"
#include "ofl/errors.h"
#include "ofl/sections.h"
#include "ofl/targets.h"

// ---- ELF support: elf32-littlearm ----------------------------------------
const target_vector elf32_littlearm_vector = little_endian_vector({
    .vector_name = "elf32-littlearm",
    .format_family = family_elf,
    .allowed_file_flags = 0x1ff,
    .allowed_section_flags = 0x3c1a13f,
    .archive_pad_char = '/',
    .archive_name_max = 15,
    .opposite_endian_vector = &elf32_bigarm_vector,
});

// ---- ELF support: elf32-bigarm -------------------------------------------
const target_vector elf32_bigarm_vector = {
    .vector_name = "elf32-bigarm",
    .format_family = family_elf,
    .data_byte_order = order_big,
    .header_byte_order = order_big,
    .allowed_file_flags = 0x1ff,
    .allowed_section_flags = 0x3c1a13f,
    .archive_pad_char = '/',
    .archive_name_max = 15,
    .opposite_endian_vector = &elf32_littlearm_vector,
};

// ---- ELF support: elf32-little -------------------------------------------
const target_vector elf32_little_vector = little_endian_vector({
    .vector_name = "elf32-little",
    .format_family = family_elf,
    .allowed_file_flags = 0x1ff,
    .allowed_section_flags = 0x3c1a13f,
    .archive_pad_char = '/',
    .archive_name_max = 15,
    .opposite_endian_vector = &elf32_big_vector,
});

// ---- ELF support: elf32-big ----------------------------------------------
const target_vector elf32_big_vector = {
    .vector_name = "elf32-big",
    .format_family = family_elf,
    .data_byte_order = order_big,
    .header_byte_order = order_big,
    .allowed_file_flags = 0x1ff,
    .allowed_section_flags = 0x3c1a13f,
    .archive_pad_char = '/',
    .archive_name_max = 15,
    .opposite_endian_vector = &elf32_little_vector,
};

// ---- ELF support: group name of a section for the reporter's %A -----------
const char* elf_section_group_name(const section_record*) {
  return nullptr;
}

// ---- ARM back end: architecture records ----------------------------------
#define ARM_STANDIN_RECORD(machine, name, next)                                                        \
  {32, 32, 8, arch_family_arm, machine, "arm", name, 4, machine == 0, ofl_arch_default_compatible, \
   ofl_arch_default_name_match, next}
const arch_record arm_arch_records[14] = {
    ARM_STANDIN_RECORD(0, "arm", &arm_arch_records[1]),
    ARM_STANDIN_RECORD(1, "armv2", &arm_arch_records[2]),
    ARM_STANDIN_RECORD(2, "armv2a", &arm_arch_records[3]),
    ARM_STANDIN_RECORD(3, "armv3", &arm_arch_records[4]),
    ARM_STANDIN_RECORD(4, "armv3m", &arm_arch_records[5]),
    ARM_STANDIN_RECORD(5, "armv4", &arm_arch_records[6]),
    ARM_STANDIN_RECORD(6, "armv4t", &arm_arch_records[7]),
    ARM_STANDIN_RECORD(7, "armv5", &arm_arch_records[8]),
    ARM_STANDIN_RECORD(8, "armv5t", &arm_arch_records[9]),
    ARM_STANDIN_RECORD(9, "armv5te", &arm_arch_records[10]),
    ARM_STANDIN_RECORD(10, "xscale", &arm_arch_records[11]),
    ARM_STANDIN_RECORD(11, "ep9312", &arm_arch_records[12]),
    ARM_STANDIN_RECORD(12, "iwmmxt", &arm_arch_records[13]),
    ARM_STANDIN_RECORD(13, "iwmmxt2", nullptr),
};
#undef ARM_STANDIN_RECORD

// ---- COFF routines: comdat name of a section for the reporter's %A -------
const char* coff_section_group_name(const section_record*) {
  return nullptr;
}
