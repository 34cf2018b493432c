// The copy that ofl-copy makes, as a routine of its own.
#pragma once

#include <string>

namespace ofl_copy {

enum strip_mode { strip_none, strip_debug, strip_all };

struct options {
  const char* target = nullptr;  // none: the input's own
  strip_mode strip = strip_none;
  const char* debuglink = nullptr;
  bool only_keep_debug = false;
};

// Copies in_name into out_name; false with a message in *error, and
// *output_made set when out_name was created (and so must be removed).
bool copy_file(const char* in_name, const char* out_name, const options& options, std::string* error,
               bool* output_made);

}  // namespace ofl_copy
