// A whole game with an extension package, run by the runner as its main file
// installs it: the package's library sits in the game's folder, its
// initialisation function runs at the start, an object's code calls an
// extension function by name through the interpreter, and the finalisation
// function runs at the end.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "game_harness.h"
#include "headless_start.h"
#include "main/install.h"
#include "manifest.h"
#include "runner/base/async_requests.h"
#include "runner/loop/runner_main.h"

namespace {

namespace fs = std::filesystem;

const char* kManifest = R"({
  "header": {"name": "extension_game", "version": [2, 0, 0, 0], "window": {"width": 64, "height": 64},
             "room_order": [0]},
  "extensions": [{"name": "calc", "files": [{"file": "libcalc.so", "init": "calc_start", "final": "calc_end",
    "functions": [{"name": "calc_note", "external": "m_11", "id": 1, "args": ["real"]},
                  {"name": "calc_start", "external": "tick", "id": 2},
                  {"name": "calc_end", "external": "tick", "id": 3}]}]}],
  "code": [{"name": "obj_caller_create",
            "text": "push.d 41.5\nconv.d.v\ncall.i calc_note 1\npopz.v\ncall.i game_end 0\npopz.v\nexit.i\n"}],
  "objects": [{"name": "obj_caller", "events": [{"type": "create", "number": 0, "code": "obj_caller_create"}]}],
  "rooms": [{"name": "room_only", "instances": [{"object": "obj_caller", "x": 8, "y": 8}]}]
})";

void (*g_extension_game_installed)() = nullptr;
int g_extension_frames = 0;

void EachFrameExtensionGame()
{
    if (g_extension_game_installed != nullptr) g_extension_game_installed();
    if (++g_extension_frames >= 100) Run_State().room_command = ROOM_COMMAND_END;  // a stop in case the code never ran
}

struct ExtensionGame : ::testing::Test {
    void SetUp() override { harness::ResetAll(); }
    void TearDown() override
    {
        Runner_ResetInstalled();
        harness::ResetAll();
    }
};

TEST_F(ExtensionGame, InitCallAndFinalReachTheLibraryInTheGameFolder)
{
    const fs::path dir = fs::temp_directory_path() / ("extension_game_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path library = dir / "libcalc.so";
    fs::copy_file(EXTERNAL_TEST_LIBRARY, library);
    const std::vector<uint8_t> bytes = BuildDataFile(kManifest, dir.string());
    std::ofstream(dir / "extension_game.win", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    g_extension_frames = 0;
    g_extension_game_installed = StartHeadless(dir / "extension_game.win", EachFrameExtensionGame);
    EXPECT_EQ(Runner_Main(), 0);
    EXPECT_LT(g_extension_frames, 100);
    // The end stopped taking the library's posts before it freed the game.
    EXPECT_FALSE(Async_IntakeOpen());

    // The game's copy is still loaded: read what it recorded.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr) << "the game did not load its library from its folder";
    auto last_real = reinterpret_cast<double (*)(double)>(dlsym(handle, "last_real"));
    auto ticks = reinterpret_cast<double (*)()>(dlsym(handle, "ticks"));
    ASSERT_NE(last_real, nullptr);
    ASSERT_NE(ticks, nullptr);
    EXPECT_EQ(last_real(0), 41.5);
    EXPECT_EQ(ticks(), 2);  // initialisation and finalisation
    dlclose(handle);
    fs::remove_all(dir);
}

}  // namespace
