// Objects: the OBJT reader and what it refuses, event lookup through parents
// (collisions also through the other object's parents), the per-event object
// lists and collision pairs, run-time objects and event dispatch context.
#include "object_fixture.h"

#include <functional>
#include <initializer_list>

#include "../support/builtin_call.h"
#include "runner/builtins/builtins_assets.h"
#include "runner/instances/event_type.h"
#include "runner/events/events.h"
#include "runner/instances/object_lists.h"

using namespace objects_fixture;

namespace {

// The third value is a code id: with the fixture's table, id 1 logs "code 1 of" and the object's
// name, so expected logs can be read off these specs.
ObjectSpec::Event EvObject(int32_t type, int32_t number, int32_t code) { return {type, number, code}; }

}  // namespace

TEST_F(ObjectTest, ReadsRecordsAndLinksParents)
{
    ObjectSpec a = Obj("a", -100, {EvObject(EVENT_STEP, 0, 1), EvObject(EVENT_ALARM, 11, 2)});
    a.sprite = int32_t(0x80000005u);  // bit 31 alone is not part of the index
    a.visible = false;
    a.solid = true;
    a.persistent = true;
    a.depth = -20;
    a.mask = 4;
    a.physics = true;
    a.points = {{1, 2}, {3, 4}};
    // The empty second entry leaves a hole at index 1. It still counts towards Object_Count, has
    // no CObject behind it and is named "<undefined>", and "c" keeps index 2.
    ASSERT_TRUE(Load({a, std::nullopt, Obj("c", 0)})) << ErrorText();

    EXPECT_EQ(Object_Count(), 3);
    CObject* o = Object_Get(0);
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->name, "a");
    EXPECT_EQ(o->sprite, 5);
    // Compared whole rather than bit by bit, so a flag set by mistake for visible = false would
    // fail here too.
    EXPECT_EQ(o->flags, OBJECT_SOLID | OBJECT_PERSISTENT | OBJECT_COLLISIONS);
    EXPECT_EQ(o->depth, -20);
    EXPECT_EQ(o->mask, 4);
    EXPECT_TRUE(o->physics);
    ASSERT_EQ(o->point_count, 2);
    // Points are stored flat as x, y pairs while point_count counts pairs: {1, 2}, {3, 4} gives a
    // count of 2, and points[3] is the second y.
    EXPECT_EQ(o->points[3], 4.0f);
    EXPECT_NE(o->GetEvent(EVENT_ALARM, 11), nullptr);
    EXPECT_EQ(Object_Get(1), nullptr);
    EXPECT_STREQ(Object_GetName(1), "<undefined>");
    EXPECT_EQ(Object_Get(2)->parent, o);
    EXPECT_EQ(Object_Find("c"), 2);
    // Names are matched with their case, so "C" does not find "c".
    EXPECT_EQ(Object_Find("C"), -1);
}

TEST_F(ObjectTest, TheReaderRefusesBadRecords)
{
    struct Case {
        const char* name;
        std::vector<std::optional<ObjectSpec>> objects;
        const char* message;
    };
    // Each message is a fragment looked for anywhere in the error text. The cases sit just past a
    // limit where there is one: alarms end at 11, steps at 2, and the collision case names object
    // 1 in a file whose only object is 0.
    const std::vector<Case> cases = {
        {"parent loop", {Obj("a", 1), Obj("b", 2), Obj("c", 0)}, "parent chain loops"},
        {"own parent", {Obj("a", 0)}, "parent chain loops"},
        {"alarm 12", {Obj("a", -100, {EvObject(EVENT_ALARM, 12, 1)})}, "event number 12 of type 2 is outside 0 to 11"},
        {"step 3", {Obj("a", -100, {EvObject(EVENT_STEP, 3, 1)})}, "event number 3 of type 3"},
        {"collision with no object", {Obj("a", -100, {EvObject(EVENT_COLLISION, 1, 1)})}, "event number 1 of type 4"},
        {"other 256", {Obj("a", -100, {EvObject(EVENT_OTHER, 256, 1)})}, "event number 256 of type 7"},
        {"negative", {Obj("a", -100, {EvObject(EVENT_CREATE, -1, 1)})}, "event number -1"},
    };
    for (const Case& c : cases) {
        // Each case needs fresh error and run state, so the fixture is set up and torn down by
        // hand inside the test. The framework's own SetUp and TearDown still run around the loop,
        // so both must bear being called twice in a row.
        SetUp();
        EXPECT_FALSE(Load(c.objects)) << c.name;
        EXPECT_NE(ErrorText().find(c.message), std::string::npos) << c.name << ": " << ErrorText();
        EXPECT_NE(ErrorText().find("OBJT"), std::string::npos) << c.name;
        TearDown();
    }
}

TEST_F(ObjectTest, TheReaderRefusesCountsThatLeaveTheChunk)
{
    std::vector<uint8_t> bytes = BuildObjects({Obj("a")});
    // The record's physics point count (word 16) claims far more points than follow.
    uint64_t list = WordAt(bytes, tags::OBJT, 0);
    // The word after the list's count is the first record's offset from the start of the file, so
    // it indexes bytes directly.
    uint64_t record = GetU32(bytes, list + 4);
    // This claims 268,435,456 points in a file that holds one small object, so the reader has to
    // check the count against the chunk's end before it reads or allocates by it.
    PutU32(bytes, record + 16 * 4, 0x10000000u);
    EXPECT_FALSE(GameData_LoadMemory(bytes.data(), bytes.size()) && GameData_ReadHeader() && LoadGameData());
    EXPECT_NE(ErrorText().find("shape points run past the end of OBJT"), std::string::npos) << ErrorText();

    // Built afresh because the first buffer is now damaged. The same spec gives the same layout,
    // so the record offset found above still holds.
    bytes = BuildObjects({Obj("a")});
    // The event part claims 16 event types.
    uint64_t events = record + 20 * 4;  // after the physics block of byte code 16
    // Proves that the computed offset lands on the event type count before it is overwritten. If
    // the record layout changes, the test stops here instead of patching some other word.
    ASSERT_EQ(GetU32(bytes, events), 15u);
    // Types run from 0 to 14, so 16 is one more than the reader may accept.
    PutU32(bytes, events, 16);
    EXPECT_FALSE(GameData_LoadMemory(bytes.data(), bytes.size()) && GameData_ReadHeader() && LoadGameData());
    EXPECT_NE(ErrorText().find("event type"), std::string::npos) << ErrorText();
}

TEST_F(ObjectTest, OlderByteCodeHasNoPhysicsBlockOrFrictionWords)
{
    // The versions sit on both sides of two limits: the physics block is read above 5, the
    // friction and kinematic words from 9. Version 8 has the first without the second.
    for (int version : {5, 8, 9}) {
        SetUp();
        HeaderSpec header;
        header.bytecode_version = version;
        ObjectSpec a = Obj("a", -100, {EvObject(EVENT_STEP, 0, 1)});
        a.physics = true;
        // Differs from the default of 0.2 that is expected below version 9, so the result shows
        // whether the word was read or left at its default.
        a.friction = 0.7f;
        a.kinematic = true;
        ASSERT_TRUE(Load({a}, header)) << version << ": " << ErrorText();
        CObject* o = Object_Get(0);
        EXPECT_EQ(o->physics, version > 5) << version;
        EXPECT_EQ(o->physics_friction, version >= 9 ? 0.7f : 0.2f) << version;
        EXPECT_EQ(o->kinematic, version >= 9) << version;
        // The events follow the part whose size varies by version, so finding this one shows that
        // the reader skipped the right number of bytes.
        EXPECT_NE(o->GetEvent(EVENT_STEP, 0), nullptr) << version;
        TearDown();
    }
}

TEST_F(ObjectTest, EventsAreFoundThroughParentsAndCollisionsThroughTheOtherObjectsParents)
{
    // 0 base (step, collision with 3), 1 child of 0, 2 grandchild of 1, 3 parent, 4 child of 3.
    ASSERT_TRUE(Load({Obj("base", -100, {EvObject(EVENT_STEP, 0, 1), EvObject(EVENT_COLLISION, 3, 2)}), Obj("child", 0),
                      Obj("grandchild", 1, {EvObject(EVENT_STEP, 2, 3)}), Obj("parent"), Obj("kid", 3)}))
        << ErrorText();
    CObject* grandchild = Object_Get(2);
    // The search climbs from 2 through 1, which has no events, to 0, and returns the ancestor's
    // own CEvent rather than a copy.
    EXPECT_EQ(grandchild->FindEvent(EVENT_STEP, 0), Object_Get(0)->GetEvent(EVENT_STEP, 0));
    EXPECT_TRUE(grandchild->HasEvent(EVENT_STEP, 0));
    EXPECT_EQ(grandchild->GetEvent(EVENT_STEP, 0), nullptr) << "GetEvent answers own events only";
    // Inheritance goes one way: the grandchild's step 2 is not visible from its ancestor.
    EXPECT_FALSE(Object_Get(0)->HasEvent(EVENT_STEP, 2));
    EXPECT_TRUE(grandchild->InheritsFrom(0));
    EXPECT_FALSE(Object_Get(0)->InheritsFrom(2));

    // A collision event written for the parent applies to its children.
    CEvent* with_parent = Object_Get(0)->GetEvent(EVENT_COLLISION, 3);
    // Both sides climb here: object 2 reaches 0 for the event, and object 4 reaches its parent 3
    // for the number. Neither 2 nor 4 is named in the event itself.
    EXPECT_EQ(grandchild->FindEvent(EVENT_COLLISION, 4), with_parent);
    // Starts at a value that is no object index, so the 0 expected below must have been written by
    // the search.
    int32_t defining = -1;
    EXPECT_EQ(Event_FindFrom(grandchild, 2, EVENT_COLLISION, 4, &defining), with_parent);
    EXPECT_EQ(defining, 0);
    EXPECT_EQ(Event_FindFrom(Object_Get(3), 3, EVENT_STEP, 0, &defining), nullptr);
}

TEST_F(ObjectTest, InvalidEventArgumentsAreFatal)
{
    ASSERT_TRUE(Load({Obj("a")}));
    error_sink::ExpectFatal expect("Invalid event argument", 2);
    // A negative number and a type one past the last, 14. The test's error sink lets the call go
    // on after the fatal error, so the null results can be checked as well.
    EXPECT_EQ(Object_Get(0)->GetEvent(EVENT_STEP, -1), nullptr);
    EXPECT_EQ(Object_Get(0)->GetEvent(15, 0), nullptr);
    EXPECT_EQ(g_errors, (std::vector<std::string>{"FATAL Invalid event argument", "FATAL Invalid event argument"}));
}

TEST_F(ObjectTest, ObjectsAddedAtRunTimeAreNamedByIndex)
{
    // Fills indices 0 to 36, so the next object gets 37, and its generated name carries that
    // index.
    std::vector<std::optional<ObjectSpec>> objects(37, Obj("o"));
    ASSERT_TRUE(Load(objects));
    EXPECT_EQ(Object_Add(), 37);
    EXPECT_STREQ(Object_GetName(37), "__newobject37");
    EXPECT_EQ(Object_Add(), 38);
}

TEST_F(ObjectTest, EventListsHoldEveryObjectThatHasOrInheritsTheEvent)
{
    ASSERT_TRUE(Load({Obj("a", -100, {EvObject(EVENT_STEP, 1, 1), EvObject(EVENT_COLLISION, 1, 2)}),
                      Obj("b", -100, {EvObject(EVENT_COLLISION, 0, 3), EvObject(EVENT_COLLISION, 2, 4)}), Obj("c", 0),
                      Obj("d", -100, {EvObject(EVENT_COLLISION, 3, 5)})}));
    // The lists and pairs are derived from the objects and their parents, so they are rebuilt
    // before they are read.
    Object_RebuildEventLists();
    const ObjectEventList& begin = Object_EventList(EVENT_STEP, EVENT_STEP_BEGIN);
    // "c" has no events of its own and is listed through its parent "a". The comparison also fixes
    // the order, by rising object index.
    EXPECT_EQ(std::vector<int32_t>(begin.items, begin.items + begin.count), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(Object_EventList(EVENT_STEP, 0).count, 0);
    // A number past the range the reader accepts gives an empty list, without the fatal error that
    // GetEvent raises for bad arguments.
    EXPECT_EQ(Object_EventList(EVENT_OTHER, 300).count, 0);

    int32_t count = 0;
    const CollisionPair* pairs = Object_CollisionPairs(&count);
    std::vector<std::pair<int32_t, int32_t>> found;
    for (int32_t k = 0; k < count; ++k) found.emplace_back(pairs[k].object_a, pairs[k].object_b);
    // a-b once though both ways exist; b-c; c inherits a's with b (already listed); d with itself.
    EXPECT_EQ(found, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {1, 2}, {3, 3}}));
    // Being paired only with itself is enough to set the flag.
    EXPECT_TRUE(Object_Get(3)->flags & OBJECT_IN_COLLISION_PAIR);
}

TEST_F(ObjectTest, PerformEventPublishesTheDefiningObjectAndRestoresTheContext)
{
    ASSERT_TRUE(Load({Obj("base", -100, {EvObject(EVENT_OTHER, OTHER_USER0, 1)}), Obj("child", 0)}));
    CInstance* i = Room().AddInstance(0, 0, 1);
    // Values that the dispatch itself would not leave behind, so finding them afterwards proves a
    // restore and not a lucky match.
    CurrentEvent.type = 99;
    CurrentEvent.objectIndex = 77;
    // Dispatch starts at object 1, which has no such event. The log must name "base", because the
    // running event's object is the one that defines the event, not the instance's own.
    PerformEvent(i, i, 1, EVENT_OTHER, OTHER_USER0);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"code 1 of base"}));
    EXPECT_EQ(CurrentEvent.type, 99);
    EXPECT_EQ(CurrentEvent.objectIndex, 77);
}

TEST_F(ObjectTest, AnInstanceWhoseObjectIsDeletedGetsNoEvents)
{
    ASSERT_TRUE(Load({Obj("base", -100, {EvObject(EVENT_OTHER, OTHER_USER0, 1)}), Obj("child", 0, {EvObject(EVENT_STEP, 0, 2)})}));
    CInstance* i = Room().AddInstance(0, 0, 1);
    Object_Delete(1);
    EXPECT_EQ(i->object, nullptr);
    EXPECT_EQ(Object_Get(0)->instances_all.count, 0) << "the ancestors' lists let go of it too";
    PerformEventOnInstance(i, i, EVENT_OTHER, OTHER_USER0);
    // The deleted object had a step event of its own, so the lists are rebuilt before the pass
    // runs.
    Object_RebuildEventLists();
    HandleStep(EVENT_STEP_NORMAL);
    EXPECT_TRUE(g_ran.empty());
    Room().RemoveInstance(i);
}

TEST_F(ObjectTest, DeletingTheObjectAPendingChangeLeavesIsSafe)
{
    ASSERT_TRUE(Load({Obj("old"), Obj("new")}));
    CInstance* i = Room().AddInstance(0, 0, 0);
    // The change is only queued here: until ApplyObjectChange runs, the instance keeps
    // previous_object so that it can leave the old object's list.
    i->ChangeObject(1);
    Object_Delete(0);
    // Deleting the old object must clear this pointer, or applying the change would reach into an
    // object that is gone.
    EXPECT_EQ(i->previous_object, nullptr);
    i->ApplyObjectChange();
    EXPECT_EQ(Object_Get(1)->instances.count, 1);
    Room().RemoveInstance(i);
    EXPECT_EQ(Object_Get(1)->instances.count, 0);
}

namespace {

// Code 1 logs like the fixture's and then makes the change queued for it once.
std::function<void()> g_mid_pass;

template <int K>
RValue* LoggedThenChange(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    Logged<K>(self, other, result, argc, args);
    // The change is moved out and the global cleared before the call, so a second run of code 1,
    // even one started by the change itself, does not repeat it. The explicit null is needed
    // because a moved-from std::function has no specified content.
    if (K == 1 && g_mid_pass) {
        std::function<void()> change = std::move(g_mid_pass);
        g_mid_pass = nullptr;
        change();
    }
    return result;
}

const NativeCodeRow kChangingRows[] = {
    {"code0", LoggedThenChange<0>}, {"code1", LoggedThenChange<1>}, {"code2", LoggedThenChange<2>}};

GameDataDescriptor* DescribeChanging(GameDataDescriptor* d)
{
    d->code_entry_count = 3;
    d->code_table = kChangingRows;
    return d;
}

// A step pass over two instances of "child" (parent "first") whose first
// step event makes `change` through the built-ins; what each instance ran.
std::vector<std::string> StepWithChangeMidPass(ObjectTest& test, const char* builtin, std::initializer_list<double> args)
{
    // SetUp put the fixture's table both here and behind the hook. Both are replaced before
    // loading, so that ids 0 to 2 run the changing versions.
    Code_SetNativeTable(kChangingRows, 3);
    GameData_Hooks().get_game_data = DescribeChanging;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(test.Load({Obj("first", -100, {EvObject(EVENT_STEP, EVENT_STEP_NORMAL, 1)}),
                           Obj("second", -100, {EvObject(EVENT_STEP, EVENT_STEP_NORMAL, 2)}), Obj("child", 0)}));
    Resource_RegisterRunnerAssets(false);
    CInstance* a = test.Room().AddInstance(0, 0, 2);
    CInstance* b = test.Room().AddInstance(10, 0, 2);
    Object_RebuildEventLists();
    // Capturing an initializer_list copies the view, not the numbers, which live only until the
    // caller's full expression ends. The change must therefore run or be dropped before this
    // function returns, which the reset after the pass ensures.
    g_mid_pass = [builtin, args] { CallBuiltin(builtin, args); };
    HandleStep(EVENT_STEP_NORMAL);
    g_mid_pass = nullptr;
    test.Room().RemoveInstance(a);
    test.Room().RemoveInstance(b);
    Builtin_FreeAll();
    return g_ran;
}

}  // namespace

// A pass looks each object's event up once; an event that changes the
// tables mid-pass must send the rest of the pass to the new event.
TEST_F(ObjectTest, AStepPassFollowsAParentChangedByAnEarlierInstance)
{
    // Object 2 moves from parent 0 to parent 1 while its first instance is running, so the second
    // instance must find the step of "second".
    EXPECT_EQ(StepWithChangeMidPass(*this, "object_set_parent", {2, 1}),
              (std::vector<std::string>{"code 1 of first", "code 2 of second"}));
}

TEST_F(ObjectTest, AStepPassRunsNothingMoreOnceAnEarlierInstanceClearedTheEvent)
{
    // The event is taken from the parent, not from "child", so the second instance loses what it
    // would have inherited.
    EXPECT_EQ(StepWithChangeMidPass(*this, "object_event_clear", {0, EVENT_STEP, EVENT_STEP_NORMAL}),
              (std::vector<std::string>{"code 1 of first"}));
}

TEST_F(ObjectTest, AStepPassRunsNothingMoreOnceAnEarlierInstanceDeletedTheParent)
{
    // "child" itself survives with its second instance still in the pass. An event pointer kept
    // from the first instance would by then belong to a deleted object.
    EXPECT_EQ(StepWithChangeMidPass(*this, "object_delete", {0}), (std::vector<std::string>{"code 1 of first"}));
    EXPECT_TRUE(g_errors.empty());
}

namespace {

// What one event saw of its dispatch.
struct Seen {
    int32_t id, type, number, object, action;
    // Held as a string, so comparison goes by text and a record stays valid after the context's
    // pointer changes.
    std::string shader;
    bool relative;
    int32_t depth;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> g_object_seen;
// What the event of an instance (by id) does after it looked.
std::function<void(CInstance*)> g_after_look;

RValue* Looks(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    // Recorded before g_after_look runs, so an instance's entry shows what dispatch gave it and
    // not what it then changed. A null shader name is stored as empty text.
    g_object_seen.push_back({self->id, CurrentEvent.type, CurrentEvent.number, CurrentEvent.objectIndex,
                      CurrentEvent.action, CurrentEvent.shaderName ? CurrentEvent.shaderName : "",
                      Run_State().argument_relative, Event_NestingDepth()});
    if (g_after_look) g_after_look(self);
    return result;
}

// The ids share one function, since the defining object in CurrentEvent already tells which event
// ran.
const NativeCodeRow kLookingRows[] = {{"look0", Looks}, {"look1", Looks}, {"look2", Looks}};

GameDataDescriptor* DescribeLooking(GameDataDescriptor* d)
{
    d->code_entry_count = 3;
    d->code_table = kLookingRows;
    return d;
}

// Lets the test framework print readable records when two lists differ.
std::ostream& operator<<(std::ostream& out, const Seen& s)
{
    return out << "{id " << s.id << " event " << s.type << "/" << s.number << " of " << s.object << " action "
               << s.action << " shader '" << s.shader << "' relative " << s.relative << " depth " << s.depth << "}";
}

// The context a pass starts from, and what it sees after the pass.
Seen Context()
{
    return {0, CurrentEvent.type, CurrentEvent.number, CurrentEvent.objectIndex, CurrentEvent.action,
            CurrentEvent.shaderName ? CurrentEvent.shaderName : "", Run_State().argument_relative,
            Event_NestingDepth()};
}

void SetContext()
{
    // Reset comes first, as it would wipe the values set below. It also gives both runs of a case
    // the same start, whatever the previous run left behind.
    Event_Reset();
    CurrentEvent.type = 99;
    CurrentEvent.number = 98;
    CurrentEvent.objectIndex = 77;
    CurrentEvent.action = 3;
    CurrentEvent.shaderName = "outer";
    Run_State().argument_relative = true;
}

}  // namespace

// A step pass runs each instance's event exactly as dispatching it on its
// own does, whatever an event leaves behind in the dispatch context: every
// event sees its own event and defining object over the context the pass
// began in, the relative flag cleared and depth 1, and the pass puts the
// context back at its end.
TEST_F(ObjectTest, AStepPassDispatchesEachInstanceAsItsOwnDispatchWould)
{
    Code_SetNativeTable(kLookingRows, 3);
    GameData_Hooks().get_game_data = DescribeLooking;
    ASSERT_TRUE(Load({Obj("walker", -100, {EvObject(EVENT_STEP, EVENT_STEP_NORMAL, 0), EvObject(EVENT_OTHER, OTHER_USER0, 1)}),
                      Obj("runner", 0), Obj("other", -100, {EvObject(EVENT_STEP, EVENT_STEP_NORMAL, 2)})}));
    struct Case {
        const char* name;
        std::function<void(CInstance*)> after_look;  // for the third instance of each object
    };
    const Case cases[] = {
        {"nothing", [](CInstance*) {}},
        {"the context changed",
         [](CInstance*) {
             // None of these may reach the next instance, which must see the context the pass
             // began in.
             CurrentEvent.action = 7;
             CurrentEvent.shaderName = "late";
             CurrentEvent.type = 42;
             Run_State().argument_relative = true;
         }},
        {"a nested event", [](CInstance* self) { PerformEvent(self, self, 0, EVENT_OTHER, OTHER_USER0); }},
        {"the dispatch reset", [](CInstance*) { Event_Reset(); }},
        {"code execution off", [](CInstance*) { CodeExecutionEnabled = false; }},
    };
    Room();
    std::vector<CInstance*> made;
    // Indices 0 to 3 are walkers and 4 to 6 are runners, so made[2] and made[6] are the third of
    // each. The first has instances after it in its object's list; the second is the last one
    // made, which tests the end of the pass.
    for (int32_t object : {0, 0, 0, 0, 1, 1, 1}) made.push_back(room->AddInstance(float(made.size()), 0, object));
    made[1]->ChangeObject(2);  // still on walker's list, now an "other"
    Object_RebuildEventLists();
    int32_t counted = 0;
    for (const Case& test : cases) {
        auto third = [&](CInstance* self) {
            // The type test keeps the action to step events. Without it the nested user event,
            // which also runs Looks, would start itself again without end.
            if (CurrentEvent.type == EVENT_STEP && (self == made[2] || self == made[6])) test.after_look(self);
        };
        // The stored function refers to this iteration's locals, so it is replaced for each case
        // and cleared after the loop.
        g_after_look = third;
        g_object_seen.clear();
        SetContext();
        HandleStep(EVENT_STEP_NORMAL);
        // The last case leaves code switched off; unless it is turned on again, the run by hand
        // below would log nothing.
        CodeExecutionEnabled = true;
        const std::vector<Seen> passed = g_object_seen;
        const Seen after_pass = Context();

        g_object_seen.clear();
        SetContext();
        const ObjectEventList& list = Object_EventList(EVENT_STEP, EVENT_STEP_NORMAL);
        // The reference run: objects in list order, then each one's own instances, with a complete
        // dispatch for each. made[1] is reached through walker's list, but its event is looked up
        // from its new object.
        for (int32_t k = 0; k < list.count; ++k)
            for (auto* node = Object_Get(list.items[k])->instances.head; node != nullptr; node = node->next)
                PerformEventOnInstance(node->item, node->item, EVENT_STEP, EVENT_STEP_NORMAL);
        CodeExecutionEnabled = true;
        EXPECT_EQ(passed, g_object_seen) << test.name;
        EXPECT_EQ(after_pass, Context()) << test.name;
        counted += int32_t(passed.size());
    }
    g_after_look = nullptr;
    // Guards against two empty logs comparing equal. Four cases run at least seven steps each, and
    // the last runs three before made[2] turns code off, so the floor is 31; nested events only
    // add to it.
    EXPECT_GE(counted, 4 * 7 + 3);
    // The streamed text is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(g_errors.empty()) << g_errors.front();
    // Removes the "outer" context that SetContext left, so it does not carry over into later
    // tests.
    Event_Reset();
    for (CInstance* i : made) room->RemoveInstance(i);
}
