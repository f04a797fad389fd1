// What the script-language benchmarks share: the object runtime switched on
// over fresh name tables, and the inputs both sides of a peer comparison use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lang/calls/object_runtime.h"
#include "lang/objects/property_lookup.h"
#include "script/code/script_object.h"
#include "script/code/variables.h"

// The object runtime on with its global object, for the life of the value.
struct ObjectRuntimeOn {
    ObjectRuntimeOn()
    {
        ScriptObjects_Reset();
        Variable_ResetNames();
        Variable_InitNameTables(0, 0, 0);
        Variable_AddSlot(nullptr, "prototype");
        Variable_AddSlot(nullptr, "[[ElementStore]]");
        ScriptObjects_Install();
        ObjectRuntime_SetOn(true);
        GlobalObject_Create(0);
    }
    ~ObjectRuntimeOn()
    {
        ScriptObjects_Reset();
        ObjectRuntime_SetOn(false);
        Variable_ResetNames();
    }
    ObjectRuntimeOn(const ObjectRuntimeOn&) = delete;
    ObjectRuntimeOn& operator=(const ObjectRuntimeOn&) = delete;
};

// The same pseudo-random numbers on both sides.
inline std::vector<double> random_numbers(int count)
{
    std::vector<double> numbers(static_cast<size_t>(count));
    uint32_t state = 12345;
    for (double& n : numbers) {
        state = state * 1103515245u + 12345u;
        n = (state >> 8) % 1000000;
    }
    return numbers;
}

// About 1 MB of words separated by spaces.
inline std::string megabyte_text()
{
    std::string text;
    while (text.size() < (1u << 20)) text += "lorem ipsum dolor sit amet consectetur ";
    return text;
}
