// The records of a saved game one at a time: an instance's fields and
// variables, a running room with its views, tiles and both instance lists,
// and the cameras, each written into a buffer and read back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../support/line_console.h"
#include "core/system/console.h"
#include "core/memory/memory.h"
#include "core/text/text_utils.h"
#include "data/buffer.h"
#include "lang/runtime/object_runtime.h"
#include "room/saving/room_save.h"
#include "room/scene/camera.h"
#include "room/scene/room.h"
#include "runner/datafile/game_header.h"
#include "runner/instances/instance.h"
#include "runner/instances/run_state.h"
#include "runner/loop/run_reset.h"
#include "script/variables/variables.h"

namespace {

// Writes single records into one growing buffer, rewinds it and reads them back into fresh
// objects, so that a difference between writer and reader shows as a wrong field or as bytes left
// over. The fixture clears the run state, the variable names and the cameras before and after a
// test, since these are global, and swaps the error console for one that keeps its lines. A test
// sets up the variable name tables first, then fills a source, saves it, calls Rewind and loads.
// The variable tests use slots left unset, slots that differ in flags and tables of another size
// to show what a record does and does not carry.
struct SavedRecordTest : ::testing::Test {
    Buffer_Standard buffer{64, BUFFER_GROW, 1};
    // Taken when the fixture is built, before SetUp swaps the console. It has to be put back,
    // because errors is a member and goes away with the fixture.
    tagIConsole* kept_error_console = ErrorConsole;
    LineConsole errors;

    void SetUp() override
    {
        Run_ResetAll();
        Header_ResetSettings();
        Variable_ResetNames();
        Camera_Manager().Clear();
        ErrorConsole = &errors;
    }
    void TearDown() override
    {
        ErrorConsole = kept_error_console;
        Camera_Manager().Clear();
        Run_ResetAll();
        Variable_ResetNames();
    }
    // Writing leaves the position at the end of the data, and a load reads from the position, so
    // this comes between the two.
    void Rewind() { buffer.Seek(0, 0); }
};

TEST_F(SavedRecordTest, InstanceFieldsAndVariablesComeBack)
{
    // Gives an instance three variable slots, 0 to 2. Slots 0 and 2 are filled below and slot 1 is
    // left unset on purpose.
    Variable_InitNameTables(0, 3, 0);
    CInstance source(0.0f, 0.0f, 100123, 7, false);
    // Each row sets a field on the source and reads it from the copy.
    struct Field {
        const char* name;
        std::function<void(CInstance&)> set;
        std::function<double(const CInstance&)> get;
        double expected;
    };
// Builds a row from a member's name and a value: one function stores the value, one reads the
// member as a double, and the same value is the expected result. The values used are exact in
// binary (12.25, 0.125 and so on), so the rows can be compared with EXPECT_EQ and no tolerance.
#define FLOAT_FIELD(f, v) {#f, [](CInstance& i) { i.f = v; }, [](const CInstance& i) { return double(i.f); }, double(v)}
    const std::vector<Field> fields = {
        FLOAT_FIELD(x, 12.25f), FLOAT_FIELD(y, -3.5f), FLOAT_FIELD(xstart, 1.5f), FLOAT_FIELD(ystart, 2.5f),
        FLOAT_FIELD(xprevious, 11.0f), FLOAT_FIELD(yprevious, -4.0f), FLOAT_FIELD(direction, 45.0f),
        FLOAT_FIELD(speed, 2.75f), FLOAT_FIELD(friction, 0.125f), FLOAT_FIELD(gravity_direction, 180.0f),
        FLOAT_FIELD(gravity, 0.5f), FLOAT_FIELD(hspeed, 1.25f), FLOAT_FIELD(vspeed, -1.75f),
        FLOAT_FIELD(image_index, 3.5f), FLOAT_FIELD(image_speed, 0.25f), FLOAT_FIELD(image_xscale, 2.0f),
        FLOAT_FIELD(image_yscale, -1.0f), FLOAT_FIELD(image_angle, 30.0f), FLOAT_FIELD(image_alpha, 0.5f),
        FLOAT_FIELD(depth, -15.5f), FLOAT_FIELD(path_position, 0.25f), FLOAT_FIELD(path_positionprevious, 0.125f),
        FLOAT_FIELD(path_speed, 4.0f), FLOAT_FIELD(path_scale, 1.5f), FLOAT_FIELD(path_orientation, 90.0f),
        FLOAT_FIELD(path_xstart, 8.0f), FLOAT_FIELD(path_ystart, 9.0f), FLOAT_FIELD(timeline_position_previous, 5.0f),
        FLOAT_FIELD(timeline_position, 6.0f), FLOAT_FIELD(timeline_speed, 2.0f),
        FLOAT_FIELD(sprite_index, 4), FLOAT_FIELD(mask_index, 5), FLOAT_FIELD(image_blend, 0x123456u),
        FLOAT_FIELD(path_index, 2), FLOAT_FIELD(path_endaction, 3), FLOAT_FIELD(timeline_index, 6),
        FLOAT_FIELD(layer_id, 77), FLOAT_FIELD(visible, 0), FLOAT_FIELD(solid, 1), FLOAT_FIELD(persistent, 1),
        FLOAT_FIELD(destroyed, 1), FLOAT_FIELD(timeline_running, 1), FLOAT_FIELD(timeline_loop, 1),
        FLOAT_FIELD(outside_room, 1), FLOAT_FIELD(precise, 1),
        {"alarm[0]", [](CInstance& i) { i.alarm[0] = 9; }, [](const CInstance& i) { return double(i.alarm[0]); }, 9},
        {"alarm[11]", [](CInstance& i) { i.alarm[11] = 30; }, [](const CInstance& i) { return double(i.alarm[11]); }, 30},
        {"object_index", [](CInstance&) {}, [](const CInstance& i) { return double(i.object_index); }, 7},
        {"id", [](CInstance&) {}, [](const CInstance& i) { return double(i.id); }, 100123},
    };
#undef FLOAT_FIELD
    for (const Field& f : fields) f.set(source);
    // With the mark cleared the record must carry the four edges set by hand on the next line. A
    // box saved dirty comes back computed from the position instead, as a later test shows.
    source.bbox_dirty = 0;
    source.bbox_left = 10, source.bbox_right = 20, source.bbox_top = 30, source.bbox_bottom = 40;
    *source.GetSlot(0) = RValue_MakeReal(2.5);
    RValue_SetString(source.GetSlot(2), "kept");

    source.Save(&buffer);
    source.Save(&buffer);  // a second record must start where the first ends
    Rewind();
    for (int copy = 0; copy < 2; ++copy) {
        // Built with id 0 and object 0, so the 100123 and 7 expected by the last two rows can only
        // have come from the record.
        CInstance loaded(0.0f, 0.0f, 0, 0, false);
        ASSERT_TRUE(loaded.Load(&buffer, false)) << "record " << copy;
        for (const Field& f : fields) EXPECT_EQ(f.get(loaded), f.expected) << f.name;
        EXPECT_EQ(loaded.bbox_left, 10);
        EXPECT_EQ(loaded.bbox_right, 20);
        EXPECT_EQ(loaded.bbox_top, 30);
        EXPECT_EQ(loaded.bbox_bottom, 40);
        EXPECT_EQ(loaded.GetSlot(0)->val, 2.5);
        EXPECT_EQ(loaded.GetSlot(1)->Kind(), VALUE_UNSET) << "a slot never set comes back unset";
        EXPECT_STREQ(RValue_GetStringText(loaded.GetSlot(2)), "kept");
    }
    // Both records were used up to the last byte; a reader that skips or repeats a value fails
    // here even if the fields happen to match.
    EXPECT_EQ(buffer.BytesLeft(), 0);
    EXPECT_TRUE(errors.lines.empty());
    // Looked up through the map, because GetSlot hands out a slot to write into and would spoil
    // the check.
    EXPECT_TRUE(source.map->Find(1) == nullptr) << "saving creates no slot";
}

// The file holds values, not attribute bits: a variable loaded into an
// unset slot is an ordinary property (enumerable, configurable, writable),
// as its first write made it before the save, so for-in and JSON.stringify
// list it after a load; a slot that exists keeps its own bits.
TEST_F(SavedRecordTest, LoadedVariablesAreListedAsTheirWritesMadeThem)
{
    Variable_InitNameTables(0, 3, 0);
    CInstance source(0.0f, 0.0f, 100124, 0, false);
    *source.GetSlot(0) = RValue_MakeReal(4.0);
    // The flags are set by hand, as the value was put into the slot directly and not by a script's
    // write.
    source.GetSlot(0)->flags = ATTRIBUTE_MASK;
    RValue_SetString(source.GetSlot(2), "bag");
    source.GetSlot(2)->flags = ATTRIBUTE_MASK;
    source.Save(&buffer);
    // One record for each row of the cases below, read one after the other without rewinding.
    source.Save(&buffer);
    Rewind();
    struct Case {
        const char* what;
        uint32_t slot2_before;  // 0: the slot unset
        uint32_t slot2_after;
    } cases[] = {{"into a new instance", 0, ATTRIBUTE_MASK}, {"over a member not listed", FLAG_WRITABLE, FLAG_WRITABLE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CInstance loaded(0.0f, 0.0f, 0, 0, false);
        // The second row gives slot 2 a value that is only writable before the load. The load must
        // replace the 1.0 with the text and leave those bits as they are.
        if (c.slot2_before != 0) {
            *loaded.GetSlot(2) = RValue_MakeReal(1.0);
            loaded.GetSlot(2)->flags = c.slot2_before;
        }
        ASSERT_TRUE(loaded.Load(&buffer, false));
        EXPECT_EQ(loaded.GetSlot(0)->flags & ATTRIBUTE_MASK, ATTRIBUTE_MASK);
        EXPECT_EQ(loaded.GetSlot(2)->flags & ATTRIBUTE_MASK, c.slot2_after);
        EXPECT_STREQ(RValue_GetStringText(loaded.GetSlot(2)), "bag");
        EXPECT_EQ(loaded.GetSlot(1)->Kind(), VALUE_UNSET);
    }
}

TEST_F(SavedRecordTest, RecordWithoutVariablesEndsWithTheLayerAndDirtyBoxIsRecomputed)
{
    CInstance source(33.75f, 44.25f, 100001, 0, false);
    // The size checked below holds only while the instance has no variable slots, so this stops
    // the test if the name tables were not empty.
    ASSERT_EQ(source.SlotCount(), 0);
    // A value the position cannot give, so a box copied from the record is told from one that was
    // computed.
    source.bbox_left = source.bbox_top = -99;
    source.MarkBoxDirty();
    source.Save(&buffer);
    EXPECT_EQ(buffer.used_size, 64 * 4) << "64 four-byte values, no variable block";

    Rewind();
    CInstance loaded(0.0f, 0.0f, 0, 0, false);
    ASSERT_TRUE(loaded.Load(&buffer, false));
    // Without a sprite the box is the truncated position.
    EXPECT_EQ(loaded.bbox_left, 33);
    EXPECT_EQ(loaded.bbox_top, 44);
    EXPECT_TRUE(loaded.bbox_dirty) << "the first use recomputes the box";
}

TEST_F(SavedRecordTest, VariableCountMismatchWarnsAndStaysInStep)
{
    Variable_InitNameTables(0, 3, 0);
    CInstance source(0.0f, 0.0f, 100001, 0, false);
    // Slots 0, 1 and 2 hold 1, 2 and 3, so the value of a slot names the place it was read from.
    for (int n = 0; n < 3; ++n) *source.GetSlot(n) = RValue_MakeReal(n + 1);
    source.Save(&buffer);
    // A marker right behind the record. It can be read back as 4242 only if the load took all
    // three saved variables off the buffer, including the one it has no slot for.
    buffer.WriteInt32(4242);

    // The tables now allow two variables, so the instance built below meets a record that holds
    // one more than it can take.
    Variable_InitNameTables(0, 2, 0);
    Rewind();
    CInstance loaded(0.0f, 0.0f, 0, 0, false);
    ASSERT_TRUE(loaded.Load(&buffer, false));
    ASSERT_EQ(errors.lines.size(), 1u);
    EXPECT_EQ(errors.lines[0], "WARNING! game_load variable mismatch - unpredictable results!");
    EXPECT_EQ(loaded.GetSlot(0)->val, 1.0);
    EXPECT_EQ(loaded.GetSlot(1)->val, 2.0);
    EXPECT_EQ(loaded.map->Find(2), nullptr) << "a value past the instance's slots is dropped";
    EXPECT_EQ(buffer.ReadInt32(), 4242);
}

TEST_F(SavedRecordTest, ShortRecordsAreRefused)
{
    Variable_InitNameTables(0, 1, 0);
    CInstance source(1.0f, 2.0f, 100001, 0, false);
    RValue_SetString(source.GetSlot(0), "a text that is cut");
    source.Save(&buffer);
    const int32_t whole = buffer.used_size;
    // The cuts fall after the first value, among the fixed values, exactly behind the 64 fixed
    // values (256 bytes) where the variables should begin, and three bytes before the end of the
    // record.
    for (int32_t cut : {4, 100, 64 * 4, whole - 3}) {
        // The part is a fixed buffer of exactly the cut size, so the end of the data is also the
        // end of the buffer.
        Buffer_Standard part(cut, BUFFER_FIXED, 1);
        part.LoadFromMemory(buffer.data, cut, 0, cut, 0);
        part.Seek(0, 0);
        CInstance loaded(0.0f, 0.0f, 0, 0, false);
        EXPECT_FALSE(loaded.Load(&part, false)) << "cut after " << cut << " bytes";
    }
}

TEST_F(SavedRecordTest, RoomRecordKeepsViewsTilesAndBothInstanceLists)
{
    // Set above the tile ids used here and compared after the read: a reader that numbered tiles
    // anew would move the counter.
    Header_Settings().tile_id_counter = 10000050;
    CRoom room;
    room.caption = Text_Copy("The Hall");
    room.width = 1024;
    room.height = 768;
    room.speed = 45;
    room.persistent = true;
    room.colour = 0x102030;
    room.show_colour = false;
    room.backgrounds[2].visible = true;
    room.backgrounds[2].background_index = 5;
    room.backgrounds[2].x = 7.5f;
    room.backgrounds[2].alpha = 0.25f;
    room.views_enabled = true;
    room.views[1].visible = true;
    room.views[1].view_x = 10.75f;
    room.views[1].view_width = 320.0f;
    room.views[1].angle = 12.5f;
    room.views[1].port_width = 800;
    room.views[1].followed = 100002;
    room.tile_count = room.tile_capacity = 3;
    // The allocation is raw memory, so the loop assigns a default RoomTile to an element before it
    // sets single fields; a field not set here would otherwise be saved with whatever the memory
    // held.
    room.tiles = static_cast<RoomTile*>(MM_ALLOC(sizeof(RoomTile) * 3));
    // Out of numeric order on purpose, so a reader that sorts the tiles or numbers them in a row
    // is caught.
    const int32_t ids[3] = {10000003, 10000040, 10000007};
    for (int k = 0; k < 3; ++k) {
        room.tiles[k] = RoomTile();
        room.tiles[k].id = ids[k];
        room.tiles[k].x = float(k) * 16.0f;
        room.tiles[k].depth = 1000.0f - float(k);
    }
    // The id follows from the depth (5 gives 100015, -5 gives 100005), and the insertion order
    // differs from the depth order, so the ids read back show the order of the list.
    for (float depth : {5.0f, -5.0f, 0.0f}) {
        CInstance* i = new CInstance(0.0f, 0.0f, 100010 + int32_t(depth), 0, false);
        i->depth = depth;
        InstanceList_InsertByDepth(room.instances, i);
    }
    CInstance* parked = new CInstance(0.0f, 0.0f, 100099, 0, false);
    // Flag and list are set together here, since the instance is put on the deactivated list by
    // hand.
    parked->deactivated = 1;
    InstanceList_Append(room.deactivated, parked);

    room.Serialise(&buffer);
    Rewind();
    CRoom loaded;
    ASSERT_TRUE(loaded.Deserialise(&buffer));
    EXPECT_EQ(buffer.BytesLeft(), 0);

    EXPECT_STREQ(loaded.caption, "The Hall");
    EXPECT_EQ(loaded.width, 1024);
    EXPECT_EQ(loaded.height, 768);
    EXPECT_EQ(loaded.speed, 45);
    EXPECT_TRUE(loaded.persistent);
    EXPECT_EQ(loaded.colour, 0x102030);
    EXPECT_FALSE(loaded.show_colour);
    EXPECT_TRUE(loaded.backgrounds[2].visible);
    EXPECT_EQ(loaded.backgrounds[2].background_index, 5);
    EXPECT_EQ(loaded.backgrounds[2].x, 7.5f);
    EXPECT_EQ(loaded.backgrounds[2].alpha, 0.25f);
    EXPECT_TRUE(loaded.views_enabled);
    const RoomView& v = loaded.views[1];
    EXPECT_TRUE(v.visible);
    EXPECT_EQ(v.view_x, 10.0f) << "the view rectangle is saved as whole numbers (the buffer truncates)";
    EXPECT_EQ(v.view_width, 320.0f);
    EXPECT_EQ(v.angle, 12.5f) << "the angle keeps its fraction";
    EXPECT_EQ(v.port_width, 800);
    EXPECT_EQ(v.followed, 100002);

    ASSERT_EQ(loaded.tile_count, 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(loaded.tiles[k].id, ids[k]);
        EXPECT_EQ(loaded.tiles[k].x, float(k) * 16.0f);
        EXPECT_EQ(loaded.tiles[k].depth, 1000.0f - float(k));
    }
    EXPECT_EQ(Header_Settings().tile_id_counter, 10000050u) << "reading tiles takes no new ids";

    std::vector<int32_t> live;
    for (CInstance* i = loaded.instances.head; i != nullptr; i = i->next) live.push_back(i->id);
    EXPECT_EQ(live, (std::vector<int32_t>{100005, 100010, 100015})) << "in depth order";
    ASSERT_EQ(loaded.deactivated.count, 1);
    EXPECT_EQ(loaded.deactivated.head->id, 100099);
    EXPECT_TRUE(loaded.deactivated.head->deactivated);
    for (CInstance* i = loaded.instances.head; i != nullptr; i = i->next)
        EXPECT_EQ(Instance_Find(i->id), nullptr) << "a read room enters nothing into the id map";
}

TEST_F(SavedRecordTest, CamerasComeBackWithTheirIdsAndLaterIdsStayUnique)
{
    CCameraManager& m = Camera_Manager();
    for (int k = 0; k < 3; ++k) m.CreateCamera();
    // Leaves ids 0 and 2, a gap that a restore numbering the cameras by their position in the
    // record would close.
    m.DestroyCamera(1);
    CCamera* c = m.GetCamera(2);
    c->view_width = 320.0f;
    c->view_height = 200.0f;
    c->angle = 15.0f;
    c->target = 100004;
    c->update_script = 3;
    c->LookAt2D(160.0f, 100.0f);
    c->changed = true;
    // Copied by value, because Clear below drops the camera that c points to.
    const Matrix view = c->view;
    Camera_WriteAll(&buffer);

    m.Clear();  // ids start again from 0
    // Takes id 0 ahead of the restore, so the saved camera 0 meets one already there. The count of
    // 2 below shows that it was replaced and not added to.
    m.CreateCamera();
    Rewind();
    std::vector<CCamera> read;
    // Reading fills a plain list and Camera_ApplyAll then hands it to the manager, so the two
    // steps can be checked apart.
    ASSERT_TRUE(Camera_ReadAll(&buffer, &read));
    Camera_ApplyAll(read);

    ASSERT_EQ(m.count, 2);
    EXPECT_NE(m.GetCamera(0), nullptr);
    CCamera* back = m.GetCamera(2);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->view_width, 320.0f);
    EXPECT_EQ(back->angle, 15.0f);
    EXPECT_EQ(back->target, 100004);
    EXPECT_EQ(back->update_script, 3);
    EXPECT_TRUE(back->changed);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(back->view.m[k], view.m[k]);
    EXPECT_GE(m.CreateCamera()->id, 3) << "a new camera never takes a restored id";
}

}  // namespace
