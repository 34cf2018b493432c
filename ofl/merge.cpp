// Mergeable sections: registration, the shared table of data, merging with
// tail sharing of strings, offset mapping and writing.
#include "ofl/merge.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ofl/descriptor.h"
#include "ofl/errors.h"
#include "ofl/sections.h"
#include "ofl/support.h"

namespace {

// Entry constructor for the string hash table. It allocates room for the larger merge_entry when
// given none, lets the base set up its part, then clears the rest. The null owner matters:
// merge_add_entry takes it as the sign of an entry not yet on the insertion list.
string_hash_entry* merge_hash_entry_new(string_hash_entry* entry, string_hash_table* table, const char* key) {
  if (entry == nullptr) {
    entry = static_cast<string_hash_entry*>(string_hash_alloc(table, sizeof(merge_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  entry = string_hash_make_entry(entry, table, key);
  auto* e = reinterpret_cast<merge_entry*>(entry);
  e->length = 0;
  e->alignment = 0;
  e->u.index = 0;
  e->owner = nullptr;
  e->next = nullptr;
  return entry;
}

// Makes an empty table for one group, or returns null with nothing left allocated. Zeroed memory
// gives it an empty insertion list and a size of zero.
merge_table* merge_table_new(uint32_t entry_size, bool strings) {
  auto* table = static_cast<merge_table*>(ofl_alloc_host_zeroed(sizeof(merge_table)));
  if (table == nullptr)
    return nullptr;
  if (!string_hash_init_sized(&table->table, merge_hash_entry_new, sizeof(merge_entry), merge_table_buckets)) {
    std::free(table);
    return nullptr;
  }
  table->entry_size = entry_size;
  table->strings = strings;
  return table;
}

void mix(uint32_t* h, uint32_t c) {
  *h += c + (c << 17);
  *h ^= *h >> 2;
}

// Also the test for a string's end when characters are wider than a byte: one zero byte does not
// end such a string, a whole zero unit does.
bool all_zero(const uint8_t* p, uint32_t size) {
  for (uint32_t i = 0; i < size; ++i)
    if (p[i] != 0)
      return false;
  return true;
}

// Shifts of 31 and more are held at 0x80000000, since shifting a 32-bit value by 32 or more is
// undefined: 3 gives 8, and 40 gives 0x80000000.
uint32_t power(uint32_t log2) { return log2 >= 31 ? 0x80000000u : 1u << log2; }

bool is_power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Tails compared from the last byte back, over the shorter length; on a
// tie the shorter sorts first. Lengths here leave out the terminator.
int merge_suffix_compare(const merge_entry* a, const merge_entry* b) {
  // Because ties put the shorter first, a tail sorts before the strings that end in it: "bc" comes
  // before "abc", and what lies between them also ends in "bc".
  uint32_t shorter = std::min(a->length, b->length);
  const auto* pa = reinterpret_cast<const uint8_t*>(a->header.key) + a->length;
  const auto* pb = reinterpret_cast<const uint8_t*>(b->header.key) + b->length;
  for (uint32_t i = 1; i <= shorter; ++i) {
    // The index is widened to a signed type before it is negated; negating the unsigned value
    // would give a huge positive offset.
    if (pa[-static_cast<int64_t>(i)] != pb[-static_cast<int64_t>(i)])
      return pa[-static_cast<int64_t>(i)] < pb[-static_cast<int64_t>(i)] ? -1 : 1;
  }
  return a->length < b->length ? -1 : a->length > b->length ? 1 : 0;
}

// The same order among entries of one alignment, first by their lengths
// modulo that alignment (a tail can only share the bytes of a string whose
// length differs from its own by a multiple of it).
int merge_suffix_compare_aligned(const merge_entry* a, const merge_entry* b) {
  // Both remainders use the first entry's alignment, so the two must be equal for the order to be
  // consistent. With alignment 4, lengths 5 and 9 fall together (remainder 1), while 6 sorts
  // apart.
  uint32_t ra = a->length % a->alignment, rb = b->length % a->alignment;
  if (ra != rb)
    return ra < rb ? -1 : 1;
  return merge_suffix_compare(a, b);
}

bool is_suffix(const merge_entry* longer, const merge_entry* shorter) {
  // Equal lengths are refused: the hash table already keeps one live entry for identical data.
  if (shorter->length >= longer->length)
    return false;
  return std::memcmp(longer->header.key + (longer->length - shorter->length), shorter->header.key, shorter->length) ==
         0;
}

// Places the live entries of one group, section by section, in insertion
// order; the last section's size is rounded up to its alignment when asked.
void place_entries(merge_table* table, bool round_last, std::vector<merge_entry*>* placed) {
  merge_section_info* current = nullptr;
  uint32_t offset = 0;
  for (merge_entry* e = table->first; e != nullptr; e = e->next) {
    // Zero alignment marks an entry that is dead or merged into another; it takes no space.
    if (e->alignment == 0)
      continue;
    placed->push_back(e);
    // Entries are appended while one section at a time is recorded, so those of one owner stand
    // together. A change of owner therefore closes the previous section with its final size and
    // starts the next at offset zero.
    if (e->owner != current) {
      if (current != nullptr)
        current->section->byte_size = offset;
      current = e->owner;
      current->first_entry = e;
      offset = 0;
    }
    // Rounds up to the entry's alignment, a power of two: offset 5 with alignment 4 becomes 8.
    offset = (offset + e->alignment - 1) & ~(e->alignment - 1);
    e->u.index = offset;
    offset += e->length;
  }
  if (current != nullptr) {
    if (round_last) {
      uint32_t unit = power(current->section->align_log2);
      offset = (offset + unit - 1) & ~(unit - 1);
    }
    current->section->byte_size = offset;
  }
}

// Strings: tails of longer strings share their bytes.
void merge_strings(merge_table* table, std::vector<merge_entry*>* placed) {
  std::vector<merge_entry*> live;
  uint32_t common = 0;
  bool mixed = false;
  for (merge_entry* e = table->first; e != nullptr; e = e->next) {
    if (e->alignment == 0)
      continue;
    // Terminators are left out while sorting, so that the comparison starts at the last real
    // character; they are added back right after the sort.
    e->length -= table->entry_size;
    if (common == 0)
      common = e->alignment;
    else if (common != e->alignment)
      mixed = true;
    live.push_back(e);
  }
  if (!live.empty()) {
    // The aligned order needs every entry to have the one alignment it
    // takes from the first: so it is used only when none is mixed in.
    auto compare = mixed || common <= table->entry_size ? merge_suffix_compare : merge_suffix_compare_aligned;
    std::sort(live.begin(), live.end(),
              [compare](const merge_entry* a, const merge_entry* b) { return compare(a, b) < 0; });
    for (merge_entry* e : live) e->length += table->entry_size;
    // Walks the sorted list from its end. The candidate is the latest string that was not merged,
    // so a tail is tied to a string that gets a place of its own, not to another tail.
    merge_entry* candidate = live.back();
    for (size_t i = live.size() - 1; i-- > 0;) {
      merge_entry* c = live[i];
      // The tail must land on its own alignment inside the longer string. With alignment 4,
      // lengths 9 and 5 put it 4 bytes in, which works; 8 and 5 would put it at 3. If the tail is
      // the longer of the two, the subtraction wraps, but is_suffix then refuses the pair.
      if (c->alignment <= candidate->alignment && (candidate->length - c->length) % c->alignment == 0 &&
          is_suffix(candidate, c)) {
        // From here to the last loop, u holds the longer string and not an index, and the zero
        // alignment makes place_entries pass over the tail.
        c->alignment = 0;
        c->u.suffix = candidate;
      } else {
        candidate = c;
      }
    }
  }
  // The tails that merged (dead entries, killed by a realignment, are not
  // among the live ones).
  std::vector<merge_entry*> tails;
  for (merge_entry* e : live)
    if (e->alignment == 0)
      tails.push_back(e);
  place_entries(table, true, placed);
  // Runs after placement, because a tail's index is derived from its owner's. With "abc" at index
  // 0, lengths 4 and 3 with their terminators, "bc" gets index 1. The tail also takes the owner's
  // section, which offset mapping then reports.
  for (merge_entry* e : tails) {
    merge_entry* owner = e->u.suffix;
    e->owner = owner->owner;
    e->alignment = owner->alignment;
    e->u.index = owner->u.index + (owner->length - e->length);
  }
}

// Leaves only the placed entries (live and not merged) on the insertion
// list, so that writing and the fall-back lookups see the output order.
void drop_unplaced(merge_table* table, const std::vector<merge_entry*>& placed) {
  // Relinks the entries in the order given. With nothing placed, first and last both end up null.
  merge_entry* previous = nullptr;
  table->first = nullptr;
  for (merge_entry* e : placed) {
    if (previous == nullptr)
      table->first = e;
    else
      previous->next = e;
    previous = e;
  }
  if (previous != nullptr)
    previous->next = nullptr;
  table->last = previous;
}

// Splits one section's contents into data and enters them in the table. It returns false when an
// entry cannot be made, and the caller then gives up the whole group.
bool record_section(merge_section_info* info, merge_table* table) {
  section_record* s = info->section;
  uint32_t size = s->byte_size;
  uint32_t entry_size = table->entry_size;
  if (!table->strings) {
    // Alignment 1 is enough for constants: registration accepts them only when the entry size is a
    // multiple of the section's alignment, so packing them back to back keeps them aligned.
    for (uint32_t p = 0; p + entry_size <= size; p += entry_size)
      if (merge_add_entry(table, info->contents + p, 1, info) == nullptr)
        return false;
    return true;
  }
  uint32_t section_alignment = power(s->align_log2);
  bool empty_added = false;
  uint32_t p = 0;
  while (p < size) {
    if (all_zero(info->contents + p, entry_size)) {
      // Zero units between strings may be padding. One empty string is entered per section, at the
      // first suitably aligned place, and the rest are skipped; _ofl_merged_section_offset has a
      // fall-back for offsets into them.
      if (!empty_added && (p & (section_alignment - 1)) == 0) {
        if (merge_add_entry(table, info->contents + p, section_alignment, info) == nullptr)
          return false;
        empty_added = true;
      }
      p += entry_size;
      continue;
    }
    // A string needs no more alignment than its position had, which is the lowest set bit, capped
    // by the section's. With section alignment 8, position 12 gives 4 and position 16 gives 8.
    // Position 0 has no set bit and takes the section's alignment.
    uint32_t alignment = p == 0 ? section_alignment : std::min(p & (~p + 1), section_alignment);
    merge_entry* e = merge_add_entry(table, info->contents + p, alignment, info);
    if (e == nullptr)
      return false;
    // The length includes the terminator, so this steps to the start of the next string.
    p += e->length;
  }
  return true;
}

}  // namespace

// Finds the live entry for a datum, or makes one when create is true. The length is not passed in:
// for strings it is found by scanning to the terminator, so the data must have one. The terminator
// counts in the length but not in the hash, which takes in the number of characters instead.
merge_entry* merge_hash_lookup(merge_table* table, const uint8_t* data, uint32_t alignment, bool create) {
  uint32_t h = 0;
  uint32_t length;
  uint32_t entry_size = table->entry_size;
  if (table->strings) {
    uint32_t n = 0;
    if (entry_size == 1) {
      for (const uint8_t* p = data; *p != 0; ++p, ++n) mix(&h, *p);
    } else {
      for (const uint8_t* p = data; !all_zero(p, entry_size); p += entry_size, ++n)
        for (uint32_t i = 0; i < entry_size; ++i) mix(&h, p[i]);
    }
    mix(&h, n);
    length = (n + 1) * entry_size;
  } else {
    for (uint32_t i = 0; i < entry_size; ++i) mix(&h, data[i]);
    length = entry_size;
  }
  uint32_t bucket = h % table->table.bucket_count;
  // The bucket is searched by hand because the data may contain zero bytes, which a comparison of
  // C strings would stop at.
  for (string_hash_entry* he = table->table.buckets[bucket]; he != nullptr; he = he->next) {
    auto* e = reinterpret_cast<merge_entry*>(he);
    if (e->header.hash != h || e->length != length || std::memcmp(e->header.key, data, length) != 0)
      continue;
    // An entry with stricter alignment serves a weaker request. Asking with alignment 0 therefore
    // accepts a match whatever its alignment.
    if (e->alignment >= alignment)
      return e;
    if (!create)
      return nullptr;
    // A copy that is not aligned enough dies; an aligned one takes its place.
    e->length = 0;
    // Length 0 keeps the dead entry from matching later lookups, and alignment 0 keeps it from
    // being placed. It remains on the insertion list until drop_unplaced rebuilds that list.
    e->alignment = 0;
    break;
  }
  if (!create)
    return nullptr;
  auto* e = reinterpret_cast<merge_entry*>(string_hash_insert(&table->table, reinterpret_cast<const char*>(data), h));
  if (e == nullptr)
    return nullptr;
  e->length = length;
  e->alignment = alignment;
  return e;
}

// Looks up or creates the entry and, if it is new, puts it at the end of the insertion list. The
// first section to bring a datum becomes its owner; later sections with the same datum share it
// and add nothing to the list.
merge_entry* merge_add_entry(merge_table* table, const uint8_t* data, uint32_t alignment, merge_section_info* info) {
  merge_entry* e = merge_hash_lookup(table, data, alignment, true);
  if (e == nullptr)
    return nullptr;
  if (e->owner == nullptr) {
    e->owner = info;
    ++table->size;
    if (table->first == nullptr)
      table->first = e;
    else
      table->last->next = e;
    table->last = e;
  }
  return e;
}

// Registers a section for merging and keeps a copy of its contents. True does not mean it was
// registered: a section unsuited to merging also returns true, with info_slot untouched. False is
// for real failures.
bool _ofl_add_merge_section(ofl_descriptor* descriptor, void** groups, section_record* section, void** info_slot) {
  if ((descriptor->file_flags & file_dynamic) != 0 || (section->attributes & sec_merge) == 0)
    OFL_INTERNAL_ERROR();
  uint32_t entry_size = section->entry_size;
  uint32_t alignment = power(section->align_log2);
  // Contents that relocations will still change cannot be compared now, so such sections are
  // passed over.
  if (section->byte_size == 0 || (section->attributes & sec_exclude) != 0 || entry_size == 0 ||
      (section->attributes & sec_relocs) != 0)
    return true;
  bool strings = (section->attributes & sec_strings) != 0;
  // Data smaller than the alignment is accepted just for strings whose unit is a power of two:
  // 1-byte strings aligned to 4 pass, while 4-byte constants aligned to 8 do not.
  if (entry_size < alignment && (!is_power_of_two(entry_size) || !strings))
    return true;
  // Larger data must fill whole alignment steps: size 16 with alignment 8 passes, size 12 does
  // not.
  if (entry_size > alignment && entry_size % alignment != 0)
    return true;
  // A section that does not hold whole entries would have its last datum
  // read past its end.
  if (section->byte_size % entry_size != 0)
    return true;
  // The copy below is as large as the section: a damaged size is refused
  // before it is allocated.
  if (!ofl_section_size_fits_file(descriptor, section, section->byte_size))
    return false;

  auto* group = static_cast<merge_info*>(*groups);
  for (; group != nullptr; group = group->next) {
    // chain points at the last record of a ring, so its successor is the first. That one can speak
    // for the group, since its members agree in kind, entry size, alignment and output section.
    merge_section_info* first = group->chain != nullptr ? group->chain->next : nullptr;
    if (first == nullptr)
      continue;
    section_record* f = first->section;
    if (((f->attributes ^ section->attributes) & (sec_merge | sec_strings)) == 0 && f->entry_size == entry_size &&
        f->align_log2 == section->align_log2 && f->output_target == section->output_target)
      break;
  }
  if (group == nullptr) {
    group = static_cast<merge_info*>(ofl_alloc_host_zeroed(sizeof(merge_info)));
    if (group == nullptr)
      return false;
    group->table = merge_table_new(entry_size, strings);
    if (group->table == nullptr) {
      std::free(group);
      return false;
    }
    group->next = static_cast<merge_info*>(*groups);
    *groups = group;
  }

  // Strings get one extra unit after the contents. It is zeroed below, so a scan for the
  // terminator ends even if the section's last string has none. The sum is taken in 64 bits so
  // that it cannot wrap.
  uint64_t extra = strings ? entry_size : 0;
  uint64_t total = sizeof(merge_section_info) + uint64_t{section->byte_size} + extra;
  auto* info = static_cast<merge_section_info*>(ofl_pool_alloc(descriptor, total));
  *info_slot = info;
  if (info == nullptr)
    return false;
  info->section = section;
  info->slot = info_slot;
  info->table = group->table;
  info->first_entry = nullptr;
  info->contents = reinterpret_cast<uint8_t*>(info + 1);
  // A lone record points to itself. A later one is linked between the last and the first and then
  // becomes the last, which keeps the ring in order of registration.
  if (group->chain == nullptr) {
    info->next = info;
  } else {
    info->next = group->chain->next;
    group->chain->next = info;
  }
  group->chain = info;
  // Keeps the size before merging; byte_size changes later, but offsets to be mapped still refer
  // to the old contents.
  section->initial_size = section->byte_size;
  if (strings)
    std::memset(info->contents + section->byte_size, 0, entry_size);
  if (!ofl_read_section_bytes(descriptor, section, info->contents, 0, section->byte_size)) {
    // The record stays in the ring; it contributes nothing.
    info->first_entry = nullptr;
    std::memset(info->contents, 0, section->byte_size);
    *info_slot = nullptr;
    section->initial_size = 0;
    return false;
  }
  return true;
}

// Merges group by group, once registration is complete. A group that runs out of memory is left
// unmerged and does not make the call fail. The ring is opened into a plain list, with chain now
// at its head, so no section may be registered after this.
bool merge_all_sections(ofl_descriptor* descriptor, link_context*, void* groups,
                        void (*remove)(ofl_descriptor*, section_record*)) {
  for (auto* group = static_cast<merge_info*>(groups); group != nullptr; group = group->next) {
    if (group->chain == nullptr)
      continue;
    // Open the ring.
    merge_section_info* head = group->chain->next;
    group->chain->next = nullptr;
    group->chain = head;

    merge_table* table = group->table;
    bool failed = false;
    for (merge_section_info* info = head; info != nullptr; info = info->next) {
      // The section was excluded after it was registered, or its slot no longer refers to this
      // record, as after a failed read. Either way it adds no data.
      if ((info->section->attributes & sec_exclude) != 0 || *info->slot != info) {
        if (*info->slot == info)
          *info->slot = nullptr;
        if (remove != nullptr)
          remove(descriptor, info->section);
        continue;
      }
      if (!record_section(info, table)) {
        failed = true;
        break;
      }
    }
    if (failed) {
      // The group stays unmerged: its sections keep their own bytes.
      for (merge_section_info* info = head; info != nullptr; info = info->next) {
        // With the slot cleared, _ofl_merged_section_offset gets a null record and returns offsets
        // unchanged.
        if (*info->slot == info) {
          *info->slot = nullptr;
          if (remove != nullptr)
            remove(descriptor, info->section);
        }
        info->section->initial_size = 0;
      }
      group->chain = nullptr;
      continue;
    }
    if (table->size == 0)
      continue;

    std::vector<merge_entry*> placed;
    if (table->strings)
      merge_strings(table, &placed);
    else
      place_entries(table, false, &placed);
    drop_unplaced(table, placed);

    // A section without a first entry owns nothing in the result, because its data were all found
    // elsewhere, so it is excluded from the output.
    for (merge_section_info* info = head; info != nullptr; info = info->next)
      if (*info->slot == info && info->first_entry == nullptr)
        info->section->attributes |= sec_exclude | sec_keep;
  }
  return true;
}

// Maps an offset in the original contents to the merged result, and changes *section when the
// datum is owned by another section. It finds the start of the datum, looks that up, and adds the
// distance into it. A null record means the section was not merged.
uint32_t _ofl_merged_section_offset(ofl_descriptor*, section_record** section, void* info_word, uint32_t offset) {
  auto* info = static_cast<merge_section_info*>(info_word);
  if (info == nullptr)
    return offset;
  section_record* s = *section;
  // The exact end is a valid offset and maps to the new end, or to 0 if the section kept nothing.
  // Going beyond it is reported but still gets that answer.
  if (offset >= s->initial_size) {
    if (offset > s->initial_size)
      ofl_current_error_reporter()(ofl_msg("%s: access beyond end of merged section (%ld)"),
                                   s->owner_file != nullptr ? s->owner_file->file_name : "", static_cast<long>(offset));
    return info->first_entry != nullptr ? s->byte_size : 0;
  }
  merge_table* table = info->table;
  uint32_t entry_size = table->entry_size;
  const uint8_t* contents = info->contents;
  uint32_t start;
  if (table->strings) {
    // Steps back to just after the previous terminator. In "abc", "bc" with their terminators,
    // offset 5 gives start 4; with "bc" merged into "abc" its index is 1, so the result is 1 + 1 =
    // 2, the "c" of "abc".
    if (entry_size == 1) {
      start = offset;
      while (start > 0 && contents[start - 1] != 0) --start;
    } else {
      start = offset - offset % entry_size;
      while (start >= entry_size && !all_zero(contents + start - entry_size, entry_size)) start -= entry_size;
    }
  } else {
    start = offset - offset % entry_size;
  }
  merge_entry* e = merge_hash_lookup(table, contents + start, 0, false);
  // Only skipped zero units can be absent from the table. They map to the terminator of the first
  // string in the output, which reads as an empty string too: with length 4, unit 1 and index 0
  // the result is 3.
  if (e == nullptr) {
    if (!table->strings)
      OFL_INTERNAL_ERROR();
    if (!all_zero(contents + start, entry_size) || table->first == nullptr)
      OFL_INTERNAL_ERROR();
    e = table->first;
    // This may wrap below zero, which does no harm: the subtraction in the return is unsigned as
    // well and cancels it.
    start = offset - offset % entry_size + entry_size - e->length;
  }
  *section = e->owner->section;
  return e->u.index + (offset - start);
}

// Writes the data a section owns, in output order. It relies on the list left by drop_unplaced,
// where the entries of one owner are adjacent, so the loop can stop at the first foreign one.
bool merge_write_section(ofl_descriptor* output, section_record* section, void* info_word) {
  auto* info = static_cast<merge_section_info*>(info_word);
  if (info == nullptr)
    return false;
  if (info->first_entry == nullptr)
    return true;
  section_record* out = section->output_target;
  // Starts out zeroed, so alignment gaps and the padding at the end of the last string section are
  // written as zeros.
  std::vector<uint8_t> bytes(section->byte_size, 0);
  uint32_t offset = 0;
  for (merge_entry* e = info->first_entry; e != nullptr && e->owner == info; e = e->next) {
    // The same rounding as in place_entries; the two must agree, or the bytes would not lie where
    // the mapped offsets point.
    offset = (offset + e->alignment - 1) & ~(e->alignment - 1);
    if (uint64_t{offset} + e->length > bytes.size())
      bytes.resize(uint64_t{offset} + e->length, 0);
    std::memcpy(bytes.data() + offset, e->header.key, e->length);
    offset += e->length;
  }
  return ofl_write_section_bytes(output, out, bytes.data(), section->output_place, static_cast<uint32_t>(bytes.size()));
}

// Releases the groups and their tables. The section records are not freed here, as they lie in
// their descriptors' pools. Offset mapping and writing both use the table's entries, so they must
// be finished first.
void merge_groups_free(void* groups) {
  auto* group = static_cast<merge_info*>(groups);
  while (group != nullptr) {
    merge_info* next = group->next;
    if (group->table != nullptr) {
      string_hash_release(&group->table->table);
      std::free(group->table);
    }
    std::free(group);
    group = next;
  }
}
