// ofl-copy [--target NAME] [--strip-all|--strip-debug] [--add-gnu-debuglink=FILE]
//          [--only-keep-debug] IN OUT
//
// Copies IN to OUT through the object-file library the way an object copier
// does: open and identify IN, create OUT of the same target (or the named
// one), carry the sections with their private data, the program headers,
// the symbols and relocations, the contents, then the file's private data,
// and close. OUT is written under its own name (the text formats record it);
// when any step fails, what was written is removed, so a failed copy leaves
// no half-written OUT behind.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "tools/common/object_copy.h"
#include "ofl/ofl.h"
#include "utility/files.h"

namespace {

const char* program = "ofl-copy";

void usage() {
  std::fprintf(stderr,
               "usage: %s [--target NAME] [--strip-all|--strip-debug] [--add-gnu-debuglink=FILE] "
               "[--only-keep-debug] IN OUT\n",
               program);
}

}  // namespace

int main(int argc, char** argv) {
  ofl_set_reporter_program_name(program);
  ofl_copy::options options;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--target" && i + 1 < argc) {
      options.target = argv[++i];
    } else if (arg == "--strip-all") {
      options.strip = ofl_copy::strip_all;
    } else if (arg == "--strip-debug") {
      options.strip = ofl_copy::strip_debug;
    } else if (arg == "--only-keep-debug") {
      options.only_keep_debug = true;
    } else if (arg.rfind("--add-gnu-debuglink=", 0) == 0) {
      options.debuglink = argv[i] + std::strlen("--add-gnu-debuglink=");
    } else {
      usage();
      return 2;
    }
  }
  if (argc - i != 2) {
    usage();
    return 2;
  }
  const char* in_name = argv[i];
  const char* out_name = argv[i + 1];
  std::string error;
  bool output_made = false;
  if (!ofl_copy::copy_file(in_name, out_name, options, &error, &output_made)) {
    if (output_made)
      remove_plain_file(out_name);  // never a device or directory named as OUT
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 1;
  }
  return 0;
}
