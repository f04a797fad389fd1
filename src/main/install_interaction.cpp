// The interaction built-ins' services: the dialogs with their result maps,
// and the highscore table kept in the save area and drawn with the text layer.
#include "main/install_parts.h"

#include <string>
#include <vector>

#include "core/system/console.h"
#include "gfx/frame/device_setup.h"
#include "net/debug/link.h"
#include "data/ds/ds_engine.h"
#include "data/save_area.h"
#include "draw/text/text.h"
#include "gfx/frame/display.h"
#include "gfx/device/graphics_device.h"
#include "gfx/frame/window_map.h"
#include "input/desktop_dialogs.h"
#include "input/dialogs.h"
#include "input/highscore.h"
#include "input/interaction_services.h"
#include "runner/base/command_line.h"
#include "runner/loading/game_data.h"
#include "runner/instances/run_state.h"

namespace {

// A game without a save area keeps its table for the run only.
std::string HighscorePath()
{
    return LoadSave_GetSaveArea().empty() ? std::string() : LoadSave_ResolveSavePath(HIGHSCORE_FILE);
}

void DrawHighscore(double x1, double y1, double x2, double y2)
{
    HighscoreText text;
    text.draw = [](float x, float y, const char* t) { Text_Draw(x, y, t, -1, -1); };
    text.width = [](const char* t) { return Text_Width(t, -1); };
    Score_Draw(x1, y1, x2, y2, text);
}

int32_t DialogMap(const DialogMapField* fields, int32_t count)
{
    std::vector<DsMapPair> pairs;
    for (int32_t i = 0; i < count; ++i) pairs.push_back({fields[i].key, fields[i].number, fields[i].text});
    return DS_Map_CreateFromPairs(count, pairs.data());
}

bool ChooseFile(bool save, const char* filter, const char* name, const char* dir, const char* title, std::string* out)
{
    FileChooserRequest r;
    r.save = save;
    r.filter = filter != nullptr ? filter : "";
    r.name = name != nullptr ? name : "";
    r.directory = dir != nullptr ? dir : "";
    r.title = title != nullptr ? title : "";
    if (!IO_ChooseFile(r, out)) return false;
    // The file layer lets scripts use exactly the files the player picked.
    Whitelist_AddExact(save ? WriteWhitelist : ReadWhitelist, out->c_str());
    return true;
}

// Without a game file the person may pick one: every file is offered.
bool ChooseGameFile(std::string* path) { return IO_ChooseFile(FileChooserRequest {}, path); }

// A modal dialog blocks the main thread: the debugger link is serviced
// from its own thread meanwhile.
struct DialogHold {
    bool held = Debug_IsConnected();
    DialogHold()
    {
        if (held) Debug_StartDialogThread();
    }
    ~DialogHold()
    {
        if (held) Debug_StopDialogThread();
    }
};

// Nobody answers a headless run's question or entry: its text goes where a
// headless message box's does (the -output log), and it is answered No,
// or cancelled.
DialogProvider HeadlessDialogs()
{
    DialogProvider p;
    p.question = [](const char*, const char* text) {
        DebugConsole->Output("%s\n", text);
        return false;
    };
    p.get_string = [](const char*, const char* prompt, const char*, std::string*) {
        DebugConsole->Output("%s\n", prompt);
        return false;
    };
    return p;
}

void InstallDialogs()
{
    DialogServices& d = Dialog_Services();
    d.caption = GR_Window_GetCaption;
    d.leave_fullscreen = GR_D3D_LeaveFullscreen;
    d.make_map = DialogMap;
    Dialog_SetProvider(Runner_Settings().headless ? HeadlessDialogs() : DesktopDialogs_Provider());
    DesktopDialogs_SetBoxProgram(Runner_Settings().exe_path);
    GameData_Hooks().choose_game_file = ChooseGameFile;

    InteractionServices& s = Interaction_Services();
    s.show_message = [](const char* text) {
        DialogHold hold;
        Display_MessageBox(text);
    };
    s.show_question = [](const char* text) {
        DialogHold hold;
        return InputQuery_ShowQuestion(text);
    };
    s.get_string = [](const char* prompt, const char* default_text, std::string* out) {
        DialogHold hold;
        return InputQuery_GetString(prompt, default_text, out);
    };
    s.request_message = InputQuery_RequestMessage;
    s.request_question = InputQuery_RequestQuestion;
    s.request_input = [](const char* prompt, const char* text, bool) { return InputQuery_RequestInput(prompt, text); };
    s.request_login = InputQuery_RequestLogin;
    s.open_file = [](const char* filter, const char* name, const char* dir, const char* title, std::string* out) {
        return ChooseFile(false, filter, name, dir, title, out);
    };
    s.save_file = [](const char* filter, const char* name, const char* dir, const char* title, std::string* out) {
        return ChooseFile(true, filter, name, dir, title, out);
    };
}

}  // namespace

void Install_HighscoreLoad()
{
    Highscore_Reset();
    const std::string path = HighscorePath();
    if (!path.empty()) Score_Read(path.c_str());
}

void Install_HighscoreSave()
{
    const std::string path = HighscorePath();
    if (!path.empty()) Score_Save(path.c_str());
}

void Install_InteractionServices()
{
    InstallDialogs();
    InteractionServices& s = Interaction_Services();
    s.score_reset = Score_Reset;
    s.score_add = [](const char* name, int32_t score) { Score_Add(name, score); };
    s.score_value = Score_GetValue;
    s.score_name = Score_GetName;
    s.score_draw = DrawHighscore;
    s.current_score = [] { return Run_State().score; };
}
