// Old-scheme demangler: the C++ manglings that came before the V3 ABI.
#include "utility/demangle.h"

char* classic_demangle_name(const char*, int) { return nullptr; }
int classic_operator_text(const char*, char*, std::size_t, int) { return 0; }
const char* classic_mangle_operator(const char*, int) { return nullptr; }
