// A sound engine for a game whose options leave the new audio system off:
// the legacy back end over the hand-stepped device, the sound built-ins
// registered, runtime reports recorded, and a command device that records
// every command and answers from a table.
#pragma once

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "audio/builtins_audio.h"
#include "audio/legacy_sound.h"
#include "audio/mixer/command_device.h"
#include "audio/mixer/media_device.h"
#include "core/errors/error.h"
#include "core/values/rvalue.h"
#include "../support/builtin_call.h"
#include "script/builtins/builtin_registry.h"
#include "sound_fixture.h"
#include "../support/error_sink.h"

struct RecordingDevice : CommandDevice {
    std::vector<std::string> commands;
    std::map<std::string, std::string> replies;  // command -> reply
    std::map<std::string, int> errors;           // command -> error code
    CommandDevice* forward = nullptr;            // answers the rest when set

    int Send(const std::string& command, std::string* reply) override
    {
        commands.push_back(command);
        if (auto it = errors.find(command); it != errors.end()) return it->second;
        if (auto it = replies.find(command); it != replies.end()) {
            *reply = it->second;
            return 0;
        }
        if (forward) return forward->Send(command, reply);
        reply->clear();
        return 0;
    }
    std::string ErrorText(int code) override { return "fake error " + std::to_string(code); }
};

inline std::vector<std::string> g_reports;

// A data file without the new-audio option: SOND records carry pan at +24 and
// the preload word at +28 (SoundSpec's pitch and group).
inline std::vector<uint8_t> build_legacy_file(const std::vector<std::optional<SoundSpec>>& sounds,
                                              const std::vector<std::vector<uint8_t>>& images)
{
    return build_audio_file(OptionsSpec {}, sounds, {}, images);
}

inline SoundSpec legacy_spec(const char* name, const char* file, int32_t kind, int32_t audo_index, bool preload = true,
                             float volume = 1.0f)
{
    SoundSpec s;
    s.name = name;
    s.kind = kind;
    s.file_name = file;
    const char* dot = std::strrchr(file, '.');
    s.type = dot ? dot : "";
    s.audo_index = audo_index;
    s.volume = volume;
    s.pitch = 0.0f;  // pan
    s.group = preload ? 1 : 0;
    return s;
}

// A loud square-ish tone of 440 Hz, one second at 48000 Hz mono.
inline std::vector<uint8_t> tone_wav(int frames = 48000)
{
    return make_wav(frames, 48000, 1, [](int i, int) { return (i / 55) % 2 ? 12000 : -12000; });
}

class LegacySoundTest : public SoundEngineTest {
public:
    void SetUp() override
    {
        SoundEngineTest::SetUp();
        Options().flags &= ~(1u << option_bit::kNewAudio);
        SoundHardware_Attach();
        CommandDevice_Set(&fake);
        Builtin_FreeAll();
        Audio_RegisterBuiltins();
        g_reports.clear();
        error_sink::Install([](const char* text, bool) { g_reports.push_back(text); });
        g_world.room_speed = 30.0;
    }
    void TearDown() override
    {
        Builtin_FreeAll();
        SoundHardware_Reset();
        SoundEngineTest::TearDown();
    }

    // Loads the file and prepares the legacy table as the game's preparation does.
    void LoadLegacy(const std::vector<uint8_t>& bytes)
    {
        ASSERT_TRUE(GameData_LoadMemory(bytes.data(), bytes.size()) && GameData_ReadHeader() && LoadGameData())
            << LoadError_Text(GameData_Error());
        ASSERT_FALSE(Audio_NewSystem());
        Audio_Init();
        Sound_Prepare();
    }

    // Calls a built-in whose registered count is the arguments' (released
    // after the call).
    RValue Call(const char* name, std::vector<RValue> args)
    {
        int id = -1, count = 0;
        EXPECT_TRUE(Builtin_Find(name, &id)) << name;
        Builtin_Get(id, nullptr, nullptr, &count, nullptr);
        EXPECT_EQ(size_t(count), args.size()) << name;
        return CallBuiltinWith(name, nullptr, std::move(args));
    }
    static RValue N(double x) { return RValue_MakeReal(x); }
    static RValue S(const char* text)
    {
        RValue v;
        v.v64 = 0;
        v.flags = 0;
        v.kind = VALUE_UNDEFINED;
        RValue_SetString(&v, text);
        return v;
    }
    static double Num(const RValue& v) { return v.kind == VALUE_REAL ? v.val : -12345.0; }

    // Ticks frames as the frame loop does.
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i) SoundTick();
    }
    // Peak of the left channel over the output's last `frames` frames.
    int Peak(size_t frames) const
    {
        int peak = 0;
        const size_t total = device->output.size() / 2;
        for (size_t i = total > frames ? total - frames : 0; i < total; ++i)
            peak = std::max(peak, std::abs(int(Left(i))));
        return peak;
    }

    RecordingDevice fake;
};
