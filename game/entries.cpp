// The name/function table of the game's 185 code entries. Each area of the
// game lists the entries it writes (entry_binding.h); the others push their
// frame and return, and Game_UnbuiltEntries lists them so nothing looks
// finished that is not.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "game/entry_binding.h"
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

struct CodeTable {
    std::array<NativeCodeRow, kGameCodeEntryCount> rows;
    std::vector<int32_t> unbuilt;
};

// Binding an id twice or outside the table is a programming error of the
// game layer: stop at once rather than run the wrong code.
CodeTable BuildTable()
{
    CodeTable table{MakeRows(std::make_integer_sequence<int32_t, kGameCodeEntryCount>()), {}};
    bool bound[kGameCodeEntryCount] = {};
    const EntryList lists[] = {Game_CommonEntries(), Game_FighterEntries(), Game_StrokeEntries(),
                               Game_EffectsEntries(), Game_ArenaEntries(), Game_AiEntries(),
                               Game_MatchEntries(), Game_MenuEntries()};
    for (const EntryList& list : lists)
        for (int32_t i = 0; i < list.count; ++i) {
            const EntryBinding& b = list.rows[i];
            if (b.code_id < 0 || b.code_id >= kGameCodeEntryCount || bound[b.code_id] || b.function == nullptr) {
                std::fprintf(stderr, "game code entry %d bound badly\n", b.code_id);
                std::abort();
            }
            bound[b.code_id] = true;
            table.rows[b.code_id].function = b.function;
        }
    for (int32_t id = 0; id < kGameCodeEntryCount; ++id)
        if (!bound[id]) table.unbuilt.push_back(id);
    return table;
}

const CodeTable& Table()
{
    static const CodeTable table = BuildTable();
    return table;
}

}  // namespace

const NativeCodeRow* Game_CodeTable() { return Table().rows.data(); }

const int32_t* Game_UnbuiltEntries(int32_t* count)
{
    *count = int32_t(Table().unbuilt.size());
    return Table().unbuilt.data();
}

bool Game_EntryNameProvisional(int32_t code_id)
{
    for (int32_t i = 0; i < kProvisionalEntryCount; ++i)
        if (kProvisionalEntries[i] == code_id) return true;
    return false;
}
