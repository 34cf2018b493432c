// The VFP11 erratum fix in a link: the scan of each input's ARM code for
// instructions that need a veneer, the veneer records and symbols, the pass
// that settles the veneers' addresses after the final layout, and the
// branches and veneer words written as sections go out.
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "ofl/elf/arm/armlink.h"
#include "ofl/elf/arm/cortex_a8.h"
#include "ofl/elf/arm/vfp11.h"
#include "ofl/elf/final_link.h"
#include "ofl/elf/reloc_cursor.h"
#include "ofl/errors.h"
#include "ofl/support.h"

namespace {

// Moves instructions found by the hazard walk into small out-of-line copies and joins the two with
// branches. The scan comes first: for a hit, record_veneer makes a pair of nodes pointing at each
// other, one on the code section's list and one on the veneer section's, and defines a symbol for
// each end. After layout the location pass looks these symbols up and stores the addresses in the
// nodes. Patching comes last, because it computes branch distances from those addresses and
// reports unplaced ones as errors.
constexpr const char* veneer_section_name = ".vfp11_veneer";
constexpr uint32_t sht_progbits = 1, shf_execinstr = 0x4;
constexpr uint32_t unplaced = 0xffffffff;

uint32_t section_address(const section_record* s) {
  return (s->output_target != nullptr ? s->output_target->run_address : 0) + s->output_place;
}

bool big_endian(const ofl_descriptor* descriptor) {
  return descriptor->target->data_read_u32 != elf32_littlearm_vector.data_read_u32;
}

// The veneer section itself is left out, so copied instructions are not scanned again.
bool scanned(section_record* s) {
  elf_section_info* esd = elf_section_data(s);
  return esd != nullptr && esd->this_hdr.type == sht_progbits && (esd->this_hdr.flags & shf_execinstr) &&
         !(s->attributes & sec_exclude) && esd->data_kind != section_data_just_symbols &&
         !elf_section_is_discarded(s) && std::string_view(s->section_name) != veneer_section_name;
}

// Whether a veneer symbol's name is still free: an input may have taken it.
bool name_free(link_context* link, ofl_descriptor* input, const char* name) {
  if (link_table_lookup(link->table, name, false, false, false) == nullptr)
    return true;
  ofl_current_error_reporter()(ofl_msg("%B: VFP11 veneer symbol `%s' is defined already"), input, name);
  return false;
}

// Returns false on the first failure; the counters move last, so a number is used up when its
// whole pair is in place. A veneer lies at the glue size reached so far: starting from zero,
// number 3 gets offset 24.
bool record_veneer(link_context* link, arm_link_table* table, ofl_descriptor* input, section_record* s, uint32_t offset,
                   uint32_t insn, section_record* veneers) {
  arm_section_info* code_info = arm_section_info_find(s);
  arm_section_info* veneer_info = arm_section_info_find(veneers);
  ofl_descriptor* owner = table->glue_owner;
  OFL_ASSERT(code_info != nullptr && veneer_info != nullptr);
  if (code_info == nullptr || veneer_info == nullptr)
    return false;
  // Each node comes from the pool of the descriptor whose section lists it.
  auto* code = static_cast<arm_vfp11_erratum*>(ofl_pool_alloc_zeroed(input, sizeof(arm_vfp11_erratum)));
  auto* veneer = static_cast<arm_vfp11_erratum*>(ofl_pool_alloc_zeroed(owner, sizeof(arm_vfp11_erratum)));
  if (code == nullptr || veneer == nullptr)
    return false;
  uint32_t number = table->vfp11_fix_count;
  char name[40], back[40];
  std::snprintf(name, sizeof name, "__vfp11_veneer_%x", number);
  std::snprintf(back, sizeof back, "__vfp11_veneer_%x_r", number);
  // Both names are tested before either is defined. The _r symbol marks the return point, the word
  // after the replaced instruction, hence offset + 4.
  if (!name_free(link, input, name) || !name_free(link, input, back) ||
      arm_define_local_function(link, owner, name, veneers, table->vfp11_glue_size) == nullptr ||
      arm_define_local_function(link, input, back, s, offset + 4) == nullptr)
    return false;
  *code = {code_info->erratum_list, unplaced, veneer, insn, vfp11_node_code};
  code_info->erratum_list = code;
  ++code_info->erratum_count;
  *veneer = {veneer_info->erratum_list, unplaced, code, number, vfp11_node_veneer};
  veneer_info->erratum_list = veneer;
  ++veneer_info->erratum_count;
  // The first veneer adds an ARM mapping entry at offset 0, which covers the later ones too; the
  // test needs the size from before this veneer is added.
  if (table->vfp11_glue_size == 0)
    arm_mapping_entry_add(veneers, 'a', 0);
  if (!ofl_section_size_set(owner, veneers, veneers->byte_size + 8))
    return false;
  ++table->vfp11_fix_count;
  table->vfp11_glue_size += 8;
  return true;
}

uint32_t word_at(const uint8_t* p, bool big) {
  return big ? uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]
             : uint32_t{p[3]} << 24 | p[2] << 16 | p[1] << 8 | p[0];
}

}  // namespace

bool ofl_elf32_arm_vfp11_erratum_scan(ofl_descriptor* input, link_context* link) {
  if (link_is_relocatable(link))
    return true;
  arm_link_table* table = arm_link_table_of(link);
  if (table == nullptr || !elf_is_elf_descriptor(input) || input->private_data == nullptr ||
      elf_data(input)->object_id != elf_object_id_arm || (input->file_flags & (file_executable | file_dynamic)))
    return true;
  int mode = table->vfp11_fix;
  OFL_ASSERT(mode != vfp11_fix_default);
  if (mode != vfp11_fix_scalar && mode != vfp11_fix_vector)
    return true;
  section_record* veneers = table->glue_owner != nullptr ? ofl_section_by_name(table->glue_owner, veneer_section_name)
                                                         : nullptr;
  OFL_ASSERT(veneers != nullptr);
  if (veneers == nullptr)
    return true;
  bool big = big_endian(input);
  std::vector<uint8_t> contents;
  for (section_record* s = input->first_section; s != nullptr; s = s->next_section) {
    arm_section_info* info = arm_section_info_find(s);
    // Without mapping entries ARM code cannot be told from Thumb code or data, so such a section
    // is skipped.
    if (info == nullptr || info->map_count == 0 || !scanned(s))
      continue;
    // A span ends where the next entry begins, so the entries must be in address order before the
    // loop below.
    std::qsort(info->map, info->map_count, sizeof(arm_mapping_entry), arm_mapping_entry_order);
    uint32_t size = s->byte_size;
    if (!arm_code_contents_read(input, s, &contents))
      return false;
    for (uint32_t i = 0; i < info->map_count; ++i) {
      if (info->map[i].type != 'a')
        continue;
      // Spans come from the input's symbols: only the part inside the
      // section is read.
      uint32_t start = info->map[i].address;
      uint32_t end = i + 1 < info->map_count ? info->map[i + 1].address : size;
      if (end > size)
        end = size;
      // This also catches a start beyond the section, where end - start would wrap around.
      if (start >= end)
        continue;
      for (uint32_t at : arm_vfp11_span_hazards(contents.data() + start, end - start, big, mode)) {
        uint32_t offset = start + at;
        if (!record_veneer(link, table, input, s, offset, word_at(contents.data() + offset, big), veneers))
          return false;
      }
    }
  }
  return true;
}

void ofl_elf32_arm_vfp11_fix_veneer_locations(ofl_descriptor* input, link_context* link) {
  if (link_is_relocatable(link) || arm_link_table_of(link) == nullptr)
    return;
  for (section_record* s = input->first_section; s != nullptr; s = s->next_section) {
    arm_section_info* info = arm_section_info_find(s);
    if (info == nullptr)
      continue;
    // A node fills in its partner's address, not its own: the code node finds the veneer, the
    // veneer node finds the return point. Both lists, of the input and of the glue owner, must
    // therefore be walked before patching.
    for (arm_vfp11_erratum* node = info->erratum_list; node != nullptr; node = node->next) {
      char name[40];
      if (node->kind == 0 || node->kind == 1) {
        std::snprintf(name, sizeof name, "__vfp11_veneer_%x", node->partner->value);
      } else if (node->kind == 2 || node->kind == 3) {
        std::snprintf(name, sizeof name, "__vfp11_veneer_%x_r", node->value);
      } else {
        OFL_ASSERT(false);
        continue;
      }
      auto* h = reinterpret_cast<elf_link_symbol*>(link_table_lookup(link->table, name, false, false, true));
      // A missing symbol is reported and the partner's address stays as it was, unplaced after the
      // scan; patching then leaves the code instruction where it is.
      if (h == nullptr || (h->root.state != ls_defined && h->root.state != ls_def_weak)) {
        ofl_current_error_reporter()(ofl_msg("%B: unable to find VFP11 veneer `%s'"), input, name);
        continue;
      }
      node->partner->address = section_address(h->root.u.def.section) + h->root.u.def.value;
    }
  }
}

void arm_vfp11_patch_section(ofl_descriptor* output, section_record* section, arm_section_info* info,
                             uint8_t* contents) {
  if (contents == nullptr)
    return;
  uint32_t base = section_address(section);
  uint32_t size = section->initial_size != 0 ? section->initial_size : section->byte_size;
  // Words are written only where they lie wholly inside the section.
  auto fits = [&](uint32_t address, uint32_t bytes) {
    // An address below base wraps to a large offset and fails the first test, which also keeps
    // size - offset from wrapping.
    uint32_t offset = address - base;
    return offset <= size && size - offset >= bytes;
  };
  auto put = [&](uint32_t address, uint32_t word) { output->target->data_write_32(word, contents + (address - base)); };
  // An ARM branch holds a signed 24-bit word count, so it reaches from -0x2000000 to just under
  // 0x2000000 bytes.
  auto in_range = [](uint32_t distance) {
    auto d = static_cast<int32_t>(distance);
    return d >= -0x2000000 && d <= 0x1ffffff;
  };
  for (arm_vfp11_erratum* node = info->erratum_list; node != nullptr; node = node->next) {
    arm_vfp11_erratum* partner = node->partner;
    if (node->kind == 0 || node->kind == 1) {
      // The return point a follows the replaced instruction; v is the veneer.
      uint32_t a = node->address, v = partner->address;
      // A branch that cannot reach its veneer (or a veneer that cannot come
      // back) would send the program elsewhere: the instruction stays.
      if (a == unplaced || v == unplaced || !in_range(v - a - 4) || !in_range(a - v - 12)) {
        ofl_current_error_reporter()(ofl_msg("%B: error: VFP11 veneer out of range"), output);
        continue;
      }
      // The ARM program counter reads 8 ahead, so from a - 4 the distance is v - a - 4. With a =
      // 0x8004 and v = 0x9000 that is 0xff8, field 0x3fe; an instruction with condition 0xe
      // becomes 0xea0003fe. Keeping the condition means an instruction that would be skipped does
      // not enter the veneer.
      if (fits(a - 4, 4))
        put(a - 4, (node->value & 0xf0000000) | 0x0a000000 | ((v - a - 4) >> 2 & 0xffffff));
    } else if (node->kind == 2 || node->kind == 3) {
      uint32_t v = node->address, r = partner->address;
      if (v == unplaced || r == unplaced || !in_range(r - v - 12)) {
        ofl_current_error_reporter()(ofl_msg("%B: error: VFP11 veneer out of range"), output);
        // With just the way back failing, the words are still written; the code node fails the
        // same test and keeps its instruction.
        if (v == unplaced)
          continue;
      }
      if (fits(v, 8)) {
        put(v, partner->value);
        // The branch sits at v + 4 and counts from v + 12. For v = 0x9000 and r = 0x8004 the
        // distance is -0x1008, field 0xfffbfe, giving 0xeafffbfe.
        put(v + 4, 0xea000000 | ((r - v - 12) >> 2 & 0xffffff));
      }
    } else {
      OFL_ASSERT(false);
    }
  }
}
