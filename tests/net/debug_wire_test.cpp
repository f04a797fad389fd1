/*
 * Checks both directions of the debugger's wire format. Requests are built by hand as
 * little-endian bytes and read back through DebugRequest, including reads that run short; strings
 * are written to a buffer and compared byte for byte.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "data/buffer.h"
#include "net/debug/wire.h"

namespace {

// Shifts fix the byte order whatever the host: 7 becomes 07 00 00 00.
std::vector<uint8_t> BytesDebugWire(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return out;
}

TEST(DebugRequestTest, ReadsNeverLeaveTheRequestAndStayFailedAfterTheFirstShortRead) {
    std::vector<uint8_t> bytes = BytesDebugWire({7, 0xFFFFFFFFu});
    bytes.push_back(1);
    DebugRequest request(bytes.data(), bytes.size());
    EXPECT_EQ(request.U32(), 7u);
    EXPECT_EQ(request.S32(), -1);
    EXPECT_TRUE(request.ok());
    // The short read also drops the odd byte, so left() is 0 afterwards.
    EXPECT_EQ(request.U32(), 0u);  // one byte left
    EXPECT_FALSE(request.ok());
    EXPECT_EQ(request.left(), 0u);
    EXPECT_EQ(request.F64(), 0.0);
}

TEST(DebugRequestTest, TextEndsAtItsFirstNulAndALengthPastTheEndFails) {
    std::vector<uint8_t> bytes = BytesDebugWire({5});
    // The explicit length keeps the NUL and "cd" in the string.
    for (char c : std::string("ab\0cd", 5)) bytes.push_back(static_cast<uint8_t>(c));
    DebugRequest request(bytes.data(), bytes.size());
    EXPECT_EQ(request.Text(), "ab");
    EXPECT_TRUE(request.ok());

    std::vector<uint8_t> unterminated = BytesDebugWire({3});
    for (char c : std::string("xyz")) unterminated.push_back(static_cast<uint8_t>(c));
    DebugRequest whole(unterminated.data(), unterminated.size());
    EXPECT_EQ(whole.Text(), "xyz");

    // The length claims far more than the four bytes behind it.
    std::vector<uint8_t> lying = BytesDebugWire({0x7FFFFFFF, 0});
    DebugRequest liar(lying.data(), lying.size());
    EXPECT_EQ(liar.Text(), "");
    EXPECT_FALSE(liar.ok());
}

TEST(DebugWireTest, TextsGoOutAsLengthPlusOneBytesAndNulWithNullAsPlaceholder) {
    Buffer_Standard buffer(0, BUFFER_GROW, 1);
    Debug_WriteString(&buffer, "abc");
    Debug_WriteString(&buffer, nullptr);
    // Each string has a 4-byte length counting its NUL: "abc" takes 4 + 4, "<null>" 4 + 7.
    ASSERT_EQ(buffer.position, 4 + 4 + 4 + 7);
    EXPECT_EQ(std::memcmp(buffer.data, "\x04\0\0\0abc\0\x07\0\0\0<null>\0", 19), 0);
}

}  // namespace
