// The fighter's failure paths: arithmetic on a number variable that holds
// text stops the game with the runtime's fatal error, as compiled game code
// does, and the report names the event and the line of the statement.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "core/errors/error.h"
#include "runner/instances/run_state.h"
#include "fighter_fixture.h"

namespace {

using namespace fighter_test;

// The line the last report gives for the frame `name`; -1 when it names none.
int ReportedLine(const std::string& name)
{
    const std::string report = Error_LastText();
    const std::string key = "called from - " + name + " (line ";
    const size_t at = report.find(key);
    return at == std::string::npos ? -1 : std::atoi(report.c_str() + at + key.size());
}

TEST(FighterErrorReports, TextInANumberStopsTheGameAtItsStatement)
{
    const char* const kStep = "zkl_Object_obj_player_Step_0";
    const char* const kBlood = "zkl_Object_obj_player_Alarm_1";
    const std::string add = "FATAL unable to add a number to string";
    const std::string sub = "FATAL invalid type for -=";
    struct Case {
        const char* what;
        std::function<ShovePair()> set_up;  // the fighter whose event runs first
        int32_t entry;
        const char* frame;
        std::string message;  // how the fatal error begins
        int first_line, last_line;
    };
    const auto fighter = [](std::function<void(CInstance*)> prepare) {
        return [prepare] {
            CInstance* f = Ready();
            prepare(f);
            return ShovePair{f, nullptr};
        };
    };
    const Case cases[] = {
        {"breath of the idle breath", fighter([](CInstance* f) {
             Set(f, "cold", 1.0);
             Set(f, "breath", Value("x"));
         }),
         fighter_code::step, kStep, add, 1802, 1802},
        {"fatigue of the idle breath", fighter([](CInstance* f) {
             Set(f, "cold", 1.0);
             Set(f, "fatigue", Value("x"));
         }),
         fighter_code::step, kStep, sub, 1800, 1800},
        {"fatigue at the end of the step", fighter([](CInstance* f) { Set(f, "fatigue", Value("x")); }),
         fighter_code::step, kStep, add, 2762, 2766},
        {"dead at the death onset", fighter([](CInstance* f) {
             Set(f, "hp", 0.0);
             Set(f, "dead", Value("x"));
         }),
         fighter_code::step, kStep, add, 1190, 1190},
        {"missdelay of the miss penalty", fighter([](CInstance* f) {
             Set(f, "misscounter", 1.0);
             Set(f, "missdelay", Value("x"));
         }),
         fighter_code::step, kStep, sub, 1242, 1252},
        {"countertime in a block's freeze", fighter([](CInstance* f) {
             Set(f, "hitstop", 1.0);
             Set(f, "blockbuffer", 1.0);
             Set(f, "countertime", Value("x"));
         }),
         fighter_code::step, kStep, sub, 2744, 2745},
        {"hspd of the attack out of a dodge", fighter([](CInstance* f) {
             Set(f, "state", Value("dodge"));
             Set(f, "caninput", 0.0);
             Set(f, "sprchange", 1.0);
             Set(f, "sprite_index", Real(f, "anim_dodgemid"));
             Set(f, "image_index", Real(f, "image_number") - 0.45);
             Set(f, "strikebuffer", 1.0);
             Set(f, "right", 1.0);
             Set(f, "hspd", Value("x"));
         }),
         fighter_code::step, kStep, add, 2199, 2199},
        {"missdelay of a fighter a shove pushes back", [] {
             const ShovePair p = ShoveAt(0, 1.5);
             Set(p.met, "missdelay", Value("x"));
             return p;
         },
         fighter_code::step, kStep, add, 2358, 2358},
        {"missdelay of a fighter a grab turns", [] {
             const ShovePair p = ShoveAt(1, 2.0);
             Set(p.met, "missdelay", Value("x"));
             return p;
         },
         fighter_code::step, kStep, add, 2387, 2387},
        {"coldtimer of the death blood", fighter([](CInstance* f) {
             Set(f, "hp", 0.0);
             Set(f, "sprite_index", Real(f, "anim_die4"));
             Set(f, "coldtimer", Value("x"));
         }),
         fighter_code::alarm0 + 1, kBlood, add, 89, 89},
    };
    RunInDuel([&] {
        for (const Case& c : cases) {
            const ShovePair p = c.set_up();
            Error_State().suppressed = false;
            g_errors.clear();
            {
                error_sink::ExpectFatal expect(c.message.substr(std::strlen("FATAL ")));
                // The program ends at the first fatal report; here the sink
                // returns and the event's native code runs on to its end,
                // meeting the wrong value again.
                error_sink::AllowFatal after(error_sink::Pattern{"^(unable to add a number to string|invalid type for -=)"});
                RunEntry(c.entry, p.shover);
            }
            if (g_errors.empty()) {
                ADD_FAILURE() << c.what << ": no error";
            } else {
                EXPECT_EQ(g_errors[0].rfind(c.message, 0), 0u) << c.what << ": " << g_errors[0];
                const int line = ReportedLine(c.frame);
                EXPECT_GE(line, c.first_line) << c.what << "\n" << Error_LastText();
                EXPECT_LE(line, c.last_line) << c.what << "\n" << Error_LastText();
            }
            for (CInstance* i : {p.shover, p.met})
                if (i != nullptr) Instance_Destroy(i, i, 0, nullptr);
            // The fatal error stopped the game; the next case runs it on.
            Run_State().room_command = ROOM_COMMAND_NONE;
        }
        g_errors.clear();
        Error_State().suppressed = false;
    });
}

}  // namespace
