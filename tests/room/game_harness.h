// Whole games run in-process: a test describes objects and rooms, gives each
// event a handler (a native code entry of the game's code table, handed over
// as the game layer does), and runs the runner with the clock driven by hand.
// Every run starts from a clean runner and leaves one behind.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../support/game_file.h"
#include "../support/runner_reset.h"
#include "chunk_writers.h"
#include "core/system/code_frame.h"
#include "core/system/console.h"
#include "core/system/current_event.h"
#include "core/errors/error.h"
#include "core/system/timing.h"
#include "room/scene/room_switch.h"
#include "runner/base/command_line.h"
#include "runner/datafile/data_layout.h"
#include "runner/loading/game_data.h"
#include "runner/datafile/game_header.h"
#include "runner/datafile/game_options.h"
#include "runner/instances/instance.h"
#include "runner/datafile/language.h"
#include "runner/instances/object.h"
#include "runner/instances/run_state.h"
#include "runner/base/runner_hooks.h"
#include "runner/loop/run_reset.h"
#include "runner/loop/runner_main.h"
#include "runner/instances/sprite_seam.h"
#include "script/code/code.h"
#include "writer.h"
#include "../support/error_sink.h"

namespace harness {

using Handler = std::function<void(CInstance* self, CInstance* other)>;

constexpr int kCodeRows = 128;

inline int64_t g_now = 0;
inline std::vector<Handler> g_code;
inline std::vector<std::string> g_log;
inline std::vector<std::string> g_errors;
inline std::vector<uint8_t> g_file;
inline int g_frames = 0;
inline int g_frame_limit = 0;

inline int64_t Clock() { return g_now; }
inline void Sleep(int64_t milliseconds) { g_now += milliseconds * 1000; }
inline void Pump() { g_now += 1; }
// The hand-driven clock, sleeps and message pump of an in-process run,
// starting at `now`.
inline void UseVirtualClock(int64_t now = 1000000)
{
    g_now = now;
    Timing_SetClock(Clock);
    Timing_SetBlockingSleep(Sleep);
    Timing_SetMessagePump(Pump);
}

template <size_t K>
RValue* Row(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    if (K < g_code.size() && g_code[K]) g_code[K](self, other);
    return result;
}

template <size_t... K>
std::array<NativeCodeRow, sizeof...(K)> MakeRows(std::index_sequence<K...>)
{
    return {NativeCodeRow{"zkl_test_code", &Row<K>}...};
}

inline const std::array<NativeCodeRow, kCodeRows>& Rows()
{
    static const auto rows = MakeRows(std::make_index_sequence<kCodeRows>());
    return rows;
}

inline GameDataDescriptor* FillDescriptor(GameDataDescriptor* d)
{
    d->data = g_file.data();
    d->data_size = g_file.size();
    d->code_entry_count = kCodeRows;
    d->code_table = Rows().data();
    return d;
}

inline void RecordError(const char* text, bool fatal) { g_errors.push_back(std::string(fatal ? "FATAL " : "") + text); }

inline void CountFrame(bool)
{
    ++g_frames;
    if (g_frame_limit > 0 && g_frames >= g_frame_limit && Run_State().room_command == ROOM_COMMAND_NONE)
        Run_State().room_command = ROOM_COMMAND_END;
}

// Back to a process-start runner.
inline void ResetAll() { ResetRunnerToProcessStart(); }

// An instance's id as text, "none" for no instance.
inline std::string IdText(const CInstance* i) { return i == nullptr ? "none" : std::to_string(i->id); }

// An instance layer of a room record, holding the instances of those ids.
inline RoomSpec::Layer InstanceLayer(const char* name, int32_t id, int32_t depth, std::vector<int32_t> ids = {})
{
    RoomSpec::Layer l;
    l.name = name;
    l.id = id;
    l.type = 2;
    l.depth = depth;
    l.instances = std::move(ids);
    return l;
}

// "what:object:id" of the running event's instance.
inline std::string Tag(const char* what, const CInstance* self)
{
    return std::string(what) + ":" + Object_GetName(self->object_index) + ":" + std::to_string(self->id);
}

struct Game {
    HeaderSpec header;
    OptionsSpec options;
    std::vector<std::optional<ObjectSpec>> objects;
    std::vector<std::optional<RoomSpec>> rooms;
    int frame_limit = 300;  // the run ends here at the latest
    std::function<void()> configure;  // hooks and fakes, installed after the reset

    Game()
    {
        g_code.clear();
        g_code.push_back(nullptr);  // code id 0 stays unused
        g_log.clear();
        g_errors.clear();
    }

    int Code(Handler handler)
    {
        g_code.push_back(std::move(handler));
        if (g_code.size() > size_t(kCodeRows)) ADD_FAILURE() << "too many code entries for the harness";
        return int(g_code.size() - 1);
    }
    // A handler that logs "what:object:id".
    int Logger(const char* what)
    {
        std::string text = what;
        return Code([text](CInstance* self, CInstance*) { g_log.push_back(Tag(text.c_str(), self)); });
    }

    int AddObject(const std::string& name, int32_t parent = -100)
    {
        ObjectSpec o;
        o.name = name;
        o.parent = parent;
        objects.emplace_back(o);
        return int(objects.size() - 1);
    }
    ObjectSpec& Object(int index) { return *objects[size_t(index)]; }
    void On(int object, int32_t type, int32_t number, int code) { Object(object).events.push_back({type, number, code}); }

    int AddRoom(const std::string& name)
    {
        RoomSpec r;
        r.name = name;
        r.speed = 60;
        rooms.emplace_back(r);
        return int(rooms.size() - 1);
    }
    RoomSpec& Room(int index) { return *rooms[size_t(index)]; }
    int32_t Place(int room, int object, int32_t x = 0, int32_t y = 0, int creation_code = -1, int precreation_code = -1)
    {
        RoomSpec::Instance in;
        in.x = x;
        in.y = y;
        in.object = object;
        in.id = int32_t(header.instance_id_start) + 1 + PlacedCount();
        in.creation_code = creation_code;
        in.precreation_code = precreation_code;
        Room(room).instances.push_back(in);
        return in.id;
    }
    int PlacedCount() const
    {
        int n = 0;
        for (const auto& r : rooms)
            if (r) n += int(r->instances.size());
        return n;
    }

    std::vector<uint8_t> Build()
    {
        HeaderSpec h = header;
        if (h.room_order.empty())
            for (size_t i = 0; i < rooms.size(); ++i)
                if (rooms[i]) h.room_order.push_back(int32_t(i));
        h.instance_id_start = header.instance_id_start + uint32_t(PlacedCount());
        return BuildPlainGame(h, options, LanguageSpec(), objects, rooms);
    }

    // Runs the game to its end; answers the exit status.
    int Run()
    {
        g_file = Build();
        ResetAll();
        Room_InstallServices();
        error_sink::Install(RecordError);
        UseVirtualClock();
        Timing_SetSleepMargin(0);
        GameData_Hooks().get_game_data = FillDescriptor;
        g_frames = 0;
        g_frame_limit = frame_limit;
        Runner_Hooks().end_frame = CountFrame;
        if (configure) configure();
        return Runner_Main();
    }
};

struct GameTest : ::testing::Test {
    void TearDown() override { ResetAll(); }
};

}  // namespace harness
