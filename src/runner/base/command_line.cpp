// Options are a table of {name, argument count, action}; one loop walks the
// tokens. Characters are compared as unsigned bytes so UTF-8 paths are never
// split.
#include "runner/base/command_line.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/text/text_utils.h"
#include "core/system/console.h"
#include "core/system/timing.h"
#include "lang/objects/script_object.h"
#include "script/code/code.h"

namespace {

// The one settings object of the process. The parsers, the ini readers and Runner_Settings all
// work on it directly, so a change through the returned reference is seen by the next reader at
// once.
RunnerSettings g_runner_settings;
OptionsIniOpener g_ini_opener = nullptr;

// Space (32), tab (9) and line breaks all lie below '!' (33). Without the cast a byte such as 0xC3
// would be -61 where char is signed and would end a token; as unsigned it is 195. NUL counts as a
// separator too, so loops test for the end of the line first.
bool IsSeparator(char c) { return static_cast<unsigned char>(c) < '!'; }

using OptionAction = void (*)(RunnerSettings& s, const char* const* args);

// The action gets pointers into the caller's tokens, so it has to copy what it wants to keep.
// argument_count may be at most 2, the size of the array ApplyTokens fills.
struct CommandLineOption {
    const char* name;
    int argument_count;
    OptionAction action;
};

// An output file named empty is said at once and the option not taken: the
// file would be tried only at its first line, or never.
bool Named(const char* option, const char* name)
{
    // On a false answer the option returns before it changes a setting, so a file named earlier
    // stays in force. Its arguments are still skipped by ApplyTokens.
    if (name[0] != '\0') return true;
    std::fprintf(stderr, "%s names no file: the name is empty\n", option);
    return false;
}

void SetDebugMode(RunnerSettings& s)
{
    s.debug_mode = true;
    // Assigned, not merged, so the order of options counts: -debug and then -audiodebug gives
    // 0x12, the reverse order gives 2.
    s.debug_flags = 2;
}

// Names are compared whole and with case, so "-Debug" matches no row. The lambdas capture nothing,
// which is what lets them be stored as plain function pointers.
const CommandLineOption kOptions[] = {
    {"-debug", 0, [](RunnerSettings& s, const char* const*) {
         // A known game file (data.win found, or -game earlier) keeps debugging off.
         if (s.game_file.empty()) SetDebugMode(s);
     }},
    {"-trace", 0, [](RunnerSettings& s, const char* const*) { s.trace = s.trace_given = true; }},
    {"-vmtrace", 0,
     [](RunnerSettings& s, const char* const*) {
         s.vm_trace = true;
         ScriptObjects_SetCreationTrace(true);
     }},
    {"-ext", 0, [](RunnerSettings& s, const char* const*) { s.ext = true; }},
    {"-noerrors", 0, [](RunnerSettings& s, const char* const*) { s.no_errors = true; }},
    {"-oldexec", 0, [](RunnerSettings& s, const char* const*) { s.code_execution_enabled = false; }},
    {"-noaudio", 0, [](RunnerSettings& s, const char* const*) { s.no_audio = true; }},
    {"-inawindow", 0, [](RunnerSettings& s, const char* const*) { s.in_a_window = true; }},
    {"-game", 1, [](RunnerSettings& s, const char* const* a) {
         // The order against -debug matters. With no file known before, "-debug -game a.win" turns
         // debugging on, because the name is still empty when -debug runs; "-game a.win -debug"
         // leaves it off.
         s.game_file = a[0];
         s.game_given = true;
     }},
    {"-exit", 1, [](RunnerSettings& s, const char* const* a) {
         s.exit_game = a[0];
         s.exit_given = true;
     }},
    {"-dir", 1, [](RunnerSettings& s, const char* const* a) { s.dir = a[0]; }},
    // Each keeps its own name: a later -record never changes the file played back.
    {"-record", 1, [](RunnerSettings& s, const char* const* a) { s.record = true; s.record_file = a[0]; }},
    {"-playback", 1, [](RunnerSettings& s, const char* const* a) { s.playback = true; s.playback_file = a[0]; }},
    {"-steam", 0, [](RunnerSettings& s, const char* const*) { s.steam = true; }},
    {"-software", 0, [](RunnerSettings& s, const char* const*) { s.software = true; }},
    {"-intel", 0, [](RunnerSettings& s, const char* const*) { s.intel = true; }},
    {"-vanillaGFX", 0, [](RunnerSettings& s, const char* const*) { s.vanilla_gfx = true; }},
    {"-audiodebug", 0, [](RunnerSettings& s, const char* const*) { s.debug_flags |= 0x10; }},
    {"-networkdebug", 0, [](RunnerSettings& s, const char* const*) { s.network_debug = true; }},
    {"-output", 1, [](RunnerSettings&, const char* const* a) {
         if (!Named("-output", a[0])) return;
         Console_Settings().output_file = a[0];
         Console_Settings().output_on = true;
     }},
    {"-debugoutput", 1, [](RunnerSettings&, const char* const* a) {
         if (!Named("-debugoutput", a[0])) return;
         Console_Settings().debug_output_file = a[0];
         Console_Settings().debug_output_on = true;
     }},
    {"-headless", 0, [](RunnerSettings& s, const char* const*) {
         // The runner and the consoles hold separate copies of this switch, so both are set here
         // and both are cleared by Runner_ResetSettings.
         s.headless = true;
         Console_Settings().headless = true;
     }},
    {"-profiledump", 2, [](RunnerSettings& s, const char* const* a) {
         if (!Named("-profiledump", a[0])) return;
         s.profile_dump_file = a[0];
         s.profile_dump_frames = ParseIntLikeAtoi(a[1]);
     }},
    {"-sleepmargin", 1, [](RunnerSettings& s, const char* const* a) {
         Timing_SetSleepMargin(ParseIntLikeAtoi(a[0]));
         // Keeps OptionsIni_ReadWindows from replacing the margin just handed to the clock.
         s.sleep_margin_given = true;
     }},
    {"-multivb", 0, [](RunnerSettings& s, const char* const*) {
         s.vertex_buffer_method = 1;
         s.vertex_buffer_given = true;
     }},
    {"-novb", 0, [](RunnerSettings& s, const char* const*) {
         s.vertex_buffer_method = 2;
         s.vertex_buffer_given = true;
     }},
    {"-compresstextures", 0, [](RunnerSettings& s, const char* const*) { s.compress_textures = true; }},
    {"-manualvsync", 0, [](RunnerSettings& s, const char* const*) {
         s.manual_vsync = true;
         s.manual_vsync_given = true;
     }},
    {"-nodirectinput", 0, [](RunnerSettings& s, const char* const*) { s.no_direct_input = true; }},
};

void StorePlayerLaunchArgs(RunnerSettings& s, const char* token)
{
    const char* rest = token + std::strlen("zkplayer:");
    if (std::strncmp(token, "zkplayer://", 11) == 0) rest = token + 11;
    std::string args = rest;
    if (!args.empty() && args.back() == '/') args.pop_back();
    s.player_launch_args = args;
}

bool TextMeansTrue(const char* text)
{
    // The two words are tried first, in either case; other text counts by its number, so "2" is
    // true and "0" is false.
    if (strcasecmp(text, "true") == 0) return true;
    if (strcasecmp(text, "false") == 0) return false;
    return ParseIntLikeAtoi(text) != 0;
}

}  // namespace

RunnerSettings& Runner_Settings() { return g_runner_settings; }

void Runner_ResetSettings()
{
    // A fresh object resets the fields of RunnerSettings in one go. The console's and the clock's
    // values are stored elsewhere and survive that assignment, so they are put back one by one
    // below.
    g_runner_settings = RunnerSettings();
    g_ini_opener = nullptr;
    ConsoleSettings& console = Console_Settings();
    console.output_file.clear();
    console.output_on = false;
    console.debug_output_file.clear();
    console.debug_output_on = false;
    console.headless = false;
    Timing_SetSleepMargin(10);
}

// For the line -game "my game.win" -ext, a call at 0 gives -game and answers 5; a call at 5 gives
// my game.win without its quotes and answers 19, the space before -ext.
size_t Runner_SplitCommandLine(const char* line, size_t position, char (&token)[kTokenBufferSize])
{
    while (line[position] != '\0' && IsSeparator(line[position])) ++position;
    size_t length = 0;
    bool quoted = false;
    for (; line[position] != '\0'; ++position) {
        char c = line[position];
        if (c == '"') {
            // A quote may open or close inside a token: a"b c"d gives ab cd. One left open runs to
            // the end of the line.
            quoted = !quoted;
            continue;
        }
        if (!quoted && IsSeparator(c)) break;
        // One byte is kept for the NUL. The position still moves on when the buffer is full, so
        // the rest of an overlong token is dropped and not read as the next one.
        if (length + 1 < kTokenBufferSize) token[length++] = c;
    }
    token[length] = '\0';
    // Blanks at the end of the line, or an empty pair of quotes, leave an empty token that is not
    // recorded.
    if (length > 0 && g_runner_settings.tokens.size() < kMaxTokens) g_runner_settings.tokens.emplace_back(token);
    return position;
}

namespace {

// Options a command line sets only when it names them.
void ClearParsedOptions(RunnerSettings& s)
{
    // Fields not named here carry over from an earlier parse, among them game_file, trace and
    // trace_given.
    s.debug_mode = false;
    s.ext = false;
    s.record = s.playback = false;
    s.game_given = s.exit_given = false;
    s.no_audio = false;
    s.in_a_window = false;
    s.debug_flags = 0;
    s.code_execution_enabled = true;
    // Set here as well as in ApplyTokens, because a null command line returns before ApplyTokens
    // is reached.
    CodeExecutionEnabled = true;
}

void ApplyTokens(RunnerSettings& s, const std::vector<std::string>& tokens)
{
    for (size_t i = 0; i < tokens.size(); ++i) {
        const char* text = tokens[i].c_str();
        // Tested before the table because this is a prefix with text behind it, while table names
        // must match whole.
        if (std::strncmp(text, "zkplayer:", 9) == 0) {
            StorePlayerLaunchArgs(s, text);
            continue;
        }
        for (const CommandLineOption& option : kOptions) {
            if (std::strcmp(text, option.name) != 0) continue;
            // An option whose arguments are missing at the end does nothing.
            if (i + option.argument_count >= tokens.size()) break;
            // Two slots are enough for -profiledump, the row with the most arguments. A row with
            // more needs a larger array.
            const char* args[2] = {};
            for (int k = 0; k < option.argument_count; ++k) args[k] = tokens[i + 1 + k].c_str();
            option.action(s, args);
            // Steps over the arguments so they are not read as options: in "-game -ext" the text
            // "-ext" is the game's name and ext stays off.
            i += option.argument_count;
            break;
        }
    }
    CodeExecutionEnabled = s.code_execution_enabled;
}

}  // namespace

void Runner_ParseCommandLine(const char* line)
{
    RunnerSettings& s = g_runner_settings;
    ClearParsedOptions(s);
    // The splitter appends to this list, so it is emptied before the first call.
    s.tokens.clear();
    if (line == nullptr) return;

    // The tokens first, so an option can take the ones after it.
    std::vector<std::string> tokens;
    char token[kTokenBufferSize];
    size_t position = 0;
    // The loop ends because a call that starts before the NUL moves forward by at least one
    // character, a blank or part of a token.
    while (line[position] != '\0') {
        position = Runner_SplitCommandLine(line, position, token);
        // This local list has no limit, so options after the first 100 tokens still act though
        // s.tokens has stopped growing.
        if (token[0] != '\0') tokens.emplace_back(token);
    }
    ApplyTokens(s, tokens);
}

void Runner_ParseTokens(const std::vector<std::string>& tokens)
{
    RunnerSettings& s = g_runner_settings;
    ClearParsedOptions(s);
    // Of 130 tokens the first 100 are kept for later readers, while ApplyTokens below gets all
    // 130.
    s.tokens.assign(tokens.begin(), tokens.begin() + std::ptrdiff_t(std::min(tokens.size(), kMaxTokens)));
    ApplyTokens(s, tokens);
}

void Runner_ParseArguments(int argc, const char* const* argv)
{
    std::vector<std::string> tokens;
    // Starts at 1 to leave out the program's name. An empty argument stays a token here, so
    // -output followed by "" reaches the check for an empty name.
    for (int i = 1; i < argc; ++i) tokens.emplace_back(argv[i]);
    Runner_ParseTokens(tokens);
}

void OptionsIni_ReadWindows(const OptionsIniSource& ini)
{
    // The command line has to be parsed before this runs, since the "given" flags it sets decide
    // which keys are passed over here.
    RunnerSettings& s = g_runner_settings;
    if (const char* v = ini.FindKey("Windows", "CreateTexturesOnDemand")) s.create_textures_on_demand = ParseIntLikeAtoi(v) != 0;
    if (const char* v = ini.FindKey("Windows", "VertexBufferMethod"); v && !s.vertex_buffer_given) {
        int method = ParseIntLikeAtoi(v);
        // A number outside 0 to 2, such as 5, leaves the method as it was.
        if (method >= 0 && method <= 2) s.vertex_buffer_method = method;
    }
    if (const char* v = ini.FindKey("Windows", "AlternateSyncMethod"); v && !s.manual_vsync_given) {
        // The key can switch the setting on; a 0 leaves it as it stands.
        if (ParseIntLikeAtoi(v) != 0) s.manual_vsync = true;
    }
    if (const char* v = ini.FindKey("Windows", "SleepMargin"); v && !s.sleep_margin_given) {
        int margin = ParseIntLikeAtoi(v);
        // Zero and negative margins become 0; 1 and above pass unchanged.
        Timing_SetSleepMargin(margin < 1 ? 0 : margin);
    }
}

void OptionsIni_ReadDefault(const OptionsIniSource& ini)
{
    OptionsIni_ReadWindows(ini);
    RunnerSettings& s = g_runner_settings;
    struct OrientKey {
        const char* key;
        // A pointer to member lets one loop fill four different flags. A key that is absent leaves
        // its flag alone.
        bool RunnerSettings::*flag;
    };
    static const OrientKey kOrientKeys[] = {
        {"OrientLandscape", &RunnerSettings::orient_landscape},
        {"OrientLandscapeFlipped", &RunnerSettings::orient_landscape_flipped},
        {"OrientPortrait", &RunnerSettings::orient_portrait},
        {"OrientPortraitFlipped", &RunnerSettings::orient_portrait_flipped},
    };
    for (const OrientKey& k : kOrientKeys)
        if (const char* v = ini.FindKey("DEFAULT", k.key)) s.*k.flag = TextMeansTrue(v);
    if (const char* v = ini.FindKey("DEFAULT", "Debug")) {
        int debug = ParseIntLikeAtoi(v);
        // No "given" flag guards this key, so Debug=0 ends a -debug from the command line as well.
        // The flags change only for a non-zero value.
        s.debug_mode = debug != 0;
        if (debug != 0) s.debug_flags = 2;
    }
    // Read after the command line: Trace=0 switches off a -trace too.
    if (const char* v = ini.FindKey("DEFAULT", "Trace")) s.trace = ParseIntLikeAtoi(v) != 0;
    if (const char* v = ini.FindKey("DEFAULT", "UsageReportURL")) s.usage_report_url = v;
}

// The pointer is null until this is called and again after Runner_ResetSettings, so an opener has
// to be installed after a reset.
void OptionsIni_SetOpener(OptionsIniOpener opener) { g_ini_opener = opener; }
OptionsIniOpener OptionsIni_GetOpener() { return g_ini_opener; }
OptionsIniOpener OptionsIni_Opener() { return g_ini_opener; }
