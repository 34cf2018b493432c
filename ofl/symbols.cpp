/*
 * Turns symbol records into what a symbol listing shows, and provides the default symbol
 * operations for target vectors. The class letter is central: it is worked out from the symbol's
 * flags and home section, and the summary then uses it to decide whether an address is worth
 * giving. Reading compact symbols goes through the descriptor's own vector: ask for the bound,
 * allocate, fill, then hand the array to the caller.
 */
#include "ofl/symbols.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "ofl/descriptor.h"
#include "ofl/errors.h"
#include "ofl/sections.h"
#include "ofl/support.h"
#include "ofl/targets.h"

namespace {

struct class_row {
  const char* prefix;
  char letter;
};

// Searched in this order; a row matches when the section name begins with
// its prefix.
constexpr class_row section_class_letters[] = {
    {".bss", 'b'},     {"code", 't'},   {".data", 'd'},   {"*DEBUG*", 'N'},  {".debug", 'N'},
    {".drectve", 'i'}, {".edata", 'e'}, {".fini", 't'},   {".idata", 'i'},   {".init", 't'},
    {".pdata", 'p'},   {".rdata", 'r'}, {".rodata", 'r'}, {".sbss", 's'},    {".scommon", 'c'},
    {".sdata", 'g'},   {".text", 't'},  {"vars", 'd'},    {"zerovars", 'b'},
};

// Names win over attributes: a section called ".data.x" is 'd' even when it is read-only. The flag
// tests are reached only when no row matches.
char letter_of_section(const section_record* section) {
  for (const class_row& row : section_class_letters) {
    if (strncmp(section->section_name, row.prefix, strlen(row.prefix)) == 0)
      return row.letter;
  }
  uint32_t attributes = section->attributes;
  if ((attributes & sec_code) != 0)
    return 't';
  if ((attributes & sec_data) != 0) {
    if ((attributes & sec_readonly) != 0)
      return 'r';
    if ((attributes & sec_small_data) != 0)
      return 'g';
    return 'd';
  }
  // Neither code nor data, yet with bytes in the file: debugging is tested before read-only, so a
  // read-only debugging section is 'N', not 'n'.
  if ((attributes & sec_has_contents) != 0) {
    if ((attributes & sec_debugging) != 0)
      return 'N';
    if ((attributes & (sec_has_contents | sec_readonly)) == (sec_has_contents | sec_readonly))
      return 'n';
    return '?';
  }
  return (attributes & sec_small_data) != 0 ? 's' : 'b';
}

// The stored value is relative to the section: run address 0x8000 and offset 0x14 give 0x8014.
// Without a section the value stands alone.
uint32_t symbol_address(const symbol_record* symbol) {
  return symbol->home_section != nullptr ? symbol->home_section->run_address + symbol->offset_value
                                         : symbol->offset_value;
}

}  // namespace

// The first matching test wins, so the order is part of the result. A weak symbol is 'w' or 'v'
// while undefined and 'W' or 'V' once defined, whatever section it is in. A global symbol in
// ".text" passes the special cases, gets 't' and leaves as 'T'.
char ofl_symbol_class_letter(const symbol_record* symbol) {
  const section_record* home = symbol->home_section;
  uint32_t flags = symbol->attributes;
  // Common is recognised by attribute, not by address, so any section marked common counts.
  if (home != nullptr && (home->attributes & sec_common) != 0)
    return 'C';
  if (home == &ofl_und_section) {
    if ((flags & sym_weak) != 0)
      return (flags & sym_object) != 0 ? 'v' : 'w';
    return 'U';
  }
  if (home == &ofl_ind_section)
    return 'I';
  if ((flags & sym_indirect_function) != 0)
    return 'i';
  if ((flags & sym_weak) != 0)
    return (flags & sym_object) != 0 ? 'V' : 'W';
  if ((flags & sym_unique) != 0)
    return 'u';
  if ((flags & (sym_local | sym_global)) == 0)
    return '?';
  char letter;
  if (home == &ofl_abs_section)
    letter = 'a';
  else if (home == nullptr)
    letter = '?';
  else
    letter = letter_of_section(home);
  // The cast is needed because toupper is undefined for negative char values. '?' and 'N' come
  // through unchanged.
  if ((flags & sym_global) != 0)
    letter = static_cast<char>(toupper(static_cast<unsigned char>(letter)));
  return letter;
}

void ofl_generic_symbol_summary(ofl_descriptor*, symbol_record* symbol, symbol_summary_record* summary) {
  summary->class_letter = ofl_symbol_class_letter(symbol);
  // Reads the letter stored just above, so the two assignments cannot be swapped.
  summary->value = ofl_is_undefined_class(summary->class_letter) ? 0 : symbol_address(symbol);
  summary->name = symbol->symbol_name;
}

bool ofl_is_undefined_class(char letter) { return letter == 'U' || letter == 'w' || letter == 'v'; }

// Prints the address, a space and seven one-character columns, without a newline. A global
// function at 0x8014 gives "00008014 g     F". Where flags share a column, the one tested first is
// shown.
void ofl_print_symbol_flags(ofl_descriptor*, FILE* stream, const symbol_record* symbol) {
  uint32_t flags = symbol->attributes;
  char scope = ' ';
  if ((flags & sym_local) != 0 && (flags & sym_global) != 0)
    scope = '!';
  else if ((flags & sym_local) != 0)
    scope = 'l';
  else if ((flags & sym_global) != 0)
    scope = 'g';
  else if ((flags & sym_unique) != 0)
    scope = 'u';
  char indirect = (flags & sym_indirect) != 0 ? 'I' : (flags & sym_indirect_function) != 0 ? 'i' : ' ';
  char debug = (flags & sym_debugging) != 0 ? 'd' : (flags & sym_dynamic) != 0 ? 'D' : ' ';
  char kind = (flags & sym_function) != 0 ? 'F' : (flags & sym_file) != 0 ? 'f' : (flags & sym_object) != 0 ? 'O' : ' ';
  fprintf(stream, "%08lx", static_cast<unsigned long>(symbol_address(symbol)));
  fprintf(stream, " %c%c%c%c%c%c%c", scope, (flags & sym_weak) != 0 ? 'w' : ' ',
          (flags & sym_constructor) != 0 ? 'C' : ' ', (flags & sym_warning) != 0 ? 'W' : ' ', indirect, debug, kind);
}

// Symbols seen outside their file, and section or file symbols, are ruled out by flag before the
// target judges the name, so the target's test is not given a null name.
bool ofl_symbol_is_local_label(ofl_descriptor* descriptor, const symbol_record* symbol) {
  if ((symbol->attributes & (sym_global | sym_weak | sym_section | sym_file)) != 0)
    return false;
  if (symbol->symbol_name == nullptr)
    return false;
  return descriptor->target->is_local_label(descriptor, symbol->symbol_name);
}

// The descriptor keeps the caller's array itself, not a copy, so the array must outlive its use
// there.
bool ofl_set_symbol_table(ofl_descriptor* descriptor, symbol_record** symbols, uint32_t count) {
  if (descriptor->kind != kind_object || descriptor->access == access_read || descriptor->access == access_update) {
    ofl_set_error(fault_not_allowed);
    return false;
  }
  descriptor->output_symbols = symbols;
  descriptor->symbol_count = count;
  return true;
}

// The record comes from the descriptor's pool, so it must not be passed to free.
symbol_record* ofl_generic_new_symbol(ofl_descriptor* descriptor) {
  auto symbol = static_cast<symbol_record*>(ofl_pool_alloc_zeroed(descriptor, sizeof(symbol_record)));
  if (symbol != nullptr)
    symbol->owner_file = descriptor;
  return symbol;
}

// Returns the number of entries, or -1. When an array is handed over the caller frees it, even if
// the count is 0.
int64_t ofl_generic_read_compact_symbols(ofl_descriptor* descriptor, bool dynamic, void** out_array,
                                         uint32_t* out_element_size) {
  const target_vector* target = descriptor->target;
  int64_t bound = dynamic ? target->dynamic_symbol_table_bound(descriptor) : target->symbol_table_bound(descriptor);
  if (bound < 0) {
    ofl_set_error(fault_no_symbol_table);
    return -1;
  }
  // No array exists in this case and both outputs stay untouched.
  if (bound == 0)
    return 0;
  auto symbols = static_cast<symbol_record**>(ofl_alloc_host(static_cast<size_t>(bound)));
  if (symbols == nullptr) {
    // Replaces the out-of-memory error that ofl_alloc_host has just set.
    ofl_set_error(fault_no_symbol_table);
    return -1;
  }
  int64_t count = dynamic ? target->read_dynamic_symbols(descriptor, symbols)
                          : target->read_symbol_table(descriptor, symbols);
  if (count < 0) {
    ofl_set_error(fault_no_symbol_table);
    free(symbols);
    return -1;
  }
  *out_array = symbols;
  *out_element_size = sizeof(symbol_record*);
  return count;
}

// An entry is itself a symbol pointer, matching the array built by
// ofl_generic_read_compact_symbols, so the spare record is not needed.
symbol_record* ofl_generic_compact_to_symbol(ofl_descriptor*, bool, const void* entry, symbol_record*) {
  return *static_cast<symbol_record* const*>(entry);
}

// Has the shape qsort expects. Comparing instead of subtracting keeps the sign right: 0 minus
// 0xFFFFFFFF would wrap to 1.
int compare_first_word_unsigned(const void* a, const void* b) {
  uint32_t first = *static_cast<const uint32_t*>(a);
  uint32_t second = *static_cast<const uint32_t*>(b);
  return first < second ? -1 : first > second ? 1 : 0;
}
