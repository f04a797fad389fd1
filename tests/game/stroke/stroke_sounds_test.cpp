// Which sounds the strokes and pieces start: the swing, the block and a
// bloody blade's splash, the two parries, a kill (none for a harmless 99)
// and one thud of a falling piece while it still plays.
#include <algorithm>
#include <vector>

#include "game/game_data.h"
#include "stroke_world.h"

namespace {

using namespace stroke_world;
using StrokeSounds = World;

// True as soon as one of the started sounds is in the given set, so a caller can accept either of
// two variants; an empty list gives false.
bool Has(const std::vector<int32_t>& sounds, std::initializer_list<int32_t> any)
{
    for (int32_t s : sounds)
        if (std::find(any.begin(), any.end(), s) != any.end()) return true;
    return false;
}

TEST_F(StrokeSounds, SwingBlockParryAndKillSoundsStartWhereTheyHappen)
{
    Run(1, [&](int) {
        int32_t last = -1;
        // Moves the mark past voices already started, so the next call reports only what the test
        // itself causes.
        NewSounds(last);
        static RValue result;
        const NativeCodeRow* code = Game_CodeTable();

        CInstance* s = MakeStroke(100, 120, asset::spr_mids, "mid", 1, 0, 1, 1);
        EXPECT_EQ(NewSounds(last), std::vector<int32_t>{asset::s_swing});

        // A bloody stroke blocked: the block, then the splash.
        CInstance* v = MakeFighter(160, 120, -1, 0, 2);
        double l, t, r, b;
        fx::Box(v, &l, &t, &r, &b);
        double sl, st, sr, sb;
        fx::Box(s, &sl, &st, &sr, &sb);
        // Shifts the stroke so that its box's right edge lands 10 pixels past the fighter's left
        // edge. With l = 150 and sr = 130, x grows by 30 and the right edge comes to 160.
        s->SetPosition(float(s->x + l + 10 - sr), s->y);
        Set(s, var::blood, 1);
        // The event is called straight from the code table, stroke as self and fighter as other,
        // so no collision pass has to find the pair.
        code[167].function(s, v, &result, 0, nullptr);
        EXPECT_EQ(NewSounds(last), (std::vector<int32_t>{asset::s_block, asset::s_blood2}));

        // A clash.
        CInstance* f = MakeFighter(40, 120, 1, 1, 5);
        Word(f, var::height, "low");
        CInstance* older = MakeStroke(100, 120, asset::spr_mids, "mid", 1, 0, 1, 5);
        CInstance* younger = MakeStroke(110, 120, asset::spr_mids, "mid", -1, 0, 0, 6);
        older->image_index = 1;
        NewSounds(last);
        // The younger stroke is self here, the order in which a clash at different frames acts.
        code[168].function(younger, older, &result, 0, nullptr);
        EXPECT_TRUE(Has(NewSounds(last), {asset::s_parry, asset::s_parry2}));

        // A kill, and a harmless high stroke from behind.
        for (const bool behind : {false, true}) {
            CInstance* victim = MakeFighter(160, 200, -1, 0, 2);
            Word(victim, var::state, "busy");
            CInstance* k = MakeStroke(132, 200, asset::spr_highs, "high", behind ? -1 : 1, 0, 1, 1);
            // The stroke now faces the same way as the victim, which makes it a blow from behind.
            if (behind) k->SetPosition(158, 200);
            // 1.2 lies in the hit window, so only the direction separates the two passes.
            k->image_index = 1.2f;
            NewSounds(last);
            code[167].function(k, victim, &result, 0, nullptr);
            EXPECT_EQ(Has(NewSounds(last), {asset::s_kill, asset::s_kill2}), !behind);
            EXPECT_EQ(N(victim, var::hp) == 0, !behind);
            // Both go before the next pass, which puts its own pair on the same spot.
            fx::Destroy(victim);
            fx::Destroy(k);
        }
    });
}

TEST_F(StrokeSounds, AFallingPieceThudsOnceNearItsEndAndNotWhenStopped)
{
    int thuds = 0;
    int32_t last = -1;
    Run(40, [&](int frame) {
        if (frame == 0) {
            NewSounds(last);
            CInstance* p = fx::Create(asset::obj_anim2, 100, 120);
            p->SetSpriteIndex(asset::spr_phead);  // 10 frames: thuds past frame 8
            // From 7 at 0.1 a step, frame 8 is passed after about ten steps, leaving many later
            // steps in the run where a second thud would show.
            p->image_index = 7.0f;
            p->image_speed = 0.1f;
            CInstance* q = fx::Create(asset::obj_anim2, 140, 120);
            q->SetSpriteIndex(asset::spr_phead);
            // Already past frame 8, so only its zero speed can keep it silent.
            q->image_index = 9.0f;
            q->image_speed = 0;
            return;
        }
        for (int32_t s : NewSounds(last)) thuds += s == asset::s_fall2;
    });
    EXPECT_EQ(thuds, 1) << "one thud from the playing piece, none from the stopped one";
}

}  // namespace
