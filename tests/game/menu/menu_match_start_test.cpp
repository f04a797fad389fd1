// From the title to the duel room by keys only, and what the match start
// hands to the spawn records and the controller.
#include "menu_run.h"
#include "runner/instance.h"

namespace menu_test {
namespace {

using namespace menu;

struct Handed {
    int32_t room = -1;
    std::vector<std::map<std::string, std::string>> records;
    std::map<std::string, std::string> controller;
    double xscales[2] = {0, 0};
};

std::map<std::string, std::string> Fields(CInstance* inst, std::initializer_list<std::pair<const char*, int32_t>> slots)
{
    std::map<std::string, std::string> out;
    for (const auto& [name, slot] : slots) out[name] = TextOf(Slot(inst, slot));
    return out;
}

void Capture(Handed& h)
{
    h.room = Run_State().room_index;
    auto records = InstancesOf(asset::obj_pspawner);
    std::sort(records.begin(), records.end(), [](CInstance* a, CInstance* b) { return a->id < b->id; });
    for (size_t i = 0; i < records.size(); ++i) {
        h.records.push_back(Fields(records[i], {{"hold", var::hold}, {"pad_num", var::pad_num}, {"player1", var::player1},
                                                {"colorOut", var::colorOut}, {"flaw", var::flaw}, {"hat", var::hat},
                                                {"hak", var::hak}, {"robe", var::robe}, {"hair", var::hair}}));
        if (i < 2) h.xscales[i] = BuiltinReal(records[i], 5);
    }
    const auto controllers = InstancesOf(asset::obj_controller);
    if (!controllers.empty())
        h.controller = Fields(controllers.front(), {{"player1", var::player1}, {"player2", var::player2},
                                                   {"gamemode", var::gamemode}, {"stagepick", var::stagepick},
                                                   {"endless", var::endless}, {"rounds", var::rounds},
                                                   {"maxrounds", var::maxrounds}, {"winscore", var::winscore},
                                                   {"custombg", var::custombg}, {"custombgf", var::custombgf}});
}

TEST_F(MenuRun, KeysAloneLeadFromTheTitleIntoAMatchAgainstTheComputer)
{
    Tap({key::space}, 10);   // title
    Tap({key::space}, 10);   // Vs Computer
    Tap({key::space});       // player 1 joins from the keyboard
    Tap({key::down});        // "Keyboard (legacy)"
    Tap({key::space});       // chosen
    Tap({key::space}, 12);   // ready: the computer is ready already
    Tap({key::down});        // "Plains"
    Tap({key::space}, 10);
    Tap({key::space}, 10);   // "Normal"
    Tap({key::down});        // "Rounds to win: "
    Tap({key::left});
    Tap({key::left});        // 1
    Tap({key::enter}, 4);
    Handed handed;
    bool captured = false;
    std::map<int, double> pages;
    script.watch = [&](int frame) {
        if (Menu() != nullptr) pages[frame] = MenuReal(var::menu);
        if (!captured && Run_State().room_index == asset::room0) {
            Capture(handed);
            captured = true;
        }
    };
    ASSERT_EQ(Run(next), 0) << Duel_FirstError();
    ASSERT_TRUE(captured) << "the duel room never came; last page " << (pages.empty() ? -1 : pages.rbegin()->second);
    ASSERT_EQ(handed.records.size(), 2u);
    EXPECT_EQ(handed.records[0]["pad_num"], "keyboard");
    EXPECT_EQ(handed.records[0]["player1"], "keyboard");
    EXPECT_EQ(handed.records[0]["hold"], "1");
    EXPECT_EQ(handed.records[0]["hair"], "short");
    EXPECT_EQ(handed.records[1]["pad_num"], "ai");
    EXPECT_EQ(handed.records[1]["player1"], "keyboard");
    EXPECT_EQ(handed.records[1]["flaw"], "2");
    EXPECT_TRUE(handed.records[1]["hair"] == "short" || handed.records[1]["hair"] == "long" ||
                handed.records[1]["hair"] == "topknot")
        << handed.records[1]["hair"];
    EXPECT_EQ(handed.xscales[0], 1);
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
    EXPECT_EQ(saved.size(), 14u);
    EXPECT_EQ(saved.at("hair2"), "0.000000");
    EXPECT_EQ(saved.at("hval"), "148.000000");
}

}  // namespace
}  // namespace menu_test
