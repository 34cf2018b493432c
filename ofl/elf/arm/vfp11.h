// The VFP11 erratum: a multiply-accumulate, divide or square root on the
// VFP11 coprocessor may read a source register after one of the next
// instructions has overwritten it. The decoder classes a VFP instruction and
// names the registers it writes and reads; the span walk finds the
// instructions that need a veneer.
#pragma once

#include <cstdint>
#include <vector>

// Classes of ofl_arm_vfp11_insn_decode.
constexpr int vfp11_fmac = 0, vfp11_load_store = 1, vfp11_divide_sqrt = 2, vfp11_not_of_interest = 3;
// VFP11 fix modes of the ARM link table.
constexpr int vfp11_fix_default = 0, vfp11_fix_none = 1, vfp11_fix_scalar = 2, vfp11_fix_vector = 3;

// Registers are numbered s0-s31 as 0-31 and d0-d15 as 32-47; the
// destination mask has bit r for sr and bits 2n, 2n+1 for dn.
int ofl_arm_vfp11_insn_decode(uint32_t insn, uint32_t* destination_mask, int sources[3], int* source_count);

// The offsets (bytes, multiples of 4) of the instructions of an ARM span
// that need a veneer, in scalar (2) or vector (3) mode; words read in the
// given byte order.
std::vector<uint32_t> arm_vfp11_span_hazards(const uint8_t* code, uint32_t size, bool big_endian, int mode);
