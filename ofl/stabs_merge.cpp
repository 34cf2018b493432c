// Stabs in a link: merged strings, repeated header files, removed entries
// and the writing of the edited sections.
#include "ofl/stabs_merge.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ofl/descriptor.h"
#include "ofl/errors.h"
#include "ofl/sections.h"
#include "ofl/support.h"
#include "ofl/targets.h"

namespace {

void report(const char* format, auto... args) { ofl_current_error_reporter()(ofl_msg(format), args...); }

constexpr uint32_t kept_unlinked = sec_exclude | sec_keep;

uint32_t read32(const ofl_descriptor* descriptor, const uint8_t* p) { return descriptor->target->data_read_u32(p); }

// The entry is allocated here at the size of stab_header_entry, so that the base maker only fills
// in the common part. Pool memory is not taken to be zeroed: totals must start as null, because
// lookups and the final release both follow that list.
string_hash_entry* stabs_include_entry_new(string_hash_entry* entry, string_hash_table* table, const char* key) {
  if (entry == nullptr) {
    entry = static_cast<string_hash_entry*>(string_hash_alloc(table, sizeof(stab_header_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  entry = string_hash_make_entry(entry, table, key);
  reinterpret_cast<stab_header_entry*>(entry)->totals = nullptr;
  return entry;
}

// The bytes removed before each entry, from the removal marks.
bool compute_skips(ofl_descriptor* input, stab_section_info* info) {
  // The array is allocated once and filled again on later calls. stabs_discard_entries calls this
  // after stabs_merge_section may have done so, and counting from the first entry takes in the
  // removals of both.
  if (info->cumulative_skips == nullptr) {
    info->cumulative_skips = static_cast<uint32_t*>(ofl_pool_alloc_array(input, info->count, sizeof(uint32_t)));
    if (info->cumulative_skips == nullptr)
      return false;
  }
  uint32_t removed = 0;
  for (uint32_t i = 0; i < info->count; ++i) {
    // An entry's own removal is not part of its skip. Entries kept, removed, removed, kept get 0,
    // 0, 12 and 24.
    info->cumulative_skips[i] = removed;
    if (info->string_indexes[i] == stab_removed)
      removed += stab_entry_size;
  }
  OFL_ASSERT(removed != 0);
  return true;
}

// The text of an entry's string, or none when its index lies outside the
// string section (the strings buffer ends with a NUL of its own).
const char* string_at(const std::vector<char>& strings, uint32_t base, uint32_t index, uint32_t limit) {
  // The sum is taken in 64 bits, so a large index from the file cannot wrap round to a small
  // position. The limit is the section's size without the added NUL.
  uint64_t at = uint64_t{base} + index;
  return at < limit ? strings.data() + at : nullptr;
}

// The totals and their characters are host allocations, while the entry that leads to them lives
// in the table's pool. They have to be freed by a walk before the table is released.
bool free_header_totals(string_hash_entry* entry, void*) {
  for (header_totals* t = reinterpret_cast<stab_header_entry*>(entry)->totals; t != nullptr;) {
    header_totals* next = t->next;
    std::free(t->characters);
    std::free(t);
    t = next;
  }
  return true;
}

// The flag and the pointer are reset after each release, so a second call does nothing. That
// happens when stabs_state_free follows stabs_write_strings.
void release_tables(stab_info* sinfo) {
  if (sinfo->headers_ready) {
    string_hash_walk(&sinfo->headers, free_header_totals, nullptr);
    string_hash_release(&sinfo->headers);
    sinfo->headers_ready = false;
  }
  if (sinfo->strings != nullptr) {
    string_table_release(sinfo->strings);
    sinfo->strings = nullptr;
  }
}

}  // namespace

// Takes one input's entries in a single forward pass: each string goes into the link's merged
// table, and its new index or a removal mark is noted per entry. The entry bytes themselves are
// changed only later, by stabs_write_section. A false return means a failure, while a true return
// may also mean that the sections were left alone.
bool stabs_merge_section(ofl_descriptor* input, void** info_slot, section_record* stab, section_record* stabstr,
                         void** section_info, uint32_t* running_offset) {
  // Sections that cannot be edited count as success. *section_info is not touched, and with a null
  // there the other functions treat the section as unedited.
  if (stab->byte_size == 0 || stabstr->byte_size == 0 || stab->byte_size % stab_entry_size != 0 ||
      (stabstr->attributes & sec_relocs) != 0 || stab->output_target == &ofl_abs_section ||
      stabstr->output_target == &ofl_abs_section)
    return true;

  auto* sinfo = static_cast<stab_info*>(*info_slot);
  bool first_section = false;
  // A record whose strings have been released is filled again in place, so the caller's pointer to
  // it stays valid.
  if (sinfo == nullptr || sinfo->strings == nullptr) {
    if (sinfo == nullptr) {
      sinfo = static_cast<stab_info*>(ofl_alloc_host_zeroed(sizeof(stab_info)));
      if (sinfo == nullptr)
        return false;
      *info_slot = sinfo;
    }
    sinfo->strings = string_table_new();
    // The empty string is added first and so gets offset 0. An index of 0 then means an empty name
    // in the merged strings as well.
    if (sinfo->strings == nullptr || string_table_add(sinfo->strings, "", true, true) == string_table_no_offset)
      return false;
    if (!string_hash_init(&sinfo->headers, stabs_include_entry_new, sizeof(stab_header_entry)))
      return false;
    sinfo->headers_ready = true;
    sinfo->stabstr = ofl_create_section_always_flagged(input, ".stabstr", 0x102108);
    if (sinfo->stabstr == nullptr)
      return false;
    first_section = true;
  }

  // The size comes from the file: no index table for entries it cannot hold.
  if (!ofl_section_size_fits_file(input, stab, stab->byte_size))
    return false;
  uint32_t count = stab->byte_size / stab_entry_size;
  auto* info = static_cast<stab_section_info*>(ofl_pool_alloc_zeroed(input, sizeof(stab_section_info)));
  if (info == nullptr)
    return false;
  // Zeroed, because the loop below takes any other value as a sign that the entry has already been
  // dealt with.
  info->string_indexes = static_cast<uint32_t*>(ofl_pool_alloc_array_zeroed(input, count, sizeof(uint32_t)));
  if (info->string_indexes == nullptr)
    return false;
  info->count = count;
  *section_info = info;
  // Offsets in relocations and exclusions keep referring to the unedited section, so its size is
  // remembered before byte_size shrinks.
  stab->initial_size = stab->byte_size;

  uint8_t* raw = nullptr;
  if (!ofl_read_whole_section(input, stab, &raw)) {
    std::free(raw);
    return false;
  }
  // The bytes move into vectors, which free themselves on each of the early returns below.
  std::vector<uint8_t> entries(raw, raw + stab->byte_size);
  std::free(raw);
  raw = nullptr;
  if (!ofl_read_whole_section(input, stabstr, &raw)) {
    std::free(raw);
    return false;
  }
  // One NUL after the section: a last string without its own terminator
  // ends there instead of running past the buffer.
  uint32_t strings_size = stabstr->byte_size;
  std::vector<char> strings(raw, raw + strings_size);
  strings.push_back(0);
  std::free(raw);

  // stroff is where the current unit's strings start and next is where the following unit's will.
  // Two units with 100 and 40 bytes of strings have stroff 0 and 100, and next ends at 140. With
  // running_offset the position carries on from one call to the next.
  uint32_t stroff = 0;
  uint32_t next = running_offset != nullptr ? *running_offset : 0;
  uint32_t removed = 0;
  // The output has one header entry, kept from the section that set up the tables. Later sections
  // start as if theirs had already been seen.
  bool header_kept = !first_section;
  for (uint32_t i = 0; i < count; ++i) {
    // An earlier N_BINCL in this pass may have removed entries ahead of it. Their strings must not
    // enter the merged table.
    if (info->string_indexes[i] != 0)
      continue;
    const uint8_t* e = entries.data() + uint64_t{i} * stab_entry_size;
    uint8_t type = e[4];
    // A type of 0 opens a unit, and its value field holds the size of that unit's strings. The
    // base has to move even when the entry itself is dropped, or the indexes after it would be
    // read against the previous unit.
    if (type == 0) {
      stroff = next;
      next += read32(input, e + 8);
      if (running_offset != nullptr)
        *running_offset = next;
      if (header_kept) {
        info->string_indexes[i] = stab_removed;
        ++removed;
        continue;
      }
      header_kept = true;
    }
    const char* text = string_at(strings, stroff, read32(input, e), strings_size);
    if (text == nullptr) {
      report("%B(%A+0x%lx): Stabs entry has invalid string index.", input, stab,
             static_cast<unsigned long>(i * stab_entry_size));
      ofl_set_error(fault_bad_argument);
      return false;
    }
    // Equal strings share one offset through the hash. The text is copied because the local buffer
    // goes away on return, while the table lasts for the whole link.
    uint32_t index = string_table_add(sinfo->strings, text, true, true);
    if (index == string_table_no_offset)
      return false;
    info->string_indexes[i] = index;
    if (type != stab_n_bincl)
      continue;

    // The header's text: the strings of its own entries (nested headers
    // left out), without the file numbers of type references.
    std::string text_seen;
    uint32_t sum = 0;
    uint32_t nest = 0;
    // The header ends at its own N_EINCL, at the next unit or at the end of the section. The nest
    // count tells its own N_EINCL from those of headers included inside it.
    for (uint32_t j = i + 1; j < count; ++j) {
      const uint8_t* inner = entries.data() + uint64_t{j} * stab_entry_size;
      uint8_t inner_type = inner[4];
      if (inner_type == 0)
        break;
      if (inner_type == stab_n_excl)
        continue;
      if (inner_type == stab_n_eincl) {
        if (nest == 0)
          break;
        --nest;
        continue;
      }
      if (inner_type == stab_n_bincl) {
        ++nest;
        continue;
      }
      if (nest != 0)
        continue;
      const char* s = string_at(strings, stroff, read32(input, inner), strings_size);
      if (s == nullptr) {
        report("%B(%A+0x%lx): Stabs entry has invalid string index.", input, stab,
               static_cast<unsigned long>(j * stab_entry_size));
        ofl_set_error(fault_bad_argument);
        return false;
      }
      for (; *s != 0; ++s) {
        text_seen += *s;
        sum += static_cast<uint8_t>(*s);
        // The digits after a parenthesis number the file within its unit and can differ between
        // inputs that include the same header. "(1,2)" and "(14,2)" both add "(,2)", with the sum
        // 40 + 44 + 50 + 41 = 175.
        if (*s == '(') {
          while (s[1] >= '0' && s[1] <= '9') ++s;
        }
      }
    }
    auto* header = reinterpret_cast<stab_header_entry*>(string_hash_lookup(&sinfo->headers, text, true, true));
    if (header == nullptr)
      return false;
    header_totals* match = nullptr;
    // One header name can have several texts, for example under different macros, and each has its
    // own totals. The sum and length rule out most mismatches before the characters are compared.
    for (header_totals* t = header->totals; t != nullptr; t = t->next)
      if (t->sum == sum && t->count == text_seen.size() &&
          std::memcmp(t->characters, text_seen.data(), t->count) == 0) {
        match = t;
        break;
      }
    // An exclusion is recorded for the first copy too. Its N_BINCL gets the sum as its value, the
    // same one that later N_EXCL entries carry, so a debugger can pair them.
    auto* exclusion = static_cast<stab_exclusion*>(ofl_pool_alloc_zeroed(input, sizeof(stab_exclusion)));
    if (exclusion == nullptr)
      return false;
    exclusion->offset = i * stab_entry_size;
    exclusion->value = sum;
    exclusion->type = stab_n_bincl;
    exclusion->next = info->exclusions;
    info->exclusions = exclusion;
    if (match == nullptr) {
      auto* totals = static_cast<header_totals*>(ofl_alloc_host_zeroed(sizeof(header_totals)));
      if (totals == nullptr)
        return false;
      // The extra byte keeps the request above zero for a header without text, so null can only
      // mean failure.
      totals->characters = static_cast<char*>(ofl_alloc_host(text_seen.size() + 1));
      if (totals->characters == nullptr) {
        std::free(totals);
        return false;
      }
      std::memcpy(totals->characters, text_seen.data(), text_seen.size());
      totals->sum = sum;
      totals->count = static_cast<uint32_t>(text_seen.size());
      totals->next = header->totals;
      // The entries of a first copy stay, and the outer loop goes on to merge their strings one by
      // one.
      header->totals = totals;
      continue;
    }
    // The same header with the same text came before: one N_EXCL entry
    // stands for it, and its own entries go.
    exclusion->type = stab_n_excl;
    nest = 0;
    // Follows the same nesting rules as the scan above. In N_BINCL, a, N_BINCL, b, N_EINCL, c,
    // N_EINCL the entries a, c and the last N_EINCL go. The inner header is left for the outer
    // loop, which compares it by its own text.
    for (uint32_t j = i + 1; j < count; ++j) {
      uint8_t inner_type = entries[uint64_t{j} * stab_entry_size + 4];
      if (inner_type == 0)
        break;
      if (inner_type == stab_n_excl)
        continue;
      if (inner_type == stab_n_eincl) {
        if (nest == 0) {
          info->string_indexes[j] = stab_removed;
          ++removed;
          break;
        }
        --nest;
      } else if (inner_type == stab_n_bincl) {
        ++nest;
      } else if (nest == 0) {
        info->string_indexes[j] = stab_removed;
        ++removed;
      }
    }
  }

  // The new size has to be known before the output is laid out. stabs_write_section later checks
  // that it wrote exactly this much.
  stab->byte_size = (count - removed) * stab_entry_size;
  if (stab->byte_size == 0)
    stab->attributes |= kept_unlinked;
  // The input's own strings are no longer needed in the output, since the entries now index the
  // merged table.
  stabstr->attributes |= kept_unlinked;
  // Brought up to date after each input, so the last one leaves the full size for the layout.
  sinfo->stabstr->byte_size = string_table_total_size(sinfo->strings);
  // Without removals the array stays null, which stabs_offset_in_output reads as unchanged
  // offsets.
  if (removed != 0 && !compute_skips(input, info))
    return false;
  return true;
}

// Marks the entries of functions and variables that the callback reports as deleted. True means
// that the section shrank. False covers no change, an unsuitable section and a failed read alike.
bool stabs_discard_entries(ofl_descriptor* input, section_record* stab, void* section_info,
                           bool (*deleted)(uint32_t offset, elf_reloc_cursor* cursor), elf_reloc_cursor* cursor) {
  auto* info = static_cast<stab_section_info*>(section_info);
  // Entries are counted in the unedited section, because the marks and the callback's offsets both
  // refer to it.
  uint32_t size = stab->initial_size != 0 ? stab->initial_size : stab->byte_size;
  if (size == 0 || size % stab_entry_size != 0 || stab->output_target == &ofl_abs_section || info == nullptr)
    return false;
  uint8_t* raw = nullptr;
  if (!ofl_read_whole_section(input, stab, &raw)) {
    std::free(raw);
    return false;
  }
  uint32_t count = std::min(info->count, size / stab_entry_size);
  uint32_t removed = 0;
  int state = -1;  // -1 outside a function, 0 in a kept one, 1 in a removed one
  for (uint32_t i = 0; i < count; ++i) {
    // Entries removed by merging have already been taken off byte_size and must not be subtracted
    // twice.
    if (info->string_indexes[i] == stab_removed)
      continue;
    const uint8_t* e = raw + uint64_t{i} * stab_entry_size;
    uint8_t type = e[4];
    uint32_t value_offset = i * stab_entry_size + 8;
    bool remove = false;
    // An N_FUN without a name ends a function. It goes with a removed function, and also when no
    // function is open; only the end of a kept one stays.
    if (type == stab_n_fun && read32(input, e) == 0) {
      remove = state != 0;
      state = -1;
    } else if (type == stab_n_fun) {
      // The callback gets the offset of the value field, 8 bytes into the entry: for entry 3 that
      // is 3 * 12 + 8 = 44. The answer holds for each entry up to the function's end.
      state = deleted(value_offset, cursor) ? 1 : 0;
      remove = state == 1;
    } else if (state == 1) {
      remove = true;
    } else if (state == -1 && (type == stab_n_stsym || type == stab_n_lcsym)) {
      // Static variables are asked about one by one only outside functions. Inside one they share
      // the function's fate.
      remove = deleted(value_offset, cursor);
    }
    if (remove) {
      info->string_indexes[i] = stab_removed;
      ++removed;
    }
  }
  std::free(raw);
  if (removed == 0)
    return false;
  stab->byte_size -= removed * stab_entry_size;
  if (stab->byte_size == 0)
    stab->attributes |= kept_unlinked;
  compute_skips(input, info);
  return true;
}

// Edits contents in place and writes the result. On entry contents must hold the whole unedited
// section, initial_size bytes, not just the shrunken size.
bool stabs_write_section(ofl_descriptor* output, void* info_word, section_record* stab, void** section_info,
                         uint8_t* contents) {
  auto* sinfo = static_cast<stab_info*>(info_word);
  auto* info = section_info != nullptr ? static_cast<stab_section_info*>(*section_info) : nullptr;
  section_record* out = stab->output_target;
  if (info == nullptr)
    return ofl_write_section_bytes(output, out, contents, stab->output_place, stab->byte_size);
  const ofl_descriptor* input = stab->owner_file;
  // Exclusions are applied before anything moves, since their offsets are those of the unedited
  // section.
  for (stab_exclusion* x = info->exclusions; x != nullptr; x = x->next) {
    if (uint64_t{x->offset} + stab_entry_size > stab->initial_size) {
      OFL_ASSERT(false);
      continue;
    }
    input->target->data_write_32(x->value, contents + x->offset + 8);
    contents[x->offset + 4] = x->type;
  }
  // Kept entries slide down over the removed ones. The target never passes the source, so no entry
  // is overwritten before it is read: with entry 1 removed, entry 2 moves from byte 24 to byte 12.
  uint8_t* to = contents;
  uint32_t count = std::min(info->count, stab->initial_size / stab_entry_size);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t index = info->string_indexes[i];
    if (index == stab_removed)
      continue;
    uint8_t* from = contents + uint64_t{i} * stab_entry_size;
    if (to != from)
      std::memmove(to, from, stab_entry_size);
    input->target->data_write_32(index, to);
    if (to[4] == 0) {
      // The one header entry left is the output's: the strings' size, and
      // the number of entries less one.
      OFL_ASSERT(to == contents);
      // This size is final only once all inputs are merged. It must also be read before
      // stabs_write_strings, which releases the table and would leave 0 here.
      uint32_t strings = sinfo != nullptr && sinfo->strings != nullptr ? string_table_total_size(sinfo->strings) : 0;
      input->target->data_write_32(strings, to + 8);
      // The count comes from the output section, which holds the entries of all inputs placed in
      // it, so its size must be settled by now.
      uint32_t entries = out != nullptr ? out->byte_size / stab_entry_size : 0;
      input->target->data_write_16(static_cast<uint16_t>(entries - 1), to + 6);
    }
    to += stab_entry_size;
  }
  uint64_t kept = static_cast<uint64_t>(to - contents);
  OFL_ASSERT(kept == stab->byte_size);
  if (kept != stab->byte_size)
    return false;
  return ofl_write_section_bytes(output, out, contents, stab->output_place, stab->byte_size);
}

// Writes the merged strings and then releases the tables, whether or not the write succeeded. Call
// it after the last stabs_write_section. A second call finds no strings and returns true.
bool stabs_write_strings(ofl_descriptor* output, void* info_word) {
  auto* sinfo = static_cast<stab_info*>(info_word);
  if (sinfo == nullptr || sinfo->strings == nullptr || sinfo->stabstr == nullptr)
    return true;
  section_record* s = sinfo->stabstr;
  section_record* out = s->output_target;
  if (out == nullptr || out == &ofl_abs_section || (s->attributes & sec_exclude) != 0)
    return true;
  uint32_t size = string_table_total_size(sinfo->strings);
  if (uint64_t{s->output_place} + size > out->byte_size) {
    OFL_ASSERT(false);
    return false;
  }
  // The zeroed buffer supplies the terminators, so only the characters of each string are copied.
  std::vector<char> bytes(size, 0);
  for (string_table_entry* e = sinfo->strings->first; e != nullptr; e = e->next_out) {
    size_t length = std::strlen(e->header.key);
    if (e->offset != string_table_no_offset && uint64_t{e->offset} + length < size)
      std::memcpy(bytes.data() + e->offset, e->header.key, length);
  }
  bool ok = ofl_write_section_bytes(output, out, bytes.data(), s->output_place, size);
  release_tables(sinfo);
  return ok;
}

// Maps an offset in the unedited section to the edited one, or gives -1 when the entry there was
// removed.
int64_t stabs_offset_in_output(section_record* stab, void* section_info, int64_t offset) {
  auto* info = static_cast<stab_section_info*>(section_info);
  if (info == nullptr)
    return offset;
  // Places at or past the old end move with the end: if 120 bytes shrank to 96, offset 120 becomes
  // 96.
  if (offset >= stab->initial_size)
    return offset + stab->byte_size - stab->initial_size;
  if (info->cumulative_skips != nullptr) {
    uint64_t i = static_cast<uint64_t>(offset) / stab_entry_size;
    if (i >= info->count)
      return offset;
    if (info->string_indexes[i] == stab_removed)
      return -1;
    // The place within the entry is kept. With only entry 1 removed, the value field of entry 2
    // moves from 32 to 20.
    return offset - info->cumulative_skips[i];
  }
  return offset;
}

// Frees the host memory of the link's record. The per-section records belong to the pools of their
// inputs and are not touched.
void stabs_state_free(void* info_word) {
  auto* sinfo = static_cast<stab_info*>(info_word);
  if (sinfo == nullptr)
    return;
  release_tables(sinfo);
  std::free(sinfo);
}
