// Helpers of the ELF reader's tests: the reference dumps that the build makes
// with llvm-readelf-19 and llvm-objdump-19, reading and patching ELF files,
// opening files and byte strings through the library, and capturing what the
// library reports.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ofl/ofl.h"

namespace elf_test {

std::string fixture_path(const std::string& name);
std::vector<uint8_t> read_file(const std::string& path);

// What llvm-readelf and llvm-objdump say about a file.
struct ref_section {
  uint32_t index = 0;
  std::string name, type, flags;
  uint32_t addr = 0, offset = 0, size = 0, entsize = 0, link = 0, info = 0, align = 0;
  uint32_t lma = 0;  // from llvm-objdump
};
struct ref_group {
  uint32_t index = 0;
  std::string signature;
  std::vector<uint32_t> members;
};
struct ref_attribute {
  uint32_t tag = 0;
  std::string value;
};
struct ref_file {
  bool big_endian = false;
  std::string type;  // REL, EXEC, ...
  uint32_t entry = 0, flags = 0;
  std::vector<ref_section> sections;
  std::vector<ref_group> groups;
  std::string build_id;  // hex
  std::vector<ref_attribute> attributes;
};
ref_file load_reference(const std::string& fixture);

// Minimal independent view of an ELF32 file, used to find the bytes that a
// test patches.
struct raw_elf {
  std::vector<uint8_t> bytes;
  bool big = false;
  uint32_t u32(size_t at) const;
  uint16_t u16(size_t at) const;
  void put32(size_t at, uint32_t value);
  void put16(size_t at, uint16_t value);
  uint32_t shoff() const { return u32(32); }
  uint32_t phoff() const { return u32(28); }
  uint32_t shnum() const { return u16(48); }
  uint32_t phnum() const { return u16(44); }
  uint32_t shstrndx() const { return u16(50); }
  size_t section_header(uint32_t index) const { return shoff() + 40u * index; }
  size_t program_header(uint32_t index) const { return phoff() + 32u * index; }
  std::string section_name(uint32_t index) const;
  uint32_t section_index(const std::string& name) const;  // 0 when absent
};
raw_elf load_raw(const std::string& fixture);

// A file written for one test, removed when the object goes.
class temp_file {
 public:
  explicit temp_file(const std::vector<uint8_t>& bytes);
  ~temp_file();
  temp_file(const temp_file&) = delete;
  temp_file& operator=(const temp_file&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Opens a file (no target named) and asks for the given kind. The descriptor
// stays open until the object goes.
class opened {
 public:
  explicit opened(const std::string& path, ofl_kind kind = kind_object, const char* target = nullptr);
  ~opened();
  opened(const opened&) = delete;
  opened& operator=(const opened&) = delete;
  ofl_descriptor* operator->() const { return d_; }
  ofl_descriptor* get() const { return d_; }
  bool recognised() const { return recognised_; }
  ofl_fault error() const { return error_; }
  std::vector<section_record*> sections() const;
  section_record* section(const std::string& name) const;

 private:
  std::string path_;  // the descriptor keeps a pointer to its name
  ofl_descriptor* d_ = nullptr;
  bool recognised_ = false;
  ofl_fault error_ = fault_none;
};

// Collects the formats handed to the library's reporter while it lives.
class report_capture {
 public:
  report_capture();
  ~report_capture();
  report_capture(const report_capture&) = delete;
  report_capture& operator=(const report_capture&) = delete;
  const std::vector<std::string>& formats() const;
  bool saw(const std::string& format_part) const;

 private:
  ofl_error_reporter previous_;
};

}  // namespace elf_test
