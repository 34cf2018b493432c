// One fuzz input through every demangler: the bytes (up to the first NUL)
// as a name under each style and a spread of option bits, plus the V3
// string, callback and kind entries. Shared by the fuzz target and the unit
// test that replays its regression inputs.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "utility/demangle.h"

namespace demangle_fuzz {

inline void ignore_piece(const char*, std::size_t, void*) {}

inline void run_one(const uint8_t* data, size_t size) {
  if (size == 0)
    return;
  // The first byte picks extra option bits; the rest is the name.
  int extra = data[0];
  std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
  name = name.c_str();  // up to the first NUL, as a C string would be
  const int styles[] = {demangle_auto, demangle_qirn, demangle_lucid, demangle_arm, demangle_hp,
                        demangle_edg,  demangle_v3,   demangle_java,  demangle_ada};
  int saved = current_demangle_style;
  for (int style : styles) {
    int options =
        style | (extra & (demangle_params | demangle_ansi | demangle_verbose | demangle_types | demangle_ret_postfix));
    if (extra & 0x80)
      options |= demangle_no_recurse_limit;
    std::free(demangle_symbol_name(name.c_str(), options));
  }
  current_demangle_style = -1;
  std::free(demangle_symbol_name(name.c_str(), 0));
  current_demangle_style = saved;
  std::size_t out_size = 0;
  std::free(v3_demangle_to_string(name.c_str(), demangle_params | demangle_types, &out_size));
  v3_demangle_callback(name.c_str(), extra & 0x3f, ignore_piece, nullptr);
  v3_demangle_java_callback(name.c_str(), ignore_piece, nullptr);
  v3_constructor_kind(name.c_str());
  v3_destructor_kind(name.c_str());
}

}  // namespace demangle_fuzz
