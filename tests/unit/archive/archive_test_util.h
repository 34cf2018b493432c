// Shared helpers of the archive tests: the fixture directory of the test
// build, opening an archive, and running a test front end.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "ofl/ofl.h"
#include "support/run_command.h"
#include "unit/ofl/ofl_test_util.h"

namespace archive_test {

using namespace armsim_test;

using ArchiveFixture = ofl_test::OflFixture;

// A file of the archive fixtures (tests/programs/archive).
inline std::string fixture(const std::string& name) { return std::string(ARM_PROGRAM_DIR) + "/archive/" + name; }

inline std::vector<std::string> lines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

inline std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A copy of a path that lives as long as the test program (descriptors keep
// the caller's name, not a copy).
inline const char* kept_path(const std::string& path) {
  static std::deque<std::string> kept;
  return kept.emplace_back(path).c_str();
}

// The file opened and recognised as an archive; none (with the library's
// error) when either fails.
inline ofl_descriptor* open_archive(const std::string& path) {
  ofl_descriptor* archive = ofl_open_input_file(kept_path(path), nullptr);
  if (archive == nullptr)
    return nullptr;
  if (!ofl_identify_format(archive, kind_archive)) {
    ofl_fault error = ofl_last_error();
    ofl_close_file(archive);
    ofl_set_error(error);
    return nullptr;
  }
  return archive;
}

// A front end's run that must succeed with exactly this output.
inline void expect_tool(const std::vector<std::string>& argv, const std::string& out) {
  CommandResult r = run_command(argv);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, out);
}

}  // namespace archive_test
