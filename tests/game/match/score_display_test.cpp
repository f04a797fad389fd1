// The controller's Draw End on the recorder: counters, result texts, the
// end menu, the exit notice, fades, mouse cursors and the water reflection.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/maths/geometry.h"
#include "game/common/game_draw.h"
#include "game/match/match_events.h"
#include "gfx/textures/surface.h"
#include "match_run.h"

namespace {

using namespace matchrun;

// Red is the low byte, then green, then blue: 255 + 217 * 256 + 179 * 65536 = 11786751. kNavy
// accordingly has its 0x80 in the blue byte.
constexpr double kScoreCream = 255 + 217 * 256 + 179 * 65536;
constexpr double kDkGray = 0x404040, kGray = 0x808080, kNavy = 0x800000;

struct TextScoreDisplay {
    std::string text;
    double x, y, colour, outline;
    // The defaulted comparison lets gtest compare whole vectors, matching text and numbers
    // exactly.
    bool operator==(const TextScoreDisplay&) const = default;
};
// gtest finds this function through the argument's namespace and uses it to print a failed
// comparison readably.
void PrintTo(const TextScoreDisplay& t, std::ostream* os)
{
    *os << "\"" << t.text << "\"@(" << t.x << "," << t.y << ") " << t.colour << "/" << t.outline;
}

std::vector<TextScoreDisplay> Texts(const std::vector<DrawCall>& calls)
{
    // The calls keep their drawing order, so an expected list must name its texts in that order
    // too.
    std::vector<TextScoreDisplay> out;
    for (const DrawCall& c : calls)
        if (c.op == DrawOp::TextOutlined) out.push_back({c.text, c.args[0], c.args[1], c.args[2], c.args[3]});
    return out;
}
std::vector<std::vector<double>> Of(const std::vector<DrawCall>& calls, DrawOp op)
{
    std::vector<std::vector<double>> out;
    for (const DrawCall& c : calls)
        if (c.op == op) out.push_back(c.args);
    return out;
}

// Runs `body` on the duel room's controller in step 3, recording.
void OnController(std::function<void(CInstance*)> body, const char* stage = "indoors")
{
    static std::function<void(CInstance*)> run;
    run = std::move(body);
    // The default stage shows no water. River strips are drawn with SpriteExt as well, and would
    // mix with the arrows and cursors that the tests collect by that operation.
    g_setup.stagepick = stage;
    g_before = [](int step) {
        // Step 1 hands the match over in the menu room; by step 3 the duel room is running and its
        // controller can be found.
        if (step == 3) run(Controller());
    };
    ASSERT_EQ(Play(4), 0) << Duel_FirstError();
}

std::vector<DrawCall> DrawEnd(CInstance* c)
{
    std::vector<DrawCall> calls;
    // The recorder points at this local vector, so it has to be taken off before the function
    // returns. The event really runs and changes the controller, so repeated calls play successive
    // frames with no step between them.
    GameDraw_SetRecorder(&calls);
    RunEntry(match::kDrawEnd, c);
    GameDraw_SetRecorder(nullptr);
    return calls;
}

TEST_F(MatchTest, DrawEndShowsCountersResultsMenuAndExitNotice)
{
    // Winner 2 reads as Player 1, 1 as Player 2 and 0 as a draw; -1 shows no result, and -99 in
    // endless mode shows the kill total from count1. A result stands at y 108 alone and at 38
    // above the menu. Of the two counters, count2 is on the left and count1 on the right.
    struct Row {
        const char* name;
        double endless, scoredisplay, winner, display_menu, menu_select, count1, count2, exitbuffer;
        std::vector<TextScoreDisplay> want;
    };
    // 255 + 51 * 256 = 13311. The callback captures nothing and repeats this sum when it sets
    // fontcolor3, so the two have to change together.
    const double hl = 255 + 51 * 256;  // fontcolor3 while highlighted
    const std::vector<Row> rows = {
        {"counters", 0, 1, -1, 0, 0, 3, 2, 0, {{"2", 10, 10, kScoreCream, kDkGray}, {"3", 278, 10, kScoreCream, kDkGray}}},
        {"counters off, result and menu", 0, 0, 2, 1, 0, 3, 4, 0,
         {{"Player 1 Wins", 144, 38, hl, kDkGray}, {"Rematch", 144, 98, hl, kGray}, {"Return", 144, 118, kNavy, kDkGray}}},
        {"player 2 wins", 0, 0, 1, 0, 0, 1, 0, 0, {{"Player 2 Wins", 144, 108, hl, kDkGray}}},
        {"draw, Return selected", 0, 0, 0, 1, 1, 1, 1, 0,
         {{"Draw", 144, 38, hl, kDkGray}, {"Rematch", 144, 98, kNavy, kDkGray}, {"Return", 144, 118, hl, kGray}}},
        {"no kills", 1, 1, -99, 0, 0, 0, 0, 0, {{"No Kills", 144, 108, hl, kDkGray}}},
        {"one kill", 1, 1, -99, 0, 0, 1, 0, 0, {{"1 Kills", 144, 108, hl, kDkGray}}},
        {"kill counter", 1, 1, -1, 0, 0, 4, 0, 0, {{"4", 144, 10, kScoreCream, kDkGray}}},
        {"kill counter hidden", 1, 1, -1, 0, 0, -99, 0, 0, {}},
        {"survival menu", 1, 0, -1, 1, 0, 0, 0, 0,
         {{"Rematch", 144, 98, hl, kGray}, {"Return", 144, 118, kNavy, kDkGray}}},
        {"returning", 0, 0, -1, 0, 0, 0, 0, 3, {{"Returning...", 144, 108, hl, kDkGray}}},
    };
    static const std::vector<Row>* table;
    static std::vector<std::vector<TextScoreDisplay>> got;
    static std::vector<std::vector<std::vector<double>>> arrows;
    // `rows` is a local, but the whole run takes place inside OnController, so the pointer stays
    // valid for as long as it is used.
    table = &rows;
    got.clear();
    arrows.clear();
    OnController([](CInstance* c) {
        for (const Row& r : *table) {
            SetGlobal(global_var::scoredisplay, r.scoredisplay);
            const std::pair<int32_t, double> fields[] = {
                {var::endless, r.endless},     {var::winner, r.winner},   {var::display_menu, r.display_menu},
                {var::menu_select, r.menu_select}, {var::count1, r.count1}, {var::count2, r.count2},
                {var::exitbuffer, r.exitbuffer},   {var::fade, 0},          {var::fadein, 0},
                {var::fontcolor3, 255 + 51 * 256}};
            // All ten fields are written for each row, because the rows share one controller and
            // would otherwise inherit values from the row before. fade and fadein are 0 to keep
            // the cover out of the picture.
            for (const auto& [slot, value] : fields) SetNumber(c, slot, value);
            const auto calls = DrawEnd(c);
            got.push_back(Texts(calls));
            arrows.push_back(Of(calls, DrawOp::SpriteExt));
        }
    });
    // Guards the indexing below: had the run ended early, `got` would be shorter than `rows`.
    ASSERT_EQ(got.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(got[i], rows[i].want);
        if (rows[i].display_menu == 1) {
            // The arrow stands level with the selected line, 98 for Rematch and 118 for Return.
            const double y = rows[i].menu_select == 0 ? 98 : 118;
            EXPECT_EQ(arrows[i], (std::vector<std::vector<double>>{
                                     {double(asset::spr_uiarrow), 0, 96, y, 1, 1, 0, 16777215, 1}}));
        } else {
            EXPECT_TRUE(arrows[i].empty());
        }
    }
}

TEST_F(MatchTest, FadesDrawTheirAlphasUntilTheCoverIsGoneOrFull)
{
    static std::vector<float> out, in;
    static std::vector<std::vector<double>> rectangles;
    out.clear();
    in.clear();
    OnController([](CInstance* c) {
        const auto alphas = [&](std::vector<float>& into) {
            // Fourteen frames are more than either fade needs (10 and 11), so a cover drawn for
            // too long would add entries.
            for (int frame = 0; frame < 14; ++frame) {
                const auto calls = DrawEnd(c);
                // A cover is an Alpha directly followed by a Rectangle; other alpha changes are
                // passed over. Comparing i + 1 with the size, not i with size() - 1, keeps an
                // empty list from wrapping round to a huge bound.
                for (size_t i = 0; i + 1 < calls.size(); ++i)
                    if (calls[i].op == DrawOp::Alpha && calls[i + 1].op == DrawOp::Rectangle) {
                        into.push_back(float(calls[i].args[0]));
                        rectangles.push_back(calls[i + 1].args);
                    }
            }
        };
        SetNumber(c, var::fade, 0);
        // With fadein at 1 the cover thickens from 0, which darkens the picture; with 0 it thins
        // out from 1.1.
        SetNumber(c, var::fadein, 1);
        alphas(out);
        SetNumber(c, var::fade, 1.1);  // as every room start leaves it
        SetNumber(c, var::fadein, 0);
        alphas(in);
    });
    std::vector<float> want_out, want_in;
    double f = 0;
    // Adds 0.1 each time instead of multiplying, so the rounding builds up as in a value moved
    // frame by frame and the floats can be compared exactly. The ten values run from 0 to 0.9.
    for (int i = 0; i < 10; ++i, f += 0.1) want_out.push_back(float(f));
    f = 1.1;
    // Eleven values from 1.1 down to 0.1; once the fade is down to about 0 the cover is no longer
    // drawn.
    for (int i = 0; i < 11; ++i, f -= 0.1) want_in.push_back(float(f));
    EXPECT_EQ(out, want_out);
    EXPECT_EQ(in, want_in);
    ASSERT_FALSE(rectangles.empty());
    EXPECT_EQ(rectangles[0], (std::vector<double>{0, 0, 288, 216, 0}));
}

TEST_F(MatchTest, MouseControlledFightersGetTheirAimingCursor)
{
    static std::vector<std::vector<double>> cursors;
    static std::vector<double> want;
    OnController([](CInstance* c) {
        CInstance* f = FighterTagged(1);
        SetText(f, var::pad_num, "keyboardmouse");
        SetNumber(f, var::cursor_x, 150);
        SetNumber(f, var::cursor_y, 90);
        SetNumber(f, var::mouseframe, 2.5);
        f->image_blend = 0x00FF00;
        cursors = Of(DrawEnd(c), DrawOp::SpriteExt);
        // Built here because the fighter's position is at hand only during the run. Frame 2.5 is
        // drawn as 2, the angle points from the fighter to the cursor at (150, 90), and the tint
        // is the fighter's own image_blend.
        want = {double(asset::spr_mouse), 2, 150, 90, 1, 1, Math_PointDirection(f->x, f->y, 150, 90), 0x00FF00, 0.75};
    });
    // A single entry: the other fighter plays on keyboard2 and gets no cursor.
    EXPECT_EQ(cursors, (std::vector<std::vector<double>>{want}));
}

// The floor line is at 160 and the view begins at 26, so the reflected strip has 160 - 26 = 134
// rows. Drawn from y 294 with a vertical scale of -1, it reaches up to 294 - 134 = 160 and so
// meets the floor line upside down.
TEST_F(MatchTest, WaterReflectionSkipsTheFrameThatMakesItsSurfaceThenMirrorsAndScrolls)
{
    static std::vector<DrawCall> first, second, dry;
    static double time_after_first = -1, time_after_second = -1, surf = -1;
    static std::vector<double> moved, dry_moved;
    OnController(
        [](CInstance* c) {
            SetNumber(c, var::viewoffset, 26);
            // No surface has this handle, so the first Draw End has to make one. It draws no
            // reflection in that frame and leaves the time at 0.
            SetNumber(c, var::surf, -4);
            first = DrawEnd(c);
            time_after_first = Number(c, var::var_time_var);
            surf = Number(c, var::surf);
            SetNumber(c, var::watermove, -287.9);  // wraps this frame
            second = DrawEnd(c);
            time_after_second = Number(c, var::var_time_var);
            moved = {Number(c, var::waterframe), Number(c, var::watermove), Number(c, var::watermove2)};
            // With waterfloor at 0 the event neither draws the water nor moves it; the three
            // values are read again to show that.
            SetNumber(c, var::waterfloor, 0);
            dry = DrawEnd(c);
            dry_moved = {Number(c, var::waterframe), Number(c, var::watermove), Number(c, var::watermove2)};
            // The test frees the surface that the first hand-run event made.
            Surface_Free(int(surf), false);
        },
        "grass");
    EXPECT_TRUE(Of(first, DrawOp::SurfacePartExt).empty());
    EXPECT_TRUE(Of(first, DrawOp::SpriteExt).empty());
    EXPECT_EQ(time_after_first, 0);
    EXPECT_GE(surf, 0);

    EXPECT_NEAR(time_after_second, 0.06, 1e-12);
    EXPECT_EQ(Of(second, DrawOp::SurfaceTarget), (std::vector<std::vector<double>>{{surf}}));
    EXPECT_EQ(Of(second, DrawOp::ClearAlpha), (std::vector<std::vector<double>>{{0, 0}}));
    EXPECT_EQ(Of(second, DrawOp::SurfaceReset).size(), 1u);
    // rows above the floor line (160) mirrored about it, in a 288-wide view from y 26
    EXPECT_EQ(Of(second, DrawOp::SurfacePartExt),
              (std::vector<std::vector<double>>{{surf, 0, 0, 288, 134, 0, 294, 1, -1, double(0xC8C8C8), 1}}));
    const double river = asset::spr_river2;
    // Each river layer is drawn twice, 288 apart, so that it fills the view while scrolling: the
    // first at -287.9 and 0.1. The second has a horizontal scale of -1 and extends left from its
    // x, hence -144 + 288 = 144 and -144 + 576 = 432. The floats repeat the rounding of the
    // recorded positions.
    const float m = float(-287.9), m2 = -144;
    EXPECT_EQ(Of(second, DrawOp::SpriteExt),
              (std::vector<std::vector<double>>{{river, 0, m, 160, 1, 1, 0, 16777215, 0.1f},
                                                {river, 0, float(-287.9 + 288), 160, 1, 1, 0, 16777215, 0.1f},
                                                {river, 2, m2 + 288, 160, -1, 1, 0, 16777215, 0.05f},
                                                {river, 2, m2 + 576, 160, -1, 1, 0, 16777215, 0.1f}}));
    EXPECT_EQ(Of(second, DrawOp::BlendMode), (std::vector<std::vector<double>>{{1}, {0}}));
    ASSERT_EQ(moved.size(), 3u);
    EXPECT_NEAR(moved[0], 0.2, 1e-12);
    EXPECT_EQ(moved[1], 0);  // 288 + watermove reached 0 or less: back to 0
    // One frame with water moved the second layer by 0.3, from -144.
    EXPECT_NEAR(moved[2], -144.3, 1e-12);
    EXPECT_TRUE(Of(dry, DrawOp::SurfacePartExt).empty());
    EXPECT_TRUE(Of(dry, DrawOp::SpriteExt).empty());
    EXPECT_EQ(dry_moved, moved);
}

}  // namespace
