// A headless run starts on the recording device and loads SDL and the
// offscreen GL driver only when the game first needs pixels: a game that
// draws nothing maps neither, and one that draws into a surface in its creation
// code, after drawing on the screen, gets the answers a run that had the
// driver from its start gave.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "manifest.h"
#include "program_fixture.h"
#include "../support/scoped_env.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct HeadlessDeviceTest : ProgramRunTest {
    struct Played {
        Result result;
        std::string lines;   // the game's console
        std::string debug;   // the runner's notices
        std::string loaded;  // every library the runner loaded, as the loader reports them
    };
    std::string options;  // the manifest's "options" member, when given
    std::string info_flags;  // the header's "info_flags" member, when given

    // Writes a game whose first room's creation code is `code` and plays it
    // headless (or in a window), the dynamic loader naming every library it maps.
    Played Play(const std::string& code, int width = 64, int height = 64, bool headless = true)
    {
        const std::string manifest = "{\"header\": {\"name\": \"g\", \"bytecode_version\": 16, \"window\": {\"width\": " +
                                     std::to_string(width) + ", \"height\": " + std::to_string(height) + "}, \"room_order\": [0]" +
                                     (info_flags.empty() ? "" : ", \"info_flags\": " + info_flags) + "}, " + (options.empty() ? "" : "\"options\": " + options + ", ") +
                                     "\"code\": [{\"name\": \"room_create\", "
                                     "\"text\": \"" + Escape(code) + "\"}], \"rooms\": [{\"name\": \"room_only\", "
                                     "\"creation_code\": \"room_create\"}]}";
        const std::vector<uint8_t> bytes = BuildDataFile(manifest, dir.string(), "", nullptr);
        const fs::path game = dir / "game.win", log = dir / "game.log", debug = dir / "debug.log", loads = dir / "loads";
        std::ofstream(game, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        fs::remove_all(loads);  // only this run's reports
        fs::create_directories(loads);
        setenv("LD_DEBUG", "files", 1);
        setenv("LD_DEBUG_OUTPUT", (loads / "ld").c_str(), 1);
        Played played;
        played.result = Run(RUNNER_PROGRAM, std::string(headless ? "-headless " : "") + "-game " + Quote(game) +
                                                " -output " + Quote(log) + " -debugoutput " + Quote(debug),
                            60);
        unsetenv("LD_DEBUG");
        unsetenv("LD_DEBUG_OUTPUT");
        played.lines = ReadAll(log);
        played.debug = ReadAll(debug);
        for (const fs::directory_entry& e : fs::directory_iterator(loads)) played.loaded += ReadAll(e.path());
        return played;
    }
};

// Opened when first used: libcurl by an HTTP request, libzip by an archive
// unpacked, FreeType by a font file, Tremor by an Ogg sound, libmpg123 by an
// MP3 song, PCRE2 by a pattern, libjpeg, giflib, libsquish and libpng by an
// image of theirs, zlib by a stream inflated or a usage report packed,
// utf8proc by a character past ASCII, and the libraries only they need.
constexpr const char* kLazyLibraries[] = {
    "libcurl", "libssl", "libnghttp2", "libssh2", "libldap", "libgssapi_krb5", "libzip", "libcrypto",
    "libfreetype", "libbrotli", "libvorbisidec", "libogg", "libmpg123", "libpcre2", "libjpeg", "libgif",
    "libsquish", "libgomp", "libpng16", "libz.so", "libutf8proc"};

bool MapsLazyLibraries(const std::string& loaded)
{
    for (const char* name : kLazyLibraries)
        if (loaded.find(name) != std::string::npos) return true;
    return false;
}

// SDL and the desktop's libraries it brings, as loaded (started): the
// runner looks for an SDL already in the process without loading it.
bool MapsDesktop(const std::string& loaded)
{
    for (const char* name : {"libSDL2", "libX11", "libxcb", "libwayland", "libasound", "libpulse", "libdbus"})
        for (size_t at = loaded.find(name); at != std::string::npos; at = loaded.find(name, at + 1))
            if (loaded.rfind("calling init: ", at) != std::string::npos &&
                loaded.find('\n', loaded.rfind("calling init: ", at)) > at)
                return true;
    return false;
}

bool MapsDriver(const std::string& loaded)
{
    for (const char* name : {"_dri.so", "libLLVM", "libEGL_mesa", "libGLX_mesa", "libgallium"})
        if (loaded.find(name) != std::string::npos) return true;
    return false;
}

// draw_rectangle(x1, y1, x2, y2, outline) with integer arguments, last pushed first.
std::string Rectangle(int x1, int y1, int x2, int y2)
{
    std::string code;
    for (int v : {0, y2, x2, y1, x1}) code += "push.int32 " + std::to_string(v) + "\nconv.i.v\n";
    return code + "call.i draw_rectangle 5\npopz.v\n";
}

std::string Show(const std::string& call) { return call + "call.i show_debug_message 1\npopz.v\n"; }

TEST_F(HeadlessDeviceTest, AGameThatDrawsNothingNeverMapsTheDriver)
{
    // Its window's place, size and focus answer as the made window's would:
    // 800 x 760 fitted to the offscreen driver's 1024 x 768 desktop, centred;
    // the clipboard, NumLock, pads, DPI and mouse answer as that driver did.
    std::string code = Show("push.s \"{\\\"a\\\": [1, 2, 3]}\"\nconv.s.v\ncall.i json_decode 1\n");
    for (const char* query : {"window_get_width", "window_get_height", "window_get_x", "window_get_y", "window_has_focus",
                              "display_get_width", "display_get_height"})
        code += Show(std::string("call.i ") + query + " 0\n");
    code += "push.s \"hi\"\nconv.s.v\ncall.i clipboard_set_text 1\npopz.v\n" + Show("call.i clipboard_has_text 0\n") +
            Show("call.i clipboard_get_text 0\n") + Show("call.i keyboard_get_numlock 0\n") +
            "push.int32 1\nconv.i.v\ncall.i keyboard_set_numlock 1\npopz.v\n" + Show("call.i keyboard_get_numlock 0\n") +
            Show("push.int32 65\nconv.i.v\ncall.i keyboard_check_direct 1\n") + Show("call.i gamepad_is_supported 0\n") +
            Show("call.i gamepad_get_device_count 0\n") + Show("push.int32 0\nconv.i.v\ncall.i gamepad_is_connected 1\n") +
            Show("call.i display_get_dpi_x 0\n") + Show("call.i display_mouse_get_x 0\n");
    const Played played = Play(code + "exit.i\n", 800, 760);
    ASSERT_EQ(played.result.status, 0) << played.result.err;
    ASSERT_NE(played.loaded.find("libc.so"), std::string::npos) << "the loader's report was not read";
    EXPECT_FALSE(MapsDesktop(played.loaded)) << "SDL was loaded by a run that needed no pixels";
    // Not even looked for: the loader's search maps and unmaps its cache.
    EXPECT_EQ(played.loaded.find("libSDL2"), std::string::npos) << "the loader was asked for SDL";
    EXPECT_FALSE(MapsDriver(played.loaded));
    EXPECT_EQ(played.loaded.find("libepoxy"), std::string::npos) << "the GL dispatch library was loaded";
    EXPECT_FALSE(MapsLazyLibraries(played.loaded));
    EXPECT_EQ(played.loaded.find("libbox2d"), std::string::npos) << "the physics library was loaded";
    const size_t at = played.lines.find("800\n");
    ASSERT_NE(at, std::string::npos) << played.lines;
    EXPECT_EQ(played.lines.substr(at), "800\n737\n112\n15\n1\n1024\n768\n1\nhi\n0\n1\n0\n1\n12\n0\n96\n0\n");
}

TEST_F(HeadlessDeviceTest, DrawingIntoASurfaceInCreationCodeAnswersAsWithTheDriverFromTheStart)
{
    // Drawn on the screen before the driver starts: a lime square, then a
    // half-transparent one; then a surface cleared, read, and the screen read.
    std::string code = "push.int32 65280\nconv.i.v\ncall.i draw_set_colour 1\npopz.v\n" + Rectangle(1, 1, 12, 12) +
                       "push.d 0.5\nconv.d.v\ncall.i draw_set_alpha 1\npopz.v\n" + Rectangle(20, 20, 30, 30);
    code += "push.int32 16\nconv.i.v\npush.int32 16\nconv.i.v\ncall.i surface_create 2\npop.v.v global.s\n"
            "push.v global.s\ncall.i surface_set_target 1\npopz.v\n"
            "push.int32 4227327\nconv.i.v\ncall.i draw_clear 1\npopz.v\n"
            "call.i surface_reset_target 0\npopz.v\n";
    code += Show("push.int32 3\nconv.i.v\npush.int32 2\nconv.i.v\npush.v global.s\ncall.i surface_getpixel 3\n");
    code += Show("push.v global.s\n");
    code += Show("push.v global.s\ncall.i surface_get_texture 1\n");
    code += Show("push.int32 3\nconv.i.v\npush.int32 2\nconv.i.v\ncall.i draw_getpixel 2\n");
    code += Show("push.int32 25\nconv.i.v\npush.int32 25\nconv.i.v\ncall.i draw_getpixel 2\n");
    code += Show("push.int32 25\nconv.i.v\npush.int32 25\nconv.i.v\ncall.i draw_getpixel_ext 2\n");
    const Played played = Play(code + "exit.i\n");
    ASSERT_EQ(played.result.status, 0) << played.result.err;
    EXPECT_TRUE(MapsDriver(played.loaded)) << "the surface was made without the driver";
    EXPECT_TRUE(MapsDesktop(played.loaded));
    // The answers of a run whose offscreen device started with the process:
    // the surface's colour, its id, its texture, the lime square, and the
    // half-transparent square over the black screen (alpha 0.5 kept by
    // draw_getpixel_ext).
    const std::string expected = "4227327\n0\n0xe\n65280\n32512\n3204480768\n";
    const size_t at = played.lines.find("4227327\n");
    ASSERT_NE(at, std::string::npos) << played.lines;
    EXPECT_EQ(played.lines.substr(at), expected);
}

// name(arguments), each argument given by the code that pushes it.
std::string Call(const std::string& name, const std::vector<std::string>& arguments)
{
    std::string code;
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) code += *it;
    return code + "call.i " + name + " " + std::to_string(arguments.size()) + "\n";
}
std::string Int(int v) { return "push.int32 " + std::to_string(v) + "\nconv.i.v\n"; }
std::string Text(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }

TEST_F(HeadlessDeviceTest, AFontAnOggAJpegAndAGifLoadTheirLibrariesWhenFirstUsed)
{
    if (!fs::exists(kFontFile)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    fs::copy_file(kFontFile, dir / "face.ttf", fs::copy_options::overwrite_existing);
    fs::copy_file(std::string(AUDIO_FIXTURE_DIR) + "/blip.ogg", dir / "blip.ogg", fs::copy_options::overwrite_existing);
    fs::copy_file(std::string(CORPUS_DIR) + "/image_jpeg/tiny.jpg", dir / "tiny.jpg", fs::copy_options::overwrite_existing);
    fs::copy_file(std::string(CORPUS_DIR) + "/image_gif/tiny.gif", dir / "tiny.gif", fs::copy_options::overwrite_existing);
    options = R"({"flags": ["new_audio"]})";
    std::string code = Call("font_add", {Text("face.ttf"), Int(12), Int(0), Int(0), Int(32), Int(127)}) +
                       "pop.v.v global.f\n" + Call("draw_set_font", {"push.v global.f\n"}) + "popz.v\n" +
                       Show(Call("string_width", {Text("Hi")}));
    code += Call("audio_create_stream", {Text("blip.ogg")}) + "pop.v.v global.o\n" +
            Show(Call("audio_sound_length", {"push.v global.o\n"}));
    for (const char* image : {"tiny.jpg", "tiny.gif"})
        code += Call("sprite_add", {Text(image), Int(1), Int(0), Int(0), Int(0), Int(0)}) + "pop.v.v global.p\n" +
                Show(Call("sprite_get_width", {"push.v global.p\n"})) +
                Show(Call("sprite_get_height", {"push.v global.p\n"}));
    const Played played = Play(code + "exit.i\n");
    ASSERT_EQ(played.result.status, 0) << played.result.err;
    for (const char* name : {"libfreetype", "libvorbisidec", "libjpeg", "libgif"})
        EXPECT_NE(played.loaded.find(name), std::string::npos) << name << " was not loaded";
    // The libraries nothing used stay unmapped.
    for (const char* name : {"libmpg123", "libpcre2", "libsquish"})
        EXPECT_EQ(played.loaded.find(name), std::string::npos) << name << " was loaded";
    // The answers of the runner that linked them: the text's width, the
    // sound's length, each image's size.
    const std::string objects = "Preparing 0 objects:\n";
    const size_t at = played.lines.find(objects);
    ASSERT_NE(at, std::string::npos) << played.lines;
    EXPECT_EQ(played.lines.substr(at + objects.size()), "16\n0.08\n8\n6\n8\n6\n");
}

TEST_F(HeadlessDeviceTest, APngReadAndSavedAndANonAsciiUpperCaseLoadTheirLibrariesWhenFirstUsed)
{
    // A palette PNG: libpng reads it (the plain reader takes only 8-bit RGBA).
    fs::copy_file(std::string(CORPUS_DIR) + "/image_png/tiny.png", dir / "tiny.png", fs::copy_options::overwrite_existing);
    fs::remove(dir / "saved.png");
    info_flags = R"(["object_runtime"])";  // for a string's method
    std::string code = "push.s \"\xC3\xA4rger \xC3\x9F\xCE\xB1\"\nconv.s.v\npush.s \"\xC3\xA4rger \xC3\x9F\xCE\xB1\"\nconv.s.v\n"
                       "push.v member.toUpperCase\ncall.v 0\ncall.i show_debug_message 1\npopz.v\n";
    code += Call("sprite_add", {Text("tiny.png"), Int(1), Int(0), Int(0), Int(0), Int(0)}) + "pop.v.v global.p\n" +
            Show(Call("sprite_get_width", {"push.v global.p\n"})) + Show(Call("sprite_get_height", {"push.v global.p\n"}));
    code += Call("sprite_save", {"push.v global.p\n", Int(0), Text("saved.png")}) + "popz.v\n" +
            Call("sprite_add", {Text("saved.png"), Int(1), Int(0), Int(0), Int(0), Int(0)}) + "pop.v.v global.q\n" +
            Show(Call("sprite_get_width", {"push.v global.q\n"})) + Show(Call("sprite_get_height", {"push.v global.q\n"}));
    const Played played = Play(code + "exit.i\n");
    ASSERT_EQ(played.result.status, 0) << played.result.err;
    for (const char* name : {"libpng16", "libz.so", "libutf8proc"})
        EXPECT_NE(played.loaded.find(name), std::string::npos) << name << " was not loaded";
    // The answers of the runner that linked them: the text upper-cased (U+00DF
    // has no one-character upper case), each image's size.
    const std::string objects = "Preparing 0 objects:\n";
    const size_t at = played.lines.find(objects);
    ASSERT_NE(at, std::string::npos) << played.lines;
    EXPECT_EQ(played.lines.substr(at + objects.size()), "\xC3\x84RGER \xC3\x9F\xCE\x91\n8\n6\n8\n6\n");
}

TEST_F(HeadlessDeviceTest, AGameDrawingManyFramesStartsTheDriverOnlyToReadAPixel)
{
    // Frames drawn in a loop: the whole screen cleared, then a lime square
    // drawn many times over. Kept whole, they would pass the bound on kept
    // calls long before the last and start the driver by size.
    constexpr int kFrames = 400;
    std::string frame = "push.int32 255\nconv.i.v\ncall.i draw_clear 1\npopz.v\n"
                        "push.int32 65280\nconv.i.v\ncall.i draw_set_colour 1\npopz.v\n";
    for (int k = 0; k < 50; ++k) frame += Rectangle(1 + k % 4, 1, 40, 40);
    const std::string frames = "push.d 0\nconv.d.v\npop.v.v global.f\nloop:\npush.v global.f\npush.d " +
                               std::to_string(kFrames) + "\nset.lt.d.v\nbf done\n" + frame +
                               "push.v global.f\npush.d 1\nadd.d.v\npop.v.v global.f\nb loop\ndone:\n";
    const Played drawn = Play(frames + "exit.i\n");
    ASSERT_EQ(drawn.result.status, 0) << drawn.result.err;
    EXPECT_FALSE(MapsDriver(drawn.loaded)) << "the kept frames started the driver";

    const std::string read = Show("push.int32 5\nconv.i.v\npush.int32 5\nconv.i.v\ncall.i draw_getpixel 2\n") +
                             Show("push.int32 50\nconv.i.v\npush.int32 50\nconv.i.v\ncall.i draw_getpixel 2\n");
    const Played read_after = Play(frames + read + "exit.i\n");
    ASSERT_EQ(read_after.result.status, 0) << read_after.result.err;
    EXPECT_TRUE(MapsDriver(read_after.loaded));
    // The last frame as the driver drew it: the square, and the clear around it.
    const size_t at = read_after.lines.find("65280\n");
    ASSERT_NE(at, std::string::npos) << read_after.lines;
    EXPECT_EQ(read_after.lines.substr(at), "65280\n255\n");
}

// The runner started with a library under SDL's file name in front of the
// system's, for the length of a test.
struct SdlInFront {
    explicit SdlInFront(const char* kind) : path(std::string(SDL_STAND_IN_DIR) + "/sdl_" + kind) {}
    std::string path;
    ScopedEnv env {"LD_LIBRARY_PATH", path.c_str()};
};

std::string SurfaceRead()
{
    return "push.int32 16\nconv.i.v\npush.int32 16\nconv.i.v\ncall.i surface_create 2\npop.v.v global.s\n" +
           Show("push.v global.s\n") +
           Show("push.int32 3\nconv.i.v\npush.int32 2\nconv.i.v\npush.v global.s\ncall.i surface_getpixel 3\n");
}

TEST_F(HeadlessDeviceTest, WithoutAUsableSdlAWindowSaysWhyAndAHeadlessRunKeepsTheRecordingDevice)
{
    const SdlInFront missing("missing");
    const Played windowed = Play(SurfaceRead() + "exit.i\n", 64, 64, false);
    EXPECT_EQ(windowed.result.status, 1);
    EXPECT_NE(windowed.result.err.find("Could not start the graphics: Cannot open a window: libSDL2-2.0.so.0: no SDL_"),
              std::string::npos)
        << windowed.result.err;

    const Played drawing_free = Play(Show("call.i display_get_width 0\n") + "exit.i\n");
    ASSERT_EQ(drawing_free.result.status, 0) << drawing_free.result.err;
    EXPECT_EQ(drawing_free.lines.find("libSDL2"), std::string::npos);
    EXPECT_EQ(drawing_free.loaded.find("sdl_missing"), std::string::npos) << "a drawing-free run opened SDL";
    EXPECT_NE(drawing_free.lines.find("1024\n"), std::string::npos) << drawing_free.lines;

    // Needing pixels it tries SDL, says why it cannot have it, and goes on
    // with the surface the recording device makes.
    const Played surface = Play(SurfaceRead() + "exit.i\n");
    ASSERT_EQ(surface.result.status, 0) << surface.result.err;
    EXPECT_NE(surface.loaded.find("sdl_missing"), std::string::npos);
    EXPECT_FALSE(MapsDriver(surface.loaded));
    EXPECT_NE(surface.debug.find("No offscreen graphics device (Cannot start the offscreen video driver: "
                                 "libSDL2-2.0.so.0: no SDL_"),
              std::string::npos)
        << surface.debug;
    EXPECT_NE(surface.lines.find("0\n0\n"), std::string::npos) << surface.lines;
}

// Without a usable GL dispatch library the device cannot start: a windowed
// run says why and ends, a headless run that needs pixels says why and goes
// on with the recording device.
TEST_F(HeadlessDeviceTest, WithoutAUsableGlLibraryAHeadlessRunSaysWhyAndKeepsTheRecordingDevice)
{
    const ScopedEnv in_front("LD_LIBRARY_PATH", (std::string(SDL_STAND_IN_DIR) + "/epoxy_missing").c_str());
    // A window is not made at all: the start says why and ends.
    const Played windowed = Play(SurfaceRead() + "exit.i\n", 64, 64, false);
    EXPECT_EQ(windowed.result.status, 1);
    EXPECT_NE(windowed.result.err.find("Could not start the graphics: libepoxy.so.0: no epoxy_gl"), std::string::npos)
        << windowed.result.err;
    EXPECT_FALSE(MapsDriver(windowed.loaded));
    const Played surface = Play(SurfaceRead() + "exit.i\n");
    ASSERT_EQ(surface.result.status, 0) << surface.result.err;
    EXPECT_NE(surface.loaded.find("epoxy_missing"), std::string::npos) << "the stand-in was not the one loaded";
    EXPECT_NE(surface.debug.find("No offscreen graphics device ("), std::string::npos) << surface.debug;
    EXPECT_NE(surface.debug.find("libepoxy.so.0: no epoxy_gl"), std::string::npos) << surface.debug;
    EXPECT_NE(surface.lines.find("0\n0\n"), std::string::npos) << surface.lines;
}

TEST_F(HeadlessDeviceTest, AnSdlWhoseLoadNeverEndsEndsTheHeadlessStartAtItsDeadline)
{
    const SdlInFront hanging("hanging");
    // Never needing pixels, the run never loads it.
    const Played drawing_free = Play(Show("call.i display_get_width 0\n") + "exit.i\n");
    ASSERT_EQ(drawing_free.result.status, 0) << drawing_free.result.err;
    EXPECT_NE(drawing_free.lines.find("1024\n"), std::string::npos) << drawing_free.lines;
    // Its load is part of the device's start, and so under its deadline.
    const Played surface = Play(SurfaceRead() + "exit.i\n");
    EXPECT_EQ(surface.result.status, 1);
    EXPECT_NE(surface.result.err.find("Could not start the graphics: the graphics driver did not answer within"),
              std::string::npos)
        << surface.result.err;
}

}  // namespace
