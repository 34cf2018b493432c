// Byte order, variable-width fields, LEB128, host allocation, small
// arithmetic, endianness agreement, obsolete-call warnings and the stubs.
#include <algorithm>
#include <cstring>

#include "ofl_test_util.h"

using namespace ofl_test;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

namespace {

// Compares small helper routines with fixed values, mostly through tables of inputs and expected
// results. The fixture adds no state, and tests that need descriptors create and free their own.
// What calls do share is the last error, so it is reset to fault_none where a later check must
// prove which call set it. Fatal paths run under EXPECT_EXIT in a child process, which lets the
// test continue afterwards.
class SupportTest : public OflFixture {};

TEST_F(SupportTest, ByteOrderRoutines) {
  // The bytes differ enough that a wrong order shows up, and 0xff and 0x80 put a set sign bit
  // where the signed big-endian reads look.
  const uint8_t bytes[8] = {0xff, 0xfe, 0x01, 0x02, 0x80, 0x00, 0x00, 0x01};
  EXPECT_EQ(get_be16_signed(bytes), -2);
  EXPECT_EQ(get_le16(bytes), 0xfeffu);
  EXPECT_EQ(get_be16(bytes), 0xfffeu);
  EXPECT_EQ(get_le16_signed(bytes + 2), 0x0201);
  EXPECT_EQ(get_be32(bytes), 0xfffe0102u);
  EXPECT_EQ(get_le32(bytes), 0x0201feffu);
  // Bytes 80 00 00 01 form 0x80000001, which is one above the smallest 32-bit value.
  EXPECT_EQ(get_be32_signed(bytes + 4), INT32_MIN + 1);
  EXPECT_EQ(get_le32_signed(bytes), 0x0201feff);
  EXPECT_EQ(get_be64(bytes), 0xfffe010280000001u);
  EXPECT_EQ(get_le64(bytes), 0x01000080'0201feffu);
  EXPECT_EQ(get_be64_signed(bytes), static_cast<int64_t>(0xfffe010280000001u));
  EXPECT_EQ(get_le64_signed(bytes), 0x010000800201feff);

  uint8_t out[8] = {};
  put_be16(0x1234, out);
  put_le16(0x5678, out + 2);
  put_be32(0x9abcdef0, out + 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 8), std::string("\x12\x34\x78\x56\x9a\xbc\xde\xf0", 8));
  // Writing in one order and reading in the other must reverse the bytes, so an error shared by a
  // matching pair of routines cannot cancel itself out.
  put_le32(0x01020304, out);
  EXPECT_EQ(get_be32(out), 0x04030201u);
  put_be64(0x0102030405060708, out);
  EXPECT_EQ(get_le64(out), 0x0807060504030201u);
  put_le64(0x0102030405060708, out);
  EXPECT_EQ(get_be64(out), 0x0807060504030201u);
}

TEST_F(SupportTest, VariableWidthFields) {
  const uint8_t bytes[3] = {0x01, 0x02, 0x03};
  // The width is given in bits, and the last argument selects big-endian order when true.
  EXPECT_EQ(ofl_get_bits(bytes, 24, true), 0x010203u);
  EXPECT_EQ(ofl_get_bits(bytes, 24, false), 0x030201u);
  uint8_t out[3] = {};
  ofl_put_bits(0xaabbcc, out, 24, true);
  EXPECT_EQ(get_be16(out), 0xaabbu);
  EXPECT_EQ(out[2], 0xcc);
  ofl_put_bits(0xaabbcc, out, 24, false);
  EXPECT_EQ(out[0], 0xcc);
  // Widths that are not whole bytes, such as 12 and 7, end the process instead of returning an
  // error.
  EXPECT_EXIT(ofl_get_bits(bytes, 12, true), ::testing::ExitedWithCode(1), "in ofl_get_bits");
  EXPECT_EXIT(ofl_put_bits(0, out, 7, true), ::testing::ExitedWithCode(1), "in ofl_put_bits");
}

TEST_F(SupportTest, Leb128StopsAtTheEndLimit) {
  // Each byte adds seven bits, lowest group first: 0x65 + (0x0e << 7) + (0x26 << 14) is 624485.
  // For signed values bit 6 of the final byte is the sign, so 0x7f alone reads as 127 or -1. When
  // the limit cuts the first example to two bytes, the result is 0x65 + 0x700, or 0x765.
  const struct {
    std::vector<uint8_t> bytes;
    size_t limit;  // bytes the reader may look at
    uint32_t unsigned_value;
    int32_t signed_value;
    uint32_t length;
  } cases[] = {
      {{0xe5, 0x8e, 0x26}, 3, 624485, 624485, 3},
      {{0x7f}, 1, 127, -1, 1},
      {{0x80, 0x7f}, 2, 0x3f80, -128, 2},
      {{0xff, 0xff, 0xff, 0xff, 0x7f}, 5, 0xffffffff, -1, 5},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, 7, 0xffffffff, -1, 7},  // groups past 32 bits ignored
      {{0xe5, 0x8e, 0x26}, 2, 0x765, 0x765, 2},                             // cut off by the limit
      {{0x80, 0x80}, 2, 0, 0, 2},
      {{0x05}, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // The bytes past the limit are never touched: they are out of bounds.
    std::vector<uint8_t> copy(c.bytes.begin(), c.bytes.begin() + static_cast<ptrdiff_t>(c.limit));
    const uint8_t* start = copy.data();
    // No case has length 99, so a match proves that the call stored the length, even when it is
    // zero.
    uint32_t length = 99;
    EXPECT_EQ(read_uleb128_value(nullptr, start, start + copy.size(), &length), c.unsigned_value);
    EXPECT_EQ(length, c.length);
    length = 99;
    EXPECT_EQ(read_sleb128_value(nullptr, start, start + copy.size(), &length), c.signed_value);
    EXPECT_EQ(length, c.length);
  }
}

TEST_F(SupportTest, HostAllocation) {
  // 65536 * 65536 is 2^32, the first product that no longer fits 32 bits.
  EXPECT_EQ(ofl_alloc_host_array(65536, 65536), nullptr);
  EXPECT_EQ(ofl_last_error(), fault_out_of_memory);
  ofl_set_error(fault_none);
  // This product is 2^32 + 65536; cut to 32 bits it would look like a harmless 65536 and give a
  // block far too small.
  EXPECT_EQ(ofl_alloc_host_array_zeroed(0x10000, 0x10001), nullptr);
  EXPECT_EQ(ofl_last_error(), fault_out_of_memory);
  // 65535 * 65537 is 2^32 - 1, the largest size accepted, so the test really asks the host for
  // almost 4 GiB.
  void* block = ofl_alloc_host_array(65535, 65537);  // fits 32 bits
  EXPECT_NE(block, nullptr);
  free(block);

  auto zeroed = static_cast<uint8_t*>(ofl_alloc_host_array_zeroed(16, 4));
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(std::count(zeroed, zeroed + 64, 0), 64);
  auto grown = static_cast<uint8_t*>(ofl_realloc_host_array(zeroed, 32, 4));
  ASSERT_NE(grown, nullptr);
  // Byte 63 is the last of the original 64, so this checks that growing to 128 bytes kept the old
  // contents.
  EXPECT_EQ(grown[63], 0);
  ofl_set_error(fault_none);
  // A failed resize leaves the old block allocated, and the next step goes on using it.
  EXPECT_EQ(ofl_realloc_host_array(grown, 65536, 65536), nullptr);
  EXPECT_EQ(ofl_last_error(), fault_out_of_memory);
  // A resize to nothing keeps a block to free.
  void* kept = ofl_realloc_host(grown, 0);
  ASSERT_NE(kept, nullptr);
  free(kept);
  // A null block makes the resize act as a fresh allocation.
  void* fresh = ofl_realloc_host_or_free(nullptr, 10);
  ASSERT_NE(fresh, nullptr);
  free(fresh);
}

TEST_F(SupportTest, FloorLog2) {
  // Zero has no logarithm, and the function returns 0 for it just as for 1. Values between powers
  // round down: 4097 still gives 12.
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 0}, {1, 0},     {2, 1},     {3, 1},          {4, 2},
                                                 {7, 2}, {4096, 12}, {4097, 12}, {0xffffffff, 31}};
  for (auto [value, log] : cases) EXPECT_EQ(ofl_floor_log2(value), log) << value;
}

TEST_F(SupportTest, EndianAgreement) {
  ofl_descriptor* little = bare_descriptor(&elf32_littlearm_vector);
  ofl_descriptor* big = bare_descriptor(&elf32_bigarm_vector);
  // The S-record target has no byte order, so it agrees with either side.
  ofl_descriptor* neither = bare_descriptor(&srec_vector);
  little->file_name = "little.o";
  big->file_name = "big.o";
  EXPECT_TRUE(ofl_check_endian_agreement(little, neither));
  EXPECT_TRUE(ofl_check_endian_agreement(neither, big));
  EXPECT_TRUE(ofl_check_endian_agreement(big, big));
  CaptureStderr();
  // The message names the file and order of the first descriptor and takes the target order from
  // the second, so swapping the arguments changes both.
  EXPECT_FALSE(ofl_check_endian_agreement(big, little));
  EXPECT_FALSE(ofl_check_endian_agreement(little, big));
  EXPECT_EQ(GetCapturedStderr(),
            "OFL: big.o: compiled for a big endian system and target is little endian\n"
            "OFL: little.o: compiled for a little endian system and target is big endian\n");
  EXPECT_EQ(ofl_last_error(), fault_bad_format);
  for (ofl_descriptor* d : {little, big, neither}) ofl_descriptor_free(d);
}

// A function of its own gives __func__ a fixed name for the expected text. The warning is
// remembered per function, so the second call prints nothing.
void obsolete_caller() { ofl_warn_obsolete("thing", "ofl/old.cpp", 12, __func__); }

TEST_F(SupportTest, ObsoleteCallsAreReportedOncePerFunction) {
  CaptureStderr();
  obsolete_caller();
  obsolete_caller();
  EXPECT_EQ(GetCapturedStderr(), "Deprecated thing called at ofl/old.cpp line 12 in obsolete_caller\n");
}

TEST_F(SupportTest, Stubs) {
  ofl_descriptor* d = bare_descriptor();
  ofl_set_error(fault_none);
  // The stubs are templates over the hook's function type, so one body can fill slots with
  // different signatures. This first group gives harmless answers and must leave the last error
  // alone.
  EXPECT_TRUE(stub_succeed<format_op_fn>(d));
  EXPECT_FALSE(stub_not_found<is_group_member_fn>(d, nullptr));
  EXPECT_EQ(stub_zero_header_size<headers_size_fn>(d, nullptr), 0);
  // Even an empty relocation table needs room for one pointer, the closing null.
  EXPECT_EQ(stub_reloc_bound_empty<relocation_table_bound_fn>(d, nullptr), static_cast<int64_t>(sizeof(reloc_record*)));
  EXPECT_EQ(ofl_last_error(), fault_none);
  // The slot starts with a value that is not null, to show that the reader writes the terminator
  // itself.
  reloc_record* relocs[1] = {reinterpret_cast<reloc_record*>(1)};
  EXPECT_EQ(stub_read_relocs_empty(d, nullptr, relocs, nullptr), 0);
  EXPECT_EQ(relocs[0], nullptr);

  EXPECT_EQ(stub_not_this_format<recognise_fn>(d), nullptr);
  EXPECT_EQ(ofl_last_error(), fault_bad_format);
  // Lambdas without captures convert to one pointer type, so stubs that signal failure by -1,
  // null, false or 0 share a loop.
  const struct {
    bool (*call)(ofl_descriptor*);
  } unsupported[] = {
      {[](ofl_descriptor* x) { return stub_unsupported_minus1<symbol_table_bound_fn>(x) == -1; }},
      {[](ofl_descriptor* x) { return stub_unsupported_null<read_member_header_fn>(x) == nullptr; }},
      {[](ofl_descriptor* x) { return !stub_unsupported_false<format_op_fn>(x); }},
      {[](ofl_descriptor* x) { return stub_core_no_signal<core_failing_signal_fn>(x) == 0; }},
      {[](ofl_descriptor* x) { return stub_core_no_command<core_failing_command_fn>(x) == nullptr; }},
      {[](ofl_descriptor* x) { return !stub_core_no_match<core_matches_program_fn>(x, x); }},
  };
  for (const auto& u : unsupported) {
    // Resetting on each round stops one stub's error from hiding another that sets none.
    ofl_set_error(fault_none);
    EXPECT_TRUE(u.call(d));
    EXPECT_EQ(ofl_last_error(), fault_not_allowed);
  }
  // Unlike the stubs above, this call is fatal and returns no failure value.
  EXPECT_EXIT(_ofl_generic_get_section_contents_in_window(d, nullptr, nullptr, 0, 1), ::testing::ExitedWithCode(1),
              "in _ofl_generic_get_section_contents_in_window");
  ofl_descriptor_free(d);
}

}  // namespace
