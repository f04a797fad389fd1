// The collector's pass: what survives, what is disposed and how disposed
// objects come back.
#include "fake_interpreter.h"
#include "gc_support.h"

namespace {

// The dispose method is a plain function without captures, so it and the tests talk through these
// three globals: a test names the object to rescue, and the method reports its calls and the
// object it made last.
KXObjectBase* g_keep_target = nullptr;
int g_dispose_calls = 0;
KXObjectBase* g_made_in_dispose = nullptr;

// A "dispose" method storing its object in the global "kept" and making a new object.
void dispose_method(RValue*, CInstance* self, CInstance*, int, RValue*)
{
    ++g_dispose_calls;
    KXObjectBase* object = JS_SelfObject(self);
    // Storing the object in a global while the pass is running makes it reachable again, which is
    // how a test checks that a rescued object survives.
    if (object == g_keep_target) {
        RValue* cell = GlobalObject_Get()->GetSlotByName("kept");
        cell->pObj = object;
        cell->flags = 7;
        cell->kind = VALUE_OBJECT;
    }
    RValue made = RValue_MakeUndefined();
    g_made_in_dispose = JS_NewStandardObject(&made, nullptr, "Object");
    // All calls share this one global, so a later call replaces the object of an earlier one, and
    // g_made_in_dispose likewise names the last.
    RValue* cell = GlobalObject_Get()->GetSlotByName("made");
    *cell = made;
}

class GarbageCollectionTest : public CollectorTest {
protected:
    void SetUp() override
    {
        // The globals outlive a fixture, so they are cleared for each test.
        CollectorTest::SetUp();
        g_keep_target = nullptr;
        g_dispose_calls = 0;
        g_made_in_dispose = nullptr;
    }
};

TEST_F(GarbageCollectionTest, RuntimeOffCollectsNothing)
{
    ObjectRuntime_SetOn(false);
    // Nothing refers to this object, so a running collector would dispose of it; here it must
    // stay, and both forms of GC_Collect answer false.
    KXObjectBase* loose = new_object();
    const int32_t used = live_count();
    EXPECT_FALSE(GC_Collect(nullptr));
    EXPECT_FALSE(GC_Collect(loose));
    EXPECT_EQ(live_count(), used);
    EXPECT_TRUE(alive(loose));
    GC_PushContainer(loose);
    EXPECT_EQ(GC_ContainerDepth(), 0);
}

TEST_F(GarbageCollectionTest, ReachabilityDecidesWhatSurvives)
{
    FakeRoom room;
    room.Register();
    KXObjectBase* held_by_global = new_object();
    set_member(global(), "g", held_by_global);
    KXObjectBase* deep = new_object();
    set_member(held_by_global, "child", deep);
    KXObjectBase* via_prototype = new_object();
    // Only derived is stored in a member, so via_prototype survives through the prototype link
    // alone.
    KXObjectBase* derived = new_object(via_prototype);
    set_member(deep, "derived", derived);
    KXObjectBase* in_ds = new_object();
    room.dsValues.push_back(object_value(in_ds));
    KXObjectBase* instance = KXObjectBase::Allocate(4, VALUE_UNSET, false);
    instance->kind = OBJECT_KIND_INSTANCE;
    KXObjectBase* held_by_instance = new_object();
    set_member(instance, "owned", held_by_instance);
    room.instances.push_back(instance);
    KXObjectBase* thrown = new_object();
    RValue_Free(&JS_Exception().thrown);
    JS_Exception().thrown = object_value(thrown);
    KXObjectBase* in_array = new_object();
    RValue* array = set_array(held_by_global, "list", {in_array});
    // Marking must come to an end on this cycle as well as reach in_array at element 0.
    RValue_ArraySetElement(array, array, 1);  // an array holding itself
    KXObjectBase* garbage = new_object();
    KXObjectBase* garbage_cycle = new_object();
    // The two objects point at each other, so each is referenced although no root leads to either.
    set_member(garbage, "next", garbage_cycle);
    set_member(garbage_cycle, "next", garbage);

    EXPECT_TRUE(GC_Collect(garbage));  // asks without sweeping
    EXPECT_FALSE(GC_Collect(held_by_global));
    EXPECT_TRUE(alive(garbage));
    // With null the pass really sweeps, and the answer is false even though two objects go.
    EXPECT_FALSE(GC_Collect(nullptr));
    for (KXObjectBase* object : {held_by_global, deep, via_prototype, derived, in_ds, instance, held_by_instance, thrown, in_array})
        EXPECT_TRUE(alive(object));
    EXPECT_FALSE(alive(garbage));
    EXPECT_FALSE(alive(garbage_cycle));
    EXPECT_EQ(GC_FreeListLength(), 2);

    // Without a current room only the object layer's roots hold.
    room.current = false;
    GC_Collect(nullptr);
    EXPECT_FALSE(alive(in_ds));
    EXPECT_FALSE(alive(held_by_instance));
    EXPECT_TRUE(alive(instance));  // the runner owns instances
    EXPECT_TRUE(alive(in_array));
    // Writing another value over element 1 removes the array's reference to itself.
    RValue_ArraySetElement(array, &JS_Exception().thrown, 1);  // break the array's cycle
}

TEST_F(GarbageCollectionTest, ClosuresKeepTheirScopeChains)
{
    KXObjectBase* outer = VM_NewLocalsObject(2);
    KXObjectBase* inner = VM_NewLocalsObject(2);
    // The only path to outer runs from the global closure through its captured scope inner and
    // then this link.
    inner->scopeLink = outer;
    RValue function = function_value(nullptr);
    auto* ref = static_cast<CScriptRef*>(function.pObj);
    ref->capturedScope = object_value(inner);
    KXObjectBase* bound = new_object();
    ref->boundThis = object_value(bound);
    set_member(global(), "closure", ref);
    GC_Collect(nullptr);
    EXPECT_TRUE(alive(outer));
    EXPECT_TRUE(alive(inner));
    EXPECT_TRUE(alive(bound));

    // A disposed function reference is gone; a disposed plain object comes
    // back first, fresh.
    set_member(global(), "closure", nullptr);
    const int32_t used = live_count();
    // Spoils two fields before disposal, so that the checks below can tell a reset object from one
    // handed back as it was.
    bound->flags = 0;
    bound->getOwnProperty = JS_DefaultGetOwnProperty;
    GC_Collect(nullptr);
    // The four are the function reference, inner, outer and bound; the last three make up the free
    // list.
    EXPECT_EQ(live_count(), used - 4);
    EXPECT_EQ(GC_FreeListLength(), 3);  // the function was deleted, not listed
    KXObjectBase* reused = KXObjectBase::Allocate(1, VALUE_UNSET, false);
    // Which of the three comes back is left open, so the order of disposal may change without
    // breaking the test.
    EXPECT_TRUE(reused == bound || reused == inner || reused == outer);
    EXPECT_EQ(reused->flags, OBJECT_EXTENSIBLE);
    EXPECT_EQ(reused->getOwnProperty, nullptr);
    EXPECT_EQ(reused->className, nullptr);
}

TEST_F(GarbageCollectionTest, DisposeMethodsRunOnceAndWhatTheyReachSurvives)
{
    RValue method = function_value(dispose_method);
    KXObjectBase* with_method = new_object();
    set_member(with_method, "dispose", method.pObj);
    KXObjectBase* saved = new_object();
    set_member(saved, "dispose", method.pObj);
    g_keep_target = saved;
    KXObjectBase* with_slots = KXObjectBase::Allocate(2, VALUE_UNSET, true);
    // The method sits in a slot cell as well as behind the prototype, yet this object must not add
    // a call: the two counted below come from with_method and saved.
    RValue* slot = with_slots->GetSlot(0);
    *slot = object_value(method.pObj);
    with_slots->prototype = with_method;  // inherits "dispose" but has a slot array
    // Keeps the method itself alive through both passes, so a missing second call cannot be put
    // down to a collected function.
    set_member(global(), "method", method.pObj);

    GC_Collect(nullptr);
    EXPECT_EQ(g_dispose_calls, 2);
    EXPECT_FALSE(alive(with_method));
    EXPECT_FALSE(alive(with_slots));
    EXPECT_TRUE(alive(saved));
    ASSERT_NE(g_made_in_dispose, nullptr);
    EXPECT_TRUE(alive(g_made_in_dispose));

    // Dropped again, the saved object goes without a second call.
    set_member(global(), "kept", nullptr);
    // The count stays at 2 although saved still has its "dispose" member and is now disposed.
    GC_Collect(nullptr);
    EXPECT_EQ(g_dispose_calls, 2);
    EXPECT_FALSE(alive(saved));
}

TEST_F(GarbageCollectionTest, ObjectsMadeByDisposeMethodsSurviveEvenUnreferenced)
{
    // A method whose new object nobody keeps: made during the pass, it stays until the next.
    static KXObjectBase* made = nullptr;
    // The lambda captures nothing, as it is passed as a plain function; it can still write made
    // because that variable is static.
    RValue method = function_value([](RValue*, CInstance*, CInstance*, int, RValue*) {
        RValue holder = RValue_MakeUndefined();
        made = JS_NewStandardObject(&holder, nullptr, "Object");
    });
    set_member(global(), "method", method.pObj);
    // The new object has no other reference, so the first pass disposes of it and calls the
    // method.
    set_member(new_object(), "dispose", method.pObj);
    made = nullptr;
    GC_Collect(nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(alive(made));
    // In this pass made is an ordinary unreferenced object and goes.
    GC_Collect(nullptr);
    EXPECT_FALSE(alive(made));
}

TEST_F(GarbageCollectionTest, TablesOfAnyCapacitySweepOnlyTheirEntries)
{
    std::vector<KXObjectBase*> kept;
    // Grows the table until its capacity is no multiple of 32; a capacity of 48, for example,
    // would leave 16 entries after the last full group. Each object is held by its own global,
    // "k0", "k1" and so on, so the pass must dispose of none.
    while (GC_ObjectTable().capacity % 32 == 0) {
        KXObjectBase* object = new_object();
        set_member(global(), ("k" + std::to_string(kept.size())).c_str(), object);
        kept.push_back(object);
    }
    ASSERT_NE(GC_ObjectTable().capacity % 32, 0);
    const int32_t used = live_count();
    GC_Collect(nullptr);
    EXPECT_EQ(live_count(), used);
    for (KXObjectBase* object : kept) EXPECT_TRUE(alive(object));
}

TEST_F(GarbageCollectionTest, ScriptCallsStillRunWhenTheirLocalsAreKept)
{
    // A "Locals" object reachable only from a script function's captured
    // scope outlives the call that made it.
    FakeInterpreter vm;
    vm.Install();
    FakeFrame* frame = vm.PushFrame();
    frame->locals = VM_NewLocalsObject(1);
    RValue ref = RValue_MakeUndefined();
    RValue_SetNewScriptRef(&ref);
    static_cast<CScriptRef*>(ref.pObj)->capturedScope = object_value(frame->locals);
    set_member(global(), "f", ref.pObj);
    // A local as running code first touches it, held by the table alone.
    KXObjectBase* in_table = new_object();
    // Writes through the cell that TouchCell returns, not by name, so the collector has to look at
    // the table of the locals to find in_table.
    RValue* local = frame->locals->TouchCell(0);
    ASSERT_NE(local, nullptr);
    *local = object_value(in_table);
    GC_Collect(nullptr);
    EXPECT_TRUE(alive(frame->locals));
    EXPECT_TRUE(alive(in_table));
    // A member by name, past the table.
    KXObjectBase* reached = new_object();
    set_member(frame->locals, "x", reached);
    // The second pass checks both ways of holding a local at once: the table cell and the named
    // member.
    GC_Collect(nullptr);
    EXPECT_TRUE(alive(frame->locals));
    EXPECT_TRUE(alive(in_table));
    EXPECT_TRUE(alive(reached));
}

}  // namespace

TEST_F(GarbageCollectionTest, ARootSourceRegisteredTwiceIsCalledOncePerPassUntilRemoved)
{
    static int calls;
    // A static keeps its value when the test is repeated in one process, so it is set back here.
    calls = 0;
    const GCRootSource source = [](GCMarker*, void*) { ++calls; };
    int context = 0;
    GC_AddRootSource(source, &context);
    GC_AddRootSource(source, &context);
    GC_AddRootSource(source, nullptr);  // another context is another source
    EXPECT_TRUE(GC_HasRootSource(source, &context));
    GC_Collect(nullptr);
    // Three registrations but two distinct pairs of function and context, hence two calls.
    EXPECT_EQ(calls, 2);
    // One removal is enough for the pair that was added twice; the unchanged count after the next
    // pass confirms it.
    GC_RemoveRootSource(source, &context);
    GC_RemoveRootSource(source, nullptr);
    EXPECT_FALSE(GC_HasRootSource(source, &context));
    GC_Collect(nullptr);
    EXPECT_EQ(calls, 2);
}
