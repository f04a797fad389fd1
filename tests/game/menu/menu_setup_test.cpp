// The player set-up page: joining by the other column's state, the scheme
// list, the step flags, readiness, the rows and the stored costume.
#include "menu_run.h"

namespace menu_test {
namespace {

using namespace menu;

// Reaches the set-up page: vs computer (mode 0) or vs player (mode 1).
void ToSetup(MenuRun& run, int mode)
{
    // The first space leaves the title and the second confirms the highlighted mode. Vs computer
    // is highlighted at first, so only mode 1 needs the down in between.
    run.Tap({key::space}, 10);
    if (mode == 1) run.Tap({key::down});
    run.Tap({key::space}, 10);
}

// Every number starts at -1, a value no case expects, so a snapshot that was never taken fails the
// comparison instead of passing by chance.
struct Columns {
    std::string player1, player2;
    double ready1 = -1, ready2 = -1, held1 = -1, select1 = -1, select2 = -1;
    bool operator==(const Columns&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Columns& c)
{
    return out << "{" << c.player1 << ", " << c.player2 << ", ready " << c.ready1 << "/" << c.ready2 << ", held1 "
               << c.held1 << ", select " << c.select1 << "/" << c.select2 << "}";
}

Columns Read()
{
    Columns c;
    c.player1 = MenuText(var::player1);
    c.player2 = MenuText(var::player2);
    c.ready1 = MenuReal(var::player1ready);
    c.ready2 = MenuReal(var::player2ready);
    c.held1 = MenuReal(var::p1held);
    c.select1 = MenuReal(var::player1select);
    c.select2 = MenuReal(var::player2select);
    return c;
}

TEST_F(MenuRun, ColumnsJoinChooseAndReadyByTheOtherColumnsState)
{
    using Keys = std::vector<std::vector<int32_t>>;
    struct Case {
        const char* name;
        int mode;
        Keys taps;
        Columns want;
    };
    const std::vector<int32_t> to_left_held = {key::enter};  // then down, down, enter
    // The wanted columns read player1, player2, ready1, ready2, held1, select1, select2. "-4" is a
    // column nobody has joined and "keyboardselect" one whose scheme list is open. On that list
    // one down reaches "keyboard", two reach "keyboarda" with held1 at 1, and four reach
    // "keyboarda" with held1 at 0. A choice puts the cursor back to 0, while a refused one leaves
    // select2 at 2.
    const Case cases[] = {
        {"enter joins player 1 only", 1, {{key::enter}}, {"keyboardselect", "-4", 0, 0, 1, 0, 0}},
        {"B joins player 2 only", 1, {{key::B}}, {"-4", "keyboardselect", 0, 0, 1, 0, 0}},
        {"space joins player 1 only", 1, {{key::space}}, {"keyboardselect", "-4", 0, 0, 1, 0, 0}},
        {"the confirming enter does not join player 2", 1, {{key::enter}, {key::down}, {key::down}, {key::enter}},
         {"keyboarda", "-4", 0, 0, 1, 0, 0}},
        {"space readies the left half, which then lets it join player 2", 1,
         {{key::enter}, {key::down}, {key::down}, {key::enter}, {key::space}},
         {"keyboarda", "keyboardselect", 1, 0, 1, 0, 0}},
        {"numpad 1 joins beside the left half", 1, {{key::enter}, {key::down}, {key::down}, {key::enter}, {key::numpad1}},
         {"keyboarda", "keyboardselect", 0, 0, 1, 0, 0}},
        {"the held half refused on the list", 1,
         {{key::enter}, {key::down}, {key::down}, {key::enter}, {key::numpad1}, {key::down}, {key::down}, {key::enter}},
         {"keyboarda", "keyboardselect", 0, 0, 1, 0, 2}},
        {"a tap entry clears the hold flag", 1, {{key::enter}, {key::down}, {key::down}, {key::down}, {key::down}, {key::enter}},
         {"keyboarda", "-4", 0, 0, 0, 0, 0}},
        {"escape leaves the list", 1, {{key::enter}, {key::escape}}, {"-4", "-4", 0, 0, 1, 0, 0}},
        {"nobody joins beside an unready legacy keyboard", 1, {{key::enter}, {key::down}, {key::enter}, {key::B}},
         {"keyboard", "-4", 0, 0, 1, 0, 0}},
        {"one space readies player 1 and joins player 2", 1, {{key::enter}, {key::down}, {key::enter}, {key::space}},
         {"keyboard", "keyboardselect", 1, 0, 1, 0, 0}},
        {"cancel then leave", 1, {{key::enter}, {key::down}, {key::enter}, {key::space}, {key::X}, {key::X}},
         {"-4", "-4", 0, 0, 1, 0, 0}},
        {"one space readies both legacy columns", 1, {{key::enter}, {key::down}, {key::enter}, {key::space}, {key::down},
         {key::enter}, {key::space}}, {"keyboard", "keyboard", 1, 1, 1, 1, 0}},  // player 2's down moved player 1's rows too
        {"escape handled by player 1 does not cancel player 2", 1, {{key::enter}, {key::down}, {key::enter}, {key::space},
         {key::down}, {key::enter}, {key::space}, {key::escape}}, {"keyboard", "keyboard", 0, 1, 1, 1, 0}},
        {"X cancels both", 1, {{key::enter}, {key::down}, {key::enter}, {key::space}, {key::down}, {key::enter},
         {key::space}, {key::X}}, {"keyboard", "keyboard", 0, 0, 1, 1, 0}},
        {"leaving sets no flag: escape also cancels player 2", 1, {{key::enter}, {key::down}, {key::enter}, {key::space},
         {key::down}, {key::enter}, {key::space}, {key::escape}, {key::escape}}, {"-4", "keyboard", 0, 0, 1, 1, 0}},
        {"the computer's column never joins", 0, {{key::B}, {key::space}}, {"keyboardselect", "ai", 0, 1, 1, 0, 0}},
        {"up on the legacy rows wraps to the value row", 1, {{key::enter}, {key::down}, {key::enter}, {key::up}},
         {"keyboard", "-4", 0, 0, 1, 6, 0}},
    };
    for (const Case& c : cases) {
        ToSetup(*this, c.mode);
        for (const auto& keys : c.taps) {
            // Each tap takes two frames, down in one and up in the next, so no key is still held
            // when the next goes down. Starting at frame n, three taps press at n, n + 2 and n + 4
            // and leave next at n + 6.
            script.down[next] = keys;
            script.up[next + 1] = keys;
            next += 2;
        }
        Columns seen;
        // next is one past the last release, so the snapshot shows the state after the final key
        // has been let go. Run needs end + 1 for frame end to be played.
        const int end = next;
        script.watch = [&](int frame) {
            if (frame == end) seen = Read();
        };
        ASSERT_EQ(Run(end + 1), 0) << c.name << ": " << Duel_FirstError();
        EXPECT_EQ(seen, c.want) << c.name;
        Restart();
    }
}

TEST_F(MenuRun, RowsWrapAndAnOutOfRangeFileValueIsCorrectedWhenVisited)
{
    // The file has to exist before Run starts the game. The hair row has the values 0 to 2, so 7
    // is out of range.
    WriteSettings("[save1]\r\nhair1=\"7\"\r\nhval=\"0\"\r\n");
    ToSetup(*this, 0);
    std::vector<double> hair, hue;
    Tap({key::enter});
    Tap({key::down});
    Tap({key::enter});          // legacy keyboard, cursor on the hair row
    const int visited = next;
    Tap({key::right});          // 0 -> 1
    Tap({key::right});          // 1 -> 2
    Tap({key::right});          // 2 -> 0
    Tap({key::up});             // value row
    Tap({key::up});             // saturation
    Tap({key::up});             // hue: 0 -> 250 without a key
    Hold({key::right}, 3);      // 250 -> 5 -> 6 -> 7
    const int end = next;
    // Hair is sampled in four frames from visited on, and hue in the last five. With end at 40 the
    // hue frames are 36 to 40, giving 0, 250, 5, 6, 7: the file's value, the correction on
    // arrival, then one change per held step.
    script.watch = [&](int frame) {
        if (frame == visited) hair.push_back(MenuReal(var::hair1));
        if (frame > visited && frame <= visited + 3) hair.push_back(MenuReal(var::hair1));
        if (frame >= end - 4 && frame <= end) hue.push_back(MenuReal(var::hval));
    };
    ASSERT_EQ(Run(end + 1), 0) << Duel_FirstError();
    // The file's 7 stays until the cursor rests on the row (step after the confirm).
    EXPECT_EQ(hair, (std::vector<double>{7, 0, 1, 2}));
    EXPECT_EQ(hue, (std::vector<double>{0, 250, 5, 6, 7}));  // 0 from the file until visited
}

TEST_F(MenuRun, TheCostumeIsStoredWhenTheSetupPageGoesBackOrOn)
{
    ToSetup(*this, 0);
    Tap({key::escape}, 12);  // back to the game mode: the fourteen keys are written
    std::map<std::string, std::string> written;
    std::string player2;
    script.watch = [&](int frame) {
        // This is the last frame that Run(next) plays, so the file and the column are read after
        // the escape has taken effect but while the menu is still running.
        if (frame == next - 1) {
            written = ReadIni(SaveFile(), "save1");
            player2 = MenuText(var::player2);
        }
    };
    ASSERT_EQ(Run(next), 0) << Duel_FirstError();
    // The count comes before the lookups below, because operator[] on a missing key would add an
    // empty entry.
    EXPECT_EQ(written.size(), 14u);
    EXPECT_EQ(written["hval2"], "5.000000");
    EXPECT_EQ(written["vval"], "120.000000");
    EXPECT_EQ(player2, "-4");
}

}  // namespace
}  // namespace menu_test

namespace menu_test {
namespace {

using namespace menu;

// In vs computer the second column is ready already, so player 1's key alone starts the countdown.
// With the press in step p, the cancel shows by p + 2, yet the page still changes between p + 8
// and p + 9: clearing the flag does not stop a countdown that has begun.
TEST_F(MenuRun, TheStagePageComesEightStepsAfterBothAreReadyEvenIfOneCancels)
{
    ToSetup(*this, 0);
    Tap({key::enter}, 2);
    Tap({key::down}, 2);
    Tap({key::enter}, 2);                 // legacy keyboard
    const int ready = next;
    Tap({key::space, key::escape}, 2);    // ready and cancel at once: only the ready key acts
    Tap({key::escape}, 2);                // cancelled during the countdown
    std::map<int, double> page, ready1;
    script.watch = [&](int frame) {
        // Recording each frame lets the checks pick their steps afterwards. A frame that was never
        // played would read as 0 through operator[], so the run has to reach pressed + 9.
        page[frame] = MenuReal(var::menu);
        ready1[frame] = MenuReal(var::player1ready);
    };
    ASSERT_EQ(Run(ready + 14), 0) << Duel_FirstError();
    const int pressed = StepOf(ready);
    EXPECT_EQ(ready1[pressed], 1);
    EXPECT_EQ(ready1[pressed + 2], 0);
    // The countdown starts in the step after the ready press.
    EXPECT_EQ(page[pressed + 8], kSetup);
    EXPECT_EQ(page[pressed + 9], kStage);
    // Going on to the stage page stores the costume just as going back does.
    EXPECT_EQ(ReadIni(SaveFile(), "save1").size(), 14u);
}

}  // namespace
}  // namespace menu_test
