// Long-branch stubs: the catalogue of stub templates, the grouping of code
// input sections, the choice of a stub for each branch that cannot reach its
// target directly (too far, or in the other instruction set without BLX),
// the planning loop that repeats until the layout settles, and the writing of
// the stubs with their names and mapping symbols.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "ofl/elf/arm/armlink.h"
#include "ofl/elf/arm/cortex_a8.h"
#include "ofl/errors.h"
#include "ofl/support.h"

namespace {

using namespace arm_reloc;

constexpr int aeabi = 0;
constexpr int tag_cpu_arch = 6, tag_cpu_arch_profile = 7;
constexpr uint8_t stt_section = 3;
// Used when the caller passes a group size of 1 or -1. It is 24,306 bytes less than 0x400002, the
// shorter of the two forward Thumb reaches that stub_kind_for tests.
constexpr int32_t default_group_size = 0x3fa110;  // 4,170,000 bytes

// The builders fill in the word, its kind, the relocation type and the addend. A relocation type
// of 0 means none: emit_one applies a relocation only where the type is nonzero.
constexpr arm_stub_insn t16(uint32_t w) { return {w, insn_thumb16, 0, 0}; }
constexpr arm_stub_insn a32(uint32_t w) { return {w, insn_arm, 0, 0}; }
constexpr arm_stub_insn a32r(uint32_t w, uint32_t type, int32_t addend) { return {w, insn_arm, type, addend}; }
constexpr arm_stub_insn data(uint32_t type, int32_t addend) { return {0, insn_data, type, addend}; }
constexpr arm_stub_insn t32r(uint32_t w, uint32_t type, int32_t addend) { return {w, insn_thumb32, type, addend}; }

// An ARM instruction reads pc as its own address plus 8, so this load at offset 0 with an offset
// of -4 takes its word from 0 + 8 - 4 = 4, the data entry right behind it.
constexpr arm_stub_insn ldr_pc_abs[] = {a32(0xe51ff004), data(abs32, 0)};
constexpr arm_stub_insn arm_bx_ip_abs[] = {a32(0xe59fc000), a32(0xe12fff1c), data(abs32, 0)};
// Uses r0 to carry the address into ip and restores it before the jump, so the code at the target
// finds r0 and the stack as the branch left them. The load at offset 2 reads pc as 6 rounded down
// to 4, plus 8, which is 12; the closing no-op pads the code to those 12 bytes.
constexpr arm_stub_insn thumb_only_abs[] = {t16(0xb401), t16(0x4802), t16(0x4684),   t16(0xbc01),
                                            t16(0x4760), t16(0xbf00), data(abs32, 0)};
// The Thumb entry is a bx pc: at offset 0 it reads pc as 4 and goes on there in ARM state, over
// the no-op at offset 2. This works only if the stub starts on a word boundary.
constexpr arm_stub_insn thumb_arm_bx_ip_abs[] = {t16(0x4778), t16(0x46c0), a32(0xe59fc000), a32(0xe12fff1c),
                                                 data(abs32, 0)};
constexpr arm_stub_insn thumb_arm_ldr_pc_abs[] = {t16(0x4778), t16(0x46c0), a32(0xe51ff004), data(abs32, 0)};
// The ARM branch counts from pc, 8 bytes past itself, and the addend of -8 takes that out again.
constexpr arm_stub_insn thumb_arm_branch[] = {t16(0x4778), t16(0x46c0), a32r(0xea000000, jump24, -8)};
// The word lies at offset 8 and holds target - (stub + 8) - 4. The add at offset 4 reads pc as
// stub + 12, so the sum is exactly the target. Moving an instruction here means working out the
// addend again.
constexpr arm_stub_insn add_pc_rel[] = {a32(0xe59fc000), a32(0xe08ff00c), data(rel32, -4)};
// Here the add at offset 4 reads pc as stub + 12, which is also where the data word lies, so the
// addend is 0.
constexpr arm_stub_insn arm_add_bx_rel[] = {a32(0xe59fc004), a32(0xe08fc00c), a32(0xe12fff1c), data(rel32, 0)};
constexpr arm_stub_insn thumb_arm_add_bx_rel[] = {t16(0x4778),     t16(0x46c0),     a32(0xe59fc004),
                                                  a32(0xe08fc00c), a32(0xe12fff1c), data(rel32, 0)};
constexpr arm_stub_insn thumb_arm_add_pc_rel[] = {t16(0x4778), t16(0x46c0), a32(0xe59fc000), a32(0xe08cf00f),
                                                  data(rel32, -4)};
// The mov at offset 4 copies pc, read as stub + 8, while the data word lies at stub + 12. The
// addend of 4 makes up the difference: target - 12 + 4 + 8 gives the target.
constexpr arm_stub_insn thumb_only_rel[] = {t16(0xb401), t16(0x4802), t16(0x46fc),   t16(0x4484),
                                            t16(0xbc01), t16(0x4760), data(rel32, 4)};
// Cortex-A8 stubs: b<cond> over a branch back after the original one, then
// the branch to the target; or just the branch (B.W, BL's target in Thumb,
// BLX's in ARM).
constexpr arm_stub_insn a8_cond[] = {{0xd001, insn_thumb16, 0, 1},
                                     t32r(0xf000b800, thm_jump24, -4),
                                     t32r(0xf000b800, thm_jump24, -4)};
constexpr arm_stub_insn a8_branch[] = {t32r(0xf000b800, thm_jump24, -4)};
constexpr arm_stub_insn a8_blx[] = {a32r(0xea000000, jump24, -8)};

struct stub_template {
  const arm_stub_insn* insns;
  uint32_t count;
};

// Takes the length from the array type, so a template that gains or loses an entry needs no count
// changed by hand.
template <size_t n>
constexpr stub_template of(const arm_stub_insn (&insns)[n]) {
  return {insns, static_cast<uint32_t>(n)};
}

// arm_stub_template_of indexes this table with the stub kind, so the rows must stay in the order
// of the enumerators. The empty first row belongs to stub_none, and two kinds may share one
// template.
constexpr stub_template catalogue[] = {
    {nullptr, 0},
    of(ldr_pc_abs),
    of(arm_bx_ip_abs),
    of(thumb_only_abs),
    of(thumb_arm_bx_ip_abs),
    of(thumb_arm_ldr_pc_abs),
    of(thumb_arm_branch),
    of(add_pc_rel),
    of(arm_add_bx_rel),
    of(thumb_arm_add_bx_rel),
    of(arm_add_bx_rel),
    of(thumb_arm_add_pc_rel),
    of(thumb_only_rel),
    of(a8_cond),
    of(a8_branch),
    of(a8_branch),
    of(a8_blx),
};
constexpr int catalogue_kinds = sizeof catalogue / sizeof catalogue[0];

uint32_t insn_bytes(arm_insn_kind kind) { return kind == insn_thumb16 ? 2 : 4; }

// Gives the address in the current layout, which changes when the planning loop lays the output
// out again; do not keep it from one round to the next. A null section counts as address 0.
uint32_t section_address(const section_record* s) {
  if (s == nullptr)
    return 0;
  return (s->output_target != nullptr ? s->output_target->run_address : 0) + s->output_place;
}


// Whether a stub's symbol marks Thumb code (bit 0 of its value). The
// Cortex-A8 stubs other than BLX's are Thumb code too.
bool starts_thumb(arm_stub_kind kind) {
  return kind == stub_thumb_only_abs || kind == stub_thumb_arm_ldr_pc_abs || kind == stub_thumb_arm_branch ||
         kind == stub_thumb_arm_add_pc_rel || kind == stub_thumb_only_rel || kind == stub_cortex_a8_cond ||
         kind == stub_cortex_a8_b || kind == stub_cortex_a8_bl;
}

// The group table is indexed by section serial and sized from the inputs present at
// elf32_arm_stub_groups_init. A section with a higher serial has no slot, and the test keeps it
// from reading past the end.
section_record* group_link_section(arm_link_table* table, const section_record* s) {
  if (table->stub_groups == nullptr || s->serial > table->top_section_id)
    return nullptr;
  return table->stub_groups[s->serial].link_section;
}

// The stub name: "%08x_%s+%x" for global targets, "%08x_%x:%x+%x" for local.
char* stub_name(const section_record* id_section, const arm_link_symbol* h, const elf_internal_rela* rel,
                const section_record* sym_section) {
  char buffer[64];
  const char* name = h != nullptr ? h->elf.root.header.key : nullptr;
  size_t size;
  if (h != nullptr) {
    // The fixed part of a global name takes at most 8 + 1 + 1 + 8 = 18 characters and a
    // terminator, so 32 is enough. The local form needs at most 34 bytes of its 64.
    size = std::strlen(name) + 32;
  } else {
    size = sizeof buffer;
  }
  // The text belongs to the caller, who releases it with std::free. It starts with the serial of
  // the group's link section, not of the branching section, so branches from one group to the same
  // symbol and addend share a stub, while a different addend makes a different name.
  auto* text = static_cast<char*>(ofl_alloc_host(size));
  if (text == nullptr)
    return nullptr;
  if (h != nullptr)
    std::snprintf(text, size, "%08x_%s+%x", id_section->serial, name, static_cast<uint32_t>(rel->addend));
  else
    std::snprintf(text, size, "%08x_%x:%x+%x", id_section->serial, sym_section != nullptr ? sym_section->serial : 0,
                  rel->info >> 8, static_cast<uint32_t>(rel->addend));
  return text;
}

}  // namespace

// Refuses stub_none and kinds beyond the table, leaving the three results untouched. The size is
// the plain sum of the entries, without the rounding that the planning code adds:
// thumb_arm_bx_ip_abs gives 2 + 2 + 4 + 4 + 4 = 16 bytes.
bool arm_stub_template_of(arm_stub_kind kind, const arm_stub_insn** insns, uint32_t* count, uint32_t* size) {
  if (kind <= stub_none || kind >= catalogue_kinds)
    return false;
  *insns = catalogue[kind].insns;
  *count = catalogue[kind].count;
  uint32_t total = 0;
  for (uint32_t i = 0; i < *count; ++i) total += insn_bytes((*insns)[i].kind);
  *size = total;
  return true;
}

// Finds the stub that plan_pass made for a branch by building the same name from the same parts,
// so a local target must come with the same symbol section as in planning. Null means that no stub
// is on record, that the section is not code or has no group, or that memory ran out.
arm_stub_entry* arm_stub_entry_lookup(section_record* section, arm_link_symbol* h, const elf_internal_rela* rel,
                                      section_record* sym_section, arm_link_table* table) {
  if (!(section->attributes & sec_code) || table->stub_table.entry_count == 0)
    return nullptr;
  section_record* id = group_link_section(table, section);
  if (id == nullptr)
    return nullptr;
  if (h != nullptr && h->stub_cache != nullptr && h->stub_cache->id_section == id)
    return h->stub_cache;
  char* name = stub_name(id, h, rel, sym_section);
  if (name == nullptr)
    return nullptr;
  auto* stub = reinterpret_cast<arm_stub_entry*>(string_hash_lookup(&table->stub_table, name, false, false));
  std::free(name);
  if (h != nullptr && stub != nullptr)
    h->stub_cache = stub;
  return stub;
}

// First step of stub planning: elf32_arm_stub_group_add_section and elf32_arm_stubs_plan both
// depend on the tables made here. Returns 0 when the link has no ARM table, -1 when memory runs
// out and 1 on success. Tables from an earlier call are released first.
int elf32_arm_stub_groups_init(ofl_descriptor* output, link_context* link) {
  arm_link_table* table = arm_link_table_of(link);
  if (table == nullptr)
    return 0;
  uint32_t top_id = 0;
  for (ofl_descriptor* in = link->first_input; in != nullptr; in = in->next_link_input)
    for (section_record* s = in->first_section; s != nullptr; s = s->next_section)
      if (s->serial > top_id)
        top_id = s->serial;
  std::free(table->stub_groups);
  // One slot more than the highest serial, because serials index the array directly; the sum is
  // done in 64 bits so that it cannot wrap to zero.
  table->stub_groups =
      static_cast<arm_stub_group*>(ofl_alloc_host_zeroed((uint64_t{top_id} + 1) * sizeof(arm_stub_group)));
  if (table->stub_groups == nullptr)
    return -1;
  table->top_section_id = top_id;
  uint32_t top_index = output->num_sections;
  std::free(table->input_lists);
  table->input_lists =
      static_cast<section_record**>(ofl_alloc_host_zeroed((uint64_t{top_index} + 1) * sizeof(section_record*)));
  if (table->input_lists == nullptr)
    return -1;
  table->top_output_index = top_index;
  // Output sections without code keep the "no code" mark (the list head
  // points at the table itself) and take no inputs.
  auto* no_code = reinterpret_cast<section_record*>(table);
  for (uint32_t i = 0; i <= top_index; ++i) table->input_lists[i] = no_code;
  for (section_record* s = output->first_section; s != nullptr; s = s->next_section)
    if ((s->attributes & sec_code) && s->ordinal <= top_index)
      table->input_lists[s->ordinal] = nullptr;
  return 1;
}

// Puts the section at the head of its output section's list, so the list runs backwards: adding A,
// B, C leaves C, B, A. group_sections turns it round and measures distances on the result, so
// sections must be added in ascending output order, and each one only once.
void elf32_arm_stub_group_add_section(link_context* link, section_record* section) {
  arm_link_table* table = arm_link_table_of(link);
  if (table == nullptr || table->input_lists == nullptr || !(section->attributes & sec_code))
    return;
  section_record* out = section->output_target;
  if (out == nullptr || out == &ofl_abs_section || out->ordinal > table->top_output_index ||
      section->serial > table->top_section_id)
    return;
  section_record*& head = table->input_lists[out->ordinal];
  if (head == reinterpret_cast<section_record*>(table))
    return;
  // The group entry's stub-section slot holds the previous head while the
  // list is built.
  table->stub_groups[section->serial].stub_section = head;
  head = section;
}

namespace {

// Groups each output section's code inputs into runs shorter than the group
// size; each member records the run's last section as its link section.
void group_sections(arm_link_table* table, uint32_t group_size, bool stubs_before) {
  // The same mark that elf32_arm_stub_groups_init sets. It must be tested before the list is
  // followed, since it is not a section at all.
  auto* no_code = reinterpret_cast<section_record*>(table);
  for (uint32_t i = 0; i <= table->top_output_index; ++i) {
    section_record* head = table->input_lists[i];
    if (head == no_code || head == nullptr)
      continue;
    // Reverse into address order; the links go through the stub-section slot.
    section_record* ordered = nullptr;
    while (head != nullptr) {
      section_record* next = table->stub_groups[head->serial].stub_section;
      table->stub_groups[head->serial].stub_section = ordered;
      ordered = head;
      head = next;
    }
    section_record* first = ordered;
    while (first != nullptr) {
      // The first section joins its run without a size test, so one larger than the group size
      // still gets a group, and the loop moves on by at least one section each time.
      section_record* last = first;
      section_record* next = table->stub_groups[first->serial].stub_section;
      while (next != nullptr && next->output_place + next->byte_size - first->output_place < group_size) {
        last = next;
        next = table->stub_groups[next->serial].stub_section;
      }
      section_record* s = first;
      while (s != next) {
        // The successor is read before the slot is cleared. Clearing matters: stub_section_for
        // takes a null slot to mean that no stub section exists yet, and a leftover list link
        // would pass for one.
        section_record* after = table->stub_groups[s->serial].stub_section;
        table->stub_groups[s->serial].link_section = last;
        table->stub_groups[s->serial].stub_section = nullptr;
        s = after;
      }
      // Without stubs_before, sections behind the link section may share its stubs too, as long as
      // they end within the group size of its end. With a size of 0x1000 and sections of 0x600
      // bytes from address 0, the first two form the run and end at 0xc00; the third and fourth
      // end at 0x1200 and 0x1800 and join, while the fifth ends at 0x1e00 and starts a new group.
      if (!stubs_before) {
        uint32_t end = last->output_place + last->byte_size;
        while (next != nullptr && next->output_place + next->byte_size - end < group_size) {
          section_record* after = table->stub_groups[next->serial].stub_section;
          table->stub_groups[next->serial].link_section = last;
          table->stub_groups[next->serial].stub_section = nullptr;
          next = after;
        }
      }
      first = next;
    }
    // The list has been used up by now, its links being the slots just cleared. The group
    // membership lives on in link_section.
    table->input_lists[i] = nullptr;
  }
}

// Creates a group's stub section when the first stub needs it and keeps it in the link section's
// slot. Other members copy the pointer from there, so one group never gets two. Null means that
// the section has no group or that the creation failed.
section_record* stub_section_for(section_record* section, arm_link_table* table, link_context* link) {
  section_record* link_section = group_link_section(table, section);
  if (link_section == nullptr)
    return nullptr;
  arm_stub_group& group = table->stub_groups[link_section->serial];
  if (group.stub_section == nullptr) {
    // Six more bytes hold ".stub" and the terminator. The planning and emitting code later
    // recognises stub sections by that text in their names, so the suffix must stay in step with
    // those searches.
    size_t size = std::strlen(link_section->section_name) + 6;
    auto* name = static_cast<char*>(ofl_pool_alloc(table->stub_descriptor, size));
    if (name == nullptr)
      return nullptr;
    std::snprintf(name, size, "%s.stub", link_section->section_name);
    group.stub_section = table->add_stub_section(name, link_section, link);
  }
  table->stub_groups[section->serial].stub_section = group.stub_section;
  return group.stub_section;
}

// The stub a branch needs, from its type, target and distance.
arm_stub_kind stub_kind_for(ofl_descriptor* input, ofl_descriptor* output, link_context* link, arm_link_table* table,
                            uint32_t type, uint32_t place, uint32_t destination, uint8_t branch_type,
                            const arm_link_symbol* h, section_record* target_section, const char* name) {
  // Both attributes come from the output and not from the input that holds the branch, so every
  // branch in the link is judged by the same instruction set.
  uint32_t arch = elf_attribute_int_value(output, aeabi, tag_cpu_arch);
  uint32_t profile = elf_attribute_int_value(output, aeabi, tag_cpu_arch_profile);
  bool thumb2 = arch == 8 || arch >= 10;
  bool thumb_only = (arch == 10 || arch == 13) && profile == 'M';
  bool pic = link_has(link, link_shared) || table->pic_veneer;
  bool use_blx = table->use_blx;
  bool thumb_target = branch_type == stt_arm_tfunc;
  bool has_plt = h != nullptr && table->plt_sec != nullptr && h->elf.plt_use != -1;
  // Unsigned on purpose: a backward distance wraps, and adding the backward reach below turns each
  // two-sided range test into one comparison.
  uint32_t d = destination - place;
  // Only reports; the choice of the stub goes on as before. A target without an ELF input behind
  // it, or in a file that the linker made, is passed over in silence.
  auto warn = [&](const char* what) {
    ofl_descriptor* target_input = target_section != nullptr ? target_section->owner_file : nullptr;
    if (target_input == nullptr || !elf_is_elf_descriptor(target_input) || target_input->private_data == nullptr)
      return;
    uint32_t flags = elf_data(target_input)->header.flags;
    if ((flags >> 24) < 4 && !(flags & 0x4) && !(target_input->file_flags & file_linker_created))
      ofl_current_error_reporter()(what, target_input, input, name != nullptr ? name : "");
  };
  if (type == thm_call || type == thm_jump24) {
    // The distance may run from -0xfffffc to 0x1000002 with Thumb-2 and from -0x3ffffc to 0x400002
    // without. In the second case a distance of -4 becomes 0x3ffff8 and passes, while 0x400004
    // becomes 0x800000 and fails.
    bool in_range = thumb2 ? d + 0xfffffcu <= 0x1fffffeu : d + 0x3ffffcu <= 0x7ffffeu;
    bool is_call = type == thm_call;
    if (in_range) {
      if (thumb_target)
        return stub_none;
      // A call can be turned into BLX and change state by itself. A Thumb jump has no such form,
      // so a jump to ARM code goes on to a stub even when the target is near.
      if (is_call && use_blx)
        return stub_none;
      if (has_plt)
        return stub_none;
    } else if (thumb_target) {
      if (thumb_only)
        return pic ? stub_thumb_only_rel : stub_thumb_only_abs;
      // BLX can enter a stub that starts in ARM code, so a call gets the shorter ARM templates. A
      // jump stays in Thumb state and needs a template that opens with the bx pc step.
      if (is_call && use_blx)
        return pic ? stub_arm_add_bx_rel : stub_ldr_pc_abs;
      return pic ? stub_thumb_arm_add_bx_rel : stub_thumb_arm_bx_ip_abs;
    }
    warn(ofl_msg("%B(%s): warning: interworking not enabled.\n  first occurrence: %B: Thumb call to ARM"));
    if (!pic) {
      if (is_call && use_blx)
        return stub_ldr_pc_abs;
      // The distance is that of the original branch, not of the stub. The ARM branch inside the
      // stub reaches about eight times as far as this limit, which leaves room for the gap between
      // the two.
      return d + 0x3ffffcu <= 0x7ffffeu ? stub_thumb_arm_branch : stub_thumb_arm_ldr_pc_abs;
    }
    return is_call && use_blx ? stub_add_pc_rel : stub_thumb_arm_add_pc_rel;
  }
  if (type == call || type == jump24 || type == plt32) {
    // The architectural reach of B and BL: S - P within -0x1fffff8 .. 0x2000004.
    bool in_range = d + 0x1fffff8u <= 0x3fffffcu;
    if (thumb_target) {
      warn(ofl_msg("%B(%s): warning: interworking not enabled.\n  first occurrence: %B: ARM call to Thumb"));
      // Only a plain call qualifies, because BLX always links; a jump24 or plt32 branch to Thumb
      // code takes a stub at any distance.
      if (in_range && type == call && use_blx)
        return stub_none;
      // Loading pc from memory changes to Thumb state only on processors that also have BLX.
      // Without it the address has to go through ip and a bx.
      if (!pic)
        return use_blx ? stub_ldr_pc_abs : stub_arm_bx_ip_abs;
      return use_blx ? stub_arm_add_bx_rel : stub_arm_add_bx_rel_v4;
    }
    if (in_range)
      return stub_none;
    return pic ? stub_add_pc_rel : stub_ldr_pc_abs;
  }
  // The other types that plan_pass lets through, thm_xpc22 and thm_jump19, end here: they get no
  // long-branch stub but are still collected for the Cortex-A8 scan.
  return stub_none;
}

const char* stub_output_name(ofl_descriptor* descriptor, arm_stub_kind kind, uint32_t type, uint8_t branch_type,
                             const char* name) {
  const char* format;
  // A Thumb call to ARM code foo gives "__foo_from_thumb", and an ARM call to Thumb code gives
  // "__foo_from_arm". A stub that only adds reach, without a change of state, gives
  // "__foo_veneer".
  bool thumb_branch = type == thm_call || type == thm_jump24 || type == thm_jump19;
  if (thumb_branch && branch_type != stt_arm_tfunc)
    format = "__%s_from_thumb";
  else if (!thumb_branch && branch_type == stt_arm_tfunc && (type == call || type == jump24 || type == plt32))
    format = "__%s_from_arm";
  else
    format = "__%s_veneer";
  (void)kind;
  if (name == nullptr || *name == 0)
    name = "unnamed";
  size_t size = std::strlen(format) + std::strlen(name) + 1;
  auto* text = static_cast<char*>(ofl_pool_alloc(descriptor, size));
  if (text != nullptr)
    std::snprintf(text, size, format, name);
  return text;
}

// One pass over the inputs; answers -1 on failure, else whether a stub was
// added. With `a8_fixes`, also collects the branches that need a Cortex-A8
// stub.
int plan_pass(ofl_descriptor* output, link_context* link, arm_link_table* table, std::vector<arm_a8_fix>* a8_fixes) {
  bool changed = false;
  for (ofl_descriptor* in = link->first_input; in != nullptr; in = in->next_link_input) {
    if (!elf_is_elf_descriptor(in) || in->private_data == nullptr || elf_data(in)->object_id != elf_object_id_arm)
      continue;
    elf_file_data* data = elf_data(in);
    elf_section_header* symtab = &data->symtab_hdr;
    uint32_t total = symtab->entsize != 0 ? symtab->size / symtab->entsize : 0;
    // The header's info field is the index of the first symbol that is not local. It is capped at
    // the total, so that a larger value cannot make the local range run past the table.
    uint32_t locals = symtab->info < total ? symtab->info : total;
    elf_internal_symbol* local_symbols = nullptr;
    // The local symbols are read when the first branch to one turns up, and at most once per
    // input. From then on, every way out of this function has to free them.
    bool locals_read = false;
    for (section_record* s = in->first_section; s != nullptr; s = s->next_section) {
      if (!(s->attributes & sec_code) || s->output_target == nullptr || s->output_target == &ofl_abs_section)
        continue;
      std::vector<arm_a8_branch_reloc> a8_relocs;
      bool has_relocs = (s->attributes & sec_relocs) && s->reloc_total != 0;
      elf_internal_rela* relocs = has_relocs ? arm_input_relocs(in, s) : nullptr;
      if (has_relocs && relocs == nullptr) {
        std::free(local_symbols);
        return -1;
      }
      for (uint32_t i = 0; has_relocs && i < s->reloc_total; ++i) {
        const elf_internal_rela& rel = relocs[i];
        uint32_t type = rel.info & 0xff;
        if (type != thm_call && type != plt32 && type != call && type != jump24 && type != thm_jump24 &&
            type != thm_xpc22 && type != thm_jump19)
          continue;
        uint32_t index = rel.info >> 8;
        if (index >= total)
          continue;
        uint32_t destination;
        uint8_t branch_type;
        arm_link_symbol* h = nullptr;
        section_record* target_section = nullptr;
        uint32_t target_value;
        const char* name = nullptr;
        if (index < locals) {
          if (!locals_read) {
            local_symbols = ofl_elf_get_elf_syms(in, symtab, locals, 0, nullptr, nullptr, nullptr);
            locals_read = true;
          }
          if (local_symbols == nullptr)
            continue;
          const elf_internal_symbol& sym = local_symbols[index];
          if (sym.shndx == 0 || sym.shndx >= data->section_header_count || data->section_headers == nullptr ||
              data->section_headers[sym.shndx] == nullptr)
            continue;
          target_section = data->section_headers[sym.shndx]->section;
          if (target_section == nullptr)
            continue;
          branch_type = sym.info & 0xf;
          // Branches to a section symbol keep their place in the section.
          if (branch_type == stt_section)
            continue;
          // The branch's addend is folded into the target value here, and emit_one uses that value
          // as the destination. The addend field of the template corrects only for the position of
          // pc.
          target_value = sym.value + static_cast<uint32_t>(rel.addend);
          destination = section_address(target_section) + target_value;
          name = elf_symbol_name_of(in, symtab, &sym, target_section);
        } else {
          if (data->symbol_links == nullptr)
            continue;
          h = reinterpret_cast<arm_link_symbol*>(arm_follow_links(data->symbol_links[index - locals]));
          if (h == nullptr)
            continue;
          name = h->elf.root.header.key;
          branch_type = h->elf.elf_type;
          // A symbol with a PLT entry is reached through that entry, whatever its own definition.
          // The addend is left out, and type 0 makes stub_kind_for treat the entry as ARM code.
          if (table->plt_sec != nullptr && h->elf.plt_use != -1) {
            target_section = table->plt_sec;
            target_value = static_cast<uint32_t>(h->elf.plt_use);
            branch_type = 0;
          } else if (h->elf.root.state == ls_defined || h->elf.root.state == ls_def_weak) {
            target_section = h->elf.root.u.def.section;
            target_value = h->elf.root.u.def.value + static_cast<uint32_t>(rel.addend);
          } else if (h->elf.root.state == ls_undefined || h->elf.root.state == ls_undef_weak) {
            continue;
          } else {
            std::free(local_symbols);
            ofl_set_error(fault_bad_argument);
            return -1;
          }
          destination = section_address(target_section) + target_value;
        }
        uint32_t place = section_address(s) + rel.offset;
        arm_stub_kind kind =
            stub_kind_for(in, output, link, table, type, place, destination, branch_type, h, target_section, name);
        // Picks 4-byte Thumb branches that lie across a 4 KiB page boundary: one at 0x8ffe has its
        // first half at the end of one page and its second half at 0x9000. This comes before the
        // stub_none test, since a branch that reaches its target still has to be looked at.
        if (a8_fixes != nullptr && (place & 0xfff) == 0xffe &&
            (type == thm_jump19 || type == thm_jump24 || type == thm_xpc22 || type == thm_call))
          a8_relocs.push_back({place, destination, type, branch_type, name, kind});
        if (kind == stub_none)
          continue;
        section_record* id = group_link_section(table, s);
        if (id == nullptr)
          continue;
        char* key = stub_name(id, h, &rel, target_section);
        if (key == nullptr) {
          std::free(local_symbols);
          return -1;
        }
        auto* stub = reinterpret_cast<arm_stub_entry*>(string_hash_lookup(&table->stub_table, key, false, false));
        // A later round, or another branch of the same group, finds the stub already there. Only
        // the target value is refreshed, and the round does not count as changed, which is what
        // lets the planning loop come to an end.
        if (stub != nullptr) {
          stub->target_value = target_value;
          std::free(key);
          continue;
        }
        section_record* stub_section = stub_section_for(s, table, link);
        stub = stub_section != nullptr
                   ? reinterpret_cast<arm_stub_entry*>(string_hash_lookup(&table->stub_table, key, true, true))
                   : nullptr;
        if (stub == nullptr) {
          ofl_current_error_reporter()(ofl_msg("%s: cannot create stub entry %s"), in->file_name, key);
          std::free(key);
          std::free(local_symbols);
          return -1;
        }
        std::free(key);
        stub->stub_section = stub_section;
        stub->stub_offset = 0;
        stub->symbol = h;
        stub->kind = kind;
        // Records the group's link section rather than the section of the branch;
        // arm_stub_entry_lookup compares this field before it trusts a symbol's cached stub.
        stub->id_section = id;
        stub->branch_type = branch_type;
        stub->target_value = target_value;
        stub->target_section = target_section;
        stub->output_name = stub_output_name(table->stub_descriptor, kind, type, branch_type, name);
        changed = true;
      }
      if (a8_fixes != nullptr) {
        if (!a8_relocs.empty())
          std::qsort(a8_relocs.data(), a8_relocs.size(), sizeof(arm_a8_branch_reloc), arm_compare_u32_key);
        // Called for sections without relocations as well, then with an empty list. The empty
        // check above keeps qsort from being handed the null pointer that an empty vector may
        // return.
        if (!arm_cortex_a8_scan(link, in, s, a8_relocs, a8_fixes)) {
          std::free(local_symbols);
          return -1;
        }
      }
    }
    std::free(local_symbols);
  }
  return changed ? 1 : 0;
}

// Adds the stub to its section's total, so the totals must be zero before the walk. Rounding each
// size up to 8 counts a 12-byte stub as 16; emit_one packs stubs by their plain size and therefore
// never needs more room than is counted here.
bool measure_stub(string_hash_entry* entry, void*) {
  auto* stub = reinterpret_cast<arm_stub_entry*>(entry);
  uint32_t size = 0;
  if (!arm_stub_template_of(stub->kind, &stub->template_insns, &stub->template_count, &size)) {
    OFL_ASSERT(false);
    return true;
  }
  stub->size = size;
  section_record* s = stub->stub_section;
  s->byte_size += (size + 7) & ~7u;
  return true;
}

// Whether a round found a Cortex-A8 fix that the round before did not have
// (a hashed look-up: an input can hold a branch on every page end).
bool new_a8_fix(const std::vector<arm_a8_fix>& now, const std::vector<arm_a8_fix>& before) {
  // Section serial and offset make one key: serial 5 with offset 0xffe becomes 0x500000ffe. The
  // kind of the fix is not part of it, so a fix that only changes its kind is not new.
  auto key = [](const arm_a8_fix& f) { return uint64_t{f.section->serial} << 32 | f.offset; };
  std::unordered_set<uint64_t> known;
  for (const arm_a8_fix& g : before) known.insert(key(g));
  for (const arm_a8_fix& f : now)
    if (known.count(key(f)) == 0)
      return true;
  return false;
}

}  // namespace

// Plans in rounds: plan_pass adds the missing stubs, the stub sections are measured, and relayout
// moves the code, which may put more branches out of reach. Needs the tables from
// elf32_arm_stub_groups_init and the sections added to them; without the tables, the stub
// descriptor or either callback it returns false.
bool elf32_arm_stubs_plan(ofl_descriptor* output, ofl_descriptor* stub_descriptor, link_context* link,
                          int32_t group_size, arm_add_stub_section_fn add_stub_section, arm_relayout_fn relayout) {
  arm_link_table* table = arm_link_table_of(link);
  if (table == nullptr || table->stub_groups == nullptr || stub_descriptor == nullptr || add_stub_section == nullptr ||
      relayout == nullptr)
    return false;
  bool stubs_before = group_size < 0 || table->cortex_a8_fix > 0;
  // A negative size is negated as unsigned, which is defined even for the smallest int32_t. The
  // sign only sets stubs_before: -0x1000 gives groups of 0x1000 bytes. A size of 0 lets no second
  // section into a run.
  uint32_t size = group_size < 0 ? 0u - static_cast<uint32_t>(group_size) : static_cast<uint32_t>(group_size);
  if (size == 1)
    size = default_group_size;
  table->stub_descriptor = stub_descriptor;
  table->add_stub_section = add_stub_section;
  table->relayout = relayout;
  stub_descriptor->target->set_architecture(stub_descriptor, ofl_arch_family_of(output), ofl_arch_machine_of(output));
  // Done once, with the addresses of the layout before any stubs. The rounds below move sections
  // but leave the groups as they are, so the names of existing stubs stay valid.
  group_sections(table, size, stubs_before);
  bool a8 = table->cortex_a8_fix != 0;
  std::vector<arm_a8_fix> fixes, previous;
  for (int round = 0; round < 64; ++round) {
    fixes.clear();
    int answer = plan_pass(output, link, table, a8 ? &fixes : nullptr);
    if (answer < 0)
      return false;
    // Settled means that no stub was added and that the Cortex-A8 fixes match those of the last
    // round in number and place. A link that needs neither ends in the first round without a
    // relayout. The Cortex-A8 entries are created only now, when the branch positions have stopped
    // moving.
    if (answer == 0 && fixes.size() == previous.size() && !new_a8_fix(fixes, previous))
      return !a8 || arm_cortex_a8_stubs_create(table, link, fixes, stub_section_for);
    // Stub sections never shrink between rounds: a Cortex-A8 fix that the
    // last move of the code made unnecessary would otherwise move it back,
    // and the plan would never settle.
    std::unordered_map<section_record*, uint32_t> before;
    for (section_record* s = stub_descriptor->first_section; s != nullptr; s = s->next_section) {
      if (std::strstr(s->section_name, ".stub") == nullptr)
        continue;
      // The old size is kept as a floor for this round, and the section starts from zero because
      // measure_stub adds up all stubs again, not just the new ones.
      before[s] = s->byte_size;
      s->byte_size = 0;
    }
    string_hash_walk(&table->stub_table, measure_stub, nullptr);
    // The fixes are not in the stub table yet, so their room is added by hand, rounded up to 4
    // bytes: the conditional template of 2 + 4 + 4 = 10 bytes takes 12.
    for (const arm_a8_fix& f : fixes) {
      section_record* s = stub_section_for(f.section, table, link);
      const arm_stub_insn* insns;
      uint32_t count, bytes = 0;
      if (s != nullptr && arm_stub_template_of(f.kind, &insns, &count, &bytes))
        s->byte_size += (bytes + 3) & ~3u;
    }
    for (auto& [s, size] : before)
      if (s->byte_size < size)
        s->byte_size = size;
    // This round's fixes become the ones to compare with next time; the old list left in fixes is
    // cleared at the top of the loop.
    previous.swap(fixes);
    relayout(link);
  }
  // Each round only adds stubs, so the loop settles; a layout that keeps
  // moving is not followed for ever.
  return true;
}

namespace {

// Shared by the two emitting walks. The capacity map holds the size each stub section was laid out
// with, because byte_size serves as the write position meanwhile; failed carries an error out of a
// walk.
struct emit_state {
  link_context* link;
  arm_link_table* table;
  std::unordered_map<section_record*, uint32_t>* capacity;
  bool failed;
};

bool emit_one(string_hash_entry* entry, void* argument) {
  auto* st = static_cast<emit_state*>(argument);
  auto* stub = reinterpret_cast<arm_stub_entry*>(entry);
  arm_link_table* table = st->table;
  ofl_descriptor* d = table->stub_descriptor;
  section_record* s = stub->stub_section;
  // Cortex-A8 stubs are left for emit_a8. A section without a buffer was laid out with no room.
  if (stub->kind >= stub_cortex_a8_cond || s == nullptr || s->bytes == nullptr)
    return true;
  uint32_t offset = s->byte_size;
  uint32_t room = (*st->capacity)[s];
  // A stub that would reach past what was laid out for it is not written.
  OFL_ASSERT(offset <= room && stub->size <= room - offset);
  // The offset is compared first, because room - offset would wrap to a huge number if the offset
  // were larger and the second test would then pass.
  if (offset > room || stub->size > room - offset) {
    st->failed = true;
    return false;
  }
  stub->stub_offset = offset;
  uint8_t* p = s->bytes + offset;
  uint32_t at = 0;
  // Two slots are enough: each template that gets this far has exactly one relocated entry.
  uint32_t reloc_at[2] = {};
  uint32_t reloc_index[2] = {};
  int relocs = 0;
  // Every entry is written and relocated in the data order; the code
  // entries go to the code order (little-endian in a BE8 image) afterwards.
  for (uint32_t i = 0; i < stub->template_count; ++i) {
    const arm_stub_insn& insn = stub->template_insns[i];
    switch (insn.kind) {
      case insn_thumb16:
        d->target->data_write_16(insn.word, p + at);
        break;
      case insn_thumb32:
        // A 32-bit Thumb instruction is stored as two halfwords with the upper one first, whatever
        // the byte order within each.
        d->target->data_write_16(insn.word >> 16, p + at);
        d->target->data_write_16(insn.word & 0xffff, p + at + 2);
        break;
      case insn_arm:
      case insn_data:
        d->target->data_write_32(insn.word, p + at);
        break;
    }
    if (insn.reloc_type != 0 && relocs < 2) {
      reloc_at[relocs] = at;
      reloc_index[relocs] = i;
      ++relocs;
    }
    at += insn_bytes(insn.kind);
  }
  OFL_ASSERT(at == stub->size && relocs >= 1);
  s->byte_size += at;
  uint32_t target = stub->target_value + section_address(stub->target_section);
  // Bit 0 of an address loaded into pc or used by bx selects Thumb state; without it the processor
  // would run the Thumb target as ARM code. The template with a direct ARM branch is chosen for
  // ARM targets only, so its destination keeps the bit clear.
  if (stub->branch_type == stt_arm_tfunc)
    target |= 1;
  for (int r = 0; r < relocs; ++r) {
    const arm_stub_insn& insn = stub->template_insns[reloc_index[r]];
    const reloc_howto* howto = elf32_arm_howto_of_type(insn.reloc_type);
    if (howto == nullptr)
      continue;
    reloc_status status = ofl_apply_final_relocation(howto, d, s, s->bytes, offset + reloc_at[r],
                                                     target + stub->target_addend, insn.addend);
    // A relocation that does not fit is reported through the callback, if there is one, and marks
    // the whole emission as failed, but the walk goes on so that further stubs can be reported
    // too.
    if (status != rs_ok) {
      if (st->link->callbacks.on_reloc_overflow != nullptr)
        st->link->callbacks.on_reloc_overflow(st->link, nullptr, stub->output_name, howto->howto_name, 0, d, s,
                                              offset + reloc_at[r]);
      st->failed = true;
    }
  }
  // This second pass has to follow the relocations, which work on words in the data order. It
  // reads each code entry in that order and stores it again in the code order; data words stay as
  // written.
  at = 0;
  for (uint32_t i = 0; i < stub->template_count; ++i) {
    arm_insn_kind kind = stub->template_insns[i].kind;
    if (kind == insn_arm) {
      arm_code_word_store(table, d, d->target->data_read_u32(p + at), p + at);
    } else if (kind == insn_thumb16 || kind == insn_thumb32) {
      for (uint32_t h = 0; h < insn_bytes(kind); h += 2)
        arm_code_half_store(table, d, d->target->data_read_u16(p + at + h), p + at + h);
    }
    at += insn_bytes(kind);
  }
  return true;
}

// Handles only the Cortex-A8 kinds and passes on the laid-out size of the section, so that the
// same limit holds for these stubs as for the others.
bool emit_a8(string_hash_entry* entry, void* argument) {
  auto* st = static_cast<emit_state*>(argument);
  auto* stub = reinterpret_cast<arm_stub_entry*>(entry);
  if (stub->kind < stub_cortex_a8_cond || stub->kind > stub_cortex_a8_blx || stub->stub_section == nullptr)
    return true;
  if (!arm_cortex_a8_stub_emit(st->table, st->link, stub, (*st->capacity)[stub->stub_section])) {
    st->failed = true;
    return false;
  }
  return true;
}

}  // namespace

// Writes the planned stubs, so it needs the final layout from elf32_arm_stubs_plan. If planning
// never set a stub descriptor there is nothing to write, and that counts as success.
bool elf32_arm_stubs_emit(link_context* link) {
  arm_link_table* table = arm_link_table_of(link);
  if (table == nullptr)
    return false;
  ofl_descriptor* d = table->stub_descriptor;
  if (d == nullptr)
    return true;
  std::unordered_map<section_record*, uint32_t> capacity;
  for (section_record* s = d->first_section; s != nullptr; s = s->next_section) {
    if (std::strstr(s->section_name, ".stub") == nullptr)
      continue;
    if (s->byte_size != 0) {
      // The buffer has the full laid-out size and starts as zeros, which also fills the room that
      // the rounding in the plan leaves over.
      s->bytes = static_cast<uint8_t*>(ofl_pool_alloc_zeroed(d, s->byte_size));
      if (s->bytes == nullptr)
        return false;
      s->attributes |= sec_in_memory;
    }
    capacity[s] = s->byte_size;
    // From here to the end of the walks, byte_size is the position for the next stub. The laid-out
    // size is safe in the map and is put back afterwards.
    s->byte_size = 0;
  }
  emit_state st{link, table, &capacity, false};
  string_hash_walk(&table->stub_table, emit_one, &st);
  if (table->cortex_a8_fix != 0) {
    // The Cortex-A8 stubs follow the others in their sections.
    table->cortex_a8_fix = -1;
    string_hash_walk(&table->stub_table, emit_a8, &st);
  }
  // The section keeps the size it was laid out with; the bytes after the
  // last stub stay zero.
  for (auto& [s, size] : capacity) s->byte_size = size;
  return !st.failed;
}

namespace {

// Carries the caller's symbol writer and its state through the table walk; failed records that the
// writer refused a symbol.
struct mapping_walk {
  arm_symbol_state* state;
  arm_symbol_out_fn out;
  bool failed;
};

// Hands one symbol to the caller's writer with its final address. A section that does not reach
// the output gets no symbol, and that is not an error.
bool emit_symbol(mapping_walk* w, section_record* s, const char* name, uint32_t offset, uint32_t size, uint8_t info) {
  section_record* out = s->output_target;
  if (out == nullptr || out == &ofl_abs_section)
    return true;
  elf_internal_symbol sym{};
  sym.value = out->run_address + s->output_place + offset;  // stubs exist only in final links
  sym.size = size;
  sym.info = info;
  elf_section_info* esd = elf_section_data(out);
  sym.shndx = esd != nullptr ? esd->this_idx : 0;
  return w->out(w->state, name, &sym, out, nullptr) != 0;
}

bool stub_symbols(string_hash_entry* entry, void* argument) {
  auto* w = static_cast<mapping_walk*>(argument);
  auto* stub = reinterpret_cast<arm_stub_entry*>(entry);
  section_record* s = stub->stub_section;
  // Skips stubs that have no contents or no template. The section buffers come from
  // elf32_arm_stubs_emit, so the symbols have to be written after it has run.
  if (s == nullptr || s->bytes == nullptr || stub->template_insns == nullptr)
    return true;
  bool thumb = starts_thumb(stub->kind);
  if (!emit_symbol(w, s, stub->output_name, stub->stub_offset | (thumb ? 1 : 0), stub->size, 2)) {
    w->failed = true;
    return false;
  }
  // A symbol's value gained bit 0 above only through the offset; the mapping
  // symbols mark each change of instruction state.
  int previous = 0;
  uint32_t at = 0;
  for (uint32_t i = 0; i < stub->template_count; ++i) {
    arm_insn_kind kind = stub->template_insns[i].kind;
    int state = kind == insn_arm ? 1 : kind == insn_data ? 2 : 3;
    if (state != previous) {
      const char* name = state == 1 ? "$a" : state == 2 ? "$d" : "$t";
      if (!emit_symbol(w, s, name, stub->stub_offset + at, 0, 0)) {
        w->failed = true;
        return false;
      }
      previous = state;
    }
    at += insn_bytes(kind);
  }
  return true;
}

}  // namespace

// Returns false only when the writer refused a symbol; a link without an ARM table or without
// stubs has nothing to write and succeeds.
bool arm_stub_mapping_symbols(link_context* link, arm_symbol_state* state, arm_symbol_out_fn out) {
  arm_link_table* table = arm_link_table_of(link);
  if (table == nullptr || table->stub_table.entry_count == 0)
    return true;
  mapping_walk w{state, out, false};
  string_hash_walk(&table->stub_table, stub_symbols, &w);
  return !w.failed;
}
