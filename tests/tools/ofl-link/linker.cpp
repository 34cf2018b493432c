// The helpers the parts of ofl-link share (see linker.h).
#include "tests/tools/ofl-link/linker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ofl/elf/linktable.h"

namespace ofl_link {

// Helpers shared by the link steps: they print messages, name inputs, define linker symbols and
// read option values.
const char* const program = "ofl-link";

std::string input_name(const ofl_descriptor* d) {
  if (d == nullptr)
    return "(none)";
  // Recursion names the outermost archive first: m.o in b.a in a.a gives a.a(b.a)(m.o).
  if (d->owning_archive != nullptr)
    return input_name(d->owning_archive) + "(" + d->file_name + ")";
  return d->file_name != nullptr ? d->file_name : "(none)";
}

void message(const std::string& text) { std::fprintf(stderr, "%s: %s\n", program, text.c_str()); }

bool define_symbol(linker& l, const char* name, section_record* section, uint32_t value, bool provide) {
  link_symbol* entry = link_table_lookup(l.link.table, name, !provide, true, false);
  // With provide, a missing entry is success; otherwise the lookup itself failed.
  if (entry == nullptr)
    return provide;
  bool ours = std::find(l.defined.begin(), l.defined.end(), entry) != l.defined.end();
  if (provide && !ours)
    return true;
  // Listed once, so a later call may move the symbol by overwriting its section and value.
  if (!ours)
    l.defined.push_back(entry);
  entry->state = ls_defined;
  entry->u.def.section = section;
  entry->u.def.value = value;
  // Only an ELF table's entries may be viewed as elf_link_symbol.
  if (l.link.table->kind == link_table_elf) {
    auto elf = reinterpret_cast<elf_link_symbol*>(entry);
    elf->def_by_object = true;
    elf->from_non_elf = false;
  }
  return true;
}

bool parse_number(const char* text, uint32_t* value) {
  char* end = nullptr;
  unsigned long v = std::strtoul(text, &end, 0);
  // Rejects empty text and trailing characters such as "12k", leaving *value untouched.
  if (end == text || *end != 0)
    return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

const char* option_reader::value_of(std::string_view option) {
  std::string_view a = arg();
  // Stepping i onto the value keeps the parse loop from reading it as an argument.
  if (a == option)
    return i + 1 < argc ? argv[++i] : nullptr;
  // Requiring '=' right after the name stops longer options matching; "--defsym=a=1" yields "a=1".
  if (a.size() > option.size() && a.substr(0, option.size()) == option && a[option.size()] == '=')
    return argv[i] + option.size() + 1;
  return nullptr;
}

}  // namespace ofl_link
