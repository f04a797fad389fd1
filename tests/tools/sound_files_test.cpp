// Sound files the runner cannot play: a text given as a WAV, a WAV whose data
// claim 4 GB, a WAV of no channels, a PNG given as an Ogg. The build wrote
// them and called the file good, and the runner left the sounds silent
// without a word. Build and check now read each sound's headers by the
// runner's own readers, for the kind and audio system the game has, and
// refuse a sound it cannot play by its name.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "../support/hostile_files.h"

namespace {

namespace fs = std::filesystem;

void Le(std::string* out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) *out += char(value >> (8 * i));
}

// A WAV of 16-bit PCM, `frames` frames of silence; `data_length` (when not 0)
// is what its data chunk claims.
std::string Wave(uint16_t channels, uint32_t rate, uint32_t frames, uint32_t data_length = 0)
{
    const uint32_t bytes = frames * std::max<uint32_t>(channels, 1) * 2;
    std::string w = "RIFF";
    Le(&w, 36 + bytes, 4);
    w += "WAVEfmt ";
    Le(&w, 16, 4);
    Le(&w, 1, 2);
    Le(&w, channels, 2);
    Le(&w, rate, 4);
    Le(&w, rate * channels * 2, 4);
    Le(&w, channels * 2, 2);
    Le(&w, 16, 2);
    w += "data";
    Le(&w, data_length != 0 ? data_length : bytes, 4);
    return w + std::string(bytes, '\0');
}

std::string Fixture(const char* name)
{
    std::ifstream in(std::string(AUDIO_FIXTURE_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct SoundFiles : ProgramRunTest {
    fs::path Write(const char* name, const std::string& bytes)
    {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    }
    std::string Manifest(const std::string& sounds, bool new_audio)
    {
        return std::string(R"({"header": {"name": "g", "room_order": [0]}, "rooms": [{"name": "room0"}],)") +
               (new_audio ? R"("options": {"flags": ["new_audio"]},)" : "") + R"("sounds": [)" + sounds + "]}";
    }
};

TEST_F(SoundFiles, TheBuildRefusesASoundTheRunnerCannotPlay)
{
    const std::string good = Wave(1, 44100, 100), ogg = Fixture("blip.ogg");
    std::string silent = good;
    silent[22] = 0;  // channels
    Write("text.wav", "these are words, not samples\n");
    Write("huge.wav", Wave(1, 44100, 100, 0xFFFFFFF0u));
    Write("silent.wav", silent);
    std::string half = Wave(1, 44100, 1);
    half[22] = 2;  // one 16-bit sample of a stereo frame: no frame at all
    Write("half.wav", half);
    Write("image.ogg", hostile::Png(4, 4));
    Write("good.wav", good);
    Write("blip.ogg", ogg);
    struct Case {
        const char* what;
        std::string sound;
        bool new_audio;
        std::string said;  // empty: built
    };
    const Case cases[] = {
        {"a text as a WAV", R"({"name": "snd_text", "file": "text.wav"})", true,
         "sounds[0]: " + (dir / "text.wav").string() +
             " cannot be played: neither a WAV nor an AU file (its bytes would play as raw samples)"},
        {"a WAV claiming 4 GB", R"({"name": "snd_huge", "file": "huge.wav"})", false,
         "huge.wav cannot be played: a WAV file: its chunk \"data\" of 4294967280 bytes runs past the end of the file"},
        {"a WAV of no channels", R"({"name": "snd_silent", "file": "silent.wav"})", true,
         "silent.wav cannot be played: a WAV file: 0 channels at 44100 Hz"},
        {"half a frame", R"({"name": "snd_half", "file": "half.wav"})", true,
         "half.wav cannot be played: a WAV file: it holds no samples (not one of each channel)"},
        {"a PNG as an Ogg", R"({"name": "snd_image", "kind": 102, "file": "image.ogg"})", true,
         "image.ogg cannot be played: it is no Ogg Vorbis stream"},
        {"an Ogg of the WAV kind", R"({"name": "snd_ogg", "kind": 101, "file": "blip.ogg"})", true,
         "blip.ogg cannot be played: an Ogg Vorbis stream, which kind 101 does not decode (kinds 102 and 103 do)"},
        {"an Ogg under the legacy audio system", R"({"name": "snd_ogg", "kind": 102, "file": "blip.ogg"})", false,
         "blip.ogg cannot be played: an Ogg Vorbis stream, which kind 102 does not decode"},
        {"a WAV and Oggs streamed and decoded whole",
         R"({"name": "snd_a", "file": "good.wav"}, {"name": "snd_b", "kind": 102, "file": "blip.ogg"},
            {"name": "snd_c", "kind": 103, "file": "blip.ogg"})",
         true, ""},
        {"a WAV under the legacy audio system", R"({"name": "snd_a", "file": "good.wav"})", false, ""},
    };
    for (const Case& c : cases) {
        const fs::path manifest = Write("game.json", Manifest(c.sound, c.new_audio)), out = dir / "out.win";
        fs::remove(out);
        const Result r = Run(DATAFILE_PROGRAM, "build " + Quote(manifest) + " -o " + Quote(out));
        if (c.said.empty()) {
            EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
            EXPECT_NE(r.out.find("good"), std::string::npos) << c.what << ": " << r.out << r.err;
        } else {
            EXPECT_EQ(r.status, 1) << c.what << ": " << r.out << r.err;
            EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << ": " << r.err;
            EXPECT_FALSE(fs::exists(out)) << c.what;
        }
    }
}

// A file built from good sounds whose images are then replaced, in place and
// at their length, by ones the runner cannot play: check names each sound.
TEST_F(SoundFiles, CheckRefusesASoundTheRunnerCannotPlay)
{
    const std::string good = Wave(1, 44100, 100), ogg = Fixture("blip.ogg");
    Write("good.wav", good);
    Write("blip.ogg", ogg);
    const fs::path manifest = Write("game.json", Manifest(R"({"name": "snd_wave", "file": "good.wav"},
        {"name": "snd_ogg", "kind": 102, "file": "blip.ogg"})", true));
    const fs::path built = dir / "built.win";
    ASSERT_EQ(Run(DATAFILE_PROGRAM, "build " + Quote(manifest) + " -o " + Quote(built)).status, 0);
    const std::string file = ReadAll(built);
    std::string silent = good, huge = good, half = good;
    silent[22] = 0;
    huge.replace(40, 4, "\xF0\xFF\xFF\xFF");
    half[22] = 2;  // stereo, and data of one 16-bit sample
    half.replace(40, 4, std::string("\x02\0\0\0", 4));
    struct Case {
        const char* what;
        const std::string& stand_in;
        std::string image, said;
    };
    const Case cases[] = {
        {"a text as a WAV", good, std::string(good.size(), 'x'),
         "sound 0 \"snd_wave\" cannot be played: neither a WAV nor an AU file"},
        {"a WAV claiming 4 GB", good, huge,
         "sound 0 \"snd_wave\" cannot be played: a WAV file: its chunk \"data\" of 4294967280 bytes runs past"},
        {"a WAV of no channels", good, silent, "sound 0 \"snd_wave\" cannot be played: a WAV file: 0 channels"},
        {"half a frame", good, half, "sound 0 \"snd_wave\" cannot be played: a WAV file: it holds no samples"},
        {"a PNG as an Ogg", ogg, hostile::Png(4, 4, ogg.size()),
         "sound 1 \"snd_ogg\" cannot be played: it is no Ogg Vorbis stream"},
    };
    EXPECT_EQ(Run(DATAFILE_PROGRAM, "check " + Quote(built)).status, 0);
    for (const Case& c : cases) {
        ASSERT_EQ(c.image.size(), c.stand_in.size()) << c.what;
        std::string bytes = file;
        const size_t at = bytes.find(c.stand_in);
        ASSERT_NE(at, std::string::npos) << c.what;
        bytes.replace(at, c.image.size(), c.image);
        const fs::path bad = Write("bad.win", bytes);
        const Result r = Run(DATAFILE_PROGRAM, "check " + Quote(bad));
        EXPECT_EQ(r.status, 1) << c.what << ": " << r.out << r.err;
        EXPECT_NE(r.err.find(bad.string() + ": " + c.said), std::string::npos) << c.what << ": " << r.err;
    }
}

}  // namespace
