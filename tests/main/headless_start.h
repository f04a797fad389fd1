// A data file started headless on the installed program, with a test's hook
// in front of the installed per-frame one.
#pragma once

#include <filesystem>
#include <string>

#include "main/install.h"
#include "runner/loop/command_line.h"
#include "runner/loop/run_state.h"
#include "runner/loop/runner_hooks.h"

using FrameHook = void (*)();

// Readies the runner for Runner_Main on the file at path with every part
// installed; answers the installed hook, which the test's hook calls on.
inline FrameHook StartHeadless(const std::filesystem::path& path, FrameHook hook)
{
    Runner_BeginProcess("runner");
    Runner_ParseCommandLine(("-game " + path.string()).c_str());
    Runner_Settings().headless = true;
    Run_ResetAll();
    Runner_InstallAll();
    const FrameHook installed = Runner_Hooks().before_frame;
    Runner_Hooks().before_frame = hook;
    return installed;
}
