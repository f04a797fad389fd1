// The name/function table of the game's 185 code entries. Entries whose
// logic is not written yet push their frame and return: they are listed by
// Game_UnbuiltEntries so nothing looks finished that is not.
#include <array>
#include <utility>

#include "game/native.h"
#include "game/tables.h"

namespace {

constexpr int32_t kFirstEvent = 41;  // entries below are scripts

template <int32_t N>
RValue* Unbuilt(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    FrameGuard frame(kEntryNames[N]);
    if (N < kFirstEvent && result != nullptr) Game_ScriptResultStart(result);
    return result;
}

template <int32_t... N>
std::array<NativeCodeRow, sizeof...(N)> MakeRows(std::integer_sequence<int32_t, N...>)
{
    return {{{kEntryNames[N], &Unbuilt<N>}...}};
}

// Code ids whose logic a later change writes; each does nothing until then.
// Remove an id from here when its function takes its row.
const int32_t kUnbuilt[] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
    32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
    48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63,
    64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79,
    80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95,
    96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
    112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,
    128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143,
    144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159,
    160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175,
    176, 177, 178, 179, 180, 181, 182, 183, 184,
};

const std::array<NativeCodeRow, kGameCodeEntryCount> g_rows =
    MakeRows(std::make_integer_sequence<int32_t, kGameCodeEntryCount>());

}  // namespace

const NativeCodeRow* Game_CodeTable() { return g_rows.data(); }

const int32_t* Game_UnbuiltEntries(int32_t* count)
{
    *count = int32_t(sizeof kUnbuilt / sizeof kUnbuilt[0]);
    return kUnbuilt;
}

bool Game_EntryNameProvisional(int32_t code_id)
{
    for (int32_t i = 0; i < kProvisionalEntryCount; ++i)
        if (kProvisionalEntries[i] == code_id) return true;
    return false;
}
