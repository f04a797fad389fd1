// The shader built-ins (shader_set, the uniform setters, texture stages and
// texel sizes) and the SHDR chunk reader of the data file.
#pragma once

class DataReader;

void Shader_RegisterFunctions();
// Reads the SHDR chunk: builds the shader table and compiles every shader.
bool SHDR_Load(DataReader& chunk);
void Shader_RegisterChunkReader();
