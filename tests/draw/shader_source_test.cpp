// GLSL texts of the data file rewritten for a 3.3 core context: the version
// line, attribute/varying, texture2D, gl_FragColor and gl_FragData, whole
// words only.
#include <gtest/gtest.h>

#include "gfx/pipeline/shader_source.h"

namespace {

// Each test feeds one text through Shader_TranslateGLSL and compares the whole output, so stray
// changes to spacing, comments or numbers fail too. Here my_varying must survive, since only whole
// words are replaced.
TEST(ShaderSource, VertexText)
{
    const std::string in =
        "#version 100\n"
        "attribute vec3 in_Position; // attribute stays in comments\n"
        "varying vec2 v_uv;\n"
        "uniform float my_varying;\n"
        "void main() { v_uv = vec2(1.0e2, .5); gl_Position = vec4(in_Position, 1.0); }\n";
    // The old version directive is taken out but its newline stays, hence the empty second line.
    const std::string want =
        "#version 330 core\n"
        "\n"
        "in vec3 in_Position; // attribute stays in comments\n"
        "out vec2 v_uv;\n"
        "uniform float my_varying;\n"
        "void main() { v_uv = vec2(1.0e2, .5); gl_Position = vec4(in_Position, 1.0); }\n";
    EXPECT_EQ(Shader_TranslateGLSL(in, ShaderStage::kVertex), want);
}

// The directive is recognised with blanks around its #. texture2DLod stays as it is, because
// texture2D is only part of that word.
TEST(ShaderSource, FragmentText)
{
    const std::string in =
        "  #  version 120\n"
        "varying vec2 v_uv;\n"
        "uniform sampler2D zk_BaseTexture;\n"
        "/* gl_FragColor in a block comment */\n"
        "void main() { gl_FragColor = texture2D(zk_BaseTexture, v_uv) + texture2DLod(zk_BaseTexture, v_uv, 0.0); }\n";
    // The output variable is declared straight after the version line, ahead of any use.
    const std::string want =
        "#version 330 core\n"
        "out vec4 zk_FragColour;\n"
        "\n"
        "in vec2 v_uv;\n"
        "uniform sampler2D zk_BaseTexture;\n"
        "/* gl_FragColor in a block comment */\n"
        "void main() { zk_FragColour = texture(zk_BaseTexture, v_uv) + texture2DLod(zk_BaseTexture, v_uv, 0.0); }\n";
    EXPECT_EQ(Shader_TranslateGLSL(in, ShaderStage::kFragment), want);
}

TEST(ShaderSource, FragmentDataBecomesOneOutputPerColourTarget)
{
    const std::string in =
        "varying vec4 v_colour;\n"
        "void main() { gl_FragData[0] = v_colour; gl_FragData[1] = vec4(1.0); }\n";
    // The array has 4 elements though the text writes only two. With no version line in the input,
    // no empty line is left.
    const std::string want =
        "#version 330 core\n"
        "layout(location = 0) out vec4 zk_FragData[4];\n"
        "in vec4 v_colour;\n"
        "void main() { zk_FragData[0] = v_colour; zk_FragData[1] = vec4(1.0); }\n";
    EXPECT_EQ(Shader_TranslateGLSL(in, ShaderStage::kFragment), want);
}

}  // namespace
