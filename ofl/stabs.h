// Stabs line lookup: the source file, function and line that the ".stab" and
// ".stabstr" sections give an offset of a section. The first call reads both
// sections and builds a sorted index of functions and source files, kept in
// a cache record whose pointer the caller keeps in the slot it passes.
#pragma once

#include <cstdint>

struct ofl_descriptor;
struct section_record;
struct symbol_record;

// False on a read or allocation failure; otherwise true, with *out_found
// telling whether the place was found. The outputs start as: not found, the
// descriptor's file name, no function, line 0.
bool ofl_stabs_find_source_line(ofl_descriptor* descriptor, symbol_record** symbols, section_record* section,
                                uint32_t offset, bool* out_found, const char** out_file, const char** out_function,
                                uint32_t* out_line, void** cache_slot);
