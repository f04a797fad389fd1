// A sound file a game adds (sound_add) at the bound on a file's size, in a
// child of its own under an address space of 4 GiB: the sound keeps the
// file's bytes once, as they were read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "../support/read_bounds.h"
#include "audio/audio_data_services.h"
#include "audio/legacy_sound.h"
#include "data/save_area.h"

namespace {

TEST(AudioReadBounds, ASoundFileIsHeldOnce)
{
    const std::filesystem::path root =
        std::filesystem::path(testing::TempDir()) / ("audio_bounds_" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "game");
    setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    LoadSave_SetGame((root / "game" / "data.win").c_str(), "bounds");
    Audio_InstallDataServices();
    const read_bounds::Row row {"sound_add", read_bounds::kFileBound, true, [] {
                                    const CSoundLegacy* sound = Sound_Get(Sound_Add("bound.dat", 0, false));
                                    return read_bounds::Answered(sound != nullptr && sound->has_stream);
                                }};
    read_bounds::Check(row, (root / "game" / "bound.dat").string());
    LoadSave_Reset();
    std::filesystem::remove_all(root);
}

}  // namespace
