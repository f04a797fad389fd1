// docs/builtins.md is the page the runner's registries make: a built-in
// function or named constant added, removed or given other counts fails
// here until the page is written again.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "builtin_signatures.h"
#include "builtins_page.h"

namespace {

TEST(BuiltinsPage, TheCheckedInPageIsWhatTheRegistriesMake)
{
    const std::string made = BuiltinsPage();
    std::ifstream file(DOCS_DIR "/builtins.md", std::ios::binary);
    ASSERT_TRUE(file) << DOCS_DIR "/builtins.md is missing: bash scripts/builtins_page.sh writes it";
    std::stringstream read;
    read << file.rdbuf();
    const std::string page = read.str();
    if (page == made) return;
    // The first line that differs, to see what changed.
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
    FAIL() << "docs/builtins.md is stale; bash scripts/builtins_page.sh writes it again. Line " << line
           << ":\n  on the page:  " << in_page << "\n  registered:   " << in_made;
}

// Counts are written as a game maker reads them, and the families and
// constants a game uses most are there.
TEST(BuiltinsPage, NamesEveryFamilyWithItsCounts)
{
    const std::string page = BuiltinsPage();
    for (const char* row : {"| `draw_text` | 3 |", "| `ds_stack_read` | 2 or 3 |", "| `camera_create_view` | 4 to 10 |",
                            "| `layer_create` | 1 or more |", "| `choose` | any |", "| `@@NewObject@@` | 0 |",
                            "| `vk_left` | 37 |", "| `c_red` | 255 |", "| `pi` | 3.1415927410125732 |",
                            "### Math (", "### Vandu (", "### vk_\n"})
        EXPECT_NE(page.find(row), std::string::npos) << row;
    // A name the second generation lacks says so, and each name stands once.
    EXPECT_NE(page.find("| `object_get_depth` | 1 (first generation only) |"), std::string::npos);
    EXPECT_EQ(page.find("| `draw_text` |"), page.rfind("| `draw_text` |"));
}

// The table of arguments and answers fits the registries, and the page says
// each function's arguments in call order and its answer, or that it does
// not know them.
TEST(BuiltinsPage, GivesArgumentsAndAnswersThatFitTheRegistry)
{
    const std::vector<std::string> faults = BuiltinSignatureFaults();
    std::string listed;
    for (const std::string& fault : faults) listed += "  " + fault + "\n";
    EXPECT_TRUE(faults.empty()) << "builtin_signatures.cpp:\n" << listed;
    const std::string page = BuiltinsPage();
    for (const char* row : {"| `draw_text` | 3 | x, y, text | nothing |", "| `instance_create` | 3 | x, y, object |",
                            "| `audio_play_sound` | 3 | sound, priority, loop | voice id, 0 or -1 |",
                            "| `ds_list_add` | any | [list], [value], ... | nothing; without a value the bad-handle error |",
                            "| `instance_destroy` | any | [target], [perform events], ... |",
                            "| `string_copy` | 3 | text, index, count |", "| `game_end` | 0 | none | nothing |",
                            "| `camera_create_view` | 4 to 10 | (not listed) | (not listed) |"})
        EXPECT_NE(page.find(row), std::string::npos) << row;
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
