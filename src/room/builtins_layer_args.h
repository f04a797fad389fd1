// What the layer, tilemap and tile built-ins share: the routine signature,
// the argument-count check, and layer and element arguments in the target
// room (a string names a layer, any other value is an id).
#pragma once

#include <cstdint>
#include <string>

#include "core/values/builtin_function.h"
#include "core/system/error.h"
#include "core/values/fetch.h"
#include "core/values/rvalue.h"
#include "room/layer.h"

#define LAYER_BUILTIN(name)                                                                           \
    void name([[maybe_unused]] RValue* result, [[maybe_unused]] CInstance* self, CInstance*,        \
              [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

struct LayerBuiltin {
    const char* name;
    BuiltinRoutine routine;
    int argc;  // as registered
};

inline void LayerResult(RValue* result, double value) { *result = RValue_MakeReal(value); }
inline void LayerResultBool(RValue* result, bool value)
{
    *result = RValue_MakeReal(value ? 1.0 : 0.0);
    result->kind = VALUE_BOOL;
}

// False, with `message` shown (not fatal), when argc is not `expected`.
inline bool LayerArgCount(int argc, int expected, const char* message)
{
    if (argc == expected) return true;
    Error_ShowMessage(message, false);
    return false;
}

inline CLayer* LayerArg(CRoom* room, const RValue* args, int index)
{
    if (room == nullptr) return nullptr;
    if (args[index].Kind() == VALUE_STRING) return Layer_GetByName(room, KXGetString(args, index));
    return Layer_GetByID(room, KXGetInt32(args, index));
}

// The element of `kind` with the id in args[index]; null when missing or of another kind.
template <typename T>
T* ElementArg(CRoom* room, const RValue* args, int index, int32_t kind, CLayer** layer = nullptr)
{
    CLayerElement* e = Layer_GetElementByID(room, KXGetInt32(args, index), layer);
    return e != nullptr && e->kind == kind ? static_cast<T*>(e) : nullptr;
}
