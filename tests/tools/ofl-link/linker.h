// What the parts of one ofl-link run share: the command-line options, the
// link record with the linker's state around it, and the helpers every part
// uses. A part that adds options or link steps lives in a file of its own
// here, declares its entry points in a block of its own below, and is called
// from main.cpp (its option parser in the list `parse` tries, its steps as
// single calls in `link_all`).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "ofl/link.h"
#include "ofl/ofl.h"

namespace ofl_link {

extern const char* const program;

// One run of the front end over a command line (argv[0] unused): parse, link,
// release everything; the exit status (0 linked, 1 failed, 2 usage). main()
// calls it once; the link fuzz targets call it for every input.
int run(int argc, char** argv);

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
  std::vector<section_start> loads;  // --section-load: load addresses apart from run addresses
  std::vector<defsym> defsyms;
  bool no_undefined = false;
  bool trace = false;
  std::vector<const char*> inputs;
  // Each area's options follow, in a block of its own.
  // Link-time editing (edit.cpp).
  bool no_merge = false;
  bool gc_sections = false;
  bool print_gc_sections = false;
  std::vector<std::string> undefined;  // --undefined: references, and roots of the collection
  // The build-id note (build_id.cpp): its style, or null for none.
  const char* build_id = nullptr;
  // Target vector and output form (target.cpp).
  const char* target = nullptr;
  bool emit_relocs = false;

  // Exception frames and ARM output rewriting (frames.cpp).
  bool eh_frame_hdr = false;
  int v4bx_fix = 0;   // 1: BX Rn becomes MOV PC, Rn; 2: through veneers
  int vfp11_fix = 0;  // 2 scalar, 3 vector
  bool fix_cortex_a8 = false;
  bool be8 = false;
  // Unwind-index tables (unwind.cpp).
  bool no_merge_exidx = false;
  // Dynamic linking (dynamic.cpp).
  bool shared = false;
  bool pie = false;
  bool export_dynamic = false;
  const char* soname = nullptr;
  const char* version_script = nullptr;
  const char* hash_style = nullptr;  // sysv, gnu or both (the default)
  const char* dynamic_linker = nullptr;
  std::string rpath;
  // Filter libraries (--filter, --auxiliary; shared objects only) and
  // audit libraries (--audit, --depaudit: several join with ':').
  const char* filter = nullptr;
  std::vector<const char*> auxiliary;
  std::string audit, depaudit;
  uint32_t dt_flags = 0;    // -z keywords: the DT_FLAGS word
  uint32_t dt_flags_1 = 0;  // and the DT_FLAGS_1 word
  bool no_combreloc = false;  // -z nocombreloc: dynamic relocations unsorted, no DT_RELCOUNT
  int exec_stack = -1;      // -z execstack 1, -z noexecstack 0, else as the inputs' notes say
  int shlib_undefined = -1;  // --[no-]allow-shlib-undefined: 1 allow, 0 report as errors, -1 as the output kind says
  struct as_needed_mark {
    size_t position;  // applies to the inputs from this one on
    bool on;
  };
  std::vector<as_needed_mark> as_needed_marks;
  // The objects shared inputs need (needed.cpp): where they are searched,
  // and whether the output may use them directly.
  std::vector<std::string> rpath_link;    // -rpath-link, each a colon-separated list
  std::vector<std::string> library_dirs;  // -L
  bool copy_dt_needed = false;
  // -l NAME: an input found in the -L directories once they are all known
  // (`inputs` holds the name at its place until then).
  struct library {
    size_t position;
    const char* name;  // as given after -l (":FILE" for an exact file name)
  };
  std::vector<library> libraries;
};

// One link: the link record first, so that the callbacks find the rest.
struct linker {
  link_context link{};
  options opts;
  std::vector<ofl_descriptor*> opened;  // command-line inputs, in order
  ofl_descriptor* out = nullptr;
  const target_vector* out_target = nullptr;  // outlives out, for the table's release
  std::string unfinished;  // the output while it is written: removed unless the link succeeds
  int errors = 0;
  std::vector<link_symbol*> defined;  // the entries the front end defined
  class layout* lay = nullptr;
  ofl_descriptor* stubs = nullptr;  // holds the long-branch stub sections
  // Each area's link state follows, in a block of its own.

  // Dynamic linking (dynamic.cpp): the version script's nodes.
  version_node* version_nodes = nullptr;
  // The objects shared inputs need (needed.cpp): every file opened while
  // searching (closed with the inputs), their names, and those in the link.
  std::vector<ofl_descriptor*> needed_opened;
  std::deque<std::string> needed_paths;
  std::vector<ofl_descriptor*> needed_loaded;
  std::deque<std::string> library_paths;  // where the -l inputs were found
  // Link-time editing (edit.cpp): the roots of section garbage collection.
  std::vector<const char*> gc_roots;
  // The build-id note (build_id.cpp): its section, its holder, and where its
  // description lies in the output file.
  ofl_descriptor* build_id_holder = nullptr;
  section_record* build_id_note = nullptr;
  int64_t build_id_offset = 0;
};

inline linker* of(link_context* link) { return reinterpret_cast<linker*>(link); }

// The name of an input as a linker prints it: archive(member).
std::string input_name(const ofl_descriptor* d);

// A line on standard error, after the program's name.
void message(const std::string& text);

// The entry of a name, defined in the given section (the output's absolute
// section for plain values) at value, as a linker script assignment does;
// with provide, only when something refers to it and nothing defines it.
bool define_symbol(linker& l, const char* name, section_record* section, uint32_t value, bool provide);

// A number in C notation (0x.., 0.., decimal), the whole text.
bool parse_number(const char* text, uint32_t* value);

// The command line as an option parser sees it: argv[i] is the argument at
// hand; value_of consumes the value of an option given as "OPTION VALUE" or
// "OPTION=VALUE" and answers null when the argument is not that option or
// its value is missing.
struct option_reader {
  int argc;
  char** argv;
  int i;
  std::string_view arg() const { return argv[i]; }
  const char* value_of(std::string_view option);
};

// An area's option parser: 1 when it took the argument (and its value), 0
// when the argument is not one of its options, -1 when it is one but is
// malformed.
using option_parser = int (*)(option_reader& reader, options* o);

// Link-time editing (edit.cpp): --no-merge; mergeable sections are merged
// (after the layout plan, before addresses) unless it is given or the
// output is relocatable.
int parse_edit_option(option_reader& reader, options* o);
bool edit_merge_sections(linker& l);
// Dynamic linking (dynamic.cpp): its options; the link options and inputs'
// link classes once the output exists; the dynamic sizing before addresses.
int parse_dynamic_option(option_reader& reader, options* o);
bool dynamic_setup(linker& l);
bool dynamic_size(linker& l);
// The objects shared inputs need (needed.cpp): -rpath-link DIR, -L DIR,
// --[no-]copy-dt-needed-entries; their search and loading once every input
// is in. The -l inputs are searched in the -L directories before the
// inputs are opened (false, with a message for each, when one is nowhere),
// and those that are shared objects are needed under their file's name
// once opened.
int parse_needed_option(option_reader& reader, options* o);
bool needed_load(linker& l);
bool libraries_find(linker& l);
void libraries_name(linker& l);
// An input joins the link (unless it has already, as a command-line input
// left out by --as-needed has) and its symbols are added; false (with a
// message) when they cannot be.
bool load_input(linker& l, ofl_descriptor* input, bool join);
// --undefined SYMBOL: an undefined reference before any input (so that
// archives are searched for it), and a root of section garbage collection.
bool edit_undefined_symbols(linker& l);
// --gc-sections (--print-gc-sections lists what goes): input sections that
// nothing reaches from the entry, the --undefined symbols and the sections
// the layout keeps are left out, before the layout.
bool edit_collect_garbage(linker& l);
// Stab entries describing removed code go (after the layout plan, before
// addresses: the stab sections shrink).
bool edit_discard_entries(linker& l);

// Target vector (target.cpp): --target NAME reads every input through the
// named vector and writes the output with it (the VxWorks and Symbian ARM
// vectors are reached only so); without it the output takes the first
// object's vector. --emit-relocs (-q) keeps the inputs' relocations in a
// final link's output.
int parse_target_option(option_reader& reader, options* o);
bool check_target(const linker& l);
const char* output_vector_name(const linker& l, ofl_descriptor* first);
void set_output_form(linker& l);

// Exception frames and ARM output rewriting (frames.cpp): the options; the
// ARM link options set once the inputs' attributes are merged; the frame
// header section made before the layout; the frame editing after sizing.
int parse_frames_option(option_reader& reader, options* o);
bool frames_set_arm_options(linker& l);
bool frames_before_layout(linker& l);
bool frames_after_sizing(linker& l);

// ARM erratum fixes (erratum.cpp): the VFP11 veneers' addresses settled once
// the layout is final.
bool erratum_fix_locations(linker& l);

// The build-id note (build_id.cpp): --build-id[=sha1|md5|uuid|0xHEX|none];
// the note joins the layout before its plan; its place in the file is
// taken once the final link has laid the file out; its description is
// written into the closed output.
int parse_build_id_option(option_reader& reader, options* o);
bool build_id_add_note(linker& l, class layout& lay);
bool build_id_remember_place(linker& l);
bool build_id_write(linker& l);

// Unwind-index tables (unwind.cpp): --no-merge-exidx-entries; the tables
// edited once the code is placed (stubs included), then the layout again.
int parse_unwind_option(option_reader& reader, options* o);
bool unwind_edit_index(linker& l);

}  // namespace ofl_link
