// The opponent scripts `ai` and `script25`: decisions timed by the
// fighter's alarm 2, with delays scaled by `flaw` and zones drawn at random
// now and then. The script table holds both; no game code calls them.
#include <cmath>

#include "game/ai/ai_scripts.h"
#include "game/ai/ai_values.h"
#include "game/duel_assets.h"
#include "game/native.h"
#include "game/script_ids.h"
#include "game/tables.h"
#include "game/vars.h"

namespace {

using namespace ai;

// Makes an opponent's choices at intervals set by alarm 2: a run that finds it at -1 takes a new
// decision and, as a rule, arms it again. Each decision copies the target's state, resolves a
// pending action into a strike or a further approach, resets the zones, and picks a move by
// whether the target is far, close or between. The helpers only set flags such as forward, back,
// action and shove; the entry points turn forward and back into left and right at the end.
// Ai_Variant keeps its latest draw in a local, while Ai_Script25 keeps its own in the fighter's
// variable i.
struct Variant {
    CInstance* self;
    CInstance* target;

    const RValue& V(int32_t slot) const { return Get(self, slot); }
    const RValue& T(int32_t slot) const { return Get(target, slot); }
    void Set(int32_t slot, double value) const { SetReal(self, slot, value); }
    double Flaw() const { return Num(V(var::flaw)); }
    bool AlarmIs(int32_t n, double value) const { return Game_RealEqual(Alarm(self, n), value); }
    void Delay(double steps) const { SetAlarm(self, 2, steps); }
    bool FacingRight() const { return Game_RealEqual(Builtin(self, kImageXScale), 1); }
    int32_t Toward() const { return FacingRight() ? var::right : var::left; }
    int32_t Away() const { return FacingRight() ? var::left : var::right; }
};

// The search, and the target both scripts act on: null stops the run.
CInstance* FindTarget(CInstance* self)
{
    SearchTarget(self);
    return Target(self);
}

// tspeed, tdist, tstate, tframe and tslash from the target.
void SnapshotVariant(const Variant& c)
{
    // Copied first because the distance below uses it.
    Copy(c.self, var::tspeed, c.T(var::hspd));
    const double distance =
        std::floor(PointDistance(Builtin(c.self, kX), Builtin(c.self, kY), Builtin(c.target, kX), Builtin(c.target, kY)));
    // Adds the target's signed speed, rounded up after scaling: a distance of 100 becomes 103 at
    // hspd 2 and 98 at hspd -2.
    c.Set(var::tdist, distance + std::ceil(Num(c.V(var::tspeed)) * 1.2));
    Copy(c.self, var::tstate, c.T(var::state));
    c.Set(var::tframe, Builtin(c.target, kImageIndex));
    Copy(c.self, var::tslash, c.T(var::slashspr));
}

// The mark is set by the target's x, at 32 or less; the small term absorbs rounding error.
void Corner(const Variant& c) { c.Set(var::corner, Builtin(c.target, kX) <= 32 + 1e-10 ? 1 : 0); }

// Leaves theight unchanged when the sprite is none of the three, so an earlier height can persist.
void Height(const Variant& c)
{
    const RValue& tslash = c.V(var::tslash);
    if (Equals(tslash, asset::spr_mids)) SetWord(c.self, var::theight, "mid");
    else if (Equals(tslash, asset::spr_highs)) SetWord(c.self, var::theight, "high");
    else if (Equals(tslash, asset::spr_lows)) SetWord(c.self, var::theight, "low");
}

// The target's stroke height as guard, each with alarm 2 = `delay`.
bool GuardAgainst(const Variant& c, double delay)
{
    // When theight is none of the three words, guard and alarm 2 are left alone and the result is
    // false.
    const RValue& theight = c.V(var::theight);
    if (Is(theight, "mid")) Guard(c.self, 0, 0);
    else if (Is(theight, "high")) Guard(c.self, 1, 0);
    else if (Is(theight, "low")) Guard(c.self, 0, 1);
    else return false;
    c.Delay(delay);
    return true;
}

// Expects a coin of 0 for high or 1 for low; another value changes nothing.
void HighOrLow(const Variant& c, double coin)
{
    if (Game_RealEqual(coin, 0)) Guard(c.self, 1, 0);
    else if (Game_RealEqual(coin, 1)) Guard(c.self, 0, 1);
}

// ---- ai

bool Busy(const Variant& c) { return Is(c.V(var::tstate), "busy"); }
bool Dodging(const Variant& c) { return Is(c.V(var::tstate), "dodge"); }

// Handles a target beyond safezone. Phase 0 advances; phase 1 stands or drifts back. Both match
// the guard to the target's stroke and may dodge it.
void AiFar(const Variant& c, RValue& pick)
{
    const RValue& phase = c.V(var::phase);
    const RValue& theight = c.V(var::theight);
    auto dodge_on_pick = [&]() {
        // Uses whatever draw pick holds at that moment. In phase 0 the high and low cases draw
        // nothing themselves, so a dodge there rests on a draw made earlier in Ai_Variant, if
        // there was one.
        if (Busy(c) && NumEquals(pick, 0)) c.Set(var::dodge, 1);
    };
    if (NumEquals(phase, 0)) {
        c.Set(var::forward, 1);
        c.Delay(RandomRange(8, 16));
        if (Is(theight, "mid")) {
            Guard(c.self, 0, 0);
            pick = RValue_MakeReal(Choose({0, 1}));
            dodge_on_pick();
            // Replaces the longer wait set above, so against a mid stroke the next decision comes
            // after 2 to 4 steps times flaw.
            c.Delay(RandomRange(2, 4) * c.Flaw());
        } else if (Is(theight, "high")) {
            Guard(c.self, 1, 0);
            dodge_on_pick();
        } else if (Is(theight, "low")) {
            Guard(c.self, 0, 1);
            dodge_on_pick();
        }
    } else if (NumEquals(phase, 1)) {
        pick = RValue_MakeReal(Choose({0, 1}));
        // The same draw serves twice: 0 halts the fighter and, against a busy target with a high
        // or low stroke, also makes it dodge.
        if (NumEquals(pick, 0)) {
            // The approach branch of Ai_Variant may already have set forward, so standing still
            // needs an explicit clear.
            c.Set(var::forward, 0);
            c.Set(var::back, 0);
        } else if (NumEquals(pick, 1)) {
            const double x = Builtin(c.self, kX), y = Builtin(c.self, kY);
            // Both points share y, so this is the horizontal distance to the middle of the room.
            // In a room 320 wide the fighter backs off only between x 60 and 260, which keeps it
            // from retreating into a side.
            if (NumBelow(RValue_MakeReal(PointDistance(x, y, Builtin(c.self, kRoomWidth) / 2, y)), 100)) {
                c.Set(var::forward, 0);
                c.Set(var::back, 1);
            }
        }
        if (Is(theight, "mid")) {
            Guard(c.self, 0, 0);
            pick = RValue_MakeReal(Choose({0, 1}));
            dodge_on_pick();
        } else if (Is(theight, "high")) {
            Guard(c.self, 1, 0);
            dodge_on_pick();
        } else if (Is(theight, "low")) {
            Guard(c.self, 0, 1);
            dodge_on_pick();
        }
        // At flaw 1 this is 5 to 15 steps.
        c.Delay(RandomRange(10, 30) * (c.Flaw() / 2));
    }
}

// Handles a target within closerange in three cases: one in mid-stroke is defended against or
// countered, another is attacked or backed away from, and one at the corner mark is just guarded
// against with a step back.
void AiClose(const Variant& c, RValue& pick)
{
    const RValue& tframe = c.V(var::tframe);
    const RValue& theight = c.V(var::theight);
    const bool corner = !NumEquals(c.V(var::corner), 0);
    auto coin = [&]() {
        pick = RValue_MakeReal(Choose({0, 1}));
        return Num(pick);
    };
    if (!corner && Busy(c) && NumExceeds(tframe, 0)) {
        // From frame 1 on the stroke is defended; before that the fighter answers with an attack
        // of its own.
        if (NumAtLeast(tframe, 1)) {
            c.Set(var::back, 1);
            if (Is(theight, "mid")) {
                Guard(c.self, 0, 0);
                c.Delay(12 * c.Flaw());
                // Half the mid strokes are dodged.
                c.Set(var::dodge, Choose({0, 1}));
            } else if (Is(theight, "high")) {
                const double p = coin();
                Guard(c.self, 1, 0);
                c.Delay(12 * c.Flaw());
                // Two coins in a row: a high stroke brings a shove half the time, a dodge a
                // quarter and a plain guard a quarter.
                if (Game_RealEqual(p, 0)) c.Set(var::dodge, Choose({0, 1}));
                else if (Game_RealEqual(p, 1)) c.Set(var::shove, 1);
            } else if (Is(theight, "low")) {
                // Listing 0 twice weights the draw: two in three keep the low guard, one in three
                // guards high and shoves.
                pick = RValue_MakeReal(Choose({0, 0, 1}));
                if (NumEquals(pick, 0)) {
                    Guard(c.self, 0, 1);
                    c.Delay(12 * c.Flaw());
                } else if (NumEquals(pick, 1)) {
                    Guard(c.self, 1, 0);
                    c.Delay(12 * c.Flaw());
                    c.Set(var::shove, 1);
                }
            }
        } else {
            // Starts a quick attack, high or low, while stepping back out of the stroke.
            HighOrLow(c, coin());
            c.Set(var::forward, 0);
            c.Set(var::back, 1);
            c.Set(var::action, 1);
            c.Delay(RandomRange(4, 8) * c.Flaw());
        }
    } else if (!corner) {
        // One coin splits attack from retreat; the later coins choose the height of the attack.
        const double p = coin();
        if (Game_RealEqual(p, 0)) {
            auto step_in_high_or_low = [&]() {
                HighOrLow(c, coin());
                c.Set(var::forward, 1);
            };
            // A mid guard is attacked high or low, except that a target dodging more than 42 away
            // gets a mid attack without a step in.
            if (Is(c.V(var::tblock), "mid")) {
                if (NumAtMost(c.V(var::tdist), 42)) step_in_high_or_low();
                else if (Dodging(c)) Guard(c.self, 0, 0);
                else step_in_high_or_low();
            } else {
                const double q = coin();
                if (Game_RealEqual(q, 0)) {
                    if (Dodging(c)) Guard(c.self, 0, 0);
                    else step_in_high_or_low();
                } else if (Game_RealEqual(q, 1)) {
                    Guard(c.self, 1, 0);
                    c.Set(var::forward, 1);
                }
            }
            c.Set(var::action, 1);
            // Reads the target's action live, not from the snapshot. A target with an action
            // pending halves the wait: at flaw 2 it is 4 to 10 steps in place of 8 to 20.
            c.Delay(NumEquals(c.T(var::action), 0) ? RandomRange(4, 10) * c.Flaw() : RandomRange(2, 5) * c.Flaw());
        } else if (Game_RealEqual(p, 1)) {
            c.Set(var::back, 1);
            // The retreat's length does not depend on flaw.
            c.Delay(RandomRange(4, 10));
        }
    } else {
        c.Set(var::back, 1);
        GuardAgainst(c, 12);
    }
}

// Handles the band between closerange and safezone. Both outcomes step forward; one coin decides
// whether an attack goes with it.
void AiMiddle(const Variant& c, RValue& pick)
{
    auto coin = [&]() {
        pick = RValue_MakeReal(Choose({0, 1}));
        return Num(pick);
    };
    auto by_three = [&](double p) {  // 0 mid, 1 high, 2 low
        if (p < 1) Guard(c.self, 0, 0);
        else if (Game_RealEqual(p, 1)) Guard(c.self, 1, 0);
        else if (Game_RealEqual(p, 2)) Guard(c.self, 0, 1);
    };
    const double p = coin();
    if (Game_RealEqual(p, 0)) {
        if (Is(c.V(var::tblock), "mid")) {
            if (NumAtMost(c.V(var::tdist), 44) || Dodging(c)) {
                HighOrLow(c, coin());
            } else {
                // The repeats weight the height against a mid guard: mid one time in seven, high
                // and low three in seven each.
                pick = RValue_MakeReal(Choose({0, 1, 1, 1, 2, 2, 2}));
                by_three(Num(pick));
            }
        } else {
            const double q = coin();
            if (Game_RealEqual(q, 0)) {
                if (Dodging(c)) {
                    HighOrLow(c, coin());
                } else {
                    pick = RValue_MakeReal(Choose({0, 1, 2}));
                    by_three(Num(pick));
                }
            } else if (Game_RealEqual(q, 1)) {
                Guard(c.self, 1, 0);
            }
        }
        c.Set(var::forward, 1);
        c.Set(var::action, 1);
        // The range has equal ends, so the wait is exactly flaw steps before the pending action is
        // looked at again.
        c.Delay(RandomRange(1, 1) * c.Flaw());
    } else if (Game_RealEqual(p, 1)) {
        c.Set(var::forward, 1);
        c.Delay(RandomRange(2, 6) * c.Flaw());
    }
}

// ---- script25

void Script25Close(const Variant& c)
{
    const RValue& tframe = c.V(var::tframe);
    const RValue& theight = c.V(var::theight);
    const bool corner = !NumEquals(c.V(var::corner), 0);
    auto coin = [&]() {
        c.Set(var::i, Choose({0, 1}));
        return Num(c.V(var::i));
    };
    if (!corner && Busy(c)) {
        if (NumBelow(tframe, 3)) {
            c.Set(var::back, 1);
            if (Is(theight, "mid")) {
                // A mid stroke is guarded once it is past frame 0.4; earlier than that, the
                // fighter attacks low into it.
                if (NumExceeds(tframe, 0.4)) {
                    Guard(c.self, 0, 0);
                    c.Delay(12 * c.Flaw());
                } else {
                    c.Set(var::forward, 1);
                    // Undoes the step back chosen above. Ai_Script25 tests forward and back
                    // separately, so leaving both set would press left and right together.
                    c.Set(var::back, 0);
                    Guard(c.self, 0, 1);
                    c.Set(var::action, 1);
                    c.Delay(RandomRange(2, 4) * c.Flaw());
                }
            } else if (Is(theight, "high")) {
                Guard(c.self, 1, 0);
                c.Delay(12 * c.Flaw());
            } else if (Is(theight, "low")) {
                Guard(c.self, 0, 1);
                c.Delay(12 * c.Flaw());
            }
        } else if (NumAtLeast(tframe, 3)) {
            // Within 40 the counterattack goes high or low at random, and from farther off it goes
            // mid.
            if (NumAtMost(c.V(var::tdist), 40)) HighOrLow(c, coin());
            else Guard(c.self, 0, 0);
            c.Set(var::forward, 1);
            c.Set(var::back, 0);
            c.Set(var::action, 1);
            c.Delay(RandomRange(4, 8) * c.Flaw());
        }
    } else if (!corner) {
        const double p = coin();
        if (Game_RealEqual(p, 0)) {
            // Against a mid guard the fighter steps in high or low within 42, or attacks mid from
            // where it stands. Against other guards it chooses between mid and a high attack with
            // a step in.
            if (Is(c.V(var::tblock), "mid")) {
                if (NumAtMost(c.V(var::tdist), 42)) {
                    HighOrLow(c, coin());
                    c.Set(var::forward, 1);
                } else {
                    Guard(c.self, 0, 0);
                }
            } else {
                const double q = coin();
                if (Game_RealEqual(q, 0)) {
                    Guard(c.self, 0, 0);
                } else if (Game_RealEqual(q, 1)) {
                    Guard(c.self, 1, 0);
                    c.Set(var::forward, 1);
                }
            }
            c.Set(var::action, 1);
            c.Delay(NumEquals(c.T(var::action), 0) ? RandomRange(4, 10) * c.Flaw() : RandomRange(2, 5) * c.Flaw());
        } else if (Game_RealEqual(p, 1)) {
            c.Set(var::back, 1);
            c.Delay(RandomRange(4, 10));
        }
    } else {
        c.Set(var::back, 1);
        GuardAgainst(c, 12);
    }
}

// Half the runs prepare an attack and half simply move closer. A mid attack is made without a step
// forward.
void Script25Middle(const Variant& c)
{
    auto coin = [&]() {
        c.Set(var::i, Choose({0, 1}));
        return Num(c.V(var::i));
    };
    const double p = coin();
    if (Game_RealEqual(p, 0)) {
        if (Is(c.V(var::tblock), "mid")) {
            if (NumAtMost(c.V(var::tdist), 44)) {
                const double q = coin();
                if (Game_RealEqual(q, 0)) {
                    Guard(c.self, 1, 0);
                } else if (Game_RealEqual(q, 1)) {
                    Guard(c.self, 0, 1);
                    c.Set(var::forward, 1);
                }
            } else {
                Guard(c.self, 0, 0);
            }
        } else {
            const double q = coin();
            if (Game_RealEqual(q, 0)) {
                Guard(c.self, 0, 0);
            } else if (Game_RealEqual(q, 1)) {
                Guard(c.self, 1, 0);
                c.Set(var::forward, 1);
            }
        }
        c.Set(var::action, 1);
        // Equal ends again, so the pending attack is looked at after flaw steps.
        c.Delay(RandomRange(1, 1) * c.Flaw());
    } else if (Game_RealEqual(p, 1)) {
        c.Set(var::forward, 1);
        c.Delay(RandomRange(2, 6) * c.Flaw());
    }
}

}  // namespace

RValue* Ai_Variant(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[script_id::ai]);
    if (result != nullptr) Game_ScriptResultStart(result);
    CInstance* target = FindTarget(self);
    if (target == nullptr) return result;
    const Variant c{self, target};
    // A beaten target ends the run here with the inputs released, and alarm 2 is left untouched.
    if (!NumExceeds(c.T(var::hp), 0)) {
        for (int32_t slot : {var::action, var::strike, var::dodge, var::left, var::right}) c.Set(slot, 0);
        return result;
    }
    // While alarm 2 runs no new decision is taken. The dodge is dropped, and a shove chosen
    // earlier may be carried out.
    if (!c.AlarmIs(2, -1)) {
        c.Set(var::dodge, 0);
        const RValue& hspd = c.V(var::hspd);
        // The shove needs a fighter already moving at 0.25 or more either way and a target within
        // 60, by the distance of the last decision.
        if (c.AlarmIs(3, -1) && NumEquals(c.V(var::action), 1) && NumEquals(c.V(var::shove), 1) &&
            (NumAtMost(hspd, -0.25) || NumAtLeast(hspd, 0.25)) && NumAtMost(c.V(var::tdist), 60)) {
            c.Set(c.FacingRight() ? var::doubletapr : var::doubletapl, -1);
            c.Set(c.Toward(), 1);
            c.Set(var::shove, 0);
            // Keeps shoves at least 30 steps apart, because the test above needs alarm 3 at -1.
            SetAlarm(self, 3, 30);
        }
        return result;
    }

    RValue pick = RValue_MakeUndefined();  // the latest coin, a local of the run
    SnapshotVariant(c);
    // Phase 0 gets the longer period, 60 to 90 steps times flaw against 20 to 40. Here phase is
    // read but not changed.
    if (c.AlarmIs(8, -1))
        SetAlarm(self, 8, NumEquals(c.V(var::phase), 0) ? RandomRange(60, 90) * c.Flaw() : RandomRange(20, 40) * c.Flaw());
    Corner(c);
    Height(c);
    // These flags describe a single decision, so they start from zero. The value h marks an action
    // that must outlive this run.
    for (int32_t slot : {var::shove, var::forward, var::back, var::h}) c.Set(slot, 0);

    if (NumEquals(c.V(var::action), 1)) {
        const double tmove = Num(c.T(var::hspd));
        // The safezone is still the one from the previous decision, since the zones are reset
        // further down. With tdist 70, target hspd 2 and safezone 74 the sum is 72, so the strike
        // goes out.
        if (AtMost(Num(c.V(var::tdist)) + tmove, c.V(var::safezone))) {
            c.Set(var::action, 0);
            c.Set(var::strike, 1);
            // At closerange or beyond, the strike takes a step forward with it.
            if (AtLeast(c.V(var::tdist), c.V(var::closerange))) c.Set(var::forward, 1);
        } else {
            c.Set(var::forward, 1);
            c.Delay(RandomRange(2, 6) * c.Flaw());
            c.Set(var::action, 1);
            // Without this mark the check below would drop the action that was just renewed.
            c.Set(var::h, 1);
            // This is the guard copied at the previous decision; the fresh one is taken after this
            // branch.
            const RValue& tblock = c.V(var::tblock);
            if (Is(tblock, "mid")) {
                // Out of six entries, high takes three, low two and mid one.
                pick = RValue_MakeReal(Choose({0, 0, 0, 1, 1, 2}));
                if (NumEquals(pick, 0)) Guard(self, 1, 0);
                else if (NumEquals(pick, 1)) Guard(self, 0, 1);
                else if (NumEquals(pick, 2)) Guard(self, 0, 0);
            } else if (Is(tblock, "high")) {
                c.Set(var::up, 0);
                c.Set(var::down, Choose({0, 1}));
            } else if (Is(tblock, "low")) {
                c.Set(var::down, 0);
                // Up is pressed two times in three.
                c.Set(var::up, Choose({0, 1, 1}));
            }
        }
    } else {
        c.Set(var::strike, 0);
        Guard(self, 0, 0);
    }
    // Drops an action that has become a strike. It must come before the range helpers, which can
    // set a new one.
    if (NumEquals(c.V(var::h), 0)) c.Set(var::action, 0);
    Copy(self, var::tblock, c.T(var::block));

    // Each decision returns to these defaults. When alarm 5 has run out, the draws below replace
    // two of them, and those hold until the next decision.
    c.Set(var::safezone, 74);
    c.Set(var::attackzone, 68);
    c.Set(var::closerange, 62);
    c.Set(var::left, 0);
    c.Set(var::right, 0);
    if (c.AlarmIs(5, -1)) {
        c.Set(var::safezone, RandomRange(64, 76));
        // At most 56 against a safezone of at least 64, so some middle band is left for AiMiddle.
        c.Set(var::closerange, RandomRange(44, 56));
        SetAlarm(self, 5, RandomRange(16, 76) * c.Flaw());
    }

    // A run that strikes chooses nothing more, so the strike keeps its own guard and step.
    if (NumEquals(c.V(var::strike), 0)) {
        if (Exceeds(c.V(var::tdist), c.V(var::safezone))) AiFar(c, pick);
        else if (AtMost(c.V(var::tdist), c.V(var::closerange))) AiClose(c, pick);
        else AiMiddle(c, pick);
    }
    RValue_Free(&pick);

    if (NumEquals(c.V(var::forward), 1)) {
        c.Set(c.Toward(), 1);
    } else if (NumEquals(c.V(var::back), 1)) {
        c.Set(c.Away(), 1);
        // A retreat lasts at least 4 steps. An alarm 2 still at -1 also passes this test and gets
        // the 4.
        if (Alarm(self, 2) <= 4 + 1e-10) c.Delay(4);
    }
    // The waiting branch carries out a shove only when action is also 1. This has to follow the
    // clearing of action above.
    if (NumEquals(c.V(var::shove), 1)) c.Set(var::action, 1);
    // Arms a short wait when no helper did, so an idle fighter does not decide anew on the very
    // next run.
    if (NumEquals(c.V(var::action), 0) && c.AlarmIs(2, -1)) c.Delay(RandomRange(2, 7) * c.Flaw());
    return result;
}

RValue* Ai_Script25(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[script_id::script25]);
    if (result != nullptr) Game_ScriptResultStart(result);
    CInstance* target = FindTarget(self);
    if (target == nullptr) return result;
    const Variant c{self, target};
    // Only action and strike are released for a beaten target; direction and dodge stay as they
    // were.
    if (!NumExceeds(c.T(var::hp), 0)) {
        c.Set(var::action, 0);
        c.Set(var::strike, 0);
        return result;
    }
    // Unlike Ai_Variant, nothing at all happens while alarm 2 is running.
    if (!c.AlarmIs(2, -1)) return result;

    SnapshotVariant(c);
    Corner(c);
    Height(c);
    for (int32_t slot : {var::forward, var::back, var::h}) c.Set(slot, 0);

    if (NumEquals(c.V(var::action), 1)) {
        // Compares the snapshot distance alone, with the zone left by the previous decision.
        if (AtMost(c.V(var::tdist), c.V(var::safezone))) {
            c.Set(var::action, 0);
            c.Set(var::strike, 1);
            if (AtLeast(c.V(var::tdist), c.V(var::closerange))) c.Set(var::forward, 1);
        } else {
            c.Set(var::forward, 1);
            c.Delay(RandomRange(2, 6) * c.Flaw());
            c.Set(var::action, 1);
            c.Set(var::h, 1);
            const RValue& tblock = c.V(var::tblock);
            // On the approach the fighter takes the guard the target held at the previous
            // decision, instead of drawing one.
            if (Is(tblock, "mid")) Guard(self, 0, 0);
            else if (Is(tblock, "high")) Guard(self, 1, 0);
            else if (Is(tblock, "low")) Guard(self, 0, 1);
        }
    } else {
        c.Set(var::strike, 0);
        Guard(self, 0, 0);
    }
    // Keeps the action only if the approach branch renewed it; Script25Close and Script25Middle
    // may set a new one afterwards.
    if (NumEquals(c.V(var::h), 0)) c.Set(var::action, 0);
    Copy(self, var::tblock, c.T(var::block));

    c.Set(var::safezone, 74);
    c.Set(var::attackzone, 68);
    c.Set(var::closerange, 62);
    c.Set(var::left, 0);
    c.Set(var::right, 0);
    if (c.AlarmIs(5, -1)) {
        c.Set(var::safezone, RandomRange(64, 76));
        // This range lies just under safezone's 64 to 76, so the middle band can become very
        // narrow.
        c.Set(var::closerange, RandomRange(58, 64));
        SetAlarm(self, 5, RandomRange(16, 76) * c.Flaw());
    }

    if (NumEquals(c.V(var::strike), 0)) {
        if (Exceeds(c.V(var::tdist), c.V(var::safezone))) {
            // A far target is simply approached for 8 to 16 steps, with the last draw reset.
            c.Set(var::i, 0);
            c.Set(var::forward, 1);
            c.Delay(RandomRange(8, 16));
        } else if (AtMost(c.V(var::tdist), c.V(var::closerange))) {
            Script25Close(c);
        } else {
            Script25Middle(c);
        }
    }

    if (NumEquals(c.V(var::forward), 1)) c.Set(c.Toward(), 1);
    // A separate test, not an else, so the helpers must clear back whenever they turn a retreat
    // into an advance.
    if (NumEquals(c.V(var::back), 1)) {
        c.Set(c.Away(), 1);
        if (Alarm(self, 2) <= 4 + 1e-10) c.Delay(4);
    }
    // This fallback wait is not scaled by flaw.
    if (NumEquals(c.V(var::action), 0) && c.AlarmIs(2, -1)) c.Delay(RandomRange(2, 7));
    return result;
}
