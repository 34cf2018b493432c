// Source-line lookups of the ELF vectors: the debugging readers in turn, and
// the symbol table when they know nothing of the place.
#include "ofl/elf/lines.h"

#include "ofl/compress.h"
#include "ofl/dwarf2.h"
#include "ofl/elf/dwarf1.h"
#include "ofl/stabs.h"
#include "ofl/elf/arm/arm.h"
#include "ofl/elf/elf.h"
#include "ofl/elf/vectors.h"

namespace {

constexpr uint32_t shf_compressed = 0x800;

// Both slots hand out the address of the pointer rather than its value, so a reader can keep its
// state there from one call to the next. They go through the descriptor's ELF data, so
// has_elf_data must have passed first.
void** dwarf2_slot(ofl_descriptor* descriptor) { return &elf_data(descriptor)->dwarf2_state; }
void** stabs_slot(ofl_descriptor* descriptor) { return &elf_data(descriptor)->stabs_state; }

// The symbol-table search of a vector: the function (and file) of a place.
using symbol_search_fn = bool (*)(ofl_descriptor*, section_record*, symbol_record**, uint32_t, const char**,
                                  const char**);

// A debugging answer without a function takes the symbol search's function,
// and its file when it has none.
void name_the_function(ofl_descriptor* descriptor, section_record* section, symbol_record** symbols, uint32_t offset,
                       const char** out_file, const char** out_function, symbol_search_fn symbol_search) {
  // A function already known ends the work here, even when the file is still null.
  if (*out_function != nullptr)
    return;
  // The search writes to locals, so a miss leaves the debugging answer as it was, and a file that
  // answer already had is kept over the symbol table's.
  const char* file = nullptr;
  const char* function = nullptr;
  if (!symbol_search(descriptor, section, symbols, offset, &file, &function))
    return;
  *out_function = function;
  if (*out_file == nullptr)
    *out_file = file;
}

// The stabs answer, with the symbol search when stabs know neither a
// function nor a line of the place (then with line 0).
bool stabs_then_symbols(ofl_descriptor* descriptor, section_record* section, symbol_record** symbols, uint32_t offset,
                        const char** out_file, const char** out_function, uint32_t* out_line,
                        symbol_search_fn symbol_search) {
  bool found = false;
  // A false return from the stabs reader ends the lookup without a symbol search, while success
  // with found still false goes on to the symbols.
  if (!ofl_stabs_find_source_line(descriptor, symbols, section, offset, &found, out_file, out_function, out_line,
                                  stabs_slot(descriptor)))
    return false;
  if (found && (*out_function != nullptr || *out_line != 0))
    return true;
  // The search gets the caller's own outputs here, so elf_function_containing_address replaces a
  // file that stabs gave without function or line.
  if (!symbol_search(descriptor, section, symbols, offset, out_file, out_function))
    return false;
  *out_line = 0;
  return true;
}

// The descriptor is unnamed because it only serves to match symbol_search_fn. A null symbol table
// counts as a miss.
bool arm_symbol_search(ofl_descriptor*, section_record* section, symbol_record** symbols, uint32_t offset,
                       const char** out_file, const char** out_function) {
  return symbols != nullptr && arm_symbol_span_lookup(section, symbols, offset, out_file, out_function);
}

bool has_elf_data(ofl_descriptor* descriptor) {
  return elf_is_elf_descriptor(descriptor) && descriptor->private_data != nullptr;
}

}  // namespace

bool elf_section_is_compressed(section_record* section) {
  ofl_descriptor* owner = section->owner_file;
  // The header flags are read through the section's ELF data, so a section without an owner, of
  // another format or without that data counts as not compressed.
  if (owner == nullptr || !elf_is_elf_descriptor(owner) || section->format_private == nullptr)
    return false;
  return (elf_section_data(section)->this_hdr.flags & shf_compressed) != 0;
}

// Picks the symbol of the section with the highest value not above offset. With values 0x10 and
// 0x40, offset 0x3f gives the first, 0x50 the second and 0x8 none. Symbol sizes are not consulted,
// so a place past the end of a function still gets its name.
bool elf_function_containing_address(ofl_descriptor* descriptor, section_record* section, symbol_record** symbols,
                                     uint32_t offset, const char** out_file, const char** out_function) {
  if (symbols == nullptr)
    return false;
  const elf_backend_record* be = elf_backend_of(descriptor);
  int file_state = 0;  // 1 after the first symbol that is not a file, 2 when a file symbol follows
  const char* current_file = nullptr;
  const char* best_file = nullptr;
  symbol_record* best = nullptr;
  uint32_t best_value = 0;
  for (symbol_record** p = symbols; *p != nullptr; ++p) {
    symbol_record* sym = *p;
    // The cast to elf_symbol below holds only for symbols owned by an ELF descriptor, so others
    // are passed over first.
    if (sym->owner_file == nullptr || !elf_is_elf_descriptor(sym->owner_file))
      continue;
    // The low four bits of info hold the symbol type, the high four its binding.
    uint32_t type = reinterpret_cast<elf_symbol*>(sym)->internal.info & 0xf;
    if (type == elf::stt_file) {
      current_file = sym->symbol_name;
      if (file_state == 1)
        file_state = 2;
      continue;
    }
    if (file_state == 0)
      file_state = 1;
    // Untyped symbols count as functions whatever the backend says; the backend hook may be null.
    bool function_type = type == elf::stt_notype ||
                         (be->be_is_function_type != nullptr && be->be_is_function_type(type));
    if (!function_type || sym->home_section != section)
      continue;
    // Equal values pass, so of two symbols at the same place the later in the table wins.
    if (sym->offset_value < best_value || sym->offset_value > offset)
      continue;
    best = sym;
    best_value = sym->offset_value;
    // The file is fixed now because current_file moves on with the scan. Locals follow their file
    // symbol, but globals come after all locals: in a.c, local f, b.c, global g, the state is 2 at
    // g and its file stays null, as b.c would be a guess. With a.c alone the state is 1 and g gets
    // a.c.
    best_file = file_state == 2 && (sym->attributes & sym_local) == 0 ? nullptr : current_file;
  }
  if (best == nullptr)
    return false;
  *out_file = best_file;
  *out_function = best->symbol_name;
  return true;
}

bool elf_find_source_line(ofl_descriptor* descriptor, section_record* section, symbol_record** symbols, uint32_t offset,
                          const char** out_file, const char** out_function, uint32_t* out_line) {
  if (!has_elf_data(descriptor))
    return false;
  // DWARF 2 is tried only when DWARF 1 has no answer, and stabs only when both fail.
  if (dwarf1_locate_line(descriptor, section, symbols, offset, out_file, out_function, out_line) ||
      dwarf2_find_nearest_source_line(descriptor, section, symbols, offset, out_file, out_function, out_line,
                                      elf_address_size_bytes(descriptor), dwarf2_slot(descriptor))) {
    name_the_function(descriptor, section, symbols, offset, out_file, out_function, elf_function_containing_address);
    // The answer stands even if the symbol search found no function, so out_function can still be
    // null on success.
    return true;
  }
  return stabs_then_symbols(descriptor, section, symbols, offset, out_file, out_function, out_line,
                            elf_function_containing_address);
}

bool elf_find_inlined_caller(ofl_descriptor* descriptor, const char** out_file, const char** out_function,
                             uint32_t* out_line) {
  if (!has_elf_data(descriptor))
    return false;
  // No section or offset is passed: the place comes from the state in the slot, which an earlier
  // elf_find_source_line on the same descriptor filled.
  return dwarf2_find_inlined_caller(descriptor, out_file, out_function, out_line, dwarf2_slot(descriptor));
}

bool elf_find_line_of_symbol(ofl_descriptor* descriptor, symbol_record** symbols, symbol_record* symbol,
                             const char** out_file, uint32_t* out_line) {
  if (!has_elf_data(descriptor))
    return false;
  // Only DWARF 2 is asked; neither stabs nor the symbol table steps in when it fails.
  return dwarf2_find_symbol_line(descriptor, symbols, symbol, out_file, out_line, elf_address_size_bytes(descriptor),
                                 dwarf2_slot(descriptor));
}

void dwarf2_release_debug_info(ofl_descriptor* descriptor) {
  if (!has_elf_data(descriptor))
    return;
  // Passing the slot's address lets the release work on the stored pointer itself. The stabs state
  // is not touched.
  dwarf2_release_state(dwarf2_slot(descriptor));
}

// Differs from elf_find_source_line in skipping DWARF 1, in passing 0 for the address size and in
// searching symbols with arm_symbol_search.
bool elf32_arm_source_line_find(ofl_descriptor* descriptor, section_record* section, symbol_record** symbols,
                                uint32_t offset, const char** out_file, const char** out_function, uint32_t* out_line) {
  if (!has_elf_data(descriptor))
    return false;
  if (dwarf2_find_nearest_source_line(descriptor, section, symbols, offset, out_file, out_function, out_line, 0,
                                      dwarf2_slot(descriptor))) {
    name_the_function(descriptor, section, symbols, offset, out_file, out_function, arm_symbol_search);
    return true;
  }
  return stabs_then_symbols(descriptor, section, symbols, offset, out_file, out_function, out_line, arm_symbol_search);
}

bool elf32_arm_inlined_caller_find(ofl_descriptor* descriptor, const char** out_file, const char** out_function,
                                   uint32_t* out_line) {
  // The generic version serves here because both source-line lookups keep their DWARF 2 state in
  // the same slot.
  return elf_find_inlined_caller(descriptor, out_file, out_function, out_line);
}
