// ARMv6 media instructions in the register-offset transfer space.
#ifndef SIM_ARM_MEDIA_V6_H
#define SIM_ARM_MEDIA_V6_H

#include <cstdint>

struct cpu_state;

// Values of bits 27-20 (with bit 4 set) that go to execute_media_v6.
constexpr bool is_media_v6_row(uint32_t row)
{
    switch (row) {
    case 0x61:
    case 0x62:
    case 0x63:
    case 0x65:
    case 0x66:
    case 0x67:
    case 0x68:
    case 0x6a:
    case 0x6b:
    case 0x6c:
    case 0x6e:
    case 0x6f:
    case 0x70:
    case 0x74:
    case 0x75:
    case 0x78:
    case 0x7a:
    case 0x7c: return true;
    default: return false;
    }
}

// 1 executed; 0 undefined (after a diagnostic for the groups not modelled).
uint32_t execute_media_v6(cpu_state *st, uint32_t insn);

#endif
