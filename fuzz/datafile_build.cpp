// `datafile build` of a manifest, the files its "include" list merges in,
// and the files it names (code and source texts, images, sounds, shaders,
// the art folder's drawings), into a data file and its debug table; then
// `datafile header` of the same manifest. The input is the manifest, then
// any number of files, each after a line "%%NAME" (NAME relative to the
// manifest's folder, which is also the art folder). Every file built must
// pass `datafile check` and the runner's load: a file the tool writes and
// the runner refuses is a fault of one or the other. The refusals the
// build leaves to the check by design (it tells them, and writes the file)
// are allowed: those of what the file states as the manifest gave it (the
// manifest's own code and what it runs at the start, constant and extension
// function names, physics values: a concave polygon, a body placed past
// what Box2D holds), and an empty room order (a file of assets alone).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "asset_header.h"
#include "fuzz_support.h"
#include "input_files.h"
#include "main/game_check.h"
#include "manifest.h"
#include "runner/datafile/debug_info.h"

namespace {

constexpr char kMark[] = "\n%%";

// A name inside the folder: letters, digits, '_', '-', '.' and '/', no
// step up and no absolute path.
bool Inside(const std::string& name)
{
    if (name.empty() || name.size() > 64 || name[0] == '/' || name.find("..") != std::string::npos) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.' && c != '/') return false;
    return true;
}

void Write(const std::filesystem::path& path, const char* bytes, size_t size)
{
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream(path, std::ios::binary).write(bytes, std::streamsize(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    const std::filesystem::path folder = Fuzz_SaveArea() + "build";
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder, ec);

    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t end = input.find(kMark);
    Write(folder / "game.json", input.data(), std::min(end, input.size()));
    while (end != std::string::npos) {
        const size_t name_at = end + sizeof kMark - 1;
        const size_t line_end = input.find('\n', name_at);
        if (line_end == std::string::npos) break;
        const size_t body = line_end + 1;
        end = input.find(kMark, body);
        const std::string name = input.substr(name_at, line_end - name_at);
        if (Inside(name)) Write(folder / name, input.data() + body, std::min(end, input.size()) - body);
    }

    const std::string manifest = (folder / "game.json").string();
    std::vector<uint8_t> built, debug_info;
    try {
        built = BuildDataFileFromManifest(manifest, folder.string(), &debug_info);
    } catch (const std::exception&) {
        // A refused manifest: the tool prints the reason and ends with 1.
    }
    if (!built.empty()) {
        const std::string game = (folder / "built.win").string();
        Write(game, reinterpret_cast<const char*>(built.data()), built.size());
        if (!debug_info.empty())
            Write(DebugInfo_PathFor(game), reinterpret_cast<const char*>(debug_info.data()), debug_info.size());
        bool no_first_room = false;
        const GameCheck check = Runner_CheckGameFile(game);
        for (size_t i = 0; i < check.refusals.size(); ++i) {
            const RunnerRefusal& refusal = check.refusals[i];
            if (!refusal.places.empty() || std::count(check.stated.begin(), check.stated.end(), i) != 0) continue;
            if (refusal.text.find("the room order is empty") != std::string::npos) {
                no_first_room = true;
                continue;
            }
            std::fprintf(stderr, "datafile_build: the file built is refused by its check: %s\n", refusal.text.c_str());
            std::abort();
        }
        if (!Fuzz_RunGame(built.data(), built.size(), false) && !no_first_room) {
            std::fprintf(stderr, "datafile_build: the runner does not load the file built\n");
            std::abort();
        }
    }
    try {
        AssetHeaderFromManifest(manifest);
    } catch (const std::exception&) {
        // The same.
    }
    InputFiles_Reset();
    return 0;
}
