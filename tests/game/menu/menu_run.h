// The duel started in-process at its menu, driven step by step: a test lists
// keys to tap or hold at given frames and looks at the game after each frame.
// Keys set down at the end of frame N are pressed in step N+1. The save area
// is a fresh temporary folder per fixture unless a test keeps one.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../../support/line_console.h"
#include "../duel_run.h"
#include "core/values/rvalue.h"
#include "data/save_area.h"
#include "game/duel_assets.h"
#include "game/menu/menu_calls.h"
#include "game/menu/menu_pages.h"
#include "game/vars.h"
#include "input/input_state.h"
#include "runner/loop/run_state.h"
#include "runner/events/with_iteration.h"
#include "script/builtins/builtin_registry.h"

namespace menu_test {

using namespace harness;

// The instances of an object (exact object or its children), live ones only.
inline std::vector<CInstance*> InstancesOf(int32_t object)
{
    std::vector<CInstance*> found;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    WithIterator it;
    if (VM_WithBegin(&it, &self, &other, object) > 0) {
        do {
            found.push_back(self);
        } while (VM_WithNext(&it, &self));
    }
    VM_WithEnd(&it, &self, &other);
    return found;
}

inline CInstance* Menu()
{
    const auto all = InstancesOf(asset::obj_menu3);
    return all.empty() ? nullptr : all.front();
}

inline double MenuReal(int32_t slot)
{
    CInstance* m = Menu();
    return m != nullptr ? menu::Real(m, slot) : -999;
}

inline std::string TextOf(const RValue& value)
{
    if (value.Kind() == VALUE_STRING) return RValue_GetStringText(&value);
    std::ostringstream out;
    out << menu::AsReal(value);
    return out.str();
}

inline std::string MenuText(int32_t slot)
{
    CInstance* m = Menu();
    return m != nullptr ? TextOf(menu::Slot(m, slot)) : "<no menu>";
}

// Parsed "key" = value pairs of one ini section.
inline std::map<std::string, std::string> ReadIni(const std::string& path, const std::string& section)
{
    std::map<std::string, std::string> keys;
    std::ifstream in(path);
    std::string line, current;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.empty()) continue;
        if (line.front() == '[') {
            current = line.substr(1, line.find(']') - 1);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || current != section) continue;
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        keys[line.substr(0, eq)] = value;
    }
    return keys;
}

struct Script {
    std::map<int, std::vector<int32_t>> down;  // frame -> keys set down at its end
    std::map<int, std::vector<int32_t>> up;
    std::function<void(int frame)> watch;      // after every frame, before the keys change
};

inline Script* g_script = nullptr;

inline void MenuEndFrame(bool present)
{
    const int frame = g_frames;
    if (g_script != nullptr) {
        if (g_script->watch) g_script->watch(frame);
        if (auto it = g_script->up.find(frame); it != g_script->up.end())
            for (int32_t k : it->second) IO_KeyUp(k, 0);
        if (auto it = g_script->down.find(frame); it != g_script->down.end())
            for (int32_t k : it->second) IO_KeyDown(k, 0, false);
    }
    CountFrame(present);
}

inline void InstallDriver() { Runner_Hooks().end_frame = MenuEndFrame; }

// Sound calls seen by the audio spy, each forwarded to the built-in.
struct SoundCall {
    std::string name;
    std::vector<double> args;
};
inline std::vector<SoundCall> g_sound_calls;
inline std::map<std::string, BuiltinRoutine> g_sound_routines;
inline std::function<bool(double sound)> g_playing_override;

template <const char* Name>
void SpySound(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    SoundCall call{Name, {}};
    for (int i = 0; i < argc; ++i) call.args.push_back(menu::AsReal(args[i]));
    g_sound_calls.push_back(call);
    if (std::string(Name) == "audio_is_playing" && g_playing_override && argc > 0) {
        *result = RValue_MakeReal(g_playing_override(menu::AsReal(args[0])) ? 1 : 0);
        return;
    }
    g_sound_routines[Name](result, self, other, argc, args);
}

inline constexpr char kPlaySound[] = "audio_play_sound";
inline constexpr char kSoundGain[] = "audio_sound_gain";
inline constexpr char kIsPlaying[] = "audio_is_playing";
inline constexpr char kStopSound[] = "audio_stop_sound";
inline constexpr char kStopAll[] = "audio_stop_all";

inline void (*g_after_chunks)(const GameDataDescriptor*) = nullptr;

// Runs just before the game leaves a room through room_goto_next, while the
// match start's records and controller hold what it wrote.
inline std::function<void()> g_before_room_change;
inline BuiltinRoutine g_room_goto_next = nullptr;

inline void SpyRoomGotoNext(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (g_before_room_change) g_before_room_change();
    g_room_goto_next(result, self, other, argc, args);
}

inline void InstallSoundSpy(const GameDataDescriptor* d)
{
    if (g_after_chunks) g_after_chunks(d);
    const std::pair<const char*, BuiltinRoutine> spies[] = {
        {kPlaySound, SpySound<kPlaySound>}, {kSoundGain, SpySound<kSoundGain>}, {kIsPlaying, SpySound<kIsPlaying>},
        {kStopSound, SpySound<kStopSound>}, {kStopAll, SpySound<kStopAll>}};
    int goto_id = -1;
    if (Builtin_Find("room_goto_next", &goto_id) && Builtin_Get(goto_id, nullptr, &g_room_goto_next, nullptr, nullptr))
        Builtin_Replace("room_goto_next", SpyRoomGotoNext);
    for (const auto& [name, spy] : spies) {
        int id = -1;
        BuiltinRoutine routine = nullptr;
        if (Builtin_Find(name, &id) && Builtin_Get(id, nullptr, &routine, nullptr, nullptr)) {
            g_sound_routines[name] = routine;
            Builtin_Replace(name, spy);
        }
    }
}

// Duel_Run with the sound built-ins spied on from the data's load on, and
// the program's path given.
inline int Duel_RunWithSoundSpy(int frames, const char* exe_path = "/nonexistent/duel")
{
    DuelStart start;
    start.exe_path = exe_path;
    Duel_Install(start);
    g_after_chunks = GameData_Hooks().after_chunks;
    GameData_Hooks().after_chunks = InstallSoundSpy;
    g_sound_calls.clear();
    g_frames = 0;
    g_frame_limit = frames;
    g_duel_first_frame = InstallDriver;
    Runner_Hooks().end_frame = Duel_EndFrame;
    return Runner_Main();
}

struct MenuRun : ::testing::Test {
    LineConsole log;
    LineConsole debug;
    tagIConsole* saved_log = nullptr;
    tagIConsole* saved_debug = nullptr;
    std::filesystem::path data_home;
    Script script;
    int next = 1;  // the frame at whose end the next key goes down

    void SetUp() override
    {
        saved_log = LogConsole;
        LogConsole = &log;
        saved_debug = DebugConsole;
        DebugConsole = &debug;
        data_home = std::filesystem::temp_directory_path() /
                    ("menu_test_" + std::to_string(::getpid()) + "_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(data_home);
        std::filesystem::create_directories(data_home);
        ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    }
    void TearDown() override
    {
        g_before_room_change = nullptr;
        LogConsole = saved_log;
        DebugConsole = saved_debug;
        g_script = nullptr;
        Duel_Stop();
        ::unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(data_home);
    }

    // Taps a key at the script's current frame (one step pressed, released
    // the step after) and moves on by `wait` frames.
    void Tap(std::initializer_list<int32_t> keys, int wait = 1)
    {
        for (int32_t k : keys) {
            script.down[next].push_back(k);
            script.up[next + 1].push_back(k);
        }
        next += wait;
    }
    // Holds keys for `steps` steps.
    void Hold(std::initializer_list<int32_t> keys, int steps)
    {
        for (int32_t k : keys) {
            script.down[next].push_back(k);
            script.up[next + steps].push_back(k);
        }
        next += steps;
    }
    void Wait(int frames) { next += frames; }
    // The step in which a key set down at frame f is pressed.
    static int StepOf(int frame) { return frame + 1; }

    // Back to a clean runner for another run within one test; the save area stays.
    void Restart()
    {
        g_script = nullptr;
        Duel_Stop();
        script = Script();
        next = 1;
    }

    // The save area's folder, learnt from a one-frame run.
    std::string SaveArea()
    {
        std::string area;
        script.watch = [&](int) { area = LoadSave_GetSaveArea(); };
        Run(2);
        Restart();
        return area;
    }
    void WriteSettings(const std::string& text)
    {
        const std::string area = SaveArea();
        std::filesystem::create_directories(area);
        std::ofstream(area + "savedata.ini") << text;
    }

    // Every run spies on the sounds and the room change (forwarding both).
    int Run(int frames)
    {
        g_script = &script;
        return Duel_RunWithSoundSpy(frames);
    }
    int RunWithSoundSpy(int frames, const std::string& exe_path = "/nonexistent/duel")
    {
        g_script = &script;
        return Duel_RunWithSoundSpy(frames, exe_path.c_str());
    }

    // The settings file written under the save area, or "" when none was.
    std::string SaveFile() const
    {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(data_home))
            if (entry.path().filename() == "savedata.ini") return entry.path().string();
        return "";
    }
};

}  // namespace menu_test
