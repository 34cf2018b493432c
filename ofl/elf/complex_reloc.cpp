// Relocation expressions (symbols of type 8 and 9) and self-describing
// relocation fields.
#include "ofl/elf/complex_reloc.h"

#include <cstring>
#include <string>
#include <string_view>

#include "ofl/elf/final_link.h"
#include "ofl/errors.h"
#include "ofl/link.h"

namespace {

// Evaluates prefix-form expressions over section and symbol addresses in 32-bit arithmetic, and
// stores a value in a bit field laid out by a relocation's addend. elf_complex_eval sets up an
// evaluator whose eval reads one character, then recurses for operands, with a single cursor
// moving forward through the text. Names go to the two resolvers, which turn input sections into
// output addresses, so output placement has to be settled first. elf_complex_reloc_apply is
// separate from this path: it takes a finished value, reads the word in chunks, merges the field
// and writes the word back.
void report(const char* format, auto... args) { ofl_current_error_reporter()(ofl_msg(format), args...); }

// Lets the malformed-text paths set the error and return false in one statement.
bool refuse() {
  ofl_set_error(fault_not_allowed);
  return false;
}

// State shared by one evaluation. Each method takes the cursor by address and leaves it just after
// what it consumed; end bounds each read, since the text is not assumed to be null-terminated
// there.
struct evaluator {
  ofl_descriptor* input;
  elf_final_link_state* state;
  uint32_t dot;
  elf_internal_symbol* locals;
  uint32_t local_count;
  bool is_signed;
  const char* end;

  // A decimal or hexadecimal number at p; p moves past its digits.
  static bool digits(const char** p, const char* end, int base, uint64_t* out) {
    uint64_t v = 0;
    const char* q = *p;
    for (; q < end; ++q) {
      int d;
      char c = *q;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (base == 16 && c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (base == 16 && c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        break;
      v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
      // Dropping the high bits loses nothing, because multiplying and adding carry only upwards
      // and callers of the hexadecimal form keep 32 bits.
      if (v > 0xffffffffull * 16)  // keeps the product in range; only the low 32 bits count
        v &= 0xffffffffull;
    }
    *out = v;
    bool any = q != *p;
    *p = q;
    // False means no digit was found; the output is then 0 and the cursor has not moved.
    return any;
  }

  // Reads a counted name: in S5:.text the length is 5, one separator is stepped over, and the next
  // five characters are the name. The count lets a name contain operator characters. A capital S
  // tries sections before symbols, a small s the reverse.
  bool name_value(const char** p, bool section_first, uint32_t* value) {
    const char* q = *p + 1;
    uint64_t length = 0;
    digits(&q, end, 10, &length);
    ++q;  // the separator after the length
    // The step over the separator can carry q one past end, so q > end must be tested first;
    // otherwise the subtraction would go negative and turn into a huge unsigned room.
    if (q > end || length + 1 > complex_text_limit || length > static_cast<uint64_t>(end - q))
      return refuse();
    // The resolvers compare with strcmp, so they need a null-terminated copy.
    std::string name(q, static_cast<size_t>(length));
    *p = q + length;
    section_record* first_output = state != nullptr && state->output != nullptr ? state->output->first_section
                                                                                : nullptr;
    bool found = section_first ? elf_complex_resolve_section(name.c_str(), first_output, value) ||
                                     elf_complex_resolve_symbol(name.c_str(), input, state, value, locals, local_count)
                               : elf_complex_resolve_symbol(name.c_str(), input, state, value, locals, local_count) ||
                                     elf_complex_resolve_section(name.c_str(), first_output, value);
    if (!found) {
      report(section_first ? "undefined section reference in complex symbol: %s"
                           : "undefined symbol reference in complex symbol: %s",
             name.c_str());
      return false;
    }
    return true;
  }

  bool eval(uint32_t* value, const char** p, uint32_t depth) {
    // The outermost call has depth 0, so 256 nested operators pass and the next level is refused.
    // The non-empty test comes first because the code below reads **p.
    if (*p >= end || static_cast<uint64_t>(end - *p) > complex_text_limit || depth > complex_depth_limit)
      return refuse();
    char c = **p;
    if (c == '.') {
      *value = dot;
      ++*p;
      return true;
    }
    if (c == '#') {
      ++*p;
      uint64_t v = 0;
      // The result of digits is ignored, so a bare # counts as 0, while #1f gives 31.
      digits(p, end, 16, &v);
      *value = static_cast<uint32_t>(v);
      return true;
    }
    if (c == 'S' || c == 's')
      return name_value(p, c == 'S', value);

    // Two-character operators have to be tried before single ones, or << would be taken as < and
    // != as the unary !. Minus is told apart by spelling: 0- negates one operand, a lone -
    // subtracts two.
    static constexpr std::string_view binary2[] = {"<<", ">>", "==", "!=", "<=", ">=", "&&", "||"};
    std::string_view rest(*p, static_cast<size_t>(end - *p));
    if (rest.starts_with("0-"))
      return unary(value, p, 2, '-', depth);
    for (std::string_view op : binary2)
      if (rest.starts_with(op))
        return binary(value, p, op, depth);
    if (c == '~' || c == '!')
      return unary(value, p, 1, c, depth);
    static constexpr std::string_view binary1 = "*/%^|&+-<>";
    if (binary1.find(c) != std::string_view::npos)
      return binary(value, p, rest.substr(0, 1), depth);
    char text[2] = {c, 0};
    report("unknown operator '%s' in complex symbol", text);
    return refuse();
  }

  void skip_separator(const char** p) {
    if (*p < end && **p == ':')
      ++*p;
  }

  bool unary(uint32_t* value, const char** p, size_t op_length, char op, uint32_t depth) {
    *p += op_length;
    skip_separator(p);
    uint32_t a;
    if (!eval(&a, p, depth + 1))
      return false;
    *value = op == '-' ? 0u - a : op == '~' ? ~a : static_cast<uint32_t>(a == 0);
    return true;
  }

  bool binary(uint32_t* value, const char** p, std::string_view op, uint32_t depth) {
    *p += op.size();
    skip_separator(p);
    uint32_t a, b;
    if (!eval(&a, p, depth + 1))
      return false;
    if (*p >= end)  // the second operand is missing
      return refuse();
    // Whatever character stands here is skipped unchecked. For +:#10:#4 the operator and its colon
    // go first, #10 yields 16, this step passes the second colon, #4 yields 4, and the sum is 20.
    ++*p;  // the character between the operands
    if (!eval(&b, p, depth + 1))
      return false;
    return combine(value, op, a, b);
  }

  // Operands stay unsigned so that overflow wraps. Signedness changes only the ordering tests,
  // right shift, division and remainder. The last branch stands for subtraction, the one operator
  // of eval's tables not named before it.
  bool combine(uint32_t* value, std::string_view op, uint32_t a, uint32_t b) {
    auto sa = static_cast<int32_t>(a), sb = static_cast<int32_t>(b);
    auto less = [&](bool or_equal) {
      return is_signed ? (or_equal ? sa <= sb : sa < sb) : (or_equal ? a <= b : a < b);
    };
    // C++ leaves a 32-bit shift by 32 or more undefined, so large counts are handled apart: 0
    // here, and a signed right shift stops at 31, which leaves only copies of the sign bit.
    if (op == "<<") {
      *value = b >= 32 ? 0 : a << b;
    } else if (op == ">>") {
      if (is_signed)
        *value = static_cast<uint32_t>(sa >> (b >= 32 ? 31 : b));
      else
        *value = b >= 32 ? 0 : a >> b;
    } else if (op == "==") {
      *value = a == b;
    } else if (op == "!=") {
      *value = a != b;
    } else if (op == "<=") {
      *value = less(true);
    } else if (op == ">=") {
      *value = !less(false);
    } else if (op == "<") {
      *value = less(false);
    } else if (op == ">") {
      *value = !less(true);
    } else if (op == "&&") {
      *value = a != 0 && b != 0;
    } else if (op == "||") {
      *value = a != 0 || b != 0;
    } else if (op == "*") {
      *value = a * b;
    } else if (op == "/" || op == "%") {
      // Guards remainder as well as division, before either is computed.
      if (b == 0) {
        report("division by zero in complex symbol");
        return refuse();
      }
      bool divide = op == "/";
      if (!is_signed)
        *value = divide ? a / b : a % b;
      else if (sa == INT32_MIN && sb == -1)  // the one quotient that does not fit: it wraps
        *value = divide ? a : 0;
      else
        *value = static_cast<uint32_t>(divide ? sa / sb : sa % sb);
    } else if (op == "^") {
      *value = a ^ b;
    } else if (op == "|") {
      *value = a | b;
    } else if (op == "&") {
      *value = a & b;
    } else if (op == "+") {
      *value = a + b;
    } else {
      *value = a - b;
    }
    return true;
  }
};

// Follows indirect and warning entries to the real symbol. The step limit ends a circular chain;
// what comes back is then still indirect, and the caller's state test turns it down.
elf_link_symbol* followed(link_symbol* h) {
  for (uint32_t steps = 0; h != nullptr && (h->state == ls_indirect || h->state == ls_warning) && steps < 1000000;
       ++steps)
    h = h->u.indirect.target;
  return reinterpret_cast<elf_link_symbol*>(h);
}

uint32_t section_output_address(section_record* s) {
  if (s == nullptr)
    return 0;
  // An input section lands inside its output section: output at 0x1000 and place 0x40 give 0x1040.
  // A section without a target, or that is its own target, already holds its final address.
  section_record* out = s->output_target;
  if (out == nullptr || out == s)
    return s->run_address;
  return out->run_address + s->output_place;
}

}  // namespace

bool elf_complex_eval(uint32_t* value, const char** cursor, const char* end, ofl_descriptor* input,
                      elf_final_link_state* state, uint32_t dot, elf_internal_symbol* locals, uint32_t local_count,
                      bool is_signed) {
  // The fields are filled by position, so this list must follow the declaration order in
  // evaluator.
  evaluator e{input, state, dot, locals, local_count, is_signed, end};
  return e.eval(value, cursor, 0);
}

bool elf_complex_resolve_section(const char* name, section_record* first_output, uint32_t* value) {
  // Exact names are searched through the whole list before the .end form, so a section really
  // called .text.end wins over the end of .text.
  for (section_record* s = first_output; s != nullptr; s = s->next_section)
    if (std::strcmp(s->section_name, name) == 0) {
      *value = s->run_address;
      return true;
    }
  for (section_record* s = first_output; s != nullptr; s = s->next_section) {
    size_t length = std::strlen(s->section_name);
    // The prefix match comes first and proves that name has at least length characters, which
    // keeps name + length inside the string. With .text at 0x1000 and size 0x200, .text.end yields
    // 0x1200.
    if (std::strncmp(s->section_name, name, length) == 0 && std::strcmp(name + length, ".end") == 0) {
      *value = s->run_address + s->byte_size;
      return true;
    }
  }
  return false;
}

bool elf_complex_resolve_symbol(const char* name, ofl_descriptor* input, elf_final_link_state* state, uint32_t* value,
                                elf_internal_symbol* locals, uint32_t local_count) {
  // Local symbols of the input are tried first and the first match wins, so a local hides a global
  // of the same name.
  if (input != nullptr && locals != nullptr) {
    elf_section_header* symtab = &elf_data(input)->symtab_hdr;
    for (uint32_t i = 0; i < local_count; ++i) {
      const elf_internal_symbol& sym = locals[i];
      // The upper four bits of info hold the binding, and 0 is local; other entries are left to
      // the global table.
      if ((sym.info >> 4) != 0)
        continue;
      const char* candidate = elf_string_at_offset(input, symtab->link, sym.name);
      if (candidate == nullptr || std::strcmp(candidate, name) != 0)
        continue;
      // symbol_sections runs parallel to locals, so the same index serves both. With no section,
      // or the absolute one, the symbol's value is taken as it stands.
      section_record* s = state != nullptr && state->symbol_sections != nullptr ? state->symbol_sections[i] : nullptr;
      *value = sym.value + (s == nullptr || s == &ofl_abs_section ? 0 : section_output_address(s));
      return true;
    }
  }
  if (state == nullptr || state->link == nullptr || state->link->table == nullptr)
    return false;
  elf_link_symbol* h = followed(link_table_lookup(state->link->table, name, false, false, true));
  // Only a defined or weakly defined symbol has a section and value in u.def to read.
  if (h == nullptr || (h->root.state != ls_defined && h->root.state != ls_def_weak))
    return false;
  section_record* s = h->root.u.def.section;
  *value = h->root.u.def.value + (s == &ofl_abs_section ? 0 : section_output_address(s));
  return true;
}

namespace {

// The word of w bytes at p in c-byte chunks, in the input's byte order.
uint32_t get_value(ofl_descriptor* descriptor, const uint8_t* p, uint32_t w, uint32_t c) {
  // The chunk at the lowest address ends up most significant, whatever the byte order inside a
  // chunk. Bytes 12 34 56 78 read as two little-endian halves give 0x34127856.
  uint32_t x = 0;
  for (uint32_t i = 0; i < w; i += c, p += c) {
    if (c == 1)
      x = x << 8 | *p;
    else if (c == 2)
      x = x << 16 | descriptor->target->data_read_u16(p);
    else
      x |= descriptor->target->data_read_u32(p);
  }
  return x;
}

void put_value(ofl_descriptor* descriptor, uint8_t* p, uint32_t w, uint32_t c, uint32_t x) {
  // Works back from the last chunk, which holds the low bits, mirroring get_value. The index is
  // signed so that stepping below 0 ends the loop.
  for (int64_t at = int64_t{w} - c; at >= 0; at -= c) {
    if (c == 1)
      p[at] = static_cast<uint8_t>(x);
    else if (c == 2)
      descriptor->target->data_write_16(x, p + at);
    else
      descriptor->target->data_write_32(x, p + at);
    // With 4-byte chunks the count would be 32, which C++ does not define for this type.
    x = 8 * c >= 32 ? 0 : x >> (8 * c);
  }
}

}  // namespace

reloc_status elf_complex_reloc_apply(ofl_descriptor* input, section_record* section, uint8_t* contents,
                                     const elf_internal_rela* rel, uint32_t value) {
  // The addend is a packed description, not a number to add: start in bits 0 to 5, length in 6 to
  // 11, word size in 18 to 21, chunk size in 22 to 25, and three flags in 27 to 29.
  auto d = static_cast<uint32_t>(rel->addend);
  uint32_t start = d & 0x3f;
  uint32_t length = d >> 6 & 0x3f;
  uint32_t w = d >> 18 & 0xf;
  uint32_t c = d >> 22 & 0xf;
  bool lsb0 = (d >> 27 & 1) != 0;
  bool signed_check = (d >> 28 & 1) != 0;
  bool truncate = (d >> 29 & 1) != 0;
  // Word and chunk sizes come from the file: only whole 1-, 2- or 4-byte
  // chunks of a word of at most 4 bytes inside the section are written.
  uint32_t size = section->initial_size != 0 ? section->initial_size : section->byte_size;
  // The order matters: the chunk size is checked before w % c divides by it, and the offset before
  // it is subtracted from size.
  if (w > 4 || (c != 1 && c != 2 && c != 4) || w % c != 0 || rel->offset > size || w > size - rel->offset)
    return rs_out_of_range;
  uint32_t mask = length >= 32 ? 0xffffffffu : (1u << length) - 1;
  // Start names the field's top bit, counted from the low end if lsb0 is set and from the high end
  // otherwise. For a 4-byte word and length 8, start 15 with lsb0 gives 15 + 1 - 8 = 8, and start
  // 16 without it gives 32 - 24 = 8. The final mask keeps the shift count below 32.
  uint32_t shift = (lsb0 ? start + 1 - length : 8 * w - (start + length)) & 31;
  uint8_t* place = contents + rel->offset;
  uint32_t x = w == 0 ? 0 : get_value(input, place, w, c);
  reloc_status status = rs_ok;
  if (!truncate)
    status = ofl_check_overflow(signed_check ? overflow_signed : overflow_unsigned, length, 0, 8 * w, value);
  // Bits outside the field are kept. An overflow does not stop the write: the low bits are stored
  // and the status tells the caller.
  x = (x & ~(mask << shift)) | ((value & mask) << shift);
  if (w != 0)
    put_value(input, place, w, c, x);
  return status;
}
