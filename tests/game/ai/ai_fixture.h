// The opponent scripts' tests run inside the embedded duel, started headless
// and stopped after its first frame: a test's body runs at the end of that
// frame on fighters (obj_player) it makes and whose variables it sets itself.
// Draws() counts how many values a call took from the runner's generator.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../support/line_console.h"
#include "../duel_run.h"
#include "core/maths/random.h"
#include "game/ai/ai_values.h"
#include "game/duel_assets.h"
#include "game/native.h"
#include "game/script_ids.h"
#include "game/vars.h"
#include "runner/events/commands.h"
#include "runner/instances/instance.h"
#include "runner/instances/instance_iterator.h"
#include "runner/events/with_iteration.h"
#include "script/code/script.h"

namespace ai_test {

inline std::function<void()> g_body;
inline bool g_body_ran = false;

// A variable's expected value: a number, a word, or unset.
struct Want {
    int32_t slot;
    enum Kind { kNumber, kWord, kUnset } kind;
    double number = 0;
    const char* word = nullptr;
    Want(int32_t s, double n) : slot(s), kind(kNumber), number(n) {}
    Want(int32_t s, int n) : Want(s, double(n)) {}
    Want(int32_t s, const char* w) : slot(s), kind(kWord), word(w) {}
    static Want Unset(int32_t s)
    {
        Want w(s, 0.0);
        w.kind = kUnset;
        return w;
    }
};

inline std::string Text(const RValue& v)
{
    if (v.Kind() == VALUE_UNDEFINED || v.Kind() == VALUE_UNSET) return "unset";
    if (v.Kind() == VALUE_STRING) return std::string("\"") + RValue_GetStringText(&v) + "\"";
    return std::to_string(ai::Num(v));
}

inline std::string VarName(int32_t slot)
{
    for (int32_t i = 0; i < var_index::count; ++i)
        if (Game_SlotOfVarIndex(i) == slot) return kGameVarNames[i];
    return "slot " + std::to_string(slot);
}

inline void Expect(CInstance* inst, const Want& want, const std::string& where)
{
    const RValue& v = ai::Get(inst, want.slot);
    const std::string what = where + ": " + VarName(want.slot) + " is " + Text(v);
    switch (want.kind) {
    case Want::kNumber:
        EXPECT_TRUE(ai::IsNumber(v) && Game_RealEqual(ai::Num(v), want.number)) << what << ", wanted " << want.number;
        break;
    case Want::kWord: EXPECT_TRUE(ai::Is(v, want.word)) << what << ", wanted " << want.word; break;
    case Want::kUnset:
        EXPECT_TRUE(v.Kind() == VALUE_UNDEFINED || v.Kind() == VALUE_UNSET) << what << ", wanted unset";
        break;
    }
}

inline void Set(CInstance* inst, int32_t slot, double value) { ai::SetReal(inst, slot, value); }
inline void Set(CInstance* inst, int32_t slot, int value) { ai::SetReal(inst, slot, value); }
inline void Set(CInstance* inst, int32_t slot, const char* word) { ai::SetWord(inst, slot, word); }
inline void Unset(CInstance* inst, int32_t slot)
{
    RValue* v = Game_Slot(inst, slot);
    RValue_Free(v);
    RValue_SetUndefined(*v);
}

// A fighter at (x, y) facing right.
inline CInstance* MakeFighter(float x, float y)
{
    CInstance* f = Command_CreateInstance(asset::obj_player, x, y);
    f->SetImageXScale(1);
    return f;
}

// Removes every fighter, so a case sees only the fighters it makes.
inline void RemoveFighters()
{
    std::vector<CInstance*> fighters;
    for (InstanceIterator it(asset::obj_player, nullptr, nullptr); CInstance* i = it.Current(); it.Next())
        if (!i->destroyed) fighters.push_back(i);
    for (CInstance* f : fighters) Command_DestroyInstance(f);
}

// How many values `call` took from the generator: the values after it are
// found in the seeded sequence.
inline int Draws(const std::function<void()>& call, int32_t seed = 12345)
{
    Random_Seed(seed);
    call();
    uint32_t after[4];
    for (uint32_t& a : after) a = Random_Next();
    for (int k = 0; k < 200; ++k) {
        Random_Seed(seed);
        for (int j = 0; j < k; ++j) Random_Next();
        bool same = true;
        for (uint32_t a : after) same = same && Random_Next() == a;
        if (same) return k;
    }
    return -1;
}

// Calls a script through the code table on `self`.
inline void CallScript(int32_t code_id, CInstance* self)
{
    RValue result = RValue_MakeUndefined();
    Game_CallScript(code_id, self, self, &result, {});
    RValue_Free(&result);
}

// Runs a script through the data file's script table, by index.
inline void PerformScript(int index, CInstance* self)
{
    RValue result = RValue_MakeUndefined();
    EXPECT_TRUE(Script_Perform(index, self, self, 0, &result, nullptr)) << index;
    RValue_Free(&result);
}

// The decider as a tuned fighter leaves it, with every timed decision but
// the snapshot off (their rates at 5), facing right at (100, 160).
inline void BaseDecider(CInstance* s)
{
    Set(s, var::pad_num, "ai");
    Set(s, var::targ, -4);
    Set(s, var::hp, 100);
    Set(s, var::state, "idle");
    Set(s, var::flaw, -99);
    Set(s, var::block, "mid");
    Set(s, var::slashspr, asset::spr_mids);
    for (int32_t slot : {var::hspd, var::charge, var::countertime, var::shove, var::attackdelay, var::left, var::right,
                         var::up, var::down, var::action, var::strike, var::dodge, var::R2})
        Set(s, slot, 0);
    Set(s, var::trackrate, 0);
    for (int32_t slot : {var::positionrate, var::defenserate, var::attackrate, var::parryrate}) Set(s, slot, 5);
    for (int32_t slot : {var::trackcap, var::defensecap, var::attackcap, var::parrycap}) Set(s, slot, 8);
    Set(s, var::positioncap, 1);
    Set(s, var::attackdelaycap, 1);
    for (int32_t slot : {var::dodgechance, var::shovechance, var::counterchance}) Set(s, slot, 0);
}

// A standing target in the guard, facing left.
inline void BaseTarget(CInstance* t)
{
    Set(t, var::pad_num, -4);
    Set(t, var::hp, 100);
    Set(t, var::state, "idle");
    Set(t, var::block, "mid");
    Set(t, var::slashspr, asset::spr_mids);
    for (int32_t slot : {var::hspd, var::dodgetype, var::action, var::charge, var::up, var::down}) Set(t, slot, 0);
    t->SetImageXScale(-1);
    ai::SetBuiltin(t, ai::kImageIndex, 0);
    ai::SetBuiltin(t, ai::kImageSpeed, 0.1);
}

using Prep = void (*)(CInstance* self, CInstance* target);

struct Case {
    const char* name;
    float distance;  // the target's x less the decider's
    Prep setup;
    std::vector<Want> want;
    int draws = 0;    // choose and random_range draws
    int chances = 0;  // percent_chance calls
    int calls = 1;
    int coin = -1;  // 0 or 1: the first choose(0, 1) of the call gives it
    float self_x = 100;
    double alarm2 = kNoCheck;  // the decider's alarm 2 afterwards
    static constexpr double kNoCheck = -999;
};

// A seed whose first choose(0, 1) gives `coin`.
inline int32_t SeedForCoin(int coin)
{
    for (int32_t seed = 1;; ++seed) {
        Random_Seed(seed);
        if (int(ai::Choose({0, 1})) == coin) return seed;
    }
}

struct Chances {
    int draws;  // what one percent_chance call takes from the generator
    bool sure;  // whether percent_chance(100) succeeds
};

inline Chances MeasureChances(CInstance* any)
{
    const RValue half = RValue_MakeReal(50), all = RValue_MakeReal(100);
    Chances c{};
    c.draws = Draws([&] { ai::Chance(any, any, half); });
    c.sure = ai::Chance(any, any, all);
    return c;
}

inline void RunCases(void (*call)(CInstance*), const std::vector<Case>& cases)
{
    RemoveFighters();
    const Chances chances = MeasureChances(MakeFighter(0, 0));
    for (const Case& c : cases) {
        RemoveFighters();
        CInstance* s = MakeFighter(c.self_x, 160);
        CInstance* t = MakeFighter(c.self_x + c.distance, 160);
        BaseDecider(s);
        BaseTarget(t);
        if (c.setup != nullptr) c.setup(s, t);
        const int32_t seed = c.coin < 0 ? 12345 : SeedForCoin(c.coin);
        const int draws = Draws(
            [&] {
                for (int k = 0; k < c.calls; ++k) call(s);
            },
            seed);
        for (const Want& w : c.want) Expect(s, w, c.name);
        if (c.alarm2 != Case::kNoCheck) {
            EXPECT_EQ(ai::Alarm(s, 2), c.alarm2) << c.name;
        }
        EXPECT_EQ(draws, c.draws + c.chances * chances.draws) << c.name;
    }
}

struct DuelAi : ::testing::Test {
    LogLines log;

    void TearDown() override
    {
        harness::Duel_Stop();
        g_body = nullptr;
    }
    // Starts the duel and runs `body` at the end of its first frame.
    void Run(std::function<void()> body)
    {
        g_body = std::move(body);
        g_body_ran = false;
        harness::Duel_Run(1, [] {
            g_body_ran = true;
            g_body();
        });
        EXPECT_TRUE(g_body_ran) << "the duel ended before its first frame";
        EXPECT_TRUE(harness::g_errors.empty()) << harness::Duel_FirstError();
    }
};

}  // namespace ai_test
