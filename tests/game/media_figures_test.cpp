// The duel's backgrounds, sounds, fonts and shaders as the runner loads them
// from the embedded data: the indices the game's code relies on, the sizes
// and ranges it draws with, the sound lengths its "is it still playing" tests
// depend on, and the uniforms its shaders are asked for.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "core/system/error.h"
#include "draw/sprites/background.h"
#include "draw/text/font.h"
#include "duel_run.h"
#include "gfx/pipeline/shader.h"
#include "gfx/frame/startup.h"

namespace {

using namespace harness;

struct LoadedFont {
    std::string name, face;
    int size = 0;
    bool bold = false, italic = false;
    int first = 0, last = 0;
    std::set<uint32_t> characters;
};

struct LoadedShader {
    std::string name;
    bool compiled = false;
    std::string error;
    std::map<std::string, int> uniforms;  // every uniform the device reports
};

// The asset tables as the first frame of the duel sees them.
struct Media {
    bool taken = false;
    bool rendering = false;  // shaders compiled by OpenGL, not the recording fake
    bool audio_on = false;
    bool new_audio = false;  // the options select the audio system the game's built-ins use
    std::vector<std::string> sounds;          // by index; "" for an empty slot
    std::vector<double> sound_seconds;        // from each sound's WAV image; -1 when none
    std::vector<bool> sound_in_mixer;         // a mixer buffer was made from it
    std::vector<bool> sound_ogg;              // played through the Ogg streams
    std::vector<std::string> backgrounds;     // by index; "" for an empty slot
    std::map<std::string, std::pair<int, int>> background_size;
    std::vector<LoadedFont> fonts;
    std::vector<LoadedShader> shaders;
};
Media g_media;

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Seconds of sound in a RIFF WAVE image ({u32 length, bytes} as the data
// file holds it); -1 when it is no readable WAVE.
double WavSeconds(const uint8_t* entry)
{
    if (entry == nullptr) return -1;
    const uint32_t size = U32(entry);
    const uint8_t* b = entry + 4;
    if (size < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0) return -1;
    uint32_t byte_rate = 0;
    for (uint32_t at = 12; at + 8 <= size;) {
        const uint32_t chunk = U32(b + at + 4);
        if (std::memcmp(b + at, "fmt ", 4) == 0 && chunk >= 16) byte_rate = U32(b + at + 16);
        if (std::memcmp(b + at, "data", 4) == 0) return byte_rate == 0 ? -1 : double(chunk) / byte_rate;
        at += 8 + chunk + (chunk & 1);
    }
    return -1;
}

void TakeMedia()
{
    g_media.taken = true;
    g_media.rendering = Graphics_IsRendering();
    g_media.audio_on = !Audio_IsOff();
    g_media.new_audio = Audio_NewSystem();
    for (int32_t i = 0; i < Audio_AssetCount(); ++i) {
        const char* name = Audio_AssetName(i);
        const CSound* sound = Audio_GetSound(i);
        g_media.sounds.push_back(name != nullptr ? name : "");
        g_media.sound_seconds.push_back(sound != nullptr ? WavSeconds(sound->audio_entry) : -1);
        g_media.sound_in_mixer.push_back(sound != nullptr && sound->mixer_buffer > 0);
        g_media.sound_ogg.push_back(sound != nullptr && sound->OggPlayed());
    }
    for (int i = 0; i < Background_Count(); ++i) {
        const bool exists = Background_Exists(i);
        const std::string name = exists && Background_GetName(i) != nullptr ? Background_GetName(i) : "";
        g_media.backgrounds.push_back(name);
        if (exists) g_media.background_size[name] = {Background_Get(i)->GetWidth(), Background_Get(i)->GetHeight()};
    }
    for (int i = 0; i < Font_Count(); ++i) {
        LoadedFont f;
        if (const CFontZK* font = Font_Exists(i) ? Font_Get(i) : nullptr) {
            f.name = Font_GetName(i) != nullptr ? Font_GetName(i) : "";
            f.face = font->name != nullptr ? font->name : "";
            f.size = font->size;
            f.bold = font->bold;
            f.italic = font->italic;
            f.first = font->first;
            f.last = font->last;
            for (const FontGlyph* g : font->glyphs) f.characters.insert(g->character);
        }
        g_media.fonts.push_back(f);
    }
    for (int i = 0; i < Shader_Count(); ++i) {
        const CShader* shader = Shader_Get(i);
        LoadedShader s;
        s.name = shader->name;
        s.compiled = shader->native != nullptr && !shader->has_error;
        s.error = shader->error_text;
        for (const ShaderUniform& u : shader->uniforms) s.uniforms[u.name] = Shader_GetUniform(shader, u.name.c_str());
        g_media.shaders.push_back(s);
    }
}

int Index(const std::vector<std::string>& table, const std::string& name)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == name) return int(i);
    return -1;
}

class DuelMedia : public ::testing::Test {
protected:
    // One start-up of the duel for the whole suite: the tables are read once.
    static void SetUpTestSuite()
    {
        g_media = Media();
        run_result_ = Duel_Run(1, TakeMedia);
        Duel_Stop();
    }

    void SetUp() override
    {
        ASSERT_EQ(run_result_, 0) << Duel_FirstError();
        ASSERT_TRUE(g_media.taken);
        ASSERT_FALSE(g_media.sounds.empty() && g_media.fonts.empty() && g_media.shaders.empty())
            << "the embedded data holds no sounds, fonts or shaders: the duel's build does not include "
               "assets/duel/media.json";
    }

    static inline int run_result_ = -1;
};

// The audio built-ins the game calls work only on the new audio system; with
// the legacy one selected the runner loads no sound asset at all.
class DuelSounds : public DuelMedia {
protected:
    void SetUp() override
    {
        DuelMedia::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(g_media.new_audio) << "the duel's options do not select the new audio system (manifest "
                                          "\"options\": {\"flags\": [\"new_audio\"]}), so the runner loads none "
                                          "of its sounds";
    }
};

TEST_F(DuelSounds, SitAtTheIndicesTheGameUses)
{
    // Every sound the game's code names; the numbered ones are indices its
    // compiled code uses directly.
    const std::vector<std::pair<const char*, int>> fixed = {
        {"s_counter", 0},   {"s_shove", 4},     {"s_ui", 7},     {"s_ui2", 8},    {"s_draw", 10},
        {"s_footstep", 19}, {"s_snowstep", 20}, {"s_fall", 21},  {"s_fall2", 22}, {"s_dodge", 23},
        {"s_morning", 24},  {"s_morning2", 25}, {"m_menu", 35}};
    const char* const others[] = {"s_swing",       "s_block",         "s_parry",      "s_parry2",    "s_kill",
                                  "s_kill2",       "s_blood",         "s_blood2",     "s_sworddrop", "s_start",
                                  "s_score",       "s_stop",          "s_rain",       "s_snow",      "s_evening",
                                  "s_waterfall",   "s_waterfall2",    "s_interior",   "s_interiornight",
                                  "s_rainindoors", "s_field_night",   "m_m1",         "m_m2"};
    ASSERT_EQ(g_media.sounds.size(), 36u);
    for (const auto& [name, index] : fixed) EXPECT_EQ(Index(g_media.sounds, name), index) << name;
    std::set<std::string> named;
    for (const auto& [name, index] : fixed) named.insert(name);
    for (const char* name : others) {
        EXPECT_GE(Index(g_media.sounds, name), 0) << name;
        named.insert(name);
    }
    EXPECT_EQ(named.size(), 36u);  // every slot holds one of the game's sounds
}

TEST_F(DuelSounds, AreEachAPlayableWaveOfItsLength)
{
    ASSERT_EQ(g_media.sounds.size(), 36u);
    for (size_t i = 0; i < g_media.sounds.size(); ++i) {
        SCOPED_TRACE(g_media.sounds[i]);
        EXPECT_GT(g_media.sound_seconds[i], 0.05);
        // Held whole in the file and handed to the mixer at load, not streamed.
        EXPECT_FALSE(g_media.sound_ogg[i]);
        if (g_media.audio_on) {
            EXPECT_TRUE(g_media.sound_in_mixer[i]);
        }
    }
    // The game re-tests these every step while its cue lasts and starts
    // them only when they are silent: each must outlast its cue to be heard once.
    struct Cue {
        const char* sound;
        double at_least;  // seconds the cue lasts
    };
    const Cue cues[] = {
        {"s_fall", 0.5},    // a dying fighter's last three frames at 0.1 frame a step
        {"s_fall2", 0.34},  // a severed piece's last two frames at 0.1 frame a step
    };
    for (const Cue& cue : cues) {
        const int i = Index(g_media.sounds, cue.sound);
        ASSERT_GE(i, 0) << cue.sound;
        EXPECT_GT(g_media.sound_seconds[size_t(i)], cue.at_least) << cue.sound;
    }
    // A grab's shove sound is skipped while the last one plays: it must end
    // well within a shove.
    EXPECT_LT(g_media.sound_seconds[size_t(Index(g_media.sounds, "s_shove"))], 0.5);
}

TEST_F(DuelMedia, EveryStageBackgroundIsThereAtTheRoomSize)
{
    EXPECT_EQ(Index(g_media.backgrounds, "bg_customf"), 0);
    EXPECT_EQ(Index(g_media.backgrounds, "bg_custom"), 1);
    EXPECT_EQ(Index(g_media.backgrounds, "bg_screen"), 50);
    // Every picture the stage set-up, the custom stage, the indoor wall and
    // the level room put in a background slot.
    const char* const pictures[] = {
        "bg_customf",      "bg_custom",          "bg_screen",         "background1",         "background2",
        "background3",     "background4",        "background5",       "background6",         "background7",
        "background8",     "background9",        "background11",      "background12",        "bg_overlay",
        "bg_grassoverlay", "bg_grassoverlaydark", "bg_grassoverlaysnow", "bg_indoors",       "bg_interiordawn",
        "bg_interiorrain", "bg_waterfall",       "bg_waterfall2",     "bg_waterfallblood",   "bg_field1",
        "bg_field2",       "bg_field5",          "bg_fieldblood",     "bg_temple",           "bg_templerain",
        "bg_templenight",  "bg_templenightrain", "bg_templefog",      "bg_field",            "bg_fieldday",
        "bg_fieldrain",    "bg_arena",           "bg_arenarain",      "bg_arenasunset",      "bg_cloudsorange",
        "bg_mountainorange", "bg_sun"};
    for (const char* name : pictures) {
        ASSERT_TRUE(g_media.background_size.count(name)) << name;
        EXPECT_EQ(g_media.background_size[name], std::make_pair(288, 216)) << name;
    }
}

TEST_F(DuelMedia, FontsAtTheirIndicesWithEveryCharacterOfTheirRange)
{
    ASSERT_GE(g_media.fonts.size(), 3u);
    const char* const names[] = {"font0", "font1", "font2"};
    for (int i = 0; i < 3; ++i) {
        const LoadedFont& f = g_media.fonts[size_t(i)];
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(f.name, names[i]);
        EXPECT_EQ(f.first, 32);
        EXPECT_EQ(f.last, 127);
        // The texts the game draws are plain ASCII: each needs its glyph.
        for (uint32_t c = 32; c < 127; ++c) EXPECT_TRUE(f.characters.count(c)) << "character " << c;
        EXPECT_GT(f.size, 0);
    }
    // The menu's font: a bold serif at 14.
    const LoadedFont& menu = g_media.fonts[2];
    EXPECT_EQ(menu.size, 14);
    EXPECT_TRUE(menu.bold);
    EXPECT_FALSE(menu.italic);
    EXPECT_NE(menu.face.find("Serif"), std::string::npos) << menu.face;
}

TEST_F(DuelMedia, ShadersCompileAndOfferTheUniformsTheGameAsksFor)
{
    struct Expected {
        const char* name;
        std::vector<const char*> used;    // read by the shader's code
        std::vector<const char*> unused;  // declared and set by the game, read by nothing
    };
    const Expected shaders[] = {
        {"shColorReplaceBlend",
         {"colorIn", "colorOut", "colorTolerance", "blend", "colorIn1", "colorOut1", "colorIn2", "colorOut2"},
         {}},
        {"shColorReplaceBlend2", {"colorIn", "colorOut", "colorTolerance", "blend"}, {}},
        {"shd_wave", {"time", "wave_amount", "wave_distortion", "wave_speed"}, {"mouse_pos", "resolution"}},
    };
    ASSERT_EQ(g_media.shaders.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const Expected& e = shaders[i];
        const LoadedShader& s = g_media.shaders[size_t(i)];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(s.name, e.name);
        ASSERT_TRUE(s.compiled) << s.error;
        for (const char* u : e.used) {
            ASSERT_TRUE(s.uniforms.count(u)) << u;
            EXPECT_GE(s.uniforms.at(u), 0) << u;
        }
        // An OpenGL linker drops uniforms no code reads (their handles are
        // then -1 and setting them does nothing); the recording device
        // reports every declaration.
        if (!g_media.rendering) {
            for (const char* u : e.unused) EXPECT_TRUE(s.uniforms.count(u)) << u;
        }
        // Nothing beyond what the game asks for, the base texture and the
        // runner's matrices.
        for (const auto& [name, handle] : s.uniforms) {
            bool known = name == "zk_BaseTexture" || name == "zk_Matrices";
            for (const char* u : e.used) known = known || name == u;
            for (const char* u : e.unused) known = known || name == u;
            EXPECT_TRUE(known) << name;
        }
    }
}

}  // namespace
