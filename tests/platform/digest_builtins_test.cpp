// base64_* and the md5_* / sha1_* built-ins: standard digests in lower-case
// hex of a text's bytes or UTF-16 units or of a file (save area first), and
// a decoder that stops at padding or a foreign character.
#include <filesystem>
#include <fstream>
#include <string>

#include "platform_test_support.h"

namespace platform_test {
namespace {

class DigestBuiltins : public PlatformTest {
protected:
    std::string Call1(const char* name, const std::string& text)
    {
        Value argument(text.c_str());
        return CallText(name, {&argument});
    }
};

TEST_F(DigestBuiltins, TextDigestsOfBytesAndOfUnits)
{
    struct Case {
        const char* name;
        const char* text;
        const char* digest;
    } cases[] = {
        {"md5_string_utf8", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"md5_string_utf8", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"sha1_string_utf8", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"sha1_string_utf8", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"md5_string_unicode", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"sha1_string_unicode", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        // 61 00 62 00 63 00
        {"md5_string_unicode", "abc", "ce1473cf80c6b3fda8e3dfc006adc315"},
        {"sha1_string_unicode", "abc", "9f04f41a848514162050e3d68c1a7abb441dc2b5"},
        // Two- and three-byte characters become one unit each: E9 00 AC 20.
        {"md5_string_unicode", "\xC3\xA9\xE2\x82\xAC", "f5f1ec1f282573bf79778b3f0eca7402"},
        {"sha1_string_unicode", "\xC3\xA9\xE2\x82\xAC", "3ba5ad8ee581a1c1f1d71988ffaf1a4affb55c22"},
        {"md5_string_utf8", "\xC3\xA9\xE2\x82\xAC", "d75285edbed0b771f00bbaefc623c709"},
        // A character outside the basic plane is a pair of units: 61 00 3D D8 00 DE.
        {"md5_string_unicode", "a\xF0\x9F\x98\x80", "c761c1dc158242c747fcc9fb18556334"},
    };
    for (const Case& c : cases) EXPECT_EQ(Call1(c.name, c.text), c.digest) << c.name << " of \"" << c.text << "\"";
}

TEST_F(DigestBuiltins, FileDigestsPreferTheSaveAreaThenTheGameFolder)
{
    ASSERT_TRUE(LoadSave_WriteSaveFile("both.txt", "save copy", 9));
    WriteFile(game / "both.txt", "game copy");
    WriteFile(game / "game_only.txt", "game copy");
    std::string big;
    for (int i = 0; i < 20; ++i)
        for (int b = 0; b < 256; ++b) big.push_back(char(b));
    ASSERT_TRUE(LoadSave_WriteSaveFile("big.bin", big.data(), big.size()));  // several pieces

    EXPECT_EQ(Call1("md5_file", "both.txt"), "0a3da00edef4b5059db16c1b0799bbfb");
    EXPECT_EQ(Call1("sha1_file", "game_only.txt"), "b7466c7f6c6215c3ac3436254a30af77f318cc10");
    EXPECT_EQ(Call1("md5_file", "big.bin"), "cdf42aa40dd5d52b504e8a068136b905");
    EXPECT_EQ(Call1("md5_file", "missing.txt"), "");
    EXPECT_EQ(Call1("sha1_file", "missing.txt"), "");
    EXPECT_TRUE(Reports().empty());
}

// A file past what a buffer counts is digested whole wherever it lies: one
// in the game's folder was read whole first, refused past 2 GiB, and
// answered "" as for a file that is nowhere.
TEST_F(DigestBuiltins, AFilePastTwoGibibytesInTheGameFolderIsDigestedWhole)
{
    { std::ofstream(game / "huge.bin", std::ios::binary); }
    fs::resize_file(game / "huge.bin", uintmax_t(1) << 31);  // sparse: zeros
    EXPECT_EQ(Call1("md5_file", "huge.bin"), "a981130cf2b7e09f4686dc273cf7187e");
    fs::remove(game / "huge.bin");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DigestBuiltins, Base64DecodingStopsAtPaddingOrAForeignCharacter)
{
    struct Case {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"YWJjZGVm", "abcdef"}, {"YWJj=ZGVm", "abc"}, {"YWJj!ZGVm", "abc"},
        {"YWI=", "ab"},         {"YQ==", "a"},        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Call1("base64_decode", c.text), c.decoded) << c.text;
    EXPECT_EQ(Call1("base64_encode", "abcdef"), "YWJjZGVm");
    EXPECT_EQ(Call1("base64_encode", "ab"), "YWI=");
}

TEST_F(DigestBuiltins, EncodeThenDecodeGivesBackEveryTextOfBytesOneTo255)
{
    std::string all;
    for (int b = 1; b <= 255; ++b) all.push_back(char(b));
    // Every length, so every padding form, and every byte value.
    for (size_t length = 0; length <= all.size(); ++length) {
        const std::string text = all.substr(all.size() - length);
        ASSERT_EQ(Call1("base64_decode", Call1("base64_encode", text)), text) << length;
    }
}

}  // namespace
}  // namespace platform_test
