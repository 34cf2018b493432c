// ofl-link's part in the ARM erratum fixes: the library records the VFP11
// veneers while the inputs are sized (--vfp11-denorm-fix) and plans the
// Cortex-A8 stubs with the long-branch stubs (--fix-cortex-a8); the linker
// settles the veneers' addresses once the layout is final.
#include "ofl/elf/arm/armlink.h"
#include "ofl/elf/arm/vfp11.h"
#include "tests/tools/ofl-link/linker.h"

namespace ofl_link {

bool erratum_fix_locations(linker& l) {
  if (l.opts.relocatable || arm_link_table_of(&l.link) == nullptr)
    return true;
  for (ofl_descriptor* in = l.link.first_input; in != nullptr; in = in->next_link_input)
    ofl_elf32_arm_vfp11_fix_veneer_locations(in, &l.link);
  return true;
}

}  // namespace ofl_link
