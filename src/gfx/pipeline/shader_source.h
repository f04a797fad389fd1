// GLSL texts of the data file made ready for an OpenGL 3.3 core context:
// any #version line is dropped and "#version 330 core" put first; in vertex
// texts attribute becomes in and varying out, in fragment texts varying
// becomes in, gl_FragColor a declared output and gl_FragData an array of
// outputs, one per colour target; texture2D becomes texture.
// Words are replaced whole (texture2DLod and my_varying stay as they are).
#pragma once

#include <string>

enum class ShaderStage { kVertex, kFragment };

// The name of the fragment output that stands for gl_FragColor.
constexpr const char* kShaderFragmentOutput = "zk_FragColour";
// The output array that stands for gl_FragData, element n going to colour
// target n.
constexpr const char* kShaderFragmentOutputs = "zk_FragData";
constexpr int kShaderFragmentOutputCount = 4;

std::string Shader_TranslateGLSL(const std::string& source, ShaderStage stage);
