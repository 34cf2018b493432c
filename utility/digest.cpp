// SHA-1 (FIPS 180-4) and MD5 (RFC 1321).
#include "utility/digest.h"

#include <cstring>

namespace digest_detail {

// Collects input in buffer_ and passes it to block each time 64 bytes are there, so used_ is below
// 64 between calls. Feeding 100 bytes to a fresh hasher runs one block and leaves 36 waiting. A
// zero length reads nothing.
void block_hasher::feed(const void* data, size_t length) {
    auto bytes = static_cast<const uint8_t*>(data);
    length_ += length;
    while (length != 0) {
        size_t take = sizeof buffer_ - used_ < length ? sizeof buffer_ - used_ : length;
        std::memcpy(buffer_ + used_, bytes, take);
        used_ += take;
        bytes += take;
        length -= take;
        if (used_ == sizeof buffer_) {
            block(buffer_);
            used_ = 0;
        }
    }
}

void block_hasher::pad() {
    // Taken before any padding goes in, because the feed calls below add to length_ as well.
    uint64_t bits = length_ * 8;
    const uint8_t mark = 0x80;
    feed(&mark, 1);
    const uint8_t zero = 0;
    // Stops with eight bytes free for the length. When the mark lands beyond that point the zeros
    // spill into another block: a 60-byte message reaches 61, takes three zeros to close the
    // block, then 56 more.
    while (used_ != 56)
        feed(&zero, 1);
    uint8_t tail[8];
    for (int i = 0; i < 8; ++i)
        tail[i] = static_cast<uint8_t>(bits >> (big_endian_length_ ? 56 - 8 * i : 8 * i));
    // Brings used_ from 56 to 64, so feed runs the last block and nothing stays buffered.
    feed(tail, sizeof tail);
}

}  // namespace digest_detail

namespace {

// The count must be 1 to 31, since 0 would shift by 32, which is undefined for a 32-bit value.
uint32_t rotate_left(uint32_t value, int count) { return (value << count) | (value >> (32 - count)); }

}  // namespace

void sha1_digest::block(const uint8_t* data) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t{data[4 * i]} << 24 | uint32_t{data[4 * i + 1]} << 16 | uint32_t{data[4 * i + 2]} << 8 |
               data[4 * i + 3];
    for (int i = 16; i < 80; ++i)
        w[i] = rotate_left(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5a827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ed9eba1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8f1bbcdc;
        } else {
            f = b ^ c ^ d;
            k = 0xca62c1d6;
        }
        uint32_t t = rotate_left(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotate_left(b, 30);
        b = a;
        a = t;
    }
    // The sums carry the state into the next block, so blocks must arrive in message order.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
}

// Padding goes through block and changes state_, so the digest is read only afterwards and a
// second call would not repeat it.
std::array<uint8_t, 20> sha1_digest::finish() {
    pad();
    std::array<uint8_t, 20> out;
    // Writes each word high byte first: byte 5 is state_[1] >> 16.
    for (int i = 0; i < 20; ++i)
        out[i] = static_cast<uint8_t>(state_[i / 4] >> (24 - 8 * (i % 4)));
    return out;
}

namespace {

// Per-round shift counts, and the additive constants (the integer part of
// 2^32 * |sin(i + 1)|).
constexpr int md5_shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
constexpr uint32_t md5_constants[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

}  // namespace

void md5_digest::block(const uint8_t* data) {
    uint32_t m[16];
    // Reads words low byte first, unlike SHA-1: bytes 1, 0, 0, 0 give 1.
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t{data[4 * i]} | uint32_t{data[4 * i + 1]} << 8 | uint32_t{data[4 * i + 2]} << 16 |
               uint32_t{data[4 * i + 3]} << 24;
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        switch (i / 16) {
        case 0:
            f = (b & c) | (~b & d);
            g = i;
            break;
        case 1:
            f = (d & b) | (~d & c);
            // Each round visits all 16 words in its own order; here step 17 takes word 86 % 16 =
            // 6.
            g = (5 * i + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
            break;
        }
        uint32_t t = d;
        d = c;
        c = b;
        b = b + rotate_left(a + f + md5_constants[i] + m[g], md5_shifts[i / 16][i % 4]);
        a = t;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

std::array<uint8_t, 16> md5_digest::finish() {
    pad();
    std::array<uint8_t, 16> out;
    for (int i = 0; i < 16; ++i)
        out[i] = static_cast<uint8_t>(state_[i / 4] >> (8 * (i % 4)));
    return out;
}
