/*
 * Reads reference dumps, patches ELF bytes and drives the library for the tests. A reference is
 * built in two passes: the readelf text creates the sections, then the objdump text adds load
 * addresses to them. Raw files are read and changed through accessors that follow the byte order
 * noted when the file was loaded. Temporary files and descriptors are released by destructors.
 * Library reports land in one list shared by the whole program, so only one capture should be
 * active at a time.
 */
#include "elf_test_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace elf_test {

std::string fixture_path(const std::string& name) { return std::string(ARM_PROGRAM_DIR) + "/elf/" + name; }

// Throws when the file cannot be opened, so a missing fixture is not mistaken for an empty one.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

namespace {

// Runs of blanks count as one separator and a blank line gives no words, so callers can address
// columns by number.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Accepts an optional 0x and stops at the first character that is no hexadecimal digit, such as a
// comma after the value. Text with no digits at the start throws.
uint32_t hex(const std::string& text) { return static_cast<uint32_t>(std::stoul(text, nullptr, 16)); }

// Goes through the dump once, line by line, with flags that remember which part it is in. Lines
// that match nothing are skipped.
void parse_readelf(const std::string& path, ref_file& ref) {
  std::ifstream in(path);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  static const std::regex section_line(R"(^\s*\[\s*(\d+)\]\s(.*)$)");
  static const std::regex group_line(R"(^COMDAT group section \[\s*(\d+)\] `[^']*' \[([^\]]*)\])");
  static const std::regex member_line(R"(^\s*\[\s*(\d+)\]\s+\S+\s*$)");
  std::string line;
  // Without in_sections, numbered lines from other tables in the dump could be taken for section
  // headers.
  bool in_sections = false, in_group = false, in_attribute = false;
  ref_attribute attribute;
  std::smatch m;
  while (std::getline(in, line)) {
    if (line.find("Section Headers:") != std::string::npos)
      in_sections = true;
    if (line.find("Key to Flags:") != std::string::npos)
      in_sections = false;
    if (line.find("Data:") != std::string::npos && line.find("big endian") != std::string::npos)
      ref.big_endian = true;
    // The match must be at the start of the line, so the same word further along is not taken for
    // the header field.
    if (line.find("  Type:") == 0)
      ref.type = words(line).at(1);
    if (line.find("  Entry point address:") == 0)
      ref.entry = hex(words(line).at(3));
    if (line.find("  Flags:") == 0)
      ref.flags = hex(words(line).at(1));
    if (line.find("Build ID:") != std::string::npos)
      ref.build_id = words(line).at(2);
    if (in_sections && std::regex_match(line, m, section_line)) {
      std::vector<std::string> w = words(m[2]);
      ref_section s;
      s.index = static_cast<uint32_t>(std::stoul(m[1]));
      // Header 0 has no name, which would shift its columns by one, so it is skipped before they
      // are read.
      if (s.index == 0)
        continue;
      s.name = w.at(0);
      s.type = w.at(1);
      s.addr = hex(w.at(2));
      s.offset = hex(w.at(3));
      s.size = hex(w.at(4));
      s.entsize = hex(w.at(5));
      size_t at = 6;
      // The flags column may be blank. With it a row has 10 words and link is word 7; without it
      // there are 9 and link is word 6.
      if (w.size() == 10)
        s.flags = w.at(at++);
      s.link = static_cast<uint32_t>(std::stoul(w.at(at++)));
      s.info = static_cast<uint32_t>(std::stoul(w.at(at++)));
      s.align = static_cast<uint32_t>(std::stoul(w.at(at++)));
      ref.sections.push_back(s);
      continue;
    }
    if (std::regex_search(line, m, group_line)) {
      ref.groups.push_back({static_cast<uint32_t>(std::stoul(m[1])), m[2], {}});
      in_group = true;
      continue;
    }
    if (in_group) {
      if (std::regex_match(line, m, member_line))
        ref.groups.back().members.push_back(static_cast<uint32_t>(std::stoul(m[1])));
      else if (line.find("[Index]") == std::string::npos)
        in_group = false;
    }
    std::vector<std::string> w = words(line);
    if (!w.empty() && w[0] == "Attribute" && w.size() > 1 && w[1] == "{") {
      in_attribute = true;
      // Starts afresh, so an attribute without a value does not keep the previous one's.
      attribute = {};
    } else if (in_attribute && w.size() >= 2 && w[0] == "Tag:") {
      attribute.tag = static_cast<uint32_t>(std::stoul(w[1]));
    } else if (in_attribute && w.size() >= 2 && w[0] == "Value:") {
      // Skips "Value:" and one blank, 7 characters, and keeps any blanks inside the value.
      attribute.value = line.substr(line.find("Value:") + 7);
    } else if (in_attribute && w.size() == 1 && w[0] == "}") {
      ref.attributes.push_back(attribute);
      in_attribute = false;
    }
  }
}

// Only completes sections that parse_readelf() has already stored; an index it did not store is
// ignored.
void parse_objdump(const std::string& path, ref_file& ref) {
  std::ifstream in(path);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> w = words(line);
    // Section rows start with a decimal index and carry the load address as their fifth word. The
    // length test comes first, so w[0] exists.
    if (w.size() < 5 || w[0].find_first_not_of("0123456789") != std::string::npos)
      continue;
    uint32_t index = static_cast<uint32_t>(std::stoul(w[0]));
    for (ref_section& s : ref.sections)
      if (s.index == index)
        s.lma = hex(w[4]);
  }
}

}  // namespace

ref_file load_reference(const std::string& fixture) {
  ref_file ref;
  parse_readelf(fixture_path(fixture) + ".readelf", ref);
  parse_objdump(fixture_path(fixture) + ".objdump", ref);
  return ref;
}

uint32_t raw_elf::u32(size_t at) const {
  // Checking the highest byte covers all four; a read past the end throws.
  const uint8_t* p = &bytes.at(at + 3) - 3;
  return big ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
             : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
}

uint16_t raw_elf::u16(size_t at) const {
  const uint8_t* p = &bytes.at(at + 1) - 1;
  return static_cast<uint16_t>(big ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]));
}

void raw_elf::put32(size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + (big ? 3 - i : i)) = static_cast<uint8_t>(value >> (8 * i));
}

void raw_elf::put16(size_t at, uint16_t value) {
  for (int i = 0; i < 2; ++i) bytes.at(at + (big ? 1 - i : i)) = static_cast<uint8_t>(value >> (8 * i));
}

std::string raw_elf::section_name(uint32_t index) const {
  // Offset 16 of a section header is the table's file offset, and the first word of a header is
  // the name's offset within that table.
  size_t strtab = u32(section_header(shstrndx()) + 16);
  size_t at = strtab + u32(section_header(index));
  std::string name;
  while (bytes.at(at) != 0) name.push_back(static_cast<char>(bytes.at(at++)));
  return name;
}

// The search starts at 1, so 0 is free to mean absent. Of several sections with one name, the
// first is returned.
uint32_t raw_elf::section_index(const std::string& name) const {
  for (uint32_t i = 1; i < shnum(); ++i)
    if (section_name(i) == name)
      return i;
  return 0;
}

raw_elf load_raw(const std::string& fixture) {
  raw_elf raw;
  raw.bytes = read_file(fixture_path(fixture));
  // Noted once at loading, so a test that patches this byte still edits the other fields in the
  // original order.
  raw.big = raw.bytes.at(5) == 2;
  return raw;
}

temp_file::temp_file(const std::vector<uint8_t>& bytes) {
  char name[] = "/tmp/elf_test_XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0)
    throw std::runtime_error("mkstemp failed");
  size_t done = 0;
  // write() may take fewer bytes than asked, so it is repeated until everything is out.
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0)
      throw std::runtime_error("write failed");
    done += static_cast<size_t>(n);
  }
  close(fd);
  path_ = name;
}

temp_file::~temp_file() { unlink(path_.c_str()); }

// Throws only if the file cannot be opened. A format that is not recognised is an ordinary result,
// kept for the test to check.
opened::opened(const std::string& path, ofl_kind kind, const char* target) : path_(path) {
  // Passes the member's characters, not the argument's, which may be a temporary that dies before
  // the descriptor does.
  d_ = ofl_open_input_file(path_.c_str(), target);
  if (d_ == nullptr)
    throw std::runtime_error("cannot open " + path);
  recognised_ = ofl_identify_format(d_, kind);
  // Saved at once, because later library calls may replace the last error.
  error_ = recognised_ ? fault_none : ofl_last_error();
}

opened::~opened() {
  if (d_ != nullptr)
    ofl_close_file(d_);
}

std::vector<section_record*> opened::sections() const {
  std::vector<section_record*> out;
  for (section_record* s = d_->first_section; s != nullptr; s = s->next_section) out.push_back(s);
  return out;
}

section_record* opened::section(const std::string& name) const { return ofl_section_by_name(d_, name.c_str()); }

namespace {
// The reporter is a plain function with no object to write to, so the list lives outside the
// class.
std::vector<std::string> captured;
// Keeps the format and ignores the arguments, so tests must look for fixed parts of a message and
// not for names or numbers filled in.
void capture(const char* format, ...) { captured.emplace_back(format); }
}  // namespace

report_capture::report_capture() : previous_(ofl_install_error_reporter(capture)) { captured.clear(); }
report_capture::~report_capture() { ofl_install_error_reporter(previous_); }
const std::vector<std::string>& report_capture::formats() const { return captured; }
bool report_capture::saw(const std::string& part) const {
  for (const std::string& f : captured)
    if (f.find(part) != std::string::npos)
      return true;
  return false;
}

}  // namespace elf_test
