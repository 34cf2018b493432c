/*
 * Holds the tables of target vectors and turns a name, an environment setting or a triplet into
 * one of them. A lookup tries exact names in the probed list, then exact names in the name-only
 * list, and last the triplet patterns. Choosing a target adds the default vector and records the
 * outcome in the descriptor. The list and the default are process-wide and can change, so the
 * answers depend on what was set earlier.
 */
#include "ofl/targets.h"

#include <fnmatch.h>

#include <cstdlib>
#include <cstring>
#include <string>

// Order matters: searches return the first vector accepted, and the first entry replaces a missing
// default. A null placed early would hide what follows it.
const target_vector* target_vector_list[target_vector_count + 1] = {
    &elf32_littlearm_vector,
    &elf32_bigarm_vector,
    &elf32_little_vector,
    &elf32_big_vector,
    &srec_vector,
    &symbolsrec_vector,
    &verilog_vector,
    &tekhex_vector,
    &binary_vector,
    &ihex_vector,
    nullptr,
};

const target_vector* default_target_vector = &elf32_littlearm_vector;

const target_vector* const target_vectors_by_name_only[5] = {
    &elf32_littlearm_vxworks_vector,
    &elf32_bigarm_vxworks_vector,
    &elf32_littlearm_symbian_vector,
    &elf32_bigarm_symbian_vector,
    nullptr,
};

namespace {
// An empty list, so associated_targets can be walked without a null check.
const target_vector* const no_associated_targets[] = {nullptr};
}
const target_vector* const* associated_targets = no_associated_targets;

// The first matching pattern wins, so narrow rows must precede broad ones: "armeb-x-linux-gnu" has
// to meet the big-endian linux row before "arm*-*-linux-*". Rows with a null vector borrow from
// below, so inserting or moving a row can change the answer of those above it.
const target_triplet_row target_triplet_table[21] = {
    {"armeb-*-netbsdelf*", &elf32_bigarm_vector},
    {"arm-*-netbsdelf*", &elf32_littlearm_vector},
    {"arm-*-nto*", nullptr},
    {"nto*arm*", &elf32_littlearm_vector},
    {"arm-*-rtems*", &elf32_littlearm_vector},
    {"armeb-*-elf", nullptr},
    {"arm*b-*-linux-*", &elf32_bigarm_vector},
    {"arm-*-kaos*", nullptr},
    {"strongarm-*-kaos*", &elf32_littlearm_vector},
    {"arm-*-elf", nullptr},
    {"arm-*-freebsd*", nullptr},
    {"arm*-*-linux-*", nullptr},
    {"arm*-*-conix*", nullptr},
    {"arm*-*-uclinux*", nullptr},
    {"arm-*-kfreebsd*-qirn", nullptr},
    {"arm*-*-eabi*", &elf32_littlearm_vector},
    {"arm9e-*-elf", &elf32_littlearm_vector},
    {"thumb-*-elf", &elf32_littlearm_vector},
    {"strongarm-*-elf", &elf32_littlearm_vector},
    {"xscale-*-elf", &elf32_littlearm_vector},
    {nullptr, nullptr},
};

const target_vector* ofl_find_target_by_name(const char* name) {
  for (const target_vector* const* vector = target_vector_list; *vector != nullptr; ++vector) {
    if (strcmp((*vector)->vector_name, name) == 0)
      return *vector;
  }
  for (const target_vector* const* vector = target_vectors_by_name_only; *vector != nullptr; ++vector) {
    if (strcmp((*vector)->vector_name, name) == 0)
      return *vector;
  }
  // For "arm-none-elf" the row "arm-*-elf" matches but has no vector; the walk passes five more
  // empty rows and takes elf32_littlearm_vector from the eabi row.
  for (const target_triplet_row* row = target_triplet_table; row->pattern != nullptr; ++row) {
    if (fnmatch(row->pattern, name, 0) != 0)
      continue;
    while (row->vector == nullptr && row[1].pattern != nullptr) ++row;
    if (row->vector != nullptr)
      return row->vector;
    break;
  }
  ofl_set_error(fault_unknown_target);
  return nullptr;
}

// A null name falls back to the environment; if that is unset too, or the name is "default", the
// default vector is used and marked as guessed. A null descriptor just gets the answer.
const target_vector* ofl_choose_target(const char* target_name, ofl_descriptor* descriptor) {
  if (target_name == nullptr)
    target_name = getenv("QIRNTARGET");
  if (target_name != nullptr && strcmp(target_name, "default") != 0) {
    // Cleared before the lookup, so it stays false even when the name is unknown, while the
    // descriptor's target is left as it was.
    if (descriptor != nullptr)
      descriptor->target_guessed = false;
    const target_vector* vector = ofl_find_target_by_name(target_name);
    if (vector != nullptr && descriptor != nullptr)
      descriptor->target = vector;
    return vector;
  }
  const target_vector* vector = default_target_vector != nullptr ? default_target_vector : target_vector_list[0];
  if (descriptor != nullptr) {
    descriptor->target_guessed = true;
    descriptor->target = vector;
  }
  return vector;
}

// Also accepts triplets and name-only vectors. An unknown name keeps the previous default.
bool ofl_default_target_set(const char* name) {
  if (default_target_vector != nullptr && strcmp(default_target_vector->vector_name, name) == 0)
    return true;
  const target_vector* vector = ofl_find_target_by_name(name);
  if (vector == nullptr)
    return false;
  default_target_vector = vector;
  return true;
}

const target_vector* ofl_search_targets(bool (*test)(const target_vector* vector, void* argument), void* argument) {
  for (const target_vector* const* vector = target_vector_list; *vector != nullptr; ++vector) {
    if (test(*vector, argument))
      return *vector;
  }
  return nullptr;
}

const char** ofl_target_name_list() {
  size_t count = 0;
  while (target_vector_list[count] != nullptr) ++count;
  auto names = static_cast<const char**>(ofl_alloc_host_array(count + 1, sizeof(const char*)));
  if (names == nullptr)
    return nullptr;
  size_t out = 0;
  for (size_t i = 0; i < count; ++i) {
    // The first vector may appear again further down; its name is listed once.
    if (i > 0 && target_vector_list[i] == target_vector_list[0])
      continue;
    // Names are borrowed from the vectors, so only the array is freed.
    names[out++] = target_vector_list[i]->vector_name;
  }
  names[out] = nullptr;
  return names;
}

namespace {

// The first display name that is the text or ends with ':' and the text.
const char* display_name_matching(const char* const* names, const std::string& text) {
  for (; *names != nullptr; ++names) {
    std::string name = *names;
    if (name == text)
      return *names;
    // The size test comes first so that the index of the ':' cannot fall below 0. Text "b" matches
    // "a:b" but not "ab".
    if (name.size() > text.size() && name.compare(name.size() - text.size(), text.size(), text) == 0 &&
        name[name.size() - text.size() - 1] == ':')
      return *names;
  }
  return nullptr;
}

}  // namespace

const target_vector* ofl_target_facts(const char* target_name, ofl_descriptor* descriptor, bool* out_big_endian,
                                      int* out_prefix_char, const char** out_arch_name) {
  // Outputs get their neutral values first, so they are defined even when no target is found.
  if (out_big_endian != nullptr)
    *out_big_endian = false;
  if (out_prefix_char != nullptr)
    *out_prefix_char = -1;
  if (out_arch_name != nullptr)
    *out_arch_name = nullptr;
  const target_vector* vector = ofl_choose_target(target_name, descriptor);
  if (vector == nullptr)
    return nullptr;
  if (out_big_endian != nullptr)
    *out_big_endian = vector->data_byte_order == order_big;
  if (out_prefix_char != nullptr)
    *out_prefix_char = vector->symbol_prefix_char;
  const char** names = ofl_arch_name_list();
  // The architecture name is optional: without the list the vector is still returned.
  if (names == nullptr)
    return vector;
  std::string text = vector->vector_name;
  const char* found = nullptr;
  size_t dash = text.find('-');
  if (dash == std::string::npos) {
    found = display_name_matching(names, text);
  } else {
    // Drops everything up to the first dash, then shortens from the end: "x-a-b" tries "a-b", then
    // "a".
    text = text.substr(dash + 1);
    for (;;) {
      found = display_name_matching(names, text);
      size_t last = text.rfind('-');
      if (found != nullptr || last == std::string::npos)
        break;
      text.resize(last);
    }
  }
  if (out_arch_name != nullptr)
    *out_arch_name = found;
  // Frees the array alone; the string already handed out must stay valid.
  free(names);
  return vector;
}
