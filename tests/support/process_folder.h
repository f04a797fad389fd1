// A folder of the test process's own under the temporary directory, removed
// when the process ends: ctest runs test programs side by side, and folders
// left behind pile up on a machine that runs the tests often.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace test_support {

inline std::filesystem::path ProcessFolder(const std::string& prefix)
{
    struct Folders {
        std::mutex lock;
        std::vector<std::filesystem::path> made;
        pid_t owner = getpid();
        ~Folders()
        {
            // A forked child that exits normally leaves its parent's folders.
            if (getpid() != owner) return;
            std::error_code error;
            for (const std::filesystem::path& dir : made) std::filesystem::remove_all(dir, error);
        }
    };
    static Folders folders;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / (prefix + "_" + std::to_string(getpid()));
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    const std::lock_guard<std::mutex> hold(folders.lock);
    bool known = false;
    for (const std::filesystem::path& made : folders.made) known = known || made == dir;
    if (!known) folders.made.push_back(dir);
    return dir;
}

}  // namespace test_support
