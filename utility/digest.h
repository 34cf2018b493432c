// Message digests, fed in pieces of any size: SHA-1 and MD5 (the hashes a
// linker's build-id note takes). Each answers its digest once, at finish.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace digest_detail {

// The framing both hashes share: 64-byte blocks, the last one padded with
// 0x80, zeros and the message length in bits (big-endian for SHA-1,
// little-endian for MD5).
class block_hasher {
protected:
    explicit block_hasher(bool big_endian_length) : big_endian_length_(big_endian_length) {}
    void feed(const void* data, size_t length);
    void pad();
    virtual void block(const uint8_t* data) = 0;
    ~block_hasher() = default;

private:
    bool big_endian_length_;
    uint8_t buffer_[64] = {};
    size_t used_ = 0;
    uint64_t length_ = 0;
};

}  // namespace digest_detail

class sha1_digest final : digest_detail::block_hasher {
public:
    sha1_digest() : block_hasher(true) {}
    void update(const void* data, size_t length) { feed(data, length); }
    std::array<uint8_t, 20> finish();

private:
    void block(const uint8_t* data) override;
    uint32_t state_[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
};

class md5_digest final : digest_detail::block_hasher {
public:
    md5_digest() : block_hasher(false) {}
    void update(const void* data, size_t length) { feed(data, length); }
    std::array<uint8_t, 16> finish();

private:
    void block(const uint8_t* data) override;
    uint32_t state_[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
};
