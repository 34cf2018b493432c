// Dynamic linking in ofl-link: shared objects as outputs (-shared, --soname,
// --version-script, --hash-style, -rpath, --export-dynamic) and as inputs
// (with --as-needed), and the dynamic sizing of the link.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ofl/elf/arm/armlink.h"
#include "ofl/elf/elf.h"
#include "ofl/elf/final_link.h"
#include "ofl/elf/linktable.h"
#include "tools/ofl-link/layout.h"
#include "tools/ofl-link/linker.h"

namespace ofl_link {

namespace {

// The -z keywords that set dynamic flags: DT_FLAGS bits, DT_FLAGS_1 bits.
struct z_flag {
  const char* keyword;
  uint32_t flags;
  uint32_t flags_1;
};
// "now" and "origin" have a bit in both words, the other rows only in the second.
constexpr z_flag z_flags[] = {
    {"now", 0x8, 0x1},      {"origin", 0x1, 0x80},   {"nodelete", 0, 0x8},       {"nodlopen", 0, 0x40},
    {"initfirst", 0, 0x20}, {"interpose", 0, 0x400}, {"nodefaultlib", 0, 0x800}, {"nodump", 0, 0x1000},
    {"loadfltr", 0, 0x10},  {"global", 0, 0x2},
};

// -z KEYWORD (also -zKEYWORD): 1 taken, -1 an unknown keyword.
int parse_z_keyword(std::string_view keyword, options* o) {
  for (const z_flag& f : z_flags)
    if (keyword == f.keyword) {
      // Bits are added to those already there, so several -z options build up one set.
      o->dt_flags |= f.flags;
      o->dt_flags_1 |= f.flags_1;
      return 1;
    }
  // "lazy" takes back exactly the two bits that "now" sets, so the later of the two wins and the
  // flags of other keywords stay.
  if (keyword == "lazy") {
    o->dt_flags &= ~0x8u;
    o->dt_flags_1 &= ~0x1u;
  } else if (keyword == "combreloc" || keyword == "nocombreloc") {
    o->no_combreloc = keyword == "nocombreloc";
  } else if (keyword == "defs" || keyword == "undefs") {
    o->no_undefined = keyword == "defs";
  } else if (keyword == "execstack" || keyword == "noexecstack") {
    // dynamic_setup tells three states apart here: -1 for neither keyword, 0 for noexecstack and 1
    // for execstack.
    o->exec_stack = keyword == "execstack";
  } else {
    message("-z " + std::string(keyword) + ": unknown keyword");
    return -1;
  }
  return 1;
}

}  // namespace

// Returns 1 when the option was taken, 0 when it is none of these and -1 when it is wrong or lacks
// its value. Options with a value go through value_of, whose null lets the chain try the next
// spelling.
int parse_dynamic_option(option_reader& r, options* o) {
  std::string_view arg = r.arg();
  const char* v = nullptr;
  if (arg == "-z") {
    if (r.i + 1 >= r.argc)
      return -1;
    // The keyword is the next argument, so the reader is moved onto it and it is not read again as
    // an option or input.
    return parse_z_keyword(r.argv[++r.i], o);
  }
  if (arg.size() > 2 && arg.rfind("-z", 0) == 0 && arg[2] != '-')
    return parse_z_keyword(arg.substr(2), o);
  if (arg == "-shared" || arg == "--shared") {
    o->shared = true;
  } else if (arg == "-pie" || arg == "--pie") {
    o->pie = true;
  } else if (arg == "-E" || arg == "--export-dynamic") {
    o->export_dynamic = true;
  } else if (arg == "--allow-shlib-undefined" || arg == "--no-allow-shlib-undefined") {
    o->shlib_undefined = arg == "--allow-shlib-undefined";
  } else if (arg == "--as-needed" || arg == "--no-as-needed") {
    // The switch applies to the inputs after it, so it is stored with the number of inputs seen so
    // far; input_as_needed evaluates the marks later.
    o->as_needed_marks.push_back({o->inputs.size(), arg == "--as-needed"});
  } else if ((v = r.value_of("--soname")) != nullptr || (v = r.value_of("-soname")) != nullptr ||
             (v = r.value_of("-h")) != nullptr) {
    o->soname = v;
  } else if ((v = r.value_of("--version-script")) != nullptr) {
    o->version_script = v;
  } else if ((v = r.value_of("-rpath")) != nullptr || (v = r.value_of("--rpath")) != nullptr) {
    // Repeated options add up in command-line order: "-rpath /a -rpath /b" gives "/a:/b". --audit
    // and --depaudit join their values the same way.
    o->rpath = o->rpath.empty() ? std::string(v) : o->rpath + ":" + v;
  } else if ((v = r.value_of("--filter")) != nullptr || (v = r.value_of("-F")) != nullptr) {
    o->filter = v;
  } else if ((v = r.value_of("--auxiliary")) != nullptr || (v = r.value_of("-f")) != nullptr) {
    o->auxiliary.push_back(v);
  } else if ((v = r.value_of("--audit")) != nullptr) {
    o->audit = o->audit.empty() ? std::string(v) : o->audit + ":" + v;
  } else if ((v = r.value_of("--depaudit")) != nullptr || (v = r.value_of("-P")) != nullptr) {
    o->depaudit = o->depaudit.empty() ? std::string(v) : o->depaudit + ":" + v;
  } else if ((v = r.value_of("--dynamic-linker")) != nullptr) {
    o->dynamic_linker = v;
  } else if ((v = r.value_of("--hash-style")) != nullptr) {
    std::string_view style = v;
    if (style != "sysv" && style != "gnu" && style != "both")
      return -1;
    o->hash_style = v;
  } else if (arg == "--soname" || arg == "-soname" || arg == "-h" || arg == "--version-script" || arg == "-rpath" ||
             arg == "--rpath" || arg == "--dynamic-linker" || arg == "--hash-style" || arg == "--filter" ||
             arg == "-F" || arg == "--auxiliary" || arg == "-f" || arg == "--audit" || arg == "--depaudit" ||
             arg == "-P") {
    // These names get here only after value_of found no value for them. Returning 0 instead would
    // say that the option is unknown to this parser.
    return -1;  // the value is missing
  } else {
    return 0;
  }
  return 1;
}

namespace {

// --- version scripts ------------------------------------------------------------------

struct script_reader {
  std::string text;
  // The reading position never passes text.size(), which keeps the compare call in skip_space
  // within its range.
  size_t at = 0;
  // Empty as long as the syntax is right; read_version_script prints it with the script's path.
  std::string error;

  void skip_space() {
    // Space and comments may alternate, so the loop runs until a round finds neither.
    for (;;) {
      while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
      if (at < text.size() && text[at] == '#') {
        while (at < text.size() && text[at] != '\n') ++at;
      } else if (text.compare(at, 2, "/*") == 0) {
        size_t end = text.find("*/", at + 2);
        at = end == std::string::npos ? text.size() : end + 2;
      } else {
        return;
      }
    }
  }
  // A mismatch consumes only space and comments, so a caller can try one mark and then read a word
  // from the same place.
  bool eat(char c) {
    skip_space();
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  // A name or pattern: up to a space or one of the script's punctuation
  // marks; quoted text stands as it is.
  std::string word(bool* quoted) {
    // An empty result means that no word was there: a punctuation mark, the end of the text, an
    // unclosed quote or an empty pair of quotes. The callers turn it into a syntax error.
    skip_space();
    *quoted = false;
    std::string out;
    if (at < text.size() && text[at] == '"') {
      size_t end = text.find('"', at + 1);
      if (end == std::string::npos)
        return out;
      out = text.substr(at + 1, end - at - 1);
      at = end + 1;
      *quoted = true;
      return out;
    }
    // strchr also finds the string's terminating zero, so a zero byte in the script ends a word
    // too.
    while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])) &&
           std::strchr("{};:", text[at]) == nullptr)
      out += text[at++];
    return out;
  }
};

// The copy lives in the output's pool because the nodes are used after the reader and its text are
// gone.
char* keep(linker& l, const std::string& text) { return ofl_pool_copy_text(l.out, text.c_str(), text.size()); }

template <typename T>
T* zeroed(linker& l) {
  // No constructor runs, so T must be valid as all zero bytes. The lists below rely on this for
  // their null ends.
  return static_cast<T*>(ofl_pool_alloc_zeroed(l.out, sizeof(T)));
}

bool has_wildcard(const std::string& pattern) { return pattern.find_first_of("*?[") != std::string::npos; }

// One node's body: "global:" and "local:" sections of patterns.
bool read_patterns(linker& l, script_reader& r, version_node* node) {
  // Each tail points at the link to fill next, which keeps both lists in script order without
  // walking them.
  version_pattern** tails[2] = {&node->globals, &node->locals};
  // Patterns ahead of any label count as global.
  int side = 0;
  while (!r.eat('}')) {
    bool quoted;
    std::string w = r.word(&quoted);
    if (w.empty()) {
      r.error = "unexpected end of the node";
      return false;
    }
    // The word is a label only with a colon after it. In "global;" it is an ordinary pattern, and
    // so it is in quotes.
    if (!quoted && (w == "global" || w == "local") && r.eat(':')) {
      side = w == "local";
      continue;
    }
    if (!quoted && w == "extern") {
      r.error = "extern language blocks are not supported";
      return false;
    }
    // The semicolon is required after the last pattern as well, just before the closing brace.
    if (!r.eat(';')) {
      r.error = "missing ';' after " + w;
      return false;
    }
    auto* p = zeroed<version_pattern>(l);
    if (p == nullptr || (p->text = keep(l, w)) == nullptr)
      return false;
    // Quotes make a wildcard plain text: "f*" in quotes matches only that name, while a bare f* is
    // a pattern. A bare word without any of *?[ is literal too.
    p->flags = quoted || !has_wildcard(w) ? version_literal : 0;
    *tails[side] = p;
    tails[side] = &p->next;
  }
  return true;
}

bool read_version_script(linker& l, const char* path, version_node** out) {
  std::ifstream in(path);
  if (!in) {
    message(std::string(path) + ": cannot read the version script");
    return false;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  script_reader r;
  r.text = buffer.str();
  version_node** tail = out;
  uint32_t number = 0;
  // Space is skipped before the end is tested, so blank lines or comments after the last node do
  // not start another one.
  for (r.skip_space(); r.at < r.text.size(); r.skip_space()) {
    auto* node = zeroed<version_node>(l);
    if (node == nullptr)
      return false;
    bool quoted;
    // A node that opens with its brace is anonymous and gets an empty name.
    std::string name = r.at < r.text.size() && r.text[r.at] == '{' ? std::string() : r.word(&quoted);
    if (!r.eat('{')) {
      r.error = "missing '{'";
      break;
    }
    node->name = keep(l, name);
    // Named nodes count 1, 2, 3 in script order; an anonymous one gets 0 and uses up no number.
    node->number = name.empty() ? 0 : ++number;
    node->name_index = UINT32_MAX;
    node->match = link_version_pattern_match;
    if (!read_patterns(l, r, node))
      break;
    // The versions this one builds on, by name.
    version_dependency** deps = &node->dependencies;
    for (;;) {
      r.skip_space();
      if (r.eat(';'))
        break;
      std::string dep = r.word(&quoted);
      if (dep.empty()) {
        r.error = "missing ';' after the node";
        break;
      }
      auto* d = zeroed<version_dependency>(l);
      if (d == nullptr)
        return false;
      // The node being read is not in the list yet, so a dependency can be found only among the
      // nodes above it.
      for (version_node* n = *out; n != nullptr; n = n->next)
        if (dep == n->name)
          d->node = n;
      *deps = d;
      deps = &d->next;
    }
    if (!r.error.empty())
      break;
    *tail = node;
    // A node joins the list only here, after its patterns and dependencies have been read without
    // a syntax error.
    tail = &node->next;
  }
  if (!r.error.empty()) {
    message(std::string(path) + ": " + r.error);
    return false;
  }
  return true;
}

// --- shared objects as inputs -----------------------------------------------------

bool is_shared(const ofl_descriptor* d) { return d->kind == kind_object && (d->file_flags & file_dynamic) != 0; }

bool input_as_needed(const options& o, size_t index) {
  bool on = false;
  for (const options::as_needed_mark& m : o.as_needed_marks)
    if (m.position <= index)
      on = m.on;
  return on;
}

// Output sections whose every input is a linker-made section the sizing
// dropped (version sections without versions, an interpreter nobody named)
// leave the output.
void drop_empty_outputs(linker& l) {
  for (const placed_output& o : l.lay->outputs()) {
    // An output without inputs does not count as dropped and stays.
    bool all_dropped = !o.inputs.empty();
    // Both bits are needed on each input: one excluded section that the linker did not make, or
    // one linker-made section still in use, keeps the output.
    for (section_record* s : o.inputs)
      all_dropped = all_dropped &&
                    (s->attributes & (sec_exclude | sec_linker_created)) == (sec_exclude | sec_linker_created);
    // An output excluded earlier is passed over, so it is not unlinked and counted down a second
    // time.
    section_record* out = o.section;
    if (!all_dropped || (out->attributes & sec_exclude) != 0)
      continue;
    out->attributes |= sec_exclude;
    // A missing neighbour means the section was the first or last, so the descriptor's own end of
    // the list is moved instead.
    if (out->prev_section != nullptr)
      out->prev_section->next_section = out->next_section;
    else
      l.out->first_section = out->next_section;
    if (out->next_section != nullptr)
      out->next_section->prev_section = out->prev_section;
    else
      l.out->last_section = out->prev_section;
    // Its own links stay: they tell where it stood (symbols defined in it
    // move to the kept sections around it).
    --l.out->num_sections;
  }
}

}  // namespace

// Runs before dynamic_size, which needs the sections and version nodes prepared here. Combinations
// that cannot be linked are refused before any link state is changed.
bool dynamic_setup(linker& l) {
  const options& o = l.opts;
  link_context* link = &l.link;
  if (o.pie) {
    message("-pie: position-independent executables are not made by this linker");
    return false;
  }
  if (o.shared && o.relocatable) {
    message("-shared and -r cannot be used together");
    return false;
  }
  if ((o.filter != nullptr || !o.auxiliary.empty()) && !o.shared) {
    message(std::string(o.filter != nullptr ? "--filter" : "--auxiliary") +
            " names a filter of a shared object: -shared is needed");
    return false;
  }
  if (!o.relocatable) {
    if (o.shared) {
      // The executable bits are cleared in the link options and in the output's file flags, so
      // that both describe a shared object.
      link->options[1] &= ~link_executable;
      link->options[1] |= link_shared;
      l.out->file_flags &= ~file_executable;
      // A shared object starts nowhere unless asked to.
      if (std::strcmp(o.entry, "_start") == 0)
        l.opts.entry = "0";
    }
    // A Symbian loader reads the dynamic sections from the file and knows
    // only ".hash" (its tags are made file offsets; ".gnu.hash"'s is not).
    const arm_link_table* arm = arm_link_table_of(link);
    bool symbian = arm != nullptr && arm->is_symbian;
    // Without --hash-style, Symbian gets "sysv" and other targets "both". "both" differs from
    // either single name, so it passes the two tests below and sets both table bits.
    std::string_view style = o.hash_style != nullptr ? o.hash_style : symbian ? "sysv" : "both";
    if (symbian && style != "sysv") {
      message("--hash-style=" + std::string(style) + ": the Symbian target has only the sysv hash table");
      return false;
    }
    if (style != "gnu")
      link->options[1] |= link_emit_hash;
    if (style != "sysv")
      link->options[1] |= link_emit_gnu_hash;
    link->options[1] |= link_new_dtags;
    if (o.export_dynamic)
      link->options[1] |= link_export_dynamic;
    // A shared object may leave references to what its users supply;
    // an executable's references to nothing are reported as errors once
    // (before the relocations: ofl-link's own report).
    link->unresolved_in_objects = o.no_undefined ? unresolved_error : o.shared ? unresolved_ignore : unresolved_warn;
    // References a shared input leaves open: allowed when making a shared
    // object, errors for an executable only when asked for.
    int allow_shlib = o.shlib_undefined != -1 ? o.shlib_undefined : o.shared;
    link->unresolved_in_shared = allow_shlib != 0         ? unresolved_ignore
                                 : o.shlib_undefined == 0 ? unresolved_error
                                                          : unresolved_warn;
    // The dynamic relocations sorted, relative ones first and counted
    // (DT_RELCOUNT, in the one spare entry kept for it), as ld does.
    if (!o.no_combreloc) {
      link->options[1] |= link_combine_relocs;
      link->spare_dynamic_tags = 1;
    }
    link->dynamic_flags |= o.dt_flags;
    link->dynamic_flags_1 |= o.dt_flags_1;
    // With neither keyword given, no stack bit is set.
    if (o.exec_stack != -1)
      link->options[1] |= o.exec_stack != 0 ? link_exec_stack : link_noexec_stack;
    link->init_function = "_init";
    link->fini_function = "_fini";
  }
  // The dynamic sections live in the first object: a shared input would
  // otherwise become their owner, and its sections stay out of the output.
  bool shared_input = false;
  for (size_t i = 0; i < l.opened.size(); ++i) {
    if (!is_shared(l.opened[i]))
      continue;
    shared_input = true;
    // The index counts opened files while the marks count named inputs, so the two lists must run
    // in step. The new class bit is added to those the file already has.
    if (input_as_needed(o, i))
      elf_set_link_class(l.opened[i], elf_get_link_class(l.opened[i]) | elf_link_class_as_needed);
  }
  if (shared_input && !o.relocatable) {
    ofl_descriptor* first = nullptr;
    // Shared inputs are skipped even when they come first on the command line; the earliest
    // ordinary object becomes the owner.
    for (ofl_descriptor* d : l.opened)
      if (d->kind == kind_object && !is_shared(d) && first == nullptr)
        first = d;
    // Without an ordinary object the library is not called, so the message gives its own reason
    // instead of the library's last error.
    if (first == nullptr || !elf_make_dynamic_sections(first, link)) {
      message(std::string("cannot make the dynamic sections: ") +
              (first == nullptr ? "no object to hold them" : ofl_error_text(ofl_last_error())));
      return false;
    }
  }
  if (o.version_script != nullptr && !read_version_script(l, o.version_script, &l.version_nodes))
    return false;
  return true;
}

bool dynamic_size(linker& l) {
  link_context* link = &l.link;
  // Without an ELF link table there is nothing to size, which counts as success.
  if (elf_link_table_of(link) == nullptr)
    return true;
  const options& o = l.opts;
  section_record* interpreter = nullptr;
  // An option not given is an empty string here but null for the library. The pointer refers into
  // the options' own string, so a temporary must not be passed.
  auto named = [](const std::string& text) { return text.empty() ? nullptr : text.c_str(); };
  // The library takes a list ended by null, so the terminator goes on a copy and the options stay
  // as they are.
  std::vector<const char*> auxiliary = o.auxiliary;
  auxiliary.push_back(nullptr);
  // The symbol, hash and string tables are sized second, and only if the first call succeeded. A
  // soname is passed on only for a shared object.
  if (!elf_size_dynamic_sections(l.out, o.shared ? o.soname : nullptr, named(o.rpath), o.filter, named(o.audit),
                                 named(o.depaudit), auxiliary.data(), link, &interpreter, &l.version_nodes) ||
      !ofl_elf_size_dynsym_hash_dynstr(l.out, link)) {
    // The general message is left out when errors were already counted, so one failure is not
    // reported twice.
    if (l.errors == 0)
      message(std::string("cannot size the link: ") + ofl_error_text(ofl_last_error()));
    return false;
  }
  // The program interpreter's name, or no ".interp" at all.
  if (interpreter != nullptr) {
    if (o.dynamic_linker != nullptr) {
      // The section's size includes the terminating zero: a name of 10 characters gives 11, while
      // the copy is asked for with 10.
      size_t size = std::strlen(o.dynamic_linker) + 1;
      interpreter->bytes = reinterpret_cast<uint8_t*>(ofl_pool_copy_text(l.out, o.dynamic_linker, size - 1));
      if (interpreter->bytes == nullptr)
        return false;
      interpreter->byte_size = static_cast<uint32_t>(size);
    } else {
      // Marking the section is enough, as drop_empty_outputs removes its output section when
      // nothing else is in it.
      interpreter->attributes |= sec_exclude;
    }
  }
  // This must come last, since it judges by the exclude marks that the sizing and the interpreter
  // step above have set.
  drop_empty_outputs(l);
  return true;
}

}  // namespace ofl_link
