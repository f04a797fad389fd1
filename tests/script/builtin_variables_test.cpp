// The built-in variable registry: the fixed registration order, lookups, the
// dispatch of reads and writes by id, and the target forms.
#include <optional>
#include <string>
#include <vector>

#include "variables_test_support.h"

namespace {

using error_sink::ExpectFatal;

using BuiltinVariablesTest = VariablesTest;

// The registration order, written out as the variable families list it.
const std::vector<std::string> kInstanceNames = {
    "x", "y", "xprevious", "yprevious", "xstart", "ystart", "hspeed", "vspeed", "direction", "speed",
    "friction", "gravity", "gravity_direction", "object_index", "id", "alarm", "solid", "visible",
    "persistent", "depth", "bbox_left", "bbox_right", "bbox_top", "bbox_bottom", "sprite_index",
    "image_index", "image_single", "image_number", "sprite_width", "sprite_height", "sprite_xoffset",
    "sprite_yoffset", "image_xscale", "image_yscale", "image_angle", "image_alpha", "image_blend",
    "image_speed", "mask_index", "path_index", "path_position", "path_positionprevious", "path_speed",
    "path_scale", "path_orientation", "path_endaction", "timeline_index", "timeline_position",
    "timeline_speed", "timeline_running", "timeline_loop", "async_load", "event_data", "iap_data",
    "phy_rotation", "phy_position_x", "phy_position_y", "phy_angular_velocity", "phy_linear_velocity_x",
    "phy_linear_velocity_y", "phy_speed_x", "phy_speed_y", "phy_angular_damping", "phy_linear_damping",
    "phy_bullet", "phy_fixed_rotation", "phy_active", "phy_mass", "phy_inertia", "phy_com_x", "phy_com_y",
    "phy_speed", "phy_dynamic", "phy_kinematic", "phy_sleeping", "phy_position_xprevious",
    "phy_position_yprevious", "phy_collision_points", "phy_collision_x", "phy_collision_y",
    "phy_col_normal_x", "phy_col_normal_y", "display_aa", "delta_time", "webgl_enabled", "layer",
};

// Builds the expected names that follow the instance variables. Two argument names, sixteen
// numbered ones and 106 more make the 124 that the order test counts.
std::vector<std::string> global_names()
{
    std::vector<std::string> names = {"argument_relative", "argument"};
    // argument0 to argument15 take positions 2 to 17 of this list.
    for (int n = 0; n < 16; ++n) names.push_back("argument" + std::to_string(n));
    const char* const rest[] = {
        "argument_count", "debug_mode", "pointer_invalid", "pointer_null", "undefined", "room", "room_first",
        "room_last", "transition_kind", "transition_steps", "score", "lives", "health", "game_id", "game_guid",
        "game_display_name", "game_project_name", "game_save_id", "working_directory", "temp_directory",
        "program_directory", "instance_count", "instance_id", "room_width", "room_height", "room_caption",
        "room_speed", "room_persistent", "background_color", "background_showcolor", "background_colour",
        "background_showcolour", "background_visible", "background_foreground", "background_index",
        "background_x", "background_y", "background_width", "background_height", "background_htiled",
        "background_vtiled", "background_xscale", "background_yscale", "background_hspeed",
        "background_vspeed", "background_blend", "background_alpha", "view_enabled", "view_current",
        "view_visible", "view_xview", "view_yview", "view_wview", "view_hview", "view_xport", "view_yport",
        "view_wport", "view_hport", "view_angle", "view_hborder", "view_vborder", "view_hspeed", "view_vspeed",
        "view_object", "view_surface_id", "view_camera", "mouse_x", "mouse_y", "mouse_button",
        "mouse_lastbutton", "keyboard_key", "keyboard_lastkey", "keyboard_lastchar", "keyboard_string",
        "cursor_sprite", "show_score", "show_lives", "show_health", "caption_score", "caption_lives",
        "caption_health", "fps", "fps_real", "current_time", "current_year", "current_month", "current_day",
        "current_weekday", "current_hour", "current_minute", "current_second", "event_type", "event_number",
        "event_object", "event_action", "secure_mode", "error_occurred", "error_last", "application_surface",
        "font_texture_page_size", "os_type", "os_device", "os_version", "os_browser", "browser_width",
        "browser_height",
    };
    names.insert(names.end(), std::begin(rest), std::end(rest));
    return names;
}

// Test accessors: "x" reads and writes FakeInstance::x; "id" reads the id.
bool get_x(CInstance* self, int32_t, RValue* out)
{
    *out = RValue_MakeReal(fake(self)->x);
    return true;
}
// Stores the value before it answers, so a refused write has changed x all the same.
// WritesToAllAnswerTheLastSetter relies on this when it finds -1 in an instance after a false
// answer.
bool set_x(CInstance* self, int32_t, RValue* value)
{
    fake(self)->x = value->val;
    return value->val >= 0;  // refuses negative values, to see the last answer
}
// Has no matching setter in the family below, which is what makes id read-only.
bool get_id(CInstance* self, int32_t, RValue* out)
{
    *out = RValue_MakeReal(fake(self)->id);
    return true;
}
// One value behind both spellings of the name. It belongs to no instance, so its accessors work
// with a null self.
double g_colour = 0;
bool get_colour(CInstance*, int32_t, RValue* out)
{
    *out = RValue_MakeReal(g_colour);
    return true;
}
bool set_colour(CInstance*, int32_t, RValue* value)
{
    g_colour = value->val;
    return true;
}

// Entries are tied to registered variables by their spelling. A null setter makes a variable
// read-only, and the two colour names share one pair of accessors, so a write under one name is
// read back under the other.
const BuiltinAccessor kTestFamily[] = {
    {"x", get_x, set_x},
    {"id", get_id, nullptr},
    {"background_color", get_colour, set_colour},
    {"background_colour", get_colour, set_colour},
};

// Answers -1 for a name that is not registered, so it is of use after Variable_BuiltIn_Init and
// not before.
int32_t index_of(const char* name) { return Variable_FindBuiltin(name); }

// Ids are positions in one fixed list: the 86 instance variables take 0 to 85 and the 124 globals
// take 86 to 209. The test goes from id to name and from name to id, so a name added, dropped or
// moved on either side fails here.
TEST_F(BuiltinVariablesTest, RegistersTheWholeListInOrder)
{
    Variable_BuiltIn_Init();
    std::vector<std::string> expected = kInstanceNames;
    const std::vector<std::string> globals = global_names();
    // The lengths of the two expected lists are checked first, so a slip in them is not mistaken
    // for one in the registry.
    ASSERT_EQ(expected.size(), 86u);
    ASSERT_EQ(globals.size(), 124u);
    expected.insert(expected.end(), globals.begin(), globals.end());

    ASSERT_EQ(Variable_BuiltinCount(), 210);
    EXPECT_EQ(Variable_FirstGlobalIndex(), 86);
    for (int32_t i = 0; i < 210; ++i) {
        EXPECT_EQ(Variable_GetBuiltinName(i), expected[static_cast<size_t>(i)]) << "index " << i;
        EXPECT_EQ(Variable_FindBuiltin(expected[static_cast<size_t>(i)].c_str()), i) << expected[static_cast<size_t>(i)];
    }

    // A restart registers the same ids again.
    Variable_BuiltIn_Free();
    EXPECT_EQ(Variable_BuiltinCount(), 0);
    // Freeing also empties the lookup by name, so x, which had id 0, is no longer found.
    EXPECT_EQ(Variable_FindBuiltin("x"), -1);
    Variable_BuiltIn_Init();
    // room is at position 23 of the globals, after 2 argument names, 16 numbered ones and 5
    // others, which gives id 109.
    EXPECT_EQ(Variable_FindBuiltin("room"), 86 + 23);
    EXPECT_EQ(Variable_FindBuiltin("browser_height"), 209);
}

// An id outside the list gets a placeholder name instead of null, so the name can go straight into
// a message, whereas Variable_GetBuiltin answers null. The ids tried lie just outside the range 0
// to 209 on either side.
TEST_F(BuiltinVariablesTest, LookupEdges)
{
    Variable_BuiltIn_Init();
    EXPECT_EQ(Variable_FindBuiltin("no_such_variable"), -1);
    EXPECT_EQ(Variable_FindBuiltin(""), -1);
    EXPECT_EQ(Variable_FindBuiltin("X"), -1);  // names are case-sensitive
    EXPECT_STREQ(Variable_GetBuiltinName(-1), "<unknown built-in variable>");
    EXPECT_STREQ(Variable_GetBuiltinName(210), "<unknown built-in variable>");
    EXPECT_EQ(Variable_GetBuiltin(210), nullptr);
}

TEST_F(BuiltinVariablesTest, FamiliesBindAccessorsByName)
{
    // Added ahead of Variable_BuiltIn_Init, so that the accessors are known when the names are
    // registered.
    Variable_AddAccessorFamily(kTestFamily, 4);
    Variable_AddAccessorFamily(kTestFamily, 4);  // the same family counts once
    Variable_BuiltIn_Init();
    FakeWorld world;
    // The arguments are the instance id and the object index: instance 100001 of object 0.
    FakeInstance* a = world.Add(100001, 0);
    a->x = 3;

    RValue out = RValue_MakeUndefined();
    // The id leads to get_x, which reads the field of the fake instance. ARRAY_INDEX_NO_INDEX says
    // that the variable as a whole is meant and not an element.
    EXPECT_TRUE(Variable_GetValue(a->AsSelf(), index_of("x"), ARRAY_INDEX_NO_INDEX, &out));
    EXPECT_EQ(out.val, 3.0);
    RValue v = RValue_MakeReal(7);
    EXPECT_TRUE(Variable_SetValue(a->AsSelf(), index_of("x"), ARRAY_INDEX_NO_INDEX, &v));
    EXPECT_EQ(a->x, 7.0);

    // Read-only: no setter, false and nothing changes.
    EXPECT_FALSE(Variable_GetBuiltin(index_of("id"))->canSet);
    // v still holds 7 from the write above, so the 100001 read back afterwards proves that the
    // refused write did not get through.
    EXPECT_FALSE(Variable_SetValue(a->AsSelf(), index_of("id"), ARRAY_INDEX_NO_INDEX, &v));
    EXPECT_TRUE(Variable_GetValue(a->AsSelf(), index_of("id"), ARRAY_INDEX_NO_INDEX, &out));
    EXPECT_EQ(out.val, 100001.0);

    // Two names, one accessor pair.
    v = RValue_MakeReal(255);
    // A null self is enough here, because the colour accessors do not use it.
    EXPECT_TRUE(Variable_SetValue(nullptr, index_of("background_colour"), ARRAY_INDEX_NO_INDEX, &v));
    EXPECT_TRUE(Variable_GetValue(nullptr, index_of("background_color"), ARRAY_INDEX_NO_INDEX, &out));
    EXPECT_EQ(out.val, 255.0);

    // A name no family provides reads false and is read-only.
    out = RValue_MakeReal(42);
    // speed is a registered name, but the test family has no entry for it. The 42 shows that a
    // failed read leaves the output as it was.
    EXPECT_FALSE(Variable_GetValue(a->AsSelf(), index_of("speed"), ARRAY_INDEX_NO_INDEX, &out));
    EXPECT_EQ(out.val, 42.0);
    EXPECT_FALSE(Variable_SetValue(a->AsSelf(), index_of("speed"), ARRAY_INDEX_NO_INDEX, &v));
}

// The registry has room for 500 names. Variable_BuiltIn_Init takes 210 of them, the loop adds 290
// more and fills it exactly, and the next name is dropped with one message box while the count
// stays at 500.
TEST_F(BuiltinVariablesTest, RegistryRefusesThe501st)
{
    Variable_BuiltIn_Init();
    char name[32];
    // Starts at the present count, so the loop fills the registry however many names the start-up
    // list has, and each added name is different.
    for (int i = Variable_BuiltinCount(); i < BUILTIN_VARIABLE_CAPACITY; ++i) {
        std::snprintf(name, sizeof name, "extra%d", i);
        Variable_RegisterBuiltin(name, get_x, nullptr);
    }
    EXPECT_EQ(Variable_BuiltinCount(), 500);
    // Checked before the extra registration, which proves that the message below belongs to the
    // 501st name.
    EXPECT_TRUE(message_boxes().empty());
    Variable_RegisterBuiltin("one_too_many", get_x, nullptr);
    EXPECT_EQ(Variable_BuiltinCount(), 500);
    EXPECT_EQ(Variable_FindBuiltin("one_too_many"), -1);
    ASSERT_EQ(message_boxes().size(), 1u);
    EXPECT_EQ(message_boxes()[0], "INTERNAL ERROR: Adding too many variables");
}

// Ids from 100000 on name the slots of self, so 100002 is slot 2. The object has three slots,
// which makes 100000 to 100002 its valid slot ids.
TEST_F(BuiltinVariablesTest, SlotIdsAndInvalidIds)
{
    Variable_BuiltIn_Init();
    FakeObject self(3);
    RValue v = RValue_MakeReal(5);
    EXPECT_TRUE(Variable_SetValue(self.AsSelf(), 100002, ARRAY_INDEX_NO_INDEX, &v));
    EXPECT_EQ(self.slots[2].val, 5.0);
    RValue out = RValue_MakeUndefined();
    EXPECT_TRUE(Variable_GetValue(self.AsSelf(), 100002, ARRAY_INDEX_NO_INDEX, &out));
    EXPECT_EQ(out.val, 5.0);

    // Element writes through an array index make the slot an array.
    EXPECT_TRUE(Variable_SetValue(self.AsSelf(), 100000, 2, &v));
    // Slot 0 had not been written before, so the write to element 2 itself turned it into an
    // array.
    EXPECT_EQ(self.slots[0].Kind(), VALUE_ARRAY);
    EXPECT_TRUE(Variable_GetValue(self.AsSelf(), 100000, 2, &out));
    EXPECT_EQ(out.val, 5.0);

    // Ids that name nothing answer false and touch nothing.
    const int32_t invalid[] = {-1, -5, INT32_MIN, 210, 9999, 10000, 99999, 100003, 200000};
    // Several of these ids lie right at a limit: 210 is the first past the built-in variables,
    // 99999 the last before the slots, and 100003 the first past the three slots of this object.
    for (int32_t id : invalid) {
        // Set again for each id, so a read that writes its output before failing is caught.
        out = RValue_MakeReal(9);
        EXPECT_FALSE(Variable_GetValue(self.AsSelf(), id, ARRAY_INDEX_NO_INDEX, &out)) << id;
        EXPECT_EQ(out.val, 9.0) << id;
        EXPECT_FALSE(Variable_SetValue(self.AsSelf(), id, ARRAY_INDEX_NO_INDEX, &v)) << id;
    }
    // 100000 is a valid slot id, but without an object there is no slot to read.
    EXPECT_FALSE(Variable_GetValue(nullptr, 100000, ARRAY_INDEX_NO_INDEX, &out));
}

// A room of instances of objects 0 (parent), 1 (child of 0) and 2.
class TargetTest : public BuiltinVariablesTest {
protected:
    // Holds what a target is searched in: the object table, the instances and the two queues of
    // changed and activated instances.
    FakeWorld world;
    // The id of the variable x. It stays -1 until SetUp has filled the registry and can look the
    // name up.
    int32_t x = -1;

    // The order counts: the accessors are added before the names are registered, and x is looked
    // up after that. Looked up earlier, x would be -1 and the reads and writes in these tests
    // would name no variable.
    void SetUp() override
    {
        BuiltinVariablesTest::SetUp();
        Variable_AddAccessorFamily(kTestFamily, 4);
        Variable_BuiltIn_Init();
        x = index_of("x");
        // Each entry is a name and the index of its parent, with -1 for none, so obj_child
        // descends from obj_parent.
        world.objects = {{"obj_parent", -1}, {"obj_child", 0}, {"obj_other", -1}};
        world.Install();
    }

    // Reads x of a target and reports through found whether that worked. The output starts as -99,
    // a value that no test here stores in x, so a failed read cannot look like a real one.
    double read_x(int32_t target, bool* found)
    {
        RValue out = RValue_MakeReal(-99);
        *found = Variable_GetBuiltinOf(target, x, ARRAY_INDEX_NO_INDEX, &out);
        return out.val;
    }
};

// A write to TARGET_ALL reaches the two live instances and passes over the destroyed and the
// deactivated one, whose x stays 0.
TEST_F(TargetTest, WritesToAllAnswerTheLastSetter)
{
    FakeInstance* a = world.Add(100001, 0);
    FakeInstance* b = world.Add(100002, 2);
    FakeInstance* dead = world.Add(100003, 2);
    dead->destroyed = true;
    FakeInstance* off = world.Add(100004, 2);
    off->deactivated = true;

    RValue v = RValue_MakeReal(4);
    EXPECT_TRUE(Variable_SetBuiltinOf(TARGET_ALL, x, ARRAY_INDEX_NO_INDEX, &v));
    EXPECT_EQ(a->x, 4.0);
    EXPECT_EQ(b->x, 4.0);
    EXPECT_EQ(dead->x, 0.0);
    EXPECT_EQ(off->x, 0.0);

    // The setter refuses negatives: the answer is the last write's.
    v = RValue_MakeReal(-1);
    // set_x refuses -1 for a and for b, so the write as a whole answers false. The value is stored
    // nonetheless, and a setter's refusal is not reported as a script error.
    EXPECT_FALSE(Variable_SetBuiltinOf(TARGET_ALL, x, ARRAY_INDEX_NO_INDEX, &v));
    EXPECT_EQ(b->x, -1.0);
    EXPECT_TRUE(script_errors().empty());
}

// A target that could name instances but finds none is a fatal error, while -1 and -4 just answer
// false. The message for an object index adds the object's name, or (null) if there is no such
// object; for an instance id and for TARGET_ALL it gives the number alone. A destroyed instance
// counts as not found, like 100050, which was never added.
TEST_F(TargetTest, WritesThatFindNoInstanceAreFatal)
{
    // The world's one instance is destroyed, so object 2 exists but has nothing to write to.
    FakeInstance* dead = world.Add(100001, 2);
    dead->destroyed = true;
    RValue v = RValue_MakeReal(1);
    struct Case {
        int32_t target;
        const char* message;  // null: false without a message
    } cases[] = {
        {2, "Unable to find any instance for object index '2' name 'obj_other'"},
        {7, "Unable to find any instance for object index '7' name '(null)'"},
        {TARGET_ALL, "Unable to find any instance for object index '-3'"},
        {100001, "Unable to find any instance for object index '100001'"},
        {100050, "Unable to find any instance for object index '100050'"},
        {-1, nullptr},
        {-4, nullptr},
    };
    for (const Case& c : cases) {
        // Cleared for each case, because exactly one message or none is expected from it.
        script_errors().clear();
        // Filled in only for cases with a message, and it ends with each turn of the loop, so one
        // case's expectation does not reach the next.
        std::optional<ExpectFatal> expect;
        if (c.message != nullptr) expect.emplace(c.message);
        EXPECT_FALSE(Variable_SetBuiltinOf(c.target, x, ARRAY_INDEX_NO_INDEX, &v)) << c.target;
        if (c.message == nullptr) {
            EXPECT_TRUE(script_errors().empty()) << c.target;
        } else {
            ASSERT_EQ(script_errors().size(), 1u) << c.target;
            EXPECT_EQ(script_errors()[0], c.message);
        }
    }
}

// Naming an instance by its id finds it even when it is deactivated, so 100001 answers 8. Naming
// its object does not, so object 2 has nothing to read and Variable_TargetNotFound is raised.
TEST_F(TargetTest, ReadsByIdSeeDeactivatedInstancesButObjectsDoNot)
{
    FakeInstance* off = world.Add(100001, 2);
    off->deactivated = true;
    off->x = 8;
    bool found = false;
    EXPECT_EQ(read_x(100001, &found), 8.0);
    EXPECT_TRUE(found);
    EXPECT_EQ(Variable_TargetNotFound, 0);

    read_x(2, &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(Variable_TargetNotFound, 1);
    read_x(-1, &found);
    EXPECT_FALSE(found);

    // A later successful read clears the flag.
    FakeInstance* on = world.Add(100002, 2);
    on->x = 6;
    // Object 2 now has a deactivated instance with 8 and an active one with 6, and the answer 6
    // shows that the first was passed over.
    EXPECT_EQ(read_x(2, &found), 6.0);
    EXPECT_EQ(Variable_TargetNotFound, 0);
}

// The child is put in a queue and never added to the world's instances, so whatever is found came
// through a queue. It belongs to object 1, whose parent is object 0: target 1 matches it exactly
// and target 0 through its ancestry.
TEST_F(TargetTest, QueuedInstancesMatchByAncestryOrExactly)
{
    // A child instance whose object changed this step, only in the queue.
    FakeInstance child(100010, 1);
    child.x = 12;
    // Slot 1 is read at the end of the test as variable id 100001, which is a slot id there and
    // not an instance id.
    child.slots[1] = RValue_MakeReal(21);
    world.changeQueue.push_back(child.AsSelf());

    bool found = false;
    EXPECT_EQ(read_x(0, &found), 12.0);  // through its parent's index
    EXPECT_TRUE(found);
    EXPECT_EQ(read_x(1, &found), 12.0);

    // Writes reach the activation queue by ancestry.
    world.changeQueue.clear();
    // The change queue was emptied just before, so from here on the activation queue is the one
    // place where the child can be found.
    world.activationQueue.push_back(child.AsSelf());
    RValue v = RValue_MakeReal(30);
    EXPECT_TRUE(Variable_SetBuiltinOf(0, x, ARRAY_INDEX_NO_INDEX, &v));
    EXPECT_EQ(child.x, 30.0);
    RValue out = RValue_MakeUndefined();
    // A slot variable is found through the queue just as a built-in one is: the target is object
    // 1, and 100001 less the base of 100000 is slot 1.
    EXPECT_TRUE(Variable_GetBuiltinOf(1, 100001, ARRAY_INDEX_NO_INDEX, &out));
    EXPECT_EQ(out.val, 21.0);
}

// A variable written for the first time becomes an ordinary property
// (attributes 7: walks and JSON list it); a later write keeps the slot's
// own, whatever bits the written value carries. Every write of a slot by id
// does so: on one self, on a target by id, by element.
TEST_F(TargetTest, AWriteLeavesTheAttributesOfAVariableAsAPropertyHasThem)
{
    FakeInstance* a = world.Add(100001, 2);
    // how labels failures with the way of writing, and each case has a slot of its own, so that
    // its first write really is the first one to that slot.
    struct Case {
        const char* how;
        int32_t slot;
        // A plain function pointer is enough because the lambdas capture nothing. The one that
        // writes by target ignores self and names 100001, which is the same instance.
        bool (*write)(CInstance* self, int32_t slot, RValue* value);
    } cases[] = {
        {"on self", 0, [](CInstance* self, int32_t slot, RValue* v) { return Variable_SetValue(self, VARIABLE_SLOT_BASE + slot, ARRAY_INDEX_NO_INDEX, v); }},
        {"on an instance id", 1, [](CInstance*, int32_t slot, RValue* v) { return Variable_SetBuiltinOf(100001, VARIABLE_SLOT_BASE + slot, ARRAY_INDEX_NO_INDEX, v); }},
        {"by element", 3, [](CInstance* self, int32_t slot, RValue* v) { return Variable_SetValue(self, VARIABLE_SLOT_BASE + slot, 1, v); }},
    };
    for (const Case& c : cases) {
        // A reference, because the test changes the slot's flags in place and reads them again
        // after the write.
        RValue& slot = a->slots[size_t(c.slot)];
        RValue v = RValue_MakeReal(4);  // a value's bits are not the variable's
        EXPECT_TRUE(c.write(a->AsSelf(), c.slot, &v)) << c.how;
        EXPECT_EQ(slot.flags & ATTRIBUTE_MASK, ATTRIBUTE_MASK) << c.how << ": a first write";

        // Leaves two of the attribute bits set, so the slot differs from the full mask that the
        // next value carries.
        slot.flags = (slot.flags & ~ATTRIBUTE_MASK) | FLAG_CONFIGURABLE | FLAG_WRITABLE;
        v = RValue_MakeReal(5);
        // If the write copied the value's bits along, the slot would show the full mask again and
        // the check below would fail.
        v.flags = ATTRIBUTE_MASK;
        EXPECT_TRUE(c.write(a->AsSelf(), c.slot, &v)) << c.how;
        EXPECT_EQ(slot.flags & ATTRIBUTE_MASK, FLAG_CONFIGURABLE | FLAG_WRITABLE) << c.how << ": a later write";
        RValue out = RValue_MakeUndefined();
        // Slot 3 holds an array whose element 1 was written, so it is read back by that index;
        // slots 0 and 1 hold plain values.
        EXPECT_TRUE(Variable_GetValue(a->AsSelf(), VARIABLE_SLOT_BASE + c.slot, c.slot == 3 ? 1 : ARRAY_INDEX_NO_INDEX, &out));
        EXPECT_EQ(out.val, 5.0) << c.how;
        RValue_Free(&out);
    }
    // The element write left an array that still writes in place.
    ASSERT_EQ(a->slots[3].Kind(), VALUE_ARRAY);
    // Ownership is asked for with the address of the slot, so the array has to belong to this very
    // slot and not to a temporary used during the write.
    EXPECT_TRUE(RValueArray_IsOwner(a->slots[3].pArray, &a->slots[3]));
    EXPECT_TRUE(script_errors().empty());
}

// An object index is answered from the object table and needs no instance, so obj_other has a name
// although none of it exists, and index 9 gives <undefined>. TARGET_ALL and instance ids need a
// live instance; without one the answer is <unknown_object>.
TEST_F(TargetTest, TargetObjectNames)
{
    FakeInstance* dead = world.Add(100001, 0);
    dead->destroyed = true;
    EXPECT_STREQ(Variable_TargetObjectName(TARGET_ALL), "<unknown_object>");
    EXPECT_EQ(Variable_TargetNotFound, 1);
    // The destroyed instance of obj_parent was added first and is passed over, so TARGET_ALL now
    // answers with the object of this one, obj_child.
    world.Add(100002, 1);
    EXPECT_STREQ(Variable_TargetObjectName(TARGET_ALL), "obj_child");
    EXPECT_STREQ(Variable_TargetObjectName(2), "obj_other");
    EXPECT_STREQ(Variable_TargetObjectName(9), "<undefined>");
    EXPECT_STREQ(Variable_TargetObjectName(100002), "obj_child");
    EXPECT_STREQ(Variable_TargetObjectName(100001), "<unknown_object>");
    EXPECT_STREQ(Variable_TargetObjectName(-1), "<unknown_object>");
}

}  // namespace
