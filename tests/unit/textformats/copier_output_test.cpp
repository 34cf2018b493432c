// The LLVM object copier's S-records and Intel hex of the ARM test programs
// read back as the programs' own images.
#include <gtest/gtest.h>

#include "textformats_support.h"

using namespace textformats;

using TextFormatTest = text_format_test;

TEST_F(TextFormatTest, ReadsTheObjectCopierOutputOfArmPrograms) {
  for (const std::string format : {"srec", "ihex"}) {
    for (const std::string program : {"tf_prog", "tf_prog_thumb"}) {
      SCOPED_TRACE(program + "." + format);
      loaded_image image = load_image(program_path(program + "." + format));
      EXPECT_EQ(image.vector_name, format);
      expect_same_image_as_peer(image, program);
    }
  }
}
