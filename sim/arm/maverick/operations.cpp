// Maverick data operations (CDP): floating-point copies, conversions and
// arithmetic on coprocessor 4, integer shifts, multiplies, conversions and
// arithmetic on coprocessor 5, and the unimplemented accumulator operations
// of coprocessor 6. Floats use the host's IEEE single and double arithmetic
// with its default rounding; integers wrap.
#include <cstdint>

#include "sim/arm/core.h"
#include "sim/arm/maverick/maverick.h"
#include "sim/arm/maverick/views.h"

using namespace maverick;

namespace {

// The Maverick CDP uses the low two bits of the CDP opcode (bits 21-20).
inline uint32_t opc1(uint32_t instruction) { return field::cdp_opc1(instruction) & 3; }

// Truncation toward zero; NaN and values outside the int32 range give
// 0x80000000.
uint32_t float_to_int32(double value)
{
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return 0x80000000u;
    return static_cast<uint32_t>(static_cast<int32_t>(value));
}

template <typename Float>
Float absolute(Float value)
{
    // -0 and NaN are not below zero and stay as they are.
    return value < 0 ? -value : value;
}

// Shift by the signed 7-bit immediate (opc2 << 4 | CRm), -64 to 63:
// negative counts shift arithmetically right.
int32_t shift_immediate(uint32_t instruction)
{
    uint32_t field = (opc2(instruction) << 4) | crm(instruction);
    return (field & 0x40) ? static_cast<int32_t>(field) - 128 : static_cast<int32_t>(field);
}

uint32_t shift_word(uint32_t value, int32_t count)
{
    if (count >= 0)
        return value << (count & 31);
    return static_cast<uint32_t>(as_signed(value) >> (-count & 31));
}

uint64_t shift_doubleword(uint64_t value, int32_t count)
{
    if (count >= 0)
        return value << (count & 63);
    return static_cast<uint64_t>(as_signed(value) >> (-count & 63));
}

}  // namespace

uint32_t DSPCDP4(cpu_state *, uint32_t, uint32_t instruction)
{
    const uint32_t d = crd(instruction), n = crn(instruction), m = crm(instruction);
    switch (opc1(instruction) << 3 | opc2(instruction)) {
    case 000: reg(d).words[0] = reg(n).words[0]; break;  // cfcpys
    case 001: reg(d) = reg(n); break;  // cfcpyd
    case 002: set_single(d, static_cast<float>(get_double(n))); break;  // cfcvtds
    case 003: set_double(d, static_cast<double>(get_single(n))); break;  // cfcvtsd
    case 004: set_single(d, static_cast<float>(as_signed(get_int32(n)))); break;  // cfcvt32s
    case 005: set_double(d, static_cast<double>(as_signed(get_int32(n)))); break;  // cfcvt32d
    case 006: set_single(d, static_cast<float>(as_signed(get_int64(n)))); break;  // cfcvt64s
    case 007: set_double(d, static_cast<double>(as_signed(get_int64(n)))); break;  // cfcvt64d
    case 010: set_single(d, get_single(n) * get_single(m)); break;  // cfmuls
    case 011: set_double(d, get_double(n) * get_double(m)); break;  // cfmuld
    case 030: set_single(d, absolute(get_single(n))); break;  // cfabss
    case 031: set_double(d, absolute(get_double(n))); break;  // cfabsd
    case 032: set_single(d, -get_single(n)); break;  // cfnegs
    case 033: set_double(d, -get_double(n)); break;  // cfnegd
    case 034: set_single(d, get_single(n) + get_single(m)); break;  // cfadds
    case 035: set_double(d, get_double(n) + get_double(m)); break;  // cfaddd
    case 036: set_single(d, get_single(n) - get_single(m)); break;  // cfsubs
    case 037: set_double(d, get_double(n) - get_double(m)); break;  // cfsubd
    default: unknown_opcode("DSPCDP4", instruction);
    }
    return REPLY_DONE;
}

uint32_t DSPCDP5(cpu_state *, uint32_t, uint32_t instruction)
{
    const uint32_t d = crd(instruction), n = crn(instruction), m = crm(instruction);
    switch (opc1(instruction)) {
    case 0:  // cfsh32
        set_int32(d, shift_word(get_int32(n), shift_immediate(instruction)));
        return REPLY_DONE;
    case 2:  // cfsh64
        set_int64(d, shift_doubleword(get_int64(n), shift_immediate(instruction)));
        return REPLY_DONE;
    default: break;
    }
    switch (opc1(instruction) << 3 | opc2(instruction)) {
    case 010: set_int32(d, get_int32(n) * get_int32(m)); break;  // cfmul32
    case 011: set_int64(d, get_int64(n) * get_int64(m)); break;  // cfmul64
    case 012: set_int32(d, get_int32(d) + get_int32(n) * get_int32(m)); break;  // cfmac32
    case 013: set_int32(d, get_int32(d) - get_int32(n) * get_int32(m)); break;  // cfmsc32
    case 014:  // cfcvts32
    case 016: set_int32(d, float_to_int32(get_single(n))); break;  // cftruncs32
    case 015:  // cfcvtd32
    case 017: set_int32(d, float_to_int32(get_double(n))); break;  // cftruncd32
    case 030: {  // cfabs32
        uint32_t value = get_int32(n);
        set_int32(d, as_signed(value) < 0 ? 0u - value : value);
        break;
    }
    case 031: {  // cfabs64
        uint64_t value = get_int64(n);
        set_int64(d, as_signed(value) < 0 ? 0u - value : value);
        break;
    }
    case 032: set_int32(d, 0u - get_int32(n)); break;  // cfneg32
    case 033: set_int64(d, 0u - get_int64(n)); break;  // cfneg64
    case 034: set_int32(d, get_int32(n) + get_int32(m)); break;  // cfadd32
    case 035: set_int64(d, get_int64(n) + get_int64(m)); break;  // cfadd64
    case 036: set_int32(d, get_int32(n) - get_int32(m)); break;  // cfsub32
    case 037: set_int64(d, get_int64(n) - get_int64(m)); break;  // cfsub64
    }
    return REPLY_DONE;
}

uint32_t DSPCDP6(cpu_state *, uint32_t, uint32_t instruction)
{
    static constexpr const char *names[4] = {"cfmadd32", "cfmsub32", "cfmadda32", "cfmsuba32"};
    mv_not_implemented(names[opc1(instruction)]);
}
