/*
 * Answers questions about processor architectures by walking chains of constant records. Look-ups
 * by number go through search, look-ups by text ask each record's own matches_name, and both yield
 * the first record accepted, so chain order settles ties. A descriptor holds just a pointer to one
 * of these records, and the accessors read through it. Compatibility between two descriptors is
 * left to a rule stored in the record, with unknown architectures handled beforehand.
 */
#include "ofl/arch.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "ofl/descriptor.h"
#include "ofl/errors.h"
#include "ofl/support.h"
#include "ofl/targets.h"

const arch_record unknown_arch_record = {
    .word_bits = 32,
    .address_bits = 32,
    .byte_bits = 8,
    .family = arch_family_unknown,
    .machine = 0,
    .family_name = "unknown",
    .display_name = "unknown",
    .section_align_log2 = 2,
    .is_default = true,
    .compatible_with = ofl_arch_default_compatible,
    .matches_name = ofl_arch_default_name_match,
    .next_variant = nullptr,
};

// The walk stops at the null entry, so a new family's chain head must go before it.
// unknown_arch_record is not listed, so no look-up returns it.
const arch_record* const arch_list[] = {&arm_arch_records[0], nullptr};

namespace {

// Calls visit for every known record in walking order until it answers true;
// answers that record.
template <class Visit>
const arch_record* walk_records(Visit visit) {
  for (const arch_record* const* chain = arch_list; *chain != nullptr; ++chain) {
    for (const arch_record* record = *chain; record != nullptr; record = record->next_variant) {
      if (visit(record))
        return record;
    }
  }
  return nullptr;
}

const arch_record* search(uint32_t family, uint32_t machine) {
  return walk_records([&](const arch_record* record) {
    // Machine 0 also stands for the family's default record; if a default precedes a record
    // numbered 0 in the chain, the default wins.
    return record->family == family && (record->machine == machine || (machine == 0 && record->is_default));
  });
}

// Numbers that name other families' machines in an architecture text.
struct numbered_machine {
  uint32_t number;
  uint32_t family;
  uint32_t machine;
};
constexpr numbered_machine numbered_machines[] = {
    {1, 2, 1},      {3, 2, 3},          {4, 2, 4},        {5, 2, 5},      {6, 2, 6},      {7, 2, 7},
    {8, 2, 8},      {3000, 8, 3000},    {4000, 8, 4000},  {5200, 2, 10},  {5206, 2, 12},  {5307, 2, 12},
    {5282, 2, 16},  {5407, 2, 18},      {6000, 24, 6000}, {7410, 33, 45}, {7708, 33, 48}, {7729, 33, 61},
    {7750, 33, 64}, {32000, 11, 32000}, {68000, 2, 1},    {68010, 2, 3},  {68020, 2, 4},  {68030, 2, 5},
    {68040, 2, 6},  {68060, 2, 7},      {68332, 2, 8},
};

bool starts_with_ignoring_case(const char* text, const char* prefix, size_t length) {
  return strncasecmp(text, prefix, length) == 0;
}

}  // namespace

const arch_record* ofl_arch_record_of(const ofl_descriptor* descriptor) { return descriptor->arch; }

void ofl_arch_assign(ofl_descriptor* descriptor, const arch_record* record) { descriptor->arch = record; }

// This and the neighbouring accessors dereference arch unchecked, so a descriptor needs a record
// before they are called.
uint32_t ofl_arch_family_of(const ofl_descriptor* descriptor) { return descriptor->arch->family; }

uint32_t ofl_arch_machine_of(const ofl_descriptor* descriptor) { return descriptor->arch->machine; }

uint32_t ofl_arch_byte_bits(const ofl_descriptor* descriptor) { return descriptor->arch->byte_bits; }

uint32_t ofl_arch_address_bits(const ofl_descriptor* descriptor) { return descriptor->arch->address_bits; }

const char* ofl_arch_display_name(const ofl_descriptor* descriptor) { return descriptor->arch->display_name; }

uint32_t ofl_arch_octets_of(const ofl_descriptor* descriptor) {
  return ofl_arch_octets_for(descriptor->arch->family, descriptor->arch->machine);
}

const arch_record* ofl_arch_find(uint32_t family, uint32_t machine) { return search(family, machine); }

const char* ofl_arch_display_name_for(uint32_t family, uint32_t machine) {
  const arch_record* record = search(family, machine);
  return record != nullptr ? record->display_name : "UNKNOWN!";
}

uint32_t ofl_arch_octets_for(uint32_t family, uint32_t machine) {
  const arch_record* record = search(family, machine);
  // Octets per addressable byte: 8 bits give 1, 16 bits give 2. A pair with no record counts as 1.
  return record != nullptr ? record->byte_bits / 8 : 1;
}

bool ofl_default_arch_select(ofl_descriptor* descriptor, uint32_t family, uint32_t machine) {
  const arch_record* record = search(family, machine);
  if (record == nullptr) {
    // Even on failure arch points at a real record, which keeps the accessors usable.
    descriptor->arch = &unknown_arch_record;
    ofl_set_error(fault_bad_argument);
    return false;
  }
  descriptor->arch = record;
  return true;
}

const arch_record* ofl_arch_from_string(const char* text) {
  return walk_records([&](const arch_record* record) { return record->matches_name(record, text); });
}

const arch_record* ofl_arch_pick_compatible(const ofl_descriptor* a, const ofl_descriptor* b, bool accept_unknown) {
  const ofl_descriptor* unknown_side = nullptr;
  if (a->arch->family == arch_family_unknown)
    unknown_side = a;
  else if (b->arch->family == arch_family_unknown)
    unknown_side = b;
  if (unknown_side != nullptr) {
    bool binary = unknown_side->target != nullptr && strcmp(unknown_side->target->vector_name, "binary") == 0;
    // An accepted unknown side yields its own unknown record, not the other side's known one. A
    // "binary" target is accepted whatever the caller asked.
    return accept_unknown || binary ? unknown_side->arch : nullptr;
  }
  // Only a's rule is consulted, so argument order matters if the two records carry different
  // rules.
  return a->arch->compatible_with(a->arch, b->arch);
}

const char** ofl_arch_name_list() {
  size_t count = 0;
  walk_records([&](const arch_record*) {
    ++count;
    return false;
  });
  // The extra slot holds the closing null. Both visitors answer false so that neither walk stops
  // early and the counts agree.
  auto names = static_cast<const char**>(ofl_alloc_host_array(count + 1, sizeof(const char*)));
  if (names == nullptr)
    return nullptr;
  size_t i = 0;
  walk_records([&](const arch_record* record) {
    names[i++] = record->display_name;
    return false;
  });
  names[i] = nullptr;
  return names;
}

const arch_record* ofl_arch_default_compatible(const arch_record* a, const arch_record* b) {
  if (a->family != b->family || a->word_bits != b->word_bits)
    return nullptr;
  // The higher machine number is taken as covering the lower: 4 and 7 give the record for 7. Equal
  // machines give a.
  return b->machine > a->machine ? b : a;
}

bool ofl_arch_default_name_match(const arch_record* record, const char* text) {
  if (strcasecmp(text, record->family_name) == 0 && record->is_default)
    return true;
  if (strcasecmp(text, record->display_name) == 0)
    return true;

  const char* colon = strchr(record->display_name, ':');
  // A display name without a colon may follow the family name: for family "fam" and display name
  // "x1", both "fam:x1" and "famx1" match.
  if (colon == nullptr) {
    size_t family_length = strlen(record->family_name);
    if (starts_with_ignoring_case(text, record->family_name, family_length)) {
      const char* rest = text + family_length;
      if (*rest == ':')
        ++rest;
      if (strcasecmp(rest, record->display_name) == 0)
        return true;
    }
  } else {
    // Here the display name holds the colon itself, and the text may omit it: "famx1" matches
    // "fam:x1".
    size_t head_length = static_cast<size_t>(colon - record->display_name);
    if (starts_with_ignoring_case(text, record->display_name, head_length) &&
        strcasecmp(text + head_length, colon + 1) == 0)
      return true;
  }

  // The family name, perhaps a ':', then a machine number.
  const char* p = text;
  for (const char* f = record->family_name; *f != '\0' && *p == *f; ++f) ++p;
  if (*p == ':')
    ++p;
  if (*p == '\0')
    return record->is_default;
  if (*p < '0' || *p > '9')
    return false;
  uint64_t number = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    number = number * 10 + static_cast<uint64_t>(*p - '0');
    // Checking after every digit keeps number within 32 bits before the next multiplication, so
    // the 64-bit sum cannot wrap.
    if (number > UINT32_MAX)
      return false;
  }
  for (const numbered_machine& row : numbered_machines) {
    // The first row with this number decides: 68020 fits only the record of family 2, machine 4.
    // Unlisted numbers match nothing.
    if (row.number == number)
      return row.family == record->family && row.machine == record->machine;
  }
  return false;
}
