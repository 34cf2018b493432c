// Source-line lookups of the ELF vectors: the debugging readers in turn, and
// the symbol table when they know nothing of the place.
#include "ofl/elf/lines.h"

#include "ofl/compress.h"
#include "ofl/dwarf2.h"
#include "ofl/elf/arm/arm.h"
#include "ofl/elf/elf.h"
#include "ofl/elf/vectors.h"

namespace {

constexpr uint32_t shf_compressed = 0x800;

void** dwarf2_slot(ofl_descriptor* d) { return &elf_data(d)->dwarf2_state; }

bool has_elf_data(ofl_descriptor* d) { return elf_is_elf_descriptor(d) && d->private_data != nullptr; }

}  // namespace

bool elf_section_is_compressed(section_record* section) {
  ofl_descriptor* owner = section->owner_file;
  if (owner == nullptr || !elf_is_elf_descriptor(owner) || section->format_private == nullptr) return false;
  return (elf_section_data(section)->this_hdr.flags & shf_compressed) != 0;
}

bool elf_function_containing_address(ofl_descriptor* d, section_record* section, symbol_record** symbols,
                                     uint32_t offset, const char** out_file, const char** out_function) {
  if (symbols == nullptr) return false;
  const elf_backend_record* be = elf_backend_of(d);
  int file_state = 0;  // 1 after the first symbol that is not a file, 2 when a file symbol follows
  const char* current_file = nullptr;
  const char* best_file = nullptr;
  symbol_record* best = nullptr;
  uint32_t best_value = 0;
  for (symbol_record** p = symbols; *p != nullptr; ++p) {
    symbol_record* sym = *p;
    if (sym->owner_file == nullptr || !elf_is_elf_descriptor(sym->owner_file)) continue;
    uint32_t type = reinterpret_cast<elf_symbol*>(sym)->internal.info & 0xf;
    if (type == elf::stt_file) {
      current_file = sym->symbol_name;
      if (file_state == 1) file_state = 2;
      continue;
    }
    if (file_state == 0) file_state = 1;
    bool function_type = type == elf::stt_notype || (be->be_is_function_type != nullptr && be->be_is_function_type(type));
    if (!function_type || sym->home_section != section) continue;
    if (sym->offset_value < best_value || sym->offset_value > offset) continue;
    best = sym;
    best_value = sym->offset_value;
    best_file = file_state == 2 && (sym->attributes & sym_local) == 0 ? nullptr : current_file;
  }
  if (best == nullptr) return false;
  *out_file = best_file;
  *out_function = best->symbol_name;
  return true;
}

bool elf_find_source_line(ofl_descriptor* d, section_record* section, symbol_record** symbols, uint32_t offset,
                          const char** out_file, const char** out_function, uint32_t* out_line) {
  if (!has_elf_data(d)) return false;
  if (dwarf2_find_nearest_source_line(d, section, symbols, offset, out_file, out_function, out_line,
                                      elf_address_size_bytes(d), dwarf2_slot(d))) {
    if (*out_function == nullptr) {
      const char* file = nullptr;
      const char* function = nullptr;
      if (elf_function_containing_address(d, section, symbols, offset, &file, &function)) {
        *out_function = function;
        if (*out_file == nullptr) *out_file = file;
      }
    }
    return true;
  }
  if (!elf_function_containing_address(d, section, symbols, offset, out_file, out_function)) return false;
  *out_line = 0;
  return true;
}

bool elf_find_inlined_caller(ofl_descriptor* d, const char** out_file, const char** out_function, uint32_t* out_line) {
  if (!has_elf_data(d)) return false;
  return dwarf2_find_inlined_caller(d, out_file, out_function, out_line, dwarf2_slot(d));
}

bool elf_find_line_of_symbol(ofl_descriptor* d, symbol_record** symbols, symbol_record* symbol, const char** out_file,
                             uint32_t* out_line) {
  if (!has_elf_data(d)) return false;
  return dwarf2_find_symbol_line(d, symbols, symbol, out_file, out_line, elf_address_size_bytes(d), dwarf2_slot(d));
}

void dwarf2_release_debug_info(ofl_descriptor* d) {
  if (!has_elf_data(d)) return;
  dwarf2_release_state(dwarf2_slot(d));
}

bool elf32_arm_source_line_find(ofl_descriptor* d, section_record* section, symbol_record** symbols, uint32_t offset,
                                const char** out_file, const char** out_function, uint32_t* out_line) {
  if (!has_elf_data(d)) return false;
  if (dwarf2_find_nearest_source_line(d, section, symbols, offset, out_file, out_function, out_line, 0,
                                      dwarf2_slot(d))) {
    if (*out_function == nullptr && symbols != nullptr) {
      const char* file = nullptr;
      const char* function = nullptr;
      if (arm_symbol_span_lookup(section, symbols, offset, &file, &function)) {
        *out_function = function;
        if (*out_file == nullptr) *out_file = file;
      }
    }
    return true;
  }
  if (symbols == nullptr || !arm_symbol_span_lookup(section, symbols, offset, out_file, out_function)) return false;
  *out_line = 0;
  return true;
}

bool elf32_arm_inlined_caller_find(ofl_descriptor* d, const char** out_file, const char** out_function,
                                   uint32_t* out_line) {
  return elf_find_inlined_caller(d, out_file, out_function, out_line);
}
