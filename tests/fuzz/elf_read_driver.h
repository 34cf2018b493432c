// One fuzz input through ELF recognition and reading: the input is opened
// from memory and asked whether it is an object file and whether it is a
// core file (the probe reaches the ARM and the generic ELF vectors of both
// byte orders), and what is recognised is read: every section's bytes, the
// group names, the attributes, the ARM mapping symbols, the core data, the
// symbol tables with their versions, and the relocations of every section.
// Shared by the fuzz target and the unit test that replays its regression
// inputs.
#pragma once

#include <cstdint>
#include <vector>

#include "memory_input.h"
#include "ofl/elf/arm/arm.h"
#include "ofl/elf/elf.h"
#include "ofl/ofl.h"

namespace elf_fuzz {

// Reads one symbol table (and the version names of its symbols); answers
// the symbols (null-ended) or an empty array.
inline std::vector<symbol_record*> read_symbols(ofl_descriptor* d, bool dynamic) {
  const target_vector* v = d->target;
  int64_t bound = dynamic ? v->dynamic_symbol_table_bound(d) : v->symbol_table_bound(d);
  std::vector<symbol_record*> symbols;
  if (bound <= 0)
    return symbols;
  symbols.resize(static_cast<size_t>(bound) / sizeof(symbol_record*) + 1);
  int64_t count = dynamic ? v->read_dynamic_symbols(d, symbols.data()) : v->read_symbol_table(d, symbols.data());
  if (count < 0)
    return {};
  symbols.resize(static_cast<size_t>(count) + 1);
  for (int64_t i = 0; i < count; ++i) {
    bool hidden, defined;
    volatile const char* version = elf_symbol_version_name(d, symbols[i], &hidden, &defined);
    volatile char first = symbols[i]->symbol_name[0];
    (void)version, (void)first;
  }
  return symbols;
}

// Looks at what one relocation refers to.
inline void touch(const reloc_record* r) {
  volatile uint32_t address = r->address;
  volatile const char* name = r->howto != nullptr ? r->howto->howto_name : nullptr;
  volatile char first = (*r->symbol_slot)->symbol_name[0];
  (void)address, (void)name, (void)first;
}

// The relocations of every section, then the dynamic ones, against the
// symbols read before.
inline void read_relocations(ofl_descriptor* d, std::vector<symbol_record*>& symbols,
                             std::vector<symbol_record*>& dynamic_symbols) {
  const target_vector* v = d->target;
  std::vector<reloc_record*> relocs;
  for (section_record* s = d->first_section; s != nullptr; s = s->next_section) {
    int64_t bound = v->relocation_table_bound(d, s);
    if (bound <= 0)
      continue;
    relocs.resize(static_cast<size_t>(bound) / sizeof(reloc_record*) + 1);
    int64_t count = v->read_relocations(d, s, relocs.data(), symbols.empty() ? nullptr : symbols.data());
    for (int64_t i = 0; i < count; ++i) touch(relocs[i]);
  }
  int64_t bound = v->dynamic_relocation_bound(d);
  if (bound <= 0)
    return;
  relocs.resize(static_cast<size_t>(bound) / sizeof(reloc_record*) + 1);
  int64_t count =
      v->read_dynamic_relocations(d, relocs.data(), dynamic_symbols.empty() ? nullptr : dynamic_symbols.data());
  for (int64_t i = 0; i < count; ++i) touch(relocs[i]);
}

inline void read_tables(ofl_descriptor* d) {
  std::vector<symbol_record*> symbols = read_symbols(d, false);
  std::vector<symbol_record*> dynamic_symbols = read_symbols(d, true);
  elf_read_version_sections(d, false);
  read_relocations(d, symbols, dynamic_symbols);
}

inline void read_recognised(ofl_descriptor* d) {
  std::vector<uint8_t> bytes;
  for (section_record* s = d->first_section; s != nullptr; s = s->next_section) {
    volatile const char* group = elf_section_group_name(s);
    (void)group;
    if (s->byte_size == 0 || s->byte_size > fuzz_input::largest_section_read)
      continue;
    bytes.resize(s->byte_size);
    ofl_read_section_bytes(d, s, bytes.data(), 0, s->byte_size);
  }
  elf_file_data* data = elf_data(d);
  for (int vendor = 0; vendor < object_attr_vendors; ++vendor)
    for (object_attribute_node* n = data->other_attributes[vendor]; n != nullptr; n = n->next) {
      volatile uint32_t value = n->attr.int_value;
      (void)value;
    }
  if (d->kind == kind_core) {
    volatile const char* command = d->target->core_failing_command(d);
    volatile int signal = d->target->core_failing_signal(d);
    (void)command, (void)signal;
  } else if (data->object_id == elf_object_id_arm) {
    arm_mapping_maps_build(d);
  }
  if (d->kind == kind_object)
    read_tables(d);
}

inline void run_one(const uint8_t* data, size_t size) {
  for (ofl_kind kind : {kind_object, kind_core}) {
    fuzz_input::memory_file file{data, size};
    ofl_descriptor* d = fuzz_input::open_memory_input(&file, "default");
    if (d == nullptr)
      return;
    if (ofl_identify_format(d, kind) && d->target->format_family == family_elf)
      read_recognised(d);
    ofl_close_file(d);
  }
}

}  // namespace elf_fuzz
