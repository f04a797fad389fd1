// The game-structure packet byte by byte: code entries with their byte code
// (padding, entries inside another's code, native entries), objects and
// their events, the name tables, and the sections of an empty game.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/memory/memory.h"
#include "debug_inspect_support.h"
#include "net/debug/state_writer.h"
#include "net/debug/structure_writer.h"
#include "os/system/system_info.h"
#include "room/scene/room.h"
#include "room/scene/room_table.h"
#include "runner/instances/event_type.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/object.h"
#include "runner/events/timeline.h"
#include "script/builtins/builtin_registry.h"
#include "script/variables/builtin_variables.h"
#include "script/code/bytecode.h"
#include "script/code/code.h"
#include "script/code/script.h"
#include "script/variables/variables.h"

namespace {

using debugtest::Reply;
using debugtest::ReplyReader;
using debugtest::Request;

// What the build service below turns into a code entry. An entry's id is its index in g_sources.
struct EntrySource {
    std::string name;
    std::string bytes;
    int32_t offset;  // inside another entry's code when not 0
};
// Built entries keep a pointer to the name stored here, so a test fills the list before making
// entries and leaves it alone while they live.
std::vector<EntrySource> g_sources;

RValue* NativeNothing(CInstance*, CInstance*, RValue* result, int, RValue**) { return result; }
// Entries find their row by id: entry 0 takes the first name and entry 1 the second.
const NativeCodeRow kNativeRows[] = {{"gml_Object_o_duel_Step_0", NativeNothing}, {"gml_Script_spin", NativeNothing}};

class DebugStructure : public debugtest::InspectTest {
protected:
    // Owns the entries that Add makes, and TearDown frees them before Code_Reset. Code that a test
    // creates with new for an event is not held here.
    std::vector<std::unique_ptr<CCode>> entries;

    void SetUp() override
    {
        InspectTest::SetUp();
        MemoryManager_Init();
        Object_Init();
        Room_Init();
        TimeLine_Init();
        g_sources.clear();
        ByteCodeServices services;
        // Captures nothing and reads the list when called, so a test can fill it after SetUp has
        // installed the services.
        services.entryCount = [] { return int(g_sources.size()); };
        // Takes the place of loading from a game file: the id picks the source, whose bytes, name
        // and offset are put into the entry.
        services.build = [](CCode* entry, int id) {
            const EntrySource& s = g_sources[size_t(id)];
            entry->code = VMBuffer_Create(reinterpret_cast<const uint8_t*>(s.bytes.data()), int32_t(s.bytes.size()), true);
            entry->name = s.name.c_str();
            entry->codeOffset = s.offset;
        };
        services.hasCode = [](const VMBuffer* code) { return code != nullptr && code->size > 0; };
        Code_SetByteCodeServices(services);
    }
    void TearDown() override
    {
        Object_Init();
        Room_Init();
        TimeLine_Init();
        entries.clear();
        Script_FreeAll();
        Code_Reset();
        InspectTest::TearDown();
    }
    // Entries made in order, so the list holds them newest first.
    CCode* Add(int id) { return entries.emplace_back(std::make_unique<CCode>(id, 0)).get(); }
    // The 64-bit value by which a reply refers to a piece of code. Expected values are worked out
    // from the entry because they change from run to run.
    static uint64_t BaseOf(const CCode* entry) { return Debug_CodeBase(entry->code); }
};

TEST_F(DebugStructure, CodeEntriesSendTheirBytesPaddedToWholeWordsAndNothingWhenInsideAnother)
{
    // The three cases are a length that needs padding, an entry that lies inside another's code
    // because its offset is not 0, and a length of exactly one word.
    g_sources = {{"gml_Script_five", "ABCDE", 0}, {"gml_Script_inner", "ABCDE", 4}, {"gml_Script_word", "WXYZ", 0}};
    for (int id = 0; id < 3; ++id) Add(id);
    Reply reply;
    Debug_WriteCodeBuffers(reply.get());
    ReplyReader r(reply);
    EXPECT_EQ(r.U32(), 3u);
    // Ids come as 2, 1, 0 because the list holds the newest entry first.
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.Text(), "gml_Script_word");
    EXPECT_EQ(r.U32(), 4u);
    // Words are little-endian, so W (0x57) is the lowest byte and Z (0x5A) the highest.
    EXPECT_EQ(r.U32(), 0x5A595857u);  // WXYZ, no padding
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.Text(), "gml_Script_inner");
    // The inner entry sends size 0 and no data. The zero read after it is already the id of the
    // next entry.
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.Text(), "gml_Script_five");
    // The size word gives the true length, 5, while the data takes 8 bytes. A reader must round
    // the size up to a multiple of 4 to find the next entry.
    EXPECT_EQ(r.U32(), 5u);
    EXPECT_EQ(r.U32(), 0x44434241u);
    EXPECT_EQ(r.U32(), 0x45u);  // E and three zero bytes
    EXPECT_TRUE(r.AtEnd());
}

TEST_F(DebugStructure, NativeCodeEntriesSendNoBytesAndCodeBaseZero)
{
    // The source list stays empty in this test, so the entries get their names from the table
    // rows.
    Code_SetNativeTable(kNativeRows, 2);
    CCode* step = Add(0);
    Add(1);
    Reply reply;
    Debug_WriteCodeBuffers(reply.get());
    Debug_WriteCodeReference(reply.get(), step);
    ReplyReader r(reply);
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.Text(), "gml_Script_spin");
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.Text(), "gml_Object_o_duel_Step_0");
    // Size 0 ends the last entry. The next word, also 0, is the index in the separate code
    // reference, and its 64-bit base follows.
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U64(), 0u);
    EXPECT_TRUE(r.AtEnd());
}

TEST_F(DebugStructure, ObjectEventsAreNumberedByTheirPlaceAndThoseWithoutCodeLeftOut)
{
    g_sources = {{"gml_Object_o_a_Step_0", "STEP", 0}, {"gml_Object_o_a_Step_2", "LAST", 0}};
    const int32_t index = Object_Add();
    CObject* object = Object_Get(index);
    object->flags = OBJECT_SOLID | OBJECT_PERSISTENT;
    object->sprite = 3;
    object->mask = 4;
    object->depth = -10;
    object->parent_index = 7;
    // The slots are filled as 2, 1, 0, so the order in the reply comes from their places and not
    // from the order of creation.
    object->EventSlot(EVENT_STEP, 2) = new CEvent();
    object->events[EVENT_STEP].events[2]->code = new CCode(1, 0);
    // Left out of the reply, yet event 2 keeps its number. A running count would have sent it as
    // 1.
    object->EventSlot(EVENT_STEP, 1) = new CEvent();  // no code
    object->EventSlot(EVENT_STEP, 0) = new CEvent();
    object->events[EVENT_STEP].events[0]->code = new CCode(0, 0);
    const CCode* first = object->events[EVENT_STEP].events[0]->code;
    const CCode* last = object->events[EVENT_STEP].events[2]->code;
    // A base of 0 is what an entry without byte code sends, so it must differ from 0 for the
    // comparisons below to show anything.
    ASSERT_NE(BaseOf(first), 0u);

    Reply reply;
    Debug_WriteObjects(reply.get());
    ReplyReader r(reply);
    EXPECT_EQ(r.U32(), 1u);
    // In order: the index, the flags, the sprite, the mask, the depth and the parent. Solid and
    // persistent together give flags of 5.
    const std::vector<int32_t> head = {index, 5, 3, 4, -10, 7};
    for (int32_t want : head) EXPECT_EQ(r.S32(), want);
    EXPECT_EQ(r.Text(), "__newobject0");
    // Each event type sends a count even when it has no events, so a reader finds a type by its
    // position.
    for (int32_t type = 0; type < EVENT_TYPE_COUNT; ++type) {
        const uint32_t count = r.U32();
        if (type != EVENT_STEP) {
            EXPECT_EQ(count, 0u) << type;
            continue;
        }
        ASSERT_EQ(count, 2u);
        for (const auto& [number, code] : {std::pair{0u, first}, std::pair{2u, last}}) {
            EXPECT_EQ(r.U32(), number);
            EXPECT_EQ(r.U32(), uint32_t(code->index));
            EXPECT_EQ(r.U64(), BaseOf(code));
            EXPECT_EQ(r.Text(), code->name);
        }
    }
    EXPECT_TRUE(r.AtEnd());
}

// The name section of a game with no built-ins registered.
void ExpectNames(ReplyReader& r, bool firstGeneration)
{
    EXPECT_EQ(r.U32(), uint32_t(Builtin_Count()));
    for (int id = 0; id < Builtin_Count(); ++id) r.Text();
    // The built-in variable names, and the two closing items further down, are sent for
    // first-generation data and left out for the second.
    if (firstGeneration) {
        EXPECT_EQ(r.U32(), uint32_t(Variable_BuiltinCount()));
        for (int32_t id = 0; id < Variable_BuiltinCount(); ++id) EXPECT_EQ(r.Text(), Variable_GetBuiltinName(id));
    }
    EXPECT_EQ(r.U32(), 1u);  // instance names: the named slot only
    EXPECT_EQ(r.S32(), 2);
    EXPECT_EQ(r.Text(), "hp");
    EXPECT_EQ(r.U32(), 1u);
    // Global 1 is sent with 100000 added, while the instance variable above keeps its plain id 2.
    // This keeps the two ranges apart.
    EXPECT_EQ(r.S32(), 100001);
    EXPECT_EQ(r.Text(), "score_best");
    EXPECT_EQ(r.U32(), 0u);  // local tables
    if (firstGeneration) {
        EXPECT_EQ(r.U64(), 0u);
        EXPECT_EQ(r.U32(), 0u);
    }
}

TEST_F(DebugStructure, AGameWithoutScriptsTimelinesOrRoomsSendsThoseSectionsWithCountZero)
{
    Variable_Define("hp", VARIABLE_SCOPE_SELF, 2);
    Variable_Define("score_best", VARIABLE_SCOPE_GLOBAL, 1);
    // Both generations run against the same definitions, since just the name section differs
    // between them.
    for (const bool second : {true, false}) {
        SCOPED_TRACE(second);
        Header_Settings().second_generation = second;
        Reply reply;
        Request none;
        // The request has zero bytes of arguments, so the structure command must not need any.
        DebugRequest request(none.bytes.data(), 0);
        Debug_WriteGameStructure(reply.get(), request);
        ReplyReader r(reply);
        EXPECT_EQ(r.U32(), 0x5645525Fu);
        EXPECT_EQ(r.U32(), 8u);
        EXPECT_EQ(r.U32(), uint32_t(OS_GetType()));
        // From here each section opens with a fixed marker word. An empty section still sends its
        // marker and a count of 0, so the next marker stays where a reader looks for it.
        EXPECT_EQ(r.U32(), 0x434F4445u);
        EXPECT_EQ(r.U32(), 0u);
        EXPECT_EQ(r.U32(), 0x4F424A5Fu);
        EXPECT_EQ(r.U32(), 0u);
        EXPECT_EQ(r.U32(), 0x53435254u);
        EXPECT_EQ(r.U32(), 0u);
        EXPECT_EQ(r.U32(), 0x46554E43u);
        ExpectNames(r, !second);
        EXPECT_EQ(r.U32(), 0x43434F44u);
        EXPECT_EQ(r.U32(), 0u);
        EXPECT_EQ(r.U32(), 0x544D4C4Eu);
        EXPECT_EQ(r.U32(), 0u);
        EXPECT_TRUE(r.AtEnd());
    }
}

TEST_F(DebugStructure, ScriptsNameTheirCodeBaseAndWhereTheyStartInsideIt)
{
    g_sources = {{"gml_Script_outer", "ABCDEFGH", 0}};
    Add(0);
    // SCPT: one script, name at 12, code id 0.
    static const uint8_t file[] = {1, 0, 0, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 'o', 'u', 't', 'e', 'r', 0};
    // The same array is passed as both section and file, so the offsets in it count from its first
    // byte: the script's entry is at 8 and its name at 16.
    ASSERT_TRUE(Script_Load(file, sizeof file, file, sizeof file));
    ASSERT_TRUE(Script_Prepare());
    const CCode* code = Script_Get(0)->GetCode();
    ASSERT_NE(code, nullptr);
    Reply reply;
    Debug_WriteScripts(reply.get());
    ReplyReader r(reply);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), uint32_t(code->index));
    EXPECT_EQ(r.U64(), BaseOf(code));
    // The start is the base plus the entry's offset. The offset is 0 here, so both values are
    // equal.
    EXPECT_EQ(r.U64(), BaseOf(code) + uint64_t(code->codeOffset));
    EXPECT_EQ(r.Text(), "outer");
    EXPECT_TRUE(r.AtEnd());
}

TEST_F(DebugStructure, RoomsSendTheirCreationCodeOrNoneAndTimelinesTheirMoments)
{
    g_sources = {{"gml_Room_rm_a_Create", "ROOM", 0}, {"gml_Timeline_t_0", "MOMT", 0}};
    CCode* room_code = Add(0);
    // The first room gets creation code and the second none, which covers both forms of the
    // record.
    Room_Get(Room_Add())->creation_code = room_code;
    Room_Add();
    const int32_t line = TimeLine_Add();
    auto moment = std::make_shared<CEvent>();
    moment->code = new CCode(1, 0);
    const CCode* moment_code = moment->code;
    TimeLine_Get(line)->AppendMoment(30, moment);
    // An empty moment: it keeps its place and its step but has no code to refer to.
    TimeLine_Get(line)->AppendMoment(60, MomentEntry());

    Reply reply;
    Debug_WriteRooms(reply.get());
    Debug_WriteTimelines(reply.get());
    ReplyReader r(reply);
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.Text(), Room_GetName(0));
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U64(), BaseOf(room_code));
    EXPECT_EQ(r.U32(), 0u);  // no placed instances
    EXPECT_EQ(r.Text(), Room_GetName(1));
    // A room without creation code sends -1 and no base after it, so the next word is already its
    // count of placed instances.
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.Text(), "__newtimeline0");
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), 30u);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U64(), BaseOf(moment_code));
    EXPECT_EQ(r.U32(), 60u);  // a moment without code
    // Unlike a room, a moment without code still sends a 64-bit base, which is 0. A reader must
    // treat the two cases differently.
    EXPECT_EQ(r.S32(), -1);
    EXPECT_EQ(r.U64(), 0u);
    EXPECT_TRUE(r.AtEnd());
    // The entry belongs to the fixture's list, so the room lets go of it before TearDown resets
    // the rooms and then frees the entries.
    Room_Get(0)->creation_code = nullptr;
}

}  // namespace
