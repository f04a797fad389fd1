// The helper layer of the game's native code.
#include "game/native.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "game/tables.h"
#include "script/builtins/builtin_registry.h"
#include "script/builtins/builtin_variables.h"
#include "script/code/global_variables.h"
#include "script/code/script_object.h"

// Links this object into the chain of running code frames, remembering the former head. The chain
// points into the guard itself, so the guard must stay in place for the whole call.
FrameGuard::FrameGuard(const char* name)
{
    CodeFrame** head = Game_FrameChainHead();
    frame_.previous = *head;
    frame_.name = name;
    frame_.line = 0;
    *head = &frame_;
}

// Puts the former head back, which is right only if guards end in the reverse order of their
// creation, as local variables do.
FrameGuard::~FrameGuard() { *Game_FrameChainHead() = frame_.previous; }

// A real counts as true only above 0.5, so 0.5 itself and all negative numbers are false. The
// kinds not listed, text among them, are false as well.
bool Game_IsTrue(const RValue& value)
{
    switch (value.Kind()) {
    case VALUE_REAL: return value.val > 0.5;
    case VALUE_INT32:
    case VALUE_BOOL: return value.v32 > 0;
    case VALUE_INT64: return value.v64 > 0;
    default: return false;
    }
}

RValue* Game_Slot(CInstance* self, int32_t slot)
{
    // Answers null for a missing instance or a negative slot, so callers that may pass either have
    // to test the result.
    if (self == nullptr || slot < 0) return nullptr;
    return Instance_Object(self)->GetSlot(slot);
}

RValue* Game_GlobalSlot(int32_t slot)
{
    CInstanceBase* global = Variable_GlobalObject();
    return global != nullptr && slot >= 0 ? global->GetSlot(slot) : nullptr;
}

bool Game_GetVar(CInstance* self, const VariableRef& ref, RValue* out, int32_t array_index)
{
    return Variable_GetValue(self, ref.id, array_index, out);
}

bool Game_SetVar(CInstance* self, const VariableRef& ref, RValue* value, int32_t array_index)
{
    return Variable_SetValue(self, ref.id, array_index, value);
}

RValue* Game_Call(CInstance* self, CInstance* other, RValue* result, const BuiltinRef& ref,
                  std::initializer_list<RValue*> args)
{
    return Code_CallBuiltin(self, other, result, int(args.size()), ref.id, const_cast<RValue**>(args.begin()));
}

RValue* Game_CallScript(int32_t code_id, CInstance* self, CInstance* other, RValue* result,
                        std::initializer_list<RValue*> args)
{
    // The id indexes the code table directly, with no range check, so callers must pass a valid
    // one.
    return Game_CodeTable()[code_id].function(self, other, result, int(args.size()),
                                              const_cast<RValue**>(args.begin()));
}

namespace {

// The transparent marker, together with std::equal_to<>, lets the map be searched by string_view
// without building a std::string for each lookup.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
};

struct NamedBuiltin {
    int32_t table_position;  // -1: the reference table does not list it
    int id;                  // the registry's answer when last looked up
};

}  // namespace

// Finds a builtin's id by name. The first request scans the reference table and remembers the
// position, or -1, so later requests skip the scan.
int32_t Game_BuiltinIdByName(const char* name)
{
    static std::unordered_map<std::string, NamedBuiltin, NameHash, std::equal_to<>> known;
    auto it = known.find(std::string_view(name));
    if (it == known.end()) {
        int32_t position = -1;
        for (int32_t i = 0; i < kGameBuiltinCount && position < 0; ++i)
            if (std::strcmp(Game_Builtin(i).name, name) == 0) position = i;
        it = known.emplace(name, NamedBuiltin{position, FUNCTION_ID_UNKNOWN}).first;
    }
    NamedBuiltin& entry = it->second;
    // The position is remembered but the id is read from the table each time, so a later change of
    // that entry is picked up.
    if (entry.table_position >= 0) return Game_Builtin(entry.table_position).id;
    const char* found = nullptr;
    // A remembered id is used only while the registry still gives the same name for it; otherwise
    // the name is looked up afresh.
    if (entry.id >= 0 && Builtin_Get(entry.id, &found, nullptr, nullptr, nullptr) && std::strcmp(found, name) == 0)
        return entry.id;
    Builtin_Find(name, &entry.id);
    return entry.id;
}

void Game_ScriptResultStart(RValue* result)
{
    // Releases what the result held before overwriting it, so it must be a valid value on entry. A
    // script that sets nothing then answers 0.
    RValue_Free(result);
    *result = RValue_MakeReal(0.0);
}

VariableRef& Game_BuiltinVar(int32_t index) { return *Tables_BuiltinVar(index); }
BuiltinRef& Game_Builtin(int32_t index) { return *Tables_Builtin(index); }
