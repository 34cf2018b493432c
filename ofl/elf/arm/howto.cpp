// The ARM relocation descriptions: one reloc_howto per ARM relocation type
// (0 to 111, and the four old types 252 to 255), the map from the library's
// relocation codes to ARM types, and the three lookups of the ARM vectors
// and back-end records.
#include <strings.h>

#include "ofl/elf/arm/arm.h"
#include "ofl/elf/relocs.h"
#include "ofl/reloc.h"

namespace {

// Namespace-scope aliases that keep each table row on one line. The last two are clipped because
// signed and unsigned are C++ keywords and can't be used as names.
constexpr overflow_rule none = overflow_none, bitfield = overflow_bitfield, sign = overflow_signed,
                        unsign = overflow_unsigned;

// One row: type, name, right shift, size code, width, pc-relative, bit
// position, overflow rule, addend in place, mask (source and destination),
// pc offset applied, special handler.
constexpr reloc_howto row(uint32_t type, const char* name, uint32_t shift, int size, uint32_t bits, bool pcrel,
                          uint32_t position, overflow_rule rule, bool in_place, uint32_t mask, bool pc_offset,
                          reloc_special_fn handler = elf_generic_reloc_hook) {
  // The struct is filled by position, and its order differs from the parameter order: the shift
  // comes straight after the type, while the handler and the name come after the overflow rule. A
  // field moved in reloc_howto must be moved here too. The one mask is stored twice, so no row
  // built here can have a source mask that differs from its destination mask.
  return reloc_howto{type, shift, size, bits, pcrel, position, rule, handler, name, in_place, mask, mask, pc_offset};
}

// Fills a slot whose number has no relocation, so that the rows after it stay at their own index.
// The argument is there only to be read in the table: it is not stored, and the row carries type
// 0, a null name and a null handler. A lookup by type therefore returns a non-null pointer for
// such a slot, and code that uses the name has to test it first.
constexpr reloc_howto empty(uint32_t) {
  return reloc_howto{0, 0, 0, 0, false, 0, none, nullptr, nullptr, false, 0, 0, false};
}

// A 32-bit word of a dynamic or TLS type: the addend is in place.
constexpr reloc_howto word(uint32_t type, const char* name, bool pcrel = false,
                           reloc_special_fn handler = elf_generic_reloc_hook) {
  // The pcrel flag is passed twice, as the pc-relative flag and as the pc offset flag, so the two
  // agree in these rows. R_ARM_GOTPC is the one row that sets it. R_ARM_TLS_GD32 and
  // R_ARM_TLS_IE32 pass a null handler in place of the default hook.
  return row(type, name, 0, 2, 32, pcrel, 0, bitfield, true, 0xffffffffu, pcrel, handler);
}

// The group relocations (57 to 83): 32-bit pc-relative rows.
constexpr reloc_howto group(uint32_t type, const char* name) {
  // The overflow rule is none, so the row itself asks for no range check, and the mask covers the
  // whole word instead of a single immediate field. The SB rows share this shape with the PC rows,
  // pc-relative flag included.
  return row(type, name, 0, 2, 32, true, 0, none, false, 0xffffffffu, true);
}

}  // namespace

// Indexed directly by relocation type, so row N must describe type N; a row added or dropped in
// the middle shifts the rest. Example for R_ARM_CALL: a branch distance of 0x1000 is shifted right
// by 2 and gives 0x400 in the low 24 bits. A mask may be split: 0x000f0fff holds a 16-bit value as
// 4 and 12 bits, and the Thumb mask 0x040f70ff holds it as 1, 4, 3 and 8 bits.
// R_ARM_ALU_SBREL_19_12 has position 12 and width 8, which matches its mask 0x000ff000.
const reloc_howto arm_howto_table[arm_howto_count] = {
    row(0, "R_ARM_NONE", 0, 0, 0, false, 0, none, false, 0, false),
    row(1, "R_ARM_PC24", 2, 2, 24, true, 0, sign, false, 0x00ffffff, true),
    row(2, "R_ARM_ABS32", 0, 2, 32, false, 0, bitfield, false, 0xffffffff, false),
    row(3, "R_ARM_REL32", 0, 2, 32, true, 0, bitfield, false, 0xffffffff, true),
    row(4, "R_ARM_LDR_PC_G0", 0, 0, 32, true, 0, none, false, 0xffffffff, true),
    row(5, "R_ARM_ABS16", 0, 1, 16, false, 0, bitfield, false, 0x0000ffff, false),
    row(6, "R_ARM_ABS12", 0, 2, 12, false, 0, bitfield, false, 0x00000fff, false),
    row(7, "R_ARM_THM_ABS5", 6, 1, 5, false, 0, bitfield, false, 0x000007e0, false),
    row(8, "R_ARM_ABS8", 0, 0, 8, false, 0, bitfield, false, 0x000000ff, false),
    row(9, "R_ARM_SBREL32", 0, 2, 32, false, 0, none, false, 0xffffffff, false),
    row(10, "R_ARM_THM_CALL", 1, 2, 24, true, 0, sign, false, 0x07ff07ff, true),
    row(11, "R_ARM_THM_PC8", 1, 1, 8, true, 0, sign, false, 0x000000ff, true),
    row(12, "R_ARM_BREL_ADJ", 1, 1, 32, false, 0, sign, false, 0xffffffff, false),
    row(13, "R_ARM_SWI24", 0, 0, 0, false, 0, sign, false, 0, false),
    row(14, "R_ARM_SWI8", 0, 0, 0, false, 0, sign, false, 0, false),
    row(15, "R_ARM_XPC25", 2, 2, 25, true, 0, sign, false, 0x00ffffff, true),
    row(16, "R_ARM_THM_XPC22", 2, 2, 22, true, 0, sign, false, 0x07ff07ff, true),
    word(17, "R_ARM_TLS_DTPMOD32"),
    word(18, "R_ARM_TLS_DTPOFF32"),
    word(19, "R_ARM_TLS_TPOFF32"),
    word(20, "R_ARM_COPY"),
    word(21, "R_ARM_GLOB_DAT"),
    word(22, "R_ARM_JUMP_SLOT"),
    word(23, "R_ARM_RELATIVE"),
    word(24, "R_ARM_GOTOFF32"),
    word(25, "R_ARM_GOTPC", true),
    word(26, "R_ARM_GOT32"),
    row(27, "R_ARM_PLT32", 2, 2, 24, true, 0, bitfield, false, 0x00ffffff, true),
    row(28, "R_ARM_CALL", 2, 2, 24, true, 0, sign, false, 0x00ffffff, true),
    row(29, "R_ARM_JUMP24", 2, 2, 24, true, 0, sign, false, 0x00ffffff, true),
    row(30, "R_ARM_THM_JUMP24", 1, 2, 24, true, 0, sign, false, 0x07ff2fff, true),
    row(31, "R_ARM_BASE_ABS", 0, 2, 32, false, 0, none, false, 0xffffffff, false),
    row(32, "R_ARM_ALU_PCREL_7_0", 0, 2, 12, true, 0, none, false, 0x00000fff, true),
    row(33, "R_ARM_ALU_PCREL_15_8", 0, 2, 12, true, 8, none, false, 0x00000fff, true),
    row(34, "R_ARM_ALU_PCREL_23_15", 0, 2, 12, true, 16, none, false, 0x00000fff, true),
    row(35, "R_ARM_LDR_SBREL_11_0", 0, 2, 12, false, 0, none, false, 0x00000fff, false),
    row(36, "R_ARM_ALU_SBREL_19_12", 0, 2, 8, false, 12, none, false, 0x000ff000, false),
    row(37, "R_ARM_ALU_SBREL_27_20", 0, 2, 8, false, 20, none, false, 0x0ff00000, false),
    row(38, "R_ARM_TARGET1", 0, 2, 32, false, 0, none, false, 0xffffffff, false),
    row(39, "R_ARM_ROSEGREL32", 0, 2, 32, false, 0, none, false, 0xffffffff, false),
    row(40, "R_ARM_V4BX", 0, 2, 32, false, 0, none, false, 0xffffffff, false),
    row(41, "R_ARM_TARGET2", 0, 2, 32, false, 0, sign, false, 0xffffffff, true),
    row(42, "R_ARM_PREL31", 0, 2, 31, true, 0, sign, false, 0x7fffffff, true),
    row(43, "R_ARM_MOVW_ABS_NC", 0, 2, 16, false, 0, none, false, 0x000f0fff, false),
    row(44, "R_ARM_MOVT_ABS", 0, 2, 16, false, 0, bitfield, false, 0x000f0fff, false),
    row(45, "R_ARM_MOVW_PREL_NC", 0, 2, 16, true, 0, none, false, 0x000f0fff, true),
    row(46, "R_ARM_MOVT_PREL", 0, 2, 16, true, 0, bitfield, false, 0x000f0fff, true),
    row(47, "R_ARM_THM_MOVW_ABS_NC", 0, 2, 16, false, 0, none, false, 0x040f70ff, false),
    row(48, "R_ARM_THM_MOVT_ABS", 0, 2, 16, false, 0, bitfield, false, 0x040f70ff, false),
    row(49, "R_ARM_THM_MOVW_PREL_NC", 0, 2, 16, true, 0, none, false, 0x040f70ff, true),
    row(50, "R_ARM_THM_MOVT_PREL", 0, 2, 16, true, 0, bitfield, false, 0x040f70ff, true),
    row(51, "R_ARM_THM_JUMP19", 1, 2, 19, true, 0, sign, false, 0x043f2fff, true),
    row(52, "R_ARM_THM_JUMP6", 1, 1, 6, true, 0, unsign, false, 0x000002f8, true),
    row(53, "R_ARM_THM_ALU_PREL_11_0", 0, 2, 13, true, 0, none, false, 0xffffffff, true),
    row(54, "R_ARM_THM_PC12", 0, 2, 13, true, 0, none, false, 0xffffffff, true),
    row(55, "R_ARM_ABS32_NOI", 0, 2, 32, false, 0, none, false, 0xffffffff, false),
    row(56, "R_ARM_REL32_NOI", 0, 2, 32, true, 0, none, false, 0xffffffff, false),
    group(57, "R_ARM_ALU_PC_G0_NC"),
    group(58, "R_ARM_ALU_PC_G0"),
    group(59, "R_ARM_ALU_PC_G1_NC"),
    group(60, "R_ARM_ALU_PC_G1"),
    group(61, "R_ARM_ALU_PC_G2"),
    group(62, "R_ARM_LDR_PC_G1"),
    group(63, "R_ARM_LDR_PC_G2"),
    group(64, "R_ARM_LDRS_PC_G0"),
    group(65, "R_ARM_LDRS_PC_G1"),
    group(66, "R_ARM_LDRS_PC_G2"),
    group(67, "R_ARM_LDC_PC_G0"),
    group(68, "R_ARM_LDC_PC_G1"),
    group(69, "R_ARM_LDC_PC_G2"),
    group(70, "R_ARM_ALU_SB_G0_NC"),
    group(71, "R_ARM_ALU_SB_G0"),
    group(72, "R_ARM_ALU_SB_G1_NC"),
    group(73, "R_ARM_ALU_SB_G1"),
    group(74, "R_ARM_ALU_SB_G2"),
    group(75, "R_ARM_LDR_SB_G0"),
    group(76, "R_ARM_LDR_SB_G1"),
    group(77, "R_ARM_LDR_SB_G2"),
    group(78, "R_ARM_LDRS_SB_G0"),
    group(79, "R_ARM_LDRS_SB_G1"),
    group(80, "R_ARM_LDRS_SB_G2"),
    group(81, "R_ARM_LDC_SB_G0"),
    group(82, "R_ARM_LDC_SB_G1"),
    group(83, "R_ARM_LDC_SB_G2"),
    row(84, "R_ARM_MOVW_BREL_NC", 0, 2, 16, false, 0, none, false, 0x0000ffff, false),
    row(85, "R_ARM_MOVT_BREL", 0, 2, 16, false, 0, bitfield, false, 0x0000ffff, false),
    row(86, "R_ARM_MOVW_BREL", 0, 2, 16, false, 0, none, false, 0x0000ffff, false),
    row(87, "R_ARM_THM_MOVW_BREL_NC", 0, 2, 16, false, 0, none, false, 0x040f70ff, false),
    row(88, "R_ARM_THM_MOVT_BREL", 0, 2, 16, false, 0, bitfield, false, 0x040f70ff, false),
    row(89, "R_ARM_THM_MOVW_BREL", 0, 2, 16, false, 0, none, false, 0x040f70ff, false),
    empty(90),
    empty(91),
    empty(92),
    empty(93),
    row(94, "R_ARM_PLT32_ABS", 0, 2, 32, false, 0, none, false, 0xffffffff, false),
    row(95, "R_ARM_GOT_ABS", 0, 2, 32, false, 0, none, false, 0xffffffff, false),
    row(96, "R_ARM_GOT_PREL", 0, 2, 32, true, 0, none, false, 0xffffffff, true),
    row(97, "R_ARM_GOT_BREL12", 0, 2, 12, false, 0, bitfield, false, 0x00000fff, false),
    row(98, "R_ARM_GOTOFF12", 0, 2, 12, false, 0, bitfield, false, 0x00000fff, false),
    empty(99),
    row(100, "R_ARM_GNU_VTENTRY", 0, 2, 0, false, 0, none, false, 0, false, elf_reloc_ok_hook),
    row(101, "R_ARM_GNU_VTINHERIT", 0, 2, 0, false, 0, none, false, 0, false, nullptr),
    row(102, "R_ARM_THM_JUMP11", 1, 1, 11, true, 0, sign, false, 0x000007ff, true),
    row(103, "R_ARM_THM_JUMP8", 1, 1, 8, true, 0, sign, false, 0x000000ff, true),
    word(104, "R_ARM_TLS_GD32", false, nullptr),
    word(105, "R_ARM_TLS_LDM32"),
    word(106, "R_ARM_TLS_LDO32"),
    word(107, "R_ARM_TLS_IE32", false, nullptr),
    word(108, "R_ARM_TLS_LE32"),
    row(109, "R_ARM_TLS_LDO12", 0, 2, 12, false, 0, bitfield, false, 0x00000fff, false),
    row(110, "R_ARM_TLS_LE12", 0, 2, 12, false, 0, bitfield, false, 0x00000fff, false),
    row(111, "R_ARM_TLS_IE12GP", 0, 2, 12, false, 0, bitfield, false, 0x00000fff, false),
};

// Kept apart so that the main table need not be padded from 112 up to 251. The index is the type
// minus 252, so the order of the rows matters here as well. Width and mask are zero, so these rows
// name a type but describe no bits to change. Each row has a name, which the search by name relies
// on.
const reloc_howto arm_howto_table_extra[4] = {
    row(252, "R_ARM_RREL32", 0, 0, 0, false, 0, none, false, 0, false),
    row(253, "R_ARM_RABS32", 0, 0, 0, false, 0, none, false, 0, false),
    row(254, "R_ARM_RPC24", 0, 0, 0, false, 0, none, false, 0, false),
    row(255, "R_ARM_RBASE", 0, 0, 0, false, 0, none, false, 0, false),
};

// Joins adjacent string literals, so the argument has to be a literal itself: CODE("32") looks up
// "OFL_RELOC_32". The macro is undefined again right after the map.
#define CODE(name) reloc_code_of("OFL_RELOC_" name)

// Pairs of library code and ARM type number, searched from the front, so the rows need not be
// sorted and the first match decides. ARM_PLT32 stands twice with the same type 27, so either row
// gives the same answer. Types without a pair, such as 20 (R_ARM_COPY), can't be reached by code,
// only by number or by name. A new pair also needs arm_code_map_count raised, since that count
// fixes the size of the array.
const arm_code_pair arm_reloc_code_map[arm_code_map_count] = {
    {CODE("NONE"), 0},
    {CODE("ARM_PCREL_BRANCH"), 1},
    {CODE("ARM_PCREL_CALL"), 28},
    {CODE("ARM_PCREL_JUMP"), 29},
    {CODE("ARM_PCREL_BLX"), 15},
    {CODE("THUMB_PCREL_BLX"), 16},
    {CODE("32"), 2},
    {CODE("32_PCREL"), 3},
    {CODE("8"), 8},
    {CODE("16"), 5},
    {CODE("ARM_OFFSET_IMM"), 6},
    {CODE("ARM_THUMB_OFFSET"), 7},
    {CODE("THUMB_PCREL_BRANCH25"), 30},
    {CODE("THUMB_PCREL_BRANCH23"), 10},
    {CODE("THUMB_PCREL_BRANCH12"), 102},
    {CODE("THUMB_PCREL_BRANCH20"), 51},
    {CODE("THUMB_PCREL_BRANCH9"), 103},
    {CODE("THUMB_PCREL_BRANCH7"), 52},
    {CODE("ARM_GLOB_DAT"), 21},
    {CODE("ARM_JUMP_SLOT"), 22},
    {CODE("ARM_RELATIVE"), 23},
    {CODE("ARM_GOTOFF"), 24},
    {CODE("ARM_GOTPC"), 25},
    {CODE("ARM_GOT32"), 26},
    {CODE("ARM_PLT32"), 27},
    {CODE("ARM_TARGET1"), 38},
    {CODE("ARM_ROSEGREL32"), 39},
    {CODE("ARM_SBREL32"), 9},
    {CODE("ARM_PREL31"), 42},
    {CODE("ARM_TARGET2"), 41},
    {CODE("ARM_PLT32"), 27},
    {CODE("ARM_TLS_GD32"), 104},
    {CODE("ARM_TLS_LDO32"), 106},
    {CODE("ARM_TLS_LDM32"), 105},
    {CODE("ARM_TLS_DTPMOD32"), 17},
    {CODE("ARM_TLS_DTPOFF32"), 18},
    {CODE("ARM_TLS_TPOFF32"), 19},
    {CODE("ARM_TLS_IE32"), 107},
    {CODE("ARM_TLS_LE32"), 108},
    {CODE("VTABLE_INHERIT"), 101},
    {CODE("VTABLE_ENTRY"), 100},
    {CODE("ARM_MOVW"), 43},
    {CODE("ARM_MOVT"), 44},
    {CODE("ARM_MOVW_PCREL"), 45},
    {CODE("ARM_MOVT_PCREL"), 46},
    {CODE("ARM_THUMB_MOVW"), 47},
    {CODE("ARM_THUMB_MOVT"), 48},
    {CODE("ARM_THUMB_MOVW_PCREL"), 49},
    {CODE("ARM_THUMB_MOVT_PCREL"), 50},
    {CODE("ARM_ALU_PC_G0_NC"), 57},
    {CODE("ARM_ALU_PC_G0"), 58},
    {CODE("ARM_ALU_PC_G1_NC"), 59},
    {CODE("ARM_ALU_PC_G1"), 60},
    {CODE("ARM_ALU_PC_G2"), 61},
    {CODE("ARM_LDR_PC_G0"), 4},
    {CODE("ARM_LDR_PC_G1"), 62},
    {CODE("ARM_LDR_PC_G2"), 63},
    {CODE("ARM_LDRS_PC_G0"), 64},
    {CODE("ARM_LDRS_PC_G1"), 65},
    {CODE("ARM_LDRS_PC_G2"), 66},
    {CODE("ARM_LDC_PC_G0"), 67},
    {CODE("ARM_LDC_PC_G1"), 68},
    {CODE("ARM_LDC_PC_G2"), 69},
    {CODE("ARM_ALU_SB_G0_NC"), 70},
    {CODE("ARM_ALU_SB_G0"), 71},
    {CODE("ARM_ALU_SB_G1_NC"), 72},
    {CODE("ARM_ALU_SB_G1"), 73},
    {CODE("ARM_ALU_SB_G2"), 74},
    {CODE("ARM_LDR_SB_G0"), 75},
    {CODE("ARM_LDR_SB_G1"), 76},
    {CODE("ARM_LDR_SB_G2"), 77},
    {CODE("ARM_LDRS_SB_G0"), 78},
    {CODE("ARM_LDRS_SB_G1"), 79},
    {CODE("ARM_LDRS_SB_G2"), 80},
    {CODE("ARM_LDC_SB_G0"), 81},
    {CODE("ARM_LDC_SB_G1"), 82},
    {CODE("ARM_LDC_SB_G2"), 83},
    {CODE("ARM_V4BX"), 40},
};

#undef CODE

// The one place that turns a type number into a row; the lookup by code and the record set-up both
// go through it, so the split into two tables stays hidden from them. The pointer refers to a
// constant table, and the caller must not free it.
const reloc_howto* elf32_arm_howto_of_type(uint32_t type) {
  // The type is unsigned, so this one comparison is the whole bounds check. A number such as 90
  // passes it and yields an empty row, not null.
  if (type < arm_howto_count)
    return &arm_howto_table[type];
  // Type 254, for example, becomes index 2, the row of R_ARM_RPC24.
  if (type >= 252 && type <= 255)
    return &arm_howto_table_extra[type - 252];
  // Reached by the numbers between the two tables and by those above 255. Callers have to be ready
  // for null, since the type may come straight from an input file.
  return nullptr;
}

// Fills in the description for one relocation read from a file. Nothing is returned or reported
// for an unknown type: r->howto is then null, and the caller has to look at it.
void elf32_arm_rel_howto_set(ofl_descriptor*, reloc_record* r, const elf_internal_rela* entry) {
  // The low 8 bits of info are the type and the bits above them the symbol index. An info of 0x51c
  // is symbol 5 with type 0x1c, which is 28, R_ARM_CALL. Without the mask the symbol index would
  // be taken as part of the type.
  r->howto = elf32_arm_howto_of_type(entry->info & 0xff);
}

// Translates in two steps, code to type and then type to row, so the map holds plain numbers and
// no pointers into the tables.
const reloc_howto* elf32_arm_howto_for_code(ofl_descriptor*, uint32_t code) {
  // A linear search over the whole map; a code that ARM has no pair for falls out of the loop and
  // gives null.
  for (const arm_code_pair& pair : arm_reloc_code_map)
    if (pair.code == code)
      return elf32_arm_howto_of_type(pair.type);
  return nullptr;
}

// Finds a row by its relocation name without regard to case, so "r_arm_abs32" finds type 2. The
// name must not be null, since strcasecmp reads it.
const reloc_howto* elf32_arm_howto_for_name(ofl_descriptor*, const char* name) {
  // The null test has to come before the comparison, because the empty rows (90 to 93 and 99) have
  // no name to compare.
  for (const reloc_howto& h : arm_howto_table)
    if (h.howto_name != nullptr && strcasecmp(h.howto_name, name) == 0)
      return &h;
  // No null test is needed here, as all four extra rows are named. An empty row added to that
  // table would need one.
  for (const reloc_howto& h : arm_howto_table_extra)
    if (strcasecmp(h.howto_name, name) == 0)
      return &h;
  // Neither table has the name; no error is set here, so reporting it is left to the caller.
  return nullptr;
}
