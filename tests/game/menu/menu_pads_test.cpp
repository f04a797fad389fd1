// Gamepads arriving and leaving while the menu is up, and a pad's Start on
// the title taking the menu keys.
#include <algorithm>
#include <set>
#include <vector>

#include "data/ds/ds_engine.h"
#include "input/gamepad.h"
#include "runner/base/async_requests.h"
#include "menu_run.h"

namespace menu_test {
namespace {

using namespace menu;

// A copy of the menu's pad state after one event. In both fields -4 means no pad.
struct PadTable {
    double slots[9];
    double menu_pad;
};

// Needs a live menu, since the slots are read from it without a null check.
PadTable ReadPads()
{
    PadTable t{};
    for (int i = 0; i < 9; ++i) t.slots[i] = ArrayReal(Menu(), var::player, i);
    t.menu_pad = MenuReal(var::playermenu);
    return t;
}

TEST_F(MenuRun, PadsArriveAndLeaveThroughTheTableOfNineSlots)
{
    struct Event {
        const char* type;
        int32_t pad;
        std::vector<int> known;  // slots holding their pad afterwards
        double menu_pad;
    };
    // Losing pad 0, which held the menu keys, leaves them at -4 even though pad 1 is still there.
    // The next pad to arrive, 8, takes them, and losing pad 1 later does not disturb that. Slots
    // run from 0 to 8, so 9 is already beyond the table.
    const Event events[] = {
        {"gamepad discovered", 0, {0}, 0},
        {"gamepad discovered", 1, {0, 1}, 0},
        {"gamepad discovered", 0, {0, 1}, 0},   // again: nothing changes
        {"gamepad lost", 0, {1}, -4},
        {"gamepad discovered", 10, {1}, -4},    // beyond the table
        {"gamepad discovered", 9, {1}, -4},
        {"gamepad lost", 11, {1}, -4},
        {"gamepad lost", 3, {1}, -4},           // never known
        {"gamepad discovered", 8, {1, 8}, 8},
        {"gamepad lost", 1, {8}, 8},
    };
    std::vector<PadTable> seen;
    script.watch = [&](int frame) {
        // Event k is posted at the end of frame k + 2 and read a frame later: event 0 goes out at
        // frame 2 and is read at frame 3. The read comes before the post, so each copy shows one
        // event's effect.
        const int k = frame - 2;
        if (frame >= 3 && k - 1 < int(std::size(events)) && k >= 1) seen.push_back(ReadPads());
        if (k >= 0 && k < int(std::size(events))) Gamepad_Hooks().post_system_event(events[k].type, events[k].pad);
    };
    ASSERT_EQ(Run(int(std::size(events)) + 4), 0) << Duel_FirstError();
    ASSERT_EQ(seen.size(), std::size(events));
    for (size_t e = 0; e < std::size(events); ++e) {
        for (int s = 0; s < 9; ++s) {
            const bool known = std::count(events[e].known.begin(), events[e].known.end(), s) > 0;
            // A known slot holds its own index, so slot 8 holds 8.
            EXPECT_EQ(seen[e].slots[s], known ? s : -4) << "after event " << e << ", slot " << s;
        }
        EXPECT_EQ(seen[e].menu_pad, events[e].menu_pad) << "after event " << e;
    }
    EXPECT_TRUE(debug.Has("Event = gamepad discovered\n"));
    // Pad 10 is logged although it gets no slot, so the event did reach the menu.
    EXPECT_TRUE(debug.Has("Pad = 10\n"));
}

}  // namespace
}  // namespace menu_test

namespace menu_test {
namespace {

using namespace menu;

// Test pads: the buttons held per slot, fed to the pads at every poll.
std::map<int32_t, std::set<int32_t>> g_held;

// Builds the button states from nothing at each poll, so a button taken out of `g_held` reads as
// released at the next one.
void PollTestPads()
{
    for (auto& [slot, codes] : g_held) {
        CGamepad* p = Gamepad_Get(slot);
        if (p == nullptr) continue;
        // As many as the pad has: the runner may have sized it anew.
        std::vector<float> buttons(size_t(std::max(p->RawButtonCount(), 16)), 0.0f);
        // The held codes are translated to the pad's own button positions before use.
        for (int32_t code : codes) buttons[size_t(Gamepad_ButtonCode(slot, code))] = 1;
        p->Update(buttons.data(), nullptr);
    }
}

void PlugPad(int32_t slot)
{
    if (Gamepad_Get(slot) == nullptr) Gamepad_Set(slot, new CGamepad(16, 4));
    Gamepad_Get(slot)->SetConnected(true);
    // Makes an empty entry, so the pad is polled even while no button is held.
    g_held[slot];
    Gamepad_Hooks().poll = PollTestPads;
}

TEST_F(MenuRun, StartOnTwoPadsAtOnceGivesTheTitleToTheHigherPad)
{
    // The held buttons outlive a test, so they are emptied both before and after this one.
    g_held.clear();
    double menu_pad = -1, page = -1;
    script.watch = [&](int frame) {
        if (frame == 1) {
            PlugPad(2);
            PlugPad(5);
        }
        if (frame == 4) {  // both arrived: the first one holds the menu keys
            menu_pad = MenuReal(var::playermenu);
            // Set at the end of frame 4, so both Starts reach the game in step 5, and frame 5
            // reads who holds the menu keys.
            g_held[2] = {pad::start};
            g_held[5] = {pad::start};
        }
        if (frame == 5) {
            // Still the value read at frame 4: pad 2 came first and held the keys. The variable is
            // then reused for the holder after the press.
            EXPECT_EQ(menu_pad, 2);
            menu_pad = MenuReal(var::playermenu);
            g_held[2].clear();
            g_held[5].clear();
        }
        // Read nine frames after the press, to leave the title time to change to page 1.
        if (frame == 14) page = MenuReal(var::menu);
    };
    ASSERT_EQ(Run(15), 0) << Duel_FirstError();
    EXPECT_EQ(menu_pad, 5);
    EXPECT_EQ(page, 1);
    g_held.clear();
}

}  // namespace
}  // namespace menu_test

namespace menu_test {
namespace {

using namespace menu;

TEST_F(MenuRun, APadIndexThatIsNoNumberChangesNothing)
{
    PadTable seen{};
    script.watch = [&](int frame) {
        if (frame == 1) {
            for (const char* type : {"gamepad discovered", "gamepad lost"}) {
                // The events are built by hand because the index must be something other than a
                // whole number: the text "0" here and 0.5 below. Each event gets a map of its own.
                const DsIndex map = DS_Map_Create();
                DS_Map_AddString(map, "event_type", type);
                DS_Map_AddString(map, "pad_index", "0");
                Async_PostEvent(map, 75);
            }
            const DsIndex fraction = DS_Map_Create();
            DS_Map_AddString(fraction, "event_type", "gamepad discovered");
            DS_Map_AddReal(fraction, "pad_index", 0.5);
            Async_PostEvent(fraction, 75);
        }
        if (frame == 3) seen = ReadPads();
    };
    ASSERT_EQ(Run(4), 0) << Duel_FirstError();
    // No pad ever arrived, so the slots still hold -4. The text "0" must not count as pad 0, nor
    // 0.5 be rounded to a slot.
    for (int s = 0; s < 9; ++s) EXPECT_EQ(seen.slots[s], -4) << s;
    EXPECT_EQ(seen.menu_pad, -4);
    EXPECT_TRUE(debug.Has("Pad = 0\n"));
    // The log shows the odd indices were received and printed, so the untouched table is not down
    // to an event that never came.
    EXPECT_TRUE(debug.Has("Pad = 0.50\n"));
    EXPECT_TRUE(g_errors.empty()) << Duel_FirstError();
}

}  // namespace
}  // namespace menu_test
