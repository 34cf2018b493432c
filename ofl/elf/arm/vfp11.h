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

// ---------------------------------------------------------------------------
// The fix in a link: each instruction that needs a veneer is replaced by a
// branch to a veneer in ".vfp11_veneer" of the glue owner, which executes
// it and branches back. The scan records the pairs while the inputs are
// sized; the location pass settles their addresses once the layout is
// final; the section writer patches the words.

struct ofl_descriptor;
struct section_record;
struct link_context;
struct arm_section_info;

// Kinds of a node: the erratum instruction's place in code (0) and its
// veneer (2); 1 and 3 are accepted by the location pass and never made.
constexpr int vfp11_node_code = 0, vfp11_node_veneer = 2;

struct arm_vfp11_erratum {
  arm_vfp11_erratum* next;
  uint32_t address;  // 0xffffffff until the location pass sets it
  arm_vfp11_erratum* partner;
  uint32_t value;  // code node: the replaced instruction; veneer node: the veneer number
  int kind;
};

bool ofl_elf32_arm_vfp11_erratum_scan(ofl_descriptor* input, link_context* link);
void ofl_elf32_arm_vfp11_fix_veneer_locations(ofl_descriptor* input, link_context* link);
// Writes the branches to and from the veneers of one section into its
// contents (the output's byte order).
void arm_vfp11_patch_section(ofl_descriptor* output, section_record* section, arm_section_info* info,
                             uint8_t* contents);
