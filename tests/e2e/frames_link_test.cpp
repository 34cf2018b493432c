// Exception frames through a link: a freestanding program whose functions
// carry ".eh_frame" call-frame information (two objects with an equal CIE,
// a COMDAT function in both, a CIE with a personality routine and an FDE
// with an LSDA) linked by ofl-link --eh-frame-hdr and by ld.lld-19
// --eh-frame-hdr, in ARM code, Thumb code and a big-endian image. Both run
// the same; llvm-dwarfdump-19 and llvm-readelf-19 -u decode the same frames
// and header (addresses compared as symbol+offset, since the two layouts
// place code differently); the header table lists every FDE, sorted, and
// points at ".eh_frame". Frames the editor does not understand leave their section
// unedited, give up the table with a message, and never fail the link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"

using namespace armsim_test;

namespace {

std::vector<std::string> inputs_of(const std::string& program) {
  std::ifstream in(arm_program(program) + ".inputs");
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line.find("libgcc") == std::string::npos)
      out.push_back(line);
  return out;
}

std::string linker_script() { return std::string(ARMSIM_SOURCE_DIR) + "/tests/programs/support/arm.ld"; }

CommandResult link_with(const std::string& linker, const std::string& output, const std::vector<std::string>& objects,
                        bool hdr = true) {
  std::vector<std::string> argv;
  if (linker == "lld")
    argv = {"ld.lld-19", "-T", linker_script()};
  else
    argv = {ofl_tool("ofl-link")};
  if (hdr)
    argv.push_back("--eh-frame-hdr");
  argv.insert(argv.end(), {"-o", output});
  argv.insert(argv.end(), objects.begin(), objects.end());
  return run_command(argv);
}

std::string run_text(const std::vector<std::string>& argv) {
  CommandResult r = run_command(argv);
  EXPECT_EQ(r.status, 0) << argv[0] << ": " << r.err;
  return r.out;
}

// Address -> "symbol+offset" over the program's named code and data.
struct symbolizer {
  std::map<uint32_t, std::string> symbols;
  explicit symbolizer(const std::string& elf) {
    std::istringstream in(run_text({"llvm-nm-19", "-n", elf}));
    for (std::string line; std::getline(in, line);) {
      std::istringstream f(line);
      std::string value, type, name;
      if (!(f >> value >> type >> name) || name[0] == '$' || name[0] == '.')
        continue;
      symbols[static_cast<uint32_t>(std::stoul(value, nullptr, 16))] = name;
    }
  }
  std::string operator()(uint32_t address) const {
    auto it = symbols.upper_bound(address);
    if (it == symbols.begin())
      return "?";
    --it;
    std::ostringstream out;
    out << it->second << "+" << std::hex << address - it->first;
    return out.str();
  }
};

// A line with every 0x-prefixed number replaced by its name.
template <typename Name>
std::string with_names(const std::string& line, Name name) {
  static const std::regex hex(R"(0x([0-9a-f]+))");
  std::string rewritten;
  auto begin = line.cbegin();
  for (std::sregex_iterator it(line.begin(), line.end(), hex), end; it != end; ++it) {
    rewritten.append(begin, line.cbegin() + it->position());
    rewritten += name(static_cast<uint32_t>(std::stoul((*it)[1], nullptr, 16)));
    begin = line.cbegin() + it->position() + it->length();
  }
  rewritten.append(begin, line.cend());
  return rewritten;
}

// llvm-dwarfdump's frames with addresses as symbol+offset; the personality's
// encoded bytes (in "Augmentation data") and the terminator that ld.lld
// appends (the inputs have none) are left out.
std::string frames_of(const std::string& elf) {
  symbolizer sym(elf);
  std::istringstream in(run_text({"llvm-dwarfdump-19", "--eh-frame", elf}));
  std::ostringstream out;
  std::regex pc(R"(pc=([0-9a-f]+)\.\.\.([0-9a-f]+))"), address(R"((Personality|LSDA) Address: ([0-9a-f]+))");
  bool started = false;
  for (std::string line; std::getline(in, line);) {
    started = started || line.find(".eh_frame contents") != std::string::npos;
    if (!started || line.find("ZERO terminator") != std::string::npos ||
        line.find("Augmentation data") != std::string::npos)
      continue;
    std::smatch m;
    if (std::regex_search(line, m, pc)) {
      uint32_t a = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
      uint32_t b = static_cast<uint32_t>(std::stoul(m[2], nullptr, 16));
      line = std::string(m.prefix()) + "pc=" + sym(a) + " length " + std::to_string(b - a);
    } else if (std::regex_search(line, m, address)) {
      line = std::string(m.prefix()) + std::string(m[1]) + " " +
             sym(static_cast<uint32_t>(std::stoul(m[2], nullptr, 16)));
    } else {
      line = with_names(line, sym);
    }
    out << line << "\n";
  }
  return out.str();
}

struct section_info {
  uint32_t address = 0, offset = 0, size = 0;
};

section_info section_of(const std::string& elf, const std::string& name) {
  std::istringstream in(run_text({"llvm-readelf-19", "-S", "-W", elf}));
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line.substr(line.find(']') == std::string::npos ? 0 : line.find(']') + 1));
    std::string n, type, address, offset, size;
    if (f >> n >> type >> address >> offset >> size && n == name)
      return {static_cast<uint32_t>(std::stoul(address, nullptr, 16)),
              static_cast<uint32_t>(std::stoul(offset, nullptr, 16)),
              static_cast<uint32_t>(std::stoul(size, nullptr, 16))};
  }
  return {};
}

std::vector<uint8_t> bytes_of(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A word of an ELF file in the file's byte order.
uint32_t word32(const std::vector<uint8_t>& b, size_t at) {
  if (b.size() > 5 && b[5] == 2)
    return static_cast<uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
  return le32(b, at);
}

// The FDEs as llvm-dwarfdump lists them: {initial location, FDE offset}.
std::vector<std::pair<uint32_t, uint32_t>> fdes_of(const std::string& elf) {
  std::istringstream in(run_text({"llvm-dwarfdump-19", "--eh-frame", elf}));
  std::regex fde(R"(^([0-9a-f]{8}) [0-9a-f]{8} [0-9a-f]{8} FDE cie=[0-9a-f]+ pc=([0-9a-f]+)\.\.\.)");
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, fde))
      out.push_back(
          {static_cast<uint32_t>(std::stoul(m[2], nullptr, 16)), static_cast<uint32_t>(std::stoul(m[1], nullptr, 16))});
  }
  return out;
}

// The header: version 1, the ".eh_frame" pointer pc-relative, and (with a
// table) the FDE count and the sorted {initial location, FDE} pairs, relative
// to the header. Answers the number of rows (-1 without a table).
int check_header(const std::string& elf) {
  section_info hdr = section_of(elf, ".eh_frame_hdr");
  section_info frames = section_of(elf, ".eh_frame");
  EXPECT_NE(hdr.address, 0u) << elf;
  if (hdr.size < 8)
    return -2;
  std::vector<uint8_t> b = bytes_of(elf);
  const uint32_t at = hdr.offset;
  EXPECT_EQ(b[at], 1);
  EXPECT_EQ(b[at + 1], 0x1b);
  EXPECT_EQ(hdr.address + 4 + word32(b, at + 4), frames.address) << "the .eh_frame pointer";
  if (b[at + 2] == 0xff) {
    EXPECT_EQ(b[at + 3], 0xff);
    EXPECT_EQ(hdr.size, 8u);
    return -1;
  }
  EXPECT_EQ(b[at + 2], 0x03);
  EXPECT_EQ(b[at + 3], 0x3b);
  uint32_t count = word32(b, at + 8);
  EXPECT_EQ(hdr.size, 12 + 8 * count);
  std::vector<std::pair<uint32_t, uint32_t>> rows;
  for (uint32_t i = 0; i < count; ++i)
    rows.push_back(
        {hdr.address + word32(b, at + 12 + 8 * i), hdr.address + word32(b, at + 16 + 8 * i) - frames.address});
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end())) << "rows sorted by initial location";
  std::vector<std::pair<uint32_t, uint32_t>> fdes = fdes_of(elf);
  std::sort(fdes.begin(), fdes.end());
  EXPECT_EQ(rows, fdes) << "one row per FDE, pointing at it";
  std::string program_headers = run_text({"llvm-readelf-19", "-l", elf});
  EXPECT_NE(program_headers.find("GNU_EH_FRAME"), std::string::npos);
  return static_cast<int>(count);
}

// llvm-readelf-19 -u's frame header and frames (the unwind index is the
// unwind-index tests' business), with addresses in the two frame sections as
// offsets into them and others as symbol+offset; file offsets and the
// terminator ld.lld appends are left out.
std::string unwind_of(const std::string& elf) {
  symbolizer sym(elf);
  section_info frames = section_of(elf, ".eh_frame"), hdr = section_of(elf, ".eh_frame_hdr");
  auto name = [&](uint32_t a) {
    std::ostringstream out;
    if (a >= frames.address && a < frames.address + frames.size)
      out << ".eh_frame+" << std::hex << a - frames.address;
    else if (a >= hdr.address && a < hdr.address + hdr.size)
      out << ".eh_frame_hdr+" << std::hex << a - hdr.address;
    else
      out << sym(a);
    return out.str();
  };
  std::istringstream in(run_text({"llvm-readelf-19", "-u", elf}));
  std::ostringstream out;
  bool started = false;
  for (std::string line; std::getline(in, line);) {
    started = started || line.find("EHFrameHeader {") != std::string::npos;
    if (line.find("CIE length=0") != std::string::npos)
      break;
    if (!started || line.find("Offset:") != std::string::npos)
      continue;
    out << with_names(line, name) << "\n";
  }
  return out.str();
}

// The frames program in ARM code, in Thumb code and as a big-endian image.
class FramesPrograms : public ::testing::TestWithParam<const char*> {};

TEST_P(FramesPrograms, EditedFramesAndHeaderDecodeLikeLld) {
  ScratchDir dir;
  std::vector<std::string> objects = inputs_of(GetParam());
  ASSERT_EQ(objects.size(), 3u);
  CommandResult lld = link_with("lld", dir.file("lld.elf"), objects);
  ASSERT_EQ(lld.status, 0) << lld.err;
  CommandResult ofl = link_with("ofl", dir.file("ofl.elf"), objects);
  ASSERT_EQ(ofl.status, 0) << ofl.err;
  EXPECT_EQ(ofl.err, "");

  CommandResult expected = run_armsim({dir.file("lld.elf")});
  EXPECT_EQ(expected.out, "helper 0x00000017 twice 0x0000002a personality 0x0000000f\n");
  CommandResult ran = run_armsim({dir.file("ofl.elf")});
  EXPECT_EQ(ran.out, expected.out);
  EXPECT_EQ(ran.status, expected.status);

  std::string ours = frames_of(dir.file("ofl.elf"));
  EXPECT_EQ(ours, frames_of(dir.file("lld.elf")));
  std::string unwind = unwind_of(dir.file("ofl.elf"));
  EXPECT_NE(unwind.find("fde_count: 4"), std::string::npos) << unwind;
  EXPECT_EQ(unwind, unwind_of(dir.file("lld.elf")));
  // The discarded copy of twice took its FDE along, and the two objects'
  // equal CIEs are one: two CIEs, four FDEs.
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = ours.find(what); at != std::string::npos; at = ours.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(" CIE\n"), 2u);
  EXPECT_EQ(count(" FDE "), 4u);

  EXPECT_EQ(check_header(dir.file("ofl.elf")), 4);
  EXPECT_EQ(check_header(dir.file("lld.elf")), 4);

  // Without --eh-frame-hdr the frames are edited the same and no header is made.
  CommandResult plain = link_with("ofl", dir.file("plain.elf"), objects, false);
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(frames_of(dir.file("plain.elf")), ours);
  EXPECT_EQ(section_of(dir.file("plain.elf"), ".eh_frame_hdr").size, 0u);
  EXPECT_EQ(run_armsim({dir.file("plain.elf")}).out, expected.out);
}

INSTANTIATE_TEST_SUITE_P(FramesLink, FramesPrograms, ::testing::Values("frames_eh", "frames_eh_thumb", "frames_eh_be"));

// Section garbage collection with frames: the reached function's frames
// keep its personality routine and LSDA (named by nothing else), while the
// frames of the removed function keep nothing: its personality routine and
// LSDA go too, and its FDE and CIE leave .eh_frame. ld.lld-19 keeps every
// personality routine and LSDA that any frame names, and the FDEs of the
// routines; it removes the rest just so.
TEST(FramesLink, CollectedFramesKeepOnlyWhatReachedCodeNames) {
  ScratchDir dir;
  std::vector<std::string> objects = inputs_of("frames_gc");
  ASSERT_EQ(objects.size(), 2u);
  std::vector<std::string> lld_argv{"ld.lld-19",      "-T", linker_script(),    "--gc-sections", "--print-gc-sections",
                                    "--eh-frame-hdr", "-o", dir.file("lld.elf")};
  std::vector<std::string> ofl_argv{
      ofl_tool("ofl-link"), "--gc-sections", "--print-gc-sections", "--eh-frame-hdr", "-o", dir.file("ofl.elf")};
  lld_argv.insert(lld_argv.end(), objects.begin(), objects.end());
  ofl_argv.insert(ofl_argv.end(), objects.begin(), objects.end());
  CommandResult lld = run_command(lld_argv);
  ASSERT_EQ(lld.status, 0) << lld.err;
  CommandResult ofl = run_command(ofl_argv);
  ASSERT_EQ(ofl.status, 0) << ofl.err;
  CommandResult expected = run_armsim({dir.file("lld.elf")});
  EXPECT_EQ(expected.out, "kept 0x0000002a\n");
  CommandResult ran = run_armsim({dir.file("ofl.elf")});
  EXPECT_EQ(ran.out, expected.out);
  EXPECT_EQ(ran.status, expected.status);

  // Removed sections, by name (one object holds them all).
  auto removed = [](const std::string& text, const std::string& prefix, const std::string& before,
                    const std::string& after) {
    std::set<std::string> names;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      size_t at = line.find(prefix);
      if (at == std::string::npos)
        continue;
      size_t start = line.find(before, at + prefix.size());
      size_t end = start == std::string::npos ? start : line.find(after, start + before.size());
      if (end != std::string::npos)
        names.insert(line.substr(start + before.size(), end - start - before.size()));
    }
    return names;
  };
  std::set<std::string> ours = removed(ofl.err, "Removing unused section ", "'", "'");
  std::set<std::string> theirs = removed(lld.out + lld.err, "removing unused section ", ":(", ")");
  EXPECT_EQ(ours, (std::set<std::string>{".text.dropped_fn", ".text.dropped_personality", ".rodata.dropped_lsda"}));
  theirs.erase(".text");  // empty
  EXPECT_EQ(theirs, (std::set<std::string>{".text.dropped_fn"}));

  // The frames that stay name the kept routine and LSDA; the header lists
  // the reached code's FDEs.
  symbolizer ours_sym(dir.file("ofl.elf")), lld_sym(dir.file("lld.elf"));
  std::set<std::string> our_fdes, lld_fdes;
  for (const auto& [location, offset] : fdes_of(dir.file("ofl.elf"))) our_fdes.insert(ours_sym(location));
  for (const auto& [location, offset] : fdes_of(dir.file("lld.elf"))) lld_fdes.insert(lld_sym(location));
  EXPECT_EQ(our_fdes, (std::set<std::string>{"kept_fn+0", "kept_personality+0"}));
  lld_fdes.erase("dropped_personality+0");
  EXPECT_EQ(our_fdes, lld_fdes);
  std::string frames = frames_of(dir.file("ofl.elf"));
  EXPECT_NE(frames.find("Personality kept_personality+0"), std::string::npos) << frames;
  EXPECT_NE(frames.find("LSDA kept_lsda+0"), std::string::npos) << frames;
  EXPECT_EQ(frames.find("dropped"), std::string::npos) << frames;
  EXPECT_EQ(check_header(dir.file("ofl.elf")), 2);
}

// Byte-patched copies of the second object's ".eh_frame" (its CIE at 0, the
// FDE of twice at 0x14, the personality CIE at 0x2c, its FDE at 0x48): each
// is a frame the editor must not trust. The link succeeds, the section goes
// out unedited, the message names it, the header has no table, and the
// program runs as before.
TEST(FramesLink, MalformedFramesLeaveTheSectionUneditedAndGiveUpTheTable) {
  std::vector<std::string> objects = inputs_of("frames_eh");
  ASSERT_EQ(objects.size(), 3u);
  std::string second = objects[2];
  section_info frames = section_of(second, ".eh_frame");
  ASSERT_NE(frames.size, 0u);
  std::vector<uint8_t> original = bytes_of(second);
  ASSERT_EQ(le32(original, frames.offset + 0x14 + 4), 0x18u) << "the fixture's layout changed";
  struct row {
    const char* what;
    uint32_t at;  // in .eh_frame
    std::vector<uint8_t> bytes;
  } rows[] = {
      {"CIE version 2", 8, {2}},
      {"CIE length past the section", 0, {0xf0, 0xff, 0, 0}},
      {"64-bit length", 0x14, {0xff, 0xff, 0xff, 0xff}},
      {"length below 4", 0x14, {2, 0, 0, 0}},
      {"unknown augmentation letter", 10, {'X'}},
      {"augmentation string without end", 9, {'z', 'R', 'R', 'R', 'R', 'R', 'R', 'R', 'R', 'R', 'R'}},
      {"code alignment LEB128 running off the entry", 12, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
      {"FDE encoding of unknown width", 16, {0x07}},
      {"CIE augmentation data past the entry", 0x39, {0x7f}},
      {"personality encoding of unknown width", 0x3a, {0x07}},
      {"LSDA encoding of unknown width", 0x3f, {0x07}},
      {"FDE pointing at no CIE", 0x14 + 4, {0x40, 0, 0, 0}},
      {"FDE augmentation data past the entry", 0x14 + 16, {0x7f}},
      {"unknown call-frame instruction", 0x14 + 17, {0x3f}},
      {"call-frame operand past the entry", 0x14 + 17, {0x10, 0x01, 0x7f}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    ScratchDir dir;
    std::vector<uint8_t> patched = original;
    ASSERT_LE(r.at + r.bytes.size(), frames.size);
    std::copy(r.bytes.begin(), r.bytes.end(), patched.begin() + frames.offset + r.at);
    std::string patched_object = dir.file("frames_b.o");
    std::ofstream(patched_object, std::ios::binary)
        .write(reinterpret_cast<const char*>(patched.data()), static_cast<std::streamsize>(patched.size()));
    CommandResult linked = link_with("ofl", dir.file("out.elf"), {objects[0], objects[1], patched_object});
    ASSERT_EQ(linked.status, 0) << linked.err;
    EXPECT_NE(linked.err.find("error in " + patched_object + "(.eh_frame); no .eh_frame_hdr table will be created"),
              std::string::npos)
        << linked.err;
    EXPECT_EQ(run_armsim({dir.file("out.elf")}).out, "helper 0x00000017 twice 0x0000002a personality 0x0000000f\n");
    EXPECT_EQ(check_header(dir.file("out.elf")), -1);
    // The unedited section keeps its size: both sections are in the output.
    EXPECT_GE(section_of(dir.file("out.elf"), ".eh_frame").size, frames.size);
  }
}

}  // namespace

namespace {

// The word at an address of a linked program, from llvm-objdump's listing.
std::string word_at(const std::string& elf, const std::string& address) {
  std::istringstream in(run_text({"llvm-objdump-19", "-d", elf}));
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string at, word;
    if (f >> at >> word && at == address + ":")
      return word;
  }
  return "";
}

// BX LR marked R_ARM_V4BX: kept without an option, MOV PC, LR with
// --fix-v4bx, a branch to the register's veneer (TST LR, #1; MOVEQ PC, LR;
// BX LR) with --fix-v4bx-interworking; the program runs the same each way.
TEST(FramesLink, V4bxRewritesOrVeneersBxForArmv4) {
  std::string object = std::string(ARM_PROGRAM_DIR) + "/frames/v4bx.o";
  struct row {
    const char* option;
    const char* at_bx;  // the word where BX LR was (leaf + 4 = 0x8018)
  } rows[] = {{nullptr, "e12fff1e"}, {"--fix-v4bx", "e1a0f00e"}, {"--fix-v4bx-interworking", "ea000001"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.option != nullptr ? r.option : "no option");
    ScratchDir dir;
    std::vector<std::string> argv = {ofl_tool("ofl-link"), "-o", dir.file("out.elf"), object};
    if (r.option != nullptr)
      argv.insert(argv.begin() + 1, r.option);
    CommandResult linked = run_command(argv);
    ASSERT_EQ(linked.status, 0) << linked.err;
    EXPECT_EQ(word_at(dir.file("out.elf"), "8018"), r.at_bx);
    if (std::string(r.at_bx) == "ea000001") {
      EXPECT_EQ(word_at(dir.file("out.elf"), "8024"), "e31e0001");
      EXPECT_EQ(word_at(dir.file("out.elf"), "8028"), "01a0f00e");
      EXPECT_EQ(word_at(dir.file("out.elf"), "802c"), "e12fff1e");
    }
    CommandResult ran = run_armsim({dir.file("out.elf")});
    EXPECT_EQ(ran.status, 0) << ran.err;
  }
}

}  // namespace

namespace {

// The contents of a section as llvm-objdump -s prints them (words of hex).
std::vector<std::string> section_words(const std::string& elf, const std::string& name) {
  std::istringstream in(run_text({"llvm-objdump-19", "-s", "-j", name, elf}));
  std::vector<std::string> words;
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 2 || line[0] != ' ')
      continue;
    std::istringstream f(line.substr(0, 45));
    std::string address, word;
    f >> address;
    while (f >> word) words.push_back(word);
  }
  return words;
}

std::string disassembly(const std::string& elf) {
  std::string text = run_text({"llvm-objdump-19", "-d", elf});
  return text.substr(text.find("Disassembly"));
}

// A BE8 image of the big-endian two-object program: its code is stored
// little-endian (it disassembles the same as the plain big-endian link, and
// its words are ld.lld-19 --be8's wherever the plain links agree), its data
// stays big-endian, and the header carries the BE8 flag.
TEST(FramesLink, Be8StoresCodeLittleEndianAndKeepsDataBigEndian) {
  ScratchDir dir;
  std::string objects_dir = std::string(ARM_PROGRAM_DIR) + "/final_link/";
  std::vector<std::string> objects = {objects_dir + "main_be.o", objects_dir + "helper_be.o"};
  auto link = [&](const std::vector<std::string>& front, const std::string& out) {
    std::vector<std::string> argv = front;
    argv.insert(argv.end(), {"-o", dir.file(out)});
    argv.insert(argv.end(), objects.begin(), objects.end());
    CommandResult r = run_command(argv);
    EXPECT_EQ(r.status, 0) << r.err;
  };
  link({ofl_tool("ofl-link")}, "be.elf");
  link({ofl_tool("ofl-link"), "--be8"}, "be8.elf");
  link({"ld.lld-19", "-T", linker_script()}, "lld_be.elf");
  link({"ld.lld-19", "-T", linker_script(), "--be8"}, "lld_be8.elf");

  EXPECT_EQ(disassembly(dir.file("be8.elf")), disassembly(dir.file("be.elf")));
  std::vector<std::string> plain = section_words(dir.file("be.elf"), ".text");
  std::vector<std::string> be8 = section_words(dir.file("be8.elf"), ".text");
  std::vector<std::string> lld_plain = section_words(dir.file("lld_be.elf"), ".text");
  std::vector<std::string> lld_be8 = section_words(dir.file("lld_be8.elf"), ".text");
  ASSERT_EQ(be8.size(), plain.size());
  ASSERT_EQ(lld_be8.size(), be8.size());
  EXPECT_NE(be8, plain);
  for (size_t i = 0; i < be8.size(); ++i)
    if (plain[i] == lld_plain[i])
      EXPECT_EQ(be8[i], lld_be8[i]) << "word " << i;
  EXPECT_EQ(section_words(dir.file("be8.elf"), ".rodata"), section_words(dir.file("be.elf"), ".rodata"));
  for (const char* elf : {"be8.elf", "lld_be8.elf"}) {
    std::string header = run_text({"llvm-readelf-19", "-h", dir.file(elf)});
    size_t at = header.find("Flags:");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(std::stoul(header.substr(at + 6), nullptr, 16) & 0x800000, 0u) << elf;
  }
}

}  // namespace
