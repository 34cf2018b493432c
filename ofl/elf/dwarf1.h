// The DWARF 1 line reader: for an offset in a section, the source file (the
// compilation unit's name), function and line that the ".debug" and ".line"
// sections of old compilers give. Its state lives in the descriptor's ELF
// file data; the outputs are cleared first, and every failure answers false.
#pragma once

#include <cstdint>

struct ofl_descriptor;
struct section_record;
struct symbol_record;

bool dwarf1_locate_line(ofl_descriptor* descriptor, section_record* section, symbol_record** symbols, uint32_t offset,
                        const char** out_file, const char** out_function, uint32_t* out_line);
