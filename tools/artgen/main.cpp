// artgen <manifest.json> -o <art dir> --fonts <font dir> [--sheets <dir>] [--threads n]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "generate.h"

namespace {

// Reads the command line into ArtgenOptions, hands it to Artgen_Run and prints either the error or
// a one-line summary. The exit code is 0 on success, 1 when the run fails and 2 for a bad command
// line.
int Usage()
{
    std::fprintf(stderr, "usage: artgen <manifest.json> -o <art dir> --fonts <font dir> [--sheets <dir>] [--threads n]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    ArtgenOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A flag given last without a value matches none of the branches below and ends in Usage,
        // as does a second manifest path.
        const bool has_value = i + 1 < argc;
        if (a == "-o" && has_value) options.out_dir = argv[++i];
        else if (a == "--fonts" && has_value) options.font_dir = argv[++i];
        else if (a == "--sheets" && has_value) options.sheets_dir = argv[++i];
        else if (a == "--threads" && has_value) options.threads = std::atoi(argv[++i]);
        else if (!a.empty() && a[0] != '-' && options.manifest.empty()) options.manifest = a;
        else return Usage();
    }
    if (options.manifest.empty() || options.out_dir.empty()) return Usage();
    ArtgenStats stats;
    std::string error;
    if (!Artgen_Run(options, stats, error)) {
        std::fprintf(stderr, "artgen: %s\n", error.c_str());
        return 1;
    }
    std::printf("artgen: %d sprites, %d backgrounds, %d sounds, %d fonts, %d sheets; %d files written, %d unchanged",
                stats.sprites, stats.backgrounds, stats.sounds, stats.fonts, stats.sheets, stats.written, stats.unchanged);
    if (stats.fallbacks) std::printf(", %d drawn as plain stand-ins", stats.fallbacks);
    std::printf("\n");
    return 0;
}
