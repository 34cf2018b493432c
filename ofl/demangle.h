// Demangling a symbol name of a descriptor: the descriptor's symbol prefix
// character, a leading run of '.' and '$' and a version suffix from '@' on
// are kept around the demangled text.
#pragma once

#include "ofl/descriptor.h"

// Newly allocated text (free() it), or null when the name does not
// demangle and no prefix character was skipped. descriptor may be null.
char* ofl_demangle_symbol(const ofl_descriptor* descriptor, const char* name, int options);
