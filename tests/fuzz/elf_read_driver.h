// One fuzz input through ELF recognition and reading: the input is opened
// from memory and asked whether it is an object file and whether it is a
// core file (the probe reaches the ARM and the generic ELF vectors of both
// byte orders), and what is recognised is read: every section's bytes, the
// group names, the attributes, the ARM mapping symbols and the core data.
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

inline void read_recognised(ofl_descriptor* d) {
  std::vector<uint8_t> bytes;
  for (section_record* s = d->first_section; s != nullptr; s = s->next_section) {
    volatile const char* group = elf_section_group_name(s);
    (void)group;
    if (s->byte_size == 0 || s->byte_size > fuzz_input::largest_section_read) continue;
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
}

inline void run_one(const uint8_t* data, size_t size) {
  for (ofl_kind kind : {kind_object, kind_core}) {
    fuzz_input::memory_file file{data, size};
    ofl_descriptor* d = fuzz_input::open_memory_input(&file, "default");
    if (d == nullptr) return;
    if (ofl_identify_format(d, kind) && d->target->format_family == family_elf) read_recognised(d);
    ofl_close_file(d);
  }
}

}  // namespace elf_fuzz
