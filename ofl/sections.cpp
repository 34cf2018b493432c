/*
 * Keeps a descriptor's sections in two structures: a hash table that finds them by name and a
 * doubly linked list in creation order. A section lives inside its hash entry, and an entry whose
 * section_name is null stands for a name with no section yet. The creating functions look up or
 * add the entry, then go through ofl_section_register, which asks the target's hook before linking
 * the section. Creation and resizing are refused once output_started is set, which a successful
 * content write does. Reads and writes check ranges before calling the target.
 */
#include "ofl/sections.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "ofl/descriptor.h"
#include "ofl/errors.h"
#include "ofl/io.h"
#include "ofl/support.h"
#include "ofl/symbols.h"
#include "ofl/targets.h"

// Shared by the descriptors of the process, so a serial tells sections of different descriptors
// apart, while ordinal counts within one descriptor. The special sections below hold serials 0 to
// 3, beneath the starting value.
uint32_t section_serial_counter = 16;

namespace {

// Each special section's own symbol.
symbol_record special_section_symbols[4] = {
    {nullptr, "*COM*", 0, sym_section, &ofl_com_section, nullptr},
    {nullptr, "*UND*", 0, sym_section, &ofl_und_section, nullptr},
    {nullptr, "*ABS*", 0, sym_section, &ofl_abs_section, nullptr},
    {nullptr, "*IND*", 0, sym_section, &ofl_ind_section, nullptr},
};

// Builds a special section as a constant. The symbol slot must point into *self, the final object:
// the local section is returned by value, so an address taken inside it would dangle.
constexpr section_record special_section(const char* name, uint32_t serial, uint32_t attributes, section_record* self,
                                         symbol_record* symbol) {
  section_record section{};
  section.section_name = name;
  section.serial = serial;
  section.attributes = attributes;
  section.state_bits = sec_state_special;
  section.output_target = self;
  section.section_symbol = symbol;
  section.section_symbol_slot = &self->section_symbol;
  return section;
}

constexpr uint32_t unique_name_limit = 999999;

// The cast holds because the hash header is the first member of section_table_entry and
// section_table_make_entry allocates the whole entry.
section_table_entry* entry_of(string_hash_entry* entry) { return reinterpret_cast<section_table_entry*>(entry); }

bool is_special_name(const char* name) {
  return strcmp(name, "*ABS*") == 0 || strcmp(name, "*COM*") == 0 || strcmp(name, "*UND*") == 0 ||
         strcmp(name, "*IND*") == 0;
}

section_record* special_by_name(const char* name) {
  for (section_record* special : {&ofl_abs_section, &ofl_com_section, &ofl_und_section, &ofl_ind_section}) {
    if (strcmp(special->section_name, name) == 0)
      return special;
  }
  return nullptr;
}

bool refuse_after_output(const ofl_descriptor* descriptor) {
  if (!descriptor->output_started)
    return false;
  ofl_set_error(fault_not_allowed);
  return true;
}

// Setting the name turns an empty table entry into a section for the look-ups. It comes before
// registration because the target's hook may read the name and attributes.
section_record* name_and_register(ofl_descriptor* descriptor, section_record* section, const char* name,
                                  uint32_t attributes) {
  section->section_name = name;
  section->attributes = attributes;
  return ofl_section_register(descriptor, section);
}

void fill_zero(void* buffer, uint32_t count) {
  if (count != 0)
    memset(buffer, 0, count);
}

// Whether [offset, offset + count) lies within size bytes.
bool within(int64_t offset, uint32_t count, uint32_t size) {
  // The subtraction comes after offset <= size, so it cannot go negative, and no sum is formed
  // that could wrap. With size 16 and offset 12, count 4 passes and count 5 fails.
  return offset >= 0 && count <= size && offset <= size && count <= size - offset;
}

}  // namespace

section_record ofl_com_section = special_section("*COM*", 0, sec_common, &ofl_com_section, &special_section_symbols[0]);
section_record ofl_und_section = special_section("*UND*", 1, 0, &ofl_und_section, &special_section_symbols[1]);
section_record ofl_abs_section = special_section("*ABS*", 2, 0, &ofl_abs_section, &special_section_symbols[2]);
section_record ofl_ind_section = special_section("*IND*", 3, 0, &ofl_ind_section, &special_section_symbols[3]);

bool ofl_is_special_section(const section_record* section) {
  return section == &ofl_com_section || section == &ofl_und_section || section == &ofl_abs_section ||
         section == &ofl_ind_section;
}

section_record* ofl_section_register(ofl_descriptor* descriptor, section_record* section) {
  section->owner_file = descriptor;
  section->serial = section_serial_counter;
  section->ordinal = descriptor->num_sections;
  // The hook can already read owner_file, serial and ordinal. It runs before the counters move and
  // before the section is linked, so a refused section uses up no serial or ordinal and does not
  // enter the list.
  if (!descriptor->target->section_created(descriptor, section))
    return nullptr;
  section->next_section = nullptr;
  ++section_serial_counter;
  ++descriptor->num_sections;
  section->prev_section = descriptor->last_section;
  if (descriptor->last_section != nullptr)
    descriptor->last_section->next_section = section;
  else
    descriptor->first_section = section;
  descriptor->last_section = section;
  return section;
}

bool ofl_generic_section_created(ofl_descriptor* descriptor, section_record* section) {
  // The special sections belong to no descriptor: they keep their own
  // symbols rather than one that dies with this descriptor's pool.
  if (ofl_is_special_section(section))
    return true;
  symbol_record* symbol = descriptor->target->new_symbol(descriptor);
  if (symbol == nullptr)
    return false;
  symbol->symbol_name = section->section_name;
  symbol->offset_value = 0;
  symbol->attributes = sym_section;
  symbol->home_section = section;
  section->section_symbol = symbol;
  section->section_symbol_slot = &section->section_symbol;
  return true;
}

section_record* ofl_create_section_flagged(ofl_descriptor* descriptor, const char* name, uint32_t attributes) {
  // A name that already has a section is a failure here, whereas ofl_obtain_section returns the
  // existing one and ofl_create_section_always_flagged adds a duplicate.
  if (refuse_after_output(descriptor) || is_special_name(name))
    return nullptr;
  string_hash_entry* entry = string_hash_lookup(&descriptor->section_table, name, true, false);
  if (entry == nullptr || entry_of(entry)->section.section_name != nullptr)
    return nullptr;
  return name_and_register(descriptor, &entry_of(entry)->section, name, attributes);
}

section_record* ofl_create_section(ofl_descriptor* descriptor, const char* name) {
  return ofl_create_section_flagged(descriptor, name, 0);
}

section_record* ofl_create_section_always_flagged(ofl_descriptor* descriptor, const char* name, uint32_t attributes) {
  if (refuse_after_output(descriptor))
    return nullptr;
  string_hash_table* table = &descriptor->section_table;
  string_hash_entry* entry = string_hash_lookup(table, name, true, false);
  if (entry == nullptr)
    return nullptr;
  if (entry_of(entry)->section.section_name != nullptr) {
    // A duplicate name: chain a second entry right after the first, so that
    // look-ups keep finding the first one entered.
    string_hash_entry* twin = table->make_entry(nullptr, table, name);
    if (twin == nullptr)
      return nullptr;
    // Each further duplicate goes directly after the first entry, so creating A, B and C under one
    // name leaves the chain A, C, B. The copied key and hash keep the run recognisable to
    // ofl_find_section_by_name_if, which stops at the first entry that differs.
    twin->next = entry->next;
    twin->key = entry->key;
    twin->hash = entry->hash;
    entry->next = twin;
    entry = twin;
  }
  return name_and_register(descriptor, &entry_of(entry)->section, name, attributes);
}

section_record* ofl_section_new_unique(ofl_descriptor* descriptor, const char* name) {
  return ofl_create_section_always_flagged(descriptor, name, 0);
}

section_record* ofl_obtain_section(ofl_descriptor* descriptor, const char* name) {
  if (refuse_after_output(descriptor))
    return nullptr;
  // A special name yields the process-wide section without entering it in this descriptor's table
  // or list, though the target's hook may still refuse it.
  if (section_record* special = special_by_name(name)) {
    if (!descriptor->target->section_created(descriptor, special))
      return nullptr;
    return special;
  }
  string_hash_entry* entry = string_hash_lookup(&descriptor->section_table, name, true, false);
  if (entry == nullptr)
    return nullptr;
  section_record* section = &entry_of(entry)->section;
  if (section->section_name != nullptr)
    return section;
  return name_and_register(descriptor, section, name, section->attributes);
}

section_record* ofl_section_by_name(ofl_descriptor* descriptor, const char* name) {
  string_hash_entry* entry = string_hash_lookup(&descriptor->section_table, name, false, false);
  // An entry may exist without a section, so finding one is not enough; the name must be set too.
  if (entry == nullptr || entry_of(entry)->section.section_name == nullptr)
    return nullptr;
  return &entry_of(entry)->section;
}

section_record* ofl_find_section_by_name_if(ofl_descriptor* descriptor, const char* name,
                                            bool (*test)(ofl_descriptor*, section_record*, void*), void* argument) {
  string_hash_entry* first = string_hash_lookup(&descriptor->section_table, name, false, false);
  // A missing name ends the loop at once, before first is dereferenced. Sections of the same name
  // sit next to each other, so a different hash or key ends the run.
  for (string_hash_entry* entry = first;
       entry != nullptr && entry->hash == first->hash && strcmp(entry->key, name) == 0; entry = entry->next) {
    section_record* section = &entry_of(entry)->section;
    if (section->section_name != nullptr && test(descriptor, section, argument))
      return section;
  }
  return nullptr;
}

section_record* ofl_find_section_if(ofl_descriptor* descriptor, bool (*test)(ofl_descriptor*, section_record*, void*),
                                    void* argument) {
  for (section_record* section = descriptor->first_section; section != nullptr; section = section->next_section) {
    if (test(descriptor, section, argument))
      return section;
  }
  return nullptr;
}

char* ofl_get_unique_section_name(ofl_descriptor* descriptor, const char* template_name, int* counter) {
  // Eight extra bytes hold the dot, up to six digits (999999) and the terminator.
  size_t size = strlen(template_name) + 8;
  auto name = static_cast<char*>(ofl_alloc_host(size));
  if (name == nullptr)
    return nullptr;
  // Numbering starts at *counter, or at 1 without one. If .text.1 and .text.2 exist, the template
  // .text with a null counter gives .text.3.
  long number = counter != nullptr ? *counter : 1;
  if (number > static_cast<long>(unique_name_limit))
    OFL_INTERNAL_ERROR();
  for (; number <= static_cast<long>(unique_name_limit); ++number) {
    snprintf(name, size, "%s.%ld", template_name, number);
    if (ofl_section_by_name(descriptor, name) == nullptr) {
      // Storing the next number spares a later call the names already tried. The name is not
      // reserved until a section is created under it.
      if (counter != nullptr)
        *counter = static_cast<int>(number + 1);
      return name;
    }
  }
  OFL_INTERNAL_ERROR();
}

void ofl_map_over_sections(ofl_descriptor* descriptor, void (*function)(ofl_descriptor*, section_record*, void*),
                           void* argument) {
  uint32_t count = 0;
  for (section_record* section = descriptor->first_section; section != nullptr; section = section->next_section) {
    function(descriptor, section, argument);
    ++count;
  }
  // The walk must meet as many sections as num_sections says. A callback may append sections
  // through ofl_section_register, since the loop then reaches them and the count rises too.
  if (count != descriptor->num_sections)
    OFL_INTERNAL_ERROR();
}

bool ofl_section_flags_set(ofl_descriptor*, section_record* section, uint32_t attributes) {
  section->attributes = attributes;
  return true;
}

bool ofl_section_size_set(ofl_descriptor* descriptor, section_record* section, uint32_t size) {
  if (refuse_after_output(descriptor))
    return false;
  section->byte_size = size;
  return true;
}

void ofl_clear_section_list(ofl_descriptor* descriptor) {
  string_hash_table* table = &descriptor->section_table;
  // Emptying the buckets forgets the entries without releasing their memory here.
  // section_serial_counter is left alone, so sections created later still get new serials.
  if (table->buckets != nullptr)
    memset(table->buckets, 0, table->bucket_count * sizeof table->buckets[0]);
  table->entry_count = 0;
  descriptor->first_section = nullptr;
  descriptor->last_section = nullptr;
  descriptor->num_sections = 0;
}

bool ofl_read_section_bytes(ofl_descriptor* descriptor, section_record* section, void* buffer, int64_t offset,
                            uint32_t count) {
  // A constructor section reads as zeros. This comes before the bounds check, so offset and count
  // are not tested.
  if ((section->attributes & sec_constructor) != 0) {
    fill_zero(buffer, count);
    return true;
  }
  uint32_t limit = section->initial_size != 0 ? section->initial_size : section->byte_size;
  if (!within(offset, count, limit)) {
    ofl_set_error(fault_bad_argument);
    return false;
  }
  if (count == 0)
    return true;
  if ((section->attributes & sec_has_contents) == 0) {
    fill_zero(buffer, count);
    return true;
  }
  if ((section->attributes & sec_in_memory) != 0) {
    if (section->bytes == nullptr) {
      section->attributes &= ~sec_in_memory;
      ofl_set_error(fault_not_allowed);
      return false;
    }
    // The bytes held in memory are byte_size long, even when initial_size
    // says the section was larger.
    if (!within(offset, count, section->byte_size)) {
      ofl_set_error(fault_bad_argument);
      return false;
    }
    memcpy(buffer, section->bytes + offset, count);
    return true;
  }
  return descriptor->target->read_section_bytes(descriptor, section, buffer, offset, count);
}

bool ofl_section_size_fits_file(ofl_descriptor* descriptor, section_record* section, uint64_t count) {
  if ((section->attributes & (sec_constructor | sec_in_memory)) != 0 || (section->attributes & sec_has_contents) == 0)
    return true;
  int64_t file_size = ofl_file_size(descriptor);
  // A reported file size of 0 or less sets no limit, so the check then passes.
  if (file_size > 0 && count > static_cast<uint64_t>(file_size)) {
    ofl_set_error(fault_short_file);
    return false;
  }
  return true;
}

bool ofl_read_whole_section(ofl_descriptor* descriptor, section_record* section, uint8_t** out) {
  *out = nullptr;
  // An empty section succeeds with *out null, so a null pointer alone is no sign of failure.
  if (section->initial_size == 0 && section->byte_size == 0)
    return true;
  // The buffer takes the larger of the two sizes, while the read below covers initial_size
  // whenever it is set: with initial_size 0x40 and byte_size 0x60, 0x60 bytes are allocated and
  // 0x40 read.
  uint32_t size = section->initial_size > section->byte_size ? section->initial_size : section->byte_size;
  if (!ofl_section_size_fits_file(descriptor, section, size))
    return false;
  *out = static_cast<uint8_t*>(ofl_alloc_host(size));
  if (*out == nullptr)
    return false;
  uint32_t count = section->initial_size != 0 ? section->initial_size : section->byte_size;
  return ofl_read_section_bytes(descriptor, section, *out, 0, count);
}

bool ofl_write_section_bytes(ofl_descriptor* descriptor, section_record* section, const void* buffer, int64_t offset,
                             uint32_t count) {
  if ((section->attributes & sec_has_contents) == 0) {
    ofl_set_error(fault_section_empty);
    return false;
  }
  if (!within(offset, count, section->byte_size)) {
    ofl_set_error(fault_bad_argument);
    return false;
  }
  if (descriptor->access != access_write && descriptor->access != access_update) {
    ofl_set_error(fault_not_allowed);
    return false;
  }
  // Contents held in memory are kept in step with the output. The pointer test skips the copy when
  // the caller passes that very memory, since memcpy must not be given overlapping ranges.
  if (section->bytes != nullptr && buffer != section->bytes + offset && count != 0)
    memcpy(section->bytes + offset, buffer, count);
  if (!descriptor->target->write_section_bytes(descriptor, section, buffer, offset, count))
    return false;
  // Set only after the target has accepted the bytes; from here on sections can be neither created
  // nor resized.
  descriptor->output_started = true;
  return true;
}

string_hash_entry* section_table_make_entry(string_hash_entry* entry, string_hash_table* table, const char* name) {
  if (entry == nullptr) {
    entry = static_cast<string_hash_entry*>(string_hash_alloc(table, sizeof(section_table_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  entry = string_hash_make_entry(entry, table, name);
  // Zeroing makes section_name null, the mark of an entry with no section that the creation and
  // look-up functions test.
  memset(&entry_of(entry)->section, 0, sizeof(section_record));
  return entry;
}
