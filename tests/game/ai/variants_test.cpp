// The opponent scripts no game code calls, each run through the data file's
// script table by its index: script37, scr_aishove, ai and script25.
#include "ai_fixture.h"

namespace {

using namespace ai_test;

// These indices have to match the data file's script table, because the wrappers and tests below
// run a script by number and not by name.
constexpr int kScript37 = 7, kAi = 9, kAiShove = 10, kScript25 = 11;

// RunCases takes a function that receives just the fighter, so the three table-driven scripts get
// a wrapper with the index bound in. scr_aishove is called directly in its own test and needs
// none.
void Script37(CInstance* self) { PerformScript(kScript37, self); }
void AiScript(CInstance* self) { PerformScript(kAi, self); }
void Script25(CInstance* self) { PerformScript(kScript25, self); }

// Guards the tests below: if the table shifts, they would run a different script and fail in
// confusing ways, while this test names the index that moved.
TEST_F(DuelAi, TheUncalledScriptsSitAtTheirIndices)
{
    Run([] {
        EXPECT_EQ(Script_Find("script37"), kScript37);
        EXPECT_EQ(Script_Find("ai"), kAi);
        EXPECT_EQ(Script_Find("scr_aishove"), kAiShove);
        EXPECT_EQ(Script_Find("script25"), kScript25);
    });
}

// ---- script37

void Swing37(CInstance* s, CInstance* t)
{
    // A countdown at 0 makes the defence decision fall due in this call. The cases then expect 7,
    // which shows that the decision ran and rewound its countdown.
    Set(s, var::defenserate, 0);
    Set(t, var::state, "busy");
    // A high stroke is answered with the high guard, so the cases read up as the sign of a
    // defence.
    Set(t, var::slashspr, asset::spr_highs);
    // At frame 0.5 a gap of 118 raises the guard and 119 does not. Both rows find defenserate back
    // at 7, so the decision ran in both and the distance alone made the difference.
    ai::SetBuiltin(t, ai::kImageIndex, 0.5);
}

// script37 keeps separate countdowns for defence, footwork, parry and attack. Many cases set one
// of them to 0 so that this decision falls due, then read 7 to tell a decision that ran and
// declined from one that was not due.
TEST_F(DuelAi, Script37MeasuresItsDefenceByWhereTheStrokeLands)
{
    Run([] {
        // A row gives a name, the gap from fighter to target, the setup and the values expected
        // afterwards. Optional numbers follow; the fourth of them picks the coin, as the two low
        // guard rows show with 0 and 1.
        RunCases(Script37, {
            {"no target: shove and countdowns", 50,
             [](CInstance* s, CInstance* t) {
                 // A target that is itself played by "ai" is passed over, so targ stays -4 and no
                 // distance is stored.
                 Set(t, var::pad_num, "ai");
                 // The shove is carried out even without a target: it turns into R2 and right and
                 // is cleared, while the guard already held in up stays as it was.
                 Set(s, var::shove, 1);
                 Set(s, var::up, 1);
             },
             {Want(var::targ, -4), Want(var::R2, 1), Want(var::right, 1), Want(var::shove, 0), Want(var::up, 1),
              Want::Unset(var::tdist), Want(var::trackrate, -1), Want(var::attackdelay, -1)}},
            {"no look-ahead on the target's speed", 50, [](CInstance*, CInstance* t) { Set(t, var::hspd, -1.1); },
             {Want(var::tdist, 50), Want(var::safezone, 62), Want(var::attackzone, 60), Want(var::midzone, 57),
              Want(var::overheadzone, 42), Want(var::closerange, 34), Want::Unset(var::taction)}},
            {"frame 0.5 guarded at 118", 118, Swing37, {Want(var::up, 1), Want(var::defenserate, 7)}, 0, 1},
            {"frame 0.5 not at 119", 119, Swing37, {Want(var::up, 0), Want(var::defenserate, 7)}, 0, 0},
            {"the dodge chance from frame 1.2", 60,
             [](CInstance* s, CInstance* t) {
                 Swing37(s, t);
                 // Must follow Swing37, which sets the frame to 0.5. The last number of the row is
                 // 2 here against 1 at frame 0.5, the dodge chance coming on top.
                 ai::SetBuiltin(t, ai::kImageIndex, 1.2);
             },
             {Want(var::up, 1), Want(var::dodge, 0)}, 0, 2},
            {"late dodge: backstep answered mid", 62,
             [](CInstance* s, CInstance* t) {
                 Set(s, var::defenserate, 0);
                 // Starting from a raised guard makes the answer visible: mid means neither up nor
                 // down, so up has to be cleared. The fighter also backs off, which is left
                 // because the target stands to the right.
                 Set(s, var::up, 1);
                 Set(t, var::state, "dodge");
                 Set(t, var::dodgetype, 1);
                 ai::SetBuiltin(t, ai::kImageIndex, 1.5);
             },
             {Want(var::up, 0), Want(var::down, 0), Want(var::back, 1), Want(var::left, 1)}},
            {"late dodge: too far", 63,
             [](CInstance* s, CInstance* t) {
                 Set(s, var::defenserate, 0);
                 // At 63, one past the gap of the case above, the answer does not come: the raised
                 // guard survives and back is not even written.
                 Set(s, var::up, 1);
                 Set(t, var::state, "dodge");
                 ai::SetBuiltin(t, ai::kImageIndex, 1.5);
             },
             {Want(var::up, 1), Want::Unset(var::back)}},
            {"no threat: half the shove chance", 40, [](CInstance* s, CInstance*) { Set(s, var::defenserate, 0); },
             {Want(var::shove, 0), Want(var::defenserate, 7)}, 0, 1},
            {"footwork at 42 stands", 42, [](CInstance* s, CInstance*) { Set(s, var::positionrate, 0); },
             {Want(var::forward, 0), Want(var::back, 0)}},
            {"a swing at frame 0.3 is no retreat", 50,
             [](CInstance* s, CInstance* t) {
                 // Makes the footwork decision due. Frame 0.3 is still short of the 0.4 at which a
                 // swing counts as a threat, so the fighter closes in from 50 as it would on an
                 // idle target.
                 Set(s, var::positionrate, 0);
                 Set(t, var::state, "busy");
                 ai::SetBuiltin(t, ai::kImageIndex, 0.3);
             },
             {Want(var::forward, 1), Want(var::back, 0)}},
            {"a swing past 0.4 within 68.2: back", 68,
             [](CInstance* s, CInstance* t) {
                 // Whole gaps on either side of the 68.2 limit: at 68 the same swing drives the
                 // fighter back, at 69 in the next case it walks in.
                 Set(s, var::positionrate, 0);
                 Set(t, var::state, "busy");
                 ai::SetBuiltin(t, ai::kImageIndex, 0.5);
             },
             {Want(var::forward, 0), Want(var::back, 1)}},
            {"a swing past 0.4 at 69: in", 69,
             [](CInstance* s, CInstance* t) {
                 Set(s, var::positionrate, 0);
                 Set(t, var::state, "busy");
                 ai::SetBuiltin(t, ai::kImageIndex, 0.5);
             },
             {Want(var::forward, 1), Want(var::back, 0)}},
            {"no parry without a gap", 50,
             [](CInstance* s, CInstance* t) {
                 // The parry decision is due and runs, as parryrate returning to 7 shows, but no
                 // defence falls due with it to supply a gap, so no strike follows.
                 Set(s, var::parryrate, 0);
                 Set(t, var::state, "busy");
                 ai::SetBuiltin(t, ai::kImageIndex, 0.5);
             },
             {Want(var::strike, 0), Want(var::parryrate, 7)}},
            {"a parry on the defence's gap", 100,
             [](CInstance* s, CInstance* t) {
                 // Makes the defence fall due in the same call as the parry. The defence raises
                 // the guard and supplies the gap, and the parry strikes on it without going
                 // through action.
                 Swing37(s, t);
                 Set(s, var::parryrate, 0);
             },
             {Want(var::strike, 1), Want(var::action, 0), Want(var::up, 1)}, 0, 1},
            {"reach below 0 counts as 0", 30,
             [](CInstance* s, CInstance*) {
                 Set(s, var::attackrate, 0);
                 // The delay after an attack comes from this cap: 60 less one gives the 59
                 // expected when the call returns.
                 Set(s, var::attackdelaycap, 60);
                 // Speed towards the target shortens the reach the attack reckons with. At a gap
                 // of 30 it would drop below 0; it is held at 0 and the low attack is chosen.
                 Set(s, var::hspd, 3);
             },
             {Want(var::action, 1), Want(var::down, 1), Want(var::attackdelay, 59)}},
            {"an attack from 61 counts its step", 61,
             [](CInstance* s, CInstance*) {
                 // The zones listed earlier put attackzone at 60, yet an attack starts from 61 and
                 // still not from 81: the script counts the ground its own step forward will
                 // cover.
                 Set(s, var::attackrate, 0);
                 Set(s, var::attackdelaycap, 60);
             },
             {Want(var::action, 1), Want(var::forward, 1)}},
            {"no attack from 81", 81,
             [](CInstance* s, CInstance*) {
                 // The countdown back at 7 shows that the attack was considered and refused for
                 // distance, not that it was not yet due.
                 Set(s, var::attackrate, 0);
                 Set(s, var::attackdelaycap, 60);
             },
             {Want(var::action, 0), Want(var::attackrate, 7)}},
            {"low guard at 40, coin 0: overhead", 40,
             [](CInstance* s, CInstance* t) {
                 Set(s, var::attackrate, 0);
                 Set(s, var::attackdelaycap, 60);
                 // With the target guarding low, the attack goes overhead on coin 0 and mid on
                 // coin 1, never low in these two rows. The gap of 40 lies within the overheadzone
                 // of 42 listed earlier.
                 Set(t, var::block, "low");
             },
             {Want(var::up, 1), Want(var::down, 0)}, 1, 0, 1, 0},
            {"low guard at 40, coin 1: mid", 40,
             [](CInstance* s, CInstance* t) {
                 Set(s, var::attackrate, 0);
                 Set(s, var::attackdelaycap, 60);
                 Set(t, var::block, "low");
             },
             {Want(var::up, 0), Want(var::down, 0)}, 1, 0, 1, 1},
            {"a raised sword released within midzone, stepping in", 70,
             [](CInstance* s, CInstance*) { Set(s, var::action, 1); },
             {Want(var::action, 0), Want(var::strike, 1), Want(var::forward, 1), Want(var::right, 1)}},
            {"a raised sword waits beyond midzone", 80, [](CInstance* s, CInstance*) { Set(s, var::action, 1); },
             {Want(var::action, 1), Want(var::strike, 0), Want(var::attackdelay, 0)}},
            {"a dead target: no decisions, no walking", 50,
             [](CInstance* s, CInstance* t) {
                 // With the target at 0 hp the due defence is not taken: its countdown runs on
                 // from 0 to -1 instead of returning to 7. The left that was held is released, so
                 // the fighter stops walking.
                 Set(t, var::hp, 0);
                 Set(s, var::flaw, 0);
                 Set(s, var::defenserate, 0);
                 Set(s, var::left, 1);
             },
             {Want(var::left, 0), Want(var::defenserate, -1)}},
        });
    });
}

TEST_F(DuelAi, Script37AloneWithoutAiTargetsItself)
{
    Run([] {
        RemoveFighters();
        CInstance* s = MakeFighter(100, 160);
        BaseDecider(s);
        // Has to come after BaseDecider. With a pad_num other than "ai" the fighter no longer gets
        // passed over in the target search, and being alone it finds itself at distance 0.
        Set(s, var::pad_num, -4);
        Script37(s);
        Expect(s, Want(var::targ, s->id), "alone");
        Expect(s, Want(var::tdist, 0), "alone");
    });
}

TEST_F(DuelAi, ScrAiShovePressesActionAndLeftUnlessAlarm3Runs)
{
    Run([] {
        RemoveFighters();
        CInstance* s = MakeFighter(100, 160);
        BaseDecider(s);
        // A known 0 lets the test tell an untouched field from the -1 the script writes when it
        // presses left.
        Set(s, var::doubletapl, 0);
        // A running alarm 3 holds the shove back, so the first call has to leave the inputs at 0.
        ai::SetAlarm(s, 3, 5);
        PerformScript(kAiShove, s);
        for (const Want& w : {Want(var::action, 0), Want(var::left, 0), Want(var::doubletapl, 0)}) Expect(s, w, "alarm 3 runs");
        // -1 is an idle alarm. The same fighter can be used again because the first call changed
        // none of the checked fields.
        ai::SetAlarm(s, 3, -1);
        // The shove involves no chance, so the call must leave the random sequence where it was;
        // an extra draw would shift the later decisions of a seeded run.
        EXPECT_EQ(Draws([&] { PerformScript(kAiShove, s); }), 0);
        for (const Want& w : {Want(var::action, 1), Want(var::left, 1), Want(var::doubletapl, -1), Want(var::right, 0)})
            Expect(s, w, "alarm 3 idle");
    });
}

// ---- ai and script25: alarm 2 is their decision timer; the radii and the
// phase timer run (no draws) unless a case stops them.
void Variant(CInstance* s, CInstance*)
{
    // Idle, so a decision falls due in the call. Cases about the time between decisions set it to
    // a positive count after calling Variant.
    ai::SetAlarm(s, 2, -1);
    ai::SetAlarm(s, 3, -1);
    // While alarm 5 runs the radii are kept. The last script25 case stops it and counts four
    // draws, against one for a step in from the same gap with the alarm running.
    ai::SetAlarm(s, 5, 10);
    ai::SetAlarm(s, 8, 10);
    // Delays are scaled by flaw / 2, so 2 leaves the drawn range as it is and 0 brings the delay
    // to 0.
    Set(s, var::flaw, 2);
    Set(s, var::phase, 0);
}

void FarIdlePhase(CInstance* s, CInstance* t)
{
    // Variant goes first because it sets phase 0, which the next line replaces.
    Variant(s, t);
    Set(s, var::phase, 2);  // a phase the far zone does nothing in
}

TEST_F(DuelAi, TheAiScriptDecidesWhenAlarm2HasRunOut)
{
    Run([] {
        // The last number in a row, where given, is the value alarm 2 must hold afterwards. It
        // shows whether a decision was taken and how long the next one is put off.
        RunCases(AiScript, {
            {"computer against computer changes nothing", 50,
             [](CInstance* s, CInstance* t) {
                 Variant(s, t);
                 Set(t, var::pad_num, "ai");
                 // Inputs set beforehand show that the script stops before clearing anything.
                 // Alarm 2 staying at -1 shows that no decision was begun either.
                 Set(s, var::left, 1);
                 Set(s, var::action, 1);
                 Set(s, var::dodge, 1);
             },
             {Want(var::targ, -4), Want(var::left, 1), Want(var::action, 1), Want(var::dodge, 1),
              Want::Unset(var::tdist), Want(var::trackrate, 0)},
             0, 0, 1, -1, 100, -1},
            {"a dead opponent clears the inputs but the guard", 50,
             [](CInstance* s, CInstance* t) {
                 Variant(s, t);
                 Set(t, var::hp, 0);
                 // Sets guard and movement alike, so the expected values separate what is released
                 // from the guard in up and down, which stays held.
                 for (int32_t slot : {var::action, var::strike, var::dodge, var::left, var::right, var::up, var::down})
                     Set(s, slot, 1);
             },
             {Want(var::action, 0), Want(var::strike, 0), Want(var::dodge, 0), Want(var::left, 0), Want(var::right, 0),
              Want(var::up, 1), Want(var::down, 1)}},
            {"between decisions only the dodge is cleared", 50,
             [](CInstance* s, CInstance* t) {
                 Variant(s, t);
                 ai::SetAlarm(s, 2, 5);
                 Set(s, var::dodge, 1);
                 Set(s, var::up, 1);
             },
             {Want(var::dodge, 0), Want(var::up, 1), Want::Unset(var::tdist)}, 0, 0, 1, -1, 100, 5},
            {"the follow-up step", 50,
             [](CInstance* s, CInstance* t) {
                 Variant(s, t);
                 // The follow-up step belongs to the time between decisions, so alarm 2 has to be
                 // running.
                 ai::SetAlarm(s, 2, 5);
                 Set(s, var::action, 1);
                 Set(s, var::shove, 1);
                 // Just over the 0.25 limit: the fighter is already moving, so the step is taken
                 // and the shove used up. At 0.2 in the next case the shove stays pending.
                 Set(s, var::hspd, 0.3);
                 // Supplied by hand because the distance is not measured between decisions, as the
                 // unset tdist in the case before shows.
                 Set(s, var::tdist, 50);
             },
             {Want(var::doubletapr, -1), Want(var::right, 1), Want(var::shove, 0)}},
            {"no follow-up step below 0.25 px per step", 50,
             [](CInstance* s, CInstance* t) {
                 Variant(s, t);
                 ai::SetAlarm(s, 2, 5);
                 Set(s, var::action, 1);
                 Set(s, var::shove, 1);
                 Set(s, var::hspd, 0.2);
                 Set(s, var::tdist, 50);
             },
             {Want(var::right, 0), Want(var::shove, 1)}},
            {"the distance adds the opponent's speed ahead", 100,
             [](CInstance* s, CInstance* t) {
                 FarIdlePhase(s, t);
                 // A speed of 1 turns a gap of 100 into 102, and further down a speed of 3 turns
                 // 70 into 74: the speed plus one more. Moving left at 1 gives 99, with just the
                 // speed taken off.
                 Set(t, var::hspd, 1);
                 Set(s, var::left, 1);
             },
             {Want(var::tspeed, 1), Want(var::tdist, 102), Want(var::left, 0), Want(var::right, 0),
              Want(var::safezone, 74), Want(var::closerange, 62), Want(var::attackzone, 68)},
             1},
            {"and subtracts it moving left", 100,
             [](CInstance* s, CInstance* t) {
                 FarIdlePhase(s, t);
                 Set(t, var::hspd, -1);
             },
             {Want(var::tdist, 99)}, 1},
            // The coin is the second draw (after the delay); with the fixed seed it is 0.
            {"far, phase 0, a mid swing, coin 0: dodge", 100,
             [](CInstance* s, CInstance* t) {
                 Variant(s, t);
                 // With flaw 0 the dodge is left to a coin, which brings the draws to three; the
                 // next case keeps flaw 2, draws once and does not dodge. It also scales the delay
                 // away, so alarm 2 ends at 0.
                 Set(s, var::flaw, 0);
                 Set(t, var::state, "busy");
             },
             {Want(var::dodge, 1), Want(var::forward, 1), Want(var::right, 1), Want(var::theight, "mid")}, 3, 0, 1, -1,
             100, 0},
            {"far, phase 0, a high swing without a coin: no dodge", 100,
             [](CInstance* s, CInstance* t) {
                 Variant(s, t);
                 Set(t, var::state, "busy");
                 Set(t, var::slashspr, asset::spr_highs);
             },
             {Want(var::dodge, 0), Want(var::up, 1), Want(var::forward, 1)}, 1},
            {"close to a cornered opponent: back and guard", -50,
             [](CInstance* s, CInstance* t) {
                 Variant(s, t);
                 // The negative gap puts the opponent on the left, so the fighter has to face
                 // left. Back then means right, which is why right is expected and left is not.
                 s->SetImageXScale(-1);
                 Set(t, var::slashspr, asset::spr_lows);
             },
             {Want(var::corner, 1), Want(var::back, 1), Want(var::down, 1), Want(var::right, 1), Want(var::left, 0)}, 0,
             0, 1, -1, 80, 12},
            {"backing off sets alarm 2 to 4 when it is lower", -50,
             [](CInstance* s, CInstance* t) {
                 Variant(s, t);
                 s->SetImageXScale(-1);
                 // This stroke calls for no high or low guard in the expected values, and alarm 2
                 // ends at 4 rather than the 12 of the guarding case above.
                 Set(t, var::slashspr, asset::spr_pmid);
             },
             {Want(var::back, 1), Want(var::right, 1)}, 0, 0, 1, -1, 80, 4},
            {"a release skips the zones", 50,
             [](CInstance* s, CInstance* t) {
                 Variant(s, t);
                 Set(s, var::action, 1);
                 // The radii the release is judged by. At 50 the opponent is inside closerange, so
                 // the strike comes without a step forward.
                 Set(s, var::safezone, 74);
                 Set(s, var::closerange, 62);
                 Set(s, var::left, 1);
             },
             {Want(var::action, 0), Want(var::strike, 1), Want(var::forward, 0), Want(var::left, 0), Want(var::right, 0)},
             1},
            {"the release counts the opponent's speed", 70,
             [](CInstance* s, CInstance* t) {
                 FarIdlePhase(s, t);
                 // The measured distance becomes 74, which alone would meet the safezone of 74.
                 // The opponent's speed of 3 is counted on top, so the sword is not released and
                 // stays charged.
                 Set(t, var::hspd, 3);
                 Set(s, var::action, 1);
                 Set(s, var::safezone, 74);
                 Set(s, var::tblock, "low");
             },
             // Charging draws two; the middle zone then draws its coin (1 with
             // this seed) and a delay.
             {Want(var::tdist, 74), Want(var::action, 1), Want(var::strike, 0), Want(var::h, 1), Want(var::down, 0),
              Want(var::forward, 1)},
             4},
            {"the next decision withdraws the strike", 100,
             [](CInstance* s, CInstance* t) {
                 FarIdlePhase(s, t);
                 Set(s, var::strike, 1);
             },
             {Want(var::strike, 0)}, 1},
            {"far, phase 1, coin 0: stands, a new coin for the dodge", 100,
             [](CInstance* s, CInstance* t) {
                 Variant(s, t);
                 // In this phase coin 0 means standing still and coin 1 hanging back; the test
                 // after this one covers coin 1.
                 Set(s, var::phase, 1);
                 Set(s, var::flaw, 0);
                 Set(s, var::left, 1);
                 Set(t, var::state, "busy");
             },
             {Want(var::forward, 0), Want(var::back, 0), Want(var::left, 0), Want(var::right, 0), Want(var::up, 0),
              Want(var::down, 0)},
             3, 0, 1, 0, 100, 0},
            {"middle zone, coin 0, flaw 0: no delay", 70,
             [](CInstance* s, CInstance* t) {
                 Variant(s, t);
                 Set(s, var::flaw, 0);
             },
             {Want(var::action, 1), Want(var::forward, 1), Want(var::right, 1)}, 3, 0, 1, 0, 100, 0},
        });
    });
}

TEST_F(DuelAi, InTheHangingBackPhaseTheAiScriptRetreatsNearTheRoomsMiddle)
{
    Run([] {
        RemoveFighters();
        // The room width is read through an instance, so a fighter is made just for that; the loop
        // removes it before placing its own pair.
        const float middle = float(ai::Builtin(MakeFighter(0, 0), ai::kRoomWidth) / 2);
        // One start in the middle and one 150 to the right of it, with the same gap of 100 between
        // the fighters, so the place in the room is what differs.
        for (float offset : {0.0f, 150.0f}) {
            RemoveFighters();
            CInstance* s = MakeFighter(middle + offset, 160);
            CInstance* t = MakeFighter(middle + offset + 100, 160);
            BaseDecider(s);
            BaseTarget(t);
            Variant(s, t);
            // Comes after Variant, which would put the phase back to 0.
            Set(s, var::phase, 1);
            Set(t, var::slashspr, asset::spr_highs);
            // Coin 1 first; the high stroke draws no second coin.
            const int draws = Draws([&] { AiScript(s); }, SeedForCoin(1));
            // Merely sorts the two offsets for the expectations; 100 is not the script's own
            // limit.
            const bool near = offset < 100;
            const std::string where = near ? "near the middle" : "far from the middle";
            Expect(s, Want(var::back, near ? 1 : 0), where);
            Expect(s, Want(var::left, near ? 1 : 0), where);
            // The high guard answers the stroke wherever the fighter stands; just the retreat
            // depends on the room.
            Expect(s, Want(var::up, 1), where);
            EXPECT_EQ(draws, 2) << where;
            const double delay = ai::Alarm(s, 2);  // random_range(10, 30) x flaw / 2, flaw 2
            EXPECT_TRUE(delay >= 9 && delay <= 30) << where << " " << delay;
        }
    });
}

// Mirrors many of the ai cases with the same setups, so that a difference in the expected values
// marks a difference between the two scripts.
TEST_F(DuelAi, Script25DecidesWithoutDodgesOrPhases)
{
    Run([] {
        RunCases(Script25, {
            {"computer against computer changes nothing", 50,
             [](CInstance* s, CInstance* t) {
                 Variant(s, t);
                 Set(t, var::pad_num, "ai");
                 Set(s, var::action, 1);
                 Set(s, var::strike, 1);
             },
             {Want(var::targ, -4), Want(var::action, 1), Want(var::strike, 1), Want::Unset(var::tdist)}, 0, 0, 1, -1,
             100, -1},
            {"a dead opponent clears action and strike only", 50,
             [](CInstance* s, CInstance* t) {
                 Variant(s, t);
                 Set(t, var::hp, 0);
                 // Unlike ai, which also releases left and right here, this script leaves movement
                 // as it was.
                 for (int32_t slot : {var::action, var::strike, var::left, var::right, var::up, var::down})
                     Set(s, slot, 1);
             },
             {Want(var::action, 0), Want(var::strike, 0), Want(var::left, 1), Want(var::right, 1), Want(var::up, 1),
              Want(var::down, 1)}},
            {"nothing between decisions", 50,
             [](CInstance* s, CInstance* t) {
                 Variant(s, t);
                 ai::SetAlarm(s, 2, 3);
                 // A strike made at one decision stays pressed until the next, since nothing is
                 // cleared in between.
                 Set(s, var::strike, 1);
                 Set(s, var::left, 1);
             },
             {Want(var::strike, 1), Want(var::left, 1), Want::Unset(var::tdist)}, 0, 0, 1, -1, 100, 3},
            {"far: only steps in, never dodges", 100,
             [](CInstance* s, CInstance* t) {
                 Variant(s, t);
                 // Set beforehand to show that the script neither starts nor withdraws a dodge.
                 // The high swing goes unguarded too: up stays 0 this far out.
                 Set(s, var::dodge, 1);
                 Set(t, var::state, "busy");
                 Set(t, var::slashspr, asset::spr_highs);
             },
             {Want(var::i, 0), Want(var::forward, 1), Want(var::right, 1), Want(var::dodge, 1), Want(var::up, 0)}, 1},
            {"the distance adds the opponent's speed ahead", 100,
             [](CInstance* s, CInstance* t) {
                 Variant(s, t);
                 Set(t, var::hspd, 1);
             },
             {Want(var::tspeed, 1), Want(var::tdist, 102), Want(var::attackzone, 68)}, 1},
            {"the release compares the distance alone", 70,
             [](CInstance* s, CInstance* t) {
                 Variant(s, t);
                 // The same distance of 74 as in the ai case, but here it is compared with the
                 // safezone alone and just meets it, so the sword is released. Lying beyond
                 // closerange 62, it also brings a step in.
                 Set(t, var::hspd, 3);
                 Set(s, var::action, 1);
                 Set(s, var::safezone, 74);
                 Set(s, var::closerange, 62);
             },
             {Want(var::tdist, 74), Want(var::action, 0), Want(var::strike, 1), Want(var::forward, 1),
              Want(var::right, 1)},
             1},
            {"middle zone, coin 0, mid guard beyond 44: neither way", 70,
             [](CInstance* s, CInstance* t) {
                 Variant(s, t);
                 Set(s, var::flaw, 0);
                 // The held left and up have to be released: with coin 0 the fighter moves neither
                 // way, yet still starts charging.
                 Set(s, var::left, 1);
                 Set(s, var::up, 1);
             },
             {Want(var::forward, 0), Want(var::back, 0), Want(var::left, 0), Want(var::right, 0), Want(var::up, 0),
              Want(var::action, 1)},
             2, 0, 1, 0, 100, 0},
            {"close to a cornered opponent: back and guard", -50,
             [](CInstance* s, CInstance* t) {
                 Variant(s, t);
                 s->SetImageXScale(-1);
                 Set(t, var::slashspr, asset::spr_highs);
             },
             {Want(var::corner, 1), Want(var::back, 1), Want(var::up, 1), Want(var::right, 1)}, 0, 0, 1, -1, 80, 12},
            {"backing off sets alarm 2 to 4 when it is lower", -50,
             [](CInstance* s, CInstance* t) {
                 Variant(s, t);
                 s->SetImageXScale(-1);
                 Set(t, var::slashspr, asset::spr_pmid);
             },
             {Want(var::back, 1), Want(var::right, 1)}, 0, 0, 1, -1, 80, 4},
            {"random radii while alarm 5 is idle", 100,
             [](CInstance* s, CInstance* t) {
                 Variant(s, t);
                 Set(s, var::flaw, 0);
                 // Stopping the alarm makes the script draw its radii anew. The draw count is
                 // checked and not the radii, which are random.
                 ai::SetAlarm(s, 5, -1);
             },
             {Want(var::forward, 1)}, 4},
        });
    });
}

}  // namespace
