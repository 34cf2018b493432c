/* The second compilation unit of the line-lookup program. */
#include "lines_util.h"

unsigned checksum_of(const unsigned *values, unsigned count)
{
    unsigned total = 0;
    for (unsigned i = 0; i < count; i++) {
        total = mix(total, values[i]);
        total = clamp_to(total, 0x7fffffffu);
    }
    return total;
}
