// The drawing actions on the recording device: the health bar's colour
// tables, relative corners and the missing-asset reports.
#include <set>
#include <string>
#include <vector>

#include "fixture.h"
#include "../support/builtin_call.h"

#include "core/errors/error.h"
#include "draw/builtins/actions_draw.h"
#include "gfx/shapes/primitive.h"
#include "runner/builtins/actions.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_state.h"
#include "script/builtins/builtin_registry.h"
#include "../support/error_sink.h"

namespace {

// The error sink is given a lambda without captures, so the reports gather in a global, which
// SetUp clears for each test.
std::vector<std::string> g_reports;

class DrawActions : public DrawTest {
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        Builtin_FreeAll();
        Action_RegisterBuiltins();
        DrawActions_Install();
        g_reports.clear();
        error_sink::Install([](const char* text, bool) { g_reports.push_back(text); });
    }
    void TearDown() override
    {
        // The run state is shared by the whole process. A relative flag or a health of 50 left
        // behind would change what later tests draw.
        Run_State().argument_relative = false;
        Run_State().health = 100;
        Error_Reset();
        Builtin_FreeAll();
        DrawTest::TearDown();
    }
    static void Call(const char* name, std::initializer_list<double> reals, CInstance* self = nullptr)
    {
        CallBuiltinWith(name, self, RealArguments(reals));
    }
    // Colours of the filled (non-black) vertices drawn.
    std::set<uint32_t> FillColours()
    {
        std::set<uint32_t> out;
        for (const VertexColourTex& v : Drawn())
            if ((v.colour & 0xFFFFFFu) != 0) out.insert(v.colour);
        return out;
    }
};

}  // namespace

TEST_F(DrawActions, TheHealthBarTakesItsColoursFromTheTables)
{
    struct Case {
        double health, back, bar;
        std::set<uint32_t> colours;  // ARGB of the non-black fills
    };
    // Colours are ARGB: at health 50, bar code 0 gives 0xFFFFFF00, which is yellow, and at 100 it
    // gives 0xFF00FF00, green. Bar code 14 is yellow at 75 too, as it does not vary with health.
    const std::vector<Case> cases = {
        {50, 0, 0, {0xFFFFFF00u}},                 // middle of red, yellow, green; no background
        {100, 0, 0, {0xFF00FF00u}},
        {50, 2, 0, {0xFF808080u, 0xFFFFFF00u}},    // grey background
        {50, 0, 1, {0xFF808080u}},                 // black to white
        {75, 0, 14, {0xFFFFFF00u}},                // one colour throughout
        {50, 0, 99, {}},                           // unknown bar code: black
        {50, 99, 12, {0xFFFF0000u}},               // unknown back code: black background
    };
    for (const Case& c : cases) {
        Run_State().health = c.health;
        Call("action_draw_health", {0, 0, 20, 10, c.back, c.bar});
        // The sets must match exactly, so this relies on Drawn() not repeating vertices from
        // earlier cases. Otherwise the yellow of the first case would show up in the second.
        EXPECT_EQ(FillColours(), c.colours) << c.health << " " << c.back << " " << c.bar;
    }
}

TEST_F(DrawActions, RelativeShapesAreOffsetByTheCaller)
{
    // The caller stands at (100, 50), so the corner (1, 2) must land at (101, 52).
    CInstance caller(100, 50, 100001, -1, false);
    Run_State().argument_relative = true;
    GR_Draw_SetColour(0xFFFFFF);
    Call("action_draw_rectangle", {1, 2, 5, 6, 0}, &caller);
    const std::vector<VertexColourTex> v = Drawn();
    ASSERT_FALSE(v.empty());
    EXPECT_FLOAT_EQ(v[0].x, 101);
    EXPECT_FLOAT_EQ(v[0].y, 52);
}

TEST_F(DrawActions, MissingAssetsAreReported)
{
    // No data file is loaded in this test, so index 3 names no sprite and no background. Each call
    // must report and return, and the reports are compared in call order.
    Call("action_draw_sprite", {3, 0, 0, 0});
    Call("action_draw_background", {3, 0, 0, 0});
    EXPECT_EQ(g_reports, (std::vector<std::string>{"Trying to draw a non-existing sprite.",
                                                   "Trying to draw a non-existing background."}));
}
