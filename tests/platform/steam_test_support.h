// Fixture of the Steam glue tests: the platform fixture with the stand-in
// library as the one the glue opens, a header naming application 480, and
// one instance of an object listening to the asynchronous Steam event, whose
// maps are recorded as the event saw them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/system/current_event.h"
#include "data/async_results.h"
#include "data/ds/ds_map.h"
#include "platform/steam/builtins_steam.h"
#include "platform/steam/steam_glue.h"
#include "platform/steam/steam_handlers.h"
#include "platform/steam/steam_stats.h"
#include "platform_test_support.h"
#include "runner/loop/async_requests.h"
#include "runner/events/event_type.h"
#include "runner/events/events.h"
#include "runner/instances/instance.h"
#include "runner/instances/object.h"
#include "runner/instances/object_lists.h"
#include "script/code/code.h"
#include "steam_fake/fake_steam.h"

namespace steam_test {

using platform_test::Value;

// One asynchronous Steam event as the listener saw it.
struct SteamEvent {
    std::map<std::string, double> reals;
    std::map<std::string, std::string> texts;
    std::map<std::string, int64_t> int64s;
    double Real(const std::string& key) const
    {
        auto it = reals.find(key);
        return it == reals.end() ? -999 : it->second;
    }
    std::string Text(const std::string& key) const
    {
        auto it = texts.find(key);
        return it == texts.end() ? "<none>" : it->second;
    }
};

inline std::vector<SteamEvent>& Events()
{
    static std::vector<SteamEvent> events;
    return events;
}

inline RValue* RecordSteamEvent(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    SteamEvent e;
    if (CurrentEvent.number == kSteamAsyncEvent)
        if (CDS_Map* map = DS_Map_Get(Async_Load()))
            for (MapEntry* m = map->FindFirstKey(); m != nullptr; m = map->FindNextKey(&m->key)) {
                const char* key = RValue_GetStringText(&m->key);
                const std::string name = key != nullptr ? key : "";
                if (m->value.Kind() == VALUE_STRING) {
                    const char* text = RValue_GetStringText(&m->value);
                    e.texts[name] = text != nullptr ? text : "";
                } else if (m->value.Kind() == VALUE_INT64) {
                    e.int64s[name] = m->value.v64;
                } else {
                    e.reals[name] = m->value.val;
                }
            }
    Events().push_back(e);
    return result;
}

constexpr AppId_t kAppId = 480;

class SteamTest : public platform_test::PlatformTest {
protected:
    CInstance* listener = nullptr;

    void SetUp() override
    {
        PlatformTest::SetUp();
        FakeSteam_Reset();
        Steam_Reset();
        Steam_SetLibraryPath(STEAM_FAKE_LIBRARY);
        AsyncRequest_Reset();
        Async_InstallDataServices();
        Header_Settings().steam_app_id = kAppId;
        Events().clear();
        static const NativeCodeRow rows[] = {{"steam_listener", RecordSteamEvent}};
        Code_SetNativeTable(rows, 1);
        Object_Init();
        const int32_t object = Object_Add();
        CEvent*& slot = Object_Get(object)->EventSlot(EVENT_OTHER, kSteamAsyncEvent);
        slot = new CEvent;
        slot->code = new CCode(0, 0);
        Object_RebuildEventLists();
        listener = new CInstance(0, 0, 100000, object, true);
    }

    void TearDown() override
    {
        Steam_Reset();
        FakeSteam_Reset();
        AsyncRequest_Reset();
        delete listener;
        Object_FreeEventLists();
        Object_FreeAll();
        Code_Reset();
        PlatformTest::TearDown();
    }

    // The registration step of start-up: the glue starts, the built-ins
    // are registered.
    void Start()
    {
        InitSteamFunctions();
        ASSERT_TRUE(Steam_IsInitialised()) << Steam_FailureReason();
    }

    // The statistics of this game arrive with the next step.
    void StatsArrive()
    {
        FakeSteam_Notice(UserStatsReceived_t {kAppId, k_EResultOK, 0});
        Steam_Update();
        ASSERT_EQ(Steam_StatsReady(), 1);
    }

    // One step's Steam hook and asynchronous pass; the events it brought.
    std::vector<SteamEvent> Step()
    {
        Events().clear();
        Steam_Update();
        Event_HandleAsync();
        return Events();
    }

    int LogCount(const std::string& line) const
    {
        int n = 0;
        for (const std::string& l : log.lines) n += l == line ? 1 : 0;
        return n;
    }
};

}  // namespace steam_test
