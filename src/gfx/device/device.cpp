// Vertex and primitive counts shared by every device.
#include "gfx/device/device.h"

#include <cstring>

// Strips and fans share vertices between neighbours, so ten triangles take 30 vertices as a list
// but 12 as a strip or fan. A type outside the enum gives 0.
uint32_t Device_VertexCount(DevicePrimitive type, uint32_t primitives)
{
    switch (type) {
    case PT_POINTLIST: return primitives;
    case PT_LINELIST: return primitives * 2;
    case PT_LINESTRIP: return primitives + 1;
    case PT_TRIANGLELIST: return primitives * 3;
    case PT_TRIANGLESTRIP:
    case PT_TRIANGLEFAN: return primitives + 2;
    }
    return 0;
}

// Whole-number division drops vertices that complete no primitive: 7 vertices of a triangle list
// make 2.
int Device_PrimitiveCount(int type, int vertices)
{
    switch (type) {
    case PT_POINTLIST: return vertices;
    case PT_LINELIST: return vertices / 2;
    case PT_LINESTRIP: return vertices - 1;
    case PT_TRIANGLELIST: return vertices / 3;
    case PT_TRIANGLESTRIP:
    case PT_TRIANGLEFAN: return vertices - 2;
    }
    return 0;
}

// Position, diffuse and one texture coordinate give 12 + 4 + 8 = 24 bytes. Bits other than these
// four add nothing.
uint32_t Device_FVFSize(uint32_t fvf)
{
    uint32_t size = 0;
    if (fvf & FVF_XYZ) size += 12;
    if (fvf & FVF_NORMAL) size += 12;
    if (fvf & FVF_DIFFUSE) size += 4;
    if (fvf & FVF_TEX1) size += 8;
    return size;
}

// The outputs are written only when the result is true.
bool Device_AttributeUsage(const char* name, uint8_t* usage, uint8_t* usage_index)
{
    static const struct {
        const char* prefix;
        uint8_t usage;
    } kNames[] = {
        {"in_Position", DECLUSAGE_POSITION},
        {"in_Colour", DECLUSAGE_COLOR},
        {"in_Normal", DECLUSAGE_NORMAL},
        {"in_TextureCoord", DECLUSAGE_TEXCOORD},
    };
    if (!name) return false;
    for (const auto& n : kNames) {
        const size_t len = std::strlen(n.prefix);
        if (std::strncmp(name, n.prefix, len) != 0) continue;
        const char* rest = name + len;
        if (rest[0] == 0) {
            *usage = n.usage;
            *usage_index = 0;
            return true;
        }
        // One digit from 0 to 7 must end the name: "in_TextureCoord1" gives index 1, while
        // "in_TextureCoord12" falls through and is refused.
        if (rest[0] >= '0' && rest[0] <= '7' && rest[1] == 0) {
            *usage = n.usage;
            *usage_index = (uint8_t)(rest[0] - '0');
            return true;
        }
    }
    return false;
}
