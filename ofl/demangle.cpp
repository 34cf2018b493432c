#include "ofl/demangle.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "ofl/targets.h"
#include "utility/alloc.h"
#include "utility/demangle.h"

char* ofl_demangle_symbol(const ofl_descriptor* descriptor, const char* name, int options) {
  if (!name)
    return nullptr;
  bool skipped = false;
  if (descriptor && descriptor->target && name[0] != '\0' && descriptor->target->symbol_prefix_char != 0 &&
      name[0] == descriptor->target->symbol_prefix_char) {
    ++name;
    skipped = true;
  }
    // A run of '.' and '$' in front is kept as it is.
  std::size_t prefix = std::strspn(name, ".$");
  const char* rest = name + prefix;
    // The version suffix from the first '@' on is kept too.
  const char* at = std::strchr(rest, '@');
  std::string core = at ? std::string(rest, static_cast<std::size_t>(at - rest)) : std::string(rest);
  char* text = demangle_symbol_name(core.c_str(), options);
  if (!text)
    return skipped ? strdup_or_exit(name) : nullptr;
  if (prefix == 0 && !at)
    return text;
  std::string whole = std::string(name, prefix) + text + (at ? at : "");
  std::free(text);
  return strdup_or_exit(whole.c_str());
}
