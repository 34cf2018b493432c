// Descriptor-level operations: file flags and start address, relocation
// access through the vector, global-pointer size and value, ELF address
// width, sign extension and machine codes, page-size settings, address text
// and requested program headers. One table of cases per group.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "ofl/elf/arm/arm.h"
#include "ofl/elf/elf.h"
#include "ofl/elf/write.h"
#include "ofl/link.h"
#include "ofl/reloc.h"
#include "ofl_test_util.h"

namespace {

using namespace ofl_test;

// The trailing slash is needed: open_fixture appends a bare file name to this prefix.
const std::string fixtures = std::string(ARM_PROGRAM_DIR) + "/ofl/";

// A fixture file opened and recognised as the kind; none when either fails.
ofl_descriptor* open_fixture(const char* name, ofl_kind kind, const char* target = nullptr) {
  // A deque does not move its existing strings when it grows at the end, so c_str() pointers
  // handed out earlier stay valid. In a vector, growth would move the strings and could leave open
  // descriptors with dangling names. It is static so that the names outlive the call.
  static std::deque<std::string> paths;   // descriptors keep the caller's name
  const std::string& path = paths.emplace_back(fixtures + name);
  ofl_descriptor* d = ofl_open_input_file(path.c_str(), target);
  // A file that opens but is not of the wanted kind is closed here, so a null answer leaves the
  // caller nothing to release. Otherwise the caller owns the descriptor and closes it.
  if (d != nullptr && !ofl_identify_format(d, kind)) {
    ofl_close_file(d);
    return nullptr;
  }
  return d;
}
// These three take no arguments, so gp_cases can store them as function pointers and each test
// opens its own file. Only the S-record one names its target; the others leave the vector to the
// library's default and to recognition.
ofl_descriptor* open_elf_object() { return open_fixture("sample.o", kind_object); }
ofl_descriptor* open_srec_object() { return open_fixture("sample.srec", kind_object, "srec"); }
ofl_descriptor* open_elf_archive() { return open_fixture("objects.a", kind_archive); }

// ---------------------------------------------------------------------------
// File flags and start address.

struct flags_case {
  const char* what;
  const target_vector* vector;
  ofl_kind kind;
  ofl_access access;
  uint32_t flags;
  bool answer;
  ofl_fault error;      // fault_none: none set
  uint32_t kept_flags;  // the descriptor's flags afterwards
};

// None of the flag values in the table contains this bit, so finding it afterwards shows that the
// assignment did not happen.
constexpr uint32_t before = 0x800;  // the flags every case starts with

// There are two sorts of refusal. A wrong kind, or access for reading or update, leaves the old
// flags. Bits outside the vector's allowed set are stored first and refused afterwards: 0x203 on
// the ELF vector answers false with fault_not_allowed, yet file_flags becomes 0x203. A false
// answer therefore does not tell a caller that the flags are unchanged.
const flags_case flags_cases[] = {
    {"allowed bits of an object being written", &elf32_littlearm_vector, kind_object, access_write, 0x112, true,
     fault_none, 0x112},
    {"bits outside the allowed set are kept", &elf32_littlearm_vector, kind_object, access_write, 0x203, false,
     fault_not_allowed, 0x203},
    {"no access yet", &elf32_littlearm_vector, kind_object, access_none, 0x1, true, fault_none, 0x1},
    {"open for reading", &elf32_littlearm_vector, kind_object, access_read, 0x1, false, fault_not_allowed, before},
    {"open for update", &elf32_littlearm_vector, kind_object, access_update, 0x1, false, fault_not_allowed, before},
    {"an archive", &elf32_littlearm_vector, kind_archive, access_write, 0x1, false, fault_bad_format, before},
    {"kind not yet known", &elf32_littlearm_vector, kind_unknown, access_write, 0x1, false, fault_bad_format, before},
    {"Intel hex allows none", &ihex_vector, kind_object, access_write, 0x2, false, fault_not_allowed, 0x2},
    {"raw binary allows executable", &binary_vector, kind_object, access_write, 0x2, true, fault_none, 0x2},
};

// The parameter comes in through WithParamInterface, because OflFixture already brings the test
// base class and TestWithParam would add a second one.
class FileFlags : public OflFixture, public ::testing::WithParamInterface<flags_case> {};

TEST_P(FileFlags, AreAssignedAsTheKindAccessAndVectorAllow) {
  const flags_case& c = GetParam();
  ofl_descriptor* d = bare_descriptor(c.vector);
  // Kind and access are written straight into the descriptor, so combinations can be tried without
  // opening a file for each.
  d->kind = c.kind;
  d->access = c.access;
  d->file_flags = before;
  EXPECT_EQ(ofl_assign_file_flags(d, c.flags), c.answer);
  // The rows with fault_none count on no error being pending here, since this test does not clear
  // it before the call.
  EXPECT_EQ(ofl_last_error(), c.error);
  EXPECT_EQ(d->file_flags, c.kept_flags);
  ofl_descriptor_free(d);
}

// Instances are named by their row number, because the descriptions contain spaces, which test
// names may not. Inserting a row renames the ones after it.
INSTANTIATE_TEST_SUITE_P(Cases, FileFlags, ::testing::ValuesIn(flags_cases),
                         [](const ::testing::TestParamInfo<flags_case>& info) { return std::to_string(info.index); });

TEST_F(OflFixture, StartAddressIsStored) {
  ofl_descriptor* d = bare_descriptor(&srec_vector);
  // Zero comes after a non-zero address, so it has to be stored like any other value and not be
  // taken for "no address".
  for (uint32_t address : {0x8000u, 0u, 0xfffffffeu}) {
    EXPECT_TRUE(ofl_start_address_set(d, address));
    EXPECT_EQ(d->entry_address, address);
  }
  ofl_descriptor_free(d);
}

// ---------------------------------------------------------------------------
// Relocation access: the wrappers call the descriptor's vector (or, for the
// relocated bytes of an input section, the vector of the file that owns it).

struct call_log {
  // Entries stand in call order, and the tests compare the whole list, so an extra, absent or
  // reordered call fails.
  std::vector<std::string> calls;
};
// The vector's entries are plain function pointers and can carry no state, so the logging
// functions reach the current test's log through this global. Each test that uses it points it at
// a local log first and resets it at the end, because that log dies with the test.
call_log* log_of_calls = nullptr;

// The 24 here and the 2 from logged_read are marks: reloc_cases expects the wrappers to hand both
// back unchanged.
int64_t logged_bound(ofl_descriptor*, section_record* s) {
  log_of_calls->calls.push_back(std::string("bound ") + s->section_name);
  return 24;
}
int64_t logged_read(ofl_descriptor*, section_record* s, reloc_record** relocs, symbol_record**) {
  log_of_calls->calls.push_back(std::string("read ") + s->section_name);
  // Only the first slot is written, so the caller must supply at least one. The answer of 2 does
  // not describe the array, and the entries must not be followed.
  relocs[0] = nullptr;
  return 2;
}
// Each mark makes a separate function with its own address, so two vectors can share this code and
// still be told apart in the log. With mark 2 and relocatable true, the entry reads "bytes of
// vector 2 relocatable".
template <int mark>
uint8_t* logged_bytes(ofl_descriptor*, link_context*, link_order_record*, uint8_t* buffer, bool relocatable,
                      symbol_record**) {
  log_of_calls->calls.push_back("bytes of vector " + std::to_string(mark) + (relocatable ? " relocatable" : ""));
  // Handing back the caller's buffer lets the test see that the pointer went through the wrapper
  // unchanged in both directions.
  return buffer;
}

// Starts from a copy of the S-record vector, so the entries not replaced here still work when a
// test creates sections or frees the descriptor.
target_vector logging_vector(const char* name, relocated_section_bytes_fn bytes) {
  target_vector v = srec_vector;
  v.vector_name = name;
  v.relocation_table_bound = logged_bound;
  v.read_relocations = logged_read;
  v.relocated_section_bytes = bytes;
  return v;
}

const target_vector first_vector = logging_vector("first", logged_bytes<1>);
const target_vector second_vector = logging_vector("second", logged_bytes<2>);

struct reloc_case {
  const char* what;
  const target_vector* vector;
  ofl_kind kind;
  int64_t bound;  // -1: refused with error 5
  int64_t count;
  std::vector<std::string> calls;
};

// The two refused kinds must leave the log empty: the wrapper has to stop before it reaches the
// vector. The S-record row also logs nothing, but because that vector has its own functions. Its
// bound is the size of one pointer, 8 bytes on a 64-bit host, with a count of 0.
const reloc_case reloc_cases[] = {
    {"an object asks its vector", &first_vector, kind_object, 24, 2, {"bound .text", "read .text"}},
    {"an archive is refused", &first_vector, kind_archive, -1, -1, {}},
    {"a descriptor of no kind yet is refused", &first_vector, kind_unknown, -1, -1, {}},
    // The text formats have no relocations: room for the terminator only.
    {"S-records", &srec_vector, kind_object, static_cast<int64_t>(sizeof(reloc_record*)), 0, {}},
};

class RelocAccess : public OflFixture, public ::testing::WithParamInterface<reloc_case> {};

TEST_P(RelocAccess, GoesThroughTheVectorOfObjectsOnly) {
  const reloc_case& c = GetParam();
  call_log log;
  log_of_calls = &log;
  ofl_descriptor* d = bare_descriptor(c.vector);
  d->kind = c.kind;
  section_record* s = ofl_create_section(d, ".text");
  ASSERT_NE(s, nullptr);
  // Cleared so that the fault checked below comes from the bound call. It is cleared again before
  // the read, which could otherwise pass on the fault left by the first refusal.
  ofl_set_error(fault_none);
  EXPECT_EQ(ofl_section_relocs_bound(d, s), c.bound);
  if (c.bound < 0)
    EXPECT_EQ(ofl_last_error(), fault_not_allowed);
  // Three slots are room for the two relocations that logged_read claims, plus a terminator.
  reloc_record* relocs[3] = {};
  ofl_set_error(fault_none);
  EXPECT_EQ(ofl_read_section_relocs(d, s, relocs, nullptr), c.count);
  if (c.count < 0)
    EXPECT_EQ(ofl_last_error(), fault_not_allowed);
  EXPECT_EQ(log.calls, c.calls);
  ofl_descriptor_free(d);
  // The log is about to go out of scope, so the global must not keep its address.
  log_of_calls = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Cases, RelocAccess, ::testing::ValuesIn(reloc_cases),
                         [](const ::testing::TestParamInfo<reloc_case>& info) { return std::to_string(info.index); });

// Through the ELF vector: the relocations of sample.o's code, as
// llvm-readelf-19 -r lists them.
TEST_F(OflFixture, ElfObjectRelocationsThroughTheVector) {
  ofl_descriptor* d = open_elf_object();
  ASSERT_NE(d, nullptr);
  int64_t symbol_bound = d->target->symbol_table_bound(d);
  ASSERT_GT(symbol_bound, 0);
  // The bound is in bytes, so it is divided by the pointer size to get slots, and one spare is
  // added. On a 64-bit host a bound of 40 gives 5 + 1 = 6 slots.
  std::vector<symbol_record*> symbols(static_cast<size_t>(symbol_bound) / sizeof(symbol_record*) + 1);
  // The symbols are read before the relocations, because the relocation reader is given this array
  // and the loop below goes from each relocation to its symbol. The array has to stay alive until
  // those checks are done.
  ASSERT_GE(d->target->read_symbol_table(d, symbols.data()), 0);
  section_record* text = ofl_section_by_name(d, ".text");
  ASSERT_NE(text, nullptr);
  int64_t bound = ofl_section_relocs_bound(d, text);
  // Three relocations and the null terminator make four pointers, 32 bytes on a 64-bit host. The
  // bound thus covers the terminator, while the count of 3 below does not.
  ASSERT_EQ(bound, static_cast<int64_t>(4 * sizeof(reloc_record*)));
  std::vector<reloc_record*> relocs(4);
  ASSERT_EQ(ofl_read_section_relocs(d, text, relocs.data(), symbols.data()), 3);
  // Compared index by index, so the reader must also deliver the relocations in this order.
  const std::pair<uint32_t, const char*> expected[] = {{0x10, "counter"}, {0x44, "greeting"}, {0x48, "counter"}};
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_NE(relocs[i], nullptr);
    EXPECT_EQ(relocs[i]->address, expected[i].first);
    EXPECT_STREQ(relocs[i]->howto->howto_name, "R_ARM_ABS32");
    EXPECT_STREQ((*relocs[i]->symbol_slot)->symbol_name, expected[i].second);
  }
  EXPECT_EQ(relocs[3], nullptr);
  EXPECT_TRUE(ofl_close_file(d));
}

TEST_F(OflFixture, AttachedRelocationsAreTheSectionsOutputRelocations) {
  ofl_descriptor* d = bare_descriptor();
  section_record* s = ofl_create_section(d, ".text");
  ASSERT_NE(s, nullptr);
  reloc_record* relocs[1] = {};
  // A count of 7 goes with an array of one slot, so attaching has to record pointer and count
  // without walking the array. The section then points at the caller's array, which must live as
  // long as the section uses it.
  ofl_section_attach_relocs(d, s, relocs, 7);
  EXPECT_EQ(s->output_relocs, relocs);
  EXPECT_EQ(s->reloc_total, 7u);
  ofl_descriptor_free(d);
}

// The relocated bytes of an input section come from the vector of the file
// that owns the section; any other order (or a section without owner) from
// the output's vector. Arguments pass unchanged.
TEST_F(OflFixture, RelocatedBytesComeFromTheOwnersVector) {
  call_log log;
  log_of_calls = &log;
  ofl_descriptor* output = bare_descriptor(&first_vector);
  // Output and input get different vectors, so the number in each log entry tells which one was
  // asked: 2 for the input's, 1 for the output's.
  ofl_descriptor* input = bare_descriptor(&second_vector);
  section_record* owned = ofl_create_section(input, ".data");
  ASSERT_NE(owned, nullptr);
  // Value-initialised, so its pointers are null and it names no owning descriptor.
  section_record ownerless{};
  uint8_t buffer[4];

  link_order_record order{};
  order.kind = order_input_section;
  order.input_section = owned;
  // Only this call passes true, so the word "relocatable" in the first log entry alone shows that
  // the argument travels with the call.
  EXPECT_EQ(ofl_relocated_section_bytes(output, nullptr, &order, buffer, true, nullptr), buffer);
  order.input_section = &ownerless;
  EXPECT_EQ(ofl_relocated_section_bytes(output, nullptr, &order, buffer, false, nullptr), buffer);
  // An order of another kind goes to the output's vector, which gives the third entry its mark of
  // 1.
  link_order_record data{};
  data.kind = order_data;
  EXPECT_EQ(ofl_relocated_section_bytes(output, nullptr, &data, buffer, false, nullptr), buffer);
  EXPECT_EQ(log.calls,
            (std::vector<std::string>{"bytes of vector 2 relocatable", "bytes of vector 1", "bytes of vector 1"}));
  ofl_descriptor_free(input);
  ofl_descriptor_free(output);
  log_of_calls = nullptr;
}

// ---------------------------------------------------------------------------
// Global-pointer size and value: kept for ELF objects only.

struct gp_case {
  const char* what;
  // A function rather than a descriptor, so that the file is opened inside the running test and
  // not while the table is initialised.
  ofl_descriptor* (*open)();
  bool kept;
};

// The two rows that keep nothing each miss one condition: the S-record file is an object but not
// ELF, and the archive is opened without a foreign target but is not an object. Both format and
// kind have to match.
const gp_case gp_cases[] = {
    {"an ELF object", open_elf_object, true},
    {"an S-record object", open_srec_object, false},
    {"an ELF archive", open_elf_archive, false},
};

class GpValues : public OflFixture, public ::testing::WithParamInterface<gp_case> {};

TEST_P(GpValues, AreKeptForElfObjects) {
  const gp_case& c = GetParam();
  ofl_descriptor* d = c.open();
  ASSERT_NE(d, nullptr);
  // Zero is both the starting value of an ELF object and the answer for descriptors that keep no
  // such values, so a reader of these functions cannot tell the two apart.
  EXPECT_EQ(ofl_small_data_threshold(d), 0u);
  EXPECT_EQ(ofl_read_gp_value(d), 0u);
  // Where nothing is kept, the setters must ignore the call quietly: the reads below still give 0.
  // For the ELF object they give 8 and 0x8800.
  ofl_set_small_data_threshold(d, 8);
  _ofl_set_gp_value(d, 0x8800);
  EXPECT_EQ(ofl_small_data_threshold(d), c.kept ? 8u : 0u);
  EXPECT_EQ(ofl_read_gp_value(d), c.kept ? 0x8800u : 0u);
  EXPECT_TRUE(ofl_close_file(d));
}

INSTANTIATE_TEST_SUITE_P(Cases, GpValues, ::testing::ValuesIn(gp_cases),
                         [](const ::testing::TestParamInfo<gp_case>& info) { return std::to_string(info.index); });

// The readers accept a null descriptor and answer 0, while the setter ends the process.
TEST_F(OflFixture, GpValueOfNoDescriptor) {
  EXPECT_EQ(ofl_read_gp_value(nullptr), 0u);
  EXPECT_EQ(ofl_small_data_threshold(nullptr), 0u);
  // The death test runs the call in a child process and matches its error output, so the message
  // has to contain the function's name.
  EXPECT_DEATH(_ofl_set_gp_value(nullptr, 1), "_ofl_set_gp_value");
}

// ---------------------------------------------------------------------------
// Address width, sign extension and machine codes by vector.

target_vector named_vector(const char* name) {
  // Everything but the name is the S-record vector's, so when these vectors get a different answer
  // from S-records, the name alone decided it.
  target_vector v = srec_vector;
  v.vector_name = name;
  return v;
}
const target_vector pe_vector = named_vector("pe-i386");
const target_vector pei_arm_vector = named_vector("pei-arm-wince-little");
const target_vector go32_vector = named_vector("coff-go32-exe");
const target_vector macho_vector = named_vector("mach-o-arm");
// This name begins with the whole of "pe-i386" and must still be refused, so the name is compared
// in full and not as a prefix.
const target_vector pe_like_vector = named_vector("pe-i386-extra");

// An ARM back end that also answers to two other machine codes, and a
// little-endian ARM vector that uses it.
elf_backend_record alternative_backend() {
  // Works on a copy, so the shared ARM record keeps its codes for the other tests. Only the first
  // alternative is set here, and choice 2 is still refused in machine_cases.
  elf_backend_record be = arm_backend_plain;
  be.be_alt_machine_code_1 = 0x1234;
  return be;
}
// The vector below holds this record's address, so the record has to exist for the whole run and
// is not a local of the function.
const elf_backend_record alt_backend = alternative_backend();
target_vector alternative_vector() {
  target_vector v = elf32_littlearm_vector;
  v.back_end_data = &alt_backend;
  return v;
}
const target_vector alt_vector = alternative_vector();

struct vector_case {
  const char* what;
  const target_vector* vector;
  // A width of -1 is an ordinary answer for a vector that is not ELF and sets no error by itself.
  int width;
  int sign_extends;  // -1: error 3
};

const vector_case vector_cases[] = {
    {"ARM ELF", &elf32_littlearm_vector, 32, 0},
    {"big-endian ARM ELF", &elf32_bigarm_vector, 32, 0},
    {"generic ELF", &elf32_big_vector, 32, 0},
    {"S-records", &srec_vector, -1, -1},
    {"raw binary", &binary_vector, -1, -1},
    {"PE", &pe_vector, -1, 1},
    {"PE image of ARM", &pei_arm_vector, -1, 1},
    {"DJGPP COFF", &go32_vector, -1, 1},
    {"Mach-O", &macho_vector, -1, 0},
    {"a longer name than PE's", &pe_like_vector, -1, -1},
};

class VectorFacts : public OflFixture, public ::testing::WithParamInterface<vector_case> {};

TEST_P(VectorFacts, WidthAndSignExtension) {
  const vector_case& c = GetParam();
  ofl_descriptor* d = bare_descriptor(c.vector);
  EXPECT_EQ(ofl_elf_address_width(d), c.width);
  EXPECT_EQ(ofl_addresses_sign_extend(d), c.sign_extends);
  // One check covers both calls. The PE rows have a width of -1 and still expect fault_none, so
  // asking for the width must not set an error; only a refused sign-extension question does.
  EXPECT_EQ(ofl_last_error(), c.sign_extends < 0 ? fault_bad_format : fault_none);
  ofl_descriptor_free(d);
}

INSTANTIATE_TEST_SUITE_P(Cases, VectorFacts, ::testing::ValuesIn(vector_cases),
                         [](const ::testing::TestParamInfo<vector_case>& info) { return std::to_string(info.index); });

struct machine_case {
  const target_vector* vector;
  // In this table 0 picks the back end's main code and 1 the first alternative; 3 and -1 lie
  // outside the choices.
  int choice;
  bool answer;
  uint16_t machine;  // the header's machine field afterwards
};

// A refused choice leaves the 0x99 that the test puts in the header. On the ARM vector choice 1
// has no code behind it, so the answer is false and the field stays 0x99. On alt_vector the same
// choice finds 0x1234, answers true and writes it.
const machine_case machine_cases[] = {
    {&elf32_littlearm_vector, 0, true, 40},
    {&elf32_littlearm_vector, 1, false, 0x99},
    {&elf32_littlearm_vector, 2, false, 0x99},
    {&elf32_littlearm_vector, 3, false, 0x99},
    {&elf32_littlearm_vector, -1, false, 0x99},
    {&alt_vector, 1, true, 0x1234},
    {&alt_vector, 2, false, 0x99},
    {&alt_vector, 0, true, 40},
};

class MachineCodes : public OflFixture, public ::testing::WithParamInterface<machine_case> {};

TEST_P(MachineCodes, ChoiceWritesTheHeadersMachine) {
  const machine_case& c = GetParam();
  ofl_descriptor* d = open_elf_object();
  ASSERT_NE(d, nullptr);
  // The file is opened with its own vector, so the ELF data exist before another vector is swapped
  // in. The original goes back before the close, which then runs with the vector that the file was
  // opened with.
  const target_vector* own = d->target;
  d->target = c.vector;
  // This value matches neither 40 nor 0x1234, so an untouched field can be told from a written
  // one.
  elf_data(d)->header.machine = 0x99;
  EXPECT_EQ(ofl_use_alternate_machine_code(d, c.choice), c.answer);
  EXPECT_EQ(elf_data(d)->header.machine, c.machine);
  d->target = own;
  EXPECT_TRUE(ofl_close_file(d));
}

INSTANTIATE_TEST_SUITE_P(Cases, MachineCodes, ::testing::ValuesIn(machine_cases),
                         [](const ::testing::TestParamInfo<machine_case>& info) { return std::to_string(info.index); });

TEST_F(OflFixture, OtherFormatsHaveNoMachineCode) {
  ofl_descriptor* d = open_srec_object();
  ASSERT_NE(d, nullptr);
  // Even choice 0, which the ELF vectors accept, is refused, since an S-record object has no ELF
  // header to write to.
  EXPECT_FALSE(ofl_use_alternate_machine_code(d, 0));
  EXPECT_TRUE(ofl_close_file(d));
}

// ---------------------------------------------------------------------------
// Page sizes: settings of the back-end record, shared by both byte orders of
// a vector (and by every vector of that record). Each test puts them back.

class PageSizes : public OflFixture {
 protected:
  // One back-end record together with the two sizes it had before the test.
  struct saved {
    elf_backend_record* be;
    uint32_t common, max;
  };
  std::vector<saved> kept;
  void SetUp() override {
    OflFixture::SetUp();
    // The records are global and a changed size would last for the rest of the process, so later
    // tests would see it. A test that changes another back-end record has to add it to this list.
    for (elf_backend_record* be : {&arm_backend_plain, &arm_backend_vxworks, &elf_backend_generic})
      kept.push_back({be, be->be_common_page_size, be->be_max_page_size});
  }
  // Runs after a failed assertion too, so the sizes are restored however the test ends.
  void TearDown() override {
    for (const saved& s : kept) {
      s.be->be_common_page_size = s.common;
      s.be->be_max_page_size = s.max;
    }
    OflFixture::TearDown();
  }
};

struct page_case {
  const char* set_name;  // null: the default vector
  // Set as the maximum size; the common size gets half of it.
  uint32_t size;
  const char* also;       // another name that answers the new size
  const char* unchanged;  // a name that keeps its size
};

// The rows work on the same records one after another, so order matters. Row one sets the ARM
// record to 0x10000 and row two overwrites it with 0x2000. Row three changes the generic record,
// and ARM must stay at 0x2000.
TEST_F(PageSizes, SettingReachesBothByteOrders) {
  const page_case cases[] = {
      {"elf32-littlearm", 0x10000, "elf32-bigarm", "elf32-little"},
      {"elf32-bigarm", 0x2000, "elf32-littlearm", "elf32-big"},
      {"elf32-big", 0x40, "elf32-little", "elf32-littlearm"},
      {nullptr, 0x4000, "elf32-bigarm", "elf32-little"},  // the fixture's default: elf32-littlearm
  };
  for (const page_case& c : cases) {
    SCOPED_TRACE(c.set_name != nullptr ? c.set_name : "(default)");
    // Read in each turn rather than written as constants, because an earlier row may already have
    // changed the record that this row expects to stay as it is.
    uint32_t common_before = ofl_target_common_page_size(c.unchanged);
    uint32_t max_before = ofl_target_max_page_size(c.unchanged);
    ofl_target_set_max_page_size(c.set_name, c.size);
    // Half the size keeps the two settings distinct, so mixing them up would show: for 0x10000 the
    // common size is 0x8000.
    ofl_target_set_common_page_size(c.set_name, c.size / 2);
    EXPECT_EQ(ofl_target_max_page_size(c.set_name), c.size);
    EXPECT_EQ(ofl_target_common_page_size(c.set_name), c.size / 2);
    EXPECT_EQ(ofl_target_max_page_size(c.also), c.size);
    EXPECT_EQ(ofl_target_common_page_size(c.also), c.size / 2);
    EXPECT_EQ(ofl_target_max_page_size(c.unchanged), max_before);
    EXPECT_EQ(ofl_target_common_page_size(c.unchanged), common_before);
  }
  // The VxWorks record is another record.
  EXPECT_EQ(arm_backend_vxworks.be_max_page_size, 0x1000u);
}

TEST_F(PageSizes, OfVectorsThatAreNotElf) {
  EXPECT_EQ(ofl_target_max_page_size("elf32-littlearm"), 0x8000u);
  EXPECT_EQ(ofl_target_common_page_size("elf32-littlearm"), 0x1000u);
  for (const char* name : {"srec", "binary", "no-such-target"}) {
    SCOPED_TRACE(name);
    // A name that is not ELF, or not known at all, makes the setters do nothing and the readers
    // answer 0. No error is checked here.
    ofl_target_set_max_page_size(name, 0x10);
    ofl_target_set_common_page_size(name, 0x10);
    EXPECT_EQ(ofl_target_max_page_size(name), 0u);
    EXPECT_EQ(ofl_target_common_page_size(name), 0u);
  }
  // If an unknown name fell back to the default vector, the 0x10 would have landed in this record.
  EXPECT_EQ(ofl_target_max_page_size("elf32-littlearm"), 0x8000u);
}

// ---------------------------------------------------------------------------
// Address text.

TEST_F(OflFixture, AddressesPrintAsEightHexDigits) {
  // Lower-case digits, padded with zeros on the left and without a prefix: 0x1234 becomes
  // "00001234".
  const std::pair<uint32_t, const char*> cases[] = {{0, "00000000"},
                                                    {0x1234, "00001234"},
                                                    {0x8000abcd, "8000abcd"},
                                                    {0xffffffff, "ffffffff"}};
  for (const auto& [address, text] : cases) {
    // The size has to cover the eight digits and the terminating null.
    char buffer[ofl_address_text_size];
    ofl_format_address(nullptr, buffer, address);
    EXPECT_STREQ(buffer, text);
    char* printed = nullptr;
    size_t size = 0;
    // The stream's buffer and size are valid only after a flush or close, so the stream is closed
    // before the comparison. The buffer then belongs to the caller, who frees it.
    FILE* stream = open_memstream(&printed, &size);
    ASSERT_NE(stream, nullptr);
    ofl_print_address_to(nullptr, stream, address);
    fclose(stream);
    EXPECT_STREQ(printed, text);
    free(printed);
  }
}

struct parse_case {
  const char* text;
  int base;
  uint32_t value;
  size_t used;  // characters the conversion took
  bool out_of_range;
};

// Base 0 reads the prefix, so "0x10" is 16 and "010" is octal 8. A minus sign negates modulo 2^32
// if the digits fit: 4294967295 is 0xffffffff, and its negative is 1. The digits 4294967296 do not
// fit, so the answer is 0xffffffff with a range error, although all 11 characters are taken. Text
// without digits takes nothing and gives 0, with the end pointer at its start.
const parse_case parse_cases[] = {
    {"1234", 16, 0x1234, 4, false},
    {"0x10", 0, 16, 4, false},
    {"010", 0, 8, 3, false},
    {"  42xyz", 10, 42, 4, false},
    {"ffffffff", 16, 0xffffffff, 8, false},
    {"100000000", 16, 0xffffffff, 9, true},
    {"99999999999999999999999", 10, 0xffffffff, 23, true},
    {"-1", 10, 0xffffffff, 2, false},
    {"-4294967295", 10, 1, 11, false},
    {"-4294967296", 10, 0xffffffff, 11, true},
    {"zz", 16, 0, 0, false},
    {"", 10, 0, 0, false},
};

class AddressParsing : public OflFixture, public ::testing::WithParamInterface<parse_case> {};

// As a 32-bit host's strtoul converts the text.
TEST_P(AddressParsing, AsTheHostsUnsignedLongIn32Bits) {
  const parse_case& c = GetParam();
  char* end = nullptr;
  // A successful conversion leaves errno alone, as strtoul does, so an old ERANGE would otherwise
  // be counted against this row.
  errno = 0;
  // Where unsigned long has 64 bits, plain strtoul would accept hexadecimal 100000000, so the
  // 32-bit limit has to be applied separately.
  EXPECT_EQ(ofl_parse_address(c.text, &end, c.base), c.value);
  EXPECT_EQ(static_cast<size_t>(end - c.text), c.used);
  EXPECT_EQ(errno == ERANGE, c.out_of_range);
}

INSTANTIATE_TEST_SUITE_P(Cases, AddressParsing, ::testing::ValuesIn(parse_cases),
                         [](const ::testing::TestParamInfo<parse_case>& info) { return std::to_string(info.index); });

// ---------------------------------------------------------------------------
// Requested program headers.

TEST_F(OflFixture, SegmentRecordsAreAppendedInOrder) {
  ofl_descriptor* d = open_elf_object();
  ASSERT_NE(d, nullptr);
  // Starts from an empty list, so the first record added becomes its head, whatever reading the
  // file had put there.
  elf_data(d)->segment_map = nullptr;
  section_record* text = ofl_section_by_name(d, ".text");
  section_record* data = ofl_section_by_name(d, ".data");
  ASSERT_NE(text, nullptr);
  ASSERT_NE(data, nullptr);
  section_record* both[] = {text, data};
  // Flags and physical address each come as a pair, whether given and the value: true with 5
  // stores 5 and sets segment_flags_given. The next two switches ask for the file header and the
  // program headers. With all four true, all four bits are expected below; the second call passes
  // false for each and gets none.
  ASSERT_TRUE(ofl_add_segment_record(d, elf::pt_load, true, 5, true, 0x8000, true, true, 2, both));
  ASSERT_TRUE(ofl_add_segment_record(d, elf::pt_note, false, 0, false, 0, false, false, 0, nullptr));
  both[0] = nullptr;  // the record keeps its own copy

  const elf_segment_map* first = elf_data(d)->segment_map;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->type, elf::pt_load);
  EXPECT_EQ(first->flags, 5u);
  EXPECT_EQ(first->paddr, 0x8000u);
  EXPECT_EQ(first->bits,
            segment_flags_given | segment_paddr_given | segment_has_file_header | segment_has_program_headers);
  ASSERT_EQ(first->count, 2u);
  EXPECT_EQ(first->sections[0], text);
  EXPECT_EQ(first->sections[1], data);
  // The later request hangs behind the earlier one, so segments keep the order of the calls.
  const elf_segment_map* second = first->next;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->type, elf::pt_note);
  EXPECT_EQ(second->bits, 0u);
  EXPECT_EQ(second->count, 0u);
  EXPECT_EQ(second->next, nullptr);
  EXPECT_TRUE(ofl_close_file(d));
}

// An executable written with requested program headers gets exactly those:
// the code's with its given flags and physical address, the data's with the
// flags given and the address of its section.
TEST_F(OflFixture, RequestedProgramHeadersAreWritten) {
  armsim_test::ScratchDir dir;
  std::string path = dir.file("requested.elf");
  ofl_descriptor* d = ofl_open_output_file(path.c_str(), "elf32-littlearm");
  ASSERT_NE(d, nullptr);
  // The kind has to be declared before the flags, because flags_cases shows that a descriptor of
  // unknown kind refuses them with fault_bad_format.
  ASSERT_TRUE(ofl_declare_kind(d, kind_object));
  ASSERT_TRUE(ofl_assign_file_flags(d, file_executable | file_demand_paged));
  ASSERT_TRUE(d->target->set_architecture(d, arch_family_arm, 0));
  ASSERT_TRUE(ofl_start_address_set(d, 0x8004));
  // An ASSERT returns without a value, which does not compile in a lambda that returns a pointer.
  // So this one uses EXPECT, passes a null on, and leaves the ASSERT to its caller.
  auto section = [d](const char* name, uint32_t flags, uint32_t address) {
    section_record* s = ofl_create_section_flagged(d, name, flags);
    EXPECT_NE(s, nullptr);
    if (s == nullptr)
      return s;
    EXPECT_TRUE(ofl_section_size_set(d, s, 0x10));
    // Both addresses start equal, so a physical address that differs in the written file can only
    // come from the segment request.
    s->run_address = s->load_address = address;
    s->align_log2 = 2;
    return s;
  };
  section_record* text = section(".text", sec_alloc | sec_load | sec_has_contents | sec_readonly | sec_code, 0x8000);
  section_record* data = section(".data", sec_alloc | sec_load | sec_has_contents | sec_data, 0x10000);
  ASSERT_NE(text, nullptr);
  ASSERT_NE(data, nullptr);
  // The requested physical address 0x40000 differs from the section's 0x8000, which shows in the
  // output that the request wins. The address of the local pointer serves as an array of one
  // section.
  ASSERT_TRUE(
      ofl_add_segment_record(d, elf::pt_load, true, elf::pf_r | elf::pf_x, true, 0x40000, false, false, 1, &text));
  // No physical address is given here, so the section's own 0x10000 has to appear.
  ASSERT_TRUE(ofl_add_segment_record(d, elf::pt_load, true, elf::pf_r | elf::pf_w, false, 0, false, false, 1, &data));
  // The layout is fixed by the first contents written: the requests come first.
  const std::vector<uint8_t> bytes(0x10, 0xe1);
  EXPECT_TRUE(ofl_write_section_bytes(d, text, bytes.data(), 0, 0x10));
  EXPECT_TRUE(ofl_write_section_bytes(d, data, bytes.data(), 0, 0x10));
  // Checked with ASSERT because the tool below needs a complete file; the error text is printed
  // only on failure.
  ASSERT_TRUE(ofl_close_file(d)) << ofl_error_text(ofl_last_error());

  // The headers are read back by a separate tool, so the writer is not judged by the library's own
  // reader. The tool has to be installed where the test runs.
  armsim_test::CommandResult r = armsim_test::run_command({"llvm-readelf-19", "--wide", "-h", "-l", path});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> loads;
  std::istringstream out(r.out);
  // PHDR lines are gathered with the LOAD lines, so an added header of either type breaks the
  // count of two.
  for (std::string line; std::getline(out, line);)
    if (line.find("  LOAD ") == 0 || line.find("  PHDR ") == 0)
      loads.push_back(line);
  ASSERT_EQ(loads.size(), 2u) << r.out;
  // The columns are virtual address, physical address, size in the file, size in memory and flags.
  // The file offset comes before them and is left out of the comparison, as no request sets it.
  EXPECT_NE(loads[0].find("0x00008000 0x00040000 0x00010 0x00010 R E"), std::string::npos) << loads[0];
  EXPECT_NE(loads[1].find("0x00010000 0x00010000 0x00010 0x00010 RW "), std::string::npos) << loads[1];
  EXPECT_NE(r.out.find("Entry point address:               0x8004"), std::string::npos) << r.out;
}

TEST_F(OflFixture, SegmentRecordsOfOtherFormatsAreIgnored) {
  ofl_descriptor* d = open_srec_object();
  ASSERT_NE(d, nullptr);
  // The answer is true although nothing is recorded, so a caller can make its requests without
  // asking for the format first.
  EXPECT_TRUE(ofl_add_segment_record(d, elf::pt_load, true, 5, false, 0, false, false, 0, nullptr));
  EXPECT_TRUE(ofl_close_file(d));
}

}  // namespace
