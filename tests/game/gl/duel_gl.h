// The duel's shaders on OpenGL: a suite base that starts a device, loads the
// data the duel's build embeds (its shaders compiled by the device), and
// starts each test on a black size x size scene; helpers to draw through a
// data-file shader and read the pixels back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../../support/gl_fixture.h"
#include "../../support/gl_screen.h"
#include "core/errors/error.h"
#include "draw/builtins/builtins_shader.h"
#include "game/game_data.h"
#include "gfx/pipeline/shader.h"
#include "runner/datafile/data_reader.h"
#include "runner/loading/game_data.h"
#include "../../support/error_sink.h"

class DuelGLTest : public GLTest {
protected:
    // Call from the suite's SetUpTestSuite.
    static void StartDuel(int size)
    {
        size_ = size;
        loaded_ = false;
        load_error_.clear();
        StartGL(size, size);
        if (!started_) return;
        GameData_Reset();
        Shader_RegisterChunkReader();
        loaded_ = GameData_LoadMemory(Game_EmbeddedData(), size_t(Game_EmbeddedDataSize())) && GameData_ReadHeader() &&
                  LoadGameData();
        if (!loaded_) load_error_ = LoadError_Text(GameData_Error());
    }
    static void TearDownTestSuite()
    {
        Shader_Reset();
        GameData_Reset();
        GLTest::TearDownTestSuite();
    }

    // A derived SetUp calls this first and returns when the test is skipped or failed.
    void SetUp() override
    {
        GLTest::SetUp();
        if (!started_) return;
        ASSERT_TRUE(loaded_) << load_error_;
        error_sink::Install(IgnoreError);
        GL_BeginScene(size_, 0xFF000000u);
        GR_Draw_SetBlendMode(0);
    }
    void TearDown() override
    {
        if (!started_) return;
        Shader_SetPending(nullptr);
        Shader_Apply();
    }

    // Makes the named shader current; null (and a failure) when the data has none.
    static CShader* Use(const char* name)
    {
        const int index = Shader_FindByName(name);
        CShader* s = index >= 0 ? Shader_Get(index) : nullptr;
        EXPECT_NE(s, nullptr) << name;
        if (!s) return nullptr;
        EXPECT_NE(s->native, nullptr) << name << ": " << s->error_text;
        Shader_SetPending(s);
        Shader_Apply();
        return s;
    }

    static std::vector<uint32_t> Screen(int w, int h) { return GL_ReadScreen(size_, w, h); }

    static inline int size_ = 0;
    static inline bool loaded_ = false;
    static inline std::string load_error_;

private:
    static void IgnoreError(const char*, bool) {}
};

// Sets a float uniform of `s` by name; fails when the shader has no such uniform.
inline void SetUniform(CShader* s, const char* name, std::vector<float> values)
{
    const int u = Shader_GetUniform(s, name);
    ASSERT_GE(u, 0) << name;
    EXPECT_TRUE(Shader_SetUniformF(u, int(values.size()), values.data())) << name;
}
