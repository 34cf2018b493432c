// The target vector and output form of an ofl-link run: --target NAME,
// --emit-relocs.
#include <string>

#include "ofl/ofl.h"
#include "tools/ofl-link/linker.h"

namespace ofl_link {

// Returns 1 when the option is taken, 0 when it is neither of these, and -1 when --target has no
// name or an empty one, as in "--target=".
int parse_target_option(option_reader& reader, options* o) {
  std::string_view arg = reader.arg();
  if (arg == "--emit-relocs" || arg == "-q") {
    o->emit_relocs = true;
    return 1;
  }
  if (arg != "--target" && arg.rfind("--target=", 0) != 0)
    return 0;
  const char* name = reader.value_of("--target");
  if (name == nullptr || *name == 0)
    return -1;
  o->target = name;
  return 1;
}

// Passes when no --target was given.
bool check_target(const linker& l) {
  if (l.opts.target == nullptr || ofl_find_target_by_name(l.opts.target) != nullptr)
    return true;
  message(std::string(l.opts.target) + ": " + ofl_error_text(ofl_last_error()));
  return false;
}

// Without --target, `first` must be non-null with its target set.
const char* output_vector_name(const linker& l, ofl_descriptor* first) {
  return l.opts.target != nullptr ? l.opts.target : first->target->vector_name;
}

void set_output_form(linker& l) {
  // Or-ed in so that bits already set in this word stay.
  if (l.opts.emit_relocs && !l.opts.relocatable)
    l.link.options[1] |= link_emit_relocs;
}

}  // namespace ofl_link
