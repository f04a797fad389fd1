// Fixture and fakes of the variable tests: script objects with plain slot
// vectors, a small room of instances with objects, parents and the two
// pending queues behind the script host, and an in-memory buffer.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "core/streams/ibuffer.h"
#include "core/streams/value_buffer.h"
#include "script/variables/builtin_variables.h"
#include "script/builtins/constants.h"
#include "script/variables/global_variables.h"
#include "script/code/script_host.h"
#include "script/code/script_object.h"
#include "script/variables/variables.h"
#include "script_test_support.h"

// A script object whose slots are a vector (no map, no growth).
struct FakeObject : CInstanceBase {
    // Sized once by the constructor, so the pointers that GetSlot hands out stay valid for the
    // object's life unless a test resizes the vector itself.
    std::vector<RValue> slots;
    CInstanceBase* next = nullptr;

    // Each slot is first built as an undefined value and then only its kind is replaced. With the
    // default that makes every slot VALUE_UNSET, a variable nobody has written yet.
    explicit FakeObject(int count, uint32_t kind = VALUE_UNSET) : slots(static_cast<size_t>(count))
    {
        for (RValue& v : slots) {
            v = RValue_MakeUndefined();
            v.kind = kind;
        }
    }
    ~FakeObject() override
    {
        for (RValue& v : slots) RValue_Free(&v);
    }
    // An id outside the vector gives null and adds no slot: with the four slots of a FakeInstance,
    // 3 is the last good id and 4 or -1 gives null.
    RValue* GetSlot(int32_t id) override { return id >= 0 && id < SlotCount() ? &slots[static_cast<size_t>(id)] : nullptr; }
    int32_t SlotCount() const override { return static_cast<int32_t>(slots.size()); }
    CInstanceBase* ScopeNext() const override { return next; }
    CInstance* AsSelf() { return Object_AsInstance(this); }
};

struct FakeInstance : FakeObject {
    int32_t id;
    int32_t objectIndex;
    // This and `deactivated` are plain flags. A marked instance stays in the room and is still
    // returned by the host's walks and by findInstance, so the code under test has to ask the host
    // about its state.
    bool destroyed = false;
    bool deactivated = false;
    double x = 0;  // what the test accessors of "x" read and write

    // `kind` belongs to the base class, so it is assigned in the body and cannot stand in the
    // initialiser list.
    FakeInstance(int32_t instanceId, int32_t object) : FakeObject(4), id(instanceId), objectIndex(object) { kind = SCRIPT_OBJECT_INSTANCE; }
};

// The cast is unchecked: only instances that came from a FakeInstance may be passed in.
inline FakeInstance* fake(CInstance* instance) { return static_cast<FakeInstance*>(Instance_Object(instance)); }

// Objects by index with name and parent; the room's instance list; queues.
struct FakeWorld {
    struct Object {
        std::string name;
        int32_t parent = -1;
    };
    // The position in this vector is the object index that instances and `parent` refer to.
    std::vector<Object> objects;
    std::vector<FakeInstance*> room;  // owned
    std::vector<CInstance*> changeQueue;
    std::vector<CInstance*> activationQueue;

    ~FakeWorld()
    {
        for (FakeInstance* i : room) delete i;
    }

    FakeInstance* Add(int32_t id, int32_t object)
    {
        // New instances go to the end, so the order of Add calls is the order in which the host
        // walks the room.
        room.push_back(new FakeInstance(id, object));
        Script_InstanceIdsChanged();  // what an id names changed: code may not keep the old answer
        return room.back();
    }

    // The host callbacks are lambdas without captures and cannot carry a world pointer, so they
    // find their world here. An installed world must outlive every host call that reaches it.
    static FakeWorld*& Current()
    {
        static FakeWorld* world = nullptr;
        return world;
    }

    // Installs the host services over this world.
    void Install()
    {
        Current() = this;
        // Starts from a copy of the current host and replaces only the services below, so the
        // message box recorder set by VariablesTest::SetUp stays in place.
        ScriptHost host = Script_Host();
        host.roomFirst = [] { return first_after(-1, -1); };
        host.roomNext = [](CInstance* i) { return first_after(index_of(i), -1); };
        host.objectFirst = [](int32_t object) { return first_after(-1, object); };
        host.objectNext = [](int32_t object, CInstance* i) { return first_after(index_of(i), object); };
        host.objectName = [](int32_t index) -> const char* {
            auto& objects = Current()->objects;
            return index >= 0 && index < static_cast<int32_t>(objects.size()) ? objects[static_cast<size_t>(index)].name.c_str() : nullptr;
        };
        host.objectParent = [](int32_t index) {
            auto& objects = Current()->objects;
            return index >= 0 && index < static_cast<int32_t>(objects.size()) ? objects[static_cast<size_t>(index)].parent : -1;
        };
        // Both queue callbacks return a view straight into the vector's storage. Adding to a queue
        // may move that storage, so a view taken before is then no longer valid.
        host.objectChangeQueue = [] { return InstanceQueue{Current()->changeQueue.data(), static_cast<int32_t>(Current()->changeQueue.size())}; };
        host.activationQueue = [] { return InstanceQueue{Current()->activationQueue.data(), static_cast<int32_t>(Current()->activationQueue.size())}; };
        host.findInstance = [](int32_t id) -> CInstance* {
            for (FakeInstance* i : Current()->room)
                if (i->id == id) return i->AsSelf();
            return nullptr;
        };
        host.instanceObjectIndex = [](CInstance* i) { return fake(i)->objectIndex; };
        host.instanceDestroyed = [](CInstance* i) { return fake(i)->destroyed; };
        host.instanceDeactivated = [](CInstance* i) { return fake(i)->deactivated; };
        Script_SetHost(host);
    }

private:
    static int index_of(CInstance* instance)
    {
        auto& room = Current()->room;
        for (size_t n = 0; n < room.size(); ++n)
            if (room[n]->AsSelf() == instance) return static_cast<int>(n);
        // An instance that is not in the room gets the position past the end, so first_after finds
        // nothing and the walk ends instead of starting over.
        return static_cast<int>(room.size());
    }
    // The next room instance after position `after`, of the object when it is not -1
    // (an object's own list holds its instances only, by exact index).
    static CInstance* first_after(int after, int32_t object)
    {
        auto& room = Current()->room;
        // With instances of objects 5, 7, 5 in the room, first_after(0, 5) starts at position 1,
        // passes over the 7 and returns position 2. A start of -1 makes the first position 0.
        for (size_t n = static_cast<size_t>(after + 1); n < room.size(); ++n)
            if (object < 0 || room[n]->objectIndex == object) return room[n]->AsSelf();
        return nullptr;
    }
};

// Little-endian typed values in a byte vector.
class MemoryBuffer : public IBuffer {
public:
    std::vector<uint8_t> bytes;
    // Shared by reading and writing: after a Write it stands behind the new bytes, so a test has
    // to set it back before it reads them.
    size_t position = 0;

    bool Write(int type, RValue* value) override
    {
        switch (type) {
        // The double goes through int64_t because converting it straight to a 32-bit type is
        // undefined when out of range. This way 4294967295.0 is stored as -1 here, and -1.0 as
        // 4294967295 in the case below.
        case BUFFER_S32: return Put(static_cast<int32_t>(static_cast<int64_t>(value->val)));
        case BUFFER_U32: return Put(static_cast<uint32_t>(static_cast<int64_t>(value->val)));
        case BUFFER_F64: return Put(value->val);
        case BUFFER_U64: return Put(value->v64);
        case BUFFER_STRING: {
            const char* text = RValue_GetStringText(value);
            if (text == nullptr) text = "";
            // Inserts at the position and does not overwrite, so any bytes after it move back. The
            // terminating zero is written too, as Read finds the end of the text by it.
            bytes.insert(bytes.begin() + static_cast<long>(position), text, text + std::strlen(text) + 1);
            position += std::strlen(text) + 1;
            return true;
        }
        default: return false;
        }
    }
    bool Read(int type, RValue* value) override
    {
        switch (type) {
        case BUFFER_S32: {
            int32_t n;
            // The old value is freed only once the bytes are known to be there, so a failed read
            // leaves it untouched.
            if (!Get(&n)) return false;
            RValue_Free(value);
            *value = RValue_MakeReal(n);
            return true;
        }
        case BUFFER_F64: {
            double d;
            if (!Get(&d)) return false;
            RValue_Free(value);
            *value = RValue_MakeReal(d);
            return true;
        }
        case BUFFER_U64: {
            int64_t n;
            if (!Get(&n)) return false;
            RValue_Free(value);
            *value = RValue_MakeUndefined();
            // Payload and kind are set by hand because a detour through a double would lose the
            // low bits of integers above 2^53.
            value->v64 = n;
            value->kind = VALUE_INT64;
            return true;
        }
        case BUFFER_STRING: {
            // The terminator is searched for within the remaining bytes first. Without that check
            // the string constructor below could run past the end of the vector.
            const void* end = std::memchr(bytes.data() + position, 0, bytes.size() - position);
            if (end == nullptr) return false;
            const std::string text(reinterpret_cast<const char*>(bytes.data() + position));
            position += text.size() + 1;
            RValue_SetString(value, text.c_str());
            return true;
        }
        default: return false;
        }
    }
    int64_t BytesLeft() const override { return static_cast<int64_t>(bytes.size() - position); }

private:
    template <typename T>
    bool Put(T v)
    {
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof v);
        bytes.insert(bytes.begin() + static_cast<long>(position), raw, raw + sizeof raw);
        position += sizeof raw;
        return true;
    }
    template <typename T>
    bool Get(T* v)
    {
        // The subtraction is unsigned, so `position` must not be greater than the size.
        if (bytes.size() - position < sizeof(T)) return false;
        std::memcpy(v, bytes.data() + position, sizeof(T));
        position += sizeof(T);
        return true;
    }
};

inline std::vector<std::string>& message_boxes()
{
    static std::vector<std::string> boxes;
    return boxes;
}

// Every variable table, the constants, the host and the object hooks start
// clean; message boxes are recorded.
class VariablesTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        reset_variables();
        // A fresh host, not a copy of the current one, so nothing but the message box is set. A
        // FakeWorld has to be installed after this, or its services are replaced.
        ScriptHost host;
        host.messageBox = [](const char* text) { message_boxes().emplace_back(text); };
        Script_SetHost(host);
    }
    void TearDown() override
    {
        // Runs before the base class takes down its part, the reverse of the order in SetUp.
        reset_variables();
        ScriptTest::TearDown();
    }

    static void reset_variables()
    {
        Variable_BuiltIn_Free();
        Variable_ClearAccessorFamilies();
        Variable_ResetNames();
        Variable_SetGlobalObject(nullptr);
        Variable_TargetNotFound = 0;
        Code_Constant_Free();
        ScriptHost_Reset();
        ScriptObject_Reset();
        message_boxes().clear();
    }

    static RValue unset()
    {
        RValue v = RValue_MakeUndefined();
        v.kind = VALUE_UNSET;
        return v;
    }
};
