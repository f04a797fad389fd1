// Data files with image chunks built by the writer library at test time, a
// runner and a graphics layer on the recording fake, all reset per test.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chunk_writers.h"
#include "core/memory/memory.h"
#include "draw/sprites/background.h"
#include "draw/sprites/data_chunks.h"
#include "draw/sprites/sprite.h"
#include "gfx/pipeline/batch.h"
#include "gfx/fake/fake_device.h"
#include "gfx/frame/frame.h"
#include "gfx/device/graphics_device.h"
#include "gfx/images/image_codecs.h"
#include "image_writers.h"
#include "runner/datafile/data_layout.h"
#include "runner/datafile/game_data.h"
#include "runner/datafile/game_header.h"
#include "runner/datafile/game_options.h"
#include "runner/datafile/language.h"
#include "writer.h"

#include "../support/game_file.h"

using Bytes = std::vector<uint8_t>;

// A w x h PNG of RGBA bytes, row by row.
inline Bytes EncodePNG(const std::vector<uint8_t>& rgba, int w, int h)
{
    uint8_t* out = nullptr;
    size_t size = 0;
    EXPECT_TRUE(PNG_Encode(rgba.data(), w, h, &out, &size));
    Bytes b(out, out + size);
    MM_FREE(out);
    return b;
}

// A w x h PNG of one RGBA colour.
inline Bytes SolidPNG(int w, int h, uint32_t rgba)
{
    std::vector<uint8_t> pixels((size_t)w * h * 4);
    for (size_t i = 0; i < (size_t)w * h; ++i)
        for (int k = 0; k < 4; ++k) pixels[i * 4 + (size_t)k] = (uint8_t)(rgba >> (24 - 8 * k));
    return EncodePNG(pixels, w, h);
}

// The loaded data and its tables (the graphics layer stays).
inline void ResetData()
{
    Sprite_FreeAll();
    Background_FreeAll();
    DataChunks_Reset();
    GameData_Reset();
    Header_ResetSettings();
    Option_Reset();
    Language_Reset();
}

inline void ResetAll()
{
    ResetData();
    Graphics_ResetAll();
}

class DrawTest : public ::testing::Test {
protected:
    FakeDevice* fake = nullptr;

    void SetUp() override
    {
        ResetAll();
        GR_Graphics().backend = GraphicsBackend::kRecordingFake;
        std::string error;
        ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 240, 0, &error)) << error;
        fake = static_cast<FakeDevice*>(GR_Device());
        GR_Viewport_Set(0, 0, 320, 240);
        GR_View_SetProjection(0, 0, 320, 240, 0);
        GraphicsFlush();
        fake->ClearLog();
    }

    void TearDown() override
    {
        ResetAll();
        GR_Shutdown();
        Graphics_ResetAll();
    }

public:
    // Loads a data file with the image readers plugged in.
    static bool Load(const Bytes& bytes)
    {
        Draw_RegisterChunkReaders();
        return GameData_LoadMemory(bytes.data(), bytes.size()) && GameData_ReadHeader() && LoadGameData();
    }

    static std::string Error() { return LoadError_Text(GameData_Error()); }

protected:

    // Vertices drawn since the log was cleared.
    std::vector<VertexColourTex> Drawn()
    {
        GraphicsFlush();
        std::vector<VertexColourTex> out;
        for (const FakeDraw& d : fake->draws) {
            if (d.stride != sizeof(VertexColourTex)) continue;
            const auto* v = reinterpret_cast<const VertexColourTex*>(d.vertices.data());
            out.insert(out.end(), v, v + d.vertices.size() / sizeof(VertexColourTex));
        }
        fake->draws.clear();
        return out;
    }
};
