// How a program starts and ends around the loader and the monitor: an entry
// address in Thumb code, calls through a null pointer, and an image that
// reaches above the memory size, and text-format files whose data is
// declared over or scattered across the whole address space.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/run_command.h"

namespace {

using armsim_test::arm_program;
using armsim_test::CommandOptions;
using armsim_test::expect_result;
using armsim_test::run_armsim;

// Before, the run started in ARM state at the Thumb code and never ended.
TEST(LoadingE2e, ThumbEntryStartsInThumbState) {
  expect_result(run_armsim({arm_program("loading_thumb_entry")}, {.timeout_seconds = 30}),
                {"started in Thumb state\n", "", 0});
}

// A call through a null pointer reaches the monitor's reset stub and stops
// as a reset with an empty vector (before, it ended silently with status 0);
// a program with its own code at 0 runs that code.
TEST(LoadingE2e, NullPointerCall) {
  for (const char* program : {"loading_null_call", "loading_null_call_thumb"}) {
    SCOPED_TRACE(program);
    expect_result(run_armsim({arm_program(program)}, {.timeout_seconds = 30}),
                  {"calling null\n", "program stopped with signal 5.\n", 5});
  }
  expect_result(run_armsim({arm_program("loading_null_call_own_code")}, {.timeout_seconds = 30}),
                {"calling null\nown code at 0\n", "", 0});
}

// An image (here a 16 MB .bss) above the reported top of memory gets one
// warning naming both and -m; with a larger -m the program runs.
TEST(LoadingE2e, ImageAboveTheMemoryTop) {
  const std::string program = arm_program("loading_big_bss");
  const auto r = run_armsim({program}, {.timeout_seconds = 30});
  const std::string prefix = armsim_test::armsim_path() + ": warning: the program's image ends at 0x";
  ASSERT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
  const std::string first_line = r.err.substr(0, r.err.find('\n') + 1);
  EXPECT_NE(first_line.find(", above the top of memory 0x200000; give a larger memory size with -m\n"),
            std::string::npos)
      << first_line;
  EXPECT_EQ(r.err.find("warning", prefix.size()), std::string::npos) << "one warning only: " << r.err;

  const auto big = run_armsim({"-m", "64M", program}, {.timeout_seconds = 30});
  EXPECT_EQ(big.err, "");
  EXPECT_EQ(big.status, 0);
  EXPECT_EQ(big.out.rfind("bss ends at 0x", 0), 0u) << big.out;
  EXPECT_NE(big.out.find(": 1 2\n"), std::string::npos) << big.out;
}


// ---- text-format files that declare or scatter data over the whole space ----

namespace hostile {

// At 0, the program of every file: it writes the byte at FAR_BYTE with the
// Demon write-character call and exits (the exit call gives r0, the byte,
// as the status).
//   ldr r2, [pc, #8]; ldrb r0, [r2]; swi 0; swi 0x11; .word FAR_BYTE
constexpr uint32_t FAR_BYTE = 0xffff0000;
const std::vector<uint32_t> program_words{0xe59f2008, 0xe5d20000, 0xef000000, 0xef000011, FAR_BYTE};

std::string program_bytes() {
  std::string bytes;
  for (uint32_t word : program_words)
    for (int i = 0; i < 4; i++) bytes += static_cast<char>(word >> (8 * i));
  return bytes;
}

std::string hex_digits(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

std::string hex_number(uint64_t value, int width) {
  std::string text(static_cast<size_t>(width), '0');
  for (int i = width - 1; i >= 0; i--, value >>= 4) text[static_cast<size_t>(i)] = "0123456789ABCDEF"[value & 15];
  return text;
}

// Tektronix: a number is its digit count and the digits.
std::string tek_number(uint32_t value) {
  std::string digits = hex_number(value, 8);
  digits.erase(0, std::min(digits.find_first_not_of('0'), size_t{7}));
  return hex_number(digits.size(), 1) + digits;
}

std::string tek_record(char type, const std::string& body) {
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'A' && c <= 'Z')
      return c - 'A' + 10;
    if (c >= 'a' && c <= 'z')
      return c - 'a' + 40;
    return c == '$' ? 36 : c == '%' ? 37 : c == '.' ? 38 : c == '_' ? 39 : 0;
  };
  const std::string length = hex_number(body.size() + 5, 2);
  int sum = 0;
  for (char c : length + type + body) sum += value(c);
  return "%" + length + type + hex_number(static_cast<uint64_t>(sum & 0xff), 2) + body + "\n";
}

// A section ".d" over the whole space, the program at 0 and "Z" at FAR_BYTE,
// or at the start of every 64 KB page above the first when `every_page`.
std::string tekhex(bool every_page, bool with_section) {
  std::string text;
  if (with_section)
    text += tek_record('3', "2.d1" + tek_number(0) + tek_number(0xffffffff));
  text += tek_record('6', tek_number(0) + hex_digits(program_bytes()));
  for (uint32_t page = every_page ? 1 : 0xffff; page <= 0xffff; page++)
    text += tek_record('6', tek_number(page << 16) + "5A");
  return text;
}

std::string srec_record(int type, uint32_t address, const std::string& data) {
  std::string bytes;
  for (int i = 3; i >= 0; i--) bytes += static_cast<char>(address >> (8 * i));
  bytes = static_cast<char>(bytes.size() + data.size() + 1) + bytes + data;
  int sum = 0;
  for (unsigned char b : bytes) sum += b;
  return "S" + std::to_string(type) + hex_digits(bytes) + hex_number(static_cast<uint64_t>(~sum & 0xff), 2) + "\r\n";
}

// The program, then four bytes "ZZZZ" at the start of every 64 KB page.
std::string srec() {
  std::string text = srec_record(3, 0, program_bytes());
  for (uint32_t page = 1; page <= 0xffff; page++) text += srec_record(3, page << 16, "ZZZZ");
  return text + srec_record(7, 0, "");
}

std::string ihex_record(int type, uint16_t address, const std::string& data) {
  std::string bytes{static_cast<char>(data.size()), static_cast<char>(address >> 8), static_cast<char>(address),
                    static_cast<char>(type)};
  bytes += data;
  int sum = 0;
  for (unsigned char b : bytes) sum += b;
  return ":" + hex_digits(bytes) + hex_number(static_cast<uint64_t>(-sum & 0xff), 2) + "\n";
}

// The program, then "Z" at the start of every 64 KB page, each page chosen by
// an extended linear address record.
std::string ihex() {
  std::string text = ihex_record(0, 0, program_bytes());
  for (uint32_t page = 1; page <= 0xffff; page++)
    text += ihex_record(4, 0, std::string{static_cast<char>(page >> 8), static_cast<char>(page)}) +
            ihex_record(0, 0, "Z");
  return text + ihex_record(5, 0, std::string(4, '\0')) + ihex_record(1, 0, "");
}

}  // namespace hostile

// Small files whose data is declared over, or scattered across, the whole
// 4 GB space. Each once took seconds to minutes and gigabytes of host memory
// to load (a zero-filled 64 KB page or 16 KB Tektronix chunk per scattered
// byte, and the loader's zero fill stored); now they load in proportion to
// their contents and run, or are refused with a message. Speed and memory
// are measured by bench/hostile_files.sh; here the outcome is checked.
TEST(LoadingE2e, FilesOfScatteredData) {
  struct file_case {
    const char* name;
    std::string text;
    std::string out;
    std::string err_has;
    int status;
  };
  const std::vector<file_case> cases{
      {"whole_space.tek", hostile::tekhex(false, true), "Z", "above the top of memory", 90},
      {"every_page.tek", hostile::tekhex(true, true), "Z", "above the top of memory", 90},
      {"no_section.tek", hostile::tekhex(true, false), "", "no loadable sections", 1},
      {"every_page.srec", hostile::srec(), "Z", "above the top of memory", 90},
      {"every_page.hex", hostile::ihex(), "Z", "above the top of memory", 90},
  };
  armsim_test::ScratchDir dir;
  for (const file_case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(c.text.size(), size_t{2} << 20);
    const std::string path = dir.write(c.name, c.text).string();
    // The limit only tells a hang: every_page.tek takes 15-35 s and over
    // 4 GB of host memory in a sanitizer build, several times that on a
    // host that many such tests share.
    const auto r = run_armsim({path}, {.timeout_seconds = 600});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    EXPECT_EQ(r.status, c.status);
  }
}

}  // namespace
