// A timeline of the controller for flow tests: what each step left, and
// the sounds each step started.
#pragma once

#include <vector>

#include "audio/sound.h"
#include "audio/voice.h"
#include "match_run.h"

namespace matchrun {

inline constexpr double kCream = 255 + 217 * 256 + 179 * 65536;
inline constexpr double kHighlight = 255 + 51 * 256;

// The controller as the step before left it.
struct Moment {
    int alarm0 = -9;  // as the step saw it
    double count1, count2, p1k, p2k, fc1, fc2, fc3, winner, fade, fadein, display_menu, rounds, menu_select;
    int score_started = 0, stop_started = 0, ui2_started = 0;  // voices started by the step
    int32_t room = -1;
};

inline std::vector<Moment> g_timeline;

// Voices of a sound started since the last look; they are stopped at once
// so the next look sees only new ones.
inline int Started(int32_t sound)
{
    int n = 0;
    for (AudioVoice* v : Audio_State().voices)
        if (v->active && v->sound_id == sound) {
            ++n;
            Audio_StopVoice(v, true);
        }
    return n;
}

inline void Note()
{
    CInstance* c = Controller();
    Moment m;
    m.room = Room();
    if (c != nullptr) {
        m.alarm0 = c->GetAlarm(0);
        m.count1 = Number(c, var::count1);
        m.count2 = Number(c, var::count2);
        m.p1k = Number(c, var::p1k);
        m.p2k = Number(c, var::p2k);
        m.fc1 = Number(c, var::fontcolor1);
        m.fc2 = Number(c, var::fontcolor2);
        m.fc3 = Number(c, var::fontcolor3);
        m.winner = Number(c, var::winner);
        m.fade = Number(c, var::fade);
        m.fadein = Number(c, var::fadein);
        m.display_menu = Number(c, var::display_menu);
        m.rounds = Number(c, var::rounds);
        m.menu_select = Number(c, var::menu_select);
    }
    m.score_started = Started(asset::s_score);
    m.stop_started = Started(asset::s_stop);
    m.ui2_started = Started(asset::s_ui2);
    g_timeline.push_back(m);
}

// What the step that saw `alarm0` left (the first such step).
inline const Moment* After(int alarm0)
{
    for (const Moment& m : g_timeline)
        if (m.alarm0 == alarm0) return &m;
    return nullptr;
}

inline void Kill(double tag) { SetNumber(FighterTagged(tag), var::hp, 0); }

}  // namespace matchrun
