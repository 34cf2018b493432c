// The DWARF 1 line reader: compilation units and functions from ".debug",
// line rows from ".line", read lazily and kept per descriptor. Every entry
// and row is read inside its section; sibling references must lead forward,
// so a chain of them always ends.
#include "ofl/elf/dwarf1.h"

#include <cstdlib>
#include <cstring>

#include "ofl/compress.h"
#include "ofl/elf/elf.h"

namespace {

constexpr uint32_t tag_padding = 0, tag_compile_unit = 0x11;
constexpr uint32_t at_sibling = 0x0012, at_low_pc = 0x0111, at_high_pc = 0x0121, at_stmt_list = 0x0106,
                   at_name = 0x0038;

struct dwarf1_line {
  uint32_t address;
  uint32_t line;
};

struct dwarf1_function {
  dwarf1_function* next;
  const char* name;
  uint32_t low;
  uint32_t high;
};

struct dwarf1_unit {
  dwarf1_unit* next;
  const char* name;
  uint32_t low;
  uint32_t high;
  bool has_line_table;
  uint32_t line_offset;
  const uint8_t* first_child;  // none without children
  bool lines_read;
  uint32_t line_count;
  dwarf1_line* lines;
  bool functions_read;
  dwarf1_function* functions;
};

struct dwarf1_state {
  ofl_descriptor* descriptor;
  symbol_record** symbols;
  dwarf1_unit* units;
  uint8_t* debug;  // pool copies
  const uint8_t* debug_end;
  bool line_tried;
  uint8_t* line;
  const uint8_t* line_end;
  const uint8_t* next_entry;
  bool unreadable;
};

struct dwarf1_entry {
  uint32_t length;
  uint32_t tag;
  bool has_sibling;
  uint32_t sibling;
  uint32_t low;
  uint32_t high;
  bool has_line_table;
  uint32_t line_offset;
  const char* name;
};

bool read_section_into_pool(ofl_descriptor* descriptor, const char* name, symbol_record** symbols, uint8_t** out,
                            const uint8_t** out_end) {
  section_record* s = ofl_section_by_name(descriptor, name);
  uint32_t size = 0;
  if (s == nullptr || !ofl_read_debug_section_pooled(descriptor, s, symbols, out, &size))
    return false;
  *out_end = *out + size;
  return true;
}

bool dwarf1_parse_entry(ofl_descriptor* descriptor, dwarf1_entry* entry, const uint8_t* position,
                        const uint8_t* section_end) {
  *entry = dwarf1_entry{};
  const target_vector* v = descriptor->target;
  if (position >= section_end || section_end - position < 4)
    return false;
  entry->length = v->data_read_u32(position);
  // An entry must end before the end of the section.
  if (entry->length == 0 || entry->length >= static_cast<uint64_t>(section_end - position))
    return false;
  if (entry->length < 6) {
    entry->tag = tag_padding;
    return true;
  }
  const uint8_t* end = position + entry->length;
  entry->tag = v->data_read_u16(position + 4);
  const uint8_t* p = position + 6;
  while (end - p >= 2) {
    uint32_t name = v->data_read_u16(p);
    p += 2;
    size_t room = static_cast<size_t>(end - p);
    switch (name & 0xf) {
      case 1:
      case 2:
      case 6: {
        if (room < 4)
          return true;
        uint32_t value = v->data_read_u32(p);
        p += 4;
        if (name == at_sibling) {
          entry->has_sibling = true;
          entry->sibling = value;
        } else if (name == at_low_pc) {
          entry->low = value;
        } else if (name == at_high_pc) {
          entry->high = value;
        } else if (name == at_stmt_list) {
          entry->has_line_table = true;
          entry->line_offset = value;
        }
        break;
      }
      case 3: {
        if (room < 2 || room - 2 < v->data_read_u16(p))
          return true;
        p += 2 + v->data_read_u16(p);
        break;
      }
      case 4: {
        if (room < 4 || room - 4 < v->data_read_u32(p))
          return true;
        p += 4 + v->data_read_u32(p);
        break;
      }
      case 5:
        if (room < 2)
          return true;
        p += 2;
        break;
      case 7:
        if (room < 8)
          return true;
        p += 8;
        break;
      case 8: {
        const void* nul = std::memchr(p, 0, room);
        if (nul == nullptr)
          return true;  // a text must end inside its entry
        if (name == at_name)
          entry->name = reinterpret_cast<const char*>(p);
        p = static_cast<const uint8_t*>(nul) + 1;
        break;
      }
      default:
        break;
    }
  }
  return true;
}

bool is_function_tag(uint32_t tag) { return tag == 0x14 || tag == 0x06 || tag == 0x1d || tag == 0x03; }

bool read_line_table(dwarf1_state* state, dwarf1_unit* unit) {
  ofl_descriptor* d = state->descriptor;
  if (!state->line_tried) {
    state->line_tried = true;
    if (!read_section_into_pool(d, ".line", state->symbols, &state->line, &state->line_end))
      state->line = nullptr;
  }
  if (state->line == nullptr)
    return false;
  uint64_t size = static_cast<uint64_t>(state->line_end - state->line);
  if (unit->line_offset >= size || size - unit->line_offset < 8)
    return true;  // no rows
  const uint8_t* p = state->line + unit->line_offset;
  uint32_t length = d->target->data_read_u32(p);
  uint32_t base = d->target->data_read_u32(p + 4);
  uint64_t rows = length < 8 ? 0 : (length - 8) / 10;
  uint64_t room = (size - unit->line_offset - 8) / 10;
  if (rows > room)
    rows = room;
  if (rows == 0)
    return true;
  unit->lines = static_cast<dwarf1_line*>(ofl_pool_alloc_array(d, rows, sizeof(dwarf1_line)));
  if (unit->lines == nullptr)
    return false;
  p += 8;
  for (uint64_t i = 0; i < rows; ++i, p += 10)
    unit->lines[i] = {base + d->target->data_read_u32(p + 6), d->target->data_read_u32(p)};
  unit->line_count = static_cast<uint32_t>(rows);
  return true;
}

// The next entry at the same level: the sibling when it lies ahead, else
// none (a sibling that points back would go round for ever).
const uint8_t* sibling_of(const dwarf1_state* state, const uint8_t* position, const dwarf1_entry& entry) {
  if (!entry.has_sibling)
    return nullptr;
  const uint8_t* next = state->debug + entry.sibling;
  if (entry.sibling >= static_cast<uint64_t>(state->debug_end - state->debug) || next <= position)
    return nullptr;
  return next;
}

bool read_functions(dwarf1_state* state, dwarf1_unit* unit) {
  ofl_descriptor* d = state->descriptor;
  const uint8_t* p = unit->first_child;
  while (p != nullptr && p < state->debug_end) {
    dwarf1_entry entry;
    if (!dwarf1_parse_entry(d, &entry, p, state->debug_end))
      return false;
    if (is_function_tag(entry.tag)) {
      auto* f = static_cast<dwarf1_function*>(ofl_pool_alloc_zeroed(d, sizeof(dwarf1_function)));
      if (f == nullptr)
        return false;
      *f = {unit->functions, entry.name, entry.low, entry.high};
      unit->functions = f;
    }
    p = sibling_of(state, p, entry);
  }
  return true;
}

bool dwarf1_read_lines(dwarf1_state* state, dwarf1_unit* unit, uint32_t address, const char** out_file,
                       const char** out_function, uint32_t* out_line) {
  if (!(unit->low <= address && address < unit->high) || !unit->has_line_table)
    return false;
  if (!unit->lines_read) {
    if (!read_line_table(state, unit))
      return false;
    unit->lines_read = true;
  }
  if (!unit->functions_read && unit->first_child != nullptr) {
    if (!read_functions(state, unit))
      return false;
    unit->functions_read = true;
  }
  bool row_matched = false;
  for (uint32_t i = 0; i + 1 < unit->line_count; ++i) {
    if (unit->lines[i].address <= address && address < unit->lines[i + 1].address) {
      *out_file = unit->name;
      *out_line = unit->lines[i].line;
      row_matched = true;
      break;
    }
  }
  for (dwarf1_function* f = unit->functions; f != nullptr; f = f->next) {
    if (f->low <= address && address < f->high) {
      *out_function = f->name;
      return true;
    }
  }
  return row_matched;
}

}  // namespace

bool dwarf1_locate_line(ofl_descriptor* descriptor, section_record* section, symbol_record** symbols, uint32_t offset,
                        const char** out_file, const char** out_function, uint32_t* out_line) {
  *out_file = nullptr;
  *out_function = nullptr;
  *out_line = 0;
  if (!elf_is_elf_descriptor(descriptor) || descriptor->private_data == nullptr)
    return false;
  auto* state = static_cast<dwarf1_state*>(elf_data(descriptor)->dwarf1_state);
  if (state == nullptr) {
    state = static_cast<dwarf1_state*>(ofl_pool_alloc_zeroed(descriptor, sizeof(dwarf1_state)));
    if (state == nullptr)
      return false;
    elf_data(descriptor)->dwarf1_state = state;
    state->descriptor = descriptor;
    state->symbols = symbols;
    if (!read_section_into_pool(descriptor, ".debug", symbols, &state->debug, &state->debug_end)) {
      state->unreadable = true;
      return false;
    }
    state->next_entry = state->debug;
  }
  if (state->unreadable)
    return false;
  uint32_t address = section->run_address + offset;

  for (dwarf1_unit* unit = state->units; unit != nullptr; unit = unit->next)
    if (unit->low <= address && address < unit->high)
      return dwarf1_read_lines(state, unit, address, out_file, out_function, out_line);

  while (state->next_entry < state->debug_end) {
    const uint8_t* position = state->next_entry;
    dwarf1_entry entry;
    if (!dwarf1_parse_entry(descriptor, &entry, position, state->debug_end))
      return false;
    const uint8_t* after = position + entry.length;
    const uint8_t* sibling = sibling_of(state, position, entry);
    // A sibling at or past the end ends the search; one that points back is
    // passed over.
    bool sibling_past_end = entry.has_sibling &&
                            entry.sibling >= static_cast<uint64_t>(state->debug_end - state->debug);
    state->next_entry = sibling_past_end ? state->debug_end : sibling != nullptr ? sibling : after;
    if (entry.tag != tag_compile_unit)
      continue;
    auto* unit = static_cast<dwarf1_unit*>(ofl_pool_alloc_zeroed(descriptor, sizeof(dwarf1_unit)));
    if (unit == nullptr)
      return false;
    unit->name = entry.name;
    unit->low = entry.low;
    unit->high = entry.high;
    unit->has_line_table = entry.has_line_table;
    unit->line_offset = entry.line_offset;
    if (sibling != nullptr && after < state->debug_end && sibling != after)
      unit->first_child = after;
    unit->next = state->units;
    state->units = unit;
    if (unit->low <= address && address < unit->high)
      return dwarf1_read_lines(state, unit, address, out_file, out_function, out_line);
  }
  return false;
}
