// ELF core files, built here byte by byte: recognition, the process data and
// register pseudo-sections that their notes give, sections from program
// headers, truncation, and an ELF image read from target memory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "elf_test_support.h"
#include "ofl/elf/arm/arm.h"
#include "ofl/elf/elf.h"

using namespace elf_test;

namespace {

// The file offset is missing here because build() works it out from the sizes of the segments
// before this one. The members are filled by position in braces, so their order must match the
// lists in load() and build().
struct segment {
  uint32_t type, vaddr, paddr, filesz, memsz, flags, align;
  std::vector<uint8_t> bytes;  // filesz bytes, or fewer to cut the file short
};

// Builds a 32-bit ELF core file: header, program headers, then each
// segment's bytes; the notes make the first segment (PT_NOTE).
class core_builder {
 public:
  // The default machine number leads to the ARM vectors, and the tests that want the generic
  // vectors pass 3 instead.
  explicit core_builder(bool big, uint16_t machine = 40) : big_(big), machine_(machine) {}

  // Appends one note record: name size, descriptor size, type, then the name and the descriptor,
  // each padded to four bytes. A name size given by the caller replaces the real one, and the name
  // is cut or zero-filled to fit it. Zero means no replacement. Returns the builder so that calls
  // can be chained.
  core_builder& note(const std::string& owner, uint32_t type, const std::vector<uint8_t>& desc,
                     uint32_t namesz_override = 0) {
    // The size counts the terminating zero byte, so "CORE" is stored as 5.
    uint32_t namesz = namesz_override != 0 ? namesz_override : static_cast<uint32_t>(owner.size() + 1);
    put(notes_, namesz);
    // The size stored is the one before padding. A descriptor of 147 bytes is recorded as 147
    // although it takes 148 bytes in the file, which is how the wrong-size tests reach the reader.
    put(notes_, static_cast<uint32_t>(desc.size()));
    put(notes_, type);
    std::vector<uint8_t> name(owner.begin(), owner.end());
    // Rounds up to a multiple of four: 5 becomes (5 + 3) & ~3 = 8. The added zeros serve as both
    // terminator and padding.
    name.resize((namesz + 3) & ~3u, 0);
    notes_.insert(notes_.end(), name.begin(), name.end());
    notes_.insert(notes_.end(), desc.begin(), desc.end());
    // Padding the whole buffer pads just this descriptor, because the buffer's length was already
    // a multiple of four when the note began.
    notes_.resize((notes_.size() + 3) & ~size_t{3}, 0);
    return *this;
  }
  // Adds a PT_LOAD segment whose physical address equals its virtual one, filled with a byte that
  // is easy to tell from zero padding. A memsz above filesz makes the reader split the segment
  // into two sections.
  core_builder& load(uint32_t vaddr, uint32_t filesz, uint32_t memsz, uint32_t flags = 6) {
    segments_.push_back({1, vaddr, vaddr, filesz, memsz, flags, 4, std::vector<uint8_t>(filesz, 0xa5)});
    return *this;
  }
  // Shortens the stored bytes but not filesz, so the program header still promises the full
  // length. It works on the last segment, since cutting an earlier one would shift the later bytes
  // away from their recorded offsets. At least one load() must come first.
  core_builder& truncate_last(size_t keep) {
    segments_.back().bytes.resize(keep);
    return *this;
  }

  // Lays out the file in one pass over the headers and one over the contents. It changes nothing
  // in the builder, so it may be called again after more notes or segments are added.
  std::vector<uint8_t> build() const {
    std::vector<segment> all;
    // Without notes there is no PT_NOTE segment. With them it is segment 0, which is why the tests
    // see "note0" first and number the load segments from 1.
    if (!notes_.empty())
      all.push_back({4, 0, 0, static_cast<uint32_t>(notes_.size()), 0, 0, 4, notes_});
    all.insert(all.end(), segments_.begin(), segments_.end());
    std::vector<uint8_t> out(52, 0);
    const uint8_t ident[] = {0x7f, 'E', 'L', 'F', 1, static_cast<uint8_t>(big_ ? 2 : 1), 1};
    std::memcpy(out.data(), ident, sizeof ident);
    // The offsets from here on are those of the ELF32 header. The section header offset at 32 and
    // the count at 48 stay zero, so the reader has only program headers to make sections from.
    set16(out, 16, 4);
    set16(out, 18, machine_);
    set32(out, 20, 1);
    set32(out, 28, 52);
    set16(out, 40, 52);
    set16(out, 42, 32);
    set16(out, 44, static_cast<uint16_t>(all.size()));
    // Contents start right after the header table. The ARM core has three segments, so its notes
    // begin at 52 + 32 x 3 = 148.
    uint32_t offset = 52 + 32 * static_cast<uint32_t>(all.size());
    for (const segment& s : all) {
      std::vector<uint8_t> ph(32, 0);
      set32(ph, 0, s.type);
      set32(ph, 4, offset);
      set32(ph, 8, s.vaddr);
      set32(ph, 12, s.paddr);
      set32(ph, 16, s.filesz);
      set32(ph, 20, s.memsz);
      set32(ph, 24, s.flags);
      set32(ph, 28, s.align);
      out.insert(out.end(), ph.begin(), ph.end());
      // Advances by the promised size, not by bytes.size(), so a cut segment keeps the header it
      // would have had in a whole file.
      offset += s.filesz;
    }
    // The bytes must follow in the same order as the headers, because the offsets above were added
    // up in that order.
    for (const segment& s : all) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    return out;
  }

  // A descriptor of n bytes with words and texts placed at offsets.
  std::vector<uint8_t> desc(size_t n) const { return std::vector<uint8_t>(n, 0); }
  // Writes in the builder's byte order. The bounds are checked by at(), so a misplaced field
  // throws instead of damaging memory.
  void word(std::vector<uint8_t>& d, size_t at, uint32_t value) const { set32(d, at, value); }
  void half(std::vector<uint8_t>& d, size_t at, uint16_t value) const { set16(d, at, value); }
  // Copies the text without a terminator and without a bounds check. The caller leaves room for
  // it, and the zeros that desc() put there end the string.
  static void text(std::vector<uint8_t>& d, size_t at, const std::string& t) {
    std::memcpy(d.data() + at, t.data(), t.size());
  }

 private:
  // Grows the buffer first, because set32() writes only into bytes that exist.
  void put(std::vector<uint8_t>& v, uint32_t value) const {
    v.resize(v.size() + 4);
    set32(v, v.size() - 4, value);
  }
  void set32(std::vector<uint8_t>& v, size_t at, uint32_t value) const {
    // Byte i of the value, counted from the lowest, goes to position i or, in big-endian files, to
    // 3 - i. So 0x1000 becomes 00 10 00 00 or 00 00 10 00.
    for (int i = 0; i < 4; ++i) v.at(at + (big_ ? 3 - i : i)) = static_cast<uint8_t>(value >> (8 * i));
  }
  void set16(std::vector<uint8_t>& v, size_t at, uint16_t value) const {
    for (int i = 0; i < 2; ++i) v.at(at + (big_ ? 1 - i : i)) = static_cast<uint8_t>(value >> (8 * i));
  }

  // Decides both the data-encoding byte in the header and the order of every multi-byte field, so
  // the two cannot disagree.
  bool big_;
  uint16_t machine_;
  std::vector<uint8_t> notes_;
  // Holds the load segments only; build() puts the note segment in front of them.
  std::vector<segment> segments_;
};

// An ARM Linux process: status (signal 11, thread 1234), floating-point
// registers, process information and the auxiliary vector.
core_builder arm_linux_core(bool big) {
  core_builder b(big);
  // The ARM reader takes a status note of this exact size; a test below shows that one byte less
  // is refused.
  std::vector<uint8_t> status = b.desc(148);
  b.half(status, 12, 11);
  b.word(status, 24, 1234);
  // Eighteen registers take the 72 bytes from offset 72 to 143. Each holds a different value, so a
  // section that starts at the wrong register shows up in its first word.
  for (int r = 0; r < 18; ++r) b.word(status, 72 + 4 * r, 0x1000 + r);
  std::vector<uint8_t> info = b.desc(124);
  core_builder::text(info, 28, "crashy");
  // The command line ends in a blank on purpose, to check that the reader drops it.
  core_builder::text(info, 44, "crashy -x 3 ");
  // The order of the notes sets the order of the sections: registers, floating-point registers,
  // then the auxiliary vector. The process information note gives the command but no section.
  b.note("CORE", 1, status).note("CORE", 2, b.desc(116)).note("CORE", 3, info).note("CORE", 6, b.desc(64));
  // The first segment has 0x100 file bytes for 0x300 bytes of memory and becomes load1a and
  // load1b. The second has equal sizes and stays one section, load2.
  b.load(0x8000, 0x100, 0x300, 5).load(0x20000, 0x40, 0x40, 6);
  return b;
}

// Keeps the order of the descriptor's section list, so comparing the result checks order as well
// as presence.
std::vector<std::string> names(const opened& d) {
  std::vector<std::string> out;
  for (section_record* s : d.sections()) out.push_back(s->section_name);
  return out;
}

TEST(CoreFiles, ArmLinuxProcessInBothByteOrders) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    temp_file file(arm_linux_core(big).build());
    opened d(file.path(), kind_core);
    ASSERT_TRUE(d.recognised()) << ofl_error_text(d.error());
    EXPECT_EQ(d->target, big ? &elf32_bigarm_vector : &elf32_littlearm_vector);
    EXPECT_EQ(ofl_arch_family_of(d.get()), arch_family_arm);
    EXPECT_EQ(d->target->core_failing_signal(d.get()), 11);
    EXPECT_STREQ(d->target->core_failing_command(d.get()), "crashy -x 3");  // one trailing blank dropped

    // Thread 1234 of process 0: 1234 x 65536.
    std::vector<std::string> expected = {"note0", ".reg/80871424", ".reg",   ".reg2/80871424", ".reg2",
                                         ".auxv", "load1a",        "load1b", "load2"};
    EXPECT_EQ(names(d), expected);
    section_record* reg = d.section(".reg");
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->byte_size, 72u);
    // Register contents are not part of the process image, so neither sec_alloc nor sec_load is
    // set.
    EXPECT_EQ(reg->attributes, sec_has_contents);
    uint32_t first;
    ASSERT_TRUE(ofl_read_section_bytes(d.get(), reg, &first, 0, 4));
    // The read gives the file's bytes unchanged, so the big-endian word is swapped here, which
    // takes a little-endian host for granted.
    EXPECT_EQ(big ? __builtin_bswap32(first) : first, 0x1000u);
    // The section named after the thread and the plain one describe the same bytes in the file.
    EXPECT_EQ(d.section(".reg/80871424")->data_offset, reg->data_offset);

    // A segment with more memory than file bytes: two sections, the second
    // of size 0 in a core file.
    section_record* a = d.section("load1a");
    section_record* b = d.section("load1b");
    EXPECT_EQ(a->run_address, 0x8000u);
    EXPECT_EQ(a->byte_size, 0x100u);
    EXPECT_EQ(a->attributes, sec_has_contents | sec_alloc | sec_load | sec_code | sec_readonly);
    // The second part starts where the file bytes end: 0x8000 + 0x100.
    EXPECT_EQ(b->run_address, 0x8100u);
    EXPECT_EQ(b->byte_size, 0u);
    // The segment's alignment of 4 is kept as a power of two.
    EXPECT_EQ(b->align_log2, 2u);
    EXPECT_EQ(b->attributes, sec_alloc | sec_code | sec_readonly);
  }
}

TEST(CoreFiles, MatchesTheProgramByItsBaseName) {
  temp_file file(arm_linux_core(false).build());
  opened core(file.path(), kind_core);
  ASSERT_TRUE(core.recognised());
  std::string dir = "/tmp/elf_core_match";
  std::string program_path = dir + "/crashy";
  // The result is not checked: a directory left by an earlier run serves as well, and any other
  // failure shows up when the file is opened for writing.
  mkdir(dir.c_str(), 0700);
  {
    std::vector<uint8_t> bytes = read_file(fixture_path("hello_le.elf"));
    FILE* f = std::fopen(program_path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing flushes the copy, which must be complete before the library opens it.
    std::fclose(f);
  }
  {
    // The inner block closes these descriptors before the program file is removed.
    opened program(program_path);
    ASSERT_TRUE(program.recognised());
    EXPECT_TRUE(elf_core_matches_program(core.get(), program.get()));
    opened other(fixture_path("hello_le.elf"));
    // This file has the same contents as the copy above, so only its name can make the match fail.
    EXPECT_FALSE(elf_core_matches_program(core.get(), other.get()));
    // A program of the other byte order is turned down as well, and here the error code is checked
    // too.
    opened big(fixture_path("free_be.elf"));
    EXPECT_FALSE(elf_core_matches_program(core.get(), big.get()));
    EXPECT_EQ(ofl_last_error(), fault_host_call);
  }
  unlink(program_path.c_str());
  // The directory must be empty by now, so the program file has to be unlinked first.
  rmdir(dir.c_str());
}

TEST(CoreFiles, ObjectProbeRefusesACoreAndCoreProbeRefusesAnObject) {
  temp_file file(arm_linux_core(false).build());
  opened as_object(file.path(), kind_object);
  EXPECT_FALSE(as_object.recognised());
  opened object_as_core(fixture_path("load_address_le.elf"), kind_core);
  EXPECT_FALSE(object_as_core.recognised());
}

TEST(CoreFiles, TruncatedCoreIsReadWithAWarning) {
  core_builder b = arm_linux_core(false);
  // Keeps 16 of the last segment's 64 bytes, which leaves the file 48 bytes shorter than its
  // headers say.
  b.truncate_last(0x10);
  temp_file file(b.build());
  // Must exist before the file is opened, because the warning is given while the constructor of
  // opened identifies the format.
  report_capture reports;
  opened d(file.path(), kind_core);
  ASSERT_TRUE(d.recognised()) << ofl_error_text(d.error());
  EXPECT_TRUE(reports.saw("is truncated: expected core file size"));
}

TEST(CoreFiles, OtherMachineGoesToTheGenericVector) {
  core_builder b(false, 3);
  b.note("CORE", 2, b.desc(16)).load(0x1000, 0x10, 0x10);
  temp_file file(b.build());
  opened d(file.path(), kind_core);
  ASSERT_TRUE(d.recognised()) << ofl_error_text(d.error());
  EXPECT_STREQ(d->target->vector_name, "elf32-little");
  // Without a back-end hook the status note is ignored; the generic register
  // note makes its thread section.
  EXPECT_NE(d.section(".reg2/0"), nullptr);
}

TEST(CoreFiles, ArmStatusNotesOfOtherSizesAreRefused) {
  core_builder b(false);
  // One byte less than the 148 that arm_linux_core() uses; the process information note below is
  // likewise one byte under 124.
  b.note("CORE", 1, b.desc(147)).load(0x1000, 0x10, 0x10);
  temp_file file(b.build());
  opened d(file.path(), kind_core);
  EXPECT_FALSE(d.recognised());
  core_builder c(false);
  c.note("CORE", 3, c.desc(123));
  temp_file file2(c.build());
  opened d2(file2.path(), kind_core);
  EXPECT_FALSE(d2.recognised());
}

// Notes of other systems: what each one sets and which sections it makes.
struct note_case {
  // Also becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::function<void(core_builder&)> notes;
  // The values expected in the core data, 0 where the notes set none.
  int32_t signal, pid, lwpid;
  // Null means that the reader must leave the command unset.
  const char* command;
  // The expected names in list order, without the "note0" of the segment itself.
  std::vector<std::string> sections;
};
// GoogleTest finds this by argument lookup and prints the case's name in place of a dump of its
// bytes.
void PrintTo(const note_case& c, std::ostream* os) { *os << c.name; }


// Puts signal 6 at offset 8, process 100 at 80 and the program name at 124. The name needs 11
// bytes, so a size above 124 must be at least 135. With 154 bytes the name is present, yet the
// reader is expected to ignore the note.
std::vector<uint8_t> netbsd_procinfo(core_builder& b, size_t size) {
  std::vector<uint8_t> d = b.desc(size);
  b.word(d, 8, 6);
  b.word(d, 80, 100);
  if (size > 124)
    core_builder::text(d, 124, "netbsd-prog");
  return d;
}

// Section names carry the thread number times 65536 plus the process number where both are known:
// thread 7 of process 100 gives 7 x 65536 + 100 = 458852. With no thread number the process number
// is used alone, as in ".reg2/100".
const note_case note_cases[] = {
    {"NetBsdProcessAndRegisters",
     [](core_builder& b) {
       b.note("NetBSD-CORE", 1, netbsd_procinfo(b, 160));
       // The thread number comes from the owner name, after the "@", and not from the descriptors,
       // which are all zeros.
       b.note("NetBSD-CORE@7", 33, b.desc(8)).note("NetBSD-CORE@7", 35, b.desc(8));
     },
     6,
     100,
     7,
     "netbsd-prog",
     {".note.netbsdcore.procinfo", ".reg/458852", ".reg", ".reg2/458852", ".reg2"}},
    {"NetBsdProcessNoteTooShortIsIgnored",
     [](core_builder& b) { b.note("NetBSD-CORE", 1, netbsd_procinfo(b, 154)); },
     0,
     0,
     0,
     nullptr,
     {}},
    {"CoreRegisterNoteAfterNetBsdProcess",
     [](core_builder& b) { b.note("NetBSD-CORE", 1, netbsd_procinfo(b, 160)).note("CORE", 2, b.desc(8)); },
     6,
     100,
     0,
     "netbsd-prog",
     {".note.netbsdcore.procinfo", ".reg2/100", ".reg2"}},
    {"OpenBsd",
     [](core_builder& b) {
       std::vector<uint8_t> d = b.desc(110);
       b.word(d, 8, 9);
       b.word(d, 32, 55);
       core_builder::text(d, 72, "openbsd-prog");
       // The process note goes first, since the name ".reg/55" needs the process number that it
       // carries.
       b.note("OpenBSD", 10, d).note("OpenBSD", 11, b.desc(16)).note("OpenBSD", 20, b.desc(8));
       b.note("OpenBSD", 23, b.desc(8));
     },
     9,
     55,
     0,
     "openbsd-prog",
     {".auxv", ".reg/55", ".reg", ".wcookie"}},
    {"Qnx",
     [](core_builder& b) {
       std::vector<uint8_t> status = b.desc(16);
       b.word(status, 0, 42);
       b.word(status, 4, 3);
       b.word(status, 8, 0x80);
       b.half(status, 14, 5);
       // The status note must precede the register note, whose own bytes are zero: the 3 in
       // ".reg/3" comes from the status. The last note's section uses the combined number instead,
       // 3 x 65536 + 42 = 196650.
       b.note("QNX", 8, status).note("QNX", 9, b.desc(8)).note("QNX", 7, b.desc(4));
     },
     5,
     42,
     3,
     nullptr,
     {".qnx_core_status/3", ".qnx_core_status", ".reg/3", ".reg", ".qnx_core_info/196650", ".qnx_core_info"}},
    {"SpuContext", [](core_builder& b) { b.note("SPU/7/regs", 1, b.desc(8)); }, 0, 0, 0, nullptr, {"SPU/7/regs"}},
    {"Win32ThreadAndModule",
     [](core_builder& b) {
       // All three notes have the same owner, type and size; the first word alone tells process
       // (1), thread (2) and module (3) apart. The module's section is named after the base
       // address at offset 4, in eight hexadecimal digits.
       std::vector<uint8_t> process = b.desc(728), thread = b.desc(728), module = b.desc(728);
       b.word(process, 0, 1);
       b.word(process, 8, 77);
       b.word(process, 12, 4);
       b.word(thread, 0, 2);
       b.word(thread, 8, 9);
       b.word(module, 0, 3);
       b.word(module, 4, 0x400000);
       b.note("win32", 18, process).note("win32", 18, thread).note("win32", 18, module);
     },
     4,
     77,
     0,
     nullptr,
     {".reg/9", ".reg", ".module/00400000"}},
    {"LinuxExtendedRegisters",
     [](core_builder& b) { b.note("LINUX", 0x46e62b7f, b.desc(8)).note("LINUX", 514, b.desc(8)); },
     0,
     0,
     0,
     nullptr,
     {".reg-xfp/0", ".reg-xfp", ".reg-xstate/0", ".reg-xstate"}},
    {"UnknownNoteIsIgnored", [](core_builder& b) { b.note("CORE", 99, b.desc(8)); }, 0, 0, 0, nullptr, {}},
};

class CoreNotes : public testing::TestWithParam<note_case> {};

TEST_P(CoreNotes, SetProcessDataAndMakeSections) {
  const note_case& c = GetParam();
  core_builder b(false, 3);  // a machine without core hooks of its own
  // No load segments are added, so whatever sections follow "note0" come from the notes of the
  // case.
  c.notes(b);
  temp_file file(b.build());
  opened d(file.path(), kind_core);
  ASSERT_TRUE(d.recognised()) << ofl_error_text(d.error());
  const elf_core_data& core = elf_data(d.get())->core;
  EXPECT_EQ(core.signal, c.signal);
  EXPECT_EQ(core.pid, c.pid);
  EXPECT_EQ(core.lwpid, c.lwpid);
  if (c.command != nullptr)
    EXPECT_STREQ(core.command, c.command);
  else
    EXPECT_EQ(core.command, nullptr);
  std::vector<std::string> made = names(d);
  // There is a first element to erase because each case adds at least one note, and build() then
  // writes a note segment.
  made.erase(made.begin());  // "note0", the note segment itself
  EXPECT_EQ(made, c.sections);
}

INSTANTIATE_TEST_SUITE_P(Elf, CoreNotes, testing::ValuesIn(note_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Notes, ScannerChecksShapesWithoutReadingOutside) {
  // The arrays below are written in little-endian order, so the descriptor must belong to a
  // little-endian file.
  temp_file file(arm_linux_core(false).build());
  opened d(file.path(), kind_core);
  ASSERT_TRUE(d.recognised());
  const uint8_t eight[8] = {};
  EXPECT_TRUE(elf_scan_notes(d.get(), eight, 0, 0));
  // Eight bytes cannot hold the 12-byte note header, while an empty buffer above is a valid list
  // of no notes.
  EXPECT_FALSE(elf_scan_notes(d.get(), eight, 8, 0));
  // Name size that runs past the buffer, and one that wraps a 32-bit sum.
  uint8_t note[16] = {5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'a', 'b', 'c', 0};
  // The name of 5 bytes would end at 12 + 5 = 17, past the 16 bytes given.
  EXPECT_FALSE(elf_scan_notes(d.get(), note, sizeof note, 0));
  note[0] = 0xfc, note[1] = 0xff, note[2] = 0xff, note[3] = 0xff;
  // In 32 bits 12 + 0xfffffffc is 8, which would seem to fit.
  EXPECT_FALSE(elf_scan_notes(d.get(), note, sizeof note, 0));
  // Descriptor size that wraps.
  uint8_t wrap[16] = {4, 0, 0, 0, 0xfc, 0xff, 0xff, 0xff, 99, 0, 0, 0, 'a', 'b', 'c', 0};
  // Here 12 + 4 + 0xfffffffc wraps to 12, again inside the 16 bytes.
  EXPECT_FALSE(elf_scan_notes(d.get(), wrap, sizeof wrap, 0));
  // A note followed by fewer than 12 bytes.
  uint8_t tail[20] = {4, 0, 0, 0, 0, 0, 0, 0, 99, 0, 0, 0, 'a', 'b', 'c', 0, 1, 2, 3, 4};
  EXPECT_FALSE(elf_scan_notes(d.get(), tail, sizeof tail, 0));
  // The same buffer without its last four bytes is one whole note, and its unknown owner is no
  // reason to refuse it.
  EXPECT_TRUE(elf_scan_notes(d.get(), tail, 16, 0));
}

TEST(Notes, AppendedNotesReadBack) {
  temp_file file(arm_linux_core(false).build());
  opened d(file.path(), kind_core);
  ASSERT_TRUE(d.recognised());
  int size = 0;
  const uint8_t regs[6] = {1, 2, 3, 4, 5, 6};
  // Starting from a null buffer and size 0, each call returns the buffer to use from then on and
  // updates the size.
  uint8_t* buffer = elf_core_append_note(d.get(), nullptr, &size, "LINUX", 0x46e62b7f, regs, sizeof regs);
  ASSERT_NE(buffer, nullptr);
  // The header, then "LINUX" with its terminator, 6 bytes padded to 8, then the 6 descriptor bytes
  // padded to 8: 28 in all.
  EXPECT_EQ(size, 12 + 8 + 8);
  buffer = elf_core_register_note_writer(d.get(), buffer, &size, ".reg2", regs, 4);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(size, 28 + 12 + 8 + 4);
  // The null result is not stored in buffer, because the notes written so far are still needed
  // below and must be freed.
  EXPECT_EQ(elf_core_register_note_writer(d.get(), buffer, &size, ".reg-unknown", regs, 4), nullptr);
  const uint8_t expected_head[] = {6,   0,   0, 0, 6, 0, 0, 0, 0x7f, 0x2b, 0xe6, 0x46, 'L', 'I', 'N',
                                   'U', 'X', 0, 0, 0, 1, 2, 3, 4,    5,    6,    0,    0,   5,   0,
                                   0,   0,   4, 0, 0, 0, 2, 0, 0,    0,    'C',  'O',  'R', 'E'};
  // The comparison covers the whole first note and the second up to the letters of "CORE": 28 + 12
  // + 4 = 44 bytes.
  EXPECT_EQ(0, std::memcmp(buffer, expected_head, sizeof expected_head));
  EXPECT_TRUE(elf_scan_notes(d.get(), buffer, static_cast<uint64_t>(size), 0));
  std::free(buffer);
}

TEST(TargetMemory, ImageOfALoadedProgramIsRecognised) {
  // The program's file image placed in "target memory" at 0x100000: its
  // segments' file offsets equal their addresses and the first starts at 0,
  // so the load base is the header address.
  static std::vector<uint8_t> memory;
  memory = read_file(fixture_path("free_be.elf"));
  static const uint32_t base = 0x100000;
  // Plays the debugger's memory reader: 0 means success and any other value is an error number.
  // The lambda captures nothing, so the image and the base address have static storage.
  auto read = [](uint32_t address, uint8_t* buffer, int length) -> int {
    if (address < base)
      return 14;  // unmapped
    // Addresses past the end of the image read as zeros, so a request that runs over the end still
    // succeeds.
    std::memset(buffer, 0, static_cast<size_t>(length));
    uint64_t at = address - base;
    // The comparison also keeps the subtraction on the next line from wrapping below zero.
    if (at < memory.size())
      std::memcpy(buffer, memory.data() + at, std::min<size_t>(static_cast<size_t>(length), memory.size() - at));
    return 0;
  };
  opened templ(fixture_path("free_be.elf"));
  ASSERT_TRUE(templ.recognised());
  uint32_t load_base = 0;
  ofl_descriptor* image = elf_read_from_target_memory_entry(templ.get(), base, &load_base, read);
  ASSERT_NE(image, nullptr) << ofl_error_text(ofl_last_error());
  EXPECT_EQ(load_base, base);
  EXPECT_STREQ(image->file_name, "<in-memory>");
  EXPECT_NE(image->file_flags & file_in_memory, 0u);
  // The image comes back without a recognised format, so it has to be identified before its
  // sections can be looked up.
  ASSERT_TRUE(ofl_identify_format(image, kind_object)) << ofl_error_text(ofl_last_error());
  EXPECT_EQ(image->target, &elf32_bigarm_vector);
  EXPECT_NE(ofl_section_by_name(image, ".text"), nullptr);
  // The image is not held by an opened object, so it is closed by hand.
  ofl_close_file(image);

  // A header in memory that is no ELF header.
  memory.assign(64, 0);
  EXPECT_EQ(elf_read_from_target_memory(templ.get(), base, &load_base, read), nullptr);
  EXPECT_EQ(ofl_last_error(), fault_bad_format);
  // A read that fails.
  EXPECT_EQ(elf_read_from_target_memory(templ.get(), 0x10, &load_base, read), nullptr);
  // Address 0x10 lies below the base, so the reader callback returned 14, and that failure appears
  // as a host error.
  EXPECT_EQ(ofl_last_error(), fault_host_call);
}

}  // namespace
