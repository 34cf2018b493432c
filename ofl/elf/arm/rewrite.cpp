// Rewriting an input section's contents as the final link writes them: a
// BE8 image keeps big-endian data but stores its code little-endian, so the
// ARM and Thumb spans that the mapping symbols mark are byte-swapped.
#include <cstdlib>
#include <utility>

#include "ofl/elf/arm/armlink.h"
#include "ofl/elf/arm/cortex_a8.h"
#include "ofl/elf/arm/vfp11.h"
#include "ofl/support.h"

namespace {

// Endianness is told by comparing the target's 32-bit data reader with the one in the
// little-endian ARM vector; a different function counts as big-endian.
bool big_endian_output(const ofl_descriptor* output) {
  return output->target->data_read_u32 != elf32_littlearm_vector.data_read_u32;
}

// Swaps whole units only: an 'a' span of 10 bytes turns over bytes 0 to 3 and 4 to 7 and leaves
// the last two alone. The end - at test keeps p[at + 3] inside the span. Spans of other types are
// left as they are.
void swap_span(uint8_t* p, uint32_t start, uint32_t end, char type) {
  if (type == 'a') {
    for (uint32_t at = start; end - at >= 4 && at < end; at += 4) {
      std::swap(p[at], p[at + 3]);
      std::swap(p[at + 1], p[at + 2]);
    }
  } else if (type == 't') {
    for (uint32_t at = start; end - at >= 2 && at < end; at += 2) std::swap(p[at], p[at + 1]);
  }
}

}  // namespace

bool elf32_arm_be8_requested(link_context* link) {
  arm_link_table* table = link != nullptr ? arm_link_table_of(link) : nullptr;
  return table != nullptr && table->be8_code;
}

// Returns true only when elf32_arm_exidx_write handled the section. The erratum and Cortex-A8
// patches come before the swap, so that what they store in a code span is turned over with the
// rest.
bool elf32_arm_write_section(ofl_descriptor* output, link_context* link, section_record* section, uint8_t* contents) {
  arm_section_info* info = arm_section_info_find(section);
  if (info == nullptr)
    return false;
  if (elf32_arm_exidx_write(output, link, section, contents))
    return true;
  arm_link_table* table = link != nullptr ? arm_link_table_of(link) : nullptr;
  if (info->erratum_list != nullptr)
    arm_vfp11_patch_section(output, section, info, contents);
  if (table != nullptr && table->cortex_a8_fix != 0 && table->stub_table.entry_count != 0) {
    arm_a8_rewrite job{output, section, contents};
    string_hash_walk(&table->stub_table, arm_cortex_a8_branch_to_stub, &job);
  }
  if (table != nullptr && table->be8_code && big_endian_output(output) && info->map_count != 0 && contents != nullptr) {
    // Each span ends where the next entry starts, so the entries must be in order first; the last
    // one runs to the end of the section.
    std::qsort(info->map, info->map_count, sizeof(arm_mapping_entry), arm_mapping_entry_order);
    uint32_t size = section->initial_size != 0 ? section->initial_size : section->byte_size;
    for (uint32_t i = 0; i < info->map_count; ++i) {
      uint32_t start = info->map[i].address;
      uint32_t end = i + 1 < info->map_count ? info->map[i + 1].address : size;
      if (end > size)
        end = size;
      if (start < end)
        swap_span(contents, start, end, info->map[i].type);
    }
  }
  return false;  // the caller writes the contents
}
