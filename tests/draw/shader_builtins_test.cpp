// The SHDR chunk read from files made by the writer (empty slots, failed and
// unusable shaders, extended records, a corrupt attribute count), and the
// shader built-ins on the recording fake: handles, pending shader, uniform
// setters and their argument errors.
#include <cstring>
#include <string>
#include <vector>

#include "../support/builtin_call.h"
#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/values/rvalue_array.h"
#include "draw/builtins/builtins_shader.h"
#include "fixture.h"
#include "gfx/pipeline/shader.h"
#include "script/builtins/builtin_registry.h"
#include "../support/error_sink.h"

namespace {

// Tests in this file drive the shader built-ins by name and check three places: the returned
// value, the shader table, and this list, to which the error sink appends each message as text.
// The list is global because the sink is a plain function with no object to write to. SetUp clears
// it before installing the sink, so a count of errors covers one test, or what follows a clear
// inside it.
std::vector<std::string> g_shader_builtins_errors;
void SinkShaderBuiltins(const char* text, bool) { g_shader_builtins_errors.emplace_back(text); }

const char* kVertex = R"(attribute vec3 in_Position;
uniform mat4 zk_Matrices[5];
void main() { gl_Position = zk_Matrices[4] * vec4(in_Position, 1.0); }
)";
// The uniforms cover the shapes the setter tests need: a vec4 of 4 values, an int array of 3 and
// two matrices of 16 values each.
const char* kFragment = R"(uniform sampler2D zk_BaseTexture;
uniform vec4 tint;
uniform int steps[3];
uniform mat4 bones[2];
void main() { gl_FragColor = tint; }
)";

// Puts the two texts in a neighbouring pair of source slots, vertex at slot and fragment at slot +
// 1. The tests expect the pairs at 0 and 2 to compile and the pair at 4 to give an invalid shader.
ShaderSpec Spec(const char* name, const char* vertex, const char* fragment, int slot = 0)
{
    ShaderSpec s;
    s.name = name;
    s.sources[slot] = vertex;
    s.sources[slot + 1] = fragment;
    return s;
}

// Builds a whole data file around the SHDR chunk, with the other chunks left empty or at their
// defaults. A nullopt entry becomes an empty slot in the shader list. One TexturePageWriter serves
// both TPAG and TXTR, so it has to live across the chunks between them.
Bytes BuildWithShaders(const std::vector<std::optional<ShaderSpec>>& shaders)
{
    DataFileWriter w;
    WriteHeaderChunk(w, HeaderSpec{});
    WriteOptionsChunk(w, OptionsSpec{});
    WriteLanguageChunk(w, LanguageSpec{});
    for (uint32_t tag : {tags::EXTN, tags::SOND, tags::AGRP, tags::SPRT, tags::BGND, tags::PATH, tags::SCPT, tags::GLOB})
        WriteEmptyAssetChunk(w, tag);
    WriteShaderChunk(w, shaders);
    for (uint32_t tag : {tags::FONT, tags::TMLN, tags::OBJT, tags::ROOM}) WriteEmptyAssetChunk(w, tag);
    w.EmptyChunk(tags::DAFL);
    TexturePageWriter pages;
    pages.WriteTPAG(w);
    w.EmptyChunk(tags::CODE);
    w.EmptyChunk(tags::VARI);
    w.EmptyChunk(tags::FUNC);
    w.WriteStrings();
    pages.WriteTXTR(w, false);
    WriteEmptyAssetChunk(w, tags::AUDO);
    return w.Finish();
}

// File offset of the data of the first chunk with this tag.
size_t ChunkData(const Bytes& b, const char* tag)
{
    // The walk starts at 8, past the outer header, and steps over each chunk's 8-byte header plus
    // its little-endian length. The top length byte is cast to unsigned before the shift, which
    // keeps a value of 0x80 or more out of an int's sign bit.
    for (size_t i = 8; i + 8 <= b.size(); i += 8 + (size_t)(b[i + 4] | b[i + 5] << 8 | b[i + 6] << 16 | (uint32_t)b[i + 7] << 24))
        if (std::memcmp(&b[i], tag, 4) == 0) return i + 8;
    // 0 can stand for "not found" because the earliest possible chunk data lies at 16.
    return 0;
}

// Copies the bytes, so the offset needs no alignment; at + 4 must not pass the end of the buffer.
uint32_t U32At(const Bytes& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

class ShaderBuiltins : public DrawTest {
protected:
    void SetUp() override
    {
        // The base fixture comes up first and goes down last, so both shader resets run while it
        // is in place. The registry is emptied before the shader functions are registered, or it
        // would drop them again.
        DrawTest::SetUp();
        Shader_Reset();
        Builtin_FreeAll();
        Shader_RegisterFunctions();
        g_shader_builtins_errors.clear();
        error_sink::Install(SinkShaderBuiltins);
    }
    void TearDown() override
    {
        Builtin_FreeAll();
        Shader_Reset();
        DrawTest::TearDown();
    }

    static bool LoadShaders(const Bytes& bytes)
    {
        // The reader has to be known before Load walks the file, or SHDR would have nobody to read
        // it.
        Shader_RegisterChunkReader();
        return Load(bytes);
    }

    static double Real(const char* name, std::initializer_list<double> reals = {})
    {
        const RValue r = CallBuiltin(name, reals);
        // A result that is not a real becomes -12345, which no test expects, so a wrong kind fails
        // the comparison.
        return r.Kind() == VALUE_REAL ? r.val : -12345;
    }
    static double Uniform(int shader, const char* name)
    {
        const RValue r = CallBuiltinWith("shader_get_uniform", nullptr, {RValue_MakeReal(shader), TextArgument(name)});
        return r.val;
    }
    // Calls name(uniform, [values...]) with the array built in place.
    static void CallWithArray(const char* name, double uniform, int count)
    {
        // The second argument starts undefined and turns into an array at the first element
        // written. With a count of 0 it therefore stays undefined, which the last check of the
        // setter test relies on. Element i holds i + 0.5, so both its position and any truncation
        // show in the result.
        std::vector<RValue> args(2);
        args[0] = RValue_MakeReal(uniform);
        args[1] = RValue_MakeUndefined();
        for (int i = 0; i < count; ++i) *RValue_ArrayElementForWrite(&args[1], i) = RValue_MakeReal(i + 0.5);
        CallBuiltinWith(name, nullptr, std::move(args));
    }
};

TEST_F(ShaderBuiltins, TheChunkBuildsTheTableAndCompilesEveryShader)
{
    ShaderSpec extended = Spec("sh_ext", kVertex, kFragment, 2);
    extended.extended = true;
    // Five slots go in, one of them empty: sh_ok gets handle 0, sh_bad 1, sh_hlsl_only 2, and
    // sh_ext, the fifth slot, 3.
    const Bytes file = BuildWithShaders({Spec("sh_ok", kVertex, kFragment), std::nullopt,
                                         Spec("sh_bad", kVertex, "#error broken\n"),
                                         Spec("sh_hlsl_only", kVertex, kFragment, 4), extended});
    ASSERT_TRUE(LoadShaders(file)) << Error();
    // The empty slot makes no shader: the ones after it move up.
    ASSERT_EQ(Shader_Count(), 4);
    EXPECT_EQ(Shader_FindByName("sh_bad"), 1);
    EXPECT_EQ(Shader_FindByName("sh_ext"), 3);
    const CShader* ok = Shader_Get(0);
    ASSERT_EQ(ok->attribute_names.size(), 3u);
    EXPECT_STREQ(ok->attribute_names[2], "in_TextureCoord");
    EXPECT_EQ(ok->kind, 1u);
    EXPECT_EQ(Shader_Get(3)->kind, 1u);  // bit 31 marks the extended record only

    EXPECT_EQ(Real("shader_is_compiled", {0}), 1);
    EXPECT_EQ(Real("shader_is_compiled", {1}), 0);
    // The message is the rest of the #error line, its leading space included.
    EXPECT_EQ(Shader_Get(1)->error_text, " broken");
    EXPECT_EQ(Real("shader_is_compiled", {2}), 0);
    EXPECT_EQ(Shader_Get(2)->error_text, "Invalid shader");
    EXPECT_EQ(Real("shader_is_compiled", {3}), 1);
    EXPECT_EQ(Real("shader_is_compiled", {4}), 0);
    // Shaders 1 and 2 exist but failed, and answer 0 without an error; only handle 4, one past the
    // last, is reported.
    ASSERT_EQ(g_shader_builtins_errors.size(), 1u);
    EXPECT_EQ(g_shader_builtins_errors[0], "Illegal shader handle");
}

TEST_F(ShaderBuiltins, ACorruptAttributeCountRefusesTheFile)
{
    Bytes file = BuildWithShaders({Spec("sh_ok", kVertex, kFragment)});
    const size_t data = ChunkData(file, "SHDR");
    ASSERT_NE(data, 0u);
    // The table's entry is an offset from the start of the file, so it indexes the buffer
    // directly.
    const uint32_t record = U32At(file, data + 4);
    // At four bytes an entry this count makes exactly 2^32 bytes, which wraps to 0 in 32 bits; a
    // size check done that way would let it through.
    const uint32_t huge = 0x40000000u;
    std::memcpy(&file[record + 40], &huge, 4);
    EXPECT_FALSE(LoadShaders(file));
    EXPECT_NE(Error().find("attributes"), std::string::npos) << Error();
    // A refused file leaves no shader behind.
    EXPECT_EQ(Shader_Count(), 0);
}

TEST_F(ShaderBuiltins, SetResetAndCurrent)
{
    ASSERT_TRUE(LoadShaders(BuildWithShaders({Spec("a", kVertex, kFragment), Spec("b", kVertex, kFragment)}))) << Error();
    EXPECT_EQ(Real("shader_current"), -1);
    Real("shader_set", {5});
    ASSERT_EQ(g_shader_builtins_errors.size(), 1u);
    EXPECT_EQ(g_shader_builtins_errors[0], "Illegal shader handle");
    EXPECT_EQ(Real("shader_current"), -1);

    Real("shader_set", {1});
    EXPECT_EQ(Real("shader_current"), 1);
    EXPECT_EQ(fake->program(), Shader_Get(1)->native);
    // Setting it again applies nothing.
    fake->ClearLog();
    Real("shader_set", {1});
    EXPECT_EQ(fake->Count("SetProgram"), 0);

    // One argument too many refuses the call, so shader 1 stays current. The message names
    // shader_set although shader_reset was called.
    Real("shader_reset", {0});
    EXPECT_EQ(g_shader_builtins_errors.back(), "shader_set: Illegal argument count");
    EXPECT_EQ(Real("shader_current"), 1);
    // -1 is accepted as "no shader" and unbinds the program, unlike the out-of-range 5 above.
    Real("shader_set", {-1});
    EXPECT_EQ(Real("shader_current"), -1);
    EXPECT_EQ(fake->program(), nullptr);
    // A shader is set again so that the reset has something to undo.
    Real("shader_set", {0});
    Real("shader_reset");
    EXPECT_EQ(fake->program(), nullptr);
    EXPECT_EQ(Real("shaders_are_supported"), 1);
}

TEST_F(ShaderBuiltins, UniformSettersAndTheirArgumentErrors)
{
    ASSERT_TRUE(LoadShaders(BuildWithShaders({Spec("a", kVertex, kFragment)}))) << Error();
    const double tint = Uniform(0, "tint"), steps = Uniform(0, "steps"), bones = Uniform(0, "bones");
    ASSERT_GE(tint, 0);
    EXPECT_EQ(Uniform(0, "nothing"), -1);
    // An unknown shader and an unknown uniform both answer -1, but only the shader is reported as
    // an error.
    EXPECT_EQ(Uniform(7, "tint"), -1);
    EXPECT_EQ(g_shader_builtins_errors.back(), "Illegal shader handle");
    g_shader_builtins_errors.clear();
    CShader* s = Shader_Get(0);

    // The setters apply the pending shader first.
    Real("shader_set", {0});
    Real("shader_set_uniform_f", {tint, 0.5, 0.25});
    EXPECT_EQ(FakeDevice::ProgramValues(s->native, (int)tint), (std::vector<double>{0.5, 0.25, 0, 0}));
    // Values are cut toward zero, not rounded or floored: 2.9 gives 2 and -1.5 gives -1.
    Real("shader_set_uniform_i", {tint, 2.9, -1.5, 3, 4});
    EXPECT_EQ(FakeDevice::ProgramValues(s->native, (int)tint), (std::vector<double>{2, -1, 3, 4}));

    CallWithArray("shader_set_uniform_i_array", steps, 3);
    EXPECT_EQ(FakeDevice::ProgramValues(s->native, (int)steps), (std::vector<double>{0, 1, 2}));
    CallWithArray("shader_set_uniform_f_array", tint, 4);
    EXPECT_EQ(FakeDevice::ProgramValues(s->native, (int)tint), (std::vector<double>{0.5, 1.5, 2.5, 3.5}));
    EXPECT_TRUE(g_shader_builtins_errors.empty());

    // 40 values make two matrices; 15 are too few.
    CallWithArray("shader_set_uniform_matrix_array", bones, 40);
    const std::vector<double> m = FakeDevice::ProgramValues(s->native, (int)bones);
    ASSERT_EQ(m.size(), 32u);
    // 40 / 16 leaves two whole matrices, 32 values; the last one kept is element 31, and the 8
    // after it are dropped.
    EXPECT_EQ(m[31], 31.5);
    CallWithArray("shader_set_uniform_matrix_array", bones, 15);
    ASSERT_EQ(g_shader_builtins_errors.size(), 1u);
    EXPECT_EQ(g_shader_builtins_errors[0], "Illegal array count");
    // The refused call wrote nothing: the matrices of the call before are still there.
    EXPECT_EQ(FakeDevice::ProgramValues(s->native, (int)bones)[31], 31.5);

    Real("shader_set_uniform_f_array", {tint, 3});
    EXPECT_EQ(g_shader_builtins_errors.back(), "Illegal argument type");
    CallWithArray("shader_set_uniform_f_array", tint, 0);
    EXPECT_EQ(g_shader_builtins_errors.back(), "Illegal argument type");  // an empty array value is no array yet
}

}  // namespace
