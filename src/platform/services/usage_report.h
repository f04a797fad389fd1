// The once-per-run machine report a second-generation game may ask for: a
// one-line text of machine facts, deflated, Base64-encoded and sent by GET to
// the endpoint "options.ini" names (key UsageReportURL); without one nothing
// is built or sent. The reply is ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct UsageReportPad {
    bool connected = false;
    int32_t buttons = 0, axes = 0;
};

// Everything the text is made of, gathered from the machine and the header.
struct UsageReportFacts {
    std::string machine_id;  // hashed into "mID"
    uint32_t header_identifier[4] = {};
    uint32_t tail_identifier[4] = {};
    std::string game_name;
    uint32_t major = 0, minor = 0, release = 0, build = 0;
    double os_type = 0.0;
    double os_version = -1.0;
    std::string language, region;
    std::string system_text;  // machine members, each already ending in ","
    int32_t width = 0, height = 0;
    double dpi_x = 96.0, dpi_y = 96.0;
    int32_t capture_devices = 0;
    std::string audio_device = "unknown";
    std::vector<UsageReportPad> pads;
};

// The "gpad" value: slot count, the connection mask (first slot in bit n,
// bit 0 always clear) and "(buttons,axes)," per connected slot.
std::string UsageReport_GamepadValue(const std::vector<UsageReportPad>& pads);
// The whole report text, "{" to "}".
std::string UsageReport_BuildText(const UsageReportFacts& facts);
// zlib stream, level 9, in one pass; empty when zlib cannot be loaded.
std::vector<uint8_t> UsageReport_Compress(const std::string& text);
// The four validation digits for a Base64 text and one draw below 256 (the
// rule is written in the README).
std::string UsageReport_ValidationDigits(const std::string& base64, uint32_t draw);
// The full address: endpoint + "/pingback?data=" + encoded text + "&validate=" + digits.
std::string UsageReport_Address(const std::string& endpoint, const UsageReportFacts& facts, uint32_t draw);

// Facts of this machine and this run (the audio members follow -noaudio).
UsageReportFacts UsageReport_GatherFacts();
// The run loop's hook: returns at once for a usage word of 0; otherwise
// draws once from the random generator and, only when an endpoint is set,
// builds and sends the report.
void UsageReport();
