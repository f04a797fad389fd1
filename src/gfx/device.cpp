// Vertex and primitive counts shared by every device.
#include "gfx/device.h"

uint32_t Device_VertexCount(DevicePrimitive type, uint32_t primitives)
{
    switch (type) {
    case PT_POINTLIST: return primitives;
    // List primitives own their vertices, while strips and fans reuse earlier ones: four triangles
    // take 12 vertices as a list but 6 as a strip.
    case PT_LINELIST: return primitives * 2;
    case PT_LINESTRIP: return primitives + 1;
    case PT_TRIANGLELIST: return primitives * 3;
    case PT_TRIANGLESTRIP:
    case PT_TRIANGLEFAN: return primitives + 2;
    }
    return 0;
}

int Device_PrimitiveCount(int type, int vertices)
{
    switch (type) {
    case PT_POINTLIST: return vertices;
    // Integer division drops an incomplete primitive: 7 vertices make 2 list triangles.
    case PT_LINELIST: return vertices / 2;
    case PT_LINESTRIP: return vertices - 1;
    case PT_TRIANGLELIST: return vertices / 3;
    case PT_TRIANGLESTRIP:
    case PT_TRIANGLEFAN: return vertices - 2;
    }
    return 0;
}

uint32_t Device_FVFSize(uint32_t fvf)
{
    uint32_t size = 0;
    // Sizes are in bytes; position, diffuse and one texture coordinate give 12 + 4 + 8 = 24.
    if (fvf & FVF_XYZ) size += 12;
    if (fvf & FVF_NORMAL) size += 12;
    if (fvf & FVF_DIFFUSE) size += 4;
    if (fvf & FVF_TEX1) size += 8;
    return size;
}
