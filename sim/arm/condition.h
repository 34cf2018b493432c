// ARM condition codes: one 16-bit mask per condition, indexed by the
// flags packed as N Z C V (bit 3 to bit 0), so a test is a shift and a mask.
#ifndef SIM_ARM_CONDITION_H
#define SIM_ARM_CONDITION_H

#include <array>
#include <cstdint>

namespace arm_condition {

constexpr bool passes(unsigned cond, unsigned nzcv)
{
    const bool n = nzcv & 8, z = nzcv & 4, c = nzcv & 2, v = nzcv & 1;
    switch (cond) {
    case 0: return z;
    case 1: return !z;
    case 2: return c;
    case 3: return !c;
    case 4: return n;
    case 5: return !n;
    case 6: return v;
    case 7: return !v;
    case 8: return c && !z;
    case 9: return !c || z;
    case 10: return n == v;
    case 11: return n != v;
    case 12: return !z && n == v;
    case 13: return z || n != v;
    case 14: return true;
    default: return false;  // 15 is the unconditional space, decided elsewhere
    }
}

constexpr std::array<uint16_t, 16> make_masks()
{
    std::array<uint16_t, 16> masks{};
    for (unsigned cond = 0; cond < 16; cond++)
        for (unsigned flags = 0; flags < 16; flags++)
            if (passes(cond, flags))
                masks[cond] = static_cast<uint16_t>(masks[cond] | (1u << flags));
    return masks;
}

inline constexpr std::array<uint16_t, 16> masks = make_masks();

// The flags are the 0/1 bytes of cpu_state, packed by flags_nzcv.
template <class State>
inline __attribute__((always_inline)) bool test(const State *st, uint32_t cond)
{
    return (masks[cond & 15] >> flags_nzcv(st)) & 1;
}

// The same for a condition known when compiling (0-14): those of one flag
// read that flag's byte alone, HI and LS compare two.
template <uint32_t Cond, class State>
inline __attribute__((always_inline)) bool test_fixed(const State *st)
{
    static_assert(Cond < 15);
    if constexpr (Cond < 8) {
        uint32_t flag;
        if constexpr (Cond < 2)
            flag = st->flag_z;
        else if constexpr (Cond < 4)
            flag = st->flag_c;
        else if constexpr (Cond < 6)
            flag = st->flag_n;
        else
            flag = st->flag_v;
        return Cond % 2 == 0 ? flag != 0 : flag == 0;
    } else if constexpr (Cond == 8) {
        return st->flag_c > st->flag_z;
    } else if constexpr (Cond == 9) {
        return st->flag_c <= st->flag_z;
    } else if constexpr (Cond == 10) {
        return st->flag_n == st->flag_v;
    } else if constexpr (Cond == 11) {
        return st->flag_n != st->flag_v;
    } else {
        return (masks[Cond] >> flags_nzcv(st)) & 1;
    }
}

}  // namespace arm_condition

#endif
