// ofl-link -o OUT [-r] [-e SYMBOL] [--section-start=NAME=ADDR] [--section-load=NAME=ADDR]
//          [--defsym NAME=VALUE] [--no-undefined] [--trace] INPUT...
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
// archive(member)). --section-load places a section's bytes in the image
// apart from its run address (data in ROM that the program copies out).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "ofl/elf/arm/armlink.h"
#include "ofl/elf/elf.h"
#include "ofl/elf/final_link.h"
#include "ofl/elf/linktable.h"
#include "ofl/elf/write.h"
#include "ofl/ofl.h"
#include "tools/ofl-link/layout.h"
#include "tools/ofl-link/linker.h"
#include "utility/files.h"

namespace ofl_link {
namespace {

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

bool on_multiple_definition(link_context* link, const char* name, ofl_descriptor* old_input, section_record*, uint32_t,
                            ofl_descriptor* new_input, section_record*, uint32_t) {
  message(input_name(new_input) + ": multiple definition of `" + name + "'; " + input_name(old_input) +
          ": first defined here");
  ++of(link)->errors;
  return true;
}

bool on_multiple_common(link_context*, const char*, ofl_descriptor*, link_state, uint32_t, ofl_descriptor*, link_state,
                        uint32_t) {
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
  std::snprintf(text, sizeof text, "%s(%s+0x%x): relocation truncated to fit: %s against `%s'%s",
                input_name(input).c_str(), section != nullptr ? section->section_name : "*ABS*", address, reloc_name,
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

void remove_unfinished() {
  if (current != nullptr && !current->unfinished.empty())
    remove_plain_file(current->unfinished.c_str());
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
    while (*p != 0 && std::strchr("diouxXcspl-+ #0123456789.", *p) != nullptr &&
           std::strchr("diouxXcsp", *p) == nullptr)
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
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::fprintf(stderr, "%s\n", text.c_str());
  // Only %X (counted above) and %F fail the link; other texts are warnings.
  if (fatal) {
    remove_unfinished();
    std::exit(1);
  }
}

// --- inputs ----------------------------------------------------------------------

bool open_inputs(linker& l) {
  for (const char* path : l.opts.inputs) {
    ofl_descriptor* d = ofl_open_input_file(path, l.opts.target);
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

}  // namespace

bool load_input(linker& l, ofl_descriptor* input, bool join) {
  if (join) {
    join_input(&l.link, input);
    dedupe_sections(&l.link, input);
  }
  if (!input->target->add_link_symbols(input, &l.link)) {
    message(input_name(input) + ": " + ofl_error_text(ofl_last_error()));
    return false;
  }
  return true;
}

namespace {

bool load_symbols(linker& l) {
  link_context* link = &l.link;
  std::vector<ofl_descriptor*> archives;
  for (ofl_descriptor* d : l.opened) {
    if (d->kind != kind_object)
      archives.push_back(d);
    if (!load_input(l, d, d->kind == kind_object))
      return false;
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

// Strong references nothing defines (a shared object may keep them unless
// --no-undefined or -z defs says otherwise). References that only shared
// inputs make are the final link's to judge (--[no-]allow-shlib-undefined).
void report_undefined(linker& l) {
  bool fatal = (!l.opts.relocatable && !l.opts.shared) || l.opts.no_undefined;
  bool elf = elf_link_table_of(&l.link) != nullptr;
  for (link_symbol* e = l.link.table->undefined_head; e != nullptr; e = e->next_undefined) {
    const auto* h = reinterpret_cast<const elf_link_symbol*>(e);
    bool shared_only = elf && h->ref_by_shared && !h->ref_by_object;
    if (e->state == ls_undefined && fatal && !shared_only) {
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
    if (elf_link_table_of(&l.link) != nullptr && reinterpret_cast<elf_link_symbol*>(entry)->elf_type == stt_arm_tfunc)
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

// Thread-local data: the first thread-local output section starts the
// block that TLS relocations measure from (ARM dynamic and TLS work).
void setup_thread_local(linker& l) {
  if (!l.opts.relocatable && elf_link_table_of(&l.link) != nullptr)
    elf_tls_segment_setup(l.out, &l.link);
}

// The output must not be one of the inputs: it is written in place, and
// an input may be read again while the output is written.
bool output_apart_from_inputs(const linker& l) {
  struct stat out;
  if (stat(l.opts.output, &out) != 0)
    return true;
  for (const char* path : l.opts.inputs) {
    struct stat in;
    if (stat(path, &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
      message(std::string(l.opts.output) + ": the output would overwrite the input " + path);
      return false;
    }
  }
  return true;
}

bool link_all(linker& l) {
  if (!check_target(l) || !libraries_find(l) || !open_inputs(l))
    return false;
  libraries_name(l);
  ofl_descriptor* first = first_object(l);
  if (first == nullptr) {
    message("no input files");
    return false;
  }
  // The output is written in place (formats that name their file, such as
  // S-records, name it as given) and removed if the link fails; an input
  // it would overwrite is refused first.
  if (!output_apart_from_inputs(l))
    return false;
  l.unfinished = l.opts.output;
  l.out = ofl_open_output_file(l.opts.output, output_vector_name(l, first));
  if (l.out == nullptr || !ofl_declare_kind(l.out, kind_object)) {
    message(std::string(l.opts.output) + ": " + ofl_error_text(ofl_last_error()));
    return false;
  }
  l.out_target = l.out->target;
  l.out->target->set_architecture(l.out, ofl_arch_family_of(first), ofl_arch_machine_of(first));
  if (!l.opts.relocatable)
    l.out->file_flags |= file_executable | file_demand_paged;

  link_context* link = &l.link;
  link->options[0] = l.opts.relocatable ? link_relocatable : 0;
  link->options[1] = l.opts.relocatable ? 0 : link_executable;
  set_output_form(l);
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
  if (!dynamic_setup(l))
    return false;
  if (!already_linked_table_init()) {
    message(std::string("already_linked_table: ") + ofl_error_text(ofl_last_error()));
    return false;
  }
  if (!edit_undefined_symbols(l) || !load_symbols(l) || !needed_load(l))
    return false;
  // A --defsym is an assignment: a shared object exports it, and so does a
  // program whose shared inputs refer to it.
  for (const defsym& d : l.opts.defsyms)
    if (!define_symbol(l, d.name.c_str(), &ofl_abs_section, d.value, false) ||
        (elf_link_table_of(link) != nullptr &&
         !ofl_elf_record_link_assignment(l.out, link, d.name.c_str(), false, false)))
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
  if (arm != nullptr &&
      (!elf32_arm_glue_owner_pick(link->first_input, link) || !elf32_arm_glue_sections_add(link->first_input, link))) {
    message(std::string("cannot make the glue sections: ") + ofl_error_text(ofl_last_error()));
    return false;
  }
  if (!frames_set_arm_options(l))
    return false;
  if (!l.opts.relocatable && !define_commons(l))
    return false;
  if (!edit_collect_garbage(l) || !frames_before_layout(l))
    return false;
  layout lay(l);
  l.lay = &lay;
  if (!build_id_add_note(l, lay))
    return false;
  if (!lay.plan() || !lay.record_assignments() || !edit_merge_sections(l) || !edit_discard_entries(l))
    return false;
  setup_thread_local(l);
  if (!dynamic_size(l))
    return false;
  if (!frames_after_sizing(l))
    return false;
  if (!lay.assign())
    return false;
  if (arm != nullptr && !l.opts.relocatable && !plan_stubs(l, lay))
    return false;
  if (!unwind_edit_index(l))
    return false;
  if (!erratum_fix_locations(l))
    return false;
  report_undefined(l);
  if (l.errors != 0)
    return false;
  // Symbols of output sections the link dropped move to the kept ones.
  fix_excluded_section_symbols(l.out, link);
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
  if (l.errors != 0 || !build_id_remember_place(l))
    return false;
  bool closed = ofl_close_file(l.out);
  l.out = nullptr;
  if (!closed) {
    message(std::string(l.opts.output) + ": " + ofl_error_text(ofl_last_error()));
    return false;
  }
  if (!build_id_write(l))
    return false;
  l.unfinished.clear();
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
  remove_unfinished();
  // As for the output: the back end lets go of the holders' sections (the
  // ARM section registry) before they are freed.
  for (ofl_descriptor* holder : {l.stubs, l.build_id_holder})
    if (holder != nullptr) {
      holder->target->release_descriptor(holder);
      ofl_close_without_flush(holder);
    }
  for (ofl_descriptor* d : l.opened) ofl_close_file(d);
  for (ofl_descriptor* d : l.needed_opened) ofl_close_file(d);
  already_linked_table_free();
}

void usage() {
  std::fprintf(stderr,
               "usage: %s -o OUT [-r] [-e SYMBOL] [--section-start=NAME=ADDR] [--section-load=NAME=ADDR]\n"
               "         [--defsym NAME=VALUE] [--no-undefined] [--trace] [--target NAME] [--emit-relocs]\n"
               "         [--build-id[=sha1|md5|uuid|0xHEX|none]] INPUT...\n"
               "  --section-start=NAME=ADDR  output section NAME runs at ADDR\n"
               "  --section-load=NAME=ADDR   and is loaded at ADDR (its bytes lie there in the image, as\n"
               "                             a linker script's AT() places them); the sections after it\n"
               "                             keep the same distance between load and run address\n"
               "  --build-id[=STYLE]         a .note.gnu.build-id naming the output: the SHA-1 (default)\n"
               "                             or MD5 of the whole file, random (uuid) or given bytes\n",
               program);
}

// The front end's own options (the link's basics).
int parse_basic_option(option_reader& r, options* o) {
  std::string_view arg = r.arg();
  if (arg == "-o" || arg == "-e") {
    const char* v = r.value_of(arg);
    if (v == nullptr)
      return -1;
    (arg == "-o" ? o->output : o->entry) = v;
  } else if (arg == "-r") {
    o->relocatable = true;
  } else if (arg == "--no-undefined") {
    o->no_undefined = true;
  } else if (arg == "--trace") {
    o->trace = true;
  } else if (arg.rfind("--section-start", 0) == 0 || arg.rfind("--section-load", 0) == 0 ||
             arg.rfind("--defsym", 0) == 0) {
    const char* option = arg.rfind("--section-start", 0) == 0  ? "--section-start"
                         : arg.rfind("--section-load", 0) == 0 ? "--section-load"
                                                               : "--defsym";
    const char* v = r.value_of(option);
    const char* eq = v != nullptr ? std::strchr(v, '=') : nullptr;
    uint32_t value = 0;
    if (eq == nullptr || eq == v || !parse_number(eq + 1, &value))
      return -1;
    std::string name(v, static_cast<size_t>(eq - v));
    if (option[2] == 'd')
      o->defsyms.push_back({name, value});
    else
      (option[10] == 's' ? o->starts : o->loads).push_back({name, value});
  } else {
    return 0;
  }
  return 1;
}

// Each area's option parser, tried in order until one takes the argument.
const option_parser option_parsers[] = {
    parse_basic_option,   parse_edit_option,     parse_target_option, parse_frames_option,
    parse_dynamic_option, parse_build_id_option, parse_unwind_option, parse_needed_option,
};

bool parse(int argc, char** argv, options* o) {
  option_reader r{argc, argv, 1};
  for (; r.i < argc; ++r.i) {
    int taken = 0;
    for (option_parser p : option_parsers)
      if ((taken = p(r, o)) != 0)
        break;
    if (taken < 0)
      return false;
    if (taken > 0)
      continue;
    std::string_view arg = r.arg();
    if (arg.size() > 1 && arg[0] == '-')
      return false;
    o->inputs.push_back(argv[r.i]);
  }
  return o->output != nullptr && !o->inputs.empty();
}

}  // namespace

int run(int argc, char** argv) {
  linker l;
  current = &l;
  int status = 2;
  if (parse(argc, argv, &l.opts)) {
    status = link_all(l) ? 0 : 1;
    finish(l);
  } else {
    usage();
  }
  current = nullptr;
  return status;
}

}  // namespace ofl_link
