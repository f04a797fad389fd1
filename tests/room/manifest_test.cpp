// Objects and rooms written from a manifest and read back by the runner's
// readers; the manifest's errors name the offending value.
#include "game_harness.h"

#include <cstring>
#include <stdexcept>

#include "manifest.h"
#include "room/scene/room.h"
#include "room/scene/room_table.h"
#include "runner/instances/event_type.h"

using namespace harness;

namespace {

// The null entry keeps index 1 empty, so obj_kid has index 2. Objects are referred to both by name
// and by index, events both by word and by number, and one instance has an id while the others
// leave it out, so each form goes through the reader.
const char* kManifest = R"({
  "header": {"name": "duel", "room_order": [1, 0]},
  "objects": [
    {"name": "obj_base", "depth": 10, "events": [{"type": "step", "number": 1, "code": 4},
                                                 {"type": "collision", "number": "obj_kid", "code": 5}]},
    null,
    {"name": "obj_kid", "parent": "obj_base", "persistent": true, "solid": true, "sprite": 3,
     "events": [{"type": 7, "number": 4, "code": 6}]}
  ],
  "rooms": [
    {"name": "room_a", "speed": 60, "creation_code": 7,
     "instances": [{"object": "obj_kid", "x": 5, "y": 6, "creation_code": 8}, {"object": 0, "id": 100050}]},
    {"name": "room_b", "persistent": true, "width": 320, "height": 200, "views_enabled": true,
     "views": [{"visible": true, "x": 4, "width": 160, "height": 100}], "instances": [{"object": "obj_base"}]}
  ]
})";

// Returns void because a fatal gtest assertion returns from the function it stands in. The load
// steps are joined with && so that each runs only after the one before it succeeded, and the
// message shows the error of the step that stopped.
void Load(const std::string& manifest)
{
    std::vector<uint8_t> bytes = BuildDataFile(manifest, ".");
    ResetAll();
    Room_InstallServices();
    Code_SetNativeTable(Rows().data(), kCodeRows);
    ASSERT_TRUE(GameData_LoadMemory(bytes.data(), bytes.size()) && GameData_ReadHeader() && LoadGameData())
        << LoadError_Text(GameData_Error());
}

// An empty result means that the build succeeded. Searching it for an expected message finds
// nothing, so a manifest accepted by mistake fails the test as well.
std::string BuildError(const std::string& manifest)
{
    try {
        BuildDataFile(manifest, ".");
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

}  // namespace

using ManifestTest = GameTest;

TEST_F(ManifestTest, ObjectsAndRoomsRoundTrip)
{
    Load(kManifest);
    CObject* base = Object_Get(0);
    CObject* kid = Object_Get(2);
    ASSERT_NE(base, nullptr);
    ASSERT_NE(kid, nullptr);
    EXPECT_EQ(Object_Get(1), nullptr);
    EXPECT_EQ(kid->parent, base);
    EXPECT_EQ(kid->sprite, 3);
    EXPECT_EQ(kid->flags & (OBJECT_SOLID | OBJECT_PERSISTENT), OBJECT_SOLID | OBJECT_PERSISTENT);
    EXPECT_EQ(base->depth, 10);
    ASSERT_NE(base->GetEvent(EVENT_STEP, EVENT_STEP_BEGIN), nullptr);
    EXPECT_EQ(base->GetEvent(EVENT_STEP, EVENT_STEP_BEGIN)->code->index, 4);
    // The manifest names the collision partner, and the build turned that name into its object
    // index, 2.
    EXPECT_EQ(base->GetEvent(EVENT_COLLISION, 2)->code->index, 5);
    // Written as type 7, number 4 in the manifest: plain numbers reach the same event table as the
    // words do.
    EXPECT_EQ(kid->GetEvent(EVENT_OTHER, OTHER_ROOM_START)->code->index, 6);

    // The order list is [1, 0], so the first room is index 1 and the last is index 0, whatever
    // their places in the table.
    EXPECT_EQ(Room_First(), 1);
    EXPECT_EQ(Room_Last(), 0);
    CRoom* a = Room_Get(0);
    CRoom* b = Room_Get(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->speed, 60);
    EXPECT_EQ(a->creation_code->index, 7);
    ASSERT_EQ(a->stored_instances.count, 2);
    RoomInstanceRecord first = a->StoredInstance(0);
    EXPECT_EQ(first.object_index, 2);
    EXPECT_EQ(first.x, 5);
    // This instance comes before the one that gives 100050, so the highest id must be known before
    // any missing one is handed out. The numbering then runs on across rooms: 100051 here, 100052
    // in room_b.
    EXPECT_EQ(first.id, 100051) << "ids left out continue after the highest given";
    // The record holds a code index, not a pointer, so it is looked up before use.
    EXPECT_EQ(Code_GetByIndex(first.creation_code)->index, 8);
    EXPECT_EQ(a->StoredInstance(1).id, 100050);
    EXPECT_TRUE(b->persistent);
    EXPECT_EQ(b->width, 320);
    EXPECT_TRUE(b->views_enabled);
    EXPECT_EQ(b->views[0].view_x, 4.0f);
    EXPECT_EQ(b->views[0].view_width, 160.0f);
    EXPECT_EQ(b->StoredInstance(0).id, 100052);
    EXPECT_EQ(Header_Settings().instance_id_counter, 100052u) << "the header counts the last id in use";
}

TEST_F(ManifestTest, ErrorsNameTheValue)
{
    struct Case {
        const char* manifest;
        const char* message;
    };
    // Each message starts with the path of the value in the manifest. In the last case the
    // instance without an id gets 100001, which is above the given start of 100000, so the build
    // refuses the header.
    const Case cases[] = {
        {R"({"objects": [{"name": "a", "events": [{"type": "stepp"}]}]})", "objects[0].events[0].type: unknown event type"},
        {R"({"objects": [{"name": "a", "parent": "b"}]})", "objects[0].parent: no object is named \"b\""},
        {R"({"objects": [{"name": "a", "colour": 1}]})", "objects[0].colour: unknown key"},
        {R"({"rooms": [{"name": "r", "instances": [{"x": 1}]}]})", "rooms[0].instances[0]: an instance needs an object"},
        {R"({"header": {"instance_id_start": 100000}, "objects": [{"name": "a"}],
             "rooms": [{"instances": [{"object": "a"}]}]})",
         "header.instance_id_start: must be at least the last instance id of the rooms, 100001"},
    };
    for (const Case& c : cases) EXPECT_NE(BuildError(c.manifest).find(c.message), std::string::npos) << BuildError(c.manifest);
}

namespace {

// A room instance of a negative id was made and never found by its id: the
// create event's variables were lost to its later events, and check said good.
TEST_F(ManifestTest, AnInstanceOfANegativeIdIsRefusedAtLoad)
{
    // The first record stays valid, so the error must point at record 1, counted from 0. The id
    // 100077 is given outright so that its bytes can be looked for in the built file.
    const char* manifest = R"({"header": {"name": "g", "room_order": [0]}, "objects": [{"name": "a"}],
        "rooms": [{"name": "r", "instances": [{"object": "a", "id": 100001}, {"object": "a", "id": 100077}]}]})";
    std::vector<uint8_t> bytes;
    try {
        bytes = BuildDataFile(manifest, ".");
    } catch (const std::runtime_error& e) {
        FAIL() << e.what();
    }
    // The build keeps ids at 0 and above: the second's is set by hand (its
    // last copy; the header's first id to hand out comes before the rooms).
    const int32_t built = 100077, hostile = -5;
    // Zero stands for not found, which the assertion below relies on. The search goes in steps of
    // four, so it sees only values at offsets divisible by four, and the loop bound keeps the
    // compare inside the buffer.
    size_t last = 0;
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4)
        if (std::memcmp(bytes.data() + at, &built, 4) == 0) last = at;
    ASSERT_NE(last, 0u);
    std::memcpy(bytes.data() + last, &hostile, 4);
    ResetAll();
    Room_InstallServices();
    // A failure at any of the three steps would satisfy this line, so the check of the error text
    // below is what ties the refusal to the negative id.
    EXPECT_FALSE(GameData_LoadMemory(bytes.data(), bytes.size()) && GameData_ReadHeader() && LoadGameData());
    EXPECT_NE(LoadError_Text(GameData_Error()).find("instance record 1 has id -5, below 0"), std::string::npos)
        << LoadError_Text(GameData_Error());
}

}  // namespace
