// A fighter's death: the onset of each death type (sprite, offset, sounds,
// the blood calls and the pieces thrown, first and later onsets), the death
// blood of alarm 1 (droplets and puffs by sprite and frame, re-arming, puffs
// on cold stages at every third firing) and the dead state (friction, the
// fall cues, the hold on the last frame). The blood scripts are replaced by
// recorders here: the droplets they lay are theirs, not the fighter's.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/builtins/math_builtins.h"
#include "core/maths/random.h"
#include "fighter_fixture.h"
#include "game/script_ids.h"

namespace {

using namespace fighter_test;

// ---- recorders and counters --------------------------------------------

struct BloodCall {
    // Tells the two scripts apart in the one shared list, which also keeps the order of a line
    // call and an arc call within one onset.
    int32_t script;
    std::vector<double> args;
};
// Global because the recorders are plain functions in the code table and have no object to write
// to. It grows until cleared: BloodSpy clears it once when made, so a test that compares single
// onsets clears it again before each step.
std::vector<BloodCall> g_blood;

// The arguments a recorder receives do not say which script was called, so the id is a template
// parameter: each instantiation is a separate function that fits the table's function type and
// records its own id.
template <int32_t Script>
RValue* RecordBlood(CInstance*, CInstance*, RValue* result, int argc, RValue** args)
{
    BloodCall call{Script, {}};
    // The arguments are turned into plain numbers during the call, so the record does not depend
    // on the caller's values afterwards.
    for (int i = 0; i < argc; ++i) call.args.push_back(RValue_AsReal(args[i]));
    g_blood.push_back(call);
    return result;
}

// Puts recorders in the code table's rows of the two blood scripts for its
// lifetime (the table is built once at run time, in writable memory; game
// code reaches scripts only through it).
class BloodSpy {
public:
    BloodSpy()
    {
        NativeCodeRow* rows = const_cast<NativeCodeRow*>(Game_CodeTable());
        // The original functions are saved before either row is overwritten. Two spies alive at
        // once would have to end in reverse order, or the older one's recorders would be left in
        // the table.
        line_ = rows[script_id::scr_bloodline].function;
        arc_ = rows[script_id::scr_bloodarc].function;
        rows[script_id::scr_bloodline].function = &RecordBlood<script_id::scr_bloodline>;
        rows[script_id::scr_bloodarc].function = &RecordBlood<script_id::scr_bloodarc>;
        g_blood.clear();
    }
    // Runs on early exits too, such as a failed ASSERT that returns from the test's lambda, so the
    // next test finds the real scripts in the table.
    ~BloodSpy()
    {
        NativeCodeRow* rows = const_cast<NativeCodeRow*>(Game_CodeTable());
        rows[script_id::scr_bloodline].function = line_;
        rows[script_id::scr_bloodarc].function = arc_;
    }
    // A copy would put the originals back at the end of its own life, while the first spy still
    // counts on its recorders.
    BloodSpy(const BloodSpy&) = delete;
    BloodSpy& operator=(const BloodSpy&) = delete;

private:
    NativeCodeFunction line_;
    NativeCodeFunction arc_;
};

// Voices started since the last Take, by sound.
class Voices {
public:
    // The first Take throws away what is already playing, so voices from earlier tests or from the
    // duel's start are not reported.
    Voices() { Take(); }
    // Voice ids are taken to rise with each start. With last_ at 12 and active voices 11, 13 and
    // 14, two are counted and last_ becomes 14. A voice that has ended before the call is not
    // seen, so callers Take right after the step.
    std::map<int32_t, int> Take()
    {
        std::map<int32_t, int> started;
        int32_t top = last_;
        for (const AudioVoice* v : Audio_State().voices) {
            if (v == nullptr || !v->active) continue;
            if (v->voice_id > last_) ++started[v->sound_id];
            // The highest id is gathered apart from last_, since raising last_ inside the loop
            // would hide a new voice with a lower id that comes later in the list.
            top = std::max(top, v->voice_id);
        }
        // Moving the mark makes each start count once; a second Take straight away is empty.
        last_ = top;
        return started;
    }

private:
    int32_t last_ = 0;
};

// Instances of an object made since the mark.
class NewInstances {
public:
    // The mark is the set of ids alive at construction, so it must be set before the step under
    // test. Leftovers from earlier cases are then harmless, even when a test does not destroy
    // them.
    explicit NewInstances(int32_t object) : object_(object)
    {
        for (CInstance* i : Instances(object)) before_.insert(i->id);
    }
    // Does not move the mark: repeated calls answer the same question anew, unlike Voices::Take.
    // The result follows the order of Instances(), which the tests rely on when they index it.
    std::vector<CInstance*> Get() const
    {
        std::vector<CInstance*> made;
        for (CInstance* i : Instances(object_))
            if (!before_.count(i->id)) made.push_back(i);
        return made;
    }

private:
    int32_t object_;
    std::set<int32_t> before_;
};

// Asked before a variable's Real() is compared, for variables that may hold something other than a
// number.
bool HoldsNumber(const Value& v) { return fighter::IsNumber(v.v); }

// The limits may come in either order, because callers multiply them by the facing: 0.4 * s and 0
// is a rising range for s = 1 and a falling one for s = -1. The small slack absorbs
// single-precision storage.
void ExpectBetween(double v, double a, double b, const std::string& what)
{
    EXPECT_GE(v, std::min(a, b) - 1e-6) << what;
    EXPECT_LE(v, std::max(a, b) + 1e-6) << what;
}

// A fighter at no health, about to have its onset.
CInstance* Dying(double death, double xscale, float x = 100)
{
    CInstance* f = Ready(x, xscale);
    // Health of exactly 0 is enough for the onset. The values set below are chosen to be
    // recognisable: offset 33, frame 3 and xoffs 4 differ from what the onset writes, so a test
    // can tell a written variable from an untouched one.
    Set(f, "hp", 0.0);
    Set(f, "death", death);
    Set(f, "offset", 33.0);
    Set(f, "image_index", 3.0);
    Set(f, "image_blend", 4227264.0);
    // A marker colour; the thrown torso has to carry it and the head must not.
    Set(f, "colorOut", 1234567.0);
    // Any depth but 0 is kept by the onset. Tests of the random step to the front or back set it
    // to 0 themselves.
    Set(f, "depth", -3.0);
    Set(f, "xoffs", 4.0);
    // The three alarms start stopped, so a count seen after the step was started by the onset.
    // Tests of running alarms overwrite them.
    Set(f, "alarm[1]", -1.0);
    Set(f, "alarm[10]", -1.0);
    Set(f, "alarm[11]", -1.0);
    return f;
}

void SetSoundVolume(double v)
{
    RValue* cell = Game_GlobalSlot(global_var::soundvolume);
    // The slot owns its value, so the old one is released before the new one is written over it.
    RValue_Free(cell);
    *cell = RValue_MakeReal(v);
}

// ---- the onset ----------------------------------------------------------

struct OnsetCase {
    double death;
    const char* sprite;  // variable of the death sprite, "" for unchanged
    double offset;       // 33: unchanged
    double extrahitstop;
    std::vector<int32_t> kill_sounds;  // one of these plays once; none when empty
    double alarm10;
};

// The blood calls wanted for a death at (x, y). The facing s mirrors the x offsets: type 1 at x =
// 100 facing left runs from 98 to 110. The bend from deathdir turns types 1 and 2 only, so with
// -65 they aim at 115 and 30 degrees, while the others keep their fixed angles.
std::vector<BloodCall> ExpectedBlood(double death, double x, double y, double s, double bend)
{
    const int32_t line = script_id::scr_bloodline, arc = script_id::scr_bloodarc;
    if (death == 1) return {{line, {x + 2 * s, y + 4, x - 10 * s, y - 6, 180 + bend, 0.5, 3, 5, 4}}};
    if (death == 2) return {{line, {x, y + 6, x, y - 6, 95 + bend, 1, 4, 3, 5}}};
    // The one type with two calls, and ExpectBlood compares by position, so the line must come
    // before the arc. The arc's angle is 315 facing right and 225 facing left.
    if (death == 3)
        return {{line, {x + 2 * s, y + 4, x - 10 * s, y - 2, 110, 1, 5, 8, 5}},
                {arc, {x, y + 5, s, 20, 270 + 45 * s, 0.2, 0.5, 5}}};
    if (death == 5) return {{line, {x + 6 * s, y - 10, x - 6 * s, y - 10, 170, -1, 4, 5, 5}}};
    if (death == 6) return {{line, {x + 4 * s, y - 8, x - 4 * s, y - 8, 200, -1, 3, 4, 4}}};
    // Type 4 and unknown types such as 99 shed nothing at the onset.
    return {};
}

void ExpectBlood(const std::vector<BloodCall>& want, const std::string& label)
{
    // The count is asserted first because the loop indexes g_blood by the wanted list. A failed
    // ASSERT leaves this helper only; the calling test goes on with its next check.
    ASSERT_EQ(g_blood.size(), want.size()) << label;
    for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(g_blood[k].script, want[k].script) << label << " call " << k;
        ASSERT_EQ(g_blood[k].args.size(), want[k].args.size()) << label << " call " << k;
        for (size_t a = 0; a < want[k].args.size(); ++a)
            EXPECT_NEAR(g_blood[k].args[a], want[k].args[a], 1e-9) << label << " call " << k << " argument " << a;
    }
}

const OnsetCase kOnsets[] = {
    {1, "anim_die1", 33, 0, {asset::s_blood2}, 180},
    {2, "anim_die2", 5, 0, {asset::s_blood2}, 180},
    {3, "anim_die3", 1, 8, {asset::s_blood, asset::s_blood2}, 180},
    {5, "anim_die5", 10, 0, {asset::s_blood, asset::s_blood2}, 180},
    {6, "anim_die6", 7, 0, {asset::s_blood, asset::s_blood2}, 180},
    {4, "anim_die4", 2, 0, {asset::s_blood, asset::s_blood2}, -1},
    {99, "", 33, 0, {}, 180},
};

// Seven types, two facings and two values of deathdir make 28 onsets, each on a fresh fighter. The
// row for 99 stands for a type without a branch of its own: it still dies, drops the sword and
// gets its timers, but keeps its sprite and offset.
TEST(FighterDeath, FirstOnsetOfEveryTypeSetsSpriteOffsetSoundsBloodAndTimers)
{
    RunInDuel([] {
        SetSoundVolume(0.5);
        BloodSpy spy;
        Voices voices;
        for (const OnsetCase& c : kOnsets)
            for (double s : {1.0, -1.0})
                for (double bend : {0.0, -65.0}) {
                    const std::string label = "death " + std::to_string(int(c.death)) + " facing " +
                                              std::to_string(int(s)) + " deathdir " + std::to_string(int(bend));
                    CInstance* f = Dying(c.death, s);
                    Set(f, "deathdir", bend);
                    // Kept for the type without a death sprite, whose sprite must be the same
                    // after the step.
                    const double sprite_before = Real(f, "sprite_index");
                    // The position is read before the step, as the blood calls are expected
                    // relative to where the fighter stood when it died.
                    const double x = Real(f, "x"), y = Real(f, "y");
                    // Blood record and voices are both emptied right before the step, so what is
                    // found after it belongs to this onset.
                    g_blood.clear();
                    voices.Take();
                    Step(f);
                    EXPECT_EQ(Text(f, "state"), "dead") << label;
                    EXPECT_EQ(Real(f, "hitstop"), 1.0) << label;
                    EXPECT_EQ(Real(f, "caninput"), 0.0) << label;
                    EXPECT_EQ(Real(f, "xoffs"), 0.0) << label;
                    EXPECT_EQ(Real(f, "dead"), 1.0) << label;
                    EXPECT_EQ(Real(f, "image_index"), 0.0) << label;
                    EXPECT_EQ(Real(f, "alarm[1]"), 8.0) << label;
                    EXPECT_EQ(Real(f, "alarm[10]"), c.alarm10) << label;
                    EXPECT_EQ(Real(f, "depth"), -3.0) << label << ": a depth other than 0 stays";
                    EXPECT_EQ(Real(f, "sprite_index"), *c.sprite ? Real(f, c.sprite) : sprite_before) << label;
                    EXPECT_EQ(Real(f, "offset"), c.offset) << label;
                    EXPECT_EQ(Real(f, "extrahitstop"), c.extrahitstop) << label;
                    ExpectBlood(ExpectedBlood(c.death, x, y, s, bend), label);

                    std::map<int32_t, int> started = voices.Take();
                    // Indexing the map gives 0 for a sound that did not start, so a missing sound
                    // fails the check instead of needing a lookup.
                    EXPECT_EQ(started[asset::s_sworddrop], 1) << label;
                    // Where a row names two kill sounds, one is picked at random. The sum over
                    // both must be 1, which accepts either and rejects both together.
                    int kills = 0;
                    for (int32_t sound : c.kill_sounds) kills += started[sound];
                    EXPECT_EQ(kills, c.kill_sounds.empty() ? 0 : 1) << label;
                    // Types 1 and 2 have a single kill sound, so the other one must stay silent.
                    if (c.kill_sounds.size() == 1) {
                        EXPECT_EQ(started[asset::s_blood], 0) << label;
                    }
                    if (c.kill_sounds.empty()) {
                        EXPECT_EQ(started[asset::s_blood] + started[asset::s_blood2], 0) << label;
                    }
                    Instance_Destroy(f, f, 0, nullptr);
                }
        // Only the sword drop has a pitch of its own; the gains are the volume.
        const CSound* drop = Audio_State().assets[size_t(asset::s_sworddrop)];
        // The pitch is random within this range, so just the limits are checked here; the exact
        // draw is replayed in the test of the random order.
        ExpectBetween(drop->pitch, 0.9, 1.1, "sword drop pitch");
        EXPECT_FLOAT_EQ(drop->Gain(), 0.5f);
        EXPECT_FLOAT_EQ(Audio_State().assets[size_t(asset::s_blood2)]->Gain(), 0.5f);
        EXPECT_FLOAT_EQ(Audio_State().assets[size_t(asset::s_blood2)]->pitch, 1.0f);
    });
}

// One fighter for each condition that holds the onset back, then the edges of what the onset
// itself writes. The first three share one blood record and one voice mark, checked together after
// the third.
TEST(FighterDeath, OnsetNeedsNoHealthNoDeadStateAndNoFreeze)
{
    RunInDuel([] {
        BloodSpy spy;
        Voices voices;
        // Half a point of health left: no onset.
        CInstance* alive = Dying(3, 1);
        Set(alive, "hp", 0.5);
        Step(alive);
        EXPECT_NE(Text(alive, "state"), "dead");
        EXPECT_EQ(Real(alive, "dead"), 0.0);
        // A frozen dying fighter waits: not even its input is taken.
        CInstance* frozen = Dying(3, 1);
        // Health is 0 and the type is set, so the freeze is the single thing that stops this
        // onset. The input staying at 1 shows that the step leaves before reaching the dying part.
        Set(frozen, "hitstop", 1.0);
        Step(frozen);
        EXPECT_NE(Text(frozen, "state"), "dead");
        EXPECT_EQ(Real(frozen, "caninput"), 1.0);
        // Already dead: only the input is taken.
        CInstance* lying = Dying(3, 1);
        Set(lying, "state", Value("dead"));
        // With a moving animation the dead state could start its fall sound, and the check below
        // that no voice started would fail for a reason unrelated to the onset.
        Set(lying, "image_speed", 0.0);
        Step(lying);
        EXPECT_EQ(Real(lying, "caninput"), 0.0);
        EXPECT_EQ(Real(lying, "dead"), 0.0);
        EXPECT_EQ(Real(lying, "hitstop"), 0.0);
        EXPECT_EQ(Real(lying, "offset"), 33.0);
        EXPECT_EQ(Real(lying, "image_index"), 3.0);
        EXPECT_EQ(Real(lying, "alarm[1]"), -1.0);
        EXPECT_TRUE(g_blood.empty());
        EXPECT_TRUE(voices.Take().empty());
        // Exactly no health starts it; depth 0 steps just in front or behind.
        for (int k = 0; k < 6; ++k) {
            // The side is random, so several fighters are tried. Either -1 or 1 is accepted; the
            // loop does not demand that both turn up.
            CInstance* f = Dying(1, 1);
            Set(f, "depth", 0.0);
            Step(f);
            const double depth = Real(f, "depth");
            EXPECT_TRUE(depth == -1 || depth == 1) << depth;
        }
        // A running alarm 1 or 10 keeps its count; the frame still restarts.
        CInstance* timed = Dying(1, 1);
        // Timers are started only when stopped: 3 stays 3 instead of becoming 8, and 50 stays 50
        // instead of becoming 180.
        Set(timed, "alarm[1]", 3.0);
        Set(timed, "alarm[10]", 50.0);
        Step(timed);
        EXPECT_EQ(Real(timed, "alarm[1]"), 3.0);
        EXPECT_EQ(Real(timed, "alarm[10]"), 50.0);
        EXPECT_EQ(Real(timed, "image_index"), 0.0);
        // Death 4 leaves a stopped alarm 10 stopped; a death that is no number
        // is not 4, so its body stops colliding.
        CInstance* stabbed = Dying(4, 1);
        Step(stabbed);
        EXPECT_EQ(Real(stabbed, "alarm[10]"), -1.0);
        CInstance* odd = Dying(1, 1);
        // Text in death must match no type: the sprite stays, no blood is laid, yet the counter
        // dead still goes up and alarm 10 starts as for an unknown type.
        Set(odd, "death", Value("cut"));
        const double sprite = Real(odd, "sprite_index");
        // The type 1 deaths above have filled the record, so it is emptied to make the check for
        // no blood meaningful.
        g_blood.clear();
        Step(odd);
        EXPECT_EQ(Real(odd, "alarm[10]"), 180.0);
        EXPECT_EQ(Real(odd, "sprite_index"), sprite);
        EXPECT_TRUE(g_blood.empty());
        EXPECT_EQ(Real(odd, "dead"), 1.0);
    });
}

// The counter dead separates the parts of the onset: at 0 everything happens, above 0 just the
// parts that belong to the type's look. The state must be something other than "dead" for the
// onset to run again, which a chop provides.
TEST(FighterDeath, LaterOnsetRepeatsSpriteOffsetAndBloodButNoSoundsPiecesOrRestart)
{
    RunInDuel([] {
        BloodSpy spy;
        Voices voices;
        for (double death : {1.0, 2.0, 3.0, 5.0, 6.0, 4.0}) {
            // Both 1 and 2 are tried, so the test would notice a check for exactly 1 in place of
            // any count above 0.
            for (double dead : {1.0, 2.0}) {
                const std::string label = "death " + std::to_string(int(death)) + " dead " + std::to_string(int(dead));
                CInstance* f = Dying(death, -1);
                Set(f, "state", Value("chop"));
                Set(f, "dead", dead);
                // A hat is worn so that type 2 would have something to throw; on a later onset it
                // must stay on.
                Set(f, "hat", 1.0);
                Set(f, "alarm[11]", -1.0);
                Set(f, "offset", 0.0);
                NewInstances phys(asset::obj_phys), anim(asset::obj_anim2);
                const double x = Real(f, "x"), y = Real(f, "y");
                g_blood.clear();
                voices.Take();
                Step(f);
                EXPECT_EQ(Text(f, "state"), "dead") << label;
                EXPECT_EQ(Real(f, "hitstop"), 1.0) << label;
                // The counter goes up on later onsets too, from 1 to 2 and from 2 to 3.
                EXPECT_EQ(Real(f, "dead"), dead + 1) << label;
                EXPECT_EQ(Real(f, "image_index"), 3.0) << label << ": the frame is kept";
                EXPECT_EQ(Real(f, "alarm[1]"), -1.0) << label;
                // The offset starts at 0 in this test. Types other than 1 write an offset that is
                // not 0 (type 2 writes 5), while type 1 has none of its own and is compared with 1
                // instead.
                EXPECT_NE(Real(f, "offset"), death == 1 ? 1.0 : 0.0) << label;
                EXPECT_EQ(Real(f, "hat"), 1.0) << label;
                EXPECT_EQ(Real(f, "alarm[11]"), -1.0) << label;
                EXPECT_TRUE(phys.Get().empty()) << label;
                EXPECT_TRUE(anim.Get().empty()) << label;
                EXPECT_TRUE(voices.Take().empty()) << label;
                ExpectBlood(ExpectedBlood(death, x, y, -1, 0), label);
                Instance_Destroy(f, f, 0, nullptr);
            }
        }
        // A chop may change the type: the new type's sprite and blood.
        CInstance* f = Dying(1, 1);
        Step(f);
        Set(f, "state", Value("chop"));
        Set(f, "death", 3.0);
        // The first onset left the fighter frozen with hitstop at 1, and a frozen fighter has no
        // onset, so the freeze is lifted by hand before the second step.
        Set(f, "hitstop", 0.0);
        const double x = Real(f, "x"), y = Real(f, "y");
        g_blood.clear();
        Step(f);
        EXPECT_EQ(Real(f, "sprite_index"), Real(f, "anim_die3"));
        EXPECT_EQ(Real(f, "extrahitstop"), 8.0);
        EXPECT_EQ(Real(f, "dead"), 2.0);
        ExpectBlood(ExpectedBlood(3, x, y, 1, 0), "chopped to type 3");
    });
}

// True when the code id is in the game's list of unbuilt entries. The test below asks this because
// it needs the real blood scripts.
bool Unbuilt(int32_t code_id)
{
    int32_t count = 0;
    const int32_t* ids = Game_UnbuiltEntries(&count);
    return std::find(ids, ids + count, code_id) != ids + count;
}

// The droplets come from the blood scripts, which belong to the effects.
TEST(FighterDeath, OnsetShedsTheDropletsOfItsTypeThroughTheBloodScripts)
{
    if (Unbuilt(script_id::scr_bloodline) || Unbuilt(script_id::scr_bloodarc))
        GTEST_SKIP() << "the blood scripts are not written on this branch";
    // Droplets per type as laid by the real scripts; no BloodSpy is alive here. Type 3 has the
    // most, since it makes both a line and an arc, and types 4 and 99 have none, matching the
    // empty list of ExpectedBlood.
    const std::pair<double, int> cases[] = {{1, 64}, {2, 65}, {3, 104}, {5, 65}, {6, 36}, {4, 0}, {99, 0}};
    RunInDuel([&] {
        for (const auto& [death, droplets] : cases)
            for (double s : {1.0, -1.0}) {
                CInstance* f = Dying(death, s);
                NewInstances blood(asset::obj_blood);
                Step(f);
                EXPECT_EQ(int(blood.Get().size()), droplets) << "death " << death << " facing " << s;
                // The droplets are removed with the fighter so that they do not pile up over the
                // fourteen onsets.
                for (CInstance* d : blood.Get()) Instance_Destroy(d, d, 0, nullptr);
                Instance_Destroy(f, f, 0, nullptr);
            }
    });
}

// ---- the pieces ---------------------------------------------------------

void ExpectPhys(CInstance* p, int32_t sprite, double x, double y, double xs, double vlo, double vhi, double hlo,
                double hhi, double depth, const std::string& label)
{
    EXPECT_EQ(Real(p, "sprite_index"), double(sprite)) << label;
    // Positions are compared in single precision, so an expected value computed in double is not
    // failed for its extra digits.
    EXPECT_FLOAT_EQ(float(Real(p, "x")), float(x)) << label;
    EXPECT_FLOAT_EQ(float(Real(p, "y")), float(y)) << label;
    EXPECT_EQ(Real(p, "image_xscale"), xs) << label;
    // The blend given to the fighter in Dying; a piece has to take it over from the body it came
    // off.
    EXPECT_EQ(Real(p, "image_blend"), 4227264.0) << label;
    ExpectBetween(Real(p, "vspeed"), vlo, vhi, label + " vspeed");
    ExpectBetween(Real(p, "hspeed"), hlo, hhi, label + " hspeed");
    EXPECT_EQ(Real(p, "depth"), depth) << label;
}

// Each type is thrown with a hat on and in both facings. The sword falls for each type, the two
// hat halves for type 2 only, the torso for type 3 and the head for type 5.
TEST(FighterDeath, FirstOnsetThrowsTheSwordAndTheTypesPiecesFacingEitherWay)
{
    RunInDuel([] {
        BloodSpy spy;
        for (double death : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 99.0})
            for (double s : {1.0, -1.0}) {
                const std::string label = "death " + std::to_string(int(death)) + " facing " + std::to_string(int(s));
                CInstance* f = Dying(death, s, 120);
                Set(f, "hat", 1.0);
                const double x = Real(f, "x"), y = Real(f, "y");
                NewInstances phys(asset::obj_phys), anim(asset::obj_anim2);
                Step(f);
                const std::vector<CInstance*> thrown = phys.Get();
                const std::vector<CInstance*> parts = anim.Get();
                // Asserted rather than expected, because the lines below index the lists and take
                // their last element.
                ASSERT_EQ(thrown.size(), death == 2 ? 3u : 1u) << label;
                ASSERT_EQ(parts.size(), death == 3 || death == 5 ? 1u : 0u) << label;
                if (death == 2) {
                    // The hat halves start 11 above the fighter's origin. They drift apart, the
                    // front one forwards and the back one backwards, at up to 0.4 a step, and lie
                    // at depths -5 and 2.
                    const double hy = y - 11;
                    ExpectPhys(thrown[0], asset::spr_hat1, x, hy, s, -2, -1.5, 0.4 * s, 0, -5, label + " front hat");
                    ExpectPhys(thrown[1], asset::spr_hat2, x, hy, s, -2, -1.5, -0.4 * s, 0, 2, label + " back hat");
                    EXPECT_EQ(Real(f, "hat"), 0.0) << label;
                    EXPECT_EQ(Real(f, "alarm[11]"), 1.0) << label << ": the costume again, without the hat";
                }
                // The sword is the last entry in either case: after the two hat halves for type 2,
                // alone for the others. It starts 4 in front of the fighter and does not move
                // sideways.
                ExpectPhys(thrown.back(), asset::spr_sword, x + 4 * s, y, s, -2, 0, 0, 0, -8, label + " sword");
                if (!parts.empty()) {
                    CInstance* p = parts[0];
                    // Types 3 and 5 share their checks; this flag picks the torso's sprite, colour
                    // and marker variable over the head's.
                    const bool top = death == 3;
                    EXPECT_EQ(Real(p, "sprite_index"), Real(f, top ? "anim_top" : "anim_head")) << label;
                    EXPECT_FLOAT_EQ(float(Real(p, "x")), float(x)) << label;
                    EXPECT_FLOAT_EQ(float(Real(p, "y")), float(y)) << label;
                    EXPECT_EQ(Real(p, "image_xscale"), s) << label;
                    EXPECT_FLOAT_EQ(float(Real(p, "image_speed")), 0.1f) << label;
                    ExpectBetween(Real(p, "hspeed"), 0, 0.2 * s, label + " slide");
                    EXPECT_EQ(Real(p, "image_blend"), 4227264.0) << label;
                    // The piece carries the id of the fighter it came from.
                    EXPECT_EQ(Real(p, "tag"), Real(f, "id")) << label;
                    EXPECT_EQ(Real(p, "depth"), -12.0) << label;
                    EXPECT_EQ(Real(p, "blood"), 1.0) << label << ": the piece bleeds";
                    const Value col = Get(p, "col");
                    if (top) {
                        EXPECT_EQ(col.Real(), 1234567.0) << label << ": the top wears the fighter's cloth";
                        EXPECT_EQ(Real(p, "torso"), 1.0) << label;
                    } else {
                        // The number test comes first, so a head whose col holds no number passes
                        // without being read as one.
                        EXPECT_FALSE(HoldsNumber(col) && col.Real() == 1234567.0)
                            << label << ": the head keeps its colours";
                        EXPECT_EQ(Real(p, "head"), 1.0) << label;
                    }
                }
                Instance_Destroy(f, f, 0, nullptr);
            }

        // No hat: only the sword, and the hat and costume alarm are left alone.
        CInstance* bare = Dying(2, 1);
        Set(bare, "hat", 0.0);
        NewInstances phys(asset::obj_phys);
        Step(bare);
        EXPECT_EQ(phys.Get().size(), 1u);
        EXPECT_EQ(Real(bare, "alarm[11]"), -1.0);
        // A costume alarm already counting keeps its count.
        CInstance* counting = Dying(2, 1);
        Set(counting, "hat", 1.0);
        // Compare with the hat case above, where a stopped alarm 11 is started at 1: a count of 5
        // is left alone, though the hat is still thrown.
        Set(counting, "alarm[11]", 5.0);
        Step(counting);
        EXPECT_EQ(Real(counting, "hat"), 0.0);
        EXPECT_EQ(Real(counting, "alarm[11]"), 5.0);
        // Set before the first onset by a chop, `dead` keeps every first-death
        // effect out.
        CInstance* chopped = Dying(3, 1);
        // The state is not "dead", so the onset runs and raises the counter to 3, but a count
        // above 0 shuts out pieces, sounds and the blood timer even though this body never had a
        // first onset.
        Set(chopped, "dead", 2.0);
        NewInstances phys2(asset::obj_phys), anim2(asset::obj_anim2);
        Voices voices;
        Step(chopped);
        EXPECT_TRUE(phys2.Get().empty());
        EXPECT_TRUE(anim2.Get().empty());
        EXPECT_TRUE(voices.Take().empty());
        EXPECT_EQ(Real(chopped, "dead"), 3.0);
        EXPECT_EQ(Real(chopped, "alarm[1]"), -1.0);
    });
}

// Replays the random draws by hand: seed, draw what the onset should draw in the expected order,
// seed again and step. A draw added, dropped or moved in the onset would shift the later values.
// Type 5 fits because it has a sliding piece and a choice of two kill sounds.
TEST(FighterDeath, OnsetDrawsDepthPitchSlideAndKillSoundInTheirOrder)
{
    RunInDuel([] {
        // The recorders draw no random numbers, so the blood calls add nothing to the sequence.
        BloodSpy spy;
        for (int32_t seed : {7, 1234, 99991}) {
            CInstance* f = Dying(5, -1);
            // A depth of 0 is what makes the onset choose a side, the first draw expected here.
            Set(f, "depth", 0.0);
            Random_Seed(seed);
            RValue sides[2] = {RValue_MakeReal(-1), RValue_MakeReal(1)};
            Value side;
            Math_ChooseOf(&side.v, 2, sides);
            const double pitch = Math_RandomRange(0.9, 1.1);
            // The fighter faces left, so the slide runs from 0 to 0.2 * -1. The order of the
            // limits matters: swapping them would give another number from the same draw.
            const double slide = Math_RandomRange(0, -0.2);
            RValue sounds[2] = {RValue_MakeReal(asset::s_blood), RValue_MakeReal(asset::s_blood2)};
            Value sound;
            Math_ChooseOf(&sound.v, 2, sounds);

            // Back to the same start, so the onset draws the numbers just computed.
            Random_Seed(seed);
            NewInstances anim(asset::obj_anim2);
            Voices voices;
            Step(f);
            EXPECT_EQ(Real(f, "depth"), side.Real()) << seed;
            EXPECT_FLOAT_EQ(Audio_State().assets[size_t(asset::s_sworddrop)]->pitch, float(pitch)) << seed;
            ASSERT_EQ(anim.Get().size(), 1u);
            EXPECT_FLOAT_EQ(float(Real(anim.Get()[0], "hspeed")), float(slide)) << seed;
            std::map<int32_t, int> started = voices.Take();
            // One start of the sound that was drawn; the other choice would leave this at 0.
            EXPECT_EQ(started[int32_t(sound.Real())], 1) << seed;
            Instance_Destroy(f, f, 0, nullptr);
        }
    });
}

// ---- alarm 1: the death blood ------------------------------------------

struct BleedCase {
    const char* sprite;  // variable, or "" for a sprite that is no death
    double frame;
    double hitstop;
    int droplets, puffs;
};

// One firing for each row on a warm and on a cold stage. The droplet count must not depend on the
// cold, while the puffs come only with it.
TEST(FighterDeathBlood, DropletsAndPuffsPerFiringFollowSpriteFrameAndFreeze)
{
    // Frames fall into windows: anim_die3 gives 20 droplets below frame 3, 10 below 8 and 5 from
    // there on. Frames such as 2.99 and 3.99 show that the frame is not rounded up. A freeze
    // silences anim_die3 and anim_die2, but the other sprites bleed on through it.
    const BleedCase cases[] = {
        {"anim_die3", 2, 0, 20, 10},  {"anim_die3", 2.99, 0, 20, 10}, {"anim_die3", 3, 0, 10, 5},
        {"anim_die3", 7.99, 0, 10, 5}, {"anim_die3", 8, 0, 5, 5},      {"anim_die3", 11, 0, 5, 5},
        {"anim_die3", 2, 1, 0, 0},    {"anim_die2", 0, 0, 3, 2},      {"anim_die2", 3.99, 0, 3, 2},
        {"anim_die2", 4, 0, 2, 1},    {"anim_die2", 7, 0, 2, 1},      {"anim_die2", 9, 1, 0, 0},
        {"anim_die5", 3, 0, 7, 4},    {"anim_die5", 4, 0, 6, 3},      {"anim_die5", 8, 0, 3, 3},
        {"anim_die5", 3, 1, 7, 4},    {"anim_die6", 2, 0, 7, 4},      {"anim_die6", 3, 0, 6, 3},
        {"anim_die6", 8, 1, 3, 3},    {"anim_die1", 0, 0, 2, 2},      {"anim_die1", 6, 0, 2, 2},
        {"anim_die1", 12, 1, 2, 2},   {"anim_die4", 0, 0, 3, 3},      {"anim_die4", 7, 1, 3, 3},
        {"", 4, 0, 2, 2},
    };
    RunInDuel([&] {
        for (const BleedCase& c : cases)
            for (double cold : {1.0, 0.0}) {
                const std::string label = std::string(*c.sprite ? c.sprite : "other") + " frame " +
                                          std::to_string(c.frame) + " hitstop " + std::to_string(int(c.hitstop)) +
                                          " cold " + std::to_string(int(cold));
                CInstance* f = Ready();
                Set(f, "hp", 0.0);
                Set(f, "state", Value("dead"));
                Set(f, "sprite_index", *c.sprite ? Real(f, c.sprite) : Real(f, "anim_wait"));
                Set(f, "image_index", c.frame);
                Set(f, "hitstop", c.hitstop);
                Set(f, "cold", cold);
                // At 0 the firing is one that puffs on a cold stage; at 1 or 2 it would make none
                // and the counts could not be checked.
                Set(f, "coldtimer", 0.0);
                NewInstances blood(asset::obj_blood), fade(asset::obj_fade);
                // Alarm entries follow one another in the code table, so alarm 1 is alarm0 + 1.
                // Running it directly leaves out the countdown.
                RunEntry(fighter_code::alarm0 + 1, f);
                EXPECT_EQ(int(blood.Get().size()), c.droplets) << label;
                EXPECT_EQ(int(fade.Get().size()), cold == 1 ? c.puffs : 0) << label;
                // The counter moves on with each firing, on a warm stage as well.
                EXPECT_EQ(Real(f, "coldtimer"), 1.0) << label;
                for (CInstance* i : blood.Get()) Instance_Destroy(i, i, 0, nullptr);
                for (CInstance* i : fade.Get()) Instance_Destroy(i, i, 0, nullptr);
                Instance_Destroy(f, f, 0, nullptr);
            }
    });
}

// Fires alarm 1 once on a fresh body and answers what it made.
struct Firing {
    // The pointers stay usable because Fire destroys nothing; the body is kept so that callers can
    // compare positions with it.
    std::vector<CInstance*> droplets, puffs;
    CInstance* body = nullptr;
};

// Bodies are made at x = 100 whatever the facing, so positions from one firing also hold for the
// next with the same offset.
Firing Fire(const char* sprite, double frame, double xs, double offset = 0)
{
    CInstance* f = Ready(100, xs);
    Set(f, "hp", 0.0);
    Set(f, "state", Value("dead"));
    Set(f, "sprite_index", Real(f, sprite));
    Set(f, "image_index", frame);
    Set(f, "offset", offset);
    // Floor height and spread together give the landing line: 150 with a spread of 3 lets droplets
    // land between 147 and 153.
    Set(f, "floorheight", 150.0);
    Set(f, "frandom", 3.0);
    Set(f, "hspd", 1.0);
    Set(f, "cold", 1.0);
    Set(f, "coldtimer", 0.0);
    // Marked after the body is set up and just before the alarm, so droplets and puffs of earlier
    // firings do not count.
    NewInstances blood(asset::obj_blood), fade(asset::obj_fade);
    RunEntry(fighter_code::alarm0 + 1, f);
    return {blood.Get(), fade.Get(), f};
}

// Each sprite has its own rules for where droplets start and how they fly. Random values are
// checked by their range and fixed ones exactly; nearly each sideways limit is multiplied by the
// facing.
TEST(FighterDeathBlood, DropletsLeaveTheBodyWhereTheFrameSaysAndFlyAsTheRowsSay)
{
    RunInDuel([] {
        for (double xs : {1.0, -1.0}) {
            const std::string side = xs == 1 ? " facing right" : " facing left";
            // Beheading past frame 8: beside the neck, thrown forward, nearer.
            Firing b = Fire("anim_die5", 9, xs, 10);
            // The offset of 10 lifts the point the droplets are measured from, so heights below
            // are relative to y - 10.
            const double x = Real(b.body, "x"), oy = Real(b.body, "y") - 10;
            ASSERT_EQ(b.droplets.size(), 3u);
            for (CInstance* d : b.droplets) {
                // Not a plain mirror: facing right the range is 0 to 3, facing left it is -3 to
                // -2, because the second limit is xs - 1.
                ExpectBetween(Real(d, "hspeed"), 3 * xs, xs - 1, "beheading hspeed" + side);
                ExpectBetween(Real(d, "vspeed"), -1, 1, "beheading vspeed" + side);
                ExpectBetween(Real(d, "x"), x + 2 * xs - 2, x + 2 * xs + 2, "beheading x" + side);
                // With the offset taken off, the droplets start between y + 9 and y + 13 of the
                // body.
                ExpectBetween(Real(d, "y"), oy + 18 + 5 - 4, oy + 18 + 5, "beheading y" + side);
                EXPECT_EQ(Real(d, "depth"), -2.0);
                ExpectBetween(Real(d, "floorheight"), 147, 153, "landing line");
            }
            EXPECT_EQ(Real(b.body, "n"), Real(b.droplets.back(), "id")) << "n keeps the last made";
            for (CInstance* p : b.puffs) {
                ExpectBetween(Real(p, "vspeed"), -0.5, -0.15, "puff rise");
                const double scale = Real(p, "image_xscale");
                // The sign is left open and just the size is limited; the next check wants both
                // scales equal, so the sign has to agree too.
                ExpectBetween(std::abs(scale), 1, 1.5, "puff scale");
                EXPECT_EQ(Real(p, "image_yscale"), scale);
                ExpectBetween(Real(p, "hspeed"), 0.4, 0.6, "puff drift");
            }
            // Through-cut past frame 8: its fall slows with the frame.
            Firing t = Fire("anim_die3", 10, xs);
            ASSERT_EQ(t.droplets.size(), 5u);
            for (CInstance* d : t.droplets) {
                // At frame 10 the fastest upward speed is 4 / 5 = 0.8.
                ExpectBetween(Real(d, "vspeed"), -4.0 / 5, 0, "through-cut vspeed");
                ExpectBetween(Real(d, "hspeed"), 4 * xs, -xs, "through-cut hspeed" + side);
                // No jitter in height here, so the value is exact: 1.8 * 10 + 5 puts the droplets
                // 23 below the body's y.
                EXPECT_FLOAT_EQ(float(Real(d, "y")), float(Real(t.body, "y") + 1.8 * 10 + 5));
            }
            // The slash at frames 6 and 12 falls in the second and third windows.
            Firing s6 = Fire("anim_die1", 6, xs);
            Firing s12 = Fire("anim_die1", 12, xs);
            // The start point sinks with the frame: 14 below the body's y at frame 6 and 26 at
            // frame 12, or two for each frame and two more.
            for (CInstance* d : s6.droplets) EXPECT_FLOAT_EQ(float(Real(d, "y")), float(Real(s6.body, "y") + 14));
            for (CInstance* d : s12.droplets) EXPECT_FLOAT_EQ(float(Real(d, "y")), float(Real(s12.body, "y") + 26));
            // The stab spurts forward.
            Firing st = Fire("anim_die4", 2, xs);
            for (CInstance* d : st.droplets) {
                ExpectBetween(Real(d, "hspeed"), 6 * xs, 0, "stab hspeed" + side);
                // x was read from the beheaded body, but Fire puts each body at the same place, so
                // it serves for the stab as well.
                ExpectBetween(Real(d, "x"), x + 5 * xs - 2, x + 5 * xs + 2, "stab x" + side);
            }
        }
    });
}

// Works like the replay of the onset's draws: the expected place is computed from a seed, then the
// alarm runs from the same seed. Drawing x first would swap the two random numbers and move the
// droplet.
TEST(FighterDeathBlood, APlacesYJitterIsDrawnBeforeItsXJitter)
{
    RunInDuel([] {
        for (double cold : {0.0, 1.0})
            for (int32_t seed : {3, 4711}) {
                CInstance* f = Ready(100, -1);
                Set(f, "hp", 0.0);
                Set(f, "sprite_index", Real(f, "anim_die2"));
                Set(f, "image_index", 1.0);
                Set(f, "offset", 5.0);
                Set(f, "cold", cold);
                Set(f, "coldtimer", 0.0);
                Random_Seed(seed);
                // The first draw of the firing. From the body's y the offset of 5 is taken off,
                // then come 1 for the frame, 1 more, and a jitter of -4 to 0.
                const double y = Real(f, "y") - 5 + 1 + 1 + Math_RandomRange(-4, 0);
                const double x = Real(f, "x") + Math_RandomRange(-1, 1);
                Random_Seed(seed);
                // On a cold stage a puff is the first thing made, otherwise a droplet. Looking at
                // the right object lets both cases check the first two draws.
                NewInstances made(cold == 1 ? asset::obj_fade : asset::obj_blood);
                RunEntry(fighter_code::alarm0 + 1, f);
                ASSERT_FALSE(made.Get().empty());
                CInstance* first = made.Get()[0];  // the first thing the firing makes
                // Instance positions are stored in single precision, so the expected value is
                // rounded the same way and can then be compared exactly.
                EXPECT_EQ(Real(first, "y"), double(float(y))) << "cold " << cold << " seed " << seed;
                EXPECT_EQ(Real(first, "x"), double(float(x))) << "cold " << cold << " seed " << seed;
                Instance_Destroy(f, f, 0, nullptr);
            }
    });
}

// With the animation moving the alarm comes back after 5 steps less dismember, so 2 gives 3,
// frozen or not. With the animation stopped a freeze re-arms it at 1 whatever dismember says, and
// without a freeze it stays at -1, which ends the bleeding.
TEST(FighterDeathBlood, RearmsWhileTheAnimationRunsOrTheBodyIsFrozen)
{
    struct Case {
        double image_speed, hitstop, dismember, want;
    };
    const Case cases[] = {
        {0.1, 0, 0, 5}, {0.1, 1, 0, 5}, {0.1, 0, 2, 3}, {0.1, 0, 1, 4}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 0, 0, -1},
    };
    RunInDuel([&] {
        for (const Case& c : cases) {
            CInstance* f = Ready();
            Set(f, "hp", 0.0);
            Set(f, "sprite_index", Real(f, "anim_die1"));
            Set(f, "image_speed", c.image_speed);
            Set(f, "hitstop", c.hitstop);
            Set(f, "dismember", c.dismember);
            Set(f, "alarm[1]", -1.0);
            Set(f, "coldtimer", 2.0);
            RunEntry(fighter_code::alarm0 + 1, f);
            EXPECT_EQ(Real(f, "alarm[1]"), c.want)
                << "image_speed " << c.image_speed << " hitstop " << c.hitstop << " dismember " << c.dismember;
            EXPECT_EQ(Real(f, "coldtimer"), 0.0) << "it wraps after 2";
            Instance_Destroy(f, f, 0, nullptr);
        }
    });
}

// Each in a game of its own: the fatal error stops the game it meets, and a
// fighter made after it would be built by a stopped game.
TEST(FighterDeathBlood, CountersHoldingWordsStopTheGameAsAdditionDoes)
{
    // The count covers both duels below; the expectation has to outlive them, so it stands outside
    // the lambdas.
    error_sink::ExpectFatal expect("unable to add a number to string", 2);  // one in each game
    RunInDuel([] {
        // The onset.
        CInstance* g = Dying(99, 1);
        // The onset adds one to dead, which cannot be done to text. Type 99 keeps blood and pieces
        // of a particular type out of the way.
        Set(g, "dead", Value("zero"));
        g_errors.clear();
        Step(g);
        ASSERT_EQ(g_errors.size(), 1u);
        EXPECT_EQ(g_errors[0], "FATAL unable to add a number to string");
        g_errors.clear();
    });
    RunInDuel([] {
        // The cold puffs.
        CInstance* f = Ready();
        Set(f, "hp", 0.0);
        Set(f, "sprite_index", Real(f, "anim_die4"));
        Set(f, "coldtimer", Value("cold"));
        g_errors.clear();
        RunEntry(fighter_code::alarm0 + 1, f);
        // Asserted so that reading the first message below is valid, and so that a second error
        // after the fatal one fails the test.
        ASSERT_EQ(g_errors.size(), 1u);
        EXPECT_EQ(g_errors[0], "FATAL unable to add a number to string");
        g_errors.clear();
    });
}

// The counter runs 0, 1, 2 and back to 0, and puffs come when a firing finds it at 0: the first,
// fourth and seventh. Droplets ignore it and come each time.
TEST(FighterDeathBlood, PuffsComeOnColdStagesAtEveryThirdFiring)
{
    RunInDuel([] {
        CInstance* f = Ready();
        Set(f, "hp", 0.0);
        Set(f, "sprite_index", Real(f, "anim_die4"));
        Set(f, "cold", 1.0);
        Set(f, "coldtimer", 0.0);
        std::vector<int> puffs, droplets;
        for (int k = 0; k < 7; ++k) {
            // The marks are renewed in each round, so each count is that of one firing.
            NewInstances blood(asset::obj_blood), fade(asset::obj_fade);
            RunEntry(fighter_code::alarm0 + 1, f);
            puffs.push_back(int(fade.Get().size()));
            droplets.push_back(int(blood.Get().size()));
        }
        EXPECT_EQ(puffs, (std::vector<int>{3, 0, 0, 3, 0, 0, 3}));
        EXPECT_EQ(droplets, (std::vector<int>(7, 3)));
        Set(f, "cold", 0.0);
        NewInstances fade(asset::obj_fade);
        // Three firings make a full round of the counter, so one of them finds it at 0 and would
        // puff if the stage were still cold.
        for (int k = 0; k < 3; ++k) RunEntry(fighter_code::alarm0 + 1, f);
        EXPECT_TRUE(fade.Get().empty());
    });
}

// ---- the dead state -------------------------------------------------------

// A body lying in the dead state with its animation stopped.
CInstance* Body(double hspd = 0)
{
    CInstance* f = Ready();
    Set(f, "hp", 0.0);
    Set(f, "state", Value("dead"));
    Set(f, "dead", 1.0);
    Set(f, "sprite_index", Real(f, "anim_die1"));
    // Stopped, so that neither the fall sound nor the hold on the last frame interferes; tests of
    // those set a speed of their own.
    Set(f, "image_speed", 0.0);
    Set(f, "image_index", 2.0);
    Set(f, "hspd", hspd);
    return f;
}

// Friction takes 0.04 off the speed each step: 0.1 becomes 0.06, then 0.02. The next step would
// pass zero and reach -0.02, so it stops at 0. A start of -0.04 lands on 0 at once.
TEST(FighterDeadState, BodySlidesToRestWithoutCrossingZeroAndTakesNoInput)
{
    struct Case {
        double start;
        std::vector<double> after;
    };
    const Case cases[] = {
        {0.1, {0.06, 0.02, 0, 0}},
        {-0.1, {-0.06, -0.02, 0, 0}},
        {0.05, {0.01, 0, 0}},
        {-0.04, {0, 0}},
        {0, {0, 0}},
    };
    RunInDuel([&] {
        for (const Case& c : cases) {
            CInstance* f = Body(c.start);
            for (size_t k = 0; k < c.after.size(); ++k) {
                // Given back before each step, so that the 0 afterwards shows the dead state takes
                // the input every time and not just on entry.
                Set(f, "caninput", 1.0);
                Step(f);
                EXPECT_NEAR(Real(f, "hspd"), c.after[k], 1e-12) << "from " << c.start << " step " << k;
                EXPECT_EQ(Real(f, "caninput"), 0.0);
            }
            EXPECT_EQ(Text(f, "state"), "dead");
            Instance_Destroy(f, f, 0, nullptr);
        }
    });
}

TEST(FighterDeadState, FallSoundNearTheEndOnceAndTheHoldOnTheLastFrame)
{
    RunInDuel([] {
        Voices voices;
        // anim_die4 has 10 frames: the cue opens past 7, the hold past 10.
        struct Case {
            double frame, speed;
            bool fall;
            double frame_after, speed_after;
        };
        // Both limits act a little ahead of the frame: at 0.1 a step 6.7 is silent but 6.9 sounds,
        // and 9.7 runs on but 9.85 is put back to 9 and stopped. A speed of 0 gives neither cue
        // nor hold, as at 9.5. The step itself does not advance the frame.
        const Case cases[] = {
            {6.7, 0.1, false, 6.7, 0.1}, {6.9, 0.1, true, 6.9, 0.1},  {9.7, 0.1, true, 9.7, 0.1},
            {9.85, 0.1, true, 9, 0},     {9.5, 0, false, 9.5, 0},     {9.9, 0.25, true, 9, 0},
        };
        for (const Case& c : cases) {
            CInstance* f = Body();
            Set(f, "sprite_index", Real(f, "anim_die4"));
            Set(f, "image_index", c.frame);
            Set(f, "image_speed", c.speed);
            // The fall sound of the previous case would still be playing and would keep this one
            // from starting.
            Audio_StopAll(true);
            voices.Take();
            Step(f);
            EXPECT_EQ(voices.Take()[asset::s_fall], c.fall ? 1 : 0) << "frame " << c.frame << " speed " << c.speed;
            EXPECT_FLOAT_EQ(float(Real(f, "image_index")), float(c.frame_after)) << "frame " << c.frame;
            EXPECT_FLOAT_EQ(float(Real(f, "image_speed")), float(c.speed_after)) << "frame " << c.frame;
            Instance_Destroy(f, f, 0, nullptr);
        }
        // While it still plays it is not started again, by this body or another.
        Audio_StopAll(true);
        CInstance* a = Body();
        CInstance* b = Body();
        for (CInstance* f : {a, b}) {
            // The cue opens three frames before the end, here at 13, so both bodies are past it
            // and each would sound if alone.
            Set(f, "image_index", 14.0);  // anim_die1 has 16 frames
            Set(f, "image_speed", 0.1);
        }
        voices.Take();
        Step(a);
        Step(b);
        // The first body steps twice with the second in between, which covers both the repeat by
        // one body and the overlap of two.
        Step(a);
        EXPECT_EQ(voices.Take()[asset::s_fall], 1);
        // A sprite of three frames or fewer sounds on the first moving step.
        CInstance* small = Body();
        // The opening point is the frame count less three, so with three frames or fewer it is 0
        // or below and frame 0 is already past it.
        Set(small, "sprite_index", double(asset::spr_sword));
        Set(small, "image_speed", 0.1);
        Set(small, "image_index", 0.0);
        Audio_StopAll(true);
        voices.Take();
        Step(small);
        EXPECT_EQ(voices.Take()[asset::s_fall], 1);
    });
}

// The dead state of a body on anim_die4 from frame 0 at the given speed: the
// steps at which s_fall2 and s_fall started and the last frame reached.
struct FallRun {
    // Step numbers count from 0, so the step numbered 19 holds the state after 20 advances.
    std::vector<int> fall2, fall;
    std::vector<float> frames;  // image_index after each step
    float last_speed = -1;
};

// Runs the body in a full duel rather than by single steps, because here the frame has to advance
// between steps.
FallRun RunFall(double speed, int steps)
{
    Scenario s;
    s.fighters[0] = FighterSpec::Player("keyboarda", 80, 1);
    s.steps = steps;
    // The speed is copied into the setup, which runs later from inside RunDuel.
    s.setup = [=] {
        CInstance* f = Fighter(0);
        // The costume alarm is run by hand and then stopped, so it does not fire in the middle of
        // the measured steps.
        RunEntry(fighter_code::alarm0 + 11, f);
        Set(f, "alarm[11]", -1.0);
        MakeIdle(f);  // no start-up draw
        Set(f, "hp", 0.0);
        Set(f, "state", Value("dead"));
        Set(f, "dead", 1.0);
        Set(f, "sprite_index", Real(f, "anim_die4"));
        Set(f, "image_index", 0.0);
        Set(f, "image_speed", speed);
    };
    FallRun out;
    s.after_step = [&](int) {
        out.frames.push_back(float(Real(Fighter(0), "image_index")));
        out.last_speed = float(Real(Fighter(0), "image_speed"));
    };
    RunResult r = RunDuel(s);
    // The duel reports each sound with the step it started in, which is needed to tie the cue to
    // an exact frame.
    for (const SoundStart& start : r.sounds) {
        if (start.sound == asset::s_fall2) out.fall2.push_back(start.step);
        if (start.sound == asset::s_fall) out.fall.push_back(start.step);
    }
    return out;
}

// The cue asks for frame 5 exactly, so whether it sounds depends on how the steps add up. A step
// of 0.25 is exact in binary and meets 5; 0.1 is not, and its rounded sums pass by on either side.
TEST(FighterDeadState, StabFallCueSoundsOnlyWhenTheFrameEqualsFive)
{
    // At 0.25 a step the single-precision frame is exactly 5 after the 20th
    // advance: the cue sounds in that step.
    FallRun quick = RunFall(0.25, 45);
    ASSERT_EQ(quick.fall2.size(), 1u);
    EXPECT_EQ(quick.fall2[0], 19);
    // Twenty advances of 0.25 make 5 with no rounding, so an exact comparison is right here.
    EXPECT_EQ(quick.frames[19], 5.0f);
    ASSERT_EQ(quick.fall.size(), 1u);
    EXPECT_EQ(quick.frames.back(), 9.0f) << "held on the last frame";
    EXPECT_EQ(quick.last_speed, 0.0f);

    // At 0.1 it steps from just below 5 to just above and the cue is lost.
    FallRun slow = RunFall(0.1, 110);
    EXPECT_TRUE(slow.fall2.empty());
    // After 50 advances of 0.1 the sum is still short of 5, and the 51st takes it beyond.
    EXPECT_LT(slow.frames[49], 5.0f);
    EXPECT_GT(slow.frames[50], 5.0f);
    ASSERT_EQ(slow.fall.size(), 1u);
    EXPECT_EQ(slow.frames.back(), 9.0f);
    EXPECT_EQ(slow.last_speed, 0.0f);
    // The hold comes before any advance could wrap the frame to 0.
    for (float frame : slow.frames) EXPECT_GT(frame, 0.0f);
}

// ---- a whole death in the running duel -----------------------------------

TEST(FighterDeath, AKilledFighterFreezesBleedsEveryStepThenEveryFifthAndLiesStill)
{
    Scenario s;
    // Both fighters are keyboard players and no input is given, so what happens comes from the
    // death alone.
    s.fighters[0] = FighterSpec::Player("keyboarda", 80, 1);
    s.fighters[1] = FighterSpec::Player("keyboardb", 196, -1);
    s.steps = 170;
    s.setup = [] {
        CInstance* f = Fighter(0);
        RunEntry(fighter_code::alarm0 + 11, f);
        Set(f, "alarm[11]", -1.0);
        MakeIdle(f);
        // No health and a type are all the onset needs; the first step of the duel then kills the
        // fighter.
        Set(f, "hp", 0.0);
        Set(f, "death", 3.0);
    };
    std::vector<int> firings;
    std::vector<int> frozen;
    double coldtimer = 0;
    int held_at = -1;
    double last_frame = -1;
    s.after_step = [&](int step) {
        CInstance* f = Fighter(0);
        last_frame = Real(f, "image_index");
        // A firing is noticed by its counter: alarm 1 moves coldtimer on by one round 0, 1, 2 each
        // time, so two readings in a row differ exactly when it has fired between them.
        if (Real(f, "coldtimer") != coldtimer) firings.push_back(step);
        coldtimer = Real(f, "coldtimer");
        if (Real(f, "hitstop") != 0) frozen.push_back(step);
        // The animation also stands still during the freeze, so the search for the final hold
        // starts after step 20, when the freeze is over.
        if (held_at < 0 && step > 20 && Real(f, "image_speed") == 0) held_at = step;
        if (step == 0) {
            EXPECT_EQ(Text(f, "state"), "dead");
            EXPECT_EQ(Real(f, "sprite_index"), Real(f, "anim_die3"));
            EXPECT_EQ(Real(f, "alarm[1]"), 8.0);
        }
    };
    RunResult r = RunDuel(s);
    EXPECT_TRUE(r.errors.empty());

    // Frozen from the onset's step through the sixteen steps of its freeze.
    ASSERT_EQ(frozen.size(), 17u);
    EXPECT_EQ(frozen.front(), 0);
    EXPECT_EQ(frozen.back(), 16);
    // Eight steps after the onset, then every step of the freeze, then every
    // fifth step while the animation plays, then never again.
    ASSERT_GE(firings.size(), 12u);
    // The onset in step 0 sets alarm 1 to 8, which runs out in step 8, in the middle of the
    // freeze.
    EXPECT_EQ(firings[0], 8);
    size_t k = 1;
    // While frozen with the animation stopped, each firing re-arms at 1. The one armed in step 16,
    // the last frozen step, still comes in step 17.
    for (; k < firings.size() && firings[k] <= 17; ++k) EXPECT_EQ(firings[k], firings[k - 1] + 1);
    EXPECT_EQ(firings[k - 1], 17);
    // From step 17 on the animation plays and each firing re-arms at 5, so the gaps are 5 up to
    // the end of the list.
    for (; k < firings.size(); ++k) EXPECT_EQ(firings[k], firings[k - 1] + 5);
    ASSERT_GT(held_at, 0);
    // The firing armed before the hold still comes. With a firing at 137 and the hold at 140, for
    // example, the last one would be at 142; it finds the body stopped and not frozen and does not
    // re-arm.
    EXPECT_GE(firings.back(), held_at) << "the firing after the hold does not re-arm";
    EXPECT_LT(firings.back(), held_at + 5);
    EXPECT_EQ(last_frame, 11.0) << "held on the last frame";

    int drops = 0, kills = 0, falls = 0;
    for (const SoundStart& start : r.sounds) {
        if (start.sound == asset::s_sworddrop) {
            ++drops;
            EXPECT_EQ(start.step, 0);
        }
        // The kill sound is one of two at random, so both are counted together and must come to
        // one.
        if (start.sound == asset::s_blood || start.sound == asset::s_blood2) ++kills;
        if (start.sound == asset::s_fall) ++falls;
    }
    // One of each over the whole run: the sword and the kill sound belong to the first onset, and
    // the fall sound is not repeated while the body lies on its last frame.
    EXPECT_EQ(drops, 1);
    EXPECT_EQ(kills, 1);
    EXPECT_EQ(falls, 1);
}

}  // namespace
