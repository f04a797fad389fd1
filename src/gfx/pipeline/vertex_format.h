// Script vertex formats: ordered, packed element lists built between a begin
// and an end, published under ids with bit 0x1000000 set (never reused), each
// with its device vertex declaration. The batch finds a format's vertex size
// and declaration by id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/device/device.h"

constexpr uint32_t kVertexFormatIdBit = 0x1000000;

struct VertexElement {
    int32_t offset;
    int32_t type;   // 1 float .. 4 float4, 5 colour, 6 ubyte4
    int32_t usage;  // 1 position .. 14 sample
    uint32_t bit;
};

struct VertexFormat {
    int32_t id = 0;
    std::vector<VertexElement> elements;
    DeviceVertexDeclaration* declaration = nullptr;
    uint32_t element_mask = 0;
    int32_t vertex_size = 0;
    uint32_t usage_mask = 0;

    void AddElement(int type, int usage, uint32_t bit);
};

// Bytes of an element type (0 for an unknown type).
int VertexElementType_Size(int type);

VertexFormat* VertexFormat_Find(uint32_t id);
void VertexFormat_CreateDeclaration(VertexFormat* format);
void VertexFormat_ReleaseDeclaration(VertexFormat* format);
void VertexFormat_FreeAll();
// Forgets every format and the id counter (tests; the device must be gone or
// the declarations released).
void VertexFormat_Reset();

// The build steps behind the vertex_format_ built-ins. Each answers false with
// the message in *error when refused; name is the built-in's name for messages.
bool VertexFormat_BuildBegin(std::string* error);
bool VertexFormat_BuildAdd(const char* name, int type, int usage, std::string* error);
bool VertexFormat_BuildAddCustom(int type, int usage, std::string* error);
// The new id, or -1 with the message when no format was begun.
int32_t VertexFormat_BuildEnd(std::string* error);
// Flushes the batch first; an unknown id is ignored.
void VertexFormat_Delete(uint32_t id);
