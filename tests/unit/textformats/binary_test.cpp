// Raw binary (against the LLVM object copier's raw images) and Verilog hex.
#include <gtest/gtest.h>

#include "textformats_support.h"

using namespace textformats;

using BinaryTest = text_format_test;

// Raw binary has no signature, so any file would pass for it. Probing therefore reports an
// unrecognised file and does not fall back to it.
TEST_F(BinaryTest, OnlyANamedTargetMakesAFileRawBinary) {
  write_file("data", "just some bytes");
  loaded_image probed = load_image("data");
  EXPECT_FALSE(probed.ok);
  EXPECT_EQ(probed.error, fault_unrecognised);

  // The empty file is the edge case: it still gives one .data section at address 0, with no bytes.
  for (const std::string& contents : {std::string("just some bytes"), std::string()}) {
    write_file("data", contents);
    loaded_image image = load_image("data", "binary");
    ASSERT_TRUE(image.ok);
    ASSERT_EQ(image.sections.size(), 1u);
    EXPECT_EQ(image.sections[0].name, ".data");
    EXPECT_EQ(image.sections[0].address, 0u);
    EXPECT_EQ(image.sections[0].attributes, sec_alloc | sec_load | sec_data | sec_has_contents);
    EXPECT_EQ(image.sections[0].bytes, contents);
  }

  // The variable supplies the target name when load_image is given none. The contents begin like
  // an ELF file to show that the name outweighs the signature.
  setenv("QIRNTARGET", "binary", 1);
  write_file("data",
             "\x7f"
             "ELF but not really");
  loaded_image named = load_image("data");
  // Cleared before the checks, so that later tests in this process probe again.
  unsetenv("QIRNTARGET");
  EXPECT_TRUE(named.ok);
  EXPECT_EQ(named.vector_name, "binary");
}

TEST_F(BinaryTest, SymbolsNameTheFile) {
  write_file("x-1.bin", counting_bytes(10));
  loaded_image image = load_image("x-1.bin", "binary");
  ASSERT_TRUE(image.ok);
  // Characters of the file name that cannot stand in a symbol become underscores: "x-1.bin" gives
  // "x_1_bin". The size symbol carries the length as its value, here equal to the end because the
  // start is 0.
  EXPECT_EQ(image.symbols, (std::vector<std::pair<std::string, uint32_t>>{{"_binary_x_1_bin_start", 0},
                                                                          {"_binary_x_1_bin_end", 10},
                                                                          {"_binary_x_1_bin_size", 10}}));
}

TEST_F(BinaryTest, ReadsTheObjectCopierImage) {
  std::string raw = read_file(program_path("tf_prog.binary"));
  loaded_image image = load_image(program_path("tf_prog.binary"), "binary");
  ASSERT_TRUE(image.ok);
  ASSERT_EQ(image.sections.size(), 1u);
  // The whole file becomes the section's contents, with nothing taken as a header.
  EXPECT_EQ(image.sections[0].bytes, raw);
}

// Written from the same program image, our raw binary is the object
// copier's byte for byte.
TEST_F(BinaryTest, WritesTheObjectCopierImage) {
  for (const char* program : {"tf_prog", "tf_prog_thumb"}) {
    SCOPED_TRACE(program);
    // The S-records supply the sections, so both sides start from the same load addresses and
    // bytes.
    ASSERT_TRUE(convert_image(program_path(std::string(program) + ".srec"), "srec", "ours.bin", "binary"));
    EXPECT_EQ(read_file("ours.bin"), read_file(program_path(std::string(program) + ".binary")));
  }
}

TEST_F(BinaryTest, SectionsLandAtTheirOffsetFromTheLowestLoadAddress) {
  // The sections come out of address order. The empty one at 0x100 does not count as the lowest,
  // so offsets run from 0x8000: "aa" lands at 0, "bb" at 0x8100 - 0x8000 = 0x100, and the gap is
  // filled with zeros, 0x102 bytes in all.
  ASSERT_TRUE(write_image("a", "binary", {{".empty", 0x100, ""}, {".second", 0x8100, "bb"}, {".first", 0x8000, "aa"}}));
  std::string expected(0x102, '\0');
  expected.replace(0, 2, "aa");
  expected.replace(0x100, 2, "bb");
  EXPECT_EQ(read_file("a"), expected);
}

// A section that is loaded but not allocated (or never loaded) is no part
// of the image, wherever its load address lies.
TEST_F(BinaryTest, SectionsOutsideTheImageAreNotWritten) {
  // If .note counted, its address 0 would become the base and push the code out to offset 0x8000;
  // if .later counted, "late" would follow the code directly.
  ASSERT_TRUE(write_image("a", "binary",
                          {{".text", 0x8000, "code"},
                           {".note", 0, "note", sec_load | sec_has_contents},
                           {".later", 0x8004, "late", sec_alloc | sec_load | sec_never_load | sec_has_contents}}));
  EXPECT_EQ(read_file("a"), "code");
}

TEST_F(BinaryTest, VerilogLinesOfSixteenBytes) {
  // Twenty bytes make a line of 16 and a line of 4 under one address line. Each byte is followed
  // by a space, the last on the line too.
  ASSERT_TRUE(write_image("a", "verilog", {{".data", 0x10, counting_bytes(20)}}));
  EXPECT_EQ(read_file("a"),
            "@00000010\r\n"
            "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \r\n"
            "10 11 12 13 \r\n");
}

TEST_F(BinaryTest, VerilogKeepsEachWriteAtItsOwnAddress) {
  // The output is sorted by address although .b is given first. The two sections touch, 0x100 + 4
  // = 0x104, yet the second still gets its own address line. The section without sec_load is left
  // out.
  ASSERT_TRUE(
      write_image("a", "verilog",
                  {{".b", 0x104, "\xCD"}, {".a", 0x100, "\x01\x02\x03\xAB"}, {".note", 0, "x", sec_has_contents}}));
  EXPECT_EQ(read_file("a"), "@00000100\r\n01 02 03 AB \r\n@00000104\r\nCD \r\n");
}

TEST_F(BinaryTest, VerilogIsNeverRecognised) {
  ASSERT_TRUE(write_image("a", "verilog", {{".data", 0x10, "abc"}}));
  // Even with the format named, the file is not loaded: Verilog hex is written here but not read.
  loaded_image image = load_image("a", "verilog");
  EXPECT_FALSE(image.ok);
}
