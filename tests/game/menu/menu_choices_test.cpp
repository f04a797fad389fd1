// The stage, difficulty and rounds pages: wraps, the stored words, the
// difficulty following the cursor, the rounds' clamp and rows per mode, and
// the match start obeyed while a page change is pending.
#include "menu_run.h"

namespace menu_test {
namespace {

using namespace menu;

// Puts the menu on a page in a mode at the end of frame 1.
void OnPage(MenuRun& run, double page, double mode, std::function<void(CInstance*)> extra = nullptr)
{
    // Captured by value, since the hook runs after OnPage has returned. It acts in frame 1 only,
    // so the taps' later changes are not overwritten.
    run.script.watch = [=](int frame) {
        if (frame != 1) return;
        SetReal(Menu(), var::menu, page);
        SetReal(Menu(), var::gamemode, mode);
        // Runs last, so a test can override what the page and mode settings left.
        if (extra) extra(Menu());
    };
}

// Runs the taps and answers the menu's variable after them.
std::string After(MenuRun& run, int32_t slot)
{
    std::string value;
    // The watch set by OnPage is kept and called first; replacing it outright would leave the menu
    // on its opening page.
    auto first = run.script.watch;
    const int end = run.next;
    run.script.watch = [&, first, end](int frame) {
        if (first) first(frame);
        if (frame == end) value = MenuText(slot);
    };
    // One frame beyond end, so that the watch is called for frame end and fills value. EXPECT is
    // used because ASSERT cannot return from a function with a result.
    EXPECT_EQ(run.Run(end + 1), 0) << Duel_FirstError();
    // Lets the next case of a loop start from a new run in the same test.
    run.Restart();
    return value;
}

TEST_F(MenuRun, ThePagesCursorsWrapAndStoreTheirChoice)
{
    struct Case {
        const char* name;
        double page, mode;
        std::vector<int32_t> taps;
        int32_t slot;
        std::string want;
    };
    // The expected values follow from the starting rows. Stage starts at row 0 of 0 to 8, so one
    // up gives 8. Difficulty starts at row 2 of 0 to 4, so three ups go 1, 0, 4, while the stored
    // difficulty is 0 at row 4. Rounds start at 3, so four lefts go 2, 1, 1, 1.
    const Case cases[] = {
        {"stage up from Random gives Custom", kStage, 0, {key::up}, var::stageselect, "8"},
        {"stage down from Custom gives Random", kStage, 0, {key::up, key::down}, var::stageselect, "0"},
        {"Field stores pyramid", kStage, 0, {key::down, key::down, key::space}, var::stagepick, "pyramid"},
        {"Outskirts stores field", kStage, 0, {key::up, key::up, key::space}, var::stagepick, "field"},
        {"difficulty follows the cursor", kDifficulty, 0, {key::down, key::down}, var::difficulty, "0"},
        {"difficulty wraps from Foolish to Master", kDifficulty, 0, {key::up, key::up, key::up}, var::difselect, "4"},
        {"Master then back keeps 0", kDifficulty, 0, {key::down, key::down, key::escape}, var::difficulty, "0"},
        {"vs player has two rounds rows", kRounds, 1, {key::down, key::down}, var::roundmode, "0"},
        {"vs player up from the first row", kRounds, 1, {key::up}, var::roundmode, "1"},
        {"vs computer has Survival", kRounds, 0, {key::up}, var::roundmode, "2"},
        {"rounds stop at 1", kRounds, 0, {key::down, key::left, key::left, key::left, key::left}, var::rounds, "1"},
        {"left on Infinite changes nothing", kRounds, 0, {key::left}, var::rounds, "3"},
        {"back from stage clears player 1's readiness", kStage, 0, {key::escape}, var::player1ready, "0"},
        {"back from stage keeps player 2's", kStage, 0, {key::escape}, var::player2ready, "1"},
    };
    for (const Case& c : cases) {
        OnPage(*this, c.page, c.mode, [](CInstance* m) {
            // Both flags start at 1, so the last two cases can tell the one that is cleared from
            // the one that is kept.
            SetReal(m, var::player1ready, 1);
            SetReal(m, var::player2ready, 1);
        });
        for (int32_t k : c.taps) Tap({k}, 2);
        EXPECT_EQ(After(*this, c.slot), c.want) << c.name;
    }
}

TEST_F(MenuRun, UpAndStartInOneStepStoreTheWordUnderTheNewRow)
{
    OnPage(*this, kStage, 0);
    // Both keys go in one tap. The cursor must move from row 0 to row 8 before the word is stored,
    // or the first row's word would be kept.
    Tap({key::up, key::space}, 2);
    EXPECT_EQ(After(*this, var::stagepick), "custom");
}

TEST_F(MenuRun, RoundsReachFiftyAndStopThere)
{
    OnPage(*this, kRounds, 0, [](CInstance* m) { SetReal(m, var::rounds, 49); });
    // Leaves the Infinite row, where left and right do not change the number.
    Tap({key::down}, 2);
    Tap({key::right}, 2);
    Tap({key::right}, 2);
    // From 50, a winning left would show as 49.
    Tap({key::right, key::left}, 2);  // both pressed: right wins, still clamped
    EXPECT_EQ(After(*this, var::rounds), "50");
}

TEST_F(MenuRun, StartOnTheRoundsPageIsObeyedWhileABackIsPending)
{
    // Row 2 is Survival, which exists only against the computer; in mode 1 the page has to bring
    // it back to 0.
    OnPage(*this, kRounds, 1, [](CInstance* m) { SetReal(m, var::roundmode, 2); });
    double first_roundmode = -1;
    auto set_up = script.watch;
    script.watch = [&, set_up](int frame) {
        set_up(frame);
        if (frame == 2) first_roundmode = MenuReal(var::roundmode);
    };
    Tap({key::escape}, 2);
    // Start comes right after the back key, before the page change has been carried out.
    Tap({key::space}, 4);
    int32_t room = -1;
    auto before = script.watch;
    script.watch = [&, before](int frame) {
        before(frame);
        // Overwritten every frame, so after the run it holds the room of the last frame.
        room = Run_State().room_index;
    };
    ASSERT_EQ(Run(next), 0) << Duel_FirstError();
    EXPECT_EQ(first_roundmode, 0);  // vs player has no Survival row
    EXPECT_EQ(room, asset::room0);
}

}  // namespace
}  // namespace menu_test
