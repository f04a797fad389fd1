// Objects loaded from a data file built with the writer, a native code table
// whose entries log what they run, and a bare running room, for the tests of
// objects, instances, events and iteration without the frame loop.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/system/current_event.h"
#include "core/errors/error.h"
#include "fixtures.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/run_room.h"
#include "runner/instances/run_state.h"
#include "runner/instances/sprite_seam.h"
#include "runner/loop/run_reset.h"
#include "script/code/code.h"
#include "../support/error_sink.h"

namespace objects_fixture {

inline std::vector<std::string> g_ran;
inline std::vector<std::string> g_errors;

// Code id k logs "code k" with the running event's object.
template <int K>
RValue* Logged(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    g_ran.push_back("code " + std::to_string(K) + " of " + Object_GetName(CurrentEvent.objectIndex));
    return result;
}

inline const NativeCodeRow kRows[] = {
    {"code0", Logged<0>}, {"code1", Logged<1>}, {"code2", Logged<2>}, {"code3", Logged<3>},
    {"code4", Logged<4>}, {"code5", Logged<5>}, {"code6", Logged<6>}, {"code7", Logged<7>},
};

inline GameDataDescriptor* Describe(GameDataDescriptor* d)
{
    d->code_entry_count = 8;
    d->code_table = kRows;
    return d;
}

inline std::vector<uint8_t> BuildObjects(const std::vector<std::optional<ObjectSpec>>& objects,
                                         const HeaderSpec& header = {})
{
    return BuildPlainGame(header, OptionsSpec(), LanguageSpec(), objects);
}

inline ObjectSpec Obj(const std::string& name, int32_t parent = -100, std::vector<ObjectSpec::Event> events = {})
{
    ObjectSpec o;
    o.name = name;
    o.parent = parent;
    o.events = std::move(events);
    return o;
}

struct ObjectTest : RunnerTest {
    RunRoom* room = nullptr;

    void SetUp() override
    {
        RunnerTest::SetUp();
        Error_Reset();
        Code_Reset();
        Run_ResetAll();
        g_ran.clear();
        g_errors.clear();
        error_sink::Install([](const char* text, bool fatal) { g_errors.push_back(std::string(fatal ? "FATAL " : "") + text); });
        Code_SetNativeTable(kRows, 8);
        GameData_Hooks().get_game_data = Describe;
    }
    void TearDown() override
    {
        delete room;
        room = nullptr;
        Run_SetCurrentRoom(nullptr);
        Run_ResetAll();
        Code_Reset();
        Error_Reset();
        SpriteSeam_SetLookup(nullptr);
        RunnerTest::TearDown();
    }

    // Loads the objects (with the native code table of the fixture).
    bool Load(const std::vector<std::optional<ObjectSpec>>& objects, const HeaderSpec& header = {})
    {
        std::vector<uint8_t> bytes = BuildObjects(objects, header);
        return GameData_LoadMemory(bytes.data(), bytes.size()) && GameData_ReadHeader() && LoadGameData();
    }

    // A current room to put instances in.
    RunRoom& Room()
    {
        if (room == nullptr) {
            room = new RunRoom();
            Run_SetCurrentRoom(room);
        }
        return *room;
    }
};

}  // namespace objects_fixture
