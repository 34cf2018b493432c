// The VFP11 erratum decoder and the hazard walk over ARM code.
#include "ofl/elf/arm/vfp11.h"

namespace {

// Finds places in ARM code where a floating-point instruction's source register is overwritten too
// soon after it. The decoder turns a word into a class, a mask of registers written and a list of
// registers read. The walk feeds words to the decoder, remembers the sources of one arithmetic
// instruction, and compares them with the masks of the one or two words after it. Both sides rely
// on the same numbering, made by the reg_ helpers and turned into mask bits by write_mask and
// antidependent.
uint32_t bits(uint32_t insn, int low, int count) { return insn >> low & ((1u << count) - 1); }

// The extra bit 22 is the low bit of a single register number but the high bit of a double one.
// With field 3 and bit 22 set, the single form gives 3 * 2 + 1 = s7, the double form 32 + 16 + 3 =
// 51, which is d19 and has no place in the mask.
int reg_d(uint32_t insn, bool d) {
  return d ? 32 + static_cast<int>(bits(insn, 22, 1) << 4 | bits(insn, 12, 4))
           : static_cast<int>(bits(insn, 12, 4) << 1 | bits(insn, 22, 1));
}
int reg_n(uint32_t insn, bool d) {
  return d ? 32 + static_cast<int>(bits(insn, 7, 1) << 4 | bits(insn, 16, 4))
           : static_cast<int>(bits(insn, 16, 4) << 1 | bits(insn, 7, 1));
}
int reg_m(uint32_t insn, bool d) {
  return d ? 32 + static_cast<int>(bits(insn, 5, 1) << 4 | bits(insn, 0, 4))
           : static_cast<int>(bits(insn, 0, 4) << 1 | bits(insn, 5, 1));
}

// A double covers two single bits, so overlap between the two kinds shows up: d1 (33) sets bits 2
// and 3, the bits of s2 and s3.
void write_mask(uint32_t* mask, int r) {
  if (r < 32)
    *mask |= 1u << r;
  else if (r < 48)
    *mask |= 3u << (2 * (r - 32));
}

bool antidependent(uint32_t mask, const int* regs, int count) {
  for (int i = 0; i < count; ++i) {
    int r = regs[i];
    if (r < 32) {
      if (r >= 0 && (mask & (1u << r)) != 0)
        return true;
    } else if (r < 48 && (mask & (3u << (2 * (r - 32)))) != 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

int ofl_arm_vfp11_insn_decode(uint32_t insn, uint32_t* mask, int sources[3], int* count) {
  bool d = (insn & 0xf00) == 0xb00;
  int fd = reg_d(insn, d), fn = reg_n(insn, d), fm = reg_m(insn, d);
  *mask = 0;
  *count = 0;
  if ((insn & 0x0f000e10) == 0x0e000a00) {
    uint32_t op = bits(insn, 23, 1) << 3 | bits(insn, 21, 1) << 2 | bits(insn, 20, 1) << 1 | bits(insn, 6, 1);
    // Multiply-accumulate also reads Fd, so the destination is listed among the sources.
    if (op <= 3) {
      write_mask(mask, fd);
      sources[0] = fd, sources[1] = fn, sources[2] = fm, *count = 3;
      return vfp11_fmac;
    }
    if (op <= 8) {
      write_mask(mask, fd);
      sources[0] = fn, sources[1] = fm, *count = 2;
      return op == 8 ? vfp11_divide_sqrt : vfp11_fmac;
    }
    if (op != 15)
      return vfp11_not_of_interest;
    uint32_t extension = bits(insn, 16, 4) << 1 | bits(insn, 7, 1);
    switch (extension) {
      case 0:
      case 1:
      case 2:
      case 8:
      case 9:
      case 10:
      case 11:
      case 16:
      case 17:
      case 24:
      case 25:
      case 26:
      case 27:
        return vfp11_fmac;
      case 15:
        write_mask(mask, fd);
        if (insn & 0x100)
          sources[0] = fm, *count = 1;
        return vfp11_fmac;
      case 3:
        // The square root reads Fm; without it as a source the erratum it
        // shares with divide could never be found.
        write_mask(mask, fd);
        sources[0] = fm, *count = 1;
        return vfp11_divide_sqrt;
      default:
        return vfp11_not_of_interest;
    }
  }
  if ((insn & 0x0fe00ed0) == 0x0c400a10) {
    if ((insn & 0x100000) == 0) {
      write_mask(mask, fm);
      if (!d)
        write_mask(mask, fm + 1);
    }
    return vfp11_load_store;
  }
  if ((insn & 0x0e100e00) == 0x0c100a00) {
    uint32_t mode = bits(insn, 24, 1) << 2 | bits(insn, 23, 1) << 1 | bits(insn, 21, 1);
    switch (mode) {
      case 4:
      case 6:
        write_mask(mask, fd);
        return vfp11_load_store;
      case 2:
      case 3:
      case 5: {
        uint32_t n = bits(insn, 0, 8);
        // The count field is in words, and a double takes two: 8 gives four double registers, and
        // an odd 9 also gives four.
        if (d)
          n /= 2;
        for (uint32_t i = 0; i < n && fd + static_cast<int>(i) < 48; ++i) write_mask(mask, fd + static_cast<int>(i));
        return vfp11_load_store;
      }
      default:  // 0 (P, U and W clear), 1 and 7
        return vfp11_not_of_interest;
    }
  }
  if ((insn & 0x0f100e10) == 0x0e000a10) {
    if (bits(insn, 21, 3) <= 1)
      write_mask(mask, fn);
    return vfp11_load_store;
  }
  return vfp11_not_of_interest;
}

std::vector<uint32_t> arm_vfp11_span_hazards(const uint8_t* code, uint32_t size, bool big, int mode) {
  std::vector<uint32_t> out;
  auto word = [&](uint32_t at) {
    const uint8_t* p = code + at;
    return big ? uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]
               : uint32_t{p[3]} << 24 | p[2] << 16 | p[1] << 8 | p[0];
  };
  // State 0 remembers nothing, 2 means the next word is the last to compare, 1 that one more
  // follows it. Scalar mode starts at 2, vector mode at 1.
  int state = 0;
  uint32_t first = 0;
  int regs[3] = {};
  int reg_count = 0;
  // Testing size first keeps size - 4 from wrapping; 1 to 3 trailing bytes are not read.
  for (uint32_t at = 0; size >= 4 && at <= size - 4; at += 4) {
    uint32_t mask;
    int sources[3];
    int count;
    int kind = ofl_arm_vfp11_insn_decode(word(at), &mask, sources, &count);
    if (state == 0) {
      if (kind == vfp11_fmac || kind == vfp11_divide_sqrt) {
        for (int i = 0; i < count; ++i) regs[i] = sources[i];
        reg_count = count;
        first = at;
        state = mode == vfp11_fix_vector ? 1 : 2;
      }
      continue;
    }
    bool hazard = kind != vfp11_not_of_interest && antidependent(mask, regs, reg_count);
    if (hazard) {
      out.push_back(first);
      state = 0;
    } else if (state == 1) {
      state = 2;
    } else {
      state = 0;
      // The loop's own step then adds 4, so an instruction that stood inside the window gets its
      // turn as the remembered one.
      at = first;  // the walk resumes after the remembered instruction
    }
  }
  return out;
}
