// The command line: token splitting, every option with its precedence, and
// the runner's own keys of "options.ini".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/system/console.h"
#include "fixtures.h"
#include "runner/loading/game_data.h"
#include "script/code/code.h"

namespace {

// Feeds option lines, argument lists and ini tables to the runner's parsers and checks the
// settings that come out. The results land in state that outlives a call: the objects behind
// Runner_Settings() and Console_Settings(), the sleep margin and CodeExecutionEnabled. The
// table-driven tests therefore reset before each row and read the results through references taken
// once. Where both sources are involved, the command line is parsed first and the ini is applied
// over it, and that order decides which one wins. The last test goes through a real game load,
// with a fake ini source put in by way of the opener.
struct CommandLineTest : RunnerTest {};

// Collects the tokens of a whole line by passing the position each call returns into the next one.
// The loop ends only at the terminating NUL, so every call has to move forward.
std::vector<std::string> Split(const char* line)
{
    std::vector<std::string> tokens;
    char token[kTokenBufferSize];
    for (size_t at = 0; line[at] != '\0';) {
        at = Runner_SplitCommandLine(line, at, token);
        // A call can yield an empty token, as for a line holding just a pair of quotes; such
        // tokens are dropped here.
        if (token[0] != '\0') tokens.emplace_back(token);
    }
    return tokens;
}

TEST_F(CommandLineTest, TokensSplitOnBlanksAndControlsExceptInQuotes)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(Split("-game \"C:\\My Games\\a.win\" -debug"), (V{"-game", "C:\\My Games\\a.win", "-debug"}));
    // The literal is broken after \x01 because a hex escape takes every hex digit that follows, so
    // "\x01d" would be the single character 0x1D.
    EXPECT_EQ(Split("  a\tb\r\nc\x01" "d  "), (V{"a", "b", "c", "d"}));
    // Quotes only suspend splitting and do not end a token: x, the quoted "y z" and w join into
    // one.
    EXPECT_EQ(Split("x\"y z\"w"), (V{"xy zw"}));
    // Bytes from 0x80 up are negative where char is signed, so a plain "below space" test for
    // controls would cut this UTF-8 path apart.
    EXPECT_EQ(Split("/home/\xC3\xA9t\xC3\xA9/jeu.win"), (V{"/home/\xC3\xA9t\xC3\xA9/jeu.win"}));
    EXPECT_EQ(Split("\"\""), V{});  // an empty quoted token is nothing
}

TEST_F(CommandLineTest, LongTokensAreCutAndTheTableHoldsAHundred)
{
    std::string line(5000, 'a');
    // One byte of the buffer goes to the terminating NUL, hence the size less one.
    EXPECT_EQ(Split(line.c_str()).at(0).size(), kTokenBufferSize - 1);

    std::string many;
    // Makes t0 to t149, so -noaudio is token 151. The table keeps the first hundred, which is why
    // its last entry is t99.
    for (int i = 0; i < 150; ++i) many += "t" + std::to_string(i) + " ";
    many += "-noaudio";
    Runner_ParseCommandLine(many.c_str());
    EXPECT_EQ(Runner_Settings().tokens.size(), kMaxTokens);
    EXPECT_EQ(Runner_Settings().tokens.back(), "t99");
    EXPECT_TRUE(Runner_Settings().no_audio);  // options past the table still act
}

TEST_F(CommandLineTest, EveryOptionHasItsEffect)
{
    struct Case {
        const char* line;
        std::function<bool()> holds;
    };
    // Both references are bound once and read after every reset, so a reset must rewrite these
    // objects in place and not replace them.
    const RunnerSettings& s = Runner_Settings();
    const ConsoleSettings& c = Console_Settings();
    // The less obvious rows: option names match by exact case, so -Debug and -GAME do nothing. An
    // option with an argument takes the next token whatever it looks like, so "-game -debug" names
    // a file. A zkplayer: address loses its leading slashes and just one trailing slash, so
    // "abc//" becomes "abc/".
    const Case cases[] = {
        {"-debug", [&] { return s.debug_mode && s.debug_flags == 2; }},
        {"-trace", [&] { return s.trace; }},
        {"-vmtrace", [&] { return s.vm_trace; }},
        {"-ext", [&] { return s.ext; }},
        {"-noerrors", [&] { return s.no_errors; }},
        {"-oldexec", [&] { return !s.code_execution_enabled; }},
        {"-noaudio", [&] { return s.no_audio; }},
        {"-inawindow", [&] { return s.in_a_window; }},
        {"-game x.win", [&] { return s.game_file == "x.win"; }},
        {"-exit back.win", [&] { return s.exit_game == "back.win"; }},
        {"-dir folder", [&] { return s.dir == "folder"; }},
        {"-record in.rec", [&] { return s.record && s.record_file == "in.rec"; }},
        {"-playback in.rec", [&] { return s.playback && s.playback_file == "in.rec"; }},
        {"-steam", [&] { return s.steam; }},
        {"-software", [&] { return s.software; }},
        {"-intel", [&] { return s.intel; }},
        {"-vanillaGFX", [&] { return s.vanilla_gfx; }},
        {"-audiodebug", [&] { return s.debug_flags == 0x10; }},
        {"-networkdebug", [&] { return s.network_debug; }},
        {"-output log.txt", [&] { return c.output_on && c.output_file == "log.txt"; }},
        {"-debugoutput dbg.txt", [&] { return c.debug_output_on && c.debug_output_file == "dbg.txt"; }},
        {"-headless", [&] { return s.headless && c.headless; }},
        {"-profiledump prof.txt 60", [&] { return s.profile_dump_file == "prof.txt" && s.profile_dump_frames == 60; }},
        {"-sleepmargin 5", [&] { return Timing_GetSleepMargin() == 5 && s.sleep_margin_given; }},
        {"-multivb", [&] { return s.vertex_buffer_method == 1; }},
        {"-novb", [&] { return s.vertex_buffer_method == 2; }},
        {"-compresstextures", [&] { return s.compress_textures; }},
        {"-manualvsync", [&] { return s.manual_vsync; }},
        {"-nodirectinput", [&] { return s.no_direct_input; }},
        {"zkplayer://run/this/", [&] { return s.player_launch_args == "run/this"; }},
        {"zkplayer:abc//", [&] { return s.player_launch_args == "abc/"; }},
        {"-Debug -GAME x unknown", [&] { return !s.debug_mode && s.game_file.empty(); }},
        {"-game", [&] { return s.game_file.empty(); }},  // no argument: nothing
        {"-game -debug", [&] { return s.game_file == "-debug" && !s.debug_mode; }},
    };
    for (const Case& k : cases) {
        // Needed because parsing alone does not clear everything; trace, for one, survives into
        // the next parse.
        ResetRunnerState();
        Runner_ParseCommandLine(k.line);
        EXPECT_TRUE(k.holds()) << k.line;
    }
}

TEST_F(CommandLineTest, DebugIsIgnoredOnceAGameFileIsKnown)
{
    // Options act from left to right, so -debug is dropped here, where the game file is already
    // set, but holds in the reversed line below.
    Runner_ParseCommandLine("-game a.win -debug");
    EXPECT_FALSE(Runner_Settings().debug_mode);

    ResetRunnerState();
    Runner_ParseCommandLine("-debug -game a.win");
    EXPECT_TRUE(Runner_Settings().debug_mode);

    ResetRunnerState();
    // Set directly, without any -game option. The check looks at the setting itself, so a parse
    // must not clear game_file before it handles its options.
    Runner_Settings().game_file = "/games/data.win";  // found beside the program
    Runner_ParseCommandLine("-debug");
    EXPECT_FALSE(Runner_Settings().debug_mode);
}

TEST_F(CommandLineTest, EachParseStartsSomeFlagsAfresh)
{
    Runner_ParseCommandLine("-debug -ext -record r -playback p -noaudio -inawindow -audiodebug -oldexec -trace");
    // Even an empty line starts the flags afresh, so the clearing cannot depend on meeting an
    // option.
    Runner_ParseCommandLine("");
    const RunnerSettings& s = Runner_Settings();
    EXPECT_FALSE(s.debug_mode || s.ext || s.record || s.playback || s.no_audio || s.in_a_window);
    EXPECT_EQ(s.debug_flags, 0u);
    EXPECT_TRUE(s.code_execution_enabled);
    EXPECT_TRUE(s.trace);  // not among them
}

TEST_F(CommandLineTest, OldExecSwitchesCodeExecutionOff)
{
    Runner_ParseCommandLine("-oldexec");
    EXPECT_FALSE(CodeExecutionEnabled);
    // No option switches execution back on; the new parse does so by starting from the default.
    Runner_ParseCommandLine("-game a.win");
    EXPECT_TRUE(CodeExecutionEnabled);
}

// The program's arguments are a list: each is one token as it is, so a
// quote, a space or an empty argument reaches its option unchanged.
TEST_F(CommandLineTest, EachArgumentIsOneTokenAsItIs)
{
    RunnerSettings& s = Runner_Settings();
    // The expected token count leaves out argv[0] but includes empty arguments: the third row has
    // five entries and four tokens. Split, by contrast, drops empty tokens.
    struct Case {
        std::vector<const char*> argv;
        std::string game, output;
        size_t tokens;
    } cases[] = {
        {{"runner", "-game", "q\"x.win"}, "q\"x.win", "", 2},
        {{"runner", "-game", "\"a", "-output", "b\" c"}, "\"a", "b\" c", 4},
        {{"runner", "-game", "", "-output", "x"}, "", "x", 4},
        {{"runner", "-game", "/my games/a b.win", "plain"}, "/my games/a b.win", "", 3},
    };
    for (const Case& c : cases) {
        // Row three leaves "x" as the output file and row four expects none, so the console's
        // settings must not carry over either.
        Runner_ResetSettings();
        // The vector has no null pointer after its last argument, so the count is the only bound
        // the parser may rely on.
        Runner_ParseArguments(int(c.argv.size()), c.argv.data());
        EXPECT_EQ(s.game_file, c.game) << c.argv[2];
        EXPECT_EQ(Console_Settings().output_file, c.output) << c.argv[2];
        EXPECT_EQ(s.tokens.size(), c.tokens) << c.argv[2];
    }
    Runner_ResetSettings();
}

// An ini as a table of (section, key) -> value, names without regard to case.
struct FakeIni : OptionsIniSource {
    std::map<std::pair<std::string, std::string>, std::string> values;
    static std::string Lower(std::string t)
    {
        // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned
        // char first.
        for (char& ch : t) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        return t;
    }
    // Names are lowered on the way in and again in FindKey, so both sides compare alike. If an
    // entry is repeated, the last one stays.
    FakeIni(std::initializer_list<std::tuple<const char*, const char*, const char*>> entries)
    {
        for (auto [section, key, value] : entries) values[{Lower(section), Lower(key)}] = value;
    }
    // Returns null for a missing key, which keeps it apart from a key with an empty value. The
    // pointer leads into the map's own string, so it is good only while this object lives and the
    // entry is unchanged.
    const char* FindKey(const char* section, const char* key) const override
    {
        auto found = values.find({Lower(section), Lower(key)});
        return found == values.end() ? nullptr : found->second.c_str();
    }
};

TEST_F(CommandLineTest, OptionsIniKeys)
{
    struct Case {
        const char* line;
        FakeIni ini;
        std::function<bool()> holds;
        const char* name;
    };
    const RunnerSettings& s = Runner_Settings();
    // Precedence differs by key. Debug=0 and Trace=0 override the command line, while -multivb,
    // -novb and -sleepmargin hold against the ini. Any non-zero number switches a flag on, as "2"
    // and "3" show. A SleepMargin of -3 gives 0, whereas an absent one leaves the default of 10.
    Case cases[] = {
        {"", {{"default", "orientlandscape", "True"}, {"DEFAULT", "OrientPortrait", "false"},
              {"DEFAULT", "OrientPortraitFlipped", "2"}, {"DEFAULT", "OrientLandscapeFlipped", "0"}},
         [&] { return s.orient_landscape && !s.orient_portrait && s.orient_portrait_flipped && !s.orient_landscape_flipped; },
         "orientation"},
        {"", {{"DEFAULT", "Debug", "1"}}, [&] { return s.debug_mode && s.debug_flags == 2; }, "Debug on"},
        {"-debug", {{"DEFAULT", "Debug", "0"}}, [&] { return !s.debug_mode; }, "Debug=0 after -debug"},
        {"-trace", {{"DEFAULT", "Trace", "0"}}, [&] { return !s.trace; }, "Trace=0 after -trace"},
        {"-trace", {{"DEFAULT", "Trace", "1"}}, [&] { return s.trace; }, "Trace=1 after -trace"},
        {"", {{"DEFAULT", "Trace", "0"}}, [&] { return !s.trace; }, "Trace=0 alone"},
        {"", {{"DEFAULT", "Trace", "3"}}, [&] { return s.trace; }, "Trace on"},
        {"", {{"Windows", "CreateTexturesOnDemand", "1"}}, [&] { return s.create_textures_on_demand; }, "textures"},
        {"", {{"Windows", "VertexBufferMethod", "2"}}, [&] { return s.vertex_buffer_method == 2; }, "vb 2"},
        {"", {{"Windows", "VertexBufferMethod", "7"}}, [&] { return s.vertex_buffer_method == 0; }, "vb 7 ignored"},
        {"-multivb", {{"Windows", "VertexBufferMethod", "2"}}, [&] { return s.vertex_buffer_method == 1; }, "-multivb wins"},
        {"-novb", {{"Windows", "VertexBufferMethod", "0"}}, [&] { return s.vertex_buffer_method == 2; }, "-novb wins"},
        {"", {{"Windows", "AlternateSyncMethod", "1"}}, [&] { return s.manual_vsync; }, "alternate sync"},
        {"", {{"DEFAULT", "UsageReportURL", "https://example.org:8443"}},
         [&] { return s.usage_report_url == "https://example.org:8443"; }, "usage report endpoint"},
        {"", {{"Windows", "UsageReportURL", "https://example.org"}}, [&] { return s.usage_report_url.empty(); },
         "usage report endpoint only in DEFAULT"},
        {"", {}, [&] { return s.usage_report_url.empty(); }, "no usage report endpoint by default"},
        {"", {{"Windows", "SleepMargin", "2"}}, [] { return Timing_GetSleepMargin() == 2; }, "margin 2"},
        {"", {{"Windows", "SleepMargin", "-3"}}, [] { return Timing_GetSleepMargin() == 0; }, "margin below 1"},
        {"-sleepmargin 5", {{"Windows", "SleepMargin", "2"}}, [] { return Timing_GetSleepMargin() == 5; }, "-sleepmargin wins"},
        {"", {{"Other", "SleepMargin", "2"}, {"DEFAULT", "Unknown", "1"}}, [] { return Timing_GetSleepMargin() == 10; },
         "other sections and keys ignored"},
    };
    for (Case& c : cases) {
        ResetRunnerState();
        Runner_ParseCommandLine(c.line);
        // Has to follow the parse: parsing clears debug_mode, so a Debug=1 read earlier would be
        // lost.
        OptionsIni_ReadDefault(c.ini);
        EXPECT_TRUE(c.holds()) << c.name;
    }
}

std::string g_opened;
// Records the path and answers with a fixed table without opening the file. The margin of 4 seen
// later therefore comes from here, not from the text on disk.
std::unique_ptr<OptionsIniSource> OpenFake(const char* path)
{
    g_opened = path;
    return std::make_unique<FakeIni>(FakeIni{{"Windows", "SleepMargin", "4"}});
}

TEST_F(CommandLineTest, OptionsIniBesideTheGameIsRead)
{
    namespace fs = std::filesystem;
    fs::path folder = fs::path(testing::TempDir()) / "options_ini_beside";
    fs::create_directories(folder);
    std::vector<uint8_t> bytes = BuildFile();
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // load reads them.
    std::ofstream(folder / "game.win", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    OptionsIni_SetOpener(OpenFake);
    g_opened.clear();

    Runner_Settings().game_file = (folder / "game.win").string();
    ASSERT_TRUE(RunnerLoadGame()) << ErrorText();
    // The opener is called only when the file exists; an empty g_opened proves it was not tried.
    EXPECT_TRUE(g_opened.empty());  // no options.ini there yet
    EXPECT_EQ(Timing_GetSleepMargin(), 10);

    // The input layer reads its own sections from the same file.
    static std::string handed_on;
    handed_on.clear();
    GameData_Hooks().read_options = [](const OptionsIniSource& ini) {
        const char* margin = ini.FindKey("Windows", "SleepMargin");
        // "(none)" tells a hook that ran and found no key from one that never ran, which leaves
        // the string empty.
        handed_on = margin != nullptr ? margin : "(none)";
    };
    std::ofstream(folder / "options.ini") << "[Windows]\nSleepMargin=4\n";
    ASSERT_TRUE(RunnerLoadGame()) << ErrorText();
    EXPECT_EQ(g_opened, (folder / "options.ini").string());
    EXPECT_EQ(Timing_GetSleepMargin(), 4);
    EXPECT_EQ(handed_on, "4");
    // The hook and the opener are global, so both are taken out again or later loads would still
    // call them.
    GameData_Hooks().read_options = nullptr;
    OptionsIni_SetOpener(nullptr);
    fs::remove_all(folder);
}

}  // namespace
