// Helpers of the writing tests: in-memory output descriptors and reports
// captured from the library.
#pragma once

#include <string>

#include "ofl/ofl.h"

namespace writing_test {

// An in-memory descriptor open for writing, of the given vector.
inline ofl_descriptor* memory_output(const target_vector* vector = &elf32_littlearm_vector) {
  ofl_descriptor* d = ofl_descriptor_new();
  d->target = vector;
  d->file_name = "memory";
  ofl_turn_into_memory_output(d);
  return d;
}

inline std::string memory_output_bytes(ofl_descriptor* d) {
  auto* buffer = static_cast<memory_buffer*>(d->host_stream);
  return std::string(reinterpret_cast<const char*>(buffer->data), buffer->size);
}

}  // namespace writing_test

#include <vector>

namespace writing_test {

// Collects the formats handed to the library's reporter while it lives.
class report_capture {
 public:
  report_capture() : previous_(ofl_install_error_reporter(capture)) { captured().clear(); }
  ~report_capture() { ofl_install_error_reporter(previous_); }
  report_capture(const report_capture&) = delete;
  report_capture& operator=(const report_capture&) = delete;
  bool saw(const std::string& part) const {
    for (const std::string& f : captured())
      if (f.find(part) != std::string::npos)
        return true;
    return false;
  }

 private:
  static std::vector<std::string>& captured() {
    static std::vector<std::string> formats;
    return formats;
  }
  static void capture(const char* format, ...) { captured().push_back(format); }
  ofl_error_reporter previous_;
};

}  // namespace writing_test
