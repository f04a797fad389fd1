// Room left on the machine stack. Native code that script data can drive
// into recursion (a value holding itself, a chain a million deep) asks
// before each level; where the room is gone it reports the nesting (a
// RangeError in the object runtime) instead of overflowing the stack.
#pragma once

// True when less than the reserve is left on the running thread's stack.
bool NativeStack_Exhausted();

// While one lives, half the reserve may be used: reporting an error found at
// the limit runs native code that asks too.
class NativeStackReporting {
public:
    NativeStackReporting();
    ~NativeStackReporting();
    NativeStackReporting(const NativeStackReporting&) = delete;
    NativeStackReporting& operator=(const NativeStackReporting&) = delete;
};
