// Helpers of the collector's tests: the runtime on, globals, engine arrays in
// member cells and a stand-in for the runner's room roots.
#pragma once

#include "lang/gc/gc.h"
#include "object_model_support.h"

class CollectorTest : public ObjectModelTest {
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        ObjectRuntime_SetOn(true);
    }

    static KXObjectBase* global() { return GlobalObject_Get(); }
    static void set_member(KXObjectBase* owner, const char* name, KXObjectBase* object)
    {
        RValue* cell = owner->GetSlotByName(name);
        RValue_Free(cell);
        if (object == nullptr) {
            cell->kind = VALUE_UNSET;
            return;
        }
        cell->pObj = object;
        cell->flags = 7;
        cell->kind = VALUE_OBJECT;
    }
    // Makes the member an engine array (owned by the cell) of the objects.
    static RValue* set_array(KXObjectBase* owner, const char* name, const std::vector<KXObjectBase*>& objects)
    {
        RValue* cell = owner->GetSlotByName(name);
        RValue_Free(cell);
        cell->v64 = 0;
        cell->flags = 0;
        cell->kind = VALUE_ARRAY;
        cell->pArray = RValueArray_Create(cell);
        for (size_t i = 0; i < objects.size(); ++i) {
            RValue element = object_value(objects[i]);
            RValue_ArraySetElement(cell, &element, static_cast<int32_t>(i));
        }
        return cell;
    }
    static bool alive(const KXObjectBase* object) { return object->tableIndex >= 0; }
    static int32_t live_count() { return GC_ObjectTable().used; }
};

// The runner's roots as a test sets them: instances of a current room and
// objects held by data structures, marked only while a room is current.
struct FakeRoom {
    bool current = true;
    std::vector<KXObjectBase*> instances;
    std::vector<RValue> dsValues;

    static void Mark(GCMarker* marker, void* context)
    {
        auto* room = static_cast<FakeRoom*>(context);
        if (!room->current) return;
        for (KXObjectBase* instance : room->instances) GC_MarkObject(marker, instance);
        for (const RValue& value : room->dsValues) GC_MarkValue(marker, &value);
    }
    void Register() { GC_AddRootSource(Mark, this); }
};
