// docs/builtins.md and docs/variables.md are the pages the runner's
// registries and the tables in docs/source make: a built-in function,
// named constant or built-in variable added, removed or given other counts,
// or one the tables lack, fails here until the tables and pages are written
// again.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "builtin_signatures.h"
#include "builtins_page.h"
#include "variables_page.h"

namespace {

std::string ReadDoc(const std::string& name)
{
    std::ifstream file(std::string(DOCS_DIR "/") + name, std::ios::binary);
    EXPECT_TRUE(file) << "docs/" << name << " is missing: bash scripts/builtins_page.sh writes it";
    std::stringstream read;
    read << file.rdbuf();
    return read.str();
}

std::vector<BuiltinSignature> Signatures()
{
    std::vector<std::string> faults;
    const std::vector<BuiltinSignature> table = BuiltinSignatures_Parse(ReadDoc("source/builtins.tsv"), &faults);
    for (const std::string& fault : faults) ADD_FAILURE() << "docs/source/builtins.tsv " << fault;
    return table;
}

std::vector<VariableNote> Notes()
{
    std::vector<std::string> faults;
    const std::vector<VariableNote> table = VariableNotes_Parse(ReadDoc("source/variables.tsv"), &faults);
    for (const std::string& fault : faults) ADD_FAILURE() << "docs/source/variables.tsv " << fault;
    return table;
}

// The first line where the checked-in page and the made one differ.
void ExpectSame(const std::string& name, const std::string& page, const std::string& made)
{
    if (page == made) return;
    std::istringstream a(page), b(made);
    std::string in_page, in_made;
    int line = 0;
    while (true) {
        ++line;
        const bool more_page = bool(std::getline(a, in_page)), more_made = bool(std::getline(b, in_made));
        if (!more_page) in_page = "(end of the page)";
        if (!more_made) in_made = "(end of the registries' page)";
        if (in_page != in_made || (!more_page && !more_made)) break;
    }
    ADD_FAILURE() << "docs/" << name << " is stale; bash scripts/builtins_page.sh writes it again. Line " << line
                  << ":\n  on the page:  " << in_page << "\n  registered:   " << in_made;
}

std::string Listed(const std::vector<std::string>& faults)
{
    std::string listed;
    for (const std::string& fault : faults) listed += "  " + fault + "\n";
    return listed;
}

TEST(BuiltinsPage, TheCheckedInPagesAreWhatTheRegistriesMake)
{
    ExpectSame("builtins.md", ReadDoc("builtins.md"), BuiltinsPage(Signatures()));
    ExpectSame("variables.md", ReadDoc("variables.md"), VariablesPage(Notes()));
}

// Counts are written as a game maker reads them, and the families and
// constants a game uses most are there.
TEST(BuiltinsPage, NamesEveryFamilyWithItsCounts)
{
    const std::string page = BuiltinsPage(Signatures());
    for (const char* row : {"| `draw_text` | 3 |", "| `ds_stack_read` | 2 or 3 |", "| `camera_create_view` | 4 to 10 |",
                            "| `layer_create` | 1 or more |", "| `choose` | any |", "| `@@NewObject@@` | 0 |",
                            "| `vk_left` | 37 |", "| `c_red` | 255 |", "| `pi` | 3.1415927410125732 |",
                            "### Math (", "### Vandu (", "### vk_\n"})
        EXPECT_NE(page.find(row), std::string::npos) << row;
    // A name the second generation lacks says so, and each name stands once.
    EXPECT_NE(page.find("| `object_get_depth` | 1 (first generation only) |"), std::string::npos);
    EXPECT_EQ(page.find("| `draw_text` |"), page.rfind("| `draw_text` |"));
    // The header pre-pass registers every game's functions in the newer
    // header's forms (a file of the older header too): those counts, names
    // only they have, and none of the older forms' names.
    for (const char* row : {"| `sprite_add` | 6 |", "| `sprite_replace` | 7 |", "| `background_add` | 3 |",
                            "| `background_create_colour` | 3 |", "| `sprite_add_from_screen` | 7 |",
                            "| `sprite_save_strip` | 2 |"})
        EXPECT_NE(page.find(row), std::string::npos) << row;
    for (const char* name : {"`sprite_add_alpha`", "`background_replace_alpha`"})
        EXPECT_EQ(page.find(name), std::string::npos) << name;
}

// Every registered function has its arguments and answer, and they fit its
// counts; the pages say no "(not listed)".
TEST(BuiltinsPage, GivesEveryFunctionsArgumentsAndAnswer)
{
    const std::vector<BuiltinSignature> table = Signatures();
    const std::vector<std::string> faults = BuiltinSignatureFaults(table);
    EXPECT_TRUE(faults.empty()) << "docs/source/builtins.tsv:\n" << Listed(faults);
    const std::string page = BuiltinsPage(table);
    EXPECT_EQ(page.find("(not listed)"), std::string::npos);
    for (const char* row : {"| `draw_text` | 3 | x, y, text | nothing |", "| `instance_create` | 3 | x, y, object |",
                            "| `audio_play_sound` | 3 | sound, priority, loop | the new voice's id; 0 when the sound",
                            "| `ds_list_add` | any | [list], [value], ... | nothing; without a value the bad-handle error |",
                            "| `instance_destroy` | any | [target], [perform events], ... |",
                            "| `string_copy` | 3 | text, index, count |", "| `game_end` | 0 | none | nothing |",
                            "| `show_debug_message` | 1 | value | nothing |", "| `alarm_set` | 2 | index, steps | nothing |",
                            "| `camera_create_view` | 4 to 10 | x, y, width, height, [angle], [target]"})
        EXPECT_NE(page.find(row), std::string::npos) << row;
}

// A function or a variable the tables lack is named, and shows as
// "(not listed)" on the page the test refuses; so do a row the registry
// lacks, a row given twice and arguments that do not fit the counts.
TEST(BuiltinsPage, RefusesTablesThatDoNotFitTheRegistries)
{
    std::vector<BuiltinSignature> table = Signatures();
    std::erase_if(table, [](const BuiltinSignature& s) { return s.name == "show_debug_message"; });
    table.push_back({"no_such_builtin", "", "nothing"});
    table.push_back({"draw_text", "x, y", "nothing"});
    const std::string faults = Listed(BuiltinSignatureFaults(table));
    for (const char* fault : {"show_debug_message: registered, but not in the table",
                              "no_such_builtin: no built-in of that name is registered", "draw_text: listed twice",
                              "draw_text: \"x, y\" does not fit the registered count 3"})
        EXPECT_NE(faults.find(fault), std::string::npos) << fault << "\n" << faults;
    EXPECT_NE(BuiltinsPage(table).find("| `show_debug_message` | 1 | (not listed) | (not listed) |"),
              std::string::npos);

    std::vector<VariableNote> notes = Notes();
    std::erase_if(notes, [](const VariableNote& n) { return n.name == "alarm"; });
    notes.push_back({"no_such_variable", "real", "no", "both", "nothing"});
    const std::string variable_faults = Listed(VariableNoteFaults(notes));
    for (const char* fault :
         {"alarm: registered, but not in the table", "no_such_variable: no built-in variable of that name"})
        EXPECT_NE(variable_faults.find(fault), std::string::npos) << fault << "\n" << variable_faults;
    EXPECT_NE(VariablesPage(notes).find("| `alarm` | (not listed) |"), std::string::npos);
}

// The table files are read as the header explains, and a malformed line is
// named by its number.
TEST(BuiltinsPage, ReadsTheTables)
{
    std::vector<std::string> faults;
    const std::vector<BuiltinSignature> table =
        BuiltinSignatures_Parse("# a comment\n\ngame_end\t\tnothing\r\ndraw_text\tx, y, text\tnothing\n"
                                "two_fields\tx\nno_answer\tx\t\n",
                                &faults);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].name, "game_end");
    EXPECT_EQ(table[0].arguments, "");
    EXPECT_EQ(table[1].arguments, "x, y, text");
    EXPECT_EQ(Listed(faults), "  line 5: not three tab-separated fields\n  line 6: a name and an answer are needed\n");

    faults.clear();
    const std::vector<VariableNote> notes =
        VariableNotes_Parse("alarm\treal\t12\tboth\tthe alarms\nx\treal\tno\tboth\n", &faults);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].array, "12");
    EXPECT_EQ(Listed(faults), "  line 2: not five non-empty tab-separated fields\n");
}

// The variables page says each variable's access from the registry, and
// whose it is, and the instance's come first.
TEST(BuiltinsPage, ListsEveryVariableWithItsAccessAndOwner)
{
    const std::vector<VariableNote> notes = Notes();
    const std::vector<std::string> faults = VariableNoteFaults(notes);
    EXPECT_TRUE(faults.empty()) << "docs/source/variables.tsv:\n" << Listed(faults);
    const std::string page = VariablesPage(notes);
    EXPECT_EQ(page.find("(not listed)"), std::string::npos);
    EXPECT_NE(page.find("210 variables: 86 of each instance, 124 of the game."), std::string::npos);
    const size_t game = page.find("## The game's");
    ASSERT_NE(game, std::string::npos);
    for (const char* row : {"| `x` | real | writable | no |", "| `id` | real | read-only | no |",
                            "| `alarm` | real | writable | 12 |"})
        EXPECT_LT(page.find(row), game) << row;
    for (const char* row : {"| `score` | real | writable | no |", "| `fps` | real | read-only | no |",
                            "| `view_xview` | real | writable | 8 |"}) {
        const size_t at = page.find(row);
        EXPECT_TRUE(at != std::string::npos && at > game) << row;
    }
}

// Counts are read from a signature as the page explains them.
TEST(BuiltinsPage, ReadsASignaturesCounts)
{
    const struct {
        const char* arguments;
        int least, largest;
    } cases[] = {{"", 0, 0}, {"x, y, text", 3, 3}, {"list, value, ...", 2, -1}, {"[target], [perform events]", 0, 2},
                 {"stack, text, [legacy]", 2, 3}, {"value, ...", 1, -1}};
    for (const auto& c : cases) {
        int least = -9, largest = -9;
        BuiltinSignature_Counts(c.arguments, &least, &largest);
        EXPECT_EQ(least, c.least) << c.arguments;
        EXPECT_EQ(largest, c.largest) << c.arguments;
    }
}

}  // namespace
