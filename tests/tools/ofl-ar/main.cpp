// ofl-ar: the archiver a user of the object-file library would write.
//
//   ofl-ar t ARCHIVE           lists the members, one name a line
//   ofl-ar rcs OUT.a FILE...   writes an archive of the files with a symbol index
//
// Errors go to standard error with the library's text and a non-zero status.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

// Writes a new archive of the files, with a symbol index, into a temporary
// file beside the output that replaces the output only when all went well.
// Headers get zero dates, owners and groups (as llvm-ar's default), so the
// same files make the same archive.
int create(const char* out_path, char** files, int count) {
  std::vector<ofl_descriptor*> members;
  auto close_members = [&members] {
    for (ofl_descriptor* m : members) ofl_close_file(m);
  };
  for (int i = 0; i < count; ++i) {
    ofl_descriptor* m = ofl_open_input_file(files[i], nullptr);
    if (m == nullptr) {
      int status = fail(files[i]);
      close_members();
      return status;
    }
    if (!members.empty())
      members.back()->next_member = m;
    members.push_back(m);
  }

  std::string temporary = std::string(out_path) + ".ofl-ar-tmp";
  ofl_descriptor* archive = ofl_open_output_file(temporary.c_str(), nullptr);
  if (archive == nullptr || !ofl_declare_kind(archive, kind_archive)) {
    int status = fail(out_path);
    if (archive != nullptr)
      ofl_close_without_flush(archive);
    remove(temporary.c_str());
    close_members();
    return status;
  }
  archive->has_index = true;
  archive->file_flags |= file_reproducible;
  archive_set_first_member(archive, members.empty() ? nullptr : members.front());
  if (!ofl_close_file(archive)) {
    int status = fail(out_path);
    ofl_close_without_flush(archive);
    remove(temporary.c_str());
    close_members();
    return status;
  }
  close_members();
  if (rename(temporary.c_str(), out_path) != 0) {
    perror(out_path);
    remove(temporary.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ofl_set_reporter_program_name(program);
  if (argc == 3 && strcmp(argv[1], "t") == 0)
    return list(argv[2]);
  if (argc >= 3 && strcmp(argv[1], "rcs") == 0)
    return create(argv[2], argv + 3, argc - 3);
  return usage();
}
