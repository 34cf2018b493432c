// --relocs, --dynamic-relocs: section offset howto-name symbol addend, one
// relocation per line.
//
// --relocs lists the relocations of each section in the library's section
// order, the offset relative to the section. --dynamic-relocs lists the
// dynamic relocations of an executable or shared object in the order the
// library reads them; the offset is an address, and the section is the
// allocated section that holds it ("-" when none does). A relocation without
// a description (or with a nameless one) shows "-" as its name; a relocation
// against no symbol shows the absolute section's symbol, "*ABS*".
#include <cstdlib>

#include "dump.h"

namespace ofl_dump {

namespace {

void append_reloc(const char* section, const reloc_record* r, std::string& out) {
  out += section;
  out += ' ';
  append_hex(out, r->address);
  out += ' ';
  out += r->howto != nullptr && r->howto->howto_name != nullptr ? r->howto->howto_name : "-";
  out += ' ';
  const symbol_record* sym = r->symbol_slot != nullptr ? *r->symbol_slot : nullptr;
  out += sym != nullptr && sym->symbol_name != nullptr ? sym->symbol_name : "-";
  out += ' ';
  append_hex(out, static_cast<uint32_t>(r->addend));
  out += '\n';
}

// A host array of `bound` bytes (at least one pointer), or none with error 6.
template <class T>
T* allocate(int64_t bound) {
  auto* array = static_cast<T*>(std::malloc(bound < static_cast<int64_t>(sizeof(void*)) ? sizeof(void*) : bound));
  if (array == nullptr)
    ofl_set_error(fault_out_of_memory);
  return array;
}

// The symbols that relocations refer to; they must stay while the
// relocations are listed.
symbol_record** read_symbols(ofl_descriptor* d, bool dynamic) {
  const target_vector* v = d->target;
  int64_t bound = dynamic ? v->dynamic_symbol_table_bound(d) : v->symbol_table_bound(d);
  if (bound < 0)
    return nullptr;
  auto** symbols = allocate<symbol_record*>(bound);
  if (symbols == nullptr)
    return nullptr;
  int64_t count = dynamic ? v->read_dynamic_symbols(d, symbols) : v->read_symbol_table(d, symbols);
  if (count < 0) {
    std::free(symbols);
    return nullptr;
  }
  return symbols;
}

const char* section_holding(ofl_descriptor* d, uint32_t address) {
  for (section_record* s = d->first_section; s != nullptr; s = s->next_section)
    if ((s->attributes & sec_alloc) && address - s->run_address < s->byte_size)
      return s->section_name;
  return "-";
}

bool list_static(ofl_descriptor* d, std::string& out) {
  symbol_record** symbols = read_symbols(d, false);
  if (symbols == nullptr)
    return false;
  const target_vector* v = d->target;
  bool ok = true;
  for (section_record* s = d->first_section; s != nullptr && ok; s = s->next_section) {
    int64_t bound = v->relocation_table_bound(d, s);
    reloc_record** relocs = bound < 0 ? nullptr : allocate<reloc_record*>(bound);
    int64_t count = relocs == nullptr ? -1 : v->read_relocations(d, s, relocs, symbols);
    for (int64_t i = 0; i < count; ++i) append_reloc(s->section_name, relocs[i], out);
    ok = count >= 0;
    std::free(relocs);
  }
  std::free(symbols);
  return ok;
}

bool list_dynamic(ofl_descriptor* d, std::string& out) {
  const target_vector* v = d->target;
  int64_t bound = v->dynamic_relocation_bound(d);
  if (bound < 0)
    return false;
  symbol_record** symbols = read_symbols(d, true);
  if (symbols == nullptr)
    return false;
  auto** relocs = allocate<reloc_record*>(bound);
  int64_t count = relocs == nullptr ? -1 : v->read_dynamic_relocations(d, relocs, symbols);
  for (int64_t i = 0; i < count; ++i) append_reloc(section_holding(d, relocs[i]->address), relocs[i], out);
  std::free(relocs);
  std::free(symbols);
  return count >= 0;
}

}  // namespace

bool list_relocs(ofl_descriptor* d, std::string& out) { return list_static(d, out); }
bool list_dynamic_relocs(ofl_descriptor* d, std::string& out) { return list_dynamic(d, out); }

}  // namespace ofl_dump
