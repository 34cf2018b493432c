// Relocations that the linker itself asks for (relocation link orders):
// without relocation descriptions in the library yet, every such order has
// no description and fails the link with error 16.
#include "ofl/elf/final_link.h"
#include "ofl/errors.h"

bool elf_reloc_link_order(elf_final_link_state*, section_record*, link_order_record*) {
  ofl_set_error(fault_bad_argument);
  return false;
}

bool _ofl_generic_reloc_link_order(ofl_descriptor*, link_context*, section_record*, link_order_record*) {
  ofl_set_error(fault_bad_argument);
  return false;
}
