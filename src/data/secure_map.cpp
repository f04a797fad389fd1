/*
 * Turns a map into one text, a machine-bound header followed by the Base64 of its JSON, and back
 * into a new map. Both saves build that text through SecureMap_Text and differ only in where it
 * goes, a save area file or a buffer. The buffer load hands its bytes to SecureMap_FromText, while
 * the file load decodes piece by piece itself, so a change of format has to be made in both
 * readers. The header is computed afresh for each save and check; nothing is kept between calls.
 */
#include "data/secure_map.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/streams/digest.h"
#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "core/memory/size_limits.h"
#include "data/buffer_table.h"
#include "data/json.h"
#include "data/save_area.h"
#include "os/system/system_info.h"

namespace {

// Adds 40 lowercase digits: the five state words, each padded to eight digits so that leading
// zeros keep the length fixed.
void AppendDigest(const std::string& text, std::string* out)
{
    SHA1Context context;
    SHA1_Reset(&context);
    SHA1_Input(&context, text.data(), text.size());
    SHA1_Result(&context);
    char group[16];
    for (uint32_t word : context.state) {
        std::snprintf(group, sizeof group, "%08x", word);
        *out += group;
    }
}

}  // namespace

std::string SecureMap_MakeHeader()
{
    // Two chained SHA-1 digests: ten 8-digit groups.
    const std::string id = OS_MachineIdentifier();
    std::string header;
    AppendDigest(id, &header);
    // The argument is a temporary built before anything is appended, so the second digest covers
    // the first 40 digits followed by the identifier.
    AppendDigest(header + id, &header);
    return header;
}

// The header must end in a zero byte, since strlen runs past the 80 digits; both callers pass a
// terminated copy.
bool SecureMap_CheckHeader(const char* header)
{
    if (header == nullptr) return false;
    const std::string expected = SecureMap_MakeHeader();
    return std::strncmp(header, expected.c_str(), SECURE_MAP_HEADER_LENGTH) == 0 &&
           std::strlen(header) >= SECURE_MAP_HEADER_LENGTH;
}

bool SecureMap_Text(DsIndex map, std::string* text)
{
    std::string json;
    bool too_long = false;
    if (!DsMap_ToJsonText(map, &json, &too_long)) json = "{ }";
    if (too_long) return false;
    // The text travels with its terminating zero.
    std::string base64(4 * ((json.size() + 1 + 2) / 3) + 1, '\0');
    Base64_Encode(reinterpret_cast<const uint8_t*>(json.c_str()), json.size() + 1, base64.data());
    // Drops the unused tail. For "{ }" four bytes go in with the zero, the buffer is 9 long and 8
    // characters stay.
    base64.resize(std::strlen(base64.c_str()));
    *text = SecureMap_MakeHeader() + base64;
    return true;
}

DsIndex SecureMap_FromText(const uint8_t* bytes, size_t size)
{
    if (bytes == nullptr || size < SECURE_MAP_HEADER_LENGTH) return -1;
    const std::string header(reinterpret_cast<const char*>(bytes), SECURE_MAP_HEADER_LENGTH);
    if (!SecureMap_CheckHeader(header.c_str())) return -1;
    const std::string base64(reinterpret_cast<const char*>(bytes) + SECURE_MAP_HEADER_LENGTH,
                             size - SECURE_MAP_HEADER_LENGTH);
    std::vector<uint8_t> json(base64.size() * 3 / 4 + 4, 0);
    Base64_Decode(base64.c_str(), json.data(), json.size(), true);
    // Ends the text inside the vector for the JSON reader, however much was decoded.
    json.back() = 0;
    return DS_MapFromJson(reinterpret_cast<const char*>(json.data()), -1);
}

int32_t SecureMap_Save(DsIndex map, const char* name)
{
    std::string text;
    // Past the bound nothing is written: the file keeps the map it held.
    if (!SecureMap_Text(map, &text)) {
        Error_ReportRuntime("ds_map_secure_save :: result is too long", false);
        return 0;
    }
    LoadSave_WriteSaveFile(name != nullptr ? name : "", text.data(), text.size());
    return 0;
}

DsIndex SecureMap_Load(const char* name)
{
    OS_InputFile file;
    if (!LoadSave_OpenRead(LoadSave_ResolveSavePath(name != nullptr ? name : "").c_str(), &file)) return -1;
    struct Closer {
        OS_InputFile* file;
        ~Closer() { OS_CloseInput(file); }
    } closer {&file};
    // Another machine's file, or none of this form, is refused from its header.
    char header[SECURE_MAP_HEADER_LENGTH + 1] = {};
    if (OS_ReadInput(file, 0, header, SECURE_MAP_HEADER_LENGTH) != SECURE_MAP_HEADER_LENGTH ||
        !SecureMap_CheckHeader(header))
        return -1;
    // The Base64 after it a piece at a time (whole groups of four), up to its
    // first character outside the alphabet; the JSON text ends at its first
    // zero byte. No map was saved from a text past the text bound.
    constexpr size_t kPiece = size_t(1) << 20;
    std::string piece(kPiece + 1, '\0');
    std::string json;
    // The reservation is capped at the text bound plus one piece, so a huge file can't ask for
    // memory in proportion to its size.
    json.reserve(size_t(std::min<uint64_t>((file.size - SECURE_MAP_HEADER_LENGTH) / 4 * 3 + 3, SIZE_MAX_TEXT_BYTES + kPiece)));
    for (uint64_t at = SECURE_MAP_HEADER_LENGTH; at < file.size;) {
        const size_t got = OS_ReadInput(file, at, piece.data(), size_t(std::min<uint64_t>(kPiece, file.size - at)));
        piece[got] = '\0';
        const size_t start = json.size();
        // Room for the whole groups plus 3 bytes for a partial one at the end; a full piece of
        // 1048576 characters gives 786432 bytes.
        json.resize(start + got / 4 * 3 + 3);
        const size_t decoded = Base64_Decode(piece.data(), reinterpret_cast<uint8_t*>(json.data() + start),
                                             json.size() - start + 1, false);
        json.resize(start + decoded);
        // Earlier pieces held no zero, or the loop would have ended, so the search starts at the
        // new bytes.
        const size_t zero = json.find('\0', start);
        if (zero != std::string::npos) json.resize(zero);
        if (json.size() > size_t(SIZE_MAX_TEXT_BYTES)) {
            Error_ReportRuntime("ds_map_secure_load :: text is too long", false);
            return -1;
        }
        // A short read, fewer bytes than the whole groups should give (padding or a foreign
        // character) or a zero byte ends the text.
        if (got < kPiece || decoded < got / 4 * 3 || zero != std::string::npos) break;
        at += got;
    }
    return DS_MapFromJson(json.c_str(), -1);
}

int32_t SecureMap_SaveBuffer(DsIndex map, int32_t handle)
{
    Buffer_Base* buffer = Buffer_Get(handle);
    if (buffer == nullptr) {
        Error_ReportRuntime("Illegal Buffer Index", false);
        return -1;
    }
    std::string text;
    if (!SecureMap_Text(map, &text)) {
        Error_ReportRuntime("ds_map_secure_save_buffer :: result is too long", false);
        return -1;
    }
    RValue value = RValue_MakeUndefined();
    RValue_CreateString(&value, text.c_str());
    const int32_t answer = buffer->Write(BUFFER_TEXT, value);
    // Freed only after the write, which reads the string from it.
    RValue_Free(&value);
    return answer;
}

DsIndex SecureMap_LoadBuffer(int32_t handle)
{
    Buffer_Base* buffer = Buffer_Get(handle);
    if (buffer == nullptr || buffer->size < int32_t(SECURE_MAP_HEADER_LENGTH)) return -1;
    // The rest is read up to the buffer's size, as far as the buffer holds.
    std::vector<uint8_t> bytes(size_t(buffer->size) + 1, 0);
    const int64_t got = buffer->ReadBytes(bytes.data(), 1, buffer->size);
    // The size test above ignores the position: a 200-byte buffer read from 150 yields only 50
    // bytes, too few for a header.
    if (got < int64_t(SECURE_MAP_HEADER_LENGTH)) return -1;
    return SecureMap_FromText(bytes.data(), size_t(got));
}
