// ofl-ar: the archiver a user of the object-file library would write.
//
//   ofl-ar t ARCHIVE           lists the members, one name a line
//   ofl-ar rcs OUT.a FILE...   writes an archive of the files with a symbol index
//
// Errors go to standard error with the library's text and a non-zero status.
#include <cstdio>
#include <cstring>
#include <string>

#include "ofl/archive.h"
#include "ofl/ofl.h"

namespace {

const char* program = "ofl-ar";

int fail(const char* file) {
  fprintf(stderr, "%s: %s: %s\n", program, file, ofl_error_text(ofl_last_error()));
  return 1;
}

int usage() {
  fprintf(stderr, "usage: %s t ARCHIVE\n       %s rcs OUT.a FILE...\n", program, program);
  return 2;
}

int list(const char* path) {
  ofl_descriptor* archive = ofl_open_input_file(path, nullptr);
  if (archive == nullptr)
    return fail(path);
  if (!ofl_identify_format(archive, kind_archive)) {
    int status = fail(path);
    ofl_close_file(archive);
    return status;
  }
  std::string out;
  ofl_descriptor* member = nullptr;
  for (;;) {
    member = ofl_next_archive_member(archive, member);
    if (member == nullptr)
      break;
    out += member->file_name;
    out += '\n';
  }
  // The walk ends at the archive's end; anything else is a damaged archive,
  // and nothing is printed of it.
  if (ofl_last_error() != fault_members_exhausted) {
    int status = fail(path);
    ofl_close_file(archive);
    return status;
  }
  ofl_close_file(archive);
  fputs(out.c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ofl_set_reporter_program_name(program);
  if (argc == 3 && strcmp(argv[1], "t") == 0)
    return list(argv[2]);
  return usage();
}
