// ofl-dump [--target NAME] --LISTING FILE...
//
// Opens each file through the object-file library as an object and prints
// the listing asked for. Errors go to standard error with the library's text
// and make the status 1; the other files are still listed.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "dump.h"

namespace ofl_dump {

namespace {

// Adding a row is enough to add a listing: main matches the option text against this table and
// usage prints it. A row may leave its kind out, since dump_file compares it only with
// kind_archive and handles the rest as object listings.
constexpr mode modes[] = {
    {"--sections", list_sections},
    {"--private", list_private},
    {"--members", list_members, kind_archive},
    {"--symbols", list_symbols},
    {"--dynamic-symbols", list_dynamic_symbols},
    {"--relocs", list_relocs},
    {"--dynamic-relocs", list_dynamic_relocs},
};

const char* program = "ofl-dump";

void usage() {
  std::fprintf(stderr, "usage: %s [--target NAME] LISTING FILE...\nlistings:", program);
  for (const mode& m : modes) std::fprintf(stderr, " %s", m.option);
  std::fputc('\n', stderr);
}

void report(const char* file, const char* text) { std::fprintf(stderr, "%s: %s: %s\n", program, file, text); }

// Lists one file; false after reporting an error.
bool dump_file(const char* file, const char* target, const mode& chosen, bool name_files) {
  ofl_descriptor* d = ofl_open_input_file(file, target);
  if (d == nullptr) {
    report(file, ofl_error_text(ofl_last_error()));
    return false;
  }
  // The listing is gathered in memory and printed only on success, so a file that fails midway
  // leaves neither a partial listing nor its "file:" line on standard output.
  std::string out;
  if (name_files)
    out += std::string("file: ") + file + "\n";
  bool ok;
  // An archive listing accepts nothing but an archive. Other listings try the file as an object
  // first, then as an archive whose members are listed one by one. Each && keeps a listing from
  // running before the format is settled.
  if (chosen.kind == kind_archive)
    ok = ofl_identify_format(d, kind_archive) && chosen.list(d, out);
  else if (ofl_identify_format(d, kind_object))
    ok = chosen.list(d, out);
  else
    ok = ofl_identify_format(d, kind_archive) && list_each_member(d, chosen.list, out);
  if (!ok)
    report(file, ofl_error_text(ofl_last_error()));
  else
    std::fwrite(out.data(), 1, out.size(), stdout);
  ofl_close_file(d);
  return ok;
}

}  // namespace

void append_hex(std::string& out, uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  out += text;
}

// Names are written in table order and their bits cleared, so what is left at the end is what the
// table does not know. With the rows {1, "A"} and {2, "B"}, flags 0x13 give "A,B,0x10".
void append_flags(std::string& out, uint32_t flags, const flag_name* names, size_t count) {
  if (flags == 0) {
    out += "NONE";
    return;
  }
  bool first = true;
  for (size_t i = 0; i < count; ++i) {
    // All bits of a row must be set, so a name of several bits does not show for a part of them.
    if ((flags & names[i].bit) != names[i].bit)
      continue;
    if (!first)
      out += ',';
    out += names[i].name;
    flags &= ~names[i].bit;
    first = false;
  }
  if (flags != 0) {
    char text[16];
    std::snprintf(text, sizeof text, "%s0x%x", first ? "" : ",", flags);
    out += text;
  }
}

}  // namespace ofl_dump

int main(int argc, char** argv) {
  using namespace ofl_dump;
  ofl_set_reporter_program_name(program);
  const char* target = nullptr;
  const mode* chosen = nullptr;
  int i = 1;
  // Only a leading "--" makes an option, and the first argument without it ends them: a later
  // "--symbols" is taken as a file name.
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--target") {
      if (++i == argc) {
        usage();
        return 2;
      }
      target = argv[i];
      continue;
    }
    const mode* found = nullptr;
    for (const mode& m : modes)
      if (arg == m.option)
        found = &m;
    // Exactly one listing is allowed; a second one is a usage error even when it repeats the
    // first.
    if (found == nullptr || chosen != nullptr) {
      usage();
      return 2;
    }
    chosen = found;
  }
  if (chosen == nullptr || i == argc) {
    usage();
    return 2;
  }
  bool ok = true;
  bool name_files = argc - i > 1;
  // dump_file stands left of the && so that it still runs after an earlier file has failed.
  for (; i < argc; ++i) ok = dump_file(argv[i], target, *chosen, name_files) && ok;
  return ok ? 0 : 1;
}
