// Link-time editing in ofl-link: merging of mergeable sections.
#include <string>

#include "ofl/ofl.h"
#include "tools/ofl-link/linker.h"

namespace ofl_link {

int parse_edit_option(option_reader& reader, options* o) {
  std::string_view arg = reader.arg();
  if (arg == "--no-merge") {
    o->no_merge = true;
    return 1;
  }
  return 0;
}

// Mergeable sections (SHF_MERGE, SHF_STRINGS) share their constants and
// strings across inputs; their merged sizes are known before addresses. A
// relocatable output keeps its inputs' sections as they are.
bool edit_merge_sections(linker& l) {
  if (l.opts.relocatable || l.opts.no_merge)
    return true;
  if (!l.out->target->merge_like_sections(l.out, &l.link)) {
    message(std::string("cannot merge sections: ") + ofl_error_text(ofl_last_error()));
    return false;
  }
  return true;
}

}  // namespace ofl_link
