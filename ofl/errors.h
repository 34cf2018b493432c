// Library error numbers and texts, the replaceable error reporter, assertion
// and internal-error reports, and the descriptor-state snapshot with which a
// recogniser undoes its changes when a file turns out not to be its own.
#pragma once

#include <cstdint>

#include "ofl/strhash.h"

struct ofl_descriptor;
struct section_record;
struct arch_record;

enum ofl_fault : int {
  fault_none = 0,
  fault_host_call = 1,
  fault_unknown_target = 2,
  fault_bad_format = 3,
  fault_bad_member_format = 4,
  fault_not_allowed = 5,
  fault_out_of_memory = 6,
  fault_no_symbol_table = 7,
  fault_index_missing = 8,
  fault_members_exhausted = 9,
  fault_archive_damaged = 10,
  fault_unrecognised = 11,
  fault_ambiguous_format = 12,
  fault_section_empty = 13,
  fault_section_unrepresentable = 14,
  fault_debug_section_missing = 15,
  fault_bad_argument = 16,
  fault_short_file = 17,
  fault_file_too_large = 18,
  fault_reading_input = 19,
  fault_code_invalid = 20,
};

extern const char library_version_banner[];

// Sets the current error. Setting fault_host_call also records the host's
// error number at that moment, so the text names the failure that happened
// and not whatever a later clean-up call left in errno.
void ofl_set_error(ofl_fault code);
// fault_reading_input: also keeps the input descriptor and the input's own
// error (which must be below 19).
void ofl_set_error(ofl_fault code, ofl_descriptor* input, ofl_fault input_code);
ofl_fault ofl_last_error();
// The host error number recorded by the last ofl_set_error(fault_host_call).
int ofl_last_host_error();
// The text of an error. For fault_reading_input the composed text lives in a
// library buffer that the next composition replaces; the caller never frees.
const char* ofl_error_text(ofl_fault code);
void ofl_print_error(const char* text);

// Message-catalogue lookup under the domain "ofl".
const char* ofl_msg(const char* text);

// The reporter takes a printf format with two more directives: %B (a
// descriptor, written archive(member) for members) and %A (a section, with
// its group name in brackets). Their arguments come first, in the order of
// those directives; the arguments of all other directives follow.
using ofl_error_reporter = void (*)(const char* format, ...);

ofl_error_reporter ofl_install_error_reporter(ofl_error_reporter reporter);
ofl_error_reporter ofl_current_error_reporter();
void ofl_set_reporter_program_name(const char* name);
void _ofl_default_error_handler(const char* format, ...);

// Group name of a section for %A, or none: for an ELF section that belongs
// to a group and is not itself a group section, the group's name (provided by
// the ELF support); for a COFF-family section, its comdat name (provided by
// the COFF routines).
const char* elf_section_group_name(const section_record* section);
const char* coff_section_group_name(const section_record* section);

void ofl_report_assertion(const char* file, int line);
[[noreturn]] void ofl_internal_abort(const char* file, int line, const char* function);

// Consistency checks: an assertion reports and the work goes on; an internal
// error reports and ends the process. Both name our own file and line.
#define OFL_ASSERT(condition)                   \
  do {                                          \
    if (!(condition))                           \
      ofl_report_assertion(__FILE__, __LINE__); \
  } while (0)
#define OFL_INTERNAL_ERROR() ofl_internal_abort(__FILE__, __LINE__, __func__)

struct descriptor_snapshot {
  void* pool_mark;  // first block the caller allocated after the save, or none
  void* private_data;
  uint32_t file_flags;
  const arch_record* arch;
  section_record* first_section;
  section_record* last_section;
  uint32_t num_sections;
  string_hash_table section_table;
};

bool ofl_state_save(ofl_descriptor* descriptor, descriptor_snapshot* snapshot);
void ofl_state_restore(ofl_descriptor* descriptor, descriptor_snapshot* snapshot);
void ofl_state_commit(ofl_descriptor* descriptor, descriptor_snapshot* snapshot);
