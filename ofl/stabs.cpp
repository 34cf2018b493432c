// Stabs line lookup over the 12-byte entries of ".stab" (string offset,
// type, other, description, value) and the texts of ".stabstr". String
// offsets are checked against the string section: one that falls outside it
// reads as an empty name.
#include "ofl/stabs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ofl/compress.h"
#include "ofl/descriptor.h"
#include "ofl/errors.h"
#include "ofl/reloc.h"
#include "ofl/sections.h"
#include "ofl/symbols.h"
#include "ofl/targets.h"

namespace {

constexpr uint32_t stab_size = 12;
constexpr uint8_t n_undf = 0x00, n_fun = 0x24, n_sline = 0x44, n_dsline = 0x46, n_bsline = 0x48, n_so = 0x64,
                  n_sol = 0x84;

// An entry covers the addresses from its own up to the address of the next entry in the sorted
// index, so looking one up always needs the entry after it as well.
struct stabs_index_entry {
  uint32_t address;
  uint32_t stab;         // index of the stab where the entry begins
  uint32_t string_base;  // offset of the unit's strings in the string section
  const char* directory;
  const char* file;
  const char* function;  // cut at its ':'; none for a file without functions
};

// Allocated zeroed, once for each cache slot. A null index means there is nothing to look up,
// whether the file has no stabs or building failed.
struct stabs_line_cache {
  section_record* stab_section;
  section_record* string_section;
  uint8_t* stabs;  // pool
  uint32_t stab_count;
  char* strings;  // pool, with a NUL after the last byte
  uint32_t string_size;
  stabs_index_entry* index;  // count + 1 entries, the last the end marker
  uint32_t index_count;
  // The last_* fields remember the line stab a lookup settled on, so that a later address in the
  // same entry can resume there. They are valid only while last_entry is not null.
  stabs_index_entry* last_entry;
  uint32_t last_address;
  uint32_t last_stab;
  const char* last_file;
  char* composed_path;
};

// Multi-byte fields go through the target's readers, which fit the file's byte order. The index i
// is not checked here, so callers keep it below stab_count.
struct stab_view {
  const stabs_line_cache* cache;
  const target_vector* target;
  const uint8_t* at(uint32_t i) const { return cache->stabs + size_t{i} * stab_size; }
  uint32_t strx(uint32_t i) const { return target->data_read_u32(at(i)); }
  uint8_t type(uint32_t i) const { return at(i)[4]; }
  uint32_t desc(uint32_t i) const { return target->data_read_u16(at(i) + 6); }
  uint32_t value(uint32_t i) const { return target->data_read_u32(at(i) + 8); }
  // The name of a stab relative to a unit's string base; outside the string
  // section it is empty.
  const char* name(uint32_t i, uint32_t base) const {
    // The sum is made in 64 bits because in 32 bits a base of 0xfffffff0 plus an offset of 0x20
    // would wrap to 0x10 and pass the check below.
    uint64_t offset = uint64_t{base} + strx(i);
    if (offset >= cache->string_size)
      return "";
    return cache->strings + offset;
  }
};

// Drops the type text that follows the name, so "main:F1" gives "main". If the pool has no room
// the uncut name is returned, which costs only tidiness, not the lookup.
const char* cut_function_name(ofl_descriptor* descriptor, const char* name) {
  const char* colon = std::strchr(name, ':');
  if (colon == nullptr)
    return name;
  char* cut = ofl_pool_copy_text(descriptor, name, static_cast<size_t>(colon - name));
  return cut != nullptr ? cut : name;
}

// Works in two passes: the first counts entries to size the array, the second fills it. An entry
// is made for a function, and for a file that ends without having shown one.
bool build_index(ofl_descriptor* descriptor, stabs_line_cache* cache) {
  stab_view v{cache, descriptor->target};
  uint32_t count = 0;
  // Starting as true keeps stabs ahead of the first n_so from counting as a file without
  // functions.
  bool function_seen = true;
  for (uint32_t i = 0; i < cache->stab_count; ++i) {
    uint8_t type = v.type(i);
    if (type == n_fun) {
      ++count;
      function_seen = true;
    } else if (type == n_so && v.strx(i) != 0) {
      if (!function_seen)
        ++count;
      function_seen = false;
      // Two n_so in a row are a directory and its file, so they count as one unit and the second
      // is stepped over.
      if (i + 1 < cache->stab_count && v.type(i + 1) == n_so)
        ++i;
    }
  }
  if (!function_seen)
    ++count;
  if (count == 0)
    return true;
  // The extra element holds the end marker, which lets a lookup read entry[1] even for the last
  // real entry.
  auto* index = static_cast<stabs_index_entry*>(
      ofl_pool_alloc_array_zeroed(descriptor, size_t{count} + 1, sizeof(stabs_index_entry)));
  if (index == nullptr)
    return false;

  uint32_t filled = 0;
  uint32_t base = 0, pending = 0;
  const char* directory = nullptr;
  const char* file = nullptr;
  uint32_t last_so = 0;
  bool have_so = false;
  function_seen = true;
  auto add = [&](uint32_t address, uint32_t stab, const char* function) {
    // The counting pass tests the raw string offset while this pass tests the resolved name, so
    // the two can disagree on odd input. This check keeps the end marker's place free.
    if (filled < count)
      index[filled++] = {address, stab, base, directory, file, function};
  };
  for (uint32_t i = 0; i < cache->stab_count; ++i) {
    uint8_t type = v.type(i);
    if (type == n_undf) {
      // An n_undf stab opens a unit and its value is the size of that unit's strings, so the base
      // moves by the size the previous header gave. Headers with 100 and then 60 give bases 0 and
      // 100, with 60 pending. A step beyond the string section is ignored.
      if (uint64_t{base} + pending <= cache->string_size) {
        base += pending;
        pending = v.value(i);
      }
    } else if (type == n_fun) {
      const char* name = v.name(i, base);
      if (*name != 0)
        add(v.value(i), i, cut_function_name(descriptor, name));
      function_seen = true;
    } else if (type == n_so) {
      // The previous file had no function, so it gets its entry now, before directory and file are
      // overwritten below.
      if (!function_seen && have_so)
        add(v.value(last_so), last_so, nullptr);
      const char* name = v.name(i, base);
      // An n_so with an empty name closes the unit. Setting function_seen keeps the closing stab
      // from producing an entry of its own.
      if (*name == 0) {
        directory = file = nullptr;
        function_seen = true;
      } else {
        last_so = i;
        have_so = true;
        function_seen = false;
        if (i + 1 < cache->stab_count && v.type(i + 1) == n_so) {
          directory = name;
          file = v.name(++i, base);
        } else {
          directory = nullptr;
          file = name;
        }
      }
    } else if (type == n_sol) {
      // Functions that follow are filed under the included file until another n_sol or n_so
      // changes it.
      file = v.name(i, base);
    }
  }
  if (!function_seen && have_so)
    add(v.value(last_so), last_so, nullptr);
  // The marker has the highest address and lies outside the sorted range, so it stays last and
  // bounds the final entry.
  index[filled] = {0xffffffff, cache->stab_count, 0, nullptr, nullptr, nullptr};
  // By address; entries at one address keep their order.
  std::sort(index, index + filled, [&](const stabs_index_entry& x, const stabs_index_entry& y) {
    if (x.address != y.address)
      return x.address < y.address;
    return x.stab < y.stab;
  });
  cache->index = index;
  cache->index_count = filled;
  return true;
}

// An object's stabs name their functions and files through relocations:
// each must be a plain 32-bit word, applied as the symbol's section address
// + its value + the addend + the word in place.
bool relocate_stabs(ofl_descriptor* descriptor, section_record* stab, uint8_t* contents, uint32_t size,
                    symbol_record** symbols) {
  if ((stab->attributes & sec_relocs) == 0 || descriptor->kind != kind_object)
    return true;
  // The bound is a byte size for the pointer array, with negative values reporting failure.
  int64_t bound = ofl_section_relocs_bound(descriptor, stab);
  if (bound < 0)
    return false;
  if (bound == 0)
    return true;
  if (symbols == nullptr) {
    // The relocations name the file's own symbols.
    int64_t symbol_bound = descriptor->target->symbol_table_bound(descriptor);
    if (symbol_bound < 0)
      return false;
    symbols = static_cast<symbol_record**>(ofl_pool_alloc(descriptor, static_cast<size_t>(symbol_bound)));
    if (symbols == nullptr || descriptor->target->read_symbol_table(descriptor, symbols) < 0)
      return false;
  }
  auto** relocs = static_cast<reloc_record**>(ofl_pool_alloc(descriptor, static_cast<size_t>(bound)));
  if (relocs == nullptr)
    return false;
  int64_t count = ofl_read_section_relocs(descriptor, stab, relocs, symbols);
  if (count < 0)
    return false;
  for (int64_t i = 0; i < count; ++i) {
    const reloc_record* r = relocs[i];
    const reloc_howto* h = r->howto;
    // A relocation with an empty mask changes no bits, so it is passed over before the strict test
    // below.
    if (h != nullptr && h->dest_mask == 0)
      continue;
    if (h == nullptr || h->shift_right != 0 || h->size_code != 2 || h->width_bits != 32 || h->is_pc_relative ||
        h->bit_position != 0 || h->dest_mask != 0xffffffffu) {
      ofl_current_error_reporter()(ofl_msg("Unsupported .stab relocation"));
      ofl_set_error(fault_not_allowed);
      return false;
    }
    // A word that does not lie within the section comes from a damaged file.
    if (r->address > size || size - r->address < 4 || r->symbol_slot == nullptr || *r->symbol_slot == nullptr) {
      ofl_set_error(fault_bad_format);
      return false;
    }
    const symbol_record* sym = *r->symbol_slot;
    uint8_t* place = contents + r->address;
    uint32_t home = sym->home_section != nullptr ? sym->home_section->run_address : 0;
    // With a section at 0x1000, a symbol value of 0x20, no addend and 4 in place, the word becomes
    // 0x1024. The sum is modulo 2^32.
    uint32_t value = home + sym->offset_value + static_cast<uint32_t>(r->addend) +
                     (descriptor->target->data_read_u32(place) & h->dest_mask);
    descriptor->target->data_write_32(value, place);
  }
  return true;
}

bool build_cache(ofl_descriptor* descriptor, symbol_record** symbols, stabs_line_cache* cache) {
  section_record* stab = ofl_section_by_name(descriptor, ".stab");
  section_record* strings = ofl_section_by_name(descriptor, ".stabstr");
  // The two sections are only used as a pair: if either is missing, both are looked up again under
  // the other names.
  if (stab == nullptr || strings == nullptr) {
    stab = ofl_section_by_name(descriptor, "$PLOVD_SYMBOLS$");
    strings = ofl_section_by_name(descriptor, "$PLOVD_STRINGS$");
  }
  // Having no stabs is not an error; the index stays null and lookups report nothing found.
  if (stab == nullptr || strings == nullptr)
    return true;
  uint8_t* stab_bytes = nullptr;
  uint8_t* string_bytes = nullptr;
  uint32_t stab_bytes_size = 0, string_size = 0;
  if (!ofl_read_debug_section_pooled(descriptor, stab, nullptr, &stab_bytes, &stab_bytes_size) ||
      !ofl_read_debug_section_pooled(descriptor, strings, nullptr, &string_bytes, &string_size))
    return false;
  // This must come before build_index, which copies addresses and resolves string offsets out of
  // the stab bytes.
  if (!relocate_stabs(descriptor, stab, stab_bytes, stab_bytes_size, symbols))
    return false;
  cache->stab_section = stab;
  cache->string_section = strings;
  cache->stabs = stab_bytes;
  // The division drops an incomplete entry at the end, so 30 bytes give 2 stabs.
  cache->stab_count = stab_bytes_size / stab_size;
  cache->strings = reinterpret_cast<char*>(string_bytes);
  cache->string_size = string_size;
  return build_index(descriptor, cache);
}

// Joins the two texts as they are, adding no separator. The last result is kept and reused when it
// matches, so repeated lookups in one file do not grow the pool. Without memory the bare file name
// is returned.
const char* compose_path(ofl_descriptor* descriptor, stabs_line_cache* cache, const char* directory, const char* file) {
  size_t length = std::strlen(directory) + std::strlen(file);
  if (cache->composed_path != nullptr && std::strlen(cache->composed_path) == length &&
      std::strncmp(cache->composed_path, directory, std::strlen(directory)) == 0 &&
      std::strcmp(cache->composed_path + std::strlen(directory), file) == 0)
    return cache->composed_path;
  auto* path = static_cast<char*>(ofl_pool_alloc(descriptor, length + 1));
  if (path == nullptr)
    return file;
  std::strcpy(path, directory);
  std::strcat(path, file);
  cache->composed_path = path;
  return path;
}

}  // namespace

// Returns false only for a failure; true with *out_found false means the address is not covered.
// The symbols matter only on the call that builds the cache, since later calls reuse what is in
// *cache_slot.
bool ofl_stabs_find_source_line(ofl_descriptor* descriptor, symbol_record** symbols, section_record* section,
                                uint32_t offset, bool* out_found, const char** out_file, const char** out_function,
                                uint32_t* out_line, void** cache_slot) {
  *out_found = false;
  *out_file = descriptor->file_name;
  *out_function = nullptr;
  *out_line = 0;
  auto* cache = static_cast<stabs_line_cache*>(*cache_slot);
  if (cache == nullptr) {
    cache = static_cast<stabs_line_cache*>(ofl_pool_alloc_zeroed(descriptor, sizeof(stabs_line_cache)));
    if (cache == nullptr)
      return false;
    bool built = build_cache(descriptor, symbols, cache);
    *cache_slot = cache;
    // The slot is already filled, so a failed build is not repeated: this call returns false, and
    // later ones see the null index and answer true with nothing found.
    if (!built) {
      cache->index = nullptr;
      cache->index_count = 0;
      return false;
    }
  }
  if (cache->index == nullptr)
    return true;
  stab_view v{cache, descriptor->target};
  uint32_t address = offset + section->run_address;

  stabs_index_entry* entry = nullptr;
  uint32_t start = 0;
  const char* file = nullptr;
  // An address at or after the remembered line and still inside its entry continues from that
  // stab, which makes rising addresses cheap.
  if (cache->last_entry != nullptr && address >= cache->last_address && address < cache->last_entry[1].address) {
    entry = cache->last_entry;
    start = cache->last_stab;
    file = cache->last_file;
  } else {
    stabs_index_entry* end = cache->index + cache->index_count;
    // Finds the first entry beyond the address and steps back one. With entries at 0x100 and
    // 0x140, address 0x13c gives the one at 0x100; among equal addresses the last is taken.
    stabs_index_entry* next = std::upper_bound(cache->index, end, address,
                                               [](uint32_t a, const stabs_index_entry& e) { return a < e.address; });
    if (next == cache->index)
      return true;
    entry = next - 1;
    if (!(entry->address <= address && address < entry[1].address))
      return true;
    start = entry->stab + 1;
    file = entry->file;
  }

  uint32_t stop = std::min(entry[1].stab, cache->stab_count);
  bool line_taken = false, function_met = false;
  for (uint32_t i = start; i < stop; ++i) {
    uint8_t type = v.type(i);
    if (type == n_sline || type == n_dsline || type == n_bsline) {
      // Line values count from the start of the function when there is one: 0x10 in a function at
      // 0x1000 means 0x1010. Without a function they are full addresses.
      uint32_t line_address = v.value(i) + (entry->function != nullptr ? entry->address : 0);
      if (line_address <= address || !line_taken) {
        *out_line = v.desc(i);
        cache->last_stab = i;
        cache->last_address = line_address;
        cache->last_file = file;
        cache->last_entry = entry;
      }
      if (line_address > address)
        break;
      line_taken = true;
    } else if (type == n_fun || type == n_so) {
      // One such stab is let through before any line, because a directory and file pair leaves its
      // second n_so right at the starting point. Another one, or one after a line, belongs to
      // different code.
      if (line_taken || function_met)
        break;
      function_met = true;
    } else if (type == n_sol) {
      if (v.value(i) <= address) {
        // The code here comes from another file, so the line found so far is cleared rather than
        // reported with the wrong name.
        file = v.name(i, entry->string_base);
        *out_line = 0;
      }
    }
  }
  *out_found = true;
  // A missing file, an absolute path or an unknown directory leaves nothing to join.
  if (file == nullptr || file[0] == '/' || entry->directory == nullptr)
    *out_file = file;
  else
    *out_file = compose_path(descriptor, cache, entry->directory, file);
  if (entry->function != nullptr)
    *out_function = entry->function;
  return true;
}
