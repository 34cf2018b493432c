// SHA-1 and MD5: the published known answers, and messages around the block
// and padding boundaries (fed in uneven pieces) against the host's
// sha1sum/md5sum.
#include "utility/digest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/run_command.h"

using namespace armsim_test;

namespace {

template <size_t N>
std::string hex(const std::array<uint8_t, N>& bytes) {
    std::string text;
    for (uint8_t b : bytes) {
        char piece[3];
        std::snprintf(piece, sizeof piece, "%02x", b);
        text += piece;
    }
    return text;
}

// The message fed in pieces of 1, 2, 3 ... bytes (so that pieces straddle
// the 64-byte blocks).
template <typename Digest>
std::string digest_of(const std::string& message, bool in_pieces = false) {
    Digest d;
    if (!in_pieces) {
        d.update(message.data(), message.size());
    } else {
        size_t step = 1;
        for (size_t at = 0; at < message.size(); at += step++)
            d.update(message.data() + at, std::min(step, message.size() - at));
    }
    return hex(d.finish());
}

TEST(Digests, KnownAnswers) {
    struct row {
        std::string message;
        const char* sha1;
        const char* md5;
    };
    const row rows[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d", "900150983cd24fb0d6963f7d28e17f72"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "8215ef0796a20bcaaae116d3876c664a"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "50abf5706a150990a08b2c5ea40fa0e585554732", "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f", "7707d6ae4e027c70eea2a935c2296f21"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.message.substr(0, 20));
        EXPECT_EQ(digest_of<sha1_digest>(r.message), r.sha1);
        EXPECT_EQ(digest_of<md5_digest>(r.message), r.md5);
        EXPECT_EQ(digest_of<sha1_digest>(r.message, true), r.sha1);
        EXPECT_EQ(digest_of<md5_digest>(r.message, true), r.md5);
    }
}

// Lengths where the padding needs a block of its own (56..63), fills one
// exactly, or crosses into the next.
TEST(Digests, PaddingBoundariesAgreeWithTheHostTools) {
    ScratchDir dir;
    for (size_t length : {55, 56, 57, 63, 64, 65, 119, 120, 128, 200}) {
        SCOPED_TRACE(length);
        std::string message;
        for (size_t i = 0; i < length; ++i)
            message += static_cast<char>(i * 37 + 11);
        std::string path = dir.write("m", message).string();
        std::string sha1 = run_command({"sha1sum", path}).out.substr(0, 40);
        std::string md5 = run_command({"md5sum", path}).out.substr(0, 32);
        EXPECT_EQ(digest_of<sha1_digest>(message, true), sha1);
        EXPECT_EQ(digest_of<md5_digest>(message, true), md5);
    }
}

}  // namespace
