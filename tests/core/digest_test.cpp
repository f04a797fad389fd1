// Base64, MD5 and SHA-1 against the test vectors of RFC 4648, RFC 1321 and
// RFC 3174.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/streams/digest.h"

namespace {

// Returns the MD5 of a message as lower-case hex. A piece of 0 hashes it in one call, any other
// value in calls of at most that many bytes.
std::string md5_hex(const std::string& message, size_t piece = 0)
{
    MD5Context context;
    MD5_Init(&context);
    if (piece == 0) {
        MD5_Update(&context, message.data(), message.size());
    } else {
        // The last piece is cut to what remains: 26 letters in pieces of 7 go in as 7, 7, 7 and 5.
        // An empty message makes no update call at all.
        for (size_t at = 0; at < message.size(); at += piece)
            MD5_Update(&context, message.data() + at, std::min(piece, message.size() - at));
    }
    MD5_Final(&context);
    char text[33];
    // Each call writes two digits and a terminator that the next one overwrites, so 16 bytes need
    // 32 characters and one last terminator.
    for (int i = 0; i < 16; ++i) std::snprintf(text + i * 2, 3, "%02x", context.digest[i]);
    return text;
}

// Prints the five state words as numbers, which makes the text independent of the machine's byte
// order. It is the digest only once SHA1_Result has padded the message.
std::string sha1_hex(SHA1Context& context)
{
    char text[41];
    for (int i = 0; i < 5; ++i) std::snprintf(text + i * 8, 9, "%08x", context.state[i]);
    return text;
}

std::string sha1_of(const std::string& message, int repeat = 1)
{
    SHA1Context context;
    SHA1_Reset(&context);
    // Every repeat is an input call of its own, so the million letters below arrive one byte at a
    // time and the context must carry partly filled blocks between calls.
    for (int i = 0; i < repeat; ++i) SHA1_Input(&context, message.data(), message.size());
    EXPECT_TRUE(SHA1_Result(&context));
    return sha1_hex(context);
}

TEST(Digest, MD5MatchesRfc1321)
{
    struct Case {
        const char* message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(md5_hex(c.message), c.digest) << c.message;
        // 7 does not divide the 64-byte block: in the 80-digit message the tenth piece puts one
        // byte in the first block and six in the second.
        EXPECT_EQ(md5_hex(c.message, 7), c.digest) << c.message << " in pieces";
    }
}

TEST(Digest, SHA1MatchesRfc3174)
{
    EXPECT_EQ(sha1_of("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // 56 bytes leave no room in the block for the padding byte and the 8-byte length, so the
    // padding runs into a second block.
    EXPECT_EQ(sha1_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(sha1_of("a", 1000000), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    // 640 bytes are exactly ten blocks, so the padding takes a block of its own.
    EXPECT_EQ(sha1_of("0123456701234567012345670123456701234567012345670123456701234567", 10),
              "dea356a2cddd90c7a7ecedc5ebb563934f460452");
    EXPECT_EQ(sha1_of(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Digest, SHA1PadsOnceAndRefusesLateInput)
{
    SHA1Context context;
    SHA1_Reset(&context);
    SHA1_Input(&context, "abc", 3);
    ASSERT_TRUE(SHA1_Result(&context));
    ASSERT_TRUE(SHA1_Result(&context));  // no second padding
    EXPECT_EQ(sha1_hex(context), "a9993e364706816aba3e25717850c26c9cd0d89d");
    SHA1_Input(&context, "d", 0);  // empty input does nothing
    EXPECT_EQ(context.corrupted, 0);
    SHA1_Input(&context, "d", 1);
    EXPECT_EQ(context.corrupted, 1);
    EXPECT_FALSE(SHA1_Result(&context));

    SHA1_Reset(&context);
    // The bit count is set by hand to 2^64 - 8, as no test could feed that much. One more byte
    // brings it to 2^64, which the two words cannot hold.
    context.lengthLow = 0xFFFFFFF8;
    context.lengthHigh = 0xFFFFFFFF;
    SHA1_Input(&context, "ab", 2);  // beyond 2^64 - 1 bits
    EXPECT_EQ(context.corrupted, 1);
}

TEST(Digest, Base64MatchesRfc4648)
{
    struct Case {
        const char* bytes;
        const char* text;
    };
    // The lengths cover each remainder by 3, and with it two, one and no padding characters.
    const Case cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const Case& c : cases) {
        const size_t n = std::strlen(c.bytes);
        char text[16];
        // The filler shows that the encoder writes its own terminator, since otherwise the
        // comparison would run on into "#".
        std::memset(text, '#', sizeof text);
        Base64_Encode(reinterpret_cast<const uint8_t*>(c.bytes), n, text);
        EXPECT_STREQ(text, c.text);

        uint8_t out[16];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(Base64_Decode(c.text, out, sizeof out, true), n) << c.text;
        EXPECT_EQ(std::memcmp(out, c.bytes, n + 1), 0) << c.text;  // bytes and the terminator
    }
    // In groups of six bits these bytes are 62, 63, 62, 63, the two characters of the alphabet
    // that are neither letters nor digits.
    const uint8_t high[3] = {0xFB, 0xFF, 0xBF};
    char text[5];
    Base64_Encode(high, 3, text);
    EXPECT_STREQ(text, "+/+/");
}

TEST(Digest, Base64DecodeStopsAndBounds)
{
    uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    // Two characters carry 12 bits: one whole byte, and four bits that are dropped.
    EXPECT_EQ(Base64_Decode("Zm", out, sizeof out, false), 1u);  // two characters, no padding
    EXPECT_EQ(out[0], 'f');
    EXPECT_EQ(out[1], 0xEE);  // no terminator asked

    EXPECT_EQ(Base64_Decode("Zm9v!Zm9v", out, sizeof out, true), 3u);  // stops at "!"
    EXPECT_EQ(std::memcmp(out, "foo", 4), 0);

    // One character has only six bits, not enough for a byte, so just the terminator is written.
    EXPECT_EQ(Base64_Decode("Z", out, sizeof out, true), 0u);
    EXPECT_EQ(out[0], 0);

    // At most size - 1 bytes; the terminator still fits.
    uint8_t small[3];
    EXPECT_EQ(Base64_Decode("Zm9vYmFy", small, sizeof small, true), 2u);
    EXPECT_EQ(std::memcmp(small, "fo", 3), 0);
    EXPECT_EQ(Base64_Decode("Zm9v", small, 0, true), 0u);
}

}  // namespace
