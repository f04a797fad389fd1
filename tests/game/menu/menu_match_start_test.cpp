// From the title to the duel room by keys only, and what the match start
// hands to the spawn records and the controller.
#include "menu_run.h"
#include "runner/instances/instance.h"

namespace menu_test {
namespace {

using namespace menu;

// The starting values mark what was never captured: room -1, no records, and scales of 0, which
// neither player's record should have.
struct HandedMenuMatchStart {
    int32_t room = -1;
    std::vector<std::map<std::string, std::string>> records;
    std::map<std::string, std::string> controller;
    double xscales[2] = {0, 0};
};

std::map<std::string, std::string> Fields(CInstance* inst, std::initializer_list<std::pair<const char*, int32_t>> slots)
{
    // Everything is turned into text so that numbers and strings fit one map. The slot decides
    // what is read; the name is only the key the checks use.
    std::map<std::string, std::string> out;
    for (const auto& [name, slot] : slots) out[name] = TextOf(Slot(inst, slot));
    return out;
}

void Capture(HandedMenuMatchStart& h)
{
    auto records = InstancesOf(asset::obj_pspawner);
    // Sorting by instance id puts the records in creation order, so index 0 is player 1 and index
    // 1 the opponent whatever order the lookup returns.
    std::sort(records.begin(), records.end(), [](CInstance* a, CInstance* b) { return a->id < b->id; });
    for (size_t i = 0; i < records.size(); ++i) {
        h.records.push_back(Fields(records[i], {{"hold", var::hold}, {"pad_num", var::pad_num}, {"player1", var::player1},
                                                {"colorOut", var::colorOut}, {"flaw", var::flaw}, {"hat", var::hat},
                                                {"hak", var::hak}, {"robe", var::robe}, {"hair", var::hair}}));
        // Built-in 5 is read as the horizontal scale. The bound keeps an unexpected third record
        // from writing past the array; the test's record count then reports it.
        if (i < 2) h.xscales[i] = BuiltinReal(records[i], 5);
    }
    const auto controllers = InstancesOf(asset::obj_controller);
    // Without a controller the map stays empty, and the later lookups yield empty strings that
    // fail their checks instead of crashing.
    if (!controllers.empty())
        h.controller = Fields(controllers.front(), {{"player1", var::player1}, {"player2", var::player2},
                                                   {"gamemode", var::gamemode}, {"stagepick", var::stagepick},
                                                   {"endless", var::endless}, {"rounds", var::rounds},
                                                   {"maxrounds", var::maxrounds}, {"winscore", var::winscore},
                                                   {"custombg", var::custombg}, {"custombgf", var::custombgf}});
}

TEST_F(MenuRun, KeysAloneLeadFromTheTitleIntoAMatchAgainstTheComputer)
{
    // A page changes eight steps after its confirm, so a tap that leaves a page waits at least ten
    // before the next key.
    Tap({key::space}, 10);   // title
    Tap({key::space}, 10);   // Vs Computer
    Tap({key::space});       // player 1 joins from the keyboard
    Tap({key::down});        // "Keyboard (legacy)"
    Tap({key::space});       // chosen
    Tap({key::space}, 12);   // ready: the computer is ready already
    Tap({key::down});        // "Plains"
    Tap({key::space}, 10);
    Tap({key::space}, 10);   // "Normal"
    // The count starts at 3, so two taps to the left bring it down to 1, which must arrive as the
    // controller's winscore.
    Tap({key::down});        // "Rounds to win: "
    Tap({key::left});
    Tap({key::left});        // 1
    Tap({key::enter}, 4);
    HandedMenuMatchStart handed;
    bool captured = false;
    std::map<int, double> pages;
    // The hook runs just before the menu room is left, when the records and the controller can
    // still be read as the match start made them.
    g_before_room_change = [&] {
        Capture(handed);
        captured = true;
    };
    script.watch = [&](int frame) {
        // The menu instance is gone once the room has changed, so the last entry is the page it
        // was left on; the failure message below prints it.
        if (Menu() != nullptr) pages[frame] = MenuReal(var::menu);
        // Overwritten at every watched frame, so it ends as the room in which the run finished.
        handed.room = Run_State().room_index;
    };
    ASSERT_EQ(Run(next), 0) << Duel_FirstError();
    ASSERT_TRUE(captured) << "the match never started; last page " << (pages.empty() ? -1 : pages.rbegin()->second);
    EXPECT_EQ(handed.room, asset::room0);
    ASSERT_EQ(handed.records.size(), 2u);
    EXPECT_EQ(handed.records[0]["pad_num"], "keyboard");
    EXPECT_EQ(handed.records[0]["player1"], "keyboard");
    EXPECT_EQ(handed.records[0]["hold"], "1");
    EXPECT_EQ(handed.records[0]["hair"], "short");
    EXPECT_EQ(handed.records[1]["pad_num"], "ai");
    // Both records name player 1's device in player1; pad_num is what tells the two apart.
    EXPECT_EQ(handed.records[1]["player1"], "keyboard");
    // The computer's flaw follows the difficulty: "Normal" is 2 here, and the test below sets 3
    // and expects 3.
    EXPECT_EQ(handed.records[1]["flaw"], "2");
    // The computer's costume is random, so any of the three hair names passes.
    EXPECT_TRUE(handed.records[1]["hair"] == "short" || handed.records[1]["hair"] == "long" ||
                handed.records[1]["hair"] == "topknot")
        << handed.records[1]["hair"];
    EXPECT_EQ(handed.xscales[0], 1);
    // The second record is mirrored horizontally.
    EXPECT_EQ(handed.xscales[1], -1);
    EXPECT_EQ(handed.controller["player1"], "keyboard");
    EXPECT_EQ(handed.controller["player2"], "ai");
    EXPECT_EQ(handed.controller["gamemode"], "0");
    EXPECT_EQ(handed.controller["stagepick"], "grass");
    EXPECT_EQ(handed.controller["endless"], "0");
    EXPECT_EQ(handed.controller["rounds"], "0");
    EXPECT_EQ(handed.controller["maxrounds"], "100");
    EXPECT_EQ(handed.controller["winscore"], "1");
    EXPECT_EQ(handed.controller["custombg"], "1");
    EXPECT_EQ(handed.controller["custombgf"], "0");
    // The computer's random costume is not stored; player 1's costume is.
    const auto saved = ReadIni(SaveFile(), "save1");
    // A missing key makes at() throw, which gtest reports as a failure of this test.
    EXPECT_EQ(saved.size(), 14u);
    EXPECT_EQ(saved.at("hair2"), "0.000000");
    EXPECT_EQ(saved.at("hval"), "148.000000");
}

}  // namespace
}  // namespace menu_test

namespace menu_test {
namespace {

using namespace menu;

TEST_F(MenuRun, TheMatchStartHandsEachModeAndRoundsChoiceOn)
{
    struct Case {
        const char* name;
        double gamemode, roundmode;
        const char* player2;
        double hair1;
        // Fields that must read so; "default": as the object's own creation left it.
        std::map<std::string, std::string> controller;
        std::string hair;  // player 1's record
    };
    // Hair 0, 1 and 2 become "short", "long" and "topknot"; 3 matches none and leaves the record's
    // own value. Only rounds to win passes the count of 5 on as winscore, while infinite leaves
    // the round fields untouched.
    const Case cases[] = {
        {"computer, rounds to win", 0, 1, "ai", 2, {{"rounds", "0"}, {"maxrounds", "100"}, {"winscore", "5"}, {"endless", "0"}}, "topknot"},
        {"computer, infinite", 0, 0, "ai", 1, {{"rounds", "default"}, {"winscore", "default"}, {"endless", "0"}}, "long"},
        {"computer, survival", 0, 2, "ai", 0, {{"rounds", "default"}, {"endless", "1"}}, "short"},
        {"player, rounds to win", 1, 1, "keyboardb", 3, {{"player2", "keyboardb"}, {"winscore", "5"}}, "default"},
        {"player, infinite", 1, 0, "keyboardb", 0, {{"player2", "keyboardb"}, {"maxrounds", "default"}}, "short"},
    };
    // Values that are neither real nor string become "unset", so a field the object never assigned
    // still compares equal between the real and the fresh instance.
    const auto text = [](const RValue& v) { return IsReal(v) || v.Kind() == VALUE_STRING ? TextOf(v) : "unset"; };
    for (const Case& c : cases) {
        std::map<std::string, std::string> controller, controller_default;
        std::string hair, hair_default, flaw2, pad2;
        bool done = false;
        int32_t room = -1;
        script.watch = [&](int frame) {
            room = Run_State().room_index;
            // Skips the pages: the choices are written straight into the menu, then alarm 0 is set
            // to run out a step later and start the match.
            if (frame == 1) {
                CInstance* m = Menu();
                SetReal(m, var::gamemode, c.gamemode);
                SetReal(m, var::roundmode, c.roundmode);
                SetReal(m, var::rounds, 5);
                SetReal(m, var::difficulty, 3);
                SetText(m, var::player1, "keyboarda");
                SetText(m, var::player2, c.player2);
                SetReal(m, var::hair1, c.hair1);
                if (c.roundmode == 2) SetReal(m, var::endless, 1);  // as the rounds page sets it
                SetReal(m, var::menu, kStarting);
                SetAlarm(m, 0, 1);
            }
        };
        g_before_room_change = [&] {
            // Set first, so it only tells that the hook ran. An ASSERT in here leaves the lambda,
            // not the test, though its failure still counts.
            done = true;
            const auto ctrl = InstancesOf(asset::obj_controller);
            auto records = InstancesOf(asset::obj_pspawner);
            std::sort(records.begin(), records.end(), [](CInstance* a, CInstance* b) { return a->id < b->id; });
            ASSERT_FALSE(ctrl.empty());
            ASSERT_EQ(records.size(), 2u);
            // Fresh instances show what each object's own creation leaves.
            const Arg zero(0.0), controller_object(asset::obj_controller), record_object(asset::obj_pspawner);
            // Both lists were filled before this, so the fresh instances cannot be mistaken for
            // the ones the match start made.
            CInstance* fresh_controller =
                Instance_Find(int32_t(CallReal(ctrl.front(), "instance_create", {&zero, &zero, &controller_object})));
            CInstance* fresh_record =
                Instance_Find(int32_t(CallReal(ctrl.front(), "instance_create", {&zero, &zero, &record_object})));
            ASSERT_TRUE(fresh_controller != nullptr && fresh_record != nullptr);
            // The first entry is spelled out as std::pair to fix the list's element type; the
            // braces after it convert to that type.
            for (const auto& [name, slot] :
                 {std::pair{"rounds", var::rounds}, {"maxrounds", var::maxrounds}, {"winscore", var::winscore},
                  {"endless", var::endless}, {"player2", var::player2}}) {
                controller[name] = text(Slot(ctrl.front(), slot));
                controller_default[name] = text(Slot(fresh_controller, slot));
            }
            hair = text(Slot(records[0], var::hair));
            hair_default = text(Slot(fresh_record, var::hair));
            flaw2 = text(Slot(records[1], var::flaw));
            pad2 = text(Slot(records[1], var::pad_num));
            // Removed again before the room change goes on, so the comparison instances take no
            // part in the match.
            CallVoid(fresh_controller, "instance_destroy");
            CallVoid(fresh_record, "instance_destroy");
        };
        ASSERT_EQ(Run(6), 0) << c.name << ": " << Duel_FirstError();
        ASSERT_TRUE(done) << c.name;
        EXPECT_EQ(room, asset::room0) << c.name;
        // Checks just the fields a case lists. "default" is replaced by the fresh controller's
        // value, so the test holds even if the object's creation values change.
        for (const auto& [name, value] : c.controller)
            EXPECT_EQ(controller[name], value == "default" ? controller_default[name] : value) << c.name << ": " << name;
        EXPECT_EQ(hair, c.hair == "default" ? hair_default : c.hair) << c.name;
        EXPECT_EQ(flaw2, "3") << c.name;  // also between two players
        EXPECT_EQ(pad2, c.player2) << c.name;
        // Each case needs a new run, because the match start has left the menu room.
        Restart();
    }
}

}  // namespace
}  // namespace menu_test
