// Ini files: the parse rules, the byte-exact text form, when files are
// written, the built-ins over the current ini, and the options reader.
#include "data/ini_file.h"
#include "data/options_ini.h"
#include "data_test_support.h"

namespace {

using IniTest = DataTest;

std::string Parsed(const char* text)
{
    IniFile ini;
    ini.ParseText(text);
    return ini.ToText();
}

TEST_F(IniTest, ReadAndWrittenBackComesOutReversedWithQuotesAndCrLf)
{
    EXPECT_EQ(Parsed("[a]\nx=1\ny=2\n"), "[a]\r\ny=\"2\"\r\nx=\"1\"\r\n");
    EXPECT_EQ(Parsed("[a]\r\nx=1\r\n[b]\r\nz=3\r\n"), "[b]\r\nz=\"3\"\r\n[a]\r\nx=\"1\"\r\n");
    EXPECT_EQ(Parsed(""), "");
    EXPECT_EQ(Parsed("x=1\ny=2\n"), "");  // no section: nothing
}

TEST_F(IniTest, ParseRules)
{
    struct Case {
        const char* text;
        const char* key;
        const char* value;  // null: no such key
    } cases[] = {
        {"[s]\nk=\"a b\" ; note\n", "k", "a b"},
        {"[s]\nk=a b   ; note\n", "k", "a b"},
        {"[s]\nk=a b\t \n", "k", "a b"},
        {"[s]\nk='it''s'\n", "k", "it"},
        {"[s]\nk=\"open\nj=2\n", "k", "open"},
        {"[s]\nk=\nj=2\n", "k", nullptr},       // the value must be on the line of its '='
        {"[s]\nk=\nj=2\n", "j", "2"},
        {"[s]\nk=1\nk=2\n", "k", "2"},           // the later entry wins
        {"\xEF\xBB\xBF[s]\nk=v\n", "k", "v"},
        {"k=0\n[s]\nk=v\n", "k", "v"},          // text before the first section is ignored
        {"[s]\n  k  =  v\n", "k", "v"},
        {"[s]\n# comment\n; another\nk=v # tail\n", "k", "v"},
        {"[s]\nk=;only a comment\n", "k", nullptr},
        {"[s]\nk=v\n[t", "k", "v"},             // an unterminated header ends the parse
        {"[s]\nk=\r5\n", "k", "5"},
    };
    for (const Case& c : cases) {
        IniFile ini;
        ini.ParseText(c.text);
        const IniKey* k = ini.FindKey("s", c.key);
        if (c.value == nullptr) {
            EXPECT_EQ(k, nullptr) << c.text;
        } else {
            ASSERT_NE(k, nullptr) << c.text;
            EXPECT_EQ(k->value, c.value) << c.text;
        }
    }
    // A line without '=' merges into the next key.
    IniFile ini;
    ini.ParseText("[s]\njunk\nk=v\n");
    EXPECT_EQ(ini.FindKey("s", "k"), nullptr);
    EXPECT_NE(ini.FindKey("s", "junk\nk"), nullptr);
    // Names are case-sensitive here.
    EXPECT_EQ(ini.FindSection("S"), nullptr);
}

TEST_F(IniTest, ChangesComeFirstAndDeletesMarkTheFileChanged)
{
    IniFile ini;
    ini.ParseText("[a]\nx=1\n");
    EXPECT_FALSE(ini.Changed());
    EXPECT_TRUE(ini.SetValue("b", "k", "v"));
    EXPECT_TRUE(ini.SetValue("a", "y", nullptr));
    EXPECT_TRUE(ini.SetValue("a", "x", "9"));
    EXPECT_FALSE(ini.SetValue(nullptr, "k", "v"));
    EXPECT_EQ(ini.ToText(), "[b]\r\nk=\"v\"\r\n[a]\r\ny=\"\"\r\nx=\"9\"\r\n");

    IniFile other;
    other.ParseText("[a]\nx=1\n");
    EXPECT_FALSE(other.DeleteKey("a", "nope"));
    EXPECT_FALSE(other.Changed());
    EXPECT_TRUE(other.DeleteKey("a", "x"));
    EXPECT_TRUE(other.Changed());
    EXPECT_TRUE(other.DeleteSection("a"));
    EXPECT_FALSE(other.DeleteSection("a"));
    EXPECT_EQ(other.ToText(), "");
}

TEST_F(IniTest, NamedIniIsWrittenIntoTheSaveAreaOnlyWhenChanged)
{
    WriteFile(game / "settings.ini", "[save1]\nvolume=0.5\n");
    Ini_Open("settings.ini");
    EXPECT_DOUBLE_EQ(Ini_ReadReal("save1", "volume", 1), 0.5);
    EXPECT_DOUBLE_EQ(Ini_ReadReal("save1", "missing", 1), 1);
    Ini_Close();
    EXPECT_FALSE(fs::exists(save / "settings.ini"));  // unchanged: nothing written

    Ini_Open("settings.ini");
    Ini_WriteReal("save1", "volume", 0.25);
    Ini_WriteReal("save1", "big", 1e6);
    EXPECT_EQ(Ini_Close(), "[save1]\r\nbig=\"1000000.000000\"\r\nvolume=\"0.250000\"\r\n");
    EXPECT_EQ(ReadFile(save / "settings.ini"), "[save1]\r\nbig=\"1000000.000000\"\r\nvolume=\"0.250000\"\r\n");
    EXPECT_EQ(ReadFile(game / "settings.ini"), "[save1]\nvolume=0.5\n");  // the bundle copy stays

    // The save area's copy now wins.
    Ini_Open("settings.ini");
    EXPECT_DOUBLE_EQ(Ini_ReadReal("save1", "volume", 1), 0.25);
    // Opening another ini closes (and writes) the current one.
    CurrentIni->SetValue("save1", "new", "1");
    Ini_Open("other.ini");
    EXPECT_NE(ReadFile(save / "settings.ini").find("new=\"1\""), std::string::npos);
    Ini_Close();
    EXPECT_FALSE(fs::exists(save / "other.ini"));
}

TEST_F(IniTest, FlushCommandWritesAtOnceAndIsNeverStored)
{
    Ini_Open("flush.ini");
    EXPECT_TRUE(CurrentIni->SetValue("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
    EXPECT_EQ(ReadFile(save / "flush.ini"), "");
    EXPECT_TRUE(fs::exists(save / "flush.ini"));
    CurrentIni->SetValue("a", "b", "c");
    CurrentIni->SetValue("SYSTEM_COMMAND", "OTHER", "NOW");
    EXPECT_EQ(CurrentIni->FindSection("SYSTEM_COMMAND"), nullptr);
    CurrentIni->SetValue("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW");
    EXPECT_EQ(ReadFile(save / "flush.ini"), "[a]\r\nb=\"c\"\r\n");
    Ini_Close();
}

TEST_F(IniTest, Builtins)
{
    EXPECT_EQ(CallText("ini_close"), "");
    EXPECT_TRUE(data_errors().empty());

    // Without an ini the reads report and read_real answers its default.
    EXPECT_EQ(CallReal("ini_read_real", {Text("a"), Text("b"), Real(4)}), 4);
    EXPECT_TRUE(ErrorReported("Trying to read from undefined INI file"));
    Invoke("ini_key_delete", {Text("a"), Text("b")});
    EXPECT_TRUE(ErrorReported("Trying to change undefined INI file"));
    data_errors().clear();

    Invoke("ini_open_from_string", {Text("[s]\nname=\"Ann\"\nn=12.5x\n")});
    EXPECT_EQ(CallText("ini_read_string", {Text("s"), Text("name"), Text("")}), "Ann");
    EXPECT_EQ(CallReal("ini_read_real", {Text("s"), Text("n"), Real(0)}), 12.5);
    EXPECT_EQ(CallText("ini_read_string", {Text("s"), Text("none"), Real(3)}), "3");
    EXPECT_EQ(CallText("ini_read_string", {Text("s"), Text("none"), Real(2.5)}), "2.50");
    EXPECT_EQ(CallReal("ini_key_exists", {Text("s"), Text("name")}), 1);
    EXPECT_EQ(CallReal("ini_section_exists", {Text("t")}), 0);
    Invoke("ini_write_string", {Text("t"), Text("k"), Real(7)});
    Invoke("ini_write_real", {Text("t"), Text("r"), Real(-1.5)});
    Invoke("ini_section_delete", {Text("s")});
    // An ini made from text is never written.
    EXPECT_EQ(CallText("ini_close"), "[t]\r\nr=\"-1.500000\"\r\nk=\"7\"\r\n");
    EXPECT_TRUE(data_errors().empty());
    EXPECT_FALSE(fs::exists(save));
}

TEST_F(IniTest, OptionsReaderLooksNamesUpIgnoringCase)
{
    WriteFile(game / "options.ini", "[windows]\nsleepmargin=4\n[DEFAULT]\nDebug=1\n");
    // Before the header names the game there is no save area yet.
    LoadSave_SetGame((game / "data.win").c_str(), "");
    std::unique_ptr<OptionsIniSource> ini = OptionsIni_Open((game / "options.ini").c_str());
    ASSERT_NE(ini, nullptr);
    ASSERT_NE(ini->FindKey("Windows", "SleepMargin"), nullptr);
    EXPECT_STREQ(ini->FindKey("Windows", "SleepMargin"), "4");
    EXPECT_STREQ(ini->FindKey("default", "debug"), "1");
    EXPECT_EQ(ini->FindKey("Windows", "Other"), nullptr);
    EXPECT_TRUE(error_console.lines.empty());
    EXPECT_EQ(OptionsIni_Open((root / "nowhere.ini").c_str()), nullptr);
}

// Past their bounds an options file and an ini read as empty, each with a
// line; an ini that could not be read is never written over, nor, when only
// the game's folder has it, given a save-area copy that would hide it (a
// sparse file stands in for the large one).
TEST_F(IniTest, FilesPastTheirBoundsAreRefusedAndKept)
{
    const fs::path options = game / "options.ini";
    WriteFile(options, "[windows]\nsleepmargin=4\n");
    fs::resize_file(options, OPTIONS_INI_MAX_BYTES + 1);
    LoadSave_SetGame((game / "data.win").c_str(), "");
    std::unique_ptr<OptionsIniSource> source = OptionsIni_Open(options.c_str());
    EXPECT_TRUE(source == nullptr || source->FindKey("windows", "sleepmargin") == nullptr);
    ASSERT_EQ(error_console.lines.size(), 1u);
    EXPECT_NE(error_console.lines[0].find("too large"), std::string::npos);

    LoadSave_SetGame((game / "data.win").c_str(), "duel");
    const fs::path big = save / "big.ini";
    WriteFile(big, "[s]\nk=\"v\"\n");
    fs::resize_file(big, INI_MAX_FILE_BYTES + 1);
    LineConsole debug;
    tagIConsole* saved = DebugConsole;
    DebugConsole = &debug;
    error_console.lines.clear();
    Invoke("ini_open", {Text("big.ini")});
    EXPECT_EQ(CallText("ini_read_string", {Text("s"), Text("k"), Text("none")}), "none");
    Invoke("ini_write_string", {Text("s"), Text("k"), Text("new")});
    Invoke("ini_close");
    DebugConsole = saved;
    EXPECT_EQ(fs::file_size(big), INI_MAX_FILE_BYTES + 1);
    char head[6] = {};
    std::ifstream(big, std::ios::binary).read(head, 5);
    EXPECT_STREQ(head, "[s]\nk");
    EXPECT_EQ(error_console.lines.size(), 1u);
    EXPECT_EQ(debug.lines.size(), 1u);

    const fs::path bundled = game / "bundled.ini";
    WriteFile(bundled, "[s]\nk=\"v\"\n");
    fs::resize_file(bundled, INI_MAX_FILE_BYTES + 1);
    Invoke("ini_open", {Text("bundled.ini")});
    Invoke("ini_write_string", {Text("s"), Text("j"), Text("new")});
    Invoke("ini_close");
    EXPECT_FALSE(fs::exists(save / "bundled.ini"));
    Invoke("ini_open", {Text("bundled.ini")});
    EXPECT_EQ(CallText("ini_read_string", {Text("s"), Text("j"), Text("none")}), "none");
    Invoke("ini_close");
}

// A text the reader would refuse is never written: the next ini_open would
// read the file as empty and every key in it would be lost. ini_close still
// answers the whole text.
TEST_F(IniTest, ATextPastTheReadBoundIsNotWrittenAndTheFileKeepsItsLastText)
{
    LoadSave_SetGame((game / "data.win").c_str(), "duel");
    Invoke("ini_open", {Text("grown.ini")});
    Invoke("ini_write_string", {Text("s"), Text("k"), Text("small")});
    Invoke("ini_close");
    const uintmax_t before = fs::file_size(save / "grown.ini");
    LineConsole debug;
    tagIConsole* saved = DebugConsole;
    DebugConsole = &debug;
    Invoke("ini_open", {Text("grown.ini")});
    Invoke("ini_write_string", {Text("s"), Text("big"), Text(std::string(INI_MAX_FILE_BYTES, 'x').c_str())});
    const std::string text = CallText("ini_close");
    DebugConsole = saved;
    EXPECT_GT(text.size(), INI_MAX_FILE_BYTES);
    EXPECT_NE(text.find("k=\"small\""), std::string::npos);
    EXPECT_EQ(fs::file_size(save / "grown.ini"), before);
    ASSERT_EQ(debug.lines.size(), 1u);
    EXPECT_NE(debug.lines[0].find("grown.ini"), std::string::npos) << debug.lines[0];
    Invoke("ini_open", {Text("grown.ini")});
    EXPECT_EQ(CallText("ini_read_string", {Text("s"), Text("k"), Text("none")}), "small");
    Invoke("ini_close");
}

}  // namespace
