// ofl-link's exception-frame and ARM output-rewriting options:
//   --eh-frame-hdr                 make ".eh_frame_hdr" (and its program header)
//   --fix-v4bx                     rewrite BX Rn (R_ARM_V4BX) as MOV PC, Rn for ARMv4
//   --fix-v4bx-interworking        send BX Rn through veneers that keep interworking
//   --vfp11-denorm-fix=scalar|vector|none
//   --fix-cortex-a8                redirect Thumb-2 branches that cross a page badly
//   --be8                          byte-swap code for a BE8 image
// Frame editing (FDEs of discarded code dropped, equal CIEs merged) runs in
// every final link, as a linker's does, with the stab editing (edit.cpp);
// the header is sized once the link's sizing has decided to keep it.
#include <cstring>

#include "ofl/elf/arm/armlink.h"
#include "ofl/elf/eh_frame.h"
#include "ofl/elf/linktable.h"
#include "tests/tools/ofl-link/linker.h"

namespace ofl_link {

int parse_frames_option(option_reader& r, options* o) {
  std::string_view arg = r.arg();
  if (arg == "--eh-frame-hdr") {
    o->eh_frame_hdr = true;
  } else if (arg == "--fix-v4bx") {
    o->v4bx_fix = 1;
  } else if (arg == "--fix-v4bx-interworking") {
    o->v4bx_fix = 2;
  } else if (arg == "--fix-cortex-a8") {
    o->fix_cortex_a8 = true;
  } else if (arg == "--be8") {
    o->be8 = true;
  } else if (arg.rfind("--vfp11-denorm-fix", 0) == 0) {
    const char* v = r.value_of("--vfp11-denorm-fix");
    if (v == nullptr)
      return -1;
    std::string_view mode = v;
    if (mode == "scalar")
      o->vfp11_fix = 2;
    else if (mode == "vector")
      o->vfp11_fix = 3;
    else if (mode == "none")
      o->vfp11_fix = 1;
    else
      return -1;
  } else {
    return 0;
  }
  return 1;
}

bool frames_set_arm_options(linker& l) {
  arm_link_table* arm = arm_link_table_of(&l.link);
  if (arm == nullptr)
    return true;
  const options& o = l.opts;
  elf32_arm_link_options_set(l.out, &l.link, arm->target1_is_rel, nullptr, o.v4bx_fix, false, o.vfp11_fix, false, false,
                             arm->pic_veneer, o.fix_cortex_a8 ? 1 : 0);
  elf32_arm_vfp11_fix_default(l.out, &l.link);
  if (o.be8)
    elf32_arm_be8_option_set(&l.link, true);
  return true;
}

bool frames_before_layout(linker& l) {
  if (!l.opts.eh_frame_hdr || l.opts.relocatable || elf_link_table_of(&l.link) == nullptr)
    return true;
  l.link.options[1] |= link_eh_frame_hdr;
  ofl_descriptor* owner = l.link.first_input;
  // alloc, load, read-only, contents, in memory, linker-made: the final link
  // writes it from the table, not from an input.
  section_record* hdr = ofl_create_section_flagged(owner, ".eh_frame_hdr", 0x10410b);
  if (hdr == nullptr) {
    message(std::string("cannot make .eh_frame_hdr: ") + ofl_error_text(ofl_last_error()));
    return false;
  }
  hdr->align_log2 = 2;
  elf_eh_frame_hdr_section_set(&l.link, hdr);
  return true;
}

bool frames_after_sizing(linker& l) {
  if (l.opts.relocatable || elf_link_table_of(&l.link) == nullptr)
    return true;
  elf_eh_frame_hdr_size(l.out, &l.link);
  return true;
}

}  // namespace ofl_link
