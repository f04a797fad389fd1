// The installed program carries the purchase store: the iap_* built-ins are
// registered, and the asynchronous pass of the next step delivers the Linux
// store's "unavailable" answer as ev_iap with iap_data naming its map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/ds/ds_map.h"
#include "data/ds/ds_tables.h"
#include "installed_game.h"
#include "runner/variables/variables_runner.h"

namespace {

using namespace harness;

// Runs a one-object game for a few frames and proves the order of a purchase activation and its
// answer. Handlers for the create, step and asynchronous events each append a line with the
// current status to one shared list. Once the run ends, the test compares the first four lines, so
// their order shows when the answer came.
struct IapWiringTest : InstalledGameTest {};

// Gives -99 for a missing map or key, which can't be mistaken for the 0 and -1 expected here.
double IapReal(const char* key)
{
    CDS_Map* map = DS_Map_Get(RunnerVariable_IapData());
    if (map == nullptr) return -99;
    RValue k{};
    RValue_CreateString(&k, key);
    MapEntry* e = map->Find(&k);
    RValue_Free(&k);
    return e != nullptr ? e->value.val : -99;
}

TEST_F(IapWiringTest, ActivationIsAnsweredUnavailableAtTheNextStepsAsynchronousPass)
{
    int obj = 0;
    Game game = InstalledGame(&obj, 64, 64);
    game.frame_limit = 3;
    game.Place(game.AddRoom("room_store"), obj);
    // Static, so the captureless handlers can reach it; cleared because a repeated run in one
    // process would keep old lines.
    static std::vector<std::string> seen;
    seen.clear();
    game.On(obj, EVENT_CREATE, 0, game.Code([](CInstance* self, CInstance*) {
        int id = -1;
        // A failure here leaves only this handler; the game runs on.
        ASSERT_TRUE(Builtin_Find("iap_activate", &id));
        RValue products{};
        RValue_CreateString(&products, R"({"sword": {"title": "Sword", "price": 2}})");
        RValue* pointers[] = {&products};
        RValue result{};
        Code_CallBuiltin(self, self, &result, 1, id, pointers);
        RValue_Free(&products);
        seen.push_back("activated, status " + std::to_string(int(Call(self, "iap_status"))));
    }));
    game.On(obj, EVENT_STEP, 0, game.Code([](CInstance* self, CInstance*) {
        seen.push_back("step, status " + std::to_string(int(Call(self, "iap_status"))));
    }));
    game.On(obj, EVENT_OTHER, 66, game.Code([](CInstance* self, CInstance*) {
        seen.push_back("ev_iap type " + std::to_string(int(IapReal("type"))) + " status " +
                       std::to_string(int(IapReal("status"))) + ", status " +
                       std::to_string(int(Call(self, "iap_status"))));
    }));
    ASSERT_EQ(game.Run(), 0) << (g_errors.empty() ? "" : g_errors.front());
    // Guards the begin() + 4 below against a shorter list.
    ASSERT_GE(seen.size(), 4u);
    // Status stays 0 through the first step and turns -1 by the event.
    const std::vector<std::string> first = {"activated, status 0", "step, status 0",
                                            "ev_iap type 0 status -1, status -1", "step, status -1"};
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 4), first);
    EXPECT_EQ(RunnerVariable_IapData(), -1);
}

}  // namespace
