// ofl-demangle: the demangling filter.
//
//   ofl-demangle [--style=NAME] [--no-params] [--types] [--verbose] [--ansi]
//                [--no-recurse-limit] [NAME...]
//
// Prints one demangled name per line, the input unchanged when it does not
// demangle. With no names it reads standard input, one name per line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "utility/demangle.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: ofl-demangle [--style=NAME] [--no-params] [--types] [--verbose] [--ansi] "
               "[--no-recurse-limit] [NAME...]\n");
}

// The demangled text is released here with free. When there is none, the name is written by length
// rather than as a C string, so a zero byte read from standard input does not cut it short. Either
// way exactly one newline follows, which keeps output lines in step with input names.
void demangle_one(const std::string& name, int options) {
  char* text = demangle_symbol_name(name.c_str(), options);
  if (text) {
    std::fputs(text, stdout);
    std::free(text);
  } else {
    std::fwrite(name.data(), 1, name.size(), stdout);
  }
  std::fputc('\n', stdout);
}

} // namespace

int main(int argc, char** argv) {
  int options = demangle_params | demangle_ansi;
  int style = 0;
  // Stays argc when no name is given, which selects standard input below; a final "--" gives argc
  // too.
  int first_name = argc;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--") == 0) {
      first_name = i + 1;
      break;
    }
    if (std::strncmp(arg, "--style=", 8) == 0) {
      style = demangle_style_by_name(arg + 8);
      if (style == 0) {
        std::fprintf(stderr, "ofl-demangle: unknown demangling style `%s'\n", arg + 8);
        return 1;
      }
    } else if (std::strcmp(arg, "--no-params") == 0) {
      options &= ~demangle_params;
    } else if (std::strcmp(arg, "--types") == 0) {
      options |= demangle_types;
    } else if (std::strcmp(arg, "--verbose") == 0) {
      options |= demangle_verbose;
    } else if (std::strcmp(arg, "--ansi") == 0) {
      options |= demangle_ansi;
    } else if (std::strcmp(arg, "--no-recurse-limit") == 0) {
      options |= demangle_no_recurse_limit;
    } else if (arg[0] == '-' && arg[1] == '-') {
      // Only two dashes make an option: "-x" falls through to the next branch and starts the
      // names, after which no option is recognised.
      std::fprintf(stderr, "ofl-demangle: unknown option `%s'\n", arg);
      usage();
      return 1;
    } else {
      first_name = i;
      break;
    }
  }
  // Done once after parsing, so the last --style wins and it is in force before the first name; 0
  // means none was requested.
  if (style != 0 && set_demangle_style(style) == 0) {
    std::fprintf(stderr, "ofl-demangle: cannot select that style\n");
    return 1;
  }
  if (first_name < argc) {
    for (int i = first_name; i < argc; ++i) demangle_one(argv[i], options);
  } else {
    std::string line;
    // An int, so that EOF stays distinct from the byte 0xFF.
    int c;
    while ((c = std::fgetc(stdin)) != EOF) {
      if (c == '\n') {
        // Lines ending in CR LF give the bare name.
        if (!line.empty() && line.back() == '\r')
          line.pop_back();
        demangle_one(line, options);
        line.clear();
      } else {
        line += static_cast<char>(c);
      }
    }
    // A last line without a newline still counts as a name.
    if (!line.empty())
      demangle_one(line, options);
  }
  // Output is buffered, so a full disk may show only at the flush; ferror catches writes that
  // failed earlier.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "ofl-demangle: error writing the output\n");
    return 1;
  }
  return 0;
}
