/* A program for the source-line lookups: two compilation units, helpers
   inlined from a header in another directory (at -O2), a static function
   inlined into a loop, and a function that calls into the other unit. */
#include "lines_util.h"

unsigned results[8];
unsigned checksum_of(const unsigned *values, unsigned count);

static unsigned step(unsigned x)
{
    unsigned y = mix(x, 7);
    return clamp_to(y, 100000u) + (x & 3);
}

unsigned accumulate(unsigned n)
{
    unsigned sum = 0;
    for (unsigned i = 0; i < n; i++)
        sum += step(i);
    return sum;
}

int main(void)
{
    for (unsigned i = 0; i < 8; i++)
        results[i] = accumulate(i + 3);
    return (int)(checksum_of(results, 8) & 0x7f);
}
