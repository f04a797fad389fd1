// 3D models: recorded commands replayed once per texture into recorders,
// recoloured when the draw colour changes, and kept as text in files and
// binary buffers.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "data/buffer_table.h"
#include "data/save_area.h"
#include "gfx/shapes/model3d.h"
#include "gfx/shapes/primitive3d.h"
#include "gfx/textures/texture.h"
#include "three_d_fixture.h"

namespace {

// The value starts out undefined, so RValue_SetString writes into an initialised one.
RValue TextModel3d(const char* s)
{
    RValue v = RValue_MakeUndefined();
    RValue_SetString(&v, s);
    return v;
}

// Gives each test its own temporary folder as the save area, so model files saved by a bare name
// land there and vanish with it. The base fixture is set up first and torn down last, around the
// buffers and files used here. Tests build models through the built-ins, then look at the stored
// commands with Model3D_Get or at what a draw recorded with Counts.
class Models : public ThreeDTest {
protected:
    std::filesystem::path folder;

    void SetUp() override
    {
        ThreeDTest::SetUp();
        Register(false);
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/model3d_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        // The path from mkdtemp ends without a slash; one is added so that the area is given as a
        // folder.
        LoadSave_SetSaveArea((folder.string() + "/").c_str());
    }
    void TearDown() override
    {
        Buffer_FreeAll();
        LoadSave_Reset();
        std::filesystem::remove_all(folder);
        ThreeDTest::TearDown();
    }

    static std::vector<std::string> FileLines(const std::filesystem::path& path)
    {
        // A missing file gives no lines and no error here, so callers check the number of lines
        // before they index them.
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    static std::vector<int> Counts(double model, int recorder = 0)
    {
        int t = 0, l = 0, p = 0;
        // These are vertices, not primitives, in the order triangles, lines, points: a block of
        // twelve triangles counts as {36, 0, 0} and one line as {0, 2, 0}.
        Model3D_RecorderCounts(Model3D_Get(int64_t(model)), recorder, &t, &l, &p);
        return {t, l, p};
    }
};

TEST_F(Models, SavedFilesHoldOneFixedWidthLinePerCommand)
{
    const double m = Real("d3d_model_create");
    Call("d3d_model_block", {m, 0, 0, 0, 10, 20, 30, 1, 2});
    // The new folder has no models folder in it, so the save must create it before the file can be
    // read below.
    CallValues("d3d_model_save", {RValue_MakeReal(m), TextModel3d("models/box.txt")});
    const std::vector<std::string> lines = FileLines(folder / "models/box.txt");
    ASSERT_EQ(lines.size(), 3u);
    // A fixed header, then the number of commands, then the commands themselves. The loader
    // refuses a text that starts with 101 instead.
    EXPECT_EQ(lines[0], "100");
    EXPECT_EQ(lines[1], "1");
    // The command's kind comes first, then ten values of eleven columns and four decimals each. A
    // block uses eight of them, so the last two are written as zeros.
    EXPECT_EQ(lines[2], "10     0.0000     0.0000     0.0000    10.0000    20.0000    30.0000     1.0000     2.0000"
                        "     0.0000     0.0000");
}

TEST_F(Models, LoadedModelsDrawLikeTheirOriginals)
{
    const double a = Real("d3d_model_create");
    Call("d3d_model_block", {a, 0, 0, 0, 1, 1, 1, 1, 1});
    Call("d3d_model_cylinder", {a, 0, 0, 0, 2, 2, 2, 1, 1, 1, 24});
    CallValues("d3d_model_save", {RValue_MakeReal(a), TextModel3d("m.txt")});
    const double b = Real("d3d_model_create");
    EXPECT_EQ(Real("d3d_model_load", {b, 0}), 0);  // "0" names no file
    EXPECT_EQ(CallValues("d3d_model_load", {RValue_MakeReal(b), TextModel3d("m.txt")}).val, 1);
    const Model3D* loaded = Model3D_Get(int64_t(b));
    ASSERT_EQ(loaded->commands.size(), 2u);
    EXPECT_EQ(loaded->commands[1].kind, kModelCylinder);
    // The last two of the ten values are the ones a short or shifted line would lose: the closing
    // flag 1 and the 24 steps.
    EXPECT_EQ(loaded->commands[1].values[8], 1);
    EXPECT_EQ(loaded->commands[1].values[9], 24);
    // Both models must be drawn before counting, because it is a draw that makes the recorder
    // Counts looks at.
    Call("d3d_model_draw", {a, 0, 0, 0, -1});
    Call("d3d_model_draw", {b, 0, 0, 0, -1});
    // A fan or strip of n vertices gives n - 2 triangles, so each model ends with 36 + 96 * 3 =
    // 324 triangle vertices.
    EXPECT_EQ(Counts(a), Counts(b));
    // Block 36, cylinder fans 26 + 26 -> 24 + 24 triangles, strip 50 -> 48 triangles.
    EXPECT_EQ(Counts(b), (std::vector<int>{36 + (24 + 48 + 24) * 3, 0, 0}));
}

TEST_F(Models, BufferTextRoundTrips)
{
    const double a = Real("d3d_model_create");
    // Kind 2 is a list of lines, so the two vertices that follow make one line.
    Call("d3d_model_primitive_begin", {a, 2});
    // The fractions used here are exact in binary and need at most four decimals, so the text can
    // return them unchanged and the comparison below can be exact.
    Call("d3d_model_vertex_colour", {a, 1.5, -2.25, 3, 0x123456, 0.5});
    Call("d3d_model_vertex_normal_texture_colour", {a, 1, 2, 3, 0, 0, 1, 0.5, 0.25, 0xABCDEF, 1});
    Call("d3d_model_primitive_end", {a});
    // Sixteen bytes are far fewer than the text needs, so the save has to enlarge the buffer.
    const int buffer = Buffer_Create(16, 1, 1);
    Call("d3d_model_save_buffer", {a, double(buffer)});
    // The save leaves the position at the start, so the load below can read the text without a
    // seek.
    EXPECT_EQ(Buffer_Get(buffer)->position, 0);
    const double b = Real("d3d_model_create");
    Call("d3d_model_load_buffer", {b, double(buffer)});
    const Model3D* x = Model3D_Get(int64_t(a));
    const Model3D* y = Model3D_Get(int64_t(b));
    ASSERT_EQ(y->commands.size(), x->commands.size());
    for (size_t i = 0; i < x->commands.size(); ++i) {
        EXPECT_EQ(y->commands[i].kind, x->commands[i].kind);
        // All ten values are compared, including those the command does not use.
        for (int k = 0; k < 10; ++k) EXPECT_EQ(y->commands[i].values[k], x->commands[i].values[k]) << i << " " << k;
    }
    Call("d3d_model_draw", {b, 0, 0, 0, -1});
    EXPECT_EQ(Counts(b), (std::vector<int>{0, 2, 0}));
}

// Every finite value is written whole, however large: an integer field of
// a file read (a colour) keeps the number it holds, and a field left blank
// would move the next value into its place when the model is read back.
TEST_F(Models, TheLargestFiniteValuesAreSavedWhole)
{
    const double a = Real("d3d_model_create");
    // The huge numbers stand in colour fields: the fourth value of the kind 3 line and the ninth
    // of the kind 9 line.
    const std::string text = "100\n3\n0 2\n3 1 2 3 1e300 0.5\n9 -3e38 3e38 1 0 0 1 0.5 0.25 -1.7976931348623157e308 1\n";
    ASSERT_TRUE(Model3D_LoadText(Model3D_Get(int64_t(a)), reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    const Model3D* x = Model3D_Get(int64_t(a));
    ASSERT_EQ(x->commands.size(), 3u);
    // Confirms that the parser kept the number as a double; otherwise the round trip below would
    // compare values already damaged.
    ASSERT_EQ(x->commands[1].values[3], 1e300);
    // Written out in full, 1e300 has 301 digits, which must not be cut to the usual eleven
    // columns.
    CallValues("d3d_model_save", {RValue_MakeReal(a), TextModel3d("big.txt")});
    const int buffer = Buffer_Create(16, 1, 1);
    Call("d3d_model_save_buffer", {a, double(buffer)});
    const double from_file = Real("d3d_model_create"), from_buffer = Real("d3d_model_create");
    EXPECT_EQ(CallValues("d3d_model_load", {RValue_MakeReal(from_file), TextModel3d("big.txt")}).val, 1);
    Call("d3d_model_load_buffer", {from_buffer, double(buffer)});
    // The file and the buffer are separate ways out and back, so each copy is held against the
    // original.
    for (const double b : {from_file, from_buffer}) {
        const Model3D* y = Model3D_Get(int64_t(b));
        ASSERT_EQ(y->commands.size(), x->commands.size());
        for (size_t i = 0; i < x->commands.size(); ++i)
            for (int k = 0; k < 10; ++k) EXPECT_EQ(y->commands[i].values[k], x->commands[i].values[k]) << i << " " << k;
    }
}

TEST_F(Models, TextsAreReadAsFarAsTheyGo)
{
    // One model takes the cases in turn. The third leaves one command and the fourth, a bare
    // header, leaves none, which shows that a load replaces what the model held.
    Model3D* m = Model3D_Get(Model3D_Create());
    const struct {
        const char* text;
        bool ok;
        size_t commands;
    } kCases[] = {
        {"101\n1\n2 1 2 3 0 0 0 0 0 0 0\n", false, 0},
        {"100\r\n\r\n5\n2 1 2\n", true, 1},       // fewer lines than the count, numbers missing
        {"100\n1\n2 1 2 3\n2 4 5 6\n", true, 1},  // more lines than the count
        {"100", true, 0},
        {"", false, 0},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(Model3D_LoadText(m, reinterpret_cast<const uint8_t*>(c.text), std::strlen(c.text)), c.ok) << c.text;
        EXPECT_EQ(m->commands.size(), c.commands) << c.text;
    }
    // Twelve is the exact length of this text. The line stops after two numbers, so the values
    // from index 2 on read as zero.
    Model3D_LoadText(m, reinterpret_cast<const uint8_t*>("100\n5\n2 1 2\n"), 12);
    EXPECT_EQ(m->commands[0].values[1], 2);
    EXPECT_EQ(m->commands[0].values[2], 0);

    ErrorConsoleCapture log;
    const double other = Real("d3d_model_create");
    EXPECT_EQ(CallValues("d3d_model_load", {RValue_MakeReal(other), TextModel3d("missing.txt")}).val, 0);
    EXPECT_NE(log.Text().find("d3d_model_load - unable to find file missing.txt\n"), std::string::npos);
    std::ofstream(folder / "bad.txt") << "101\n1\n2 0 0 0 0 0 0 0 0 0 0\n";
    // The vertex gives the load something to remove. The built-in answers 1 because the file was
    // found, although its text is refused, and the model ends up empty.
    Call("d3d_model_vertex", {other, 1, 2, 3});
    EXPECT_EQ(CallValues("d3d_model_load", {RValue_MakeReal(other), TextModel3d("bad.txt")}).val, 1);
    EXPECT_TRUE(Model3D_Get(int64_t(other))->commands.empty());
}

// A model file may hold any number in an integer field (a colour, a step
// count): past int it converts as the machine's conversion does, and the
// model draws. The steps of a cylinder, a cone and an ellipsoid past int
// draw as at their least.
TEST_F(Models, IntegerFieldsOfAFileConvertDefinedAtAnySize)
{
    const double m = Real("d3d_model_create");
    // 2147483648 and -2147483649 are the first whole numbers outside int on either side; the
    // others are far outside it, infinite or not a number.
    for (const char* value : {"1e300", "-1e300", "3e38", "1e20", "-1e20", "2147483648", "-2147483649", "inf", "nan"}) {
        // Eight commands follow the count. Kinds 3, 5, 7 and 9 are vertices with the value as
        // their colour; kinds 11 and 13 are shapes with it as the step count at the end.
        std::string text = "100\n8\n0 4\n";
        text += std::string("3 0 0 0 ") + value + " 1\n";
        text += std::string("5 0 0 0 0 0 ") + value + " 1\n";
        text += std::string("7 0 0 0 0 0 1 ") + value + " 1\n";
        text += std::string("9 0 0 0 0 0 1 0 0 ") + value + " 1\n";
        text += "1\n";
        text += std::string("11 0 0 0 1 1 1 1 1 1 ") + value + "\n";
        text += std::string("13 0 0 0 1 1 1 1 1 ") + value + "\n";
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        ASSERT_TRUE(Model3D_LoadText(Model3D_Get(int64_t(m)), bytes, text.size()));
        Call("d3d_model_draw", {m, 0, 0, 0, -1});
        // Only asks that some triangles come out, since the colours and steps behind them differ
        // from value to value.
        EXPECT_GT(Counts(m)[0], 0) << value;
    }
}

TEST_F(Models, EachTextureGetsOneRecorder)
{
    const double m = Real("d3d_model_create");
    Call("d3d_model_floor", {m, 0, 0, 0, 4, 4, 0, 1, 1});
    std::vector<uint32_t> pixels(4, 0xFFFFFFFFu);
    const int texture = GR_Texture_CreateFromPixels(2, 2, pixels.data(), 16);
    Call("d3d_model_draw", {m, 0, 0, 0, -1});
    // Only the position differs from the draw before, so the same recorder serves and the count
    // stays at 1.
    Call("d3d_model_draw", {m, 5, 0, 0, -1});
    EXPECT_EQ(Model3D_RecorderCount(Model3D_Get(int64_t(m))), 1);
    Call("d3d_model_draw", {m, 0, 0, 0, double(texture)});
    EXPECT_EQ(Model3D_RecorderCount(Model3D_Get(int64_t(m))), 2);
    // A freed texture id makes its recorder be built again.
    GR_Texture_Free(texture);
    const int again = GR_Texture_CreateFromPixels(2, 2, pixels.data(), 16);
    // The new texture must get the freed id back, or the draw below would merely meet an unknown
    // texture instead of a recorder left from the old one.
    ASSERT_EQ(again, texture);
    Call("d3d_model_draw", {m, 0, 0, 0, double(texture)});
    // The stale recorder is replaced in its place; a third one would show that it had been kept.
    EXPECT_EQ(Model3D_RecorderCount(Model3D_Get(int64_t(m))), 2);
    // Draws go straight to the device at the position.
    fake->ClearLog();
    Call("d3d_model_draw", {m, 7, 8, 9, -1});
    ASSERT_EQ(fake->draws.size(), 1u);
    EXPECT_EQ(fake->draws[0].fvf, 0x152u);
    // The floor is a single rectangle, drawn as two triangles.
    EXPECT_EQ(fake->draws[0].primitives, 2u);
}

TEST_F(Models, NewDrawColoursRecolourOnlyTheVerticesThatFollowedIt)
{
    const double m = Real("d3d_model_create");
    // Kind 4 is a triangle list. Vertices 0 and 2 have no colour of their own and follow the draw
    // colour, while vertex 1 carries its own.
    Call("d3d_model_primitive_begin", {m, 4});
    Call("d3d_model_vertex", {m, 0, 0, 0});
    Call("d3d_model_vertex_colour", {m, 1, 0, 0, 0x0000FF, 1});
    Call("d3d_model_vertex", {m, 0, 1, 0});
    Call("d3d_model_primitive_end", {m});
    GR_Draw_SetColour(0x00FF00);
    Call("d3d_model_draw", {m, 0, 0, 0, -1});
    const Model3D* model = Model3D_Get(int64_t(m));
    // Read before the draw colour changes, to prove afterwards that the middle vertex was left
    // alone.
    const uint32_t own = Model3D_RecorderTriangleColours(model, 0)[1];
    GR_Draw_SetColour(0xFF0000);
    Call("d3d_model_draw", {m, 0, 0, 0, -1});
    const std::vector<uint32_t> c = Model3D_RecorderTriangleColours(model, 0);
    // The recorder holds the device colour with its lowest bit clear, so that bit is masked off in
    // the expected value as well.
    EXPECT_EQ(c[0], GR_Draw_GetDeviceColour() & ~1u);
    EXPECT_EQ(c[2], GR_Draw_GetDeviceColour() & ~1u);
    EXPECT_EQ(c[1], own);
    // The recolouring works inside the existing recorder; no second one is built for the new
    // colour.
    EXPECT_EQ(Model3D_RecorderCount(model), 1);
}

TEST_F(Models, ShortStripsAddNothingAndSlotsAreReused)
{
    const double m = Real("d3d_model_create");
    // Kind 5 is a strip, which needs three vertices for its first triangle, so a single one must
    // leave all counts at zero.
    Call("d3d_model_primitive_begin", {m, 5});
    Call("d3d_model_vertex", {m, 0, 0, 0});
    Call("d3d_model_primitive_end", {m});
    Call("d3d_model_draw", {m, 0, 0, 0, -1});
    EXPECT_EQ(Counts(m), (std::vector<int>{0, 0, 0}));
    // The first model gets id 0, which is why the literal 0 below destroys this model and the next
    // create returns 0 again.
    EXPECT_EQ(m, 0);
    Call("d3d_model_destroy", {0});
    EXPECT_EQ(Real("d3d_model_create"), 0);
    Call("d3d_model_draw", {42, 0, 0, 0, -1});  // unknown models do nothing
    Call("d3d_model_block", {42, 0, 0, 0, 1, 1, 1, 1, 1});
    EXPECT_TRUE(g_3d_errors.empty());
}

}  // namespace
