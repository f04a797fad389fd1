/*
 * Builds a JSON text of facts about the machine and the game and sends it in the query of one HTTP
 * GET. The data passes through stages: gathering the facts, formatting them, deflating the text,
 * Base64, URL encoding and four validation digits. UsageReport runs the whole chain; the stages
 * before the request return values, so each can be called alone with made-up facts. Without a
 * configured endpoint nothing is gathered or sent.
 */
#include "platform/services/usage_report.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "audio/buffer_sound.h"
#include "audio/voice.h"
#include "core/streams/digest.h"
#include "core/streams/zlib_library.h"
#include "core/system/console.h"
#include "core/memory/memory.h"
#include "core/maths/random.h"
#include "core/text/text_utils.h"
#include "data/crc32.h"
#include "gfx/device/graphics_device.h"
#include "input/gamepad.h"
#include "net/http_client.h"
#include "os/system/system_info.h"
#include "platform/services/machine_info.h"
#include "runner/base/command_line.h"
#include "runner/datafile/game_header.h"

namespace {

// Measures with a first snprintf, then prints into a string of that size; the terminator lands on
// the string's own. Arguments pass through C varargs, so a std::string must be given as c_str().
std::string Format(const char* format, auto... args)
{
    int n = std::snprintf(nullptr, 0, format, args...);
    std::string out(size_t(n), '\0');
    std::snprintf(out.data(), size_t(n) + 1, format, args...);
    return out;
}

std::string Hex(const uint8_t* bytes, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) out += Format("%02x", bytes[i]);
    return out;
}

// Words as stored in the file: little-endian bytes.
std::string HexWords(const uint32_t (&words)[4])
{
    // The lowest byte comes first whatever the host's byte order: the word 0x04030201 prints as
    // "01020304".
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = uint8_t(words[i / 4] >> (8 * (i % 4)));
    return Hex(bytes, 16);
}

}  // namespace

std::string UsageReport_GamepadValue(const std::vector<UsageReportPad>& pads)
{
    uint32_t mask = 0;
    std::string list;
    for (const UsageReportPad& p : pads) {
        // The shift follows each pad, so the last pad ends at bit 1, earlier ones sit higher and
        // bit 0 stays clear. Two pads with only the first connected give 2, then 4, printed as
        // "2,0x00000004," and that pad's pair.
        mask = (mask | (p.connected ? 1u : 0u)) << 1;
        if (p.connected) list += Format("(%d,%d),", p.buttons, p.axes);
    }
    return Format("%d,0x%08x,%s", int(pads.size()), mask, list.c_str());
}

std::string UsageReport_BuildText(const UsageReportFacts& f)
{
    // Only the MD5 digest of the machine identifier enters the text.
    MD5Context md5;
    MD5_Init(&md5);
    MD5_Update(&md5, f.machine_id.data(), f.machine_id.size());
    MD5_Final(&md5);

    std::string t = "{";
    t += Format("\"mID\" : \"%s\", ", Hex(md5.digest, 16).c_str());
    t += Format("\"mUS\" : \"%s\", ", HexWords(f.header_identifier).c_str());
    t += Format("\"mZK\" : \"%s\", ", HexWords(f.tail_identifier).c_str());
    t += Format("\"gN\" : \"%s\", ", f.game_name.c_str());
    t += Format("\"gV\" : \"%d.%d.%d.%d\", ", int(f.major), int(f.minor), int(f.release), int(f.build));
    t += Format("\"osT\" : \"%d\", ", int(f.os_type));
    // A whole number prints as hex, so 393224 shows as 0x00060008 and the unknown version -1 as
    // 0xffffffff.
    if (f.os_version == std::floor(f.os_version))
        t += Format("\"osV\" : \"0x%08x\", ", uint32_t(int64_t(f.os_version)));
    else
        t += Format("\"osV\" : \"%f\", ", f.os_version);
    t += Format("\"osL\" : \"%s\", ", f.language.c_str());
    t += Format("\"osR\" : \"%s\", ", f.region.c_str());
    // Inserted as it is, so it must be empty or end with a comma, as Win32_GetSystemInfoText
    // leaves it.
    t += f.system_text;
    t += Format("\"win\" : \"%d,%d\", ", f.width, f.height);
    t += Format("\"dpi\" : \"%.2f,%.2f\", ", double(float(f.dpi_x)), double(float(f.dpi_y)));
    t += Format("\"micN\" : \"%d\", ", f.capture_devices);
    t += Format("\"aud\" : \"%s\", ", f.audio_device.c_str());
    // The last member carries no comma, which keeps the closing brace valid.
    t += Format("\"gpad\" : \"%s\" ", UsageReport_GamepadValue(f.pads).c_str());
    t += "}";
    return t;
}

std::vector<uint8_t> UsageReport_Compress(const std::string& text)
{
    std::string why;
    // zlib is loaded at run time; without it the reason is logged and the result is empty.
    const ZlibLibrary* zlib = ZlibLibrary_Load(&why);
    if (zlib == nullptr) {
        ErrorConsole->Output("Usage report: %s\n", why.c_str());
        return {};
    }
    std::vector<uint8_t> out(text.size() * 2 + 4);
    z_stream z {};
    // The version and structure size let zlib refuse a library that does not match the header.
    if (zlib->deflate_init(&z, 9, ZLIB_VERSION, int(sizeof(z_stream))) != Z_OK) return {};
    // The cast only satisfies zlib's type; deflate does not write to its input.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int result = zlib->deflate_run(&z, Z_FINISH);
    // All input goes through in a single call, so anything but Z_STREAM_END means the output is
    // incomplete, and an empty result is returned instead.
    out.resize(result == Z_STREAM_END ? z.total_out : 0);
    zlib->deflate_end(&z);
    return out;
}

// Returns four hex digits: the low byte of the draw, then the low byte of a CRC-32 over the Base64
// text with those first two digits appended. A draw of 0x2a begins with "2a".
std::string UsageReport_ValidationDigits(const std::string& base64, uint32_t draw)
{
    const std::string salt = Format("%02x", draw & 0xFFu);
    const std::string checked = base64 + salt;
    const uint32_t crc = ~CRC32_Calc(checked.data(), checked.size());  // the standard CRC-32
    return salt + Format("%02x", unsigned(crc & 0xFFu));
}

std::string UsageReport_Address(const std::string& endpoint, const UsageReportFacts& facts, uint32_t draw)
{
    const std::vector<uint8_t> packed = UsageReport_Compress(UsageReport_BuildText(facts));
    // Four characters for every three bytes, rounded up, plus one for a terminator that is cut off
    // afterwards: 10 bytes need 17, leaving 16.
    std::string base64(4 * ((packed.size() + 2) / 3) + 1, '\0');
    Base64_Encode(packed.data(), packed.size(), base64.data());
    base64.resize(base64.size() - 1);
    std::string address = endpoint + "/pingback?data=";
    if (char* encoded = Url_Encode(base64.c_str())) {
        // The encoded copy belongs to this function and returns to the memory manager.
        address += encoded;
        MM_FREE(encoded);
    }
    // The digits cover the Base64 text before URL encoding.
    address += "&validate=" + UsageReport_ValidationDigits(base64, draw);
    return address;
}

UsageReportFacts UsageReport_GatherFacts()
{
    UsageReportFacts f;
    char* id = nullptr;
    Win32_GetMachineGuid(&id);
    f.machine_id = id != nullptr ? id : "NOT SUPPORTED";
    // The identifier and the region are memory-manager texts, whereas the system text below is
    // from the C heap; the release calls must not be swapped.
    MM_FREE(id);
    const HeaderSettings& h = Header_Settings();
    for (int i = 0; i < 4; ++i) {
        f.header_identifier[i] = h.usage_identifier[i];
        f.tail_identifier[i] = h.tail_identifier[i];
    }
    f.game_name = h.game_name;
    f.major = h.major;
    f.minor = h.minor;
    f.release = h.release;
    f.build = h.build;
    f.os_type = OS_GetType();
    f.os_version = Win32_GetOSVersion();
    f.language = Win32_GetLanguageCode();
    char* region = Win32_GetRegionCode();
    f.region = region != nullptr ? region : "";
    MM_FREE(region);
    char* system = Win32_GetSystemInfoText();
    if (system != nullptr) f.system_text = system;
    std::free(system);
    f.width = Display_GetBackBufferWidth();
    f.height = Display_GetBackBufferHeight();
    f.dpi_x = Win32_GetDPIX();
    f.dpi_y = Win32_GetDPIY();
    // With audio turned off the audio functions are not called and both fields keep their
    // defaults.
    if (!Runner_Settings().no_audio) {
        f.capture_devices = Audio_GetRecorderCount();
        if (const char* name = Audio_GetDeviceName()) f.audio_device = name;
    }
    for (int32_t i = 0; i < Gamepad_Count(); ++i) {
        const CGamepad* pad = Gamepad_Get(i);
        UsageReportPad p;
        if (pad != nullptr && pad->IsConnected()) p = {true, pad->GetButtonCount(), pad->GetAxisCount()};
        // Empty and disconnected slots are added too, so the mask and the count follow the slot
        // numbers.
        f.pads.push_back(p);
    }
    return f;
}

void UsageReport()
{
    if (Header_Settings().usage_report == 0) return;
    // Drawn whether or not anything is sent, so a game's random sequence
    // does not depend on the endpoint.
    const uint32_t draw = Random_Int(256);
    const std::string& endpoint = Runner_Settings().usage_report_url;
    // Checked before the facts are gathered, which spares the file reads and device queries.
    if (endpoint.empty()) return;
    const std::string address = UsageReport_Address(endpoint, UsageReport_GatherFacts(), draw);
    Http_Get(address.c_str(), 0, nullptr, nullptr, nullptr);
}
