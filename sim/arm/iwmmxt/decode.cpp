// Decoding of the iWMMXt data operations and register transfers (the CDP,
// MCR and MRC space of coprocessors 0 and 1). The key is opc1 (bits 23-20),
// the coprocessor number's low bit (bit 8), opc2 (bits 7-5) and bit 4; the
// table below is built from one list of bit patterns at compile time.
#include "sim/arm/iwmmxt/internal.h"

namespace iwmmxt {
namespace {

// One encoding: patterns of '0', '1' and 'x' (either), most significant bit
// first, for opc1, bit 8, opc2 and bit 4.
struct encoding {
    const char *opc1, *cp, *opc2, *bit4;
    operation handler;
};

constexpr encoding encodings[] = {
    // Data operations (bit 4 clear).
    {"00xx", "0", "000", "0", op_logical},  // WOR, WXOR, WAND, WANDN
    {"1x0x", "0", "000", "0", op_average},  // WAVG2: h r
    {"0xxx", "0", "001", "0", op_align_immediate},  // WALIGNI
    {"10xx", "0", "001", "0", op_align_register},   // WALIGNR0-3
    {"xxxx", "x", "010", "0", op_shift},  // WSRA, WSLL, WSRL, WROR; bit 8 wCGR count
    {"xx00", "0", "011", "0", op_compare},  // WCMPEQ
    {"xxx1", "0", "011", "0", op_compare},  // WCMPGT: S
    {"xxxx", "0", "100", "0", op_pack},  // WPACK: US SS
    {"xxx0", "0", "11x", "0", op_unpack_extend},       // WUNPCKEH, WUNPCKEL
    {"xx01", "0", "11x", "0", op_unpack_interleave},   // WUNPCKIH, WUNPCKIL
    {"00xx", "1", "000", "0", op_multiply},            // WMUL: S H
    {"01xx", "1", "000", "0", op_multiply_accumulate}, // WMAC: S z
    {"10x0", "1", "000", "0", op_multiply_add},        // WMADD: S
    {"0x0x", "1", "001", "0", op_sum_absolute_differences},  // WSAD: B H, Z
    {"xxxx", "1", "011", "0", op_min_max},       // WMAX, WMIN: U S
    {"xxxx", "1", "10x", "0", op_add_subtract},  // WADD, WSUB: US SS
    {"xx00", "1", "110", "0", op_accumulate},     // WACC
    {"xxxx", "1", "111", "0", op_shuffle},        // WSHUFH
    // Register transfers (bit 4 set).
    {"xx01", "0", "001", "1", op_move_mask},  // TMOVMSK
    {"xx01", "0", "011", "1", op_extract},    // TEXTRM
    {"0100", "0", "xx0", "1", op_broadcast},  // TBCST
    {"0110", "0", "xx0", "1", op_insert},     // TINSR
    {"0010", "x", "xxx", "1", op_multiply_accumulate_arm},  // TMIA family
    {"0000", "1", "000", "1", op_control_from_arm},         // TMCR
    {"0001", "1", "000", "1", op_control_to_arm},           // TMRC
    {"xx01", "1", "001", "1", op_flags_to_cpsr},            // TANDC
    {"xx01", "1", "010", "1", op_flags_to_cpsr},            // TORC
    {"xx01", "1", "011", "1", op_flags_to_cpsr},            // TEXTRC
};

constexpr unsigned key_count = 512;

constexpr bool matches(const char *pattern, unsigned value, unsigned width)
{
    for (unsigned i = 0; i < width; i++) {
        char want = pattern[i];
        unsigned have = (value >> (width - 1 - i)) & 1;
        if (want != 'x' && static_cast<unsigned>(want - '0') != have)
            return false;
    }
    return true;
}

// Not constexpr: reaching it stops the table's compile-time construction.
void overlapping_encodings() {}

struct decode_table {
    operation handlers[key_count];
};

consteval decode_table build_table()
{
    decode_table table{};
    for (unsigned key = 0; key < key_count; key++) {
        for (const encoding &e : encodings) {
            if (!matches(e.opc1, key >> 5, 4) || !matches(e.cp, (key >> 4) & 1, 1) ||
                !matches(e.opc2, (key >> 1) & 7, 3) || !matches(e.bit4, key & 1, 1))
                continue;
            if (table.handlers[key] != nullptr)
                overlapping_encodings();
            table.handlers[key] = e.handler;
        }
    }
    return table;
}

constexpr decode_table table = build_table();

inline unsigned key_of(uint32_t instruction) { return ((instruction >> 15) & 0x1e0) | ((instruction >> 4) & 0x1f); }

}  // namespace
}  // namespace iwmmxt

using namespace iwmmxt;

uint32_t iwmmxt_decode(cpu_state *state, uint32_t instruction)
{
    if (field::cp_num(instruction) > 1)
        return IWMMXT_DECLINED;
    operation handler = table.handlers[key_of(instruction)];
    if (handler == nullptr)
        return IWMMXT_DECLINED;
    if (handler == op_multiply_accumulate_arm && !multiply_accumulate_variant_known(instruction))
        return IWMMXT_DECLINED;
    if (!access_allowed())
        return IWMMXT_REFUSED;
    return handler(state, instruction);
}
