// The pages of the main menu: each family's step and drawing, run by the
// menu's step and draw-end events while `menu` holds the page's number.
#pragma once

#include <cstdint>

struct CInstance;

namespace menu {

// The values of `menu`.
enum Page : int32_t {
    kTitle = 0,
    kGameMode = 1,
    kSetup = 2,
    kStage = 3,
    kDifficulty = 4,
    kOptions = 5,
    kRounds = 6,
    kStarting = 99,
};

// Keys and pad buttons the menu reads.
namespace key {
inline constexpr int32_t backspace = 8, enter = 13, escape = 27, space = 32;
inline constexpr int32_t left = 37, up = 38, right = 39, down = 40;
inline constexpr int32_t A = 65, B = 66, D = 68, N = 78, S = 83, W = 87, X = 88, Z = 90;
inline constexpr int32_t numpad1 = 97, numpad2 = 98;
}  // namespace key
namespace pad {
inline constexpr int32_t face1 = 32769, face2 = 32770, select = 32777, start = 32778;
inline constexpr int32_t padu = 32781, padd = 32782, padl = 32783, padr = 32784;
}  // namespace pad

// The page-change rule: only while no change is pending (alarm 2 at -1);
// `menugoto` = page, the sound, alarm 2 = 8. Answers whether it started.
bool ChangePage(CInstance* self, int32_t page, int32_t sound);
bool ChangePending(CInstance* self);
// The menu-wide inputs of the step, each 1 or 0.
bool Input(CInstance* self, int32_t slot);

void Setup_Step(CInstance* self);
void Setup_Draw(CInstance* self);
void Stage_Step(CInstance* self);
void Stage_Draw(CInstance* self);
void Difficulty_Step(CInstance* self);
void Difficulty_Draw(CInstance* self);
void Rounds_Step(CInstance* self);
void Rounds_Draw(CInstance* self);
void Options_Step(CInstance* self);
void Options_Draw(CInstance* self);

}  // namespace menu
