// Files named on the command line (-playback, -record, -output,
// -debugoutput, -profiledump) that cannot be opened, that are a FIFO, or
// whose name is empty: the runner says so on standard error and never waits
// on the pipe; a -playback file that is not there ends the start with the
// status of a game that does not start.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/errors/error.h"
#include "manifest.h"
#include "program_process.h"
#include "../support/manifest_text.h"

namespace {

namespace fs = std::filesystem;

// A game that writes a line at every step and ends itself at its third;
// its create event runs `first` too.
std::string ThreeStepGame(const std::string& first = "")
{
    const std::string create = "push.d 0\nconv.d.v\npop.v.v self.n\n" + first;
    const std::string step = "push.s \"a step\"\nconv.s.v\ncall.i show_debug_message 1\npopz.v\n"
                             "push.v self.n\npush.d 1\nadd.d.v\npop.v.v self.n\npush.v self.n\npush.d 3\n"
                             "set.eq.d.v\nbf done\ncall.i game_end 0\npopz.v\ndone:\n";
    return "{\"header\": {\"name\": \"named_files\", \"window\": {\"width\": 64, \"height\": 64}, \"room_order\": [0]}, "
           "\"code\": [{\"name\": \"obj_create\", \"text\": \"" + ManifestText(create) + "\"}, {\"name\": \"obj_step\", \"text\": \"" +
           ManifestText(step) + "\"}], \"objects\": [{\"name\": \"obj\", \"events\": [{\"type\": \"create\", \"code\": "
           "\"obj_create\"}, {\"type\": \"step\", \"code\": \"obj_step\"}]}], \"rooms\": [{\"name\": \"room_only\", "
           "\"instances\": [{\"object\": \"obj\", \"x\": 8, \"y\": 8}]}]}";
}

TEST(CommandLineFiles, AFileThatCannotBeOpenedIsALineAndAFifoNeverHangs)
{
    const fs::path dir = fs::temp_directory_path() / ("named_files_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::vector<uint8_t> bytes = BuildDataFile(ThreeStepGame(), dir.string(), "", nullptr);
    const fs::path game = dir / "game.win";
    std::ofstream(game, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::string fifo = (dir / "pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = (dir / "no_folder" / "file").string();
    const struct {
        const char* option;
        std::string file;
        int status;
        const char* line;  // on standard error
        std::vector<std::string> after;  // further options
    } cases[] = {
        {"-playback", missing, ERROR_STATUS_RUNTIME, "Cannot open the -playback file"},
        {"-playback", fifo, ERROR_STATUS_RUNTIME, "Cannot open the -playback file"},
        {"-record", missing, 0, "Cannot open the -record file"},
        {"-record", fifo, 0, "Cannot open the -record file"},
        {"-output", missing, 0, "Cannot open the output file"},
        {"-output", fifo, 0, "Cannot open the output file"},
        {"-debugoutput", fifo, 0, "Cannot open the output file"},
        {"-profiledump", fifo, 0, "Cannot write the -profiledump file"},
        {"-profiledump", (dir / "no_folder" / "dump").string(), 0, "Cannot write the -profiledump file"},
        // An empty name names no file: said, and the option keeps its rule.
        {"-playback", "", ERROR_STATUS_NOT_STARTED, "-playback names no file: the name is empty"},
        {"-playback", missing, ERROR_STATUS_NOT_STARTED, "Cannot open the -playback file", {"-record", ""}},
        {"-record", "", 0, "-record names no file: the name is empty"},
        {"-output", "", 0, "-output names no file: the name is empty"},
        {"-debugoutput", "", 0, "-debugoutput names no file: the name is empty"},
        {"-profiledump", "", 0, "-profiledump names no file: the name is empty"},
        {"-exit", "", ERROR_STATUS_NOT_STARTED, "-exit names no file: the name is empty"},
        {"-game", "", ERROR_STATUS_NOT_STARTED, "-game names no file: the name is empty"},
    };
    // All at once: each start costs the same, none waits on another.
    std::vector<std::unique_ptr<program_process::Program>> runners;
    for (const auto& c : cases) {
        std::vector<std::string> argv {RUNNER_PROGRAM, "-headless", "-game", game.string(), c.option, c.file};
        if (std::string(c.option) == "-profiledump") argv.push_back("1");  // its frames between dumps
        argv.insert(argv.end(), c.after.begin(), c.after.end());
        runners.push_back(std::make_unique<program_process::Program>(
            argv, std::vector<std::string> {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + (dir / "save").string()}));
    }
    for (size_t i = 0; i < runners.size(); ++i) {
        const auto& c = cases[i];
        program_process::Program& runner = *runners[i];
        SCOPED_TRACE(std::string(c.option) + " '" + c.file + "'");
        const program_process::Ended ended = runner.Await();
        EXPECT_TRUE(ended.exited) << runner.text();
        EXPECT_EQ(ended.status, c.status) << runner.text();
        EXPECT_NE(runner.text().find(c.line), std::string::npos) << runner.text();
        // Said once, however many lines the console had for it.
        const std::string& text = runner.text();
        EXPECT_EQ(text.find(c.line), text.rfind(c.line)) << text;
    }
    fs::remove_all(dir);
}

// An output option naming a file the start reads (-record typed for
// -playback): the game file was truncated to nothing, or appended to and
// refused at the next start; the debug information, options.ini and the game
// to return to alike. Such a start is refused, with a line, whatever the
// spelling; the file is left as it was. A file the start would read that is
// not there yet is refused too: made by the output (a log as options.ini),
// the next start would read it.
TEST(CommandLineFiles, AnOutputNamingAFileTheStartReadsRefusesTheStart)
{
    const fs::path dir = fs::temp_directory_path() / ("outputs_inputs_" + std::to_string(getpid()));
    fs::remove_all(dir);
    const std::vector<uint8_t> bytes = BuildDataFile(ThreeStepGame(), dir.string(), "", nullptr);
    const std::string game_bytes(bytes.begin(), bytes.end());
    const struct {
        const char* option;
        const char* file;  // in the case's folder, which holds game.win, game.kxdebug, options.ini and back.win
        const char* spelled;
        std::vector<std::string> after;  // further options, with FOLDER for the case's folder
        const char* absent = nullptr;  // a file of the folder not there at the start
    } cases[] = {
        {"-record", "game.win", "game.win", {}},
        {"-output", "game.win", "sub/../game.win", {}},
        {"-debugoutput", "game.kxdebug", "game.kxdebug", {}},
        {"-record", "options.ini", "link.ini", {}},
        {"-profiledump", "back.win", "./back.win", {"-exit", "FOLDER/back.win"}},
        {"-output", "options.ini", "options.ini", {}, "options.ini"},
        {"-debugoutput", "options.ini", "sub/../link.ini", {}, "options.ini"},
        {"-profiledump", "game.kxdebug", "./game.kxdebug", {}, "game.kxdebug"},
        {"-record", "back.kxdebug", "back.kxdebug", {"-exit", "FOLDER/back.win"}, "back.kxdebug"},
    };
    std::vector<std::unique_ptr<program_process::Program>> runners;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const fs::path folder = dir / std::to_string(i);
        fs::create_directories(folder / "sub");
        for (const char* name : {"game.win", "back.win"})
            std::ofstream(folder / name, std::ios::binary) << game_bytes;
        std::ofstream(folder / "game.kxdebug", std::ios::binary) << "no debug information";
        std::ofstream(folder / "options.ini", std::ios::binary) << "[DEFAULT]\n";
        fs::create_symlink("options.ini", folder / "link.ini");
        if (cases[i].absent != nullptr) fs::remove(folder / cases[i].absent);
        std::vector<std::string> argv {RUNNER_PROGRAM, "-headless", "-game", (folder / "game.win").string(),
                                       cases[i].option, (folder / cases[i].spelled).string()};
        if (std::string(cases[i].option) == "-profiledump") argv.push_back("0");
        for (std::string extra : cases[i].after) {
            if (extra.rfind("FOLDER", 0) == 0) extra = folder.string() + extra.substr(6);
            argv.push_back(extra);
        }
        runners.push_back(std::make_unique<program_process::Program>(
            argv, std::vector<std::string> {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + (folder / "save").string()}));
    }
    for (size_t i = 0; i < runners.size(); ++i) {
        const auto& c = cases[i];
        const fs::path folder = dir / std::to_string(i);
        SCOPED_TRACE(std::string(c.option) + " " + c.spelled);
        program_process::Program& runner = *runners[i];
        const program_process::Ended ended = runner.Await();
        EXPECT_TRUE(ended.exited && ended.status == ERROR_STATUS_NOT_STARTED) << runner.text();
        const std::string line =
            std::string(c.option) + " names " + (folder / c.spelled).string() + ", a file this start reads: the run does not start";
        EXPECT_NE(runner.text().find(line), std::string::npos) << runner.text();
        auto read = [&](const char* name) {
            std::ifstream in(folder / name, std::ios::binary);
            return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        };
        EXPECT_TRUE(read("game.win") == game_bytes) << "the game file changed";
        EXPECT_TRUE(read("back.win") == game_bytes) << "the game to return to changed";
        if (c.absent != nullptr) {
            EXPECT_FALSE(fs::exists(folder / c.absent)) << c.absent << " was made";
            continue;
        }
        EXPECT_EQ(read("game.kxdebug"), "no debug information");
        EXPECT_EQ(read("options.ini"), "[DEFAULT]\n");
    }
    fs::remove_all(dir);
}

// The duel's game is the program itself: options.ini and the debug
// information beside it are what its start reads, there yet or not (an
// -output naming options.ini appended the log to it). The program is
// linked into the case's folder, so what it reads is there.
TEST(CommandLineFiles, AnOutputNamingWhatTheDuelReadsBesideItRefusesTheStart)
{
    const fs::path dir = fs::temp_directory_path() / ("duel_inputs_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path duel = dir / "duel";
    std::error_code ec;
    fs::create_hard_link(DUEL_PROGRAM, duel, ec);
    if (ec) fs::copy_file(DUEL_PROGRAM, duel);
    for (const bool there : {true, false}) {
        SCOPED_TRACE(there ? "options.ini there" : "options.ini not there yet");
        if (there) std::ofstream(dir / "options.ini", std::ios::binary) << "[DEFAULT]\n";
        else fs::remove(dir / "options.ini");
        for (const char* name : {"options.ini", "duel.kxdebug"}) {
            const std::string named = (dir / name).string();
            program_process::Program program({duel.string(), "-headless", "-output", named},
                                             {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + (dir / "save").string()});
            const program_process::Ended ended = program.Await();
            EXPECT_TRUE(ended.exited && ended.status == ERROR_STATUS_NOT_STARTED) << program.text();
            EXPECT_NE(program.text().find("-output names " + named + ", a file this start reads"), std::string::npos)
                << program.text();
        }
        EXPECT_FALSE(fs::exists(dir / "duel.kxdebug"));
        EXPECT_EQ(fs::exists(dir / "options.ini"), there);
        if (there) {
            std::ifstream in(dir / "options.ini", std::ios::binary);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "[DEFAULT]\n");
        }
    }
    fs::remove_all(dir);
}

// Two output options naming one file wrote over each other (-record F
// -output F left 2 of about 152 log lines): such a start is refused before
// anything is opened, with a line, whatever the spelling, and whether the
// file is there yet or not. -output and -debugoutput may share one: each
// appends whole lines, and the file is one log of both.
TEST(CommandLineFiles, TwoOutputsNamingOneFileRefuseTheStart)
{
    const fs::path dir = fs::temp_directory_path() / ("outputs_outputs_" + std::to_string(getpid()));
    fs::remove_all(dir);
    // Its create event writes a line of the game's (-output) and asks for a
    // file that is not there: a line of the runner's own (-debugoutput).
    const std::vector<uint8_t> bytes = BuildDataFile(
        ThreeStepGame("push.s \"created\"\nconv.s.v\ncall.i show_debug_message 1\npopz.v\n"
                      "push.s \"nowhere.txt\"\nconv.s.v\ncall.i file_text_open_read 1\npopz.v\n"),
        dir.string(), "", nullptr);
    const struct {
        const char* first;
        const char* second;
        const char* first_name;  // in the case's folder
        const char* second_name;
        const char* kept;  // what the file held before, or null: none
        int status;
    } cases[] = {
        {"-record", "-output", "out", "out", nullptr, ERROR_STATUS_NOT_STARTED},
        {"-record", "-debugoutput", "out", "out", "kept", ERROR_STATUS_NOT_STARTED},
        {"-record", "-profiledump", "out", "./out", nullptr, ERROR_STATUS_NOT_STARTED},
        {"-output", "-profiledump", "sub/../out", "out", "kept", ERROR_STATUS_NOT_STARTED},
        {"-debugoutput", "-profiledump", "out", "out", nullptr, ERROR_STATUS_NOT_STARTED},
        {"-record", "-output", "link", "out", "kept", ERROR_STATUS_NOT_STARTED},
        {"-record", "-output", "dangling", "out", nullptr, ERROR_STATUS_NOT_STARTED},
        {"-output", "-debugoutput", "out", "out", nullptr, 0},
    };
    std::vector<std::unique_ptr<program_process::Program>> runners;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const fs::path folder = dir / std::to_string(i);
        fs::create_directories(folder / "sub");
        std::ofstream(folder / "game.win", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                    std::streamsize(bytes.size()));
        if (c.kept != nullptr) std::ofstream(folder / "out", std::ios::binary) << c.kept;
        fs::create_symlink("out", folder / "link");
        fs::create_symlink("out", folder / "dangling");
        std::vector<std::string> argv {RUNNER_PROGRAM, "-headless", "-game", (folder / "game.win").string()};
        for (const auto& [option, name] : {std::pair {c.first, c.first_name}, std::pair {c.second, c.second_name}}) {
            argv.push_back(option);
            argv.push_back((folder / name).string());
            if (std::string(option) == "-profiledump") argv.push_back("0");
        }
        runners.push_back(std::make_unique<program_process::Program>(
            argv, std::vector<std::string> {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + (folder / "save").string()}));
    }
    for (size_t i = 0; i < runners.size(); ++i) {
        const auto& c = cases[i];
        const fs::path folder = dir / std::to_string(i);
        SCOPED_TRACE(std::string(c.first) + " " + c.first_name + " " + c.second + " " + c.second_name);
        program_process::Program& runner = *runners[i];
        const program_process::Ended ended = runner.Await();
        EXPECT_TRUE(ended.exited && ended.status == c.status) << runner.text();
        std::ifstream in(folder / "out", std::ios::binary);
        const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (c.status == 0) {
            EXPECT_NE(out.find("created"), std::string::npos) << out;
            EXPECT_NE(out.find("Failed to open file"), std::string::npos) << out;
            continue;
        }
        const std::string line = std::string(c.first) + " and " + c.second + " both name " +
                                 (folder / c.second_name).string() + ": the run does not start";
        EXPECT_NE(runner.text().find(line), std::string::npos) << runner.text();
        if (c.kept != nullptr) EXPECT_EQ(out, c.kept);
        else EXPECT_FALSE(fs::exists(folder / "out"));
    }
    fs::remove_all(dir);
}

// A bare -profiledump name lands in the save area, known only once the game's
// header is read: the other outputs and the inputs are held against that
// file too (the dump at the end wrote over the -output log, the recording,
// or a game kept in its own save area).
TEST(CommandLineFiles, AProfileDumpInTheSaveAreaNamingAnotherFileRefusesTheStart)
{
    const fs::path dir = fs::temp_directory_path() / ("outputs_save_area_" + std::to_string(getpid()));
    fs::remove_all(dir);
    const std::vector<uint8_t> bytes =
        BuildDataFile(ThreeStepGame("push.s \"created\"\nconv.s.v\ncall.i show_debug_message 1\npopz.v\n"),
                      dir.string(), "", nullptr);
    const struct {
        const char* option;  // names save/named_files/out, or "-game" for the game there
        const char* dump;    // the bare -profiledump name
        int status;
    } cases[] = {
        {"-output", "out", ERROR_STATUS_NOT_STARTED},
        {"-debugoutput", "out", ERROR_STATUS_NOT_STARTED},
        {"-record", "out", ERROR_STATUS_NOT_STARTED},
        {"-game", "game.win", ERROR_STATUS_NOT_STARTED},
        {"-output", "dump", 0},
    };
    std::vector<std::unique_ptr<program_process::Program>> runners;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const fs::path folder = dir / std::to_string(i);
        const fs::path save = folder / "save" / "named_files";
        fs::create_directories(save);
        const bool game_in_save = std::string(c.option) == "-game";
        const fs::path game = (game_in_save ? save : folder) / "game.win";
        std::ofstream(game, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
        std::ofstream(save / "out", std::ios::binary) << "kept";
        std::vector<std::string> argv {RUNNER_PROGRAM, "-headless", "-game", game.string(), "-profiledump", c.dump,
                                       "0"};
        if (!game_in_save) {
            argv.push_back(c.option);
            argv.push_back((save / "out").string());
        }
        runners.push_back(std::make_unique<program_process::Program>(
            argv, std::vector<std::string> {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + (folder / "save").string()}));
    }
    for (size_t i = 0; i < runners.size(); ++i) {
        const auto& c = cases[i];
        const fs::path save = dir / std::to_string(i) / "save" / "named_files";
        SCOPED_TRACE(std::string(c.option) + " -profiledump " + c.dump);
        program_process::Program& runner = *runners[i];
        const program_process::Ended ended = runner.Await();
        EXPECT_TRUE(ended.exited && ended.status == c.status) << runner.text();
        std::ifstream in(save / c.dump, std::ios::binary);
        const std::string named((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (c.status == 0) {
            EXPECT_NE(named.find("Frame Count"), std::string::npos) << named;
            continue;
        }
        EXPECT_NE(runner.text().find("the run does not start"), std::string::npos) << runner.text();
        EXPECT_NE(runner.text().find((save / c.dump).string()), std::string::npos) << runner.text();
        if (std::string(c.dump) == "out") EXPECT_EQ(named.substr(0, 4), "kept");
        else EXPECT_EQ(named.size(), bytes.size());
    }
    fs::remove_all(dir);
}

// An ini opened and a text file written and neither closed: the end of the
// run writes them as their close would, whether the game ended itself or a
// fatal error ended it.
TEST(CommandLineFiles, FilesLeftOpenAreWrittenAtTheEnd)
{
    const fs::path dir = fs::temp_directory_path() / ("left_open_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string first =
        "push.s \"left.ini\"\nconv.s.v\ncall.i ini_open 1\npopz.v\n"
        "push.s \"v\"\nconv.s.v\npush.s \"k\"\nconv.s.v\npush.s \"s\"\nconv.s.v\ncall.i ini_write_string 3\npopz.v\n"
        "push.s \"left.txt\"\nconv.s.v\ncall.i file_text_open_write 1\npop.v.v self.h\n"
        "push.s \"kept\"\nconv.s.v\npush.v self.h\ncall.i file_text_write_string 2\npopz.v\n";
    const struct {
        const char* end;
        std::string code;  // after the writes
        int status;
    } cases[] = {
        {"game end", "", 0},
        {"fatal error", "push.v self.never_set\npop.v.v self.q\n", ERROR_STATUS_RUNTIME},
    };
    std::vector<std::unique_ptr<program_process::Program>> runners;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const fs::path game = dir / ("game" + std::to_string(i) + ".win");
        const std::vector<uint8_t> bytes = BuildDataFile(ThreeStepGame(first + cases[i].code), dir.string(), "", nullptr);
        std::ofstream(game, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        runners.push_back(std::make_unique<program_process::Program>(
            std::vector<std::string> {RUNNER_PROGRAM, "-headless", "-game", game.string()},
            std::vector<std::string> {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + (dir / ("save" + std::to_string(i))).string()}));
    }
    auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].end);
        program_process::Program& runner = *runners[i];
        const program_process::Ended ended = runner.Await();
        EXPECT_TRUE(ended.exited && ended.status == cases[i].status) << runner.text();
        const fs::path save = dir / ("save" + std::to_string(i)) / "named_files";
        EXPECT_EQ(read(save / "left.ini"), "[s]\r\nk=\"v\"\r\n") << runner.text();
        EXPECT_EQ(read(save / "left.txt"), "kept") << runner.text();
    }
    fs::remove_all(dir);
}

}  // namespace
