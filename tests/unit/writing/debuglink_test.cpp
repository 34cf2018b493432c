// The separate debug-file link: the CRC, the section made on output and the
// search for the debug file on input.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ofl/debuglink.h"
#include "ofl/ofl.h"
#include "support/run_command.h"
#include "writing_test_util.h"

namespace {

namespace fs = std::filesystem;

// Checks the CRC against a known value and zlib, the size and flags of a newly made link section,
// and the search for the debug file. For the search, program_with_link puts a link's bytes into a
// descriptor, well formed ones coming from link_contents, and ofl_locate_debug_file runs against
// real files in a scratch directory. The last error belongs to no descriptor, so tests clear it
// before a call whose fault they check.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

uint32_t zlib_crc(const std::string& text) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

TEST(DebugLink, CrcIsTheStandardOneAndChains) {
  const std::string text = "123456789";
  auto bytes = reinterpret_cast<const uint8_t*>(text.data());
  // 0xcbf43926 is the published check value of CRC-32 for these nine digits.
  EXPECT_EQ(debuglink_crc32_update(0, bytes, text.size()), 0xcbf43926u);
  // The CRC of "1234" is the start value for "56789"; a file read in blocks relies on this giving
  // the same result as one pass.
  uint32_t first = debuglink_crc32_update(0, bytes, 4);
  EXPECT_EQ(debuglink_crc32_update(first, bytes + 4, 5), 0xcbf43926u);
  std::string big(20000, 'x');
  big[12345] = 'y';
  EXPECT_EQ(debuglink_crc32_update(0, reinterpret_cast<const uint8_t*>(big.data()), big.size()), zlib_crc(big));
}

TEST(DebugLink, SectionSizeFollowsTheBaseName) {
  ofl_descriptor* d = writing_test::memory_output();
  section_record* s = ofl_create_debuglink_section(d, "/tmp/prog.debug");
  ASSERT_NE(s, nullptr);
  // The directory is dropped: "prog.debug" is 10 bytes, 11 with its NUL, padded to 12, and the CRC
  // adds 4.
  EXPECT_EQ(s->byte_size, 16u);
  EXPECT_EQ(s->attributes, debug_link_section_flags);
  ofl_set_error(fault_none);
  EXPECT_EQ(ofl_create_debuglink_section(d, "other.debug"), nullptr);  // one link only
  EXPECT_EQ(ofl_last_error(), fault_not_allowed);
  EXPECT_EQ(ofl_create_debuglink_section(d, nullptr), nullptr);
  ofl_close_without_flush(d);
}

// A program descriptor whose ".gnu_debuglink" holds the given bytes.
ofl_descriptor* program_with_link(const std::string& file_name, const std::string& contents) {
  ofl_descriptor* d = ofl_descriptor_new();
  d->target = &elf32_littlearm_vector;
  d->access = access_read;
  d->file_name = strdup(file_name.c_str());
  section_record* s = ofl_create_section_flagged(d, ".gnu_debuglink", debug_link_section_flags | sec_in_memory);
  // Pool memory belongs to the descriptor, so close_program frees only the duplicated name by
  // hand.
  s->bytes = static_cast<uint8_t*>(ofl_pool_alloc(d, contents.size()));
  memcpy(s->bytes, contents.data(), contents.size());
  s->byte_size = static_cast<uint32_t>(contents.size());
  return d;
}

std::string link_contents(const std::string& name, uint32_t crc) {
  std::string bytes = name;
  // Leaves room for at least one NUL and rounds up to a multiple of 4: 10 gives 14 & ~3 = 12, and
  // 8 also gives 12.
  bytes.resize((name.size() + 4) & ~size_t{3}, '\0');
  // Least significant byte first, the byte order of the little-endian target.
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((crc >> (8 * i)) & 0xff));
  return bytes;
}

void close_program(ofl_descriptor* d) {
  free(const_cast<char*>(d->file_name));
  ofl_descriptor_free(d);
}

TEST(DebugLink, LocatesTheFileInItsThreePlacesInOrder) {
  armsim_test::ScratchDir dir;
  // Canonical paths keep symbolic links in the temporary path from upsetting the string
  // comparisons below.
  fs::path bin = fs::canonical(dir.path()) / "usr" / "bin";
  fs::path global = fs::canonical(dir.path()) / "global";
  const std::string good = "the debugging information";
  uint32_t crc = zlib_crc(good);
  write_text(bin / "prog", "program");
  ofl_descriptor* d = program_with_link((bin / "prog").string(), link_contents("prog.debug", crc));

  // Nowhere yet; then only in the global directory; then also in .debug;
  // then also beside the program, which wins.
  EXPECT_EQ(ofl_locate_debug_file(d, global.c_str()), nullptr);
  // Joined as strings because the path operator / would discard the global directory when its
  // right side is absolute.
  fs::path in_global = global.string() + bin.string() + "/prog.debug";
  write_text(in_global, good);
  char* found = ofl_locate_debug_file(d, global.c_str());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::string(found), in_global.string());
  free(found);
  write_text(bin / ".debug" / "prog.debug", good);
  found = ofl_locate_debug_file(d, global.c_str());
  EXPECT_EQ(std::string(found), (bin / ".debug" / "prog.debug").string());
  free(found);
  // The first candidate now exists but fails the CRC, so the search must go on to .debug.
  write_text(bin / "prog.debug", "a file whose CRC differs");  // skipped
  found = ofl_locate_debug_file(d, global.c_str());
  EXPECT_EQ(std::string(found), (bin / ".debug" / "prog.debug").string());
  free(found);
  write_text(bin / "prog.debug", good);
  found = ofl_locate_debug_file(d, global.c_str());
  EXPECT_EQ(std::string(found), (bin / "prog.debug").string());
  free(found);
  close_program(d);
}

TEST(DebugLink, EmptyOrTruncatedLinksFindNothing) {
  armsim_test::ScratchDir dir;
  fs::path prog = fs::canonical(dir.path()) / "prog";
  write_text(prog, "program");
  struct Case {
    std::string contents;
    ofl_fault error;
  } cases[] = {
      {std::string(8, '\0'), fault_debug_section_missing},  // empty name
      {"prog.debug", fault_debug_section_missing},          // no NUL, no CRC
      {std::string("prog.debug\0\0", 12), fault_debug_section_missing},  // no CRC
  };
  // In the last case 10 name bytes and 2 NULs fill all 12 bytes, so the CRC would begin exactly at
  // the end.
  for (const Case& c : cases) {
    ofl_descriptor* d = program_with_link(prog.string(), c.contents);
    ofl_set_error(fault_none);
    EXPECT_EQ(ofl_locate_debug_file(d, nullptr), nullptr);
    EXPECT_EQ(ofl_last_error(), c.error);
    close_program(d);
  }
}

}  // namespace
