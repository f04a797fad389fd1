// The action group's services: dialogs, highscores and the mouse from the
// input layer, sounds from the audio system, the window, screenshots, the
// desktop's opener and the resource replacements, the legacy sound table and
// the CD player.
#include "main/install_parts.h"

#include "audio/cd_audio.h"
#include "audio/legacy_sound.h"
#include "audio/sound.h"
#include "audio/voice.h"
#include "data/file_system.h"
#include "data/save_area.h"
#include "draw/sprites/background.h"
#include "draw/sprites/background_file.h"
#include "draw/sprites/sprite.h"
#include "draw/sprites/sprite_runtime.h"
#include "gfx/frame/window_map.h"
#include "input/interaction_services.h"
#include "room/saving/screenshot.h"
#include "runner/builtins/actions.h"

namespace {

// A headless run's dialogs answer without waiting and log their text.
bool ShowQuestion(const char* text)
{
    // The service is looked up at each call, so the input layer may fill its table after this
    // group is installed. With no question service set, the answer is false, the same as a
    // refusal.
    return Interaction_Services().show_question != nullptr && Interaction_Services().show_question(text);
}

void ShowActionMessage(const char* text)
{
    // Without a message service the text is dropped and the caller simply carries on.
    if (Interaction_Services().show_message) Interaction_Services().show_message(text);
}

void HighscoreDraw(double x1, double y1, double x2, double y2)
{
    if (Interaction_Services().score_draw) Interaction_Services().score_draw(x1, y1, x2, y2);
}

void HighscoreClear()
{
    if (Interaction_Services().score_reset) Interaction_Services().score_reset();
}

void Fullscreen(int32_t mode)
{
    // Mode 1 gives a window and mode 2 fullscreen; any other value toggles. Mode 0 while
    // fullscreen is on therefore passes false and returns to a window.
    GR_Window_SetFullscreen(mode == 1 ? false : mode == 2 ? true : !GR_Window_GetFullscreen());
}

// Swaps in a new file and frame count while the sprite's current collision, transparency,
// smoothing and origin settings are passed on unchanged. An index without a sprite answers false
// before anything is read from it.
bool ReplaceSprite(int32_t index, const char* file, int32_t frames)
{
    const CSprite* s = Sprite_Get(index);
    if (s == nullptr) return false;
    return Sprite_Replace(index, file, frames, s->precise, s->transparent, s->smooth, s->origin_x, s->origin_y);
}

bool ReplaceBackground(int32_t index, const char* file)
{
    // The null test must stay first: the && keeps the settings from being read when no background
    // has this index.
    const CBackground* b = Background_Get(index);
    return b != nullptr && Background_Replace(index, file, b->transparent, b->smooth, b->preload);
}

}  // namespace

void Install_ActionServices()
{
    // Bound by reference, so the assignments below fill the shared table itself; a copy would be
    // lost on return.
    ActionServices& a = Action_Services();
    a.show_message = ShowActionMessage;
    a.show_question = ShowQuestion;
    a.highscore_draw = HighscoreDraw;
    a.highscore_clear = HighscoreClear;
    a.mouse_check = IO_MouseCheck;
    a.new_audio = Audio_NewSystem;
    a.audio_play = [](int32_t sound, bool loop) { Audio_PlaySimpleSound(sound, 1.0f, loop ? 1 : 0); };
    a.audio_stop = Audio_StopSound;
    a.audio_playing = Audio_IsPlaying;
    a.legacy_play = Sound_Play;
    a.legacy_stop = Sound_Stop;
    a.legacy_playing = Sound_IsPlaying;
    a.legacy_exists = Sound_Exists;
    a.legacy_replace = [](int32_t sound, const char* file) {
        const CSoundLegacy* s = Sound_Get(sound);
        // The existing entry supplies kind and preload, so only the file changes; an unknown sound
        // answers false.
        return s != nullptr && Sound_Replace(sound, file, s->kind, s->preload);
    };
    a.cd_play = CD_Play;
    a.cd_stop = CD_Stop;
    a.cd_pause = CD_Pause;
    a.cd_resume = CD_Resume;
    a.cd_present = CD_Present;
    a.cd_playing = CD_Playing;
    // Showing passes cursor 0, hiding passes -1.
    a.set_cursor = [](bool show) { GR_Window_SetCursor(show ? 0 : -1); };
    a.fullscreen = Fullscreen;
    a.snapshot = Command_SaveScreenshot;
    a.open_webpage = [](const char* text) {
        return File_ShellExecute(text, "", File_GetCurrentDirectory().c_str());
    };
    // The save area is asked first, and the bundle only when the file is not found there.
    a.file_exists = [](const char* file) { return LoadSave_SaveFileExists(file) || LoadSave_BundleFileExists(file); };
    a.sprite_exists = [](int32_t index) { return Sprite_Exists(index); };
    a.replace_sprite = ReplaceSprite;
    a.background_exists = [](int32_t index) { return Background_Exists(index); };
    a.replace_background = ReplaceBackground;
}
