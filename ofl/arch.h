// Architecture records: a family number and a machine within the family, with
// word, address and byte widths, and the look-ups over the known records.
#pragma once

#include <cstdint>

struct ofl_descriptor;

constexpr uint32_t arch_family_unknown = 0;
constexpr uint32_t arch_family_arm = 35;

struct arch_record {
  uint32_t word_bits;
  uint32_t address_bits;
  uint32_t byte_bits;
  uint32_t family;
  uint32_t machine;
  const char* family_name;
  const char* display_name;
  uint32_t section_align_log2;
  bool is_default;
  const arch_record* (*compatible_with)(const arch_record* a, const arch_record* b);
  bool (*matches_name)(const arch_record* record, const char* text);
  const arch_record* next_variant;
};

extern const arch_record unknown_arch_record;

// The ARM family: machines 0 to 13 chained in machine order (ARM back end).
extern const arch_record arm_arch_records[14];

// Null-ended list of family chains that the look-ups walk.
extern const arch_record* const arch_list[];

const arch_record* ofl_arch_record_of(const ofl_descriptor* descriptor);
void ofl_arch_assign(ofl_descriptor* descriptor, const arch_record* record);
uint32_t ofl_arch_family_of(const ofl_descriptor* descriptor);
uint32_t ofl_arch_machine_of(const ofl_descriptor* descriptor);
uint32_t ofl_arch_byte_bits(const ofl_descriptor* descriptor);
uint32_t ofl_arch_address_bits(const ofl_descriptor* descriptor);
const char* ofl_arch_display_name(const ofl_descriptor* descriptor);
uint32_t ofl_arch_octets_of(const ofl_descriptor* descriptor);
const arch_record* ofl_arch_find(uint32_t family, uint32_t machine);
const char* ofl_arch_display_name_for(uint32_t family, uint32_t machine);
uint32_t ofl_arch_octets_for(uint32_t family, uint32_t machine);
bool ofl_default_arch_select(ofl_descriptor* descriptor, uint32_t family, uint32_t machine);
const arch_record* ofl_arch_from_string(const char* text);
const arch_record* ofl_arch_pick_compatible(const ofl_descriptor* a, const ofl_descriptor* b, bool accept_unknown);
// Newly allocated null-ended array of every display name (caller frees the
// array, not the names), or none with fault_out_of_memory.
const char** ofl_arch_name_list();
const arch_record* ofl_arch_default_compatible(const arch_record* a, const arch_record* b);
bool ofl_arch_default_name_match(const arch_record* record, const char* text);
