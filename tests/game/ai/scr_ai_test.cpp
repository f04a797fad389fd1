// The computer fighter's per-step decision, one stage at a time: variables
// set on two fighters, a call (or a few), then the inputs, intentions,
// countdowns and the number of random draws checked.
#include "ai_fixture.h"

#include <vector>

namespace {

using namespace ai_test;

// RunCases takes a plain function pointer with one fighter argument, so this binds the script id
// that CallScript also needs. Every table below drives the decider through it.
void ScrAi(CInstance* self) { CallScript(script_id::scr_ai, self); }

TEST_F(DuelAi, TheSnapshotLooksEightStepsAheadAndNamesTheStrokeHeight)
{
    Run([] {
        RunCases(ScrAi, {
            {"toward at 1.1", 50, [](CInstance*, CInstance* t) { Set(t, var::hspd, -1.1); },
             {Want(var::tdist, 41), Want(var::tspd, 0), Want(var::tstate, "idle"), Want(var::tframe, 0),
              Want(var::tblock, "mid"), Want(var::tdodge, 0), Want(var::tfacing, -1), Want(var::taction, 0),
              Want(var::safezone, 64), Want(var::attackzone, 60), Want(var::overheadzone, 42),
              Want(var::closerange, 34), Want(var::trackrate, 7), Want(var::tslash, asset::spr_mids),
              Want(var::tcharge, 0), Want(var::theight, "mid"), Want(var::dodge, 0)}},
            {"away at 1.1", 50, [](CInstance*, CInstance* t) { Set(t, var::hspd, 1.1); }, {Want(var::tdist, 58)}},
            {"high stroke", 50, [](CInstance*, CInstance* t) { Set(t, var::slashspr, asset::spr_highs); },
             {Want(var::theight, "high")}},
            {"low stroke", 50, [](CInstance*, CInstance* t) { Set(t, var::slashspr, asset::spr_lows); },
             {Want(var::theight, "low")}},
            {"other sprite keeps the height", 50,
             [](CInstance* s, CInstance* t) {
                 Set(t, var::slashspr, asset::spr_pmid);
                 // The height has to be there beforehand, because this sprite names none. The next
                 // case leaves it out and ends with theight unset, so together they show that the
                 // snapshot skips the write instead of storing a default.
                 Set(s, var::theight, "high");
             },
             {Want(var::theight, "high"), Want(var::tslash, asset::spr_pmid)}},
            {"other sprite before any height", 50,
             [](CInstance*, CInstance* t) { Set(t, var::slashspr, asset::spr_pmid); }, {Want::Unset(var::theight)}},
            {"the snapshot clears a dodge", 50, [](CInstance* s, CInstance*) { Set(s, var::dodge, 1); },
             {Want(var::dodge, 0)}},
            {"no snapshot while the countdown runs", 50,
             [](CInstance* s, CInstance*) {
                 // A countdown of 3 is not due, so it only falls to 2. The dodge input set next to
                 // it survives, whereas the case before, with the snapshot due, loses it. That
                 // ties the clearing to the snapshot and not to the call.
                 Set(s, var::trackrate, 3);
                 Set(s, var::dodge, 1);
             },
             {Want::Unset(var::tdist), Want(var::dodge, 1), Want(var::trackrate, 2)}},
            {"a strike is a one-step pulse", 50, [](CInstance* s, CInstance*) { Set(s, var::strike, 1); },
             {Want(var::strike, 0)}},
        });
    });
}

// The candidates differ only in pad_num: -4, "keyboard" and "ai". Creation order matters here,
// since the decider comes first and pad second, which makes pad the last candidate visited.
// Creating them in another order would change the expected target.
TEST_F(DuelAi, TheTargetSearchTakesTheLastFighterWithoutAiInWithOrder)
{
    Run([] {
        RemoveFighters();
        CInstance* s = MakeFighter(100, 160);
        BaseDecider(s);
        CInstance* pad = MakeFighter(150, 160);
        BaseTarget(pad);
        CInstance* keys = MakeFighter(200, 160);
        BaseTarget(keys);
        Set(keys, var::pad_num, "keyboard");
        CInstance* other_ai = MakeFighter(250, 160);
        BaseTarget(other_ai);
        Set(other_ai, var::pad_num, "ai");
        // The with statement visits the newest fighter first, so the oldest
        // candidate is visited last.
        std::vector<double> visited;
        // The iterator moves the self and other it is given, so it works on copies and s stays the
        // decider for the calls below.
        CInstance* it_self = s;
        CInstance* it_other = nullptr;
        WithIterator it;
        if (VM_WithBegin(&it, &it_self, &it_other, asset::obj_player) > 0) {
            // A positive count from VM_WithBegin means it_self already stands on the first
            // fighter, hence the test at the bottom of the loop. VM_WithEnd comes after the if, so
            // it closes the iteration even when nothing was visited.
            do visited.push_back(it_self->id);
            while (VM_WithNext(&it, &it_self));
        }
        VM_WithEnd(&it, &it_self, &it_other);
        ASSERT_EQ(visited.size(), 4u);
        EXPECT_EQ(visited.back(), s->id);
        EXPECT_EQ(visited[2], pad->id);

        // Draws runs the call once, so the search and the snapshot checked below both come from
        // this one step. The 0 means that choosing among several candidates takes nothing from the
        // generator.
        EXPECT_EQ(Draws([&] { CallScript(script_id::scr_ai, s); }), 0);
        Expect(s, Want(var::targ, pad->id), "search");
        Expect(s, Want(var::tdist, 50), "search");
        // Once set, the target is kept: no new search.
        Command_DestroyInstance(pad);
        // The keyboard fighter still stands at 200 and would qualify, so a fresh search would name
        // it. Finding the destroyed fighter's id in targ shows that the search depends on targ
        // being set, not on the target still existing.
        CallScript(script_id::scr_ai, s);
        Expect(s, Want(var::targ, pad->id), "kept");

        // A gamepad slot (a number) is a possible target too.
        RemoveFighters();
        s = MakeFighter(100, 160);
        BaseDecider(s);
        CInstance* slot0 = MakeFighter(140, 160);
        BaseTarget(slot0);
        // This has to follow BaseTarget, which writes -4. Zero is the interesting slot number: a
        // search that read it as "no pad" would leave targ at -4.
        Set(slot0, var::pad_num, 0);
        CallScript(script_id::scr_ai, s);
        Expect(s, Want(var::targ, slot0->id), "gamepad");
    });
}

// Without a target a due decision is not taken and its countdown just runs on: trackrate,
// positionrate and defenserate go from 0 to -1 instead of reloading from their caps, and
// attackrate and parryrate go from 5 to 4. The inputs of the previous step are left alone as well,
// so strike stays 1 here although it is cleared when there is a target.
TEST_F(DuelAi, WithoutATargetOnlyTheShoveAndTheCountdownsRun)
{
    Run([] {
        RunCases(ScrAi, {
            {"computer against computer", 50,
             [](CInstance* s, CInstance* t) {
                 Set(t, var::pad_num, "ai");
                 // A pending shove is turned into input even with nobody to aim at: R2 and the
                 // direction the fighter faces (right) go to 1, and shove goes back to 0. Left was
                 // held before and stays held, so the shove adds a direction without releasing the
                 // other.
                 Set(s, var::shove, 1);
                 Set(s, var::left, 1);
                 Set(s, var::up, 1);
                 Set(s, var::strike, 1);
                 Set(s, var::positionrate, 0);
                 Set(s, var::defenserate, 0);
             },
             {Want(var::targ, -4), Want(var::R2, 1), Want(var::right, 1), Want(var::left, 1), Want(var::shove, 0),
              Want(var::up, 1), Want(var::strike, 1), Want::Unset(var::tdist), Want(var::trackrate, -1),
              Want(var::positionrate, -1), Want(var::defenserate, -1), Want(var::attackrate, 4),
              Want(var::parryrate, 4), Want(var::attackdelay, -1)}},
            {"a target that is gone counts as none", 50,
             [](CInstance* s, CInstance* t) {
                 // The id is stored before the fighter is destroyed, so the decider starts with a
                 // targ that is set but no longer leads to a living instance. Strike staying at 1
                 // and tdist staying unset show that it takes the same path as having no target.
                 Set(s, var::targ, t->id);
                 Command_DestroyInstance(t);
                 Set(s, var::strike, 1);
             },
             {Want(var::strike, 1), Want::Unset(var::tdist), Want(var::trackrate, -1)}},
        });
    });
}

// Both directions are held so that the clearing of each can be seen, while up and action are set
// to show that they are left alone. The wind-up of 5 does not run out within one call, so no
// release falls due. The defence is due, and its countdown tells whether the decider went on: 7
// after a decision (8 reloaded, less one), -1 without.
void Dead(CInstance* s, CInstance* t)
{
    Set(t, var::hp, 0);
    Set(s, var::left, 1);
    Set(s, var::right, 1);
    Set(s, var::up, 1);
    Set(s, var::action, 1);
    Set(s, var::attackdelay, 5);
    Set(s, var::defenserate, 0);
}

TEST_F(DuelAi, ADeadTargetStopsTheWalkAndOnlyAMasterKeepsDeciding)
{
    Run([] {
        RunCases(ScrAi, {
            {"dead target", 50, Dead,
             {Want(var::left, 0), Want(var::right, 0), Want(var::up, 1), Want(var::action, 1),
              Want(var::defenserate, -1)}},
            {"a master watches the body fall", 50,
             [](CInstance* s, CInstance* t) {
                 Dead(s, t);
                 // BaseDecider leaves flaw at -99, so the level has to be set here. The body
                 // counts as still falling because BaseTarget gives it an image speed of 0.1. The
                 // one chance expected is the shove chance of the defence, which finds no threat.
                 Set(s, var::flaw, 0);
             },
             {Want(var::left, 0), Want(var::right, 0), Want(var::defenserate, 7)}, 0, 1},
            {"a master stops once the body lies still", 50,
             [](CInstance* s, CInstance* t) {
                 Dead(s, t);
                 Set(s, var::flaw, 0);
                 // Only the image speed differs from the case before, and it is enough to end the
                 // decisions: defenserate falls to -1 and no chance is drawn.
                 ai::SetBuiltin(t, ai::kImageSpeed, 0);
             },
             {Want(var::defenserate, -1)}},
            {"other levels stop at once", 50,
             [](CInstance* s, CInstance* t) {
                 Dead(s, t);
                 Set(s, var::flaw, 1);
             },
             {Want(var::defenserate, -1)}},
        });
    });
}

// Makes the footwork due while the other timed decisions, apart from the snapshot, stay off at 5.
// With a cap of 1 the countdown is back at 0 after the call (1 reloaded, less one), so footwork is
// decided again on every step.
void FootOn(CInstance* s, CInstance*) { Set(s, var::positionrate, 0); }

// Facing a target that is no threat, the fighter backs off at 34, stands at 40 and 42, and steps
// in from 43. Forward and back are intentions relative to the facing, and left and right are the
// inputs made from them, so most cases check both. A facing swing moves the limit to 64: back at
// 64, in at 65.
TEST_F(DuelAi, FootworkHoldsTheGroundBetweenTheZonesAndBacksFromAFacingSwing)
{
    Run([] {
        RunCases(ScrAi, {
            {"42 stands", 42, FootOn,
             {Want(var::forward, 0), Want(var::back, 0), Want(var::left, 0), Want(var::right, 0),
              Want(var::positionrate, 0)}},
            {"34 backs off", 34, FootOn,
             {Want(var::forward, 0), Want(var::back, 1), Want(var::left, 1), Want(var::right, 0)}},
            {"43 steps in", 43, FootOn,
             {Want(var::forward, 1), Want(var::back, 0), Want(var::left, 0), Want(var::right, 1)}},
            {"facing left steps in leftwards", -43,
             [](CInstance* s, CInstance* t) {
                 FootOn(s, t);
                 s->SetImageXScale(-1);
                 // BaseTarget faces left, which would be away from a decider standing on its
                 // right. Turning it keeps the pair face to face, so this is the mirror image of
                 // the 43 case.
                 t->SetImageXScale(1);
             },
             {Want(var::forward, 1), Want(var::left, 1), Want(var::right, 0)}},
            {"a facing swing in reach: back", 64,
             [](CInstance* s, CInstance* t) {
                 FootOn(s, t);
                 Set(t, var::state, "busy");
                 ai::SetBuiltin(t, ai::kImageIndex, 0.2);
             },
             {Want(var::back, 1), Want(var::forward, 0), Want(var::left, 1)}},
            {"a facing swing out of reach: in", 65,
             [](CInstance* s, CInstance* t) {
                 FootOn(s, t);
                 Set(t, var::state, "busy");
                 ai::SetBuiltin(t, ai::kImageIndex, 0.2);
             },
             {Want(var::back, 0), Want(var::forward, 1), Want(var::right, 1)}},
            {"a charged swing reaches farther", 65,
             [](CInstance* s, CInstance* t) {
                 FootOn(s, t);
                 Set(t, var::state, "busy");
                 Set(t, var::charge, 1.4);
                 ai::SetBuiltin(t, ai::kImageIndex, 0.2);
             },
             {Want(var::back, 1)}},
            {"a swing that began is no threat yet", 40,
             [](CInstance* s, CInstance* t) {
                 FootOn(s, t);
                 Set(t, var::state, "busy");
                 // Footwork does not yet react at frame 0.1, so the fighter stands as it would at
                 // 40 with no swing. The defence draws its line elsewhere: in the next table the
                 // same frame already counts as a threat.
                 ai::SetBuiltin(t, ai::kImageIndex, 0.1);
             },
             {Want(var::back, 0), Want(var::forward, 0)}},
            {"a swing facing away is walked into", 50,
             [](CInstance* s, CInstance* t) {
                 FootOn(s, t);
                 Set(t, var::state, "busy");
                 t->SetImageXScale(1);
                 ai::SetBuiltin(t, ai::kImageIndex, 0.5);
             },
             {Want(var::forward, 1), Want(var::back, 0)}},
            {"a turn between decisions holds both directions", -43,
             [](CInstance* s, CInstance*) {
                 // The stored forward intention is turned into a direction on each call, even when
                 // no footwork is decided. After the turn it presses left, and nothing releases
                 // the right input of the old facing until the next decision. The last case shows
                 // the same persistence, with an input that has no intention behind it.
                 Set(s, var::forward, 1);
                 Set(s, var::right, 1);
                 s->SetImageXScale(-1);
             },
             {Want(var::left, 1), Want(var::right, 1)}},
            {"between decisions the walk persists", 43, [](CInstance* s, CInstance*) { Set(s, var::left, 1); },
             {Want(var::left, 1), Want(var::right, 0), Want::Unset(var::forward), Want(var::positionrate, 4)}},
        });
    });
}

// The defence against a swing (busy past frame 0.1) or a raised sword.
void Swing(CInstance* s, CInstance* t)
{
    Set(s, var::defenserate, 0);
    Set(t, var::state, "busy");
    // The high sprite makes the snapshot name the height "high", so a guard that goes up proves it
    // follows the target's stroke. With the standing mid sprite a correct guard would look the
    // same as none.
    Set(t, var::slashspr, asset::spr_highs);
    ai::SetBuiltin(t, ai::kImageIndex, 0.5);
}
// The target keeps its mid stroke sprite and only holds its sword up. Within reach, the height is
// therefore taken from its up and down inputs and overrides the snapshot's "mid"; one step farther
// out, at 103, "mid" remains.
void Raised(CInstance* s, CInstance* t)
{
    Set(s, var::defenserate, 0);
    Set(t, var::action, 1);
    Set(t, var::up, 1);
}

// The limits agree with multiples of the safe zone of 64, scaled by one plus the own charge. For a
// swing 64 * 1.2 = 76.8, so 76 guards and 77 does not; at charge 1.4 it is 76.8 * 2.4 = 184.32,
// between 184 and 185. For a raised sword 64 * 1.6 = 102.4, and charged 245.76. A swing in reach
// also costs one chance, for the dodge, while a raised sword costs none.
TEST_F(DuelAi, TheDefenceGuardsWithinItsReachScaledByTheOwnCharge)
{
    Run([] {
        RunCases(ScrAi, {
            {"swing at 76", 76, Swing, {Want(var::up, 1), Want(var::down, 0), Want(var::defenserate, 7)}, 0, 1},
            {"swing at 77", 77, Swing, {Want(var::up, 0), Want(var::defenserate, 7)}, 0, 0},
            {"charged, swing at 184", 184,
             [](CInstance* s, CInstance* t) {
                 Swing(s, t);
                 Set(s, var::charge, 1.4);
             },
             {Want(var::up, 1)}, 0, 1},
            {"charged, swing at 185", 185,
             [](CInstance* s, CInstance* t) {
                 Swing(s, t);
                 Set(s, var::charge, 1.4);
             },
             {Want(var::up, 0)}, 0, 0},
            {"raised sword at 102", 102, Raised, {Want(var::theight, "high"), Want(var::up, 1)}},
            {"raised sword at 103", 103, Raised, {Want(var::theight, "mid"), Want(var::up, 0)}},
            {"charged, raised low at 245", 245,
             [](CInstance* s, CInstance* t) {
                 Raised(s, t);
                 // Raised has set up, so it is taken back to leave down as the only direction
                 // held. The same sword is then read as low, and the guard goes down.
                 Set(t, var::up, 0);
                 Set(t, var::down, 1);
                 Set(s, var::charge, 1.4);
             },
             {Want(var::theight, "low"), Want(var::down, 1), Want(var::up, 0)}},
            {"charged, raised at 246", 246,
             [](CInstance* s, CInstance* t) {
                 Raised(s, t);
                 Set(s, var::charge, 1.4);
             },
             {Want(var::up, 0)}},
            {"a wind-up keeps the guard", 60,
             [](CInstance* s, CInstance* t) {
                 Swing(s, t);
                 // A running wind-up holds back the guard but not the dodge: up stays 0, yet one
                 // chance is still drawn.
                 Set(s, var::attackdelay, 3);
             },
             {Want(var::up, 0), Want(var::attackdelay, 2)}, 0, 1},
            {"no dodge chance while dodging", 60,
             [](CInstance* s, CInstance* t) {
                 Swing(s, t);
                 Set(s, var::state, "dodge");
             },
             {Want(var::up, 1)}, 0, 0},
            {"frame 0.1 of a swing is a threat", 60,
             [](CInstance* s, CInstance* t) {
                 Swing(s, t);
                 ai::SetBuiltin(t, ai::kImageIndex, 0.1);
             },
             {Want(var::up, 1)}, 0, 1},
            {"no threat: the shove chance", 40,
             [](CInstance* s, CInstance* t) {
                 Swing(s, t);
                 ai::SetBuiltin(t, ai::kImageIndex, 0.05);
                 // A pending shove would become R2 if it lasted until the end of the call. The
                 // defence finds no threat, draws the shove chance (0 percent here, so it fails)
                 // and overwrites shove, which is why R2 stays 0. The decision has to come before
                 // the shove is turned into input.
                 Set(s, var::shove, 1);
                 Set(s, var::dodge, 1);
             },
             {Want(var::up, 0), Want(var::shove, 0), Want(var::R2, 0), Want(var::dodge, 0)}, 0, 1},
            {"no shove chance while swinging", 40,
             [](CInstance* s, CInstance*) {
                 Set(s, var::defenserate, 0);
                 Set(s, var::state, "busy");
             },
             {Want(var::shove, 0)}, 0, 0},
        });
    });
}

// The expected value is measured, not assumed to be 1, so these checks concern whether the decider
// acts on the answer of percent_chance and not what that function does at 100. Each part leaves
// just one chance to be drawn: a swing within reach for the dodge, an idle target for the shove,
// and the own guard for the counter.
TEST_F(DuelAi, DefenceChancesSucceedAsPercentChanceAnswers)
{
    Run([] {
        RemoveFighters();
        const Chances chances = MeasureChances(MakeFighter(0, 0));
        const double sure = chances.sure ? 1 : 0;
        RemoveFighters();
        CInstance* s = MakeFighter(100, 160);
        CInstance* t = MakeFighter(160, 160);
        BaseDecider(s);
        BaseTarget(t);
        Swing(s, t);
        Set(s, var::dodgechance, 100);
        CallScript(script_id::scr_ai, s);
        Expect(s, Want(var::dodge, sure), "dodge chance 100");

        RemoveFighters();
        s = MakeFighter(100, 160);
        t = MakeFighter(140, 160);
        BaseDecider(s);
        BaseTarget(t);
        Set(s, var::defenserate, 0);
        Set(s, var::shovechance, 100);
        CallScript(script_id::scr_ai, s);
        Expect(s, Want(var::R2, sure), "shove chance 100");
        Expect(s, Want(var::right, sure), "shove chance 100");
        // R2 and shove are checked after the same call, so the shove is decided, turned into input
        // and taken back within one step.
        Expect(s, Want(var::shove, 0), "shove chance 100");

        RemoveFighters();
        s = MakeFighter(100, 160);
        t = MakeFighter(140, 160);
        BaseDecider(s);
        BaseTarget(t);
        Set(s, var::state, "block");
        Set(s, var::countertime, 4);
        Set(s, var::counterchance, 100);
        CallScript(script_id::scr_ai, s);
        Expect(s, Want(var::strike, sure), "counter chance 100");
    });
}

void DodgeLate(CInstance* s, CInstance* t)
{
    Set(s, var::defenserate, 0);
    // The input is set so that its fall to 0 can be seen: this threat is met with guard and a step
    // back, not with a dodge. Frame 1.5 is late in the target's dodge; at 1.4 the fighter sees no
    // threat and draws the shove chance instead.
    Set(s, var::dodge, 1);
    Set(t, var::state, "dodge");
    ai::SetBuiltin(t, ai::kImageIndex, 1.5);
}

TEST_F(DuelAi, ALateDodgeIsAnsweredByGuardAndStepBackAndEvasionsAreHeld)
{
    Run([] {
        RunCases(ScrAi, {
            {"dodge 0 at 34", 34, DodgeLate,
             {Want(var::up, 0), Want(var::down, 1), Want(var::back, 1), Want(var::left, 1), Want(var::dodge, 0)}},
            {"backstep at 30", 30,
             [](CInstance* s, CInstance* t) {
                 DodgeLate(s, t);
                 Set(t, var::dodgetype, 1);
             },
             {Want(var::down, 1), Want(var::back, 1)}},
            {"high dodge at 30", 30,
             [](CInstance* s, CInstance* t) {
                 DodgeLate(s, t);
                 Set(t, var::dodgetype, 2);
             },
             {Want(var::up, 1), Want(var::down, 0), Want(var::back, 1)}},
            {"too far", 35, DodgeLate, {Want(var::down, 0), Want::Unset(var::back), Want(var::dodge, 0)}},
            {"winding up", 30,
             [](CInstance* s, CInstance* t) {
                 DodgeLate(s, t);
                 Set(s, var::attackdelay, 1);
             },
             {Want(var::down, 0)}},
            {"early in the dodge: no threat", 30,
             [](CInstance* s, CInstance* t) {
                 DodgeLate(s, t);
                 ai::SetBuiltin(t, ai::kImageIndex, 1.4);
             },
             {Want(var::down, 0), Want(var::shove, 0)}, 0, 1},
            {"a dodge held through a late swing", 60,
             [](CInstance* s, CInstance* t) {
                 // The snapshot is due in this call and clears the dodge, so ending with 1 means
                 // the hold is applied after it. Frame 1 of the swing is enough for that; in the
                 // next case frame 0.9 is not, and the clearing stands.
                 Set(s, var::state, "dodge");
                 Set(t, var::state, "busy");
                 ai::SetBuiltin(t, ai::kImageIndex, 1);
             },
             {Want(var::dodge, 1)}},
            {"no stroke near: the dodge ends", 60,
             [](CInstance* s, CInstance* t) {
                 Set(s, var::state, "dodge");
                 Set(s, var::dodge, 1);
                 Set(t, var::state, "busy");
                 ai::SetBuiltin(t, ai::kImageIndex, 0.9);
             },
             {Want(var::dodge, 0)}},
        });
    });
}

TEST_F(DuelAi, ADodgeIsHeldWhileAStrokeOverlapsTheFighter)
{
    Run([] {
        RemoveFighters();
        CInstance* s = MakeFighter(100, 160);
        CInstance* t = MakeFighter(160, 160);
        BaseDecider(s);
        BaseTarget(t);
        Set(s, var::state, "dodge");
        // This call also uses up the snapshot: trackrate reloads to 8 and ends at 7. None is due
        // in the next two calls, so what they show about the dodge input comes from the hold
        // alone, until trackrate is set back to 0.
        CallScript(script_id::scr_ai, s);
        Expect(s, Want(var::dodge, 0), "no stroke");
        CInstance* stroke = Command_CreateInstance(asset::obj_slash, 100, 160);
        RValue sprite = RValue_MakeReal(asset::spr_mids);
        // The stroke is placed exactly on the fighter and given a sprite by hand, since the
        // overlap needs a shape to test against.
        Game_SetVar(stroke, Game_BuiltinVar(3), &sprite);
        CallScript(script_id::scr_ai, s);
        Expect(s, Want(var::dodge, 1), "a stroke overlaps");
        // The hold clears nothing: the dodge input stays until a snapshot.
        Set(s, var::state, "idle");
        CallScript(script_id::scr_ai, s);
        Expect(s, Want(var::dodge, 1), "between snapshots");
        Set(s, var::trackrate, 0);
        CallScript(script_id::scr_ai, s);
        Expect(s, Want(var::dodge, 0), "snapshot");
        Command_DestroyInstance(stroke);
    });
}

void Attack(CInstance* s, CInstance*)
{
    Set(s, var::attackrate, 0);
    // With the base cap of 1 the sword would be raised and released in the same call, and action
    // would read 0 again. A cap of 60 leaves it raised, with 60 - 1 = 59 steps to go, so that
    // action 1 means a raise and 0 means none or a cancelled one.
    Set(s, var::attackdelaycap, 60);
}
void AttackHigh(CInstance* s, CInstance* t)
{
    Attack(s, t);
    Set(t, var::block, "high");
}
void AttackLow(CInstance* s, CInstance* t)
{
    Attack(s, t);
    Set(t, var::block, "low");
}

TEST_F(DuelAi, TheAttackStrikesWhereTheGuardIsOpen)
{
    // Against a mid guard the stroke goes low at 30, high at 40 and 42, and keeps its height at
    // 50; 61 is beyond the attack zone of 60. The numbers at the end of the coin cases are draws,
    // chances, calls and coin: 1, 0, 1, 0 means one value drawn by choose, no chance, one call,
    // and a seed whose coin falls on 0. The other cases must draw nothing.
    Run([] {
        RunCases(ScrAi, {
            {"mid guard at 30: low", 30, Attack,
             {Want(var::down, 1), Want(var::up, 0), Want(var::action, 1), Want(var::attackdelay, 59),
              Want(var::attackrate, 7), Want::Unset(var::forward)}},
            {"mid guard at 40: high", 40, Attack, {Want(var::down, 0), Want(var::up, 1), Want::Unset(var::forward)}},
            {"mid guard at 42: high, stepping in", 42, Attack,
             {Want(var::up, 1), Want(var::forward, 1), Want(var::right, 1)}},
            {"mid guard at 50: height kept, stepping in", 50,
             [](CInstance* s, CInstance* t) {
                 Attack(s, t);
                 Set(s, var::down, 1);
             },
             {Want(var::down, 1), Want(var::up, 0), Want(var::forward, 1), Want(var::action, 1)}},
            {"own speed narrows the distance", 44,
             [](CInstance* s, CInstance* t) {
                 Attack(s, t);
                 // The own speed counts for one step: 44 - 2 = 42, which is just inside the
                 // overhead zone, so the stroke goes high. At a plain 44 the height would be kept
                 // as at 50, and eight steps would give 28 and a low stroke.
                 Set(s, var::hspd, -2);
             },
             {Want(var::up, 1), Want(var::forward, 1)}},
            {"high guard at 30: low", 30, AttackHigh, {Want(var::down, 1), Want(var::up, 0)}},
            {"high guard at 40: mid", 40,
             [](CInstance* s, CInstance* t) {
                 AttackHigh(s, t);
                 // Mid means neither up nor down, which is also how the inputs start out. Holding
                 // up beforehand makes the choice visible, since the attack has to release it. The
                 // low guard case below does the same with down.
                 Set(s, var::up, 1);
             },
             {Want(var::down, 0), Want(var::up, 0)}},
            {"low guard at 50: mid", 50,
             [](CInstance* s, CInstance* t) {
                 AttackLow(s, t);
                 Set(s, var::down, 1);
             },
             {Want(var::down, 0), Want(var::up, 0)}},
            {"low guard at 40, coin 0: high", 40, AttackLow, {Want(var::up, 1), Want(var::down, 0)}, 1, 0, 1, 0},
            {"low guard at 40, coin 1: mid", 40, AttackLow, {Want(var::up, 0), Want(var::down, 0)}, 1, 0, 1, 1},
            {"out of reach", 61, Attack, {Want(var::action, 0), Want(var::attackdelay, -1), Want(var::attackrate, 7)}},
            {"a blocking target is not attacked", 40,
             [](CInstance* s, CInstance* t) {
                 Attack(s, t);
                 Set(t, var::state, "block");
             },
             {Want(var::action, 0), Want(var::up, 0)}},
            {"a target behind the back cancels the raise", -40, Attack,
             {Want(var::action, 0), Want(var::up, 1), Want(var::attackdelay, 59)}},
            {"a level target cancels the raise", 0, Attack, {Want(var::action, 0)}},
            {"dodging target close: low, lowered", 30,
             [](CInstance* s, CInstance* t) {
                 Attack(s, t);
                 Set(t, var::state, "dodge");
                 ai::SetBuiltin(t, ai::kImageIndex, 0.5);
             },
             {Want(var::down, 1), Want(var::up, 0), Want(var::action, 0)}},
            {"dodging target at 40: high, raised", 40,
             [](CInstance* s, CInstance* t) {
                 Attack(s, t);
                 Set(t, var::state, "dodge");
                 ai::SetBuiltin(t, ai::kImageIndex, 0.5);
             },
             {Want(var::up, 1), Want(var::action, 1)}},
            {"dodging target at 50: lowered", 50,
             [](CInstance* s, CInstance* t) {
                 Attack(s, t);
                 Set(t, var::state, "dodge");
                 ai::SetBuiltin(t, ai::kImageIndex, 0.5);
             },
             {Want(var::action, 0)}},
            {"high-dodging target: mid", 30,
             [](CInstance* s, CInstance* t) {
                 Attack(s, t);
                 Set(t, var::state, "dodge");
                 Set(t, var::dodgetype, 2);
                 ai::SetBuiltin(t, ai::kImageIndex, 0.5);
             },
             {Want(var::up, 0), Want(var::down, 0), Want(var::action, 1)}},
            {"late in a dodge: lowered", 40,
             [](CInstance* s, CInstance* t) {
                 Attack(s, t);
                 Set(t, var::state, "dodge");
                 Set(t, var::dodgetype, 2);
                 ai::SetBuiltin(t, ai::kImageIndex, 1.5);
             },
             {Want(var::action, 0)}},
            {"a defended call does not raise", 30,
             [](CInstance* s, CInstance* t) {
                 DodgeLate(s, t);
                 // Both helpers are needed, as the defence and the attack then fall due in the
                 // same call. The defence goes first and lowers the guard, and having defended it
                 // keeps the attack from raising the sword.
                 Attack(s, t);
             },
             {Want(var::action, 0), Want(var::down, 1)}},
            {"a raised sword still attacks after defending", 30,
             [](CInstance* s, CInstance* t) {
                 DodgeLate(s, t);
                 Attack(s, t);
                 // With the sword already up, the attack runs despite the defence. The high dodge
                 // would be answered by a high guard, so up ending at 0 shows that the attack
                 // chose its height (mid) afterwards. The sword comes down because the target is
                 // late in its dodge.
                 Set(s, var::action, 1);
                 Set(t, var::dodgetype, 2);
             },
             {Want(var::up, 0), Want(var::down, 0), Want(var::action, 0)}},
            {"no attack while not idle or dodging", 40,
             [](CInstance* s, CInstance* t) {
                 Attack(s, t);
                 Set(s, var::state, "turn");
             },
             {Want(var::action, 0), Want(var::attackrate, -1)}},
        });
    });
}

// The defence stays off for the longer runs (its shove chance would draw).
void Release(CInstance* s, CInstance*)
{
    Set(s, var::attackrate, 0);
    // The base value of 5 would run out during the runs of 59 and 60 calls. The attack countdown
    // is left to come round again every 8 steps, and the wind-up must not start over when it does.
    Set(s, var::defenserate, 100);
}

// The wind-up loses one per call, the raising call included, so a cap of n releases on call n: cap
// 1 at once, cap 2 on the second call, cap 60 with 1 left after 59. A sword that is up but out of
// reach waits with attackdelay held at 0, while without a raised sword the countdown runs on to
// -1.
TEST_F(DuelAi, ARaisedSwordIsReleasedAfterItsWindUp)
{
    Run([] {
        RunCases(ScrAi, {
            {"no wind-up: raised and released at once", 40, Release,
             {Want(var::action, 0), Want(var::strike, 1), Want(var::attackdelay, 0), Want::Unset(var::forward)}},
            {"wind-up 2: raised", 40,
             [](CInstance* s, CInstance* t) {
                 Release(s, t);
                 Set(s, var::attackdelaycap, 2);
             },
             {Want(var::action, 1), Want(var::strike, 0), Want(var::attackdelay, 1)}},
            {"wind-up 2: released one call later", 40,
             [](CInstance* s, CInstance* t) {
                 Release(s, t);
                 Set(s, var::attackdelaycap, 2);
             },
             {Want(var::action, 0), Want(var::strike, 1)}, 0, 0, 2},
            {"wind-up 60: raised for 59 calls", 40,
             [](CInstance* s, CInstance* t) {
                 Release(s, t);
                 Set(s, var::attackdelaycap, 60);
             },
             {Want(var::action, 1), Want(var::strike, 0), Want(var::attackdelay, 1)}, 0, 0, 59},
            {"wind-up 60: released on the 60th", 40,
             [](CInstance* s, CInstance* t) {
                 Release(s, t);
                 Set(s, var::attackdelaycap, 60);
             },
             {Want(var::action, 0), Want(var::strike, 1)}, 0, 0, 60},
            {"backing away, the release steps in", 55,
             [](CInstance* s, CInstance* t) {
                 Release(s, t);
                 Set(s, var::hspd, -1);
             },
             {Want(var::strike, 1), Want(var::forward, 1), Want(var::right, 1)}},
            {"a raised sword waits out of reach", 70,
             [](CInstance* s, CInstance*) { Set(s, var::action, 1); },
             {Want(var::action, 1), Want(var::strike, 0), Want(var::attackdelay, 0)}},
            {"a blocking target meets a raised sword", 40,
             [](CInstance* s, CInstance* t) {
                 Release(s, t);
                 // A blocking target prevents a raise, as the attack table shows, so the sword has
                 // to be up already. Once raised, it is released all the same.
                 Set(s, var::action, 1);
                 Set(t, var::state, "block");
             },
             {Want(var::action, 0), Want(var::strike, 1)}},
        });
    });
}

// A parry check with the snapshot set by hand.
void Parry(CInstance* s, CInstance*)
{
    // The target really stands idle, so a snapshot in this call would overwrite the values below
    // and there would be no swing to parry. Any countdown above 0 keeps it off.
    Set(s, var::trackrate, 5);
    Set(s, var::parryrate, 0);
    Set(s, var::tstate, "busy");
    Set(s, var::tdist, 50);
    Set(s, var::safezone, 64);
    Set(s, var::tspd, 0);
}

// The frames 0.2 and 0.6 strike, 0.1 and 0.61 do not. Parryrate reads 7 after the miss at 0.1 too,
// so looking for a parry uses up the decision whether or not it strikes. Action stays 0: the parry
// strikes without raising the sword first.
TEST_F(DuelAi, TheParryStrikesIntoAnEarlySwing)
{
    Run([] {
        RunCases(ScrAi, {
            {"frame 0.2", 50, [](CInstance* s, CInstance* t) { Parry(s, t), Set(s, var::tframe, 0.2); },
             {Want(var::strike, 1), Want(var::action, 0), Want(var::parryrate, 7)}},
            {"frame 0.6", 50, [](CInstance* s, CInstance* t) { Parry(s, t), Set(s, var::tframe, 0.6); },
             {Want(var::strike, 1)}},
            {"frame 0.1", 50, [](CInstance* s, CInstance* t) { Parry(s, t), Set(s, var::tframe, 0.1); },
             {Want(var::strike, 0), Want(var::parryrate, 7)}},
            {"frame 0.61", 50, [](CInstance* s, CInstance* t) { Parry(s, t), Set(s, var::tframe, 0.61); },
             {Want(var::strike, 0)}},
            {"out of reach", 50,
             [](CInstance* s, CInstance* t) {
                 Parry(s, t);
                 Set(s, var::tframe, 0.4);
                 // The fighters still stand 50 apart, so a refusal here shows that the check uses
                 // the remembered distance, one beyond the safe zone of 64.
                 Set(s, var::tdist, 65);
             },
             {Want(var::strike, 0)}},
            {"not a swing", 50,
             [](CInstance* s, CInstance* t) {
                 Parry(s, t);
                 Set(s, var::tframe, 0.4);
                 Set(s, var::tstate, "idle");
             },
             {Want(var::strike, 0)}},
        });
    });
}

void Blocking(CInstance* s, CInstance*)
{
    Set(s, var::state, "block");
    Set(s, var::countertime, 4);
}

// The counter chance is 0 in the base state, so strike reads 0 in every case and only the number
// of draws tells whether the counter was considered. Three calls draw three times, which shows
// that no countdown spaces the attempts out.
TEST_F(DuelAi, TheCounterIsDrawnOncePerBlockStep)
{
    Run([] {
        RunCases(ScrAi, {
            {"blocking with time left", 40, Blocking, {Want(var::strike, 0)}, 0, 1},
            {"three block steps", 40, Blocking, {Want(var::strike, 0)}, 0, 3, 3},
            {"no counter time", 40,
             [](CInstance* s, CInstance* t) {
                 Blocking(s, t);
                 Set(s, var::countertime, 0);
             },
             {Want(var::strike, 0)}, 0, 0},
            {"not blocking", 40, nullptr, {Want(var::strike, 0)}, 0, 0},
            {"a dead target", 40,
             [](CInstance* s, CInstance* t) {
                 Blocking(s, t);
                 // Health below zero must count as dead just like the exact 0 used in the dead
                 // target cases.
                 Set(t, var::hp, -5);
             },
             {Want(var::strike, 0)}, 0, 0},
        });
    });
}

}  // namespace
