// The one generic COFF routine that the rest of the library reaches: the
// error reporter's %A asks it for the comdat name of a section of a
// COFF-family file. No COFF vector is compiled in, so no section has one.

#include "ofl/errors.h"

const char* coff_section_group_name(const section_record*) {
  return nullptr;
}
