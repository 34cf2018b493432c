// Relocations whose value is an expression: a symbol of type 8 (unsigned)
// or 9 (signed) whose name spells the expression in prefix form, evaluated
// against the link's sections and symbols while an input is linked; and the
// self-describing bit fields that back ends with such relocations write.
#pragma once

#include <cstdint>

#include "ofl/elf/elf.h"
#include "ofl/reloc.h"

struct elf_final_link_state;

namespace elf {
constexpr uint8_t stt_relc = 8, stt_srelc = 9;
}

// The longest expression text left at any step, and the deepest operator
// nesting (a deeper expression is refused rather than exhausting the stack).
constexpr uint32_t complex_text_limit = 4096;
constexpr uint32_t complex_depth_limit = 256;

// Evaluates the expression at *cursor (ending at end) and moves the cursor
// past it. False with error 5 for malformed, overlong or too deeply nested
// text, an unknown operator or a division by zero; an undefined name reports
// its message and is false.
bool elf_complex_eval(uint32_t* value, const char** cursor, const char* end, ofl_descriptor* input,
                      elf_final_link_state* state, uint32_t dot, elf_internal_symbol* locals, uint32_t local_count,
                      bool is_signed);
bool elf_complex_resolve_section(const char* name, section_record* first_output, uint32_t* value);
bool elf_complex_resolve_symbol(const char* name, ofl_descriptor* input, elf_final_link_state* state, uint32_t* value,
                                elf_internal_symbol* locals, uint32_t local_count);

// Writes value into the field the relocation's addend describes. A field
// outside the section, or a word or chunk size this program cannot read, is
// out of range and nothing is written.
reloc_status elf_complex_reloc_apply(ofl_descriptor* input, section_record* section, uint8_t* contents,
                                     const elf_internal_rela* rel, uint32_t value);
