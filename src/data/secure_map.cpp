#include "data/secure_map.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/streams/digest.h"
#include "core/errors/error.h"
#include "core/memory/memory.h"
#include "data/buffer_table.h"
#include "data/json.h"
#include "data/save_area.h"
#include "os/system/system_info.h"

namespace {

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
    AppendDigest(header + id, &header);
    return header;
}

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
    size_t size = 0;
    uint8_t* file = LoadSave_ReadSaveFile(name != nullptr ? name : "", &size);
    if (file == nullptr) return -1;
    const DsIndex map = SecureMap_FromText(file, size);
    MM_FREE(file);
    return map;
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
    if (got < int64_t(SECURE_MAP_HEADER_LENGTH)) return -1;
    return SecureMap_FromText(bytes.data(), size_t(got));
}
