// A clean sound engine for each test: a hand-stepped 48000 Hz stereo device
// with a current context, the new audio system selected, stream threads run
// by hand, a fixed clock, fake services (bundle files, data buffers, maps and
// events recorded) and the log console captured. Data files are built with
// the datafile writer.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "audio/audio_gain.h"
#include "audio/audio_group.h"
#include "audio/audio_services.h"
#include "audio/audio_setup.h"
#include "audio/audio_tick.h"
#include "audio/sound.h"
#include "audio/voice.h"
#include "audio/mixer/sound_hardware.h"
#include "audio_writers.h"
#include "chunk_writers.h"
#include "core/memory/memory.h"
#include "core/system/timing.h"
#include "mixer_fixture.h"
#include "runner/base/command_line.h"
#include "runner/datafile/data_layout.h"
#include "runner/loading/game_data.h"
#include "runner/datafile/game_header.h"
#include "runner/datafile/game_options.h"
#include "runner/base/runner_hooks.h"
#include "writer.h"

// One posted event or made map, keys kept as text.
struct RecordedEvent {
    // Stays 0 for a made map, which has no event number; buffer is -1 for maps too.
    int event = 0;
    std::map<std::string, std::string> fields;
    int buffer = -1;
};

// Everything the fake services read from or record into. A test fills the inputs (bundle, buffers,
// room_speed) after SetUp, because installing the services replaces the whole object.
struct FakeWorld {
    std::map<std::string, std::vector<uint8_t>> bundle;  // name -> bytes
    std::vector<std::vector<uint8_t>> buffers;
    // Holds per buffer, parallel to buffers. Hold and release index it unchecked, so a test that
    // adds a buffer adds a count here as well.
    std::vector<int> buffer_uses;
    std::vector<RecordedEvent> events;
    std::vector<RecordedEvent> maps;
    int overlay = -1;
    double room_speed = 0.0;
};
// The fakes are lambdas without captures, so they reach their state through this global.
inline FakeWorld g_world;

// Text wins over the number when a field has both. %g keeps six significant digits: 200000 stays
// "200000", but 1234567 becomes "1.23457e+06", so compare large numbers with care.
inline std::string field_text(const AudioMapField& field)
{
    if (field.text) return field.text;
    char text[64];
    std::snprintf(text, sizeof text, "%g", field.number);
    return text;
}

inline RecordedEvent record(int event, const AudioMapField* fields, int count, int buffer)
{
    RecordedEvent e;
    e.event = event;
    e.buffer = buffer;
    // If a key occurs twice, the later field replaces the earlier one.
    for (int i = 0; i < count; ++i) e.fields[fields[i].key] = field_text(fields[i]);
    return e;
}

inline void install_fake_services()
{
    g_world = FakeWorld {};
    AudioServices& s = Audio_Services();
    s.read_bundle_file = [](const char* name, size_t* size) -> uint8_t* {
        auto it = g_world.bundle.find(name);
        if (it == g_world.bundle.end()) return nullptr;
        // A fresh copy for the caller, so the bundle's own bytes stay untouched and can be read
        // again. The extra byte keeps the request above zero for an empty file.
        uint8_t* block = static_cast<uint8_t*>(MM_ALLOC(it->second.size() + 1));
        std::memcpy(block, it->second.data(), it->second.size());
        *size = it->second.size();
        return block;
    };
    s.bundle_file_exists = [](const char* name) { return g_world.bundle.count(name) != 0; };
    s.resolve_bundle_path = [](const char* name) { return std::string(name); };
    // Hands out a pointer into g_world's own vector, so it holds only until that buffer is resized
    // or the world is replaced. An unknown buffer answers false and leaves the outputs alone.
    s.buffer_data = [](int buffer, uint8_t** data, int32_t* used, bool* lent) {
        if (buffer < 0 || size_t(buffer) >= g_world.buffers.size()) return false;
        *data = g_world.buffers[size_t(buffer)].data();
        *used = int32_t(g_world.buffers[size_t(buffer)].size());
        *lent = false;
        return true;
    };
    // The token is the buffer number plus one, so buffer 0 gets token 1 and no valid hold has
    // token 0. Release lowers the count only when the token matches its buffer.
    s.buffer_hold = [](int buffer) -> uint64_t {
        g_world.buffer_uses[size_t(buffer)] += 1;
        return uint64_t(buffer) + 1;
    };
    s.buffer_release = [](int buffer, uint64_t token) {
        if (token == uint64_t(buffer) + 1) g_world.buffer_uses[size_t(buffer)] -= 1;
    };
    // The map's id is its index in g_world.maps, so the first map made is 0.
    s.create_map = [](const AudioMapField* fields, int count) {
        g_world.maps.push_back(record(0, fields, count, -1));
        return int(g_world.maps.size()) - 1;
    };
    s.post_event = [](int event, const AudioMapField* fields, int count, int buffer) {
        g_world.events.push_back(record(event, fields, count, buffer));
    };
    s.set_debug_overlay = [](int mode) { g_world.overlay = mode; };
    s.room_speed = [] { return g_world.room_speed; };
}

// Time stands still, so nothing the engine derives from this clock depends on how fast the test
// runs.
inline int64_t fixed_clock() { return 5000000; }

// A WAV image of 16-bit samples, frame i channel c = sample(i, c).
template <typename Sample>
std::vector<uint8_t> make_wav(int frames, int rate, int channels, Sample sample)
{
    std::vector<uint8_t> out;
    // WAV numbers are little-endian: the lowest byte goes first, whatever the host's byte order.
    auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&out](uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    const uint32_t data_bytes = uint32_t(frames * channels * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own eight bytes: the header is 44 bytes, so 36 plus the
    // samples. 4800 mono frames are 9600 bytes of samples and give 9636.
    u32(36 + data_bytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    // Format tag 1 is plain PCM, which fits the 16-byte format chunk announced just before.
    u16(1);
    u16(uint16_t(channels));
    u32(uint32_t(rate));
    // Bytes per second, then bytes per frame: 96000 and 2 for mono at 48000 Hz.
    u32(uint32_t(rate * channels * 2));
    u16(uint16_t(channels * 2));
    u16(16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    u32(data_bytes);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) u16(uint16_t(int16_t(sample(i, c))));
    return out;
}

inline std::vector<uint8_t> read_ogg_fixture(const char* name)
{
    std::ifstream file(std::string(AUDIO_FIXTURE_DIR) + "/" + name + ".ogg", std::ios::binary);
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. A
    // missing fixture fails the test but still returns an empty vector.
    EXPECT_TRUE(file.good()) << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A data file with the options, the sounds (SOND), the groups and the
// group-0 images (AUDO), every other chunk empty.
template <class Sounds>
inline std::vector<uint8_t> build_audio_file(const OptionsSpec& options, const Sounds& sounds,
                                             const std::vector<std::string>& groups,
                                             const std::vector<std::vector<uint8_t>>& images)
{
    DataFileWriter w;
    WriteHeaderChunk(w, HeaderSpec {});
    WriteOptionsChunk(w, options);
    WriteLanguageChunk(w, LanguageSpec {});
    WriteEmptyAssetChunk(w, tags::EXTN);
    WriteSoundChunk(w, sounds);
    WriteAudioGroupChunk(w, groups);
    for (uint32_t tag : {tags::SPRT, tags::BGND, tags::PATH, tags::SCPT, tags::GLOB, tags::SHDR, tags::FONT,
                         tags::TMLN, tags::OBJT, tags::ROOM})
        WriteEmptyAssetChunk(w, tag);
    w.EmptyChunk(tags::DAFL);
    WriteEmptyAssetChunk(w, tags::TPAG);
    w.EmptyChunk(tags::CODE);
    w.EmptyChunk(tags::VARI);
    w.EmptyChunk(tags::FUNC);
    w.WriteStrings();
    WriteEmptyAssetChunk(w, tags::TXTR);
    WriteAudioChunk(w, images);
    return w.Finish();
}

// A data file with the new-audio option holding the sounds, the groups and
// the group-0 images (AUDO).
inline std::vector<uint8_t> build_sound_file(const std::vector<SoundSpec>& sounds, const std::vector<std::string>& groups,
                                             const std::vector<std::vector<uint8_t>>& images)
{
    OptionsSpec options;
    // Set in the file's own options too, besides the live options that SetUp changes.
    options.flags |= 1u << option_bit::kNewAudio;
    return build_audio_file(options, sounds, groups, images);
}

inline SoundSpec sound_spec(const char* name, int32_t kind, int32_t audo_index, int32_t group = 0, float volume = 1.0f)
{
    SoundSpec s;
    s.name = name;
    s.kind = kind;
    // Only the recorded name follows the kind; the bytes come from the image that audo_index
    // selects.
    s.file_name = std::string(name) + (kind == 101 ? ".wav" : ".ogg");
    s.audo_index = audo_index;
    s.group = group;
    s.volume = volume;
    return s;
}

// A test calls Load with a built file, starts sounds, then advances two things separately: Tick
// runs engine frames, Mix produces output and runs the stream passes. Neither happens by itself,
// so results do not depend on timing.
class SoundEngineTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // The global consoles are kept for TearDown, because log is a member and dies with the
        // test.
        saved_log_ = LogConsole;
        saved_error_ = ErrorConsole;
        LogConsole = &log;
        ErrorConsole = &log;
        GameData_Reset();
        Runner_ResetSettings();
        Header_ResetSettings();
        Option_Reset();
        Timing_Reset();
        Timing_SetClock(fixed_clock);
        Runner_ResetHooks();
        ALu_Reset();
        Audio_Reset();
        // Set before a test can start a sound, so stream passes run on the test's own thread, when
        // Mix asks for them.
        g_OggAudio.manual = true;
        device = ALu_OpenManualDevice();
        context = alcCreateContext(device, nullptr);
        alcMakeContextCurrent(context);
        Options().flags |= 1u << option_bit::kNewAudio;
        Audio_Install();
        // Comes last in SetUp, so the fakes are the services in place when the test body starts.
        install_fake_services();
    }

    void TearDown() override
    {
        // The engine is reset while its context is still current. Then the context is detached and
        // destroyed, and the device it was created on is deleted after it.
        Audio_Reset();
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        delete device;
        ALu_Reset();
        SoundHardware_Reset();
        GameData_Reset();
        Runner_ResetHooks();
        Runner_ResetSettings();
        Option_Reset();
        Header_ResetSettings();
        Timing_Reset();
        LogConsole = saved_log_;
        ErrorConsole = saved_error_;
    }

    // Loads the file, starts the engine (128 sources) and prepares the sounds.
    void Load(const std::vector<uint8_t>& bytes)
    {
        // The steps run in this order and stop at the first that fails. ASSERT_TRUE leaves only
        // this method, so the calling test goes on after a failed load.
        ASSERT_TRUE(GameData_LoadMemory(bytes.data(), bytes.size()) && GameData_ReadHeader() && LoadGameData())
            << LoadError_Text(GameData_Error());
        Audio_Init();
        Audio_Prepare();
    }

    void Tick(int frames = 1)
    {
        for (int i = 0; i < frames; ++i) Audio_Tick();
    }

    // Mixes in blocks, running the stream threads' passes after each.
    void Mix(uint32_t frames)
    {
        while (frames > 0) {
            // At most 1600 frames at a time: Mix(4000) steps 1600, 1600 and 800. Streams can
            // refill only in the pass after a block, so one large step could run them dry.
            const uint32_t n = frames < 1600 ? frames : 1600;
            device->Step(n);
            g_OggAudio.RunPasses();
            frames -= n;
        }
    }

    // Gives nullptr when no voice carries the id, so check the result before using it.
    AudioVoice* Voice(int32_t voice_id)
    {
        for (AudioVoice* v : Audio_State().voices)
            if (v->voice_id == voice_id) return v;
        return nullptr;
    }
    ALint SourceInt(const AudioVoice* voice, ALenum param)
    {
        // Starts at -1 so that a query that writes nothing does not pass for a real 0.
        ALint value = -1;
        alGetSourcei(Voice_Source(voice), param, &value);
        return value;
    }
    float SourceFloat(const AudioVoice* voice, ALenum param)
    {
        ALfloat value = -1.0f;
        alGetSourcef(Voice_Source(voice), param, &value);
        return value;
    }
    // The output is interleaved stereo: frame 3 has its left sample at index 6 and its right at 7.
    // Frames count from the start of what output holds, and the index is not checked.
    int16_t Left(size_t i) const { return device->output[2 * i]; }
    int16_t Right(size_t i) const { return device->output[2 * i + 1]; }
    // Searches all the text captured so far, so a match does not tell which call wrote it.
    bool Logged(const std::string& text) const { return log.text.find(text) != std::string::npos; }

    CapturedConsole log;
    ALCdevice_manual* device = nullptr;
    ALCcontext* context = nullptr;

private:
    tagIConsole* saved_log_ = nullptr;
    tagIConsole* saved_error_ = nullptr;
};
