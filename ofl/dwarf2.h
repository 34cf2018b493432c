// The DWARF 2 reader: for a place in a section, the nearest source file,
// function and line, with the chain of callers of inlined code; for a
// symbol, the file and line of its definition. DWARF versions 2 and 3,
// address sizes 2 and 4, 32- and 64-bit offsets, compressed sections.
//
// Everything read is kept in a per-descriptor state whose pointer lives in
// the slot the caller passes (the ELF support keeps it in its file data);
// answers point into that state and stay valid while the descriptor is open.
// Debugging sections come from files anyone can make: every length, offset,
// code and index read from them is checked against its section, and damaged
// units are skipped.
#pragma once

#include <cstdint>

struct ofl_descriptor;
struct section_record;
struct symbol_record;

// True when a line or a function was found. address_size 0 means 4.
bool dwarf2_find_nearest_source_line(ofl_descriptor* descriptor, section_record* section, symbol_record** symbols,
                                     uint32_t offset, const char** out_file, const char** out_function,
                                     uint32_t* out_line, uint32_t address_size, void** state_slot);
bool dwarf2_find_symbol_line(ofl_descriptor* descriptor, symbol_record** symbols, symbol_record* symbol,
                             const char** out_file, uint32_t* out_line, uint32_t address_size, void** state_slot);
// The caller of the innermost inlined function found by the last nearest-line
// lookup, moving outwards one call per answer; false when there is no further
// caller.
bool dwarf2_find_inlined_caller(ofl_descriptor* descriptor, const char** out_file, const char** out_function,
                                uint32_t* out_line, void** state_slot);
// Frees the host buffers of the state in the slot and empties the slot (the
// pool memory goes with the descriptor).
void dwarf2_release_state(void** state_slot);
