// Format recognition: is an open file of a given kind, and in which format?
#pragma once

#include "ofl/descriptor.h"

// On ambiguity (fault_ambiguous_format) *out_candidates, when asked for,
// receives a host-allocated null-ended array of the candidates' vector names;
// the caller frees the array.
bool ofl_identify_format_with_candidates(ofl_descriptor* descriptor, ofl_kind kind, const char*** out_candidates);
bool ofl_identify_format(ofl_descriptor* descriptor, ofl_kind kind);
bool ofl_declare_kind(ofl_descriptor* descriptor, ofl_kind kind);
const char* ofl_kind_name(int kind);
