// Shared helpers of the object-file library tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ofl/ofl.h"
#include "support/run_command.h"

namespace ofl_test {

using armsim_test::read_file;

// Every test starts with no error, the default reporter, the default target
// vector, QIRNTARGET unset and no host file in the cache.
class OflFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("QIRNTARGET");
    ofl_set_error(fault_none);
    ofl_install_error_reporter(_ofl_default_error_handler);
    ofl_set_reporter_program_name(nullptr);
    default_target_vector = &elf32_littlearm_vector;
  }
  void TearDown() override { EXPECT_EQ(file_cache.open_count, 0u) << "a test left host files open"; }
};

// A descriptor with no file, open for reading, of a chosen vector.
inline ofl_descriptor* bare_descriptor(const target_vector* vector = &elf32_littlearm_vector) {
  ofl_descriptor* descriptor = ofl_descriptor_new();
  descriptor->target = vector;
  descriptor->access = access_read;
  descriptor->file_name = "bare";
  return descriptor;
}

// An in-memory descriptor holding bytes, open for reading.
inline ofl_descriptor* memory_descriptor(const std::string& bytes, const target_vector* vector = nullptr) {
  ofl_descriptor* descriptor = ofl_create_descriptor("memory", nullptr);
  if (vector != nullptr)
    descriptor->target = vector;
  descriptor->kind = kind_unknown;
  EXPECT_TRUE(ofl_turn_into_memory_output(descriptor));
  EXPECT_EQ(ofl_write_bytes(bytes.data(), static_cast<uint32_t>(bytes.size()), descriptor),
            static_cast<int64_t>(bytes.size()));
  descriptor->access = access_read;
  descriptor->position = 0;
  return descriptor;
}

}  // namespace ofl_test
