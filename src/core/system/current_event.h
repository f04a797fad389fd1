// The event being run, stored by the event dispatcher before each event (and
// by the shader compiler before it reports a failed compilation). Error
// reports name it; the event built-in variables read it.
#pragma once

#include <cstdint>

constexpr int32_t EVENT_TYPE_SHADER = -1;          // a shader compilation
constexpr int32_t EVENT_TYPE_TIMELINE = 100000;    // a time line moment

struct EventContext {
    int32_t type = 0;
    int32_t number = 0;       // event number, or the time line step
    int32_t objectIndex = -1; // object index, or the time line index
    int32_t action = 0;       // the running action's index (the runner keeps none: 0)
    const char* shaderName = nullptr;
    bool fragmentStage = false;
};

extern EventContext CurrentEvent;
void CurrentEvent_Reset();
