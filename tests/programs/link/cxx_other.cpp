// The second unit of the C++ program.
#include "cxx_shared.h"

static counter there("other");

int other_unit() { return twice(5) + bump(2); }
