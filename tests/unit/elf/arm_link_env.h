// An ARM link of the tests: an output of the little-endian ARM vector whose
// CPU-architecture attribute is given (which settles BLX), and its ARM link
// table; the output is never written.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ofl/elf/arm/armlink.h"
#include "ofl/ofl.h"

struct arm_link_env {
  std::string path;
  ofl_descriptor* out = nullptr;
  link_context link{};
  arm_link_table* table = nullptr;

  arm_link_env(const char* file, uint32_t cpu_arch) : path(::testing::TempDir() + file) {
    out = ofl_open_output_file(path.c_str(), "elf32-littlearm");
    EXPECT_TRUE(ofl_declare_kind(out, kind_object));
    elf_attribute_add_int(out, 0, 6, cpu_arch);
    link.output = out;
    link.table = elf32_arm_link_table_new(out);
    table = arm_link_table_of(&link);
    arm_blx_from_attributes(table);
  }
  ~arm_link_env() {
    elf32_arm_link_table_free(link.table);
    ofl_close_without_flush(out);
    std::remove(path.c_str());
  }
  arm_link_env(const arm_link_env&) = delete;
  arm_link_env& operator=(const arm_link_env&) = delete;
};
