// The game structure of a loaded native-code game with first-generation
// data: room creation code of placed instances refers to native entries
// (code base 0), and the name section ends with every text of the string
// chunk.
#include "game_harness.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../net/debug_client.h"
#include "data/buffer.h"
#include "net/debug/structure_writer.h"
#include "room/scene/room.h"
#include "runner/datafile/debug_info.h"
#include "runner/loading/game_data.h"
#include "script/builtins/builtin_registry.h"
#include "script/variables/builtin_variables.h"
#include "script/variables/variables.h"

using namespace harness;

namespace {

std::string Written(const Buffer_Standard& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.data), size_t(buffer.position));
}

TEST(DebugStructureGame, NativeCreationCodeSendsCodeBaseZeroAndFirstGenerationNamesEndWithTheStrings)
{
    Game game;
    const int knight = game.AddObject("o_knight");
    const int room = game.AddRoom("rm_start");
    const int made = game.Logger("made");
    game.Place(room, knight, 10, 20, made);
    game.Place(room, knight, 30, 40);
    const std::vector<uint8_t> bytes = game.Build();
    ResetAll();
    Room_InstallServices();
    GameData_Hooks().get_game_data = FillDescriptor;
    Code_SetNativeTable(Rows().data(), kCodeRows);
    ASSERT_TRUE(GameData_LoadMemory(bytes.data(), bytes.size()) && GameData_ReadHeader() && LoadGameData());
    ASSERT_FALSE(Header_Settings().second_generation);

    Buffer_Standard rooms{0, BUFFER_GROW, 1};
    Debug_WriteRooms(&rooms);
    debug_test::ReplyReader r{Written(rooms)};
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.Text(), "rm_start");
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);  // no room creation code
    EXPECT_EQ(r.U32(), 1u);           // only the instance with creation code
    EXPECT_EQ(r.U32(), uint32_t(made));
    EXPECT_EQ(r.U64(), 0u);
    EXPECT_EQ(r.Text(), "<null>");  // no debug-information file
    EXPECT_EQ(r.U32(), uint32_t(knight));
    EXPECT_EQ(r.Left(), 0u);
    EXPECT_FALSE(r.failed);

    Buffer_Standard names{0, BUFFER_GROW, 1};
    Debug_WriteFunctionNames(&names);
    debug_test::ReplyReader n{Written(names)};
    for (int k = n.U32(); k > 0; --k) n.Text();  // functions
    for (int k = n.U32(); k > 0; --k) n.Text();  // built-in variables
    for (int k = n.U32(); k > 0; --k) n.S32(), n.Text();
    for (int k = n.U32(); k > 0; --k) n.S32(), n.Text();
    for (int k = n.U32(); k > 0; --k) {
        n.Text();
        for (int j = n.U32(); j > 0; --j) n.S32(), n.Text();
    }
    EXPECT_NE(n.U64(), 0u);
    const uint32_t count = n.U32();
    EXPECT_EQ(count, GameData_State().strings.count);
    std::vector<std::string> strings;
    for (uint32_t k = 0; k < count; ++k) strings.push_back(n.Text());
    EXPECT_EQ(n.Left(), 0u);
    EXPECT_FALSE(n.failed);
    for (const char* text : {"o_knight", "rm_start"})
        EXPECT_NE(std::find(strings.begin(), strings.end(), text), strings.end()) << text;
    ResetAll();
}

// The room section names each instance with creation code from the
// debug-information file's INST records, the n-th instance (over all rooms)
// by the n-th record: it read record n + 1, and past the chunk for the last.
TEST(DebugStructureGame, InstancesWithCreationCodeAreNamedByTheirOwnDebugRecord)
{
    Game game;
    const int knight = game.AddObject("o_knight");
    const int room = game.AddRoom("rm_start");
    const int made = game.Logger("made");
    game.Place(room, knight, 10, 20, made);
    game.Place(room, knight, 30, 40, made);
    const std::vector<uint8_t> bytes = game.Build();
    ResetAll();
    Room_InstallServices();
    GameData_Hooks().get_game_data = FillDescriptor;
    Code_SetNativeTable(Rows().data(), kCodeRows);
    ASSERT_TRUE(GameData_LoadMemory(bytes.data(), bytes.size()) && GameData_ReadHeader() && LoadGameData());

    // FORM { INST {2, record0, record1}, TEXT {record0: name0, record1: name1, the names} }
    std::vector<uint8_t> debug;
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) debug.push_back(uint8_t(v >> (8 * i)));
    };
    auto tag = [&](const char* t) { debug.insert(debug.end(), t, t + 4); };
    tag("FORM");
    put(0);
    tag("INST");
    put(12);
    put(2);
    put(36);  // record 0
    put(40);  // record 1
    tag("TEXT");
    put(8 + 6 + 7);
    put(44);  // name of record 0
    put(50);  // name of record 1
    for (const char* name : {"first", "second"}) debug.insert(debug.end(), name, name + std::strlen(name) + 1);
    debug[4] = uint8_t(debug.size() - 8);
    ASSERT_TRUE(DebugInfo_Load({debug.begin(), debug.end()}));

    Buffer_Standard rooms{0, BUFFER_GROW, 1};
    Debug_WriteRooms(&rooms);
    debug_test::ReplyReader r{Written(rooms)};
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.Text(), "rm_start");
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    EXPECT_EQ(r.U32(), 2u);
    for (const char* name : {"first", "second"}) {
        EXPECT_EQ(r.U32(), uint32_t(made));
        EXPECT_EQ(r.U64(), 0u);
        EXPECT_EQ(r.Text(), name);
        EXPECT_EQ(r.U32(), uint32_t(knight));
    }
    EXPECT_EQ(r.Left(), 0u);
    EXPECT_FALSE(r.failed);
    DebugInfo_Reset();
    ResetAll();
}

}  // namespace
