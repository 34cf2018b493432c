// The shared objects that shared inputs need (their DT_NEEDED entries),
// found and loaded as a linker front end does once every input is in:
// searched in the -rpath-link directories, then the -rpath ones, then the
// run path of the object that needs one ($ORIGIN its directory), then the
// -L directories. Such an object resolves the references of the objects
// that need it; a regular object's reference to it is an error unless
// --copy-dt-needed-entries is given, which makes it needed by the output
// too. One that cannot be found is a warning.
//
// -l NAME (-lNAME, --library NAME) is an input found in the -L directories,
// all of them whatever their place on the command line, as ld.lld-19 finds
// it: in each directory in turn libNAME.so, then libNAME.a; -l:FILE takes
// FILE itself. A shared object found so is needed under its file's name
// when it has no DT_SONAME, not under the path.
#include <sys/stat.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ofl/elf/elf.h"
#include "ofl/elf/linktable.h"
#include "tools/ofl-link/linker.h"

namespace ofl_link {

namespace {

// The name of a -l option at hand, or null (also when its value is missing).
const char* library_name(option_reader& r) {
  std::string_view arg = r.arg();
  if (arg == "-l")
    return r.i + 1 < r.argc ? r.argv[++r.i] : nullptr;
  if (arg.size() > 2 && arg.rfind("-l", 0) == 0)
    return r.argv[r.i] + 2;
  return r.value_of("--library");
}

}  // namespace

int parse_needed_option(option_reader& r, options* o) {
  std::string_view arg = r.arg();
  const char* v = nullptr;
  if (arg == "--copy-dt-needed-entries" || arg == "--no-copy-dt-needed-entries" || arg == "--add-needed" ||
      arg == "--no-add-needed") {
    // --[no-]add-needed: the older spellings.
    o->copy_dt_needed = arg == "--copy-dt-needed-entries" || arg == "--add-needed";
  } else if ((v = library_name(r)) != nullptr) {
    o->libraries.push_back({o->inputs.size(), v});
    o->inputs.push_back(v);
  } else if (arg == "-l" || arg == "--library") {
    return -1;  // the value is missing
  } else if ((v = r.value_of("-rpath-link")) != nullptr || (v = r.value_of("--rpath-link")) != nullptr) {
    o->rpath_link.push_back(v);
  } else if ((v = r.value_of("--library-path")) != nullptr || (v = r.value_of("-L")) != nullptr) {
    o->library_dirs.push_back(v);
  } else if (arg.size() > 2 && arg.rfind("-L", 0) == 0) {
    o->library_dirs.push_back(r.argv[r.i] + 2);
  } else if (arg == "-rpath-link" || arg == "--rpath-link" || arg == "-L" || arg == "--library-path") {
    return -1;  // the value is missing
  } else {
    return 0;
  }
  return 1;
}

namespace {

bool is_shared(const ofl_descriptor* d) { return d->kind == kind_object && (d->file_flags & file_dynamic) != 0; }

std::string_view last_component(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Whether a shared object answers to a DT_NEEDED name: its own DT_NEEDED
// name (its soname), or the last component of its file name.
bool answers_to(ofl_descriptor* d, const char* name) {
  const char* needed = elf_get_needed_name(d);
  return (needed != nullptr && std::string_view(needed) == name) || last_component(d->file_name) == name;
}

// Each directory of a colon-separated list, $ORIGIN and ${ORIGIN} standing
// for `origin`.
template <typename Visit>
bool each_directory(std::string_view list, std::string_view origin, Visit visit) {
  for (size_t start = 0; start <= list.size();) {
    size_t colon = list.find(':', start);
    if (colon == std::string_view::npos)
      colon = list.size();
    std::string dir(list.substr(start, colon - start));
    for (const char* token : {"${ORIGIN}", "$ORIGIN"})
      for (size_t at; (at = dir.find(token)) != std::string::npos;)
        dir.replace(at, std::string_view(token).size(), origin);
    if (!dir.empty() && visit(dir))
      return true;
    start = colon + 1;
  }
  return false;
}

struct search {
  linker& l;
  ofl_descriptor* found = nullptr;

  // A shared object of the output's kind at `path`: opened and kept.
  bool try_path(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return false;
    l.needed_paths.push_back(path);
    ofl_descriptor* d = ofl_open_input_file(l.needed_paths.back().c_str(), l.opts.target);
    if (d == nullptr)
      return false;
    l.needed_opened.push_back(d);
    // Anything else of that name is passed over, as a library search does.
    if (!ofl_identify_format(d, kind_object) || !is_shared(d) || d->target != l.out->target)
      return false;
    found = d;
    return true;
  }
  bool in(std::string_view dir, const char* name) { return try_path(std::string(dir) + "/" + name); }
};

// The shared object for one DT_NEEDED name of `needer`, or null.
ofl_descriptor* find_needed(linker& l, const char* name, ofl_descriptor* needer) {
  search s{l};
  if (std::string_view(name).find('/') != std::string_view::npos)
    return s.try_path(name) ? s.found : nullptr;
  auto look = [&](const std::string& dir) { return s.in(dir, name); };
  for (const std::string& list : l.opts.rpath_link)
    if (each_directory(list, ".", look))
      return s.found;
  if (each_directory(l.opts.rpath, ".", look))
    return s.found;
  std::string_view path = needer->file_name;
  size_t slash = path.rfind('/');
  std::string origin = slash == std::string_view::npos ? "." : std::string(path.substr(0, slash));
  for (elf_needed_entry* run = elf_get_runpath_list(&l.link); run != nullptr; run = run->next)
    if (run->input == needer && each_directory(run->name, origin, look))
      return s.found;
  for (const std::string& dir : l.opts.library_dirs)
    if (s.in(dir, name))
      return s.found;
  return nullptr;
}

}  // namespace

bool needed_load(linker& l) {
  if (l.opts.relocatable || elf_link_table_of(&l.link) == nullptr)
    return true;
  std::set<std::string> missing;
  // The list grows as the objects found add their own needs.
  for (elf_needed_entry* e = elf_get_needed_list(&l.link); e != nullptr; e = e->next) {
    bool have = false;
    ofl_descriptor* left_out = nullptr;
    for (ofl_descriptor* d : l.opened)
      if (is_shared(d) && answers_to(d, e->name)) {
        // An as-needed input nothing used stayed out of the link.
        if (elf_get_link_class(d) & elf_link_class_as_needed)
          left_out = d;
        else
          have = true;
      }
    for (ofl_descriptor* d : l.needed_loaded) have = have || answers_to(d, e->name);
    if (have || missing.count(e->name) != 0)
      continue;
    if (left_out != nullptr) {
      // Named on the command line: a regular object may use it directly.
      elf_set_link_class(left_out, elf_link_class_dt_needed);
      if (!load_input(l, left_out, false))
        return false;
      l.needed_loaded.push_back(left_out);
      continue;
    }
    ofl_descriptor* found = find_needed(l, e->name, e->input);
    if (found == nullptr) {
      message(std::string("warning: ") + e->name + ", needed by " + input_name(e->input) +
              ", not found (try using -rpath or -rpath-link)");
      missing.insert(e->name);
      continue;
    }
    uint32_t link_class = elf_link_class_dt_needed;
    if (!l.opts.copy_dt_needed)
      link_class |= elf_link_class_no_copy_needed;
    elf_set_link_class(found, link_class);
    if (!load_input(l, found, true))
      return false;
    l.needed_loaded.push_back(found);
  }
  return true;
}

bool libraries_find(linker& l) {
  bool all_found = true;
  for (const options::library& lib : l.opts.libraries) {
    std::string_view name = lib.name;
    std::vector<std::string> files;
    if (!name.empty() && name[0] == ':')
      files.emplace_back(name.substr(1));
    else
      files = {"lib" + std::string(name) + ".so", "lib" + std::string(name) + ".a"};
    const std::string* found = nullptr;
    for (size_t d = 0; d < l.opts.library_dirs.size() && found == nullptr; ++d)
      for (const std::string& file : files) {
        const std::string& dir = l.opts.library_dirs[d];
        std::string path = dir.empty() || dir.back() == '/' ? dir + file : dir + "/" + file;
        struct stat st;
        if (stat(path.c_str(), &st) == 0) {
          found = &l.library_paths.emplace_back(std::move(path));
          break;
        }
      }
    if (found == nullptr) {
      message(std::string("unable to find library -l") + lib.name);
      all_found = false;
      continue;
    }
    l.opts.inputs[lib.position] = found->c_str();
  }
  return all_found;
}

void libraries_name(linker& l) {
  for (const options::library& lib : l.opts.libraries) {
    ofl_descriptor* d = l.opened[lib.position];
    if (is_shared(d))
      elf_set_needed_name(d, last_component(d->file_name).data());
  }
}

}  // namespace ofl_link
