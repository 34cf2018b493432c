// ofl-link's unwind-index editing: once the code's place in the output is
// known (after the stubs), the ".ARM.exidx" tables lose the entries that
// repeat the one before and gain cannot-unwind entries for code without
// unwind data, as ld.lld's unwind table does; --no-merge-exidx-entries
// leaves them as the inputs give them.
#include <vector>

#include "ofl/elf/arm/armlink.h"
#include "tools/ofl-link/layout.h"
#include "tools/ofl-link/linker.h"

namespace ofl_link {

int parse_unwind_option(option_reader& r, options* o) {
  if (r.arg() != "--no-merge-exidx-entries")
    return 0;
  o->no_merge_exidx = true;
  return 1;
}

bool unwind_edit_index(linker& l) {
  if (l.opts.relocatable || l.opts.no_merge_exidx || arm_link_table_of(&l.link) == nullptr)
    return true;
  std::vector<section_record*> code;
  for (const placed_output& o : l.lay->outputs()) {
    if ((o.section->attributes & (sec_alloc | sec_code)) != (sec_alloc | sec_code))
      continue;
    for (section_record* s : o.inputs)
      if ((s->attributes & sec_exclude) == 0 && s->output_target == o.section)
        code.push_back(s);
  }
  auto address = [](const section_record* s) { return s->output_target->run_address + s->output_place; };
  stable_order(&code, [&](const section_record* a, const section_record* b) { return address(a) < address(b); });
  // The table also ends with a cannot-unwind entry at the end of the code
  // whatever its last entry, and starts with one when code without unwind
  // data comes first, as ld.lld's does: the output's layout stays that of
  // its ld.lld twin.
  uint32_t count = static_cast<uint32_t>(code.size());
  if (!elf32_arm_unwind_index_edit(code.data(), count, &l.link) || !elf32_arm_unwind_index_open(code.data(), count) ||
      !elf32_arm_unwind_index_close(code.data(), count))
    return false;
  // The tables changed size; what follows them moves.
  return l.lay->assign();
}

}  // namespace ofl_link
