/* Checksums over a buffer: table-driven CRC-32, Adler-32 and a
   word-at-a-time FNV hash; the buffer changes a little between rounds. */
#include "bench.h"

/* Fills a 32 KB buffer with pseudo-random bytes, then in each round takes three checksums of it
   and folds them into one running hash. The CRC table is shared and has to be built before the
   first CRC. A round ends by changing one byte at a place chosen by the CRC, so the next round
   reads different data. */
enum { BUFFER_BYTES = 32 * 1024 };

static uint32_t crc_table[256];

static void make_crc_table(void)
{
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        crc_table[n] = c;
    }
}

static uint32_t crc32(const uint8_t *p, uint32_t length)
{
    uint32_t c = 0xffffffffu;
    for (uint32_t i = 0; i < length; i++)
        c = crc_table[(c ^ p[i]) & 0xff] ^ (c >> 8);
    return ~c;
}

static uint32_t adler32(const uint8_t *p, uint32_t length)
{
    uint32_t a = 1, b = 0;
    while (length > 0) {
        /* 5552 bytes is the longest run for which b, starting below 65521 and fed bytes of 255,
           still fits in 32 bits, so both remainders can wait for the end of the block. */
        uint32_t block = length < 5552 ? length : 5552;
        length -= block;
        while (block--) {
            a += *p++;
            b += a;
        }
        a %= 65521u;
        b %= 65521u;
    }
    return b << 16 | a;
}

static uint32_t word_hash(const uint8_t *p, uint32_t length)
{
    uint32_t h = BENCH_HASH_START;
    for (uint32_t i = 0; i + 4 <= length; i += 4)
        h = (h ^ ((uint32_t)p[i] | (uint32_t)p[i + 1] << 8 | (uint32_t)p[i + 2] << 16 | (uint32_t)p[i + 3] << 24)) *
            0x01000193u;
    return h;
}

uint32_t kernel_checksum(uint32_t scale, void *work)
{
    uint8_t *buffer = work;
    uint32_t seed = 0x9e3779b9u;
    make_crc_table();
    for (uint32_t i = 0; i < BUFFER_BYTES; i++)
        buffer[i] = (uint8_t)bench_random(&seed);

    uint32_t sum = BENCH_HASH_START;
    for (uint32_t round = 0; round < scale; round++) {
        uint32_t c = crc32(buffer, BUFFER_BYTES);
        uint32_t a = adler32(buffer, BUFFER_BYTES);
        uint32_t w = word_hash(buffer, BUFFER_BYTES);
        sum = bench_mix(bench_mix(bench_mix(sum, c), a), w);
        /* The or with 1 keeps the mask non-zero, so the chosen byte does change. */
        buffer[c % BUFFER_BYTES] ^= (uint8_t)(a | 1);
    }
    return sum;
}
