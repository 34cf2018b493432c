// ofl-lines [--target NAME] [-f] [-i] [-j SECTION] FILE ADDRESS...
//
// The object-file library's source-line lookup, as an address-to-line tool
// uses it: for each address (hexadecimal, with or without 0x) the line
// "file:line", or "??:0" when nothing is known; with -f the function name
// ("??" when unknown) on the line before; with -i the callers of inlined code
// after it, innermost first, each as a function line (with -f) and a
// "file:line" line. With no addresses on the command line they are read from
// standard input, one per line. --target names the target vector to read
// the file with (the default probes them all). -j SECTION takes the
// addresses as offsets in that section, as an object's sections all start
// at 0.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ofl/descriptor.h"
#include "ofl/errors.h"
#include "ofl/identify.h"
#include "ofl/sections.h"
#include "ofl/targets.h"

namespace {

struct options {
  bool functions = false;
  bool inlines = false;
  const char* section = nullptr;
};

void usage() { std::fprintf(stderr, "usage: ofl-lines [--target NAME] [-f] [-i] [-j SECTION] FILE [ADDRESS...]\n"); }

// The section that holds the address in the program's memory.
section_record* section_holding(ofl_descriptor* d, uint32_t address) {
  for (section_record* s = d->first_section; s != nullptr; s = s->next_section) {
    if ((s->attributes & sec_alloc) == 0 || s->byte_size == 0)
      continue;
    if (address - s->run_address < s->byte_size)
      return s;
  }
  return nullptr;
}

void print_place(const options& o, const char* function, const char* file, uint32_t line) {
  if (o.functions)
    std::printf("%s\n", function != nullptr ? function : "??");
  std::printf("%s:%u\n", file != nullptr ? file : "??", file != nullptr ? line : 0u);
}

void look_up(ofl_descriptor* d, symbol_record** symbols, const options& o, const std::string& text) {
  const char* start = text.c_str();
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(start, &end, 16);
  bool valid = end != start && *end == 0 && errno == 0 && value <= UINT32_MAX;
  const char* file = nullptr;
  const char* function = nullptr;
  uint32_t line = 0;
  section_record* s = nullptr;
  uint32_t offset = static_cast<uint32_t>(value);
  if (valid && o.section != nullptr) {
    s = ofl_section_by_name(d, o.section);
  } else if (valid) {
    s = section_holding(d, offset);
    if (s != nullptr)
      offset -= s->run_address;
  }
  if (s == nullptr || !d->target->find_source_line(d, s, symbols, offset, &file, &function, &line)) {
    print_place(o, nullptr, nullptr, 0);
    return;
  }
  print_place(o, function, file, line);
  if (!o.inlines)
    return;
  while (d->target->find_inlined_caller(d, &file, &function, &line)) print_place(o, function, file, line);
}

}  // namespace

int main(int argc, char** argv) {
  ofl_set_reporter_program_name("ofl-lines");
  options o;
  const char* target = nullptr;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != 0; ++i) {
    if (std::strcmp(argv[i], "--target") == 0 && i + 1 < argc) {
      target = argv[++i];
    } else if (std::strcmp(argv[i], "-f") == 0) {
      o.functions = true;
    } else if (std::strcmp(argv[i], "-i") == 0) {
      o.inlines = true;
    } else if (std::strcmp(argv[i], "-j") == 0 && i + 1 < argc) {
      o.section = argv[++i];
    } else if (std::strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    } else {
      usage();
      return 2;
    }
  }
  if (i >= argc) {
    usage();
    return 2;
  }
  const char* file_name = argv[i++];
  ofl_descriptor* d = ofl_open_input_file(file_name, target);
  if (d == nullptr) {
    std::fprintf(stderr, "ofl-lines: %s: %s\n", file_name, ofl_error_text(ofl_last_error()));
    return 1;
  }
  if (!ofl_identify_format(d, kind_object)) {
    std::fprintf(stderr, "ofl-lines: %s: %s\n", file_name, ofl_error_text(ofl_last_error()));
    ofl_close_file(d);
    return 1;
  }

  // The symbol table helps when the debugging information names no function.
  std::vector<symbol_record*> symbols;
  int64_t bound = d->target->symbol_table_bound(d);
  if (bound > 0) {
    symbols.resize(static_cast<size_t>(bound) / sizeof(symbol_record*) + 1, nullptr);
    int64_t count = d->target->read_symbol_table(d, symbols.data());
    if (count < 0)
      symbols.clear();
  }
  symbol_record** symbol_array = symbols.empty() ? nullptr : symbols.data();

  if (i < argc) {
    for (; i < argc; ++i) look_up(d, symbol_array, o, argv[i]);
  } else {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, stdin) != nullptr) {
      std::string text(buffer);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
      look_up(d, symbol_array, o, text);
      std::fflush(stdout);
    }
  }
  ofl_close_file(d);
  return 0;
}
