// Virtual buttons: rectangles from the options file or the engine calls act
// as keys or mouse buttons while a contact lies inside them; pushed SDL
// mouse events drive them, as a player's clicks would.
#include "input_test_support.h"

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

#include "core/errors/error.h"
#include "core/values/fetch.h"
#include "core/streams/ibuffer.h"
#include "input/gui_transform.h"
#include "input/virtual_buttons.h"
#include "runner/base/command_line.h"
#include "runner/base/runner_hooks.h"
#include "script/builtins/builtin_registry.h"
#include "script/builtins/constants.h"
#include "../support/error_sink.h"

namespace {

// Options held in memory under "SECTION/KEY". A key that was not set gives null, so a test can
// tell a missing option from an empty one. The returned pointer refers into the map and lasts only
// as long as that entry.
struct FakeIni : OptionsIniSource {
    std::map<std::string, std::string> keys;  // "SECTION/KEY"
    const char* FindKey(const char* section, const char* key) const override
    {
        auto it = keys.find(std::string(section) + "/" + key);
        return it != keys.end() ? it->second.c_str() : nullptr;
    }
};

// Typed values in memory: s16 and s32 as the saved-game section writes them.
struct MemoryBuffer : IBuffer {
    std::vector<std::pair<int, double>> values;
    // The read position. Writing appends without moving it, so a buffer just saved to can be read
    // from its start.
    size_t next = 0;
    static int64_t Bytes(int type) { return type == 4 ? 2 : 4; }
    bool Write(int type, RValue* value) override
    {
        values.push_back({type, value->val});
        return true;
    }
    // Fails without moving on when the values have run out or the next one was written as another
    // type, so a reader that asks in the wrong order is refused and gets no converted number.
    bool Read(int type, RValue* value) override
    {
        if (next >= values.size() || values[next].first != type) return false;
        *value = RValue_MakeReal(values[next++].second);
        return true;
    }
    // Sums only what lies past the read position: one value of type 4 and one of another type left
    // make 2 + 4 = 6.
    int64_t BytesLeft() const override
    {
        int64_t n = 0;
        for (size_t i = next; i < values.size(); ++i) n += Bytes(values[i].first);
        return n;
    }
};

class VirtualButtons : public InputWorld {
protected:
    // The registry is emptied before the input functions are registered into it. Leftover SDL
    // events are dropped before the frame runs, so a click from an earlier test cannot reach this
    // one.
    void SetUp() override
    {
        InputWorld::SetUp();
        Builtin_FreeAll();
        Input_Install(nullptr);
        IO_Platform().shift_down = nullptr;
        Input_RegisterFunctions(true);
        // These two names are the ones the options tests can resolve. VK_NOTHING and MB_NOTHING
        // are left undefined on purpose and must read as 0.
        Code_Constant_AddReal("vk_space", 32);
        Code_Constant_AddReal("mb_right", 2);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        Frame();
    }
    void TearDown() override
    {
        Input_End();
        Code_Constant_Free();
        Builtin_FreeAll();
        Runner_ResetHooks();
        InputWorld::TearDown();
    }
    // The frame's order: the touch slots are copied, then the step's input.
    static void Frame()
    {
        // The two-contact test writes the staging slots directly and relies on this copy to bring
        // them into the live slots before the update.
        IO_CopyTouchSlots();
        IO_Update();
    }
    // The options source dies when this returns, so whatever the loader keeps, such as the texture
    // name checked later, must not point into it.
    static void Load(const std::map<std::string, std::string>& keys)
    {
        FakeIni ini;
        ini.keys = keys;
        IO_LoadVirtualButtons(ini);
    }
};

// Pressed, held and released are separate states: the frame of the press reports pressed but not
// yet held, and the frame of the release no longer reports held.
TEST_F(VirtualButtons, AKeyButtonIsPressedThenDownThenReleased)
{
    // The rectangle spans x 10 to 60 and y 10 to 30, so the click at (20, 15) lies inside.
    Load({{"IO_VIRTUAL_BUTTONS/NUM_BUTTONS", "1"},
          {"IO_BUTTON_0/X", "10"}, {"IO_BUTTON_0/Y", "10"}, {"IO_BUTTON_0/W", "50"}, {"IO_BUTTON_0/H", "20"},
          {"IO_BUTTON_0/KEY", "VK_SPACE"}});
    PushMotion(20, 15);
    PushButton(SDL_BUTTON_LEFT, true, 20, 15);
    Frame();
    EXPECT_EQ(Call("keyboard_check_pressed", {32}), 1.0);
    EXPECT_EQ(Call("keyboard_check", {32}), 0.0);
    Frame();
    EXPECT_EQ(Call("keyboard_check_pressed", {32}), 0.0);
    EXPECT_EQ(Call("keyboard_check", {32}), 1.0);
    // No event is pushed before this frame; the contact must persist by itself until the button
    // goes up.
    Frame();
    EXPECT_EQ(Call("keyboard_check", {32}), 1.0) << "still held";
    PushButton(SDL_BUTTON_LEFT, false, 20, 15);
    Frame();
    EXPECT_EQ(Call("keyboard_check_released", {32}), 1.0);
    EXPECT_EQ(Call("keyboard_check", {32}), 0.0);
    Frame();
    EXPECT_EQ(Call("keyboard_check_released", {32}), 0.0);
}

TEST_F(VirtualButtons, KeysAndButtonsReadFromTheOptionsFile)
{
    struct Case {
        const char* key;
        const char* button;
        int32_t want_key, want_button;
    };
    // An upper-case VK_ or MB_ prefix leads to a constant lookup, and an unknown name gives 0.
    // Other text gives its first character's code, as "a" gives 97, though a leading space gives
    // 0. In the BUTTON column the lower-case "mb_right" is not matched either.
    const Case cases[] = {
        {"VK_SPACE", nullptr, 32, 0},  // the constant, found without regard to case
        {"a", nullptr, 97, 0},         {"A", nullptr, 65, 0},
        {"vk_space", nullptr, 'v', 0}, // the prefix compares case-sensitively
        {"VK_NOTHING", nullptr, 0, 0}, {"MB_RIGHT", "MB_RIGHT", 0, 2},
        {" x", nullptr, 0, 0},         {nullptr, "mb_right", 0, 0},
        {nullptr, "MB_NOTHING", 0, 0}, {"", nullptr, 0, 0},
    };
    std::map<std::string, std::string> keys{{"IO_VIRTUAL_BUTTONS/NUM_BUTTONS", std::to_string(std::size(cases))},
                                            {"IO_VIRTUAL_BUTTONS/TEXTURE", "buttons.png"}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string section = "IO_BUTTON_" + std::to_string(i) + "/";
        // A null column leaves the key out of the options altogether, unlike the last row, whose
        // key is present but empty.
        if (cases[i].key) keys[section + "KEY"] = cases[i].key;
        if (cases[i].button) keys[section + "BUTTON"] = cases[i].button;
        // X differs in each section, so a section read into the wrong entry shows up in x2: entry
        // 3 must end at 3 + 7 = 10.
        keys[section + "X"] = std::to_string(i);
        keys[section + "W"] = "7";
        keys[section + "U"] = "3";
    }
    Load(keys);
    const VirtualButtonTable& t = IO_VirtualButtons();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const VirtualButton& b = t.entries[i];
        const char* name = cases[i].key ? cases[i].key : cases[i].button;
        EXPECT_EQ(b.key, cases[i].want_key) << name;
        EXPECT_EQ(b.mouse_button, cases[i].want_button) << name;
        // An entry is active even when both its key and its mouse button came out as 0.
        EXPECT_EQ(b.flags, VIRTUAL_BUTTON_ACTIVE) << name;
        EXPECT_EQ(b.x2, int32_t(i) + 7) << name;
        EXPECT_EQ(b.u, 3) << name;
    }
    // Ten sections fill entries 0 to 9; entry 10 must stay unused.
    EXPECT_EQ(t.entries[std::size(cases)].flags, 0);
    EXPECT_STREQ(IO_VirtualButtonTexture(), "buttons.png");
}

// The count of options.ini is held to the table: a count of 2^31 reads the
// sections of 128 buttons, not two thousand million; edges read from the
// file saturate as the built-in's do.
TEST_F(VirtualButtons, TheFilesCountIsHeldToTheTable)
{
    // Counts its lookups and, when `clearing`, empties the table at each
    // section, so that every turn of the walk finds a free entry and reads a
    // section: the walk then stops at the table's size or not at all. Far
    // past the bound it ends the walk, so an unbounded one fails quickly.
    struct CountingIni : FakeIni {
        bool clearing = false;
        // Mutable because FindKey is const in the interface, yet has to count.
        mutable int64_t lookups = 0;
        const char* FindKey(const char* section, const char* key) const override
        {
            if (++lookups > 100000) throw std::runtime_error("the walk passed the table");
            // The lookup of X serves as the mark that a new section has begun.
            if (clearing && std::strcmp(key, "X") == 0) IO_ClearVirtualButtons();
            return FakeIni::FindKey(section, key);
        }
    };
    const struct {
        const char* count;
        int32_t active;
    } cases[] = {{"2147483647", IO_VIRTUAL_BUTTON_COUNT}, {"200000000", IO_VIRTUAL_BUTTON_COUNT},
                 {"129", IO_VIRTUAL_BUTTON_COUNT}, {"3", 3}, {"-5", 0}};
    // With 128 buttons the bound below is 2 + 8 * 128 = 1026 lookups, far under the 100000 at
    // which FindKey throws.
    constexpr int64_t kKeysPerButton = 8;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        // The clearing pass goes first. The plain pass then starts from a reset table and leaves
        // the entries that are counted below.
        for (const bool clearing : {true, false}) {
            IO_ResetVirtualButtons();
            CountingIni ini;
            ini.clearing = clearing;
            // Entry 0 overflows both ways: 2147483647 + 10 must stop at INT32_MAX and -2147483648
            // - 10 at INT32_MIN.
            ini.keys = {{"IO_VIRTUAL_BUTTONS/NUM_BUTTONS", c.count},
                        {"IO_BUTTON_0/X", "2147483647"}, {"IO_BUTTON_0/W", "10"},
                        {"IO_BUTTON_0/Y", "-2147483648"}, {"IO_BUTTON_0/H", "-10"},
                        {"IO_BUTTON_127/KEY", "A"}};
            EXPECT_NO_THROW(IO_LoadVirtualButtons(ini));
            EXPECT_LE(ini.lookups, 2 + kKeysPerButton * IO_VIRTUAL_BUTTON_COUNT);
        }
        int32_t active = 0;
        for (const VirtualButton& b : IO_VirtualButtons().entries) active += b.flags == VIRTUAL_BUTTON_ACTIVE;
        EXPECT_EQ(active, c.active);
        // With a negative count no section is read, so entry 0 has no edges to check.
        if (c.active == 0) continue;
        const VirtualButton& first = IO_VirtualButtons().entries[0];
        EXPECT_EQ(first.x2, INT32_MAX);
        EXPECT_EQ(first.y2, INT32_MIN);
        // Section 127 is reached only when the count covers the whole table; a count of 3 stops
        // long before it.
        if (c.active == IO_VIRTUAL_BUTTON_COUNT) EXPECT_EQ(IO_VirtualButtons().entries[127].key, 'A');
    }
}

TEST_F(VirtualButtons, AMouseButtonButtonDrivesDeviceZero)
{
    // X and Y are left out, and the click at (5, 5) must still fall inside, so the rectangle
    // starts at the origin.
    Load({{"IO_VIRTUAL_BUTTONS/NUM_BUTTONS", "1"}, {"IO_BUTTON_0/W", "50"}, {"IO_BUTTON_0/H", "50"},
          {"IO_BUTTON_0/BUTTON", "MB_RIGHT"}});
    PushMotion(5, 5);
    PushButton(SDL_BUTTON_LEFT, true, 5, 5);
    Frame();
    // The left button went down, but the script sees button 2, the one the rectangle stands for.
    EXPECT_EQ(Call("mouse_check_button_pressed", {2}), 1.0);
    Frame();
    EXPECT_EQ(Call("mouse_check_button", {2}), 1.0);
    PushButton(SDL_BUTTON_LEFT, false, 5, 5);
    Frame();
    EXPECT_EQ(Call("mouse_check_button_released", {2}), 1.0);
}

TEST_F(VirtualButtons, TouchesMapThroughTheGuiTransform)
{
    // GUI = window / 2: window (150, 150) is GUI (75, 75).
    const float half[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Gui_SetWindowTransform(half);
    // Covers 70 to 80 in GUI units. The raw window position 150 would miss it, so a press proves
    // that the transform was applied.
    IO_AddVirtualButton(70, 70, 10, 10, 'K');
    PushMotion(150, 150);
    PushButton(SDL_BUTTON_LEFT, true, 150, 150);
    Frame();
    EXPECT_EQ(IO_KeyPressed('K'), 1);
    // The release and the new press outside fall in one frame: K must be released and not pressed
    // again.
    PushButton(SDL_BUTTON_LEFT, false, 150, 150);
    PushMotion(170, 170);  // GUI (85, 85): outside
    PushButton(SDL_BUTTON_LEFT, true, 170, 170);
    Frame();
    EXPECT_EQ(IO_KeyReleased('K'), 1);
    EXPECT_EQ(IO_KeyPressed('K'), 0);
}

TEST_F(VirtualButtons, TwoContactsInOneButtonCountOnce)
{
    IO_AddVirtualButton(0, 0, 100, 100, 'Q');
    TouchSlot* staging = IO_State().staging_touch;
    // The cast is needed because the literal exceeds the range of int32_t, and brace
    // initialisation refuses a narrowing conversion.
    staging[0] = {int32_t(0x80000003u), 10, 10, 0, 0};
    staging[1] = {int32_t(0x80000003u), 90, 90, 0, 0};
    Frame();
    EXPECT_EQ(IO_KeyPressed('Q'), 1);
    EXPECT_EQ(IO_KeyHeld('Q'), 0);
    // Staging slots keep their contents between frames, so the second contact stays down without
    // being written again.
    staging[0].state = 0;  // one contact leaves; the other keeps it down
    Frame();
    EXPECT_EQ(IO_KeyHeld('Q'), 1);
    EXPECT_EQ(IO_KeyReleased('Q'), 0);
    EXPECT_EQ(IO_State().touch[1].state, 0) << "each contact is consumed";
}

TEST_F(VirtualButtons, OnlyTheFirst32EntriesReact)
{
    // The fillers lie far from the click, so only the 33rd entry, at index 32, covers (5, 5).
    for (int i = 0; i < 32; ++i) IO_AddVirtualButton(1000, 1000, 1, 1, 'A');
    EXPECT_EQ(IO_AddVirtualButton(0, 0, 100, 100, 'Z'), 33);
    PushMotion(5, 5);
    PushButton(SDL_BUTTON_LEFT, true, 5, 5);
    Frame();
    // Two frames, so that a press and then a hold would both have had their chance to show.
    Frame();
    EXPECT_EQ(IO_KeyPressed('Z'), 0);
    EXPECT_EQ(IO_KeyHeld('Z'), 0);
}

TEST_F(VirtualButtons, HiddenAndShownButtonsReactAlike)
{
    // Both rectangles coincide, and one click must press both keys: the first match does not keep
    // the contact from later entries.
    const int32_t hidden = IO_AddVirtualButton(0, 0, 10, 10, 'H');
    const int32_t shown = IO_AddVirtualButton(0, 0, 10, 10, 'S');
    ASSERT_TRUE(IO_ShowVirtualButton(shown, true));
    // Handles start at 1 and entries at 0, hence the subtraction. A newly added button carries the
    // active flag alone.
    EXPECT_EQ(IO_VirtualButtons().entries[hidden - 1].flags, VIRTUAL_BUTTON_ACTIVE);
    PushMotion(5, 5);
    PushButton(SDL_BUTTON_LEFT, true, 5, 5);
    Frame();
    EXPECT_EQ(IO_KeyPressed('H'), 1);
    EXPECT_EQ(IO_KeyPressed('S'), 1);
}

TEST_F(VirtualButtons, TheTableFillsFreesAndClears)
{
    for (int i = 1; i <= IO_VIRTUAL_BUTTON_COUNT; ++i) ASSERT_EQ(IO_AddVirtualButton(0, 0, 1, 1, 'A'), i);
    EXPECT_EQ(IO_AddVirtualButton(0, 0, 1, 1, 'A'), -1);
    // Handle 5 is entry 4. Once freed, it is the first gap, so the next add returns 5 again, with
    // edges 10 + 30 = 40 and 20 + 40 = 60.
    ASSERT_TRUE(IO_DeleteVirtualButtonHandle(5));
    EXPECT_EQ(IO_AddVirtualButton(10, 20, 30, 40, 'B'), 5);
    const VirtualButton& b = IO_VirtualButtons().entries[4];
    EXPECT_EQ(b.x2, 40);
    EXPECT_EQ(b.y2, 60);
    // This call takes an index, not a handle: the valid range is 0 to 127, and -1 and 128 lie just
    // outside it.
    IO_DeleteVirtualButton(-1);
    IO_DeleteVirtualButton(IO_VIRTUAL_BUTTON_COUNT);  // outside: nothing
    IO_ClearVirtualButtons();
    EXPECT_EQ(IO_FindFreeVirtualButton(), &IO_VirtualButtons().entries[0]);
    EXPECT_EQ(IO_VirtualButtons().entries[127].flags, 0);
}

TEST_F(VirtualButtons, IllegalHandlesAreReportedAndChangeNothing)
{
    // Static so that the sink's lambda can reach it without a capture. It outlives the test, so it
    // is cleared before use.
    static std::vector<std::string> reports;
    reports.clear();
    error_sink::Install([](const char* text, bool) { reports.push_back(text); });
    const int32_t h = IO_AddVirtualButton(0, 0, 1, 1, 'A');
    // Valid handles run from 1 to 128, so these lie just outside either end. Three handles through
    // two calls make the six reports.
    for (int32_t bad : {0, -1, IO_VIRTUAL_BUTTON_COUNT + 1}) {
        EXPECT_FALSE(IO_ShowVirtualButton(bad, true)) << bad;
        EXPECT_FALSE(IO_DeleteVirtualButtonHandle(bad)) << bad;
    }
    ASSERT_EQ(reports.size(), 6u);
    EXPECT_NE(reports[0].find("Illegal virtual key handle"), std::string::npos) << reports[0];
    EXPECT_EQ(IO_VirtualButtons().entries[h - 1].flags, VIRTUAL_BUTTON_ACTIVE);
}

// The saved-game load's two steps: the whole section read, then applied.
bool Restore(IBuffer* buffer)
{
    // Reading fills a local table, so a section that fails halfway never touches the live buttons.
    VirtualButtonTable table;
    if (!IO_ReadVirtualButtons(buffer, &table)) return false;
    IO_ApplyVirtualButtons(table);
    return true;
}

TEST_F(VirtualButtons, TheSavedSectionRoundTrips)
{
    IO_AddVirtualButton(1, 2, 3, 4, 'A');
    const int32_t shown = IO_AddVirtualButton(5, 6, 7, 8, 'B');
    IO_ShowVirtualButton(shown, true);
    IO_VirtualButtons().entries[0].u = -9;
    MemoryBuffer saved;
    IO_SaveVirtualButtons(&saved);
    // Two leading values, then twelve for each of the 128 entries, used or not: 1538 in all.
    ASSERT_EQ(saved.values.size(), 2u + 128u * 12u);
    // A copy, not a reference, because the live table is cleared next.
    const VirtualButtonTable before = IO_VirtualButtons();
    IO_ClearVirtualButtons();
    ASSERT_TRUE(Restore(&saved));
    EXPECT_EQ(std::memcmp(&IO_VirtualButtons(), &before, sizeof before), 0);
    EXPECT_EQ(saved.BytesLeft(), 0);
}

TEST_F(VirtualButtons, ForeignSavedSectionsChangeNothing)
{
    IO_AddVirtualButton(1, 2, 3, 4, 'A');
    MemoryBuffer good;
    IO_SaveVirtualButtons(&good);
    IO_ClearVirtualButtons();
    // The live table now differs from the saved one, so even a partly applied section would show
    // in the comparison.
    IO_AddVirtualButton(9, 9, 9, 9, 'C');
    const VirtualButtonTable before = IO_VirtualButtons();

    struct Variant {
        const char* name;
        size_t index;
        double value;
        size_t keep;
    };
    // Index 0 is the leading value and index 1 the count. The last variant drops three values,
    // which leaves 9 of the final entry's 12.
    const Variant variants[] = {
        {"leading value 850", 0, 850, good.values.size()},
        {"count 129", 1, 129, good.values.size()},
        {"count -1", 1, -1, good.values.size()},
        {"cut in the last entry", 0, 851, good.values.size() - 3},
    };
    for (const Variant& v : variants) {
        MemoryBuffer bad;
        bad.values.assign(good.values.begin(), good.values.begin() + long(v.keep));
        bad.values[v.index].second = v.value;
        EXPECT_FALSE(Restore(&bad)) << v.name;
        EXPECT_EQ(std::memcmp(&IO_VirtualButtons(), &before, sizeof before), 0) << v.name;
    }
}

TEST_F(VirtualButtons, EndingInputEmptiesTheTable)
{
    IO_AddVirtualButton(0, 0, 1, 1, 'A');
    Input_End();
    EXPECT_EQ(IO_VirtualButtons().entries[0].flags, 0);
    // The count is the table's size, not the number of buttons in use, so emptying the table
    // leaves it at 128.
    EXPECT_EQ(IO_VirtualButtons().count, IO_VIRTUAL_BUTTON_COUNT);
    // Input is installed again because TearDown ends it a second time.
    Input_Install(nullptr);
}

}  // namespace
