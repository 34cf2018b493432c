// A fresh ELF link table over an unwritten little-endian ARM output, for
// tests that work on link entries directly.
#pragma once

#include <gtest/gtest.h>

#include "ofl/elf/elf.h"
#include "ofl/elf/linktable.h"
#include "ofl/ofl.h"

class ElfLinkFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    output = ofl_descriptor_new();
    output->target = &elf32_littlearm_vector;
    output->file_name = "out";
    link.table = elf_link_table_create(output);
    ASSERT_NE(link.table, nullptr);
    link.output = output;
  }
  void TearDown() override {
    elf_link_table_free(link.table);
    ofl_descriptor_free(output);
  }
  elf_link_symbol* entry(const char* name) {
    return reinterpret_cast<elf_link_symbol*>(link_table_lookup(link.table, name, true, true, false));
  }

  ofl_descriptor* output = nullptr;
  link_context link{};
};
