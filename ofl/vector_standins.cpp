// Stand-ins for what the format back ends provide, so that the generic layer
// links, target choice works by name and recognition runs its whole order.
// Every stand-in vector has its real name, family, byte order and property
// words, and recognisers that decline (error 3).
//
// Each block below stands alone: when a back end lands the real definition,
// it deletes the matching block here and nothing else changes.

#include "ofl/arch.h"
#include "ofl/errors.h"
#include "ofl/sections.h"
#include "ofl/targets.h"

// ---- COFF routines: comdat name of a section for the reporter's %A -------
const char* coff_section_group_name(const section_record*) {
  return nullptr;
}
