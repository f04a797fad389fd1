// Starts the game a manifest describes, headless, as the runner starts a
// data file given with -game: the file is written to the temporary folder
// and removed once read.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "main/install.h"
#include "manifest.h"
#include "runner/base/command_line.h"
#include "runner/loading/game_data.h"
#include "runner/loop/run_loop.h"
#include "runner/loop/run_reset.h"
#include "runner/loop/runner_main.h"

inline bool StartHeadlessGame(const std::string& manifest, const std::string& stem)
{
    const std::vector<uint8_t> bytes = BuildDataFile(manifest, ".");
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / (stem + std::to_string(getpid()) + ".win");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    GameData_Reset();
    Runner_ResetSettings();
    Runner_ParseCommandLine(("-game " + path.string()).c_str());
    Runner_Settings().headless = true;
    Run_ResetAll();
    Runner_InstallAll();
    Runner_InitSubsystems();
    const bool started = Runner_Startup();
    std::filesystem::remove(path);
    return started;
}

// Ends what StartHeadlessGame started, so the next test starts clean.
inline void EndHeadlessGame()
{
    Run_EndGame();
    Runner_Shutdown();
    Runner_FreeAll();
    Runner_ResetInstalled();
    Run_ResetAll();
}
