// The DWARF 2 reader (versions 2 and 3). Units are parsed lazily, in file
// order, until one answers; each unit's line table and entries are read at
// its first use. Every read goes through a cursor bounded by the section,
// unit or line program it belongs to, so damaged information fails the unit
// that holds it instead of reading outside the buffers.
#include "ofl/dwarf2.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ofl/compress.h"
#include "ofl/debuglink.h"
#include "ofl/descriptor.h"
#include "ofl/errors.h"
#include "ofl/identify.h"
#include "ofl/sections.h"
#include "ofl/support.h"
#include "ofl/symbols.h"
#include "ofl/targets.h"

namespace {

// Numbers of the DWARF 2 and 3 standards.
namespace dw {
constexpr uint32_t tag_entry_point = 0x03, tag_inlined_subroutine = 0x1d, tag_subprogram = 0x2e, tag_variable = 0x34;
constexpr uint32_t at_location = 0x02, at_name = 0x03, at_stmt_list = 0x10, at_low_pc = 0x11, at_high_pc = 0x12,
                   at_comp_dir = 0x1b, at_abstract_origin = 0x31, at_decl_file = 0x3a, at_decl_line = 0x3b,
                   at_external = 0x3f, at_specification = 0x47, at_ranges = 0x55, at_call_file = 0x58,
                   at_call_line = 0x59, at_mips_linkage_name = 0x2007;
constexpr uint32_t form_addr = 0x01, form_block2 = 0x03, form_block4 = 0x04, form_data2 = 0x05, form_data4 = 0x06,
                   form_data8 = 0x07, form_string = 0x08, form_block = 0x09, form_block1 = 0x0a, form_data1 = 0x0b,
                   form_flag = 0x0c, form_sdata = 0x0d, form_strp = 0x0e, form_udata = 0x0f, form_ref_addr = 0x10,
                   form_ref1 = 0x11, form_ref2 = 0x12, form_ref4 = 0x13, form_ref8 = 0x14, form_ref_udata = 0x15,
                   form_indirect = 0x16, form_ref_sig8 = 0x20;
constexpr uint8_t op_addr = 0x03;
}  // namespace dw

// Both the bucket arrays and the index threshold are derived from this count. An abbreviation goes
// into bucket number % 121, so numbers 1 and 122 share a chain.
constexpr uint32_t abbrev_bucket_count = 121;
// The global directory of separate debug files.
constexpr const char* dwarf_debug_dir = "/usr/lib/debug";
// Specification and abstract-origin chains are followed this deep at most
// (a chain that loops back on itself stops here).
constexpr int reference_depth_limit = 16;

// ---------------------------------------------------------------------------
// Records.

struct dwarf_range {
  // A range holds low <= address < high. The first range of a list is embedded in its owner (a
  // unit or a function) and not allocated, so an owner without addresses still has one record;
  // high == 0 marks that record as empty.
  uint32_t low;
  uint32_t high;  // one past the end
  dwarf_range* next;
};

struct dwarf_attribute_spec {
  uint32_t name;
  uint32_t form;
};

struct dwarf_abbrev {
  uint32_t number;
  uint32_t tag;
  bool has_children;
  // Grown by realloc and so outside the pool that holds the abbreviation itself.
  // dwarf_free_abbrev_table has to release it before the pool goes away.
  dwarf_attribute_spec* attributes;  // host array
  uint32_t attribute_count;
  uint32_t attribute_capacity;
  dwarf_abbrev* next;
};

// Abbreviation tables are shared by the units that name the same offset.
// A table of many abbreviations also gets an ordered index by number, so
// that neither reading it (each new number is looked up) nor looking up its
// entries walks chains that grow with the table.
struct dwarf_abbrev_table {
  // The key of the table: its offset in the abbreviation section, as unit headers give it.
  // dwarf_read_abbrevs compares it before reading anything.
  uint64_t offset;
  dwarf_abbrev** buckets;  // abbrev_bucket_count, pool
  uint32_t count;
  std::map<uint32_t, dwarf_abbrev*>* index;  // host, or none while the table is small
  dwarf_abbrev_table* next;
};
// 8 * 121 = 968 abbreviations, an average of eight per chain. The index is built when the count
// reaches this number.
constexpr uint32_t abbrev_index_threshold = 8 * abbrev_bucket_count;

struct dwarf_file_entry {
  const char* name;
  // Counts from 1 into the directory list of the line table. 0 means the compilation directory,
  // and a number past the list is treated the same way when the full name is made.
  uint32_t directory;
  const char* full_name;  // made on first use
};

// One row of the decoded line table. It answers for the addresses from its own up to the address
// of the next row in the sequence, so a last row or an end-of-sequence row answers for none.
struct dwarf_line_row {
  uint32_t address;
  const char* file;  // none when empty or missing
  uint32_t line;
  uint32_t column;
  bool end_of_sequence;
};

struct dwarf_sequence {
  // Trimming against an earlier sequence can raise this above the address of the first row; the
  // rows themselves stay as they were.
  uint32_t low;
  uint32_t high;  // the address of the last row
  dwarf_line_row* rows;  // ascending by address (pool)
  uint32_t row_count;
};

// The table lies in the pool, but its two name arrays are host memory that dwarf_free_line_arrays
// releases. The strings they point to are bytes of the line section buffer, which therefore has to
// live as long as the table.
struct dwarf_line_table {
  const char* comp_dir;
  const char** directories;  // host array
  uint32_t directory_count;
  dwarf_file_entry* files;  // host array
  uint32_t file_count;
  dwarf_sequence* sequences;  // pool, sorted and trimmed
  uint32_t sequence_count;
};

struct dwarf_function {
  // Functions form a list from the last one read back to the first.
  dwarf_function* previous;
  // Set for inlined subroutines alone: the nearest function entry around this one.
  // dwarf2_find_inlined_caller climbs these links.
  dwarf_function* caller;
  const char* call_file;
  uint32_t call_line;
  const char* decl_file;
  uint32_t decl_line;
  uint32_t tag;
  const char* name;
  dwarf_range ranges;
  // None until a symbol lookup is answered by this function, then the section of that symbol.
  // Later symbol lookups accept the function for the same section only, which keeps apart
  // functions of equal name in different sections.
  section_record* section;
};

struct dwarf_variable {
  dwarf_variable* previous;
  const char* decl_file;
  uint32_t decl_line;
  uint32_t tag;
  const char* name;
  uint32_t address;
  section_record* section;
  // Starts as true and is cleared by a non-zero external attribute or by a location that begins
  // with a fixed address. Variables still marked are left out of symbol lookups.
  bool on_stack;
};

struct dwarf_unit {
  // Leads to the unit parsed before this one, while `previous` leads to the one parsed after it,
  // because new units are put at the head of the list.
  dwarf_unit* next;
  dwarf_unit* previous;
  ofl_descriptor* descriptor;
  dwarf_range ranges;
  const char* name;
  dwarf_abbrev_table* abbrevs;
  // Final once set: lookups pass over the unit and do not read it again. `ready` is the opposite
  // end state, reached when both the line program and the entries were read.
  bool error;
  bool ready;
  // The position just behind the attributes of the unit's own entry, where scan_unit_for_symbols
  // starts. It stays none when those attributes could not be read.
  const uint8_t* first_child;
  const uint8_t* end;
  dwarf_line_table* lines;
  bool has_line_program;
  uint64_t line_offset;
  dwarf_function* functions;
  dwarf_variable* variables;
  const char* comp_dir;
  const uint8_t* start;          // the unit header
  // form_ref_addr references count from here, whereas the other reference forms count from
  // `start`. With several info sections in one buffer this is the start of the unit's own piece,
  // not of the buffer.
  const uint8_t* section_start;  // the start of its info section in the buffer
  uint32_t version;
  uint32_t address_size;
  uint32_t offset_size;
  // The low address of the unit's own entry. Pairs in the range lists are relative to it until a
  // list selects another base.
  uint32_t base_address;
  bool sign_extend;  // the back end reads addresses as signed numbers
  bool hashed;  // its functions and variables are in the name hashes
};

struct dwarf_info_piece {
  const uint8_t* start;
  const uint8_t* end;
};

struct dwarf_debug_buffer {
  uint8_t* bytes;
  uint32_t size;
  // Set before the first attempt, so a missing or unreadable section is looked for and reported
  // once. `present` then tells later callers whether that attempt worked.
  bool tried;
  bool present;
};

// The name hashes of symbol lookups: the functions with a name and the
// variables with a name and a file that are not on the stack, of every
// parsed unit entered, each name's entries in the order they were read.
struct dwarf_name_hashes {
  // The keys are views of the name bytes inside the loaded section buffers, not copies. The
  // buffers must stay in place while lookups use the hashes.
  std::unordered_map<std::string_view, std::vector<dwarf_function*>> functions;
  std::unordered_map<std::string_view, std::vector<dwarf_variable*>> variables;
};

// Moves from off to on when enough symbol lookups were made, and to disabled when memory runs out.
// There is no way back from disabled, so a failed allocation is not tried again at each lookup.
enum class hash_state : uint8_t { off, on, disabled };

// Symbol lookups answer from the name hashes from the lookup after this many.
constexpr uint32_t info_hash_trigger = 100;

// A section of a relocatable file and the address it is given for lookups.
struct dwarf_placed_section {
  section_record* section;
  uint32_t address;
};

// Everything kept between lookups on one file. It is allocated zeroed, and the zero values are
// meaningful: no unit parsed, no section tried, hashes off.
struct dwarf_state {
  dwarf_unit* units;  // newest first
  dwarf_unit* oldest;
  uint8_t* info;  // host: every info section, one after the other
  // Units before this position have been parsed or passed over; the next one starts here. A lookup
  // moves it forward just as far as it needs, and the following lookup goes on from there.
  const uint8_t* info_position;
  const uint8_t* info_end;
  dwarf_info_piece* pieces;  // host: where each info section lies in the buffer
  uint32_t piece_count;
  uint32_t current_piece;
  ofl_descriptor* source;
  symbol_record** symbols;
  dwarf_debug_buffer abbrev, line, str, ranges;
  dwarf_abbrev_table* abbrev_tables;
  // The inlined function that answered the last address lookup, or the caller reached from it
  // since. It is cleared at the start of a new search.
  dwarf_function* inliner;
  ofl_descriptor* debug_file;  // the separate debug file read instead, kept open
  bool loaded;
  bool stop_reading;  // a unit header could not be parsed during this lookup
  uint32_t symbol_lookups;
  hash_state hashes_state;
  dwarf_name_hashes* hashes;  // host
  dwarf_placed_section* placed;  // pool
  uint32_t placed_count;
  bool placing_done;
};

// ---------------------------------------------------------------------------
// Reports.

template <class... A>
void dwarf_error(const char* format, A... arguments) {
  ofl_current_error_reporter()(ofl_msg(format), arguments...);
  // Set after the reporter has run, so that this is the error the caller finds even if reporting
  // changed the last one.
  ofl_set_error(fault_bad_argument);
}

// ---------------------------------------------------------------------------
// A cursor over bytes that never reads past its end: a read that would sets
// `bad` and answers 0.

struct cursor {
  const uint8_t* p;
  const uint8_t* end;
  // Supplies the target whose byte order the multi-byte reads use.
  ofl_descriptor* d;
  // Sticky: once set, later reads answer 0 without moving, so a caller may do several reads in a
  // row and test once at the end.
  bool bad = false;

  bool need(uint64_t n) {
    // Compares the bytes left with n instead of computing p + n. A damaged length near the top of
    // 64 bits would wrap the pointer and pass such a test.
    if (bad || static_cast<uint64_t>(end - p) < n) {
      bad = true;
      return false;
    }
    return true;
  }
  uint32_t u8() {
    if (!need(1))
      return 0;
    return *p++;
  }
  uint32_t u16() {
    if (!need(2))
      return 0;
    uint32_t v = d->target->data_read_u16(p);
    p += 2;
    return v;
  }
  uint32_t u32() {
    if (!need(4))
      return 0;
    uint32_t v = d->target->data_read_u32(p);
    p += 4;
    return v;
  }
  uint64_t u64() {
    if (!need(8))
      return 0;
    uint64_t v = d->target->data_read_u64(p);
    p += 8;
    return v;
  }
  uint64_t sized(uint32_t size) {
    switch (size) {
      case 1:
        return u8();
      case 2:
        return u16();
      case 4:
        return u32();
      case 8:
        return u64();
      default:
        bad = true;
        return 0;
    }
  }
  // A LEB128 number that runs into the end is refused.
  uint64_t uleb() {
    uint64_t value = 0;
    unsigned shift = 0;
    for (;;) {
      if (!need(1))
        return 0;
      uint8_t byte = *p++;
      // Each byte adds seven bits, the lowest first: 0x90 0x03 gives 0x10 | 3 << 7 = 400. Bits
      // past the 64th are dropped, but their bytes are still consumed, so the cursor ends behind
      // the number even when it is padded or too large.
      if (shift < 64)
        value |= static_cast<uint64_t>(byte & 0x7f) << shift;
      shift += 7;
      if ((byte & 0x80) == 0)
        return value;
    }
  }
  int64_t sleb() {
    uint64_t value = 0;
    unsigned shift = 0;
    uint8_t byte = 0;
    for (;;) {
      if (!need(1))
        return 0;
      byte = *p++;
      if (shift < 64)
        value |= static_cast<uint64_t>(byte & 0x7f) << shift;
      shift += 7;
      if ((byte & 0x80) == 0)
        break;
    }
    // Bit 6 of the last byte is the sign. The single byte 0x7e has it set, so everything from bit
    // 7 up is filled with ones and the result is -2. With shift at 64 or more there is nothing
    // left to fill, and shifting by that much would be undefined.
    if (shift < 64 && (byte & 0x40) != 0)
      value |= ~uint64_t{0} << shift;
    return static_cast<int64_t>(value);
  }
  // A NUL-terminated text inside the bounds; an unterminated one is refused.
  const char* text() {
    if (bad)
      return nullptr;
    // The search stops at the end of the bounds, so the returned pointer can be used as a C
    // string. It points into the buffer; nothing is copied.
    const void* nul = std::memchr(p, 0, static_cast<size_t>(end - p));
    if (nul == nullptr) {
      bad = true;
      return nullptr;
    }
    const char* s = reinterpret_cast<const char*>(p);
    p = static_cast<const uint8_t*>(nul) + 1;
    return s;
  }
  void skip(uint64_t n) {
    if (need(n))
      p += n;
  }
};

// ---------------------------------------------------------------------------
// Debugging sections.

bool is_info_section_name(const char* name) {
  // The compiler may put the information of one function or template into a link-once section of
  // its own, whose name has a varying tail. That is why the last comparison covers just the 17
  // characters of the prefix.
  return name != nullptr && (std::strcmp(name, ".debug_info") == 0 || std::strcmp(name, ".zdebug_info") == 0 ||
                             std::strncmp(name, ".gnu.linkonce.wi.", 17) == 0);
}

// Reads a section by its name or its compressed name, once; the offset that
// is about to be used must lie inside it.
bool dwarf_read_debug_section(dwarf_state* state, const char* name, const char* compressed_name,
                              dwarf_debug_buffer* buffer, uint64_t offset) {
  if (!buffer->tried) {
    buffer->tried = true;
    section_record* s = ofl_section_by_name(state->source, name);
    if (s == nullptr)
      s = ofl_section_by_name(state->source, compressed_name);
    if (s == nullptr) {
      dwarf_error("Dwarf Error: Can't find %s section.", name);
      return false;
    }
    if (!ofl_read_debug_section(state->source, s, state->symbols, &buffer->bytes, &buffer->size)) {
      // A message about decompression is printed only for this error. After another failure, such
      // as memory running out, the error set by the reading function is left as it is.
      if (ofl_last_error() == fault_bad_argument)
        dwarf_error("Dwarf Error: unable to decompress %s section.", s->section_name);
      return false;
    }
    buffer->present = true;
  }
  if (!buffer->present)
    return false;
  // Offset 0 passes even when the section is empty, so success does not promise a readable byte.
  // Callers still need a bounded cursor or a check of their own.
  if (offset != 0 && offset >= buffer->size) {
    dwarf_error("Dwarf Error: Offset (%lu) greater than or equal to %s size (%lu).", static_cast<unsigned long>(offset),
                name, static_cast<unsigned long>(buffer->size));
    return false;
  }
  return true;
}

bool has_info_section(ofl_descriptor* descriptor) {
  for (section_record* s = descriptor->first_section; s != nullptr; s = s->next_section)
    if (is_info_section_name(s->section_name))
      return true;
  return false;
}

// The separate debug file that the debug link names, open and recognised,
// when it holds an info section; none otherwise.
ofl_descriptor* open_debug_file(ofl_descriptor* descriptor) {
  char* path = ofl_locate_debug_file(descriptor, dwarf_debug_dir);
  if (path == nullptr)
    return nullptr;
  ofl_descriptor* debug = ofl_open_input_file(path, nullptr);
  // A file without an info section is of no use here even if the link named it, so it is closed
  // again and the lookup fails as if there were no such file.
  if (debug != nullptr && (!ofl_identify_format(debug, kind_object) || !has_info_section(debug))) {
    ofl_close_file(debug);
    debug = nullptr;
  }
  if (debug == nullptr) {
    std::free(path);
    return nullptr;
  }
  // The descriptor keeps the name it was opened with for its life.
  char* kept = ofl_pool_copy_text(debug, path, std::strlen(path));
  // The path is host memory and can go now, because the descriptor gets the copy in its own pool.
  // Freeing it before copying, or leaving the name pointing to it, would give the descriptor a
  // dangling name.
  std::free(path);
  if (kept == nullptr) {
    ofl_close_file(debug);
    return nullptr;
  }
  debug->file_name = kept;
  return debug;
}

// Loads every info section into one buffer, remembering where each lies.
bool dwarf_load_info(dwarf_state* state) {
  ofl_descriptor* d = state->source;
  std::vector<dwarf_info_piece> offsets;  // as offsets until the buffer stops moving
  uint8_t* info = nullptr;
  uint64_t total = 0;
  for (section_record* s = d->first_section; s != nullptr; s = s->next_section) {
    if (!is_info_section_name(s->section_name))
      continue;
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (!ofl_read_debug_section(d, s, state->symbols, &bytes, &size)) {
      // A section that cannot be read ends the loading, but the sections already in the buffer are
      // kept and used.
      if (ofl_last_error() == fault_bad_argument)
        dwarf_error("Dwarf Error: unable to decompress %s section.", s->section_name);
      break;
    }
    // Positions and sizes are kept in 32 bits elsewhere, so a section that would push the total
    // beyond that is left out, as is an empty one. Later sections that fit are still taken.
    if (size == 0 || total + size > UINT32_MAX) {
      std::free(bytes);
      continue;
    }
    // The buffer may move each time it grows, so no pointer into it can be kept during this loop.
    auto* grown = static_cast<uint8_t*>(ofl_realloc_host(info, static_cast<size_t>(total + size)));
    if (grown == nullptr) {
      std::free(bytes);
      break;
    }
    info = grown;
    std::memcpy(info + total, bytes, size);
    std::free(bytes);
    // Offsets are carried in the pointer fields for now. Sections of 100 and 40 bytes give the
    // pieces 0..100 and 100..140, which the loop below turns into addresses by adding the final
    // buffer start.
    offsets.push_back({reinterpret_cast<const uint8_t*>(total), reinterpret_cast<const uint8_t*>(total + size)});
    total += size;
  }
  if (info == nullptr)
    return false;
  state->pieces = static_cast<dwarf_info_piece*>(ofl_alloc_host_array(offsets.size(), sizeof(dwarf_info_piece)));
  if (state->pieces == nullptr) {
    std::free(info);
    return false;
  }
  for (size_t i = 0; i < offsets.size(); ++i) {
    state->pieces[i].start = info + reinterpret_cast<uintptr_t>(offsets[i].start);
    state->pieces[i].end = info + reinterpret_cast<uintptr_t>(offsets[i].end);
  }
  state->piece_count = static_cast<uint32_t>(offsets.size());
  state->info = info;
  state->info_position = info;
  state->info_end = info + total;
  state->current_piece = 0;
  return true;
}

// ---------------------------------------------------------------------------
// Ranges.

void dwarf_arange_add(ofl_descriptor* descriptor, dwarf_range* first, uint32_t low, uint32_t high) {
  // The embedded first record is filled before any other is allocated. Most functions have a
  // single range, and they need no extra memory for it.
  if (first->high == 0) {
    first->low = low;
    first->high = high;
    return;
  }
  // Only the newest few ranges are tried for merging: a line program of many
  // sequences would make the walk quadratic, and a range left unmerged
  // covers the same addresses.
  int tried = 0;
  for (dwarf_range* r = first; r != nullptr && tried < 8; r = r->next, ++tried) {
    // Ranges that touch are joined: adding 0x200..0x240 to 0x100..0x200 leaves one range,
    // 0x100..0x240. The next test does the same for a range that ends where a known one starts.
    // Overlapping ranges are not joined, which range_holds does not mind.
    if (r->high == low) {
      r->high = high;
      return;
    }
    if (r->low == high) {
      r->low = low;
      return;
    }
  }
  auto* added = static_cast<dwarf_range*>(ofl_pool_alloc_zeroed(descriptor, sizeof(dwarf_range)));
  // Without memory the range is dropped silently; addresses in it are then not attributed to the
  // owner.
  if (added == nullptr)
    return;
  added->low = low;
  added->high = high;
  added->next = first->next;
  // Linked in behind the first record, which cannot be moved because it is part of its owner. The
  // walk above therefore meets the newest additions directly after it.
  first->next = added;
}

// An address as the unit's back end reads it: a 2-byte address is
// sign-extended when the back end asks for it (a 4-byte one is the same
// 32-bit value either way).
uint32_t unit_address(const dwarf_unit* unit, uint64_t raw) {
  // For example, 0x8000 becomes 0xffff8000 here, matching the section addresses of a back end that
  // treats addresses as signed, and stays 0x8000 for other back ends.
  if (unit->sign_extend && unit->address_size == 2)
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(raw)));
  return static_cast<uint32_t>(raw);
}

bool range_holds(const dwarf_range* first, uint32_t address) {
  for (const dwarf_range* r = first; r != nullptr; r = r->next)
    if (r->low <= address && address < r->high)
      return true;
  return false;
}

void dwarf_read_ranges(dwarf_state* state, dwarf_unit* unit, dwarf_range* first, uint64_t offset) {
  if (!dwarf_read_debug_section(state, ".debug_ranges", ".zdebug_ranges", &state->ranges, offset))
    return;
  cursor c{state->ranges.bytes + offset, state->ranges.bytes + state->ranges.size, unit->descriptor};
  uint32_t base = unit->base_address;
  // The largest address of the unit's size marks a base selection. It is compared with the raw
  // values, before any sign extension, so the 2-byte case needs its own constant.
  uint32_t all_ones = unit->address_size == 2 ? 0xffff : 0xffffffff;
  for (;;) {
    uint32_t low = static_cast<uint32_t>(c.sized(unit->address_size));
    uint32_t high = static_cast<uint32_t>(c.sized(unit->address_size));
    // A pair of zeros ends the list. A list that runs into the end of the section stops as well
    // and keeps the ranges added so far.
    if (c.bad || (low == 0 && high == 0))
      return;
    // This pair describes no range; its second half is the base for the pairs that follow. With a
    // base of 0x1000, a pair 0x10, 0x30 then adds 0x1010..0x1030.
    if (low == all_ones && high != all_ones) {
      base = unit_address(unit, high);
      continue;
    }
    dwarf_arange_add(unit->descriptor, first, base + unit_address(unit, low), base + unit_address(unit, high));
  }
}

// ---------------------------------------------------------------------------
// Attribute values.

struct dwarf_value {
  uint32_t name;
  uint32_t form;
  uint64_t number;  // unsigned forms, addresses and references
  int64_t signed_number;
  const char* text;  // none when empty
  const uint8_t* block;
  uint64_t block_size;
};

const char* dwarf_string_at(dwarf_state* state, uint64_t offset) {
  if (!dwarf_read_debug_section(state, ".debug_str", ".zdebug_str", &state->str, offset))
    return nullptr;
  // Needed besides the check in dwarf_read_debug_section, which lets offset 0 through for an empty
  // section. The subtraction below relies on offset being smaller than the size.
  if (offset >= state->str.size)
    return nullptr;
  const char* s = reinterpret_cast<const char*>(state->str.bytes + offset);
  // A text must end inside its section.
  if (std::memchr(s, 0, state->str.size - offset) == nullptr)
    return nullptr;
  return *s != 0 ? s : nullptr;
}

// Reads one value; false when it does not fit its unit or the form is not
// known (the entry cannot be read further).
bool dwarf_read_attribute(dwarf_state* state, dwarf_unit* unit, cursor& c, uint32_t name, uint32_t form,
                          dwarf_value* value, bool indirect_allowed = true) {
  *value = dwarf_value{};
  // The value was cleared first, so whatever the form does not supply reads as 0 or none. Callers
  // can test text or block directly without looking at the form.
  value->name = name;
  value->form = form;
  switch (form) {
    case dw::form_addr:
      value->number = unit_address(unit, c.sized(unit->address_size));
      break;
    case dw::form_block2:
    case dw::form_block4:
    case dw::form_block:
    case dw::form_block1: {
      uint64_t length = form == dw::form_block2   ? c.u16()
                        : form == dw::form_block4 ? c.u32()
                        : form == dw::form_block1 ? c.u8()
                                                  : c.uleb();
      // The whole block must lie inside the bounds before its address is handed out, since users
      // of the block trust block_size.
      if (!c.need(length))
        break;
      value->block = c.p;
      value->block_size = length;
      c.p += length;
      break;
    }
    case dw::form_data2:
    case dw::form_ref2:
      value->number = c.u16();
      break;
    case dw::form_data4:
    case dw::form_ref4:
      value->number = c.u32();
      break;
    case dw::form_data8:
    case dw::form_ref8:
    case dw::form_ref_sig8:
      value->number = c.u64();
      break;
    case dw::form_string: {
      const char* s = c.text();
      // An empty text is turned into none, so users have one test for a missing name instead of
      // two.
      value->text = s != nullptr && *s != 0 ? s : nullptr;
      break;
    }
    case dw::form_data1:
    case dw::form_flag:
    case dw::form_ref1:
      value->number = c.u8();
      break;
    case dw::form_sdata:
      value->signed_number = c.sleb();
      // Stored in both fields because the attribute loops take line numbers, file numbers and
      // addresses from `number` whatever the form was.
      value->number = static_cast<uint64_t>(value->signed_number);
      break;
    case dw::form_strp: {
      uint64_t offset = c.sized(unit->offset_size);
      // A string that cannot be found does not fail the entry: the offset has been consumed and
      // the next attribute can be read, so the text just stays none.
      if (!c.bad)
        value->text = dwarf_string_at(state, offset);
      break;
    }
    case dw::form_udata:
    case dw::form_ref_udata:
      value->number = c.uleb();
      break;
    case dw::form_ref_addr:
      // Version 2 gives such a reference the size of an address, version 3 the size of a section
      // offset. Reading the wrong size would shift every attribute after it.
      value->number = c.sized(unit->version >= 3 ? unit->offset_size : unit->address_size);
      break;
    case dw::form_indirect: {
      uint64_t real_form = c.uleb();
      if (c.bad)
        break;
      // One level: an indirect form naming itself would never end.
      if (!indirect_allowed || real_form > 0xffff) {
        dwarf_error("Dwarf Error: Invalid or unhandled FORM value: %u.", static_cast<unsigned>(real_form));
        return false;
      }
      // The real form stands in the entry itself, directly before the value. The final false makes
      // a second indirect form end up in the error above.
      return dwarf_read_attribute(state, unit, c, name, static_cast<uint32_t>(real_form), value, false);
    }
    default:
      dwarf_error("Dwarf Error: Invalid or unhandled FORM value: %u.", form);
      return false;
  }
  return !c.bad;
}

// ---------------------------------------------------------------------------
// Abbreviation tables.

dwarf_abbrev* dwarf_lookup_abbrev(const dwarf_abbrev_table* table, uint64_t number) {
  if (table->index != nullptr) {
    // The index has 32-bit keys. Without this test the number 4294967301 would be cut to 5 and
    // find abbreviation 5.
    if (number > UINT32_MAX)
      return nullptr;
    auto found = table->index->find(static_cast<uint32_t>(number));
    return found != table->index->end() ? found->second : nullptr;
  }
  for (dwarf_abbrev* a = table->buckets[number % abbrev_bucket_count]; a != nullptr; a = a->next)
    if (a->number == number)
      return a;
  return nullptr;
}

// The abbreviation an entry names; an unknown number is reported.
dwarf_abbrev* dwarf_entry_abbrev(const dwarf_abbrev_table* table, uint64_t number) {
  dwarf_abbrev* abbrev = dwarf_lookup_abbrev(table, number);
  if (abbrev == nullptr)
    dwarf_error("Dwarf Error: Could not find abbrev number %u.", static_cast<unsigned>(number));
  return abbrev;
}

void dwarf_free_abbrev_table(dwarf_abbrev_table* table) {
  for (uint32_t i = 0; i < abbrev_bucket_count; ++i)
    for (dwarf_abbrev* a = table->buckets[i]; a != nullptr; a = a->next) {
      // Only the host memory is released; the abbreviations and buckets belong to the pool.
      // Pointers are cleared so that freeing the same table twice does no harm.
      std::free(a->attributes);
      a->attributes = nullptr;
    }
  delete table->index;
  table->index = nullptr;
}

// Enters a new abbreviation; false when the index cannot grow.
bool dwarf_enter_abbrev(dwarf_abbrev_table* table, dwarf_abbrev* a, uint64_t number) {
  a->next = table->buckets[number % abbrev_bucket_count];
  table->buckets[number % abbrev_bucket_count] = a;
  ++table->count;
  try {
    // The moment the table reaches 968 entries, those entered so far are copied into the index,
    // the new one included since it is already in its bucket. Later ones are added singly. The
    // chains are still maintained because freeing walks them.
    if (table->index == nullptr && table->count >= abbrev_index_threshold) {
      table->index = new std::map<uint32_t, dwarf_abbrev*>;
      for (uint32_t i = 0; i < abbrev_bucket_count; ++i)
        for (dwarf_abbrev* b = table->buckets[i]; b != nullptr; b = b->next)
          if (b->number != 0)
            table->index->emplace(b->number, b);
    } else if (table->index != nullptr && a->number != 0) {
      table->index->emplace(a->number, a);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

dwarf_abbrev_table* dwarf_read_abbrevs(dwarf_state* state, ofl_descriptor* descriptor, uint64_t offset) {
  // Many units can share one table, so it is read for the first of them and found here by the
  // others.
  for (dwarf_abbrev_table* t = state->abbrev_tables; t != nullptr; t = t->next)
    if (t->offset == offset)
      return t;
  if (!dwarf_read_debug_section(state, ".debug_abbrev", ".zdebug_abbrev", &state->abbrev, offset))
    return nullptr;
  auto* table = static_cast<dwarf_abbrev_table*>(ofl_pool_alloc_zeroed(descriptor, sizeof(dwarf_abbrev_table)));
  auto** buckets =
      static_cast<dwarf_abbrev**>(ofl_pool_alloc_array_zeroed(descriptor, abbrev_bucket_count, sizeof(dwarf_abbrev*)));
  if (table == nullptr || buckets == nullptr)
    return nullptr;
  table->offset = offset;
  table->buckets = buckets;
  table->next = state->abbrev_tables;
  // Linked in before it is filled. Nothing else is linked while it is being read, so it is still
  // the head when give_up takes it off again.
  state->abbrev_tables = table;
  // A table that could not be read whole is freed and forgotten, so that no
  // later unit naming its offset finds entries without their attributes.
  auto give_up = [&]() -> dwarf_abbrev_table* {
    dwarf_free_abbrev_table(table);
    state->abbrev_tables = table->next;
    return nullptr;
  };
  cursor c{state->abbrev.bytes + std::min<uint64_t>(offset, state->abbrev.size),
           state->abbrev.bytes + state->abbrev.size, descriptor};
  while (c.p < c.end) {
    uint64_t number = c.uleb();
    // Number 0 is the regular end. A number that is already known also ends the table, since
    // numbers are unique within one and a repeat means that the bytes of another table have begun.
    if (c.bad || number == 0 || dwarf_lookup_abbrev(table, number) != nullptr)
      break;
    auto* a = static_cast<dwarf_abbrev*>(ofl_pool_alloc_zeroed(descriptor, sizeof(dwarf_abbrev)));
    if (a == nullptr)
      return give_up();
    a->number = static_cast<uint32_t>(number);
    a->tag = static_cast<uint32_t>(c.uleb());
    a->has_children = c.u8() != 0;
    for (;;) {
      uint64_t name = c.uleb();
      // Read before the name is tested, because the list ends with a pair of zeros. Stopping after
      // the first zero would leave the second to be taken for the next abbreviation number.
      uint64_t form = c.uleb();
      if (c.bad || name == 0)
        break;
      if (a->attribute_count == a->attribute_capacity) {
        auto* grown = static_cast<dwarf_attribute_spec*>(
            ofl_realloc_host_array(a->attributes, a->attribute_capacity + 4, sizeof(dwarf_attribute_spec)));
        if (grown == nullptr) {
          // The abbreviation is not in a bucket yet, so dwarf_free_abbrev_table would not reach
          // this array; the failed reallocation left it allocated.
          std::free(a->attributes);
          a->attributes = nullptr;
          return give_up();
        }
        a->attributes = grown;
        a->attribute_capacity += 4;
      }
      a->attributes[a->attribute_count++] = {static_cast<uint32_t>(name), static_cast<uint32_t>(form)};
    }
    // Numbers beyond 32 bits never match an entry's number.
    a->number = number > UINT32_MAX ? 0 : a->number;
    // The bucket is chosen from the full 64-bit number, although the stored number may have been
    // set to 0.
    if (!dwarf_enter_abbrev(table, a, number))
      return give_up();
    if (c.bad)
      break;  // a truncated last abbreviation keeps what it read
  }
  return table;
}

// ---------------------------------------------------------------------------
// Line programs.

const char* dwarf_line_file_name(ofl_descriptor* descriptor, dwarf_line_table* table, uint64_t file) {
  // File numbers count from 1. Number 0 means that no file was given and is answered quietly,
  // while a number past the list is a sign of damage and is reported. Both get a fixed text, so
  // the result is never none.
  if (file == 0 || file > table->file_count) {
    if (file != 0)
      ofl_current_error_reporter()(ofl_msg("Dwarf Error: mangled line number section (bad file number)."));
    return "<unknown>";
  }
  dwarf_file_entry& entry = table->files[file - 1];
  if (entry.full_name != nullptr)
    return entry.full_name;
  const char* name = entry.name;
  const char* composed = name;
  char* made = nullptr;
  if (name[0] != '/') {
    const char* subdirectory = nullptr;
    if (entry.directory != 0 && entry.directory <= table->directory_count)
      subdirectory = table->directories[entry.directory - 1];
    // An absolute directory replaces the compilation directory, a relative one is put below it.
    // With "/src" as compilation directory, directory "lib" and name "a.c" give "/src/lib/a.c",
    // while directory "/inc" gives "/inc/a.c". With no compilation directory, the file's directory
    // alone becomes the base.
    const char* base = subdirectory != nullptr && subdirectory[0] == '/' ? nullptr : table->comp_dir;
    if (base == nullptr) {
      base = subdirectory;
      subdirectory = nullptr;
    }
    if (base != nullptr) {
      size_t length = std::strlen(base) + std::strlen(name) + 2 + (subdirectory ? std::strlen(subdirectory) + 1 : 0);
      made = static_cast<char*>(ofl_pool_alloc(descriptor, length + 1));
      if (made == nullptr)
        return name;
      if (subdirectory != nullptr)
        std::snprintf(made, length + 1, "%s/%s/%s", base, subdirectory, name);
      else
        std::snprintf(made, length + 1, "%s/%s", base, name);
      composed = made;
    }
  }
  // Rows and entries name the same few files over and over; keeping the result avoids composing
  // and allocating it each time. For an absolute name this is the name itself.
  entry.full_name = composed;
  return composed;
}

bool dwarf_add_file_entry(dwarf_line_table* table, cursor& c) {
  const char* name = c.text();
  // The four parts have to be read in this order even though time and size are not used, since the
  // next entry starts behind them.
  uint64_t directory = c.uleb();
  c.uleb();  // time
  c.uleb();  // size
  if (c.bad)
    return false;
  // There is no capacity field: the array has room for five more exactly when the count is a
  // multiple of five. This works as long as the count starts at 0 and grows by one. The directory
  // list follows the same scheme.
  if (table->file_count % 5 == 0) {
    auto* grown = static_cast<dwarf_file_entry*>(
        ofl_realloc_host_array(table->files, table->file_count + 5, sizeof(dwarf_file_entry)));
    if (grown == nullptr)
      return false;
    table->files = grown;
  }
  table->files[table->file_count++] = {name, directory > UINT32_MAX ? 0 : static_cast<uint32_t>(directory), nullptr};
  return true;
}

void dwarf_free_line_arrays(dwarf_line_table* table) {
  std::free(table->directories);
  std::free(table->files);
  table->directories = nullptr;
  table->files = nullptr;
  table->directory_count = table->file_count = 0;
}

// Rows of one sequence in their order of arrival; sorted when it ends.
struct arriving_row {
  dwarf_line_row row;
  uint32_t order;
};
struct sequence_builder {
  std::vector<arriving_row> rows;
  // Keeps counting across sequences, which does not matter because it is compared within one
  // sequence alone. Low and high, in contrast, are reset by the decoder at the start of each
  // sequence.
  uint32_t arrivals = 0;
  uint32_t low = 0xffffffff;
  uint32_t high = 0;
};

bool dwarf_finish_sequence(ofl_descriptor* descriptor, sequence_builder& b, std::vector<dwarf_sequence>& out) {
  // Nothing arrived, for instance because the program ended right behind its last sequence. That
  // counts as success and adds no sequence.
  if (b.rows.empty())
    return true;
  // Ascending by address; at one address an end-of-sequence row comes before
  // the others, and rows that arrived later come after earlier ones.
  std::sort(b.rows.begin(), b.rows.end(), [](const arriving_row& x, const arriving_row& y) {
    if (x.row.address != y.row.address)
      return x.row.address < y.row.address;
    // An end row placed first cannot hide a real row at its address: the search takes the last row
    // at or below the address.
    if (x.row.end_of_sequence != y.row.end_of_sequence)
      return x.row.end_of_sequence;
    return x.order < y.order;
  });
  auto* rows = static_cast<dwarf_line_row*>(ofl_pool_alloc_array(descriptor, b.rows.size(), sizeof(dwarf_line_row)));
  if (rows == nullptr)
    return false;
  for (size_t i = 0; i < b.rows.size(); ++i) rows[i] = b.rows[i].row;
  // After the sort the first and last rows carry the lowest and highest address. The highest is
  // normally that of the end row, one past the last instruction, which makes low..high half-open
  // like the other ranges.
  out.push_back({rows[0].address, rows[b.rows.size() - 1].address, rows, static_cast<uint32_t>(b.rows.size())});
  // The decoder uses one builder for all sequences of a program; rows left here would turn up
  // again in the next one.
  b.rows.clear();
  return true;
}

void dwarf_add_line_row(sequence_builder& b, uint32_t address, const char* file, uint32_t line, uint32_t column,
                        bool end) {
  if (file != nullptr && *file == 0)
    file = nullptr;
  // A row at the address of the one before it (and as much an end) replaces it.
  if (!b.rows.empty() && b.rows.back().row.address == address && b.rows.back().row.end_of_sequence == end)
    b.rows.back().row = {address, file, line, column, end};
  else
    b.rows.push_back({{address, file, line, column, end}, b.arrivals++});
  b.low = std::min(b.low, address);
  b.high = std::max(b.high, address);
}

bool dwarf_decode_line_program(dwarf_state* state, dwarf_unit* unit) {
  ofl_descriptor* d = unit->descriptor;
  if (!dwarf_read_debug_section(state, ".debug_line", ".zdebug_line", &state->line, unit->line_offset))
    return false;
  auto* table = static_cast<dwarf_line_table*>(ofl_pool_alloc_zeroed(d, sizeof(dwarf_line_table)));
  if (table == nullptr)
    return false;
  table->comp_dir = unit->comp_dir;
  // Shared exit for damaged programs. The name arrays are host memory and would be lost with the
  // table, which is not attached to the unit until the end.
  auto mangled = [&] {
    dwarf_error("Dwarf Error: mangled line number section.");
    dwarf_free_line_arrays(table);
    return false;
  };
  cursor c{state->line.bytes + unit->line_offset, state->line.bytes + state->line.size, d};
  uint64_t length = c.u32();
  uint32_t offset_size = 4;
  // This value announces the 64-bit format: the real length follows in 8 bytes, and the header
  // length further down takes 8 bytes too.
  if (length == 0xffffffff) {
    length = c.u64();
    offset_size = 8;
  }
  if (!c.need(length))
    return mangled();
  // Narrows the cursor from the section to this program, so that a damaged program cannot run on
  // into the one behind it.
  c.end = c.p + length;  // the program ends here
  c.u16();               // version
  // Not used: the directory and file lists are read to their ends, which leaves the cursor at the
  // first opcode.
  c.sized(offset_size);  // header length
  uint32_t min_instruction = c.u8();
  c.u8();  // default is-statement
  // The byte is signed. 0xfb means -5 and lets special opcodes step backwards through the source.
  int32_t line_base = static_cast<int8_t>(c.u8());
  uint32_t line_range = c.u8();
  uint32_t opcode_base = c.u8();
  // A line range of 0 would be divided by below, and an opcode base of 0 would make the special
  // opcodes start at the value of the extended-opcode escape.
  if (c.bad || line_range == 0 || opcode_base == 0)
    return mangled();
  // opcode_base comes from one byte, so the loop writes index 254 at most. Entry op tells how many
  // LEB128 numbers follow standard opcode op.
  uint8_t argument_counts[256] = {};
  for (uint32_t i = 1; i < opcode_base; ++i) argument_counts[i] = static_cast<uint8_t>(c.u8());
  // Directories, then files, each list ending at an empty name.
  for (;;) {
    const char* directory = c.text();
    if (c.bad)
      return mangled();
    if (*directory == 0)
      break;
    if (table->directory_count % 5 == 0) {
      auto* grown = static_cast<const char**>(
          ofl_realloc_host_array(table->directories, table->directory_count + 5, sizeof(const char*)));
      if (grown == nullptr) {
        dwarf_free_line_arrays(table);
        return false;
      }
      table->directories = grown;
    }
    table->directories[table->directory_count++] = directory;
  }
  for (;;) {
    // The list ends at a zero byte in place of a name. At the end of the program need() sets `bad`
    // instead, and the next test refuses the program.
    if (c.need(1) && *c.p == 0) {
      c.p++;
      break;
    }
    if (c.bad || !dwarf_add_file_entry(table, c))
      return mangled();
  }

  std::vector<dwarf_sequence> sequences;
  sequence_builder b;
  while (c.p < c.end) {
    uint32_t address = 0;
    const char* file = table->file_count != 0 ? dwarf_line_file_name(d, table, 1) : nullptr;
    uint32_t line = 1, column = 0;
    bool end_sequence = false;
    b.low = 0xffffffff;
    b.high = 0;
    while (!end_sequence && c.p < c.end) {
      uint32_t op = c.u8();
      if (op >= opcode_base) {
        // One special opcode moves both address and line and adds a row. With opcode base 10, line
        // base -5 and line range 14, opcode 75 gives adjusted 65: the address grows by 65 / 14 = 4
        // instruction units and the line by -5 + 65 % 14 = 4. A negative line base works through
        // the wrap of unsigned addition.
        uint32_t adjusted = op - opcode_base;
        address += (adjusted / line_range) * min_instruction;
        line += static_cast<uint32_t>(line_base) + adjusted % line_range;
        dwarf_add_line_row(b, address, file, line, column, false);
        continue;
      }
      switch (op) {
        case 0: {
          uint64_t extended_length = c.uleb();
          if (c.bad || extended_length == 0 || !c.need(extended_length))
            return mangled();
          // The stated length decides where decoding goes on, not what the operation consumed. The
          // second cursor keeps the operation inside that length.
          const uint8_t* next = c.p + extended_length;
          cursor e{c.p, next, d};
          switch (e.u8()) {
            case 1:
              end_sequence = true;
              // The end row goes in before the sequence is finished, because it supplies the upper
              // address.
              dwarf_add_line_row(b, address, file, line, column, true);
              if (b.low <= b.high)
                dwarf_arange_add(d, &unit->ranges, b.low, b.high);
              if (!dwarf_finish_sequence(d, b, sequences)) {
                dwarf_free_line_arrays(table);
                return false;
              }
              break;
            case 2:
              // Sets the address outright, unlike the other operations, which add to it.
              address = unit_address(unit, e.sized(unit->address_size));
              break;
            case 3:
              // Adds a file in the middle of the program. The array may move, but the current file
              // is held as a pointer to its name, not to its entry, and stays valid.
              if (!dwarf_add_file_entry(table, e))
                return mangled();
              break;
            case 4:
              // The number is read to check that it fits and is otherwise ignored.
              e.uleb();
              break;
            default:
              return mangled();
          }
          if (e.bad)
            return mangled();
          c.p = next;
          break;
        }
        case 1:
          dwarf_add_line_row(b, address, file, line, column, false);
          break;
        case 2:
          address += static_cast<uint32_t>(c.uleb()) * min_instruction;
          break;
        case 3:
          line += static_cast<uint32_t>(c.sleb());
          break;
        case 4:
          file = dwarf_line_file_name(d, table, c.uleb());
          break;
        case 5:
          column = static_cast<uint32_t>(c.uleb());
          break;
        case 6:
        case 7:
          break;
        case 8:
          // Advances the address as special opcode 255 would, but leaves the line alone and adds
          // no row. With opcode base 10 and line range 14 that is 245 / 14 = 17 instruction units.
          address += ((255 - opcode_base) / line_range) * min_instruction;
          break;
        case 9:
          // This operand is added as it stands. The other advances are multiplied by the minimum
          // instruction length.
          address += c.u16();
          break;
        default:
          // An opcode without a meaning here can still be passed over, because the header says how
          // many numbers follow it.
          for (uint32_t i = 0; i < argument_counts[op]; ++i) c.uleb();
          break;
      }
      if (c.bad)
        return mangled();
    }
  }
  // A program that stops without ending its last sequence keeps its rows.
  if (!dwarf_finish_sequence(d, b, sequences)) {
    dwarf_free_line_arrays(table);
    return false;
  }

  // Sorted by low address, then by end descending; a sequence that starts
  // inside the one kept before it is trimmed to start at its end, or dropped
  // when it lies wholly inside.
  std::sort(sequences.begin(), sequences.end(), [](const dwarf_sequence& x, const dwarf_sequence& y) {
    if (x.low != y.low)
      return x.low < y.low;
    return x.high > y.high;
  });
  std::vector<dwarf_sequence> kept;
  for (dwarf_sequence& s : sequences) {
    // After 0x100..0x200, a sequence 0x180..0x240 is cut to 0x200..0x240, and 0x120..0x1f0 is
    // dropped. The kept sequences do not overlap, which the binary search for an address depends
    // on.
    if (!kept.empty() && s.low < kept.back().high) {
      if (s.high <= kept.back().high)
        continue;
      s.low = kept.back().high;
    }
    kept.push_back(s);
  }
  if (!kept.empty()) {
    table->sequences = static_cast<dwarf_sequence*>(ofl_pool_alloc_array(d, kept.size(), sizeof(dwarf_sequence)));
    if (table->sequences == nullptr) {
      dwarf_free_line_arrays(table);
      return false;
    }
    std::copy(kept.begin(), kept.end(), table->sequences);
    table->sequence_count = static_cast<uint32_t>(kept.size());
  }
  // Attached only when complete, so the other functions see either a whole table or none.
  unit->lines = table;
  return true;
}

// ---------------------------------------------------------------------------
// Entries of a unit.

// The entry that a reference attribute names, inside the unit's bounds.
const uint8_t* dwarf_reference_target(dwarf_state* state, dwarf_unit* unit, const dwarf_value& value) {
  uint64_t reference = value.number;
  // A reference of form_ref_addr counts from the section, the others from the unit header. The
  // list of forms below also turns away form_ref_sig8, whose value is not an offset.
  const uint8_t* base = value.form == dw::form_ref_addr ? unit->section_start : unit->start;
  if (value.form == dw::form_ref_addr && reference == 0)
    return nullptr;
  if (value.form != dw::form_ref_addr && value.form != dw::form_ref1 && value.form != dw::form_ref2 &&
      value.form != dw::form_ref4 && value.form != dw::form_ref8 && value.form != dw::form_ref_udata)
    return nullptr;
  // Entries of other units are read with other tables; only the unit's own
  // entries are followed.
  if (reference >= static_cast<uint64_t>(unit->end - base))
    return nullptr;
  const uint8_t* target = base + reference;
  // Counting from the section, a reference can fall into a unit that lies before this one; the
  // bytes there need another abbreviation table.
  if (target < unit->start || target >= unit->end)
    return nullptr;
  (void)state;
  return target;
}

const char* find_abstract_instance_name(dwarf_state* state, dwarf_unit* unit, const dwarf_value& reference, int depth) {
  // Depth starts at 0 and grows with each specification followed. Entries that refer to each other
  // in a circle end here with no name instead of exhausting the stack.
  if (depth > reference_depth_limit)
    return nullptr;
  const uint8_t* entry = dwarf_reference_target(state, unit, reference);
  if (entry == nullptr)
    return nullptr;
  cursor c{entry, unit->end, unit->descriptor};
  uint64_t number = c.uleb();
  if (c.bad || number == 0)
    return nullptr;
  dwarf_abbrev* abbrev = dwarf_entry_abbrev(unit->abbrevs, number);
  if (abbrev == nullptr)
    return nullptr;
  const char* name = nullptr;
  for (uint32_t i = 0; i < abbrev->attribute_count; ++i) {
    dwarf_value value;
    if (!dwarf_read_attribute(state, unit, c, abbrev->attributes[i].name, abbrev->attributes[i].form, &value))
      return name;
    switch (value.name) {
      case dw::at_name:
        if (name == nullptr)
          name = value.text;
        break;
      case dw::at_mips_linkage_name:
        // The linkage name replaces a plain name wherever it stands in the entry: "f" followed by
        // "_Z1fv" answers "_Z1fv". Symbol lookups compare with symbol names, which have that form.
        if (value.text != nullptr)
          name = value.text;
        break;
      case dw::at_specification: {
        const char* specified = find_abstract_instance_name(state, unit, value, depth + 1);
        // A name of the entry itself goes before that of the entry it specifies.
        if (specified != nullptr && name == nullptr)
          name = specified;
        break;
      }
      default:
        break;
    }
  }
  return name;
}

const char* dwarf_line_file_of(dwarf_unit* unit, uint64_t file) {
  if (unit->lines == nullptr)
    return nullptr;
  return dwarf_line_file_name(unit->descriptor, unit->lines, file);
}

// The address in a location expression made of DW_OP_addr alone.
bool dwarf_location_address(dwarf_unit* unit, const dwarf_value& value, uint32_t* address) {
  if (value.block == nullptr || value.block_size == 0 || value.block[0] != dw::op_addr)
    return false;
  // The operation byte plus one address: 5 bytes for a unit with 4-byte addresses, 3 bytes with
  // 2-byte ones.
  if (value.block_size == uint64_t{unit->address_size} + 1) {
    cursor c{value.block + 1, value.block + value.block_size, unit->descriptor};
    *address = static_cast<uint32_t>(c.sized(unit->address_size));
  }
  return true;
}

bool scan_unit_for_symbols(dwarf_state* state, dwarf_unit* unit) {
  ofl_descriptor* d = unit->descriptor;
  // The function entry currently open at each nesting level, or none where another kind of entry
  // is open. It starts with 32 levels and doubles when the nesting goes deeper.
  std::vector<dwarf_function*> enclosing(32, nullptr);
  // The children of the unit's own entry are level 1. A zero number closes the current level, so
  // reaching level 0 means that the unit's list of children is complete.
  uint32_t level = 1;
  cursor c{unit->first_child, unit->end, d};
  while (level > 0 && c.p < c.end) {
    uint64_t number = c.uleb();
    if (c.bad)
      return false;
    if (number == 0) {
      --level;
      continue;
    }
    dwarf_abbrev* abbrev = dwarf_entry_abbrev(unit->abbrevs, number);
    if (abbrev == nullptr)
      return false;
    if (level >= enclosing.size())
      enclosing.resize(enclosing.size() * 2, nullptr);
    dwarf_function* function = nullptr;
    dwarf_variable* variable = nullptr;
    if (abbrev->tag == dw::tag_subprogram || abbrev->tag == dw::tag_entry_point ||
        abbrev->tag == dw::tag_inlined_subroutine) {
      function = static_cast<dwarf_function*>(ofl_pool_alloc_zeroed(d, sizeof(dwarf_function)));
      if (function == nullptr)
        return false;
      function->tag = abbrev->tag;
      function->previous = unit->functions;
      unit->functions = function;
      if (abbrev->tag == dw::tag_inlined_subroutine)
        for (uint32_t i = level; i-- > 0;)
          if (enclosing[i] != nullptr) {
            function->caller = enclosing[i];
            break;
          }
      enclosing[level] = function;
    } else {
      // Other entries clear the slot. A function that was open earlier at this level would
      // otherwise pass for the parent of whatever this entry contains.
      enclosing[level] = nullptr;
      if (abbrev->tag == dw::tag_variable) {
        variable = static_cast<dwarf_variable*>(ofl_pool_alloc_zeroed(d, sizeof(dwarf_variable)));
        if (variable == nullptr)
          return false;
        variable->tag = abbrev->tag;
        // Assumed until an attribute shows that the variable has a fixed place, so a variable
        // without a location is not offered to symbol lookups.
        variable->on_stack = true;
        variable->previous = unit->variables;
        unit->variables = variable;
      }
    }
    uint32_t low = 0, high = 0;
    bool have_ranges = false;
    uint64_t ranges_offset = 0;
    for (uint32_t i = 0; i < abbrev->attribute_count; ++i) {
      dwarf_value value;
      // Entries carry no length of their own. The attributes have to be read even for entries that
      // are not recorded, because the next entry starts behind the last of them.
      if (!dwarf_read_attribute(state, unit, c, abbrev->attributes[i].name, abbrev->attributes[i].form, &value))
        return false;
      if (function != nullptr) {
        switch (value.name) {
          case dw::at_call_file:
            function->call_file = dwarf_line_file_of(unit, value.number);
            break;
          case dw::at_call_line:
            function->call_line = static_cast<uint32_t>(value.number);
            break;
          case dw::at_abstract_origin:
            // The origin describes the function of which this is an instance. The name it gives
            // stands unless a linkage name follows; a plain name fills in just when there is none
            // yet.
            function->name = find_abstract_instance_name(state, unit, value, 0);
            break;
          case dw::at_name:
            if (function->name == nullptr)
              function->name = value.text;
            break;
          case dw::at_mips_linkage_name:
            function->name = value.text;
            break;
          case dw::at_low_pc:
            // Addresses are collected first and entered after the loop, because the attributes may
            // come in any order and a low address means nothing without its end.
            low = static_cast<uint32_t>(value.number);
            break;
          case dw::at_high_pc:
            high = static_cast<uint32_t>(value.number);
            break;
          case dw::at_ranges:
            have_ranges = true;
            ranges_offset = value.number;
            break;
          case dw::at_decl_file:
            function->decl_file = dwarf_line_file_of(unit, value.number);
            break;
          case dw::at_decl_line:
            function->decl_line = static_cast<uint32_t>(value.number);
            break;
          default:
            break;
        }
      } else if (variable != nullptr) {
        switch (value.name) {
          case dw::at_name:
            variable->name = value.text;
            break;
          case dw::at_decl_file:
            variable->decl_file = dwarf_line_file_of(unit, value.number);
            break;
          case dw::at_decl_line:
            variable->decl_line = static_cast<uint32_t>(value.number);
            break;
          case dw::at_external:
            if (value.number != 0)
              variable->on_stack = false;
            break;
          case dw::at_location:
            if (dwarf_location_address(unit, value, &variable->address))
              variable->on_stack = false;
            break;
          default:
            break;
        }
      }
    }
    if (function != nullptr) {
      if (have_ranges)
        dwarf_read_ranges(state, unit, &function->ranges, ranges_offset);
      // high stays 0 when the entry has no end address, as with a mere declaration; no range is
      // added then, and the function cannot match an address.
      if (high != 0)
        dwarf_arange_add(d, &function->ranges, low, high);
    }
    if (abbrev->has_children) {
      ++level;
      if (level >= enclosing.size())
        enclosing.resize(enclosing.size() * 2, nullptr);
      // The new level starts with no open function; the slot may still hold one from an earlier
      // list of children at the same depth.
      enclosing[level] = nullptr;
    }
  }
  return true;
}

bool dwarf_unit_ready(dwarf_state* state, dwarf_unit* unit) {
  if (unit->error)
    return false;
  if (unit->ready)
    return true;
  // The line program comes first because the entries give their files as numbers, which are turned
  // into names through its file list. A unit without a line program is given up, since it could
  // name no source line.
  if (!unit->has_line_program || !dwarf_decode_line_program(state, unit)) {
    unit->error = true;
    return false;
  }
  // A unit without children is still ready: its line table can answer address lookups. If the
  // entries are damaged, however, the whole unit is given up, including its line table.
  if (unit->first_child != nullptr && unit->first_child < unit->end && !scan_unit_for_symbols(state, unit)) {
    unit->error = true;
    return false;
  }
  unit->ready = true;
  return true;
}

// ---------------------------------------------------------------------------
// Units.

// Parses the unit at the read position. Answers false when the header
// cannot be parsed (reading stops for this lookup); *out is none when the
// position held no unit.
bool dwarf_parse_unit(dwarf_state* state, dwarf_unit** out) {
  *out = nullptr;
  ofl_descriptor* d = state->source;
  // Moves on to the next info section when the current one is used up. Each section is parsed
  // within its own bounds, so a unit cannot continue into the section behind it.
  while (state->current_piece < state->piece_count && state->info_position >= state->pieces[state->current_piece].end)
    ++state->current_piece;
  if (state->current_piece >= state->piece_count)
    return false;
  const dwarf_info_piece& piece = state->pieces[state->current_piece];
  const uint8_t* start = state->info_position;
  cursor c{start, piece.end, d};
  uint64_t length = c.u32();
  uint32_t offset_size = 4;
  // Two ways of announcing 8-byte offsets are known: 0xffffffff followed by an 8-byte length, and
  // a zero word followed by a 4-byte length.
  if (length == 0xffffffff) {
    length = c.u64();
    offset_size = 8;
  } else if (length == 0) {
    length = c.u32();
    offset_size = 8;
  }
  if (c.bad)
    return false;
  // Still zero after the second read, so there is no unit here, as in zero padding between units.
  // The position moves behind the words just read, and the caller goes on with its loop.
  if (length == 0) {
    state->info_position = c.p;
    return true;
  }
  if (!c.need(length)) {
    dwarf_error("Dwarf Error: unit length (%lu) runs past the end of the .debug_info section.",
                static_cast<unsigned long>(length));
    return false;
  }
  const uint8_t* end = c.p + length;
  c.end = end;
  uint32_t version = c.u16();
  uint64_t abbrev_offset = c.sized(offset_size);
  uint32_t address_size = c.u8();
  // The read position has not been moved yet. The caller reacts to false by ending the reading for
  // good.
  if (c.bad)
    return false;
  // A unit this reader cannot read is passed over: its length is known, and
  // the units after it (of other compilers, say) may still answer.
  state->info_position = end;
  if (version != 2 && version != 3) {
    dwarf_error("Dwarf Error: found dwarf version '%u', this reader only handles version 2 and 3 information.",
                version);
    return true;
  }
  if (address_size >= 5) {
    dwarf_error("Dwarf Error: found address size '%u', this reader can not handle sizes greater than '%u'.",
                address_size, 4u);
    return true;
  }
  if (address_size != 2 && address_size != 4) {
    dwarf_error("Dwarf Error: found address size '%u', this reader can only handle address sizes '2', '4' and '8'.",
                address_size);
    return true;
  }
  // No table means that no entry of this unit can be read. Answering true with no unit lets the
  // caller continue with the next one.
  dwarf_abbrev_table* abbrevs = dwarf_read_abbrevs(state, d, abbrev_offset);
  if (abbrevs == nullptr)
    return true;
  uint64_t number = c.uleb();
  if (c.bad || number == 0) {
    dwarf_error("Dwarf Error: Bad abbrev number: %u.", static_cast<unsigned>(number));
    return true;
  }
  dwarf_abbrev* abbrev = dwarf_entry_abbrev(abbrevs, number);
  if (abbrev == nullptr)
    return true;
  auto* unit = static_cast<dwarf_unit*>(ofl_pool_alloc_zeroed(d, sizeof(dwarf_unit)));
  if (unit == nullptr)
    return false;
  unit->descriptor = d;
  unit->version = version;
  unit->address_size = address_size;
  unit->sign_extend = ofl_addresses_sign_extend(d) > 0;
  unit->offset_size = offset_size;
  unit->abbrevs = abbrevs;
  unit->end = end;
  unit->start = start;
  unit->section_start = piece.start;
  uint32_t low = 0, high = 0;
  bool have_ranges = false;
  uint64_t ranges_offset = 0;
  for (uint32_t i = 0; i < abbrev->attribute_count; ++i) {
    dwarf_value value;
    if (!dwarf_read_attribute(state, unit, c, abbrev->attributes[i].name, abbrev->attributes[i].form, &value)) {
      // The unit is linked into the list all the same, but lookups pass over it.
      unit->error = true;
      break;
    }
    switch (value.name) {
      case dw::at_name:
        unit->name = value.text;
        break;
      case dw::at_stmt_list:
        unit->line_offset = value.number;
        unit->has_line_program = true;
        break;
      case dw::at_low_pc:
        low = static_cast<uint32_t>(value.number);
        // Needed as the base of the unit's range list. It may follow the ranges attribute in the
        // entry, which is why the list is read after the loop.
        unit->base_address = low;
        break;
      case dw::at_high_pc:
        high = static_cast<uint32_t>(value.number);
        break;
      case dw::at_ranges:
        have_ranges = true;
        ranges_offset = value.number;
        break;
      case dw::at_comp_dir: {
        const char* dir = value.text;
        // "host.:/path" names the path on that host.
        if (dir != nullptr) {
          const char* colon = std::strchr(dir, ':');
          // "host.:/src" becomes "/src". The dot before the colon and the slash behind it are both
          // required, so a colon elsewhere in a directory name does no harm.
          if (colon != nullptr && colon != dir && colon[-1] == '.' && colon[1] == '/')
            dir = colon + 1;
        }
        unit->comp_dir = dir;
        break;
      }
      default:
        break;
    }
  }
  if (!unit->error) {
    if (have_ranges)
      dwarf_read_ranges(state, unit, &unit->ranges, ranges_offset);
    if (high != 0)
      dwarf_arange_add(d, &unit->ranges, low, high);
    // The cursor now stands behind the last attribute of the unit's entry, which is where its
    // first child begins.
    unit->first_child = c.p;
  }
  unit->next = state->units;
  if (state->units != nullptr)
    state->units->previous = unit;
  state->units = unit;
  if (state->oldest == nullptr)
    state->oldest = unit;
  *out = unit;
  return true;
}

// Keeps `f` as `best` when its range that holds the address is tighter.
void keep_tighter(dwarf_function* f, uint32_t address, dwarf_function*& best, uint32_t& best_size) {
  for (const dwarf_range* r = &f->ranges; r != nullptr; r = r->next) {
    if (!(r->low <= address && address < r->high))
      continue;
    // Inlined code lies within the range of the function around it, so the smaller range is the
    // more precise answer. With 0x100..0x200 for a function and 0x140..0x150 for a call inlined in
    // it, address 0x148 picks the inlined one. Of two equal sizes the first one offered stays.
    uint32_t size = r->high - r->low;
    if (best == nullptr || size < best_size) {
      best = f;
      best_size = size;
    }
  }
}

// Nearest line inside one unit.
bool dwarf_unit_address_line(dwarf_state* state, dwarf_unit* unit, uint32_t address, const char** file,
                             const char** function, uint32_t* line) {
  if (!dwarf_unit_ready(state, unit))
    return false;
  dwarf_function* best = nullptr;
  uint32_t best_size = 0;
  for (dwarf_function* f = unit->functions; f != nullptr; f = f->previous) keep_tighter(f, address, best, best_size);
  if (best != nullptr) {
    *function = best->name;
    // Remembered for dwarf2_find_inlined_caller. An ordinary function leaves it as none, since it
    // has no call site to report.
    if (best->tag == dw::tag_inlined_subroutine)
      state->inliner = best;
  }
  bool found_line = false;
  dwarf_line_table* table = unit->lines;
  if (table != nullptr && table->sequence_count != 0) {
    dwarf_sequence* first = table->sequences;
    dwarf_sequence* last = first + table->sequence_count;
    dwarf_sequence* s =
        std::upper_bound(first, last, address, [](uint32_t a, const dwarf_sequence& q) { return a < q.low; });
    if (s != first) {
      --s;
      if (s->low <= address && address < s->high) {
        dwarf_line_row* rows_end = s->rows + s->row_count;
        // The same search among the rows gives the last row at or below the address. With rows at
        // 0x10 and 0x18, address 0x14 is answered by the row at 0x10.
        dwarf_line_row* r = std::upper_bound(s->rows, rows_end, address,
                                             [](uint32_t a, const dwarf_line_row& q) { return a < q.address; });
        if (r != s->rows) {
          --r;
          // The last row has no successor to bound it, and an end row describes no instruction, so
          // neither can give a line.
          if (r != rows_end - 1 && !r->end_of_sequence) {
            *file = r->file;
            *line = r->line;
            found_line = true;
          }
        }
      }
    }
  }
  // A function alone is an answer too; file and line then keep the empty values that the caller
  // set before the search.
  return found_line || best != nullptr;
}

// For a symbol lookup, a function's recorded section must also be none or
// the symbol's.
void consider_function(dwarf_function* f, const section_record* section, uint32_t address, dwarf_function*& best,
                       uint32_t& best_size) {
  if (f->section == nullptr || f->section == section)
    keep_tighter(f, address, best, best_size);
}

// Whether a variable is the one a symbol at the address names.
bool variable_at(const dwarf_variable* v, const section_record* section, uint32_t address) {
  return v->address == address && (v->section == nullptr || v->section == section);
}

// The answer of a function or variable found for a symbol, which records
// the symbol's section.
template <class Entry>
bool answer_with(Entry* entry, section_record* section, const char** file, uint32_t* line) {
  if (entry == nullptr)
    return false;
  // Binds the entry to the section. Later lookups of a symbol in another section no longer accept
  // it, even at an equal address.
  entry->section = section;
  *file = entry->decl_file;
  *line = entry->decl_line;
  return true;
}

bool dwarf_unit_symbol_line(dwarf_state* state, dwarf_unit* unit, symbol_record* symbol, uint32_t address,
                            const char** file, uint32_t* line) {
  if (!dwarf_unit_ready(state, unit))
    return false;
  section_record* section = symbol->home_section;
  const char* name = symbol->symbol_name;
  if (name == nullptr)
    return false;
  // Functions are matched by name and by a range holding the address, variables by name and their
  // exact address. A symbol that is not marked as a function is treated as a variable.
  if (symbol->attributes & sym_function) {
    dwarf_function* best = nullptr;
    uint32_t best_size = 0;
    for (dwarf_function* f = unit->functions; f != nullptr; f = f->previous)
      if (f->name != nullptr && std::strcmp(f->name, name) == 0)
        consider_function(f, section, address, best, best_size);
    return answer_with(best, section, file, line);
  }
  for (dwarf_variable* v = unit->variables; v != nullptr; v = v->previous) {
    if (v->on_stack || v->decl_file == nullptr || v->name == nullptr || !variable_at(v, section, address))
      continue;
    if (std::strcmp(v->name, name) == 0)
      return answer_with(v, section, file, line);
  }
  return false;
}

// Enters every parsed unit not entered yet, oldest first (reading the
// entries of those not read yet); false when the hashes cannot grow.
bool dwarf_hash_new_units(dwarf_state* state) {
  // Goes to the oldest unit by `next` and then comes back towards the newest by `previous`, so
  // names are entered in the order the units were read.
  dwarf_unit* unit = state->units;
  while (unit != nullptr && unit->next != nullptr) unit = unit->next;
  try {
    for (; unit != nullptr; unit = unit->previous) {
      // A unit that cannot be made ready is not marked, so it is met again at the next lookup; its
      // error flag makes that quick.
      if (unit->hashed || !dwarf_unit_ready(state, unit))
        continue;
      std::vector<dwarf_function*> functions;
      for (dwarf_function* f = unit->functions; f != nullptr; f = f->previous)
        if (f->name != nullptr)
          functions.push_back(f);
      // The unit's list runs from the newest function to the oldest; gathering it and going
      // backwards restores the order of reading. Variables are treated the same way below.
      for (auto f = functions.rbegin(); f != functions.rend(); ++f) state->hashes->functions[(*f)->name].push_back(*f);
      std::vector<dwarf_variable*> variables;
      for (dwarf_variable* v = unit->variables; v != nullptr; v = v->previous)
        if (!v->on_stack && v->decl_file != nullptr && v->name != nullptr)
          variables.push_back(v);
      for (auto v = variables.rbegin(); v != variables.rend(); ++v) state->hashes->variables[(*v)->name].push_back(*v);
      // Marked after both kinds are in. If memory runs out before that, the caller throws the
      // hashes away as a whole, so half-entered units are not used.
      unit->hashed = true;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// A symbol lookup through the name hashes, with the unit search's rules:
// the function of that name whose range holding the address is the
// tightest, or the variable of that name at the address; its recorded
// section none or the symbol's.
bool dwarf_hash_symbol_line(dwarf_state* state, symbol_record* symbol, uint32_t address, const char** file,
                            uint32_t* line) {
  section_record* section = symbol->home_section;
  if (symbol->symbol_name == nullptr)
    return false;
  std::string_view name = symbol->symbol_name;
  if (symbol->attributes & sym_function) {
    auto found = state->hashes->functions.find(name);
    if (found == state->hashes->functions.end())
      return false;
    dwarf_function* best = nullptr;
    uint32_t best_size = 0;
    for (dwarf_function* f : found->second) consider_function(f, section, address, best, best_size);
    return answer_with(best, section, file, line);
  }
  auto found = state->hashes->variables.find(name);
  if (found == state->hashes->variables.end())
    return false;
  for (dwarf_variable* v : found->second)
    if (variable_at(v, section, address))
      return answer_with(v, section, file, line);
  return false;
}

// Info sections placed one after the other from 0 (a compressed one is not).
bool placed_as_info(const char* name) {
  return name != nullptr && (std::strcmp(name, ".debug_info") == 0 || std::strncmp(name, ".gnu.linkonce.wi.", 17) == 0);
}

// The sections of a relocatable file all start at 0, so two functions of
// two code sections could share an address: for the time of a lookup each
// loaded section (and each info section) gets an address of its own, one
// after the other, the same every time.
bool place_sections(ofl_descriptor* descriptor, dwarf_state* state) {
  // Such a file has been linked and its sections have their real addresses, so nothing is placed
  // and placed_count stays 0.
  if ((descriptor->file_flags & (file_executable | file_dynamic)) != 0)
    return true;
  auto qualifies = [](const section_record* s) {
    uint32_t size = s->initial_size != 0 ? s->initial_size : s->byte_size;
    // Sections that already have an address are left alone. This is also what allows
    // unplace_sections to write 0 back without remembering the old value.
    return s->run_address == 0 && size != 0 && (placed_as_info(s->section_name) || (s->attributes & sec_load));
  };
  if (!state->placing_done) {
    uint32_t count = 0;
    // Counts first so that the list can be allocated in one piece. Addresses are written after
    // both passes, so the test gives the same answer in the second one.
    for (section_record* s = descriptor->first_section; s != nullptr; s = s->next_section)
      if (qualifies(s))
        ++count;
    if (count != 0) {
      state->placed = static_cast<dwarf_placed_section*>(
          ofl_pool_alloc_array_zeroed(descriptor, count, sizeof(dwarf_placed_section)));
      if (state->placed == nullptr)
        return false;
    }
    uint32_t info_end = 0, loaded_end = 0, i = 0;
    for (section_record* s = descriptor->first_section; s != nullptr && i < count; s = s->next_section) {
      if (!qualifies(s))
        continue;
      uint32_t size = s->initial_size != 0 ? s->initial_size : s->byte_size;
      uint32_t address;
      if (placed_as_info(s->section_name)) {
        // No alignment: an info section's address is where its bytes
        // start in the buffer of all info sections.
        address = info_end;
        info_end += size;
      } else {
        uint32_t align = s->align_log2 < 32 ? uint32_t{1} << s->align_log2 : 0;
        // Rounds up to a multiple of the alignment: with loaded_end at 0x13 and an alignment of 4,
        // the section starts at 0x14. An exponent of 32 or more cannot be expressed in 32 bits and
        // counts as no alignment.
        address = align > 1 ? (loaded_end + align - 1) & ~(align - 1) : loaded_end;
        loaded_end = address + size;
      }
      state->placed[i++] = {s, address};
    }
    state->placed_count = i;
    state->placing_done = true;
  }
  // Done for each lookup, while the layout above is computed once. Addresses read from the
  // sections under one layout stay valid for later lookups because the layout does not change.
  for (uint32_t i = 0; i < state->placed_count; ++i) state->placed[i].section->run_address = state->placed[i].address;
  return true;
}

void unplace_sections(dwarf_state* state) {
  for (uint32_t i = 0; i < state->placed_count; ++i) state->placed[i].section->run_address = 0;
}

bool find_line_placed(ofl_descriptor* descriptor, dwarf_state* state, section_record* section, symbol_record** symbols,
                      symbol_record* symbol, uint32_t offset, const char** file, const char** function, uint32_t* line);

// The worker of both lookups.
bool find_line(ofl_descriptor* descriptor, section_record* section, symbol_record** symbols, symbol_record* symbol,
               uint32_t offset, const char** file, const char** function, uint32_t* line, void** slot) {
  // An address lookup passes a section and a symbol lookup passes a symbol. Exactly one of them
  // must be given, as the worker tells the two kinds apart by it.
  if ((section == nullptr) == (symbol == nullptr))
    OFL_INTERNAL_ERROR();
  auto* state = static_cast<dwarf_state*>(*slot);
  if (state == nullptr) {
    state = static_cast<dwarf_state*>(ofl_pool_alloc_zeroed(descriptor, sizeof(dwarf_state)));
    if (state == nullptr)
      return false;
    *slot = state;
  }
  // On failure no address has been written yet, so there is nothing to undo.
  if (!place_sections(descriptor, state))
    return false;
  bool found = find_line_placed(descriptor, state, section, symbols, symbol, offset, file, function, line);
  // The search has many exits; keeping it in a function of its own makes every one of them come
  // through here, and the descriptor gets its section addresses back.
  unplace_sections(state);
  return found;
}

bool find_line_placed(ofl_descriptor* descriptor, dwarf_state* state, section_record* section, symbol_record** symbols,
                      symbol_record* symbol, uint32_t offset, const char** file, const char** function,
                      uint32_t* line) {
  section_record* home = symbol != nullptr ? symbol->home_section : section;
  if (home == nullptr)
    return false;
  uint32_t address = symbol != nullptr ? symbol->offset_value : offset;
  // A section assigned to an output section has its address there: the output section's address
  // plus its place within it. Otherwise its own address counts, which for a relocatable file is
  // the one just placed.
  if (home->output_target != nullptr)
    address += home->output_target->run_address + home->output_place;
  else
    address += home->run_address;
  *file = nullptr;
  if (function != nullptr)
    *function = nullptr;
  *line = 0;

  if (!state->loaded) {
    // Set before anything is tried. If there is no debugging information, later lookups fail at
    // the test of `info` below without searching the disk again.
    state->loaded = true;
    state->source = descriptor;
    state->symbols = symbols;
    // Without info sections, the separate debug file that the debug link
    // names answers instead (read as it stands: it is no relocatable object).
    if (!has_info_section(descriptor)) {
      state->debug_file = open_debug_file(descriptor);
      if (state->debug_file == nullptr)
        return false;
      state->source = state->debug_file;
      // The symbols belong to the original file and would not fit the sections of the debug file.
      state->symbols = nullptr;
    }
    dwarf_load_info(state);
  }
  if (state->info == nullptr)
    return false;
  // Forget the previous answer, so that a caller asking for inlined callers after a failed lookup
  // does not get those of an earlier address.
  state->inliner = nullptr;

  auto try_unit = [&](dwarf_unit* unit) {
    if (symbol != nullptr)
      return dwarf_unit_symbol_line(state, unit, symbol, address, file, line);
    return dwarf_unit_address_line(state, unit, address, file, function, line);
  };
  if (symbol != nullptr && state->hashes_state == hash_state::off && state->symbol_lookups++ >= info_hash_trigger) {
    // Many symbol lookups: from now on they go through name hashes instead
    // of a search of every unit's lists.
    state->hashes = new (std::nothrow) dwarf_name_hashes;
    state->hashes_state = state->hashes != nullptr ? hash_state::on : hash_state::disabled;
  }
  if (symbol != nullptr && state->hashes_state == hash_state::on) {
    if (!dwarf_hash_new_units(state)) {
      delete state->hashes;
      state->hashes = nullptr;
      state->hashes_state = hash_state::disabled;
    } else if (dwarf_hash_symbol_line(state, symbol, address, file, line)) {
      return true;
    }
  }
  // Unit ranges describe code. They can rule out a unit for an address or a function, but not for
  // a variable, whose address lies in data.
  bool wants_range = symbol == nullptr || (symbol->attributes & sym_function) != 0;
  for (dwarf_unit* unit = state->units; unit != nullptr; unit = unit->next) {
    if (unit->error)
      continue;
    if (wants_range && !range_holds(&unit->ranges, address))
      continue;
    if (try_unit(unit))
      return true;
  }
  while (state->info_position < state->info_end) {
    dwarf_unit* unit = nullptr;
    if (!dwarf_parse_unit(state, &unit)) {
      // Nothing after a damaged unit header can be found.
      state->info_position = state->info_end;
      break;
    }
    if (unit == nullptr || unit->error)
      continue;
    // A unit that states no addresses cannot be ruled out and is tried. Decoding its line program
    // then adds ranges, which help to select it in later lookups.
    bool empty = unit->ranges.high == 0 && unit->ranges.next == nullptr;
    if (empty || !wants_range || range_holds(&unit->ranges, address))
      if (try_unit(unit))
        return true;
  }
  return false;
}

}  // namespace

bool dwarf2_find_nearest_source_line(ofl_descriptor* descriptor, section_record* section, symbol_record** symbols,
                                     uint32_t offset, const char** out_file, const char** out_function,
                                     uint32_t* out_line, uint32_t address_size, void** state_slot) {
  // The size is only checked here; the reading itself uses the address size in each unit header.
  if (address_size == 0)
    address_size = 4;
  OFL_ASSERT(address_size == 4 || address_size == 8);
  return find_line(descriptor, section, symbols, nullptr, offset, out_file, out_function, out_line, state_slot);
}

bool dwarf2_find_symbol_line(ofl_descriptor* descriptor, symbol_record** symbols, symbol_record* symbol,
                             const char** out_file, uint32_t* out_line, uint32_t address_size, void** state_slot) {
  if (address_size == 0)
    address_size = 4;
  OFL_ASSERT(address_size == 4 || address_size == 8);
  // A symbol lookup already knows its name, so no place for a function name is passed; the worker
  // tests for that before clearing it.
  return find_line(descriptor, nullptr, symbols, symbol, 0, out_file, nullptr, out_line, state_slot);
}

bool dwarf2_find_inlined_caller(ofl_descriptor*, const char** out_file, const char** out_function, uint32_t* out_line,
                                void** state_slot) {
  auto* state = static_cast<dwarf_state*>(*state_slot);
  // Valid after an address lookup that ended in an inlined function. A function that was not
  // inlined has no caller recorded and ends the climb.
  if (state == nullptr || state->inliner == nullptr || state->inliner->caller == nullptr)
    return false;
  dwarf_function* inliner = state->inliner;
  *out_file = inliner->call_file;
  *out_function = inliner->caller->name;
  *out_line = inliner->call_line;
  // One step outwards per call. If a is inlined in b and b in main, the first call answers b with
  // the line where a was called, the second answers main with the line where b was called, and the
  // third answers false.
  state->inliner = inliner->caller;
  return true;
}

void dwarf2_release_state(void** state_slot) {
  auto* state = static_cast<dwarf_state*>(*state_slot);
  if (state == nullptr)
    return;
  // Tables, units and line tables lie in the pool of the file that was read, but parts of them are
  // host memory. Those parts must be freed while the lists can still be walked, so closing the
  // separate debug file comes last.
  for (dwarf_abbrev_table* t = state->abbrev_tables; t != nullptr; t = t->next) dwarf_free_abbrev_table(t);
  for (dwarf_unit* unit = state->units; unit != nullptr; unit = unit->next)
    if (unit->lines != nullptr)
      dwarf_free_line_arrays(unit->lines);
  std::free(state->info);
  std::free(state->pieces);
  for (dwarf_debug_buffer* b : {&state->abbrev, &state->line, &state->str, &state->ranges}) {
    // Section buffers belong to the state once they are read. Names handed out by earlier lookups
    // may point into them and must not be used after this.
    std::free(b->bytes);
    *b = dwarf_debug_buffer{};
  }
  delete state->hashes;
  state->hashes = nullptr;
  // What was read from a separate debug file lives in its pool.
  if (state->debug_file != nullptr)
    ofl_close_file(state->debug_file);
  *state_slot = nullptr;
}
