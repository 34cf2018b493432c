// Sizing the dynamic symbol table, the hash sections and the dynamic
// strings once the output sections are known: final dynamic indexes,
// ".gnu.version" and ".dynsym" buffers, the ".hash" header, the whole
// ".gnu.hash" section (which reorders the hashed symbols), the final
// ".dynstr" with every offset that points into it, and the closing DT_NULL
// entries. The per-symbol entries are written by the final link.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ofl/descriptor.h"
#include "ofl/elf/final_link.h"
#include "ofl/elf/strpool.h"
#include "ofl/errors.h"
#include "ofl/sections.h"
#include "ofl/support.h"

namespace {

// Turns the dynamic symbols of a link into sized and partly filled sections.
// ofl_elf_size_dynsym_hash_dynstr drives the work: it renumbers the symbols first, because their
// count sets the size of the version, symbol and hash tables. Sizing ".gnu.hash" then moves
// indexes once more, so that hashed symbols come last and are grouped by bucket. The string pool
// is finalized after that, and stored pool indexes become offsets. Work on the symbols is done by
// walks over the link table, each passing its state in a small record.
constexpr uint32_t bucket_counts[] = {1,   3,    17,   37,   67,   97,    131,   197, 263,
                                      521, 1031, 2053, 4099, 8209, 16411, 32771, 0};

// Filters the walks below: null means the symbol has no place in the dynamic table.
elf_link_symbol* dynamic_symbol(link_symbol* entry) {
  elf_link_symbol* h = elf_walk_entry(entry);
  return h->dynsym_index != -1 ? h : nullptr;
}

// The name a hash is taken of: without its version.
uint32_t hash_of(const char* name, bool gnu) {
  // Both "f@V1" and "f@@V1" are hashed as "f", because the dynamic loader hashes the bare name and
  // compares versions separately.
  const char* at = strchr(name, '@');
  if (at == nullptr)
    return gnu ? elf_alt_hash_name(name) : elf_sysv_hash_name(name);
  std::string bare(name, static_cast<size_t>(at - name));
  return gnu ? elf_alt_hash_name(bare.c_str()) : elf_sysv_hash_name(bare.c_str());
}

// Used for ".gnu.hash" alone; ".hash" takes every dynamic symbol. The answer must be the same in
// the collecting and the placing walk, or the bucket counts no longer fit.
bool hashed(const elf_backend_record* be, elf_link_symbol* h) {
  return be->be_hash_symbol != nullptr ? be->be_hash_symbol(h) : elf_symbol_enters_hash(h);
}

struct sysv_walk {
  std::vector<uint32_t> codes;
};

bool elf_collect_sysv_hash(link_symbol* entry, void* data) {
  elf_link_symbol* h = dynamic_symbol(entry);
  if (h == nullptr)
    return true;
  // The code also stays in the symbol, so it outlives this walk and does not depend on the
  // symbol's index.
  h->hash_code = hash_of(h->root.header.key, false);
  static_cast<sysv_walk*>(data)->codes.push_back(h->hash_code);
  return true;
}

// Carried through two walks: the first fills the codes and the smallest hashed index,
// size_gnu_hash then sets the placement fields, and the second walk uses them up.
struct gnu_walk {
  const elf_backend_record* be;
  std::vector<uint32_t> codes;     // in walk order
  std::vector<uint32_t> by_index;  // indexed by dynamic index
  // Stays -1 when no symbol is hashed. It is 64-bit so that -1 differs from every 32-bit index.
  int64_t min_index = -1;
  // Placement.
  uint32_t buckets = 0;
  // Both the base-2 logarithm of the filter's size in bits and the shift that gives each code its
  // second filter bit.
  uint32_t shift = 0;
  uint32_t mask_words = 0;
  std::vector<uint32_t> bloom;
  // Symbols still to be placed in each bucket; reaching zero marks the end of that bucket's chain.
  std::vector<uint32_t> counts;
  std::vector<uint32_t> next_index;
  // The next index for an unhashed symbol that has to move below the hashed ones.
  uint32_t local_index = 0;
  uint8_t* chains = nullptr;
  uint32_t chain_base = 0;  // the dynamic index of the first chain word
  uint32_t chain_words = 0;
  ofl_descriptor* output = nullptr;
};

bool elf_collect_alt_hash(link_symbol* entry, void* data) {
  auto* walk = static_cast<gnu_walk*>(data);
  elf_link_symbol* h = dynamic_symbol(entry);
  if (h == nullptr || !hashed(walk->be, h))
    return true;
  uint32_t code = hash_of(h->root.header.key, true);
  walk->codes.push_back(code);
  uint32_t index = static_cast<uint32_t>(h->dynsym_index);
  if (index < walk->by_index.size())
    walk->by_index[index] = code;
  if (walk->min_index == -1 || index < walk->min_index)
    walk->min_index = index;
  return true;
}

bool elf_alt_hash_place_symbol(link_symbol* entry, void* data) {
  auto* walk = static_cast<gnu_walk*>(data);
  elf_link_symbol* h = dynamic_symbol(entry);
  if (h == nullptr)
    return true;
  uint32_t index = static_cast<uint32_t>(h->dynsym_index);
  if (!hashed(walk->be, h)) {
    // Unhashed symbols below the smallest hashed index stay put; the others are packed from that
    // index up. With seven entries and 3, 5 and 6 hashed, symbol 4 moves to 3 and the hashed ones
    // take 4 to 6.
    if (index >= walk->min_index)
      h->dynsym_index = static_cast<int32_t>(walk->local_index++);
    return true;
  }
  // The code was stored under the old index, so it must be read before the symbol gets its new
  // one.
  uint32_t code = index < walk->by_index.size() ? walk->by_index[index] : 0;
  uint32_t word = (code >> 5) & (walk->mask_words - 1);
  // Sets two bits in one filter word. With two words and a shift of 6, code 0x1234 picks word 1
  // and sets bits 20 and 8.
  walk->bloom[word] |= (1u << (code & 31)) | (1u << ((code >> walk->shift) & 31));
  uint32_t bucket = code % walk->buckets;
  uint32_t slot = walk->next_index[bucket]++;
  // The low bit of a chain word is not part of the code but the end mark. It is cleared here and
  // set again for the last symbol placed in the bucket.
  uint32_t value = code & ~1u;
  if (--walk->counts[bucket] == 0)
    value |= 1;
  // The chain holds one word per hashed symbol, from the first hashed index
  // (the symbol offset), not from the smallest index a hashed symbol had
  // before unhashed ones were moved below them.
  if (slot < walk->chain_base || slot - walk->chain_base >= walk->chain_words) {
    OFL_ASSERT(false);
    return true;
  }
  uint64_t at = uint64_t{slot - walk->chain_base} * 4;
  walk->output->target->header_write_32(value, walk->chains + at);
  h->dynsym_index = static_cast<int32_t>(slot);
  return true;
}

struct dynstr_walk {
  elf_string_pool* pool;
};

// Until now the field holds a pool index. The walk must run once only, as a second run would take
// the offset for an index.
bool elf_dynstr_fix_symbol(link_symbol* entry, void* data) {
  elf_link_symbol* h = dynamic_symbol(entry);
  if (h != nullptr)
    h->dynstr_offset = elf_string_pool_offset(static_cast<dynstr_walk*>(data)->pool, h->dynstr_offset);
  return true;
}

// Only these tags hold a string index; translating the value of another tag would damage an
// address or a number.
bool names_a_string(int32_t tag) {
  switch (tag) {
    case elf::dt_needed:
    case elf::dt_soname:
    case elf::dt_rpath:
    case elf::dt_runpath:
    case elf::dt_depaudit:
    case elf::dt_audit:
    case elf::dt_auxiliary:
    case elf::dt_filter:
      return true;
    default:
      return false;
  }
}

// The final dynamic strings: tail sharing and offsets, then every place
// that holds a string index gets the offset.
void elf_finalize_dynamic_strings(ofl_descriptor* output, elf_link_table* table, link_context* link) {
  elf_string_pool* pool = table->dynamic_strings;
  ofl_descriptor* owner = table->dynamic_owner;
  // Offsets and the final size exist only after this call, so it comes before every translation
  // below.
  elf_string_pool_finalize(pool);
  const elf_size_record* sizes = elf_sizes_of(owner);
  section_record* dynamic = ofl_section_by_name(owner, ".dynamic");
  OFL_ASSERT(dynamic != nullptr);
  for (uint32_t at = 0; dynamic != nullptr && dynamic->bytes != nullptr && at + sizes->dyn_size <= dynamic->byte_size;
       at += sizes->dyn_size) {
    elf_internal_dyn entry;
    sizes->sz_read_dynamic(owner, dynamic->bytes + at, &entry);
    if (entry.tag == elf::dt_strsz)
      entry.value = elf_string_pool_size(pool);
    else if (names_a_string(entry.tag))
      entry.value = elf_string_pool_offset(pool, entry.value);
    else
      continue;
    sizes->sz_write_dynamic(owner, &entry, dynamic->bytes + at);
  }
  // Local dynamic symbols are not in the link table, so the walk below would miss their names.
  for (elf_local_dynamic_entry* e = table->local_dynamic_list; e != nullptr; e = e->next)
    e->symbol.name = elf_string_pool_offset(pool, e->symbol.name);
  dynstr_walk walk{pool};
  link_table_walk(link->table, elf_dynstr_fix_symbol, &walk);

  elf_file_data* data = elf_data(output);
  section_record* verdef = ofl_section_by_name(owner, ".gnu.version_d");
  if (data->verdef_count != 0 && verdef != nullptr && verdef->bytes != nullptr) {
    uint64_t at = 0;
    for (uint32_t n = 0; n < data->verdef_count && at + elf::verdef_size <= verdef->byte_size; ++n) {
      elf_version_definition def;
      elf_read_version_definition(output, verdef->bytes + at, &def);
      // The auxiliary records are translated only when they follow their definition directly.
      if (def.aux_offset == elf::verdef_size) {
        uint64_t aux_at = at + def.aux_offset;
        for (uint32_t i = 0; i < def.aux_count && aux_at + elf::verdaux_size <= verdef->byte_size;
             ++i, aux_at += elf::verdaux_size) {
          elf_version_definition_aux aux;
          elf_read_version_definition_aux(output, verdef->bytes + aux_at, &aux);
          aux.name_offset = elf_string_pool_offset(pool, aux.name_offset);
          elf_write_version_definition_aux(output, &aux, verdef->bytes + aux_at);
        }
      }
      // A next offset of zero ends the chain, and stopping here also avoids reading the same
      // record again.
      if (def.next_offset == 0)
        break;
      at += def.next_offset;
    }
  }
  section_record* verneed = ofl_section_by_name(owner, ".gnu.version_r");
  if (data->verref_count != 0 && verneed != nullptr && verneed->bytes != nullptr) {
    uint64_t at = 0;
    for (uint32_t n = 0; n < data->verref_count && at + elf::verneed_size <= verneed->byte_size; ++n) {
      elf_version_need need;
      elf_read_version_need(output, verneed->bytes + at, &need);
      need.file_offset = elf_string_pool_offset(pool, need.file_offset);
      elf_write_version_need(output, &need, verneed->bytes + at);
      // The auxiliary records are taken to start right after the need record.
      uint64_t aux_at = at + elf::verneed_size;
      for (uint32_t i = 0; i < need.aux_count && aux_at + elf::vernaux_size <= verneed->byte_size;
           ++i, aux_at += elf::vernaux_size) {
        elf_version_need_aux aux;
        elf_read_version_need_aux(output, verneed->bytes + aux_at, &aux);
        aux.name_offset = elf_string_pool_offset(pool, aux.name_offset);
        elf_write_version_need_aux(output, &aux, verneed->bytes + aux_at);
      }
      if (need.next_offset == 0)
        break;
      at += need.next_offset;
    }
  }
  section_record* dynstr = ofl_section_by_name(owner, ".dynstr");
  // Only the size is set here; it is smaller than the sum of the strings where one is the tail of
  // another.
  if (dynstr != nullptr)
    dynstr->byte_size = elf_string_pool_size(pool);
}

// Sizes are computed in 64 bits and checked here, because a section's size field holds 32; too
// large a table is reported as running out of memory.
uint8_t* zeroed(ofl_descriptor* output, uint64_t size) {
  if (size > UINT32_MAX) {
    ofl_set_error(fault_out_of_memory);
    return nullptr;
  }
  return static_cast<uint8_t*>(ofl_pool_alloc_zeroed(output, static_cast<size_t>(size)));
}

bool size_gnu_hash(ofl_descriptor* output, link_context* link, section_record* section, uint32_t n) {
  gnu_walk walk;
  walk.be = elf_backend_of(output);
  walk.output = output;
  // n counts the null entry as well, so every dynamic index is below it and has a slot.
  walk.by_index.assign(n, 0);
  link_table_walk(link->table, elf_collect_alt_hash, &walk);
  uint32_t m = static_cast<uint32_t>(walk.codes.size());
  uint32_t buckets = elf_hash_bucket_count(link, walk.codes.data(), m, true);
  if (buckets == 0)
    return false;
  const target_vector* v = output->target;
  // With nothing hashed the section is still valid: a 16-byte header, one filter word and one
  // bucket. The filter word is zero, so every lookup is turned away at once.
  if (m == 0) {
    OFL_ASSERT(walk.min_index == -1);
    uint8_t* contents = zeroed(output, 24);
    if (contents == nullptr)
      return false;
    v->header_write_32(1, contents);
    v->header_write_32(1, contents + 4);
    v->header_write_32(1, contents + 8);
    section->bytes = contents;
    section->byte_size = 24;
    return true;
  }
  OFL_ASSERT(walk.min_index != -1);
  uint32_t c = ofl_floor_log2(m) + 1;
  // The filter size follows from the count. Three symbols give c = 2 and 5, one 32-bit word; 70
  // give c = 7 and 9, or 512 bits; 100 have the next lower bit set too and give 10, or 1024 bits.
  uint32_t log_bits = c < 3 ? 5 : ((m >> (c - 2)) & 1) != 0 ? c + 3 : c + 2;
  walk.shift = log_bits;
  walk.mask_words = 1u << (log_bits - 5);
  walk.buckets = buckets;
  walk.bloom.assign(walk.mask_words, 0);
  walk.counts.assign(buckets, 0);
  walk.next_index.assign(buckets, 0);
  for (uint32_t code : walk.codes) ++walk.counts[code % buckets];
  // Hashed symbols fill the last m indexes, so this is the first hashed one and the symbol offset
  // of the header.
  uint32_t offset = n - m;
  uint32_t running = offset;
  for (uint32_t b = 0; b < buckets; ++b)
    if (walk.counts[b] != 0) {
      // Each bucket gets an unbroken run of indexes. With an offset of 4 and counts 2, 0, 3 the
      // runs start at 4 and 6, and the end is 9.
      walk.next_index[b] = running;
      running += walk.counts[b];
    }
  OFL_ASSERT(running == n);
  // Header, buckets and chains, then the filter in bytes: 3 buckets, 5 symbols and a 32-bit filter
  // take 16 + 32 + 4 = 52.
  uint64_t size = 16 + 4 * (uint64_t{buckets} + m) + (uint64_t{1} << log_bits) / 8;
  uint8_t* contents = zeroed(output, size);
  if (contents == nullptr)
    return false;
  v->header_write_32(buckets, contents);
  v->header_write_32(offset, contents + 4);
  v->header_write_32(walk.mask_words, contents + 8);
  v->header_write_32(log_bits, contents + 12);
  uint8_t* bucket_words = contents + 16 + 4 * uint64_t{walk.mask_words};
  // Must come before the placing walk, which advances next_index past the start of each run. An
  // empty bucket holds 0.
  for (uint32_t b = 0; b < buckets; ++b)
    v->header_write_32(walk.counts[b] != 0 ? walk.next_index[b] : 0, bucket_words + 4 * uint64_t{b});
  walk.chains = bucket_words + 4 * uint64_t{buckets};
  walk.chain_base = offset;
  walk.chain_words = m;
  walk.local_index = static_cast<uint32_t>(walk.min_index);
  link_table_walk(link->table, elf_alt_hash_place_symbol, &walk);
  // The filter is complete only after the placing walk, so it is written last.
  for (uint32_t w = 0; w < walk.mask_words; ++w) v->header_write_32(walk.bloom[w], contents + 16 + 4 * uint64_t{w});
  section->bytes = contents;
  section->byte_size = static_cast<uint32_t>(size);
  return true;
}

}  // namespace

uint32_t elf_hash_bucket_count(link_context* link, const uint32_t* codes, uint32_t count, bool gnu) {
  if (!link_has(link, link_optimise)) {
    uint32_t best = 1;
    // Takes the largest listed count that does not exceed the symbols: 100 symbols give 97, none
    // give 1. The zero ends the list.
    for (const uint32_t* p = bucket_counts; *p != 0 && *p <= count; ++p) best = *p;
    return gnu && best < 2 ? 2 : best;
  }
  if (count == 0)
    return 1;
  elf_link_table* table = elf_link_table_of(link);
  uint32_t entry_size = link->output != nullptr ? elf_sizes_of(link->output)->hash_entry_size : 4;
  uint32_t minimum = count / 4 != 0 ? count / 4 : 1;
  if (gnu && minimum < 2)
    minimum = 2;
  uint64_t limit = 2 * uint64_t{count};
  // The answer when no candidate is tried: one code with gnu set has minimum 2 and limit 2, so the
  // loop is empty and 2 is returned.
  uint32_t answer = static_cast<uint32_t>(limit + (gnu && limit % 32 == 0 ? 1 : 0));
  std::vector<uint32_t> per_bucket;
  uint64_t best_cost = UINT64_MAX;
  uint64_t total = table != nullptr ? table->dynsym_total : count;
  for (uint64_t i = minimum; i < limit; ++i) {
    // With a multiple of 32 the bucket would fix the low five bits of the code, which also choose
    // the filter bit, so the two tests would overlap.
    if (gnu && i % 32 == 0)
      continue;
    per_bucket.assign(static_cast<size_t>(i), 0);
    for (uint32_t k = 0; k < count; ++k) ++per_bucket[codes[k] % i];
    uint64_t cost = (total + 2) * entry_size;
    // Squares favour even spreading: four symbols in two buckets cost 8 as 2 and 2, but 10 as 3
    // and 1.
    for (uint32_t c : per_bucket) cost += uint64_t{c} * c;
    uint64_t f = i / (4096 / entry_size) + 1;
    // Tables that spread over more pages are penalised. With 4-byte entries a page holds 1024
    // buckets, so 1500 buckets give a factor of 2 and four times the cost.
    cost *= f * f;
    // The strict comparison keeps the smaller bucket count on a tie.
    if (cost < best_cost) {
      best_cost = cost;
      answer = static_cast<uint32_t>(i);
    }
  }
  return answer;
}

bool ofl_elf_size_dynsym_hash_dynstr(ofl_descriptor* output, link_context* link) {
  elf_link_table* table = elf_link_table_of(link);
  if (table == nullptr)
    return true;
  const elf_backend_record* be = elf_backend_of(output);
  if (be->be_number_section_symbols != nullptr)
    be->be_number_section_symbols(output, link);
  else
    elf_choose_index_sections(output, link);
  // Without dynamic sections there is nothing to size, but the index sections above have been
  // chosen all the same.
  if (!table->dynamic_sections_made)
    return true;
  ofl_descriptor* owner = table->dynamic_owner;
  const elf_size_record* sizes = elf_sizes_of(output);

  uint32_t section_symbols = 0;
  uint32_t n = elf_renumber_dynamic_symbols(output, link, &section_symbols);

  section_record* versions = ofl_section_by_name(owner, ".gnu.version");
  if (versions != nullptr && n > 0 && !(versions->attributes & sec_exclude)) {
    versions->bytes = zeroed(output, uint64_t{n} * elf::versym_size);
    if (versions->bytes == nullptr)
      return false;
    versions->byte_size = n * static_cast<uint32_t>(elf::versym_size);
    // The tag gets its place in ".dynamic" with a value of zero for now.
    if (!elf_append_dynamic_tag(link, elf::dt_versym, 0))
      return false;
  }

  section_record* dynsym = ofl_section_by_name(owner, ".dynsym");
  if (dynsym != nullptr) {
    // The size is set even when there are no symbols, so an unused table ends up empty.
    dynsym->byte_size = n * sizes->symbol_size;
    if (n > 0) {
      dynsym->bytes = zeroed(output, uint64_t{n} * sizes->symbol_size);
      if (dynsym->bytes == nullptr)
        return false;
    }
  }

  table->hash_buckets = 0;
  section_record* hash = link_has(link, link_emit_hash) ? ofl_section_by_name(owner, ".hash") : nullptr;
  if (hash != nullptr) {
    sysv_walk walk;
    link_table_walk(link->table, elf_collect_sysv_hash, &walk);
    uint32_t buckets = elf_hash_bucket_count(link, walk.codes.data(), static_cast<uint32_t>(walk.codes.size()), false);
    if (buckets == 0)
      return false;
    table->hash_buckets = buckets;
    uint32_t entry = hash->entry_size != 0 ? hash->entry_size : sizes->hash_entry_size;
    // Two header words, the buckets and one chain word per symbol: 17 buckets and 20 symbols with
    // 4-byte entries take 4 * 39 = 156 bytes.
    uint64_t size = uint64_t{entry} * (uint64_t{buckets} + n + 2);
    hash->bytes = zeroed(output, size);
    if (hash->bytes == nullptr)
      return false;
    hash->byte_size = static_cast<uint32_t>(size);
    elf_write_hash_word(output, hash->bytes, entry, buckets);
    elf_write_hash_word(output, hash->bytes + entry, entry, n);
  }

  section_record* gnu_hash = link_has(link, link_emit_gnu_hash) ? ofl_section_by_name(owner, ".gnu.hash") : nullptr;
  // This may change symbol indexes, which does not upset ".hash": so far that has only its size
  // and header, and both depend on counts alone.
  if (gnu_hash != nullptr && !size_gnu_hash(output, link, gnu_hash, n))
    return false;

  OFL_ASSERT(ofl_section_by_name(owner, ".dynstr") != nullptr);
  // Tags that name strings must be in ".dynamic" by now, as a pool index added later would not be
  // translated.
  elf_finalize_dynamic_strings(output, table, link);

  // The bound is inclusive, so at least one DT_NULL is written: 5 spare tags give 6 entries. They
  // come last, because readers stop at the first one.
  for (uint32_t i = 0; i <= link->spare_dynamic_tags; ++i)
    if (!elf_append_dynamic_tag(link, elf::dt_null, 0))
      return false;
  return true;
}
