// Intel hex: ours read by the LLVM object copier, the writer's base-address
// and start records, and the reader's checks (the copier's output read
// back: copier_output_test).
#include <gtest/gtest.h>

#include "textformats_support.h"

using namespace textformats;

using IhexTest = text_format_test;

// The object copier turns our Intel hex of a program back into exactly its
// own raw image.
TEST_F(IhexTest, TheObjectCopierReadsOurOutput) {
  // The source is the S-record form, and each round overwrites the same two output files.
  for (const char* program : {"tf_prog", "tf_prog_thumb"}) {
    SCOPED_TRACE(program);
    ASSERT_TRUE(convert_image(program_path(std::string(program) + ".srec"), "srec", "ours.hex", "ihex"));
    // The file names are relative, so the command has to run in the directory where the test wrote
    // its output.
    auto copy = armsim_test::run_command({"llvm-objcopy-19", "-I", "ihex", "-O", "binary", "ours.hex", "ours.bin"},
                                         {.cwd = std::filesystem::current_path()});
    ASSERT_EQ(copy.status, 0) << copy.err;
    EXPECT_EQ(read_file("ours.bin"), read_file(program_path(std::string(program) + ".binary")));
    // A raw image carries no entry address, so that is checked by reading our own hex file back
    // and comparing with the ELF header.
    loaded_image back = load_image("ours.hex");
    EXPECT_EQ(back.entry, elf_entry(program_path(std::string(program) + ".elf")));
  }
}

TEST_F(IhexTest, RecordsNeverCrossA64KiBWindow) {
  // The window ends at 0x10000, eight bytes after the start, so 20 bytes split into 8 and 12. The
  // base record between them holds segment 0x1000, which stands for 0x10000. Its checksum makes
  // the bytes sum to zero: 02 + 02 + 10 = 14, and 100 - 14 = EC in hex.
  ASSERT_TRUE(write_image("a", "ihex", {{".data", 0x0fff8, counting_bytes(20)}}));
  EXPECT_EQ(read_file("a"),
            ":08FFF8000001020304050607E5\r\n"
            ":020000021000EC\r\n"
            ":0C00000008090A0B0C0D0E0F1011121352\r\n"
            ":00000001FF\r\n");
}

TEST_F(IhexTest, HighDataGetsALinearBaseOnce) {
  // An address this high needs a type 4 record with its upper half, 0x1234. The second section, at
  // offset 0x5680, lies in the same window and gets no base record of its own.
  ASSERT_TRUE(write_image("a", "ihex", {{".a", 0x12345678, "\x01\x02"}, {".b", 0x12345680, "\x03"}}));
  EXPECT_EQ(read_file("a"),
            ":020000041234B4\r\n"
            ":0256780001022D\r\n"
            ":015680000326\r\n"
            ":00000001FF\r\n");
}

// Entry 0 writes no start record. 0x8000 goes out as type 3, segment 0 and offset 0x8000, and
// 0x100000 as the linear type 5.
TEST_F(IhexTest, StartRecordsFollowTheEntryAddress) {
  struct row {
    uint32_t entry;
    const char* start_record;
  } rows[] = {{0, ""}, {0x8000, ":040000030000800079\r\n"}, {0x100000, ":0400000500100000E7\r\n"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.entry);
    ASSERT_TRUE(write_image("a", "ihex", {}, r.entry));
    EXPECT_EQ(read_file("a"), std::string(r.start_record) + ":00000001FF\r\n");
    // A file without data records is still recognised, and a missing start record reads back as
    // entry 0.
    loaded_image back = load_image("a");
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.entry, r.entry);
  }
}

// Overlapping sections can put data below the window that the previous
// bytes opened; it still lands at its own address.
TEST_F(IhexTest, DataBelowTheCurrentWindowKeepsItsAddress) {
  // The first section runs from 0x1fff0 to 0x2000f and so leaves the writer in the window at
  // 0x20000. The second starts at 0x1fff4, below it, and needs the base moved back.
  ASSERT_TRUE(write_image("a", "ihex", {{".a", 0x1fff0, counting_bytes(0x20)}, {".b", 0x1fff4, "wxyz"}}));
  loaded_image back = load_image("a");
  ASSERT_TRUE(back.ok);
  std::map<uint32_t, uint8_t> memory = back.memory();
  std::string expected = counting_bytes(0x20);
  // The later records win where the sections overlap: bytes 4 to 7 become "wxyz".
  expected.replace(4, 4, "wxyz");
  for (uint32_t i = 0; i < 0x20; ++i) EXPECT_EQ(memory[0x1fff0 + i], static_cast<uint8_t>(expected[i])) << i;
  // Data that landed at a wrong address would make the map larger than the 32 expected bytes.
  EXPECT_EQ(memory.size(), 0x20u);
}

TEST_F(IhexTest, StartAddressRecordsAccumulate) {
  // An end record's address serves as the entry when no start came before it; after a start of
  // 0x1000 it is ignored. A two-byte type 5 record adds its value as an upper half: 0x1000 +
  // 0x20000 = 0x21000. Type 3 adds the segment times 16 to the offset: 0x10000 + 0x10 = 0x10010.
  struct row {
    const char* what;
    const char* text;
    uint32_t entry;
  } rows[] = {
      {"type 1 alone", ":00123401B9\r\n", 0x1234},
      {"type 1 after a start", ":0400000500001000E7\r\n:00123401B9\r\n", 0x1000},
      {"type 5 of length 2 adds", ":0400000500001000E7\r\n:020000050002F7\r\n:00000001FF\r\n", 0x21000},
      {"type 3 adds segment and offset", ":0400000310000010D9\r\n:00000001FF\r\n", 0x10010},
      {"lower-case digits", ":0400000500001000e7\r\n", 0x1000},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    write_file("in", r.text);
    loaded_image image = load_image("in");
    ASSERT_TRUE(image.ok) << ofl_error_text(image.error);
    EXPECT_EQ(image.vector_name, "ihex");
    EXPECT_EQ(image.entry, r.entry);
  }
}

TEST_F(IhexTest, SectionsFollowRunsOfDataRecords) {
  // The segment base does not replace the linear base: both count, which puts the last byte at
  // 0x20004.
  write_file("in",
             ":020000040001F9\r\n"   // linear base 0x10000
             ":0200000061623B\r\n"   // 0x10000 "ab"
             ":020002006364"
             "35\r\n"  // 0x10002 "cd": the same section
             ":020000021000EC\r\n"   // a base record ends the section
             ":0100040065"
             "96\r\n"  // 0x10000 + 0x10000 + 4
             ":00000001FF\r\n");
  loaded_image image = load_image("in");
  ASSERT_TRUE(image.ok) << ofl_error_text(image.error);
  ASSERT_EQ(image.sections.size(), 2u);
  // Section names are numbered from 1 in the order in which the runs begin.
  EXPECT_EQ(image.sections[0].name, ".sec1");
  EXPECT_EQ(image.sections[0].address, 0x10000u);
  EXPECT_EQ(image.sections[0].bytes, "abcd");
  EXPECT_EQ(image.sections[1].name, ".sec2");
  EXPECT_EQ(image.sections[1].address, 0x20004u);
  EXPECT_EQ(image.sections[1].bytes, "e");
}

TEST_F(IhexTest, BrokenFilesAreRefusedCleanly) {
  // A valid first record settles that the file is Intel hex. A fault on the second line is then
  // reported as a broken file, with its line number, and not as another format.
  const std::string good = ":0200000061623B\r\n";
  struct row {
    const char* what;
    std::string text;
    ofl_fault error;
    // Checksums are printed in decimal: the bytes 02, 02, 63 and 64 sum to CB in hex, which calls
    // for 35, or 53, while the file has 0F, or 15. Null means that no message is compared.
    const char* message;
  } rows[] = {
      {"bad checksum", good + ":0200020063640F\r\n", fault_bad_argument,
       "in:2: bad checksum in Intel Hex file (expected 53, found 15)"},
      {"type 6 later", good + ":00000006FA\r\n", fault_bad_argument,
       "in:2: unrecognized ihex type 6 in Intel Hex file"},
      {"segment record length", good + ":0100000210ED\r\n", fault_bad_argument,
       "in:2: bad extended address record length in Intel Hex file"},
      {"start segment length", good + ":020000031000EB\r\n", fault_bad_argument,
       "in:2: bad extended start address length in Intel Hex file"},
      {"linear record length", good + ":0100000410EB\r\n", fault_bad_argument,
       "in:2: bad extended linear address record length in Intel Hex file"},
      {"linear start length", good + ":03000005000010E8\r\n", fault_bad_argument,
       "in:2: bad extended linear start address length in Intel Hex file"},
      {"stray character", good + "x", fault_bad_argument, "in:2: unexpected character `x' in Intel Hex file"},
      {"control character", good + "\x02", fault_bad_argument, "in:2: unexpected character `\\002' in Intel Hex file"},
      {"not a digit", good + ":02000Z0063640F\r\n", fault_bad_argument, "in:2: unexpected character `Z'"},
      {"truncated", good + ":020000006364", fault_short_file, nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    write_file("in", r.text);
    testing::internal::CaptureStderr();
    ofl_descriptor* descriptor = ofl_open_input_file("in", nullptr);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_FALSE(ofl_identify_format(descriptor, kind_object));
    // Taken straight after the failed call, before another library call can replace it.
    ofl_fault error = ofl_last_error();
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, r.error) << ofl_error_text(error);
    if (r.message != nullptr)
      EXPECT_NE(messages.find(r.message), std::string::npos) << messages;
    // The valid first record had data for a section, so a refusal must leave no trace of it on the
    // descriptor.
    EXPECT_EQ(descriptor->num_sections, 0u);
    EXPECT_EQ(descriptor->first_section, nullptr);
    ofl_close_file(descriptor);
  }
}

TEST_F(IhexTest, OtherFilesAreNotIntelHex) {
  // In turn: an empty file, one too short for a record header, an unknown type in the first
  // record, a header with a non-digit, and an S-record.
  for (const char* text : {"", ":0000", ":00000006FA\r\n", ":0000000G\r\n", "S9030000FC\r\n"}) {
    SCOPED_TRACE(text);
    write_file("in", text);
    ofl_descriptor* descriptor = ofl_open_input_file("in", nullptr);
    ASSERT_NE(descriptor, nullptr);
    // Calls this format's recogniser directly, so the error is its own and not the result of
    // trying the other formats.
    EXPECT_EQ(ihex_vector.recognise_format[kind_object](descriptor), nullptr);
    EXPECT_EQ(ofl_last_error(), fault_bad_format);
    ofl_close_file(descriptor);
  }
}

TEST_F(IhexTest, RereadingAChangedFileStaysWithinTheSection) {
  write_file("in", ":0200000061623B\r\n:00000001FF\r\n");
  ofl_descriptor* descriptor = ofl_open_input_file("in", "ihex");
  ASSERT_TRUE(ofl_identify_format(descriptor, kind_object));
  // Replaces the two-byte record with one of sixteen bytes, each 0xaa, after the section's size
  // has been fixed at 2. The contents are read from the file on demand, so the read below meets
  // the longer record.
  write_file("in", ":10000000" + std::string(32, 'A') + "00\r\n");
  char bytes[2];
  EXPECT_TRUE(ofl_read_section_bytes(descriptor, descriptor->first_section, bytes, 0, 2));
  // Two bytes are delivered and the rest of the record is dropped, which keeps the copy within the
  // caller's buffer. The record's checksum field, 00 where the sum calls for 50, does not stop the
  // read.
  EXPECT_EQ(std::string(bytes, 2), "\xaa\xaa");
  ofl_close_file(descriptor);
}
