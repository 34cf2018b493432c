// The target vector of an ofl-link run: --target NAME.
#include <string>

#include "ofl/ofl.h"
#include "tools/ofl-link/linker.h"

namespace ofl_link {

int parse_target_option(option_reader& reader, options* o) {
  std::string_view arg = reader.arg();
  if (arg != "--target" && arg.rfind("--target=", 0) != 0)
    return 0;
  const char* name = reader.value_of("--target");
  if (name == nullptr || *name == 0)
    return -1;
  o->target = name;
  return 1;
}

bool check_target(const linker& l) {
  if (l.opts.target == nullptr || ofl_find_target_by_name(l.opts.target) != nullptr)
    return true;
  message(std::string(l.opts.target) + ": " + ofl_error_text(ofl_last_error()));
  return false;
}

const char* output_vector_name(const linker& l, ofl_descriptor* first) {
  return l.opts.target != nullptr ? l.opts.target : first->target->vector_name;
}

}  // namespace ofl_link
