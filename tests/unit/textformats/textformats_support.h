// Helpers for the text-format tests: files in a scratch directory, loading a
// whole image through the library, and writing one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ofl/ofl.h"
#include "support/run_command.h"

namespace textformats {

inline std::string program_path(const std::string& name) { return std::string(ARM_PROGRAM_DIR) + "/" + name; }

using armsim_test::read_file;

inline void write_file(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
}

// Runs a test inside its own scratch directory, so that file names (which
// header records and messages carry) are short and known, with QIRNTARGET
// unset.
class text_format_test : public testing::Test {
 protected:
  void SetUp() override {
    unsetenv("QIRNTARGET");
    old_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(scratch_.path());
  }
  void TearDown() override { std::filesystem::current_path(old_dir_); }

 private:
  armsim_test::ScratchDir scratch_;
  std::filesystem::path old_dir_;
};

struct loaded_section {
  std::string name;
  uint32_t address;  // the run address, where a loader puts the bytes
  uint32_t attributes;
  std::string bytes;
};

struct loaded_image {
  bool ok = false;
  ofl_fault error = fault_none;
  std::string vector_name;
  uint32_t entry = 0;
  std::vector<loaded_section> sections;
  std::vector<std::pair<std::string, uint32_t>> symbols;  // name, absolute value

  // The bytes at each address, merged over all sections.
  std::map<uint32_t, uint8_t> memory() const {
    std::map<uint32_t, uint8_t> bytes;
    for (const auto& s : sections)
      for (size_t i = 0; i < s.bytes.size(); ++i)
        bytes[s.address + static_cast<uint32_t>(i)] = static_cast<uint8_t>(s.bytes[i]);
    return bytes;
  }
};

// Opens a file (naming the target, or probing when `target` is none) and
// reads every section, the start address and the symbols.
inline loaded_image load_image(const std::string& path, const char* target = nullptr) {
  loaded_image image;
  ofl_descriptor* descriptor = ofl_open_input_file(path.c_str(), target);
  if (descriptor == nullptr) {
    image.error = ofl_last_error();
    return image;
  }
  if (!ofl_identify_format(descriptor, kind_object)) {
    image.error = ofl_last_error();
    ofl_close_file(descriptor);
    return image;
  }
  image.vector_name = descriptor->target->vector_name;
  image.entry = descriptor->entry_address;
  image.ok = true;
  for (section_record* s = descriptor->first_section; s != nullptr; s = s->next_section) {
    loaded_section section{s->section_name, s->run_address, s->attributes, std::string(s->byte_size, '\0')};
    if (s->byte_size != 0 && !ofl_read_section_bytes(descriptor, s, section.bytes.data(), 0, s->byte_size)) {
      image.ok = false;
      image.error = ofl_last_error();
    }
    image.sections.push_back(std::move(section));
  }
  int64_t bound = descriptor->target->symbol_table_bound(descriptor);
  if (bound > 0) {
    std::vector<symbol_record*> symbols(static_cast<size_t>(bound) / sizeof(symbol_record*) + 1);
    int64_t count = descriptor->target->read_symbol_table(descriptor, symbols.data());
    for (int64_t i = 0; i < count; ++i)
      image.symbols.emplace_back(symbols[i]->symbol_name,
                                 symbols[i]->offset_value + symbols[i]->home_section->run_address);
  }
  ofl_close_file(descriptor);
  return image;
}

struct section_spec {
  std::string name;
  uint32_t address;
  std::string bytes;
  uint32_t attributes = sec_alloc | sec_load | sec_has_contents;
};

struct symbol_spec {
  std::string name;
  std::string section;  // "*ABS*" for absolute symbols
  uint32_t value;       // relative to the section
  uint32_t attributes = sym_global;
};

// Writes sections, symbols and a start address through the named target;
// answers whether the close (which writes the text formats) succeeded.
inline bool write_image(const std::string& path, const char* target, const std::vector<section_spec>& sections,
                        uint32_t entry = 0, const std::vector<symbol_spec>& symbol_specs = {}) {
  ofl_descriptor* descriptor = ofl_open_output_file(path.c_str(), target);
  if (descriptor == nullptr || !ofl_declare_kind(descriptor, kind_object))
    return false;
  std::vector<section_record*> made;
  for (const auto& spec : sections) {
    section_record* s = ofl_create_section_flagged(descriptor, spec.name.c_str(), spec.attributes);
    if (s == nullptr)
      return false;
    ofl_section_size_set(descriptor, s, static_cast<uint32_t>(spec.bytes.size()));
    s->run_address = s->load_address = spec.address;
    made.push_back(s);
  }
  std::vector<symbol_record*> symbols;
  for (const auto& spec : symbol_specs) {
    symbol_record* symbol = descriptor->target->new_symbol(descriptor);
    symbol->symbol_name = spec.name.c_str();
    symbol->offset_value = spec.value;
    symbol->attributes = spec.attributes;
    symbol->home_section = spec.section == "*ABS*" ? &ofl_abs_section
                                                   : ofl_section_by_name(descriptor, spec.section.c_str());
    symbols.push_back(symbol);
  }
  symbols.push_back(nullptr);
  if (!symbol_specs.empty())
    ofl_set_symbol_table(descriptor, symbols.data(), static_cast<uint32_t>(symbol_specs.size()));
  descriptor->entry_address = entry;
  for (size_t i = 0; i < sections.size(); ++i)
    if (!sections[i].bytes.empty() && !ofl_write_section_bytes(descriptor, made[i], sections[i].bytes.data(), 0,
                                                               static_cast<uint32_t>(sections[i].bytes.size())))
      return false;
  return ofl_close_file(descriptor);
}

// Loads an image and writes it again through another target.
inline bool convert_image(const std::string& from, const char* from_target, const std::string& to,
                          const char* to_target) {
  loaded_image image = load_image(from, from_target);
  if (!image.ok)
    return false;
  std::vector<section_spec> sections;
  for (const auto& s : image.sections) sections.push_back({s.name, s.address, s.bytes});
  return write_image(to, to_target, sections, image.entry);
}

// Bytes 0, 1, 2 ... of the given length.
inline std::string counting_bytes(size_t length, unsigned first = 0) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(first + i);
  return bytes;
}

// The start address of an ELF32 little-endian file.
inline uint32_t elf_entry(const std::string& path) {
  std::string elf = read_file(path);
  if (elf.size() < 0x1c)
    return 0;
  uint32_t entry = 0;
  for (int i = 3; i >= 0; --i) entry = entry << 8 | static_cast<uint8_t>(elf[0x18 + i]);
  return entry;
}

// Every byte of the program's image, as the object copier's raw binary holds
// it, must come back at its address, and the entry must be the ELF entry.
inline void expect_same_image_as_peer(const loaded_image& image, const std::string& program) {
  ASSERT_TRUE(image.ok) << ofl_error_text(image.error);
  EXPECT_EQ(image.entry, elf_entry(program_path(program + ".elf")));
  std::map<uint32_t, uint8_t> memory = image.memory();
  ASSERT_FALSE(memory.empty());
  std::string raw = read_file(program_path(program + ".binary"));
  uint32_t base = memory.begin()->first;
  for (size_t i = 0; i < raw.size(); ++i) {
    auto at = memory.find(base + static_cast<uint32_t>(i));
    uint8_t expected = static_cast<uint8_t>(raw[i]);
    if (at == memory.end())
      ASSERT_EQ(expected, 0) << "image byte at " << std::hex << base + i << " missing";
    else
      ASSERT_EQ(at->second, expected) << "at " << std::hex << base + i;
  }
  EXPECT_EQ(memory.rbegin()->first - base + 1, raw.size());
}

}  // namespace textformats
