// The VFP11 erratum decoder (classes, destinations and sources of the VFP
// instruction forms) and the walk that finds the instructions needing a
// veneer in scalar and vector mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ofl/elf/arm/vfp11.h"

namespace {

// Encodings from llvm-mc-19 -triple=armv5te -mattr=+vfp2.
constexpr uint32_t fmuls_s0_s1_s2 = 0xee200a81, flds_s1 = 0xedd00a00, flds_s0 = 0xed900a00, mov_r1_r2 = 0xe1a01002,
                   fmacs_s4_s5_s6 = 0xee022a83, fdivd_d1_d2_d3 = 0xee821b03, fldd_d2 = 0xed902b00,
                   fmrrd_r0_r1_d5 = 0xec510b15, fmdrr_d5_r0_r1 = 0xec410b15, fmsr_s3_r0 = 0xee010a90,
                   fsqrts_s2_s3 = 0xeeb11ae1, fabss_s2_s3 = 0xeeb01ae1, fcvtds_d1_s5 = 0xeeb71ae2,
                   fldmias_s4_s7 = 0xec902a04, fmrx_r0_fpscr = 0xeef10a10, fmxr_fpscr_r0 = 0xeee10a10,
                   fmsrr_s2_s3 = 0xec410a11;

// The mask has one bit for each single register, and a double covers two of them: d1 is s2 and s3,
// so its mask is 3 << 2. Sources are numbered instead, with singles as 0 to 31 and doubles from
// 32, so d2 is 34. A multiply-accumulate also lists its destination as a source, because it reads
// the old value.
TEST(Vfp11, DecoderClassesAndRegisters) {
  struct row {
    uint32_t insn;
    int kind;
    uint32_t mask;
    std::vector<int> sources;
  } rows[] = {
      {fmuls_s0_s1_s2, vfp11_fmac, 1u << 0, {1, 2}},
      {fmacs_s4_s5_s6, vfp11_fmac, 1u << 4, {4, 5, 6}},
      {fdivd_d1_d2_d3, vfp11_divide_sqrt, 3u << 2, {34, 35}},
      {fsqrts_s2_s3, vfp11_divide_sqrt, 1u << 2, {3}},
      {fabss_s2_s3, vfp11_fmac, 0, {}},
      {fcvtds_d1_s5, vfp11_fmac, 1u << 2, {}},  // numbered as single (bits 8-11); only FCVTSD reads Fm
      {flds_s1, vfp11_load_store, 1u << 1, {}},
      {fldd_d2, vfp11_load_store, 3u << 4, {}},
      {fldmias_s4_s7, vfp11_load_store, 0xfu << 4, {}},
      {fmrrd_r0_r1_d5, vfp11_load_store, 0, {}},  // to ARM registers: writes no VFP register
      {fmdrr_d5_r0_r1, vfp11_load_store, 3u << 10, {}},
      {fmsrr_s2_s3, vfp11_load_store, 3u << 2, {}},
      {fmsr_s3_r0, vfp11_load_store, 1u << 3, {}},
      {fmxr_fpscr_r0, vfp11_load_store, 0, {}},  // a system register: no VFP register written
      {fmrx_r0_fpscr, vfp11_not_of_interest, 0, {}},  // reads from the VFP only
      {mov_r1_r2, vfp11_not_of_interest, 0, {}},
      {0xec100a00, vfp11_not_of_interest, 0, {}},  // a load with P, U and W clear
  };
  for (const row& r : rows) {
    // The starting values are ones no row expects, so the decoder must set both the mask and the
    // count even for an instruction that is not of interest. A count left at -1 would make the
    // vector below an invalid range.
    uint32_t mask = 0xdead;
    // Three slots are enough for the longest list, that of a multiply-accumulate.
    int sources[3] = {-1, -1, -1};
    int count = -1;
    EXPECT_EQ(ofl_arm_vfp11_insn_decode(r.insn, &mask, sources, &count), r.kind) << std::hex << r.insn;
    EXPECT_EQ(mask, r.mask) << std::hex << r.insn;
    EXPECT_EQ(std::vector<int>(sources, sources + count), r.sources) << std::hex << r.insn;
  }
}

// Lays instruction words out as memory bytes: 0xee200a81 becomes 81 0a 20 ee, or ee 20 0a 81 when
// big is set.
std::vector<uint8_t> code(std::initializer_list<uint32_t> words, bool big = false) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (big ? 24 - 8 * i : 8 * i)));
  return out;
}

// A hazard is an instruction whose source register is overwritten by a VFP instruction soon after
// it; overwriting only its destination does not count. Scalar mode looks at the next instruction
// alone, while vector mode looks one further, past the integer move. When no hazard is found, the
// walk resumes just after the first instruction, so the FMACS at offset 4 is still caught behind
// the FMULS. Bytes that do not fill a word are ignored.
TEST(Vfp11, HazardsInScalarAndVectorMode) {
  struct row {
    const char* what;
    std::vector<uint8_t> bytes;
    int mode;
    // Byte offsets of the instructions whose sources are overwritten, not of the ones that
    // overwrite them.
    std::vector<uint32_t> hazards;
  } rows[] = {
      {"FMULS then FLDS of a source", code({fmuls_s0_s1_s2, flds_s1}), vfp11_fix_scalar, {0}},
      {"an integer instruction between", code({fmuls_s0_s1_s2, mov_r1_r2, flds_s1}), vfp11_fix_scalar, {}},
      {"the same in vector mode", code({fmuls_s0_s1_s2, mov_r1_r2, flds_s1}), vfp11_fix_vector, {0}},
      {"vector mode, the next one", code({fmuls_s0_s1_s2, flds_s1}), vfp11_fix_vector, {0}},
      {"overwriting the destination only", code({fmuls_s0_s1_s2, flds_s0}), vfp11_fix_scalar, {}},
      {"a double divide, then FLDD of d2", code({mov_r1_r2, fdivd_d1_d2_d3, fldd_d2}), vfp11_fix_scalar, {4}},
      {"FMACS reads its destination too", code({fmacs_s4_s5_s6, fldmias_s4_s7}), vfp11_fix_scalar, {0}},
      {"big-endian words", code({fmuls_s0_s1_s2, flds_s1}, true), vfp11_fix_scalar, {0}},
      {"two in a row, walk resumes", code({fmuls_s0_s1_s2, fmacs_s4_s5_s6, fldmias_s4_s7}), vfp11_fix_scalar, {4}},
      {"a trailing partial word", {0x81, 0x0a, 0x20, 0xee, 0x00, 0x0a}, vfp11_fix_scalar, {}},
  };
  for (const row& r : rows) {
    // The byte order comes from the row's description, so a new row with "big" anywhere in its
    // text is read as big-endian.
    bool big = std::string(r.what).find("big") != std::string::npos;
    EXPECT_EQ(arm_vfp11_span_hazards(r.bytes.data(), static_cast<uint32_t>(r.bytes.size()), big, r.mode), r.hazards)
        << r.what;
  }
}

}  // namespace
