// The Cortex-A8 erratum: a 32-bit Thumb-2 branch whose first halfword is
// the last halfword of a 4 KB page, that follows a 32-bit instruction other
// than a branch, and whose target lies in that first page, may go wrong.
// The stub planner finds such branches and gives each a stub in another
// page; the section writer points the branch at its stub, which branches on
// to the target.
#pragma once

#include <cstdint>
#include <vector>

#include "ofl/elf/arm/armlink.h"

// A branch relocation whose place ends a page, as the planner saw it.
struct arm_a8_branch_reloc {
  uint32_t place;  // the key: the branch's address
  uint32_t destination;
  uint32_t type;
  uint8_t branch_type;
  const char* name;
  arm_stub_kind kind;  // the long-branch stub the planner chose, or none
};

// A branch that needs a Cortex-A8 stub.
struct arm_a8_fix {
  ofl_descriptor* input;
  section_record* section;
  uint32_t offset;         // of the branch in its section
  uint32_t target_offset;  // destination - (branch address + 4)
  uint32_t replaced_insn;  // first halfword in the top half
  arm_stub_kind kind;      // 13 conditional B.W, 14 B.W, 15 BL, 16 BLX
  const char* name;        // the destination's symbol name, or none
};

// The contents of a code section that an erratum scan reads, into `out`;
// false (nothing allocated) when the section claims more bytes than its file
// holds or the read fails.
bool arm_code_contents_read(ofl_descriptor* input, section_record* section, std::vector<uint8_t>* out);

// A stub kind's template (stubs.cpp): its entries, their count and bytes.
bool arm_stub_template_of(arm_stub_kind kind, const arm_stub_insn** insns, uint32_t* count, uint32_t* size);

// Ascending order of the unsigned first words of two records.
int arm_compare_u32_key(const void* a, const void* b);

// Scans one code section's Thumb spans; `relocs` are the section's branch
// records sorted by place. Appends the fixes found; false when the contents
// cannot be read.
bool arm_cortex_a8_scan(link_context* link, ofl_descriptor* input, section_record* section,
                        const std::vector<arm_a8_branch_reloc>& relocs, std::vector<arm_a8_fix>* fixes);

// The stub table entries of the fixes, once the plan has settled.
bool arm_cortex_a8_stubs_create(arm_link_table* table, link_context* link, const std::vector<arm_a8_fix>& fixes,
                                section_record* (*stub_section_of)(section_record*, arm_link_table*, link_context*));

// Writes one Cortex-A8 stub at the next 4-aligned offset of its section
// (`room` bytes were laid out); false when it does not fit or cannot reach.
bool arm_cortex_a8_stub_emit(arm_link_table* table, link_context* link, arm_stub_entry* stub, uint32_t room);

// Stub-table walk callback of the section writer: points a section's
// branch at its stub. The argument is an arm_a8_rewrite.
struct arm_a8_rewrite {
  ofl_descriptor* output;
  section_record* section;
  uint8_t* contents;
};
bool arm_cortex_a8_branch_to_stub(string_hash_entry* entry, void* argument);
