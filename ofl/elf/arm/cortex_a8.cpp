// The Cortex-A8 erratum fix: the scan of a code section's Thumb spans for
// 32-bit branches that the erratum can hit, the stub entries made for them
// when the stub plan settles, the stubs' code, and the rewrite of each such
// branch to its stub as the section is written.
#include "ofl/elf/arm/cortex_a8.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ofl/elf/final_link.h"
#include "ofl/elf/reader.h"
#include "ofl/elf/reloc_cursor.h"
#include "ofl/errors.h"
#include "ofl/support.h"

namespace {

constexpr uint32_t sht_progbits = 1, shf_execinstr = 0x4;

uint32_t section_address(const section_record* s) {
  if (s == nullptr)
    return 0;
  return (s->output_target != nullptr ? s->output_target->run_address : 0) + s->output_place;
}

uint32_t sign_extend(uint32_t value, int bits) {
  uint32_t sign = 1u << (bits - 1);
  return (value ^ sign) - sign;
}

bool same_page(uint32_t a, uint32_t b) { return (a & ~0xfffu) == (b & ~0xfffu); }

// A 32-bit Thumb branch (B.W, BL or BLX: `base`) over the distance d from
// its address + 4 (BLX: from that address rounded down to 4).
uint32_t thumb_branch(uint32_t base, uint32_t d) {
  uint32_t s = d >> 24 & 1;
  return base | (d & 0x3ff000) << 4 | s << 26 | (d >> 1 & 0x7ff) | ((d >> 22 & 1) ^ s ^ 1) << 11 |
         ((d >> 23 & 1) ^ s ^ 1) << 13;
}

bool thumb_reach(uint32_t d) {
  auto v = static_cast<int32_t>(d);
  return v >= -0x1000000 && v <= 0xfffffe;
}

bool thumb2_branch(uint32_t insn, arm_stub_kind* kind) {
  switch (insn & 0xf800d000) {
    case 0xf0009000:
      *kind = stub_cortex_a8_b;
      return true;
    case 0xf000d000:
      *kind = stub_cortex_a8_bl;
      return true;
    case 0xf000c000:
      *kind = stub_cortex_a8_blx;
      return true;
    case 0xf0008000:
      *kind = stub_cortex_a8_cond;
      return (insn & 0x07f00000) != 0x03800000;
    default:
      return false;
  }
}

// The destination of a branch as encoded, from its address b.
uint32_t encoded_destination(uint32_t insn, arm_stub_kind kind, uint32_t b) {
  uint32_t s = insn >> 26 & 1, j1 = insn >> 13 & 1, j2 = insn >> 11 & 1;
  if (kind == stub_cortex_a8_cond) {
    uint32_t offset = s << 20 | j2 << 19 | j1 << 18 | (insn >> 16 & 0x3f) << 12 | (insn & 0x7ff) << 1;
    return b + 4 + sign_extend(offset, 21);
  }
  uint32_t i1 = (j1 ^ s) ^ 1, i2 = (j2 ^ s) ^ 1;
  uint32_t offset = s << 24 | i1 << 23 | i2 << 22 | (insn >> 16 & 0x3ff) << 12 | (insn & 0x7ff) << 1;
  uint32_t from = kind == stub_cortex_a8_blx ? (b + 4) & ~3u : b + 4;
  return from + sign_extend(offset, 25);
}

const arm_a8_branch_reloc* reloc_at(const std::vector<arm_a8_branch_reloc>& relocs, uint32_t place) {
  if (relocs.empty())
    return nullptr;
  const void* found =
      std::bsearch(&place, relocs.data(), relocs.size(), sizeof(arm_a8_branch_reloc), arm_compare_u32_key);
  return static_cast<const arm_a8_branch_reloc*>(found);
}

// Thumb-to-ARM glue made for a symbol takes the branch elsewhere.
bool has_t2a_glue(link_context* link, const char* name) {
  if (name == nullptr)
    return false;
  size_t size = std::strlen(name) + 16;
  auto* glue = static_cast<char*>(ofl_alloc_host(size));
  if (glue == nullptr)
    return false;
  std::snprintf(glue, size, "__%s_from_thumb", name);
  bool found = link_table_lookup(link->table, glue, false, false, true) != nullptr;
  std::free(glue);
  return found;
}

}  // namespace

bool arm_code_contents_read(ofl_descriptor* input, section_record* section, std::vector<uint8_t>* out) {
  uint32_t size = section->byte_size;
  elf_section_info* esd = elf_section_data(section);
  // The size comes from the file: it sizes nothing until the file is known
  // to hold that many bytes. (Not ofl_section_size_fits_file: that weighs
  // the size alone against the whole file, this the header's offset range
  // against the object's own bytes, an archive member's included.)
  if (!(section->attributes & sec_in_memory) && (section->attributes & sec_has_contents) &&
      (esd == nullptr || !elf_reader::range_in_file(input, esd->this_hdr.offset, size))) {
    ofl_set_error(fault_short_file);
    return false;
  }
  out->resize(size);
  return size == 0 || ofl_read_section_bytes(input, section, out->data(), 0, size);
}

int arm_compare_u32_key(const void* a, const void* b) {
  uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

bool arm_cortex_a8_scan(link_context* link, ofl_descriptor* input, section_record* section,
                        const std::vector<arm_a8_branch_reloc>& relocs, std::vector<arm_a8_fix>* fixes) {
  arm_section_info* info = arm_section_info_find(section);
  elf_section_info* esd = elf_section_data(section);
  if (info == nullptr || info->map_count == 0 || esd == nullptr || esd->this_hdr.type != sht_progbits ||
      !(esd->this_hdr.flags & shf_execinstr) || (section->attributes & sec_exclude) ||
      esd->data_kind == section_data_just_symbols || elf_section_is_discarded(section))
    return true;
  std::vector<uint8_t> contents;
  if (!arm_code_contents_read(input, section, &contents))
    return false;
  uint32_t size = section->byte_size;
  std::qsort(info->map, info->map_count, sizeof(arm_mapping_entry), arm_mapping_entry_order);
  auto half = [&](uint32_t at) { return input->target->data_read_u16(contents.data() + at); };
  uint32_t base = section_address(section);
  for (uint32_t m = 0; m < info->map_count; ++m) {
    if (info->map[m].type != 't')
      continue;
    // Spans come from the input's symbols: only the part inside the section
    // is read.
    uint32_t start = info->map[m].address;
    uint32_t end = m + 1 < info->map_count ? info->map[m + 1].address : size;
    if (end > size)
      end = size;
    bool last_wide = false, last_branch = false;
    for (uint32_t at = start; at < end && end - at >= 2;) {
      uint32_t h = half(at);
      bool wide = (h & 0xe000) == 0xe000 && (h & 0x1800) != 0;
      if (!wide || end - at < 4) {
        last_wide = last_branch = false;
        at += 2;
        continue;
      }
      uint32_t insn = h << 16 | half(at + 2);
      arm_stub_kind kind = stub_none;
      bool branch = thumb2_branch(insn, &kind);
      uint32_t b = base + at;
      if (branch && (b & 0xfff) == 0xffe && last_wide && !last_branch) {
        uint32_t destination = encoded_destination(insn, kind, b);
        const char* name = nullptr;
        bool skip = false;
        if (const arm_a8_branch_reloc* r = reloc_at(relocs, b)) {
          // A branch that goes through a long-branch stub (too far, or
          // changing state without BLX) reaches that stub, not the target.
          skip = r->kind != stub_none || has_t2a_glue(link, r->name);
          if (r->type == arm_reloc::thm_call)
            kind = r->branch_type == stt_arm_tfunc ? stub_cortex_a8_bl : stub_cortex_a8_blx;
          destination = r->destination;
          name = r->name;
        }
        if (!skip && same_page(destination, b))
          fixes->push_back({input, section, at, destination - (b + 4), insn, kind, name});
      }
      last_wide = true;
      last_branch = branch;
      at += 4;
    }
  }
  return true;
}

bool arm_cortex_a8_stubs_create(arm_link_table* table, link_context* link, const std::vector<arm_a8_fix>& fixes,
                                section_record* (*stub_section_of)(section_record*, arm_link_table*, link_context*)) {
  for (const arm_a8_fix& fix : fixes) {
    char key[32];
    std::snprintf(key, sizeof key, "%x:%x", fix.section->serial, fix.offset);
    section_record* stub_section = stub_section_of(fix.section, table, link);
    auto* stub = stub_section != nullptr
                     ? reinterpret_cast<arm_stub_entry*>(string_hash_lookup(&table->stub_table, key, true, true))
                     : nullptr;
    if (stub == nullptr) {
      ofl_current_error_reporter()(ofl_msg("%s: cannot create stub entry %s"), fix.input->file_name, key);
      return false;
    }
    stub->stub_section = stub_section;
    stub->stub_offset = 0;
    stub->target_section = fix.section;
    stub->target_value = fix.offset;
    stub->target_addend = fix.target_offset;
    stub->replaced_insn = fix.replaced_insn;
    stub->kind = fix.kind;
    stub->branch_type = stt_arm_tfunc;
    stub->symbol = nullptr;
    arm_stub_template_of(fix.kind, &stub->template_insns, &stub->template_count, &stub->size);
    const char* name = fix.name != nullptr && *fix.name != 0 ? fix.name : "unnamed";
    size_t size = std::strlen(name) + 10;
    auto* text = static_cast<char*>(ofl_pool_alloc(table->stub_descriptor, size));
    if (text != nullptr)
      std::snprintf(text, size, "__%s_veneer", name);
    stub->output_name = text;
  }
  return true;
}

bool arm_cortex_a8_stub_emit(arm_link_table* table, link_context* link, arm_stub_entry* stub, uint32_t room) {
  section_record* s = stub->stub_section;
  ofl_descriptor* d = table->stub_descriptor;
  if (s == nullptr || s->bytes == nullptr || stub->template_insns == nullptr)
    return true;
  // Stubs of the erratum are placed at 4-aligned offsets: a BLX lands on a
  // word, and the conditional form is 10 bytes long.
  uint32_t offset = (s->byte_size + 3) & ~3u;
  OFL_ASSERT(offset <= room && stub->size <= room - offset);
  if (offset > room || stub->size > room - offset)
    return false;
  stub->stub_offset = offset;
  uint32_t b = section_address(stub->target_section) + stub->target_value;
  uint32_t destination = b + 4 + stub->target_addend;
  uint32_t place = section_address(s) + offset;
  uint8_t* p = s->bytes + offset;
  uint32_t at = 0;
  bool first_branch = true;
  for (uint32_t i = 0; i < stub->template_count; ++i) {
    const arm_stub_insn& insn = stub->template_insns[i];
    if (insn.kind == insn_thumb16) {
      // b<cond> over the next branch, with the replaced branch's condition.
      arm_code_half_store(table, d, insn.word | (stub->replaced_insn >> 22 & 0xf) << 8, p + at);
      at += 2;
    } else if (insn.kind == insn_thumb32) {
      // The conditional form's first branch returns after the original one.
      uint32_t to = stub->kind == stub_cortex_a8_cond && first_branch ? b + 4 : destination;
      first_branch = false;
      uint32_t distance = to - (place + at + 4);
      if (!thumb_reach(distance)) {
        if (link->callbacks.on_reloc_overflow != nullptr)
          link->callbacks.on_reloc_overflow(link, nullptr, stub->output_name, "R_ARM_THM_JUMP24", 0, d, s, offset + at);
        return false;
      }
      uint32_t word = thumb_branch(0xf0009000, distance);
      arm_code_half_store(table, d, word >> 16, p + at);
      arm_code_half_store(table, d, word & 0xffff, p + at + 2);
      at += 4;
    } else if (insn.kind == insn_arm) {
      uint32_t distance = (destination & ~3u) - (place + at + 8);
      auto v = static_cast<int32_t>(distance);
      if (v < -0x2000000 || v > 0x1fffffc) {
        if (link->callbacks.on_reloc_overflow != nullptr)
          link->callbacks.on_reloc_overflow(link, nullptr, stub->output_name, "R_ARM_JUMP24", 0, d, s, offset + at);
        return false;
      }
      arm_code_word_store(table, d, insn.word | (distance >> 2 & 0xffffff), p + at);
      at += 4;
    } else {
      OFL_ASSERT(false);
      return false;
    }
  }
  s->byte_size = offset + at;
  return true;
}

bool arm_cortex_a8_branch_to_stub(string_hash_entry* entry, void* argument) {
  auto* stub = reinterpret_cast<arm_stub_entry*>(entry);
  auto* job = static_cast<arm_a8_rewrite*>(argument);
  if (stub->kind < stub_cortex_a8_cond || stub->kind > stub_cortex_a8_blx || stub->target_section != job->section)
    return true;
  section_record* section = job->section;
  ofl_descriptor* input = section->owner_file;
  uint32_t b = section_address(section) + stub->target_value;
  if (stub->kind == stub_cortex_a8_blx)
    b &= ~3u;
  uint32_t s = section_address(stub->stub_section) + stub->stub_offset;
  if (same_page(s, b)) {
    ofl_current_error_reporter()(ofl_msg("%B: error: Cortex-A8 erratum stub is allocated in unsafe location"), input);
    return false;
  }
  uint32_t d = s - 4 - b;
  if (!thumb_reach(d)) {
    ofl_current_error_reporter()(ofl_msg("%B: error: Cortex-A8 erratum stub out of range (input file too large)"),
                                 input);
    return false;
  }
  // BLX's J1 and J2 bits come from the distance like the others' (a base
  // with them set would keep them set).
  uint32_t base = stub->kind == stub_cortex_a8_bl    ? 0xf000d000
                  : stub->kind == stub_cortex_a8_blx ? 0xf000c000
                                                     : 0xf0009000;
  uint32_t word = thumb_branch(base, d);
  // The branch is written only where it lies wholly inside the section.
  uint32_t size = section->initial_size != 0 ? section->initial_size : section->byte_size;
  if (job->contents == nullptr || stub->target_value > size || size - stub->target_value < 4)
    return true;
  uint8_t* p = job->contents + stub->target_value;
  job->output->target->data_write_16(word >> 16, p);
  job->output->target->data_write_16(word & 0xffff, p + 2);
  return true;
}
