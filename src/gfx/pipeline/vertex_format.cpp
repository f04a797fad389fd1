/*
 * Builds vertex formats one at a time and publishes them in a table by id. A build runs from
 * VertexFormat_BuildBegin through the add calls to VertexFormat_BuildEnd, which hands the format
 * to the table and creates its device declaration. The table owns published formats, while a
 * one-entry cache speeds up repeated look-ups and has to be cleared whenever its format is
 * deleted.
 */
#include "gfx/pipeline/vertex_format.h"

#include <unordered_map>

#include "core/system/console.h"
#include "gfx/pipeline/batch.h"
#include "gfx/device/graphics_device.h"

namespace {

std::unordered_map<uint32_t, VertexFormat*> g_formats;
// Result of the last look-up, not owned; null after a miss, so a format published later is still
// found.
VertexFormat* g_cached = nullptr;
VertexFormat* g_building = nullptr;
// Bit for the next element. It is 0 when no build is open, and also becomes 0 once 32 elements
// have shifted it out.
uint32_t g_next_bit = 0;
// Goes up with each published format and is not lowered by a delete, which keeps ids from being
// reused.
uint32_t g_counter = 0;

uint8_t declaration_type(int type)
{
    switch (type) {
    case 2: return DECLTYPE_FLOAT2;
    case 3: return DECLTYPE_FLOAT3;
    case 4: return DECLTYPE_FLOAT4;
    case 5: return DECLTYPE_D3DCOLOR;
    case 6: return DECLTYPE_UBYTE4;
    default: return DECLTYPE_FLOAT1;
    }
}

uint8_t declaration_usage(int usage)
{
    // Entry 0 is a filler so that usages 1 to 14 index the table directly.
    static const uint8_t kUsages[15] = {0, DECLUSAGE_POSITION, DECLUSAGE_COLOR, DECLUSAGE_NORMAL, DECLUSAGE_TEXCOORD,
                                        DECLUSAGE_BLENDWEIGHT, DECLUSAGE_BLENDINDICES, DECLUSAGE_PSIZE, DECLUSAGE_TANGENT,
                                        DECLUSAGE_BINORMAL, DECLUSAGE_TESSFACTOR, DECLUSAGE_POSITIONT, DECLUSAGE_FOG,
                                        DECLUSAGE_DEPTH, DECLUSAGE_SAMPLE};
    return usage >= 1 && usage <= 14 ? kUsages[usage] : (uint8_t)DECLUSAGE_POSITION;
}

}  // namespace

int VertexElementType_Size(int type)
{
    switch (type) {
    case 1: return 4;
    case 2: return 8;
    case 3: return 12;
    case 4: return 16;
    case 5:
    case 6: return 4;
    default: return 0;
    }
}

void VertexFormat::AddElement(int type, int usage, uint32_t bit)
{
    // Elements are packed without padding: a float3, a colour and a float2 get offsets 0, 12 and
    // 16, and the vertex size becomes 24.
    int32_t offset = 0;
    for (const VertexElement& e : elements) offset += VertexElementType_Size(e.type);
    elements.push_back({offset, type, usage, bit});
    element_mask |= bit;
    vertex_size = offset + VertexElementType_Size(type);
    // The mask keeps the shift below 32, beyond which it would be undefined.
    usage_mask |= 1u << (usage & 31);
}

// The table keeps ownership of the result, which is valid until the format is deleted.
VertexFormat* VertexFormat_Find(uint32_t id)
{
    if (g_cached && (uint32_t)g_cached->id == id) return g_cached;
    auto it = g_formats.find(id);
    g_cached = it == g_formats.end() ? nullptr : it->second;
    return g_cached;
}

// Overwrites the declaration pointer without releasing it, so one already held must be released
// first.
void VertexFormat_CreateDeclaration(VertexFormat* format)
{
    std::vector<DeviceVertexElement> decl;
    for (size_t i = 0; i < format->elements.size(); ++i) {
        const VertexElement& e = format->elements[i];
        // Elements that share a usage are numbered in order: the first texture coordinate gets
        // index 0, the second index 1.
        uint8_t index = 0;
        for (size_t j = 0; j < i; ++j)
            if (format->elements[j].usage == e.usage) ++index;
        decl.push_back({0, (uint16_t)e.offset, declaration_type(e.type), 0, declaration_usage(e.usage), index});
    }
    // Stream 0xFF with the unused type is the Direct3D 9 end marker of a declaration list.
    decl.push_back({0xFF, 0, DECLTYPE_UNUSED, 0, 0, 0});
    GfxDevice* device = GR_Device();
    format->declaration = device ? device->CreateVertexDeclaration(decl.data(), (int)decl.size()) : nullptr;
    if (!format->declaration) ErrorConsole->Output("Could not create native vertex format\n");
}

void VertexFormat_ReleaseDeclaration(VertexFormat* format)
{
    if (format->declaration)
        if (GfxDevice* device = GR_Device()) device->ReleaseVertexDeclaration(format->declaration);
    format->declaration = nullptr;
}

// Leaves the id counter and any open build alone, so formats made afterwards still get fresh ids.
void VertexFormat_FreeAll()
{
    for (auto& [id, format] : g_formats) {
        VertexFormat_ReleaseDeclaration(format);
        delete format;
    }
    g_formats.clear();
    g_cached = nullptr;
}

void VertexFormat_Reset()
{
    for (auto& [id, format] : g_formats) delete format;
    g_formats.clear();
    g_cached = nullptr;
    delete g_building;
    g_building = nullptr;
    g_next_bit = 0;
    g_counter = 0;
}

bool VertexFormat_BuildBegin(std::string* error)
{
    if (g_building) {
        if (error) *error = "vertex_format_begin(): Can't start a new format, still creating another one.";
        return false;
    }
    g_building = new VertexFormat;
    g_next_bit = 1;
    return true;
}

bool VertexFormat_BuildAdd(const char* name, int type, int usage, std::string* error)
{
    if (!g_building) {
        if (error) *error = std::string(name) + "(): haven't started a new format.";
        return false;
    }
    // The bit starts at 1 and doubles, so it wraps to 0 after the 32nd element and the 33rd is
    // refused.
    if (g_next_bit == 0) {
        if (error) *error = std::string(name) + "(): Too many elements";
        return false;
    }
    g_building->AddElement(type, usage, g_next_bit);
    g_next_bit <<= 1;
    return true;
}

bool VertexFormat_BuildAddCustom(int type, int usage, std::string* error)
{
    // The ranges are those the size and declaration tables know. A type of 7 would otherwise take
    // 0 bytes yet be declared as one float.
    if (type < 1 || type > 6) {
        if (error) *error = "vertex_format_add_custom(): illegal types";
        return false;
    }
    if (usage < 1 || usage > 14) {
        if (error) *error = "vertex_format_add_custom(): illegal usage";
        return false;
    }
    if (!g_building) return false;
    g_building->AddElement(type, usage, g_next_bit);
    g_next_bit <<= 1;
    return true;
}

int32_t VertexFormat_BuildEnd(std::string* error)
{
    if (!g_building) {
        if (error) *error = "vertex_format_end(): Can't end format, you haven't started one yet.";
        return -1;
    }
    VertexFormat* format = g_building;
    // The first format gets 0x1000000, the second 0x1000001.
    format->id = (int32_t)(g_counter | kVertexFormatIdBit);
    ++g_counter;
    // The format is published before its declaration is made, so it keeps its id and stays in the
    // table even if the device refuses the declaration.
    g_formats[(uint32_t)format->id] = format;
    VertexFormat_CreateDeclaration(format);
    g_building = nullptr;
    g_next_bit = 0;
    return format->id;
}

void VertexFormat_Delete(uint32_t id)
{
    // Queued vertices may still use this format, so they are drawn while it exists.
    GraphicsFlush();
    auto it = g_formats.find(id);
    if (it == g_formats.end()) return;
    VertexFormat* format = it->second;
    VertexFormat_ReleaseDeclaration(format);
    // Without this the next look-up of the id would read freed memory.
    if (g_cached == format) g_cached = nullptr;
    g_formats.erase(it);
    delete format;
}
