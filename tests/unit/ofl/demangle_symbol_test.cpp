// Demangling a descriptor's symbol names: the target's prefix character,
// a leading run of '.'/'$' and a version suffix stay around the text.
#include "ofl/demangle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ofl/targets.h"
#include "utility/demangle.h"

namespace {

std::string demangled(const ofl_descriptor* descriptor, const char* name) {
  char* text = ofl_demangle_symbol(descriptor, name, demangle_params | demangle_ansi);
  std::string s = text ? text : "(null)";
  std::free(text);
  return s;
}

} // namespace

TEST(OflDemangleSymbol, PrefixesAndVersions) {
  target_vector underscored{};
  underscored.symbol_prefix_char = '_';
  ofl_descriptor descriptor{};
  descriptor.target = &underscored;

  EXPECT_EQ(demangled(nullptr, "_ZN1A1fEv"), "A::f()");
  EXPECT_EQ(demangled(nullptr, "$$_ZN1A1fEv@@VERS_1"), "$$A::f()@@VERS_1");
  EXPECT_EQ(demangled(nullptr, "._Z1fv"), ".f()");
  EXPECT_EQ(demangled(nullptr, "plain"), "(null)");
  EXPECT_EQ(demangled(nullptr, ""), "(null)");
    // The prefix character is skipped; a name that then does not decode
    // comes back without it.
  EXPECT_EQ(demangled(&descriptor, "__ZN1A1fEv"), "A::f()");
  EXPECT_EQ(demangled(&descriptor, "_plain"), "plain");
  EXPECT_EQ(demangled(&descriptor, "plain"), "(null)");
}
