// ofl-link -o OUT [-r] [-e SYMBOL] [--section-start=NAME=ADDR] [--defsym NAME=VALUE]
//          [--no-undefined] [--trace] INPUT...
//
// A linker's front end over the object-file library: it opens the inputs
// (objects, and archives searched as a group until nothing more is pulled),
// has the output's target vector resolve their symbols, de-duplicate
// link-once sections and merge their private data, lays the sections out
// (the test programs' layout: .text from 0x8000 with glue and stubs,
// .ARM.extab, .ARM.exidx, .rodata, the init/fini arrays, .data, .bss with
// COMMON; non-allocated sections kept), defines the symbols newlib's start-up
// files expect, and completes the link through the vector's complete_link.
// Link errors (undefined symbols, multiple definitions, relocation overflow)
// go to standard error and the link fails with status 1, leaving no OUT.
//
// --trace prints each input as it joins the link (archive members as
// archive(member)), as ld.lld's --trace does.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ofl/elf/arm/armlink.h"
#include "ofl/elf/elf.h"
#include "ofl/elf/final_link.h"
#include "ofl/elf/linktable.h"
#include "ofl/elf/write.h"
#include "ofl/ofl.h"
#include "utility/files.h"

namespace {

const char* program = "ofl-link";

struct section_start {
  std::string name;
  uint32_t address;
};
struct defsym {
  std::string name;
  uint32_t value;
};

struct options {
  const char* output = nullptr;
  bool relocatable = false;
  const char* entry = "_start";
  std::vector<section_start> starts;
  std::vector<defsym> defsyms;
  bool no_undefined = false;
  bool trace = false;
  std::vector<const char*> inputs;
};

// One link: the link record first, so that the callbacks find the rest.
struct linker {
  link_context link{};
  options opts;
  std::vector<ofl_descriptor*> opened;  // command-line inputs, in order
  ofl_descriptor* out = nullptr;
  const target_vector* out_target = nullptr;  // outlives out, for the table's release
  std::string temporary;
  int errors = 0;
  std::vector<link_symbol*> defined;  // the entries the front end defined
  class layout* lay = nullptr;
  ofl_descriptor* stubs = nullptr;  // holds the long-branch stub sections
};

linker* of(link_context* link) { return reinterpret_cast<linker*>(link); }

// The name of an input as a linker prints it: archive(member).
std::string input_name(const ofl_descriptor* d) {
  if (d == nullptr)
    return "(none)";
  if (d->owning_archive != nullptr)
    return input_name(d->owning_archive) + "(" + d->file_name + ")";
  return d->file_name != nullptr ? d->file_name : "(none)";
}

void message(const std::string& text) { std::fprintf(stderr, "%s: %s\n", program, text.c_str()); }

// --- the linker's side of the link callbacks ------------------------------------

void dedupe_sections(link_context* link, ofl_descriptor* input) {
  for (section_record* s = input->first_section; s != nullptr; s = s->next_section)
    input->target->dedupe_linked_section(input, s, link);
}

void join_input(link_context* link, ofl_descriptor* input) {
  *link->input_tail = input;
  link->input_tail = &input->next_link_input;
  input->next_link_input = nullptr;
  if (of(link)->opts.trace)
    std::printf("%s\n", input_name(input).c_str());
}

bool on_archive_member(link_context* link, ofl_descriptor* member, const char*) {
  join_input(link, member);
  dedupe_sections(link, member);
  return true;
}

bool on_multiple_definition(link_context* link, const char* name, ofl_descriptor* old_input, section_record*,
                            uint32_t, ofl_descriptor* new_input, section_record*, uint32_t) {
  message(input_name(new_input) + ": multiple definition of `" + name + "'; " + input_name(old_input) +
          ": first defined here");
  ++of(link)->errors;
  return true;
}

bool on_multiple_common(link_context*, const char*, ofl_descriptor*, link_state, uint32_t, ofl_descriptor*,
                        link_state, uint32_t) {
  return true;
}

bool on_warning(link_context*, const char* text, const char*, ofl_descriptor* input, section_record*, uint32_t) {
  message(input_name(input) + ": warning: " + text);
  return true;
}

bool on_undefined(link_context* link, const char* name, ofl_descriptor* input, section_record* section,
                  uint32_t address, bool fatal) {
  char where[64] = "";
  if (section != nullptr)
    std::snprintf(where, sizeof where, "(%s+0x%x)", section->section_name, address);
  message(input_name(input) + where + ": undefined reference to `" + name + "'");
  if (fatal)
    ++of(link)->errors;
  return true;
}

bool on_reloc_overflow(link_context* link, link_symbol*, const char* name, const char* reloc_name, uint32_t addend,
                       ofl_descriptor* input, section_record* section, uint32_t address) {
  char text[512];
  std::snprintf(text, sizeof text, "%s(%s+0x%x): relocation truncated to fit: %s against `%s'%s", input_name(input).c_str(),
                section != nullptr ? section->section_name : "*ABS*", address, reloc_name,
                name != nullptr ? name : "", addend != 0 ? " (with an addend)" : "");
  message(text);
  ++of(link)->errors;
  return true;
}

bool on_reloc_dangerous(link_context* link, const char* text, ofl_descriptor* input, section_record* section,
                        uint32_t address) {
  char where[96] = "";
  if (section != nullptr)
    std::snprintf(where, sizeof where, "(%s+0x%x)", section->section_name, address);
  message(input_name(input) + where + ": dangerous relocation: " + text);
  ++of(link)->errors;
  return true;
}

bool on_unattached_reloc(link_context* link, const char* name, ofl_descriptor* input, section_record* section,
                         uint32_t address) {
  char where[96] = "";
  if (section != nullptr)
    std::snprintf(where, sizeof where, "(%s+0x%x)", section->section_name, address);
  message(input_name(input) + where + ": reloc against `" + name + "': unattached relocation");
  ++of(link)->errors;
  return true;
}

linker* current = nullptr;  // the link report_fatal speaks for (it gets no context)

void remove_temporary() {
  if (current != nullptr && !current->temporary.empty())
    remove_plain_file(current->temporary.c_str());
}

// The formatted messages of the library: printf's directives and the
// linker's own, %P (program), %F (fatal: the link ends), %X (the link
// fails at its end), %E (the library's current error), %B (an input), %A
// (a section); arguments in the order of the directives.
void report_fatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text;
  bool fatal = false;
  for (const char* p = format; *p != 0; ++p) {
    if (*p != '%') {
      text += *p;
      continue;
    }
    const char* start = p++;
    switch (*p) {
      case 'P':
        text += program;
        continue;
      case 'F':
        fatal = true;
        continue;
      case 'X':
        if (current != nullptr)
          ++current->errors;
        continue;
      case 'E':
        text += ofl_error_text(ofl_last_error());
        continue;
      case 'B':
        text += input_name(va_arg(args, ofl_descriptor*));
        continue;
      case 'A': {
        section_record* s = va_arg(args, section_record*);
        text += s != nullptr ? s->section_name : "(none)";
        continue;
      }
      case '%':
        text += '%';
        continue;
      case 0:
        --p;
        continue;
      default:
        break;
    }
    while (*p != 0 && std::strchr("diouxXcspl-+ #0123456789.", *p) != nullptr && std::strchr("diouxXcsp", *p) == nullptr)
      ++p;
    if (*p == 0)
      break;
    std::string directive(start, static_cast<size_t>(p - start + 1));
    char piece[256];
    bool is_long = directive.find('l') != std::string::npos;
    switch (*p) {
      case 's':
        std::snprintf(piece, sizeof piece, directive.c_str(), va_arg(args, const char*));
        break;
      case 'c':
      case 'd':
      case 'i':
        if (is_long)
          std::snprintf(piece, sizeof piece, directive.c_str(), va_arg(args, long));
        else
          std::snprintf(piece, sizeof piece, directive.c_str(), va_arg(args, int));
        break;
      case 'p':
        std::snprintf(piece, sizeof piece, directive.c_str(), va_arg(args, void*));
        break;
      default:
        if (is_long)
          std::snprintf(piece, sizeof piece, directive.c_str(), va_arg(args, unsigned long));
        else
          std::snprintf(piece, sizeof piece, directive.c_str(), va_arg(args, unsigned));
        break;
    }
    text += piece;
  }
  va_end(args);
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  std::fprintf(stderr, "%s\n", text.c_str());
  if (current != nullptr)
    ++current->errors;
  if (fatal) {
    remove_temporary();
    std::exit(1);
  }
}

// --- inputs ----------------------------------------------------------------------

bool open_inputs(linker& l) {
  for (const char* path : l.opts.inputs) {
    ofl_descriptor* d = ofl_open_input_file(path, nullptr);
    if (d == nullptr) {
      message(std::string(path) + ": " + ofl_error_text(ofl_last_error()));
      return false;
    }
    l.opened.push_back(d);
    if (!ofl_identify_format(d, kind_object) && !ofl_identify_format(d, kind_archive)) {
      message(std::string(path) + ": " + ofl_error_text(ofl_last_error()));
      return false;
    }
  }
  return true;
}

ofl_descriptor* first_object(const linker& l) {
  for (ofl_descriptor* d : l.opened)
    if (d->kind == kind_object)
      return d;
  return nullptr;
}

bool load_symbols(linker& l) {
  link_context* link = &l.link;
  std::vector<ofl_descriptor*> archives;
  for (ofl_descriptor* d : l.opened) {
    if (d->kind == kind_object) {
      join_input(link, d);
      dedupe_sections(link, d);
    } else {
      archives.push_back(d);
    }
    if (!d->target->add_link_symbols(d, link)) {
      message(input_name(d) + ": " + ofl_error_text(ofl_last_error()));
      return false;
    }
  }
  // Archives form one group: searched again while a search pulls members
  // that bring new undefined symbols.
  for (bool again = !archives.empty(); again;) {
    again = false;
    for (ofl_descriptor* a : archives) {
      link_symbol* tail = link->table->undefined_tail;
      if (!a->target->add_link_symbols(a, link)) {
        message(input_name(a) + ": " + ofl_error_text(ofl_last_error()));
        return false;
      }
      if (link->table->undefined_tail != tail)
        again = true;
    }
  }
  return true;
}

// The entry of a name, defined in the given section (the output's absolute
// section for plain values) at value, as a linker script assignment does.
bool define_symbol(linker& l, const char* name, section_record* section, uint32_t value, bool provide) {
  link_symbol* entry = link_table_lookup(l.link.table, name, !provide, true, false);
  if (entry == nullptr)
    return provide;
  bool ours = std::find(l.defined.begin(), l.defined.end(), entry) != l.defined.end();
  if (provide && !ours)
    return true;
  if (!ours)
    l.defined.push_back(entry);
  entry->state = ls_defined;
  entry->u.def.section = section;
  entry->u.def.value = value;
  if (l.link.table->kind == link_table_elf) {
    auto elf = reinterpret_cast<elf_link_symbol*>(entry);
    elf->def_by_object = true;
    elf->from_non_elf = false;
  }
  return true;
}

// --- layout ----------------------------------------------------------------------

// One input-section pattern: an exact name, or a prefix when it ends in '*'.
bool matches(const char* name, std::string_view pattern) {
  if (!pattern.empty() && pattern.back() == '*')
    return std::string_view(name).substr(0, pattern.size() - 1) == pattern.substr(0, pattern.size() - 1);
  return pattern == name;
}

struct input_group {
  std::vector<std::string_view> patterns;
  bool sort_by_name = false;
};

struct output_rule {
  const char* name;
  std::vector<input_group> groups;
  const char* start_symbol = nullptr;  // defined (when referenced) at its start and end
  const char* end_symbol = nullptr;
};

const std::vector<output_rule>& allocated_rules() {
  static const std::vector<output_rule> rules = {
      {".text",
       {{{".text.start"}},
        {{".text.startup", ".text.startup.*"}},
        {{".text", ".text.*", ".gnu.linkonce.t.*"}},
        {{".glue_7", ".glue_7t", ".v4_bx", ".vfp11_veneer", "*.stub"}}}},
      {".rodata", {{{".rodata", ".rodata.*", ".gnu.linkonce.r.*"}}}},
      {".ARM.extab", {{{".ARM.extab*", ".gnu.linkonce.armextab.*"}}}},
      {".ARM.exidx", {{{".ARM.exidx*", ".gnu.linkonce.armexidx.*"}}}, "__exidx_start", "__exidx_end"},
      {".preinit_array", {{{".preinit_array*"}}}, "__preinit_array_start", "__preinit_array_end"},
      {".init_array", {{{".init_array.*"}, true}, {{".init_array"}}}, "__init_array_start", "__init_array_end"},
      {".fini_array", {{{".fini_array.*"}, true}, {{".fini_array"}}}, "__fini_array_start", "__fini_array_end"},
      {".data", {{{".data", ".data.*", ".gnu.linkonce.d.*"}}}},
      {".bss", {{{".bss", ".bss.*", ".gnu.linkonce.b.*", "COMMON"}}}},
  };
  return rules;
}

struct placed_output {
  section_record* section;
  std::vector<section_record*> inputs;
};

// A stable sort (ties keep their order) through an index tie-break.
template <typename T, typename Less>
void stable_order(std::vector<T>* items, Less less) {
  std::vector<size_t> order(items->size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (less((*items)[a], (*items)[b]))
      return true;
    if (less((*items)[b], (*items)[a]))
      return false;
    return a < b;
  });
  std::vector<T> sorted;
  sorted.reserve(items->size());
  for (size_t i : order)
    sorted.push_back((*items)[i]);
  *items = std::move(sorted);
}

uint32_t align_up(uint32_t value, uint32_t power) {
  uint32_t unit = power >= 32 ? 0 : 1u << power;
  return unit == 0 ? value : (value + unit - 1) & ~(unit - 1);
}

class layout {
 public:
  explicit layout(linker& l) : l_(l) {}

  // Chooses the output section of every input section.
  bool plan() {
    collect_inputs();
    for (const output_rule& rule : allocated_rules())
      if (!place_rule(rule))
        return false;
    if (!place_orphans(true) || !place_orphans(false))
      return false;
    stable_order(&outputs_, [this](const placed_output& a, const placed_output& b) {
      return rank(a.section) < rank(b.section);
    });
    return true;
  }

  // Places and addresses, and the symbols that depend on them; run again
  // whenever a section is added or grows.
  bool assign() {
    assign_addresses();
    return define_symbols();
  }

  // The symbols the layout defines, when something refers to them, are
  // announced to the link before its sizing (as a linker script's
  // assignments are).
  bool record_assignments() {
    std::vector<const char*> names;
    for (const range& r : symbol_ranges_) {
      names.push_back(r.start);
      names.push_back(r.end);
    }
    for (const char* name : {"__bss_start__", "__bss_start", "__bss_end__", "__end__", "end", "_end"})
      names.push_back(name);
    for (const char* name : names) {
      if (!wanted_symbol(name))
        continue;
      link_symbol* entry = link_table_lookup(l_.link.table, name, false, false, false);
      l_.defined.push_back(entry);
      if (elf_link_table_of(&l_.link) != nullptr &&
          !ofl_elf_record_link_assignment(l_.out, &l_.link, name, true, false))
        return false;
    }
    return true;
  }

  // A section made during the link goes right after another one.
  bool insert_after(section_record* anchor, section_record* added) {
    for (placed_output& o : outputs_)
      for (size_t i = 0; i < o.inputs.size(); ++i)
        if (o.inputs[i] == anchor) {
          o.inputs.insert(o.inputs.begin() + static_cast<std::ptrdiff_t>(i) + 1, added);
          if (added->align_log2 > o.section->align_log2)
            o.section->align_log2 = added->align_log2;
          return true;
        }
    return false;
  }

  // The link orders of the final layout.
  bool make_link_orders() {
    for (placed_output& o : outputs_)
      for (section_record* s : o.inputs) {
        if ((s->attributes & sec_exclude) != 0) {
          s->output_target = &ofl_abs_section;
          continue;
        }
        link_order_record* order = new_link_order(l_.out, o.section);
        if (order == nullptr)
          return false;
        order->kind = order_input_section;
        order->offset = s->output_place;
        order->size = s->byte_size;
        order->input_section = s;
      }
    return true;
  }

  const std::vector<placed_output>& outputs() const { return outputs_; }

 private:
  bool wanted(section_record* s) const {
    if (s->output_target == &ofl_abs_section || (s->attributes & (sec_exclude | sec_group)) != 0)
      return false;
    if (s->format_private != nullptr) {
      uint32_t type = elf_section_data(s)->this_hdr.type;
      if (type == elf::sht_rel || type == elf::sht_rela || type == elf::sht_symtab || type == elf::sht_strtab ||
          type == elf::sht_group)
        return false;
    }
    if ((s->attributes & sec_alloc) == 0 && std::strcmp(s->section_name, ".note.GNU-stack") == 0)
      return false;
    return true;
  }

  void collect_inputs() {
    for (ofl_descriptor* d = l_.link.first_input; d != nullptr; d = d->next_link_input)
      for (section_record* s = d->first_section; s != nullptr; s = s->next_section)
        if (wanted(s))
          pending_.push_back(s);
  }

  placed_output* output_named(const char* name, uint32_t attributes) {
    for (placed_output& o : outputs_)
      if (std::strcmp(o.section->section_name, name) == 0)
        return &o;
    section_record* s = ofl_create_section_flagged(l_.out, name, attributes);
    if (s == nullptr)
      return nullptr;
    s->output_target = s;
    s->output_place = 0;
    outputs_.push_back({s, {}});
    return &outputs_.back();
  }

  void take(placed_output* o, section_record* s) {
    o->inputs.push_back(s);
    s->output_target = o->section;
    o->section->attributes |= s->attributes & (sec_alloc | sec_load | sec_readonly | sec_code | sec_data |
                                               sec_has_contents | sec_thread_local | sec_debugging);
    if (s->align_log2 > o->section->align_log2)
      o->section->align_log2 = s->align_log2;
    for (section_record*& p : pending_)
      if (p == s)
        p = nullptr;
  }

  bool place_rule(const output_rule& rule) {
    placed_output* o = nullptr;
    for (const input_group& group : rule.groups) {
      std::vector<section_record*> chosen;
      for (section_record* s : pending_) {
        if (s == nullptr || (s->attributes & sec_alloc) == 0)
          continue;
        for (std::string_view pattern : group.patterns)
          if (matches(s->section_name, pattern)) {
            chosen.push_back(s);
            break;
          }
      }
      if (group.sort_by_name)
        stable_order(&chosen, [](section_record* a, section_record* b) {
          return std::strcmp(a->section_name, b->section_name) < 0;
        });
      for (section_record* s : chosen) {
        if (o == nullptr && (o = output_named(rule.name, 0)) == nullptr)
          return false;
        take(o, s);
      }
    }
    if (rule.start_symbol == nullptr)
      return true;
    // An empty range still gets its bounds where the section would be (the
    // start-up code walks from start to end), through an empty section.
    if (o == nullptr && (wanted_symbol(rule.start_symbol) || wanted_symbol(rule.end_symbol)) &&
        (o = output_named(rule.name, sec_alloc | sec_load | sec_data | sec_has_contents)) == nullptr)
      return false;
    if (o != nullptr)
      symbol_ranges_.push_back({o->section, rule.start_symbol, rule.end_symbol});
    return true;
  }

  bool wanted_symbol(const char* name) const {
    link_symbol* entry = link_table_lookup(l_.link.table, name, false, false, false);
    return entry != nullptr && (entry->state == ls_undefined || entry->state == ls_undef_weak);
  }

  // Allocated sections no rule names follow the output of their kind;
  // non-allocated ones keep their names, in order of appearance.
  bool place_orphans(bool allocated) {
    for (section_record* s : pending_) {
      if (s == nullptr || ((s->attributes & sec_alloc) != 0) != allocated)
        continue;
      placed_output* o = output_named(s->section_name, 0);
      if (o == nullptr)
        return false;
      take(o, s);
    }
    return true;
  }

  // Output sections in address order: code, read-only data, writable data,
  // zero-filled data; each placed input section gets its link order.
  int rank(const section_record* s) const {
    uint32_t a = s->attributes;
    if ((a & sec_alloc) == 0)
      return 4;
    if ((a & sec_code) != 0)
      return 0;
    if ((a & sec_readonly) != 0)
      return 1;
    if ((a & sec_has_contents) != 0)
      return 2;
    return 3;
  }

  void assign_addresses() {
    bool passed_read_only = false;
    uint32_t dot = 0x8000;
    for (const section_start& start : l_.opts.starts)
      if (start.name == ".text")
        dot = start.address;
    for (placed_output& o : outputs_) {
      section_record* out = o.section;
      bool allocated = (out->attributes & sec_alloc) != 0;
      if (allocated && rank(out) >= 2 && !passed_read_only) {
        dot = align_up(dot, 2);
        passed_read_only = true;
      }
      uint32_t offset = 0;
      for (section_record* s : o.inputs) {
        if ((s->attributes & sec_exclude) != 0)
          continue;  // linker-made and left empty
        offset = align_up(offset, s->align_log2);
        s->output_target = out;
        s->output_place = offset;
        offset += s->byte_size;
      }
      if (allocated) {
        bool named = false;
        for (const section_start& start : l_.opts.starts)
          if (start.name == out->section_name) {
            dot = start.address;
            named = true;
          }
        if (!named)
          dot = align_up(dot, out->align_log2);
        out->run_address = dot;
        out->load_address = dot;
      }
      out->byte_size = offset;
      out->state_bits |= sec_state_address_set;
      if (allocated)
        dot += offset;
      if (std::strcmp(out->section_name, ".bss") == 0)
        bss_ = out;
    }
    end_ = align_up(dot, 2);
  }

  bool define_symbols() {
    section_record* abs = &ofl_abs_section;
    for (const range& r : symbol_ranges_) {
      if (!define_symbol(l_, r.start, abs, r.output->run_address, true) ||
          !define_symbol(l_, r.end, abs, r.output->run_address + r.output->byte_size, true))
        return false;
    }
    uint32_t bss_start = bss_ != nullptr ? bss_->run_address : end_;
    uint32_t bss_end = bss_ != nullptr ? align_up(bss_->run_address + bss_->byte_size, 2) : end_;
    for (const char* name : {"__bss_start__", "__bss_start"})
      if (!define_symbol(l_, name, abs, bss_start, true))
        return false;
    if (!define_symbol(l_, "__bss_end__", abs, bss_end, true))
      return false;
    for (const char* name : {"__end__", "end", "_end"})
      if (!define_symbol(l_, name, abs, end_, true))
        return false;
    return true;
  }

  struct range {
    section_record* output;
    const char* start;
    const char* end;
  };

  linker& l_;
  std::vector<section_record*> pending_;
  std::vector<placed_output> outputs_;
  std::vector<range> symbol_ranges_;
  section_record* bss_ = nullptr;
  uint32_t end_ = 0;
};

// --- the link ---------------------------------------------------------------------

bool define_commons(linker& l) {
  struct walk_state {
    linker* l;
    bool ok;
  } state{&l, true};
  link_table_walk(
      l.link.table,
      [](link_symbol* entry, void* data) {
        auto* w = static_cast<walk_state*>(data);
        if (entry->state == ls_common && !w->l->out->target->define_common(w->l->out, &w->l->link, entry))
          w->ok = false;
        return w->ok;
      },
      &state);
  return state.ok;
}

// Strong references nothing defines.
void report_undefined(linker& l) {
  bool fatal = !l.opts.relocatable || l.opts.no_undefined;
  for (link_symbol* e = l.link.table->undefined_head; e != nullptr; e = e->next_undefined) {
    if (e->state == ls_undefined && fatal) {
      message(input_name(e->u.undef.referrer) + ": undefined reference to `" + e->header.key + "'");
      ++l.errors;
    }
    if (e == l.link.table->undefined_tail)
      break;
  }
}

bool set_entry(linker& l) {
  if (l.opts.relocatable)
    return true;
  link_symbol* entry = link_table_lookup(l.link.table, l.opts.entry, false, false, true);
  if (entry != nullptr && (entry->state == ls_defined || entry->state == ls_def_weak)) {
    section_record* s = entry->u.def.section;
    section_record* out = s->output_target != nullptr ? s->output_target : s;
    l.out->entry_address = out->run_address + (s == out ? 0 : s->output_place) + entry->u.def.value;
    // A Thumb entry starts the program in Thumb state: bit 0 of the address.
    if (elf_link_table_of(&l.link) != nullptr &&
        reinterpret_cast<elf_link_symbol*>(entry)->elf_type == stt_arm_tfunc)
      l.out->entry_address |= 1;
    return true;
  }
  char* end = nullptr;
  unsigned long value = std::strtoul(l.opts.entry, &end, 0);
  if (end != l.opts.entry && *end == 0) {
    l.out->entry_address = static_cast<uint32_t>(value);
    return true;
  }
  section_record* text = ofl_section_by_name(l.out, ".text");
  message(std::string("warning: cannot find entry symbol ") + l.opts.entry + "; defaulting to " +
          std::to_string(text != nullptr ? text->run_address : 0));
  l.out->entry_address = text != nullptr ? text->run_address : 0;
  return true;
}

// ARM long-branch stubs: the code sections are grouped, stubs chosen for
// the branches that cannot reach, and their sections placed after their
// group's last section, until nothing changes.
section_record* add_stub_section(const char* name, section_record* link_section, link_context* link) {
  linker& l = *of(link);
  size_t length = std::strlen(name);
  char* kept = ofl_pool_copy_text(l.stubs, name, length);
  section_record* s = kept != nullptr ? ofl_create_section_flagged(l.stubs, kept, 0x10411b) : nullptr;
  if (s == nullptr)
    return nullptr;
  s->align_log2 = 3;
  s->output_target = link_section->output_target;
  if (!l.lay->insert_after(link_section, s))
    return nullptr;
  return s;
}

void relayout(link_context* link) { of(link)->lay->assign(); }

bool plan_stubs(linker& l, layout& lay) {
  link_context* link = &l.link;
  l.stubs = ofl_create_descriptor("linker stubs", l.out);
  if (l.stubs == nullptr || !ofl_declare_kind(l.stubs, kind_object)) {
    message(std::string("cannot make the stub holder: ") + ofl_error_text(ofl_last_error()));
    return false;
  }
  int ready = elf32_arm_stub_groups_init(l.out, link);
  if (ready < 0) {
    message(std::string("cannot group the stubs: ") + ofl_error_text(ofl_last_error()));
    return false;
  }
  if (ready == 0)
    return true;
  for (const placed_output& o : lay.outputs())
    for (section_record* s : o.inputs)
      if ((s->attributes & sec_code) != 0 && (s->attributes & sec_exclude) == 0)
        elf32_arm_stub_group_add_section(link, s);
  if (!elf32_arm_stubs_plan(l.out, l.stubs, link, 1, add_stub_section, relayout)) {
    if (l.errors == 0)
      message(std::string("cannot plan the stubs: ") + ofl_error_text(ofl_last_error()));
    return false;
  }
  return true;
}

bool link_all(linker& l) {
  if (!open_inputs(l))
    return false;
  ofl_descriptor* first = first_object(l);
  if (first == nullptr) {
    message("no input files");
    return false;
  }
  l.temporary = std::string(l.opts.output) + ".ofl-link-tmp";
  l.out = ofl_open_output_file(l.temporary.c_str(), first->target->vector_name);
  if (l.out == nullptr || !ofl_declare_kind(l.out, kind_object)) {
    message(std::string(l.opts.output) + ": " + ofl_error_text(ofl_last_error()));
    return false;
  }
  l.out_target = l.out->target;
  l.out->target->set_architecture(l.out, ofl_arch_family_of(first), ofl_arch_machine_of(first));
  if (!l.opts.relocatable)
    l.out->file_flags |= file_executable;

  link_context* link = &l.link;
  link->options[0] = l.opts.relocatable ? link_relocatable : 0;
  link->options[1] = l.opts.relocatable ? 0 : link_executable;
  link->output = l.out;
  link->input_tail = &link->first_input;
  link->callbacks.on_archive_member = on_archive_member;
  link->callbacks.on_multiple_definition = on_multiple_definition;
  link->callbacks.on_multiple_common = on_multiple_common;
  link->callbacks.on_warning = on_warning;
  link->callbacks.on_undefined = on_undefined;
  link->callbacks.on_reloc_overflow = on_reloc_overflow;
  link->callbacks.on_reloc_dangerous = on_reloc_dangerous;
  link->callbacks.on_unattached_reloc = on_unattached_reloc;
  link->callbacks.report_fatal = report_fatal;
  link->table = l.out->target->create_link_table(l.out);
  if (link->table == nullptr) {
    message(std::string("cannot make the link table: ") + ofl_error_text(ofl_last_error()));
    return false;
  }
  if (!already_linked_table_init()) {
    message(std::string("already_linked_table: ") + ofl_error_text(ofl_last_error()));
    return false;
  }
  if (!load_symbols(l))
    return false;
  for (const defsym& d : l.opts.defsyms)
    if (!define_symbol(l, d.name.c_str(), &ofl_abs_section, d.value, false))
      return false;
  if (l.errors != 0)
    return false;

  for (ofl_descriptor* d = link->first_input; d != nullptr; d = d->next_link_input)
    if (!l.out->target->merge_file_private(d, l.out)) {
      message(input_name(d) + ": " + ofl_error_text(ofl_last_error()));
      return false;
    }
  if (l.errors != 0)
    return false;

  arm_link_table* arm = arm_link_table_of(link);
  if (arm != nullptr && (!elf32_arm_glue_owner_pick(link->first_input, link) ||
                         !elf32_arm_glue_sections_add(link->first_input, link))) {
    message(std::string("cannot make the glue sections: ") + ofl_error_text(ofl_last_error()));
    return false;
  }
  if (!l.opts.relocatable && !define_commons(l))
    return false;
  layout lay(l);
  l.lay = &lay;
  if (!lay.plan() || !lay.record_assignments())
    return false;
  if (elf_link_table_of(link) != nullptr &&
      (!elf_size_dynamic_sections(l.out, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, link, nullptr,
                                  nullptr) ||
       !ofl_elf_size_dynsym_hash_dynstr(l.out, link))) {
    if (l.errors == 0)
      message(std::string("cannot size the link: ") + ofl_error_text(ofl_last_error()));
    return false;
  }
  if (!lay.assign())
    return false;
  if (arm != nullptr && !l.opts.relocatable && !plan_stubs(l, lay))
    return false;
  report_undefined(l);
  if (l.errors != 0)
    return false;
  set_entry(l);
  if (!lay.make_link_orders())
    return false;
  if (!l.opts.relocatable && elf_is_elf_descriptor(l.out) && !elf_plan_segments(l.out, link)) {
    message(std::string("cannot plan the segments: ") + ofl_error_text(ofl_last_error()));
    return false;
  }

  if (!l.out->target->complete_link(l.out, link)) {
    if (l.errors == 0)
      message(std::string("final link failed: ") + ofl_error_text(ofl_last_error()));
    return false;
  }
  if (l.errors != 0)
    return false;
  bool closed = ofl_close_file(l.out);
  l.out = nullptr;
  if (!closed) {
    message(std::string(l.opts.output) + ": " + ofl_error_text(ofl_last_error()));
    return false;
  }
  if (std::rename(l.temporary.c_str(), l.opts.output) != 0) {
    std::perror(l.opts.output);
    return false;
  }
  l.temporary.clear();
  return true;
}

void finish(linker& l) {
  if (l.link.table != nullptr)
    l.out_target->free_link_table(l.link.table);
  l.link.table = nullptr;
  if (l.out != nullptr) {
    l.out->target->release_descriptor(l.out);
    ofl_close_without_flush(l.out);
  }
  remove_temporary();
  if (l.stubs != nullptr)
    ofl_close_without_flush(l.stubs);
  for (ofl_descriptor* d : l.opened)
    ofl_close_file(d);
  already_linked_table_free();
}

bool parse_number(const char* text, uint32_t* value) {
  char* end = nullptr;
  unsigned long v = std::strtoul(text, &end, 0);
  if (end == text || *end != 0)
    return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

void usage() {
  std::fprintf(stderr,
               "usage: %s -o OUT [-r] [-e SYMBOL] [--section-start=NAME=ADDR] [--defsym NAME=VALUE] "
               "[--no-undefined] [--trace] INPUT...\n",
               program);
}

bool parse(int argc, char** argv, options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value_of = [&](std::string_view option) -> const char* {
      if (arg == option)
        return i + 1 < argc ? argv[++i] : nullptr;
      if (arg.size() > option.size() && arg.substr(0, option.size()) == option && arg[option.size()] == '=')
        return argv[i] + option.size() + 1;
      return nullptr;
    };
    if (arg == "-o" && i + 1 < argc) {
      o->output = argv[++i];
    } else if (arg == "-r") {
      o->relocatable = true;
    } else if (arg == "-e" && i + 1 < argc) {
      o->entry = argv[++i];
    } else if (arg == "--no-undefined") {
      o->no_undefined = true;
    } else if (arg == "--trace") {
      o->trace = true;
    } else if (arg.rfind("--section-start", 0) == 0) {
      const char* v = value_of("--section-start");
      const char* eq = v != nullptr ? std::strchr(v, '=') : nullptr;
      section_start s;
      if (eq == nullptr || !parse_number(eq + 1, &s.address))
        return false;
      s.name.assign(v, static_cast<size_t>(eq - v));
      o->starts.push_back(s);
    } else if (arg.rfind("--defsym", 0) == 0) {
      const char* v = value_of("--defsym");
      const char* eq = v != nullptr ? std::strchr(v, '=') : nullptr;
      defsym d;
      if (eq == nullptr || !parse_number(eq + 1, &d.value))
        return false;
      d.name.assign(v, static_cast<size_t>(eq - v));
      o->defsyms.push_back(d);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return false;
    } else {
      o->inputs.push_back(argv[i]);
    }
  }
  return o->output != nullptr && !o->inputs.empty();
}

}  // namespace

int main(int argc, char** argv) {
  ofl_set_reporter_program_name(program);
  static linker l;
  current = &l;
  if (!parse(argc, argv, &l.opts)) {
    usage();
    return 2;
  }
  bool ok = link_all(l);
  finish(l);
  return ok ? 0 : 1;
}
