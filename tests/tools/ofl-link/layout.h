// The layout of an ofl-link output: which output section each input
// section joins (the test programs' layout: .text from 0x8000 with glue and
// stubs, .rodata, .ARM.extab, .ARM.exidx, the init/fini arrays, .data, .bss
// with COMMON; orphans after their kind; non-allocated sections kept by
// name), the addresses, the symbols newlib's start-up files expect, and the
// link orders of the final layout.
#pragma once

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "ofl/elf/final_link.h"
#include "ofl/elf/elf.h"
#include "ofl/elf/linktable.h"
#include "ofl/elf/write.h"
#include "tools/ofl-link/linker.h"

namespace ofl_link {

// One input-section pattern: an exact name, or a prefix when it ends in '*'.
// (In a group's list, a pattern after '!' names sections the group leaves.)
inline bool matches(const char* name, std::string_view pattern) {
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

inline const std::vector<output_rule>& allocated_rules() {
  static const std::vector<output_rule> rules = {
      {".text",
       {{{".text.start"}},
        {{".text.startup", ".text.startup.*"}},
        {{".text", ".text.*", ".gnu.linkonce.t.*"}},
        {{".glue_7", ".glue_7t", ".v4_bx", ".vfp11_veneer", "*.stub"}}}},
      {".rodata", {{{".rodata", ".rodata.*", ".gnu.linkonce.r.*"}}}},
      // A dynamic link's relocations: the loader's DT_REL/DT_RELA range
      // (every dynamic relocation section but the PLT's) ends where the
      // PLT's relocations (DT_JMPREL) begin.
      {".rel.dyn", {{{".rel.*", "!.rel.plt*"}}}},
      {".rel.plt", {{{".rel.plt"}}}},
      {".rela.dyn", {{{".rela.*", "!.rela.plt*"}}}},
      {".rela.plt", {{{".rela.plt"}}}},
      {".ARM.extab", {{{".ARM.extab*", ".gnu.linkonce.armextab.*"}}}},
      {".ARM.exidx", {{{".ARM.exidx*", ".gnu.linkonce.armexidx.*"}}}, "__exidx_start", "__exidx_end"},
      {".preinit_array", {{{".preinit_array*"}}}, "__preinit_array_start", "__preinit_array_end"},
      {".init_array", {{{".init_array.*"}, true}, {{".init_array"}}}, "__init_array_start", "__init_array_end"},
      {".fini_array", {{{".fini_array.*"}, true}, {{".fini_array"}}}, "__fini_array_start", "__fini_array_end"},
      // The GOT's reserved words (.got.plt) start the output section the
      // loader finds through DT_PLTGOT, the other slots follow.
      {".got", {{{".got.plt"}}, {{".got"}}}},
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
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (less((*items)[a], (*items)[b]))
      return true;
    if (less((*items)[b], (*items)[a]))
      return false;
    return a < b;
  });
  std::vector<T> sorted;
  sorted.reserve(items->size());
  for (size_t i : order) sorted.push_back((*items)[i]);
  *items = std::move(sorted);
}

inline uint32_t align_up(uint32_t value, uint32_t power) {
  uint32_t unit = power >= 32 ? 0 : 1u << power;
  return unit == 0 ? value : (value + unit - 1) & ~(unit - 1);
}

class layout {
 public:
  explicit layout(linker& l) : l_(l) {}

  // A section the front end made joins the inputs (before the plan).
  void add_input(section_record* s) { pending_.push_back(s); }

  // Chooses the output section of every input section.
  bool plan() {
    collect_inputs();
    if (l_.opts.relocatable)
      return plan_relocatable();
    for (const output_rule& rule : allocated_rules())
      if (!place_rule(rule))
        return false;
    if (!place_orphans(true) || !place_orphans(false))
      return false;
    stable_order(&outputs_,
                 [](const placed_output& a, const placed_output& b) { return rank(a.section) < rank(b.section); });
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
    if (l_.opts.relocatable)
      return true;  // the final link defines them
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
        if (left_out(s)) {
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
  // Section groups, the stack note and sections marked for exclusion (ELF
  // SHF_EXCLUDE: address-significance tables) carry over only into a
  // relocatable output, for the link that takes it.
  bool wanted(section_record* s) const {
    bool relocatable = l_.opts.relocatable;
    if (s->output_target == &ofl_abs_section || left_out(s))
      return false;
    // The dynamic sections of a dynamic link (string, symbol and relocation
    // tables among them) go to the output; the inputs' tables do not.
    elf_link_table* table = elf_link_table_of(&l_.link);
    bool dynamic_made = table != nullptr && table->dynamic_sections_made;
    if (s->format_private != nullptr && !(dynamic_made && (s->attributes & sec_linker_created) != 0)) {
      const elf_section_header& hdr = elf_section_data(s)->this_hdr;
      // String tables belong to their symbol tables, except the ones the
      // link makes (the merged ".stabstr").
      bool own_strtab = hdr.type == elf::sht_strtab && (s->attributes & sec_linker_created) == 0;
      if (hdr.type == elf::sht_rel || hdr.type == elf::sht_rela || hdr.type == elf::sht_symtab || own_strtab ||
          ((hdr.type == elf::sht_group || (hdr.flags & elf::shf_exclude) != 0) && !relocatable))
        return false;
    }
    if ((s->attributes & sec_alloc) == 0 && std::strcmp(s->section_name, ".note.GNU-stack") == 0 && !relocatable)
      return false;
    return true;
  }

  // Sections with no place in the output: linker-made ones left empty, and
  // section groups outside a relocatable link.
  bool left_out(const section_record* s) const {
    if ((s->attributes & sec_group) != 0)
      return !l_.opts.relocatable;
    return (s->attributes & sec_exclude) != 0;
  }

  // A relocatable output keeps the input sections' names, in order of
  // appearance: sections of one name share an output section, except the
  // section groups and their members, which get output sections of their
  // own, so that each output group names exactly its members.
  bool plan_relocatable() {
    for (section_record* s : pending_) {
      if (s == nullptr)
        continue;
      bool grouped = (s->attributes & sec_group) != 0 ||
                     (s->format_private != nullptr && elf_section_data(s)->group_name != nullptr);
      placed_output* o = grouped ? new_output(s->section_name, 0) : output_named(s->section_name, 0);
      if (o == nullptr || !take(o, s))
        return false;
    }
    return true;
  }

  void collect_inputs() {
    for (ofl_descriptor* d = l_.link.first_input; d != nullptr; d = d->next_link_input)
      for (section_record* s = (d->file_flags & file_dynamic) != 0 ? nullptr : d->first_section; s != nullptr;
           s = s->next_section)
        if (wanted(s))
          pending_.push_back(s);
  }

  placed_output* output_named(const char* name, uint32_t attributes) {
    for (placed_output& o : outputs_)
      if (std::strcmp(o.section->section_name, name) == 0)
        return &o;
    return new_output(name, attributes);
  }

  placed_output* new_output(const char* name, uint32_t attributes) {
    section_record* s = ofl_create_section_always_flagged(l_.out, name, attributes);
    if (s == nullptr)
      return nullptr;
    s->output_target = s;
    s->output_place = 0;
    outputs_.push_back({s, {}});
    return &outputs_.back();
  }

  // An input section joins an output section; the output takes its
  // format's per-section data (ELF type, processor flags, link order, group
  // membership in a relocatable link) from it, as far as the first input
  // has not settled them.
  bool take(placed_output* o, section_record* s) {
    if (!l_.out->target->init_section_private(s->owner_file, s, l_.out, o->section, &l_.link))
      return false;
    o->inputs.push_back(s);
    s->output_target = o->section;
    uint32_t kept = sec_alloc | sec_load | sec_readonly | sec_code | sec_data | sec_has_contents | sec_thread_local |
                    sec_debugging;
    if (l_.opts.relocatable)
      kept |= sec_group | sec_link_once | sec_link_dup_same_contents;
    o->section->attributes |= s->attributes & kept;
    if (s->align_log2 > o->section->align_log2)
      o->section->align_log2 = s->align_log2;
    for (section_record*& p : pending_)
      if (p == s)
        p = nullptr;
    return true;
  }

  bool place_rule(const output_rule& rule) {
    placed_output* o = nullptr;
    for (const input_group& group : rule.groups) {
      std::vector<section_record*> chosen;
      for (section_record* s : pending_) {
        if (s == nullptr || (s->attributes & sec_alloc) == 0)
          continue;
        bool taken = false;
        for (std::string_view pattern : group.patterns) {
          if (pattern.front() == '!') {
            if (matches(s->section_name, pattern.substr(1))) {
              taken = false;
              break;
            }
          } else {
            taken = taken || matches(s->section_name, pattern);
          }
        }
        if (taken)
          chosen.push_back(s);
      }
      if (group.sort_by_name)
        stable_order(&chosen, [](section_record* a, section_record* b) {
          return std::strcmp(a->section_name, b->section_name) < 0;
        });
      for (section_record* s : chosen) {
        if (o == nullptr && (o = output_named(rule.name, 0)) == nullptr)
          return false;
        if (!take(o, s))
          return false;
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
      if (o == nullptr || !take(o, s))
        return false;
    }
    return true;
  }

  // Output sections in address order: code, read-only data, the
  // thread-local template (initialised, then zero-filled), writable data,
  // zero-filled data.
  static int rank(const section_record* s) {
    uint32_t a = s->attributes;
    if ((a & sec_alloc) == 0)
      return 6;
    if ((a & sec_code) != 0)
      return 0;
    if ((a & sec_readonly) != 0)
      return 1;
    if ((a & sec_thread_local) != 0)
      return (a & sec_has_contents) != 0 ? 2 : 3;
    if ((a & sec_has_contents) != 0)
      return 4;
    return 5;
  }

  // Zero-filled thread-local data is only the tail of the thread-local
  // template: each thread's block gets it, the address space does not, so
  // the sections after it start where they would without it.
  static bool takes_no_room(const section_record* s) { return rank(s) == 3; }

  // A program with an interpreter maps its own file and program headers
  // (PT_PHDR), so its first section follows them in the first page, as a
  // linker script's SIZEOF_HEADERS places it; other outputs start at the
  // page itself.
  uint32_t header_room() const {
    if (l_.opts.relocatable || !elf_is_elf_descriptor(l_.out))
      return 0;
    const section_record* interp = ofl_section_by_name(l_.out, ".interp");
    if (interp == nullptr || (interp->attributes & (sec_load | sec_exclude)) != sec_load)
      return 0;
    return static_cast<uint32_t>(elf::file_header_size + get_program_header_size(l_.out, &l_.link));
  }

  // Load addresses follow the linker-script rule: a section given a load
  // address has it; one given a run address is loaded there; any other
  // keeps the distance between load and run address of the section before.
  void assign_addresses() {
    bool passed_read_only = false;
    uint32_t load_distance = 0;
    uint32_t dot = 0x8000 + header_room();
    for (const section_start& start : l_.opts.starts)
      if (start.name == ".text")
        dot = start.address;
    for (placed_output& o : outputs_) {
      section_record* out = o.section;
      // A relocatable output's sections all start at 0.
      bool allocated = (out->attributes & sec_alloc) != 0 && !l_.opts.relocatable;
      if (allocated && rank(out) >= 2 && !passed_read_only) {
        dot = align_up(dot, 2);
        passed_read_only = true;
      }
      uint32_t offset = 0;
      for (section_record* s : o.inputs) {
        if (left_out(s))
          continue;
        offset = align_up(offset, s->align_log2);
        s->output_target = out;
        s->output_place = offset;
        offset += s->byte_size;
      }
      if (allocated) {
        uint32_t before = dot;
        bool named = false;
        for (const section_start& start : l_.opts.starts)
          if (start.name == out->section_name) {
            dot = start.address;
            named = true;
          }
        if (!named)
          dot = align_up(dot, out->align_log2);
        if (named)
          load_distance = 0;
        for (const section_start& load : l_.opts.loads)
          if (load.name == out->section_name)
            load_distance = load.address - dot;
        out->run_address = dot;
        out->load_address = dot + load_distance;
        if (takes_no_room(out))
          dot = before;
        else
          dot += offset;
      }
      out->byte_size = offset;
      out->state_bits |= sec_state_address_set;
      if (std::strcmp(out->section_name, ".bss") == 0)
        bss_ = out;
    }
    end_ = align_up(dot, 2);
  }

  bool define_symbols() {
    if (l_.opts.relocatable)
      return true;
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

}  // namespace ofl_link
