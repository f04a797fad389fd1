// The usage report's text, packing, validation digits and address.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../support/line_console.h"
#include "percent_decode.h"
#include "core/streams/digest.h"
#include "core/streams/zlib_library.h"
#include "platform/services/usage_report.h"

namespace {

// One fixed set of facts, shared by the text and address tests, with values picked so that the
// format of each member shows. The text test spells out the result by hand; the address test only
// undoes the packing and compares with the text built from the same facts.
UsageReportFacts SampleFacts()
{
    UsageReportFacts f;
    f.machine_id = "abc";
    f.header_identifier[0] = 0x04030201;
    f.tail_identifier[3] = 0xFF000000;
    f.game_name = "My \"Game\"";
    f.major = 2;
    f.minor = 3;
    f.release = 4;
    f.build = 5;
    f.os_type = 6.0;
    f.os_version = 6 * 65536 + 1;
    f.language = "en";
    f.region = "GB";
    // This piece goes into the text as it stands, so it brings its own trailing comma.
    f.system_text = "\"cpu\" : \"x\",\"cpuN\" : \"4\",";
    f.width = 1280;
    f.height = 720;
    f.dpi_x = 96.0;
    f.dpi_y = 120.5;
    f.capture_devices = 0;
    f.audio_device = "unknown";
    f.pads = {{true, 11, 4}, {}, {}, {}};
    return f;
}

std::string Inflate(const std::vector<uint8_t>& packed)
{
    std::string out(4096, '\0');
    uLongf size = out.size();
    // A failure answers "!", which no report text can equal since those begin with a brace. A text
    // over 4096 bytes fails too.
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, packed.data(), uLong(packed.size())) != Z_OK) return "!";
    out.resize(size);
    return out;
}

}  // namespace

TEST(UsageReport, TextHasEveryMemberInOrderAndFormat)
{
    // The machine id appears as its MD5, here that of "abc". Identifier words are written low byte
    // first: 0x04030201 gives 01020304, and 0xFF000000 in the last word puts ff at the very end.
    // The version 6 * 65536 + 1 becomes 0x00060001.
    EXPECT_EQ(UsageReport_BuildText(SampleFacts()),
              "{\"mID\" : \"900150983cd24fb0d6963f7d28e17f72\", "
              "\"mUS\" : \"01020304000000000000000000000000\", "
              "\"mZK\" : \"000000000000000000000000000000ff\", "
              "\"gN\" : \"My \"Game\"\", \"gV\" : \"2.3.4.5\", \"osT\" : \"6\", \"osV\" : \"0x00060001\", "
              "\"osL\" : \"en\", \"osR\" : \"GB\", \"cpu\" : \"x\",\"cpuN\" : \"4\","
              "\"win\" : \"1280,720\", \"dpi\" : \"96.00,120.50\", \"micN\" : \"0\", \"aud\" : \"unknown\", "
              "\"gpad\" : \"4,0x00000010,(11,4),\" }");
}

TEST(UsageReport, OsVersionFormsAndGamepadMasks)
{
    UsageReportFacts f = SampleFacts();
    // A whole number is written as 32 bits in hex, so -1 gives all ones; a fraction falls back to
    // six decimals.
    f.os_version = -1.0;
    EXPECT_NE(UsageReport_BuildText(f).find("\"osV\" : \"0xffffffff\", "), std::string::npos);
    f.os_version = 6.5;
    EXPECT_NE(UsageReport_BuildText(f).find("\"osV\" : \"6.500000\", "), std::string::npos);

    struct Case {
        std::vector<UsageReportPad> pads;
        const char* value;
    };
    // The leading number counts all slots, absent pads included. A connected pad sets bit (count -
    // index): of three slots, 0 and 2 set bits 3 and 1, 8 + 2 = 0x0a. Absent pads add no pair, so
    // (9,9) is missing.
    const Case cases[] = {
        {{}, "0,0x00000000,"},
        {{{true, 11, 4}, {}, {}, {}}, "4,0x00000010,(11,4),"},
        {{{}, {}, {}, {true, 2, 3}}, "4,0x00000002,(2,3),"},
        {{{true, 1, 2}, {false, 9, 9}, {true, 3, 4}}, "3,0x0000000a,(1,2),(3,4),"},
    };
    for (const Case& c : cases) EXPECT_EQ(UsageReport_GamepadValue(c.pads), c.value);
}

TEST(UsageReport, ValidationDigitsFollowTheWrittenRule)
{
    // Salt: the draw as two digits; check: low byte of the CRC-32 of the
    // Base64 text followed by the salt.
    const std::string b64 = "eJzLSM3JyQcABiwCFQ==";
    const std::string checked = b64 + "2a";
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(checked.data()), uInt(checked.size()));
    char expect[5];
    // Five bytes hold the four digits and the terminator. The %02x keeps a leading zero, without
    // which a low check byte would shorten the result.
    std::snprintf(expect, sizeof expect, "2a%02x", unsigned(crc & 0xFF));
    EXPECT_EQ(UsageReport_ValidationDigits(b64, 42), expect);
    EXPECT_EQ(UsageReport_ValidationDigits(b64, 0).substr(0, 2), "00");
    EXPECT_EQ(UsageReport_ValidationDigits(b64, 255).size(), 4u);
}

// zlib is opened by the first report packed: without it nothing is packed,
// the console naming the library, and the validation digits still answer.
TEST(UsageReport, WithoutZlibNothingIsPackedAndTheConsoleSaysWhy)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing opened zlib through the loader
    LineConsole lines;
    tagIConsole* const saved = ErrorConsole;
    // This is set before the death test so that the child, which runs the test again from its
    // start, reports into its own copy of lines.
    ErrorConsole = &lines;
    // The exit code names the step that failed: 2 if something was packed, 3 if the console
    // message is missing or different, 4 if the digits do not begin with the salt. The changed
    // library name stays in the child process.
    EXPECT_EXIT(
        {
            ZlibLibrary_SetName("libz-absent.so.1");
            if (!UsageReport_Compress("{\"a\" : \"b\"}").empty()) std::exit(2);
            if (lines.lines.empty() || lines.lines[0].rfind("Usage report: cannot load libz-absent.so.1 (", 0) != 0)
                std::exit(3);
            std::exit(UsageReport_ValidationDigits("eJzLSM3JyQcABiwCFQ==", 42).rfind("2a", 0) == 0 ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
    // The console is a local, so the global must not go on pointing at it after the test.
    ErrorConsole = saved;
}

TEST(UsageReport, AddressCarriesTheDeflatedTextAsEscapedBase64)
{
    const UsageReportFacts f = SampleFacts();
    const std::string address = UsageReport_Address("http://127.0.0.1:5", f, 7);
    const std::string prefix = "http://127.0.0.1:5/pingback?data=";
    ASSERT_EQ(address.rfind(prefix, 0), 0u);
    const size_t v = address.find("&validate=");
    ASSERT_NE(v, std::string::npos);
    const std::string escaped = address.substr(prefix.size(), v - prefix.size());
    // Base64 uses these three characters, and each has a meaning of its own in an address, so they
    // must arrive percent-encoded.
    EXPECT_EQ(escaped.find_first_of("+/="), std::string::npos);
    const std::string b64 = PercentDecode(escaped);
    // "&validate=" is 10 characters long, and the digits run from there to the end. They are
    // computed over the plain Base64 text, not its escaped form.
    EXPECT_EQ(address.substr(v + 10), UsageReport_ValidationDigits(b64, 7));
    std::vector<uint8_t> packed(b64.size());
    packed.resize(Base64_Decode(b64.c_str(), packed.data(), packed.size() + 1, false));
    EXPECT_EQ(Inflate(packed), UsageReport_BuildText(f));
    // Level 9 zlib header.
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(packed[0], 0x78);
    EXPECT_EQ(packed[1], 0xDA);
}
