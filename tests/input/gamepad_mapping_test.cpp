// Hardware mapping lines: parsing, listing, lookup and the built-in rows.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/line_console.h"
#include "input/gamepad.h"
#include "input/gamepad_backend.h"
#include "input/gamepad_builtins.h"
#include "input/gamepad_mapping.h"
#include "input/input_setup.h"
#include "os/desktop/input_devices.h"

namespace {

// Mappings are shared by the whole process, so the input state is reset on both sides of a test.
class Mappings : public ::testing::Test {
protected:
    void SetUp() override { Input_Reset(); }
    void TearDown() override { Input_Reset(); }
};

TEST_F(Mappings, ListingFollowsSlotOrderWithThePlatformFirst)
{
    // The platform comes last in the line but first in the listing, and the listing ends each line
    // with a comma.
    ASSERT_NE(GamepadMapping_ParseString("0000,Pad,a:b0,platform:linux"), nullptr);
    EXPECT_EQ(GamepadMapping_List(), "0000,Pad,platform:linux,a:b0,\n");
    EXPECT_NE(GamepadMapping_Find("0000"), nullptr);
}

TEST_F(Mappings, ValuesKindsAndOddities)
{
    // The entries are indexed by slot, not by their place in the line: a is 0, guide 8, dpup 12,
    // dpdown 13, leftx 16 and lefty 17. The capital A shows that key names ignore case.
    GamepadMapping* m = GamepadMapping_ParseString("abcd,Name,A:b3,guide:,dpup:h0.1,dpdown:h12.4,leftx:a2,lefty:q7");
    ASSERT_NE(m, nullptr);
    // No platform was given in the line, which -1 stands for.
    EXPECT_EQ(m->platform, -1);
    EXPECT_EQ(m->entries[0].kind, MAPPING_BUTTON);
    EXPECT_EQ(m->entries[0].index, 3);
    EXPECT_EQ(m->entries[8].kind, MAPPING_NONE) << "guide:, leaves the slot unmapped";
    EXPECT_EQ(m->entries[12].kind, MAPPING_HAT);
    EXPECT_EQ(m->entries[12].index, 0);
    EXPECT_EQ(m->entries[12].hat_mask, 1);
    EXPECT_EQ(m->entries[13].index, 12);
    // The index is read in full, 12, but the mask comes from a fixed place. In "h0.1" the fourth
    // character is the 1; in "h12.4" it is the dot, which gives 0.
    EXPECT_EQ(m->entries[13].hat_mask, 0) << "mask read from the fourth character";
    EXPECT_EQ(m->entries[16].kind, MAPPING_AXIS);
    EXPECT_EQ(m->entries[17].kind, MAPPING_NONE) << "a bad value is skipped";
    EXPECT_EQ(GamepadMapping_Find("ABCD"), nullptr) << "no platform: never found here";
    // A mapping without a platform is listed as Windows. The rfind with position 0 tests that the
    // list begins with this text.
    EXPECT_EQ(GamepadMapping_List().rfind("abcd,Name,platform:Windows,a:b3,", 0), 0u);
}

TEST_F(Mappings, RejectsLinesWithoutTwoCommasAndSkipsComments)
{
    EXPECT_EQ(GamepadMapping_ParseString("justaguid,name"), nullptr);
    // Mixes the line endings CRLF, LF and a lone CR, all of which end a line. Two lines count,
    // "x,y" and "1,2"; the comment, the empty line and the line without commas do not.
    const char block[] = "# comment\r\n\r\nx,y,platform:Linux,b:b1\nbad line\r1,2,platform:linux,\n";
    // The size leaves out the terminating zero of the array.
    EXPECT_EQ(GamepadMapping_ParseText(block, sizeof block - 1), 2);
    EXPECT_EQ(GamepadMapping_Find("1")->name, "2") << "newest first";
}

TEST_F(Mappings, NegativeIndicesCountAsUnmapped)
{
    // Covers a negative button, axis, hat and hat mask. Each would otherwise become an index or
    // mask outside the device, so the slot stays unmapped while the rest of the line is kept.
    GamepadMapping* m = GamepadMapping_ParseString("n,Neg,platform:linux,a:b-1,b:a-3,dpup:h-1.1,dpdown:h0.-4,x:b2");
    ASSERT_NE(m, nullptr);
    for (int slot : {0, 1, 12, 13}) EXPECT_EQ(m->entries[slot].kind, MAPPING_NONE) << slot;
    EXPECT_EQ(m->entries[2].kind, MAPPING_BUTTON);
    // Unmapped slots are left out, so just the entry for x remains.
    EXPECT_EQ(GamepadMapping_List(), "n,Neg,platform:linux,x:b2,\n");
}

TEST_F(Mappings, NewestLineOfAGuidWins)
{
    GamepadMapping_ParseString("g,Old,platform:linux,a:b0");
    // The GUID differs in case only, and the lookup of "g" still finds this line, so both
    // spellings mean the same pad.
    GamepadMapping_ParseString("G,New,platform:linux,a:b1");
    EXPECT_EQ(GamepadMapping_Find("g")->name, "New");
}

// A file that repeats a pad's line keeps one mapping for it (the last), so
// the list stays the size of the pads however long the file; another
// platform's line for the same pad is a mapping of its own.
TEST_F(Mappings, RepeatedLinesOfAPadReplaceEachOther)
{
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "g,Pad" + std::to_string(i) + ",platform:linux,a:b" + std::to_string(i % 7) + "\n";
    text += "g,Win,platform:Windows,a:b3\n";
    // The result counts the lines accepted, replaced ones included: 1000 and the Windows line. The
    // list itself holds two mappings.
    EXPECT_EQ(GamepadMapping_ParseText(text.c_str(), text.size()), 1001);
    EXPECT_EQ(GamepadMapping_List(), "g,Win,platform:Windows,a:b3,\ng,Pad999,platform:linux,a:b5,\n");
}

// A mapping file past the bound is refused whole, with a line, before any
// of it is parsed; a FIFO is not waited on.
TEST_F(Mappings, AnOversizedOrSpecialMappingFileIsRefused)
{
    // Collects what is written to the error console, so the refusal can be compared as text.
    LineConsole errors;
    tagIConsole* saved = ErrorConsole;
    ErrorConsole = &errors;
    const std::string dir = ::testing::TempDir() + "mappings_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const std::string big = dir + "/gamecontrollerdb.txt";
    {
        // The inner block closes the stream, so the whole file is on disk before it is loaded.
        std::ofstream out(big, std::ios::binary);
        const std::string line = "g,Pad,platform:linux,a:b1\n";
        // Stops at the first size above the bound, so the file is too large by no more than one
        // line.
        for (size_t written = 0; written <= GAMEPAD_MAPPING_MAX_FILE_BYTES; written += line.size()) out << line;
    }
    EXPECT_EQ(GamepadMapping_LoadFile(big.c_str()), 0);
    EXPECT_EQ(GamepadMapping_List(), "");
    ASSERT_EQ(errors.lines.size(), 1u);
    EXPECT_NE(errors.lines[0].find("larger than"), std::string::npos) << errors.lines[0];
    // Nobody writes to this pipe, so an ordinary open for reading would block the test forever.
    // The load has to return 0 instead.
    const std::string fifo = dir + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(GamepadMapping_LoadFile(fifo.c_str()), 0);
    ErrorConsole = saved;
    std::filesystem::remove_all(dir);
}

// A text of many short lines of distinct pads, each looked up in the list
// here and in the pad back end's, took a start for hours (a 4 MB file of
// 328,014 lines: past a minute); past the bound of lines the rest is not
// read, with one line, whether the lines come from a file or a text. Comment
// lines do not count.
TEST_F(Mappings, TextsOfTooManyLinesAreReadUpToTheBound)
{
    std::string text = "# comment\n";
    // Each pad has its own GUID, since repeated ones would replace each other and the list would
    // stay short. The comment after each mapping line doubles the number of lines, which shows
    // that comments do not use up the bound.
    for (size_t i = 0; i < GAMEPAD_MAPPING_MAX_LINES + 100; ++i) text += std::to_string(i) + ",P,a:b0\n# more\n";
    const std::string dir = ::testing::TempDir() + "mapping_lines_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/gamecontrollerdb.txt";
    // The temporary stream is closed at the end of this statement, so the file is complete when it
    // is read.
    std::ofstream(file, std::ios::binary) << text;
    struct Case {
        const char* what;
        int32_t (*parse)(const std::string& text, const std::string& file);
        // The expected message. It names the file when the lines come from one.
        std::string said;
    };
    const Case cases[] = {
        {"text", [](const std::string& t, const std::string&) { return GamepadMapping_ParseText(t.c_str(), t.size()); },
         "Gamepad mapping text holds more than 8192 mapping lines: the rest is not read\n"},
        {"file", [](const std::string&, const std::string& f) { return GamepadMapping_LoadFile(f.c_str()); },
         "Gamepad mapping file " + file + " holds more than 8192 mapping lines: the rest is not read\n"},
    };
    for (const Case& c : cases) {
        // The second case reads the same pads, so it must start from an empty list to prove
        // anything about its own reading.
        GamepadMapping_Reset();
        LineConsole errors;
        tagIConsole* saved = ErrorConsole;
        ErrorConsole = &errors;
        EXPECT_EQ(c.parse(text, file), int32_t(GAMEPAD_MAPPING_MAX_LINES)) << c.what;
        ErrorConsole = saved;
        const std::string list = GamepadMapping_List();
        EXPECT_EQ(size_t(std::count(list.begin(), list.end(), '\n')), GAMEPAD_MAPPING_MAX_LINES) << c.what;
        // Pads are numbered from 0, so the last of 8192 lines is pad 8191, and the newest mapping
        // is listed first.
        EXPECT_EQ(list.rfind("8191,P,", 0), 0u) << c.what << ": the last line read is the newest";
        EXPECT_EQ(errors.lines, std::vector<std::string>{c.said}) << c.what;
    }
    std::filesystem::remove_all(dir);
}

TEST_F(Mappings, BuiltinRows)
{
    const char* text = GamepadMapping_BuiltinText();
    EXPECT_EQ(GamepadMapping_ParseText(text, std::strlen(text)), 46);
    const std::string list = GamepadMapping_List();
    EXPECT_EQ(list.rfind("79000600000000000000504944564944,NGS Phantom,platform:Windows,", 0), 0u);
    // A complete row as the listing writes it. The back button comes last because its slot lies
    // after those of the four axes.
    EXPECT_NE(list.find("8f0e1200000000000000504944564944,Acme,platform:Windows,a:b0,b:b1,x:b2,y:b3,"
                        "leftshoulder:b4,rightshoulder:b6,lefttrigger:b5,righttrigger:b7,start:b9,leftstick:b10,"
                        "rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,"
                        "rightx:a3,righty:a2,back:b8,\n"),
              std::string::npos);
}

// Registering the gamepad functions reads the mapping lines of the
// environment after the built-in rows and the mapping file.
TEST_F(Mappings, RegistrationReadsTheEnvironmentsMappingLine)
{
    struct Case {
        const char* value;  // null: unset
        bool mapped;
    };
    const Case cases[] = {{"00ff00ff,Env Pad,a:b1,platform:Linux", true}, {nullptr, false}, {"", false}};
    for (const Case& c : cases) {
        // Drops the mapping of the previous case; otherwise the cases without a value would still
        // find it.
        Input_Reset();
        // The last argument makes setenv replace a value that is already there.
        if (c.value != nullptr) setenv("SDL_GAMECONTROLLERCONFIG", c.value, 1);
        else unsetenv("SDL_GAMECONTROLLERCONFIG");
        Gamepad_RegisterFunctions();
        const GamepadMapping* m = GamepadMapping_Find("00ff00ff");
        EXPECT_EQ(m != nullptr, c.mapped) << (c.value != nullptr ? c.value : "(unset)");
        if (m != nullptr) EXPECT_EQ(m->name, std::string("Env Pad"));
    }
    // The environment outlives the test, so the variable is not left behind for later
    // registrations.
    unsetenv("SDL_GAMECONTROLLERCONFIG");
}

TEST_F(Mappings, GuidTextIsLowercaseMemoryOrder)
{
    // Two hexadecimal digits for each byte, in the order they lie in memory: 0x8f gives "8f" and
    // 'P' gives "50".
    const uint8_t guid[16] = {0x8f, 0x0e, 0x12, 0x00, 0, 0, 0, 0, 0, 0, 'P', 'I', 'D', 'V', 'I', 'D'};
    EXPECT_EQ(GamepadMapping_GuidText(guid), "8f0e1200000000000000504944564944");
}

TEST_F(Mappings, GenericPadRawLayoutAndMappedLayout)
{
    CGamepad pad(128, 40);
    OSJoystickReading r;
    // Without a mapping the pad shows the device as it is, with four buttons for each hat after
    // the real ones: 12 + 4 = 16.
    r.button_count = 12;
    r.hat_count = 1;
    r.axis_count = 3;
    r.buttons[11] = 1.0f;
    // Bit 1 is up and bit 2 is right, which become buttons 12 and 13.
    r.hats[0] = 1 | 2;  // up-right
    r.axes[2] = -0.5f;
    GamepadBackend_ApplyGeneric(&pad, r, nullptr);
    // The values applied before the connection are kept by it, as the checks below read them.
    pad.SetConnected(true);
    EXPECT_EQ(pad.GetButtonCount(), 16);
    EXPECT_EQ(pad.ButtonValue(11), 1.0f);
    EXPECT_EQ(pad.ButtonValue(12), 1.0f) << "hat up";
    EXPECT_EQ(pad.ButtonValue(13), 1.0f) << "hat right";
    EXPECT_EQ(pad.ButtonValue(14), 0.0f);
    EXPECT_EQ(pad.AxisValue(2), -0.5f);

    // The line mixes kinds on purpose: a hat and an axis serve as buttons, a button serves as an
    // axis, and b99 does not exist on the device.
    GamepadMapping* m = GamepadMapping_ParseString("g,M,platform:linux,a:b11,dpup:h0.1,lefttrigger:a2,leftx:a0,righty:b3,back:b99");
    GamepadBackend_ApplyGeneric(&pad, r, m);
    // 17 mapped buttons come first, then the device buttons that no mapped button uses. Button 3
    // is still among them, although righty reads it, because it serves an axis there.
    EXPECT_EQ(pad.GetButtonCount(), 17 + 11) << "button 11 is used by the mapping";
    // Four mapped axes, then device axes 1 and 2. Axis 2 stays in the list because lefttrigger
    // reads it as a button.
    EXPECT_EQ(pad.GetAxisCount(), 4 + 2) << "axis 0 is used by leftx";
    EXPECT_EQ(pad.ButtonValue(0), 1.0f);
    EXPECT_EQ(pad.ButtonValue(12), 1.0f);
    // Brings the axis range -1 to 1 into 0 to 1: (-0.5 + 1) / 2 = 0.25.
    EXPECT_FLOAT_EQ(pad.ButtonValue(6), 0.25f) << "an axis as a button: (v + 1) / 2";
    EXPECT_EQ(pad.ButtonValue(16), 0.0f) << "an index outside the device reads 0";
    EXPECT_EQ(pad.ButtonValue(17), 0.0f) << "device button 0 follows";
    EXPECT_FLOAT_EQ(pad.AxisValue(5), -0.5f) << "unused device axis 2 after the four mapped axes";
}

}  // namespace
