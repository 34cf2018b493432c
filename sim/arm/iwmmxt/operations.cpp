// The iWMMXt data operations and register transfers, reached through the
// decode table after the access rule. Every handler checks its fields first
// and answers IWMMXT_REFUSED (undefined instruction) before it changes any
// register; results are computed whole before wRd is written, so wRd may
// also be a source.
#include <algorithm>

#include "sim/arm/iwmmxt/internal.h"

namespace iwmmxt {

// C and V are left clear in each field, since a lane's value alone cannot give them. With bits =
// 64 the value is a single lane, so exactly one field is filled and the others stay 0.
uint32_t nz_flags(uint64_t value, unsigned bits)
{
    uint32_t flags = 0;
    for (unsigned i = 0; i < lane_count(bits); i++) {
        uint64_t lane = get_lane(value, bits, i);
        uint32_t nz = ((lane >> (bits - 1)) & 1 ? FLAG_N : 0) | (lane == 0 ? FLAG_Z : 0);
        flags |= nz << (4 * flag_field(bits, i));
    }
    return flags;
}

namespace {

// Builds a result lane by lane from the lanes of wRn and wRm.
template <typename Lane>
uint64_t map_lanes(uint64_t n, uint64_t m, unsigned bits, Lane lane)
{
    // The lane function also gets the lane number i. It may return bits above the lane width, as
    // op_compare does with a 64-bit all-ones value, so this relies on put_lane to take no more
    // than the lane.
    uint64_t result = 0;
    for (unsigned i = 0; i < lane_count(bits); i++)
        result = put_lane(result, bits, i, lane(get_lane(n, bits, i), get_lane(m, bits, i), i));
    return result;
}

inline uint64_t source_n(uint32_t instruction) { return get_data(field::crn(instruction)); }
inline uint64_t source_m(uint32_t instruction) { return get_data(field::crm(instruction)); }

// Ending for operations that set no arithmetic flags: wCASF keeps what an earlier operation left
// there, so a later TANDC, TORC or TEXTRC still sees those flags.
uint32_t finish(uint32_t instruction, uint64_t result)
{
    set_data(field::crd(instruction), result);
    mark_data_written();
    return IWMMXT_DONE;
}

// Replaces the whole of wCASF, not just the fields in use, so flags of an earlier operation with
// smaller lanes cannot survive in fields that this lane size leaves out.
uint32_t finish_with_flags(uint32_t instruction, uint64_t result, uint32_t flags)
{
    set_data(field::crd(instruction), result);
    control(IWMMXT_WCASF) = flags;
    mark_flags_written();
    return IWMMXT_DONE;
}

// Sign- or zero-extended lane value, as a 64-bit pattern.
inline uint64_t extended_lane(uint64_t value, unsigned bits, unsigned i, bool is_signed)
{
    return is_signed ? static_cast<uint64_t>(get_signed_lane(value, bits, i)) : get_lane(value, bits, i);
}

// Lane comparison, signed or unsigned, of two lane values of `bits` bits.
inline bool lane_greater(uint64_t a, uint64_t b, unsigned bits, bool is_signed)
{
    // The operands are already extracted lanes in the low bits, so the signed case reads each
    // again as lane 0 to extend its sign. Bytes 0xff and 0x01 compare as 255 > 1 unsigned, but as
    // -1 < 1 signed.
    if (!is_signed)
        return a > b;
    return get_signed_lane(a, bits, 0) > get_signed_lane(b, bits, 0);
}

// One shift lane. Counts at or beyond the lane width leave nothing (or
// only sign bits); rotation takes the count modulo the width.
uint64_t shift_lane(uint32_t kind, uint64_t lane, uint32_t count, unsigned bits)
{
    // count may be as large as 255, while C++ leaves a 64-bit shift by 64 or more undefined. Each
    // case therefore limits or tests the count before it shifts.
    switch (kind) {
    case 0:  // WSRA
        // A shift by width - 1 already leaves nothing but copies of the sign, so larger counts are
        // cut to it: halfword 0x8000 by 20 shifts by 15 and gives 0xffff.
        if (count >= bits)
            count = bits - 1;
        // The shift works on the sign-extended 64-bit value; the mask removes the sign copies
        // above the lane.
        return static_cast<uint64_t>(get_signed_lane(lane, bits, 0) >> count) & lane_mask(bits);
    case 1:  // WSLL
        return count >= bits ? 0 : (lane << count) & lane_mask(bits);
    case 2:  // WSRL
        return count >= bits ? 0 : lane >> count;
    default: {  // WROR
        unsigned r = count % bits;
        // Halfword 0x1234 with count 20 gives r = 4: 0x0123 from the right shift, 0x4000 from the
        // left shift after masking, together 0x4123. r = 0 is kept apart because a doubleword
        // would otherwise be shifted left by 64.
        return r == 0 ? lane : ((lane >> r) | (lane << (bits - r))) & lane_mask(bits);
    }
    }
}

// Signed 16-bit halves of a word.
inline int32_t bottom_half(uint32_t word) { return static_cast<int16_t>(word & 0xffff); }
inline int32_t top_half(uint32_t word) { return static_cast<int16_t>(word >> 16); }

// Product of halfword lane i of wRn and wRm, signed or unsigned, as a 64-bit
// pattern (sign-extended when signed).
inline uint64_t half_product(uint64_t n, uint64_t m, unsigned i, bool is_signed)
{
    // The signed product is formed from sign-extended lanes and then kept as a two's complement
    // pattern, so callers can add it in unsigned arithmetic and still get the signed sum modulo
    // 2^64.
    if (is_signed)
        return static_cast<uint64_t>(get_signed_lane(n, 16, i) * get_signed_lane(m, 16, i));
    return get_lane(n, 16, i) * get_lane(m, 16, i);
}

// The lanes of a wCASF word for the lane size, as 4-bit fields.
inline uint32_t flag_field_value(uint32_t flags, unsigned bits, unsigned i)
{
    // Reads back the field that nz_flags and op_add_subtract wrote; both sides must use the same
    // flag_field mapping and the same lane size for the lane to match.
    return (flags >> (4 * flag_field(bits, i))) & 15;
}

}  // namespace

// WOR, WXOR, WAND, WANDN.
uint32_t op_logical(cpu_state *, uint32_t instruction)
{
    uint64_t n = source_n(instruction), m = source_m(instruction), result;
    switch (field::bits(instruction, 21, 20)) {
    case 0: result = n | m; break;   // WOR
    case 1: result = n ^ m; break;   // WXOR
    case 2: result = n & m; break;   // WAND
    default: result = n & ~m; break; // WANDN
    }
    // The flags describe the full 64-bit result as one lane: N is bit 63, and Z is set only when
    // both words are zero.
    return finish_with_flags(instruction, result, nz_flags(result, 64));
}

// wRm:wRn shifted right by whole bytes.
static uint32_t align(uint32_t instruction, uint32_t offset)
{
    // offset must be 0-7. With offset 3 the result holds bytes 3-7 of wRn at the bottom and bytes
    // 0-2 of wRm above them. Offset 0 returns wRn directly, because the general form would shift
    // wRm left by 64, which is undefined.
    uint64_t n = source_n(instruction), m = source_m(instruction);
    return finish(instruction, offset == 0 ? n : n >> (8 * offset) | m << (64 - 8 * offset));
}

// WALIGNI: the offset is bits 22-20.
uint32_t op_align_immediate(cpu_state *, uint32_t instruction)
{
    return align(instruction, field::bits(instruction, 22, 20));
}

// WALIGNR0-3: the offset is in wCGR0-3.
uint32_t op_align_register(cpu_state *, uint32_t instruction)
{
    // Only the low three bits of the general register count, which keeps the offset within the
    // range that align needs.
    return align(instruction, control(IWMMXT_WCGR0 + field::bits(instruction, 21, 20)) & 7);
}

// WAVG2B, WAVG2H, with R (rounding).
uint32_t op_average(cpu_state *, uint32_t instruction)
{
    const unsigned bits = bit(instruction, 22) ? 16 : 8;
    const uint64_t round = bit(instruction, 20) ? 1 : 0;
    // The sum is made in 64 bits, so the carry out of the lane is still there to be shifted back
    // in: bytes 0xff and 0xff with rounding give 0x1ff >> 1 = 0xff. Bytes 1 and 2 give 1 without
    // rounding and 2 with it.
    uint64_t result = map_lanes(source_n(instruction), source_m(instruction), bits,
                                [&](uint64_t a, uint64_t b, unsigned) { return (a + b + round) >> 1; });
    // Keeps the Z bit of each 4-bit field and drops N, so an average with its top bit set is not
    // reported as negative.
    const uint32_t only_z = 0x44444444;
    return finish_with_flags(instruction, result, nz_flags(result, bits) & only_z);
}

// WSRA, WSLL, WSRL, WROR (H, W, D), by wRm or, with G, by wCGRm.
uint32_t op_shift(cpu_state *, uint32_t instruction)
{
    // Size code 0 would mean byte lanes, which the shifts do not have; codes 1 to 3 select
    // halfword, word and doubleword.
    const uint32_t code = size_code(instruction);
    if (code == 0)
        return IWMMXT_REFUSED;
    uint32_t count;
    if (bit(instruction, 8)) {
        uint32_t source = field::crm(instruction);
        // With G the wRm field is a control register number, and only 8-11 name general registers;
        // any other number is refused rather than used as a count.
        if (source < IWMMXT_WCGR0 || source > IWMMXT_WCGR0 + 3)
            return IWMMXT_REFUSED;
        // Only the low byte is the count, in both forms: 0x104 shifts by 4, and 0x100 does not
        // shift at all.
        count = control(source) & 0xff;
    } else {
        count = static_cast<uint32_t>(source_m(instruction)) & 0xff;
    }
    const unsigned bits = lane_bits(code);
    const uint32_t kind = field::bits(instruction, 21, 20);
    // One count serves all lanes, so the second operand of map_lanes is unused and passed as 0.
    uint64_t result = map_lanes(source_n(instruction), 0, bits,
                                [&](uint64_t lane, uint64_t, unsigned) { return shift_lane(kind, lane, count, bits); });
    return finish_with_flags(instruction, result, nz_flags(result, bits));
}

// WCMPEQ, WCMPGTU, WCMPGTS (B, H, W).
uint32_t op_compare(cpu_state *, uint32_t instruction)
{
    const uint32_t code = size_code(instruction);
    if (code == 3)
        return IWMMXT_REFUSED;
    const unsigned bits = lane_bits(code);
    const bool greater = bit(instruction, 20), is_signed = bit(instruction, 21);
    uint64_t result =
        map_lanes(source_n(instruction), source_m(instruction), bits, [&](uint64_t a, uint64_t b, unsigned) {
            // A true comparison fills the lane with ones, a false one clears it, so the result can
            // serve as a mask for WAND and WANDN. is_signed has no effect on the equality test.
            return (greater ? lane_greater(a, b, bits, is_signed) : a == b) ? ~uint64_t{0} : 0;
        });
    return finish_with_flags(instruction, result, nz_flags(result, bits));
}

// WPACKHUS, WPACKHSS, WPACKWUS, WPACKWSS, WPACKDUS, WPACKDSS.
uint32_t op_pack(cpu_state *, uint32_t instruction)
{
    const uint32_t code = size_code(instruction);
    // Packing has no wrapping form: 1 selects unsigned saturation and 3 signed, while 0 and 2 are
    // refused.
    const uint32_t saturation = field::bits(instruction, 21, 20);
    if (code == 0 || (saturation != 1 && saturation != 3))
        return IWMMXT_REFUSED;
    const unsigned wide = lane_bits(code), narrow = wide / 2, count = lane_count(wide);
    const bool is_signed = saturation == 3;
    // The limits are those of the narrow lane. For halfwords packed to bytes they are 0 to 255
    // unsigned and -128 to 127 signed.
    const int64_t low = is_signed ? -(int64_t{1} << (narrow - 1)) : 0;
    const int64_t high = is_signed ? (int64_t{1} << (narrow - 1)) - 1 : (int64_t{1} << narrow) - 1;
    const uint64_t sources[2] = {source_n(instruction), source_m(instruction)};
    uint64_t result = 0;
    uint32_t saturated = 0;
    for (unsigned i = 0; i < 2 * count; i++) {
        // The source lane is read as signed even for unsigned saturation, so halfword 0xff00 is
        // -256 and packs to 0, not to 255. Halfword 0x0180 (384) packs to 0xff unsigned and 0x7f
        // signed. Lanes of wRn fill the low half of the result and those of wRm the high half:
        // with count 4, i = 5 is lane 1 of wRm.
        int64_t value = get_signed_lane(sources[i / count], wide, i % count);
        int64_t clamped = std::clamp(value, low, high);
        if (clamped != value)
            saturated |= 1u << flag_field(narrow, i);
        result = put_lane(result, narrow, i, static_cast<uint64_t>(clamped));
    }
    // Assigned, not ORed in: the saturation flags tell about this operation alone, and one without
    // saturation clears them.
    control(IWMMXT_WCSSF) = saturated;
    return finish_with_flags(instruction, result, nz_flags(result, narrow));
}

// WUNPCKEH, WUNPCKEL (U, S; B, H, W).
uint32_t op_unpack_extend(cpu_state *, uint32_t instruction)
{
    const uint32_t code = size_code(instruction);
    if (code == 3)
        return IWMMXT_REFUSED;
    // count is the number of source lanes in half a register, and each becomes a lane of twice the
    // width, so the result is filled exactly. For bytes count is 4, and the high-half form starts
    // at lane 4.
    const unsigned bits = lane_bits(code), wide = 2 * bits, count = 32 / bits;
    const unsigned first = bit(instruction, 5) ? 0 : count;  // opc2 111 low half, 110 high half
    const bool is_signed = bit(instruction, 21);
    const uint64_t n = source_n(instruction);
    uint64_t result = 0;
    for (unsigned k = 0; k < count; k++)
        result = put_lane(result, wide, k, extended_lane(n, bits, first + k, is_signed));
    // The flags are taken at the widened lane size, so a zero-extended lane never sets N.
    return finish_with_flags(instruction, result, nz_flags(result, wide));
}

// WUNPCKIH, WUNPCKIL (B, H, W).
uint32_t op_unpack_interleave(cpu_state *, uint32_t instruction)
{
    const uint32_t code = size_code(instruction);
    if (code == 3)
        return IWMMXT_REFUSED;
    const unsigned bits = lane_bits(code), count = 32 / bits;
    const unsigned first = bit(instruction, 5) ? 0 : count;
    const uint64_t n = source_n(instruction), m = source_m(instruction);
    uint64_t result = 0;
    // Lanes of wRn go to the even positions and lanes of wRm to the odd ones. The low halfword
    // form gives, from the bottom, n0, m0, n1, m1.
    for (unsigned k = 0; k < count; k++) {
        result = put_lane(result, bits, 2 * k, get_lane(n, bits, first + k));
        result = put_lane(result, bits, 2 * k + 1, get_lane(m, bits, first + k));
    }
    return finish_with_flags(instruction, result, nz_flags(result, bits));
}

// WMULUL, WMULUM, WMULSL, WMULSM.
uint32_t op_multiply(cpu_state *, uint32_t instruction)
{
    const bool is_signed = bit(instruction, 21), high = bit(instruction, 20);
    const uint64_t n = source_n(instruction), m = source_m(instruction);
    uint64_t result = 0;
    for (unsigned i = 0; i < 4; i++) {
        // Signedness matters only for the high half. 0xffff times 2 is 0x1fffe unsigned and -2
        // signed: the low halves are both 0xfffe, but the high halves are 0x0001 and 0xffff.
        uint64_t product = half_product(n, m, i, is_signed && high);
        result = put_lane(result, 16, i, high ? product >> 16 : product);
    }
    return finish(instruction, result);
}

// WMACU, WMACS, WMACUZ, WMACSZ.
uint32_t op_multiply_accumulate(cpu_state *, uint32_t instruction)
{
    const bool is_signed = bit(instruction, 21), from_zero = bit(instruction, 20);
    const uint64_t n = source_n(instruction), m = source_m(instruction);
    // Without Z the old wRd is the starting value; the sum wraps modulo 2^64, with no saturation
    // and no flags.
    uint64_t sum = from_zero ? 0 : get_data(field::crd(instruction));
    for (unsigned i = 0; i < 4; i++)
        sum += half_product(n, m, i, is_signed);
    return finish(instruction, sum);
}

// WMADDU, WMADDS.
uint32_t op_multiply_add(cpu_state *, uint32_t instruction)
{
    const bool is_signed = bit(instruction, 21);
    const uint64_t n = source_n(instruction), m = source_m(instruction);
    uint64_t result = 0;
    for (unsigned w = 0; w < 2; w++) {
        // The pair is summed in 64 bits and stored as a 32-bit lane, so a carry is lost and does
        // not reach the next word. Two unsigned products of 0xfffe0001 add up to 0x1fffc0002 and
        // leave 0xfffc0002.
        uint64_t sum = half_product(n, m, 2 * w, is_signed) + half_product(n, m, 2 * w + 1, is_signed);
        result = put_lane(result, 32, w, sum);
    }
    return finish(instruction, result);
}

// WSADB, WSADH, WSADBZ, WSADHZ.
uint32_t op_sum_absolute_differences(cpu_state *, uint32_t instruction)
{
    const unsigned bits = bit(instruction, 22) ? 16 : 8;
    const uint64_t n = source_n(instruction), m = source_m(instruction);
    // Without Z only the low word of the old wRd enters the sum; its high word is discarded.
    uint64_t sum = bit(instruction, 20) ? 0 : get_data(field::crd(instruction)) & 0xffffffff;
    for (unsigned i = 0; i < lane_count(bits); i++) {
        uint64_t a = get_lane(n, bits, i), b = get_lane(m, bits, i);
        // The smaller value is subtracted from the larger, since the unsigned difference would
        // otherwise wrap to a huge number.
        sum += a > b ? a - b : b - a;
    }
    return finish(instruction, sum);
}

// WMAXU, WMAXS, WMINU, WMINS (B, H, W).
uint32_t op_min_max(cpu_state *, uint32_t instruction)
{
    const uint32_t code = size_code(instruction);
    if (code == 3)
        return IWMMXT_REFUSED;
    const unsigned bits = lane_bits(code);
    const bool is_signed = bit(instruction, 21), minimum = bit(instruction, 20);
    // For the maximum, a is taken when it is greater; for the minimum the test is inverted, so b
    // is taken then. Equal lanes give the same value either way. Bytes 0x80 and 0x01 have the
    // maximum 0x80 unsigned and 0x01 signed.
    uint64_t result = map_lanes(
        source_n(instruction), source_m(instruction), bits,
        [&](uint64_t a, uint64_t b, unsigned) { return lane_greater(a, b, bits, is_signed) != minimum ? a : b; });
    return finish(instruction, result);
}

// WADD, WSUB (B, H, W; wrapping, US or SS saturation).
uint32_t op_add_subtract(cpu_state *, uint32_t instruction)
{
    const uint32_t code = size_code(instruction);
    const uint32_t saturation = field::bits(instruction, 21, 20);  // 0 wrap, 1 unsigned, 3 signed
    if (code == 3 || saturation == 2)
        return IWMMXT_REFUSED;
    const unsigned bits = lane_bits(code);
    const bool subtract = bit(instruction, 5);
    const uint64_t mask = lane_mask(bits), sign = uint64_t{1} << (bits - 1);
    const int64_t signed_high = static_cast<int64_t>(sign - 1), signed_low = -signed_high - 1;
    const uint64_t n = source_n(instruction), m = source_m(instruction);
    uint64_t result = 0;
    uint32_t flags = 0, saturated = 0;
    for (unsigned i = 0; i < lane_count(bits); i++) {
        const uint64_t a = get_lane(n, bits, i), b = get_lane(m, bits, i);
        // The lanes are at most 32 bits wide, so a + b keeps its carry in the 64-bit value, where
        // the next line finds it above the lane.
        uint64_t lane = (subtract ? a - b : a + b) & mask;
        // For subtraction C follows the ARM convention and means "no borrow": it is set when a >=
        // b.
        const bool carry = subtract ? a >= b : ((a + b) >> bits) != 0;
        // Addition overflows when both operands have the same sign and the result has the other;
        // subtraction when the operands differ in sign and the result does not have that of a.
        // Bytes 0x70 + 0x20 give 0x90, which overflows and becomes 0x7f with signed saturation.
        const bool overflow = (((subtract ? a ^ b : ~(a ^ b)) & (a ^ lane)) & sign) != 0;
        bool clamped = false;
        // Unsigned saturation depends on the carry or borrow, not on V: bytes 0xf0 + 0x20 wrap to
        // 0x10 with carry and become 0xff, while 0x10 - 0x20 becomes 0.
        if (saturation == 1) {
            if (subtract && a < b) {
                lane = 0;
                clamped = true;
            } else if (!subtract && carry) {
                lane = mask;
                clamped = true;
            }
        } else if (saturation == 3 && overflow) {
            // The wrapped result has the wrong sign: the true one is that of a.
            lane = static_cast<uint64_t>((a & sign) ? signed_low : signed_high) & mask;
            clamped = true;
        }
        // N and Z describe the lane after saturation. C and V are added only for a lane that was
        // not clamped; a clamped lane is reported through wCSSF instead.
        uint32_t field = ((lane & sign) ? FLAG_N : 0) | (lane == 0 ? FLAG_Z : 0);
        if (clamped)
            saturated |= 1u << flag_field(bits, i);
        else
            field |= (carry ? FLAG_C : 0) | (overflow ? FLAG_V : 0);
        flags |= field << (4 * flag_field(bits, i));
        result = put_lane(result, bits, i, lane);
    }
    // Written by the wrapping forms too, which never clamp and so clear the saturation flags.
    control(IWMMXT_WCSSF) = saturated;
    return finish_with_flags(instruction, result, flags);
}

// WACCB, WACCH, WACCW.
uint32_t op_accumulate(cpu_state *, uint32_t instruction)
{
    const uint32_t code = size_code(instruction);
    if (code == 3)
        return IWMMXT_REFUSED;
    const unsigned bits = lane_bits(code);
    const uint64_t n = source_n(instruction);
    // Lanes are added as unsigned values and the sum cannot overflow: eight bytes reach at most 8
    // * 255 = 2040.
    uint64_t sum = 0;
    for (unsigned i = 0; i < lane_count(bits); i++)
        sum += get_lane(n, bits, i);
    return finish(instruction, sum);
}

// WSHUFH.
uint32_t op_shuffle(cpu_state *, uint32_t instruction)
{
    // The selector is split in the instruction: bits 23-20 form its upper half and bits 3-0 its
    // lower. Each two-bit group names the source halfword for one result lane, and a source may be
    // used repeatedly. Selector 0x1b reverses the four halfwords.
    const uint32_t selector = ((instruction >> 16) & 0xf0) | (instruction & 0xf);
    const uint64_t n = source_n(instruction);
    uint64_t result = 0;
    for (unsigned k = 0; k < 4; k++)
        result = put_lane(result, 16, k, get_lane(n, 16, (selector >> (2 * k)) & 3));
    return finish_with_flags(instruction, result, nz_flags(result, 16));
}

// TMOVMSK (B, H, W).
uint32_t op_move_mask(cpu_state *state, uint32_t instruction)
{
    const uint32_t code = size_code(instruction);
    if (code == 3 || field::crm(instruction) != 0)
        return IWMMXT_REFUSED;
    const unsigned bits = lane_bits(code);
    const uint64_t n = source_n(instruction);
    // Lane i supplies bit i from its top bit; the bits above the lane count stay 0, so bytes give
    // an 8-bit mask and words a 2-bit one.
    uint32_t mask = 0;
    for (unsigned i = 0; i < lane_count(bits); i++)
        mask |= static_cast<uint32_t>((get_lane(n, bits, i) >> (bits - 1)) & 1) << i;
    const uint32_t d = field::rd(instruction);
    // R15 is accepted as destination here, unlike in op_extract, so the write has to be followed
    // by the refill request below.
    state->regs[d] = mask;
    if (d == 15)
        state->next_action |= NEXT_REFILL;  // continue from the new R15
    return IWMMXT_DONE;
}

// TEXTRMUB, TEXTRMSB, TEXTRMUH, TEXTRMSH, TEXTRMUW, TEXTRMSW.
uint32_t op_extract(cpu_state *state, uint32_t instruction)
{
    const uint32_t code = size_code(instruction);
    const uint32_t d = field::rd(instruction);
    if (code == 3 || d == 15)
        return IWMMXT_REFUSED;
    const unsigned bits = lane_bits(code);
    // Lane counts are powers of two, so the mask reduces the low bits to a valid lane: 3 bits for
    // bytes, 2 for halfwords, 1 for words. Bit 3 is never part of it and selects sign extension:
    // byte 0x80 becomes 0xffffff80 with it and 0x80 without.
    const unsigned lane = instruction & (lane_count(bits) - 1);
    state->regs[d] = static_cast<uint32_t>(extended_lane(source_n(instruction), bits, lane, bit(instruction, 3)));
    return IWMMXT_DONE;
}

// TBCSTB, TBCSTH, TBCSTW.
uint32_t op_broadcast(cpu_state *state, uint32_t instruction)
{
    // The size sits in bits 7-6 in this encoding, and the destination is the wRn field, so neither
    // size_code nor finish is used here.
    const uint32_t code = field::bits(instruction, 7, 6);
    if (code == 3)
        return IWMMXT_REFUSED;
    const unsigned bits = lane_bits(code);
    const uint64_t value = arm_source(state, field::rd(instruction));
    uint64_t result = 0;
    for (unsigned i = 0; i < lane_count(bits); i++)
        result = put_lane(result, bits, i, value);
    set_data(field::crn(instruction), result);
    mark_data_written();
    return IWMMXT_DONE;
}

// TINSRB, TINSRH, TINSRW.
uint32_t op_insert(cpu_state *state, uint32_t instruction)
{
    const uint32_t code = field::bits(instruction, 7, 6);
    if (code == 3)
        return IWMMXT_REFUSED;
    const unsigned bits = lane_bits(code);
    const unsigned lane = instruction & (lane_count(bits) - 1);
    const uint32_t target = field::crn(instruction);
    // The other lanes keep their contents because the old register is the starting value of
    // put_lane.
    set_data(target, put_lane(get_data(target), bits, lane, arm_source(state, field::rd(instruction))));
    mark_data_written();
    return IWMMXT_DONE;
}

// op_multiply_accumulate_arm does not check the variant itself: its last branch takes everything
// but 0 and 8 as a product of single halves. This test has to come first to keep 1-7 and 9-11 out
// of it.
bool multiply_accumulate_variant_known(uint32_t instruction)
{
    const uint32_t variant = field::crn(instruction);
    return variant == 0 || variant == 8 || variant >= 12;
}

// TMIA, TMIAPH, TMIABB, TMIABT, TMIATB, TMIATT.
uint32_t op_multiply_accumulate_arm(cpu_state *state, uint32_t instruction)
{
    const uint32_t rm = field::rm(instruction), rs = field::rd(instruction);  // Rs in bits 15-12
    if (rm == 15 || rs == 15)
        return IWMMXT_REFUSED;
    const uint32_t a = state->regs[rm], b = state->regs[rs];
    const uint32_t variant = field::crn(instruction);
    int64_t product;
    if (variant == 0) {
        // One factor is widened before the multiplication, so the full 64-bit product is kept.
        product = int64_t{static_cast<int32_t>(a)} * static_cast<int32_t>(b);
    } else if (variant == 8) {
        // Each product fits in 32 bits, but their sum may not: with all four halves -32768 it is
        // 2^31. Hence both are widened before the addition.
        product = int64_t{top_half(a) * top_half(b)} + int64_t{bottom_half(a) * bottom_half(b)};
    } else {
        // Bits 17 and 16 are the low bits of the variant: 12 multiplies both bottom halves, 13 the
        // bottom of Rm by the top of Rs, 14 the top of Rm by the bottom of Rs, 15 both top halves.
        const int32_t x = bit(instruction, 17) ? top_half(a) : bottom_half(a);
        const int32_t y = bit(instruction, 16) ? top_half(b) : bottom_half(b);
        product = x * y;
    }
    const uint32_t d = field::bits(instruction, 8, 5);  // the accumulator wRd
    // Added as unsigned, so the accumulator wraps modulo 2^64 and a negative product still
    // subtracts.
    set_data(d, get_data(d) + static_cast<uint64_t>(product));
    mark_data_written();
    return IWMMXT_DONE;
}

// TMCR.
uint32_t op_control_from_arm(cpu_state *state, uint32_t instruction)
{
    if (field::crm(instruction) != 0)
        return IWMMXT_REFUSED;
    const uint32_t value = arm_source(state, field::rd(instruction));
    switch (const uint32_t target = field::crn(instruction)) {
    // The identification register is read-only: the write is accepted and has no effect, not even
    // on wCON.
    case IWMMXT_WCID: break;
    // Ones written to bits 0 and 1 clear them and zeros leave them alone: with wCON at 3, writing
    // 1 leaves 2. Bit 0 is not set again for this write, or it could never be cleared.
    case IWMMXT_WCON: control(IWMMXT_WCON) &= ~(value & 3); break;
    case IWMMXT_WCSSF:
        control(IWMMXT_WCSSF) = value & 0xff;
        control(IWMMXT_WCON) |= 1;
        break;
    default:
        control(target) = value;
        control(IWMMXT_WCON) |= 1;
        break;
    }
    return IWMMXT_DONE;
}

// TMRC.
uint32_t op_control_to_arm(cpu_state *state, uint32_t instruction)
{
    const uint32_t d = field::rd(instruction);
    if (field::crm(instruction) != 0 || d == 15)
        return IWMMXT_REFUSED;
    // Any control register can be read, and reading leaves wCON unchanged.
    state->regs[d] = control(field::crn(instruction));
    return IWMMXT_DONE;
}

// TANDC, TORC, TEXTRC (B, H, W).
uint32_t op_flags_to_cpsr(cpu_state *state, uint32_t instruction)
{
    const uint32_t code = size_code(instruction);
    const uint32_t kind = field::bits(instruction, 6, 5);  // 1 TANDC, 2 TORC, 3 TEXTRC
    // TEXTRC takes its lane number from bits 2-0, so only bit 3 must be zero; the other kinds have
    // no lane and need all four bits zero.
    const uint32_t forbidden_low_bits = kind == 3 ? 8 : 15;
    // The Rd field must be 15 because the result goes to the condition flags, not to an ARM
    // register.
    if (code == 3 || field::rd(instruction) != 15 || field::crn(instruction) != 3 ||
        (instruction & forbidden_low_bits) != 0)
        return IWMMXT_REFUSED;
    const unsigned bits = lane_bits(code), count = lane_count(bits);
    const uint32_t flags = control(IWMMXT_WCASF);
    uint32_t result;
    if (kind == 3) {
        result = flag_field_value(flags, bits, instruction & (count - 1));
    } else {
        // The start value is neutral for the operation: all ones for AND, zero for OR. With
        // halfword fields 4, 4, 4, 0, TANDC gives 0 and TORC gives 4.
        result = kind == 1 ? 15 : 0;
        for (unsigned i = 0; i < count; i++)
            result = kind == 1 ? result & flag_field_value(flags, bits, i) : result | flag_field_value(flags, bits, i);
    }
    // Only the four condition flags are replaced; mode, interrupt and other bits of the CPSR stay.
    // A result of 4 sets Z, bit 30.
    set_cpsr(state, (get_cpsr(state) & 0x0fffffff) | result << 28);
    return IWMMXT_DONE;
}

}  // namespace iwmmxt
