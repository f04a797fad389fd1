// The camera_* built-ins over the camera manager and the view_get_*/view_set_*
// built-ins over the views of the current room.
#pragma once

#include <cstddef>

struct CameraBuiltinName {
    const char* name;
    int argc;  // or BuiltinArgs(least, largest)
};

void Camera_RegisterFunctions();
// The registered names in order (47).
const CameraBuiltinName* Camera_BuiltinNames(size_t* count);  // [for tests]
