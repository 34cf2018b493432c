// --symbols, --dynamic-symbols: value section flags name, the value as the
// address it stands for (the section's run address added to the library's
// section-relative value), the name with @VERSION or @@VERSION where a
// version applies.
#include <cstdlib>

#include "dump.h"
#include "ofl/elf/elf.h"

namespace ofl_dump {

namespace {

constexpr flag_name symbol_flags[] = {
    {sym_local, "LOCAL"},
    {sym_global, "GLOBAL"},
    {sym_debugging, "DEBUGGING"},
    {sym_function, "FUNCTION"},
    {sym_weak, "WEAK"},
    {sym_section, "SECTION_SYM"},
    {sym_was_common, "WAS_COMMON"},
    {sym_not_at_end, "NOT_AT_END"},
    {sym_constructor, "CONSTRUCTOR"},
    {sym_warning, "WARNING"},
    {sym_indirect, "INDIRECT"},
    {sym_file, "FILE"},
    {sym_dynamic, "DYNAMIC"},
    {sym_object, "OBJECT"},
    {sym_thread_local, "THREAD_LOCAL"},
    {sym_relc, "RELC"},
    {sym_srelc, "SRELC"},
    {sym_synthetic, "SYNTHETIC"},
    {sym_indirect_function, "INDIRECT_FUNCTION"},
    {sym_unique, "UNIQUE"},
};

void append_symbol(ofl_descriptor* d, const symbol_record* s, std::string& out) {
  // A symbol at offset 0x10 in a section that runs at 0x8000 shows as 00008010. The home section
  // is used unchecked here and below, so each symbol must have one.
  append_hex(out, s->offset_value + s->home_section->run_address);
  out += ' ';
  out += s->home_section->section_name;
  out += ' ';
  append_flags(out, s->attributes, symbol_flags, sizeof symbol_flags / sizeof symbol_flags[0]);
  out += ' ';
  out += s->symbol_name;
  // Version names exist only in ELF files; for other formats the name stands alone.
  if (elf_is_elf_descriptor(d)) {
    bool hidden, defined;
    const char* version = elf_symbol_version_name(d, s, &hidden, &defined);
    if (version != nullptr) {
      // "@@" marks the default version, one that is defined and not hidden. A hidden or an
      // undefined symbol gets "@", as in "f@V1" beside "f@@V2".
      out += defined && !hidden ? "@@" : "@";
      out += version;
    }
  }
  out += '\n';
}

// The flag selects both the bound call and the read call, which must be of the same table: the
// array is sized by the first and filled by the second.
bool list(ofl_descriptor* d, std::string& out, bool dynamic) {
  const target_vector* v = d->target;
  int64_t bound = dynamic ? v->dynamic_symbol_table_bound(d) : v->symbol_table_bound(d);
  if (bound < 0)
    return false;
  // The bound is in bytes. A bound of 0 still asks for one pointer, because malloc(0) may return
  // null and would then pass for lack of memory.
  auto** symbols = static_cast<symbol_record**>(std::malloc(bound == 0 ? sizeof(symbol_record*) : bound));
  if (symbols == nullptr) {
    ofl_set_error(fault_out_of_memory);
    return false;
  }
  int64_t count = dynamic ? v->read_dynamic_symbols(d, symbols) : v->read_symbol_table(d, symbols);
  // A negative count means the read failed; the loop then does nothing and the array is still
  // freed before the failure is returned.
  for (int64_t i = 0; i < count; ++i) append_symbol(d, symbols[i], out);
  std::free(symbols);
  return count >= 0;
}

}  // namespace

bool list_symbols(ofl_descriptor* d, std::string& out) { return list(d, out, false); }
bool list_dynamic_symbols(ofl_descriptor* d, std::string& out) { return list(d, out, true); }

}  // namespace ofl_dump
