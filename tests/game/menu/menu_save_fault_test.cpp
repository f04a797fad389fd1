// The duel's settings save (savedata.ini) through the faults of a user's
// machine, run from inside a running duel: the file afterwards is the old
// one whole or the new one whole, 40 kills at random moments included.
#include "../../support/save_faults.h"
#include "game/menu/menu_settings.h"
#include "menu_run.h"

namespace menu_test {
namespace {

TEST_F(MenuRun, TheSettingsSaveLeavesSavedataWholeThroughEveryFault)
{
    save_faults::Table table;
    bool ran = false;
    script.watch = [&](int frame) {
        if (frame != 2 || ran) return;
        ran = true;
        CInstance* m = Menu();
        ASSERT_NE(m, nullptr);
        // The payload's first byte picks the music volume the save writes.
        save_faults::Writer w {"duel_settings", LoadSave_GetSaveArea() + "savedata.ini",
                               [m](const std::string& p) {
                                   SetGlobal(global_var::musicvolume, (uint8_t(p[0]) % 100) / 100.0);
                                   menu::Settings_WriteOptions(m);
                               },
                               0, save_faults::SortedLines};
        std::filesystem::create_directories(save_faults::Folder(w.file));
        save_faults::RunSpaceFaults({w}, &table);
        save_faults::RunKills(w, 1, 40, &table, 103);
        save_faults::RunTwoRunners(w, 1, 5, &table);
    };
    ASSERT_EQ(Run(4), 0) << Duel_FirstError();
    EXPECT_TRUE(ran);
    save_faults::Check(table);
}

}  // namespace
}  // namespace menu_test
