// The runner's settings from the command line and from "options.ini" beside
// the game: the token splitter, every option, and the runner's own ini keys.
// The console files and headless mode go to the consoles' settings and the
// sleep margin to the clock; everything else lives in RunnerSettings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr size_t kTokenBufferSize = 4096;  // a longer token is cut
constexpr size_t kMaxTokens = 100;         // later tokens still act but are not kept

struct RunnerSettings {
    std::vector<std::string> tokens;  // the tokens in order, at most kMaxTokens
    std::string exe_path;             // the running program
    std::string game_file;            // -game, or "data.win" found beside the program
    bool game_given = false;          // -game given, an empty name too
    std::string exit_game;            // -exit: the game to return to
    bool exit_given = false;
    std::string dir;                  // -dir (kept, not used)
    std::string player_launch_args;   // after the "zkplayer:" prefix
    std::string record_file;          // -record
    std::string playback_file;        // -playback
    std::string profile_dump_file;
    int profile_dump_frames = 0;

    bool debug_mode = false;
    uint32_t debug_flags = 0;  // 2 in debug mode; 0x10 audio debugging
    bool trace = false;        // every script call is logged
    bool vm_trace = false;
    bool ext = false;
    bool no_errors = false;    // -noerrors: no error dialog, kept over the option defaults
    bool code_execution_enabled = true;  // cleared by -oldexec
    bool no_audio = false;
    bool in_a_window = false;  // -inawindow: fullscreen settings cleared
    bool record = false, playback = false;
    bool steam = false;        // no external-library built-ins
    bool software = false, intel = false, vanilla_gfx = false;
    bool network_debug = false;
    bool headless = false;
    // The program moves the working folder's '@' files when it is the
    // folder of the game it starts (set by the runner's entry point).
    bool move_at_files = false;
    bool compress_textures = false;
    bool manual_vsync = false;  // -manualvsync, or AlternateSyncMethod in options.ini
    bool no_direct_input = false;
    int vertex_buffer_method = 0;  // 0 one shared, 1 several, 2 none

    // Which values the command line fixed, so "options.ini" leaves them.
    bool sleep_margin_given = false;
    bool vertex_buffer_given = false;
    bool manual_vsync_given = false;
    bool trace_given = false;  // -trace: the process's switch, carried into the next game

    // "options.ini"
    bool orient_landscape = false, orient_landscape_flipped = false;
    bool orient_portrait = false, orient_portrait_flipped = false;
    bool create_textures_on_demand = false;
    std::string usage_report_url;  // UsageReportURL: where the usage report goes; empty: nowhere
};
RunnerSettings& Runner_Settings();
// Everything back to its start value, the consoles' and the clock's
// command-line settings and the ini opener included.
void Runner_ResetSettings();

// Splits the next token of `line` from `position`: characters below '!'
// separate tokens except inside double quotes; quotes are not copied. The
// token is left in `token` (NUL-terminated, cut to fit) and appended to the
// settings' token table. Answers the position after the token.
size_t Runner_SplitCommandLine(const char* line, size_t position, char (&token)[kTokenBufferSize]);  // [for tests]

// Reads every option of a UTF-8 command line (the program name not
// included): tests set their options from one line; the programs read argv.
void Runner_ParseCommandLine(const char* line);  // [for tests]

// Reads every option of tokens already split (a restart's own options): no
// quoting, no length limit.
void Runner_ParseTokens(const std::vector<std::string>& tokens);

// Reads every option of a process's arguments (argv[1] on) as the tokens
// they are: each argument is one token, whatever it holds (quotes, spaces,
// nothing at all).
void Runner_ParseArguments(int argc, const char* const* argv);

// What the options reader needs of an ini file: a key's value text, names
// compared without regard to case; null when the key is absent.
struct OptionsIniSource {
    virtual ~OptionsIniSource() = default;
    virtual const char* FindKey(const char* section, const char* key) const = 0;
};

// Reads the runner's own keys: the Windows section, then DEFAULT.
void OptionsIni_ReadDefault(const OptionsIniSource& ini);
void OptionsIni_ReadWindows(const OptionsIniSource& ini);

// Opens "options.ini" (supplied by the data layer); null or a null answer
// means the file is not read.
using OptionsIniOpener = std::unique_ptr<OptionsIniSource> (*)(const char* path);
void OptionsIni_SetOpener(OptionsIniOpener opener);
OptionsIniOpener OptionsIni_GetOpener();  // [for tests]
OptionsIniOpener OptionsIni_Opener();

